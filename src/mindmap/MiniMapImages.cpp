// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MiniMapImages.h"

#include <widgets/WidgetImages.h>

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace mindmap {

namespace {

// Glyphs of the symbol-bearing font for the simple pictures; shapes for the rest.
QString glyphOf(const QString &name)
{
    // A name that is not listed gives an empty string, which miniMapImage takes as the sign to
    // look for a shape.
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("close"), QStringLiteral("\u2715")},
        {QStringLiteral("back"), QStringLiteral("\u2190")},
        {QStringLiteral("chevron"), QStringLiteral("\u2304")},
        {QStringLiteral("arrowoneway"), QStringLiteral("\u2192")},
        {QStringLiteral("arrowtwoway"), QStringLiteral("\u2194")},
        {QStringLiteral("copy"), QStringLiteral("\u2750")},
        {QStringLiteral("cut"), QStringLiteral("\u2702")},
        {QStringLiteral("reference"), QStringLiteral("\u2197")},
        {QStringLiteral("full"), QStringLiteral("\u2922")},
        {QStringLiteral("link"), QStringLiteral("\u221E")},
    };
    return glyphs.value(name);
}

// Returns false, with nothing drawn, for a name that has no shape. The coordinates run from 4 to
// 44. Black serves only as coverage, since miniMapImage replaces the colour afterwards.
bool drawShape(const QString &name, QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
    if (name == QLatin1String("mindmap")) {
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(4, 18, 14, 10), 3, 3);
        p.drawRoundedRect(QRectF(30, 6, 14, 10), 3, 3);
        p.drawRoundedRect(QRectF(30, 32, 14, 10), 3, 3);
        QPainterPath path;
        // (18, 23) is the middle of the left box's right edge. Both curves start there and end at
        // the middle of the left edge of the upper and the lower box.
        path.moveTo(18, 23);
        path.cubicTo(24, 23, 24, 11, 30, 11);
        path.moveTo(18, 23);
        path.cubicTo(24, 23, 24, 37, 30, 37);
        p.drawPath(path);
        return true;
    }
    if (name == QLatin1String("resize50")) {
        p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(40, 16), QPointF(16, 40));
        p.drawLine(QPointF(40, 28), QPointF(28, 40));
        return true;
    }
    return false;
}

} // namespace

// The names are keys of the glyph table: mode 2 gives "copy", drawn as U+2750. Another mode gives
// an empty name, for which miniMapImage returns a null image.
QString dragModeImageName(qint64 mode)
{
    switch (mode) {
    case 0: return QStringLiteral("arrowoneway");
    case 1: return QStringLiteral("arrowtwoway");
    case 2: return QStringLiteral("copy");
    case 3: return QStringLiteral("cut");
    case 4: return QStringLiteral("reference");
    default: return {};
    }
}

QImage miniMapImage(const QString &name, const QColor &color)
{
    const QString glyph = glyphOf(name);
    // A shape added to drawShape must be named here too, or its name is turned away before
    // anything is drawn.
    if (glyph.isEmpty() && name != QLatin1String("mindmap") && name != QLatin1String("resize50"))
        return {};
    QImage image = WidgetImages::templateImage(glyph, 30, [&name](QPainter &p) {
        return drawShape(name, p);
    });
    // Tint: the colour wherever the template is drawn, keeping its coverage.
    QPainter p(&image);
    // SourceIn multiplies the colour by the alpha already there: a half-covered edge pixel stays
    // half transparent and an empty one stays empty.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in logical units, so the pixel size is divided by the ratio: 60 x 60
    // pixels at a ratio of 2 are filled as 30 x 30.
    p.fillRect(QRectF(QPointF(), QSizeF(image.size()) / image.devicePixelRatio()), color);
    return image;
}

} // namespace mindmap
