// SPDX-License-Identifier: AGPL-3.0-or-later
#include "CQZBSTR2.h"

#include "CQZString2.h"
#include "QzOs.h"
#include "QzString.h"

#include <climits>
#include <cstring>

CQZBSTR2::CQZBSTR2(const char *narrow)
{
    if (!narrow)
        return;
    const size_t length = std::strlen(narrow);
    // Every byte yields at most one unit, so 2 × (length + 1) units always hold the result.
    if (length > size_t(INT_MAX / 4 - 1))
        return;
    const int capacity = int(2 * (length + 1));
    auto *scratch = static_cast<qz_wchar *>(qz_malloc(capacity * int(sizeof(qz_wchar))));
    if (!scratch)
        return;
    // The conversion writes and counts the terminating zero, which ends it.
    int written = qz_MultiByteToWideChar(scratch, capacity, narrow, int(length) + 1);
    if (written > 0 && scratch[written - 1] == 0)
        --written;
    str = QZ_AllocStringLen(written);
    if (str && written > 0)
        std::memcpy(str, scratch, size_t(written) * sizeof(qz_wchar));
    qz_free(scratch);
}
