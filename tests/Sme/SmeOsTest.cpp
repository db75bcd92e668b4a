/*
 * Exercises the operating-system layer through its C-style calls, which return a result code and
 * hand values back through pointers. Bad arguments and failed allocations are tested beside the
 * working paths, so the exact error codes are part of what is pinned down. Files are real ones in
 * /tmp and the threaded timer test runs in real time, while the clock test and the manual timer
 * are moved by hand. Handles follow one order throughout: create or open, use, then close, delete,
 * free or kill.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "SmeOs.h"
#include "SmeOsTest.h"
#include "SmeRenderClock.h"
#include "SmeRenderMemory.h"
#include "Support/WaitUntil.h"

namespace {

// A file of `size` bytes counting up from 0, removed at the end of the test.
class TempFile {
public:
    // Byte i holds i modulo 256, so the first byte of a read tells the offset it came from.
    // mkstemp overwrites the X's in place, which is why the name is a writable array and is copied
    // to path only afterwards.
    explicit TempFile(size_t size) {
        char name[] = "/tmp/sme_os_XXXXXX";
        int fd = mkstemp(name);
        path = name;
        std::vector<unsigned char> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = (unsigned char)i;
        // EXPECT, because GoogleTest's ASSERT macros return from the function and cannot be used
        // in a constructor.
        EXPECT_EQ(write(fd, bytes.data(), size), (ssize_t)size);
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
    std::string path;
};

} // namespace

TEST(SmeOsFile, OpenReadSeek) {
    TempFile file(160);
    uint32_t size = 0;
    void* handle = nullptr;
    ASSERT_EQ(SmeOsFileOpen(file.path.c_str(), 0, false, &size, &handle), SME_OK);
    EXPECT_EQ(size, 160u);

    unsigned char buffer[100];
    uint32_t read = 0;
    EXPECT_EQ(SmeOsFileRead(handle, buffer, 100, &read), SME_OK);
    EXPECT_EQ(read, 100u);
    // 60 left: the short read is reported, with what it got.
    EXPECT_EQ(SmeOsFileRead(handle, buffer, 100, &read), SME_ERR_FILE_EOF);
    EXPECT_EQ(read, 60u);
    EXPECT_EQ(buffer[0], 100);

    // The offset counts from the start of the file: the short read left the position at 160, and
    // byte 7 holds 7.
    EXPECT_EQ(SmeOsFileSeek(handle, 7), SME_OK);
    EXPECT_EQ(SmeOsFileRead(handle, buffer, 1, &read), SME_OK);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(SmeOsFileClose(handle), SME_OK);
    EXPECT_EQ(SmeOsFileClose(nullptr), SME_ERR_FILE_BAD);
}

TEST(SmeOsFile, WideNames) {
    TempFile file(3);
    // Widening char by char is enough here because the temporary name is plain ASCII.
    std::u16string wide(file.path.begin(), file.path.end());
    uint32_t size = 0;
    void* handle = nullptr;
    ASSERT_EQ(SmeOsFileOpen(wide.c_str(), 0, true, &size, &handle), SME_OK);
    EXPECT_EQ(size, 3u);
    SmeOsFileClose(handle);
}

TEST(SmeOsFile, OpenFailures) {
    struct Case {
        const char* name;
        SmeResult result;
    };
    // A missing file and a missing folder on the way to it give the same code.
    const Case cases[] = {
        {"/tmp/sme_os_missing_file", SME_ERR_FILE_NOT_FOUND},
        {"/tmp/sme_os_missing_folder/file", SME_ERR_FILE_NOT_FOUND},
        {"/tmp", SME_ERR_FILE_BAD}, // a folder is no file to read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t size = 0;
        void* handle = nullptr;
        EXPECT_EQ(SmeOsFileOpen(c.name, 0, false, &size, &handle), c.result);
    }
}

TEST(SmeOsTime, ClocksFollowTheTestClock) {
    SmeRenderClock clock(5000);
    uint32_t ms = 0, us = 0;
    SmeOsTimeGetMs(&ms);
    SmeOsTimeGetUs(&us);
    EXPECT_EQ(ms, 5000u);
    EXPECT_EQ(us, 5000000u);
    // 5000 + 16 = 5016 ms, and 5000000 + 16000 + 500 = 5016500 us. The half millisecond shows only
    // in the microsecond clock, as the other one counts whole milliseconds.
    clock.Advance(16);
    clock.AdvanceUs(500);
    SmeOsTimeGetMs(&ms);
    SmeOsTimeGetUs(&us);
    EXPECT_EQ(ms, 5016u);
    EXPECT_EQ(us, 5016500u);
    EXPECT_EQ(SmeOsTimeGetMs(nullptr), SME_ERR_INVALID_PARAM);
}

TEST(SmeOsCriticalSection, CreateEnterDelete) {
    EXPECT_EQ(SmeOsCriticalSectionCreate(nullptr, false), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeOsCriticalSectionEnter(nullptr), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeOsCriticalSectionLeave(nullptr), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeOsCriticalSectionDelete(nullptr), SME_ERR_INVALID_PARAM);

    SmeCriticalSection* section = nullptr;
    ASSERT_EQ(SmeOsCriticalSectionCreate(&section, false), SME_OK);
    // Recursive, as the platform's is.
    SmeOsCriticalSectionEnter(section);
    // A lock that was not recursive would hang the test here, on its own thread. Two leaves
    // balance the two enters before the delete.
    SmeOsCriticalSectionEnter(section);
    SmeOsCriticalSectionLeave(section);
    SmeOsCriticalSectionLeave(section);
    EXPECT_EQ(SmeOsCriticalSectionDelete(section), SME_OK);

    // The static one is the same object each time and survives a delete.
    SmeCriticalSection* first = nullptr;
    SmeCriticalSection* second = nullptr;
    SmeOsCriticalSectionCreate(&first, true);
    SmeOsCriticalSectionCreate(&second, true);
    EXPECT_EQ(first, second);
    EXPECT_EQ(SmeOsCriticalSectionDelete(first), SME_OK);
    SmeOsCriticalSectionEnter(first);
    SmeOsCriticalSectionLeave(first);

    // Constructed only after the creates that have to succeed.
    SmeRenderFailAllocations failing;
    EXPECT_EQ(SmeOsCriticalSectionCreate(&section, false), SME_ERR_MEMORY);
}

TEST(SmeOsLibrary, LoadAndLookUp) {
    void* library = nullptr;
    EXPECT_EQ(SmeOsLibraryLoad("libsme_does_not_exist.so", &library), SME_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(SmeOsLibraryLoad(nullptr, &library), SME_ERR_INVALID_PARAM);
    // ASSERT, since the lookups below need a loaded library.
    ASSERT_EQ(SmeOsLibraryLoad("libm.so.6", &library), SME_OK);
    void* address = nullptr;
    EXPECT_EQ(SmeOsLibrarySymbol(library, "cos", &address), SME_OK);
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(SmeOsLibrarySymbol(library, "sme_no_such_symbol", &address), SME_ERR_UNSUPPORTED);
    EXPECT_EQ(SmeOsLibrarySymbol(library, nullptr, &address), SME_ERR_INVALID_PARAM);
    EXPECT_EQ(SmeOsLibraryFree(library), SME_OK);
    EXPECT_EQ(SmeOsLibraryFree(nullptr), SME_ERR_INVALID_PARAM);
}

TEST(SmeOsDevices, FirstCheckReportsNoChange) {
    // Starts as true so that the first EXPECT_FALSE proves the call wrote the flag.
    bool changed = true;
    EXPECT_EQ(SmeOsCheckDeviceChange(&changed), SME_OK);
    EXPECT_FALSE(changed);
    EXPECT_EQ(SmeOsCheckDeviceChange(&changed), SME_OK);
    EXPECT_FALSE(changed); // nothing was plugged in between
    EXPECT_EQ(SmeOsCheckDeviceChange(nullptr), SME_ERR_INVALID_PARAM);
}

TEST(SmeOsTimer, TicksUntilKilled) {
    // Atomic because the ticks may run on another thread while the test reads the fields.
    struct Ticks {
        std::atomic<int> count{0};
        std::atomic<bool> inside{false};
        std::atomic<bool> overlapped{false};
    };
    Ticks ticks;
    // Captures nothing, so it converts to a plain function pointer; its state comes in through
    // data.
    auto tick = [](void* data) {
        Ticks* t = (Ticks*)data;
        // exchange returns the old value: true means an earlier tick has not yet left, so two ran
        // at once.
        if (t->inside.exchange(true)) t->overlapped = true;
        ++t->count;
        t->inside = false;
    };
    SmeOsTimer* timer = nullptr;
    ASSERT_EQ(SmeOsTimerSetEvent(1, tick, &ticks, &timer), SME_OK);
    EXPECT_TRUE(WaitUntil([&] { return ticks.count >= 5; }));
    // Once the kill returns no tick runs any more.
    EXPECT_EQ(SmeOsTimerKillEvent(timer), SME_OK);
    // ticks is a local of this test, so a tick still running after the kill would write to a dead
    // object.
    EXPECT_FALSE(ticks.inside);
    EXPECT_FALSE(ticks.overlapped);
}

TEST(SmeOsTimer, ManualTimersTickOnTheTestsHand) {
    int count = 0;
    // The switch counts when a timer is created: it is turned off again right after the create,
    // yet this timer still ticks by hand.
    SmeOsSetManualTimersForTest(true);
    SmeOsTimer* timer = nullptr;
    ASSERT_EQ(SmeOsTimerSetEvent(
                  1000, [](void* data) { ++*(int*)data; }, &count, &timer),
              SME_OK);
    SmeOsSetManualTimersForTest(false);
    // The callback has run by the time the call returns, so a plain int is enough for the count.
    SmeOsTimerTickForTest(timer);
    SmeOsTimerTickForTest(timer);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(SmeOsTimerKillEvent(timer), SME_OK);
}

TEST(SmeOsTimer, RefusedPeriods) {
    auto tick = [](void*) {};
    SmeOsTimer* timer = nullptr;
    // A refused period must also leave the handle null.
    for (uint32_t period : {0u, 1000001u}) {
        EXPECT_EQ(SmeOsTimerSetEvent(period, tick, nullptr, &timer), SME_ERR_OUTPUT_INIT) << period;
        EXPECT_EQ(timer, nullptr);
    }
    SmeRenderFailAllocations fail;
    EXPECT_EQ(SmeOsTimerSetEvent(10, tick, nullptr, &timer), SME_ERR_OUTPUT_INIT);
    // Allocations still fail here, yet the answer is the parameter error: the missing callback is
    // noticed first.
    EXPECT_EQ(SmeOsTimerSetEvent(10, nullptr, nullptr, &timer), SME_ERR_INVALID_PARAM);
}
