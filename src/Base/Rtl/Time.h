// The program's clocks: a 32-bit millisecond tick, the system time as a file time (100-ns units since
// 1601-01-01 UTC), seconds and minutes since the program's epoch 2001-01-01 00:00 UTC, and a per-context
// virtual clock so that a recording plays back with the times it was recorded with. Also GUID texts.
#pragma once
#include <cstdint>

constexpr uint64_t TIME_EPOCH_FILETIME = 0x01C07385C89DC000;

// Ticks wrap (the first one lies within a minute of a wrap), so two ticks are only ever ordered by their
// signed difference: TimeMsDiff(a, b) < 0 when a is earlier than b. An elapsed time is a - b unsigned.
inline int TimeMsDiff(unsigned a, unsigned b) {
    return (int)(a - b);
}

// The context's virtual tick and time under the context clock once its time context is started,
// else the real clock.
unsigned TimeGetMs();
unsigned TimeGetMsReal();
uint64_t TimeGetFileTime();
unsigned TimeGetSeconds();
unsigned TimeGetMinutes();
unsigned TimeFileTimeToSeconds(uint64_t fileTime);
uint64_t TimeSecondsToFileTime(unsigned seconds);

// The event system drives these: the context clock is selected while event contexts exist, a context's
// start event starts its time context and each update advances it.
void TimeUseContextClock();
void TimeUseRealClock();
void TimeContextSetRealTime(uint64_t realTime, unsigned tick);
unsigned TimeContextAdvance(unsigned ms); // the new virtual tick

enum : unsigned {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS = 2,
    TIME_UNIT_DAYS = 3,
    TIME_UNIT_WEEKS = 4,
    TIME_UNIT_MONTHS = 5,
    TIME_UNIT_YEARS = 6,
};
// The largest unit the span reaches, with the truncated count of it.
void TimeSpanToUnits(unsigned seconds, unsigned* unit, unsigned* count);

// 16 bytes; the numbers in little-endian order in memory.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
// "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"
void GuidToString(const Guid* guid, unsigned chars, char16_t* buffer);
// That form (hyphens anywhere, an optional "0x"); false with the GUID zeroed when it does not parse.
bool GuidFromString(Guid* guid, const char* text);
