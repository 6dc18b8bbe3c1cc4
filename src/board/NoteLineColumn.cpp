// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteLineColumn.h"

#include "QlUIDetailViewController.h"
#include "QlUIZizidozevuController.h"

#include <app/ui/QlUIToolBar.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <search/NoteQuickSearchController.h>
#include <editor/NoteEditView.h>
#include <pageview/PageViewHosts.h>
#include <sidenotes/NoteLineInput.h>
#include <sidenotes/NoteLineViewController.h>

#include <QPointer>

namespace {

// The card drawing of the column's note editor as the pane's undo and redo see it: its own
// steps, as its Undo and Redo buttons take them.
class CardDrawingHistory final : public StrokeHistory
{
public:
    explicit CardDrawingHistory(NoteLineViewController *column)
        : m_column(column)
    {}
    NoteEditView *drawing() const
    {
        NoteEditView *editor = m_column->noteEditView();
        return editor && editor->paintController() ? editor : nullptr;
    }
    bool canUndo() const override { return drawing() && drawing()->canUndoDraw(); }
    bool canRedo() const override { return drawing() && drawing()->canRedoDraw(); }
    void undo() override
    {
        if (NoteEditView *editor = drawing())
            editor->undoDraw();
    }
    void redo() override
    {
        if (NoteEditView *editor = drawing())
            editor->redoDraw();
    }

private:
    NoteLineViewController *m_column;
};

} // namespace

NoteLineColumn::NoteLineColumn(QlUIDetailViewController *pane)
    : m_controller(std::make_unique<NoteLineViewController>())
    , m_drawingHistory(std::make_unique<CardDrawingHistory>(m_controller.get()))
{
    m_controller->view();
    // The column's list button shows and hides the board's notes outline, placed in the column
    // while the board reads or takes notes.
    QPointer<QlUIDetailViewController> owner(pane);
    m_controller->setListButton(
        [owner](QObject *sender) {
            if (QlUIZizidozevuController *board = owner ? owner->studyBoard() : nullptr)
                board->runCommandIfAvailable(QStringLiteral("search:"), sender);
        },
        [owner] {
            NoteLineViewController::ListButtonFacts facts;
            QlUIZizidozevuController *board = owner ? owner->studyBoard() : nullptr;
            if (!board)
                return facts;
            facts.studyMode = board->studyMode();
            facts.narrowBookDisplay = board->narrowBookDisplay();
            // The bars' alpha, not the look, which may still be fading.
            QWidget *bar = owner->fToolBar();
            facts.barsShown = bar && bar->isVisible()
                              && (!bar->property("alpha").isValid()
                                  || bar->property("alpha").toDouble() > 0);
            facts.presentationDisplay = board->presentationDisplay();
            if (NoteQuickSearchController *search = board->quickSearchController(false))
                facts.outline = search->isViewLoaded() ? search->view() : nullptr;
            return facts;
        });
}

NoteLineColumn::~NoteLineColumn() = default;

QWidget *NoteLineColumn::view() const
{
    return m_controller->view();
}

QWidget *NoteLineColumn::notelinePane() const
{
    return m_controller->notelinePane();
}

void NoteLineColumn::setSwitchOpen(bool open)
{
    m_controller->setSwitchOpen(open);
}

void NoteLineColumn::setReader(BookViewController *reader)
{
    m_controller->setReader(reader);
}

int NoteLineColumn::reviewMode() const
{
    return m_controller->reviewMode();
}

QStringList NoteLineColumn::entryKeys() const
{
    return m_controller->entryKeys();
}

bool NoteLineColumn::noteEditorOpen() const
{
    return m_controller->noteEditorOpen();
}

bool NoteLineColumn::playWithNote(QlBookNote *note)
{
    NoteEditView *editor = m_controller->noteEditView();
    NoteCardView *card = editor ? editor->noteEditor() : nullptr;
    if (!card || !note)
        return false;
    card->playWithNote(note);
    return true;
}

bool NoteLineColumn::noteEditorHasNoteLine() const
{
    NoteEditView *editor = m_controller->noteEditView();
    return editor && editor->hasNoteLine();
}

bool NoteLineColumn::hasVisibleNotes() const
{
    return m_controller->hasVisibleNotes();
}

bool NoteLineColumn::noteEditorInBookView() const
{
    NoteEditView *editor = m_controller->noteEditView();
    return editor && editor->bookViewMode();
}

StrokeHistory *NoteLineColumn::paintController() const
{
    auto *history = static_cast<CardDrawingHistory *>(m_drawingHistory.get());
    return history->drawing() ? history : nullptr;
}

void NoteLineColumn::closeDrawing()
{
    NoteEditView *editor = m_controller->noteEditView();
    if (NoteCardView *card = editor && editor->paintController() ? editor->noteEditor() : nullptr)
        card->closeDrawInternal();
}

void NoteLineColumn::closeNoteEditor()
{
    if (NoteEditView *editor = m_controller->noteEditView())
        editor->closeNoteEdit();
}

bool NoteLineColumn::linkPopupOpen() const
{
    return m_controller->linkPopupOpen();
}

QWidget *NoteLineColumn::linkPopupView() const
{
    return m_controller->linkPopupView();
}

QWidget *NoteLineColumn::noteEditView() const
{
    return m_controller->noteEditView();
}

bool NoteLineColumn::noteEditorModal() const
{
    NoteEditView *editor = m_controller->noteEditView();
    return editor && editor->modalMode();
}

bool NoteLineColumn::canProcessKeyDown(const QString &key, int flags, bool *checked)
{
    NoteEditView *editor = m_controller->noteEditView();
    return editor && editor->canProcessKeyDown(key, flags, checked);
}

void NoteLineColumn::keyDown(const QString &key, int flags)
{
    if (NoteEditView *editor = m_controller->noteEditView();
        editor && editor->canProcessKeyDown(key, flags, nullptr))
        editor->keyDown(key, flags);
}

void NoteLineColumn::endFootNoteEditing()
{
    m_controller->endFootNoteEditing();
}

void NoteLineColumn::startNoteEditing(const QString &noteid)
{
    const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr)
        m_controller->checkNewNoteEditing(note);
}

QString NoteLineColumn::editingFootNoteNoteId() const
{
    return m_controller->input() ? m_controller->input()->editingNoteId() : QString();
}

QString NoteLineColumn::noteEditorFirstNoteId() const
{
    NoteEditView *editor = m_controller->noteEditView();
    NoteCardView *card = editor ? editor->noteEditor() : nullptr;
    if (!card || card->notes().isEmpty() || !card->notes().first())
        return {};
    return card->notes().first()->noteid();
}

void NoteLineColumn::refreshButtons()
{
    m_controller->refreshButtons();
}

void NoteLineColumn::layoutColumn()
{
    m_controller->layoutColumn();
}

void NoteLineColumn::setStatusAlpha(double top, double bottom)
{
    // The strips are opaque or absent: a faded strip reads as absent.
    if (QWidget *strip = m_controller->statusView())
        strip->setVisible(top > 0);
    if (QWidget *strip = m_controller->statusViewBottom())
        strip->setVisible(bottom > 0);
}

void NoteLineColumn::updateNotesButtonHidden()
{
    m_controller->updateNotesButtonHidden();
}

void NoteLineColumn::setTempReviewNoteIds(const QStringList &ids)
{
    m_controller->setTempReviewNoteIds(ids);
}

QStringList NoteLineColumn::tempReviewNoteIds() const
{
    return m_controller->tempReviewNoteIds();
}

void NoteLineColumn::setSearchFilter(const QString &text)
{
    m_controller->setSearchFilterText(text);
}

QString NoteLineColumn::searchFilter() const
{
    return m_controller->searchFilter();
}

void NoteLineColumn::redrawNotes()
{
    m_controller->reLayoutAllFootviews(false);
    if (QWidget *v = m_controller->view())
        v->update();
}

void NoteLineColumn::clearImageCache()
{
    m_controller->clearImageCache();
}

void installNoteLineColumn()
{
    DocumentPaneMakers::installed().sideNotes = [](QlUIDetailViewController *pane) {
        return new NoteLineColumn(pane);
    };
    PageViewHosts::shared().sideNotes = [](const QWidget *view) -> SideNotesHost * {
        return NoteLineViewController::forView(view);
    };
    // Page views keep the note pictures they loaded in their window's column.
    PageEditHosts::shared().imageCache = [](const QWidget *view) -> PageImageCache * {
        return NoteLineViewController::forView(view);
    };
    NoteLineViewController::installEditorHosts();
}
