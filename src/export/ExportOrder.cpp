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
#include <memory>
#include <vector>

namespace {

// The hash of exportIdHash(); with `bars` set, also whether the id holds a '|' (the splitting
// of child links reads each link's characters once, for both).
template<bool FindBars>
Q_ALWAYS_INLINE size_t hashOfId(QStringView id, quint64 *bars)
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
    // Two lanes of one multiplication a word, so the words of one id do not all wait for each
    // other; equal hashes are only a hint (the table compares the texts), so this need not be
    // more than well spread.
    quint64 a = k1 ^ quint64(n), b = k2;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        a = std::rotl((a ^ look(word(i))) * k1, 29);
        b = std::rotl((b ^ look(word(i + 4))) * k3, 31);
    }
    if (i + 4 <= n) {
        a = std::rotl((a ^ look(word(i))) * k1, 29);
        i += 4;
    }
    for (; i < n; ++i) {
        if constexpr (FindBars)
            found |= p[i] == u'|';
        b = std::rotl((b ^ p[i]) * k3, 31);
    }
    if constexpr (FindBars)
        *bars = found;
    // The table takes the low bits and the tag the high ones: every input bit has to reach both.
    quint64 h = a ^ std::rotl(b, 23);
    h ^= h >> 32;
    h *= k2;
    h ^= h >> 29;
    return size_t(h);
}

// A cheap hash of a whole id: the ids of one notebook share most of their characters, and
// the string hash of the library cost more than the rest of the pass.
size_t exportIdHash(QStringView id)
{
    return hashOfId<false>(id, nullptr);
}

Q_ALWAYS_INLINE bool sameId(QStringView a, QStringView b)
{
    return a.size() == b.size() &&
           (a.isEmpty() || std::memcmp(a.utf16(), b.utf16(), size_t(a.size()) * sizeof(char16_t)) == 0);
}

// Ids given as views, with their hashes.
struct IdViews
{
    const std::vector<QStringView> &ids;
    const std::vector<size_t> &hashes;

    int size() const { return int(ids.size()); }
    size_t hash(int i) const { return hashes[i]; }
    QStringView at(int i) const { return ids[i]; }
};

// Ids to their place in a list, in slots of eight bytes (a part of the id's hash and the
// place), so the table of a large notebook stays in the processor's nearer caches; the full
// hashes sit beside the list, and a string is compared only when they agree.
template<typename Ids>
class ExportIdTable
{
public:
    // With `earlier`, each id's entry there is the place of the last equal id listed before it
    // (-1: none).
    explicit ExportIdTable(const Ids &ids, int *earlier = nullptr) : m_ids(ids)
    {
        size_t capacity = 16;
        while (capacity < 2 * size_t(ids.size()))
            capacity *= 2;
        m_mask = capacity - 1;
        m_slots.reset(new Slot[capacity]);
        std::memset(m_slots.get(), 0, capacity * sizeof(Slot));
        for (int i = 0; i < ids.size(); ++i) {
            const size_t h = ids.hash(i);
            size_t at = h & m_mask;
            // Of equal ids the last one listed is found.
            while (m_slots[at].place > 0 &&
                   !(m_slots[at].tag == tagOf(h) && same(m_slots[at].place - 1, h, ids.at(i))))
                at = (at + 1) & m_mask;
            if (earlier)
                earlier[i] = m_slots[at].place - 1;
            m_slots[at] = {tagOf(h), i + 1};
        }
    }

    Q_ALWAYS_INLINE int find(QStringView id, size_t h) const
    {
        for (size_t at = h & m_mask; m_slots[at].place > 0; at = (at + 1) & m_mask)
            if (m_slots[at].tag == tagOf(h) && same(m_slots[at].place - 1, h, id))
                return m_slots[at].place - 1;
        return -1;
    }
    // Asks for the slot of a hash.
    void prefetch(size_t h) const { __builtin_prefetch(&m_slots[h & m_mask]); }

private:
    // The place plus one, so an empty slot is all zero bits.
    struct Slot
    {
        quint32 tag;
        qint32 place;
    };
    static quint32 tagOf(size_t h) { return quint32(quint64(h) >> 32); }
    bool same(int index, size_t h, QStringView id) const
    {
        return m_ids.hash(index) == h && sameId(m_ids.at(index), id);
    }

    const Ids &m_ids;
    std::unique_ptr<Slot[]> m_slots;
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
    Q_ALWAYS_INLINE const QVariant *slot(QlBookNote *note)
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

    // Most notes hold no links: nil (no type at all) is told apart without a call.
    Q_ALWAYS_INLINE QStringView view(const QVariant &held)
    {
        if (const QString *text = heldText(held))
            return *text;
        if (!held.data_ptr().typeInterface())
            return {};
        return converted(held);
    }

private:
    Q_NEVER_INLINE QStringView converted(const QVariant &held)
    {
        if (!held.isValid())
            return {};
        m_converted.push_back(held.toString());
        return m_converted.back();
    }

    QString m_attribute;
    const store::EntityDescription *m_entity = nullptr;
    int m_index = -1;
    std::deque<QString> m_converted; // values not held as text, kept while their views live
};

// The flag word of a note's stored "zindex", as QlNoteFlags::wordFromValue() reads it, without
// its calls for the number kinds the store holds.
Q_ALWAYS_INLINE qint32 flagsWord(const QVariant &held)
{
    const QtPrivate::QMetaTypeInterface *type = held.data_ptr().typeInterface();
    if (type == QMetaType::fromType<qlonglong>().iface())
        return qint32(quint32(*static_cast<const qlonglong *>(held.constData())));
    if (type == QMetaType::fromType<int>().iface())
        return *static_cast<const int *>(held.constData());
    return QlNoteFlags::wordFromValue(held);
}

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
    // Which note's links claim each note and where among them (-1, -1: none, so far). All bits
    // set is -1 in both.
    struct Claim
    {
        int parent, parentIndex;
    };
    std::unique_ptr<Claim[]> claims(new Claim[std::max(n, 1)]);
    std::memset(claims.get(), 0xFF, sizeof(Claim) * size_t(std::max(n, 1)));
    // Ids and links are read as the records hold them and looked up as views: no string is made
    // per note or per link. Every view is taken before any links are rewritten; a rewritten
    // value is kept until the pass ends.
    HeldTexts noteIds("noteid"), childLinks("mindlinks");
    const QString zindexKey = QStringLiteral("zindex");
    const store::EntityDescription *flagsEntity = nullptr;
    int flagsIndex = -1;
    std::vector<QStringView> idOf(static_cast<size_t>(n));
    // The notes with child links (most notes have none), with their stored links.
    struct Linking
    {
        int note;
        QStringView links;
    };
    std::vector<Linking> linking;
    // The pass is bound by fetching the scattered memory of many records and their texts, not
    // by its work. First where each note holds its id and links (the record, then its held
    // values, each asked for a few notes ahead so the fetches overlap), without their texts:
    // the ids' texts are read once the links are split, straight from the views kept here.
    constexpr int kRecordAhead = 24, kSlotAhead = 12, kHeldRing = 16;
    static_assert(kSlotAhead < kHeldRing);
    struct Held
    {
        const QVariant *id = nullptr, *links = nullptr;
    };
    Held held[kHeldRing];
    auto prefetchRecord = [&notes](int i) { notes[i]->prefetchRecord(); };
    auto locate = [&](int i) {
        Held &h = held[i % kHeldRing];
        h = {noteIds.slot(notes[i]), childLinks.slot(notes[i])};
        __builtin_prefetch(h.id);
        __builtin_prefetch(h.links);
    };
    for (int i = 0; i < std::min(n, kRecordAhead); ++i)
        prefetchRecord(i);
    for (int i = 0; i < std::min(n, kSlotAhead); ++i)
        locate(i);
    for (int i = 0; i < n; ++i) {
        if (i + kRecordAhead < n)
            prefetchRecord(i + kRecordAhead);
        if (i + kSlotAhead < n)
            locate(i + kSlotAhead);
        const Held &h = held[i % kHeldRing];
        idOf[size_t(i)] = noteIds.view(*h.id);
        const QStringView links = childLinks.view(*h.links);
        if (!links.isEmpty())
            linking.push_back({i, links});
    }
    // A summary never has children. A note that presents another one merges both notes' flags:
    // its accessor says; any other note's are its own stored word. Told apart in a loop of
    // their own: where a note keeps the note it presents lies beyond the record's values, and
    // the short loop overlaps those fetches.
    linking.erase(std::remove_if(linking.begin(), linking.end(),
                                 [&](const Linking &l) {
                                     QlBookNote *note = notes[l.note];
                                     if (note->refNote())
                                         return note->summary() != 0;
                                     if (&note->entity() != flagsEntity) {
                                         flagsEntity = &note->entity();
                                         flagsIndex = flagsEntity->indexOf(zindexKey);
                                     }
                                     return QlNoteFlags::summary(flagsWord(note->heldValue(flagsIndex))) != 0;
                                 }),
                  linking.end());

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
    const qsizetype usualLength = n > 0 ? idOf[0].size() : 0;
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
        // Each linking note's whole text is asked for a few notes ahead (a note's links span
        // several cache lines) and split while the next ones' texts arrive.
        constexpr size_t kLinksAhead = 3;
        for (size_t j = 0; j < std::min(kLinksAhead, linking.size()); ++j)
            prefetchText(linking[j].links, 1024);
        for (size_t j = 0; j < linking.size(); ++j) {
            if (j + kLinksAhead < linking.size())
                prefetchText(linking[j + kLinksAhead].links, 1024);
            split(linking[j].note, linking[j].links, childLinksOf);
        }
    }
    // The links by their text, each with the earlier link of the same text. Every note's id is
    // then read once, in order, hashed and looked up there, and names its note in all the links
    // of that text: no id is kept or copied for links to find it later.
    struct LinkIds
    {
        const std::vector<Link> &links;
        int size() const { return int(links.size()); }
        size_t hash(int i) const { return links[size_t(i)].hash; }
        QStringView at(int i) const { return links[size_t(i)].id; }
    };
    const LinkIds linkIds{childLinksOf};
    std::unique_ptr<int[]> sameTextBefore(new int[std::max<size_t>(childLinksOf.size(), 1)]);
    const ExportIdTable<LinkIds> linkByText(linkIds, sameTextBefore.get());
    // The notebook's links and their places; of an id named twice the later place counts.
    std::vector<QStringView> named;
    for (const QStringView id : QStringTokenizer(rootLinks, QLatin1Char('|'), Qt::SkipEmptyParts))
        named.push_back(id);
    std::vector<size_t> namedHashes(named.size());
    for (size_t r = 0; r < named.size(); ++r)
        namedHashes[r] = exportIdHash(named[r]);
    const IdViews namedIds{named, namedHashes};
    const ExportIdTable<IdViews> placeByName(namedIds);
    // Each note's place among the notebook's links (-1: not named); used for the roots.
    std::unique_ptr<int[]> namedPlace(new int[static_cast<size_t>(std::max(n, 1))]);
    {
        // Each text is asked for a few notes ahead, and each id hashed a little ahead of its
        // lookup so the table's slot for it is asked for too.
        constexpr int kTextAhead = 8, kHashAhead = 2, kHashRing = 4;
        static_assert(kHashAhead < kHashRing && kHashAhead < kTextAhead);
        size_t hashes[kHashRing];
        auto hashAhead = [&](int i) {
            const size_t h = exportIdHash(idOf[size_t(i)]);
            hashes[i % kHashRing] = h;
            linkByText.prefetch(h);
        };
        for (int i = 0; i < std::min(n, kTextAhead); ++i)
            prefetchText(idOf[size_t(i)], 128);
        for (int i = 0; i < std::min(n, kHashAhead); ++i)
            hashAhead(i);
        for (int i = 0; i < n; ++i) {
            if (i + kTextAhead < n)
                prefetchText(idOf[size_t(i) + kTextAhead], 128);
            if (i + kHashAhead < n)
                hashAhead(i + kHashAhead);
            const QStringView id = idOf[size_t(i)];
            const size_t h = hashes[i % kHashRing];
            // Of notes sharing one id the last one listed is named: later ones overwrite.
            for (int l = linkByText.find(id, h); l >= 0; l = sameTextBefore[l])
                childLinksOf[size_t(l)].child = i;
            namedPlace[i] = named.empty() ? -1 : placeByName.find(id, h);
        }
    }
    // The notes by id, for the rare note listed twice whose links were rewritten at its earlier
    // place: made when first needed.
    std::vector<size_t> idHashes;
    const IdViews noteIdViews{idOf, idHashes};
    std::unique_ptr<ExportIdTable<IdViews>> byId;
    auto findNote = [&](const Link &link) {
        if (!byId) {
            idHashes.resize(idOf.size());
            for (size_t i = 0; i < idOf.size(); ++i)
                idHashes[i] = exportIdHash(idOf[i]);
            byId = std::make_unique<ExportIdTable<IdViews>>(noteIdViews);
        }
        return byId->find(link.id, link.hash);
    };
    // Each note's way up towards its tree's root, shortened as roots are found: a claim hangs
    // the child's whole tree below the claiming note, and walking the parents of one long chain
    // again for every linking note in it would take time growing with the square of its length.
    std::unique_ptr<int[]> up(new int[static_cast<size_t>(n)]);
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
    std::vector<QString> replaced;
    QSet<const QlBookNote *> rewrittenNotes;
    std::vector<Link> again;
    // Children of note i: kids[kidBegin[i] .. kidEnd[i]), in one array. A note's claims are
    // made in the order of its links, so each run is already in the order of parentIndex.
    std::unique_ptr<int[]> kids(new int[std::max<size_t>(childLinksOf.size(), 1)]);
    int kidCount = 0;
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
                link.child = findNote(link);
            first = again.data();
            last = again.data() + again.size();
        }
        // Claims of i's links set the parents of other notes only, never of i or its ancestors
        // (such a link is dropped): one root holds for all of them.
        const int root = rootOf(i);
        bool dropped = false;
        kidBegin[i] = kidCount;
        int k = 0;
        for (const Link *link = first; link != last; ++link, ++k) {
            if (link->child < 0)
                continue;
            // Claimed by an earlier parent, or closing a loop (the own tree's root, the note
            // itself): the link goes.
            Claim &child = claims[link->child];
            if (child.parent >= 0 || root == link->child) {
                dropped = true;
                continue;
            }
            child.parent = i;
            child.parentIndex = k;
            up[link->child] = i; // it was a root: its tree now hangs below i's
            kids[kidCount++] = link->child;
        }
        kidEnd[i] = kidCount;
        if (dropped) {
            // What stays: the links naming no gathered note and those this note just claimed.
            QString kept;
            k = 0;
            for (const Link *link = first; link != last; ++link, ++k) {
                if (link->child >= 0 &&
                    !(claims[link->child].parent == i && claims[link->child].parentIndex == k))
                    continue;
                if (!kept.isEmpty())
                    kept += QLatin1Char('|');
                kept += link->id;
            }
            replaced.push_back(notes[i]->mindlinks()); // the views of the old links stay good
            notes[i]->setMindlinks(kept);
            rewrittenNotes.insert(notes[i]);
            ++rewritten;
        }
    }
    if (repaired)
        *repaired = rewritten;

    // Each root with its place among the notebook's links (-1: not named) and, for the roots
    // not named, its tree's first note in reading order.
    struct Root
    {
        int note;
        int place;
        int first = -1;
    };
    std::vector<Root> roots;
    bool unnamedRoots = false;
    for (int i = 0; i < n; ++i) {
        if (claims[i].parent < 0) {
            roots.push_back({i, namedPlace[i]});
            unnamedRoots = unnamedRoots || roots.back().place < 0;
        }
    }
    // Each tree's first note in reading order; of equal ones the later in gathering order.
    // Only roots the notebook does not name are ordered by it (named ones have their place).
    if (unnamedRoots) {
        std::vector<int> treeOf(static_cast<size_t>(n), -1), firstOfTree(static_cast<size_t>(n), -1);
        std::vector<int> walk;
        for (const Root &root : roots) {
            if (root.place >= 0)
                continue;
            walk.assign(1, root.note);
            while (!walk.empty()) {
                const int i = walk.back();
                walk.pop_back();
                treeOf[i] = root.note;
                walk.insert(walk.end(), kids.get() + kidBegin[i], kids.get() + kidEnd[i]);
            }
        }
        for (int i = 0; i < n; ++i) {
            const int root = treeOf[i];
            if (root < 0)
                continue;
            int &first = firstOfTree[root];
            if (first < 0 || !tool.lessInReadingOrder(notes[first], notes[i]))
                first = i;
        }
        for (Root &root : roots)
            root.first = firstOfTree[root.note];
    }
    std::sort(roots.begin(), roots.end(), [&](const Root &a, const Root &b) {
        if (a.place != b.place)
            return a.place < b.place;
        if (a.place >= 0)
            return a.note < b.note; // notes sharing one id share its place
        // One comparator for reading order, a strict weak order (ties broken by note id).
        if (a.first == b.first)
            return a.note < b.note;
        return tool.lessInReadingOrder(notes[a.first], notes[b.first]);
    });

    // Pre-order walk without recursion: trees may be deep. A parent is placed before its
    // children, so the place of each note can take the place of its way up, no longer needed.
    QList<ExportEntry> out(n);
    ExportEntry *placed = out.data();
    int count = 0;
    int *placeOf = up.get();
    std::vector<std::pair<int, int>> stack; // (gathered index, level)
    for (auto r = roots.crbegin(); r != roots.crend(); ++r)
        stack.push_back({r->note, 0});
    while (!stack.empty()) {
        const auto [i, level] = stack.back();
        stack.pop_back();
        const Claim claim = claims[i];
        placed[count] = {notes[i], claim.parent >= 0 ? placeOf[claim.parent] : -1, claim.parentIndex, level};
        placeOf[i] = count++;
        for (int c = kidEnd[i] - 1; c >= kidBegin[i]; --c)
            stack.push_back({kids[c], level + 1});
    }
    out.resize(count);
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
