// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <widgets/HotwordTextView.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The character trie of link titles, built once and then only read (any thread). An edge
// carries the run of units its titles share after its first unit, so a chain without branches
// costs one comparison instead of a node per unit; a title that is alone below a unit ends in a
// leaf holding the rest of its units.
//
// The finder walks one edge per step, so each edge is one cache line holding all a step needs:
// its units (short runs inline), whether a title ends below it, and where its own edges are
// with the set of ASCII units they start with.
class TitleTrie final : public HotwordDictionary
{
public:
    static constexpr std::uint32_t kInlineUnits = 12;
    struct alignas(64) Edge
    {
        char16_t unit = 0;
        bool leaf = false;
        bool titleEnds = false; // a title ends after this edge while longer ones continue
        // The units after `unit` every title below shares (a leaf: the rest of its title);
        // inline when short, else at `first` in the unit pool.
        std::uint32_t length = 0;
        std::uint32_t first = 0;
        // The edges below (none for a leaf), sorted by unit.
        std::uint32_t childBegin = 0;
        std::uint32_t childCount = 0;
        std::uint32_t highBegin = 0; // the first edge below starting with a unit of 64 to 127
        // The ASCII units that start an edge below, one bit each: as edges are sorted, an
        // ASCII unit's edge is the one after as many edges as there are lower bits set, so
        // the common lookup needs neither a search nor a table.
        std::uint64_t asciiLow = 0;
        std::uint64_t asciiHigh = 0;
        char16_t units[kInlineUnits] = {};
    };
    static_assert(sizeof(Edge) == 64);

    // Distinct non-empty titles, compared and ordered by their raw UTF-16 units.
    explicit TitleTrie(QStringList titles);

    bool isEmpty() const override { return m_titleCount == 0; }
    int titleCount() const { return m_titleCount; }

    // The edge of `unit` from the root, or null.
    const Edge *rootEdge(char16_t unit) const
    {
        if (unit < 128)
            return child(m_root, unit);
        const std::uint32_t at = m_rootIndex.empty() ? 0 : m_rootIndex[unit];
        return at ? &m_edges[at - 1] : nullptr;
    }
    // The edge of `unit` below `edge`, or null.
    const Edge *child(const Edge &edge, char16_t unit) const
    {
        if (unit < 128) {
            // Both halves chosen without a branch: texts mix blanks (low) and letters (high).
            const bool high = unit >= 64;
            const std::uint64_t half = high ? edge.asciiHigh : edge.asciiLow;
            const std::uint64_t bit = std::uint64_t(1) << (unit & 63);
            if (!(half & bit))
                return nullptr;
            return m_edges.data() + (high ? edge.highBegin : edge.childBegin)
                   + bitCount(half & (bit - 1));
        }
        return searchEdge(m_edges.data() + edge.childBegin, edge.childCount, unit);
    }
    // The units an edge carries after its first one.
    const char16_t *label(const Edge &edge) const
    {
        return edge.length <= kInlineUnits ? edge.units : m_pool.data() + edge.first;
    }

    // Every title, rebuilt from the structure in unit order (for checks).
    QStringList titles() const;

private:
    // Bits set. The finder is compiled once more for processors with a popcount instruction
    // and picks its copy at start; elsewhere this is the compiler's own routine.
    static int bitCount(std::uint64_t x) { return __builtin_popcountll(x); }
    // Lays out the edges of the sorted distinct titles.
    void build(const QStringList &sorted);
    Edge &edgeAt(qsizetype index) { return index < 0 ? m_root : m_edges[size_t(index)]; }
    static const Edge *searchEdge(const Edge *first, std::uint32_t count, char16_t unit);
    void collect(const Edge &edge, QString &prefix, QStringList &out) const;

    Edge m_root; // its fields below describe the root's edges
    std::vector<Edge> m_edges;
    std::vector<char16_t> m_pool;
    std::vector<std::uint32_t> m_rootIndex; // non-ASCII unit → root edge + 1
    int m_titleCount = 0;
};
