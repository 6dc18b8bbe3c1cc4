// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TitleTrie.h"

#include <QChar>

#include <algorithm>

namespace {

std::uint64_t placeOf(std::uint64_t hash, int shift)
{
    return (hash * 0x9e3779b97f4a7c15ull) >> shift;
}

} // namespace

// A table at namespace scope: the finder asks for every unit, so it must not pay for a
// guarded local static each time.
const std::array<bool, 256> TitleTrie::kWordUnits = [] {
    std::array<bool, 256> t{};
    for (int u = 0; u < 256; ++u) {
        const QChar c{char16_t(u)};
        t[size_t(u)] = c.isLetterOrNumber() || c.isMark();
    }
    return t;
}();

struct TitleTrie::Node
{
    std::uint32_t parent = 0;
    std::uint32_t token = 0;
    std::uint32_t firstChild = 0; // 0: none (the root is nobody's child)
    std::uint32_t nextSibling = 0;
    bool ends = false;
};

TitleTrie::TitleTrie(QStringList titles, std::size_t tableCap)
    : m_blockOf(256, 0), m_unitTokens(256, 0), m_words(2), m_wordMask(1), m_wordShift(63),
      m_tokenStart(1, 0), m_edges(2), m_edgeMask(1), m_edgeShift(63), m_rootChild(1, kRoot)
{
    // The trie of token sequences first, its states numbered as they are made. No order of
    // the titles is needed: a title given twice ends at a state already ending one.
    std::vector<Node> nodes(1);
    nodes.reserve(size_t(titles.size()) * 4 + 1);
    m_states.reserve(nodes.capacity());
    m_states.resize(1);
    m_units.reserve(nodes.capacity());
    m_units.resize(1);
    for (const QString &title : titles) {
        const auto *t = reinterpret_cast<const char16_t *>(title.utf16());
        const qsizetype length = title.size();
        std::uint32_t state = kRoot;
        for (qsizetype i = 0; i < length;) {
            qsizetype j = i + 1;
            std::uint32_t token;
            if (isWordUnit(t[i])) {
                while (j < length && isWordUnit(t[j]))
                    ++j;
                token = addWord(QStringView(t + i, j - i));
            } else {
                token = addUnit(t[i]);
            }
            std::uint32_t next = state == kRoot ? m_rootChild[token] : child(state, token);
            if (next == kRoot) {
                next = std::uint32_t(nodes.size());
                Node node;
                node.parent = state;
                node.token = token;
                node.nextSibling = nodes[state].firstChild;
                nodes[state].firstChild = next;
                nodes.push_back(node);
                m_states.emplace_back();
                m_units.push_back(std::uint32_t(j));
                if (state == kRoot)
                    m_rootChild[token] = next;
                else
                    addEdge(state, token, next);
            }
            state = next;
            i = j;
        }
        if (state != kRoot && !nodes[state].ends) {
            nodes[state].ends = true;
            ++m_titleCount;
        }
    }
    rankTokens(nodes);
    const std::uint32_t rows = renumber(nodes, tableCap);
    link(nodes);
    fold(nodes, rows);
}

void TitleTrie::rankTokens(std::vector<Node> &nodes)
{
    // The columns of the folded rows: the tokens most edges out of the root and out of states
    // ending in a blank are labelled with, most first; a token only one title holds there
    // keeps its edge in the shared table. The blank has a step of its own.
    constexpr std::uint32_t kMostColumns = 128;
    const std::uint32_t blank = unitToken(u' ');
    const std::uint32_t count = tokenCount();
    std::vector<std::uint32_t> uses(count + 1, 0);
    for (size_t s = 1; s < nodes.size(); ++s) {
        const std::uint32_t parent = nodes[s].parent;
        if (parent == kRoot || (blank != 0 && nodes[parent].token == blank))
            ++uses[nodes[s].token];
    }
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t t = 1; t <= count; ++t)
        order[t - 1] = t;
    auto columnFirst = [&uses, blank](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ua = a == blank ? 0 : uses[a];
        const std::uint32_t ub = b == blank ? 0 : uses[b];
        return ua != ub ? ua > ub : a < b;
    };
    std::sort(order.begin(), order.end(), columnFirst);
    m_columns = 0;
    while (m_columns < std::min(count, kMostColumns) && order[m_columns] != blank
           && uses[order[m_columns]] >= 2)
        ++m_columns;

    std::vector<std::uint32_t> newToken(count + 1, 0);
    for (std::uint32_t i = 0; i < count; ++i)
        newToken[order[i]] = i + 1;
    for (Node &node : nodes)
        node.token = newToken[node.token];
    for (std::uint32_t &t : m_unitTokens)
        t = newToken[t];
    // The units of each token again, in the tokens' new order.
    std::vector<char16_t> units;
    units.reserve(m_tokenUnits.size());
    std::vector<std::uint32_t> start(1, 0);
    start.reserve(m_tokenStart.size());
    std::vector<std::uint32_t> first(count + 1, 0);
    for (const std::uint32_t old : order) {
        first[newToken[old]] = std::uint32_t(units.size());
        units.insert(units.end(), m_tokenUnits.begin() + m_tokenStart[old - 1],
                     m_tokenUnits.begin() + m_tokenStart[old]);
        start.push_back(std::uint32_t(units.size()));
    }
    for (Word &w : m_words) {
        if (w.length != 0) {
            w.token = newToken[w.token];
            w.first = first[w.token];
        }
    }
    m_tokenUnits.swap(units);
    m_tokenStart.swap(start);
    m_rootChild.assign(m_rootChild.size(), kRoot);
}

std::uint32_t TitleTrie::renumber(std::vector<Node> &nodes, std::size_t tableCap)
{
    // Breadth first, so the shallow states every scan keeps coming back to lie together in a
    // few pages, before the deep ones only some texts reach. The root and the states ending
    // in a blank that get rows come first: a state has a row when its number is below the
    // rows' count.
    std::vector<std::uint32_t> breadth{kRoot};
    breadth.reserve(nodes.size());
    for (size_t q = 0; q < breadth.size(); ++q) {
        for (std::uint32_t c = nodes[breadth[q]].firstChild; c; c = nodes[c].nextSibling)
            breadth.push_back(c);
    }
    const std::uint32_t blank = unitToken(u' ');
    m_blankStates = 0;
    if (blank != 0) {
        for (size_t s = 1; s < nodes.size(); ++s)
            m_blankStates += nodes[s].token == blank;
    }
    const std::size_t rows =
        m_columns == 0 ? 0 : std::min<std::size_t>(1 + m_blankStates, tableCap / m_columns);
    m_rowCount = 0; // no rows until they are filled
    if (rows == 0)
        m_columns = 0;
    std::vector<std::uint32_t> order;
    order.reserve(nodes.size());
    std::vector<bool> placed(nodes.size(), false);
    for (const std::uint32_t s : breadth) {
        if (order.size() == rows)
            break;
        if (s == kRoot || nodes[s].token == blank) {
            order.push_back(s);
            placed[s] = true;
        }
    }
    const auto rowsMade = std::uint32_t(order.size());
    for (const std::uint32_t s : breadth) {
        if (!placed[s])
            order.push_back(s);
    }
    std::vector<std::uint32_t> newId(nodes.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        newId[order[i]] = i;
    std::vector<Node> renumbered(nodes.size());
    std::vector<std::uint32_t> units(nodes.size());
    for (std::uint32_t old = 0; old < nodes.size(); ++old) {
        Node node = nodes[old];
        node.parent = newId[node.parent];
        node.firstChild = node.firstChild ? newId[node.firstChild] : 0;
        node.nextSibling = node.nextSibling ? newId[node.nextSibling] : 0;
        renumbered[newId[old]] = node;
        units[newId[old]] = m_units[old];
    }
    nodes.swap(renumbered);
    m_units.swap(units);
    std::fill(m_edges.begin(), m_edges.end(), Edge{});
    for (std::uint32_t s = 1; s < nodes.size(); ++s) {
        if (nodes[s].parent == kRoot) {
            m_rootChild[nodes[s].token] = s;
            continue;
        }
        const Edge edge{(std::uint64_t(nodes[s].parent) << 32) | nodes[s].token, s};
        std::uint64_t at = placeOf(edge.key, m_edgeShift);
        while (m_edges[at].key != kNoEdge)
            at = (at + 1) & m_edgeMask;
        m_edges[at] = edge;
    }
    return rowsMade;
}

std::uint32_t TitleTrie::newToken(const char16_t *units, qsizetype length)
{
    m_tokenUnits.insert(m_tokenUnits.end(), units, units + length);
    m_tokenStart.push_back(std::uint32_t(m_tokenUnits.size()));
    m_rootChild.push_back(kRoot);
    return tokenCount();
}

std::uint32_t TitleTrie::addUnit(char16_t u)
{
    std::uint32_t &block = m_blockOf[u >> 8];
    if (block == 0) {
        block = std::uint32_t(m_unitTokens.size());
        m_unitTokens.resize(m_unitTokens.size() + 256, 0);
    }
    std::uint32_t &token = m_unitTokens[block + (u & 0xffu)];
    if (token == 0)
        token = newToken(&u, 1);
    return token;
}

std::uint32_t TitleTrie::addWord(QStringView word)
{
    const auto *units = reinterpret_cast<const char16_t *>(word.utf16());
    const std::uint64_t hash = wordHash(units, int(word.size()));
    if (const std::uint32_t known = wordToken(units, int(word.size())))
        return known;
    // At most half full, so a search for a word no title holds soon meets an empty place.
    if (size_t(tokenCount()) * 2 >= m_words.size()) {
        std::vector<Word> old(m_words.size() * 2);
        old.swap(m_words);
        m_wordMask = m_words.size() - 1;
        --m_wordShift;
        for (const Word &w : old) {
            if (w.length == 0)
                continue;
            std::uint64_t at =
                placeOf(wordHash(m_tokenUnits.data() + w.first, int(w.length)), m_wordShift);
            while (m_words[at].length != 0)
                at = (at + 1) & m_wordMask;
            m_words[at] = w;
        }
    }
    std::uint64_t at = placeOf(hash, m_wordShift);
    while (m_words[at].length != 0)
        at = (at + 1) & m_wordMask;
    const auto first = std::uint32_t(m_tokenUnits.size());
    const std::uint32_t token = newToken(units, word.size());
    m_words[at] = Word{std::uint32_t(hash), token, first, std::uint32_t(word.size())};
    return token;
}

void TitleTrie::addEdge(std::uint32_t parent, std::uint32_t token, std::uint32_t child)
{
    auto insert = [this](const Edge &edge) {
        std::uint64_t at = placeOf(edge.key, m_edgeShift);
        while (m_edges[at].key != kNoEdge)
            at = (at + 1) & m_edgeMask;
        m_edges[at] = edge;
    };
    // At most half full, as words are.
    if ((m_states.size() - 1) * 2 >= m_edges.size()) {
        std::vector<Edge> old(m_edges.size() * 2);
        old.swap(m_edges);
        m_edgeMask = m_edges.size() - 1;
        --m_edgeShift;
        for (const Edge &e : old) {
            if (e.key != kNoEdge)
                insert(e);
        }
    }
    insert(Edge{(std::uint64_t(parent) << 32) | token, child});
}

void TitleTrie::link(const std::vector<Node> &nodes)
{
    for (std::uint32_t s = 1; s < nodes.size(); ++s)
        m_states[nodes[s].parent].children |= std::uint64_t(1) << (nodes[s].token & 63);
    m_blankToken = unitToken(u' ');
    m_fail.assign(m_states.size(), kRoot);
    m_states[kRoot].afterBlank = m_rootChild[m_blankToken];
    // Breadth first: a state's suffixes are shallower than itself, so theirs are known.
    std::vector<std::uint32_t> queue;
    queue.reserve(nodes.size());
    for (std::uint32_t c = nodes[kRoot].firstChild; c; c = nodes[c].nextSibling)
        queue.push_back(c);
    for (size_t q = 0; q < queue.size(); ++q) {
        const std::uint32_t s = queue[q];
        const Node &node = nodes[s];
        State &state = m_states[s];
        if (node.parent != kRoot)
            m_fail[s] = step(m_fail[node.parent], node.token);
        state.out = node.ends ? s : m_states[m_fail[s]].out;
        if (!node.ends)
            m_units[s] = 0;
        if (m_blankToken != 0) {
            const std::uint32_t blank = child(s, m_blankToken);
            state.afterBlank = blank != kRoot ? blank : m_states[m_fail[s]].afterBlank;
        }
        for (std::uint32_t c = node.firstChild; c; c = nodes[c].nextSibling)
            queue.push_back(c);
    }
}

void TitleTrie::fold(const std::vector<Node> &nodes, std::uint32_t rows)
{
    const std::uint32_t width = m_columns;
    m_table.assign(size_t(rows) * width, kRoot);
    if (rows == 0)
        return;
    std::copy(m_rootChild.begin() + 1, m_rootChild.begin() + 1 + width, m_table.begin());
    // A row is its longest suffix's row with its own children put in; the suffix ends in a
    // blank too and is shallower, so its row is filled already.
    for (std::uint32_t s = 1; s < rows; ++s) {
        const auto from = m_table.begin() + std::ptrdiff_t(m_fail[s]) * width;
        const auto row = m_table.begin() + std::ptrdiff_t(s) * width;
        std::copy(from, from + width, row);
        for (std::uint32_t c = nodes[s].firstChild; c; c = nodes[c].nextSibling) {
            if (nodes[c].token <= width)
                row[nodes[c].token - 1] = c;
        }
    }
    m_rowCount = rows;
}

void TitleTrie::collect(std::uint32_t state, QString &prefix, QStringList &out) const
{
    for (std::uint32_t t = 1; t <= tokenCount(); ++t) {
        const std::uint32_t next = state == kRoot ? m_rootChild[t] : child(state, t);
        if (next == kRoot)
            continue;
        const qsizetype length = m_tokenStart[t] - m_tokenStart[t - 1];
        prefix.append(reinterpret_cast<const QChar *>(m_tokenUnits.data() + m_tokenStart[t - 1]),
                      length);
        if (m_units[next] != 0)
            out << prefix;
        collect(next, prefix, out);
        prefix.chop(length);
    }
}

QStringList TitleTrie::titles() const
{
    QStringList out;
    QString prefix;
    collect(kRoot, prefix, out);
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) {
        return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
    });
    return out;
}
