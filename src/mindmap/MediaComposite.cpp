// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MediaComposite.h"

#include "MediaGeometry.h"
#include "MediaImageLoader.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfEngine.h>
#include <ink/DrawingHelpers.h>
#include <ink/InkDrawing.h>
#include <ink/SketchHelpers.h>
#include <ink/VectorRenderer.h>
#include <widgets/FlatLook.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlModelToolApi.h>
#include <model/QlStrokeRecord.h>
#include <platform/foundation/MainThread.h>
#include <widgets/QlWidgetHost.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>

#include <bit>
#include <cmath>

// Draws note pictures by stacking a base picture, an overlay, highlight rectangles, pen strokes
// and an ink drawing on one canvas, and builds paint-note pictures from a PDF page region. One
// composer does the stacking; its callers differ in where the bytes come from, the model tool or a
// map fetched beforehand. MediaQuery chooses the form to load from the fields set on it, tints the
// image and hands the result to its handler. A null image stands for failure throughout.
Q_DECLARE_LOGGING_CATEGORY(lcMindMap)

namespace mindmap {

namespace {

// In pixels and inclusive: a side of exactly this length is accepted, a longer one ends in a null
// image before a canvas is allocated.
constexpr double kMaxCompositeSide = 16384;
constexpr qsizetype kSimplifyAbove = 64;

bool plainHex(const QString &s, int length)
{
    // The pattern needs at least one digit, so a length of 0 means any length except empty.
    // Upper-case digits do not match.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return (length == 0 || s.size() == length) && hex.match(s).hasMatch();
}

// "r g b a", unpremultiplied by its alpha.
QColor strokeColor(const QString &text, bool overPicture, bool maskMode, bool *translucent)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Missing fields keep these defaults, so an empty text gives opaque black. A field that is not
    // a number reads as 0.
    double c[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        c[i] = std::clamp(parts.at(i).toDouble(), 0.0, 1.0);
    // The text holds colour already multiplied by alpha, while QColor wants it plain: "0.25 0 0
    // 0.5" becomes red 0.5 at alpha 0.5. The translucent flag is taken from the alpha as written,
    // before mask mode or the square root changes it. Alpha 0 skips the division.
    double a = c[3];
    *translucent = a < 1;
    if (a > 0)
        for (int i = 0; i < 3; ++i)
            c[i] = std::min(1.0, c[i] / a);
    // Mask mode forces full opacity. Over a picture the square root makes a translucent stroke
    // stronger, for example alpha 0.25 becomes 0.5.
    if (maskMode)
        a = 1;
    else if (overPicture && a < 1)
        a = std::sqrt(a);
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(a));
}

QImage loadPlain(QlModelToolApi *tool, const QString &hash, const QSizeF &size)
{
    return MediaImageLoader().loadImageFromMediaEx2(tool, hash, false, false, size.width(),
                                                    size.height());
}

bool writePngAtomically(const QString &path, const QImage &image)
{
    // The PNG is encoded in memory first, so an encoding failure never opens the target. QSaveFile
    // replaces the old file only in commit(), so a failed write leaves the earlier file in place.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSaveFile f(path);
    if (!image.save(&buffer, "PNG") || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() ||
        !f.commit()) {
        qCWarning(lcMindMap).noquote() << "Failed to write image to" << path;
        return false;
    }
    return true;
}

} // namespace

MediaColors MediaColors::fromApplication()
{
    // The titleLink colours are not asked of the host; they keep the defaults of the struct.
    MediaColors c;
    QlWidgetHost *host = QlWidgetHost::shared();
    c.darkHeader = host->defaultDarkBookHeaderColor();
    c.highlightBlend = host->defaultHighlightBlendColor();
    return c;
}

QImage resizeImage(const QImage &image, double width, double height)
{
    if (image.isNull())
        return {};
    // Sizes are compared after rounding down, so 100.9 x 50.2 matches a 100 x 50 image and returns
    // it without redrawing.
    if ((width == 0 && height == 0) ||
        (std::floor(width) == image.width() && std::floor(height) == image.height()))
        return image;
    // Written as a negated test so that NaN is refused along with sizes below 1.
    if (!(width >= 1 && height >= 1) || width > kMaxCompositeSide || height > kMaxCompositeSide)
        return {};
    QImage out(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target rectangle keeps the fractions while the canvas drops them: at width 100.7 the
    // picture is scaled to 100.7 and its last 0.7 pixel falls outside.
    p.drawImage(QRectF(0, 0, width, height), image);
    return out;
}

namespace {

// A picture as the raster engine blends it on the drawing thread. One with alpha that is not
// premultiplied (what the PNG reader gives) goes through the engine's generic path, which hands
// its rows to the GUI thread pool and waits for them: for the export's picture threads that wait
// was most of a composite, and longer the busier the pool. Premultiplied first, it gives the
// same pixels.
QImage blendable(const QImage &picture)
{
    return picture.format() == QImage::Format_ARGB32 ? picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                                     : picture;
}

// Where a composite takes its pictures (decoded at a size) and the bytes of its ink drawing.
struct MediaCompositeSources
{
    std::function<QImage(const QString &hash, const QSizeF &size)> picture;
    std::function<QByteArray(const QString &hash)> bytes; // unset: no drawing is drawn
};

// Layers are painted from the bottom up, so the order of the blocks decides what covers what. A
// base that fails to load ends the whole composite, whereas a missing overlay or drawing is left
// out and the rest is still drawn.
QImage composeMediaPicture(const MediaCompositeSources &from, const QString &baseHash, const QString &overlayHash,
                           const QVariantList &strokes, const QString &drawingHash, const QVariantList &rects,
                           const QSizeF &size, const QSizeF &strokeSpace, bool maskMode, const MediaColors &colors)
{
    QImage base;
    QSizeF S = size;
    if (!baseHash.isEmpty()) {
        base = from.picture(baseHash, size);
        if (base.isNull())
            return {};
        // The decoded size replaces the requested one. Everything below scales to S, so the layers
        // fit the real pixels even when the request was (0, 0).
        S = base.size();
    }
    // Without a base the requested size is used as it is, so (0, 0) gives no image here.
    if (!(S.width() >= 1 && S.height() >= 1) || S.width() > kMaxCompositeSide || S.height() > kMaxCompositeSide)
        return {};
    QImage canvas(int(S.width()), int(S.height()), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(QPointF(), S);
    if (!base.isNull())
        p.drawImage(all, blendable(base));
    if (!overlayHash.isEmpty()) {
        const QImage overlay = from.picture(overlayHash, S);
        if (!overlay.isNull())
            p.drawImage(all, blendable(overlay));
    }

    for (const QVariant &v : rects) {
        const QVariantMap entry = v.toMap();
        const int index = entry.value(QStringLiteral("colorIndex")).toInt();
        // An index outside 0 to 3 falls back to the first colour, as does a missing one, which
        // reads as 0.
        const QColor colour = colors.titleLink[index >= 0 && index < 4 ? index : 0];
        for (const QVariant &r : entry.value(QStringLiteral("rectList")).toList()) {
            const QRectF u = r.toRectF();
            // Unit coordinates become pixels: (0.1, 0.2, 0.5, 0.05) on an 800 x 600 canvas is a
            // 400 x 30 rectangle at (80, 120).
            const QRectF s(u.x() * S.width(), u.y() * S.height(), u.width() * S.width(),
                           u.height() * S.height());
            p.setPen(QPen(colour, 3));
            p.drawLine(s.bottomLeft(), s.bottomRight());
            QColor fill = colour;
            fill.setAlphaF(0.5f);
            // The dodge mode applies to the fill alone. It must be set back afterwards, or the
            // next line and the later layers would be blended with it too.
            p.setCompositionMode(QPainter::CompositionMode_ColorDodge);
            p.fillRect(s, fill);
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }

    // An empty stroke space skips the strokes, since the scale below divides by its sides.
    if (!strokes.isEmpty() && strokeSpace.width() > 0 && strokeSpace.height() > 0) {
        p.save();
        const double sx = S.width() / strokeSpace.width(), sy = S.height() / strokeSpace.height();
        p.scale(sx, sy);
        // A fifth of a canvas pixel in stroke units. With a space 400 wide on an 800-pixel canvas,
        // sx is 2 and the tolerance 0.1.
        const double tolerance = 0.2 / sx;
        const VectorRenderer renderer;
        for (const QVariant &v : strokes) {
            const QVariantMap stroke = v.toMap();
            bool translucent = false;
            const QColor colour = strokeColor(stroke.value(QStringLiteral("color")).toString(),
                                              !base.isNull(), maskMode, &translucent);
            QVector<QPointF> points = QlStrokeRecord::drawnPoints(stroke);
            QVector<double> weights = QlStrokeRecord::drawnWeights(stroke);
            if (points.size() > kSimplifyAbove) {
                const ink::WeightedPoints thin =
                    ink::simplifyPointsAndWeights(points, weights, tolerance);
                // Points and weights are replaced together because they are drawn as pairs.
                points = thin.points;
                weights = thin.weights;
            }
            // The last argument is the width of one canvas pixel in stroke units, the inverse of
            // sx. The shadow and the stroke share this path, so their shapes agree.
            auto draw = [&](QPainter *painter, const QColor &c) {
                renderer.renderWeightedCatmullRom(points, weights, painter, c, true, true,
                                                  strokeSpace.width() / S.width());
            };
            // A translucent stroke over a picture casts a soft dark shadow.
            if (!base.isNull() && translucent && !maskMode) {
                QColor shadow = colors.darkHeader;
                shadow.setAlphaF(0.3f);
                p.save();
                // Dividing by the scale keeps the offset at 4 canvas pixels whatever the stroke
                // space. The shadow is painted before the stroke so that it lies underneath.
                p.translate(4 / sx, 4 / sy);
                drawlib::DrawAndBlur(&p, [&](QPainter *q) { draw(q, shadow); }, 6);
                p.restore();
            }
            draw(&p, colour);
        }
        p.restore();
    }

    if (!drawingHash.isEmpty() && from.bytes) {
        const std::optional<ink::InkDrawing> drawing = ink::InkDrawing::fromBytes(from.bytes(drawingHash));
        // Bytes that do not parse as a drawing leave this layer out; the composite goes on.
        if (drawing) {
            ink::InkDrawing d = *drawing;
            if (maskMode) {
                // Works on a copy of the strokes and raises just the marker ink to full alpha;
                // other inks keep their colour.
                QVector<ink::InkStroke> opaque = d.strokes();
                for (ink::InkStroke &s : opaque)
                    if (s.ink == ink::InkType::Marker)
                        s.color.setAlphaF(1);
                d = ink::InkDrawing(opaque);
            }
            // The drawing's space is 1024 wide and as high as the canvas's proportions ask. A 2048
            // x 1024 canvas takes the rectangle 1024 x 512 with factor 2.
            const QImage picture = d.imageOfRect(
                QRectF(0, 0, 1024, S.height() * 1024 / S.width()), S.width() / 1024);
            // Repeated painting builds up partly transparent pixels in mask mode: alpha 0.5
            // painted five times reaches 1 - 0.5^5, about 0.97.
            for (int i = 0; i < (maskMode ? 5 : 1) && !picture.isNull(); ++i)
                p.drawImage(all, picture);
        }
    }
    p.end();
    return canvas;
}

} // namespace

QImage loadImageFromMediaAndStrokesEx2(QlModelToolApi *tool, const QString &baseHash,
                                       const QString &overlayHash, const QVariantList &strokes,
                                       const QString &drawingHash, const QVariantList &rects,
                                       const QSizeF &size, const QSizeF &strokeSpace,
                                       bool maskMode, const MediaColors &colors)
{
    MediaCompositeSources from;
    from.picture = [tool](const QString &hash, const QSizeF &at) { return loadPlain(tool, hash, at); };
    // Without a tool the byte source stays unset, and the composer then skips the ink drawing.
    if (tool)
        from.bytes = [tool](const QString &hash) { return tool->getMediaFromHash(hash); };
    return composeMediaPicture(from, baseHash, overlayHash, strokes, drawingHash, rects, size, strokeSpace, maskMode, colors);
}

QImage composeNotePicture(QlModelToolApi *tool, const QString &paint, const QVariantList &strokes,
                          const QString &drawing, const QSizeF &size)
{
    // The size serves as the stroke space too, so if the picture decodes to other pixel dimensions
    // the strokes are scaled along with it.
    return loadImageFromMediaAndStrokesEx2(tool, paint, {}, strokes, drawing, {}, size, size, false);
}

QImage DecodedMedia::picture(const QByteArray &bytes, const QString &hash, const QSizeF &size)
{
    // The size exactly, by the bits of its numbers (writing them as 17-digit text took longer
    // than looking the picture up): a size decodeMedia refuses gives no picture, kept like any
    // other.
    const QString key = hash + QLatin1Char(' ') + QString::number(std::bit_cast<quint64>(size.width()), 16) +
                        QLatin1Char(' ') + QString::number(std::bit_cast<quint64>(size.height()), 16);
    // The bytes take no part in the key, so one hash must stand for the same bytes as long as this
    // object lives. Entries are not evicted, and failed decodes are kept as null images.
    auto it = m_pictures.constFind(key);
    if (it == m_pictures.constEnd())
        it = m_pictures.insert(key, MediaImageLoader::decodeMedia(bytes, size.width(), size.height(), m_png));
    return it.value();
}

QImage compositeFromMedia(const QHash<QString, QByteArray> &media, const QString &baseHash,
                          const QString &overlayHash, const QVariantList &strokes,
                          const QString &drawingHash, const QVariantList &rects, const QSizeF &size,
                          const QSizeF &strokeSpace, bool maskMode, const MediaColors &colors,
                          DecodedMedia *decoded)
{
    MediaCompositeSources from;
    // Capturing the map by reference is enough because the composer calls this before the function
    // returns. An unknown hash yields empty bytes.
    from.picture = [&media, decoded](const QString &hash, const QSizeF &at) {
        if (decoded)
            return decoded->picture(media.value(hash), hash, at);
        return MediaImageLoader::decodeMedia(media.value(hash), at.width(), at.height());
    };
    from.bytes = [&media](const QString &hash) { return media.value(hash); };
    return composeMediaPicture(from, baseHash, overlayHash, strokes, drawingHash, rects, size, strokeSpace, maskMode, colors);
}

QString paintNoteImageFileName(const QVariantMap &paint, const QString &docIdentity)
{
    const QString hash = paint.value(QStringLiteral("paint")).toString();
    // Both values become part of a file name, so anything but hexadecimal digits is refused. The
    // length test comes first because left(8) would return a shorter identity whole.
    if (!plainHex(hash, 32) || docIdentity.size() < 8 || !plainHex(docIdentity.left(8), 8))
        return {};
    const QString folder = MediaImageLoader::cacheFolder();
    if (folder.isEmpty())
        return {};
    const QRectF r = paint.value(QStringLiteral("pdf_rect")).toRectF();
    const int page = paint.value(QStringLiteral("pdf_page")).toInt();
    // Coordinates are cut to whole numbers: a rectangle at (10.6, 20.2) of 100.9 x 50 on page 3
    // ends in "_10_20_100_50_3.12.png". Rectangles that differ just in their fractions therefore
    // share a file.
    return QDir(folder).filePath(QStringLiteral("%1%2_%3_%4_%5_%6_%7.12.png")
                                     .arg(docIdentity.left(8), hash)
                                     .arg(int(r.x()))
                                     .arg(int(r.y()))
                                     .arg(int(r.width()))
                                     .arg(int(r.height()))
                                     .arg(page));
}

QImage loadImageFromPaintNote(QlModelToolApi *tool, const QVariantMap &paint,
                              const QString &docIdentity)
{
    if (!tool)
        return {};
    const QSizeF paintSize = paint.value(QStringLiteral("size")).toSizeF();
    const QSizeF padded = paintNotePaddedSize(paintSize);
    // The ready picture wins over both the cache file and rendering, and it is not written to the
    // cache here.
    if (paint.contains(QStringLiteral("paintPdfAll")))
        return loadPlain(tool, paint.value(QStringLiteral("paintPdfAll")).toString(), padded);
    const QString file = paintNoteImageFileName(paint, docIdentity);
    if (!file.isEmpty() && QFile::exists(file)) {
        const QImage cached(file, "PNG");
        // A cache file that cannot be decoded is passed over, and the picture is built anew.
        if (!cached.isNull())
            return cached;
    }
    QlBook *book = tool->getBookFromMd5(docIdentity);
    if (!book)
        return {};
    const double W = padded.width(), H = padded.height();
    const double w = paintSize.width(), h = paintSize.height();
    if (!(w > 0 && h > 0 && W >= 1 && H >= 1) || W > kMaxCompositeSide || H > kMaxCompositeSide)
        return {};
    const QImage picture = loadPlain(tool, paint.value(QStringLiteral("paint")).toString(), paintSize);
    QImage canvas(int(W), int(H), QImage::Format_ARGB32_Premultiplied);
    // White stays as the background wherever the page cannot be drawn, so the paint still appears
    // on a plain sheet.
    canvas.fill(Qt::white);

    const QRectF r = paint.value(QStringLiteral("pdf_rect")).toRectF();
    // Widens the PDF rectangle by the same proportion as the padding. With w = 100, W = 120 and a
    // rectangle 50 wide, gx is 20 x 50 / 200 = 5, so the grown width is 60, again 1.2 times.
    const double gx = (W - w) * r.width() / (2 * w), gy = (H - h) * r.height() / (2 * h);
    const QRectF grown = r.adjusted(-gx, -gy, gx, gy);
    const int pageNo = paint.value(QStringLiteral("pdf_page")).toInt();
    const QString path = QlModelTool::allPathNameForPathFile(book->pathFile());
    std::unique_ptr<PdfEngine> engine;
    if (!path.isEmpty())
        engine.reset(PdfEngine::CreateFromFileName(
            reinterpret_cast<const qz_wchar *>(path.utf16()), nullptr));
    // Page numbers count from 1. A missing file or a page out of range leaves the page out without
    // failing the whole picture.
    const bool opened = engine && pageNo >= 1 && pageNo <= engine->PageCount();
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // PDF rectangles count y from the page's bottom; the engine and the image from the top.
    auto toImage = [&](const QRectF &pdf) {
        // In PDF coordinates bottom() is the upper edge. On a 120 x 96 canvas with grown (5, 16,
        // 60 x 48) and paint (10, 20, 50 x 40), the scale is 2 and the paint lands at (10, 8)
        // sized 100 x 80, centred in the padding.
        const double sx = W / grown.width(), sy = H / grown.height();
        return QRectF((pdf.x() - grown.x()) * sx, (grown.bottom() - pdf.bottom()) * sy,
                      pdf.width() * sx, pdf.height() * sy);
    };
    if (opened && grown.width() > 0 && grown.height() > 0) {
        const QlRect<double> media = engine->PageMediabox(pageNo);
        const double zoom = W / grown.width();
        // Subtracting the upper edge from media.dy turns it into a distance from the top of the
        // page, as the engine expects.
        const QlRect<double> area{grown.x(), media.dy - grown.bottom(), grown.width(),
                                  grown.height()};
        const QImage region = PdfObjCAPI::renderPage(engine.get(), pageNo, zoom, area, false);
        if (!region.isNull())
            p.drawImage(QRectF(0, 0, W, H), region);
    }
    if (!picture.isNull())
        p.drawImage(toImage(r), picture);
    p.end();
    // Caching is limited to pictures made with the document open. One made without it would go on
    // being served from the cache after the document became available.
    if (opened && !file.isEmpty())
        writePngAtomically(file, canvas);
    return canvas;
}

QImage blendedImage(const QImage &image, const QColor &blend, bool useTheme)
{
    return useTheme ? FlatLook::multiplied(image, blend) : image;
}

MediaQuery::MediaQuery(std::shared_ptr<QlModelToolApi> tool, QObject *target, Handler handler)
    : m_tool(std::move(tool)), m_target(target), m_handler(std::move(handler))
{
    // A thread pool deletes the query after run(), so it must be heap-allocated when started there
    // and not touched afterwards.
    setAutoDelete(true);
}

std::optional<QVariantMap> MediaQuery::load(bool sync)
{
    QlModelToolApi *tool = m_tool.get();
    QVariantMap result{{QStringLiteral("param"), param}};
    if (!key.isEmpty())
        result.insert(QStringLiteral("key"), key);
    QImage image;
    // A paint-note description takes precedence; the media hash, strokes, mask and rectangles are
    // then ignored.
    if (!mediaDic.isEmpty()) {
        image = loadImageFromPaintNote(tool, mediaDic, pdfmd5);
        result.insert(QStringLiteral("hash"), mediaDic.value(QStringLiteral("paint")).toString());
    } else {
        if (mediaMD5.isEmpty() && strokes.isEmpty() && hotWordRanges.isEmpty() && drawing.isEmpty())
            return std::nullopt;
        if (sync) {
            // The synchronous form leaves out the mask, the rectangles and mask mode. A query with
            // rectangles alone therefore answers without "data".
            if (!strokes.isEmpty() || !drawing.isEmpty())
                image = loadImageFromMediaAndStrokesEx2(tool, mediaMD5, {}, strokes, drawing, {},
                                                        size, sizePaint, false, colors);
            else if (!mediaMD5.isEmpty())
                image = loadPlain(tool, mediaMD5, size);
        } else if (!strokes.isEmpty() || !drawing.isEmpty()) {
            image = loadImageFromMediaAndStrokesEx2(tool, mediaMD5, mask, strokes, drawing,
                                                    hotWordRanges, size, sizePaint, maskMode,
                                                    colors);
        } else if (!hotWordRanges.isEmpty()) {
            // The picture at its stored size with the rectangles over it.
            image = loadImageFromMediaAndStrokesEx2(tool, mediaMD5, mask, {}, {}, hotWordRanges,
                                                    QSizeF(0, 0), QSizeF(0, 0), maskMode, colors);
        } else if (!mask.isEmpty()) {
            // Size (0, 0) asks for the stored size, so the size field has no effect in this form.
            image = loadImageFromMediaAndStrokesEx2(tool, mediaMD5, mask, {}, {}, {}, QSizeF(0, 0),
                                                    QSizeF(0, 0), maskMode, colors);
        } else {
            image = loadPlain(tool, mediaMD5, size);
        }
        result.insert(QStringLiteral("hash"), mediaMD5);
        result.insert(QStringLiteral("strokes"), strokes);
    }
    // A failed load still produces a result; the missing "data" entry is what tells the handler.
    if (!image.isNull())
        result.insert(QStringLiteral("data"), blendedImage(image, colors.highlightBlend, useTheme));
    return result;
}

void MediaQuery::run()
{
    const std::optional<QVariantMap> result = load(false);
    if (!result || !m_target)
        return;
    QPointer<QObject> target = m_target;
    // Target, handler and result are copied into the closure because the pool may delete this
    // query before the main thread gets to it. The target is tested again there, since it can go
    // away in between.
    Handler handler = m_handler;
    runOnMainThread(target.data(), [target, handler, r = *result] {
        if (target && handler)
            handler(r);
    });
}

void MediaQuery::syncLoad()
{
    // The handler runs on the calling thread before this returns, and the target is not consulted.
    const std::optional<QVariantMap> result = load(true);
    if (result && m_handler)
        m_handler(*result);
}

} // namespace mindmap
