// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>

class QImage;

// The PNG form of a picture the reader makes while the user waits (a lasso's cut-out and its
// mask). Rendered pages compress well without row filters, and the writer's per-row search
// over all five filters cost most of the time, so rows are stored unfiltered and deflated at
// the fastest level, in bands on the thread pool joined into one stream. Opaque pictures are
// written as RGB, others as RGBA (straight alpha), as any PNG writer stores them. Empty when
// the picture is null or cannot be written.
namespace ReaderPng {
QByteArray encode(const QImage &image);
// A PNG file around an already compressed zlib stream of 8-bit RGBA (or RGB) rows, each led by
// its filter byte: signature, header, data and end chunks with their checksums.
QByteArray file(int width, int height, bool alpha, const QByteArray &zlibStream);
}
