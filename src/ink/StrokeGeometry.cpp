// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/StrokeGeometry.h"

#include <QLocale>

#include <cmath>

namespace ink {

namespace {

// Provides the vector arithmetic on stroke points and the two side lines a stroke of varying width
// is drawn between. Both side lines come from one routine that differs only in sign, so their
// points pair up by index with the input and with each other.
QString shortest(double v)
{
    QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
    // Whole numbers gain ".0", so 1 becomes "1.0". Exponent forms such as "1e+20", infinities and
    // NaN stay as they are.
    if (std::isfinite(v) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

QVector<Point> outset(const QVector<Point> &points, double side)
{
    QVector<Point> out;
    const qsizetype n = points.size();
    if (n < 2)
        return out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        // At either end the point stands in for its missing neighbour, which makes the difference
        // one-sided.
        const Point &prev = points[i > 0 ? i - 1 : i];
        const Point &next = points[i + 1 < n ? i + 1 : i];
        // With neighbours (0,0) and (10,0) and weight 4 the offset is (0, 2) on one side and (0,
        // -2) on the other. Where both neighbours coincide the perpendicular is zero and both
        // sides meet at the point.
        const Point offset = (next - prev).perpendicular() * (points[i].weight / 2 * side);
        out.append(Point(points[i].x + offset.x, points[i].y + offset.y));
    }
    return out;
}

} // namespace

double Point::length() const
{
    return std::sqrt(x * x + y * y);
}

Point Point::perpendicular() const
{
    const double len = length();
    // Also true for a NaN length, so neither case reaches the division.
    if (!(len > 0))
        return Point(0, 0);
    return Point(-y / len, x / len);
}

Point Point::unit() const
{
    const double len = length();
    if (!(len > 0))
        return Point(0, 0, weight);
    return Point(x / len, y / len, weight);
}

QString Point::description() const
{
    return QLatin1Char('<') + shortest(x) + QLatin1String(", ") + shortest(y) + QLatin1Char('>');
}

Point operator+(const Point &a, const Point &b)
{
    return Point(a.x + b.x, a.y + b.y);
}

Point operator-(const Point &a, const Point &b)
{
    return Point(a.x - b.x, a.y - b.y);
}

Point operator*(const Point &a, double s)
{
    return Point(a.x * s, a.y * s);
}

Point operator/(const Point &a, double s)
{
    return Point(a.x / s, a.y / s);
}

QVector<Point> ForwardPerpendicularOutset::apply(const QVector<Point> &points)
{
    return outset(points, 1);
}

QVector<Point> BackwardPerpendicularOutset::apply(const QVector<Point> &points)
{
    return outset(points, -1);
}

} // namespace ink
