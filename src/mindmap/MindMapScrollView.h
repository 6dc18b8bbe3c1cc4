// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The embeddable mind-map view: an inner zooming scroll view whose zoom view is one
// MindMapCanvas of `mindmapSize` canvas units (2,000,000 square at first, refitted around the
// content after each load), and a zoom label centred over the view. A host creates it, sets
// what it shows (currTopic, or currNote for a note map) and its mode flags, and calls
// initTemplate() on a later pass of the event loop.
//
// Coordinates: canvas units are points of the unzoomed canvas; a note's stored map position p
// lies at p + mindmapOffset + mindmapSize / 2 − 20,000 per axis. The inner scroll view's
// content offset is a canvas point times the zoom scale.
//
// Zoom requests carry ids: a newer request of any kind silently ends every later stage of an
// older one, and nothing zooms while lockScroll is set. Main thread only; every delayed call
// of the view and its canvas is cancelled when the view goes.

#include "MapEnvironment.h"
#include "MindMapBuilder.h"

#include <app/HostDragDrop.h>
#include <app/QlUIKeyProcess.h>
#include <platform/ui/ZoomingScrollView.h>

#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class AsyncTaskManager;
class PanGestureRecognizer;
class GestureRecognizer;
class QPainter;
class QPushButton;
class QlBookNote;
class QlModelTool;
struct Notification;

namespace ink {
class InkDrawing;
}

namespace mindmap {

class MiniMapController;
class SketchDragView;
struct MapSketchState;
struct SketchCell;
struct SketchFrame;
struct SketchSaveJob;
struct SketchSaveResult;
class MindMapCanvas;
class MindMapScrollView;

// The inner scroll view: a zooming scroll view that lets the canvas's recognisers and the
// map's own wheel zoom go first.
class MapInnerScrollView final : public ZoomingScrollView
{
    Q_OBJECT
public:
    explicit MapInnerScrollView(MindMapScrollView *owner);
    // The wheel step without the map's modifier zoom: ordinary scrolling.
    void scrollByWheel(QPointF delta);

protected:
    bool shouldBeginDragScroll() const override;
    bool scrollWheelGestureChanged(QPointF delta, QPointF pos) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    MindMapScrollView *m_owner;
};

class MindMapScrollView final : public QWidget,
                                public ZoomingScrollViewDelegate,
                                public QlUIKeyProcess,
                                public QlDropTarget
{
    Q_OBJECT
public:
    explicit MindMapScrollView(QWidget *parent = nullptr, bool sketchMode = false);
    ~MindMapScrollView() override;

    // --- Views and geometry ---
    MapInnerScrollView *innerScrollView() const { return m_inner; }
    MindMapCanvas *mindmapView() const { return m_canvas; }
    QPushButton *zoomLabel() const { return m_zoomLabel; }
    PanGestureRecognizer *panGesture() const { return m_panGesture; }
    QSizeF mindmapSize() const { return m_mindmapSize; }
    QPointF mindmapOffset() const { return m_mindmapOffset; }
    bool needsForceUpdateBounds() const { return m_needsForceUpdateBounds; }
    void setNeedsForceUpdateBounds(bool on) { m_needsForceUpdateBounds = on; }
    void setMaxMinZoomScalesForCurrentBounds();
    QPointF maximumContentOffset() const;
    QPointF minimumContentOffset() const { return {}; }
    // The visible part of the canvas, in canvas units.
    QRectF visibleCanvasRect() const;
    // Whether the view has a size to zoom against and to remember a place in. A hidden view
    // gets its resize events only when shown: its scroll area is brought to its size first.
    bool hasViewSize();
    QPointF pointToCenterAfterRotation() const;
    double scaleToRestoreAfterRotation() const;
    void restoreCenterPoint(const QPointF &centre, double scale);
    void updateOrientation();

    // --- What the map shows and its modes ---
    QString currTopic() const { return m_currTopic; }
    // The map has been filled from the store at least once.
    bool loadedOnce() const { return m_loadedOnce; }
    void setCurrTopic(const QString &id) { m_currTopic = id; }
    QString currBook() const { return m_currBook; }
    void setCurrBook(const QString &md5) { m_currBook = md5; }
    QString currNote() const { return m_currNote; }
    void setCurrNote(const QString &id) { m_currNote = id; }
    QString searchText() const { return m_searchText; }
    // Dims the nodes whose notes do not match the filter text and, with zoom, frames the
    // matches (the whole map when nothing is searched). A note map never dims.
    void setSearchText(const QString &text, bool zoom = true);
    QString focusSeachText() const { return m_focusSeachText; }
    void setFocusSeachText(const QString &text) { m_focusSeachText = text; }
    bool focusSearchMode() const { return m_focusSearchMode; }
    QString topicFocusNoteId() const;
    void setTopicFocusNoteId(const QString &noteid);
    QlBookNote *topicFocusNote() const;
    QColor mindmapColor() const { return m_mindmapColor; }
    void setMindmapColor(const QColor &color);
    bool mindmapBottom() const { return m_mindmapBottom; }
    void setMindmapBottom(bool on);
    qint64 backgroundMode() const { return m_backgroundMode; }
    void setBackgroundMode(qint64 mode);
    bool isEmpty() const;

    bool readOnly = false;
    bool disableFocusMode = false;
    bool onlyLinksOfCurrNote = false;
    bool disableDrag = false;
    bool forumAttachMode = false;
    bool disableFocusScroll = false;
    bool lockScroll = false;
    bool disableUpdateDragSelNotes = false;
    // The mini-map window controller that shows this view: the one registered, else the
    // nearest enclosing widget that is one; null in every other host.
    MiniMapController *mindmapController() const;
    void setMindmapController(MiniMapController *controller) { m_controller = controller; }
    // Shown by a floating or note mini map (not the draft map): no board focus, reveals stay in
    // memory.
    bool inMiniMap() const;
    // The hosting mini map shows the whole notebook; NO outside a mini map.
    bool miniMapShowsAllTopic() const;

    // The model tool and drawing values of the map (defaults: the process-wide tool and the
    // shell's values when the view was made).
    std::shared_ptr<QlModelTool> dbTool() const;
    void setDbTool(std::shared_ptr<QlModelTool> tool) { m_tool = std::move(tool); }
    const MapEnvironment &environment() const { return m_env; }
    void setEnvironment(const MapEnvironment &env);

    // --- Loading ---
    void initTemplate();
    void updateFromDB(bool reuse);
    void refreshFromDB();
    void refreshFromDBReuse(bool reuse);
    bool inUpgrading() const { return m_inUpgrading; }
    // Asks the video question and, maybe later, calls `answer` with 0 for "YesButton" or 1 for
    // "NoButton" (Escape).
    using VideoQuestion =
        std::function<void(const QString &message, std::function<void(int)> answer)>;
    void setVideoQuestion(VideoQuestion ask) { m_videoQuestion = std::move(ask); }
    // A map drawn only to be rendered (an export's PDF) asks the user nothing.
    void setDrawingOnly(bool on) { m_drawingOnly = on; }
    // Declined notebooks of the video question.
    static QStringList failedVideoUpgrades();

    // --- Bounds ---
    void updateMindMapBounds();
    // How far to shift a zoom rectangle, as fractions of its size, to centre it in the part of
    // the view the board's quick-search outline leaves free; (0, 0) for every other map.
    QPointF checkOffset() const;
    // The same for view bounds `bounds` and an outline at `list` (both in view coordinates).
    static QPointF centringCorrection(const QRectF &bounds, const QRectF &list);
    // How much of the view's top, in view pixels, the notebook pane covers (its bar and the title
    // button of the map's spaces); 0 for every other map.
    double coveredTop() const;
    // How much of the view's bottom, in view pixels, the notebook pane's label of where new
    // excerpts go covers while it is shown (faded out too); 0 for every other map.
    double coveredBottom() const;

    // --- Zooming and scrolling ---
    qint64 requestid() const { return m_requestid; }
    void zoomScaleOffset(double scale, QPointF offset, std::function<void()> block = {});
    void zoomScaleOffsetRequest(double scale, QPointF offset, std::function<void()> block,
                                qint64 requestid);
    void zoomToRect(const QRectF &rect, bool animated, std::function<void()> block = {});
    void zoomToRectRequest(const QRectF &rect, bool animated, std::function<void()> block,
                           qint64 requestid);
    void zoomToRectNoScale(const QRectF &rect);
    void zoomSelectionSet(const QList<QlBookNote *> *notes, bool animated = true);
    void zoomSelectionSetSpace(const QList<QlBookNote *> *notes, bool animated, double margin);
    // Schedules the selection zoom of the whole map on the next pass of the event loop.
    void delayZoomSelectionAll();
    // The zoom label's text for a zoom scale ("100%", "37%", "0.35%").
    static QString zoomPercentText(double zoom);
    // Modifier-key zoom drag: a vertical drag of `ty` points (window) from the start zoom about
    // the canvas-widget point `pointerInInner` (inner scroll view coordinates).
    void zoomDragTo(double ty, QPointF pointerInInner);
    // A wheel step (y up) at `pos` (inner content coordinates); true when the modifier zoom
    // took it.
    bool scrollWheelGestureChanged(QPointF delta, QPointF pos, Qt::KeyboardModifiers modifiers);
    void checkContentVisible();
    void delayCheckContentVisible();
    // A map large enough to open with estimated text heights (see MapBuildOptions): its nodes
    // near the view are measured once the view settles there, legible, and their trees laid
    // out again, the node nearest the view's centre keeping its place on the screen. Answers
    // how many were measured.
    static constexpr size_t kEstimateFrom = 2000;
    void setEstimateFrom(size_t nodes) { m_estimateFrom = nodes; }
    void measureSoon();
    size_t measureNearView();
    // Every node measured, as a page of the whole map shows them; the same answer.
    size_t measureEveryNode();
    void tempDisableFocusScroll();
    double startZoom() const { return m_startZoom; }
    void setStartZoom(double zoom) { m_startZoom = zoom; }

    // --- Drawing ---
    // Draws what the view shows (view coordinates) into the painter.
    void drawToContext(QPainter *painter);
    // The rectangle of every shown tree and the map handwriting (canvas units).
    QRectF wholeMapRect() const;
    // Writes the whole map as one PDF page of `pageSize` points with a link
    // "corvanelle3app://note/<id>" over every badge; the number of links, or -1 on failure.
    int renderToPDFFile(const QString &path, const QSizeF &pageSize);
    // The wait display while tiles render: asked (by a view inside this one, or none), it
    // shows after 0.2 s (1 s when asked directly with the tiles on screen) and ends with
    // "StopWaitHUD" 0.3 s after the last tile.
    void showRenderWait(QObject *asker);
    void checkTiledRendering();
    void delayStartWaitHUD();
    void refreshHotWords();

    // --- Keys and menu commands (strings with the event's modifier word) ---
    bool canProcessKeyDown(const QString &input, int flags, bool *checked) override;
    void keyDown(const QString &input, int flags) override;
    void expandOrCollapseAll(bool expand);
    // The sibling lock: set while a node-creating or single-note command runs, cleared 0.4 s
    // later, so a held key makes at most one node per 0.4 s.
    bool lockNewSibling() const { return m_lockNewSibling; }
    void delayCancelLockSibling() { m_lockNewSibling = false; }
    // Announces a selection change made by the keyboard or a creation; restartSelChange
    // postpones it to 0.4 s from now.
    void delaySelChange();
    void restartSelChange();
    bool canActiveDigestNote() const;
    void switchSnippet();

    // --- Drops from other panes and applications ---
    QlDropTarget *checkDragging(const QVariantMap &info) override;
    void exitDragging(const QVariantMap &info) override;
    bool performDragOperation(const QVariantMap &info) override;
    bool dropSelf() const { return m_dropSelf; }

    // --- Following the note activated elsewhere ---
    // Selects and frames the note's node, switching the focus once when allowed.
    void focusNoteInDigestView(const Notification &n, bool repeated = false);
    void zoomSelectionSetWithDateCheck(const QList<QlBookNote *> &notes);
    // Selection zoom that first shows the whole notebook when a note lies outside the focused
    // part of the map, so the note picked elsewhere can be framed.
    void zoomSelectionSetWithFocusCheck(const QList<QlBookNote *> &notes);
    void resetLastFocusDate() { m_lastFocusDate = QDateTime(); }
    QDateTime lastFocusDate() const { return m_lastFocusDate; }
    bool checkDrityThenClear();

    // --- Notifications ---
    void updateFocusNote(const Notification &n);
    void didReceiveMemoryWarning();

    // --- Map handwriting (MindMapScrollView+sketch.cpp) ---
    // The map's ink lives on the tiled layer in canvas units and is stored, cut into cells, in
    // the hidden sketch note of the shown map (the focus note's, or the notebook root's). Loads
    // and saves run their database step on the fast task manager; every edit saves at once.
    // A drawing is only ever written to the map it was loaded from: a save that arrives while
    // a load is pending, or after the focus moved, waits and goes to its own map when the
    // load ends.
    void loadMapSketch() { loadMapSketchWithSync(false); }
    void loadMapSketchWithSync(bool sync);
    // The shown ink cut into cells: key -> cell drawing in stored coordinates.
    QMap<QString, ink::InkDrawing> drawingMap() const;
    std::shared_ptr<const ink::InkDrawing> drawingObj() const;
    // Puts a drawing (canvas units) on the layer and redraws.
    void setMapDrawing(const ink::InkDrawing &drawing);
    // A stroke drawn by hand on the map: shown over the stored ink while it is drawn, then
    // added to it and saved.
    void showMapStrokeDrawn(const ink::InkStroke &stroke);
    void addMapStroke(const ink::InkStroke &stroke);
    void saveMapSketchDrawing(bool sync, const ink::InkDrawing &drawing);
    // The deferred save hook the map calls before it changes: every edit saves itself, so it
    // only waits out an open popup menu.
    void saveMapSketch();
    void saveMapSketchSync(bool) {}
    // Attaches the group sketches of the shown nodes to them, reusing unchanged ones of the
    // previous nodes (note id -> node).
    void updateNoteSketch(const QHash<QString, NodePtr> &previous);
    bool canvasDirty() const;
    void setCanvasDirty(bool on);
    bool savingSketch() const;
    bool drawingZoomed() const;
    // {"topicid", "noteid"} of the sketch last loaded; empty while a load is pending.
    QVariantMap currentSketchLoadingInfo() const;
    // Tests give the view a task manager of their own; default: the application's fast one,
    // else database steps run at once.
    void setSketchTaskManager(AsyncTaskManager *tasks);

    // Selecting and editing ink (canvas units). YES when a drag view was made and notes are
    // editable; the menu is shown only when asked.
    bool createSketchDragViewFromRect(const QRectF &rect, const QVector<QPointF> &points,
                                      bool ignoreLastStroke, bool menu = true);
    SketchDragView *sketchDragView() const;
    void clearSketchDragView();
    void moveDrawing(QPointF delta);
    void sizeDrawing(QSizeF scale);
    void deleteSketch();
    void createNodeFromSketch();
    void bindDrawingToNote(const ink::InkDrawing &drawing, QlBookNote *note);
    void drawingPastedFromList(const QList<ink::InkDrawing> &drawings);
    void delayShowSketchBindHUD();
    // A node's group sketch: back onto this map (its sketch note deleted), or hidden and
    // shown on this map; one undo step each.
    void unbindNoteSketch(MindMapNote *node);
    void toggleNoteSketchHidden(MindMapNote *node);
    void clearMindMapNote(MindMapNote *node);
    QString lastClearNote() const;
    // Draws the map's ink into the painter (canvas units) inside box, in tiles of 1024 units
    // that strokes touch.
    void drawSketchToContext(QPainter *painter, const QRectF &box);
    void refreshSelDragViews();
    // Keeps the drag view over its canvas rectangle after a scroll or zoom.
    void layoutSketchDragView();
    // Ink dragged out of the map: the pane under the pointer (map view coordinates) is offered
    // the ink as a picture while it hovers, and given it when let go there; let go where no
    // pane takes it, the ink stays where it was.
    void sketchDragOutHover(const QPointF &pointer);
    void sketchDropOutside(const QPointF &pointer);

    // ZoomingScrollViewDelegate
    QWidget *viewForZoomingInScrollView(ZoomingScrollView *) override;
    void scrollViewDidScroll(ZoomingScrollView *) override;
    void scrollViewDidZoom(ZoomingScrollView *) override;
    void scrollViewWillBeginDragging(ZoomingScrollView *) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class MapInnerScrollView;
    void layoutZoomLabel();
    void askVideoQuestion(const MapLoadResult &result);
    void videoQuestionAnswered(int answer, const QString &topicid);
    void loadNotebookMap(bool reuse, bool questionMode, QHash<QString, NodePtr> &reuseMap);
    void loadNoteMap();
    void handleZoomPanGesture(GestureRecognizer *g);
    void copyToPasteboard(const QString &command);
    void toggleExpand(MindMapNote *node);
    void zoomKey(bool in);
    MindMapNote *dropTarget(const QPointF &inView, bool binding) const;
    QlBookNote *noteFromValue(const QVariant &value) const;

    std::shared_ptr<QlModelTool> m_tool;
    MiniMapController *m_controller = nullptr;
    MapEnvironment m_env;
    MapInnerScrollView *m_inner = nullptr;
    MindMapCanvas *m_canvas = nullptr;
    QPushButton *m_zoomLabel = nullptr;
    PanGestureRecognizer *m_panGesture = nullptr;
    QSizeF m_mindmapSize{2000000, 2000000};
    QPointF m_mindmapOffset;
    bool m_needsForceUpdateBounds = false;

    QString m_currTopic;
    QString m_currBook;
    QString m_currNote;
    QString m_searchText;
    QString m_focusSeachText;
    bool m_focusSearchMode = false;
    QColor m_mindmapColor;
    bool m_mindmapBottom = false;
    qint64 m_backgroundMode = 0;
    bool m_inUpgrading = false;
    bool m_loadedOnce = false;
    VideoQuestion m_videoQuestion;
    bool m_drawingOnly = false;

    qint64 m_requestid = 0;
    // A fit asked for while the view had no size, run once it has one.
    std::function<void()> m_zoomWhenSized;
    bool m_inZoomToRect = false;
    double m_startZoom = 0;
    QDateTime m_checkDirtyDate;
    size_t m_estimateFrom = kEstimateFrom;
    size_t measureKeepingTheView(const std::vector<MindMapNote *> &due);
    QDateTime m_lastFocusDate;
    bool m_dropSelf = false;
    bool m_lockNewSibling = false;
    void lockSibling();
    void arrangeAllKey();
    void moveToNeighbour(const QString &key);
    void pasteKey();
    QPointer<QWidget> m_dropTooltip;
    bool emptySpaceDropRefused() const;
    void initSketches();
    void installLoadedSketch(const std::vector<SketchCell> &cells, const QString &topicid,
                             const QString &noteid, bool sync, quint64 generation);
    void finishSketchLoad(const QString &topicid, const QString &noteid, quint64 generation);
    void runSketchSave(bool sync, const ink::InkDrawing &drawing, const SketchFrame &frame,
                       const QString &topicid, const QString &noteid);
    void finishSketchSave(const SketchSaveJob &job, const SketchSaveResult &r);
    friend struct MapSketchState;
    void startSketchBindDrag();
    void mapSaveSketch(const Notification &n);
    QString sketchFocusId() const;
    std::unique_ptr<MapSketchState> m_sketch;
};

// Lets the reader's drops bind map ink to notes through the map view it came from.
void installReaderDrawingBind();

// Whether a remembered zoom lies in what the view allows (within the rounding of its stored
// form, a little under the least zoom still taken as the least), and at which the whole map
// would not be drawn as a dot.
bool zoomInRange(MindMapScrollView &view, double zoom);

} // namespace mindmap
