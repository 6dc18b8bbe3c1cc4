// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportOrder.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>

#include <QHash>
#include <QStringTokenizer>

#include <algorithm>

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
    QList<ExportEntry> gathered(n);
    // Ids are read once and looked up as views: no string is made per link.
    QStringList ids;
    ids.reserve(n);
    QHash<QStringView, int> byId;
    byId.reserve(n);
    for (int i = 0; i < n; ++i) {
        gathered[i].note = notes[i];
        ids.append(notes[i]->noteid());
    }
    for (int i = 0; i < n; ++i)
        byId.insert(QStringView(ids[i]), i);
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
            const auto found = byId.constFind(id);
            if (found != byId.constEnd()) {
                const int child = found.value();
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
    QList<int> firstKid(n + 1, 0);
    QList<int> roots;
    QList<int> placeOfRoot(n, -1);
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
    QList<int> kids(firstKid[n]);
    {
        QList<int> fill(firstKid.begin(), firstKid.end() - 1);
        for (int i = 0; i < n; ++i)
            if (gathered[i].parent >= 0)
                kids[fill[gathered[i].parent]++] = i;
    }
    // Each tree's first note in reading order; of equal ones the later in gathering order.
    // Only roots the notebook does not name are ordered by it (named ones have their place).
    QList<int> firstOfTree(n, -1);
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
    QList<int> placeOf(n, -1);
    QList<std::pair<int, int>> stack; // (gathered index, level)
    for (auto r = roots.crbegin(); r != roots.crend(); ++r)
        stack.append({*r, 0});
    while (!stack.isEmpty()) {
        const auto [i, level] = stack.takeLast();
        ExportEntry entry = gathered[i];
        entry.level = level;
        entry.parent = entry.parent >= 0 ? placeOf[entry.parent] : -1;
        placeOf[i] = int(out.size());
        out.append(entry);
        for (int c = firstKid[i + 1] - 1; c >= firstKid[i]; --c)
            stack.append({kids[c], level + 1});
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
