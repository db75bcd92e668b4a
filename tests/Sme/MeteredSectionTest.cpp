/*
 * Exercises a counted section with a ceiling and a semaphore without one through their C-style
 * calls. The section tests cover the limits at creation, a release that would pass the maximum,
 * and entries that run out of time. The semaphore tests cover signals sent before and after a wait
 * begins, refused handles, and a heavy run of six threads. Where threads share a semaphore, they
 * are joined before it is closed.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "MeteredSection.h"
#include "SmeRenderMemory.h"
#include "Support/WaitUntil.h"

// The maximum must be at least 1 and the initial count must lie between 0 and the maximum: {6, 5}
// fails, {5, 5} passes.
TEST(MeteredSection, CreateChecksCounts) {
    struct Case {
        int32_t initial, maximum;
        bool ok;
    };
    const Case cases[] = {
        {0, 0, false}, {0, -1, false}, {-1, 5, false}, {6, 5, false}, {0, 65535, true}, {5, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << ", " << c.maximum);
        // Cleared for each case, so an EINVAL left by an earlier one cannot satisfy the check
        // below.
        errno = 0;
        MeteredSection* section = MeteredSectionCreate(c.initial, c.maximum, nullptr);
        EXPECT_EQ(section != nullptr, c.ok);
        if (!c.ok) {
            EXPECT_EQ(errno, EINVAL);
        }
        // The four refused cases arrive here with null, so the close has to accept null.
        MeteredSectionClose(section);
    }
    errno = 0;
    // The counts 0 and 1 are valid, so the name alone causes the refusal.
    EXPECT_EQ(MeteredSectionCreate(0, 1, "named"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(MeteredSection, LeaveStopsAtTheMaximum) {
    MeteredSection* section = MeteredSectionCreate(1, 3, nullptr);
    ASSERT_TRUE(section);
    int32_t previous = -1;
    // Returns 1 on success and stores the count from before the call: 1 + 2 reaches the maximum of
    // 3.
    EXPECT_EQ(MeteredSectionLeave(section, 2, &previous), 1);
    EXPECT_EQ(previous, 1);
    errno = 0;
    EXPECT_EQ(MeteredSectionLeave(section, 1, &previous), 0);
    EXPECT_EQ(errno, EINVAL);
    // A refused call still reports the count; the variable held 1 before it, so 3 shows it was
    // written.
    EXPECT_EQ(previous, 3);
    EXPECT_EQ(MeteredSectionLeave(section, -1, nullptr), 0);
    // Still exactly three units: three enters pass at once, the fourth times out.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(MeteredSectionEnter(section, 0), 0u);
    EXPECT_EQ(MeteredSectionEnter(section, 0), SME_WAIT_TIMEOUT);
    MeteredSectionClose(section);
}

TEST(MeteredSection, EnterTimesOut) {
    MeteredSection* section = MeteredSectionCreate(0, 65535, nullptr);
    ASSERT_TRUE(section);
    // Taken before the call, so the measured span includes the whole wait.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MeteredSectionEnter(section, 10), SME_WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    MeteredSectionClose(section);
}

TEST(SmeSemaphore, SignalsWakeWaiters) {
    SmeSemaphore semaphore = nullptr;
    ASSERT_EQ(SmeSemaphoreCreate(&semaphore), SME_OK);
    // A signal before the wait lets the wait return at once.
    SmeSemaphoreSignal(semaphore);
    SmeSemaphoreWait(semaphore);

    // Two waiters asleep, two signals: both return.
    std::atomic<int> returned{0};
    auto waiter = [&] {
        SmeSemaphoreWait(semaphore);
        ++returned;
    };
    std::thread a(waiter), b(waiter);
    // Gives both threads time to fall asleep. One that is late still returns, because a signal
    // sent before its wait is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(returned, 0);
    SmeSemaphoreSignal(semaphore);
    SmeSemaphoreSignal(semaphore);
    EXPECT_TRUE(WaitUntil([&] { return returned == 2; }));
    a.join();
    b.join();
    EXPECT_EQ(SmeSemaphoreClose(semaphore), SME_OK);
}

TEST(SmeSemaphore, RefusesBadObjects) {
    EXPECT_EQ(SmeSemaphoreCreate(nullptr), SME_ERR_INVALID_PARAM);
    {
        SmeRenderFailAllocations failing;
        // Starts as a non-null value, so the null check proves that the failed create overwrote
        // it.
        SmeSemaphore semaphore = SME_SEMAPHORE_INVALID;
        EXPECT_EQ(SmeSemaphoreCreate(&semaphore), SME_ERR_MEMORY);
        EXPECT_EQ(semaphore, nullptr);
    }
    // The cast gives both elements one type, which the braced list needs.
    for (SmeSemaphore bad : {SME_SEMAPHORE_INVALID, (SmeSemaphore) nullptr}) {
        EXPECT_EQ(SmeSemaphoreWait(bad), SME_ERR_INVALID_PARAM);
        EXPECT_EQ(SmeSemaphoreSignal(bad), SME_ERR_INVALID_PARAM);
        EXPECT_EQ(SmeSemaphoreClose(bad), SME_ERR_INVALID_PARAM);
    }
}

// Many single signals to many waiters: no wake is lost between a waiter's count and its sleep.
TEST(SmeSemaphore, NoWakeIsLost) {
    SmeSemaphore semaphore = nullptr;
    ASSERT_EQ(SmeSemaphoreCreate(&semaphore), SME_OK);
    // 6 * 200 makes 1200 waits for exactly 1200 signals, so a single lost wake leaves the total
    // short.
    constexpr int WAITERS = 6, ROUNDS = 200;
    std::atomic<int> taken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < WAITERS; ++i)
        waiters.emplace_back([&] {
            for (int r = 0; r < ROUNDS; ++r) {
                SmeSemaphoreWait(semaphore);
                ++taken;
            }
        });
    for (int i = 0; i < WAITERS * ROUNDS; ++i)
        SmeSemaphoreSignal(semaphore);
    // If the total stops at 1197, the loop below sends three more signals, and the joins can then
    // finish.
    EXPECT_TRUE(WaitUntil([&] { return taken == WAITERS * ROUNDS; }));
    // Set free whoever a lost wake left asleep, so that the failure ends.
    for (int i = taken; i < WAITERS * ROUNDS; ++i)
        SmeSemaphoreSignal(semaphore);
    for (std::thread& t : waiters)
        t.join();
    SmeSemaphoreClose(semaphore);
}
