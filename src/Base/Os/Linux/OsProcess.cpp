#include "Base/Os/OsProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstring>

#include "Base/Rtl/Mem.h"

unsigned OsGetThreadId() {
    return (unsigned)gettid();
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
