// SPDX-License-Identifier: AGPL-3.0-or-later
#include "VideoRangeGrips.h"

#include <app/QlTheme.h>
#include <widgets/QlWidgetHost.h>

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace media {

namespace {

// Paints the grips and the time bubble straight from vector paths, with no stored pictures. A grip
// takes its shape from a side fixed at construction and its fill from a colour it stores, while
// the bubble keeps no state and asks for the theme's colours at each paint, so a new theme shows
// at its next repaint. The bubble's outline is built from its pointer's frame, and painting then
// turns the whole shape upside down.
QColor gripThemeColor(QlTheme::Role role)
{
    return QlTheme::color(role, QlWidgetHost::shared()->currentTheme());
}

} // namespace

VideoRangeGrip::VideoRangeGrip(bool left, QWidget *parent)
    : QWidget(parent), m_left(left), m_color(20, 111, 225, 204)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void VideoRangeGrip::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void VideoRangeGrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = rect();
    // Held to half the width, so a corner cannot pass the middle: a grip 6 wide gets a radius of
    // 3, one 14 wide gets 5.
    const double r = std::min(5.0, b.width() / 2);
    // Only the two outer corners are rounded.
    QPainterPath path;
    if (m_left) {
        path.moveTo(b.right(), b.top());
        path.lineTo(b.left() + r, b.top());
        path.quadTo(b.left(), b.top(), b.left(), b.top() + r);
        path.lineTo(b.left(), b.bottom() - r);
        path.quadTo(b.left(), b.bottom(), b.left() + r, b.bottom());
        path.lineTo(b.right(), b.bottom());
    } else {
        path.moveTo(b.left(), b.top());
        path.lineTo(b.right() - r, b.top());
        path.quadTo(b.right(), b.top(), b.right(), b.top() + r);
        path.lineTo(b.right(), b.bottom() - r);
        path.quadTo(b.right(), b.bottom(), b.right() - r, b.bottom());
        path.lineTo(b.left(), b.bottom());
    }
    path.closeSubpath();
    // White at 0 and the colour from 0 on: the gradient renders as the plain grip colour.
    QLinearGradient g(QPointF(b.center().x(), b.top()), QPointF(b.center().x(), b.bottom()));
    g.setColorAt(0, Qt::white);
    g.setColorAt(0, m_color);
    g.setColorAt(0.49, m_color);
    g.setColorAt(1, m_color);
    p.fillPath(path, g);
    if (m_handler) {
        // The insets leave a bar 1.4 wide at any grip width, 10 short of the top and the bottom.
        // At width 12 it runs from 5.3 to 6.7.
        const QRectF bar = b.adjusted(b.width() / 2 - 0.7, 10, -(b.width() / 2 - 0.7), -10);
        p.fillRect(bar, QColor(0, 0, 0, 178));
    }
}

VideoRangeTimeBubble::VideoRangeTimeBubble(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QRectF VideoRangeTimeBubble::pointerFrame(const QRectF &b)
{
    // Adding 0.5 before the floor rounds the offset to a whole pixel. Width 100 gives 41 * 0.50462
    // = 20.69, so the frame starts at 21 and the tip, 29.5 further on, is at 50.5.
    const double x = b.left() + std::floor((b.width() - 59) * 0.50462 + 0.5);
    return QRectF(x, b.bottom() - 46, 59, 46);
}

QPainterPath VideoRangeTimeBubble::outline(const QRectF &bounds)
{
    // Drawn in a space flipped upside down, so the pointer's tip (near maxY there) shows at
    // the top edge.
    const QRectF B = bounds;
    const QRectF F = pointerFrame(B);
    const double maxX = B.right(), maxY = B.bottom(), minX = B.left(), minY = B.top();
    QPainterPath p;
    // The body is inset 13.5 on the left but 12 on the right, and its corners have a radius of 13.
    // At width 100 it spans 13.5 to 88.
    p.moveTo(maxX - 12, minY + 28.5);
    p.lineTo(maxX - 12, maxY - 27.5);
    p.cubicTo(maxX - 12, maxY - 20.32, maxX - 17.82, maxY - 14.5, maxX - 25, maxY - 14.5);
    p.lineTo(F.left() + 40.5, maxY - 13.5);
    p.lineTo(F.left() + 29.5, maxY - 0.5);
    p.lineTo(F.left() + 18.5, maxY - 13.5);
    p.lineTo(minX + 26.5, maxY - 14.5);
    p.cubicTo(minX + 19.32, maxY - 14.5, minX + 13.5, maxY - 20.32, minX + 13.5, maxY - 27.5);
    p.lineTo(minX + 13.5, minY + 28.5);
    p.cubicTo(minX + 13.5, minY + 21.32, minX + 19.32, minY + 15.5, minX + 26.5, minY + 15.5);
    p.lineTo(maxX - 25, minY + 15.5);
    p.cubicTo(maxX - 17.82, minY + 15.5, maxX - 12, minY + 21.32, maxX - 12, minY + 28.5);
    p.closeSubpath();
    return p;
}

void VideoRangeTimeBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Together these map y to height - y, which puts the tip 0.5 below the top edge. The
    // translation must come first: after the flip it would push the shape out of the widget.
    p.translate(0, height());
    p.scale(1, -1);
    const QPainterPath path = outline(rect());
    const QColor fill = gripThemeColor(QlTheme::Role::Background);
    QColor line = gripThemeColor(QlTheme::Role::Text);
    line.setAlphaF(0.2);
    const QRectF box = path.boundingRect();
    QLinearGradient g(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
    g.setColorAt(0, fill);
    g.setColorAt(1, fill);
    p.fillPath(path, g);
    p.setPen(QPen(line, 1));
    p.drawPath(path);
}

} // namespace media
