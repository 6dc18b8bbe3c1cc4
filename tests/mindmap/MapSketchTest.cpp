// SPDX-License-Identifier: AGPL-3.0-or-later
// A map view's handwriting against a real store: saving and loading cell by cell, what an
// unchanged save leaves alone, the history archive before a large erase, a save that arrives
// while the map reloads, group sketches hiding themselves on the parent map, two views of one
// map, and the selection drag view with its moves, sizes, nodes and bindings.
#include "MapViewFixture.h"

#include <app/HostDragDrop.h>

#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <mindmap/MapCoordinates.h>
#include <mindmap/MapSketchCells.h>
#include <mindmap/MapSketchMedia.h>
#include <mindmap/SketchDragView.h>
#include <model/QlTopic.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/FetchRequest.h>
#include <widgets/PopupActionMenu.h>

#include <cmath>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <TestWait.h>

namespace maptest {
namespace {

// A stroke along a line between two canvas points, drawn at `ms`.
ink::InkStroke skStroke(QPointF a, QPointF b, qint64 ms, int steps = 8, double nib = 4)
{
    // With `steps` intervals the stroke gets steps + 1 points, both ends included: the default of
    // 8 gives 9 points, the fifth of them exactly halfway. The division is made in double, because
    // i / steps in integers would be 0 for every point but the last.
    ink::InkStroke s;
    // The time comes from the caller and not from the clock, so the same arguments give the same
    // stroke. Tests that draw a cell a second time rely on this: the cell keeps its hash although
    // the stroke was made anew.
    s.creationDate = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    for (int i = 0; i <= steps; ++i) {
        ink::InkPoint p;
        p.location = a + (b - a) * (double(i) / steps);
        p.size = {nib, nib};
        s.points.append(p);
    }
    return s;
}

// The test fixture of this file. It records two kinds of notification and offers helpers that take
// stored note positions and turn them into canvas ink. A test adds its notes first and then calls
// sketchView(), or makeView() when the view must open on a sub-map, before it uses m_view.
class MapSketchTest : public MapViewTest
{
protected:
    void SetUp() override
    {
        MapViewTest::SetUp();
        // The undo manager is shared by the whole process. A step left by an earlier test would
        // make canUndo() true before this one has saved anything.
        QlUndoManager::sharedInstance()->clearAll();
        // The lists collect the userInfo of each post from the start of the test, the posts of the
        // setup included. A test that counts later posts has to clear its list first.
        NotificationCenter::defaultCenter()->addObserver(
            &m_observer, QStringLiteral("MapSaveSketch"), nullptr,
            [this](const Notification &n) { m_saves.append(n.userInfo); });
        NotificationCenter::defaultCenter()->addObserver(
            &m_observer, QStringLiteral("DragToNote"), nullptr,
            [this](const Notification &n) { m_dragToNote.append(n.userInfo); });
    }
    void TearDown() override
    {
        // The observers go first, because their lambdas write to members of this fixture. The undo
        // steps are dropped before the base class takes down what it set up.
        NotificationCenter::defaultCenter()->removeObserver(&m_observer);
        QlUndoManager::sharedInstance()->clearAll();
        MapViewTest::TearDown();
    }
    // Canvas point of a stored (note-position) point.
    QPointF canvasAt(const QPointF &stored) const
    {
        // The result depends on the map's size and offset at the moment of the call, so the view
        // must be loaded and settled first. A point taken before the map is laid out anew need not
        // fit afterwards.
        return oldPosToNewPos(stored, m_view->mindmapSize(), m_view->mindmapOffset());
    }
    // The anchor and a target note 3,000 to its right, loaded, with a short stroke of map ink
    // drawn in at (500, 500).
    ink::InkDrawing anchorTargetAndInk()
    {
        // Both notes are saved before the view loads, so that sketchView() finds note 1 and adds
        // no anchor of its own. The drawing is returned for callers that compare or bind exactly
        // these strokes.
        addNote(1, {{"notetitle", "anchor"}, {"mindpos", "0,0"}});
        addNote(2, {{"notetitle", "target"}, {"mindpos", "3000,0"}});
        save();
        sketchView();
        const QPointF a = canvasAt({500, 500});
        const ink::InkDrawing d({skStroke(a, a + QPointF(40, 0), 1000)});
        edit(d);
        return d;
    }
    // Loads the view (the map has one node so the canvas settles around it).
    MindMapScrollView *sketchView()
    {
        // A test that made its own note 1 keeps it; otherwise a titled note at the origin is added
        // and saved before the view loads.
        if (!note(1)) {
            addNote(1, {{"notetitle", "anchor"}, {"mindpos", "0,0"}});
            save();
        }
        loaded();
        settle(m_view);
        return m_view;
    }
    // Waits until no save is running and a load has finished: the loading info is empty while a
    // load is pending and filled once it is done. The events run afterwards deliver what the end
    // of the work has queued. It is static because tests also settle a second view with it.
    static void settle(MindMapScrollView *v)
    {
        WAIT_FOR(!v->savingSketch() && !v->currentSketchLoadingInfo().isEmpty(), 20000);
        QCoreApplication::processEvents();
    }
    // Makes one short stroke per stored point, starting at that point, with times that grow by 1
    // ms. A point at the same place in two lists gives the same stroke: {100, 100} as the first
    // entry is drawn at 1000 ms both times, so its cell is unchanged between two saves.
    ink::InkDrawing drawingOfCells(const QList<QPointF> &stored, qint64 firstMs = 1000)
    {
        QVector<ink::InkStroke> strokes;
        qint64 ms = firstMs;
        for (const QPointF &p : stored) {
            const QPointF c = canvasAt(p);
            strokes.append(skStroke(c, c + QPointF(30, 10), ms++));
        }
        return ink::InkDrawing(strokes);
    }
    // The last argument is false, so the call looks the sketch note up without making one, and the
    // result is null while the map has no saved ink. The empty group id stands for the root map; a
    // sub-map is asked for with its note's id.
    QlBookNote *rootSketch()
    {
        return tool()->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(kTopic, QString(),
                                                                           QString(), 0, false);
    }
    // Counts every media row of the store and not just sketch cells, so a test should compare two
    // counts instead of expecting a fixed number.
    int mediaCount()
    {
        return int(tool()->fetchIds(store::FetchRequest(QStringLiteral("Media"))).size());
    }
    // Counts the topic's history entries, which may include one the test made itself. Compare it
    // before and after the step under test.
    int archives() { return int(tool()->getTopicsInHistory(kTopic).size()); }
    // Goes through the steps of a finished edit: the drawing is put into the view, the canvas is
    // marked dirty and the drawing is saved. The mark is set even if `d` equals what is stored, so
    // a test of an unchanged save does reach the save. On return the save and the view's load have
    // settled.
    void edit(const ink::InkDrawing &d, bool sync = true)
    {
        m_view->setMapDrawing(d);
        m_view->setCanvasDirty(true);
        m_view->saveMapSketchDrawing(sync, d);
        settle(m_view);
    }

    // Serves only as the key of both registrations, so that one removeObserver() call in
    // TearDown() ends them together.
    QObject m_observer;
    QList<QVariantMap> m_saves;
    QList<QVariantMap> m_dragToNote;
};

TEST_F(MapSketchTest, SaveThenLoadRoundTripsCellByCell)
{
    // The three points are far enough apart to fall into three cells, one of them at a negative x,
    // so the division into cells is tried on both sides of the origin.
    sketchView();
    const ink::InkDrawing d = drawingOfCells({{100, 100}, {5000, 100}, {-10, 9000}});
    edit(d);
    QlBookNote *sketch = rootSketch();
    ASSERT_TRUE(sketch);
    EXPECT_EQ(sketchCellHashes(sketch->notes()).size(), 3);
    // A save posts once and makes one named undo step, however many cells it writes: here three
    // cells and one post.
    EXPECT_EQ(m_saves.size(), 1);
    EXPECT_TRUE(QlUndoManager::sharedInstance()->canUndo());
    EXPECT_EQ(QlUndoManager::sharedInstance()->undoActionName(), "bookPageSketch");

    // A fresh view of the same map shows the same strokes.
    auto *other = new MindMapScrollView(m_window.get());
    // The environment and the topic are set before initTemplate(), which starts the load that
    // settle() then waits for.
    other->setEnvironment(env());
    other->setGeometry(0, 0, 500, 500);
    other->setCurrTopic(kTopic);
    other->show();
    other->initTemplate();
    settle(other);
    ASSERT_TRUE(other->drawingObj());
    EXPECT_EQ(other->drawingObj()->strokes().size(), 3);
    // Equal keys show that loading arrives at the same division of the ink as the saving view
    // holds, which the number of strokes alone would not prove.
    EXPECT_EQ(other->drawingMap().keys(), m_view->drawingMap().keys());
    // The window is the view's parent and would delete it later. Deleting it here leaves the
    // fixture's own view as the one that the teardown meets.
    delete other;
}

// The first edit makes media, an undo step and a post of its own, so the media count is taken and
// the other two are cleared after it. Whatever turns up later comes from the second save of the
// same drawing.
TEST_F(MapSketchTest, UnchangedSaveLeavesEverythingAlone)
{
    sketchView();
    const ink::InkDrawing d = drawingOfCells({{100, 100}, {5000, 100}});
    edit(d);
    const int media = mediaCount();
    QlUndoManager::sharedInstance()->clearAll();
    m_saves.clear();
    edit(d);
    EXPECT_EQ(mediaCount(), media);
    EXPECT_FALSE(QlUndoManager::sharedInstance()->canUndo());
    EXPECT_TRUE(m_saves.isEmpty());
}

TEST_F(MapSketchTest, ReplacedCellMediaGoOnlyWhenNothingNamesThem)
{
    // Stands in for the remover of media and only writes down the hashes it is handed. It is owned
    // by the installed pointer, so the list it fills lives in the test and is reached through a
    // raw pointer.
    struct Recording final : SketchMediaRemoval
    {
        QStringList *out;
        explicit Recording(QStringList *o) : out(o) {}
        void removeMedias(const QStringList &hashes) override { *out += hashes; }
    };
    QStringList handed;
    SketchMediaRemoval::install(std::make_unique<Recording>(&handed));
    // The guard outlives a single test; clearing it drops the holds of earlier undo steps, which
    // would otherwise count here.
    sketchMediaGuard().clear();
    sketchView();
    // An empty map saved as it is leaves no sketch note behind.
    edit(ink::InkDrawing());
    EXPECT_FALSE(rootSketch());
    edit(drawingOfCells({{100, 100}, {5000, 100}}));
    // The hashes of the two-cell state are kept, because the next edit rewrites the sketch note's
    // list. The stroke at {100, 100} is drawn again with the same time, so its cell keeps its hash
    // and just the cell at {5000, 100} is missing afterwards.
    const QStringList before = sketchCellHashes(rootSketch()->notes());
    edit(drawingOfCells({{100, 100}}));
    QStringList gone;
    for (const QString &h : before)
        if (!sketchCellHashes(rootSketch()->notes()).contains(h))
            gone << h;
    ASSERT_EQ(gone.size(), 1);
    // The undo step still names the erased cell: it stays.
    EXPECT_TRUE(handed.isEmpty());
    EXPECT_TRUE(sketchMediaGuard().heldByUndo(gone[0]));
    // Once no undo step holds it, only a note naming it keeps it.
    sketchMediaGuard().clear();
    // With the undo hold gone and no note naming the hash, the guard reports it as free. The copy
    // made next names the same hash in note 9, and the same question then gives an empty list.
    EXPECT_EQ(sketchMediaGuard().unreferenced(*tool(), gone), gone);
    addNote(9, {{"notetitle", "copy of the sketch"}});
    note(9)->setNotesAndUpdateMediaList({sketchCellEntry(gone[0], QRectF(0, 0, 5, 5))});
    save();
    EXPECT_TRUE(sketchMediaGuard().unreferenced(*tool(), gone).isEmpty());
    // `handed` is local to this test, so the recorder that points to it must be taken out before
    // the test returns.
    SketchMediaRemoval::install(nullptr);
}

TEST_F(MapSketchTest, UndoPutsTheOldCellsBack)
{
    // Both edits leave an undo step, and a single undo takes back the second one only. The lists
    // of hashes are compared whole, so content and order of the cells must both be as they were
    // after the first save.
    sketchView();
    edit(drawingOfCells({{100, 100}}));
    const QStringList first = sketchCellHashes(rootSketch()->notes());
    edit(drawingOfCells({{100, 100}, {5000, 100}}));
    EXPECT_EQ(sketchCellHashes(rootSketch()->notes()).size(), 2);
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(sketchCellHashes(rootSketch()->notes()), first);
}

struct ArchiveCase
{
    // Becomes the suffix of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    bool sync;
    bool recentArchive; // one made 100 s ago
    // The number of archives the erase itself adds. The recent one that the test inserts
    // beforehand is not counted in it.
    int archivesMade;
};
class MapSketchArchive : public MapSketchTest, public testing::WithParamInterface<ArchiveCase> {};
// Fills one cell with much ink, erases it and counts the archives made on the way. The first save
// is asynchronous in every case; c.sync decides only how the erase is saved.
TEST_P(MapSketchArchive, ErasingMuchInkArchivesTheNotebookFirst)
{
    const ArchiveCase &c = GetParam();
    AsyncTaskManager worker;
    sketchView();
    m_view->setSketchTaskManager(&worker);
    QVector<ink::InkStroke> strokes;
    // A fan of 40 strokes with 201 points each, 8,040 points in all. The last one starts at x = 49
    // and ends at x = 3949, y = 3520, so the whole fan stays within one cell and the erase empties
    // that cell at once.
    for (int i = 0; i < 40; ++i) {
        const QPointF a = canvasAt({10.0 + i, 10});
        strokes.append(skStroke(a, a + QPointF(3900, 90.0 * i), 5000 + i, 200));
    }
    edit(ink::InkDrawing(strokes), false);
    ASSERT_EQ(sketchCellHashes(rootSketch()->notes()).size(), 1);
    // An archive made 100 s ago is recent enough for the erase to do without a new one. It is
    // saved before `before` is counted, so the expected difference is 0 and not 1.
    if (c.recentArchive) {
        auto *t = dynamic_cast<QlTopic *>(
            tool()->managedObjectContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(QStringLiteral("BACKUP$") + kTopic + QStringLiteral("-earlier"));
        t->setPrimitiveValue(QStringLiteral("historydate"),
                             QDateTime::currentDateTimeUtc().addSecs(-100));
        save();
    }
    const int before = archives();
    edit(ink::InkDrawing(), c.sync);
    // settle() ends by running events, and these may start further saving. So the end of the save
    // is waited for once more before the archives are counted.
    WAIT_FOR(!m_view->savingSketch(), 20000);
    QCoreApplication::processEvents();
    EXPECT_EQ(archives() - before, c.archivesMade);
    // The erase itself was saved, behind the archive.
    tool()->managedObjectContext()->reset();
    // After the reset the note is fetched anew, so this sees what was stored and not an object
    // left in memory. Note pointers taken before the reset must not be used any more, which is why
    // rootSketch() is called again.
    EXPECT_TRUE(sketchCellHashes(rootSketch()->notes()).isEmpty());
}
// The erase makes one archive whether it is saved at once or on the worker. The third case differs
// from the second only by the recent archive, so that alone accounts for its 0.
INSTANTIATE_TEST_SUITE_P(Archive, MapSketchArchive,
                         testing::Values(ArchiveCase{"asynchronous", false, false, 1},
                                         ArchiveCase{"synchronous", true, false, 1},
                                         ArchiveCase{"recentArchive", true, true, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The order of steps is the point here: the root's ink is put into the view, the view moves on to
// another map, and only then is the ink saved, while the new map's load is still pending. The save
// has to go to the map the ink was drawn on and not to the one now chosen.
TEST_F(MapSketchTest, SaveDuringPendingLoadLandsOnItsOwnMap)
{
    addNote(1, {{"notetitle", "anchor"}, {"mindpos", "0,0"}});
    addNote(2, {{"notetitle", "group"}, {"mindpos", "0,2000"}});
    save();
    AsyncTaskManager worker;
    sketchView();
    m_view->setSketchTaskManager(&worker);
    const ink::InkDrawing d = drawingOfCells({{100, 100}});
    m_view->setMapDrawing(d);
    // The map moves to note 2's sub-map; its load is on the worker when the root's ink saves.
    m_view->setCurrNote(nid(2));
    m_view->loadMapSketch();
    // Makes sure that the load is still pending. Had it finished already, the save would not meet
    // a reload and the test would show nothing.
    ASSERT_TRUE(m_view->currentSketchLoadingInfo().isEmpty());
    m_view->setCanvasDirty(true);
    m_view->saveMapSketchDrawing(true, d);
    settle(m_view);
    WAIT_FOR(!m_view->savingSketch(), 20000);
    QCoreApplication::processEvents();
    tool()->managedObjectContext()->reset();
    // Read back from the store, the root has its one cell and note 2 has no sketch at all. Both
    // are checked, because ink saved to both maps would pass the first check alone.
    QlBookNote *root = rootSketch();
    ASSERT_TRUE(root);
    EXPECT_EQ(sketchCellHashes(root->notes()).size(), 1);
    EXPECT_FALSE(tool()->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(kTopic, nid(2),
                                                                           QString(), 0, false));
    // The save clears the dirty mark although the view changed its map in the meantime.
    EXPECT_FALSE(m_view->canvasDirty());
}

struct FirstSketchCase
{
    const char *name;
    bool showFocusSketch;
    // The expected value of the note's drawingHidden option as an integer. A missing option also
    // reads as 0, so the "shown" case accepts either an absent option or a false one.
    int hidden;
};
class MapSketchFirstGroup : public MapSketchTest,
                            public testing::WithParamInterface<FirstSketchCase> {};
TEST_P(MapSketchFirstGroup, FirstSketchOfASubMapHidesOnTheParentUnlessAsked)
{
    const FirstSketchCase &c = GetParam();
    // The setting is written before the view exists and removed at the end, since the defaults are
    // shared with the tests that follow.
    UserDefaults::standardUserDefaults()->setBoolForKey(c.showFocusSketch,
                                                        QStringLiteral("quillon_showfocussketch"));
    addNote(1, {{"notetitle", "group"}, {"mindpos", "0,0"}});
    save();
    makeView();
    // The note is chosen before the first load, so the view opens on the sub-map of note 1 and the
    // first save makes that note's group sketch. sketchView() would have opened the root map.
    m_view->setCurrNote(nid(1));
    m_view->initTemplate();
    settle(m_view);
    edit(drawingOfCells({{100, 100}}));
    EXPECT_EQ(note(1)->options().value("drawingHidden").toInt(), c.hidden);
    // Later saves leave the option alone.
    QVariantMap o = note(1)->options();
    // 7 is a value that neither case gives, so a later save that wrote the option again would show
    // whether it wrote 0 or 1. The options come as a copy and have to be set back to take effect.
    o.insert("drawingHidden", 7);
    note(1)->setOptions(o);
    edit(drawingOfCells({{100, 100}, {5000, 5000}}));
    EXPECT_EQ(note(1)->options().value("drawingHidden").toInt(), 7);
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("quillon_showfocussketch"));
}
INSTANTIATE_TEST_SUITE_P(Group, MapSketchFirstGroup,
                         testing::Values(FirstSketchCase{"hidden", false, 1},
                                         FirstSketchCase{"shown", true, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// One view saves and the other must follow, first from the fixture's view to the second one and
// then the other way round. Each time it is the view that did not save which is settled before its
// strokes are counted.
TEST_F(MapSketchTest, TwoViewsOfOneMapReloadEachOther)
{
    sketchView();
    auto *other = new MindMapScrollView(m_window.get());
    other->setEnvironment(env());
    other->setGeometry(0, 0, 500, 500);
    other->setCurrTopic(kTopic);
    other->show();
    other->initTemplate();
    settle(other);
    edit(drawingOfCells({{100, 100}, {5000, 100}}));
    settle(other);
    ASSERT_TRUE(other->drawingObj());
    EXPECT_EQ(other->drawingObj()->strokes().size(), 2);
    const auto mine = m_view->drawingObj();
    // The saving view does not reload: its drawing object stays the one it saved.
    other->setMapDrawing(drawingOfCells({{100, 100}}));
    other->setCanvasDirty(true);
    other->saveMapSketchDrawing(true, *other->drawingObj());
    settle(m_view);
    EXPECT_EQ(m_view->drawingObj()->strokes().size(), 1);
    // A reload puts a new drawing object in place, so a changed pointer shows that the view loaded
    // again. One stroke instead of two shows that it loaded the other view's save.
    EXPECT_NE(m_view->drawingObj(), mine);
    delete other;
}

TEST_F(MapSketchTest, UndecodableCellsSurviveSaves)
{
    sketchView();
    edit(drawingOfCells({{100, 100}}));
    QlBookNote *sketch = rootSketch();
    // These bytes are not a drawing the loader can read. They are stored under their own hash, and
    // the sketch note's list gets an entry with that same hash, so to the map they look like one
    // more cell.
    const QByteArray foreign("bplist00 a drawing of another program");
    const QString hash = sketchHash(foreign);
    tool()->setMediaForHash(foreign, hash);
    QVariantList list = sketch->notes();
    list.append(sketchCellEntry(hash, QRectF(0, 0, 50, 50)));
    sketch->setNotesAndUpdateMediaList(list);
    save();
    m_view->loadMapSketch();
    settle(m_view);
    // Loading skips the unreadable cell and still shows the readable one.
    EXPECT_EQ(m_view->drawingObj()->strokes().size(), 1);
    edit(ink::InkDrawing());
    // Erasing the ink removes the map's own cell, while the foreign entry and its bytes stay as
    // they were. A save must therefore build on the stored list and not write just the cells it
    // knows.
    EXPECT_EQ(sketchCellHashes(rootSketch()->notes()), QStringList{hash});
    EXPECT_EQ(tool()->getMediaFromHash(hash), foreign);
}

TEST_F(MapSketchTest, ReadOnlyNotebookKeepsInkUnsaved)
{
    sketchView();
    // The notebook becomes read-only after the view has loaded, so the edit meets it at the save.
    // No sketch note is made, and the canvas stays dirty, which marks the ink as not yet stored.
    m_board->editable = false;
    edit(drawingOfCells({{100, 100}}));
    EXPECT_FALSE(rootSketch());
    EXPECT_TRUE(m_view->canvasDirty());
}

// A stroke drawn by hand takes the drawing bar's pen or brush as its stored settings hold them;
// settings that are missing or unreadable take the tool's defaults.
struct HandInkCase
{
    const char *name;
    bool brush;
    QVariantMap stored; // tool settings; a QByteArray colour is stored as it stands
    ink::InkType ink;
    QColor color;    // the stroke's own colour (a marker shows at half its alpha)
    // In screen units, whereas the points of a stroke carry their size in canvas units. The test
    // multiplies by the zoom before it compares.
    double width;    // on screen
    bool straight;   // the stroke keeps only its ends
};

class MapHandInk : public MapSketchTest, public testing::WithParamInterface<HandInkCase>
{};

// Draws one stroke through the canvas as the pointer would and compares it with the tool settings.
// The settings are in place before the view loads and before the stroke begins.
TEST_P(MapHandInk, StrokeTakesTheChosenTool)
{
    const HandInkCase &c = GetParam();
    UserDefaults *d = UserDefaults::standardUserDefaults();
    const QStringList keys{"quillon_paintercolor", "quillon_painterwidth", "quillon_straightlinemode",
                           "quillon_brushcolor_ex", "quillon_brushwidth",
                           "quillon_straightlinemode_brush"};
    // All six keys are removed first, so that a key the case does not name is really unset and the
    // tool's default shows.
    for (const QString &k : keys)
        d->removeObjectForKey(k);
    for (auto it = c.stored.cbegin(); it != c.stored.cend(); ++it) {
        // A colour is archived before it is stored, the form in which the settings keep it. Other
        // values go in as they are, so a raw byte array under a colour key gives the unreadable
        // setting of "penUnreadable".
        if (it.value().typeId() == QMetaType::QColor)
            d->setObjectForKey(Archive::encode(it.value()), it.key());
        else
            d->setObjectForKey(it.value(), it.key());
    }
    sketchView();
    m_board->sketch = true;
    m_board->inkBrush = c.brush;
    const double z = zoom();
    const QPointF a = canvasAt({0, 3000});
    // One start and two moves give three points; the `true` of the last move ends the stroke. In
    // straight-line mode the middle point is dropped and two remain.
    ASSERT_TRUE(canvas()->inkBegan(a));
    canvas()->inkMoved(a + QPointF(20, 5), false);
    canvas()->inkMoved(a + QPointF(40, 0), true);
    settle(m_view);
    // The settings are removed before the assertions, since a failing ASSERT leaves the test at
    // once and would leave them to later tests.
    for (const QString &k : keys)
        d->removeObjectForKey(k);

    ASSERT_TRUE(m_view->drawingObj());
    ASSERT_EQ(m_view->drawingObj()->strokes().size(), 1);
    const ink::InkStroke s = m_view->drawingObj()->strokes().constFirst();
    EXPECT_EQ(s.ink, c.ink);
    EXPECT_NEAR(s.color.redF(), c.color.redF(), 0.01);
    EXPECT_NEAR(s.color.greenF(), c.color.greenF(), 0.01);
    EXPECT_NEAR(s.color.blueF(), c.color.blueF(), 0.01);
    EXPECT_NEAR(s.color.alphaF(), c.color.alphaF(), 0.01);
    EXPECT_EQ(s.points.size(), c.straight ? 2 : 3);
    // At a zoom of 0.5, for example, a pen 3 wide on screen gives points of size 6, and 6 * 0.5 is
    // 3 again.
    EXPECT_NEAR(s.points.constFirst().size.width() * z, c.width, 0.01);
    EXPECT_EQ(s.points.constLast().location, a + QPointF(40, 0));
    // The stroke is stored with its tool.
    ASSERT_TRUE(rootSketch());
}

INSTANTIATE_TEST_SUITE_P(Tools, MapHandInk, testing::Values(
    HandInkCase{"penUnset", false, {}, ink::InkType::Pen, Qt::black, 3, false},
    HandInkCase{"penStored", false,
                {{"quillon_paintercolor", QColor(Qt::red)}, {"quillon_painterwidth", 6.5}},
                ink::InkType::Pen, Qt::red, 6.5, false},
    HandInkCase{"penStraight", false, {{"quillon_straightlinemode", 1}}, ink::InkType::Pen,
                Qt::black, 3, true},
    HandInkCase{"penUnreadable", false,
                {{"quillon_paintercolor", QByteArray("not a colour")}, {"quillon_painterwidth", 0}},
                ink::InkType::Pen, Qt::black, 3, false},
    HandInkCase{"brushUnset", true, {}, ink::InkType::Marker, QColor::fromRgbF(1, 1, 0, 0.6f), 22,
                false},
    // Tool colours are kept premultiplied: the stroke's is the plain one.
    HandInkCase{"brushStored", true,
                {{"quillon_brushcolor_ex", QColor::fromRgbF(0, 0, 0.4f, 0.4f)},
                 {"quillon_brushwidth", 30}, {"quillon_straightlinemode", 1}},
                ink::InkType::Marker, QColor::fromRgbF(0, 0, 1, 0.8f), 30, false},
    HandInkCase{"brushStraight", true, {{"quillon_straightlinemode_brush", 1}},
                ink::InkType::Marker, QColor::fromRgbF(1, 1, 0, 0.6f), 22, true}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Selection and editing ----

TEST_F(MapSketchTest, DragViewGrowsTheSelectionAndHidesTheHandleWhenSmall)
{
    sketchView();
    const QPointF c = canvasAt({500, 500});
    // Render bounds exactly 10 x 10: a nib of 4 from (2, 2) to (8, 8).
    const ink::InkDrawing d({skStroke(c + QPointF(2, 2), c + QPointF(8, 8), 1000)});
    edit(d);
    ASSERT_TRUE(m_view->createSketchDragViewFromRect(QRectF(c, QSizeF(10, 10)), {}, false, false));
    SketchDragView *v = m_view->sketchDragView();
    ASSERT_TRUE(v);
    // The frame is the selection with 50 canvas units added on every side: 10 + 2 * 50 = 110.
    EXPECT_EQ(v->mindmapFrame(), QRectF(c - QPointF(50, 50), QSizeF(110, 110)));
    EXPECT_NEAR(v->image().width(), 1024, 1);
    struct Zoom { double z; bool sizable; };
    // The frame of 110 is 110 wide on screen at zoom 1, 66 at 0.6 and 55 at 0.5. The handle is
    // there for the first two and gone for the last, so the limit lies between 55 and 66. The zoom
    // is set directly, so the drag view is laid out by hand before it is asked.
    for (const Zoom &z : {Zoom{1, true}, Zoom{0.5, false}, Zoom{0.6, true}}) {
        m_view->innerScrollView()->setZoomScale(z.z);
        m_view->layoutSketchDragView();
        QCoreApplication::processEvents();
        EXPECT_EQ(v->sizable(), z.sizable) << "zoom " << z.z << " width " << v->width();
    }
}

TEST_F(MapSketchTest, MovingAndSizingChangeOnlyTheSelectedStrokes)
{
    sketchView();
    const QPointF c = canvasAt({500, 500});
    const ink::InkDrawing d({skStroke(c, c + QPointF(40, 0), 1000),
                             skStroke(c + QPointF(0, 400), c + QPointF(40, 400), 1001)});
    edit(d);
    // The rectangle covers only the beginning of the first stroke, which is enough to select it
    // whole. The second stroke lies 400 lower and must stay equal to the original through the
    // move, the sizing and the deletion.
    ASSERT_TRUE(m_view->createSketchDragViewFromRect(QRectF(c - QPointF(5, 5), QSizeF(20, 20)),
                                                     {}, false, false));
    SketchDragView *v = m_view->sketchDragView();
    const QRectF f0 = v->mindmapFrame();
    m_view->moveDrawing({5000, 0}); // into the next cell: two cells rewritten
    EXPECT_EQ(v->mindmapFrame(), f0.translated(5000, 0));
    EXPECT_EQ(m_view->drawingObj()->strokes()[0].renderBounds(),
              d.strokes()[0].renderBounds().translated(5000, 0));
    EXPECT_EQ(m_view->drawingObj()->strokes()[1], d.strokes()[1]);
    EXPECT_EQ(sketchCellHashes(rootSketch()->notes()).size(), 2);

    m_view->sizeDrawing({2, 2});
    const QRectF f1 = v->mindmapFrame();
    // Sizing keeps the frame's top left corner in place and doubles everything from there, the
    // margin included. Ink that began 50 from the frame's left edge begins 100 from it afterwards.
    EXPECT_EQ(f1.topLeft(), f0.translated(5000, 0).topLeft());
    EXPECT_EQ(f1.size(), f0.size() * 2);
    const QRectF b = m_view->drawingObj()->strokes()[0].renderBounds();
    const QRectF was = d.strokes()[0].renderBounds().translated(5000, 0);
    EXPECT_NEAR(b.left() - f1.left(), 2 * (was.left() - f1.left()), 1e-6);
    EXPECT_NEAR(b.width(), 2 * was.width(), 1e-6);

    // Deletes the selected stroke and closes the drag view. The stroke that was second is then the
    // first in the list.
    m_view->deleteSketch();
    EXPECT_FALSE(m_view->sketchDragView());
    ASSERT_EQ(m_view->drawingObj()->strokes().size(), 1);
    EXPECT_EQ(m_view->drawingObj()->strokes()[0], d.strokes()[1]);
}

struct NodeWidthCase
{
    const char *name;
    double selectionWidth;
    double nodeWidth;
};
class MapSketchNodeWidth : public MapSketchTest,
                           public testing::WithParamInterface<NodeWidthCase> {};
TEST_P(MapSketchNodeWidth, NodeFromSketchTakesTheSelectionWidthWithinLimits)
{
    const NodeWidthCase &c = GetParam();
    sketchView();
    const QPointF a = canvasAt({500, 500});
    // For a selection width of 200 the line is 96 long: with the nib it renders 100 wide, and the
    // margins bring that to 200. The ASSERT_NEAR below checks this sum before the node's width is
    // judged.
    const double len = c.selectionWidth - 100 - 4; // the frame adds 50 a side, the nib 2
    const ink::InkDrawing d({skStroke(a, a + QPointF(len, 0), 1000, 50)});
    edit(d);
    ASSERT_TRUE(m_view->createSketchDragViewFromRect(d.bounds(), {}, false, false));
    ASSERT_NEAR(m_view->sketchDragView()->mindmapFrame().width(), c.selectionWidth, 1e-6);
    const int before = int(canvas()->notes().size());
    m_view->createNodeFromSketch();
    ASSERT_EQ(int(canvas()->notes().size()), before + 1);
    // Making the node posts the ink to the new note once, with leave to cut it from the map. The
    // note is taken from that post, since the test has no other hold on it.
    ASSERT_EQ(m_dragToNote.size(), 1);
    EXPECT_TRUE(m_dragToNote[0].value("enableDrawingCut").toBool());
    QlBookNote *made = m_dragToNote[0].value("note").value<QlBookNote *>();
    ASSERT_TRUE(made);
    MindMapNote *node = canvas()->nodeForNoteId(made->noteid());
    ASSERT_TRUE(node);
    // The node starts at the standard width; the sketch's width, within the limits, is the
    // note's map width, which the map takes when it is built again (as after the paste).
    EXPECT_NEAR(node->frame().width(), 700, 1);
    EXPECT_FALSE(m_view->sketchDragView());
    save();
    m_view->initTemplate();
    settle(m_view);
    // The map was built anew from the saved notes, so the node pointer from before is out of date
    // and must be looked up again.
    node = canvas()->nodeForNoteId(made->noteid());
    ASSERT_TRUE(node);
    EXPECT_NEAR(node->frame().width(), c.nodeWidth, 1);
}
// Both widths lie outside the limits: 200 is raised to 600 and 5000 is lowered to 3000.
INSTANTIATE_TEST_SUITE_P(Widths, MapSketchNodeWidth,
                         testing::Values(NodeWidthCase{"narrow", 200, 600},
                                         NodeWidthCase{"wide", 5000, 3000}),
                         [](const auto &info) { return std::string(info.param.name); });

// The note starts with its ink flagged as hidden. Binding has to take the strokes out of the map,
// store them in the note's group sketch and lift the flag, or the ink would vanish from sight.
TEST_F(MapSketchTest, BindingMovesInkToTheNodeAndShowsIt)
{
    addNote(1, {{"notetitle", "anchor"}, {"mindpos", "0,0"}});
    addNote(2, {{"notetitle", "target"}, {"mindpos", "3000,0"}});
    QVariantMap o;
    o.insert("drawingHidden", true);
    note(2)->setOptions(o);
    save();
    sketchView();
    const QPointF a = canvasAt({500, 500});
    const ink::InkDrawing d({skStroke(a, a + QPointF(40, 0), 1000),
                             skStroke(a + QPointF(0, 300), a + QPointF(40, 300), 1001)});
    edit(d);
    const ink::InkDrawing bound({d.strokes()[0]});
    m_view->bindDrawingToNote(bound, note(2));
    settle(m_view);
    // The node gets its ink after the view's own save has settled, so this is waited for
    // separately.
    WAIT_FOR(node(2) && node(2)->hasDrawing(), 20000);
    QlBookNote *group = tool()->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
        kTopic, nid(2), QString(), 0, false);
    ASSERT_TRUE(group);
    EXPECT_EQ(sketchCellHashes(group->notes()).size(), 1);
    // The key itself must be gone; a stored false would fail here.
    EXPECT_FALSE(note(2)->options().contains("drawingHidden"));
    ASSERT_TRUE(m_view->drawingObj());
    ASSERT_EQ(m_view->drawingObj()->strokes().size(), 1);
    EXPECT_EQ(m_view->drawingObj()->strokes()[0], d.strokes()[1]);
    ASSERT_TRUE(node(2) && node(2)->hasDrawing());
    // The bound strokes keep their place relative to the node.
    const QRectF b = node(2)->drawingObj()->bounds().translated(node(2)->frame().topLeft());
    EXPECT_NEAR(b.left(), bound.bounds().left(), 1);
    EXPECT_NEAR(b.top(), bound.bounds().top(), 1);
}

TEST_F(MapSketchTest, HidingANodesInkFlagsItsNoteAndShowingItAgainLeavesNoOptions)
{
    addNote(1, {{"notetitle", "anchor"}, {"mindpos", "0,0"}});
    addNote(2, {{"notetitle", "target"}, {"mindpos", "3000,0"}});
    save();
    sketchView();
    const QPointF a = canvasAt({500, 500});
    edit(ink::InkDrawing({skStroke(a, a + QPointF(40, 0), 1000)}));
    m_view->bindDrawingToNote(*m_view->drawingObj(), note(2));
    settle(m_view);
    ASSERT_TRUE(QTest::qWaitFor([this] { return node(2) && node(2)->hasDrawing(); }, 20000));
    QList<QVariantMap> refreshes;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("RefreshAfterDBChange"), nullptr,
        [&](const Notification &n) { refreshes.append(n.userInfo); });

    // A node without ink of its own has nothing to hide.
    m_view->toggleNoteSketchHidden(node(1));
    // Neither an option nor a refresh may come of it, so the note is left entirely untouched.
    EXPECT_TRUE(note(1)->options().isEmpty());
    EXPECT_TRUE(refreshes.isEmpty());

    struct Case
    {
        const char *name;
        bool hidden;
    };
    // The order matters: the second case shows the ink that the first one has hidden.
    for (const Case &c : {Case{"hide", true}, Case{"show", false}}) {
        SCOPED_TRACE(c.name);
        refreshes.clear();
        // One second is taken off, so that a note date stored with less precision than the clock
        // still counts as later.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        m_view->toggleNoteSketchHidden(node(2));
        EXPECT_EQ(node(2)->flags().drawingHidden, c.hidden);
        if (c.hidden) {
            // Kept as a true flag, as other devices read it.
            EXPECT_EQ(note(2)->options().value("drawingHidden").typeId(), QMetaType::Bool);
            EXPECT_TRUE(note(2)->options().value("drawingHidden").toBool());
        } else {
            // Showing the ink removes the flag, and as it was the note's sole option, the stored
            // text is empty again and not an empty object.
            EXPECT_TRUE(note(2)->optionsJson().isEmpty()) << note(2)->optionsJson().toStdString();
        }
        EXPECT_GE(note(2)->note_date(), before);
        // Each toggle asks for exactly one refresh, and the post names the topic, so that a
        // receiver can tell which map has changed.
        ASSERT_EQ(refreshes.size(), 1);
        EXPECT_EQ(refreshes.at(0).value("topicid").toString(), kTopic);
    }
    // The observer's lambda refers to locals of this test, so it must be removed before they go.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(MapSketchTest, LettingTheDragViewGoOnANodeHandsItsInkToTheNote)
{
    addNote(1, {{"notetitle", "anchor"}, {"mindpos", "0,0"}});
    addNote(2, {{"notetitle", "target"}, {"mindpos", "3000,0"}});
    save();
    sketchView();
    showAt1(node(2));
    // The ink begins 150 below the node, clear of it, so the drag has to travel to reach the node
    // and the ink is selected as ink of the map.
    const QPointF a = node(2)->frame().bottomLeft() + QPointF(20, 150);
    const ink::InkDrawing d({skStroke(a, a + QPointF(40, 0), 1000)});
    edit(d);
    struct Case
    {
        const char *name;
        QPointF releaseInCanvas;
        bool toNote;
    };
    const QPointF onNode = node(2)->innerFrame().center();
    const QPointF below = a + QPointF(0, 120);
    // The release onto the node comes first because it leaves the map's ink in place. The second
    // case then starts from the same ink and is the one that moves it.
    for (const Case &c : {Case{"onto the node", onNode, true}, Case{"onto empty space", below, false}}) {
        SCOPED_TRACE(c.name);
        m_dragToNote.clear();
        const QRectF ink = m_view->drawingObj()->bounds();
        ASSERT_TRUE(m_view->createSketchDragViewFromRect(ink, {}, false, false));
        SketchDragView *v = m_view->sketchDragView();
        ASSERT_TRUE(v);
        const QPoint from = v->rect().center();
        const QPoint to = m_view->mapToGlobal(
            canvas()->canvasRectToWidget(QRectF(c.releaseInCanvas, QSizeF(1, 1)), m_view).topLeft().toPoint());
        QTest::mousePress(v, Qt::LeftButton, {}, from);
        // The drag view moves with the pointer, so its local coordinates shift during the drag.
        // The global target is therefore mapped again for the release.
        QTest::mouseMove(v, v->mapFromGlobal(to));
        QTest::mouseRelease(v, Qt::LeftButton, {}, v->mapFromGlobal(to));
        settle(m_view);
        if (c.toNote) {
            ASSERT_EQ(m_dragToNote.size(), 1);
            EXPECT_EQ(m_dragToNote[0].value("note").value<QlBookNote *>(), note(2));
            EXPECT_TRUE(m_dragToNote[0].value("enableDrawingCut").toBool());
            const QVariantList items =
                m_dragToNote[0].value("draggingItems").toMap().value("items").toList();
            ASSERT_EQ(items.size(), 1);
            EXPECT_EQ(items[0].toMap().value("public.image").toByteArray(), d.toBytes());
            EXPECT_FALSE(m_view->sketchDragView());
            // The drop handler cuts the ink; until then it stays where it was.
            EXPECT_EQ(m_view->drawingObj()->bounds(), ink);
        } else {
            EXPECT_TRUE(m_dragToNote.isEmpty());
            EXPECT_TRUE(m_view->sketchDragView());
            // The drag starts at the view's centre and ends 120 below the ink's line, so the ink
            // moves down by 120; the tolerance covers whole screen pixels. The release point is
            // also to the left of the centre, and this check leaves that out.
            EXPECT_NEAR(m_view->drawingObj()->bounds().top() - ink.top(), 120, 2);
            m_view->clearSketchDragView();
        }
    }
}

// Ink dragged out of the map is offered to the pane under the pointer as one picture and given
// to it when let go there (the pane cuts it from the map); let go where no pane takes it, the
// ink and its selection stay where they were.
TEST_F(MapSketchTest, InkDraggedOutOfTheMapGoesToThePaneThatTakesIt)
{
    // A pane that counts how often a drag is offered to it, takes it or not as told, and keeps the
    // info of every drop.
    struct Pane final : QlDropTarget
    {
        QlDropTarget *checkDragging(const QVariantMap &) override
        {
            ++hovers;
            return accepts ? this : nullptr;
        }
        void exitDragging(const QVariantMap &) override {}
        bool performDragOperation(const QVariantMap &info) override
        {
            drops << info;
            return true;
        }
        bool accepts = true;
        int hovers = 0;
        QList<QVariantMap> drops;
    };
    sketchView();
    m_view->setGeometry(0, 0, 600, 800); // the map beside a pane of the window
    Pane pane;
    // The kit view asks the lambda for its drop target. The pane is declared before it and so is
    // destroyed after it, which keeps the returned pointer valid as long as the kit view lives.
    QlUIKitView kit(m_window.get(), [&] { return &pane; });
    const QPointF a = canvasAt({300, 400});
    const ink::InkDrawing d({skStroke(a, a + QPointF(40, 0), 1000)});
    edit(d);
    // The refusal comes first, since it leaves ink and map unchanged for the second round. The map
    // ends at x = 600 in the window: 500 is still inside it and 800 is over the pane.
    for (const bool accepts : {false, true}) {
        SCOPED_TRACE(accepts ? "a pane takes it" : "no pane takes it");
        pane.accepts = accepts;
        pane.hovers = 0;
        const QRectF ink = m_view->drawingObj()->bounds();
        ASSERT_TRUE(m_view->createSketchDragViewFromRect(ink, {}, false, false));
        SketchDragView *v = m_view->sketchDragView();
        ASSERT_TRUE(v);
        const QRect before = v->geometry();
        // The view moves under the pointer: each point is taken from the window anew.
        auto at = [&](QPoint inWindow) { return v->mapFromGlobal(m_window->mapToGlobal(inWindow)); };
        const QPoint from = v->geometry().center();
        QTest::mousePress(v, Qt::LeftButton, {}, at(from));
        QTest::mouseMove(v, at(QPoint(500, 400)));
        EXPECT_EQ(pane.hovers, 0) << "offered while still over the map";
        QTest::mouseMove(v, at(QPoint(800, 400)));
        EXPECT_GT(pane.hovers, 0);
        QTest::mouseRelease(v, Qt::LeftButton, {}, at(QPoint(800, 400)));
        settle(m_view);
        // This holds in both rounds. Even after an accepted drop the map does not cut its ink
        // itself, and the stub pane does not do it either.
        EXPECT_EQ(m_view->drawingObj()->bounds(), ink) << "the map's ink moved";
        EXPECT_TRUE(m_dragToNote.isEmpty());
        if (!accepts) {
            EXPECT_TRUE(pane.drops.isEmpty());
            ASSERT_TRUE(m_view->sketchDragView());
            EXPECT_EQ(m_view->sketchDragView()->geometry(), before);
            m_view->clearSketchDragView();
            continue;
        }
        ASSERT_EQ(pane.drops.size(), 1);
        const QVariantMap &drop = pane.drops[0];
        EXPECT_TRUE(drop.value("enableDrawingCut").toBool());
        // The location is given in coordinates of the window, not of the drag view or the map.
        EXPECT_EQ(drop.value("draggingLocation").toPointF(), QPointF(800, 400));
        const QVariantList items = drop.value("draggingItems").toMap().value("items").toList();
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items[0].toMap().value("public.image").toByteArray(), d.toBytes());
        EXPECT_FALSE(m_view->sketchDragView());
    }
}

// Ink dragged past the map's edge shows whole over the pane beside it, not cut at the edge;
// let go where no pane takes it, nothing of it is left over that pane.
TEST_F(MapSketchTest, InkDraggedPastTheMapsEdgeShowsWhole)
{
    sketchView();
    m_view->setGeometry(0, 0, 600, 800); // the window shows bare ground right of the map
    settle(m_view);
    // Half a second after the pane's width changes, a map showing too little of its notes
    // brings them into view, zooming: that must not come in the middle of the drag.
    QTest::qWait(800);
    QCoreApplication::processEvents();
    const QPointF a = m_view->visibleCanvasRect().center() - QPointF(100, 0);
    // The nib of 10 makes the line thick, and black keeps it within the dark range that inkWidth()
    // looks for.
    ink::InkStroke stroke = skStroke(a, a + QPointF(200, 0), 1000, 20, 10);
    stroke.color = Qt::black;
    edit(ink::InkDrawing({stroke}));
    ASSERT_TRUE(m_view->createSketchDragViewFromRect(m_view->drawingObj()->bounds(), {}, false, false));
    SketchDragView *v = m_view->sketchDragView();
    ASSERT_TRUE(v);
    ASSERT_TRUE(m_view->rect().contains(v->geometry())) << "the ink is not in sight";
    // How wide opaque dark ink is drawn in a picture, across its columns from x on (points).
    auto inkWidth = [](const QImage &shot, int x) {
        const double dpr = shot.devicePixelRatio();
        int first = -1, last = -1;
        // Works in device pixels and divides at the end. With a pixel ratio of 2, dark columns 700
        // to 899 give 200 / 2 = 100 points; 0 means that no dark ink was found.
        for (int c = int(x * dpr); c < shot.width(); ++c)
            for (int y = 0; y < shot.height(); ++y) {
                const QRgb p = shot.pixel(c, y);
                // The alpha has to be tested too: a fully transparent pixel may have a grey value
                // of 0 and would otherwise pass for black ink in the drag view's picture.
                if (qAlpha(p) > 200 && qGray(p) < 60) {
                    if (first < 0)
                        first = c;
                    last = c;
                    break;
                }
            }
        return first < 0 ? 0.0 : (last - first + 1) / dpr;
    };
    // Right of the map, in the rows of the drag view.
    auto pastTheMap = [&] {
        // The rows are taken from the drag view's geometry at each call, so the measurement
        // follows the view when it moves.
        const QRect rows(0, v->geometry().top(), m_window->width(), v->height());
        return inkWidth(m_window->grab(rows).toImage(), 600);
    };
    const double picture = inkWidth(v->grab().toImage(), 0);
    ASSERT_GT(picture, 100);
    // The ground beside the map must be free of dark pixels before the drag, or they would be
    // counted as ink later.
    ASSERT_EQ(pastTheMap(), 0);
    auto at = [&](QPoint inWindow) { return v->mapFromGlobal(m_window->mapToGlobal(inWindow)); };
    const QPoint from = v->geometry().center();
    // The view's left edge ends 40 points inside the map, within the picture's margin of 50
    // canvas units at a zoom of 0.8 or more: all of the ink is past the edge.
    ASSERT_GE(m_view->innerScrollView()->zoomScale(), 0.8);
    // Moves the view sideways until its left edge is at x = 560, which is 40 short of the map's
    // edge at 600.
    const QPoint to = from + QPoint(560 - v->geometry().left(), 0);
    QTest::mousePress(v, Qt::LeftButton, {}, at(from));
    QTest::mouseMove(v, at(QPoint((from.x() + to.x()) / 2, from.y())));
    QTest::mouseMove(v, at(to));
    QCoreApplication::processEvents();
    EXPECT_NEAR(pastTheMap(), picture, 2) << "the picture was cut at the map's edge";
    QTest::mouseRelease(v, Qt::LeftButton, {}, at(to));
    settle(m_view);
    EXPECT_EQ(pastTheMap(), 0) << "the picture stayed over the other pane";
    m_view->clearSketchDragView();
}

TEST_F(MapSketchTest, PdfPageCarriesTheMapInk)
{
    sketchView();
    // A thick red stroke well below and right of the only node: the page frames both.
    const QPointF a = node(1)->frame().bottomRight() + QPointF(1500, 1500);
    ink::InkStroke red = skStroke(a, a + QPointF(1200, 0), 1000, 8, 120);
    red.color = Qt::red;
    QTemporaryDir dir;
    // Turns the PDF into a picture with the external program pdftoppm, which has to be installed,
    // and returns the smallest rectangle around all red pixels. With -singlefile the output is
    // named after the prefix alone, without a page number. An empty rectangle means no red, and a
    // picture that could not be read fails the check.
    auto reds = [&](const QString &pdf) {
        const QString prefix = dir.filePath(QFileInfo(pdf).completeBaseName());
        QProcess p;
        p.start("pdftoppm", {"-r", "36", "-png", "-singlefile", pdf, prefix});
        p.waitForFinished(30000);
        const QImage page(prefix + ".png");
        EXPECT_FALSE(page.isNull()) << pdf.toStdString();
        QRect found;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                    found = found.united(QRect(x, y, 1, 1));
            }
        return found;
    };
    // The map without ink is the control: as it gives no red at all, any red in the second file
    // comes from the stroke.
    const QString bare = dir.filePath("bare.pdf");
    ASSERT_GE(m_view->renderToPDFFile(bare, QSizeF(612, 792)), 0);
    EXPECT_TRUE(reds(bare).isEmpty());

    edit(ink::InkDrawing({red}));
    const QString inked = dir.filePath("inked.pdf");
    ASSERT_GE(m_view->renderToPDFFile(inked, QSizeF(612, 792)), 0);
    const QRect stroke = reds(inked);
    ASSERT_FALSE(stroke.isEmpty());
    // At 36 dpi the page is 306 x 396 pixels; the ink lies in the lower right part of the
    // map's frame and is about four times as wide as it is high.
    EXPECT_GT(stroke.center().x(), 153);
    EXPECT_GT(stroke.width(), 2 * stroke.height());
}

TEST_F(MapSketchTest, SelectingANodesInkSelectsTheNodeAndPromptsAfterAFifthOfASecond)
{
    // All of the map's ink is bound to note 2, so the later selection rectangle can meet no ink
    // but the node's.
    const ink::InkDrawing d = anchorTargetAndInk();
    m_view->bindDrawingToNote(d, note(2));
    settle(m_view);
    ASSERT_TRUE(QTest::qWaitFor([this] { return node(2) && node(2)->hasDrawing(); }, 20000));
    QList<QVariantMap> huds;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("ShowHUD"), m_view,
        [&](const Notification &n) { huds.append(n.userInfo); });
    const QRectF over = node(2)->drawingObj()->bounds().translated(node(2)->frame().topLeft());
    // The timer starts before the call that triggers the prompt, so the measured time includes the
    // whole delay. The limit of 190 ms instead of 200 allows for a timer that fires a little
    // early.
    QElapsedTimer since;
    since.start();
    // No map ink there: no drag view; the node whose ink it is becomes the selection.
    EXPECT_FALSE(m_view->createSketchDragViewFromRect(over, {}, false, false));
    EXPECT_FALSE(m_view->sketchDragView());
    ASSERT_EQ(canvas()->selViewLst().size(), 1u);
    EXPECT_EQ(canvas()->selViewLst().front().note->noteid(), nid(2));
    // The prompt to select ink on the map itself comes once, a fifth of a second later.
    EXPECT_TRUE(huds.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !huds.isEmpty(); }, 20000));
    EXPECT_GE(since.elapsed(), 190);
    EXPECT_DOUBLE_EQ(huds.front().value("duration").toDouble(), 2.0);
    EXPECT_FALSE(huds.front().value("message").toString().isEmpty());
    // Waits longer than the delay of a fifth of a second, so that a second prompt, if one were set
    // off, would have come by now.
    QTest::qWait(300);
    EXPECT_EQ(huds.size(), 1);
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(MapSketchTest, BindDropsTakeOnlyDrawingsOfOurs)
{
    const ink::InkDrawing d = anchorTargetAndInk();
    showAt1(node(2));
    // Drop locations are given in window coordinates, so the node's place in the view is mapped to
    // the window and then moved a little inwards from its corner.
    const QPointF onNode = QPointF(m_view->mapTo(m_window.get(), onScreen(node(2)).toPoint())) +
                           QPointF(20, 20);
    struct Case { const char *name; QByteArray bytes; bool bound; };
    // The junk comes first, while the map still has its ink. A refused drop returns false and
    // makes no group sketch, so the sketch found in the second round must come from the valid
    // drop.
    for (const Case &c : {Case{"junk", QByteArray("not a drawing"), false},
                          Case{"ours", d.toBytes(), true}}) {
        QMimeData mime;
        mime.setData(pasteboardMime(QStringLiteral("com.ambrex.quillon.drawingBind")), c.bytes);
        const QVariantMap info{{"draggingPasteboard", QVariant::fromValue<QObject *>(&mime)},
                               {"draggingLocalContext", QVariant::fromValue<QObject *>(m_view)},
                               {"draggingLocation", onNode}};
        EXPECT_EQ(m_view->performDragOperation(info), c.bound) << c.name;
        settle(m_view);
        EXPECT_EQ(tool()->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
                      kTopic, nid(2), QString(), 0, false) != nullptr,
                  c.bound)
            << c.name;
    }
    // The bound drawing held the map's one stroke, so the map is left with an empty drawing.
    EXPECT_TRUE(m_view->drawingObj()->isEmpty());
}

TEST_F(MapSketchTest, PastedStrokesLeaveTheMapOnce)
{
    sketchView();
    const QPointF a = canvasAt({500, 500});
    const ink::InkDrawing d({skStroke(a, a + QPointF(40, 0), 1000),
                             skStroke(a + QPointF(0, 300), a + QPointF(40, 300), 1001)});
    edit(d);
    m_saves.clear();
    // Bytes from a pasteboard: equal strokes, other objects.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("DrawingPasted"), m_view,
        {{QStringLiteral("drawingList"),
          QVariantList{ink::InkDrawing({d.strokes()[1]}).toBytes(), QByteArray("junk")}}});
    settle(m_view);
    ASSERT_EQ(m_view->drawingObj()->strokes().size(), 1);
    EXPECT_EQ(m_view->drawingObj()->strokes()[0], d.strokes()[0]);
    // The whole list leads to a single save.
    EXPECT_EQ(m_saves.size(), 1);
    // Nothing of ours in the list: no change, no save.
    m_view->drawingPastedFromList({ink::InkDrawing({skStroke({0, 0}, {1, 1}, 77)})});
    settle(m_view);
    EXPECT_EQ(m_saves.size(), 1);
}

} // namespace
} // namespace maptest

namespace maptest {
namespace {

// Saves pictures of a sketch selection (drag view with its size handle and menu, and a small
// one without a handle) into $CORVANELLE_SHOTS. Skipped without that folder.
TEST_F(MapSketchTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("CORVANELLE_SHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "no CORVANELLE_SHOTS folder";
    addNote(1, {{"notetitle", "Photosynthesis"}, {"mindpos", "0,0"}, {"mindlinks", nid(2)}});
    addNote(2, {{"notetitle", "Light reactions"}});
    save();
    sketchView();
    const QPointF o = canvasAt({0, 700});
    QVector<ink::InkStroke> strokes;
    qint64 ms = 1000;
    // A loose scribble: three loops and an underline.
    for (int loop = 0; loop < 3; ++loop) {
        ink::InkStroke s;
        s.creationDate = QDateTime::fromMSecsSinceEpoch(ms++, Qt::UTC);
        s.color = loop == 1 ? QColor(200, 40, 40) : QColor(30, 30, 30);
        for (int i = 0; i <= 40; ++i) {
            const double t = i / 40.0 * 6.283;
            ink::InkPoint p;
            p.location = o + QPointF(loop * 140 + 60 * std::cos(t) + 3 * i, 50 * std::sin(t));
            p.size = {6, 6};
            s.points.append(p);
        }
        strokes.append(s);
    }
    strokes.append(skStroke(o + QPointF(-60, 90), o + QPointF(420, 100), ms++, 20, 5));
    edit(ink::InkDrawing(strokes));
    m_view->innerScrollView()->setZoomScale(0.8);
    // Content offsets are in zoomed units, so the canvas point is scaled too. This puts `o` at
    // (320, 240) in the view; the same sum at zoom 0.25 below puts it at (400, 300).
    m_view->innerScrollView()->setContentOffset((o - QPointF(400, 300)) * 0.8);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_view->createSketchDragViewFromRect(QRectF(o - QPointF(80, 80), QSizeF(360, 200)),
                                                     {}, false, true));
    // Gives the selection and its menu time to appear before the window is grabbed.
    QTest::qWait(800);
    m_window->grab().save(dir + QStringLiteral("/sketch-selection.png"));
    // The menu of the first selection is closed without animation, so that it does not show in the
    // second picture.
    PopupActionMenu *menu = PopupActionMenu::currentMenu();
    if (menu)
        menu->dismissAnimated(false);
    m_view->innerScrollView()->setZoomScale(0.25);
    m_view->innerScrollView()->setContentOffset((o - QPointF(1600, 1200)) * 0.25);
    ASSERT_TRUE(m_view->createSketchDragViewFromRect(QRectF(o - QPointF(80, 80), QSizeF(90, 90)),
                                                     {}, false, false));
    m_view->layoutSketchDragView();
    QTest::qWait(600);
    m_window->grab().save(dir + QStringLiteral("/sketch-selection-small.png"));
}

} // namespace
} // namespace maptest
