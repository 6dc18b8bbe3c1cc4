// SPDX-License-Identifier: AGPL-3.0-or-later
// libjpeg's encoder as the cards' pictures use it, and the entry of the module it is built into
// (AnkiNoteHtml.cpp loads it).
#include "JpegWriterModule.h"

#include <QtGlobal>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

struct JpegFailure
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure *>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

QByteArray encodeRgb32(const unsigned char *const *rows, int width, int height, int dotsPerInchX,
                       int dotsPerInchY, int quality)
{
#if !defined(JCS_EXTENSIONS) || Q_BYTE_ORDER != Q_LITTLE_ENDIAN
    Q_UNUSED(rows);
    Q_UNUSED(width);
    Q_UNUSED(height);
    Q_UNUSED(dotsPerInchX);
    Q_UNUSED(dotsPerInchY);
    Q_UNUSED(quality);
    return {};
#else
    jpeg_compress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.emit_message = jpegQuiet;
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // All rows handed over at once, so that libjpeg takes them a row group at a time instead of
    // one row a call; made before the jump point, which would skip their destructor.
    std::vector<JSAMPROW> samples(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        samples[size_t(y)] = const_cast<JSAMPROW>(rows[y]);
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX; // 0xAARRGGBB words, little-endian
    jpeg_set_defaults(&info);
    info.density_unit = 1; // dots per inch
    info.X_density = UINT16(dotsPerInchX);
    info.Y_density = UINT16(dotsPerInchY);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
        jpeg_write_scanlines(&info, samples.data() + info.next_scanline,
                             info.image_height - info.next_scanline);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    std::free(out);
    return bytes;
#endif
}

const JpegWriterTable table{JpegWriterTable::Version, &encodeRgb32};

} // namespace

extern "C" Q_DECL_EXPORT const void *corvanelle_jpeg_write()
{
    return &table;
}
