// SPDX-License-Identifier: AGPL-3.0-or-later
// The notes of a document page: the page range, what is left out, focus and temporary notes,
// the many-documents mode, reference rows in the map form, and the main-thread note cache.
#include "NotebookFixture.h"

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <platform/store/Context.h>

#include <QSet>
#include <QTest>

#include <functional>

using namespace dbtest;

namespace {

// Page notes added to the fixture notebook: p1 spans pages 3-5 of docA; on page 4 also a
// flashcard copy, a map sketch, a note of notebook B, and a reference note in A showing n12.
class PageNotes : public NotebookFixture
{
protected:
    void SetUp() override
    {
        NotebookFixture::SetUp();
        store::Context *ctx = mainContext();
        auto add = [&](const QString &id, const QString &topic, int from, int to, qint64 flags,
                       const QVariantMap &extra = {}) {
            QVariantMap values{{"noteid", id},
                               {"topicid", topic},
                               {"bookmd5", docA()},
                               {"startpage", from},
                               {"endpage", to},
                               {"zindex", flags},
                               {"highlight_text", id + " text"}};
            for (auto it = extra.begin(); it != extra.end(); ++it)
                values.insert(it.key(), it.value());
            insertNote(ctx, values);
        };
        add("p1", topicA, 3, 5, 0);
        add("card", topicA, 4, 4, QlNoteFlags::FlashcardMask);
        add("sketch", topicA, 4, 4, QlNoteFlags::MapSketchMask);
        add("otherBook", topicB, 4, 4, 0);
        add("ref", topicA, 4, 4, 0, {{"evernoteid", nid(12)}});
        add("lostRef", topicA, 4, 4, 0, {{"evernoteid", "gone"}});
        ASSERT_TRUE(ctx->save().ok());
    }

    QSet<QString> ids(const QList<QlBookNote *> &notes)
    {
        QSet<QString> out;
        for (QlBookNote *n : notes)
            out.insert(n->primitiveValue(QStringLiteral("noteid")).toString());
        return out;
    }
    QSet<QString> page(int p, const QStringList &focus = {}, const QStringList &temp = {},
                       bool many = false)
    {
        return ids(tool()->getBookNotesTopicidPageNoFocusNoteIdsTempNotesOptimizeForManyBooks(
            docA(), topicA, p, focus, temp, many));
    }
};

struct RangeCase
{
    const char *name;
    int page;
    bool listed;
};
class PageRange : public PageNotes, public testing::WithParamInterface<RangeCase>
{
};

TEST_P(PageRange, NoteIsListedOnEveryPageOfItsRangeOnly)
{
    EXPECT_EQ(page(GetParam().page).contains("p1"), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageRange,
                         testing::Values(RangeCase{"before", 2, false}, RangeCase{"first", 3, true},
                                         RangeCase{"middle", 4, true}, RangeCase{"last", 5, true},
                                         RangeCase{"after", 6, false}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

TEST_F(PageNotes, FlashcardsMapSketchesAndOtherNotebooksAreLeftOut)
{
    const QSet<QString> onPage = page(4);
    EXPECT_EQ(onPage, (QSet<QString>{"p1", "ref", "lostRef"}));
}

TEST_F(PageNotes, EmptyFocusIsAllAndFocusRestricts)
{
    EXPECT_EQ(page(4, {}), page(4));
    EXPECT_EQ(page(4, {"ref", "otherBook"}), (QSet<QString>{"ref"}));
}

TEST_F(PageNotes, TemporaryNotesJoinAndManyBooksGivesTheSameSet)
{
    const QSet<QString> withTemp = page(4, {}, {"otherBook"});
    EXPECT_EQ(withTemp, (QSet<QString>{"p1", "ref", "lostRef", "otherBook"}));
    EXPECT_EQ(page(4, {}, {"otherBook"}, true), withTemp);
    EXPECT_EQ(page(4, {}, {}, true), page(4));
    EXPECT_EQ(page(4, {"p1", "otherBook"}, {"otherBook"}, true),
              (QSet<QString>{"p1", "otherBook"}));
}

TEST_F(PageNotes, ReferenceRowsShowTheirTargetUnderTheirOwnIds)
{
    const QList<QVariantMap> rows = tool()->getBookNotesTopicidPageNoFocusNoteIdsProperties(
        docA(), topicA, 4, {}, {"noteid", "evernoteid", "highlight_text", "objectID"});
    QHash<QString, QVariantMap> byId;
    for (const QVariantMap &row : rows)
        byId.insert(row.value("noteid").toString(), row);
    ASSERT_TRUE(byId.contains("ref"));
    EXPECT_EQ(byId["ref"].value("highlight_text").toString(), QStringLiteral("twelve"));
    EXPECT_EQ(byId["ref"].value("evernoteid").toString(), nid(12));
    EXPECT_NE(byId["ref"].value("objectID").value<store::ObjectId>(),
              note(12)->objectId()); // its own object id, not the target's
    ASSERT_TRUE(byId.contains("lostRef"));
    EXPECT_EQ(QSet<QString>(byId["lostRef"].keyBegin(), byId["lostRef"].keyEnd()),
              (QSet<QString>{"noteid", "evernoteid", "objectID"}));
    EXPECT_EQ(byId["p1"].value("highlight_text").toString(), QStringLiteral("p1 text"));
    EXPECT_FALSE(byId["p1"].contains("topicid")); // not asked for
}

TEST_F(PageNotes, MainThreadAnswersFromTheNoteCache)
{
    const QList<QlBookNote *> first = tool()->getBookNotesTopicidPageNo(docA(), topicA, 4);
    const QList<QlBookNote *> second = tool()->getBookNotesTopicidPageNo(docA(), topicA, 4);
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(QSet<QlBookNote *>(first.begin(), first.end()),
              QSet<QlBookNote *>(second.begin(), second.end()));
    for (QlBookNote *n : second)
        EXPECT_EQ(n->context(), mainContext());
}

// The page draws its notes in this order, the later ones over the earlier: the order they were
// made in, whichever page they start on and whether or not the note cache held them.
TEST_F(PageNotes, NotesComeInTheOrderTheyWereMade)
{
    store::Context *ctx = mainContext();
    insertNote(ctx, {{"noteid", "later"}, {"topicid", topicA}, {"bookmd5", docA()},
                     {"startpage", 2}, {"endpage", 4}, {"zindex", 0}});
    ASSERT_TRUE(ctx->save().ok());
    auto order = [&] {
        QStringList out;
        for (QlBookNote *n : tool()->getBookNotesTopicidPageNo(docA(), topicA, 4))
            out << n->primitiveValue(QStringLiteral("noteid")).toString();
        return out;
    };
    const QStringList made{"p1", "ref", "lostRef", "later"};
    EXPECT_EQ(order(), made);
    // One record let go of: the cache no longer answers it, the others it does.
    ctx->refreshObject(tool()->getNoteFromId(QStringLiteral("ref")), false);
    EXPECT_EQ(order(), made);
}

TEST_F(PageNotes, OffTheMainThreadRecordsBelongToTheThreadsContext)
{
    AsyncTaskManager manager;
    std::shared_ptr<QlModelTool> dbTool = tool();
    int count = -1;
    bool ownContext = false;
    bool done = false;
    manager.performBlock([&, dbTool] {
        const QList<QlBookNote *> notes = dbTool->getBookNotesTopicidPageNo(docA(), topicA, 4);
        count = int(notes.size());
        ownContext = !notes.isEmpty();
        for (QlBookNote *n : notes)
            ownContext = ownContext && n->context() == dbTool->managedObjectContext();
        AsyncTaskManager::performBlockOnMain([&] { done = true; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(ownContext);
}

// The page query bounds startpage from below by the document's longest saved span, cached per
// save: a note spanning many pages must still be listed far from its first page, also when it
// is saved after the page was last asked for.
TEST_F(PageNotes, LongSpansAreFoundAfterEverySave)
{
    EXPECT_FALSE(page(150).contains("long"));
    store::Context *ctx = mainContext();
    insertNote(ctx, {{"noteid", "long"}, {"topicid", topicA}, {"bookmd5", docA()},
                     {"startpage", 10}, {"endpage", 300}, {"zindex", 0}});
    ASSERT_TRUE(ctx->save().ok());
    for (int p : {10, 150, 300})
        EXPECT_TRUE(page(p).contains("long")) << "page " << p;
    EXPECT_FALSE(page(301).contains("long"));
    EXPECT_FALSE(page(9).contains("long"));
}

// The longest-span bound follows saves of every kind. Each step saves one change, then asks
// pages around the changed note, including pages that only a longer bound than before reaches
// (an outdated bound would leave the note out there).
struct SpanStep
{
    const char *what;
    std::function<void(QlModelTool &tool, store::Context *ctx)> change;
    QList<QPair<const char *, QList<int>>> listed;     // note -> pages that list it
    QList<QPair<const char *, QList<int>>> notListed;  // note -> pages that do not
};

TEST_F(PageNotes, LongSpanBoundFollowsEverySave)
{
    auto setRange = [](const char *id, int from, int to) {
        return [id, from, to](QlModelTool &tool, store::Context *) {
            QlBookNote *note = tool.getNoteFromId(QString::fromLatin1(id));
            ASSERT_NE(note, nullptr) << id;
            note->setPrimitiveValue(QStringLiteral("startpage"), from);
            note->setPrimitiveValue(QStringLiteral("endpage"), to);
        };
    };
    const QList<SpanStep> steps{
        // The bound is kept as tight as the widest note, short ones too.
        {"a note grows by a few pages", setRange("p1", 3, 9), {{"p1", {3, 9}}}, {{"p1", {10}}}},
        {"a one-page note arrives",
         [](QlModelTool &, store::Context *ctx) {
             insertNote(ctx, {{"noteid", "short"}, {"topicid", topicA}, {"bookmd5", docA()},
                              {"startpage", 30}, {"endpage", 30}, {"zindex", 0}});
         },
         {{"short", {30}}, {"p1", {9}}},
         {{"short", {29, 31}}}},
        {"and grows by more pages than any other",
         [](QlModelTool &tool, store::Context *) {
             tool.getNoteFromId(QStringLiteral("short"))->setPrimitiveValue(QStringLiteral("endpage"), 42);
         },
         {{"short", {30, 41, 42}}},
         {{"short", {43}}}},
        {"a short note grows", setRange("p1", 3, 200), {{"p1", {3, 150, 200}}}, {{"p1", {201}}}},
        {"it shrinks", setRange("p1", 3, 20), {{"p1", {3, 20}}}, {{"p1", {21, 150, 200}}}},
        {"it grows again, further", setRange("p1", 3, 400), {{"p1", {150, 399, 400}}}, {{"p1", {401}}}},
        {"a long note arrives",
         [](QlModelTool &, store::Context *ctx) {
             insertNote(ctx, {{"noteid", "long"}, {"topicid", topicA}, {"bookmd5", docA()},
                              {"startpage", 10}, {"endpage", 300}, {"zindex", 0}});
         },
         {{"long", {10, 250, 300}}, {"p1", {399}}},
         {{"long", {301}}}},
        {"the longest goes",
         [](QlModelTool &tool, store::Context *ctx) { ctx->deleteObject(tool.getNoteFromId(QStringLiteral("p1"))); },
         {{"long", {250, 300}}},
         {{"p1", {4, 350}}}},
        {"a long note of another document",
         [](QlModelTool &, store::Context *ctx) {
             insertNote(ctx, {{"noteid", "mover"}, {"topicid", topicA}, {"bookmd5", docB()},
                              {"startpage", 50}, {"endpage", 600}, {"zindex", 0}});
         },
         {{"long", {250}}},
         {{"mover", {500}}}},
        {"moves into this one",
         [](QlModelTool &tool, store::Context *) {
             tool.getNoteFromId(QStringLiteral("mover"))->setPrimitiveValue(QStringLiteral("bookmd5"), docA());
         },
         {{"mover", {50, 500, 600}}, {"long", {250}}},
         {{"mover", {601}}}},
        {"and is deleted in the same save as a new one arrives",
         [](QlModelTool &tool, store::Context *ctx) {
             ctx->deleteObject(tool.getNoteFromId(QStringLiteral("mover")));
             insertNote(ctx, {{"noteid", "newer"}, {"topicid", topicA}, {"bookmd5", docA()},
                              {"startpage", 100}, {"endpage", 700}, {"zindex", 0}});
         },
         {{"newer", {100, 650, 700}}},
         {{"mover", {500}}}},
    };
    // The bound is known before the first change.
    EXPECT_TRUE(page(4).contains("p1"));
    for (const SpanStep &step : steps) {
        SCOPED_TRACE(step.what);
        step.change(*tool(), mainContext());
        ASSERT_TRUE(mainContext()->save().ok());
        for (const auto &[id, pages] : step.listed) {
            for (int p : pages)
                EXPECT_TRUE(page(p).contains(QString::fromLatin1(id))) << id << " on page " << p;
        }
        for (const auto &[id, pages] : step.notListed) {
            for (int p : pages)
                EXPECT_FALSE(page(p).contains(QString::fromLatin1(id))) << id << " on page " << p;
        }
    }
}

// A save on a worker thread moves the bound for the main thread's next page query too.
TEST_F(PageNotes, LongSpanSavedOnAWorkerIsFoundOnTheMainThread)
{
    EXPECT_FALSE(page(150).contains("p1"));
    AsyncTaskManager manager;
    std::shared_ptr<QlModelTool> dbTool = tool();
    bool saved = false;
    bool done = false;
    manager.performBlock([&, dbTool] {
        QlBookNote *note = dbTool->getNoteFromId(QStringLiteral("p1"));
        note->setPrimitiveValue(QStringLiteral("endpage"), 500);
        saved = dbTool->managedObjectContext()->save().ok();
        AsyncTaskManager::performBlockOnMain([&] { done = true; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    ASSERT_TRUE(saved);
    for (int p : {150, 500})
        EXPECT_TRUE(page(p).contains("p1")) << "page " << p;
}
