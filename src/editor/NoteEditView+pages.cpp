// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor's card pages: tiling the paging strip, the current page, paging
// commands, the toolbar's editable state and the flag.
#include "NoteEditView.h"

#include "EditorUndoNames.h"
#include "InlineCommentEditor.h"
#include "NoteEditViewHost.h"
#include "NoteEditorServices.h"

#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/NotePlayer.h>
#include <platform/media/SpeechService.h>
#include <platform/store/ObjectId.h>
#include <platform/ui/Autoresize.h>
#include <platform/ui/Button.h>
#include <widgets/FlatSegmentedControl.h>

#include <cmath>

namespace {

// Gives each note of m_noteInfoLst a slot one viewport wide and keeps card views only for the
// slots near the scroll position. The paging commands just move the strip; scrollViewDidScroll
// answers movement by running tilepages, which drops and creates pages, sets m_noteInfoIndex and
// calls pageChanged when another card becomes m_noteEditor. Once the index has changed, the review
// comment of the note left behind is saved before that of the new note is loaded. Slower work such
// as opening the document is delayed and reads the current card when it runs. refreshEditable then
// derives the toolbar from study mode, review state and the side of the card on show.
QString firstNoteId(const NoteCardView *card)
{
    if (!card || card->notes().isEmpty() || !card->notes().first())
        return {};
    return card->notes().first()->noteid();
}

} // namespace

FlashPageView *NoteEditView::makePage()
{
    auto *page = new FlashPageView(m_pagesView);
    page->setGeometry(QRect(QPoint(0, 0), m_pagesView->size()));
    ZoomingScrollView::setContentPosition(page, QPointF(0, 0));
    page->show();
    return page;
}

QList<FlashPageView *> NoteEditView::visiblePages() const
{
    return QList<FlashPageView *>(m_visiblePages.cbegin(), m_visiblePages.cend());
}

// Slots lie side by side from x = 0: with a viewport of 400 × 600, index 2 starts at x = 800.
QRectF NoteEditView::frameForPageAtIndex(int index) const
{
    const QSizeF b = m_pagesView->size();
    return QRectF(QPointF(index * b.width(), 0), b);
}

int NoteEditView::findIndexOfNote(const QString &noteid) const
{
    for (int i = 0; i < m_noteInfoLst.size(); ++i)
        if (m_noteInfoLst.at(i).note && m_noteInfoLst.at(i).note->noteid() == noteid)
            return i;
    return -1;
}

// A card is matched to the list by the id of its first note, not by pointer. A card without notes,
// or whose first note has no id, yields -1, which tilepages treats as out of range.
int NoteEditView::findIndexOfDigest(const NoteCardView *card) const
{
    const QString id = firstNoteId(card);
    return id.isEmpty() ? -1 : findIndexOfNote(id);
}

NoteCardView *NoteEditView::findDigestViewOfIndex(int index) const
{
    if (m_noteInfoLst.isEmpty() || index < 0 || index >= m_noteInfoLst.size())
        return nullptr;
    QlBookNote *note = m_noteInfoLst.at(index).note;
    const QString id = note ? note->noteid() : QString();
    // An empty id never matches, so a note without one cannot be taken for the note of another
    // page.
    for (FlashPageView *page : m_visiblePages)
        if (page->card() && !id.isEmpty() && firstNoteId(page->card()) == id)
            return page->card();
    return nullptr;
}

bool NoteEditView::isDisplayingPageForIndex(int index) const
{
    return findDigestViewOfIndex(index) != nullptr;
}

bool NoteEditView::isInVisiblePages(const NoteCardView *card) const
{
    for (FlashPageView *page : m_visiblePages)
        if (card && page->card() == card)
            return true;
    return false;
}

void NoteEditView::attachCard(NoteCardView *card, bool attach)
{
    // A card asks its editor for the review and drawing state only while its page is shown.
    if (card)
        card->setHost(attach ? static_cast<NoteCardHost *>(this) : nullptr);
}

// The notes a card shows: the note itself and, for a flashcard, its source note if that can be
// found. The given note always stays first, because the lookups above identify the card by it.
QList<QlBookNote *> NoteEditView::cardNotes(QlBookNote *note) const
{
    QList<QlBookNote *> notes{note};
    if (note && note->flashcard()) {
        const QString source = note->evernoteid();
        if (!source.isEmpty())
            if (QlBookNote *src = m_services->modelTool()->getNoteFromId(source))
                notes << src;
    }
    return notes;
}

// Puts the page into its slot and fills its card from the list. The index must be valid when the
// page has a card, since the list is read without a check.
void NoteEditView::configurePage(FlashPageView *page, int index)
{
    const QRectF frame = frameForPageAtIndex(index);
    page->setGeometry(QRect(QPoint(0, 0), frame.size().toSize()));
    ZoomingScrollView::setContentPosition(page, frame.topLeft());
    NoteCardView *card = page->card();
    if (!card)
        return;
    // The card is at least 200 wide, so on a page of 150 it extends past the edge instead of being
    // squeezed.
    card->setGeometry(0, 0, qMax(200, page->width()), page->height());
    QlBookNote *note = m_noteInfoLst.at(index).note;
    card->setAlwaysEditTitle(true);
    card->setNotes(cardNotes(note));
    card->refresh();
    // A review page starts on its question side.
    closeFlip(page);
    if (isQAMode())
        createFlip(page);
    refreshEditable();
}

// Matches the pages to the scroll position in three steps: drop pages outside the range, place or
// create those inside it, then settle the current index and card. It can be called repeatedly;
// pages already in place are kept.
void NoteEditView::tilepages()
{
    const QRectF bounds(m_pagesView->contentOffset(), QSizeF(m_pagesView->size()));
    const double W = bounds.width();
    const int count = int(m_noteInfoLst.size());
    // Must come before the divisions by W below; a strip without a width has no slots.
    if (W <= 0)
        return;
    // A previous page is made only once a quarter of it is in view.
    const QRectF vis = bounds.translated(W / 4, 0);
    // With W = 400 and offset 400 the shifted range runs from 500 to 900, giving slots 1 and 2:
    // the page at rest and the next one. At offset 299 the range starts at 399, so slot 0 is
    // included; at 300 it is not.
    const int firstU = int(std::floor(float(vis.left() / W)));
    const int lastU = int(std::floor(float((vis.right() - 1) / W)));
    const int first = qMax(firstU, 0);
    // An empty list gives last = -1, so every page is dropped and the loop that creates pages does
    // not run.
    const int last = qMin(lastU, count - 1);

    // Pages are collected here and subtracted after the loop, because the set must not change
    // while it is being iterated.
    QSet<FlashPageView *> recycled;
    for (FlashPageView *page : std::as_const(m_visiblePages)) {
        const int i = findIndexOfDigest(page->card());
        if (i < first || i > last) {
            recycled.insert(page);
            if (page->card() && page->card() == m_noteEditor) {
                // Media is stopped while m_noteEditor is still set, then the pointer is cleared so
                // that pageChanged does not touch a card about to be deleted.
                stopLeavingCardMedia(m_noteEditor);
                attachCard(page->card(), false);
                m_noteEditor = nullptr;
            } else {
                attachCard(page->card(), false);
            }
            page->hide();
            // The page leaves the strip at once, but the object lives until the event loop runs
            // again.
            page->setParent(nullptr);
            page->deleteLater();
        }
    }
    m_visiblePages.subtract(recycled);

    QList<QPair<int, FlashPageView *>> added;
    for (int i = first; i <= last; ++i) {
        if (NoteCardView *card = findDigestViewOfIndex(i)) {
            auto *page = qobject_cast<FlashPageView *>(card->parentWidget());
            const QRectF frame = frameForPageAtIndex(i);
            if (page) {
                // The content is rebuilt only when the size has changed; plain scrolling just
                // confirms the position.
                const bool resized = page->size() != frame.size().toSize();
                page->setGeometry(QRect(QPoint(0, 0), frame.size().toSize()));
                ZoomingScrollView::setContentPosition(page, frame.topLeft());
                if (resized)
                    card->refresh();
            }
            continue;
        }
        FlashPageView *page = makePage();
        auto *card = new NoteCardView;
        card->setModelTool(m_services->modelTool());
        // The host is set before configurePage refreshes the card, because the card asks it for
        // state while building its content.
        attachCard(card, true);
        page->setCard(card);
        // The first slot in the range is filled at once and the others after the loop, so the
        // leading page is ready before its neighbours.
        if (i == firstU) {
            configurePage(page, i);
            m_visiblePages.insert(page);
        } else {
            added.append({i, page});
        }
    }
    for (const auto &[i, page] : std::as_const(added)) {
        configurePage(page, i);
        m_visiblePages.insert(page);
    }

    // At rest on slot 1 the range is 1 to 2 and the integer division gives 1. Moving forward with
    // W = 400, the index becomes 2 at offset 700, when a quarter of the old page is left in view.
    const int index = qBound(0, (firstU + lastU) / 2, qMax(0, count - 1));
    if (index != m_noteInfoIndex)
        m_noteInfoIndex = index;
    updateCounter();

    if (m_noteEditor && !isInVisiblePages(m_noteEditor))
        attachCard(m_noteEditor, false);
    NoteCardView *current = findDigestViewOfIndex(m_noteInfoIndex);
    // current is null when the list is empty, and pageChanged then clears the editor's card.
    if (current != m_noteEditor)
        pageChanged(current);

    const QString id = firstNoteId(m_noteEditor);
    if (!id.isEmpty())
        UserDefaults::standardUserDefaults()->setStringForKey(id, QStringLiteral("quillon_lastpopupcard"));
    updateCardMode();
    for (Button *b : {m_prevButton, m_nextButton, m_prevButton2, m_nextButton2})
        b->hide();
    if (studyMode() == 3) {
        m_prevButton->setEnabled(m_noteInfoIndex > 0);
        m_nextButton->setEnabled(m_noteInfoIndex < count - 1);
    }
    if (m_markWidth != 0)
        DelayedCall::perform(this, QStringLiteral("delayUpdateHashtags"), 200, [this] { delayUpdateHashtags(); });
}

// Shows a position counted from 1: index 2 of 7 reads "3 / 7", and an empty list reads "0 / 0".
// The search filter is added only where there is room for it.
void NoteEditView::updateCounter()
{
    const int count = int(m_noteInfoLst.size());
    const int shown = count == 0 ? 0 : m_noteInfoIndex + 1;
    const QString filter = column()->searchFilter();
    QString title = QStringLiteral("%1 / %2").arg(shown).arg(count);
    // The filter is inserted last, so a percent sign followed by a digit in it is not taken for a
    // place marker.
    if (!filter.isEmpty() && !m_services->phoneIdiom() && width() >= 640)
        title = QStringLiteral("%1 / %2 (%3)").arg(shown).arg(count).arg(filter);
    m_titleButton->setTitle(title);
}

void NoteEditView::stopLeavingCardMedia(NoteCardView *leaving)
{
    // A clip or a note's audio belongs to the card it was started on; while the notes are read
    // aloud the reading turns the pages, and what it plays goes on. The card the editor was
    // built with shows no note of the list: opening the editor leaves no card.
    if (!leaving || m_services->speaking() || findIndexOfDigest(leaving) < 0)
        return;
    leaving->stopPlayVideo();
    NotePlayer &player = NotePlayer::sharedInstance();
    if (!player.currentPlay().isEmpty())
        player.stopPlay();
}

// Makes card the editor's current card; it may be null. The old card leaves reordering and
// question editing first, as both are states of the card and not of the editor. When tilepages has
// already dropped the old page, m_noteEditor is null here and that part is skipped.
void NoteEditView::pageChanged(NoteCardView *card)
{
    if (NoteCardView *old = m_noteEditor) {
        if (old->reorderEditing())
            old->setReorderEditing(false);
        if (old->questionEditing())
            old->setQuestionEditing(false);
        stopLeavingCardMedia(old);
    }
    m_noteEditor = card;
    m_cardStartDate = now();
    if (card && m_paintActive)
        card->refresh();
    post(QStringLiteral("UpdateUserActivityDic"));
    post(QStringLiteral("SetNotebookViewUserActivity"));
    if (isQAMode()) {
        if (studyAnswer())
            flip();
        else if (studyQuestion())
            refreshCardMode(true);
    }
    // An add-on's rich comment page belongs to the card it was opened on. Closing it lets the
    // add-on hand over what was typed (its page is told it disappears); that saves into the
    // comment it was opened for, not into the card now shown.
    closeHtmlCommentController();
    // Drawing undo stays with the strokes drawn on the card now shown.
    if (m_paintActive) {
        // Without a note the stored hash becomes empty, so the previous card's hash is not kept.
        QlBookNote *first = card && !card->notes().isEmpty() ? card->notes().first() : nullptr;
        m_startPaintNoteHash = first ? first->contentHash() : QString();
    }
    refreshEditable();
}

void NoteEditView::scrollViewDidScroll(ZoomingScrollView *)
{
    // The lock stops a scroll caused by tilepages from entering again, and an editor without a
    // parent is not on display.
    if (m_lockScrollUpdate || !parentWidget())
        return;
    const int before = m_noteInfoIndex;
    // Taken before tilepages, which may replace or clear m_noteEditor; the note is needed below to
    // save its comment.
    QlBookNote *leaving = m_noteEditor && !m_noteEditor->notes().isEmpty()
                              ? m_noteEditor->notes().first()
                              : nullptr;
    m_lockScrollUpdate = true;
    tilepages();
    m_lockScrollUpdate = false;
    // Movement within the same page ends here, so the work below runs once for each change of
    // index.
    if (before == m_noteInfoIndex)
        return;

    // m_commentText still holds what was typed for the note being left. It has to be saved before
    // the lines below overwrite it with the new note's comment.
    saveReviewComment(leaving);
    if (m_commentController)
        endNoteEditMode(true);

    refreshEditable();
    m_testResult->hide();
    updateTestResultStatus();
    // Starts with no result selected; a segment is chosen below only if the column has a state for
    // the new note.
    m_testResult->setSelectedSegmentIndex(-1);
    QlBookNote *first = m_noteEditor && !m_noteEditor->notes().isEmpty()
                            ? m_noteEditor->notes().first()
                            : nullptr;
    EditorNotesColumn *col = column();
    if (first) {
        const QVariantMap state = col->reviewNoteState(first->noteid());
        if (state.contains(QStringLiteral("state")))
            m_testResult->setSelectedSegmentIndex(state.value(QStringLiteral("state")).toInt());
        m_commentText = state.value(QStringLiteral("comment")).toString();
        m_commentDrawing = state.value(QStringLiteral("drawing")).toByteArray();
    } else {
        m_commentText.clear();
        m_commentDrawing.clear();
    }
    syncReviewCommentView();
    updateTestResultStatus();
    if (!first)
        return;
    if (col->lockDigestPos() && !m_bookViewMode)
        return;
    col->setPopupKey(first->noteid());
    if (m_noteLineMode)
        m_services->refreshNotelineAsync(0.5);
    if (!m_lockScrollUpdate) {
        const int delay = (m_bookViewMode && m_services->displayMode() == 2) ? 100 : 500;
        // The name matters: scrollToNote uses it to cancel the pending call.
        DelayedCall::perform(this, QStringLiteral("delayOpenDigest"), delay,
                             [this] { delayOpenDigest(); });
    }
}

// Stores the current comment and drawing for the given note. Nothing is written when both are
// empty, when the note is null or has no id, or when the column already holds the same text.
void NoteEditView::saveReviewComment(QlBookNote *note)
{
    if ((m_commentText.isEmpty() && m_commentDrawing.isEmpty()) || !note)
        return;
    const QString id = note->noteid();
    if (id.isEmpty())
        return;
    EditorNotesColumn *col = column();
    const QString stored = col->reviewNoteState(id).value(QStringLiteral("comment")).toString();
    if (stored == m_commentText)
        return;
    // The column's state is updated along with the database, because scrollViewDidScroll reads the
    // comment back from the column when the user returns to this card.
    col->setReviewNoteState(id, {{QStringLiteral("comment"), m_commentText},
                                 {QStringLiteral("drawing"), m_commentDrawing}});
    m_services->modelTool()->studyNoteEaseTimeIntervalCommentTextDrawing(id, -1, 0, m_commentText,
                                                                        m_commentDrawing);
}

void NoteEditView::scrollViewWillBeginDragging(ZoomingScrollView *)
{
    if (!m_paintActive)
        return;
    commitDrawingLater();
}

void NoteEditView::delayOpenDigest()
{
    // The note is read when the delayed call runs, so after several quick page turns it is the
    // card then on show that counts.
    QlBookNote *note = m_noteEditor && !m_noteEditor->notes().isEmpty()
                           ? m_noteEditor->notes().first()
                           : nullptr;
    if (!note)
        return;
    // A card turned to in Book mode may lie in another document than the one shown.
    if (m_bookViewMode)
        m_services->openCardDocument(note);
    showCardTitle();
    const QString name = m_services->displayMode() == 1 ? QStringLiteral("FocusNoteInDigestView")
                                                        : QStringLiteral("ChangeSpeechNote");
    // The note travels as its object id (records stay in their context) and by identity.
    post(name, {{QStringLiteral("note"), QVariant::fromValue(note->objectId())},
                {QStringLiteral("noteid"), note->noteid()}});
    post(QStringLiteral("OpenBookDigestView"),
         {{QStringLiteral("noteid"), note->noteid()},
          {QStringLiteral("topicid"), note->topicid()},
          {QStringLiteral("noselect"), false},
          {QStringLiteral("nomenu"), true},
          {QStringLiteral("NoteClick"), false},
          {QStringLiteral("noaction"), !m_noteLineMode && !m_bookViewMode}});
}

void NoteEditView::prevNote()
{
    if (m_noteInfoIndex <= 0)
        return;
    holdSpeechOnPage();
    m_pagesView->setContentOffset(QPointF((m_noteInfoIndex - 1) * m_pagesView->width(), 0));
}

// The size is signed, so an empty list gives -1 here and the method returns.
void NoteEditView::nextNote()
{
    if (m_noteInfoIndex >= m_noteInfoLst.size() - 1)
        return;
    // The hold comes before the move, so a running reading does not pull the strip back to the
    // note it was on.
    holdSpeechOnPage();
    m_pagesView->setContentOffset(QPointF((m_noteInfoIndex + 1) * m_pagesView->width(), 0));
}

void NoteEditView::holdSpeechOnPage()
{
    // The reading follows the page the user turns to rather than moving the editor back.
    if (SpeechService::shared().speaking())
        SpeechService::shared().lockNoteSwitch(0.6);
}

void NoteEditView::prevPage()
{
    if (studyMode() == 3 && !m_noteLineMode && m_noteInfoIndex > 0)
        prevNote();
}

// Unlike nextNote, this works only in study mode 3 and without the note line; in other cases the
// call is ignored.
void NoteEditView::nextPage()
{
    if (studyMode() == 3 && !m_noteLineMode && m_noteInfoIndex < m_noteInfoLst.size() - 1)
        nextNote();
}

// Moves the strip to a note and reports whether the list holds it. A drawing in progress is
// committed first, even if the note is then not found.
bool NoteEditView::scrollToNote(const QString &noteid)
{
    if (m_paintActive)
        commitDrawingLater();
    const int index = findIndexOfNote(noteid);
    if (index < 0)
        return false;
    // Turning to the page already shown keeps reordering or question editing going; only a real
    // change ends it.
    if (index != m_noteInfoIndex && m_noteEditor
        && (m_noteEditor->reorderEditing() || m_noteEditor->questionEditing())) {
        m_noteEditor->setReorderEditing(false);
        m_noteEditor->setQuestionEditing(false);
    }
    m_pagesView->setContentOffset(QPointF(index * m_pagesView->width(), 0));
    // Cancelled after the move, because the move itself can schedule the call. A jump made by the
    // program therefore does not open the document as a turned page does.
    DelayedCall::cancel(this, QStringLiteral("delayOpenDigest"));
    return true;
}

// Derives the toolbar from the current state and can be called at any time. Tools that a single
// task hides go through setToolbarButtonVisible, so a refresh during a task does not bring them
// back.
void NoteEditView::refreshEditable()
{
    const bool R = column()->reviewMode() != 0;
    const bool Q = isQAMode();
    const int S = studyMode();
    FlashPageView *page = m_noteEditor ? qobject_cast<FlashPageView *>(m_noteEditor->parentWidget())
                                       : nullptr;
    // True while a flip view covers the card. Editing is then off, so the editing tools stay
    // hidden until the answer is shown.
    const bool questionSide = page && page->flipView() && !page->flipView()->isHidden();
    const bool E = m_services->isNoteEditable(nullptr) && !questionSide;
    const bool hasNotes = m_noteEditor && !m_noteEditor->notes().isEmpty();
    QlBookNote *first = hasNotes ? m_noteEditor->notes().first() : nullptr;
    QlBookNote *last = hasNotes ? m_noteEditor->lastNote() : nullptr;

    m_cardCommentButton->setVisible(R);
    m_questionButton->hide();
    m_commentButton->hide();
    const int segment = m_cardMode->selectedSegmentIndex();
    // In study mode 3 this button replaces the ones below, which all need another mode. It also
    // needs a card with notes, no review, and the first segment or none selected.
    setToolbarButtonVisible(m_cardEditButton, E && !R && S >= 3 && segment <= 0 && hasNotes);
    m_flagButton->setVisible(S >= 3 && hasNotes);
    m_flagButton->setSelected(first && first->flagged());
    setToolbarButtonVisible(m_tagButton, E && S != 3 && m_services->isNoteEditable(last));
    for (Button *b : {m_imageButton, m_audioButton, m_reorderButton, m_moreButton, m_paintButton})
        setToolbarButtonVisible(b, E && S != 3);
    if (m_reorderButton)
        m_reorderButton->setEnabled(last && !last->notes().isEmpty());
    if (R && Q && questionSide)
        m_services->stopPlayVideoOrAudio();
}

// Toggles the flag of the card's first note as one undo step. The button is set from the same
// value, so it is right even before the refresh notification has been handled.
void NoteEditView::setFlagged()
{
    QlBookNote *note = m_noteEditor && !m_noteEditor->notes().isEmpty()
                           ? m_noteEditor->notes().first()
                           : nullptr;
    if (!note)
        return;
    const QString topic = note->topicid();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    undo->beginUndoGroup(EditorUndoNames::flagNote, {{QStringLiteral("noteid"), note->noteid()},
                                                     {QStringLiteral("topicid"), topic}});
    const bool on = !note->flagged();
    note->setFlagged(on);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    m_flagButton->setSelected(on);
    undo->endUndoGroup();
    m_services->modelTool()->setTopicDirty(topic);
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), topic}});
    if (!note->noteid().isEmpty())
        post(QStringLiteral("DonateNoteShortcut"),
             {{QStringLiteral("noteid"), note->noteid()},
              {QStringLiteral("openfrom"), column()->reviewMode() ? 5 : 4}});
}

void NoteEditView::delayUpdateHashtags()
{
    // Checked again because the call is delayed, and the mark column may have been closed in the
    // meantime.
    if (m_markWidth == 0 || !m_editFrameView)
        return;
    QStringList tags;
    for (const QVariant &v : std::as_const(m_sysHashtags))
        tags << v.toString();
    const QList<QlBookNote *> notes = m_noteEditor ? m_noteEditor->notes() : QList<QlBookNote *>();
    const int w = m_editFrameView->width(), h = m_editFrameView->height();
    // A strip along the right edge: a frame 800 wide with a mark width of 200 puts it at x = 600.
    // The height leaves out the card strip and 40 at the bottom, and never drops below 0.
    const QRect frame(int(w - m_markWidth), kCardStripHeight, int(m_markWidth),
                      std::max(0, h - kCardStripHeight - 40));
    // The panel keeps the callback and might use it after the editor is gone, so the callback
    // holds a guarded pointer and tests it.
    QPointer<NoteEditView> self(this);
    m_hashtagPanel = NoteEditorServices::showHashtagPanel(m_editFrameView, frame, tags, notes, [self] {
        if (self)
            self->mark();
    });
    // The flexible left margin keeps the panel at the right edge when the frame grows wider.
    if (m_hashtagPanel)
        Autoresize::setMask(m_hashtagPanel, Autoresize::Flag::FlexibleLeftMargin | Autoresize::Flag::FlexibleHeight);
}
