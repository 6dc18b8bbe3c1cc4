// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlEpubRange.h"

#include <platform/foundation/Archive.h>

// Keeps one pagination setting and its per-chapter page ranges as keyed values of a store record.
// The ranges travel as a single archived blob, a list of two-element lists, which the encode and
// decode functions translate without touching the record.
QlEpubRange::QlEpubRange(const store::EntityDescription &entity)
    : store::Record(entity)
{}

void QlEpubRange::setSetting(float width, float height, float fontSize, const QString &fontName)
{
    // Widening float to double is exact, so the getters' narrowing gives back the very same float.
    setValueForKey(QStringLiteral("viewwidth"), double(width));
    setValueForKey(QStringLiteral("viewheight"), double(height));
    setValueForKey(QStringLiteral("fontsize"), double(fontSize));
    setValueForKey(QStringLiteral("fontname"), fontName);
    setValueForKey(QStringLiteral("version"), double(kVersion));
}

QList<QlEpubRange::Range> QlEpubRange::ranges()
{
    return decodeRanges(primitiveValue(QStringLiteral("rangedata")).toByteArray());
}

void QlEpubRange::setRanges(const QList<Range> &ranges)
{
    setValueForKey(QStringLiteral("rangedata"), encodeRanges(ranges));
}

QByteArray QlEpubRange::encodeRanges(const QList<Range> &ranges)
{
    QVariantList list;
    list.reserve(ranges.size());
    for (const Range &r : ranges)
        list << QVariant(QVariantList{qlonglong(r.location), qlonglong(r.length)});
    return Archive::encode(list);
}

QList<QlEpubRange::Range> QlEpubRange::decodeRanges(const QByteArray &data)
{
    const auto decoded = Archive::decode(data);
    if (!decoded)
        return {};
    QList<Range> out;
    for (const QVariant &item : decoded->toList()) {
        const QVariantList pair = item.toList();
        // One malformed pair rejects the whole list, since skipping it would shift every later
        // chapter by one.
        if (pair.size() != 2)
            return {};
        const qlonglong location = pair.at(0).toLongLong(), length = pair.at(1).toLongLong();
        // Checked while still 64 bits wide: narrowed first, -1 would wrap to 4294967295 and pass.
        if (location < 0 || length < 0 || location > UINT32_MAX || length > UINT32_MAX)
            return {};
        out << Range{quint32(location), quint32(length)};
    }
    return out;
}
