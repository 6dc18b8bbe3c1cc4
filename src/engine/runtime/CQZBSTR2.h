// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A UTF-16 string held as a length-prefixed string (QZ_AllocStringLen). The holder does not
// free it: whoever takes `str` frees it with QZ_FreeString, as the engine's interfaces expect.

#include <engine/runtime/QzTypes.h>

struct CQZBSTR2
{
    qz_wchar *str = nullptr;

    CQZBSTR2() = default;
    // The wide form of a whole narrow string in the local code page (GBK); null for null.
    explicit CQZBSTR2(const char *narrow);
};
