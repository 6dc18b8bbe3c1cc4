// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <widgets/HotwordTextView.h>

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The character trie of link titles, built once and then only read (any thread). Nodes and
// their edges sit in flat arrays; a title that is alone below a unit ends in a leaf holding
// the rest of its units, so long titles cost one edge instead of a chain of nodes.
class TitleTrie final : public HotwordDictionary
{
public:
    struct Edge
    {
        char16_t unit = 0;
        bool leaf = false;
        // Leaf: offset and length of the title's remaining units in the suffix pool.
        // Otherwise: the child node in `first`.
        std::uint32_t first = 0;
        std::uint32_t length = 0;
    };
    struct Node
    {
        std::uint32_t edgeBegin = 0;
        std::uint32_t edgeCount = 0;
        bool titleEnds = false; // a title ends here while longer ones continue below
    };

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
    const Node &node(const Edge &edge) const { return m_nodes[edge.first]; }
    // The edge of `unit` below `node`, or null.
    const Edge *edge(const Node &node, char16_t unit) const;
    const char16_t *suffix(const Edge &leaf) const { return m_pool.data() + leaf.first; }

    // Every title, rebuilt from the structure in unit order (for checks).
    QStringList titles() const;

private:
    void build(const QStringList &sorted, qsizetype begin, qsizetype end, qsizetype offset,
               std::uint32_t nodeIndex);
    void collect(const Node &node, QString &prefix, QStringList &out) const;

    std::vector<Node> m_nodes;
    std::vector<Edge> m_edges;
    std::vector<char16_t> m_pool;
    std::vector<std::uint32_t> m_rootIndex; // unit → root edge + 1
    int m_titleCount = 0;
};
