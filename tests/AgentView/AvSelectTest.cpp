#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "AgentView/AvChar.h"
#include "AgentView/AvTestWorld.h"
#include "Engine/Gr/GrTransform.h"
#include "Support/LogCapture.h"

using namespace IAgentView;

namespace AvSelectTest {

using Words = std::vector<uint32_t>;
constexpr uint32_t kHostile = 3, kAlly = 1;
constexpr uint32_t kHostileBit = 0x8;

// The target reports the character client would send.
std::vector<Words> s_sent;
class Sender : public CAvCharClientDouble {
    void SendTarget(AgentId displayed, AgentId secondary) override { s_sent.push_back({displayed, secondary}); }
};

// The test world with the selection's messages recorded, the focus and the eye at the origin, the camera looking
// along +x, and the map a game map.
class SelectWorld : public AvTestWorld {
public:
    SelectWorld() {
        messages.Listen(UI_MSG_TARGET_CHANGED, 6);
        s_sent.clear();
        AvSetCharClient(&m_sender);
        SetCamera({0, 0, 0}, {100, 0, 0});
        ManagerSetFocusPoint({0, 0, 0});
        s_av->map.kind = 1;
    }
    ~SelectWorld() override { AvHandOvers::Install(); }

    // A view standing at (x, y); a character view with the allegiance, else a plain view of the type.
    CAgentView* Char(AgentId agent, uint32_t allegiance, float x, float y) {
        EXPECT_TRUE(kit.Create(AgTestKit::Standing(agent, 1, x, y)));
        CAgentView* view = CharViewCreate(agent, 0x20000001, allegiance, 0);
        ManagerAddView(view);
        view->m_position = {x, y, 0};
        return view;
    }
    CAgentView* Plain(AgentId agent, uint32_t type, float x, float y) {
        CAgentView* view = AddView(agent, type, x, y);
        view->m_position = {x, y, 0};
        return view;
    }
    std::vector<Words> Changes() {
        std::vector<Words> words;
        for (const UiMsgRecorder::Record& record : messages.Of(UI_MSG_TARGET_CHANGED))
            words.push_back(record.words);
        messages.records.clear();
        return words;
    }
    std::vector<Words> Sent() {
        std::vector<Words> sent = s_sent;
        s_sent.clear();
        return sent;
    }

private:
    Sender m_sender;
};

bool Flag(AgentId agent, uint32_t flag) {
    return ManagerFindAgent(agent)->m_flags & flag;
}

TEST(AvSelect, TargetsChangeOnlyThroughTheirPairAndReportTheSecondary) {
    SelectWorld world;
    world.Char(1, kAlly, 100, 0);
    world.Char(2, kHostile, 200, 0);
    world.Char(3, kHostile, 300, 0);

    // A manual ally beside another automatic target: the secondary marker shows and goes to the server.
    AvSetTargets(1, 3);
    EXPECT_EQ(world.Changes(), (std::vector<Words>{{1, 1, 3, 1, 1, 1}}));
    EXPECT_EQ(world.Sent(), (std::vector<Words>{{1, 3}}));
    EXPECT_TRUE(Flag(1, AV_FLAG_TARGET));
    EXPECT_TRUE(Flag(3, AV_FLAG_AUTO_TARGET));
    EXPECT_FALSE(Flag(3, AV_FLAG_TARGET));
    EXPECT_EQ(AvGetTarget(), 1u);
    EXPECT_EQ(AvGetAutoTarget(), 3u);

    AvSetTargets(1, 3); // the same pair
    EXPECT_TRUE(world.Changes().empty());
    EXPECT_TRUE(world.Sent().empty());

    // A manual hostile outside gamepad mode hides the secondary.
    AvSetTargets(2, 3);
    EXPECT_EQ(world.Changes(), (std::vector<Words>{{2, 1, 3, 0, 2, 1}}));
    EXPECT_EQ(world.Sent(), (std::vector<Words>{{2, 0}}));
    EXPECT_FALSE(Flag(3, AV_FLAG_AUTO_TARGET));
    EXPECT_FALSE(Flag(1, AV_FLAG_TARGET));
    EXPECT_TRUE(Flag(2, AV_FLAG_TARGET));

    // In gamepad mode it shows.
    AvSetAutoTargetMode(AV_AUTO_TARGET_GAMEPAD);
    AvSetTargets(2, 1);
    EXPECT_EQ(world.Sent(), (std::vector<Words>{{2, 1}}));
    EXPECT_TRUE(Flag(1, AV_FLAG_AUTO_TARGET));

    // Only the automatic target changing while no secondary shows: broadcast, nothing sent.
    AvSetAutoTargetMode(AV_AUTO_TARGET_CAMERA);
    AvSetTargets(2, 0);
    world.Changes();
    world.Sent();
    AvSetTargets(2, 3);
    EXPECT_EQ(world.Changes(), (std::vector<Words>{{2, 0, 3, 1, 2, 0}}));
    EXPECT_TRUE(world.Sent().empty());

    // Ids without a view from outside are refused with one line each.
    CLogCapture log;
    AvSetTarget(40);
    AvSetHighlight(41);
    EXPECT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(AvGetManualTarget(), 2u);
    EXPECT_TRUE(world.Changes().empty());
}

TEST(AvSelect, ARemovedManualTargetComesBackWithItsView) {
    SelectWorld world;
    world.Char(1, kHostile, 100, 0);
    world.Char(2, kHostile, 200, 0);
    AvSetTargets(2, 1);
    AvSetHighlight(2);
    EXPECT_TRUE(Flag(2, AV_FLAG_HIGHLIGHT));
    AvRemoveCharView(2);
    EXPECT_EQ(AvGetManualTarget(), 0u);
    EXPECT_EQ(AvGetTarget(), 1u);
    EXPECT_EQ(AvGetHighlight(), 0u);
    EXPECT_TRUE(Flag(1, AV_FLAG_TARGET));

    AvCreateCharView(2, 0x20000001);
    EXPECT_EQ(AvGetManualTarget(), 2u);
    EXPECT_EQ(AvGetAutoTarget(), 1u);
    EXPECT_TRUE(Flag(2, AV_FLAG_TARGET));

    // Suspension drops the targets and gives the manual one back.
    AvSuspend();
    EXPECT_EQ(AvGetTarget(), 0u);
    EXPECT_FALSE(Flag(2, AV_FLAG_TARGET));
    AvSetTarget(1); // nothing changes while suspended
    EXPECT_EQ(AvGetTarget(), 0u);
    AvResume();
    EXPECT_EQ(AvGetManualTarget(), 2u);
    EXPECT_EQ(AvGetAutoTarget(), 0u);
}

// One view at a time, the focus at the origin scoring along +x.
TEST(AvSelect, CameraScoresNearAheadAndWithinRange) {
    struct Case {
        float x, y;
        float score;
    };
    const Case cases[] = {
        {10, 0, 0.9987f},   // near and straight ahead
        {500, 0, 0.8f},     // far term alone
        {1250, 0, 0.75f},   // at the edge
        {1250.01f, 0, 0},   // past it
        {-100, 0, 0.4449f}, // behind: proximity alone
        {0, 500, 0},        // beside, out of proximity: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        SelectWorld world;
        world.Char(7, kHostile, c.x, c.y);
        const float direction[2] = {1, 0};
        float score, angle;
        AgentId best = AvSelectBestByCamera(kHostileBit | 0x1F800, direction, &score, &angle);
        EXPECT_NEAR(score, c.score, 5e-5f);
        EXPECT_EQ(best, c.score ? 7u : 0u);
    }
}

TEST(AvSelect, AutomaticTargetFollowsTheCameraEverySecondFrame) {
    SelectWorld world;
    world.Char(1, kHostile, 500, 0);
    world.Char(2, kHostile, 0, 600);
    AvSetSelectFilter(kHostileBit | AV_TYPE_GADGET, kHostileBit | AV_TYPE_GADGET);
    AvEnableCameraAutoTarget(true); // at once
    EXPECT_EQ(AvGetAutoTarget(), 1u);
    EXPECT_EQ(world.Sent(), (std::vector<Words>{{1, 0}}));

    world.SetCamera({0, 0, 0}, {0, 100, 0});
    AvSelectUpdate(0.01f); // the first frame recomputes
    EXPECT_EQ(AvGetAutoTarget(), 2u);
    world.SetCamera({0, 0, 0}, {100, 0, 0});
    AvSelectUpdate(0.01f);
    EXPECT_EQ(AvGetAutoTarget(), 2u); // every second frame
    AvSelectUpdate(0.01f);
    EXPECT_EQ(AvGetAutoTarget(), 1u);

    // Proximity alone: the nearest within 200 units.
    AvEnableCameraAutoTarget(false);
    AvEnableProximityAutoTarget(true);
    EXPECT_EQ(AvGetAutoTarget(), 0u);
    world.Plain(4, AV_TYPE_GADGET, 0, -199);
    world.Plain(5, AV_TYPE_GADGET, 0, 150);
    world.Plain(6, AV_TYPE_GADGET, 201, 0);
    AvEnableProximityAutoTarget(false);
    AvEnableProximityAutoTarget(true);
    EXPECT_EQ(AvGetAutoTarget(), 5u);
}

// Gamepad mode, aiming along +x: a close manual target keeps automatic targeting off.
TEST(AvSelect, GamepadWaitsForTheManualTargetToBeFar) {
    for (float manualAt : {2000.0f, 2200.0f}) {
        SCOPED_TRACE(manualAt);
        SelectWorld world;
        world.Char(1, kHostile, 0, manualAt);
        world.Char(2, kHostile, 300, 0);
        AvSetSelectFilter(kHostileBit, kHostileBit);
        AvSetAutoTargetMode(AV_AUTO_TARGET_GAMEPAD);
        AvSetTarget(1);
        const float aim[2] = {3, 0};
        AvSetAimDirection(aim);
        AvEnableCameraAutoTarget(true);
        EXPECT_EQ(AvGetAutoTarget(), manualAt < 2168 ? 0u : 2u);
        EXPECT_EQ(AvIsAutoTargetLocked(), manualAt > 2168); // straight along the aim
        AvSetTargetRangeUnlimited(true);
        AvSelectUpdate(0.01f);
        EXPECT_EQ(AvGetAutoTarget(), 2u);
        EXPECT_EQ(AvGetManualTarget(), 1u); // switching by aim is off by default
    }
}

// Dynamic targeting lets the gamepad's aim take the manual target over; off, the aimed agent only stands beside it.
TEST(AvSelect, DynamicTargetingMovesTheManualTarget) {
    for (bool dynamic : {false, true}) {
        SCOPED_TRACE(dynamic);
        SelectWorld world;
        world.Char(1, kHostile, 0, 2200);
        world.Char(2, kHostile, 300, 0);
        AvSetSelectFilter(kHostileBit, kHostileBit);
        AvSetAutoTargetMode(AV_AUTO_TARGET_GAMEPAD);
        AvSetDynamicTargeting(dynamic);
        AvSetTarget(1);
        const float aim[2] = {3, 0};
        AvSetAimDirection(aim);
        AvEnableCameraAutoTarget(true);
        EXPECT_EQ(AvGetManualTarget(), dynamic ? 2u : 1u);
        EXPECT_EQ(AvGetAutoTarget(), dynamic ? 0u : 2u);
    }
}

TEST(AvSelect, RingsAndTheTargetCursor) {
    SelectWorld world;
    EXPECT_EQ(AvSelectCreateRing(30, 2), nullptr); // no map to lie on
    world.CreateMap();
    // Per art: the layers' flags and parameters (alpha pulse 0-2, scale pulse 3-5, rotation 6; unset ones keep
    // the overlay's defaults).
    struct Layer {
        uint32_t flags;
        std::array<float, MAP_OVERLAY_PARAMS> params;
    };
    const std::vector<Layer> arts[SELECT_ART] = {
        {{0x12, {0.5f, 0, 0.5f, 0.1f, 0, 2, 0.785398f}}},
        {{0x6, {0.5f, 0, 0.5f, 0.25f, 0, 0.333333f, 0.785398f}},
         {0x6, {0.5f, 0, 0.5f, 0.25f, 1.5f, 0.333333f, 0.785398f}}},
        {{0x2, {0.5f, 0, 0.5f, 0.1f, 0, 2, 0.785398f}}},
    };
    for (int32_t art = 0; art < SELECT_ART; ++art) {
        SCOPED_TRACE(art);
        HMapOverlay ring = AvSelectCreateRing(30, art);
        ASSERT_TRUE(ring);
        float radius;
        MapPosition position;
        uint32_t colour;
        MapOverlayGetShapeForTest(ring, &radius, &position, &colour);
        EXPECT_EQ(radius, 30);
        Layer layer;
        unsigned count = 0;
        while (MapOverlayGetLayerForTest(ring, count, &layer.flags, layer.params.data())) {
            ASSERT_LT(count, arts[art].size());
            EXPECT_EQ(layer.flags, arts[art][count].flags);
            for (unsigned i = 0; i < MAP_OVERLAY_PARAMS; ++i)
                EXPECT_NEAR(layer.params[i], arts[art][count].params[i], 1e-6f) << i;
            ++count;
        }
        EXPECT_EQ(count, arts[art].size());
        HGrTexture texture = MapOverlayGetLayer(ring, 0);
        EXPECT_TRUE(texture); // the art was read
        HandleCloseSafe(texture);
        HandleClose(ring);
    }
    AvShowTargetCursor(100, 200, 0);
    AvGhost* first = s_av->select.targetCursor;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->position.x, 100);
    AvShowTargetCursor(300, 200, 0); // the last one only
    EXPECT_NE(s_av->select.targetCursor, nullptr);
    EXPECT_EQ(s_av->select.targetCursor->position.x, 300);
    AvTriggerAdvance(60); // its end
    EXPECT_EQ(s_av->select.targetCursor, nullptr);
}

TEST(AvSelectDeathTest, StoredTargetsHaveViews) {
    EXPECT_DEATH(
        {
            SelectWorld world;
            AvSetTargets(5, 0);
        },
        "manualAgentId && !ManagerFindAgent");
    EXPECT_DEATH(
        {
            SelectWorld world;
            AvSetAutoTargetMode(2);
        },
        "AV_AUTO_TARGET_MODES");
    EXPECT_DEATH(
        {
            SelectWorld world;
            AvSelectCreateRing(1, SELECT_ART);
        },
        "art < SELECT_ART");
}

// The camera agent 1 at the origin faces +x; gadgets are the candidates.
class Cycle : public testing::Test {
protected:
    Cycle() {
        world.Char(1, kAlly, 0, 0);
        AvSetPlayerAgent(1);
    }
    AgentId Current() const { return s_av->cycle.current ? s_av->cycle.current->m_agent : 0; }

    SelectWorld world;
};

TEST_F(Cycle, HistoryVisitsEveryCandidateBeforeStartingOver) {
    world.Plain(10, AV_TYPE_GADGET, 300, 0);
    world.Plain(11, AV_TYPE_GADGET, 100, 0);
    world.Plain(12, AV_TYPE_GADGET, 200, 0);
    world.Plain(13, AV_TYPE_GADGET, 4501, 0); // scores 4501: never
    EXPECT_EQ(AvTargetNearest(AV_TYPE_GADGET), 11u);
    EXPECT_EQ(AvGetManualTarget(), 11u);
    std::vector<AgentId> next;
    for (int i = 0; i < 5; ++i)
        next.push_back(AvTargetNext(AV_TYPE_GADGET));
    EXPECT_EQ(next, (std::vector<AgentId>{12, 10, 11, 12, 10}));
    std::vector<AgentId> prev;
    for (int i = 0; i < 4; ++i)
        prev.push_back(AvTargetPrev(AV_TYPE_GADGET));
    EXPECT_EQ(prev, (std::vector<AgentId>{12, 11, 10, 12}));

    // The current view going moves the current one on.
    AvRemoveGadgetView(12);
    EXPECT_NE(Current(), 0u);
    EXPECT_NE(Current(), 12u);
}

TEST_F(Cycle, EqualScoresAndAChangedMask) {
    world.Plain(20, AV_TYPE_GADGET, 100, 50);
    world.Plain(21, AV_TYPE_GADGET, 100, 50);
    EXPECT_EQ(AvTargetNearest(AV_TYPE_GADGET), 20u);             // the earlier
    EXPECT_EQ(AvTargetNext(AV_TYPE_GADGET | AV_TYPE_ITEM), 21u); // a new cycle: the later
    AvClearTargets();
    EXPECT_EQ(AvGetTarget(), 0u);
    EXPECT_EQ(Current(), 0u);
}

TEST_F(Cycle, ScreenStepsWrapAround) {
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.2f, 10000, 1, GR_PERSPECTIVE_HORIZONTAL);
    world.SetCamera({0, 0, -50}, {100, 0, -50});
    world.Plain(30, AV_TYPE_GADGET, 500, 100); // left of the camera: +y
    world.Plain(31, AV_TYPE_GADGET, 500, 0);
    world.Plain(32, AV_TYPE_GADGET, 500, -100);
    world.Plain(33, AV_TYPE_GADGET, -500, 0); // behind the camera
    float x[3];
    for (AgentId agent = 30; agent <= 32; ++agent) {
        Vec2 device;
        GrTransformProjectPoint(&device, ManagerFindAgent(agent)->m_position);
        x[agent - 30] = device.x;
    }
    ASSERT_LT(x[0], x[1]);
    ASSERT_LT(x[1], x[2]);
    std::vector<AgentId> right;
    for (int i = 0; i < 4; ++i)
        right.push_back(AvTargetRight(AV_TYPE_GADGET));
    EXPECT_EQ(right, (std::vector<AgentId>{32, 30, 31, 32}));
    EXPECT_EQ(AvTargetLeft(AV_TYPE_GADGET), 31u);
}

TEST_F(Cycle, WithoutACameraViewEveryStepAnswersNothing) {
    world.Plain(40, AV_TYPE_GADGET, 100, 0);
    AvSetPlayerAgent(99);
    EXPECT_EQ(AvTargetNearest(AV_TYPE_GADGET), 0u);
    EXPECT_EQ(AvTargetNext(AV_TYPE_GADGET), 0u);
    EXPECT_EQ(AvTargetPrev(AV_TYPE_GADGET), 0u);
    EXPECT_EQ(AvTargetRight(AV_TYPE_GADGET), 0u);
    EXPECT_EQ(AvTargetLeft(AV_TYPE_GADGET), 0u);
    EXPECT_FALSE(s_av->cycle.history.Head());
}

} // namespace AvSelectTest
