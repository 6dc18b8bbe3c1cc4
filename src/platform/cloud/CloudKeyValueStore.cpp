// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CloudKeyValueStore.h"

#include "CouchClient.h"

#include <platform/foundation/AppFolders.h>
#include <platform/foundation/NotificationCenter.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace cloud {

namespace {

// A refused write reads the document again; another device writing that often is a fault.
constexpr int kMaxWriteAttempts = 5;
constexpr qsizetype kMaxKeyLength = 256;
constexpr qint64 kMaxStateBytes = 8ll * 1024 * 1024;

// Applied to local writes, to keys from the server and to keys from the file alike. The length
// counts UTF-16 units, so a character outside the basic plane uses two of the 256.
bool validKey(const QString &key)
{
    return !key.isEmpty() && key.size() <= kMaxKeyLength;
}

} // namespace

CloudKeyValueStore::CloudKeyValueStore(const QString &statePath, QObject *parent)
    : QObject(parent)
    , m_statePath(statePath)
{
    // Runs without the lock, since no other thread can know the object yet.
    loadState();
}

CloudKeyValueStore::~CloudKeyValueStore() = default;

CloudKeyValueStore *CloudKeyValueStore::defaultStore()
{
    // Never destroyed: answers may still be on their way when the program ends.
    static CloudKeyValueStore *store = [] {
        const QString folder = QDir(AppFolders::supportFolder()).filePath(QStringLiteral("Private Documents"));
        QDir().mkpath(folder);
        return new CloudKeyValueStore(QDir(folder).filePath(QStringLiteral("CloudKeyValues.json")));
    }();
    return store;
}

// --- Local side ---

QString CloudKeyValueStore::stringForKey(const QString &key) const
{
    QMutexLocker lock(&m_lock);
    const auto it = m_entries.constFind(key);
    // Gives a null string for an absent key, a removed one, and one that holds data: the two kinds
    // of value are never converted into each other.
    return it == m_entries.cend() || it->removed || it->isData ? QString() : it->string;
}

QByteArray CloudKeyValueStore::dataForKey(const QString &key) const
{
    QMutexLocker lock(&m_lock);
    const auto it = m_entries.constFind(key);
    return it == m_entries.cend() || it->removed || !it->isData ? QByteArray() : it->data;
}

bool CloudKeyValueStore::contains(const QString &key) const
{
    QMutexLocker lock(&m_lock);
    const auto it = m_entries.constFind(key);
    // Removed keys stay in the table as markers, so finding an entry is not enough.
    return it != m_entries.cend() && !it->removed;
}

QStringList CloudKeyValueStore::keys() const
{
    QMutexLocker lock(&m_lock);
    QStringList out;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (!it->removed)
            out << it.key();
    // QHash iterates in no fixed order; sorting gives callers a stable list.
    out.sort();
    return out;
}

void CloudKeyValueStore::setString(const QString &value, const QString &key)
{
    Entry e;
    e.string = value;
    write(key, std::move(e));
}

void CloudKeyValueStore::setData(const QByteArray &value, const QString &key)
{
    Entry e;
    e.data = value;
    e.isData = true;
    write(key, std::move(e));
}

// Does not erase the entry but replaces it with a removal marker carrying its own time. If the
// entry simply vanished, the next merge would take the server's old value as new and bring the key
// back.
void CloudKeyValueStore::removeObjectForKey(const QString &key)
{
    {
        // The lock ends with this block because write() takes the same non-recursive mutex.
        QMutexLocker lock(&m_lock);
        const auto it = m_entries.constFind(key);
        if (it == m_entries.cend() || it->removed)
            return;
    }
    Entry e;
    e.removed = true;
    write(key, std::move(e));
}

void CloudKeyValueStore::write(const QString &key, Entry entry)
{
    // A QString holds two bytes per unit, so the 1 MiB limit allows 524288 units of text but
    // 1048576 bytes of data.
    if (!validKey(key) || entry.string.size() * 2 > kMaxValueBytes || entry.data.size() > kMaxValueBytes) {
        qCWarning(lcCloudClient).noquote() << "key-value store: refused an oversized key or value:" << key.left(64);
        return;
    }
    QMutexLocker lock(&m_lock);
    auto it = m_entries.find(key);
    // The limit stops new keys only; an existing key can still be changed when the table is full.
    // Removal markers count towards it.
    if (it == m_entries.end() && m_entries.size() >= kMaxKeys) {
        qCWarning(lcCloudClient) << "key-value store: too many keys, refused" << key.left(64);
        return;
    }
    if (it != m_entries.end() && it->removed == entry.removed && it->isData == entry.isData
        && it->string == entry.string && it->data == entry.data)
        return; // the same value: nothing to send
    // Later than anything this device saw for the key, even with a clock set back.
    entry.modified = std::max(QDateTime::currentMSecsSinceEpoch(), it == m_entries.end() ? 0 : it->modified + 1);
    m_entries.insert(key, std::move(entry));
    // Makes the generation differ from the sent one, which is what marks this write as unsent,
    // also in the file saved next.
    ++m_generation;
    saveStateLocked();
}

bool CloudKeyValueStore::hasUnsentChanges() const
{
    QMutexLocker lock(&m_lock);
    return m_generation != m_sentGeneration;
}

// True means only that a pass was handed to the client's thread, not that anything was sent. A
// failed pass reschedules itself.
bool CloudKeyValueStore::synchronize()
{
    std::function<void(std::function<void()>)> hop;
    {
        QMutexLocker lock(&m_lock);
        if (!m_client)
            return false;
        hop = m_onClientThread;
    }
    // Called with the lock released: run() locks it again, and would deadlock if the hop ran the
    // block at once on this thread.
    hop([this] { run(); });
    return true;
}

// --- Server side ---

void CloudKeyValueStore::attach(CouchClient *client, const QString &database, const QString &creator,
                                std::function<void(std::function<void()>)> onClientThread, int retryFirstMs,
                                int retryMaxMs)
{
    // Binding starts no traffic of its own; the first pass comes from refresh, synchronize or
    // documentChanged.
    QMutexLocker lock(&m_lock);
    m_client = client;
    m_database = database;
    m_creator = creator;
    m_onClientThread = std::move(onClientThread);
    m_retryFirstMs = std::max(1, retryFirstMs);
    m_retryMaxMs = std::max(m_retryFirstMs, retryMaxMs);
    m_retryMs = 0;
    m_running = false;
    m_again = false;
    // Callbacks carry the number they started with, so an answer meant for the previous client no
    // longer matches and is dropped.
    ++m_attachment;
}

void CloudKeyValueStore::detach()
{
    // Entries and the generation counters are left alone, so writes made while detached still
    // count as unsent after the next attach.
    QMutexLocker lock(&m_lock);
    m_client = nullptr;
    m_onClientThread = {};
    m_running = false;
    ++m_attachment;
}

bool CloudKeyValueStore::isAttached() const
{
    QMutexLocker lock(&m_lock);
    return bool(m_client);
}

void CloudKeyValueStore::refresh()
{
    // A plain synchronize is enough, because every pass begins by reading the document and merging
    // it.
    synchronize();
}

void CloudKeyValueStore::documentChanged(const QString &rev)
{
    {
        QMutexLocker lock(&m_lock);
        // An empty revision can't be compared and so leads to a read.
        if (!rev.isEmpty() && rev == m_seenRev)
            return; // our own write, or one already read
    }
    synchronize();
}

// Starts one pass: read the document, merge it in answered(), and write back only if this side has
// something newer. m_running keeps passes from overlapping; it is cleared by answered() or
// retryLater().
void CloudKeyValueStore::run()
{
    QPointer<CouchClient> client;
    QString db;
    quint64 attachment = 0;
    {
        QMutexLocker lock(&m_lock);
        if (!m_client)
            return;
        // Three requests during one pass set the same flag and so lead to a single further pass.
        if (m_running) {
            m_again = true; // once the pass on its way ends
            return;
        }
        m_running = true;
        m_again = false;
        client = m_client;
        db = m_database;
        attachment = m_attachment;
    }
    client->getDocument(db, DocumentId, [this, attachment](const QJsonObject &doc, const CloudError &e) {
        // A missing document is not a failure. It goes on as an empty one with found false, so any
        // local entries are then written as a new document.
        if (e && e.code != UnknownItem) {
            {
                QMutexLocker lock(&m_lock);
                if (attachment != m_attachment)
                    return;
                qCInfo(lcCloudClient).noquote() << "key-value store not read:" << e.description();
            }
            retryLater(attachment);
            return;
        }
        answered(attachment, doc, !e, 1);
    });
}

void CloudKeyValueStore::answered(quint64 attachment, const QJsonObject &doc, bool found, int attempt)
{
    QStringList changed;
    bool initial = false;
    bool needsWrite = false;
    QJsonObject out;
    quint64 generation = 0;
    QPointer<CouchClient> client;
    QString db;
    {
        QMutexLocker lock(&m_lock);
        if (attachment != m_attachment || !m_client)
            return;
        const QJsonObject values = doc.value(QLatin1String("values")).toObject();
        QSet<QString> onServer;
        int taken = 0;
        // Counts the entries looked at, valid or not, so a huge document can't keep the loop going
        // past kMaxKeys.
        for (auto it = values.begin(); it != values.end() && taken < kMaxKeys; ++it, ++taken) {
            Entry remote;
            if (!validKey(it.key()) || !entryFromJson(it.value(), &remote))
                continue;
            onServer.insert(it.key());
            auto local = m_entries.find(it.key());
            // Example: a remote time of 2000 against a local 1500 replaces the local entry; 1000
            // against 1500 keeps it and asks for a write. Identical entries win neither way and
            // cause nothing.
            if (local == m_entries.end() || wins(remote, *local)) {
                // A removal is worth announcing only if the key was present here until now. The
                // marker is stored either way, so that it keeps its place in later merges.
                const bool visible = !remote.removed || (local != m_entries.end() && !local->removed);
                m_entries.insert(it.key(), remote);
                if (visible)
                    changed << it.key();
            } else if (wins(*local, remote)) {
                needsWrite = true;
            }
        }
        // Keys the server lacks must be sent too, removal markers included. The loop is skipped
        // once a write is already due.
        for (auto it = m_entries.cbegin(); it != m_entries.cend() && !needsWrite; ++it)
            if (!onServer.contains(it.key()))
                needsWrite = true;
        if (found)
            m_seenRev = doc.value(QLatin1String("_rev")).toString();
        // The first successful read counts as the initial sync even when no document was found.
        initial = !m_everRead;
        m_everRead = true;
        if (needsWrite) {
            out = documentLocked(found ? m_seenRev : QString());
            // The server's creator stays: a record's creator never changes.
            if (const QString creator = doc.value(QLatin1String("creator")).toString(); found && !creator.isEmpty())
                out.insert(QStringLiteral("creator"), creator);
            // Notes which local writes the outgoing document contains. The lock is not held during
            // the request, so more may be made before the answer comes.
            generation = m_generation;
            client = m_client;
            db = m_database;
        } else {
            // The server holds everything written here.
            m_sentGeneration = m_generation;
            m_retryMs = 0;
            m_running = false;
        }
        saveStateLocked();
    }
    changed.sort();
    // An initial read that found a document is announced even with no changed keys, so observers
    // learn that it has happened. The lock is free by now, so an observer can call the getters.
    if (!changed.isEmpty() || (initial && found))
        announce(initial ? InitialSyncChange : ServerChange, changed);
    if (!needsWrite) {
        bool again = false;
        {
            QMutexLocker lock(&m_lock);
            // Takes the request and clears it in one step, so it leads to one pass only.
            again = std::exchange(m_again, false);
        }
        if (again)
            run();
        return;
    }
    client->putDocument(db, out, [this, attachment, attempt, generation](const QString &rev, const CloudError &e) {
        // Attempts 1 to 4 read and merge again at once. A fifth refusal falls through to the error
        // branch below and waits like any other failure.
        if (e.code == ServerRecordChanged && attempt < kMaxWriteAttempts) {
            // Another device wrote meanwhile: read its keys, merge and write again.
            QPointer<CouchClient> again;
            QString db;
            {
                // The client is fetched afresh under the lock, as it may have been detached while
                // the write was on its way.
                QMutexLocker lock(&m_lock);
                if (attachment != m_attachment || !m_client)
                    return;
                again = m_client;
                db = m_database;
            }
            again->getDocument(db, DocumentId, [this, attachment, attempt](const QJsonObject &doc, const CloudError &read) {
                if (read && read.code != UnknownItem) {
                    retryLater(attachment);
                    return;
                }
                answered(attachment, doc, !read, attempt + 1);
            });
            return;
        }
        if (e) {
            {
                QMutexLocker lock(&m_lock);
                if (attachment != m_attachment)
                    return;
                qCInfo(lcCloudClient).noquote() << "key-value store not written:" << e.description();
            }
            retryLater(attachment);
            return;
        }
        bool more = false;
        {
            QMutexLocker lock(&m_lock);
            if (attachment != m_attachment)
                return;
            m_seenRev = rev;
            // Set to the noted generation, not the current one. If 7 was sent and a write made it
            // 8 meanwhile, the two differ, the file keeps its unsent mark and another pass
            // follows.
            m_sentGeneration = generation;
            m_retryMs = 0;
            m_running = false;
            more = std::exchange(m_again, false) || m_generation != m_sentGeneration;
            saveStateLocked();
        }
        if (more)
            run();
    });
}

void CloudKeyValueStore::retryLater(quint64 attachment)
{
    int wait = 0;
    {
        QMutexLocker lock(&m_lock);
        if (attachment != m_attachment)
            return;
        m_running = false;
        m_again = false;
        // With the default bounds the waits run 2000, 4000, 8000 up to 256000 ms, then stay at
        // 300000. A completed pass sets the value to 0, so the next failure starts from the first
        // wait.
        m_retryMs = m_retryMs ? std::min(m_retryMs * 2, m_retryMaxMs) : m_retryFirstMs;
        wait = m_retryMs;
    }
    // The timer runs on this store's thread and hops back to the client's.
    QMetaObject::invokeMethod(this, [this, attachment, wait] {
        QTimer::singleShot(wait, this, [this, attachment] {
            {
                // Checked again because the store may have been detached, or attached anew, during
                // the wait.
                QMutexLocker lock(&m_lock);
                if (attachment != m_attachment)
                    return;
            }
            synchronize();
        });
    }, Qt::QueuedConnection);
}

// The caller holds m_lock. An empty revision leaves out _rev, which is how a document that does
// not exist yet is created; an existing one is only replaced when its current revision is given.
QJsonObject CloudKeyValueStore::documentLocked(const QString &rev) const
{
    QJsonObject values;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        values.insert(it.key(), entryToJson(it.value()));
    QJsonObject doc{{QStringLiteral("_id"), DocumentId},
                    {QStringLiteral("recordType"), RecordType},
                    {QStringLiteral("creator"), m_creator},
                    {QStringLiteral("values"), values}};
    if (!rev.isEmpty())
        doc.insert(QStringLiteral("_rev"), rev);
    return doc;
}

void CloudKeyValueStore::announce(int reason, const QStringList &keys)
{
    NotificationCenter::defaultCenter()->postNotificationOnMainThread(
        DidChangeExternally, this, {{ReasonKey, reason}, {ChangedKeysKey, keys}});
}

// --- Entries and the local file ---

QJsonObject CloudKeyValueStore::entryToJson(const Entry &e)
{
    // JSON numbers are doubles, which hold millisecond times exactly up to 2^53.
    QJsonObject o{{QStringLiteral("modified"), double(e.modified)}};
    if (e.removed)
        o.insert(QStringLiteral("removed"), true);
    else if (e.isData)
        o.insert(QStringLiteral("data"), QString::fromLatin1(e.data.toBase64()));
    else
        o.insert(QStringLiteral("value"), e.string);
    return o;
}

// Reads one entry from the server or the local file; `out` is written only on success. The removal
// flag is looked at first, so a value next to it is ignored.
bool CloudKeyValueStore::entryFromJson(const QJsonValue &v, Entry *out)
{
    const QJsonObject o = v.toObject();
    // A missing or non-numeric time becomes -1 and is rejected, since an entry without a time
    // can't be merged.
    const double modified = o.value(QLatin1String("modified")).toDouble(-1);
    if (modified < 0)
        return false;
    Entry e;
    e.modified = qint64(modified);
    if (o.value(QLatin1String("removed")).toBool()) {
        e.removed = true;
    } else if (o.value(QLatin1String("data")).isString()) {
        const QString text = o.value(QLatin1String("data")).toString();
        // Bounds the text before decoding. Base64 turns 3 bytes into 4 characters: a full
        // 1048576-byte value takes 1398104, just within the limit of 1398105.
        if (text.size() > kMaxValueBytes * 4 / 3 + 4)
            return false;
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1());
        if (!decoded)
            return false;
        e.data = *decoded;
        e.isData = true;
    } else if (o.value(QLatin1String("value")).isString()) {
        e.string = o.value(QLatin1String("value")).toString();
        if (e.string.size() * 2 > kMaxValueBytes)
            return false;
    } else {
        return false;
    }
    *out = std::move(e);
    return true;
}

// A strict order that every device computes alike: if two entries are identical, neither wins,
// which is what ends the exchange of writes.
bool CloudKeyValueStore::wins(const Entry &a, const Entry &b)
{
    if (a.modified != b.modified)
        return a.modified > b.modified;
    // Written in the same millisecond on two devices: both sides pick the same one.
    const QByteArray x = QJsonDocument(entryToJson(a)).toJson(QJsonDocument::Compact);
    const QByteArray y = QJsonDocument(entryToJson(b)).toJson(QJsonDocument::Compact);
    // QJsonObject keeps its keys sorted, so equal entries give equal bytes everywhere. At the same
    // time, the value "b" beats "a".
    return x > y;
}

// The caller holds m_lock, so the entries and the unsent mark in the file belong together.
void CloudKeyValueStore::saveStateLocked() const
{
    if (m_statePath.isEmpty())
        return;
    QJsonObject entries;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        entries.insert(it.key(), entryToJson(it.value()));
    const QJsonObject state{{QStringLiteral("entries"), entries},
                            {QStringLiteral("unsent"), m_generation != m_sentGeneration},
                            {QStringLiteral("read"), m_everRead},
                            {QStringLiteral("rev"), m_seenRev}};
    // QSaveFile replaces the old file only at commit, so a failed write leaves the previous copy
    // in place.
    QSaveFile file(m_statePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(state).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        qCWarning(lcCloudClient).noquote() << "key-value store: the local copy could not be written:" << file.errorString();
}

void CloudKeyValueStore::loadState()
{
    if (m_statePath.isEmpty())
        return;
    QFile file(m_statePath);
    if (!file.exists())
        return;
    if (file.size() > kMaxStateBytes || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcCloudClient).noquote() << "key-value store: the local copy is unreadable:" << m_statePath;
        return;
    }
    const QByteArray bytes = file.readAll();
    // The nesting is checked on the raw bytes before parsing; a file nested too deeply leaves the
    // store empty.
    if (!CouchClient::jsonDepthWithin(bytes, CouchClient::kMaxJsonDepth))
        return;
    const QJsonObject state = QJsonDocument::fromJson(bytes).object();
    const QJsonObject entries = state.value(QLatin1String("entries")).toObject();
    for (auto it = entries.begin(); it != entries.end() && m_entries.size() < kMaxKeys; ++it) {
        Entry e;
        // A bad entry is skipped by itself and the rest still load.
        if (validKey(it.key()) && entryFromJson(it.value(), &e))
            m_entries.insert(it.key(), e);
    }
    // Writes not yet sent when the program last ended go at the next synchronize.
    m_generation = state.value(QLatin1String("unsent")).toBool() ? 1 : 0;
    // Only whether the two counters differ matters, so 1 against 0 is enough to restore the unsent
    // state.
    m_sentGeneration = 0;
    // Kept across runs so that the initial sync is announced once per local copy, not at each
    // start.
    m_everRead = state.value(QLatin1String("read")).toBool();
    m_seenRev = state.value(QLatin1String("rev")).toString();
}

} // namespace cloud
