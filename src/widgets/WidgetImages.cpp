// SPDX-License-Identifier: AGPL-3.0-or-later
#include "WidgetImages.h"

#include "FlatLook.h"

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace WidgetImages {

namespace {

// Draws small pictures in code and fits given ones to the screen's pixels. The named pictures and
// drawnImage() start from this clear canvas, sized in points and multiplied by the screen scale;
// template pictures have a fixed pixel size instead. Two caches keep drawn pictures: one by name
// inside named(), and one by glyph and pixel size behind a mutex, which glyphTemplate() and
// prepareGlyphTemplates() share. In the fitting and template functions a null image stands for
// nothing to show, and callers test for it.
QImage canvas(QSizeF size)
{
    const double scale = FlatLook::screenScale();
    QImage image(QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before any painter opens, so drawing code works in points. At scale 1.25 a width of 50
    // points is 62.5 pixels, rounded up to 63 so that the right edge is not cut off.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QImage closeButton(bool highlighted)
{
    QImage image = canvas(QSizeF(16, 16));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(highlighted ? QColor(90, 90, 90) : QColor(150, 150, 150));
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
    return image;
}

// A 50-point style sample: a word-sized bar drawn filled, outlined, or both. Drawn black so
// that looks can recolour its shape.
QImage styleSample(bool fill, bool border)
{
    QImage image = canvas(QSizeF(50, 24));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(6, 5, 38, 14);
    // Under a border the fill is fainter, so the black outline still stands out from it.
    if (fill)
        p.fillRect(box, QColor(0, 0, 0, border ? 110 : 200));
    if (border) {
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box);
    }
    return image;
}

// The fold hint's picture, white for the dark panel of the message display: two fingers'
// marks with arrows meeting between them (pinch, folding) or leaving them (spreading,
// unfolding).
QImage pinchHint(bool inward)
{
    QImage image = canvas(QSizeF(64, 64));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(14, 50), 6, 6);
    p.drawEllipse(QPointF(50, 14), 6, 6);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Each arrow runs along the diagonal between the marks, its head towards the middle for a
    // pinch and towards the mark for a spread.
    for (const double side : {-1.0, 1.0}) {
        const QPointF near(32 + side * 5, 32 - side * 5);
        const QPointF far(32 + side * 14, 32 - side * 14);
        p.drawLine(near, far);
        const QPointF tip = inward ? near : far;
        const QPointF from = inward ? far : near;
        // A unit vector along the arrow, so the head has the same size in both directions. For
        // side 1, near is (37, 27) and far is (46, 18); they stay 9 apart on each axis, so the
        // length is about 12.7 and the division cannot meet zero. Each head stroke goes 6 back
        // from the tip and 5 to one side.
        const QPointF d = (tip - from) / std::hypot(tip.x() - from.x(), tip.y() - from.y());
        const QPointF across(-d.y(), d.x());
        p.drawLine(tip, tip - d * 6 + across * 5);
        p.drawLine(tip, tip - d * 6 - across * 5);
    }
    return image;
}

} // namespace

QImage named(const QString &name)
{
    // This cache has no lock, so calls must come from one thread, unlike those for the glyph
    // templates.
    static QHash<QString, QImage> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    QImage image;
    if (name == u"StripTabViewCloseButton")
        image = closeButton(false);
    else if (name == u"StripTabViewCloseButtonHighlighted")
        image = closeButton(true);
    else if (name == u"fillborder50")
        image = styleSample(true, true);
    else if (name == u"fill50")
        image = styleSample(true, false);
    else if (name == u"border50")
        image = styleSample(false, true);
    else if (name == u"pinch")
        image = pinchHint(true);
    else if (name == u"pinchout")
        image = pinchHint(false);
    // Unknown names are not kept, so asking for them does not grow the cache.
    if (!image.isNull())
        cache.insert(name, image);
    return image;
}

QImage templateImage(const QString &glyph, int glyphPixelSize,
                     const std::function<bool(QPainter &)> &drawShape)
{
    // The ratio stays 1 while painting, so the rectangle and the font size below are in pixels.
    // Setting it to 2 afterwards makes the picture show as 24 points.
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bool drawn = true;
    FlatLook::paintInto(image, [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        if (drawShape(p))
            return;
        // A shape that answers false must have painted nothing, since its strokes would stay under
        // the glyph.
        if (glyph.isEmpty()) {
            drawn = false;
            return;
        }
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(glyphPixelSize);
        p.setFont(f);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, 48, 48), Qt::AlignCenter, glyph);
    });
    if (!drawn)
        return {};
    image.setDevicePixelRatio(2);
    return image;
}

namespace {

QMutex g_glyphTemplatesMutex;
QHash<QPair<QString, int>, QImage> g_glyphTemplates;

QImage keptGlyphTemplate(const QString &glyph, int glyphPixelSize)
{
    const QMutexLocker lock(&g_glyphTemplatesMutex);
    // A glyph not kept yet gives a null image, which is how both callers tell that it must be
    // drawn.
    return g_glyphTemplates.value({glyph, glyphPixelSize});
}

QImage drawnGlyphTemplate(const QString &glyph, int glyphPixelSize)
{
    // Drawn outside the lock: a thread drawing others does not hold this one up. Two drawing
    // the same glyph draw the same picture, and the first kept stays.
    const QImage image = templateImage(glyph, glyphPixelSize, [](QPainter &) { return false; });
    const QPair<QString, int> key{glyph, glyphPixelSize};
    const QMutexLocker lock(&g_glyphTemplatesMutex);
    // Looked up again because another thread may have kept the same glyph since the caller's first
    // look.
    if (const auto it = g_glyphTemplates.constFind(key); it != g_glyphTemplates.cend())
        return *it;
    g_glyphTemplates.insert(key, image);
    return image;
}

} // namespace

QImage glyphTemplate(const QString &glyph, int glyphPixelSize)
{
    const QImage kept = keptGlyphTemplate(glyph, glyphPixelSize);
    return kept.isNull() ? drawnGlyphTemplate(glyph, glyphPixelSize) : kept;
}

void prepareGlyphTemplates(const QStringList &glyphs, int glyphPixelSize)
{
    for (const QString &glyph : glyphs)
        if (keptGlyphTemplate(glyph, glyphPixelSize).isNull())
            drawnGlyphTemplate(glyph, glyphPixelSize);
}

bool whollyTransparent(const QImage &image)
{
    if (image.isNull())
        return true;
    if (!image.hasAlphaChannel())
        return false;
    // One known format lets each row be read as QRgb, whatever the picture's own depth or palette.
    // The scan stops at the first pixel that is not fully clear.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(row[x]) != 0)
                return false;
    }
    return true;
}

QImage fittedImage(const QImage &image, const QSize &points, Qt::AspectRatioMode mode, qreal dpr)
{
    if (image.isNull() || points.isEmpty())
        return image;
    // The smallest target is one pixel a side, since a tiny size times a ratio below 1 could round
    // to zero and give a null image. A size of 10 × 10 at ratio 1.5 asks for 15 × 15; keeping the
    // aspect ratio may make one side shorter.
    QImage shown = image.scaled((points * dpr).expandedTo(QSize(1, 1)), mode, Qt::SmoothTransformation);
    shown.setDevicePixelRatio(dpr);
    return shown;
}

QImage drawnImage(const QSize &points, const std::function<void(QPainter &)> &draw)
{
    QImage image = canvas(QSizeF(points));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return image;
}

QPixmap fittedPixmap(const QImage &image, const QSize &points, Qt::AspectRatioMode mode, qreal dpr)
{
    const QImage shown = fittedImage(image, points, mode, dpr);
    return shown.isNull() ? QPixmap() : QPixmap::fromImage(shown);
}

} // namespace WidgetImages
