// The engine's only way to the operating system: files, clocks, sleeping, critical sections, libraries and the
// audio-device check. Threads are SmeThread.h, wake-up objects MeteredSection.h, strings SmeString.h.
#pragma once
#include <cstdint>
#include <pthread.h>

#include "SmeResult.h"

// Recursive, like the platform critical section it stands for.
struct SmeCriticalSection {
    pthread_mutex_t mutex;
};

// Read-only files with 8-bit (UTF-8) or 16-bit (UTF-16) names. A handle is never null.
SmeResult SmeOsFileOpen(const void* name, int reserved, bool wide, uint32_t* size, void** handle);
SmeResult SmeOsFileClose(void* handle);
SmeResult SmeOsFileRead(void* handle, void* buffer, uint32_t bytes, uint32_t* read);
SmeResult SmeOsFileSeek(void* handle, uint32_t offset);
// 37 when the name made absolute (from the working folder) would be longer than `maxChars` characters.
SmeResult SmeOsFileFullPathFits(const void* name, bool wide, uint32_t maxChars);

SmeResult SmeOsTimeGetUs(uint32_t* us);
SmeResult SmeOsTimeGetMs(uint32_t* ms);
// The same clock in 64 bits: it never wraps, so rates times it need no care at the 32-bit turn (49.7 days).
SmeResult SmeOsTimeGetMs64(uint64_t* ms);
SmeResult SmeOsSleep(uint32_t ms);
SmeResult SmeOsGetThreadId(uint32_t* id);

// The engine's rand(): 15 bits of a linear congruential generator whose state belongs to the calling thread and
// starts at 1, so the mixer's noise and the client's channel defaults never draw from one sequence.
int SmeOsRand();

// With isStatic the one process-wide section is returned, which is never freed (it guards the memory pool).
SmeResult SmeOsCriticalSectionCreate(SmeCriticalSection** section, bool isStatic);
SmeResult SmeOsCriticalSectionDelete(SmeCriticalSection* section);
SmeResult SmeOsCriticalSectionEnter(SmeCriticalSection* section);
SmeResult SmeOsCriticalSectionLeave(SmeCriticalSection* section);

// Holds a section for a scope; a null section is not taken.
class SmeCriticalSectionScope {
public:
    explicit SmeCriticalSectionScope(SmeCriticalSection* section) : m_section(section) {
        if (m_section) SmeOsCriticalSectionEnter(m_section);
    }
    ~SmeCriticalSectionScope() {
        if (m_section) SmeOsCriticalSectionLeave(m_section);
    }
    SmeCriticalSectionScope(const SmeCriticalSectionScope&) = delete;
    SmeCriticalSectionScope& operator=(const SmeCriticalSectionScope&) = delete;

private:
    SmeCriticalSection* m_section;
};

SmeResult SmeOsLibraryLoad(const char* name, void** handle);
SmeResult SmeOsLibrarySymbol(void* handle, const char* name, void** address);
SmeResult SmeOsLibraryFree(void* handle);

// A periodic timer: a thread of its own calls the callback every period, at absolute times, so that late ticks
// do not move later ones. Periods outside 1..1,000,000 ms, or no thread: 60.
struct SmeOsTimer;
typedef void (*SmeOsTimerCallback)(void* userData);
SmeResult SmeOsTimerSetEvent(uint32_t periodMs, SmeOsTimerCallback callback, void* userData, SmeOsTimer** timer);
// Returns once no tick runs any more; the timer is freed.
SmeResult SmeOsTimerKillEvent(SmeOsTimer* timer);

// The platform's version: 10.0 here, so every version test takes its newest branch.
SmeResult SmeOsGetVersion(uint32_t* major, uint32_t* minor);

// True when the number of playback plus capture devices differs from the previous check; the first check
// reports false.
SmeResult SmeOsCheckDeviceChange(bool* changed);
