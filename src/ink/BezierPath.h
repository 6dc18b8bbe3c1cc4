// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

#include <functional>
#include <limits>

class QPainter;

// The drawing library's geometry: distances and rectangle arithmetic, paths as element lists
// that keep quadratic curves (QPainterPath turns them into cubics, which changes their measured
// length), path measurement, drawing blocks and text along a path. y grows downwards.
namespace drawlib {

// The point whose coordinates are both +infinity: "no point".
inline QPointF nullPoint()
{
    const double inf = std::numeric_limits<double>::infinity();
    return QPointF(inf, inf);
}
bool isSet(QPointF p);

double PointDistanceFromPoint(QPointF a, QPointF b);
double DegreesFromRadians(double radians);
double RadiansFromDegrees(double degrees);
double Clamp(double value, double low, double high);
QPointF RectGetCenter(const QRectF &rect);
QRectF PointsMakeRect(QPointF a, QPointF b);
QRectF RectAroundCenter(QPointF center, QSizeF size);
QRectF RectByFittingRect(const QRectF &source, const QRectF &destination);
QRectF RectByFillingRect(const QRectF &source, const QRectF &destination);
QRectF RectInsetByPercent(const QRectF &rect, double fraction);

// Single-precision Bernstein forms.
float QuadBezier(float t, float start, float c1, float end);
float CubicBezier(float t, float start, float c1, float c2, float end);
QPointF QuadBezierPoint(float t, QPointF start, QPointF c1, QPointF end);
QPointF CubicBezierPoint(float t, QPointF start, QPointF c1, QPointF c2, QPointF end);
// Six chords, the running sum kept in single precision.
float QuadBezierLength(QPointF start, QPointF c1, QPointF end);
float CubicBezierLength(QPointF start, QPointF c1, QPointF c2, QPointF end);

struct BezierElement
{
    enum Type { MoveTo = 0, LineTo = 1, QuadCurveTo = 2, CurveTo = 3, Close = 4 };
    int elementType = MoveTo;
    QPointF point = nullPoint();
    QPointF controlPoint1 = nullPoint();
    QPointF controlPoint2 = nullPoint();

    QString stringValue() const;
};

double ElementDistanceFromPoint(const BezierElement &element, QPointF current, QPointF start);
// The point at local parameter t inside the element; the slope (a direction, not normalised)
// written when asked for.
QPointF InterpolatePointFromElement(const BezierElement &element, QPointF *slope, QPointF current,
                                    QPointF start, float t);

class BezierPath
{
public:
    void moveTo(QPointF p);
    void lineTo(QPointF p);
    void quadTo(QPointF control, QPointF p);
    void curveTo(QPointF c1, QPointF c2, QPointF p);
    void close();
    // Appends a copy of the element (unknown types are dropped).
    void append(const BezierElement &element);

    const QVector<BezierElement> &elements() const { return m_elements; }
    int count() const { return int(m_elements.size()); }
    QPainterPath toPainterPath() const;

    double pathLength() const;
    // The point at a fraction of the length and the direction of travel there; the null point
    // when no element takes the fraction (the slope then untouched).
    QPointF pointAtPercent(double fraction, QPointF *slope = nullptr) const;

private:
    QVector<BezierElement> m_elements;
};

// Runs the block between a save and a restore of the painter's state; without a painter one
// log line and nothing drawn.
void PushDraw(QPainter *painter, const std::function<void()> &block);

// A label drawn along a path: measured and drawn one UTF-16 unit at a time.
class PathLabel
{
public:
    virtual ~PathLabel() = default;
    virtual int length() const = 0;
    virtual double width(int from, int count) const = 0;
    virtual double height(int at) const = 0;
    // Draws one unit with its top-left corner at (0, 0) of the painter's current transform.
    virtual void draw(QPainter *painter, int at) const = 0;
};

// Plain text in one font and colour.
class FontLabel final : public PathLabel
{
public:
    FontLabel(QString text, QFont font, QColor color);
    int length() const override { return int(m_text.size()); }
    double width(int from, int count) const override;
    double height(int at) const override;
    void draw(QPainter *painter, int at) const override;

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
};

// Centred on the middle of the path's length, each unit turned to the path's direction; a
// path running leftwards at its middle is read backwards so the label still reads left to
// right. Characters whose centre leaves the open range of the path end the drawing.
void drawLabelAlongPath(QPainter *painter, const BezierPath &path, const PathLabel *label);

} // namespace drawlib
