// The party window in the in-game view: made as child 99 when the server forms the player's party, with the player's
// own entry; toggled by start menu item 13 on game maps, only raised in outposts.
#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/View/GmView.h"

namespace party_view_test {

constexpr uint32_t PARTY = 7, ME = 5;
constexpr uint32_t TOWN = 1, EXPLORABLE = 8;

class PartyViewTest : public GmTestWorld {
protected:
    // The windows read the target of the agent views, which see no map beside the view made alone.
    PartyViewTest() { IAgentView::AvSetServicesForTest(&m_noMap); }
    ~PartyViewTest() override {
        Inside([] { AvShutdown(); });
        IAgentView::AvSetServicesForTest(nullptr);
    }
    // The server forms the player's party on a map of the kind.
    void Formed(uint32_t mission, unsigned map, std::vector<GamePhase> later = {}) {
        MakeView();
        Inside([&] {
            AvInit();
            MissionCliContext* c = MissionCliContextGet();
            c->missionId = mission;
            c->mapKind = map;
            c->playerId = ME;
        });
        std::vector<PeerStep> steps = {PeerSend(465, PeerWords({PARTY})), PeerSend(458, PeerWords({PARTY, ME, 1})),
                                       PeerSend(466, PeerWords({PARTY})), PeerSend(433, PeerWords({PARTY, 1}))};
        later.insert(later.begin(), GamePhase{steps, {}});
        ASSERT_TRUE(m_world.Start(later)) << m_world.Error();
        Steps(2);
    }
    FrameId Party() {
        FrameId party = 0;
        Inside([&] { party = FrameGetChild(m_view, CONTROL_PARTY_MAIN); });
        return party;
    }
    // The item chosen; whether the window is there then.
    bool StartMenu(unsigned item) {
        bool open = false;
        Inside([&] {
            GmViewOpenStartMenuItem(m_view, item);
            open = FrameGetChild(m_view, CONTROL_PARTY_MAIN);
        });
        return open;
    }

    GameWorld m_world{m_context, WORKER};

private:
    struct : CAvServicesDouble {
    } m_noMap;
};

// In an outpost the formed party brings the window with the formation and the player's own entry; item 13 is not
// offered there.
TEST_F(PartyViewTest, OutpostFormation) {
    Formed(TOWN, MISSION_MAP_OUTPOST);
    FrameId party = Party();
    ASSERT_TRUE(party);
    FrameId roster = 0;
    Inside([&] {
        FrameId invite = FrameGetChild(FrameGetChild(party, PT_FRAME_CHILD_FORMATION), PT_FORMATION_CHILD_INVITE);
        roster = CtlViewGetContent(FrameGetChild(invite, PT_INVITE_CHILD_VIEW));
        EXPECT_TRUE(CtlFrameListGetItemFrameId(FrameGetChild(roster, PT_ROSTER_CHILD_PLAYERS), ME));
    });
    EXPECT_TRUE(roster);
    EXPECT_TRUE(StartMenu(13));
    EXPECT_EQ(Party(), party);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// On a game map the window shows the roster; item 13 closes it and opens it again.
TEST_F(PartyViewTest, GameMapToggle) {
    Formed(EXPLORABLE, MISSION_MAP_GAME);
    FrameId party = Party();
    ASSERT_TRUE(party);
    Inside([&] { EXPECT_TRUE(FrameGetChild(party, PT_FRAME_CHILD_ROSTER_VIEW)); });
    EXPECT_FALSE(StartMenu(13));
    EXPECT_TRUE(StartMenu(13));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The party search window, row 30: the toggle message opens and closes it; in an outpost that offers the search
// (mission flag 0x80000) start menu item 14 opens it, and so does the formation's search button; key action 191
// toggles it there.
TEST_F(PartyViewTest, PartySearchWindow) {
    constexpr unsigned PARTY_SEARCH = 30;
    constexpr uint32_t SEARCH_OUTPOST = 18;
    Formed(SEARCH_OUTPOST, MISSION_MAP_OUTPOST);
    auto search = [&] {
        FrameId window = 0;
        Inside([&] { window = DialogGetFrame(m_view, PARTY_SEARCH); });
        return window;
    };
    auto toggle = [&] {
        Inside([] { FrameBroadcastMsg(UI_MSG_TOGGLE_PARTY_SEARCH, nullptr, nullptr); });
        Steps(2);
    };
    toggle();
    FrameId window = search();
    ASSERT_TRUE(window);
    uint32_t open = 0;
    Inside([&] {
        FrameBroadcastMsg(UI_MSG_PARTY_SEARCH_QUERY, nullptr, &open);
        EXPECT_TRUE(FrameGetChild(window, PT_SEARCH_CHILD_PAGES));
    });
    EXPECT_EQ(open, 1u);
    toggle();
    EXPECT_FALSE(search());
    Inside([&] { GmViewOpenStartMenuItem(m_view, 14); });
    Steps(2);
    EXPECT_TRUE(search());
    toggle();
    FrameId party = Party();
    Inside([&] {
        FrameId button = FrameGetChild(FrameGetChild(party, PT_FRAME_CHILD_FORMATION), PT_FORMATION_CHILD_SEARCH);
        ASSERT_TRUE(button);
        CtlBtnClick(button);
    });
    Steps(2);
    EXPECT_TRUE(search());
    for (bool open : {false, true}) {
        KeyAction(m_view, 191, 0);
        Steps(2);
        EXPECT_EQ((bool)search(), open);
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The server's offer to send the party to another map brings the notice (child 100): for a formed party text 1224
// and the button that accepts (client message 167); a second offer replaces the first notice.
TEST_F(PartyViewTest, RedirectNotice) {
    constexpr unsigned REDIRECT = 100;
    Formed(TOWN, MISSION_MAP_OUTPOST, {{{PeerSend(471)}, {167}}, {{PeerSend(471)}, {}}});
    auto notice = [&] {
        FrameId frame = 0;
        Inside([&] { frame = FrameGetChild(m_view, REDIRECT); });
        return frame;
    };
    EXPECT_FALSE(notice());
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    FrameId first = notice();
    ASSERT_TRUE(first);
    Inside([&] {
        TArray<char16_t> text;
        CtlTextGetCodedText(FrameGetChild(first, PT_REDIRECT_CHILD_TEXT), &text);
        EXPECT_EQ(std::u16string(text.Ptr()), std::u16string(TextEncodeId(1224)));
        FrameId button = FrameGetChild(first, PT_REDIRECT_CHILD_BUTTON);
        ASSERT_TRUE(FrameIsShown(button));
        CtlBtnClick(button);
    });
    Steps(2);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    FrameId second = notice();
    EXPECT_TRUE(second);
    EXPECT_NE(second, first);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 167u);
}

} // namespace party_view_test
