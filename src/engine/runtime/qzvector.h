// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A growable array of untyped pointers with a C interface. The vector never owns what its
// elements point to. Indexes are not range-checked: 0 <= i < size.

#include <engine/runtime/QzTypes.h>

extern "C" {

typedef struct qzvector
{
    void **items;      // null while capacity is 0
    int capacity;
    int size;
    int elementSize;   // bytes of one element (one pointer)
} qzvector;

// Comparison: negative when element orders before key, 0 when equal, positive after.
typedef int (*qzvector_compare)(const void *element, const void *key);

qzvector *qzvector_create(void);
void qzvector_destroy(qzvector *v);                 // null is ignored
void qzvector_clear(qzvector *v);
int qzvector_size(const qzvector *v);               // 0 for null
int qzvector_capacity(const qzvector *v);
void *qzvector_at(const qzvector *v, int i);
void qzvector_set_at(qzvector *v, int i, void *item);
void *qzvector_remove_at(qzvector *v, int i);       // returns the removed element
int qzvector_find(const qzvector *v, const void *item);   // index, or size when absent
// The growing entries return 0, or -1 when memory ran out (the vector is then unchanged).
int qzvector_reserve(qzvector *v, int n);
int qzvector_resize(qzvector *v, int n);
int qzvector_push_back(qzvector *v, void *item);
// Returns the size before the insertion (-1 when memory ran out).
int qzvector_insert_before(qzvector *v, int i, void *item);
// Sorted insertion without duplicates: the size before the insertion, or -1 when an equal
// element exists (or memory ran out).
int qzvector_insert(qzvector *v, void *item, qzvector_compare compare);
int qzvector_binsearch(const qzvector *v, const void *key, qzvector_compare compare);
void **qzvector_getbuffer(qzvector *v);

} // extern "C"
