// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReaderPng.h"

#include <platform/foundation/DedicatedPool.h>
#include <platform/foundation/SharedSteps.h>

#include <QImage>

#include <algorithm>
#include <memory>
#include <vector>

#include <zlib.h>

namespace {

// Rows per band below which a picture is not worth splitting.
constexpr int kMinBandRows = 64;
constexpr int kMostBands = 4;

void putBigEndian(QByteArray &out, quint32 v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void putChunk(QByteArray &out, const char type[4], const QByteArray &data)
{
    putBigEndian(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(out.constData() + start), uInt(out.size() - start));
    putBigEndian(out, quint32(crc));
}

// One band of rows, filtered (type 0: the bytes as they are) and compressed as raw deflate
// blocks. Bands but the last end on a byte boundary (a sync flush), so the pieces joined one
// after another make one deflate stream.
struct Band
{
    QImage rows; // the band's rows converted, when they could not be read as they are
    bool opaque = true;
    QByteArray deflated;
    uLong adler = 1;
    qsizetype length = 0; // uncompressed bytes
    bool ok = false;
};

bool isArgb32(const QImage &image)
{
    return image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_ARGB32_Premultiplied
           || image.format() == QImage::Format_RGB32;
}

// First step of a band: whether all its pixels are opaque. 32-bit pixels are read as they are;
// other pictures with alpha are converted to byte-ordered RGBA here, so the conversion is
// spread over the workers too.
void checkBand(Band &band, const QImage &image, int first, int last)
{
    if (!image.hasAlphaChannel())
        return;
    const int width = image.width();
    if (isArgb32(image)) {
        for (int y = first; y < last && band.opaque; ++y) {
            const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
            quint32 all = 0xFF000000u;
            for (int x = 0; x < width; ++x)
                all &= row[x];
            band.opaque = all == 0xFF000000u;
        }
        return;
    }
    const QImage view(image.constScanLine(first), image.width(), last - first, image.bytesPerLine(), image.format());
    band.rows = view.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < band.rows.height() && band.opaque; ++y) {
        const uchar *row = band.rows.constScanLine(y);
        uchar all = 0xFF;
        for (int x = 3; x < 4 * width; x += 4)
            all &= row[x];
        band.opaque = all == 0xFF;
    }
}

// Second step: the rows as RGBA (straight alpha), or as RGB when `alpha` is false, each led by
// its filter byte, deflated.
void deflateBand(Band &band, const QImage &image, int first, int last, bool alpha, bool finish)
{
    const QImage converted = std::exchange(band.rows, QImage());
    const int width = image.width(), height = last - first;
    const qsizetype rowBytes = qsizetype(width) * (alpha ? 4 : 3);
    // Opaque 32-bit pixels are packed straight into RGB; anything else goes through a
    // conversion to byte order.
    const bool packed = !alpha && isArgb32(image);
    QImage rows;
    if (!packed) {
        const QImage::Format to = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
        const QImage view(image.constScanLine(first), width, height, image.bytesPerLine(), image.format());
        rows = converted.isNull() ? view.convertToFormat(to) : converted.convertToFormat(to);
        if (rows.isNull())
            return;
    }
    QByteArray raw;
    raw.resize((rowBytes + 1) * height);
    auto *to = reinterpret_cast<uchar *>(raw.data());
    for (int y = 0; y < height; ++y) {
        *to++ = 0;
        if (packed) {
            const auto *from = reinterpret_cast<const quint32 *>(image.constScanLine(first + y));
            for (int x = 0; x < width; ++x) {
                const quint32 p = from[x];
                *to++ = uchar(p >> 16);
                *to++ = uchar(p >> 8);
                *to++ = uchar(p);
            }
        } else {
            std::copy_n(rows.constScanLine(y), rowBytes, to);
            to += rowBytes;
        }
    }
    band.length = raw.size();
    band.adler = adler32(1L, reinterpret_cast<const Bytef *>(raw.constData()), uInt(raw.size()));
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    band.deflated.resize(qsizetype(deflateBound(&s, uLong(raw.size()))) + 16);
    s.next_in = reinterpret_cast<Bytef *>(raw.data());
    s.avail_in = uInt(raw.size());
    s.next_out = reinterpret_cast<Bytef *>(band.deflated.data());
    s.avail_out = uInt(band.deflated.size());
    const int rc = deflate(&s, finish ? Z_FINISH : Z_SYNC_FLUSH);
    band.ok = finish ? rc == Z_STREAM_END : rc == Z_OK && s.avail_in == 0 && s.avail_out > 0;
    band.deflated.resize(qsizetype(s.total_out));
    deflateEnd(&s);
}

// Threads kept for the bands alone: a band handed to the general pool could wait behind page
// renders, or for a thread to be started.
Q_GLOBAL_STATIC(DedicatedPool, bandPool, kMostBands, QStringLiteral("PNG bands"),
                DedicatedPool::KeepThreads)

} // namespace

// The bands of one picture, taken one at a time by the caller of finish and by helpers on the
// pool, in two steps: every band is looked at before any is deflated, as the first step says
// whether the picture is written with alpha.
struct ReaderPng::Encoding::Work
{
    QImage image;
    int bands = 1, perBand = 1;
    std::vector<Band> done;
    SharedSteps looked, deflated;
    bool alpha = false;
    // False for a piece with more below it: its stream goes on in the next piece's.
    bool last = true;

    int firstRow(int b) const { return b * perBand; }
    int endRow(int b) const { return std::min(image.height(), (b + 1) * perBand); }
    bool translucent() const
    {
        return std::any_of(done.begin(), done.end(), [](const Band &d) { return !d.opaque; });
    }
    void work()
    {
        looked.finish([&](int b) { checkBand(done[size_t(b)], image, firstRow(b), endRow(b)); });
        const bool withAlpha = translucent();
        deflated.take([&](int b) {
            deflateBand(done[size_t(b)], image, firstRow(b), endRow(b), withAlpha, last && b == bands - 1);
        });
    }
    // Let go of unfinished: the bands nobody has started are never deflated, so the helpers
    // stop holding the pool (where the stacked picture may be encoding meanwhile).
    void abandon()
    {
        deflated.drop();
        looked.drop();
    }
    // Takes every step nobody has taken and waits for those under way.
    void finishHere()
    {
        work();
        deflated.wait();
        alpha = translucent();
    }
    // Appends the bands' deflate blocks; false when one could not be written.
    bool appendTo(QByteArray &idat, uLong &adler) const
    {
        for (const Band &band : done) {
            if (!band.ok)
                return false;
            idat.append(band.deflated);
            adler = adler32_combine(adler, band.adler, z_off_t(band.length));
        }
        return true;
    }
};

ReaderPng::Encoding::Encoding() = default;
ReaderPng::Encoding::Encoding(Encoding &&) noexcept = default;
ReaderPng::Encoding &ReaderPng::Encoding::operator=(Encoding &&other) noexcept
{
    if (this != &other) {
        if (m_work)
            m_work->abandon();
        m_work = std::exchange(other.m_work, nullptr);
    }
    return *this;
}
ReaderPng::Encoding::~Encoding()
{
    if (m_work)
        m_work->abandon();
}

ReaderPng::Encoding ReaderPng::begin(const QImage &image, int helpers)
{
    return beginPiece(image, helpers, true);
}

ReaderPng::Encoding ReaderPng::beginPiece(const QImage &image, int helpers, bool last)
{
    Encoding encoding;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return encoding;
    auto work = std::make_shared<Encoding::Work>();
    work->image = image;
    const int bands = std::clamp(image.height() / kMinBandRows, 1, kMostBands);
    work->perBand = (image.height() + bands - 1) / bands;
    // The last band would come out empty when the rows do not divide evenly: fewer bands then.
    work->bands = (image.height() + work->perBand - 1) / work->perBand;
    work->done.resize(size_t(work->bands));
    work->looked.reset(work->bands);
    work->deflated.reset(work->bands);
    work->last = last;
    for (int b = 0; b < std::min(helpers, work->bands); ++b)
        bandPool()->start([work] { work->work(); });
    encoding.m_work = std::move(work);
    return encoding;
}

QByteArray ReaderPng::finish(Encoding &encoding)
{
    std::vector<Encoding> one;
    one.push_back(std::move(encoding));
    return finishPieces(one);
}

QByteArray ReaderPng::finishPieces(std::vector<Encoding> &pieces)
{
    std::vector<std::shared_ptr<Encoding::Work>> works;
    for (Encoding &piece : pieces)
        works.push_back(std::exchange(piece.m_work, nullptr));
    pieces.clear();
    // Every piece is finished before any is judged, so no helper is left on a piece.
    for (const auto &work : works)
        if (work)
            work->finishHere();
    if (works.empty() || !works.back() || !works.back()->last)
        return {};
    const Encoding::Work &first = *works.front();
    int height = 0;
    QByteArray idat;
    idat.append(char(0x78)).append(char(0x01)); // deflate, 32 KiB window, fastest level
    uLong adler = 1;
    for (const auto &work : works) {
        if (!work || work->image.width() != first.image.width() || work->alpha != first.alpha
            || (work->last && work != works.back()) || !work->appendTo(idat, adler))
            return {};
        height += work->image.height();
    }
    putBigEndian(idat, quint32(adler));
    return file(first.image.width(), height, first.alpha, idat);
}

QByteArray ReaderPng::encode(const QImage &image)
{
    Encoding encoding = begin(image, kMostBands - 1);
    return finish(encoding);
}

QByteArray ReaderPng::file(int width, int height, bool alpha, const QByteArray &zlibStream)
{
    QByteArray header;
    putBigEndian(header, quint32(width));
    putBigEndian(header, quint32(height));
    // 8 bits a sample, RGBA or RGB, deflate, the standard filter method, no interlace.
    header.append(char(8)).append(char(alpha ? 6 : 2)).append(char(0)).append(char(0)).append(char(0));

    QByteArray out;
    out.reserve(zlibStream.size() + 64);
    out.append("\x89PNG\r\n\x1a\n", 8);
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", zlibStream);
    putChunk(out, "IEND", {});
    return out;
}
