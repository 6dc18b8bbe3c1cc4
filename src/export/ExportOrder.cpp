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
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr quint64 kMix1 = 0x9e3779b97f4a7c15ull, kMix2 = 0xc2b2ae3d27d4eb4full, kMix3 = 0x165667b19e3779f9ull;

// The last steps of both hashes below: the table takes the low bits and the tag the high ones,
// so every input bit has to reach both.
Q_ALWAYS_INLINE size_t finish(quint64 h)
{
    h ^= h >> 32;
    h *= kMix2;
    h ^= h >> 29;
    return size_t(h);
}

// Two lanes of one multiplication a word, so the words of one id do not all wait for each
// other; equal hashes are only a hint (the tables compare the texts), so this need not be more
// than well spread.
size_t hashOfAnyLength(const char16_t *p, qsizetype n)
{
    auto word = [p](qsizetype at) {
        quint64 w;
        std::memcpy(&w, p + at, sizeof w);
        return w;
    };
    quint64 a = kMix1 ^ quint64(n), b = kMix2;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        a = std::rotl((a ^ word(i)) * kMix1, 29);
        b = std::rotl((b ^ word(i + 4)) * kMix3, 31);
    }
    if (i + 4 <= n) {
        a = std::rotl((a ^ word(i)) * kMix1, 29);
        i += 4;
    }
    for (; i < n; ++i)
        b = std::rotl((b ^ p[i]) * kMix3, 31);
    return finish(a ^ std::rotl(b, 23));
}

#if defined(__SSE2__)
// Ids of 8 to 64 characters (a UUID has 36) are hashed eight characters a step: each step adds
// a key of its own to the four 32-bit words and sums the products of their two pairs (64 bits
// each), one vector multiplication a step where the scalar hash makes two. The last step takes
// the last eight characters, overlapping the one before it.
constexpr qsizetype kVectorSteps = 8;
struct alignas(16) StepKeys
{
    quint32 words[kVectorSteps][4];
};
constexpr StepKeys makeStepKeys()
{
    StepKeys keys{};
    quint64 state = 0x243f6a8885a308d3ull;
    for (auto &step : keys.words) {
        for (quint32 &word : step) {
            // splitmix64 of a fixed seed: well-spread constants, the same in every build.
            quint64 z = (state += kMix1);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            word = quint32(z ^ (z >> 31));
        }
    }
    return keys;
}
constexpr StepKeys kStepKeys = makeStepKeys();

bool hashedByVectors(qsizetype n)
{
    return n >= 8 && n <= 8 * kVectorSteps;
}

// f(0), f(1) ... f(kCount - 1), unrolled.
template<int kCount, typename F>
Q_ALWAYS_INLINE void unrolled(const F &f)
{
    [&]<int... k>(std::integer_sequence<int, k...>) __attribute__((always_inline)) {
        (f(k), ...);
    }(std::make_integer_sequence<int, kCount>{});
}

// Ids of 33 to 40 characters, a UUID's 36 among them, take four steps before the last: their
// hash and comparison are unrolled for that count instead of choosing it from the length.
constexpr int kUsualSteps = 4;
bool takesUsualSteps(qsizetype n)
{
    return size_t(n - 8 * kUsualSteps - 1) < 8;
}

// The vector hash of `n` characters (hashedByVectors(n)), with kSteps steps before the last
// when that is known (-1: from the length). With kFindBars, the lanes of `bars` where a step's
// characters hold a '|' are set: a child link's text is read once for both.
template<bool kFindBars, int kSteps = -1>
Q_ALWAYS_INLINE size_t vectorHash(const char16_t *p, qsizetype n, __m128i *bars = nullptr)
{
    __m128i sum = _mm_setzero_si128();
    auto step = [&](const char16_t *at, int k) __attribute__((always_inline)) {
        const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        if constexpr (kFindBars)
            *bars = _mm_or_si128(*bars, _mm_cmpeq_epi16(text, _mm_set1_epi16(short(u'|'))));
        const __m128i t =
            _mm_add_epi32(text, _mm_load_si128(reinterpret_cast<const __m128i *>(kStepKeys.words[k])));
        sum = _mm_add_epi64(sum, _mm_mul_epu32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1))));
    };
    if constexpr (kSteps >= 0) {
        unrolled<kSteps>([&](int k) __attribute__((always_inline)) { step(p + 8 * k, k); });
    } else {
        // The steps before the last, unrolled: (n - 1) / 8 of them.
        switch ((n - 1) / 8) {
        case 7: step(p + 48, 6); [[fallthrough]];
        case 6: step(p + 40, 5); [[fallthrough]];
        case 5: step(p + 32, 4); [[fallthrough]];
        case 4: step(p + 24, 3); [[fallthrough]];
        case 3: step(p + 16, 2); [[fallthrough]];
        case 2: step(p + 8, 1); [[fallthrough]];
        case 1: step(p, 0); [[fallthrough]];
        default: break;
        }
    }
    step(p + n - 8, 7);
    const quint64 low = quint64(_mm_cvtsi128_si64(sum));
    const quint64 high = quint64(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
    // One multiplication spreads every bit into the high half (the tag); the shift brings the
    // high half down into the low bits the table takes.
    quint64 h = (low ^ std::rotl(high, 32) ^ quint64(n)) * kMix3;
    return size_t(h ^ (h >> 32));
}

// vectorHash() of ids of any length it takes, unrolled for the usual one.
template<bool kFindBars>
Q_ALWAYS_INLINE size_t vectorHashOfAny(const char16_t *p, qsizetype n, __m128i *bars = nullptr)
{
    if (Q_LIKELY(takesUsualSteps(n)))
        return vectorHash<kFindBars, kUsualSteps>(p, n, bars);
    return vectorHash<kFindBars>(p, n, bars);
}
#endif

// The hash of exportIdHash(), inlined where a loop hashes many ids.
Q_ALWAYS_INLINE size_t hashOfId(QStringView id)
{
#if defined(__SSE2__)
    if (hashedByVectors(id.size()))
        return vectorHashOfAny<false>(id.utf16(), id.size());
#endif
    return hashOfAnyLength(id.utf16(), id.size());
}

// A cheap hash of a whole id: the ids of one notebook share most of their characters, and
// the string hash of the library cost more than the rest of the pass.
size_t exportIdHash(QStringView id)
{
    return hashOfId(id);
}

// How many '|' a text holds; eight characters a step where the processor has the vectors.
qsizetype barsIn(QStringView text)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0, count = 0;
#if defined(__SSE2__)
    const __m128i bar = _mm_set1_epi16(short(u'|'));
    while (i + 8 <= n) {
        // Counts in eight 16-bit lanes, added up before any of them could overflow.
        __m128i lanes = _mm_setzero_si128();
        const qsizetype end = i + std::min<qsizetype>((n - i) & ~qsizetype(7), 8 * 4096);
        for (; i < end; i += 8)
            lanes = _mm_sub_epi16(
                lanes, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), bar));
        lanes = _mm_madd_epi16(lanes, _mm_set1_epi16(1));
        lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
        lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
        count += _mm_cvtsi128_si32(lanes);
    }
#endif
    for (; i < n; ++i)
        count += p[i] == u'|';
    return count;
}

Q_ALWAYS_INLINE bool sameId(QStringView a, QStringView b)
{
    const qsizetype n = a.size();
    if (n != b.size())
        return false;
#if defined(__SSE2__)
    // Eight characters a step, as the vector hash reads them: the library's call cost as much
    // as the rest of a lookup.
    if (hashedByVectors(n)) {
        const char16_t *p = a.utf16(), *q = b.utf16();
        auto differ = [](const char16_t *x, const char16_t *y) {
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(y)));
        };
        __m128i bits = differ(p + n - 8, q + n - 8);
        if (Q_LIKELY(takesUsualSteps(n))) {
            unrolled<kUsualSteps>([&](int k) __attribute__((always_inline)) {
                bits = _mm_or_si128(bits, differ(p + 8 * k, q + 8 * k));
            });
        } else {
            for (qsizetype k = 0; k + 8 < n; k += 8)
                bits = _mm_or_si128(bits, differ(p + k, q + k));
        }
        return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) == 0xFFFF;
    }
#endif
    return n == 0 || std::memcmp(a.utf16(), b.utf16(), size_t(n) * sizeof(char16_t)) == 0;
}

// Texts to their place in a list, in slots of eight bytes (the high half of the text's hash
// as a tag, and the place), so the table of a large notebook stays in the processor's nearer
// caches; a text is compared only when the tags agree. It holds one place a text: of equal
// texts added, the last. `textAt(place)` gives the text at a place, `hashAt(place)` its hash
// (only asked when the table grows).
class PlaceTable
{
public:
    // Room for `expected` texts without growing.
    explicit PlaceTable(size_t expected) { allocate(expected); }

    // Adds `place` for `text` (hash `h`): the place an equal text had (-1: none), which it
    // replaces.
    template<typename TextAt, typename HashAt>
    Q_ALWAYS_INLINE int add(QStringView text, size_t h, int place, const TextAt &textAt, const HashAt &hashAt)
    {
        if (Q_UNLIKELY(4 * (m_count + 1) > 3 * (m_mask + 1)))
            grow(hashAt);
        size_t at = h & m_mask;
        for (; m_slots[at].place > 0; at = (at + 1) & m_mask) {
            if (m_slots[at].tag == tagOf(h) && sameId(textAt(m_slots[at].place - 1), text)) {
                const int before = m_slots[at].place - 1;
                m_slots[at].place = place + 1;
                return before;
            }
        }
        m_slots[at] = {tagOf(h), place + 1};
        ++m_count;
        return -1;
    }

    template<typename TextAt>
    Q_ALWAYS_INLINE int find(QStringView text, size_t h, const TextAt &textAt) const
    {
        for (size_t at = h & m_mask; m_slots[at].place > 0; at = (at + 1) & m_mask)
            if (m_slots[at].tag == tagOf(h) && sameId(textAt(m_slots[at].place - 1), text))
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

    // At most three slots of four taken.
    void allocate(size_t expected)
    {
        size_t capacity = 16;
        while (3 * capacity < 4 * expected + 4)
            capacity *= 2;
        m_mask = capacity - 1;
        m_slots.reset(new Slot[capacity]);
        std::memset(m_slots.get(), 0, capacity * sizeof(Slot));
    }
    // Twice the room; the texts are distinct, so each goes to the first free slot of its hash.
    template<typename HashAt>
    Q_NEVER_INLINE void grow(const HashAt &hashAt)
    {
        const std::unique_ptr<Slot[]> old = std::move(m_slots);
        const size_t oldCapacity = m_mask + 1;
        allocate(oldCapacity);
        for (size_t s = 0; s < oldCapacity; ++s) {
            if (old[s].place <= 0)
                continue;
            size_t at = hashAt(old[s].place - 1) & m_mask;
            while (m_slots[at].place > 0)
                at = (at + 1) & m_mask;
            m_slots[at] = old[s];
        }
    }

    std::unique_ptr<Slot[]> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

// One text attribute of many notes, read as the records hold it (no copy per note). Ids and
// child links are always a note's own values, never ones a reference forwards, so this reads
// what the accessors would.
class HeldTexts
{
public:
    explicit HeldTexts(const char *attribute) : m_attribute(QString::fromLatin1(attribute)) {}

    // The attribute's index in the note's entity, for Record::heldValues().
    Q_ALWAYS_INLINE int index(QlBookNote *note)
    {
        if (&note->entity() != m_entity) {
            m_entity = &note->entity();
            m_index = m_entity->indexOf(m_attribute);
        }
        return m_index;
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

// An id's text: the cache lines of its first and its last character (all of an id that spans
// two lines; ids are read up to 64 characters this way).
Q_ALWAYS_INLINE void prefetchId(QStringView id)
{
    const char *from = reinterpret_cast<const char *>(id.utf16());
    __builtin_prefetch(from);
    __builtin_prefetch(from + std::min<qsizetype>(id.size() * qsizetype(sizeof(char16_t)), 128) - 1);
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
    // Ids and links are read as the records hold them and looked up as views: no string is made
    // per note or per link. Every view is taken before any links are rewritten; a rewritten
    // value is kept until the pass ends.
    HeldTexts noteIds("noteid"), childLinks("mindlinks");
    const QString zindexKey = QStringLiteral("zindex");
    const store::EntityDescription *flagsEntity = nullptr;
    int flagsIndex = -1;
    // Each note's id; written for every note before any is read, so not cleared first.
    struct IdText
    {
        const char16_t *text;
        qsizetype size;
        QStringView view() const { return {text, size}; }
    };
    std::unique_ptr<IdText[]> idOf(new IdText[size_t(std::max(n, 1))]);
    // The notes with child links (most notes have none), with their stored links and where
    // their links start in the list of all links.
    struct Linking
    {
        int note;
        int firstLink;
        QStringView links;
    };
    std::vector<Linking> linking;
    linking.reserve(size_t(n));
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
    auto locate = [&](int i) __attribute__((always_inline)) {
        Held &h = held[i % kHeldRing];
        QlBookNote *note = notes[i];
        const int indexes[2] = {noteIds.index(note), childLinks.index(note)};
        const QVariant *values[2];
        note->heldValues(indexes, values, 2);
        h = {values[0], values[1]};
        __builtin_prefetch(h.id);
        __builtin_prefetch(h.links);
    };
    for (int i = 0; i < std::min(n, kRecordAhead); ++i)
        prefetchRecord(i);
    for (int i = 0; i < std::min(n, kSlotAhead); ++i)
        locate(i);
    qsizetype linkChars = 0;
    for (int i = 0; i < n; ++i) {
        if (i + kRecordAhead < n)
            prefetchRecord(i + kRecordAhead);
        if (i + kSlotAhead < n)
            locate(i + kSlotAhead);
        const Held &h = held[i % kHeldRing];
        const QStringView id = noteIds.view(*h.id);
        idOf[size_t(i)] = {id.utf16(), id.size()};
        const QStringView links = childLinks.view(*h.links);
        if (!links.isEmpty()) {
            linking.push_back({i, 0, links});
            linkChars += links.size() + 1;
        }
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

    // Every child link, in note and link order, with the note it names. Sixteen bytes a link:
    // its owner is the linking note whose run of links it is in.
    struct Link
    {
        const char16_t *text;
        quint32 size : 31;
        quint32 repeated : 1; // an earlier link has the same text (see `earlierOf`)
        qint32 child;         // -1: names no gathered note
        QStringView id() const { return {text, qsizetype(size)}; }
    };
    // The ids of a notebook mostly have one length: a note's links all of that length are cut
    // at their known places; any others are found by searching for the bars.
    const qsizetype usualLength = n > 0 ? idOf[0].size : 0;
    // The hashes of one note's links, kept on the quick way until its text is known to hold no
    // other bars.
    std::vector<size_t> quickHashes;
    auto split = [usualLength, &quickHashes](QStringView stored, const auto &take) {
        const qsizetype size = stored.size();
        // Links all of that length: a bar at every boundary and none elsewhere.
        if (usualLength > 0 && (size + 1) % (usualLength + 1) == 0) {
            bool bounded = true;
            for (qsizetype at = usualLength; at < size; at += usualLength + 1)
                bounded &= stored[at] == u'|';
            const qsizetype count = (size + 1) / (usualLength + 1);
#if defined(__SSE2__)
            if (bounded && hashedByVectors(usualLength)) {
                // Each link's characters are searched for bars as they are hashed.
                if (qsizetype(quickHashes.size()) < count)
                    quickHashes.resize(size_t(count));
                __m128i bars = _mm_setzero_si128();
                for (qsizetype k = 0; k < count; ++k)
                    quickHashes[size_t(k)] =
                        vectorHashOfAny<true>(stored.utf16() + k * (usualLength + 1), usualLength, &bars);
                if (_mm_movemask_epi8(bars) == 0) {
                    for (qsizetype k = 0; k < count; ++k)
                        take(stored.sliced(k * (usualLength + 1), usualLength), quickHashes[size_t(k)]);
                    return;
                }
                bounded = false;
            }
#endif
            // The whole text's bars counted at once.
            if (bounded && barsIn(stored) == count - 1) {
                for (qsizetype from = 0; from < size; from += usualLength + 1) {
                    const QStringView id = stored.sliced(from, usualLength);
                    take(id, hashOfId(id));
                }
                return;
            }
        }
        for (qsizetype from = 0;;) {
            qsizetype bar = stored.indexOf(QLatin1Char('|'), from);
            if (bar < 0)
                bar = size;
            const QStringView id = stored.sliced(from, bar - from);
            take(id, exportIdHash(id));
            if (bar == size)
                return;
            from = bar + 1;
        }
    };
    std::vector<Link> childLinksOf;
    // The links by their text, made as they are split. Every note's id is then read once, in
    // order, hashed and looked up there, and names its note in all the links of that text: no
    // id is kept or copied for links to find it later. A text linked more than once (rare)
    // finds its earlier links through `earlierOf`: (link, the last earlier link of its text),
    // in link order.
    auto linkText = [&childLinksOf](int l) { return childLinksOf[size_t(l)].id(); };
    auto linkHash = [&childLinksOf](int l) { return exportIdHash(childLinksOf[size_t(l)].id()); };
    const size_t expectedLinks = size_t(linkChars / (usualLength + 1));
    childLinksOf.reserve(expectedLinks);
    PlaceTable linkByText(expectedLinks);
    std::vector<std::pair<int, int>> earlierOf;
    {
        auto take = [&](QStringView id, size_t h) __attribute__((always_inline)) {
            const int l = int(childLinksOf.size());
            childLinksOf.push_back({id.utf16(), quint32(id.size()), 0, -1});
            const int before = linkByText.add(id, h, l, linkText, linkHash);
            if (before >= 0) {
                childLinksOf.back().repeated = 1;
                earlierOf.push_back({l, before});
            }
        };
        // Each linking note's whole text is asked for a few notes ahead (a note's links span
        // several cache lines) and split while the next ones' texts arrive.
        constexpr size_t kLinksAhead = 3;
        for (size_t j = 0; j < std::min(kLinksAhead, linking.size()); ++j)
            prefetchText(linking[j].links, 1024);
        for (size_t j = 0; j < linking.size(); ++j) {
            if (j + kLinksAhead < linking.size())
                prefetchText(linking[j + kLinksAhead].links, 1024);
            linking[j].firstLink = int(childLinksOf.size());
            split(linking[j].links, take);
        }
    }
    // All links of a repeated text name the note that its last link names.
    auto nameEarlier = [&](int l, int note) {
        while (childLinksOf[size_t(l)].repeated) {
            const auto it = std::lower_bound(earlierOf.begin(), earlierOf.end(), std::pair<int, int>(l, -1));
            l = it->second;
            childLinksOf[size_t(l)].child = note;
        }
    };
    // Per note, in one place as the tree's passes read them together: which note's links claim
    // it and where among them (-1, -1: none, so far), its children (kids[firstKid ..
    // firstKid + kidCount)), and its way up towards its tree's root (-1: it is one), shortened
    // as roots are found: a claim hangs the child's whole tree below the claiming note, and
    // walking the parents of one long chain again for every linking note in it would take time
    // growing with the square of its length. Every field is -1 before the tree is built: set as
    // each note's id is looked up, not in a sweep of its own.
    struct Node
    {
        int parent, parentIndex, up, firstKid, kidCount;
    };
    std::unique_ptr<Node[]> nodes(new Node[size_t(std::max(n, 1))]);
    {
        // Each text is asked for a few notes ahead, and each id hashed a little ahead of its
        // lookup so the table's slot for it is asked for too.
        constexpr int kTextAhead = 8, kHashAhead = 2, kHashRing = 4;
        static_assert(kHashAhead < kHashRing && kHashAhead < kTextAhead);
        size_t hashes[kHashRing];
        auto hashAhead = [&](int i) __attribute__((always_inline)) {
            const size_t h = hashOfId(idOf[size_t(i)].view());
            hashes[i % kHashRing] = h;
            linkByText.prefetch(h);
        };
        for (int i = 0; i < std::min(n, kTextAhead); ++i)
            prefetchId(idOf[size_t(i)].view());
        for (int i = 0; i < std::min(n, kHashAhead); ++i)
            hashAhead(i);
        for (int i = 0; i < n; ++i) {
            if (i + kTextAhead < n)
                prefetchId(idOf[size_t(i) + kTextAhead].view());
            if (i + kHashAhead < n)
                hashAhead(i + kHashAhead);
            nodes[size_t(i)] = {-1, -1, -1, -1, -1};
            // Of notes sharing one id the last one listed is named: later ones overwrite.
            const int l = linkByText.find(idOf[size_t(i)].view(), hashes[i % kHashRing], linkText);
            if (l >= 0) {
                childLinksOf[size_t(l)].child = i;
                if (Q_UNLIKELY(childLinksOf[size_t(l)].repeated))
                    nameEarlier(l, i);
            }
        }
    }
    // The notes by id, for the rare note listed twice whose links were rewritten at its earlier
    // place: made when first needed.
    auto noteText = [&idOf](int i) { return idOf[size_t(i)].view(); };
    auto noteHash = [&idOf](int i) { return exportIdHash(idOf[size_t(i)].view()); };
    std::unique_ptr<PlaceTable> byId;
    auto findNote = [&](QStringView id) {
        if (!byId) {
            byId = std::make_unique<PlaceTable>(size_t(n));
            for (int i = 0; i < n; ++i)
                byId->add(noteText(i), noteHash(i), i, noteText, noteHash);
        }
        return byId->find(id, exportIdHash(id), noteText);
    };
    auto rootOf = [&nodes](int i) {
        for (int u; (u = nodes[i].up) >= 0;) {
            const int above = nodes[u].up;
            if (above < 0)
                return u;
            nodes[i].up = above;
            i = above;
        }
        return i;
    };
    int rewritten = 0;
    std::vector<QString> replaced;
    QSet<const QlBookNote *> rewrittenNotes;
    std::vector<Link> again;
    // Children, each note's in one run. A note's claims are made in the order of its links, so
    // each run is already in the order of parentIndex.
    std::unique_ptr<int[]> kids(new int[std::max<size_t>(childLinksOf.size(), 1)]);
    int kidCount = 0;
    for (size_t j = 0; j < linking.size(); ++j) {
        const int i = linking[j].note;
        const Link *first = childLinksOf.data() + linking[j].firstLink;
        const Link *last = childLinksOf.data() +
                           (j + 1 < linking.size() ? size_t(linking[j + 1].firstLink) : childLinksOf.size());
        if (!rewrittenNotes.isEmpty() && rewrittenNotes.contains(notes[i])) {
            // A record listed twice whose links were rewritten at its earlier place: what is
            // left of them counts.
            again.clear();
            replaced.push_back(notes[i]->mindlinks());
            split(replaced.back(), [&](QStringView id, size_t) {
                again.push_back({id.utf16(), quint32(id.size()), 0, findNote(id)});
            });
            first = again.data();
            last = again.data() + again.size();
        }
        // Claims of i's links set the parents of other notes only, never of i or its ancestors
        // (such a link is dropped): one root holds for all of them.
        const int root = rootOf(i);
        bool dropped = false;
        Node &owner = nodes[i];
        owner.firstKid = kidCount;
        int k = 0;
        for (const Link *link = first; link != last; ++link, ++k) {
            if (link->child < 0)
                continue;
            // Claimed by an earlier parent, or closing a loop (the own tree's root, the note
            // itself): the link goes.
            Node &child = nodes[link->child];
            if (child.parent >= 0 || root == link->child) {
                dropped = true;
                continue;
            }
            child.parent = i;
            child.parentIndex = k;
            child.up = i; // it was a root: its tree now hangs below i's
            kids[kidCount++] = link->child;
        }
        owner.kidCount = kidCount - owner.firstKid;
        if (dropped) {
            // What stays: the links naming no gathered note and those this note just claimed.
            QString kept;
            k = 0;
            for (const Link *link = first; link != last; ++link, ++k) {
                if (link->child >= 0 &&
                    !(nodes[link->child].parent == i && nodes[link->child].parentIndex == k))
                    continue;
                if (!kept.isEmpty())
                    kept += QLatin1Char('|');
                kept += link->id();
            }
            replaced.push_back(notes[i]->mindlinks()); // the views of the old links stay good
            notes[i]->setMindlinks(kept);
            rewrittenNotes.insert(notes[i]);
            ++rewritten;
        }
    }
    if (repaired)
        *repaired = rewritten;

    // The notebook's links and their places; of an id named twice the first place counts, as
    // the map and the outline read the list.
    std::vector<QStringView> named;
    for (const QStringView id : QStringTokenizer(rootLinks, QLatin1Char('|'), Qt::SkipEmptyParts))
        named.push_back(id);
    auto namedText = [&named](int r) { return named[size_t(r)]; };
    auto namedHash = [&named](int r) { return exportIdHash(named[size_t(r)]); };
    PlaceTable placeByName(named.size());
    for (int r = 0; r < int(named.size()); ++r) {
        const size_t h = namedHash(r);
        if (placeByName.find(named[size_t(r)], h, namedText) < 0)
            placeByName.add(named[size_t(r)], h, r, namedText, namedHash);
    }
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
        if (nodes[i].parent < 0) {
            const QStringView id = idOf[size_t(i)].view();
            roots.push_back({i, named.empty() ? -1 : placeByName.find(id, exportIdHash(id), namedText)});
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
                for (int c = 0; c < nodes[i].kidCount; ++c)
                    walk.push_back(kids[nodes[i].firstKid + c]);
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
    // (gathered index, level); every note is pushed once at most.
    std::unique_ptr<std::pair<int, int>[]> stack(new std::pair<int, int>[size_t(std::max(n, 1))]);
    int top = 0;
    for (auto r = roots.crbegin(); r != roots.crend(); ++r)
        stack[top++] = {r->note, 0};
    QlBookNote *const *gathered = notes.constData();
    while (top > 0) {
        const auto [i, level] = stack[--top];
        Node &node = nodes[i];
        placed[count] = {gathered[i], node.parent >= 0 ? nodes[node.parent].up : -1, node.parentIndex, level};
        node.up = count++;
        for (int c = node.kidCount; c-- > 0;)
            stack[top++] = {kids[node.firstKid + c], level + 1};
    }
    out.resize(count);
    return out;
}

size_t idHash(QStringView id)
{
    return exportIdHash(id);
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
