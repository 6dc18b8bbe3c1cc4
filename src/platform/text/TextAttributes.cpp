// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TextAttributes.h"

namespace TextAttribute {

// Compares the key with each of the twelve standard keys in turn; the match is exact, so letter
// case counts.
bool isStandard(const QString &key)
{
    for (const QString *k :
         {&FontFamily, &FontSize, &Bold, &Italic, &UnderlineStyle, &UnderlineColor, &Strikethrough,
          &ForegroundColor, &BackgroundColor, &Link, &BaselineOffset, &Alignment}) {
        if (*k == key)
            return true;
    }
    return false;
}

} // namespace TextAttribute
