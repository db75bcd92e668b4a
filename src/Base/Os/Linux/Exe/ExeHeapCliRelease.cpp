#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Os/Linux/Exe/ExeHeap.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Platform/Window/Wnd.h"

// The size asked for sits in a head before each block, so that MemSize answers exactly that in every build (the
// C library's usable size rounds up, and validations of callers' blocks rely on the exact size). The head keeps
// the block on the C library's 16-byte alignment.
constexpr size_t HEAP_HEAD_BYTES = 16;
// The lines that the heap's own checks have always named in reports.
constexpr int HEAP_ALLOC_CHECK_LINE = 93;
constexpr int HEAP_REALLOC_CHECK_LINE = 121;
// The heap's own checks name it as they always have: without the extension.
constexpr char HEAP_SOURCE[] = "Base/Os/Linux/Exe/ExeHeapCliRelease";

static uint8_t* HeadOf(const void* block) {
    return (uint8_t*)block - HEAP_HEAD_BYTES;
}

static void* BlockOf(void* raw, unsigned bytes) {
    std::memcpy(raw, &bytes, sizeof bytes);
    return (uint8_t*)raw + HEAP_HEAD_BYTES;
}

#ifdef VANDREL_TEST_HOOKS
static std::atomic<bool> s_failForTest;

void ExeHeapSetFailForTest(bool fail) {
    s_failForTest = fail;
}
#else
constexpr bool s_failForTest = false; // the users' build holds no test switch
#endif

void* ExeHeapAlloc(unsigned bytes, unsigned flags, const char* file, int line) {
    if (!(bytes < MAX_ALLOC)) ErrorAssert("bytes < MAX_ALLOC", HEAP_SOURCE, HEAP_ALLOC_CHECK_LINE);
    void* raw = s_failForTest ? nullptr : std::malloc(HEAP_HEAD_BYTES + bytes);
    if (!raw) MemOutOfMemory(file, line);
    void* block = BlockOf(raw, bytes);
    if (flags & MEM_ZERO) std::memset(block, 0, bytes);
    return block;
}

void* ExeHeapRealloc(void* block, unsigned bytes, unsigned flags, const char* file, int line) {
    if (!(bytes < MAX_ALLOC)) ErrorAssert("bytes < MAX_ALLOC", HEAP_SOURCE, HEAP_REALLOC_CHECK_LINE);
    if (!block) return ExeHeapAlloc(bytes, flags, file, line);
    uint8_t* raw = HeadOf(block);
    if (flags & MEM_IN_PLACE) {
        // The C library has no in-place resize: a block can only be resized within its usable size.
        if (malloc_usable_size(raw) < HEAP_HEAD_BYTES + bytes) return nullptr;
        return BlockOf(raw, bytes);
    }
    void* moved = s_failForTest ? nullptr : std::realloc(raw, HEAP_HEAD_BYTES + bytes);
    if (!moved) MemOutOfMemory(file, line);
    return BlockOf(moved, bytes);
}

void ExeHeapFree(void* block) {
    if (block) std::free(HeadOf(block));
}

unsigned ExeHeapSize(const void* block) {
    unsigned bytes;
    std::memcpy(&bytes, HeadOf(block), sizeof bytes);
    return bytes;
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
        if (!context->file)
            LogMsgA(LOG_TYPE_ERROR, "Unable to create file '%s' (%u)", context->fileName, OsGetLastError());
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

// A full-screen window kept above the others would cover the box that a fatal path shows next.
void ExeHideTopmostWindow() {
    WndHideTopmost();
}
