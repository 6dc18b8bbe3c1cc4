// SPDX-License-Identifier: AGPL-3.0-or-later
// Notes in outline order: every note after its parent, children in child-list order, the
// top-level trees in the notebook's root order or, where that says nothing, by where each tree
// first occurs in the documents. Child lists that give a note a second parent or close a loop
// are repaired on the way.
//
// The order is produced by a walk of the forest rather than a pairwise sort over note paths:
// the result is the same pre-order, and memory stays linear in the number of notes.
#include "QlNoteTreeSort.h"

#include "QlPageOrder_p.h"

#include <model/QlBookNote.h>
#include <model/QlTopic.h>

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Disjoint sets over entries, each set remembering the root entry of its tree, so that "would
// this link close a loop" is a near-constant question even for deep trees.
class Forest
{
public:
    explicit Forest(qsizetype n) : m_up(n), m_root(n)
    {
        for (qsizetype i = 0; i < n; ++i)
            m_up[i] = m_root[i] = int(i);
    }
    int rootOf(int entry) { return m_root[find(entry)]; }
    // `child` is a root; its tree joins the tree of `parent`.
    void attach(int child, int parent)
    {
        const int a = find(child);
        const int b = find(parent);
        const int root = m_root[b];
        m_up[a] = b;
        m_root[b] = root;
    }

private:
    int find(int x)
    {
        while (m_up[x] != x) {
            m_up[x] = m_up[m_up[x]];
            x = m_up[x];
        }
        return x;
    }
    QList<int> m_up;
    QList<int> m_root;
};

struct Builder
{
    explicit Builder(QlModelTool &t) : tool(t) {}

    QlModelTool &tool;
    bool notebookVariant = false;
    bool repair = true;                  // rewrite child lists that close loops or repeat ids
    QSet<QString> *loopParents = nullptr; // ids of notes whose child lists needed repair
    QHash<QString, int> rootIndex;
    QHash<QString, int> topicIndex;      // notebook id -> place, roots of lower places first
    QlModelTool::NoteTree tree;
    // Page-order keys, made as far as comparisons need them: most notes of a notebook differ
    // in document or page already, and reading the rest of a key is most of its cost.
    enum class KeyState : quint8 { None, Head, Full };
    QList<pageorder::Key> keys;
    QList<KeyState> keyStates;
    QList<QlBookNote *> anchors;

    const pageorder::Key &headOf(int entry)
    {
        if (keyStates[entry] == KeyState::None) {
            QlBookNote *note = tree.entries.at(entry).note;
            anchors[entry] = pageorder::anchorOf(tool, note);
            keys[entry] = pageorder::headOf(note, anchors[entry]);
            keyStates[entry] = KeyState::Head;
        }
        return keys[entry];
    }

    const pageorder::Key &keyOf(int entry)
    {
        headOf(entry);
        if (keyStates[entry] != KeyState::Full) {
            pageorder::completeKey(keys[entry], tree.entries.at(entry).note, anchors[entry]);
            keyStates[entry] = KeyState::Full;
        }
        return keys[entry];
    }

    // pageorder::less over the entries' keys.
    bool lessInPageOrder(int a, int b)
    {
        bool aFirst = false;
        if (pageorder::headsDiffer(headOf(a), headOf(b), &aFirst))
            return aFirst;
        return pageorder::less(keyOf(a), keyOf(b));
    }

    void build(const QList<QlBookNote *> &notes)
    {
        const qsizetype n = notes.size();
        tree.entries.reserve(n);
        tree.index.reserve(n);
        for (QlBookNote *note : notes) {
            // Each id is read once; entries carry it from here on.
            QlModelTool::NoteTree::Entry entry;
            entry.note = note;
            entry.noteid = note->noteid();
            tree.index.insert(entry.noteid, int(tree.entries.size()));
            tree.entries.append(std::move(entry));
        }
        keys.resize(n);
        keyStates.resize(n, KeyState::None);
        anchors.resize(n, nullptr);
        linkParents();
        levelsAndFirstNotes();
    }

    void linkParents()
    {
        Forest forest(tree.entries.size());
        for (int e = 0; e < tree.entries.size(); ++e) {
            QlBookNote *note = tree.entries.at(e).note;
            if (note->summary())
                continue;
            const QString stored = note->mindlinks();
            const QStringList ids = stored.split(QLatin1Char('|'));
            QStringList kept;
            bool changed = false;
            for (int j = 0; j < ids.size(); ++j) {
                const QString &id = ids.at(j);
                const int c = tree.index.value(id, -1);
                if (c >= 0 && tree.entries.at(c).parent >= 0) {
                    changed = true; // another parent claimed it first (or a repeat)
                    continue;
                }
                if (c >= 0 && forest.rootOf(e) == c) {
                    changed = true; // would close a loop
                    continue;
                }
                if (c >= 0) {
                    tree.entries[c].parent = e;
                    tree.entries[c].parentIndex = j;
                    forest.attach(c, e);
                }
                kept << id;
            }
            if (changed && loopParents)
                loopParents->insert(tree.entries.at(e).noteid);
            if (changed && repair)
                note->setMindlinks(kept.join(QLatin1Char('|')));
        }
    }

    void levelsAndFirstNotes()
    {
        QList<int> level(tree.entries.size(), -1);
        QList<int> rootOf(tree.entries.size(), -1);
        QList<int> chain;
        for (int e = 0; e < tree.entries.size(); ++e) {
            // Climb to the first entry whose level is known, then fill in on the way down.
            chain.clear();
            int x = e;
            while (x >= 0 && level[x] < 0) {
                chain << x;
                x = tree.entries.at(x).parent;
            }
            int depth = x >= 0 ? level[x] : -1;
            int root = x >= 0 ? rootOf[x] : chain.last();
            for (qsizetype i = chain.size() - 1; i >= 0; --i) {
                level[chain[i]] = ++depth;
                rootOf[chain[i]] = root;
            }
        }
        for (int e = 0; e < tree.entries.size(); ++e) {
            tree.entries[e].level = level[e];
            if (notebookVariant && tree.entries.at(e).note->startpage().isNull())
                continue;
            const int root = rootOf[e];
            const int current = tree.entries.at(root).minInfo;
            // Among notes equal in page order the later entry wins.
            if (current < 0 || !lessInPageOrder(current, e))
                tree.entries[root].minInfo = e;
        }
    }

    bool rootBefore(int a, int b)
    {
        const QlModelTool::NoteTree::Entry &x = tree.entries.at(a);
        const QlModelTool::NoteTree::Entry &y = tree.entries.at(b);
        if (!topicIndex.isEmpty()) {
            const int ta = topicIndex.value(x.note->topicid(), -1);
            const int tb = topicIndex.value(y.note->topicid(), -1);
            if (ta >= 0 && tb >= 0 && ta != tb)
                return ta < tb;
        }
        const int ia = rootIndex.value(x.noteid, -1);
        const int ib = rootIndex.value(y.noteid, -1);
        if (ia != ib)
            return ia < ib;
        if ((x.minInfo < 0) != (y.minInfo < 0))
            return x.minInfo < 0;
        if (x.minInfo >= 0) {
            if (lessInPageOrder(x.minInfo, y.minInfo))
                return true;
            if (lessInPageOrder(y.minInfo, x.minInfo))
                return false;
        }
        // Trees the rules cannot tell apart: a fixed order by id, then by input place.
        const int c = x.noteid.compare(y.noteid);
        return c != 0 ? c < 0 : a < b;
    }

    QList<QlBookNote *> walk(bool onlyRoot)
    {
        QList<QlBookNote *> out;
        for (int e : walkEntries(onlyRoot))
            out << tree.entries.at(e).note;
        return out;
    }

    QList<int> walkEntries(bool onlyRoot)
    {
        const qsizetype n = tree.entries.size();
        QList<QList<int>> children(n);
        QList<int> roots;
        for (int e = 0; e < n; ++e) {
            const int parent = tree.entries.at(e).parent;
            if (parent < 0)
                roots << e;
            else
                children[parent] << e;
        }
        std::sort(roots.begin(), roots.end(), [this](int a, int b) { return rootBefore(a, b); });
        if (onlyRoot)
            return roots;
        QList<int> out;
        out.reserve(n);
        for (QList<int> &list : children) {
            std::sort(list.begin(), list.end(), [this](int a, int b) {
                return tree.entries.at(a).parentIndex < tree.entries.at(b).parentIndex;
            });
        }
        QList<int> stack;
        for (qsizetype r = roots.size() - 1; r >= 0; --r)
            stack << roots.at(r);
        while (!stack.isEmpty()) {
            const int e = stack.takeLast();
            out << e;
            const QList<int> &list = children.at(e);
            for (qsizetype i = list.size() - 1; i >= 0; --i)
                stack << list.at(i);
        }
        return out;
    }
};

} // namespace

QlModelTool::NoteTree QlModelTool::getOutlineTree(const QList<QlBookNote *> &notes,
                                                 const OutlineTreeOptions &options,
                                                 QSet<QString> *loopParents)
{
    Builder builder{*this};
    builder.notebookVariant = true;
    builder.repair = options.repair;
    builder.loopParents = loopParents;
    builder.topicIndex = options.topicIndex;
    int number = 0;
    for (const QString &id : options.rootLinks.split(QLatin1Char('|'))) {
        if (!id.isEmpty() && !builder.rootIndex.contains(id))
            builder.rootIndex.insert(id, number++);
    }
    builder.build(notes);
    // Entries in walk order, their parent and first-note indexes renumbered to match.
    const QList<int> order = builder.walkEntries(false);
    QList<int> place(builder.tree.entries.size(), -1);
    for (int i = 0; i < order.size(); ++i)
        place[order[i]] = i;
    NoteTree out;
    out.entries.reserve(order.size());
    for (int e : order) {
        NoteTree::Entry entry = builder.tree.entries.at(e);
        entry.parent = entry.parent >= 0 ? place[entry.parent] : -1;
        entry.minInfo = entry.minInfo >= 0 ? place[entry.minInfo] : -1;
        out.entries.append(std::move(entry));
    }
    if (builder.tree.index.size() == out.entries.size()) {
        // The same ids at their new places: renumbered where they are, not hashed again.
        out.index = std::move(builder.tree.index);
        for (auto it = out.index.begin(); it != out.index.end(); ++it)
            it.value() = place[it.value()];
    } else {
        // An id given twice names its last entry in walk order.
        out.index.reserve(out.entries.size());
        for (int i = 0; i < out.entries.size(); ++i)
            out.index.insert(out.entries.at(i).noteid, i);
    }
    return out;
}

QList<QlBookNote *> QlModelTool::getSortedNotes(const QList<QlBookNote *> &notes)
{
    Builder builder{*this};
    builder.build(notes);
    return builder.walk(false);
}

QList<QlBookNote *> QlModelTool::getSortedTopicNotesFocusOnlyRoot(const QString &topicid,
                                                                  bool focus, bool onlyRoot)
{
    const QList<QlBookNote *> start = onlyRoot ? getNotesFromIds(getTopicRootNotes(topicid))
                                               : getFocusNotesFromTopicFocus(topicid, focus);
    Builder builder{*this};
    builder.notebookVariant = true;
    if (QlTopic *topic = getTopicFromId(topicid)) {
        // A root named twice keeps its first place, as the map and the outline read it.
        int number = 0;
        for (const QString &id : topic->mindlinks().split(QLatin1Char('|'))) {
            if (!id.isEmpty() && !builder.rootIndex.contains(id))
                builder.rootIndex.insert(id, number++);
        }
    }
    builder.build(start);
    return builder.walk(onlyRoot);
}
