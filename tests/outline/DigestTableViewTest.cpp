// SPDX-License-Identifier: AGPL-3.0-or-later
// The outline list over a fixture notebook: modes from the host, which notes a load shows,
// tree order with loop repair, folding, heights and their cache (rows far from the view
// measured as they come near it), sections, paging, a stale
// background completion, pinch scale and focusing.
#include "../db/OrderingFixture.h"
#include "../support/RecordingShell.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <platform/foundation/Archive.h>
#include <app/ShellServices.h>
#include <app/QlTheme.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <outline/DigestTableViewCell.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <app/ui/QlUIMenuController.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/StyledTextEditor.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/PopupActionMenuItem.h>
#include <platform/store/Context.h>

#include <QAccessible>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QApplication>
#include <QTest>
#include <QThread>
#include <QElapsedTimer>
#include <TestWait.h>

using namespace dbtest;

namespace {

class FakeHost : public OutlineHost
{
public:
    int mode = 2;
    QString focus;
    QString book;
    QStringList topics;
    QString paneTopic;
    QVariantList toc;
    bool epub = false;
    int windows = 1;
    bool boardLocked = false;
    bool childMaps = false;
    int paneFocusCleared = 0;
    int restoresCancelled = 0;
    QVariantList tocAll() const override { return toc; }
    bool lockFocusNote() const override { return boardLocked; }
    void clearPaneFocus() override { ++paneFocusCleared; }
    void cancelPaneRestorePos() override { ++restoresCancelled; }
    bool isEpubDocument() const override { return epub; }
    int studyMode() const override { return mode; }
    bool hasChildMindMaps() const override { return childMaps; }
    QString notebookPaneTopic() const override { return paneTopic; }
    bool clearTopicFocusNote() override
    {
        focus.clear();
        return true;
    }
    int windowCount() const override { return windows; }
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
        QlModelTool::setUiStatus({}); // fold scales of earlier tests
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
    // Notebook T of 300 root notes n0 … n299 titled "note 0" … "note 299", saved; or another
    // notebook and prefix of note ids. Ordered stores that root order in the notebook, which
    // otherwise has none.
    void longNotebook(const QString &id = "T", const QString &prefix = "n", bool ordered = false)
    {
        QStringList roots;
        for (int i = 0; i < 300; ++i) {
            roots << prefix + QString::number(i);
            add(roots.last(), {{"topicid", id}, {"notetitle", QStringLiteral("note %1").arg(i)}});
        }
        topic(id, ordered ? roots.join('|') : QString(""));
        save();
    }
    void load(const QString &filter = {})
    {
        list->currTopic = "T";
        list->focusSearchText = filter;
        list->loadBookNotes();
    }
    // tree() loaded in a list that ticks rows, as choosing notes for Copy to Card Deck does.
    void tickingTree()
    {
        tree();
        load();
        list->setEditing(true);
        list->setAllowsMultipleSelection(true);
        list->reloadData();
        QApplication::processEvents();
    }
    QStringList shown() const
    {
        QStringList out;
        for (const OutlineRow *r : list->infoLst())
            out << r->noteid;
        return out;
    }
    // The row on screen that shows the note, or none.
    DigestTableViewCell *rowOf(const QString &id) const
    {
        for (int r = 0; r < list->numberOfRows(0); ++r)
            if (auto *cell = qobject_cast<DigestTableViewCell *>(list->widgetForRow({0, r}));
                cell && cell->note() && cell->note()->noteid() == id)
                return cell;
        return nullptr;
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
        EXPECT_GE(r->minHeight, 32);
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
    RecordingShell shell;
    list->disableEdit = true;
    load();
    EXPECT_EQ(shown(), (QStringList{"P", "Q", "R"}));
    EXPECT_EQ(tool()->getNoteFromId("Q")->mindlinks(), "P|R"); // read-only: shown, not written
    // The loop is reported whether or not the list may mend it.
    EXPECT_EQ(shell.analytics->names, QStringList{"OutlineLoopError"});
    list->disableEdit = false;
    load("");
    EXPECT_EQ(levels(), (QStringList{"P:0", "Q:1", "R:1"}));
    EXPECT_EQ(tool()->getNoteFromId("Q")->mindlinks(), "");
    EXPECT_EQ(tool()->getNoteFromId("P")->mindlinks(), "Q|R");
    EXPECT_EQ(shell.analytics->names.size(), 2);
    load("");
    EXPECT_EQ(shell.analytics->names.size(), 2); // mended: nothing more to report
}

TEST_F(Outline, PinchesThatMoveARememberedScaleCountForTheTours)
{
    RecordingShell shell;
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    struct Case
    {
        const char *topic;
        QVariantMap status; // remembered before the pinch
        double pinched;     // the scale when the fingers lift
        bool counted;
    };
    const QVariantMap tHalf{{"FoldScaleMap", QVariantMap{{"T", 0.5}}}};
    const QVariantMap tFull{{"FoldScaleMap", QVariantMap{{"T", 1.5}}}};
    const Case cases[] = {
        {"T", {}, 1.2, false},                                       // nothing remembered yet
        {"T", {{"FoldScaleMap", QVariantMap{{"U", 0.5}}}}, 1.2, false}, // only another notebook's
        {"T", tFull, 1.4, false},                                    // snaps back to the same end
        {"T", tFull, 0.7, true},
        {"T", tHalf, 1.1, true},
        {"T", {{"HomeFoldScale2", 0.5}}, 1.3, false},                // the home list's, not T's
        {"", {}, 0.6, false},
        {"", {{"HomeFoldScale2", 0.5}}, 1.3, true},
        {"", {{"HomeFoldScale2", 1.5}}, 1.3, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.topic).arg(c.pinched).toStdString());
        coach->setTaskOutlinePinchCount(3);
        QlModelTool::setUiStatus(c.status);
        list->currTopic = c.topic;
        list->setFoldScale(c.pinched);
        list->endPinch();
        EXPECT_EQ(coach->taskOutlinePinchCount(), c.counted ? 4 : 3);
        const double snapped = c.pinched < 1 ? 0.5 : 1.5;
        const QVariantMap status = QlModelTool::getUiStatus();
        EXPECT_EQ(QString(c.topic).isEmpty() ? status.value("HomeFoldScale2")
                                             : status.value("FoldScaleMap").toMap().value(c.topic),
                  QVariant(snapped));
    }
    // The counter lives in the application's defaults; every sixteenth pinch is reported.
    EXPECT_EQ(Archive::decode(shell.defaults.dataForKey("quillon_coachtaskstatus"))
                  .valueOr({}).toMap().value("taskOutlinePinchCount").toInt(),
              3);
    EXPECT_TRUE(shell.analytics->names.isEmpty());
    list->currTopic = "T";
    QlModelTool::setUiStatus(tFull);
    coach->setTaskOutlinePinchCount(14);
    for (double scale : {0.6, 1.4, 0.6, 1.4}) {
        list->setFoldScale(scale);
        list->endPinch();
    }
    EXPECT_EQ(coach->taskOutlinePinchCount(), 18);
    EXPECT_EQ(shell.analytics->names, QStringList{"OutlinePinch"});
    EXPECT_EQ(shell.analytics->last.value("count").toInt(), 16);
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

// Folding a parent while a child's title is being typed keeps what was typed and closes the
// editor, which would otherwise stand over a row that is no longer there. Folded while
// organising, the list says the store changed, so the quick-search pane's closing brings the
// map beside it up to date.
TEST_F(Outline, FoldingEndsATitleBeingTypedAndMarksTheStoreChanged)
{
    tree();
    load();
    list->beginEditNote(tool()->getNoteFromId("A1"));
    WAIT_FOR(list->titleEditingView(), 20000);
    list->titleEditingView()->textView()->setPlainText("Alpha one, retitled");
    list->dbDirty = false;
    list->toggleFoldOfNote(tool()->getNoteFromId("A"));
    EXPECT_EQ(list->titleEditingView(), nullptr);
    EXPECT_EQ(tool()->getNoteFromId("A1")->notetitle(), "Alpha one, retitled");
    EXPECT_EQ(shown(), (QStringList{"B", "A"}));
    EXPECT_TRUE(list->dbDirty);

    // Reading, the fold changes nothing the quick-search pane brings up to date.
    host.mode = 1;
    list->dbDirty = false;
    list->toggleFoldOfNote(tool()->getNoteFromId("A"));
    EXPECT_EQ(shown(), (QStringList{"B", "A", "A1", "A2", "A21"}));
    EXPECT_FALSE(list->dbDirty);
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

TEST_F(Outline, ReferencesQuestionsAndReviewsFilterAfterTheFetch)
{
    topic("T", "");
    topic("U", "");
    const qint32 card = qint32(QlNoteFlags::FlashcardMask);
    add("X", {{"topicid", "U"}, {"highlight_text", "kiwi fruit"}, // another notebook's note,
              {"zindex", qint32(QlNoteFlags::HasReferenceMask)}}); // which others show
    add("R", {{"evernoteid", "X"}});                                // T's reference to it
    add("qa", {{"notetitle", "question"}, {"highlight_text", "and its answer"}});
    add("due", {{"notetitle", "due card"}, {"zindex", card}});
    add("later", {{"notetitle", "later card"}, {"zindex", card}});
    add("idle", {{"notetitle", "idle card"}, {"zindex", card}});
    add("plain", {{"notetitle", "plain due"}}); // queued, but no card
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto review = [&](const QString &noteid, const QDateTime &time, bool visited, int ease) {
        store::Record *r = mainContext()->insertNewObject("Activity");
        r->setValueForKey("action", QStringLiteral("SpacedRepetition"));
        r->setValueForKey("noteid", noteid);
        r->setValueForKey("topicid", QStringLiteral("T"));
        r->setValueForKey("time", time);
        if (visited)
            r->setValueForKey("visited", true);
        r->setValueForKey("info", QStringLiteral("{\"ease\": %1}").arg(ease));
    };
    review("due", now.addSecs(-3600), false, 0);
    review("due", now.addDays(-3), true, 0); // last graded Hard
    review("later", now.addDays(3), false, 0);
    review("later", now.addDays(-2), true, 2); // last graded Easy
    review("plain", now.addSecs(-3600), false, 0);
    save();
    struct Case
    {
        const char *filter;
        QStringList expected; // in row order
    };
    const Case cases[] = {
        {"kiwi", {"R"}}, // found through the note it shows, listed as T's own row
        {"#QA#", {"qa"}},
        {"#OnlyDue#", {"due"}},
        {"#OnlyQueue#", {"due", "later"}}, // by review time
        {"#OnlyQueue# #ScoreEasy#", {"later"}},
        {"#OnlyQueue# #ScoreHard#|#ScoreEasy#", {"due", "later"}},
        {"#OnlyDue# #ScoreEasy#", {}},
        {"#OnlyQueue# #ScoreGood#", {}},
    };
    for (const Case &c : cases) {
        load(c.filter);
        EXPECT_EQ(shown(), c.expected) << c.filter;
    }
    load("kiwi");
    ASSERT_EQ(list->infoLst().size(), 1);
    EXPECT_EQ(list->infoLst().first()->note->highlight_text(), "kiwi fruit");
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
    // A memory warning empties the cache: every row is measured again, once.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UIApplicationDidReceiveMemoryWarningNotification"));
    load();
    EXPECT_EQ(list->heightMeasurements(), first + 11);
    load();
    EXPECT_EQ(list->heightMeasurements(), first + 11);
}

TEST_F(Outline, RowsAreMeasuredAsTheyComeNearTheView)
{
    // 300 root notes whose excerpts wrap to between one and eight lines.
    QStringList roots;
    for (int i = 0; i < 300; ++i) {
        roots << QStringLiteral("n%1").arg(i);
        add(roots.last(), {{"notetitle", QStringLiteral("note %1").arg(i)},
                           {"highlight_text", QString("a few words of excerpt ").repeated(1 + (i * 7) % 20)}});
    }
    topic("T", roots.join('|'));
    save();
    QTemporaryDir dir;
    const auto measuredAsDrawn = [&](const OutlineRow *row) {
        return row->maxHeight == DigestTableViewCell::getHeight(row->note, RowMetrics::forList(list.get(), row->level), 0);
    };
    const auto expectShownRowsMeasured = [&](const std::string &label) {
        const QList<TableIndex> shown = list->indexesForVisibleRows();
        ASSERT_FALSE(shown.isEmpty()) << label;
        for (const TableIndex &i : shown) {
            const OutlineRow *row = list->rowFromIndexPath(i);
            ASSERT_NE(row, nullptr) << label;
            EXPECT_FALSE(row->estimated) << label << " " << row->noteid.toStdString();
            EXPECT_TRUE(measuredAsDrawn(row)) << label << " " << row->noteid.toStdString();
            ASSERT_NE(list->widgetForRow(i), nullptr) << label;
            EXPECT_EQ(list->widgetForRow(i)->height(), int(row->currHeight)) << label << " " << row->noteid.toStdString();
        }
    };
    for (const double scale : {0.5, 1.5}) {
        list = std::make_unique<DigestTableView>();
        list->setHost(&host);
        list->resize(400, 600);
        list->show();
        QlModelTool::setUiStatus({{"FoldScaleMap", QVariantMap{{"T", scale}}}});
        const std::string label = "scale " + std::to_string(scale);
        load();
        ASSERT_EQ(list->infoLst().size(), 300) << label;
        // The first screen measured the rows near it, not the notebook.
        EXPECT_LT(list->heightMeasurements(), 100) << label;
        expectShownRowsMeasured(label + ", first screen");
        // Folded rows are measured without their texts' layout: a folded list's extent is
        // exact from the start.
        if (scale == 0.5) {
            qreal folded = 0;
            for (const OutlineRow *row : list->infoLst())
                folded += row->minHeight;
            EXPECT_EQ(list->rectForRow({0, 299}).bottom(), list->rectForRow({0, 0}).top() + folded) << label;
        }
        // From the bottom up in steps: the rows on the screen move by the step alone while the
        // rows above them are measured.
        list->setContentOffset(list->maximumContentOffset());
        expectShownRowsMeasured(label + ", at the bottom");
        for (int step = 0; step < 200 && list->contentOffset() > 0; ++step) {
            const TableIndex first = list->indexesForVisibleRows().first();
            const qreal before = list->rectForRow(first).top() - list->contentOffset();
            const qreal to = std::max<qreal>(0, list->contentOffset() - 25);
            const qreal moved = list->contentOffset() - to;
            list->setContentOffset(to);
            ASSERT_EQ(list->rectForRow(first).top() - list->contentOffset(), before + moved) << label << " step " << step;
        }
        expectShownRowsMeasured(label + ", scrolled up");
        // A PDF's pages are cut from every row's height: all are measured first.
        ASSERT_GE(list->renderToPDFFile(dir.filePath("outline.pdf"), QSizeF(612, 792)), 1) << label;
        for (const OutlineRow *row : list->infoLst()) {
            EXPECT_FALSE(row->estimated) << label << " " << row->noteid.toStdString();
            EXPECT_TRUE(measuredAsDrawn(row)) << label << " " << row->noteid.toStdString();
        }
        EXPECT_EQ(list->heightMeasurements(), 300) << label;
    }
}

// Notebook T of 40 roots r0 … r39 in that order, each with children rNc0 … rNc3; r2 folded.
// Lists of at least 50 notes show their first screen before the rest, which the fast worker
// reads and orders.
class FirstScreen : public Outline
{
protected:
    void SetUp() override
    {
        Outline::SetUp();
        list->firstScreenFrom = 50;
        host.paneTopic = "T";
        fast = AsyncTaskManager::initFast();
        DigestTableView::setFastTaskManager(fast.get());
    }
    void TearDown() override
    {
        list.reset();
        DigestTableView::setFastTaskManager(nullptr);
        fast.reset();
        Outline::TearDown();
    }
    void bigTree()
    {
        QStringList roots;
        for (int r = 0; r < 40; ++r) {
            QStringList children;
            for (int c = 0; c < 4; ++c) {
                children << QStringLiteral("r%1c%2").arg(r).arg(c);
                add(children.last(), {{"notetitle", QStringLiteral("child %1 of %2").arg(c).arg(r)}});
            }
            roots << QStringLiteral("r%1").arg(r);
            add(roots.last(), {{"notetitle", QStringLiteral("root %1").arg(r)}, {"mindlinks", children.join('|')}});
        }
        topic("T", roots.join('|'));
        tool()->getNoteFromId("r2")->_setMindClose(true);
        save();
    }
    // The rows (id:level) a list that reads every row before its first paint shows.
    QStringList wholeLoad()
    {
        DigestTableView whole;
        whole.setHost(&host);
        whole.resize(400, 600);
        whole.firstScreenFrom = 0;
        whole.show();
        whole.currTopic = "T";
        whole.loadBookNotes();
        QStringList out;
        for (const OutlineRow *r : whole.infoLst())
            out << QStringLiteral("%1:%2").arg(r->noteid).arg(r->level);
        return out;
    }
    void waitForTheRest() { WAIT_FOR(!list->showsFirstScreenOnly(), 10000); }
    std::unique_ptr<AsyncTaskManager> fast;
};

TEST_F(FirstScreen, ShowsTheTopRowsFirstThenEveryRowInTheSameOrder)
{
    struct Case
    {
        const char *name;
        // What the notebook gains before this case (each case keeps the earlier ones' notes).
        std::function<void()> change;
        // The first screen is the top of the whole list.
        bool top;
        // The rest read on the main thread at the next pass of the event loop.
        bool withoutWorker;
    };
    const Case cases[] = {
        {"roots in order", [] {}, true, false},
        {"roots in order, without the worker", [] {}, true, true},
        // A root the order does not name: the whole load puts it first, where the first screen,
        // read from that order, cannot know it; the rest puts it in its place.
        {"a root the order does not name",
         [&] {
             add("loose", {{"notetitle", "loose"}});
             save();
         },
         false, false},
        // Below the first screen: a draft branch, whose children the list leaves out, a child
        // that shows another note, and a root whose first note in page order is its third.
        {"a draft branch, a reference, pages",
         [&] {
             tool()->getNoteFromId("r30")->setPrimitiveValue("zindex", qint32(QlNoteFlags::DraftMask));
             add("ref", {{"evernoteid", "r1c0"}});
             tool()->getNoteFromId("r31")->setMindlinks("r31c0|ref|r31c1");
             tool()->getNoteFromId("r32c1")->setPrimitiveValue("startpage", 5);
             tool()->getNoteFromId("r32c2")->setPrimitiveValue("startpage", 3);
             save();
         },
         false, false},
    };
    bigTree();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const QStringList whole = wholeLoad();
        list = std::make_unique<DigestTableView>();
        list->setHost(&host);
        list->resize(400, 600);
        list->firstScreenFrom = 50;
        list->disableAsyncLoad = c.withoutWorker;
        list->show();
        QSignalSpy loaded(list.get(), &DigestTableView::loaded);
        load();
        ASSERT_TRUE(list->showsFirstScreenOnly());
        const QStringList first = levels();
        ASSERT_FALSE(first.isEmpty());
        EXPECT_LT(first.size(), whole.size() / 2);
        if (c.top) {
            EXPECT_EQ(first, whole.mid(0, first.size()));
        }
        // The folded root's children are not among them.
        EXPECT_FALSE(first.contains("r2c0:1"));
        // They fill the screen, and those on it are measured as drawn.
        EXPECT_GE(list->rectForRow({0, int(first.size()) - 1}).bottom(), list->viewport()->height());
        for (const TableIndex &i : list->indexesForVisibleRows()) {
            const OutlineRow *row = list->rowFromIndexPath(i);
            ASSERT_NE(row, nullptr);
            EXPECT_FALSE(row->estimated) << row->noteid.toStdString();
            ASSERT_NE(list->widgetForRow(i), nullptr);
        }
        EXPECT_EQ(loaded.count(), 0);
        waitForTheRest();
        EXPECT_EQ(levels(), whole);
        EXPECT_EQ(list->infoLstBack().size(), whole.size() + 4); // and the folded children
        EXPECT_EQ(loaded.count(), 1);
        // The tree as the rows link it: parents, places in their lists, first notes.
        DigestTableView reference;
        reference.setHost(&host);
        reference.resize(400, 600);
        reference.firstScreenFrom = 0;
        reference.show();
        reference.currTopic = "T";
        reference.loadBookNotes();
        ASSERT_EQ(reference.infoLstBack().size(), list->infoLstBack().size());
        const auto idOf = [](const OutlineRow *row) { return row ? row->noteid : QString("-"); };
        for (qsizetype i = 0; i < reference.infoLstBack().size(); ++i) {
            const OutlineRow *a = list->infoLstBack().at(i);
            const OutlineRow *b = reference.infoLstBack().at(i);
            EXPECT_EQ(idOf(a->parentNote), idOf(b->parentNote)) << a->noteid.toStdString();
            EXPECT_EQ(a->parentIndex, b->parentIndex) << a->noteid.toStdString();
            EXPECT_EQ(a->hasChildren, b->hasChildren) << a->noteid.toStdString();
            EXPECT_EQ(idOf(a->minInfo), idOf(b->minInfo)) << a->noteid.toStdString();
            EXPECT_EQ(a->note->firstText(), b->note->firstText()) << a->noteid.toStdString();
            EXPECT_EQ(a->minHeight, b->minHeight) << a->noteid.toStdString();
        }
    }
    // Under the size every row is read before the first paint.
    list->firstScreenFrom = 1000;
    load();
    EXPECT_FALSE(list->showsFirstScreenOnly());
    EXPECT_EQ(levels(), wholeLoad());
}

TEST_F(FirstScreen, WhatIsDoneBeforeTheRestComesActsOnEveryRow)
{
    bigTree();
    const QStringList whole = wholeLoad();
    const auto withoutChildrenOf = [&](const QString &root) {
        QStringList out = whole;
        out.removeIf([&](const QString &row) { return row.startsWith(root + "c"); });
        return out;
    };

    // Scrolled to the end of the first screen: the rest keeps the row in view where it stood,
    // and the whole list's end is reached after it.
    load();
    ASSERT_TRUE(list->showsFirstScreenOnly());
    list->setContentOffset(list->maximumContentOffset());
    const TableIndex top = list->indexesForVisibleRows().first();
    const QString topNote = list->rowFromIndexPath(top)->noteid;
    const qreal topOnScreen = list->rectForRow(top).top() - list->contentOffset();
    waitForTheRest();
    {
        const TableIndex now = list->indexesForVisibleRows().first();
        EXPECT_EQ(list->rowFromIndexPath(now)->noteid, topNote);
        EXPECT_EQ(list->rectForRow(now).top() - list->contentOffset(), topOnScreen);
    }
    for (int step = 0; step < 20 && list->contentOffset() < list->maximumContentOffset(); ++step)
        list->setContentOffset(list->maximumContentOffset());
    EXPECT_EQ(list->rowFromIndexPath(list->indexesForVisibleRows().last())->noteid, "r39c3");

    // A fold of a root on the first screen folds it in the whole list.
    list->setContentOffset(0);
    load();
    ASSERT_TRUE(list->showsFirstScreenOnly());
    list->expandOrCollapseNote(tool()->getNoteFromId("r0"));
    EXPECT_FALSE(list->showsFirstScreenOnly());
    EXPECT_EQ(levels(), withoutChildrenOf("r0"));
    list->expandOrCollapseNote(tool()->getNoteFromId("r0"));
    EXPECT_EQ(levels(), whole);

    // A search replaces the first screen, and the rest of the notebook never comes over it.
    load();
    ASSERT_TRUE(list->showsFirstScreenOnly());
    load("root 3");
    EXPECT_FALSE(list->showsFirstScreenOnly());
    const QStringList found = shown();
    EXPECT_TRUE(found.contains("r3") && found.contains("r39") && !found.contains("r4")) << found.join(' ').toStdString();
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown(), found);

    // An indent writes child lists from the whole list: the last root on the first screen goes
    // under the root before it, and the roots after the first screen stay in the notebook.
    load();
    ASSERT_TRUE(list->showsFirstScreenOnly());
    QString last;
    for (const OutlineRow *row : list->infoLst()) {
        if (row->level == 0)
            last = row->noteid;
    }
    const int k = last.mid(1).toInt();
    ASSERT_GT(k, 0);
    ASSERT_LT(k, 39);
    list->increaseLineLevel(last);
    EXPECT_FALSE(list->showsFirstScreenOnly());
    QStringList roots;
    for (int r = 0; r < 40; ++r) {
        if (r != k)
            roots << QStringLiteral("r%1").arg(r);
    }
    EXPECT_EQ(tool()->getTopicFromId("T")->mindlinks(), roots.join('|'));
    EXPECT_EQ(tool()->getNoteFromId(QStringLiteral("r%1").arg(k - 1))->mindlinks(),
              QStringLiteral("r%1c0|r%1c1|r%1c2|r%1c3|%2").arg(k - 1).arg(last));
    EXPECT_EQ(tool()->getNoteFromId(last)->mindlinks(), QStringLiteral("%1c0|%1c1|%1c2|%1c3").arg(last));
}

// While the rows of the rest are being made, a few at a pass: what the user does meanwhile acts
// on the whole list, and rows of a rest no longer wanted never come over the list.
TEST_F(FirstScreen, WhatIsDoneWhileTheRestIsMadeActsOnEveryRow)
{
    bigTree();
    const QStringList whole = wholeLoad();
    QStringList withoutR0 = whole;
    withoutR0.removeIf([](const QString &row) { return row.startsWith("r0c"); });
    QString topNote;
    qreal topOnScreen = 0;
    int k = -1;
    struct Case
    {
        const char *name;
        std::function<void()> act;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"scrolled to the end of the first screen, a row chosen",
         [&] {
             ASSERT_TRUE(list->focusNote(tool()->getNoteFromId("r1")));
             list->setContentOffset(list->maximumContentOffset());
             const TableIndex top = list->indexesForVisibleRows().first();
             topNote = list->rowFromIndexPath(top)->noteid;
             topOnScreen = list->rectForRow(top).top() - list->contentOffset();
         },
         [&] {
             EXPECT_EQ(levels(), whole);
             const TableIndex now = list->indexesForVisibleRows().first();
             EXPECT_EQ(list->rowFromIndexPath(now)->noteid, topNote);
             EXPECT_EQ(list->rectForRow(now).top() - list->contentOffset(), topOnScreen);
             EXPECT_EQ(list->getFocusNote(), tool()->getNoteFromId("r1"));
         }},
        {"a root folded",
         [&] { list->expandOrCollapseNote(tool()->getNoteFromId("r0")); },
         [&] {
             EXPECT_EQ(levels(), withoutR0);
             list->expandOrCollapseNote(tool()->getNoteFromId("r0"));
             EXPECT_EQ(levels(), whole);
         }},
        {"a search",
         [&] { load("root 3"); },
         [&] {
             const QStringList found = shown();
             EXPECT_TRUE(found.contains("r3") && found.contains("r39") && !found.contains("r4"))
                 << found.join(' ').toStdString();
             load();
             waitForTheRest();
         }},
        // Rows made before it and after it alike open fully.
        {"a pinch",
         [&] { list->setFoldScale(1.5); },
         [&] {
             EXPECT_EQ(levels(), whole);
             for (const OutlineRow *row : list->infoLstBack())
                 EXPECT_EQ(row->currHeight, row->maxHeight) << row->noteid.toStdString();
             list->setFoldScale(0.5);
         }},
        // An indent writes child lists from the whole list: the last root on the first screen
        // goes under the root before it, and the roots after the first screen stay.
        {"an indent",
         [&] {
             for (const OutlineRow *row : list->infoLst()) {
                 if (row->level == 0)
                     k = row->noteid.mid(1).toInt();
             }
             ASSERT_GT(k, 0);
             list->increaseLineLevel(QStringLiteral("r%1").arg(k));
         },
         [&] {
             QStringList roots;
             for (int r = 0; r < 40; ++r) {
                 if (r != k)
                     roots << QStringLiteral("r%1").arg(r);
             }
             EXPECT_EQ(tool()->getTopicFromId("T")->mindlinks(), roots.join('|'));
             EXPECT_EQ(list->infoLstBack().size(), whole.size() + 4);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        list->setContentOffset(0);
        list->restRowsPerPass = 20;
        load();
        ASSERT_TRUE(list->showsFirstScreenOnly());
        // One pass of the event loop at a time, until the worker's order is in and the first
        // rows of the rest are made.
        QElapsedTimer clock;
        clock.start();
        while (list->showsFirstScreenOnly() && list->restRowsMade() == 0 && clock.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        ASSERT_TRUE(list->showsFirstScreenOnly());
        ASSERT_GT(list->restRowsMade(), 0);
        ASSERT_LT(list->restRowsMade(), whole.size());
        c.act();
        waitForTheRest();
        // Passes of a rest no longer wanted would still be due now.
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents();
        c.check();
    }
}

// A child list that closes a loop or names a claimed note is mended by the main thread's read:
// the worker, which may not write, leaves it to it.
TEST_F(FirstScreen, AChildListToMendIsReadOnTheMainThread)
{
    bigTree();
    tool()->getNoteFromId("r34c0")->setMindlinks("r34"); // back to its parent
    save();
    load();
    ASSERT_TRUE(list->showsFirstScreenOnly());
    waitForTheRest();
    const auto names = [&](const QString &parent, const QString &child) {
        return tool()->getNoteFromId(parent)->mindlinks().split('|').contains(child);
    };
    EXPECT_FALSE(names("r34", "r34c0") && names("r34c0", "r34"));
    const QStringList got = levels();
    EXPECT_EQ(got, wholeLoad());
    EXPECT_EQ(list->infoLstBack().size(), 200);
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

// A scroll of the list closes a menu that points into it; one that points beside it, or into
// another window, stays for that view's own scroll to decide.
TEST_F(Outline, APopupMenuPointingIntoTheListClosesWhenTheListIsScrolled)
{
    QWidget window;
    window.resize(1000, 700);
    list->setParent(&window);
    // The fixture owns the list: the window must not take it down.
    const auto giveBack = qScopeGuard([this] { list->setParent(nullptr); });
    list->setGeometry(300, 0, 400, 600);
    window.show();
    QWidget other;
    other.resize(400, 300);
    other.show();
    struct Case
    {
        const char *name;
        QWidget *host;
        QRectF target; // in the host's window
        bool dismissed;
    } cases[] = {
        {"over a row", &window, QRectF(400, 100, 40, 20), true},
        {"across the list's left edge", &window, QRectF(290, 10, 20, 20), true},
        {"left of the list", &window, QRectF(50, 50, 40, 20), false},
        {"right of the list", &window, QRectF(720, 50, 40, 20), false},
        {"in another window, at the list's place there", &other, QRectF(350, 100, 40, 20), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PopupActionMenu menu({PopupActionMenuItem::itemWithTitleBlock(QStringLiteral("Copy"), [] {})});
        menu.showInView(c.host, c.target, false);
        ASSERT_EQ(PopupActionMenu::currentMenu(), &menu);
        list->checkPopupMenuClear();
        EXPECT_EQ(PopupActionMenu::currentMenu() == nullptr, c.dismissed);
        menu.dismissAnimated(false);
    }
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

TEST_F(ManyNotebooks, ReviewFiltersAndTheDecksSectionFetchOnlyTheirNotes)
{
    // Both lie beyond the first page of fifty: the query itself must pick them.
    const qint32 card = qint32(QlNoteFlags::FlashcardMask);
    tool()->getNoteFromId("m55")->setZindex(card);
    tool()->getNoteFromId("m57")->setZindex(card);
    store::Record *pending = mainContext()->insertNewObject("Activity");
    pending->setValueForKey("action", QStringLiteral("SpacedRepetition"));
    pending->setValueForKey("noteid", QStringLiteral("m55"));
    pending->setValueForKey("topicid", QStringLiteral("M"));
    pending->setValueForKey("time", QDateTime::currentDateTimeUtc().addSecs(-3600));
    // A deck whose card shows m52 (which is no flashcard itself).
    topic("D", "")->setOptions({{"CV3_FlashcardsDeck009", true}});
    add("k", {{"topicid", "D"}, {"evernoteid", "m52"}, {"zindex", card}});
    save();
    list->disableAsyncLoad = true;
    list->focusSearchText = "many #OnlyDue#";
    list->loadBookNotes();
    EXPECT_EQ(shown(), QStringList{"m55"});
    list->focusSearchText = "many";
    list->searchContextIndex = 2;
    list->loadBookNotes();
    QStringList got = shown();
    got.sort();
    EXPECT_EQ(got, (QStringList{"m52", "m55", "m57"}));
    list->searchContextIndex = 1; // notebooks: every note of M, a page at a time
    list->loadBookNotes();
    EXPECT_EQ(list->infoLst().size(), 50);
}

// Each library section searches the notebooks of its own scope: live notebooks of a document,
// decks only in the decks section, never history copies or notebooks without a document (the
// notes are flashcards, which the decks section lists).
TEST_F(ManyNotebooks, EachSectionSearchesTheNotebooksOfItsScope)
{
    const qint32 card = qint32(QlNoteFlags::FlashcardMask);
    topic("D", "")->setOptions({{"CV3_FlashcardsDeck009", true}});
    topic("H", "")->setValueForKey("historydate", kBase);
    topic("X", "")->setLocalbookmd5(QString());
    for (const char *t : {"M", "D", "H", "X"})
        add(QStringLiteral("w%1").arg(QLatin1String(t)),
            {{"topicid", QString::fromLatin1(t)}, {"notetitle", QStringLiteral("wombat")}, {"zindex", card}});
    save();
    list->disableAsyncLoad = true;
    list->focusSearchText = "wombat";
    const struct { int section; QStringList expected; } cases[] = {
        {0, {"wM"}}, {1, {"wM"}}, {2, {"wD", "wM"}}};
    for (const auto &c : cases) {
        list->searchContextIndex = c.section;
        list->loadBookNotes();
        QStringList got = shown();
        got.sort();
        EXPECT_EQ(got, c.expected) << "section " << c.section;
    }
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
    EXPECT_TRUE(QTest::qWaitFor([&] { return stops == 2; }, 20000));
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
    longNotebook();
    load();
    EXPECT_EQ(list->totalRows(), 300);
    EXPECT_LE(list->visibleRowWidgets().size(), 600 / 32 + 2);
    list->scrollToRow({0, 299}, VirtualTableView::ScrollPosition::Bottom);
    EXPECT_LE(list->visibleRowWidgets().size(), 600 / 32 + 2);
}

// Once the list rests, notes of rows off the screen let their values go (the records stay);
// a row scrolled into view reads its note again, and an edit made meanwhile is kept (the store
// lets go only of records without unsaved changes; the list's own saving may have written it).
TEST_F(Outline, NotesOffTheScreenLetTheirValuesGoAndComeBackIntoView)
{
    longNotebook();
    load();
    ASSERT_EQ(list->infoLst().size(), 300);
    auto noteAt = [&](int i) { return list->infoLst().at(i)->note; };
    QlBookNote *edited = noteAt(250);
    edited->setValueForKey(QStringLiteral("notetitle"), QStringLiteral("edited"));
    WAIT_FOR(noteAt(200)->isFault(), 30000);
    EXPECT_FALSE(noteAt(0)->isFault());
    EXPECT_EQ(edited->notetitle(), QStringLiteral("edited"));

    list->scrollToRow({0, 200}, VirtualTableView::ScrollPosition::Top);
    QApplication::processEvents();
    QStringList names;
    for (QWidget *w : list->visibleRowWidgets())
        names << w->accessibleName();
    EXPECT_FALSE(noteAt(200)->isFault());
    EXPECT_TRUE(names.contains(noteAt(200)->notetitle())) << names.join(", ").toStdString();
    WAIT_FOR(noteAt(0)->isFault(), 30000);
    EXPECT_FALSE(noteAt(200)->isFault());
    EXPECT_EQ(edited->notetitle(), QStringLiteral("edited"));
}

} // namespace

namespace {

// Paints the outline: rows at their heights, the selected row tinted, folded rows a line each.
// With CORVANELLE_SCREENSHOT_DIR set the pictures are kept there to be looked at.
TEST_F(Outline, PaintsRowsSelectionAndFolds)
{
    tree();
    tool()->getNoteFromId("B")->setHighlight_text(
        "A long excerpt that needs several lines in a row of four hundred points, so that its "
        "folded row shows one line of it and its full row all of them.");
    save();
    load();
    list->focusNote(tool()->getNoteFromId("A1"));
    auto shot = [&](const char *name) {
        QImage image(list->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        list->render(&image);
        if (const QByteArray dir = qgetenv("CORVANELLE_SCREENSHOT_DIR"); !dir.isEmpty())
            image.save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
        return image;
    };
    const QImage folded = shot("outline-folded");
    const QRect selected = list->rectForRow(list->selIndexPath()).toRect();
    // A selected row is tinted; the others keep the theme's outline colour.
    const QColor tinted = QlTheme::blend(QlTheme::color(QlTheme::Role::Tint, "Default"),
                                         QlTheme::color(QlTheme::Role::OutlineColor1, "Default"), 0.15);
    EXPECT_EQ(folded.pixel(list->width() - 70, selected.center().y()), tinted.rgb());
    const QRect other = list->rectForRow({0, 0}).toRect();
    EXPECT_EQ(folded.pixel(list->width() - 70, other.center().y()),
              QlTheme::color(QlTheme::Role::OutlineColor1, "Default").rgb());
    list->setFoldScale(1.5);
    const QImage full = shot("outline-full");
    const OutlineRow *b = list->rowOfNoteId("B");
    EXPECT_GT(b->maxHeight, b->minHeight);
    EXPECT_EQ(list->rectForRow({0, 0}).height(), b->maxHeight);
    EXPECT_NE(full, folded);
}

// A list that ticks rows shows each row's tick box and its fold marker side by side: a click on
// the box ticks the row, a click on the marker still folds its children, and a screen reader
// finds the box as a check box of the row that says whether the row is ticked and ticks it.
TEST_F(Outline, TickingRowsShowTheirTickBoxBesideTheFoldMarker)
{
    tickingTree();
    DigestTableViewCell *alpha = rowOf("A");
    ASSERT_NE(alpha, nullptr);
    ASSERT_TRUE(alpha->showsTickBox());
    const QRectF box = alpha->tickBoxFrame();
    // The marker's shape stands in the middle of its frame, 15 along and 11 down.
    const QPoint mark = (alpha->foldMarkerFrame().topLeft() + QPointF(15, 11)).toPoint();
    EXPECT_FALSE(box.contains(mark)) << "the box took the marker's place";
    const QColor markColor = QlTheme::blend(QlTheme::color(QlTheme::Role::Text, "Default"),
                                            QlTheme::color(QlTheme::Role::Background, "Default"), 0.7);
    const QImage shot = alpha->grab().toImage();
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    EXPECT_TRUE(near(shot.pixelColor(mark), markColor)) << qPrintable(shot.pixelColor(mark).name());
    bool ring = false;
    for (int x = int(box.left()); x <= int(box.right()) && !ring; ++x)
        ring = !near(shot.pixelColor(x, int(box.center().y())), shot.pixelColor(int(box.center().x()), int(box.center().y())));
    EXPECT_TRUE(ring) << "the box is drawn";

    // The box is a check box to a screen reader, unticked, and its toggle ticks the row.
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(alpha);
    ASSERT_NE(read, nullptr);
    QAccessibleInterface *tick = read->child(read->childCount() - 1);
    ASSERT_NE(tick, nullptr);
    EXPECT_EQ(tick->role(), QAccessible::CheckBox);
    EXPECT_EQ(read->indexOfChild(tick), read->childCount() - 1);
    EXPECT_FALSE(tick->state().checked);
    ASSERT_NE(tick->actionInterface(), nullptr);
    tick->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(alpha->ticked());
    EXPECT_TRUE(tick->state().checked);
    EXPECT_TRUE(read->state().checked);

    // A click on the box takes the tick back; one on the marker folds the children away.
    EXPECT_EQ(alpha->childAt(box.center().toPoint()), nullptr) << "the box is the row's own";
    QTest::mouseClick(alpha, Qt::LeftButton, {}, box.center().toPoint());
    WAIT_FOR(!alpha->ticked(), 3000);
    ASSERT_TRUE(shown().contains("A1"));
    // As a real click comes: to whatever the row shows at the point.
    QWidget *atMark = alpha->childAt(mark);
    ASSERT_NE(atMark, nullptr) << "the marker takes clicks";
    QTest::mouseClick(atMark, Qt::LeftButton, {}, atMark->mapFrom(alpha, mark));
    WAIT_FOR(!shown().contains("A1"), 3000);
}

// A screen reader's presses on tick boxes add up as clicks do: each ticks or unticks its own row
// and leaves the others' ticks, which the commands over the list (Copy to Card Deck) read.
TEST_F(Outline, ScreenReaderTicksAddUpAsClicksDo)
{
    tickingTree();
    auto press = [&](const QString &id) {
        DigestTableViewCell *cell = rowOf(id);
        if (!cell)
            return false;
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(cell);
        QAccessibleInterface *tick = read ? read->child(read->childCount() - 1) : nullptr;
        if (tick && tick->role() == QAccessible::CheckBox && tick->actionInterface())
            tick->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QApplication::processEvents();
        return true;
    };
    const struct
    {
        const char *press;
        QSet<QString> ticked;
    } steps[] = {
        {"B", {"B"}},
        {"A", {"A", "B"}},
        {"A1", {"A", "A1", "B"}},
        {"A", {"A1", "B"}}, // a second press takes back that row's tick alone
        {"B", {"A1"}},
    };
    for (const auto &step : steps) {
        ASSERT_TRUE(press(step.press)) << step.press;
        EXPECT_EQ(list->selNotes(), step.ticked) << "after pressing " << step.press;
    }
}

} // namespace

namespace {

class WriteBack : public Outline
{
protected:
    void SetUp() override
    {
        Outline::SetUp();
        host.paneTopic = "T";
        tree();
        load();
        NotificationCenter::defaultCenter()->addObserver(
            &guard, "RefreshAfterDBChange", nullptr, [this](const Notification &n) {
                if (n.userInfo.value("onlyOthers").toBool())
                    ++others;
            });
    }
    // Outdents A21 to be A's third child, as an outline edit leaves the rows.
    void outdentDeepest()
    {
        list->rowOfNoteId("A21")->level = 1;
        list->rowOfNoteId("A")->dirty = true;
        list->rowOfNoteId("A2")->dirty = true;
    }
    QString links(const char *id) { return tool()->getNoteFromId(id)->mindlinks(); }
    QObject guard;
    int others = 0;
};

TEST_F(WriteBack, DirtyRowsWriteTheirChildLists)
{
    outdentDeepest();
    list->updateDirty();
    EXPECT_EQ(links("A"), "A1|A2|A21");
    EXPECT_EQ(links("A2"), "");
    EXPECT_FALSE(list->rowOfNoteId("A2")->hasChildren);
    EXPECT_FALSE(list->rowOfNoteId("A")->dirty);
    EXPECT_EQ(others, 0); // one window: nobody else to tell
    // The root list from the shown top-level rows.
    list->topicLinksDirty = true;
    list->updateDirty();
    EXPECT_EQ(tool()->getTopicFromId("T")->mindlinks(), "B|A");
    EXPECT_FALSE(list->topicLinksDirty);
}

TEST_F(WriteBack, NothingIsWrittenFromFilteredRowsOrOtherNotebooks)
{
    load("alpha"); // A, A1, A2 shown; A21 and B filtered out
    list->rowOfNoteId("A")->dirty = true;
    list->topicLinksDirty = true;
    list->updateDirty();
    EXPECT_EQ(links("A"), "A1|A2");
    EXPECT_EQ(tool()->getTopicFromId("T")->mindlinks(), "B|A");
    QSignalSpy loaded(list.get(), &DigestTableView::loaded);
    EXPECT_TRUE(loaded.wait(2000)); // reloaded instead
    list->topicLinksDirty = false;

    host.paneTopic = "other";
    load();
    outdentDeepest();
    list->updateDirty();
    EXPECT_EQ(links("A"), "A1|A2");
    EXPECT_TRUE(list->rowOfNoteId("A")->dirty); // the marks wait
}

TEST_F(WriteBack, ABurstTellsOtherWindowsOnce)
{
    host.windows = 2;
    for (int i = 0; i < 10; ++i) {
        list->rowOfNoteId("A")->dirty = true;
        list->rowOfNoteId("A2")->dirty = true;
        list->rowOfNoteId("A21")->level = i % 2 ? 2 : 1;
        list->updateDirty();
    }
    EXPECT_EQ(others, 0);
    WAIT_FOR_EQ(others, 1, 20000);
    QTest::qWait(400); // a second announcement would come a moment after the first
    EXPECT_EQ(others, 1);
}

TEST_F(WriteBack, RootListGainsUnlinkedRootsOnly)
{
    // H (hidden) is a stored root with child C; U is linked by nobody.
    topic("R", "H|B2");
    add("H", {{"topicid", "R"}, {"mindlinks", "C"}, {"zindex", qint32(QlNoteFlags::HiddenMask)}});
    add("C", {{"topicid", "R"}, {"notetitle", "child of hidden"}});
    add("B2", {{"topicid", "R"}, {"notetitle", "linked root"}});
    add("U", {{"topicid", "R"}, {"notetitle", "unlinked"}});
    save();
    host.paneTopic = "R";
    list->currTopic = "R";
    list->loadBookNotes();
    QStringList roots;
    for (const OutlineRow *r : list->infoLst())
        if (r->level == 0)
            roots << r->noteid;
    EXPECT_EQ(roots.size(), 3); // C, U and B2 at the top
    const QString stored = tool()->getTopicFromId("R")->mindlinks();
    EXPECT_TRUE(stored.startsWith("H|")) << stored.toStdString();
    EXPECT_TRUE(stored.contains("U")) << stored.toStdString();
    EXPECT_FALSE(stored.contains("C")) << stored.toStdString();
    EXPECT_TRUE(stored.endsWith("B2")) << stored.toStdString();
}

TEST_F(WriteBack, BulkFoldsSkipSummariesAndDrafts)
{
    add("S", {{"notetitle", "summary"}, {"mindlinks", "B"},
              {"zindex", qint32(QlNoteFlags::SummaryMask)}});
    save();
    load();
    list->expandOrCollapseAll(false);
    EXPECT_TRUE(tool()->getNoteFromId("A")->_mindclose());
    EXPECT_TRUE(tool()->getNoteFromId("A2")->_mindclose());
    EXPECT_FALSE(tool()->getNoteFromId("S")->_mindclose());
    EXPECT_FALSE(tool()->getNoteFromId("B")->_mindclose()); // no children
    list->expandOrCollapseAll(true);
    EXPECT_FALSE(tool()->getNoteFromId("A2")->_mindclose());
    // The selection's sub-trees only.
    load();
    list->selectRow(list->indexPathOfRow(list->rowOfNoteId("A")));
    EXPECT_EQ(list->topNotes(), (QList<QlBookNote *>{tool()->getNoteFromId("A")}));
    list->multiExpandOrCollapse(false);
    EXPECT_TRUE(tool()->getNoteFromId("A")->_mindclose());
    EXPECT_TRUE(tool()->getNoteFromId("A2")->_mindclose());
}

} // namespace

namespace {

QStringList buttonTexts(QWidget *w)
{
    QStringList out;
    if (!w)
        return out;
    for (QPushButton *b : w->findChildren<QPushButton *>())
        out << b->text().trimmed() + (b->isEnabled() ? "" : " (off)");
    return out;
}

TEST_F(Outline, FootersFollowModeAndSearch)
{
    tree();
    host.mode = 2;
    host.paneTopic = "T"; // the notebook pane's outline writes its child lists
    load();
    EXPECT_EQ(buttonTexts(list->tableFooterView()), (QStringList{"New Line"}));
    {
        // Its plus picture stands before the words: two strokes across the picture, not a
        // blank square or the small dot of a symbol not known.
        const QPushButton *newLine = list->tableFooterView()->findChild<QPushButton *>();
        const QImage plus = newLine->icon().pixmap(newLine->iconSize()).toImage();
        ASSERT_FALSE(plus.isNull());
        QRect inked;
        for (int y = 0; y < plus.height(); ++y)
            for (int x = 0; x < plus.width(); ++x)
                if (qAlpha(plus.pixel(x, y)) > 128)
                    inked |= QRect(x, y, 1, 1);
        EXPECT_GE(inked.width(), plus.width() / 3) << "the plus reaches across";
        EXPECT_GE(inked.height(), plus.height() / 3) << "the plus reaches up and down";
    }
    // New Line: an empty note after the last row (beside it, under the same parent), its
    // title editor open; left empty it goes again.
    list->tableFooterView()->findChild<QPushButton *>()->click();
    ASSERT_EQ(list->infoLst().size(), 6);
    const QString made = list->infoLst().last()->noteid;
    EXPECT_EQ(levels().last(), made + ":2");
    EXPECT_EQ(tool()->getNoteFromId("A2")->mindlinks(), "A21|" + made);
    WAIT_FOR(list->titleEditingView(), 20000);
    EXPECT_EQ(list->titleEditingView()->note()->noteid(), made);
    list->endTitleEditing();
    EXPECT_EQ(tool()->getNoteFromId(made), nullptr);
    // Choosing several notes has no New Line; ending it brings it back.
    list->setEditing(true);
    EXPECT_EQ(list->tableFooterView(), nullptr);
    list->setEditing(false);
    EXPECT_EQ(buttonTexts(list->tableFooterView()), (QStringList{"New Line"}));
    load("alpha");
    EXPECT_EQ(buttonTexts(list->tableFooterView()), (QStringList{"Search in titles"}));
    QString posted;
    QObject guard;
    NotificationCenter::defaultCenter()->addObserver(
        &guard, "UpdateSearchText", nullptr,
        [&](const Notification &n) { posted = n.userInfo.value("text").toString(); });
    list->tableFooterView()->findChild<QPushButton *>()->click();
    EXPECT_EQ(posted, "alpha #OnlyTitle#");
    load("#OnlyFlag#");
    EXPECT_EQ(list->tableFooterView(), nullptr);
    list->showHidden = true;
    load("alpha");
    EXPECT_EQ(list->tableFooterView(), nullptr);
}

TEST_F(Outline, FocusHeaderAndLevels)
{
    tree();
    host.focus = "A2";
    load();
    EXPECT_TRUE(list->focusHeader());
    EXPECT_EQ(list->rectForRow({0, 0}).top(), 60);
    EXPECT_EQ(list->getNoteLevel("A21"), 0);
    EXPECT_EQ(list->getNoteLevel("nobody"), -1);
    host.focus.clear();
    load();
    EXPECT_FALSE(list->focusHeader());
    EXPECT_EQ(list->getNoteLevel("A21"), 2);
    list->sortType = 1;
    load();
    EXPECT_EQ(list->getNoteLevel("A21"), 0);
}

// The focus bar's and the footer's titles are drawn in the tint, as the list's buttons are:
// they showed in the plain text colour, which does not read as something to click.
TEST_F(Outline, TheFocusBarAndFooterTitlesAreInTheTint)
{
    tree();
    host.focus = "A2";
    load();
    const QColor tint = QlTheme::color(QlTheme::Role::Tint, QString());
    auto showsTint = [&tint](QWidget *w) {
        const QImage shot = w->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - tint.red()) + std::abs(c.green() - tint.green()) +
                        std::abs(c.blue() - tint.blue()) < 40)
                    return true;
            }
        return false;
    };
    ASSERT_TRUE(list->focusHeader());
    auto *bar = list->findChild<QWidget *>("focusContainer");
    ASSERT_NE(bar, nullptr);
    auto *focus = bar->findChild<QPushButton *>("focusButton");
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(showsTint(focus)) << qPrintable(focus->text());
    int crumbs = 0;
    for (QPushButton *b : bar->findChildren<QPushButton *>()) {
        if (b == focus || b->text().isEmpty())
            continue;
        ++crumbs;
        EXPECT_TRUE(showsTint(b)) << qPrintable(b->text());
    }
    EXPECT_GT(crumbs, 0);
    host.focus.clear();
    host.paneTopic = "T";
    load();
    const QPushButton *newLine = list->tableFooterView()->findChild<QPushButton *>();
    ASSERT_NE(newLine, nullptr);
    EXPECT_EQ(newLine->palette().color(QPalette::ButtonText), tint);
}

TEST_F(ManyNotebooks, GroupHeadersNarrowTheSearchAndPagesOfferMore)
{
    topic("N", "");
    add("n1", {{"topicid", "N"}, {"notetitle", "many from N"}, {"note_date", kBase.addSecs(100)}});
    save();
    list->disableAsyncLoad = true;
    list->focusSearchText = "many";
    list->loadBookNotes();
    ASSERT_EQ(list->sectionLst().size(), 2);
    EXPECT_EQ(list->sectionLst().at(0).topicid, "N");
    EXPECT_EQ(list->rectForHeader(0).height(), 30);
    EXPECT_EQ(buttonTexts(list->tableFooterView()), (QStringList{"Load More", "Search in titles"}));

    QString posted;
    QObject guard;
    NotificationCenter::defaultCenter()->addObserver(
        &guard, "UpdateSearchText", nullptr,
        [&](const Notification &n) { posted = n.userInfo.value("text").toString(); });
    list->scrollToTop();
    QApplication::processEvents();
    QWidget *header = nullptr;
    for (QWidget *w : list->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w->isVisible() && buttonTexts(w) == QStringList{"N"}) // narrow: the title alone
            header = w;
    }
    ASSERT_NE(header, nullptr) << "no group header for N";
    header->findChild<QPushButton *>()->click();
    EXPECT_EQ(posted, "many ###MAPHASHN");

    list->tableFooterView()->findChildren<QPushButton *>().first()->click();
    EXPECT_EQ(list->infoLst().size(), 61);
    EXPECT_EQ(buttonTexts(list->tableFooterView()), (QStringList{"Search in titles"}));
}

} // namespace

namespace {

TEST_F(Outline, DeckOrdersAreStoredAndSelectionWalksTheRows)
{
    auto *deck = topic("D", "");
    deck->setOptions({{"CV3_FlashcardsDeck009", true}});
    const QStringList texts{"pear", "Apple", "mango"};
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("k%1").arg(i), {{"topicid", "D"}, {"highlight_text", texts[i]},
                                           {"zindex", qint32(QlNoteFlags::FlashcardMask)},
                                           {"highlight_date", kBase.addSecs(i)}});
    save();
    host.mode = 3;
    list->currTopic = "D";
    list->loadBookNotes();
    EXPECT_TRUE(list->deckHeader());
    EXPECT_EQ(list->rectForHeader(0).height(), 50);
    EXPECT_EQ(shown(), (QStringList{"k0", "k1", "k2"})); // no order stored: creation date
    int focusChanged = 0;
    QObject guard;
    NotificationCenter::defaultCenter()->addObserver(&guard, "UpdateFromFocusChanged", nullptr,
                                                     [&](const Notification &) { ++focusChanged; });
    list->setDeckSortMode(3);
    EXPECT_EQ(shown(), (QStringList{"k1", "k2", "k0"})); // Apple, mango, pear
    EXPECT_EQ(tool()->getTopicFromId("D")->options().value("deckSortMode").toInt(), 3);
    EXPECT_EQ(focusChanged, 1);
    list->sortByRandom();
    const int seed = tool()->getTopicFromId("D")->options().value("deckSortMode").toInt();
    EXPECT_GE(seed, 256);
    EXPECT_EQ(list->deckSortMode(), seed);

    QlBookNote *first = list->infoLst().first()->note;
    QlBookNote *last = list->infoLst().last()->note;
    EXPECT_EQ(list->prevNote(first), nullptr);
    EXPECT_EQ(list->nextNote(last), nullptr);
    EXPECT_EQ(list->nextNote(first), list->infoLst().at(1)->note);
    EXPECT_EQ(list->prevNote(tool()->getNoteFromId(nid(1))), nullptr); // not shown

    // Editing: all rows selected turn the left button to "NONE".
    list->setEditing(true);
    list->setAllowsMultipleSelection(true);
    list->toggleSelAll();
    EXPECT_EQ(list->selNotes().size(), 3);
    QApplication::processEvents();
    bool none = false;
    for (QWidget *w : list->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        none = none || (w->isVisible() && buttonTexts(w).contains("NONE"));
    EXPECT_TRUE(none);
}

// The header's Sort opens the deck order menu, the application's menu in a popover (a screen
// reader reads its rows), with the stored order ticked; the row chosen is stored and the menu
// goes.
TEST_F(Outline, TheDeckOrderMenuTicksTheStoredOrderAndStoresTheOneChosen)
{
    auto *deck = topic("D", "");
    deck->setOptions({{"CV3_FlashcardsDeck009", true}, {"deckSortMode", 3}});
    for (int i = 0; i < 2; ++i)
        add(QStringLiteral("k%1").arg(i), {{"topicid", "D"}, {"highlight_text", "pear"},
                                           {"zindex", qint32(QlNoteFlags::FlashcardMask)}});
    save();
    host.mode = 3;
    list->resize(500, 600);
    list->show();
    list->currTopic = "D";
    list->loadBookNotes();
    QApplication::processEvents();
    QPushButton *sort = nullptr;
    for (QPushButton *b : list->viewport()->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == "Sort")
            sort = b;
    ASSERT_NE(sort, nullptr);

    struct Case
    {
        int stored;
        QList<int> ticks;
        int chosen;
        int storedAfter; // -1: a random seed
    } cases[] = {{3, {0, 0, 0, 1, 0}, 1, 1}, {256 + 7, {0, 0, 0, 0, 1}, 4, -1}, {0, {1, 0, 0, 0, 0}, 2, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        list->setDeckSortMode(c.stored);
        QApplication::processEvents();
        for (QPushButton *b : list->viewport()->findChildren<QPushButton *>())
            if (b->isVisible() && b->text() == "Sort")
                sort = b;
        QTest::mouseClick(sort, Qt::LeftButton);
        QPointer<QlUIPopoverController> popover = list->popover();
        ASSERT_TRUE(popover && popover->isPopoverVisible());
        auto *menu = qobject_cast<QlUIMenuController *>(popover->contentViewController());
        ASSERT_NE(menu, nullptr);
        QStringList titles;
        QList<int> ticks;
        for (const QVariant &row : menu->commandTable()) {
            titles << row.toMap().value("title").toString();
            ticks << row.toMap().value("checked").toInt();
        }
        EXPECT_EQ(titles, (QStringList{"Sort by Creation Date", "Sort by Due Date", "Sort by Document",
                                       "Sort by Text", "Sort by Random"}));
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(popover->popoverPreferContentSize(), QSize(300, 5 * 44));
        menu->didSelectRow(0, c.chosen);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(popover.isNull());
        const int stored = tool()->getTopicFromId("D")->options().value("deckSortMode").toInt();
        if (c.storedAfter < 0) {
            EXPECT_GE(stored, 256);
        } else {
            EXPECT_EQ(stored, c.storedAfter);
        }
        EXPECT_EQ(list->deckSortMode(), stored);
    }
}

// The deck's header shows its title as it stands: an "&" is no shortcut mark there, which a
// button would hide and draw as an underline under the next character.
TEST_F(Outline, TheDeckHeaderShowsItsTitleAsItStands)
{
    const QStringList titles{"Words & phrases", "A&B && C &"};
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const QString &title = titles.at(i);
        SCOPED_TRACE(title.toStdString());
        const QString id = QStringLiteral("D%1").arg(i);
        auto *deck = topic(id, "");
        deck->setTitle(title);
        deck->setOptions({{"CV3_FlashcardsDeck009", true}});
        add(QStringLiteral("k%1").arg(i), {{"topicid", id}, {"highlight_text", "pear"},
                                          {"zindex", qint32(QlNoteFlags::FlashcardMask)}});
        save();
        host.mode = 3;
        list->currTopic = id;
        list->loadBookNotes();
        QApplication::processEvents();
        QPushButton *filter = nullptr;
        for (QPushButton *b : list->viewport()->findChildren<QPushButton *>())
            if (b->accessibleName() == "Card filter" && b->isVisible())
                filter = b;
        ASSERT_NE(filter, nullptr);
        EXPECT_TRUE(QKeySequence::mnemonic(filter->text()).isEmpty());
        EXPECT_EQ(filter->text().replace("&&", "&").trimmed(), title);
    }
}

// The deck header's Select button draws its own plate of the selected tint while it is on or
// pressed, and nothing of the style's checked or sunken look; off, its face is the header's.
// The search header's Focus Only / All notes choice is the flat segmented control, kept in
// step with the list's setting both ways.
TEST_F(Outline, HeaderTogglesDrawTheirOwnLooks)
{
    auto *deck = topic("DS", "");
    deck->setTitle("Deck");
    deck->setOptions({{"CV3_FlashcardsDeck009", true}});
    add("ds1", {{"topicid", "DS"}, {"highlight_text", "pear"}, {"zindex", qint32(QlNoteFlags::FlashcardMask)}});
    save();
    host.mode = 3;
    list->resize(600, 600);
    list->show();
    list->currTopic = "DS";
    list->loadBookNotes();
    QApplication::processEvents();
    QPushButton *select = nullptr;
    for (QPushButton *b : list->viewport()->findChildren<QPushButton *>())
        if (b->isVisible() && b->text() == "Select")
            select = b;
    ASSERT_NE(select, nullptr);
    const QColor plate = QlTheme::color(QlTheme::Role::TintForSelected, QString());
    // Pixels of the plate's colour on the button's face, away from its title.
    const auto plated = [&](QPushButton *b) {
        const QImage face = b->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const double k = face.width() / double(b->width());
        int count = 0;
        for (int y = int(b->height() * 0.2 * k); y < int(b->height() * 0.8 * k); ++y)
            for (int x = int(b->width() * 0.12 * k); x < int(b->width() * 0.2 * k); ++x) {
                const QColor c = face.pixelColor(x, y);
                count += std::abs(c.red() - plate.red()) + std::abs(c.green() - plate.green()) +
                             std::abs(c.blue() - plate.blue()) <
                         12;
            }
        return count;
    };
    struct Case
    {
        const char *state;
        bool checked, down, plate;
    };
    const Case cases[] = {{"off", false, false, false}, {"on", true, false, true}, {"pressed", false, true, true}};
    for (const Case &c : cases) {
        select->setChecked(c.checked);
        select->setDown(c.down);
        EXPECT_EQ(plated(select) > 20, c.plate) << c.state;
    }
    select->setDown(false);
    select->setChecked(false);

    // The search header of a notebook with child maps.
    host.mode = 2;
    host.childMaps = true;
    for (const bool across : {false, true}) {
        list->searchAcrossFocus = across;
        list->currTopic = "T";
        list->focusSearchText = "pear";
        list->loadBookNotes();
        QApplication::processEvents();
        ASSERT_TRUE(list->searchHeader());
        const QList<FlatSegmentedControl *> controls = list->viewport()->findChildren<FlatSegmentedControl *>();
        FlatSegmentedControl *choice = nullptr;
        for (FlatSegmentedControl *f : controls)
            if (f->isVisible())
                choice = f;
        ASSERT_NE(choice, nullptr) << across;
        EXPECT_EQ(choice->titleForSegment(0), "Focus Only");
        EXPECT_EQ(choice->titleForSegment(1), "All notes");
        EXPECT_EQ(choice->selectedSegmentIndex(), across ? 1 : 0);
        choice->tapSegment(across ? 0 : 1);
        QApplication::processEvents();
        EXPECT_EQ(list->searchAcrossFocus, !across);
    }
}

// A deck title wider than a narrow list ends in "…" with the whole title under the pointer;
// Sort and Select keep their words and lie beside the title, not over it. (Centred in a
// button too narrow for it, "Desktop Deck" showed as "sktop Decl".)
TEST_F(Outline, TheDeckHeaderFitsALongTitleBetweenItsButtons)
{
    struct Case
    {
        int width;
        QString title;
        bool cut;
    };
    const Case cases[] = {
        {300, "Desktop Deck of the long words", true},
        {300, "Desk", false},
        {800, "Desktop Deck of the long words", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2").arg(c.title).arg(c.width).toStdString());
        const QString id = QStringLiteral("W%1").arg(n);
        auto *deck = topic(id, "");
        deck->setTitle(c.title);
        deck->setOptions({{"CV3_FlashcardsDeck009", true}});
        add(QStringLiteral("w%1").arg(n++), {{"topicid", id}, {"highlight_text", "pear"},
                                           {"zindex", qint32(QlNoteFlags::FlashcardMask)}});
        save();
        host.mode = 3;
        list->resize(c.width, 600);
        list->show();
        list->currTopic = id;
        list->loadBookNotes();
        QApplication::processEvents();
        QPushButton *filter = nullptr, *sort = nullptr, *select = nullptr;
        for (QPushButton *b : list->viewport()->findChildren<QPushButton *>()) {
            if (!b->isVisible())
                continue;
            if (b->accessibleName() == "Card filter")
                filter = b;
            else if (b->text() == "Sort")
                sort = b;
            else if (b->text() == "Select")
                select = b;
        }
        ASSERT_TRUE(filter && sort && select);
        EXPECT_EQ(filter->accessibleDescription(), c.title);
        EXPECT_EQ(filter->toolTip(), c.cut ? c.title : QString());
        EXPECT_GE(sort->width(), sort->fontMetrics().horizontalAdvance("Sort"));
        EXPECT_GE(select->width(), select->fontMetrics().horizontalAdvance("Select"));
        EXPECT_LE(sort->geometry().right(), filter->geometry().left());
        EXPECT_LE(filter->geometry().right(), select->geometry().left());
        EXPECT_LE(select->geometry().right(), list->viewport()->width());
        // The header's three titles are plain 15 points, unlike the list's bold footers.
        for (QPushButton *b : {filter, sort, select}) {
            EXPECT_EQ(b->font().pointSizeF(), 15) << b->text().toStdString();
            EXPECT_FALSE(b->font().bold()) << b->text().toStdString();
        }
    }
}

} // namespace

namespace {

TEST_F(Outline, FocusRequestsLeaveTheFocusOnlyWhenAllowed)
{
    tree();
    host.focus = "A2";
    load();
    EXPECT_EQ(shown(), (QStringList{"A21"}));
    bool asked = false;
    list->confirmLeaveFocus = [&] {
        asked = true;
        return false;
    };
    const QVariantMap request{{"noteid", "B"}, {"quitFocusIfNeeded", true}, {"alert", true}};
    list->focusNoteInDigestView(request);
    EXPECT_TRUE(asked);
    EXPECT_EQ(host.focus, "A2");
    EXPECT_EQ(list->getFocusNote(), nullptr);
    list->confirmLeaveFocus = [] { return true; };
    list->focusNoteInDigestView(request);
    EXPECT_TRUE(host.focus.isEmpty());
    EXPECT_EQ(list->getFocusNote(), tool()->getNoteFromId("B"));
    EXPECT_EQ(list->infoLst().size(), 5);
    // Without "quitFocusIfNeeded" a note outside the focus is left alone.
    host.focus = "A2";
    load();
    list->focusNoteInDigestView({{"noteid", "B"}});
    EXPECT_EQ(host.focus, "A2");
}

// Below its last row the list shows the colour its host gives it as the window's, as the
// library's notes list does in a dark theme; it showed the white of text fields there.
TEST_F(Outline, TheAreaBelowTheRowsTakesTheWindowColour)
{
    tree();
    load();
    QPalette dark = list->palette();
    dark.setColor(QPalette::Window, QColor(60, 60, 60));
    list->setPalette(dark);
    const QImage shot = list->viewport()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 5), QColor(60, 60, 60));
}

TEST_F(Outline, FocusRequestsAreIgnoredWhenLockedOrForAnotherView)
{
    tree();
    load();
    list->lockFocusDigest = true;
    list->focusNoteInDigestView({{"noteid", "A1"}});
    EXPECT_EQ(list->getFocusNote(), nullptr);
    list->lockFocusDigest = false;
    QWidget elsewhere;
    list->focusNoteInDigestView({{"noteid", "A1"}, {"view", QVariant::fromValue<QObject *>(&elsewhere)}});
    EXPECT_EQ(list->getFocusNote(), nullptr);
    list->focusNoteInDigestView({{"noteid", "A1"}});
    EXPECT_EQ(list->getFocusNote(), tool()->getNoteFromId("A1"));
    EXPECT_EQ(host.restoresCancelled, 1); // the pane's pending scroll return would move it away
    // While the board holds its focus, a request outside the focused branch clears only the
    // pane's selection: the branch stays focused.
    host.focus = "A2";
    load();
    host.boardLocked = true;
    list->focusNoteInDigestView({{"noteid", "B"}, {"quitFocusIfNeeded", true}});
    EXPECT_EQ(host.focus, "A2");
    EXPECT_EQ(host.paneFocusCleared, 1);
    EXPECT_EQ(shown(), (QStringList{"A21"}));
}

TEST_F(Outline, FocusOnANoteInsideAChildMapSelectsItsHead)
{
    topic("T", "M");
    add("M", {{"notetitle", "child map"}, {"mindlinks", "M1"},
              {"zindex", qint32(QlNoteFlags::DraftMask)}});
    add("M1", {{"notetitle", "inside"}});
    save();
    ASSERT_TRUE(tool()->getNoteFromId("M")->draft());
    load();
    EXPECT_EQ(shown(), (QStringList{"M"})); // the branch stays folded away below its head
    list->focusNoteInDigestView({{"noteid", "M1"}});
    EXPECT_EQ(list->getFocusNote(), tool()->getNoteFromId("M"));
}

} // namespace

namespace {

TEST_F(Outline, APinchKeepsItsRowStillAndShrinksItPastTheFoldedEnd)
{
    topic("T", "");
    for (int i = 0; i < 40; ++i)
        add(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')),
            {{"notetitle", QStringLiteral("row %1").arg(i)},
             {"highlight_text", QString("words that wrap over several lines of the row ").repeated(3)},
             {"note_date", kBase.addSecs(-i)}});
    save();
    load();
    list->setContentOffset(400);
    const QPoint at(100, 300);
    const TableIndex pinched = list->indexAt(at);
    ASSERT_GE(pinched.row, 0);
    const qreal screenTop = list->rectForRow(pinched).top() - list->contentOffset();
    list->beginPinch(at);
    list->updateForPinchScale(2.0); // 0.5 -> 1.0
    EXPECT_DOUBLE_EQ(list->foldScale(), 1.0);
    EXPECT_NEAR(list->rectForRow(pinched).top() - list->contentOffset(), screenTop, 1.0);
    const OutlineRow *row = list->rowFromIndexPath(pinched);
    EXPECT_DOUBLE_EQ(row->currHeight, (row->minHeight + row->maxHeight) / 2);
    list->updateForPinchScale(0.5); // asks for 0.25: the pinched row at half its folded height
    EXPECT_DOUBLE_EQ(list->foldScale(), 0.5);
    EXPECT_DOUBLE_EQ(row->currHeight, row->minHeight / 2);
    EXPECT_DOUBLE_EQ(list->rowFromIndexPath({0, 0})->currHeight, list->rowFromIndexPath({0, 0})->minHeight);
    list->endPinch();
    EXPECT_DOUBLE_EQ(row->currHeight, row->minHeight);
    EXPECT_DOUBLE_EQ(QlModelTool::getUiStatus().value("FoldScaleMap").toMap().value("T").toDouble(), 0.5);
    // A mouse pinch: Ctrl+wheel notches, resting after a quiet moment.
    QWheelEvent wheel(QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 600),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_GT(list->foldScale(), 1.0);
    WAIT_FOR(qFuzzyCompare(list->foldScale(), 1.5), 20000);
}

TEST_F(Outline, AReloadDuringAPinchKeepsTheScaleThePinchReached)
{
    // Unfolding rows outgrow the list and bring its scroll bar: the narrower list reloads while
    // the pinch (or the Ctrl+wheel) is still going on.
    topic("T", "");
    for (int i = 0; i < 12; ++i)
        add(QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')),
            {{"notetitle", QStringLiteral("row %1").arg(i)},
             {"highlight_text", QString("words that wrap over several lines of the row ").repeated(3)},
             {"note_date", kBase.addSecs(-i)}});
    save();
    load();
    ASSERT_DOUBLE_EQ(list->foldScale(), 0.5);
    list->beginPinch(QPoint(100, 40));
    list->updateForPinchScale(3.0);
    ASSERT_DOUBLE_EQ(list->foldScale(), 1.5);
    list->loadBookNotes();
    EXPECT_DOUBLE_EQ(list->foldScale(), 1.5);
    const OutlineRow *row = list->rowFromIndexPath({0, 3});
    ASSERT_TRUE(row);
    EXPECT_GT(row->maxHeight, row->minHeight);
    EXPECT_DOUBLE_EQ(row->currHeight, row->maxHeight);
    list->endPinch();
    EXPECT_DOUBLE_EQ(list->foldScale(), 1.5);
    EXPECT_DOUBLE_EQ(QlModelTool::getUiStatus().value("FoldScaleMap").toMap().value("T").toDouble(), 1.5);
    // Outside a pinch a reload takes the stored scale, as ever.
    list->loadBookNotes();
    EXPECT_DOUBLE_EQ(list->foldScale(), 1.5);
}

} // namespace

namespace {

TEST_F(Outline, DocumentModeListsTheOpenDocumentInPageOrder)
{
    topic("T", "");
    add("p3", {{"notetitle", "page three"}, {"startpage", 3}, {"startpos", "10,500"}});
    add("p1", {{"notetitle", "page one"}, {"startpage", 1}, {"startpos", "10,500"}});
    add("p1low", {{"notetitle", "page one lower"}, {"startpage", 1}, {"startpos", "10,100"}});
    add("free", {{"notetitle", "no page"}});
    add("other", {{"notetitle", "other document"}, {"bookmd5", docB()}, {"startpage", 1}});
    add("grp", {{"notetitle", "group"}, {"startpage", 2}});
    add("m1", {{"notetitle", "merged one"}, {"startpage", 2}, {"groupnoteid", "grp"}});
    add("m2", {{"notetitle", "merged two"}, {"startpage", 2}, {"groupnoteid", "grp"}});
    save();
    host.mode = 0;
    host.book = docA();
    load();
    EXPECT_TRUE(list->focusBookMode());
    EXPECT_EQ(shown(), (QStringList{"p1", "p1low", "grp", "p3"}));
    // Without an open document the notebook's notes with a page, merged ones left out.
    host.book.clear();
    load();
    QStringList got = shown();
    got.sort();
    EXPECT_EQ(got, (QStringList{"grp", "other", "p1", "p1low", "p3"}));
}

TEST_F(Outline, ReviewListsHaveOneSectionPerDueDay)
{
    // Notes newest first (the review list's order); each due at noon, local time, on a day.
    const QDate day0(2026, 3, 10);
    struct Due
    {
        const char *id;
        int day;
    };
    // Each case in a notebook of its own.
    auto seed = [&](const QString &nb, std::initializer_list<Due> dues) {
        topic(nb, "");
        int age = 0;
        for (const Due &d : dues) {
            const QString id = nb + d.id;
            add(id, {{"topicid", nb}, {"notetitle", id}, {"note_date", kBase.addSecs(-60 * age++)}});
            store::Record *due = mainContext()->insertNewObject("Activity");
            due->setValueForKey("action", "SpacedRepetition");
            due->setValueForKey("topicid", nb);
            due->setValueForKey("noteid", id);
            due->setValueForKey("time", QDateTime(day0.addDays(d.day), QTime(12, 0)).toUTC());
        }
    };
    seed("S", {{"a", 0}, {"b", 0}, {"c", 0}});
    seed("R", {{"a", 2}, {"b", 2}, {"c", 0}, {"d", 1}, {"e", 2}});
    save();
    auto sections = [&](const QString &nb) {
        list->sortType = 2;
        list->currTopic = nb;
        list->loadBookNotes();
        QStringList out;
        for (const OutlineSection &s : list->sectionLst())
            out << QStringLiteral("%1@%2:%3").arg(s.modifiedDate).arg(s.offset).arg(s.count);
        return out;
    };
    EXPECT_EQ(sections("S"), (QStringList{"2026 Mar 10@0:3"}));
    // A day that comes back later starts a section of its own: groups follow the rows.
    EXPECT_EQ(sections("R"), (QStringList{"2026 Mar 12@0:2", "2026 Mar 10@2:1", "2026 Mar 11@3:1",
                                          "2026 Mar 12@4:1"}));
    EXPECT_EQ(list->noteFromIndexPath({2, 0})->noteid(), "Rd");
}

TEST_F(Outline, LoadsWaitWhileALongOperationLetsInputThrough)
{
    tree();
    QTemporaryDir dir;
    AppEnvironment env;
    env.dbFolder = dir.path();
    env.createFirstWindow = false;
    auto app = std::make_unique<AppDelegate>(env);
    app->setInRunLoop(true);
    QSignalSpy loaded(list.get(), &DigestTableView::loaded);
    list->currTopic = "T";
    list->loadBookNotes(tool()->getNoteFromId("A21"));
    list->loadBookNotes(tool()->getNoteFromId("A21")); // a burst still loads once
    QTest::qWait(500);
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_TRUE(list->infoLst().isEmpty());
    app->setInRunLoop(false);
    WAIT_FOR_EQ(loaded.count(), 1, 20000);
    QTest::qWait(300);
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(list->noteFromIndexPath(list->selIndexPath())->noteid(), "A21");
    app.reset();
}

TEST_F(Outline, EpubChaptersPlaceContentsEntriesByTheirStoredPercentages)
{
    // Chapter 2 has two contents entries; the reader stored where their links fall.
    QlTopic *t = topic("T", "");
    t->setOptions({{"bookGroupNotes",
                    QVariantMap{{docA(), QVariantMap{{"tocNoteIds", QStringList{"c0", "c1"}}}}}}});
    host.toc = {QVariantMap{{"level", 0}, {"link", "ch2.xhtml"}},
                QVariantMap{{"level", 1}, {"parent", 0}, {"link", "ch2.xhtml#s1"}}};
    store::Record *setting = tool()->getSetting();
    ASSERT_NE(setting, nullptr);
    setting->setValueForKey(
        "uistatus",
        QVariantMap{{"epubpercents",
                     QVariantMap{{docA(), QVariantMap{{"ch2.xhtml", 0.0}, {"ch2.xhtml#s1", 50.0}}}}}});
    add("c1", {{"notetitle", "Section"}, {"startpage", 2}});
    add("c0", {{"notetitle", "Chapter two"}, {"startpage", 2}});
    add("n70", {{"notetitle", "late"}, {"startpage", 2}, {"startpos", "/body/p[9]|4|70"}});
    add("n30", {{"notetitle", "early"}, {"startpage", 2}, {"startpos", "/body/p[2]|4|30"}});
    add("n1", {{"notetitle", "chapter one"}, {"startpage", 1}, {"startpos", "/body/p[5]|0|90"}});
    save();
    host.mode = 0;
    host.book = docA();
    host.epub = true;
    list->displayTocNotes = true;
    load();
    EXPECT_EQ(levels(), (QStringList{"n1:0", "c0:0", "n30:1", "c1:1", "n70:2"}));
    EXPECT_EQ(list->rowOfNoteId("c1")->percent, 50.0);
    EXPECT_EQ(list->rowOfNoteId("n70")->percent, 70.0);
}

namespace {
// The cell of the list that shows the note, or null.
DigestTableViewCell *cellOf(DigestTableView *list, const QString &noteid)
{
    for (QWidget *w : list->visibleRowWidgets()) {
        auto *cell = qobject_cast<DigestTableViewCell *>(w);
        if (cell && cell->note() && cell->note()->noteid() == noteid)
            return cell;
    }
    return nullptr;
}
} // namespace

TEST_F(Outline, AnOpenRowMenuActsOnItsNotesRowAfterAReload)
{
    tree();
    load();
    DigestTableViewCell *beta = cellOf(list.get(), "B");
    ASSERT_NE(beta, nullptr);
    int fired = 0;
    auto onRow = PopupActionMenuItem::itemWithTitleTargetAction("Row", beta,
                                                                [&](PopupActionMenuItemView *) { ++fired; });
    auto other = PopupActionMenuItem::itemWithTitleTargetAction("Other", list.get(), {});
    PopupActionMenu menu({onRow, other});
    menu.showInView(list.get(), QRectF(10, 10, 40, 20), false);
    ASSERT_EQ(PopupActionMenu::currentMenu(), &menu);
    // B moves below A's branch: the rows show other notes now.
    tool()->getTopicFromId("T")->setMindlinks("A|B");
    save();
    load();
    auto *target = qobject_cast<DigestTableViewCell *>(onRow->target());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->note()->noteid(), "B");
    EXPECT_EQ(target, cellOf(list.get(), "B"));
    EXPECT_EQ(other->target(), list.get());
    menu.dismissAnimated(false);
}

namespace {
class ForumMindMapController : public QObject
{
    Q_OBJECT
};
} // namespace

TEST_F(Outline, FocusRequestsReachNotebookListsAndMiniMapRequestsTheOthers)
{
    tree();
    // The notebook list, and a list of every notebook's notes; both inside a pane.
    QWidget pane;
    list->setParent(&pane);
    pane.show();
    list->show();
    load();
    DigestTableView search(&pane);
    search.setHost(&host);
    search.searchContextIndex = 1;
    search.sortType = 1;
    search.disableAsyncLoad = true;
    search.focusSearchText = "Alpha";
    search.loadBookNotes();
    ASSERT_NE(search.rowOfNoteId("A1"), nullptr);
    ForumMindMapController miniMap;
    QObject otherSender;
    struct Case
    {
        QObject *sender;
        bool onlyForum;
        bool notebookReacts;
        bool searchReacts;
    };
    const Case cases[] = {{nullptr, false, true, false},
                          {&otherSender, true, true, false},
                          {&miniMap, false, true, false},
                          {&miniMap, true, false, true}};
    auto selected = [](DigestTableView &l) {
        QlBookNote *n = l.noteFromIndexPath(l.selIndexPath());
        return n ? n->noteid() : QString();
    };
    for (int i = 0; i < 4; ++i) {
        const Case &c = cases[i];
        const QString id = i % 2 ? "A1" : "A2";
        NotificationCenter::defaultCenter()->postNotificationName(
            "FocusNoteInDigestView", c.sender, {{"noteid", id}, {"onlyForum", c.onlyForum}});
        EXPECT_EQ(selected(*list) == id, c.notebookReacts) << i;
        EXPECT_EQ(selected(search) == id, c.searchReacts) << i;
        list->setSelIndexPathReloadShift({-1, -1}, false, false);
        search.setSelIndexPathReloadShift({-1, -1}, false, false);
    }
    list->setParent(nullptr);
}

TEST_F(Outline, WidthChangesReloadOnceAfterTheyStop)
{
    tree();
    load();
    QSignalSpy loaded(list.get(), &DigestTableView::loaded);
    for (int w : {390, 380, 370})
        list->resize(w, 600);
    QTest::qWait(700);
    EXPECT_EQ(loaded.count(), 1);
    list->lockRelayout = true;
    list->resize(350, 600);
    QTest::qWait(700);
    EXPECT_EQ(loaded.count(), 1);
    // Periodic host work at most once in 10 s.
    DigestTableView fresh;
    EXPECT_FALSE(fresh.checkDrityThenClear()); // made just now
}

// The reload for a new width reads the rows again from an empty list; the list stays where it
// was scrolled to rather than going back to its top.
TEST_F(Outline, AReloadForANewWidthKeepsTheListWhereItWas)
{
    longNotebook();
    load();
    QSignalSpy loaded(list.get(), &DigestTableView::loaded);
    // The reload the first layout asks for: its scroll bar narrows the rows.
    WAIT_FOR(loaded.count() >= 1, 20000);
    list->scrollToRow({0, 200}, VirtualTableView::ScrollPosition::Top);
    const qreal offset = list->contentOffset();
    ASSERT_GT(offset, 0);
    const qsizetype before = loaded.count();
    list->resize(380, 600);
    WAIT_FOR(loaded.count() > before, 20000);
    EXPECT_EQ(list->contentOffset(), offset);
    QStringList names;
    for (QWidget *w : list->visibleRowWidgets())
        names << w->accessibleName();
    EXPECT_TRUE(names.contains(list->infoLst().at(200)->note->notetitle())) << names.join(", ").toStdString();
}

// A reload of the same list (its notes changed: a sync, an edit in another pane) keeps the
// first row in view where it was on screen, found by its note as rows above it come and go;
// when that note is gone, the row that followed it takes its place, and when it is folded away,
// the row that folds it. Another notebook or a search is another list, which starts at its top.
// A many-notebooks list keeps the pages loaded on request that the reader is in; a grouped list
// keeps a note under its group, and a group gone gives way to the group that followed it.
enum class PlaceList {
    Notebook, // notebook T of 300 roots, n150 with 40 children k00 … k39 (and U of 300 more)
    Pages,    // notebooks searched for "quokka": P's 170 notes, three pages of 50 loaded
    Groups,   // notebooks searched for "wombat", grouped: G1, G2, G3 of 40 notes each
    ByDate,   // notebook T's list by date over the notebooks S and T the pane lists: one group
              // of T's 60 notes
};
enum class PlaceChange {
    AddAbove, RemoveAbove, RemoveFirstInView, FoldParent, OtherNotebook, Search, MoveToNextGroup, RemoveGroup,
    // Rows above removed, then two reloads fetching in the background, the second started while
    // the first's fetch runs (the rows are gone until a completion).
    RemoveAboveReloadingInTheBackground,
    AddNewestToS, // a note of S first in the list
};
enum class Lands {
    Kept,          // 10 of its height above the top of the view, as before
    UnderItsHeader, // its group's header at the top of the view, the row under it
    RowAtTop,      // its top at the top of the view
    ListTop,       // the list at its top
};
struct PlaceCase
{
    const char *name;
    PlaceList list;
    const char *inView; // the note of the first row in view before the change
    PlaceChange change;
    const char *firstInView; // the note of the first row in view after the reload (null: the
                             // new list's first row)
    Lands lands;
};

void PrintTo(const PlaceCase &c, std::ostream *out)
{
    *out << c.name;
}

class OutlinePlace : public Outline, public testing::WithParamInterface<PlaceCase>
{
protected:
    void TearDown() override
    {
        DigestTableView::setFastTaskManager(nullptr);
        Outline::TearDown();
        fast.reset();
    }
    std::unique_ptr<AsyncTaskManager> fast;
    // Notes of notebook `id` titled `word` and a number, the first the newest.
    void notesOf(const QString &id, const QString &prefix, const QString &word, int count, int newest)
    {
        topic(id, "");
        for (int i = 0; i < count; ++i) {
            const QDateTime date = kBase.addSecs(-newest - i);
            add(QStringLiteral("%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0')),
                {{"topicid", id},
                 {"notetitle", QStringLiteral("%1 %2 %3").arg(word, id).arg(i, 3, 10, QLatin1Char('0'))},
                 {"note_date", date},
                 {"highlight_date", date}});
        }
    }
    void makeList(PlaceList kind)
    {
        switch (kind) {
        case PlaceList::Notebook: {
            longNotebook("T", "n", true);
            longNotebook("U", "u", true);
            QStringList children;
            for (int i = 0; i < 40; ++i) {
                children << QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0'));
                add(children.last(), {{"notetitle", QStringLiteral("child %1").arg(i)}});
            }
            tool()->getNoteFromId("n150")->setMindlinks(children.join('|'));
            save();
            load();
            return;
        }
        case PlaceList::Pages:
            notesOf("P", "p", "quokka", 170, 0);
            save();
            list->currTopic.clear();
            list->searchContextIndex = 1;
            list->sortType = 1;
            list->disableAsyncLoad = true;
            list->focusSearchText = "quokka";
            list->loadBookNotes();
            list->loadMore();
            list->loadMore();
            ASSERT_EQ(shown().size(), 150);
            ASSERT_TRUE(list->canLoadMore());
            return;
        case PlaceList::Groups:
            for (int g = 1; g <= 3; ++g)
                notesOf(QStringLiteral("G%1").arg(g), QStringLiteral("g%1-").arg(g), "wombat", 40, 100 * g);
            save();
            list->currTopic.clear();
            list->searchContextIndex = 1;
            list->sortType = 1;
            list->disableAsyncLoad = true;
            list->disableFetchLimit = true;
            list->focusSearchText = "wombat";
            list->loadBookNotes();
            ASSERT_EQ(list->sectionLst().size(), 3);
            return;
        case PlaceList::ByDate:
            topic("S", "");
            notesOf("T", "t", "otter", 60, 0);
            save();
            host.topics = {"S", "T"};
            list->sortType = 1;
            load();
            ASSERT_EQ(list->sectionLst().size(), 1);
            return;
        }
    }
    TableIndex indexOf(const QString &noteid) const
    {
        const int i = int(shown().indexOf(noteid));
        const int s = i < 0 ? -1 : list->findSection(i);
        return s < 0 ? TableIndex{-1, -1} : TableIndex{s, i - list->sectionLst().at(s).offset};
    }
    QString firstInView() const
    {
        const QList<TableIndex> rows = list->indexesForVisibleRows();
        return rows.isEmpty() ? QString() : list->rowFromIndexPath(rows.first())->noteid;
    }
    // Where the first row in view stands in the view.
    qreal screenTop() const
    {
        return list->rectForRow(list->indexesForVisibleRows().first()).top() - list->contentOffset();
    }
};

TEST_P(OutlinePlace, AReloadKeepsTheFirstNoteInViewWhereItWas)
{
    const PlaceCase &c = GetParam();
    makeList(c.list);
    if (HasFatalFailure())
        return;
    const TableIndex at = indexOf(c.inView);
    ASSERT_GE(at.row, 0);
    list->scrollToRow(at, VirtualTableView::ScrollPosition::Top);
    list->setContentOffset(list->contentOffset() + 10); // partly scrolled past
    ASSERT_EQ(firstInView(), c.inView);
    ASSERT_EQ(screenTop(), -10);

    QlTopic *t = tool()->getTopicFromId("T");
    QStringList roots = t ? t->mindlinks().split('|') : QStringList();
    const auto remove = [&](const QString &prefix, int from, int to) {
        for (int i = from; i < to; ++i)
            mainContext()->deleteObject(tool()->getNoteFromId(prefix.arg(i, 3, 10, QLatin1Char('0'))));
    };
    switch (c.change) {
    case PlaceChange::AddAbove:
        for (int i = 0; i < 5; ++i) {
            add(QStringLiteral("x%1").arg(i), {{"notetitle", QStringLiteral("new %1").arg(i)}});
            roots.insert(100, QStringLiteral("x%1").arg(i));
        }
        t->setMindlinks(roots.join('|'));
        break;
    case PlaceChange::RemoveAboveReloadingInTheBackground:
        fast = AsyncTaskManager::initFast();
        DigestTableView::setFastTaskManager(fast.get());
        list->disableAsyncLoad = false;
        remove("p%1", 100, 110);
        save();
        list->loadBookNotes();
        break;
    case PlaceChange::RemoveAbove:
        if (c.list == PlaceList::Pages) {
            remove("p%1", 100, 110);
            break;
        }
        for (int i = 100; i < 110; ++i)
            mainContext()->deleteObject(tool()->getNoteFromId(QStringLiteral("n%1").arg(i)));
        break;
    case PlaceChange::RemoveFirstInView:
        mainContext()->deleteObject(tool()->getNoteFromId(c.inView));
        break;
    case PlaceChange::FoldParent:
        tool()->getNoteFromId("n150")->_setMindClose(true);
        break;
    case PlaceChange::OtherNotebook:
        list->currTopic = "U";
        break;
    case PlaceChange::Search:
        list->focusSearchText = "note 25";
        break;
    case PlaceChange::MoveToNextGroup: {
        // Into G3, and dated among its notes, in whichever order the list sorts.
        QlBookNote *moved = tool()->getNoteFromId(c.inView);
        moved->setTopicid("G3");
        moved->setNotetitle("wombat G3 020a");
        moved->setHighlight_date(kBase.addSecs(-320).addMSecs(-500));
        moved->setNote_date(moved->highlight_date());
        break;
    }
    case PlaceChange::RemoveGroup:
        remove("g2-%1", 0, 40);
        break;
    case PlaceChange::AddNewestToS:
        add("s-new", {{"topicid", "S"}, {"notetitle", "otter S new"}, {"note_date", kBase.addSecs(100)},
                      {"highlight_date", kBase.addSecs(100)}});
        break;
    }
    save();
    list->loadBookNotes();
    if (fast) {
        WAIT_FOR(!shown().isEmpty(), 10000);
    }

    ASSERT_FALSE(shown().isEmpty());
    EXPECT_EQ(firstInView(), c.firstInView ? QString(c.firstInView) : shown().first());
    switch (c.lands) {
    case Lands::Kept: EXPECT_EQ(screenTop(), -10); break;
    case Lands::UnderItsHeader: {
        const TableIndex first = list->indexesForVisibleRows().first();
        EXPECT_EQ(first.row, 0);
        EXPECT_EQ(list->rectForHeader(first.section).top(), list->contentOffset());
        EXPECT_EQ(screenTop(), 30);
        break;
    }
    case Lands::RowAtTop: EXPECT_EQ(screenTop(), 0); break;
    case Lands::ListTop: EXPECT_EQ(list->contentOffset(), 0); break;
    }
    // Every note once, the pages read again included: more pages go on after them.
    list->disableAsyncLoad = true;
    for (int pages = 0; list->canLoadMore() && pages < 10; ++pages)
        list->loadMore();
    QStringList all = shown();
    all.removeDuplicates();
    EXPECT_EQ(all.size(), shown().size());
    if (c.list == PlaceList::Pages) {
        EXPECT_EQ(all.size(), 160);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outline, OutlinePlace,
    testing::Values(
        PlaceCase{"rowsAddedAbove", PlaceList::Notebook, "n200", PlaceChange::AddAbove, "n200", Lands::Kept},
        PlaceCase{"rowsRemovedAbove", PlaceList::Notebook, "n200", PlaceChange::RemoveAbove, "n200", Lands::Kept},
        PlaceCase{"firstInViewRemoved", PlaceList::Notebook, "n200", PlaceChange::RemoveFirstInView, "n201",
                  Lands::Kept},
        PlaceCase{"firstInViewFoldedAway", PlaceList::Notebook, "k30", PlaceChange::FoldParent, "n150",
                  Lands::RowAtTop},
        PlaceCase{"anotherNotebook", PlaceList::Notebook, "n200", PlaceChange::OtherNotebook, "u0", Lands::ListTop},
        PlaceCase{"aSearch", PlaceList::Notebook, "n200", PlaceChange::Search, nullptr, Lands::ListTop},
        PlaceCase{"inALoadedPage", PlaceList::Pages, "p120", PlaceChange::RemoveAbove, "p120", Lands::Kept},
        PlaceCase{"reloadedTwiceInTheBackground", PlaceList::Pages, "p120",
                  PlaceChange::RemoveAboveReloadingInTheBackground, "p120", Lands::Kept},
        PlaceCase{"movedToAnotherGroup", PlaceList::Groups, "g2-010", PlaceChange::MoveToNextGroup, "g2-011",
                  Lands::Kept},
        PlaceCase{"groupGone", PlaceList::Groups, "g2-010", PlaceChange::RemoveGroup, "g3-000",
                  Lands::UnderItsHeader},
        PlaceCase{"aNotebookByDateFirstFromAnother", PlaceList::ByDate, "t040", PlaceChange::AddNewestToS, "t040",
                  Lands::Kept}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_F(Outline, RedrawRebuildsRowsFromTheRecords)
{
    tree();
    load();
    QWidget *before = list->widgetForRow({0, 0});
    tool()->getNoteFromId("B")->setNotetitle("Beta renamed");
    NotificationCenter::defaultCenter()->postNotificationName("RedrawMindMap", nullptr);
    auto *cell = qobject_cast<DigestTableViewCell *>(list->widgetForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->accessibleName(), "Beta renamed");
    Q_UNUSED(before);
    QPointer<DigestTableViewCell> kept(cell);
    list.reset();
    EXPECT_TRUE(!kept || kept->tableView() == nullptr);
}

} // namespace

namespace {

class RenderHost : public FakeHost
{
public:
    QStringList removed;
    void removeWaitingKey(const QString &key) override { removed << key; }
};

TEST_F(Outline, RendersOfRowsThatLeftTheScreenAreCancelled)
{
    RenderHost renders;
    list->setHost(&renders);
    topic("T", "");
    for (int i = 0; i < 60; ++i)
        add(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0')),
            {{"notetitle", QStringLiteral("row %1").arg(i)}, {"note_date", kBase.addSecs(-i)}});
    save();
    load();
    QMutex gate;
    gate.lock(); // the first render holds the queue
    std::atomic<int> ran{0};
    list->addOperation([&](const SerialJob &) { QMutexLocker wait(&gate); ++ran; }, "r00", false, "k-first");
    list->addOperation([&](const SerialJob &) { ++ran; }, "r01", false, "k-shown");
    list->addOperation([&](const SerialJob &) { QMutexLocker wait(&gate); ++ran; }, "r02", true, "k-html");
    list->addOperation([&](const SerialJob &) { ++ran; }, "r59", false, "k-away");
    list->addOperation([&](const SerialJob &) { ++ran; }, "r59", true, "k-away-html");
    list->addOperation([&](const SerialJob &) { ++ran; }, "", false, "k-none"); // dropped
    EXPECT_EQ(list->pendingRenderNotes(), 4);
    // One check after the burst.
    WAIT_FOR_EQ(renders.removed, (QStringList{"k-away", "k-away-html"}), 20000);
    EXPECT_EQ(list->pendingRenderNotes(), 3);
    gate.unlock();
    WAIT_FOR(ran.load() == 3, 20000);
    const auto settled = [&] {
        list->checkOp();
        return list->pendingRenderNotes() == 0;
    };
    WAIT_FOR(settled(), 20000);
    EXPECT_EQ(ran, 3); // the shown rows' renders; the others never ran
    list->setHost(&host);
}

// Once scrolling settles, the picture cache keeps the pictures of rows within a screen of the
// view and lets the others go (they are drawn again when their rows come back).
TEST_F(Outline, ThePictureCacheKeepsOnlyPicturesOfRowsNearTheView)
{
    topic("T", "");
    for (int i = 0; i < 300; ++i)
        add(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')),
            {{"notetitle", QStringLiteral("note %1").arg(i)}, {"note_date", kBase.addSecs(-i)}});
    save();
    load();
    ASSERT_EQ(list->totalRows(), 300);
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    for (const QString id : {"p000", "p005", "p150", "p299"})
        list->cacheImage(QStringLiteral("k-") + id, picture, id);
    list->cacheImage(QStringLiteral("k-nobody"), picture, QString());
    list->trimImageCache();
    EXPECT_TRUE(list->imageCache().contains("k-p000"));
    EXPECT_TRUE(list->imageCache().contains("k-p005"));
    EXPECT_FALSE(list->imageCache().contains("k-p150"));
    EXPECT_FALSE(list->imageCache().contains("k-p299"));
    EXPECT_FALSE(list->imageCache().contains("k-nobody"));

    // At the end of the list, after the scrolling has settled.
    list->cacheImage(QStringLiteral("k-p299"), picture, QStringLiteral("p299"));
    list->scrollToRow({0, 299}, VirtualTableView::ScrollPosition::Bottom);
    WAIT_FOR(!list->imageCache().contains("k-p000"), 20000);
    EXPECT_TRUE(list->imageCache().contains("k-p299"));
    EXPECT_FALSE(list->imageCache().contains("k-p000"));
    EXPECT_FALSE(list->imageCache().contains("k-p005"));
}

} // namespace

#include "DigestTableViewTest.moc"

// A deck reviewed through a filter lists each card once, whichever of a card and the note it
// shows the store holds first: the card found through its note's text stands in for the note.
TEST_F(Outline, ADeckFilteredListsEachCardOnce)
{
    const qint32 card = qint32(QlNoteFlags::FlashcardMask);
    const qint32 starred = qint32(QlNoteFlags::FlashcardMask | QlNoteFlags::FlaggedMask);
    for (const bool cardsFirst : {false, true}) {
        SCOPED_TRACE(cardsFirst ? "cards stored before their notes" : "notes stored first");
        const QString deck = cardsFirst ? "D2" : "D1";
        const QString n = cardsFirst ? "m" : "n";
        topic(deck, "")->setOptions({{"CV3_FlashcardsDeck009", true}});
        auto notes = [&] {
            add(n + "1", {{"topicid", "T"}, {"highlight_text", "first line"}});
            add(n + "2", {{"topicid", "T"}, {"highlight_text", "second line"}});
        };
        auto cards = [&] {
            add(deck + "k1", {{"topicid", deck}, {"evernoteid", n + "1"}, {"zindex", starred}});
            add(deck + "k2", {{"topicid", deck}, {"evernoteid", n + "2"}, {"zindex", card}});
        };
        if (cardsFirst) {
            cards();
            notes();
        } else {
            notes();
            cards();
        }
        save();
        host.mode = 3;
        list->disableAsyncLoad = true;
        list->currTopic = deck;
        for (const auto &[focus, expected] :
             {std::pair{QString("SEARCH:#OnlyFlag#"), QStringList{deck + "k1"}},
              std::pair{QString("SEARCH:line"), QStringList{deck + "k1", deck + "k2"}}}) {
            host.focus = focus;
            list->loadBookNotes();
            QStringList got = shown();
            got.sort();
            EXPECT_EQ(got, expected) << focus.toStdString();
        }
    }
}
