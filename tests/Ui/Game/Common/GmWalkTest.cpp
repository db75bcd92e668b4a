// The walking controller over the camera's lattice world: the orders the keys, the stick, a turn-around and a
// click make (as the character client sends them), their rate limits, the camera modes held, and vectors without
// a direction.
#include "Ui/Game/Common/GmWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Support/ContentArchive.h"
#include "Ui/Game/Camera/GmCamWorld.h"

namespace gm_walk_test {

using Record = std::vector<uint32_t>;
constexpr uint32_t MSG_WALK_DIRECTION = 61, MSG_WALK_TO_POINT = 62, MSG_POINT_REQUEST = 72, MSG_FACING = 64;

float F(uint32_t word) {
    float value;
    memcpy(&value, &word, 4);
    return value;
}

struct Order {
    Vec2 start, offset; // a point order: the point, no offset
};

class GmWalkTest : public ::testing::Test {
protected:
    GmWalkTest() {
        TimeContextSetRealTime(TIME_EPOCH_FILETIME, 1000);
        GmWalkRestartForTest();
        Look({0, 1});
        CharCliPlayerSet(GmCamWorld::kPlayerNumber, GmCamWorld::kPlayer, {}, u"Walker");
        const float north[2] = {0, 1};
        CharCliSetDirection(north);
        GmWalkSetPlayer(GmCamWorld::kPlayerNumber);
    }
    ~GmWalkTest() override { GmWalkRestartForTest(); }

    // The camera looks along the heading, from 300 times it away.
    static void Look(Vec2 heading) {
        IGmCam::Rig& rig = GmCamWorld::Rig();
        rig.lookAt.current = {0, 0, 0};
        rig.camera.current = {-300 * heading.x, -300 * heading.y, -200};
        rig.fov = 1;
    }
    void Step(unsigned ms) {
        TimeContextAdvance(ms);
        GmWalkUpdate(ms / 1000.0f);
    }
    void Keys(std::initializer_list<unsigned> keys) {
        for (unsigned key : keys) {
            bool handled = false;
            GmWalkKeyDown(key, &handled);
            EXPECT_TRUE(handled) << key;
        }
    }
    // The direction orders sent since the last call.
    std::vector<Order> Orders(uint32_t id = MSG_WALK_DIRECTION) {
        std::vector<Order> orders;
        for (const Record& r : world.harness.sent)
            if (r[0] == id) orders.push_back({{F(r[1]), F(r[2])}, r.size() > 5 ? Vec2{F(r[4]), F(r[5])} : Vec2{}});
        world.harness.sent.clear();
        return orders;
    }
    // A direction order's walking direction, which its 768-unit offset carries.
    static Vec2 Unit(const Order& order) { return {order.offset.x / 768, order.offset.y / 768}; }
    static Vec2 Facing() {
        float facing[2];
        CharCliControlledGetDirection(facing);
        return {facing[0], facing[1]};
    }

    ContentArchive content; // where the click's target cursor is looked for
    GmCamWorld world;
};

#define EXPECT_VEC2(v, ex, ey)                                                                                         \
    do {                                                                                                               \
        EXPECT_NEAR((v).x, ex, 1e-4f);                                                                                 \
        EXPECT_NEAR((v).y, ey, 1e-4f);                                                                                 \
    } while (0)

TEST_F(GmWalkTest, KeysWalkAlongTheCamera) {
    struct Case {
        std::initializer_list<unsigned> keys;
        Vec2 direction;
    };
    const Case cases[] = {
        {{GM_WALK_KEY_FORWARD}, {0, 1}},
        {{GM_WALK_KEY_FORWARD, GM_WALK_KEY_STRAFE_RIGHT}, {0.4472f, 0.8944f}},
        {{GM_WALK_KEY_BACKWARD, GM_WALK_KEY_STRAFE_RIGHT}, {0.7071f, -0.7071f}},
        {{GM_WALK_KEY_STRAFE_LEFT}, {-1, 0}},
    };
    for (const Case& c : cases) {
        Keys(c.keys);
        Step(16);
        std::vector<Order> orders = Orders();
        ASSERT_EQ(orders.size(), 1u);
        EXPECT_VEC2(orders[0].start, 0, 0); // where the world placed the player
        EXPECT_VEC2(Unit(orders[0]), c.direction.x, c.direction.y);
        EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_KEY_WALK), 1u);
        GmWalkSetPlayer(GmCamWorld::kPlayerNumber); // lets every key go
        EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_KEY_WALK), 0u);
        Step(16);
    }
}

TEST_F(GmWalkTest, MouseLookStrafesAndBothButtonsWalk) {
    GmWalkLeftButtonDown();
    GmWalkMouseButtons(GM_WALK_BUTTON_RIGHT, true);
    Keys({GM_WALK_KEY_TURN_RIGHT});
    Step(16);
    std::vector<Order> orders = Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_VEC2(Unit(orders[0]), 0.4472f, 0.8944f);
    EXPECT_VEC2(Facing(), 0, 1);
}

TEST_F(GmWalkTest, TurnAroundFacesTheCameraAndHoldsKeyWalkCamera) {
    Look({1, 0});
    GmWalkStart();
    Step(16);
    std::vector<Order> orders = Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_VEC2(orders[0].offset, -2, 0);
    EXPECT_VEC2(Facing(), -1, 0);
    // Idle updates end before the camera step: the mode stays until a key movement ends.
    Step(600);
    EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_KEY_WALK), 1u);
    Keys({GM_WALK_KEY_AUTORUN});
    Step(16);
    Keys({GM_WALK_KEY_AUTORUN});
    Step(16);
    EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_KEY_WALK), 0u);

    Orders();
    GmWalkMouseButtons(GM_WALK_BUTTON_RIGHT, true);
    GmWalkStart();
    Step(16);
    EXPECT_TRUE(Orders().empty());
}

// A start at tick 0 is still a start: the key-walk camera is held after it.
TEST_F(GmWalkTest, StartAtTickZeroHoldsTheCamera) {
    ASSERT_EQ(TimeContextAdvance(0u - TimeGetMs()), 0u); // the tick wraps round to 0
    GmWalkStart();
    Step(16);
    EXPECT_EQ(Orders().size(), 1u);
    EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_KEY_WALK), 1u);
}

TEST_F(GmWalkTest, StickWalksAlongTheCameraAndStopsFacingIt) {
    Look({1, 0});
    GmWalkSetSteer({0, 1});
    Step(16);
    EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_MOVE_STICK), 1u);
    GmWalkSetSteer({1, 0});
    Step(50); // within 100 ms of the last stick order
    std::vector<Order> orders = Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_VEC2(Unit(orders[0]), 1, 0);
    Step(50);
    orders = Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_VEC2(Unit(orders[0]), 0, -1);
    GmWalkSetSteer({0, 0});
    Step(16);
    EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_MOVE_STICK), 0u);
    EXPECT_VEC2(Facing(), 1, 0);
}

TEST_F(GmWalkTest, HeldKeysRepeatNoOrderAndWaitAfterWalkToPoint) {
    Keys({GM_WALK_KEY_FORWARD, GM_WALK_KEY_TURN_LEFT});
    std::vector<Order> all;
    unsigned lastMs = 0, shortest = ~0u;
    // Every walk of the character traces its move over the map; one without an order is a client-only correction.
    unsigned lastMoveMs = 0, shortestCorrection = ~0u, corrections = 0;
    size_t queries = 0;
    for (unsigned ms = 0; ms < 10000; ms += 16) {
        Step(16);
        std::vector<Order> orders = Orders();
        bool moved = false;
        for (const std::vector<std::string>& log = world.kit.map.queries; queries < log.size(); ++queries)
            moved |= log[queries].rfind("MapTraceMove", 0) == 0;
        if (moved && orders.empty()) {
            ++corrections;
            shortestCorrection = std::min(shortestCorrection, ms - lastMoveMs);
        }
        if (moved) lastMoveMs = ms;
        for (const Order& order : orders) {
            // Past the first second the turning rate stays: only the 250 ms rule lets orders go.
            if (!all.empty() && ms > 1100) {
                const Order& before = all.back();
                EXPECT_FALSE(before.offset.x == order.offset.x && before.offset.y == order.offset.y) << ms;
                shortest = std::min(shortest, ms - lastMs);
            }
            all.push_back(order);
            lastMs = ms;
        }
    }
    EXPECT_GT(all.size(), 5u);
    EXPECT_GE(shortest, 250u);
    EXPECT_GT(corrections, 5u);
    EXPECT_GE(shortestCorrection, 50u);

    GmWalkToPoint({400, 500, 0, 0});
    EXPECT_EQ(Orders(MSG_WALK_TO_POINT).size(), 1u);
    for (unsigned i = 0; i < 40; ++i)
        Step(16);
    EXPECT_TRUE(Orders().empty());
    Keys({GM_WALK_KEY_STRAFE_RIGHT});
    Step(16);
    EXPECT_EQ(Orders().size(), 1u);
}

// Standing, the turn keys turn the character on the spot without a walk; a disabled character does not turn.
TEST_F(GmWalkTest, TurnKeysTurnAStandingCharacterUnlessDisabled) {
    world.harness.Context()->playerControlledChar->m_flags |= FLAG_DISABLED;
    Keys({GM_WALK_KEY_TURN_LEFT});
    for (unsigned i = 0; i < 30; ++i)
        Step(16);
    EXPECT_VEC2(Facing(), 0, 1);
    EXPECT_TRUE(world.harness.sent.empty());

    world.harness.Context()->playerControlledChar->m_flags &= ~FLAG_DISABLED;
    Step(16);
    EXPECT_NE(Facing().x, 0);
    for (unsigned i = 0; i < 30; ++i)
        Step(16);
    EXPECT_TRUE(Orders().empty());
}

TEST_F(GmWalkTest, NoDirectionNoOrder) {
    Look({1e-7f, 0}); // all but straight down: too short a heading to turn by
    GmWalkStart();
    Step(16);
    EXPECT_TRUE(Orders().empty());
    EXPECT_VEC2(Facing(), 0, 1);
    // The keys keep the character's own facing.
    Keys({GM_WALK_KEY_STRAFE_LEFT});
    Step(16);
    std::vector<Order> orders = Orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_VEC2(Unit(orders[0]), -1, 0);
    // Nor does a facing that is not a number, as a hostile server can set it.
    GmWalkSetPlayer(GmCamWorld::kPlayerNumber);
    Step(16);
    Orders();
    const float nan[2] = {NAN, NAN};
    CharCliSetDirection(nan);
    Keys({GM_WALK_KEY_FORWARD, GM_WALK_KEY_TURN_LEFT});
    Step(16);
    EXPECT_TRUE(Orders().empty());
}

TEST_F(GmWalkTest, HeldLeftButtonRepeatsAfterTheClick) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1, 0.5f, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {100, -400, -600}, {100, 300, 0}, {0, 0, -1});

    GmWalkClickGround({0, 0});
    std::vector<Order> points = Orders(MSG_WALK_TO_POINT);
    ASSERT_EQ(points.size(), 1u);
    Step(740);
    EXPECT_TRUE(Orders().empty());
    Step(16);
    EXPECT_EQ(Orders().size(), 1u);
    EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_POINTER_WALK), 1u);
    GmWalkMouseMove({0.2f, 0});
    Step(50);
    EXPECT_TRUE(Orders().empty());
    Step(60);
    EXPECT_EQ(Orders().size(), 1u);
    GmWalkLeftButtonUp();
    EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_POINTER_WALK), 0u);

    // Released before the repeats: the point order runs on.
    GmWalkClickGround({0.1f, 0});
    EXPECT_EQ(Orders(MSG_WALK_TO_POINT).size(), 1u);
    Step(300);
    GmWalkLeftButtonUp();
    Step(800);
    EXPECT_TRUE(Orders().empty());

    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

// A character that faces its walking direction turns to it when it stands still and tells the server (message 64,
// the angle and the turn rate's fraction) a quarter second after the facing was set; stops closer together than
// that share one message. Without the bit nothing is sent.
TEST_F(GmWalkTest, FacingTheWalkingDirectionIsSentAtMostEveryQuarterSecond) {
    Look({1, 0});
    struct Facing {
        unsigned ms;
        float angle, fraction;
        bool moving;
    };
    unsigned ms = 0;
    std::vector<Facing> sent;
    // The facing messages sent, with whether the character was walking when they went.
    auto take = [&] {
        AgentVec2 velocity;
        AgentGetMoveVector(&velocity, GmCamWorld::kPlayer);
        for (const Record& r : world.harness.sent)
            if (r[0] == MSG_FACING) sent.push_back({ms, F(r[1]), F(r[2]), velocity.x != 0 || velocity.y != 0});
        world.harness.sent.clear();
    };
    // One update, the agents' clock running with the walk's.
    auto step = [&] {
        ms += 10;
        TimeContextAdvance(10);
        world.kit.Advance(WORLD_SYNC, 10); // the facing check's timer
        world.kit.Deliver();
        take();
        GmWalkUpdate(0.01f);
        take();
    };
    std::vector<unsigned> stops; // when a released stick set the camera's heading as the facing
    // Stick taps toward (0, -1), each released for as long as it was held.
    auto walk = [&](std::initializer_list<unsigned> taps) {
        sent.clear();
        stops.clear();
        for (unsigned tap : taps) {
            for (unsigned t = 0; t < 2 * tap; t += 10) {
                GmWalkSetSteer(t < tap ? Vec2{1, 0} : Vec2{0, 0});
                step();
                if (t == tap) stops.push_back(ms);
            }
        }
    };
    const std::initializer_list<unsigned> taps = {500, 100, 100, 60, 300, 500};
    CharCliSetFaceWalk(false);
    walk(taps);
    EXPECT_TRUE(sent.empty());

    CharCliSetFaceWalk(true);
    walk(taps);
    ASSERT_FALSE(sent.empty());
    EXPECT_LT(sent.size(), stops.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_FALSE(sent[i].moving) << sent[i].ms;
        EXPECT_NEAR(sent[i].angle, 0, 1e-4f) << sent[i].ms; // the camera's heading, turned to at the full rate
        EXPECT_EQ(sent[i].fraction, 1.0f) << sent[i].ms;
        if (i) {
            EXPECT_GE(sent[i].ms - sent[i - 1].ms, 250u);
        }
    }
    // The check armed while walking finds the character standing within a quarter second of its stop.
    EXPECT_LE(sent.front().ms - stops.front(), 260u);
    EXPECT_LE(sent.back().ms - stops.back(), 260u);

    // A facing set while standing: one message, a quarter second later.
    sent.clear();
    const float north[2] = {0, 1};
    CharCliSetDirection(north);
    const unsigned set = ms;
    while (ms < set + 1000)
        step();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].ms, set + 250);
    EXPECT_NEAR(sent[0].angle, std::atan2(1.0f, 0.0f), 1e-4f);
    EXPECT_EQ(sent[0].fraction, 1.0f);
}

// The game master's requests: the ground under a screen point goes out as a point request at the point a click
// there walks to; a location past the map's last, or no player, sends nothing.
TEST_F(GmWalkTest, GameMasterPointRequests) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1, 0.5f, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {100, -400, -600}, {100, 300, 0}, {0, 0, -1});

    GmWalkRequestCursorPoint({0.1f, 0});
    std::vector<Order> requests = Orders(MSG_POINT_REQUEST);
    GmWalkClickGround({0.1f, 0});
    GmWalkLeftButtonUp();
    std::vector<Order> walks = Orders(MSG_WALK_TO_POINT);
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_VEC2(requests[0].start, walks[0].start.x, walks[0].start.y);

    GmWalkRequestMapPoint(MapGetLocationCount(1));
    EXPECT_TRUE(Orders(MSG_POINT_REQUEST).empty());
    GmWalkShutdown();
    GmWalkRequestCursorPoint({0.1f, 0});
    EXPECT_TRUE(Orders(MSG_POINT_REQUEST).empty());

    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

} // namespace gm_walk_test
