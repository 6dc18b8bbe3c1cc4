// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The cloud cache: one row per server record as it was last uploaded or fetched, in a store of
// its own ("CVCloudCache.sqlite" in the data folder's "Private Documents"): the record's system
// fields (or the whole record for shares and notebook-book links), its type, its parent, the
// content hash and field checksums of the local object then, and whether it lives in the
// public database. Uploads compare local objects with these rows to send only what changed;
// fetches use them to skip what they have and to find what to delete.
//
// Confined to the sync thread, like its context. No operation saves: the caller saves once a
// unit of work is done.

#include <model/QlCloudObject.h>
#include <platform/foundation/Result.h>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class UserDefaults;

namespace store {
class Context;
class Model;
class Record;
class Store;
} // namespace store

namespace cloudsync {

// A row as readers see it. A key cached only in the other kind (public or not) reads as an
// entry with `otherKindOnly` set and nothing else.
struct CacheEntry
{
    std::optional<QlCloudRecord> record;
    QByteArray jsonData;
    QString hash;
    QString parentId;
    QDateTime date;
    QString type;
    bool otherKindOnly = false;
};

class CloudCache
{
public:
    static inline const QString EntityName = QStringLiteral("CloudObject");
    static inline const QString FileName = QStringLiteral("CVCloudCache.sqlite");
    static inline const QString CrashCountKey = QStringLiteral("quillon_studycrashcount");

    static std::shared_ptr<const store::Model> model();
    // "Private Documents" in the data folder, made when missing; empty when it cannot be made
    // (a file stands there, or the folder cannot be created), with the reason.
    static QString applicationLibraryDirectory(QString *why = nullptr);

    struct Opened
    {
        std::unique_ptr<CloudCache> cache;  // null when the cache cannot be used this run
        bool rebuilt = false;               // a damaged cache was set aside and started empty
        QString error;                      // why it is unusable, or what was set aside
    };
    // Opens the cache in `folder` for the calling thread. A damaged file counts its starts in
    // `quillon_studycrashcount`; at the third damaged start in a row the file is set aside
    // (renamed, not deleted) and an empty cache is made. Before that, and for any other failure,
    // no cache: sync stays off for the run and the error says why.
    static Opened open(const QString &folder, UserDefaults *defaults);

    ~CloudCache();
    store::Context &context() { return *m_context; }
    QString path() const;

    void setRecord(const QlCloudRecord &record, const QString &parentId, const QString &hash,
                   const QByteArray &jsonData, const QDateTime &date, const QString &key,
                   bool isPublic = false);
    // The rows of many keys of the kind in one read, for setRecord of each (a batch's answer).
    void prefetchRows(const QStringList &keys, bool isPublic = false);
    // Nullopt when no row of either kind has the key.
    std::optional<CacheEntry> recordForKey(const QString &key, bool isPublic = false);
    // recordForKey of many keys in one read: the keys without a row of either kind are absent.
    QHash<QString, CacheEntry> recordsForKeys(const QStringList &keys, bool isPublic = false);
    // recordsForParentId of many parents in one read: parents without such rows are absent.
    QHash<QString, QStringList> recordsForParentIds(const QStringList &parentIds, const QString &type,
                                                    bool isPublic = false);
    // Record names of the parent's rows of the type and kind; nullopt when there are none.
    std::optional<QStringList> recordsForParentId(const QString &parentId, const QString &type,
                                                  bool isPublic = false);
    // Record names of the type and kind not among `keys`; nullopt when there are none.
    std::optional<QStringList> recordsNotInKeys(const QStringList &keys, const QString &type,
                                                bool isPublic = false);
    bool removeRecordForKey(const QString &key, bool isPublic = false);
    // The parent's children of the kind, then every row whose parent is one of those children.
    // The parent's own row stays.
    void removeRecordsForParentId(const QString &parentId, bool isPublic = false);
    // Names of the children of the kind, then of their children of the kind.
    QStringList recordsTreeForParentId(const QString &parentId, bool isPublic = false);
    // Whether some saved row of the parent has the type and kind; reads two columns, five rows
    // a page.
    bool hasRecordsForParentId(const QString &parentId, const QString &type, bool isPublic = false);
    // Every row, both kinds (an account change or a reset).
    void removeAllRecords();

    bool hasChanges() const;
    Result<void> save();

private:
    CloudCache(std::shared_ptr<store::Store> store, std::unique_ptr<store::Context> context);
    // The rows the predicate `format` selects.
    Result<QList<store::Record *>> fetchWhere(const QString &format, const QVariantList &args);
    QList<store::Record *> rowsOfKey(const QString &key, bool isPublic);
    QList<store::Record *> rowsOfParent(const QString &parentId);
    // The rows whose `field` is one of `values`: none for no values or a failed read.
    QList<store::Record *> rowsWhereIn(const QString &field, const QStringList &values);

    static CacheEntry entryOfRow(store::Record *row);

    std::shared_ptr<store::Store> m_store;
    std::unique_ptr<store::Context> m_context;
    // Rows read ahead by prefetchRows, taken (and forgotten) by setRecord.
    QHash<QString, store::Record *> m_prefetched;
    bool m_prefetchedPublic = false;
};

} // namespace cloudsync
