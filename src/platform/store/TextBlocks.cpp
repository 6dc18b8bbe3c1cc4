// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextBlocks_p.h"

#include <algorithm>
#include <cstring>

namespace store::detail {

TextBlocks::TextBlocks(int columns) : m_columns(size_t(std::max(columns, 0))) {}

QString TextBlocks::text(int column, const char *utf8, qsizetype bytes)
{
    if (m_rows <= kUnpackedRows || bytes <= 0 || bytes > kLongestPacked || column < 0 ||
        column >= int(m_columns.size()))
        return QString::fromUtf8(utf8, bytes);
    for (qsizetype i = 0; i < bytes; ++i) {
        if (uchar(utf8[i]) >= 0x80)
            return QString::fromUtf8(utf8, bytes);
    }
    Column &c = m_columns[size_t(column)];
    // A text the row before held in the same column is shared, not packed again: the notes
    // of one notebook or one document repeat its id in every row.
    if (c.last.size() == bytes) {
        const char16_t *held = reinterpret_cast<const char16_t *>(c.last.constData());
        qsizetype i = 0;
        while (i < bytes && held[i] == char16_t(uchar(utf8[i])))
            ++i;
        if (i == bytes)
            return c.last;
    }
    // With its terminating zero, and each text starting on eight bytes.
    const qsizetype room = (bytes + 1 + 3) & ~qsizetype(3);
    if (!c.block.d_ptr() || c.block.constAllocatedCapacity() - c.used < room) {
        // About as much as the column has packed so far: a small fetch keeps little spare room.
        const qsizetype capacity = std::max(std::clamp<qsizetype>(c.packed, 256, kLargestBlock), room);
        QString::DataPointer block(QTypedArrayData<char16_t>::allocate(capacity));
        if (!block.d_ptr())
            return QString::fromUtf8(utf8, bytes);
        c.block = std::move(block);
        c.used = 0;
    }
    char16_t *to = c.block.data() + c.used;
    for (qsizetype i = 0; i < bytes; ++i)
        to[i] = char16_t(uchar(utf8[i]));
    to[bytes] = u'\0';
    c.used += room;
    c.packed += room;
    // One more holder of the block: the text frees it when it is the last.
    c.block.d_ptr()->ref();
    c.last = QString(QString::DataPointer(c.block.d_ptr(), to, bytes));
    return c.last;
}

QByteArray TextBlocks::bytes(int column, const char *data, qsizetype size)
{
    if (m_rows <= kUnpackedRows || size <= 0 || size > kLongestPackedBytes || column < 0 ||
        column >= int(m_columns.size()))
        return QByteArray(data, size);
    if (m_bytesColumns.empty())
        m_bytesColumns.resize(m_columns.size());
    BytesColumn &c = m_bytesColumns[size_t(column)];
    // Rows that hold the same archive (an empty list, a default) share it.
    if (c.last.size() == size && std::memcmp(c.last.constData(), data, size_t(size)) == 0)
        return c.last;
    // With a terminating zero, as any QByteArray's data has, each starting on eight bytes.
    const qsizetype room = (size + 1 + 7) & ~qsizetype(7);
    if (!c.block.d_ptr() || c.block.constAllocatedCapacity() - c.used < room) {
        const qsizetype capacity = std::max(std::clamp<qsizetype>(c.packed, 512, kLargestBytesBlock), room);
        QByteArray::DataPointer block(QTypedArrayData<char>::allocate(capacity));
        if (!block.d_ptr())
            return QByteArray(data, size);
        c.block = std::move(block);
        c.used = 0;
    }
    char *to = c.block.data() + c.used;
    std::memcpy(to, data, size_t(size));
    to[size] = '\0';
    c.used += room;
    c.packed += room;
    // One more holder of the block: the bytes free it when they are the last.
    c.block.d_ptr()->ref();
    c.last = QByteArray(QByteArray::DataPointer(c.block.d_ptr(), to, size));
    return c.last;
}

} // namespace store::detail
