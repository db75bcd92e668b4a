/*
 * Checks the conversions between packed day and minute stamps, file times (100 ns steps since
 * 1601) and broken-down times, then how the clock style is derived from a strftime format, and
 * last the tick counter. Times are compared as text made by DescText, weekday included. An invalid
 * broken-down time converts to 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/Linux/OsTimeLocal.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"

namespace {

std::string DescText(const OsTimeDesc& d) {
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02d w%d %02d:%02d:%02d", d.year, d.month, d.day, d.dayOfWeek, d.hour,
             d.minute, d.second);
    return text;
}

} // namespace

TEST(OsTime, DayMinuteStamps) {
    // The low 16 bits count days from 1900-01-01 and the high 16 bits minutes of the day. Stamp 0
    // is thus 109207 days after 1601-01-01, at 864000000000 steps each.
    EXPECT_EQ(OsTimeDayMinutesToFileTime(0), 94354848000000000u);
    OsTimeDesc desc;
    // 1439 minutes are 23 * 60 + 59, the last minute of the day.
    OsTimeToDesc(OsTimeDayMinutesToFileTime(1439u << 16), &desc);
    EXPECT_EQ(DescText(desc), "1900-01-01 w1 23:59:00");
    OsTimeToDesc(OsTimeDayMinutesToFileTime(0xFFFF), &desc);
    EXPECT_EQ(DescText(desc), "2079-06-06 w2 00:00:00");
}

TEST(OsTime, DescConversions) {
    struct Case {
        OsTimeDesc desc;
        uint64_t fileTime; // 0: not a valid time
        const char* text;
    };
    // The weekday passed in is 0 throughout and does not matter; the one read back is computed
    // from the date. The invalid cases step just outside a range, such as February 29 in a common
    // year, second -1, or the day before file times begin.
    const Case cases[] = {
        {{2001, 1, 1, 0, 0, 0, 0}, TIME_EPOCH_FILETIME, "2001-01-01 w1 00:00:00"},
        {{1970, 1, 1, 0, 0, 0, 1}, 116444736010000000, "1970-01-01 w4 00:00:01"},
        {{2000, 2, 29, 0, 23, 59, 59}, 125963423990000000, "2000-02-29 w2 23:59:59"},
        {{2024, 12, 31, 0, 12, 30, 0}, 133801218000000000, "2024-12-31 w2 12:30:00"},
        {{2023, 2, 29, 0, 0, 0, 0}, 0, nullptr},
        {{2001, 13, 1, 0, 0, 0, 0}, 0, nullptr},
        {{2001, 0, 1, 0, 0, 0, 0}, 0, nullptr},
        {{2001, 4, 31, 0, 0, 0, 0}, 0, nullptr},
        {{2001, 1, 1, 0, 24, 0, 0}, 0, nullptr},
        {{2001, 1, 1, 0, 0, 60, 0}, 0, nullptr},
        {{2001, 1, 1, 0, 0, 0, -1}, 0, nullptr},
        {{1600, 12, 31, 0, 0, 0, 0}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DescText(c.desc));
        uint64_t fileTime = OsTimeDescToFileTime(&c.desc);
        if (c.text) {
            EXPECT_EQ(fileTime, c.fileTime);
            OsTimeDesc back;
            OsTimeToDesc(fileTime, &back);
            EXPECT_EQ(DescText(back), c.text);
            OsTimeToLocalDesc(fileTime, &back); // the tests run with TZ=UTC
            EXPECT_EQ(DescText(back), c.text);
        } else {
            EXPECT_EQ(fileTime, 0u);
        }
    }
}

TEST(OsTime, ClockStyleFromTheTimeFormat) {
    struct Case {
        const char* format;
        const char16_t* picture;
        unsigned style;
    };
    // In this table the style adds up from 1 for a 24-hour H, 2 for an AM/PM marker and 4 for a
    // doubled hour letter: "hh:mm:ss tt" is 4 + 2 = 6, and "H:mm" is 1. Minutes and seconds do not
    // count, and an empty picture gives 0.
    const Case cases[] = {
        {"%H:%M:%S", u"HH:mm:ss", 5},
        {"%k:%M", u"H:mm", 1},
        {"%l:%M %p", u"h:mm tt", 2},
        {"%I:%M:%S %p", u"hh:mm:ss tt", 6},
        {"%r", u"hh:mm:ss tt", 6},
        {"%T", u"HH:mm:ss", 5},
        {"%R", u"HH:mm", 5},
        {"%I:%M", u"hh:mm", 4},
        {"%Hh%M", u"HHmm", 5}, // literal letters dropped
        {"%p %I時%M分", u"tt hh時mm分", 6},
        {"%OH:%EM", u"HH:mm", 5},
        {"", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        char16_t picture[80];
        IOsTime::PictureFromFormat(picture, 80, c.format);
        EXPECT_EQ(std::u16string(picture), std::u16string(c.picture));
        EXPECT_EQ(IOsTime::ClockFormatFromPicture(picture), c.style);
    }
    // This depends on the locale of the machine, so only membership in the known styles can be
    // checked.
    unsigned style = OsTimeGetClockFormat();
    EXPECT_TRUE(style == 1 || style == 2 || style == 4 || style == 5 || style == 6) << style;
}

TEST(OsTime, Ticks) {
    // As many ticks as the frequency make one second, and a thousandth of them 1000 microseconds.
    EXPECT_EQ(OsTimeTicksToMs(EXE_TIME_COUNTER_FREQUENCY), 1000u);
    EXPECT_EQ(OsTimeTicksToUs(EXE_TIME_COUNTER_FREQUENCY / 1000), 1000u);
    uint64_t before = OsTimeGetTicks();
    // Two reads may fall on the same tick, so equality is allowed.
    EXPECT_GE(OsTimeGetTicks(), before);
}
