// SPDX-License-Identifier: AGPL-3.0-or-later
// The map as the window's key and menu target, as a drop target for other panes and
// applications, and following the note activated elsewhere in its window.
#include "MindMapScrollView.h"
#include "MiniMapController.h"
#include "MapBoardHost.h"
#include "MindMapCanvas.h"
#include "MindMapCanvas_p.h"
#include "MindMapTiledLayer.h"

#include <app/CheckNotify.h>
#include <ink/InkDrawing.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlTopic.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/store/Record.h>
#include <widgets/PopupActionMenu.h>

#include <QClipboard>
#include <QLabel>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QUuid>

#include <optional>

// Turns command names into map actions, takes drops and follows notes activated elsewhere.
// canProcessKeyDown decides whether a command is enabled and keyDown carries it out, repeating
// only some of the conditions, so the two branch lists have to stay in step. During a drag
// checkDragging shows the feedback and records m_dropSelf, which performDragOperation reads before
// it finds the target again and posts DragToNote. focusNoteInDigestView selects an activated note,
// or switches the topic focus, reloads and tries once more. Many methods share the canvas's
// selection list, the scroll offset and named delayed calls.
Q_DECLARE_LOGGING_CATEGORY(lcMindMap)

namespace mindmap {

namespace {

// Compared for equality with the flags, so Tab with Shift and a further modifier is not translated
// to a command.
constexpr int kShift = 0x20000;

// The highlight link and the drawing binding are looked up in a drag item under the plain name and
// under its pasteboardMime form; the book link is tested in the latter form alone.
const QString kHighlightLink = QStringLiteral("com.ambrex.quillon.highlightLink");
const QString kBookLink = QStringLiteral("com.ambrex.quillon.bookLink");
const QString kDrawingBind = QStringLiteral("com.ambrex.quillon.drawingBind");

// The commands that act on the one selected node through the canvas's command dispatch.
bool singleNoteCommand(const QString &c)
{
    static const QSet<QString> single{
        QStringLiteral("EditCloneNote"),      QStringLiteral("EditTagNote"),
        QStringLiteral("EditColorNote"),      QStringLiteral("EditAddTitle"),
        QStringLiteral("EditAddText"),        QStringLiteral("EditAddPicture"),
        QStringLiteral("EditAddVoice"),       QStringLiteral("EditAddEvernote"),
        QStringLiteral("EditLinkNotes"),      QStringLiteral("EditUnmergeNote"),
        QStringLiteral("EditTextMode"),       QStringLiteral("EditOCRNote"),
        QStringLiteral("EditReviewNote"),     QStringLiteral("EditRectNodeStyle"),
        QStringLiteral("EditRectAllNodeStyle"), QStringLiteral("EditTreeNodeStyle"),
        QStringLiteral("EditTreeAllNodeStyle")};
    // Colour commands carry a number after their name, so they are recognised by their prefix and
    // not listed.
    return single.contains(c) || c.startsWith(QLatin1String("EditColorNoteIndex"));
}

// Every name the map answers for below (besides its single-note commands): a menu validates
// the whole command table, and most names are none of the map's.
bool mapCommand(const QString &c)
{
    static const QSet<QString> names{
        QStringLiteral("-"),                   QStringLiteral("="),
        QStringLiteral("EditArrangeNotes"),    QStringLiteral("EditCopy"),
        QStringLiteral("EditCopyLink"),        QStringLiteral("EditCut"),
        QStringLiteral("EditDeleteNote"),      QStringLiteral("EditGroupNotes"),
        QStringLiteral("EditLinkNotes"),       QStringLiteral("EditMergeChildren"),
        QStringLiteral("EditMergeNotes"),      QStringLiteral("EditPaste"),
        QStringLiteral("EditReference"),       QStringLiteral("FocusNote"),
        QStringLiteral("FocusParent"),         QStringLiteral("MindMapZoomIn"),
        QStringLiteral("MindMapZoomOut"),      QStringLiteral("MindmapSnippetMode"),
        QStringLiteral("NewChildNote"),        QStringLiteral("NewParentNote"),
        QStringLiteral("NewSiblingNote"),      QStringLiteral("Research"),
        QStringLiteral("ToggleExpand"),        QStringLiteral("UIKeyInputDownArrow"),
        QStringLiteral("UIKeyInputLeftArrow"), QStringLiteral("UIKeyInputRightArrow"),
        QStringLiteral("UIKeyInputUpArrow"),   QStringLiteral("ViewCollapseAll"),
        QStringLiteral("ViewCollapseRows"),    QStringLiteral("ViewExpandAll"),
        QStringLiteral("ViewExpandRows"),      QStringLiteral("ZoomToFit")};
    // canProcessKeyDown refuses every name that fails this test before it reaches its rows. A new
    // command needs an entry here as well as a row there, or it stays disabled.
    return names.contains(c) || singleNoteCommand(c);
}

bool hasResearchText(QlBookNote *note)
{
    // The caller may pass null: a selected node need not have a note.
    if (!note)
        return false;
    return note->autoQuestionPart(note->textFirst()).typeId() == QMetaType::QString ||
           !note->highlight_text().isEmpty();
}

} // namespace

namespace {

// Reads a link that may have arrived as text or as UTF-8 bytes. An invalid variant gives an empty
// string, which checkDragging takes as an item without a link.
QString valueString(const QVariant &v)
{
    return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

// The note id a link of this application names: the last 36 characters of one of the four
// note link forms, used only when they parse as a UUID.
QString linkedNoteId(const QString &link)
{
    static const QStringList forms{QStringLiteral("corvanelle3app://note/"),
                                   QStringLiteral("corvanelle3app://notecopy/"),
                                   QStringLiteral("corvanelle3app://notecut/"),
                                   QStringLiteral("corvanelle3app://noteref/")};
    // The slash that ends each form keeps them apart, so a notecopy link does not match the first
    // one. Requiring 36 characters beyond the prefix keeps the id from reaching back into it.
    for (const QString &f : forms)
        if (link.startsWith(f) && link.size() >= f.size() + 36) {
            const QString id = link.right(36);
            return QUuid::fromString(id).isNull() ? QString() : id;
        }
    return {};
}

} // namespace

// ---- Keys and menu commands ----

bool MindMapScrollView::canProcessKeyDown(const QString &input, int flags, bool *checked)
{
    // The rows below are tried in order and the first that returns decides. *checked is written
    // only by commands that have a check mark, so the caller has to give it a starting value.
    QString c = input;
    // Most editing rows demand plain, meaning no modifier. Shift+Tab sets it again because the
    // Shift has been used up by the translation to NewParentNote; without that the row would
    // refuse its own key.
    bool plain = flags == 0;
    if (c == QLatin1String("\t") && flags == 0)
        c = QStringLiteral("NewChildNote");
    else if (c == QLatin1String("\t") && flags == kShift) {
        c = QStringLiteral("NewParentNote");
        plain = true;
    }
    if (!mapCommand(c))
        return false;
    MapBoardHost *host = MapBoardHost::installed();
    // Asked of the board only by the commands that need them: a menu validates every name.
    std::optional<bool> editableAnswer, reviewingAnswer, commentingAnswer;
    // Editing needs the board's consent and a map that is not read-only. The optional tells "not
    // asked yet" from "answered no", so a refusal is remembered too and the board is asked at most
    // once per call.
    const auto editable = [&] {
        if (!editableAnswer)
            editableAnswer = host->isNoteEditable(this, QString()) && !readOnly;
        return *editableAnswer;
    };
    const auto reviewing = [&] {
        if (!reviewingAnswer)
            reviewingAnswer = host->sideNotesReviewing(this);
        return *reviewingAnswer;
    };
    const auto commenting = [&] {
        if (!commentingAnswer)
            commentingAnswer = host->sideNotesCommenting(this);
        return *commentingAnswer;
    };
    // lockSibling sets the flag when a command starts, so these rows are disabled just after one.
    const bool unlocked = !m_lockNewSibling;
    const size_t n = m_canvas->selViewLst().size();
    // Null when nothing is selected, and the note behind it may be null as well. Rows test n
    // before they use first, and test fn before they read the note.
    MindMapNote *first = n ? m_canvas->selViewLst().front().note.get() : nullptr;
    QlBookNote *fn = first ? first->note() : nullptr;
    if (c == QLatin1String("MindmapSnippetMode")) {
        if (readOnly)
            return false;
        if (checked)
            *checked = QlModelTool::getUiStatus()
                           .value(QStringLiteral("QuestionModeMap"))
                           .toMap()
                           .value(m_currTopic)
                           .toBool();
        return true;
    }
    if (c == QLatin1String("FocusParent"))
        return !readOnly && !topicFocusNoteId().isEmpty();
    // A summary cannot be focused; a node without a note passes this test.
    if (c == QLatin1String("FocusNote"))
        return !readOnly && n == 1 && !(fn && fn->summary());
    if (c == QLatin1String("ZoomToFit"))
        return true;
    if (c == QLatin1String("EditDeleteNote"))
        return !reviewing() && n >= 1 && editable();
    // Copying changes nothing in the notebook, so unlike EditCut this row does not ask whether it
    // is editable.
    if (c == QLatin1String("EditCopy") || c == QLatin1String("EditCopyLink") ||
        c == QLatin1String("EditReference"))
        return !reviewing() && n >= 1;
    if (c == QLatin1String("EditCut"))
        return !reviewing() && n >= 1 && editable();
    // No selection is needed: without exactly one selected node, pasteKey makes a new node for the
    // content.
    if (c == QLatin1String("EditPaste"))
        return !reviewing() && !host->sideNotesEditorOpen(this) && editable();
    if (c == QLatin1String("Research"))
        return unlocked && !reviewing() && !commenting() && n == 1 && hasResearchText(fn) &&
               host->enableWiki(this);
    if (singleNoteCommand(c)) {
        // fn comes last but is required: the cases inside the block read the note without testing
        // it again.
        const bool common = unlocked && !reviewing() && !commenting() &&
                            !host->popoverEditorEditing(this) && editable() && n == 1 && fn;
        if (common) {
            if (c == QLatin1String("EditUnmergeNote"))
                return fn->hasMerged();
            if (c == QLatin1String("EditOCRNote"))
                return fn->canOCR() || fn->canOCRcorrection();
            if (c == QLatin1String("EditTextMode")) {
                if (!fn->canTextFirst() || fn->canOCR())
                    return false;
                if (checked)
                    *checked = fn->textFirst();
                return true;
            }
            if (c.startsWith(QLatin1String("EditColorNoteIndex"))) {
                // The prefix has 18 characters, so mid(18) leaves the number:
                // "EditColorNoteIndex5" gives 5, checked when the note's highlight style maps to
                // colour type 5.
                if (checked)
                    *checked = c.mid(18).toInt() == QlHighlightStyle::highStyleColorTypeForStyle(fn->highlight_style());
                return true;
            }
            if (c.startsWith(QLatin1String("EditRect")) || c.startsWith(QLatin1String("EditTree"))) {
                if (first->flags().focusGroupMode)
                    return false;
                // The two single-node style commands act as a radio pair: groupMode marks one of
                // them and its negation the other. The variants for all nodes carry no mark.
                if (checked && c == QLatin1String("EditRectNodeStyle"))
                    *checked = fn->groupMode();
                else if (checked && c == QLatin1String("EditTreeNodeStyle"))
                    *checked = !fn->groupMode();
                return true;
            }
            return true;
        }
        // Failing a common condition, the command is tried against the later rows.
    }
    if (c == QLatin1String("ToggleExpand"))
        return plain && !readOnly && n == 1;
    // A child is a new note of the notebook, as a sibling is: neither where notes cannot be
    // edited.
    if (c == QLatin1String("NewChildNote"))
        return plain && !readOnly && unlocked && !reviewing() && n == 1 && editable() && fn &&
               !fn->summary() && !fn->draft();
    // Differs from the child row in one condition: a map in focus search mode takes no new
    // siblings.
    if (c == QLatin1String("NewSiblingNote"))
        return plain && !readOnly && !m_focusSearchMode && unlocked && !reviewing() && n == 1 &&
               editable() && fn && !fn->summary() && !fn->draft();
    // Counts the nodes on the canvas, not the selected ones, since arranging works on the whole
    // map.
    if (c == QLatin1String("EditArrangeNotes"))
        return plain && !readOnly && !reviewing() && m_canvas->notes().size() >= 2 && editable();
    // A collapsed branch is refused, so children that are not on view cannot be merged.
    if (c == QLatin1String("EditMergeChildren"))
        return plain && !reviewing() && n == 1 && editable() && !first->childNotes().empty() &&
               first->expandSwitch();
    if (c == QLatin1String("EditMergeNotes"))
        return plain && !reviewing() && n >= 2 && editable();
    if (c == QLatin1String("EditGroupNotes"))
        return plain && !reviewing() && n >= 1 && editable();
    // EditLinkNotes is also a single-note command. With three nodes selected the block above fails
    // at n == 1, and this row still accepts it.
    if (c == QLatin1String("EditLinkNotes"))
        return plain && !reviewing() && n >= 1 && editable();
    // Unlike the child and sibling rows, this one accepts a draft note.
    if (c == QLatin1String("NewParentNote"))
        return plain && unlocked && !reviewing() && n == 1 && editable() && fn && !fn->summary();
    // Expanding and collapsing is stored in the notes, which is why a read-only map refuses it.
    if (c == QLatin1String("ViewExpandAll") || c == QLatin1String("ViewCollapseAll"))
        return plain && !readOnly;
    if (c == QLatin1String("ViewExpandRows") || c == QLatin1String("ViewCollapseRows"))
        return plain && !readOnly && n >= 1;
    // An empty selection is allowed, since moveToNeighbour passes a null reference node on to the
    // canvas in that case.
    if (c == QLatin1String("UIKeyInputLeftArrow") || c == QLatin1String("UIKeyInputRightArrow") ||
        c == QLatin1String("UIKeyInputUpArrow") || c == QLatin1String("UIKeyInputDownArrow"))
        return plain && !m_canvas->notes().empty();
    // Zooming ignores plain, so a plus sign typed as Shift and "=" still works when it arrives as
    // "=" with a flag.
    if (c == QLatin1String("=") || c == QLatin1String("MindMapZoomIn") || c == QLatin1String("-") ||
        c == QLatin1String("MindMapZoomOut"))
        return true;
    return false;
}

// Marks a command as just started, then calls delayCancelLockSibling 400 ms later. keyDown tests
// the flag before it creates a child or sibling or runs a single-note command, so a held key does
// not repeat them in quick succession.
void MindMapScrollView::lockSibling()
{
    m_lockNewSibling = true;
    DelayedCall::perform(this, QStringLiteral("delayCancelLockSibling"), 400,
                         [this] { delayCancelLockSibling(); });
}

// Announces a selection made with the arrow keys after 400 ms, not together with the key press.
void MindMapScrollView::restartSelChange()
{
    DelayedCall::perform(this, QStringLiteral("delaySelChange"), 400, [this] { delaySelChange(); });
}

void MindMapScrollView::delaySelChange()
{
    // Goes out for an empty selection too. The second notification needs a selected note and the
    // consent of canActiveDigestNote.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("MindMapSelChanged"), this, {{QStringLiteral("syncIndex"), 1}});
    const std::vector<MapSelEntry> &sel = m_canvas->selViewLst();
    QlBookNote *note = sel.empty() ? nullptr : sel.front().note->note();
    if (!note || !canActiveDigestNote())
        return;
    const bool action = MapBoardHost::installed()->displayMode(this) == 1;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ActiveDigestNote"), this,
        {{QStringLiteral("noteid"), note->noteid()},
         {QStringLiteral("topicid"), note->topicid()},
         {QStringLiteral("noaction"), !action}});
}

// Withholds the activation in one case: the note this map is bound to belongs to the group of the
// note open in the side editor. No open editor, no bound note or an id that is not found all give
// true.
bool MindMapScrollView::canActiveDigestNote() const
{
    const QString e = MapBoardHost::installed()->sideNotesEditorNoteId(this);
    if (e.isEmpty() || m_currNote.isEmpty())
        return true;
    std::shared_ptr<QlModelTool> tool = dbTool();
    QlBookNote *bound = tool ? tool->getNoteFromId(m_currNote) : nullptr;
    return !(bound && bound->groupnoteid() == e);
}

void MindMapScrollView::keyDown(const QString &input, int flags)
{
    // Open tips and the current popup menu are closed before the command runs, even when the input
    // turns out to match no branch.
    MapBoardHost::installed()->dismissBookTips(this);
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(true);
    QString c = input;
    if (c == QLatin1String("\t") && flags == 0)
        c = QStringLiteral("NewChildNote");
    else if (c == QLatin1String("\t") && flags == kShift)
        c = QStringLiteral("NewParentNote");
    const std::vector<MapSelEntry> &sel = m_canvas->selViewLst();
    if (c == QLatin1String("MindmapSnippetMode")) {
        switchSnippet();
    } else if (c == QLatin1String("FocusParent")) {
        m_canvas->focusParent();
    } else if (c == QLatin1String("FocusNote")) {
        if (sel.size() == 1)
            m_canvas->focusCurrentNote();
    } else if (c == QLatin1String("ZoomToFit")) {
        m_canvas->zoomToFit();
    } else if (c == QLatin1String("EditDeleteNote")) {
        m_canvas->multiDelete();
    } else if (c == QLatin1String("EditCopy") || c == QLatin1String("EditCopyLink") ||
               c == QLatin1String("EditReference") || c == QLatin1String("EditCut")) {
        copyToPasteboard(c);
    } else if (c == QLatin1String("EditPaste")) {
        pasteKey();
    } else if (c == QLatin1String("Research") || singleNoteCommand(c)) {
        // The lock is taken before the command starts, so a repeat of the key arriving during it
        // finds the flag set. The focus note is set ahead of doCommand, which is given only the
        // command's name.
        if (!m_lockNewSibling && sel.size() == 1) {
            lockSibling();
            m_canvas->setFocusNote(sel.front().note.get());
            m_canvas->doCommand(c);
        }
    } else if (c == QLatin1String("ToggleExpand")) {
        if (sel.size() == 1)
            toggleExpand(sel.front().note.get());
    } else if (c == QLatin1String("NewChildNote") || c == QLatin1String("NewSiblingNote")) {
        MapBoardHost *host = MapBoardHost::installed();
        // The conditions that matter for creating a note are tested again here: a key may arrive
        // without the menu having validated it.
        if (!m_lockNewSibling && sel.size() == 1 && !readOnly && host->isNoteEditable(this, QString())) {
            lockSibling();
            m_canvas->newChildOrSibling(c == QLatin1String("NewChildNote"));
        }
    } else if (c == QLatin1String("EditArrangeNotes")) {
        arrangeAllKey();
    } else if (c == QLatin1String("EditMergeChildren")) {
        m_canvas->mergeChildren();
    } else if (c == QLatin1String("EditMergeNotes") || c == QLatin1String("EditGroupNotes")) {
        // The first argument tells merging (true) from grouping (false). NewParentNote below is a
        // grouping with the second argument set.
        m_canvas->multiGroup(c == QLatin1String("EditMergeNotes"));
    } else if (c == QLatin1String("NewParentNote")) {
        m_canvas->multiGroup(false, true);
    } else if (c == QLatin1String("ViewExpandAll") || c == QLatin1String("ViewCollapseAll")) {
        expandOrCollapseAll(c == QLatin1String("ViewExpandAll"));
    } else if (c == QLatin1String("ViewExpandRows") || c == QLatin1String("ViewCollapseRows")) {
        m_canvas->multiExpandOrCollapse(c == QLatin1String("ViewExpandRows"));
    } else if (c.startsWith(QLatin1String("UIKeyInput")) && c.endsWith(QLatin1String("Arrow"))) {
        moveToNeighbour(c);
    } else if (c == QLatin1String("=") || c == QLatin1String("MindMapZoomIn")) {
        zoomKey(true);
    } else if (c == QLatin1String("-") || c == QLatin1String("MindMapZoomOut")) {
        zoomKey(false);
    }
}

// Pastes by posting the same DragToNote notification that a drop posts, with the clipboard in the
// place of the drag's pasteboard.
void MindMapScrollView::pasteKey()
{
    MapBoardHost *host = MapBoardHost::installed();
    if (!host->pastable(this)) {
        QWidget *win = window();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ShowHUD"), this,
            {{QStringLiteral("message"), tr("Nothing to paste")},
             {QStringLiteral("duration"), 2.0},
             {QStringLiteral("frame"), QRectF(QPointF(mapTo(win, QPoint(0, 0))), QSizeF(size()))}});
        return;
    }
    const std::vector<MapSelEntry> &sel = m_canvas->selViewLst();
    // With two or more selected nodes none of them is preferred; as with no selection, a new node
    // is made at the centre of the visible area.
    MindMapNote *target = sel.size() == 1 ? sel.front().note.get() : nullptr;
    if (!target)
        target = m_canvas->createNewGroup(visibleCanvasRect().center(), false);
    if (!target || !target->note())
        return;
    // The cast only lets the pointer travel in a QVariant as a QObject. The clipboard keeps
    // ownership of the mime data, so a receiver must neither delete it nor hold on to it.
    QVariantMap info{{QStringLiteral("draggingPasteboard"),
                      QVariant::fromValue<QObject *>(
                          const_cast<QMimeData *>(QGuiApplication::clipboard()->mimeData()))},
                     {QStringLiteral("note"), recordValue(target->note())},
                     {QStringLiteral("noteid"), target->noteid()}};
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DragToNote"), this,
                                                              info);
}

// Arranges the whole map while keeping the node in the middle at the same place on the screen.
void MindMapScrollView::arrangeAllKey()
{
    MindMapNote *centre = m_canvas->centerNote();
    if (!centre)
        return;
    // Taken as copies before the layout changes, because the correction below needs the old
    // position and the old offset.
    const QRectF before = centre->frame();
    const QPointF offset = m_inner->contentOffset();
    std::vector<MindMapNote *> all;
    all.reserve(m_canvas->notes().size());
    for (const NodePtr &n : m_canvas->notes())
        all.push_back(n.get());
    m_canvas->arrangeNotes(all);
    // Canvas units become scroll units through the zoom. A centre node moved from x 100 to 150 at
    // zoom 2 shifts the offset by 100.
    m_inner->setContentOffset(offset + (centre->frame().topLeft() - before.topLeft()) *
                                           m_inner->zoomScale());
    zoomSelectionSet(nullptr);
}

// Replaces the selection with the one node next to its first entry. A map without a neighbour in
// that direction leaves the selection as it is.
void MindMapScrollView::moveToNeighbour(const QString &key)
{
    const std::vector<MapSelEntry> &sel = m_canvas->selViewLst();
    MindMapNote *ref = sel.empty() ? nullptr : sel.front().note.get();
    // The last branch takes any other key as down, so the caller has to pass one of the four arrow
    // names.
    const int dir = key == QLatin1String("UIKeyInputLeftArrow")    ? 0
                    : key == QLatin1String("UIKeyInputRightArrow") ? 1
                    : key == QLatin1String("UIKeyInputUpArrow")    ? 2
                                                                   : 3;
    MindMapNote *next = m_canvas->neighborOf(ref, dir);
    if (!next)
        return;
    // A selection entry holds a shared NodePtr while neighborOf gives a plain pointer, so the
    // owning pointer is looked up in the canvas's list.
    NodePtr ptr;
    for (const NodePtr &n : m_canvas->notes())
        if (n.get() == next)
            ptr = n;
    if (!ptr)
        return;
    m_canvas->setSelViewLst({MapSelEntry{ptr}});
    // A node without a note is still selected, but the view is not moved to it.
    if (QlBookNote *note = next->note()) {
        const QList<QlBookNote *> one{note};
        zoomSelectionSet(&one, true);
    }
    restartSelChange();
}

// Puts one item per selected note on the clipboard. EditCut goes the same way: this method only
// writes the items and removes no note.
void MindMapScrollView::copyToPasteboard(const QString &command)
{
    QList<QVariantMap> items;
    QStringList texts;
    // A copy, not a reference, so the loop does not depend on the canvas's list staying unchanged
    // while items are built.
    const std::vector<MapSelEntry> sel = m_canvas->selViewLst();
    for (const MapSelEntry &e : sel) {
        QlBookNote *note = e.note->note();
        if (!note || note->noteid().isEmpty())
            continue;
        items << note->pasteboardItemForCommand(command);
    }
    // When no selected node has a note with an id, the clipboard keeps its earlier content and no
    // message appears.
    if (items.isEmpty())
        return;
    // The clipboard takes ownership of the new object. The messages count the items, not the
    // selected nodes, so skipped ones are not included.
    QGuiApplication::clipboard()->setMimeData(new QlPasteboardItems(items));
    QString message;
    if (command == QLatin1String("EditCopy"))
        message = tr("%n note(s) copied", nullptr, int(items.size()));
    else if (command == QLatin1String("EditReference"))
        message = tr("%n reference(s) copied", nullptr, int(items.size()));
    else if (command == QLatin1String("EditCopyLink"))
        message = tr("Link copied");
    else
        message = tr("Note cut");
    QWidget *win = window();
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ShowHUD"), this,
        {{QStringLiteral("message"), message},
         {QStringLiteral("duration"), 2.0},
         {QStringLiteral("frame"), QRectF(QPointF(mapTo(win, QPoint(0, 0))), QSizeF(size()))}});
}

// Flips one branch open or closed, stores the state in its note and scrolls so that the node stays
// where it was on the screen.
void MindMapScrollView::toggleExpand(MindMapNote *node)
{
    const QRectF before = node->frame();
    const QPointF offset = m_inner->contentOffset();
    QlUndoManager *undo = m_canvas->undoManager();
    // The same condition guards the closing call, so the undo group is balanced also for a node
    // without a note or a canvas without an undo manager.
    if (undo && node->note())
        undo->beginUndoGroup(QStringLiteral("mindmapToggle"),
                             {{QStringLiteral("noteid"), node->noteid()},
                              {QStringLiteral("topicid"), node->note()->topicid()}});
    // Made before the switch flips and used after it, so that it meets the branch in both states;
    // moving it below the next line would leave it only the new one.
    const TreeGrowth growth(m_canvas, node);
    node->setExpandSwitch(!node->expandSwitch());
    growth.keepClear();
    // The note stores the opposite of the switch: an expanded node writes false. The write lies
    // inside the undo group.
    if (node->note())
        node->note()->_setMindClose(!node->expandSwitch());
    if (undo && node->note())
        undo->endUndoGroup();
    // A node that the new layout moves up by 30 units at zoom 0.5 lowers the vertical offset by
    // 15, which cancels the move on the screen.
    const QPointF moved = (node->frame().topLeft() - before.topLeft()) * m_inner->zoomScale();
    if (m_canvas->tiledView())
        m_canvas->tiledView()->setNeedsDisplay();
    m_inner->setContentOffset(offset + moved);
    // The branch's new layout moves the node on the canvas: its selection border follows.
    m_canvas->refreshSelViews();
}

// Changes the notes' records only; the nodes on the canvas follow with the delayed refresh below.
void MindMapScrollView::expandOrCollapseAll(bool expand)
{
    QlUndoManager *undo = m_canvas->undoManager();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("expandOrCollapseRows"),
                             {{QStringLiteral("topicid"), m_currTopic}});
    for (const NodePtr &n : m_canvas->notes()) {
        QlBookNote *note = n->note();
        // Leaves have nothing to collapse, and summaries and drafts keep their own state.
        if (n->childNotes().empty() || !note || note->summary() || note->draft())
            continue;
        // Expanding clears the stored value with an invalid QVariant instead of writing false.
        if (expand)
            note->setValueForKey(QStringLiteral("mindclose"), QVariant());
        else
            note->_setMindClose(true);
    }
    if (undo)
        undo->endUndoGroup();
    // Copied, so the refresh concerns the topic that was changed even if the view has moved to
    // another one by then.
    const QString topic = m_currTopic;
    DelayedCall::perform(this, QStringLiteral("delayRefreshDB"), 0,
                         [this, topic] { m_canvas->delayRefreshDBTopic(topic); });
    // Runs 200 ms later, behind the refresh queued with no delay, so that it looks at the new
    // layout.
    DelayedCall::perform(this, QStringLiteral("checkContentVisible"), 200,
                         [this] { checkContentVisible(); });
}

// Zooms by a factor of 0.7 or its inverse around the middle of the view, shifted by checkOffset's
// correction, which is a fraction of the view's size.
void MindMapScrollView::zoomKey(bool in)
{
    const double w = width();
    const double h = height();
    const QPointF correction = checkOffset();
    const double cx = correction.x() * w;
    const double cy = correction.y() * h;
    const double z = m_inner->zoomScale();
    const QPointF offset = m_inner->contentOffset();
    // The canvas point under the middle. For a view 800 wide with no correction, offset 200 and
    // zoom 1, it is x 600; at the next zoom of about 1.43 the new offset is about 857 - 400 = 457,
    // and x 600 is in the middle again.
    const QPointF anchor((offset.x() + w / 2 - cx) / z, (offset.y() + h / 2 - cy) / z);
    const double next = std::clamp(in ? z / 0.7 : z * 0.7, m_inner->minimumZoomScale(),
                                   m_inner->maximumZoomScale());
    m_inner->setZoomScale(next);
    // Set after the zoom, because the offset is computed for the new scale.
    m_inner->setContentOffset(QPointF(anchor.x() * next - (w / 2 - cx),
                                      anchor.y() * next - (h / 2 - cy)));
}

// Toggles the current topic's entry in QuestionModeMap, rebuilds the map and puts the centre node
// back in its place.
void MindMapScrollView::switchSnippet()
{
    if (m_currTopic.isEmpty())
        return;
    QVariantMap status = QlModelTool::getUiStatus();
    QVariantMap modes = status.value(QStringLiteral("QuestionModeMap")).toMap();
    // Both maps are copies, so the changed inner one is inserted into the outer one and that is
    // stored as a whole. A topic without an entry reads as false, so its first switch turns the
    // mode on.
    modes.insert(m_currTopic, !modes.value(m_currTopic).toBool());
    status.insert(QStringLiteral("QuestionModeMap"), modes);
    QlModelTool::setUiStatus(status);
    MindMapNote *centre = m_canvas->centerNote();
    // The id is kept in place of the node pointer, since the refresh may replace the nodes. If no
    // node has that id afterwards, the scroll offset is not corrected.
    const QString id = centre ? centre->noteid() : QString();
    const QRectF before = centre ? centre->frame() : QRectF();
    const QPointF offset = m_inner->contentOffset();
    DelayedCall::perform(this, QStringLiteral("switchSnippet"), 10, [this, id, before, offset] {
        refreshFromDB();
        if (MindMapNote *n = id.isEmpty() ? nullptr : m_canvas->nodeForNoteId(id))
            m_inner->setContentOffset(offset +
                                      (n->frame().topLeft() - before.topLeft()) *
                                          m_inner->zoomScale());
    });
}

// ---- Drops from other panes and applications ----

QlDropTarget *MindMapScrollView::checkDragging(const QVariantMap &info)
{
    // Returns this view when it would take the drop here and null when not. On the way it shows
    // either the frame around the target node or the label for a new node.
    MapBoardHost *host = MapBoardHost::installed();
    if (host->notEditable(this) || !host->isNoteEditable(this, QString()) || readOnly)
        return nullptr;
    const QList<QVariantMap> pasteboard = draggingItems(info, false);
    if (anyItemHasMime(pasteboard, pasteboardMime(kBookLink)))
        return nullptr;
    // Only drags of this application name notes; from elsewhere a link is text.
    QObject *board = info.value(QStringLiteral("draggingPasteboard")).value<QObject *>();
    // Decides whether links in the items may be read as note ids. A drag counts as this
    // application's own by its pasteboard's type or by the items handed over in info.
    const bool ours = qobject_cast<QlPasteboardItems *>(board) != nullptr ||
                      info.contains(QStringLiteral("draggingItems"));
    QList<QVariantMap> items = ours ? draggingItems(info, true) : pasteboard;
    // The items in info serve as a fallback for a drag whose pasteboard yields none.
    if (items.isEmpty())
        items = [&] {
            QList<QVariantMap> out;
            for (const QVariant &v : info.value(QStringLiteral("draggingItems"))
                                         .toMap()
                                         .value(QStringLiteral("items"))
                                         .toList())
                out << v.toMap();
            return out;
        }();
    bool binding = false;
    int draftRefs = 0;
    QSet<QString> dragged;
    for (const QVariantMap &item : std::as_const(items)) {
        if (item.contains(kDrawingBind) || item.contains(pasteboardMime(kDrawingBind))) {
            binding = true;
            QObject *from = info.value(QStringLiteral("draggingLocalContext")).value<QObject *>();
            // A sketch can be bound only within the map it was dragged from, so another source
            // ends the check for the whole drag.
            if (from != this)
                return nullptr;
        }
        if (!ours)
            continue;
        QVariant link = item.value(kHighlightLink);
        if (!link.isValid())
            link = item.value(pasteboardMime(kHighlightLink));
        const QString text = valueString(link);
        const QString id = linkedNoteId(text);
        // An item whose text is no note link does not refuse the drag; it just contributes no id
        // to the test for dropping a note on itself.
        if (id.isEmpty()) {
            if (!text.isEmpty())
                qCInfo(lcMindMap) << "map drop: not a note link";
            continue;
        }
        dragged.insert(id);
        if (text.startsWith(QLatin1String("corvanelle3app://noteref/")))
            if (QlBookNote *ref = dbTool()->getNoteFromId(id); ref && ref->draft())
                ++draftRefs;
    }
    // Refuses a drag made up wholly of references to drafts: two such items give 2 == 2, while one
    // of two lets the drag go on. An empty item list is refused too, as 0 == 0.
    if (items.size() == draftRefs)
        return nullptr;
    // Remembered for performDragOperation, which refuses the drop when the last check found the
    // target among the dragged notes.
    m_dropSelf = false;
    QWidget *win = window();
    // The drag's location is in window coordinates, which is why it is mapped from the window.
    const QPointF inView =
        QPointF(mapFrom(win, info.value(QStringLiteral("draggingLocation")).toPointF().toPoint()));
    if (!rect().contains(inView.toPoint()))
        return nullptr;
    MindMapNote *target = dropTarget(inView, binding);
    QWidget *focus = m_canvas->dropFocusView();
    if (target) {
        if (dragged.contains(target->noteid())) {
            focus->hide();
            if (QWidget *tip = m_dropTooltip)
                tip->hide();
            m_dropSelf = true;
            return nullptr;
        }
        focus->setGeometry(m_canvas->canvasRectToWidget(target->frame(), m_canvas).toAlignedRect());
        focus->show();
        focus->raise();
        if (m_dropTooltip)
            m_dropTooltip->hide();
        return this;
    }
    focus->hide();
    // Empty space: a new node takes the drop, unless the map is focused on a note of its own
    // (a new free node would not show there). Sketch bindings need a node.
    if (binding || emptySpaceDropRefused()) {
        if (m_dropTooltip)
            m_dropTooltip->hide();
        return nullptr;
    }
    // Made at the first need and then reused. As a child of this view it is deleted with it, and
    // being transparent for the mouse it does not get in the way of the pointer.
    if (!m_dropTooltip) {
        auto *label = new QLabel(tr("New node"), this);
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setAccessibleName(tr("Drop action"));
        m_dropTooltip = label;
    }
    // Set on each pass, so a changed map environment also changes the label's colour.
    m_dropTooltip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; "
                                                "border-radius: 6px; padding: 2px; }")
                                     .arg(environment().maskStrokeColor.name()));
    // Centres the label above the pointer: at (300, 200) it spans x 250 to 350 and y 145 to 175.
    m_dropTooltip->setGeometry(QRectF(inView.x() - 50, inView.y() - 55, 100, 30).toRect());
    m_dropTooltip->show();
    m_dropTooltip->raise();
    return this;
}

// True when the map is focused on a note that is not a draft. The note bound to this view takes
// precedence over the topic's focus; with no focus at all, empty space accepts drops.
bool MindMapScrollView::emptySpaceDropRefused() const
{
    if (disableFocusMode)
        return false;
    std::shared_ptr<QlModelTool> tool = dbTool();
    QlBookNote *focus = !m_currNote.isEmpty() ? (tool ? tool->getNoteFromId(m_currNote) : nullptr)
                                              : topicFocusNote();
    return focus && !focus->draft();
}

// Finds the node under a point of the view, or null for empty space. For a sketch binding, nodes
// in focus group mode are left out.
MindMapNote *MindMapScrollView::dropTarget(const QPointF &inView, bool binding) const
{
    const QPointF p = m_canvas->widgetPointToCanvas(inView, this);
    const QRectF visible = visibleCanvasRect();
    const std::vector<NodePtr> &nodes = m_canvas->notes();
    // Searched from the end, so where inner frames overlap the later node in the list wins.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        MindMapNote *n = it->get();
        if (n->isHidden() || (binding && n->flags().focusGroupMode))
            continue;
        // A node whose inner frame holds the whole visible area is passed over. Zoomed in on a
        // large group, its background thus counts as empty space, and the drop does not always
        // land in that group.
        if (n->innerFrame().contains(p) && !n->innerFrame().contains(visible))
            return n;
    }
    return nullptr;
}

// Ends the feedback of a drag that leaves the view. The label is only hidden, to be used again,
// and the selection is emptied.
void MindMapScrollView::exitDragging(const QVariantMap &)
{
    m_canvas->dropFocusView()->hide();
    if (m_dropTooltip)
        m_dropTooltip->hide();
    m_canvas->setSelViewLst({});
}

bool MindMapScrollView::performDragOperation(const QVariantMap &info)
{
    if (readOnly)
        return false;
    m_canvas->dropFocusView()->hide();
    if (m_dropTooltip)
        m_dropTooltip->hide();
    if (m_dropSelf)
        return false;
    // The position is worked out again from this call's info, because only m_dropSelf is carried
    // over from the hover check.
    QWidget *win = window();
    const QPointF inView =
        QPointF(mapFrom(win, info.value(QStringLiteral("draggingLocation")).toPointF().toPoint()));
    if (!rect().contains(inView.toPoint()))
        return false;
    // Handwriting dragged off this map by "Bind to Node" becomes the node's group sketch.
    QObject *from = info.value(QStringLiteral("draggingLocalContext")).value<QObject *>();
    // The first item that holds sketch bytes settles the drop: it is either bound or refused, and
    // later items are not looked at. Without such an item the drop goes on as an ordinary one.
    if (from == this)
        for (const QVariantMap &item : draggingItems(info, true)) {
            QVariant bytes = item.value(pasteboardMime(kDrawingBind));
            if (!bytes.isValid())
                bytes = item.value(kDrawingBind);
            if (!bytes.isValid())
                continue;
            // Bytes from a drag are checked as they are read; anything else is refused.
            std::optional<ink::InkDrawing> drawing =
                ink::InkDrawing::fromBytes(bytes.toByteArray());
            MindMapNote *node = dropTarget(inView, true);
            // The drawing has to decode and a node with a note has to lie under the pointer; empty
            // space makes no new node for a sketch.
            if (!drawing || !node || !node->note())
                return false;
            bindDrawingToNote(*drawing, node->note());
            clearSketchDragView();
            return true;
        }
    MindMapNote *target = dropTarget(inView, false);
    if (!target) {
        // Tested before a node is created, so a refused drop leaves no empty node behind.
        if (emptySpaceDropRefused())
            return false;
        target = m_canvas->createNewGroup(m_canvas->widgetPointToCanvas(inView, this), false);
    }
    if (!target || !target->note())
        return false;
    // The drag's own entries are kept, so the receiver finds the pasteboard and the target note in
    // one map.
    QVariantMap drop = info;
    drop.insert(QStringLiteral("note"), recordValue(target->note()));
    drop.insert(QStringLiteral("noteid"), target->noteid());
    drop.insert(QStringLiteral("preferAddChild"), true);
    MapBoardHost *host = MapBoardHost::installed();
    // The earlier lock state is put back afterwards, so a lock that was already held stays. While
    // it is set, focusNoteInDigestView returns early, and notes activated by handling the drop do
    // not move the map.
    const bool locked = host->lockFocusNote(this);
    host->setLockFocusNote(this, true);
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DragToNote"), this,
                                                              drop);
    host->setLockFocusNote(this, locked);
    return true;
}

// ---- Following the note activated elsewhere ----

QlBookNote *MindMapScrollView::noteFromValue(const QVariant &value) const
{
    return dbTool()->noteFromValue(value);
}

void MindMapScrollView::focusNoteInDigestView(const Notification &n, bool repeated)
{
    if (!CheckNotify::checkNotifyObject(this, &n))
        return;
    const QVariantMap &info = n.userInfo;
    const bool onlyForum = info.value(QStringLiteral("onlyForum")).toBool();
    // A forum-only notification from a mini map's controller concerns that controller's own map
    // view, so other maps leave it alone.
    if (auto *controller = dynamic_cast<MiniMapController *>(n.object))
        if (onlyForum && controller->mindmapView() != this)
            return;
    MapBoardHost *host = MapBoardHost::installed();
    // A read-only map follows only in focus search mode, for forum-only notifications or from
    // study mode 3 upwards.
    if (readOnly && !m_focusSearchMode && !onlyForum && host->studyMode(this) < 3)
        return;
    if (!window() || !parentWidget() || host->notebookPaneTransparent(this))
        return;
    if (host->lockFocusNote(this)) {
        host->clearNotebookPaneFocus(this);
        return;
    }
    if (QWidget *inside = qobject_cast<QWidget *>(
            info.value(QStringLiteral("view")).value<QObject *>()))
        if (inside != this && !inside->isAncestorOf(this))
            return;
    std::shared_ptr<QlModelTool> tool = dbTool();
    QlBookNote *note = noteFromValue(info.value(QStringLiteral("note")));
    // A note merged into a group is replaced by the group's note, and a flashcard from another
    // topic by the note its evernoteid names. Either lookup may give null, so the test for null
    // comes after both.
    if (note && !note->groupnoteid().isEmpty())
        note = tool->getNoteFromId(note->groupnoteid());
    if (note && note->flashcard() && note->topicid() != m_currTopic)
        note = tool->getNoteFromId(note->evernoteid());
    if (!note)
        return;
    if (MindMapNote *node = m_canvas->nodeForNoteId(note->noteid())) {
        DelayedCall::cancel(this, QStringLiteral("delayCheckContentVisible"));
        host->cancelNotebookPaneRestorePos(this);
        // Resets the interval of checkDrityThenClear, whose next call therefore answers true.
        m_checkDirtyDate = QDateTime();
        QList<QlBookNote *> list;
        // With Shift the present selection is kept. The activated node is skipped in the loop and
        // added at the end, so it appears once and last.
        if (m_canvas->shiftMode())
            for (const MapSelEntry &e : m_canvas->selViewLst())
                if (e.note.get() != node && e.note->note())
                    list << e.note->note();
        list << note;
        zoomSelectionSet(&list);
        // zoomSelectionSetWithDateCheck leaves the view alone for two seconds after this time.
        m_lastFocusDate = QDateTime::currentDateTime();
        return;
    }
    // The switch below answers again once; a note still missing then (a reload deferred while
    // a gesture runs) must not switch the focus a second time.
    if (repeated || !info.value(QStringLiteral("quitFocusIfNeeded")).toBool() || readOnly ||
        mindmapController())
        return;
    // Looks for the nearest draft above the note. The walk starts at the parent, so the note
    // itself does not count, and it stops if the chain leads back to the note.
    QString draftParent;
    for (QlBookNote *p = note->parentNote(); p; p = p->parentNote()) {
        if (p->draft()) {
            draftParent = p->noteid();
            break;
        }
        if (p == note)
            break;
    }
    const QString U = disableFocusMode ? QString() : topicFocusNoteId();
    // With no focus set and no draft above the note, a switch would end where it began. A note
    // that is itself a draft goes on.
    if ((U.isEmpty() || U == note->noteid()) && U == draftParent && !note->draft())
        return;
    if (note->hidden() || note->topicid() != m_currTopic)
        return;
    // An empty id clears the focus, which shows the whole notebook; the message then says so in
    // place of a note's text.
    setTopicFocusNoteId(draftParent);
    if (!host->presentationDisplay(this)) {
        QlBookNote *focus = topicFocusNote();
        QWidget *win = window();
        // Just under the notebook pane's idea-box button, whose space the focus belongs to.
        QRectF frame(QPointF(mapTo(win, QPoint(0, 0))), QSizeF(size()));
        if (QWidget *idea = host->notebookPaneIdeaButton(this); idea && idea->window() == win) {
            // For a button at (20, 100) in the window, the message's frame starts at (20, 150), as
            // wide as the button and 80 high.
            const QPointF at = idea->mapTo(win, QPoint(0, 0));
            frame = QRectF(at.x(), at.y() + 50, idea->width(), 80);
        }
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ShowHUD"), this,
            {{QStringLiteral("message"), tr("Focus switched")},
             {QStringLiteral("duration"), 2.0},
             {QStringLiteral("frame"), frame},
             {QStringLiteral("detail"), focus ? focus->firstText() : tr("Whole notebook")}});
    }
    // Reloads at once so that the second try below can find the node; a further refresh follows
    // after 1.5 seconds.
    refreshFromDB();
    DelayedCall::perform(m_canvas, QStringLiteral("delayRefreshDB"), 1500,
                         [this] { m_canvas->delayRefreshDB(); });
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UpdateFromFocusChanged"), this);
    // Passing true limits this to one further round, since a note still without a node returns at
    // the test for repeated.
    focusNoteInDigestView(n, true);
}

void MindMapScrollView::zoomSelectionSetWithDateCheck(const QList<QlBookNote *> &notes)
{
    // A note focused 1500 ms ago suppresses the move, one focused 2500 ms ago does not. Without a
    // valid date the check passes.
    if (m_lastFocusDate.isValid() && m_lastFocusDate.msecsTo(QDateTime::currentDateTime()) < 2000)
        return;
    zoomSelectionSet(&notes, true);
}

void MindMapScrollView::zoomSelectionSetWithFocusCheck(const QList<QlBookNote *> &notes)
{
    std::shared_ptr<QlModelTool> tool = dbTool();
    // An empty id stands for no focus, and then no note can make the map leave one.
    const QString U = disableFocusMode ? QString() : topicFocusNoteId();
    bool leaveFocus = false;
    for (QlBookNote *note : notes) {
        if (!note || note->noteid().isEmpty())
            continue;
        // Only the loop's own pointer is redirected to the group's note; the caller's list keeps
        // the original notes.
        if (!note->groupnoteid().isEmpty())
            if (QlBookNote *host = tool->getNoteFromId(note->groupnoteid()))
                note = host;
        // One note is enough to leave the focus: it has no node on the map, is not the focused
        // note itself and is not hidden.
        if (!m_canvas->nodeForNoteId(note->noteid()) && !U.isEmpty() && U != note->noteid() &&
            !note->hidden()) {
            leaveFocus = true;
            break;
        }
    }
    if (!leaveFocus) {
        zoomSelectionSet(&notes, true);
        return;
    }
    setTopicFocusNoteId(QString());
    refreshFromDB();
    DelayedCall::perform(m_canvas, QStringLiteral("delayRefreshDB"), 1500,
                         [this] { m_canvas->delayRefreshDB(); });
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("UpdateFromFocusChanged"), this);
    // Records stay one object per id, but the reload may drop one; look them up again.
    QStringList ids;
    for (QlBookNote *note : notes)
        if (note && !note->noteid().isEmpty())
            ids << note->noteid();
    // Waits 200 ms after the reload. A note that is no longer found is left out and the remaining
    // ones are still selected.
    DelayedCall::perform(this, QStringLiteral("zoomSelectionSetWithFocusCheck"), 200, [this, ids] {
        QList<QlBookNote *> again;
        for (const QString &id : ids)
            if (QlBookNote *note = dbTool()->getNoteFromId(id))
                again << note;
        zoomSelectionSet(&again, true);
    });
}

// Answers true at most once in 10 seconds unless the date is reset. After a true at 0 s, a call at
// 4 s gives false without moving the start, and one at 11 s gives true and starts a new interval.
bool MindMapScrollView::checkDrityThenClear()
{
    const QDateTime now = QDateTime::currentDateTime();
    if (!m_checkDirtyDate.isValid() || m_checkDirtyDate.msecsTo(now) > 10000) {
        m_checkDirtyDate = now;
        return true;
    }
    return false;
}

} // namespace mindmap
