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
        // The notes of another program, as the note editor's row for them draws it.
        {QStringLiteral("evernote64"), QStringLiteral("✿")},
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

// Lines of a table of contents, the last one shorter.
void drawContents(QPainter &p)
{
    p.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 12), QPointF(38, 12));
    p.drawLine(QPointF(10, 24), QPointF(38, 24));
    p.drawLine(QPointF(10, 36), QPointF(28, 36));
}

// A page with a folded corner and two lines of text.
void drawPage(QPainter &p)
{
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath page;
    page.moveTo(12, 6);
    page.lineTo(29, 6);
    page.lineTo(37, 14);
    page.lineTo(37, 42);
    page.lineTo(12, 42);
    page.closeSubpath();
    page.moveTo(29, 6);
    page.lineTo(29, 14);
    page.lineTo(37, 14);
    p.drawPath(page);
    p.drawLine(QPointF(18, 24), QPointF(31, 24));
    p.drawLine(QPointF(18, 32), QPointF(31, 32));
}

// A mind map: a centre node with three branches ending in nodes.
void drawMindMap(QPainter &p)
{
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(8, 18, 14, 12));
    const QPointF ends[] = {{38, 10}, {38, 24}, {38, 38}};
    for (const QPointF &end : ends) {
        p.drawLine(QPointF(22, 24), QPointF(33, end.y()));
        p.drawEllipse(end, 4, 4);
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

// A plus sign.
void drawPlus(QPainter &p)
{
    p.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 10), QPointF(24, 38));
    p.drawLine(QPointF(10, 24), QPointF(38, 24));
}

// Two cards, the front one tilted over the back one; filled, the front card is solid.
void drawCardOnCard(QPainter &p, bool filled)
{
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(6, 8, 26, 20), 3, 3);
    p.translate(27, 29);
    p.rotate(-12);
    const QRectF front(-12, -9, 24, 18);
    // The back card's lines stop at the front card's edge.
    QPainterPath gap;
    gap.addRoundedRect(front.adjusted(-3, -3, 3, 3), 5, 5);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(gap, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setBrush(filled ? QBrush(Qt::black) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(front, 3, 3);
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
        else if (name == QLatin1String("contents"))
            drawContents(p);
        else if (name == QLatin1String("pdfexport"))
            drawPage(p);
        else if (name == QLatin1String("mindmanager64"))
            drawMindMap(p);
        else if (name == QLatin1String("plus"))
            drawPlus(p);
        else if (name == QLatin1String("SF_rectangle_on_rectangle_angled")
                 || name == QLatin1String("SF_rectangle_on_rectangle_angled_fill"))
            drawCardOnCard(p, name.endsWith(QLatin1String("_fill")));
        else
            return false;
        return true;
    });
    if (!image.isNull())
        cache.insert(name, image);
    return image;
}

} // namespace PaneImages
