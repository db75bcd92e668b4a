/*
 * Gathers facts about the machine, the system and the user from CPUID, system calls and
 * /etc/os-release. The main record is built from zeroed memory, with graphics and sound details
 * copied from static storage that the two setters fill, so these must run before a report that
 * should show them. The clock speed is measured apart, because that keeps the thread busy for over
 * 100 ms. Text queries fall back to a default or an empty string when the source fails.
 */
#include <cpuid.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// Written once by the graphics and sound set-up, read later by reports.
OsGraphicsInfo s_graphics;
char s_soundDevice[24];
char s_soundOutput[16];
// Three numbers packed into one word by OsSetSoundInfo.
uint32_t s_soundWord;

// Leaves the fields untouched when CPUID gives nothing, so the caller must have zeroed the record.
void ReadCpu(OsSystemInfo* info) {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return;
    // Leaf 0 gives the vendor in the order EBX, EDX, ECX: "Genu", "ineI", "ntel". The twelve bytes
    // carry no terminator.
    std::memcpy(info->cpuVendor, &ebx, 4);
    std::memcpy(info->cpuVendor + 4, &edx, 4);
    std::memcpy(info->cpuVendor + 8, &ecx, 4);
    // Leaf 0 returns the highest basic leaf in EAX; leaf 1 is read only if it exists.
    if (eax < 1) return;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    // Keeps stepping, model and family, four bits each, without the extended fields: 0x906EA
    // becomes 0x6EA.
    info->cpuSignature = (uint16_t)(eax & 0xFFF);
    struct Bit {
        unsigned* reg;
        unsigned bit;
        unsigned feature;
    };
    // The entries point at the register variables, so the loop must run before the extended leaf
    // below overwrites them.
    const Bit bits[] = {
        {&edx, 15, OS_CPU_FEATURE_CMOV}, {&ecx, 7, OS_CPU_FEATURE_EST},  {&edx, 28, OS_CPU_FEATURE_HTT},
        {&edx, 23, OS_CPU_FEATURE_MMX},  {&edx, 18, OS_CPU_FEATURE_PSN}, {&edx, 25, OS_CPU_FEATURE_SSE},
        {&edx, 26, OS_CPU_FEATURE_SSE2}, {&ecx, 0, OS_CPU_FEATURE_SSE3}, {&edx, 4, OS_CPU_FEATURE_TSC},
    };
    unsigned features = 0;
    for (const Bit& b : bits)
        if (*b.reg & (1u << b.bit)) features |= b.feature;
    if (!std::memcmp(info->cpuVendor, "AuthenticAMD", 12) &&
        (unsigned)__get_cpuid_max(0x80000000, nullptr) >= 0x80000001) {
        __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx);
        if (edx & 0x80000000) features |= OS_CPU_FEATURE_3DNOW;
    }
    info->cpuFeatures = (uint16_t)features;
}

// The count wraps after about 49.7 days; unsigned subtraction still gives the right difference
// across a wrap.
unsigned TickMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned)((uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000);
}

// Counts time-stamp ticks over at least 100 ms at the highest priority the process may take.
uint16_t MeasureClockMhz() {
    int oldNice = getpriority(PRIO_PROCESS, 0);
    int oldPolicy;
    sched_param oldParam;
    pthread_getschedparam(pthread_self(), &oldPolicy, &oldParam);
    sched_param fifo = {};
    fifo.sched_priority = sched_get_priority_max(SCHED_FIFO);
    int threadRc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
    int niceRc = setpriority(PRIO_PROCESS, 0, -20);
    // Raising the priority needs privileges; without them the measurement simply goes on at normal
    // priority.
    if (threadRc || niceRc) LogMsgA(LOG_TYPE_DEBUG, "Clock measure: priority not raised (%d, %d)", threadRc, niceRc);

    unsigned start = TickMs();
    // Waits for the millisecond to change, so that the interval starts close to a tick boundary.
    while (TickMs() == start) {
    }
    start = TickMs();
    uint64_t counter = __rdtsc();
    unsigned elapsed;
    while ((elapsed = TickMs() - start) < 100) {
    }
    uint64_t ticks = __rdtsc() - counter;

    // Only what was actually raised is put back.
    if (!threadRc) pthread_setschedparam(pthread_self(), oldPolicy, &oldParam);
    if (!niceRc) setpriority(PRIO_PROCESS, 0, oldNice);
    // Ticks per microsecond are MHz. Adding 100 * elapsed lifts the quotient by 0.1 before it is
    // cut: at 100 ms, 299,995,000 ticks give 3000, but 299,950,000 give 2999.
    return (uint16_t)((ticks + 100ull * elapsed) / (1000ull * elapsed));
}

} // namespace

void OsGetSystemInfoNoClock(OsSystemInfo* info) {
    // Fields not set below stay zero, among them the clock speed and, without CPUID, the processor
    // fields.
    std::memset(info, 0, sizeof *info);
    info->version = OS_SYSTEM_INFO_VERSION;
    info->size = sizeof *info;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure; the record then says one processor.
    info->processors = (uint16_t)(processors > 0 ? processors : 1);
    ReadCpu(info);
    // Linux reports itself as the newest Windows version the client knows, so every version check takes the
    // newest branch.
    info->osMajor = 10;
    info->osMinor = 0;
    info->osBuild = 0;
    ExeMemoryStatus memory;
    ExeGetMemoryStatus(&memory);
    info->memoryMb = memory.totalPhysMb;
    info->directXLevel = OS_DIRECTX_LEVEL_9;
    info->adapterValue1 = s_graphics.value1;
    info->adapterValue2 = s_graphics.value2;
    info->videoMemoryMb = s_graphics.videoMemoryMb;
    StrCopyA(info->adapterDescription, s_graphics.description, sizeof info->adapterDescription);
    StrCopyA(info->adapterText2, s_graphics.text, sizeof info->adapterText2);
    StrCopyA(info->soundDeviceName, s_soundDevice, sizeof info->soundDeviceName);
    StrCopyA(info->soundOutputName, s_soundOutput, sizeof info->soundOutputName);
    info->soundWord = s_soundWord;
}

void OsGetSystemInfo(OsSystemInfo* info) {
    OsGetSystemInfoNoClock(info);
    // The measurement reads the time-stamp counter; a processor without one keeps a clock speed of
    // 0.
    if (info->cpuFeatures & OS_CPU_FEATURE_TSC) info->cpuClockMhz = MeasureClockMhz();
}

void OsSetGraphicsInfo(const OsGraphicsInfo* info) {
    s_graphics = *info;
    // The block's texts need not be terminated; the record's copies always are.
    s_graphics.description[sizeof s_graphics.description - 1] = 0;
    s_graphics.text[sizeof s_graphics.text - 1] = 0;
}

void OsSetSoundInfo(const char* deviceName, const char* outputName, unsigned a, unsigned b, unsigned c) {
    StrCopyA(s_soundDevice, deviceName, sizeof s_soundDevice);
    StrCopyA(s_soundOutput, outputName, sizeof s_soundOutput);
    // c takes bits 0 to 3, a bits 4 to 15, b the bits from 16: a = 0x123, b = 2, c = 5 give
    // 0x21235. Nothing is masked, so c must stay below 16 and a below 4096 to keep the parts
    // separate.
    s_soundWord = c | ((a | b << 12) << 4);
}

void OsGetKernelRelease(char* dst, unsigned chars) {
    utsname name;
    StrCopyA(dst, uname(&name) ? "" : name.release, chars);
}

void OsGetOsName(char* dst, unsigned chars) {
    // The default is stored first and replaced only by a PRETTY_NAME that is not empty.
    StrCopyA(dst, "Linux", chars);
    FILE* file = fopen("/etc/os-release", "re");
    if (!file) return;
    char line[256];
    while (fgets(line, sizeof line, file)) {
        if (strncmp(line, "PRETTY_NAME=", 12)) continue;
        char* value = line + 12;
        value[strcspn(value, "\n")] = 0;
        size_t length = strlen(value);
        // At least two characters are required, so that a lone quote is not taken as both the
        // opening and the closing one.
        if (length >= 2 && (value[0] == '"' || value[0] == '\'') && value[length - 1] == value[0]) {
            value[length - 1] = 0;
            ++value;
        }
        if (*value) StrCopyA(dst, value, chars);
        break;
    }
    fclose(file);
}

void OsGetCpuBrand(char* dst, unsigned chars) {
    unsigned regs[12];
    // The brand takes three leaves of 16 bytes, 48 in all. The extra byte ends a text that fills
    // them, and padding spaces are trimmed at both ends.
    if ((unsigned)__get_cpuid_max(0x80000000, nullptr) >= 0x80000004) {
        for (unsigned i = 0; i < 3; ++i)
            __get_cpuid(0x80000002 + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2], &regs[4 * i + 3]);
        char brand[sizeof regs + 1];
        std::memcpy(brand, regs, sizeof regs);
        brand[sizeof regs] = 0;
        const char* start = brand;
        while (*start == ' ')
            ++start;
        for (char* end = brand + StrLenA(brand); end > start && end[-1] == ' ';)
            *--end = 0;
        if (*start) {
            StrCopyA(dst, start, chars);
            return;
        }
    }
    // Without a brand the vendor name serves; the variant without the clock avoids the 100 ms
    // measurement.
    OsSystemInfo info;
    OsGetSystemInfoNoClock(&info);
    char vendor[sizeof info.cpuVendor + 1];
    std::memcpy(vendor, info.cpuVendor, sizeof info.cpuVendor);
    vendor[sizeof info.cpuVendor] = 0;
    StrCopyA(dst, vendor, chars);
}

void OsGetComputerName(unsigned chars, char16_t* dst) {
    char name[256];
    if (gethostname(name, sizeof name)) name[0] = 0;
    // gethostname need not terminate a name that it had to cut.
    name[sizeof name - 1] = 0;
    StrAnsiToUnicode(dst, name, chars);
}

void OsGetUserName(unsigned chars, char16_t* dst) {
    passwd entry;
    passwd* found = nullptr;
    char buffer[1024];
    char name[257] = "";
    // A missing entry is no error: the call returns 0 with found null. The entry's strings lie in
    // buffer, so the name is copied out.
    if (!getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) && found)
        StrCopyA(name, found->pw_name, sizeof name);
    StrAnsiToUnicode(dst, name, chars);
}

// Fills the whole buffer or zeroes it and returns false, so no partly random result is left
// behind.
bool OsGetRandomBytes(void* buffer, unsigned bytes) {
    uint8_t* dst = (uint8_t*)buffer;
    for (unsigned done = 0; done < bytes;) {
        // May deliver fewer bytes than asked, hence the loop; with flags 0 it waits until the
        // kernel's generator is initialised.
        ssize_t got = getrandom(dst + done, bytes - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            std::memset(dst, 0, bytes);
            return false;
        }
        done += (unsigned)got;
    }
    return true;
}

// Needs room for 16 bytes, which are all zero after a failure. The fixed bits replace random ones:
// byte 7 of 0xB7 becomes 0x47, byte 8 of 0xF1 becomes 0xB1.
bool OsCreateGuid(void* guid) {
    uint8_t* bytes = (uint8_t*)guid;
    if (!OsGetRandomBytes(bytes, 16)) return false;
    // A random GUID: version 4 in the top bits of the third field (little-endian), variant 10 in byte 8.
    bytes[7] = (uint8_t)((bytes[7] & 0x0F) | 0x40);
    bytes[8] = (uint8_t)((bytes[8] & 0x3F) | 0x80);
    return true;
}
