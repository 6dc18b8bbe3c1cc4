// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Range lists over an excerpt's text and the character-rectangle rule that groups characters
// into lines. Ranges count UTF-16 units. Mask range lists travel in QVariantLists of TextRange
// values; their stored form is one text per range, "{location, length}".
//
// Pure functions: any thread may call them.

#include <model/QlNoteMarkup.h>
#include <platform/text/AttributedString.h>

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include <optional>

// The word-boundary tokens of the text in the current locale, the pieces between words
// included, in text order; a token of 32 units or more becomes one range per unit.
QList<TextRange> resolveStringToRangeList(const QString &text);

// Whether two character rectangles must not be merged into one line rectangle: the empty part
// of their bounding rectangle is at least the sum of their areas (always when both are empty).
bool cannotLinkRects(const QRectF &a, const QRectF &b);

// The stored text of a range, "{5, 3}", and back. Reading refuses anything else: signs,
// missing numbers, trailing text, and locations or lengths beyond 32-bit (the platform's
// not-found location among them).
QString stringFromTextRange(TextRange range);
std::optional<TextRange> textRangeFromString(const QString &text);

// Range lists in QVariant form (TextRange values) and back; entries of another kind are left
// out when reading.
QVariantList variantFromRangeList(const QList<TextRange> &ranges);
QList<TextRange> rangeListFromVariant(const QVariant &list);
