#include "Base/Rtl/Mem.h"

#include <atomic>
#include <cstring>

#include "Base/Os/Linux/Exe/ExeHeap.h"
#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Error.h"

void* MemAlloc(unsigned bytes, unsigned flags, const char* file, int line) {
    return ExeHeapAlloc(bytes, flags, file, line);
}

void* MemRealloc(void* block, unsigned bytes, unsigned flags, const char* file, int line) {
    return ExeHeapRealloc(block, bytes, flags, file, line);
}

void* MemDup(const void* source, unsigned bytes, unsigned flags, const char* file, int line) {
    void* block = ExeHeapAlloc(bytes, flags, file, line);
    std::memcpy(block, source, bytes);
    return block;
}

void MemFree(void* block) {
    ExeHeapFree(block);
}

unsigned MemSize(const void* block) {
    return ExeHeapSize(block);
}

void* MemNew(unsigned bytes) {
    return ExeHeapAlloc(bytes, 0, __FILE__, __LINE__);
}

void MemDelete(void* block) {
    ExeHeapFree(block);
}

void MemCopy(void* dest, const void* source, size_t bytes) {
    if (bytes) std::memmove(dest, source, bytes);
}

int MemCmp(const void* a, const void* b, size_t bytes) {
    int result = bytes ? std::memcmp(a, b, bytes) : 0;
    return (result > 0) - (result < 0);
}

void MemSet(void* dest, unsigned value, size_t bytes) {
    if (bytes) std::memset(dest, (int)(value & 0xFF), bytes);
}

void MemZero(void* dest, size_t bytes) {
    if (bytes) std::memset(dest, 0, bytes);
}

static std::atomic<unsigned> s_leakReportDisabled;
static std::atomic<int> s_outOfMemoryThread; // the thread that reports running out, 0 before any

void MemDisableLeakReport() {
    s_leakReportDisabled = 1;
}

bool MemIsLeakReportDisabled() {
    return s_leakReportDisabled != 0;
}

void MemOutOfMemory(const char* file, int line) {
    // One report per process: a second thread failing while the first reports waits, without unwinding,
    // for that report to end the process. The reporting thread failing again goes on into the assertion,
    // which ends the process at once.
    int self = (int)OsGetThreadId();
    int first = 0;
    if (!s_outOfMemoryThread.compare_exchange_strong(first, self) && first != self) ExeHeapWaitForExit();
    ExeHeapReport("MemErr.log", false);
    ErrorAssert("Out of memory", file, line);
}

void NullProc() {}

void CBlockAlloc::Init() {
    m_freeHead = nullptr;
    m_chunkHead = nullptr;
    m_nextBlocks = 0;
}

// A free block's first word links to the next; on 64-bit that word needs 8 bytes, so smaller
// blocks are spaced 8 apart while the chunk sizes still follow the caller's block size.
static void* BlockNext(const void* block) {
    void* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

static void BlockSetNext(void* block, void* next) {
    std::memcpy(block, &next, sizeof next);
}

void* CBlockAlloc::Alloc(unsigned blockBytes, const char* file) {
    if (!m_freeHead) {
        unsigned count = m_nextBlocks * 2;
        unsigned lower = 256 / blockBytes;
        if (lower < 1) lower = 1;
        unsigned upper = 32768 / blockBytes;
        if (upper < 512) upper = 512;
        if (count < lower)
            count = lower;
        else if (count > upper)
            count = upper;
        m_nextBlocks = count;

        unsigned stride = blockBytes < sizeof(void*) ? (unsigned)sizeof(void*) : blockBytes;
        uint8_t* chunk = (uint8_t*)MemAlloc(stride * count + 8, 0, file, 0);
        BlockSetNext(chunk, m_chunkHead);
        m_chunkHead = chunk;
        // Blocks pushed in address order leave the highest one on top.
        uint8_t* block = chunk + 8;
        for (unsigned i = 0; i < count; ++i, block += stride) {
            BlockSetNext(block, m_freeHead);
            m_freeHead = block;
        }
    }
    void* block = m_freeHead;
    m_freeHead = BlockNext(block);
    return block;
}

void CBlockAlloc::Free(void* block) {
    BlockSetNext(block, m_freeHead);
    m_freeHead = block;
}

void CBlockAlloc::FreeAll() {
    for (void* chunk = m_chunkHead; chunk;) {
        void* next = BlockNext(chunk);
        MemFree(chunk);
        chunk = next;
    }
    Init();
}
