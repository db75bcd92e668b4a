#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Os/Linux/Exe/ExeHeap.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

static std::atomic<bool> s_failForTest;

void ExeHeapSetFailForTest(bool fail) {
    s_failForTest = fail;
}

void* ExeHeapAlloc(unsigned bytes, unsigned flags, const char* file, int line) {
    if (!(bytes < MAX_ALLOC)) ErrorAssert("bytes < MAX_ALLOC", __FILE__, __LINE__);
    void* block = s_failForTest ? nullptr : std::malloc(bytes ? bytes : 1);
    if (!block) MemOutOfMemory(file, line);
    if (flags & MEM_ZERO) std::memset(block, 0, bytes);
    return block;
}

void* ExeHeapRealloc(void* block, unsigned bytes, unsigned flags, const char* file, int line) {
    if (!(bytes < MAX_ALLOC)) ErrorAssert("bytes < MAX_ALLOC", __FILE__, __LINE__);
    if (!block) return ExeHeapAlloc(bytes, flags, file, line);
    if (flags & MEM_IN_PLACE) {
        // The C library has no in-place resize: a block can only be resized within its usable size.
        return malloc_usable_size(block) >= bytes ? block : nullptr;
    }
    void* moved = s_failForTest ? nullptr : std::realloc(block, bytes ? bytes : 1);
    if (!moved) MemOutOfMemory(file, line);
    return moved;
}

void ExeHeapFree(void* block) {
    std::free(block);
}

unsigned ExeHeapSize(const void* block) {
    return (unsigned)malloc_usable_size(const_cast<void*>(block));
}

void ExeHeapWalk(ExeHeapWalkProc, void*) {
    // The release heap keeps no block records, so there is nothing to walk.
}

namespace {
struct ReportContext {
    FILE* file;
    bool messageBox;
    const char* fileName;
};

void ReportBlock(void* param, const void* block, unsigned bytes, const char* file, int line) {
    ReportContext* context = (ReportContext*)param;
    if (!context->file) {
        if (context->messageBox) ExeHideTopmostWindow();
        context->file = std::fopen(context->fileName, "wb");
        if (!context->file) LogMsgA(LOG_TYPE_ERROR, "Unable to create file '%s' (%u)", context->fileName, 0u);
    }
    char text[512];
    std::snprintf(text, sizeof text, "offset %p size %u %s:%d\r\n", block, bytes, file ? file : "", line);
    if (context->file) std::fputs(text, context->file);
}
} // namespace

void ExeHeapReport(const char* fileName, bool messageBox) {
    ReportContext context = {nullptr, messageBox, fileName};
    ExeHeapWalk(ReportBlock, &context);
    if (context.file) std::fclose(context.file);
}

void ExeHeapWaitForExit() {
    // Ending the thread would unwind its callers, whose destructors may need the heap that failed.
    for (;;)
        pause();
}
