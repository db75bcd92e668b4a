// Every allocation of the program, tagged with its caller's source file and line; never fails to its caller.
#pragma once
#include "Base/Rtl/Types.h"

enum : unsigned {
    MEM_IN_PLACE = 1, // reallocation: resize where the block lies, or give null
    MEM_ZERO = 2,     // allocation: clear the new block
};
constexpr unsigned MAX_ALLOC = 0x7FFFFFFF;

void* MemAlloc(unsigned bytes, unsigned flags, const char* file, int line);
void* MemRealloc(void* block, unsigned bytes, unsigned flags, const char* file, int line);
void* MemDup(const void* source, unsigned bytes, unsigned flags, const char* file, int line);
void MemFree(void* block);
unsigned MemSize(const void* block); // the bytes last asked for
void* MemNew(unsigned bytes);
void MemDelete(void* block);

void MemCopy(void* dest, const void* source, size_t bytes);
int MemCmp(const void* a, const void* b, size_t bytes);
void MemSet(void* dest, unsigned value, size_t bytes);
void MemZero(void* dest, size_t bytes);

[[noreturn]] void MemOutOfMemory(const char* file, int line);
void MemDisableLeakReport();
bool MemIsLeakReportDisabled();

struct ExeMemoryStatus {
    unsigned totalPhysMb;
    unsigned availPhysMb;
    unsigned totalPageFileMb;
    unsigned availPageFileMb;
    unsigned totalVirtualMb;
    unsigned availVirtualMb;
    unsigned memoryLoad; // percent
};
// The machine's memory and the process's address space, as the OS tells them now.
void ExeGetMemoryStatus(ExeMemoryStatus* status);

void NullProc();
void ExeHideTopmostWindow();

#define ALLOC(bytes) MemAlloc((bytes), 0, __FILE__, __LINE__)
#define ALLOCZERO(bytes) MemAlloc((bytes), MEM_ZERO, __FILE__, __LINE__)
#define REALLOC(block, bytes) MemRealloc((block), (bytes), 0, __FILE__, __LINE__)
#define FREE(block) MemFree(block)

// Fixed-size blocks carved from chunks that double in size; no lock, one owner.
struct CBlockAlloc {
    void* m_freeHead;
    void* m_chunkHead;
    unsigned m_nextBlocks;

    void Init();
    void* Alloc(unsigned blockBytes, const char* file);
    void Free(void* block);
    void FreeAll();
};
