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
    m_edges.resize(m_edges.size() + groups);
    std::uint32_t e = edgeBegin;
    for (qsizetype i = begin; i < end; ++e) {
        const char16_t u = unitAt(sorted.at(i), offset);
        qsizetype j = i + 1;
        while (j < end && unitAt(sorted.at(j), offset) == u)
            ++j;
        Edge edge;
        edge.unit = u;
        if (j - i == 1) {
            const QString &title = sorted.at(i);
            edge.leaf = true;
            edge.first = std::uint32_t(m_pool.size());
            edge.length = std::uint32_t(title.size() - offset - 1);
            const char16_t *units = reinterpret_cast<const char16_t *>(title.utf16());
            m_pool.insert(m_pool.end(), units + offset + 1, units + title.size());
            m_edges[e] = edge;
        } else {
            edge.first = std::uint32_t(m_nodes.size());
            m_nodes.emplace_back();
            m_edges[e] = edge;
            build(sorted, i, j, offset + 1, edge.first);
        }
        i = j;
    }
}

const TitleTrie::Edge *TitleTrie::edge(const Node &node, char16_t unit) const
{
    const Edge *first = m_edges.data() + node.edgeBegin;
    const Edge *last = first + node.edgeCount;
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
        if (edge.leaf) {
            out << prefix
                       + QString::fromUtf16(suffix(edge), qsizetype(edge.length));
        } else {
            collect(m_nodes[edge.first], prefix, out);
        }
        prefix.chop(1);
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
