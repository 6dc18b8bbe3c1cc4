// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The reader's own recognisers and the rules that decide, touch by touch and gesture by
// gesture, which of its recognisers may see a touch and which may begin.
//
// The rules are a pure function of a situation record the reader fills in, so that every
// combination of recogniser, tool, modes, pointer kind and position can be checked without a
// window. The nested questions the rules ask ("would the annotation long press begin here?")
// are the same function asked for another recogniser.

#include <platform/ui/GestureRouter.h>

#include <QPointF>
#include <QVariant>

// A tap that notes whether a pen made it. Nothing marks a tap as made by the mouse.
class BookTapGesture : public TapGestureRecognizer
{
    Q_OBJECT
public:
    explicit BookTapGesture(QObject *parent = nullptr);
    bool applePencilTouch() const { return m_pencil; }
    bool mouseTouch() const { return m_mouse; }
    void pointersBegan(const GesturePointerSet &set, qint64 timeMs) override;

private:
    bool m_pencil = false;
    bool m_mouse = false;
};

// A pan that remembers where it started, in its router's view coordinates.
class HighlightPanGesture : public PanGestureRecognizer
{
    Q_OBJECT
public:
    explicit HighlightPanGesture(QObject *parent = nullptr);
    QPointF startPos() const { return m_startPos; }
    bool applePencilTouch() const { return m_pencil; }
    void setApplePencilTouch(bool on) { m_pencil = on; }

protected:
    void sequenceStarted(const GesturePointerSet &set) override;

private:
    QPointF m_startPos;
    bool m_pencil = false;
};

// A long press a secondary click can drive: while a fake window point is set the location
// answers it, while a fake state is set the state answers it.
class FakeLongPressGesture : public LongPressGestureRecognizer
{
    Q_OBJECT
public:
    explicit FakeLongPressGesture(QObject *parent = nullptr);
    ~FakeLongPressGesture() override;
    QVariant fakeWindowPoint() const { return m_fakePoint; }
    void setFakeWindowPoint(const QVariant &point) { m_fakePoint = point; }
    QVariant fakeState() const { return m_fakeState; }
    void setFakeState(const QVariant &state) { m_fakeState = state; }
    QPointF locationInView(QWidget *view = nullptr) const;
    // The fake state as a recogniser state when set (1 began, 2 changed, 3 ended, 4 cancelled,
    // 5 failed), else the real one.
    State effectiveState() const;

private:
    QVariant m_fakePoint;
    QVariant m_fakeState;
};

namespace ReaderGestureRules {

// The reader's recognisers, by role.
enum class Recognizer {
    Tap,
    LongPress,
    LongPressPan,
    LongDraw,
    AnnoLongPress,
    Pinch,
    Pan,
    PanTextBox,
    PanImageBox,
    PanRectCut,
    CreateRectCut,
    TapTextBox,
    TapImageBox,
    TapRectCut,
    HighlightPan,
    ScissorPan,
    ScratchPan,
    OneFingerDoubleClick,
    TwoFingersClick,
    DrawPan,
};

// Where a press lies relative to the live selection and the pages, as the reader found it
// by asking each visible page (see shouldBegin, rule 24).
enum class PageHit {
    NoPage,          // no visible page matched the touch
    Plain,           // on a page, neither on a handle nor on a blank-space edge
    HandleOrBlank,   // on a handle of the selection or focus note, or on a blank-space edge
};

// Everything the rules read. Filled by the reader for one question.
struct Situation
{
    int tool = 0; // highlightMode
    bool pdfOpen = false;
    bool epubOpen = false;
    bool videoPlayerShown = false;
    bool insidePlayer = true;   // P inside the player view
    bool onClipButton = false;  // P on the player's clip button
    // The document pane's modes.
    bool stylusMode = false;
    bool textboxMode = false;
    bool imageboxMode = false;
    bool rectcutMode = false;
    bool pdfEditMode = false;
    bool hitIsButton = false;   // the view hit at P is a button
    bool notesEditable = true;  // isNoteEditableInBookView: nil
    bool blurMode = false;
    bool draggingOut = false;   // a drag out of the reader is in progress
    bool requireTextCoords = false;
    bool clozeOnBook = false;
    bool sketchAtPoint = false;
    bool noteAtPoint = false;
    bool scrollMarginAtPoint = false; // checkScroll:onlyTest: YES
    bool inBoardBottomStrip = false;  // P within the bottom 60 points of the study board
    bool sketchWriteMode = false;
    bool onAnyTextBox = false;
    bool editingTextBox = false;
    bool editingImageBox = false;
    bool editingRectCut = false;
    bool insideEditedTextBox = false;   // P inside the edited text box or its handle
    bool textBoxPanStartInside = false; // the text box pan's start inside the edited box
    bool imageBoxPanStartInside = false;
    bool rectCutPanStartInside = false;
    bool rectCutStartInsideFrame = false;
    bool inRightStrip = false;          // P.x beyond the view's right edge less 10
    bool onContextMenu = false;         // the first touch inside a note context menu view
    bool pinchFailed = true;            // the paging scroll view's pinch is in state failed
    int touches = 1;
    bool longPressActive = false;       // the long press is began, changed or ended
    bool highlightPanBegan = false;
    PageHit pageHit = PageHit::NoPage;
};

bool isPenTool(int tool);
// gestureRecognizer:shouldReceiveTouch: for a touch of `touchType` (-1: none reported).
bool shouldReceiveTouch(Recognizer r, const Situation &s, int touchType);
// gestureRecognizerShouldBegin:
bool shouldBegin(Recognizer r, const Situation &s);

} // namespace ReaderGestureRules
