// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A small store of keys and values kept alike on every device of a sync account (the root tag
// orders, the hidden documents): one document of the account's private database on the sync
// server, holding every key with its value and the time it was written. Writes change the
// local copy at once (kept in a file, so nothing waits in memory only) and are sent on
// synchronize(); what another device wrote arrives when the sync engine reads the document (at
// start and when its change feed shows the document changed) and is announced by
// DidChangeExternally with the keys that changed.
//
// Conflicts are settled per key: the later write wins, every other key is kept (a removal is a
// write too, so it travels). Two devices writing at once both succeed: a refused write (the
// document changed meanwhile) reads the document again, merges and writes again.
//
// The local side is thread-safe; the server side runs on the client's thread.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace cloud {

class CouchClient;

class CloudKeyValueStore final : public QObject
{
    Q_OBJECT
public:
    // Posted on the main thread with this store as object; user info "reason" (ChangeReason)
    // and "changedKeys" (QStringList).
    static inline const QString DidChangeExternally = QStringLiteral("CloudKeyValueStoreDidChangeExternally");
    static inline const QString ReasonKey = QStringLiteral("reason");
    static inline const QString ChangedKeysKey = QStringLiteral("changedKeys");
    enum ChangeReason : int { ServerChange = 0, InitialSyncChange = 1 };
    // The document on the server.
    static inline const QString DocumentId = QStringLiteral("corvanelle-keyvalues");
    static inline const QString RecordType = QStringLiteral("KeyValueStore");
    // Bounds of what is kept (the document is read whole).
    static constexpr int kMaxKeys = 1024;
    static constexpr qsizetype kMaxValueBytes = 1024 * 1024;

    // `statePath`: the file of the local copy (empty: memory only).
    explicit CloudKeyValueStore(const QString &statePath, QObject *parent = nullptr);
    ~CloudKeyValueStore() override;

    // The process's store ("CloudKeyValues.json" in the data folder's "Private Documents").
    static CloudKeyValueStore *defaultStore();

    QString stringForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;
    void setString(const QString &value, const QString &key);
    void setData(const QByteArray &value, const QString &key);
    void removeObjectForKey(const QString &key);
    // Sends what was written here and not yet on the server; false while no server is attached
    // (the writes wait, kept in the file).
    bool synchronize();
    bool hasUnsentChanges() const;

    // --- The server side, bound by the sync engine ---
    // `onClientThread` runs a block on the thread the client lives on. Failed sends are tried
    // again after `retryFirstMs`, doubling up to `retryMaxMs`.
    void attach(CouchClient *client, const QString &database, const QString &creator,
                std::function<void(std::function<void()>)> onClientThread, int retryFirstMs = 2000,
                int retryMaxMs = 300000);
    // On the client's thread, before the client goes: answers still on their way are ignored.
    void detach();
    bool isAttached() const;
    // Reads the document, takes what another device wrote and sends what waits here.
    void refresh();
    // The change feed showed the document at `rev`: read it unless it is the one last seen.
    void documentChanged(const QString &rev);

private:
    struct Entry
    {
        QString string;
        QByteArray data;
        bool isData = false;
        bool removed = false;
        qint64 modified = 0; // ms since the epoch, as the writer's clock had it
    };
    void write(const QString &key, Entry entry);
    static QJsonObject entryToJson(const Entry &e);
    static bool entryFromJson(const QJsonValue &v, Entry *out);
    static bool wins(const Entry &a, const Entry &b);
    void saveStateLocked() const;
    void loadState();
    void scheduleSync();
    void run();
    void answered(quint64 attachment, const QJsonObject &doc, bool found, int attempt);
    void retryLater(quint64 attachment);
    QJsonObject documentLocked(const QString &rev) const;
    void announce(int reason, const QStringList &keys);

    const QString m_statePath;
    mutable QMutex m_lock; // guards everything below
    QHash<QString, Entry> m_entries;
    quint64 m_generation = 0;  // counts local writes
    quint64 m_sentGeneration = 0;
    bool m_everRead = false;   // the server's document was read once (the initial sync)
    QString m_seenRev;
    // Server side.
    QPointer<CouchClient> m_client;
    QString m_database;
    QString m_creator;
    std::function<void(std::function<void()>)> m_onClientThread;
    quint64 m_attachment = 0; // answers of an earlier attachment are ignored
    bool m_running = false;
    bool m_again = false;
    int m_retryFirstMs = 2000;
    int m_retryMaxMs = 300000;
    int m_retryMs = 0;
};

} // namespace cloud
