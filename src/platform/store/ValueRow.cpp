// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ValueRow.h"

#include <algorithm>
#include <bit>

namespace store {

namespace {

const QVariant &nil()
{
    static const QVariant value;
    return value;
}

bool heldBit(const quint64 *bits, int index)
{
    return (bits[index / 64] >> (index % 64)) & 1;
}

// The number of values held before `index`.
int heldBefore(const quint64 *bits, int index)
{
    int slot = 0;
    const int word = index / 64;
    for (int w = 0; w < word; ++w)
        slot += std::popcount(bits[w]);
    const int bit = index % 64;
    if (bit)
        slot += std::popcount(bits[word] & ((quint64(1) << bit) - 1));
    return slot;
}

} // namespace

// Every read of a held value counts the values before it. Built plainly, each count calls the
// compiler's library function; where the processor has its popcount instruction, a second
// build of the read uses it, chosen as the program loads (the plain one runs everywhere else).
#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__))
#define STORE_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define STORE_POPCOUNT_CLONES
#endif

ValueRow::ValueRow(int size) : m_size(size > 0 ? size : 0)
{
    m_bits.resize((m_size + 63) / 64);
    std::fill(m_bits.begin(), m_bits.end(), quint64(0));
}

ValueRow::ValueRow(const QList<QVariant> &values) : ValueRow(int(values.size()))
{
    int held = 0;
    for (const QVariant &v : values)
        held += v.isValid() ? 1 : 0;
    m_held.reserve(held);
    for (int i = 0; i < m_size; ++i) {
        const QVariant &v = values.at(i);
        if (!v.isValid())
            continue;
        m_bits[i / 64] |= quint64(1) << (i % 64);
        m_held.append(v);
    }
}

bool ValueRow::holds(int index) const
{
    return heldBit(m_bits.constData(), index);
}

int ValueRow::slotOf(int index) const
{
    return heldBefore(m_bits.constData(), index);
}

STORE_POPCOUNT_CLONES const QVariant &ValueRow::at(int index) const
{
    Q_ASSERT(index >= 0 && index < m_size);
    if (index < 0 || index >= m_size || !heldBit(m_bits.constData(), index))
        return nil();
    return m_held.at(heldBefore(m_bits.constData(), index));
}

QVariant ValueRow::value(int index) const
{
    if (index < 0 || index >= m_size)
        return {};
    return at(index);
}

void ValueRow::set(int index, const QVariant &value)
{
    if (index < 0 || index >= m_size)
        return;
    const int slot = slotOf(index);
    const quint64 mask = quint64(1) << (index % 64);
    if (holds(index)) {
        if (value.isValid()) {
            m_held[slot] = value;
        } else {
            m_held.remove(slot);
            m_bits[index / 64] &= ~mask;
        }
    } else if (value.isValid()) {
        // A new record's values come one by one, half a dozen or so: one allocation for them
        // instead of the list growing from one value to two, four and eight.
        if (m_held.isEmpty() && m_held.capacity() == 0)
            m_held.reserve(std::min(m_size, 8));
        m_held.insert(slot, value);
        m_bits[index / 64] |= mask;
    }
}

void ValueRow::clearValues()
{
    std::fill(m_bits.begin(), m_bits.end(), quint64(0));
    m_held.clear();
}

void ValueRow::clear()
{
    m_size = 0;
    m_bits.clear();
    m_held.clear();
}

} // namespace store
