// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RootLayout.h"

#include <cmath>

namespace RootLayout {

// Works out the root window's rectangles from plain sizes, with frames taking its margins from
// insets and sidePanelWidth standing apart from both.
QMarginsF insets(bool presentationDisplay)
{
    return presentationDisplay ? QMarginsF() : QMarginsF(0, kStatusHeight, 0, 0);
}

int sidePanelWidth(double ratio, double boardWidth)
{
    int p = int(std::floor(ratio * boardWidth));
    // With ratio 0.35 and width 1001, 350 drops by its remainder 6 to 344.
    p -= p % 8;
    if (p < kPanelMinimum + 1)
        p = kPanelMinimum;
    // Comes last, so it overrides the minimum above: a board 400 wide gives 150, not 250.
    if (boardWidth < p + kPanelMinimum)
        p = int(boardWidth - kPanelMinimum);
    return p;
}

Frames frames(const QSizeF &view, const QSizeF &window, bool presentationDisplay,
              double dockWidth)
{
    const QMarginsF m = insets(presentationDisplay);
    const double W = view.width(), H = view.height();
    Frames f;
    f.status = QRectF(m.left(), 0, W - m.left() - m.right(), m.top());
    f.statusBottom = QRectF(m.left(), H - m.bottom(), W - m.left() - m.right(), m.bottom());
    f.statusLeft = QRectF(0, 0, m.left(), H);
    f.statusRight = QRectF(W - m.right(), 0, m.right(), H);
    const double reserved = dockWidth > 0 ? dockWidth : 0;
    if (reserved > 0)
        f.dock = QRectF(W - m.right() - reserved, m.top(), reserved, H - m.top() - m.bottom());
    // Sized from the window, while the dock is placed from the view; their edges meet only when
    // both widths agree.
    f.board = QRectF(m.left(), m.top(), window.width() - m.left() - m.right() - reserved,
                     window.height() - m.top() - m.bottom());
    // Ignores the dock's reservation and keeps the full width.
    f.library = QRectF(m.left(), m.top(), W - m.left() - m.right(), H - m.top() - m.bottom());
    return f;
}

} // namespace RootLayout
