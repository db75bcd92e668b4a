// The in-game view on a map, fed by the game server through the real connection: another player's trade request
// opens the trade window, the weapon set keys switch sets on the wire, the bundle button follows the bundle the
// server equips, and the bundle notes show in the blurb queue and leave it free once their showing ends; the
// server's skill offers, NPC interactions, votes and window notices (the stylist, the mercenary roster) open their
// windows.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharMsgSend.h"
#include "Const/ConstMission.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlView.h"
#include "GameState/GameMsgFeed.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Msg/Msg.h"
#include "Net/Peer/PeerTrade.h"
#include "Party/Cli/PartyCli.h"
#include "Pref/Pref.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Items/GmBundle.h"
#include "Ui/Game/Items/GmItemHelpers.h"
#include "Ui/Game/Items/GmTrade.h"
#include "Ui/Game/Mission/GmSelectMission.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/View/GmViewLocal.h"

namespace gm_view_peer_test {

constexpr uint32_t PLAYER = 5, PARTNER = 9, INV = 1, BUNDLE = 77;
constexpr AgentId AGENT = 12, PARTNER_AGENT = 40;
constexpr unsigned ITEM_KIND_BUNDLE = 6;
constexpr unsigned CODE_BUNDLE = 11, CODE_BLURB = 105;
constexpr uint32_t WINDOW_HAIR_STYLE = 3, WINDOW_MERCENARY_ROSTER = 4;
constexpr unsigned KEY_WEAPON_SET_2 = 130, KEY_WEAPON_SET_3 = 131;
constexpr uint32_t CMSG_QUEST_REQUEST = 18, CMSG_WEAPON_SET = 50;
constexpr unsigned FLUSH_MS = 40;

class GmViewPeerTest : public GmTestWorld {
protected:
    ~GmViewPeerTest() override {
        Inside([&] { m_kit.reset(); });
    }
    FrameId Child(FrameId parent, unsigned code) {
        FrameId child = 0;
        Inside([&] { child = FrameGetChild(parent, code); });
        return child;
    }
    // Shown, and its opacity once fades have moved on by the seconds, as rendered frames would move them.
    std::pair<bool, float> Showing(FrameId frame, float seconds) {
        std::pair<bool, float> state;
        Inside([&] {
            for (float passed = 0; passed < seconds - 0.001f; passed += 0.05f) {
                FrameRunTimers(0.05f);
                FrameContentUpdate(0.05f);
            }
            state = {FrameIsShown(frame) != 0, FrameGetOpacity(frame)};
        });
        return state;
    }
    // Pumps the connection until the client has handled what makes the condition hold.
    template <typename Cond> bool Until(CGameMsgFeed& feed, Cond cond) {
        return feed.PumpUntil([&] {
            bool holds = false;
            Inside([&] { holds = cond(); });
            return holds;
        });
    }
    static unsigned Notes() {
        unsigned iterator = 0, count = 0;
        CharBundleText text;
        while (CharCliEnumBundleTexts(&iterator, &text))
            ++count;
        return count;
    }
    std::u16string Coded(TextStringId id) {
        std::u16string coded;
        Inside([&] { coded = TextEncodeId(id); });
        return coded;
    }
    // A bundle item the server describes: summary and detail, named by text 500.
    PeerStep BundleItem() {
        std::vector<PeerValue> values =
            PeerWords({BUNDLE, 0x100, ITEM_KIND_BUNDLE, 0, 0, ITEM_FORMULA_NONE + 1, 0, 0, 10, BUNDLE + 1000, 1});
        values.push_back(PeerText(Coded(500)));
        values.push_back(PeerWord(0));
        return PeerSend(352, values);
    }
    // The player's own party, formed, after the client's first quest request.
    static std::vector<PeerStep> OwnParty(uint32_t party) {
        return {PeerExpect(CMSG_QUEST_REQUEST), PeerSend(465, PeerWords({party})),
                PeerSend(458, PeerWords({party, PLAYER, 1})), PeerSend(466, PeerWords({party})),
                PeerSend(433, PeerWords({party, 1}))};
    }
    // A list of words as the server packs it: the count, then the words' bytes.
    static std::vector<PeerValue> List(std::vector<uint32_t> words) {
        std::vector<uint8_t> bytes;
        for (uint32_t word : words)
            for (unsigned shift = 0; shift < 32; shift += 8)
                bytes.push_back((uint8_t)(word >> shift));
        return {PeerWord((uint32_t)words.size()), PeerBytes(bytes)};
    }
    static PeerStep Note(const std::u16string& text, uint32_t flags) {
        return PeerSend(184, {PeerText(text), PeerWord(flags)});
    }

    std::optional<AgTestKit> m_kit;
};

TEST_F(GmViewPeerTest, TradeWeaponSetsBundleAndNotes) {
    std::vector<PeerValue> partner = PeerWords({PARTNER, PARTNER_AGENT, 0, 0, 0, 0});
    partner.push_back(PeerText(u"Trader"));
    // Each quest request is a gate the test opens once it has looked at what came before.
    const std::vector<PeerStep> steps = {
        PeerExpect(CMSG_QUEST_REQUEST),
        PeerSend(323, PeerWords({INV, 0})),
        PeerSend(88, partner),
        PeerTradeInvite(PARTNER),
        PeerExpect(PEER_TRADE_CMSG_INVITED),
        BundleItem(),
        PeerSend(110, PeerWords({AGENT, 0, BUNDLE})),
        Note(Coded(11), 0),
        PeerExpect(CMSG_WEAPON_SET),
        PeerSend(327, PeerWords({INV, 1})),
        PeerExpect(CMSG_WEAPON_SET),
        PeerExpect(CMSG_QUEST_REQUEST),
        Note(Coded(12), 0),
    };
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(EnterMap());
    StandControlled(&m_kit, PLAYER, AGENT);
    Steps(3);
    Inside([] { CharMsgSendQuestRequestAgain(1); });
    ASSERT_TRUE(Until(feed, [] { return Notes() == 1; })) << feed.Error();

    // The partner's request asks the player in row 54; viewing it opens the inventory beside it.
    FrameId trade = 0;
    Inside([&] { trade = DialogGetFrame(m_view, DLG_TRADE); });
    ASSERT_NE(trade, 0u);
    EXPECT_NE(Child(trade, GM_TRADE_CHILD_PROMPT), 0u);
    uint32_t asked = 0;
    Inside([&] { FrameSendMsg(trade, GM_TRADE_MSG_GET_PARTNER, nullptr, &asked); });
    EXPECT_EQ(asked, PARTNER);
    Click(Child(trade, GM_TRADE_CHILD_VIEW));
    Inside([&] { EXPECT_NE(DialogGetFrame(m_view, DLG_INVENTORY), 0u); });

    // The bundle the server equips fades the button in.
    FrameId button = Child(Child(m_view, CODE_BUNDLE), GM_BUNDLE_CHILD_BUTTON);
    ASSERT_NE(button, 0u);
    EXPECT_EQ(Showing(button, 0.2f).second, 1.0f);
    Inside([&] { EXPECT_TRUE(FrameIsEnabled(button)); });

    // The notes show at once in the blurb queue, for 21 s and a 1-s fade.
    FrameId notes = Child(Child(m_view, CODE_BLURB), 0);
    ASSERT_NE(notes, 0u);
    EXPECT_EQ(Showing(notes, 1), (std::pair{true, 1.0f}));

    // A set key asks the server; a second set waits for its answer.
    KeyAction(m_view, KEY_WEAPON_SET_2, 0);
    KeyAction(m_view, KEY_WEAPON_SET_3, 0);
    ASSERT_TRUE(Until(feed, [] { return ItemCliGetActiveWeaponSet() == 1; })) << feed.Error();
    KeyAction(m_view, KEY_WEAPON_SET_3, 0);
    ASSERT_TRUE(feed.WaitSteps(11)) << feed.Error();

    EXPECT_EQ(Showing(notes, 19.5f), (std::pair{true, 1.0f}));
    EXPECT_FALSE(Showing(notes, 1.6f).first);
    // The queue is free again: the next note shows the notes anew.
    Inside([] { CharMsgSendQuestRequestAgain(1); });
    ASSERT_TRUE(Until(feed, [] { return Notes() == 2; })) << feed.Error();
    EXPECT_EQ(Showing(notes, 1), (std::pair{true, 1.0f}));
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    std::vector<PeerMsg> sent = feed.Received();
    std::vector<std::vector<PeerValue>> sets;
    for (const PeerMsg& msg : sent)
        if (msg.id == CMSG_WEAPON_SET) sets.push_back(msg.fields);
    EXPECT_EQ(sets, (std::vector<std::vector<PeerValue>>{PeerWords({1}), PeerWords({2})}));
}

// The server's skill offer, its placement request, an NPC's interaction and a vote each open their window in the
// view: the capture dialog (row 44), the placement dialog (45), the NPC window (25) and the vote dialog (57).
// Each frame of the view hands the message queue the interval of the server's setting "MsgQueueFlushMs".
TEST_F(GmViewPeerTest, FrameGivesTheQueueTheFlushSetting) {
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start(
        {PeerExpect(CMSG_QUEST_REQUEST), PeerSend(388, {PeerText(u"MsgQueueFlushMs"), PeerWord(FLUSH_MS)})}));
    ASSERT_TRUE(EnterMap());
    Steps(1);
    Inside([] { CharMsgSendQuestRequestAgain(1); });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    // The connection's own pumping gave the queue its test interval last.
    Inside([] {
        EXPECT_EQ(MissionCliGetFeatureInt(u"MsgQueueFlushMs", 0), (int32_t)FLUSH_MS);
        EXPECT_NE(MsgQueueGetFlushMsForTest(GcMsgQueueGet()), FLUSH_MS);
    });
    Steps(1);
    Inside([] { EXPECT_EQ(MsgQueueGetFlushMsForTest(GcMsgQueueGet()), FLUSH_MS); });
}

TEST_F(GmViewPeerTest, OffersNpcAndVoteOpenTheirWindows) {
    constexpr uint32_t BOSS = 3;
    constexpr SkillId SKILL = 1;
    const struct {
        std::vector<PeerStep> server;
        unsigned dialog;
    } cases[] = {
        {{PeerSend(215, List({BOSS})), PeerSend(214, List({SKILL})), PeerSend(211)}, DLG_SKILL_CAPTURE},
        {{PeerSend(129, PeerWords({AGENT, SKILL}))}, DLG_SKILL_PLACE},
        {{PeerSend(127, {PeerText(Coded(5))}), PeerSend(128, PeerWords({AGENT}))}, DLG_NPC_INTERACT},
        {{PeerSend(252, {PeerText(u"Bob"), PeerWord(0)})}, DLG_VOTE},
        {{PeerSend(130, PeerWords({0, WINDOW_HAIR_STYLE, 0}))}, DLG_HAIR_STYLE},
        {{PeerSend(130, PeerWords({0, WINDOW_MERCENARY_ROSTER, 0}))}, DLG_MERCENARY_ROSTER},
    };
    // Each case waits behind a quest request, which the test sends once the one before has been looked at.
    std::vector<PeerStep> steps;
    for (const auto& c : cases) {
        steps.push_back(PeerExpect(CMSG_QUEST_REQUEST));
        steps.insert(steps.end(), c.server.begin(), c.server.end());
    }
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(EnterMap());
    StandControlled(&m_kit, PLAYER, AGENT);
    Steps(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        Inside([] { CharMsgSendQuestRequestAgain(1); });
        EXPECT_TRUE(Until(feed, [&] { return DialogGetFrame(m_view, c.dialog) != 0; })) << feed.Error();
    }
    EXPECT_TRUE(feed.Finish()) << feed.Error();
}

// What the view asks of the servers for the game's item and trade messages, read back at the server: the item
// server's cleared transaction is confirmed (121); a bag slot command moves a whole stack (114) or, with the split
// flag, the count chosen in the split dialog (117); a trade with another player's agent is asked for (73); an item
// dropped on the player's own character is used (48). A new carried bag joins the merchant's sale bags, and a skill
// tome of a profession past the table is logged and opens nothing, while the next tome opens its window. The first
// item picked up in a tutorial mission shows the inventory.
TEST_F(GmViewPeerTest, ItemAndTradeRequestsReachTheWire) {
    constexpr uint32_t PACK = 5, PACK_ITEM = 20, STACK = 30, TOME = 31, BAD_PROFESSION = 99;
    constexpr uint32_t CMSG_CONFIRM = 121, CMSG_MOVE = 114, CMSG_SPLIT = 117, CMSG_TRADE_ASK = 73, CMSG_POSITION = 71,
                       CMSG_ITEM_USE = 48;
    constexpr unsigned CODE_BAG_SPLIT = 118, PREF_FLAG_SELL_BAG_0 = 61, PREF_FLAG_FIRST_PICKUP = 48;
    auto item = [&](uint32_t id, unsigned type, unsigned quantity) {
        std::vector<PeerValue> values =
            PeerWords({id, 0x100, type, 0, 0, ITEM_FORMULA_NONE + 1, 0, 0, 10, id + 1000, quantity});
        values.push_back(PeerText(Coded(500)));
        values.push_back(PeerWord(0));
        return PeerSend(352, values);
    };
    std::vector<PeerValue> partner = PeerWords({PARTNER, PARTNER_AGENT, 0, 0, 0, 0});
    partner.push_back(PeerText(u"Trader"));
    const std::vector<PeerStep> steps = {
        PeerExpect(CMSG_QUEST_REQUEST),
        PeerSend(323, PeerWords({INV, 0})),
        item(PACK_ITEM, ITEM_TYPE_BAG, 1),
        PeerSend(318, PeerWords({INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM})),
        item(STACK, 11, 20),
        PeerSend(317, PeerWords({INV, STACK, PACK, 0})),
        item(TOME, 11, 1),
        PeerSend(317, PeerWords({INV, TOME, PACK, 1})),
        PeerSend(88, partner),
        PeerSend(357),
        PeerExpect(CMSG_CONFIRM),
        PeerSend(339, PeerWords({TOME, BAD_PROFESSION, 0})),
        PeerSend(339, PeerWords({TOME, 1, 0})),
        PeerExpect(CMSG_MOVE),
        PeerExpect(CMSG_SPLIT),
        PeerExpect(CMSG_POSITION), // the character stops before it asks
        PeerExpect(CMSG_TRADE_ASK),
        PeerExpect(CMSG_ITEM_USE),
    };
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(EnterMap());
    StandControlled(&m_kit, PLAYER, AGENT);
    Inside([&] {
        IAgent::CreateFields fields = AgTestKit::Standing(PARTNER_AGENT, CHAR_AGENT_DEF, 300, 100);
        fields.defData = 0x30000000 | PARTNER;
        ASSERT_TRUE(m_kit->Create(fields));
        m_kit->Deliver();
        PrefSetFlag(PREF_FLAG_SELL_BAG_0, 0);
    });
    Steps(3);
    LogLines();
    Inside([] { CharMsgSendQuestRequestAgain(1); });
    ASSERT_TRUE(Until(feed, [&] { return DialogGetFrame(m_view, DLG_SKILL_TOME) != 0; })) << feed.Error();
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("GmView: UI message 0x10000101 with profession 99") !=
                                       std::string::npos;
                            }),
              1);
    // The first pickup in a tutorial mission shows the inventory once.
    uint32_t tutorial = 0;
    while (tutorial < MISSIONS &&
           (!ConstMissionGetClientData(tutorial) || ConstMissionGetClientData(tutorial)->type != 1))
        ++tutorial;
    ASSERT_LT(tutorial, MISSIONS);
    Inside([&] {
        const uint32_t entered = MissionCliContextGet()->missionId;
        MissionCliContextGet()->missionId = tutorial;
        PrefSetFlag(PREF_FLAG_FIRST_PICKUP, 1);
        const uint32_t picked = STACK;
        FrameBroadcastMsg(UI_MSG_ITEM_PICKED_UP, &picked, nullptr);
        EXPECT_NE(DialogGetFrame(m_view, DLG_INVENTORY), 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_FIRST_PICKUP), 0u);
        MissionCliContextGet()->missionId = entered;
    });
    Inside([&] {
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SELL_BAG_0), 1u);
        const uint32_t whole[4] = {STACK, 0, 4, 0}, part[4] = {STACK, 0, 3, 1};
        FrameBroadcastMsg(UI_MSG_BAG_SLOT_COMMAND, whole, nullptr);
        EXPECT_EQ(FrameGetChild(m_view, CODE_BAG_SPLIT), 0u);
        FrameBroadcastMsg(UI_MSG_BAG_SLOT_COMMAND, part, nullptr);
        FrameId split = FrameGetChild(m_view, CODE_BAG_SPLIT);
        ASSERT_NE(split, 0u);
        const GmItemSplitNotify chosen = {STACK, 5};
        FrameNotify(split, GM_ITEM_SPLIT_NOTIFY_OK, (void*)&chosen, nullptr);
        FrameBroadcastMsg(UI_MSG_TRADE_WITH_AGENT, (const void*)(uintptr_t)PARTNER_AGENT, nullptr);
        const uint32_t noOne[2] = {STACK, 0}, use[2] = {STACK, AGENT}; // a bag's use while no one is controlled
        FrameBroadcastMsg(UI_MSG_ITEM_USE_ON_AGENT, noOne, nullptr);
        FrameBroadcastMsg(UI_MSG_ITEM_USE_ON_AGENT, use, nullptr);
    });
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    std::vector<std::vector<PeerValue>> requests;
    for (const PeerMsg& msg : feed.Received())
        if (msg.id == CMSG_MOVE || msg.id == CMSG_SPLIT || msg.id == CMSG_TRADE_ASK || msg.id == CMSG_CONFIRM ||
            msg.id == CMSG_ITEM_USE)
            requests.push_back(msg.fields);
    EXPECT_EQ(requests, (std::vector<std::vector<PeerValue>>{PeerWords({}), PeerWords({STACK, PACK, 4}),
                                                             PeerWords({STACK, 5, PACK, 3}), PeerWords({PARTNER_AGENT}),
                                                             PeerWords({STACK})}));
}

// The party's district change, as the server reports it: on an outpost of a map whose parties change district the
// party window hides while the party moves and shows once it is there; a formed party of the player then sees its
// battle window, in an outpost that offers battles (elsewhere the window does not exist).
TEST_F(GmViewPeerTest, FormedPartyShowsItsBattleWindowAfterADistrictChange) {
    constexpr uint32_t PARTY = 3;
    constexpr unsigned CONTROL_PARTY_MAIN = 99;
    auto find = [](auto test) {
        uint32_t id = 0;
        while (id < MISSIONS && (!ConstMissionGetClientData(id) || !test(*ConstMissionGetClientData(id))))
            ++id;
        return id;
    };
    const uint32_t districtMap =
        find([](const MissionClientData& data) { return (data.flags & 0x80000) && data.type != 4 && data.type != 15; });
    const uint32_t battleOutpost = find([](const MissionClientData& data) { return data.type == 4; });
    ASSERT_LT(districtMap, MISSIONS);
    ASSERT_LT(battleOutpost, MISSIONS);
    auto transfer = [](uint32_t moving) { return PeerSend(472, {PeerWord(moving), PeerWord(0), PeerText(u"")}); };
    std::vector<PeerStep> steps = OwnParty(PARTY);
    steps.insert(steps.end(), {
                                  PeerExpect(CMSG_QUEST_REQUEST),
                                  transfer(1),
                                  PeerExpect(CMSG_QUEST_REQUEST),
                                  transfer(0),
                                  PeerExpect(CMSG_QUEST_REQUEST),
                                  transfer(1),
                                  transfer(0),
                              });
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(EnterMap(districtMap, MISSION_MAP_OUTPOST));
    StandControlled(&m_kit, PLAYER, AGENT);
    Steps(3);
    auto next = [&] { Inside([] { CharMsgSendQuestRequestAgain(1); }); };
    auto partyHidden = [] { return (IGmView::s_view.showTypes[CONTROL_PARTY_MAIN] & 1) != 0; };
    next();
    ASSERT_TRUE(Until(feed, [] { return PartyCliIsPartyFormed(); })) << feed.Error();
    next();
    ASSERT_TRUE(Until(feed, partyHidden)) << feed.Error();
    next();
    ASSERT_TRUE(Until(feed, [&] { return !partyHidden(); })) << feed.Error();
    Inside([&] { EXPECT_EQ(DialogGetFrame(m_view, DLG_PARTY_BATTLE), 0u); });
    Inside([&] { MissionCliContextGet()->missionId = battleOutpost; });
    next();
    ASSERT_TRUE(Until(feed, [&] { return DialogGetFrame(m_view, DLG_PARTY_BATTLE) != 0; })) << feed.Error();
    EXPECT_TRUE(feed.Finish()) << feed.Error();
    Inside([&] { MissionCliContextGet()->missionId = districtMap; });
}

// The server's mission choices reach the selection window through the party client, the party window's formation
// and the view: the window offers the random entry and each mission, and the foe list the random item and each option.
TEST_F(GmViewPeerTest, MissionChoicesOpenTheSelectionWindow) {
    constexpr uint32_t PARTY = 3;
    std::vector<uint8_t> ids = {10, 0, 2, 0};
    std::vector<PeerValue> choices = {PeerWord(2), PeerBytes(ids), PeerWord(2)};
    for (uint32_t word : {5u, 600u, 601u, 6u, 602u, 603u})
        choices.push_back(PeerWord(word));
    std::vector<PeerStep> steps = OwnParty(PARTY);
    steps.insert(steps.end(), {PeerExpect(CMSG_QUEST_REQUEST), PeerSend(470, choices)});
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(EnterMap(1, MISSION_MAP_OUTPOST));
    StandControlled(&m_kit, PLAYER, AGENT);
    Steps(3);
    Inside([] { CharMsgSendQuestRequestAgain(1); });
    ASSERT_TRUE(Until(feed, [] { return PartyCliIsPartyFormed(); })) << feed.Error();
    Inside([&] {
        GmViewShowPartyWindow(m_view, true);
        CharMsgSendQuestRequestAgain(1);
    });
    ASSERT_TRUE(Until(feed, [&] { return DialogGetFrame(m_view, DLG_SELECT_MISSION) != 0; })) << feed.Error();
    EXPECT_TRUE(feed.Finish()) << feed.Error();
    Inside([&] {
        FrameId window = DialogGetFrame(m_view, DLG_SELECT_MISSION);
        FrameId list = CtlViewGetContent(FrameGetChild(window, SELECT_MISSION_CHILD_LIST));
        TArray<FrameId> entries;
        FrameGetChildren(list, &entries);
        EXPECT_EQ(entries.Count(), 3u);
        for (unsigned code : {0u, 10u, 2u})
            EXPECT_TRUE(FrameGetChild(list, code)) << code;
        FrameId foes = FrameGetChild(FrameGetChild(window, SELECT_MISSION_CHILD_FOE), SELECT_MISSION_FOE_LIST);
        EXPECT_EQ(CtlDropListGetCount(foes), 3u);
    });
}

// What the server sends that the view cannot act on is logged once each and dropped, and the view runs on: another
// player's trade invitation while the player's own trade is open (the open trade stays with its partner), and the
// removal of the player's hero whose commander window never had a record.
TEST_F(GmViewPeerTest, InvitationWhileTradingAndHeroWithoutCommanderAreLogged) {
    constexpr uint32_t OTHER = 10, OTHER_AGENT = 41, PARTY = 3, HERO = 7;
    constexpr uint32_t ME = 1; // the mission's player number in the test world
    constexpr AgentId HERO_AGENT = 50;
    std::vector<PeerValue> partner = PeerWords({PARTNER, PARTNER_AGENT, 0, 0, 0, 0});
    partner.push_back(PeerText(u"Trader"));
    std::vector<PeerValue> other = PeerWords({OTHER, OTHER_AGENT, 0, 0, 0, 0});
    other.push_back(PeerText(u"Second"));
    const std::vector<PeerStep> steps = {
        PeerExpect(CMSG_QUEST_REQUEST),
        PeerSend(88, partner),
        PeerSend(88, other),
        PeerTradeOpen(PARTNER),
        PeerTradeInvite(OTHER),
        PeerExpect(PEER_TRADE_CMSG_INVITED),
        PeerSend(465, PeerWords({PARTY})),
        PeerSend(458, PeerWords({PARTY, ME, 1})),
        PeerSend(449, PeerWords({PARTY, ME, HERO_AGENT, HERO, 0})),
        PeerSend(466, PeerWords({PARTY})),
        PeerSend(450, PeerWords({PARTY, ME, HERO_AGENT})),
    };
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start(steps));
    ASSERT_TRUE(EnterMap());
    StandControlled(&m_kit, PLAYER, AGENT);
    Steps(3);
    LogLines();
    Inside([&] {
        ASSERT_EQ(MissionCliGetPlayerId(), ME);
        CharMsgSendQuestRequestAgain(1);
    });
    std::vector<std::string> lines;
    auto logged = [&](const std::string& text) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    char trade[96], hero[96];
    snprintf(trade, sizeof trade, "GmView: UI message %#x with a trade open; partner %u dropped", UI_MSG_TRADE_REQUEST,
             OTHER);
    snprintf(hero, sizeof hero, "GmView: UI message %#x with no commander for hero %u dropped",
             UI_MSG_HERO_COMMANDER_CLOSE, HERO);
    // The frame-rate answer after the script shows every message before it was handled.
    ASSERT_TRUE(feed.Finish()) << feed.Error();
    for (std::string& line : LogLines())
        lines.push_back(std::move(line));
    EXPECT_EQ(logged(trade), 1);
    EXPECT_EQ(logged(hero), 1);

    Inside([&] {
        FrameId window = DialogGetFrame(m_view, DLG_TRADE);
        ASSERT_NE(window, 0u);
        uint32_t asked = 0;
        FrameSendMsg(window, GM_TRADE_MSG_GET_PARTNER, nullptr, &asked);
        EXPECT_EQ(asked, PARTNER);
    });
}

// An NPC's dialogue line reaching an observer, whose view has no dialogue frame, is logged once and dropped; the
// view runs on and still hears the next message.
TEST_F(GmViewPeerTest, ObserverDropsDialogueLines) {
    const std::vector<PeerStep> steps = {
        PeerExpect(CMSG_QUEST_REQUEST),
        PeerSend(157, {PeerWord(AGENT), PeerText(Coded(4)), PeerWord(1), PeerText(Coded(5))}),
    };
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER; });
    MakeView();
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start(steps));
    LogLines();
    Inside([] { CharMsgSendQuestRequestAgain(1); });
    auto dropped = [&] {
        unsigned count = 0;
        for (const std::string& line : LogLines())
            count += line.find("GmView: UI message 0x1000000c") != std::string::npos;
        return count;
    };
    unsigned count = 0;
    ASSERT_TRUE(Until(feed, [&] { return (count += dropped()) > 0; })) << feed.Error();
    EXPECT_TRUE(feed.Finish()) << feed.Error();
    EXPECT_EQ(count + dropped(), 1u);
    Inside([&] {
        FrameBroadcastMsg(UI_MSG_OPEN_HAIR_STYLE, nullptr, nullptr);
        EXPECT_NE(DialogGetFrame(m_view, DLG_HAIR_STYLE), 0u);
        MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
    });
}

// An observer's party windows: the map's show-map message makes the party window again, hidden until the player
// shows it (a preference remembers); the observation panel's menu asks for another party's window while the game has
// parties without one; the world map hides them all; closing the party window only hides it.
TEST_F(GmViewPeerTest, ObserverPartyWindows) {
    constexpr unsigned PREF_FLAG_OBSERVER_PARTIES = 36;
    auto team = [](uint32_t party, uint32_t token) {
        return PeerSend(428,
                        {PeerWord(party), PeerWord(token), PeerWord(0), PeerWord(1), PeerWord(3), PeerText(u"Blue")});
    };
    const std::vector<PeerStep> steps = {PeerExpect(CMSG_QUEST_REQUEST), team(5, 50), team(7, 70)};
    Inside([] {
        MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER;
        MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
        MissionCliContextGet()->missionId = 1;
    });
    MakeView();
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start(steps));
    Inside([] { CharMsgSendQuestRequestAgain(1); });
    ASSERT_TRUE(Until(feed, [] {
        TArray<uint32_t> tokens;
        MissionCliGetTeamTokens(&tokens);
        return tokens.Count() == 2;
    })) << feed.Error();
    EXPECT_TRUE(feed.Finish()) << feed.Error();
    auto spawned = [&] {
        std::vector<FrameId> frames;
        Inside([&] {
            TArray<FrameId> children;
            FrameGetChildren(m_view, &children);
            for (unsigned i = 0; i < children.Count(); ++i)
                if (FrameGetChildCode(children[i]) == CONTROL_PARTY_SPAWNED) frames.push_back(children[i]);
        });
        return frames;
    };
    Inside([&] {
        FrameBroadcastMsg(UI_MSG_PARTY_SHOW_MAP, nullptr, nullptr);
        FrameId party = FrameGetChild(m_view, CONTROL_PARTY_MAIN);
        ASSERT_TRUE(party);
        EXPECT_FALSE(FrameIsShown(party));
        EXPECT_NE(DialogGetFrame(m_view, DLG_MAP_WINDOW), 0u);
        GmViewTogglePartyWindow(m_view);
        EXPECT_TRUE(FrameIsShown(party));
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_OBSERVER_PARTIES), 1u);
        const PtObserveMenu menu = {{0, 0, 10, 10}, 7};
        FrameNotify(party, PT_FRAME_NOTIFY_OBSERVE_MENU, (void*)&menu, nullptr);
        FrameNotify(party, PT_FRAME_NOTIFY_OBSERVE_MENU, (void*)&menu, nullptr); // no party left without a window
    });
    ASSERT_EQ(spawned().size(), 1u);
    FrameId other = spawned()[0];
    Inside([&] {
        GmViewSetGroupShow(m_view, GM_SHOW_TYPE_WORLD_MAP, false);
        EXPECT_FALSE(FrameIsShown(other));
        GmViewSetGroupShow(m_view, GM_SHOW_TYPE_WORLD_MAP, true);
        EXPECT_TRUE(FrameIsShown(other));
        FrameClose(other);
        FrameId party = FrameGetChild(m_view, CONTROL_PARTY_MAIN);
        FrameClose(party);
        EXPECT_TRUE(FrameIsValid(party));
        EXPECT_FALSE(FrameIsShown(party));
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_OBSERVER_PARTIES), 0u);
        MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
    });
    EXPECT_TRUE(spawned().empty());
}

} // namespace gm_view_peer_test

namespace gm_view_peer_test {

// An NPC's dialogue line from the game server shows its popup in the view's dialogue host (child 103), under the
// speaker's agent.
TEST_F(GmViewPeerTest, NpcDialogueLineShowsItsPopup) {
    constexpr unsigned HOST = 103;
    const std::vector<PeerStep> steps = {
        PeerExpect(CMSG_QUEST_REQUEST),
        PeerSend(157, {PeerWord(AGENT), PeerText(Coded(4)), PeerWord(1), PeerText(Coded(5))}),
    };
    MakeView();
    CGameMsgFeed feed(CharMsgRegister, m_context, WORKER);
    ASSERT_TRUE(feed.Start(steps));
    Inside([] { CharMsgSendQuestRequestAgain(1); });
    auto popup = [&] {
        FrameId shown = 0;
        Inside([&] {
            if (FrameId host = FrameGetChild(m_view, HOST)) shown = FrameGetChild(host, AGENT);
        });
        return shown != 0;
    };
    ASSERT_TRUE(Until(feed, popup)) << feed.Error();
    EXPECT_TRUE(feed.Finish()) << feed.Error();
}

} // namespace gm_view_peer_test
