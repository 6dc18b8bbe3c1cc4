// SPDX-License-Identifier: AGPL-3.0-or-later
// Selections of the maps and outlines kept in step, the questions every multi-note command
// asks (which map, which notes, may they be edited) and the multi-edit mode. Edit mode is not
// stored: it is the maps' shift mode and the outline's multi-selection editing, switched
// together.
#include "NoteSearchViewController.h"
#include "PaneHelpers.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <mindmap/MapBoardHost.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/Button.h>

#include <QHash>

using mindmap::MindMapCanvas;
using mindmap::MindMapNote;
using mindmap::MindMapScrollView;
using mindmap::MapSelEntry;

namespace {

// A missing map, or a map without its canvas, counts as having no selection, so callers may pass a
// null draft or pane map.
bool hasSelection(const MindMapScrollView *map)
{
    return map && map->mindmapView() && !map->mindmapView()->selViewLst().empty();
}

int selectedNodes(const MindMapScrollView *map)
{
    return map && map->mindmapView() ? int(map->mindmapView()->selViewLst().size()) : 0;
}

// Both flags are needed. When this is false, callers take the outline's current row (selIndexPath)
// instead of its selected rows.
bool multiEditing(const DigestTableView *outline)
{
    return outline && outline->isEditing() && outline->allowsMultipleSelection();
}




} // namespace

// The pane's own table wins over the notes search's outline. The result is null when neither
// exists, so callers check it.
DigestTableView *NoteSearchViewController::selectionOutline() const
{
    return m_table ? m_table.data() : board()->digestTableViewInSearch();
}

MindMapScrollView *NoteSearchViewController::noteMindMapFromSelection() const
{
    return noteMindMapFromSelection(board());
}

// A selection outranks the draft's precedence: with a draft open but two nodes picked in the pane
// map, the pane map is returned. When neither map has a selection the draft is preferred, and the
// result is null when there is no map at all.
MindMapScrollView *NoteSearchViewController::noteMindMapFromSelection(NotebookPaneBoard *board) const
{
    MindMapScrollView *draft = board->draftMindMap();
    if (hasSelection(draft))
        return draft;
    if (hasSelection(m_map))
        return m_map;
    return draft ? draft : m_map.data();
}

// Outline notes come first, then those of the map chosen by noteMindMapFromSelection. The lists
// are joined without removing duplicates, so a note picked in both views appears twice; the size
// of this list is not a count of distinct notes.
QList<QlBookNote *> NoteSearchViewController::selectionNotes() const
{
    QList<QlBookNote *> notes;
    if (DigestTableView *outline = selectionOutline()) {
        if (multiEditing(outline)) {
            for (const TableIndex &index : outline->selectedRows())
                if (QlBookNote *note = outline->noteFromIndexPath(index))
                    notes << note;
        } else if (QlBookNote *note = outline->noteFromIndexPath(outline->selIndexPath())) {
            notes << note;
        }
    }
    if (MindMapScrollView *map = noteMindMapFromSelection(); map && map->mindmapView())
        for (const MapSelEntry &e : map->mindmapView()->selViewLst())
            if (e.note && e.note->note())
                notes << e.note->note();
    return notes;
}

// One refused note makes the whole selection not editable. An empty selection gives true, so
// callers test separately that something is selected. With no host installed, just the draft check
// remains.
bool NoteSearchViewController::isSelectionEditable(bool excludeDrafts) const
{
    mindmap::MapBoardHost *host = mindmap::MapBoardHost::installed();
    for (QlBookNote *note : selectionNotes()) {
        if (host && !host->isNoteEditable(view(), note->noteid()))
            return false;
        if (excludeDrafts && note->draft())
            return false;
    }
    return true;
}

// This concerns the notebook rather than the selection: the host, the board's own flag and the
// side notes' review mode can each refuse.
bool NoteSearchViewController::notebookEditable() const
{
    mindmap::MapBoardHost *host = mindmap::MapBoardHost::installed();
    if (host && !host->isNoteEditable(view(), QString()))
        return false;
    NotebookPaneBoard *b = board();
    return !b->notEditable() && b->sideNotesReviewMode() == 0;
}

// loadNotes puts its text into the table's focusSearchText, so a filtered outline is enough to
// make this true. Merging, regrouping and indenting are disabled while it holds.
bool NoteSearchViewController::focusSearchMode() const
{
    return (m_table && !m_table->focusSearchText.isEmpty()) || (m_map && m_map->focusSearchMode());
}

// When there is a map its shift mode decides alone; the outline's flags are read just in a pane
// without one. This works because edit() switches both maps and the outline in the same call.
bool NoteSearchViewController::isEditing() const
{
    if (MindMapScrollView *map = noteMindMapFromSelection())
        return map->mindmapView() && map->mindmapView()->shiftMode();
    return multiEditing(selectionOutline());
}

// edit() is a toggle, so the comparison is what makes a repeated call with the same value do
// nothing.
void NoteSearchViewController::setEditing(bool on)
{
    if (isEditing() != on)
        edit();
}

// ----- The selection handler -----

void NoteSearchViewController::mindMapSelChanged(const Notification &n)
{
    if (!own(n))
        return;
    NotebookPaneBoard *b = board();
    DigestTableView *L = selectionOutline();
    MindMapScrollView *draft = b->draftMindMap();
    // An outline that is neither the pane's nor the notes search's is ignored, even when it
    // belongs to the same window.
    if (auto *outline = qobject_cast<DigestTableView *>(n.object);
        outline && outline != m_table && outline != b->digestTableViewInSearch())
        return;
    // The handler changes selections itself. If such a change posts this notification again before
    // the handler ends, the nested call stops here, so the two views cannot keep updating each
    // other.
    if (m_inSelectionChange)
        return;
    // The flag is cleared at the very end, so a return added between here and there would leave
    // the handler deaf to later changes.
    m_inSelectionChange = true;

    MindMapScrollView *M = nullptr;
    // With a draft open, a sending widget decides the map: the pane map if the sender lies in it
    // and not in the draft, otherwise the draft. Other senders leave the choice to the current
    // selections.
    if (qobject_cast<QWidget *>(n.object) && draft) {
        M = nbpane::insideView(n.object, m_map) && !nbpane::insideView(n.object, draft) ? m_map.data() : draft;
        // At most one of the two maps holds a selection.
        if (hasSelection(M)) {
            MindMapScrollView *other = M == draft ? m_map.data() : draft;
            if (hasSelection(other))
                other->mindmapView()->setSelViewLst({});
        }
    } else {
        M = noteMindMapFromSelection();
    }
    // This count stands when neither branch below runs. Each branch replaces it with the count of
    // the view it copies from.
    int count = M ? selectedNodes(M) : (L ? int(L->selectedRows().size()) : 0);
    // syncIndex gives the direction: 0, also the default when it is absent, copies the outline's
    // selection to the map, and 1 copies the map's to the outline. edit() sends -1 to copy nothing
    // and just refresh the edit bar.
    const QVariant syncValue = n.userInfo.value(QStringLiteral("syncIndex"));
    const int sync = syncValue.isValid() ? syncValue.toInt() : 0;

    if (sync == 0 && M) {
        count = L ? int(L->selectedRows().size()) : 0;
        QList<QlBookNote *> notes;
        if (multiEditing(L)) {
            for (const TableIndex &index : L->selectedRows())
                if (QlBookNote *note = L->noteFromIndexPath(index))
                    notes << note;
        } else if (QlBookNote *note = L ? L->noteFromIndexPath(L->selIndexPath()) : nullptr) {
            notes << note;
            // A row that the draft map does not show goes to the pane map.
            if (draft && !draft->currNote().isEmpty() && draft->mindmapView() && m_map) {
                bool inDraft = false;
                for (const auto &node : draft->mindmapView()->notes())
                    inDraft = inDraft || node->noteid() == note->noteid();
                // Changing M here also redirects the button checks further down, which then read
                // the pane map's selection.
                if (!inDraft)
                    M = m_map;
            }
        }
        // A pick in the notes search may lie outside the map's focus; the map then leaves it.
        if (!notes.isEmpty() && n.userInfo.value(QStringLiteral("quitFocusIfNeeded")).toBool())
            M->zoomSelectionSetWithFocusCheck(notes);
        else if (!notes.isEmpty())
            M->zoomSelectionSet(&notes);
        else if (M->mindmapView())
            M->mindmapView()->setSelViewLst({});
    } else if (sync == 1 && L) {
        count = M ? selectedNodes(M) : 0;
        // Rows are indexed by note id once, so each selected node is found without another walk
        // through the outline. If a note has several rows, the last one is kept.
        QHash<QString, TableIndex> rows;
        for (int s = 0; s < L->sectionLst().size(); ++s)
            for (int r = 0; r < L->sectionLst().at(s).count; ++r)
                if (QlBookNote *note = L->noteFromIndexPath({s, r}))
                    rows.insert(note->noteid(), {s, r});
        // The picks keep the map's selection order. Nodes without a row in the outline are
        // skipped.
        QList<TableIndex> picked;
        if (M && M->mindmapView())
            for (const MapSelEntry &e : M->mindmapView()->selViewLst())
                if (e.note && rows.contains(e.note->noteid()))
                    picked << rows.value(e.note->noteid());
        for (const TableIndex &index : L->selectedRows())
            L->deselectRow(index);
        for (int i = 0; i < picked.size(); ++i) {
            const TableIndex index = picked.at(i);
            // With three picks, the first two are just selected and the third becomes the current
            // row, the one that may be scrolled to.
            if (i + 1 < picked.size()) {
                L->selectRow(index);
                continue;
            }
            const TableIndex previous = L->selIndexPath();
            const bool multi = multiEditing(L);
            // The current row; the rows redraw outside multi-selection editing.
            L->setSelIndexPathReloadShift(index, !multi, false);
            // In multi-selection editing the current row must also be among the selected rows,
            // since the counts and selectionNotes read those.
            if (multi)
                L->selectRow(index);
            Q_UNUSED(previous)
            const QRectF rect = L->rectForRow(index);
            // A row counts as off screen when no part of it shows. With an offset of 300 and a
            // viewport 400 high, a row starting at 650 stays where it is, while one starting at
            // 710 is scrolled to the top.
            const bool offScreen = rect.bottom() < L->contentOffset() ||
                                   rect.top() > L->contentOffset() + L->viewport()->height();
            if (offScreen)
                L->scrollToRow(index, VirtualTableView::ScrollPosition::Top, true);
        }
        L->updateSelStatus();
        // Nothing on the map matches a row, so the current row is dropped. Its index is copied
        // first because it is needed to redraw that row after the reset.
        if (picked.isEmpty() && L->selIndexPath().section >= 0) {
            const TableIndex old = L->selIndexPath();
            L->setSelIndexPathReloadShift({-1, -1}, false, false);
            L->reloadRows({old});
        }
    }

    // The edit bar follows the selection.
    const int m = selectedNodes(M);
    // Outside multi-selection editing the current row stands for one, so k is at least 1 there. It
    // can be 0 just when the outline is in multi-selection editing and neither view has a pick.
    const int t = multiEditing(L) ? int(L->selectedRows().size()) : 1;
    const int k = std::max(m, t);
    const NotebookPaneEditButtons &e = m_edit;
    auto enable = [](Button *button, bool on) {
        if (button)
            button->setEnabled(on);
    };
    // Both counts must exceed one: count comes from the view being copied, k from the larger of
    // the two selections. Drafts cannot be merged.
    const bool mergeable = count > 1 && isSelectionEditable(true) && !focusSearchMode() && k > 1;
    enable(e.mergeBtn, mergeable);
    const int rowCount = L ? int(L->infoLst().size()) : 0;
    bool nothing = false;
    if (!mergeable && count < 1) {
        nothing = true;
        m_selallBtn->setTitle(tr("ALL"));
        enable(e.copytoBtn, false);
    } else if (k > 0) {
        // Copying asks for the board's permission alone, so it can stay enabled for notes that may
        // not be edited.
        enable(e.copytoBtn, !b->notEditable());
        // With 3 of 10 rows selected the button offers ALL; with 10 of 10 it offers NONE.
        m_selallBtn->setTitle(count < rowCount ? tr("ALL") : tr("NONE"));
    } else {
        m_selallBtn->setTitle(tr("ALL"));
        enable(e.copytoBtn, false);
    }
    m_emptyBtn->hide();
    m_shiftBack->hide();
    // isSelectionEditable is true for an empty selection, so the tests before it keep the buttons
    // disabled when nothing is picked.
    const bool editable = !nothing && k >= 1 && isSelectionEditable();
    for (Button *button : {e.linkBtn, e.deleteBtn, e.colorBtn, e.tagBtn, e.cutBtn, e.questionBtn, e.editmoreBtn})
        enable(button, editable);
    enable(e.regroupBtn, editable && !focusSearchMode());
    enable(e.summaryBtn, editable && M && M->mindmapView() &&
                             M->mindmapView()->getCommonParentInSelection() && isSelectionEditable(true));
    m_inSelectionChange = false;
    DelayedCall::perform(this, QStringLiteral("delayUpdateIndentStatus"), 200, [this] { delayUpdateIndentStatus(); });
}

// ----- Edit mode -----

void NoteSearchViewController::edit()
{
    // Read before anything changes, because the steps below alter the very flags isEditing() looks
    // at.
    const bool wasEditing = isEditing();
    nbpane::paintView(m_snippetBack, nbpane::themeColor(wasEditing ? QlTheme::Role::BookPage : QlTheme::Role::TintForSelected, 0.7));
    if (!wasEditing)
        post(QStringLiteral("CloseFloatMindMap"));
    NotebookPaneBoard *b = board();
    if (b->sketchModeInMap()) {
        if (wasEditing)
            post(QStringLiteral("RefreshCanvasResponder"));
        else if (m_map && m_map->mindmapView())
            m_map->mindmapView()->setFocus();
    }
    const bool mix = isMixMode();
    DigestTableView *L = selectionOutline();
    MindMapScrollView *draft = b->draftMindMap();
    MindMapScrollView *D = draft ? draft : m_map.data();
    if (D) {
        // Both maps are switched so that isEditing() answers the same whichever one it asks.
        // Without a draft the two entries are the same map, and setting it twice changes nothing.
        // Leaving edit mode also clears the selections.
        for (MindMapScrollView *map : {D, m_map.data()}) {
            if (!map || !map->mindmapView())
                continue;
            map->mindmapView()->setShiftMode(!wasEditing);
            if (wasEditing)
                map->mindmapView()->setSelViewLst({});
        }
        m_snippetBtn->setSelected(!wasEditing);
        if (!wasEditing && !mix)
            post(QStringLiteral("MindMapSelChanged"), {{QStringLiteral("syncIndex"), -1}});
    }
    if (L) {
        // The outline may be destroyed during the 200 ms wait, so the delayed reload holds a
        // guarded pointer.
        QPointer<DigestTableView> guard(L);
        auto reloadLater = [this, guard] {
            DelayedCall::perform(this, QStringLiteral("editReload"), 200, [guard] {
                if (guard)
                    guard->reloadData();
            });
        };
        if (wasEditing) {
            L->setAllowsMultipleSelection(false);
            L->setEditing(false);
            reloadLater();
            m_snippetBtn->setSelected(false);
            // The maps' selections were cleared above, so syncing from the map now clears the
            // outline's selection as well.
            if (mix)
                delayUpdateSelection();
        } else {
            L->setMaskMode(false); // the board's cloze button follows
            L->setAllowsMultipleSelection(true);
            L->setEditing(true);
            reloadLater();
            m_snippetBtn->setSelected(true);
            if (mix)
                delayUpdateSelection();
            else
                post(QStringLiteral("MindMapSelChanged"), {{QStringLiteral("syncIndex"), -1}});
        }
    } else if (mix) {
        // Without an outline there are no rows to sync; the notification then just brings the edit
        // bar up to date.
        delayUpdateSelection();
    }
    refreshButtonForEditMode();
    post(QStringLiteral("MultiEditModeChange"));
    // Read again, now for the mode just entered.
    const bool editing = isEditing();
    QlStudyBoard *sb = studyBoard();
    const bool wide = sb && sb->view() && sb->view()->width() >= 600;
    // On a board narrower than 600, or without one, editing hides the snippet button. At 600 or
    // more, and whenever not editing, just draft mode or the presentation display hides it.
    const bool hideSnippet = (wide || !editing) ? (b->draftMode() || b->presentationDisplay()) : true;
    m_snippetBtn->setVisible(!hideSnippet);
    m_snippetBack->setVisible(!hideSnippet);
    m_insertBtn->setVisible(m_containerView->width() >= 360 && m_focusContainer->isHidden() && !editing &&
                            m_insertBtn->isEnabled());
    viewWillLayoutSubviews();
}

// Posts at once, despite its name. Index 1 makes mindMapSelChanged copy the map's selection into
// the outline.
void NoteSearchViewController::delayUpdateSelection()
{
    post(QStringLiteral("MindMapSelChanged"), {{QStringLiteral("syncIndex"), 1}});
}

// A sending widget must lie in the draft map or the pane map. A sender that is not a widget has no
// place to check and toggles the mode directly.
void NoteSearchViewController::toggleEditMode(const Notification &n)
{
    if (!own(n))
        return;
    if (qobject_cast<QWidget *>(n.object)) {
        MindMapScrollView *draft = board()->draftMindMap();
        if (!nbpane::insideView(n.object, draft ? draft : m_map.data()) && !nbpane::insideView(n.object, m_map))
            return;
    }
    edit();
}

void NoteSearchViewController::refreshButtonForEditMode()
{
    const NotebookPaneEditButtons &e = m_edit;
    NotebookPaneBoard *b = board();
    const bool editing = isEditing();
    const int mode = studyMode();
    auto show = [](QWidget *w, bool shown) {
        if (w)
            w->setVisible(shown);
    };
    if (editing) {
        DigestTableView *search = b->digestTableViewInSearch();
        // An outline that can be edited swaps the map's commands for its own: in mode 2, indent
        // and outdent replace link and summary.
        const bool activeOutline = (search && !search->disableEdit) || m_table;
        const bool organizing = mode == 2;
        for (Button *button : {e.deleteBtn, e.copytoBtn, e.mergeBtn, e.tagBtn})
            show(button, true);
        for (Button *button : {e.cutBtn, e.regroupBtn, e.editmoreBtn})
            show(button, organizing);
        for (Button *button : {e.linkBtn, e.summaryBtn})
            show(button, organizing && !activeOutline);
        for (Button *button : {e.indentBtn, e.outdentBtn})
            show(button, organizing && activeOutline);
        // Mode 3 shows the question button in place of the colour button.
        show(e.colorBtn, mode != 3);
        show(e.questionBtn, mode == 3);
        show(m_selallBtn, false);
        show(m_selallBack, false);
        show(b->organizeEditBarView(), true);
    } else {
        // The casts give the braced list a single element type, which the loop needs because it
        // mixes Button and QWidget pointers.
        for (QWidget *w : {static_cast<QWidget *>(e.deleteBtn), static_cast<QWidget *>(e.copytoBtn),
                           static_cast<QWidget *>(e.regroupBtn), static_cast<QWidget *>(e.editmoreBtn),
                           static_cast<QWidget *>(e.summaryBtn), static_cast<QWidget *>(e.linkBtn),
                           static_cast<QWidget *>(e.cutBtn), static_cast<QWidget *>(e.mergeBtn),
                           static_cast<QWidget *>(e.colorBtn), static_cast<QWidget *>(e.tagBtn),
                           static_cast<QWidget *>(e.questionBtn), static_cast<QWidget *>(m_selallBtn),
                           m_selallBack})
            show(w, false);
        show(e.sortBtn, true);
        show(b->organizeEditBarView(), false);
    }
    // This has to follow the code above, since the line gives way to the edit bar and reads
    // whether that bar has just been hidden.
    if (QWidget *line = b->splitBorderLineView()) {
        QWidget *bar = b->organizeEditBarView();
        line->setVisible(mode == 3 && displayMode() == 1 && (!bar || bar->isHidden()));
    }
    MindMapScrollView *M = noteMindMapFromSelection();
    DigestTableView *L = selectionOutline();
    // Visibility was settled above; this decides whether the indent buttons react. A map, if there
    // is one, answers for the selection even when the outline has selected rows.
    const bool selected = M ? hasSelection(M) : (L && !L->selectedRows().isEmpty());
    const bool indent = editing && selected && isSelectionEditable() && !focusSearchMode();
    for (Button *button : {e.indentBtn, e.outdentBtn})
        if (button)
            button->setEnabled(indent);
    // isHidden() reports a widget's own hidden state, so the captions come out right even while
    // the pane itself is off screen. A missing button counts as hidden.
    auto hidden = [](Button *button) { return !button || button->isHidden(); };
    b->setEditCaptionsHidden(hidden(e.indentBtn), hidden(e.outdentBtn), hidden(e.summaryBtn), hidden(e.linkBtn));
}
