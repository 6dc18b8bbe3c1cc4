// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The text of one document's pages with one integer rectangle per UTF-16 unit (a glyph), the
// current glyph selection over it, and the text of selections and page regions.
//
// Glyph rectangles are in page space as the engine's extraction gives them: points, y upward,
// unzoomed and unrotated; a rectangle's y is its lower edge. Line separators carry an all-zero
// rectangle. Page numbers are 1-based and are not range-checked here: callers pass pages of
// the document only.
//
// Threads: no locks. One instance serves one thread at a time; the display model keeps one for
// the reader's selection (main thread) and a search instance of its own (search thread).
// Free of MuPDF and Qt.

#include <engine/core/QlGeometry.h>
#include <engine/runtime/QzTypes.h>

#include <memory>
#include <string>
#include <vector>

class BaseEngine;

// One character of a produced text. Taken glyphs carry their page-space rectangle and page;
// characters the joining rules insert (spaces, separators, kept line breaks) carry none.
struct GlyphChar
{
    qz_wchar unit = 0;
    bool attributed = false;
    QlRect<double> rect{};
    int page = 0;
};
using GlyphText = std::vector<GlyphChar>;

// Appends plain (unattributed) units.
void appendPlain(GlyphText &text, const qz_wchar *units);
std::u16string glyphTextString(const GlyphText &text);

// A record of page text content: a UTF-16 unit and its rectangle in page space.
struct TextContentChar
{
    unsigned short unit = 0;
    bool hasRect = true;
    QlRect<double> rect{};
};
using TextContentLine = std::vector<TextContentChar>;

// The page as one string with exactly one rectangle per unit (for hot-word layout).
struct HotWordText
{
    std::u16string string;
    std::vector<QlRect<double>> rectList;
};

struct WordRange
{
    int start = -1;
    int length = -1;
};

// Where the text of the page goes after extraction (the facade's page-text hook).
using PageTextCallback = int (*)(void *data, int pageNo, int length);

class TextSelection
{
public:
    explicit TextSelection(BaseEngine *engine);
    ~TextSelection();
    TextSelection(const TextSelection &) = delete;
    TextSelection &operator=(const TextSelection &) = delete;

    // Page cache.
    bool VerifyText(int pageNo);
    bool HasTextCache(int pageNo) const;
    std::vector<TextContentLine> GetTextContent(int pageNo);
    HotWordText GetTextContentForHotWord(int pageNo);
    void SetTextContent(int pageNo, const std::vector<TextContentLine> &lines);
    bool MaxTextLen(int maxLen, int pageNo);
    void ClearCache();
    void Reset();

    // Glyph selection.
    int FindClosestGlyph(int pageNo, double x, double y);
    bool IsOverGlyph(int pageNo, double x, double y);
    void StartAt(int pageNo, int glyph);
    void SelectUpTo(int pageNo, int glyph, bool wholeWord = false);
    void SelectWordAt(int pageNo, double x, double y);
    // Without lines: adds result rectangles. With lines: one attributed line per glyph run.
    void FillResultRects(int pageNo, int first, int count, std::vector<GlyphText> *lines = nullptr);

    // Text of the selection and of regions (page space). The region forms answer false when
    // the page has no text.
    GlyphText ExtractText(const qz_wchar *lineSep);
    bool getTextInRectRegion(int pageNo, const std::vector<QlRect<double>> &rects, GlyphText *out);
    bool getTextInPolygonRegion(int pageNo, const std::vector<QlPoint<double>> &polygon,
                                GlyphText *out);

    // Read-only views of a loaded page (empty or null when not loaded).
    int pageLength(int pageNo) const;
    const qz_wchar *pageText(int pageNo) const;
    const QlRect<int> *pageCoords(int pageNo) const;
    const std::vector<WordRange> *pageWordRanges(int pageNo) const;
    int pageCount() const { return int(m_pages.size()); }
    BaseEngine *engine() const { return m_engine; }

    // The current selection's result: rectangles in page space, in document order.
    int resultCount = 0;
    std::vector<int> resultPages;
    std::vector<QlRect<int>> resultRects;

    PageTextCallback pageTextCallback = nullptr;
    void *callbackData = nullptr;

    int startPage = -1, endPage = -1;
    int startGlyph = -1, endGlyph = -1;

protected:
    struct Page
    {
        bool loaded = false;
        std::u16string text;
        std::vector<QlRect<int>> coords;      // empty: no rectangles
        std::vector<QlRect<int>> blockBounds; // one per 64 glyphs
        // Per glyph, the quarter turns of its line on the page (0: upright, read left to
        // right; 2: upside down); empty without rectangles.
        std::vector<unsigned char> turns;
        std::vector<WordRange> wordRanges;    // without the terminating pair
        bool hasWordRanges = false;
        int len = 0;
    };

    // A page's slot is made when first written: a long book's pages are mostly never read.
    Page &page(int pageNo)
    {
        std::unique_ptr<Page> &slot = m_pages[size_t(pageNo - 1)];
        if (!slot)
            slot = std::make_unique<Page>();
        return *slot;
    }
    const Page &page(int pageNo) const
    {
        static const Page unread;
        const std::unique_ptr<Page> &slot = m_pages[size_t(pageNo - 1)];
        return slot ? *slot : unread;
    }
    void InnerVerifyText(int pageNo, bool normalise);
    void unloadPage(int pageNo);
    void appendResult(int pageNo, const QlRect<int> &rect);

    BaseEngine *m_engine;
    std::vector<std::unique_ptr<Page>> m_pages;

private:
    template<typename Taken, typename BlockTest>
    bool regionText(int pageNo, Taken taken, BlockTest blockUsable, GlyphText *out);
};

// Word ranges of a text: every word-break token is a range; a token of 32 units or more is
// split into single units. ICU's word breaks in the current locale segment CJK text too.
std::vector<WordRange> resolveString2(const std::u16string &text);
int g_searchRange(int key, const WordRange &range);

// The unit's compatibility decomposition when that is exactly one unit, else the unit.
qz_wchar nfkdUnit(qz_wchar unit);
