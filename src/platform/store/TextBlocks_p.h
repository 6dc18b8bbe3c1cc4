// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace store::detail {

// The short texts of one fetch, column by column, side by side in shared blocks in the order
// the rows come. Records fetched together are mostly read together, one attribute of each (a
// pass over a notebook's ids, its links), and texts allocated one by one land wherever the
// allocator has a hole: each read then waits for a line of its own. Each text is an ordinary
// QString sharing its block (Qt counts the block's holders and frees it with the last), so
// whoever takes, changes, drops or keeps a value needs to know nothing of this; a change of a
// value held elsewhere too copies it out first, as with any shared string.
//
// A text equal to the one packed last in its column is that text, shared.
//
// The first rows of a fetch and long or non-ASCII texts get allocations of their own: a fetch
// of a few records gains nothing, and a block kept by one of its texts is kept whole. A block
// grows with its column's texts up to a bound, so what one text kept alive can hold is small.
//
// The stored archives of the fetch (its records' comment lists), kept as their bytes until
// read, are packed the same way. A view that lets go of the records it does not show lets go
// of most of them together: one by one, each left a hole smaller than a page beside what the
// open keeps, memory no trim can give back; side by side, their blocks go whole.
class TextBlocks
{
public:
    explicit TextBlocks(int columns);
    TextBlocks(const TextBlocks &) = delete;
    TextBlocks &operator=(const TextBlocks &) = delete;

    // Counts one more row: texts are packed from the few first rows on.
    void nextRow() { ++m_rows; }
    // The text of column `column` of the current row from its UTF-8 bytes.
    QString text(int column, const char *utf8, qsizetype bytes);
    // The bytes of column `column` of the current row (a stored archive).
    QByteArray bytes(int column, const char *data, qsizetype size);

    // Texts longer than this (in bytes) get their own allocation.
    static constexpr qsizetype kLongestPacked = 512;
    // Rows before packing starts.
    static constexpr int kUnpackedRows = 8;
    // The largest block, in characters.
    static constexpr qsizetype kLargestBlock = 8192;
    // Archives longer than this get their own allocation; the largest block of archive bytes.
    static constexpr qsizetype kLongestPackedBytes = 1024;
    static constexpr qsizetype kLargestBytesBlock = 2 * kLargestBlock;

private:
    struct Column
    {
        QString::DataPointer block;   // the block being filled; its own size stays 0
        qsizetype used = 0;           // characters of the block taken
        qsizetype packed = 0;         // characters this column has packed in all
        QString last;                 // the last text packed, shared by rows that repeat it
    };
    std::vector<Column> m_columns;
    struct BytesColumn
    {
        QByteArray::DataPointer block;   // the block being filled; its own size stays 0
        qsizetype used = 0;
        qsizetype packed = 0;
        QByteArray last;
    };
    std::vector<BytesColumn> m_bytesColumns;   // made on the first archive packed
    int m_rows = 0;
};

} // namespace store::detail
