// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// How the process's allocator keeps freed memory.
namespace ProcessMemory {

// Rendering runs on many short-lived pool threads; by default each may get a heap of its own,
// and memory freed there stays with that heap, so the resident size climbs page after page
// although the memory in use stays flat. Two heaps hold it flat at little cost in contention.
// Called once at start-up, before any thread.
void limitHeaps();

// Hands the heap's free whole pages back to the system, on a thread of the shared pool (it
// walks every heap under its lock, up to milliseconds; with no thread to be had, here). A request
// while one waits joins it; one arriving while it runs makes it go once more, so memory freed
// before any request is covered. For moments a large part of the heap was just freed, such as pages
// leaving the reader.
void returnFreedPagesSoon();

} // namespace ProcessMemory
