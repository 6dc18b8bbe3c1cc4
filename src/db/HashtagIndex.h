// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace store { class LogCopier; }

// One searchable item of the hashtag index: "Hashtag:<tag>" in the domain
// "Ambrel.Tamsel.Hashtag", titled by the hashtag, found by its keywords.
struct HashtagItem
{
    QString identifier;
    QString domain;
    QString title;
    QStringList keywords;
    QString contentDescription;

    static HashtagItem forHashtag(const QString &hashtag);
};

// Items with their texts encoded as the index stores them (UTF-8, the keywords joined by
// spaces), made on the thread that made the items: a pass hands its batches to a thread of its
// own to write, and that thread is the pass's critical path.
class EncodedHashtagItems
{
public:
    // identifier, domain, title, keywords, description
    using Values = std::array<QByteArray, 5>;
    EncodedHashtagItems() = default;
    explicit EncodedHashtagItems(QList<HashtagItem> items);
    const QList<HashtagItem> &items() const { return m_items; }
    const std::vector<Values> &values() const { return m_values; }
    // The identifiers' bytes are in strictly ascending order, so none is named twice.
    bool ascending() const { return m_ascending; }

private:
    QList<HashtagItem> m_items;
    std::vector<Values> m_values;
    bool m_ascending = true;
};

// The searchable index that hashtags, and the library's tags, notes and notebooks, are mirrored
// into, so that a search (the library home's, the desktop's) can lead back to an item by any of
// its words. Items of every domain share it, told apart by their identifiers' prefixes.
class HashtagSearchIndex
{
public:
    virtual ~HashtagSearchIndex();
    virtual Result<void> deleteIdentifiers(const QStringList &identifiers) = 0;
    virtual Result<void> indexItems(const QList<HashtagItem> &items) = 0;
    // Deletes the items of `gone` and indexes `fresh`; an index that can do both in one
    // transaction takes all or nothing.
    virtual Result<void> replaceItems(const QStringList &gone, const QList<HashtagItem> &fresh);
    // Indexes the items of a batch encoded beforehand; an index that stores other forms takes
    // its items.
    virtual Result<void> indexEncoded(const EncodedHashtagItems &batch) { return indexItems(batch.items()); }
    // Identifiers of the items whose title, keywords or description match every word of the
    // text (prefix match of the last word); user text is always a bound value.
    virtual QStringList search(const QString &text, int limit = 50) = 0;
    // The stored items of identifiers (those indexed), in the order asked.
    virtual QList<HashtagItem> items(const QStringList &identifiers)
    {
        Q_UNUSED(identifiers)
        return {};
    }

    // The application's index: an SQLite full-text (FTS5) table in the file
    // "quillon_hashtagindex.sqlite" of the application's data folder. Replaced in tests.
    static HashtagSearchIndex *defaultIndex();
    static void setDefaultIndex(std::unique_ptr<HashtagSearchIndex> index);
};

// The SQLite FTS5 form of the index, in one file; safe to call from several threads.
// A commit leaves its pages in the file's write-ahead log, where they are as durable as in the
// file; a thread of the index's own copies the log into the file once no commit has come for a
// moment (at once when the log has grown large), so no update waits for that copy or its disk
// syncs, and a search never waits behind them. A change of a few items is written beside the
// main tables, into small side tables that searches read with them, and that thread merges
// them into the main tables at the same quiet moment, before it copies the log. A small change
// looks its items up in a copy of the main rows kept in memory, read through a connection of its
// own, so searches and other writes go on while it reads: by that thread as soon as the index
// opens (at once for a file made before) and once the writes pause after a large change (a
// pass), or by the first small change when no read was taken since the main rows last changed.
class Fts5HashtagIndex final : public HashtagSearchIndex
{
public:
    // A change goes to the side tables while they and it hold no more than `mostSideRows`
    // rows; a larger one is written into the main tables, after merging the side tables.
    explicit Fts5HashtagIndex(QString path, qsizetype mostSideRows = 2000);
    ~Fts5HashtagIndex() override;

    Result<void> deleteIdentifiers(const QStringList &identifiers) override;
    Result<void> indexItems(const QList<HashtagItem> &items) override;
    Result<void> replaceItems(const QStringList &gone, const QList<HashtagItem> &fresh) override;
    Result<void> indexEncoded(const EncodedHashtagItems &batch) override;
    QStringList search(const QString &text, int limit = 50) override;
    QList<HashtagItem> items(const QStringList &identifiers) override;
    const QString &path() const { return m_path; }
    // Merges the side tables and copies the log into the file now if that is waiting for its
    // moment, and returns once nothing is waiting or running; a hold of the copies ends here.
    void checkpointNow();
    // No copy of the log (nor merge of the side tables) runs from the return on (one under way
    // is waited for), however large the log grows, until checkpointNow(): for a caller that
    // times its writes apart from the copy, as a benchmark does its baseline's.
    void holdLogCopies();
    // Moves the items the side tables hold into the main tables now (the index's thread does so
    // once the writes pause); searches find the same either way.
    Result<void> mergeSideTables();
    // Called on a writing thread whenever its read of the main rows (see write()) has begun,
    // apart from the index's lock, before the rows are read: a test holds the read there.
    void setMainRowsReadHook(std::function<void()> hook);
    struct Db; // the connection with its statements (opaque)
    struct RowReader;

private:
    Result<void> open();
    Result<void> write(const QStringList &gone, const EncodedHashtagItems &fresh);
    bool readMainRowsAside();
    void quietWork();
    QString m_path;
    qsizetype m_mostSideRows;
    std::unique_ptr<store::LogCopier> m_logCopier; // outlives the connection's last commit
    std::unique_ptr<RowReader> m_rows;
    std::unique_ptr<Db> m_db;
};

// Brings the stored list of known hashtags ("quillon_hashtags" in the user defaults) up to date
// from the live notebooks, newest visited first, and, when "quillon_enablespotlight" is on,
// mirrors them into the search index: new hashtags are added, vanished ones deleted, and the
// identifiers indexed are kept in "quillon_tagspotlight1.mdb" in the database folder. A run
// without changes writes nothing. Runs on a worker with that thread's context; the stored list
// is written on the main thread.
class HashtagUpdateOperation final
{
public:
    HashtagUpdateOperation();

    const QStringList &hashtags() const { return m_hashtags; }
    // Replaces the list and writes it to the user defaults.
    void setHashtags(const QStringList &hashtags);
    void main();

    static QString indexStatePath();

private:
    QStringList m_hashtags;
};
