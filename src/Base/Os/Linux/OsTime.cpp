/*
 * Converts file times, counted in 100 ns units from 1601-01-01, to calendar fields and back, and
 * works out how the user's locale writes the time of day. Calendar work goes through day numbers
 * relative to 1970, which two inverse helpers map to and from year, month and day. The clock
 * format is found by turning the C library's time format into a Windows picture and then reading
 * its letters. Tick conversions scale a counter of fixed frequency.
 */
#include "Base/Os/OsTime.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/Linux/OsTimeLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"

constexpr uint64_t OS_TIME_PER_SECOND = 10000000;
constexpr uint64_t OS_TIME_PER_MINUTE = 600000000;
constexpr uint64_t OS_TIME_PER_DAY = 864000000000;
constexpr uint64_t OS_TIME_1900 = 94354848000000000; // 1900-01-01 00:00
constexpr int64_t OS_TIME_DAYS_1601_TO_1970 = 134774;
constexpr int OS_TIME_PICTURE_CHARS = 80;

// The low 16 bits count days from 1900-01-01, the high 16 bits minutes of the day: 0x003C0001 is
// one day and 60 minutes, 1900-01-02 01:00.
uint64_t OsTimeDayMinutesToFileTime(unsigned dayMinutes) {
    return (dayMinutes & 0xFFFF) * OS_TIME_PER_DAY + (dayMinutes >> 16) * OS_TIME_PER_MINUTE + OS_TIME_1900;
}

// Proleptic Gregorian day numbers relative to 1970-01-01, valid for every year the file time reaches.
static int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, so that a leap day comes last; January and February belong to
    // the year before.
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    // Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m:
    // May is 2, which gives 61, the days of March and April.
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days. 1970-01-01 is era 4, year 369, day 306, so 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years.
static void CivilFromDays(int64_t days, OsTimeDesc* desc) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    // Leap days are taken out before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399, where a plain division would give 400.
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    desc->day = (int)(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    desc->month = (int)(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    // January and February go back to the calendar year they were moved out of.
    desc->year = (int)(yearOfEra + era * 400 + (desc->month <= 2));
}

void OsTimeToDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    uint64_t seconds = fileTime / OS_TIME_PER_SECOND;
    uint64_t days = seconds / 86400;
    unsigned secondOfDay = (unsigned)(seconds % 86400);
    CivilFromDays((int64_t)days - OS_TIME_DAYS_1601_TO_1970, desc);
    desc->dayOfWeek = (int)((days + 1) % 7); // 1601-01-01 was a Monday
    desc->hour = (int)(secondOfDay / 3600);
    desc->minute = (int)(secondOfDay / 60 % 60);
    desc->second = (int)(secondOfDay % 60);
}

void OsTimeToLocalDesc(uint64_t fileTime, OsTimeDesc* desc) {
    ASSERT(desc);
    // Signed, so that times before 1970 become negative instead of wrapping.
    time_t unixTime = (time_t)((int64_t)(fileTime / OS_TIME_PER_SECOND) - OS_TIME_DAYS_1601_TO_1970 * 86400);
    tm local;
    if (!localtime_r(&unixTime, &local)) {
        // A time the C library cannot convert is shown in UTC.
        OsTimeToDesc(fileTime, desc);
        return;
    }
    desc->year = local.tm_year + 1900;
    desc->month = local.tm_mon + 1;
    desc->day = local.tm_mday;
    desc->dayOfWeek = local.tm_wday;
    desc->hour = local.tm_hour;
    desc->minute = local.tm_min;
    desc->second = local.tm_sec;
}

// Returns 0 when a field is out of range; dayOfWeek is ignored. The last year accepted, 30827,
// keeps the result below 2^63.
uint64_t OsTimeDescToFileTime(const OsTimeDesc* desc) {
    static const int s_monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int year = desc->year;
    if (year < 1601 || year > 30827 || desc->month < 1 || desc->month > 12) return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int monthDays = desc->month == 2 && !leap ? 28 : s_monthDays[desc->month - 1];
    if (desc->day < 1 || desc->day > monthDays) return 0;
    if (desc->hour < 0 || desc->hour > 23 || desc->minute < 0 || desc->minute > 59) return 0;
    if (desc->second < 0 || desc->second > 59) return 0;
    int64_t days = DaysFromCivil(year, desc->month, desc->day) + OS_TIME_DAYS_1601_TO_1970;
    return (uint64_t)days * OS_TIME_PER_DAY + (uint64_t)(desc->hour * 60 + desc->minute) * OS_TIME_PER_MINUTE +
           (uint64_t)desc->second * OS_TIME_PER_SECOND;
}

void IOsTime::PictureFromFormat(char16_t* picture, unsigned chars, const char* format) {
    struct Conversion {
        char code;
        const char* picture;
    };
    static const Conversion s_conversions[] = {
        {'H', "HH"}, {'k', "H"},           {'I', "hh"},       {'l', "h"},     {'p', "tt"}, {'P', "tt"}, {'M', "mm"},
        {'S', "ss"}, {'r', "hh:mm:ss tt"}, {'T', "HH:mm:ss"}, {'R', "HH:mm"}, {'%', "%"},  {'n', " "},  {'t', " "},
    };
    // Built in the eight-bit code page, whose literal text may hold any character.
    char narrow[OS_TIME_PICTURE_CHARS * 3];
    unsigned length = 0;
    auto append = [&](const char* text) {
        // One byte stays free for the terminator; longer text is cut.
        while (*text && length + 1 < sizeof narrow)
            narrow[length++] = *text++;
    };
    for (const char* cursor = format; *cursor; ++cursor) {
        char ch = *cursor;
        if (ch != '%') {
            bool letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
            const char text[2] = {ch, 0};
            if (!letter) append(text);
            continue;
        }
        ch = *++cursor;
        if (ch == 'E' || ch == 'O') ch = *++cursor; // alternative-digit modifiers
        // A format that ends inside a conversion stops here, before the loop could step past the
        // terminator.
        if (!ch) break;
        for (const Conversion& conversion : s_conversions) {
            if (conversion.code == ch) append(conversion.picture);
        }
    }
    narrow[length] = 0;
    StrAnsiToUnicode(picture, narrow, chars);
}

unsigned IOsTime::ClockFormatFromPicture(const char16_t* picture) {
    unsigned twoDigits = StrStrI(picture, u"hh") ? (unsigned)OS_TIME_CLOCK_TWO_DIGITS : 0;
    // A 24-hour picture reports no marker. "hh:mm:ss tt" has no capital H and so gives the
    // two-digit and marker bits.
    if (StrChr(picture, u'H')) return OS_TIME_CLOCK_24_HOUR | twoDigits;
    return twoDigits | (StrChr(picture, u't') ? (unsigned)OS_TIME_CLOCK_MARKER : 0);
}

unsigned OsTimeGetClockFormat() {
    locale_t locale = newlocale(LC_TIME_MASK, "", (locale_t)0);
    if (!locale) locale = newlocale(LC_TIME_MASK, "C", (locale_t)0);
    char16_t picture[OS_TIME_PICTURE_CHARS];
    // The format string belongs to the locale, so it is converted before the locale is freed.
    IOsTime::PictureFromFormat(picture, OS_TIME_PICTURE_CHARS, locale ? nl_langinfo_l(T_FMT, locale) : "%H:%M:%S");
    if (locale) freelocale(locale);
    return IOsTime::ClockFormatFromPicture(picture);
}

uint64_t OsTimeGetTicks() {
    return ExeTimeGetCounter();
}

uint64_t OsTimeTicksToMs(uint64_t ticks) {
    // Multiplied first, since dividing first would lose the part below a second.
    return ticks * 1000 / EXE_TIME_COUNTER_FREQUENCY;
}

unsigned OsTimeTicksToUs(uint64_t ticks) {
    // The result is 32 bits wide, enough for spans up to about 4294 seconds.
    return (unsigned)(ticks * 1000000 / EXE_TIME_COUNTER_FREQUENCY);
}
