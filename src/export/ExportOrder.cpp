// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ExportOrder.h"

#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <model/QlNoteFlags.h>

#include <platform/store/Model.h>

#include <QSet>
#include <QStringTokenizer>

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// The hash of exportIdHash(); with `bars` set, also whether the id holds a '|' (the splitting
// of child links reads each link's characters once, for both).
template<bool FindBars>
size_t hashOfId(QStringView id, quint64 *bars)
{
    constexpr quint64 k1 = 0x9e3779b97f4a7c15ull, k2 = 0xc2b2ae3d27d4eb4full, k3 = 0x165667b19e3779f9ull;
    const char16_t *p = id.utf16();
    const qsizetype n = id.size();
    auto word = [p](qsizetype at) {
        quint64 w;
        std::memcpy(&w, p + at, sizeof w);
        return w;
    };
    // Nonzero when one of the four characters of a word is '|'.
    quint64 found = 0;
    auto look = [&found](quint64 w) {
        if constexpr (FindBars) {
            const quint64 x = w ^ 0x007C007C007C007Cull;
            found |= (x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull;
        }
        return w;
    };
    auto lane = [](quint64 v, quint64 w) { return std::rotl(v + w * k2, 31) * k1; };
    quint64 lanes[4] = {k1 + k2, k2, 0, k3};
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16) {
        lanes[0] = lane(lanes[0], look(word(i)));
        lanes[1] = lane(lanes[1], look(word(i + 4)));
        lanes[2] = lane(lanes[2], look(word(i + 8)));
        lanes[3] = lane(lanes[3], look(word(i + 12)));
    }
    quint64 h = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18) +
                quint64(n);
    for (; i + 4 <= n; i += 4)
        h = std::rotl(h ^ lane(0, look(word(i))), 27) * k1 + k3;
    for (; i < n; ++i) {
        if constexpr (FindBars)
            found |= p[i] == u'|';
        h = std::rotl(h ^ (p[i] * k3), 11) * k1;
    }
    if constexpr (FindBars)
        *bars = found;
    // The table takes the low bits: every input bit has to reach them.
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    return size_t(h);
}

// A cheap hash of a whole id: the ids of one notebook share most of their characters, and
// the string hash of the library cost more than the rest of the pass. Four lanes of eight
// bytes each, so the multiplications of one id do not wait for each other.
size_t exportIdHash(QStringView id)
{
    return hashOfId<false>(id, nullptr);
}

bool sameId(QStringView a, QStringView b)
{
    return a.size() == b.size() && std::memcmp(a.utf16(), b.utf16(), size_t(a.size()) * sizeof(char16_t)) == 0;
}

// Ids to their place in a list, in slots of eight bytes (a part of the id's hash and the
// place), so the table of a large notebook stays in the processor's nearer caches; the full
// hashes sit beside the list, and a string is compared only when they agree.
class ExportIdTable
{
public:
    ExportIdTable(const std::vector<QStringView> &ids, const std::vector<size_t> &hashes)
        : m_ids(ids), m_hashes(hashes)
    {
        size_t capacity = 16;
        while (capacity < 2 * ids.size())
            capacity *= 2;
        m_mask = capacity - 1;
        m_slots.assign(capacity, Slot{});
        for (int i = 0; i < int(ids.size()); ++i) {
            const size_t h = hashes[i];
            size_t at = h & m_mask;
            // Of equal ids the last one listed is found.
            while (m_slots[at].index >= 0 && !(m_slots[at].tag == tagOf(h) && same(m_slots[at].index, h, ids[i])))
                at = (at + 1) & m_mask;
            m_slots[at] = {tagOf(h), i};
        }
    }

    int find(QStringView id, size_t h) const
    {
        for (size_t at = h & m_mask; m_slots[at].index >= 0; at = (at + 1) & m_mask)
            if (m_slots[at].tag == tagOf(h) && same(m_slots[at].index, h, id))
                return m_slots[at].index;
        return -1;
    }
    int find(QStringView id) const { return find(id, exportIdHash(id)); }
    // Asks for the slot of a hash.
    void prefetch(size_t h) const { __builtin_prefetch(&m_slots[h & m_mask]); }

private:
    struct Slot
    {
        quint32 tag = 0;
        qint32 index = -1;
    };
    static quint32 tagOf(size_t h) { return quint32(quint64(h) >> 32); }
    bool same(int index, size_t h, QStringView id) const { return m_hashes[index] == h && sameId(m_ids[index], id); }

    const std::vector<QStringView> &m_ids;
    const std::vector<size_t> &m_hashes;
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
};

// One text attribute of many notes, read as the records hold it (no copy per note). Ids and
// child links are always a note's own values, never ones a reference forwards, so this reads
// what the accessors would.
class HeldTexts
{
public:
    explicit HeldTexts(const char *attribute) : m_attribute(QString::fromLatin1(attribute)) {}

    // Where the note holds its value (not read yet). Good while the note's value is not written.
    const QVariant *slot(QlBookNote *note)
    {
        if (&note->entity() != m_entity) {
            m_entity = &note->entity();
            m_index = m_entity->indexOf(m_attribute);
        }
        return &note->heldValue(m_index);
    }

    static const QString *heldText(const QVariant &held)
    {
        if (held.data_ptr().typeInterface() == QMetaType::fromType<QString>().iface())
            return static_cast<const QString *>(held.constData());
        return nullptr;
    }

    QStringView view(const QVariant &held)
    {
        if (const QString *text = heldText(held))
            return *text;
        if (!held.isValid())
            return {};
        m_converted.push_back(held.toString());
        return m_converted.back();
    }

private:
    QString m_attribute;
    const store::EntityDescription *m_entity = nullptr;
    int m_index = -1;
    std::deque<QString> m_converted; // values not held as text, kept while their views live
};

void prefetchText(QStringView text, qsizetype maxBytes)
{
    const char *from = reinterpret_cast<const char *>(text.utf16());
    const char *to = from + std::min(text.size() * qsizetype(sizeof(char16_t)), maxBytes);
    for (const char *at = from; at < to; at += 64)
        __builtin_prefetch(at);
}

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
    // Ids and links are read as the records hold them and looked up as views: no string is made
    // per note or per link. Every view is taken before any links are rewritten; a rewritten
    // value is kept until the pass ends.
    HeldTexts noteIds("noteid"), childLinks("mindlinks");
    const QString zindexKey = QStringLiteral("zindex");
    const store::EntityDescription *flagsEntity = nullptr;
    int flagsIndex = -1;
    std::vector<QStringView> ids(static_cast<size_t>(n)), links(static_cast<size_t>(n));
    std::vector<size_t> hashes(static_cast<size_t>(n));
    // The pass is bound by fetching the scattered memory of many records and their texts, not
    // by its work: each step asks for what a later step reads, a few notes ahead (the record,
    // then where it holds the two values, then the texts), so the fetches overlap.
    constexpr int kRecordAhead = 24, kSlotAhead = 12, kTextAhead = 5;
    struct Held
    {
        const QVariant *id = nullptr, *links = nullptr;
    };
    std::vector<Held> held(static_cast<size_t>(n));
    // Every id is compared again when a link names it, long after its record was read: the
    // ids sit side by side in one buffer for that instead of in every record's own string.
    std::vector<char16_t> idText;
    idText.reserve(static_cast<size_t>(n) * 40);
    std::vector<size_t> idStart(static_cast<size_t>(n) + 1);
    auto prefetchRecord = [&notes](int i) { notes[i]->prefetchRecord(); };
    auto locate = [&](int i) {
        held[i] = {noteIds.slot(notes[i]), childLinks.slot(notes[i])};
        __builtin_prefetch(held[i].id);
        __builtin_prefetch(held[i].links);
    };
    auto prefetchTexts = [&](int i) {
        if (const QString *id = HeldTexts::heldText(*held[i].id))
            prefetchText(*id, 128);
        if (const QString *stored = HeldTexts::heldText(*held[i].links))
            prefetchText(*stored, 64);
    };
    for (int i = 0; i < std::min(n, kRecordAhead); ++i)
        prefetchRecord(i);
    for (int i = 0; i < std::min(n, kSlotAhead); ++i)
        locate(i);
    for (int i = 0; i < std::min(n, kTextAhead); ++i)
        prefetchTexts(i);
    for (int i = 0; i < n; ++i) {
        if (i + kRecordAhead < n)
            prefetchRecord(i + kRecordAhead);
        if (i + kSlotAhead < n)
            locate(i + kSlotAhead);
        if (i + kTextAhead < n)
            prefetchTexts(i + kTextAhead);
        QlBookNote *note = notes[i];
        gathered[i].note = note;
        const QStringView id = noteIds.view(*held[i].id);
        links[i] = childLinks.view(*held[i].links);
        hashes[i] = exportIdHash(id);
        idStart[i] = idText.size();
        idText.insert(idText.end(), id.utf16(), id.utf16() + id.size());
        if (links[i].isEmpty())
            continue;
        // A summary never has children. A note that presents another one merges both notes'
        // flags: its accessor says; any other note's are its own stored word.
        bool summary;
        if (note->refNote()) {
            summary = note->summary();
        } else {
            if (&note->entity() != flagsEntity) {
                flagsEntity = &note->entity();
                flagsIndex = flagsEntity->indexOf(zindexKey);
            }
            summary = QlNoteFlags::summary(QlNoteFlags::wordFromValue(note->heldValue(flagsIndex)));
        }
        if (summary)
            links[i] = {};
    }
    idStart[n] = idText.size();
    for (int i = 0; i < n; ++i)
        ids[i] = QStringView(idText.data() + idStart[i], qsizetype(idStart[i + 1] - idStart[i]));
    const ExportIdTable byId(ids, hashes);

    // Every child link, in note and link order, with the note it names (-1: none gathered).
    struct Link
    {
        QStringView id;
        size_t hash = 0;
        int owner = -1;
        int child = -1;
    };
    // The ids of a notebook mostly have one length: a link of that length ending at a bar (or
    // the end) and holding none is taken as it is hashed; any other is found by searching.
    const qsizetype usualLength = n > 0 ? ids[0].size() : 0;
    auto split = [usualLength](int owner, QStringView stored, std::vector<Link> &into) {
        const qsizetype size = stored.size();
        for (qsizetype from = 0;;) {
            const qsizetype end = from + usualLength;
            if (usualLength > 0 && end <= size && (end == size || stored[end] == u'|')) {
                quint64 bars = 0;
                const QStringView id = stored.sliced(from, usualLength);
                const size_t h = hashOfId<true>(id, &bars);
                if (bars == 0) {
                    into.push_back({id, h, owner, -1});
                    if (end == size)
                        return;
                    from = end + 1;
                    continue;
                }
            }
            qsizetype bar = stored.indexOf(QLatin1Char('|'), from);
            if (bar < 0)
                bar = size;
            const QStringView id = stored.sliced(from, bar - from);
            into.push_back({id, exportIdHash(id), owner, -1});
            if (bar == size)
                return;
            from = bar + 1;
        }
    };
    std::vector<Link> childLinksOf;
    childLinksOf.reserve(static_cast<size_t>(n));
    {
        // Most notes have no children: the notes with links, each one's whole text asked for a
        // few notes ahead (a note's links span several cache lines).
        std::vector<int> linking;
        for (int i = 0; i < n; ++i)
            if (!links[i].isEmpty())
                linking.push_back(i);
        // Each note's links are split while the next ones' texts arrive, and looked up once
        // the table's slots for them (asked for when split) are at hand: one note behind.
        constexpr size_t kLinksAhead = 3;
        for (size_t j = 0; j < std::min(kLinksAhead, linking.size()); ++j)
            prefetchText(links[linking[j]], 1024);
        size_t found = 0;
        for (size_t j = 0; j < linking.size(); ++j) {
            if (j + kLinksAhead < linking.size())
                prefetchText(links[linking[j + kLinksAhead]], 1024);
            const size_t from = childLinksOf.size();
            split(linking[j], links[linking[j]], childLinksOf);
            for (size_t l = from; l < childLinksOf.size(); ++l)
                byId.prefetch(childLinksOf[l].hash);
            for (; found < from; ++found)
                childLinksOf[found].child = byId.find(childLinksOf[found].id, childLinksOf[found].hash);
        }
        for (; found < childLinksOf.size(); ++found)
            childLinksOf[found].child = byId.find(childLinksOf[found].id, childLinksOf[found].hash);
    }
    // Each note's way up towards its tree's root, shortened as roots are found: a claim hangs
    // the child's whole tree below the claiming note, and walking the parents of one long chain
    // again for every linking note in it would take time growing with the square of its length.
    std::vector<int> up(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        up[i] = i;
    auto rootOf = [&up](int i) {
        while (up[i] != i) {
            up[i] = up[up[i]];
            i = up[i];
        }
        return i;
    };
    int rewritten = 0;
    QList<QStringView> keptLinks;
    std::vector<QString> replaced;
    QSet<const QlBookNote *> rewrittenNotes;
    std::vector<Link> again;
    // Children of note i: kids[kidBegin[i] .. kidEnd[i]), in one array. A note's claims are
    // made in the order of its links, so each run is already in the order of parentIndex.
    std::vector<int> kids;
    kids.reserve(childLinksOf.size());
    std::vector<int> kidBegin(static_cast<size_t>(n), 0), kidEnd(static_cast<size_t>(n), 0);
    for (size_t l = 0; l < childLinksOf.size();) {
        const int i = childLinksOf[l].owner;
        size_t end = l;
        while (end < childLinksOf.size() && childLinksOf[end].owner == i)
            ++end;
        const Link *first = childLinksOf.data() + l, *last = childLinksOf.data() + end;
        l = end;
        if (!rewrittenNotes.isEmpty() && rewrittenNotes.contains(notes[i])) {
            // A record listed twice whose links were rewritten at its earlier place: what is
            // left of them counts.
            again.clear();
            replaced.push_back(notes[i]->mindlinks());
            split(i, replaced.back(), again);
            for (Link &link : again)
                link.child = byId.find(link.id, link.hash);
            first = again.data();
            last = again.data() + again.size();
        }
        // Claims of i's links set the parents of other notes only, never of i or its ancestors
        // (such a link is dropped): one root holds for all of them.
        const int root = rootOf(i);
        bool dropped = false;
        keptLinks.clear();
        kidBegin[i] = int(kids.size());
        int k = 0;
        for (const Link *link = first; link != last; ++link, ++k) {
            if (link->child >= 0) {
                // Claimed by an earlier parent, or closing a loop (the own tree's root, the
                // note itself): the link goes.
                if (gathered[link->child].parent >= 0 || root == link->child) {
                    dropped = true;
                    continue;
                }
                gathered[link->child].parent = i;
                gathered[link->child].parentIndex = k;
                up[link->child] = i; // it was a root: its tree now hangs below i's
                kids.push_back(link->child);
            }
            keptLinks.append(link->id);
        }
        kidEnd[i] = int(kids.size());
        if (dropped) {
            QString kept;
            for (const QStringView id : std::as_const(keptLinks)) {
                if (!kept.isEmpty())
                    kept += QLatin1Char('|');
                kept += id;
            }
            replaced.push_back(notes[i]->mindlinks()); // the views of the old links stay good
            notes[i]->setMindlinks(kept);
            rewrittenNotes.insert(notes[i]);
            ++rewritten;
        }
    }
    if (repaired)
        *repaired = rewritten;

    // The notebook's links and their places; of an id named twice the later place counts.
    std::vector<QStringView> named;
    for (const QStringView id : QStringTokenizer(rootLinks, QLatin1Char('|'), Qt::SkipEmptyParts))
        named.push_back(id);
    std::vector<size_t> namedHashes(named.size());
    for (size_t r = 0; r < named.size(); ++r)
        namedHashes[r] = exportIdHash(named[r]);
    const ExportIdTable placeByName(named, namedHashes);
    std::vector<int> roots;
    std::vector<int> placeOfRoot(static_cast<size_t>(n), -1);
    bool unnamedRoots = false;
    for (int i = 0; i < n; ++i) {
        if (gathered[i].parent < 0) {
            roots.push_back(i);
            placeOfRoot[i] = placeByName.find(ids[i], hashes[i]);
            unnamedRoots = unnamedRoots || placeOfRoot[i] < 0;
        }
    }
    // Each tree's first note in reading order; of equal ones the later in gathering order.
    // Only roots the notebook does not name are ordered by it (named ones have their place).
    std::vector<int> firstOfTree;
    if (unnamedRoots) {
        std::vector<int> treeOf(static_cast<size_t>(n), -1);
        std::vector<int> walk;
        for (const int root : roots) {
            walk.assign(1, root);
            while (!walk.empty()) {
                const int i = walk.back();
                walk.pop_back();
                treeOf[i] = root;
                walk.insert(walk.end(), kids.begin() + kidBegin[i], kids.begin() + kidEnd[i]);
            }
        }
        firstOfTree.assign(static_cast<size_t>(n), -1);
        for (int i = 0; i < n; ++i) {
            const int root = treeOf[i];
            if (placeOfRoot[root] >= 0)
                continue;
            int &first = firstOfTree[root];
            if (first < 0 || !tool.lessInReadingOrder(gathered[first].note, gathered[i].note))
                first = i;
        }
    }
    std::sort(roots.begin(), roots.end(), [&](int a, int b) {
        const int pa = placeOfRoot[a], pb = placeOfRoot[b];
        if (pa != pb)
            return pa < pb;
        if (pa >= 0)
            return a < b; // notes sharing one id share its place
        // One comparator for reading order, a strict weak order (ties broken by note id).
        const int fa = firstOfTree[a], fb = firstOfTree[b];
        if (fa == fb)
            return a < b;
        return tool.lessInReadingOrder(gathered[fa].note, gathered[fb].note);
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
        for (int c = kidEnd[i] - 1; c >= kidBegin[i]; --c)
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
