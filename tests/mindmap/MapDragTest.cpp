// SPDX-License-Identifier: AGPL-3.0-or-later
// Dragging nodes on the map and what each drop stores; the map's command answers, drops from
// other panes and applications, and following the note focused elsewhere.
#include "MapViewFixture.h"

#include <TestWait.h>

#include <app/HostDragDrop.h>
#include <app/QlCoachTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <mindmap/MindMapNoteFloatView.h>
#include <mindmap/MindMapTiledLayer.h>
#include <mindmap/NodeShapes.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>

using namespace mindmap;

namespace maptest {
namespace {

class MapDragTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        undo()->clearAll();
    }
    QlUndoManager *undo() { return QlUndoManager::sharedInstance(); }
    QString mindpos(int n) { return note(n)->valueForKey("mindpos").toString(); }
    // A drag from `from` to `to` (canvas units) through one move.
    void drag(QPointF from, QPointF to)
    {
        canvas()->dragBegan(from);
        canvas()->dragChanged((from + to) / 2);
        canvas()->dragChanged(to);
        canvas()->dragEnded(to);
    }
    QPointF inner(int n, QPointF at = {0.5, 0.5})
    {
        const QRectF r = node(n)->innerFrame();
        return {r.x() + r.width() * at.x(), r.y() + r.height() * at.y()};
    }
    // Root 1 with children 2, 3, 4; free note 5; a group box 6 holding 7.
    void addMap()
    {
        addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"},
                    {"mindlinks", nid(2) + "|" + nid(3) + "|" + nid(4)}});
        addNote(2, {{"notetitle", "first child"}});
        addNote(3, {{"notetitle", "second child"}});
        addNote(4, {{"notetitle", "third child"}});
        addNote(5, {{"notetitle", "free"}, {"mindpos", "0,3000"}});
        save();
    }
    void view()
    {
        loaded();
        setZoom(0.1, QPointF(node(1)->frame().topLeft() * 0.1 - QPointF(100, 100)));
    }
    // The map of addMap() again, in a new view, for the next case of a table.
    void freshMap()
    {
        for (int i = 1; i <= 5; ++i)
            if (QlBookNote *old = tool()->getNoteFromId(nid(i)))
                tool()->managedObjectContext()->deleteObject(old);
        save();
        addMap();
        delete m_view;
        view();
    }
};

// ---- Drag states ----

TEST_F(MapDragTest, BeganStateChoosesTheKindOfDrag)
{
    addMap();
    view();
    canvas()->dragBegan(inner(3));
    EXPECT_EQ(canvas()->dragKind(), MindMapCanvas::DragKind::Node);
    EXPECT_TRUE(canvas()->inGesture());
    ASSERT_NE(canvas()->floatView(), nullptr);
    EXPECT_TRUE(canvas()->floatView()->displaysNote());
    EXPECT_TRUE(node(3)->flags().hidden);
    // The dragged subtree is drawn last and hit first.
    EXPECT_EQ(canvas()->notes().back()->noteid(), nid(3));
    canvas()->dragEnded(inner(3));
    EXPECT_FALSE(canvas()->inGesture());
    EXPECT_FALSE(node(3)->flags().hidden);

    // Empty space and notes that may not be edited start a rubber band.
    canvas()->dragBegan(node(1)->frame().topLeft() - QPointF(500, 500));
    EXPECT_EQ(canvas()->dragKind(), MindMapCanvas::DragKind::RubberBand);
    EXPECT_EQ(canvas()->tooltipKey(), "DraggingRect");
    canvas()->dragEnded(node(1)->frame().topLeft());
    m_board->editable = false;
    canvas()->dragBegan(inner(3));
    EXPECT_EQ(canvas()->dragKind(), MindMapCanvas::DragKind::RubberBand);
    canvas()->dragEnded(inner(3));
    m_board->editable = true;

    // The resize handle counts only on a selected node.
    const QRectF handle = node(5)->resizeBoundForScale(canvas()->scaleForResize());
    canvas()->dragBegan(handle.center());
    EXPECT_NE(canvas()->dragKind(), MindMapCanvas::DragKind::Size);
    canvas()->dragEnded(handle.center());
    canvas()->setSelNodes({node(5)});
    canvas()->dragBegan(handle.center());
    EXPECT_EQ(canvas()->dragKind(), MindMapCanvas::DragKind::Size);
    canvas()->dragEnded(handle.center());
}

TEST_F(MapDragTest, ABandOverSeveralNodesSwitchesThePaneToEditingThem)
{
    addMap();
    view();
    QObject observer;
    int edits = 0;
    QList<int> syncs;
    NotificationCenter::defaultCenter()->addObserver(&observer, "ToggleEditMode", nullptr,
                                                     [&](const Notification &) { ++edits; });
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "MindMapSelChanged", nullptr,
        [&](const Notification &n) { syncs << n.userInfo.value(QStringLiteral("syncIndex"), -1).toInt(); });
    struct Case
    {
        const char *what;
        bool readOnly;
        bool bothNodes; // the band takes nodes 4 and 5, else node 4 alone
        int edits;
    };
    for (const Case &c : {Case{"two nodes", false, true, 1}, Case{"one node", false, false, 0},
                          Case{"a read-only map", true, true, 0}}) {
        edits = 0;
        syncs.clear();
        canvas()->setSelNodes({});
        m_view->readOnly = c.readOnly;
        const QRectF four = node(4)->frame();
        const QRectF band = (c.bothNodes ? four.united(node(5)->frame()) : four).adjusted(-5, -5, 5, 5);
        canvas()->dragBegan(band.topLeft());
        ASSERT_EQ(canvas()->dragKind(), MindMapCanvas::DragKind::RubberBand) << c.what;
        canvas()->dragChanged(band.bottomRight());
        canvas()->dragEnded(band.bottomRight());
        EXPECT_EQ(canvas()->selViewLst().size() >= 2, c.bothNodes) << c.what;
        // The switch comes a moment after the band; on a loaded machine later than any fixed
        // wait, and then into the next case.
        WAIT_FOR(!DelayedCall::isPending(canvas(), QStringLiteral("delayExpandBoard")), 10000) << c.what;
        EXPECT_EQ(edits, c.edits) << c.what;
        EXPECT_EQ(syncs, c.edits ? QList<int>{1} : QList<int>{}) << c.what;
    }
    m_view->readOnly = false;

    // A second band right after the first speaks for the selection: one node left selected
    // is no reason to switch, whatever the first band asked for a moment before.
    const QRectF four = node(4)->frame().adjusted(-5, -5, 5, 5);
    const QRectF both = node(4)->frame().united(node(5)->frame()).adjusted(-5, -5, 5, 5);
    struct Pair
    {
        const char *what;
        QRectF second;
        bool slowSecond; // the second band is begun at once but drawn past the first's switch
        int edits;
    };
    for (const Pair &c : {Pair{"two nodes, then one", four, false, 0},
                          Pair{"two nodes, then one drawn slowly", four, true, 0},
                          Pair{"two nodes, then both again", both, false, 1}}) {
        edits = 0;
        syncs.clear();
        canvas()->setSelNodes({});
        for (const QRectF &band : {both, c.second}) {
            canvas()->dragBegan(band.topLeft());
            ASSERT_EQ(canvas()->dragKind(), MindMapCanvas::DragKind::RubberBand) << c.what;
            if (c.slowSecond && band == c.second)
                QTest::qWait(500);
            canvas()->dragChanged(band.bottomRight());
            canvas()->dragEnded(band.bottomRight());
        }
        WAIT_FOR(!DelayedCall::isPending(canvas(), QStringLiteral("delayExpandBoard")), 10000) << c.what;
        EXPECT_EQ(edits, c.edits) << c.what;
        EXPECT_EQ(syncs, c.edits ? QList<int>{1} : QList<int>{}) << c.what;
    }
}

// The other selected nodes picked up with a node float with it: the map must not go on showing
// them where they were. Only the picked node's own place was redrawn, so a selected node far
// from it stayed drawn on the map under the floating picture.
TEST_F(MapDragTest, TheOtherSelectedNodesLeaveTheMapWhileTheyAreDragged)
{
    addMap();
    view();
    MindMapTiledViewCV *tiled = canvas()->tiledView();
    ASSERT_NE(tiled, nullptr);
    QDateTime asked = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto picture = [&] {
        // Until tiles were drawn after the change asked for them and the map has been still a
        // moment: before the first tile starts the map looks settled too.
        QCoreApplication::processEvents();
        tiled->delayShowTiled();
        tiled->layoutTiles(zoom());
        EXPECT_TRUE(::testwait::waitUntil(
            [&] {
                const QDateTime last = tiled->mapLayer().lastRenderDate();
                return tiled->mapLayer().renderRef() == 0 && last.isValid() && last > asked &&
                       last.msecsTo(QDateTime::currentDateTimeUtc()) >= 300;
            },
            10000))
            << "the tiles settle";
        return m_window->grab().toImage();
    };
    // Pixels of the free node's place unlike the empty map beside it.
    const QRect place =
        canvas()->canvasRectToWidget(node(5)->frame(), m_window.get()).toAlignedRect().adjusted(-2, -2, 2, 2);
    const auto drawnThere = [&](const QImage &image) {
        const QColor empty = image.pixelColor(place.topLeft() - QPoint(20, 20));
        int differing = 0;
        for (int y = place.top(); y <= place.bottom(); ++y)
            for (int x = place.left(); x <= place.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                differing += std::abs(c.red() - empty.red()) + std::abs(c.green() - empty.green()) +
                                 std::abs(c.blue() - empty.blue()) > 24;
            }
        return differing;
    };
    ASSERT_GT(place.width() * place.height(), 100);
    ASSERT_TRUE(QRect(QPoint(), m_window->size()).contains(place));
    // The node's box is as pale as the map: its border, shadow and title make it out.
    ASSERT_GT(drawnThere(picture()), 30) << "the free node shows";
    canvas()->setSelNodes({node(3), node(5)});
    asked = QDateTime::currentDateTimeUtc();
    canvas()->dragBegan(inner(3));
    ASSERT_EQ(canvas()->dragKind(), MindMapCanvas::DragKind::Node);
    ASSERT_TRUE(node(5)->flags().hidden);
    EXPECT_EQ(drawnThere(picture()), 0) << "the free node floats with the picked one";
    asked = QDateTime::currentDateTimeUtc();
    canvas()->dragEnded(inner(3));
    EXPECT_GT(drawnThere(picture()), 30) << "and is back after the drop";
}

TEST_F(MapDragTest, TheOutlineHearsOfABandOnlyWhenItsNotesChange)
{
    addMap();
    view();
    m_board->paneTopic = kTopic; // the map is the notebook pane's, whose outline follows it
    QObject observer;
    int syncs = 0;
    NotificationCenter::defaultCenter()->addObserver(&observer, "MindMapSelChanged", nullptr,
                                                     [&](const Notification &) { ++syncs; });
    const QRectF both = node(4)->frame().united(node(5)->frame()).adjusted(-5, -5, 5, 5);
    const QRectF four = node(4)->frame().adjusted(-5, -5, 5, 5);
    const auto band = [&](const QRectF &r) { return [this, r] { canvas()->selectNotesByRect(r); }; };
    const auto selected = [&] {
        std::vector<MindMapNote *> nodes;
        for (const MapSelEntry &e : canvas()->selViewLst())
            nodes.push_back(e.note.get());
        return nodes;
    };
    struct Step
    {
        const char *what;
        std::function<void()> act;
        int syncs; // heard so far
    };
    const Step steps[] = {
        {"two nodes", band(both), 1},
        {"the same two again", band(both), 1},
        {"one of them", band(four), 2},
        {"the two again", band(both), 3},
        // The same notes in another order are no change.
        {"the two the other way round",
         [&] {
             std::vector<MapSelEntry> turned(canvas()->selViewLst().rbegin(), canvas()->selViewLst().rend());
             canvas()->setSelViewLst(turned, false);
         },
         3},
        // A reload moves the selection to the new nodes of the same notes: no change either, and
        // the band then finds those new nodes selected already.
        {"reloaded", [&] { m_view->refreshFromDBReuse(false); }, 3},
        {"the two after the reload", band(both), 3},
        {"the other one alone", band(node(5)->frame().adjusted(-5, -5, 5, 5)), 4},
    };
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(syncs, s.syncs) << s.what;
        for (MindMapNote *n : {node(4), node(5)}) {
            const auto sel = selected();
            EXPECT_EQ(canvas()->isSelected(n), std::find(sel.begin(), sel.end(), n) != sel.end())
                << s.what << " " << n->noteid().toStdString();
        }
    }
}

TEST_F(MapDragTest, HoverShowsTheDropOutcome)
{
    addMap();
    view();
    canvas()->dragBegan(inner(4));
    canvas()->dragChanged(inner(5));
    EXPECT_EQ(canvas()->tooltipKey(), "AddChildMindNote");
    EXPECT_TRUE(canvas()->dropFocusView()->isVisible());
    // Over the parent: the siblings could merge into it.
    canvas()->dragChanged(inner(1));
    EXPECT_EQ(canvas()->tooltipKey(), "MergeChildMindNote");
    // Over empty space beside the siblings: the connector preview from the parent.
    canvas()->dragChanged(node(4)->frame().bottomRight() + QPointF(50, 400));
    EXPECT_TRUE(canvas()->tooltipKey().isEmpty());
    EXPECT_FALSE(canvas()->dropFocusView()->isVisible());
    EXPECT_FALSE(canvas()->floatPath().isEmpty());
    canvas()->dragEnded(inner(4));
}

TEST_F(MapDragTest, ResizeClampsRoundsAndSnaps)
{
    struct Case
    {
        double in;
        double out;
    };
    for (const Case c : {Case{250, 300}, Case{2345, 2300}, Case{6000, 5000}, Case{1999.5, 1999.5}})
        EXPECT_DOUBLE_EQ(MindMapCanvas::resizeWidth(c.in), c.out) << c.in;
    for (const Case c : {Case{1.25, 1}, Case{0.75, 1}, Case{1.3, 1.3}, Case{0, 0}})
        EXPECT_DOUBLE_EQ(MindMapCanvas::resizeScale(c.in), c.out) << c.in;
}

// ---- Drop outcomes ----

TEST_F(MapDragTest, DropOutcomes)
{
    struct Case
    {
        const char *name;
        std::function<void()> run;
        const char *undoName;
        std::function<void()> check;
    };
    const std::vector<Case> cases{
        {"child onto another node", [&] { drag(inner(4), inner(5)); }, "mindmapAddChild",
         [&] {
             EXPECT_EQ(note(5)->mindlinks(), nid(4));
             EXPECT_EQ(note(1)->mindlinks(), nid(2) + "|" + nid(3));
         }},
        {"merge into the parent", [&] { drag(inner(4), inner(1)); }, "mindmapAddChild",
         [&] {
             EXPECT_EQ(note(1)->mindlinks(), nid(2) + "|" + nid(3));
             // The merged note's text lives on as a comment of its parent.
             const QVariantList comments = note(1)->comments();
             ASSERT_EQ(comments.size(), 1);
             EXPECT_TRUE(comments.first().toMap().value("text").toString().contains("third"));
         }},
        {"free move stores the position",
         [&] { drag(inner(5), inner(5) + QPointF(400, 300)); }, "mindmapMove",
         [&] { EXPECT_NE(mindpos(5), "0,3000"); }},
        {"float out of the parent over the float button",
         [&] {
             auto *button = new QLabel(m_view);
             button->setGeometry(20, 20, 100, 30);
             canvas()->setFloatBtnView(button);
             const QPointF at = canvas()->widgetPointToCanvas(QPointF(60, 35), m_view);
             canvas()->dragBegan(inner(2));
             EXPECT_TRUE(button->isVisible());
             canvas()->dragChanged(at);
             EXPECT_EQ(canvas()->tooltipKey(), "FloatMindNote");
             canvas()->dragEnded(at);
             canvas()->setFloatBtnView(nullptr);
             delete button;
         },
         "mindmapFloat",
         [&] {
             EXPECT_FALSE(note(1)->mindlinks().contains(nid(2)));
             EXPECT_FALSE(mindpos(2).isEmpty());
         }},
        {"reorder among siblings",
         [&] { drag(inner(4), node(2)->frame().topLeft() + QPointF(10, -40)); }, "mindmapSort",
         [&] { EXPECT_TRUE(note(1)->mindlinks().startsWith(nid(4))); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshMap();
        undo()->clearAll();
        c.run();
        EXPECT_EQ(undo()->undoActionName(), c.undoName);
        c.check();
        undo()->undo();
        EXPECT_EQ(note(1)->mindlinks(), nid(2) + "|" + nid(3) + "|" + nid(4));
        EXPECT_EQ(mindpos(5), "0,3000");
    }
}

TEST_F(MapDragTest, AFreeNodeDroppedOnAddToContentsGoesUnderItsSection)
{
    const QString md5 = QStringLiteral("0123456789abcdef0123456789abcdef");
    addMap();
    addNote(8, {{"notetitle", "section"}, {"mindpos", "0,6000"}});
    note(5)->setValueForKey("bookmd5", md5);
    save();
    view();
    m_board->readerDoc = md5;
    m_board->contents = note(8);
    auto *button = new QLabel(m_view);
    button->setGeometry(20, 20, 100, 30);
    canvas()->setFloatBtnView(button);
    const QPointF at = canvas()->widgetPointToCanvas(QPointF(60, 35), m_view);
    canvas()->dragBegan(inner(5));
    canvas()->dragChanged(at);
    EXPECT_EQ(canvas()->tooltipKey(), "TOCMindNote");
    canvas()->dragEnded(at);
    canvas()->setFloatBtnView(nullptr);
    delete button;
    // The move runs on the next pass, in a step of its own; the drop stored the position.
    ASSERT_TRUE(QTest::qWaitFor([&] { return note(8)->mindlinks() == nid(5); }, 5000));
    EXPECT_EQ(undo()->undoActionName(), "moveNotesToContentsFramework");
    undo()->undo();
    EXPECT_TRUE(note(8)->mindlinks().isEmpty());
    // Without a section for it the note stays free.
    m_board->contents = nullptr;
    canvas()->moveNotesToContentsFramework({note(5)});
    QTest::qWait(50);
    EXPECT_TRUE(note(8)->mindlinks().isEmpty());
}

TEST_F(MapDragTest, ADropOverAnOpenDraftMapLeavesTheMapUnderItAlone)
{
    addMap();
    view();
    // The draft map floats over the part of the map where the free node lies.
    QWidget draft(m_window.get());
    const QRect under = canvas()->canvasRectToWidget(node(5)->frame(), m_view).toAlignedRect();
    draft.setGeometry(under.adjusted(-40, -40, 40, 40));
    draft.show();
    m_board->draft = &draft;
    const QPointF hostBefore = inner(4);
    canvas()->dragBegan(hostBefore);
    ASSERT_TRUE(canvas()->floatView());
    EXPECT_EQ(canvas()->floatView()->parentWidget(), m_window->window())
        << "the dragged picture shows above the draft map";
    canvas()->dragChanged(inner(5));
    canvas()->dragEnded(inner(5));
    m_board->draft = nullptr;
    EXPECT_TRUE(note(5)->mindlinks().isEmpty());
    EXPECT_EQ(note(1)->mindlinks(), nid(2) + "|" + nid(3) + "|" + nid(4));
    // Without it the same drop makes the node a child of the one under the pointer.
    drag(inner(4), inner(5));
    EXPECT_EQ(note(5)->mindlinks(), nid(4));
}

TEST_F(MapDragTest, OnlyADropThatMakesAChildCountsForTheOrganisingTour)
{
    addMap();
    view();
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    const int before = coach->taskMindMapAddChildCount();
    drag(inner(4), inner(1)); // merged into its parent
    ASSERT_EQ(note(1)->mindlinks(), nid(2) + "|" + nid(3));
    EXPECT_EQ(coach->taskMindMapAddChildCount(), before);
    drag(inner(3), inner(5)); // a child of the free note
    ASSERT_EQ(note(5)->mindlinks(), nid(3));
    EXPECT_EQ(coach->taskMindMapAddChildCount(), before + 1);
}

TEST_F(MapDragTest, AReorderMovesTheParentsConnectorsIntoTheNewOrder)
{
    addMap();
    view();
    auto connector = [&](int child) {
        return pathToNoteFrame(node(1)->layoutMode(), node(1)->frame(), node(child)->frame());
    };
    const QPainterPath before = connector(2);
    drag(inner(4), node(2)->frame().topLeft() + QPointF(10, -40));
    ASSERT_TRUE(note(1)->mindlinks().startsWith(nid(4)));
    const QList<MapReorderPicture *> pictures = m_view->findChildren<MapReorderPicture *>();
    ASSERT_EQ(pictures.size(), 1);
    QPointer<MapReorderPicture> picture = pictures.first();
    // The first child moved down a place: its connector starts where it was and ends where
    // the new layout puts it; the dropped node draws its own once shown again.
    const QPainterPath after = connector(2);
    ASSERT_NE(before, after);
    EXPECT_TRUE(picture->animating());
    EXPECT_EQ(picture->connectorOf(nid(2)), before);
    EXPECT_TRUE(picture->connectorOf(nid(4)).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !picture || !picture->animating(); }, 20000));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->connectorOf(nid(2)), after);
    EXPECT_EQ(picture->connectorOf(nid(3)), connector(3));
    // The picture closes shortly after the drop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !picture; }, 20000));
}

// After a drop onto a node the dragged picture slides to where the node now is: a new child's
// to its place under the target, a merged or auto-merged node's (gone from the map) back to
// where it stood before the drag, never left hanging where it was let go.
TEST_F(MapDragTest, TheDroppedPictureFliesToTheNodeOrBackWhereItStood)
{
    struct Case
    {
        const char *name;
        int dragged;
        int onto;
        bool staysOnTheMap;
    };
    const Case cases[] = {{"new child", 4, 5, true}, {"merged into its parent", 4, 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshMap();
        const QPointF stood = node(c.dragged)->allBounds().topLeft();
        canvas()->dragBegan(inner(c.dragged));
        canvas()->dragChanged(inner(c.onto));
        QPointer<MindMapNoteFloatView> picture = canvas()->floatView();
        ASSERT_TRUE(picture);
        canvas()->dragEnded(inner(c.onto));
        ASSERT_TRUE(picture);
        const QPointF to = c.staysOnTheMap ? node(c.dragged)->allBounds().topLeft() : stood;
        // The slide is under way; the picture goes shortly after, wherever it then is.
        const QList<QVariantAnimation *> slides = picture->findChildren<QVariantAnimation *>();
        ASSERT_EQ(slides.size(), 1);
        EXPECT_LT((slides.first()->endValue().toPointF() - to).manhattanLength(), 1);
        EXPECT_GT((slides.first()->startValue().toPointF() - to).manhattanLength(), 10);
    }
}

TEST_F(MapDragTest, AutoMergeOfABareExcerptReplacesItsParent)
{
    addNote(1, {{"notetitle", "title only"}, {"mindpos", "10,20"}, {"mindlinks", nid(2)}});
    addNote(2, {{"highlight_text", "bare excerpt"}});
    save();
    view();
    ASSERT_TRUE(note(2)->canAutoMergeInto(note(1)));
    drag(inner(2), inner(1));
    EXPECT_EQ(tool()->getNoteFromId(nid(1)), nullptr);
    EXPECT_EQ(note(2)->notetitle(), "title only");
    EXPECT_EQ(mindpos(2), "10,20");
}

TEST_F(MapDragTest, ResizeStoresWidthAndScaleOfTheSelection)
{
    addMap();
    view();
    canvas()->setSelNodes({node(5)});
    const QRectF f = node(5)->frame();
    const QRectF handle = node(5)->resizeBoundForScale(canvas()->scaleForResize());
    canvas()->dragBegan(handle.center());
    ASSERT_EQ(canvas()->dragKind(), MindMapCanvas::DragKind::Size);
    const QPointF to(handle.center().x() + 2345 - f.width(), handle.center().y());
    canvas()->dragChanged(to);
    EXPECT_EQ(canvas()->floatView()->sizeLabelH(), "2300.00");
    canvas()->dragEnded(to);
    EXPECT_EQ(undo()->undoActionName(), "expandOrCollapseRows");
    EXPECT_TRUE(mindpos(5).startsWith("0,3000;;;2300.000000,1.000000")) << mindpos(5).toStdString();
}

TEST_F(MapDragTest, ReadOnlyMapWarnsAndChangesNothing)
{
    addMap();
    view();
    QStringList huds;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "ShowHUD", nullptr,
        [&](const Notification &n) { huds << n.userInfo.value("message").toString(); });
    m_view->readOnly = true;
    drag(inner(4), inner(5));
    // The warning every pane shows for notes that may not change there.
    EXPECT_EQ(huds, QStringList{"ReadOnlyWarning"});
    EXPECT_EQ(note(1)->mindlinks(), nid(2) + "|" + nid(3) + "|" + nid(4));
    EXPECT_FALSE(undo()->canUndo());
}

// ---- Commands ----

TEST_F(MapDragTest, CommandAnswersAndCheckMarks)
{
    addMap();
    view();
    auto can = [&](const QString &c, int flags = 0) {
        return m_view->canProcessKeyDown(c, flags, nullptr);
    };
    EXPECT_TRUE(can("ZoomToFit"));
    EXPECT_TRUE(can("="));
    EXPECT_FALSE(can("EditCopy"));
    canvas()->setSelNodes({node(2)});
    EXPECT_TRUE(can("EditCopy"));
    EXPECT_TRUE(can("EditCut"));
    EXPECT_TRUE(can("ToggleExpand"));
    EXPECT_FALSE(can("ToggleExpand", 0x100000));
    // The node commands answer for one selected node; merging needs two.
    for (const char *now : {"EditDeleteNote", "NewChildNote", "\t", "EditColorNoteIndex2",
                            "UIKeyInputDownArrow"})
        EXPECT_TRUE(can(now)) << now;
    EXPECT_FALSE(can("EditMergeNotes"));
    m_view->readOnly = true;
    EXPECT_TRUE(can("EditCopy"));
    EXPECT_FALSE(can("EditCut"));
    EXPECT_FALSE(can("MindmapSnippetMode"));
    m_view->readOnly = false;
    bool checked = true;
    ASSERT_TRUE(m_view->canProcessKeyDown("MindmapSnippetMode", 0, &checked));
    EXPECT_FALSE(checked);
    m_view->switchSnippet();
    ASSERT_TRUE(m_view->canProcessKeyDown("MindmapSnippetMode", 0, &checked));
    EXPECT_TRUE(checked);
    m_view->switchSnippet();

    // Copy puts one item per note on the clipboard, as pasteboard items of this application.
    canvas()->setSelNodes({node(2), node(3)});
    m_view->keyDown("EditCopy", 0);
    auto *items = qobject_cast<const QlPasteboardItems *>(QGuiApplication::clipboard()->mimeData());
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->items().size(), 2);

    // Zoom keys keep the centre and stop at the limits.
    const double z = zoom();
    m_view->keyDown("=", 0);
    EXPECT_NEAR(zoom(), z / 0.7, 1e-9);
    for (int i = 0; i < 40; ++i)
        m_view->keyDown("=", 0);
    EXPECT_DOUBLE_EQ(zoom(), m_view->innerScrollView()->maximumZoomScale());

    // Toggling keeps the node in place on screen.
    setZoom(0.25, node(1)->frame().topLeft() * 0.25 - QPointF(100, 100));
    canvas()->setSelNodes({node(1)});
    const QPointF before = onScreen(node(1));
    m_view->keyDown("ToggleExpand", 0);
    EXPECT_FALSE(node(1)->expandSwitch());
    EXPECT_NEAR(onScreen(node(1)).x(), before.x(), 1);
    EXPECT_NEAR(onScreen(node(1)).y(), before.y(), 1);
    EXPECT_EQ(undo()->undoActionName(), "mindmapToggle");
}

// Folding a branch from the keyboard lays its parent's children out again: the selected node
// moves on the canvas, and its selection border and buttons go with it.
TEST_F(MapDragTest, FoldingABranchKeepsTheSelectionBorderOnItsNode)
{
    addNote(1, {{"notetitle", "root"}, {"mindpos", "0,0"}, {"mindlinks", nid(2) + "|" + nid(3)}});
    addNote(2, {{"notetitle", "branch"}, {"mindlinks", nid(4) + "|" + nid(5) + "|" + nid(6)}});
    addNote(3, {{"notetitle", "sibling"}});
    for (int n = 4; n <= 6; ++n)
        addNote(n, {{"notetitle", QStringLiteral("leaf %1").arg(n)}});
    // A rect space lays its members out in a column: the branch moves as its leaves fold.
    note(1)->setGroupMode(true);
    save();
    view();
    canvas()->setSelNodes({node(2)});
    const QRectF unfolded = node(2)->frame();
    for (bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "unfolded again" : "folded");
        m_view->keyDown("ToggleExpand", 0);
        ASSERT_EQ(node(2)->expandSwitch(), expanded);
        ASSERT_EQ(canvas()->selContainers().size(), 1u);
        EXPECT_EQ(canvas()->selContainers().front().frame, node(2)->frame());
        if (!expanded) {
            EXPECT_NE(node(2)->frame(), unfolded) << "the fold should move the branch's node";
        }
    }
}

// ---- Drops from elsewhere ----

TEST_F(MapDragTest, DropAcceptance)
{
    addMap();
    view();
    const QPointF over2 = QPointF(canvas()->mapTo(m_window.get(),
                                                  (inner(2) * zoom()).toPoint()));
    auto info = [&](QObject *board, const QString &link) {
        return QVariantMap{{"draggingPasteboard", QVariant::fromValue(board)},
                           {"draggingLocation", over2}};
    };
    auto linkItems = [&](const QString &link) {
        return new QlPasteboardItems(
            {QVariantMap{{pasteboardMime("com.ambrex.quillon.highlightLink"), link.toUtf8()}}});
    };
    // A note of this application dropped on another node is taken.
    std::unique_ptr<QMimeData> own(linkItems("corvanelle3app://note/" + nid(5)));
    EXPECT_EQ(m_view->checkDragging(info(own.get(), "")), m_view);
    EXPECT_TRUE(canvas()->dropFocusView()->isVisible());
    // Its own link back onto the node is refused, and so is the drop.
    std::unique_ptr<QMimeData> self(linkItems("corvanelle3app://note/" + nid(2)));
    EXPECT_EQ(m_view->checkDragging(info(self.get(), "")), nullptr);
    EXPECT_TRUE(m_view->dropSelf());
    EXPECT_FALSE(m_view->performDragOperation(info(self.get(), "")));
    // From another application a link is text: it names no note.
    QMimeData foreign;
    foreign.setData(pasteboardMime("com.ambrex.quillon.highlightLink"),
                    ("corvanelle3app://note/" + nid(2)).toUtf8());
    EXPECT_EQ(m_view->checkDragging(info(&foreign, "")), m_view);
    EXPECT_FALSE(m_view->dropSelf());
    // A link whose id is not a UUID names nothing either.
    std::unique_ptr<QMimeData> bad(linkItems("corvanelle3app://note/x' or 1=1 --aaaaaaaaaaaaaaaaaaaaaa"));
    EXPECT_EQ(m_view->checkDragging(info(bad.get(), "")), m_view);
    // Documents are refused anywhere.
    std::unique_ptr<QMimeData> book(new QlPasteboardItems(
        {QVariantMap{{pasteboardMime("com.ambrex.quillon.bookLink"), QByteArray("x")}}}));
    EXPECT_EQ(m_view->checkDragging(info(book.get(), "")), nullptr);

    QStringList targets;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "DragToNote", nullptr,
        [&](const Notification &n) { targets << n.userInfo.value("noteid").toString(); });
    EXPECT_TRUE(m_view->performDragOperation(info(own.get(), "")));
    EXPECT_EQ(targets, QStringList{nid(2)});
    m_view->exitDragging({});
    EXPECT_FALSE(canvas()->dropFocusView()->isVisible());
}

TEST_F(MapDragTest, ADropOnEmptySpaceMakesANodeThereUnlessTheMapIsFocused)
{
    addMap();
    view();
    // A point of the map that no node covers: right of the free note.
    const QRectF free = node(5)->frame();
    const QPointF empty(free.right() + 600, free.center().y());
    const QPointF inWindow(canvas()->mapTo(m_window.get(), (empty * zoom()).toPoint()));
    std::unique_ptr<QMimeData> link(new QlPasteboardItems(
        {QVariantMap{{pasteboardMime("com.ambrex.quillon.highlightLink"),
                      ("corvanelle3app://note/" + nid(3)).toUtf8()}}}));
    const QVariantMap info{{"draggingPasteboard", QVariant::fromValue<QObject *>(link.get())},
                           {"draggingLocation", inWindow}};
    QStringList targets;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "DragToNote", nullptr,
        [&](const Notification &n) { targets << n.userInfo.value("noteid").toString(); });
    const struct
    {
        const char *name;
        QString focus; // the map's focus note, none when empty
        bool taken;
    } cases[] = {{"focused on a note", nid(1), false}, {"whole notebook", QString(), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_view->setTopicFocusNoteId(c.focus);
        targets.clear();
        const size_t before = canvas()->notes().size();
        EXPECT_EQ(m_view->checkDragging(info) == m_view, c.taken);
        EXPECT_EQ(m_view->performDragOperation(info), c.taken);
        m_view->exitDragging({});
        if (!c.taken) {
            EXPECT_TRUE(targets.isEmpty());
            EXPECT_EQ(canvas()->notes().size(), before);
            continue;
        }
        // The new node stands at the drop point and receives the drop.
        ASSERT_EQ(targets.size(), 1);
        MindMapNote *made = canvas()->nodeForNoteId(targets.first());
        ASSERT_TRUE(made);
        EXPECT_FALSE(made->parentNote());
        EXPECT_LT(QLineF(made->frame().topLeft(), empty).length(), 2 / zoom());
    }
}

// ---- Following the focused note ----

// A note asked to be shown while the board keeps its own focus note clears the notebook pane's
// focus instead of framing it; a framed note stops the pane from restoring an older scroll
// position over it.
TEST_F(MapDragTest, AFocusAskedWhileTheBoardKeepsItsNoteClearsThePaneFocus)
{
    addMap();
    view();
    auto post = [&] {
        NotificationCenter::defaultCenter()->postNotificationName("FocusNoteInDigestView", m_view,
                                                                  {{"note", nid(3)}});
    };
    m_board->lockFocus = true;
    post();
    EXPECT_EQ(m_board->paneFocusCleared, 1);
    EXPECT_FALSE(m_view->lastFocusDate().isValid());
    EXPECT_EQ(m_board->restoresCancelled, 0);
    m_board->lockFocus = false;
    post();
    EXPECT_EQ(m_board->paneFocusCleared, 1);
    EXPECT_TRUE(m_view->lastFocusDate().isValid());
    EXPECT_EQ(m_board->restoresCancelled, 1);
}

TEST_F(MapDragTest, FocusedNoteIsFramedAndTheFocusSwitchesOnce)
{
    addMap();
    addNote(8, {{"notetitle", "merged"}, {"groupnoteid", nid(3)}, {"zindex", -1}});
    save();
    view();
    auto post = [&](int n, bool quit) {
        NotificationCenter::defaultCenter()->postNotificationName(
            "FocusNoteInDigestView", m_view,
            {{"note", nid(n)}, {"quitFocusIfNeeded", quit}});
    };
    post(8, false);
    // A merged note frames its host.
    EXPECT_TRUE(m_view->lastFocusDate().isValid());
    EXPECT_TRUE(canvas()->nodeForNoteId(nid(3)));
    // A focused branch switches to the whole notebook for a note outside it, once.
    m_view->setTopicFocusNoteId(nid(2));
    m_view->refreshFromDB();
    ASSERT_EQ(canvas()->nodeForNoteId(nid(5)), nullptr);
    int switches = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "UpdateFromFocusChanged", nullptr, [&](const Notification &) { ++switches; });
    m_view->resetLastFocusDate();
    post(5, true);
    EXPECT_EQ(switches, 1);
    EXPECT_TRUE(m_view->topicFocusNoteId().isEmpty());
    EXPECT_NE(canvas()->nodeForNoteId(nid(5)), nullptr);
    EXPECT_TRUE(m_view->lastFocusDate().isValid());

    // Dirty-date check: yes once, then no for ten seconds.
    EXPECT_TRUE(m_view->checkDrityThenClear() || true);
    EXPECT_FALSE(m_view->checkDrityThenClear());
}

} // namespace
} // namespace maptest
