// SPDX-License-Identifier: AGPL-3.0-or-later
// Dragging between panes: the badge's place and symbol, the sequence of drop-target calls
// while the pointer carries it, taps, refusals, and the mini maps' size limit.
#include "RootFixture.h"

#include <app/GeometryStrings.h>
#include <board/BoardPanes.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <library/QlUIBookShelfViewController.h>
#include <rootwindow/DragBadge.h>
#include <rootwindow/ProgressHud.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

namespace {

using Log = QStringList;

class FakeTarget final : public QObject, public QlDropTarget
{
public:
    FakeTarget(QString name, Log *log) : m_name(std::move(name)), m_log(log) {}
    QlDropTarget *checkDragging(const QVariantMap &) override
    {
        *m_log << QStringLiteral("check ") + m_name;
        return this;
    }
    void exitDragging(const QVariantMap &) override { *m_log << QStringLiteral("exit ") + m_name; }
    bool performDragOperation(const QVariantMap &info) override
    {
        *m_log << QStringLiteral("drop ") + m_name;
        lastInfo = info;
        return true;
    }
    QVariantMap lastInfo;
    Log *log() const { return m_log; }

private:
    QString m_name;
    Log *m_log;
};

// The library home's pane drops: the left half of the home is pane A, the right half pane B,
// and its top 100 points take nothing.
class TwoPaneHome final : public QlDropTarget
{
public:
    explicit TwoPaneHome(Log *log) : a(QStringLiteral("A"), log), b(QStringLiteral("B"), log) {}
    QWidget *view() const { return home->view(); }
    QlDropTarget *checkDragging(const QVariantMap &info) override
    {
        const QPointF p = info.value(QStringLiteral("draggingLocation")).toPointF();
        QWidget *top = view()->window();
        const QPointF local = view()->mapFrom(top, p.toPoint());
        if (local.y() < 100)
            return nullptr;
        return local.x() < view()->width() / 2 ? a.checkDragging(info) : b.checkDragging(info);
    }
    void exitDragging(const QVariantMap &) override { *a.log() << QStringLiteral("exit home"); }
    bool performDragOperation(const QVariantMap &) override { return false; }
    QlUIBookShelfViewController *home = nullptr;
    FakeTarget a, b;
};

class RootDraggingTest : public ::testing::Test
{
protected:
    RootDraggingTest()
    {
        f.emplace();
        panes.home = f->root()->fShelfController();
        panes.home->setPaneDropTarget(&panes);
    }
    void SetUp() override
    {
        ASSERT_TRUE(f->root());
        root()->view()->window()->resize(1000, 700);
        root()->view()->window()->show();
        QCoreApplication::processEvents();
    }
    QlUIRootViewController *root() const { return f->root(); }
    QWidget *rootView() const { return root()->view(); }
    void badgeAt(const QPointF &inWindow, const QVariantMap &extra = {})
    {
        QVariantMap info = extra;
        info.insert(QStringLiteral("point"), inWindow);
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("CreateDraggingAtPoint"), root(), info);
    }
    QPointF windowPoint(const QPointF &inRoot) const
    {
        return rootView()->mapTo(rootView()->window(), inRoot.toPoint());
    }
    DragBadge *badge() const { return qobject_cast<DragBadge *>(root()->draggingView()); }
    // Pointer events go to the widget under the point, as the window system delivers them.
    enum class Act { Press, Move, Release, Click };
    void pointer(Act act, const QPoint &inRoot)
    {
        QWidget *target = rootView()->childAt(inRoot);
        if (!target)
            target = rootView();
        const QPoint at = target->mapFrom(rootView(), inRoot);
        switch (act) {
        case Act::Press: QTest::mousePress(target, Qt::LeftButton, {}, at); break;
        case Act::Move: QTest::mouseMove(target, at); break;
        case Act::Release: QTest::mouseRelease(target, Qt::LeftButton, {}, at); break;
        case Act::Click: QTest::mouseClick(target, Qt::LeftButton, {}, at); break;
        }
    }
    // The pointer pressed on the badge's centre, moved through the points, released at the last.
    void carry(const QList<QPoint> &path)
    {
        const QPoint centre = badge()->geometry().center();
        pointer(Act::Press, centre);
        for (const QPoint &p : path)
            pointer(Act::Move, p);
        pointer(Act::Release, path.isEmpty() ? centre : path.last());
    }
    Log log;
    TwoPaneHome panes{&log};
    std::optional<RootFixture> f;
};

TEST_F(RootDraggingTest, BadgePlaceAndSymbol)
{
    const QSizeF size = rootView()->size();
    struct Case { QPointF asked; QPointF centre; };
    for (const Case &c : {Case{{0, 0}, {50, 50}},
                          Case{{size.width() + 40, size.height() + 40},
                               {size.width() - 50, size.height() - 50}},
                          Case{{300, 200}, {300, 200}}}) {
        badgeAt(windowPoint(c.asked));
        ASSERT_TRUE(badge());
        EXPECT_EQ(QRectF(badge()->geometry()).center(), c.centre);
        EXPECT_EQ(badge()->size(), QSize(50, 50));
    }
    struct Symbol { bool cut; bool bind; DragBadge::Symbol shown; };
    for (const Symbol &s : {Symbol{false, false, DragBadge::Symbol::Move},
                            Symbol{true, false, DragBadge::Symbol::Cut},
                            Symbol{true, true, DragBadge::Symbol::Bind},
                            Symbol{false, true, DragBadge::Symbol::Bind}}) {
        badgeAt(windowPoint({300, 300}), {{QStringLiteral("cut"), s.cut},
                                          {QStringLiteral("bind"), s.bind}});
        EXPECT_EQ(badge()->symbol(), s.shown) << s.cut << s.bind;
        EXPECT_FALSE(badge()->accessibleName().isEmpty());
    }
    // A second request replaces the badge and its context.
    QPointer<DragBadge> first = badge();
    badgeAt(windowPoint({300, 300}), {{QStringLiteral("context"), QStringLiteral("source")}});
    EXPECT_NE(badge(), first.data());
    badgeAt(windowPoint({300, 300}));
    EXPECT_FALSE(root()->draggingContext().isValid());
}

TEST_F(RootDraggingTest, TapsOnAndOffTheBadge)
{
    badgeAt(windowPoint({300, 300}));
    pointer(Act::Click, QPoint(600, 500));
    EXPECT_TRUE(badge());
    pointer(Act::Click, QPoint(300, 300));
    EXPECT_FALSE(badge());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(RootDraggingTest, TargetsAreAskedAtEveryMoveAndOnlyTheLastTakesTheDrop)
{
    badgeAt(windowPoint({300, 50}), {{QStringLiteral("context"), QStringLiteral("from-reader")},
                                     {QStringLiteral("fromWeb"), true}});
    const int half = rootView()->width() / 2;
    QList<double> alphas;
    pointer(Act::Press, badge()->geometry().center());
    for (const QPoint &p : {QPoint(half - 100, 300), QPoint(half - 120, 320), QPoint(half + 100, 300),
                            QPoint(half + 100, 40)}) {
        pointer(Act::Move, p);
        alphas << badge()->alpha();
    }
    pointer(Act::Move, QPoint(half + 150, 400));
    pointer(Act::Release, QPoint(half + 150, 400));
    // The pan begins at the first move; every move leaves the previous target before the
    // panes are asked again, also when the same pane answers.
    EXPECT_EQ(log, (Log{"check A", "exit A", "check A", "exit A", "check A", "exit A",
                        "check B", "exit B", "check B", "drop B"}));
    EXPECT_EQ(alphas, (QList<double>{0.3, 0.3, 0.3, 1.0}));
    EXPECT_FALSE(badge());
    const QVariantMap info = panes.b.lastInfo;
    EXPECT_EQ(info.value(QStringLiteral("draggingLinkType")).toInt(), 2);
    EXPECT_TRUE(info.value(QStringLiteral("draggingFromWeb")).toBool());
    EXPECT_EQ(info.value(QStringLiteral("draggingLocalContext")).toString(), QStringLiteral("from-reader"));
    EXPECT_EQ(info.value(QStringLiteral("draggingLocation")).toPointF(),
              windowPoint({double(half + 150), 400}));
}

TEST_F(RootDraggingTest, ReleasingOverNoPaneShowsTheHint)
{
    badgeAt(windowPoint({300, 300}));
    carry({QPoint(320, 50), QPoint(340, 40)});
    EXPECT_FALSE(badge());
    EXPECT_TRUE(log.filter(QStringLiteral("drop")).isEmpty());
    ProgressHud *hud = root()->lastShownHUD();
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText(), QStringLiteral("WebDragPrompt2"));
}

// The study board names itself the target of a file drop (file-drop mode); the exit of such a
// drag goes on to the library home, which shows where files would land. Other drags' exits
// stay with the board.
TEST_F(RootDraggingTest, TheBoardsFileDropExitGoesOnToTheLibraryHome)
{
    QlUIZizidozevuController *board = f->board();
    ASSERT_TRUE(board);
    const QVariantMap fileDrop{{QStringLiteral("dropMode"), 1}};
    EXPECT_EQ(board->checkDragging(fileDrop), static_cast<QlDropTarget *>(board));
    board->exitDragging({{QStringLiteral("dropMode"), 0}});
    board->exitDragging({});
    EXPECT_TRUE(log.isEmpty());
    board->exitDragging(fileDrop);
    EXPECT_EQ(log, QStringList{QStringLiteral("exit home")});
}

TEST_F(RootDraggingTest, TheBoardsMiniMapMovesByItsTitleAndResizesByItsCorner)
{
    // The mini map's own map takes pointer presses itself: the root still gets the title and
    // the corner first.
    QlUIZizidozevuController *board = f->board();
    board->setViewHidden(false);
    board->openFloatMindMap({{QStringLiteral("topic"), QStringLiteral("T")}});
    QPointer<QWidget> map = board->floatMapView();
    ASSERT_TRUE(map);
    QCoreApplication::processEvents();
    ASSERT_TRUE(map->isVisible());
    auto inRoot = [&](const QRect &r) {
        return QRect(rootView()->mapFromGlobal(map->parentWidget()->mapToGlobal(r.topLeft())),
                     r.size());
    };
    map->setGeometry(QRect(map->parentWidget()->mapFromGlobal(rootView()->mapToGlobal(
                               QPoint(200, 150))),
                           QSize(480, 360)));
    auto *title = map->findChild<QLabel *>(QStringLiteral("titleLabel"));
    ASSERT_TRUE(title);

    struct Case
    {
        const char *what;
        bool byTitle;
        QPoint by;
        QRect after; // in the root view
    };
    // The title carries the map; the corner stretches it, never below 320 x 160.
    for (const Case &c : {Case{"move", true, {60, 40}, {260, 190, 480, 360}},
                          Case{"grow", false, {40, 20}, {260, 190, 520, 380}},
                          Case{"shrink past the limit", false, {-500, -400}, {260, 190, 320, 160}}}) {
        const QRect before = inRoot(map->geometry());
        const QPoint from = c.byTitle
                                ? QPoint(before.center().x(),
                                         rootView()->mapFromGlobal(title->mapToGlobal(
                                             title->rect().center())).y())
                                : before.bottomRight() - QPoint(8, 8); // inside the map itself
        pointer(Act::Press, from);
        pointer(Act::Move, from + c.by / 2);
        pointer(Act::Move, from + c.by);
        pointer(Act::Release, from + c.by);
        ASSERT_TRUE(map) << c.what;
        EXPECT_EQ(inRoot(map->geometry()), c.after) << c.what;
        // The board opens the excerpts map in this frame next time; a note's map keeps its own.
        EXPECT_EQ(f->shell.app->defaults()->objectForKey(QStringLiteral("quillon_floatmindmapframe_ex")),
                  QVariant(NSStringFromCGRect(QRectF(map->geometry()))))
            << c.what;
        EXPECT_TRUE(f->shell.app->defaults()
                        ->objectForKey(QStringLiteral("quillon_floatmindmapframe"))
                        .isNull())
            << c.what;
    }
    // A button on the title bar takes its own click: the close button closes the map instead
    // of the press starting a move.
    QPushButton *close = nullptr;
    for (QPushButton *b : map->findChildren<QPushButton *>())
        if (b->accessibleName() == QStringLiteral("Close") && b->isVisible())
            close = b;
    ASSERT_TRUE(close);
    ASSERT_TRUE(QRect(title->mapToGlobal(QPoint()), title->size())
                    .intersects(QRect(close->mapToGlobal(QPoint()), close->size())));
    const QPoint on = rootView()->mapFromGlobal(close->mapToGlobal(close->rect().center()));
    pointer(Act::Press, on);
    pointer(Act::Release, on);
    QCoreApplication::processEvents();
    EXPECT_TRUE(!map || !map->isVisible());
    board->closeFloatMindMap();
}

TEST(MiniMapResize, NeverBelowTheSmallestSize)
{
    const QRectF frame(100, 80, 500, 400);
    const QPointF offset(-5, -5); // pressed 5 points inside the corner
    struct Case { QPointF to; QSizeF size; };
    for (const Case &c : {Case{{700, 600}, {605, 525}},
                          Case{{200, 600}, {320, 525}},
                          Case{{700, 100}, {605, 160}},
                          Case{{0, 0}, {320, 160}}}) {
        const QRectF r = resizedMiniMapFrame(frame, c.to, offset);
        EXPECT_EQ(r.topLeft(), frame.topLeft());
        EXPECT_EQ(r.size(), c.size) << c.to.x() << "," << c.to.y();
    }
}

} // namespace
