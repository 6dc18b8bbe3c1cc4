// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>

// The JPEG encoder the cards' pictures are written with (libjpeg) is a module of its own, loaded
// the first time a picture is encoded (AnkiNoteHtml.cpp): a start maps none of it. It needs
// nothing from the program; rows of pixels go in and the file's bytes come out.
struct JpegWriterTable
{
    static constexpr int Version = 1;
    int version;
    // The JFIF bytes of `height` rows of `width` 32-bit pixels (0xAARRGGBB words, little-endian;
    // alpha dropped) at the given resolution and quality, baseline tables, no optimised coding.
    // Empty when the encoder fails or cannot read such pixels.
    QByteArray (*encodeRgb32)(const unsigned char *const *rows, int width, int height,
                              int dotsPerInchX, int dotsPerInchY, int quality);
};
