// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PlasticPopupActionMenu.h"

#include "FlatLook.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

using FlatLook::grey;
// Paints the parts of the popup bar in layers, from the outside in: a black outline, a one-unit
// rim from innerFill(), then upperLower() laying two gradients that meet at half height. Head,
// tail and body share this scheme and differ in which corners are round and which sides are inset,
// so their layers line up across the joints. The arrow repeats it and overlaps the bar, which
// hides the seam between them. The drawing keeps no state of its own, and what it sets on the
// painter goes back through save() and restore().
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(r, g, b); }

// Little of this colour survives: the gradients painted over it start one unit lower, so it
// remains as a thin light line under the black top edge.
QColor innerFill(bool highlighted)
{
    return highlighted ? rgb(0.384, 0.608, 0.906) : grey(0.471);
}

// Colours run from y0 to y1, not over the clip's own height, so pieces of different shape given
// the same y0 and y1 show the same shade at the same height.
void fillGradient(QPainter &p, const QPainterPath &clip, double y0, double y1,
                  const QList<QPair<double, QColor>> &stops)
{
    p.save();
    // Intersecting keeps a clip the caller has already set; replacing it would let the gradient
    // paint outside that area.
    p.setClipPath(clip, Qt::IntersectClip);
    QLinearGradient g(QPointF(0, y0), QPointF(0, y1)); // pads past both ends
    for (const auto &stop : stops)
        g.setColorAt(stop.first, stop.second);
    // The extra unit on each side makes sure the antialiased rim of the clip is fully covered; the
    // clip trims the rest.
    p.fillRect(clip.boundingRect().adjusted(-1, -1, 1, 1), g);
    p.restore();
}

// y and h belong to the whole piece, not to its halves. With y = 0 and h = 36 the upper half
// covers 2 to 18 but its gradient ends at 16, so the last two units hold the end colour; the lower
// half runs from 18 to 35.
void upperLower(QPainter &p, const QPainterPath &upper, const QPainterPath &lower, double y,
                double h, bool highlighted)
{
    if (highlighted) {
        fillGradient(p, upper, y + 2, y + h / 2 - 2,
                     {{0, rgb(0.216, 0.471, 0.871)}, {1, rgb(0.059, 0.353, 0.839)}});
        fillGradient(p, lower, y + h / 2, y + h - 1,
                     {{0, rgb(0.047, 0.306, 0.827)}, {1, rgb(0.027, 0.176, 0.737)}});
    } else {
        fillGradient(p, upper, y + 2, y + h / 2 - 2, {{0, grey(0.314)}, {1, grey(0.165)}});
        fillGradient(p, lower, y + h / 2, y + h - 1, {{0, grey(0.102)}, {1, grey(0)}});
    }
}

// Walks the outline clockwise from the top left. A square corner is a plain point, a rounded one a
// line up to the arc and then the arc. With corners rounded on one side only, the rectangle may be
// as narrow as r, because the quarter used of each 2r box stays inside it.
QPainterPath roundedCornerPath(const QRectF &rc, double r, bool topLeft, bool bottomLeft,
                               bool topRight, bool bottomRight)
{
    const double x = rc.x(), y = rc.y(), w = rc.width(), h = rc.height();
    QPainterPath p;
    if (topLeft) {
        p.moveTo(x, y + r);
        // Qt counts arc angles counter-clockwise from three o'clock, so 180 with a sweep of -90
        // goes from the left point over to the top point.
        p.arcTo(QRectF(x, y, 2 * r, 2 * r), 180, -90);
    } else {
        p.moveTo(x, y);
    }
    if (topRight) {
        p.lineTo(x + w - r, y);
        p.arcTo(QRectF(x + w - 2 * r, y, 2 * r, 2 * r), 90, -90);
    } else {
        p.lineTo(x + w, y);
    }
    if (bottomRight) {
        p.lineTo(x + w, y + h - r);
        p.arcTo(QRectF(x + w - 2 * r, y + h - 2 * r, 2 * r, 2 * r), 0, -90);
    } else {
        p.lineTo(x + w, y + h);
    }
    if (bottomLeft) {
        p.lineTo(x + r, y + h);
        p.arcTo(QRectF(x, y + h - 2 * r, 2 * r, 2 * r), 270, -90);
    } else {
        p.lineTo(x, y + h);
    }
    // Supplies the left edge, back up to the starting point.
    p.closeSubpath();
    return p;
}

} // namespace

// Just the outer corner is round. The edge towards the lower half and the one towards the body
// stay square, or notches would show where the pieces meet.
QPainterPath PlasticPopupActionMenu::upperHeadPathInRect(const QRectF &rect, double radius)
{
    return roundedCornerPath(rect, radius, true, false, false, false);
}

QPainterPath PlasticPopupActionMenu::lowerHeadPathInRect(const QRectF &rect, double radius)
{
    return roundedCornerPath(rect, radius, false, true, false, false);
}

QPainterPath PlasticPopupActionMenu::upperTailPathInRect(const QRectF &rect, double radius)
{
    return roundedCornerPath(rect, radius, false, false, true, false);
}

QPainterPath PlasticPopupActionMenu::lowerTailPathInRect(const QRectF &rect, double radius)
{
    return roundedCornerPath(rect, radius, false, false, false, true);
}

// The inner layers are inset at the left, top and bottom but reach the full right edge, so no
// black line appears between head and body. For y = 0 and h = 36 the outline covers 0 to 36 and
// the rim fill 1 to 35.
void PlasticPopupActionMenu::drawHeadInRect(QPainter &p, const QRectF &rc, double r,
                                            bool highlighted)
{
    const double x = rc.x(), y = rc.y(), w = rc.width(), h = rc.height();
    p.save();
    p.fillPath(headPathInRect(rc, r), Qt::black);
    // The radius shrinks with the inset, which keeps the black border equally thick round the
    // corner.
    p.fillPath(headPathInRect(QRectF(x + 1, y + 1, w - 1, h - 2), r - 1), innerFill(highlighted));
    upperLower(p, upperHeadPathInRect(QRectF(x + 1, y + 2, w - 1, h / 2 - 2), r - 1),
               lowerHeadPathInRect(QRectF(x + 1, y + h / 2, w - 1, h / 2 - 1), r - 1), y, h,
               highlighted);
    p.restore();
}

// Mirror of the head: x stays put and the width loses one unit, leaving the black edge at the
// right and a flush joint with the body at the left.
void PlasticPopupActionMenu::drawTailInRect(QPainter &p, const QRectF &rc, double r,
                                            bool highlighted)
{
    const double x = rc.x(), y = rc.y(), w = rc.width(), h = rc.height();
    p.save();
    p.fillPath(tailPathInRect(rc, r), Qt::black);
    p.fillPath(tailPathInRect(QRectF(x, y + 1, w - 1, h - 2), r - 1), innerFill(highlighted));
    upperLower(p, upperTailPathInRect(QRectF(x, y + 2, w - 1, h / 2 - 2), r - 1),
               lowerTailPathInRect(QRectF(x, y + h / 2, w - 1, h / 2 - 1), r - 1), y, h,
               highlighted);
    p.restore();
}

// Both sides are flush with the neighbours. The separators come last because the gradients would
// cover them.
void PlasticPopupActionMenu::drawBodyInRect(QPainter &p, const QRectF &rc, bool first, bool last,
                                            bool highlighted)
{
    const double x = rc.x(), y = rc.y(), w = rc.width(), h = rc.height();
    p.save();
    p.fillPath(bodyPathInRect(rc), Qt::black);
    p.fillPath(bodyPathInRect(QRectF(x, y + 1, w, h - 2)), innerFill(highlighted));
    upperLower(p, bodyPathInRect(QRectF(x, y + 2, w, h / 2 - 2)),
               bodyPathInRect(QRectF(x, y + h / 2, w, h / 2 - 1)), y, h, highlighted);
    // The right separator of one entry and the left one of the next lie side by side and form a
    // two-unit groove, dark then lighter. At the ends of the bar the flags drop them, since head
    // or tail continues the same entry there.
    if (!first)
        drawLeftSeparatorInRect(p, QRectF(x, y + 2, 1, h - 3), highlighted);
    if (!last)
        drawRightSeparatorInRect(p, QRectF(x + w - 1, y + 2, 1, h - 3), highlighted);
    p.restore();
}

void PlasticPopupActionMenu::drawLeftSeparatorInRect(QPainter &p, const QRectF &rect,
                                                     bool highlighted)
{
    QPainterPath clip;
    clip.addRect(rect);
    if (highlighted)
        fillGradient(p, clip, rect.top(), rect.bottom(),
                     {{0, rgb(0.22, 0.47, 0.87)}, {1.0 / 3, rgb(0.12, 0.50, 0.89)},
                      {2.0 / 3, rgb(0.09, 0.47, 0.88)}, {1, rgb(0.03, 0.18, 0.74)}});
    else
        fillGradient(p, clip, rect.top(), rect.bottom(),
                     {{0, grey(0.31)}, {1.0 / 3, grey(0.31)}, {2.0 / 3, grey(0.24)}, {1, grey(0.05)}});
}

void PlasticPopupActionMenu::drawRightSeparatorInRect(QPainter &p, const QRectF &rect,
                                                      bool highlighted)
{
    QPainterPath clip;
    clip.addRect(rect);
    if (highlighted)
        fillGradient(p, clip, rect.top(), rect.bottom(),
                     {{0, rgb(0.22, 0.47, 0.87)}, {1.0 / 3, rgb(0.03, 0.18, 0.72)},
                      {2.0 / 3, rgb(0.02, 0.15, 0.73)}, {1, rgb(0.03, 0.17, 0.72)}});
    else
        fillGradient(p, clip, rect.top(), rect.bottom(),
                     {{0, grey(0.31)}, {1.0 / 3, grey(0.06)}, {2.0 / 3, grey(0.04)}, {1, grey(0)}});
}

void PlasticPopupActionMenu::drawArrowInRect(QPainter &p, const QRectF &rc, quint64 direction,
                                             bool highlighted)
{
    const double x = rc.x(), y = rc.y(), w = rc.width(), h = rc.height();
    QRectF outline = rc;
    QRectF inner;
    switch (direction) {
    case PopupActionMenuArrowDirectionUp:
        // In each direction the outline moves 0.6 towards the bar, so the two black shapes overlap
        // and antialiasing leaves no pale hairline between them.
        outline.translate(0, 0.6);
        // Shifted down at unchanged height, the fill reaches two units into the bar and covers the
        // black top edge under the arrow.
        inner = QRectF(x, y + 2, w, h);
        break;
    case PopupActionMenuArrowDirectionDown:
        outline.translate(0, -0.6);
        break;
    case PopupActionMenuArrowDirectionLeft:
        outline.translate(0.6, -0.5);
        inner = QRectF(x + 2, y + 0.5, w - 1, h - 2);
        break;
    case PopupActionMenuArrowDirectionRight:
        outline.translate(-0.6, -0.5);
        inner = QRectF(x - 1, y + 0.5, w - 1, h - 2);
        break;
    default:
        return;
    }
    p.save();
    p.fillPath(arrowPathInRect(outline, direction), Qt::black);
    // The Down case leaves this rectangle null, so that arrow gets no rim.
    if (!inner.isNull())
        p.fillPath(arrowPathInRect(inner, direction), innerFill(highlighted));
    switch (direction) {
    case PopupActionMenuArrowDirectionUp:
        // The gradient ends in the colour with which the bar's upper half begins, grey 0.314 or
        // its blue counterpart, so the arrow runs into the bar without a step.
        fillGradient(p, arrowPathInRect(QRectF(x + 1.4, y + 3.4, w - 2.8, h - 1.4), direction),
                     y + 2, y + h,
                     highlighted ? QList<QPair<double, QColor>>{{0, rgb(0.29, 0.58, 1.0)},
                                                                {1, rgb(0.216, 0.471, 0.871)}}
                                 : QList<QPair<double, QColor>>{{0, grey(0.401)}, {1, grey(0.314)}});
        break;
    case PopupActionMenuArrowDirectionDown:
        // Without highlight the black outline is enough, as the bar's lower half already ends in
        // black at this edge.
        if (highlighted)
            fillGradient(p, arrowPathInRect(QRectF(x, y - 2, w, h), direction), y - 2, y + h,
                         {{0, rgb(0.027, 0.169, 0.733)}, {1, rgb(0.02, 0.114, 0.675)}});
        break;
    default: {
        // One unit lower than the rim fill, which leaves a light line along the upper slope of the
        // arrow.
        const QRectF r = direction == PopupActionMenuArrowDirectionLeft
                             ? QRectF(x + 2, y + 1.5, w - 1, h - 2)
                             : QRectF(x - 1, y + 1.5, w - 1, h - 2);
        fillGradient(p, arrowPathInRect(r, direction), y - 1, y + h,
                     highlighted ? QList<QPair<double, QColor>>{{0, rgb(0.082, 0.376, 0.859)},
                                                                {0.5, rgb(0.004, 0.333, 0.851)},
                                                                {0.5, rgb(0, 0.282, 0.839)},
                                                                {1, rgb(0, 0.216, 0.796)}}
                                 : QList<QPair<double, QColor>>{{0, grey(0.216)},
                                                                {0.5, grey(0.165)},
                                                                {0.5, grey(0.102)},
                                                                {1, grey(0.051)}});
        break;
    }
    }
    p.restore();
}
