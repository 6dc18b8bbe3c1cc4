// SPDX-License-Identifier: AGPL-3.0-or-later
// The painter device against MuPDF's own raster device: each feature of a page run (fills,
// strokes, clips, text, images, shadings, soft masks, groups, patterns) drawn by both, compared
// with a tolerance; plus vector output through QPdfWriter and the clip stack's depth limit.

#include "FitzFixtures.h"

#include <TestSupport.h>

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Compares two renderers on small generated PDFs and on a few corpus pages, and scores how close
// the two pictures are. The PDF-writing helpers produce content streams and objects, drawCases()
// assembles them into named cases, and one parameterised test draws each case through renderStock
// and renderPainter and checks the PSNR against that case's floor. The corpus test does the same
// for existing files with a fixed floor. The remaining tests do not need a floor per case: they
// read single pixels whose colour is known in advance, or paint onto a QPdfWriter and render the
// result again. No state is shared between tests, and generated files live in a temporary
// directory owned by the test.
QByteArray circle(double cx, double cy, double r)
{
    // Distance of the Bézier control points from the end points of a quarter arc, the usual
    // 4/3·(√2−1) approximation. For r = 40 it is 22.09, so the first arc around (50, 50) runs from
    // (90, 50) to (50, 90) with controls (90, 72.09) and (72.09, 90).
    const double k = 0.5523 * r;
    // Format 'f' never yields an exponent, which PDF number syntax does not allow.
    auto n = [](double v) { return QByteArray::number(v, 'f', 2); };
    // Starts at the rightmost point and adds four arcs counterclockwise. No painting operator is
    // written, so the caller appends f, f* or W n. Because every circle turns the same way, two
    // nested ones give the inner disc a winding count of 2: filled by the non-zero rule, empty by
    // the even-odd rule.
    return n(cx + r) + " " + n(cy) + " m " + n(cx + r) + " " + n(cy + k) + " " + n(cx + k) + " "
           + n(cy + r) + " " + n(cx) + " " + n(cy + r) + " c " + n(cx - k) + " " + n(cy + r) + " "
           + n(cx - r) + " " + n(cy + k) + " " + n(cx - r) + " " + n(cy) + " c " + n(cx - r) + " "
           + n(cy - k) + " " + n(cx - k) + " " + n(cy - r) + " " + n(cx) + " " + n(cy - r)
           + " c " + n(cx + k) + " " + n(cy - r) + " " + n(cx + r) + " " + n(cy - k) + " "
           + n(cx + r) + " " + n(cy) + " c h\n";
}

// No font program is embedded, so the text cases depend on the renderer's own substitute for this
// standard font.
const QByteArray kHelvetica =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// A form XObject that is a transparency group with the given group attributes ("/I true",
// "/K true"), drawing `content` with `resources`.
QByteArray transparencyGroup(const QByteArray &attributes, const QByteArray &resources,
                             const QByteArray &content)
{
    // The attributes are pasted inside the /Group dictionary, so an empty string leaves a group
    // that is neither isolated nor a knockout. The /BBox also clips the content to 0..100 in both
    // directions.
    return fixtures::stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                            "/Group << /S /Transparency " + attributes + " >> /Resources "
                                + resources + " >>",
                            content);
}

// A multiplied blue square, and two overlapping half-opaque squares.
QByteArray transparencyGroup(const QByteArray &attributes, int contentKind)
{
    // On a yellow page the result shows whether the blend saw the backdrop: blue (0, 0, 1)
    // multiplied with yellow (1, 1, 0) is black, while in an isolated group there is nothing to
    // multiply with and the square stays blue.
    if (contentKind == 0)
        return transparencyGroup(attributes, "<< /ExtGState << /G1 << /BM /Multiply >> >> >>",
                                 "/G1 gs 0 0 1 rg 10 10 80 80 re f");
    // Any kind other than 0 ends up here. The squares cover 10..70 and 30..90, so they overlap in
    // 30..70. There a knockout group shows the green alone at half opacity, whereas an ordinary
    // group would composite it over the red for a coverage of 0.75.
    return transparencyGroup(attributes, "<< /ExtGState << /G1 << /ca 0.5 >> >> >>",
                             "/G1 gs 1 0 0 rg 10 10 60 60 re f 0 1 0 rg 30 30 60 60 re f");
}
// Must stay 0, because transparencyGroup compares its content kind with the literal.
constexpr int kMultiply = 0;
constexpr int kHalfOpaque = 1;

// An aggregate filled by position, so a case may stop after the content and take the defaults. One
// that changes minDb has to spell out the resources and the extra objects first, as "hairline"
// does.
struct DrawCase
{
    // Becomes part of the test's name, so it has to be unique in the list and made of letters,
    // digits or underscores. Only the pointer is stored, which works because the names are string
    // literals.
    const char *name;
    QByteArray content;
    // The whole resource dictionary of the page; left empty, it is replaced with "<< >>" by the
    // test.
    QByteArray resources = {};
    QList<QByteArray> extra = {};   // objects 5, 6, ...
    // Thin antialiased lines split their coverage over pixels differently in the two
    // rasterisers, which costs a few dB on an otherwise empty page.
    double minDb = 30;
};

class PainterDeviceMatchesStock : public testing::TestWithParam<DrawCase>
{
};

// Draws one case both ways at double size and compares the pictures. With the usual PSNR
// definition for 8-bit channels, the default floor of 30 dB permits a root-mean-square error of
// about 255 / 31.6 = 8 levels, and 26 dB about 13.
TEST_P(PainterDeviceMatchesStock, WithinTolerance)
{
    const DrawCase &c = GetParam();
    QTemporaryDir dir;
    // Both renderers read this same file, so the directory has to outlive the two calls; it is
    // deleted when the test returns.
    const QString path = fixtures::onePagePdf(dir.path(), "case.pdf", c.content,
                                              c.resources.isEmpty() ? "<< >>" : c.resources,
                                              c.extra);
    const QImage stock = fixtures::renderStock(path, 0, 2.0f);
    const QImage ours = fixtures::renderPainter(path, 0, 2.0f);
    // Checked before scoring, so that a page that failed to render is reported as such and not as
    // a low score.
    ASSERT_FALSE(stock.isNull());
    ASSERT_FALSE(ours.isNull());
    const double db = fixtures::psnr(stock, ours);
    EXPECT_GE(db, c.minDb) << c.name;
}

QList<DrawCase> drawCases()
{
    // Uncompressed samples, one hex line per row: 4 pixels of 3 bytes make 12 bytes, and 4 rows
    // make 48. Changing /Width, /Height or the colour space means changing the data with it.
    const QByteArray rgbImage = fixtures::stream(
        "<< /Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 >>",
        QByteArray::fromHex("ff000000ff000000ffffffff"
                            "00ff000000ffffffff000000"
                            "0000ffffffff000000ff0000"
                            "ffffff000000ff000000ff00"));
    // Indirect references in the resources rely on the numbering of the extra objects: the first
    // is "5 0 R", the second "6 0 R". The type 3 font uses this for its two glyph procedures, 6
    // and 7. Those begin with d1, so the glyphs take the text's fill colour, just as the image
    // mask is painted in the current fill colour. The luminosity mask is white on the left half
    // and mid-grey on the right, so the blue fill is opaque on one side and translucent on the
    // other.
    QList<DrawCase> cases = {
        {"evenOddNestedCircles", "1 0 0 rg " + circle(50, 50, 40) + circle(50, 50, 20) + "f*"},
        {"nonZeroNestedCircles", "0 0 1 rg " + circle(50, 50, 40) + circle(50, 50, 20) + "f"},
        {"dashedStroke", "0 0 0 RG 3 w 1 J [6 4] 0 d 10 10 m 90 90 l 10 90 l S"},
        {"hairline", "0 w 10 50 m 90 50 l S 0.5 w 10 60 m 90 60 l S", "<< >>", {}, 26},
        {"rectClip", "q 20 20 40 40 re W n 0 1 0 rg 0 0 100 100 re f Q"},
        {"pathClip", "q " + circle(50, 50, 30) + "W n 1 0 1 rg 0 0 100 100 re f Q 0 g 0 0 5 5 re f"},
        {"rotatedFill", "q 0.7071 0.7071 -0.7071 0.7071 50 0 cm 0 0.5 0 rg 10 10 40 30 re f Q"},
        {"text", "BT /F1 24 Tf 5 40 Td (Hello) Tj 0 -30 Td 1 0 0 rg (World) Tj ET", kHelvetica},
        {"strokedText", "BT 1 Tr 0.5 w /F1 40 Tf 5 30 Td (Ag) Tj ET", kHelvetica, {}, 26},
        {"textClip",
         "BT 7 Tr /F1 60 Tf 5 30 Td (WM) Tj ET 0 0 1 rg 0 0 100 100 re f", kHelvetica},
        {"upscaledImage", "q 80 0 0 80 10 10 cm /Im1 Do Q",
         "<< /XObject << /Im1 5 0 R >> >>", {rgbImage}},
        {"imageMask", "0 0.5 0 rg q 80 0 0 80 10 10 cm /Im1 Do Q",
         "<< /XObject << /Im1 5 0 R >> >>",
         {fixtures::stream("<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ImageMask true "
                           "/BitsPerComponent 1 >>",
                           QByteArray::fromHex("aa55aa55aa55aa55"))}},
        {"cmykImage", "q 60 0 0 60 20 20 cm /Im1 Do Q", "<< /XObject << /Im1 5 0 R >> >>",
         {fixtures::stream("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 "
                           "/ColorSpace /DeviceCMYK /BitsPerComponent 8 >>",
                           QByteArray::fromHex("ff000000 00ff0000 0000ff00 000000ff"))}},
        {"axialShading", "/Sh1 sh", "<< /Shading << /Sh1 5 0 R >> >>",
         {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function "
          "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>"}},
        {"shadingWithAlpha", "/G1 gs /Sh1 sh",
         "<< /Shading << /Sh1 5 0 R >> /ExtGState << /G1 << /ca 0.5 >> >> >>",
         {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 0 100] /Function "
          "<< /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 1 1] /N 1 >> /Extend [true true] >>"}},
        {"groupAtHalfOpacity", "q /G1 gs /Fm1 Do Q",
         "<< /ExtGState << /G1 << /ca 0.5 /CA 0.5 >> >> /XObject << /Fm1 5 0 R >> >>",
         {fixtures::stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                           "/Group << /S /Transparency >> >>",
                           "1 0 0 rg 10 10 50 50 re f 0 0 1 rg 40 40 50 50 re f")}},
        {"multiplyBlend", "1 1 0 rg 10 10 60 60 re f /G1 gs 0 1 1 rg 30 30 60 60 re f",
         "<< /ExtGState << /G1 << /BM /Multiply >> >> >>"},
        {"hueBlend", "0.9 0.6 0.1 rg 10 10 60 60 re f 0.2 0.4 0.8 rg 25 25 40 40 re f /G1 gs "
                      "0.1 0.8 0.5 rg 30 30 60 60 re f",
         "<< /ExtGState << /G1 << /BM /Hue >> >> >>"},
        {"saturationBlend", "0.9 0.6 0.1 rg 10 10 60 60 re f 0.2 0.4 0.8 rg 25 25 40 40 re f /G1 gs "
                      "0.1 0.8 0.5 rg 30 30 60 60 re f",
         "<< /ExtGState << /G1 << /BM /Saturation >> >> >>"},
        {"colorBlend", "0.9 0.6 0.1 rg 10 10 60 60 re f 0.2 0.4 0.8 rg 25 25 40 40 re f /G1 gs "
                      "0.1 0.8 0.5 rg 30 30 60 60 re f",
         "<< /ExtGState << /G1 << /BM /Color >> >> >>"},
        {"luminosityBlend", "0.9 0.6 0.1 rg 10 10 60 60 re f 0.2 0.4 0.8 rg 25 25 40 40 re f /G1 gs "
                      "0.1 0.8 0.5 rg 30 30 60 60 re f",
         "<< /ExtGState << /G1 << /BM /Luminosity >> >> >>"},
        // Transparency groups as design tools write them: blends inside a group see the page
        // under a non-isolated group and nothing under an isolated one; a knockout group's
        // elements replace one another instead of compositing.
        {"multiplyInNonIsolatedGroup", "1 1 0 rg 0 0 100 100 re f /Fm1 Do",
         "<< /XObject << /Fm1 5 0 R >> >>", {transparencyGroup("", kMultiply)}},
        {"multiplyInIsolatedGroup", "1 1 0 rg 0 0 100 100 re f /Fm1 Do",
         "<< /XObject << /Fm1 5 0 R >> >>", {transparencyGroup("/I true", kMultiply)}},
        {"multiplyInNonIsolatedGroupAtHalfOpacity", "1 1 0 rg 0 0 100 100 re f /G2 gs /Fm1 Do",
         "<< /XObject << /Fm1 5 0 R >> /ExtGState << /G2 << /ca 0.5 /CA 0.5 >> >> >>",
         {transparencyGroup("", kMultiply)}},
        {"screenInNestedNonIsolatedGroups", "0 0 1 rg 0 0 100 100 re f /Fm1 Do",
         "<< /XObject << /Fm1 5 0 R >> >>",
         {fixtures::stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                           "/Group << /S /Transparency >> /Resources << /XObject << /Fm2 6 0 R >> >> >>",
                           "0 1 0 rg 0 0 50 100 re f /Fm2 Do"),
          transparencyGroup("", "<< /ExtGState << /G1 << /BM /Screen >> >> >>",
                            "/G1 gs 1 0 0 rg 10 10 80 80 re f")}},
        {"knockoutIsolatedGroup", "0 0 0.5 rg 0 0 100 100 re f /Fm1 Do",
         "<< /XObject << /Fm1 5 0 R >> >>", {transparencyGroup("/I true /K true", kHalfOpaque)}},
        {"knockoutNonIsolatedGroup", "0 0 0.5 rg 0 0 100 100 re f /Fm1 Do",
         "<< /XObject << /Fm1 5 0 R >> >>", {transparencyGroup("/K true", kHalfOpaque)}},
        {"knockoutGroupOfCircles", "1 1 0 rg 0 0 100 100 re f /Fm1 Do",
         "<< /XObject << /Fm1 5 0 R >> >>",
         {transparencyGroup("/K true", "<< /ExtGState << /G1 << /ca 0.6 >> >> >>",
                            "/G1 gs 1 0 0 rg " + circle(40, 50, 30) + "f 0 0 1 rg "
                                + circle(60, 50, 30) + "f")}},
        {"luminositySoftMask", "/G1 gs 0 0 1 rg 0 0 100 100 re f",
         "<< /ExtGState << /G1 << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>",
         {fixtures::stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                           "/Group << /S /Transparency /CS /DeviceRGB >> >>",
                           "1 g 0 0 50 100 re f 0.5 g 50 0 50 100 re f")}},
        {"alphaSoftMask", "/G1 gs 1 0 0 rg 0 0 100 100 re f",
         "<< /ExtGState << /G1 << /SMask << /S /Alpha /G 5 0 R >> >> >> >>",
         {fixtures::stream("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                           "/Group << /S /Transparency >> >>",
                           "0 g " + circle(50, 50, 35) + "f")}},
        {"tilingPattern", "/Pattern cs /P1 scn 5 5 90 90 re f",
         "<< /Pattern << /P1 5 0 R >> >>",
         {fixtures::stream("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] "
                           "/XStep 10 /YStep 10 /Resources << >> >>",
                           "1 0 0 rg 0 0 5 5 re f 0 0 1 rg 5 5 5 5 re f")}},
        {"type3Glyphs", "BT 0 0.6 0 rg /F3 30 Tf 10 10 Td (aba) Tj ET",
         "<< /Font << /F3 5 0 R >> >>",
         {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] "
          "/FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 6 0 R /b 7 0 R >> "
          "/Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 "
          "/Widths [1000 1000] /Resources << >> >>",
          fixtures::stream("<< >>", "1000 0 0 0 1000 1000 d1 100 100 800 800 re f"),
          fixtures::stream("<< >>", "1000 0 0 0 1000 1000 d1 " + circle(500, 500, 400) + "f")}},
    };
    // Each blend mode drawn right after a translucent fill: the fill's opacity must not carry
    // over into the blend.
    const struct { const char *name, *mode; } afterTranslucent[] = {
        {"multiplyAfterTranslucentFill", "Multiply"},
        {"differenceAfterTranslucentFill", "Difference"},
        {"hueAfterTranslucentFill", "Hue"},
        {"saturationAfterTranslucentFill", "Saturation"},
        {"colorAfterTranslucentFill", "Color"},
        {"luminosityAfterTranslucentFill", "Luminosity"},
    };
    // All of these share one drawing and differ only in /BM. /G1 sets /ca back to 1 explicitly, so
    // the second fill must blend at full opacity although the first was drawn at 0.5. The array is
    // local, but the name pointers copied from it refer to literals and remain valid after the
    // return.
    for (const auto &b : afterTranslucent)
        cases.append({b.name,
                      "/G0 gs 0.2 0.3 0.9 rg 0 0 100 100 re f /G1 gs 0.9 0.6 0.1 rg 10 10 80 80 re f",
                      "<< /ExtGState << /G0 << /ca 0.5 >> /G1 << /ca 1 /BM /" + QByteArray(b.mode)
                          + " >> >> >>"});
    return cases;
}

// The last argument names each instance after its case, giving for example
// Features/PainterDeviceMatchesStock.WithinTolerance/hairline, so that a single case can be
// selected with a test filter.
INSTANTIATE_TEST_SUITE_P(Features, PainterDeviceMatchesStock, testing::ValuesIn(drawCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Names one page of a corpus file and the scale to draw it at.
struct CorpusPage
{
    const char *name;
    // Relative to the corpus's pdf directory, which the test prepends.
    const char *file;
    // Counted from zero, as the render helpers expect.
    int page;
    // Pixels per point: 96.0f / 72 draws at 96 dpi, so a page 612 points wide becomes 816 pixels.
    float zoom;
};

class PainterDeviceCorpus : public testing::TestWithParam<CorpusPage>
{
};

// Real pages mix many features, so one floor serves them all: 28 dB corresponds to a
// root-mean-square error of about 10 levels out of 255.
TEST_P(PainterDeviceCorpus, MatchesStockDevice)
{
    const CorpusPage &c = GetParam();
    const QString path = testsupport::corpusPath(QString("pdf/") + c.file);
    const QImage stock = fixtures::renderStock(path, c.page, c.zoom);
    const QImage ours = fixtures::renderPainter(path, c.page, c.zoom);
    ASSERT_FALSE(stock.isNull());
    // The score compares pixel with pixel, so pictures of different size stop the test here.
    ASSERT_EQ(stock.size(), ours.size());
    const double db = fixtures::psnr(stock, ours);
    EXPECT_GE(db, 28.0);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PainterDeviceCorpus,
    testing::Values(CorpusPage{"gnuplotTitle", "gnuplot.pdf", 0, 96.0f / 72},
                    CorpusPage{"gnuplotPlots", "gnuplot.pdf", 40, 96.0f / 72},
                    CorpusPage{"babelFirst", "babel.pdf", 0, 96.0f / 72},
                    CorpusPage{"ltnewsFirstLarge", "ltnews20.pdf", 0, 2.0f}),
    [](const auto &info) { return std::string(info.param.name); });

// More nested clips than the device keeps: the extra ones are refused, and their pops must not
// close the clips that were kept.
TEST(PainterDevice, ClipsBeyondTheDepthLimitKeepOuterClips)
{
    // The outer clip keeps only the lower left quarter of the page; its q stays open until the
    // last content line.
    QByteArray content = "q 0 0 50 50 re W n\n";
    // Each extra clip covers the whole page and so cannot narrow the outer one. Refusing some of
    // them leaves the picture unchanged, and only a miscounted pop can show up in the pixels.
    for (int i = 0; i < 110; ++i)
        content += "q 0 0 100 100 re W n\n";
    for (int i = 0; i < 110; ++i)
        content += "Q\n";
    // The red fill runs after the 110 inner clips are popped but inside the outer one. The Q
    // behind it closes the outer clip, so the blue square is drawn unclipped.
    content += "1 0 0 rg 0 0 100 100 re f Q 0 0 1 rg 80 80 10 10 re f\n";
    QTemporaryDir dir;
    const QString path = fixtures::onePagePdf(dir.path(), "deep.pdf", content);
    const QImage ours = fixtures::renderPainter(path, 0, 1.0f);
    ASSERT_FALSE(ours.isNull());
    // Image rows count from the top while PDF coordinates count from the bottom: row 75 lies near
    // y = 25, and row 15 near y = 85, inside the blue square at 80..90.
    EXPECT_EQ(ours.pixel(25, 75), qRgb(255, 0, 0));      // inside the outer clip
    EXPECT_EQ(ours.pixel(75, 25), qRgb(255, 255, 255));  // outside it: still clipped
    EXPECT_EQ(ours.pixel(85, 15), qRgb(0, 0, 255));      // after it: drawn
}

// The even-odd rule leaves the inner disc empty; non-zero fills it.
TEST(PainterDevice, FillRuleDecidesTheInnerDisc)
{
    QTemporaryDir dir;
    // The two files have the same outlines and differ only in the painting operator, f* here and f
    // below.
    const QString eo = fixtures::onePagePdf(dir.path(), "eo.pdf",
                                            "1 0 0 rg " + circle(50, 50, 40) + circle(50, 50, 20) + "f*");
    const QString nz = fixtures::onePagePdf(dir.path(), "nz.pdf",
                                            "1 0 0 rg " + circle(50, 50, 40) + circle(50, 50, 20) + "f");
    EXPECT_EQ(fixtures::renderPainter(eo, 0, 1.0f).pixel(50, 50), qRgb(255, 255, 255));
    // 30 units from the centre, between the radii 20 and 40, so the ring is filled under the
    // even-odd rule too.
    EXPECT_EQ(fixtures::renderPainter(eo, 0, 1.0f).pixel(50, 20), qRgb(255, 0, 0));
    EXPECT_EQ(fixtures::renderPainter(nz, 0, 1.0f).pixel(50, 50), qRgb(255, 0, 0));
}

// Painting onto a QPdfWriter gives a vector page that renders like the original.
TEST(PainterDevice, VectorOutputRendersLikeTheSource)
{
    QTemporaryDir dir;
    const QString source = fixtures::onePagePdf(
        dir.path(), "src.pdf",
        "0 0 1 rg " + circle(50, 50, 30) + "f 0 g 2 w 10 10 m 90 20 l S "
        "BT /F1 20 Tf 10 70 Td (Vector) Tj ET",
        kHelvetica);
    const QString written = dir.filePath("written.pdf");
    {
        // The enclosing block ends the painter and then the writer, in reverse order of
        // declaration, which completes the file before it is read back below.
        QPdfWriter writer(written);
        // Size and margins are set before the painter begins, so that they apply to the first
        // page. The page matches the source's 100 by 100 points, which the size comparison below
        // requires.
        writer.setPageSize(QPageSize(QSizeF(100, 100), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 72 dpi one device unit is one point, which fits the zoom of 1.0 used for the bounds
        // and the painting.
        writer.setResolution(72);
        QPainter painter(&writer);
        ASSERT_TRUE(painter.isActive());
        const QRect bounds = fixtures::pageBounds(source, 0, 1.0f);
        ASSERT_FALSE(bounds.isEmpty());
        ASSERT_TRUE(fixtures::paintPage(source, 0, 1.0f, &painter, bounds));
    }
    // Both files go through the same renderer, so a difference in the pictures comes from the
    // written PDF and not from the rasteriser.
    const QImage a = fixtures::renderStock(source, 0, 2.0f);
    const QImage b = fixtures::renderStock(written, 0, 2.0f);
    ASSERT_EQ(a.size(), b.size());
    // Lower than the other floors: 24 dB allows a root-mean-square error of about 16 levels out of
    // 255.
    EXPECT_GE(fixtures::psnr(a, b), 24.0);
}

} // namespace
