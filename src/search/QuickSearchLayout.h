// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The notes search pane's arithmetic, kept apart from its widgets so that the frames and the
// shown controls can be checked for any size and state: where every bar, button and the
// outline go, which buttons fit (alpha), and which controls each mode shows.

#include <QHash>
#include <QRectF>
#include <QString>

namespace quicksearch {

// What the layout reads of the pane and its board.
struct LayoutInput
{
    QRectF safeArea;       // the pane's view bounds less the safe-area insets
    QRectF bounds;         // the pane's view bounds
    QRectF keyboard;       // the on-screen keyboard in the pane's coordinates; empty: none
    bool marginMode = false;
    bool searchEditing = false;
    bool zoomMode = false;          // the pane's zoom property (already combined)
    bool closeSearchShown = false;  // the docked search in documents
    bool layersShown = false;       // layers button not hidden
    bool miniMap = false;           // a docked mini map is open
    bool doneHidden = false;
    bool maskSelected = false;
    bool outlineEditing = false;    // multi-selection editing
    bool outlineReadOnly = true;    // the outline's disableEdit
    bool organize = false;          // the board's study mode is 2
    bool hasTopic = false;          // the outline shows a notebook
    bool searchBookMode = false;
    bool segShown = false;          // either segmented control shows
    bool summaryInContainer = false; // the document results sit in the container
};

struct Frame
{
    QRectF rect;
    double alpha = -1; // −1: the layout leaves the alpha as it is
};

struct LayoutResult
{
    QRectF statusView, statusViewBottom;
    QRectF container;      // in the pane's coordinates
    QRectF body;           // the outline's area before the search row narrows it
    QRectF outline, miniMap;
    QRectF summary;        // the document results when they sit in the container
    QRectF dragHandler;
    bool dragHandlerHidden = false;
    double dragHandlerAlpha = 1;
    QRectF operationBar;
    // Buttons and controls by object name, in the container's coordinates.
    QHash<QString, Frame> frames;
};

LayoutResult layout(const LayoutInput &in);

// The grabber bar: a third as wide as the bounds, 4 high, 17 above the bottom edge.
QRectF dragHandlerFrame(const QRectF &bounds);

// The pane's modes, chosen by its two segmented controls.
enum class Mode { Notes, BookContents, AllMaps };
Mode modeOf(int segIndex, int researchIndex);

// What the control rules read.
struct RuleInput
{
    Mode mode = Mode::Notes;
    bool editing = false;     // E: multi-selection
    bool readOnly = true;     // D
    bool focusBook = false;   // F
    bool maskMode = false;    // K
    bool zoom = false;        // Z
    bool margin = false;      // M
    int studyMode = 0;        // S
    bool maskSelected = false;
    bool noteEditable = true; // the document view lets notes be edited
};

struct ControlState
{
    bool shown = false;
    bool enabled = true;
};

// Shown state of every mode-dependent control by object name.
QHash<QString, ControlState> controlRules(const RuleInput &in);

// The search field's placeholder for a mode and study mode.
QString placeholderKey(Mode mode, int studyMode);

} // namespace quicksearch
