/*
 * Carries the engine's operating system calls on Linux: files, clocks, sleep, random numbers,
 * locks, shared libraries, a version number and polling for sound devices. A file travels as its
 * descriptor plus one, built by SmeOsFileOpen and undone by FdFromHandle in read, seek and close.
 * The three clock calls scale one monotonic reading, unless test clocks are installed. State that
 * outlives a call is small: the last device count, one random state per thread and one lock shared
 * by everyone who asks for the static section.
 */
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "SmeMemory.h"
#include "SmeOs.h"
#include "SmeOsTest.h"
#include "SmeString.h"

namespace {

#ifdef VANDREL_TEST_HOOKS
// Holds only the pointer, so the clock table a test installs must stay alive until null is stored
// again.
std::atomic<const SmeOsClocks*> s_testClocks{nullptr};
std::atomic<uint32_t> s_testVersion{0}; // major << 16 | minor, 0 for the real one
#endif

// Never freed; usable before any constructor runs.
SmeCriticalSection s_staticSection = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};

// -1 means no count was taken yet; a real count is never negative, so the two can't be confused.
int s_lastDeviceCount = -1;

// Handles are shifted by one because descriptor 0 is valid: it becomes handle 1, which leaves null
// free to mean no file.
int FdFromHandle(void* handle) {
    return (int)(intptr_t)handle - 1;
}

// The seconds are widened to 64 bits before the multiplication, which would overflow 32 bits from
// 5 seconds on. The monotonic clock doesn't jump when the wall clock is set.
uint64_t MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. False when dst is too small.
bool Utf16ToUtf8(const char16_t* src, char* dst, size_t dstSize) {
    size_t used = 0;
    for (; *src; ++src) {
        uint32_t c = *src;
        // Looking at src[1] stays inside the string, since the current unit isn't the terminator.
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra increment skips
        // the second half of the pair.
        if (c >= 0xD800 && c < 0xDC00 && src[1] >= 0xDC00 && src[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (src[1] - 0xDC00);
            ++src;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        char bytes[4];
        size_t n;
        if (c < 0x80) {
            bytes[0] = (char)c;
            n = 1;
        } else if (c < 0x800) {
            bytes[0] = (char)(0xC0 | (c >> 6));
            bytes[1] = (char)(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            bytes[0] = (char)(0xE0 | (c >> 12));
            bytes[1] = (char)(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = (char)(0x80 | (c & 0x3F));
            n = 3;
        } else {
            bytes[0] = (char)(0xF0 | (c >> 18));
            bytes[1] = (char)(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = (char)(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = (char)(0x80 | (c & 0x3F));
            n = 4;
        }
        // Equality fails too, which keeps a byte for the terminator: with dstSize 4, three ASCII
        // letters fit and a fourth is refused. On failure dst has no terminator and must not be
        // read as a string.
        if (used + n >= dstSize) return false;
        std::memcpy(dst + used, bytes, n);
        used += n;
    }
    dst[used] = 0;
    return true;
}

// Playback plus capture devices, as the sound card driver lists them.
int CountAudioDevices() {
    FILE* file = std::fopen("/proc/asound/pcm", "r");
    // Without the driver's list the answer is zero devices, not an error.
    if (!file) return 0;
    int count = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        // The two words are tested separately, so a line that offers both directions adds two.
        if (SmeStrFind(line, "playback")) ++count;
        if (SmeStrFind(line, "capture")) ++count;
    }
    std::fclose(file);
    return count;
}

} // namespace

#ifdef VANDREL_TEST_HOOKS
void SmeOsSetClocksForTest(const SmeOsClocks* clocks) {
    s_testClocks.store(clocks);
}
#endif

SmeResult SmeOsFileOpen(const void* name, int, bool wide, uint32_t* size, void** handle) {
    if (!name || !size || !handle) return SME_ERR_INVALID_PARAM;
    char path[4096];
    const char* narrow = (const char*)name;
    if (wide) {
        if (!Utf16ToUtf8((const char16_t*)name, path, sizeof path)) return SME_ERR_FILE_NOT_FOUND;
        narrow = path;
    }
    int fd = open(narrow, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // These errors mean the name leads to no file; others, such as a denied permission, mean a
        // file that can't be used. errno is read before another call can change it.
        bool missing = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG || errno == EINVAL;
        return missing ? SME_ERR_FILE_NOT_FOUND : SME_ERR_FILE_BAD;
    }
    // Shared for reading: a writer holding an exclusive lock refuses us.
    struct flock lock = {};
    // A zero length, left by the initialiser, stretches the lock from the start to the end of the
    // file, however far it grows.
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    struct stat info;
    // Directories and pipes are refused, and so is a size that wouldn't fit the 32-bit result. The
    // lock belongs to the open file description, so closing another descriptor of the same file in
    // this process doesn't drop it.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0xFFFFFFFF ||
        fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        close(fd);
        return SME_ERR_FILE_BAD;
    }
    *size = (uint32_t)info.st_size;
    *handle = (void*)(intptr_t)(fd + 1);
    return SME_OK;
}

SmeResult SmeOsFileClose(void* handle) {
    if (!handle || close(FdFromHandle(handle)) != 0) return SME_ERR_FILE_BAD;
    return SME_OK;
}

// Loops because one system read may return less than asked. Reaching the end early still reports
// the bytes that arrived: asking for 100 with 60 left gives SME_ERR_FILE_EOF and a count of 60.
// After a read error the count stays 0, even if some bytes were already stored.
SmeResult SmeOsFileRead(void* handle, void* buffer, uint32_t bytes, uint32_t* read) {
    if (read) *read = 0;
    if (!handle) return SME_ERR_FILE_BAD;
    uint32_t done = 0;
    while (done < bytes) {
        ssize_t got = ::read(FdFromHandle(handle), (char*)buffer + done, bytes - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return SME_ERR_FILE_BAD;
        if (got == 0) break;
        done += (uint32_t)got;
    }
    if (read) *read = done;
    return done < bytes ? SME_ERR_FILE_EOF : SME_OK;
}

// Seeking past the end succeeds; the next read then gets no bytes and answers SME_ERR_FILE_EOF.
SmeResult SmeOsFileSeek(void* handle, uint32_t offset) {
    if (!handle || lseek(FdFromHandle(handle), (off_t)offset, SEEK_SET) < 0) return SME_ERR_FILE_BAD;
    return SME_OK;
}

SmeResult SmeOsFileFullPathFits(const void* name, bool wide, uint32_t maxChars) {
    if (!name) return SME_ERR_INVALID_PARAM;
    char path[4096];
    const char* narrow = (const char*)name;
    if (wide) {
        if (!Utf16ToUtf8((const char16_t*)name, path, sizeof path)) return SME_ERR_INVALID_PARAM;
        narrow = path;
    }
    size_t chars = SmeStrLen(narrow);
    if (narrow[0] != '/') {
        char folder[4096];
        if (!getcwd(folder, sizeof folder)) return SME_ERR_INVALID_PARAM;
        // A relative name is measured as if joined to the working folder, with one more for the
        // slash: "a.wav" in "/home" counts 5 + 5 + 1 = 11. Lengths are in UTF-8 bytes, also for
        // wide names.
        chars += SmeStrLen(folder) + 1;
    }
    return chars > maxChars ? SME_ERR_INVALID_PARAM : SME_OK;
}

// The cut to 32 bits makes this clock wrap after about 71 minutes, so compare two readings by
// unsigned subtraction.
SmeResult SmeOsTimeGetUs(uint32_t* us) {
    if (!us) return SME_ERR_INVALID_PARAM;
#ifdef VANDREL_TEST_HOOKS
    if (const SmeOsClocks* clocks = s_testClocks.load()) {
        *us = clocks->us();
        return SME_OK;
    }
#endif
    *us = (uint32_t)(MonotonicNs() / 1000);
    return SME_OK;
}

// Wraps after about 49.7 days; SmeOsTimeGetMs64 gives the same clock without the cut.
SmeResult SmeOsTimeGetMs(uint32_t* ms) {
    if (!ms) return SME_ERR_INVALID_PARAM;
#ifdef VANDREL_TEST_HOOKS
    if (const SmeOsClocks* clocks = s_testClocks.load()) {
        *ms = clocks->ms();
        return SME_OK;
    }
#endif
    *ms = (uint32_t)(MonotonicNs() / 1000000);
    return SME_OK;
}

SmeResult SmeOsTimeGetMs64(uint64_t* ms) {
    if (!ms) return SME_ERR_INVALID_PARAM;
#ifdef VANDREL_TEST_HOOKS
    if (const SmeOsClocks* clocks = s_testClocks.load()) {
        *ms = clocks->ms64();
        return SME_OK;
    }
#endif
    *ms = MonotonicNs() / 1000000;
    return SME_OK;
}

SmeResult SmeOsSleep(uint32_t ms) {
    timespec wait = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
    // An interrupted sleep writes the remaining time back into wait, so the loop continues with
    // the rest instead of starting over.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    return SME_OK;
}

SmeResult SmeOsGetThreadId(uint32_t* id) {
    if (!id) return SME_ERR_INVALID_PARAM;
    *id = (uint32_t)syscall(SYS_gettid);
    return SME_OK;
}

namespace {

// Each thread starts from 1 and so draws the same sequence, whatever other threads draw.
thread_local uint32_t t_randomState = 1;

} // namespace

int SmeOsRand() {
    // Unsigned arithmetic wraps by design. Only bits 16 to 30 are returned, a range of 0 to 32767:
    // from state 1 the next state is 2745024 and the result 41.
    t_randomState = t_randomState * 214013u + 2531011u;
    return (int)((t_randomState >> 16) & 0x7FFF);
}

#ifdef VANDREL_TEST_HOOKS
void SmeOsSeedRandomForTest(uint32_t seed) {
    t_randomState = seed;
}
#endif

// Both kinds of section are recursive, so a thread may enter again while inside and must leave as
// often as it entered.
SmeResult SmeOsCriticalSectionCreate(SmeCriticalSection** section, bool isStatic) {
    if (!section) return SME_ERR_INVALID_PARAM;
    if (isStatic) {
        *section = &s_staticSection;
        return SME_OK;
    }
    SmeCriticalSection* created = (SmeCriticalSection*)SME_MEM_ALLOC(sizeof(SmeCriticalSection));
    if (!created) return SME_ERR_MEMORY;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&created->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    *section = created;
    return SME_OK;
}

SmeResult SmeOsCriticalSectionDelete(SmeCriticalSection* section) {
    if (!section) return SME_ERR_INVALID_PARAM;
    // The static section is shared and isn't heap memory, so deleting it succeeds without touching
    // it.
    if (section == &s_staticSection) return SME_OK;
    pthread_mutex_destroy(&section->mutex);
    SME_MEM_FREE(section);
    return SME_OK;
}

SmeResult SmeOsCriticalSectionEnter(SmeCriticalSection* section) {
    if (!section) return SME_ERR_INVALID_PARAM;
    pthread_mutex_lock(&section->mutex);
    return SME_OK;
}

SmeResult SmeOsCriticalSectionLeave(SmeCriticalSection* section) {
    if (!section) return SME_ERR_INVALID_PARAM;
    pthread_mutex_unlock(&section->mutex);
    return SME_OK;
}

SmeResult SmeOsLibraryLoad(const char* name, void** handle) {
    if (!name || !handle) return SME_ERR_INVALID_PARAM;
    *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    return *handle ? SME_OK : SME_ERR_FILE_NOT_FOUND;
}

SmeResult SmeOsLibrarySymbol(void* handle, const char* name, void** address) {
    if (!handle || !name || !address) return SME_ERR_INVALID_PARAM;
    *address = dlsym(handle, name);
    return *address ? SME_OK : SME_ERR_UNSUPPORTED;
}

SmeResult SmeOsLibraryFree(void* handle) {
    if (!handle || dlclose(handle) != 0) return SME_ERR_INVALID_PARAM;
    return SME_OK;
}

#ifdef VANDREL_TEST_HOOKS
void SmeOsSetVersionForTest(uint32_t major, uint32_t minor) {
    // The minor number must fit 16 bits, or it would spill into the major one. Version 6.1 is
    // stored as 0x60001.
    s_testVersion.store(major << 16 | minor);
}
#endif

SmeResult SmeOsGetVersion(uint32_t* major, uint32_t* minor) {
    if (!major || !minor) return SME_ERR_INVALID_PARAM;
    uint32_t version = 10 << 16;
#ifdef VANDREL_TEST_HOOKS
    if (uint32_t test = s_testVersion.load()) version = test;
#endif
    *major = version >> 16;
    *minor = version & 0xFFFF;
    return SME_OK;
}

SmeResult SmeOsCheckDeviceChange(bool* changed) {
    if (!changed) return SME_ERR_INVALID_PARAM;
    int count = CountAudioDevices();
    *changed = s_lastDeviceCount != -1 && count != s_lastDeviceCount;
    s_lastDeviceCount = count;
    return SME_OK;
}
