#include <gtest/gtest.h>

#include "AgentView/AvChar.h"
#include "AgentView/AvTestWorld.h"
#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/TestDevice/SndTestDevice.h"
#include "Support/FakeClock.h"

using namespace IAgentView;

namespace AvMusicTest {

constexpr uint32_t kKeyCombat = 0x8F249BB0, kKeyChampion = 0xCCBDD8BD, kKeyHeavy = 0x44F40CE5;
constexpr uint32_t kFight = 0x31939CBB, kOtherFight = 0x36B83630, kLastingFight = 0x363540B9;

// The sound system running on the recording device and the views in a game map, with the camera's eye at the origin;
// frames take their elapsed time from the injected clock. The agents are all made before the clock first moves.
class MusicTest : public testing::Test {
protected:
    // Started before the views and ended after them.
    struct SoundOn {
        explicit SoundOn(SndTestDevice* device) {
            ISnd::ResetForTest();
            SndSetDeviceObjectForTest(SND_DEVICE_MUTE, device);
            SndSetDevice(SND_DEVICE_MUTE);
            SndInit(1);
        }
        ~SoundOn() { ISnd::ResetForTest(); }
    };

    MusicTest() { s_av->map.kind = 1; }

    // A character view of the level at (x, y); a champion glows.
    CCharView* Char(AgentId agent, uint32_t allegiance, uint8_t level, float x, float y, uint32_t flags = 0) {
        EXPECT_TRUE(world.kit.Create(AgTestKit::Standing(agent, 1, x, y)));
        CCharView* view = static_cast<CCharView*>(CharViewCreate(agent, 0x20000001, allegiance, 0));
        ManagerAddView(view);
        view->m_position = {x, y, 0};
        view->m_dataVisible.level = level;
        view->m_charFlags |= flags;
        return view;
    }
    // Two level-20 members far from the camera: strength 40.
    void PartyOf40() {
        Char(1, 1, 20, 0, 3000, CHAR_VIEW_PARTY);
        Char(2, 1, 20, 3000, 3000, CHAR_VIEW_PARTY);
    }
    void Frame(unsigned ms) {
        FakeClock::Advance(ms);
        AvMusicUpdate((float)ms / 1000);
    }
    static Music& Mu() { return s_av->music; }

    FakeClock clock;
    SndTestDevice device;
    SoundOn sound{&device};
    AvTestWorld world;
};

TEST_F(MusicTest, IntensityWeighsHostilesNearTheCameraAgainstTheParty) {
    struct Case {
        float distance;
        uint32_t flags;
        float intensity;
    };
    const Case cases[] = {
        {1000, CHAR_VIEW_GLOW, 2.0f},  // 80 / 40
        {1300, CHAR_VIEW_GLOW, 0.65f}, // 80 / 3 = 26, whole
        {1200, 0, 0.5f},               // in full at 1200
        {2400, CHAR_VIEW_GLOW, 0},     // nothing at 2400
    };
    PartyOf40();
    CCharView* hostile = Char(10, 3, 20, 3000, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        hostile->m_position = {c.distance, 0, 0};
        hostile->m_charFlags = c.flags;
        Frame(1000);
        EXPECT_FLOAT_EQ(Mu().intensity, c.intensity);
    }
    // Sampled once a second.
    hostile->m_position = {1000, 0, 0};
    hostile->m_charFlags = CHAR_VIEW_GLOW;
    Frame(500);
    EXPECT_FLOAT_EQ(Mu().intensity, 0);
    Frame(500);
    EXPECT_FLOAT_EQ(Mu().intensity, 2.0f);
    // In an outpost there is none.
    s_av->map.kind = 0;
    Frame(1000);
    EXPECT_FLOAT_EQ(Mu().intensity, 0);
}

TEST_F(MusicTest, APartyOfOneLevelOneCountsOne) {
    Char(1, 1, 1, 0, 3000, CHAR_VIEW_PARTY);
    Char(10, 3, 3, 500, 0);
    Frame(1000);
    EXPECT_FLOAT_EQ(Mu().intensity, 3.0f);
}

TEST_F(MusicTest, CombatStartsAfterACombatActionAndEnds) {
    PartyOf40();
    CCharView* hostile = Char(10, 3, 20, 1000, 0, CHAR_VIEW_GLOW);
    ManagerRefAlertAdd();
    Frame(1000);
    EXPECT_FALSE(Mu().combat); // the timer is at 30: no action yet
    EXPECT_EQ(SndGetMusicState(), 0u);

    AvMusicResetTimer();
    Frame(16);
    EXPECT_TRUE(Mu().combat);
    EXPECT_EQ(SndGetMusicState(), 2u);
    EXPECT_EQ(SndGetParam(kKeyCombat), 1u);
    EXPECT_EQ(SndGetParam(kKeyChampion), 0u);

    // The music scripts' call ends it only once the fight has died down.
    SndInvokeScriptCallback(MUSIC_CALLBACK_KEY);
    EXPECT_TRUE(Mu().combat);
    hostile->m_charFlags = 0;
    hostile->m_dataVisible.level = 2; // 2 / 40 = 0.05
    Frame(1000);
    EXPECT_FLOAT_EQ(Mu().intensity, 0.05f);
    EXPECT_TRUE(Mu().combat);
    SndInvokeScriptCallback(MUSIC_CALLBACK_KEY);
    EXPECT_FALSE(Mu().combat);
    EXPECT_EQ(SndGetMusicState(), 0u);

    // A quiet fight ends 5 seconds after the last action even while the alert is raised, with the champion and
    // heavy keys of that frame.
    AvMusicResetTimer();
    Mu().combat = true;
    SndSetMusicState(2, 0);
    Frame(1000);
    for (int i = 0; i < 3; ++i) {
        Frame(1000);
        EXPECT_TRUE(Mu().combat);
    }
    Frame(1000);
    EXPECT_FALSE(Mu().combat);
    EXPECT_EQ(SndGetMusicState(), 0u);
    EXPECT_EQ(SndGetParam(kKeyHeavy), 0u);
    EXPECT_EQ(SndGetParam(kKeyCombat), 0u);
    ManagerRefAlertRelease();
}

TEST_F(MusicTest, CuesKeepFourPerCategoryOnePerAgentNearTheViewer) {
    SndSetMusicState(1, 0);
    for (AgentId agent = 1; agent <= 5; ++agent)
        AvMusicCueAdd(agent, {100.0f * agent, 0, 0}, kFight);
    EXPECT_EQ(Mu().categoryCounts[2], 4u);
    EXPECT_FALSE(Mu().byAgent.Find(1)); // the oldest gave way
    EXPECT_EQ(Mu().categories[2].Head()->agent, 2u);

    AvMusicCueAdd(2, {0, 0, 0}, kOtherFight); // one cue per agent, of the new category
    EXPECT_EQ(Mu().categoryCounts[2], 3u);
    EXPECT_EQ(Mu().byAgent.Find(2)->category, 3u);

    AvMusicCueAdd(6, {1801, 0, 0}, kFight);
    AvMusicCueAdd(7, {0, 0, 0}, 0x12345678);
    EXPECT_FALSE(Mu().byAgent.Find(6));
    EXPECT_FALSE(Mu().byAgent.Find(7));
    AvMusicCueAdd(8, {1800, 0, 0}, kFight);
    EXPECT_TRUE(Mu().byAgent.Find(8));

    // Twelve seconds on the music clock.
    Frame(6000);
    EXPECT_EQ(Mu().categoryCounts[2], 4u);
    Frame(6000);
    EXPECT_EQ(Mu().categoryCounts[2], 0u);
    EXPECT_EQ(Mu().categoryCounts[3], 0u);

    // Outside states 1 and 3 the lasting categories stay, and a fighting one clears them all.
    AvMusicCueAdd(9, {0, 0, 0}, kLastingFight);
    SndSetMusicState(0, 0);
    AvMusicCueAdd(10, {0, 0, 0}, kFight); // not recorded now
    Frame(20000);
    EXPECT_TRUE(Mu().byAgent.Find(9));
    SndSetMusicState(3, 0);
    AvMusicCueAdd(10, {0, 0, 0}, kFight);
    SndSetMusicState(0, 0);
    Frame(16);
    EXPECT_FALSE(Mu().byAgent.Find(9));
    EXPECT_FALSE(Mu().byAgent.Find(10));
    AvMusicCueRemove(10); // none: nothing
}

TEST_F(MusicTest, PiecesPlayByTableRow) {
    SndSetMusicState(1, 7);
    AvSetMusicPiece(23);
    EXPECT_EQ(SndGetMusicState(), 1u);
    EXPECT_EQ(SndGetParam(SND_KEY_MUSIC_STATE2), 7u);
    AvSetMusicPiece(22);
    EXPECT_EQ(SndGetMusicState(), 0u);
    EXPECT_EQ(SndGetParam(SND_KEY_MUSIC_STATE2), 0x3000074Bu);
    AvSetMusicPiece(0);
    EXPECT_EQ(SndGetMusicState(), 4u);
    EXPECT_EQ(SndGetParam(SND_KEY_MUSIC_STATE2), 0x3060A72Du);
}

TEST_F(MusicTest, ViewerQueries) {
    world.SetCamera({30, 40, 0}, {30, 140, 0});
    EXPECT_EQ(AvGetViewerPosition()->x, 30);
    EXPECT_EQ(AvGetViewerFacing()[0], 0);
    EXPECT_EQ(AvGetViewerFacing()[1], 1);
    EXPECT_NEAR(AvViewerDistance({0, 0, 0}), 50, 0.5f); // the fast root
}

} // namespace AvMusicTest
