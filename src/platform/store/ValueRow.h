// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QVarLengthArray>
#include <QVariant>

#include <bit>

namespace store {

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
    // A row holding `values` (nil ones are left out).
    explicit ValueRow(const QList<QVariant> &values);

    // Number of attributes; 0 for no row at all (a record never saved has no stored row).
    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // The value at an index in range; nil when none is held.
    const QVariant &at(int index) const;
    // As at(), and nil for an index out of range.
    QVariant value(int index) const;
    // Sets the value at an index in range; a nil value is not held.
    void set(int index, const QVariant &value);
    // Every value becomes nil; the size stays.
    void clearValues();
    // No row at all.
    void clear();

    // Number of values held (not nil).
    int heldCount() const { return int(m_held.size()); }
    // Calls f(index, value) for each value held, in index order.
    template<typename F>
    void forEachHeld(F &&f) const
    {
        int slot = 0;
        for (qsizetype word = 0; word < m_bits.size(); ++word) {
            for (quint64 bits = m_bits[word]; bits; bits &= bits - 1)
                f(int(word * 64 + std::countr_zero(bits)), m_held.at(slot++));
        }
    }
    // Asks for the memory of the held values ahead of reading them.
    void prefetch() const { __builtin_prefetch(m_held.constData()); }

private:
    bool holds(int index) const;
    int slotOf(int index) const;   // number of held values before index

    int m_size = 0;
    QVarLengthArray<quint64, 2> m_bits;   // one bit per attribute: a value is held
    QList<QVariant> m_held;                // the held values in attribute order
};

} // namespace store
