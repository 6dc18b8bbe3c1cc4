// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// MuPDF contexts of the engine. One root context, made on first use and kept for the process,
// allocates through the engine runtime and carries the lock callbacks that let contexts cloned
// from it run on other threads. Every thread that calls MuPDF uses its own clone.
//
// Internal to src/engine/fitz.

#include <cstddef>
#include <cstdint>

typedef struct fz_context fz_context;

namespace fitz {

// The largest pixmap the engine makes, in bytes. A render or decode above it fails as out of
// memory instead of asking the allocator for it.
constexpr std::int64_t kMaxPixmapBytes = std::int64_t(1) << 30;

// True when a pixmap of w × h pixels with n components stays within kMaxPixmapBytes.
bool pixmapWithinLimit(std::int64_t w, std::int64_t h, int n);

// The process's root context (document handlers registered, the engine's font lookup
// installed). Null only when MuPDF cannot start. Do not call MuPDF with it from two threads:
// clone it.
fz_context *rootContext();

// A new context for the calling thread, sharing the root's store, fonts and locks. The caller
// drops it (fz_drop_context) on the same thread. Null on failure.
fz_context *newThreadContext();

// The calling thread's own context, made on first use and dropped when the thread ends.
// Null only when MuPDF cannot start.
fz_context *threadContext();

// Drops from the shared resource store (decoded images, fonts, objects) every item that has
// not been used since the last `age` calls, and keeps everything used since. Returns true when
// something was let go. Safe from any thread with its own context.
bool ageStore(fz_context *ctx, int age);

// Owns a thread context for one scope.
class ThreadContext
{
public:
    ThreadContext();
    ~ThreadContext();
    ThreadContext(const ThreadContext &) = delete;
    ThreadContext &operator=(const ThreadContext &) = delete;
    fz_context *get() const { return m_ctx; }
    explicit operator bool() const { return m_ctx != nullptr; }

private:
    fz_context *m_ctx;
};

} // namespace fitz
