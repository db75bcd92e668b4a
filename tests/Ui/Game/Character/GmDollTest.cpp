// The character doll: its camera's arithmetic, the mouse's turning and zooming, and its messages over composites
// of small model files written into the probe's archive. The agent portrait over it, with the player and a hero
// sent by the game server.
#include <bit>
#include <cmath>

#include "Engine/Frame/FrameLocal.h"
#include "Engine/Model/ModelFixtureWriter.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelMaterial.h"
#include "Ui/Game/Character/GmAgentDoll.h"
#include "Ui/Game/Character/GmDollLocal.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_doll_test {

// The yaw a new doll starts with, as the drag test shows: 100 units of mouse travel take it from
// this value to this value less 0.2.
constexpr float HALF_PI = 1.5707964f;
constexpr uint32_t FACE = 0x8EBF, CHEST = 0x9A20;
// Id of the first model file a test writes. Figure() adds its own counter to it, so the second
// file of one test is 0x2AD11 and does not overwrite the first.
constexpr uint32_t FIGURE_FILE = 0x2AD10;

TEST(GmDollCamera, EyeSitsRaisedAtZoomZeroAndLevelAtOne) {
    const Vec3 target = {1, 2, -34};
    // A quarter turn leaves nearly all of the distance in y, zero leaves it all in x, and 2.5
    // gives a negative cosine, so a swapped axis or a lost sign shows.
    for (float yaw : {HALF_PI, 0.f, 2.5f}) {
        Vec3 far = GmDollEye(target, yaw, -27.7f, 0);
        // At zoom 0 the eye is 110 from the target along a slant: 109.18 across and 13.41 in z,
        // and the root of the summed squares is 110. The -27.7 passed in has no effect here.
        EXPECT_NEAR(far.x, 1 + 109.18008f * std::cos(yaw), 1e-3);
        EXPECT_NEAR(far.y, 2 + 109.18008f * std::sin(yaw), 1e-3);
        EXPECT_NEAR(far.z, -34 - 13.405627f, 1e-4);
        Vec3 close = GmDollEye(target, yaw, -27.7f, 1);
        // At zoom 1 the whole 110 lies across, and the z offset is exactly the -27.7 passed in.
        EXPECT_NEAR(close.x, 1 + 110 * std::cos(yaw), 1e-3);
        EXPECT_NEAR(close.z, -34 - 27.7f, 1e-4);
    }
}

TEST(GmDollCamera, FittedFieldOfViewHasAFloor) {
    // The fit is 2 atan(size / 110), using the eye's distance: 2 atan(40 / 110) = 0.69754. The
    // floor in the next two checks is 10 degrees in radians.
    EXPECT_NEAR(GmDollFitFov(40), 0.69754f, 1e-5);
    EXPECT_FLOAT_EQ(GmDollFitFov(0), 0.17453294f);
    EXPECT_FLOAT_EQ(GmDollFitFov(5), 0.17453294f); // 2 atan(5 / 110) is below 10 degrees
}

TEST(GmDollCamera, YawTowardAPointTakesTheNearerTurn) {
    // The target is atan2(-t1, -t0), moved by a full turn where needed so that it lies within pi
    // of the reduced yaw. In the second case atan2 gives about -3.04, which is 6.04 away from 3.0;
    // adding 2 pi gives 3.24, only 0.24 away.
    struct Case {
        float yaw, t0, t1;
        float target, reduced;
    } cases[] = {
        {0, 0, 1, -HALF_PI, 0},
        {3.0f, 1, 0.1f, std::atan2(-0.1f, -1.f) + 6.2831853f, 3.0f}, // across the seam: + 2 pi
        {-3.0f, 1, -0.1f, std::atan2(0.1f, -1.f) - 6.2831853f, -3.0f},
        {7.0f, -1, 0, 0, 7.0f - 6.2831853f}, // the current yaw is reduced first
    };
    for (const Case& c : cases) {
        float reduced = 0;
        EXPECT_NEAR(GmDollYawToward(c.yaw, c.t0, c.t1, &reduced), c.target, 1e-5) << c.yaw;
        EXPECT_NEAR(reduced, c.reduced, 1e-5) << c.yaw;
    }
}

class GmDollTest : public WindowProbe {
protected:
    // The dolls are destroyed before the test gives up its own composite handles, so no doll
    // outlives the handles it was supplied from.
    ~GmDollTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            for (HComposite composite : m_composites)
                HandleClose(composite);
        });
    }
    // Each doll gets a child number of its own from m_next, because one test may keep several
    // dolls under the same owner.
    FrameId Doll(unsigned style = 0) {
        FrameId frame = 0;
        Inside([&] {
            frame = FrameCreate(m_owner, style, m_next++, GmDollProc, 0, nullptr);
            FrameSetRect(frame, {20, 20}, {60, 90});
        });
        Step();
        return frame;
    }
    // Finds the doll's live state through the frame's class entry that has GmDollProc. Writing to
    // a field through the reference changes the running doll, and the reference must not be used
    // after the frame is destroyed.
    static GmDoll& Of(FrameId frame) {
        const TArray<IFrame::ClassEntry>& classes = IFrame::Lookup(frame)->msg.m_classes;
        for (unsigned i = 0; i < classes.Count(); ++i)
            if (classes[i].proc == GmDollProc) return *(GmDoll*)classes[i].param;
        ADD_FAILURE() << "no doll";
        // Static because a reference is returned. The failure is already recorded, so the caller
        // can run on with this blank doll instead of crashing.
        static GmDoll none;
        return none;
    }
    void Send(FrameId frame, unsigned msgId, const void* data) {
        Inside([&] { FrameSendMsg(frame, msgId, (void*)data, nullptr); });
    }
    // A figure file: bone 0, at the origin, carries the action points; its first bounds cylinder (radius, upper,
    // lower) and a second one.
    uint32_t Figure(std::vector<uint32_t> points, FixtureCylinder first = {0, 20, 144, 0},
                    FixtureCylinder second = {1, 20, 36, 0}) {
        FixtureModel model;
        model.texPaths = {u"t0.dds"};
        model.geometry.layered = {FixtureLayeredMtl{}};
        model.geometry.geosets = {FixtureFan(1)};
        model.skeleton.cylinders = {first, second};
        model.skeleton.actionPoints = (unsigned)points.size();
        model.skeleton.actionPointIds = points;
        // The bone's count of action points sits from bit 8 up, so two points give 0x200. It has
        // to agree with the skeleton's count and id list set above.
        model.skeleton.bones[0].flags = (uint32_t)points.size() << 8;
        uint32_t fileId = FIGURE_FILE + m_figures++;
        Inside([&] {
            HFile file = FileOpenArchive(nullptr, fileId, MODEL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
            FixtureBytes bytes = FixtureExpandedMain(model);
            FileWrite(file, bytes.data(), (unsigned)bytes.size());
            // Closed before the id is handed back, so the writing is over by the time a composite
            // asks for the file.
            HandleClose(file);
        });
        return fileId;
    }
    // Hands the doll a creature composite of the file.
    void Supply(FrameId frame, uint32_t fileId, unsigned msgId = GM_DOLL_MSG_SET_COMPOSITE) {
        Inside([&] {
            HComposite composite = CompositeCreateMonster(fileId, 0, {0, 0, 0}, nullptr, nullptr);
            // The test keeps its handle here and the destructor closes it; the message passes the
            // handle's address, not the handle itself.
            m_composites.push_back(composite);
            FrameSendMsg(frame, msgId, &composite, nullptr);
        });
    }
    // One frame drawn on the probe's device: the doll renders.
    void Render() {
        // One whole frame in its fixed order: layout, update, drawing, end of the device's frame,
        // then the frame cache's own end. The step is 16 milliseconds.
        Inside([] {
            FrameLayoutPass();
            FrameContentUpdate(0.016f);
            FrameRenderContent(0.016f);
            GrDeviceEndFrame(nullptr);
            IFrame::CacheFrameEnded();
        });
    }
    void Wheel(FrameId frame, float amount) {
        // The wheel amount travels as the bits of a float in the message's first, integer field,
        // so a plain conversion to an integer would deliver a wrong amount.
        FrameMouseMsg msg = {std::bit_cast<uint32_t>(amount), 0, 0, 0, 0, 0, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_MOUSE_WHEEL, &msg, nullptr); });
    }
    void Motion(FrameId frame, float dx, float dy, unsigned buttons) {
        FrameMouseMsg msg = {0, 0, dx, dy, 0, buttons, 0};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_MOUSE_MOVE_RELATIVE, &msg, nullptr); });
    }

    unsigned m_next = 1;
    unsigned m_figures = 0;
    std::vector<HComposite> m_composites;
};

TEST_F(GmDollTest, MouseTurnsAtOnceAndZoomsOnlyWithAViewMode) {
    FrameId doll = Doll();
    GmDoll& d = Of(doll);
    Wheel(doll, 120);
    EXPECT_EQ(d.zoom.value, 0); // no view mode
    // The last word makes 2 the active view mode, and from then on the wheel may zoom.
    const uint32_t input[3] = {1, 0, 2};
    Send(doll, GM_DOLL_MSG_INPUT, input);
    Wheel(doll, 120);
    // 120 wheel units at 0.002 each make 0.24. Value and target are equal, so the zoom does not
    // ease in.
    EXPECT_NEAR(d.zoom.value, 0.24f, 1e-6);
    EXPECT_NEAR(d.zoom.target, 0.24f, 1e-6);
    Motion(doll, 100, 0, 1);
    EXPECT_NEAR(d.yaw.value, HALF_PI - 0.2f, 1e-6);
    EXPECT_NEAR(d.yaw.target, HALF_PI - 0.2f, 1e-6);
    Motion(doll, 100, 0, 2); // the right button held: no turn
    EXPECT_NEAR(d.yaw.value, HALF_PI - 0.2f, 1e-6);
    Motion(doll, 0, 1000, 1); // zoom clamps at 1
    EXPECT_EQ(d.zoom.value, 1);
}

TEST_F(GmDollTest, AppearanceZeroMakesItsOwnFigureOfTheDefaultWord) {
    FrameId doll = Doll();
    Send(doll, GM_DOLL_MSG_SET_APPEARANCE, nullptr);
    GmDoll& d = Of(doll);
    // Stops the test here if no figure was made, since the summary below is read from this handle.
    ASSERT_TRUE(d.compositePlayer);
    EXPECT_TRUE(d.compositeBasic);
    CompositeSummary summary = {};
    Inside([&] { CompositeGetSummary(d.compositePlayer, &summary); });
    EXPECT_EQ(summary.appearance, 0x00100000u);
    // An item the item table does not know shows as an empty slot.
    const uint32_t item[3] = {77, 2, 0};
    Send(doll, GM_DOLL_MSG_SET_ITEM, item);
    Inside([&] { EXPECT_EQ(CompositeGetSlotItem(d.compositeBasic, 2), 0u); });
}

TEST_F(GmDollTest, FixedHeightScalesByTheBoundsCylinder) {
    struct Case {
        unsigned msgId;
        float scale;
    } cases[] = {{GM_DOLL_MSG_SET_COMPOSITE, 0.5f}, {GM_DOLL_MSG_SET_COMPOSITE_TALL, 2.0f}};
    for (const Case& c : cases) {
        // Both cases use the same default figure, so the message alone decides the scale. For the
        // plain message, 0.5 brings the first cylinder's height of 144 to 72.
        FrameId doll = Doll(GM_DOLL_STYLE_FIXED_HEIGHT);
        Supply(doll, Figure({}), c.msgId);
        Inside([&] { EXPECT_FLOAT_EQ(ModelGetScale(Of(doll).model), c.scale) << c.msgId; });
    }
    // A figure of no height keeps its scale.
    FrameId flat = Doll(GM_DOLL_STYLE_FIXED_HEIGHT);
    // Upper and lower are both 10, so there is no height to divide by. The second cylinder is
    // still 36 high, yet it is not used in its place.
    Supply(flat, Figure({}, {0, 20, 10, 10}));
    Inside([&] { EXPECT_FLOAT_EQ(ModelGetScale(Of(flat).model), 1.0f); });
}

TEST_F(GmDollTest, OneMarkerFramesTheViewAndTwoGiveNoHint) {
    // Mode 2 looks at the chest point less its depth offset (-9.5) unless the figure carries one marker.
    struct Case {
        std::vector<uint32_t> points;
        float z;
    } cases[] = {{{MODEL_ACTION_POINT_MARKER, CHEST}, 0},
                 {{MODEL_ACTION_POINT_MARKER, MODEL_ACTION_POINT_MARKER, CHEST}, 9.5f},
                 {{CHEST}, 9.5f}};
    for (const Case& c : cases) {
        FrameId doll = Doll();
        Supply(doll, Figure(c.points));
        // The second word asks for the change at once, so the values, not just the targets, can be
        // checked without drawing a frame.
        const uint32_t request[2] = {2, 1};
        Send(doll, GM_DOLL_MSG_VIEW_MODE, request);
        GmDoll& d = Of(doll);
        EXPECT_EQ(d.requestedMode, 2u);
        // The points sit on bone 0 at the origin, so the chest gives 0 - (-9.5) = 9.5, while a
        // single marker gives 0. With two markers the result is the same as with none.
        EXPECT_NEAR(d.position.value[2], c.z, 1e-3) << c.points.size();
        EXPECT_FLOAT_EQ(d.fov.value, 0.53f);
        EXPECT_EQ(d.zoom.target, 0); // not the active mode
    }
}

TEST_F(GmDollTest, ViewModeRequestsAgainstTheActiveOne) {
    FrameId doll = Doll();
    Supply(doll, Figure({FACE, CHEST}));
    const uint32_t input[3] = {1, 0, 2};
    Send(doll, GM_DOLL_MSG_INPUT, input);
    GmDoll& d = Of(doll);
    // With 0 as the second word the change is eased, which is why the checks below read targets
    // and not values.
    const uint32_t same[2] = {2, 0};
    Send(doll, GM_DOLL_MSG_VIEW_MODE, same);
    EXPECT_EQ(d.zoom.target, 1); // the active mode zooms fully in
    // Set by hand to land just above the 0.9 limit; 0.5 further down is the case below it, where
    // the same request leaves the zoom alone.
    d.zoom.target = 0.95f;
    float fov = d.fov.target;
    const uint32_t full[2] = {6, 0};
    Send(doll, GM_DOLL_MSG_VIEW_MODE, full);
    EXPECT_EQ(d.zoom.target, 0); // above 0.9 drops to 0, the rest stays
    EXPECT_EQ(d.fov.target, fov);
    d.zoom.target = 0.5f;
    Send(doll, GM_DOLL_MSG_VIEW_MODE, full);
    EXPECT_EQ(d.zoom.target, 0.5f);
}

TEST_F(GmDollTest, AViewModeAskedBeforeTheFigureAppliesOnceItIsPosed) {
    FrameId doll = Doll();
    const uint32_t request[2] = {4, 1};
    Send(doll, GM_DOLL_MSG_VIEW_MODE, request);
    GmDoll& d = Of(doll);
    // Without a figure the request is only parked here, and requestedMode stays empty until it can
    // be applied.
    EXPECT_EQ(d.pendingMode, 4u);
    EXPECT_EQ(d.requestedMode, GM_DOLL_VIEW_NONE);
    Supply(doll, Figure({CHEST}));
    Render(); // posed
    // The first frame poses the figure but does not yet apply the parked mode; the second one does
    // and clears it. A single Render() would therefore not be enough for the checks below.
    EXPECT_EQ(d.requestedMode, GM_DOLL_VIEW_NONE);
    Render();
    EXPECT_EQ(d.requestedMode, 4u);
    EXPECT_EQ(d.pendingMode, GM_DOLL_VIEW_NONE);
    // This is below the 10 degree floor of GmDollFitFov, so the mode's angle does not come from
    // that fit.
    EXPECT_FLOAT_EQ(d.fov.value, 0.09f);
}

TEST_F(GmDollTest, AMissingFigureFileDrawsThePlaceholder) {
    FrameId doll = Doll();
    Supply(doll, 0x2AEFF); // never written
    Render();
    GmDoll& d = Of(doll);
    // The model handle exists even though its file does not; only its loaded state tells the two
    // apart. The filled render list then shows that something is drawn.
    ASSERT_TRUE(d.model);
    Inside([&] { EXPECT_FALSE(ModelIsLoaded(d.model)); });
    EXPECT_GT(d.renderList.Count(), 0u);
}

TEST_F(GmDollTest, LightsAreHalvedWhileTheMaterialModeIsOn) {
    FrameId doll = Doll();
    Supply(doll, Figure({}));
    GmDoll& d = Of(doll);
    float lit[2] = {};
    for (unsigned mode : {0u, 1u}) {
        // The material mode is not the doll's own state, so it is set back to 0 before the checks;
        // left on, it would carry over to whatever is drawn next.
        Inside([&] { ModelSetMaterialMode(mode); });
        Render();
        Inside([&] { lit[mode] = static_cast<CIGrLight*>(HandleGetObject(d.lights[0], GR_LIGHT_KEY))->m_color[2]; });
    }
    Inside([] { ModelSetMaterialMode(0); });
    // Without this, two black lights would pass the halving check, as 0 is half of 0.
    EXPECT_GT(lit[0], 0);
    EXPECT_NEAR(lit[1], lit[0] / 2, 1e-5);
}

// The doll's own messages reach the portrait only through its own ones.
TEST(GmAgentDollDeathTest, TheDollsMessagesAreNotThePortraits) {
    FrameMsgHdr hdr = {};
    hdr.msgId = GM_DOLL_MSG_SET_ITEM;
    // The second argument is a regular expression matched against the dying process's error
    // output, so it has to follow the wording of the assertion.
    EXPECT_DEATH(GmAgentDollProc(&hdr, nullptr, nullptr), "hdr.msgId >= FRAME_MSG_EX");
}

constexpr AgentId PLAYER_AGENT = 12, HERO_AGENT = 30;
constexpr uint32_t INV = 1, HERO_INV = 2;
constexpr uint32_t SWORD = 21, ARMOR = 24;
constexpr unsigned TYPE_SWORD = 2, TYPE_ARMOR = 7;

class GmAgentDollTest : public GmDollTest {
protected:
    FrameId Portrait(uint32_t agent, unsigned style = GM_AGENT_DOLL_STYLE_BORDER) {
        FrameId frame = 0;
        Inside([&] {
            frame = FrameCreate(m_owner, style, m_next++, GmAgentDollProc, 0, nullptr);
            FrameSetRect(frame, {20, 20}, {56, 75});
            // The agent id itself is passed in the pointer, not its address. Zero gives a portrait
            // with no agent, which is enough for tests of the view alone.
            FrameSendMsg(frame, GM_AGENT_DOLL_MSG_SET_AGENT, (void*)(uintptr_t)agent, nullptr);
        });
        Step();
        return frame;
    }
    // The portrait holds its doll in a child frame, so flags and part masks are read from that
    // child's state.
    GmDoll& ViewOf(FrameId portrait) {
        FrameId view = 0;
        Inside([&] { view = FrameGetChild(portrait, GM_AGENT_DOLL_CHILD_VIEW); });
        return Of(view);
    }

    // Being a member of the derived class, the world is destroyed before the base destructor takes
    // down the frames.
    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

TEST_F(GmAgentDollTest, AnImmediateFitHidesTheFiguresParts) {
    FrameId portrait = Portrait(0);
    // All cases run on one portrait in this order, so the second also shows that the mask left by
    // the first is cleared. Only mode 3 asked for at once hides parts.
    struct Case {
        uint32_t mode, immediate, mask;
    } cases[] = {{3, 1, 0xFF70}, {3, 0, 0}, {2, 1, 0}};
    for (const Case& c : cases) {
        const uint32_t request[2] = {c.mode, c.immediate};
        Send(portrait, GM_AGENT_DOLL_MSG_VIEW_MODE, request);
        EXPECT_EQ(ViewOf(portrait).partMask, c.mask) << c.mode << " " << c.immediate;
    }
}

TEST_F(GmAgentDollTest, ArmourFitsThePlayerButNotAHeroAndTheDisplayFlagsHideSlots) {
    std::vector<PeerStep> world = m_world.Player(PLAYER_AGENT);
    world.push_back(GameWorld::Inventory(INV));
    world.push_back(GameWorld::Inventory(HERO_INV, false));
    for (const PeerStep& step : GameWorld::Hero(1, HERO_AGENT, HERO_INV))
        world.push_back(step);
    world.push_back(m_world.Item(SWORD, TYPE_SWORD));
    world.push_back(m_world.Item(ARMOR, TYPE_ARMOR));
    world.push_back(GameWorld::DisplayFlags(0xFF, 0xAA));
    // The portraits are made only after the world has started, so that the player and the hero are
    // there to be shown.
    ASSERT_TRUE(m_world.Start({{world, {}}})) << m_world.Error();
    FrameId player = Portrait(PLAYER_AGENT), hero = Portrait(HERO_AGENT);
    // 6 is the answer for an item that may be dropped and 0 a refusal. Only the hero with the
    // armour is refused; the sword fits both.
    struct Case {
        FrameId portrait;
        uint32_t item;
        unsigned answer;
    } cases[] = {{player, SWORD, 6}, {player, ARMOR, 6}, {hero, SWORD, 6}, {hero, ARMOR, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DragQuery(c.portrait, 5, (const void*)(uintptr_t)c.item), c.answer) << c.item;
    // In an outpost flags 0xAA show every slot; the hero's portrait never hides any.
    EXPECT_EQ(ViewOf(player).flags, 0u);
    EXPECT_EQ(ViewOf(hero).flags, 0u);
    // Makes the portrait work out its hidden slots again; the flags have not changed, so the
    // result must still be 0.
    Inside([] { FrameBroadcastMsg(UI_MSG_EQUIP_DISPLAY_FLAGS, nullptr, nullptr); });
    EXPECT_EQ(ViewOf(player).flags, 0u);
    // An empty list means that the drag queries and the broadcast sent nothing to the server.
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_doll_test
