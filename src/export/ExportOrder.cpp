// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportOrder.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>

#include <QHash>
#include <QStringTokenizer>

#include <algorithm>
#include <vector>

namespace {

// Note ids to their place in the gathered list. Ids of one notebook often share most of their
// characters, so each slot keeps the id's full hash and a string is compared only when the
// hashes agree (a hash table comparing keys at every probed slot spent most of the pass in
// string comparisons).
class ExportIdTable
{
public:
    explicit ExportIdTable(const QStringList &ids) : m_ids(ids)
    {
        qsizetype capacity = 16;
        while (capacity < 2 * ids.size())
            capacity *= 2;
        m_mask = size_t(capacity - 1);
        m_slots.assign(size_t(capacity), Slot{});
        for (int i = 0; i < int(ids.size()); ++i) {
            const size_t h = qHash(QStringView(ids[i]), m_seed);
            size_t at = h & m_mask;
            // Of equal ids the last one gathered is found.
            while (m_slots[at].index >= 0
                   && !(m_slots[at].hash == h && QStringView(m_ids[m_slots[at].index]) == QStringView(ids[i])))
                at = (at + 1) & m_mask;
            m_slots[at] = {h, i};
        }
    }

    int find(QStringView id) const
    {
        const size_t h = qHash(id, m_seed);
        for (size_t at = h & m_mask; m_slots[at].index >= 0; at = (at + 1) & m_mask)
            if (m_slots[at].hash == h && QStringView(m_ids[m_slots[at].index]) == id)
                return m_slots[at].index;
        return -1;
    }

private:
    struct Slot
    {
        size_t hash = 0;
        int index = -1;
    };
    const QStringList &m_ids;
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_seed = 0x9e3779b97f4a7c15ull;
};

} // namespace

namespace ExportOrder {

QList<QlBookNote *> gather(QlModelTool &tool, const QString &topicid, bool onlyFocus,
                           const QString &focusBook)
{
    QList<QlBookNote *> notes =
        focusBook.isEmpty() ? tool.getFocusNotesFromTopicFocus(topicid, onlyFocus)
                            : tool.getTopicNotesInBooksOnlyHighlight(topicid, {focusBook}, true);
    notes.removeAll(nullptr);
    for (QlBookNote *note : std::as_const(notes))
        note->switchReference();
    return notes;
}

QList<ExportEntry> arrange(QlModelTool &tool, const QList<QlBookNote *> &notes,
                           const QString &rootLinks, int *repaired)
{
    const int n = int(notes.size());
    std::vector<ExportEntry> gathered(static_cast<size_t>(n));
    // Ids are read once and looked up as views: no string is made per link.
    QStringList ids;
    ids.reserve(n);
    for (int i = 0; i < n; ++i) {
        gathered[i].note = notes[i];
        ids.append(notes[i]->noteid());
    }
    const ExportIdTable byId(ids);
    auto rootOf = [&gathered](int i) {
        while (gathered[i].parent >= 0)
            i = gathered[i].parent;
        return i;
    };
    int rewritten = 0;
    QList<QStringView> keptLinks;
    for (int i = 0; i < n; ++i) {
        QlBookNote *note = gathered[i].note;
        const QString stored = note->mindlinks();
        if (stored.isEmpty() || note->summary())
            continue; // a summary never has children
        bool dropped = false;
        keptLinks.clear();
        int k = 0;
        for (const QStringView id : QStringTokenizer(stored, QLatin1Char('|'))) {
            const int child = byId.find(id);
            if (child >= 0) {
                // Claimed by an earlier parent, or closing a loop (the own tree's root, the
                // note itself): the link goes.
                if (gathered[child].parent >= 0 || rootOf(i) == child) {
                    dropped = true;
                    ++k;
                    continue;
                }
                gathered[child].parent = i;
                gathered[child].parentIndex = k;
            }
            keptLinks.append(id);
            ++k;
        }
        if (dropped) {
            QString kept;
            for (const QStringView id : std::as_const(keptLinks)) {
                if (!kept.isEmpty())
                    kept += QLatin1Char('|');
                kept += id;
            }
            note->setMindlinks(kept);
            ++rewritten;
        }
    }
    if (repaired)
        *repaired = rewritten;

    QHash<QString, int> rootPlace;
    rootPlace.reserve(1543);
    int place = 0;
    for (const QString &id : rootLinks.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        rootPlace.insert(id, place++);
    // Children of note i: kids[firstKid[i] .. firstKid[i + 1]), in one array.
    std::vector<int> firstKid(static_cast<size_t>(n) + 1, 0);
    QList<int> roots;
    std::vector<int> placeOfRoot(static_cast<size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        if (gathered[i].parent >= 0) {
            ++firstKid[gathered[i].parent + 1];
        } else {
            roots.append(i);
            placeOfRoot[i] = rootPlace.value(ids[i], -1);
        }
    }
    for (int i = 0; i < n; ++i)
        firstKid[i + 1] += firstKid[i];
    std::vector<int> kids(static_cast<size_t>(firstKid[n]));
    {
        std::vector<int> fill(firstKid.begin(), firstKid.end() - 1);
        for (int i = 0; i < n; ++i)
            if (gathered[i].parent >= 0)
                kids[fill[gathered[i].parent]++] = i;
    }
    // Each tree's first note in reading order; of equal ones the later in gathering order.
    // Only roots the notebook does not name are ordered by it (named ones have their place).
    std::vector<int> firstOfTree(static_cast<size_t>(n), -1);
    for (int i = 0; i < n; ++i) {
        const int root = rootOf(i);
        if (placeOfRoot[root] >= 0)
            continue;
        int &first = firstOfTree[root];
        if (first < 0 || !tool.lessInReadingOrder(gathered[first].note, gathered[i].note))
            first = i;
    }
    std::sort(roots.begin(), roots.end(), [&](int a, int b) {
        const int pa = placeOfRoot[a], pb = placeOfRoot[b];
        if (pa != pb)
            return pa < pb;
        // One comparator for reading order, a strict weak order (ties broken by note id).
        const int fa = firstOfTree[a], fb = firstOfTree[b];
        if (fa == fb)
            return a < b;
        return tool.lessInReadingOrder(gathered[fa].note, gathered[fb].note);
    });
    for (int i = 0; i < n; ++i)
        if (firstKid[i + 1] - firstKid[i] > 1)
            std::sort(kids.begin() + firstKid[i], kids.begin() + firstKid[i + 1], [&gathered](int a, int b) {
                return gathered[a].parentIndex < gathered[b].parentIndex;
            });

    // Pre-order walk without recursion: trees may be deep.
    QList<ExportEntry> out;
    out.reserve(n);
    std::vector<int> placeOf(static_cast<size_t>(n), -1);
    std::vector<std::pair<int, int>> stack; // (gathered index, level)
    for (auto r = roots.crbegin(); r != roots.crend(); ++r)
        stack.push_back({*r, 0});
    while (!stack.empty()) {
        const auto [i, level] = stack.back();
        stack.pop_back();
        ExportEntry entry = gathered[i];
        entry.level = level;
        entry.parent = entry.parent >= 0 ? placeOf[entry.parent] : -1;
        placeOf[i] = int(out.size());
        out.append(entry);
        for (int c = firstKid[i + 1] - 1; c >= firstKid[i]; --c)
            stack.push_back({kids[c], level + 1});
    }
    return out;
}

QList<int> children(const QList<ExportEntry> &entries, int index)
{
    QList<int> out;
    const int level = entries[index].level;
    for (int j = index + 1; j < entries.size(); ++j) {
        if (entries[j].level <= level)
            break;
        if (entries[j].level == level + 1)
            out.append(j);
    }
    return out;
}

} // namespace ExportOrder
