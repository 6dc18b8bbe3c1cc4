// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The engine's growable array: sixteen elements in place before it first grows, storage from
// the runtime allocator, and optionally a number of zeroed spare elements kept past the
// capacity (for zero-terminated text). Elements are moved as whole objects when it grows, so
// an element that owns memory of its own stays valid. A capacity whose bytes would pass
// 2^31 − 1 stops the process: the runtime's sizes are 32-bit.

#include <engine/runtime/QzOs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

template <typename T>
class Vec
{
public:
    explicit Vec(int spare = 0) : m_spare(spare < 0 ? 0 : spare)
    {
        std::memset(m_inline, 0, sizeof m_inline);
        // More spare elements than the in-place room holds: start on the heap.
        if (m_spare > kInlineSpare) {
            m_cap = 0;
            EnsureCap(kInline);
        }
    }
    ~Vec()
    {
        clearElements();
        if (m_data != inlineData())
            qz_free(m_data);
    }
    Vec(const Vec &) = delete;
    Vec &operator=(const Vec &other)
    {
        if (this == &other)
            return *this;
        Reset();
        for (int i = 0; i < other.m_len; ++i)
            Append(other.m_data[i]);
        return *this;
    }

    int Count() const { return m_len; }
    int Capacity() const { return m_cap; }
    T &At(int i) { return m_data[i]; }
    const T &At(int i) const { return m_data[i]; }
    T &operator[](int i) { return m_data[i]; }
    T *LendData() { return m_data; }
    T *begin() { return m_data; }
    T *end() { return m_data + m_len; }

    void EnsureCap(int needed)
    {
        if (needed <= m_cap)
            return;
        int cap = m_cap * 2 > needed ? m_cap * 2 : needed;
        const long long bytes = (static_cast<long long>(cap) + m_spare + 1) * sizeof(T);
        if (cap < 0 || bytes > 0x7FFFFFFFLL) {
            std::fprintf(stderr, "Vec: %d elements exceed the allocator's 32-bit sizes\n", cap);
            std::abort();
        }
        const int allocBytes = int((cap + m_spare) * sizeof(T));
        T *fresh = static_cast<T *>(qz_malloc(allocBytes));
        if (!fresh) {
            std::fprintf(stderr, "Vec: out of memory for %d elements\n", cap);
            std::abort();
        }
        std::memset(static_cast<void *>(fresh), 0, size_t(allocBytes));
        for (int i = 0; i < m_len; ++i) {
            new (fresh + i) T(std::move(m_data[i]));
            m_data[i].~T();
        }
        if (m_data != inlineData())
            qz_free(m_data);
        m_data = fresh;
        m_cap = cap;
    }

    void Append(const T &value)
    {
        EnsureCap(m_len + 1);
        new (m_data + m_len) T(value);
        ++m_len;
    }

    void Append(T &&value)
    {
        EnsureCap(m_len + 1);
        new (m_data + m_len) T(std::move(value));
        ++m_len;
    }

    // Empties the array back to its in-place room.
    void Reset()
    {
        clearElements();
        if (m_data != inlineData())
            qz_free(m_data);
        m_data = inlineData();
        m_cap = kInline;
        std::memset(m_inline, 0, sizeof m_inline);
        if (m_spare > kInlineSpare) {
            m_cap = 0;
            EnsureCap(kInline);
        }
    }

private:
    static constexpr int kInline = 16;
    static constexpr int kInlineSpare = 4;
    T *inlineData() { return reinterpret_cast<T *>(m_inline); }
    void clearElements()
    {
        for (int i = 0; i < m_len; ++i)
            m_data[i].~T();
        m_len = 0;
    }

    int m_spare;
    int m_len = 0;
    int m_cap = kInline;
    T *m_data = inlineData();
    // The in-place room keeps spare elements too, so that it needs no special case.
    alignas(T) unsigned char m_inline[sizeof(T) * (kInline + kInlineSpare)];
};
