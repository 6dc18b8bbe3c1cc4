// SPDX-License-Identifier: AGPL-3.0-or-later
#include <engine/runtime/qzvector.h>

#include <engine/runtime/QzOs.h>

#include <climits>
#include <cstring>

namespace {

// Implements a growable pointer array over one heap block, with sorted insertion and lookup built
// on a binary search. Appending and inserting first ask much_space for room; it picks the next
// capacity, and setCapacity allocates the new block and moves the elements. The sorted calls rely
// on the elements already being in the order of the comparison they are given.
constexpr int kElement = static_cast<int>(sizeof(void *));

// Moves the elements into an array of exactly 'capacity'; false when memory ran out.
bool setCapacity(qzvector *v, int capacity)
{
    // Keeps the byte count below within int: with 8-byte pointers the largest capacity is
    // 268435455.
    if (capacity > INT_MAX / kElement)
        return false;
    auto **items = static_cast<void **>(qz_malloc(capacity * v->elementSize));
    if (!items)
        return false;
    // A new vector has null items, which memcpy must not be given even for zero bytes.
    if (v->size > 0)
        std::memcpy(items, v->items, static_cast<size_t>(v->size) * v->elementSize);
    qz_free(v->items);
    v->items = items;
    v->capacity = capacity;
    return true;
}

// Makes room for one more element: 8 for small vectors, then 2 × size + 2.
bool much_space(qzvector *v)
{
    if (v->size < v->capacity)
        return true;
    // Computed in 64 bits so that doubling cannot overflow before the limit check. Repeated
    // appends give capacities of 8, 18, 38.
    const int64_t next = v->size <= 2 ? 8 : 2 * static_cast<int64_t>(v->size) + 2;
    if (next > INT_MAX / kElement)
        return false;
    return setCapacity(v, static_cast<int>(next));
}

// On a miss, lo is left where key would keep the order. For 10, 20, 30 and key 25, 20 is less so
// lo becomes 2, then 30 is greater so hi becomes 1, and the search ends with lo at 2.
int binarySearch(const qzvector *v, const void *key, qzvector_compare compare, int &lo)
{
    lo = 0;
    int hi = v->size - 1;
    while (hi >= lo) {
        const int mid = lo + (hi - lo) / 2;
        const int c = compare(v->items[mid], key);
        if (c < 0)
            lo = mid + 1;
        else if (c == 0)
            return mid;
        else
            hi = mid - 1;
    }
    return -1;
}

} // namespace

extern "C" {

qzvector *qzvector_create(void)
{
    auto *v = static_cast<qzvector *>(qz_malloc(sizeof(qzvector)));
    if (v) {
        v->items = nullptr;
        v->capacity = 0;
        v->size = 0;
        v->elementSize = kElement;
    }
    return v;
}

void qzvector_destroy(qzvector *v)
{
    if (!v)
        return;
    qz_free(v->items);
    qz_free(v);
}

// Gives the array back too, unlike qzvector_resize to 0, which keeps the capacity for reuse.
void qzvector_clear(qzvector *v)
{
    qz_free(v->items);
    v->items = nullptr;
    v->capacity = 0;
    v->size = 0;
}

int qzvector_size(const qzvector *v)
{
    return v ? v->size : 0;
}

int qzvector_capacity(const qzvector *v)
{
    return v->capacity;
}

void *qzvector_at(const qzvector *v, int i)
{
    return v->items[i];
}

void qzvector_set_at(qzvector *v, int i, void *item)
{
    v->items[i] = item;
}

void *qzvector_remove_at(qzvector *v, int i)
{
    void *item = v->items[i];
    std::memmove(v->items + i, v->items + i + 1,
                 static_cast<size_t>(v->size - i - 1) * v->elementSize);
    --v->size;
    return item;
}

int qzvector_find(const qzvector *v, const void *item)
{
    // Matches qzvector_size, which is 0 for null, so comparing the result with the size still
    // means absent.
    if (!v)
        return 0;
    for (int i = 0; i < v->size; ++i)
        if (v->items[i] == item)
            return i;
    return v->size;
}

int qzvector_reserve(qzvector *v, int n)
{
    if (v->capacity >= n)
        return 0;
    return setCapacity(v, n) ? 0 : -1;
}

int qzvector_resize(qzvector *v, int n)
{
    if (n < 0)
        return -1;
    if (v->capacity < n && !setCapacity(v, n))
        return -1;
    // Elements gained by growing are not written here; the caller must set them before reading
    // them.
    v->size = n;
    return 0;
}

int qzvector_push_back(qzvector *v, void *item)
{
    if (!much_space(v))
        return -1;
    v->items[v->size++] = item;
    return 0;
}

int qzvector_insert_before(qzvector *v, int i, void *item)
{
    if (!much_space(v))
        return -1;
    const int before = v->size;
    // i may equal size: nothing is moved then and the item is appended.
    std::memmove(v->items + i + 1, v->items + i, static_cast<size_t>(before - i) * v->elementSize);
    v->items[i] = item;
    ++v->size;
    return before;
}

int qzvector_insert(qzvector *v, void *item, qzvector_compare compare)
{
    int lo;
    if (binarySearch(v, item, compare, lo) >= 0)
        return -1;
    return qzvector_insert_before(v, lo, item);
}

int qzvector_binsearch(const qzvector *v, const void *key, qzvector_compare compare)
{
    if (!v)
        return -1;
    int lo;
    return binarySearch(v, key, compare, lo);
}

// The pointer goes stale once the vector grows, is cleared or is destroyed.
void **qzvector_getbuffer(qzvector *v)
{
    return v->items;
}

} // extern "C"
