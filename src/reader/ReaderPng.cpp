// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReaderPng.h"

#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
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
    QByteArray deflated;
    uLong adler = 1;
    qsizetype length = 0; // uncompressed bytes
    bool ok = false;
};

Band encodeBand(const QImage &image, int first, int last, bool alpha, bool finish)
{
    Band band;
    // Byte-ordered rows whatever the machine's byte order: converted band by band, so the
    // conversion is spread over the workers too. The view shares the picture's rows.
    const QImage view(image.constScanLine(first), image.width(), last - first, image.bytesPerLine(), image.format());
    const QImage rows = view.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (rows.isNull())
        return band;
    const qsizetype rowBytes = qsizetype(image.width()) * (alpha ? 4 : 3);
    QByteArray raw;
    raw.resize((rowBytes + 1) * rows.height());
    char *to = raw.data();
    for (int y = 0; y < rows.height(); ++y) {
        *to++ = 0;
        std::copy_n(reinterpret_cast<const char *>(rows.constScanLine(y)), rowBytes, to);
        to += rowBytes;
    }
    band.length = raw.size();
    band.adler = adler32(1L, reinterpret_cast<const Bytef *>(raw.constData()), uInt(raw.size()));
    z_stream s{};
    if (deflateInit2(&s, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return band;
    band.deflated.resize(qsizetype(deflateBound(&s, uLong(raw.size()))) + 16);
    s.next_in = reinterpret_cast<Bytef *>(raw.data());
    s.avail_in = uInt(raw.size());
    s.next_out = reinterpret_cast<Bytef *>(band.deflated.data());
    s.avail_out = uInt(band.deflated.size());
    const int rc = deflate(&s, finish ? Z_FINISH : Z_SYNC_FLUSH);
    band.ok = finish ? rc == Z_STREAM_END : rc == Z_OK && s.avail_in == 0 && s.avail_out > 0;
    band.deflated.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return band;
}

} // namespace

QByteArray ReaderPng::encode(const QImage &image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    const bool alpha = image.hasAlphaChannel();
    const int bands = std::clamp(image.height() / kMinBandRows, 1, kMostBands);
    const int perBand = (image.height() + bands - 1) / bands;
    std::vector<QFuture<Band>> others;
    for (int b = 1; b < bands; ++b) {
        const int first = b * perBand;
        const int last = std::min(image.height(), first + perBand);
        if (first < last)
            others.push_back(QtConcurrent::run(encodeBand, image, first, last, alpha, first + perBand >= image.height()));
    }
    std::vector<Band> done;
    done.push_back(encodeBand(image, 0, std::min(perBand, image.height()), alpha, others.empty()));
    for (QFuture<Band> &f : others)
        done.push_back(f.result());

    QByteArray idat;
    idat.append(char(0x78)).append(char(0x01)); // deflate, 32 KiB window, fastest level
    uLong adler = 1;
    for (const Band &band : done) {
        if (!band.ok)
            return {};
        idat.append(band.deflated);
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    }
    putBigEndian(idat, quint32(adler));

    return file(image.width(), image.height(), alpha, idat);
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
