// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ink/GradientEffects.h"

#include "ink/BezierPath.h"
#include "ink/DrawingHelpers.h"
#include "ink/PathUtilities.h"

#include <QBitmap>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

// Builds colour gradients as lists of stops and paints them along lines or circles, then combines
// them with clips, shadows and masks into shaded shapes, text, glows and reflections. The gradient
// factories end in one checked constructor, and the directional draw methods in one linear and one
// radial fill. Effects narrow the painter's clip to a path before filling, and use a separate
// layer where blending must not touch what is already on the canvas. Masks are turned from grey
// levels into alpha before they are applied.
Q_LOGGING_CATEGORY(lcGradient, "corvanelle.ink.gradient")

namespace drawlib {

namespace {

// Lets a function give up with one log line before it touches a null painter.
bool hasContext(QPainter *p, const char *message = "No context to draw into")
{
    if (!p)
        qCWarning(lcGradient, "%s", message);
    return p != nullptr;
}

// The grey level of each pixel as alpha (white shows, black hides).
QImage greyAsAlpha(const QImage &mask, QSize size)
{
    // The mask is stretched to the size without keeping its proportions. Flattening onto black
    // makes transparent parts of the mask hide, just as black does.
    const QImage grey = GrayscaleVersionOfImage(mask.scaled(size)).convertToFormat(QImage::Format_ARGB32);
    QImage alpha(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(grey.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(alpha.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int a = qGray(in[x]) * qAlpha(in[x]) / 255;
            // Premultiplied white at strength a, so grey 128 becomes alpha 128.
            out[x] = qRgba(a, a, a, a);
        }
    }
    return alpha;
}

} // namespace

std::optional<Gradient> Gradient::gradientWithColorsLocations(const QList<QColor> *colors,
                                                              const QList<double> *locations)
{
    if (!colors) {
        qCWarning(lcGradient, "Missing colors array");
        return std::nullopt;
    }
    if (!locations) {
        qCWarning(lcGradient, "Missing location array");
        return std::nullopt;
    }
    // An empty list is refused as well, so a gradient that is returned has at least one stop.
    if (colors->size() != locations->size() || colors->isEmpty()) {
        qCWarning(lcGradient, "Error: Unable to construct CGGradientRef");
        return std::nullopt;
    }
    Gradient g;
    // QGradient rejects positions outside 0 to 1, so each is clamped here before it can reach
    // setStops.
    for (qsizetype i = 0; i < colors->size(); ++i)
        g.m_stops.append({std::clamp(double(float(locations->at(i))), 0.0, 1.0), colors->at(i)});
    return g;
}

Gradient Gradient::gradientFromTo(const QColor &from, const QColor &to)
{
    const QList<QColor> colors{from, to};
    const QList<double> locations{0, 1};
    // Dereferencing is sound because both lists are present and hold two entries.
    return *gradientWithColorsLocations(&colors, &locations);
}

Gradient Gradient::rainbow()
{
    QList<QColor> colors;
    QList<double> locations;
    for (int i = 0; i <= 24; ++i) {
        // Hue stops at 23/24 because 1 would be red again, the same as 0. Stop 12 sits at location
        // 0.5 with hue of about 0.479.
        colors << QColor::fromHsvF(float(i / 24.0 * (23.0 / 24.0)), 1, 1, 1);
        locations << i / 24.0;
    }
    return *gradientWithColorsLocations(&colors, &locations);
}

Gradient Gradient::linearGloss(const QColor &color)
{
    // Weighted brightness of the colour; it drives the gloss strength below, from 0 for black to
    // 0.5 for white, rising steeply among dark colours.
    const double l = 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF();
    const double glossAlpha = 0.5 * std::pow(l, 0.2);
    // A paler copy: saturation capped at 0.2, hue pulled towards a warm or a cool target.
    const double hue = std::max(0.0, double(color.hsvHueF()));
    const double target = hue >= 0.95 ? 0.17 : (hue <= 0.7 ? 0.17 : 0.67);
    const double distance = std::abs(hue - target);
    // Falls from 1 towards 0.4 as the hue moves away from its target. Hue 0.8 has target 0.67 and
    // distance 0.13, which gives about 0.975, so a value of 0.5 is raised to about 0.99.
    const double factor = 0.4 + 0.6 * (0.5 + 0.5 * std::cos(distance * std::numbers::pi));
    const double shiftedHue = hue + (target - hue) * 0.2;
    const double brightness = color.valueF() + (1 - color.valueF()) * factor;
    QColor copy = QColor::fromHsvF(float(std::fmod(shiftedHue + 1, 1.0)),
                                   float(std::min(0.2, double(color.hsvSaturationF()))),
                                   float(std::clamp(brightness, 0.0, 1.0)), 0);
    QColor top = Qt::white;
    top.setAlphaF(float(glossAlpha));
    QColor mid = Qt::white;
    mid.setAlphaF(0.2f);
    QColor end = copy;
    end.setAlphaF(float(glossAlpha));
    const QList<QColor> colors{top, mid, copy, end};
    const QList<double> locations{0, 0.5, 0.5, 1};
    return *gradientWithColorsLocations(&colors, &locations);
}

std::optional<Gradient> Gradient::gradientUsingInterpolationBlock(
    const std::function<double(double)> &block, const QColor &a, const QColor &b)
{
    if (!block) {
        qCWarning(lcGradient, "Must pass interpolation block");
        return std::nullopt;
    }
    QList<QColor> colors;
    QList<double> locations;
    for (int i = 0; i <= 24; ++i) {
        // Samples the block at 25 even steps, with straight blends between them. Results beyond 0
        // to 1 are clamped, so an overshooting curve flattens at a or b.
        colors << InterpolateBetweenColors(a, b, std::clamp(block(i / 24.0), 0.0, 1.0));
        locations << i / 24.0;
    }
    return gradientWithColorsLocations(&colors, &locations);
}

Gradient Gradient::easeInGradientBetween(const QColor &a, const QColor &b)
{
    // Cubic easing stays near a for longer: halfway along, the colour is just one eighth of the
    // way to b.
    return *gradientUsingInterpolationBlock([](double t) { return EaseIn(float(t), 3); }, a, b);
}

Gradient Gradient::easeOutGradientBetween(const QColor &a, const QColor &b)
{
    return *gradientUsingInterpolationBlock([](double t) { return EaseOut(float(t), 3); }, a, b);
}

Gradient Gradient::easeInOutGradientBetween(const QColor &a, const QColor &b)
{
    return *gradientUsingInterpolationBlock([](double t) { return EaseInOut(float(t), 3); }, a, b);
}

void Gradient::drawFromToPoint(QPainter *p, QPointF start, QPointF end, bool extend) const
{
    if (!hasContext(p))
        return;
    QLinearGradient g(start, end);
    g.setStops(m_stops);
    g.setSpread(QGradient::PadSpread);
    if (!extend) {
        // Nothing before the start or after the end: the band between them only.
        const QPointF d = end - start;
        // Perpendicular to the line and as long as it, so the band reaches 10,000 times the line's
        // length to either side. With start equal to end the band has no area and nothing is
        // painted.
        const QPointF n(-d.y(), d.x());
        QPainterPath band;
        band.addPolygon(QPolygonF{start + n * 1e4, end + n * 1e4, end - n * 1e4, start - n * 1e4});
        p->save();
        p->setClipPath(band, Qt::IntersectClip);
        p->fillRect(p->clipBoundingRect().isEmpty() ? QRectF(-1e5, -1e5, 2e5, 2e5) : p->clipBoundingRect(), g);
        p->restore();
        return;
    }
    // clipBoundingRect is empty when no clip is set, so a large square stands in for the whole
    // canvas.
    const QRectF area = p->clipBoundingRect().isEmpty() ? QRectF(-1e5, -1e5, 2e5, 2e5) : p->clipBoundingRect();
    p->fillRect(area, g);
}

void Gradient::drawRadialFromToPointRadii(QPainter *p, QPointF start, QPointF end, double r0,
                                          double r1, bool extend) const
{
    if (!hasContext(p))
        return;
    // Qt takes the outer circle first and the focal circle second, so end and r1 come before start
    // and r0; the first stop belongs to the start circle.
    QRadialGradient g(end, r1, start, r0);
    g.setStops(m_stops);
    g.setSpread(QGradient::PadSpread);
    const QRectF area = extend ? (p->clipBoundingRect().isEmpty() ? QRectF(-1e5, -1e5, 2e5, 2e5)
                                                                  : p->clipBoundingRect())
                               : QRectF(end - QPointF(r1, r1), QSizeF(2 * r1, 2 * r1));
    p->fillRect(area, g);
}

void Gradient::drawLeftToRight(QPainter *p, const QRectF &r) const
{
    drawFromToPoint(p, RectGetMidLeft(r), RectGetMidRight(r));
}

void Gradient::drawTopToBottom(QPainter *p, const QRectF &r) const
{
    drawFromToPoint(p, RectGetMidTop(r), RectGetMidBottom(r));
}

void Gradient::drawBottomToTop(QPainter *p, const QRectF &r) const
{
    drawFromToPoint(p, RectGetMidBottom(r), RectGetMidTop(r));
}

void Gradient::drawAlongAngleIn(QPainter *p, double theta, const QRectF &r) const
{
    const QPointF c = r.center();
    const double radius = PointDistanceFromPoint(c, r.topRight());
    double phi = theta + std::numbers::pi;
    if (phi > 2 * std::numbers::pi)
        phi -= 2 * std::numbers::pi;
    // Angle 0 starts below the centre and ends above it, as y grows downwards; pi / 2 starts at
    // the right. The radius reaches the corners: 50 for a 60 x 80 rectangle.
    drawFromToPoint(p, c + radius * QPointF(std::sin(theta), std::cos(theta)),
                    c + radius * QPointF(std::sin(phi), std::cos(phi)));
}

void Gradient::drawBasicRadial(QPainter *p, const QRectF &r) const
{
    drawRadialFromToPointRadii(p, r.center(), r.center(), 0, r.width() / 2);
}

void Gradient::drawRadialFromToPoint(QPainter *p, QPointF a, QPointF b) const
{
    drawRadialFromToPointRadii(p, a, a, 0, PointDistanceFromPoint(a, b));
}

// Each channel, alpha included, is blended on its own without premultiplying. t should be within 0
// to 1: 0 gives a, 1 gives b, and 0.25 three parts a to one part b.
QColor InterpolateBetweenColors(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(float((1 - t) * a.redF() + t * b.redF()),
                            float((1 - t) * a.greenF() + t * b.greenF()),
                            float((1 - t) * a.blueF() + t * b.blueF()),
                            float((1 - t) * a.alphaF() + t * b.alphaF()));
}

// Scales the HSV value and keeps hue, saturation and alpha. The result is capped at 1, so value
// 0.6 with factor 2 becomes full brightness.
QColor ScaleColorBrightness(const QColor &color, double factor)
{
    return QColor::fromHsvF(color.hsvHueF(), color.hsvSaturationF(),
                            float(std::clamp(color.valueF() * factor, 0.0, 1.0)), color.alphaF());
}

void DrawStrokedShadowedShape(QPainter *p, const QPainterPath &path, const QColor &base, const QRectF &r)
{
    if (!hasContext(p, "No context to draw to"))
        return;
    PushDraw(p, [&] {
        DrawShadow(p, &path, QColor(0, 0, 0, 120), QPointF(4, 4), 4);
        // The body, its inner shadow and the outline are built in a layer, so the multiply step
        // darkens the body alone and not the canvas or the drop shadow already on it.
        PushLayerDraw(p, [&](QPainter *lp) {
            PushDraw(lp, [&] {
                lp->setClipPath(path, Qt::IntersectClip);
                Gradient::gradientFromTo(base, ScaleColorBrightness(base, 0.5))
                    .drawTopToBottom(lp, path.boundingRect());
            });
            PushDraw(lp, [&] {
                lp->setCompositionMode(QPainter::CompositionMode_Multiply);
                DrawInnerShadow(lp, &path, ScaleColorBrightness(base, 0.3), QPointF(0, -2), 2);
            });
            PushDraw(lp, [&] {
                QPainterPathStroker stroker;
                stroker.setWidth(6);
                QPainterPath outside;
                outside.addRect(QRectF(-1e6, -1e6, 2e6, 2e6));
                // A stroke of width 6 lies half inside the edge. Cutting the path out of it leaves
                // a ring 3 units wide around the shape.
                lp->setClipPath(stroker.createStroke(path).intersected(outside.subtracted(path)),
                                Qt::IntersectClip);
                Gradient::gradientFromTo(Qt::black, QColor(128, 128, 128)).drawTopToBottom(lp, r);
            });
        });
    });
}

void DrawStrokedShadowedText(QPainter *p, const QString &text, const QString &face,
                             const QColor &base, const QRectF &r)
{
    QPainterPath path = BezierPathFromStringWithFontFace(text, face);
    // Changes the path in place, so it must run before the path is drawn.
    FitPathToRect(path, r);
    DrawStrokedShadowedShape(p, path, base, r);
}

void DrawIndentedPath(QPainter *p, const QPainterPath &path, const QColor &color)
{
    if (!hasContext(p, "No context to draw to"))
        return;
    PushDraw(p, [&] {
        p->setCompositionMode(QPainter::CompositionMode_Multiply);
        DrawInnerShadow(p, &path, QColor(0, 0, 0, 102), QPointF(0, 2), 1);
    });
    DrawShadow(p, &path, QColor(255, 255, 255, 128), QPointF(0, 2), 1);
    BevelPath(p, &path, QColor(0, 0, 0, 102), 2, 0);
    PushDraw(p, [&] {
        p->setClipPath(path, Qt::IntersectClip);
        // Painted last and at 0.3 opacity, the gradient tints the shading beneath it instead of
        // hiding it.
        p->setOpacity(0.3);
        Gradient::gradientFromTo(color, ScaleColorBrightness(color, 0.3))
            .drawBottomToTop(p, path.boundingRect());
    });
}

void DrawIndentedText(QPainter *p, const QString &text, const QString &face, const QColor &color,
                      const QRectF &r)
{
    QPainterPath path = BezierPathFromStringWithFontFace(text, face);
    FitPathToRect(path, r);
    DrawIndentedPath(p, path, color);
}

void DrawGradientOverTexture(QPainter *p, const QPainterPath *path, const QImage &texture,
                             const Gradient *gradient, double alpha)
{
    if (!path) {
        qCWarning(lcGradient, "Path cannot be nil");
        return;
    }
    if (texture.isNull()) {
        qCWarning(lcGradient, "Texture cannot be nil");
        return;
    }
    if (!gradient) {
        qCWarning(lcGradient, "Gradient cannot be nil");
        return;
    }
    if (!hasContext(p))
        return;
    PushDraw(p, [&] {
        // Opacity and clip are set on the outer painter, so they act once on the finished layer.
        // Inside it the gradient blends with the texture at full strength, and not with the
        // canvas.
        p->setOpacity(alpha);
        p->setClipPath(*path, Qt::IntersectClip);
        PushLayerDraw(p, [&](QPainter *lp) {
            lp->drawImage(path->boundingRect(), texture);
            lp->setCompositionMode(QPainter::CompositionMode_Overlay); // the nearest to "colour"
            gradient->drawTopToBottom(lp, path->boundingRect());
        });
    });
}

void DrawBottomGlow(QPainter *p, const QPainterPath *path, const QColor &color, double fraction)
{
    if (!path) {
        qCWarning(lcGradient, "Path cannot be nil");
        return;
    }
    if (!color.isValid()) {
        qCWarning(lcGradient, "Color cannot be nil");
        return;
    }
    if (!hasContext(p))
        return;
    const QRectF box = PathBoundingBox(*path);
    QColor clear = color;
    // Keeping the same red, green and blue at alpha 0 makes the glow fade out without shifting
    // towards black.
    clear.setAlphaF(0);
    PushDraw(p, [&] {
        p->setClipPath(*path, Qt::IntersectClip);
        // Runs upwards from the bottom edge: for a box from y 0 to 100, fraction 0.25 fades from
        // full colour at 100 to nothing at 75.
        Gradient::easeInOutGradientBetween(color, clear)
            .drawFromToPoint(p, RectGetMidBottom(box), RectGetPointAtPercents(box, 0.5, 1 - fraction));
    });
}

void DrawIconTopLight(QPainter *p, const QPainterPath *path, double fraction)
{
    if (!path) {
        qCWarning(lcGradient, "Path cannot be nil");
        return;
    }
    if (!hasContext(p))
        return;
    const QRectF box = path->boundingRect();
    // Lifting the box leaves its lower edge at the given fraction of the height: with y 0 to 100
    // and fraction 0.4 the oval spans -60 to 40. Widening it by 0.3 on both sides flattens the
    // curve across the shape.
    QRectF oval = box.translated(0, -(1 - fraction) * box.height());
    oval.adjust(-0.3 * box.width(), 0, 0.3 * box.width(), 0);
    QPainterPath ovalPath;
    ovalPath.addEllipse(oval);
    PushDraw(p, [&] {
        p->setClipPath(*path, Qt::IntersectClip);
        p->setClipPath(ovalPath, Qt::IntersectClip);
        Gradient::gradientFromTo(QColor(255, 255, 255, 0), QColor(255, 255, 255, 128))
            .drawFromToPoint(p, RectGetMidTop(box), RectGetMidBottom(oval));
    });
}

QSize GetQuartzContextSize(QPainter *p)
{
    if (!p || !p->device())
        return {};
    const double dpr = p->device()->devicePixelRatioF();
    return {int(std::lround(p->device()->width() * dpr)), int(std::lround(p->device()->height() * dpr))};
}

QSizeF GetUIKitContextSize(QPainter *p)
{
    if (!p || !p->device())
        return {};
    return QSizeF(p->device()->width(), p->device()->height());
}

void ApplyMaskToContext(QPainter *p, const QImage &mask)
{
    if (mask.isNull()) {
        qCWarning(lcGradient, "Mask cannot be nil");
        return;
    }
    if (!hasContext(p, "No context to apply mask to"))
        return;
    // A clip takes no partial coverage: the mask's lighter half shows.
    const QSize size = GetUIKitContextSize(p).toSize();
    const QImage alpha = greyAsAlpha(mask, size);
    const QBitmap bits = QBitmap::fromImage(alpha.createAlphaMask(Qt::ThresholdDither));
    // Narrows the clip already set and stays on the painter after return, so a caller that wants
    // it undone saves and restores around the call.
    p->setClipRegion(QRegion(bits), Qt::IntersectClip);
}

QImage ApplyMaskToImage(const QImage &image, const QImage &mask)
{
    if (image.isNull()) {
        qCWarning(lcGradient, "Image cannot be nil");
        return {};
    }
    if (mask.isNull()) {
        qCWarning(lcGradient, "Mask cannot be nil");
        return {};
    }
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    // The image is the destination, and this mode multiplies it by the mask's alpha: white leaves
    // a pixel as it is, black clears it, and grey 128 keeps about half.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, greyAsAlpha(mask, out.size()));
    return out;
}

QImage GradientImage(const QColor &a, const QColor &b, QSize size)
{
    // A painter cannot work on a null image, so an empty size still gets one pixel.
    QImage img(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    Gradient::gradientFromTo(a, b).drawTopToBottom(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return img;
}

QImage GradientMaskedReflectionImage(const QImage &image)
{
    // The mask is read as grey on black, so it runs from about 128 at the top to 0 at the bottom:
    // the reflection starts half visible and fades out.
    const QImage mask = GradientImage(QColor(255, 255, 255, 128), QColor(0, 0, 0, 128), image.size());
    return ApplyMaskToImage(ImageMirroredVertically(image), mask);
}

void DrawGradientMaskedReflection(QPainter *p, const QImage &image, const QRectF &r)
{
    if (!hasContext(p))
        return;
    // This mask is applied by its alpha directly, without passing through grey, so white is used
    // at both ends and just the alpha falls.
    const QImage mask =
        GradientImage(QColor(255, 255, 255, 128), QColor(255, 255, 255, 0), r.size().toSize());
    QImage flipped = ImageMirroredVertically(image.scaled(r.size().toSize()));
    QPainter fp(&flipped);
    fp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    fp.drawImage(0, 0, mask);
    // Painting on the image has to finish before it is drawn as a source.
    fp.end();
    p->drawImage(r.topLeft(), flipped);
}

} // namespace drawlib
