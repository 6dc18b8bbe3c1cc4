// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/InkIcons.h"

#include <app/AppDelegate.h>
#include <widgets/ButtonLooks.h>

#include <QPainter>
#include <QPainterPath>

namespace ink {

// Looks a tool picture up among the named images of ButtonLooks and, when that gives none, draws a
// black line sketch on a transparent square. The name picks one branch, and the branches share the
// painter, pen and empty brush set up before them. A name that matches no branch gives a null
// image, which callers can test with isNull().
QImage toolImage(const QString &name)
{
    const QImage named = ButtonLooks::imageNamed(name);
    if (!named.isNull())
        return named;
    // 100 pixels at a ratio of 2 make a 50 by 50 drawing area, so the coordinates below run from 0
    // to 50 and the 2.5 wide pen covers 5 pixels. The fill is needed because a new QImage holds
    // undefined pixels.
    QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(2);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == QLatin1String("pen50")) {
        p.drawLine(QPointF(15, 35), QPointF(33, 17));
        p.drawLine(QPointF(19, 39), QPointF(37, 21));
        p.drawLine(QPointF(33, 17), QPointF(37, 21));
        p.drawLine(QPointF(15, 35), QPointF(13, 41));
        p.drawLine(QPointF(19, 39), QPointF(13, 41));
    } else if (name == QLatin1String("chisel_tip_marker50")) {
        p.drawRect(QRectF(20, 14, 10, 18));
        p.drawPolygon(QPolygonF{{20, 32}, {30, 32}, {28, 40}, {22, 38}});
    } else if (name == QLatin1String("horizontal50")) {
        p.drawLine(QPointF(12, 25), QPointF(38, 25));
    } else if (name == QLatin1String("eraser50")) {
        p.drawPolygon(QPolygonF{{14, 30}, {28, 16}, {38, 26}, {24, 40}});
        p.drawLine(QPointF(19, 25), QPointF(29, 35));
    } else if (name == QLatin1String("undo50") || name == QLatin1String("redo50")) {
        if (name == QLatin1String("redo50")) {
            // Mirrors the undo arrow instead of repeating its shape: x becomes 50 - x, so the
            // arrow tip at 16 lands at 34.
            p.translate(50, 0);
            p.scale(-1, 1);
        }
        QPainterPath arc;
        arc.moveTo(16, 22);
        arc.cubicTo(26, 12, 40, 18, 36, 34);
        p.drawPath(arc);
        p.drawLine(QPointF(16, 22), QPointF(16, 14));
        p.drawLine(QPointF(16, 22), QPointF(24, 23));
    } else if (name == QLatin1String("stoppencil")) {
        p.drawEllipse(QPointF(25, 25), 12, 12);
        p.drawLine(QPointF(17, 33), QPointF(33, 17));
    } else if (name == QLatin1String("colordropper50")) {
        p.drawLine(QPointF(14, 36), QPointF(30, 20));
        p.drawEllipse(QPointF(33, 17), 4, 4);
    } else if (name == QLatin1String("paint_palette50")) {
        p.drawEllipse(QRectF(12, 14, 26, 22));
        p.drawEllipse(QPointF(20, 22), 2, 2);
        p.drawEllipse(QPointF(28, 20), 2, 2);
    } else if (name == QLatin1String("recthighlight50")) {
        // Dashes count in pen widths: 5 units on, 3.75 off. The painter holds its own copy of the
        // pen, so the changed one has to be set again.
        pen.setDashPattern({2, 1.5});
        p.setPen(pen);
        p.drawRect(QRectF(13, 15, 24, 20));
    } else if (name == QLatin1String("lasso50")) {
        pen.setDashPattern({2, 1.5});
        p.setPen(pen);
        QPainterPath loop;
        loop.moveTo(14, 30);
        loop.cubicTo(8, 14, 40, 8, 38, 24);
        loop.cubicTo(36, 36, 20, 36, 14, 30);
        p.drawPath(loop);
    } else if (name == QLatin1String("trash50")) {
        p.drawLine(QPointF(14, 16), QPointF(36, 16));
        p.drawRect(QRectF(21, 12, 8, 4));
        p.drawPolygon(QPolygonF{{17, 16}, {33, 16}, {31, 38}, {19, 38}});
    } else {
        return {};
    }
    return img;
}

} // namespace ink
