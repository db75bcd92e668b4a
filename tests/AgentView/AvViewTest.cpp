/*
 * Checks how agent views present their agents: turning, fading, markers, map rings, ground height,
 * leaning, hit tests and floating numbers. A test adds a view to the world, changes what the view
 * reads (the displayed agent, the camera or the ground), then runs AvUpdate or calls the view
 * directly. Results are read from the view's own fields or from the UI messages the world records.
 * The death tests build a world inside the dying statement instead of using the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>

#include "AgentView/AvTestWorld.h"

using namespace IAgentView;

namespace AvViewTest {

constexpr float kPi = 3.1415927f;

// The world is a member, so gtest's new fixture for each test brings a new world, and its
// destructor shuts the views down. A test that shuts them down itself has to start them again
// before it ends.
class AvView : public testing::Test {
protected:
    AvTestWorld world;

    // Changes the displayed agent, not the view: the view begins to turn at the next AvUpdate. The
    // vector is stored as given, so callers pass one of unit length.
    void Face(AgentId agent, float x, float y) { world.kit.Agent(WORLD_DISPLAYED, agent)->m_facingDir = {x, y}; }
    // The point has no z: a view gets its altitude from the ground query in a later update. A new
    // plane with the same x and y also counts as a change of point.
    void Place(AgentId agent, float x, float y, unsigned plane = 0) {
        world.kit.Agent(WORLD_DISPLAYED, agent)->m_point = {{x, y}, plane};
    }
};

TEST_F(AvView, NoFacingIsShownAlongX) {
    world.kit.Create([] {
        IAgent::CreateFields fields = AgTestKit::Standing(5, 1, 100, 100);
        fields.facingDir = {0, 0};
        return fields;
    }());
    // The facing is checked before the first update, so it has to be set while the view is made
    // and added, not by a turn.
    AvTestView* view = new AvTestView(5, AV_TYPE_CHAR);
    ManagerAddView(view);
    EXPECT_EQ(view->m_facing[0], 1.0f);
    EXPECT_EQ(view->m_facing[1], 0.0f);
    // A zero vector has no angle to turn to, so the update must leave the facing as it is and
    // raise neither turn flag.
    AvUpdate(0.1f);
    EXPECT_EQ(view->m_facing[0], 1.0f);
    EXPECT_FALSE(view->m_flags & (AV_FLAG_TURN_LEFT | AV_FLAG_TURN_RIGHT));
}

// The rate is the remaining angle times 20/pi rad/s with a floor of 5, and the step is cut at the
// target. Each case is a single update from angle 0.
TEST_F(AvView, TurnsAtARateThatFollowsTheDifference) {
    struct Case {
        float target; // angle the agent faces
        float elapsed;
        float expected; // displayed angle after one update
        uint32_t flag;
    };
    // With 0.5 rad left the rate is 0.5 * 20 / 3.14 = 3.18, raised to 5, so 0.01 s gives 0.05 rad.
    // A whole second would give 5 rad, and the step stops at 0.5. The first target lies just short
    // of pi, where left is still the shorter way.
    const Case cases[] = {
        {kPi - 0.001f, 0.01f, 0.2f, AV_FLAG_TURN_LEFT}, // about pi: 20 rad/s
        {0.5f, 0.01f, 0.05f, AV_FLAG_TURN_LEFT},        // 3.18 rad/s is raised to 5
        {-0.5f, 0.01f, -0.05f, AV_FLAG_TURN_RIGHT},
        {0.01f, 0.01f, 0.01f, AV_FLAG_TURN_LEFT}, // under one degree: at once
        {0.5f, 1.0f, 0.5f, AV_FLAG_TURN_LEFT},    // never past the target
    };
    AvTestView* view = world.AddView(1, AV_TYPE_CHAR, 100, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Angle and vector hold the same direction, so they go back together; otherwise a case
        // would start where the last one ended.
        view->m_facingAngle = 0;
        view->m_facing[0] = 1;
        view->m_facing[1] = 0;
        Face(1, cosf(c.target), sinf(c.target));
        AvUpdate(c.elapsed);
        EXPECT_NEAR(view->m_facingAngle, c.expected, 1e-4f);
        EXPECT_NEAR(view->m_facing[0], cosf(view->m_facingAngle), 1e-5f);
        EXPECT_EQ(view->m_flags & (AV_FLAG_TURN_LEFT | AV_FLAG_TURN_RIGHT), c.flag);
    }
    // A full turn ends on the agent's own vector and clears the turn flags.
    Face(1, 0, 1);
    // The last case left the view at 0.5 rad, 1.07 short of the new facing. At 5 rad/s or more an
    // update covers at least 0.25 rad, so five are enough and the others show that the flags stay
    // clear.
    for (int i = 0; i < 100; ++i)
        AvUpdate(0.05f);
    EXPECT_EQ(view->m_facing[1], 1.0f);
    EXPECT_FALSE(view->m_flags & (AV_FLAG_TURN_LEFT | AV_FLAG_TURN_RIGHT));
}

TEST_F(AvView, FadesOutBetween4750And5000Units) {
    struct Case {
        float distance;
        uint8_t level;
        bool cinematic;
        uint8_t opacity;
    };
    // Opacity is level * (5000 - distance) / 250, cut to a whole number: at 4800 that is 0.8,
    // giving 204 of 255 and 80 of 100, and at 4999 it is 1.02, giving 1. A cinematic shows the
    // view at 255 whatever its level.
    const Case cases[] = {
        {4800, 255, false, 204}, {4750, 255, false, 255}, {5001, 255, false, 0},
        {4800, 100, false, 80},  {100, 100, true, 255},   {4999, 255, false, 1},
    };
    AvTestView* view = world.AddView(1, AV_TYPE_CHAR, 100, 100);
    HModel model = world.MakeModel();
    view->SetModel(model);
    // The view holds its own reference after SetModel, so the test gives up the one it got from
    // MakeModel.
    HandleClose(model);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        if (c.cinematic) AvCinematicBegin();
        // The camera sits at the view's own height, so the distance between them is exactly the
        // case's distance along x.
        world.SetCamera({100 + c.distance, 100, view->m_position.z}, {100, 100, 0});
        view->SetOpacityLevel(c.level);
        AvUpdate(0.01f);
        EXPECT_EQ(view->m_opacity, c.opacity);
        // Ended within the same pass, or the next case would be forced to full opacity as well.
        if (c.cinematic) AvCinematicEnd();
    }
}

TEST_F(AvView, MarkerRule) {
    struct Case {
        uint32_t flags;
        bool shown, proximityOnly;
    };
    // Nearness shows a marker only together with FILTER_B and without NO_NEAR_MARKER, and then
    // counts as proximity only. Hover and FILTER_A show one by themselves, and NO_NEAR_MARKER does
    // not stop hover. SUSPENDED wins over nearness and target alike.
    const Case cases[] = {
        {AV_FLAG_NEAR | AV_FLAG_FILTER_B, true, true},
        {AV_FLAG_NEAR | AV_FLAG_FILTER_B | AV_FLAG_NO_NEAR_MARKER, false, false},
        {AV_FLAG_NEAR | AV_FLAG_FILTER_B | AV_FLAG_SUSPENDED, false, false},
        {AV_FLAG_NEAR, false, false},
        {AV_FLAG_HOVER | AV_FLAG_NO_NEAR_MARKER, true, false},
        {AV_FLAG_FILTER_A, true, false},
        {AV_FLAG_TARGET | AV_FLAG_SUSPENDED, false, false},
    };
    for (const Case& c : cases) {
        MarkerShown shown = HasMarker(c.flags);
        EXPECT_EQ(shown.shown, c.shown) << std::hex << c.flags;
        EXPECT_EQ(shown.proximityOnly, c.proximityOnly) << std::hex << c.flags;
    }
}

TEST_F(AvView, HighlightingAProximityMarkerUpdatesItsRecord) {
    AvTestView* view = world.AddView(9, AV_TYPE_CHAR, 100, 100);
    // Set before the flags, because the change of flags is what announces the marker and it needs
    // the text by then.
    view->markerShown = 1;
    view->SetViewFlags(AV_FLAG_NEAR | AV_FLAG_FILTER_B, true);
    auto fields = [](const UiMsgRecorder::Record& record) {
        const AvMarkerMsg m = AvTestWorld::Marker(record);
        return std::make_tuple(m.agent, m.background, m.selectable, m.name, m.layer, m.nameColor, m.nameStyle,
                               m.nameFlags, m.description, m.descriptionColor, m.descriptionStyle);
    };
    const char16_t* none = nullptr;
    auto added = world.messages.Of(UI_MSG_AGENT_MARKER_ADD);
    ASSERT_EQ(added.size(), 1u);
    // Proximity only: visibility 0 (the marker's visible word is 2, so 1 after all), level -6, the near colour.
    EXPECT_EQ(fields(added[0]),
              std::make_tuple(9u, 1u, 1u, (const char16_t*)AvTestView::kMarkerText, -6, 4u, 5u, 0u, none, 0u, 0u));
    // The marker is already on show, so highlighting sends an update and no second add. The level
    // rises from -6 to -4, the name colour goes from 4 to 3, and the description appears.
    view->SetHighlighted(true);
    auto updated = world.messages.Of(UI_MSG_AGENT_MARKER_UPDATE);
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(fields(updated[0]), std::make_tuple(9u, 1u, 1u, (const char16_t*)AvTestView::kMarkerText, -4, 3u, 5u,
                                                  0x100u, (const char16_t*)AvTestView::kHighlightText, 13u, 15u));
    // Suspension hides the marker; a view without a marker text announces nothing.
    AvSuspend();
    EXPECT_EQ(world.messages.Of(UI_MSG_AGENT_MARKER_REMOVE).size(), 1u);
    AvResume();
    view->markerShown = 0;
    view->SetHighlighted(false);
    // The one update counted here is the earlier one from highlighting; taking the highlight off
    // added none.
    EXPECT_EQ(world.messages.Of(UI_MSG_AGENT_MARKER_UPDATE).size(), 1u);
    // Removing the view takes its marker away.
    world.messages.records.clear();
    // The text has to be back before the removal, since a view without one announces nothing.
    view->markerShown = 1;
    ManagerRemoveView(view);
    EXPECT_EQ(world.messages.Of(UI_MSG_AGENT_MARKER_REMOVE).size(), 1u);
}

TEST_F(AvView, RingsFollowHighlightAndTarget) {
    world.CreateMap();
    AvTestView* view = world.AddView(2, AV_TYPE_CHAR, 100, 100);
    view->m_position = {100, 100, 0};
    // A ring made anew has the style's colour (0); a kept one keeps the mark set on it.
    auto Colour = [&] {
        float radius;
        MapPosition position;
        // Stays 1 when the view has no ring, which is neither 0 nor MARK, so a missing ring fails
        // each comparison.
        uint32_t colour = 1;
        if (view->m_ring) MapOverlayGetShapeForTest(view->m_ring, &radius, &position, &colour);
        return colour;
    };
    constexpr uint32_t MARK = 0x12345678;
    view->SetHighlighted(true);
    ASSERT_TRUE(view->m_ring);
    float radius;
    MapPosition position;
    uint32_t colour;
    MapOverlayGetShapeForTest(view->m_ring, &radius, &position, &colour);
    EXPECT_EQ(position.x, 100);
    EXPECT_EQ(position.y, 100);
    EXPECT_EQ(colour, 0u);
    // Marks the highlight's ring, so that a colour of 0 after the next call proves a new ring and
    // not a recoloured one.
    MapOverlaySetColor(view->m_ring, MARK);
    view->SetTargeted(true); // the highlight's ring gives way to the target's
    EXPECT_EQ(Colour(), 0u);
    MapOverlaySetColor(view->m_ring, MARK);
    view->SetHighlighted(false); // the target ring stays
    // Leaves the highlight on, which is why a ring is still due once the target is dropped.
    view->SetHighlighted(true);
    EXPECT_EQ(Colour(), MARK);
    view->SetTargeted(false); // back to the highlight's
    EXPECT_EQ(Colour(), 0u);
}

// The game screen's order: the views go first and close their rings, so the map goes with no overlay held. The
// other order is the fault the map refuses.
TEST_F(AvView, ShutdownBeforeTheMapReleasesEveryRing) {
    world.CreateMap();
    // The third view is also targeted, so shutdown meets both highlight rings and a target ring.
    for (AgentId agent = 1; agent <= 3; ++agent) {
        AvTestView* view = world.AddView(agent, AV_TYPE_CHAR, 100.0f * agent, 100);
        view->SetHighlighted(true);
        if (agent == 3) view->SetTargeted(true);
        ASSERT_TRUE(view->m_ring);
    }
    AvShutdown();
    MapDestroy();
    EXPECT_FALSE(MapIsCreated());
    AvInit(); // for the world's own shutdown
}

// gtest runs the statement in a child process, so the world is built there and the parent's map
// and views stay untouched. The last argument is matched against the child's error output.
TEST(AvViewDeathTest, MapGoingUnderAHeldRingIsFatal) {
    EXPECT_DEATH(
        {
            AvTestWorld world;
            world.CreateMap();
            world.AddView(1, AV_TYPE_CHAR, 100, 100)->SetHighlighted(true);
            MapDestroy();
        },
        "m_list.Head");
}

TEST_F(AvView, GroundIsQueriedOnlyWhenThePointChanges) {
    world.ground = 40;
    AvTestView* view = world.AddView(3, AV_TYPE_CHAR, 100, 100);
    AvUpdate(0.01f); // the velocity is 0 already, so a view on plane 0 keeps its first altitude
    // The baseline is taken after the first update, so queries made while the view was added do
    // not count.
    unsigned queries = world.altitudeQueries;
    EXPECT_EQ(view->m_position.z, 0.0f);
    Place(3, 200, 100);
    AvUpdate(0.01f);
    // The view stands one unit above the ground: z grows downward, so 40 becomes 39.
    EXPECT_EQ(view->m_position.z, 39.0f);
    EXPECT_EQ(world.altitudeQueries, queries + 1);
    for (int i = 0; i < 3; ++i)
        AvUpdate(0.01f);
    EXPECT_EQ(world.altitudeQueries, queries + 1);
    // On a plane without ground every frame asks again and keeps the last altitude.
    Place(3, 200, 100, 1);
    // Three frames add three queries to the one made by the earlier move, hence 4 above the
    // baseline.
    for (int i = 0; i < 3; ++i)
        AvUpdate(0.01f);
    EXPECT_EQ(world.altitudeQueries, queries + 4);
    EXPECT_TRUE(view->m_flags & AV_FLAG_NO_GROUND);
    EXPECT_EQ(view->m_position.z, 39.0f);
}

TEST_F(AvView, ModelBoundsScaleAndActionPoints) {
    AvTestView* view = world.AddView(4, AV_TYPE_CHAR, 100, 100);
    // Two action points share the id 0x77, for the lookups by count further down.
    HModel model = world.MakeModel({0x77, 0x77});
    view->SetModel(model);
    HandleClose(model);
    EXPECT_EQ(view->m_size[1][0], 30.0f);
    EXPECT_EQ(view->m_size[1][1], 100.0f);
    view->SetScale(2, true);
    EXPECT_EQ(view->m_size[2][1], 300.0f);
    view->SetScale(0, true); // 0 is 1
    // A scale of 0 taken literally would make this 0.
    EXPECT_EQ(view->m_size[0][0], 20.0f);
    // Without a ready model the point is half the height above the feet.
    Vec3 point;
    view->GetActionPoint(0x77, &point);
    EXPECT_EQ(point.z, view->m_position.z - 50);
    // A model with two points of one id gives the first; three are more than it has.
    Vec3 points[3];
    EXPECT_TRUE(AvGetActionPoints(view->m_model, 0x77, 2, points));
    EXPECT_FALSE(AvGetActionPoints(view->m_model, 0x77, 3, points));
    EXPECT_FALSE(AvGetActionPoint(view->m_model, 0x78, &point));
    // The failed lookup gives an x of 0 instead of keeping what GetActionPoint stored in the same
    // variable.
    EXPECT_EQ(point.x, 0.0f);
}

TEST_F(AvView, ModelsLeanOnSlopes) {
    struct Case {
        uint32_t skeletonFlags;
        bool aligned;
        Vec3 up, forward;
    };
    // The ground falls toward +x and +y; the views face +x.
    const Case cases[] = {
        {0, false, {0, 0, -1}, {1, 0, 0}},                       // upright
        {0x8, false, {0.6f, 0, -0.8f}, {0.8f, 0, 0.6f}},         // tilted along the facing only
        {0, true, {0.6f, 0.48f, -0.64f}, {0.7298f, 0, 0.6841f}}, // on the ground's normal
    };
    world.normal = {0.6f, 0.48f, -0.64f};
    AgentId agent = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skeletonFlags + c.aligned);
        // A new agent and view for each case keep one lean from carrying over. No AvUpdate
        // follows, so the calls below must work out the lean themselves.
        AvTestView* view = world.AddView(agent++, AV_TYPE_CHAR, 100, 100);
        HModel model = world.MakeModel({}, c.skeletonFlags);
        view->SetModel(model);
        HandleClose(model);
        view->SetGroundAligned(c.aligned);
        EXPECT_NEAR(view->m_up.x, c.up.x, 1e-3f);
        EXPECT_NEAR(view->m_up.y, c.up.y, 1e-3f);
        EXPECT_NEAR(view->m_up.z, c.up.z, 1e-3f);
        EXPECT_NEAR(view->m_forward.x, c.forward.x, 5e-3f);
        EXPECT_NEAR(view->m_forward.y, c.forward.y, 5e-3f);
        EXPECT_NEAR(view->m_forward.z, c.forward.z, 5e-3f);
    }
}

TEST_F(AvView, CylinderAndConeTests) {
    AvTestView* view = world.AddView(6, AV_TYPE_CHAR, 1000, 1000);
    HModel model = world.MakeModel();
    view->SetModel(model);
    HandleClose(model);
    // z grows downward: the cylinder spans z -101 .. -1.
    float distance = 5000;
    EXPECT_TRUE(view->IntersectRay({0, 1000, -50}, {1, 0, 0}, &distance));
    EXPECT_NEAR(distance, 970, 0.01f);
    distance = 5000;
    EXPECT_FALSE(view->IntersectRay({0, 1000, -150}, {1, 0, 0}, &distance)); // above its top
    distance = 900;
    EXPECT_FALSE(view->IntersectRay({0, 1000, -50}, {1, 0, 0}, &distance)); // beyond the distance
    // The cone's line passes 20 units from the axis, inside the radius of 30; at y 1040 it passes
    // 40 away and misses until the widening makes the reach 30 + 25 = 55.
    EXPECT_TRUE(view->IntersectCone({0, 1020, -50}, {1, 0, 0}, 5000, 0));
    EXPECT_FALSE(view->IntersectCone({0, 1040, -50}, {1, 0, 0}, 5000, 0));
    EXPECT_TRUE(view->IntersectCone({0, 1040, -50}, {1, 0, 0}, 5000, 0.025f)); // widened by 25 units at 1000
    EXPECT_FALSE(view->IntersectCone({0, 1000, -50}, {1, 0, 0}, 900, 0));
    // The very ray that hit first now misses: a view that has faded out cannot be picked.
    view->m_opacity = 0;
    distance = 5000;
    EXPECT_FALSE(view->IntersectRay({0, 1000, -50}, {1, 0, 0}, &distance));
}

// The first statement releases a model the view was not given. The second aims the cone straight
// along z, which leaves no horizontal direction to divide by.
TEST(AvViewDeathTest, LogicFaults) {
    EXPECT_DEATH(
        {
            AvTestWorld world;
            world.AddView(1, AV_TYPE_CHAR, 10, 10)->ReleaseModel();
        },
        "m_model");
    EXPECT_DEATH(
        {
            AvTestWorld world;
            world.AddView(1, AV_TYPE_CHAR, 10, 10)->IntersectCone({0, 0, 0}, {0, 0, 1}, 10, 0);
        },
        "denom");
}

TEST_F(AvView, FloatingNumbersOnlyNearTheCamera) {
    AvTestView* view = world.AddView(8, AV_TYPE_CHAR, 100, 100);
    // The recorder keeps messages as 32-bit words, so the size is given in words.
    constexpr unsigned WORDS = sizeof(AvFloatNumberMsg) / 4;
    UiMsgRecorder& floats = world.messages;
    floats.Listen(UI_MSG_AGENT_FLOAT_NUMBER, WORDS);
    floats.Listen(UI_MSG_AGENT_FLOAT_TEXT, WORDS);
    // The camera is 3900 units away, then 5100, then 100 with an opacity level of 1. No update
    // runs in between, so each call judges the camera and level as they stand.
    world.SetCamera({100, 4000, 0}, {100, 100, 0});
    view->ShowFloatNumber(1, 2, 3);
    view->ShowFloatText(u"hit", 4, 5, 6);
    world.SetCamera({100, 5200, 0}, {100, 100, 0}); // beyond 5000 units
    view->ShowFloatNumber(1, 2, 3);
    world.SetCamera({100, 200, 0}, {100, 100, 0});
    view->SetOpacityLevel(1); // nearly invisible
    view->ShowFloatNumber(1, 2, 3);
    // Four calls leave two records, in the order of the calls: the number, then the text.
    ASSERT_EQ(floats.records.size(), 2u);
    AvFloatNumberMsg number, text;
    memcpy(&number, floats.records[0].words.data(), sizeof number);
    memcpy(&text, floats.records[1].words.data(), sizeof text);
    EXPECT_EQ(number.agent, 8u);
    EXPECT_EQ(number.c, 3u);
    // The number's first two arguments land in the last two words in reverse order, while the
    // text's 4 and 5 land in the first two. The last argument goes to c in both.
    EXPECT_EQ(std::vector<uint32_t>(number.words, number.words + 7), (std::vector<uint32_t>{0, 0, 0, 0, 0, 2, 1}));
    EXPECT_EQ(text.c, 6u);
    EXPECT_EQ(std::vector<uint32_t>(text.words, text.words + 7), (std::vector<uint32_t>{4, 5, 0, 0, 0, 0, 0}));
}

} // namespace AvViewTest
