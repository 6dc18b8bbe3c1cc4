// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <engine/runtime/QzOs.h>

#include <cstring>

// A growable array of plain elements (bytes, pointers) allocated with qz_malloc. New elements
// are not cleared. Growth adds the smaller of the current size and 1024 elements, at least 4,
// so small arrays grow slowly and large ones by a bounded step.
template <typename T>
class CQZArray
{
public:
    CQZArray() = default;
    ~CQZArray() { qz_free(m_data); }
    CQZArray(const CQZArray &) = delete;
    CQZArray &operator=(const CQZArray &) = delete;

    T *GetData() { return m_data; }
    const T *GetData() const { return m_data; }
    int GetSize() const { return m_size; }
    int GetCapacity() const { return m_capacity; }
    T &operator[](int i) { return m_data[i]; }
    const T &operator[](int i) const { return m_data[i]; }

    // Sets the number of elements in use; those in use before stay in place. Returns false
    // (and changes nothing) for a negative size or when memory runs out.
    bool SetSize(int newSize)
    {
        if (newSize < 0)
            return false;
        if (newSize == 0) {
            qz_free(m_data);
            m_data = nullptr;
            m_size = m_capacity = 0;
            return true;
        }
        if (!m_data) {
            T *data = allocate(newSize);
            if (!data)
                return false;
            m_data = data;
            m_size = m_capacity = newSize;
            return true;
        }
        if (newSize > m_capacity) {
            int step = m_size < 1024 ? m_size : 1024;
            if (step < 4)
                step = 4;
            long long grown = (long long)m_capacity + step;
            if (grown < newSize)
                grown = newSize;
            if (grown > 0x7fffffffLL)
                grown = newSize;
            T *data = allocate(int(grown));
            if (!data)
                return false;
            std::memcpy(data, m_data, size_t(m_size) * sizeof(T));
            qz_free(m_data);
            m_data = data;
            m_capacity = int(grown);
        }
        m_size = newSize;
        return true;
    }

    bool Add(const T &value)
    {
        if (m_size == 0x7fffffff || !SetSize(m_size + 1))
            return false;
        m_data[m_size - 1] = value;
        return true;
    }

    void RemoveAll() { SetSize(0); }

private:
    static T *allocate(int count)
    {
        const size_t bytes = size_t(count) * sizeof(T);
        if (bytes > 0x7fffffffu)
            return nullptr;   // the allocator takes signed 32-bit sizes
        return static_cast<T *>(qz_malloc(int(bytes)));
    }

    T *m_data = nullptr;
    int m_size = 0;
    int m_capacity = 0;
};
