// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextSearch.h"

#include "PdfEngine.h"

#include <engine/core/EngineCallbacks.h>
#include <engine/runtime/QzString.h>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/unistr.h>

#include <array>

namespace {

// Case folding of the search: ASCII letters only.
const std::array<uint32_t, 65536> &lowerMap()
{
    // A function-local static: the table is built on the first call and the same one is returned
    // afterwards. 'A' (65) maps to 97, while 'É' maps to itself and so still differs from 'é'.
    static const std::array<uint32_t, 65536> map = [] {
        std::array<uint32_t, 65536> m{};
        for (uint32_t i = 0; i < m.size(); ++i)
            m[i] = (i >= 'A' && i <= 'Z') ? i + 32 : i;
        return m;
    }();
    return map;
}

bool isSpace(qz_wchar c)
{
    return qz_isspace(c) != 0;
}

// Letters, marks and digits make words, by Unicode class; punctuation (quotes, dashes),
// symbols and spaces end them.
bool isWordChar(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}

// Word characters up to the ideographs, which match across white space like punctuation.
bool isTermWord(qz_wchar c)
{
    return c <= 0x2E7F && isWordChar(c);
}

// True when position i of text lies inside a word: word characters on both sides.
bool splitsWord(const std::u16string &text, size_t i)
{
    // The start and the end of the text count as word edges, so a hit touching either passes the
    // whole-word test on that side.
    if (i == 0 || i >= text.size())
        return false;
    UChar32 before = text[i - 1];
    // A lone surrogate half has no letter class, so both halves of a pair are joined before the
    // class is looked up.
    if (U16_IS_TRAIL(before) && i >= 2 && U16_IS_LEAD(text[i - 2]))
        before = U16_GET_SUPPLEMENTARY(text[i - 2], before);
    UChar32 at = text[i];
    if (U16_IS_LEAD(at) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1]))
        at = U16_GET_SUPPLEMENTARY(at, text[i + 1]);
    return isWordChar(before) && isWordChar(at);
}

// Positions in the result serve as glyph indices of the page, so the number of units must not
// change. The form ICU makes of the whole text is used only when its length is equal; a ligature
// "ﬁ" would become two units, and then each unit is decomposed alone and the ligature stays.
std::u16string decomposeKeepingIndices(const std::u16string &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_SUCCESS(status)) {
        // An alias of text's buffer, not a copy; false says that it need not end in a zero.
        const icu::UnicodeString src(false, text.data(), int32_t(text.size()));
        const icu::UnicodeString d = nfkd->normalize(src, status);
        if (U_SUCCESS(status) && size_t(d.length()) == text.size())
            return std::u16string(d.getBuffer(), size_t(d.length()));
    }
    std::u16string out(text);
    for (qz_wchar &c : out)
        c = nfkdUnit(c);
    return out;
}

} // namespace

// "Foo Bar" gives "foobar". White space has to go, because MatchLen may skip it on either side and
// a key that kept it could rule out a page that matches.
std::u16string TextSearch::indexKey(const std::u16string &searched)
{
    const auto &lower = lowerMap();
    std::u16string key;
    key.reserve(searched.size());
    for (const qz_wchar c : searched)
        if (!isSpace(c))
            key.push_back(char16_t(lower[c]));
    return key;
}

std::u16string TextSearch::termKey(const std::u16string &term)
{
    return indexKey(term);
}

TextSearch::TextSearch(BaseEngine *engine, TextSearchTracker *tracker)
    : TextSelection(engine)
    , m_tracker(tracker)
    , m_findCache(size_t(pageCount()), 0)
{
    lowerMap();
}

TextSearch::~TextSearch() = default;

// Drops the page being searched and its hit, but keeps the term, the anchor and m_findCache, so it
// can run before each page of one search.
void TextSearch::Reset()
{
    m_pageText.clear();
    m_hasPageText = false;
    m_hitStart = m_hitEnd = -1;
    TextSelection::Reset();
}

// A page marked as having no hit under one setting may have one under the other, so all marks are
// cleared.
void TextSearch::SetSensitive(bool sensitive)
{
    m_caseSensitive = sensitive;
    std::fill(m_findCache.begin(), m_findCache.end(), 0);
}

void TextSearch::SetText(const qz_wchar *term)
{
    while (term && *term && isSpace(*term))
        ++term;
    const std::u16string t = term ? std::u16string(term) : std::u16string();
    // The same term keeps its position and its page marks. The comparison includes a trailing
    // space, so "cat" and "cat " are different terms.
    if (t == m_lastText && !m_findText.empty())
        return;
    Reset();
    m_lastText = t;
    m_findText = t;
    size_t n = 0;
    while (n < t.size() && isTermWord(t[n]))
        ++n;
    // StrStr looks for this part only: the leading run of word characters, or a single unit when
    // the term starts otherwise. "foo-bar" gives "foo", "-x" gives "-". An empty term leaves it
    // empty, which ends every search at once.
    m_anchor = t.substr(0, n == 0 ? std::min<size_t>(1, t.size()) : n);
    const bool endsSpace = !t.empty() && t.back() == ' ';
    // "cat " searches "cat" as a whole word; "cat  " searches "cat " with one space and no
    // whole-word test.
    m_wholeWords = endsSpace && !(t.size() >= 2 && t[t.size() - 2] == ' ');
    if (endsSpace)
        m_findText.pop_back();
    std::fill(m_findCache.begin(), m_findCache.end(), 0);
}

// Finds the next place where the anchor stands, at or after from; whether the whole term matches
// there is left to MatchLen.
long TextSearch::StrStr(long from) const
{
    const auto &lower = lowerMap();
    const size_t n = m_anchor.size();
    if (n == 0 || m_pageText.size() < n)
        return -1;
    for (size_t i = size_t(from); i + n <= m_pageText.size(); ++i) {
        size_t k = 0;
        for (; k < n; ++k) {
            const qz_wchar a = m_pageText[i + k], b = m_anchor[k];
            if (m_caseSensitive ? a != b : lower[a] != lower[b])
                break;
        }
        if (k == n)
            return long(i);
    }
    return -1;
}

// Term and page are walked with separate positions, because the page may hold extra white space:
// "foo-bar" matches "foo- bar" and gives 8, the units used in the page, not the 7 of the term.
int TextSearch::MatchLen(int s) const
{
    const std::u16string &text = m_pageText;
    const std::u16string &term = m_findText;
    const auto &lower = lowerMap();
    if (s < 0 || size_t(s) > text.size())
        return -1;
    if (m_wholeWords && splitsWord(text, size_t(s)))
        return -1;
    size_t ti = 0, xi = size_t(s);
    while (ti < term.size()) {
        if (xi >= text.size())
            return -1;
        const qz_wchar c = term[ti], d = text[xi];
        if (m_caseSensitive ? c != d : lower[c] != lower[d])
            return -1;
        ++ti;
        ++xi;
        if (isTermWord(c) && !(isSpace(c) && isSpace(d)))
            continue;
        // Reached after punctuation, an ideograph or white space in the term. Runs of white space
        // are passed on both sides, so "a b" also matches "a   b".
        while (ti < term.size() && isSpace(term[ti]))
            ++ti;
        while (xi < text.size() && isSpace(text[xi]))
            ++xi;
    }
    if (m_wholeWords && splitsWord(text, xi))
        return -1;
    return int(xi) - s;
}

// Page 0 means to go on in the page already held, from m_findIndex.
bool TextSearch::FindTextInPage(int pageNo)
{
    if (m_anchor.empty())
        return false;
    if (pageNo != 0)
        findPage = pageNo;
    for (;;) {
        if (!m_hasPageText)
            return false;
        const long i = StrStr(m_findIndex);
        if (i < 0)
            return false;
        // Moved past this candidate before it is tested, or a failed one would be found again for
        // ever. After a match it moves to the hit's end, so "aa" in "aaaa" is found at 0 and 2.
        m_findIndex = int(i) + 1;
        const int n = MatchLen(int(i));
        if (n <= 0)
            continue;
        StartAt(findPage, int(i));
        SelectUpTo(findPage, int(i) + n, true);
        m_findIndex = int(i) + n;
        m_hitStart = int(i);
        m_hitEnd = int(i) + n;
        // A match whose glyphs gave no rectangle is passed over and the loop goes on behind it.
        if (resultCount > 0)
            return true;
    }
}

bool TextSearch::FindStartingAtPage(int pageNo)
{
    if (m_anchor.empty())
        return false;
    const int count = pageCount();
    for (int p = pageNo; p >= 1 && p <= count; ++p) {
        if (m_tracker && !m_tracker->FindUpdateStatus(p, count))
            break;
        if (m_findCache[size_t(p - 1)] || (m_pageFilter && !m_pageFilter(p)))
            continue;
        Reset();
        // Called only because it loads the page's text; the glyph it returns is not used.
        if (!HasTextCache(p))
            FindClosestGlyph(p, 0, 0);
        const int len = pageLength(p);
        if (len > 0) {
            m_pageText = decomposeKeepingIndices(std::u16string(pageText(p), size_t(len)));
            m_hasPageText = !m_pageText.empty();
        }
        m_findIndex = 0;
        if (searchedPageObserver)
            searchedPageObserver(p, m_hasPageText ? m_pageText : std::u16string());
        if (m_hasPageText && FindTextInPage(p))
            return true;
        // Set only when the page had no hit from its start; SetText with a new term and
        // SetSensitive clear it.
        m_findCache[size_t(p - 1)] = 1;
        unloadPage(p);
    }
    findPage = count + 1;
    return false;
}

std::u16string TextSearch::HitContext(int around) const
{
    // The hit's positions also hold in the page's own text, since decomposition kept the indices.
    // Without a hit, or once the page is unloaded, the result is empty.
    if (m_hitStart < 0 || findPage < 1 || findPage > pageCount())
        return {};
    const int len = pageLength(findPage);
    const qz_wchar *text = pageText(findPage);
    if (!text || m_hitEnd > len)
        return {};
    const auto lineBreak = [](qz_wchar c) { return c == u'\n' || c == u'\r'; };
    // The hit's own line, no further than `around` units either side.
    int from = m_hitStart;
    while (from > 0 && !lineBreak(text[from - 1]) && m_hitStart - from < around)
        --from;
    int to = m_hitEnd;
    while (to < len && !lineBreak(text[to]) && to - m_hitEnd < around)
        ++to;
    // A cut inside a word moves to the word's edge outside the hit.
    if (from > 0 && !lineBreak(text[from - 1]) && !isSpace(text[from - 1]))
        while (from < m_hitStart && !isSpace(text[from]))
            ++from;
    if (to < len && !lineBreak(text[to]) && !isSpace(text[to]))
        while (to > m_hitEnd && !isSpace(text[to - 1]))
            --to;
    std::u16string out;
    for (int k = from; k < to; ++k) {
        const qz_wchar c = text[k];
        if (isSpace(c) || lineBreak(c)) {
            if (!out.empty() && out.back() != u' ')
                out.push_back(u' ');
        } else {
            out.push_back(char16_t(c));
        }
    }
    while (!out.empty() && out.back() == u' ')
        out.pop_back();
    return out;
}

TextSearch *TextSearch::FindFirst(int pageNo, const qz_wchar *term, PageFilter filter)
{
    SetText(term);
    // Pages the filter refuses are not marked in m_findCache, so a later call with another filter
    // still searches them.
    m_pageFilter = std::move(filter);
    return FindStartingAtPage(pageNo) ? this : nullptr;
}

TextSearch *TextSearch::FindNext()
{
    if (m_findText.empty())
        return nullptr;
    if (FindTextInPage(0))
        return this;
    return FindStartingAtPage(findPage + 1) ? this : nullptr;
}
