// SPDX-License-Identifier: AGPL-3.0-or-later
// The outline list over a fixture notebook: modes from the host, which notes a load shows,
// tree order with loop repair, folding, heights and their cache, sections, paging, a stale
// background completion, pinch scale and focusing.
#include "../db/OrderingFixture.h"

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <outline/DigestTableViewCell.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>

#include <QSignalSpy>
#include <QTest>

using namespace dbtest;

namespace {

class FakeHost : public OutlineHost
{
public:
    int mode = 2;
    QString focus;
    QString book;
    QStringList topics;
    int studyMode() const override { return mode; }
    QString topicFocusNoteId() const override { return focus; }
    QString currentBookMd5() const override { return book; }
    QStringList topicList() const override { return topics; }
};

class Outline : public OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
        list = std::make_unique<DigestTableView>();
        list->setHost(&host);
        list->resize(400, 600);
        list->show();
    }
    void TearDown() override
    {
        list.reset();
        OrderingFixture::TearDown();
    }
    // Notebook T: roots A (children A1, A2 with grandchild A21) and B, in root order B, A.
    void tree()
    {
        topic("T", "B|A");
        add("A", {{"notetitle", "Alpha"}, {"mindlinks", "A1|A2"}, {"startpage", 3}});
        add("A1", {{"notetitle", "Alpha one"}, {"startpage", 3}});
        add("A2", {{"notetitle", "Alpha two"}, {"mindlinks", "A21"}, {"startpage", 4}});
        add("A21", {{"highlight_text", "deep apple text"}, {"startpage", 5}});
        add("B", {{"notetitle", "Beta"}, {"startpage", 1}});
        save();
    }
    void load(const QString &filter = {})
    {
        list->currTopic = "T";
        list->focusSearchText = filter;
        list->loadBookNotes();
    }
    QStringList shown() const
    {
        QStringList out;
        for (const OutlineRow *r : list->infoLst())
            out << r->noteid;
        return out;
    }
    QStringList levels() const
    {
        QStringList out;
        for (const OutlineRow *r : list->infoLst())
            out << QStringLiteral("%1:%2").arg(r->noteid).arg(r->level);
        return out;
    }
    FakeHost host;
    std::unique_ptr<DigestTableView> list;
};

TEST_F(Outline, ModesFollowTheStudyBoard)
{
    struct Case
    {
        int mode;
        const char *topic;
        bool document;
        bool deck;
    };
    const Case cases[] = {{0, "T", true, false}, {1, "T", true, false}, {2, "T", false, false},
                          {3, "T", false, true},  {1, "", false, false}, {3, "", false, false},
                          {-1, "T", false, false}};
    for (const Case &c : cases) {
        host.mode = c.mode;
        list->currTopic = c.topic;
        EXPECT_EQ(list->focusBookMode(), c.document) << c.mode << c.topic;
        EXPECT_EQ(list->deckMode(), c.deck) << c.mode << c.topic;
    }
    // Without a study board nothing switches on.
    DigestTableView bare;
    bare.currTopic = "T";
    EXPECT_FALSE(bare.focusBookMode());
    EXPECT_FALSE(bare.deckMode());
    EXPECT_EQ(bare.noteFromIndexPath({0, 0}), nullptr);
    EXPECT_EQ(bare.numberOfSections(), 0);
}

TEST_F(Outline, TreeOrderLevelsAndRowsBeforeWidgets)
{
    tree();
    load();
    EXPECT_EQ(levels(), (QStringList{"B:0", "A:0", "A1:1", "A2:1", "A21:2"}));
    EXPECT_TRUE(list->rowOfNoteId("A")->hasChildren);
    EXPECT_FALSE(list->rowOfNoteId("B")->hasChildren);
    EXPECT_EQ(list->rowOfNoteId("A21")->parentNote, list->rowOfNoteId("A2"));
    EXPECT_EQ(list->rowOfNoteId("A2")->parentIndex, 1);
    EXPECT_EQ(list->sectionLst().size(), 1);
    EXPECT_EQ(list->sectionLst().first().topicid, "T");
    EXPECT_EQ(list->totalRows(), 5);
    // Every row has a height; the shown ones have widgets.
    for (const OutlineRow *r : list->infoLst()) {
        EXPECT_GE(r->minHeight, 44);
        EXPECT_GE(r->maxHeight, r->minHeight);
        EXPECT_EQ(r->currHeight, r->minHeight); // folded scale after construction
    }
    auto *cell = qobject_cast<DigestTableViewCell *>(list->widgetForRow({0, 1}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->accessibleName(), "Alpha");
    EXPECT_EQ(cell->level(), 0);
}

TEST_F(Outline, LoopsAreRepairedOnlyWhereAllowed)
{
    topic("T", "P");
    add("P", {{"mindlinks", "Q|R"}});
    add("Q", {{"mindlinks", "P|R"}}); // back to its parent, and R claimed twice
    add("R");
    save();
    list->disableEdit = true;
    load();
    EXPECT_EQ(shown(), (QStringList{"P", "Q", "R"}));
    EXPECT_EQ(tool()->getNoteFromId("Q")->mindlinks(), "P|R"); // read-only: shown, not written
    list->disableEdit = false;
    load("");
    EXPECT_EQ(levels(), (QStringList{"P:0", "Q:1", "R:1"}));
    EXPECT_EQ(tool()->getNoteFromId("Q")->mindlinks(), "");
    EXPECT_EQ(tool()->getNoteFromId("P")->mindlinks(), "Q|R");
}

TEST_F(Outline, FoldsHideSubTreesAndTogglingMovesExactlyThem)
{
    tree();
    tool()->getNoteFromId("A2")->_setMindClose(true);
    save();
    load();
    EXPECT_EQ(shown(), (QStringList{"B", "A", "A1", "A2"}));
    EXPECT_EQ(list->infoLstBack().size(), 5);

    list->toggleFoldOfNote(tool()->getNoteFromId("A"));
    EXPECT_EQ(shown(), (QStringList{"B", "A"}));
    EXPECT_EQ(list->totalRows(), 2);
    EXPECT_TRUE(tool()->getNoteFromId("A")->_mindclose());

    list->toggleFoldOfNote(tool()->getNoteFromId("A"));
    EXPECT_EQ(shown(), (QStringList{"B", "A", "A1", "A2"})); // A21 stays under folded A2
    list->toggleFoldOfNote(tool()->getNoteFromId("A2"));
    EXPECT_EQ(shown(), (QStringList{"B", "A", "A1", "A2", "A21"}));
    EXPECT_EQ(list->totalRows(), 5);
    EXPECT_EQ(list->rectForRow({0, 4}).height(), list->rowOfNoteId("A21")->currHeight);
}

TEST_F(Outline, AFilterShowsMatchesUnderFoldsWithoutUnfoldingTheNotes)
{
    tree();
    tool()->getNoteFromId("A")->_setMindClose(true);
    save();
    load("apple");
    EXPECT_EQ(shown(), (QStringList{"A21"}));
    EXPECT_EQ(list->searchWords(), (QStringList{"apple"}));
    load("alpha");
    EXPECT_EQ(shown(), (QStringList{"A", "A1", "A2"}));
    EXPECT_TRUE(tool()->getNoteFromId("A")->_mindclose());
    load("");
    EXPECT_EQ(shown(), (QStringList{"B", "A"}));
}

TEST_F(Outline, VisibilityAndPostFetchFilters)
{
    topic("T", "");
    const qint32 hidden = qint32(QlNoteFlags::HiddenMask);
    const qint32 flagged = qint32(QlNoteFlags::FlaggedMask);
    add("plain", {{"notetitle", "x plain"}});
    add("hid", {{"notetitle", "x hidden"}, {"zindex", hidden}});
    add("flag", {{"notetitle", "x flag"}, {"zindex", flagged}});
    add("merged", {{"notetitle", "x merged"}, {"groupnoteid", "plain"}});
    add("quote", {{"notetitle", "it's 100% [x]"}});
    save();
    struct Case
    {
        const char *filter;
        bool showHidden;
        QStringList expected;
    };
    const Case cases[] = {
        {"", false, {"plain", "flag", "quote"}},
        {"x", false, {"plain", "flag", "quote"}},
        {"#HIDDEN#", false, {"hid"}},
        {"", true, {"hid"}},
        {"#OnlyFlag#", false, {"flag"}},
        {"#QA#", false, {}},
        {"100%", false, {"quote"}},
        {"\"s", false, {"quote"}}, // a double quote matches an apostrophe
        {"[x]", false, {"quote"}},
        {"%", false, {"quote"}},
        {"x\" or notetitle != nil or \"", false, {}},
    };
    for (const Case &c : cases) {
        list->showHidden = c.showHidden;
        load(c.filter);
        QStringList got = shown();
        got.sort();
        QStringList want = c.expected;
        want.sort();
        EXPECT_EQ(got, want) << c.filter;
    }
}

TEST_F(Outline, HeightsAreMeasuredOncePerNoteAndWidth)
{
    tree();
    load();
    const int first = list->heightMeasurements();
    EXPECT_EQ(first, 5);
    load();
    EXPECT_EQ(list->heightMeasurements(), first);
    QlBookNote *b = tool()->getNoteFromId("B");
    b->setNotetitle("Beta with a much longer title that wraps over more than one line of the row");
    b->setNote_date(kBase.addSecs(60));
    save();
    load();
    EXPECT_EQ(list->heightMeasurements(), first + 1);
    EXPECT_GT(list->rowOfNoteId("B")->maxHeight, list->rowOfNoteId("B")->minHeight);
    list->resize(300, 600);
    load();
    EXPECT_EQ(list->heightMeasurements(), first + 6);
}

TEST_F(Outline, PinchMovesEveryHeightAndRestsAtAnEnd)
{
    tree();
    load();
    list->setFoldScale(1.0);
    for (const OutlineRow *r : list->infoLst())
        EXPECT_DOUBLE_EQ(r->currHeight, r->minHeight + 0.5 * (r->maxHeight - r->minHeight));
    list->endPinch();
    EXPECT_DOUBLE_EQ(list->foldScale(), 1.5);
    EXPECT_EQ(QlModelTool::getUiStatus().value("FoldScaleMap").toMap().value("T").toDouble(), 1.5);
    list->setFoldScale(0.5);
    load();
    EXPECT_DOUBLE_EQ(list->foldScale(), 1.5); // read back for the notebook
    for (const OutlineRow *r : list->infoLst())
        EXPECT_EQ(r->currHeight, r->maxHeight);
}

TEST_F(Outline, FocusingUnfoldsAncestorsAndSelects)
{
    tree();
    tool()->getNoteFromId("A")->_setMindClose(true);
    save();
    load();
    QlBookNote *deep = tool()->getNoteFromId("A21");
    EXPECT_TRUE(list->focusNote(deep));
    EXPECT_FALSE(tool()->getNoteFromId("A")->_mindclose());
    EXPECT_EQ(list->getFocusNote(), deep);
    EXPECT_EQ(list->selectedRow(), list->selIndexPath());
    // A reload keeps the focused row selected.
    load();
    EXPECT_EQ(list->getFocusNote(), deep);
}

TEST_F(Outline, FocusNoteShowsItsBranchAndSavedSearchFilters)
{
    tree();
    host.focus = "A";
    load();
    EXPECT_EQ(shown(), (QStringList{"A1", "A2", "A21"}));
    EXPECT_EQ(list->innerFocusNote(), tool()->getNoteFromId("A"));
    EXPECT_EQ(list->focusTitle(), "Alpha");
    host.focus = "SEARCH:beta";
    load();
    EXPECT_EQ(shown(), (QStringList{"B"}));
    EXPECT_EQ(list->innerFocusSearchText(), "beta");
}

TEST_F(Outline, DeckShuffleIsTheSameForTheSameSeed)
{
    auto *deck = topic("D", "");
    QVariantMap options{{"CV3_FlashcardsDeck009", true}, {"deckSortMode", 256 + 12345}};
    deck->setOptions(options);
    for (int i = 0; i < 12; ++i)
        add(QStringLiteral("c%1").arg(i), {{"topicid", "D"}, {"zindex", qint32(QlNoteFlags::FlashcardMask)},
                                           {"highlight_date", kBase.addSecs(i)}});
    save();
    host.mode = 3;
    list->currTopic = "D";
    list->loadBookNotes();
    const QStringList first = shown();
    EXPECT_EQ(first.size(), 12);
    list->loadBookNotes();
    EXPECT_EQ(shown(), first);
    QStringList sorted = first;
    sorted.sort();
    EXPECT_NE(first, sorted);
    options["deckSortMode"] = 256 + 999;
    deck->setOptions(options);
    save();
    list->loadBookNotes();
    EXPECT_NE(shown(), first);
}

class ManyNotebooks : public Outline
{
protected:
    void SetUp() override
    {
        Outline::SetUp();
        auto *t = topic("M", "");
        Q_UNUSED(t);
        for (int i = 0; i < 60; ++i)
            add(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')),
                {{"topicid", "M"}, {"notetitle", QStringLiteral("many %1").arg(i)},
                 {"note_date", kBase.addSecs(-i)}});
        save();
        list->currTopic.clear();
        list->searchContextIndex = 1;
        list->sortType = 1;
    }
};

TEST_F(ManyNotebooks, PagesOfFiftyWithLoadMore)
{
    list->disableAsyncLoad = true;
    list->focusSearchText = "many";
    list->loadBookNotes();
    EXPECT_EQ(list->infoLst().size(), 50);
    EXPECT_TRUE(list->canLoadMore());
    EXPECT_EQ(list->resultFetchLimit, 50);
    EXPECT_EQ(list->infoLst().first()->noteid, "m00");
    list->loadMore();
    EXPECT_EQ(list->infoLst().size(), 60);
    EXPECT_EQ(list->infoLst().at(50)->noteid, "m50");
    EXPECT_FALSE(list->canLoadMore());
    // Grouped by notebook: one section for M.
    ASSERT_EQ(list->sectionLst().size(), 1);
    EXPECT_EQ(list->sectionLst().first().topicid, "M");
}

TEST_F(ManyNotebooks, OnlyTheNewestBackgroundCompletionApplies)
{
    std::unique_ptr<AsyncTaskManager> fast = AsyncTaskManager::initFast();
    DigestTableView::setFastTaskManager(fast.get());
    int waits = 0;
    int stops = 0;
    QObject guard;
    NotificationCenter::defaultCenter()->addObserver(&guard, "WaitHUD", nullptr,
                                                     [&](const Notification &) { ++waits; });
    NotificationCenter::defaultCenter()->addObserver(&guard, "StopWaitHUD", nullptr,
                                                     [&](const Notification &) { ++stops; });
    QSignalSpy loaded(list.get(), &DigestTableView::loaded);
    list->focusSearchText = "1";
    list->loadBookNotes();
    list->focusSearchText = "5";
    list->loadBookNotes();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stops == 2; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(loaded.count(), 1);
    QStringList got = shown();
    got.sort();
    EXPECT_EQ(got, (QStringList{"m05", "m15", "m25", "m35", "m45", "m50", "m51", "m52", "m53",
                                "m54", "m55", "m56", "m57", "m58", "m59"}));
    DigestTableView::setFastTaskManager(nullptr);
}

TEST_F(Outline, OnlyRowsInViewHaveWidgets)
{
    topic("T", "");
    for (int i = 0; i < 300; ++i)
        add(QStringLiteral("n%1").arg(i), {{"notetitle", QStringLiteral("note %1").arg(i)}});
    save();
    load();
    EXPECT_EQ(list->totalRows(), 300);
    EXPECT_LE(list->visibleRowWidgets().size(), 600 / 44 + 2);
    list->scrollToRow({0, 299}, VirtualTableView::ScrollPosition::Bottom);
    EXPECT_LE(list->visibleRowWidgets().size(), 600 / 44 + 2);
}

} // namespace
