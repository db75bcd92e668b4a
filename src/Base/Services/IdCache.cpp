/*
 * Keeps ids in a power-of-two slot array, where the low bits of an id pick its first slot and
 * collisions move on to the next one. Inserts go through IdCacheAddMany, which either stores in
 * place or gathers old and new ids and rebuilds a larger array. Ids are not removed singly, so a
 * lookup may stop at the first empty slot. With 16 slots, 5 and 21 both start at slot 5, and the
 * later one lands in slot 6.
 */
#include "Base/Services/IdCache.h"

#include "Base/Rtl/Error.h"

static unsigned SlotCountFor(unsigned count) {
    unsigned slots = 1;
    while (slots < 2 * count)
        slots <<= 1;
    return slots;
}

// Drops the ids held so far, so a caller that wants to keep them must copy them out first.
static void SetSlotCount(IdCache* cache, unsigned slots) {
    cache->slots.SetCountExact(slots);
    MemZero(cache->slots.Ptr(), slots * sizeof(uint32_t));
    cache->mask = slots - 1;
    cache->count = 0;
}

// Stores without counting; the sizing keeps an empty slot on every probe path.
static unsigned Store(IdCache* cache, uint32_t id) {
    uint32_t* slots = cache->slots.Ptr();
    unsigned start = id & cache->mask;
    unsigned index = start;
    for (;;) {
        if (!slots[index]) {
            slots[index] = id;
            return 1;
        }
        if (slots[index] == id) return 0;
        index = (index + 1) & cache->mask;
        ASSERT(index != start);
    }
}

void IdCacheReserve(IdCache* cache, unsigned count) {
    ASSERT(count);
    // Resizing would lose the ids of a filled set, so the request is ignored.
    if (cache->count) return;
    SetSlotCount(cache, SlotCountFor(count));
}

void IdCacheAddMany(IdCache* cache, unsigned count, const uint32_t* ids) {
    // Zeros and duplicates count here too, so a rebuild may come early but not late. With 16
    // slots, 10 ids stay in place (30 < 32) and 11 rebuild to 32 slots; a set without slots also
    // rebuilds.
    if (3 * ((uint64_t)cache->count + count) < 2 * (uint64_t)cache->slots.Count()) {
        for (unsigned index = 0; index < count; ++index) {
            if (ids[index]) cache->count += Store(cache, ids[index]);
        }
        return;
    }
    TArray<uint32_t> all;
    all.SetCount(cache->count + count, 0);
    for (unsigned index = 0; index < cache->slots.Count(); ++index) {
        if (cache->slots[index]) all.Add(cache->slots[index]);
    }
    for (unsigned index = 0; index < count; ++index) {
        if (ids[index]) all.Add(ids[index]);
    }
    SetSlotCount(cache, SlotCountFor(all.Count() ? all.Count() : 1));
    for (unsigned index = 0; index < all.Count(); ++index)
        cache->count += Store(cache, all[index]);
}

unsigned IdCacheInsert(IdCache* cache, uint32_t id) {
    if (!id) return 0;
    unsigned before = cache->count;
    IdCacheAddMany(cache, 1, &id);
    // A rebuild recounts the old ids, so the difference is still 0 or 1.
    return cache->count - before;
}

unsigned IdCacheContains(const IdCache* cache, uint32_t id) {
    // The count test also covers a set that has no slots yet.
    if (!cache->count || !id) return 0;
    const uint32_t* slots = cache->slots.Ptr();
    unsigned start = id & cache->mask;
    unsigned index = start;
    do {
        if (slots[index] == id) return 1;
        if (!slots[index]) return 0;
        index = (index + 1) & cache->mask;
    } while (index != start);
    return 0;
}

void IdCacheClear(IdCache* cache) {
    MemZero(cache->slots.Ptr(), cache->slots.Count() * sizeof(uint32_t));
    cache->count = 0;
}
