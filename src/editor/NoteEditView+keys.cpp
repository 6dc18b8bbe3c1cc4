// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor in the window's command chain and as a drop target: which commands it
// claims (arrows, answers, question editing, copy and paste, ending a comment), running them,
// and handing notes dropped on its card to the reader as "DragToNote".
#include "NoteEditView.h"

#include "NoteEditViewHost.h"
#include "NotePasteboard.h"
#include "NotePopoverEditor.h"

#include <app/HostDragDrop.h>
#include <cards/NoteCardView.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <widgets/FlatSegmentedControl.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>

namespace {

// The window's names of keys without characters.
const QString kUpKey = QStringLiteral("UIKeyInputUpArrow");
const QString kDownKey = QStringLiteral("UIKeyInputDownArrow");
const QString kLeftKey = QStringLiteral("UIKeyInputLeftArrow");
const QString kRightKey = QStringLiteral("UIKeyInputRightArrow");
const QString kPageUpKey = QStringLiteral("UIKeyInputPageUp");
const QString kPageDownKey = QStringLiteral("UIKeyInputPageDown");

// The match is exact and case-sensitive, so a command under any other spelling is simply not
// recognised here.
bool isCommand(const QString &input, const char *name)
{
    return input == QLatin1String(name);
}

// The result doubles as the segment index that keyDown selects in m_testResult, so the order 0, 1,
// 2 must stay that of the titles set in layoutSubviews. -1 means the input is no answer at all.
int answerOf(const QString &input)
{
    if (isCommand(input, "FlashcardHard"))
        return 0;
    if (isCommand(input, "FlashcardGood"))
        return 1;
    if (isCommand(input, "FlashcardEasy"))
        return 2;
    return -1;
}

} // namespace

// isVisible is also false while a parent is hidden, so a map inside a hidden editor claims no
// keys.
bool NoteEditView::miniMapShowing() const
{
    return m_mindmapController && m_mindmapController->view()
           && m_mindmapController->view()->isVisible();
}

// The first test that matches decides, so the order counts. `checked` may be null; it is written
// here for FlashcardQuestion alone, and otherwise just handed to the map. What is claimed here has
// to be carried out by keyDown, which tests most commands by name again but not whether the note
// is editable.
bool NoteEditView::canProcessKeyDown(const QString &input, int flags, bool *checked)
{
    // While m_popover is set the editor claims nothing, not even the arrows.
    if (m_popover)
        return false;
    const bool plain = flags == 0;
    // Arrows are claimed without asking whether there is another note or anything to scroll; they
    // come before the map's own test, so its answer does not matter for them.
    if (plain && (input == kUpKey || input == kDownKey || input == kLeftKey || input == kRightKey))
        return true;
    if (miniMapShowing() && m_mindmapController->canProcessKeyDown(input, flags, checked))
        return true;
    const bool exercise = studyMode() == 3;
    const bool review = column()->reviewMode() != 0;
    // Claimed with any modifiers, as EditAddTitle is below; keyDown therefore handles these three
    // before it turns away input with flags.
    if ((isCommand(input, "GoDocument") || isCommand(input, "GoStudy")) && exercise)
        return true;
    if (isCommand(input, "FlashcardQuestion") && plain && !review && !m_services->rootPresentsController()) {
        // The mark shows whether the question is being edited, the same state keyDown uses to
        // choose between ending and starting the edit.
        if (checked)
            *checked = m_noteEditor && m_noteEditor->questionEditing();
        return true;
    }
    if (isCommand(input, "FlashcardBook") && plain)
        return false;
    if (answerOf(input) >= 0 && plain) {
        // A text field that has the focus types the digit or space itself (the review comment).
        QWidget *focus = QApplication::focusWidget();
        // Focus in another window does not count: only a text field in this editor's own window
        // keeps the key from becoming an answer.
        if (focus && focus->window() == window() && focus->testAttribute(Qt::WA_InputMethodEnabled))
            return false;
        return review && studyAnswer();
    }
    if (isCommand(input, "EditAddTitle"))
        return true;
    if (plain && (isCommand(input, "EditCopy") || isCommand(input, "EditCopyLink") || isCommand(input, "EditReference")))
        return true;
    // Cutting and pasting change the note and need it editable; the copy commands above only read
    // it and are claimed regardless.
    if (plain && (isCommand(input, "EditCut") || isCommand(input, "EditPaste")))
        return m_services->isNoteEditable(nullptr);
    // A comment may be open in this editor or in the shared popover editor. keyDown looks at the
    // same two places.
    if (isCommand(input, "EditStopComment") && plain)
        return isCommenting() || NotePopoverEditor::sharedInstance()->editing();
    return false;
}

// Runs in three stages: paging and scrolling, then the map, then the named commands. The first
// stage does not return, so a plain arrow that has paged or scrolled is still offered to a showing
// map.
void NoteEditView::keyDown(const QString &input, int flags)
{
    const bool plain = flags == 0;
    if (plain && (input == kLeftKey || input == kPageUpKey))
        prevNote();
    if (plain && (input == kRightKey || input == kPageDownKey))
        nextNote();
    if (plain && (input == kUpKey || input == kDownKey)) {
        const FlashPageView *page = currentPage();
        // Without a page or a flip view there is nothing to turn over, which counts as the answer
        // showing. Up and down flip the card only in QA mode with the flip view up; otherwise they
        // scroll.
        const bool answerShows = !page || !page->flipView() || page->flipView()->isHidden();
        if (!isQAMode() || answerShows) {
            if (NoteCardView *card = m_noteEditor) {
                const double visible = card->viewport()->height();
                double y = card->contentOffset();
                if (input == kUpKey) {
                    // A step is nine tenths of the viewport, so a tenth stays in sight as context.
                    // With 400 visible, up from 500 goes to 140, and from 140 to 0.
                    y = std::max(0.0, y - 0.9 * visible);
                } else {
                    // With 400 visible of 1000, down from 500 gives 860, which is past the end and
                    // becomes 600. Content of 300 would give -100, which the last max turns into
                    // 0.
                    y += 0.9 * visible;
                    if (y + visible > card->contentHeight())
                        y = card->contentHeight() - visible;
                    y = std::max(0.0, y);
                }
                card->setContentOffset(y);
            }
        } else {
            flip();
        }
    }
    // The map is asked again because the claim may have come from another test. If it takes the
    // input, the editor's own commands are skipped.
    if (miniMapShowing() && m_mindmapController->canProcessKeyDown(input, flags, nullptr)) {
        m_mindmapController->keyDown(input, flags);
        return;
    }
    const bool exercise = studyMode() == 3;
    if (isCommand(input, "EditAddTitle")) {
        addTitle();
    } else if (isCommand(input, "GoDocument")) {
        if (exercise)
            read();
    } else if (isCommand(input, "GoStudy")) {
        if (exercise)
            goMindMap();
    } else if (!plain) {
        // From here on a command counts only without modifiers; those that accept them have been
        // handled above.
        return;
    } else if (isCommand(input, "FlashcardQuestion")) {
        if (m_noteEditor && m_noteEditor->questionEditing())
            doneEditQuestion();
        else
            editQuestion();
    } else if (const int answer = answerOf(input); answer >= 0) {
        // The segment is selected before recordAnswer runs, so the control already shows the
        // answer that is being recorded.
        m_testResult->setSelectedSegmentIndex(answer);
        recordAnswer();
    } else if (isCommand(input, "EditCopy")) {
        copyLink();
    } else if (isCommand(input, "EditCopyLink")) {
        copyUrl();
    } else if (isCommand(input, "EditReference")) {
        copyReference();
    } else if (isCommand(input, "EditCut")) {
        cutNote();
    } else if (isCommand(input, "EditPaste")) {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard && NotePasteboard::canPaste(clipboard->mimeData()))
            paste();
        else
            postHud(localized("PasteEmptyWarning"), QRectF(rect()));
    } else if (isCommand(input, "EditStopComment")) {
        NotePopoverEditor *popover = NotePopoverEditor::sharedInstance();
        // The editor's own comment goes first and the popover's is ended only if there is none.
        // With neither open the method returns, so that no closing is scheduled.
        if (isCommenting())
            endNoteEditMode(true);
        else if (popover->editing())
            popover->dismiss();
        else
            return;
        DelayedCall::perform(this, QStringLiteral("closeNoteEdit"), 1000, [this] { closeNoteEdit(); });
    }
}

// ----- Drops -----

QlDropTarget *NoteEditView::checkDragging(const QVariantMap &info)
{
    if (m_services->notEditable())
        return nullptr;
    const auto *mime = qobject_cast<const QMimeData *>(
        info.value(QStringLiteral("draggingPasteboard")).value<QObject *>());
    // Book links are refused even over the card, before the location is looked at.
    if (mime && mime->hasFormat(pasteboardMime(QStringLiteral("com.ambrex.quillon.bookLink"))))
        return nullptr;
    // The location is in the window's coordinates.
    const QPointF inWindow = info.value(QStringLiteral("draggingLocation")).toPointF();
    const QPointF here = window() ? QPointF(mapFrom(window(), inWindow.toPoint())) : inWindow;
    // The frame may sit in a parent other than the editor, so its position is mapped to the
    // editor's coordinates, those of `here`, before the two are compared.
    const QRectF frame(m_editFrameView->parentWidget()->mapTo(this, m_editFrameView->pos()),
                       m_editFrameView->size());
    if (!frame.contains(here))
        return nullptr;
    return m_services->isNoteEditable(nullptr) ? this : nullptr;
}

// Nothing to undo: checkDragging only answers and leaves no state behind.
void NoteEditView::exitDragging(const QVariantMap &info)
{
    Q_UNUSED(info)
}

// Changes no note itself: it posts the drop with the last note as its target. True means the
// request was posted, not that the notes were merged.
bool NoteEditView::performDragOperation(const QVariantMap &info)
{
    QlBookNote *note = lastNote();
    if (!note)
        return false;
    // A drawing open on the card is kept before the drop changes the note.
    (void)closeDraw();
    // The drag's own entries travel along in a copy; insert replaces a "note" or "noteid" that was
    // already among them.
    QVariantMap request = info;
    request.insert(QStringLiteral("note"), QVariant::fromValue(note->objectId()));
    request.insert(QStringLiteral("noteid"), note->noteid());
    request.remove(QStringLiteral("draggingFromSelection"));
    post(QStringLiteral("DragToNote"), request);
    return true;
}
