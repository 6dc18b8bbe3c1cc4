// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The drawing library's gradient object and its ready-made effects: embossed and indented
// shapes and text, a texture tinted by a gradient, glows, a light spot, masks applied to
// painters and images, and mirrored reflections. Drawing goes to the painter given; a null
// painter logs and draws nothing. Nothing in the program calls these yet.

#include <QColor>
#include <QGradient>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

#include <functional>
#include <optional>

class QPainter;

namespace drawlib {

class Gradient
{
public:
    // One stop per colour at the matching location; none when either list is missing or
    // their lengths differ.
    static std::optional<Gradient> gradientWithColorsLocations(const QList<QColor> *colors,
                                                               const QList<double> *locations);
    static Gradient gradientFromTo(const QColor &from, const QColor &to);
    static Gradient rainbow();
    static Gradient linearGloss(const QColor &color);
    static std::optional<Gradient>
    gradientUsingInterpolationBlock(const std::function<double(double)> &block, const QColor &a,
                                    const QColor &b);
    static Gradient easeInGradientBetween(const QColor &a, const QColor &b);
    static Gradient easeOutGradientBetween(const QColor &a, const QColor &b);
    static Gradient easeInOutGradientBetween(const QColor &a, const QColor &b);

    const QGradientStops &gradient() const { return m_stops; }

    // `extend`: fill before the start and after the end (the convenience methods always do).
    void drawFromToPoint(QPainter *p, QPointF start, QPointF end, bool extend = true) const;
    void drawRadialFromToPointRadii(QPainter *p, QPointF start, QPointF end, double r0, double r1,
                                    bool extend = true) const;
    void drawLeftToRight(QPainter *p, const QRectF &r) const;
    void drawTopToBottom(QPainter *p, const QRectF &r) const;
    void drawBottomToTop(QPainter *p, const QRectF &r) const;
    void drawAlongAngleIn(QPainter *p, double theta, const QRectF &r) const;
    void drawBasicRadial(QPainter *p, const QRectF &r) const;
    void drawRadialFromToPoint(QPainter *p, QPointF a, QPointF b) const;

private:
    QGradientStops m_stops;
};

QColor InterpolateBetweenColors(const QColor &a, const QColor &b, double t);
QColor ScaleColorBrightness(const QColor &color, double factor);
void DrawStrokedShadowedShape(QPainter *p, const QPainterPath &path, const QColor &base, const QRectF &r);
void DrawStrokedShadowedText(QPainter *p, const QString &text, const QString &face,
                             const QColor &base, const QRectF &r);
void DrawIndentedPath(QPainter *p, const QPainterPath &path, const QColor &color);
void DrawIndentedText(QPainter *p, const QString &text, const QString &face, const QColor &color,
                      const QRectF &r);
void DrawGradientOverTexture(QPainter *p, const QPainterPath *path, const QImage &texture,
                             const Gradient *gradient, double alpha);
void DrawBottomGlow(QPainter *p, const QPainterPath *path, const QColor &color, double fraction);
void DrawIconTopLight(QPainter *p, const QPainterPath *path, double fraction);
QSize GetQuartzContextSize(QPainter *p);
QSizeF GetUIKitContextSize(QPainter *p);
void ApplyMaskToContext(QPainter *p, const QImage &mask);
QImage ApplyMaskToImage(const QImage &image, const QImage &mask);
QImage GradientImage(const QColor &a, const QColor &b, QSize size);
QImage GradientMaskedReflectionImage(const QImage &image);
void DrawGradientMaskedReflection(QPainter *p, const QImage &image, const QRectF &r);

} // namespace drawlib
