// SPDX-License-Identifier: AGPL-3.0-or-later
// The note text index narrows content searches without changing their answers: over random
// notes and random edits (insert, edit, trash, merge, delete, a save the index never saw), the
// narrowed query finds exactly what the plain scan finds.
#include "NotebookFixture.h"

#include <db/NoteFilter.h>
#include <db/NoteTextIndex.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Predicate.h>
#include <platform/store/Store.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QSet>

#include <sqlite3.h>

#include <set>
#include <string>

using namespace dbtest;

namespace {

// Accents and case on purpose: the index must fold as [cd] comparisons fold.
const QStringList kWords = {QStringLiteral("Résumé"), QStringLiteral("resume"),
                            QStringLiteral("ENZYME"), QStringLiteral("enzymes"),
                            QStringLiteral("photon"), QStringLiteral("Photonic"),
                            QStringLiteral("river"),  QStringLiteral("café"),
                            QStringLiteral("a'b"),    QStringLiteral("100%"),
                            QStringLiteral("日本語"), QStringLiteral("x")};

const QStringList kFilters = {QStringLiteral("resume"),        QStringLiteral("RÉSUMÉ"),
                              QStringLiteral("enzyme"),        QStringLiteral("zym"),
                              QStringLiteral("photon river"),  QStringLiteral("enzyme|river photon"),
                              QStringLiteral("cafe"),          QStringLiteral("a'b"),
                              QStringLiteral("100%"),          QStringLiteral("日本"),
                              QStringLiteral("日本語"),         QStringLiteral("x"),
                              QStringLiteral("river|x"),       QStringLiteral("nowhere")};

const QString kFormatHead = QStringLiteral("topicid != nil and zindex >= 0 and (");

QString randomText(QRandomGenerator &rng)
{
    QStringList words;
    const int n = int(rng.bounded(4));
    for (int i = 0; i < n; ++i)
        words << kWords.at(int(rng.bounded(kWords.size())));
    return words.join(QLatin1Char(' '));
}

// A test that lowers the index's limit of candidates puts it back when it ends, however it ends.
struct MostCandidatesReset
{
    ~MostCandidatesReset() { NoteTextIndex::setMostCandidates(NoteTextIndex::kMostCandidates); }
};

class NoteTextIndexTest : public NotebookFixture
{
protected:
    std::shared_ptr<NoteTextIndex> index()
    {
        return NoteTextIndex::forStore(mainContext()->store());
    }

    // Note ids as plain strings, so a difference reads well in a failure.
    using Ids = std::set<std::string>;
    Ids ids(const QList<store::Record *> &records)
    {
        Ids out;
        for (store::Record *r : records)
            out.insert(r->primitiveValue(QStringLiteral("noteid")).toString().toStdString());
        return out;
    }

    // The narrowed search and the scan for one filter text.
    std::pair<Ids, Ids> both(const QString &text)
    {
        const notefilter::Filter filter = notefilter::parse(text, false);
        QVariantList args;
        const QString format = kFormatHead + notefilter::conditionFormat(filter, nullptr, args)
                               + QLatin1Char(')');
        store::FetchRequest request(QStringLiteral("BookNote"));
        const Ids narrowed = ids(fetchNotesMatching(*tool(), request, format, args, filter));
        request.setPredicateFormat(format, args);
        return {narrowed, ids(tool()->fetchRecords(request))};
    }

    // The note ids of rows, in their order, so a difference reads well in a failure.
    static std::vector<std::string> rowNoteIds(const QList<QVariantMap> &rows)
    {
        std::vector<std::string> out;
        for (const QVariantMap &row : rows)
            out.push_back(row.value(QStringLiteral("noteid")).toString().toStdString());
        return out;
    }

    // The store's index built anew from what is saved; null when the build did not finish.
    std::shared_ptr<NoteTextIndex> rebuilt()
    {
        std::shared_ptr<NoteTextIndex> idx = index();
        if (!idx)
            return nullptr;
        idx->rebuild();
        return idx->waitUntilBuilt() ? idx : nullptr;
    }

    // A note of notebook A with only a title, not saved.
    static void addTitled(store::Context *context, const QString &noteid, const QString &title)
    {
        insertNote(context, {{"noteid", noteid}, {"topicid", topicA}, {"notetitle", title}});
    }

    // Runs statements on a file from a connection of its own (another process's), waiting for
    // a lock as long as a test may; the error message, empty when they ran.
    static std::string execOnFile(const QString &path, const char *sql)
    {
        sqlite3 *raw = nullptr;
        if (sqlite3_open(QFile::encodeName(path).constData(), &raw) != SQLITE_OK) {
            sqlite3_close(raw);
            return "cannot open " + path.toStdString();
        }
        sqlite3_busy_timeout(raw, 5000);
        char *error = nullptr;
        const int rc = sqlite3_exec(raw, sql, nullptr, nullptr, &error);
        const std::string message =
            rc == SQLITE_OK ? std::string() : std::string(error ? error : "failed");
        sqlite3_free(error);
        sqlite3_close(raw);
        return message;
    }

    void addRandomNotes(QRandomGenerator &rng, int count)
    {
        for (int i = 0; i < count; ++i) {
            insertNote(mainContext(),
                       {{"noteid", QStringLiteral("R%1-%2").arg(m_serial++).arg(i)},
                        {"topicid", i % 3 ? topicA : topicB},
                        {"notetitle", randomText(rng)},
                        {"highlight_text", randomText(rng)},
                        {"notes_text", randomText(rng)}});
        }
        ASSERT_TRUE(mainContext()->save().ok());
    }

    int m_serial = 0;
};

TEST_F(NoteTextIndexTest, NarrowedSearchesFindWhatTheScanFinds)
{
    QRandomGenerator rng(20261218);
    addRandomNotes(rng, 300);
    std::shared_ptr<NoteTextIndex> idx = index();
    ASSERT_TRUE(idx);

    // The first use starts a build and scans meanwhile.
    const notefilter::Filter enzyme = notefilter::parse(QStringLiteral("enzyme"), false);
    EXPECT_FALSE(idx->narrowing(*mainContext(), enzyme));
    ASSERT_TRUE(idx->waitUntilBuilt());
    const auto narrowing = idx->narrowing(*mainContext(), enzyme);
    ASSERT_TRUE(narrowing) << "a built index narrows a word of five letters";
    EXPECT_FALSE(idx->narrowing(*mainContext(), notefilter::parse(QStringLiteral("x"), false)))
        << "too short for trigrams: scanned";

    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        for (const QString &text : kFilters) {
            const auto [narrowed, scanned] = both(text);
            EXPECT_EQ(narrowed, scanned) << text.toStdString();
        }
        // Edits the index follows save by save.
        QList<store::Record *> all = tool()->fetchRecords(store::FetchRequest(QStringLiteral("BookNote")));
        std::sort(all.begin(), all.end(), [](store::Record *a, store::Record *b) {
            return a->primitiveValue(QStringLiteral("noteid")).toString()
                   < b->primitiveValue(QStringLiteral("noteid")).toString();
        });
        for (int i = 0; i < 20 && !all.isEmpty(); ++i) {
            store::Record *r = all.at(int(rng.bounded(all.size())));
            switch (rng.bounded(5)) {
            case 0: // edit
                r->setPrimitiveValue(QStringLiteral("notes_text"), randomText(rng));
                r->setPrimitiveValue(QStringLiteral("notetitle"), randomText(rng));
                break;
            case 1: // trash: out of every notebook
                r->setPrimitiveValue(QStringLiteral("topicid"), QVariant());
                break;
            case 2: // merged into another note: hidden from the lists
                r->setPrimitiveValue(QStringLiteral("groupnoteid"), nid(8));
                r->setPrimitiveValue(QStringLiteral("highlight_text"), randomText(rng));
                break;
            case 3:
                all.removeOne(r);
                mainContext()->deleteObject(r);
                break;
            default:
                break;
            }
        }
        ASSERT_TRUE(mainContext()->save().ok());
        addRandomNotes(rng, 10);
        EXPECT_TRUE(idx->narrowing(*mainContext(), enzyme)) << "the index followed the saves";
    }
}

// A word in more notes than the candidate limit cannot narrow; a sorted, limited list then reads
// in sort order and stops early. Page by page, with ties and missing dates, records and rows
// come in exactly the scan's order.
TEST_F(NoteTextIndexTest, CommonWordsReadInSortOrderAndKeepTheScansOrder)
{
    QRandomGenerator rng(20261220);
    addRandomNotes(rng, 200);
    // Few distinct dates, some none: ties decide by record key, missing dates sort last.
    for (store::Record *r : tool()->fetchRecords(store::FetchRequest(QStringLiteral("BookNote")))) {
        const int day = int(rng.bounded(8));
        r->setPrimitiveValue(QStringLiteral("highlight_date"),
                             day == 0 ? QVariant() : QVariant(QDateTime::fromSecsSinceEpoch(1767225600 + day * 86400)));
        r->setPrimitiveValue(QStringLiteral("note_date"), QDateTime::fromSecsSinceEpoch(1767225600 + int(rng.bounded(5))));
    }
    ASSERT_TRUE(mainContext()->save().ok());
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);
    const MostCandidatesReset reset;
    NoteTextIndex::setMostCandidates(10);
    const auto enzyme = idx->narrowing(*mainContext(), notefilter::parse(QStringLiteral("enzyme"), false));
    ASSERT_TRUE(enzyme);
    EXPECT_TRUE(enzyme->common) << "in more notes than the limit";
    EXPECT_TRUE(enzyme->format.isEmpty());
    const auto rare = idx->narrowing(*mainContext(), notefilter::parse(QStringLiteral("enzyme nowhere"), false));
    ASSERT_TRUE(rare);
    EXPECT_FALSE(rare->common) << "a rarer word still narrows";

    const auto recordKeys = [](const QList<store::Record *> &records) {
        std::vector<std::string> out;
        for (store::Record *r : records)
            out.push_back(r->primitiveValue(QStringLiteral("noteid")).toString().toStdString());
        return out;
    };
    for (const char *key : {"highlight_date", "note_date"}) {
        for (const QString &text : kFilters) {
            SCOPED_TRACE(std::string(key) + " " + text.toStdString());
            const notefilter::Filter filter = notefilter::parse(text, false);
            QVariantList args;
            const QString format = kFormatHead + notefilter::conditionFormat(filter, nullptr, args)
                                   + QLatin1Char(')');
            for (int offset = 0; offset < 220; offset += 7) {
                store::FetchRequest request(QStringLiteral("BookNote"));
                request.setSortDescriptors({{QString::fromLatin1(key), false}});
                request.setFetchLimit(7);
                request.setFetchOffset(offset);
                request.setPropertiesToFetch({QStringLiteral("noteid")});
                store::FetchRequest plain = request;
                plain.setPredicateFormat(format, args);
                ASSERT_EQ(rowNoteIds(fetchNoteRowsMatching(*tool(), request, format, args, filter)),
                          rowNoteIds(tool()->fetchRows(plain)))
                    << "offset " << offset;
                ASSERT_EQ(recordKeys(fetchNotesMatching(*tool(), request, format, args, filter)),
                          recordKeys(tool()->fetchRecords(plain)))
                    << "offset " << offset;
            }
        }
    }
}

// A window sorted by creation date alone comes from the index in date order. Over saves the index
// follows — dates moved, cleared and shared to the millisecond, texts edited, notes trashed,
// merged, deleted, dates out of the index's range, at last a note without a note id — every window, newest or oldest first, has
// the scan's rows and records in the scan's order.
TEST_F(NoteTextIndexTest, DateWindowsFollowEditsInTheScansOrder)
{
    QRandomGenerator rng(20261221);
    addRandomNotes(rng, 160);
    const qint64 base = 1767225600000;
    // Few dates, some within one millisecond of another, some missing; with `far`, mostly dates
    // centuries away, which the index cannot keep in order among the notes of their date.
    const auto randomDate = [&rng, base](bool far = false) -> QVariant {
        switch (far ? 6 + rng.bounded(2) : rng.bounded(6)) {
        case 0:
            return QVariant();
        case 1:
            return QDateTime::fromMSecsSinceEpoch(base + 1, Qt::UTC);
        case 6:
            return QDateTime(QDate(1700 + 50 * int(rng.bounded(3)), 1, 1), QTime(0, 0), Qt::UTC);
        case 7:
            return QDateTime(QDate(2300 + 50 * int(rng.bounded(3)), 1, 1), QTime(0, 0), Qt::UTC);
        default:
            return QDateTime::fromMSecsSinceEpoch(base + 1000 * qint64(rng.bounded(4)), Qt::UTC);
        }
    };
    for (store::Record *r : tool()->fetchRecords(store::FetchRequest(QStringLiteral("BookNote"))))
        r->setPrimitiveValue(QStringLiteral("highlight_date"), randomDate());
    ASSERT_TRUE(mainContext()->save().ok());
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);

    const auto recordIds = [](const QList<store::Record *> &records) {
        std::vector<std::string> out;
        for (store::Record *r : records)
            out.push_back(QString::number(r->objectId().key()).toStdString());
        return out;
    };
    const QStringList filters = {QStringLiteral("enzyme"), QStringLiteral("enzyme|river photon"),
                                 QStringLiteral("resume x"), QStringLiteral("nowhere")};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(idx->candidatesByDate(*mainContext(), notefilter::parse(QStringLiteral("enzyme"), false),
                                          false, -1, 5))
            << "the index followed the saves";
        for (const QString &text : filters) {
            const notefilter::Filter filter = notefilter::parse(text, false);
            QVariantList args;
            const QString format = kFormatHead + notefilter::conditionFormat(filter, nullptr, args)
                                   + QLatin1Char(')');
            for (const bool ascending : {false, true}) {
                for (const int limit : {1, 6, 50}) {
                    for (int offset = 0; offset < 170; offset += limit * 5 + 1) {
                        SCOPED_TRACE(text.toStdString() + (ascending ? " oldest" : " newest") + " limit "
                                     + std::to_string(limit) + " offset " + std::to_string(offset));
                        store::FetchRequest request(QStringLiteral("BookNote"));
                        request.setSortDescriptors({{QStringLiteral("highlight_date"), ascending}});
                        request.setFetchLimit(limit);
                        request.setFetchOffset(offset);
                        request.setPropertiesToFetch({QStringLiteral("noteid")});
                        store::FetchRequest plain = request;
                        plain.setPredicateFormat(format, args);
                        ASSERT_EQ(rowNoteIds(fetchNoteRowsMatching(*tool(), request, format, args,
                                                                   filter)),
                                  rowNoteIds(tool()->fetchRows(plain)));
                        ASSERT_EQ(recordIds(fetchNotesMatching(*tool(), request, format, args, filter)),
                                  recordIds(tool()->fetchRecords(plain)));
                    }
                }
            }
        }
        QList<store::Record *> all = tool()->fetchRecords(store::FetchRequest(QStringLiteral("BookNote")));
        std::sort(all.begin(), all.end(),
                  [](store::Record *a, store::Record *b) { return a->objectId().key() < b->objectId().key(); });
        for (int i = 0; i < 40 && all.size() > 1; ++i) {
            store::Record *r = all.at(int(rng.bounded(all.size())));
            switch (rng.bounded(6)) {
            case 0:
                r->setPrimitiveValue(QStringLiteral("highlight_date"), randomDate());
                break;
            case 1:
                r->setPrimitiveValue(QStringLiteral("notetitle"), randomText(rng));
                r->setPrimitiveValue(QStringLiteral("highlight_date"), randomDate());
                break;
            case 2:
                r->setPrimitiveValue(QStringLiteral("topicid"), QVariant());
                break;
            case 3:
                r->setPrimitiveValue(QStringLiteral("groupnoteid"), nid(8));
                break;
            case 4:
                all.removeOne(r);
                mainContext()->deleteObject(r);
                break;
            default:
                r->setPrimitiveValue(QStringLiteral("highlight_text"), randomText(rng));
                break;
            }
        }
        for (int i = 0; round >= 1 && i < 10; ++i)
            all.at(int(rng.bounded(all.size())))->setPrimitiveValue(QStringLiteral("highlight_date"), randomDate(true));
        if (round == 2)
            addTitled(mainContext(), QString(), QStringLiteral("enzyme"));
        ASSERT_TRUE(mainContext()->save().ok());
        addRandomNotes(rng, 8);
    }
}

TEST_F(NoteTextIndexTest, ASaveTheIndexNeverSawMakesItScanUntilRebuilt)
{
    QRandomGenerator rng(7);
    addRandomNotes(rng, 50);
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);
    const notefilter::Filter filter = notefilter::parse(QStringLiteral("uniquephrase"), false);
    ASSERT_TRUE(idx->narrowing(*mainContext(), filter));

    // Another store object on the same file (as another process would) adds a match.
    {
        const SecondStore other = openStoreAgain();
        ASSERT_TRUE(other.context);
        store::Context *context = other.context.get();
        insertNote(context, {{"noteid", QStringLiteral("elsewhere")},
                              {"topicid", topicA},
                              {"notes_text", QStringLiteral("a UniquePhrase here")}});
        ASSERT_TRUE(context->save().ok());
    }
    EXPECT_FALSE(idx->narrowing(*mainContext(), filter)) << "behind the file: scan";
    EXPECT_EQ(both(QStringLiteral("uniquephrase")).first, Ids{"elsewhere"});
    ASSERT_TRUE(idx->waitUntilBuilt());
    ASSERT_TRUE(idx->narrowing(*mainContext(), filter));
    const auto [narrowed, scanned] = both(QStringLiteral("uniquephrase"));
    EXPECT_EQ(narrowed, scanned);
    EXPECT_EQ(narrowed, Ids{"elsewhere"});

    // A save of this store after the foreign one is followed again.
    addTitled(mainContext(), QStringLiteral("here"), QStringLiteral("UNIQUEPHRASE too"));
    ASSERT_TRUE(mainContext()->save().ok());
    ASSERT_TRUE(idx->narrowing(*mainContext(), filter));
    EXPECT_EQ(both(QStringLiteral("uniquephrase")).first,
              (Ids{"elsewhere", "here"}));
}

TEST_F(NoteTextIndexTest, UnsavedChangesAndAReopenedStore)
{
    QRandomGenerator rng(11);
    addRandomNotes(rng, 20);
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);
    const notefilter::Filter filter = notefilter::parse(QStringLiteral("pending"), false);

    // The context sees an unsaved note the file does not hold: the search scans and finds it.
    addTitled(mainContext(), QStringLiteral("unsaved"), QStringLiteral("pending"));
    EXPECT_FALSE(idx->narrowing(*mainContext(), filter));
    EXPECT_EQ(both(QStringLiteral("pending")).first, Ids{"unsaved"});
    ASSERT_TRUE(mainContext()->save().ok());
    EXPECT_TRUE(idx->narrowing(*mainContext(), filter));

    // The file beside the store records what it reflects: a later store object over the same
    // file uses it at once.
    const QString path = idx->path();
    EXPECT_TRUE(QFileInfo::exists(path));
    const SecondStore reopened = openStoreAgain();
    ASSERT_TRUE(reopened.context);
    std::shared_ptr<NoteTextIndex> again = NoteTextIndex::forStore(reopened.store.get());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->narrowing(*reopened.context, filter)) << "current from the start";
}

// A build empties the file and writes the notes again in one transaction: one that fails on the
// way leaves the file as it was, which a later store object takes for current (the emptied
// tables, taken so, would make every narrowed search of it find nothing).
TEST_F(NoteTextIndexTest, AFailedBuildLeavesTheFileAsItWas)
{
    QRandomGenerator rng(13);
    addRandomNotes(rng, 20);
    addTitled(mainContext(), QStringLiteral("kept"), QStringLiteral("unemptied"));
    ASSERT_TRUE(mainContext()->save().ok());
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);

    // The next build cannot write a row (as a full disk would refuse it).
    ASSERT_EQ(execOnFile(idx->path(), "create trigger refuse before insert on places "
                                      "begin select raise(abort, 'refused'); end"),
              "");
    idx->rebuild();
    ASSERT_FALSE(idx->waitUntilBuilt());

    const notefilter::Filter filter = notefilter::parse(QStringLiteral("unemptied"), false);
    const SecondStore reopened = openStoreAgain();
    ASSERT_TRUE(reopened.context);
    std::shared_ptr<NoteTextIndex> again = NoteTextIndex::forStore(reopened.store.get());
    ASSERT_TRUE(again);
    const std::optional<NoteTextIndex::Narrowing> narrowed = again->narrowing(*reopened.context, filter);
    ASSERT_TRUE(narrowed) << "the file holds what the store does";
    ASSERT_FALSE(narrowed->args.isEmpty());
    EXPECT_EQ(narrowed->args.constFirst().toList(), QVariantList{QStringLiteral("kept")});
    again->waitUntilBuilt(); // a build it started ends before the folder goes
}

// Another store object over the same file (another process's) rebuilt it from a read of the
// store taken before this one's last save: the file holds the content of another save. This
// index's next save is not written over it (the file would then claim that save with the
// other's notes missing) but makes it scan until it is rebuilt.
TEST_F(NoteTextIndexTest, ASaveIsNotWrittenOverTheContentOfAnotherSave)
{
    QRandomGenerator rng(23);
    addRandomNotes(rng, 20);
    addTitled(mainContext(), QStringLiteral("older"), QStringLiteral("an earlier zymogen"));
    ASSERT_TRUE(mainContext()->save().ok());
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);
    const notefilter::Filter filter = notefilter::parse(QStringLiteral("zymogen"), false);
    ASSERT_TRUE(idx->narrowing(*mainContext(), filter));

    // The other build's result: the notes of an earlier save (none) at that save's stamp.
    EXPECT_EQ(
        execOnFile(
            idx->path(),
            "begin; delete from notes; delete from places; delete from copies; delete from loose;"
            " update state set value = '1' where key = 'stamp'; commit"),
        "");

    addTitled(mainContext(), QStringLiteral("later"), QStringLiteral("a later zymogen"));
    ASSERT_TRUE(mainContext()->save().ok());
    {
        const auto [narrowed, scanned] = both(QStringLiteral("zymogen"));
        EXPECT_EQ(scanned, (Ids{"later", "older"}));
        EXPECT_EQ(narrowed, scanned);
    }
    ASSERT_TRUE(idx->waitUntilBuilt());
    ASSERT_TRUE(idx->narrowing(*mainContext(), filter)) << "rebuilt";
    const auto [narrowed, scanned] = both(QStringLiteral("zymogen"));
    EXPECT_EQ(narrowed, scanned);
    EXPECT_EQ(narrowed, (Ids{"later", "older"}));
}

// A save hands its changes to the index and returns: saves made while another connection holds
// the index file (as another process's write would) are written once it lets go, all of them,
// whether the index was current or being built then, and the file records the last one's
// stamp, so a store object opened later takes it as current. Written on the saving thread, the
// first save waited for the file and, refused, left the index behind the store.
TEST_F(NoteTextIndexTest, SavesWhileTheFileIsHeldAreWrittenOnceItIsFree)
{
    QRandomGenerator rng(29);
    addRandomNotes(rng, 20);
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);
    struct Case
    {
        const char *name;
        bool building; // a build waits for the file with the saves
        const char *word;
    };
    for (const Case c : {Case{"current", false, "zymurgy"}, Case{"being built", true, "xylograph"}}) {
        SCOPED_TRACE(c.name);
        const QString word = QString::fromLatin1(c.word);
        const notefilter::Filter filter = notefilter::parse(word, false);
        ASSERT_TRUE(idx->narrowing(*mainContext(), filter));

        sqlite3 *holder = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(idx->path()).constData(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
        if (c.building)
            idx->rebuild();
        QStringList saved;
        for (const char *id : {"first", "second", "third"}) {
            saved << word + QLatin1Char('-') + QLatin1String(id);
            addTitled(mainContext(), saved.last(),
                      QStringLiteral("%1 %2").arg(word, QLatin1String(id)));
            ASSERT_TRUE(mainContext()->save().ok());
        }
        EXPECT_EQ(sqlite3_exec(holder, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(holder);
        ASSERT_TRUE(idx->waitUntilBuilt());

        const std::optional<NoteTextIndex::Narrowing> narrowed = idx->narrowing(*mainContext(), filter);
        ASSERT_TRUE(narrowed) << "the saves were written";
        ASSERT_EQ(narrowed->args.size(), 1);
        QStringList found;
        for (const QVariant &id : narrowed->args.constFirst().toList())
            found << id.toString();
        found.sort();
        EXPECT_EQ(found, saved);
        const auto [fromIndex, scanned] = both(word);
        EXPECT_EQ(fromIndex, scanned);

        const SecondStore reopened = openStoreAgain();
        ASSERT_TRUE(reopened.context);
        std::shared_ptr<NoteTextIndex> again = NoteTextIndex::forStore(reopened.store.get());
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->narrowing(*reopened.context, filter)) << "the file records the last save";
    }
}

} // namespace

namespace {

// A library closed while its index is being built: the close stops the build and lets go of
// the index file before it returns, so nothing writes into the closed library's folder later
// and no journal is left for a library made again at that path to roll into its own index.
TEST_F(NoteTextIndexTest, ClosingTheStoreStopsItsBuildBeforeTheCloseReturns)
{
    QRandomGenerator rng(17);
    addRandomNotes(rng, 50);
    addTitled(mainContext(), QStringLiteral("kept"), QStringLiteral("untouched"));
    ASSERT_TRUE(mainContext()->save().ok());
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);
    const QString path = idx->path();

    SecondStore other = openStoreAgain();
    ASSERT_TRUE(other.context);
    std::shared_ptr<NoteTextIndex> closing = NoteTextIndex::forStore(other.store.get());
    ASSERT_TRUE(closing);
    // Another connection holds the file, so the build cannot begin writing before the close.
    sqlite3 *holder = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "begin immediate", nullptr, nullptr, nullptr), SQLITE_OK);
    closing->rebuild();
    other = {};
    // Let go: a build still running now would empty the file and fill it again.
    EXPECT_EQ(sqlite3_exec(holder, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    EXPECT_FALSE(closing->waitUntilBuilt()) << "the build went on after its store closed";
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
    const notefilter::Filter filter = notefilter::parse(QStringLiteral("untouched"), false);
    EXPECT_FALSE(closing->narrowing(*mainContext(), filter)) << "a closed store's index answers nothing";

    // The file is as the first store's build left it: a store opened later takes it as current.
    const SecondStore reopened = openStoreAgain();
    ASSERT_TRUE(reopened.context);
    std::shared_ptr<NoteTextIndex> again = NoteTextIndex::forStore(reopened.store.get());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->narrowing(*reopened.context, filter));
}

} // namespace

namespace {

// What a store file may hold beyond what the store writes — dates far past either end of any
// calendar, infinite, not whole milliseconds, text — record keys past the slots of a
// millisecond, many of them sharing one, undated notes, and at last an undated note whose key
// has no place in date order: the build succeeds and every window, newest or oldest first and
// deep into the list, has the scan's records in the scan's order.
TEST_F(NoteTextIndexTest, FarDatesAndLargeKeysKeepTheScansWindows)
{
    QRandomGenerator rng(20261222);
    addRandomNotes(rng, 120);
    const char *edits[] = {
        "update BookNote set highlight_date = case _pk % 11"
        " when 0 then null when 1 then 1e300 when 2 then -1e300 when 3 then 9e999 when 4 then "
        "-9e999"
        " when 5 then 'soon' when 6 then 9.2e15 when 7 then -9.2e15 when 8 then 1767225600.0005"
        " else 1767225600 end",
        "update BookNote set _pk = _pk + 1048576 where _pk % 3 = 0",
        "update BookNote set _pk = _pk + 8589934592 where _pk % 5 = 1 and highlight_date is not "
        "null",
    };
    for (const char *sql : edits)
        EXPECT_EQ(execOnFile(storePath(), sql), "") << sql;
    mainContext()->reset();
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);

    const auto recordIds = [](const QList<store::Record *> &records) {
        std::vector<qint64> out;
        for (store::Record *r : records)
            out.push_back(r->objectId().key());
        return out;
    };
    const MostCandidatesReset reset;
    const notefilter::Filter enzyme = notefilter::parse(QStringLiteral("enzyme"), false);
    // Last, an undated note whose key has no place among the undated notes' places.
    for (const bool unplaced : {false, true}) {
        if (unplaced) {
            NoteTextIndex::setMostCandidates(NoteTextIndex::kMostCandidates);
            EXPECT_EQ(execOnFile(storePath(),
                                 "update BookNote set _pk = 1099511627776 where _pk = (select "
                                 "max(_pk) from BookNote"
                                 " where highlight_date is null and topicid is not null"
                                 " and coalesce(notetitle, '') || coalesce(highlight_text, '') || "
                                 "coalesce(notes_text, '')"
                                 " like '%enzyme%')"),
                      "");
            mainContext()->reset();
            idx->rebuild();
            ASSERT_TRUE(idx->waitUntilBuilt()) << "a note without a place does not fail the build";
        }
        EXPECT_EQ(bool(idx->candidatesByDate(*mainContext(), enzyme, false, -1, 5)), !unplaced)
            << "date order is read only while every note has its place in it";
        for (const int most : {NoteTextIndex::kMostCandidates, 30}) {
            NoteTextIndex::setMostCandidates(most);
            for (const QString &text : {QStringLiteral("enzyme"), QStringLiteral("enzyme|river photon")}) {
                const notefilter::Filter filter = notefilter::parse(text, false);
                QVariantList args;
                const QString format = kFormatHead + notefilter::conditionFormat(filter, nullptr, args)
                                       + QLatin1Char(')');
                for (const bool ascending : {false, true}) {
                    for (const int limit : {1, 6, 50}) {
                        for (int offset = 0; offset < 130; offset += limit * 3 + 1) {
                            SCOPED_TRACE(text.toStdString() + (ascending ? " oldest" : " newest") + " limit "
                                         + std::to_string(limit) + " offset " + std::to_string(offset)
                                         + " most " + std::to_string(most));
                            store::FetchRequest request(QStringLiteral("BookNote"));
                            request.setSortDescriptors({{QStringLiteral("highlight_date"), ascending}});
                            request.setFetchLimit(limit);
                            request.setFetchOffset(offset);
                            store::FetchRequest plain = request;
                            plain.setPredicateFormat(format, args);
                            ASSERT_EQ(recordIds(fetchNotesMatching(*tool(), request, format, args, filter)),
                                      recordIds(tool()->fetchRecords(plain)));
                        }
                    }
                }
            }
        }
    }
}

} // namespace

// Texts where a trigram match and a [cd] comparison could part: case and accents folded, a
// word split across two fields, a combining mark that follows a match (a match never ends
// before one), Hangul, characters outside the BMP, text that means something to FTS5, and
// words too short to look up. Each filter finds through the index exactly what the scan finds,
// unsorted and in the home's window of newest notes.
TEST_F(NoteTextIndexTest, EdgeTextsFindWhatTheScanFinds)
{
    const struct
    {
        const char *title, *excerpt, *comment;
    } notes[] = {
        {"Membrane", "", ""},
        {"", "MEMBRÂNE", ""},
        {"mem", "brane", ""},
        {"", "", "memb rane"},
        {"café", "", ""},
        {"", "cafe\u0301", ""},
        {"कमला", "", ""},      // a spacing vowel sign after "कमल"
        {"abc\u20DDd", "", ""}, // an enclosing mark after "abc"
        {"한국어", "", ""},
        {"🙂🙂🙂", "", ""},
        {"a \"quoted\" NEAR(x) *star AND OR", "", ""},
        {"enzyme river", "photon", ""},
        {"", "enzyme", "Photonic"},
    };
    qint64 ms = 1767225600000;
    int serial = 0;
    for (const auto &n : notes) {
        insertNote(mainContext(), {{"noteid", QStringLiteral("E%1").arg(serial++)},
                                   {"topicid", topicA},
                                   {"notetitle", QString::fromUtf8(n.title)},
                                   {"highlight_text", QString::fromUtf8(n.excerpt)},
                                   {"notes_text", QString::fromUtf8(n.comment)},
                                   {"highlight_date", QDateTime::fromMSecsSinceEpoch(ms -= 1000, Qt::UTC)}});
    }
    ASSERT_TRUE(mainContext()->save().ok());
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);

    const char *const filters[] = {"membrane",
                                   "MEMBRANE",
                                   "membrâne",
                                   "brane",
                                   "mem",
                                   "memb rane",
                                   "cafe",
                                   "CAFÉ",
                                   "कमल",
                                   "कमला",
                                   "abc",
                                   "abc\u20DD",
                                   "abcd",
                                   "한국어",
                                   "국어",
                                   "🙂🙂",
                                   "quoted",
                                   "NEAR(x)",
                                   "*star",
                                   "AND OR",
                                   "enzyme|river photon",
                                   "enzyme photonic",
                                   "river|zz photon",
                                   "nowhere"};
    for (const char *text : filters) {
        SCOPED_TRACE(text);
        const auto [narrowed, scanned] = both(QString::fromUtf8(text));
        EXPECT_EQ(narrowed, scanned);
        const notefilter::Filter filter = notefilter::parse(QString::fromUtf8(text), false);
        QVariantList args;
        const QString format = kFormatHead + notefilter::conditionFormat(filter, nullptr, args) + QLatin1Char(')');
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setSortDescriptors({{QStringLiteral("highlight_date"), false}});
        request.setFetchLimit(5);
        request.setPropertiesToFetch({QStringLiteral("noteid")});
        store::FetchRequest plain = request;
        plain.setPredicateFormat(format, args);
        EXPECT_EQ(rowNoteIds(fetchNoteRowsMatching(*tool(), request, format, args, filter)),
                  rowNoteIds(tool()->fetchRows(plain)));
    }
    // The mark cases answer as [cd] comparisons do: the index proposes the note, and the
    // query's own test of the word turns it down.
    const auto proposed = idx->narrowing(*mainContext(), notefilter::parse(QString::fromUtf8("कमल"), false));
    ASSERT_TRUE(proposed && !proposed->args.isEmpty());
    EXPECT_EQ(proposed->args.constFirst().toList(), QVariantList{QStringLiteral("E6")});
    EXPECT_TRUE(both(QString::fromUtf8("कमल")).second.empty());
    EXPECT_TRUE(both(QString::fromUtf8("abc")).second.empty());
    EXPECT_EQ(both(QString::fromUtf8("membrane")).second, (Ids{"E0", "E1"}));
}

namespace {

// A notes list of a library section (its live notebooks less the decks, no merged notes,
// visible or shown in search, and the filter's words) answered by the index from its copies of
// the notes' columns and of the notebooks. Over saves that move notes between notebooks, merge,
// hide, delete and edit them, and turn notebooks into history copies, decks or gone ones and
// back, every window is the store's own rows, value for value; a missed save makes the index
// step aside until rebuilt.
TEST_F(NoteTextIndexTest, ListScopesAnsweredFromTheIndexAreTheStoresRows)
{
    const QString deckMark = QStringLiteral("CV3_FlashcardsDeck009");
    const QStringList notebooks = {topicA, topicB, topicC, QStringLiteral("EEEEEEEE-0000-4000-8000-00000000000E"),
                                   QStringLiteral("no such notebook")};
    // A notebook of its own whose state the edits change.
    store::Record *extra = mainContext()->insertNewObject(QStringLiteral("Topic"));
    extra->setPrimitiveValue(QStringLiteral("topicid"), notebooks.at(3));
    extra->setPrimitiveValue(QStringLiteral("localbookmd5"), docA());
    QRandomGenerator rng(20261221);
    const qint64 base = 1767225600000;
    const auto place = [&rng, &notebooks, base](store::Record *r) {
        r->setPrimitiveValue(QStringLiteral("topicid"), rng.bounded(8) == 0 ? QVariant()
                                                                               : QVariant(notebooks.at(int(rng.bounded(5)))));
        r->setPrimitiveValue(QStringLiteral("highlight_date"),
                             rng.bounded(6) == 0 ? QVariant()
                                                 : QVariant(QDateTime::fromMSecsSinceEpoch(base - 1000 * qint64(rng.bounded(5)), Qt::UTC)));
    };
    addRandomNotes(rng, 150);
    for (store::Record *r : tool()->fetchRecords(store::FetchRequest(QStringLiteral("BookNote"))))
        place(r);
    ASSERT_TRUE(mainContext()->save().ok());
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);

    // Values with their types, so a copy read as another type shows.
    const auto rendered = [](const QList<QVariantList> &rows) {
        std::vector<std::string> out;
        for (const QVariantList &row : rows) {
            std::string line;
            for (const QVariant &v : row) {
                if (!v.isValid())
                    line += "nil";
                else if (v.metaType() == QMetaType::fromType<store::ObjectId>())
                    line += "#" + std::to_string(v.value<store::ObjectId>().key());
                else
                    line += std::string(v.typeName()) + ":" + v.toString().toStdString();
                line += " | ";
            }
            out.push_back(line);
        }
        return out;
    };
    // Every column, and those of a library section's search (no note id).
    const QList<QStringList> columnSets = {{QStringLiteral("objectID"), QStringLiteral("noteid"), QStringLiteral("evernoteid"),
                                            QStringLiteral("zindex"), QStringLiteral("topicid")},
                                           {QStringLiteral("objectID"), QStringLiteral("evernoteid"),
                                            QStringLiteral("zindex"), QStringLiteral("topicid")}};
    const QStringList filters = {QStringLiteral("enzyme"), QStringLiteral("enzyme|river photon"),
                                 QStringLiteral("resume"), QStringLiteral("nowhere")};
    int answered = 0;
    // Every window of both visibilities, answered by `index` for `context` (a context of the
    // main store's file); how many the index answered.
    const auto compare = [&](NoteTextIndex &index, store::Context &context) {
        for (const bool shownInSearch : {false, true}) {
            const NoteTextIndex::ListScope scope{deckMark, shownInSearch};
            store::FetchRequest live(QStringLiteral("Topic"));
            live.setPredicateFormat(
                QStringLiteral("localbookmd5 != nil and historydate = nil and not (forumowner contains %@)"), {deckMark});
            const QString head = QStringLiteral("topicid in %@ and groupnoteid = nil and ");
            const QString visible = shownInSearch ? QStringLiteral(" and (zindex >= 0 or (zindex & (536870912+8192+16384)) == 0)")
                                                  : QStringLiteral(" and zindex >= 0");
            for (const QString &text : filters) {
                const notefilter::Filter filter = notefilter::parse(text, false);
                QVariantList args{QVariant::fromValue(store::Subquery{QStringLiteral("Topic"), QStringLiteral("topicid"),
                                                                      *live.predicate()})};
                const QString format = head + notefilter::conditionFormat(filter, nullptr, args) + visible;
                for (const int limit : {1, 6, 50}) {
                    for (int offset = 0; offset < 120; offset += limit * 3 + 1) {
                        for (const QStringList &columns : columnSets) {
                            SCOPED_TRACE(text.toStdString() + (shownInSearch ? " shown" : " visible") + " limit "
                                         + std::to_string(limit) + " offset " + std::to_string(offset) + " columns "
                                         + std::to_string(columns.size()));
                            store::FetchRequest request(QStringLiteral("BookNote"));
                            request.setPredicateFormat(format, args);
                            request.setSortDescriptors({{QStringLiteral("highlight_date"), false}});
                            request.setFetchLimit(limit);
                            request.setFetchOffset(offset);
                            request.setPropertiesToFetch(columns);
                            const auto expected = rendered(tool()->fetchRowValues(request));
                            if (const auto rows = index.rowsInScope(context, request, filter, scope)) {
                                ++answered;
                                ASSERT_EQ(rendered(*rows), expected);
                            }
                            ASSERT_EQ(rendered(fetchNoteRowValuesMatching(*tool(), request, filter, &scope)), expected);
                        }
                    }
                }
            }
        }
    };
    const auto notebook = [this](const QString &topicid) {
        store::FetchRequest request(QStringLiteral("Topic"));
        request.setPredicateFormat(QStringLiteral("topicid = %@"), {topicid});
        const QList<store::Record *> found = tool()->fetchRecords(request);
        return found.isEmpty() ? nullptr : found.constFirst();
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        answered = 0;
        compare(*idx, *mainContext());
        EXPECT_GT(answered, 0) << "the index answered the scopes";
        QList<store::Record *> all = tool()->fetchRecords(store::FetchRequest(QStringLiteral("BookNote")));
        std::sort(all.begin(), all.end(),
                  [](store::Record *a, store::Record *b) { return a->objectId().key() < b->objectId().key(); });
        for (int i = 0; i < 30 && all.size() > 1; ++i) {
            store::Record *r = all.at(int(rng.bounded(all.size())));
            switch (rng.bounded(7)) {
            case 0: // moved to another notebook, trashed, or dated anew
                place(r);
                break;
            case 1: // merged into another note, or out of it again
                r->setPrimitiveValue(QStringLiteral("groupnoteid"), rng.bounded(2) ? QVariant(nid(8)) : QVariant());
                break;
            case 2: { // hidden in different ways, shown again, or with no flags at all
                const qint64 flags[] = {0, 5, -1, -8192, -16384 - 1, qint64(-2147483647) - 1, 536870912};
                r->setPrimitiveValue(QStringLiteral("zindex"),
                                     rng.bounded(8) == 0 ? QVariant() : QVariant(flags[rng.bounded(7)]));
                break;
            }
            case 3:
                all.removeOne(r);
                mainContext()->deleteObject(r);
                break;
            case 4:
                r->setPrimitiveValue(QStringLiteral("evernoteid"), rng.bounded(2) ? QVariant(nid(14)) : QVariant());
                break;
            default:
                r->setPrimitiveValue(QStringLiteral("notetitle"), randomText(rng));
                break;
            }
        }
        // The notebooks: a history copy and back, a main document taken away, a deck and not,
        // the extra notebook gone and made again.
        switch (round) {
        case 0:
            notebook(topicA)->setPrimitiveValue(QStringLiteral("historydate"), QDateTime::currentDateTimeUtc());
            break;
        case 1:
            notebook(topicA)->setPrimitiveValue(QStringLiteral("historydate"), QVariant());
            notebook(topicB)->setPrimitiveValue(QStringLiteral("localbookmd5"), QVariant());
            break;
        case 2:
            notebook(topicB)->setPrimitiveValue(QStringLiteral("localbookmd5"), docB());
            notebook(topicB)->setPrimitiveValue(QStringLiteral("forumowner"), QStringLiteral("{\"%1\":true}").arg(deckMark));
            break;
        case 3:
            mainContext()->deleteObject(notebook(notebooks.at(3)));
            break;
        case 4: {
            store::Record *again = mainContext()->insertNewObject(QStringLiteral("Topic"));
            again->setPrimitiveValue(QStringLiteral("topicid"), notebooks.at(3));
            again->setPrimitiveValue(QStringLiteral("localbookmd5"), QString());
            notebook(topicB)->setPrimitiveValue(QStringLiteral("forumowner"), QVariant());
            break;
        }
        default:
            break;
        }
        ASSERT_TRUE(mainContext()->save().ok());
        addRandomNotes(rng, 6);
    }

    // Edits that leave every note at its date and key, so at its place: hidden and shown,
    // references and not, merged and not (the notes added last saved first).
    {
        ASSERT_TRUE(mainContext()->save().ok());
        QList<store::Record *> all = tool()->fetchRecords(store::FetchRequest(QStringLiteral("BookNote")));
        std::sort(all.begin(), all.end(),
                  [](store::Record *a, store::Record *b) { return a->objectId().key() < b->objectId().key(); });
        for (int i = 0; i < all.size(); i += 3) {
            store::Record *r = all.at(i);
            r->setPrimitiveValue(QStringLiteral("zindex"), QVariant(qint64(i % 2 ? -8192 : 7)));
            r->setPrimitiveValue(QStringLiteral("evernoteid"), i % 4 ? QVariant() : QVariant(nid(15)));
            r->setPrimitiveValue(QStringLiteral("groupnoteid"), i % 5 ? QVariant() : QVariant(nid(9)));
        }
        ASSERT_TRUE(mainContext()->save().ok());
        answered = 0;
        compare(*idx, *mainContext());
        EXPECT_GT(answered, 0);
    }

    // A note whose match the store turns down ("कमल" before a spacing vowel sign): the index
    // steps aside for the windows it is in.
    addTitled(mainContext(), QStringLiteral("marked"), QString::fromUtf8("कमला"));
    addTitled(mainContext(), QStringLiteral("plain"), QString::fromUtf8("कमल"));
    ASSERT_TRUE(mainContext()->save().ok());
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setSortDescriptors({{QStringLiteral("highlight_date"), false}});
    request.setFetchLimit(5);
    request.setPropertiesToFetch({QStringLiteral("noteid")});
    const NoteTextIndex::ListScope scope{deckMark, false};
    EXPECT_FALSE(idx->rowsInScope(*mainContext(), request, notefilter::parse(QString::fromUtf8("कमल"), false), scope));
    ASSERT_TRUE(idx->rowsInScope(*mainContext(), request, notefilter::parse(QStringLiteral("enzyme"), false), scope));

    // A save the index never saw: it answers nothing until rebuilt, then the store's rows again.
    {
        const SecondStore other = openStoreAgain();
        ASSERT_TRUE(other.context);
        addTitled(other.context.get(), QStringLiteral("elsewhere"), QStringLiteral("enzyme"));
        ASSERT_TRUE(other.context->save().ok());
    }
    EXPECT_FALSE(idx->rowsInScope(*mainContext(), request, notefilter::parse(QStringLiteral("enzyme"), false), scope));
    ASSERT_TRUE(idx->waitUntilBuilt());
    answered = 0;
    compare(*idx, *mainContext());
    EXPECT_GT(answered, 0);

    // A later store object over the file takes the index as the file holds it, without a
    // build: its scopes are answered while it reads the copies of the notes' columns from the
    // file on the pool, and once it has.
    const SecondStore reopened = openStoreAgain();
    ASSERT_TRUE(reopened.context);
    const std::shared_ptr<NoteTextIndex> again = NoteTextIndex::forStore(reopened.store.get());
    ASSERT_TRUE(again);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        answered = 0;
        compare(*again, *reopened.context);
        EXPECT_GT(answered, 0) << "current from the start";
        QThreadPool::globalInstance()->waitForDone();
    }
}

} // namespace

namespace {

// Another store object over the same file (another process's) rebuilds the index: until its
// build commits, the file's tables are empty and it records no stamp. This index, current at
// the store's stamp all the while, must not read the emptied tables as the store's notes.
TEST_F(NoteTextIndexTest, AFileAnotherStoreObjectIsRebuildingIsNotRead)
{
    QRandomGenerator rng(19);
    addRandomNotes(rng, 40);
    const std::shared_ptr<NoteTextIndex> idx = rebuilt();
    ASSERT_TRUE(idx);
    const notefilter::Filter filter = notefilter::parse(QStringLiteral("enzyme"), false);
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setSortDescriptors({{QStringLiteral("highlight_date"), false}});
    request.setFetchLimit(50);
    request.setPropertiesToFetch({QStringLiteral("objectID"), QStringLiteral("noteid")});
    const NoteTextIndex::ListScope scope{QStringLiteral("CV3_FlashcardsDeck009"), true};
    ASSERT_TRUE(idx->rowsInScope(*mainContext(), request, filter, scope));
    ASSERT_TRUE(idx->candidatesByDate(*mainContext(), filter, false, -1, 5));
    ASSERT_TRUE(idx->narrowing(*mainContext(), filter));
    const Ids before = both(QStringLiteral("enzyme")).second;
    ASSERT_FALSE(before.empty());

    // The other build's first steps, as it takes them.
    for (const char *sql : {"delete from state where key = 'stamp'", "delete from notes", "delete from places",
                            "delete from copies", "delete from notebooks"})
        EXPECT_EQ(execOnFile(idx->path(), sql), "") << sql;

    EXPECT_FALSE(idx->rowsInScope(*mainContext(), request, filter, scope));
    EXPECT_FALSE(idx->candidatesByDate(*mainContext(), filter, false, -1, 5));
    EXPECT_FALSE(idx->narrowing(*mainContext(), filter));
    const auto [narrowed, scanned] = both(QStringLiteral("enzyme"));
    EXPECT_EQ(narrowed, before);
    EXPECT_EQ(scanned, before);
    request.setPropertiesToFetch({QStringLiteral("noteid")});
    store::FetchRequest plain = request;
    QVariantList args;
    const QString format = kFormatHead + notefilter::conditionFormat(filter, nullptr, args) + QLatin1Char(')');
    plain.setPredicateFormat(format, args);
    EXPECT_EQ(rowNoteIds(fetchNoteRowsMatching(*tool(), request, format, args, filter)),
              rowNoteIds(tool()->fetchRows(plain)));
    EXPECT_FALSE(tool()->fetchRows(plain).isEmpty());
}

} // namespace
