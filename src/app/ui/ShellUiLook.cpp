// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ShellUiLook.h"

#include <widgets/FlatLook.h>
#include <widgets/QlWidgetHost.h>

#include <QPainter>
#include <QPainterPath>

namespace ShellUiLook {

// Resolves theme colours at the moment of each call and paints small black pictures on transparent
// canvases. Nothing is cached, so a colour fetched before a theme change has to be fetched again.
// imageNamed() picks the drawing function, and both of those start from canvas(), which lets them
// draw in points at any screen scale.
QColor color(QlTheme::Role role)
{
    return QlTheme::color(role, QlWidgetHost::shared()->currentTheme());
}

QColor grey(const QColor &c)
{
    // Pure red gives 0.299 in all three channels, pure white gives 1.
    const double w = 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF();
    QColor out;
    out.setRgbF(float(w), float(w), float(w), c.alphaF());
    return out;
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

namespace {

QImage canvas(QSize points)
{
    const double scale = FlatLook::screenScale();
    // At scale 2, a 50 by 50 point canvas has 100 by 100 pixels, and the device pixel ratio lets
    // painters keep using point coordinates. The fill is needed because a new QImage holds
    // uninitialized pixels.
    QImage image(points * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QImage dropper()
{
    QImage image = canvas({50, 50});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Moving the origin to the centre first makes the picture turn about its own middle. The
    // dropper is drawn upright around (0, 0); the 45 degree clockwise turn puts the bulb at the
    // upper right and the tip, (0, 18), at the lower left.
    p.translate(25, 25);
    p.rotate(45);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(-5, -20, 10, 10), 3, 3);    // bulb
    p.drawRect(QRectF(-7, -11, 14, 3));                  // collar
    p.setPen(QPen(Qt::black, 2.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath tube;
    tube.moveTo(-3, -8);
    tube.lineTo(-3, 12);
    tube.lineTo(0, 18);
    tube.lineTo(3, 12);
    tube.lineTo(3, -8);
    p.drawPath(tube);
    return image;
}

QImage arrow(bool back)
{
    QImage image = canvas({30, 30});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The two arrows mirror each other about x = 15, the canvas centre: the point lies at x = 11
    // for back and x = 19 for forward.
    if (back)
        p.drawPolyline(QPolygonF({QPointF(19, 7), QPointF(11, 15), QPointF(19, 23)}));
    else
        p.drawPolyline(QPolygonF({QPointF(11, 7), QPointF(19, 15), QPointF(11, 23)}));
    return image;
}

} // namespace

QImage imageNamed(const QString &name)
{
    if (name == QLatin1String("colordropper50"))
        return dropper();
    if (name == QLatin1String("previous"))
        return arrow(true);
    if (name == QLatin1String("next"))
        return arrow(false);
    return {};
}

} // namespace ShellUiLook
