// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FitzContext.h"

#include "EngineLog.h"
#include "FontLoader.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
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

// Ageing the store. MuPDF keeps its store as one list ordered by last use (every lookup moves
// an item to the front) and evicts from the back, but it has no notion of "unused for the last
// few collections". Each collection therefore puts a marker into the store: the marker is
// never looked up again, so whatever sits behind the marker placed `age` collections ago has
// not been used since, and whatever was used since sits in front of it. Shrinking the store in
// small steps until that marker itself goes drops the stale part and nothing in front of it,
// while fonts and images the last few pages drew stay decoded.
struct StoreMarker
{
    fz_storable storable;
    std::uint64_t generation;
};

std::mutex g_ageMutex;
std::uint64_t g_generation = 0;
// The newest marker generation the store has let go (markers leave in the order they came).
std::atomic<std::uint64_t> g_droppedUpTo{0};

void dropMarker(fz_context *, fz_storable *s)
{
    // May run inside MuPDF's allocation lock: no MuPDF calls here.
    auto *marker = reinterpret_cast<StoreMarker *>(s);
    std::uint64_t seen = g_droppedUpTo.load();
    while (seen < marker->generation && !g_droppedUpTo.compare_exchange_weak(seen, marker->generation)) {
    }
    delete marker;
}

int markerHashKey(fz_context *, fz_store_hash *, void *)
{
    return 0; // never looked up
}

void *markerKeepKey(fz_context *, void *key)
{
    return key;
}

void markerDropKey(fz_context *, void *) {}

int markerCompareKey(fz_context *, void *a, void *b)
{
    return a == b ? 0 : 1; // 0 for the same key, as MuPDF's comparisons answer
}

void markerFormatKey(fz_context *, char *buf, size_t size, void *key)
{
    std::snprintf(buf, size, "(store age marker %llu)",
                  static_cast<unsigned long long>(static_cast<StoreMarker *>(key)->generation));
}

// What a marker counts for in the store. A shrinking step frees about a hundredth of the store
// (which MuPDF keeps below FZ_STORE_DEFAULT), taken from the stretch at the back of the list
// that covers it, largest items first. A marker larger than any step ends every such stretch,
// so nothing in front of it is ever taken; stale items smaller together than one step may stay
// behind it until the next collection.
constexpr size_t kMarkerSize = FZ_STORE_DEFAULT / 100 + 1;

const fz_store_type g_markerType = {
    "store age marker", markerHashKey, markerKeepKey, markerDropKey, markerCompareKey, markerFormatKey, nullptr};

} // namespace

bool ageStore(fz_context *ctx, int age)
{
    if (!ctx || age < 0)
        return false;
    std::lock_guard<std::mutex> lock(g_ageMutex);
    auto *marker = new StoreMarker;
    FZ_INIT_STORABLE(marker, 1, dropMarker);
    marker->generation = ++g_generation;
    const std::uint64_t stale = marker->generation > std::uint64_t(age) ? marker->generation - age : 0;
    // Storing does not throw: the store takes its own reference, or none when it cannot take
    // the marker (which then goes at once, as if evicted).
    fz_store_item(ctx, marker, marker, kMarkerSize, &g_markerType);
    fz_drop_storable(ctx, &marker->storable);
    if (stale == 0)
        return false;
    const std::uint64_t before = g_droppedUpTo.load();
    // A step is a hundredth of what is left (see kMarkerSize); the bound only guards against a
    // store that will not shrink.
    for (int step = 0; step < 1000 && g_droppedUpTo.load() < stale; ++step) {
        if (!fz_shrink_store(ctx, 99))
            break;
    }
    return g_droppedUpTo.load() != before;
}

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
