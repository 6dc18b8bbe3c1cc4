// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// How the process's allocator keeps freed memory. Called once at start-up, before any thread.
namespace ProcessMemory {

// Rendering runs on many short-lived pool threads; by default each may get a heap of its own,
// and memory freed there stays with that heap, so the resident size climbs page after page
// although the memory in use stays flat. Two heaps hold it flat at little cost in contention.
void limitHeaps();

} // namespace ProcessMemory
