/*
 * Wraps the pool's allocator so that a free or resize finds a block's size and slot from its
 * pointer alone, in the header just before it. One lock, taken through PoolLock, guards the
 * figures, the slot owners and the allocator calls. Functions call one another while holding it,
 * as SmeMemAlloc does with SmeMemThreadSlot, so the section must let its owner enter again. Blocks
 * from here must go back through SmeMemFree, since the allocator knows only the header's address.
 */
#include <cstdlib>
#include <cstring>

#include "SmeGlobals.h"
#include "SmeMemory.h"
#include "SmeMemoryTest.h"

constinit SmeGlobals g_smeGlobals = {
    {std::malloc, std::realloc, std::free, 0, 0, {}, {}}, 0, nullptr, nullptr, {}, 0, 0};

namespace {

constexpr size_t HEADER_BYTES = 16;

// Sits in front of every block; 16 bytes keep the caller's data as aligned as the allocator's.
struct BlockHeader {
    size_t bytes;
    int32_t slot;
    int32_t unused;
};
static_assert(sizeof(BlockHeader) == HEADER_BYTES);

SmeMemoryPool& Pool() {
    return g_smeGlobals.memoryPool;
}

// Every instance must get the same section for this to keep threads apart; asking for it on each
// entry means no earlier set-up is needed.
class PoolLock {
public:
    PoolLock() {
        SmeOsCriticalSectionCreate(&m_section, true);
        SmeOsCriticalSectionEnter(m_section);
    }
    ~PoolLock() { SmeOsCriticalSectionLeave(m_section); }

private:
    SmeCriticalSection* m_section;
};

BlockHeader* HeaderOf(void* block) {
    return (BlockHeader*)((char*)block - HEADER_BYTES);
}

// Under the lock.
void Count(int slot, int64_t bytes) {
    SmeMemoryPool& pool = Pool();
    pool.bytesInUse += bytes;
    pool.threadBytes[slot] += bytes;
    if (pool.bytesInUse > pool.peakBytes) pool.peakBytes = pool.bytesInUse;
}

} // namespace

#ifdef VANDREL_TEST_HOOKS
void SmeMemSetAllocatorForTest(const SmeMemAllocator* allocator) {
    PoolLock lock;
    Pool().alloc = allocator ? allocator->alloc : std::malloc;
    Pool().realloc = allocator ? allocator->realloc : std::realloc;
    Pool().free = allocator ? allocator->free : std::free;
}
#endif

void* SmeMemAlloc(size_t bytes, const char*, int, uint32_t, bool clear) {
    // Keeps the sum with the header from wrapping round to a tiny block. A request for 100 bytes
    // takes 116 from the allocator but counts as 100.
    if (bytes > SIZE_MAX - HEADER_BYTES) return nullptr;
    PoolLock lock;
    BlockHeader* header = (BlockHeader*)Pool().alloc(bytes + HEADER_BYTES);
    if (!header) return nullptr;
    header->bytes = bytes;
    header->slot = SmeMemThreadSlot(0);
    Count(header->slot, (int64_t)bytes);
    void* block = (char*)header + HEADER_BYTES;
    if (clear) std::memset(block, 0, bytes);
    return block;
}

void* SmeMemAllocZero(size_t bytes, const char* unit, int line, uint32_t flags) {
    return SmeMemAlloc(bytes, unit, line, flags, true);
}

void* SmeMemRealloc(void* block, size_t bytes, const char* unit, int line, uint32_t flags) {
    if (!block) return SmeMemAlloc(bytes, unit, line, flags, false);
    if (bytes > SIZE_MAX - HEADER_BYTES) return nullptr;
    PoolLock lock;
    BlockHeader* header = HeaderOf(block);
    // The old size leaves the statistics first; a failed resize puts it back where it was.
    size_t oldBytes = header->bytes;
    int oldSlot = header->slot;
    Count(oldSlot, -(int64_t)oldBytes);
    BlockHeader* resized = (BlockHeader*)Pool().realloc(header, bytes + HEADER_BYTES);
    if (!resized) {
        Count(oldSlot, (int64_t)oldBytes);
        return nullptr;
    }
    resized->bytes = bytes;
    // The block now counts for the thread that resized it: growing from 100 to 300 bytes takes 100
    // off the old slot and adds 300 to this one.
    resized->slot = SmeMemThreadSlot(0);
    Count(resized->slot, (int64_t)bytes);
    return (char*)resized + HEADER_BYTES;
}

void SmeMemFree(void* block, const char*, int, uint32_t) {
    if (!block) return;
    PoolLock lock;
    BlockHeader* header = HeaderOf(block);
    // The slot comes from the header, not from the caller, so a block freed by another thread is
    // taken off the slot it was added to.
    Count(header->slot, -(int64_t)header->bytes);
    header->slot = 0;
    Pool().free(header);
}

int SmeMemThreadSlot(uint32_t threadId) {
    if (threadId == 0) SmeOsGetThreadId(&threadId);
    PoolLock lock;
    SmeMemoryPool& pool = Pool();
    int freeSlot = 0;
    for (int slot = 1; slot <= SME_MEM_THREAD_SLOTS; ++slot) {
        if (pool.slotOwner[slot] == threadId) return slot;
        // The search goes on past a free slot, since the thread may own a later one: with slot 1
        // free and slot 3 its own, 3 is returned.
        if (!freeSlot && pool.slotOwner[slot] == 0) freeSlot = slot;
    }
    if (!freeSlot) return SME_MEM_SHARED_SLOT;
    pool.slotOwner[freeSlot] = threadId;
    pool.threadBytes[freeSlot] = 0;
    return freeSlot;
}

void SmeMemThreadRelease(uint32_t threadId) {
    PoolLock lock;
    SmeMemoryPool& pool = Pool();
    for (int slot = 1; slot <= SME_MEM_THREAD_SLOTS; ++slot) {
        if (pool.slotOwner[slot] != threadId) continue;
        pool.slotOwner[slot] = 0;
        pool.threadBytes[slot] = 0;
    }
}

void SmeMemGetStats(int64_t* bytesInUse, int64_t* peakBytes) {
    PoolLock lock;
    if (bytesInUse) *bytesInUse = Pool().bytesInUse;
    if (peakBytes) *peakBytes = Pool().peakBytes;
}

int64_t SmeMemGetSlotBytes(int slot) {
    if (slot < 1 || slot > SME_MEM_SHARED_SLOT) return 0;
    PoolLock lock;
    return Pool().threadBytes[slot];
}

int64_t SmeMemThreadSnapshot() {
    PoolLock lock;
    return Pool().threadBytes[SmeMemThreadSlot(0)];
}

// Only the acquire that allocates decides the size; later ones get the same buffer whatever they
// ask for. A failed acquire takes no reference and needs no release.
void* SmeSharedBufferAcquire(SmeSharedBuffer* holder, size_t bytes, const char* unit, int line) {
    PoolLock lock;
    if (!holder->data) {
        holder->data = SmeMemAlloc(bytes, unit, line, 0, false);
        if (!holder->data) return nullptr;
    }
    ++holder->refs;
    return holder->data;
}

void SmeSharedBufferRelease(SmeSharedBuffer* holder) {
    PoolLock lock;
    // With two references the first release leaves one and returns, and the second frees the
    // buffer.
    if (holder->refs <= 0 || --holder->refs > 0) return;
    SmeMemFree(holder->data, __FILE__, __LINE__, 0);
    holder->data = nullptr;
}
