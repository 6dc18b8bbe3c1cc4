// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <cstddef>

// Memory figures for benchmarks (Linux). The heap in use counts what an operation still holds
// (records, caches); resident-set growth would read 0 whenever the allocator reuses pages that
// the setup freed. The resident high-water mark bounds a whole operation's peak.
namespace benchmem {

// Bytes handed out by malloc and not yet freed.
std::size_t heapInUse();
// Resident size now, in MiB.
double residentMb();
// Resident high-water mark in MiB since the process started or resetPeak() was called.
double peakResidentMb();
void resetPeak();

} // namespace benchmem
