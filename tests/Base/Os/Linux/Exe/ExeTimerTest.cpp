#include "Base/Os/Linux/Exe/ExeTimer.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Support/WaitUntil.h"

namespace {

std::atomic<unsigned> s_now;

unsigned TestNow() {
    return s_now;
}

// One timer's calls: the results it returns in turn (then -1) and the order in which timers ran.
struct Script {
    std::vector<int> results;
    std::atomic<unsigned> calls{0};
    char name;
    ExeTimer* timer = nullptr;
    int shortenTo = -1; // set its own timer to this from inside the procedure
    char threadName[16] = {};
};

std::mutex s_orderLock;
std::string s_order;

int ScriptProc(void* param) {
    Script* script = (Script*)param;
    unsigned call = script->calls;
    pthread_getname_np(pthread_self(), script->threadName, sizeof script->threadName);
    {
        std::lock_guard<std::mutex> guard(s_orderLock);
        s_order += script->name;
    }
    if (script->shortenTo >= 0) ExeTimerSet(script->timer, script->shortenTo, 0);
    int result = call < script->results.size() ? script->results[call] : -1;
    ++script->calls;
    return result;
}

class ExeTimerTest : public testing::Test {
protected:
    void SetUp() override {
        s_now = 1000;
        s_order.clear();
        ExeTimerSetClockForTest(TestNow);
        m_sentinel = Make('.', {}, -1);
    }
    void TearDown() override {
        for (auto& script : m_scripts)
            ExeTimerDelete(script->timer, EXE_TIMER_WAIT);
        ExeTimerSetClockForTest(nullptr);
    }

    Script* Make(char name, std::vector<int> results, int delay) {
        m_scripts.push_back(std::make_unique<Script>());
        Script* script = m_scripts.back().get();
        script->name = name;
        script->results = std::move(results);
        ExeTimerCreate(&script->timer, ScriptProc, delay, script, PROP_CONTEXT_NONE);
        return script;
    }
    // Moves the clock, then runs a timer due at once: when it has run, the thread has also run (or passed
    // over) every timer due before it. The thread sleeps in real time, so it is woken to read the jump: the
    // sentinel alone wakes it only when it goes to the front, not behind an equal due time.
    void Advance(unsigned ms) {
        s_now += ms;
        ExeTimerWakeForTest();
        unsigned calls = m_sentinel->calls;
        ExeTimerSet(m_sentinel->timer, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return m_sentinel->calls > calls; }));
    }

    Script* m_sentinel;
    std::vector<std::unique_ptr<Script>> m_scripts;
};

TEST_F(ExeTimerTest, UnscheduledTimerWaitsForSetAndResultIsTheNextDelay) {
    Script& script = *Make('a', {50, -1}, -1);
    Advance(100000);
    EXPECT_EQ(script.calls, 0u);

    ExeTimerSet(script.timer, 10, 0);
    Advance(9);
    EXPECT_EQ(script.calls, 0u);
    Advance(1);
    EXPECT_EQ(script.calls, 1u);
    Advance(49);
    EXPECT_EQ(script.calls, 1u);
    Advance(1);
    EXPECT_EQ(script.calls, 2u);
    Advance(100000); // -1 stopped it
    EXPECT_EQ(script.calls, 2u);
    EXPECT_STREQ(script.threadName, "ExeTimer");
}

TEST_F(ExeTimerTest, NegativeResultRunsAgainAfter120SecondsWithOneWarning) {
    LogQueue* queue = LogQueueCreate(0);
    Script& script = *Make('n', {-2, -2, -1}, 0);
    ASSERT_TRUE(WaitUntil([&] { return script.calls == 1; }));
    Advance(119999);
    EXPECT_EQ(script.calls, 1u);
    Advance(1);
    EXPECT_EQ(script.calls, 2u);
    Advance(120000);
    EXPECT_EQ(script.calls, 3u);

    unsigned warnings = 0;
    unsigned type;
    while (const char16_t* text = LogQueueGet(queue, &type)) {
        char line[1024];
        StrUnicodeToAnsi(line, text, sizeof line);
        if (std::string(line).rfind("ExeTimer: negative sleep from ", 0) == 0) {
            EXPECT_EQ(type, (unsigned)LOG_TYPE_ERROR);
            ++warnings;
        }
    }
    LogQueueDestroy(queue);
    EXPECT_EQ(warnings, 1u);
}

TEST_F(ExeTimerTest, EarlierOnlyMovesADueTimeForwardNeverBack) {
    Script& script = *Make('e', {}, 1000);
    ExeTimerSet(script.timer, 5000, EXE_TIMER_EARLIER_ONLY); // later: ignored
    ExeTimerSet(script.timer, -1, EXE_TIMER_EARLIER_ONLY);   // keeps it queued
    Advance(1000);
    EXPECT_EQ(script.calls, 1u);

    ExeTimerSet(script.timer, 1000, 0);
    ExeTimerSet(script.timer, 10, EXE_TIMER_EARLIER_ONLY);
    Advance(10);
    EXPECT_EQ(script.calls, 2u);
}

// On the real clock: the thread sleeps towards the old due time unless the earlier one wakes it.
TEST_F(ExeTimerTest, MovingTheEarliestTimerForwardWakesTheThread) {
    ExeTimerSetClockForTest(nullptr);
    Script& script = *Make('w', {}, 600000);
    // Once the sentinel has run, the thread goes to sleep towards the timer's due time.
    ExeTimerSet(m_sentinel->timer, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return m_sentinel->calls == 1; }));
    ExeTimerSet(script.timer, 0, EXE_TIMER_EARLIER_ONLY);
    EXPECT_TRUE(WaitUntil([&] { return script.calls == 1; }));
}

TEST_F(ExeTimerTest, DueTimesKeepTheirOrderAcrossTheClockWrap) {
    s_now = 0xFFFFFFF0;
    Script& late = *Make('L', {}, 0x20); // due 0x10, after the wrap
    Script& early = *Make('E', {}, 0x8); // due 0xFFFFFFF8
    Advance(0x8);
    EXPECT_EQ(early.calls, 1u);
    EXPECT_EQ(late.calls, 0u);
    Advance(0x18);
    EXPECT_EQ(late.calls, 1u);
    std::lock_guard<std::mutex> guard(s_orderLock);
    EXPECT_EQ(s_order.find('E') < s_order.find('L'), true);
}

TEST_F(ExeTimerTest, SettingItsOwnTimerShorterThanItsResultWins) {
    Script& script = *Make('s', {1000, -1}, -1);
    script.shortenTo = 5;
    ExeTimerSet(script.timer, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return script.calls == 1; }));
    Advance(5);
    EXPECT_EQ(script.calls, 2u);
}

TEST_F(ExeTimerTest, DeletedTimerNeverRunsAgain) {
    Script* script = new Script;
    script->name = 'd';
    script->results = {0};
    ExeTimerCreate(&script->timer, ScriptProc, -1, script, PROP_CONTEXT_NONE);
    ExeTimerDelete(script->timer, EXE_TIMER_WAIT);
    Advance(10);
    EXPECT_EQ(script->calls, 0u);
    delete script;
}

} // namespace
