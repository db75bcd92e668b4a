/*
 * Checks clock readings, tick comparison, span units and GUID text against fixed numbers.
 * FakeClock supplies a known tick and file time, so values read through it can be compared
 * exactly. TimeUseContextClock and TimeUseRealClock choose which clock is read, and a context
 * clock must be started with TimeContextSetRealTime before it is read or advanced. Tests that
 * change the current context reset it before they end, because the tests share one process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Support/FakeClock.h"

namespace {

// One fake file time: 2001-01-02 00:01:30 UTC.
constexpr uint64_t kDayAndABit = TIME_EPOCH_FILETIME + (86400ull + 90) * 10000000;

std::u16string GuidText(const Guid& guid) {
    // The text has 36 characters, so 40 leaves room for the terminator.
    char16_t text[40];
    GuidToString(&guid, 40, text);
    return text;
}

} // namespace

TEST(Time, SecondsAndMinutesCountFromTheEpoch) {
    EXPECT_EQ(TimeSecondsToFileTime(0), 0x01C07385C89DC000u);
    EXPECT_EQ(TimeFileTimeToSeconds(0x01C07385C89DC000), 0u);
    EXPECT_EQ(TimeFileTimeToSeconds(TimeSecondsToFileTime(123456789)), 123456789u);

    FakeClock clock(1000, kDayAndABit);
    EXPECT_EQ(TimeGetFileTime(), kDayAndABit);
    EXPECT_EQ(TimeGetSeconds(), 86490u);
    // 86490 / 60 is 1441.5, and the half minute is dropped.
    EXPECT_EQ(TimeGetMinutes(), 1441u);
}

TEST(Time, TicksAreOrderedBySignedDifference) {
    FakeClock clock(0xFFFFFF00);
    unsigned before = TimeGetMs();
    FakeClock::Advance(0x200); // the tick wraps on the way whatever the offset
    unsigned after = TimeGetMs();
    EXPECT_EQ(after - before, 0x200u);
    EXPECT_GT(TimeMsDiff(after, before), 0);
    EXPECT_LT(TimeMsDiff(before, after), 0);
    // 0x00000005 - 0xFFFFFFFB is 10 modulo 2^32, which is positive when read as a signed number.
    EXPECT_GT(TimeMsDiff(0x00000005, 0xFFFFFFFB), 0); // unsigned order would say the opposite
    EXPECT_EQ(TimeGetMsReal(), after);
}

TEST(Time, ContextClockHoldsItsVirtualTick) {
    FakeClock clock(5000, kDayAndABit);
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContext* bare = PropContextCreate(PROP_CONTEXT_NO_SLOTS);
    PropContextSet(context);
    TimeUseContextClock();
    TimeContextSetRealTime(TIME_EPOCH_FILETIME, 777);

    // A full minute passes on the real clock, yet the virtual tick must stay at 777 until
    // TimeContextAdvance moves it.
    FakeClock::Advance(60000);
    EXPECT_EQ(TimeGetMs(), 777u);
    EXPECT_EQ(TimeGetFileTime(), TIME_EPOCH_FILETIME);
    EXPECT_EQ(TimeContextAdvance(16), 793u);
    EXPECT_EQ(TimeGetMs(), 793u);
    // File time counts units of 100 ns, so 16 ms adds 16 * 10000.
    EXPECT_EQ(TimeGetFileTime(), TIME_EPOCH_FILETIME + 160000);
    EXPECT_EQ(TimeGetSeconds(), 0u);
    EXPECT_NE(TimeGetMsReal(), 793u);

    // A context without a time context falls back to the real clock.
    PropContextSet(bare);
    EXPECT_EQ(TimeGetMs(), TimeGetMsReal());
    EXPECT_EQ(TimeGetFileTime(), kDayAndABit + 60000 * 10000ull);

    // The started context is current again, so a real reading below can only come from the switch
    // of clocks.
    PropContextSet(context);
    TimeUseRealClock();
    EXPECT_EQ(TimeGetMs(), TimeGetMsReal());
    PropContextSet(nullptr);
    PropContextDestroy(context);
    PropContextDestroy(bare);
}

TEST(TimeDeathTest, ContextClockMisuse) {
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    EXPECT_DEATH(TimeContextSetRealTime(0, 1), "Assertion: realTime\n");
    EXPECT_DEATH(TimeContextAdvance(1), "Assertion: context->realTime\n");
    // A death statement runs in a child process, so the clock selected inside it stays unselected
    // in this one.
    EXPECT_DEATH(
        {
            TimeUseContextClock();
            TimeGetMs(); // selected, but the context was never started
        },
        "Assertion: context->realTime\n");
    // Started in the parent process, so the child of the next check begins with a running context
    // clock and asserts on the second start.
    TimeContextSetRealTime(TIME_EPOCH_FILETIME, 1);
    EXPECT_DEATH(TimeContextSetRealTime(TIME_EPOCH_FILETIME, 1), "Assertion: !context->realTime\n");
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

TEST(Time, SpanToUnits) {
    struct Case {
        unsigned seconds, unit, count;
    };
    // The pairs sit on both sides of a limit: 2629743 s is still 4 weeks, one second more is 1
    // month. 31556925 / 2629744 gives 11 months, and the year begins at 31556926, two seconds
    // before 12 such months would be full.
    const Case cases[] = {
        {0, TIME_UNIT_SECONDS, 0},      {59, TIME_UNIT_SECONDS, 59},        {60, TIME_UNIT_MINUTES, 1},
        {3600, TIME_UNIT_HOURS, 1},     {86399, TIME_UNIT_HOURS, 23},       {86400 * 6, TIME_UNIT_DAYS, 6},
        {2629743, TIME_UNIT_WEEKS, 4},  {2629744, TIME_UNIT_MONTHS, 1},     {31556925, TIME_UNIT_MONTHS, 11},
        {31556926, TIME_UNIT_YEARS, 1}, {0xFFFFFFFF, TIME_UNIT_YEARS, 136},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        // No case expects 99, so an output left unwritten fails.
        unsigned unit = 99, count = 99;
        TimeSpanToUnits(c.seconds, &unit, &count);
        EXPECT_EQ(unit, c.unit);
        EXPECT_EQ(count, c.count);
    }
}

TEST(Guid, TextForms) {
    Guid guid;
    ASSERT_TRUE(GuidFromString(&guid, "00112233-4455-6677-8899-AABBCCDDEEFF"));
    // The first three groups are stored low byte first and the last two in written order: 00112233
    // becomes 33 22 11 00.
    const uint8_t bytes[] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(&guid, bytes, 16), 0);
    EXPECT_EQ(GuidText(guid), u"00112233-4455-6677-8899-AABBCCDDEEFF");

    Guid other;
    ASSERT_TRUE(GuidFromString(&other, "0x00112233445566778899aabbccddeeff"));
    EXPECT_EQ(std::memcmp(&guid, &other, 16), 0);

    for (const char* bad : {"", "00112233-4455-6677-8899-AABBCCDDEE", "00112233-4455-6677-8899-AABBCCDDEEFG"}) {
        SCOPED_TRACE(bad);
        // The non-zero fill makes the all-zero text below prove that a failed parse clears its
        // output.
        std::memset(&other, 0x5A, sizeof other);
        EXPECT_FALSE(GuidFromString(&other, bad));
        EXPECT_EQ(GuidText(other), u"00000000-0000-0000-0000-000000000000");
    }
}

TEST(Guid, NewGuidsAreUniqueAndRoundTrip) {
    std::set<std::u16string> seen;
    for (int i = 0; i < 1000; ++i) {
        Guid guid;
        ASSERT_TRUE(OsCreateGuid(&guid));
        std::u16string text = GuidText(guid);
        EXPECT_TRUE(seen.insert(text).second);

        char narrow[40];
        // Runs up to and including size(), so the terminator is copied too.
        for (size_t c = 0; c <= text.size(); ++c)
            narrow[c] = (char)text.c_str()[c];
        Guid back;
        ASSERT_TRUE(GuidFromString(&back, narrow));
        EXPECT_EQ(std::memcmp(&guid, &back, 16), 0);
    }
}
