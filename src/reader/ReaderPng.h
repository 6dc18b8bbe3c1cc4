// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <memory>
#include <vector>

class QImage;

// The PNG form of a picture the reader makes while the user waits (a lasso's cut-out and its
// mask). Rendered pages compress well without row filters, and the writer's per-row search
// over all five filters cost most of the time, so rows are stored unfiltered and deflated at
// the fastest level, in bands taken by the caller and by threads of the pool, joined into one
// stream. Pictures whose pixels are all opaque are written as RGB, others as RGBA (straight
// alpha), as any PNG writer stores them. Empty when the picture is null or cannot be written.
namespace ReaderPng {
QByteArray encode(const QImage &image);
// The same in two steps, for a caller with other work meanwhile: begin hands the bands to up to
// `helpers` pool threads and returns at once; finish takes the bands no helper has started,
// waits for those under way and answers what encode would. An encoding let go of unfinished
// deflates no band nobody has started.
class Encoding
{
public:
    Encoding();
    Encoding(Encoding &&) noexcept;
    Encoding &operator=(Encoding &&) noexcept;
    ~Encoding();

private:
    struct Work;
    std::shared_ptr<Work> m_work;
    friend Encoding beginPiece(const QImage &, int, bool);
    friend QByteArray finishPieces(std::vector<Encoding> &);
};
Encoding begin(const QImage &image, int helpers);
QByteArray finish(Encoding &encoding);
// A picture of pieces stacked top to bottom, each begun as soon as it is drawn (the bottom one
// marked last), joined into one file of the stacked picture. Empty when the pieces cannot be
// joined: they differ in width, some are opaque and some not (a stacked picture is written
// with alpha or without as a whole), the last is not marked, or one could not be written; the
// caller then encodes the stacked picture.
Encoding beginPiece(const QImage &piece, int helpers, bool last);
QByteArray finishPieces(std::vector<Encoding> &pieces);
// A PNG file around an already compressed zlib stream of 8-bit RGBA (or RGB) rows, each led by
// its filter byte: signature, header, data and end chunks with their checksums.
QByteArray file(int width, int height, bool alpha, const QByteArray &zlibStream);
}
