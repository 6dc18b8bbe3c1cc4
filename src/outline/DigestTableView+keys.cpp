// SPDX-License-Identifier: AGPL-3.0-or-later
// Key commands of the outline: which commands the list takes now (one table of rules, tried
// in order), carrying them out, the keyboard cursor with Shift ranges, and the selection
// broadcast that follows a burst of cursor moves.
#include "DigestTableView.h"

#include "DigestTableViewCell.h"

#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <app/HostDragDrop.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <widgets/PopupActionMenu.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>

#include <algorithm>

namespace {

// Decides which key commands the outline takes and carries them out. canProcessKeyDown asks
// keyRule, which reads one KeyState snapshot and gives yes, no or undecided. keyDown does not
// consult those rules but has guards of its own, so a changed condition may need changing in both.
// Arrow keys go through arrowKey, which moves the cursor, extends a Shift range from
// m_shiftStartIndexPath and hands over to afterCursorMove. m_lockNewSibling holds back further
// note commands for 400 ms after one has run.
const QString kArrowLeft = QStringLiteral("UIKeyInputLeftArrow");
const QString kArrowRight = QStringLiteral("UIKeyInputRightArrow");
const QString kArrowUp = QStringLiteral("UIKeyInputUpArrow");
const QString kArrowDown = QStringLiteral("UIKeyInputDownArrow");
// Compared for equality, so Shift together with another modifier is not taken as Shift.
constexpr int kShiftFlag = 0x20000;

void postKeys(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

bool keysIsNoteCommand(const QString &c)
{
    static const QStringList names{
        QStringLiteral("EditDeleteNote"), QStringLiteral("EditCloneNote"), QStringLiteral("EditTagNote"),
        QStringLiteral("EditColorNote"),  QStringLiteral("EditAddTitle"),  QStringLiteral("EditAddText"),
        QStringLiteral("EditAddPicture"), QStringLiteral("EditAddVoice"),  QStringLiteral("EditAddEvernote"),
        QStringLiteral("EditLinkNotes"),  QStringLiteral("EditUnmergeNote"), QStringLiteral("EditTextMode"),
        QStringLiteral("EditOCRNote"),    QStringLiteral("EditReviewNote")};
    // The prefix covers the numbered colour commands, such as "EditColorNoteIndex3", besides the
    // plain names.
    return names.contains(c) || c.startsWith(QLatin1String("EditColorNoteIndex"));
}

bool keysIsArrow(const QString &c)
{
    return c == kArrowLeft || c == kArrowRight || c == kArrowUp || c == kArrowDown;
}

} // namespace

// ----- Availability -----

DigestTableView::KeyState DigestTableView::keyState() const
{
    KeyState k;
    const TableIndex sel = selIndexPath();
    // cursor and marked exclude each other: the first needs multi-selection off, the second needs
    // it on with at least one row chosen.
    k.cursor = sel.section >= 0 && !isEditing();
    k.selectedCount = int(sortedIndexPathsForSelectedRows().size());
    k.marked = isEditing() && k.selectedCount > 0;
    k.editable = m_host->isNoteEditable(nullptr);
    k.reviewing = m_host->sideNotesReviewMode();
    k.searching = !m_innerFocusSearchText.isEmpty() || !focusSearchText.isEmpty();
    k.editorBusy = m_host->editorBusy();
    return k;
}

std::optional<bool> DigestTableView::keyRule(const QString &c, int flags, bool *checked) const
{
    // The rules run from top to bottom. A rule that returns settles the command; one whose inner
    // test fails falls through, and a later rule may still take it. EditDeleteNote, for one, has
    // its own rule and is also a note command further down, so moving a rule can change the
    // answer.
    const KeyState k = keyState();
    const bool target = k.cursor || k.marked;
    const bool none = flags == 0;
    // A selected row gives a note here even in multi-selection, where k.cursor is false.
    QlBookNote *cursorNote = k.cursor || selIndexPath().section >= 0 ? noteFromIndexPath(selIndexPath()) : nullptr;
    // Shared by the commands that reshape the tree: levels, new siblings, merging and grouping.
    const bool structural = !k.reviewing && !disableEdit && !maskMode && k.editable;

    // Emphasis as masks belongs to the quick search's outline; elsewhere the key passes on.
    if (c == QLatin1String("SetEmphasisHighlightOutline") && !currTopic.isEmpty() && !deckMode() &&
        m_host->isQuickSearchOutline(this)) {
        // checked is optional and is written only by commands that have an on or off state.
        if (checked)
            *checked = maskMode;
        return true;
    }
    if (c == QLatin1String("SnippetMode")) {
        if (deckMode())
            return false;
        if (checked)
            *checked = m_foldScale <= 0.5;
        return true;
    }
    if (c == QLatin1String("EditDeleteNote") && target && k.editable && !k.reviewing && !disableEdit &&
        !focusBookMode())
        return true;
    if (c == QLatin1String("EditCopy") || c == QLatin1String("EditCopyLink") ||
        c == QLatin1String("EditReference")) {
        // A deck or book focus answers no outright. A missing target merely falls through, which
        // ends as undecided.
        if (deckMode() || focusBookMode())
            return false;
        if (target && k.editable && !k.reviewing)
            return true;
    }
    if (c == QLatin1String("EditCut")) {
        if (deckMode() || focusBookMode())
            return false;
        // Cutting also needs editing to be enabled, which copying does not.
        if (target && k.editable && !k.reviewing && !disableEdit)
            return true;
    }
    if (c == QLatin1String("EditPaste")) {
        if (deckMode() || focusBookMode())
            return false;
        // No target row is asked for, because paste() makes a new note when no single row is
        // chosen.
        if (!k.reviewing && !m_host->sideNotesEditViewOpen() && k.editable)
            return !disableEdit;
    }
    if ((c == QLatin1String("ViewExpandAll") || c == QLatin1String("ViewCollapseAll")) && none)
        return !deckMode() && !focusBookMode();
    if ((c == QLatin1String("SortOutlinePage") || c == QLatin1String("SortOutlineDate")) && none) {
        if (deckMode())
            return false;
        return k.editable && !focusBookMode();
    }
    if ((c == QLatin1String("ViewExpandRows") || c == QLatin1String("ViewCollapseRows")) && none) {
        if (deckMode() || focusBookMode())
            return false;
        if (target)
            return true;
    }
    if (c == QLatin1String("FocusParent") && focusHeader() && !deckMode())
        return true;
    // The row needs a widget, since keyDown carries this out through the row's cell.
    if (c == QLatin1String("FocusNote") && k.cursor && !deckMode() && widgetForRow(selIndexPath()) &&
        cursorNote && !cursorNote->summary())
        return true;
    if (c == QLatin1String("Research")) {
        if (k.selectedCount > 1)
            return false;
        if (!k.editorBusy && cursorNote && !m_lockNewSibling && m_host->enableWiki()) {
            // Research needs text to work on: a question part that is a string, or some
            // highlighted text.
            const QVariant part = cursorNote->autoQuestionPart(cursorNote->textFirst());
            if (part.typeId() == QMetaType::QString || !cursorNote->highlight_text().isEmpty())
                return true;
        }
    }
    if (keysIsNoteCommand(c)) {
        // Cards in a deck accept tagging as their one note command.
        if (deckMode() && c != QLatin1String("EditTagNote"))
            return false;
        // These commands run on a single row's cell, so several chosen rows refuse them; deleting
        // handles many.
        if (c != QLatin1String("EditDeleteNote") && k.selectedCount > 1)
            return false;
        // m_lockNewSibling is still set shortly after an earlier note command, so a repeated key
        // is refused here too.
        if (!k.editorBusy && cursorNote && !m_lockNewSibling && !disableEdit && k.editable) {
            if (c == QLatin1String("EditUnmergeNote"))
                return cursorNote->hasMerged();
            // Text recognised before can be corrected, as the row's menu offers.
            if (c == QLatin1String("EditOCRNote"))
                return cursorNote->canOCR() || cursorNote->canOCRcorrection();
            if (c == QLatin1String("EditTextMode")) {
                if (checked)
                    *checked = cursorNote->textFirst();
                return cursorNote->canTextFirst() && !cursorNote->canOCR();
            }
            if (c.startsWith(QLatin1String("EditColorNoteIndex"))) {
                if (checked)
                    *checked = c.mid(18).toInt() ==
                               QlHighlightStyle::highStyleColorTypeForStyle(cursorNote->highlight_style());
                return true;
            }
            return true;
        }
    }
    if (c == QLatin1String("ToggleExpand") && none) {
        if (deckMode() || focusBookMode())
            return false;
        // The selected row is enough here, with or without multi-selection.
        if (selIndexPath().section >= 0)
            return true;
    }
    // A search counts as blocking because the rows shown are then not the whole tree.
    const bool levelBlocked = deckMode() || focusBookMode() || k.searching;
    if ((c == QLatin1String("EditOutlineIncLevel") || c == QLatin1String("EditOutlineDecLevel")) && none) {
        if (levelBlocked)
            return false;
        if (structural && target)
            return true;
    }
    if (c == QLatin1String("NewSiblingNote") && none) {
        if (levelBlocked)
            return false;
        if (structural && k.cursor && !m_lockNewSibling)
            return true;
    }
    if (c == QLatin1String("EditMergeChildren") && none) {
        if (levelBlocked)
            return false;
        // Takes the row under the cursor or a single marked row; canMergeChildren has the last
        // word.
        if (structural && ((isEditing() && k.selectedCount == 1) || k.cursor))
            return canMergeChildren();
    }
    if (c == QLatin1String("EditMergeNotes") && none) {
        if (levelBlocked)
            return false;
        if (structural && k.selectedCount > 1)
            return true;
    }
    if ((c == QLatin1String("EditGroupNotes") || c == QLatin1String("EditLinkNotes")) && none) {
        if (levelBlocked)
            return false;
        if (structural && k.selectedCount >= 1)
            return true;
    }
    // An empty list leaves the arrows to others, as there is no row to move to.
    if (keysIsArrow(c) && (flags == 0 || flags == kShiftFlag))
        return !m_infoLst.isEmpty();
    // Undecided, which canProcessKeyDown turns into a no.
    return std::nullopt;
}

bool DigestTableView::canProcessKeyDown(const QString &input, int flags, bool *checked)
{
    QString c = input;
    // Tab becomes the deeper level and Shift+Tab the shallower. The flags are cleared because the
    // level rules accept no modifier; left set, Shift+Tab would match none of them. keyDown
    // repeats this translation.
    if (c == QLatin1String("\t") && (flags == 0 || flags == kShiftFlag)) {
        c = flags == 0 ? QStringLiteral("EditOutlineIncLevel") : QStringLiteral("EditOutlineDecLevel");
        flags = 0;
    }
    // While the list's own popover is up, its keys are the popover's.
    if (height() < 80 || m_popover)
        return false;
    return keyRule(c, flags, checked).value_or(false);
}

// ----- Carrying out -----

void DigestTableView::keyDown(const QString &input, int flags)
{
    // A menu or tip left open belongs to the row or place the key is about to move from.
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(true);
    m_host->dismissBookTipsFrom(this);
    QString c = input;
    if (c == QLatin1String("\t") && (flags == 0 || flags == kShiftFlag)) {
        c = flags == 0 ? QStringLiteral("EditOutlineIncLevel") : QStringLiteral("EditOutlineDecLevel");
        flags = 0;
    }
    const bool none = flags == 0;
    // Taken once, before the command runs, so the branches below judge the selection as it was
    // when the key arrived.
    const KeyState k = keyState();
    const TableIndex sel = selIndexPath();
    QlBookNote *cursorNote = sel.section >= 0 ? noteFromIndexPath(sel) : nullptr;
    const std::shared_ptr<QlModelTool> tool = modelTool();

    if (c == QLatin1String("SetEmphasisHighlightOutline")) {
        if (currTopic.isEmpty() || deckMode())
            return;
        // Quick search editing is asked for before the masks are toggled when editing is disabled.
        if (disableEdit)
            m_host->quickSearchEdit();
        m_host->toggleQuickSearchMaskMode();
    } else if (c == QLatin1String("SnippetMode")) {
        switchSnippet();
    } else if (c == QLatin1String("FocusParent")) {
        focusParent();
    } else if (c == QLatin1String("FocusNote")) {
        if (auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(sel)); cell && k.cursor)
            cell->focusCurrentNote();
    } else if (c == QLatin1String("EditDeleteNote")) {
        // Mask mode lets the command through although editing is disabled; cutting and pasting
        // have the same exception.
        if (disableEdit && !maskMode)
            return;
        if (k.cursor || k.marked)
            multiDelete();
    } else if ((c == QLatin1String("ViewExpandAll") || c == QLatin1String("ViewCollapseAll")) && none) {
        expandOrCollapseAll(c == QLatin1String("ViewExpandAll"));
    } else if ((c == QLatin1String("ViewExpandRows") || c == QLatin1String("ViewCollapseRows")) && none) {
        multiExpandOrCollapse(c == QLatin1String("ViewExpandRows"));
    } else if ((c == QLatin1String("SortOutlinePage") || c == QLatin1String("SortOutlineDate")) && none) {
        if (currTopic.isEmpty() || !tool)
            return;
        const bool page = c == QLatin1String("SortOutlinePage");
        tool->beginUndoGroup(page ? QStringLiteral("topicSortPage") : QStringLiteral("topicSortDate"),
                             {{QStringLiteral("topicid"), currTopic}});
        const QString focus = m_host->topicFocusNoteId();
        // A search focus counts as no note, so the whole topic is sorted; with a focus note the
        // sort starts from that note.
        const bool onNote = !focus.isEmpty() && !focus.startsWith(QLatin1String("SEARCH:"));
        if (page) {
            if (onNote)
                tool->sortNotesByPage(focus);
            else
                tool->sortTopicNotesByPage(currTopic);
        } else {
            if (onNote)
                tool->sortNotesByDate(focus);
            else
                tool->sortTopicNotesByDate(currTopic);
        }
        // The topic is marked dirty inside the undo group. The reload follows the closed group,
        // and the notification comes last, when this list already shows the new order.
        tool->setTopicDirty(currTopic);
        tool->endUndoGroup();
        loadBookNotes(nullptr);
        postKeys(QStringLiteral("RefreshAfterDBChange"), this,
             {{QStringLiteral("topicid"), currTopic}, {QStringLiteral("norefreshhighlights"), true}});
    } else if (c == QLatin1String("Research") ||
               (keysIsNoteCommand(c) && c != QLatin1String("EditDeleteNote"))) {
        if (sel.section < 0 || m_lockNewSibling)
            return;
        // Set before the command runs, so a repeated key within 400 ms returns above instead of
        // starting a second command on the same row.
        m_lockNewSibling = true;
        if (auto *cell = qobject_cast<DigestTableViewCell *>(widgetForRow(sel)))
            cell->doCommand(c);
        DelayedCall::perform(this, QStringLiteral("delayCancelLockSibling"), 400,
                             [this] { m_lockNewSibling = false; });
    } else if (c == QLatin1String("EditCopy") || c == QLatin1String("EditCopyLink") ||
               c == QLatin1String("EditReference") || c == QLatin1String("EditCut")) {
        if (c == QLatin1String("EditCut") && disableEdit && !maskMode)
            return;
        copyToPasteboard(c);
    } else if (c == QLatin1String("EditPaste")) {
        paste();
    } else if (c == QLatin1String("ToggleExpand") && none) {
        if (!cursorNote || !tool)
            return;
        // The undo group makes the fold one step to take back.
        tool->beginUndoGroup(QStringLiteral("mindmapToggle"),
                             {{QStringLiteral("noteid"), cursorNote->noteid()}, {QStringLiteral("topicid"), currTopic}});
        expandOrCollapseNote(cursorNote);
        tool->endUndoGroup();
    } else if ((c == QLatin1String("EditOutlineIncLevel") || c == QLatin1String("EditOutlineDecLevel")) && none) {
        const bool inc = c == QLatin1String("EditOutlineIncLevel");
        // One row goes by its id; marked rows use the multi-row versions, which find their rows
        // themselves.
        if (k.cursor && cursorNote) {
            if (inc)
                increaseLineLevel(cursorNote->noteid());
            else
                decreaseLineLevel(cursorNote->noteid());
        } else if (k.marked) {
            if (inc)
                increaseMultiLineLevel();
            else
                decreaseMultiLineLevel();
        }
    } else if (c == QLatin1String("NewSiblingNote") && none) {
        if (!k.cursor || m_lockNewSibling || disableEdit || maskMode)
            return;
        m_lockNewSibling = true;
        // createGroupFor takes a position in m_infoLst, not a TableIndex, so the row under the
        // cursor is looked up there.
        createGroupFor(int(m_infoLst.indexOf(rowFromIndexPath(sel))), false, true, true);
        DelayedCall::perform(this, QStringLiteral("delayCancelLockSibling"), 400,
                             [this] { m_lockNewSibling = false; });
    } else if (c == QLatin1String("EditMergeChildren") && none) {
        mergeChildren();
    } else if ((c == QLatin1String("EditMergeNotes") || c == QLatin1String("EditGroupNotes")) && none) {
        multiGroup(c == QLatin1String("EditMergeNotes"));
    } else if (keysIsArrow(c) && (flags == 0 || flags == kShiftFlag)) {
        arrowKey(c, flags == kShiftFlag);
    }
}

void DigestTableView::copyToPasteboard(const QString &command)
{
    // Multi-selection copies its marked rows, otherwise the cursor's row is the one copied.
    // Nothing is removed here, even for a cut: the command is passed to each note, which builds
    // the item for it.
    QList<TableIndex> rows;
    if (isEditing())
        rows = sortedIndexPathsForSelectedRows();
    else if (selIndexPath().section >= 0)
        rows << selIndexPath();
    QList<QVariantMap> items;
    for (const TableIndex &i : std::as_const(rows)) {
        QlBookNote *note = noteFromIndexPath(i);
        // Rows without a note or an id are left out, so the counts shown below may be smaller than
        // the number of chosen rows.
        if (!note || note->noteid().isEmpty())
            continue;
        items << note->pasteboardItemForCommand(command);
    }
    // Returning here leaves the clipboard as it was.
    if (items.isEmpty())
        return;
    // The clipboard takes ownership of the items object, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(new QlPasteboardItems(items));
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(QStringLiteral("Outline") + command, {{QStringLiteral("count"), int(items.size())}});
    if (command == QLatin1String("EditCopy"))
        showHUD(tr("CopyNoteMsg %1").arg(items.size()));
    else if (command == QLatin1String("EditReference"))
        showHUD(tr("RefNoteMsg %1").arg(items.size()));
    else if (command == QLatin1String("EditCopyLink"))
        showHUD(tr("LinkCopyied"));
    else
        showHUD(tr("NoteCut"));
}

void DigestTableView::paste()
{
    if (disableEdit && !maskMode)
        return;
    if (!m_host->pastable()) {
        showHUD(tr("PasteEmptyWarning"));
        return;
    }
    OutlineRow *row = nullptr;
    if (isEditing()) {
        const QList<TableIndex> rows = sortedIndexPathsForSelectedRows();
        // One marked row is a clear target. With none or several marked, row stays null and a new
        // note is made.
        if (rows.size() == 1)
            row = rowFromIndexPath(rows.first());
    } else {
        row = rowFromIndexPath(selIndexPath());
    }
    if (!row) {
        // A new note at the end takes the paste; during a search the tree is not whole, so
        // the note would be written into child lists rebuilt from shown rows only.
        if (refuseOnSearch())
            return;
        lockSelChange = true;
        const TableIndex made = createGroupFor(int(m_infoLst.size()), false, false);
        lockSelChange = false;
        row = rowFromIndexPath(made);
    }
    // Making the note can fail, and then nothing is announced.
    if (!row || !row->note)
        return;
    // The same notification that a drop posts, with the clipboard in place of the dragged
    // pasteboard, so pasted and dropped items take one path.
    postKeys(QStringLiteral("DragToNote"), this,
         {{QStringLiteral("draggingPasteboard"), clipboardPasteboard()},
          {QStringLiteral("note"), QVariant::fromValue(row->note->objectId())}});
}

// ----- Cursor -----

TableIndex DigestTableView::firstVisibleRow() const
{
    const QList<TableIndex> shown = indexesForVisibleRows();
    for (const TableIndex &i : shown) {
        // Skips a row cut off at the top. With the offset at 100, a row starting at 99.6 still
        // counts, one at 60 does not. If no row starts in view, as with one very tall row, the
        // first shown is used; {-1, -1} means none is shown.
        if (rectForRow(i).top() >= contentOffset() - 0.5)
            return i;
    }
    return shown.isEmpty() ? TableIndex{-1, -1} : shown.first();
}

TableIndex DigestTableView::lastVisibleRow() const
{
    const QList<TableIndex> shown = indexesForVisibleRows();
    return shown.isEmpty() ? TableIndex{-1, -1} : shown.last();
}

void DigestTableView::syncMultiSelection()
{
    const TableIndex sel = selIndexPath();
    // The anchor may point to a row that no longer exists. It is then dropped, and the function
    // returns with the selection untouched.
    const TableIndex anchor = rowFromIndexPath(m_shiftStartIndexPath) ? m_shiftStartIndexPath : TableIndex{-1, -1};
    if (!isEditing() || sel.section != 0 || anchor.section != 0)
        return;
    m_selNotes.clear();
    clearSelection();
    // The range may run either way: cursor 2 and anchor 5, or the reverse, both give rows 2 to 5.
    const int from = std::min(sel.row, anchor.row);
    const int to = std::max(sel.row, anchor.row);
    QList<TableIndex> rows;
    for (int r = from; r <= to; ++r) {
        rows << TableIndex{0, r};
        // The chosen notes are also kept by id, which stays the same when row numbers shift.
        if (const OutlineRow *row = rowFromIndexPath({0, r}))
            m_selNotes.insert(row->noteid);
    }
    // Rows are selected after the reload, so the selection is applied to the rebuilt list.
    reloadData();
    for (const TableIndex &i : std::as_const(rows))
        selectRow(i);
}

void DigestTableView::afterCursorMove(ScrollPosition position)
{
    const TableIndex sel = selIndexPath();
    if (sel.section < 0)
        return;
    // The range is settled before scrolling, since it reloads the rows. The selection change is
    // announced with a delay, so a held arrow key does not announce each row.
    syncMultiSelection();
    scrollToRow(sel, position, false);
    delaySelChange();
}

void DigestTableView::arrowKey(const QString &c, bool shift)
{
    const TableIndex sel = selIndexPath();
    const bool searching = !m_innerFocusSearchText.isEmpty() || !focusSearchText.isEmpty();
    // A Shift range is a multi-selection: every row of it is shown chosen, not the cursor alone.
    // It starts in the pane as a whole, as a Shift-click does, so the pane's edit bar and map
    // follow it; a list with no pane above it switches alone.
    if (shift && !isEditing() && !m_host->beginPaneMultiSelection()) {
        setEditing(true);
        setAllowsMultipleSelection(true);
    }
    if (c == kArrowLeft || c == kArrowRight) {
        QlBookNote *note = sel.section >= 0 ? noteFromIndexPath(sel) : nullptr;
        // Left and Right fold or unfold for a plain cursor on a note. With Shift, in
        // multi-selection, during a search or without a note they page instead.
        if (!shift && !isEditing() && note && !searching) {
            // open means that the note can be folded: it has children and is no summary. Whether
            // it is folded now is _mindclose().
            const bool open = !note->mindlinks().isEmpty() && !note->summary();
            // A fold by the arrows is kept as the fold key's is: saved with its undo step.
            // Left alone in memory, the next reload from the store took it back.
            const std::shared_ptr<QlModelTool> tool = modelTool();
            auto toggle = [&](QlBookNote *n) {
                if (tool)
                    tool->beginUndoGroup(QStringLiteral("mindmapToggle"),
                                         {{QStringLiteral("noteid"), n->noteid()}, {QStringLiteral("topicid"), currTopic}});
                expandOrCollapseNote(n);
                if (tool)
                    tool->endUndoGroup();
            };
            if (c == kArrowLeft) {
                if (open && !note->_mindclose()) {
                    toggle(note);
                } else if (OutlineRow *row = rowFromIndexPath(sel); row && row->parentNote && row->parentNote->note) {
                    // Read before the toggle, which may rebuild the rows. Left on a leaf or a
                    // folded note thus toggles the parent and asks for the focus to go there.
                    QlBookNote *parent = row->parentNote->note;
                    toggle(parent);
                    postKeys(QStringLiteral("FocusNoteInDigestView"), this,
                         {{QStringLiteral("note"), QVariant::fromValue(parent->objectId())}});
                }
            } else if (open && note->_mindclose()) {
                toggle(note);
            }
            // Returns even when nothing was folded, so Right on an open note does not turn into
            // paging.
            return;
        }
        // Paging.
        const qreal page = height() * 0.9;
        TableIndex to;
        bool continueAsLine = false;
        if (c == kArrowLeft) {
            // A page is nine tenths of the height, so some rows stay in view. With height 500 and
            // offset 300 it is 450, and the result stops at 0.
            setContentOffset(std::max<qreal>(0, contentOffset() - page));
            to = firstVisibleRow();
            continueAsLine = true;
        } else {
            const qreal y = contentOffset() + page;
            // With height 500 and offset 300, y is 750. Content of 1200 ends within 1250, so the
            // list stops at 700 and the cursor takes the last row; content of 2000 scrolls to 750
            // and the cursor takes the first visible row.
            if (contentHeight() <= y + height()) {
                setContentOffset(std::max<qreal>(0, contentHeight() - height()));
                to = lastVisibleRow();
            } else {
                setContentOffset(std::max<qreal>(0, y));
                to = firstVisibleRow();
                continueAsLine = true;
            }
        }
        // Compared before the cursor is set, for the step below.
        const bool same = to == sel;
        setSelIndexPathReloadShift(to, true, shift);
        // None, since the page has just been placed and centring the cursor would shift it.
        afterCursorMove(ScrollPosition::None);
        // A page that leaves the cursor on the same row goes on as a single line step, so the key
        // does not get stuck on a tall row. The call passes Up or Down, so it cannot come back
        // here.
        if (same && continueAsLine)
            arrowKey(c == kArrowLeft ? kArrowUp : kArrowDown, shift);
        return;
    }
    TableIndex to = sel;
    if (sel.section < 0) {
        // Without a cursor, Up and Down both start at the first visible row.
        to = firstVisibleRow();
    } else if (c == kArrowUp) {
        if (sel.row > 0) {
            to = {sel.section, sel.row - 1};
        } else {
            // Looks for the nearest earlier section with rows: from section 2, row 0, with section
            // 1 empty, it goes to the last row of section 0. If there is none, the cursor stays
            // where it is.
            for (int s = sel.section - 1; s >= 0; --s) {
                if (numberOfRows(s) > 0) {
                    to = {s, numberOfRows(s) - 1};
                    break;
                }
            }
        }
    } else {
        if (sel.row < numberOfRows(sel.section) - 1) {
            to = {sel.section, sel.row + 1};
        } else {
            // The same search downwards, landing on the first row of the next section that has
            // any.
            for (int s = sel.section + 1; s < numberOfSections(); ++s) {
                if (numberOfRows(s) > 0) {
                    to = {s, 0};
                    break;
                }
            }
        }
    }
    setSelIndexPathReloadShift(to, true, shift);
    // A line step keeps the cursor's row in the middle, so the rows around it stay in view.
    afterCursorMove(ScrollPosition::Middle);
}
