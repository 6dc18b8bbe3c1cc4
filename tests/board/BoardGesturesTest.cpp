// SPDX-License-Identifier: AGPL-3.0-or-later
// Gesture arbitration, the handle drags with synthetic pointer events, the map side and drops,
// and the draft and float mind-map windows.
#include "BoardFixture.h"

#include <app/GeometryStrings.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/NotificationCenter.h>
#include <mindmap/ForumMindMapController.h>
#include <model/QlNoteFlags.h>
#include <notebookpane/NoteSearchViewController.h>
#include <search/NoteQuickSearchController.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>
#include <platform/store/Context.h>
#include <platform/ui/GestureRouter.h>
#include <platform/ui/VirtualTableView.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <TestWait.h>

#include <functional>

namespace {

// Drives the board's root view with one pointer: down, moves, up (times in ms).
struct PointerDrag
{
    explicit PointerDrag(QlUIZizidozevuController &b)
        : board(b), router(GestureRouter::routerForView(b.rootView()))
    {
    }
    GesturePointerSet at(const QPointF &p) const
    {
        QWidget *root = board.rootView();
        return {GesturePointer{1, p, QPointF(root->mapTo(root->window(), p.toPoint()))}};
    }
    void down(const QPointF &p) { router->pointersBegan(at(p), t); }
    void move(const QPointF &p, int dtMs = 16)
    {
        t += dtMs;
        router->pointersMoved(at(p), t);
    }
    void up(const QPointF &p, int dtMs = 16)
    {
        t += dtMs;
        router->pointersEnded(at(p), t);
    }
    QlUIZizidozevuController &board;
    GestureRouter *router;
    qint64 t = 1000;
};

QPointF centre(QWidget *w)
{
    return QRectF(w->geometry()).center();
}

// Reading with the notebook and one side note showing: the margin drags' starting board.
QlUIZizidozevuController &boardWithSideNotes(BoardFixture &f)
{
    QlUIZizidozevuController &board = f.make(1600, 800);
    board.setStudyMode(1);
    board.setDisplayMode(2);
    board.viewWillLayoutSubviews();
    f.pane->notes = 1;
    return board;
}

} // namespace

TEST(BoardGestures, TheArbitrationTableChoosesWhatAHandleDragMoves)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1200, 800);
    board.setStudyMode(2);
    board.setDisplayMode(1);
    board.viewWillLayoutSubviews();
    QWidget *resize = board.viewNamed("resizeBtn");
    ASSERT_FALSE(resize->isHidden());
    GestureRouter *router = GestureRouter::routerForView(board.rootView());
    GestureRecognizer *longG = nullptr;
    for (GestureRecognizer *g : router->gestureRecognizers())
        if (g->objectName() == QLatin1String("longG"))
            longG = g;
    ASSERT_TRUE(longG);
    QList<QlUIZizidozevuController::DragTarget> began;
    QObject::connect(longG, &GestureRecognizer::triggered, &board, [&](GestureRecognizer *g) {
        if (g->state() == GestureRecognizer::State::Began)
            began << board.dragTarget();
    });
    auto dragFrom = [&](const QPointF &p, const QPointF &delta) {
        PointerDrag d(board);
        d.down(p);
        for (int i = 1; i <= 4; ++i)
            d.move(p + delta * i / 4);
        d.up(p + delta);
    };
    using T = QlUIZizidozevuController::DragTarget;
    // The split handle.
    dragFrom(centre(resize), {40, 0});
    ASSERT_EQ(began.size(), 1);
    EXPECT_EQ(began.last(), T::Split);

    // A mini map over the handle keeps the press for itself.
    board.openFloatMindMap({{QStringLiteral("topic"), QStringLiteral("T")}});
    QWidget *floatMap = board.floatMapView();
    ASSERT_TRUE(floatMap);
    floatMap->setGeometry(resize->geometry().adjusted(-20, -20, 20, 20));
    floatMap->show();
    dragFrom(centre(resize), {40, 0});
    EXPECT_EQ(began.size(), 1);
    board.closeFloatMindMap();

    // The add-on toolbar: only while it shows (not faded out).
    QWidget *addons = board.viewNamed("addonToolBar");
    addons->setGeometry(600, 300, 40, 120);
    addons->show();
    addons->raise();
    dragFrom(QPointF(620, 320), {0, 60});
    ASSERT_EQ(began.size(), 2);
    EXPECT_EQ(began.last(), T::Extensions);
    addons->setProperty("alpha", 0.0);
    dragFrom(QPointF(620, 320), {0, 60});
    EXPECT_EQ(began.size(), 2);
    addons->setProperty("alpha", 1.0);
    addons->hide();

    // The recorder panel, when there is one.
    QWidget recorder(board.rootView());
    recorder.setGeometry(100, 500, 200, 80);
    recorder.show();
    board.setRecorderView(&recorder);
    dragFrom(QPointF(150, 540), {30, 30});
    ASSERT_EQ(began.size(), 3);
    EXPECT_EQ(began.last(), T::Recorder);
    // It follows the pointer from where the drag was recognised (the first move, 7.5 points
    // each way, past the 10-point threshold) to the end.
    EXPECT_NEAR(recorder.x(), 122.5, 1);
    EXPECT_NEAR(recorder.y(), 522.5, 1);

    // The split handle is refused while the side-notes card under the finger is in its line.
    f.pane->editorHasNoteLine = true;
    QWidget card(board.rootView());
    card.setGeometry(resize->geometry().adjusted(-5, -5, 200, 5));
    card.show();
    board.setSideNoteEditorView(&card);
    dragFrom(centre(resize), {40, 0});
    EXPECT_EQ(began.size(), 3);
    f.pane->editorHasNoteLine = false;

    // The side-notes handle is draggable only with the document alone.
    EXPECT_FALSE(board.handleDragShouldBegin(longG, true) && board.dragTarget() == T::Margin);
}

// Drags the split handle so that its centre ends at x (the handle keeps the offset between the
// pointer and its centre from where the drag was recognised), slowly, and lets go.
static void dragSplitTo(QlUIZizidozevuController &board, double x)
{
    QWidget *resize = board.viewNamed("resizeBtn");
    const QPointF s = centre(resize);
    const double sign = x < s.x() ? -1 : 1;
    PointerDrag d(board);
    d.down(s);
    d.move(QPointF(s.x() + 12 * sign, s.y()), 100); // recognised here
    const double end = x + 12 * sign;
    for (int i = 1; i <= 10; ++i)
        d.move(QPointF(s.x() + 12 * sign + (end - s.x() - 12 * sign) * i / 10, s.y()), 100);
    d.move(QPointF(end, s.y()), 500);
    d.up(QPointF(end, s.y()), 500);
    // The release settles for a moment before the ratio is kept.
    testwait::waitUntil([&] { return !board.inAnimation(); }, 2000);
}

static double handlerAlpha(QlUIZizidozevuController &board)
{
    return board.viewNamed("resizeBarHandler")->palette().color(QPalette::Window).alphaF();
}

// While the split handle is dragged the document's views, the side-notes card's scroll place
// and the handle's tint are held; the release glides the panes to the width they keep, and only
// then lets go of them and reopens the card the drag closed.
TEST(BoardGestures, ASplitDragHoldsThePanesUntilItsReleaseHasSettled)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1600, 800);
    board.setStudyMode(2);
    board.setDisplayMode(1);
    board.viewWillLayoutSubviews();
    f.pane->editorOpen = true;
    f.pane->editorNoteId = QStringLiteral("N1");
    NotificationRecorder popup(QStringLiteral("PopupEditNote"));
    QWidget *notebook = board.fSearchViewController()->view();
    QWidget *resize = board.viewNamed("resizeBtn");
    const QPointF s = centre(resize);
    PointerDrag d(board);
    d.down(s);
    d.move(QPointF(s.x() + 12, s.y()), 100);
    EXPECT_TRUE(f.pane->relayoutLocked);
    EXPECT_TRUE(f.pane->editorScrollLocked);
    EXPECT_NEAR(handlerAlpha(board), 1.0, 0.01);
    // Let go with less than 250 points left for the document: it snaps to keep 250.
    for (int x = int(s.x()) + 100; x <= 1460; x += 100)
        d.move(QPointF(x, s.y()), 100);
    d.move(QPointF(1460, s.y()), 500);
    const int dragged = notebook->width();
    ASSERT_GT(dragged, 1400);
    d.up(QPointF(1460, s.y()), 500);
    EXPECT_EQ(board.boardPanelWidth(), 1350);
    EXPECT_TRUE(board.inAnimation());
    EXPECT_GT(notebook->width(), 1350 + 40) << "the panes glide, they do not jump";
    EXPECT_TRUE(f.pane->relayoutLocked);
    EXPECT_NEAR(handlerAlpha(board), 0.5, 0.01);
    EXPECT_TRUE(popup.infos.isEmpty());

    WAIT_FOR(!board.inAnimation(), 2000);
    EXPECT_EQ(notebook->width(), 1350);
    EXPECT_FALSE(f.pane->relayoutLocked);
    EXPECT_FALSE(f.pane->editorScrollLocked);
    EXPECT_NEAR(f.defaults().doubleForKey("quillon_boardpanelratio"), 1350.0 / 1600, 0.001);
    ASSERT_EQ(popup.infos.size(), 1);
    EXPECT_EQ(popup.infos.first().value(QStringLiteral("noteid")).toString(), QStringLiteral("N1"));

    // Taken up again before it has settled, the drag goes on from where the glide was.
    dragSplitTo(board, 900);
    PointerDrag again(board);
    const QPointF t = centre(resize);
    again.down(t);
    again.move(QPointF(t.x() - 12, t.y()), 100);
    again.move(QPointF(1500, t.y()), 100);
    again.up(QPointF(1500, t.y()), 500);
    ASSERT_TRUE(board.inAnimation());
    again.down(centre(resize));
    again.move(QPointF(centre(resize).x() - 12, t.y()), 100);
    EXPECT_FALSE(board.inAnimation());
    EXPECT_TRUE(f.pane->relayoutLocked) << "held for the new drag";
    again.move(QPointF(800, t.y()), 100);
    again.move(QPointF(800, t.y()), 500);
    again.up(QPointF(800, t.y()), 500);
    WAIT_FOR(!board.inAnimation(), 2000);
    EXPECT_FALSE(f.pane->relayoutLocked);
    // The handle keeps the 12 points between the pointer and its centre where it was taken.
    EXPECT_NEAR(board.boardPanelWidth(), 800 + 12, 8);
}

// The side-notes handle dragged: the column lies over the pages, which keep their layout, until
// a moment after the release; a column let go narrower than it may be glides out to 160.
TEST(BoardGestures, AMarginDragKeepsThePagesStillUntilAfterTheRelease)
{
    BoardFixture f;
    QlUIZizidozevuController &board = boardWithSideNotes(f);
    QWidget handle(board.rootView());
    handle.setGeometry(1300, 400, 50, 44);
    handle.show();
    f.pane->handle = &handle;
    NotificationRecorder badges(QStringLiteral("OpenAllFootBadge"));
    PointerDrag d(board);
    const QPointF s = centre(&handle);
    d.down(s);
    d.move(QPointF(s.x() + 12, s.y()), 100);
    EXPECT_TRUE(f.pane->calls.contains(QStringLiteral("raiseSideNotes")));
    EXPECT_TRUE(f.pane->relayoutLocked);
    d.move(QPointF(1500, s.y()), 100);
    d.move(QPointF(1500, s.y()), 500);
    d.up(QPointF(1500, s.y()), 500);
    const QString key = QStringLiteral("quillon_notelinewidth");
    EXPECT_LT(f.defaults().doubleForKey(key), 160);
    EXPECT_TRUE(f.pane->relayoutLocked);
    WAIT_FOR_EQ(f.defaults().doubleForKey(key), 160.0, 1000);
    WAIT_FOR(!f.pane->relayoutLocked, 1000);
    EXPECT_TRUE(f.pane->calls.contains(QStringLiteral("lowerSideNotes")));
    EXPECT_EQ(badges.infos.size(), 1);

    // Taken again right after a release, the handle keeps the pages held while it is dragged,
    // whatever the first release had scheduled.
    handle.move(1300, 400);
    const QPointF t = centre(&handle);
    d.down(t);
    d.move(QPointF(t.x() - 12, t.y()), 100);
    d.move(QPointF(1200, t.y()), 100);
    d.up(QPointF(1200, t.y()), 500);
    d.down(t);
    d.move(QPointF(t.x() - 12, t.y()), 100);
    QTest::qWait(700);
    EXPECT_TRUE(f.pane->relayoutLocked) << "held while the second drag lasts";
    d.up(QPointF(t.x() - 12, t.y()), 500);
    WAIT_FOR(!f.pane->relayoutLocked, 1000);
    f.pane->handle = nullptr;
}

// The side-notes column let go glides to the width it keeps: the pane lays it out at each of
// the glide's widths while the setting keeps the width it was let go at, and the setting takes
// the width kept once, as the glide ends. Taken again while it glides, the column keeps the
// width it shows.
TEST(BoardGestures, AMarginLetGoGlidesToItsWidthAndStoresItOnce)
{
    BoardFixture f;
    QlUIZizidozevuController &board = boardWithSideNotes(f);
    QWidget handle(board.rootView());
    handle.setGeometry(1300, 400, 50, 44);
    handle.show();
    f.pane->handle = &handle;
    const QString key = QStringLiteral("quillon_notelinewidth");
    struct Frame
    {
        double width;  // what the pane lays the column out at; -1 once the glide ended
        double stored; // the setting at that moment
    };
    QList<Frame> frames;
    f.pane->onSettling = [&](double width) {
        frames << Frame{width, f.defaults().doubleForKey(key)};
    };
    // Drags the handle from its place to `x` and lets it go there, held still first.
    auto dragTo = [&](double x) {
        handle.move(1300, 400);
        PointerDrag d(board);
        const QPointF s = centre(&handle);
        d.down(s);
        d.move(QPointF(s.x() + (x > s.x() ? 12 : -12), s.y()), 100);
        d.move(QPointF(x, s.y()), 100);
        d.move(QPointF(x, s.y()), 500);
        d.up(QPointF(x, s.y()), 500);
    };

    const struct
    {
        const char *what;
        double x;
        double kept;
    } cases[] = {
        {"let go narrower than it may be", 1500, 160},
        {"let go wider than it may be", 1000, 450},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        frames.clear();
        dragTo(c.x);
        const double released = f.defaults().doubleForKey(key);
        ASSERT_NE(released, c.kept);
        WAIT_FOR(!frames.isEmpty() && frames.last().width < 0, 1000);
        EXPECT_EQ(f.defaults().doubleForKey(key), c.kept);
        ASSERT_GE(frames.size(), 4) << "the glide shows widths between";
        const double low = std::min(released, c.kept), high = std::max(released, c.kept);
        for (qsizetype i = 0; i + 1 < frames.size(); ++i) {
            EXPECT_EQ(frames[i].stored, released) << "the setting written at frame " << i;
            EXPECT_GE(frames[i].width, low);
            EXPECT_LE(frames[i].width, high);
        }
        EXPECT_EQ(frames[frames.size() - 2].width, c.kept) << "the glide ends at the width kept";
        EXPECT_EQ(frames.last().stored, c.kept) << "the last layout reads the width kept";
        WAIT_FOR(!f.pane->relayoutLocked, 1000);
    }

    // Taken again while it glides: the glide stops, and the width it showed is the one kept.
    frames.clear();
    dragTo(1500);
    WAIT_FOR(frames.size() >= 2, 1000);
    handle.move(1300, 400);
    PointerDrag again(board);
    const QPointF t = centre(&handle);
    again.down(t);
    again.move(QPointF(t.x() - 12, t.y()), 100);
    ASSERT_GE(frames.size(), 2);
    EXPECT_EQ(frames.last().width, -1) << "the pane still lays the column out at the glide's width";
    EXPECT_EQ(f.defaults().doubleForKey(key), frames[frames.size() - 2].width);
    again.up(QPointF(t.x() - 12, t.y()), 500);
    WAIT_FOR(!f.pane->relayoutLocked, 1000);
    f.pane->onSettling = nullptr;
    f.pane->handle = nullptr;
}

TEST(BoardGestures, DraggingTheSplitStoresTheRatioAndSnaps)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1600, 800);
    board.setStudyMode(2);
    board.setDisplayMode(1);
    board.viewWillLayoutSubviews();
    // A slow drag to 643 points: the notebook's width rounds down to 8 and the ratio is kept.
    dragSplitTo(board, 643);
    EXPECT_EQ(board.boardPanelWidth(), 640);
    EXPECT_EQ(board.bookSplitMode(), 1);
    EXPECT_NEAR(f.defaults().doubleForKey("quillon_boardpanelratio"), 643.0 / 1600, 0.002);
    // Released with less than 250 points left for the document: the document keeps 250.
    dragSplitTo(board, 1450);
    EXPECT_EQ(board.boardPanelWidth(), 1350);
    EXPECT_EQ(board.bookSplitMode(), 1);
    // Released between 40 and 250 points: the notebook keeps 250.
    dragSplitTo(board, 120);
    EXPECT_EQ(board.boardPanelWidth(), 250);
    EXPECT_EQ(board.bookSplitMode(), 1);
    // Released near the left edge: the document alone.
    dragSplitTo(board, 20);
    EXPECT_EQ(board.bookSplitMode(), 2);
}

// The split handle's two halves are buttons, which take the press from the board's view: a
// drag that starts on one still moves the split, and a press that stays put is still the
// button's click.
TEST(BoardGestures, HandleDragsStartOnTheHandlesButtons)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1600, 800);
    board.setStudyMode(2);
    board.setDisplayMode(1);
    board.viewWillLayoutSubviews();
    for (const char *name : {"resizeLeftBtn", "resizeRightBtn"}) {
        SCOPED_TRACE(name);
        auto *half = qobject_cast<QAbstractButton *>(board.viewNamed(QString::fromLatin1(name)));
        ASSERT_TRUE(half && half->isVisible());
        int clicks = 0;
        const QMetaObject::Connection counting =
            QObject::connect(half, &QAbstractButton::clicked, [&clicks] { ++clicks; });
        const int before = board.boardPanelWidth();
        const QPoint start(half->width() / 2, half->height() / 2);
        // The pressed button has the pointer's moves, and the handle follows the split: each
        // point is where the pointer is over the board.
        QWidget *root = board.rootView();
        const QPoint from = half->mapTo(root, start);
        auto over = [&](int dx) { return half->mapFrom(root, from - QPoint(dx, 0)); };
        QTest::mousePress(half, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 20; ++step)
            QTest::mouseMove(half, over(10 * step), 20);
        // Held still before the release: no fling.
        QTest::mouseMove(half, over(200), 200);
        QTest::mouseRelease(half, Qt::LeftButton, {}, over(200), 20);
        QTest::qWait(600);
        EXPECT_NEAR(board.boardPanelWidth(), before - 200, 8) << "from " << before;
        EXPECT_EQ(clicks, 0) << "a drag is no click";
        EXPECT_EQ(board.bookSplitMode(), 1);

        QTest::mouseClick(half, Qt::LeftButton, {}, start, 20);
        EXPECT_EQ(clicks, 1) << "a press that stays put clicks";
        QObject::disconnect(counting);
        board.setBoardPanelWidth(800);
        board.setDisplayMode(1);
        board.viewWillLayoutSubviews();
        QTest::qWait(400);
    }
}

TEST(BoardGestures, TheQuickSearchPanelClosesOnlyWhenFlungPastItsEdge)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1000, 800);
    board.setStudyMode(2);
    QWidget panel(board.rootView());
    panel.setGeometry(100, 100, 300, 500);
    panel.show();
    board.setQuickSearchPanel(&panel);
    GestureRouter *router = GestureRouter::routerForView(board.rootView());
    GestureRecognizer *panG = nullptr;
    for (GestureRecognizer *g : router->gestureRecognizers())
        if (g->objectName() == QLatin1String("panG"))
            panG = g;
    ASSERT_TRUE(panG);
    int began = 0;
    QObject::connect(panG, &GestureRecognizer::triggered, &board, [&](GestureRecognizer *g) {
        began += g->state() == GestureRecognizer::State::Began;
    });
    // A vertical pan belongs to the panel's list.
    {
        PointerDrag d(board);
        d.down({200, 300});
        for (int i = 1; i <= 5; ++i)
            d.move({200, 300.0 + 20 * i});
        d.up({200, 400});
    }
    EXPECT_EQ(began, 0);
    // A slow sideways drag snaps back.
    {
        PointerDrag d(board);
        d.down({200, 300});
        for (int i = 1; i <= 5; ++i)
            d.move({200.0 + 10 * i, 300}, 200);
        d.up({250, 300}, 200);
    }
    EXPECT_EQ(began, 1);
    WAIT_FOR_EQ(panel.geometry(), QRect(100, 100, 300, 500), 20000);
}

namespace {

// Ten rows of plain labels, which leave their presses to the list as the outline's rows do.
struct LabelRows final : VirtualTableSource
{
    int numberOfRows(VirtualTableView *, int) override { return 10; }
    qreal rowHeight(VirtualTableView *, TableIndex) override { return 40; }
    QWidget *rowWidget(VirtualTableView *, TableIndex index, QWidget *reused) override
    {
        auto *label = qobject_cast<QLabel *>(reused);
        if (!label)
            label = new QLabel;
        label->setText(QStringLiteral("Row %1").arg(index.row));
        return label;
    }
};

} // namespace

// The panel's list takes the presses on its rows from the board's view; a sideways drag that
// starts on a row still moves the panel, and a drag along the rows leaves it where it is.
TEST(BoardGestures, TheQuickSearchPanelDragsByItsRows)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1000, 800);
    board.setStudyMode(2);
    QWidget panel(board.rootView());
    panel.setGeometry(100, 100, 300, 500);
    auto *list = new VirtualTableView(&panel);
    list->setGeometry(panel.rect());
    LabelRows rows;
    list->setSource(&rows);
    panel.show();
    list->reloadData();
    board.setQuickSearchPanel(&panel);
    QWidget *root = board.rootView();
    const QRect rest = panel.geometry();
    struct Case
    {
        const char *name;
        QPoint step;
        bool moves;
    } cases[] = {{"sideways", {10, 0}, true}, {"along the rows", {0, 10}, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *row = list->widgetForRow({0, 2});
        ASSERT_TRUE(row && row->isVisible());
        const QPoint from = row->mapTo(root, QPoint(60, 20));
        // Each point is where the pointer is over the board, wherever the row has gone.
        auto over = [&](int n) { return row->mapFrom(root, from + c.step * n); };
        QTest::mousePress(row, Qt::LeftButton, {}, row->mapFrom(root, from));
        for (int n = 1; n <= 8; ++n)
            QTest::mouseMove(row, over(n), 30);
        EXPECT_EQ(panel.x() != rest.x(), c.moves) << panel.x();
        // Once it moves, the panel keeps step with the pointer.
        const int x = panel.x();
        QTest::mouseMove(row, over(9), 30);
        EXPECT_EQ(panel.x() - x, c.moves ? c.step.x() : 0);
        EXPECT_EQ(panel.y(), rest.y());
        QTest::mouseMove(row, over(9), 300);
        QTest::mouseRelease(row, Qt::LeftButton, {}, over(9), 20);
        WAIT_FOR_EQ(panel.geometry(), rest, 20000);
    }
    list->setSource(nullptr);
}

// The pointer over the side-notes handle shows that a drag there widens the column (or opens
// it); with the notebook alone, or beside the handle, it is the plain arrow.
TEST(BoardGestures, TheCursorOverTheSideNotesHandleShowsItsDrag)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1200, 800);
    QWidget *root = board.rootView();
    QWidget handle(root);
    handle.setGeometry(1100, 400, 50, 44);
    handle.show();
    f.pane->handle = &handle;
    auto cursorAt = [root](const QPoint &p) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(root->mapToGlobal(p)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(root, &move);
        return root->testAttribute(Qt::WA_SetCursor) ? root->cursor().shape() : Qt::ArrowCursor;
    };
    const struct
    {
        int display, notes;
        Qt::CursorShape shape;
    } cases[] = {{2, 1, Qt::SplitHCursor}, {2, 0, Qt::SizeHorCursor}, {0, 1, Qt::ArrowCursor}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display * 10 + c.notes);
        board.setDisplayMode(c.display);
        f.pane->notes = c.notes;
        EXPECT_EQ(cursorAt(handle.geometry().center()), c.shape);
        EXPECT_EQ(cursorAt({600, 700}), Qt::ArrowCursor);
    }
    f.pane->handle = nullptr;
}

TEST(BoardPanes, MapSideViewNamesAndFileDrops)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    NotificationRecorder sync(QStringLiteral("SyncRightMapMode"));
    // Outside organize mode the side does not change, not even the stored one.
    f.defaults().setBoolForKey(true, "quillon_leftmindmap_mode");
    board.setStudyMode(0);
    board.setRightMapMode(true);
    EXPECT_FALSE(board.rightMapMode());
    EXPECT_TRUE(f.defaults().boolForKey("quillon_leftmindmap_mode"));
    EXPECT_TRUE(sync.infos.isEmpty());
    board.setStudyMode(2);
    board.setRightMapMode(true);
    EXPECT_TRUE(board.rightMapMode());
    EXPECT_FALSE(f.defaults().boolForKey("quillon_leftmindmap_mode"));
    EXPECT_EQ(sync.infos.size(), 1);

    // View names for the view menu.
    struct Case
    {
        int display;
        bool reviewing;
        const char *board;
        const char *notebook;
    } cases[] = {{2, false, "BookMode", ""},
                 {1, false, "SideNotesMode", "pane"},
                 {0, false, "FullNotesMode", "pane"},
                 {1, true, "FlashcardsMode", "pane"}};
    for (const Case &c : cases) {
        board.setDisplayMode(c.display);
        f.pane->reviewing = c.reviewing;
        EXPECT_EQ(board.zizidozevuMode(), QString::fromLatin1(c.board));
        // The notebook pane's view: its map or its outline.
        const QString shown = board.fSearchViewController()->segIndex()
                                      == NoteSearchViewController::MindMapIndex
                                  ? QStringLiteral("MindmapMode")
                                  : QStringLiteral("OutlineMode");
        EXPECT_EQ(board.notebookMode(), *c.notebook ? shown : QString());
    }
    f.pane->reviewing = false;

    // File drops: the board takes them in file-drop mode, and opens only local files.
    EXPECT_EQ(board.checkDragging({{QStringLiteral("dropMode"), 1}}),
              static_cast<QlDropTarget *>(&board));
    EXPECT_EQ(board.checkDragging({{QStringLiteral("draggingLocation"), QPointF(10, 10)}}),
              nullptr);
    // Only the local files of a drop go on (the shell's import opens them).
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf")),
                  QUrl(QStringLiteral("https://example.org/b.pdf")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/c.epub"))});
    EXPECT_EQ(QlUIZizidozevuController::droppedLocalFiles(
                  {{QStringLiteral("dropMode"), 1},
                   {QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&mime)}}),
              QStringList({"/tmp/a.pdf", "/tmp/c.epub"}));
    NotificationRecorder open(QStringLiteral("OpenMultipleFiles"));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/b.pdf"))});
    EXPECT_FALSE(board.performDragOperation(
        {{QStringLiteral("dropMode"), 1},
         {QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&web)}}));
    EXPECT_FALSE(board.performDragOperation({}));
    EXPECT_TRUE(open.infos.isEmpty());
}

TEST(BoardPanes, EvernoteSyncAsksFirst)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    QlTopic *topic = f.addTopic(QStringLiteral("SYNC-TOPIC"), QStringLiteral("Sync"), true);
    f.shell.prompts->answers = {1};
    board.changeSyncMode(2, topic);
    EXPECT_EQ(f.shell.prompts->asked.size(), 1);
    EXPECT_NE(topic->syncmode().toInt(), 2);
    f.shell.prompts->answers = {0};
    board.changeSyncMode(2, topic);
    EXPECT_EQ(topic->syncmode().toInt(), 2);
    // Leaving Evernote asks nothing.
    board.changeSyncMode(0, topic);
    EXPECT_EQ(f.shell.prompts->asked.size(), 2);
    EXPECT_EQ(topic->syncmode().toInt(), 0);
}

TEST(BoardMiniMaps, FramesAreTheDefaultSquareOrARememberedFrameThatFits)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(400, 300);
    EXPECT_EQ(board.miniMapFrame(QStringLiteral("quillon_floatmindmapframe"), false),
              QRectF(50, 0, 300, 300));
    f.defaults().setStringForKey(NSStringFromCGRect(QRectF(20, 30, 200, 180)),
                                 "quillon_floatmindmapframe");
    EXPECT_EQ(board.miniMapFrame(QStringLiteral("quillon_floatmindmapframe"), false),
              QRectF(20, 30, 200, 180));
    // Too close to the right edge for a small window: ignored.
    f.defaults().setStringForKey(NSStringFromCGRect(QRectF(300, 30, 90, 90)),
                                 "quillon_floatmindmapframe");
    EXPECT_EQ(board.miniMapFrame(QStringLiteral("quillon_floatmindmapframe"), false),
              QRectF(50, 0, 300, 300));
    f.resize(900, 700);
    EXPECT_EQ(board.excerptsMapFrame(), QRectF(150, 410, 600, 260));
}

TEST(BoardMiniMaps, InDraftModeTheDragModeIsTheDraftMapsOwn)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    const QString topic = QStringLiteral("DRAG-TOPIC");
    board.fSearchViewController()->setCurrTopic(topic);
    f.addNote("IDEAS", topic, {{QStringLiteral("notetitle"), QStringLiteral("Ideas")}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.setStudyMode(2);
    UserDefaults *defaults = &f.defaults();
    board.setDraggingCopy(1);
    EXPECT_EQ(board.draggingCopy(), 1);
    board.openDraftMindMap({{QStringLiteral("note"), QStringLiteral("IDEAS")},
                            {QStringLiteral("nofocus"), true}});
    ASSERT_TRUE(board.draftMode());
    ASSERT_TRUE(board.draftMindMapController());
    // The draft map starts in its own mode, and the board's menu now changes that one.
    EXPECT_EQ(board.draggingCopy(), 4);
    board.setDraggingCopy(3);
    EXPECT_EQ(board.draftMindMapController()->draggingCopy(), 3);
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("quillon_draftdraggingmode")).toLongLong(), 3);
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("quillon_draggingcopymode0")).toLongLong(), 1);
    board.closeDraftMindMap({{QStringLiteral("nodelete"), true}});
    EXPECT_EQ(board.draggingCopy(), 1);
}

// A map window's close button posts the request that ends it with the window as its object;
// every board is told (the other windows' boards look at the object to see whose it is), so the
// window lives on, out of sight, until the request has gone round, and is deleted after it.
TEST(BoardMiniMaps, AClosedMapWindowOutlivesTheRequestItPosted)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    const QString topic = QStringLiteral("CLOSE-TOPIC");
    board.fSearchViewController()->setCurrTopic(topic);
    f.addNote("BOX", topic, {{QStringLiteral("notetitle"), QStringLiteral("Box")}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.setStudyMode(2);
    struct Case
    {
        const char *request;
        std::function<void()> open;
        std::function<ForumMindMapController *()> controller;
        std::function<QWidget *()> view;
    } cases[] = {
        {"CloseDraftMindMap",
         [&] {
             board.openDraftMindMap(
                 {{QStringLiteral("note"), QStringLiteral("BOX")}, {QStringLiteral("nofocus"), true}});
         },
         [&] { return board.draftMindMapController(); }, [&] { return board.draftMapView(); }},
        {"CloseFloatMindMap",
         [&] { board.openFloatMindMap({{QStringLiteral("note"), QStringLiteral("BOX")}}); },
         [&] { return board.floatMindMapController(); }, [&] { return board.floatMapView(); }},
    };
    for (const Case &c : cases) {
        c.open();
        QPointer<ForumMindMapController> window = c.controller();
        QPointer<QWidget> view = c.view();
        ASSERT_TRUE(window && view) << c.request;
        // Told after the board, as another window's board is.
        bool aliveWhenTold = false, toldOfIt = false;
        QObject later;
        NotificationCenter::defaultCenter()->addObserver(
            &later, QString::fromLatin1(c.request), nullptr, [&](const Notification &n) {
                toldOfIt = true;
                aliveWhenTold = window && n.object == window.data();
            });
        window->close();
        NotificationCenter::defaultCenter()->removeObserver(&later);
        EXPECT_TRUE(toldOfIt) << c.request;
        EXPECT_TRUE(aliveWhenTold) << c.request;
        EXPECT_FALSE(c.controller()) << c.request;
        EXPECT_FALSE(c.view()) << c.request;
        EXPECT_FALSE(view && view->isVisible()) << c.request;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window) << c.request;
        EXPECT_FALSE(view) << c.request;
    }
}

// The return to the library closes both map windows, as the shell asks the board through its
// pane interface: a note's links left open came back over the next notebook opened.
TEST(BoardMiniMaps, TheReturnToTheLibraryClosesBothMapWindows)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    const QString topic = QStringLiteral("ROOT-TOPIC");
    board.fSearchViewController()->setCurrTopic(topic);
    f.addNote("LINKED", topic, {{QStringLiteral("notetitle"), QStringLiteral("Linked")}});
    f.addNote("OWNER", topic);
    f.addNote("IDEA", topic, {{QStringLiteral("groupnoteid"), QStringLiteral("OWNER")}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.setStudyMode(2);
    board.openFloatMindMap({{QStringLiteral("note"), QStringLiteral("LINKED")}});
    board.openDraftMindMap(
        {{QStringLiteral("note"), QStringLiteral("IDEA")}, {QStringLiteral("nofocus"), true}});
    QPointer<QWidget> floatView = board.floatMapView();
    QPointer<QWidget> draftView = board.draftMapView();
    ASSERT_TRUE(floatView && draftView);
    QlStudyBoard &asShell = board;
    asShell.closeFloatingMindMaps();
    EXPECT_FALSE(board.floatMindMapController());
    EXPECT_FALSE(board.floatMapView());
    EXPECT_FALSE(board.draftMindMapController());
    EXPECT_FALSE(board.draftMapView());
    EXPECT_FALSE(floatView && floatView->isVisible());
    EXPECT_FALSE(draftView && draftView->isVisible());
    // Taken away, not closed by its owner: the empty idea is still there to open again.
    EXPECT_TRUE(QlModelTool::globalInstance()->getNoteFromId(QStringLiteral("IDEA")));
}

// Escape closes the linked note's window, as its Close does, before what lies under it (the
// notes search beside the map), one thing a press; with the keys in the window they go back to
// the notebook's pane. Escape did nothing to it.
TEST(BoardMiniMaps, EscapeClosesTheLinkedNotesWindowFirst)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1200, 800);
    const QString topic = QStringLiteral("ROOT-TOPIC");
    board.fSearchViewController()->setCurrTopic(topic);
    f.addNote("LINKED", topic, {{QStringLiteral("notetitle"), QStringLiteral("Linked")}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.setStudyMode(2);
    board.search(nullptr);
    WAIT_FOR(board.organizeSearchShown(), 3000);
    const auto escape = [&board] {
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EscapeCommand"), &board);
    };
    for (const bool keysInside : {false, true}) {
        SCOPED_TRACE(keysInside ? "keys in the window" : "keys elsewhere");
        board.openFloatMindMap({{QStringLiteral("note"), QStringLiteral("LINKED")}});
        QPointer<QWidget> window = board.floatMapView();
        ASSERT_TRUE(window && window->isVisible());
        if (keysInside) {
            QWidget *top = window->window();
            top->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(top));
            window->setFocusPolicy(Qt::StrongFocus);
            window->setFocus(Qt::OtherFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), window.data());
        }
        escape();
        EXPECT_FALSE(board.floatMapView());
        EXPECT_FALSE(window && window->isVisible());
        EXPECT_TRUE(board.organizeSearchShown()) << "the search under it closed too";
        if (keysInside) {
            QWidget *keys = QApplication::focusWidget();
            QWidget *pane = board.fSearchViewController()->view();
            EXPECT_TRUE(keys && pane->isAncestorOf(keys)) << (keys ? keys->metaObject()->className() : "nothing");
        }
    }
    escape(); // nothing floats now: the search goes
    QWidget *panel = board.quickSearchController(false)->view();
    WAIT_FOR(!panel->parentWidget() || panel->isHidden(), 3000);
}

TEST(BoardMiniMaps, ClosingAnEmptyDraftDeletesItUnlessToldNotTo)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    const QString topic = QStringLiteral("DRAFT-TOPIC");
    board.fSearchViewController()->setCurrTopic(topic);
    f.addNote("OWNER", topic);
    f.addNote("EMPTY", topic, {{QStringLiteral("groupnoteid"), QStringLiteral("OWNER")}});
    f.addNote("TITLED", topic,
              {{QStringLiteral("groupnoteid"), QStringLiteral("OWNER")},
               {QStringLiteral("notetitle"), QStringLiteral("Idea")}});
    f.addNote("LONE", topic);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    auto tool = QlModelTool::globalInstance();
    board.setStudyMode(2);
    NotificationRecorder refresh(QStringLiteral("RefreshAfterDBChange"));
    struct Case
    {
        const char *note;
        QVariantMap closeInfo;
        bool kept;
    } cases[] = {{"TITLED", {}, true},
                 {"LONE", {}, true},
                 {"EMPTY", {{QStringLiteral("nodelete"), true}}, true},
                 {"EMPTY", {}, false}};
    for (const Case &c : cases) {
        board.openDraftMindMap({{QStringLiteral("note"), QString::fromLatin1(c.note)},
                                {QStringLiteral("nofocus"), true}});
        ASSERT_TRUE(board.draftMapView());
        EXPECT_TRUE(board.draftMode());
        board.closeDraftMindMap(c.closeInfo);
        EXPECT_FALSE(board.draftMapView());
        EXPECT_EQ(tool->getNoteFromId(QString::fromLatin1(c.note)) != nullptr, c.kept) << c.note;
    }
    EXPECT_EQ(refresh.infos.size(), 1);
    // Opening replaces an open draft map.
    board.openDraftMindMap({{QStringLiteral("note"), QStringLiteral("TITLED")}});
    QPointer<QWidget> first = board.draftMapView();
    board.openDraftMindMap({{QStringLiteral("note"), QStringLiteral("LONE")}});
    ASSERT_TRUE(board.draftMapView());
    EXPECT_NE(board.draftMapView(), first.data());
    EXPECT_FALSE(first && first->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_TRUE(board.draftMapView());
    // "nopop" focuses the note in the notebook's own map and opens no window.
    board.openDraftMindMap(
        {{QStringLiteral("note"), QStringLiteral("TITLED")}, {QStringLiteral("nopop"), true}});
    EXPECT_FALSE(board.draftMapView());
    EXPECT_EQ(board.topicFocusNoteId(), QStringLiteral("TITLED"));
}

// A map window opening over the panes takes down the menu left open over them; an idea box
// also closes the zoomed notes outline, which covers the notebook the idea belongs to.
TEST(BoardMiniMaps, OpeningAMapWindowClearsWhatCoversThePanes)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make(1200, 800);
    const QString topic = QStringLiteral("COVER-TOPIC");
    board.fSearchViewController()->setCurrTopic(topic);
    f.addNote("IDEA", topic);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.setStudyMode(2);
    board.setDisplayMode(1);
    board.viewWillLayoutSubviews();
    for (const bool draft : {true, false}) {
        SCOPED_TRACE(draft ? "draft map" : "float map");
        PopupActionMenu menu({PopupActionMenuItem::itemWithTitleBlock(QStringLiteral("Copy"), [] {})});
        menu.showInView(board.rootView(), QRectF(300, 300, 120, 40), false);
        ASSERT_EQ(PopupActionMenu::currentMenu(), &menu);
        if (draft)
            board.openDraftMindMap({{QStringLiteral("note"), QStringLiteral("IDEA")},
                                    {QStringLiteral("nofocus"), true}});
        else
            board.openFloatMindMap({{QStringLiteral("note"), QStringLiteral("IDEA")}});
        EXPECT_EQ(PopupActionMenu::currentMenu(), nullptr);
        EXPECT_FALSE(menu.isVisible());
        if (draft)
            board.closeDraftMindMap({{QStringLiteral("nodelete"), true}});
        else
            board.closeFloatMindMap();
    }
    board.search(nullptr);
    NoteQuickSearchController *search = board.quickSearchController(false);
    ASSERT_TRUE(search);
    WAIT_FOR(board.digestTableViewInSearch() != nullptr, 3000);
    search->edit(nullptr);
    search->toggleZoomMode();
    ASSERT_TRUE(search->zoomMode());
    board.openDraftMindMap(
        {{QStringLiteral("note"), QStringLiteral("IDEA")}, {QStringLiteral("nofocus"), true}});
    EXPECT_TRUE(board.draftMapView());
    WAIT_FOR(board.digestTableViewInSearch() == nullptr, 3000);
    board.closeDraftMindMap({{QStringLiteral("nodelete"), true}});
    // The zoom is a stored choice of the whole program: the tests after this one start unzoomed.
    search->toggleZoomMode();
}

// "nopop" focuses the note in the notebook's own map: a child map's root opens folded, any
// other note with its branch open, and the notebook the asker named is refreshed.
TEST(BoardMiniMaps, FocusInsteadOfAWindowFoldsOnlyAChildMap)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    const QString topic = QStringLiteral("FOCUS-TOPIC");
    board.fSearchViewController()->setCurrTopic(topic);
    f.addNote("PLAIN", topic, {{QStringLiteral("mindclose"), 1}});
    f.addNote("CHILDMAP", topic, {{QStringLiteral("zindex"), QlNoteFlags::setDraft(0, true)}});
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.setStudyMode(2);
    const struct
    {
        const char *note;
        bool folded;
    } cases[] = {{"PLAIN", false}, {"CHILDMAP", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.note);
        NotificationRecorder refresh(QStringLiteral("RefreshAfterDBChange"));
        board.openDraftMindMap({{QStringLiteral("note"), QString::fromLatin1(c.note)},
                                {QStringLiteral("topic"), topic},
                                {QStringLiteral("nopop"), true}});
        EXPECT_FALSE(board.draftMapView());
        EXPECT_EQ(board.topicFocusNoteId(), QString::fromLatin1(c.note));
        QlBookNote *note = QlModelTool::globalInstance()->getNoteFromId(QString::fromLatin1(c.note));
        ASSERT_NE(note, nullptr);
        const QVariant closed = note->valueForKey(QStringLiteral("mindclose"));
        if (c.folded)
            EXPECT_TRUE(closed.toBool());
        else
            EXPECT_TRUE(closed.isNull()) << closed.toString().toStdString();
        ASSERT_EQ(refresh.infos.size(), 1);
        EXPECT_EQ(refresh.infos.front().value(QStringLiteral("topicid")).toString(), topic);
    }
}

// A kept idea box refreshes the side notes' card when the card shows the note the idea belongs
// to, itself or through a reference; a card of another note is left alone.
TEST(BoardMiniMaps, ClosingAKeptDraftRefreshesTheCardOfItsNote)
{
    BoardFixture f;
    QlUIZizidozevuController &board = f.make();
    const QString topic = QStringLiteral("CARD-TOPIC");
    board.fSearchViewController()->setCurrTopic(topic);
    f.addNote("OWNER", topic, {{QStringLiteral("zindex"), QlNoteFlags::setHasReference(0, true)}});
    f.addNote("IDEA", topic,
              {{QStringLiteral("groupnoteid"), QStringLiteral("OWNER")},
               {QStringLiteral("notetitle"), QStringLiteral("Idea")}});
    f.addNote("REFERRING", topic, {{QStringLiteral("evernoteid"), QStringLiteral("OWNER")}});
    f.addNote("OTHER", topic);
    ASSERT_TRUE(f.shell.app->managedObjectContext()->save().ok());
    board.setStudyMode(2);
    const struct
    {
        const char *card;
        bool refreshed;
    } cases[] = {{"OWNER", true}, {"REFERRING", true}, {"OTHER", false}, {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.card);
        f.pane->editorOpen = *c.card != 0;
        f.pane->editorNoteId = QString::fromLatin1(c.card);
        board.openDraftMindMap(
            {{QStringLiteral("note"), QStringLiteral("IDEA")}, {QStringLiteral("nofocus"), true}});
        ASSERT_TRUE(board.draftMapView());
        f.pane->calls.clear();
        board.closeDraftMindMap({});
        EXPECT_EQ(f.pane->calls.contains(QStringLiteral("refreshSideNoteEditor")), c.refreshed);
        EXPECT_NE(QlModelTool::globalInstance()->getNoteFromId(QStringLiteral("IDEA")), nullptr);
    }
}
