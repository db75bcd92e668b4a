/*
 * Hands out ids that pair a slot index with the slot's age, and resolves them without a lock. Add
 * and Free change the slots and the queue of freed ones under m_lock, while Find relies on atomics
 * alone. That works because a page, once published, stays at its address until the destructor.
 */
#include "Base/Rtl/AgedId.h"

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"

// Bits 0-15 the slot, bits 16-31 its age.
static constexpr unsigned INDEX_BITS = 16;

CAgedIds::~CAgedIds() {
    // Pages are filled in index order, so the first null ends the list.
    for (std::atomic<Slot*>& page : m_pages) {
        Slot* slots = page.load();
        if (!slots) break;
        MemFree(slots);
    }
}

CAgedIds::Slot* CAgedIds::SlotOf(uint32_t index) const {
    Slot* page = m_pages[index / PAGE_SLOTS].load(std::memory_order_acquire);
    return page ? &page[index % PAGE_SLOTS] : nullptr;
}

uint32_t CAgedIds::Add(void* object) {
    ASSERT(object);
    CCritSectScope scope(m_lock);
    uint32_t index;
    if (m_freeCount) {
        index = m_freeHead;
        // May be stale when this was the last free slot; m_freeCount decides whether head and tail
        // mean anything.
        m_freeHead = SlotOf(index)->nextFree;
        --m_freeCount;
    } else {
        // The last slot stays unused: at the largest age its id would be all ones, which callers keep for none.
        if (m_slots == AGED_ID_MAX_SLOTS - 1) FATAL("Too many objects with aged ids");
        index = m_slots++;
        if (!m_pages[index / PAGE_SLOTS].load(std::memory_order_relaxed)) {
            Slot* page = (Slot*)MemAlloc(sizeof(Slot) * PAGE_SLOTS, 0, __FILE__, __LINE__);
            for (unsigned i = 0; i < PAGE_SLOTS; ++i)
                new (&page[i]) Slot{{1}, {nullptr}, 0};
            // Published only after its slots are constructed, so a lock-free Find that sees the
            // page also sees their ages.
            m_pages[index / PAGE_SLOTS].store(page, std::memory_order_release);
        }
    }
    Slot* slot = SlotOf(index);
    slot->object.store(object, std::memory_order_release);
    return slot->age.load(std::memory_order_relaxed) << INDEX_BITS | index;
}

void* CAgedIds::Find(uint32_t id) const {
    uint32_t age = id >> INDEX_BITS;
    uint32_t index = id & (AGED_ID_MAX_SLOTS - 1);
    if (!age) return nullptr;
    const Slot* slot = SlotOf(index);
    if (!slot || slot->age.load(std::memory_order_acquire) != age) return nullptr;
    void* object = slot->object.load(std::memory_order_acquire);
    // A free that raced with the read above has raised the age first.
    return slot->age.load(std::memory_order_acquire) == age ? object : nullptr;
}

void* CAgedIds::Free(uint32_t id) {
    uint32_t age = id >> INDEX_BITS;
    uint32_t index = id & (AGED_ID_MAX_SLOTS - 1);
    CCritSectScope scope(m_lock);
    Slot* slot = index && index < m_slots ? SlotOf(index) : nullptr;
    if (!age || !slot || slot->age.load(std::memory_order_relaxed) != age) return nullptr;
    void* object = slot->object.load(std::memory_order_relaxed);
    // The age rises before the slot can be queued for reuse: after id 0x00020005 is freed, slot 5
    // next gives 0x00030005. Wrapping skips 0, which Find and Free refuse.
    slot->age.store(age == 0xFFFF ? 1 : age + 1, std::memory_order_seq_cst);
    slot->object.store(nullptr, std::memory_order_seq_cst);
    if (m_freeCount)
        SlotOf(m_freeTail)->nextFree = index;
    else
        m_freeHead = index;
    m_freeTail = index;
    ++m_freeCount;
    return object;
}
