// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TitleTrie.h"

#include <algorithm>
#include <deque>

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
    if (titles.isEmpty())
        return;
    build(titles);
    m_rootIndex.assign(0x10000, 0);
    for (std::uint32_t e = m_root.childBegin; e < m_root.childBegin + m_root.childCount; ++e) {
        if (m_edges[e].unit >= 128)
            m_rootIndex[m_edges[e].unit] = e + 1;
    }
}

void TitleTrie::build(const QStringList &sorted)
{
    // Breadth first, so the edges near the root, which every scan walks, lie together in a
    // few pages instead of between the deep branches each of them leads to.
    struct Range
    {
        qsizetype begin, end, offset, parent;
    };
    std::deque<Range> pending{{0, sorted.size(), 0, -1}};
    while (!pending.empty()) {
        auto [begin, end, offset, parent] = pending.front();
        pending.pop_front();
        // Titles sorted by units: a title that ends here comes first, then groups by unit.
        if (sorted.at(begin).size() == offset) {
            edgeAt(parent).titleEnds = true;
            ++begin;
        }
        std::uint32_t groups = 0;
        for (qsizetype i = begin; i < end; ++groups) {
            const char16_t u = unitAt(sorted.at(i), offset);
            while (i < end && unitAt(sorted.at(i), offset) == u)
                ++i;
        }
        const auto childBegin = std::uint32_t(m_edges.size());
        m_edges.resize(m_edges.size() + groups);
        Edge &owner = edgeAt(parent);
        owner.childBegin = childBegin;
        owner.childCount = groups;
        std::uint32_t e = childBegin;
        for (qsizetype i = begin; i < end; ++e) {
            const char16_t u = unitAt(sorted.at(i), offset);
            qsizetype j = i + 1;
            while (j < end && unitAt(sorted.at(j), offset) == u)
                ++j;
            Edge &edge = m_edges[e];
            edge.unit = u;
            const QString &title = sorted.at(i);
            if (j - i == 1) {
                edge.leaf = true;
                edge.length = std::uint32_t(title.size() - offset - 1);
            } else {
                // Sorted titles share with every title of the group what the first shares
                // with the last.
                const QString &last = sorted.at(j - 1);
                qsizetype shared = offset + 1;
                while (shared < title.size() && shared < last.size()
                       && title.at(shared) == last.at(shared))
                    ++shared;
                edge.length = std::uint32_t(shared - offset - 1);
            }
            const char16_t *run = reinterpret_cast<const char16_t *>(title.utf16()) + offset + 1;
            if (edge.length <= kInlineUnits) {
                std::copy(run, run + edge.length, edge.units);
            } else {
                edge.first = std::uint32_t(m_pool.size());
                m_pool.insert(m_pool.end(), run, run + edge.length);
            }
            if (u < 64)
                owner.asciiLow |= std::uint64_t(1) << u;
            else if (u < 128)
                owner.asciiHigh |= std::uint64_t(1) << (u - 64);
            if (!edge.leaf)
                pending.push_back({i, j, offset + 1 + qsizetype(edge.length), qsizetype(e)});
            i = j;
        }
        owner.highBegin = childBegin + std::uint32_t(bitCount(owner.asciiLow));
    }
}

const TitleTrie::Edge *TitleTrie::searchEdge(const Edge *first, std::uint32_t count,
                                             char16_t unit)
{
    const Edge *last = first + count;
    const Edge *at = std::lower_bound(first, last, unit,
                                      [](const Edge &e, char16_t u) { return e.unit < u; });
    return at != last && at->unit == unit ? at : nullptr;
}

void TitleTrie::collect(const Edge &edge, QString &prefix, QStringList &out) const
{
    for (std::uint32_t e = edge.childBegin; e < edge.childBegin + edge.childCount; ++e) {
        const Edge &below = m_edges[e];
        prefix.append(QChar(below.unit));
        prefix.append(QStringView(label(below), qsizetype(below.length)));
        if (below.leaf || below.titleEnds)
            out << prefix;
        if (!below.leaf)
            collect(below, prefix, out);
        prefix.chop(1 + qsizetype(below.length));
    }
}

QStringList TitleTrie::titles() const
{
    QStringList out;
    QString prefix;
    if (m_titleCount > 0)
        collect(m_root, prefix, out);
    return out;
}
