// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QVector>

class QPainter;

namespace ink {

// One point of a stroke being drawn: control position, smoothed (joint) position and width;
// the line drawer also keeps the time since touch-down and whether the sample was predicted.
struct LinePoint
{
    QPointF pos;
    QPointF jpos;
    double width = 0;
    double timestamp = 0;
    bool predict = false;
};

// What one frame's strokes share: zoom (view points per page unit), culling rectangle, cloze
// masking with the blurred page, the dark-theme lift and the frame's geometry budget.
struct StrokeFrame
{
    double pageZoom = 1;
    QRectF clipRect;
    bool temporary = false;    // a stroke in progress is being drawn
    bool clozeMode = false;
    bool adjustColorOnDark = false;
    bool darkTheme = false;
    QImage gaussianImage;      // blurred page, or null
    QRectF gaussianRect;       // page-space rectangle the blurred page covers
    int pageAngle = 0;
    qint64 vertices = 0;       // geometry emitted this frame, counted as triangle vertices

    // Notes are left out of a frame once this much geometry was emitted.
    static constexpr qint64 MaxVertices = 268435456 / 32;
};

// Draws strokes through a painter whose transform maps page space to device pixels: points are
// smoothed into a cubic B-spline sampled for the screen, the ribbon gets round caps at its ends
// and discs at sharp turns, predicted points fade, and a translucent stroke is one winding-fill
// path filled once, so it never darkens where it crosses itself. Stateless; any thread.
class StrokePainter
{
public:
    void drawStroke(QPainter *painter, const QVector<QPointF> &points,
                    const QVector<double> &weights, const QRectF &rect, const QString &color,
                    bool tap, int predictCount, StrokeFrame &frame) const;

    // The straight colour drawn for a colour string, with the dark-theme lift applied.
    static QColor strokeColor(const QString &color, bool adjustColorOnDark, bool darkTheme);
    // The sampled curve; `predicted` receives how many samples belong to predicted segments.
    static QVector<LinePoint> sampleCurve(const QVector<LinePoint> &points, int predictCount,
                                          const StrokeFrame &frame, int *predicted);
    static QVector<LinePoint> linePoints(const QVector<QPointF> &points,
                                         const QVector<double> &weights);
    // Ribbon and caps of the firm part, and one quad per predicted segment.
    struct Outline
    {
        QPainterPath body;
        QVector<QPainterPath> predicted;
        qint64 vertices = 0;
    };
    static Outline outline(const QVector<LinePoint> &samples, int predicted, double pageZoom);
};

// The polygon turned to run the same way round as every other piece of a stroke, so one
// winding fill covers their union once and antialiased seams between pieces never show.
QPolygonF orientedPolygon(QPolygonF polygon);

} // namespace ink
