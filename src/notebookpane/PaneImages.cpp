// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PaneImages.h"

#include "widgets/WidgetImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace PaneImages {

namespace {

// Glyphs of an installed symbol-bearing font; the few that read better as shapes are drawn.
const QHash<QString, QString> &glyphs()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("color"), QStringLiteral("◐")},   {QStringLiteral("tag"), QStringLiteral("#")},
        {QStringLiteral("choose"), QStringLiteral("?")},  {QStringLiteral("merge"), QStringLiteral("⇲")},
        {QStringLiteral("regroup"), QStringLiteral("⊞")}, {QStringLiteral("link"), QStringLiteral("∞")},
        {QStringLiteral("cut"), QStringLiteral("✂")},     {QStringLiteral("copy"), QStringLiteral("❐")},
        {QStringLiteral("review"), QStringLiteral("✎")},  {QStringLiteral("more"), QStringLiteral("⋯")},
        {QStringLiteral("mapsummary"), QStringLiteral("}")},
        // The drag modes' pictures, as the map's own drag menu draws them.
        {QStringLiteral("arrowoneway"), QStringLiteral("→")}, {QStringLiteral("arrowtwoway"), QStringLiteral("↔")},
        {QStringLiteral("reference"), QStringLiteral("↗")},
        {QStringLiteral("searchfilter"), QStringLiteral("⚑")},
    };
    return table;
}

void drawTrash(QPainter &p)
{
    QPen pen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawLine(QPointF(12, 14), QPointF(36, 14));
    p.drawLine(QPointF(20, 14), QPointF(21, 9));
    p.drawLine(QPointF(21, 9), QPointF(27, 9));
    p.drawLine(QPointF(27, 9), QPointF(28, 14));
    QPainterPath bin;
    bin.moveTo(15, 17);
    bin.lineTo(17, 39);
    bin.lineTo(31, 39);
    bin.lineTo(33, 17);
    p.drawPath(bin);
}

// Lines of an outline with an arrow moving the middle one left or right.
void drawIndent(QPainter &p, bool right)
{
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 11), QPointF(40, 11));
    p.drawLine(QPointF(22, 24), QPointF(40, 24));
    p.drawLine(QPointF(8, 37), QPointF(40, 37));
    QPainterPath arrow;
    if (right) {
        arrow.moveTo(8, 18);
        arrow.lineTo(16, 24);
        arrow.lineTo(8, 30);
    } else {
        arrow.moveTo(16, 18);
        arrow.lineTo(8, 24);
        arrow.lineTo(16, 30);
    }
    p.drawPath(arrow);
}

void drawStack(QPainter &p)
{
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (int i = 0; i < 3; ++i) {
        QPainterPath layer;
        const double y = 14 + 8 * i;
        layer.moveTo(8, y + 6);
        layer.lineTo(24, y);
        layer.lineTo(40, y + 6);
        layer.lineTo(24, y + 12);
        layer.closeSubpath();
        p.drawPath(layer);
    }
}

void drawChevron(QPainter &p)
{
    p.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath v;
    v.moveTo(12, 18);
    v.lineTo(24, 30);
    v.lineTo(36, 18);
    p.drawPath(v);
}

} // namespace

QImage named(const QString &name)
{
    static QHash<QString, QImage> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    const QImage image = WidgetImages::templateImage(glyphs().value(name), 32, [&](QPainter &p) {
        if (name == QLatin1String("trash"))
            drawTrash(p);
        else if (name == QLatin1String("indent_left") || name == QLatin1String("indent_right"))
            drawIndent(p, name == QLatin1String("indent_right"));
        else if (name == QLatin1String("stack"))
            drawStack(p);
        else if (name == QLatin1String("chevron"))
            drawChevron(p);
        else
            return false;
        return true;
    });
    if (!image.isNull())
        cache.insert(name, image);
    return image;
}

} // namespace PaneImages
