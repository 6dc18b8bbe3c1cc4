// SPDX-License-Identifier: AGPL-3.0-or-later
// Key commands the root controller offers the study board. The board answers its own (the view
// modes, the notebook search, undo and redo) and hands the rest down its panes in a fixed order: the quick-search
// list, the draft map (document alone), the notebook pane (unless the document's contents view
// is on screen), and last the document pane, which takes nothing while the notebook fills the
// board. A pane that refuses passes the command on.
#include "BoardKeyCommands.h"
#include "QlUIZizidozevuController.h"

#include <app/QlUIKeyProcess.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapScrollView.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kCommand = 0x100000;
constexpr int kShift = 0x20000;

bool is(const QString &key, const char *name)
{
    return key == QLatin1String(name);
}

int displayModeCommand(const QString &key)
{
    if (is(key, "FullNotesMode"))
        return 0;
    if (is(key, "SideNotesMode"))
        return 1;
    if (is(key, "BookMode"))
        return 2;
    return -1;
}

int notebookModeCommand(const QString &key)
{
    if (is(key, "OutlineMode"))
        return NoteSearchViewController::OutlineIndex;
    if (is(key, "MindmapMode"))
        return NoteSearchViewController::MindMapIndex;
    if (is(key, "HybridMode"))
        return NoteSearchViewController::HybridIndex;
    return -1;
}

QlUIKeyProcess *shownKeyView(QWidget *view)
{
    return view && view->isVisible() ? dynamic_cast<QlUIKeyProcess *>(view) : nullptr;
}

// Linking, tagging and colouring act on the notes of the map or the notebook, never on the
// quick-search list's.
bool passesQuickSearch(const QString &key)
{
    return is(key, "EditLinkNotes") || is(key, "EditTagNote")
           || key.startsWith(QLatin1String("EditColorNoteIndex"));
}

bool isZoomKey(const QString &key)
{
    return is(key, "=") || is(key, "-") || is(key, "MindMapZoomIn") || is(key, "MindMapZoomOut")
           || is(key, "PdfZoomIn") || is(key, "PdfZoomOut");
}

} // namespace

bool QlUIZizidozevuController::documentTakesZoom(const QString &key, int flags) const
{
    if (!isZoomKey(key) || m_displayMode != 1 || !m_detail || !m_detail->view())
        return false;
    // The widget that has the keys in this window (also while another window is active).
    QWidget *focus = m_root->window() ? m_root->window()->focusWidget() : nullptr;
    if (!focus || !m_detail->view()->isAncestorOf(focus))
        return false;
    return documentPane()->canProcessKeyDown(key, flags, nullptr);
}

// The panes between the board's own commands and the document pane, in the order they are
// asked.
QList<QlUIKeyProcess *> QlUIZizidozevuController::keyPanes(const QString &key) const
{
    QList<QlUIKeyProcess *> panes;
    if (QWidget *panel = m_quickSearchPanel; panel && panel->isVisible() && !passesQuickSearch(key)) {
        if (QlUIKeyProcess *list = shownKeyView(digestTableViewInSearch()))
            panes << list;
        else if (QlUIKeyProcess *own = shownKeyView(panel))
            panes << own;
    }
    if (m_displayMode == 2) {
        if (QlUIKeyProcess *draft = shownKeyView(draftMindMap()))
            panes << draft;
    }
    // The notebook leaves the board for the document alone (after its slide out); its views
    // must not take the document's keys meanwhile. While the document's contents view is on
    // screen its rows take the arrow and page keys, so the notebook is passed over too.
    if (m_displayMode != 2 && !documentPane()->contentsViewShown())
        panes << m_notebookPane;
    return panes;
}

bool QlUIZizidozevuController::canProcessKeyDown(const QString &key, int flags, bool *checked)
{
    // Behind the library the board takes nothing.
    if (isViewHidden())
        return false;
    BoardKeyCommands *table = BoardKeyCommands::installed();
    if (table && table->canProcess(*this, key, flags, checked))
        return true;
    // The view commands are the board's while it shows; behind the library it leaves them
    // (the panes below answer for themselves).
    if (const int mode = displayModeCommand(key); mode >= 0) {
        if (checked)
            *checked = zizidozevuMode() == key;
        return flags == 0 && !isViewHidden();
    }
    if (notebookModeCommand(key) >= 0) {
        if (checked)
            *checked = notebookMode() == key;
        // The notebook's views are chosen only while the notebook shows.
        return flags == 0 && !isViewHidden() && m_displayMode != 2;
    }
    if (is(key, "NotebookSearch"))
        return flags == 0 && !isViewHidden();
    // While the guidance covers the board only the commands above are taken.
    if (backView && !backView->isHidden())
        return false;
    BoardDocumentPane *pane = documentPane();
    if (is(key, "z") && flags == kCommand)
        return pane->canUndo();
    if (is(key, "z") && flags == (kCommand | kShift))
        return pane->canRedo();
    if (is(key, "EditCopy") && flags == 0 && m_displayMode != 0
        && pane->canProcessKeyDown(key, flags, checked))
        return true;
    if (documentTakesZoom(key, flags))
        return true;
    for (QlUIKeyProcess *next : keyPanes(key)) {
        if (next->canProcessKeyDown(key, flags, checked))
            return true;
    }
    if (m_displayMode == 0)
        return false;
    return pane->canProcessKeyDown(key, flags, checked);
}

void QlUIZizidozevuController::keyDown(const QString &key, int flags)
{
    if (BoardKeyCommands *table = BoardKeyCommands::installed();
        table && !isViewHidden() && table->process(*this, key, flags))
        return;
    if ((displayModeCommand(key) >= 0 || notebookModeCommand(key) >= 0) && isViewHidden())
        return;
    if (const int mode = displayModeCommand(key); mode >= 0) {
        // The editor closes before the display changes under it.
        documentPane()->closeSideNoteEditor();
        // Organising and reviewing, the choice is the split a new start brings back.
        if (m_studyMode == 2 || m_studyMode == 3) {
            setBookSplitMode(mode);
            return;
        }
        // Reading and note-taking show the document alone (reading under a bar that spans the
        // board and would cover the notebook): the notebook beside the document or alone is how
        // organising shows it, under the notebook's own bar.
        if ((m_studyMode == 0 || m_studyMode == 1) && mode != 2) {
            setStudyMode(2);
            setBookSplitMode(mode);
            return;
        }
        switch (mode) {
        case 0:
            notebookViewMode();
            break;
        case 1:
            booknotesViewMode();
            break;
        default:
            bookViewMode();
            break;
        }
        return;
    }
    if (const int view = notebookModeCommand(key); view >= 0) {
        // A card under review leaves its editor before the notebook's view changes.
        if (documentPane()->sideNotesReviewing())
            documentPane()->closeSideNoteEditor();
        // A popover (the notes search above all) would stay over the view chosen under it.
        // The organising notes search is the outline beside the map: with the notebook's own
        // outline chosen it would lie over that outline's rows.
        dismissPopover();
        if (view != NoteSearchViewController::MindMapIndex && organizeSearchShown())
            closeOrganizeSearch(true);
        m_notebookPane->setSegHybridIndex(view);
        m_notebookPane->switchViewHybrid();
        // The keys go to the view chosen, once the menu it was chosen from has given them
        // back: left in the view hidden, they went on to the notebook bar's More button, where
        // Return made a new note.
        QPointer<NoteSearchViewController> pane = m_notebookPane;
        QTimer::singleShot(0, m_notebookPane, [pane] {
            mindmap::MindMapScrollView *map = pane ? pane->noteMindMap() : nullptr;
            QWidget *mapView = map && map->isVisible() ? static_cast<QWidget *>(map->mindmapView()) : nullptr;
            QWidget *outline = pane ? static_cast<QWidget *>(pane->noteTableView()) : nullptr;
            QWidget *shown = pane && pane->segIndex() == NoteSearchViewController::MindMapIndex
                                 ? mapView
                                 : outline && outline->isVisible() ? outline : mapView;
            QWidget *keys = QApplication::focusWidget();
            if (shown && shown->isVisible() && !(keys && (keys == shown || shown->isAncestorOf(keys))))
                shown->setFocus(Qt::OtherFocusReason);
        });
        return;
    }
    BoardDocumentPane *pane = documentPane();
    if (is(key, "NotebookSearch") && flags == 0 && !isViewHidden()) {
        pane->showBar(true);
        showNotebookSearch();
        return;
    }
    if (is(key, "z") && flags == kCommand) {
        undo(nullptr);
        return;
    }
    if (is(key, "z") && flags == (kCommand | kShift)) {
        redo(nullptr);
        return;
    }
    // Copy and research go to the reader while it has a text selection, then to the quick-search
    // list, then to the contents view or the notebook, and last to the reader.
    if ((is(key, "EditCopy") || is(key, "Research")) && flags == 0) {
        const auto take = [&key, flags](QlUIKeyProcess *target) {
            if (!target || !target->canProcessKeyDown(key, flags, nullptr))
                return false;
            target->keyDown(key, flags);
            return true;
        };
        const auto reader = [&] {
            if (!pane->canProcessKeyDown(key, flags, nullptr))
                return false;
            pane->keyDown(key, flags);
            return true;
        };
        if (pane->hasTextSelection() && reader())
            return;
        if (QWidget *panel = m_quickSearchPanel; panel && panel->isVisible()
            && take(shownKeyView(digestTableViewInSearch())))
            return;
        if (pane->contentsViewShown()) {
            reader();
            return;
        }
        if (!take(m_notebookPane))
            reader();
        return;
    }
    // Ctrl+plus and Ctrl+minus zoom what the user is looking at: the page that has the keys.
    if (documentTakesZoom(key, flags)) {
        pane->keyDown(key, flags);
        return;
    }
    for (QlUIKeyProcess *next : keyPanes(key)) {
        if (next->canProcessKeyDown(key, flags, nullptr)) {
            next->keyDown(key, flags);
            return;
        }
    }
    if (m_displayMode != 0 && pane->canProcessKeyDown(key, flags, nullptr))
        pane->keyDown(key, flags);
}

DigestTableView *QlUIZizidozevuController::digestTableViewInSearch() const
{
    QWidget *panel = m_quickSearchPanel;
    if (!panel || !panel->isVisible())
        return nullptr;
    if (auto *list = dynamic_cast<DigestTableView *>(panel))
        return list;
    return panel->findChild<DigestTableView *>();
}

mindmap::MindMapScrollView *QlUIZizidozevuController::draftMindMap() const
{
    if (!m_draftMap)
        return nullptr;
    return m_draftMap->findChild<mindmap::MindMapScrollView *>();
}
