// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FitzContext.h"

#include "EngineLog.h"
#include "FontLoader.h"

#include <climits>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <mupdf/fitz.h>
}

#ifdef FITZ_HAVE_RUNTIME
#include <engine/runtime/QzOs.h>
#define FITZ_RUNTIME_ALLOC 1
#endif

namespace fitz {

namespace {

// MuPDF allocates through the runtime, which takes signed 32-bit sizes: anything larger is
// refused here rather than truncated.
void *allocMalloc(void *, size_t size)
{
    if (size > size_t(INT_MAX))
        return nullptr;
#ifdef FITZ_RUNTIME_ALLOC
    return qz_malloc(int(size));
#else
    return std::malloc(size);
#endif
}

void *allocRealloc(void *, void *old, size_t size)
{
    if (size > size_t(INT_MAX))
        return nullptr;
#ifdef FITZ_RUNTIME_ALLOC
    return qz_realloc(old, int(size));
#else
    return std::realloc(old, size);
#endif
}

void allocFree(void *, void *block)
{
#ifdef FITZ_RUNTIME_ALLOC
    qz_free(block);
#else
    std::free(block);
#endif
}

std::mutex g_locks[FZ_LOCK_MAX];

void lockFn(void *, int lock) noexcept
{
    g_locks[lock].lock();
}

void unlockFn(void *, int lock) noexcept
{
    g_locks[lock].unlock();
}

fz_alloc_context g_alloc = {nullptr, allocMalloc, allocRealloc, allocFree};
fz_locks_context g_lockContext = {nullptr, lockFn, unlockFn};

fz_context *makeRoot() noexcept
{
    fz_context *ctx = fz_new_context(&g_alloc, &g_lockContext, FZ_STORE_DEFAULT);
    if (!ctx)
        return nullptr;
    routeMessagesToLog(ctx);
    int ok = 1;
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        installFontLoader(ctx);
    }
    fz_catch(ctx) { ok = 0; }
    if (!ok) {
        fz_drop_context(ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

bool pixmapWithinLimit(std::int64_t w, std::int64_t h, int n)
{
    if (w < 0 || h < 0 || n <= 0)
        return false;
    if (w == 0 || h == 0)
        return true;
    if (w > kMaxPixmapBytes || h > kMaxPixmapBytes)
        return false;
    return w * h <= kMaxPixmapBytes / n;
}

fz_context *rootContext()
{
    // Kept for the life of the process: fonts and stored resources outlive any one document.
    static fz_context *root = makeRoot();
    return root;
}

fz_context *newThreadContext()
{
    fz_context *root = rootContext();
    if (!root)
        return nullptr;
    // Cloning reads the root: one thread at a time.
    static std::mutex cloneMutex;
    std::lock_guard<std::mutex> lock(cloneMutex);
    fz_context *ctx = fz_clone_context(root);
    routeMessagesToLog(ctx);
    return ctx;
}

fz_context *threadContext()
{
    static thread_local ThreadContext context;
    return context.get();
}

ThreadContext::ThreadContext() : m_ctx(newThreadContext()) {}

ThreadContext::~ThreadContext()
{
    fz_drop_context(m_ctx);
}

} // namespace fitz
