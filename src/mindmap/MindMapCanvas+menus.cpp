// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup menus of the map: a node's menu, its sketch's menu, the connectors under a click,
// empty space, and the choice between deleting a card or its branch.
#include "MindMapCanvas.h"
#include "MapBoardHost.h"
#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"
#include "MindMapTiledLayer.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/PopupActionMenu.h>

#include <QDateTime>

#include <cmath>

namespace mindmap {

namespace {

// A menu item running a canvas command, the canvas held weakly.
PopupActionMenuItemPtr titleItem(MindMapCanvas *canvas, const QString &title,
                                 std::function<void(MindMapCanvas *)> run)
{
    // The menu stays open while the event loop runs, so the canvas may be destroyed before an item
    // is chosen. The QPointer then reads null and the action is dropped instead of running on a
    // dead object.
    QPointer<MindMapCanvas> self(canvas);
    return PopupActionMenuItem::itemWithTitleBlock(title, [self, run] {
        if (self)
            run(self);
    });
}

// Works like titleItem but shows a tinted symbol, with the wording moved to the tooltip. The tint
// and the pixel ratio are read here, so the image keeps the palette and screen scale of the moment
// the menu was built.
PopupActionMenuItemPtr imageItem(MindMapCanvas *canvas, const QString &symbol,
                                 const QString &tooltip, std::function<void(MindMapCanvas *)> run)
{
    QPointer<MindMapCanvas> self(canvas);
    const QColor tint = canvas->palette().color(QPalette::Highlight);
    auto item = PopupActionMenuItem::itemWithImageBlock(
        PopupActionMenuItem::symbolImage(symbol, tint, canvas->devicePixelRatioF()), [self, run] {
            if (self)
                run(self);
        });
    item->setTooltip(tooltip);
    return item;
}

// A note that belongs to a group is looked up by its group id, any other by its own id. A missing
// tool or note counts as not in the deck.
bool inDeck(QlModelTool *tool, QlBookNote *note)
{
    if (!tool || !note)
        return false;
    return tool->hasNotesForEvernoteId(note->groupnoteid().isEmpty() ? note->noteid()
                                                                     : note->groupnoteid());
}

} // namespace

// Common last step for the menus in both canvas files: it frees the menu shown before, records the
// anchor and opens the new menu over the board.
void MindMapCanvas::showMenu(PopupActionMenu *menu, const QRectF &anchor)
{
    // Static, so it is shared by all canvases. The QPointer clears itself if the old menu has
    // already been destroyed. A previous menu that is still visible is left alone here rather than
    // deleted under the user.
    static QPointer<PopupActionMenu> last;
    if (last && last != menu && !last->isVisible())
        last->deleteLater();
    // Remembered before the null checks, so a menu that cannot be shown for want of a board is
    // still released by the next call.
    last = menu;
    QWidget *board = boardView();
    if (!menu || !board)
        return;
    // Kept in board coordinates, because toggleCopyMode and toggleGroupMode open their follow-up
    // menus at this same rectangle.
    m_lastContextMenuRect = anchor;
    menu->showInView(board, anchor, true);
    m_lastPopupMenu = true;
}

// Four actions are allowed unconditionally, one depends on the focused note, and any other name is
// refused.
bool MindMapCanvas::canPerformAction(const QString &action) const
{
    if (action == QLatin1String("titleHighlight") || action == QLatin1String("noteHighlight") ||
        action == QLatin1String("delHighlight") || action == QLatin1String("copyNoteTo"))
        return true;
    // Refused just when the focused node has a note whose noteidOnBook is set. With no focused
    // node, or a node without a note, the answer is true.
    if (action == QLatin1String("gotoHighlight"))
        return !m_focusNote || !m_focusNote->note() ||
               !m_focusNote->note()->noteidOnBook().isEmpty();
    return false;
}

// ---- Node menu ----

PopupActionMenu *MindMapCanvas::createMenuForNote(QlBookNote *n)
{
    // The node state (group mode, flags, summary links) comes from m_focusNote while the record
    // comes from n. The caller must therefore focus the node that owns n first, as showNodeMenu
    // does, or the two halves of the menu describe different notes.
    MindMapNote *f = m_focusNote;
    MindMapScrollView *sv = m_parentScrollView;
    if (!f || !n || !sv)
        return nullptr;
    MapBoardHost *host = MapBoardHost::installed();
    // Editing needs both the host's consent for this note and a view that is not read-only. Nearly
    // all items that change the note hang on this one flag.
    const bool e = host->isNoteEditable(sv, n->noteid()) && !sv->readOnly;
    const bool idea = n->draft();
    // In focus group mode Delete, the link command and Focus are left out.
    const bool focusGroup = f->flags().focusGroupMode;
    // A loaded summary keeps its links as comments and no longer carries the flag.
    const bool summary = n->summary() || !f->summaryLinks().empty();
    QlModelTool *tool = f->dbTool();
    const bool deck = inDeck(tool, n);
    QList<PopupActionMenuItemPtr> items;
    if (e && f->groupMode() && !idea)
        items << imageItem(this, QStringLiteral("plus"), tr("New child"),
                           [](MindMapCanvas *c) { c->newGroupChild(); });
    items << imageItem(this, QStringLiteral("editcard"), tr("Edit the card"),
                       [](MindMapCanvas *c) { c->noteHighlight(); });
    if (e) {
        items << imageItem(this, QStringLiteral("color"), tr("Color"),
                           [](MindMapCanvas *c) { c->goPalette(); });
        items << imageItem(this, QStringLiteral("tag"), tr("Hashtag"),
                           [](MindMapCanvas *c) { c->editHashtags(); });
        items << imageItem(this, QStringLiteral("cut"), tr("Cut"),
                           [](MindMapCanvas *c) { c->moveNoteTo(); });
    }
    // Copy asks the host a different question than the editing items do, so it can still be
    // offered in a read-only view where e is false.
    if (!host->notEditable(sv))
        items << imageItem(this, QStringLiteral("copy"), tr("Copy"),
                           [](MindMapCanvas *c) { c->toggleCopyMode(); });
    if (e)
        items << imageItem(this, QStringLiteral("paste"), tr("Paste"),
                           [](MindMapCanvas *c) { c->pasteToNote(); });
    // The two review items exclude each other. A note already in the deck gets Go Review even when
    // it cannot be edited; one outside it gets Add to Review if it is editable and not a draft.
    if (deck)
        items << imageItem(this, QStringLiteral("reviewmenu"), tr("Go Review"),
                           [](MindMapCanvas *c) { c->reviewNote(); });
    else if (e && !idea) {
        items << imageItem(this, QStringLiteral("reviewadd"), tr("Add to Review"),
                           [](MindMapCanvas *c) { c->addToReview(); });
        // Without the study commands the request would go nowhere: show it greyed.
        items.last()->setEnabled(host->studyCommandAvailable(sv, QStringLiteral("addToReview:")));
    }
    if (e && !focusGroup)
        items << imageItem(this, QStringLiteral("trash"), tr("Delete"),
                           [](MindMapCanvas *c) { c->delHighlight(); });
    // Needs a branch to act on. Both labels call toggleGroupMode, which looks at the draft flag
    // again: a draft is reverted at once, any other note gets a second menu of styles.
    if (!n->mindlinks().isEmpty() && e)
        items << titleItem(this, idea ? tr("Revert to a branch") : tr("Group style"),
                           [](MindMapCanvas *c) { c->toggleGroupMode(); });
    if (e && !focusGroup)
        items << titleItem(this, tr("Link to another note"),
                           [](MindMapCanvas *c) { c->linkNoteTo(); });
    if (!researchText(n).text.isEmpty() && host->enableWiki(sv) && !idea)
        items << titleItem(this, tr("Research"), [](MindMapCanvas *c) { c->goWikiNote(); });
    if (e && n->hasMerged())
        items << titleItem(this, tr("Unmerge highlights"), [](MindMapCanvas *c) { c->unmerge(); });
    // Plain OCR wins the label when both are possible. ocrForNote repeats the canOCR test to
    // decide which kind of request to post, so the two conditions must stay in step.
    if (e && (n->canOCR() || n->canOCRcorrection()))
        items << titleItem(this, n->canOCR() ? tr("OCR") : tr("OCR Fix"),
                           [](MindMapCanvas *c) { c->ocrForNote(); });
    // The label names the state the click leads to, not the current one: a note showing its text
    // first offers Image.
    if (e && !n->canOCR() && n->canTextFirst())
        items << titleItem(this, n->textFirst() ? tr("Image") : tr("Text first"),
                           [](MindMapCanvas *c) { c->textFirstForNote(); });
    if (e && summary && !f->summaryLinks().empty())
        items << titleItem(this, tr("Clear Summary"), [](MindMapCanvas *c) { c->clearSummary(); });
    // Offered when the view has no current note of its own and focus mode is not disabled. The
    // draft state is captured by value, so the click does what the label said even if the note
    // changes while the menu is open.
    if (!focusGroup && !summary && sv->currNote().isEmpty() && !sv->disableFocusMode)
        items << titleItem(this, idea ? tr("Draft") : tr("Focus"), [idea](MindMapCanvas *c) {
            if (idea)
                c->draftCurrentNote();
            else
                c->focusCurrentNote();
        });
    // A side effect of building the menu: with the research browser open, goWikiNote(true) runs
    // even if the user then picks nothing. Calling this method merely to inspect the items would
    // trigger it too.
    if (host->researchBrowserOpen(sv))
        goWikiNote(true);
    if (items.isEmpty())
        return nullptr;
    return new PopupActionMenu(items);
}

// Focuses the node, builds its menu, chooses an anchor in board coordinates and tells listeners
// about the menu before showing it.
void MindMapCanvas::showNodeMenu(MindMapNote *node)
{
    MindMapScrollView *sv = m_parentScrollView;
    QWidget *board = boardView();
    if (!node || !node->note() || !sv || !board)
        return;
    // Must come before createMenuForNote, which reads m_focusNote. The focus remains set even when
    // no menu results.
    m_focusNote = node;
    QlBookNote *n = node->note();
    PopupActionMenu *menu = createMenuForNote(n);
    if (!menu)
        return;
    // The node's address serves as a plain number here. It does not keep the node alive, so it is
    // fit for comparing, not for turning back into a pointer.
    menu->setTag(qint64(quintptr(node)));
    // Named as the note's menu is in the outline and on the page, so a screen reader says it.
    menu->setAccessibleName(tr("Note menu"));
    const QRectF r = canvasRectToWidget(node->frame(), board);
    const QRectF v(QPointF(sv->mapTo(board, QPoint())), QSizeF(sv->size()));
    // The part of the node that is really on screen. Anchoring to the full frame could put the
    // menu beside an area scrolled out of view.
    const QRectF i = r.intersected(v);
    QRectF anchor;
    // The size is irrelevant: the rectangle just carries the point through the coordinate mapping,
    // and its top left corner is read back.
    const QPointF p = canvasRectToWidget(QRectF(m_lastContextPoint, QSizeF()), board).topLeft();
    // A node that nearly fills the view leaves no room for a menu above or below it, and an
    // expanded group box spans its children too, so both get a small square around the click. In a
    // view 600 high, a visible part of 520 exceeds 500 and uses the click; one of 300 is anchored
    // to the node itself, with 5 added above and below.
    if (i.height() > v.height() - 100 ||
        (node->groupMode() && node->expandSwitch() && !node->childNotes().empty()))
        anchor = QRectF(p - QPointF(5, 5), QSizeF(10, 10));
    else
        anchor = i.adjusted(0, -5, 0, 5);
    // Copied so that the dismiss block needs neither the node nor its record, either of which may
    // be gone by the time the menu closes.
    const QString noteid = n->noteid();
    QPointer<MindMapCanvas> self(this);
    menu->setDimissBlock([self, noteid] {
        if (self)
            self->postToCanvas(QStringLiteral("ClosePopupMenuOnNote"),
                               {{QStringLiteral("noteid"), noteid}});
    });
    QWidget *win = board->window();
    // Posted ahead of showMenu, so listeners learn of the menu before it appears. The anchor is
    // moved from board to window coordinates for them; its size stays the same.
    postToCanvas(QStringLiteral("PopupMenuOnNote"),
                 {{QStringLiteral("note"), recordValue(n)},
                  {QStringLiteral("noteid"), noteid},
                  {QStringLiteral("winRect"),
                   QRectF(QPointF(board->mapTo(win, anchor.topLeft().toPoint())), anchor.size())},
                  {QStringLiteral("arrow"), QVariant::fromValue<quint64>(menu->arrowDirection())}});
    showMenu(menu, anchor);
}

// ---- Delete menu ----

PopupActionMenu *MindMapCanvas::createDeleteMenu(bool multi)
{
    // The multi flag is captured by value, so the same two entries serve one card or a selection.
    // The choice of delete method is made when an item is clicked.
    QList<PopupActionMenuItemPtr> items{
        titleItem(this, tr("Delete card"),
                  [multi](MindMapCanvas *c) {
                      if (multi)
                          c->deleteMultiCard(false, false);
                      else
                          c->deleteCard();
                  }),
        titleItem(this, tr("Delete tree"), [multi](MindMapCanvas *c) {
            if (multi)
                c->deleteMultiTree();
            else
                c->deleteTree();
        })};
    return new PopupActionMenu(items);
}

// ---- Sketch menu ----

PopupActionMenu *MindMapCanvas::createSketchMenu(MindMapNote *node)
{
    // Holds a shared reference while the menu is built. It is tested before node->note(), so a
    // pointer for which nodePtr finds nothing is never dereferenced.
    const NodePtr keep = nodePtr(node);
    if (!keep || !node->note())
        return nullptr;
    // The items on this sketch capture the id and look the node up again on click, because a
    // refresh may have replaced the node object in the meantime.
    const QString noteid = node->noteid();
    // Finds the sketch's record at click time rather than when the menu is built. The result is
    // null without a view or a tool, and Delete gives up in that case.
    auto sketchNote = [noteid](MindMapCanvas *c) -> QlBookNote * {
        MindMapScrollView *sv = c->parentScrollView();
        std::shared_ptr<QlModelTool> tool = sv ? sv->dbTool() : nullptr;
        return tool ? tool->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
                          sv->currTopic(), noteid, QString(), 0, false)
                    : nullptr;
    };
    QList<PopupActionMenuItemPtr> items;
    items << titleItem(this, tr("Focus"), [](MindMapCanvas *c) { c->focusCurrentNote(); });
    items << titleItem(this, tr("Unbind"), [noteid](MindMapCanvas *c) {
        if (MindMapScrollView *sv = c->parentScrollView())
            sv->unbindNoteSketch(c->nodeForNoteId(noteid));
    });
    items << titleItem(this, node->flags().drawingHidden ? tr("Unhide") : tr("Hide"),
                       [noteid](MindMapCanvas *c) {
                           if (MindMapScrollView *sv = c->parentScrollView())
                               sv->toggleNoteSketchHidden(c->nodeForNoteId(noteid));
                       });
    items << titleItem(this, tr("Delete"), [sketchNote](MindMapCanvas *c) {
        QlBookNote *sketch = sketchNote(c);
        MindMapScrollView *sv = c->parentScrollView();
        if (!sketch || !sv)
            return;
        // A copy taken before the deletion, since the undo group, the dirty mark and the
        // notification below all need the same topic.
        const QString topicid = sv->currTopic();
        // Deleting the sketch is one undo step like every other map edit.
        QlUndoManager *undo = c->undoManager();
        if (undo)
            undo->beginUndoGroup(QStringLiteral("deleteSketch"),
                                 {{QStringLiteral("topicid"), topicid}});
        sv->dbTool()->deleteBookNote(sketch->noteid());
        sv->dbTool()->setTopicDirty(topicid);
        if (undo) {
            // The store's deletion names a step of its own inside; the step keeps this name.
            undo->beginUndoGroup(QStringLiteral("deleteSketch"), {{QStringLiteral("topicid"), topicid}});
            // Two groups were begun, so two must be ended, the inner one first. Dropping either
            // end would leave the undo manager inside an open group.
            undo->endUndoGroup(false);
            undo->endUndoGroup();
        }
        // Runs after the deletion is recorded and the undo step closed, so the map is rebuilt
        // without the sketch. The notification then lets other observers catch up.
        sv->refreshFromDB();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshAfterDBChange"), c,
            {{QStringLiteral("topicid"), topicid}, {QStringLiteral("norefreshhighlights"), true}});
    });
    return new PopupActionMenu(items);
}

// The editing permission is asked without a note id, and without it no sketch menu appears at all,
// not even for Focus.
void MindMapCanvas::showSketchMenu(MindMapNote *node)
{
    MindMapScrollView *sv = m_parentScrollView;
    QWidget *board = boardView();
    if (!node || !sv || !board || !MapBoardHost::installed()->isNoteEditable(sv, QString()))
        return;
    PopupActionMenu *menu = createSketchMenu(node);
    if (!menu)
        return;
    // Dividing by the zoom keeps the anchor about 40 pixels wide on screen: at zoom 2 the square
    // is 20 canvas units, at 0.5 it is 80. The lower bound prevents a division by zero.
    const double side = 40 / std::max(zoomScale(), 1e-6);
    const QRectF square(m_lastContextPoint - QPointF(side / 2, side / 2), QSizeF(side, side));
    showMenu(menu, canvasRectToWidget(square, board));
}

// ---- Connector menu ----

QString MindMapCanvas::linkDirectionName(const LinkRecord &link)
{
    // A connector that lacks either end gets an empty name.
    if (!link.srcNote || !link.dstNote)
        return {};
    const QPointF c1 = link.srcNote->innerFrame().center();
    const QPointF c2 = link.dstNote->innerFrame().center();
    // The longer axis decides. Centres at (0, 0) and (100, 40) differ more in x, so the name is
    // left to right. On a tie the vertical wording is used, and two identical centres give bottom
    // to top.
    if (std::abs(c1.x() - c2.x()) > std::abs(c1.y() - c2.y()))
        return c2.x() > c1.x() ? tr("From left to right") : tr("From right to left");
    return c2.y() > c1.y() ? tr("From top to bottom") : tr("From bottom to top");
}

PopupActionMenu *MindMapCanvas::createLinkMenu()
{
    if (m_tappingLinks.empty())
        return nullptr;
    // The first connector under the click fixes the pair of notes for the whole menu. Connectors
    // between other notes are skipped, even if they lie under the same point.
    const LinkPtr k = m_tappingLinks.front();
    // Shared rather than copied, because the Delete item is created at the first match, before the
    // loop has found the rest. When clicked it sees the full list.
    auto entries = std::make_shared<std::vector<LinkEntry>>();
    QList<PopupActionMenuItemPtr> items;
    for (const LinkPtr &d : m_tappingLinks) {
        // Either direction matches. With A to B, C to D and B to A under the click, the menu holds
        // one Delete and two annotate items, and the entries are A to B and B to A.
        const bool same = (d->srcNote == k->srcNote && d->dstNote == k->dstNote) ||
                          (d->srcNote == k->dstNote && d->dstNote == k->srcNote);
        if (!same)
            continue;
        const QString name = linkDirectionName(*d);
        // Ids and text instead of node pointers, so the items remain usable after the map has been
        // rebuilt.
        const LinkEnds ends = LinkEnds::of(*d);
        entries->push_back({ends, name});
        if (entries->size() == 1)
            items << titleItem(this, tr("Delete"),
                               [entries](MindMapCanvas *c) { c->deleteLink(*entries); });
        items << titleItem(this, tr("Annotate the link") + QStringLiteral(" (%1)").arg(name),
                           [ends](MindMapCanvas *c) { c->annotateLink(ends); });
    }
    return items.isEmpty() ? nullptr : new PopupActionMenu(items);
}

void MindMapCanvas::showLinkMenu(const QPointF &p)
{
    QWidget *board = boardView();
    PopupActionMenu *menu = createLinkMenu();
    if (!menu || !board)
        return;
    // The square is 100 canvas units wide, so unlike the sketch menu's anchor it grows and shrinks
    // with the zoom.
    showMenu(menu, canvasRectToWidget(QRectF(p - QPointF(50, 50), QSizeF(100, 100)), board));
}

// ---- Empty-space menu ----

PopupActionMenu *MindMapCanvas::createEmptyMenu()
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return nullptr;
    std::shared_ptr<QlModelTool> tool = sv->dbTool();
    const QString focusId = sv->topicFocusNoteId();
    QlBookNote *c = focusId.isEmpty() || !tool ? nullptr : tool->getNoteFromId(focusId);
    const bool editable =
        MapBoardHost::installed()->isNoteEditable(sv, QString()) && !sv->readOnly;
    QList<PopupActionMenuItemPtr> items;
    // True when the topic is focused on an existing note that is not a draft and the view has no
    // current note. Exit Focus then takes the place of New note, Paste and Arrange.
    const bool exitFocus = c && !c->draft() && sv->currNote().isEmpty();
    if (exitFocus)
        items << titleItem(this, tr("Exit Focus"), [](MindMapCanvas *m) { m->focusDraft(); });
    if (!exitFocus && editable) {
        items << imageItem(this, QStringLiteral("plus"), tr("New note"),
                           [](MindMapCanvas *m) { m->createNewAtPoint(); });
        items << titleItem(this, tr("Paste"), [](MindMapCanvas *m) { m->pasteToPoint(); });
        // Arranging needs at least two nodes to have an effect.
        if (m_notes.size() >= 2)
            items << titleItem(this, tr("Arrange"), [](MindMapCanvas *m) { m->arrangeAll(); });
    }
    items << titleItem(this, tr("Zoom To Fit"), [](MindMapCanvas *m) { m->zoomToFit(); });
    // Looks at nodes that have children, leaving out the topic's focus note. One open and one
    // folded branch set both flags, so both commands appear; a map of single cards gets neither.
    bool collapsed = false;
    bool expanded = false;
    for (const NodePtr &n : m_notes) {
        if (n->childNotes().empty() || (!focusId.isEmpty() && n->noteid() == focusId))
            continue;
        (n->expandSwitch() ? expanded : collapsed) = true;
    }
    if (collapsed)
        items << titleItem(this, tr("Expand all"), [](MindMapCanvas *m) { m->expandAll(); });
    if (expanded)
        items << titleItem(this, tr("Collapse all"), [](MindMapCanvas *m) { m->collapseAll(); });
    return new PopupActionMenu(items);
}

void MindMapCanvas::showEmptyMenu(const QPointF &p)
{
    QWidget *board = boardView();
    PopupActionMenu *menu = createEmptyMenu();
    if (!menu || !board)
        return;
    const QPointF at = canvasRectToWidget(QRectF(p, QSizeF()), board).topLeft();
    showMenu(menu, QRectF(at - QPointF(10, 10), QSizeF(20, 20)));
}

// ---- Floating map of a linked note ----

void MindMapCanvas::delayOpenFloat()
{
    MindMapScrollView *sv = m_parentScrollView;
    std::shared_ptr<QlModelTool> tool = sv ? sv->dbTool() : nullptr;
    // The linked id is resolved when this runs, so a note deleted since the request, or an id
    // cleared to empty, simply opens nothing.
    QlBookNote *note = tool && !m_floatLinkNote.isEmpty() ? tool->getNoteFromId(m_floatLinkNote)
                                                         : nullptr;
    if (!note)
        return;
    QVariantMap info{{QStringLiteral("note"), recordValue(note)},
                     {QStringLiteral("noteid"), note->noteid()}};
    // The topic details are added when the note lives in another topic than the one in the
    // notebook pane. Listeners must therefore expect these keys to be absent.
    if (note->topicid() != MapBoardHost::installed()->notebookPaneTopic(sv)) {
        info.insert(QStringLiteral("topic"), recordValue(tool->getTopicFromId(note->topicid())));
        info.insert(QStringLiteral("topicid"), note->topicid());
        info.insert(QStringLiteral("showAllTopic"), true);
    }
    postToCanvas(QStringLiteral("OpenFloatMindMap"), info);
}

} // namespace mindmap
