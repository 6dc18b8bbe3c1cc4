// SPDX-License-Identifier: AGPL-3.0-or-later
// The interface status file beside the store ("quillon_uistatus.mdb", one archived dictionary
// whose top-level entries belong to the views that write them) and the single settings record
// ("Setting") of a store.
#include "QlModelTool.h"
#include "SearchTexts.h"

#include <model/QlAppServices.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/FileStamp.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QSaveFile>

#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcDb)

namespace {

const QString kUiStatusKey = QStringLiteral("quillon_uistatus");
const QString kSetting = QStringLiteral("Setting");
const QString kUiStatus = QStringLiteral("uistatus");

QString uiStatusPath()
{
    // Asked at every read of the status: the path is made again only for another folder.
    thread_local QString folder;
    thread_local QString path;
    const QString now = QlAppServices::instance().dbPath();
    if (path.isEmpty() || now != folder) {
        path = QDir(now).filePath(QStringLiteral("quillon_uistatus.mdb"));
        folder = now;
    }
    return path;
}

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Older rows first; rows not yet saved (temporary ids) are the newest.
bool olderThan(store::Record *a, store::Record *b)
{
    const qint64 ka = a->objectId().key();
    const qint64 kb = b->objectId().key();
    if ((ka < 0) != (kb < 0))
        return ka >= 0;
    return ka < 0 ? ka > kb : ka < kb;
}

// Settings rows of one store are created one at a time across threads (see getSetting).
QMutex &creationLock()
{
    static QMutex lock;
    return lock;
}

// The cached settings record of each tool, by object id; read and written on the main thread.
QHash<const QlModelTool *, store::ObjectId> &cachedSettings()
{
    static QHash<const QlModelTool *, store::ObjectId> cache;
    return cache;
}

} // namespace

namespace {

// The decoded interface status as last read or written, with the file's stamp at that time.
// Views read the status often and it grows with the notebooks, so it is decoded again only when
// the file changed.
struct UiStatusCache
{
    QMutex lock;
    QString path;
    bool valid = false;
    FileStamp stamp;
    QVariantMap value;
};

UiStatusCache &uiStatusCache()
{
    static UiStatusCache cache;
    return cache;
}

bool sameFile(const UiStatusCache &c, const QString &path, const FileStamp &stamp)
{
    return c.valid && c.path == path && stamp.exists && c.stamp == stamp;
}

void remember(UiStatusCache &c, const QString &path, const FileStamp &stamp,
              const QVariantMap &value)
{
    c.valid = stamp.exists;
    c.path = path;
    c.stamp = stamp;
    c.value = value;
}

} // namespace

QVariantMap QlModelTool::getUiStatus()
{
    const QString path = uiStatusPath();
    UiStatusCache &cache = uiStatusCache();
    const FileStamp before = fileStampOf(path);
    {
        QMutexLocker locker(&cache.lock);
        if (sameFile(cache, path, before))
            return cache.value;
    }
    QByteArray bytes;
    QFile file(path);
    FileStamp stamp;
    // No file (a new installation, or the status still in the defaults): not tried to open.
    if (before.exists && file.open(QIODevice::ReadOnly)) {
        stamp = fileStampOf(path);
        bytes = file.readAll();
    } else {
        // Earlier versions kept the archive in the user defaults: move it to the file, and
        // drop the defaults copy only once the file holds it.
        UserDefaults *defaults = UserDefaults::standardUserDefaults();
        const QVariant old = defaults->objectForKey(kUiStatusKey);
        if (!old.isValid() || old.isNull())
            return {};
        bytes = old.typeId() == QMetaType::QByteArray ? old.toByteArray() : Archive::encode(old);
        if (writeAtomically(path, bytes))
            defaults->removeObjectForKey(kUiStatusKey);
    }
    const Result<QVariant> decoded = Archive::decodeAs(bytes, Archive::Type::Map);
    const QVariantMap value = decoded ? decoded.value().toMap() : QVariantMap();
    // The stamp was taken before reading: a write in between makes the next read decode again
    // rather than keep stale contents.
    if (stamp.exists && fileStampOf(path) == stamp) {
        QMutexLocker locker(&cache.lock);
        remember(cache, path, stamp, value);
    }
    return value;
}

void QlModelTool::setUiStatus(const QVariantMap &status)
{
    const QString path = uiStatusPath();
    QDir().mkpath(QFileInfo(path).absolutePath());   // a fresh installation has no folder yet
    UiStatusCache &cache = uiStatusCache();
    QMutexLocker locker(&cache.lock);
    const Result<void> written = Archive::writeFile(path, status);
    if (!written) {
        cache.valid = false;
        qCWarning(lcDb) << "interface status not written:" << written.error().message;
        return;
    }
    remember(cache, path, fileStampOf(path), status);
}

void QlModelTool::setUiStatusValue(const QString &key, const QVariant &value)
{
    Q_ASSERT(!QCoreApplication::instance()
             || QThread::currentThread() == QCoreApplication::instance()->thread());
    QVariantMap status = getUiStatus();
    if (value.isValid())
        status.insert(key, value);
    else
        status.remove(key);
    setUiStatus(status);
}

QString SearchTexts::textForKey(const QString &key, const QString &topicid)
{
    if (key.isEmpty() || topicid.isEmpty())
        return {};
    const QVariant text = QlModelTool::getUiStatus().value(key).toMap().value(topicid);
    return text.isValid() ? text.toString() : QString();
}

void SearchTexts::setTextForKey(const QString &text, const QString &key,
                                const QString &topicid)
{
    if (key.isEmpty() || topicid.isEmpty())
        return;
    QVariantMap texts = QlModelTool::getUiStatus().value(key).toMap();
    if (text.isNull())
        texts.remove(topicid);
    else
        texts.insert(topicid, text);
    QlModelTool::setUiStatusValue(key, texts.isEmpty() ? QVariant() : QVariant(texts));
}

// Folds the values of surplus settings rows into the one kept, so that a store which ended up
// with two rows (two threads each creating one) loses neither deleted-document lists nor the
// sync position: the newest non-empty "delbooks", "deltags" and `lastsyncusn` win; anything the
// kept row lacks is taken from the newest row that has it.
static void mergeSettings(store::Record *kept, const QList<store::Record *> &rows)
{
    QList<store::Record *> newestFirst = rows;
    std::sort(newestFirst.begin(), newestFirst.end(),
              [](store::Record *a, store::Record *b) { return olderThan(b, a); });
    QVariantMap status = kept->valueForKey(kUiStatus).toMap();
    for (const QString &key : {QStringLiteral("delbooks"), QStringLiteral("deltags")}) {
        for (store::Record *row : newestFirst) {
            const QVariant value = row->valueForKey(kUiStatus).toMap().value(key);
            if (!isEmptyValue(value)) {
                status.insert(key, value);
                break;
            }
        }
    }
    for (store::Record *row : newestFirst) {
        const QVariantMap other = row->valueForKey(kUiStatus).toMap();
        for (auto it = other.begin(); it != other.end(); ++it) {
            if (!status.contains(it.key()))
                status.insert(it.key(), it.value());
        }
    }
    if (status != kept->valueForKey(kUiStatus).toMap())
        kept->setValueForKey(kUiStatus, status.isEmpty() ? QVariant() : QVariant(status));
    for (store::Record *row : newestFirst) {
        const QVariant usn = row->valueForKey(QStringLiteral("lastsyncusn"));
        if (!isEmptyValue(usn)) {
            if (usn != kept->valueForKey(QStringLiteral("lastsyncusn")))
                kept->setValueForKey(QStringLiteral("lastsyncusn"), usn);
            break;
        }
    }
    for (const QString &key :
         {QStringLiteral("lastbookmd5"), QStringLiteral("bookopening"),
          QStringLiteral("lastpromptinfo"), QStringLiteral("lastlinksyninfo")}) {
        if (!isEmptyValue(kept->valueForKey(key)))
            continue;
        for (store::Record *row : newestFirst) {
            const QVariant value = row->valueForKey(key);
            if (!isEmptyValue(value)) {
                kept->setValueForKey(key, value);
                break;
            }
        }
    }
}

store::Record *QlModelTool::getSetting()
{
    store::Context *context = managedObjectContext();
    if (!context)
        return nullptr;
    const bool main = isMainThread();
    if (main) {
        const auto cached = cachedSettings().constFind(this);
        if (cached != cachedSettings().constEnd()) {
            store::Record *record = context->objectWithId(*cached);
            if (record && !record->isDeleted() && !record->isFault())
                return record;
        }
    }
    QList<store::Record *> rows = fetchRecords(store::FetchRequest(kSetting));
    if (rows.isEmpty()) {
        // Another thread's context may be creating the row at this moment, and an unsaved row
        // is invisible to every other context. Create it in the store at once, under a lock,
        // in a scratch context of this thread (the caller's other unsaved changes stay
        // unsaved), and then fetch it like any other row.
        QMutexLocker locker(&creationLock());
        Result<std::unique_ptr<store::Context>> scratch =
            store::Context::create(context->sharedStore());
        if (scratch) {
            store::Context &s = *scratch.value();
            Result<QList<store::Record *>> existing = s.fetch(store::FetchRequest(kSetting));
            if (existing && existing.value().isEmpty()) {
                s.insertNewObject(kSetting);
                const Result<void> saved = s.save();
                if (!saved)
                    qCWarning(lcDb) << "settings record not created:" << saved.error().message;
            }
        }
        rows = fetchRecords(store::FetchRequest(kSetting));
        if (rows.isEmpty()) {
            // The store refused the write: fall back to a pending row in this context.
            store::Record *record = context->insertNewObject(kSetting);
            if (!record)
                return nullptr;
            rows << record;
        }
    }
    std::stable_sort(rows.begin(), rows.end(), olderThan);
    store::Record *setting = rows.first();
    if (rows.size() > 1) {
        const QList<store::Record *> extras = rows.mid(1);
        mergeSettings(setting, extras);
        for (store::Record *extra : extras)
            context->deleteObject(extra);
    }
    if (main)
        cachedSettings().insert(this, setting->objectId());
    return setting;
}
