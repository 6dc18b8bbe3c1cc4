// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TitleTrie.h"

#include <algorithm>

namespace {

char16_t unitAt(const QString &title, qsizetype offset)
{
    return offset < title.size() ? char16_t(title.at(offset).unicode()) : char16_t(0);
}

} // namespace

TitleTrie::TitleTrie(QStringList titles)
{
    titles.removeAll(QString());
    // Raw unit order: groups of one prefix stay together, whatever the locale thinks of them.
    std::sort(titles.begin(), titles.end(), [](const QString &a, const QString &b) {
        return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
    });
    titles.erase(std::unique(titles.begin(), titles.end()), titles.end());
    m_titleCount = int(titles.size());
    m_nodes.emplace_back();
    if (titles.isEmpty())
        return;
    build(titles, 0, titles.size(), 0, 0);
    m_rootIndex.assign(0x10000, 0);
    const Node &root = m_nodes.front();
    for (std::uint32_t e = root.edgeBegin; e < root.edgeBegin + root.edgeCount; ++e)
        m_rootIndex[m_edges[e].unit] = e + 1;
}

void TitleTrie::build(const QStringList &sorted, qsizetype begin, qsizetype end,
                      qsizetype offset, std::uint32_t nodeIndex)
{
    // Titles sorted by units: a title that ends here comes first, then groups by unit.
    if (sorted.at(begin).size() == offset) {
        m_nodes[nodeIndex].titleEnds = true;
        ++begin;
    }
    std::uint32_t groups = 0;
    for (qsizetype i = begin; i < end; ++groups) {
        const char16_t u = unitAt(sorted.at(i), offset);
        while (i < end && unitAt(sorted.at(i), offset) == u)
            ++i;
    }
    const auto edgeBegin = std::uint32_t(m_edges.size());
    m_nodes[nodeIndex].edgeBegin = edgeBegin;
    m_nodes[nodeIndex].edgeCount = groups;
    // Nodes where many titles part ways are walked most: their ASCII units go straight to
    // the edge.
    if (groups > 8) {
        m_nodes[nodeIndex].ascii = std::uint32_t(m_ascii.size() / kAsciiUnits) + 1;
        m_ascii.resize(m_ascii.size() + kAsciiUnits, 0);
    }
    m_edges.resize(m_edges.size() + groups);
    std::uint32_t e = edgeBegin;
    for (qsizetype i = begin; i < end; ++e) {
        const char16_t u = unitAt(sorted.at(i), offset);
        qsizetype j = i + 1;
        while (j < end && unitAt(sorted.at(j), offset) == u)
            ++j;
        Edge edge;
        edge.unit = u;
        const QString &title = sorted.at(i);
        const char16_t *units = reinterpret_cast<const char16_t *>(title.utf16());
        edge.first = std::uint32_t(m_pool.size());
        if (j - i == 1) {
            edge.leaf = true;
            edge.length = std::uint32_t(title.size() - offset - 1);
        } else {
            // Sorted titles share with every title of the group what the first shares with
            // the last.
            const QString &last = sorted.at(j - 1);
            qsizetype shared = offset + 1;
            while (shared < title.size() && shared < last.size() && title.at(shared) == last.at(shared))
                ++shared;
            edge.length = std::uint32_t(shared - offset - 1);
            edge.child = std::uint32_t(m_nodes.size());
            m_nodes.emplace_back();
        }
        m_pool.insert(m_pool.end(), units + offset + 1, units + offset + 1 + edge.length);
        m_edges[e] = edge;
        if (u < kAsciiUnits && m_nodes[nodeIndex].ascii)
            m_ascii[(m_nodes[nodeIndex].ascii - 1) * kAsciiUnits + u] = e - edgeBegin + 1;
        if (!edge.leaf)
            build(sorted, i, j, offset + 1 + edge.length, edge.child);
        i = j;
    }
}

const TitleTrie::Edge *TitleTrie::searchEdge(const Edge *first, std::uint32_t count,
                                             char16_t unit)
{
    const Edge *last = first + count;
    // Most nodes have a few edges, where a straight walk beats halving.
    if (count <= 8) {
        for (; first != last && first->unit < unit; ++first) {
        }
        return first != last && first->unit == unit ? first : nullptr;
    }
    const Edge *at = std::lower_bound(first, last, unit,
                                      [](const Edge &e, char16_t u) { return e.unit < u; });
    return at != last && at->unit == unit ? at : nullptr;
}

void TitleTrie::collect(const Node &node, QString &prefix, QStringList &out) const
{
    if (node.titleEnds)
        out << prefix;
    for (std::uint32_t e = node.edgeBegin; e < node.edgeBegin + node.edgeCount; ++e) {
        const Edge &edge = m_edges[e];
        prefix.append(QChar(edge.unit));
        prefix.append(QStringView(label(edge), qsizetype(edge.length)));
        if (edge.leaf)
            out << prefix;
        else
            collect(m_nodes[edge.child], prefix, out);
        prefix.chop(1 + qsizetype(edge.length));
    }
}

QStringList TitleTrie::titles() const
{
    QStringList out;
    QString prefix;
    if (m_titleCount > 0)
        collect(m_nodes.front(), prefix, out);
    return out;
}
