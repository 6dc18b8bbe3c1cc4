// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF engine on small fixtures and the corpus: opening (damaged files, passwords in R4 and
// R6 encryption, embedded PDFs), document properties, page boxes and rotation (also of pages
// the host describes), view matrices under rotation, the page-run cache, rendering through
// both devices, and the bound on pages kept loaded.

#include "FitzFixtures.h"

#include <engine/core/Str.h>
#include <engine/fitz/CPdfEngine.h>
#include <engine/fitz/FitzContext.h>
#include <engine/fitz/PdfEngine.h>
#include <engine/fitz/PdfObjects.h>
#include <engine/fitz/PdfToc.h>
#include <engine/runtime/QzOs.h>

#include <TestSupport.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern "C" {
#include <mupdf/fitz.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::u16string wide(const QString &s)
{
    return s.toStdU16String();
}

// A host answering every engine callback, with a scripted password and page descriptions.
class Host final : public DisplayModelCallback, public RenderImageCallback
{
public:
    QString password;
    bool returnPassword = true;
    bool saveKey = false;
    int passwordCalls = 0;
    double cropFx = -1;                 // < 0: leave the crop fractions alone
    bool describeBlank = false;

    qz_wchar *GetPassword(const qz_wchar *, uint8_t *, uint8_t *, bool *save) override
    {
        ++passwordCalls;
        *save = saveKey;
        if (!returnPassword)
            return nullptr;
        const std::u16string s = password.toStdU16String();
        auto *out = static_cast<qz_wchar *>(qz_malloc(int((s.size() + 1) * sizeof(qz_wchar))));
        std::copy(s.begin(), s.end(), out);
        out[s.size()] = 0;
        return out;
    }
    bool FindUpdateStatus(int, int) override { return true; }
    void Repaint() override {}
    void PageNoChanged(int) override {}
    bool GetMediaRect(int, double *x, double *y, double *dx, double *dy) override
    {
        if (!describeBlank)
            return false;
        *x = 0;
        *dx = 768;
        *dy = 300;
        *y = -300 - 10;
        return true;
    }
    bool GetCropRect(int, double *x, double *, double *, double *) override
    {
        if (cropFx >= 0)
            *x = cropFx;
        return true;
    }
    long GetLinkPdf(int, int *) override { return 0; }
    void UpdateScrollbars(QlSize<int>) override {}
    void RenderPage(int) override {}
    int GetScreenDPI() override { return 96; }
    void CleanUp(DisplayModel *) override {}

    QImage last;      // opaque copy
    QImage lastRaw;   // with alpha
    void *CreateRenderImageI(int, float, int, int, int, int, int, void *) override { return nullptr; }
    void *CreateRenderImage(void *pixels, int width, int height, void *) override
    {
        lastRaw = QImage(static_cast<uchar *>(pixels), width, height,
                         QImage::Format_RGBA8888_Premultiplied)
                      .convertToFormat(QImage::Format_ARGB32);
        last = lastRaw.convertToFormat(QImage::Format_RGB32);
        return new QImage(last);
    }
    bool DestroyRenderImage(void *image) override
    {
        delete static_cast<QImage *>(image);
        return true;
    }
    bool StretchBlt(void *, float, float, float, float, float, float, float, float) override
    {
        return true;
    }
};

std::unique_ptr<PdfEngine> open(const QString &path, PasswordUI *ui = nullptr)
{
    const std::u16string name = wide(path);
    return std::unique_ptr<PdfEngine>(PdfEngine::CreateFromFileName(name.c_str(), ui));
}

std::vector<std::u16string> g_loadErrors;
void recordLoadError(const qz_wchar *name)
{
    g_loadErrors.emplace_back(name);
}

// Pages: each entry is extra page-dictionary text (MediaBox, CropBox, Rotate …).
QString pagesPdf(const QString &dir, const QString &name, const QList<QByteArray> &pageDicts,
                 const QByteArray &catalogExtra = QByteArray(), const QByteArray &version = "1.7")
{
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < pageDicts.size(); ++i)
        kids += QByteArray::number(3 + 2 * i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pageDicts.size())
                   + " >>";
    for (int i = 0; i < pageDicts.size(); ++i) {
        objects << "<< /Type /Page /Parent 2 0 R " + pageDicts[i] + " /Contents "
                       + QByteArray::number(4 + 2 * i) + " 0 R >>";
        objects << fixtures::stream("<< >>", "0 0 1 rg 10 10 50 50 re f");
    }
    return fixtures::writePdf(dir, name, objects, QByteArray(), version);
}

class PdfEngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_loadErrors.clear();
        setPdfLoadErrorReporter(recordLoadError);
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override { setPdfLoadErrorReporter(nullptr); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

TEST_F(PdfEngineTest, MissingAndDamagedFilesReportAndFail)
{
    EXPECT_FALSE(open(path("missing.pdf")));
    QFile junk(path("junk.pdf"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("%PDF-1.4\nthis is not a document at all\n");
    junk.close();
    EXPECT_FALSE(open(path("junk.pdf")));
    QFile empty(path("empty.pdf"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_FALSE(open(path("empty.pdf")));
    ASSERT_EQ(g_loadErrors.size(), 3u);
    EXPECT_EQ(g_loadErrors[0], wide(path("missing.pdf")));
    EXPECT_FALSE(PdfEngine::CreateFromFileName(nullptr, nullptr));
}

TEST_F(PdfEngineTest, BoxesRotationAndCrop)
{
    const QString p = pagesPdf(m_dir.path(), "boxes.pdf",
                               {"/MediaBox [0 0 200 100]",
                                "/MediaBox [0 0 200 100] /CropBox [10 20 110 70] /Rotate 90",
                                "/MediaBox [0 0 0 0]",
                                "/MediaBox [0 0 0.5 100] /Rotate 360"});
    auto engine = open(p);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->PageCount(), 4);
    const QlRect<double> a = engine->PageMediabox(1);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.dx, 200);
    EXPECT_EQ(a.dy, 100);
    const QlRect<double> b = engine->PageMediabox(2);
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.y, 20);
    EXPECT_EQ(b.dx, 100);
    EXPECT_EQ(b.dy, 50);
    EXPECT_EQ(engine->PageRotation(2), 90);
    const QlRect<double> c = engine->PageMediabox(3);   // degenerate: a letter page
    EXPECT_EQ(c.dx, 612);
    EXPECT_EQ(c.dy, 792);
    const QlRect<double> d = engine->PageMediabox(4);   // under one unit wide
    EXPECT_EQ(d.dx, 0);
    EXPECT_EQ(d.dy, 0);
    EXPECT_EQ(engine->PageRotation(4), 360);            // reported unnormalised
    // Asked again, the answers are the same (boxes are read once and kept).
    EXPECT_EQ(engine->PageRotation(2), 90);
    EXPECT_EQ(engine->PageMediabox(2).dy, 50);
    EXPECT_EQ(engine->PageMediabox(4).dx, 0);
    EXPECT_EQ(engine->PageRotation(4), 360);
    engine->SetCropRect(QlRect<double>{0.5, 0, 0.5, 1});
    const QlRect<double> cropped = engine->PageMediabox(1);
    EXPECT_EQ(cropped.x, 100);
    EXPECT_EQ(cropped.dx, 100);
}

TEST_F(PdfEngineTest, BoxesAreReadWhenAskedAndEstimatedForALayout)
{
    // A hundred pages of one size but two: 50 tall and turned, 77 square.
    QList<QByteArray> pages;
    for (int p = 1; p <= 100; ++p)
        pages << (p == 50   ? QByteArray("/MediaBox [0 0 300 400] /Rotate 90")
                  : p == 77 ? QByteArray("/MediaBox [0 0 150 150]")
                            : QByteArray("/MediaBox [0 0 200 100]"));
    const QString p = pagesPdf(m_dir.path(), "long.pdf", pages);
    auto opened = open(p);
    ASSERT_TRUE(opened);
    auto *engine = dynamic_cast<CPdfEngine *>(opened.get());
    ASSERT_TRUE(engine);

    // Not read yet: the first page stands in for it.
    int rotation = -1;
    bool estimated = false;
    QlRect<double> box = engine->PageMediaboxOrEstimate(50, &rotation, &estimated);
    EXPECT_TRUE(estimated);
    EXPECT_EQ(box.dx, 200);
    EXPECT_EQ(box.dy, 100);
    EXPECT_EQ(rotation, 0);
    // Asked for itself, the page is read, and from then on it is no estimate.
    EXPECT_EQ(engine->PageMediabox(50).dy, 400);
    box = engine->PageMediaboxOrEstimate(50, &rotation, &estimated);
    EXPECT_FALSE(estimated);
    EXPECT_EQ(box.dx, 300);
    EXPECT_EQ(box.dy, 400);
    EXPECT_EQ(rotation, 90);
    // The engine's crop shapes an estimate as it shapes a read box.
    engine->SetCropRect(QlRect<double>{0.5, 0, 0.5, 1});
    EXPECT_EQ(engine->PageMediaboxOrEstimate(60, &rotation, &estimated).dx, 100);
    EXPECT_TRUE(estimated);
    engine->SetCropRect(QlRect<double>{0, 0, 1, 1});

    // A caller walking every page gets every page's own box (past the first few the rest are
    // read in one pass), and nothing is an estimate afterwards.
    for (int page = 1; page <= 100; ++page) {
        const QlRect<double> read = engine->PageMediabox(page);
        const double width = page == 50 ? 300 : page == 77 ? 150 : 200;
        EXPECT_EQ(read.dx, width) << page;
    }
    EXPECT_EQ(engine->PageRotation(50), 90);
    box = engine->PageMediaboxOrEstimate(100, &rotation, &estimated);
    EXPECT_FALSE(estimated);
    EXPECT_EQ(box.dy, 100);
}

TEST_F(PdfEngineTest, PagesBeyondTheDocumentComeFromTheHost)
{
    const QString p = pagesPdf(m_dir.path(), "one.pdf", {"/MediaBox [0 0 200 100]"});
    Host host;
    auto engine = open(p, &host);
    ASSERT_TRUE(engine);
    QlRect<double> blank = engine->PageMediabox(2);
    EXPECT_EQ(blank.x, 0);
    EXPECT_EQ(blank.y, -1024);
    EXPECT_EQ(blank.dx, 768);
    EXPECT_EQ(blank.dy, 1024);
    host.describeBlank = true;
    blank = engine->PageMediabox(5);
    EXPECT_EQ(blank.y, -310);
    EXPECT_EQ(blank.dy, 300);
    host.cropFx = 0.25;   // the host's crop replaces the engine's for every page
    EXPECT_EQ(engine->PageMediabox(1).x, 50);
    EXPECT_EQ(engine->PageRotation(2), 0);
}

struct RotationCase
{
    const char *name;
    int pageRotate;
    int rotation;
    double expectW, expectH;   // device size at zoom 2
};

class ViewMatrix : public testing::TestWithParam<RotationCase>
{
};

TEST_P(ViewMatrix, MapsThePageOntoTheDeviceAndBack)
{
    const RotationCase &c = GetParam();
    QTemporaryDir dir;
    const QString p = pagesPdf(dir.path(), "rot.pdf",
                               {"/MediaBox [0 0 200 100] /Rotate " + QByteArray::number(c.pageRotate)});
    auto engine = open(p);
    ASSERT_TRUE(engine);
    const QlRect<double> page = engine->PageMediabox(1);
    const QlRect<double> dev = engine->Transform(page, 1, 2.0f, c.rotation);
    EXPECT_NEAR(dev.x, 0, 1e-3);
    EXPECT_NEAR(dev.y, 0, 1e-3);
    EXPECT_NEAR(dev.dx, c.expectW, 1e-3);
    EXPECT_NEAR(dev.dy, c.expectH, 1e-3);
    for (const QlPoint<double> pt : {QlPoint<double>{0, 0}, QlPoint<double>{13.5, 77.25},
                                     QlPoint<double>{200, 100}}) {
        const QlPoint<double> there = engine->Transform(pt, 1, 2.0f, c.rotation);
        const QlPoint<double> back = engine->Transform(there, 1, 2.0f, c.rotation, true);
        EXPECT_NEAR(back.x, pt.x, 1e-3);
        EXPECT_NEAR(back.y, pt.y, 1e-3);
    }
    // The top-left corner of the unrotated page is at the device's origin only without turns.
    if ((c.pageRotate + c.rotation) % 360 == 0) {
        const QlPoint<double> tl = engine->Transform(QlPoint<double>{0, 100}, 1, 2.0f, c.rotation);
        EXPECT_NEAR(tl.x, 0, 1e-3);
        EXPECT_NEAR(tl.y, 0, 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Turns, ViewMatrix,
    testing::Values(RotationCase{"none", 0, 0, 400, 200}, RotationCase{"viewQuarter", 0, 90, 200, 400},
                    RotationCase{"viewHalf", 0, 180, 400, 200},
                    RotationCase{"pageQuarter", 90, 0, 200, 400},
                    RotationCase{"pageThreeQuartersPlusView", 270, 90, 400, 200},
                    RotationCase{"negativeView", 0, -90, 200, 400}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PdfEngineTest, PropertiesAndPreferredLayout)
{
    const QString p14 = pagesPdf(m_dir.path(), "v14.pdf", {"/MediaBox [0 0 10 10]"},
                                 "/PageLayout /TwoPageRight /ViewerPreferences << /Direction /R2L >>",
                                 "1.4");
    auto engine = open(p14);
    ASSERT_TRUE(engine);
    qz_wchar *version = engine->GetProperty("PdfVersion");
    ASSERT_TRUE(version);
    EXPECT_EQ(std::u16string(version), u"1.4");
    qz_free(version);
    EXPECT_EQ(engine->PreferredLayout(), 18);
    EXPECT_EQ(engine->GetProperty("Title"), nullptr);
    EXPECT_TRUE(engine->IsPrintingAllowed());

    const QString facing = pagesPdf(m_dir.path(), "facing.pdf", {"/MediaBox [0 0 10 10]"},
                                    "/PageLayout /TwoColumnLeft");
    EXPECT_EQ(open(facing)->PreferredLayout(), 1);
}

TEST_F(PdfEngineTest, InformationDictionaryTitle)
{
    const QString p = fixtures::writePdf(
        m_dir.path(), "info.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
         "<< /Title (Caf\xe9 notes) /Author <FEFF00C900740065> >>"},
        "/Info 4 0 R");
    auto engine = open(p);
    ASSERT_TRUE(engine);
    qz_wchar *title = engine->GetProperty("Title");
    ASSERT_TRUE(title);
    EXPECT_EQ(std::u16string(title), u"Café notes");
    qz_free(title);
    qz_wchar *author = engine->GetProperty("Author");
    ASSERT_TRUE(author);
    EXPECT_EQ(std::u16string(author), u"Éte");
    qz_free(author);
}

struct CryptCase
{
    const char *name;
    QStringList qpdfArgs;      // between the passwords and "--"
    const char *password;
};

class EncryptedDocument : public testing::TestWithParam<CryptCase>
{
};

TEST_P(EncryptedDocument, OpensWithThePasswordOnly)
{
    const CryptCase &c = GetParam();
    QTemporaryDir dir;
    const QString plain = pagesPdf(dir.path(), "plain.pdf", {"/MediaBox [0 0 100 100]"});
    const QString locked = dir.filePath("locked.pdf");
    QStringList args{"--encrypt", QString::fromUtf8(c.password), "owner-secret"};
    args += c.qpdfArgs;
    args << "--" << plain << locked;
    QByteArray out;
    ASSERT_TRUE(fixtures::run("qpdf", args, &out)) << out.constData();

    g_loadErrors.clear();
    setPdfLoadErrorReporter(recordLoadError);
    Host wrong;
    wrong.password = "not it";
    EXPECT_FALSE(open(locked, &wrong));
    EXPECT_EQ(wrong.passwordCalls, 1);   // asked once, no retry loop
    Host none;
    none.returnPassword = false;
    EXPECT_FALSE(open(locked, &none));
    EXPECT_FALSE(open(locked));
    EXPECT_TRUE(g_loadErrors.empty());   // a refused password is no load error
    setPdfLoadErrorReporter(nullptr);

    Host right;
    right.password = QString::fromUtf8(c.password);
    right.saveKey = true;
    auto engine = open(locked, &right);
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->PageCount(), 1);
    char *key = engine->GetDecryptionKey();
    ASSERT_TRUE(key);
    const QByteArray hex(key);
    qz_free(key);
    EXPECT_EQ(hex.size(), 96);
    QFile f(locked);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(hex.left(32), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex());

    std::unique_ptr<BaseEngine> clone(engine->Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->PageCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Revisions, EncryptedDocument,
    testing::Values(CryptCase{"aes128R4", {"128", "--use-aes=y"}, "secret"},
                    CryptCase{"aes128R4Latin", {"128", "--use-aes=y"}, "p\xc3\xa4sswort"},
                    CryptCase{"aes256R6", {"256"}, "secret"},
                    CryptCase{"aes256R6Unicode", {"256"}, "\xe5\xaf\x86\xe7\xa0\x81"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PdfEngineTest, PrintPermissionFollowsTheFile)
{
    const QString plain = pagesPdf(m_dir.path(), "plain.pdf", {"/MediaBox [0 0 100 100]"});
    const QString locked = path("noprint.pdf");
    ASSERT_TRUE(fixtures::run("qpdf", {"--encrypt", "", "owner", "256", "--print=none",
                                       "--extract=n", "--", plain, locked}));
    auto engine = open(locked);   // empty user password: no question asked
    ASSERT_TRUE(engine);
    EXPECT_FALSE(engine->IsPrintingAllowed());
    EXPECT_FALSE(engine->IsCopyingTextAllowed());
}

class Saver final : public LinkSaverUI
{
public:
    QByteArray bytes;
    bool SaveEmbedded(const unsigned char *data, int length) override
    {
        bytes = QByteArray(reinterpret_cast<const char *>(data), length);
        return true;
    }
};

// The object number of the first embedded file stream in a file qpdf wrote in its readable
// (QDF) form.
int embeddedObjectNumber(const QString &qdfFile)
{
    QFile f(qdfFile);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = f.readAll();
    const int at = text.indexOf("/Type /EmbeddedFile");
    if (at < 0)
        return 0;
    const int objAt = text.lastIndexOf(" 0 obj", at);
    const int start = text.lastIndexOf('\n', objAt) + 1;
    return text.mid(start, objAt - start).toInt();
}

TEST_F(PdfEngineTest, EmbeddedPdfOpensThroughItsObjectSuffix)
{
    const QString inner = pagesPdf(m_dir.path(), "inner.pdf",
                                   {"/MediaBox [0 0 100 100]", "/MediaBox [0 0 100 100]",
                                    "/MediaBox [0 0 300 100]"});
    const QString outerPlain = pagesPdf(m_dir.path(), "outer0.pdf", {"/MediaBox [0 0 50 50]"});
    const QString outer = path("outer.pdf");
    ASSERT_TRUE(fixtures::run("qpdf", {outerPlain, "--add-attachment", inner, "--", outer}));
    const QString qdf = path("outer.qdf.pdf");
    ASSERT_TRUE(fixtures::run("qpdf", {"--qdf", "--object-streams=disable", outer, qdf}));
    const int num = embeddedObjectNumber(qdf);
    ASSERT_GT(num, 0);

    auto engine = open(qdf + ":" + QString::number(num) + ":0");
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->PageCount(), 3);
    EXPECT_EQ(engine->PageMediabox(3).dx, 300);
    EXPECT_EQ(std::u16string(engine->FileName()), wide(qdf + ":" + QString::number(num) + ":0"));

    auto outerEngine = open(qdf);
    ASSERT_TRUE(outerEngine);
    Saver saver;
    EXPECT_TRUE(outerEngine->SaveEmbedded(num, saver));
    QFile innerFile(inner);
    ASSERT_TRUE(innerFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(saver.bytes, innerFile.readAll());

    // Not a pair of numbers: the whole name is a file name, which does not exist.
    EXPECT_FALSE(open(qdf + ":ab:0"));
    // A pair naming an object that is no stream fails.
    EXPECT_FALSE(open(qdf + ":1:0"));
}

TEST_F(PdfEngineTest, FileDataIsTheWholeFile)
{
    const QString p = pagesPdf(m_dir.path(), "data.pdf", {"/MediaBox [0 0 10 10]"});
    auto engine = open(p);
    ASSERT_TRUE(engine);
    size_t length = 0;
    unsigned char *data = engine->GetFileData(&length);
    ASSERT_TRUE(data);
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QByteArray(reinterpret_cast<char *>(data), int(length)), f.readAll());
    qz_free(data);
}

struct RenderCase
{
    const char *name;
    PageRenderer renderer;
    int rotation;
};

class EngineRendering : public testing::TestWithParam<RenderCase>
{
};

TEST_P(EngineRendering, MatchesMuPdfAndRespectsRotation)
{
    const RenderCase &c = GetParam();
    const QString p = testsupport::corpusPath("pdf/gnuplot.pdf");
    auto engine = open(p);
    ASSERT_TRUE(engine);
    engine->SetPageRenderer(c.renderer);
    Host host;
    std::unique_ptr<RenderedFitzBitmap> bmp(
        engine->RenderBitmap(&host, 1, 96.0 / 72, c.rotation, 1, nullptr));
    ASSERT_TRUE(bmp);
    const QImage stock = fixtures::renderStock(p, 0, 96.0f / 72);
    if (c.rotation % 180 == 0) {
        ASSERT_EQ(host.last.size(), stock.size());
    } else {
        ASSERT_EQ(host.last.width(), stock.height());
        ASSERT_EQ(host.last.height(), stock.width());
    }
    if (c.rotation == 0) {
        EXPECT_GE(fixtures::psnr(host.last, stock), 28.0);
        return;
    }
    // Turned pages: against MuPDF's own device drawing the same turned page.
    const QImage ours = host.last;
    engine->SetPageRenderer(PageRenderer::Stock);
    std::unique_ptr<RenderedFitzBitmap> reference(
        engine->RenderBitmap(&host, 1, 96.0 / 72, c.rotation, 1, nullptr));
    ASSERT_TRUE(reference);
    EXPECT_GE(fixtures::psnr(ours, host.last), 28.0);
    // And the turn goes the right way: the title, near the top of the upright page, is near
    // the right edge after a clockwise quarter turn.
    QTransform turn;
    turn.rotate(-c.rotation);
    EXPECT_GE(fixtures::psnr(ours.transformed(turn), stock), 20.0);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, EngineRendering,
    testing::Values(RenderCase{"painter", PageRenderer::Painter, 0},
                    RenderCase{"stock", PageRenderer::Stock, 0},
                    RenderCase{"painterQuarterTurn", PageRenderer::Painter, 90}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PdfEngineTest, PageAreaRendersOnlyThatArea)
{
    const QString p = pagesPdf(m_dir.path(), "area.pdf", {"/MediaBox [0 0 200 100]"});
    auto engine = open(p);
    ASSERT_TRUE(engine);
    Host host;
    QlRect<double> area{0, 0, 100, 50};   // bottom-left quarter, where the blue square is
    std::unique_ptr<RenderedFitzBitmap> bmp(engine->RenderBitmap(&host, 1, 1.0, 0, 1, nullptr, &area));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->width(), 100);
    EXPECT_EQ(bmp->height(), 50);
    EXPECT_EQ(host.last.pixel(30, 20), qRgb(0, 0, 255));   // page (30, 30)
    EXPECT_EQ(host.last.pixel(80, 45), qRgb(255, 255, 255));
}

// One caller-owned buffer, reused for pages of different sizes and content with rows wider
// than the page, holds exactly what a rendering of its own would; a buffer of the wrong size is
// refused untouched.
TEST_F(PdfEngineTest, RenderingIntoACallersReusedBuffer)
{
    QTemporaryDir dir;
    const QString p = fixtures::writePdf(
        dir.path(), "two.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 60] /Contents 4 0 R >>",
         fixtures::stream("<< >>", "1 0 0 rg 10 10 30 30 re f"),
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 90] /Contents 6 0 R >>",
         fixtures::stream("<< >>", "0 0 1 rg 0 0 20 20 re f")});
    for (PageRenderer renderer : {PageRenderer::Stock, PageRenderer::Painter}) {
        auto engine = open(p);
        ASSERT_TRUE(engine);
        engine->SetPageRenderer(renderer);
        constexpr int kStride = 1024;
        std::vector<unsigned char> buffer(size_t(kStride) * 200, 0xAB);
        for (int page : {1, 2, 1}) {
            int w = 0, h = 0;
            ASSERT_TRUE(engine->RenderSize(page, 1.5, 0, nullptr, &w, &h));
            EXPECT_EQ(QSize(w, h), page == 1 ? QSize(150, 90) : QSize(75, 135));
            ASSERT_TRUE(engine->RenderInto(buffer.data(), w, h, kStride, page, 1.5, 0));
            const QImage into = QImage(buffer.data(), w, h, kStride,
                                       QImage::Format_RGBA8888_Premultiplied)
                                    .convertToFormat(QImage::Format_RGB32);
            Host host;
            std::unique_ptr<RenderedFitzBitmap> own(
                engine->RenderBitmap(&host, page, 1.5, 0, 1, nullptr));
            ASSERT_TRUE(own);
            EXPECT_EQ(into, host.last) << "page " << page;
            // The same pixels as ARGB words, the order images are painted in.
            ASSERT_TRUE(engine->RenderInto(buffer.data(), w, h, kStride, page, 1.5, 0, nullptr,
                                           Target_View, nullptr, true));
            const QImage argb = QImage(buffer.data(), w, h, kStride,
                                       QImage::Format_ARGB32_Premultiplied)
                                    .convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(argb, into) << "page " << page;
        }
        std::vector<unsigned char> wrong(size_t(149) * 90 * 4, 0xAB);
        EXPECT_FALSE(engine->RenderInto(wrong.data(), 149, 90, 149 * 4, 1, 1.5, 0));
        EXPECT_EQ(std::count(wrong.begin(), wrong.end(), 0xAB), qsizetype(wrong.size()));
        EXPECT_FALSE(engine->RenderInto(buffer.data(), 150, 90, 100, 1, 1.5, 0));   // short rows
        int w = 0, h = 0;
        EXPECT_FALSE(engine->RenderSize(3, 1.5, 0, nullptr, &w, &h));
    }
}

TEST_F(PdfEngineTest, PagesKeptLoadedStayBounded)
{
    auto engine = open(testsupport::corpusPath("pdf/gnuplot.pdf"));
    ASSERT_TRUE(engine);
    engine->SetMaxLoadedPages(4);
    for (int page = 1; page <= engine->PageCount(); page += 7)
        ASSERT_TRUE(engine->BenchLoadPage(page));
    EXPECT_LE(engine->LoadedPageCount(), 4);
    EXPECT_TRUE(engine->BenchLoadPage(1));   // freed pages load again
}

// A collection between page turns (the reader runs one on every turn) lets the document drop
// fonts it will load anew; the glyph cache must not keep the dropped ones alive, or each turn
// adds copies. A page drawn again after the collections looks the same.
TEST_F(PdfEngineTest, CollectionsKeepTheGlyphCacheFontsBounded)
{
    auto engine = open(testsupport::corpusPath("pdf/gnuplot.pdf"));
    ASSERT_TRUE(engine);
    auto *pdf = dynamic_cast<CPdfEngine *>(engine.get());
    ASSERT_TRUE(pdf);
    Host host;
    auto render = [&](int page) {
        std::unique_ptr<RenderedFitzBitmap> own(engine->RenderBitmap(&host, page, 1.0, 0, 1, nullptr));
        return own ? host.last : QImage();
    };
    const QImage before = render(3);
    ASSERT_FALSE(before.isNull());
    // The same pages paged through again keep about as many fonts as the first time (what the
    // store holds varies a little from one collection to the next), not a new set each pass.
    int most[3] = {0, 0, 0};
    for (int pass = 0; pass < 3; ++pass) {
        for (int page = 21; page <= 40; ++page) {
            ASSERT_FALSE(render(page).isNull()) << page;
            engine->RunGC();
            most[pass] = std::max(most[pass], pdf->GlyphCacheFontCount());
        }
    }
    EXPECT_GT(most[0], 0);
    EXPECT_LE(most[2], 2 * most[0]);
    EXPECT_EQ(render(3), before);
}

// Store items of the test's own kind: whether MuPDF has let each go.
struct AgedItem
{
    fz_storable storable;
    bool *dropped;
};

void dropAgedItem(fz_context *, fz_storable *s)
{
    auto *item = reinterpret_cast<AgedItem *>(s);
    *item->dropped = true;
    delete item;
}

int agedHashKey(fz_context *, fz_store_hash *, void *)
{
    return 0;
}

void *agedKeepKey(fz_context *, void *key)
{
    return key;
}

void agedDropKey(fz_context *, void *) {}

int agedCompareKey(fz_context *, void *a, void *b)
{
    return a == b ? 0 : 1;
}

void agedFormatKey(fz_context *, char *buf, size_t size, void *)
{
    std::snprintf(buf, size, "(aged test item)");
}

const fz_store_type kAgedType = {"aged test item", agedHashKey, agedKeepKey, agedDropKey,
                                 agedCompareKey,   agedFormatKey, nullptr};

TEST(StoreAgeing, DropsOnlyWhatNoCollectionSinceAgeUsed)
{
    fz_context *ctx = fitz::threadContext();
    ASSERT_TRUE(ctx);
    // Start from a known point: whatever earlier work left unused goes first.
    for (int i = 0; i < 4; ++i)
        fitz::ageStore(ctx, 3);

    constexpr int kItems = 5;
    bool dropped[kItems] = {};
    void *keys[kItems] = {};
    for (int i = 0; i < kItems; ++i) {
        auto *item = new AgedItem;
        FZ_INIT_STORABLE(item, 1, dropAgedItem);
        item->dropped = &dropped[i];
        keys[i] = item;
        // Counted as large (nothing is allocated), so what may linger for one more
        // collection (less than a hundredth of the store) is none of them.
        fz_store_item(ctx, keys[i], item, 4 << 20, &kAgedType);
        fz_drop_storable(ctx, &item->storable);
    }
    auto use = [&](int i) {
        auto *found = static_cast<fz_storable *>(fz_find_item(ctx, dropAgedItem, keys[i], &kAgedType));
        ASSERT_TRUE(found) << i;
        fz_drop_storable(ctx, found);
    };
    // Item i is last used before collection i (item 0 never again, item 4 before every one).
    // After collection n, an item survives while it was used after collection n - 3.
    struct Case
    {
        int collection;
        bool gone[kItems];
    };
    const Case cases[] = {
        {1, {false, false, false, false, false}},
        {2, {false, false, false, false, false}},
        {3, {false, false, false, false, false}},
        {4, {true, true, false, false, false}},
        {5, {true, true, true, false, false}},
        {6, {true, true, true, true, false}},
    };
    for (const Case &c : cases) {
        for (int i = c.collection; i < kItems; ++i)
            use(i);
        fitz::ageStore(ctx, 3);
        for (int i = 0; i < kItems; ++i)
            EXPECT_EQ(dropped[i], c.gone[i]) << "collection " << c.collection << " item " << i;
    }
    for (int i = 0; i < 4; ++i)
        fitz::ageStore(ctx, 3);
    for (int i = 0; i < kItems; ++i)
        EXPECT_TRUE(dropped[i]) << i;
}

TEST_F(PdfEngineTest, ContentBoxAndImagePages)
{
    const QString p = fixtures::onePagePdf(
        m_dir.path(), "content.pdf", "0 g 20 30 40 10 re f", "<< >>", {}, 200, 100);
    auto engine = open(p);
    ASSERT_TRUE(engine);
    const QlRect<int> box = engine->PageContentBox(1);
    EXPECT_EQ(box.x, 20);
    EXPECT_EQ(box.y, 30);
    EXPECT_EQ(box.dx, 40);
    EXPECT_EQ(box.dy, 10);
    EXPECT_FALSE(engine->IsImagePage(1));

    const QString img = fixtures::onePagePdf(
        m_dir.path(), "image.pdf", "q 100 0 0 100 0 0 cm /Im1 Do Q",
        "<< /XObject << /Im1 5 0 R >> >>",
        {fixtures::stream("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 "
                          "/ColorSpace /DeviceGray /BitsPerComponent 8 >>",
                          QByteArray(1, '\x80'))});
    auto imageEngine = open(img);
    ASSERT_TRUE(imageEngine);
    EXPECT_TRUE(imageEngine->IsImagePage(1));
}

} // namespace

namespace {

TEST(PageRunCache, KeepsTheThreeMostRecentlyUsedRuns)
{
    QTemporaryDir dir;
    const QString p = pagesPdf(dir.path(), "runs.pdf",
                               {"/MediaBox [0 0 10 10]", "/MediaBox [0 0 10 10]",
                                "/MediaBox [0 0 10 10]", "/MediaBox [0 0 10 10]"});
    CPdfEngine engine;
    const std::u16string name = p.toStdU16String();
    ASSERT_TRUE(engine.load(name.c_str(), nullptr));
    fz_context *ctx = fitz::threadContext();
    auto touch = [&](int page) {
        PdfPageRun *run = engine.getPageRun(ctx, page, false);
        ASSERT_TRUE(run);
        engine.dropPageRun(ctx, run, false);
    };
    auto cached = [&](int page) {
        PdfPageRun *run = engine.getPageRun(ctx, page, true);
        if (run)
            engine.dropPageRun(ctx, run, false);
        return run != nullptr;
    };
    touch(1);
    touch(2);
    touch(3);
    touch(1);   // page 1 becomes the most recent: page 2 is now the oldest
    touch(4);
    EXPECT_FALSE(cached(2));
    EXPECT_TRUE(cached(1));
    EXPECT_TRUE(cached(3));
    EXPECT_TRUE(cached(4));

    // A run still held when it is evicted lives on for its holder.
    PdfPageRun *held = engine.getPageRun(ctx, 3, false);
    ASSERT_TRUE(held);
    touch(2);
    touch(1);
    touch(4);
    EXPECT_FALSE(cached(3));
    EXPECT_EQ(held->refs, 1);
    EXPECT_TRUE(held->list);
    engine.dropPageRun(ctx, held, false);
}

} // namespace

namespace {

// Several threads render through one engine at once (each with its own MuPDF context) and get
// the same pages as one thread alone.
TEST(EngineThreads, ConcurrentRenderingMatchesSerial)
{
    auto engine = open(testsupport::corpusPath("pdf/gnuplot.pdf"));
    ASSERT_TRUE(engine);
    constexpr int kPages = 9;
    std::vector<QImage> serial(kPages + 1);
    {
        Host host;
        for (int page = 1; page <= kPages; ++page) {
            std::unique_ptr<RenderedFitzBitmap> bmp(engine->RenderBitmap(&host, page, 0.75, 0, 1, nullptr));
            ASSERT_TRUE(bmp);
            serial[size_t(page)] = host.last;
        }
    }
    std::vector<std::vector<QImage>> results(3, std::vector<QImage>(kPages + 1));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            Host host;
            // Each thread walks the pages in its own order, so they meet on shared pages.
            for (int i = 0; i < kPages; ++i) {
                const int page = 1 + (i * (t + 1) + t) % kPages;
                std::unique_ptr<RenderedFitzBitmap> bmp(
                    engine->RenderBitmap(&host, page, 0.75, 0, 1, nullptr));
                if (bmp)
                    results[size_t(t)][size_t(page)] = host.last;
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < 3; ++t)
        for (int page = 1; page <= kPages; ++page) {
            const QImage &img = results[size_t(t)][size_t(page)];
            if (img.isNull())
                continue;   // this thread's order skipped the page
            EXPECT_GE(fixtures::psnr(img, serial[size_t(page)]), 60.0) << t << " " << page;
        }
}

// Releasing the outline runs a collection while renders on another thread load pages: the two
// take the page and document locks and must never end up each waiting for the other.
TEST(EngineThreads, ReleasingTheOutlineWhileRenderingDoesNotDeadlock)
{
    auto engine = open(testsupport::corpusPath("pdf/gnuplot.pdf"));
    ASSERT_TRUE(engine);
    auto *pdf = dynamic_cast<CPdfEngine *>(engine.get());
    ASSERT_TRUE(pdf);
    pdf->SetMaxLoadedPages(1);   // every render loads its page again
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread runner([&] {
        std::atomic<bool> stop{false};
        std::thread renderer([&] {
            Host host;
            for (int i = 0; !stop.load(); ++i) {
                std::unique_ptr<RenderedFitzBitmap> bmp(
                    pdf->RenderBitmap(&host, 1 + i % 40, 0.2, 0, 1, nullptr));
            }
        });
        for (int i = 0; i < 40; ++i) {
            delete pdf->GetToCTree();
            pdf->ReleaseToCTree();
        }
        stop.store(true);
        renderer.join();
        finished.set_value();
    });
    if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "the outline release and the renderer wait on each other";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    runner.join();
}

TEST(EngineThreads, CancelledRenderingYieldsNothing)
{
    auto engine = open(testsupport::corpusPath("pdf/gnuplot.pdf"));
    ASSERT_TRUE(engine);
    Host host;
    RenderCookie cookie;
    cookie.cancel();
    EXPECT_EQ(engine->RenderBitmapCancellable(&host, 1, 1.0, 0, nullptr, Target_View, &cookie),
              nullptr);
    RenderCookie fresh;
    std::unique_ptr<RenderedFitzBitmap> bmp(
        engine->RenderBitmapCancellable(&host, 1, 1.0, 0, nullptr, Target_View, &fresh));
    EXPECT_TRUE(bmp);
}

} // namespace

namespace {

// One annotation alone draws on a transparent background, without the page's own content.
TEST(EngineAnnotations, RenderingOneAnnotation)
{
    QTemporaryDir dir;
    const QString p = fixtures::writePdf(
        dir.path(), "annot.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Annots [5 0 R] >>",
         fixtures::stream("<< >>", "0 0 1 rg 0 0 40 40 re f"),
         "<< /Type /Annot /Subtype /Square /Rect [60 60 90 90] /C [1 0 0] /AP << /N 6 0 R >> >>",
         fixtures::stream("<< /Type /XObject /Subtype /Form /BBox [0 0 30 30] >>",
                          "1 0 0 rg 0 0 30 30 re f")});
    auto engine = open(p);
    ASSERT_TRUE(engine);
    Host host;
    std::unique_ptr<RenderedFitzBitmap> page(engine->RenderBitmap(&host, 1, 1.0, 0, 1, nullptr));
    ASSERT_TRUE(page);
    EXPECT_EQ(host.last.pixel(20, 80), qRgb(0, 0, 255));      // page content
    EXPECT_EQ(host.last.pixel(75, 25), qRgb(255, 0, 0));      // the annotation
    EXPECT_EQ(host.last.pixel(50, 50), qRgb(255, 255, 255));  // white page

    std::unique_ptr<Vec<void *>> annots(engine->GetAnnots(1));
    ASSERT_EQ(annots->Count(), 1);
    engine->SetRenderAnnot(annots->At(0));
    std::unique_ptr<RenderedFitzBitmap> alone(engine->RenderBitmap(&host, 1, 1.0, 0, 1, nullptr));
    ASSERT_TRUE(alone);
    EXPECT_EQ(host.last.pixel(75, 25), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(host.lastRaw.pixel(50, 50)), 0);          // transparent, not white
    EXPECT_EQ(qAlpha(host.lastRaw.pixel(20, 80)), 0);          // no page content
    engine->SetRenderAnnot(nullptr);
}

// Reading the annotations of every page of a long document keeps only the bounded set of
// pages loaded; the handles still read and draw their annotation after its page was freed.
TEST(EngineAnnotations, ReadingThemLeavesTheLoadedPagesBounded)
{
    constexpr int kPages = 40;
    QList<QByteArray> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", 
                                 fixtures::stream("<< >>", "0 0 1 rg 0 0 40 40 re f"),
                                 fixtures::stream("<< /Type /XObject /Subtype /Form /BBox [0 0 30 30] >>",
                                                  "1 0 0 rg 0 0 30 30 re f")};
    QByteArray kids;
    for (int i = 0; i < kPages; ++i) {
        const int page = int(objects.size()) + 1;
        kids += QByteArray::number(page) + " 0 R ";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 3 0 R "
                   "/Annots [" + QByteArray::number(page + 1) + " 0 R] >>"
                << "<< /Type /Annot /Subtype /Square /Rect [60 60 90 90] /C [1 0 0] "
                   "/Contents (note " + QByteArray::number(i + 1) + ") /AP << /N 4 0 R >> >>";
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(kPages) + " >>";
    QTemporaryDir dir;
    auto engine = open(fixtures::writePdf(dir.path(), "annots.pdf", objects));
    ASSERT_TRUE(engine);
    engine->SetMaxLoadedPages(4);
    std::vector<void *> first;
    for (int page = 1; page <= kPages; ++page) {
        std::unique_ptr<Vec<void *>> annots(engine->GetAnnots(page));
        ASSERT_EQ(annots->Count(), 1) << page;
        if (page == 1)
            first.push_back(annots->At(0));
    }
    EXPECT_LE(engine->LoadedPageCount(), 4);

    const PdfAnnotInfo info = readAnnotation(engine.get(), first[0]);
    const PdfValue *contents = nullptr;
    for (const auto &entry : info.info.dict)
        if (entry.first == "Contents")
            contents = &entry.second;
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->text, "note 1");
    EXPECT_EQ(info.rect.x, 60);
    EXPECT_EQ(info.rect.dx, 30);

    Host host;
    engine->SetRenderAnnot(first[0]);
    std::unique_ptr<RenderedFitzBitmap> alone(engine->RenderBitmap(&host, 1, 1.0, 0, 1, nullptr));
    engine->SetRenderAnnot(nullptr);
    ASSERT_TRUE(alone);
    EXPECT_EQ(host.last.pixel(75, 25), qRgb(255, 0, 0));
    EXPECT_LE(engine->LoadedPageCount(), 4);

    // A pointer that is not one of the engine's handles reads as nothing.
    int stranger = 0;
    EXPECT_EQ(readAnnotation(engine.get(), &stranger).info.kind, PdfValue::Kind::Null);
}

} // namespace
