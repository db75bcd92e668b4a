/*
 * Lends out scratch buffers and keeps returned ones for reuse. SpaceAlloc takes the largest spare
 * from a heap, enlarging it if it is too small, or makes a new buffer. SpaceFree finds the entry
 * by the buffer's address in a hash table and puts it back in the heap, or releases it when it is
 * over the limit. One lock guards both the table and the heap.
 */
#include "Base/Services/Space.h"

#include <new>

#include "Base/Os/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr unsigned SPACE_NOT_QUEUED = ~0u;
constexpr unsigned SPACE_QUEUE_GROWTH = 64;
constexpr unsigned SPACE_TABLE_SLOTS = 64;

struct SpaceEntry {
    void* buffer;
    unsigned capacity;  // the spare queue's priority
    unsigned heapIndex; // SPACE_NOT_QUEUED while in use
    THashLink<SpaceEntry> tableLink;
};

// Every entry, in use or spare, by buffer address; the spares in a heap with the largest capacity on top.
struct SpacePool {
    SpacePool() {
        table.SetSlotCount(SPACE_TABLE_SLOTS);
        spares.SetGrowthStep(SPACE_QUEUE_GROWTH);
    }
    // The finalisers free the spares; a buffer still in use at exit stays its owner's.
    ~SpacePool() {
        for (unsigned index = 0; index < spares.Count(); ++index) {
            SpaceEntry* entry = spares[index];
            table.Remove(entry);
            MemFree(entry->buffer);
            entry->~SpaceEntry();
            MemFree(entry);
        }
    }

    CCritSect lock;
    THashTableDeclare<SpaceEntry, &SpaceEntry::tableLink> table;
    TArray<SpaceEntry*> spares;
};

SpacePool& Pool() {
    // Built on first use; C++ makes the initialisation of a local static safe between threads.
    static SpacePool s_pool;
    return s_pool;
}

unsigned AddressHash(const void* buffer) {
    // The hash covers the pointer's own bytes, not what it points to.
    unsigned hash;
    return HashBytes(&hash, &buffer, sizeof buffer);
}

SpaceEntry* TableFind(SpacePool& pool, const void* buffer) {
    return pool.table.FindIf(AddressHash(buffer),
                             [buffer](const SpaceEntry* entry) { return entry->buffer == buffer; });
}

void HeapPlace(SpacePool& pool, unsigned index, SpaceEntry* entry) {
    pool.spares[index] = entry;
    entry->heapIndex = index;
}

// An added entry rises while its capacity exceeds its parent's.
void HeapAdd(SpacePool& pool, SpaceEntry* entry) {
    // With capacities 100, 50, 80 in the heap, a new 90 starts at index 3, moves the 50 down from
    // index 1 and stops below the 100, giving 100, 90, 80, 50.
    unsigned index = pool.spares.Count();
    pool.spares.Push();
    while (index) {
        unsigned parent = (index - 1) / 2;
        if (pool.spares[parent]->capacity >= entry->capacity) break;
        HeapPlace(pool, index, pool.spares[parent]);
        index = parent;
    }
    HeapPlace(pool, index, entry);
}

// The last entry takes the top's place and sinks towards the larger child while that child is larger.
SpaceEntry* HeapTakeTop(SpacePool& pool) {
    SpaceEntry* top = pool.spares[0];
    top->heapIndex = SPACE_NOT_QUEUED;
    // Taking the top of 100, 90, 80, 50 lifts the 90 to index 0 and puts the last entry, 50, at
    // index 1, leaving 90, 50, 80.
    SpaceEntry* last = pool.spares.Top();
    unsigned count = pool.spares.Count() - 1;
    pool.spares.Trunc(count);
    if (!count) return top;
    unsigned index = 0;
    for (;;) {
        unsigned child = 2 * index + 1;
        if (child >= count) break;
        if (child + 1 < count && pool.spares[child + 1]->capacity > pool.spares[child]->capacity) ++child;
        if (pool.spares[child]->capacity <= last->capacity) break;
        HeapPlace(pool, index, pool.spares[child]);
        index = child;
    }
    HeapPlace(pool, index, last);
    return top;
}

} // namespace

void* SpaceAlloc(unsigned bytes, bool zero) {
    ASSERT(bytes > 0);
    SpacePool& pool = Pool();
    pool.lock.Enter();
    SpaceEntry* entry;
    // Requests above the limit leave the spares alone, so a kept buffer is never enlarged past the
    // limit.
    if (pool.spares.Count() && bytes <= SPACE_SPARE_LIMIT) {
        entry = HeapTakeTop(pool);
        // The top is the largest spare, so if it is too small, no other would fit.
        if (entry->capacity < bytes) {
            // The table is keyed by address, which may change below, so the entry leaves it first
            // and is added again under the new address.
            pool.table.Remove(entry);
            void* grown = MemRealloc(entry->buffer, bytes, MEM_IN_PLACE, __FILE__, __LINE__);
            if (!grown) {
                // The old content is not needed, so the buffer is freed before the new one is
                // allocated and nothing is copied.
                MemFree(entry->buffer);
                grown = MemAlloc(bytes, 0, __FILE__, __LINE__);
            }
            entry->buffer = grown;
            entry->capacity = bytes;
            pool.table.Add(entry, AddressHash(grown));
        }
    } else {
        entry = new (MemAlloc(sizeof(SpaceEntry), 0, __FILE__, __LINE__)) SpaceEntry{};
        entry->buffer = MemAlloc(bytes, 0, __FILE__, __LINE__);
        entry->capacity = bytes;
        entry->heapIndex = SPACE_NOT_QUEUED;
        pool.table.Add(entry, AddressHash(entry->buffer));
    }
    void* buffer = entry->buffer;
    pool.lock.Leave();
    // The buffer already belongs to this caller, so clearing it needs no lock and does not hold up
    // other threads.
    if (zero) MemZero(buffer, bytes);
    return buffer;
}

void SpaceFree(void* buffer) {
    SpacePool& pool = Pool();
    pool.lock.Enter();
    SpaceEntry* space = TableFind(pool, buffer);
    // A buffer over the limit loses its entry when freed, so a second free of it stops here, while
    // that of a spare stops at the next check.
    ASSERT(space);
    ASSERT(space->heapIndex == SPACE_NOT_QUEUED); // freed twice
    if (space->capacity <= SPACE_SPARE_LIMIT) {
        HeapAdd(pool, space);
    } else {
        pool.table.Remove(space);
        MemFree(space->buffer);
        space->~SpaceEntry();
        MemFree(space);
    }
    pool.lock.Leave();
}

void WordCopy(uint32_t* dest, const uint32_t* source, unsigned count) {
    for (unsigned index = 0; index < count; ++index)
        dest[index] = source[index];
}
