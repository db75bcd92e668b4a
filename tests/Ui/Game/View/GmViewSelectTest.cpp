// Pointing at the world on an entered map: selection requests decide whether to act, clicks select or walk, drags
// over the world are answered, the camera's drag mode follows the middle and right buttons, and Escape unwinds in
// its order. The character client's requests are kept in place of a connection.
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AgentView/AgentView.h"
#include "AgentView/AgentViewLocal.h"
#include "AgentView/AvChar.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Char/Cli/CharMsgForTest.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Agents/GmAgentDialogue.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Camera/GmCamLocal.h"
#include "Ui/Game/Camera/GmCameraSwipeZone.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Common/GmCoreAction.h"
#include "Ui/Game/Common/GmWalk.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Hud/GmMobileActionCluster.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Game/Mission/GmVote.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/View/GmViewLocal.h"

namespace gm_view_select_test {

constexpr uint32_t PLAYER = 1, ALLY_PLAYER = 2, FOE_PLAYER = 3;
constexpr AgentId AGENT = 9, ALLY = 10, FOE = 11;
constexpr uint32_t TEAM = 5, FOE_TEAM = 6;
constexpr unsigned CHAR_AGENT_DEF = 1;
constexpr uint32_t MSG_WALK_TO_POINT = 62, MSG_APPROACH = 51, MSG_CANCEL_ACTION = 40, MSG_COMMAND = 100;
constexpr uint32_t MISSION_NO_CLICK_WALK = 467;
constexpr unsigned KEY_SELECT_ONLY = 208, KEY_ESCAPE = 302, KEY_CYCLE_FORWARD = 202, KEY_CYCLE_BACKWARD = 203;

std::vector<std::vector<uint32_t>> s_sent;

class GmViewSelectTest : public GmTestWorld {
protected:
    GmViewSelectTest() {
        CharMsgSetSendHookForTest([](const void* record, unsigned bytes) {
            std::vector<uint32_t> words(bytes / 4);
            memcpy(words.data(), record, words.size() * 4);
            s_sent.push_back(words);
        });
        GmWalkRestartForTest(); // the walk's last order would hold back the same one again
    }
    ~GmViewSelectTest() override {
        Inside([&] { m_kit.reset(); });
        CharMsgSetSendHookForTest(nullptr);
        s_sent.clear();
    }
    // The map entered with the player's character in its middle, an allied player's and a hostile player's beside it.
    void Enter(uint32_t mission = 1, unsigned kind = MISSION_MAP_GAME) {
        ASSERT_TRUE(EnterMap(mission, kind));
        Inside([&] {
            m_kit.emplace(PropContextGet());
            AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
            CharCliSetLocalPlayerId(PLAYER);
            CharCliSetPlayerTeamToken(TEAM);
            CharCliPlayerSet(PLAYER, AGENT, {}, u"Walker");
            CharCliPlayerSet(ALLY_PLAYER, ALLY, {}, u"Friend");
            CharCliPlayerSet(FOE_PLAYER, FOE, {}, u"Foe");
            const struct {
                AgentId agent;
                uint32_t player, team;
                float x;
            } agents[] = {{AGENT, PLAYER, TEAM, MAP_SIZE / 2},
                          {ALLY, ALLY_PLAYER, TEAM, MAP_SIZE / 2 + 300},
                          {FOE, FOE_PLAYER, FOE_TEAM, MAP_SIZE / 2 - 300}};
            for (const auto& a : agents) {
                IAgent::CreateFields fields = AgTestKit::Standing(a.agent, CHAR_AGENT_DEF, a.x, MAP_SIZE / 2);
                fields.defData = 0x30000000 | a.player;
                fields.teamToken = a.team;
                ASSERT_TRUE(m_kit->Create(fields));
            }
            m_kit->Deliver();
        });
        Steps(3);
        Inside([&] {
            ASSERT_EQ(CharCliAgentGetControlled(), AGENT);
            ASSERT_EQ(AvGetAllegiance(ALLY), 1u);
            ASSERT_EQ(AvGetAllegiance(FOE), 3u);
        });
        s_sent.clear();
    }
    void Select(uint32_t flags, AgentId agent) {
        Inside([&] {
            const uint32_t select[2] = {flags, agent};
            FrameBroadcastMsg(UI_MSG_GAME_SELECT, select, nullptr);
        });
    }
    AgentId Target() {
        AgentId target = 0;
        Inside([&] { target = AvGetManualTarget(); });
        return target;
    }
    void Key(unsigned msgId, unsigned action) {
        Inside([&] {
            FrameMsgKey key = {action, 0, 0};
            IFrame::SendTop(IFrame::Lookup(m_view), msgId, &key, nullptr);
        });
    }
    void Mouse(unsigned msgId, unsigned button, unsigned buttons, float x, float y, unsigned flags = 0) {
        Inside([&] {
            FrameMouseMsg mouse = {button, flags, x, y, 1, buttons, 0};
            IFrame::SendTop(IFrame::Lookup(m_view), msgId, &mouse, nullptr);
        });
    }
    // A left click at a point of the view (the fractions of its size from the bottom left), client-normalized as the
    // frame system gives the view its mouse points.
    void Click(float fx, float fy, unsigned flags = 0) {
        Mouse(FRAME_MSG_MOUSE_DOWN, 0, 1, 2 * fx - 1, 2 * fy - 1, flags);
        Mouse(FRAME_MSG_MOUSE_UP, 0, 0, 2 * fx - 1, 2 * fy - 1);
    }
    // The cancel requests sent since the last look.
    unsigned Cancels() {
        unsigned count = 0;
        for (const std::vector<uint32_t>& words : std::exchange(s_sent, {}))
            count += words == std::vector<uint32_t>{MSG_CANCEL_ACTION};
        return count;
    }
    unsigned Sent(uint32_t id) {
        unsigned count = 0;
        for (const std::vector<uint32_t>& sent : s_sent)
            count += sent[0] == id;
        s_sent.clear();
        return count;
    }
    // The agents the character was sent to approach (client message 51), in order.
    std::vector<AgentId> Approached() {
        std::vector<AgentId> agents;
        for (const std::vector<uint32_t>& sent : s_sent)
            if (sent[0] == MSG_APPROACH) agents.push_back(sent[1]);
        s_sent.clear();
        return agents;
    }

    std::optional<AgTestKit> m_kit;
};

// A plain click on an ally selects it and starts nothing; a double click or a key acts; a plain click on a hostile
// player acts at once; only-select requests and the controlled character itself never act.
TEST_F(GmViewSelectTest, SelectionDecidesWhetherToAct) {
    Enter();
    const struct {
        uint32_t flags;
        AgentId agent;
        bool acts;
    } cases[] = {
        {GM_SELECT_DUE_TO_CLICK, ALLY, false},
        {GM_SELECT_DUE_TO_CLICK | GM_SELECT_DBL_CLICK, ALLY, true},
        {0, ALLY, true},
        {GM_SELECT_NO_INTERACT, ALLY, false},
        {GM_SELECT_DUE_TO_CLICK, FOE, true},
        {GM_SELECT_DUE_TO_CLICK | GM_SELECT_DBL_CLICK, AGENT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " agent " << c.agent);
        Select(c.flags, c.agent);
        EXPECT_EQ(Target(), c.agent);
        std::vector<AgentId> expected;
        if (c.acts) expected.push_back(c.agent);
        EXPECT_EQ(Approached(), expected);
    }

    // Holding the select-only key makes every click and key only select.
    Key(FRAME_MSG_KEY_DOWN, KEY_SELECT_ONLY);
    for (uint32_t flags :
         {0u, (uint32_t)GM_SELECT_DUE_TO_CLICK, (uint32_t)(GM_SELECT_DUE_TO_CLICK | GM_SELECT_DBL_CLICK)})
        Select(flags, FOE);
    EXPECT_EQ(Target(), FOE);
    EXPECT_TRUE(Approached().empty());
    Key(FRAME_MSG_KEY_UP, KEY_SELECT_ONLY);
    Select(0, FOE);
    EXPECT_EQ(Approached(), std::vector<AgentId>{FOE});
}

// A double click without the click bit is the client's own fault.
TEST_F(GmViewSelectTest, DoubleClickWithoutClickIsFatal) {
    Enter();
    EXPECT_DEATH(Inside([] { GmViewDecideAction(ALLY, false, GM_SELECT_DBL_CLICK); }),
                 "!\\( \\(selectFlags & UiMsgGameSelect::FLAG_DBL_CLICK\\)");
}

// Attacks on a map of the hinted kind count towards the attack hint: each adds 1, the count falls by the seconds that
// pass, and reaching 5 raises the hint once and starts again. Only a controlled agent that is no player character
// attacks with a weapon flagged for it, so the controlled view stands for one; a hostile player then offers the
// weapon first.
TEST_F(GmViewSelectTest, AttackClicksRaiseTheHint) {
    constexpr uint32_t HINTED_MISSION = 6, MSG_ATTACK = 38, INVENTORY = 1, WEAPON = 80;
    constexpr uint32_t ITEM_FLAG_WORLD_ACTION = 1u << 25;
    constexpr unsigned CORE_ACTION_PROBE = 0x7000;
    Enter(HINTED_MISSION);
    std::optional<UiMsgRecorder> hints;
    Inside([&] {
        ASSERT_TRUE(ItemCliInventoryCreate(INVENTORY, false));
        ItemClient::CBag* equip = ItemCliBagCreate();
        ASSERT_TRUE(ItemCliBagInitialize(equip, ITEM_BAG_KIND_EQUIP, ITEM_BAG_SLOTS, 1, ITEM_EQUIP_SLOTS, nullptr));
        ASSERT_TRUE(ItemCliAddBag(ItemCliInventoryFind(INVENTORY), equip));
        bool existed = false;
        ASSERT_TRUE(ItemCliItemSet({WEAPON, 0, 2, 0, 0, 0, 0, ITEM_FLAG_WORLD_ACTION, 0}, &existed));
        ASSERT_TRUE(ItemCliPutItem(ItemCliInventoryFind(INVENTORY), ItemCliItemFind(WEAPON), equip, 0));
        IAgentView::CharViewFind(AGENT)->m_playerId = 0;
        hints.emplace(m_view, std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_HINT, 1}});
    });
    Inside([&] {
        FrameId control = FrameCreate(m_view, 0, CORE_ACTION_PROBE, GmCoreActionProc, 0, nullptr);
        FrameSendMsg(control, GM_CORE_ACTION_MSG_SET_AGENT, (void*)(uintptr_t)FOE, nullptr);
        TArray<unsigned> list;
        GmCoreActionGetList(control, &list);
        EXPECT_EQ(std::vector<unsigned>(list.Ptr(), list.Term()), (std::vector<unsigned>{24, 25, 3}));
        FrameDestroy(control);
    });
    auto attack = [&](unsigned clicks) {
        for (unsigned i = 0; i < clicks; ++i)
            Select(GM_SELECT_DUE_TO_CLICK, FOE);
        return Sent(MSG_ATTACK);
    };
    float clicks = 0;
    EXPECT_EQ(attack(4), 4u);
    Steps(150); // 2.4 seconds
    Inside([&] { clicks = IGmView::s_view.attackClicks; });
    EXPECT_NEAR(clicks, 1.6f, 0.1f);
    attack(3);
    EXPECT_TRUE(hints->records.empty());

    attack(1); // the count passes 5
    ASSERT_EQ(hints->records.size(), 1u);
    EXPECT_EQ(hints->records[0].words[0], (uint32_t)UiMsgHint::HINT_ID_BIT_CLIENT);
    Inside([&] { clicks = IGmView::s_view.attackClicks; });
    EXPECT_EQ(clicks, 0.0f);
    attack(4);
    EXPECT_EQ(hints->records.size(), 1u);
    Inside([&] { hints.reset(); });
}

// Key codes the view never registered, from below its table to far past it, change nothing and send nothing.
TEST_F(GmViewSelectTest, KeysOutsideTheTableDoNothing) {
    Enter();
    Select(GM_SELECT_NO_INTERACT, ALLY);
    s_sent.clear();
    const size_t children = Children(m_view).size();
    for (unsigned code : {0u, 127u, 318u, 4096u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        Key(FRAME_MSG_KEY_DOWN, code);
        Key(FRAME_MSG_KEY_UP, code);
        EXPECT_EQ(Target(), ALLY);
        EXPECT_TRUE(s_sent.empty());
    }
    EXPECT_EQ(Children(m_view).size(), children);
}

// A selection naming an agent the server has just removed, or one it never sent, requests nothing.
TEST_F(GmViewSelectTest, StaleAgentsRequestNothing) {
    Enter();
    Inside([&] { m_kit->Remove(ALLY); });
    Step();
    for (AgentId agent : {ALLY, (AgentId)77}) {
        Select(0, agent);
        Select(GM_SELECT_DUE_TO_CLICK | GM_SELECT_DBL_CLICK, agent);
    }
    EXPECT_EQ(Target(), 0u);
    EXPECT_TRUE(s_sent.empty());
}

// The ground under a click walks the character there, and selects nothing.
TEST_F(GmViewSelectTest, GroundClickWalksThere) {
    Enter();
    Click(0.5f, 0.2f);
    EXPECT_EQ(Sent(MSG_WALK_TO_POINT), 1u);
    EXPECT_EQ(Target(), 0u);
}

// On the mobile HUD a tap in the camera's swipe zone clicks the world where it touched.
TEST_F(GmViewSelectTest, TapInTheSwipeZoneClicksTheWorld) {
    constexpr unsigned SWIPE_ZONE = 12;
    UseMobileHud();
    Enter();
    Inside([&] {
        FrameId zone = FrameGetChild(m_view, SWIPE_ZONE);
        ASSERT_TRUE(zone);
        Vec2 size = {};
        FrameGetRect(m_view, nullptr, &size, nullptr, nullptr);
        const Vec2 point = FrameMapPoint(m_view, {size.x * 0.5f, size.y * 0.25f}, zone);
        GmCameraSwipeZoneTouch touch = {1, point.x, point.y};
        FrameNotify(zone, GM_CAMERA_SWIPE_ZONE_NOTIFY_BEGIN, &touch, nullptr);
        FrameNotify(zone, GM_CAMERA_SWIPE_ZONE_NOTIFY_TAP, &touch, nullptr);
    });
    EXPECT_EQ(Sent(MSG_WALK_TO_POINT), 1u);
    EXPECT_EQ(Target(), 0u);
}

TEST_F(GmViewSelectTest, OutpostOf467NeitherSelectsNorWalks) {
    Enter(MISSION_NO_CLICK_WALK, MISSION_MAP_OUTPOST);
    Click(0.5f, 0.2f);
    EXPECT_EQ(Sent(MSG_WALK_TO_POINT), 0u);
    EXPECT_EQ(Target(), 0u);
}

// What a drop onto the world would do, by drag kind, on a game map and in an outpost.
TEST_F(GmViewSelectTest, DragOverTheWorldAnswersByKind) {
    Enter();
    const uint32_t party8[3] = {0, 0, 8}, party2[3] = {0, 0, 2};
    const struct {
        unsigned kind;
        const void* value;
        unsigned game, outpost;
    } cases[] = {
        {0, nullptr, 1, 1}, {3, nullptr, 5, 0},    {7, nullptr, 5, 5},  {8, party8, 5, 5},     {8, party2, 0, 5},
        {9, nullptr, 9, 9}, {10, nullptr, 10, 10}, {15, nullptr, 0, 0}, {42, nullptr, 77, 77},
    };
    auto answer = [&](unsigned kind, const void* value) {
        unsigned accept = 77;
        Inside([&] {
            FrameDragMsg drag = {10, 10, kind, value, 0, &accept, 0, 0};
            IFrame::SendTop(IFrame::Lookup(m_view), FRAME_MSG_DRAG_QUERY, &drag, nullptr);
        });
        return accept;
    };
    for (const auto& c : cases)
        EXPECT_EQ(answer(c.kind, c.value), c.game) << "kind " << c.kind;
    Inside([] { MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST; });
    for (const auto& c : cases)
        EXPECT_EQ(answer(c.kind, c.value), c.outpost) << "outpost, kind " << c.kind;
}

// The middle and right buttons ask for the camera's drag mode and give it back when let go; a button pressed while
// the other one already drags asks nothing more.
TEST_F(GmViewSelectTest, MiddleAndRightButtonsDragTheCamera) {
    Enter();
    auto dragging = [&] {
        uint32_t mode = 0;
        Inside([&] { mode = GmCamGetModeFlag(GM_CAM_MODE_MOUSE_DRAG); });
        return mode;
    };
    for (unsigned button : {1u, 2u}) {
        const unsigned held = button == 1 ? 2 : 4;
        Mouse(FRAME_MSG_MOUSE_DOWN, button, held, 100, 100);
        EXPECT_EQ(dragging(), 1u) << button;
        Mouse(FRAME_MSG_MOUSE_UP, button, 0, 100, 100);
        EXPECT_EQ(dragging(), 0u) << button;
    }
    Mouse(FRAME_MSG_MOUSE_DOWN, 1, 2 | 4, 100, 100);
    EXPECT_EQ(dragging(), 0u);
}

// Escape closes an opening world map first, then clears the chosen target, then closes windows, and only with
// nothing else to undo cancels the character's action.
TEST_F(GmViewSelectTest, EscapeUnwindsInOrder) {
    Enter();
    Select(GM_SELECT_NO_INTERACT, ALLY);
    Inside([&] {
        GmViewShowWorldMap(m_view, true);
        GmViewShowDialog(m_view, DLG_INVENTORY, true, 0);
    });
    ASSERT_EQ(Target(), ALLY);

    Key(FRAME_MSG_KEY_DOWN, KEY_ESCAPE);
    Inside([&] { EXPECT_EQ(IGmView::s_view.worldMapState, (unsigned)IGmView::WORLD_MAP_CLOSING); });
    EXPECT_EQ(Target(), ALLY);

    Key(FRAME_MSG_KEY_DOWN, KEY_ESCAPE);
    EXPECT_EQ(Target(), 0u);
    Inside([&] { EXPECT_TRUE(DialogGetFrame(m_view, DLG_INVENTORY)); });
    EXPECT_EQ(Cancels(), 0u);

    Key(FRAME_MSG_KEY_DOWN, KEY_ESCAPE);
    Step();
    Inside([&] { EXPECT_FALSE(DialogGetFrame(m_view, DLG_INVENTORY)); });
    EXPECT_EQ(Cancels(), 0u);

    Key(FRAME_MSG_KEY_DOWN, KEY_ESCAPE);
    EXPECT_EQ(Cancels(), 1u);
}

// Cycling backwards from the player, first in the party, wraps to its last member; members without a valid agent are
// passed over, and a party of nothing else selects nothing.
TEST_F(GmViewSelectTest, PartyCycleWraps) {
    Enter();
    PartyCliParty party = {};
    party.partyId = 5;
    party.players.Add({PLAYER, 0, 0});
    party.players.Add({ALLY_PLAYER, 0, 0});
    party.henchmen.Add({FOE, {}, 0, 0});
    party.henchmen.Add({99, {}, 0, 0});
    party.dirty = 1;
    Inside([&] { PartyCliContextGet()->own = &party; });
    Key(FRAME_MSG_KEY_DOWN, KEY_CYCLE_BACKWARD);
    EXPECT_EQ(Target(), FOE);
    Key(FRAME_MSG_KEY_DOWN, KEY_CYCLE_FORWARD);
    EXPECT_EQ(Target(), AGENT);
    Key(FRAME_MSG_KEY_DOWN, KEY_CYCLE_FORWARD);
    EXPECT_EQ(Target(), ALLY);

    Inside([&] {
        AvClearTargets();
        party.players.Trunc(0);
        party.henchmen[0].agentId = 98;
        party.dirty = 1;
    });
    Key(FRAME_MSG_KEY_DOWN, KEY_CYCLE_BACKWARD);
    EXPECT_EQ(Target(), 0u);
    Inside([&] { PartyCliContextGet()->own = nullptr; });
}

// In an outpost the party window's question about the target reaches the party context menu as the menu's own
// record: the question names the player, and accepting hands the answer back to the party window and closes the
// menu.
TEST_F(GmViewSelectTest, PartyQuestionOpensTheContextMenu) {
    Enter(1, MISSION_MAP_OUTPOST);
    PartyCliParty party = {};
    party.partyId = 5;
    party.players.Add({PLAYER, 0, 0});
    party.dirty = 1;
    Inside([&] {
        PartyCliContextGet()->own = &party;
        PartyCliContextGet()->flags |= PARTY_FLAG_FORMED;
        GmViewShowPartyWindow(m_view, true);
        FrameId window = FrameGetChild(m_view, CONTROL_PARTY_MAIN);
        ASSERT_TRUE(window);
        AvSetTarget(ALLY);
        FrameSendMsg(window, PT_FRAME_MSG_ACT_ON_TARGET, nullptr, nullptr);
        FrameId menu = DialogGetFrame(m_view, DLG_PARTY_CONTEXT_MENU);
        ASSERT_TRUE(menu);
        TArray<char16_t> header;
        CtlTextMlGetCodedText(FrameGetChild(menu, PARTY_CONTEXT_MENU_CHILD_HEADER), &header);
        EXPECT_EQ(std::u16string(header.Ptr()), std::u16string(TextEncode(79597, 7, u"Friend", 0)));
        CtlBtnClick(FrameGetChild(menu, PARTY_CONTEXT_MENU_CHILD_ACCEPT));
        EXPECT_EQ(DialogGetFrame(m_view, DLG_PARTY_CONTEXT_MENU), 0u);
        EXPECT_TRUE(FrameGetChild(m_view, CONTROL_PARTY_MAIN));
    });
    Inside([&] {
        GmViewShowPartyWindow(m_view, false);
        PartyCliContextGet()->flags &= ~PARTY_FLAG_FORMED;
        PartyCliContextGet()->own = nullptr;
    });
}

// A selection asks the server to let the camera watch whom it may: the own character's player; while the character
// is dead, the players of the own party, its heroes and henchmen too. With actions suppressed nothing is asked.
TEST_F(GmViewSelectTest, SelectionAsksToWatchWhomTheCameraMay) {
    constexpr uint32_t MSG_WATCH_AGENT = 66, MSG_WATCH_PLAYER = 68;
    constexpr AgentId HERO = 77;
    Enter();
    PartyCliParty party = {};
    party.partyId = 5;
    party.players.Add({PLAYER, 0, 0});
    party.players.Add({ALLY_PLAYER, 0, 0});
    party.heroes.Add({HERO, PLAYER, 1, {}, 0});
    party.dirty = 1;
    Inside([&] { PartyCliContextGet()->own = &party; });
    auto watched = [&] {
        std::vector<std::vector<uint32_t>> requests;
        for (const std::vector<uint32_t>& sent : std::exchange(s_sent, {}))
            if (sent[0] == MSG_WATCH_AGENT || sent[0] == MSG_WATCH_PLAYER) requests.push_back(sent);
        return requests;
    };
    using Requests = std::vector<std::vector<uint32_t>>;
    auto canWatchHero = [&] {
        bool can = false;
        Inside([&] { can = GmViewCanWatchAgent(HERO); });
        return can;
    };
    Select(GM_SELECT_NO_INTERACT, AGENT);
    EXPECT_EQ(watched(), (Requests{{MSG_WATCH_PLAYER, PLAYER}}));
    Select(GM_SELECT_NO_INTERACT, ALLY);
    Select(GM_SELECT_NO_INTERACT, FOE);
    EXPECT_EQ(watched(), Requests{});
    EXPECT_FALSE(canWatchHero());

    Inside([&] { CharCliOnAgentStatus(AGENT, 0x10); });
    Steps(2);
    Select(GM_SELECT_NO_INTERACT, ALLY);
    Select(GM_SELECT_NO_INTERACT, FOE);
    EXPECT_EQ(watched(), (Requests{{MSG_WATCH_PLAYER, ALLY_PLAYER}}));
    EXPECT_TRUE(canWatchHero());
    Inside([&] { IGmView::s_view.flags |= IGmView::FLAG_SUPPRESS_ACTIONS; });
    Select(GM_SELECT_NO_INTERACT, ALLY);
    EXPECT_EQ(watched(), Requests{});
    Inside([&] {
        IGmView::s_view.flags &= ~IGmView::FLAG_SUPPRESS_ACTIONS;
        PartyCliContextGet()->own = nullptr;
    });
}

// The trade button shows while the target is another player who is no enemy.
TEST_F(GmViewSelectTest, TradeButtonFollowsTheTarget) {
    constexpr unsigned TRADE_BUTTON = 124;
    Enter();
    Select(GM_SELECT_NO_INTERACT, ALLY);
    EXPECT_TRUE(Shown(TRADE_BUTTON));
    Select(GM_SELECT_NO_INTERACT, FOE);
    EXPECT_FALSE(Shown(TRADE_BUTTON));
    Select(GM_SELECT_NO_INTERACT, ALLY);
    EXPECT_TRUE(Shown(TRADE_BUTTON));
    // A trade hides it; once the trade window goes it shows again while the target may be traded with.
    constexpr unsigned TRADE_NOTIFY_OPEN_INVENTORY = 8;
    const uint32_t request[2] = {1, ALLY};
    for (AgentId target : {ALLY, FOE}) {
        Inside([&] {
            FrameId trade = GmViewShowDialog(m_view, DLG_TRADE, true, (uintptr_t)request);
            FrameNotify(trade, TRADE_NOTIFY_OPEN_INVENTORY, nullptr, nullptr);
        });
        EXPECT_FALSE(Shown(TRADE_BUTTON));
        Select(GM_SELECT_NO_INTERACT, target);
        Inside([&] { FrameDestroy(DialogGetFrame(m_view, DLG_TRADE)); });
        EXPECT_EQ(Shown(TRADE_BUTTON), target == ALLY);
    }
}

// A newly shown target becomes the hover target until the pointer moves again; choosing a target ends the camera's
// keeping another in view, and clearing the choice leaves it.
TEST_F(GmViewSelectTest, TargetChangeMovesHoverAndCamera) {
    constexpr unsigned KEY_KEEP_TARGET_IN_VIEW = 301;
    Enter();
    Inside([] { IGmView::s_view.flags |= IGmView::FLAG_MOUSE_MOVED; });
    Select(GM_SELECT_NO_INTERACT, ALLY);
    Inside([] {
        EXPECT_EQ(AvGetHighlight(), ALLY);
        EXPECT_FALSE(IGmView::s_view.flags & IGmView::FLAG_MOUSE_MOVED);
    });
    Key(FRAME_MSG_KEY_DOWN, KEY_KEEP_TARGET_IN_VIEW);
    Inside([] { EXPECT_EQ(IGmCam::s_cam.target, ALLY); });

    Select(GM_SELECT_NO_INTERACT, FOE);
    Inside([] {
        EXPECT_EQ(IGmCam::s_cam.target, 0u);
        EXPECT_EQ(AvGetHighlight(), FOE);
    });
    Key(FRAME_MSG_KEY_DOWN, KEY_KEEP_TARGET_IN_VIEW);
    Key(FRAME_MSG_KEY_DOWN, KEY_ESCAPE);
    EXPECT_EQ(Target(), 0u);
    Inside([] {
        EXPECT_EQ(IGmCam::s_cam.target, FOE);
        EXPECT_EQ(AvGetHighlight(), 0u);
    });
}

// While the gamepad is in use the confirm glyph stands over a target the confirm would act on; without the gamepad,
// or over the controlled character itself, none.
TEST_F(GmViewSelectTest, GamepadIconOverTheTarget) {
    constexpr unsigned TARGET_ICON = 80;
    Enter();
    auto icon = [&] {
        bool shown = false;
        Inside([&] { shown = FrameGetChild(m_view, TARGET_ICON) != 0; });
        return shown;
    };
    Inside([] {
        FrameGamepadEnable();
        FrameGamepadSetActive(1, 0);
    });
    Select(GM_SELECT_NO_INTERACT, FOE);
    EXPECT_TRUE(icon());
    Select(GM_SELECT_NO_INTERACT, AGENT);
    EXPECT_FALSE(icon());
    Select(GM_SELECT_NO_INTERACT, ALLY);
    EXPECT_TRUE(icon());
    Inside([] { FrameGamepadSetActive(0, 0); });
    Select(GM_SELECT_NO_INTERACT, FOE);
    EXPECT_FALSE(icon());
}

// The nearby selector's choice carries the interact glyph over its agent while the gamepad is in use; a choice of
// nothing, or the controlled character itself, carries none.
TEST_F(GmViewSelectTest, GamepadIconOverTheSelectorsChoice) {
    constexpr unsigned DIALOGUE_ICON = 81, TALK = 2;
    Enter();
    auto icon = [&] {
        bool shown = false;
        Inside([&] { shown = FrameGetChild(m_view, DIALOGUE_ICON) != 0; });
        return shown;
    };
    Inside([] {
        FrameGamepadEnable();
        FrameGamepadSetActive(1, 0);
    });
    Broadcast(UI_MSG_INTERACT_SELECTION, {ALLY, TALK});
    EXPECT_TRUE(icon());
    Broadcast(UI_MSG_INTERACT_SELECTION, {0, 0});
    EXPECT_FALSE(icon());
    Broadcast(UI_MSG_INTERACT_SELECTION, {AGENT, TALK});
    EXPECT_FALSE(icon());
}

// The view's nearby selector (shown for the gamepad) hands its used entry up with notification 7 {agent, kind}: the
// view performs that interaction on the agent (talking asks the server with 57); an agent gone by then asks nothing.
TEST_F(GmViewSelectTest, SelectorsUseActsOnItsAgent) {
    constexpr unsigned CODE_PROXIMITY = 102;
    constexpr uint32_t MSG_TALK = 57;
    constexpr AgentId GONE = 77;
    Enter();
    FrameId selector = 0;
    Inside([&] {
        GmViewShowProximity(m_view, false);
        selector = FrameGetChild(m_view, CODE_PROXIMITY);
    });
    ASSERT_NE(selector, 0u);
    Inside([&] {
        for (AgentId agent : {ALLY, GONE}) {
            const uint32_t used[2] = {agent, GM_CORE_WORLD_TALK};
            FrameNotify(selector, GM_PROXIMITY_NOTIFY_USE, (void*)used, nullptr);
        }
    });
    std::vector<std::vector<uint32_t>> talks;
    for (const std::vector<uint32_t>& words : s_sent)
        if (words[0] == MSG_TALK) talks.push_back({words.begin(), words.begin() + 2});
    EXPECT_EQ(talks, (std::vector<std::vector<uint32_t>>{{MSG_TALK, ALLY}}));
}

// In a game master's examine mode each target change asks the server to examine the target; out of it nothing
// but the chat's view command.
TEST_F(GmViewSelectTest, ExamineModeExaminesEachTarget) {
    Enter();
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_GAME_MASTER; });
    auto examined = [] {
        std::vector<std::u16string> texts;
        for (const std::vector<uint32_t>& words : s_sent)
            if (words[0] == MSG_COMMAND) texts.emplace_back((const char16_t*)&words[2]);
        s_sent.clear();
        return texts;
    };
    Select(GM_SELECT_NO_INTERACT, ALLY);
    EXPECT_TRUE(examined().empty());
    Broadcast(UI_MSG_TOGGLE_EXAMINE_MODE, {});
    Select(GM_SELECT_NO_INTERACT, FOE);
    EXPECT_EQ(examined(), std::vector<std::u16string>{u"/.examine 11"});
    Broadcast(UI_MSG_TOGGLE_EXAMINE_MODE, {});
    Select(GM_SELECT_NO_INTERACT, ALLY);
    EXPECT_TRUE(examined().empty());
    // The chat's view command examines the current target once, out of examine mode too; not for a player.
    Broadcast(UI_MSG_CHAT_VIEW_COMMAND, {});
    EXPECT_EQ(examined(), std::vector<std::u16string>{u"/.examine 10"});
    Inside([] { MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_GAME_MASTER; });
    Broadcast(UI_MSG_CHAT_VIEW_COMMAND, {});
    EXPECT_TRUE(examined().empty());
}

// Items let go over the world: a single item drops at once, or after a yes while a trade was busy within the
// minute; a stack asks how many first; an item the client no longer knows drops nothing.
TEST_F(GmViewSelectTest, DroppingItemsOnTheWorld) {
    constexpr uint32_t MSG_DROP_ITEM = 44;
    constexpr uint32_t SINGLE = 70, STACK = 71, UNKNOWN = 72;
    constexpr unsigned DRAG_ITEM = 5, CONFIRM = 101, SPLIT = 117;
    Enter();
    Inside([&] {
        for (const auto& [item, quantity] : {std::pair{SINGLE, 1u}, std::pair{STACK, 5u}}) {
            bool existed = false;
            ASSERT_TRUE(ItemCliItemSet({item, 0, 2, 0, 0, 0, 0, 0, 0}, &existed));
            ASSERT_TRUE(ItemCliItemSetDetail(item, 0, (uint16_t)quantity, TextEncodeId(5), 0, nullptr));
        }
        IGmView::s_view.lastTradeMs = TimeGetMs() - 60000;
    });
    auto drop = [&](uint32_t item) {
        Inside([&] {
            FrameDragMsg drag = {10, 10, DRAG_ITEM, (const void*)(uintptr_t)item, 0, nullptr, 0, 0};
            IFrame::SendTop(IFrame::Lookup(m_view), FRAME_MSG_DROP, &drag, nullptr);
        });
    };
    auto dropped = [&]() {
        std::vector<std::pair<uint32_t, uint32_t>> items;
        for (const std::vector<uint32_t>& sent : std::exchange(s_sent, {}))
            if (sent[0] == MSG_DROP_ITEM) items.push_back({sent[1], sent[2] & 0xff});
        return items;
    };
    using Drops = std::vector<std::pair<uint32_t, uint32_t>>;
    drop(SINGLE);
    EXPECT_EQ(dropped(), (Drops{{SINGLE, 1}}));
    drop(UNKNOWN);
    EXPECT_TRUE(dropped().empty());

    Inside([&] { IGmView::s_view.lastTradeMs = TimeGetMs(); });
    drop(SINGLE);
    EXPECT_TRUE(dropped().empty());
    Inside([&] {
        FrameId box = FrameGetChild(m_view, CONFIRM);
        ASSERT_NE(box, 0u);
        FrameNotify(box, DLG_MSG_NOTIFY_BTN_6, nullptr, nullptr);
    });
    EXPECT_EQ(dropped(), (Drops{{SINGLE, 1}}));

    drop(STACK);
    EXPECT_TRUE(dropped().empty());
    Inside([&] {
        FrameId split = FrameGetChild(m_view, SPLIT);
        ASSERT_NE(split, 0u);
        const GmItemSplitNotify count = {STACK, 3};
        FrameNotify(split, GM_ITEM_SPLIT_NOTIFY_OK, (void*)&count, nullptr);
    });
    EXPECT_EQ(dropped(), (Drops{{STACK, 3}}));
}

// Gold let go over the world: a single coin drops at once, more asks how much first.
TEST_F(GmViewSelectTest, DroppingGoldOnTheWorld) {
    constexpr uint32_t MSG_GOLD = 47, INVENTORY = 1;
    constexpr unsigned DRAG_GOLD = 3, SPLIT = 116;
    Enter();
    auto drop = [&] {
        Inside([&] {
            FrameDragMsg drag = {10, 10, DRAG_GOLD, nullptr, 0, nullptr, 0, 0};
            IFrame::SendTop(IFrame::Lookup(m_view), FRAME_MSG_DROP, &drag, nullptr);
        });
    };
    auto amounts = [&] {
        std::vector<uint32_t> gold;
        for (const std::vector<uint32_t>& sent : std::exchange(s_sent, {}))
            if (sent[0] == MSG_GOLD) gold.push_back(sent[1]);
        return gold;
    };
    drop();
    EXPECT_TRUE(amounts().empty()) << "no inventory yet";
    Inside([&] {
        ASSERT_TRUE(ItemCliInventoryCreate(INVENTORY, false));
        ItemCliAddGold(ItemCliPlayerInventory(), 1);
    });
    drop();
    EXPECT_EQ(amounts(), std::vector<uint32_t>{1});
    Inside([&] { ItemCliAddGold(ItemCliPlayerInventory(), 49); });
    drop();
    EXPECT_TRUE(amounts().empty());
    Inside([&] {
        FrameId split = FrameGetChild(m_view, SPLIT);
        ASSERT_NE(split, 0u);
        FrameNotify(split, GM_GOLD_SPLIT_NOTIFY_AMOUNT, (void*)(uintptr_t)20, nullptr);
    });
    EXPECT_EQ(amounts(), std::vector<uint32_t>{20});
}

// Coins dragged by the mouse from a gold display in the view (as a window's are) and let go over the ground drop the
// gold through the frame system's own drag: the view is the drop target under the cursor.
TEST_F(GmViewSelectTest, GoldDraggedByTheMouseDropsOnTheWorld) {
    constexpr uint32_t MSG_GOLD = 47, INVENTORY = 1;
    Enter();
    FrameId gold = 0;
    Vec2 middle = {};
    Inside([&] {
        ASSERT_TRUE(ItemCliInventoryCreate(INVENTORY, false));
        ItemCliAddGold(ItemCliPlayerInventory(), 1);
        gold = FrameCreate(m_view, GM_GOLD_STYLE_CARRIED, 0x7F01, GmGoldProc, 0, nullptr);
        FrameSetRect(gold, {20, 300}, {200, 24});
        Vec2 size;
        FrameGetRect(m_view, nullptr, &size, nullptr, nullptr);
        middle = {size.x / 2, size.y / 2};
    });
    Step();
    FrameId coin = 0;
    Inside([&] { coin = FrameGetChild(gold, GM_GOLD_CHILD_GOLD_COIN); });
    ASSERT_TRUE(coin);
    s_sent.clear();
    MouseAt(coin, WM_MOUSEMOVE, {4, 4});
    MouseAt(coin, WM_LBUTTONDOWN, {4, 4});
    MouseAt(m_view, WM_MOUSEMOVE, middle);
    MouseAt(m_view, WM_MOUSEMOVE, {middle.x, middle.y + 2});
    MouseAt(m_view, WM_LBUTTONUP, {middle.x, middle.y + 2});
    std::vector<uint32_t> amounts;
    for (const std::vector<uint32_t>& sent : std::exchange(s_sent, {}))
        if (sent[0] == MSG_GOLD) amounts.push_back(sent[1]);
    EXPECT_EQ(amounts, std::vector<uint32_t>{1});
    Inside([&] { FrameDestroy(gold); });
}

// The mobile action cluster's buttons run their key actions as the keys would (147 targets the nearest foe), and
// a tap on its weapon slot acts on the target; with no target it asks nothing.
TEST_F(GmViewSelectTest, ActionClusterRunsKeysAndActsOnTheTarget) {
    constexpr unsigned CLUSTER = 93, NEAREST_BUTTON = GM_MOBILE_CLUSTER_CHILD_BUTTON + 1;
    UseMobileHud();
    Enter();
    FrameId cluster = 0;
    Inside([&] { cluster = FrameGetChild(m_view, CLUSTER); });
    ASSERT_TRUE(cluster);
    auto tapWeaponSlot = [&] {
        Inside([&] {
            FrameId slot = FrameGetChild(cluster, GM_MOBILE_CLUSTER_CHILD_WEAPON_SLOT);
            FrameMouseMsg press = {0, 0, 1, 1, 1, 1, 0}, release = {0, 0, 1, 1, 1, 0, 0};
            IFrame::SendTop(IFrame::Lookup(slot), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
            IFrame::SendTop(IFrame::Lookup(slot), FRAME_MSG_MOUSE_UP, &release, nullptr);
        });
    };
    tapWeaponSlot();
    EXPECT_TRUE(Approached().empty());

    // Targets are cycled around the camera's agent, which the player's update names.
    Inside([] { AvSetPlayerAgent(AGENT); });
    Inside([&] { CtlBtnClick(FrameGetChild(cluster, NEAREST_BUTTON)); });
    EXPECT_EQ(Target(), FOE);
    EXPECT_TRUE(Approached().empty()); // selecting alone starts nothing
    tapWeaponSlot();
    EXPECT_EQ(Approached(), std::vector<AgentId>{FOE});
}

// The gamepad's dynamic targeting follows its preference, on game maps only.
TEST_F(GmViewSelectTest, DynamicTargetingFollowsItsPreference) {
    Enter();
    const struct {
        unsigned map;
        bool pref, dynamic;
    } cases[] = {{MISSION_MAP_GAME, true, true}, {MISSION_MAP_GAME, false, false}, {MISSION_MAP_OUTPOST, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map);
        bool dynamic = !c.dynamic;
        Inside([&] {
            MissionCliContextGet()->mapKind = c.map;
            PrefSetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE, c.pref);
            dynamic = IAgentView::s_av->select.dynamic;
        });
        EXPECT_EQ(dynamic, c.dynamic) << c.pref;
    }
    Inside([] { PrefSetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE, 0); });
}

} // namespace gm_view_select_test
