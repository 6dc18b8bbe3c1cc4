// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

class QPainter;

// The widgets' own pictures, drawn in code at the screen's scale: the tab close button
// ("StripTabViewCloseButton", "StripTabViewCloseButtonHighlighted") and the highlight style
// pictures ("fillborder50", "fill50", "border50"), and the fold hint's white pictures for a
// dark panel ("pinch" to fold, "pinchout" to unfold). Unknown names give a null image.
namespace WidgetImages {
QImage named(const QString &name);

// A black-on-clear template picture of 48 × 48 pixels at scale 2, for buttons that tint it.
// `drawShape` paints the picture and answers true when it draws this one itself; otherwise
// `glyph` is set in a symbol-bearing font of `glyphPixelSize`. Neither gives a null image.
QImage templateImage(const QString &glyph, int glyphPixelSize,
                     const std::function<bool(QPainter &)> &drawShape);

// templateImage() of `glyph` alone (no shape), kept once drawn, for buttons that draw the same
// glyphs again (a theme change, another window). From any thread.
QImage glyphTemplate(const QString &glyph, int glyphPixelSize);
// Draws on the calling thread the glyph templates not kept yet: a start draws the first
// window's beside it, before the window asks for them.
void prepareGlyphTemplates(const QStringList &glyphs, int glyphPixelSize);

// Whether a picture shows nothing: null, or every pixel fully clear.
bool whollyTransparent(const QImage &image);

// A picture scaled to `points` in the screen's pixels (`dpr` of them a point) and said so:
// scaled to points and drawn on a high-density screen it is blown up again, blurred. Null for a
// null picture; unscaled for an empty size. The image form is for views that draw images.
QImage fittedImage(const QImage &image, const QSize &points, Qt::AspectRatioMode mode, qreal dpr);
QPixmap fittedPixmap(const QImage &image, const QSize &points, Qt::AspectRatioMode mode, qreal dpr);

// A clear picture of `points` that `draw` paints in points, with the antialiased painter, in the
// screen's pixels: drawn in pixels as points, a dense screen blows it up again, blurred.
QImage drawnImage(const QSize &points, const std::function<void(QPainter &)> &draw);
} // namespace WidgetImages
