/*
 * Tests the life of engine threads, and the allocator and a counting section under load from many
 * of them. A thread runs its callback, or its own Run if it has none, once for a wake, or over and
 * over when it was started without a wake-up object. Stop ends the thread and clears its handle.
 * Byte counts taken before and after show that nothing stays allocated.
 */
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <pthread.h>
#include <vector>

#include "SmeGlobals.h"
#include "SmeRenderMemory.h"
#include "SmeThread.h"
#include "Support/WaitUntil.h"

namespace sme_thread_test {

namespace {

// Written by the engine thread and read by the test. The name is a plain array, so it is read
// after passes has reached 2: the second pass begins when the first has finished filling it.
struct Counter {
    std::atomic<int> passes{0};
    std::atomic<uint32_t> threadId{0};
    std::atomic<int> slot{0};
    char name[16] = {};
};

// The first pass records the thread's id, statistics slot and name from inside the thread; later
// passes just count.
SmeResult CountPass(void* data) {
    Counter* counter = (Counter*)data;
    if (counter->passes++ == 0) {
        uint32_t id;
        SmeOsGetThreadId(&id);
        counter->threadId = id;
        counter->slot = SmeMemThreadSlot(0);
        pthread_getname_np(pthread_self(), counter->name, sizeof counter->name);
    }
    return SME_OK;
}

// For a start without a callback, where the thread falls back to this override.
class RunCounter : public SmeThread {
public:
    SmeResult Run() override {
        ++passes;
        return SME_OK;
    }
    std::atomic<int> passes{0};
};

int64_t InUse() {
    int64_t bytes;
    SmeMemGetStats(&bytes, nullptr);
    return bytes;
}

} // namespace

TEST(SmeThread, WakeUpObjectRunsOnePassPerWake) {
    SmeThread thread;
    Counter counter;
    ASSERT_EQ(SmeThreadStart(&thread, "SME stream thread", CountPass, &counter, SME_THREAD_PRIORITY_HIGHEST, 0, 16384,
                             true, 0),
              SME_OK);
    EXPECT_TRUE(thread.running);
    EXPECT_STREQ(thread.name, "SME stream thread");
    // The thread was started with a wake-up object and waits on it, so no pass has run yet.
    EXPECT_EQ(counter.passes, 0);
    // Wakes add up and do not merge: two in a row give two passes, even if the thread has not yet
    // answered the first.
    SmeThreadWake(&thread);
    SmeThreadWake(&thread);
    EXPECT_TRUE(WaitUntil([&] { return counter.passes == 2; }));
    EXPECT_STREQ(counter.name, "SME stream thre"); // the platform keeps 15 characters
    EXPECT_EQ(SmeThreadStop(&thread), SME_OK);
    EXPECT_FALSE(thread.running);
    EXPECT_EQ(counter.passes, 2); // the stop's own wake runs no pass
    EXPECT_EQ(thread.wakeUp, nullptr);
    EXPECT_EQ(thread.handle, nullptr);
    // The ended thread gave its statistics slot back.
    EXPECT_NE(g_smeGlobals.memoryPool.slotOwner[counter.slot], counter.threadId);
}

TEST(SmeThread, WithoutCallbackRunsItsOwnPass) {
    RunCounter thread;
    ASSERT_EQ(SmeThreadStart(&thread, nullptr, nullptr, nullptr, SME_THREAD_PRIORITY_NORMAL, 0, 0, false, 1), SME_OK);
    EXPECT_STREQ(thread.name, "?????");
    // Without a wake-up object the passes repeat by themselves, so three arrive although nobody
    // wakes the thread.
    EXPECT_TRUE(WaitUntil([&] { return thread.passes >= 3; }));
    thread.aux = SME_MEM_ALLOC(64); // freed by the stop
    EXPECT_EQ(SmeThreadStop(&thread), SME_OK);
    EXPECT_EQ(thread.aux, nullptr);
}

TEST(SmeThread, StopWithoutMemoryStillEndsTheThread) {
    SmeThread thread;
    Counter counter;
    const int64_t before = InUse();
    ASSERT_EQ(SmeThreadStart(&thread, "stop", CountPass, &counter, SME_THREAD_PRIORITY_NORMAL, 0, 0, true, 0), SME_OK);
    {
        // No memory for the finished signal: the stop joins the thread instead.
        SmeRenderFailAllocations fail;
        EXPECT_EQ(SmeThreadStop(&thread), SME_OK);
        // The count of 1 proves that the stop did ask for memory, was refused and took the other
        // way.
        EXPECT_EQ(fail.Refused(), 1);
    }
    EXPECT_FALSE(thread.running);
    EXPECT_EQ(thread.handle, nullptr);
    EXPECT_EQ(InUse(), before);
}

TEST(SmeThread, RefusedStarts) {
    SmeThread thread;
    EXPECT_EQ(SmeThreadStop(&thread), SME_OK); // never started: nothing to do
    int64_t before = InUse();
    // Both priorities lie outside the accepted range. The same thread object is tried again, so a
    // refusal must leave it without a handle or wake-up object.
    for (int priority : {4, -3}) {
        Counter counter;
        EXPECT_EQ(SmeThreadStart(&thread, "bad", CountPass, &counter, priority, 0, 0, true, 0), SME_ERR_INVALID_PARAM);
        EXPECT_EQ(thread.handle, nullptr);
        EXPECT_EQ(thread.wakeUp, nullptr);
    }
    EXPECT_EQ(InUse(), before); // nothing made, nothing left behind
}

// Engine threads allocate through the pool while others wait on a metered section that the allocators feed.
// Counts must come out exact, and every thread must end through the stop hand-shake.
TEST(SmeThread, ThreadsShareThePoolAndSections) {
    struct Shared {
        MeteredSection* section;
        std::atomic<int> produced{0};
        std::atomic<int> consumed{0};
        std::atomic<int> passes{0};
        std::atomic<int> wrongCounts{0};
    } shared;
    int64_t before = InUse();
    // The section starts at 0, so waiters can take just what the allocators add, up to 65535 units
    // at a time.
    shared.section = MeteredSectionCreate(0, 65535, nullptr);
    ASSERT_TRUE(shared.section);

    auto allocate = [](void* data) -> SmeResult {
        Shared* s = (Shared*)data;
        // The snapshot covers the calling thread alone, so allocations of the other threads do not
        // disturb the sums.
        int64_t start = SmeMemThreadSnapshot();
        void* blocks[8];
        for (int i = 0; i < 8; ++i)
            blocks[i] = SME_MEM_ALLOC((size_t)(i + 1) * 24);
        blocks[3] = SME_MEM_REALLOC(blocks[3], 4000);
        // The blocks hold 24, 48 and so on up to 192 bytes. The fourth, once 96 bytes, has grown
        // to 4000, so factor 4 is missing from the sum: 4000 + 24 * 32 = 4768.
        if (SmeMemThreadSnapshot() != start + 4000 + 24 * (1 + 2 + 3 + 5 + 6 + 7 + 8)) ++s->wrongCounts;
        for (void* block : blocks)
            SME_MEM_FREE(block);
        if (SmeMemThreadSnapshot() != start) ++s->wrongCounts;
        // A unit counts as produced when the section accepted it, which it may refuse at its
        // maximum.
        if (MeteredSectionLeave(s->section, 1, nullptr)) ++s->produced;
        ++s->passes;
        return SME_OK;
    };
    auto wait = [](void* data) -> SmeResult {
        Shared* s = (Shared*)data;
        // The wait is bounded, so a waiter gets back to its thread loop and can be stopped even
        // when no unit arrives.
        if (MeteredSectionEnter(s->section, 5) == 0) ++s->consumed;
        return SME_OK;
    };

    constexpr int ALLOCATORS = 8, WAITERS = 4, SLEEPERS = 2;
    // The vector gets its full size at once and does not grow, since the running threads use the
    // addresses of its elements.
    std::vector<SmeThread> threads(ALLOCATORS + WAITERS + SLEEPERS);
    for (int i = 0; i < (int)threads.size(); ++i) {
        // Sleepers wait on their wake-up object, which only the stop signals.
        SmeThreadCallback callback = i < ALLOCATORS ? (SmeThreadCallback)allocate : (SmeThreadCallback)wait;
        // Indices 0 to 7 allocate, 8 to 11 wait for units, and 12 and 13 get a wake-up object and
        // stay asleep.
        ASSERT_EQ(SmeThreadStart(&threads[i], "SME test thread", callback, &shared, SME_THREAD_PRIORITY_NORMAL, 0, 0,
                                 i >= ALLOCATORS + WAITERS, 0),
                  SME_OK);
    }
    EXPECT_TRUE(WaitUntil([&] { return shared.passes >= 2000 && shared.consumed >= 100; }));
    // The threads must have ended before the leftovers are counted, and before shared, which lives
    // on this stack, goes away.
    for (SmeThread& thread : threads)
        EXPECT_EQ(SmeThreadStop(&thread), SME_OK);

    int left = 0;
    // With no thread left to add or take units, a wait of zero is enough to empty the section.
    // Units taken plus units left must equal units produced.
    while (MeteredSectionEnter(shared.section, 0) == 0)
        ++left;
    EXPECT_EQ(shared.produced, shared.consumed + left);
    EXPECT_EQ(shared.wrongCounts, 0);
    MeteredSectionClose(shared.section);
    EXPECT_EQ(InUse(), before);
}

} // namespace sme_thread_test
