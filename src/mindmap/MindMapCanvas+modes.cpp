// SPDX-License-Identifier: AGPL-3.0-or-later
// How a node shows its branch (tree, group box, idea box, text first), the links drawn between
// nodes, and the whole-map commands of the empty-space menu.
#include "MindMapCanvas.h"
#include "MapBoardHost.h"
#include "MindMapCanvas_p.h"
#include "MindMapScrollView.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/PopupActionMenu.h>

#include <QDateTime>

namespace mindmap {

namespace {

// Gives an empty string without a view, so undo groups can be labelled before the view has been
// checked.
QString mapTopic(MindMapCanvas *canvas)
{
    return canvas->parentScrollView() ? canvas->parentScrollView()->currTopic() : QString();
}

} // namespace

// Second step of the Copy item: asks whether to clone or to reference. It reopens at the rectangle
// showMenu stored for the first menu, so the choice appears in the same place.
void MindMapCanvas::toggleCopyMode()
{
    QPointer<MindMapCanvas> self(this);
    QList<PopupActionMenuItemPtr> items{
        PopupActionMenuItem::itemWithTitleBlock(tr("Clone"), [self] {
            if (self)
                self->copyNoteTo();
        }),
        PopupActionMenuItem::itemWithTitleBlock(tr("Reference"), [self] {
            if (self)
                self->refNoteTo();
        })};
    showMenu(new PopupActionMenu(items), m_lastContextMenuRect);
}

// Finishes a style change whose undo group the caller has opened. Beyond what saveMapEdit does, it
// clears the host's cached information for the focused note and checks afterwards that the node is
// still in view.
void MindMapCanvas::modeEnding(QlUndoGroup &group, bool wasDraft)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    std::shared_ptr<QlModelTool> tool = sv->dbTool();
    if (m_focusNote && m_focusNote->note())
        MapBoardHost::installed()->clearDictNotesInfo(sv, m_focusNote->noteid());
    // The order matters: the topic is marked and saved while the undo group is open, the group is
    // closed, and then the map is reloaded from the store. Reloading before the save would show
    // the old style.
    tool->setTopicDirty(sv->currTopic());
    tool->savedb();
    group.close();
    sv->refreshFromDB();
    // Changing the style can move the node, so its position is checked a little later, against the
    // frames as they are by then.
    DelayedCall::perform(this, QStringLiteral("checkVisible"), 200, [this] { checkVisible(); });
    // Other panes are told when the note was an idea box before the change; a switch between tree
    // and box refreshes just this view.
    if (wasDraft)
        postToCanvas(QStringLiteral("RefreshAfterDBChange"),
                     {{QStringLiteral("topicid"), sv->currTopic()},
                      {QStringLiteral("norefreshhighlights"), true}});
}

// Reverts an idea box at once, as there is one way back; for any other note it opens a menu of
// styles.
void MindMapCanvas::toggleGroupMode()
{
    MindMapNote *f = m_focusNote;
    QlBookNote *note = f ? f->note() : nullptr;
    if (!note)
        return;
    if (note->draft()) {
        QlUndoGroup group(undoManager(), QStringLiteral("toggleGroupMode"),
                          {{QStringLiteral("topicid"), mapTopic(this)}});
        note->setGroupMode(false);
        note->setDraft(false);
        // The branch was folded when the note became a draft in setDraft, so it is unfolded
        // together with the flag. Otherwise the children would stay hidden in a normal branch.
        note->_setMindClose(false);
        note->setNote_date(QDateTime::currentDateTimeUtc());
        modeEnding(group, true);
        return;
    }
    QPointer<MindMapCanvas> self(this);
    // Wraps a member function pointer in the same weak guard as the other menu items. It accepts
    // parameterless canvas methods that return nothing.
    auto item = [self](const QString &title, void (MindMapCanvas::*action)()) {
        return PopupActionMenuItem::itemWithTitleBlock(title, [self, action] {
            if (self)
                (self.data()->*action)();
        });
    };
    // Marks the current style: a node in group mode shows the tick after Rect space, any other
    // after Tree branch.
    const QString check = QStringLiteral(" \u2713");
    QList<PopupActionMenuItemPtr> items;
    items << item(tr("Rect space") + (f->groupMode() ? check : QString()),
                  &MindMapCanvas::setRectSpace);
    items << item(tr("Tree branch") + (f->groupMode() ? QString() : check),
                  &MindMapCanvas::setTreeBranch);
    // The commands for the whole branch are listed when at least one child has children. Without
    // grandchildren, Rect space all would change nothing more than Rect space, since leaves are
    // skipped.
    bool grandchildren = false;
    for (const NodePtr &c : f->childNotes())
        grandchildren = grandchildren || !c->childNotes().empty();
    if (grandchildren) {
        items << item(tr("Rect space all"), &MindMapCanvas::setRectSpaceAll);
        items << item(tr("Tree branch all"), &MindMapCanvas::setTreeBranchAll);
    }
    // Folding into an Idea Box is offered to notes with an empty evernoteid.
    if (note->evernoteid().isEmpty())
        items << item(tr("Fold the branch into an Idea Box"), &MindMapCanvas::setDraft);
    showMenu(new PopupActionMenu(items), m_lastContextMenuRect);
}

// The argument rect selects the box style or the tree style, and all extends it to the
// descendants. Both also end the draft state of the focused note.
void MindMapCanvas::setNodeStyle(bool rect, bool all)
{
    MindMapNote *f = m_focusNote;
    QlBookNote *note = f ? f->note() : nullptr;
    // Read before setDraft(false) below. Read afterwards it would always be false, and modeEnding
    // would not tell the other panes.
    const bool wasDraft = note && note->draft();
    QlUndoGroup group(undoManager(), QStringLiteral("toggleGroupMode"),
                      {{QStringLiteral("topicid"), mapTopic(this)}});
    if (note) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        note->setGroupMode(rect);
        note->setDraft(false);
        // An invalid QVariant takes away the stored fold state instead of writing an explicit open
        // or closed value.
        note->setValueForKey(QStringLiteral("mindclose"), QVariant());
        if (all)
            for (MindMapNote *d : f->allChildren()) {
                QlBookNote *dn = d->note();
                if (!dn)
                    continue;
                // A box needs contents, so leaves are skipped when switching to boxes, but not
                // when switching back. With a child B that holds C, boxes are set on B alone,
                // while the tree style is written to B and C.
                if (rect && d->childNotes().empty())
                    continue;
                dn->setGroupMode(rect);
                dn->setNote_date(now);
            }
        note->setNote_date(now);
    }
    modeEnding(group, wasDraft);
}

void MindMapCanvas::setDraft()
{
    MindMapNote *f = m_focusNote;
    QlBookNote *note = f ? f->note() : nullptr;
    MindMapScrollView *sv = m_parentScrollView;
    if (!note || !sv)
        return;
    // Taken before the flag changes, so saveMapEdit announces the edit when the note becomes a
    // draft and stays quiet when it already was one.
    const bool wasDraft = note->draft();
    QlUndoGroup group(undoManager(), QStringLiteral("toggleGroupMode"),
                      {{QStringLiteral("topicid"), mapTopic(this)}});
    note->setGroupMode(false);
    note->setDraft(true);
    note->_setMindClose(true);
    // A missing key reads as false, so a branch folded for the first time is marked for arranging
    // while one already arranged keeps its layout. The options are a copy, hence the write back.
    if (!note->options().value(QStringLiteral("draftArranged")).toBool()) {
        QVariantMap options = note->options();
        options.insert(QStringLiteral("draftNeedsArrange"), true);
        note->setOptions(options);
    }
    note->setNote_date(QDateTime::currentDateTimeUtc());
    saveMapEdit(group, sv->currTopic(), !wasDraft);
}

void MindMapCanvas::checkVisible()
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv || !m_focusNote || !m_focusNote->note())
        return;
    // The whole inner frame has to be inside the view. A node that is partly cut off, or larger
    // than the view, also leads to the request to bring it into focus.
    const QRectF inView = canvasRectToWidget(m_focusNote->innerFrame(), sv);
    if (!QRectF(sv->rect()).contains(inView))
        postToCanvas(QStringLiteral("FocusNoteInDigestView"),
                     {{QStringLiteral("note"), recordValue(m_focusNote->note())},
                      {QStringLiteral("noteid"), m_focusNote->noteid()}});
}

void MindMapCanvas::textFirstForNote()
{
    MindMapScrollView *sv = m_parentScrollView;
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    if (!note || !sv)
        return;
    QlUndoGroup group(undoManager(), QStringLiteral("changeTextFirst"),
                      {{QStringLiteral("topicid"), sv->currTopic()}});
    note->setTextFirst(!note->textFirst());
    // The date has to be set before saveMapEdit, which stores the note and closes the undo step.
    note->setNote_date(QDateTime::currentDateTimeUtc());
    // The panes that show the note's parts in their order are told: the side-notes editor
    // and the board's search list.
    MapBoardHost *host = MapBoardHost::installed();
    saveMapEdit(group, sv->currTopic(),
                host->sideNotesEditorOpen(sv) || host->quickSearchOutline(sv) != nullptr);
}

// Changes nothing itself: it posts a request for a listener to handle, so no undo group is opened
// here. The correction key is present just when plain OCR is not possible, so its absence means
// ordinary recognition.
void MindMapCanvas::ocrForNote()
{
    QlBookNote *note = m_focusNote ? m_focusNote->note() : nullptr;
    if (!note)
        return;
    QVariantMap info{{QStringLiteral("note"), recordValue(note)},
                     {QStringLiteral("noteid"), note->noteid()}};
    if (!note->canOCR())
        info.insert(QStringLiteral("correction"), true);
    postToCanvas(QStringLiteral("OCRForNote"), info);
}

void MindMapCanvas::clearSummary()
{
    MindMapScrollView *sv = m_parentScrollView;
    MindMapNote *f = m_focusNote;
    QlBookNote *note = f ? f->note() : nullptr;
    if (!note || !sv)
        return;
    // Taken from the note rather than from the view, and used for the undo label, the dirty mark
    // and the announcement alike.
    const QString topicid = note->topicid();
    QlUndoGroup group(undoManager(), QStringLiteral("changeFocusNote"),
                      {{QStringLiteral("topicid"), topicid}});
    // The summary links are the note's text comments naming the summed-up notes.
    QVariantList kept;
    // Both the start and the end of the text must match, so a plain link to a note is kept.
    // Comments without a text entry give an empty string and are kept as well, in their old order.
    for (const QVariant &c : note->comments()) {
        const QString text = c.toMap().value(QStringLiteral("text")).toString();
        if (!(text.startsWith(QLatin1String("corvanelle3app://note/")) &&
              text.endsWith(QLatin1String("/summary/0"))))
            kept << c;
    }
    note->setNotesAndUpdateMediaList(kept);
    // The node holds its own list of links besides the comments. Both must be emptied, since
    // createMenuForNote treats a node with links left as a summary.
    f->setSummaryLinks({});
    f->saveMindLinks();
    note->setNote_date(QDateTime::currentDateTimeUtc());
    saveMapEdit(group, topicid, true);
    // The message is placed by the view's rectangle in window coordinates, hence the mapping of
    // its origin to the window.
    QWidget *win = sv->window();
    postToCanvas(QStringLiteral("ShowHUD"),
                 {{QStringLiteral("message"), tr("Summary links cleared")},
                  {QStringLiteral("detail"), tr("The summary note stays; it no longer sums up other notes.")},
                  {QStringLiteral("duration"), 2.0},
                  {QStringLiteral("frame"),
                   QRectF(QPointF(sv->mapTo(win, QPoint())), QSizeF(sv->size()))}});
}

namespace {
// Runs a whole-map command through the view's key handling, so the menu and the keyboard share one
// implementation. The view is asked first and may decline; without a view nothing happens.
void mapKey(MindMapScrollView *sv, const QString &key)
{
    if (sv && sv->canProcessKeyDown(key, 0, nullptr))
        sv->keyDown(key, 0);
}
} // namespace

void MindMapCanvas::expandAll()
{
    mapKey(m_parentScrollView, QStringLiteral("ViewExpandAll"));
}

void MindMapCanvas::collapseAll()
{
    mapKey(m_parentScrollView, QStringLiteral("ViewCollapseAll"));
}

void MindMapCanvas::arrangeAll()
{
    mapKey(m_parentScrollView, QStringLiteral("EditArrangeNotes"));
}

// ---- Links ----

MindMapCanvas::LinkEnds MindMapCanvas::LinkEnds::of(const LinkRecord &link)
{
    // The two ids are filled together or not at all, so an empty srcId is enough to recognise a
    // connector that had lost an end.
    LinkEnds ends;
    if (link.srcNote && link.dstNote) {
        ends.srcId = link.srcNote->noteid();
        ends.dstId = link.dstNote->noteid();
    }
    ends.linkText = link.linkText;
    return ends;
}

namespace {
// Both notes of a connector as the store holds them now; null when either has gone.
std::pair<QlBookNote *, QlBookNote *> linkNotes(MindMapScrollView *sv,
                                                const MindMapCanvas::LinkEnds &link)
{
    // Gives both notes or neither. Callers can test the first pointer alone, and a non-null one
    // also proves that the view exists.
    const std::shared_ptr<QlModelTool> tool = sv ? sv->dbTool() : nullptr;
    if (!tool || link.srcId.isEmpty() || link.dstId.isEmpty())
        return {};
    QlBookNote *s = tool->getNoteFromId(link.srcId);
    QlBookNote *t = tool->getNoteFromId(link.dstId);
    if (!s || !t)
        return {};
    return {s, t};
}
} // namespace

void MindMapCanvas::deleteLinkDirections(const LinkEnds &link, bool both)
{
    MindMapScrollView *sv = m_parentScrollView;
    const auto [s, t] = linkNotes(sv, link);
    if (!s)
        return;
    QlUndoGroup group(
        undoManager(), QStringLiteral("removeLink"),
        {{QStringLiteral("noteid"), link.srcId}, {QStringLiteral("topicid"), sv->currTopic()}});
    // Each note stores its own outgoing link, so deleting both directions of A to B removes A from
    // B's links and B from A's. With both false, a link from B back to A survives.
    if (both)
        t->removeLink(link.srcId);
    s->removeLink(link.dstId);
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("DeleteLink"), {{QStringLiteral("both"), both}});
    saveMapEdit(group, sv->currTopic(), true);
}

void MindMapCanvas::deleteLink(const std::vector<LinkEntry> &entries)
{
    // Tests the first entry, whose ends stand for the pair as a whole in the cases below.
    if (entries.empty() || entries.front().link.srcId.isEmpty())
        return;
    // A single connector is removed without a question, and in both directions.
    if (entries.size() == 1) {
        deleteLinkDirections(entries.front().link, true);
        return;
    }
    // The position of a button is its answer: 0 cancels, 1 deletes both directions, and the
    // entries start at 2. With A to B and B to A listed, answer 3 picks entry 1, B to A. Adding a
    // button in front means changing the offset below.
    QStringList buttons{tr("Cancel"), tr("Delete both directions")};
    for (const LinkEntry &e : entries)
        buttons << tr("%1 (%2)").arg(tr("Delete one direction"), e.linkName);
    const int answer = askAlert(QString(), QString(), buttons, 0);
    // Both directions can be taken from the first entry because createLinkMenu collects links
    // between one pair of notes. An answer outside the range does nothing.
    if (answer == 1)
        deleteLinkDirections(entries.front().link, true);
    else if (answer >= 2 && size_t(answer - 2) < entries.size())
        deleteLinkDirections(entries.at(size_t(answer - 2)).link, false);
}

void MindMapCanvas::annotateLink(const LinkEnds &link)
{
    // Checked before asking, so the user is not prompted for a connector whose notes have already
    // gone.
    if (!linkNotes(m_parentScrollView, link).first)
        return;
    const std::optional<QString> text =
        askText(tr("Annotate the link"), tr("Input annotation name"), link.linkText);
    // No value means no answer was given. An empty answer is a value, so it goes on and is stored
    // as the annotation.
    if (!text)
        return;
    // The dialog let the event loop run: the notes are looked up again.
    MindMapScrollView *sv = m_parentScrollView;
    const auto [s, t] = linkNotes(sv, link);
    if (!s)
        return;
    QlUndoGroup group(
        undoManager(), QStringLiteral("annotateLink"),
        {{QStringLiteral("noteid"), link.srcId}, {QStringLiteral("topicid"), sv->currTopic()}});
    // Written on the source note alone, so a link in the opposite direction keeps its own text.
    s->annotateLinkAnnotext(link.dstId, *text);
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("AnnotateLink"), {});
    saveMapEdit(group, sv->currTopic(), true);
}

} // namespace mindmap

namespace mindmap {

// Shared ending of map edits: the caller opens the group and changes the notes, and this stores,
// closes and refreshes. The group must not be used for further changes after the call.
void MindMapCanvas::saveMapEdit(QlUndoGroup &group, const QString &topicid, bool announce)
{
    MindMapScrollView *sv = m_parentScrollView;
    if (!sv)
        return;
    std::shared_ptr<QlModelTool> tool = sv->dbTool();
    // Marking and saving happen inside the undo step, reloading after it is closed. Edits made
    // later than this point would be neither saved nor part of the step.
    tool->setTopicDirty(topicid);
    tool->savedb();
    group.close();
    sv->refreshFromDB();
    // The view itself has just been refreshed, so announce is meant for edits that other listeners
    // show too.
    if (announce)
        postToCanvas(QStringLiteral("RefreshAfterDBChange"),
                     {{QStringLiteral("topicid"), topicid},
                      {QStringLiteral("norefreshhighlights"), true}});
}

} // namespace mindmap
