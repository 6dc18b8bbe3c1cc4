// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Paint images of document pages: a picture covering a rectangle of one page, as the record
// {"uiImage": QImage, "pdf_rect": QRectF in page coordinates, "pdf_page": int}. Merging, trimming
// and clipping are pure QImage functions. All geometry runs in the page's upright display space
// (rotation applied, y measured upward from the page's bottom edge), which the caller supplies.

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace PaintImages {

// Page rectangle to display rectangle and back, for a page number.
struct PageDisplay
{
    std::function<QRectF(const QRectF &, int)> toDisplay;
    std::function<QRectF(const QRectF &, int)> fromDisplay;
};

// The page the whole handwriting layer covers, and that page's paint image.
struct Target
{
    QVariantMap paintNote; // empty when the page has none
    int pdfPageNo = 0;
    QRectF pdfPaintRect;   // the part of the page under the whole layer, page coordinates
    QRectF pageClipRect;   // the page in layer coordinates
};

// The merge canvas for a union of `unionSize` display units at `k` image points per unit, capped
// at 921600 square points whatever the zoom.
QSizeF mergeCanvasSize(const QSizeF &unionSize, double k);

// Old (empty map: none) and new merged into one trimmed record: within the new rectangle only the
// new pixels remain, transparent ones included. Nullopt when nothing visible is left.
std::optional<QVariantMap> combineImage(const QVariantMap &old, const QVariantMap &current,
                                        const PageDisplay &display);

// The record cut to its visible pixels (alpha non-zero); nullopt when there are none.
std::optional<QVariantMap> trimImage(const QVariantMap &paint, const PageDisplay &display);

// Everything of `image` (the layer's size) outside `clip` cleared; the very same image when the
// clip covers the layer's bounds.
QImage clipImage(const QImage &image, const QRectF &clip, const QRectF &layerBounds);

// The targets' paint images composed into one picture of the layer's size, each where it lies on
// its page; a null image when no target has one.
QImage composeTargets(const QList<Target> &targets, const QSizeF &layerSize,
                      const PageDisplay &display);

// The drawing (`drawing`, the layer's size) merged into each target its page clip touches; a
// target whose merge leaves nothing visible loses its paint image.
void saveDrawing(QList<Target> &targets, const QImage &drawing, const QRectF &layerBounds,
                 const PageDisplay &display);

} // namespace PaintImages
