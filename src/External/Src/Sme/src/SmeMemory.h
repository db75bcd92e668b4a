// The engine's one memory pool: every block carries a 16-byte header with its size and the statistics slot of
// the thread that allocated it, so that bytes in use are known in total and per thread. Any thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "SmeOs.h"

constexpr int SME_MEM_THREAD_SLOTS = 31; // slots 1..31 belong to one thread each
constexpr int SME_MEM_SHARED_SLOT = 32;  // every further thread counts here

struct SmeMemoryPool {
    void* (*alloc)(size_t bytes);
    void* (*realloc)(void* block, size_t bytes);
    void (*free)(void* block);
    int64_t bytesInUse;
    int64_t peakBytes;
    int64_t threadBytes[SME_MEM_SHARED_SLOT + 1]; // index 0 unused
    uint32_t slotOwner[SME_MEM_THREAD_SLOTS + 1]; // thread id per slot, 0 free
};

// The source unit and line name the caller; they are kept only to say who failed.
void* SmeMemAlloc(size_t bytes, const char* unit, int line, uint32_t flags, bool clear);
void* SmeMemAllocZero(size_t bytes, const char* unit, int line, uint32_t flags);
// A null block allocates; on failure the old block stays valid.
void* SmeMemRealloc(void* block, size_t bytes, const char* unit, int line, uint32_t flags);
void SmeMemFree(void* block, const char* unit, int line, uint32_t flags);

#define SME_MEM_ALLOC(bytes) SmeMemAlloc((bytes), __FILE__, __LINE__, 0, false)
#define SME_MEM_CALLOC(bytes) SmeMemAllocZero((bytes), __FILE__, __LINE__, 0)
#define SME_MEM_REALLOC(block, bytes) SmeMemRealloc((block), (bytes), __FILE__, __LINE__, 0)
#define SME_MEM_FREE(block) SmeMemFree((block), __FILE__, __LINE__, 0)

// The slot of a thread (0: the caller), claimed on first use; 32 when the 31 own slots are taken.
int SmeMemThreadSlot(uint32_t threadId);
// Every engine thread gives its slot back when it ends.
void SmeMemThreadRelease(uint32_t threadId);

void SmeMemGetStats(int64_t* bytesInUse, int64_t* peakBytes);
int64_t SmeMemGetSlotBytes(int slot);
// The calling thread's bytes now; the difference to a later snapshot is what it allocated in between.
int64_t SmeMemThreadSnapshot();

// One buffer shared by reference: the first acquire allocates it, the last release frees it.
struct SmeSharedBuffer {
    void* data;
    int refs;
};
void* SmeSharedBufferAcquire(SmeSharedBuffer* holder, size_t bytes, const char* unit, int line);
void SmeSharedBufferRelease(SmeSharedBuffer* holder);
