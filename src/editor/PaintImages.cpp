// SPDX-License-Identifier: AGPL-3.0-or-later
#include "PaintImages.h"

#include <QPainter>

#include <cmath>

namespace PaintImages {

namespace {

// Moves handwriting between one layer-sized picture and the separate picture records of the pages
// under it. composeTargets paints the stored pictures onto the layer; saveDrawing goes the other
// way, cutting the drawing with clipImage and merging each piece through combineImage, which ends
// in trimImage. Rectangles are turned into display space before any merging or trimming and back
// into page coordinates when a record is built. Nothing is kept between calls.
const QString kImage = QStringLiteral("uiImage");
const QString kRect = QStringLiteral("pdf_rect");
const QString kPage = QStringLiteral("pdf_page");
constexpr double kMaxCanvasArea = 921600;

QRectF displayRect(const QVariantMap &paint, const PageDisplay &display)
{
    // A missing rectangle counts as the empty one at the origin.
    const QRectF r = paint.value(kRect).toRectF();
    const int page = paint.value(kPage).toInt();
    return display.toDisplay ? display.toDisplay(r, page) : r;
}

// A display rectangle (y up, relative to `space`) drawn on a canvas of `canvas` size (y down).
QRectF onCanvas(const QRectF &r, const QRectF &space, const QSizeF &canvas)
{
    // Flips y, as display space grows upward and the canvas downward. Space (0, 0, 100, 200) on a
    // 200 x 400 canvas scales by 2, so r (10, 20, 30, 40) lands at x 20, y 400 - 40 - 80 = 280,
    // size 60 x 80. `space` must not have a zero side.
    const double sx = canvas.width() / space.width();
    const double sy = canvas.height() / space.height();
    const double x = (r.x() - space.x()) * sx;
    const double yUp = (r.y() - space.y()) * sy;
    const double w = r.width() * sx;
    const double h = r.height() * sy;
    return QRectF(x, canvas.height() - yUp - h, w, h);
}

QImage blankCanvas(const QSizeF &size)
{
    // Rounding up keeps a fractional last row or column inside the image. The fill is needed
    // because a new QImage starts with uninitialised pixels.
    QImage image(QSize(int(std::ceil(size.width())), int(std::ceil(size.height()))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void copyDraw(QPainter &p, const QRectF &target, const QImage &image)
{
    // Source mode overwrites alpha as well, so transparent pixels of the image erase what lies
    // beneath instead of blending with it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, image);
}

} // namespace

QSizeF mergeCanvasSize(const QSizeF &unionSize, double k)
{
    QSizeF size = unionSize * float(k);
    const double area = size.width() * size.height();
    // Dividing both sides by the root of the excess keeps the proportions: 1280 x 720 at k = 2
    // gives 2560 x 1440, four times the limit, so each side is halved.
    if (area > kMaxCanvasArea)
        size /= std::sqrt(area / kMaxCanvasArea);
    return size;
}

std::optional<QVariantMap> combineImage(const QVariantMap &old, const QVariantMap &current,
                                        const PageDisplay &display)
{
    const QImage newImage = current.value(kImage).value<QImage>();
    const QRectF rNew = displayRect(current, display);
    // Without a usable new picture the old record survives, only trimmed.
    if (newImage.isNull() || rNew.width() <= 0 || rNew.height() <= 0)
        return old.isEmpty() ? std::nullopt : trimImage(old, display);
    const bool hasOld = !old.isEmpty() && !old.value(kImage).value<QImage>().isNull();
    const QRectF rOld = hasOld ? displayRect(old, display) : QRectF();
    // The new picture's resolution sets the canvas scale; the old picture is resampled to it.
    const float k = float(newImage.width()) / float(rNew.width());
    const QRectF u = hasOld ? rOld.united(rNew) : rNew;
    const QSizeF canvasSize = mergeCanvasSize(u.size(), k);
    QImage canvas = blankCanvas(canvasSize);
    {
        QPainter p(&canvas);
        if (hasOld)
            copyDraw(p, onCanvas(rOld, u, canvasSize), old.value(kImage).value<QImage>());
        // Inside the new rectangle the new picture replaces the old one entirely.
        const QRectF n = onCanvas(rNew, u, canvasSize);
        // With the default mode a transparent fill would change nothing and the old strokes would
        // stay.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(n, Qt::transparent);
        copyDraw(p, n, newImage);
    }
    // The merged record takes the new record's page, so both must belong to the same page.
    const int page = current.value(kPage).toInt();
    const QRectF pageRect = display.fromDisplay ? display.fromDisplay(u, page) : u;
    return trimImage({{kImage, canvas}, {kRect, pageRect}, {kPage, page}}, display);
}

std::optional<QVariantMap> trimImage(const QVariantMap &paint, const PageDisplay &display)
{
    const QImage source = paint.value(kImage).value<QImage>();
    if (source.isNull())
        return std::nullopt;
    // This format fixes the byte order as R, G, B, A on every platform, which is why alpha is byte
    // 4 * x + 3.
    const QImage px = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int w = px.width(), h = px.height();
    auto visible = [&px](int x, int y) { return px.constScanLine(y)[4 * x + 3] != 0; };
    // Both are exclusive ends, so 0 can mean "not found" and also stops the outer loops, which the
    // inner break cannot.
    int bottom = 0, right = 0;
    for (int y = h - 1; y >= 0 && bottom == 0; --y)
        for (int x = 0; x < w; ++x)
            if (visible(x, y)) {
                bottom = y + 1;
                break;
            }
    if (bottom == 0)
        return std::nullopt;
    for (int x = w - 1; x >= 0 && right == 0; --x)
        for (int y = 0; y < bottom; ++y)
            if (visible(x, y)) {
                right = x + 1;
                break;
            }
    int top = bottom - 1, left = right - 1;
    for (int y = 0; y < bottom; ++y) {
        bool any = false;
        for (int x = 0; x < right && !any; ++x)
            any = visible(x, y);
        if (any) {
            top = y;
            break;
        }
    }
    for (int x = 0; x < right; ++x) {
        bool any = false;
        for (int y = top; y < bottom && !any; ++y)
            any = visible(x, y);
        if (any) {
            left = x;
            break;
        }
    }
    // Cut from the source rather than the converted copy, so the pixel format is kept.
    QImage cut = source.copy(left, top, right - left, bottom - top);
    cut.setDevicePixelRatio(1);
    const QRectF r = displayRect(paint, display);
    const double sx = r.width() / w, sy = r.height() / h;
    // A 100 x 50 image shown at (10, 20, 200, 100) has scale 2. With left 10, right 30, top 5 and
    // bottom 15, the result is x 30, y (50 - 15) * 2 + 20 = 90, size 40 x 20.
    const QRectF shown(left * sx + r.x(), (h - bottom) * sy + r.y(), (right - left) * sx,
                       (bottom - top) * sy);
    const int page = paint.value(kPage).toInt();
    return QVariantMap{{kImage, cut},
                       {kRect, display.fromDisplay ? display.fromDisplay(shown, page) : shown},
                       {kPage, page}};
}

QImage clipImage(const QImage &image, const QRectF &clip, const QRectF &layerBounds)
{
    const QRectF inside = clip.intersected(layerBounds);
    if (inside == layerBounds)
        return image;
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    const double sx = image.width() / layerBounds.width();
    const double sy = image.height() / layerBounds.height();
    // Lets the clip and target be given in layer units: an 800-pixel image of a 400-unit layer
    // scales by 2.
    p.scale(sx, sy);
    p.setClipRect(inside);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(layerBounds, image);
    return out;
}

QImage composeTargets(const QList<Target> &targets, const QSizeF &layerSize,
                      const PageDisplay &display)
{
    QImage canvas = blankCanvas(layerSize);
    bool drawn = false;
    {
        QPainter p(&canvas);
        for (const Target &t : targets) {
            const QImage image = t.paintNote.value(kImage).value<QImage>();
            if (image.isNull())
                continue;
            const QRectF r = displayRect(t.paintNote, display);
            const QRectF c = display.toDisplay ? display.toDisplay(t.pdfPaintRect, t.pdfPageNo)
                                               : t.pdfPaintRect;
            // onCanvas divides by these sides.
            if (c.width() <= 0 || c.height() <= 0)
                continue;
            copyDraw(p, onCanvas(r, c, layerSize), image);
            drawn = true;
        }
    }
    return drawn ? canvas : QImage();
}

void saveDrawing(QList<Target> &targets, const QImage &drawing, const QRectF &layerBounds,
                 const PageDisplay &display)
{
    for (Target &t : targets) {
        // Rectangles that merely share an edge do not intersect, so such a page keeps its record
        // untouched.
        if (!t.pageClipRect.intersects(layerBounds))
            continue;
        // The piece spans the whole layer, not just the strokes, so combineImage replaces
        // everything stored under it. Erased strokes vanish this way, while old parts beyond the
        // layer stay. The drawing must therefore already contain the earlier strokes that are to
        // be kept.
        const QVariantMap piece{{kImage, clipImage(drawing, t.pageClipRect, layerBounds)},
                                {kRect, t.pdfPaintRect},
                                {kPage, t.pdfPageNo}};
        t.paintNote = combineImage(t.paintNote, piece, display).value_or(QVariantMap());
    }
}

} // namespace PaintImages
