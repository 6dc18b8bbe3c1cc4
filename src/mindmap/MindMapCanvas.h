// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The zoomed content of a map view: a widget of the canvas size times the zoom (canvas units
// are the points of the unzoomed canvas; node frames are in canvas units). It paints nothing
// itself: the tiled host view renders the exposed part, and one overlay paints the outlines
// and hulls of the visible selected nodes. Real widgets exist only for the resize-bar buttons
// of visible selected nodes, so a selection of any size costs one entry per node.
//
// Pointer input runs through the canvas's gesture recognisers, with the canvas deciding which
// may begin (hit-testing and arbitration); clicks resolve to a branch toggle, a node tap or
// empty space. Main thread only; the tiled layer reads the nodes through published snapshots.

#include "MapInkTool.h"
#include "MindMapBuilder.h"

#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QVariantMap>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class GestureRecognizer;
class QAbstractButton;
class LongPressGestureRecognizer;
class PopupActionMenu;
class QlBookNote;
class PanGestureRecognizer;
class QlUndoGroup;
class QlUndoManager;
class StyledTextEditor;
class TapGestureRecognizer;
class AttributedString;
class ClipVideoPlayer;
struct Notification;

namespace mindmap {

class MindMapScrollView;
class MindMapTiledViewCV;
class MapSelectionOverlay;
struct MapHitCache;
class MapNodeButton;
class NoteTitleBackView;
class MindMapNoteFloatView;
struct MapDrag;

// One entry of the selection: the node; the canvas keeps its container geometry beside it.
struct MapSelEntry
{
    NodePtr note;
};

// What a selected node shows: outline box, title band of an expanded group, hull and the
// resize bar (canvas units at the zoom it was built for).
struct MapSelContainer
{
    QRectF frame;
    bool hidden = false;
    bool groupBand = false;
    QRectF bandRect;
    double cornerRadius = 30;
    QVector<QPointF> hull; // node coordinates; empty: none
    bool hasHandle = false;
    QRectF handleRect;     // container coordinates
    struct Button
    {
        int kind = 0; // 0 comment, 1 add child, 2 add sibling, 3 idea map
        QRectF rect;  // container coordinates
    };
    QVector<Button> buttons;
    // What the bar may hold, taken from the node and its note when the container is built (a
    // zoom change only lays the bar out again).
    bool barAllowed = false;
    bool handleAllowed = false;
    bool commentButton = false;
    bool moreButtons = false;
    bool siblingButton = false;
};

class MindMapCanvas;

// A tree about to grow in place (a new node, a longer title, a drop, a branch unfolded): how it
// lay before, taken when made; keepClear() after the change moves off it what it now runs into
// (MindMapCanvas::keepTreesClear).
class TreeGrowth
{
public:
    TreeGrowth(MindMapCanvas *canvas, MindMapNote *node);
    // After the change; `grown` is the node whose tree grew when that is another node of the
    // same tree now (a new child), else the node given.
    bool keepClear(MindMapNote *grown = nullptr) const;
    QRectF before() const { return m_before; }

private:
    MindMapCanvas *m_canvas;
    MindMapNote *m_node;
    QRectF m_before;
};

class MindMapCanvas final : public QWidget
{
    Q_OBJECT
public:
    // `container`: the widget the recognisers watch (the canvas itself when null).
    MindMapCanvas(const QSizeF &size, QWidget *container, QWidget *parent = nullptr);
    ~MindMapCanvas() override;

    // --- Content ---
    const std::vector<NodePtr> &notes() const { return m_notes; }
    void setNotes(std::vector<NodePtr> notes);
    const std::vector<LinkPtr> &links() const { return m_links; }
    void setLinks(std::vector<LinkPtr> links);
    const QHash<QString, std::vector<LinkPtr>> &reverseMap() const { return m_reverse; }
    void setReverseMap(QHash<QString, std::vector<LinkPtr>> map);
    MindMapTiledViewCV *tiledView() const { return m_tiledView; }
    // Out of line: the map view's class is only declared here.
    MindMapScrollView *parentScrollView() const;
    void setParentScrollView(MindMapScrollView *view);
    // The canvas size in canvas units; the widget is that size times the zoom.
    QSizeF canvasSize() const { return m_canvasSize; }
    void setCanvasSize(const QSizeF &size);
    double zoomScale() const;

    // Redraws the whole map when the node's subtree has link lines, else only the rectangle.
    void setNeedsDisplayInRect(const QRectF &rect, MindMapNote *note);
    void reloadTiledView(double delaySeconds);
    void loadTiledView();
    void refreshDBIfNeeded();
    void delayRefreshMap();
    void delayRefreshOthers();
    void delayRefreshDB();
    void delayRefreshDBTopic(const QString &topicid);

    // --- Recognisers ---
    LongPressGestureRecognizer *longG() const { return m_longG; }
    PanGestureRecognizer *panGSpace() const { return m_panGSpace; }
    PanGestureRecognizer *panGDrag() const { return m_panGDrag; }
    PanGestureRecognizer *panG() const { return m_panG; }
    PanGestureRecognizer *panG2() const { return m_panG2; }
    TapGestureRecognizer *tapG() const { return m_tapG; }
    TapGestureRecognizer *dTapG() const { return m_dTapG; }
    bool gestureRecognizerShouldBegin(GestureRecognizer *g);

    // --- Hit-testing and clicks (canvas units) ---
    std::vector<LinkPtr> tapLinks(const QPointF &p) const;
    bool testDrawingInRect(const QRectF &r, MindMapNote *node) const;
    bool tapPoint(const QPointF &p, bool menu, bool rightClick);
    void handleTapAt(const QPointF &p);
    void rightClickAt(const QPointF &p);
    void handleDTapAt(const QPointF &p);
    void startEditAtPoint(const QPointF &p);
    // A hot word under the pointer at canvas point `p`: "OpenHotword" with the window point.
    void processHotString(const QString &string, int hotWord, const QPointF &p);
    const std::vector<LinkPtr> &tappingLinks() const { return m_tappingLinks; }
    MindMapNote *focusNote() const { return m_focusNote; }
    void setFocusNote(MindMapNote *node) { m_focusNote = node; }
    bool lastPopupMenu() const { return m_lastPopupMenu; }
    void setLastPopupMenu(bool on) { m_lastPopupMenu = on; }
    bool shiftMode() const { return m_shiftMode; }
    void setShiftMode(bool on) { m_shiftMode = on; }
    QString floatLinkNote() const { return m_floatLinkNote; }
    QWidget *linkFlashView() const { return m_linkFlash; }
    // The node of a note id, the last one in drawing order.
    MindMapNote *nodeForNoteId(const QString &noteid) const;

    // --- Hand scroll and system drag ---
    void handleLongPress(GestureRecognizer *g);
    void handleDrag(GestureRecognizer *g);
    // The drag state machine of the pan recognisers: node moves, resizes and rubber bands.
    void handlePan(GestureRecognizer *g);
    // Handwriting on the map: a drag from empty space draws a stroke (canvas units). NO when
    // the drag is not one for ink.
    bool inkBegan(const QPointF &p);
    void inkMoved(const QPointF &p, bool ended);

    // --- Dragging nodes (canvas units; the recogniser handler feeds these) ---
    enum class DragKind { None, Node, Size, RubberBand };
    void dragBegan(const QPointF &start);
    void dragChanged(const QPointF &point);
    void dragEnded(const QPointF &point);
    DragKind dragKind() const;
    bool inGesture() const;
    MindMapNoteFloatView *floatView() const;
    // The drop a target search finds at a point (the drop leaves the hover's second rule out).
    MindMapNote *hoverTarget(const QPointF &point, bool forDrop) const;
    bool checkMergable(MindMapNote *target) const;
    // The drop tooltip (its text key as property "key") and the drop highlight.
    QWidget *tooltipView() const;
    QString tooltipKey() const;
    QWidget *dropFocusView() const { return m_dropFocusView; }
    // The host pane's float and delete buttons shown while a node is dragged (none: no float
    // button zone).
    void setFloatBtnView(QWidget *view);
    void setDeleteBtnView(QWidget *view);
    QWidget *floatBtnView() const;
    // Stores the place of every free node that has none.
    void saveAllUnRanged();
    // Resize rules: width within 300…5000, rounded down to a hundred above 2000; a scale
    // within 0.3 of 1 snaps to 1.
    static double resizeWidth(double width);
    static double resizeScale(double scale);
    // The connector preview from the old parent (canvas units); empty when not shown.
    QPainterPath floatPath() const;

    // --- Selection ---
    const std::vector<MapSelEntry> &selViewLst() const { return m_sel; }
    const std::vector<MapSelContainer> &selContainers() const { return m_containers; }
    void setSelViewLst(const std::vector<MapSelEntry> &list, bool sort = true,
                       bool forceSketch = false);
    void setSelNodes(const std::vector<MindMapNote *> &nodes, bool sort = true);
    void refreshSelViews();
    // After a tree grew in place (a new node, a longer title, a drop, a branch unfolded): the
    // trees without a stored place move down off the trees they now cover, as the next load
    // would put them, and nothing is stored for them. Given the node whose tree grew and that
    // tree's bounds before, the trees with a stored place that it now runs into, and did not
    // cover before, move off it (those below it down, those above it up) and store their new
    // place. Answers whether any tree moved.
    bool keepTreesClear(MindMapNote *grown = nullptr, const QRectF &grownBefore = QRectF());
    bool movePlacedTreesOff(MindMapNote *root, const QRectF &before,
                            const std::vector<MindMapNote *> &placed);
    void updateZoomOfSelViewLst();
    void updateSelViewHiddenOfButtons(bool hidden);
    double scaleForResize() const;
    void setSelectionRect(const QRectF &rect);
    QWidget *selectionView() const { return m_selectionView; }
    void selectNotesByRect(const QRectF &rect);
    void checkSelectionVisible();
    std::vector<MindMapNote *> getNoteArrayInSelection() const;
    std::vector<MindMapNote *> getTopNoteArrayInSelection() const;
    std::vector<MindMapNote *> getTopNoteArrayInList(const std::vector<MindMapNote *> &list) const;
    MindMapNote *getCommonParentInSelection() const;
    bool isSelected(const MindMapNote *node) const;
    // The node buttons and handles that exist as widgets now (visible selected nodes only).
    QList<QAbstractButton *> buttonWidgets() const;
    // Places the button widgets of the selected nodes in view; after a scroll or zoom.
    void updateVisibleButtons();
    // Hull of a node's sketch around its box (node coordinates); empty when none.
    static QVector<QPointF> hullForNode(const MindMapNote &node);

    // --- Focus and centring ---
    void focusParent(bool draft);
    void focusParent() { focusParent(false); }
    void focusDraft() { focusParent(true); }
    void focusCurrentNote();
    bool checkFocusChange(const QString &noteid);
    void zoomToFit();
    MindMapNote *centerNote() const;
    void smartZoomAt(const QPointF &canvasPoint);

    // --- In-place editing ---
    // Opens the editor on the node's last clicked item (title when none); null does nothing.
    void beginEditNote(MindMapNote *node);
    StyledTextEditor *editingTextView() const;
    // "<note id>|<sub index>" of the open editor; empty when none or the note has no id.
    QString editingElementId() const;
    NoteTitleBackView *editBackView() const { return m_editBackView; }
    int currentSelectSubIndex() const { return m_currentSelectSubIndex; }
    // Keeps the editor box on its label (canvas rectangle) for 2 s after `since`.
    void delayRefreshEdit(qint64 sinceMs, const QRectF &rect);
    int correctLabelClickIndex(const QString &text, int index) const;
    // Ends the open edit (which commits it).
    void endEditing();
    // Commits the editor's text into the node's item (sent when an edit ends).
    void setNoteTitle(StyledTextEditor *editor, MindMapNote *node, int subIndex);
    // The commit itself, for the editor's text already in stored sizes.
    void commitEditedText(const AttributedString &text, MindMapNote *node, int subIndex);
    QString authorForWriting() const;
    QlUndoManager *undoManager() const;
    // The canvas rectangle in the coordinates of `target` (a widget of the same window).
    QRectF canvasRectToWidget(const QRectF &rect, const QWidget *target) const;
    QPointF widgetPointToCanvas(const QPointF &point, const QWidget *from) const;

    // --- Menus shown by clicks (MindMapCanvas+menus.cpp) ---
    void showNodeMenu(MindMapNote *node);
    void showSketchMenu(MindMapNote *node);
    void showLinkMenu(const QPointF &p);
    void showEmptyMenu(const QPointF &p);
    // The node menu for the focus node (whose note is `note`); null when it has no item.
    PopupActionMenu *createMenuForNote(QlBookNote *note);
    PopupActionMenu *createDeleteMenu(bool multi);
    // The connector menu for the connectors under the last click, the click at `p`.
    PopupActionMenu *createLinkMenu();
    PopupActionMenu *createEmptyMenu();
    PopupActionMenu *createSketchMenu(MindMapNote *node);
    bool canPerformAction(const QString &action) const;
    void delayOpenFloat();
    // The anchor of the last menu, in the coordinates of the board's view.
    QRectF lastContextMenuRect() const { return m_lastContextMenuRect; }
    void setLastContextMenuRect(const QRectF &r) { m_lastContextMenuRect = r; }
    // The centre of the last menu's anchor in canvas units ((0, 0) without a board view).
    QPointF lastContextMenuPoint() const;
    QWidget *boardView() const;

    // --- Creating nodes (MindMapCanvas+create.cpp) ---
    MindMapNote *newChildOrSibling(bool child, bool draft = false);
    MindMapNote *createNewGroup(const QPointF &p, bool edit = true, bool draft = false,
                                double width = 0);
    void createNewGroupAt(const QPointF &p) { createNewGroup(p); }
    void createNewAtPoint();
    void pasteToPoint();
    void pasteToNote();
    void newGroupChild();
    void newGroupSibling();
    void newGroupParent();
    void commentAtNote(MindMapNote *node);
    void ideaAtNote(MindMapNote *node);
    void draftCurrentNote();
    // The node buttons of the selection.
    void nodeButtonAction(int kind, MindMapNote *node);

    // --- Node commands (MindMapCanvas+commands.cpp) ---
    void doCommand(const QString &command);
    void delHighlight();
    void deleteCard();
    void deleteTree();
    void highStyleColor(int position) { setColorType(position, false); }
    // A colour index (raw) or a position in the colour queue; a position outside the queue
    // does nothing.
    void setColorType(int value, bool raw);
    static QString getHighlightStyleFromColorType(int color, int fill);
    void addAudio();
    void goWikiNote(bool update = false);
    void linkNoteTo();
    void moveNoteTo() { cutCopyOrRef(1); }
    void copyNoteTo() { cutCopyOrRef(0); }
    void refNoteTo() { cutCopyOrRef(2); }
    void goPalette();
    void editHashtags();
    void titleHighlight();
    void noteHighlight();
    void gotoHighlight();
    void gotoComment();
    void delayExpandBoard();
    void addToReview();
    void reviewNote();
    // The research texts of a note: the text itself, the rest of the note, the sample whose
    // language is guessed. Empty text: nothing to research.
    struct ResearchText
    {
        QString text, otherText, sample;
    };
    static ResearchText researchText(QlBookNote *note);

    // --- Several selected nodes and neighbours (MindMapCanvas+multi.cpp) ---
    void multiDelete() { deleteMultiCard(true, false); }
    void multiHide() { deleteMultiCard(true, true); }
    void deleteMultiCard(bool autoDeleteTree, bool hide);
    void deleteMultiTree();
    void multiExpandOrCollapse(bool expand);
    void multiCopyTo(QWidget *sender);
    void multiCopyToFlashcards(QWidget *sender);
    void multiColor(QWidget *sender);
    MindMapNote *leftNeighborOf(MindMapNote *node) const { return neighborOf(node, 0); }
    MindMapNote *rightNeighborOf(MindMapNote *node) const { return neighborOf(node, 1); }
    MindMapNote *topNeighborOf(MindMapNote *node) const { return neighborOf(node, 2); }
    MindMapNote *bottomNeighborOf(MindMapNote *node) const { return neighborOf(node, 3); }
    // 0 left, 1 right, 2 up, 3 down.
    MindMapNote *neighborOf(MindMapNote *node, int direction) const;

    // --- Grouping, merging and summaries (MindMapCanvas+group.cpp) ---
    void multiGroup(bool merge, bool parentmode = false, bool summary = false);
    void mergeChildren();
    void unmerge();
    void processNewNote(QlBookNote *note);
    void moveNotesToContentsFramework(const QList<QlBookNote *> &notes);

    // --- Node modes, links and whole-map commands (MindMapCanvas+modes.cpp) ---
    void toggleCopyMode();
    void toggleGroupMode();
    void setRectSpace() { setNodeStyle(true, false); }
    void setTreeBranch() { setNodeStyle(false, false); }
    void setRectSpaceAll() { setNodeStyle(true, true); }
    void setTreeBranchAll() { setNodeStyle(false, true); }
    void setDraft();
    void checkVisible();
    void textFirstForNote();
    void ocrForNote();
    void clearSummary();
    void expandAll();
    void collapseAll();
    void arrangeAll();
    // A connector as its menu and dialogs hold it: by its notes' ids, not its nodes, since a
    // reload of the map while a menu or dialog is open (a sync arriving) replaces every node.
    struct LinkEnds
    {
        QString srcId;
        QString dstId;
        QString linkText;
        static LinkEnds of(const LinkRecord &link);
    };
    // The connectors of a connector menu's delete item, each with its direction's name.
    struct LinkEntry
    {
        LinkEnds link;
        QString linkName;
    };
    void deleteLink(const std::vector<LinkEntry> &entries);
    void annotateLink(const LinkEnds &link);
    // The direction name of a connector ("From left to right", ...).
    static QString linkDirectionName(const LinkRecord &link);

    // --- Arranging free nodes (MindMapCanvas+arrange.cpp) ---
    void arrangeSelection();
    void arrangeNotes(const std::vector<MindMapNote *> &nodes, bool sortFree = false,
                      QlBookNote *draft = nullptr);
    void emptySelection();

    // --- Note video on the map (MindMapCanvas+video.cpp) ---
    // Plays the note's clip over its node, toggles it off, or plays or stops its audio.
    void playWithNote(QlBookNote *note, QlBookNote *container = nullptr);
    void stopPlayVideo();
    void closeNoteVideo(double delaySeconds);
    void delayCloseNoteVideo();
    // Moves the player onto its node again after the map changed.
    void refreshPlayer();
    // Places the player over its clip at the present zoom.
    void placePlayer();
    void refreshNoteAnnotation(const QSet<QString> &noteids);
    std::vector<MindMapNote *> refNotesFromNote(MindMapNote *node) const;
    bool hasLinks() const;
    ClipVideoPlayer *playerView() const;

    // Alerts and text questions, replaceable for tests: the index of the chosen button
    // (buttons[cancel] is the cancel button, never the default), or -1 / nullopt when closed.
    using AlertAsk = std::function<int(const QString &title, const QString &message,
                                       const QStringList &buttons, int cancel)>;
    using TextAsk = std::function<std::optional<QString>(const QString &title,
                                                         const QString &message,
                                                         const QString &text)>;
    static void setAlertAsk(AlertAsk ask);
    static void setTextAsk(TextAsk ask);
    int askAlert(const QString &title, const QString &message, const QStringList &buttons,
                 int cancel);
    std::optional<QString> askText(const QString &title, const QString &message,
                                   const QString &text);

signals:
    // A node of the selection asked for one of its buttons (kind as in MapSelContainer).
    void nodeButtonPressed(int kind, MindMapNote *node);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class MapSelectionOverlay;
    void buildRecognizers(QWidget *container);
    void observe();
    QPointF toCanvas(const QPointF &widgetPoint) const;
    QPointF gestureCanvasPoint(GestureRecognizer *g, bool start) const;
    bool switchAreaContains(MindMapNote *n, const QPointF &p) const;
    void toggleBranch(MindMapNote *n);
    bool emptySpaceTap(const QPointF &p, bool previousMenu, bool rightClick);
    void nodeTap(MindMapNote *n, const QPointF &p, bool menu, bool rightClick);
    void nodeDoubleTap(MindMapNote *n, const QPointF &p);
    void openInDocument(MindMapNote *n);
    void flashLink(const QRectF &rect);
    void dismissTitleEditor();
    // `frame`: the node's frame as it stands (each reading of it adds up its ancestors' moves).
    void buildContainer(MapSelContainer &c, MindMapNote *node, const QRectF &frame, bool sketch, bool multi) const;
    void buildResizeBar(MapSelContainer &c, MindMapNote *node, bool multi) const;
    void revealNode(MindMapNote *node, bool *wrote, QSet<const MindMapNote *> &done);
    // setSelViewLst with, optionally, the frames of the given nodes as the caller read them.
    void applySelection(const std::vector<MapSelEntry> &input, bool sort, bool forceSketch,
                        const std::vector<QRectF> *frames);
    // Whether two selections, their nodes sorted by address, select different note ids.
    static bool selectedIdsDiffer(const std::vector<const MindMapNote *> &oldNodes,
                                  const std::vector<const MindMapNote *> &newNodes);
    void keepAnchor(const QString &noteid, const QRectF &oldFrame, QPointF offset, double zoom);
    void announceFocusChange(const QString &noteid);
    bool canEditMap() const;
    void postToCanvas(const QString &name, const QVariantMap &info);
    // Ends a map edit: marks the notebook changed, saves, closes the edit's undo group, reloads
    // the map and, when asked, tells the other views to refresh.
    void saveMapEdit(QlUndoGroup &group, const QString &topicid, bool announce);
    void updateCursor();
    void observeEditing();
    void editNeighbourItem(const Notification &n, bool next);
    // Lays out the edited node's tree again; what the tree now runs into, given how it lay
    // before the edit, moves off it.
    void relayoutAfterEdit(MindMapNote *node, const TreeGrowth &growth);
    // A rich comment of a node in rect has its picture: the nodes there are measured again
    // and the trees of those whose size changed laid out again.
    void richCommentRendered(const QRectF &rect);
    // The canvas's tiled view, under the canvas's input and told of rendered rich comments;
    // its layer is filled by the caller.
    void makeTiledView();
    void deleteEmptyNode(MindMapNote *node);
    void refreshSameNote(MindMapNote *node);

    QSizeF m_canvasSize;
    std::vector<NodePtr> m_notes;
    std::vector<LinkPtr> m_links;
    QHash<QString, std::vector<LinkPtr>> m_reverse;
    MindMapTiledViewCV *m_tiledView = nullptr;
    QPointer<MindMapScrollView> m_parentScrollView;
    QWidget *m_dropFocusView = nullptr;
    MapSelectionOverlay *m_overlay = nullptr;

    LongPressGestureRecognizer *m_longG = nullptr;
    PanGestureRecognizer *m_panGSpace = nullptr;
    PanGestureRecognizer *m_panGDrag = nullptr;
    PanGestureRecognizer *m_panG = nullptr;
    PanGestureRecognizer *m_panG2 = nullptr;
    TapGestureRecognizer *m_tapG = nullptr;
    TapGestureRecognizer *m_dTapG = nullptr;

    MindMapNote *m_focusNote = nullptr;
    std::vector<MapSelEntry> m_sel;
    std::vector<MapSelContainer> m_containers;
    // The selected nodes sorted by address.
    std::vector<const MindMapNote *> m_selIndex;
    QWidget *m_selectionView = nullptr;
    QSet<QString> m_layerSelIds;
    QList<MapNodeButton *> m_buttons;
    bool m_buttonsHidden = false;
    bool m_shiftMode = false;
    bool m_lastPopupMenu = false;
    std::vector<LinkPtr> m_tappingLinks;
    // Node frames and connector geometry for clicks, kept while the nodes stay unchanged.
    mutable std::shared_ptr<MapHitCache> m_hitCache;
    const MapHitCache &hitCache() const;
    QWidget *m_linkFlash = nullptr;
    QString m_floatLinkNote;
    QPointF m_dragStartPosition;
    QPointF m_lastContextPoint;
    QPointF m_rubberStart;
    bool m_rubberBand = false;
    bool m_handScroll = false;
    NoteTitleBackView *m_editBackView = nullptr;
    std::unique_ptr<MapDrag> m_drag;
    QVector<QPointF> m_inkPoints; // the stroke being drawn; empty while none is
    MapInkTool m_inkTool;         // the tool it is drawn with, taken when it began
    void placeTooltip(const QPointF &t, const QString &key, const QColor &color);
    QPointF tooltipPoint(const QPointF &canvasPoint) const;
    void edgeScroll(const QPointF &t);
    void dragOutHover(const QPointF &p, const QPointF &t);
    void dropNode(const QPointF &p, const QPointF &t);
    void dropResize(const QPointF &p);
    void dropOutside(const QPointF &p);
    void finishNodeDrop(bool saved);
    void moveOrSort(const QPointF &p, bool floated);
    void cleanupDrag();
    void setNodeHidden(MindMapNote *n, bool hidden);
    QVariantList dragItems(int mode, bool wholeSubtrees) const;
    bool overOtherDraftMap(const QPointF &tooltipPoint) const;
    int m_currentSelectSubIndex = 0;
    // Commands
    QRectF m_lastContextMenuRect;
    QPointer<ClipVideoPlayer> m_playerView;
    // Node centres and visibility for the neighbour search, kept while no node has changed.
    mutable std::shared_ptr<struct MapNeighbourCache> m_neighbourCache;
    QRectF m_playerRect; // canvas units
    void observeVideo();
    void cutCopyOrRef(int mode);
    void setNodeStyle(bool rect, bool all);
    void modeEnding(QlUndoGroup &group, bool wasDraft);
    void deleteLinkDirections(const LinkEnds &link, bool both);
    void showMenu(PopupActionMenu *menu, const QRectF &anchor);
    // A new note and its node appended to the node list. With a group, the step `undoName` is
    // opened on it (the caller's scope closes it whatever happens; finishNewNode closes it on
    // the way through) and the focus is kept; without one, the caller has opened the undo group
    // and keeps the focus. `prepare` fills the record before it joins the notebook's root list.
    NodePtr makeNewNode(const QString &topicid, bool draft, const std::optional<QPointF> &at,
                        double width, QlUndoGroup *group, const QString &undoName,
                        QString *keptFocus, const std::function<void(QlBookNote *)> &prepare = {});
    void finishNewNode(const NodePtr &node, const QString &keptFocus, QlUndoGroup &group);
    // The note made last with its title editor opened, and the undo step that made it: the
    // first title typed into it joins that step, so one Undo takes back the note made and named.
    struct NewNodeStep
    {
        QString noteid;
        quint64 step = 0;
    };
    NewNodeStep m_newNodeStep;
    NodePtr nodePtr(const MindMapNote *node) const;
    void scheduleRefreshDB(const QString &topicid);
    void deleteFlashcardsOf(const QStringList &noteids);
    QRectF boardRectInRootView() const;
};

} // namespace mindmap
