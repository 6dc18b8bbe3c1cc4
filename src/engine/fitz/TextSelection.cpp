// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextSelection.h"

#include "PdfEngine.h"
#include "PolygonClip.h"

#include <engine/runtime/QzOs.h>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Glyph i belongs to block i / kBlock of blockBounds: 0 to 63 to the first, 64 to the second.
// regionText passes over a whole block when its bounds miss the region.
constexpr int kBlock = 64;

// Marks a unit without a box, such as the line breaks SetTextContent adds. Only x and dx are
// looked at. These units end a run in FillResultRects.
bool isEmptyGlyph(const QlRect<int> &r)
{
    return r.x == 0 && r.dx == 0;
}

// Space separators and tab.
bool isWhite(qz_wchar c)
{
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

bool isLineBreak(qz_wchar c)
{
    return c == '\n' || c == '\r';
}

// Also true for an empty text.
bool blankText(const std::u16string &text)
{
    return std::all_of(text.begin(), text.end(),
                       [](qz_wchar c) { return isWhite(c) || isLineBreak(c) || u_isspace(c); });
}

// Letter, mark or number.
bool isUnicodeAlnum(qz_wchar c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// ---- glyph boxes made readable ----

// Quarter turns of a box about the page's origin (page space, y upward).
QlRect<int> turnedClockwise(const QlRect<int> &r)
{
    // The box {10, 20, 5, 8} becomes {20, -15, 8, 5}, and turnedCounterClockwise makes the first
    // of the second again. makeReadable relies on the two undoing each other exactly.
    return QlRect<int>{r.y, -(r.x + r.dx), r.dy, r.dx};
}

QlRect<int> turnedCounterClockwise(const QlRect<int> &r)
{
    return QlRect<int>{-(r.y + r.dy), r.x, r.dy, r.dx};
}

// Quarter turns counter-clockwise from upright of the text a line holds, as its glyphs run
// from first to last. A line of one glyph, one whose ends do not stand side by side, or one of
// a right-to-left script (whose glyphs may come in reading order or in the order they stand)
// says nothing of its own: it is taken to stand upright on screen, turned in page space as
// the page's rotation turns it back.
int lineTurns(const std::u16string &text, const std::vector<QlRect<int>> &coords, size_t begin,
              size_t end, int pageRotation)
{
    // Brings any multiple of 90, also a negative one, into 0 to 3: -90 gives 3 and 450 gives 1.
    const int fallback = ((pageRotation / 90) % 4 + 4) % 4;
    size_t first = end, last = end;
    for (size_t i = begin; i < end; ++i) {
        if (isEmptyGlyph(coords[i]))
            continue;
        const UCharDirection d = u_charDirection(text[i]);
        if (d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC)
            return fallback;
        if (first == end)
            first = i;
        last = i;
    }
    if (first == end)
        return fallback;
    // The first and last glyphs of a line stand side by side in one band across the line.
    const QlRect<int> &a = coords[first], &b = coords[last];
    const bool sameRow = a.y < b.y + b.dy && b.y < a.y + a.dy;
    const bool sameColumn = a.x < b.x + b.dx && b.x < a.x + a.dx;
    // Overlap in both directions means one glyph, or two on top of each other; overlap in neither
    // means a diagonal. Neither case shows which way the line runs.
    if (sameRow == sameColumn)
        return fallback;
    // The centres decide: a last glyph to the right of the first gives 0, to the left 2. In a
    // column, a last glyph higher up gives 1 and a lower one 3, as y grows upward.
    if (sameRow)
        return b.x + b.dx / 2.0 > a.x + a.dx / 2.0 ? 0 : 2;
    return b.y + b.dy / 2.0 > a.y + a.dy / 2.0 ? 1 : 3;
}

// The readable size of one glyph box, the box seen with its letter upright (y upward): a
// narrow glyph widens along the line, a tall one loses height equally above and below (a
// box reaches from the font's descent to its ascent, with room to spare on both sides of
// the letters), a tiny one grows to be pointed at.
void makeReadable(QlRect<int> &r)
{
    // q is three quarters of the height. A box 3 wide and 12 high has q = 9 and becomes 9 wide.
    // One 12 wide and 40 high has q = 30, but is wide enough to keep its width; its height falls
    // to 16 and y rises by 12, so it stays centred.
    const int w = r.dx, h = r.dy, q = 3 * h / 4;
    if (w < q) {
        if (w < 10) {
            r.dx = q <= 6 ? 7 : q;
        } else {
            r.dy = 4 * w / 3;
            r.y += (h - r.dy) / 2;
        }
    } else if (w <= 6) {
        r.dx = 7;
    }
    // The height grows from y, which stays where it is.
    if (r.dy <= 8)
        r.dy = 9;
}

// The same for a glyph of a line turned by `turns` quarter turns in page space.
void makeReadable(QlRect<int> &r, int turns)
{
    // The rules for width and height only make sense for an upright letter, so the box is turned
    // upright, changed and turned back by the same number of steps.
    QlRect<int> upright = r;
    for (int k = 0; k < turns; ++k)
        upright = turnedClockwise(upright);
    makeReadable(upright);
    for (int k = 0; k < turns; ++k)
        upright = turnedCounterClockwise(upright);
    r = upright;
}

QlRect<double> toDouble(const QlRect<int> &r)
{
    return QlRect<double>{double(r.x), double(r.y), double(r.dx), double(r.dy)};
}

// An empty box is not neutral here: it would stretch the result to the origin. InnerVerifyText and
// FillResultRects therefore leave glyphs without a box out before uniting.
QlRect<int> unite(const QlRect<int> &a, const QlRect<int> &b)
{
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.dx, b.x + b.dx), y1 = std::max(a.y + a.dy, b.y + b.dy);
    return QlRect<int>{x0, y0, x1 - x0, y1 - y0};
}

// Intersection of two rectangles; width or height ≤ 0 when they do not overlap.
QlRect<int> intersect(const QlRect<int> &a, const QlRect<int> &b)
{
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.dx, b.x + b.dx), y1 = std::min(a.y + a.dy, b.y + b.dy);
    return QlRect<int>{x0, y0, x1 - x0, y1 - y0};
}

// Boxes that only share an edge do not count as overlapping.
bool overlapsPositively(const QlRect<int> &a, const QlRect<int> &b)
{
    const QlRect<int> i = intersect(a, b);
    return i.dx > 0 && i.dy > 0;
}

// A page-space rectangle rounded outward to whole units, corners in ascending order.
QlRect<int> roundOut(const QlRect<double> &r)
{
    // The 0.001 absorbs rounding noise, which would otherwise add a whole unit: a left edge at
    // 9.9995 gives 10 instead of 9, and a right edge at 20.0005 gives 20 instead of 21. A
    // rectangle with negative size has its corners swapped below.
    int l = int(std::floor(r.x + 0.001)), t = int(std::floor(r.y + 0.001));
    int rr = int(std::ceil(r.x + r.dx - 0.001)), b = int(std::ceil(r.y + r.dy - 0.001));
    if (l > rr)
        std::swap(l, rr);
    if (t > b)
        std::swap(t, b);
    return QlRect<int>{l, t, rr - l, b - t};
}

// ExtractText uses this to judge how long its lines are on average. A surrogate pair counts as 4
// bytes and uses up two units; a half without its partner makes the whole line count as two bytes
// a unit.
int utf8Length(const GlyphText &line)
{
    int bytes = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const qz_wchar c = line[i].unit;
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (U16_IS_LEAD(c) && i + 1 < line.size() && U16_IS_TRAIL(line[i + 1].unit)) {
            bytes += 4;
            ++i;
        } else if (U16_IS_SURROGATE(c))
            return int(2 * line.size()); // no UTF-8 form
        else
            bytes += 3;
    }
    return bytes;
}

GlyphChar attributedChar(qz_wchar unit, const QlRect<int> &rect, int pageNo)
{
    return GlyphChar{nfkdUnit(unit), true, toDouble(rect), pageNo};
}

} // namespace

// These units belong to no glyph, so they carry no rectangle and page 0. Null adds nothing.
void appendPlain(GlyphText &text, const qz_wchar *units)
{
    for (; units && *units; ++units)
        text.push_back(GlyphChar{*units, false, {}, 0});
}

std::u16string glyphTextString(const GlyphText &text)
{
    std::u16string s;
    s.reserve(text.size());
    for (const GlyphChar &c : text)
        s.push_back(c.unit);
    return s;
}

// Replaces a unit only when its decomposition is again one unit, so that texts keep their length
// and stay in step with the glyph boxes: full-width 'Ａ' becomes 'A', while the ligature "ﬁ" stays.
// Surrogate halves, and all units when ICU fails, come back unchanged.
qz_wchar nfkdUnit(qz_wchar unit)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status) || U16_IS_SURROGATE(unit))
        return unit;
    icu::UnicodeString d;
    nfkd->getDecomposition(unit, d); // empty when the unit decomposes to itself
    return d.length() == 1 ? qz_wchar(d.charAt(0)) : unit;
}

// The ranges follow one another without gaps and in ascending order, with white space and
// punctuation as ranges too; findRange's binary search depends on that order. When ICU gives no
// iterator the list is empty, and a whole-word selection is then not widened.
std::vector<WordRange> resolveString2(const std::u16string &text)
{
    std::vector<WordRange> ranges;
    if (text.empty())
        return ranges;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !words)
        return ranges;
    // Aliases text without copying, so text must stay unchanged while the iterator is in use.
    const icu::UnicodeString ustr(false, text.data(), int32_t(text.size()));
    words->setText(ustr);
    int32_t start = words->first();
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next()) {
        const int length = end - start;
        // A segment of 32 units or more is cut into ranges of one unit, so touching it does not
        // select all of it: 40 units give 40 ranges.
        if (length >= 32) {
            for (int i = start; i < end; ++i)
                ranges.push_back(WordRange{i, 1});
        } else if (length > 0) {
            ranges.push_back(WordRange{start, length});
        }
        start = end;
    }
    return ranges;
}

// The order findRange searches by, with the end exclusive: the range {5, 3} holds 5, 6 and 7, so
// key 8 gives 1 and key 4 gives -1.
int g_searchRange(int key, const WordRange &range)
{
    if (key < range.start)
        return -1;
    if (key >= range.start + range.length)
        return 1;
    return 0;
}

namespace {

// The pointer leads into ranges and holds only as long as that vector is unchanged. A key in no
// range, such as -1, gives null.
const WordRange *findRange(const std::vector<WordRange> &ranges, int key)
{
    size_t lo = 0, hi = ranges.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int c = g_searchRange(key, ranges[mid]);
        if (c == 0)
            return &ranges[mid];
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

} // namespace

// The page count is read once, here. Without an engine there are no pages.
TextSelection::TextSelection(BaseEngine *engine)
    : m_engine(engine)
    , m_pages(size_t(std::max(0, engine ? engine->PageCount() : 0)))
{}

TextSelection::~TextSelection()
{
    Reset();
}

// ---- page cache -----------------------------------------------------------------------------

bool TextSelection::VerifyText(int pageNo)
{
    Page &pg = page(pageNo);
    if (!pg.loaded) {
        m_engine->RunGC();
        QlRect<int> *coords = nullptr;
        qz_wchar *text = m_engine->ExtractPageText(pageNo, u"\n", &coords, Target_View, 0);
        pg = Page{};
        // Set even when the engine returns no text, so that an empty page is not extracted again
        // at each call.
        pg.loaded = true;
        if (text) {
            // The text is copied up to its terminating zero, and that length also says how many
            // boxes are read: the engine has to supply one for each unit.
            pg.text.assign(text);
            if (coords)
                pg.coords.assign(coords, coords + pg.text.size());
        }
        // Both buffers were handed over by the engine and are released differently: the text with
        // qz_free, the boxes with delete[].
        qz_free(text);
        delete[] coords;
        InnerVerifyText(pageNo, true);
        if (pageTextCallback)
            pageTextCallback(callbackData, pageNo, pg.len);
    }
    return pg.len > 0;
}

// Sets the length the other methods go by and prepares the boxes for hit tests. With normalise the
// boxes are first made readable; SetTextContent passes false, so the boxes it was given keep their
// size.
void TextSelection::InnerVerifyText(int pageNo, bool normalise)
{
    Page &pg = page(pageNo);
    pg.len = int(pg.text.size());
    // Up to 63 units of nothing but white space count as no text. pg.text itself stays filled, so
    // len can be 0 while the text is not empty.
    if (pg.len <= 63 && blankText(pg.text))
        pg.len = 0;
    if (pg.coords.empty())
        return;
    const int length = pg.len;
    // One entry for every started block: 64 units need one, 65 need two. A length of 0 still gets
    // one, left empty.
    if (pg.blockBounds.empty())
        pg.blockBounds.assign(size_t((length - 1) / kBlock + 1), QlRect<int>{});
    // A page may hold lines turned any way (a scan recognised upside down, a table set
    // sideways): each line's glyphs are made readable, and found under a point, as its letters
    // stand.
    const int rotation = m_engine->PageRotation(pageNo);
    // One entry a glyph, for FindClosestGlyph to read later; line breaks keep 0.
    pg.turns.assign(size_t(length), 0);
    for (size_t begin = 0; begin < size_t(length);) {
        size_t end = begin;
        while (end < size_t(length) && !isLineBreak(pg.text[end]))
            ++end;
        const auto turns = static_cast<unsigned char>(lineTurns(pg.text, pg.coords, begin, end, rotation));
        std::fill(pg.turns.begin() + std::ptrdiff_t(begin), pg.turns.begin() + std::ptrdiff_t(end), turns);
        begin = end + 1;
    }
    for (int i = 0; i < length; ++i) {
        QlRect<int> &r = pg.coords[size_t(i)];
        if (isEmptyGlyph(r))
            continue;
        if (normalise) {
            makeReadable(r, pg.turns[size_t(i)]);
        } else if (r.dx == 0) {
            continue;
        }
        if (r.dy == 0)
            continue;
        QlRect<int> &block = pg.blockBounds[size_t(i / kBlock)];
        // The first glyph sets the bounds to its own box. Later ones are added with a margin of
        // their own size on every side: a box 10 by 12 at (100, 200) counts as 30 by 36 at (90,
        // 188).
        if (block.dx == 0 || block.dy == 0)
            block = r;
        else
            block = unite(block, QlRect<int>{r.x - r.dx, r.y - r.dy, 3 * r.dx, 3 * r.dy});
    }
}

bool TextSelection::HasTextCache(int pageNo) const
{
    return page(pageNo).loaded;
}

// A page that is not loaded reports 0, although unloadPage leaves its length in the entry. Like
// the other page getters here, this does not load the page.
int TextSelection::pageLength(int pageNo) const
{
    return page(pageNo).loaded ? page(pageNo).len : 0;
}

// The pointer is good only until the page is unloaded or its text replaced.
const qz_wchar *TextSelection::pageText(int pageNo) const
{
    return page(pageNo).loaded ? page(pageNo).text.c_str() : nullptr;
}

const QlRect<int> *TextSelection::pageCoords(int pageNo) const
{
    const Page &pg = page(pageNo);
    return pg.loaded && !pg.coords.empty() ? pg.coords.data() : nullptr;
}

// SelectUpTo makes these ranges when it selects whole words; for a page it has not done so for,
// the result is null.
const std::vector<WordRange> *TextSelection::pageWordRanges(int pageNo) const
{
    const Page &pg = page(pageNo);
    return pg.loaded && pg.hasWordRanges ? &pg.wordRanges : nullptr;
}

std::vector<TextContentLine> TextSelection::GetTextContent(int pageNo)
{
    std::vector<TextContentLine> lines;
    VerifyText(pageNo);
    const Page &pg = page(pageNo);
    TextContentLine line;
    for (size_t i = 0; i < pg.text.size(); ++i) {
        const qz_wchar c = pg.text[i];
        if (c == '\n') {
            if (!line.empty())
                lines.push_back(std::move(line));
            // A vector that has been moved from may hold anything, so it is cleared before the
            // next line is gathered.
            line.clear();
            continue;
        }
        // A unit without a box still counts as having one, of size zero at the origin.
        const QlRect<int> r = i < pg.coords.size() ? pg.coords[i] : QlRect<int>{};
        line.push_back(TextContentChar{c, true, toDouble(r)});
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return lines;
}

HotWordText TextSelection::GetTextContentForHotWord(int pageNo)
{
    HotWordText out;
    VerifyText(pageNo);
    const Page &pg = page(pageNo);
    const int length = pg.len;
    for (int i = 0; i < length; ++i) {
        // string and rectList grow together, so entry k of one belongs to entry k of the other; a
        // break that is dropped adds to neither.
        qz_wchar c = pg.text[size_t(i)];
        if (isLineBreak(c)) {
            if (i > 0 && i < length - 1) {
                const qz_wchar a = pg.text[size_t(i - 1)], b = pg.text[size_t(i + 1)];
                if (a > 0xFF && b > 0xFF && isUnicodeAlnum(a) && isUnicodeAlnum(b))
                    continue; // a line break inside CJK text joins without a trace
            }
            c = ' ';
        }
        out.string.push_back(nfkdUnit(c));
        const QlRect<int> r = size_t(i) < pg.coords.size() ? pg.coords[size_t(i)] : QlRect<int>{};
        out.rectList.push_back(toDouble(r));
    }
    return out;
}

void TextSelection::SetTextContent(int pageNo, const std::vector<TextContentLine> &lines)
{
    Page &pg = page(pageNo);
    pg = Page{};
    pg.loaded = true;
    // Counts one unit for the break behind each line as well as the lines' own units.
    size_t n = lines.size();
    for (const TextContentLine &l : lines)
        n += l.size();
    if (n > 0) {
        pg.text.reserve(n);
        pg.coords.reserve(n);
        for (const TextContentLine &l : lines) {
            for (const TextContentChar &c : l) {
                pg.text.push_back(qz_wchar(c.unit));
                QlRect<int> r{};
                if (c.hasRect) {
                    // Rounded outward to whole units: x = 10.4 with width 5.2 ends at 15.6, so the
                    // box runs from 10 to 16 and dx is 6.
                    const double x0 = std::floor(c.rect.x), y0 = std::floor(c.rect.y);
                    r = QlRect<int>{int(x0), int(y0), int(std::ceil(c.rect.x + c.rect.dx) - x0),
                                    int(std::ceil(c.rect.y + c.rect.dy) - y0)};
                }
                pg.coords.push_back(r);
            }
            pg.text.push_back('\n');
            pg.coords.push_back(QlRect<int>{});
        }
    }
    InnerVerifyText(pageNo, false);
}

bool TextSelection::MaxTextLen(int maxLen, int pageNo)
{
    const Page &pg = page(pageNo);
    if (pg.loaded)
        return pg.len <= maxLen;
    // The engine extracts whole pages; the length test happens here.
    qz_wchar *text = m_engine->ExtractPageText(pageNo, u"\n", nullptr, Target_View, 0);
    // A page without text is within every limit.
    if (!text)
        return true;
    const std::u16string s(text);
    qz_free(text);
    // Here a text with five question marks in a row passes whatever its length.
    return int(s.size()) <= maxLen || s.find(u"?????") != std::u16string::npos;
}

void TextSelection::unloadPage(int pageNo)
{
    const int len = page(pageNo).len;
    page(pageNo) = Page{};
    page(pageNo).len = len; // readers load a page before they read its length
}

void TextSelection::ClearCache()
{
    for (int p = 1; p <= pageCount(); ++p)
        unloadPage(p);
}

void TextSelection::Reset()
{
    // Clears the results only. The selection's start and end stay, which SelectUpTo relies on when
    // it calls this after setting them.
    resultPages.clear();
    resultRects.clear();
    resultCount = 0;
}

// ---- glyph selection ------------------------------------------------------------------------

int TextSelection::FindClosestGlyph(int pageNo, double x, double y)
{
    // Also the answer for a page without text or boxes, so 0 alone does not prove that there is a
    // glyph.
    if (!VerifyText(pageNo))
        return 0;
    const Page &pg = page(pageNo);
    if (pg.coords.empty())
        return 0;
    // A point on a glyph: the glyph is the one whose box begins last before the point, on the
    // line nearest it (on the edge between two glyphs, the earlier). Some fonts give every
    // glyph a box an em wide, reaching well into the next glyphs, so the nearest box centre
    // would be the glyph before the one under the point.
    // "Begins" and "line" go as the glyph's line runs: a line turned on the page runs up,
    // down or right to left.
    int under = -1;
    double underLine = 0;
    for (int i = 0; i < pg.len; ++i) {
        const QlRect<int> &r = pg.coords[size_t(i)];
        // The left edge is excluded and the right one included: with boxes from 10 to 20 and 20 to
        // 30, x = 20 falls to the first.
        if (isEmptyGlyph(r) || x <= r.x || x > r.x + r.dx || y < r.y || y > r.y + r.dy)
            continue;
        const int turns = size_t(i) < pg.turns.size() ? pg.turns[size_t(i)] : 0;
        const bool across = turns % 2 == 1; // the line runs up or down the page
        // Distance of the point from the middle of the glyph's line, measured across the line:
        // along x when the line runs up or down.
        const double line = across ? std::fabs(x - r.x - r.dx / 2.0) : std::fabs(y - r.y - r.dy / 2.0);
        const QlRect<int> *u = under < 0 ? nullptr : &pg.coords[size_t(under)];
        // Glyphs of one line of the text: their boxes may differ in size once made readable.
        const bool sameLine = u && std::none_of(pg.text.begin() + under, pg.text.begin() + i, isLineBreak);
        // Compares the edges at which the glyphs start. Text turned by two starts at its right
        // edge, so the later glyph is the one whose right edge lies further left; turned by one it
        // starts at the bottom, turned by three at the top.
        auto beginsLater = [turns](const QlRect<int> &a, const QlRect<int> &b) {
            switch (turns) {
            case 1: return a.y > b.y;
            case 2: return a.x + a.dx < b.x + b.dx;
            case 3: return a.y + a.dy < b.y + b.dy;
            default: return a.x > b.x;
            }
        };
        // Within one line the later beginning wins, between lines the nearer one. Both comparisons
        // are strict, so the earlier glyph stays on a tie.
        if (!u || (sameLine ? beginsLater(r, *u) : line < underLine)) {
            under = i;
            underLine = line;
        }
    }
    if (under >= 0)
        return under;
    // The point is on no glyph, so the one with the nearest centre is taken, the earlier on a tie.
    int best = 0;
    double bestDistance = 0;
    bool found = false;
    for (int i = 0; i < pg.len; ++i) {
        const QlRect<int> &r = pg.coords[size_t(i)];
        if (isEmptyGlyph(r))
            continue;
        const double d = std::hypot(x - r.x - r.dx / 2.0, y - r.y - r.dy / 2.0);
        if (!found || d < bestDistance) {
            best = i;
            bestDistance = d;
            found = true;
        }
    }
    return best;
}

bool TextSelection::IsOverGlyph(int pageNo, double x, double y)
{
    int g = FindClosestGlyph(pageNo, x, y);
    const Page &pg = page(pageNo);
    const int xi = int(x), yi = int(y);
    auto inside = [&](int i, int grow) {
        const QlRect<int> &r = pg.coords[size_t(i)];
        return r.x - grow <= xi && xi <= r.x + r.dx + grow && r.y - grow <= yi &&
               yi <= r.y + r.dy + grow;
    };
    if (pg.coords.empty())
        return false;
    // When the point is not within the box found, the glyph before it is tried instead, with 2
    // units to spare on each side. Before glyph 0 there is none, and the answer is no.
    if (g == pg.len || !inside(g, 0))
        --g;
    if (g < 0)
        return false;
    return inside(g, 2);
}

void TextSelection::StartAt(int pageNo, int glyph)
{
    startPage = pageNo;
    startGlyph = glyph;
    // Negative positions count back from the end of the page: with 100 units, -1 becomes 100, just
    // behind the last glyph, and -2 becomes 99. The page must be loaded first for its length to be
    // right.
    if (glyph < 0) {
        VerifyText(pageNo);
        startGlyph = glyph + page(pageNo).len + 1;
    }
}

// The selection runs from the smaller end up to, but not including, the larger. startPage and
// startGlyph keep the place where it began, even when that is the later end.
void TextSelection::SelectUpTo(int pageNo, int glyph, bool wholeWord)
{
    if (startPage == -1 || startGlyph == -1)
        return;
    endPage = pageNo;
    endGlyph = glyph;
    if (glyph < 0) {
        VerifyText(pageNo);
        endGlyph = glyph + page(pageNo).len + 1;
    }
    Reset();

    const int firstPage = std::min(startPage, endPage), lastPage = std::max(startPage, endPage);
    // from and to are always in reading order; backwards remembers which of the two ends each came
    // from, so that widened values go back to the right one.
    bool backwards = startPage > endPage;
    int from = backwards ? endGlyph : startGlyph;
    int to = backwards ? startGlyph : endGlyph;
    if (startPage == endPage && from > to) {
        std::swap(from, to);
        backwards = true;
    }

    if (wholeWord) {
        for (int p : {firstPage, lastPage}) {
            Page &pg = page(p);
            if (!pg.loaded)
                VerifyText(p);
            if (!pg.hasWordRanges) {
                pg.wordRanges = resolveString2(pg.text);
                pg.hasWordRanges = true;
            }
        }
        // In "hello world" a selection from 2 to 8 becomes 0 to 11. The widened ends are stored in
        // the members too, so that ExtractText returns the same whole words.
        if (const WordRange *r = findRange(page(firstPage).wordRanges, from)) {
            from = r->start;
            (backwards ? endGlyph : startGlyph) = from;
        }
        // to is exclusive, so the last selected unit is to - 1; looking up to itself would add the
        // following range when the selection already ends at a word's edge.
        if (const WordRange *r = findRange(page(lastPage).wordRanges, to - 1)) {
            to = r->start + r->length;
            (backwards ? startGlyph : endGlyph) = to;
        }
    }

    for (int p = firstPage; p <= lastPage; ++p) {
        if (page(p).coords.empty())
            VerifyText(p);
        // The first page starts at from and the last ends at to; pages between are taken whole.
        const int s = p == firstPage ? from : 0;
        const int e = p == lastPage ? to : page(p).len;
        if (e > s)
            FillResultRects(p, s, e - s);
    }
}

void TextSelection::SelectWordAt(int pageNo, double x, double y)
{
    const int g = FindClosestGlyph(pageNo, x, y);
    StartAt(pageNo, g);
    SelectUpTo(pageNo, g + 1, true);
}

// The two lists stay parallel, and resultCount always follows their size.
void TextSelection::appendResult(int pageNo, const QlRect<int> &rect)
{
    resultPages.push_back(pageNo);
    resultRects.push_back(rect);
    resultCount = int(resultRects.size());
}

// Splits the glyphs into runs at units without a box, in practice at line ends. With lines, each
// run's text is added there and the results stay as they are; without, each run adds a rectangle
// to the results or widens the last one.
void TextSelection::FillResultRects(int pageNo, int first, int count, std::vector<GlyphText> *lines)
{
    const Page &pg = page(pageNo);
    if (pg.coords.empty() || count <= 0)
        return;
    const QlRect<int> pageBox = roundOut(m_engine->PageMediabox(pageNo));
    const int rotation = lines ? 0 : m_engine->PageRotation(pageNo);
    // Anchors may come from callers: never walk outside the page's glyphs.
    const int end = std::min(first + count, int(pg.coords.size()));
    for (int i = std::max(first, 0); i < end;) {
        if (isEmptyGlyph(pg.coords[size_t(i)])) {
            ++i;
            continue;
        }
        const int runStart = i;
        QlRect<int> run = pg.coords[size_t(i)];
        for (++i; i < end && !isEmptyGlyph(pg.coords[size_t(i)]); ++i)
            run = unite(run, pg.coords[size_t(i)]);
        QlRect<int> r = intersect(run, pageBox);
        if (r.dx <= 0 || r.dy <= 0)
            continue;
        // A run that touches the page at all keeps its full text, including glyphs beyond the
        // page's edge.
        if (lines) {
            GlyphText line;
            for (int g = runStart; g < i; ++g)
                line.push_back(attributedChar(pg.text[size_t(g)], pg.coords[size_t(g)], pageNo));
            lines->push_back(std::move(line));
            continue;
        }
        // On a rotated page each run keeps its own rectangle, neither shortened nor joined to the
        // one before.
        if (rotation != 0) {
            appendResult(pageNo, r);
            continue;
        }
        // A glyph box reaching into the next glyph ends where that glyph begins; only for a run
        // read left to right: the glyphs of an upside-down line (a scan recognised the wrong
        // way up) run right to left, and the next one lies behind the run's start.
        const bool leftToRight = pg.coords[size_t(i - 1)].x >= pg.coords[size_t(runStart)].x;
        if (leftToRight && i < pg.len && !isEmptyGlyph(pg.coords[size_t(i)])) {
            // Applies when the selection ends inside a line: a run from 10 to 30 whose next glyph
            // begins at 25 is cut to a width of 15.
            const int nx = pg.coords[size_t(i)].x;
            if (nx > r.x && nx < r.x + r.dx)
                r.dx = nx - r.x;
        }
        if (resultCount > 0 && resultPages.back() == pageNo && resultRects.back().y == r.y) {
            QlRect<int> &last = resultRects.back();
            // Pieces with the same y and at most 20 units between them become one: 10 to 50 and 60
            // to 90 give 10 to 90, with the greater height.
            if (std::abs(r.x - (last.x + last.dx)) <= 20) {
                const int left = std::min(last.x, r.x);
                const int right = std::max(last.x + last.dx, r.x + r.dx);
                last = QlRect<int>{left, last.y, right - left, std::max(last.dy, r.dy)};
                continue;
            }
        }
        appendResult(pageNo, r);
    }
}

// ---- text of the selection and of regions ---------------------------------------------------

GlyphText TextSelection::ExtractText(const qz_wchar *lineSep)
{
    GlyphText result;
    if (startPage == -1 || startGlyph == -1 || endPage == -1)
        return result;
    // Puts the ends in reading order as SelectUpTo does, from the stored and perhaps widened
    // members.
    const int firstPage = std::min(startPage, endPage), lastPage = std::max(startPage, endPage);
    int from = startPage > endPage ? endGlyph : startGlyph;
    int to = startPage > endPage ? startGlyph : endGlyph;
    if (startPage == endPage && from > to)
        std::swap(from, to);

    std::vector<GlyphText> lines;
    for (int p = firstPage; p <= lastPage; ++p) {
        VerifyText(p);
        const int s = p == firstPage ? from : 0;
        const int e = p == lastPage ? to : page(p).len;
        if (e > s)
            FillResultRects(p, s, e - s, &lines);
    }
    if (lines.empty())
        return result;
    long total = 0;
    for (const GlyphText &l : lines)
        total += utf8Length(l);
    // Mean length of a line in UTF-8 bytes. Below 5, nothing is put between lines: lines of 3 and
    // 5 bytes average 4 and are simply joined.
    const long average = total / long(lines.size());
    const bool hasSep = lineSep && *lineSep;

    for (GlyphText &line : lines) {
        if (!result.empty()) {
            // Finds the last unit that is not white space, as this decides how the next line is
            // joined; ui ends up as its index, or 0 when all is white.
            size_t ui = result.size();
            while (ui > 0 && isWhite(result[ui - 1].unit))
                --ui;
            ui = ui == 0 ? 0 : ui - 1;
            const qz_wchar u = result[ui].unit;
            if (u == '.' || u == 0x3002) {
                if (hasSep && average >= 5)
                    appendPlain(result, lineSep);
            } else if (u == '-') {
                // Cuts the hyphen and any white space behind it: "exam-" and "ple" become
                // "example".
                result.resize(ui); // a hyphenated line end joins the next line
            } else {
                const qz_wchar last = result.back().unit;
                // A line ending above 0xFF, as CJK text does, joins the next without a space.
                if (!isWhite(last) && last <= 0xFF && average >= 5)
                    appendPlain(result, u" ");
            }
        }
        result.insert(result.end(), line.begin(), line.end());
    }
    return result;
}

// Gathers the glyphs for which taken says yes, asking blockUsable first so that blocks away from
// the region cost one test. blockUsable must accept any block that holds a glyph taken would
// accept, or that glyph is lost. False means that the page has no text; a region that takes
// nothing gives true and an empty text.
template<typename Taken, typename BlockTest>
bool TextSelection::regionText(int pageNo, Taken taken, BlockTest blockUsable, GlyphText *out)
{
    VerifyText(pageNo);
    const Page &pg = page(pageNo);
    if (pg.len == 0 || pg.text.empty())
        return false;
    GlyphText result;
    QlRect<int> prevRect{};
    bool hasPrev = false;
    qz_wchar prevChar = 0;
    const int length = int(pg.text.size());
    for (int i = 0; i < length; ++i) {
        if (i % kBlock == 0) {
            const size_t b = size_t(i / kBlock);
            if (b >= pg.blockBounds.size() || !blockUsable(pg.blockBounds[b])) {
                // Moves to the last unit of the block, so that the loop's own step lands on the
                // next one: from 64 to 127, then 128.
                i = std::min(i + kBlock - 1, pg.len - 1);
                continue;
            }
        }
        const qz_wchar c = pg.text[size_t(i)];
        if (isLineBreak(c)) {
            size_t n = result.size();
            while (n > 0 && isWhite(result[n - 1].unit))
                --n;
            // A line break is kept only when the text taken so far ends in a full stop. A second
            // break in a row finds the first one there and is dropped.
            if (n > 0 && result[n - 1].unit != '\n' &&
                (result[n - 1].unit == '.' || result[n - 1].unit == 0x3002)) {
                result.push_back(GlyphChar{c, false, {}, 0});
                // Forgets the glyph before the break, so no space is put at the start of the new
                // line.
                hasPrev = false;
                prevChar = 0;
            }
            continue;
        }
        if (size_t(i) >= pg.coords.size())
            continue;
        const QlRect<int> &g = pg.coords[size_t(i)];
        if (!taken(g))
            continue;
        if (hasPrev && prevRect.dx > 0 && prevRect.dy > 0) {
            const QlRect<int> u = unite(g, prevRect);
            // The share of their common box that two glyphs fill. Two boxes of 10 by 12 side by
            // side give 1; with a gap of 30 they fill 240 of 600, which is 0.4, and a space goes
            // between them. The check above, that the previous box has an area, keeps the divisor
            // above zero.
            const double ratio =
                (double(g.dx) * g.dy + double(prevRect.dx) * prevRect.dy) / (double(u.dx) * u.dy);
            if (ratio < 0.5 && prevChar != 0 && prevChar <= 0x7F && prevChar != '-' &&
                !isWhite(prevChar) && !isLineBreak(prevChar))
                result.push_back(GlyphChar{' ', false, {}, 0});
        }
        result.push_back(attributedChar(c, g, pageNo));
        prevRect = g;
        hasPrev = true;
        prevChar = c;
    }
    *out = std::move(result);
    return true;
}

bool TextSelection::getTextInRectRegion(int pageNo, const std::vector<QlRect<double>> &rects,
                                        GlyphText *out)
{
    std::vector<QlRect<int>> region;
    region.reserve(rects.size());
    for (const QlRect<double> &r : rects)
        region.push_back(roundOut(r));
    auto taken = [&](const QlRect<int> &g) {
        const double area = double(g.dx) * g.dy;
        if (area <= 0)
            return false;
        for (const QlRect<int> &r : region) {
            const QlRect<int> i = intersect(r, g);
            // At least 30 percent of the glyph must lie in a single rectangle: 30 of the 100 units
            // of a box 10 by 10. Shares in several rectangles are not added up.
            if (i.dx > 0 && i.dy > 0 && double(i.dx) * i.dy / area >= 0.3)
                return true;
        }
        return false;
    };
    auto block = [&](const QlRect<int> &b) {
        return std::any_of(region.begin(), region.end(),
                           [&](const QlRect<int> &r) { return overlapsPositively(r, b); });
    };
    return regionText(pageNo, taken, block, out);
}

bool TextSelection::getTextInPolygonRegion(int pageNo, const std::vector<QlPoint<double>> &polygon,
                                           GlyphText *out)
{
    const int n = int(polygon.size());
    auto taken = [&](const QlRect<int> &g) {
        // A glyph is taken by its centre, a block below by any overlap. The looser test is needed
        // there, since a block may reach into the polygon while its own centre lies outside.
        return LPPolygonClip(toDouble(g), polygon.data(), n, true);
    };
    auto block = [&](const QlRect<int> &b) {
        return LPPolygonClip(toDouble(b), polygon.data(), n, false);
    };
    return regionText(pageNo, taken, block, out);
}
