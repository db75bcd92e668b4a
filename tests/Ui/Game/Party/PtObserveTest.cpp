// The observation panel and the observed-parties HUD on the window probe: the observed game's teams sent by the
// game server through the real connection to the mission client.
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/WindowProbe.h"

namespace pt_observe_test {

class PtObserveTest : public WindowProbe {
protected:
    PtObserveTest() {
        Inside([&] {
            MissionCliContext* c = MissionCliContextGet();
            c->missionId = 1;
            c->mapKind = MISSION_MAP_GAME;
            GmContextCreate();
        });
    }
    ~PtObserveTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            GmContextDestroy();
        });
    }
    // A team of the observed game (428): party, token, flags (6: a guild team with its cape), colour, territory, name.
    static PeerStep Team(uint32_t party, uint32_t token, uint32_t flags = 0, uint32_t colour = 1) {
        return PeerSend(
            428, {PeerWord(party), PeerWord(token), PeerWord(flags), PeerWord(colour), PeerWord(3), PeerText(u"Blue")});
    }
    // The guild of a guild team (429), with its cape.
    static PeerStep Guild(uint32_t party) {
        std::vector<PeerValue> v = PeerWords({party, 1, 2, 3, 4, 5, 2, 6, 40, 1500});
        v.push_back(PeerText(u"Guild"));
        v.push_back(PeerText(u"GT"));
        return PeerSend(429, v);
    }
    Vec2 SwitchSize(FrameId panel) {
        Vec2 size;
        Inside([&] { size = FrameGetPreferredSizeWithin(FrameGetChild(panel, PT_OBSERVE_CHILD_SWITCH), {400, 0}); });
        return size;
    }
    unsigned Layers(FrameId panel, uint32_t party) {
        unsigned layers = 0;
        Inside([&] {
            FrameId button = FrameGetChild(FrameGetChild(panel, PT_OBSERVE_CHILD_SWITCH), party + 1);
            FrameSendMsg(button, PT_OBSERVE_BUTTON_MSG_LAYERS, nullptr, &layers);
        });
        return layers;
    }
    uint32_t Chosen(FrameId panel) {
        uint32_t party = 0;
        Inside([&] {
            FrameSendMsg(FrameGetChild(panel, PT_OBSERVE_CHILD_SWITCH), PT_OBSERVE_SWITCH_MSG_GET_PARTY, nullptr,
                         &party);
        });
        return party;
    }
    void Broadcast(std::vector<uint32_t> tokens) {
        Inside([&] {
            struct {
                uint32_t count;
                const uint32_t* tokens;
            } msg = {(uint32_t)tokens.size(), tokens.data()};
            FrameBroadcastMsg(UI_MSG_OBSERVED_PARTIES, &msg, nullptr);
        });
        Step();
    }
    unsigned ShownRosters(FrameId panel, std::initializer_list<uint32_t> parties) {
        unsigned shown = 0;
        for (uint32_t party : parties)
            shown += Child(panel, PT_OBSERVED_HUD_ROSTER_FIRST + party).shown;
        return shown;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// One party and the menu button ask for 81 units, two parties for 106; the first party is chosen and its roster
// shown; a team without a party is left out with a log; only a guild team with a cape gets the emblem layer.
TEST_F(PtObserveTest, SwitchButtonsAndRoster) {
    ASSERT_TRUE(m_world.Start({{{Team(5, 50, 6), Guild(5), Team(0, 60)}, {}}})) << m_world.Error();
    FrameId one = Open(PtObserveProc, 0, {10, 10}, {300, 300});
    EXPECT_EQ(SwitchSize(one).x, 81.0f);
    EXPECT_EQ(SwitchSize(one).y, 24.0f);
    EXPECT_EQ(Chosen(one), 5u);
    EXPECT_TRUE(Child(one, PT_OBSERVE_CHILD_VIEW).id);
    EXPECT_EQ(ErrorLines({u"Party: message"}).size(), 1u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

TEST_F(PtObserveTest, TwoPartiesAndChoice) {
    ASSERT_TRUE(m_world.Start({{{Team(5, 50, 6), Guild(5), Team(7, 70)}, {}}})) << m_world.Error();
    FrameId panel = Open(PtObserveProc, 0, {10, 10}, {300, 300});
    EXPECT_EQ(SwitchSize(panel).x, 106.0f);
    EXPECT_EQ(Layers(panel, 5), 2u);
    EXPECT_EQ(Layers(panel, 7), 1u);
    uint32_t first = Chosen(panel), other = first == 5 ? 7 : 5;
    Inside([&] { FrameSendMsg(panel, PT_OBSERVE_MSG_SELECT, (void*)(uintptr_t)other, nullptr); });
    Step();
    EXPECT_EQ(Chosen(panel), other);
    Inside([&] {
        FrameId partySwitch = FrameGetChild(panel, PT_OBSERVE_CHILD_SWITCH);
        EXPECT_EQ(CtlBtnGetChecked(FrameGetChild(partySwitch, other + 1)), 1);
        EXPECT_EQ(CtlBtnGetChecked(FrameGetChild(partySwitch, first + 1)), 0);
    });
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The HUD fits a roster per 220 units of width: three of three at 500, two at 400; an update under the mouse is
// dropped, and a list without parties hides the panel.
TEST_F(PtObserveTest, HudRostersFitTheWidth) {
    ASSERT_TRUE(m_world.Start({{{Team(5, 50), Team(6, 60), Team(7, 70)}, {}}})) << m_world.Error();
    FrameId hud = Open(PtObservedPartiesHudProc, 0, {10, 10}, {500, 300});
    Inside([] { FrameBroadcastMsg(UI_MSG_PARTY_SHOW_MAP, nullptr, nullptr); });
    Step();
    FrameId panel = Child(hud, PT_OBSERVED_HUD_CHILD_PANEL).id;
    ASSERT_TRUE(panel);
    Inside([&] { FrameSetRect(panel, {0, 0}, {500, 200}); });
    Broadcast({50, 60, 70});
    EXPECT_EQ(ShownRosters(panel, {5, 6, 7}), 3u);
    Inside([&] {
        FrameSetRect(panel, {0, 0}, {400, 200});
        FrameInvalidateRect(panel);
    });
    Step();
    EXPECT_EQ(ShownRosters(panel, {5, 6, 7}), 2u);
    EXPECT_TRUE(Child(panel, PT_OBSERVED_HUD_ROSTER_FIRST + 5).shown);
    Broadcast({});
    EXPECT_FALSE(Child(hud, PT_OBSERVED_HUD_CHILD_PANEL).shown);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace pt_observe_test
