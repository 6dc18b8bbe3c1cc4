// SPDX-License-Identifier: AGPL-3.0-or-later
#include "RecognitionText.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace RecognitionText {

namespace {

// Shapes pictures before they are sent to a recogniser and turns its answers into text that can be
// compared. On the way out, prepare() shrinks and flattens a picture, sharpens it through
// unsharpMask() and gaussianBlur() when asked, and encodes it. On the way back, joinWordsResult()
// merges the lines of the answer and keeps a character list in step with the text, while
// fuzzyScore() measures how close two texts are. The functions share no state, so they can run in
// any order.
constexpr int kMaxSide = 1024;

// One pass of a running box average over rows (horizontal) of a 32-bit picture.
void boxBlurRows(const QImage &src, QImage &dst, int r)
{
    const int w = src.width();
    const int h = src.height();
    const int span = 2 * r + 1;
    for (int y = 0; y < h; ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(dst.scanLine(y));
        int sr = 0, sg = 0, sb = 0;
        // The first window is centred on x = 0. Positions outside the row repeat the edge pixel,
        // so the sums always cover exactly span values and the borders do not darken.
        for (int i = -r; i <= r; ++i) {
            const QRgb p = in[std::clamp(i, 0, w - 1)];
            sr += qRed(p);
            sg += qGreen(p);
            sb += qBlue(p);
        }
        for (int x = 0; x < w; ++x) {
            out[x] = qRgb(sr / span, sg / span, sb / span);
            // Moves the window from x to x + 1. With r = 2 and x = 5 it covers 3 to 7, so pixel 8
            // comes in and pixel 3 goes out.
            const QRgb add = in[std::min(x + r + 1, w - 1)];
            const QRgb sub = in[std::max(x - r, 0)];
            sr += qRed(add) - qRed(sub);
            sg += qGreen(add) - qGreen(sub);
            sb += qBlue(add) - qBlue(sub);
        }
    }
}

// Pixel (x, y) moves to (y, x), which lets boxBlurRows() blur columns as if they were rows. The
// source must already be a 32-bit picture, since its lines are read as QRgb.
QImage transposed(const QImage &src)
{
    QImage out(src.height(), src.width(), QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x)
            reinterpret_cast<QRgb *>(out.scanLine(x))[y] = in[x];
    }
    return out;
}

// Three box passes each way approximate a Gaussian of the given standard deviation.
QImage gaussianBlur(const QImage &src, double sigma)
{
    // The ideal box width for three passes is sqrt(12σ²/3 + 1), and half of it is the radius. For
    // σ = 10 that is sqrt(401) ≈ 20.02, so r = 10 and each box spans 21 pixels. The lower limit of
    // 1 keeps a tiny σ from turning the blur into a plain copy.
    const int r = std::max(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0)));
    QImage a = src.convertToFormat(QImage::Format_RGB32);
    QImage b(a.size(), QImage::Format_RGB32);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurRows(a, b, r);
        // After the swap a holds the newest pass and b is scratch space for the next one, so the
        // result is in a when the loop ends.
        std::swap(a, b);
    }
    a = transposed(a);
    // The scratch picture is made again because width and height have changed places.
    b = QImage(a.size(), QImage::Format_RGB32);
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurRows(a, b, r);
        std::swap(a, b);
    }
    return transposed(a);
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString normalised(const QString &s)
{
    // Trims the ends, turns each inner run of white space into one space and folds case, so "
    // Hello   World " becomes "hello world".
    return s.simplified().toCaseFolded();
}

} // namespace

QImage unsharpMask(const QImage &picture, double intensity, double radius)
{
    const QImage src = picture.convertToFormat(QImage::Format_RGB32);
    if (src.isNull())
        return src;
    const QImage blur = gaussianBlur(src, radius);
    QImage out(src.size(), QImage::Format_RGB32);
    // Pushes a channel away from its blurred value. With intensity 3, a value of 100 over a blur
    // of 90 gives 130, and 200 over 150 gives 350, which is clamped to 255 because a channel holds
    // one byte.
    auto sharpen = [intensity](int v, int b) {
        return std::clamp(int(std::lround(v + intensity * (v - b))), 0, 255);
    };
    for (int y = 0; y < src.height(); ++y) {
        const QRgb *s = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        const QRgb *bl = reinterpret_cast<const QRgb *>(blur.constScanLine(y));
        QRgb *o = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x)
            o[x] = qRgb(sharpen(qRed(s[x]), qRed(bl[x])), sharpen(qGreen(s[x]), qGreen(bl[x])),
                        sharpen(qBlue(s[x]), qBlue(bl[x])));
    }
    return out;
}

// A null picture gives back an empty result with no JPEG bytes. Otherwise image, jpeg and
// pixelSize all describe the same reduced picture, so locations in an answer can be matched to it.
PreparedPicture prepare(const QImage &picture, bool accurate)
{
    PreparedPicture prepared;
    if (picture.isNull())
        return prepared;
    QImage source = picture;
    const double w = source.width();
    const double h = source.height();
    // One factor serves both sides, so the proportions stay. A 4000 × 3000 picture gets 0.256 from
    // its width and about 0.341 from its height; the smaller wins and the result is 1024 × 768.
    // Smaller pictures are never enlarged. When scaling, each side is kept at 1 or more, since a
    // very thin picture would otherwise round down to nothing.
    double factor = 1;
    if (w > kMaxSide)
        factor = kMaxSide / w;
    if (h > kMaxSide)
        factor = std::min(factor, kMaxSide / h);
    if (factor < 1)
        source = source.scaled(std::max(1, int(w * factor)), std::max(1, int(h * factor)),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage flat(source.size(), QImage::Format_RGB32);
    // A new QImage has undefined contents, and JPEG has no transparency, so the white ground must
    // be there before the picture is drawn over it.
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        // With a higher ratio the painter would draw the picture smaller than its pixel count and
        // leave part of the white ground showing.
        source.setDevicePixelRatio(1);
        painter.drawImage(0, 0, source);
    }
    if (accurate)
        flat = unsharpMask(flat, 3, 10);
    QBuffer buffer(&prepared.jpeg);
    buffer.open(QIODevice::WriteOnly);
    flat.save(&buffer, "JPEG", 50);
    prepared.pixelSize = QSizeF(flat.size());
    prepared.image = flat;
    return prepared;
}

// While any line has character locations, charList grows by one entry for each UTF-16 unit added
// to string, so an index in one is an index in the other. Without locations charList stays empty.
Joined joinWordsResult(const QByteArray &answerJson)
{
    Joined joined;
    const QJsonArray lines = QJsonDocument::fromJson(answerJson).object().value(QLatin1String("words_result")).toArray();
    // Returning here also keeps the average below from dividing by zero.
    if (lines.isEmpty())
        return joined;
    qsizetype sum = 0;
    bool located = false;
    for (const QJsonValue &line : lines) {
        sum += line.toObject().value(QLatin1String("words")).toString().size();
        located = located || !line.toObject().value(QLatin1String("chars")).toArray().isEmpty();
    }
    // Whole-number division: four lines with 19 units in total average 4, which is below 5, so
    // they are joined without separators.
    const qsizetype average = sum / lines.size();
    if (located)
        joined.charList.reserve(1024);
    auto unlocated = [&](QChar c) {
        if (located)
            joined.charList.append(QVariantMap{{QStringLiteral("char"), int(c.unicode())}});
    };
    for (const QJsonValue &value : lines) {
        const QJsonObject line = value.toObject();
        const QString words = line.value(QLatin1String("words")).toString();
        const QJsonArray chars = line.value(QLatin1String("chars")).toArray();
        // The separator before this line.
        if (!joined.string.isEmpty() && average >= 5) {
            // Looks back past trailing blanks, so a line ending in "end. " still counts as ending
            // in a full stop.
            qsizetype at = joined.string.size() - 1;
            while (at >= 0 && isBlank(joined.string.at(at)))
                --at;
            const QChar lastSolid = at >= 0 ? joined.string.at(at) : QChar();
            const QChar last = joined.string.back();
            // Stays null when nothing is to be inserted. "word" is followed by a space, "word " by
            // nothing more, and a line ending in a Chinese character such as U+4E2D by nothing, as
            // it lies between the two ranges.
            QChar separator;
            if (lastSolid == QLatin1Char('.') || lastSolid == QChar(0x3002))
                separator = QLatin1Char('\n');
            else if (!isBlank(last) && (last.unicode() < 0x100 || last.unicode() >= 0xFF00))
                separator = QLatin1Char(' ');
            if (!separator.isNull()) {
                joined.string.append(separator);
                unlocated(separator);
            }
        }
        // The first unit of the line not yet entered in charList. Searching from here makes
        // repeated letters match in turn: in "aa" the first entry takes position 0 and the second
        // position 1.
        qsizetype p = 0;
        for (const QJsonValue &entry : chars) {
            const QJsonObject ch = entry.toObject();
            const QString c = ch.value(QLatin1String("char")).toString();
            if (c.isEmpty())
                continue;
            const qsizetype i = words.indexOf(c.at(0), p);
            // A character the line's text does not hold has no place in the text.
            if (i < 0)
                continue;
            // Units skipped by the search get entries without a rect. For "a b" with boxes for a
            // and b only, the space at position 1 is filled in here before b is added.
            for (qsizetype g = p; g < i; ++g)
                unlocated(words.at(g));
            const QJsonObject loc = ch.value(QLatin1String("location")).toObject();
            const QRectF rect(loc.value(QLatin1String("left")).toDouble(), loc.value(QLatin1String("top")).toDouble(),
                              loc.value(QLatin1String("width")).toDouble(),
                              loc.value(QLatin1String("height")).toDouble());
            joined.charList.append(
                QVariantMap{{QStringLiteral("char"), int(words.at(i).unicode())}, {QStringLiteral("rect"), rect}});
            p = i + 1;
        }
        // Whatever follows the last matched character still needs its entries; for a line without
        // locations that is the whole line.
        for (qsizetype g = p; g < words.size(); ++g)
            unlocated(words.at(g));
        joined.string.append(words);
    }
    return joined;
}

// Two texts that are both empty after normalising score 1, and one empty text against a non-empty
// one scores 0. The distance never exceeds the longer length, so the result stays between 0 and 1.
double fuzzyScore(const QString &a, const QString &b)
{
    const QString x = normalised(a);
    const QString y = normalised(b);
    if (x == y)
        return 1;
    if (x.isEmpty() || y.isEmpty())
        return 0;
    // Two rows are enough for the edit distance: prev[j] is the cost of turning the first i - 1
    // units of x into the first j units of y, and cur is the row for i.
    std::vector<int> prev(y.size() + 1), cur(y.size() + 1);
    for (qsizetype j = 0; j <= y.size(); ++j)
        prev[j] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= y.size(); ++j) {
            const int cost = x.at(i - 1) == y.at(j - 1) ? 0 : 1;
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
        }
        std::swap(prev, cur);
    }
    // The last swap left the finished row in prev. "kitten" and "sitting" differ by 3 edits over 7
    // units, which gives about 0.57.
    return 1.0 - double(prev[y.size()]) / double(std::max(x.size(), y.size()));
}

} // namespace RecognitionText
