// SPDX-License-Identifier: AGPL-3.0-or-later
// JPEG 2000 images encoded in the test with OpenJPEG come back as RGBA whatever their colour
// space; bytes that are no JPEG 2000 image fail with a clear message; a page that uses one
// renders through our device like through MuPDF's.

#include "FitzFixtures.h"

#include <engine/fitz/FitzContext.h>
#include <engine/fitz/JpxDecoder.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

extern "C" {
#include <mupdf/fitz.h>
#include <openjpeg.h>
}

namespace {

// Builds small JP2 files in memory, sends them through fitz::loadJpxImage and checks every sample
// against the pixel function that produced it. encodeJp2 writes through MemStream, which OpenJPEG
// drives by the write, skip and seek callbacks. decode runs decodeInto on a context of its own and
// copies the pixmap into a Decoded, so the tests hold plain values and no fitz objects. The last
// test embeds such a file in a PDF and compares two renderings of the page.
struct MemStream
{
    QByteArray data;
    qint64 pos = 0;
};

OPJ_SIZE_T memWrite(void *buf, OPJ_SIZE_T n, void *user)
{
    // The buffer grows only when a write passes its end, so a write after a seek back replaces
    // bytes in place. With 100 bytes held, 4 bytes written at position 4 leave the size at 100.
    auto *m = static_cast<MemStream *>(user);
    if (m->pos + qint64(n) > m->data.size())
        m->data.resize(m->pos + n);
    std::memcpy(m->data.data() + m->pos, buf, n);
    m->pos += n;
    return n;
}

OPJ_OFF_T memSkip(OPJ_OFF_T n, void *user)
{
    auto *m = static_cast<MemStream *>(user);
    // A skip past the end also lengthens the data, so the gap is part of the file even if nothing
    // is written after it.
    m->pos += n;
    if (m->pos > m->data.size())
        m->data.resize(m->pos);
    return n;
}

OPJ_BOOL memSeek(OPJ_OFF_T n, void *user)
{
    // Seeking leaves the size alone; if the position lies past the end, the next memWrite grows
    // the data to reach it.
    static_cast<MemStream *>(user)->pos = n;
    return OPJ_TRUE;
}

// A lossless JP2 file of w × h pixels with `comps` 8-bit components (1 grey, 3 sRGB).
QByteArray encodeJp2(int w, int h, int comps, const std::function<int(int, int, int)> &px)
{
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    // Rate 0 sets no size limit on the single layer. Together with the default reversible
    // transform it brings samples back exactly, which the pixel comparisons depend on.
    params.tcp_rates[0] = 0;
    params.cp_disto_alloc = 1;
    // Two resolutions mean one halving, which even the 5 × 7 image allows: its smaller level is 3
    // × 4.
    params.numresolution = 2;
    // There is room for three components, so comps must be 1 to 3. The memset also leaves the
    // samples unsigned and the offsets at 0.
    opj_image_cmptparm_t cmpt[3];
    std::memset(cmpt, 0, sizeof cmpt);
    for (int c = 0; c < comps; ++c) {
        cmpt[c].dx = cmpt[c].dy = 1;
        cmpt[c].w = w;
        cmpt[c].h = h;
        cmpt[c].prec = 8;
    }
    opj_image_t *img = opj_image_create(comps, cmpt, comps == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    img->x0 = img->y0 = 0;
    // opj_image_create sizes the planes from cmpt, but the image area has to be set by hand. It
    // equals w and h because dx and dy are 1.
    img->x1 = w;
    img->y1 = h;
    for (int c = 0; c < comps; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img->comps[c].data[y * w + x] = px(x, y, c);
    opj_codec_t *codec = opj_create_compress(OPJ_CODEC_JP2);
    MemStream mem;
    opj_stream_t *st = opj_stream_default_create(OPJ_FALSE);
    opj_stream_set_write_function(st, memWrite);
    opj_stream_set_skip_function(st, memSkip);
    opj_stream_set_seek_function(st, memSeek);
    // The null argument is the free function: mem stays owned by this frame and must outlive the
    // stream.
    opj_stream_set_user_data(st, &mem, nullptr);
    // The steps must run in this order, and the first failure stops the chain; cleanup below runs
    // either way.
    bool ok = opj_setup_encoder(codec, &params, img) && opj_start_compress(codec, img, st)
              && opj_encode(codec, st) && opj_end_compress(codec, st);
    opj_stream_destroy(st);
    opj_destroy_codec(codec);
    opj_image_destroy(img);
    return ok ? mem.data : QByteArray();
}

struct Decoded
{
    bool ok = false;
    std::string message;
    int w = 0, h = 0, n = 0;
    QByteArray samples;
};

// C values only in the frame that runs fz_try.
int decodeInto(fz_context *ctx, const unsigned char *data, size_t size, fz_pixmap **out,
               char *message, size_t room) noexcept
{
    fz_pixmap *pix = nullptr;
    int ok = 0;
    // fz_try is built on setjmp, so locals changed inside it and read afterwards need fz_var, or
    // they could hold stale values after a throw.
    fz_var(pix);
    fz_var(ok);
    fz_try(ctx)
    {
        pix = fitz::loadJpxImage(ctx, data, size);
        ok = 1;
    }
    fz_catch(ctx)
    {
        std::strncpy(message, fz_caught_message(ctx), room - 1);
        // strncpy writes no terminator when the message fills the room, so the last byte is set by
        // hand.
        message[room - 1] = 0;
    }
    *out = pix;
    return ok;
}

Decoded decode(const QByteArray &bytes)
{
    fitz::ThreadContext ctx;
    Decoded d;
    fz_pixmap *pix = nullptr;
    char message[256] = {0};
    d.ok = decodeInto(ctx.get(), reinterpret_cast<const unsigned char *>(bytes.constData()),
                      size_t(bytes.size()), &pix, message, sizeof message);
    d.message = message;
    if (pix) {
        d.w = fz_pixmap_width(ctx.get(), pix);
        d.h = fz_pixmap_height(ctx.get(), pix);
        d.n = fz_pixmap_components(ctx.get(), pix);
        // Rows are copied one by one because the stride may be larger than w * n; samples ends up
        // without padding, 32 bytes a row for an 8-pixel RGBA image.
        for (int y = 0; y < d.h; ++y)
            d.samples += QByteArray(reinterpret_cast<const char *>(fz_pixmap_samples(ctx.get(), pix))
                                        + y * fz_pixmap_stride(ctx.get(), pix),
                                    d.w * d.n);
        fz_drop_pixmap(ctx.get(), pix);
    }
    return d;
}

int greyAt(int x, int y, int) { return (x * 16 + y * 4) & 0xff; }
// Each channel has its own slope, so swapped channels or axes show up. Over 5 × 7 pixels red
// reaches 120, green 180, and blue falls from 200 to 160, all within 8 bits.
int rgbAt(int x, int y, int c) { return c == 0 ? x * 30 : c == 1 ? y * 30 : 200 - x * 10; }

TEST(JpxDecoder, GreyImageComesBackAsOpaqueRgba)
{
    const QByteArray jp2 = encodeJp2(8, 6, 1, greyAt);
    ASSERT_FALSE(jp2.isEmpty());
    const Decoded d = decode(jp2);
    ASSERT_TRUE(d.ok) << d.message;
    ASSERT_EQ(d.w, 8);
    ASSERT_EQ(d.h, 6);
    ASSERT_EQ(d.n, 4);
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) {
            // Four bytes a pixel, rows packed: pixel (2, 1) starts at (8 + 2) * 4 = 40 and must
            // hold grey 36.
            const uchar *p = reinterpret_cast<const uchar *>(d.samples.constData()) + (y * d.w + x) * 4;
            ASSERT_EQ(p[0], greyAt(x, y, 0));
            ASSERT_EQ(p[1], p[0]);
            ASSERT_EQ(p[2], p[0]);
            ASSERT_EQ(p[3], 255);
        }
}

TEST(JpxDecoder, RgbImageKeepsItsColoursTopRowFirst)
{
    const QByteArray jp2 = encodeJp2(5, 7, 3, rgbAt);
    ASSERT_FALSE(jp2.isEmpty());
    const Decoded d = decode(jp2);
    ASSERT_TRUE(d.ok) << d.message;
    ASSERT_EQ(d.n, 4);
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) {
            const uchar *p = reinterpret_cast<const uchar *>(d.samples.constData()) + (y * d.w + x) * 4;
            // Green depends on y alone, so an upside-down image would give 180 in row 0 instead of
            // 0.
            ASSERT_EQ(p[0], rgbAt(x, y, 0)) << x << "," << y;
            ASSERT_EQ(p[1], rgbAt(x, y, 1));
            ASSERT_EQ(p[2], rgbAt(x, y, 2));
            ASSERT_EQ(p[3], 255);
        }
}

struct BadBytes
{
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits or
    // underscores.
    const char *name;
    QByteArray bytes;
};

class JpxDecoderRejects : public testing::TestWithParam<BadBytes>
{
};

TEST_P(JpxDecoderRejects, WithAFormatError)
{
    const Decoded d = decode(GetParam().bytes);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.message, "not enough data to determine image format");
}

INSTANTIATE_TEST_SUITE_P(
    Input, JpxDecoderRejects,
    testing::Values(BadBytes{"empty", QByteArray()},
                    BadBytes{"png", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")},
                    BadBytes{"text", QByteArray("this is not an image at all")},
                    BadBytes{"signatureOnly", encodeJp2(8, 8, 1, greyAt).left(40)}),
    [](const auto &info) { return std::string(info.param.name); });

// A page whose image is JPXDecode: our device draws it as MuPDF's does.
TEST(JpxDecoder, PageWithJpxImageRendersLikeStock)
{
    const QByteArray jp2 = encodeJp2(16, 16, 3, [](int x, int y, int c) {
        return c == 0 ? x * 16 : c == 1 ? y * 16 : ((x / 4 + y / 4) % 2) * 255;
    });
    ASSERT_FALSE(jp2.isEmpty());
    QTemporaryDir dir;
    // The image dictionary gives no colour space, so it has to come from the JP2 data itself. The
    // matrix spreads 16 pixels over 80 points, 5 points each.
    const QString path = fixtures::onePagePdf(
        dir.path(), "jpx.pdf", "q 80 0 0 80 10 10 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
        {fixtures::stream("<< /Type /XObject /Subtype /Image /Width 16 /Height 16 "
                          "/Filter /JPXDecode >>",
                          jp2)});
    const QImage stock = fixtures::renderStock(path, 0, 1.0f);
    const QImage ours = fixtures::renderPainter(path, 0, 1.0f);
    ASSERT_FALSE(ours.isNull());
    EXPECT_GE(fixtures::psnr(stock, ours), 30.0);
    // Top-left cell of the image: red 0, green 0, blue 0 (checker off) → black near (12, 12).
    EXPECT_EQ(ours.pixel(12, 12), qRgb(0, 0, 0));
}

} // namespace
