// SPDX-License-Identifier: AGPL-3.0-or-later
// Page text against poppler's pdftotext word boxes, letters of ligatures, large letters of turned
// lines under a press, web addresses found in text (end rules, overlap with existing links,
// addresses broken over lines), and elements under a point.

#include "FitzFixtures.h"

#include <engine/fitz/PageElements.h>
#include <engine/fitz/PdfEngine.h>
#include <engine/fitz/TextSelection.h>
#include <engine/runtime/QzOs.h>

#include <mupdf/fitz.h>

#include <TestSupport.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace {

std::unique_ptr<PdfEngine> openForText(const QString &path)
{
    const std::u16string name = path.toStdU16String();
    return std::unique_ptr<PdfEngine>(PdfEngine::CreateFromFileName(name.c_str(), nullptr));
}

const QByteArray kTextFont =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
    "/Encoding /WinAnsiEncoding >> >> >>";

struct Text
{
    QString text;
    std::vector<QlRect<int>> boxes;
};

Text extract(PdfEngine &engine, int pageNo)
{
    static const qz_wchar sep[] = {'\n', 0};
    QlRect<int> *coords = nullptr;
    qz_wchar *s = engine.ExtractPageText(pageNo, sep, &coords);
    Text t;
    if (!s)
        return t;
    t.text = QString::fromUtf16(s);
    t.boxes.assign(coords, coords + t.text.size());
    qz_free(s);
    delete[] coords;
    return t;
}

TEST(PageText, OneBoxPerCharacterAndZeroBoxesForSeparators)
{
    QTemporaryDir dir;
    const QString p = fixtures::onePagePdf(dir.path(), "t.pdf",
                                           "BT /F1 10 Tf 10 80 Td (Hello) Tj 0 -20 Td (World) Tj ET",
                                           kTextFont);
    auto engine = openForText(p);
    ASSERT_TRUE(engine);
    const Text t = extract(*engine, 1);
    EXPECT_EQ(t.text, "Hello\nWorld\n");
    ASSERT_EQ(t.boxes.size(), size_t(t.text.size()));
    EXPECT_EQ(t.boxes[5].dx, 0);                  // the separator
    EXPECT_NEAR(t.boxes[0].x, 10, 1);             // page space, y upward
    EXPECT_GT(t.boxes[0].y, t.boxes[6].y);        // "Hello" lies above "World"
    EXPECT_EQ(engine->ExtractPageText(2, nullptr), nullptr);
}

// Our word positions agree with poppler's: the first letter of each word starts where
// pdftotext says the word starts.
TEST(PageText, MatchesPdftotextWordBoxes)
{
    const QString p = testsupport::corpusPath("pdf/babel.pdf");
    QByteArray html;
    ASSERT_TRUE(fixtures::run("pdftotext", {"-bbox", "-f", "2", "-l", "2", p, "-"}, &html));
    auto engine = openForText(p);
    ASSERT_TRUE(engine);
    const Text t = extract(*engine, 2);
    ASSERT_FALSE(t.text.isEmpty());
    const double height = engine->PageMediabox(2).dy;
    const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([A-Za-z]{4,})</word>)re");
    int checked = 0;
    qsizetype from = 0;
    for (auto it = word.globalMatch(QString::fromUtf8(html)); it.hasNext() && checked < 40;) {
        const auto m = it.next();
        const qsizetype at = t.text.indexOf(m.captured(5), from);
        if (at < 0)
            continue;
        from = at + m.captured(5).size();
        const QlRect<int> &box = t.boxes[size_t(at)];
        EXPECT_NEAR(box.x, m.captured(1).toDouble(), 2.0) << m.captured(5).toStdString();
        // Poppler's y runs down from the top; ours up from the bottom. The two libraries take
        // a font's ascent and descent from different tables, so the boxes need only share
        // most of poppler's height.
        const double top = height - m.captured(2).toDouble();
        const double bottom = height - m.captured(4).toDouble();
        const double shared = std::min<double>(top, box.y + box.dy) - std::max<double>(bottom, box.y);
        EXPECT_GE(shared, 0.6 * (top - bottom)) << m.captured(5).toStdString();
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

// The corpus newsletter is set with ligatures ("fi", "ff", "ffi"): one glyph for several
// letters. Each letter has its own equal part of that glyph, one after the other, whether the
// extraction spells the ligature out or keeps its one code point; the glyph's letters together
// span it from where it begins to where the next letter begins.
class LigatureLetters : public testing::TestWithParam<int>
{
};

TEST_P(LigatureLetters, TakeEqualPartsOfTheirGlyph)
{
    auto engine = openForText(testsupport::corpusPath("pdf/ltnews20.pdf"));
    ASSERT_TRUE(engine);
    static const qz_wchar sep[] = {'\n', 0};
    QlRect<int> *coords = nullptr;
    qz_wchar *s = engine->ExtractPageText(1, sep, &coords, Target_View, GetParam());
    ASSERT_TRUE(s && coords);
    const QString text = QString::fromUtf16(s);
    const std::vector<QlRect<int>> boxes(coords, coords + text.size());
    qz_free(s);
    delete[] coords;
    const struct
    {
        const char *word;
        int ligature; // its first letter, counted from the word's first
        int letters;
    } words[] = {{"first", 0, 2}, {"sufficient", 2, 3}, {"officially", 1, 3}, {"different", 2, 2},
                 {"file", 0, 2}};
    for (const auto &w : words) {
        SCOPED_TRACE(w.word);
        const qsizetype at = text.indexOf(QLatin1String(w.word));
        ASSERT_GE(at, 0) << "the word is not spelled out in the page text";
        const size_t first = size_t(at + w.ligature), next = first + size_t(w.letters);
        const int glyph = boxes[next].x - boxes[first].x; // from the glyph to the next letter
        ASSERT_GT(glyph, w.letters);
        for (size_t i = first; i < next; ++i) {
            const double part = double(glyph) / w.letters;
            EXPECT_NEAR(boxes[i].x, boxes[first].x + double(i - first) * part, 1.0)
                << "letter " << i - first;
            EXPECT_NEAR(boxes[i].dx, part, 1.5) << "letter " << i - first;
            EXPECT_EQ(boxes[i].y, boxes[first].y);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PageText, LigatureLetters,
                         testing::Values(0, FZ_STEXT_PRESERVE_LIGATURES),
                         [](const auto &info) {
                             return std::string(info.param ? "kept" : "spelledOut");
                         });

// Large letters on a line turned any way on its page, the page's rotation standing it upright
// on screen: a press on the top of a tall letter, on the foot of a round one or on a capital is
// over that letter (a box tidied from the wrong side left the top of "d" or the foot of "o"
// outside every box).
class TurnedLetters : public testing::TestWithParam<int>
{
};

TEST_P(TurnedLetters, PressesOnTheirInkAreOverThem)
{
    const int turns = GetParam();
    // The line "Hold" in 40-point Helvetica, its baseline from (100, 300) when upright; turned
    // about the page's centre (300, 300).
    auto turn = [turns](double x, double y) {
        double u = x - 300, v = y - 300;
        for (int k = 0; k < turns; ++k)
            std::tie(u, v) = std::make_pair(-v, u);
        return std::make_pair(u + 300, v + 300);
    };
    const auto [ox, oy] = turn(100, 300);
    const int c[] = {1, 0, -1, 0}, s[] = {0, 1, 0, -1};
    const QByteArray matrix = QByteArray::number(c[turns]) + " " + QByteArray::number(s[turns]) + " "
                              + QByteArray::number(-s[turns]) + " " + QByteArray::number(c[turns])
                              + " " + QByteArray::number(ox) + " " + QByteArray::number(oy);
    QTemporaryDir dir;
    const QString p = fixtures::writePdf(
        dir.path(), "turned.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Rotate "
             + QByteArray::number(90 * turns) + " /Resources " + kTextFont + " /Contents 4 0 R >>",
         fixtures::stream("<< >>", "BT /F1 40 Tf " + matrix + " Tm (Hold) Tj ET")});
    auto engine = openForText(p);
    ASSERT_TRUE(engine);
    TextSelection sel(engine.get());
    // Upright: the stem of "d" near its top, the bowl of "o" at its foot, the top of "H".
    const struct
    {
        const char *where;
        double x, y;
        int glyph;
    } presses[] = {{"the top of d", 179, 326, 3}, {"the foot of o", 140, 302, 1},
                     {"the top of H", 103, 327, 0}};
    for (const auto &press : presses) {
        const auto [x, y] = turn(press.x, press.y);
        EXPECT_TRUE(sel.IsOverGlyph(1, x, y)) << press.where;
        EXPECT_EQ(sel.FindClosestGlyph(1, x, y), press.glyph) << press.where;
    }
}

INSTANTIATE_TEST_SUITE_P(PageText, TurnedLetters, testing::Values(0, 1, 2, 3),
                         [](const auto &info) { return std::to_string(info.param * 90); });

struct LinkCase
{
    const char *name;
    QByteArray content;
    QStringList uris;        // web links expected, in order
    int rects = -1;          // number of link rectangles, when it differs from uris
    QByteArray annots = {};
};

class WebAddresses : public testing::TestWithParam<LinkCase>
{
};

TEST_P(WebAddresses, BecomeLinks)
{
    const LinkCase &c = GetParam();
    QTemporaryDir dir;
    QList<QByteArray> extra;
    QByteArray resources = kTextFont;
    QString p;
    if (c.annots.isEmpty()) {
        p = fixtures::onePagePdf(dir.path(), "l.pdf", c.content, resources, {}, 300, 100);
    } else {
        p = fixtures::writePdf(
            dir.path(), "l.pdf",
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Resources " + resources
                 + " /Contents 4 0 R /Annots [5 0 R] >>",
             fixtures::stream("<< >>", c.content), c.annots});
    }
    auto engine = openForText(p);
    ASSERT_TRUE(engine);
    std::unique_ptr<Vec<PageElement *>> elements(engine->GetElements(1));
    QStringList uris;
    int rects = 0;
    for (PageElement *e : *elements) {
        const std::unique_ptr<PageElement> owned(e);
        PageDestination *link = e->AsLink();
        if (link && std::string(link->GetType() ? link->GetType() : "") == "LaunchURL") {
            qz_wchar *v = e->GetValue();
            const QString uri = QString::fromUtf16(v);
            qz_free(v);
            if (!c.annots.isEmpty() && uri == "http://annotated.example.org/")
                continue;   // the document's own link
            ++rects;
            if (!uris.contains(uri))
                uris << uri;
        }
    }
    EXPECT_EQ(uris, c.uris);
    EXPECT_EQ(rects, c.rects < 0 ? int(c.uris.size()) : c.rects);
}

QByteArray line(const QByteArray &text, int y = 80)
{
    return "BT /F1 10 Tf 10 " + QByteArray::number(y) + " Td (" + text + ") Tj ET\n";
}

INSTANTIATE_TEST_SUITE_P(
    Text, WebAddresses,
    testing::Values(
        LinkCase{"wwwWithFullStop", line("see www.example.com."), {"http://www.example.com"}},
        LinkCase{"https", line("at https://example.org/a?b=1, then"), {"https://example.org/a?b=1"}},
        LinkCase{"closingParenDropped", line("\\(http://a.org/x\\)"), {"http://a.org/x"}},
        LinkCase{"ownParenKept", line("http://a.org/f\\(x\\)"), {"http://a.org/f(x)"}},
        LinkCase{"afterLetter", line("xwww.example.com"), {}},
        LinkCase{"afterSlash", line("a/http://example.com"), {}},
        LinkCase{"noDotAfterFifth", line("www.abcde"), {}},
        LinkCase{"upperCaseScheme", line("SEE HTTPS://EXAMPLE.ORG/A NOW"),
                 {"HTTPS://EXAMPLE.ORG/A"}},
        LinkCase{"upperCaseWww", line("SEE WWW.EXAMPLE.ORG NOW"), {"http://WWW.EXAMPLE.ORG"}},
        LinkCase{"twoOnALine", line("www.one.org and http://two.org"),
                 {"http://www.one.org", "http://two.org"}},
        LinkCase{"brokenAfterSlash", line("read http://example.com/") + line("docs/page", 71),
                 {"http://example.com/docs/page"}, 2},
        LinkCase{"brokenAfterDotNotJoined", line("read www.example.") + line("com", 71), {}},
        LinkCase{"nextLineIsAnotherAddress",
                 line("read http://example.com/") + line("http://b.org", 71),
                 {"http://example.com/", "http://b.org"}},
        LinkCase{"alreadyLinked", line("see www.example.com here"), {}, 0,
                 "<< /Type /Annot /Subtype /Link /Rect [8 75 140 92] /Border [0 0 0] "
                 "/A << /S /URI /URI (http://annotated.example.org/) >> >>"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PageElements, LinkAndCommentUnderAPoint)
{
    QTemporaryDir dir;
    const QString p = fixtures::writePdf(
        dir.path(), "e.pdf",
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [4 0 R 5 0 R] >>",
         "<< /Type /Annot /Subtype /Link /Rect [10 10 50 30] /Dest [6 0 R /Fit] >>",
         "<< /Type /Annot /Subtype /Text /Rect [100 50 120 70] /Contents (Check this) >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"});
    auto engine = openForText(p);
    ASSERT_TRUE(engine);
    EXPECT_FALSE(engine->HasElements(1));
    std::unique_ptr<PageElement> link(engine->GetElementAtPos(1, {10, 10}));
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->AsLink());
    EXPECT_STREQ(link->AsLink()->GetType(), "ScrollTo");
    EXPECT_EQ(link->AsLink()->GetDestPageNo(), 2);
    EXPECT_EQ(link->GetPageNo(), 1);
    EXPECT_TRUE(engine->HasElements(1));
    EXPECT_FALSE(std::unique_ptr<PageElement>(engine->GetElementAtPos(1, {50, 20})));   // right edge
    EXPECT_FALSE(std::unique_ptr<PageElement>(engine->GetElementAtPos(1, {20, 30})));   // top edge
    std::unique_ptr<PageElement> note(engine->GetElementAtPos(1, {110, 60}));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->AsLink());
    qz_wchar *v = note->GetValue();
    EXPECT_EQ(QString::fromUtf16(v), "Check this");
    qz_free(v);
    std::unique_ptr<Vec<PageElement *>> all(engine->GetElements(1));
    ASSERT_EQ(all->Count(), 2);
    EXPECT_TRUE(all->At(0)->AsLink());     // links first, then comments
    EXPECT_FALSE(all->At(1)->AsLink());
    for (PageElement *e : *all)
        delete e;
}

} // namespace
