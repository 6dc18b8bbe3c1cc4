// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/foundation/ProcessMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ProcessMemory::limitHeaps()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}
