// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReaderGestures.h"

#include <QWidget>

// Adds pen, start-point and fake-input bookkeeping to three recognisers, then answers the two
// questions asked about a gesture in the reader. shouldReceiveTouch filters by tool, mode and
// pointer kind before a recogniser sees a touch; shouldBegin then decides from the situation
// record whether it may start. Both run as ordered chains of early returns, so a later test relies
// on what earlier ones have ruled out. shouldBegin also calls itself for rival recognisers, so
// that one gesture yields when another would start.
BookTapGesture::BookTapGesture(QObject *parent)
    : TapGestureRecognizer(parent)
{}

void BookTapGesture::pointersBegan(const GesturePointerSet &set, qint64 timeMs)
{
    // The flags change before the base class handles the press, and a press that reports no touch
    // type leaves them as they were.
    if (!set.isEmpty() && set.first().hasTouchType()) {
        m_pencil = set.first().touchType == 2;
        m_mouse = false;
    }
    TapGestureRecognizer::pointersBegan(set, timeMs);
}

HighlightPanGesture::HighlightPanGesture(QObject *parent)
    : PanGestureRecognizer(parent)
{
    setMaximumNumberOfTouches(1);
}

void HighlightPanGesture::sequenceStarted(const GesturePointerSet &set)
{
    // Needs a set with at least one pointer, since first() on an empty one has nothing to return.
    m_startPos = set.first().pos;
}

FakeLongPressGesture::FakeLongPressGesture(QObject *parent)
    : LongPressGestureRecognizer(parent)
{}

FakeLongPressGesture::~FakeLongPressGesture()
{
    m_fakePoint = QVariant();
}

QPointF FakeLongPressGesture::locationInView(QWidget *target) const
{
    // The fake point is in window coordinates, so it is mapped into the target, or into the
    // recogniser's own view when no target is given. With neither, it comes back unmapped.
    if (m_fakePoint.isValid()) {
        const QPointF windowPoint = m_fakePoint.toPointF();
        QWidget *v = target ? target : view();
        if (!v)
            return windowPoint;
        return v->mapFrom(v->window(), windowPoint);
    }
    return LongPressGestureRecognizer::locationInView(target);
}

GestureRecognizer::State FakeLongPressGesture::effectiveState() const
{
    // Only an unset variant falls through to the real state. A set value outside 1 to 5, such as
    // 0, reads as Possible.
    if (!m_fakeState.isValid())
        return state();
    switch (m_fakeState.toInt()) {
    case 1:
        return State::Began;
    case 2:
        return State::Changed;
    case 3:
        return State::Ended;
    case 4:
        return State::Cancelled;
    case 5:
        return State::Failed;
    default:
        return State::Possible;
    }
}

namespace ReaderGestureRules {

bool isPenTool(int tool)
{
    return tool >= 4;
}

namespace {

bool anyBoxMode(const Situation &s)
{
    return s.textboxMode || s.imageboxMode || s.rectcutMode;
}

bool oneOf(Recognizer r, std::initializer_list<Recognizer> set)
{
    for (Recognizer x : set)
        if (x == r)
            return true;
    return false;
}

} // namespace

bool shouldReceiveTouch(Recognizer r, const Situation &s, int touchType)
{
    using R = Recognizer;
    const bool pen = isPenTool(s.tool);
    const bool stylusTouch = touchType == 2;
    // Holds even with no PDF open and stylus mode off, unlike the pen tests below.
    if (r == R::OneFingerDoubleClick && pen && stylusTouch)
        return false;
    if (oneOf(r, {R::Tap, R::LongPress, R::LongPressPan, R::Pan, R::OneFingerDoubleClick}) &&
        pen && s.pdfOpen) {
        if (s.stylusMode && stylusTouch)
            return false;
        if (r != R::OneFingerDoubleClick && anyBoxMode(s))
            return false;
    }
    // Type 0 only, so a touch with no reported type (-1) is refused too.
    if (r == R::AnnoLongPress)
        return touchType == 0;
    if (!oneOf(r, {R::CreateRectCut, R::DrawPan, R::HighlightPan, R::ScissorPan}))
        return true;
    if (oneOf(r, {R::HighlightPan, R::ScissorPan}) && pen && s.pdfOpen)
        return false;
    // Example: in stylus mode with tool 1, HighlightPan refuses type 0 and accepts 2, and also
    // accepts -1 because an unknown pointer can't be ruled out.
    if (!s.stylusMode || touchType < 0)
        return true;
    return stylusTouch;
}

// The order of the tests is part of the rules: moving one changes which recogniser wins. Nested
// calls end because no recogniser asked about leads back to the one asking.
bool shouldBegin(Recognizer r, const Situation &s)
{
    using R = Recognizer;
    const bool pen = isPenTool(s.tool);
    if (s.pdfEditMode)
        return r == R::OneFingerDoubleClick && !s.hitIsButton;
    // Passing this list only keeps a recogniser in the running; the tests below still apply to it.
    if (!s.notesEditable || s.blurMode) {
        if (s.blurMode && r == R::ScratchPan)
            return true;
        // A drag under the cover scratches it: the selection's drags would take one that
        // starts on an excerpt's handle and move the excerpt instead.
        if (s.blurMode && oneOf(r, {R::Pan, R::HighlightPan, R::ScissorPan}))
            return false;
        if (!oneOf(r, {R::Tap, R::Pan, R::HighlightPan, R::ScissorPan, R::DrawPan,
                       R::AnnoLongPress, R::TapTextBox, R::TapImageBox, R::TapRectCut,
                       R::PanTextBox, R::PanImageBox, R::PanRectCut, R::CreateRectCut,
                       R::LongPress, R::LongPressPan, R::OneFingerDoubleClick}))
            return false;
    }
    if (oneOf(r, {R::LongPress, R::LongPressPan})) {
        if (s.draggingOut)
            return false;
        // The annotation long press has priority: with tool 5, an open PDF and text box mode, it
        // would begin, so the plain long press gives way.
        if (shouldBegin(R::AnnoLongPress, s))
            return false;
    }
    if (r == R::AnnoLongPress && (!s.pdfOpen || s.tool < 4))
        return false;
    if (r == R::LongDraw && (!s.pdfOpen || s.tool < 4 || anyBoxMode(s)))
        return false;
    if (r == R::AnnoLongPress && pen) {
        if (!anyBoxMode(s))
            return false;
        if (s.editingTextBox && s.insideEditedTextBox)
            return false;
    }
    // Blur mode has already accepted this one above, so here it is refused.
    if (r == R::ScratchPan)
        return false;
    if (r == R::OneFingerDoubleClick) {
        if (s.tool == 3 || !s.pdfOpen || s.requireTextCoords)
            return false;
        if (s.clozeOnBook && (s.sketchAtPoint || s.noteAtPoint))
            return false;
        // Returning here skips the margin, bottom strip and context menu tests below. While a rect
        // cut is being edited, rect cut mode alone doesn't take this shortcut.
        if (pen && (s.textboxMode || s.imageboxMode || (s.rectcutMode && !s.editingRectCut)))
            return true;
        // A note under the point outranks both the scroll margin and the bottom strip.
        if (!s.noteAtPoint && s.scrollMarginAtPoint)
            return false;
        if (!s.noteAtPoint && s.inBoardBottomStrip)
            return false;
        // On to rule 19.
    }
    if (r == R::TapTextBox) {
        const bool found = s.sketchWriteMode && s.onAnyTextBox;
        if (!s.editingTextBox && !found && !(s.textboxMode && pen))
            return false;
        if (!s.pdfOpen)
            return false;
    }
    if (r == R::TapImageBox) {
        if (!s.editingImageBox && !(s.imageboxMode && pen))
            return false;
        if (!s.pdfOpen)
            return false;
    }
    // 11, 12, 14.
    if (r == R::PanTextBox && !(s.editingTextBox && s.textBoxPanStartInside))
        return false;
    if (r == R::PanImageBox && !(s.editingImageBox && s.imageBoxPanStartInside))
        return false;
    if (r == R::TapRectCut) {
        if (!s.editingRectCut && !(s.rectcutMode && pen))
            return false;
        if (!s.pdfOpen)
            return false;
    }
    if (r == R::PanRectCut && !(s.editingRectCut && s.rectCutPanStartInside))
        return false;
    if (r == R::CreateRectCut) {
        if (!(s.rectcutMode && pen && s.pdfOpen))
            return false;
        // A drag starting inside a frame or box being edited must not create a new cut.
        if (s.editingRectCut && s.rectCutStartInsideFrame)
            return false;
        if (s.editingTextBox && s.textBoxPanStartInside)
            return false;
        if (s.editingImageBox && s.imageBoxPanStartInside)
            return false;
    }
    // Dragging the edited text or image box comes before panning, highlighting or cutting out.
    if (oneOf(r, {R::Pan, R::HighlightPan, R::ScissorPan})) {
        if (shouldBegin(R::PanTextBox, s) || shouldBegin(R::PanImageBox, s))
            return false;
    }
    if (r == R::Tap) {
        if (s.videoPlayerShown && (!s.insidePlayer || s.onClipButton))
            return false;
        if (shouldBegin(R::TapTextBox, s) || shouldBegin(R::TapImageBox, s))
            return false;
    }
    if (r == R::DrawPan)
        return false;
    if (oneOf(r, {R::HighlightPan, R::ScissorPan, R::LongPress, R::Pan}) && s.inRightStrip)
        return false;
    if (r == R::LongPressPan)
        return false;
    if (r == R::HighlightPan && (!s.pdfOpen || !(s.tool == 1 || s.tool == 2)))
        return false;
    if (r == R::ScissorPan && (!s.pdfOpen || s.tool != 3))
        return false;
    // In stylus mode these may still begin, as shouldReceiveTouch has already withheld stylus
    // touches from them.
    if (oneOf(r, {R::Tap, R::LongPress, R::Pan}) && !s.stylusMode && pen && s.pdfOpen)
        return false;
    if (r == R::Tap && s.epubOpen)
        return false;
    if (oneOf(r, {R::Tap, R::LongPress, R::OneFingerDoubleClick, R::HighlightPan}) &&
        s.onContextMenu)
        return false;
    // Whatever else has survived begins here; only these three depend on the pinch, the touch
    // count and the page hit.
    if (!oneOf(r, {R::Pan, R::LongPress, R::HighlightPan}))
        return true;
    if (!s.pinchFailed || s.touches > 1)
        return false;
    // With tool 0 the pan is settled here, so the page hit never affects it.
    if (r == R::Pan && s.tool == 0)
        return !s.longPressActive;
    if (r == R::Pan && s.highlightPanBegan)
        return false;
    // Pan and the other two split the page between them. With tool 2 and one touch, a handle or
    // blank edge gives the drag to Pan, while a plain spot gives it to HighlightPan.
    if (s.touches == 1 && s.pdfOpen) {
        if (s.pageHit == PageHit::HandleOrBlank)
            return r == R::Pan;
        if (s.pageHit == PageHit::NoPage)
            return r != R::Pan;
        return r != R::Pan;
    }
    // Reached only with no PDF open or no touch counted.
    if (r == R::LongPress)
        return true;
    return r != R::Pan;
}

} // namespace ReaderGestureRules
