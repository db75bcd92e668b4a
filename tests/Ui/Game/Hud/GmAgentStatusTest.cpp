// The agent status frame, its status dot, the target frame and the damage monitor on the window probe, with the
// agent views running and the characters' stats, status and combo state sent by the game server through the real
// connection.
#include "Ui/Game/Hud/GmAgentStatus.h"

#include <bit>
#include <map>

#include "AgentView/AgentView.h"
#include "AgentView/AgentViewLocal.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "GameState/CodedTree.h"
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Agents/GmPetCommander.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Hud/GmDmgMonitor.h"
#include "Ui/Game/Hud/GmEffect.h"
#include "Ui/Game/View/GmAgentSelection.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_agent_status_test {

constexpr AgentId PLAYER_AGENT = 12, OTHER_AGENT = 40;
constexpr uint32_t OTHER_PLAYER = 6, OTHER_TEAM = 0x74656D32;
constexpr unsigned HEALTH = GM_AGENT_STATUS_CHILD_HEALTH, ENERGY = GM_AGENT_STATUS_CHILD_ENERGY;
constexpr unsigned BOTH_BARS = AGENT_STATUS_STYLE_SHOW_HEALTH | AGENT_STATUS_STYLE_SHOW_ENERGY;

// The agent views see no map; every other character is an enemy.
struct HostileWorld : CAvServicesDouble {
    uint32_t GetRelation(AgentId) override { return 3; }
};

// What a status frame last told a child: its messages by id, text as a coded tree, words as numbers.
std::map<FrameId, std::map<unsigned, std::string>> s_told;
unsigned TellProc(const FrameMsgHdr* hdr, void* data, void* result) {
    std::string& told = s_told[hdr->frameId][hdr->msgId];
    switch (hdr->msgId) {
    case CTL_PROGRESS_MSG_SET_TEXT: told = CodedTree((const CodedString*)data); break;
    case UI_CTL_MSG_SET_BACKGROUND: told = std::to_string((uint32_t)(uintptr_t)data); break;
    case FRAME_MSG_EX + 1: // the name plate's colour
        if (FrameGetChildCode(hdr->frameId) == GM_AGENT_STATUS_CHILD_NAME) {
            char hex[16];
            snprintf(hex, sizeof hex, "%08X", *(const uint32_t*)data);
            told = hex;
            break;
        }
        [[fallthrough]];
    default:
        if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < FRAME_MSG_EX + 16) told = std::to_string((int)(intptr_t)data);
    }
    return FrameDefProc(hdr, data, result);
}

class GmAgentStatusTest : public WindowProbe {
protected:
    GmAgentStatusTest() {
        IAgentView::AvSetServicesForTest(&m_map);
        Inside([] { AvInit(); });
    }
    ~GmAgentStatusTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            AvShutdown();
        });
        IAgentView::AvSetServicesForTest(nullptr);
        s_told.clear();
    }

    static PeerStep Event(unsigned type, AgentId agent, uint32_t value) {
        return PeerSend(158, PeerWords({type, agent, value}));
    }
    static PeerStep FloatEvent(unsigned type, AgentId agent, float value) {
        return PeerSend(161, PeerWords({type, agent, std::bit_cast<uint32_t>(value)}));
    }
    static PeerStep Status(AgentId agent, uint32_t status) { return PeerSend(239, PeerWords({agent, status})); }
    static PeerStep Combo(AgentId agent, uint32_t state) {
        return PeerSend(91, PeerWords({PLAYER_AGENT, agent, state}));
    }

    // The controlled character and another player's character of another team.
    std::vector<PeerStep> World(std::vector<PeerStep> more) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerValue> player = PeerWords({OTHER_PLAYER, OTHER_AGENT, 0, 0, 0, 0});
        player.push_back(PeerText(u"Other"));
        IAgent::CreateFields fields = AgTestKit::Standing(OTHER_AGENT, CHAR_AGENT_DEF, 300, 100);
        fields.defData = 0x30000000 | OTHER_PLAYER;
        fields.teamToken = OTHER_TEAM;
        steps.push_back(PeerSend(88, player));
        steps.push_back(AgPeerCreate(fields));
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }

    // A status frame of the style under the owner showing the agent, its children told apart.
    FrameId Frame(unsigned style, AgentId agent, Vec2 size = {200, 34}) {
        FrameId frame = 0;
        Inside([&] {
            frame = FrameCreate(m_owner, style, 0, GmAgentStatusProc, 0, nullptr);
            FrameSetRect(frame, {10, 10}, size);
            for (unsigned code : {HEALTH, ENERGY, (unsigned)GM_AGENT_STATUS_CHILD_NAME})
                if (FrameId child = FrameGetChild(frame, code)) FrameAddClass(child, TellProc, 0);
            FrameSendMsg(frame, GM_AGENT_STATUS_MSG_AGENT, (void*)(uintptr_t)agent, nullptr);
        });
        Settle();
        return frame;
    }
    std::string Told(FrameId frame, unsigned code, unsigned msgId) {
        FrameId child = Child(frame, code).id;
        return s_told[child][msgId];
    }
    unsigned BarValue(FrameId frame, unsigned code) {
        return Ask<unsigned>(Child(frame, code).id, CTL_PROGRESS_MSG_GET_CURRENT);
    }
    Vec2 Measure(FrameId frame, Vec2 room) {
        float size[2] = {};
        FrameMsgMeasure measure = {room.x, room.y, size};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_MEASURE, &measure, nullptr); });
        return {size[0], size[1]};
    }
    // The agent views show what the server sent: queued status and effects apply on their frame.
    void Settle() {
        Inside([] { AvUpdate(0.016f); });
        Step();
    }
    bool Next() {
        bool next = m_world.Next();
        Settle();
        return next;
    }
    void SetMap(unsigned kind) {
        Inside([&] { MissionCliContextGet()->mapKind = kind; });
    }

    HostileWorld m_map;
    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// A bars-only frame shows numbers and rate pips: energy 0.5 of 480 under a cap of 0.8 reads 240 at 1024 of 2048
// with its marker at 1638, and falling by 0.01 a second shows 15 pips down; the status flag 0x20 scales a full health
// bar to 1638. Death empties both bars to 0 and drops the energy's marker.
TEST_F(GmAgentStatusTest, BarsFollowTheServer) {
    ASSERT_TRUE(m_world.Start({{World({Event(41, PLAYER_AGENT, 480),
                                       PeerSend(156, PeerWords({PLAYER_AGENT, std::bit_cast<uint32_t>(0.8f), 0})),
                                       FloatEvent(33, PLAYER_AGENT, 0.5f), Status(PLAYER_AGENT, 0x20)}),
                                {}},
                               {{FloatEvent(43, PLAYER_AGENT, -0.01f)}, {}},
                               {{Status(PLAYER_AGENT, 0x10)}, {}}}))
        << m_world.Error();
    Settle();
    FrameId frame = Frame(BOTH_BARS | GM_AGENT_STATUS_STYLE_BARS_ONLY, PLAYER_AGENT);
    EXPECT_FALSE(Child(frame, GM_AGENT_STATUS_CHILD_NAME).id);
    EXPECT_FALSE(Child(frame, GM_AGENT_STATUS_CHILD_DOT).id);
    EXPECT_EQ(BarValue(frame, ENERGY), 1024u);
    EXPECT_EQ(Told(frame, ENERGY, CTL_PROGRESS_MSG_SET_TEXT), "4(1:240)");
    EXPECT_EQ(Told(frame, ENERGY, UI_CTL_PROGRESS_MSG_MARKER), "1638");
    EXPECT_EQ(Told(frame, ENERGY, UI_CTL_PROGRESS_MSG_STAT_SKIN), "3");
    EXPECT_EQ(BarValue(frame, HEALTH), 1638u);
    EXPECT_EQ(Told(frame, HEALTH, UI_CTL_PROGRESS_MSG_MARKER), "1638");
    ASSERT_TRUE(Next()) << m_world.Error();
    EXPECT_EQ(Told(frame, ENERGY, UI_CTL_PROGRESS_MSG_ARROWS), "-15");

    ASSERT_TRUE(Next()) << m_world.Error();
    for (unsigned code : {HEALTH, ENERGY}) {
        EXPECT_EQ(BarValue(frame, code), 0u) << code;
        EXPECT_EQ(Told(frame, code, CTL_PROGRESS_MSG_SET_TEXT), "4(1:0)") << code;
        EXPECT_EQ(Told(frame, code, UI_CTL_PROGRESS_MSG_MARKER), "2048") << code; // no marker fill
    }
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// The name plate's colour: white, grey while dead, darker while inactive; the health bar of style 0x100000 takes
// skin 5 in the agent's team colour.
TEST_F(GmAgentStatusTest, NamePlateAndTeamColour) {
    ASSERT_TRUE(m_world.Start({{World({Event(65, PLAYER_AGENT, 3)}), {}}, {{Status(PLAYER_AGENT, 0x10)}, {}}}))
        << m_world.Error();
    FrameId frame = Frame(AGENT_STATUS_STYLE_SHOW_HEALTH | GM_AGENT_STATUS_STYLE_TEAM_COLOR, PLAYER_AGENT);
    const unsigned NAME = GM_AGENT_STATUS_CHILD_NAME, COLOR = FRAME_MSG_EX + 1;
    EXPECT_EQ(Told(frame, NAME, COLOR), "FFFFFFFF");
    EXPECT_EQ(Told(frame, HEALTH, UI_CTL_PROGRESS_MSG_STAT_SKIN), "5");
    EXPECT_EQ(Told(frame, HEALTH, UI_CTL_PROGRESS_MSG_COLOR_ID), "3");
    ASSERT_TRUE(Next()) << m_world.Error();
    EXPECT_EQ(Told(frame, NAME, COLOR), "FFA0A0A0");
    Send(frame, GM_AGENT_STATUS_MSG_ACTIVE, nullptr);
    EXPECT_EQ(Told(frame, NAME, COLOR), "FF808080");
    EXPECT_EQ(Told(frame, HEALTH, UI_CTL_PROGRESS_MSG_STAT_SKIN), "2");
    EXPECT_FALSE(Child(frame, GM_AGENT_STATUS_CHILD_DOT).shown);
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

TEST_F(GmAgentStatusTest, Measure) {
    ASSERT_TRUE(m_world.Start({{World({}), {}}})) << m_world.Error();
    struct Case {
        unsigned style;
        Vec2 room, size;
    } cases[] = {
        {GM_AGENT_STATUS_STYLE_THIN | AGENT_STATUS_STYLE_SHOW_HEALTH, {300, 40}, {300, 24}},
        {GM_AGENT_STATUS_STYLE_THIN | AGENT_STATUS_STYLE_SHOW_HEALTH, {40, 300}, {24, 300}},
        {GM_AGENT_STATUS_STYLE_THIN | AGENT_STATUS_STYLE_SHOW_HEALTH, {30, 2}, {30, 4}},
        {AGENT_STATUS_STYLE_SHOW_HEALTH, {300, 40}, {300, 22}},
        {BOTH_BARS, {300, 40}, {300, 34}},
    };
    for (const Case& c : cases) {
        Vec2 size = Measure(Frame(c.style, PLAYER_AGENT), c.room);
        EXPECT_EQ(size.x, c.size.x) << std::hex << c.style << " " << c.room.x;
        EXPECT_EQ(size.y, c.size.y) << std::hex << c.style << " " << c.room.x;
    }
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// A click selects the agent, with a double click's flags; an inactive frame takes no clicks in an explorable map,
// and in an outpost it does and tells its parent.
TEST_F(GmAgentStatusTest, ClicksSelect) {
    ASSERT_TRUE(m_world.Start({{World({}), {}}})) << m_world.Error();
    std::optional<UiMsgRecorder> recorder;
    Inside([&] {
        recorder.emplace(m_owner, std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_GAME_SELECT, 2}});
    });
    SetMap(MISSION_MAP_GAME);
    FrameId frame = Frame(AGENT_STATUS_STYLE_SHOW_HEALTH, OTHER_AGENT);
    Press(frame, {50, 10});
    Release(frame, {50, 10});
    Send(frame, GM_AGENT_STATUS_MSG_ACTIVE, nullptr);
    Press(frame, {50, 10});
    Release(frame, {50, 10});
    SetMap(MISSION_MAP_OUTPOST);
    Send(frame, GM_AGENT_STATUS_MSG_AGENT, (void*)(uintptr_t)OTHER_AGENT);
    Send(frame, GM_AGENT_STATUS_MSG_ACTIVE, nullptr);
    Press(frame, {50, 10});
    Release(frame, {50, 10});
    Inside([&] {
        EXPECT_EQ(recorder->Of(UI_MSG_GAME_SELECT),
                  (std::vector<UiMsgRecorder::Record>{{UI_MSG_GAME_SELECT, {6, OTHER_AGENT}},
                                                      {UI_MSG_GAME_SELECT, {6, OTHER_AGENT}}}));
        recorder.reset();
    });
    EXPECT_EQ(Notes(), (std::vector<std::string>{"0 7"}));
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// The dot shows the combo state the server gives its agent (image state - 1); one for another agent, or one out of
// range, hides it.
TEST_F(GmAgentStatusTest, ComboImage) {
    ASSERT_TRUE(m_world.Start({{World({Combo(PLAYER_AGENT, 2)}), {}},
                               {{Combo(OTHER_AGENT, 1)}, {}},
                               {{Combo(PLAYER_AGENT, 3)}, {}},
                               {{Combo(PLAYER_AGENT, 4)}, {}}}))
        << m_world.Error();
    FrameId frame = Frame(AGENT_STATUS_STYLE_SHOW_HEALTH, PLAYER_AGENT);
    FrameId dot = Child(frame, GM_AGENT_STATUS_CHILD_DOT).id;
    auto combo = [&] { return Child(dot, 0); };
    EXPECT_TRUE(combo().shown);
    Inside([&] { EXPECT_EQ(CtlImageListGetIndex(combo().id), 1u); });
    ASSERT_TRUE(Next()) << m_world.Error();
    EXPECT_FALSE(combo().shown);
    ASSERT_TRUE(Next()) << m_world.Error();
    EXPECT_TRUE(combo().shown);
    Inside([&] { EXPECT_EQ(CtlImageListGetIndex(combo().id), 2u); });
    ASSERT_TRUE(Next()) << m_world.Error();
    EXPECT_FALSE(combo().shown);
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// The target frame shows only a manual target; a hostile character's name colour tints it at half alpha, in an
// explorable map only; its clear button drops the target.
TEST_F(GmAgentStatusTest, TargetFrame) {
    ASSERT_TRUE(m_world.Start({{World({}), {}}})) << m_world.Error();
    SetMap(MISSION_MAP_GAME);
    FrameId frame = Open(GmAgentSelectionProc, 0, {10, 10}, {200, 40});
    FrameId background = Child(frame, GM_AGENT_SELECTION_CHILD_BACKGROUND).id;
    Inside([&] { FrameAddClass(background, TellProc, 0); });
    auto shown = [&] { return Child(frame, GM_AGENT_SELECTION_CHILD_STATUS).shown; };
    EXPECT_FALSE(shown());
    Inside([] { IAgentView::AvSetTargets(0, OTHER_AGENT); });
    Step();
    EXPECT_FALSE(shown());
    EXPECT_FALSE(Child(frame, GM_AGENT_SELECTION_CHILD_CLEAR).shown);
    Inside([] { IAgentView::AvSetTargets(OTHER_AGENT, 0); });
    Step();
    EXPECT_TRUE(shown());
    uint32_t nameColor = 0;
    Inside([&] { AvGetNameColor(&nameColor, OTHER_AGENT, 0); });
    EXPECT_EQ(std::stoul(s_told[background][UI_CTL_MSG_SET_BACKGROUND]), (nameColor & 0xFFFFFF) | 0x80000000);
    SetMap(MISSION_MAP_OUTPOST);
    Inside([] { IAgentView::AvSetTargets(PLAYER_AGENT, 0); });
    Step();
    EXPECT_EQ(s_told[background][UI_CTL_MSG_SET_BACKGROUND], "0");
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// A click on an effect selects the caster of its strongest buff that still has a view, with a double click's flags.
TEST_F(GmAgentStatusTest, EffectClickSelectsTheCaster) {
    UsePrefs(); // the effects read whether their tooltips are hidden
    constexpr SkillId SKILL = 3;
    constexpr AgentId GONE = 99;
    ASSERT_TRUE(m_world.Start({{World({PeerSend(64, PeerWords({PLAYER_AGENT, OTHER_AGENT, SKILL, 5, 11})),
                                       PeerSend(64, PeerWords({PLAYER_AGENT, GONE, SKILL, 9, 12}))}),
                                {}}}))
        << m_world.Error();
    Settle();
    std::optional<UiMsgRecorder> recorder;
    FrameId effect = 0;
    Inside([&] {
        recorder.emplace(m_owner, std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_GAME_SELECT, 2}});
        FrameId list = FrameCreate(m_owner, 0, 1, GmEffectListProc, 0, nullptr);
        FrameSetRect(list, {0, 0}, {104, 52});
        FrameSendMsg(list, GM_EFFECT_MSG_SET_AGENT, (void*)(uintptr_t)PLAYER_AGENT, nullptr);
        effect = FrameGetChild(list, CTL_EFFECT_SKILL_FIRST + SKILL);
    });
    ASSERT_TRUE(effect);
    MouseMsg(effect, FRAME_MSG_MOUSE_DOWN, {4, 4});
    MouseMsg(effect, FRAME_MSG_MOUSE_DOWN, {4, 4}, FRAME_BUTTON_LEFT, 1);
    MouseMsg(effect, FRAME_MSG_MOUSE_DOWN, {4, 4}, FRAME_BUTTON_RIGHT);
    Inside([&] {
        EXPECT_EQ(recorder->Of(UI_MSG_GAME_SELECT),
                  (std::vector<UiMsgRecorder::Record>{{UI_MSG_GAME_SELECT, {6, OTHER_AGENT}},
                                                      {UI_MSG_GAME_SELECT, {7, OTHER_AGENT}}}));
        recorder.reset();
    });
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

class GmDmgMonitorTest : public GmAgentStatusTest {
protected:
    // A monitor with room for the entries, laid out.
    FrameId Monitor(float entries) {
        FrameId monitor = Open(GmDmgMonitorProc, 0, {10, 10}, {300, 10});
        Inside([&] {
            m_entryHeight = FrameGetTextHeight(monitor) / 2 + 32;
            FrameSetRect(monitor, {10, 10}, {300, entries * m_entryHeight + 1});
        });
        Step();
        return monitor;
    }
    void Hit(uint32_t amount, uint32_t skill) { Broadcast(UI_MSG_AGENT_DAMAGE, {amount, skill}); }
    std::vector<FrameId> Entries(FrameId monitor) {
        std::vector<FrameId> entries;
        Inside([&] {
            TArray<FrameId> children;
            FrameGetChildren(FrameGetChild(monitor, GM_DMG_MONITOR_CHILD_LIST), &children);
            for (unsigned i = 0; i < children.Count(); ++i)
                entries.push_back(children[i]);
        });
        return entries;
    }
    std::pair<uint32_t, uint32_t> Shown(FrameId entry) {
        GmDmgMonitorHit hit = Ask<GmDmgMonitorHit>(entry, GM_DMG_MONITOR_ENTRY_MSG_GET_HIT);
        return {hit.amount, hit.skill};
    }
    void Age(FrameId entry, float seconds) {
        Inside([&] { IFrame::SendTop(IFrame::Lookup(entry), FRAME_MSG_PREPARE, &seconds, nullptr); });
    }

    float m_entryHeight = 0;
};

// Hits by one skill sum in one entry that counts them; a hit before the first layout, or without a skill, is
// dropped; with room for two entries a third skill takes the entry hit longest ago, its count hidden.
TEST_F(GmDmgMonitorTest, EntriesSumAndAreReused) {
    ASSERT_TRUE(m_world.Start({{World({}), {}}})) << m_world.Error();
    FrameId monitor = Open(GmDmgMonitorProc, 0, {10, 10}, {0, 0});
    Hit(40, 1);
    Step();
    EXPECT_TRUE(Entries(monitor).empty());
    Inside([&] { FrameDestroy(monitor); });
    monitor = Monitor(2);
    for (uint32_t amount : {40, 25, 10})
        Hit(amount, 1);
    Hit(99, 0);
    Step();
    std::vector<FrameId> entries = Entries(monitor);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(Shown(entries[0]), std::make_pair(75u, 1u));
    ChildState count = Child(entries[0], GM_DMG_MONITOR_ENTRY_COUNT);
    EXPECT_TRUE(count.shown);
    EXPECT_EQ(CodedText(count.id, CTL_TEXT_MSG_GET_CODED), "55319(1:3)");

    Hit(7, 2);
    Step();
    entries = Entries(monitor);
    ASSERT_EQ(entries.size(), 2u);
    Age(entries[0], 1);
    Age(entries[1], 0.5f);
    Hit(5, 3);
    Step();
    ASSERT_EQ(Entries(monitor).size(), 2u);
    EXPECT_EQ(Shown(entries[0]), std::make_pair(5u, 3u));
    EXPECT_FALSE(Child(entries[0], GM_DMG_MONITOR_ENTRY_COUNT).shown);
    EXPECT_EQ(Shown(entries[1]), std::make_pair(7u, 2u));
    EXPECT_LT(Ask<float>(entries[0], GM_DMG_MONITOR_ENTRY_MSG_GET_AGE), 0.5f);
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// Every hit pops the icon: 8 units growing to 48 in 0.05 s and settling at 32, centred at (16, 16), and the pop
// ends after 2.25 s.
TEST_F(GmDmgMonitorTest, PopTrack) {
    ASSERT_TRUE(m_world.Start({{World({}), {}}})) << m_world.Error();
    FrameId monitor = Monitor(2);
    Hit(40, 1);
    Step();
    FrameId entry = Entries(monitor).at(0);
    FrameId icon = Child(entry, GM_DMG_MONITOR_ENTRY_ICON).id;
    ASSERT_TRUE(icon);
    auto after = [&](float seconds) {
        const FrameMsgUpdate update = {seconds, seconds};
        Inside([&] { IFrame::SendTop(IFrame::Lookup(icon), FRAME_MSG_UPDATE, (void*)&update, nullptr); });
        return Ask<GmEffectFloaterState>(icon, GM_EFFECT_FLOATER_MSG_GET_STATE);
    };
    // The steps so far played a few milliseconds of it.
    EXPECT_NEAR(after(0).scale, 8.0f, 1);
    GmEffectFloaterState state = after(0.05f);
    EXPECT_NEAR(state.scale, 48.0f, 1);
    EXPECT_EQ(state.offset.x, 16.0f);
    EXPECT_EQ(state.offset.y, 16.0f);
    EXPECT_EQ(state.opacity, 1.0f);
    EXPECT_NEAR(after(0.1f).scale, 32.0f, 0.01f);
    Watch(entry, {FRAME_MSG_CHILD_NOTIFY});
    after(2.05f);
    EXPECT_TRUE(Watched().empty());
    after(0.06f);
    EXPECT_EQ(Watched().size(), 1u);
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

// An entry fades some seconds after its last hit, but not while the mouse rests on its icon.
TEST_F(GmDmgMonitorTest, MouseKeepsAnEntry) {
    ASSERT_TRUE(m_world.Start({{World({}), {}}})) << m_world.Error();
    FrameId monitor = Monitor(2);
    Hit(40, 1);
    Hit(30, 2);
    Step();
    std::vector<FrameId> entries = Entries(monitor);
    ASSERT_EQ(entries.size(), 2u);
    ChildState icon = Child(entries[0], GM_DMG_MONITOR_ENTRY_ICON);
    MoveTo(icon.id, {icon.size.x / 2, icon.size.y / 2});
    for (FrameId entry : entries)
        Age(entry, 5);
    for (int i = 0; i < 20; ++i)
        Step();
    float opacity[2] = {};
    Inside([&] {
        opacity[0] = FrameGetOpacity(entries[0]);
        opacity[1] = FrameGetOpacity(entries[1]);
    });
    EXPECT_EQ(opacity[0], 1.0f);
    EXPECT_LT(opacity[1], 1.0f);
    EXPECT_EQ(m_world.Finish().size(), 0u) << m_world.Error();
}

class GmPetCommanderTest : public GmAgentStatusTest {
protected:
    static constexpr AgentId PET = 50;
    static constexpr uint32_t SEND_MODE = 21, SEND_TARGET = 22, SEND_SHOWN_TARGET = 193;

    // The player's pet in a mode, with the other character to target.
    std::vector<PeerStep> Pet(uint32_t mode) {
        IAgent::CreateFields fields = AgTestKit::Standing(PET, CHAR_AGENT_DEF, 120, 100);
        fields.defData = 1;
        fields.teamToken = OTHER_TEAM;
        std::vector<PeerValue> pet = PeerWords({PET, PLAYER_AGENT});
        pet.push_back(PeerText(u"Rex"));
        for (uint32_t word : {0u, 0u, mode})
            pet.push_back(PeerWord(word));
        return World({AgPeerCreate(fields), PeerSend(177, pet)});
    }
    FrameId Commander() {
        static const GmPetCommanderParam param = {PET};
        return Open(PetCommanderProc, (uintptr_t)&param, {10, 10}, {200, 60});
    }
    uint32_t DisplayedMode(FrameId commander) {
        uint32_t mode = 0;
        Inside([&] {
            FrameNotify(FrameGetChild(commander, GM_PET_COMMANDER_CHILD_MODE_0), FRAME_NOTIFY_EX + 1, nullptr, &mode);
        });
        return mode;
    }
    void PressMode0(FrameId commander) {
        MouseMsg(Child(commander, GM_PET_COMMANDER_CHILD_MODE_0).id, FRAME_MSG_MOUSE_DOWN, {4, 4});
    }
    static std::vector<uint32_t> Words(const PeerMsg& msg) {
        std::vector<uint32_t> words = {msg.id};
        for (const PeerValue& value : msg.fields)
            words.push_back(value.word);
        return words;
    }
};

// Mode 0 without a target sends no target and the displayed mode; with a target it locks it in mode 0, and again on
// that target it releases it with the displayed mode; a mode message while locked changes nothing shown.
TEST_F(GmPetCommanderTest, Mode0LocksAndReleases) {
    ASSERT_TRUE(m_world.Start({{Pet(2), {SEND_TARGET, SEND_MODE}},
                               {{}, {SEND_SHOWN_TARGET, SEND_TARGET, SEND_MODE}},
                               {{PeerSend(97, PeerWords({PET, 1}))}, {SEND_TARGET, SEND_MODE}}}))
        << m_world.Error();
    FrameId commander = Commander();
    EXPECT_EQ(DisplayedMode(commander), 2u);
    PressMode0(commander);
    ASSERT_TRUE(Next()) << m_world.Error();
    Inside([] { IAgentView::AvSetTargets(OTHER_AGENT, 0); });
    PressMode0(commander);
    ASSERT_TRUE(Next()) << m_world.Error();
    EXPECT_EQ(DisplayedMode(commander), 2u);
    PressMode0(commander);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 7u) << m_world.Error();
    sent.erase(sent.begin() + 2); // the target shown
    const std::vector<std::vector<uint32_t>> expected = {{SEND_TARGET, PET, 0},           {SEND_MODE, PET, 2},
                                                         {SEND_TARGET, PET, OTHER_AGENT}, {SEND_MODE, PET, 0},
                                                         {SEND_TARGET, PET, 0},           {SEND_MODE, PET, 2}};
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(Words(sent[i]), expected[i]) << i;
}

// A mode from the server outside 0 to 2 checks no button, and a mode-0 press that would send it sends only the
// target.
TEST_F(GmPetCommanderTest, ModeOutOfRange) {
    ASSERT_TRUE(m_world.Start({{Pet(5), {SEND_TARGET}}})) << m_world.Error();
    FrameId commander = Commander();
    EXPECT_EQ(DisplayedMode(commander), 5u);
    PressMode0(commander);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(Words(sent[0]), (std::vector<uint32_t>{SEND_TARGET, PET, 0}));
}

} // namespace gm_agent_status_test
