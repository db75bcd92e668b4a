// The hero commander registry over the party the game server sends, and the agent commander window's buttons with
// the requests they send back.
#include "Ui/Game/Agents/GmAgentCommander.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AgentView/AgentView.h"
#include "AgentView/AgentViewLocal.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharMsgForTest.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Agents/GmHeroCommander.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_agent_commander_test {

constexpr AgentId PLAYER_AGENT = 12, FOE = 40, OTHER_FOE = 41;
constexpr uint32_t ME = 5, OTHER = 8, PARTY = 7, FIRST_HERO_AGENT = 20;
constexpr uint32_t SEND_TARGET = 22, SEND_SHOWN_TARGET = 193;

// Every other character is an enemy.
struct Enemies : CAvServicesDouble {
    uint32_t GetRelation(AgentId) override { return 2; }
};

class GmAgentCommanderTest : public WindowProbe {
protected:
    GmAgentCommanderTest() {
        IAgentView::AvSetServicesForTest(&m_enemies);
        Inside([] {
            AvInit();
            GmContextCreate();
        });
    }
    ~GmAgentCommanderTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            GmContextDestroy();
            AvShutdown();
        });
        IAgentView::AvSetServicesForTest(nullptr);
    }
    static PeerStep Send(uint32_t id, std::initializer_list<uint32_t> words) { return PeerSend(id, PeerWords(words)); }
    static uint32_t HeroAgent(uint32_t hero) { return FIRST_HERO_AGENT + hero; }
    // The player in its own party with that many heroes of its own (ids from 1) and one of another player's.
    std::vector<PeerStep> Party(unsigned heroes, std::vector<PeerStep> more = {}) {
        std::vector<PeerStep> world = m_world.Player(PLAYER_AGENT);
        for (PeerStep step : {Send(465, {PARTY}), Send(458, {PARTY, ME, 1}), Send(466, {PARTY}), Send(433, {PARTY, 1})})
            world.push_back(step);
        for (uint32_t hero = 1; hero <= heroes; ++hero) {
            for (const PeerStep& step : GameWorld::Hero(hero, HeroAgent(hero), 0))
                world.push_back(step);
            world.push_back(Send(449, {PARTY, ME, HeroAgent(hero), hero, 0}));
        }
        world.push_back(Send(449, {PARTY, OTHER, 90, heroes + 1, 0}));
        world.insert(world.end(), more.begin(), more.end());
        return world;
    }
    bool Start(std::vector<GamePhase> phases) {
        if (!m_world.Start(std::move(phases))) return false;
        Inside([] { MissionCliContextGet()->playerId = ME; });
        return true;
    }
    // {slot, number} of the hero's record, {-1, -1} for none.
    std::pair<int, int> Record(uint32_t hero) {
        std::pair<int, int> record = {-1, -1};
        Inside([&] {
            if (const GmContextHeroCommander* commander = GmHeroCommanderGet(hero))
                record = {(int)commander->slotIndex, (int)commander->state};
        });
        return record;
    }

    Enemies m_enemies;
    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Heroes A, B and C take slots 0 to 2 numbered 0 to 2; B leaving frees its slot and C becomes number 1 (its window
// hears it); a new hero D takes the freed slot. The window preferences go by slot.
TEST_F(GmAgentCommanderTest, SlotsAndNumbers) {
    ASSERT_TRUE(Start({{Party(4), {}}})) << m_world.Error();
    std::optional<UiMsgRecorder> renumbered;
    Inside([&] {
        renumbered.emplace(m_owner,
                           std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_HERO_COMMANDER_RENUMBERED, 0}});
        for (uint32_t hero : {1, 2, 3})
            GmHeroCommanderForHero(hero);
    });
    EXPECT_EQ(Record(1), std::make_pair(0, 0));
    EXPECT_EQ(Record(2), std::make_pair(1, 1));
    EXPECT_EQ(Record(3), std::make_pair(2, 2));
    Inside([&] { GmHeroCommanderRemove(2); });
    EXPECT_EQ(Record(2), std::make_pair(-1, -1));
    EXPECT_EQ(Record(3), std::make_pair(2, 1));
    Inside([&] {
        EXPECT_EQ(renumbered->records,
                  (std::vector<UiMsgRecorder::Record>{{UI_MSG_HERO_COMMANDER_RENUMBERED, {HeroAgent(3)}}}));
        renumbered.reset();
        GmHeroCommanderForHero(4);
        unsigned index = 0;
        std::vector<uint32_t> bySlot;
        while (const GmContextHeroCommander* commander = GmHeroCommanderEnum(&index))
            bySlot.push_back(commander->heroId);
        EXPECT_EQ(bySlot, (std::vector<uint32_t>{1, 4, 3}));
        EXPECT_EQ(GmHeroCommanderGetBySlot(7), nullptr);
    });
    EXPECT_EQ(Record(4).first, 1);
    const unsigned prefs[][2] = {{0, 54}, {2, 56}, {3, 97}, {6, 100}};
    for (const auto& pref : prefs)
        EXPECT_EQ(GmHeroCommanderSlotPref(pref[0]), pref[1]) << pref[0];
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// The server names an eighth hero of the player, and a hero not in the party's list is asked for: each is logged and
// gets no record; the seven others keep theirs after a sync.
TEST_F(GmAgentCommanderTest, HostilePartyLists) {
    UsePrefs();
    ASSERT_TRUE(Start({{Party(8), {}}})) << m_world.Error();
    Inside([&] {
        GmHeroCommanderSync();
        EXPECT_EQ(GmHeroCommanderForHero(8), nullptr);
        EXPECT_EQ(GmHeroCommanderForHero(30), nullptr);
    });
    for (uint32_t hero = 1; hero <= 7; ++hero)
        EXPECT_EQ(Record(hero), std::make_pair((int)hero - 1, (int)hero - 1)) << hero;
    EXPECT_EQ(Record(8), std::make_pair(-1, -1));
    // Each walk of the party's list logs the eighth hero, each refused ask itself.
    EXPECT_EQ(ErrorLines({u"GmHeroCommander"}).size(), 5u);
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

class GmAgentCommanderWindowTest : public GmAgentCommanderTest {
protected:
    FrameId Commander(AgentId agent) {
        FrameId window = Open(AgentCommanderProc, 0, {10, 200}, {300, 80});
        Inside([&] { FrameSendMsg(window, GM_AGENT_COMMANDER_MSG_SHOW_AGENT, (void*)(uintptr_t)agent, nullptr); });
        Step();
        return window;
    }
    void SetMap(unsigned kind) {
        Inside([&] { MissionCliContextGet()->mapKind = kind; });
    }
    static std::vector<uint32_t> Words(const PeerMsg& msg) {
        std::vector<uint32_t> words = {msg.id};
        for (const PeerValue& value : msg.fields)
            words.push_back(value.word);
        return words;
    }
};

// The mode buttons read 0, 1, 2 from left to right. A hero with a locked target releases it on a press of the
// action button, though the player targets another foe; in an outpost the button is off and says so.
TEST_F(GmAgentCommanderWindowTest, ActionButtonReleasesALockedTarget) {
    const AgentId hero = HeroAgent(1);
    std::vector<PeerValue> foe = PeerWords({OTHER, OTHER_FOE, 0, 0, 0, 0});
    foe.push_back(PeerText(u"Foe"));
    IAgent::CreateFields fields = AgTestKit::Standing(OTHER_FOE, CHAR_AGENT_DEF, 300, 100);
    fields.defData = 0x30000000 | OTHER;
    ASSERT_TRUE(Start({{Party(1, {PeerSend(88, foe), AgPeerCreate(fields), Send(98, {hero, FOE})}),
                        {SEND_SHOWN_TARGET, SEND_TARGET}}}))
        << m_world.Error();
    SetMap(MISSION_MAP_GAME);
    Inside([] { IAgentView::AvSetTargets(OTHER_FOE, 0); });
    FrameId window = Commander(hero);
    std::vector<float> x;
    for (unsigned mode = 0; mode < 3; ++mode)
        x.push_back(Child(window, GM_AGENT_COMMANDER_CHILD_MODE_0 + mode).position.x);
    EXPECT_LT(x[0], x[1]);
    EXPECT_LT(x[1], x[2]);
    FrameId action = Child(window, GM_AGENT_COMMANDER_CHILD_ACTION).id;
    EXPECT_TRUE(Child(window, GM_AGENT_COMMANDER_CHILD_ACTION).enabled);
    MouseMsg(action, FRAME_MSG_MOUSE_DOWN, {4, 4});

    SetMap(MISSION_MAP_OUTPOST);
    Broadcast(UI_MSG_HERO_FLAGS, {hero, 1, 0, 0});
    EXPECT_FALSE(Child(window, GM_AGENT_COMMANDER_CHILD_ACTION).enabled);
    EXPECT_EQ(Tip(action).substr(0, 5), "56288");
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(Words(sent[1]), (std::vector<uint32_t>{SEND_TARGET, hero, 0}));
}

} // namespace gm_agent_commander_test

namespace gm_agent_commander_view_test {

class GmCommanderViewTest : public GmTestWorld {};

// The game asks for a hero's commander: the view opens the window of the hero's slot showing the hero's agent, which
// then answers the toggle query; a hero without an agent opens nothing and is logged.
TEST_F(GmCommanderViewTest, OpenShowsTheHeroInItsSlot) {
    constexpr uint32_t HERO = 5, IDLE_HERO = 6, SLOT = 2, HERO_AGENT = 30;
    MakeView();
    Inside([&] {
        HeroData data = {};
        data.hero = HERO;
        CharCliOnHeroDataAdd(data, false, false);
        data.hero = IDLE_HERO;
        CharCliOnHeroDataAdd(data, false, false);
        CharCliOnHeroActivate(HERO, HERO_AGENT, 0, 0);
        GmContext* context = GmContextGet();
        context->heroCommanders.Trunc(0);
        context->heroCommanders.Add({0, SLOT, HERO});
        context->heroCommanders.Add({1, SLOT + 1, IDLE_HERO});
        context->heroCommanderSlot[SLOT] = HERO;
        context->heroCommanderSlot[SLOT + 1] = IDLE_HERO;
        for (uint32_t hero : {HERO, IDLE_HERO})
            FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_OPEN, (const void*)(uintptr_t)hero, nullptr);
        EXPECT_NE(DialogGetFrame(m_view, SLOT), 0u);
        EXPECT_EQ(DialogGetFrame(m_view, SLOT + 1), 0u);
        uint32_t open = 0;
        FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_TOGGLE, (const void*)(uintptr_t)HERO_AGENT, &open);
        EXPECT_EQ(open, 1u);
    });
    unsigned dropped = 0;
    for (const std::string& line : LogLines())
        dropped += line.find("no agent for hero") != std::string::npos;
    EXPECT_EQ(dropped, 1u);
}

// A hero's window opened by the view: its title is the hero's (text 50497, with its commander number), and each
// mode button asks the server for that AI mode for the hero's agent (21 {agent, mode}).
TEST_F(GmCommanderViewTest, ModeButtonsAndTheNumberedTitle) {
    constexpr uint32_t HERO = 5, SLOT = 1, HERO_AGENT = 30, MSG_AI_MODE = 21;
    static std::vector<std::vector<uint32_t>> s_sent;
    s_sent.clear();
    CharMsgSetSendHookForTest([](const void* record, unsigned bytes) {
        std::vector<uint32_t> words(bytes / 4);
        memcpy(words.data(), record, words.size() * 4);
        s_sent.push_back(words);
    });
    MakeView();
    FrameId window = 0;
    Inside([&] {
        HeroData data = {};
        data.hero = HERO;
        CharCliOnHeroDataAdd(data, false, false);
        CharCliOnHeroActivate(HERO, HERO_AGENT, 0, 0);
        GmContext* context = GmContextGet();
        context->heroCommanders.Trunc(0);
        context->heroCommanders.Add({1, SLOT, HERO});
        context->heroCommanderSlot[SLOT] = HERO;
        FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_OPEN, (const void*)(uintptr_t)HERO, nullptr);
        window = DialogGetFrame(m_view, SLOT);
    });
    ASSERT_NE(window, 0u);
    Steps(3); // the title decodes in the background
    std::u16string title;
    Inside([&] { title = FrameGetTitle(window); });
    EXPECT_EQ(title, u"T50497");
    for (unsigned mode : {2u, 0u, 1u}) {
        FrameId button = 0;
        Inside([&] { button = FrameGetChild(window, GM_AGENT_COMMANDER_CHILD_MODE_0 + mode); });
        Inside([&] {
            FrameMouseMsg press = {FRAME_BUTTON_LEFT, 0, 2, 2, 1, 1u << FRAME_BUTTON_LEFT, 0};
            IFrame::SendTop(IFrame::Lookup(button), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        });
    }
    CharMsgSetSendHookForTest(nullptr);
    std::vector<std::vector<uint32_t>> modes;
    for (const std::vector<uint32_t>& words : s_sent)
        if (words[0] == MSG_AI_MODE) modes.push_back(words);
    EXPECT_EQ(modes, (std::vector<std::vector<uint32_t>>{
                         {MSG_AI_MODE, HERO_AGENT, 2}, {MSG_AI_MODE, HERO_AGENT, 0}, {MSG_AI_MODE, HERO_AGENT, 1}}));
}

} // namespace gm_agent_commander_view_test
