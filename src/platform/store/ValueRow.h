// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QVariant>

#include <bit>

namespace store {

namespace detail { class FetchArena; }

// A stored archive read but not decoded yet. A fetch of many records keeps the bytes of their
// transformable columns (the notes' comment lists, most of which no view ever reads) and the
// row decodes one in its place when it is first read, so nothing outside the row sees this.
struct EncodedArchive
{
    QByteArray bytes;
};

} // namespace store

// Held in the variant itself, as its bytes are: a box of its own for each would be one more
// allocation a record, and a hole beside what stays once the archive is decoded or let go.
Q_DECLARE_TYPEINFO(store::EncodedArchive, Q_RELOCATABLE_TYPE);

namespace store {

// While one lives on a thread, the rows that thread reads decode a stored archive for the read
// and leave it held as its bytes: a pass over many records that reads each comment list once
// (a large map working out its nodes) would otherwise leave every list decoded in its record,
// several times the bytes, though no view reads most of them again. The last few archives read
// stay decoded, shared by the reads of the same bytes: a value read in the scope is held by
// reference only until sixteen other archives have been read, or the outermost scope ends.
class ArchivesLeftEncoded
{
public:
    ArchivesLeftEncoded();
    ~ArchivesLeftEncoded();
    ArchivesLeftEncoded(const ArchivesLeftEncoded &) = delete;
    ArchivesLeftEncoded &operator=(const ArchivesLeftEncoded &) = delete;
    // Whether one lives on the calling thread.
    static bool active();
};

// The values of one record by attribute index, holding only those that are not nil. Most
// attributes of a typical record are nil, and a full row of variants for each record was
// most of the memory a large notebook's records took. Copies share the values until one is
// written, as a QList does.
class ValueRow
{
public:
    ValueRow() = default;
    // A row of `size` nil values.
    explicit ValueRow(int size);
    // A row holding `values` (nil ones are left out); with `arena`, they are kept in its memory
    // (the rows of one fetch side by side). A write copies them out, as it copies shared ones.
    explicit ValueRow(const QList<QVariant> &values, detail::FetchArena *arena = nullptr);
    ValueRow(const ValueRow &other) noexcept;
    ValueRow(ValueRow &&other) noexcept;
    ValueRow &operator=(const ValueRow &other) noexcept;
    ValueRow &operator=(ValueRow &&other) noexcept;
    ~ValueRow();

    // Number of attributes; 0 for no row at all (a record never saved has no stored row).
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // The value at an index in range; nil when none is held. Inline, and without a call for the
    // first 64 attributes: passes over many records read one or two values of each.
    const QVariant &at(int index) const
    {
        Q_ASSERT(index >= 0 && index < m_size);
        if (index < 0 || index >= m_size)
            return s_nil;
        const quint64 word = bits()[index / 64];
        const int bit = index % 64;
        if (!((word >> bit) & 1))
            return s_nil;
        const int below = countBits(word & ((quint64(1) << bit) - 1));
        const QVariant &v = m_held->values()[index < 64 ? below : below + heldInWordsBefore(index / 64)];
        return Q_UNLIKELY(m_held->encoded != 0) ? decodedInPlace(v) : v;
    }
    // Where the values at several indexes are held (nil for one out of range), as at() of
    // each, with the row's bits and values looked up once: passes read two or three values of
    // each of many records.
    void atEach(const int *indexes, const QVariant **values, int count) const
    {
        const quint64 *words = bits();
        const QVariant *held = m_held ? m_held->values() : nullptr;
        for (int k = 0; k < count; ++k) {
            const int index = indexes[k];
            const quint64 word = uint(index) < uint(m_size) ? words[index / 64] : 0;
            const quint64 bit = quint64(1) << (uint(index) % 64);
            values[k] = !(word & bit) ? &s_nil
                                      : held + countBits(word & (bit - 1)) +
                                            (index < 64 ? 0 : heldInWordsBefore(index / 64));
            if (Q_UNLIKELY(held && m_held->encoded != 0))
                values[k] = &decodedInPlace(*values[k]);
        }
    }
    // The value at an index as the row holds it, an archive not yet decoded included (as an
    // EncodedArchive): for comparing a row with the store's without decoding it.
    const QVariant &rawAt(int index) const;
    // Whether a value is an archive the row has not decoded yet.
    static bool isEncoded(const QVariant &value)
    {
        return value.metaType() == QMetaType::fromType<EncodedArchive>();
    }
    // The bytes of a value isEncoded() holds.
    static const QByteArray &encodedBytes(const QVariant &value)
    {
        Q_ASSERT(isEncoded(value));
        return static_cast<const EncodedArchive *>(value.constData())->bytes;
    }
    // As at(), and nil for an index out of range.
    QVariant value(int index) const;
    // Sets the value at an index in range; a nil value is not held.
    void set(int index, const QVariant &value);
    // Every value becomes nil; the size stays.
    void clearValues();
    // No row at all.
    void clear();

    // What an absent value reads as.
    static const QVariant &nil() { return s_nil; }

    // Number of values held (not nil).
    int heldCount() const { return m_held ? m_held->size : 0; }
    // Calls f(index, value) for each value held, in index order; an archive not decoded yet
    // comes as its EncodedArchive (the store's writes bind its bytes as they are).
    template<typename F>
    void forEachHeld(F &&f) const
    {
        int slot = 0;
        const quint64 *words = bits();
        for (int word = 0; word < wordCount(); ++word) {
            for (quint64 set = words[word]; set; set &= set - 1)
                f(int(word * 64 + std::countr_zero(set)), m_held->values()[slot++]);
        }
    }
    // Asks for the memory of the held values ahead of reading them.
    void prefetch() const { __builtin_prefetch(m_held); }

private:
    // The held values in attribute order, after a count of the rows sharing them.
    struct Held
    {
        QAtomicInt ref;
        int size;
        int capacity;
        int encoded;   // values still held as EncodedArchive
        QVariant *values() { return reinterpret_cast<QVariant *>(this + 1); }
    };
    static_assert(sizeof(Held) % alignof(QVariant) == 0);
    // The nil every absent value reads as (all zero bits, so good before its construction too).
    static inline const QVariant s_nil{};
    // Bits set in a word. The build targets processors without a popcount instruction, where
    // the library's count is a call; almost every processor running it has one, and it is used
    // there (its assembly needs no build option), else a count of a few steps.
    static int countBits(quint64 x)
    {
#if defined(__x86_64__) && !defined(__POPCNT__)
        if (Q_LIKELY(s_hasPopcount)) {
            quint64 count;
            asm("popcnt %1, %0" : "=r"(count) : "r"(x) : "cc");
            return int(count);
        }
#elif defined(__POPCNT__)
        return __builtin_popcountll(x);
#endif
        x -= (x >> 1) & 0x5555555555555555ull;
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
        return int((x * 0x0101010101010101ull) >> 56);
    }
    // Whether this processor counts bits in one instruction; false until the store library's
    // static data is set up (the few steps are right then too).
    static const bool s_hasPopcount;
    int heldInWordsBefore(int word) const;
    // Decodes a held EncodedArchive where it stands (an unreadable one becomes nil); any other
    // value is returned as it is. The row belongs to one context's thread, as its record does.
    const QVariant &decodedInPlace(const QVariant &held) const;
    static Held *makeHeld(int capacity, detail::FetchArena *arena);
    static void drop(Held *held) noexcept;
    // The values this row's own, with room for `room` more.
    void detach(int room);
    bool holds(int index) const;
    int slotOf(int index) const;   // number of held values before index

    // One bit per attribute, a value is held: in place for up to this many attributes (every
    // entity of the program's model), else in words from the heap. A QVarLengthArray kept its
    // size and capacity beside the words, 24 bytes more in each of a record's two rows.
    static constexpr int kInlineBits = 128;
    int wordCount() const { return (m_size + 63) / 64; }
    const quint64 *bits() const { return m_size <= kInlineBits ? m_inlineBits : m_heapBits; }
    quint64 *bits() { return m_size <= kInlineBits ? m_inlineBits : m_heapBits; }
    // Bits for m_size attributes, all clear (the row's own words let go of first).
    void resetBits(int size);
    void copyBits(const ValueRow &other);
    void freeBits() noexcept;

    int m_size = 0;
    union
    {
        quint64 m_inlineBits[kInlineBits / 64] = {0, 0};
        quint64 *m_heapBits;
    };
    Held *m_held = nullptr;                // nullptr when none is held
};

} // namespace store
