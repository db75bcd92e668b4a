#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "AgentView/AgentViewLocal.h"
#include "Cinematic/CineAsm.h"
#include "Cinematic/Cli/ViewWorld.h"
#include "Engine/Services/PostProc/PostProcInt.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Text/Text.h"
#include "Support/LogCapture.h"

using namespace ICinematic;

namespace CiCliScriptTest {

constexpr float kPi = std::numbers::pi_v<float>;

uint32_t Word(float value) {
    return std::bit_cast<uint32_t>(value);
}

// A script built from the assembler's bytes on the view world, started (the view's camera captured).
class ScriptTest : public testing::Test {
protected:
    CCinematicScript* Build(const CineAsm& script, bool start = true) {
        m_script.reset(new CCinematicScript((unsigned)script.Bytes().size(), script.Bytes().data()));
        if (start) m_script->Start();
        return m_script.get();
    }
    CCinematicScript* S() { return m_script.get(); }
    Vec3 Camera(float* fov = nullptr, uint32_t* flags = nullptr) {
        Vec3 position, target;
        float f;
        uint32_t fl = 0;
        m_script->GetCamera(&position, &target, &f, &fl);
        if (fov) *fov = f;
        if (flags) *flags = fl;
        return position;
    }
    unsigned ErrorsLike(const char* text) {
        unsigned n = 0;
        for (const std::u16string& line : m_log.Lines())
            if (line[0] == u'2' && std::string(line.begin(), line.end()).find(text) != std::string::npos) ++n;
        return n;
    }

    CViewWorld world;
    CLogCapture m_log;
    std::unique_ptr<CCinematicScript> m_script;
};

TEST_F(ScriptTest, ParsesStatementsAndScenes) {
    struct Case {
        const char* name;
        CineAsm script;
        unsigned events;
        unsigned scenes;
        bool invalid;
    };
    Case cases[] = {
        {"header only", CineAsm(), 0, 0, false},
        {"grouped header only", CineAsm(true), 0, 0, false},
        {"two scenes", CineAsm().Add(10, 0, 0, {100u}).Add(28, 2, 5).Add(11, 2, 9, {1u}), 3, 3, false},
        {"undefined code", CineAsm().Add(10, 1, 0, {100u}).Raw({2, 1, 0, 0, 0, 0}), 1, 2, true},
        {"past the end", CineAsm().Add(28, 0, 0).Raw({23, 0, 0, 0, 0, 0, 100}), 1, 1, true},
        {"unterminated text", CineAsm().Raw({34, 0, 0, 0, 0, 0, 'a', 0}), 0, 0, true},
        {"token statements", CineAsm().Token(8, 3, {1u, 2u, 3u}).Token(9, 4, {5u, 6u}), 0, 0, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Lines();
        Build(c.script, false);
        EXPECT_EQ(S()->Events().Count(), c.events);
        EXPECT_EQ(S()->Scenes().Count(), c.scenes);
        EXPECT_EQ(ErrorsLike("Invalid cinematic script received"), c.invalid ? 1u : 0u);
    }
    // No data at all is refused too, and an empty script plays nothing.
    m_script.reset(new CCinematicScript(0, nullptr));
    EXPECT_EQ(ErrorsLike("Invalid cinematic script received"), 1u);
    m_script->Start();
    for (unsigned scene = 0; scene < 3; ++scene)
        m_script->PlayScene(scene);
    m_script->Advance(1);
    EXPECT_FALSE(m_script->HasActions());
}

// Without the header's group flag no statement has a group byte; with it every one has.
TEST_F(ScriptTest, TheHeaderDecidesTheGroupByte) {
    Build(CineAsm().Add(12, 1, 250, {300u, 4u}).Add(90, 1, 0, {3u}), false);
    ASSERT_EQ(S()->Events().Count(), 2u);
    const CinematicScriptEvent& fade = S()->Events()[0];
    EXPECT_EQ(fade.group, 0u);
    EXPECT_EQ(fade.scene, 1u);
    EXPECT_FLOAT_EQ(fade.time, 0.25f);
    EXPECT_EQ(fade.val[0], 300u);
    EXPECT_EQ(fade.val[1], 4u);
    EXPECT_EQ(S()->Events()[1].group, 0u);

    Build(CineAsm(true).AddIn(7, 12, 1, 250, {300u, 4u}).AddIn(9, 90, 1, 0, {3u}), false);
    ASSERT_EQ(S()->Events().Count(), 2u);
    EXPECT_EQ(S()->Events()[0].group, 7u);
    EXPECT_EQ(S()->Events()[0].val[1], 4u);
    EXPECT_EQ(S()->Events()[1].group, 9u);
}

// The view's camera (1000 away along x) is the start; a key of distance 100, yaw 0 and pitch 30 looks down at the
// target from above.
TEST_F(ScriptTest, TheCameraCirclesItsTarget) {
    Build(CineAsm().Add(23, 1, 0, {100u, 0u, 30u, 0u}));
    float fov;
    Vec3 start = Camera(&fov);
    EXPECT_NEAR(start.x, 1000, 1e-3);
    EXPECT_FLOAT_EQ(fov, CINE_DEFAULT_FOV);
    S()->PlayScene(1);
    S()->Advance(0);
    Vec3 p = Camera();
    EXPECT_NEAR(p.x, 86.6025, 1e-3);
    EXPECT_NEAR(p.y, 0, 1e-3);
    EXPECT_NEAR(p.z, -50, 1e-3);
}

// Keys at 170 and -170 degrees without a direction turn the short way, through 180.
TEST_F(ScriptTest, YawTurnsTheShortWay) {
    struct Case {
        int from, to;
        uint32_t interpolation;
        float half; // degrees at half time
    };
    const Case cases[] = {
        {170, -170, 1, 180},                   // no direction: through 180
        {-170, 170, 1, -180},                  // and back
        {170, -170, 3, 0},                     // direction 2 (decreasing) goes the long way
        {10, 30, 1, 20},      {10, 30, 5, 20}, // direction 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        SCOPED_TRACE(c.interpolation);
        Build(CineAsm()
                  .Add(23, 1, 0, {100u, (uint32_t)(uint16_t)c.from, 0u, 0u})
                  .Add(23, 1, 1000, {100u, (uint32_t)(uint16_t)c.to, 0u, c.interpolation}));
        S()->PlayScene(1);
        S()->Advance(0);
        S()->Advance(0.5f);
        EXPECT_NEAR(std::remainder(S()->Angle().yaw * 180 / kPi - c.half, 360.0f), 0, 0.01);
        EXPECT_NEAR(S()->Angle().distance, 100, 1e-3);
    }
}

// A field of view outside pi/6 .. pi becomes 75 degrees on the track, and a later scene's preserving key starts
// from that.
TEST_F(ScriptTest, FieldOfViewOutsideItsRangeIsSeventyFiveDegrees) {
    for (uint32_t degrees : {20u, 200u}) {
        SCOPED_TRACE(degrees);
        Build(CineAsm().Add(25, 1, 0, {degrees, 0u}).Add(25, 2, 1000, {90u, 1u}));
        S()->PlayScene(1);
        S()->Advance(0);
        float fov;
        Camera(&fov);
        EXPECT_FLOAT_EQ(fov, CINE_DEFAULT_FOV);
        EXPECT_FLOAT_EQ(S()->Fov(), CINE_DEFAULT_FOV);
        S()->PlayScene(2);
        S()->Advance(0.5f);
        EXPECT_NEAR(S()->Fov(), (CINE_DEFAULT_FOV + kPi / 2) / 2, 1e-4);
    }
}

// A zero distance or field of view lies outside the script format: logged once, and the last camera stays.
TEST_F(ScriptTest, ZeroDistanceOrFieldOfViewKeepsTheLastCamera) {
    Build(CineAsm()
              .Add(23, 1, 0, {100u, 0u, 0u, 0u})
              .Add(25, 1, 0, {60u, 0u})
              .Add(23, 1, 1000, {0u, 0u, 0u, 0u})
              .Add(25, 1, 1000, {0u, 0u}));
    S()->PlayScene(1);
    S()->Advance(0);
    float fov;
    Vec3 before = Camera(&fov);
    EXPECT_NEAR(before.x, 100, 1e-3);
    EXPECT_NEAR(fov, kPi / 3, 1e-5);
    for (int frame = 0; frame < 3; ++frame) {
        S()->Advance(1);
        Vec3 after = Camera(&fov);
        EXPECT_NEAR(after.x, 100, 1e-3);
        EXPECT_NEAR(fov, kPi / 3, 1e-5);
    }
    EXPECT_EQ(ErrorsLike("Cinematic Camera: mission="), 1u);
}

// Look-at keys on a character follow its view: code 33 every frame, code 29 while it is the next key.
TEST_F(ScriptTest, LookAtTargetsFollowTheirAgents) {
    IAgentView::CAgentView* view = world.AddCharacter(40, {100, 200, 0}, 80);
    Build(CineAsm().Add(33, 1, 0, {5u}).Add(29, 1, 2000, {6u, 1u}).Add(23, 1, 0, {100u, 0u, 0u, 0u}));
    S()->BindCharacter(5, 40, u"Ann");
    S()->BindCharacter(6, 40, u"Ann");
    S()->PlayScene(1);
    Vec3 target;
    Vec3 position;
    float fov;
    uint32_t flags = 0;
    S()->Advance(0);
    S()->GetCamera(&position, &target, &fov, &flags);
    EXPECT_NEAR(target.x, 100, 1e-3);
    EXPECT_NEAR(target.z, -60, 1e-3); // three quarters of the height up
    EXPECT_EQ(flags, CINEMATIC_UPDATE_LOOK_AT_MOVES);
    view->m_position = {300, 200, 0};
    S()->Advance(0.1f);
    S()->GetCamera(&position, &target, &fov, &flags);
    EXPECT_NEAR(target.x, 300, 1e-3); // followed, not interpolated: flag 16 stops that
    // An unbound token is logged once and leaves the point.
    Build(CineAsm().Add(29, 1, 0, {9u, 0u}).Add(29, 1, 1000, {9u, 1u}));
    S()->PlayScene(1);
    for (int frame = 0; frame < 3; ++frame)
        S()->Advance(0.1f);
    EXPECT_EQ(ErrorsLike("Character token 9 unavailable for resolution"), 2u); // once per key
}

TEST_F(ScriptTest, ColourFadesTakeTheColourTable) {
    UiMsgRecorder& ui = world.ui;
    ui.Listen(UI_MSG_CINEMATIC_COLOR_FADE, 3);
    ui.Listen(UI_MSG_CINEMATIC_FADE, 1);
    Build(CineAsm().Add(12, 1, 0, {500u, 12u}).Add(12, 1, 0, {500u, 3u}).Add(11, 1, 0, {2000u}).Add(10, 1, 0, {250u}));
    S()->PlayScene(1);
    S()->Advance(0);
    std::vector<UiMsgRecorder::Record> fades = ui.Of(UI_MSG_CINEMATIC_COLOR_FADE);
    ASSERT_EQ(fades.size(), 3u);
    EXPECT_EQ(fades[0].words, (std::vector<uint32_t>{Word(0.5f), 0xFF000000, 7}));
    EXPECT_EQ(fades[1].words, (std::vector<uint32_t>{Word(0.5f), 0x23288CFF, 4}));
    EXPECT_EQ(fades[2].words, (std::vector<uint32_t>{Word(2), 0xFF000000, 7}));
    EXPECT_EQ(ui.Of(UI_MSG_CINEMATIC_FADE)[0].words, std::vector<uint32_t>{Word(0.25f)});
}

// Speaker lines name their speaker; a follow-up line shows again whenever the sound event fires.
TEST_F(ScriptTest, SpeakerLinesAndTheirFollowUp) {
    world.ui.Listen(UI_MSG_CINEMATIC_TEXT, 3); // a pointer and the milliseconds
    Build(CineAsm()
              .Add(40, 1, 0, {3u, u"Hello"})
              .Add(41, 1, 0, {3u, u"Look", u"There"})
              .Add(40, 1, 0, {4u, u"Nobody"})
              .Add(40, 1, 0, {3u, u"Bad\x01"})
              .Add(34, 1, 0, {std::u16string(TextEncodeId(5)), 2u})
              .Add(34, 1, 0, {u"Plain", 2u}));
    S()->BindCharacter(3, 40, u"Ann");
    S()->PlayScene(1);
    S()->Advance(0);
    std::vector<UiMsgRecorder::Record> texts = world.ui.Of(UI_MSG_CINEMATIC_TEXT);
    // An unbound token, a line with a control character and a text that is no coded text show nothing.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].words[2], 10000u);
    EXPECT_EQ(texts[2].words[2], 2000u);
    EXPECT_GT(CinematicCliContextGet()->followUp.Count(), 0u);
    SndInvokeScriptCallback(CINE_SOUND_EVENT);
    EXPECT_EQ(world.ui.Of(UI_MSG_CINEMATIC_TEXT).size(), 4u);
    std::u16string errors;
    for (const std::u16string& line : m_log.Lines())
        errors += line + u"\n";
    for (const char16_t* text : {u"speaker line of token 3 refused", u"a text of statement 34 is no coded text"})
        EXPECT_NE(errors.find(text), std::u16string::npos) << std::string(errors.begin(), errors.end());
}

// Repeats: a count of 3 runs the group 4 times in all; two repeats of 255 in one group stop at the cap.
TEST_F(ScriptTest, RepeatsRunTheirGroupAgainWithinTheCap) {
    UiMsgRecorder& ui = world.ui;
    ui.Listen(UI_MSG_CINEMATIC_FADE, 1);
    Build(CineAsm(true).AddIn(1, 10, 1, 0, {100u}).AddIn(1, 90, 1, 500, {3u}).AddIn(2, 11, 1, 0, {100u}));
    S()->PlayScene(1);
    for (int frame = 0; frame < 8; ++frame)
        S()->Advance(0.5f);
    EXPECT_EQ(ui.Of(UI_MSG_CINEMATIC_FADE).size(), 4u);
    EXPECT_FALSE(S()->HasActions());

    Build(CineAsm(true).AddIn(1, 90, 1, 0, {255u}).AddIn(1, 90, 1, 0, {255u}).AddIn(1, 1, 1, 0, {7u}));
    S()->PlayScene(1);
    S()->Advance(0);
    EXPECT_FALSE(S()->HasActions());
    EXPECT_GE(S()->Scheduled(), CINE_SCHEDULED_MAX);
    EXPECT_EQ(ErrorsLike("timed actions, the rest dropped"), 1u);
}

// Categories 0 to 3 are sound types 0, 1, 3 and 4; a volume above 100 is full, a category of 4 is refused.
TEST_F(ScriptTest, SoundCategoriesScaleTheirTypes) {
    float saved = SndGetVolume(0);
    Build(CineAsm()
              .Add(13, 1, 0, {0u, 10u, 0u})
              .Add(13, 1, 0, {1u, 20u, 0u})
              .Add(13, 1, 0, {2u, 30u, 0u})
              .Add(13, 1, 0, {3u, 150u, 0u})
              .Add(13, 1, 0, {4u, 50u, 0u}));
    S()->PlayScene(1);
    S()->Advance(0);
    const float targets[SND_NUM_TYPES] = {0.1f, 0.2f, 1, 0.3f, 1};
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
        EXPECT_FLOAT_EQ(ISnd::s_snd.typeFaders[type].target, targets[type]) << type;
    EXPECT_EQ(ErrorsLike("sound category 4 refused"), 1u);
    // The saved volumes come back, and every scale returns to 1.
    SndSetVolume(0, 0.25f);
    S()->RestoreSound();
    EXPECT_NEAR(SndGetVolume(0), saved, 1e-3);
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
        EXPECT_FLOAT_EQ(ISnd::s_snd.typeFaders[type].target, 1) << type;
}

// Script sounds carry their play flags with 0x2000, and 0x10000 for a character's sound of neither bit 0 nor 1;
// release detaches, fades and closes them, shows every bound agent again and stops the post-processing at once.
TEST_F(ScriptTest, SoundsAndRelease) {
    world.AddCharacter(40, {100, 200, -5}, 80);
    Build(CineAsm()
              .Token(8, 2, {10u, 20u, 30u})
              .Add(14, 1, 0, {5u, 100u})
              .Add(15, 1, 0, {3u, 6u, 100u})
              .Add(16, 1, 0, {7u, 50u})
              .Add(17, 1, 0, {2u, 8u, 100u})
              .Add(17, 1, 0, {9u, 8u, 100u})
              .Add(18, 1, 0, {11u, 100u})
              .Add(19, 1, 0, {3u, 12u, 100u})
              .Add(19, 1, 0, {4u, 13u, 100u})
              .Add(14, 1, 0, {0u, 100u})
              .Add(37, 1, 0, {3u, 0u, 500u}));
    S()->BindCharacter(3, 40, u"Ann");
    S()->PlayScene(1);
    S()->Advance(0);
    struct Expected {
        uint32_t flags;
        bool positioned;
        float x;
    };
    const Expected expected[] = {
        {0x2001, false, 0}, {0x2001, true, 100}, {0x2003, false, 0},   {0x2001, true, 10},
        {0x2001, false, 0}, {0x2004, false, 0},  {0x12004, true, 100},
    };
    ASSERT_EQ(world.sounds.size(), arrsize(expected)); // no file and an unbound token play nothing
    for (unsigned i = 0; i < arrsize(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(world.sounds[i].flags, expected[i].flags);
        EXPECT_EQ(world.sounds[i].positioned, expected[i].positioned);
        if (expected[i].positioned) {
            EXPECT_FLOAT_EQ(world.sounds[i].position.x, expected[i].x);
        }
    }
    auto attachedTo40 = [] {
        unsigned count = 0;
        const TArray<IAgentView::AttachedSound>& attached = IAgentView::s_av->objects.attachedSounds;
        for (unsigned i = 0; i < attached.Count(); ++i)
            count += attached[i].agent == 40;
        return count;
    };
    EXPECT_EQ(attachedTo40(), 1u); // the character's sound follows its view
    IPostProc::g_state.master.value = IPostProc::g_state.master.target = 1;
    m_script.reset();
    EXPECT_EQ(attachedTo40(), 0u);
    EXPECT_EQ(IPostProc::g_state.master.value, 0);
    EXPECT_EQ(IPostProc::g_state.master.target, 0);
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
        EXPECT_FLOAT_EQ(ISnd::s_snd.typeFaders[type].target, 1) << type;
}

} // namespace CiCliScriptTest
