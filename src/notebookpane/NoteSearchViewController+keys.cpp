// SPDX-License-Identifier: AGPL-3.0-or-later
// Key commands and drags that reach the notebook pane through the study board: the pane
// decides a few commands itself, refuses edits the selection does not allow, and offers the
// rest to the outline or the map that shows the notes.
#include "NoteSearchViewController.h"

#include <app/AppDelegate.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <reader/BookViewController.h>

#include <QPointer>

#include <algorithm>

using mindmap::MapSelEntry;
using mindmap::MindMapScrollView;

namespace {

// Matched as a prefix: what follows it is read as a number and passed to multicolortype, so
// "EditColorNoteIndex4" gives 4. A tail that is not a number reads as 0.
const QString kColorIndex = QStringLiteral("EditColorNoteIndex");

// Only a view on screen takes drops.
QlDropTarget *dropViewOf(QWidget *view)
{
    // Null and hidden views both come out as null, so checkDragging can pass whatever the board
    // returns without testing it first.
    if (!view || !view->isVisible())
        return nullptr;
    return dynamic_cast<QlDropTarget *>(view);
}

// The button's own hidden flag is tested, not its visibility, so a button inside a hidden parent
// still counts. One faded out to alpha 0 does not, even though it is still enabled.
bool usable(const Button *b)
{
    return b && b->isEnabled() && !b->isHidden() && ViewAnimation::alpha(b) > 0;
}

// Whole names only, case-sensitive. The numbered colour commands can't be matched this way, hence
// the separate startsWith tests on kColorIndex.
bool oneOf(const QString &input, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (input == QLatin1String(n))
            return true;
    return false;
}

} // namespace

// Null without an application delegate or a window. Callers here cast the result to
// BookViewController and test it before use.
QObject *NoteSearchViewController::readerController() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app && window() ? app->bookViewController(window()) : nullptr;
}

// The search result list, when there is one, stands in for the pane's own table. The result can
// still be null, so callers test it.
DigestTableView *NoteSearchViewController::outlineView() const
{
    if (DigestTableView *search = board()->digestTableViewInSearch())
        return search;
    return m_table;
}

// Decides in a fixed order: refusals first, then the commands the pane answers itself, then the
// outline, and last the map. A name that no step settles falls through to the next. The pointer
// checked may be null and is written only for commands that show a tick.
bool NoteSearchViewController::canProcessKeyDown(const QString &input, int flags, bool *checked)
{
    // Menus validate every command name at once: the board is found once per name, and the
    // selection is walked only for the names that depend on it.
    const bool plain = flags == 0;
    // These names are held back only when pressed without modifiers; the noteEdit names below are
    // held back whatever the flags.
    const bool selectionEdit = oneOf(input, {"EditArrangeNotes", "EditMergeChildren", "EditMergeNotes",
                                             "EditGroupNotes", "EditLinkNotes"});
    const bool noteEdit = oneOf(input, {"EditTagNote", "EditColorNote", "EditAddTitle", "EditDeleteNote"})
                          || input.startsWith(kColorIndex);
    if (((plain && selectionEdit) || noteEdit) && !isSelectionEditable())
        return false;
    if (plain && selectionEdit && focusSearchMode())
        return false;
    QlStudyBoard *shown = studyBoard();
    NotebookPaneBoard *b = paneBoardOf(shown);
    // With no study board the mode is -1, which matches neither of the modes tested below (2 and
    // 3).
    const int study = shown ? shown->studyMode() : -1;
    DigestTableView *search = b->digestTableViewInSearch();
    // A search list with editing disabled blocks the commands that would change notes before any
    // view is asked. Deleting, cutting and pasting are blocked with any flags, the new-note
    // commands only without modifiers.
    if (search && search->disableEdit) {
        if (oneOf(input, {"EditDeleteNote", "EditCut", "EditPaste"}))
            return false;
        if (plain && oneOf(input, {"EditNewText", "NewSiblingNote", "NewChildNote"}))
            return false;
    }
    if (plain) {
        if (oneOf(input, {"ImportFromMindMap", "ImportFromEvernote"}))
            return true;
        // Without an open book or PDF this does not refuse outright: the name goes on to the
        // outline and the map, which may still accept it.
        if (input == QLatin1String("CreateNoteFromTOC") || input == QLatin1String("CreateNoteFromPDF")) {
            auto *reader = qobject_cast<BookViewController *>(readerController());
            if (input == QLatin1String("CreateNoteFromTOC") && reader && !reader->currBookMd5Real().isEmpty())
                return true;
            if (input == QLatin1String("CreateNoteFromPDF") && reader && reader->pdfHandle())
                return true;
        }
        // Outside edit mode, or with the button unusable, this and the next two commands are left
        // to the views below.
        if (input == QLatin1String("EditLinkNotes") && usable(m_edit.linkBtn) && isEditing())
            return true;
        if (input == QLatin1String("EditTagNote") && usable(m_edit.tagBtn) && isEditing())
            return true;
        if (input.startsWith(kColorIndex) && usable(m_edit.colorBtn) && isEditing())
            return true;
        // The new-note key answers for the pane only where a note may be added.
        if (input == QLatin1String("EditNewText"))
            return notebookEditable();
        if (input == QLatin1String("DoneMultiEdit") && isEditing())
            return true;
        if (input == QLatin1String("EditMultiSel")) {
            if (checked)
                *checked = isEditing();
            return true;
        }
        if (input == QLatin1String("ViewTextFirst") && !m_currTopic.isEmpty()) {
            if (checked)
                *checked = textFirstMode();
            return true;
        }
        // The answer is final either way, so the outline and the map are not asked about this
        // name. keyDown treats it the same way.
        if (input == QLatin1String("EditArrangeSelection"))
            return canArrangeSelection();
    }
    // Flags are not looked at here. The tick shows when the topic's map style is 1; a topic that
    // can't be found leaves it off.
    if (input == QLatin1String("MindMapVertical") && study == 2 && m_map) {
        if (checked) {
            std::shared_ptr<QlModelTool> tool = modelTool();
            QlTopic *topic = tool ? tool->getTopicFromId(m_currTopic) : nullptr;
            *checked = topic && topic->mapStyle().toInt() == 1;
        }
        return true;
    }
    if (input == QLatin1String("EditSelAll") && b->sideNotesReviewMode() == 0)
        return true;
    // From here on keys belong to the views. While a popover is open or the search bar is being
    // edited they get none, but the pane's own commands above still answer.
    if (m_popover || m_searchBarEditing)
        return false;
    // A view that is not on screen takes no keys: a hidden map would swallow commands meant
    // for the document beside it.
    DigestTableView *outline =
        study == 3 && (shown ? shown->displayMode() : 0) == 2 ? nullptr : (m_table && static_cast<QWidget *>(m_table.data())->isVisible() ? m_table.data() : nullptr);
    bool askMap = true;
    // An editable search list replaces the table as the outline. The map is then asked only
    // outside the zoomed search mode.
    if (search && !search->disableEdit) {
        outline = search;
        askMap = !b->notesSearchZoomMode();
    }
    if (outline && outline->canProcessKeyDown(input, flags, checked))
        return true;
    if (!askMap)
        return false;
    MindMapScrollView *map = noteMindMapFromSelection(b);
    return map && map->isVisible() && map->canProcessKeyDown(input, flags, checked);
}

// Branches that return end the command here. The others, such as DoneMultiEdit, carry on and are
// offered to the outline and then the map, which run them only if their own canProcessKeyDown
// accepts. The test for an editable selection sits in canProcessKeyDown and is repeated here only
// through canArrangeSelection.
void NoteSearchViewController::keyDown(const QString &input, int flags)
{
    const bool plain = flags == 0;
    auto *reader = qobject_cast<BookViewController *>(readerController());
    if (plain) {
        if (input == QLatin1String("ImportFromMindMap"))
            importFromMindmap();
        else if (input == QLatin1String("ImportFromEvernote"))
            importFromEvernote();
        else if (input == QLatin1String("CreateNoteFromTOC") && reader && !reader->currBookMd5Real().isEmpty())
            createNoteFromTOC();
        else if (input == QLatin1String("CreateNoteFromPDF") && reader && reader->pdfHandle())
            createNoteFromPDF();
        else if (input == QLatin1String("DoneMultiEdit"))
            edit();
        else if (input == QLatin1String("EditNewText"))
            newGroupKey();
        else if (input == QLatin1String("EditMultiSel"))
            edit();
        else if (input == QLatin1String("ViewTextFirst"))
            return switchTextFirst();
        else if (input == QLatin1String("EditArrangeSelection")) {
            if (canArrangeSelection())
                arrage();
            return;
        }
        else if (input == QLatin1String("EditLinkNotes") && usable(m_edit.linkBtn) && isEditing())
            return copylink();
        else if (input == QLatin1String("EditTagNote") && usable(m_edit.tagBtn) && isEditing())
            return multitag(nullptr);
    }
    if (input == QLatin1String("MindMapVertical") && studyMode() == 2 && m_map)
        return toggleVerticalMindmap();
    if (plain && input.startsWith(kColorIndex) && usable(m_edit.colorBtn) && isEditing())
        return multicolortype(input.mid(kColorIndex.size()).toInt());
    // Already in edit mode, everything is selected at once. Otherwise edit() is called first and
    // the selection follows after a delay; the QPointer drops that step if the pane is destroyed
    // meanwhile.
    if (input == QLatin1String("EditSelAll")) {
        if (isEditing()) {
            selallToggle(false, true);
        } else {
            edit();
            QPointer<NoteSearchViewController> self(this);
            AsyncTaskManager::performBlockDelay(
                [self] {
                    if (self)
                        self->selallToggle(false, true);
                },
                0.3);
        }
    }
    // A view that is not on screen takes no keys: a hidden map would swallow commands meant
    // for the document beside it.
    DigestTableView *outline =
        studyMode() == 3 && displayMode() == 2 ? nullptr : (m_table && static_cast<QWidget *>(m_table.data())->isVisible() ? m_table.data() : nullptr);
    MindMapScrollView *map = noteMindMapFromSelection();
    bool askMap = true;
    // The same choice of views as in canProcessKeyDown. Keep the two in step, or a command could
    // be validated by one view and run by another.
    if (DigestTableView *search = board()->digestTableViewInSearch(); search && !search->disableEdit) {
        outline = search;
        askMap = !board()->notesSearchZoomMode();
    }
    // At most one view runs the command: the outline comes first, and the map gets it only if the
    // outline declines.
    if (outline && outline->canProcessKeyDown(input, flags, nullptr)) {
        outline->keyDown(input, flags);
        return;
    }
    if (map && askMap && map->isVisible() && map->canProcessKeyDown(input, flags, nullptr))
        map->keyDown(input, flags);
}

// ----- Select all and none -----

void NoteSearchViewController::selall()
{
    selallToggle(true, false);
}

// With toggle set, allOrEmpty is ignored: 3 of 5 rows selected become 5, and 5 of 5 become none.
// Without toggle, allOrEmpty alone decides: true selects all, false clears.
void NoteSearchViewController::selallToggle(bool toggle, bool allOrEmpty)
{
    DigestTableView *search = board()->digestTableViewInSearch();
    // A search list with editing disabled is passed over in favour of the table. The map is
    // touched only when there is no outline at all.
    DigestTableView *outline = search && !search->disableEdit ? search : m_table.data();
    MindMapScrollView *map = board()->draftMindMap() ? board()->draftMindMap() : m_map.data();
    if (outline) {
        const int rows = int(outline->infoLst().size());
        const int selected = int(outline->selectedRows().size());
        if (rows >= 1) {
            if (selected < rows && toggle) {
                for (int r = 0; r < rows; ++r)
                    outline->selectRow({0, r});
            } else if (toggle || !allOrEmpty) {
                outline->clearSelection();
            } else {
                for (int r = 0; r < rows; ++r)
                    outline->selectRow({0, r});
            }
        }
        // Runs for an empty outline too, so the status and the notification go out even when
        // nothing was selected.
        outline->updateSelStatus();
        post(QStringLiteral("MindMapSelChanged"), {{QStringLiteral("syncIndex"), 0}});
        return;
    }
    if (!map || !map->mindmapView())
        return;
    mindmap::MindMapCanvas *canvas = map->mindmapView();
    const int nodes = int(canvas->notes().size());
    const int selected = int(canvas->selViewLst().size());
    std::vector<MapSelEntry> list;
    // The new selection is built in full and handed over in one call; when the test fails the list
    // stays empty, which leaves nothing selected. Null and hidden notes are left out.
    if ((selected < nodes && toggle) || (!toggle && allOrEmpty)) {
        for (auto it = canvas->notes().rbegin(); it != canvas->notes().rend(); ++it)
            if (*it && !(*it)->isHidden())
                list.push_back(MapSelEntry{*it});
    }
    canvas->setSelViewLst(list);
}

// ----- Snippet modes, buttons and text first -----

void NoteSearchViewController::snippet()
{
    if (DigestTableView *outline = outlineView()) {
        outline->switchSnippet();
        updateButtonStatus();
    }
}

void NoteSearchViewController::snippetMindMap()
{
    if (m_map) {
        m_map->switchSnippet();
        updateButtonStatus();
    }
    // The draft map switches its own mode only when there is no main map; otherwise it is just
    // reloaded after the main map has switched.
    if (MindMapScrollView *draft = board()->draftMindMap()) {
        if (!m_map)
            draft->switchSnippet();
        draft->refreshFromDB();
        updateButtonStatus();
    }
}

void NoteSearchViewController::updateButtonStatus()
{
    // The mode is read back from the stored UI status for the current topic, not flipped here, so
    // callers switch the map first. A topic with no entry counts as off.
    if (m_map) {
        const QVariantMap questions =
            QlModelTool::getUiStatus().value(QStringLiteral("QuestionModeMap")).toMap();
        m_snippetMode = questions.value(m_currTopic).toBool();
        // Snippet mode changes the nodes' sizes: the selection marks and the clip player
        // standing on a node follow them.
        if (mindmap::MindMapCanvas *canvas = m_map->mindmapView()) {
            canvas->refreshSelViews();
            canvas->refreshPlayer();
        }
    }
    board()->refreshDocumentUndoButtons();
}

void NoteSearchViewController::switchTextFirst()
{
    dismissPanePopover(true);
    if (m_currTopic.isEmpty())
        return;
    // The whole table is copied, changed for one topic and stored back, which keeps the entries of
    // other topics. A topic with no entry counts as off, so its first switch turns it on. The
    // store comes before the reloads below.
    QVariantMap textFirst = QlModelTool::getUiStatus().value(QStringLiteral("TextFirstModeMap")).toMap();
    textFirst.insert(m_currTopic, !textFirst.value(m_currTopic).toBool());
    QlModelTool::setUiStatusValue(QStringLiteral("TextFirstModeMap"), textFirst);
    if (m_table)
        m_table->loadBookNotes();
    if (m_map)
        m_map->refreshFromDB();
}

bool NoteSearchViewController::textFirstMode() const
{
    return QlModelTool::getUiStatus()
        .value(QStringLiteral("TextFirstModeMap"))
        .toMap()
        .value(m_currTopic)
        .toBool();
}

// Checks only that a canvas exists; keyDown tests canArrangeSelection before calling it.
void NoteSearchViewController::arrage()
{
    if (m_map && m_map->mindmapView())
        m_map->mindmapView()->arrangeSelection();
}

bool NoteSearchViewController::canArrangeSelection() const
{
    mindmap::MindMapCanvas *canvas = m_map ? m_map->mindmapView() : nullptr;
    if (!canvas || !m_map->isVisible() || focusSearchMode() || !isSelectionEditable())
        return false;
    // Only free nodes are laid out afresh; a child keeps its place beside its parent.
    const auto &selection = canvas->selViewLst();
    // Counts selected notes without a parent. Three selected with one child among them leave 2,
    // which is enough; two selected with one child leave 1, which is not.
    const auto free = std::count_if(selection.begin(), selection.end(), [](const MapSelEntry &e) {
        return e.note && !e.note->parentNote();
    });
    return free >= 2;
}

// ----- Drops -----

QlDropTarget *NoteSearchViewController::checkDragging(const QVariantMap &info)
{
    NotebookPaneBoard *b = board();
    // The order is the priority: draft map, search list, the notes' map, then the table. The first
    // view to return a target wins, and that target need not be the view itself.
    for (QlDropTarget *view : {dropViewOf(b->draftMindMap()), dropViewOf(b->digestTableViewInSearch()),
                               dropViewOf(noteMindMap()), dropViewOf(noteTableView())}) {
        if (!view)
            continue;
        if (QlDropTarget *target = view->checkDragging(info))
            return target;
    }
    return nullptr;
}
