// SPDX-License-Identifier: AGPL-3.0-or-later
// The object facade over a three-page PDF: lifetime, text and rectangle selection in both
// directions and over pages, copying text (a stale selection does not override a rectangle
// copy; full-width letters), search with replaced page text, links, annotation dictionaries
// with their strings decoded, a rotated page, pages borrowed from a linked view, page images
// drawn into buffers let go of, and the load-error notification; and selections begun inside
// a word of the corpus newsletter, or beginning or ending on a letter of its ligatures.

#include "FitzFixtures.h"

#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/DisplayModel.h>
#include <engine/fitz/PdfApi.h>
#include <engine/fitz/PdfEngine.h>
#include <engine/fitz/TextSearch.h>
#include <platform/foundation/NotificationCenter.h>

#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <map>

namespace {

struct Host
{
    std::map<int, std::pair<long, int>> borrowed; // page → (view, page there)
    QVariantList linkedViews;
};

long onGetLinkPdf(void *user, int pageNo, int *linkPageNo)
{
    auto &b = static_cast<Host *>(user)->borrowed;
    auto it = b.find(pageNo);
    if (it == b.end())
        return 0;
    *linkPageNo = it->second.second;
    return it->second.first;
}

int onGetPageNoOfLinkPdf(void *user, long view, int linkPageNo, int)
{
    for (const auto &[page, where] : static_cast<Host *>(user)->borrowed)
        if (where.first == view && where.second == linkPageNo)
            return page;
    return 0;
}

void onGetLinkPdfArray(void *user, void **out)
{
    auto *host = static_cast<Host *>(user);
    *out = host->linkedViews.isEmpty() ? nullptr : &host->linkedViews;
}

QByteArray textStream(const QByteArray &ops)
{
    return fixtures::stream("<< >>", "BT /F1 10 Tf " + ops + " ET");
}

QString writeDocument(const QString &dir)
{
    return fixtures::writePdf(
        dir, "doc.pdf",
        {"<< /Type /Catalog /Pages 2 0 R /Outlines 15 0 R >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 6 0 R /Contents 7 0 R "
         "/Annots [9 0 R 10 0 R 11 0 R 12 0 R] >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 6 0 R /Contents 8 0 R >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Resources 6 0 R "
         "/Contents 13 0 R >>",
         "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
         "/Encoding /WinAnsiEncoding >> >> >>",
         textStream("72 700 Td (Hello world) Tj 0 -20 Td (second line.) Tj"),
         textStream("72 700 Td (cat and dog) Tj"),
         "<< /Type /Annot /Subtype /Link /Rect [72 600 172 620] /Border [0 0 0] "
         "/A << /S /URI /URI (http://example.com/) >> >>",
         "<< /Type /Annot /Subtype /Link /Rect [72 560 172 580] /Border [0 0 0] "
         "/A << /S /URI /URI (mailto:someone@example.com) >> >>",
         "<< /Type /Annot /Subtype /Link /Rect [72 520 172 540] /Border [0 0 0] "
         "/Dest [4 0 R /Fit] >>",
         "<< /Type /Annot /Subtype /Text /Rect [320 300 300 320] /Name /Comment "
         "/Contents <FEFF00480069> /T (caf\\351) /Parent 3 0 R /Open false "
         "/First 14 0 R /Second 14 0 R >>",
         textStream("72 700 Td (Rotated text) Tj"), "<< /Shared 1 >>",
         "<< /Type /Outlines /First 16 0 R /Last 16 0 R /Count 1 >>",
         "<< /Title (Chapter) /Parent 15 0 R /Dest [4 0 R /Fit] >>"});
}

class Facade : public testing::Test
{
protected:
    void SetUp() override
    {
        m_api = PDF_CreateAPI();
        m_path = writeDocument(m_dir.path());
        m_view = open(&m_host);
        m_facade = PdfObjCAPI::initWithViewHandle(m_view);
        ASSERT_TRUE(m_facade);
    }
    void TearDown() override
    {
        m_facade.reset();
        for (long v : m_extraViews)
            PDF_UnlockRefView(v);
        PDF_UnlockRefView(m_view);
        PDF_DestroyAPI(m_api);
    }
    long open(Host *host)
    {
        PDFViewNotifyCallback cb{};
        cb.userData = host;
        cb.GetLinkPdf = onGetLinkPdf;
        cb.GetPageNoOfLinkPdf = onGetPageNoOfLinkPdf;
        cb.GetLinkPdfArray = onGetLinkPdfArray;
        const std::u16string name = m_path.toStdU16String();
        return PDF_CreateView(m_api, reinterpret_cast<const uint16_t *>(name.c_str()), &cb, 4, 1,
                              800, 600);
    }
    static QVariantMap sel(int page, QRectF rect) { return {{"pageNo", page}, {"rect", rect}}; }
    static QList<int> pages(const QVariantList &answer, const char *key = "pageNo")
    {
        QList<int> out;
        for (const QVariant &v : answer)
            out.append(v.toMap().value(key).toInt());
        return out;
    }

    QTemporaryDir m_dir;
    QString m_path;
    Host m_host;
    long m_api = 0;
    long m_view = 0;
    std::vector<long> m_extraViews;
    std::unique_ptr<PdfObjCAPI> m_facade;
};

TEST_F(Facade, RefusesMissingViewsAndKeepsTheViewAlive)
{
    EXPECT_EQ(PdfObjCAPI::initWithViewHandle(0), nullptr);
    auto second = PdfObjCAPI::initWithViewHandleContainer(m_view, std::make_shared<int>(7));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->innerHandler(), m_view);
    second.reset();
    EXPECT_TRUE(PDF_IsValid(m_view));
    EXPECT_EQ(m_facade->pageCount(), 3);
    EXPECT_EQ(m_facade->mediaRectForPage(1).width(), 612);
    EXPECT_EQ(m_facade->getPdfRotation(3), 90);
    m_facade->freePage(0); // outside the document: nothing happens
    m_facade->freePage(99);
}

TEST_F(Facade, TextSelectionOverPagesIsTheSameInBothDirections)
{
    const PDF_Selection forward{1, 72, 705, 2, 100, 705};
    const PDF_Selection backward{2, 100, 705, 1, 72, 705};
    const QVariantList f = m_facade->selectTextRectTextSelModeWholeWord(forward, true, true);
    EXPECT_EQ(pages(f), (QList<int>{1, 1, 2}));
    EXPECT_EQ(m_facade->copySelToText(f), "Hello world second line.\r\ncat and");
    const QVariantList b = m_facade->selectTextRectTextSelModeWholeWord(backward, true, true);
    EXPECT_EQ(b, f);
    // A page past the document is no text page.
    EXPECT_TRUE(
        m_facade->selectTextRectTextSelModeWholeWord({1, 72, 705, 9, 1, 1}, true, false).isEmpty());
}

TEST_F(Facade, StaleSelectionDoesNotOverrideRectangleCopy)
{
    const QVariantList words = m_facade->selectWordXY(1, 75, 705);
    ASSERT_EQ(words.size(), 1);
    EXPECT_EQ(m_facade->copySelToText(words), "Hello");
    const QVariantList other{sel(2, QRectF(70, 695, 200, 20))};
    EXPECT_EQ(m_facade->copySelToText(other), "cat and dog");
    m_facade->selReset();
    EXPECT_EQ(m_facade->copySelToText(words), "Hello");
}

TEST_F(Facade, RectangleSelectionOverPagesAndItsBounds)
{
    const PDF_Selection drag{1, 70, 120, 2, 200, 650};
    const QVariantList r = m_facade->selectTextRectTextSelModeWholeWord(drag, false, false);
    ASSERT_EQ(pages(r), (QList<int>{1, 2}));
    const QRectF first = r[0].toMap().value("rect").toRectF();
    const QRectF second = r[1].toMap().value("rect").toRectF();
    EXPECT_EQ(first, QRectF(70, 0, 130, 120));    // down to the bottom of page 1
    EXPECT_EQ(second, QRectF(70, 650, 130, 142)); // from the top of page 2
    const PDF_Selection back = m_facade->rectFromSelection(r);
    EXPECT_EQ(back.startPage, 1);
    EXPECT_DOUBLE_EQ(back.startX, 70);
    EXPECT_DOUBLE_EQ(back.startY, 120);
    EXPECT_EQ(back.endPage, 2);
    EXPECT_DOUBLE_EQ(back.endX, 200);
    EXPECT_DOUBLE_EQ(back.endY, 650);
}

TEST_F(Facade, CopiedTextTurnsFullWidthLettersToAsciiKeepingAttributes)
{
    const QVariantList line{QVariantMap{{"char", 0xFF21}, {"rect", QRectF(10, 10, 10, 10)}},
                            QVariantMap{{"char", 0xFF22}, {"rect", QRectF(20, 10, 10, 10)}},
                            QVariantMap{{"char", 0xFF43}, {"rect", QRectF(30, 10, 10, 10)}}};
    m_facade->setTextContentForPageNo({QVariant(line)}, 2);
    const auto contents = m_facade->textContentsForPageNo(2);
    ASSERT_TRUE(contents);
    ASSERT_EQ(contents->size(), 1);
    EXPECT_EQ(contents->at(0).toList().size(), 3);
    const auto text = m_facade->copySelToAttributedTextForceFromSelections(
        {sel(2, QRectF(0, 0, 100, 100))}, true);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->string(), "ABc");
    EXPECT_EQ(text->attributeAt("char_rect", 2).toRectF(), QRectF(30, 10, 10, 10));
    EXPECT_EQ(text->attributeAt("char_page", 0).toInt(), 2);
}

TEST_F(Facade, SearchPagesThroughHitsAndSearchesReplacedText)
{
    std::vector<int> seen;
    PdfObjCAPI *facade = m_facade.get();
    auto block = [&](int page, int) {
        seen.push_back(page);
        if (page == 1) // as a recogniser would: the search sees this text instead
            facade->setTextContentForSearchForPageNo(
                {QVariant(
                    QVariantList{QVariantMap{{"char", 'c'}, {"rect", QRectF(0, 0, 10, 10)}},
                                 QVariantMap{{"char", 'a'}, {"rect", QRectF(10, 0, 10, 10)}},
                                 QVariantMap{{"char", 't'}, {"rect", QRectF(20, 0, 10, 10)}}})},
                1);
    };
    const QVariantList first = m_facade->searchFirstTextBlock("cat ", block);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].toMap().value("page").toInt(), 1);
    const QVariantList next = m_facade->searchNext();
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0].toMap().value("page").toInt(), 2);
    EXPECT_TRUE(m_facade->searchNext().isEmpty());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(m_facade->hasTextCache(2)); // the search cache is not the selection's
}

TEST_F(Facade, LinksKeepPagesAndWebAddressesOnly)
{
    const QVariantList links = m_facade->getPdfLinks(1);
    ASSERT_EQ(links.size(), 2);
    QVariantMap web, page;
    for (const QVariant &v : links)
        (v.toMap().value("type") == "LaunchURL" ? web : page) = v.toMap();
    EXPECT_EQ(web.value("URL").toString(), "http://example.com/");
    EXPECT_EQ(page.value("type").toString(), "ScrollTo");
    EXPECT_EQ(page.value("pageNo").toInt(), 2);
    EXPECT_EQ(page.value("rect").toRectF(), QRectF(72, 520, 100, 20));
    const QVariantMap followed = m_facade->goPdfLinkPageNo(QPointF(100, 530), 1);
    EXPECT_EQ(followed.value("pageNo").toInt(), 2);
    EXPECT_FALSE(followed.contains("rect"));
    EXPECT_TRUE(m_facade->getPdfComments(9).isEmpty());
}

TEST_F(Facade, AnnotationDictionariesDecodeTextStrings)
{
    QList<QVariantMap> annots;
    m_facade->getPdfAnnotsBlock(1, [&](const QVariantMap &a) { annots.append(a); });
    ASSERT_EQ(annots.size(), 1); // links are the page's links, not annotations here
    const QVariantMap &text = annots[0];
    EXPECT_EQ(text.value("subtype").toString(), "Text");
    EXPECT_EQ(text.value("name").toString(), "Comment");
    EXPECT_EQ(text.value("contents").toString(), "Hi");                // UTF-16BE
    EXPECT_EQ(text.value("rect").toRectF(), QRectF(300, 300, 20, 20)); // corners ordered
    const QVariantMap info = text.value("info").toMap();
    EXPECT_EQ(info.value("T").toString(), QString::fromUtf8("caf\u00e9")); // PDFDocEncoding
    EXPECT_FALSE(info.contains("Parent"));
    EXPECT_EQ(info.value("Open").typeId(), QMetaType::Bool);
    // One object referred to twice is converted once: the later reference is left out.
    EXPECT_NE(info.contains("First"), info.contains("Second"));
    const QVariantMap ref = info.value(info.contains("First") ? "First" : "Second").toMap();
    EXPECT_EQ(ref.value("Numgen").toList(), (QVariantList{14, 0}));
    EXPECT_EQ(ref.value("Indirect").toMap().value("Shared").toLongLong(), 1);
    const QImage image = m_facade->copyAnnotToBitmap(text);
    EXPECT_FALSE(image.isNull());
}

TEST_F(Facade, ContentsEntriesWithoutChildrenHaveTwoKeys)
{
    const auto toc = m_facade->getTOC();
    ASSERT_TRUE(toc);
    ASSERT_EQ(toc->size(), 1);
    const QVariantMap entry = toc->at(0).toMap();
    EXPECT_EQ(entry.keys(), (QStringList{"link", "title"}));
    EXPECT_EQ(entry.value("title").toString(), "Chapter");
    EXPECT_EQ(entry.value("link").toInt(), 2);
}

TEST_F(Facade, ViewSpaceFollowsThePageRotation)
{
    auto *model = static_cast<DisplayModel *>(PDF_GetInnerObject(m_view));
    ASSERT_TRUE(model);
    // Page 3 is turned by 90°: its view is 792 wide and 612 high.
    const QlPoint<double> v = cvtToView(model, {100, 700}, 3);
    EXPECT_DOUBLE_EQ(v.x, 700);
    EXPECT_DOUBLE_EQ(v.y, 100);
    for (int page : {1, 3}) {
        const QlPoint<double> back = viewToCvt(model, cvtToView(model, {123, 456}, page), page);
        EXPECT_DOUBLE_EQ(back.x, 123);
        EXPECT_DOUBLE_EQ(back.y, 456);
    }
    // Three pages in a rectangle drag, and a map entry that shrinks the middle page's box.
    const QMap<int, QRectF> boxes{{2, QRectF(0, 0, 100, 100)}};
    const auto records = SelectionOnPage::FromRectangle(model, {1, 50, 100, 3, 300, 400}, &boxes);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].page, 3);
    EXPECT_EQ(records[2].page, 1);
    EXPECT_DOUBLE_EQ(records[1].rect.dx, 50); // x from 50 to the box's right edge at 100
    EXPECT_DOUBLE_EQ(records[1].rect.dy, 100);
    EXPECT_TRUE(
        SelectionOnPage::FromRectangle(model, {1, 700, 900, 1, 800, 1000}, nullptr).empty());
}

TEST_F(Facade, DisplayModelRegionTextAndShowingAHit)
{
    auto *model = static_cast<DisplayModel *>(PDF_GetInnerObject(m_view));
    ASSERT_TRUE(model);
    std::vector<GlyphChar> text;
    ASSERT_TRUE(model->getTextInRectRegion(1, {{70, 690, 200, 30}}, &text));
    EXPECT_EQ(glyphTextString(text), u"Hello world");
    EXPECT_EQ(text[0].page, 1);
    ASSERT_TRUE(
        model->getTextInPolygonRegion(2, {{60, 690}, {300, 690}, {300, 720}, {60, 720}}, &text));
    EXPECT_EQ(glyphTextString(text), u"cat and dog");

    const QVariantList hit = m_facade->searchFirstTextBlock("dog", {});
    ASSERT_EQ(hit.size(), 1);
    PDF_RelayoutView(m_view, 100, 0);
    PDF_GotoPage(m_view, 1);
    EXPECT_TRUE(model->ShowResultRectToScreen(model->textSearch()));
    model->RecalcVisibleParts();
    EXPECT_FALSE(model->ShowResultRectToScreen(model->textSearch())); // already in view
}

TEST_F(Facade, DisplayModelRegionTextTakesRepeatedGlyphsOnce)
{
    // Text drawn twice at one place (a fake bold) is one run of characters.
    m_path = fixtures::onePagePdf(
        m_dir.path(), "bold.pdf",
        "BT /F1 20 Tf 10 50 Td (AB) Tj ET BT /F1 20 Tf 10 50 Td (AB) Tj ET",
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>", {}, 200,
        100);
    Host host;
    const long view = open(&host);
    m_extraViews.push_back(view);
    auto *model = static_cast<DisplayModel *>(PDF_GetInnerObject(view));
    ASSERT_TRUE(model);
    std::vector<GlyphChar> text;
    ASSERT_TRUE(model->getTextInRectRegion(1, {{0, 0, 200, 100}}, &text));
    EXPECT_EQ(glyphTextString(text), u"AB");
    EXPECT_FALSE(model->getTextInRectRegion(2, {{0, 0, 200, 100}}, &text));
}

TEST_F(Facade, TextOfARotatedPage)
{
    const QString all =
        m_facade->copySelToTextForceFromSelections({sel(3, QRectF(0, 0, 612, 792))}, true);
    EXPECT_EQ(all, "Rotated text");
    EXPECT_TRUE(m_facade->verifyText(3));
    EXPECT_TRUE(m_facade->hasTextCache(3));
}

TEST_F(Facade, BorrowedPagesForwardToTheLinkedView)
{
    Host other;
    const long linked = open(&other);
    m_extraViews.push_back(linked);
    m_host.borrowed[4] = {linked, 2};
    m_host.linkedViews = {QVariant(qint64(linked))};
    const QVariantList word = m_facade->selectWordXY(4, 75, 705);
    ASSERT_EQ(word.size(), 1);
    EXPECT_EQ(word[0].toMap().value("pageNo").toInt(), 4);
    EXPECT_EQ(m_facade->copySelToText({sel(4, QRectF(70, 695, 200, 20))}), "cat and dog");
    EXPECT_TRUE(m_facade->isOverTextXY(4, 75, 702));
    EXPECT_FALSE(m_facade->isOverTextXY(5, 75, 702));
    const QVariantList hits = m_facade->searchFirstTextBlock("dog", {});
    ASSERT_EQ(hits.size(), 1); // the view's own hit on page 2
    const QVariantList external = m_facade->searchNext();
    ASSERT_EQ(external.size(), 1);
    EXPECT_EQ(external[0].toMap().value("page").toInt(), 4);
    EXPECT_TRUE(m_facade->searchNext().isEmpty());
}

TEST_F(Facade, PageImagesOfTheSameSizeReuseABufferAndShowOnlyTheirPage)
{
    std::unique_ptr<PdfEngine> opened(
        PdfEngine::CreateFromFileName(reinterpret_cast<const qz_wchar *>(m_path.utf16()), nullptr));
    ASSERT_TRUE(opened);
    BaseEngine *engine = opened.get();
    const QlRect<double> page{0, 0, 612, 792};
    const double zoom = 1.5; // 918 x 1188: large enough for a buffer of its own
    // The pages as drawn into fresh images, one after another while the first is held.
    QImage first = PdfObjCAPI::renderPage(engine, 1, zoom, page, false);
    const QImage second = PdfObjCAPI::renderPage(engine, 2, zoom, page, false);
    ASSERT_FALSE(first.isNull());
    ASSERT_NE(first, second);
    const QImage firstCopy = first.copy();
    const QImage secondCopy = second.copy();
    const uchar *firstBuffer = first.constBits();
    // Let go of, page 1's buffer takes the next page of its size; page 2 drawn there shows
    // page 2 alone, nothing of page 1.
    first = QImage();
    const QImage again = PdfObjCAPI::renderPage(engine, 2, zoom, page, false);
    EXPECT_EQ(again.constBits(), firstBuffer);
    EXPECT_EQ(again, secondCopy);
    EXPECT_NE(again, firstCopy);
}

TEST(FacadeNotifications, LoadErrorCarriesTheFileName)
{
    QObject observer;
    QString name;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "PdfLoadError", nullptr,
        [&](const Notification &n) { name = n.userInfo.value("fileName").toString(); });
    reportFileLoadingError(u"/tmp/no such.pdf");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !name.isEmpty(); }));
    EXPECT_EQ(name, "/tmp/no such.pdf");
}

// The first line of a page's text contents holding `word` at `from` or later with a few glyphs
// after it, and where in the line the word starts; an empty line where none does.
std::pair<QVariantList, int> lineHolding(const QVariantList &lines, const QString &word, int from)
{
    for (const QVariant &candidate : lines) {
        QString text;
        for (const QVariant &ch : candidate.toList())
            text += QChar(ch.toMap().value(QStringLiteral("char")).toInt());
        const int at = text.indexOf(word, from);
        if (at >= from && text.size() > at + word.size() + 3)
            return {candidate.toList(), at};
    }
    return {{}, -1};
}

} // namespace

// A selection begun inside a word of a real document starts at the glyph pressed, in its
// highlight and in its text alike. The corpus newsletter's fonts give each glyph a box an em
// wide, well into the next glyphs: the glyph with the nearest box centre is the one before.
TEST(FacadeCorpus, ASelectionBegunInsideAWordStartsAtTheGlyphPressed)
{
    const long api = PDF_CreateAPI();
    const std::u16string name = testsupport::corpusPath("pdf/ltnews20.pdf").toStdU16String();
    PDFViewNotifyCallback cb{};
    const long view =
        PDF_CreateView(api, reinterpret_cast<const uint16_t *>(name.c_str()), &cb, 4, 1, 800, 1000);
    auto facade = PdfObjCAPI::initWithViewHandle(view);
    ASSERT_TRUE(facade);
    const std::optional<QVariantList> lines = facade->textContentsForPageNo(1);
    ASSERT_TRUE(lines);
    const struct
    {
        const char *word;
        int glyph; // pressed, counted from the word's first
    } presses[] = {{"issue", 2}, {"marks", 2}, {"shifting", 3}, {"build", 2}, {"system", 3}, {"changes", 4}, {"repeat", 3}, {"releases", 4}, {"with", 2}};
    for (const auto &p : presses) {
        SCOPED_TRACE(p.word);
        const auto [line, at] = lineHolding(*lines, QString::fromLatin1(p.word), 0);
        ASSERT_FALSE(line.isEmpty()) << "no line of page 1 holds the word";
        const int g = at + p.glyph;
        auto box = [&](int i) { return line.at(i).toMap().value(QStringLiteral("rect")).toRectF(); };
        // Pressed in the middle of the glyph as drawn (from its origin to the next one's), and
        // dragged to the line's last glyph but one.
        const QPointF press((box(g).x() + box(g + 1).x()) / 2, box(g).center().y());
        const QPointF release = box(int(line.size()) - 2).center();
        const QVariantList selection = facade->selectTextRectTextSelModeWholeWord(
            PDF_Selection{1, press.x(), press.y(), 1, release.x(), release.y()}, true, false);
        ASSERT_FALSE(selection.isEmpty());
        const QRectF first = selection.first().toMap().value(QStringLiteral("rect")).toRectF();
        EXPECT_DOUBLE_EQ(first.left(), box(g).left()) << "the highlight starts elsewhere";
        const QString expected = QString::fromLatin1(p.word).mid(p.glyph);
        EXPECT_TRUE(facade->copySelToText(selection).startsWith(expected))
            << "the text reads " << facade->copySelToText(selection).toStdString();
    }
    facade.reset();
    PDF_UnlockRefView(view);
    PDF_DestroyAPI(api);
}

// Selections beginning or ending on a letter of a ligature ("fi", "ffi": one glyph for several
// letters) or beside one start or end at that letter, in the highlight and the text alike. A
// ligature's letters are drawn as equal parts of its glyph, which spans from its first letter's
// origin to the next letter's.
TEST(FacadeCorpus, SelectionsMeetLigaturesAtTheLetterPressed)
{
    const long api = PDF_CreateAPI();
    const std::u16string name = testsupport::corpusPath("pdf/ltnews20.pdf").toStdU16String();
    PDFViewNotifyCallback cb{};
    const long view =
        PDF_CreateView(api, reinterpret_cast<const uint16_t *>(name.c_str()), &cb, 4, 1, 800, 1000);
    auto facade = PdfObjCAPI::initWithViewHandle(view);
    ASSERT_TRUE(facade);
    const std::optional<QVariantList> lines = facade->textContentsForPageNo(1);
    ASSERT_TRUE(lines);
    enum End { Start, Finish };
    const struct
    {
        const char *word;
        int ligature, letters; // the ligature's first letter in the word, and its letters
        int letter;            // the letter pressed or released on
        End end;
    } cases[] = {
        {"first", 0, 2, 0, Start},       {"first", 0, 2, 1, Start},
        {"first", 0, 2, 2, Start},       {"sufficient", 2, 3, 1, Start},
        {"sufficient", 2, 3, 3, Start},  {"sufficient", 2, 3, 4, Start},
        {"sufficient", 2, 3, 5, Start},  {"officially", 1, 3, 2, Start},
        {"first", 0, 2, 0, Finish},      {"first", 0, 2, 1, Finish},
        {"sufficient", 2, 3, 1, Finish}, {"sufficient", 2, 3, 2, Finish},
        {"sufficient", 2, 3, 3, Finish}, {"sufficient", 2, 3, 4, Finish},
        {"officially", 1, 3, 3, Finish},
    };
    for (const auto &c : cases) {
        const QString word = QString::fromLatin1(c.word);
        SCOPED_TRACE(testing::Message() << c.word << " letter " << c.letter
                                        << (c.end == Start ? " start" : " end"));
        // Not at the line's start: the selections that end on a letter begin before the word.
        const auto [line, at] = lineHolding(*lines, word, 1);
        ASSERT_FALSE(line.isEmpty()) << "no line of page 1 holds the word within it";
        auto box = [&](int i) {
            return line.at(i).toMap().value(QStringLiteral("rect")).toRectF();
        };
        // Where the letter is drawn: from its origin to the next letter's, or its equal part of
        // the ligature's glyph.
        const int g = at + c.letter;
        double left = box(g).x(), right = box(g + 1).x();
        if (c.letter >= c.ligature && c.letter < c.ligature + c.letters) {
            const double from = box(at + c.ligature).x(), to = box(at + c.ligature + c.letters).x();
            const double part = (to - from) / c.letters;
            left = from + (c.letter - c.ligature) * part;
            right = left + part;
        }
        // Pressed in the letter's later half to start there and released in its earlier half
        // to end there: a selection leans a point back toward its other end.
        const double within = c.end == Start ? 0.75 : 0.25;
        const QPointF on(left + within * (right - left), box(g).center().y());
        const QPointF lineStart = box(0).center(), lineEnd = box(int(line.size()) - 2).center();
        const QPointF press = c.end == Start ? on : lineStart;
        const QPointF release = c.end == Start ? lineEnd : on;
        const QVariantList selection = facade->selectTextRectTextSelModeWholeWord(
            PDF_Selection{1, press.x(), press.y(), 1, release.x(), release.y()}, true, false);
        ASSERT_FALSE(selection.isEmpty());
        const QString text = facade->copySelToText(selection);
        if (c.end == Start) {
            const QRectF first = selection.first().toMap().value(QStringLiteral("rect")).toRectF();
            EXPECT_NEAR(first.left(), left, 1.0) << "the highlight starts elsewhere";
            EXPECT_TRUE(text.startsWith(word.mid(c.letter)))
                << "the text reads " << text.toStdString();
        } else {
            const QRectF last = selection.last().toMap().value(QStringLiteral("rect")).toRectF();
            EXPECT_NEAR(last.right(), right, 1.0) << "the highlight ends elsewhere";
            EXPECT_TRUE(text.endsWith(word.left(c.letter + 1)))
                << "the text reads " << text.toStdString();
        }
    }
    facade.reset();
    PDF_UnlockRefView(view);
    PDF_DestroyAPI(api);
}
