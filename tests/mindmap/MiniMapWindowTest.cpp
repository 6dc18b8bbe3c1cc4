// SPDX-License-Identifier: AGPL-3.0-or-later
// The mini mind-map window: what each kind shows, its history and back button, the reload
// debounce, the draft map's remembered position, remembered frames, and drag modes per kind.
#include "MapViewFixture.h"

#include <app/GeometryStrings.h>
#include <db/QlModelTool.h>
#include <mindmap/ForumMindMapController.h>
#include <mindmap/MiniMapImages.h>
#include <widgets/WidgetImages.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <TestWait.h>

namespace maptest {
namespace {

// Opens real ForumMindMapController windows inside the fixture's test window and checks their
// buttons, titles, history, reloads, saved positions, frames and drag modes. A test describes the
// window in a callback; open() applies it to a new controller before the view is loaded, then
// places, shows and lays out the view. Tests then call the controller directly or post through
// NotificationCenter, and read the result from widgets, the fixture's m_board, UserDefaults or the
// UI status of QlModelTool. These stores outlive a single window, so SetUp and TearDown clear part
// of them. Parameterised suites further down reuse the same fixture for tables of window kinds and
// drag modes.
class MiniMapWindowTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the lines below use its board and window. The two
        // drag-mode keys are removed so that a window opened by a test sees a first use; a mode
        // left by an earlier test would change the expected default.
        MapViewTest::SetUp();
        for (const char *key : {"quillon_floatdraggingmode", "quillon_draftdraggingmode"})
            UserDefaults::standardUserDefaults()->removeObjectForKey(QLatin1String(key));
        m_board->paneTopic = kTopic;
        m_window->show();
    }
    void TearDown() override
    {
        // The controller goes while the window holding its view still exists. The UI status is
        // emptied after that, so a position written during closing cannot reach the next test.
        m_mini.reset();
        QlModelTool::setUiStatus({});
        MapViewTest::TearDown();
    }
    // A window of a kind, shown in the test window.
    ForumMindMapController *open(const std::function<void(ForumMindMapController *)> &configure,
                                 QSize size = {500, 500})
    {
        // The new controller is built before the assignment destroys the old one, so two exist for
        // a moment. A pointer returned by an earlier open() dangles from here on.
        m_mini = std::make_unique<ForumMindMapController>();
        // Runs before loadedView(), so the kind's flags, note and notebook are already set when
        // the view is built.
        configure(m_mini.get());
        QWidget *v = m_mini->loadedView();
        v->setParent(m_window.get());
        // The offset of 10,10 is part of what tests expect: the prompt test looks for a frame
        // starting there.
        v->setGeometry(QRect(QPoint(10, 10), size));
        v->show();
        // The appearance step is called by hand after show(), and the pending events are then
        // delivered, so callers can read button states and geometry straight away.
        m_mini->viewWillAppear(false);
        QCoreApplication::processEvents();
        return m_mini.get();
    }
    // A null button counts as not shown. isHidden() asks about the widget's own state, so the
    // answer does not depend on whether its parents are on screen, as isVisible() would.
    static bool shown(QWidget *w) { return w && !w->isHidden(); }

    std::unique_ptr<ForumMindMapController> m_mini;
};

struct KindCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and hold only
    // characters gtest accepts there.
    const char *name;
    bool draft;
    bool note;
    bool topic;
    bool showAll;
    bool closeAndCopy;
    // The rows noteMap and noteMapCopyable differ in this input alone, and the drag-mode button
    // goes from hidden to shown. The draft rows set it too, yet still expect that button.
    bool disableCopy;
    bool otherNotebook;
    // history, mind map, close, drag mode, focus
    bool history, mindmap, close, dragMode, focus;
};
// Joins the window fixture with a table row, so the clearing in SetUp and TearDown happens around
// each row.
class MiniMapKinds : public MiniMapWindowTest, public testing::WithParamInterface<KindCase> {};
TEST_P(MiniMapKinds, EachKindShowsItsButtons)
{
    const KindCase &c = GetParam();
    addNote(1, {{"notetitle", "first"}, {"mindpos", "0,0"}});
    save();
    // SetUp put kTopic in the pane. Another id here makes the draft map belong to a notebook the
    // pane does not show, which costs it the focus button and makes it read-only.
    if (c.otherNotebook)
        m_board->paneTopic = QStringLiteral("ANOTHER");
    ForumMindMapController *w = open([&](ForumMindMapController *m) {
        m->setDraftMode(c.draft);
        m->titleBar = true;
        m->showCloseAndCopy = c.closeAndCopy;
        m->disableCopy = c.disableCopy;
        m->setShowAllTopic(c.showAll);
        if (c.note)
            m->setNote(note(1));
        if (c.topic)
            m->setTopicId(kTopic);
    });
    // Absent and hidden buttons pass alike as "not shown", so a kind may leave a button out
    // altogether.
    EXPECT_EQ(shown(w->historyButton()), c.history);
    EXPECT_EQ(shown(w->mindmapButton()), c.mindmap);
    EXPECT_EQ(shown(w->closeButton()), c.close);
    EXPECT_EQ(shown(w->ncopyButton()), c.dragMode);
    EXPECT_EQ(shown(w->focusButton()), c.focus);
    // Every control a user presses carries a name.
    for (QPushButton *b : w->view()->findChildren<QPushButton *>())
        EXPECT_FALSE(b->accessibleName().isEmpty()) << b->objectName().toStdString();
    // Read-only is pinned for the draft rows alone; the other kinds are free to choose.
    if (c.draft) {
        EXPECT_EQ(w->mindmapView()->readOnly, c.otherNotebook);
    }
}
// Each row reads: name, seven inputs in field order, then on its second line the five expected
// buttons (history, mind map, close, drag mode, focus). Swapping two neighbouring booleans still
// compiles, so keep to the field order when adding a row.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MiniMapKinds,
    testing::Values(
        KindCase{"draftOfPaneNotebook", true, true, true, false, true, true, false,
                 false, false, true, true, true},
        KindCase{"draftOfOtherNotebook", true, true, true, false, true, true, true,
                 false, false, true, true, false},
        KindCase{"excerpts", false, false, true, false, true, false, false,
                 false, false, true, false, false},
        KindCase{"noteMap", false, true, false, false, true, true, false,
                 true, true, true, false, false},
        KindCase{"noteMapCopyable", false, true, false, false, true, false, false,
                 true, true, true, true, false},
        KindCase{"wholeNotebook", false, true, true, true, true, false, false,
                 false, true, true, true, false},
        KindCase{"searchWithoutClose", false, true, false, false, false, false, false,
                 true, true, false, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The button names the space the draft map stands in. With no note id it is the root, titled
// "Map", where focus mode is disabled; a titled note lends its title, and an untitled one falls
// back to "Child Space".
TEST_F(MiniMapWindowTest, DraftTitlesNameTheChildSpace)
{
    addNote(1, {{"notetitle", "Ideas"}, {"mindpos", "0,0"}});
    // Left without a title on purpose, for the fallback case.
    addNote(2, {{"mindpos", "0,500"}});
    save();
    struct Case { QString noteid; QString title; bool focusDisabled; };
    for (const Case &c : {Case{QString(), "Map", true}, Case{nid(1), "Ideas", false},
                          Case{nid(2), "Child Space", false}}) {
        ForumMindMapController *w = open([&](ForumMindMapController *m) {
            m->setDraftMode(true);
            m->titleBar = true;
            m->setNoteId(c.noteid);
            m->setTopicId(kTopic);
        });
        EXPECT_EQ(w->ideaButton()->text(), c.title);
        EXPECT_EQ(w->mindmapView()->disableFocusMode, c.focusDisabled);
    }
    // Narrower than 240 the child-space button gives way.
    ForumMindMapController *narrow = open(
        [&](ForumMindMapController *m) {
            m->setDraftMode(true);
            m->setTopicId(kTopic);
        },
        {239, 300});
    EXPECT_TRUE(narrow->ideaButton()->isHidden());
    // The same window grows from 239 to exactly 240, which shows that the limit itself is wide
    // enough and that a layout pass brings the button back without reopening.
    narrow->view()->resize(240, 300);
    narrow->viewWillLayoutSubviews();
    EXPECT_FALSE(narrow->ideaButton()->isHidden());
    EXPECT_EQ(narrow->ideaButton()->width(), 80);
}

// The draft map runs under its title bar; the child-space button's title and chevron stand on
// the bar, never straight on a node the map holds under them.
TEST_F(MiniMapWindowTest, TheChildSpaceButtonStandsOnTheBarNotOnTheNodes)
{
    ForumMindMapController *w = open([&](ForumMindMapController *m) {
        m->setDraftMode(true);
        m->titleBar = true;
        m->setTopicId(kTopic);
    });
    QPushButton *idea = w->ideaButton();
    ASSERT_FALSE(idea->isHidden());
    const QRect button = idea->geometry();
    // The button must not reach below the title label, or its lower part would have no bar behind
    // it.
    EXPECT_LE(button.bottom(), w->titleLabel()->geometry().bottom());
    EXPECT_EQ(w->mindmapView()->geometry().top(), 0); // the map still runs under the bar
    // A node's red under the bar's whole height and below it.
    auto *node = new QWidget(w->mindmapView());
    // The red area ends 40 below the button, so the pixel sampled at 20 below it lies on the node
    // but outside the bar.
    node->setGeometry(0, 0, w->mindmapView()->width(), button.bottom() + 40);
    // A plain child widget does not paint its palette's window colour unless told to; without this
    // the grab would hold no red and the count below would prove nothing.
    node->setAutoFillBackground(true);
    QPalette red = node->palette();
    red.setColor(QPalette::Window, Qt::red);
    node->setPalette(red);
    node->show();
    w->viewWillLayoutSubviews();
    const QImage shot = w->view()->grab().toImage();
    int pure = 0;
    // Each comparison adds 1 for a pixel of exact red. Red tinted by a translucent bar does not
    // count, so only a node with nothing over it fails.
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x)
            pure += shot.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_EQ(pure, 0) << "the node shows bare under the child-space button";
    // The control for the count above: red is visible below the bar, so a count of zero means the
    // bar covers the node and not that the node was never drawn.
    EXPECT_EQ(shot.pixelColor(button.center().x(), button.bottom() + 20), QColor(Qt::red));
}

TEST_F(MiniMapWindowTest, TheDraftMapExplainsItselfOnceItHasAppeared)
{
    addNote(1, {{"notetitle", "Ideas"}, {"mindpos", "0,0"}});
    save();
    QList<QVariantMap> prompts;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("ShowHUD"), nullptr, [&](const Notification &n) {
            // ShowHUD carries other messages as well; only those with a prompt name belong to this
            // test.
            if (n.userInfo.contains(QStringLiteral("prompt_name")))
                prompts.append(n.userInfo);
        });
    for (const bool draft : {true, false}) {
        SCOPED_TRACE(draft ? "draft" : "floating");
        prompts.clear();
        open([&](ForumMindMapController *m) {
            m->setDraftMode(draft);
            m->titleBar = true;
            m->setNote(note(1));
            m->setTopicId(kTopic);
        });
        // Not at once: the window settles first.
        EXPECT_TRUE(prompts.isEmpty());
        // The floating map has no prompt. Waiting 400 ms gives a wrongly scheduled one time to
        // arrive before the list is checked again.
        if (!draft) {
            QTest::qWait(400);
            EXPECT_TRUE(prompts.isEmpty());
            continue;
        }
        WAIT_FOR_EQ(prompts.size(), 1, 20000);
        const QVariantMap &p = prompts.front();
        EXPECT_EQ(p.value("prompt_name").toString(), "DrafMindMapPrompt01");
        EXPECT_EQ(p.value("prompt_timeout0").toInt(), 5);
        EXPECT_EQ(p.value("prompt_timeout1").toInt(), 3600);
        EXPECT_EQ(p.value("duration").toInt(), 2);
        // Over the top of the window, in the main window's coordinates.
        EXPECT_EQ(p.value("frame").toRectF(), QRectF(10, 10, 500, 140));
        EXPECT_FALSE(p.value("message").toString().isEmpty());
    }
    // A window closed before its prompt is due says nothing.
    prompts.clear();
    open([&](ForumMindMapController *m) {
        m->setDraftMode(true);
        m->setTopicId(kTopic);
    });
    // Destroyed while the prompt is still due. The wait that follows would expose a delayed call
    // that outlives its controller.
    m_mini.reset();
    QTest::qWait(400);
    EXPECT_TRUE(prompts.isEmpty());
    // The block holds the local list by reference, so it has to be unregistered before the test
    // returns.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(MiniMapWindowTest, TappedNotesMakeAHistoryTheBackButtonWalks)
{
    for (int i = 1; i <= 4; ++i)
        addNote(i, {{"notetitle", QStringLiteral("n%1").arg(i)}, {"mindpos", QStringLiteral("0,%1").arg(i * 400)}});
    save();
    ForumMindMapController *w = open([&](ForumMindMapController *m) {
        m->fromSearch = true;
        m->showCloseAndCopy = true;
        m->setNote(note(1));
    });
    // Imitates a tap by posting what a canvas posts. The sender matters: a window follows only the
    // notifications that come from its own canvas.
    auto tap = [&](int n, QObject *from) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ReloadForumMindMap"), from,
            {{QStringLiteral("note"), QVariant::fromValue(note(n))}});
    };
    EXPECT_FALSE(w->historyButton()->isEnabled());
    tap(1, w->mindmapView()->mindmapView()); // its own note: nothing
    EXPECT_TRUE(w->noteHistory().isEmpty());
    // A tap in another mini map's canvas does not move this one.
    ForumMindMapController other;
    other.loadedView()->setParent(m_window.get());
    tap(2, other.mindmapView()->mindmapView());
    EXPECT_EQ(w->noteId(), nid(1));
    // The history takes the note being left, not the one arrived at. Starting on 1 and tapping 2,
    // 3, 4 gives 1, 2, 3, with the shown note 4 absent.
    for (int n : {2, 3, 4})
        tap(n, w->mindmapView()->mindmapView());
    EXPECT_EQ(w->noteHistory(), (QStringList{nid(1), nid(2), nid(3)}));
    EXPECT_TRUE(w->historyButton()->isEnabled());
    // goBack() takes the newest entry first, so the walk from 4 is 3, 2, 1. Both the controller
    // and its map have to move, and the last step leaves the history empty and the button
    // disabled.
    for (int n : {3, 2, 1}) {
        w->goBack();
        EXPECT_EQ(w->noteId(), nid(n));
        EXPECT_EQ(w->mindmapView()->currNote(), nid(n));
    }
    EXPECT_FALSE(w->historyButton()->isEnabled());
    w->goBack(); // nothing left
    EXPECT_EQ(w->noteId(), nid(1));
}

TEST_F(MiniMapWindowTest, ANoteTappedInItsCanvasIsShownWhateverFormNamesIt)
{
    // The canvas names a tapped node or followed link by the note's object id: the map moves
    // to that note, as it does for the record itself or its identity, and does not go blank.
    for (int i = 1; i <= 2; ++i)
        addNote(i, {{"notetitle", QStringLiteral("n%1").arg(i)}, {"mindpos", QStringLiteral("0,%1").arg(i * 400)}});
    save();
    // Turns one note into the QVariant a notification would carry, so the three forms share the
    // same checks.
    struct Form { const char *name; std::function<QVariant(QlBookNote *)> value; };
    const Form forms[] = {
        {"object id", [](QlBookNote *n) { return QVariant::fromValue(n->objectId()); }},
        {"record", [](QlBookNote *n) { return QVariant::fromValue(n); }},
        {"identity", [](QlBookNote *n) { return QVariant(n->noteid()); }},
    };
    // Each form gets a new window with an empty history. That is why exactly one entry, the note
    // left behind, is expected each time.
    for (const Form &f : forms) {
        ForumMindMapController *w = open([&](ForumMindMapController *m) {
            m->showCloseAndCopy = true;
            m->setNote(note(1));
        });
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ReloadForumMindMap"), w->mindmapView()->mindmapView(),
            {{QStringLiteral("note"), f.value(note(2))}});
        EXPECT_EQ(w->noteId(), nid(2)) << f.name;
        EXPECT_EQ(w->mindmapView()->currNote(), nid(2)) << f.name;
        EXPECT_EQ(w->noteHistory(), QStringList{nid(1)}) << f.name;
    }
}

TEST_F(MiniMapWindowTest, TheMindMapButtonMakesRoomForTheNoteOrKeepsTheReviewedCard)
{
    addNote(1, {{"notetitle", "n1"}, {"mindpos", "0,0"}});
    save();
    struct Case
    {
        // Inputs copied to the board before each window opens. With study 2, a display of 2 widens
        // the pane and a display of 1 does not.
        int study, display;
        // Matches the note shown in the window in the one case that expects the card to be kept
        // under review.
        QString editorNote;
        int widened;
        QStringList reviewing;
        const char *posted;
    } cases[] = {
        {2, 2, {}, 1, {}, "OpenBookDigestView"}, // the notebook side shown narrow grows
        {2, 1, {}, 0, {}, "OpenBookDigestView"},
        {3, 1, nid(1), 0, {nid(1)}, "SwitchMindMapContext"}, // reviewing keeps its card
        {1, 2, {}, 0, {}, "SwitchMindMapContext"},
    };
    for (const Case &c : cases) {
        // The board is shared by the cases, so inputs are set and results zeroed on each pass;
        // otherwise one case's widening would be counted in the next.
        m_board->study = c.study;
        m_board->display = c.display;
        m_board->editorNoteId = c.editorNote;
        m_board->widened = 0;
        m_board->reviewing.clear();
        ForumMindMapController *w = open([&](ForumMindMapController *m) { m->setNote(note(1)); });
        QStringList posted;
        QObject observer;
        // Both names are logged into one list. Comparing it with a single entry proves that the
        // expected notification came once and that the other did not come.
        for (const char *name : {"OpenBookDigestView", "SwitchMindMapContext"})
            NotificationCenter::defaultCenter()->addObserver(
                &observer, QLatin1String(name), nullptr,
                [&posted, name](const Notification &) { posted << QLatin1String(name); });
        w->goMindMap();
        EXPECT_EQ(m_board->widened, c.widened) << c.study << " " << c.display;
        EXPECT_EQ(m_board->reviewing, c.reviewing) << c.study << " " << c.display;
        EXPECT_EQ(posted, QStringList{QLatin1String(c.posted)}) << c.study << " " << c.display;
    }
    // The last case leaves study at 1 and display at 2, so the board is given 2 and 0 again before
    // teardown.
    m_board->study = 2;
    m_board->display = 0;
}

TEST_F(MiniMapWindowTest, FocusingOnTheDraftReloadsTheNotebookMapAtOnce)
{
    addNote(1, {{"notetitle", "idea"}, {"draft", true}, {"mindpos", "0,0"}});
    save();
    loaded();
    m_board->paneMap = m_view;
    // Cleared so that the id found after goFocus() can only have been set by that call.
    m_board->boardFocus = QString();
    ForumMindMapController *w = open([&](ForumMindMapController *m) {
        m->slot = ForumMindMapController::Slot::BoardDraft;
        m->setDraftMode(true);
        m->setTopicId(kTopic);
        m->setNote(note(1));
    });
    // Made after both maps were loaded, and linked from note 1 so that it belongs to the branch
    // being focused.
    addNote(2, {{"notetitle", "made meanwhile"}, {"mindpos", "0,600"}});
    note(1)->setMindlinks(nid(2));
    save();
    // The notebook map must not know the note yet. If it did, finding the node after goFocus()
    // would say nothing about a reload.
    ASSERT_EQ(m_view->mindmapView()->nodeForNoteId(nid(2)), nullptr);
    w->goFocus();
    EXPECT_EQ(m_board->boardFocus, nid(1));
    // Checked without waiting or running events: the reload has to be finished when goFocus()
    // returns.
    EXPECT_NE(m_view->mindmapView()->nodeForNoteId(nid(2)), nullptr);
    // The board drops its pointer to the map before teardown.
    m_board->paneMap = nullptr;
}

TEST_F(MiniMapWindowTest, DatabaseChangesReloadOnceAfterTheyStop)
{
    addNote(1, {{"notetitle", "first"}, {"mindpos", "0,0"}});
    save();
    ForumMindMapController *w = open([&](ForumMindMapController *m) {
        m->setDraftMode(true);
        m->setTopicId(kTopic);
    });
    MindMapScrollView *map = w->mindmapView();
    // The first load has to be over before the second note is made, or that load could bring it in
    // and hide whether the debounce works.
    WAIT_FOR(!map->mindmapView()->notes().empty(), 20000);
    addNote(2, {{"notetitle", "second"}, {"mindpos", "0,600"}});
    save();
    // Three notices arrive 50 ms apart. After each one the reload is still pending and the new
    // note still missing, so a burst puts the reload off and does not trigger it per notice.
    for (int i = 0; i < 3; ++i) {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshAfterDBChange"), nullptr, {{QStringLiteral("topicid"), kTopic}});
        QTest::qWait(50);
        EXPECT_TRUE(DelayedCall::isPending(map, QStringLiteral("refreshFromDB")));
        EXPECT_FALSE(map->mindmapView()->nodeForNoteId(nid(2)));
    }
    EXPECT_TRUE(QTest::qWaitFor([map] { return map->mindmapView()->nodeForNoteId(nid(2)) != nullptr; },
                                2000));
    // No call is left once the node has appeared, so the three notices were answered without a
    // further reload being queued.
    EXPECT_FALSE(DelayedCall::isPending(map, QStringLiteral("refreshFromDB")));
}

TEST_F(MiniMapWindowTest, DraftPositionRoundTripsUnderTheSharedKey)
{
    addNote(1, {{"notetitle", "Ideas"}, {"mindpos", "0,0"}});
    addNote(2, {{"notetitle", "child"}, {"mindpos", "300,300"}});
    save();
    ForumMindMapController *w = open([&](ForumMindMapController *m) {
        m->setDraftMode(true);
        m->setTopicId(kTopic);
    });
    MindMapScrollView *map = w->mindmapView();
    // Lets the opening placement settle, so that it does not overwrite the zoom and offset set
    // below.
    QTest::qWait(300);
    // The root space with focus mode off is kept under the bare notebook id.
    EXPECT_EQ(w->scrollPosKey(), kTopic);
    map->innerScrollView()->setZoomScale(0.5);
    // Shifted by 37 and 21 so that the saved place differs from the one the map opened at.
    const QPointF at = map->innerScrollView()->contentOffset() + QPointF(37, 21);
    map->innerScrollView()->setContentOffset(at);
    // Untouched since it opened, the map is not worth writing yet; a drag makes it so.
    w->saveScrollPos();
    EXPECT_FALSE(QlModelTool::getUiStatus().value("MindMapScrollPosEx").toMap().contains(kTopic));
    // Called directly in place of a real drag. It marks the map as moved by the user, after which
    // saveScrollPos() writes.
    map->scrollViewWillBeginDragging(map->innerScrollView());
    w->saveScrollPos();
    const QVariantMap record =
        QlModelTool::getUiStatus().value("MindMapScrollPosEx").toMap().value(kTopic).toMap();
    ASSERT_TRUE(record.value("offset").canConvert<QPointF>());
    EXPECT_FLOAT_EQ(record.value("scale").toFloat(), 0.5f);
    // A second close within ten seconds, untouched, writes nothing.
    QVariantMap status = QlModelTool::getUiStatus();
    // A marker takes the place of the real record. Had the save written anything, the offset
    // 0.1,0.1 and scale 0.25 would be gone.
    status.insert("MindMapScrollPosEx", QVariantMap{{kTopic, QVariantMap{{"offset", QPointF(0.1, 0.1)},
                                                                         {"scale", 0.25f}}}});
    QlModelTool::setUiStatus(status);
    w->saveScrollPos();
    EXPECT_EQ(QlModelTool::getUiStatus().value("MindMapScrollPosEx").toMap().value(kTopic).toMap(),
              (QVariantMap{{"offset", QPointF(0.1, 0.1)}, {"scale", 0.25f}}));

    // Restoring: the record's place comes back; foreign records change nothing.
    status.insert("MindMapScrollPosEx", QVariantMap{{kTopic, record}});
    QlModelTool::setUiStatus(status);
    // Moved away from the saved 0.5, so that finding 0.5 again can only come from the record.
    map->innerScrollView()->setZoomScale(1);
    map->resetLastFocusDate();
    w->loadScrollPos();
    WAIT_FOR(std::abs(map->innerScrollView()->zoomScale() - 0.5) < 1e-3, 20000);
    EXPECT_NEAR(map->innerScrollView()->zoomScale(), 0.5, 1e-3);
    EXPECT_NEAR(map->innerScrollView()->contentOffset().x(), at.x(), 1);
    EXPECT_NEAR(map->innerScrollView()->contentOffset().y(), at.y(), 1);
    // Four records that must be refused: a plain string, an offset stored as text, a scale that is
    // not a number, and a negative scale. The zoom is put at 0.3 before each load and must stay
    // there; the short wait catches a restore that comes late.
    for (const QVariant &foreign :
         {QVariant(QStringLiteral("junk")), QVariant(QVariantMap{{"offset", "1,2"}, {"scale", 2.0}}),
          QVariant(QVariantMap{{"offset", QPointF(0.5, 0.5)}, {"scale", "big"}}),
          QVariant(QVariantMap{{"offset", QPointF(0.5, 0.5)}, {"scale", -1.0}})}) {
        status.insert("MindMapScrollPosEx", QVariantMap{{kTopic, foreign}});
        QlModelTool::setUiStatus(status);
        map->innerScrollView()->setZoomScale(0.3);
        w->loadScrollPos();
        QTest::qWait(50);
        EXPECT_NEAR(map->innerScrollView()->zoomScale(), 0.3, 1e-3);
    }
}

// Closed with its button, the study board deletes the window: that close keeps the place,
// unless the window closes again within ten seconds without having been moved.
TEST_F(MiniMapWindowTest, ClosingTheDraftWindowKeepsItsPlaceUnlessClosedAgainUntouched)
{
    addNote(1, {{"notetitle", "Ideas"}, {"mindpos", "0,0"}});
    save();
    QObject board;
    // Plays the study board's part: the controller is deleted from inside the notification its own
    // close button sends, so its code must not touch its members after posting.
    NotificationCenter::defaultCenter()->addObserver(
        &board, QStringLiteral("CloseDraftMindMap"), nullptr,
        [this](const Notification &) { m_mini.reset(); });
    auto openDraft = [&](double zoom, bool moved) {
        ForumMindMapController *w = open([](ForumMindMapController *m) {
            m->slot = ForumMindMapController::Slot::BoardDraft;
            m->setDraftMode(true);
            m->setTopicId(kTopic);
        });
        QTest::qWait(300);
        MindMapScrollView *map = w->mindmapView();
        // Set after the wait, so that restoring an earlier record cannot replace the zoom under
        // test.
        map->innerScrollView()->setZoomScale(zoom);
        if (moved)
            map->scrollViewWillBeginDragging(map->innerScrollView());
        return w;
    };
    auto closeWithButton = [this](ForumMindMapController *w) {
        QTest::mouseClick(w->closeButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        // Confirms that the click led to the notification and the deletion. The pointer passed in
        // is invalid from here.
        EXPECT_FALSE(m_mini);
    };
    auto stored = [] {
        return QlModelTool::getUiStatus().value("MindMapScrollPosEx").toMap().value(kTopic).toMap();
    };

    closeWithButton(openDraft(0.5, true));
    const QVariantMap first = stored();
    ASSERT_TRUE(first.value("offset").canConvert<QPointF>());
    EXPECT_FLOAT_EQ(first.value("scale").toFloat(), 0.5f);
    // Reopened and closed within ten seconds, zoomed but never dragged: nothing is written.
    closeWithButton(openDraft(0.25, false));
    // The whole record is compared, offset included; a write would at least have turned the scale
    // from 0.5 into 0.25.
    EXPECT_EQ(stored(), first);
    // Dragged this time: the close writes the new place.
    closeWithButton(openDraft(0.75, true));
    EXPECT_FLOAT_EQ(stored().value("scale").toFloat(), 0.75f);
    NotificationCenter::defaultCenter()->removeObserver(&board);
}

// A holder that rounds the window gets corners the map and buttons do not paint over, at
// every size the window takes.
TEST_F(MiniMapWindowTest, ARoundedHolderClipsTheCornersAtEverySize)
{
    ForumMindMapController *w = open([](ForumMindMapController *m) { m->titleBar = true; },
                                     {300, 200});
    // An empty mask means the widget is not clipped: without a corner radius the container stays a
    // plain rectangle.
    EXPECT_TRUE(w->containerView()->mask().isEmpty());
    w->containerView()->setProperty("cornerRadius", 20.0);
    // Neither size is the opening 300 by 200, so both are real resizes and the mask has to be
    // rebuilt each time.
    for (const QSize size : {QSize(320, 220), QSize(420, 360)}) {
        w->view()->resize(size);
        QCoreApplication::processEvents();
        const QRegion mask = w->containerView()->mask();
        const int r = size.width() - 1, b = size.height() - 1;
        // With a radius of 20 the arc's centre is at 20,20. The point 1,1 lies about 26.9 from it
        // and is cut off, while 20,1 in the next loop lies 19 away and stays.
        for (const QPoint corner : {QPoint(1, 1), QPoint(r - 1, 1), QPoint(1, b - 1), QPoint(r - 1, b - 1)})
            EXPECT_FALSE(mask.contains(corner)) << size.width() << " " << corner.x() << "," << corner.y();
        for (const QPoint inside : {QPoint(20, 1), QPoint(r / 2, b / 2), QPoint(1, b / 2), QPoint(r - 20, b - 1)})
            EXPECT_TRUE(mask.contains(inside)) << size.width() << " " << inside.x() << "," << inside.y();
    }
}

// The resize handle fills its 30 points in the screen's pixels (mindmap_ratio_tests runs this
// at a ratio of 2): the picture's own ratio made it 15 points, and pixels alone blur it.
TEST_F(MiniMapWindowTest, TheResizeHandleFillsItsCornerInTheScreensPixels)
{
    ForumMindMapController *w = open([](ForumMindMapController *m) { m->titleBar = true; });
    auto *handle = w->view()->findChild<QLabel *>(QStringLiteral("resizeHandle"));
    ASSERT_TRUE(handle);
    const QPixmap shown = handle->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.devicePixelRatio(), handle->devicePixelRatioF());
    // The size in pixels divided by the ratio: at a ratio of 2 the picture has to be 60 by 60
    // pixels to pass.
    EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(30, 30));
}

struct FrameCase
{
    const char *name;
    // A QVariant because a stored default can hold anything, including the number 42 in the table.
    QVariant stored;
    bool used;
};
class MiniMapFrames : public testing::TestWithParam<FrameCase> {};
TEST_P(MiniMapFrames, RememberedFrameNeedsRoomForASmallWindow)
{
    const FrameCase &c = GetParam();
    const QRectF board(0, 0, 1000, 700);
    const std::optional<QRectF> r = ForumMindMapController::rememberedFrame(c.stored, board);
    EXPECT_EQ(r.has_value(), c.used);
    // A frame that is accepted must come back unchanged, neither moved nor shrunk to fit.
    if (r && c.stored.typeId() == QMetaType::QString) {
        EXPECT_EQ(NSStringFromCGRect(*r), c.stored.toString());
    }
}
// Room is judged from the top-left corner on a board of 1000 by 700. The frame at x 850 reaches
// 1250 and is still used, whereas x 900, or y 551 with 149 left below, is refused. Text that does
// not parse completely is refused too.
INSTANTIATE_TEST_SUITE_P(
    Frames, MiniMapFrames,
    testing::Values(FrameCase{"fits", NSStringFromCGRect({20, 30, 400, 300}), true},
                    FrameCase{"cornerAt850", NSStringFromCGRect({850, 50, 400, 300}), true},
                    FrameCase{"tooFarRight", NSStringFromCGRect({900, 50, 400, 300}), false},
                    FrameCase{"tooLow", NSStringFromCGRect({20, 551, 400, 300}), false},
                    FrameCase{"negative", NSStringFromCGRect({-1, 10, 400, 300}), false},
                    FrameCase{"notAString", QVariant(42), false},
                    FrameCase{"words", QVariant(QStringLiteral("{{a, b}, {c, d}}")), false},
                    FrameCase{"emptySize", QVariant(QStringLiteral("{{10, 10}, {0, 5}}")), false},
                    FrameCase{"extraText", QVariant(QStringLiteral("{{10, 10}, {50, 50}} x")), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MiniMapFrameDefaults, SquaresAndStripsAndKeysPerKind)
{
    // Centred: (1000 - 500) / 2 = 250 and (700 - 500) / 2 = 100. On the 400 by 300 board the side
    // shrinks to the shorter edge, 300, and with the flag set the side is 320.
    EXPECT_EQ(ForumMindMapController::defaultSquare({0, 0, 1000, 700}, false), QRectF(250, 100, 500, 500));
    EXPECT_EQ(ForumMindMapController::defaultSquare({0, 0, 400, 300}, false), QRectF(50, 0, 300, 300));
    EXPECT_EQ(ForumMindMapController::defaultSquare({0, 0, 1000, 700}, true), QRectF(340, 190, 320, 320));
    // Centred across, (900 - 600) / 2 = 150, and near the bottom: 410 + 260 = 670 leaves 30 below.
    EXPECT_EQ(ForumMindMapController::defaultExcerptFrame({0, 0, 900, 700}), QRectF(150, 410, 600, 260));
    // The first flag that is set, from the left, decides the key; with none set the key is empty.
    EXPECT_EQ(ForumMindMapController::frameDefaultsKey(true, true, true), "quillon_floatmindmapframe_draft");
    EXPECT_EQ(ForumMindMapController::frameDefaultsKey(false, true, true), "quillon_floatmindmapframe");
    EXPECT_EQ(ForumMindMapController::frameDefaultsKey(false, false, true), "quillon_floatmindmapframe_ex");
    EXPECT_EQ(ForumMindMapController::frameDefaultsKey(false, false, false), "");
}

TEST_F(MiniMapWindowTest, FrameIsSavedUnderTheKindsKey)
{
    ForumMindMapController *w = open([&](ForumMindMapController *m) {
        m->titleBar = true;
        m->setTopicId(kTopic);
        m->onlyHidden = true;
    });
    w->view()->setGeometry(30, 40, 420, 260);
    w->saveFrame();
    const QVariant stored =
        UserDefaults::standardUserDefaults()->objectForKey("quillon_floatmindmapframe_ex");
    // Read back through rememberedFrame(), so the test covers the stored text format as well as
    // the key. An empty optional would not equal the frame.
    EXPECT_EQ(ForumMindMapController::rememberedFrame(stored, QRectF(0, 0, 1000, 700)),
              QRectF(30, 40, 420, 260));
    EXPECT_EQ(w->mindmapView()->focusSeachText(), "#HIDDEN#");
}

struct DragModeCase
{
    const char *name;
    bool draft;
    const char *key;
    // The other kind's key, which must stay unset when a mode is chosen. The two rows swap the
    // keys, so a leak in either direction is caught.
    const char *otherKey;
};
class MiniMapDragModes : public MiniMapWindowTest, public testing::WithParamInterface<DragModeCase> {};
TEST_P(MiniMapDragModes, ModesAreKeptPerKind)
{
    const DragModeCase &c = GetParam();
    addNote(1, {{"notetitle", "first"}, {"mindpos", "0,0"}});
    save();
    // A third key seeded with 1. The window still starts at 4 and the value is still 1 at the end,
    // so it is neither read nor written here.
    UserDefaults::standardUserDefaults()->setObjectForKey(QVariant(qint64(1)), "quillon_draggingcopymode0");
    ForumMindMapController *w = open([&](ForumMindMapController *m) {
        m->setDraftMode(c.draft);
        m->titleBar = true;
        m->showCloseAndCopy = true;
        m->setNote(note(1));
        m->setTopicId(c.draft ? kTopic : QString());
    });
    // First use: Reference, checked, and shown once the window has appeared.
    EXPECT_EQ(w->draggingCopy(), 4);
    EXPECT_EQ(w->ncopyImageName(), "reference");
    const QList<QVariantMap> rows = w->dragModeMenuItems();
    ASSERT_EQ(rows.size(), 5);
    // Only the last of the five rows is checked, which agrees with the first-use mode of 4.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i].value("checked").toInt(), i == 4 ? 1 : 0);
        EXPECT_NE(rows[i].value("title").toString(), "OFF");
    }
    QList<QVariantMap> huds;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("ShowHUD"), nullptr,
        [&](const Notification &n) { huds.append(n.userInfo); });
    w->chooseDragMode(2);
    NotificationCenter::defaultCenter()->removeObserver(&observer);
    EXPECT_EQ(UserDefaults::standardUserDefaults()->objectForKey(QLatin1String(c.key)).toLongLong(), 2);
    // Relies on SetUp having removed both keys; a value from an earlier test would look like a
    // leak.
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->objectForKey(QLatin1String(c.otherKey)).isValid());
    EXPECT_EQ(UserDefaults::standardUserDefaults()->objectForKey("quillon_draggingcopymode0").toLongLong(), 1);
    EXPECT_EQ(w->ncopyImageName(), "copy");
    // The draft map confirms nothing; the others say what the mode does.
    EXPECT_EQ(huds.size(), c.draft ? 0 : 1);
    // A stored mode outside the table is taken as it is; the picture stays.
    w->setDraggingCopy(9);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UpdateLinkCopyModeChanged"), w);
    EXPECT_EQ(w->ncopyImageName(), "copy");
    // Mode 9 matches none of the five rows, so no row may be checked.
    for (const QVariantMap &row : w->dragModeMenuItems())
        EXPECT_EQ(row.value("checked").toInt(), 0);
}
INSTANTIATE_TEST_SUITE_P(
    Modes, MiniMapDragModes,
    testing::Values(DragModeCase{"floating", false, "quillon_floatdraggingmode", "quillon_draftdraggingmode"},
                    DragModeCase{"draft", true, "quillon_draftdraggingmode", "quillon_floatdraggingmode"}),
    [](const auto &info) { return std::string(info.param.name); });

// Pixels a picture covers.
int inked(const QImage &image)
{
    // Any alpha above zero counts, so faint antialiased edges are included.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

TEST(MiniMapImages, EveryButtonPictureIsDrawn)
{
    // A symbol no font holds comes out blank or as the font's placeholder box: both are what a
    // character nothing covers draws.
    const QImage placeholder = WidgetImages::templateImage(QString(QChar(0x0378)), 30,
                                                           [](QPainter &) { return false; });
    for (const char *name : {"close", "link", "back", "mindmap", "full", "chevron", "resize50",
                             "arrowoneway", "arrowtwoway", "copy", "cut", "reference"}) {
        const QImage image = mindmap::miniMapImage(QLatin1String(name), Qt::red);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_GT(inked(image), 40) << name << " draws next to nothing";
        QImage bare = image;
        QPainter p(&bare);
        // SourceIn keeps the picture's alpha and replaces its colour, so the comparison with the
        // placeholder is about shape and not about the red it was drawn in.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The painter works in device-independent units, hence the division: 60 pixels at a ratio
        // of 2 are filled as 30.
        p.fillRect(QRectF(QPointF(), QSizeF(bare.size()) / bare.devicePixelRatio()), Qt::black);
        p.end();
        EXPECT_TRUE(bare.convertToFormat(QImage::Format_ARGB32)
                    != placeholder.convertToFormat(QImage::Format_ARGB32))
            << name << " draws the placeholder of a missing symbol";
    }
    // An unknown name gives a null image and not a placeholder, so callers can tell that there is
    // no picture.
    EXPECT_TRUE(mindmap::miniMapImage(QStringLiteral("nothing"), Qt::red).isNull());
}

} // namespace
} // namespace maptest

namespace maptest {
namespace {

// Pictures of the note, search and card kinds over a small map into $CORVANELLE_SHOTS.
TEST_F(MiniMapWindowTest, Screenshots)
{
    // Without the folder variable the test is skipped, so ordinary runs write no files. The folder
    // must already exist, since saving a pixmap does not create it.
    const QString dir = qEnvironmentVariable("CORVANELLE_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "no CORVANELLE_SHOTS folder";
    // The links are note ids joined by a bar, which makes notes 2 and 3 the children of note 1;
    // they are given no position of their own.
    addNote(1, {{"notetitle", "Cell biology"}, {"mindpos", "0,0"}, {"mindlinks", nid(2) + "|" + nid(3)}});
    addNote(2, {{"notetitle", "Membranes"}});
    addNote(3, {{"notetitle", "Organelles"}});
    save();
    struct Kind { const char *file; bool title; bool search; bool card; };
    for (const Kind &k : {Kind{"mini-note.png", true, false, false},
                          Kind{"mini-search.png", false, true, false},
                          Kind{"mini-card.png", false, false, true}}) {
        ForumMindMapController *w = open([&](ForumMindMapController *m) {
            m->titleBar = k.title;
            m->fromSearch = k.search;
            m->showCloseAndCopy = !k.card;
            m->setNote(note(1));
            if (k.title)
                m->setTitleText(QStringLiteral("      The Linked Note      "));
        }, {460, 420});
        // Gives loading and layout time to finish before the picture is taken.
        QTest::qWait(900);
        w->view()->grab().save(dir + QLatin1Char('/') + QLatin1String(k.file));
    }
}

} // namespace
} // namespace maptest
