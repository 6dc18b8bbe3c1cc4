// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <widgets/HotwordTextView.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The character trie of link titles, built once and then only read (any thread). Nodes and
// their edges sit in flat arrays. An edge carries the run of units its titles share after its
// first unit, so a chain without branches costs one comparison instead of a node per unit; a
// title that is alone below a unit ends in a leaf holding the rest of its units.
class TitleTrie final : public HotwordDictionary
{
public:
    struct Edge
    {
        char16_t unit = 0;
        bool leaf = false;
        // The units after `unit` every title below shares (a leaf: the rest of its title),
        // as offset and length in the unit pool.
        std::uint32_t first = 0;
        std::uint32_t length = 0;
        std::uint32_t child = 0; // the node below, unless a leaf
    };
    struct Node
    {
        std::uint32_t edgeBegin = 0;
        std::uint32_t edgeCount = 0;
        bool titleEnds = false; // a title ends here while longer ones continue below
        // Wide nodes: index + 1 of a table of kAsciiUnits entries (edge + 1 per ASCII unit).
        std::uint32_t ascii = 0;
    };
    static constexpr std::uint32_t kAsciiUnits = 128;

    // Distinct non-empty titles, compared and ordered by their raw UTF-16 units.
    explicit TitleTrie(QStringList titles);

    bool isEmpty() const override { return m_titleCount == 0; }
    int titleCount() const { return m_titleCount; }

    // The edge of `unit` from the root, or null.
    const Edge *rootEdge(char16_t unit) const
    {
        const std::uint32_t at = m_rootIndex.empty() ? 0 : m_rootIndex[unit];
        return at ? &m_edges[at - 1] : nullptr;
    }
    const Node &node(const Edge &edge) const { return m_nodes[edge.child]; }
    // The edge of `unit` below `node`, or null.
    const Edge *edge(const Node &node, char16_t unit) const
    {
        const Edge *first = m_edges.data() + node.edgeBegin;
        if (node.ascii && unit < kAsciiUnits) {
            const std::uint32_t at = m_ascii[(node.ascii - 1) * kAsciiUnits + unit];
            return at ? first + (at - 1) : nullptr;
        }
        return searchEdge(first, node.edgeCount, unit);
    }
    // The units an edge carries after its first one.
    const char16_t *label(const Edge &edge) const { return m_pool.data() + edge.first; }

    // Every title, rebuilt from the structure in unit order (for checks).
    QStringList titles() const;

private:
    void build(const QStringList &sorted, qsizetype begin, qsizetype end, qsizetype offset,
               std::uint32_t nodeIndex);
    static const Edge *searchEdge(const Edge *first, std::uint32_t count, char16_t unit);
    void collect(const Node &node, QString &prefix, QStringList &out) const;

    std::vector<Node> m_nodes;
    std::vector<Edge> m_edges;
    std::vector<char16_t> m_pool;
    std::vector<std::uint32_t> m_rootIndex; // unit → root edge + 1
    std::vector<std::uint32_t> m_ascii;     // the wide nodes' ASCII tables
    int m_titleCount = 0;
};
