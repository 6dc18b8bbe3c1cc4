// SPDX-License-Identifier: AGPL-3.0-or-later
#include "FetchArena_p.h"

#include <algorithm>
#include <cstdlib>

namespace store::detail {

struct FetchArena::Slab
{
    // The arena while it fills the slab, and every piece taken from it.
    std::atomic<std::size_t> holders;
    std::size_t capacity;
    std::size_t used;
    std::size_t spare; // keeps the pieces on sixteen bytes
};

namespace {

// Before every piece: its slab, or nullptr for a piece of its own.
struct alignas(16) Header
{
    void *slab;
};
static_assert(sizeof(Header) == 16);
static_assert(sizeof(FetchArena::Scope) > 0);

constexpr std::size_t roundUp(std::size_t bytes) { return (bytes + 15) & ~std::size_t(15); }

thread_local FetchArena *t_current = nullptr;

} // namespace

static void letGo(void *slab) noexcept
{
    auto *s = static_cast<std::atomic<std::size_t> *>(slab); // holders comes first
    if (s->fetch_sub(1, std::memory_order_acq_rel) == 1)
        std::free(slab);
}

FetchArena::~FetchArena()
{
    if (m_slab)
        letGo(m_slab);
}

void *FetchArena::take(std::size_t need)
{
    // Large pieces gain nothing from sitting beside each other.
    if (need > kLargestSlab / 8)
        return nullptr;
    if (!m_slab || m_slab->used + need > m_slab->capacity) {
        // About as much as the fetch has taken so far: a small fetch keeps little spare room.
        const std::size_t capacity = std::max(std::clamp<std::size_t>(m_taken, 4096, kLargestSlab), need);
        void *raw = std::malloc(sizeof(Slab) + capacity);
        if (!raw)
            return nullptr;
        auto *slab = new (raw) Slab{{1}, capacity, 0, 0};
        if (m_slab)
            letGo(m_slab);
        m_slab = slab;
    }
    char *at = reinterpret_cast<char *>(m_slab + 1) + m_slab->used;
    m_slab->used += need;
    m_slab->holders.fetch_add(1, std::memory_order_relaxed);
    m_taken += need;
    auto *header = new (at) Header{m_slab};
    return header + 1;
}

void *FetchArena::allocate(FetchArena *arena, std::size_t bytes)
{
    const std::size_t need = roundUp(bytes) + sizeof(Header);
    if (arena && arena->packs()) {
        if (void *piece = arena->take(need))
            return piece;
    }
    void *raw = std::malloc(need);
    if (!raw)
        return nullptr;
    auto *header = new (raw) Header{nullptr};
    return header + 1;
}

void FetchArena::release(void *piece) noexcept
{
    if (!piece)
        return;
    Header *header = static_cast<Header *>(piece) - 1;
    if (header->slab)
        letGo(header->slab);
    else
        std::free(header);
}

FetchArena *FetchArena::current()
{
    return t_current;
}

FetchArena::Scope::Scope(FetchArena *arena) : m_previous(t_current)
{
    t_current = arena;
}

FetchArena::Scope::~Scope()
{
    t_current = m_previous;
}

} // namespace store::detail
