// SPDX-License-Identifier: AGPL-3.0-or-later
// Hashtag gathering: the stored list of known hashtags follows the notebooks, and the search
// index gets only what changed.
#include "NotebookFixture.h"

#include <db/HashtagIndex.h>
#include <db/QlModelTool.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace dbtest;

namespace {

// The real full-text index, with its calls counted.
struct CountingIndex : HashtagSearchIndex
{
    explicit CountingIndex(const QString &path)
        : inner(path)
    {}
    Result<void> deleteIdentifiers(const QStringList &ids) override
    {
        deleted << ids;
        ++calls;
        return inner.deleteIdentifiers(ids);
    }
    Result<void> indexItems(const QList<HashtagItem> &items) override
    {
        for (const HashtagItem &i : items)
            indexed << i.identifier;
        ++calls;
        return inner.indexItems(items);
    }
    QStringList search(const QString &text, int limit) override
    {
        return inner.search(text, limit);
    }
    Fts5HashtagIndex inner;
    QStringList deleted, indexed;
    int calls = 0;
};

class Hashtags : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        auto counting =
            std::make_unique<CountingIndex>(m_dir.filePath(QStringLiteral("index.sqlite")));
        index = counting.get();
        HashtagSearchIndex::setDefaultIndex(std::move(counting));
        UserDefaults::standardUserDefaults()->removeObjectForKey(
            QStringLiteral("quillon_hashtags"));
        UserDefaults::standardUserDefaults()->setBoolForKey(
            true, QStringLiteral("quillon_enablespotlight"));
        QFile::remove(HashtagUpdateOperation::indexStatePath());
        setTags(topicA, QStringLiteral("#a #b"), 1);
        setTags(topicB, QStringLiteral("#b\n#c"), 2);
        setTags(topicC, QString(""), 3);
    }
    void TearDown() override
    {
        HashtagSearchIndex::setDefaultIndex(nullptr);
        UserDefaults::standardUserDefaults()->removeObjectForKey(
            QStringLiteral("quillon_enablespotlight"));
        NotebookFixture::TearDown();
    }
    void setTags(const QString &topicid, const QString &tags, int visitOrder)
    {
        QlTopic *t = tool()->getTopicFromId(topicid);
        t->setHashtags(tags);
        t->setLastvisit(QDateTime::fromSecsSinceEpoch(1700000000 + visitOrder * 100, Qt::UTC));
        ASSERT_TRUE(mainContext()->save().ok());
    }
    QStringList run()
    {
        HashtagUpdateOperation op;
        op.main();
        QCoreApplication::processEvents(); // the stored list is written on the main thread
        return HashtagUpdateOperation().hashtags();
    }
    CountingIndex *index = nullptr;
};

TEST_F(Hashtags, ListFollowsNotebooksAndTheIndexGetsOnlyChanges)
{
    EXPECT_EQ(run(), (QStringList{"#b", "#c", "#a"}));
    EXPECT_EQ(index->indexed.size(), 3);
    EXPECT_EQ(index->search(QStringLiteral("c"), 10), QStringList{"Hashtag:#c"});
    EXPECT_TRUE(QFile::exists(HashtagUpdateOperation::indexStatePath()));

    const int calls = index->calls;
    run();
    EXPECT_EQ(index->calls, calls);

    setTags(topicA, QStringLiteral("#b"), 1);
    EXPECT_EQ(run(), (QStringList{"#b", "#c"}));
    EXPECT_EQ(index->deleted, QStringList{"Hashtag:#a"});
    EXPECT_TRUE(index->search(QStringLiteral("a"), 10).isEmpty());
}

TEST_F(Hashtags, WithIndexingOffOnlyTheListIsKept)
{
    UserDefaults::standardUserDefaults()->setBoolForKey(false,
                                                        QStringLiteral("quillon_enablespotlight"));
    EXPECT_EQ(run(), (QStringList{"#b", "#c", "#a"}));
    EXPECT_EQ(index->calls, 0);
    EXPECT_FALSE(QFile::exists(HashtagUpdateOperation::indexStatePath()));
}

TEST(HashtagIndexSearch, UserTextIsAValueNotQuerySyntax)
{
    QTemporaryDir dir;
    Fts5HashtagIndex index(dir.filePath(QStringLiteral("i.sqlite")));
    ASSERT_TRUE(index.indexItems({HashtagItem::forHashtag(QStringLiteral("#physics"))}).ok());
    EXPECT_EQ(index.search(QStringLiteral("phys")), QStringList{"Hashtag:#physics"});
    EXPECT_EQ(index.search(QStringLiteral("#physics")), QStringList{"Hashtag:#physics"});
    for (const char *hostile :
         {"\"", "phys\" OR x", "NEAR(", "*", "') drop table hashtag_items --"})
        EXPECT_TRUE(index.search(QString::fromLatin1(hostile)).isEmpty()) << hostile;
    EXPECT_EQ(index.search(QStringLiteral("tag")), QStringList{"Hashtag:#physics"});
}


// A text holding a NUL character is indexed whole, the words after the NUL too, and replaced
// whole, in the main tables and in the side tables.
TEST(HashtagIndexSearch, ATextWithANulCharacterIsIndexedWhole)
{
    const auto note = [](const char *id, const QString &title) {
        return HashtagItem{QLatin1String(id), QStringLiteral("Ambrel.Tamsel.Note"), title, {},
                           QStringLiteral("Note from: Sea")};
    };
    const QString split = QStringLiteral("alpha") + QChar(0) + QStringLiteral("omega");
    for (const qsizetype mostSideRows : {qsizetype(0), qsizetype(2000)}) {
        SCOPED_TRACE(mostSideRows);
        QTemporaryDir dir;
        Fts5HashtagIndex index(dir.filePath(QStringLiteral("i.sqlite")), mostSideRows);
        index.holdLogCopies();
        ASSERT_TRUE(index.indexItems({note("Note:A", split), note("Note:B", QStringLiteral("plain omega"))}).ok());
        QStringList found = index.search(QStringLiteral("omega"));
        found.sort();
        EXPECT_EQ(found, (QStringList{QStringLiteral("Note:A"), QStringLiteral("Note:B")}));
        ASSERT_TRUE(index.indexItems({note("Note:A", QStringLiteral("beta"))}).ok());
        EXPECT_EQ(index.search(QStringLiteral("omega")), QStringList{QStringLiteral("Note:B")});
        EXPECT_TRUE(index.search(QStringLiteral("alpha")).isEmpty());
        EXPECT_EQ(index.search(QStringLiteral("beta")), QStringList{QStringLiteral("Note:A")});
    }
}

// The files earlier builds left: the full-text table keeping the texts itself, alone (an
// identifier named twice by a fault of that build), then with a key table beside it (a key
// whose row is gone).
const char *const kEarlierIndexFiles[] = {
    "create virtual table hashtag_items using fts5(identifier unindexed, domain unindexed,"
    " title, keywords, description);"
    "insert into hashtag_items values ('Hashtag:#old', 'Ambrel.Tamsel.Hashtag', 'stale', 'old', 'Hashtag');"
    "insert into hashtag_items values ('Hashtag:#old', 'Ambrel.Tamsel.Hashtag', '#old', 'old', 'Hashtag');",
    "create virtual table hashtag_items using fts5(identifier unindexed, domain unindexed,"
    " title, keywords, description);"
    "create table hashtag_keys(identifier text primary key, item integer not null);"
    "insert into hashtag_items values ('Hashtag:#old', 'Ambrel.Tamsel.Hashtag', '#old', 'old', 'Hashtag');"
    "insert into hashtag_keys values ('Hashtag:#old', 1), ('Note:ghost', 99999);"
    "pragma user_version = 1;",
    "create table hashtag_rows(id integer primary key, identifier text not null unique, domain text, title text,"
    " keywords text, description text);"
    "create virtual table hashtag_items using fts5(identifier unindexed, domain unindexed, title, keywords,"
    " description, content = 'hashtag_rows', content_rowid = 'id');"
    "insert into hashtag_rows values (1, 'Hashtag:#old', 'Ambrel.Tamsel.Hashtag', '#old', 'old', 'Hashtag');"
    "insert into hashtag_items(hashtag_items) values ('rebuild');"
    "pragma user_version = 2;",
};

TEST(HashtagIndexSearch, ItemsOfEveryDomainAreReplacedAndRemovedByIdentifier)
{
    for (const char *earlier : kEarlierIndexFiles) {
        SCOPED_TRACE(earlier);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("i.sqlite"));
        {
            sqlite3 *db = nullptr;
            ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, earlier, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        Fts5HashtagIndex index(path);
        // The earlier build's item is found by its words and its identifier, once.
        EXPECT_EQ(index.search(QStringLiteral("old")), QStringList{QStringLiteral("Hashtag:#old")});
        EXPECT_TRUE(index.search(QStringLiteral("stale")).isEmpty());
        ASSERT_EQ(index.items({QStringLiteral("Hashtag:#old")}).size(), 1);
        EXPECT_EQ(index.items({QStringLiteral("Hashtag:#old")}).first().title,
                  QStringLiteral("#old"));
        const HashtagItem note{QStringLiteral("Note:N1"),
                               QStringLiteral("Ambrel.Tamsel.Note"),
                               QStringLiteral("enzyme kinetics"),
                               {},
                               QStringLiteral("Note from: Biology")};
        HashtagItem edited = note;
        edited.title = QStringLiteral("enzyme structure");
        ASSERT_TRUE(index.indexItems({note, HashtagItem::forHashtag(QStringLiteral("#bio"))}).ok());
        ASSERT_TRUE(index.indexItems({edited}).ok());
        // The same item again changes nothing.
        ASSERT_TRUE(index.indexItems({edited}).ok());
        EXPECT_EQ(index.search(QStringLiteral("enzyme")), QStringList{QStringLiteral("Note:N1")})
            << "replaced, not added";
        EXPECT_TRUE(index.search(QStringLiteral("kinetics")).isEmpty());
        const QList<HashtagItem> found =
            index.items({QStringLiteral("Note:N1"), QStringLiteral("Note:none")});
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first().title, QStringLiteral("enzyme structure"));
        EXPECT_EQ(found.first().domain, QStringLiteral("Ambrel.Tamsel.Note"));
        EXPECT_EQ(found.first().contentDescription, QStringLiteral("Note from: Biology"));

        ASSERT_TRUE(
            index.deleteIdentifiers({QStringLiteral("Hashtag:#old"), QStringLiteral("Note:N1")})
                .ok());
        EXPECT_TRUE(index.search(QStringLiteral("old")).isEmpty());
        EXPECT_TRUE(index.search(QStringLiteral("enzyme")).isEmpty());
        EXPECT_EQ(index.search(QStringLiteral("bio")), QStringList{QStringLiteral("Hashtag:#bio")});

        // Many items replaced and removed in an order unlike the one they were stored in, one named
        // twice and one unknown: exactly the right items stay, and the table is whole.
        QList<HashtagItem> many;
        for (int i = 0; i < 60; ++i)
            many << HashtagItem{QStringLiteral("Note:M%1").arg(i),
                                QStringLiteral("Ambrel.Tamsel.Note"),
                                QStringLiteral("plankton %1").arg(i),
                                {},
                                QStringLiteral("Note from: Sea")};
        ASSERT_TRUE(index.indexItems(many).ok());
        QList<HashtagItem> renamed;
        QStringList gone{QStringLiteral("Note:unknown")};
        for (int i = 59; i >= 0; --i) {
            if (i % 3 == 0) {
                renamed << many.at(i);
                renamed.last().title = QStringLiteral("krill %1").arg(i);
            } else if (i % 3 == 1) {
                gone << many.at(i).identifier;
            }
        }
        gone << QStringLiteral("Note:M1");
        // Named in both lists: replaced. Named twice among the fresh items: its last item stays.
        gone << QStringLiteral("Note:M6");
        renamed.prepend(many.at(3));
        renamed.first().title = QStringLiteral("stale 3");
        ASSERT_TRUE(index.replaceItems(gone, renamed).ok());
        EXPECT_TRUE(index.search(QStringLiteral("stale")).isEmpty());
        QStringList krill = index.search(QStringLiteral("krill"), 100),
                    plankton = index.search(QStringLiteral("plankton"), 100);
        krill.sort();
        plankton.sort();
        QStringList wantKrill, wantPlankton;
        for (int i = 0; i < 60; ++i)
            (i % 3 == 0 ? wantKrill : wantPlankton) << QStringLiteral("Note:M%1").arg(i);
        wantPlankton.removeIf([](const QString &id) { return id.mid(6).toInt() % 3 == 1; });
        wantKrill.sort();
        wantPlankton.sort();
        EXPECT_EQ(krill, wantKrill);
        EXPECT_EQ(plankton, wantPlankton);

        // An identifier an earlier file held a key for without its row gets its item.
        ASSERT_TRUE(index
                        .indexItems({HashtagItem{QStringLiteral("Note:ghost"),
                                                 QStringLiteral("Ambrel.Tamsel.Note"),
                                                 QStringLiteral("phantom"),
                                                 {},
                                                 QStringLiteral("Note from: Sea")}})
                        .ok());
        EXPECT_EQ(index.search(QStringLiteral("phantom")),
                  QStringList{QStringLiteral("Note:ghost")});
        ASSERT_EQ(index.items({QStringLiteral("Note:ghost")}).size(), 1);

        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "insert into hashtag_recent(hashtag_recent) values ('integrity-check')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        // The main tables alone hold every item once the side tables are merged.
        ASSERT_TRUE(index.mergeSideTables().ok());
        EXPECT_EQ(
            sqlite3_exec(db, "insert into hashtag_items(hashtag_items) values ('integrity-check')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(db, "select count(*), count(distinct identifier) from hashtag_rows", -1,
                           &st, nullptr);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(st, 0), 42); // #bio, the 40 notes left and the ghost
        EXPECT_EQ(sqlite3_column_int(st, 1), 42);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
}

// The items a copy of the index's files holds, as a process that stopped at that moment
// would find them, by identifier with their titles; the log is left out when `withLog` is
// false. Empty when the copy cannot be read.
QHash<QString, QString> itemsOfCopy(const QString &path, bool withLog)
{
    QTemporaryDir copy;
    const QString to = copy.filePath(QStringLiteral("copy.sqlite"));
    if (!QFile::copy(path, to) || (withLog && QFile::exists(path + QStringLiteral("-wal"))
                                   && !QFile::copy(path + QStringLiteral("-wal"), to + QStringLiteral("-wal"))))
        return {};
    QHash<QString, QString> out;
    Fts5HashtagIndex reopened(to);
    // The copy's side tables merged, its main table holds every item.
    if (!reopened.mergeSideTables().ok())
        return {};
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(to).constData(), &db) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "select identifier, title from hashtag_rows", -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW)
                out.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0))),
                           QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    // What the copy holds is what it finds: each title's own word leads to its item.
    for (auto it = out.cbegin(); it != out.cend(); ++it) {
        if (reopened.search(it.value().section(QLatin1Char(' '), -1)) != QStringList{it.key()})
            return {};
    }
    return out;
}

// Commits leave their pages in the log and the index's own thread copies the log into the file
// once the commits stop: every item is held from its commit on, in a copy of the files taken at
// any moment (a process stopped there), and the file alone holds them once the log is copied.
TEST(HashtagIndexSearch, EveryItemCommittedIsKeptWhetherOrNotTheLogWasCopiedIntoTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("i.sqlite"));
    Fts5HashtagIndex index(path);
    // Items of a page each, so that the log grows past the size SQLite would copy at a commit.
    // Each title ends in a word of its own ("x" ends it: the last word is matched as a prefix).
    auto itemsFilledWith = [](const QString &filler, const QString &word) {
        QList<HashtagItem> items;
        for (int i = 0; i < 1500; ++i)
            items << HashtagItem{QStringLiteral("Note:D%1").arg(i), QStringLiteral("Ambrel.Tamsel.Note"),
                                 QStringLiteral("written %1%2x").arg(word).arg(i), {}, filler};
        return items;
    };
    QList<HashtagItem> items = itemsFilledWith(QStringLiteral("lorem ipsum ").repeated(300), QStringLiteral("w"));
    QHash<QString, QString> want;
    for (const HashtagItem &item : std::as_const(items))
        want.insert(item.identifier, item.title);
    ASSERT_TRUE(index.indexItems(items).ok());
    // A refresh: scattered items edited, some removed.
    QList<HashtagItem> edited;
    QStringList gone;
    for (int i = 7; i < 1500; i += 15) {
        edited << items.at(i);
        edited.last().title = QStringLiteral("edited e%1x").arg(i);
        want.insert(edited.last().identifier, edited.last().title);
        gone << items.at(i + 1).identifier;
        want.remove(gone.last());
    }
    ASSERT_TRUE(index.replaceItems(gone, edited).ok());
    EXPECT_EQ(itemsOfCopy(path, true), want) << "with its log, a copy holds every commit";

    // Once the commits stop, the log is copied into the file without being asked to.
    QDeadlineTimer deadline(30000);
    QHash<QString, QString> fileAlone;
    while ((fileAlone = itemsOfCopy(path, false)) != want && !deadline.hasExpired())
        QTest::qWait(100);
    EXPECT_EQ(fileAlone, want);

    // While copies are held the log is not copied, past the moment it would have been; asked
    // to, the index copies the log it was waiting to copy at once.
    index.holdLogCopies();
    items = itemsFilledWith(QStringLiteral("dolor sit ").repeated(360), QStringLiteral("v"));
    const QHash<QString, QString> before = want;
    want.clear();
    for (const HashtagItem &item : std::as_const(items))
        want.insert(item.identifier, item.title);
    ASSERT_TRUE(index.indexItems(items).ok());
    QTest::qWait(1500);
    EXPECT_EQ(itemsOfCopy(path, false), before) << "held";
    EXPECT_EQ(itemsOfCopy(path, true), want);
    index.checkpointNow();
    EXPECT_EQ(itemsOfCopy(path, false), want);
}

// A batch encoded beforehand is taken as its items would be: an identifier named twice keeps
// its last item, however the two are placed.
// A batch encodes a text many items share once: each item still gets the bytes of its own
// texts, whether its strings are shared with another item's, equal without being shared, a
// shorter text over the same characters, or empty.
TEST(HashtagIndexSearch, AnEncodedBatchHoldsEachItemsOwnTexts)
{
    const QString sea = QStringLiteral("Note from: Sea"), card = QStringLiteral("Card from: Sea");
    const QString equal = QString(sea.constData(), sea.size()); // a copy of its own
    const QString shorter = QString::fromRawData(sea.constData(), 9); // "Note from"
    const QString domain = QStringLiteral("Ambrel.Tamsel.Note");
    const QString descriptions[] = {sea, sea, card, equal, shorter, QString(), sea, QStringLiteral("Ü from: Sée"), card};
    QList<HashtagItem> items;
    for (const QString &description : descriptions)
        items << HashtagItem{QStringLiteral("Note:%1").arg(items.size()), items.size() % 3 ? domain : QString(),
                             QStringLiteral("t%1").arg(items.size()), {}, description};
    const EncodedHashtagItems batch(items);
    ASSERT_EQ(batch.values().size(), size_t(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const EncodedHashtagItems::Values &v = batch.values()[size_t(i)];
        EXPECT_EQ(v[0], items.at(i).identifier.toUtf8());
        EXPECT_EQ(v[1], items.at(i).domain.toUtf8());
        EXPECT_EQ(v[2], items.at(i).title.toUtf8());
        EXPECT_EQ(v[4], items.at(i).contentDescription.toUtf8());
    }
}

TEST(HashtagIndexSearch, AnEncodedBatchKeepsTheLastItemOfEachIdentifier)
{
    struct Case
    {
        const char *name;
        QStringList ids;  // titled "w<position>"
        QStringList held; // indexed before, titled "old", each named again in ids
    };
    const Case cases[] = {
        {"ascending", {"Note:A", "Note:B", "Note:C"}, {}},
        {"twice side by side", {"Note:A", "Note:B", "Note:B", "Note:C"}, {}},
        {"twice apart", {"Note:B", "Note:A", "Note:C", "Note:B"}, {}},
        {"descending", {"Note:C", "Note:B", "Note:A"}, {}},
        {"held and new in turns", {"Note:A", "Note:B", "Note:C", "Note:D", "Note:E"}, {"Note:A", "Note:C", "Note:E"}},
        {"new after held ones", {"Note:A", "Note:B", "Note:C", "Note:D"}, {"Note:A", "Note:B"}},
        {"held twice after a new one", {"Note:A", "Note:B", "Note:C", "Note:B"}, {"Note:B", "Note:C"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Fts5HashtagIndex index(dir.filePath(QStringLiteral("i.sqlite")));
        QList<HashtagItem> before;
        for (const QString &id : c.held)
            before << HashtagItem{id, QStringLiteral("Ambrel.Tamsel.Note"), QStringLiteral("old"), {}, QStringLiteral("Note from: Sea")};
        ASSERT_TRUE(index.indexItems(before).ok());
        QList<HashtagItem> items;
        QHash<QString, QString> want;
        for (qsizetype i = 0; i < c.ids.size(); ++i) {
            items << HashtagItem{c.ids.at(i), QStringLiteral("Ambrel.Tamsel.Note"), QStringLiteral("w%1").arg(i),
                                 {QStringLiteral("shared")}, QStringLiteral("Note from: Sea")};
            want.insert(c.ids.at(i), items.last().title);
        }
        ASSERT_TRUE(index.indexEncoded(EncodedHashtagItems(items)).ok());
        QHash<QString, QString> held;
        for (const HashtagItem &item : index.items(QStringList(want.keyBegin(), want.keyEnd())))
            held.insert(item.identifier, item.title);
        EXPECT_EQ(held, want);
        QStringList found = index.search(QStringLiteral("shared"), 10);
        found.sort();
        QStringList ids(want.keyBegin(), want.keyEnd());
        ids.sort();
        EXPECT_EQ(found, ids) << "one row each";
        EXPECT_TRUE(index.search(QStringLiteral("old")).isEmpty()) << "held items replaced";
        for (const HashtagItem &item : std::as_const(items))
            EXPECT_EQ(index.search(item.title),
                      want.value(item.identifier) == item.title ? QStringList{item.identifier} : QStringList())
                << qPrintable(item.title);
    }
}

// What an index finds: for each query, the identifiers in their order, and the items held.
struct Found
{
    QList<QStringList> searches;
    QList<HashtagItem> items;
    bool operator==(const Found &o) const
    {
        if (searches != o.searches || items.size() != o.items.size())
            return false;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const HashtagItem &a = items.at(i), &b = o.items.at(i);
            if (a.identifier != b.identifier || a.domain != b.domain || a.title != b.title || a.keywords != b.keywords
                || a.contentDescription != b.contentDescription)
                return false;
        }
        return true;
    }
};

const char *const kSideWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "theta",
                                  "iota",  "kappa", "lambda", "mu",   "omega",   "rho",  "sigma"};

const QStringList &sideQueries()
{
    static const QStringList queries = [] {
        QStringList q;
        for (const char *w : kSideWords)
            q << QString::fromLatin1(w);
        q << QStringLiteral("alpha beta") << QStringLiteral("gamma al") << QStringLiteral("omega omega")
          << QStringLiteral("kappa --- mu") << QStringLiteral("sigma rho theta") << QStringLiteral("note") << QStringLiteral("from")
          << QStringLiteral("e") << QStringLiteral("nothing");
        return q;
    }();
    return queries;
}

Found foundIn(Fts5HashtagIndex &index, const QStringList &identifiers)
{
    Found f;
    for (const QString &q : sideQueries())
        f.searches << index.search(q, 1000);
    f.items = index.items(identifiers);
    return f;
}

// The identifiers of a query as the full-text table of an index merged into its main tables
// ranks them by SQLite's own bm25().
QStringList rankedBySqlite(const QString &path, const QString &query)
{
    sqlite3 *db = nullptr;
    QStringList out;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "select identifier from hashtag_items where hashtag_items match ? order by rank", -1, &st,
                       nullptr);
    QStringList words = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList quoted;
    for (const QString &w : words)
        quoted << QLatin1Char('"') + w + QLatin1Char('"');
    const QByteArray match = (quoted.join(QLatin1Char(' ')) + QLatin1Char('*')).toUtf8();
    sqlite3_bind_text(st, 1, match.constData(), int(match.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

qint64 sideRowsOf(const QString &path)
{
    sqlite3 *db = nullptr;
    qint64 n = -1;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "select (select count(*) from hashtag_stale) + (select count(*) from hashtag_recent_rows)",
                           -1, &st, nullptr)
            == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

// Whether the full-text tables of an index file are whole (SQLite's integrity check).
bool wholeFile(const QString &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    const bool whole =
        sqlite3_exec(db, "insert into hashtag_items(hashtag_items) values ('integrity-check');"
                         "insert into hashtag_recent(hashtag_recent) values ('integrity-check')",
                     nullptr, nullptr, nullptr)
        == SQLITE_OK;
    if (!whole)
        ADD_FAILURE() << sqlite3_errmsg(db);
    sqlite3_close(db);
    return whole;
}

// Rounds of small changes (new items, edits, the same texts again, removals, items added again
// after their removal, edits of items edited before) go to the side tables of one index, and
// into the main tables of another that keeps no side tables, and of a third whose side tables
// are merged whenever they fill: every search finds the same items in the same order in all
// three, as SQLite's own ranking orders them in the main tables, and so after the side tables
// are merged, and after the index is reopened (a stop between a write and its merge).
TEST(HashtagIndexSearch, SideTablesFindWhatTheMainTablesWouldInTheSameOrder)
{
    QTemporaryDir dir;
    const QString sidePath = dir.filePath(QStringLiteral("side.sqlite"));
    const QString mainPath = dir.filePath(QStringLiteral("main.sqlite"));
    auto side = std::make_unique<Fts5HashtagIndex>(sidePath);
    side->holdLogCopies(); // no merge at a quiet moment until asked
    Fts5HashtagIndex inPlace(mainPath, 0);
    Fts5HashtagIndex small(dir.filePath(QStringLiteral("small.sqlite")), 25);
    std::mt19937 random(63);
    auto text = [&random](int most) {
        QStringList words;
        const int n = int(random() % unsigned(most)) + 1;
        for (int i = 0; i < n; ++i)
            words << QString::fromLatin1(kSideWords[random() % std::size(kSideWords)]);
        return words.join(QLatin1Char(' '));
    };
    QStringList identifiers;
    for (int i = 0; i < 60; ++i)
        identifiers << QStringLiteral("Note:R%1").arg(i);
    auto item = [&](const QString &id) {
        return HashtagItem{id, QStringLiteral("Ambrel.Tamsel.Note"), text(7),
                           random() % 3 ? QStringList() : QStringList{text(2)},
                           QStringLiteral("Note from: %1").arg(text(2))};
    };
    QList<HashtagItem> first;
    for (int i = 0; i < 40; ++i)
        first << item(identifiers.at(i));
    for (Fts5HashtagIndex *index : {side.get(), &inPlace, &small})
        ASSERT_TRUE(index->indexItems(first).ok());
    QHash<QString, HashtagItem> held;
    for (const HashtagItem &i : std::as_const(first))
        held.insert(i.identifier, i);
    // An item edited (its texts in a side row) and then removed twice over in one change.
    const HashtagItem edited0 = item(identifiers.at(0));
    for (Fts5HashtagIndex *index : {side.get(), &inPlace, &small}) {
        ASSERT_TRUE(index->indexItems({edited0}).ok());
        ASSERT_TRUE(index->deleteIdentifiers({edited0.identifier, edited0.identifier}).ok());
    }
    held.remove(edited0.identifier);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QList<HashtagItem> fresh;
        QStringList gone;
        for (int k = 0; k < 8; ++k) {
            const QString id = identifiers.at(int(random() % identifiers.size()));
            switch (random() % 4) {
            case 0:
                gone << id;
                if (k % 3 == 0)
                    gone << id; // named twice
                break;
            case 1:
                if (held.contains(id)) {
                    fresh << held.value(id); // the same texts again
                    break;
                }
                [[fallthrough]];
            default:
                fresh << item(id);
                break;
            }
        }
        // An identifier named in both lists is replaced.
        for (const QString &id : std::as_const(gone))
            held.remove(id);
        for (const HashtagItem &i : std::as_const(fresh))
            held.insert(i.identifier, i);
        for (Fts5HashtagIndex *index : {side.get(), &inPlace, &small})
            ASSERT_TRUE(index->replaceItems(gone, fresh).ok());
        ASSERT_TRUE(wholeFile(sidePath));
        const Found want = foundIn(inPlace, identifiers);
        ASSERT_EQ(foundIn(*side, identifiers), want);
        ASSERT_EQ(foundIn(small, identifiers), want);
        for (qsizetype q = 0; q < sideQueries().size(); ++q) {
            if (!sideQueries().at(q).contains(QLatin1String("---"))) {
                ASSERT_EQ(want.searches.at(q), rankedBySqlite(mainPath, sideQueries().at(q)))
                    << qPrintable(sideQueries().at(q));
            }
        }
        if (round == 5) {
            // Stopped with its side tables full: reopened, the index finds the same.
            ASSERT_GT(sideRowsOf(sidePath), 0);
            side.reset();
            side = std::make_unique<Fts5HashtagIndex>(sidePath);
            side->holdLogCopies();
            ASSERT_EQ(foundIn(*side, identifiers), want);
        }
        if (round == 8) {
            ASSERT_TRUE(side->mergeSideTables().ok());
            EXPECT_EQ(sideRowsOf(sidePath), 0);
            ASSERT_EQ(foundIn(*side, identifiers), want);
        }
    }
    QList<HashtagItem> items;
    for (const QString &id : std::as_const(identifiers))
        if (held.contains(id))
            items << held.value(id);
    const Found last = foundIn(*side, identifiers);
    ASSERT_EQ(last.items.size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        EXPECT_EQ(last.items.at(i).title, items.at(i).title) << qPrintable(items.at(i).identifier);
    // Asked to, the index merges what waited for a quiet moment; once the writes pause, its own
    // thread merges the side tables without being asked.
    ASSERT_GT(sideRowsOf(sidePath), 0);
    side->checkpointNow();
    EXPECT_EQ(sideRowsOf(sidePath), 0);
    ASSERT_FALSE(items.isEmpty());
    HashtagItem edited = items.first();
    edited.title = QStringLiteral("omega edited");
    for (Fts5HashtagIndex *index : {side.get(), &inPlace})
        ASSERT_TRUE(index->indexItems({edited}).ok());
    ASSERT_GT(sideRowsOf(sidePath), 0);
    QDeadlineTimer deadline(30000);
    while (sideRowsOf(sidePath) != 0 && !deadline.hasExpired())
        QTest::qWait(100);
    EXPECT_EQ(sideRowsOf(sidePath), 0);
    EXPECT_EQ(foundIn(*side, identifiers), foundIn(inPlace, identifiers));
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(sidePath).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "insert into hashtag_items(hashtag_items) values ('integrity-check')", nullptr, nullptr,
                           nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "pragma user_version", -1, &st, nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 3);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Two connections to one file (two processes, or an index opened twice): what one wrote into
// the side tables, the other finds there when it next writes the same items, though it knew
// the side tables empty after its own merge.
TEST(HashtagIndexSearch, AnIndexFindsTheSideRowsAnotherConnectionWrote)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.sqlite"));
    Fts5HashtagIndex one(path), other(path);
    one.holdLogCopies();
    other.holdLogCopies();
    auto note = [](const char *id, const char *title) {
        return HashtagItem{QStringLiteral("Note:") + QLatin1String(id), QStringLiteral("Ambrel.Tamsel.Note"),
                           QLatin1String(title), {}, QStringLiteral("Note from: Biology")};
    };
    ASSERT_TRUE(one.indexItems({note("A", "alpha"), note("B", "beta")}).ok());
    ASSERT_TRUE(one.mergeSideTables().ok());
    ASSERT_TRUE(other.indexItems({note("A", "gamma")}).ok());
    ASSERT_GT(sideRowsOf(path), 0);
    // Edited again through the first connection, and removed through it.
    ASSERT_TRUE(one.indexItems({note("A", "delta")}).ok());
    ASSERT_TRUE(other.indexItems({note("B", "kappa")}).ok());
    ASSERT_TRUE(one.deleteIdentifiers({QStringLiteral("Note:B")}).ok());
    for (Fts5HashtagIndex *index : {&one, &other}) {
        EXPECT_EQ(index->search(QStringLiteral("delta")), QStringList{QStringLiteral("Note:A")});
        EXPECT_TRUE(index->search(QStringLiteral("gamma")).isEmpty());
        EXPECT_TRUE(index->search(QStringLiteral("kappa")).isEmpty());
        const QList<HashtagItem> items = index->items({QStringLiteral("Note:A"), QStringLiteral("Note:B")});
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.first().title, QStringLiteral("delta"));
    }
    // An index opened afresh over the file replaces the side row it finds there.
    {
        Fts5HashtagIndex third(path);
        third.holdLogCopies();
        ASSERT_GT(sideRowsOf(path), 0);
        ASSERT_TRUE(third.indexItems({note("A", "omega")}).ok());
    }
    EXPECT_EQ(one.search(QStringLiteral("omega")), QStringList{QStringLiteral("Note:A")});
    EXPECT_TRUE(one.search(QStringLiteral("delta")).isEmpty());
    ASSERT_TRUE(wholeFile(path));
    ASSERT_TRUE(one.mergeSideTables().ok());
    EXPECT_EQ(sideRowsOf(path), 0);
    EXPECT_EQ(one.search(QStringLiteral("omega")), QStringList{QStringLiteral("Note:A")});
}

// An index knows its main rows from its last small change on; another connection that moved
// items into the main rows or out of them since (its merge, a large change) makes it read them
// again: the next changes through it find and rank what an index of one connection would.
TEST(HashtagIndexSearch, MainRowsAnotherConnectionChangedAreReadAgain)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shared.sqlite"));
    Fts5HashtagIndex one(path), other(path);
    Fts5HashtagIndex alone(dir.filePath(QStringLiteral("alone.sqlite")));
    for (Fts5HashtagIndex *index : {&one, &other, &alone})
        index->holdLogCopies();
    auto note = [](const QString &id, const QString &title) {
        return HashtagItem{QStringLiteral("Note:") + id, QStringLiteral("Ambrel.Tamsel.Note"), title, {},
                           QStringLiteral("Note from: Biology")};
    };
    QStringList ids;
    QList<HashtagItem> first;
    for (int i = 0; i < 6; ++i) {
        ids << QStringLiteral("Note:%1").arg(i);
        first << note(QString::number(i), QStringLiteral("alpha w%1").arg(i));
    }
    for (Fts5HashtagIndex *index : {&one, &alone})
        ASSERT_TRUE(index->indexItems(first).ok());
    struct Change
    {
        const char *name;
        std::function<bool(Fts5HashtagIndex &)> make;
    };
    const Change changes[] = {
        {"removed and merged",
         [&](Fts5HashtagIndex &i) { return i.deleteIdentifiers({ids.at(1)}).ok() && i.mergeSideTables().ok(); }},
        {"edited and merged",
         [&](Fts5HashtagIndex &i) {
             return i.indexItems({note(QStringLiteral("2"), QStringLiteral("beta beta"))}).ok() && i.mergeSideTables().ok();
         }},
        {"written in the main rows",
         [&](Fts5HashtagIndex &i) {
             return i.replaceItems({ids.at(3)}, {note(QStringLiteral("4"), QStringLiteral("gamma")),
                                                 note(QStringLiteral("6"), QStringLiteral("alpha delta"))})
                 .ok();
         }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make(other));
        ASSERT_TRUE(c.make(alone));
        // Through the first connection: each changed item again, and one item it knew unchanged.
        const QList<HashtagItem> again = {note(QStringLiteral("0"), QStringLiteral("alpha w0")),
                                          note(QStringLiteral("1"), QStringLiteral("alpha again")),
                                          note(QStringLiteral("2"), QStringLiteral("alpha w2")),
                                          note(QStringLiteral("3"), QStringLiteral("kappa")),
                                          note(QStringLiteral("4"), QStringLiteral("alpha w4"))};
        for (Fts5HashtagIndex *index : {&one, &alone})
            ASSERT_TRUE(index->indexItems(again).ok());
        ASSERT_TRUE(wholeFile(path));
        EXPECT_EQ(foundIn(one, ids), foundIn(alone, ids));
        ASSERT_TRUE(one.mergeSideTables().ok());
        ASSERT_TRUE(alone.mergeSideTables().ok());
        EXPECT_EQ(foundIn(one, ids), foundIn(alone, ids));
    }
}

// The first small change of a connection reads the main rows apart from the index's lock:
// while that read is held, searches answer and large changes commit through the same index.
// Those commits removed rows the read had seen and put new items at their row ids, so the read
// is not taken: the change then finds and ranks what an index that made the same changes in
// turn does (a read taken so would hide a new item behind the row it marks stale).
TEST(HashtagIndexSearch, AReadOfTheMainRowsHoldsUpNoSearchOrWrite)
{
    QTemporaryDir dir;
    Fts5HashtagIndex one(dir.filePath(QStringLiteral("one.sqlite")), 4);
    Fts5HashtagIndex alone(dir.filePath(QStringLiteral("alone.sqlite")), 4);
    for (Fts5HashtagIndex *index : {&one, &alone})
        index->holdLogCopies();
    auto note = [](int n, const QString &title) {
        return HashtagItem{QStringLiteral("Note:%1").arg(n), QStringLiteral("Ambrel.Tamsel.Note"), title, {},
                           QStringLiteral("Note from: Biology")};
    };
    QStringList ids, removed;
    QList<HashtagItem> first, added;
    for (int i = 0; i < 12; ++i)
        ids << QStringLiteral("Note:%1").arg(i);
    for (int i = 0; i < 6; ++i)
        first << note(i, QStringLiteral("alpha w%1").arg(i));
    for (int i = 1; i < 6; ++i)
        removed << ids.at(i);
    for (int i = 7; i < 12; ++i)
        added << note(i, QStringLiteral("gamma w%1").arg(i));
    const QList<HashtagItem> edit = {note(5, QStringLiteral("alpha edited"))};
    for (Fts5HashtagIndex *index : {&one, &alone})
        ASSERT_TRUE(index->indexItems(first).ok()) << "a large change: the main rows are not read";

    // The first read is held until the test lets it go; the reads after it are not.
    std::mutex m;
    std::condition_variable changed;
    int reads = 0;
    bool letGo = false, heldUntilLetGo = false;
    one.setMainRowsReadHook([&] {
        std::unique_lock lock(m);
        if (++reads > 1)
            return;
        changed.notify_all();
        // A bound only so that a read that holds the lock ends the test instead of hanging it.
        heldUntilLetGo = changed.wait_for(lock, std::chrono::seconds(60), [&] { return letGo; });
    });
    bool edited = false;
    std::thread writer([&] { edited = one.indexItems(edit).ok(); });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return reads > 0; }));
    }
    EXPECT_EQ(foundIn(one, ids), foundIn(alone, ids)) << "searched while the read was held";
    for (Fts5HashtagIndex *index : {&one, &alone}) {
        EXPECT_TRUE(index->deleteIdentifiers(removed).ok());
        EXPECT_TRUE(index->indexItems(added).ok());
    }
    {
        std::lock_guard lock(m);
        letGo = true;
    }
    changed.notify_all();
    writer.join();
    EXPECT_TRUE(heldUntilLetGo) << "the searches and writes waited for the read";
    ASSERT_TRUE(edited);
    ASSERT_TRUE(alone.indexItems(edit).ok());
    EXPECT_EQ(one.search(QStringLiteral("gamma"), 100).size(), 5) << "every new item found";
    EXPECT_EQ(foundIn(one, ids), foundIn(alone, ids));
    for (Fts5HashtagIndex *index : {&one, &alone})
        ASSERT_TRUE(index->mergeSideTables().ok());
    EXPECT_EQ(foundIn(one, ids), foundIn(alone, ids));
}

// The threads that read an index's main rows, in the order of their reads.
class MainRowsReads
{
public:
    explicit MainRowsReads(Fts5HashtagIndex &index)
    {
        index.setMainRowsReadHook([this] {
            std::lock_guard lock(m_mutex);
            m_readers.push_back(std::this_thread::get_id());
        });
    }
    std::vector<std::thread::id> operator()()
    {
        std::lock_guard lock(m_mutex);
        return m_readers;
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread::id> m_readers;
};

// An index reads its main rows on its own thread as soon as it opens, so its first small change
// finds them read; a commit of another connection since makes the next change read them again.
TEST(HashtagIndexSearch, AnIndexReadsItsMainRowsAheadOnItsOwnThread)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ahead.sqlite"));
    Fts5HashtagIndex one(path); // before the file exists: it opens at its first use
    auto note = [](int n, const QString &title) {
        return HashtagItem{QStringLiteral("Note:%1").arg(n), QStringLiteral("Ambrel.Tamsel.Note"), title, {},
                           QStringLiteral("Note from: Biology")};
    };
    QList<HashtagItem> first;
    for (int i = 0; i < 50; ++i)
        first << note(i, QStringLiteral("alpha w%1").arg(i));
    {
        Fts5HashtagIndex other(path);
        ASSERT_TRUE(other.indexItems(first).ok());
    }
    MainRowsReads reads(one);
    EXPECT_EQ(one.search(QStringLiteral("w7")), QStringList{QStringLiteral("Note:7")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reads().empty(); }, 30000)) << "read once opened";
    EXPECT_NE(reads().front(), std::this_thread::get_id());
    ASSERT_TRUE(one.indexItems({note(7, QStringLiteral("beta edited"))}).ok());
    EXPECT_EQ(reads().size(), 1u) << "the first small change found them read";
    EXPECT_EQ(one.search(QStringLiteral("beta")), QStringList{QStringLiteral("Note:7")});
    EXPECT_TRUE(one.search(QStringLiteral("w7")).isEmpty());

    {
        Fts5HashtagIndex other(path);
        ASSERT_TRUE(other.deleteIdentifiers({QStringLiteral("Note:8")}).ok());
        ASSERT_TRUE(other.mergeSideTables().ok());
    }
    ASSERT_TRUE(one.indexItems({note(8, QStringLiteral("gamma again"))}).ok());
    EXPECT_EQ(reads().size(), 2u) << "read again after another connection's commit";
    EXPECT_EQ(one.search(QStringLiteral("gamma")), QStringList{QStringLiteral("Note:8")});
    EXPECT_EQ(one.search(QStringLiteral("beta")), QStringList{QStringLiteral("Note:7")});
}

// A large change (each batch of a pass) drops the main rows the index keeps; its thread reads
// them again once the writes pause, so the first small change after a pass (the next refresh)
// finds them read, and a commit of another connection since still makes a change read them.
TEST(HashtagIndexSearch, AnIndexReadsItsMainRowsAheadOnceAPassIsOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pass.sqlite"));
    Fts5HashtagIndex one(path, 4); // a change of more than 4 items is large
    auto note = [](int n, const QString &title) {
        return HashtagItem{QStringLiteral("Note:%1").arg(n), QStringLiteral("Ambrel.Tamsel.Note"), title, {},
                           QStringLiteral("Note from: Biology")};
    };
    MainRowsReads reads(one);
    for (int batch = 0; batch < 3; ++batch) {
        QList<HashtagItem> items;
        for (int i = batch * 20; i < batch * 20 + 20; ++i)
            items << note(i, QStringLiteral("alpha w%1").arg(i));
        ASSERT_TRUE(one.indexItems(items).ok());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reads().empty(); }, 30000))
        << "read once the pass was over";
    ASSERT_TRUE(one.indexItems({note(7, QStringLiteral("beta edited"))}).ok());
    for (std::thread::id reader : reads())
        EXPECT_NE(reader, std::this_thread::get_id()) << "the first small change read them itself";
    EXPECT_EQ(one.search(QStringLiteral("beta")), QStringList{QStringLiteral("Note:7")});
    EXPECT_TRUE(one.search(QStringLiteral("w7")).isEmpty());
    EXPECT_EQ(one.search(QStringLiteral("w45")), QStringList{QStringLiteral("Note:45")});

    {
        Fts5HashtagIndex other(path);
        ASSERT_TRUE(other.deleteIdentifiers({QStringLiteral("Note:8")}).ok());
        ASSERT_TRUE(other.mergeSideTables().ok());
    }
    const size_t before = reads().size();
    ASSERT_TRUE(one.indexItems({note(8, QStringLiteral("gamma again"))}).ok());
    ASSERT_EQ(reads().size(), before + 1) << "read again after another connection's commit";
    EXPECT_EQ(one.search(QStringLiteral("gamma")), QStringList{QStringLiteral("Note:8")});
    EXPECT_EQ(one.search(QStringLiteral("beta")), QStringList{QStringLiteral("Note:7")});
}

// The first callers of a process may ask for the application's index at once (a search on the
// main thread, a refresh on a worker): every one gets the one index.
TEST(HashtagIndexSearch, TheApplicationsIndexIsMadeOnceForCallersThatComeAtOnce)
{
    constexpr int kCallers = 8;
    for (int round = 0; round < 20; ++round) {
        HashtagSearchIndex::setDefaultIndex(nullptr);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<HashtagSearchIndex *> got(kCallers, nullptr);
        std::vector<std::thread> callers;
        for (int i = 0; i < kCallers; ++i) {
            callers.emplace_back([&, i] {
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                got[size_t(i)] = HashtagSearchIndex::defaultIndex();
            });
        }
        while (ready.load() < kCallers)
            std::this_thread::yield();
        go = true;
        for (std::thread &t : callers)
            t.join();
        ASSERT_NE(got.front(), nullptr);
        for (HashtagSearchIndex *index : got)
            ASSERT_EQ(index, got.front()) << "round " << round;
    }
    HashtagSearchIndex::setDefaultIndex(nullptr);
}

} // namespace
