// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EditorImages.h"

#include "widgets/WidgetImages.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace EditorImages {

namespace {

// Pictures as glyphs of an installed symbol-bearing font; the few that read better as
// shapes are drawn.
const QHash<QString, QString> &glyphs()
{
    // Built on the first call and kept, so handing out a reference is fine. Names that are drawn
    // as shapes, such as "trash", have no entry and look up as an empty string.
    static const QHash<QString, QString> table = {
        {QStringLiteral("penciltip"), QStringLiteral("✎")},
        {QStringLiteral("audio"), QStringLiteral("♫")},
        {QStringLiteral("tag"), QStringLiteral("#")},
        {QStringLiteral("more"), QStringLiteral("⋯")},
        {QStringLiteral("splitview"), QStringLiteral("◧")},
        {QStringLiteral("floatview"), QStringLiteral("◲")},
        {QStringLiteral("move"), QStringLiteral("✥")},
        {QStringLiteral("starline"), QStringLiteral("☆")},
        {QStringLiteral("star"), QStringLiteral("★")},
        {QStringLiteral("pen"), QStringLiteral("✒")},
        {QStringLiteral("highlighter"), QStringLiteral("▰")},
        {QStringLiteral("undo"), QStringLiteral("↶")},
        {QStringLiteral("redo"), QStringLiteral("↷")},
        {QStringLiteral("eraser"), QStringLiteral("⌫")},
        {QStringLiteral("painter_setting"), QStringLiteral("◐")},
        {QStringLiteral("rectcut"), QStringLiteral("⬚")},
        {QStringLiteral("expandall"), QStringLiteral("⤢")},
        {QStringLiteral("collapseall"), QStringLiteral("⤡")},
        {QStringLiteral("expand50"), QStringLiteral("⇱")},
        {QStringLiteral("collapse50"), QStringLiteral("⇲")},
        // The more menu's rows.
        {QStringLiteral("choose"), QStringLiteral("✓")},
        {QStringLiteral("drag_reorder"), QStringLiteral("⇅")},
        {QStringLiteral("paste"), QStringLiteral("⇩")},
        {QStringLiteral("unmerge50"), QStringLiteral("⇹")},
        {QStringLiteral("copyclipboard"), QStringLiteral("❐")},
        {QStringLiteral("reference"), QStringLiteral("❝")},
        {QStringLiteral("copyurl"), QStringLiteral("☍")},
        {QStringLiteral("mindmap"), QStringLiteral("⊶")},
        {QStringLiteral("evernote64"), QStringLiteral("✿")},
    };
    return table;
}

void drawComment(QPainter &p)
{
    QPainterPath bubble;
    // The body ends at y = 32 and the tail starts at y = 31, so the two overlap. Uniting them
    // leaves one outline; drawn separately, their edges would cross where they meet.
    bubble.addRoundedRect(QRectF(8, 10, 32, 22), 6, 6);
    QPainterPath tail;
    tail.moveTo(16, 31);
    tail.lineTo(13, 40);
    tail.lineTo(24, 31);
    p.setPen(QPen(Qt::black, 3));
    p.drawPath(bubble.united(tail));
}

void drawPhoto(QPainter &p)
{
    p.setPen(QPen(Qt::black, 3));
    p.drawRoundedRect(QRectF(7, 11, 34, 26), 4, 4);
    QPainterPath hill;
    hill.moveTo(10, 34);
    hill.lineTo(20, 22);
    hill.lineTo(27, 29);
    hill.lineTo(31, 25);
    hill.lineTo(38, 34);
    p.drawPath(hill);
    // The brush is set only after the frame and the hill are stroked. Set earlier, it would fill
    // both of them solid and hide the dot.
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(32, 18), 2.5, 2.5);
}

void drawCloseDown(QPainter &p)
{
    // Round caps and joins soften the two ends and the point of the downward chevron.
    p.setPen(QPen(Qt::black, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath v;
    v.moveTo(12, 18);
    v.lineTo(24, 30);
    v.lineTo(36, 18);
    p.drawPath(v);
}

void drawCardComment(QPainter &p)
{
    p.setPen(QPen(Qt::black, 3));
    // The shapes in this file keep their coordinates between 7 and 41 on both axes; a new one
    // should stay in that range to match them in size.
    p.drawRoundedRect(QRectF(8, 8, 32, 32), 4, 4);
    p.drawLine(QPointF(14, 18), QPointF(34, 18));
    p.drawLine(QPointF(14, 26), QPointF(28, 26));
}

// A bin: the symbol fonts here have no waste basket.
void drawTrash(QPainter &p)
{
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The lid line comes first, then three strokes for the handle. The body below is left open at
    // the top because the lid at y = 13 already closes it, and it narrows from 22 wide there to 18
    // at the bottom.
    p.drawLine(QPointF(10, 13), QPointF(38, 13));
    p.drawLine(QPointF(19, 13), QPointF(20, 8));
    p.drawLine(QPointF(20, 8), QPointF(28, 8));
    p.drawLine(QPointF(28, 8), QPointF(29, 13));
    QPainterPath bin;
    bin.moveTo(13, 13);
    bin.lineTo(15, 40);
    bin.lineTo(33, 40);
    bin.lineTo(35, 13);
    p.drawPath(bin);
    p.drawLine(QPointF(20, 19), QPointF(20.5, 34));
    p.drawLine(QPointF(28, 19), QPointF(27.5, 34));
}

} // namespace

QImage named(const QString &name)
{
    // Filled without a lock, which is why calls must stay on one thread. Entries are never
    // removed, so each picture is made once.
    static QHash<QString, QImage> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    // The glyph and the drawing callback are passed together, and the callback reports whether it
    // drew anything. For "star" the glyph is ★ and the callback answers false; for "trash" the
    // glyph is empty and the callback draws the bin. A new drawn shape needs its own branch here,
    // a new glyph just a table entry.
    const QImage image = WidgetImages::templateImage(glyphs().value(name), 34, [&](QPainter &p) {
        if (name == QLatin1String("comment"))
            drawComment(p);
        else if (name == QLatin1String("photo"))
            drawPhoto(p);
        else if (name == QLatin1String("cardcomment"))
            drawCardComment(p);
        else if (name == QLatin1String("closedown"))
            drawCloseDown(p);
        else if (name == QLatin1String("trash"))
            drawTrash(p);
        else
            return false;
        return true;
    });
    // A null image is not kept, so unknown names do not fill the cache and are tried again on the
    // next call.
    if (!image.isNull())
        cache.insert(name, image);
    return image;
}

} // namespace EditorImages
