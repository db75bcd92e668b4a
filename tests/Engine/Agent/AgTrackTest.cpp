// How the displayed world follows the server's: its clock rate, the position histories and client control.
#include <gtest/gtest.h>

#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Support/LogCount.h"

using IAgent::AgAgent;
using namespace IAgent;

namespace {

std::vector<uint32_t> Teleport(AgentId id, float x, float y) {
    return {AGENT_SMSG_TELEPORT, id, AgWord(x), AgWord(y), 0};
}

const TrackEntry& Entry(const AgTestKit& kit, AgentId id) {
    return kit.Context()->track.entries[id];
}

} // namespace

// Frame time reaches the displayed world at 31, 32 or 33 32nds by the lag, the remainder carried; without server
// time it slows from 1.25 s on and stops at 3.25 s.
TEST(AgTrack, ClockRate) {
    struct Frame {
        unsigned serverMs; // a time message first, when not 0
        unsigned elapsedMs;
        unsigned advanceMs;
        unsigned remainder;
    };
    struct Case {
        const char* name;
        unsigned displayedLeadMs;
        std::vector<Frame> frames;
    };
    const Case cases[] = {
        {"trailing 100 ms", 0, {{100, 1000, 1000, 0}}},
        {"trailing 300 ms", 0, {{300, 1000, 1031, 8}, {1031, 1000, 1031, 16}}},
        {"51 ms ahead", 1051, {{1000, 1000, 968, 24}}},
        {"starving", 0, {{100, 1250, 1250, 0}, {0, 1000, 500, 0}, {0, 999, 31, 7}, {0, 1, 0, 7}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AgTestKit kit;
        kit.Advance(WORLD_DISPLAYED, c.displayedLeadMs);
        for (const Frame& frame : c.frames) {
            if (frame.serverMs) {
                ASSERT_TRUE(kit.Inject(AgTimeMsg(frame.serverMs)));
            }
            unsigned before = kit.Time(WORLD_DISPLAYED);
            AgentAdvanceTime(frame.elapsedMs);
            EXPECT_EQ(kit.Time(WORLD_DISPLAYED) - before, frame.advanceMs);
            EXPECT_EQ(kit.Context()->track.rateRemainder, frame.remainder);
        }
    }
}

// A node recorded ahead of the displayed time waits until that time comes within 250 ms of it.
TEST(AgTrack, HistoryWaitsForTheDisplayedTime) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 100, 100)));
    ASSERT_TRUE(kit.Inject(AgTimeMsg(300)));
    ASSERT_TRUE(kit.Inject(AgMoveMsg(1, 500, 100)));
    AgAgent* shown = kit.Agent(WORLD_DISPLAYED, 1);
    kit.Advance(WORLD_DISPLAYED, 49);
    TrackUpdate(kit.Context());
    EXPECT_FALSE(shown->IsMoving());
    kit.Advance(WORLD_DISPLAYED, 1);
    TrackUpdate(kit.Context());
    ASSERT_TRUE(shown->IsMoving());
    EXPECT_EQ(shown->m_targetPoint.position, (AgentVec2{500, 100}));
    // It leaves 250 ms before the node's time, so it arrives as much earlier than the server's copy.
    EXPECT_EQ(shown->m_timeStopMovement, 50 + 4000u);
    EXPECT_EQ(kit.Agent(WORLD_SYNC, 1)->m_timeStopMovement, 300 + 4000u);
}

// A twin farther than 25 units from its history point is put there; closer, it is left alone. Once the recorded
// movement is over (250 ms after its end), its end point is the history point.
TEST(AgTrack, TwinOffCourseIsPlacedOnItsHistory) {
    struct Case {
        float offset;
        unsigned displayedMs;
        float x;
    };
    for (const Case& c : {Case{20, 0, 120}, Case{30, 0, 100}, Case{30, 251, 100}}) {
        SCOPED_TRACE(testing::Message() << c.offset << " at " << c.displayedMs);
        AgTestKit kit;
        ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 100, 100)));
        ASSERT_TRUE(kit.Inject({AGENT_SMSG_STOP, 1}));
        kit.Advance(WORLD_DISPLAYED, c.displayedMs);
        AgAgent* shown = kit.Agent(WORLD_DISPLAYED, 1);
        SetPoint(shown, {{100 + c.offset, 100}, 0});
        CLogCount errors(LOG_TYPE_ERROR);
        AgentAdvanceTime(16);
        EXPECT_EQ(shown->m_point.position.x, c.x);
        EXPECT_EQ(errors.Count(), 0u);
    }
}

// A server correction of the predicted agent on the recorded path (within 100 units) is accepted; one beyond it
// ends the prediction and brings every displayed agent back in line.
TEST(AgTrack, ServerCorrectionOfThePrediction) {
    struct Case {
        unsigned northMs; // how long the server moved the agent north at 100 units/s before stopping it
        bool controlled;
    };
    for (const Case& c : {Case{900, true}, Case{1500, false}}) {
        SCOPED_TRACE(c.northMs);
        AgTestKit kit;
        ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 100, 100)));
        ASSERT_TRUE(kit.Create(AgTestKit::Standing(2, 1, 1000, 1000)));
        ASSERT_TRUE(kit.Inject(AgMoveMsg(2, 1000, 1300))); // the displayed twin has not followed yet
        AgentMoveTo(1, {{600, 100}, 0}, 1, 0, 5);
        kit.Advance(WORLD_DISPLAYED, 3000); // the player's agent walked east to (400, 100)
        ASSERT_TRUE(kit.Inject(AgMoveMsg(1, 100, 400)));
        ASSERT_TRUE(kit.Inject(AgTimeMsg(c.northMs)));
        ASSERT_TRUE(kit.Inject({AGENT_SMSG_STOP, 1}));
        EXPECT_EQ(Entry(kit, 1).clientControlled != 0, c.controlled);
        const AgentVec2& shown = kit.Agent(WORLD_DISPLAYED, 1)->m_point.position;
        EXPECT_NEAR(shown.x, c.controlled ? 400 : 100, 0.01);
        EXPECT_NEAR(shown.y, c.controlled ? 100 : 100 + 0.1 * c.northMs, 0.01);
        EXPECT_EQ(kit.Agent(WORLD_DISPLAYED, 2)->m_point.position.y, c.controlled ? 1000 : 1300);
    }
}

// A resynchronisation ends every prediction and puts each twin where its server copy is.
TEST(AgTrack, ResyncAllEndsEveryPrediction) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 100, 100)));
    AgentMoveTo(1, {{600, 100}, 0}, 1, 0, 5);
    kit.Advance(WORLD_DISPLAYED, 1000);
    AgentResyncAll();
    EXPECT_FALSE(Entry(kit, 1).clientControlled);
    EXPECT_FALSE(Entry(kit, 1).history);
    EXPECT_EQ(kit.Agent(WORLD_DISPLAYED, 1)->m_point.position, (AgentVec2{100, 100}));
    EXPECT_FALSE(kit.Agent(WORLD_DISPLAYED, 1)->IsMoving());
}

// A history that cannot be followed (its newest node ends before it starts) is dropped with one Error line, and the
// twin takes the server's movement.
TEST(AgTrack, UnfollowableHistoryResynchronises) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 100, 100)));
    ASSERT_TRUE(kit.Inject(AgTimeMsg(1000)));
    ASSERT_TRUE(kit.Inject(Teleport(1, 200, 100)));
    kit.Advance(WORLD_DISPLAYED, 1000);
    kit.Context()->track.entries[1].endTime = 900;
    SetPoint(kit.Agent(WORLD_DISPLAYED, 1), {{300, 300}, 0});
    CLogCount errors(LOG_TYPE_ERROR);
    AgentAdvanceTime(0);
    EXPECT_EQ(errors.Count(), 1u);
    EXPECT_FALSE(Entry(kit, 1).history);
    EXPECT_EQ(kit.Agent(WORLD_DISPLAYED, 1)->m_point.position, (AgentVec2{200, 100}));
}

// History blocks are reused once old; every history that reached into a reused block is cut where it entered it.
TEST(AgTrack, OldBlocksAreReused) {
    AgTestKit kit;
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(1, 1, 100, 100)));
    ASSERT_TRUE(kit.Create(AgTestKit::Standing(2, 1, 1000, 1000)));
    ASSERT_TRUE(kit.Inject(Teleport(1, 200, 100)));
    for (unsigned i = 0; i < 600; ++i) {
        ASSERT_TRUE(kit.Inject(AgTimeMsg(100)));
        ASSERT_TRUE(kit.Inject(Teleport(2, 1000, i % 2 ? 1000.0f : 1100.0f)));
    }
    unsigned blocks = 0;
    const AgTrack& track = kit.Context()->track;
    for (const HistoryBlock* block = track.blocks.Head(); block; block = track.blocks.Next(block))
        ++blocks;
    EXPECT_EQ(blocks, 2u);
    EXPECT_FALSE(Entry(kit, 1).history);
    unsigned nodes = 0;
    for (const HistoryNode* node = Entry(kit, 2).history; node && nodes < 1000; node = node->next, ++nodes) {
        if (node->next) {
            EXPECT_EQ(node->time - node->next->time, 100u);
        }
    }
    EXPECT_EQ(nodes, 600u - 255u); // those in the first block, after the first agent's node, are gone
}
