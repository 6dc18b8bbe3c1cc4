// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptCodes.h"

namespace scriptcode {

// Unpacks the highest byte first, undoing fourCC: 0x54784374 becomes T, x, C, t.
QString codeText(quint32 code)
{
    const char chars[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return QString::fromLatin1(chars, 4);
}

} // namespace scriptcode
