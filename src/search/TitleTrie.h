// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <widgets/HotwordTextView.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// The link titles as an Aho–Corasick automaton over tokens, built once and then only read
// (any thread). A token is a word (a run of word units) or any other single unit: titles
// start and end only where no word goes on across, so a title found in a text is always a
// run of the text's whole tokens. The finder reads each unit of a text once, turns each word
// into its token with one table look-up, and feeds the tokens to the automaton, which says
// at every token which titles end there; it never walks back to try another start.
//
// In prose nearly every step is a word read after a blank, so the states ending in a blank
// (and the root) have a row of next states for the words titles use most, goto and failure
// folded into one look-up; such a state's suffixes end in a blank too, and lie before it.
// Rows are given in breadth-first order until the table would pass its cap; every other step
// looks the state's child for the token up in one table of all edges, keyed by both, and
// follows the failure links, which lead to the longest suffix that is a state as well, until
// a state with a row or the root, which has a plain array by token.
class TitleTrie final : public HotwordDictionary
{
public:
    static constexpr std::uint32_t kRoot = 0;
    // Entries of the folded table at most (4 bytes each): the rows of the shallow states of a
    // few thousand titles stay within a core's own cache.
    static constexpr std::size_t kDefaultTableCap = std::size_t(1) << 18;

    // Distinct non-empty titles, compared by their raw UTF-16 units; others are left out.
    explicit TitleTrie(QStringList titles, std::size_t tableCap = kDefaultTableCap);

    bool isEmpty() const override { return m_titleCount == 0; }
    int titleCount() const { return m_titleCount; }
    // The states with a row of folded steps, and the states ending in a blank (for checks).
    std::uint32_t tableRows() const { return m_rowCount; }
    std::uint32_t blankStates() const { return m_blankStates; }

    // A word unit: a Latin-1 letter, mark or digit. Units of other scripts never join words,
    // so titles match inside text written without blanks.
    static bool isWordUnit(char16_t u) { return u < 256 && kWordUnits[u]; }

    // The token of a unit that is not a word unit, and of a word; 0 for one no title holds.
    std::uint32_t unitToken(char16_t u) const
    {
        return m_unitTokens[m_blockOf[u >> 8] + (u & 0xffu)];
    }
    std::uint32_t wordToken(const char16_t *units, int length) const
    {
        const std::uint64_t hash = wordHash(units, length);
        const auto check = std::uint32_t(hash);
        for (std::uint64_t at = (hash * 0x9e3779b97f4a7c15ull) >> m_wordShift;;
             at = (at + 1) & m_wordMask) {
            const Word &w = m_words[at];
            if (w.length == 0)
                return 0;
            if (w.hash == check && w.length == std::uint32_t(length)
                && sameUnits(units, m_tokenUnits.data() + w.first, length)) {
                return w.token;
            }
        }
    }

    // The state after reading `token` in `state`.
    std::uint32_t step(std::uint32_t state, std::uint32_t token) const
    {
        if (token == 0)
            return kRoot;
        // Every other token of prose is a blank: its steps are a table of their own.
        if (token == m_blankToken)
            return m_states[state].afterBlank;
        // The columns are the first tokens; a state's suffixes have rows when it has one.
        const bool column = token <= m_columns;
        for (;;) {
            if (column && state < m_rowCount)
                return m_table[size_t(state) * m_columns + token - 1];
            if (state == kRoot)
                return m_rootChild[token];
            // Most states lack most tokens: a bit per token class says so without the table.
            if (m_states[state].children & (std::uint64_t(1) << (token & 63))) {
                if (const std::uint32_t next = child(state, token))
                    return next;
            }
            state = m_fail[state];
        }
    }
    // The first state ending a title among `state` and its suffixes (kRoot: none), and the
    // one after a given one.
    std::uint32_t output(std::uint32_t state) const { return m_states[state].out; }
    std::uint32_t nextOutput(std::uint32_t out) const
    {
        return m_states[m_fail[out]].out;
    }
    // The length in units of the title ending at an output state.
    int titleLength(std::uint32_t out) const { return int(m_units[out]); }

    // Every title, rebuilt from the structure, in unit order (for checks).
    QStringList titles() const;

private:
    struct Word
    {
        std::uint32_t hash = 0;
        std::uint32_t token = 0;
        std::uint32_t first = 0; // in m_tokenUnits
        std::uint32_t length = 0; // 0: an empty place
    };
    struct Edge
    {
        std::uint64_t key = kNoEdge; // parent << 32 | token
        std::uint32_t child = 0;
    };
    // What every step reads of a state; what only failures and finds read is kept apart.
    struct State
    {
        // The first state along the failure chain (this one first) at which a title ends;
        // kRoot for none, as no title is empty.
        std::uint32_t out = 0;
        std::uint32_t afterBlank = 0; // the step for the blank token
        std::uint64_t children = 0;   // bit t % 64 for each child's token t
    };
    static constexpr std::uint64_t kNoEdge = ~std::uint64_t(0);
    static const std::array<bool, 256> kWordUnits;

    // Four units at once, unaligned.
    static std::uint64_t fourUnits(const char16_t *units)
    {
        std::uint64_t v;
        std::memcpy(&v, units, sizeof v);
        return v;
    }
    // A word's hash, four units a step: the last step reads the word's last four units, over
    // the ones before when the length is no multiple of four; words shorter than four are
    // read unit by unit.
    static std::uint64_t wordHash(const char16_t *units, int length)
    {
        std::uint64_t h = std::uint64_t(length) * 0x9e3779b97f4a7c15ull;
        if (length < 4) {
            std::uint64_t v = 0;
            for (int i = 0; i < length; ++i)
                v |= std::uint64_t(units[i]) << (16 * i);
            h = (h ^ v) * 0xff51afd7ed558ccdull;
        } else {
            int i = 0;
            for (; i + 4 < length; i += 4)
                h = (h ^ fourUnits(units + i)) * 0xff51afd7ed558ccdull;
            h = (h ^ fourUnits(units + length - 4)) * 0xc4ceb9fe1a85ec53ull;
        }
        return h ^ (h >> 32);
    }
    static bool sameUnits(const char16_t *a, const char16_t *b, int length)
    {
        if (length < 4) {
            for (int i = 0; i < length; ++i) {
                if (a[i] != b[i])
                    return false;
            }
            return true;
        }
        int i = 0;
        for (; i + 4 < length; i += 4) {
            if (fourUnits(a + i) != fourUnits(b + i))
                return false;
        }
        return fourUnits(a + length - 4) == fourUnits(b + length - 4);
    }

    // The child of a state other than the root for a token; kRoot for none.
    std::uint32_t child(std::uint32_t state, std::uint32_t token) const
    {
        const std::uint64_t key = (std::uint64_t(state) << 32) | token;
        for (std::uint64_t at = (key * 0x9e3779b97f4a7c15ull) >> m_edgeShift;;
             at = (at + 1) & m_edgeMask) {
            const Edge &e = m_edges[at];
            if (e.key == key)
                return e.child;
            if (e.key == kNoEdge)
                return kRoot;
        }
    }
    struct Node; // of the trie while it is built
    std::uint32_t tokenCount() const { return std::uint32_t(m_tokenStart.size() - 1); }
    std::uint32_t newToken(const char16_t *units, qsizetype length);
    std::uint32_t addWord(QStringView word);
    std::uint32_t addUnit(char16_t u);
    void addEdge(std::uint32_t parent, std::uint32_t token, std::uint32_t child);
    void rankTokens(std::vector<Node> &nodes);
    // Numbers the states; returns how many get rows.
    std::uint32_t renumber(std::vector<Node> &nodes, std::size_t tableCap);
    void link(const std::vector<Node> &nodes);
    void fold(const std::vector<Node> &nodes, std::uint32_t rows);
    void collect(std::uint32_t state, QString &prefix, QStringList &out) const;

    std::vector<std::uint32_t> m_blockOf;    // high byte of a unit → its block of m_unitTokens
    std::vector<std::uint32_t> m_unitTokens; // blocks of 256 tokens; block 0 is all zero
    std::vector<Word> m_words;               // open addressing, a power of two long
    std::uint64_t m_wordMask = 0;
    int m_wordShift = 64;
    // The units of each token, one after the other: token t's start at m_tokenStart[t].
    std::vector<char16_t> m_tokenUnits;
    std::vector<std::uint32_t> m_tokenStart;
    std::vector<Edge> m_edges;        // open addressing, a power of two long, at most half full
    std::uint64_t m_edgeMask = 0;
    int m_edgeShift = 64;
    std::vector<std::uint32_t> m_rootChild; // token → the root's child, kRoot for none
    std::vector<State> m_states;
    std::vector<std::uint32_t> m_fail;  // state → the longest suffix that is a state too
    std::vector<std::uint32_t> m_units; // state ending a title → the title's length
    std::uint32_t m_blankToken = 0; // of " ", 0 when no title holds one
    // Folded steps: row s (s < m_rowCount), column t - 1 for tokens 1…m_columns.
    std::vector<std::uint32_t> m_table;
    std::uint32_t m_columns = 0;
    std::uint32_t m_rowCount = 0;
    std::uint32_t m_blankStates = 0;
    int m_titleCount = 0;
};
