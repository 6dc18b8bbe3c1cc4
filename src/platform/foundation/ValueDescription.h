// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class QVariant;

// Deterministic text forms of values, for checksums and digests that two installations must
// compute alike. Neither depends on the locale, the time zone or the insertion order of maps.

// Text description of a value:
//   nil                 no text at all ("")
//   string              the string itself at top level; inside lists and maps quoted, with
//                       '"' and '\' escaped
//   bool                "1" or "0" (booleans describe as the numbers they stand for)
//   integer             decimal
//   double              shortest text that reads back to the same double ('g' form: "0.1",
//                       "3", "1e+20"); -0 as "0"; "nan", "inf", "-inf"
//   data                "<" lower-case hex, a space after every 4 bytes ">", e.g. "<0a1b2c3d 4e>"
//   date                "yyyy-MM-dd HH:mm:ss +0000" in UTC; an invalid date "(invalid date)"
//   list                "(" items joined by ", " ")"
//   map                 "{" entries "key = value;" joined by " ", keys ascending "}"
//   point/size/rect     "{x, y}", "{w, h}", "{{x, y}, {w, h}}"
//   colour              "#aarrggbb", an invalid colour "(invalid colour)"
//   image               "<image WxH>"
//   anything else       its QVariant::toString(), or "<TypeName>"
QString describeValue(const QVariant &value);

// Whether a QVariant type id holds an integer of any width or signedness (not bool, not char16).
bool isIntegerMetaType(int typeId);

// Whether a stored value says nothing: nil, or an empty string, data, list or map. Numbers,
// booleans and dates are never empty, so a stored 0 or NO still counts as a value.
bool isEmptyValue(const QVariant &value);

// Compact JSON (UTF-8): keys ascending, no spaces, true/false for booleans, integers without a
// fraction, doubles in the shortest round-trip form (non-finite ones as null), dates as ISO 8601
// UTC strings with milliseconds ("2024-05-01T10:00:00.000Z"), data and images (PNG) as Base64
// strings, colours as "#aarrggbb", points {"x","y"}, sizes {"height","width"}, rects
// {"height","width","x","y"}. Strings keep non-ASCII characters as UTF-8; '"', '\' and control
// characters are escaped.
QByteArray compactJson(const QVariant &value);
