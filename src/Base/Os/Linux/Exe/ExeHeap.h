// The release heap under the memory interface: the C library's heap with each block's asked size kept before
// it; no per-block tags, so a walk reports nothing.
#pragma once

void* ExeHeapAlloc(unsigned bytes, unsigned flags, const char* file, int line);
void* ExeHeapRealloc(void* block, unsigned bytes, unsigned flags, const char* file, int line);
void ExeHeapFree(void* block);
unsigned ExeHeapSize(const void* block);

using ExeHeapWalkProc = void (*)(void* context, const void* block, unsigned bytes, const char* file, int line);
void ExeHeapWalk(ExeHeapWalkProc proc, void* context);

// Walks the heap into a report file (and message boxes when asked); the leak and out-of-memory reports.
void ExeHeapReport(const char* fileName, bool messageBox);
// Parks the calling thread until another thread ends the process.
[[noreturn]] void ExeHeapWaitForExit();

#ifdef VANDREL_TEST_HOOKS
// Tests make every allocation fail, to reach the out-of-memory path.
void ExeHeapSetFailForTest(bool fail);
#endif
