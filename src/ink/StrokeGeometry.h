// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>
#include <QVector>

#include <functional>
#include <optional>

namespace ink {

// A stroke point: position, full stroke width at the point (-1 on points made by arithmetic)
// and an altitude that is carried along but never drawn with.
struct Point
{
    double x = 0;
    double y = 0;
    double weight = -1;
    double altitude = 90;

    Point() = default;
    Point(double px, double py, double w = -1, double alt = 90)
        : x(px), y(py), weight(w), altitude(alt)
    {
    }

    double length() const;
    // A quarter turn from the x axis towards the y axis, of length 1; (0, 0) for a zero vector.
    Point perpendicular() const;
    Point unit() const;
    // "<x, y>" in shortest round-trip form, "<1.0, 2.0>" for whole numbers.
    QString description() const;

    // Altitude is not compared.
    friend bool operator==(const Point &a, const Point &b)
    {
        return a.x == b.x && a.y == b.y && a.weight == b.weight;
    }
};

Point operator+(const Point &a, const Point &b);
Point operator-(const Point &a, const Point &b);
Point operator*(const Point &a, double s);
Point operator/(const Point &a, double s);

// The side lines of a stroke: each point moved half its weight along the perpendicular of the
// local direction (central difference inside, one-sided at the ends). Empty below two points.
struct ForwardPerpendicularOutset
{
    static QVector<Point> apply(const QVector<Point> &points);
};
struct BackwardPerpendicularOutset
{
    static QVector<Point> apply(const QVector<Point> &points);
};

// A value per point from (previous or none, point, next or none); none adds nothing.
template <typename T>
QVector<T> slidingWindow(
    const QVector<Point> &points,
    const std::function<std::optional<T>(const Point *, const Point &, const Point *)> &transform)
{
    QVector<T> out;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const Point *prev = i > 0 ? &points[i - 1] : nullptr;
        const Point *next = i + 1 < points.size() ? &points[i + 1] : nullptr;
        if (std::optional<T> value = transform(prev, points[i], next))
            out.append(*value);
    }
    return out;
}

} // namespace ink
