// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <QVector>

#include <functional>

class QPainter;

// Plane geometry on points and segments.
double point_to_inf_line(QPointF p, QPointF a, QPointF b);
double point_to_line_segment(QPointF p, QPointF a, QPointF b);
// Whether segments P0P1 and P2P3 cross; the crossing written to the outputs given.
bool get_line_intersection(double *x, double *y, QPointF p0, QPointF p1, QPointF p2, QPointF p3);
double segment_to_segment(QPointF a1, QPointF a2, QPointF b1, QPointF b2);

// Ink geometry over strokes held as a point list with a weight (full width) per point. No
// state; any thread may call it. Point box: the square of side w centred on a point; segment
// box: the union of its two point boxes. Every distance is guarded by a box test.
class VectorRenderer
{
public:
    using PieceHandler = std::function<void(const QVector<QPointF> &points,
                                            const QVector<double> &weights, const QRectF &bounds)>;

    QVector<QPointF> simplify(const QVector<QPointF> &points, float tolerance,
                              bool highQuality) const;
    QVector<QPointF> concaveHull(const QVector<QPointF> &points, float concavity) const;

    // Variable width when the weights spread by more than maxDeltaWeight, otherwise a plain
    // polyline of the mean weight with round joins and caps. Nothing for lists of unequal length,
    // a NaN weight or no painter.
    void renderWeightedCatmullRom(const QVector<QPointF> &points, const QVector<double> &weights,
                                  QPainter *context, const QColor &color, bool initial, bool final,
                                  double maxDeltaWeight = 0) const;

    bool checkIntersection(const QVector<QPointF> &points, const QVector<double> &weights,
                           const QRectF &rect) const;
    // Whether two strokes touch, their half-widths taken at each segment's thinner end.
    bool checkIntersectionBetweenPoints(const QVector<QPointF> &points1,
                                        const QVector<double> &weights1,
                                        const QVector<QPointF> &points2,
                                        const QVector<double> &weights2) const;
    // Cuts the stroke where the eraser path crosses it; `piece` receives the remaining pieces in
    // order (the whole stroke once when nothing is hit). Returns whether anything was hit.
    bool erasePoints(const QVector<QPointF> &points, const QVector<double> &weights,
                     const QVector<QPointF> &eraser, const QVector<double> &eraserWeights,
                     const PieceHandler &piece) const;
};

// First-order filters over a stream of two-dimensional samples.
class AccelerometerFilter
{
public:
    explicit AccelerometerFilter(double cutoffFrequency);
    virtual ~AccelerometerFilter() = default;

    virtual void addAcceleration(QPointF sample, double timestamp);
    virtual QString name() const;

    void setCutoffFrequency(double frequency);
    bool isAdaptive() const { return m_adaptive; }
    void setAdaptive(bool adaptive) { m_adaptive = adaptive; }
    double x() const { return m_x; }
    double y() const { return m_y; }
    double lastTimestamp() const { return m_lastTimestamp; }
    // {"RC", "x", "y", "lastTimestamp", "adaptive"}: saved and restored around predicted input.
    QVariantMap filterStatus() const;
    void setFilterStatus(const QVariantMap &status);

protected:
    // dt / (RC + dt) for the sample at `timestamp`, and the adaptive blend factor.
    double alpha(double timestamp) const;
    double adaptiveDelta(QPointF sample) const;

    bool m_adaptive = false;
    double m_x = 0;
    double m_y = 0;
    double m_lastTimestamp = -1;
    double m_rc = 0;
};

class LowpassFilter : public AccelerometerFilter
{
public:
    explicit LowpassFilter(double cutoffFrequency, double x = 0, double y = 0);
    void addAcceleration(QPointF sample, double timestamp) override;
    QString name() const override;
};

class HighpassFilter : public AccelerometerFilter
{
public:
    explicit HighpassFilter(double cutoffFrequency);
    void addAcceleration(QPointF sample, double timestamp) override;
    QString name() const override;

private:
    double m_lastX = 0;
    double m_lastY = 0;
};
