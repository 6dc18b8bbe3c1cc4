// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// Emoji in a text, decided per user-perceived character (an extended grapheme cluster: a base
// with its marks, variation selectors, joiners and modifiers). A cluster is an emoji when it
// ends in the keycap mark with an emoji presentation selector somewhere in it, or when its first
// scalar is one of a fixed set of emoji code points and it does not end in the text
// presentation selector. Ranges are in UTF-16 code units. Thread-safe.
namespace Emoji {

struct Range
{
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const Range &) const = default;
};

bool containsEmoji(const QString &text);
QString removingEmoji(const QString &text);
QList<Range> emojiRanges(const QString &text);

// Whether one scalar value is in the fixed emoji set.
bool isEmojiCodePoint(char32_t c);

} // namespace Emoji
