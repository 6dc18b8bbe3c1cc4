// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

// The arithmetic of the root window's layout, apart from any widget. Points are pixels.
namespace RootLayout {

inline constexpr double kStatusHeight = 20;   // the band across the top
inline constexpr double kDockWidth = 360;     // docked browser and document search
inline constexpr int kPanelMinimum = 250;     // the board's side panel, and what it leaves

// The insets in use: a 20-point band at the top, none while the board presents full-window.
QMarginsF insets(bool presentationDisplay);

// The width of the board's side panel for the panel ratio and the board's width: the ratio's
// share, rounded down to a multiple of 8, at least 250, and leaving the board at least 250.
int sidePanelWidth(double ratio, double boardWidth);

struct Frames
{
    QRectF status;
    // The strips along the other edges, as wide as the insets there (empty with the usual ones).
    QRectF statusBottom;
    QRectF statusLeft;
    QRectF statusRight;
    QRectF board;
    QRectF library;
    QRectF dock; // the right-hand reservation's frame (empty: none)
};

// The frames of the root view of size `view` in a window of size `window`; `dockWidth` > 0 is
// a right-hand pane (document search) that takes that width from the board.
Frames frames(const QSizeF &view, const QSizeF &window, bool presentationDisplay,
              double dockWidth);

} // namespace RootLayout
