// Calendar conversions of file times (100-ns units since 1601-01-01 UTC), the servers' day-and-minute
// stamps, the user's clock style and the high-resolution counter.
#pragma once
#include <cstdint>

struct OsTimeDesc {
    int year;
    int month;     // 1-12
    int day;       // 1-31
    int dayOfWeek; // 0 = Sunday
    int hour;
    int minute;
    int second;
};

enum : unsigned {
    OS_TIME_CLOCK_24_HOUR = 1,
    OS_TIME_CLOCK_MARKER = 2,     // an AM/PM marker is shown
    OS_TIME_CLOCK_TWO_DIGITS = 4, // hours written with two digits
};

// Low 16 bits days since 1900-01-01, high 16 bits minutes since midnight.
uint64_t OsTimeDayMinutesToFileTime(unsigned dayMinutes);
void OsTimeToDesc(uint64_t fileTime, OsTimeDesc* desc);      // UTC
void OsTimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc); // the process's time zone
uint64_t OsTimeDescToFileTime(const OsTimeDesc* desc);       // 0 when the fields form no valid time
unsigned OsTimeGetClockFormat();                             // OS_TIME_CLOCK_ bits of the locale's time format

uint64_t OsTimeGetTicks();
uint64_t OsTimeTicksToMs(uint64_t ticks);
unsigned OsTimeTicksToUs(uint64_t ticks); // the low 32 bits: callers pass differences of ticks
