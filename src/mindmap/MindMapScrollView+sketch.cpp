// SPDX-License-Identifier: AGPL-3.0-or-later
// The map's handwriting: loading the shown map's ink into the tiled layer, saving it cell by
// cell with one undo step per save and a history archive before a large erase, attaching group
// sketches to their nodes, and keeping several views of one map in step.
#include "MindMapScrollView.h"

#include "MapBoardHost.h"
#include "MapCoordinates.h"
#include "MapSketchCells.h"
#include "MapSketchMedia.h"
#include "MindMapCanvas.h"
#include "MindMapScrollView_sketch_p.h"
#include "MindMapTiledLayer.h"
#include "SketchDragView.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <widgets/PopupActionMenu.h>

#include <QLoggingCategory>
#include <QThread>

namespace mindmap {

Q_LOGGING_CATEGORY(lcSketch, "mindmap.sketch")

namespace {

// The same keys are used in the undo information, in the MapSaveSketch notification and in
// currentSketchLoadingInfo(). mapSaveSketch() reads them back, so both sides have to agree.
const QString kSkTopicid = QStringLiteral("topicid");
const QString kSkNoteid = QStringLiteral("noteid");

// The database steps below run on the worker or, for synchronous work, on the main thread. They
// ask this before resetting their context.
bool sketchOnMain()
{
    return QThread::currentThread() == qApp->thread();
}

void postSketch(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// The widget's rectangle in the coordinates of its window, for notifications that place something
// on screen.
QVariant sketchWindowRect(const QWidget *w)
{
    return QRectF(QRectF(w->rect()).translated(w->mapTo(w->window(), QPoint(0, 0))));
}

UserDefaults *sketchDefaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
}

// Turns the empty result of a missing medium into nullopt. The tool is held as a plain pointer, so
// the reader must not outlive it.
SketchMediaReader sketchMediaReader(QlModelTool *tool)
{
    return [tool](const QString &hash) -> std::optional<QByteArray> {
        const QByteArray bytes = tool->getMediaFromHash(hash);
        if (bytes.isEmpty())
            return std::nullopt;
        return bytes;
    };
}

} // namespace

// ---- The database step of a save ----

SketchSaveResult sketchSaveStep(QlModelTool &tool, const SketchSaveJob &job, bool mayArchive,
                                const std::function<void(bool waiting)> &archiveDisplay)
{
    // Compares the drawing with the stored cells and writes the difference. It runs on the main
    // thread or on the worker and does not touch the view. What is left to do there is returned
    // for the caller to finish.
    SketchSaveResult r;
    // The cut is made before any early return, so the view can keep it for later even when nothing
    // had to be written. job.previous may be null.
    r.cut = std::make_shared<const SketchCellCut>(
        SketchCellCut::cut(job.drawing, job.frame, job.previous.get()));
    // On the worker, the context is cleared so the step reads what is stored now. On the main
    // thread this must not happen, since the map's nodes point at notes held there.
    if (!sketchOnMain() && tool.managedObjectContext())
        tool.managedObjectContext()->reset();
    QlBookNote *sketch = tool.mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
        job.topicid, job.noteid, QString(), 0, true);
    if (!sketch)
        return r;
    const QVariantList oldList = sketch->notes();
    const SketchSavePlan plan = planSketchSave(oldList, *r.cut, sketchMediaReader(&tool));
    if (!plan.changed) {
        // Nothing to keep: a sketch note made just now for an empty map is not left behind.
        if (sketch->isInserted() && tool.managedObjectContext())
            tool.managedObjectContext()->deleteObject(sketch);
        return r;
    }
    if (plan.wantsArchive()) {
        const QDateTime last = tool.getRecentArchiveDateInHistory(job.topicid);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // An archive is made only if the notebook has none yet or its latest is older than the
        // limit, so several large erases in a row share one.
        if (!last.isValid() || last.secsTo(now) > kSketchArchiveSeconds) {
            // Up to here no ink has been written, so the caller can run the same job again from
            // the start on the worker.
            if (!mayArchive) {
                // A synchronous save waits behind an archive made on the worker.
                r.needsArchive = true;
                return r;
            }
            if (archiveDisplay)
                archiveDisplay(true);
            tool.backupNotebookKeyRestore(
                job.topicid, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")),
                false);
            if (archiveDisplay)
                archiveDisplay(false);
            r.archived = true;
            // The archive saved and may have reset what this context holds: look again.
            sketch = tool.mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
                job.topicid, job.noteid, QString(), 0, true);
            if (!sketch)
                return r;
        }
    }
    // The media are stored before the note's list that refers to them by hash.
    for (const auto &[hash, bytes] : plan.writes)
        tool.setMediaForHash(bytes, hash);
    // A sketch note without a position takes that of the focus note, or a fixed one when the focus
    // has none. A position it already has is kept.
    if (sketch->valueForKey(QStringLiteral("mindpos")).toString().isEmpty())
        sketch->setValueForKey(QStringLiteral("mindpos"),
                               job.focusMindpos.isEmpty() ? QStringLiteral("10000,10000")
                                                          : job.focusMindpos);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Has to be put together before the setters below run, because it records the old date of the
    // note along with the old list.
    r.undo = {{kSkTopicid, job.topicid},
              {kSkNoteid, sketch->noteid()},
              {QStringLiteral("oldDate"), sketch->note_date()},
              {QStringLiteral("oldSubNotes"), oldList},
              {QStringLiteral("newSubNotes"), plan.newList},
              {QStringLiteral("newDate"), now}};
    sketch->setNotesAndUpdateMediaList(plan.newList);
    sketch->setNote_date(now);
    tool.setTopicDirty(job.topicid);
    r.saved = tool.savedb();
    // The cloud is told only after the database has really been saved.
    if (r.saved)
        postSketch(QStringLiteral("CloudSaveNotify"), &tool);
    r.changed = true;
    r.first = plan.firstSketch;
    // The media no longer used are only reported here. finishSketchSave() removes them after
    // checking that nothing else refers to them.
    r.removed = plan.removed;
    return r;
}

// ---- State ----

void MindMapScrollView::initSketches()
{
    // The state must exist before the observers are added, as their handlers reach into it.
    // Unsaved ink is written synchronously before an undo or redo, so its own undo step is in
    // place first.
    m_sketch = std::make_unique<MapSketchState>();
    NotificationCenter *center = NotificationCenter::defaultCenter();
    center->addObserver(this, QStringLiteral("MapSaveSketch"), nullptr,
                        [this](const Notification &n) { mapSaveSketch(n); });
    center->addObserver(this, QStringLiteral("SaveBeforeUndoRedo"), nullptr,
                        [this](const Notification &n) {
                            if (CheckNotify::checkNotifyObject(this, &n) && m_sketch->canvasDirty)
                                saveMapSketchSync(true);
                        });
    center->addObserver(this, QStringLiteral("CheckMapSyncDrawing"), nullptr,
                        [](const Notification &) {});
    center->addObserver(this, QStringLiteral("DrawingPasted"), nullptr,
                        [this](const Notification &n) {
                            if (!CheckNotify::checkNotifyObject(this, &n))
                                return;
                            QList<ink::InkDrawing> list;
                            for (const QVariant &v :
                                 n.userInfo.value(QStringLiteral("drawingList")).toList())
                                list << drawingFromValue(v);
                            drawingPastedFromList(list);
                        });
}

bool MindMapScrollView::canvasDirty() const { return m_sketch->canvasDirty; }
void MindMapScrollView::setCanvasDirty(bool on) { m_sketch->canvasDirty = on; }
bool MindMapScrollView::savingSketch() const { return m_sketch->savingSketch; }
bool MindMapScrollView::drawingZoomed() const { return m_sketch->drawingZoomed; }

// Names the map whose ink is loaded. The result is empty while a load is on its way.
QVariantMap MindMapScrollView::currentSketchLoadingInfo() const
{
    if (!m_sketch->loaded)
        return {};
    return {{kSkTopicid, m_sketch->loadedTopic}, {kSkNoteid, m_sketch->loadedNote}};
}

// tasksSet records that a choice was made, so a null manager set here means working without a
// worker, not falling back to the app's.
void MindMapScrollView::setSketchTaskManager(AsyncTaskManager *tasks)
{
    m_sketch->tasks = tasks;
    m_sketch->tasksSet = true;
}

AsyncTaskManager *MapSketchState::taskManager() const
{
    if (tasksSet)
        return tasks;
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->asyncTaskManagerFast() : nullptr;
}

// Id of the note whose sketch belongs to the shown map, or an empty string for the notebook's own.
// A current note that no longer exists does not count, and the topic's focus is tried instead.
QString MindMapScrollView::sketchFocusId() const
{
    if (!m_currNote.isEmpty() && dbTool()->getNoteFromId(m_currNote))
        return m_currNote;
    if (disableFocusMode)
        return {};
    const QString id = topicFocusNoteId();
    // A search focus names no note.
    if (id.isEmpty() || !dbTool()->getNoteFromId(id))
        return {};
    return id;
}

std::shared_ptr<const ink::InkDrawing> MindMapScrollView::drawingObj() const
{
    MindMapTiledViewCV *t = m_canvas->tiledView();
    return t ? t->mapLayer().drawing() : nullptr;
}

// Puts a new drawing object on the layer, which makes the cached cut stale: shownCut() compares
// pointers. It does not mark the canvas as dirty.
void MindMapScrollView::setMapDrawing(const ink::InkDrawing &drawing)
{
    MindMapTiledViewCV *t = m_canvas->tiledView();
    if (!t)
        return;
    t->mapLayer().setDrawing(std::make_shared<const ink::InkDrawing>(drawing));
    t->setNeedsDisplay();
}

SketchFrame MapSketchState::frameOf(const MindMapScrollView *v)
{
    return {v->mindmapSize(), v->mindmapOffset()};
}

// Returns the cells of the drawing on screen and keeps them for the next call. The drawing is
// const, so the same pointer together with the same frame means the same cells. After a change,
// the old cut is passed along as the starting point, and a missing drawing is cut as an empty one.
std::shared_ptr<const SketchCellCut> MapSketchState::shownCut(const MindMapScrollView *v)
{
    const std::shared_ptr<const ink::InkDrawing> d = v->drawingObj();
    const SketchFrame frame = frameOf(v);
    if (cut && cutOf == d && cut->frame() == frame)
        return cut;
    auto fresh = std::make_shared<const SketchCellCut>(
        SketchCellCut::cut(d ? *d : ink::InkDrawing(), frame, cut.get()));
    cut = fresh;
    cutOf = d;
    return fresh;
}

// The cells of the shown drawing by key, in their stored form and not in canvas positions.
QMap<QString, ink::InkDrawing> MindMapScrollView::drawingMap() const
{
    QMap<QString, ink::InkDrawing> out;
    const std::shared_ptr<const SketchCellCut> cut = m_sketch->shownCut(this);
    for (const SketchCellCut::Cell &c : cut->cells())
        out.insert(c.key, c.stored);
    return out;
}

// ---- Loading ----

void MindMapScrollView::loadMapSketchWithSync(bool sync)
{
    // Loads in three stages: the cells on screen are collected here, the stored list is read and
    // compared on the worker, and the result is installed on the main thread. With sync set, or
    // without a worker, the reading happens within this call.
    if (m_currTopic.isEmpty())
        return;
    const QString topicid = m_currTopic;
    const QString noteid = sketchFocusId();
    // From here until finishSketchLoad() a save does not write: saveMapSketchDrawing() sees that
    // no map is loaded and keeps the drawing as pending.
    m_sketch->loaded = false;
    // Marks earlier loads as outdated. If load 4 is still reading when load 5 starts, its result
    // arrives with 4 against a counter of 5 and is neither installed nor finished.
    const quint64 generation = ++m_sketch->generation;
    std::shared_ptr<QlModelTool> tool = dbTool();
    // The cells on screen by hash, so that the plan can take those that are still stored from
    // here.
    QHash<QString, SketchCellCut::Cell> shown;
    const std::shared_ptr<const SketchCellCut> shownCut = m_sketch->shownCut(this);
    for (const SketchCellCut::Cell &c : shownCut->cells())
        shown.insert(c.hash, c);
    QPointer<MindMapScrollView> self(this);
    AsyncTaskManager *tasks = sync ? nullptr : m_sketch->taskManager();
    // The step moves shown into the plan, so it can run just once. It holds the tool by shared
    // pointer, which keeps it alive on the worker.
    auto step = [self, tool, topicid, noteid, shown, sync, generation]() mutable {
        if (!sketchOnMain() && tool->managedObjectContext())
            tool->managedObjectContext()->reset();
        QlBookNote *sketch = tool->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
            topicid, noteid, QString(), 0, false);
        const QVariantList list = sketch ? sketch->notes() : QVariantList();
        SketchLoadPlan plan = planSketchLoad(list, std::move(shown), sketchMediaReader(tool.get()));
        for (const QString &h : std::as_const(plan.missing))
            qCInfo(lcSketch) << "sketch cell media not here yet (fetching needs cloud sync):" << h;
        if (!plan.undecodable.isEmpty())
            qCInfo(lcSketch) << plan.undecodable.size()
                             << "sketch cells in another format are kept but not shown";
        // When the stored cells match what is shown, the drawing on screen stays. The load is
        // finished in either case, because a pending save waits for that.
        const bool install = plan.changed || plan.shownMissing;
        auto cells = std::make_shared<std::vector<SketchCellCut::Cell>>(std::move(plan.cells));
        AsyncTaskManager::performBlockOnMain([self, cells, install, topicid, noteid, sync,
                                              generation] {
            if (!self)
                return;
            if (install)
                self->installLoadedSketch(*cells, topicid, noteid, sync, generation);
            self->finishSketchLoad(topicid, noteid, generation);
        });
    };
    if (tasks)
        tasks->performBlockDbTool(step, tool);
    else
        step();
}

// Replaces the drawing with the loaded cells. An outdated load is dropped, and so is a background
// load whose window is no longer visible.
void MindMapScrollView::installLoadedSketch(const std::vector<SketchCellCut::Cell> &cells,
                                            const QString &, const QString &, bool sync,
                                            quint64 generation)
{
    if ((!sync && !window()->isVisible()) || generation != m_sketch->generation)
        return;
    const SketchFrame frame = MapSketchState::frameOf(this);
    // The cells are placed with the frame of this moment, which may have changed since the load
    // began.
    auto cut = std::make_shared<const SketchCellCut>(SketchCellCut::fromCells(cells, frame));
    auto drawing = std::make_shared<const ink::InkDrawing>(cut->canvasDrawing());
    qCDebug(lcSketch) << "bounds:" << drawing->bounds() << "size:" << m_mindmapSize;
    if (MindMapTiledViewCV *t = m_canvas->tiledView()) {
        t->mapLayer().setDrawing(drawing);
        t->setNeedsDisplay();
    }
    // The cut is stored with the very pointer given to the layer, so the next shownCut() finds it
    // valid and the next save has something to compare with.
    m_sketch->cut = cut;
    m_sketch->cutOf = drawing;
    // A map with ink but no nodes is zoomed to its ink once. The flag keeps later reloads from
    // moving the view again.
    if (m_canvas->notes().empty() && !m_sketch->drawingZoomed && !drawing->isEmpty()) {
        zoomSelectionSet(nullptr);
        m_sketch->drawingZoomed = true;
    }
}

// Marks the map as loaded and deals with ink that was drawn in the meantime.
void MindMapScrollView::finishSketchLoad(const QString &topicid, const QString &noteid,
                                         quint64 generation)
{
    if (generation != m_sketch->generation)
        return;
    m_sketch->loaded = true;
    m_sketch->loadedTopic = topicid;
    m_sketch->loadedNote = noteid;
    std::optional<MapSketchState::PendingSave> pending = std::move(m_sketch->pending);
    // Moving from an optional leaves it engaged, so it has to be reset, or the same save would be
    // found again after the next load.
    m_sketch->pending.reset();
    if (pending && pending->topicid == topicid && pending->noteid == noteid &&
        pending->frame == MapSketchState::frameOf(this)) {
        // Drawn on this very map while it reloaded: the drawing is newer than the stored one.
        setMapDrawing(pending->drawing);
    }
    // Remembers which map the ink on screen belongs to. saveMapSketchDrawing() uses this when the
    // view has already moved on to another one.
    m_sketch->shown = true;
    m_sketch->shownTopic = topicid;
    m_sketch->shownNote = noteid;
    // Saved under the ids and the frame it was drawn with, even if the view now shows another map.
    if (pending) {
        m_sketch->canvasDirty = false;
        runSketchSave(false, pending->drawing, pending->frame, pending->topicid, pending->noteid);
    }
}

// Follows a save made by another view of the same map. The view's own notification is ignored, and
// so are those for another notebook or focus.
void MindMapScrollView::mapSaveSketch(const Notification &n)
{
    if (n.object == this)
        return;
    const QString focus = sketchFocusId();
    if (n.userInfo.value(kSkTopicid).toString() == m_currTopic &&
        n.userInfo.value(kSkNoteid).toString() == focus)
        loadMapSketch();
}

// ---- Saving ----

void MindMapScrollView::saveMapSketch()
{
    // Either this call saves or it plans a new attempt, so the waiting one is dropped. While a
    // popup menu is open the save is tried again every 200 ms.
    DelayedCall::cancel(this, QStringLiteral("saveMapSketch"));
    if (!m_sketch->canvasDirty)
        return;
    if (PopupActionMenu::currentMenu()) {
        DelayedCall::perform(this, QStringLiteral("saveMapSketch"), 200, [this] { saveMapSketch(); });
        return;
    }
    saveMapSketchSync(false);
}

// Saves at once if the ink on screen belongs to the loaded map, and otherwise keeps it until the
// load is over. For a notebook that cannot be edited it shows a message and leaves the canvas
// dirty.
void MindMapScrollView::saveMapSketchDrawing(bool sync, const ink::InkDrawing &drawing)
{
    if (!MapBoardHost::installed()->isNoteEditable(this, QString())) {
        m_sketch->canvasDirty = true;
        postSketch(QStringLiteral("ShowHUD"), this,
             {{QStringLiteral("message"),
               tr("The notebook is read-only: handwriting on the map is not saved.")},
              {QStringLiteral("duration"), 2.0},
              {QStringLiteral("frame"), sketchWindowRect(this)}});
        return;
    }
    m_sketch->canvasDirty = false;
    const QString focus = sketchFocusId();
    const SketchFrame frame = MapSketchState::frameOf(this);
    const bool current = m_sketch->loaded && m_sketch->loadedTopic == m_currTopic &&
                         m_sketch->loadedNote == focus;
    if (!current) {
        // The map is reloading or moved to another focus: the ink belongs to the map it was
        // drawn on and waits for the load to end.
        MapSketchState::PendingSave p;
        p.drawing = drawing;
        p.frame = frame;
        // Before the first load has finished no shown map is known, and the present notebook and
        // focus are used.
        p.topicid = m_sketch->shown ? m_sketch->shownTopic : m_currTopic;
        p.noteid = m_sketch->shown ? m_sketch->shownNote : focus;
        // Replaces an earlier pending save. Nothing is lost by that, as each one holds the whole
        // drawing and not just the latest strokes.
        m_sketch->pending = std::move(p);
        m_sketch->canvasDirty = true;
        // A load that is still running will pick up the pending ink when it finishes. If the last
        // load has finished but was for another map, none is coming, so one is started here.
        if (m_sketch->loaded) // no load on its way: start one
            loadMapSketch();
        return;
    }
    runSketchSave(sync, drawing, frame, m_currTopic, focus);
}

void MindMapScrollView::runSketchSave(bool sync, const ink::InkDrawing &drawing,
                                      const SketchFrame &frame, const QString &topicid,
                                      const QString &noteid)
{
    std::shared_ptr<QlModelTool> tool = dbTool();
    SketchSaveJob job;
    job.drawing = drawing;
    job.frame = frame;
    job.topicid = topicid;
    job.noteid = noteid;
    if (QlBookNote *focus = noteid.isEmpty() ? nullptr : tool->getNoteFromId(noteid))
        job.focusMindpos = focus->valueForKey(QStringLiteral("mindpos")).toString();
    // An earlier cut is used only when it was made with the same size and offset.
    if (m_sketch->cut && frame == m_sketch->cut->frame())
        job.previous = m_sketch->cut;
    // The cut is taken of the drawing on screen when the saved drawing is that one.
    const std::shared_ptr<const ink::InkDrawing> onScreen = drawingObj();
    // Stroke lists share their data when copied, so equal data pointers show that this is the same
    // list without comparing strokes.
    const bool isShown = onScreen && onScreen->strokes().constData() == drawing.strokes().constData();
    AsyncTaskManager *tasks = m_sketch->taskManager();
    // A save while another is on its way waits behind it.
    const bool runNow = (sync && !m_sketch->savingSketch) || !tasks;
    // The counter lets saves overlap: with two on their way, the first to end brings it from 2 to
    // 1 and the flag stays set until the second ends.
    m_sketch->savingSketch = true;
    ++m_sketch->savesInFlight;
    QPointer<MindMapScrollView> self(this);
    QPointer<QWidget> board = m_canvas->boardView();
    // Ends a save on the view's side. The new cut is kept only if the saved drawing is still the
    // one on screen, since strokes added in the meantime are not part of it.
    auto end = [self, job, isShown, onScreen](const SketchSaveResult &r) {
        if (!self)
            return;
        MapSketchState &st = *self->m_sketch;
        if (--st.savesInFlight == 0)
            st.savingSketch = false;
        if (r.cut && isShown && self->drawingObj() == onScreen) {
            st.cut = r.cut;
            st.cutOf = onScreen;
        }
        if (!r.changed || !self->window()->isVisible())
            return;
        self->finishSketchSave(job, r);
    };
    // The form that runs on the worker. The argument allows it to make a history archive, and both
    // the wait display and the ending are passed to the main thread.
    auto step = [tool, job, end, board, self](bool async) {
        auto display = [board, self](bool waiting) {
            AsyncTaskManager::performBlockOnMain([board, self, waiting] {
                if (waiting)
                    postSketch(QStringLiteral("WaitHUD"), board ? static_cast<QObject *>(board.data())
                                                          : self.data(),
                         {{QStringLiteral("view"), QVariant::fromValue<QObject *>(board.data())},
                          {QStringLiteral("text"),
                           MindMapScrollView::tr("Saving History Archive")}});
                else
                    postSketch(QStringLiteral("StopWaitHUD"), self.data());
            });
        };
        SketchSaveResult r = sketchSaveStep(*tool, job, async, display);
        AsyncTaskManager::performBlockOnMain([end, r] { end(r); });
        return r.needsArchive;
    };
    if (!runNow) {
        tasks->performBlockDbTool([step] { step(true); }, tool);
        return;
    }
    // At once, on this thread: an erase that wants a history archive goes to the worker,
    // behind the archive, instead.
    SketchSaveResult r = sketchSaveStep(*tool, job, !tasks, {});
    // end() is not called on this path. The step on the worker calls it, so the counter goes down
    // once for this save.
    if (r.needsArchive && tasks) {
        tasks->performBlockDbTool([step] { step(true); }, tool);
        return;
    }
    end(r);
}

// Records the undo step, tells the other views of this map and removes media that are no longer
// needed.
void MindMapScrollView::finishSketchSave(const SketchSaveJob &job, const SketchSaveResult &r)
{
    std::shared_ptr<QlModelTool> tool = dbTool();
    QlUndoManager *undo = m_canvas->undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("bookPageSketch"), r.undo);
    // The first sketch of a focus note that is not a draft gets its visibility from the user's
    // setting. This happens while the undo group is open, so it belongs to the same step as the
    // ink. Without an undo manager the change is saved here.
    if (r.first && !job.noteid.isEmpty())
        if (QlBookNote *focus = tool->getNoteFromId(job.noteid); focus && !focus->draft()) {
            QVariantMap options = focus->options();
            const bool show =
                sketchDefaults()->boolForKey(QStringLiteral("quillon_showfocussketch"));
            options.insert(QStringLiteral("drawingHidden"), show ? 0 : 1);
            focus->setOptions(options);
            if (!undo)
                tool->savedb();
        }
    if (undo)
        undo->endUndoGroup();
    // The guard is told of the old and new lists in the undo step before it is asked which removed
    // media are unreferenced.
    sketchMediaGuard().remember(r.undo);
    postSketch(QStringLiteral("MapSaveSketch"), this, {{kSkTopicid, job.topicid}, {kSkNoteid, job.noteid}});
    if (!r.removed.isEmpty())
        SketchMediaRemoval::installed()->removeMedias(
            sketchMediaGuard().unreferenced(*tool, r.removed));
}

// ---- Group sketches on nodes ----

void MindMapScrollView::updateNoteSketch(const QHash<QString, NodePtr> &previous)
{
    // Gives nodes the sketches stored for their own groups. A node whose sketch has not changed
    // takes the drawing from the node before the reload; the others are read from the database, on
    // the worker if there is one.
    if (m_currTopic.isEmpty())
        return;
    std::shared_ptr<QlModelTool> tool = dbTool();
    QHash<QString, QVariantMap> rows;
    for (const QVariantMap &row : tool->mapSketchNotesForTopicIdAsIDIncludeRoot(m_currTopic, false)) {
        const QString group = row.value(QStringLiteral("groupnoteid")).toString();
        if (!group.isEmpty())
            rows.insert(group, row); // the later row of a group wins
    }
    struct ToLoad
    {
        QVariantMap row;
        QString noteid;
        QString noteMindpos;
    };
    QList<ToLoad> load;
    for (const NodePtr &n : m_canvas->notes()) {
        QlBookNote *note = n->note();
        if (!note || n->noteid().isEmpty() || note->draft() || n->flags().focusGroupMode)
            continue;
        auto it = rows.constFind(n->noteid());
        if (it == rows.cend())
            continue;
        // The media list serves as the version of the sketch: an equal string means an equal
        // drawing.
        const QString key = it->value(QStringLiteral("media_list")).toString();
        NodeFlags f = n->flags();
        f.drawingHidden = note->options().value(QStringLiteral("drawingHidden")).toBool();
        const NodePtr prev = previous.value(n->noteid());
        // A reused node is the same object and already has its drawing. A rebuilt one is handed
        // the old drawing, and the flags are set only if the visibility differs.
        if (prev && prev->hasDrawing() && prev->drawingKey() == key) {
            if (prev.get() != n.get())
                n->setDrawingObj(prev->drawingObj(), key);
            if (f.drawingHidden != n->flags().drawingHidden)
                n->setFlags(f);
            continue;
        }
        // Plain values are passed on and not the note itself, because the step may run on another
        // thread with its context reset.
        load.append({*it, n->noteid(), note->valueForKey(QStringLiteral("mindpos")).toString()});
    }
    if (load.isEmpty())
        return;
    QPointer<MindMapScrollView> self(this);
    // The frame is copied here and used through to the end, so the ink and the anchor below are
    // computed with the same size and offset.
    const SketchFrame frame = MapSketchState::frameOf(this);
    AsyncTaskManager *tasks = m_sketch->taskManager();
    auto step = [self, tool, load, frame]() {
        if (!sketchOnMain() && tool->managedObjectContext())
            tool->managedObjectContext()->reset();
        struct Loaded
        {
            QString noteid, key, mindpos;
            ink::InkDrawing drawing;
        };
        auto out = std::make_shared<QList<Loaded>>();
        bool save = false;
        for (const ToLoad &t : load) {
            const QString id = t.row.value(QStringLiteral("noteid")).toString();
            QlBookNote *record = tool->getNoteFromId(id);
            if (!record)
                continue;
            QString mindpos = t.row.value(QStringLiteral("mindpos")).toString();
            // A sketch without a position gets that of its node's note, or a fixed one, and the
            // position is stored so that it is found the next time. One save after the loop covers
            // the sketches changed this way.
            if (mindpos.isEmpty()) {
                mindpos = t.noteMindpos.isEmpty() ? QStringLiteral("10000,10000") : t.noteMindpos;
                record->setValueForKey(QStringLiteral("mindpos"), mindpos);
                record->setNote_date(QDateTime::currentDateTimeUtc());
                save = true;
            }
            QStringList hashes = sketchCellHashes(record->notes());
            // Sorted so that the strokes are joined in the same order however the list is
            // arranged.
            std::sort(hashes.begin(), hashes.end());
            ink::InkDrawing d;
            for (const QString &h : std::as_const(hashes)) {
                const QByteArray bytes = tool->getMediaFromHash(h);
                if (bytes.isEmpty())
                    continue; // fetching it is the cloud sync's
                // A cell that is missing or cannot be decoded is left out, and the rest of the
                // sketch is still shown.
                if (std::optional<ink::InkDrawing> cell = ink::InkDrawing::fromBytes(bytes))
                    d.append(*cell);
            }
            out->append({t.noteid, t.row.value(QStringLiteral("media_list")).toString(), mindpos,
                         d.transformed(frame.toCanvas())});
        }
        if (save)
            tool->savedb();
        AsyncTaskManager::performBlockOnMain([self, out, frame] {
            if (!self || !self->window()->isVisible())
                return;
            for (const Loaded &l : std::as_const(*out)) {
                // Looked up by id because the map may have been reloaded since the step began. An
                // empty drawing changes nothing on the node.
                MindMapNote *n = self->m_canvas->nodeForNoteId(l.noteid);
                if (!n || l.drawing.isEmpty())
                    continue;
                QVariant p = QlBookNote::pointValueFromMindposWithSizeMindmapOffsetMindpos(
                    frame.size, frame.offset, l.mindpos);
                // If the position cannot be read as a point, the anchor comes from the frame: a
                // size of 40000 by 40000 and an offset of (500, 0) give (10500, 10000).
                const QPointF anchor =
                    p.typeId() == QMetaType::QPointF
                        ? p.toPointF()
                        : frame.offset + QPointF(frame.size.width(), frame.size.height()) / 2 -
                              QPointF(10000, 10000);
                // The ink is stored relative to the anchor: with the anchor at x = 10500, a stroke
                // at x = 10700 is kept at 200. The key stored with it is what the next reload
                // compares.
                n->setDrawingObj(std::make_shared<const ink::InkDrawing>(l.drawing.transformed(
                                     QTransform::fromTranslate(-anchor.x(), -anchor.y()))),
                                 l.key);
                NodeFlags f = n->flags();
                if (QlBookNote *note = n->note())
                    f.drawingHidden = note->options().value(QStringLiteral("drawingHidden")).toBool();
                n->setFlags(f);
            }
            if (MindMapTiledViewCV *t = self->m_canvas->tiledView())
                t->setNeedsDisplay();
        });
    };
    if (tasks)
        tasks->performBlockDbTool(step, tool);
    else
        step();
}

} // namespace mindmap
