// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ValueRow.h"

#include "FetchArena_p.h"
#include "StoreLog.h"

#include <platform/foundation/Archive.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

namespace store {

namespace {

// Stores a record's values compactly: one bit per attribute tells whether a value is held, and the
// held variants sit side by side in a counted block. A read finds its slot by counting the set
// bits below the index, so bits and block must change together. Copies share the block but own
// their bits, and a write first detaches the block. Stored archives stay as bytes until read, then
// are decoded in the block or, while a thread has an ArchivesLeftEncoded scope, into a small ring
// of results.
bool heldBit(const quint64 *bits, int index)
{
    return (bits[index / 64] >> (index % 64)) & 1;
}

bool detectPopcount()
{
#if defined(__x86_64__) && !defined(__POPCNT__)
    __builtin_cpu_init(); // may run before the library's own set-up
    return __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

} // namespace

const bool ValueRow::s_hasPopcount = detectPopcount();

namespace {

// The archives decoded last while a scope lives, by their bytes (held, so no other archive takes
// their address). A few are kept, so that reads of several values at once, or of two records
// side by side, all stand; an older one's memory goes to the next decode rather than staying
// as a hole among what the pass keeps.
struct LeftEncoded
{
    static constexpr int kKept = 16;
    int depth = 0;
    // Slot the next decode overwrites, going round: after 15 comes 0.
    int next = 0;
    std::array<std::pair<QByteArray, QVariant>, kKept> decoded;
};
thread_local LeftEncoded t_leftEncoded;

} // namespace

ArchivesLeftEncoded::ArchivesLeftEncoded()
{
    ++t_leftEncoded.depth;
}

ArchivesLeftEncoded::~ArchivesLeftEncoded()
{
    // Scopes nest, so an inner one ending keeps the slots; only the outermost releases them.
    if (--t_leftEncoded.depth == 0)
        t_leftEncoded.decoded.fill({});
}

bool ArchivesLeftEncoded::active()
{
    return t_leftEncoded.depth > 0;
}

ValueRow::ValueRow(int size)
{
    resetBits(size > 0 ? size : 0);
}

void ValueRow::resetBits(int size)
{
    // Must run while m_size still has the old value, which tells whether there are heap words to
    // delete.
    freeBits();
    m_size = size;
    if (m_size <= kInlineBits) {
        std::fill(std::begin(m_inlineBits), std::end(m_inlineBits), quint64(0));
        return;
    }
    // wordCount() reads the new m_size: 130 attributes take (130 + 63) / 64 = 3 words, while 128
    // still fit in place. The trailing parentheses zero the words.
    m_heapBits = new quint64[size_t(wordCount())]();
}

void ValueRow::copyBits(const ValueRow &other)
{
    resetBits(other.m_size);
    std::copy_n(other.bits(), other.wordCount(), bits());
}

void ValueRow::freeBits() noexcept
{
    if (m_size > kInlineBits)
        delete[] m_heapBits;
    m_size = 0;
    std::fill(std::begin(m_inlineBits), std::end(m_inlineBits), quint64(0));
}

ValueRow::ValueRow(const QList<QVariant> &values, detail::FetchArena *arena) : ValueRow(int(values.size()))
{
    int held = 0;
    // Counting first gives a block of exactly the needed capacity, and a row of nils allocates
    // none.
    for (const QVariant &v : values)
        held += v.isValid() ? 1 : 0;
    if (held == 0)
        return;
    m_held = makeHeld(held, arena);
    QVariant *to = m_held->values();
    for (int i = 0; i < m_size; ++i) {
        const QVariant &v = values.at(i);
        if (!v.isValid())
            continue;
        bits()[i / 64] |= quint64(1) << (i % 64);
        // Slots fill in index order: values at indexes 2 and 5 alone land in slots 0 and 1.
        new (to + m_held->size++) QVariant(v);
        if (isEncoded(v))
            ++m_held->encoded;
    }
}

const QVariant &ValueRow::decodedInPlace(const QVariant &held) const
{
    if (!isEncoded(held))
        return held;
    if (t_leftEncoded.depth > 0) {
        LeftEncoded &kept = t_leftEncoded;
        const QByteArray &bytes = encodedBytes(held);
        // Compares the address and length of the bytes, not their content, so equal archives
        // stored separately are decoded separately.
        for (const auto &[was, value] : kept.decoded)
            if (was.constData() == bytes.constData() && was.size() == bytes.size())
                return value;
        auto &slot = kept.decoded[size_t(kept.next)];
        kept.next = (kept.next + 1) % LeftEncoded::kKept;
        // The slot starts out nil, so an unreadable archive is remembered as nil and not decoded
        // again while the slot lasts.
        slot = {bytes, QVariant()};
        if (Result<QVariant> decoded = Archive::decode(bytes))
            slot.second = std::move(decoded.value());
        else
            qCWarning(lcStore) << "unreadable transformable value, read as nil:" << decoded.error().message;
        return slot.second;
    }
    // Writes through const into a block that other rows may share, without detaching, so one
    // decode serves them all.
    auto &slot = const_cast<QVariant &>(held);
    const QByteArray bytes = encodedBytes(held);
    Result<QVariant> decoded = Archive::decode(bytes);
    if (!decoded) {
        qCWarning(lcStore) << "unreadable transformable value, read as nil:" << decoded.error().message;
        // The bit stays set and the slot occupied, so the other slots keep their positions and
        // heldCount() still counts this one.
        slot = QVariant();
    } else {
        slot = std::move(decoded.value());
    }
    // At zero, at() and atEach() return held values without calling this method.
    --m_held->encoded;
    return slot;
}

const QVariant &ValueRow::rawAt(int index) const
{
    if (index < 0 || index >= m_size || !holds(index))
        return s_nil;
    return m_held->values()[slotOf(index)];
}

ValueRow::ValueRow(const ValueRow &other) noexcept : m_held(other.m_held)
{
    copyBits(other);
    if (m_held)
        m_held->ref.ref();
}

ValueRow::ValueRow(ValueRow &&other) noexcept
    : m_size(other.m_size), m_held(std::exchange(other.m_held, nullptr))
{
    // The words move as they are, in place or the heap's; the other row is left with none.
    std::memcpy(static_cast<void *>(m_inlineBits), other.m_inlineBits, sizeof m_inlineBits);
    // The size decides whether the destructor deletes heap words; left unchanged, it would delete
    // those this row has just taken.
    other.m_size = 0;
    std::fill(std::begin(other.m_inlineBits), std::end(other.m_inlineBits), quint64(0));
}

ValueRow &ValueRow::operator=(const ValueRow &other) noexcept
{
    if (this != &other) {
        if (other.m_held)
            other.m_held->ref.ref();
        drop(m_held);
        m_held = other.m_held;
        copyBits(other);
    }
    return *this;
}

ValueRow &ValueRow::operator=(ValueRow &&other) noexcept
{
    if (this != &other) {
        drop(m_held);
        // Has to precede the new m_size, since it uses the old one to decide whether to delete
        // m_heapBits.
        freeBits();
        m_held = std::exchange(other.m_held, nullptr);
        m_size = other.m_size;
        std::memcpy(static_cast<void *>(m_inlineBits), other.m_inlineBits, sizeof m_inlineBits);
        other.m_size = 0;
        std::fill(std::begin(other.m_inlineBits), std::end(other.m_inlineBits), quint64(0));
    }
    return *this;
}

ValueRow::~ValueRow()
{
    drop(m_held);
    freeBits();
}

// One allocation holds the header and, right behind it, raw space for `capacity` variants. The
// count starts at 1 for the caller, and size at 0 because no variant is constructed yet.
ValueRow::Held *ValueRow::makeHeld(int capacity, detail::FetchArena *arena)
{
    void *memory = detail::FetchArena::allocate(arena, sizeof(Held) + size_t(capacity) * sizeof(QVariant));
    if (!memory)
        qBadAlloc();
    return new (memory) Held{QAtomicInt(1), 0, capacity, 0};
}

void ValueRow::drop(Held *held) noexcept
{
    // deref() is true while other rows still share the block; only the last one destroys the
    // values.
    if (!held || held->ref.deref())
        return;
    std::destroy_n(held->values(), held->size);
    held->~Held();
    detail::FetchArena::release(held);
}

void ValueRow::detach(int room)
{
    const int size = heldCount();
    // The block is reused only if no other row shares it and the room suffices; otherwise the
    // values are copied to a new block outside any arena.
    if (m_held && m_held->ref.loadRelaxed() == 1 && m_held->capacity >= size + room)
        return;
    int capacity = size + room;
    // A new record's values come one by one, half a dozen or so: room for several at once
    // instead of growing by one each time.
    if (room > 0)
        capacity = std::max(capacity, std::min(m_size, std::max(8, 2 * size)));
    Held *made = makeHeld(capacity, nullptr);
    if (m_held) {
        std::uninitialized_copy_n(m_held->values(), size, made->values());
        made->encoded = m_held->encoded;
    }
    made->size = size;
    drop(m_held);
    m_held = made;
}

bool ValueRow::holds(int index) const
{
    return heldBit(bits(), index);
}

// With bits 0, 3 and 5 set, index 5 masks with 31, counts two bits and gives slot 2. For an index
// not held, the result is where its value would be inserted.
int ValueRow::slotOf(int index) const
{
    const int bit = index % 64;
    const int below = bit ? countBits(bits()[index / 64] & ((quint64(1) << bit) - 1)) : 0;
    return below + heldInWordsBefore(index / 64);
}

int ValueRow::heldInWordsBefore(int word) const
{
    int held = 0;
    for (int w = 0; w < word; ++w)
        held += countBits(bits()[w]);
    return held;
}

// Returns a copy, which stays valid when the row is written or a decoding scope ends, unlike the
// reference from at().
QVariant ValueRow::value(int index) const
{
    if (index < 0 || index >= m_size)
        return {};
    return at(index);
}

void ValueRow::set(int index, const QVariant &given)
{
    if (index < 0 || index >= m_size)
        return;
    // A value of this row itself stays good while the values move.
    const QVariant value = given;
    // Still right after detach(), which keeps the order of the values.
    const int slot = slotOf(index);
    const quint64 mask = quint64(1) << (index % 64);
    if (holds(index)) {
        detach(0);
        QVariant *values = m_held->values();
        // Has to look at the old value before it is overwritten or moved over.
        if (isEncoded(values[slot]))
            --m_held->encoded;
        if (value.isValid()) {
            values[slot] = value;
        } else {
            // Closes the gap: removing slot 1 of 4 moves slots 2 and 3 down to 1 and 2, then
            // destroys the last. A nil for an index not held changes nothing and does not detach.
            std::move(values + slot + 1, values + m_held->size, values + slot);
            std::destroy_at(values + --m_held->size);
            bits()[index / 64] &= ~mask;
        }
    } else if (value.isValid()) {
        detach(1);
        QVariant *values = m_held->values();
        // The new end slot needs a live variant, as move_backward assigns to it. Inserting at slot
        // 1 of 3 moves slots 1 and 2 to 2 and 3, then assigns slot 1.
        new (values + m_held->size) QVariant();
        ++m_held->size;
        std::move_backward(values + slot, values + m_held->size - 1, values + m_held->size);
        values[slot] = value;
        bits()[index / 64] |= mask;
    }
}

void ValueRow::clearValues()
{
    // The bits go along with the block, because a set bit makes readers dereference m_held.
    std::fill_n(bits(), wordCount(), quint64(0));
    drop(std::exchange(m_held, nullptr));
}

void ValueRow::clear()
{
    // Also sets the size to 0, so later reads by index are out of range and give nil.
    freeBits();
    drop(std::exchange(m_held, nullptr));
}

} // namespace store
