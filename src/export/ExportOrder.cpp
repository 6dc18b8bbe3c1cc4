// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportOrder.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>

#include <QHash>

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
    QHash<QString, int> byId;
    byId.reserve(n);
    for (int i = 0; i < n; ++i) {
        gathered[i].note = notes[i];
        byId.insert(notes[i]->noteid(), i);
    }
    auto rootOf = [&gathered](int i) {
        while (gathered[i].parent >= 0)
            i = gathered[i].parent;
        return i;
    };
    int rewritten = 0;
    for (int i = 0; i < n; ++i) {
        QlBookNote *note = gathered[i].note;
        if (note->summary())
            continue; // a summary never has children
        const QString stored = note->mindlinks();
        if (stored.isEmpty())
            continue;
        const QStringList links = stored.split(QLatin1Char('|'));
        QString kept;
        bool dropped = false;
        for (int k = 0; k < links.size(); ++k) {
            const QString &id = links[k];
            const auto found = byId.constFind(id);
            if (found != byId.constEnd()) {
                const int child = found.value();
                // Claimed by an earlier parent, or closing a loop (the own tree's root, the
                // note itself): the link goes.
                if (gathered[child].parent >= 0 || rootOf(i) == child) {
                    dropped = true;
                    continue;
                }
                gathered[child].parent = i;
                gathered[child].parentIndex = k;
            }
            if (!kept.isEmpty())
                kept += QLatin1Char('|');
            kept += id;
        }
        if (dropped) {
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
    QList<QList<int>> kids(n);
    QList<int> roots;
    QList<int> placeOfRoot(n, -1);
    for (int i = 0; i < n; ++i) {
        if (gathered[i].parent >= 0) {
            kids[gathered[i].parent].append(i);
        } else {
            roots.append(i);
            placeOfRoot[i] = rootPlace.value(gathered[i].note->noteid(), -1);
        }
    }
    // Each tree's first note in reading order; of equal ones the later in gathering order.
    // Only roots the notebook does not name are ordered by it (named ones have their place).
    QHash<int, int> firstOfTree;
    for (int i = 0; i < n; ++i) {
        const int root = rootOf(i);
        if (placeOfRoot[root] >= 0)
            continue;
        auto first = firstOfTree.find(root);
        if (first == firstOfTree.end())
            firstOfTree.insert(root, i);
        else if (!tool.lessInReadingOrder(gathered[first.value()].note, gathered[i].note))
            first.value() = i;
    }
    std::sort(roots.begin(), roots.end(), [&](int a, int b) {
        const int pa = placeOfRoot[a], pb = placeOfRoot[b];
        if (pa != pb)
            return pa < pb;
        // One comparator for reading order, a strict weak order (ties broken by note id).
        const int fa = firstOfTree.value(a), fb = firstOfTree.value(b);
        if (fa == fb)
            return a < b;
        return tool.lessInReadingOrder(gathered[fa].note, gathered[fb].note);
    });
    for (QList<int> &list : kids)
        std::sort(list.begin(), list.end(), [&gathered](int a, int b) {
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
        const QList<int> &below = kids[i];
        for (auto c = below.crbegin(); c != below.crend(); ++c)
            stack.append({*c, level + 1});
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
