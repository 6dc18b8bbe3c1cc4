// SPDX-License-Identifier: AGPL-3.0-or-later
// Making new notes from the map: children and siblings of the selected node, free nodes at a
// point, idea maps hung on a node, nodes filled from the clipboard, and the node buttons.
#include "MindMapCanvas.h"
#include "MapBoardHost.h"
#include "MindMapBuilder.h"
#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <algorithm>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

namespace mindmap {

namespace {

constexpr double kNoteWidth = 700.0;

// Hands out the clipboard's own data object, not a copy. The clipboard keeps ownership, and the
// pointer can go stale when its contents change, so a receiver should read it at once and must not
// delete it. The cast is needed because Qt returns it as const.
QVariant pasteboardValue()
{
    return QVariant::fromValue<QObject *>(
        const_cast<QMimeData *>(QGuiApplication::clipboard()->mimeData()));
}

} // namespace

// Finds the shared pointer the canvas holds for a raw node. An empty result means a null node or
// one that is not in the list, so this also serves as a membership test.
NodePtr MindMapCanvas::nodePtr(const MindMapNote *node) const
{
    if (!node)
        return {};
    for (const NodePtr &p : m_notes)
        if (p.get() == node)
            return p;
    return {};
}

// The menu rectangle is kept in the board widget's coordinates, so its centre is converted to
// canvas coordinates. Without a board the result is the point (0, 0).
QPointF MindMapCanvas::lastContextMenuPoint() const
{
    QWidget *board = boardView();
    if (!board)
        return {};
    return widgetPointToCanvas(m_lastContextMenuRect.center(), board);
}

// The host is asked about the scroll view if there is one, otherwise about the canvas itself.
QWidget *MindMapCanvas::boardView() const
{
    return MapBoardHost::installed()->boardView(m_parentScrollView ? static_cast<QWidget *>(
                                                                         m_parentScrollView.data())
                                                                   : const_cast<MindMapCanvas *>(this));
}

// Inserts a note, fills it, links it into the topic and appends a node for it to the list, but
// attaches that node to no parent. With a group given, keptFocus must be given too, and the undo
// group is left open on success so that the caller can still place the node before finishNewNode
// closes it. Without one, undo and focus are left alone. The result is empty if the view, context
// or topic is missing.
NodePtr MindMapCanvas::makeNewNode(const QString &topicid, bool draft,
                                   const std::optional<QPointF> &at, double width,
                                   QlUndoGroup *group, const QString &undoName, QString *keptFocus,
                                   const std::function<void(QlBookNote *)> &prepare)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return {};
    std::shared_ptr<QlModelTool> tool = sv->dbTool();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
    if (!context || !topic)
        return {};
    const bool rowStyle = topic->mapStyle().toInt() == 1;
    // Made before the undo group opens, because a "newGroupNote" step records the id of the note
    // it creates.
    const QString noteid = QlAppServices::instance().GetUUID();
    const bool own = group != nullptr;
    if (own) {
        QVariantMap info{{QStringLiteral("topicid"), topicid}};
        if (undoName == QLatin1String("newGroupNote"))
            info.insert(QStringLiteral("noteid"), noteid);
        // The focus id is stored even when it is not cleared, as finishNewNode takes it in either
        // case. With disableFocusMode set, the focus is off from here until the node is finished.
        group->open(undoManager(), undoName, info);
        *keptFocus = sv->topicFocusNoteId();
        if (sv->disableFocusMode)
            sv->setTopicFocusNoteId(QString());
    }

    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QStringLiteral("BookNote")));
    if (!note) {
        // finishNewNode is not reached on this path, so the focus has to be put back here.
        if (own && sv->disableFocusMode)
            sv->setTopicFocusNoteId(*keptFocus);
        return {};
    }
    MapBoardHost *host = MapBoardHost::installed();
    // The book is the reader's document in display mode 1, else the view's current book, else the
    // topic's own. Each later source is used only if the earlier ones gave an empty string.
    QString bookmd5;
    if (host->displayMode(sv) == 1)
        bookmd5 = host->readerDocument(sv);
    if (bookmd5.isEmpty())
        bookmd5 = sv->currBook();
    if (bookmd5.isEmpty())
        bookmd5 = topic->localbookmd5();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    note->setNoteid(noteid);
    note->setTopicid(topicid);
    note->setBookmd5(bookmd5);
    note->setStartpage(0);
    note->setEndpage(0);
    note->setHighlight_style(QlHighlightStyle::defaultNoteStyle());
    if (draft) {
        note->setDraft(true);
        note->_setMindClose(true); // stamps a change time of its own
    }
    // A new note is made and changed at one moment: both dates after the setters above.
    note->setHighlight_date(now);
    note->setNote_date(now);
    // Without a point the note gets no position here, as for a child or sibling, whose place comes
    // from its tree. keepTreesClear later tells placed trees from unplaced ones by this stored
    // position.
    if (at) {
        note->setMindposByPointMindmapSizeMindmapOffset(*at, sv->mindmapSize(),
                                                        sv->mindmapOffset());
        if (width > 0)
            note->setMindsizeBySize(QSizeF(width, 0));
    }
    // Runs before the note is linked into the topic, so the linking already sees whatever the
    // caller filled in.
    if (prepare)
        prepare(note);

    // The note this map is bound to counts only if it belongs to the same topic; a note of another
    // topic must not become the link target.
    QlBookNote *bound = sv->currNote().isEmpty() ? nullptr : tool->getNoteFromId(sv->currNote());
    if (bound && bound->topicid() != topicid)
        bound = nullptr;
    tool->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(topicid, note, bound,
                                                               sv->topicFocusNote());
    tool->setTopicDirty(topicid);

    NodePtr node = MindMapNote::create(tool, sv->environment());
    NodeFlags flags = node->flags();
    flags.inUIThread = QThread::currentThread() == qApp->thread();
    node->setFlags(flags);
    node->setLayoutMode(rowStyle ? 2 : 0);
    // A given width is the note's stored map width, read when the map is next built; the new
    // node starts at the standard width like any other.
    const double w = draft ? kNoteWidth - 100 : kNoteWidth;
    node->setFrame(QRectF(at.value_or(QPointF()), QSizeF(w, 150)));
    node->setNote(note);
    // The list is copied, extended and handed back through setNotes, so the change takes the same
    // path as other changes of the node list.
    std::vector<NodePtr> list = m_notes;
    list.push_back(node);
    setNotes(std::move(list));
    return node;
}

// Counterpart of makeNewNode for callers that passed a group. The focus is restored before the
// group closes, and the new node is selected once the step is complete.
void MindMapCanvas::finishNewNode(const NodePtr &node, const QString &keptFocus, QlUndoGroup &group)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (sv && sv->disableFocusMode)
        sv->setTopicFocusNoteId(keptFocus);
    group.close();
    setSelViewLst({MapSelEntry{node}});
    if (sv)
        sv->restartSelChange();
}

// Remembers the bounds of the node's whole tree, so it must be built before the tree changes. A
// null node gives a null rectangle, which makes keepTreesClear leave the placed trees alone.
// Canvas and node are held as plain pointers and must outlive this object.
TreeGrowth::TreeGrowth(MindMapCanvas *canvas, MindMapNote *node)
    : m_canvas(canvas)
    , m_node(node)
    , m_before(node ? node->rootParent()->allBounds() : QRectF())
{
}

// The tree to clear is the one holding grown, or the constructor's node if grown is null. Returns
// true if some tree was moved, so the caller knows that a wider repaint is needed.
bool TreeGrowth::keepClear(MindMapNote *grown) const
{
    return m_canvas && m_canvas->keepTreesClear(grown ? grown : m_node, m_before);
}

// Works on whole trees through their visible roots. Trees with a stored position move only to get
// off the grown tree; trees without one are then shifted down clear of the placed trees.
bool MindMapCanvas::keepTreesClear(MindMapNote *grown, const QRectF &grownBefore)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return false;
    const QSizeF size = sv->mindmapSize();
    const QPointF offset = sv->mindmapOffset();
    std::vector<QRectF> placed, boxes;
    std::vector<MindMapNote *> moving, placedTrees;
    for (const NodePtr &n : m_notes) {
        if (n->parentNote() || n->isHidden() || !n->note())
            continue;
        // An unplaced draft falls into neither list, so it is not moved and nothing is moved away
        // from it.
        if (n->note()->pointValueFromMindposWithSizeMindmapOffset(size, offset).isValid())
            placedTrees.push_back(n.get());
        else if (!n->content().draft)
            moving.push_back(n.get());
    }
    bool moved = false;
    // If the grown tree is itself unplaced, this step is skipped and only the stacking below
    // applies.
    MindMapNote *root = grown ? grown->rootParent() : nullptr;
    if (root && !grownBefore.isNull() &&
        std::find(placedTrees.begin(), placedTrees.end(), root) != placedTrees.end())
        moved = movePlacedTreesOff(root, grownBefore, placedTrees);
    // Read after the placed trees have moved; boxes taken earlier would send the unplaced trees
    // clear of the wrong places.
    for (MindMapNote *n : placedTrees)
        placed.push_back(n->allBounds());
    // The load stacks them down a column in the notebook's order; they keep that order here.
    std::stable_sort(moving.begin(), moving.end(), [](MindMapNote *a, MindMapNote *b) {
        return a->allBounds().top() < b->allBounds().top();
    });
    for (MindMapNote *n : moving)
        boxes.push_back(n->allBounds());
    const std::vector<double> moves = clearingMoves(placed, boxes);
    // moves runs parallel to boxes and so to the sorted moving list. These shifts are not saved as
    // positions, so the trees stay unplaced.
    for (size_t k = 0; k < moving.size(); ++k)
        if (moves[k] > 0) {
            moving[k]->setFrame(moving[k]->frame().translated(0, moves[k]));
            moved = true;
        }
    return moved;
}

// before holds the grown tree's old bounds, needed to tell a new overlap from one that was already
// there.
bool MindMapCanvas::movePlacedTreesOff(MindMapNote *root, const QRectF &before,
                                       const std::vector<MindMapNote *> &placed)
{
    const QRectF grown = root->allBounds();
    // The centre of the root node's own box, not of its whole tree, divides the two sides. A tree
    // whose centre lies exactly on that line goes down.
    const double middle = root->frame().center().y();
    bool moved = false;
    // Below the grown root the trees move down, above it up, nearest first; each tree moved
    // is one more to clear for the trees after it, and meets them as the grown one does.
    for (const int way : {1, -1}) {
        struct Taken
        {
            QRectF now, was;
        };
        // Each direction starts again with only the grown tree, so trees moved down are not
        // obstacles for those moving up.
        std::vector<Taken> taken{{grown, before}};
        std::vector<MindMapNote *> side;
        for (MindMapNote *t : placed)
            if (t != root && (t->allBounds().center().y() >= middle) == (way > 0))
                side.push_back(t);
        // Below the root the smallest top comes first, above it the largest bottom, so a tree is
        // handled after the nearer ones that may have been pushed towards it.
        std::stable_sort(side.begin(), side.end(), [way](MindMapNote *a, MindMapNote *b) {
            return way > 0 ? a->allBounds().top() < b->allBounds().top()
                           : a->allBounds().bottom() > b->allBounds().bottom();
        });
        for (MindMapNote *t : side) {
            const QRectF box = t->allBounds();
            // Met: something now covers it that did not where it lay before.
            if (std::none_of(taken.begin(), taken.end(), [&box](const Taken &k) {
                    return box.intersects(k.now) && !box.intersects(k.was);
                }))
                continue;
            double dy = 0;
            // dy is worked out from the original box each time, not added up. With a top at 380
            // and a bottom edge of 400 in the way, dy is 400 + 50 - 380 = 70 and the top lands at
            // 450. If a tree reaching down to 480 covers that, dy becomes 150 and the top 530.
            // Each hit pushes the box further the same way, past that rectangle, so the loop ends.
            for (bool again = true; again;) {
                again = false;
                for (const Taken &k : taken)
                    if (k.now.intersects(box.translated(0, dy))) {
                        dy = way > 0 ? k.now.bottom() + 50 - box.top() : k.now.top() - 50 - box.bottom();
                        again = true;
                    }
            }
            t->setFrame(t->frame().translated(0, dy));
            // Stored where it now lies: the next load puts it there, not back under the tree.
            if (m_parentScrollView)
                t->saveNotePosWithSize(m_parentScrollView->mindmapSize(),
                                       m_parentScrollView->mindmapOffset());
            taken.push_back({box.translated(0, dy), box});
            moved = true;
        }
    }
    return moved;
}

// Needs exactly one selected node that has a note. The new node becomes its child or next sibling,
// is laid out and selected, and opens for editing.
MindMapNote *MindMapCanvas::newChildOrSibling(bool child, bool draft)
{
    if (m_sel.size() != 1 || !m_sel.front().note->note())
        return nullptr;
    const NodePtr s = m_sel.front().note;
    QlBookNote *sNote = s->note();
    const QString topicid = sNote->topicid();
    QString kept;
    QlUndoGroup group;
    NodePtr node =
        makeNewNode(topicid, draft, std::nullopt, 0, &group, QStringLiteral("newSibling"), &kept);
    if (!node)
        return nullptr;
    MindMapNote *parent = s->parentNote();
    // Built while the new node is still detached, so it holds the tree's bounds without it.
    const TreeGrowth growth(this, s.get());
    bool withObject = true;
    // A sibling needs a parent whose note is not a draft. Otherwise the request becomes a child:
    // asking for a sibling of a root puts the new node under it, as its first child.
    if (parent && !child && !(parent->note() && parent->note()->draft())) {
        parent->insertChildBefore(node, s->nextSibling());
    } else if (sNote->draft()) {
        withObject = false; // an idea box takes no child on its parent map
    } else {
        // Expanded first, so that the new child does not end up inside a collapsed branch.
        s->setExpandSwitch(true);
        // A plain child goes through addChild. A draft, or a sibling request that turned into a
        // child, goes in front of the existing children.
        if (!child || draft)
            s->insertChildBefore(node, s->childNotes().empty() ? nullptr
                                                               : s->childNotes().front().get());
        else
            s->addChild(node);
    }
    if (parent || !sNote->draft()) {
        node->rootParent()->layoutChildren();
        growth.keepClear(node.get());
    }
    // Closes the undo group, so lastStep() below names the finished creation step. Recording that
    // step before the editor opens lets the first title commit join it.
    finishNewNode(node, kept, group);
    m_newNodeStep = {node->noteid(), undoManager() ? undoManager()->lastStep() : 0};
    beginEditNote(node.get());
    if (m_tiledView)
        m_tiledView->setNeedsDisplay();
    refreshPlayer();
    // The side-notes editor keeps its place while the panes refresh around the new note.
    MapBoardHost *host = MapBoardHost::installed();
    host->setSideNotesEditorLockScrollUpdate(this, true);
    // The canvas is named as sender unless the new node was left unattached beside an idea box;
    // then the sender is null.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), withObject ? this : nullptr,
        {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
    host->setSideNotesEditorLockScrollUpdate(this, false);
    return node.get();
}

// Makes a free node at p, in canvas coordinates, in the view's current topic. A width above 0 is
// stored with the note. Returns null without a scroll view or if the node could not be made.
MindMapNote *MindMapCanvas::createNewGroup(const QPointF &p, bool edit, bool draft, double width)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return nullptr;
    // An open side-notes editor closes unless it shows the note this map is bound to (merged
    // into its first note): the new free node is not among what it shows.
    MapBoardHost *host = MapBoardHost::installed();
    const QString edited = host->sideNotesEditorNoteId(sv);
    if (!edited.isEmpty()) {
        std::shared_ptr<QlModelTool> tool = sv->dbTool();
        QlBookNote *bound = tool && !sv->currNote().isEmpty() ? tool->getNoteFromId(sv->currNote())
                                                               : nullptr;
        if (!bound || bound->groupnoteid() != edited)
            host->closeSideNotesEditor(sv);
    }
    QString kept;
    QlUndoGroup group;
    NodePtr node = makeNewNode(sv->currTopic(), draft, p, width, &group,
                               QStringLiteral("newGroupNote"), &kept);
    if (!node)
        return nullptr;
    node->layoutChildren();
    if (m_tiledView)
        m_tiledView->setNeedsDisplayInRect(node->frame());
    finishNewNode(node, kept, group);
    if (edit) {
        // Recorded only when the editor opens, since it exists for the title commit that follows.
        m_newNodeStep = {node->noteid(), undoManager() ? undoManager()->lastStep() : 0};
        beginEditNote(node.get());
    }
    sv->updateMindMapBounds();
    if (QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance()) {
        const int count = coach->taskMindMapNewGroupCount() + 1;
        coach->setTaskMindMapNewGroupCount(count);
        // Reported on every 16th new node, as the number of sixteens: 16 sends 1 and 32 sends 2.
        if (count % 16 == 0)
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(QStringLiteral("MindMapNewGroup"),
                                       {{QStringLiteral("count"), count / 16}});
    }
    return node.get();
}

void MindMapCanvas::createNewAtPoint()
{
    createNewGroup(lastContextMenuPoint());
}

// Makes an empty node at the last menu point and posts the clipboard data for it. With nothing to
// paste it shows a two-second message and makes no node.
void MindMapCanvas::pasteToPoint()
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    if (!MapBoardHost::installed()->pastable(sv)) {
        QWidget *win = sv->window();
        postToCanvas(QStringLiteral("ShowHUD"),
                     {{QStringLiteral("message"), tr("PasteEmptyWarning")},
                      {QStringLiteral("duration"), 2.0},
                      {QStringLiteral("frame"),
                       QRectF(QPointF(sv->mapTo(win, QPoint(0, 0))), QSizeF(sv->size()))}});
        return;
    }
    // Passes false so that no text editor opens on a node that is about to receive the pasted
    // content.
    MindMapNote *node = createNewGroup(lastContextMenuPoint(), false);
    if (!node || !node->note())
        return;
    node->note()->setGroupMode(true);
    // Takes off the default style that makeNewNode gave the note.
    node->note()->setHighlight_style(QString());
    postToCanvas(QStringLiteral("DragToNote"),
                 {{QStringLiteral("draggingPasteboard"), pasteboardValue()},
                  {QStringLiteral("note"), recordValue(node->note())},
                  {QStringLiteral("noteid"), node->noteid()}});
}

// Like pasteToPoint, but fills the focused node. The clipboard is checked first, so the message
// also appears when no node has the focus.
void MindMapCanvas::pasteToNote()
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    if (!MapBoardHost::installed()->pastable(sv)) {
        QWidget *win = sv->window();
        postToCanvas(QStringLiteral("ShowHUD"),
                     {{QStringLiteral("message"), tr("PasteEmptyWarning")},
                      {QStringLiteral("duration"), 2.0},
                      {QStringLiteral("frame"),
                       QRectF(QPointF(sv->mapTo(win, QPoint(0, 0))), QSizeF(sv->size()))}});
        return;
    }
    if (!m_focusNote || !m_focusNote->note())
        return;
    postToCanvas(QStringLiteral("DragToNote"),
                 {{QStringLiteral("draggingPasteboard"), pasteboardValue()},
                  {QStringLiteral("note"), recordValue(m_focusNote->note())},
                  {QStringLiteral("noteid"), m_focusNote->noteid()}});
}

namespace {
// Asks the view whether the key is allowed before sending it, so the buttons obey the same
// conditions as the keyboard command. A null view is ignored.
void sendKey(MindMapScrollView *sv, const QString &key)
{
    if (sv && sv->canProcessKeyDown(key, 0, nullptr))
        sv->keyDown(key, 0);
}
} // namespace

void MindMapCanvas::newGroupChild()
{
    sendKey(m_parentScrollView, QStringLiteral("NewChildNote"));
}

void MindMapCanvas::newGroupSibling()
{
    sendKey(m_parentScrollView, QStringLiteral("NewSiblingNote"));
}

void MindMapCanvas::newGroupParent()
{
    sendKey(m_parentScrollView, QStringLiteral("NewParentNote"));
}

// Works by testing a tap near the node's lower left corner, 50 in from the left and 10 above the
// bottom: a frame at x = 100 with its bottom at 300 is tapped at (150, 290). If that tap is not
// accepted, focus and selection stay as they are.
void MindMapCanvas::commentAtNote(MindMapNote *node)
{
    const NodePtr n = nodePtr(node);
    if (!n)
        return;
    const QRectF f = n->frame();
    if (!n->checkTapCharIndex(QPointF(f.x() + 50, f.bottom() - 10)))
        return;
    setFocusNote(n.get());
    setSelViewLst({MapSelEntry{n}});
    // Waits half a second after the focus and selection change before calling titleHighlight().
    DelayedCall::perform(this, QStringLiteral("titleHighlight"), 500, [this] { titleHighlight(); });
}

// Creates a draft note and links it to the node's note. Unlike newChildOrSibling it builds no node
// here; refreshFromDB() at the end brings the view up to date from the saved data.
void MindMapCanvas::ideaAtNote(MindMapNote *node)
{
    MindMapScrollView *sv = m_parentScrollView;
    QlBookNote *target = node ? node->note() : nullptr;
    if (!sv || !target)
        return;
    std::shared_ptr<QlModelTool> tool = sv->dbTool();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    QlTopic *topic = tool ? tool->getTopicFromId(target->topicid()) : nullptr;
    if (!context || !topic)
        return;
    const QString topicid = topic->topicid();
    QlUndoManager *undo = undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("ideaAtNote"), {{QStringLiteral("topicid"), topicid}});
    // A failed insert skips the filling but still reaches endUndoGroup(), so the group opened
    // above is closed on both paths.
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QStringLiteral("BookNote")));
    if (note) {
        MapBoardHost *host = MapBoardHost::installed();
        QString bookmd5 = host->displayMode(sv) == 1 ? host->readerDocument(sv) : QString();
        if (bookmd5.isEmpty())
            bookmd5 = sv->currBook();
        if (bookmd5.isEmpty())
            bookmd5 = topic->localbookmd5();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        note->setNoteid(QlAppServices::instance().GetUUID());
        note->setTopicid(topicid);
        note->setBookmd5(bookmd5);
        note->setHighlight_date(now);
        note->setNote_date(now);
        note->setStartpage(0);
        note->setEndpage(0);
        note->setHighlight_style(QlHighlightStyle::defaultNoteStyle());
        note->setDraft(true);
        // Empty but not null, a difference commitEditedText checks when it decides whether an
        // empty title needs any work.
        note->setNotetitle(QString(""));
        target->addNoteLink(note);
        tool->setTopicDirty(topicid);
        // Saved before the notices go out and the view reloads, so both find the new note with its
        // link.
        tool->savedb();
    }
    if (undo)
        undo->endUndoGroup();
    if (!note)
        return;
    postToCanvas(QStringLiteral("OpenDraftMindMap"),
                 {{QStringLiteral("note"), recordValue(note)},
                  {QStringLiteral("noteid"), note->noteid()},
                  {QStringLiteral("topicid"), topicid},
                  {QStringLiteral("draft"), true}});
    sv->refreshFromDB();
    postToCanvas(QStringLiteral("RefreshAfterDBChange"),
                 {{QStringLiteral("topicid"), sv->currTopic()},
                  {QStringLiteral("norefreshhighlights"), true}});
}

// Opens the idea map of the focused node: the node itself if it is a draft, else its first draft
// child, else a newly made one. Only direct children are searched.
void MindMapCanvas::draftCurrentNote()
{
    MindMapScrollView *sv = m_parentScrollView;
    MindMapNote *f = m_focusNote;
    if (!sv || !f || !f->note())
        return;
    auto open = [&](QlBookNote *note) {
        postToCanvas(QStringLiteral("OpenDraftMindMap"),
                     {{QStringLiteral("note"), recordValue(note)},
                      {QStringLiteral("noteid"), note->noteid()},
                      {QStringLiteral("topicid"), sv->currTopic()},
                      {QStringLiteral("draft"), true}});
    };
    if (f->note()->draft()) {
        open(f->note());
        return;
    }
    for (const NodePtr &c : f->childNotes())
        if (c->note() && c->note()->draft()) {
            open(c->note());
            return;
        }
    if (const NodePtr fp = nodePtr(f)) {
        // newChildOrSibling works on the selection, so the focused node has to be selected first.
        // A focus node that is no longer in the list creates nothing.
        setSelViewLst({MapSelEntry{fp}});
        newChildOrSibling(true, true);
    }
}

// Kinds 0 and 3 act on the given node. Kinds 1 and 2 ignore it and send a key to the view. Other
// values do nothing.
void MindMapCanvas::nodeButtonAction(int kind, MindMapNote *node)
{
    // Comment, add child, add sibling, idea map: the buttons of the selection's bar.
    switch (kind) {
    case 0:
        commentAtNote(node);
        break;
    case 1:
        newGroupChild();
        break;
    case 2:
        newGroupSibling();
        break;
    case 3:
        ideaAtNote(node);
        break;
    default:
        break;
    }
}

} // namespace mindmap
