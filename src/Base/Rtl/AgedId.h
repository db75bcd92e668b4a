// Ids of objects that other threads may still name after the object ended: the index of a slot and the slot's
// age, which grows each time the slot is freed. An ended object's id is refused even once its slot, or its
// address, serves a new object. Lookups take no lock and cost the same for any number of ids.
#pragma once
#include <atomic>
#include <cstdint>

#include "Base/Os/OsLock.h"

class CAgedIds {
public:
    CAgedIds() = default;
    ~CAgedIds();
    CAgedIds(const CAgedIds&) = delete;
    CAgedIds& operator=(const CAgedIds&) = delete;

    // Never 0, nor all ones, nor in slot 0. At most AGED_ID_MAX_SLOTS - 2 objects hold ids at once.
    uint32_t Add(void* object);
    // Null for 0, for an id this table never gave, and for the id of a freed object. The object may be freed by
    // another thread right after: whoever frees it must keep it alive for the callers that found it.
    void* Find(uint32_t id) const;
    // The object, or null when the id was already stale.
    void* Free(uint32_t id);

private:
    static constexpr unsigned PAGE_SLOTS = 256;
    static constexpr unsigned MAX_PAGES = 256;
    struct Slot {
        std::atomic<uint32_t> age; // 1 to 0xFFFF
        std::atomic<void*> object; // null while free
        uint32_t nextFree;         // index of the next free slot, while free
    };

    Slot* SlotOf(uint32_t index) const;

    std::atomic<Slot*> m_pages[MAX_PAGES] = {};
    CCritSect m_lock;     // adding and freeing
    unsigned m_slots = 1; // slot 0 stays unused, so that tables by slot can keep entry 0 for none
    // Freed slots wait in order, so that a slot is reused as late as possible.
    uint32_t m_freeHead = 0;
    uint32_t m_freeTail = 0;
    unsigned m_freeCount = 0;
};

constexpr unsigned AGED_ID_MAX_SLOTS = 256 * 256;

// The slot of an id: the live ids of one table have distinct slots from 1 to AGED_ID_MAX_SLOTS - 2, so what their
// objects own elsewhere can be kept in arrays indexed by it.
constexpr unsigned AgedIdSlot(uint32_t id) {
    return id & (AGED_ID_MAX_SLOTS - 1);
}

// The table for objects of one type, so that no caller casts.
template <typename T> class TAgedIds {
public:
    uint32_t Add(T* object) { return m_ids.Add(object); }
    T* Find(uint32_t id) const { return static_cast<T*>(m_ids.Find(id)); }
    T* Free(uint32_t id) { return static_cast<T*>(m_ids.Free(id)); }

private:
    CAgedIds m_ids;
};
