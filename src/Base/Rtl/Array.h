// Growable array of plain data: elements move with MemCopy, no constructor or destructor runs, every index is checked.
#pragma once
#include <cstdint>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Types.h"

// The parts that do not depend on the element type, shared by every instance.
class CArrayBase {
public:
    // Capacity for a requested count; may double the growth step.
    static unsigned CalcCapacity(unsigned request, unsigned alloc, unsigned* growthStep);
    // New block of the given size holding the first keepBytes of data (freed here when bytes is 0).
    static void* Realloc(void* data, size_t bytes, size_t keepBytes);
};

template <typename T> class TArray : public CArrayBase {
public:
    TArray() = default;
    TArray(const TArray&) = delete;
    TArray& operator=(const TArray&) = delete;
    ~TArray() { Free(); }

    T* Ptr() { return m_data; }
    const T* Ptr() const { return m_data; }
    unsigned Count() const { return m_count; }
    unsigned Capacity() const { return m_alloc; }
    unsigned GrowthStep() const { return m_growthStep; }
    T* Term() { return m_data + m_count; }
    const T* Term() const { return m_data + m_count; }

    T& operator[](unsigned index) {
        ASSERT(index < m_count);
        return m_data[index];
    }
    const T& operator[](unsigned index) const {
        ASSERT(index < m_count);
        return m_data[index];
    }
    T& Top() {
        ASSERT(m_count);
        return m_data[m_count - 1];
    }
    const T& Top() const {
        ASSERT(m_count);
        return m_data[m_count - 1];
    }

    // An array whose owner knows its use better than the default step (at least 1).
    void SetGrowthStep(unsigned step) {
        ASSERT(step);
        m_growthStep = step;
    }

    unsigned Add(const T& value) {
        // The value may lie in this array, which growing can move: copy it out first. A copy of one element's
        // fixed size is a few moves, not a call.
        alignas(T) unsigned char copy[sizeof(T)];
        std::memcpy(copy, &value, sizeof(T));
        Reserve((uint64_t)m_count + 1);
        std::memcpy((void*)(m_data + m_count), copy, sizeof(T));
        return m_count++;
    }

    T* Push() {
        Reserve((uint64_t)m_count + 1);
        return m_data + m_count++;
    }

    unsigned AddBytes(const void* data, unsigned bytes) {
        static_assert(sizeof(T) == 1, "a byte array");
        unsigned oldCount = m_count;
        Reserve((uint64_t)m_count + bytes);
        MemCopy(m_data + m_count, data, bytes);
        m_count += bytes;
        return oldCount;
    }

    // Room for one uninitialised element at the index; the tail moves up.
    T* InsertAt(unsigned index) {
        ASSERT(index <= m_count);
        Reserve((uint64_t)m_count + 1);
        MemCopy(m_data + index + 1, m_data + index, (size_t)(m_count - index) * sizeof(T));
        ++m_count;
        return m_data + index;
    }

    void SetCount(unsigned count) { SetCount(count, count); }
    void SetCount(unsigned capacity, unsigned count) {
        Reserve(capacity > count ? capacity : count);
        m_count = count;
    }

    void Trunc(unsigned count) {
        ASSERT(count <= this->m_count);
        m_count = count;
    }

    void SetAllocExact(unsigned capacity, unsigned count) {
        SetAlloc(capacity);
        ASSERT(count <= m_alloc);
        m_count = count;
    }
    void SetCountExact(unsigned count) { SetAllocExact(count, count); }

    // Takes over a block of the heap allocator that holds count elements; its usable size is the capacity.
    void Attach(T* block, unsigned count) {
        Free();
        m_data = block;
        m_alloc = block ? (unsigned)(MemSize(block) / sizeof(T)) : 0;
        m_count = count;
        ASSERT(m_alloc >= m_count);
    }

    // The last element takes the index's place.
    void DeleteUnordered(unsigned index) {
        ASSERT(index < m_count);
        --m_count;
        if (index != m_count) MemCopy(m_data + index, m_data + m_count, sizeof(T));
    }

    // The elements behind the index move down.
    void DeleteOrdered(unsigned index) {
        ASSERT(index < m_count);
        --m_count;
        MemCopy(m_data + index, m_data + index + 1, (size_t)(m_count - index) * sizeof(T));
    }

    void Free() {
        MemFree(m_data);
        m_data = nullptr;
        m_alloc = 0;
        m_count = 0;
    }

    // Elements sorted by their first 32-bit word (unsigned). index receives the lower bound: where the key is
    // or would be inserted.
    T* FindSorted(uint32_t key, unsigned* index) {
        static_assert(sizeof(T) >= sizeof(uint32_t), "elements start with a 32-bit key");
        unsigned low = 0;
        unsigned high = m_count;
        while (low < high) {
            unsigned mid = low + (high - low) / 2;
            if (KeyAt(mid) < key)
                low = mid + 1;
            else
                high = mid;
        }
        if (index) *index = low;
        return (low < m_count && KeyAt(low) == key) ? m_data + low : nullptr;
    }

private:
    uint32_t KeyAt(unsigned index) const {
        uint32_t key;
        MemCopy(&key, m_data + index, sizeof key);
        return key;
    }

    void Reserve(uint64_t request) {
        if (request <= m_alloc) return;
        ASSERT(request < MAX_ALLOC);
        SetAlloc(CalcCapacity((unsigned)request, m_alloc, &m_growthStep));
    }

    void SetAlloc(unsigned capacity) {
        if (m_count > capacity) m_count = capacity;
        m_data = (T*)Realloc(m_data, (size_t)capacity * sizeof(T), (size_t)m_count * sizeof(T));
        m_alloc = capacity;
    }

    T* m_data = nullptr;
    unsigned m_alloc = 0;
    unsigned m_count = 0;
    unsigned m_growthStep = sizeof(T) < 256 ? 256 / sizeof(T) : 1;
};
