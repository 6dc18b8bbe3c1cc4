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
    // The room taken: its first word is left, so that the pieces after their words start on
    // sixteen bytes.
    std::size_t used;
    std::size_t spare; // keeps the room after these fields on sixteen bytes, as malloc starts it
};

namespace {

// The word just before every piece: its slab, or nullptr for a piece of its own. Pieces start
// on sixteen bytes; a slab's pieces take their word and their size rounded up to sixteen
// together (a record of 136 bytes takes 144, where a header of sixteen bytes before it made
// 160), while a piece of its own keeps sixteen bytes before it, since malloc aligns only the
// start of what it gives.
constexpr std::size_t kWord = sizeof(void *);
constexpr std::size_t kOwnHeader = 16;
static_assert(sizeof(FetchArena::Scope) > 0);

constexpr std::size_t roundUp(std::size_t bytes) { return (bytes + 15) & ~std::size_t(15); }

void *&wordBefore(void *piece) { return *(static_cast<void **>(piece) - 1); }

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

void *FetchArena::take(std::size_t bytes)
{
    static_assert(sizeof(Slab) % 16 == 0);
    const std::size_t need = roundUp(bytes + kWord);
    // Large pieces gain nothing from sitting beside each other.
    if (need > kLargestSlab / 8)
        return nullptr;
    if (!m_slab || m_slab->used + need > m_slab->capacity) {
        // About as much as the fetch has taken so far: a small fetch keeps little spare room.
        const std::size_t capacity =
            std::max(std::clamp<std::size_t>(m_taken, 4096, kLargestSlab), need + kWord);
        void *raw = std::malloc(sizeof(Slab) + capacity);
        if (!raw)
            return nullptr;
        auto *slab = new (raw) Slab{{1}, capacity, kWord, 0};
        if (m_slab)
            letGo(m_slab);
        m_slab = slab;
    }
    char *piece = reinterpret_cast<char *>(m_slab + 1) + m_slab->used + kWord;
    m_slab->used += need;
    m_slab->holders.fetch_add(1, std::memory_order_relaxed);
    m_taken += need;
    wordBefore(piece) = m_slab;
    return piece;
}

void *FetchArena::allocate(FetchArena *arena, std::size_t bytes)
{
    if (arena && arena->packs()) {
        if (void *piece = arena->take(bytes))
            return piece;
    }
    char *raw = static_cast<char *>(std::malloc(kOwnHeader + roundUp(bytes)));
    if (!raw)
        return nullptr;
    void *piece = raw + kOwnHeader;
    wordBefore(piece) = nullptr;
    return piece;
}

void FetchArena::release(void *piece) noexcept
{
    if (!piece)
        return;
    if (void *slab = wordBefore(piece))
        letGo(slab);
    else
        std::free(static_cast<char *>(piece) - kOwnHeader);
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
