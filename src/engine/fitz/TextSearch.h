// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Finds a term in a document page by page, forwards and ignoring ASCII case, and reports each
// hit as a glyph selection (the inherited result rectangles, widened to whole word tokens).
// Keeps its own page cache and unloads each page searched without a hit, so a long document
// is never held in memory at once.
//
// The term: leading white space is ignored; exactly one trailing space asks for whole words
// only (two spaces look for a space), words being runs of letters, marks and digits by
// Unicode class, so quotes and dashes end them. Punctuation and ideographs in the term match
// across white space in the page. Page text is compared in compatibility decomposition unit by
// unit, so full-width letters match ASCII but ligatures are not split.
//
// Threads: one thread at a time (the search operation's). Free of MuPDF and Qt.

#include "TextSelection.h"

#include <functional>

class TextSearchTracker;

class TextSearch : public TextSelection
{
public:
    TextSearch(BaseEngine *engine, TextSearchTracker *tracker);
    ~TextSearch();

    // Only pages the filter accepts are searched; an empty filter accepts all.
    using PageFilter = std::function<bool(int pageNo)>;

    // This search when a hit was found, otherwise null. The same term again continues where
    // the last search stopped.
    TextSearch *FindFirst(int pageNo, const qz_wchar *term, PageFilter filter = {});
    TextSearch *FindNext();
    void Reset();
    void SetSensitive(bool sensitive);

    // Keys for an index of page texts: a page whose indexKey does not contain the termKey of a
    // term cannot match that term, whatever the case and whole-word settings. Both are the
    // compared text in ASCII lower case with white space left out (a match pairs every other
    // unit of the term with an equal unit of the page, in order, skipping only white space).
    static std::u16string indexKey(const std::u16string &searched);
    static std::u16string termKey(const std::u16string &term);

    // The line of the last hit as the page reads it, cut to about `around` units either side
    // of the hit at white space, white space runs made one space: what a result says aloud.
    std::u16string HitContext(int around = 40) const;

    // Units of pageText matched at position s, or −1.
    int MatchLen(int s) const;
    int findPage = 0;

    const std::u16string &findText() const { return m_findText; }
    const std::u16string &anchor() const { return m_anchor; }
    bool wholeWords() const { return m_wholeWords; }
    // The page currently searched is dropped from this instance's cache.
    void releasePage(int pageNo) { unloadPage(pageNo); }

    // Told the text each page is compared against (decomposed, white space kept; empty for a
    // page without text) as the search reaches it, so a caller can keep an index of it.
    std::function<void(int pageNo, const std::u16string &text)> searchedPageObserver;

private:
    void SetText(const qz_wchar *term);
    bool FindTextInPage(int pageNo);
    bool FindStartingAtPage(int pageNo);
    long StrStr(long from) const;

    TextSearchTracker *m_tracker;
    std::u16string m_findText;
    std::u16string m_anchor;
    PageFilter m_pageFilter;
    bool m_caseSensitive = false;
    bool m_wholeWords = false;
    std::u16string m_pageText;
    bool m_hasPageText = false;
    int m_findIndex = 0;
    int m_hitStart = -1; // units of the last hit in its page's text
    int m_hitEnd = -1;
    std::u16string m_lastText;
    std::vector<unsigned char> m_findCache; // 1: no (further) hit on that page
};
