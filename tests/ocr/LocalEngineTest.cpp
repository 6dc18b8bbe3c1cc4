// SPDX-License-Identifier: AGPL-3.0-or-later
// The local engine on real pictures: a paragraph of a corpus PDF rendered at 2x reads back as
// the PDF's own text, each character box lands on its glyph, a Chinese line drawn with a CJK
// font reads back in the Chinese and English data, and a photograph reads as no text.
#include "TestSupport.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfApi.h>
#include <ocr/RecognitionText.h>
#include <ocr/RecognizerContainer.h>
#include <ocr/TesseractRecognizer.h>
#include <platform/text/AttributedString.h>

#include <QFont>
#include <QPainter>
#include <QRegularExpression>
#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

QStringList wordsOf(const QString &text)
{
    static const QRegularExpression kNotWord(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return text.toCaseFolded().split(kNotWord, Qt::SkipEmptyParts);
}

// The share of the reference's words found, in order, in the recognised words.
double wordSimilarity(const QStringList &reference, const QStringList &recognised)
{
    std::vector<std::vector<int>> lcs(reference.size() + 1, std::vector<int>(recognised.size() + 1, 0));
    for (qsizetype i = 1; i <= reference.size(); ++i)
        for (qsizetype j = 1; j <= recognised.size(); ++j)
            lcs[i][j] = reference.at(i - 1) == recognised.at(j - 1) ? lcs[i - 1][j - 1] + 1
                                                                     : std::max(lcs[i - 1][j], lcs[i][j - 1]);
    return reference.isEmpty() ? 0 : double(lcs[reference.size()][recognised.size()]) / reference.size();
}

RecognitionText::Joined recognise(RecognizerContainer &container, const QImage &picture, const QString &lan)
{
    const RecognitionText::PreparedPicture prepared = RecognitionText::prepare(picture, false);
    const RecognitionResult result = container.recognizeNow(prepared.jpeg, lan, true, false, {});
    EXPECT_EQ(result.value("status").toInt(), 200);
    return RecognitionText::joinWordsResult(result.value("result").toString().toUtf8());
}

class LocalEngine : public testing::Test
{
protected:
    void SetUp() override
    {
        m_api = PDF_CreateAPI();
        PDFViewNotifyCallback cb{};
        const std::u16string path = testsupport::corpusPath("pdf/ltnews20.pdf").toStdU16String();
        m_view = PDF_CreateView(m_api, reinterpret_cast<const uint16_t *>(path.c_str()), &cb, 4, 1, 800, 600);
        m_facade = PdfObjCAPI::initWithViewHandle(m_view);
        ASSERT_TRUE(m_facade);
    }
    void TearDown() override
    {
        m_facade.reset();
        PDF_UnlockRefView(m_view);
        PDF_DestroyAPI(m_api);
    }
    RecognizerContainer container; // the default configuration: the local engine
    long m_api = 0;
    long m_view = 0;
    std::unique_ptr<PdfObjCAPI> m_facade;
};

TEST_F(LocalEngine, AParagraphReadsBackAsThePdfsTextWithItsGlyphBoxes)
{
    // "The xspace package provides the command \\xspace ... Previously, writing"; page space
    // is the document's own: points, y growing upwards from the bottom edge.
    const int page = 1;
    const QRectF area(305, 219, 268, 84);
    const QVariantMap selection{{"pageNo", page}, {"rect", area}};
    const QImage picture = m_facade->copySelToBitmapZoom(selection, 2.0);
    ASSERT_FALSE(picture.isNull());
    ASSERT_NEAR(picture.width(), area.width() * 2, 2);
    const std::optional<AttributedString> pdfText =
        m_facade->copySelToAttributedTextForceFromSelections({selection}, true);
    ASSERT_TRUE(pdfText && !pdfText->isEmpty());

    const RecognitionText::Joined joined = recognise(container, picture, QStringLiteral("ENG"));
    const double similarity = wordSimilarity(wordsOf(pdfText->string()), wordsOf(joined.string));
    EXPECT_GE(similarity, 0.9) << joined.string.toStdString() << "\n--- PDF ---\n"
                               << pdfText->string().toStdString();

    // Every located character lies on a glyph of the page, within 5 points of its centre (glyph
    // boxes span the font's whole height; the picture is 2 pixels a point,
    // top down).
    QList<QRectF> glyphs;
    for (qsizetype i = 0; i < pdfText->string().size(); ++i) {
        const QRectF r = pdfText->attributeAt(QStringLiteral("char_rect"), i).toRectF();
        if (!r.isEmpty())
            glyphs.append(r);
    }
    ASSERT_FALSE(glyphs.isEmpty());
    ASSERT_EQ(joined.charList.size(), joined.string.size());
    int located = 0;
    for (const QVariant &v : joined.charList) {
        const QRectF px = v.toMap().value("rect").toRectF();
        if (px.isEmpty())
            continue;
        ++located;
        const QPointF centre(area.left() + px.center().x() / 2.0, area.bottom() - px.center().y() / 2.0);
        double nearest = 1e9;
        for (const QRectF &g : std::as_const(glyphs))
            nearest = std::min(nearest, QLineF(centre, g.center()).length());
        EXPECT_LE(nearest, 5.0) << "character " << v.toMap().value("char").toInt() << " at "
                                << centre.x() << "," << centre.y();
    }
    EXPECT_GT(located, 200);
}

TEST_F(LocalEngine, AChineseLineReadsBackWithTheChineseData)
{
    const QString line = QStringLiteral("文字识别让笔记更方便");
    QImage picture(760, 90, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(56);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(picture.rect().adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, line);
    }
    const RecognitionText::Joined joined = recognise(container, picture, QStringLiteral("CHN_ENG"));
    QString compact = joined.string;
    compact.remove(QLatin1Char(' '));
    EXPECT_GE(RecognitionText::fuzzyScore(compact, line), 0.8) << joined.string.toStdString();
    EXPECT_EQ(joined.charList.size(), joined.string.size());
}

// A rectangle cut from a page with photographs on it, rendered as an excerpt's picture is
// (pdf/photos.pdf; page space in points, y up from the bottom edge): a photograph without
// writing reads as no text at all, where the engine's noise would become the note's text;
// the captions and the heading beside them still read, alone or cut with part of a photograph.
struct PhotoRegion
{
    const char *what;
    QRectF area;
    double zoom;
    const char *text;
};

void PrintTo(const PhotoRegion &c, std::ostream *os)
{
    *os << c.what;
}

class PhotoRegions : public LocalEngine, public testing::WithParamInterface<PhotoRegion>
{
};

TEST_P(PhotoRegions, ReadOnlyTheirWords)
{
    const PhotoRegion c = GetParam();
    const std::u16string path = testsupport::corpusPath("pdf/photos.pdf").toStdU16String();
    PDFViewNotifyCallback cb{};
    const long view = PDF_CreateView(m_api, reinterpret_cast<const uint16_t *>(path.c_str()), &cb, 4, 1, 800, 600);
    std::unique_ptr<PdfObjCAPI> photos = PdfObjCAPI::initWithViewHandle(view);
    ASSERT_TRUE(photos);
    const QImage picture = photos->copySelToBitmapZoom({{"pageNo", 1}, {"rect", c.area}}, c.zoom);
    ASSERT_FALSE(picture.isNull());
    const RecognitionText::Joined joined = recognise(container, picture, QStringLiteral("ENG"));
    EXPECT_EQ(joined.string.toStdString(), c.text);
    EXPECT_EQ(joined.charList.size(), joined.string.size());
    photos.reset();
    PDF_UnlockRefView(view);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, PhotoRegions,
    testing::Values(PhotoRegion{"the lunar module photograph", {72, 480, 260, 234}, 3, ""},
                    PhotoRegion{"the lunar module photograph at 2x", {72, 480, 260, 234}, 2, ""},
                    PhotoRegion{"the module's body", {120, 520, 160, 150}, 3, ""},
                    PhotoRegion{"the photograph's bright corner", {250, 650, 80, 60}, 3, ""},
                    PhotoRegion{"the rocket photograph", {370, 480, 160, 204}, 3, ""},
                    PhotoRegion{"the launch tower", {375, 490, 60, 180}, 3, ""},
                    PhotoRegion{"a strip of the photograph", {300, 480, 40, 234}, 3, ""},
                    PhotoRegion{"the caption", {72, 440, 200, 40}, 3, "The lunar module over the Moon"},
                    PhotoRegion{"the caption at 2x", {72, 440, 200, 40}, 2, "The lunar module over the Moon"},
                    PhotoRegion{"the photograph's foot with its caption", {72, 440, 260, 120}, 3,
                                "The lunar module over the Moon"},
                    PhotoRegion{"the heading", {60, 770, 250, 40}, 3, "Pictures of the landing"}),
    [](const testing::TestParamInfo<PhotoRegion> &info) {
        std::string name;
        for (const char *c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

TEST(LocalEnginePage, APagePictureReadsBackAsLinesOfBoxedCharactersWithTheirSpaces)
{
    // Two lines drawn on a page-sized picture, as a scanned page is rendered for recognition.
    QImage picture(1240, 600, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(56);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(120, 200), QStringLiteral("Quartz lanterns glow brightly"));
        p.drawText(QPointF(120, 320), QStringLiteral("Seventeen purple harbours"));
    }
    RecognizerContainer container;
    const QVariantList lines = container.localEngines().recognizePageText(picture, "ENG");
    ASSERT_EQ(lines.size(), 2);
    QStringList texts;
    for (const QVariant &line : lines) {
        QString text;
        QRectF previous;
        for (const QVariant &c : line.toList()) {
            const QVariantMap m = c.toMap();
            text.append(QChar(char16_t(m.value("char").toUInt())));
            const QRectF box = m.value("rect").toRectF();
            // Every character has its place on the picture, left to right along its line.
            EXPECT_TRUE(QRectF(picture.rect()).contains(box)) << text.toStdString();
            if (!previous.isNull()) {
                EXPECT_GE(box.left(), previous.left()) << text.toStdString();
            }
            previous = box;
        }
        texts << text;
    }
    EXPECT_EQ(texts.at(0), "Quartz lanterns glow brightly");
    EXPECT_EQ(texts.at(1), "Seventeen purple harbours");
    // The first character sits where it was drawn: its baseline at 200, from x = 120.
    const QRectF q = lines.at(0).toList().at(0).toMap().value("rect").toRectF();
    EXPECT_NEAR(q.left(), 120, 12);
    EXPECT_NEAR(q.bottom(), 200, 14);
    EXPECT_TRUE(container.localEngines().recognizePageText(QImage(), "ENG").isEmpty());
}

// The lines of a page's text, each as its characters joined.
QStringList lineTexts(const QVariantList &lines)
{
    QStringList texts;
    for (const QVariant &line : lines) {
        QString text;
        for (const QVariant &c : line.toList())
            text.append(QChar(char16_t(c.toMap().value("char").toUInt())));
        texts << text;
    }
    return texts;
}

TEST(LocalEnginePage, APageScannedSidewaysOrUpsideDownReadsAsUpright)
{
    QImage upright(1240, 600, QImage::Format_RGB32);
    upright.fill(Qt::white);
    {
        QPainter p(&upright);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(56);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(120, 200), QStringLiteral("Quartz lanterns glow brightly"));
        p.drawText(QPointF(120, 320), QStringLiteral("Seventeen purple harbours"));
    }
    RecognizerContainer container;
    const QRectF drawnQ = container.localEngines().recognizePageText(upright, "ENG")
                              .at(0).toList().at(0).toMap().value("rect").toRectF();
    for (const int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const QTransform turn = QImage::trueMatrix(QTransform().rotate(degrees), upright.width(),
                                                   upright.height());
        const QImage scanned = upright.transformed(turn);
        const QVariantList lines = container.localEngines().recognizePageText(scanned, "ENG");
        EXPECT_EQ(lineTexts(lines).join(" | ").toStdString(),
                  "Quartz lanterns glow brightly | Seventeen purple harbours");
        if (lines.isEmpty())
            continue;
        // Each box is in the scanned picture's pixels: the first letter where the turn put it.
        const QRectF q = lines.at(0).toList().at(0).toMap().value("rect").toRectF();
        const QPointF want = turn.map(drawnQ.center());
        EXPECT_NEAR(q.center().x(), want.x(), 6);
        EXPECT_NEAR(q.center().y(), want.y(), 6);
        EXPECT_TRUE(QRectF(scanned.rect()).contains(q));
    }
}

TEST(LocalEngineData, CodesMapToInstalledDataOrEnglish)
{
    EXPECT_EQ(TesseractEngines::dataFor("CHN_ENG"), "chi_sim+eng");
    EXPECT_EQ(TesseractEngines::dataFor("ENG"), "eng");
    EXPECT_EQ(TesseractEngines::dataFor("KOR"), "eng"); // not installed here
    EXPECT_EQ(TesseractEngines::dataFor("XYZ"), "eng");
}

TEST(LocalEngineData, AnEmptyOrBlankPictureAnswersNoLines)
{
    RecognizerContainer container;
    QImage blank(40, 40, QImage::Format_RGB32);
    blank.fill(Qt::white);
    for (const QByteArray &bytes : {QByteArray(), RecognitionText::prepare(blank, false).jpeg}) {
        const RecognitionResult result = container.recognizeNow(bytes, "ENG", true, false, {});
        EXPECT_EQ(result.value("status").toInt(), 200);
        EXPECT_TRUE(RecognitionText::joinWordsResult(result.value("result").toString().toUtf8()).string.isEmpty());
    }
    EXPECT_EQ(RecognitionErrors::message(container.recognizeNow("not a picture", "ENG", false, false, {})),
              "Ocr failed");
}

} // namespace

