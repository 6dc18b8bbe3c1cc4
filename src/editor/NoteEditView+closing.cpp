// SPDX-License-Identifier: AGPL-3.0-or-later
// Leaving the popup note editor's single tasks (Done), closing it (close button, Escape,
// automatic close after a comment, the end of a review), attaching or floating it, dimming the
// window behind it and laying its pages out again after a zoom. The editor never removes
// itself: it asks its owner with "CancelEditNote".
#include "NoteEditView.h"

#include "NoteEditViewHost.h"
#include "NotePopoverEditor.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlTheme.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <widgets/FlatSegmentedControl.h>

#include <QPointer>

namespace {

// Ends the popup editor's tasks one at a time and, when asked, the editor itself. done() works
// through add-on page, question, reordering and drawing in that order. The close button goes
// through closeNoteEditAction, which may undo a smaller step instead, while Escape and the
// automatic close can call closeNoteEdit directly. The user default named here remembers across
// tasks whether card drawing should return. The frame saved in m_backFrame, when there is one, is
// restored as drawing ends, with the page strip realigned to the current card.
const QString kLastCardPaint = QStringLiteral("quillon_lastcardpaint");

UserDefaults *closingDefaults()
{
    return UserDefaults::standardUserDefaults();
}

} // namespace

void NoteEditView::done(QObject *sender)
{
    const bool exercise = studyMode() == 3;
    QPointer<QObject> from(sender);
    // Drawing that was the last activity on cards comes back once the other task is done.
    auto resumeDrawing = [this, exercise, from] {
        // The flag is read when the other task ends, not when the delayed call runs. Study mode 3
        // is excluded, so drawing does not come back there.
        if (!exercise && closingDefaults()->boolForKey(kLastCardPaint))
            DelayedCall::perform(this, QStringLiteral("addPaint"), 200,
                                 [this, from] { addPaint(from); });
    };
    if (closeHtmlCommentController())
        resumeDrawing();
    if (m_noteEditor && m_noteEditor->questionEditing())
        doneEditQuestion();
    if (m_noteEditor && m_noteEditor->reorderEditing()) {
        doneReorder();
        resumeDrawing();
    }
    // All that follows takes drawing down. A page, question or reordering may have ended above
    // without any drawing being active.
    if (!m_paintActive)
        return;

    setModalMode(false);
    // The topic id is copied before drawing closes, so the delayed refresh does not have to reach
    // back to a note that may be gone by then.
    QlBookNote *first = firstNote();
    const QString topic = first ? first->topicid() : QString();
    if (closeDraw())
        DelayedCall::perform(this, QStringLiteral("refreshAfterDraw"), 200, [this, topic] {
            post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topic}});
        });
    endPaintLayer();
    m_paintActive = false;
    m_paintButton->setSelected(false);
    if (m_noteEditor)
        m_noteEditor->refresh();
    setSingleTask(false);
    for (Button *b : m_penButtonList)
        b->hide();
    for (Button *b : m_brushButtonList)
        b->hide();
    for (Button *b : {m_zoomPaintButton, m_eraserButton, m_paletteButton, m_rectcutButton,
                      m_undoButton, m_redoButton})
        b->hide();
    // Zero means no tool and is not remembered. With tool 2 in use, m_lastTool becomes 2; with 0
    // it keeps its earlier value.
    if (m_currTool != 0)
        m_lastTool = m_currTool;
    m_currTool = 0;
    // A null frame means there is no earlier size to go back to. Otherwise the frame is restored
    // before tilepages, so the pages are laid out for the restored size.
    if (!m_backFrame.isNull()) {
        const QRectF back = m_backFrame;
        resizeEditFrame(back);
        tilepages();
        if (m_dragHandler)
            ViewAnimation::setAlpha(m_dragHandler, 1);
        ViewAnimation::setAlpha(m_splitButton, 1);
    }
    ViewAnimation::setAlpha(m_floatButton, 1);
    // Cleared so that a later Done cannot bring back an outdated frame.
    m_backFrame = QRectF();
    if (m_dragHandler)
        m_dragHandler->show();
    // Only the Done button itself says drawing is over for good; other commands that end it
    // on their way (reordering) leave it to come back.
    if (!exercise && from && !m_services->presentationDisplay())
        closingDefaults()->setBoolForKey(false, kLastCardPaint);
    DelayedCall::perform(this, QStringLiteral("refreshCanvasResponder"), 400,
                         [this] { post(QStringLiteral("RefreshCanvasResponder")); });
}

void NoteEditView::closeNoteEditAction()
{
    // Outside a review, a card showing its flip side is only turned back, and an open add-on page
    // is only closed. The close button may therefore need several presses before the editor goes.
    if (column()->reviewMode() == 0) {
        const FlashPageView *page = currentPage();
        if (page && page->flipView() && !page->flipView()->isHidden()) {
            flip();
            return;
        }
    }
    if (closeHtmlCommentController())
        return;
    closeNoteEdit();
}

// Ends a review, or selects the card's note in the notebook pane when that pane shows the same
// topic; in other cases it goes straight to asking the owner to close. Progress is saved while the
// review mode is still set, before it is reset to 0.
void NoteEditView::closeNoteEdit()
{
    EditorNotesColumn *col = column();
    QlBookNote *first = firstNote();
    if (col->reviewMode() != 0) {
        if (m_services->speaking())
            m_services->stopSpeech();
        if (first && !first->noteid().isEmpty()) {
            saveFlashcardsProgress(first->noteid());
            if (m_services->speaking())
                m_services->stopSpeech();
        }
        col->setReviewMode(0);
        // The database is written only if the review changed something, and the flag is cleared so
        // that a second close does not save again.
        if (m_studyDirty) {
            post(QStringLiteral("RepetitionDirty"));
            m_services->modelTool()->savedb();
            m_studyDirty = false;
        }
        m_services->notebookPaneEndReview();
        if (col->reviewFromHome()) {
            // Reset before going home, so that the next review does not count as started from
            // there.
            col->setReviewFromHome(false);
            m_services->goRoot(false);
        }
        // A deck keeps its editor open: the card stays beside the list.
        showOutsideReview();
    } else if (!m_fromNotebook && first && !m_noteLineMode
               && first->topicid() == m_services->notebookPaneCurrTopic()) {
        // Selects the note in the notebook pane without opening its menu.
        post(QStringLiteral("OpenBookDigestView"), {{QStringLiteral("noteid"), first->noteid()},
                                                    {QStringLiteral("topicid"), first->topicid()},
                                                    {QStringLiteral("noselect"), false},
                                                    {QStringLiteral("nomenu"), true},
                                                    {QStringLiteral("NoteClick"), false}});
    }
    post(QStringLiteral("CancelEditNote"));
}

void NoteEditView::escapeCommand(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(this, &n))
        return;
    NotePopoverEditor *popover = NotePopoverEditor::sharedInstance();
    // One press ends one thing: the comment being typed first, then an edit in the popover, and
    // the editor itself only when neither is open.
    if (m_commentController)
        endNoteEditMode(true);
    else if (!popover->editing())
        closeNoteEdit();
    else
        popover->dismiss();
}

void NoteEditView::createSubNote(const Notification &n)
{
    if (!CheckNotify::checkNotifyObject(this, &n))
        return;
    // Both conditions are needed: a comment saved in some other way than by the Done button leaves
    // the editor open even in automatic close mode.
    if (m_autoCloseMode && m_doneButtonClicked)
        DelayedCall::perform(this, QStringLiteral("closeNoteEdit"), 1000, [this] { closeNoteEdit(); });
}

void NoteEditView::toggleSplit()
{
    const QString key = QStringLiteral("quillon_nonotelineinsplit");
    // Holds the setting before the switch. When it was true, 0 is stored and cards attach to the
    // column; when it was false, 1 is stored and they stop doing so.
    const bool old = closingDefaults()->boolForKey(key);
    closingDefaults()->setIntegerForKey(old ? 0 : 1, key);
    // Cards attach to the column again: zoomed drawing would cover the column.
    const QString zoomKey = QStringLiteral("quillon_zoompaintfull");
    if (m_paintActive && old && closingDefaults()->boolForKey(zoomKey))
        closingDefaults()->setBoolForKey(false, zoomKey);
    QVariantMap info{{QStringLiteral("hasNoteLine"), m_services->cardHasNoteLine()}};
    if (QlBookNote *first = firstNote()) {
        info.insert(QStringLiteral("note"), QVariant::fromValue(first));
        info.insert(QStringLiteral("noteid"), first->noteid());
    }
    post(QStringLiteral("PopupEditNote"), info);
    DelayedCall::perform(this, QStringLiteral("syncToExternal"), 200,
                         [this] { m_services->syncToExternal(); });
}

void NoteEditView::goFloat()
{
    setModalMode(!m_modalMode);
    m_floatButton->setSelected(!m_modalMode);
}

void NoteEditView::setModalMode(bool on)
{
    m_modalMode = on;
    // The float setting is the inverse of the modal one: turning modal on stores 0. It is stored
    // only for a card in note line mode with a display mode other than 0, so other uses leave the
    // user's choice alone.
    if (m_noteLineMode && m_services->displayMode() != 0)
        closingDefaults()->setIntegerForKey(on ? 0 : 1, QStringLiteral("quillon_noteline_floatmode"));
    QColor back = Qt::transparent;
    // A presentation display takes precedence and gets its backdrop whether or not the editor is
    // modal.
    if (m_services->presentationDisplay()) {
        back = AppDelegate::themeColor(QlTheme::Role::DarkBookHeader);
    } else if (on) {
        const QColor b = AppDelegate::themeColor(QlTheme::Role::Background);
        const QColor t = AppDelegate::themeColor(QlTheme::Role::Text);
        // Mixes 60% background with 40% text colour at half opacity, so the dimming follows the
        // theme. White background with black text gives a grey of 0.6, the reverse gives 0.4.
        back = QColor::fromRgbF(float(0.6 * b.redF() + 0.4 * t.redF()),
                                float(0.6 * b.greenF() + 0.4 * t.greenF()),
                                float(0.6 * b.blueF() + 0.4 * t.blueF()), 0.5f);
    }
    QPalette p = palette();
    p.setColor(QPalette::Window, back);
    setPalette(p);
    // A fully transparent colour turns background filling off, leaving the window behind undimmed.
    setAutoFillBackground(back.alpha() > 0);
    updateHitMask();
    m_services->layoutBoardSubviews();
}

void NoteEditView::zoomNoteEdit(const Notification *n)
{
    // Without a notification the request belongs to the main window.
    Notification mainWindow;
    if (!CheckNotify::checkNotifyObject(this, n ? n : &mainWindow))
        return;
    m_lockScrollUpdate = true;
    const QSizeF strip = m_pagesView->size();
    // The strip is one page wide for each entry of the list. Five cards at a width of 320 make
    // 1600, and the card at index 2 sits at offset 640. A card that is not found leaves the offset
    // unchanged.
    m_pagesView->setContentSize(QSizeF(double(m_noteInfoLst.size()) * strip.width(), strip.height()));
    const int index = findIndexOfDigest(m_noteEditor);
    if (index >= 0)
        m_pagesView->setContentOffset(QPointF(index * strip.width(), 0));
    m_lockScrollUpdate = false;
    tilepages();
    const QRectF root = m_services->rootViewBounds();
    // On a phone, or in a root view narrower than 640, the editor is asked to close: 639 closes
    // it, 640 does not. Null bounds do not count as narrow.
    if (m_services->phoneIdiom() || (!root.isNull() && root.width() < 640))
        post(QStringLiteral("CancelEditNote"));
}

void NoteEditView::titleClick()
{
    if (column()->reviewMode() != 0)
        return;
    if (m_services->displayMode() == 2)
        zoomNoteEdit();
}

// Sets the frame, then fits the strip to its current width and scrolls back to the current card.
// If the strip grows from 320 to 500, the card at index 2 moves from offset 640 to 1000. Laying
// the pages out again is left to the caller, as done() does with tilepages.
void NoteEditView::resizeEditFrame(const QRectF &frame)
{
    m_editFrameView->setGeometry(frame.toRect());
    // Read after the frame is set, so that a strip resized along with it gives its new size.
    const QSizeF strip = m_pagesView->size();
    m_pagesView->setContentSize(QSizeF(double(m_noteInfoLst.size()) * strip.width(), strip.height()));
    const int index = findIndexOfDigest(m_noteEditor);
    if (index >= 0)
        m_pagesView->setContentOffset(QPointF(index * strip.width(), 0));
}
