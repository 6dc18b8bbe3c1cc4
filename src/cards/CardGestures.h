// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Which of a card's recognisers may begin, as plain values: the card gathers what lies under
// the pointer and the modes it is in, these rules decide. Also the hot-word hit test of a
// picture row, the image menu a tap offers and the caret side of a tapped glyph.

#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace CardGestures {

enum class Recognizer {
    Tap,
    DoubleTap,
    LongPress,
    PanRectCut,
    CreateRectCut,
    CreateRectCutLong,
    TapRectCut,
};

// What the card knows when a recogniser asks to begin.
struct Situation
{
    // Modes.
    bool reviewMode = false;  // question and answer mode of an exercise
    bool painting = false;    // card drawing is open
    bool rectcutMode = false; // its rectangle-cut tool is chosen
    bool editingCut = false;  // a rectangle cut is being edited
    // Review mode: the pointer is on a link or hot word of the row's visible text, on the
    // row's audio control, or on the player's audio controls.
    bool onHotText = false;
    bool onAudioView = false;
    bool onPlayerAudio = false;
    // The row under the pointer: whether there is one with a shown picture, whether it is the
    // new-comment row or later, or an image comment.
    bool hasCell = false;
    bool imageShown = false;
    bool addRowOrLater = false;
    bool beforeAddRow = false;
    bool imageComment = false;
    // Outside review mode.
    bool onSectionHeader = false;
    bool tableEditing = false;
    bool onOpButton = false;
    bool menuShown = false;
    // A pan starting on the cut's row: that row shows its picture.
    bool panRowShowsImage = false;
    // Where the start point lies against the frame of the cut being edited.
    bool inFrame = false;
    bool onFrameHandle = false;
};

bool shouldBegin(Recognizer r, const Situation &s);

// The hot word under a point of a picture row: the first rectangle, in list order, of the first
// entry holding it. `ranges` entries are {"hotWord", "string", "rectList"} with rectangles in
// fractions of the picture, scaled by `imageSize`; `p` is in the picture's coordinates.
struct HotWord
{
    int code = 0;
    QString string;
};
std::optional<HotWord> hotWordAt(const QVariantList &ranges, const QSizeF &imageSize, QPointF p);

// The actions of the image menu a tap shows: drawing, copying and recognising on a picture the
// note lets us edit (an image comment or the new-comment row), else copying alone. Recognising
// shows only while a recogniser is available.
QStringList imageMenuActions(bool full, bool canRecognize);

// The character a tap means: the one after the glyph when the tap lies past its middle.
int tapCharIndex(int index, double fraction);

} // namespace CardGestures
