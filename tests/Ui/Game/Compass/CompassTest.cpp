// The compass: its measure and face, the mapping of world points onto the face, the command-flag ring armed by
// mouse and hot keys with the flags travelling to the game server and back, and the pulse effect.
#include <algorithm>
#include <bit>
#include <cmath>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/FakeClock.h"
#include "Ui/Game/Compass/CompassLocal.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace compass_test {

using namespace ICompass;

TEST(CompassGeometry, MeasureAndFace) {
    struct Case {
        Vec2 offered, size;
        MathRect face;
    } const kCases[] = {
        {{300, 300}, {272.72726f, 300}, {0, 27.272736f, 272.72726f, 300}},
        {{300, 400}, {300, 330}, {0, 100, 300, 400}},
        {{300, 330}, {300, 330}, {0, 30, 300, 330}},
        // A height a rounding above 1.1 times the width: the face stays within the width.
        {{300, 330.00003f}, {300, 330.00003f}, {0, 30.000031f, 300, 330.00003f}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.offered.x << " x " << c.offered.y);
        Vec2 size = Measure(c.offered.x, c.offered.y);
        EXPECT_FLOAT_EQ(size.x, c.size.x);
        EXPECT_FLOAT_EQ(size.y, c.size.y);
        float disc;
        MathRect face = Layout(c.offered.x, c.offered.y, &disc);
        EXPECT_FLOAT_EQ(face.x0, c.face.x0);
        EXPECT_FLOAT_EQ(face.y0, c.face.y0);
        EXPECT_FLOAT_EQ(face.x1, c.face.x1);
        EXPECT_FLOAT_EQ(face.y1, c.face.y1);
        EXPECT_FLOAT_EQ(disc, c.face.x1);
        EXPECT_LE(face.x1, c.offered.x);
    }
}

// Points on a face of 256 units about a centre at (1000, 1000): near ones keep their distance, far ones sit on the
// rim of the radius asked; the orientation turns the world under the face.
TEST(CompassGeometry, WorldToFace) {
    const MathRect face = {0, 25.6f, 256, 281.6f};
    struct Case {
        const char* what;
        Vec2 world, dir;
        float radius;
        Vec2 point;
    } const kCases[] = {
        {"the centre", {1000, 1000}, {0, 1}, FACE_RADIUS, {128, 128}},
        {"half the radius east", {3250, 1000}, {0, 1}, FACE_RADIUS, {180, 128}},
        {"a flag 6000 east", {7000, 1000}, {0, 1}, FACE_RADIUS, {232, 128}},
        {"a knot 6000 east", {7000, 1000}, {0, 1}, STROKE_RADIUS, {224, 128}},
        {"a flag 6000 north", {1000, 7000}, {0, 1}, FACE_RADIUS, {128, 232}},
        {"looking east, east is up", {7000, 1000}, {1, 0}, FACE_RADIUS, {128, 232}},
        {"looking east, north is left", {1000, 7000}, {1, 0}, FACE_RADIUS, {24, 128}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Vec2 point = WorldToCompass(face, {1000, 1000}, c.dir, c.world, c.radius);
        EXPECT_NEAR(point.x, c.point.x, 1e-3f);
        EXPECT_NEAR(point.y, c.point.y, 1e-3f);
    }
}

// The flash reaches half its 0.85 opacity at 0.05 s and is transparent at 1 s; the swell rises towards 1 for half a
// second and then sinks.
TEST(CompassPulse, FlashAndSwell) {
    Pulse pulse;
    uint32_t color = 0;
    for (unsigned frame = 1; frame <= 60; ++frame) {
        color = PulseStep(&pulse, 1.0f / 60);
        if (frame == 3) {
            EXPECT_EQ(color, 108u << 24 | 0xFF8019);
        }
        if (frame == 30) {
            EXPECT_NEAR(pulse.swell.value, 0.594f, 0.005f);
        }
        if (frame > 6 && frame < 54) {
            EXPECT_EQ(color >> 24, 216u) << frame;
        }
    }
    EXPECT_LT(pulse.swell.value, 0.594f);
    EXPECT_LE(color >> 24, 1u);
    EXPECT_EQ(PulseStep(&pulse, 1.0f / 60), 0xFF8019u);
}

// A quest 2000 units away spins once in 16 s inside the face and pulses between 0.8 and 1.2 of its size; one 20000
// away points from the rim towards the quest and pulses between 1.4 and 1.6.
TEST(CompassQuest, SpinAndPulse) {
    struct Case {
        Vec2 quest;
        bool outside;
        float low, high;
    } const kCases[] = {{{2000, 0}, false, 0.8f, 1.2f}, {{0, 20000}, true, 1.4f, 1.6f}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.outside ? "far" : "near");
        Target target;
        target.rect = {0, 25.6f, 256, 281.6f};
        target.questPoint = c.quest;
        float low = 2, high = 0, turned = 0;
        QuestPose first = QuestStep(&target, {0, 0}, {0, 1}, 0), pose = first;
        for (unsigned frame = 0; frame < 16 * 60; ++frame) {
            float before = target.questSpin;
            pose = QuestStep(&target, {0, 0}, {0, 1}, 1.0f / 60);
            turned += std::remainder(before - target.questSpin, 6.2831853f);
            low = std::min(low, pose.pulse);
            high = std::max(high, pose.pulse);
            EXPECT_EQ(pose.outside, c.outside);
            EXPECT_EQ(pose.alpha, 255u);
        }
        EXPECT_NEAR(low, c.low, 0.01f);
        EXPECT_NEAR(high, c.high, 0.01f);
        EXPECT_NEAR(turned, 6.2831853f, 1e-3f);
        if (c.outside) {
            // On the rim straight up, the sprite pointing at the quest whatever the spin.
            EXPECT_NEAR(pose.point.x, 128, 1e-3f);
            EXPECT_NEAR(pose.point.y, 128 + FACE_RADIUS * 256, 1e-3f);
            EXPECT_FLOAT_EQ(pose.angle, first.angle);
        } else {
            EXPECT_NEAR(pose.point.x, 128 + 2000 * SCALE * 256, 1e-3f);
        }
    }
}

class CompassTest : public WindowProbe {
protected:
    static constexpr AgentId PLAYER_AGENT = 10, HERO_AGENT[] = {21, 22};
    static constexpr uint32_t HERO_INV = 0x300;
    static constexpr uint32_t MSG_HERO_FLAG = 26, SMSG_HERO_FLAG = 101;
    static constexpr float INF = __builtin_huge_valf();
    static constexpr Vec2 SIZE = {256, 281.6f};
    static constexpr MathRect FACE = {0, 25.6f, 256, 281.6f};
    static constexpr uint32_t MSG_COMPASS = 43;

    // The player with two heroes, on an explorable map.
    std::vector<PeerStep> Party() {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        for (unsigned hero = 0; hero < 2; ++hero)
            for (PeerStep step : GameWorld::Hero(hero + 1, HERO_AGENT[hero], HERO_INV + hero))
                steps.push_back(step);
        return steps;
    }
    static PeerStep Leave(AgentId hero) { return PeerSend(116, PeerWords({hero})); }
    static PeerStep FlagEcho(AgentId agent, float x, float y) {
        return PeerSend(SMSG_HERO_FLAG, PeerWords({agent, std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), 0}));
    }
    FrameId OpenCompass() {
        UsePrefs();
        Inside([] { MissionCliContextGet()->mapKind = MISSION_MAP_GAME; });
        FrameId compass = Open(CompassProc, 0, {100, 100}, SIZE);
        // The components come with the first drawing, which the frame system paces by its own clock.
        for (unsigned i = 0; i < 1000 && LayerArts(compass, 5).empty(); ++i)
            Step();
        return compass;
    }
    // A point of the ring's band (between 23/64 and 31/64 of the size from the centre, below the face) whose
    // direction has the cosine c.
    static Vec2 RingPoint(float c) {
        float r = 0.42f, fx = r * c, fy = -r * std::sqrt(1 - c * c);
        return {(fx + 0.5f) * SIZE.x, (fy + 0.5f) * SIZE.x};
    }
    // The clock moves on by ms; the context reads it at its next step.
    void Wait(unsigned ms) {
        FakeClock::Advance(ms - 10);
        Step();
    }
    uint32_t Ask(FrameId compass, unsigned msgId, uint32_t word = 0) {
        uint32_t result = 0;
        Inside([&] { FrameSendMsg(compass, msgId, &word, &result); });
        return result;
    }
    void Up(FrameId compass, Vec2 point) { MouseMsg(compass, FRAME_MSG_MOUSE_UP, point); }
    void DropAt(FrameId compass, Vec2 point) {
        Inside([&] {
            unsigned accept = 0;
            FrameDragMsg msg = {point.x, point.y, 0, nullptr, 0, &accept, 0, 0};
            IFrame::SendTop(IFrame::Lookup(compass), FRAME_MSG_DROP, &msg, nullptr);
        });
    }
    bool FlagIcons(FrameId compass) {
        Step();
        for (uint32_t art : LayerArts(compass, 8))
            if (art == 256682) return true;
        return false;
    }
    static std::vector<uint32_t> HeroFlag(const PeerMsg& msg) {
        std::vector<uint32_t> words;
        for (const PeerValue& value : msg.fields)
            words.push_back(value.word);
        return words;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// The ring's buttons by the heroes there are, a flag armed by a release on its button and placed by a drop on the
// face, its icon shown only once the server answers, and the clear sector that counts only while a flag is placed.
TEST_F(CompassTest, RingArmsPlacesAndClears) {
    const float CLEAR = 0.3f / std::sqrt(0.18f); // the ring point (0.3, -0.3)
    ASSERT_TRUE(m_world.Start({{Party(), {MSG_HERO_FLAG}},
                               {{FlagEcho(HERO_AGENT[1], 6000, 0)}, {MSG_HERO_FLAG, MSG_HERO_FLAG}},
                               {{FlagEcho(HERO_AGENT[1], INF, INF)}, {}}}))
        << m_world.Error();
    FrameId compass = OpenCompass();
    // Nothing placed: the clear sector is no button and disarms; hero 3's button has no hero.
    Up(compass, RingPoint(0.2f));
    EXPECT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), 2u);
    Up(compass, {0.8f * SIZE.x, 0.2f * SIZE.x});
    EXPECT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), AI_COMMAND_FLAGS);
    Up(compass, RingPoint(0.5f));
    EXPECT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), AI_COMMAND_FLAGS);
    EXPECT_EQ(Ask(compass, COMPASS_MSG_IS_FLAG_PLACED, 2), 0u);

    // Hero 2's flag dropped on the face's centre: the player has no view, so the centre is the world's origin.
    Up(compass, RingPoint(0.2f));
    DropAt(compass, {SIZE.x / 2, SIZE.y - SIZE.x / 2});
    EXPECT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), AI_COMMAND_FLAGS);
    EXPECT_FALSE(FlagIcons(compass));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Ask(compass, COMPASS_MSG_IS_FLAG_PLACED, 2), 1u);
    EXPECT_TRUE(FlagIcons(compass));

    // Placed, the clear sector clears every flag; the double press of hero 2's key clears its flag again (the
    // server has not answered) and arms nothing.
    EXPECT_NE(CLEAR, 0);
    Up(compass, RingPoint(CLEAR));
    Inside([&] {
        uint32_t flag = 2;
        FrameSendMsg(compass, COMPASS_MSG_SELECT_FLAG, &flag, nullptr);
        FrameSendMsg(compass, COMPASS_MSG_SELECT_FLAG, &flag, nullptr);
    });
    Step();
    EXPECT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), AI_COMMAND_FLAGS);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_FALSE(FlagIcons(compass));

    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 3u) << m_world.Error();
    const uint32_t inf = std::bit_cast<uint32_t>(INF);
    EXPECT_EQ(HeroFlag(sent[0]), (std::vector<uint32_t>{HERO_AGENT[1], 0, 0, 0}));
    EXPECT_EQ(HeroFlag(sent[1]), (std::vector<uint32_t>{HERO_AGENT[1], inf, inf, 0}));
    EXPECT_EQ(HeroFlag(sent[2]), (std::vector<uint32_t>{HERO_AGENT[1], inf, inf, 0}));
}

// A key arms its hero's flag 0.2 s later, and disarms it when pressed again once armed; a hero that is not there and
// a flag index beyond the table do nothing.
TEST_F(CompassTest, HotKeysArmAfterTheirTimer) {
    ASSERT_TRUE(m_world.Start({{Party(), {}}})) << m_world.Error();
    FrameId compass = OpenCompass();
    auto press = [&](uint32_t flag) {
        Inside([&] { FrameSendMsg(compass, COMPASS_MSG_SELECT_FLAG, &flag, nullptr); });
    };
    // The frame timers run on the frames' own elapsed time: wait for the arming rather than count steps.
    auto waitArmed = [&](uint32_t flag) {
        for (unsigned i = 0; i < 1000 && Ask(compass, COMPASS_MSG_GET_ARMED) != flag; ++i)
            Step();
        return Ask(compass, COMPASS_MSG_GET_ARMED);
    };
    press(1);
    EXPECT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), AI_COMMAND_FLAGS);
    EXPECT_EQ(waitArmed(1), 1u);
    EXPECT_EQ(Ask(compass, COMPASS_MSG_IS_ARMED), 1u);
    press(3);
    for (unsigned i = 0; i < 50; ++i)
        Step();
    EXPECT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), 1u);
    press(1);
    EXPECT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), 1u);
    EXPECT_EQ(waitArmed(AI_COMMAND_FLAGS), AI_COMMAND_FLAGS);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// With no heroes and no party the henchmen button is unavailable: its cell is the unavailable one, and a release on
// it disarms. Here the ring was made while a hero was there and stays when the hero leaves.
TEST_F(CompassTest, HenchmenUnavailableWithoutParty) {
    ASSERT_TRUE(m_world.Start({{Party(), {}}, {{Leave(HERO_AGENT[0]), Leave(HERO_AGENT[1])}, {}}})) << m_world.Error();
    FrameId compass = OpenCompass();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([] { EXPECT_EQ(CharCliHeroCount(), 0u); });
    Up(compass, RingPoint(-0.4f));
    EXPECT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), AI_COMMAND_FLAGS);
    Inside([] { EXPECT_FALSE(FlagAvailable(0)); });
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A quest's marker set by the server starts the pulse over it; clearing the active quest ends both.
TEST_F(CompassTest, QuestMarkerStartsThePulse) {
    FrameId compass = OpenCompass();
    const uint32_t QUEST = 7;
    Broadcast(UI_MSG_QUEST_MARKER, {QUEST, std::bit_cast<uint32_t>(2000.0f), 0, 0, 0, 1, 0});
    Inside([&] {
        FrameId pulse = FrameGetChild(compass, 0);
        ASSERT_TRUE(pulse);
        EXPECT_TRUE(FrameHasClass(pulse, CompassQuestEffectProc));
    });
    Inside([&] { FrameBroadcastMsg(UI_MSG_QUEST_REMOVED, (const void*)(uintptr_t)(QUEST + 1), nullptr); });
    Inside([&] { EXPECT_TRUE(FrameGetChild(compass, 0)); });
    Broadcast(UI_MSG_QUEST_ACTIVE_CLEARED, {});
    Inside([&] { EXPECT_FALSE(FrameGetChild(compass, 0)); });
}

// A click on the face sends one knot at the next send and shows a red ping; a press while knots still wait starts
// nothing. The received click of another member is a ping too; a ninth ping while eight live is dropped, and a ping
// lives three seconds.
TEST_F(CompassTest, ClicksAndPings) {
    ASSERT_TRUE(m_world.Start({{{}, {MSG_COMPASS}}})) << m_world.Error();
    Canvas* canvas = nullptr;
    Inside([&] {
        canvas = CanvasCreate(m_owner, FACE);
        Vec2 centre = {SIZE.x / 2, SIZE.y - SIZE.x / 2};
        CanvasStartStroke(canvas, centre);
        CanvasEndStroke(canvas, centre);
        EXPECT_TRUE(canvas->strokes.empty());
        ASSERT_EQ(canvas->pings.size(), 1u);
        EXPECT_EQ(canvas->pings[0].color, 0xFFFF0000u);
        EXPECT_EQ(canvas->outgoing, std::vector<uint32_t>{0});
        CanvasStartStroke(canvas, centre);
        EXPECT_FALSE(canvas->drawing);
    });
    Wait(260);
    Inside([&] {
        CanvasUpdate(canvas, {0, 0}, {0, 1});
        EXPECT_TRUE(canvas->outgoing.empty());
        const int32_t knot[2] = {10, -20};
        CanvasReceiveKnots(canvas, 5, 3, 1, knot);
        EXPECT_TRUE(canvas->strokes.empty());
        for (unsigned i = 0; i < 8; ++i)
            CanvasReceivePing(canvas, knot, 0xFF00FF00);
        ASSERT_EQ(canvas->pings.size(), 8u);
        EXPECT_EQ(canvas->pings[1].place.x, 960);
        EXPECT_EQ(canvas->pings[1].place.y, -1920);
    });
    Wait(2900);
    Inside([&] {
        CanvasUpdate(canvas, {0, 0}, {0, 1});
        EXPECT_EQ(canvas->pings.size(), 7u); // the click's ping is older than 3 s
    });
    Wait(200);
    Inside([&] {
        CanvasUpdate(canvas, {0, 0}, {0, 1});
        EXPECT_TRUE(canvas->pings.empty());
        CanvasFree(canvas);
    });
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, MSG_COMPASS);
}

// A received stroke of 16 knots shows knot by knot, 25 ms apart, and is gone 5 s after it arrived; with no visible
// knot the ribbon is empty.
TEST_F(CompassTest, ReceivedStrokeReplays) {
    Canvas* canvas = nullptr;
    auto shown = [&] {
        long count = 0;
        Inside([&] {
            CanvasUpdate(canvas, {0, 0}, {0, 1});
            count = std::count_if(canvas->ribbon.intensity.begin(), canvas->ribbon.intensity.end(),
                                  [](float i) { return i > 0; });
        });
        return count;
    };
    Inside([&] {
        canvas = CanvasCreate(m_owner, FACE);
        int32_t knots[32];
        for (int i = 0; i < 16; ++i) {
            knots[2 * i] = 10 * i;
            knots[2 * i + 1] = 0;
        }
        CanvasReceiveKnots(canvas, 5, 3, 16, knots);
    });
    EXPECT_EQ(shown(), 0);
    // Each knot fades in over the 25 ms before its time; steps of the clock come 10 ms apart.
    Wait(90);
    EXPECT_EQ(shown(), 4);
    Wait(310);
    EXPECT_EQ(shown(), 16);
    Wait(4500);
    EXPECT_EQ(shown(), 16);
    Wait(200);
    EXPECT_EQ(shown(), 0);
    Inside([&] {
        EXPECT_TRUE(canvas->strokes.empty());
        EXPECT_TRUE(canvas->ribbon.points.empty());
        CanvasFree(canvas);
    });
}

// Strokes of a flooding sender: at most 64 received strokes and 4096 knots live, the oldest go first, with one log
// line; the ribbon of all that is left stays within its 16-bit indices.
TEST_F(CompassTest, ReceivedStrokesAreBounded) {
    Canvas* canvas = nullptr;
    Inside([&] {
        canvas = CanvasCreate(m_owner, FACE);
        int32_t knots[32] = {};
        for (uint32_t stroke = 0; stroke < 100; ++stroke)
            CanvasReceiveKnots(canvas, 5, stroke, 16, knots);
        EXPECT_EQ(canvas->strokes.size(), 64u);
        EXPECT_EQ(canvas->strokes.front().id, 36u);
        for (unsigned batch = 0; batch < 625; ++batch)
            CanvasReceiveKnots(canvas, 6, 0, 16, knots);
        size_t total = 0;
        for (const Stroke& stroke : canvas->strokes)
            total += stroke.knots.size();
        EXPECT_LE(total, MAX_KNOTS);
    });
    Wait(20000);
    Inside([&] { CanvasUpdate(canvas, {0, 0}, {0, 1}); });
    Wait(1000);
    Inside([&] {
        CanvasUpdate(canvas, {0, 0}, {0, 1});
        CanvasFree(canvas);
    });
    EXPECT_EQ(ErrorLines({u"Compass:"}).size(), 1u);
}

// Markers of the character's list on the face: one at the centre is invisible, one 10000 units away sits on the rim
// at alpha 191, the one under the pointer turns opaque white; a marker not meant for the compass has no icon.
TEST_F(CompassTest, MarkersOnTheFace) {
    auto marker = [](uint32_t id, float x, uint32_t flags) {
        return PeerSend(140, {PeerWord(id), PeerWord(std::bit_cast<uint32_t>(x)), PeerWord(0), PeerWord(0), PeerWord(0),
                              PeerWord(flags), PeerWord(0x500), PeerText(u"Marker")});
    };
    ASSERT_TRUE(m_world.Start({{{marker(1, 0, 2), marker(2, 10000, 2), marker(3, 2000, 0)}, {}}})) << m_world.Error();
    Inside([&] {
        Markers* markers = MarkersCreate(FACE);
        ASSERT_EQ(markers->entries.size(), 3u);
        EXPECT_EQ(markers->entries[1].slot, 1u);
        EXPECT_EQ(markers->entries[2].slot, 2u);
        EXPECT_EQ(markers->entries[3].slot, 0u);
        MarkersUpdate(markers, {0, 0}, {0, 1});
        ASSERT_EQ(markers->atlases.size(), 1u);
        const std::vector<MarkerVertex>& v = markers->atlases[0].vertices;
        ASSERT_EQ(v.size(), 8u);
        EXPECT_EQ(v[0].color, 0x00FFFFFFu);
        EXPECT_EQ(v[4].color, 0xBFFFFFFFu);
        Vec2 rim = markers->entries[2].point;
        EXPECT_NEAR(rim.x, (0.5f + FACE_RADIUS) * 256, 1e-3f);
        EXPECT_EQ(MarkersHit(*markers, {rim.x + 3, rim.y}, nullptr), 2u);
        EXPECT_EQ(MarkersHit(*markers, {rim.x + 20, rim.y}, nullptr), 0u);
        EXPECT_EQ(MarkersNear(*markers, {100, 100}), 1u);
        markers->hover = 2;
        MarkersUpdate(markers, {0, 0}, {0, 1});
        EXPECT_EQ(markers->atlases[0].vertices[4].color, 0xFFFFFFFFu);
        MarkersFree(markers);
    });
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A drag over a marker names it in the compass's tooltip; off every marker the tooltip goes, and the pointer leaving
// the frame forgets the marker it was over.
TEST_F(CompassTest, MarkerTooltip) {
    std::u16string name;
    Inside([&] { name = TextEncodeId(500); });
    ASSERT_TRUE(
        m_world.Start({{{PeerSend(140, {PeerWord(2), PeerWord(std::bit_cast<uint32_t>(10000.0f)), PeerWord(0),
                                        PeerWord(0), PeerWord(0), PeerWord(2), PeerWord(0x500), PeerText(name)})},
                        {}}}))
        << m_world.Error();
    FrameId compass = OpenCompass();
    Step();
    const Vec2 centre = {SIZE.x / 2, (FACE.y0 + FACE.y1) / 2};
    auto dragOver = [&](Vec2 point) {
        bool tip = false;
        Inside([&] {
            unsigned accept = 0;
            FrameDragMsg msg = {point.x, point.y, 0, nullptr, 0, &accept, 0, 0};
            IFrame::SendTop(IFrame::Lookup(compass), FRAME_MSG_DRAG_QUERY, &msg, nullptr);
            tip = FrameHasTip(compass);
        });
        return tip;
    };
    // The marker, far away, sits somewhere on the rim (where depends on the camera's heading).
    Vec2 rim = {};
    bool found = false;
    for (unsigned degree = 0; degree < 360 && !found; degree += 2) {
        const float a = (float)degree * 3.14159265f / 180, r = FACE_RADIUS * SIZE.x;
        rim = {centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
        found = dragOver(rim);
    }
    ASSERT_TRUE(found);
    EXPECT_TRUE(dragOver(rim));
    EXPECT_FALSE(dragOver(centre));
    EXPECT_TRUE(dragOver(rim));
    Inside([&] {
        IFrame::SendTop(IFrame::Lookup(compass), FRAME_MSG_DRAG_OVER, nullptr, nullptr);
        EXPECT_FALSE(FrameHasTip(compass));
    });
    EXPECT_TRUE(dragOver(rim)) << "the marker was forgotten, so it names itself again";
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A flag's drag shows the armed flag's cursor art and, off every target, the no-target sign over it. The probe's
// archive holds no cursor art, so each file the compass asks for is logged missing, once: the log names them.
TEST_F(CompassTest, FlagDragCursor) {
    ASSERT_TRUE(m_world.Start({{Party(), {}}})) << m_world.Error();
    FrameId compass = OpenCompass();
    auto dragMove = [&](unsigned accept) {
        Inside([&] {
            FrameDragMsg msg = {SIZE.x / 2, SIZE.x / 2, 0, nullptr, accept, nullptr, 0, 0};
            IFrame::SendTop(IFrame::Lookup(compass), FRAME_MSG_DRAG_MOVE, &msg, nullptr);
        });
    };
    // The line that names the art's file missing; each read of the error lines takes the lines logged since.
    auto missing = [&](uint32_t art) {
        std::vector<std::u16string> line;
        Inside([&] {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(art, path);
            char16_t* shown = FileDisplayName(path);
            line.push_back(u"Frame: cursor file '" + std::u16string(shown) + u"' not found");
            MemFree(shown);
        });
        return line;
    };
    constexpr uint32_t HENCHMEN = 265536, HERO1 = 265538, HERO2 = 265540, NO_TARGET = 89820;
    ErrorLines({});
    Up(compass, RingPoint(0.2f));
    ASSERT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), 2u);
    dragMove(1);
    EXPECT_EQ(ErrorLines({u"Frame: cursor"}), missing(HERO2));
    dragMove(0);
    EXPECT_EQ(ErrorLines({u"Frame: cursor"}), missing(NO_TARGET));
    Up(compass, RingPoint(-0.4f));
    ASSERT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), 0u);
    dragMove(1);
    EXPECT_EQ(ErrorLines({u"Frame: cursor"}), missing(HENCHMEN));
    // Hero 1's key arms its flag once the key's timer ran out.
    Inside([&] {
        uint32_t flag = 1;
        FrameSendMsg(compass, COMPASS_MSG_SELECT_FLAG, &flag, nullptr);
    });
    for (unsigned i = 0; i < 1000 && Ask(compass, COMPASS_MSG_GET_ARMED) != 1; ++i)
        Step();
    ASSERT_EQ(Ask(compass, COMPASS_MSG_GET_ARMED), 1u);
    dragMove(1);
    EXPECT_EQ(ErrorLines({u"Frame: cursor"}), missing(HERO1));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The party's flag reported before the compass's first layout shows once the compass draws.
TEST_F(CompassTest, FlagBeforeTheFirstLayout) {
    UsePrefs();
    Inside([] { MissionCliContextGet()->mapKind = MISSION_MAP_GAME; });
    FrameId compass = 0;
    Inside([&] {
        compass = FrameCreate(0, 0, 0x200, CompassProc, 0, nullptr);
        FrameSetRect(compass, {100, 100}, SIZE);
        CharCliOnPartyFlag({500, 500, 0, 0});
    });
    for (unsigned i = 0; i < 1000 && LayerArts(compass, 5).empty(); ++i)
        Step();
    EXPECT_TRUE(FlagIcons(compass));
}

// The pulse frame lives one second of its own preparation time and then removes itself.
TEST_F(CompassTest, PulseEndsItself) {
    float size = 65;
    FrameId pulse = Open(CompassQuestEffectProc, (uintptr_t)&size, {10, 10}, {65, 65});
    float step = 0.2f;
    for (unsigned i = 0; i < 4; ++i)
        Inside([&] { IFrame::SendTop(IFrame::Lookup(pulse), FRAME_MSG_PREPARE, &step, nullptr); });
    Inside([&] { EXPECT_TRUE(FrameIsValid(pulse)); });
    step = 0.3f;
    Inside([&] { IFrame::SendTop(IFrame::Lookup(pulse), FRAME_MSG_PREPARE, &step, nullptr); });
    Inside([&] { EXPECT_FALSE(FrameIsValid(pulse)); });
}

} // namespace compass_test
