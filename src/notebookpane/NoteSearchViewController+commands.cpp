// SPDX-License-Identifier: AGPL-3.0-or-later
// Commands on the selected notes: structure (group, merge, summary, new notes), the
// multi-selection commands, and cut, copy, reference and links. A command either goes to the
// view that holds the selection, which keeps its own undo group, or changes the notes here in
// one undo group of the window.
#include "NoteSearchViewController.h"
#include "NotebookPaneServices.h"
#include "PaneHelpers.h"

#include <app/AppDelegate.h>
#include <app/HostDragDrop.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <widgets/QlUIPopoverController.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QPointer>

using mindmap::MapSelEntry;
using mindmap::MindMapScrollView;

namespace {

// The notes keep the order of the map's selection. Entries without a note view, or whose view has
// no note, are skipped, so the list can be shorter than the selection. A null map gives an empty
// list.
QList<QlBookNote *> mapSelection(MindMapScrollView *map)
{
    QList<QlBookNote *> notes;
    if (map && map->mindmapView())
        for (const MapSelEntry &e : map->mindmapView()->selViewLst())
            if (e.note && e.note->note())
                notes << e.note->note();
    return notes;
}

// This counts entries, not notes, so it can be true while mapSelection() returns nothing.
bool mapHasSelection(MindMapScrollView *map)
{
    return map && map->mindmapView() && !map->mindmapView()->selViewLst().empty();
}

} // namespace

// The list that outline commands act on: the search's list when there is one and it can be edited,
// otherwise this pane's own table. A null result is how the callers below know to turn to the map.
DigestTableView *NoteSearchViewController::targetOutline() const
{
    if (DigestTableView *search = board()->digestTableViewInSearch(); search && !search->disableEdit)
        return search;
    return m_table;
}

// The outline has precedence: when there is one, its selection is the answer even if it is empty,
// and the map is not asked.
QList<QlBookNote *> NoteSearchViewController::targetSelectedNotes() const
{
    if (DigestTableView *outline = targetOutline())
        return outline->selectedNotes();
    return mapSelection(targetMap());
}

// ----- Structure -----

void NoteSearchViewController::regroup()
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    // Grouping and merging run through the same call; false groups, and multimerge() passes true.
    if (DigestTableView *outline = targetOutline())
        outline->multiGroup(false);
    else if (MindMapScrollView *map = targetMap(); map && map->mindmapView())
        map->mindmapView()->multiGroup(false);
}

void NoteSearchViewController::multimerge()
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    if (DigestTableView *outline = targetOutline())
        outline->multiGroup(true);
    else if (MindMapScrollView *map = targetMap(); map && map->mindmapView())
        map->mindmapView()->multiGroup(true);
}

void NoteSearchViewController::summary()
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    // A summary exists only on the map.
    if (MindMapScrollView *map = targetMap(); map && map->mindmapView())
        map->mindmapView()->multiGroup(false, false, true);
}

void NoteSearchViewController::newGroupKey()
{
    dismissPanePopover(true);
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *d = app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
    const QString sibling = QStringLiteral("NewSiblingNote");
    // With the setting on and the key accepted, the command acts as if the sibling key had been
    // pressed. In every other case it falls through to newGroupFree(), which does not look at the
    // selection.
    if (d->boolForKey(QStringLiteral("quillon_insertafterfocus")) && canProcessKeyDown(sibling, 0, nullptr)) {
        keyDown(sibling, 0);
        return;
    }
    newGroupFree();
}

void NoteSearchViewController::newGroupFree()
{
    dismissPanePopover(true);
    if (!notebookEditable())
        return;
    if (m_table) {
        m_table->scrollToTop(false);
        // The list's size is one past its last index: with five entries the new group is asked for
        // at 5, the end.
        m_table->createGroupFor(int(m_table->infoLst().size()), false);
        return;
    }
    if (m_map && m_map->mindmapView()) {
        // The middle of what the map shows.
        const auto *inner = m_map->innerScrollView();
        // The offset and the view's size are in zoomed units, so their sum is divided by the zoom
        // to get canvas units. With offset (200, 100), a view of 800×600 and zoom 2, the centre is
        // (600, 400) / 2 = (300, 200).
        const QPointF centre =
            (inner->contentOffset() + QPointF(inner->width(), inner->height()) / 2) / inner->zoomScale();
        m_map->mindmapView()->createNewGroup(centre);
    }
}

// Clears the selection of this pane's own map; a pane without a map does nothing.
void NoteSearchViewController::empty()
{
    if (m_map && m_map->mindmapView()) {
        m_map->mindmapView()->setSelViewLst({});
        // Posted after the selection is replaced, so a listener that reads the selection finds the
        // new state.
        post(QStringLiteral("MindMapSelChanged"), {{QStringLiteral("syncIndex"), 1}});
    }
}

// ----- Multi-selection commands -----

void NoteSearchViewController::multiIndent()
{
    // Levels are changed in an outline only; when the target is the map, this and multiOutdent()
    // do nothing.
    if (DigestTableView *outline = targetOutline())
        outline->increaseMultiLineLevel();
}

void NoteSearchViewController::multiOutdent()
{
    if (DigestTableView *outline = targetOutline())
        outline->decreaseMultiLineLevel();
}

// The argument picks the change: 2 clears the formatting, 1 puts the text first, and any other
// value turns text first off.
void NoteSearchViewController::changeNotes(int what)
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool)
        return;
    // The edits, the dirty mark and the save all lie between the begin and end calls, so the whole
    // selection forms one undo step. An early return added in between would leave the group open.
    tool->beginUndoGroup(what == 2 ? QStringLiteral("clearFormat") : QStringLiteral("changeTextFirst"),
                         {{QStringLiteral("topicid"), m_currTopic}});
    // Taken once before the loop, so all notes changed by this command carry the same date. Notes
    // that cannot put their text first are passed over and keep their old date.
    const QDateTime now = QDateTime::currentDateTime();
    for (QlBookNote *note : selectionNotes()) {
        if (what == 2) {
            note->clearFormat();
        } else if (note->canTextFirst()) {
            note->setTextFirst(what == 1);
            note->setNote_date(now);
        }
    }
    tool->setTopicDirty(m_currTopic);
    tool->savedb();
    tool->endUndoGroup();
    refreshMap(0);
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), m_currTopic}});
}

void NoteSearchViewController::multiocr()
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    const QList<QlBookNote *> notes = targetSelectedNotes();
    if (notes.isEmpty())
        return;
    // Shown first: a recogniser may report progress before it returns.
    showHUD(true);
    // Both callbacks can run after the pane or the display is gone, so they hold weak pointers and
    // test them. The display is also what identifies this run: showHUD(true) makes a new one each
    // time.
    QPointer<PageProgressHUD> display(m_hud);
    QPointer<NoteSearchViewController> self(this);
    const bool started = NotebookPaneServices::shared()->recogniseText(
        notes,
        [display](double progress) {
            if (display)
                display->setProgress(progress);
        },
        [self, display](bool ok) {
            // A later run replaced the display: that run ends it.
            if (!self || display != self->m_hud)
                return;
            // The display is closed whether or not recognition worked, but the refresh is posted
            // only on success. If the display has already been deleted and no other took its
            // place, both pointers are null and compare equal, so the refresh still goes out.
            self->showHUD(false);
            if (ok)
                self->post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), self->m_currTopic}});
        });
    if (!started) {
        // Only the display made by this call is removed, at once and without the fade.
        if (PageProgressHUD *shown = m_hud; shown && shown == display) {
            // The handler clears m_hud and schedules the deletion. Both are done directly here, so
            // it is emptied first.
            shown->setWasHidden({});
            m_hud = nullptr;
            delete shown;
        }
        showHud(tr("Text recognition is not available."), {{QStringLiteral("duration"), 1.5}});
    }
}

// Turning the display on always builds a new one and drops any earlier one. Turning it off only
// starts a fade: m_hud keeps pointing at the display until its hidden handler runs.
void NoteSearchViewController::showHUD(bool on)
{
    if (!on) {
        // The fade's end callback may come after the display was replaced and deleted, so it holds
        // a weak copy and not a plain pointer.
        if (QPointer<PageProgressHUD> shown = m_hud.data())
            ViewAnimation::animateAlpha(shown, 0, 250, [shown] {
                if (shown)
                    shown->hideHUD();
            });
        return;
    }
    if (PageProgressHUD *old = m_hud) {
        // From here on this branch clears m_hud and deletes the old display itself, so the handler
        // that would do the same is taken away first.
        old->setWasHidden({});
        m_hud = nullptr;
        old->hide();
        old->deleteLater();
    }
    QWidget *host = view();
    auto *display = new PageProgressHUD(host);
    display->setObjectName(QStringLiteral("recognitionProgress"));
    // The lowest 260 points of the pane, following its width and its bottom edge.
    const QRect bounds = host->rect();
    const int h = std::min(bounds.height(), 260);
    // In a pane 700 high the display is 260 high and starts at 440. In a pane 200 high it covers
    // everything from 0.
    display->setGeometry(0, bounds.height() - h, bounds.width(), h);
    Autoresize::setMask(display, Autoresize::Flag::FlexibleWidth | Autoresize::Flag::FlexibleTopMargin);
    display->setLabelText(tr("Performing OCR..."));
    display->setProgress(0);
    QPointer<NoteSearchViewController> self(this);
    // The comparison keeps a display that has been replaced from clearing the pointer to its
    // successor. The deletion is deferred because the display is still running its own code when
    // it calls this.
    display->setWasHidden([self](PageProgressHUD *hidden) {
        if (self && self->m_hud == hidden)
            self->m_hud = nullptr;
        hidden->deleteLater();
    });
    display->show();
    display->raise();
    m_hud = display;
}

void NoteSearchViewController::multidel()
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    if (DigestTableView *outline = targetOutline())
        outline->multiDelete();
    else if (MindMapScrollView *map = targetMap(); map && map->mindmapView())
        map->mindmapView()->multiDelete();
}

void NoteSearchViewController::hideNotes()
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    if (DigestTableView *outline = targetOutline())
        outline->multiHide();
    else if (MindMapScrollView *map = targetMap(); map && map->mindmapView())
        map->mindmapView()->multiHide();
}

void NoteSearchViewController::multicolor(QWidget *sender)
{
    dismissPanePopover(false);
    if (DigestTableView *outline = targetOutline())
        outline->multiColor(sender);
    else if (MindMapScrollView *map = targetMap(); map && map->mindmapView())
        map->mindmapView()->multiColor(sender);
}

void NoteSearchViewController::multicolortype(int index)
{
    // Unlike multicolor(), which hands the work to the view, this resolves the notes here and
    // gives them to the board.
    const QList<QlBookNote *> notes = targetSelectedNotes();
    if (notes.isEmpty())
        return;
    board()->setColorTypeOfNotes(index, notes);
}

void NoteSearchViewController::copytomap(QWidget *sender)
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    if (DigestTableView *outline = targetOutline())
        outline->multiCopyTo(sender);
    else if (MindMapScrollView *map = targetMap(); map && map->mindmapView())
        map->mindmapView()->multiCopyTo(sender);
}

void NoteSearchViewController::copytodeck(QWidget *sender)
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    if (DigestTableView *outline = targetOutline())
        outline->multiCopyToFlashcards(sender);
    else if (MindMapScrollView *map = targetMap(); map && map->mindmapView())
        map->mindmapView()->multiCopyToFlashcards(sender);
}

void NoteSearchViewController::multiquestion(QWidget *sender)
{
    dismissPanePopover(false);
    dismissPopover();
    // Without a sender the popover points at the question button if that exists and is not faded
    // out, otherwise at the delete button. multitag() chooses its anchor in the same way.
    QWidget *anchor = sender;
    if (!anchor)
        anchor = m_edit.questionBtn && ViewAnimation::alpha(m_edit.questionBtn) > 0 ? m_edit.questionBtn
                                                                                   : m_edit.deleteBtn;
    // The notes are collected when the menu opens and travel with each row as its parameter, so a
    // choice acts on that selection even if it changes meanwhile.
    QVariantList notes;
    for (QlBookNote *note : targetSelectedNotes())
        notes << QVariant::fromValue(note);
    const std::pair<QString, const char *> rows[] = {{tr("Title As Question"), "multiquestionfromtitle:"},
                                                     {tr("Emphasis As Question"), "multiquestionfromemphasis:"},
                                                     {tr("All Note As Question"), "multiquestionfromnote:"}};
    QVariantList table;
    for (const auto &[title, selector] : rows)
        table << QVariantMap{{QStringLiteral("title"), title},
                             {QStringLiteral("object"), QlMenuCommands::object(this)},
                             {QStringLiteral("selector"), QString::fromLatin1(selector)},
                             {QStringLiteral("param"), notes}};
    auto *menu = new QlUIMenuController;
    menu->setRowHeight(44);
    menu->setCommandTable(table);
    menu->view()->setAccessibleName(tr("Question"));
    auto *popover = new QlUIPopoverController(menu, 2, this);
    // The popover becomes the menu's parent, so deleting the popover deletes the menu with it.
    menu->setParent(popover);
    popover->setDelegate(this);
    popover->setPreferDialogPresent(false);
    // The 44 must match the row height set above; three rows make a height of 132.
    const QSize size(300, int(44 * table.size()));
    menu->setPreferredContentSize(size);
    popover->setPopoverPreferContentSize(size);
    m_popover = popover;
    QWidget *root = view()->window();
    popover->presentPopoverFromRect(nbpane::rectIn(anchor, root), root, PopoverArrow::Up | PopoverArrow::Down, true);
}

// Each card is filled again from the note it was made from, found by evernoteid. A card with no
// such id, or whose note is not found, is skipped and keeps its content and date. Form 0 makes the
// plain copy, 1 uses the note's mask indices, and any other value passes every index.
void NoteSearchViewController::multiquestionFrom(int form, const QList<QlBookNote *> &cards)
{
    dismissPanePopover(false);
    dismissPopover();
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool)
        return;
    tool->beginUndoGroup(QStringLiteral("hideMultiNotes"), {{QStringLiteral("topicid"), m_currTopic}});
    const QDateTime now = QDateTime::currentDateTime();
    for (QlBookNote *card : cards) {
        QlBookNote *source = card->evernoteid().isEmpty() ? nullptr : tool->getNoteFromId(card->evernoteid());
        if (!source)
            continue;
        if (form == 0) {
            source->copyToFlashcard(card);
        } else if (form == 1) {
            // A note without masks gets the same plain copy as form 0, so its card is still
            // refreshed.
            const QVariantList indices = source->maskIndices();
            if (indices.isEmpty())
                source->copyToFlashcard(card);
            else
                source->copyToFlashcardIndices(card, indices);
        } else {
            QVariantList indices;
            // The indices start at 1 and run two past the number of comments: a note with three
            // comments gives 1, 2, 3, 4, 5.
            const int parts = int(source->comments().size()) + 2;
            for (int i = 1; i <= parts; ++i)
                indices << i;
            source->copyToFlashcardIndices(card, indices);
        }
        card->setNote_date(now);
    }
    tool->setTopicDirty(m_currTopic);
    tool->savedb();
    tool->endUndoGroup();
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), m_currTopic}});
}

void NoteSearchViewController::multitag(QWidget *sender)
{
    dismissPanePopover(false);
    dismissPopover();
    QWidget *anchor = sender;
    if (!anchor)
        anchor = m_edit.tagBtn && ViewAnimation::alpha(m_edit.tagBtn) > 0 ? m_edit.tagBtn : m_edit.deleteBtn;
    QList<QlBookNote *> notes;
    if (DigestTableView *outline = targetOutline()) {
        notes = outline->selectedNotes();
        // Cards of a deck are tagged through the notes they were made from.
        if (outline->deckMode()) {
            QStringList sources;
            // Cards that name no source note are left out, so fewer notes may be tagged than cards
            // were selected. Without a model tool the list is empty.
            for (QlBookNote *card : std::as_const(notes))
                if (!card->evernoteid().isEmpty())
                    sources << card->evernoteid();
            std::shared_ptr<QlModelTool> tool = modelTool();
            notes = tool ? tool->getNotesFromIds(sources) : QList<QlBookNote *>();
        }
    } else {
        notes = mapSelection(targetMap());
    }
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *d = app && app->defaults() ? app->defaults() : UserDefaults::standardUserDefaults();
    QStringList hashtags;
    // Stored data that does not decode as a list leaves the tags empty, and entries that are not
    // strings are dropped; the picker is still shown.
    if (const Result<QVariant> decoded = Archive::decodeAs(d->dataForKey(QStringLiteral("quillon_hashtags")), Archive::Type::List))
        for (const QVariant &v : decoded.value().toList())
            if (v.typeId() == QMetaType::QString)
                hashtags << v.toString();
    QWidget *root = view()->window();
    QPointer<NoteSearchViewController> self(this);
    // A false result means that no picker was shown, and the user gets a message instead. The
    // closing callback may come after this pane is gone, hence the weak pointer.
    if (!NotebookPaneServices::shared()->showHashtagPicker(root, nbpane::rectIn(anchor, root), hashtags, notes, [self] {
            if (self)
                self->dismissPanePopover(false);
        }))
        showHud(tr("Tagging not available"), {{QStringLiteral("duration"), 1.5}});
}

void NoteSearchViewController::viewHidden()
{
    dismissPopover();
    if (!NotebookPaneServices::shared()->showHiddenNotes(view()->window(), m_currTopic))
        showHud(tr("Hidden notes list not available"), {{QStringLiteral("duration"), 1.5}});
}

// Outline rows count only in multi-selection editing, so a row that is merely current gives 0. On
// the map every selected entry counts, whether or not it has a note.
int NoteSearchViewController::selCount() const
{
    if (DigestTableView *outline = targetOutline())
        return outline->isEditing() ? int(outline->selectedRows().size()) : 0;
    MindMapScrollView *map = targetMap();
    return map && map->mindmapView() ? int(map->mindmapView()->selViewLst().size()) : 0;
}

void NoteSearchViewController::delayUpdateIndentStatus()
{
    bool hasSelection = false;
    // This looks at the pane's own map or table, not at targetOutline(), so a selection in the
    // search's list does not enable the buttons. The map is asked first.
    if (m_map)
        hasSelection = mapHasSelection(m_map);
    else if (m_table)
        hasSelection = !m_table->selectedRows().isEmpty();
    const bool searching = focusSearchMode();
    const bool enabled = isEditing() && hasSelection && isSelectionEditable() && !searching;
    for (Button *b : {m_edit.indentBtn, m_edit.outdentBtn})
        if (b)
            b->setEnabled(enabled);
    // The new-group button this state also drives is not made on this board; the regroup
    // button is the selection's and keeps what the selection handler gave it.
}

// ----- Cut, copy and links -----

void NoteSearchViewController::multicopy()
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    cutOrCopyNote(CopyNotes);
}

void NoteSearchViewController::multiref()
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    cutOrCopyNote(ReferenceNotes);
}

namespace {

// An empty result means there is nothing to put on the clipboard, because the note is missing or
// has no id. Callers must drop such items.
QVariantMap itemFor(QlBookNote *note, int mode)
{
    if (!note || note->noteid().isEmpty())
        return {};
    // copylink() passes -1, which matches no case and so reaches the default.
    switch (mode) {
    case NoteSearchViewController::CutNotes:
        return note->pasteboardItemForCut();
    case NoteSearchViewController::ReferenceNotes:
        return note->pasteboardItemForRef();
    case NoteSearchViewController::CopyNotes:
        return note->pasteboardItemForCopy();
    default:
        // A link: the note's link and its text, no rich text.
        return note->pasteboardItemRtf(false);
    }
}

// The rows a clipboard command takes: the selected rows in multi-selection editing, else the
// current row.
QList<TableIndex> clipboardRows(DigestTableView *outline)
{
    if (outline->isEditing())
        return outline->selectedRows();
    // A negative row means that there is no current row.
    if (const TableIndex current = outline->selIndexPath(); current.row >= 0)
        return {current};
    return {};
}

void setClipboardItems(const QList<QVariantMap> &items)
{
    // The clipboard takes ownership of the mime data, so it must be a new object and must not be
    // deleted here.
    QApplication::clipboard()->setMimeData(new QlPasteboardItems(items));
}

} // namespace

// Shared by copy and reference, with the mode deciding which item each note gives. It writes the
// clipboard, shows the count and then drops the selection; for a cut, too, the steps written here
// remove no note.
void NoteSearchViewController::cutOrCopyNote(int mode)
{
    dismissPanePopover(false);
    QList<QVariantMap> items;
    if (DigestTableView *outline = targetOutline()) {
        for (const TableIndex &row : clipboardRows(outline))
            if (QVariantMap item = itemFor(outline->noteFromIndexPath(row), mode); !item.isEmpty())
                items << item;
        setClipboardItems(items);
    } else if (MindMapScrollView *map = targetMap(); mapHasSelection(map)) {
        for (QlBookNote *note : mapSelection(map))
            if (QVariantMap item = itemFor(note, mode); !item.isEmpty())
                items << item;
        setClipboardItems(items);
    } else {
        // Nothing selected on the map: the clipboard keeps what it held.
        selallToggle(false, false);
        if (isEditing())
            edit();
        return;
    }
    // The number shown is that of the items written, not of the rows selected: five selected notes
    // of which one has no id give 4.
    const QString message = mode == CutNotes         ? tr("CutNoteMsg %1").arg(items.size())
                            : mode == ReferenceNotes ? tr("RefNoteMsg %1").arg(items.size())
                                                     : tr("CopyNoteMsg %1").arg(items.size());
    QVariantMap info{{QStringLiteral("duration"), 1.5}};
    // The frame is the board's rectangle in window coordinates: its top left corner is mapped to
    // the window and its size is kept. Without a window the message goes out with no frame.
    if (QlStudyBoard *b = studyBoard(); b && b->view() && b->view()->window())
        info.insert(QStringLiteral("frame"),
                    QRectF(QRect(b->view()->mapTo(b->view()->window(), QPoint()), b->view()->size())));
    showHud(message, info);
    selallToggle(false, false);
    if (isEditing()) {
        edit();
        if (m_map && m_map->mindmapView())
            m_map->mindmapView()->setLastPopupMenu(false);
    }
}

// Gives the first selected row or note that is at least partly visible, in board coordinates and
// clipped to the visible part. An empty rectangle means that none is visible. With outline true
// the caller must already know that targetOutline() is not null.
QRectF NoteSearchViewController::selectionRectInBoard(bool outline, MindMapScrollView *map) const
{
    QlStudyBoard *b = studyBoard();
    QWidget *boardView = b ? b->view() : nullptr;
    if (!boardView)
        return {};
    if (outline) {
        DigestTableView *list = targetOutline();
        const QRect paneRect = nbpane::rectIn(view(), boardView);
        for (const TableIndex &row : clipboardRows(list)) {
            const QRect r = nbpane::rectIn(list->viewport(), boardView);
            // The row's frame is relative to the viewport, so it is moved by the viewport's place
            // in the board. Clipping to the pane leaves nothing of a row that is scrolled out of
            // sight, and the loop goes on to the next.
            const QRect rowRect = list->frameForRow(row).translated(r.topLeft()).intersected(paneRect);
            if (!rowRect.isEmpty())
                return rowRect;
        }
        return {};
    }
    if (!map || !map->mindmapView())
        return {};
    for (const MapSelEntry &e : map->mindmapView()->selViewLst()) {
        if (!e.note)
            continue;
        // Map notes are clipped to the whole board, not to this pane as the rows above are.
        const QRectF r = map->mindmapView()->canvasRectToWidget(e.note->frame(), boardView)
                             .intersected(QRectF(boardView->rect()));
        if (!r.isEmpty())
            return r;
    }
    return {};
}

// Copies links to the selected notes, then asks for a drag to start at the middle of the
// selection. The drag request is posted even when nothing was selected; in that case, with a map
// as target, the clipboard is left as it was.
void NoteSearchViewController::copylink(QObject *sender)
{
    post(QStringLiteral("DismissPopover"));
    dismissPanePopover(false);
    MindMapScrollView *map = targetMap();
    // A sender inside this pane's own map makes that map the source in place of the target map. An
    // outline, if there is one, still comes first.
    if (m_map && nbpane::insideView(sender, m_map))
        map = m_map;
    QRectF rect;
    if (DigestTableView *outline = targetOutline()) {
        QList<QVariantMap> items;
        for (const TableIndex &row : clipboardRows(outline))
            if (QVariantMap item = itemFor(outline->noteFromIndexPath(row), -1); !item.isEmpty())
                items << item;
        setClipboardItems(items);
        // The rectangle is taken while the selection still stands; unlike cutOrCopyNote(), this
        // command does not clear it.
        rect = selectionRectInBoard(true, nullptr);
    } else if (mapHasSelection(map)) {
        QList<QVariantMap> items;
        for (QlBookNote *note : mapSelection(map))
            if (QVariantMap item = itemFor(note, -1); !item.isEmpty())
                items << item;
        setClipboardItems(items);
        rect = selectionRectInBoard(false, map);
    }
    QlStudyBoard *b = studyBoard();
    QWidget *boardView = b ? b->view() : nullptr;
    if (!boardView)
        return;
    // When no selected item is visible, the drag starts from the middle of the board.
    if (rect.isEmpty())
        rect = QRectF(boardView->rect());
    // The point is posted in window coordinates. With the board at (0, 60) in its window and a row
    // at (100, 50) sized 200×40, the moved rectangle starts at (100, 110) and the point is (200,
    // 130).
    const QPointF origin = boardView->window() ? QPointF(boardView->mapTo(boardView->window(), QPoint())) : QPointF();
    post(QStringLiteral("CreateDraggingAtPoint"), {{QStringLiteral("point"), rect.translated(origin).center()}});
}
