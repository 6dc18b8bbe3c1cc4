// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CardPicture.h"

#include "CardText_p.h"

#include <app/AppDelegate.h>
#include <db/NoteMediaImageLoader.h>
#include <ink/SketchHelpers.h>
#include <ink/VectorRenderer.h>
#include <model/QlStrokeRecord.h>
#include <platform/foundation/ValueDescription.h>

#include <QCryptographicHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace CardPicture {

namespace {

// Composes a card row's picture by painting layers in a fixed order on one transparent canvas:
// media picture, test mask picture, ink strokes, ink drawing, hot words, cloze masks. Later layers
// cover earlier ones, so the order is part of the result. Strokes are scaled from the picture's
// point space, while hot words and masks come as fractions of the canvas. Request::key() hashes
// the same request that compose() draws, so an input added to the drawing must be added to the key
// as well.
QString md5(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// The blur of a shadow, in pixels, and its offset (right and down).
constexpr int kShadowBlur = 6;
constexpr QPoint kShadowOffset(4, 4);
// Strokes this long are thinned before drawing, to 0.2 canvas pixels.
constexpr int kSimplifyFrom = 65;

// One stroke ready to draw: points and weights have equal length, and the colour's alpha is
// already adjusted for the canvas it goes on.
struct Stroke
{
    QVector<QPointF> points;
    QVector<double> weights;
    QColor color;
    bool shadow = false;
};

// One pass of a box blur of radius r along rows (horizontal) or columns, over an alpha plane.
void boxBlur(std::vector<quint8> &plane, int w, int h, int r, bool horizontal)
{
    // Results go to a second plane because the sliding window still needs the unblurred values
    // behind it; the swap at the end hands the result back.
    std::vector<quint8> out(plane.size());
    const int n = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    const int span = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        // Indices past either end read the edge value, so the window holds the same number of
        // samples at the borders.
        auto at = [&](int i) -> quint8 {
            i = std::clamp(i, 0, n - 1);
            return horizontal ? plane[size_t(line) * w + i] : plane[size_t(i) * w + line];
        };
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += at(i);
        for (int i = 0; i < n; ++i) {
            const quint8 v = quint8(sum / span);
            (horizontal ? out[size_t(line) * w + i] : out[size_t(i) * w + line]) = v;
            // Moves the window one step instead of summing it again. With r = 2 it spans 5 values:
            // going from i = 10 to 11 adds value 13 and drops value 8.
            sum += at(i + r + 1) - at(i - r);
        }
    }
    plane.swap(out);
}

// The soft shadow of what `layer` holds: its alpha blurred (three box passes come close to a
// Gaussian of the blur), tinted with the colour at 0.3 of its alpha.
QImage shadowOf(const QImage &layer, const QColor &color)
{
    const int w = layer.width();
    const int h = layer.height();
    std::vector<quint8> alpha(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        // Reading pixels as QRgb needs a 32-bit layer, which is how compose() creates it.
        const QRgb *line = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = quint8(qAlpha(line[x]));
    }
    // A blur of 6 gives radius 2, and three passes together spread the alpha 6 pixels to each
    // side.
    const int r = kShadowBlur / 3;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, w, h, r, true);
        boxBlur(alpha, w, h, r, false);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const double a0 = 0.3 * color.alphaF();
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The format is premultiplied, so colour channels are multiplied by the alpha too. An
            // opaque shadow colour with red 48 over full ink gives a = 0.3, stored as red 14 and
            // alpha 76.
            const double a = a0 * alpha[size_t(y) * w + x] / 255.0;
            line[x] = qRgba(int(color.red() * a), int(color.green() * a), int(color.blue() * a),
                            int(255 * a));
        }
    }
    return out;
}

// Draws strokes from `from` up to but not including `to`. Scaling the painter scales the stroke
// widths along with the points, and save and restore keep that scale away from the layers drawn
// later.
void drawStrokes(QPainter &p, const std::vector<Stroke> &strokes, size_t from, size_t to,
                 double sx, double sy)
{
    const VectorRenderer renderer;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(sx, sy);
    for (size_t i = from; i < to; ++i)
        renderer.renderWeightedCatmullRom(strokes[i].points, strokes[i].weights, &p,
                                          strokes[i].color, true, true);
    p.restore();
}

} // namespace

Colors Colors::fromTheme()
{
    Colors c;
    c.maskStroke = AppDelegate::themeColor(QlTheme::Role::MaskStroke);
    c.maskFill = AppDelegate::themeColor(QlTheme::Role::MaskFill);
    c.maskFillForCloze = AppDelegate::themeColor(QlTheme::Role::MaskFillForCloze);
    c.maskFillForTest = AppDelegate::themeColor(QlTheme::Role::MaskFillForTest);
    c.shadow = AppDelegate::themeColor(QlTheme::Role::DarkBookHeader);
    c.titleLink[0] = AppDelegate::themeColor(QlTheme::Role::TitleLink0);
    c.titleLink[1] = AppDelegate::themeColor(QlTheme::Role::TitleLink1);
    c.titleLink[2] = AppDelegate::themeColor(QlTheme::Role::TitleLink2);
    c.titleLink[3] = AppDelegate::themeColor(QlTheme::Role::TitleLink3);
    return c;
}

// Images passed to compose() as overrides are not part of the key. The peek list enters in its
// given order, so the same indices in another order give another key.
QString Request::key() const
{
    QVariantList peep;
    for (int i : peepIndexList)
        peep.append(i);
    // Colours are hashed so that a picture composed under one theme is not taken for the same
    // picture under another.
    QVariantList colorNames{colors.maskStroke, colors.maskFill, colors.maskFillForCloze,
                            colors.maskFillForTest, colors.shadow};
    for (const QColor &c : colors.titleLink)
        colorNames.append(c);
    // The guard avoids dividing by a zero width, since a key may be asked for a request that
    // compose() would turn down.
    const int h = size.width() > 0 ? int(double(pixelWidth) * size.height() / size.width()) : 0;
    QVariantMap inputs{{QStringLiteral("hash"), paintHash},
                       {QStringLiteral("mask"), maskHash},
                       {QStringLiteral("maskHighlighting"), options.maskHighlighting},
                       {QStringLiteral("maskHighlightingCard"), options.maskHighlightingCard},
                       {QStringLiteral("maskEmphasis"), options.maskEmphasis},
                       {QStringLiteral("maskEmphasisRect"), options.maskEmphasisRect},
                       {QStringLiteral("size"), QSizeF(pixelWidth, h)},
                       {QStringLiteral("pointSize"), size},
                       {QStringLiteral("maskRects"), maskRects},
                       {QStringLiteral("maskMode"), maskMode},
                       {QStringLiteral("peepIndex"), peep},
                       {QStringLiteral("hotWordRanges"), hotWordRanges},
                       {QStringLiteral("colors"), colorNames},
                       {QStringLiteral("strokeFloatIndex"), 0}};
    // Hashing the strokes separately keeps the outer JSON short however much ink there is. Without
    // strokes the entry is left out altogether.
    if (!strokes.isEmpty())
        inputs.insert(QStringLiteral("strokes"), md5(compactJson(strokes)));
    if (!drawingHash.isEmpty())
        inputs.insert(QStringLiteral("drawing"), drawingHash);
    return md5(compactJson(inputs));
}

QImage compose(const Request &request, QlModelToolApi *tool, const QImage *background,
               const QImage *mask, QStringList *missing)
{
    if (request.size.width() <= 0 || request.size.height() <= 0 || request.pixelWidth <= 0)
        return {};
    const int w = request.pixelWidth;
    // The height follows the point size: 300 pixels wide for 200 x 150 points gives 225. A very
    // flat picture still gets one row, as 10 pixels for 1000 x 20 would come to 0.
    const int h = qMax(1, int(double(w) * request.size.height() / request.size.width()));
    QImage picture;
    if (background)
        picture = *background;
    else if (!request.paintHash.isEmpty())
        picture = LoadImageFromMediaEx(tool, request.paintHash, true, w, h);
    const bool hasPicture = !picture.isNull() && picture.width() > 0 && picture.height() > 0;
    // Only a failed media load is reported; an unusable `background` has no hash to fetch.
    if (!hasPicture && !background && !request.paintHash.isEmpty() && missing)
        missing->append(request.paintHash);
    // A picture that is named but does not decode gives no image: bare ink would mislead.
    if (!hasPicture && (background || !request.paintHash.isEmpty()))
        return {};

    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF canvas(0, 0, w, h);
    if (hasPicture)
        p.drawImage(canvas, picture);
    const bool test = request.maskMode == 2;
    if (test && request.options.maskHighlighting && (mask || !request.maskHash.isEmpty())) {
        // A mask that fails to load does not stop the composition, unlike the picture itself: it
        // is reported and the picture stays uncovered.
        const QImage maskImage =
            mask ? *mask : LoadImageFromMediaEx(tool, request.maskHash, true, w, h);
        // The mask picture covers what it paints (its clear parts leave the picture showing).
        if (!maskImage.isNull())
            p.drawImage(canvas, maskImage);
        else if (!mask && missing)
            missing->append(request.maskHash);
    }

    // Ink strokes, in the picture's point space scaled to the canvas.
    if (!request.strokes.isEmpty()) {
        const double sx = double(w) / request.size.width();
        const double sy = double(h) / request.size.height();
        const bool opaque = test && request.options.maskHighlightingCard;
        std::vector<Stroke> strokes;
        strokes.reserve(size_t(request.strokes.size()));
        for (const QVariant &v : request.strokes) {
            const QVariantMap record = v.toMap();
            Stroke s;
            s.points = QlStrokeRecord::points(record);
            if (s.points.isEmpty())
                continue;
            s.weights = QlStrokeRecord::weights(record);
            // When the counts differ, every point takes the first weight, or 2.0 if there is none:
            // five points with weights 3 and 4 become five 3s.
            if (s.weights.size() != s.points.size())
                s.weights = QVector<double>(s.points.size(), s.weights.isEmpty() ? 2.0 : s.weights.first());
            if (s.points.size() >= kSimplifyFrom) {
                // The tolerance is given in stroke space, hence the division: at a scale of 2 it
                // is 0.1 units, which is 0.2 pixels on the canvas.
                ink::WeightedPoints thin = ink::simplifyPointsAndWeights(s.points, s.weights, 0.2 / sx);
                // An empty or uneven result is ignored and the full stroke is drawn, so points and
                // weights stay paired.
                if (thin.points.size() == thin.weights.size() && !thin.points.isEmpty()) {
                    s.points = std::move(thin.points);
                    s.weights = std::move(thin.weights);
                }
            }
            s.color = QlStrokeRecord::colorFromString(record.value(QStringLiteral("color")).toString());
            const double stored = s.color.alphaF();
            // A translucent marker over a picture is drawn stronger (the square root of its
            // alpha) and lifted off the page by a soft shadow; in a test with the card option
            // every stroke is opaque so nothing shows through it.
            s.shadow = hasPicture && stored < 1;
            // A stored alpha of 0.36 becomes 0.6 over a picture and stays 0.36 on an empty canvas.
            // The shadow flag was set from the stored alpha, so a stroke made opaque for a test
            // keeps its shadow.
            s.color.setAlphaF(opaque ? 1.0 : s.shadow ? std::sqrt(stored) : stored);
            strokes.push_back(std::move(s));
        }
        size_t i = 0;
        // Neighbouring strokes with the same shadow flag are drawn as one run, which gives them a
        // single joined shadow without changing the drawing order. Flags no, yes, yes, no make the
        // runs 0 to 1, 1 to 3 and 3 to 4.
        while (i < strokes.size()) {
            size_t j = i;
            const bool shadow = strokes[i].shadow;
            while (j < strokes.size() && strokes[j].shadow == shadow)
                ++j;
            if (shadow) {
                QImage layer(w, h, QImage::Format_ARGB32_Premultiplied);
                layer.fill(Qt::transparent);
                {
                    // The inner block ends this painter before shadowOf() reads the layer.
                    QPainter lp(&layer);
                    drawStrokes(lp, strokes, i, j, sx, sy);
                }
                // Painted before the run itself, so the shadow falls on the picture and on earlier
                // runs but lies beneath its own strokes.
                p.drawImage(kShadowOffset, shadowOf(layer, request.colors.shadow));
            }
            drawStrokes(p, strokes, i, j, sx, sy);
            i = j;
        }
    }

    // The ink drawing over the picture, drawn as the mind map draws it; opaque marker in a test
    // that hides what ink covers.
    if (!request.drawingHash.isEmpty()) {
        bool absent = false;
        const QImage ink = LoadInkDrawing(tool, request.drawingHash, request.size, w,
                                          test && request.options.maskHighlightingCard, &absent);
        // A drawing that gives no image is skipped and the rest is still composed; it is listed as
        // missing only when the loader flags it absent.
        if (!ink.isNull())
            p.drawImage(canvas, ink);
        else if (absent && missing)
            missing->append(request.drawingHash);
    }

    // Hot words: underlined, and their colour dodged into the picture.
    p.setRenderHint(QPainter::Antialiasing);
    for (const QVariant &v : request.hotWordRanges) {
        const QVariantMap range = v.toMap();
        const int index = range.value(QStringLiteral("colorIndex")).toInt();
        // An index outside 0 to 3 falls back to the first colour and so cannot read past the
        // array.
        QColor color = request.colors.titleLink[index >= 0 && index < 4 ? index : 0];
        for (const QVariant &rv : range.value(QStringLiteral("rectList")).toList()) {
            const QRectF f = rv.toRectF();
            const QRectF r(f.x() * w, f.y() * h, f.width() * w, f.height() * h);
            p.setPen(QPen(color, 3));
            p.drawLine(r.bottomLeft(), r.bottomRight());
            QColor fill = color;
            fill.setAlphaF(0.5);
            p.setCompositionMode(QPainter::CompositionMode_ColorDodge);
            p.fillRect(r, fill);
            // Normal blending must return here, or the next underline and the cloze masks would be
            // dodged into the picture as well.
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }

    // Cloze masks, numbered from 0 over the whole list; a peeked one is drawn as a plain mask.
    for (int n = 0; n < request.maskRects.size(); ++n) {
        const QVariantMap m = request.maskRects.at(n).toMap();
        const QRectF f = m.value(QStringLiteral("rect")).toRectF();
        const QRectF r(f.x() * w, f.y() * h, f.width() * w, f.height() * h);
        // A peeked mask drops to mode 0 and so gets the plain fill. The number counts text masks
        // and rectangles alike, so peek indices must refer to this same list.
        const int mode = request.peepIndexList.contains(n) ? 0 : request.maskMode;
        QColor fill = request.colors.maskFill;
        if (mode == 1)
            fill = request.colors.maskFillForCloze;
        else if (mode == 2 && request.options.maskEmphasisRect)
            fill = request.colors.maskFillForTest;
        QPen pen(request.colors.maskStroke, 3);
        // Dash lengths are in units of the pen width: at width 3 this draws 10 pixels and skips 3.
        // Flat caps keep the dashes from reaching into the gaps.
        pen.setDashPattern({10.0 / 3, 3.0 / 3});
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Text masks get a dashed underline instead of a full outline, but are filled in the same
        // way.
        if (m.value(QStringLiteral("isText")).toBool())
            p.drawLine(r.bottomLeft(), r.bottomRight());
        else
            p.drawRect(r);
        p.fillRect(r, fill);
    }
    // Painting must finish before the image is handed to the caller.
    p.end();
    return out;
}

double shownWidth(const QVariantMap &picture, double contentWidth)
{
    if (picture.value(QStringLiteral("type")).toString() != QLatin1String("PaintNote")
        || picture.value(QStringLiteral("paint")).toString().isEmpty())
        return contentWidth;
    // The sign of the stored width is ignored. In a content width of 300, a picture 120 wide shows
    // at 120, one 400 wide at 300, and one with no width at 300.
    const double own = std::abs(picture.value(QStringLiteral("size")).toSizeF().width());
    return own > 0 ? std::min(own, contentWidth) : contentWidth;
}

} // namespace CardPicture
