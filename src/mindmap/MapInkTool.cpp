// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MapInkTool.h"

#include <ink/ToolColors.h>
#include <platform/foundation/UserDefaults.h>

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <optional>

namespace mindmap {

namespace {

using ink::storedToolColor;
using ink::straightColor;

// Falls back when the value is absent, cannot be read as a number, is zero or negative, or is
// infinite or NaN, so the width that comes out is positive and finite as long as the fallback is.
// A numeric string such as "3.5" is accepted as 3.5.
double storedWidth(UserDefaults *d, const QString &key, double fallback)
{
    const QVariant v = d->objectForKey(key);
    bool ok = false;
    const double w = v.isValid() ? v.toDouble(&ok) : 0;
    return ok && w > 0 && std::isfinite(w) ? w : fallback;
}

} // namespace

MapInkTool MapInkTool::fromSettings(bool brush)
{
    MapInkTool tool;
    tool.highlighter = brush;
    UserDefaults *d = UserDefaults::standardUserDefaults();
    if (brush) {
        // The fallback takes the same path through straightColor as a stored colour: red and green
        // of 0.3 at alpha 0.3 become full yellow at 30 % once the alpha is divided out.
        tool.color = straightColor(storedToolColor(d, QStringLiteral("quillon_brushcolor_ex"))
                                       .value_or(QColor::fromRgbF(0.3f, 0.3f, 0.0f, 0.3f)));
        tool.width = storedWidth(d, QStringLiteral("quillon_brushwidth"), 22.0);
        tool.straight = d->integerForKey(QStringLiteral("quillon_straightlinemode_brush")) != 0;
    } else {
        tool.color = straightColor(
            storedToolColor(d, QStringLiteral("quillon_paintercolor")).value_or(QColor(Qt::black)));
        tool.width = storedWidth(d, QStringLiteral("quillon_painterwidth"), 3.0);
        tool.straight = d->integerForKey(QStringLiteral("quillon_straightlinemode")) != 0;
    }
    return tool;
}

ink::InkStroke MapInkTool::stroke(const QVector<QPointF> &points, double zoomScale) const
{
    ink::InkStroke s;
    // StrokeSet and sameStroke recognise a stroke by this date, in milliseconds, together with its
    // bounds.
    s.creationDate = QDateTime::currentDateTimeUtc();
    s.ink = highlighter ? ink::InkType::Marker : ink::InkType::Pen;
    s.color = color;
    // A marker paints at half its colour's alpha: the brush's own translucency is what shows.
    if (highlighter)
        s.color.setAlphaF(std::min(1.0f, float(color.alphaF() * 2)));
    // Screen width becomes canvas width: a 3-point pen at zoom 2 gives 1.5 units. The floor of
    // 0.01 keeps a zero or negative zoom from giving an infinite or negative width.
    const double w = width / std::max(zoomScale, 0.01);
    QVector<QPointF> through = points;
    // With one or two points there is nothing to drop, so a single tap stays a single point and is
    // not doubled.
    if (straight && through.size() > 2)
        through = {through.constFirst(), through.constLast()};
    for (const QPointF &q : std::as_const(through)) {
        ink::InkPoint point;
        point.location = q;
        point.size = QSizeF(w, w);
        s.points.append(point);
    }
    return s;
}

} // namespace mindmap
