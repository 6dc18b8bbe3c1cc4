// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pageview/ExcerptRanges.h"

#include <engine/fitz/TextSelection.h>

#include <QRegularExpression>

#include <cmath>
#include <limits>

// Converts between excerpt text, ranges and their stored forms, and decides which character
// rectangles may share a line. Ranges come from word splitting or from parsing stored text, and
// travel onwards as QVariant lists. The functions share no mutable state and can be called in any
// order.
QList<TextRange> resolveStringToRangeList(const QString &text)
{
    QList<TextRange> out;
    const std::u16string units(reinterpret_cast<const char16_t *>(text.utf16()),
                               size_t(text.size()));
    for (const WordRange &word : resolveString2(units))
        out.append(TextRange{word.start, word.length});
    return out;
}

bool cannotLinkRects(const QRectF &a, const QRectF &b)
{
    auto area = [](const QRectF &r) { return r.width() * r.height(); };
    const QRectF u = a.united(b);
    const QRectF i = a.intersected(b);
    const double sum = area(a) + area(b);
    // The numerator is the part of the bounding box that neither rectangle covers. Two 10x10 boxes
    // 2 apart give (0 + 220 - 200) / 200 = 0.1 and may join; 20 apart they give (0 + 400 - 200) /
    // 200 = 1 and may not.
    const double q = (area(i) + area(u) - sum) / sum;
    // Two empty rectangles can give 0 / 0, and NaN >= 1 is false, so NaN needs its own test.
    return std::isnan(q) || q >= 1;
}

QString stringFromTextRange(TextRange range)
{
    return QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
}

std::optional<TextRange> textRangeFromString(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\{\\s*(\\d{1,10})\\s*,\\s*(\\d{1,10})\\s*\\}$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 location = m.captured(1).toLongLong();
    const qint64 length = m.captured(2).toLongLong();
    constexpr qint64 limit = std::numeric_limits<int>::max();
    // Ten digits fit in 64 bits, so the sum cannot overflow here. The end must fit in an int too:
    // {2147483646, 1} passes, {2147483646, 2} does not.
    if (location >= limit || length >= limit || location + length > limit)
        return std::nullopt;
    return TextRange{int(location), int(length)};
}

QVariantList variantFromRangeList(const QList<TextRange> &ranges)
{
    QVariantList out;
    out.reserve(ranges.size());
    for (const TextRange &r : ranges)
        out.append(QVariant::fromValue(r));
    return out;
}

QList<TextRange> rangeListFromVariant(const QVariant &list)
{
    QList<TextRange> out;
    for (const QVariant &v : list.toList()) {
        if (v.metaType() == QMetaType::fromType<TextRange>())
            out.append(v.value<TextRange>());
    }
    return out;
}
