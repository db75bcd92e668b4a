/*
 * Builds coded strings for dates, months, clock times and time spans. Each function splits a time
 * or a count of seconds into its parts, picks the text id of a pattern and hands both to
 * TextEncode as pairs of a slot number and a value, closed by a 0. Names of days, months and units
 * are encoded first and go in as values themselves. Parts that need a fixed width pass through
 * TwoDigits.
 */
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstLocal.h"

namespace {

enum : TextStringId {
    TEXT_SHORT_DATE = 1630,
    TEXT_DATE = 1631,
    TEXT_AM = 1632,
    TEXT_PM = 1633,
    TEXT_CLOCK_AM_PM = 1634,
    TEXT_ELAPSED = 1635,
    TEXT_UNIT_MINUTES = 1637,
    TEXT_UNIT_HOURS = 1638,
    TEXT_DURATION_HOURS = 31895,
    TEXT_DURATION_MINUTES = 31896,
    TEXT_HOURS_MINUTES = 59835,
    TEXT_SHORT_DATE_OTHER = 61774,
    TEXT_CLOCK = 100275,
};

// The long and the short name of each month; there is no month 0.
const TextStringId s_monthStr[13][2] = {
    {0, 0},       {1606, 1618}, {1607, 1619}, {1608, 1620}, {1609, 1621}, {1610, 1622}, {1611, 1623},
    {1612, 1624}, {1613, 1625}, {1614, 1626}, {1615, 1627}, {1616, 1628}, {1617, 1629},
};
// By day of the week, 0 Sunday.
const TextStringId s_dayStr[7] = {1592, 1593, 1594, 1595, 1596, 1597, 1598};
// Seconds, minutes, hours, days, weeks, months, years.
const TextStringId s_unitStrs[7] = {1636, 1637, 1638, 1639, 1640, 1641, 1642};

struct TwoDigits {
    // The width is a minimum: 5 becomes "05", while 120 hours stay "120". The largest 32-bit value
    // has ten digits, which fit the buffer with the terminator.
    explicit TwoDigits(unsigned value, const char16_t* format = u"%02u") {
        StrPrintf(text, arrsize(text), format, value);
    }
    char16_t text[12];
};

} // namespace

const CodedString* ConstTimeGetDateText(uint64_t time) {
    OsTimeDesc desc;
    OsTimeToLocalDesc(time, &desc);
    unsigned month = (unsigned)desc.month;
    unsigned dayOfWeek = (unsigned)desc.dayOfWeek;
    // Months count from 1, so entry 0 of the table is only a filler and must not be reached.
    ASSERT(month);
    ASSERT(month < arrsize(s_monthStr));
    ASSERT(dayOfWeek < arrsize(s_dayStr));
    const CodedString* dayName = TextEncodeId(s_dayStr[dayOfWeek]);
    const CodedString* monthName = TextEncodeId(s_monthStr[month][0]);
    return TextEncode(TEXT_DATE, 10, dayName, 2, desc.day, 12, monthName, 4, desc.year, 0);
}

const CodedString* ConstTimeGetShortDateText(uint64_t time, bool flag) {
    OsTimeDesc desc;
    OsTimeToLocalDesc(time, &desc);
    return TextEncode(flag ? TEXT_SHORT_DATE : TEXT_SHORT_DATE_OTHER, 2, desc.day, 3, desc.month, 4, desc.year, 0);
}

const CodedString* ConstTimeGetDurationText(unsigned seconds) {
    unsigned hours = seconds / 3600;
    // For 3725 seconds the parts are "01", "02" and "05"; for 59 seconds there is no hour and the
    // shorter pattern gets "00" and "59".
    TwoDigits minuteText(seconds / 60 % 60);
    TwoDigits secondText(seconds % 60);
    if (!hours) return TextEncode(TEXT_DURATION_MINUTES, 8, minuteText.text, 9, secondText.text, 0);
    TwoDigits hourText(hours);
    return TextEncode(TEXT_DURATION_HOURS, 7, hourText.text, 8, minuteText.text, 9, secondText.text, 0);
}

const CodedString* ConstTimeGetElapsedText(const ConstSimpleElapsedDesc& simpleElapsedDesc) {
    ASSERT(simpleElapsedDesc.timeUnit < arrsize(s_unitStrs));
    const CodedString* unitName = TextEncodeId(s_unitStrs[simpleElapsedDesc.timeUnit]);
    return TextEncode(TEXT_ELAPSED, 1, simpleElapsedDesc.count, 10, unitName, 0);
}

const CodedString* ConstTimeGetElapsedTextOf(unsigned seconds) {
    ConstSimpleElapsedDesc desc;
    // Reduces the seconds to one unit and a count; the unit indexes s_unitStrs, so both must keep
    // the same order.
    TimeSpanToUnits(seconds, &desc.timeUnit, &desc.count);
    return ConstTimeGetElapsedText(desc);
}

const CodedString* ConstTimeGetHoursMinutesText(unsigned seconds) {
    const CodedString* hoursName = TextEncodeId(TEXT_UNIT_HOURS);
    const CodedString* minutesName = TextEncodeId(TEXT_UNIT_MINUTES);
    // Leftover seconds are dropped: 3725 gives 1 hour and 2 minutes. Zero hours are still passed.
    return TextEncode(TEXT_HOURS_MINUTES, 1, seconds / 3600, 10, hoursName, 2, seconds / 60 % 60, 11, minutesName, 0);
}

const CodedString* ConstTimeGetMonthName(unsigned month, bool shortName) {
    ASSERT(month);
    ASSERT(month < arrsize(s_monthStr));
    return TextEncodeId(s_monthStr[month][shortName ? 1 : 0]);
}

const CodedString* ConstTimeGetClockText(uint64_t time, unsigned flags) {
    OsTimeDesc desc;
    if (flags & CONST_TIME_UTC)
        OsTimeToDesc(time, &desc);
    else
        OsTimeToLocalDesc(time, &desc);
    bool use24 = flags & OS_TIME_CLOCK_24_HOUR;
    bool showAmPm = flags & OS_TIME_CLOCK_MARKER;
    // A marker makes sense only beside a 12-hour clock, so the two flags exclude each other.
    ASSERT(!showAmPm || !use24);
    unsigned hour = (unsigned)desc.hour;
    // On the 12-hour clock 0 and 12 both read 12, and 13 reads 1.
    if (!use24) hour = hour % 12 ? hour % 12 : 12;
    TwoDigits hourText(hour, (flags & OS_TIME_CLOCK_TWO_DIGITS) ? u"%02u" : u"%u");
    TwoDigits minuteText((unsigned)desc.minute);
    // Taken from desc.hour, since hour may already be folded to 1 to 12 and no longer tells
    // morning from afternoon.
    const CodedString* marker = TextEncodeId(desc.hour < 12 ? TEXT_AM : TEXT_PM);
    return TextEncode(showAmPm ? TEXT_CLOCK_AM_PM : TEXT_CLOCK, 7, hourText.text, 8, minuteText.text, 12, marker, 0);
}
