#include "Base/Rtl/Mem.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "Base/Os/Linux/Exe/ExeHeap.h"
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
    int self = gettid();
    int first = 0;
    if (!s_outOfMemoryThread.compare_exchange_strong(first, self) && first != self) ExeHeapWaitForExit();
    ExeHeapReport("MemErr.log", false);
    ErrorAssert("Out of memory", file, line);
}

namespace {

// The crash reporter asks from its signal handler: the files are read without the C library's buffers, which
// allocate. False when the file cannot be read.
bool ReadProcFile(const char* path, char* text, size_t bytes) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t length = 0;
    for (ssize_t got; length + 1 < bytes && (got = read(fd, text + length, bytes - 1 - length)) > 0;)
        length += (size_t)got;
    close(fd);
    text[length] = 0;
    return length != 0;
}

uint64_t ParseDecimal(const char* text) {
    while (*text == ' ')
        ++text;
    uint64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10 + (uint64_t)(*text - '0');
    return value;
}

// A "Name: value kB" line of /proc/meminfo in bytes; false when the kernel does not give it.
bool ReadMemInfo(const char* name, uint64_t* bytes) {
    char text[8192];
    if (!ReadProcFile("/proc/meminfo", text, sizeof text)) return false;
    size_t length = std::strlen(name);
    for (const char* line = text; line; line = std::strchr(line, '\n')) {
        if (*line == '\n') ++line;
        if (!std::strncmp(line, name, length) && line[length] == ':') {
            *bytes = ParseDecimal(line + length + 1) << 10;
            return true;
        }
    }
    return false;
}

// The address space the process has mapped, in bytes; 0 when the kernel does not tell.
uint64_t MappedBytes() {
    char text[128];
    if (!ReadProcFile("/proc/self/statm", text, sizeof text)) return 0;
    return ParseDecimal(text) * (uint64_t)sysconf(_SC_PAGESIZE);
}

} // namespace

void ExeGetMemoryStatus(ExeMemoryStatus* status) {
    struct sysinfo info = {};
    sysinfo(&info);
    uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    uint64_t totalPhys = (uint64_t)info.totalram * unit;
    // What can be had without swapping counts the page cache the kernel would give back.
    uint64_t availPhys;
    if (!ReadMemInfo("MemAvailable", &availPhys)) availPhys = ((uint64_t)info.freeram + info.bufferram) * unit;
    uint64_t totalSwap = (uint64_t)info.totalswap * unit;
    uint64_t availSwap = (uint64_t)info.freeswap * unit;
    // The address space is the process's limit; without one, the user half of x86-64's 48-bit space, all the
    // kernel hands out to a process that does not ask for more.
    rlimit limit = {};
    uint64_t totalVirtual = (uint64_t)1 << 47;
    if (!getrlimit(RLIMIT_AS, &limit) && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < totalVirtual)
        totalVirtual = limit.rlim_cur;
    uint64_t mapped = MappedBytes();
    // The page file of Windows counts physical memory too.
    status->totalPhysMb = (unsigned)(totalPhys >> 20);
    status->availPhysMb = (unsigned)(availPhys >> 20);
    status->totalPageFileMb = (unsigned)((totalPhys + totalSwap) >> 20);
    status->availPageFileMb = (unsigned)((availPhys + availSwap) >> 20);
    status->totalVirtualMb = (unsigned)(totalVirtual >> 20);
    status->availVirtualMb = (unsigned)((mapped < totalVirtual ? totalVirtual - mapped : 0) >> 20);
    status->memoryLoad = totalPhys ? (unsigned)(100 - availPhys * 100 / totalPhys) : 0;
}

void NullProc() {}

void ExeHideTopmostWindow() {
    // FIXME: hide the topmost render window before a fatal box, once native windows exist.
}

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
