// A compact set of nonzero 32-bit ids for fast membership tests: open addressing with linear probing, kept at
// most two thirds full. Filled in bulk, then asked.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

// Also called CIdCache.
struct IdCache {
    unsigned count = 0;
    unsigned mask = 0;      // slot count - 1; the slot count is a power of two
    TArray<uint32_t> slots; // 0 marks an empty slot
};

// Sizes an empty set for count (at least 1) ids: the smallest power of two not below 2 * count slots.
void IdCacheReserve(IdCache* cache, unsigned count);
// Duplicates, in the set or in the array, are stored once; id 0 is never stored.
void IdCacheAddMany(IdCache* cache, unsigned count, const uint32_t* ids);
// 1 when added, 0 when already present or 0.
unsigned IdCacheInsert(IdCache* cache, uint32_t id);
unsigned IdCacheContains(const IdCache* cache, uint32_t id);
// Empties every slot; the slot count stays.
void IdCacheClear(IdCache* cache);
