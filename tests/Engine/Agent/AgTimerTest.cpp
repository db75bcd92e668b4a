/*
 * Checks the timer queue behind each world's clock: firing order, retargeting, clock changes, the
 * wrap at 32 bits and the assertions that stop misuse. Tests set timers on the synced or displayed
 * queue, advance it and compare a log of what fired. Advance returns the milliseconds to the next
 * target, or -1 when the queue is empty. A timer stays queued after OnTimer unless it removes or
 * retargets itself, so the test timers must do one or the other to stop firing at the same time.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Engine/Agent/TestKit/AgTestKit.h"

namespace {

// Fires once: notes its name and leaves the queue, as a game-state timer with nothing more to do.
struct NamedTimer : AgTimer {
    // The order breaks ties between timers with the same target; the lower one fires first.
    NamedTimer(std::vector<std::string>* log, const char* name, unsigned order)
        : AgTimer(order), m_log(log), m_name(name) {}
    void OnTimer() override {
        m_log->push_back(m_name);
        GetQueue()->Remove(GetHeapIndex());
    }
    std::vector<std::string>* m_log;
    std::string m_name;
};

// Keeps itself due at the current time until it has fired `stopAfter` times.
struct SelfDueTimer : AgTimer {
    explicit SelfDueTimer(unsigned stopAfter) : AgTimer(0), m_stopAfter(stopAfter) {}
    void OnTimer() override {
        // Leaving the target alone is what makes it fire again within the same millisecond. With a
        // stopAfter of 0 the count is already 1 at the first comparison, so it keeps repeating.
        if (++m_fired == m_stopAfter) GetQueue()->Remove(GetHeapIndex());
    }
    unsigned m_stopAfter;
    unsigned m_fired = 0;
};

struct CountTimer : AgTimer {
    CountTimer() : AgTimer(0) {}
    void OnTimer() override {
        ++m_fired;
        GetQueue()->Remove(GetHeapIndex());
    }
    unsigned m_fired = 0;
};

} // namespace

class AgTimerTest : public ::testing::Test {
protected:
    IAgent::AgTimerQueue& Sync() { return kit.Context()->world[WORLD_SYNC].timerQueue; }

    // Timers are locals of the test bodies, so they are destroyed before the kit and can still
    // unlink from a living queue.
    AgTestKit kit;
    std::vector<std::string> log;
};

TEST_F(AgTimerTest, FiresInTimeThenOrder) {
    NamedTimer a(&log, "A", 7), b(&log, "B", 3), late(&log, "late", 0);
    AgTimerSet(&a, 100);
    AgTimerSet(&b, 100);
    AgTimerSet(&late, 101);
    EXPECT_EQ(Sync().Advance(100), 1); // due exactly at the end fires; a millisecond later does not
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(Sync().GetTime(), 100u);
    EXPECT_EQ(Sync().Advance(1), -1);
    EXPECT_EQ(log.back(), "late");
    EXPECT_EQ(AgentGetSyncTime(), 101u);
}

TEST_F(AgTimerTest, OrdersAcrossTheWrap) {
    Sync().SetTime(0xFFFFFFF0);
    NamedTimer after(&log, "after", 0), before(&log, "before", 9);
    // The targets lie 24 ms and 8 ms ahead of the clock. Comparing the raw numbers would put 0x8
    // first, and so would the order values, so only the distance from the current time gives the
    // expected result.
    AgTimerSet(&after, 0x8);
    AgTimerSet(&before, 0xFFFFFFF8);
    EXPECT_EQ(Sync().Advance(0x20), -1);
    EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(Sync().GetTime(), 0x10u);
}

TEST_F(AgTimerTest, SetTimeKeepsDelays) {
    Sync().Advance(50);
    NamedTimer a(&log, "A", 0), b(&log, "B", 0);
    AgTimerSet(&a, 55);
    AgTimerSet(&b, 60);
    // At time 50 the timers have 5 and 10 ms left. Moving the clock to 1000 shifts their targets
    // to 1005 and 1010, so the waiting times survive.
    Sync().SetTime(1000);
    EXPECT_EQ(a.GetTargetMs(), 1005u);
    EXPECT_EQ(b.GetTargetMs(), 1010u);
    EXPECT_EQ(Sync().Advance(5), 5);
    EXPECT_EQ(log, std::vector<std::string>{"A"});
}

TEST_F(AgTimerTest, RetargetAndDestroyUnlink) {
    NamedTimer a(&log, "A", 0);
    {
        NamedTimer b(&log, "B", 0);
        AgTimerSet(&a, 40);
        AgTimerSet(&b, 30);
        AgTimerSet(&a, 20); // linked: moves within its queue
    }                       // b leaves the queue with its destructor
    EXPECT_EQ(Sync().Count(), 1u);
    EXPECT_EQ(Sync().Advance(100), -1);
    EXPECT_EQ(log, std::vector<std::string>{"A"});
    EXPECT_FALSE(a.IsLinked());
}

TEST_F(AgTimerTest, AdvanceByZeroFiresWhatIsDueAndDelivers) {
    NamedTimer now(&log, "now", 0);
    AgTimerSet(&now, 0);
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(5, 1, 100, 100)));
    // The agent's checks fall at the end of the block from 0 to 63. The same call also delivers
    // the queued creation notification, without an explicit Deliver.
    EXPECT_EQ(Sync().Advance(0), 63); // the new agent's first checks
    EXPECT_EQ(log, std::vector<std::string>{"now"});
    ASSERT_EQ(kit.records.size(), 1u);
    EXPECT_EQ(kit.records[0].notify.type, AGENT_NOTIFY_CREATE);
}

TEST_F(AgTimerTest, DisplayedTimersRunOnTheDisplayedClock) {
    kit.Context()->world[WORLD_DISPLAYED].timerQueue.SetTime(500);
    NamedTimer shown(&log, "shown", 0);
    AgTimerSetDisplayed(&shown, 510);
    // The synced clock passes 510 here without effect, and its own queue reports that it is empty.
    EXPECT_EQ(Sync().Advance(1000), -1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(kit.Advance(WORLD_DISPLAYED, 10), -1);
    EXPECT_EQ(log, std::vector<std::string>{"shown"});
}

// Any number of distinct timers due at one millisecond all fire; only a timer that keeps itself due is a fault.
TEST_F(AgTimerTest, ManyTimersDueTogetherAllFire) {
    std::vector<CountTimer> timers(5000);
    for (CountTimer& timer : timers)
        AgTimerSet(&timer, 64);
    // One timer may fire at most 4095 times in a millisecond before the assertion at 0x1000. The
    // 5000 others exceed that number together but fire once each, so they do not count towards it.
    SelfDueTimer repeating(4095);
    AgTimerSet(&repeating, 64);
    EXPECT_EQ(Sync().Advance(64), -1);
    for (const CountTimer& timer : timers)
        ASSERT_EQ(timer.m_fired, 1u);
    EXPECT_EQ(repeating.m_fired, 4095u);
}

TEST_F(AgTimerTest, OrderUnderChurnMatchesSorting) {
    // Timers re-inserted while others fire still come out in (time, order) order.
    struct Step : AgTimer {
        Step(std::vector<std::pair<unsigned, unsigned>>* fired, unsigned order) : AgTimer(order), m_fired(fired) {}
        void OnTimer() override {
            m_fired->push_back({GetTargetMs(), m_link.m_priority.order});
            // The step is between 1 and 23 ms, so a timer never returns to the millisecond being
            // fired. Order 1 with count 1 gives 1 + 20 % 23, or 21 ms.
            if (++m_count < 5)
                AgTimerSet(this, GetTargetMs() + 1 + (m_link.m_priority.order * 7 + m_count * 13) % 23);
            else
                GetQueue()->Remove(GetHeapIndex());
        }
        std::vector<std::pair<unsigned, unsigned>>* m_fired;
        unsigned m_count = 0;
    };
    Sync().SetTime(0xFFFFFF00);
    std::vector<std::pair<unsigned, unsigned>> fired;
    // Queued timers must keep their addresses, and a deque does not move its elements when it
    // grows at the end.
    std::deque<Step> steps;
    for (unsigned order = 0; order < 200; ++order) {
        steps.emplace_back(&fired, order);
        // 37 and 200 share no factor, so the 200 timers start at 200 different milliseconds, in
        // shuffled order.
        AgTimerSet(&steps.back(), 0xFFFFFF00 + (order * 37) % 200);
    }
    EXPECT_EQ(Sync().Advance(0x400), -1);
    ASSERT_EQ(fired.size(), 1000u);
    for (size_t index = 1; index < fired.size(); ++index) {
        // The signed difference keeps the comparison right across the wrap, which comes 256 ms
        // after the start.
        int difference = (int)(fired[index].first - fired[index - 1].first);
        ASSERT_TRUE(difference > 0 || (difference == 0 && fired[index].second > fired[index - 1].second)) << index;
    }
}

using AgTimerDeathTest = AgTimerTest;

TEST_F(AgTimerDeathTest, MisuseIsFatal) {
    Sync().Advance(100);
    SelfDueTimer forever(0);
    // The statement runs in a child process, so the timer is never linked in this one and the
    // later checks start from an untouched queue at time 100.
    EXPECT_DEATH(
        {
            AgTimerSet(&forever, 100);
            Sync().Advance(0);
        },
        "Assertion: repsAtTime < 0x1000");
    CountTimer past;
    EXPECT_DEATH(AgTimerSet(&past, 99), "Assertion: \\(int\\)\\(timer->GetTargetMs\\(\\) - m_time\\) >= 0");
    EXPECT_DEATH(Sync().Advance(0x80000000), "Assertion: \\(int\\)elapsedMs >= 0");
}

TEST_F(AgTimerDeathTest, NothingNewAtAMillisecondThatKeepsRepeating) {
    struct Spawner : AgTimer {
        Spawner() : AgTimer(0) {}
        void OnTimer() override {
            // The spawner stays due at time 0. After 3072 firings, still below the 0x1000 limit,
            // the queue already refuses another timer for that millisecond.
            if (++m_fired == 3072) AgTimerSet(&m_child, GetTargetMs());
        }
        CountTimer m_child;
        unsigned m_fired = 0;
    };
    Spawner spawner;
    EXPECT_DEATH(
        {
            AgTimerSet(&spawner, 0);
            Sync().Advance(0);
        },
        "Assertion: !m_errorRepsAtTime");
}
