// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>

namespace store::detail {

// Memory for the records of one fetch and their held values, taken one after the other in the
// order the rows come, in slabs. Allocated one by one, they land in whatever holes the
// allocator has (a fetch after a reset gets the holes of the records just freed, in the order
// they were freed), and a pass over the records of a fetch then waits for every record and
// every value list apart. Each piece keeps its slab: a slab is freed with its last piece, and
// the arena lets go of its own hold on a slab when it moves to the next one or ends. A value
// list let go early (a record written or unloaded) gives its bytes back only with its slab:
// one such list a record at most, since a record's later lists come from the heap.
//
// Every piece, from a slab or not, is given back with release(): a few bytes before it say
// where it came from.
class FetchArena
{
public:
    FetchArena() = default;
    ~FetchArena();
    FetchArena(const FetchArena &) = delete;
    FetchArena &operator=(const FetchArena &) = delete;

    // Counts one more row: pieces come from slabs from the few first rows on (a fetch of a
    // few records gains nothing and would keep a slab's spare room).
    void nextRow() { ++m_rows; }
    bool packs() const { return m_rows > kUnpackedRows; }

    // A piece of `bytes`, aligned as operator new aligns: from the arena when it packs (and
    // `arena` is set), else from the heap. nullptr only when the heap has no room.
    static void *allocate(FetchArena *arena, std::size_t bytes);
    static void release(void *piece) noexcept;

    // The arena the records made on this thread take their memory from, while one is set.
    static FetchArena *current();
    class Scope
    {
    public:
        explicit Scope(FetchArena *arena);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        FetchArena *m_previous;
    };

    static constexpr int kUnpackedRows = 8;
    // Slabs grow with what the fetch has taken, up to this.
    static constexpr std::size_t kLargestSlab = 64 * 1024;

private:
    struct Slab;
    void *take(std::size_t bytes);

    Slab *m_slab = nullptr;
    std::size_t m_taken = 0;   // bytes taken from every slab so far
    int m_rows = 0;
};

} // namespace store::detail
