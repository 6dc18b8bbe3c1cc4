// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

// How much text a note keeps, in UTF-16 units: the editors stop there and every other way in
// (scripts, imports of single values) is held to the same bounds, so no path stores what the
// editor could not show.
namespace TextLimits {

// A note's title.
inline constexpr qsizetype kTitle = 250;
// A note's excerpt or one text comment (some 15,000 words).
inline constexpr qsizetype kNoteText = 100000;

// `text` cut to at most `limit` units, never between the two halves of a surrogate pair.
inline QString clipped(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    qsizetype end = limit;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

} // namespace TextLimits
