// The party window on the window probe: parties, members, heroes and invitations sent by the game server through the
// real connection to the party client, the window's requests read back on the wire.
#include "Ui/Game/Party/Party.h"

#include <functional>
#include <optional>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharCliLocal.h"
#include "Composite/Composite.h"
#include "Engine/Agent/TestKit/AgTestPeer.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCli.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Agents/GmPosseRoster.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Mission/GmVote.h"
#include "Ui/Game/WindowProbe.h"

namespace party_test {

using Lines = std::vector<std::string>;

constexpr unsigned WINDOW = 99;
constexpr uint32_t PARTY = 7, ME = 5, OTHER = 8;
// Missions of the fixture table.
constexpr uint32_t TOWN = 1, GUILD_HALL = 3, BATTLE_MAP = 4, EXPLORABLE = 8, OBSERVED = 9, MISSION = 10, CHOOSING = 13,
                   CHOICE_MODE = 14, OTHER_TEXT = 15, BATTLE_2 = 16, WARNING = 17, NO_WARNING = 18, NO_START = 19,
                   OUTPOST = 2, NO_RETURN = 12;

class PartyTest : public WindowProbe {
protected:
    ~PartyTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    static PeerStep Send(uint32_t id, std::initializer_list<uint32_t> words) { return PeerSend(id, PeerWords(words)); }
    // The own party with its players, formed.
    static std::vector<PeerStep> Party(std::vector<uint32_t> players, uint32_t party = PARTY, bool own = true) {
        std::vector<PeerStep> steps = {Send(465, {party})};
        for (uint32_t player : players)
            steps.push_back(Send(458, {party, player, 1}));
        steps.push_back(Send(466, {party}));
        if (own) steps.push_back(Send(433, {party, 1}));
        return steps;
    }
    // A hero of the owner's in the party: {party, owner, agent, hero id, value}.
    static PeerStep Hero(uint32_t owner, uint32_t agent, uint32_t hero = 1) {
        return Send(449, {PARTY, owner, agent, hero, 0});
    }
    void Enter(uint32_t mission, unsigned map) {
        Inside([&] {
            MissionCliContext* c = MissionCliContextGet();
            c->missionId = mission;
            c->mapKind = map;
            c->playerId = ME;
        });
    }
    // The party window reads the target of the agent views, which see no map here.
    void Views() {
        if (m_views.on) return;
        m_views.on = true;
        IAgentView::AvSetServicesForTest(&m_views);
        Inside([] { AvInit(); });
    }
    FrameId Window() {
        Views();
        FrameId window = Open(PtFrameProc, 0, {20, 10}, {300, 400}, WINDOW);
        Step();
        return window;
    }
    FrameId Formation(FrameId window) { return Child(window, PT_FRAME_CHILD_FORMATION).id; }
    FrameId Roster(FrameId view) {
        FrameId roster = 0;
        Inside([&] { roster = CtlViewGetContent(view); });
        return roster;
    }
    FrameId InviteRoster(FrameId window) {
        return Roster(Child(Child(Formation(window), PT_FORMATION_CHILD_INVITE).id, PT_INVITE_CHILD_VIEW).id);
    }
    FrameId Item(FrameId roster, unsigned list, unsigned code) {
        FrameId item = 0;
        Inside([&] { item = CtlFrameListGetItemFrameId(FrameGetChild(roster, list), code); });
        return item;
    }
    std::vector<unsigned> Items(FrameId roster, unsigned list) {
        std::vector<unsigned> codes;
        Inside([&] {
            FrameId frame = FrameGetChild(roster, list), item = 0;
            unsigned code = 0;
            for (CtlFrameListGetRelatedItem(frame, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
                 CtlFrameListGetRelatedItem(frame, CTL_FRAME_LIST_NEXT, code, &item, &code))
                codes.push_back(code);
        });
        return codes;
    }
    PtSelection Selection(FrameId roster) {
        PtSelection selection = {};
        Inside([&] { FrameSendMsg(roster, PT_ROSTER_MSG_GET_SELECTION, nullptr, &selection); });
        return selection;
    }
    void Click(FrameId button) {
        Inside([&] { CtlBtnClick(button); });
        Step();
    }
    void Notify(FrameId frame, unsigned notifyId) {
        Inside([&] { FrameNotify(frame, notifyId, nullptr, nullptr); });
        Step();
    }
    // The coded texts the button receives from now on, as trees.
    void WatchCaption(FrameId button) {
        Inside([&] { FrameAddClass(button, CaptionProc, 0); });
    }
    Lines Captions() { return std::move(s_captions); }
    std::string Text(std::function<const CodedString*()> encode) {
        std::string tree;
        Inside([&] { tree = CodedTree(encode()); });
        return tree;
    }
    std::string BoxText(FrameId box) {
        FrameId text = 0;
        Inside([&] { text = CtlViewGetContent(FrameGetChild(box, DLG_MSG_CHILD_TEXT)); });
        return CodedText(text, CTL_TEXTML_MSG_GET_CODED);
    }

    // The agent views end after the game world, whose agents they show.
    struct AgentViews : CAvServicesDouble {
        explicit AgentViews(PartyTest* owner) : test(owner) {}
        PartyTest* test;
        bool on = false;
        ~AgentViews() {
            if (!on) return;
            // As the game's quit does: the composites of the characters hold their models.
            test->Inside([] {
                AvShutdown();
                CompositeShutdown();
            });
            IAgentView::AvSetServicesForTest(nullptr);
        }
    } m_views{this};
    GameWorld m_world{m_context, FrameInput::TEST_WORKER};

    // Another player's character standing in the world: its player record with the name and its agent.
    std::vector<PeerStep> Stranger(uint32_t player, AgentId agent, const char16_t* name) {
        std::vector<PeerValue> record = PeerWords({player, agent, 0, 0, 0, 0});
        record.push_back(PeerText(name));
        IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, 150, 150);
        fields.defData = 0x30000000 | player;
        fields.teamToken = 0x7465616D; // the local player's team
        return {PeerSend(88, record), AgPeerCreate(fields)};
    }
    // The window's questions to the view, as "<question tree> <accept> <decline> <kind> <member type> <id>".
    void WatchQuestions() {
        Inside([&] { FrameAddClass(m_owner, QuestionProc, 0); });
    }
    Lines Questions() { return std::move(s_questions); }

    // A hero commander window as the entries ask it: open for every hero.
    static unsigned OpenCommanderProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMsg(hdr->frameId, UI_MSG_HERO_COMMANDER_TOGGLE);
        if (hdr->msgId == UI_MSG_HERO_COMMANDER_TOGGLE && result) *(uint32_t*)result = 1;
        return FrameDefProc(hdr, data, result);
    }

private:
    static unsigned QuestionProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            if (notify.childCode == WINDOW && notify.notifyId == PT_FRAME_NOTIFY_QUESTION) {
                const PartyContextMenuCreate& q = *(const PartyContextMenuCreate*)notify.data;
                std::string line =
                    CodedTree(q.headerText) + " " + CodedTree(q.acceptLabel) + " " + CodedTree(q.cancelLabel);
                for (uint32_t word : q.values)
                    line += " " + std::to_string(word);
                s_questions.push_back(line);
            }
        }
        return FrameDefProc(hdr, data, result);
    }
    static unsigned CaptionProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == CTL_BTN_MSG_SET_CODED_TEXT) s_captions.push_back(CodedTree((const CodedString*)data));
        return FrameDefProc(hdr, data, result);
    }
    static inline Lines s_captions, s_questions;
};

// The start button exists for mission types 0, 1 and 4 to 9 unless the mission says none; heroes pack their owner
// above their agent; outposts get the formation, game maps the own party's roster.
TEST_F(PartyTest, UtilitiesAndContent) {
    struct Case {
        uint32_t mission;
        bool start;
    };
    for (Case c : {Case{TOWN, true}, Case{OUTPOST, false}, Case{GUILD_HALL, true}, Case{BATTLE_MAP, true},
                   Case{EXPLORABLE, true}, Case{OBSERVED, true}, Case{MISSION, true}, Case{CHOOSING, true},
                   Case{BATTLE_2, true}, Case{NO_START, false}, Case{NO_RETURN, false}, Case{0, false}}) {
        Enter(c.mission, MISSION_MAP_OUTPOST);
        bool start = false;
        Inside([&] { start = PtUtilHasStartButton(); });
        EXPECT_EQ(start, c.start) << c.mission;
    }
    Inside([] { EXPECT_EQ(PtUtilPackHeroSelection(5, 300), 0x0005012Cu); });

    ASSERT_TRUE(m_world.Start({{Party({ME}), {}}})) << m_world.Error();
    Enter(TOWN, MISSION_MAP_OUTPOST);
    FrameId window = Window();
    EXPECT_TRUE(Child(window, PT_FRAME_CHILD_FORMATION).id);
    EXPECT_FALSE(Child(window, PT_FRAME_CHILD_ROSTER_VIEW).id);
    Inside([&] { FrameDestroy(window); });
    Enter(EXPLORABLE, MISSION_MAP_GAME);
    window = Window();
    FrameId view = Child(window, PT_FRAME_CHILD_ROSTER_VIEW).id;
    ASSERT_TRUE(view);
    EXPECT_FALSE(Child(window, PT_FRAME_CHILD_FORMATION).id);
    EXPECT_EQ(Items(Roster(view), PT_ROSTER_CHILD_PLAYERS), std::vector<unsigned>{ME});
    // An observer's window holds the observation panel: with no party observed, the switch's menu button alone.
    Inside([&] {
        FrameDestroy(window);
        MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER;
    });
    window = Window();
    FrameId panel = Child(window, PT_FRAME_CHILD_OBSERVER).id;
    ASSERT_TRUE(panel);
    EXPECT_TRUE(Child(Child(panel, PT_OBSERVE_CHILD_SWITCH).id, PT_OBSERVE_SWITCH_CHILD_MENU).id);
    EXPECT_FALSE(Child(panel, PT_OBSERVE_CHILD_VIEW).id);
    EXPECT_FALSE(Child(window, PT_FRAME_CHILD_ROSTER_VIEW).id);
    // The server may change the map kind under an observer: outside a game map the panel finds no teams.
    Inside([&] { FrameDestroy(window); });
    Enter(TOWN, MISSION_MAP_OUTPOST);
    window = Window();
    panel = Child(window, PT_FRAME_CHILD_OBSERVER).id;
    ASSERT_TRUE(panel);
    EXPECT_FALSE(Child(panel, PT_OBSERVE_CHILD_VIEW).id);
    Inside([] { MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER; });
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The start button's caption follows the mission.
TEST_F(PartyTest, StartCaptions) {
    ASSERT_TRUE(m_world.Start({{Party({ME}), {}}})) << m_world.Error();
    struct Case {
        uint32_t mission;
        TextStringId caption;
    };
    for (Case c : {Case{CHOICE_MODE, 1214}, Case{CHOOSING, 36701}, Case{OTHER_TEXT, 31436}, Case{TOWN, 31437},
                   Case{GUILD_HALL, 61767}, Case{BATTLE_2, 61768}}) {
        Enter(c.mission, MISSION_MAP_OUTPOST);
        FrameId window = Window();
        FrameId start = Child(Formation(window), PT_FORMATION_CHILD_START).id;
        ASSERT_TRUE(start) << c.mission;
        EXPECT_TRUE(Child(Formation(window), PT_FORMATION_CHILD_START).shown);
        WatchCaption(start);
        Broadcast(UI_MSG_PARTY_CHANGED, {0});
        EXPECT_EQ(Captions(), Lines{Text([&] { return TextEncodeId(c.caption); })}) << c.mission;
        Inside([&] { FrameDestroy(window); });
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Five members where six are wanted: the start asks first (text 1223 with the map's name, the maximum and the count)
// and only the confirmation enters, with the confirmation flag; flags 0x80100 do not ask.
TEST_F(PartyTest, SmallPartyWarning) {
    ASSERT_TRUE(m_world.Start({{Party({ME, 11, 12, 13, 14}), {165}}, {{}, {165}}})) << m_world.Error();
    Enter(WARNING, MISSION_MAP_OUTPOST);
    FrameId window = Window();
    FrameId formation = Formation(window);
    Click(Child(formation, PT_FORMATION_CHILD_START).id);
    FrameId box = Child(formation, PT_FORMATION_CHILD_WARNING_BOX).id;
    ASSERT_TRUE(box);
    EXPECT_EQ(BoxText(box), Text([] { return TextEncode(1223, 10u, TextEncodeId(10401), 2u, 8u, 3u, 5u, 0u); }));
    Inside([&] { DlgMsgNotify(box, DLG_MSG_NOTIFY_BTN_6, nullptr); });
    Step();
    EXPECT_FALSE(Child(formation, PT_FORMATION_CHILD_WARNING_BOX).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([&] { FrameDestroy(window); });

    // The entry still pending, the party client refuses the next start at once (kind 8): the start button is
    // enabled again, without a box; then it enters.
    Enter(NO_WARNING, MISSION_MAP_OUTPOST);
    window = Window();
    formation = Formation(window);
    Click(Child(formation, PT_FORMATION_CHILD_START).id);
    EXPECT_TRUE(Child(formation, PT_FORMATION_CHILD_START).enabled);
    EXPECT_FALSE(Child(formation, PT_FORMATION_CHILD_RESULT_BOX).id);
    Click(Child(formation, PT_FORMATION_CHILD_START).id);
    EXPECT_FALSE(Child(formation, PT_FORMATION_CHILD_WARNING_BOX).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    for (const PeerMsg& msg : sent)
        EXPECT_EQ(msg.fields, (std::vector<PeerValue>{PeerWord(1)}));
}

// Invitations: a typed name goes by name even while a member is targeted, and a second click within a second does
// nothing; "act on the target" without a target opens the party search.
TEST_F(PartyTest, InviteByName) {
    ASSERT_TRUE(m_world.Start({{Party({ME}), {161, 161}}})) << m_world.Error();
    Enter(TOWN, MISSION_MAP_OUTPOST);
    FrameId window = Window();
    FrameId invite = Child(Formation(window), PT_FORMATION_CHILD_INVITE).id;
    FrameId edit = Child(invite, PT_INVITE_CHILD_EDIT).id;
    EXPECT_TRUE(Child(invite, PT_INVITE_CHILD_EDIT).shown);
    Inside([&] { CtlEditSetText(edit, u"Ann"); });
    Notify(edit, CTL_EDIT_NOTIFY_ENTER);
    FakeClock::Advance(400);
    Step();
    Notify(edit, CTL_EDIT_NOTIFY_ENTER);
    FakeClock::Advance(700);
    Step();
    Notify(edit, CTL_EDIT_NOTIFY_ENTER);

    Inside([&] {
        UiMsgRecorder recorder(m_owner, {{UI_MSG_TOGGLE_PARTY_SEARCH, 0}});
        FrameSendMsg(window, PT_FRAME_MSG_ACT_ON_TARGET, nullptr, nullptr);
        EXPECT_EQ(recorder.records.size(), 1u);
    });
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 161u);
}

// The party buttons act on their own release: leaving sends the party's leave and dismisses the player's heroes;
// the remove button's tooltip follows its selection and it hides while an invitation is pending, telling the panel
// with notification 11; the invite button's release invites the typed name.
TEST_F(PartyTest, PartyButtonsActOnTheirRelease) {
    constexpr uint32_t INVITING = 21;
    std::vector<PeerStep> party = Party({ME});
    party.insert(party.end() - 1, Hero(ME, 31, 1));
    std::vector<PeerStep> invitation = Party({INVITING + 100}, INVITING, false);
    invitation.push_back(Send(452, {INVITING}));
    invitation.push_back(Send(457, {1})); // the party changed
    ASSERT_TRUE(m_world.Start({{party, {161, 162, 31}}, {invitation, {}}})) << m_world.Error();
    Enter(TOWN, MISSION_MAP_OUTPOST);
    Views();
    FrameId formation = Open(PtFormationProc, 0, {20, 10}, {400, 300}, WINDOW);
    Step();
    FrameId remove = Child(formation, PT_FORMATION_CHILD_REMOVE).id,
            leave = Child(formation, PT_FORMATION_CHILD_LEAVE).id;
    ASSERT_TRUE(remove && leave);
    EXPECT_TRUE(Child(formation, PT_FORMATION_CHILD_REMOVE).shown);
    EXPECT_FALSE(Child(formation, PT_FORMATION_CHILD_REMOVE).enabled);
    // The tooltip the frame shows when the mouse comes over it.
    auto tip = [&](FrameId frame) {
        std::string text;
        Inside([&] { IFrame::TooltipMouseOver(IFrame::Lookup(frame)); });
        FrameId shown = Child(0, FRAME_TIP_CHILD_CODE).id;
        FrameId inner = shown ? Child(shown, 0).id : 0;
        if (shown) text = CodedText(inner ? inner : shown, CTL_TEXTML_MSG_GET_CODED);
        Inside([] { IFrame::TooltipMouseOver(nullptr); });
        return text;
    };
    EXPECT_EQ(tip(remove), TextOf(1209));
    EXPECT_EQ(tip(leave), TextOf(39942));
    Inside([&] {
        const PtSelection hero = {MEMBER_TYPE_HERO, 1, PtUtilPackHeroSelection(OTHER, 40)};
        FrameSendMsg(remove, PT_PARTY_BUTTON_MSG_SELECTION, (void*)&hero, nullptr);
    });
    EXPECT_EQ(tip(remove), TextOf(51805)); // another player's hero stays

    FrameId invite = Child(formation, PT_FORMATION_CHILD_INVITE).id;
    Inside([&] { CtlEditSetText(FrameGetChild(invite, PT_INVITE_CHILD_EDIT), u"Ann"); });
    FrameId inviteButton = Child(invite, PT_INVITE_CHILD_BUTTON).id;
    ASSERT_TRUE(Child(invite, PT_INVITE_CHILD_BUTTON).shown);
    MouseMsg(inviteButton, FRAME_MSG_MOUSE_DOWN, {5, 5});
    MouseMsg(inviteButton, FRAME_MSG_MOUSE_UP, {5, 5});
    MouseMsg(leave, FRAME_MSG_MOUSE_DOWN, {5, 5});
    MouseMsg(leave, FRAME_MSG_MOUSE_UP, {-5, 5}); // released beside it: nothing
    MouseMsg(leave, FRAME_MSG_MOUSE_DOWN, {5, 5});
    MouseMsg(leave, FRAME_MSG_MOUSE_UP, {5, 5});
    Step();
    // An incoming invitation hides the remove button.
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(Child(formation, PT_FORMATION_CHILD_REMOVE).shown);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 3u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 161u);
    EXPECT_EQ(sent[1].id, 162u);
    EXPECT_EQ(sent[2].id, 31u);
    EXPECT_EQ(sent[2].fields, PeerWords({HEROES}));
}

// "Act on the target" on a player of the formed party who is not the local one asks to remove him, by name; on a
// player outside the party it asks to invite him, and the confirmation invites by the player id his character holds.
// A typed name goes by name even while a character is targeted.
TEST_F(PartyTest, ActOnTargetedPlayers) {
    constexpr AgentId PLAYER_AGENT = 30, MEMBER_AGENT = 31, STRANGER_AGENT = 32;
    constexpr uint32_t STRANGER = 9;
    Views();
    Enter(TOWN, MISSION_MAP_OUTPOST);
    std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
    for (auto more :
         {Stranger(OTHER, MEMBER_AGENT, u"Ann"), Stranger(STRANGER, STRANGER_AGENT, u"Bo"), Party({ME, OTHER})})
        steps.insert(steps.end(), more.begin(), more.end());
    // Each new target is reported to the server (193) before the invitations.
    ASSERT_TRUE(m_world.Start({{steps, {193, 193, 193, 160, 161}}})) << m_world.Error();
    FrameId window = Window();
    WatchQuestions();
    auto act = [&](AgentId target) {
        Inside([&] {
            AvSetTarget(target);
            FrameSendMsg(window, PT_FRAME_MSG_ACT_ON_TARGET, nullptr, nullptr);
        });
        Step();
    };
    act(MEMBER_AGENT);
    EXPECT_EQ(Questions(), Lines{Text([] { return TextEncode(79599, 7u, u"Ann", 0u); }) + " 1209 24 2 9 8"});
    act(PLAYER_AGENT); // the local player: no question
    EXPECT_TRUE(Questions().empty());
    act(STRANGER_AGENT);
    EXPECT_EQ(Questions(), Lines{Text([] { return TextEncode(79597, 7u, u"Bo", 0u); }) + " 68602 24 1 9 32"});
    Inside([&] {
        const uint32_t confirmed[3] = {1, MEMBER_TYPE_PLAYER, STRANGER_AGENT};
        FrameSendMsg(window, PT_FRAME_MSG_CONFIRMED, (void*)confirmed, nullptr);
    });
    Step();
    FakeClock::Advance(1100);
    FrameId edit = Child(Child(Formation(window), PT_FORMATION_CHILD_INVITE).id, PT_INVITE_CHILD_EDIT).id;
    Inside([&] { CtlEditSetText(edit, u"Cy"); });
    Notify(edit, CTL_EDIT_NOTIFY_ENTER);
    std::vector<PeerMsg> sent = m_world.Finish();
    std::erase_if(sent, [](const PeerMsg& msg) { return msg.id == 193; });
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(STRANGER)}));
    EXPECT_EQ(sent[1].id, 161u);
}

// The roster counts players and henchmen, never team agents: 7 with 1 for the first, 7 with 0 when the last goes.
TEST_F(PartyTest, RosterCounts) {
    Enter(EXPLORABLE, MISSION_MAP_GAME);
    ASSERT_TRUE(m_world.Start(
        {{Party({ME}), {}},
         {{Send(463, {PARTY, ME})}, {}},
         {{PeerSend(446, {PeerWord(PARTY), PeerWord(40), PeerText(u"Kay"), PeerWord(1), PeerWord(2)})}, {}}}))
        << m_world.Error();
    NoteWords(PT_ROSTER_NOTIFY_COUNT, NOTE_WORD);
    Open(PtRosterProc, 0, {20, 10}, {300, 300}, 3);
    EXPECT_EQ(Notes(), Lines{"3 7 1"});
    Inside([] { PartyCliAddMinion(0, 61); });
    Step();
    EXPECT_TRUE(Notes().empty());
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Notes(), Lines{"3 7 0"});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Notes(), Lines{"3 7 1"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Incoming invitations: the first is selected; removing the selected one selects the next, or the previous when it
// was the last; removing the only one clears the selection. Each entry names its leader with a name label, even
// one whose character is not on the map.
TEST_F(PartyTest, IncomingInvitationSelection) {
    Enter(TOWN, MISSION_MAP_OUTPOST);
    std::vector<PeerStep> parties = Party({ME});
    for (uint32_t party : {21u, 22u, 23u}) {
        std::vector<PeerValue> leader = PeerWords({party + 100, 0, 0, 0, 0, 0});
        leader.push_back(PeerText(u"Leader" + std::u16string(1, (char16_t)(u'0' + party % 10))));
        parties.push_back(PeerSend(88, leader));
        std::vector<PeerStep> other = Party({party + 100}, party, false);
        parties.insert(parties.end(), other.begin(), other.end());
        parties.push_back(Send(452, {party}));
    }
    ASSERT_TRUE(
        m_world.Start({{parties, {}}, {{Send(454, {22})}, {}}, {{Send(454, {23})}, {}}, {{Send(454, {21})}, {}}}))
        << m_world.Error();
    FrameId roster = Open(PtRosterProc, 0, {20, 10}, {300, 300}, 3);
    Inside([&] { FrameDestroy(roster); });
    const CtlViewFrame content = {ROSTER_STYLE_INCOMING_INVITES_ONLY, PtRosterProc, 0};
    FrameId view = Open(UiCtlViewProc, (uintptr_t)&content, {20, 10}, {300, 300}, 4);
    roster = Roster(view);
    EXPECT_EQ(Items(roster, PT_ROSTER_CHILD_INVITES_IN), (std::vector<unsigned>{21, 22, 23}));
    for (uint32_t party : {21u, 22u, 23u}) {
        FrameId label = Child(Item(roster, PT_ROSTER_CHILD_INVITES_IN, party), 0).id;
        Inside([&] { EXPECT_TRUE(FrameHasClass(label, GmAgentNameLabelProc)); });
        const std::string name = Text([&] { return CharCliPlayerGetName(party + 100); });
        EXPECT_NE(name, Text([] { return TextEncodeId(1); })); // not the label's empty text
        EXPECT_EQ(CodedText(Child(label, GM_NAME_LABEL_CHILD_NAME).id, CTL_TEXTML_MSG_GET_CODED), name) << party;
    }
    EXPECT_EQ(Selection(roster).id, 21u);
    Inside([&] {
        PtSelection middle = {MEMBER_TYPE_INVITE_IN, 1, 22};
        FrameNotify(Item(roster, PT_ROSTER_CHILD_INVITES_IN, 22), PT_ENTRY_NOTIFY_SELECTION, &middle, nullptr);
    });
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Selection(roster).id, 23u); // the next
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Selection(roster).id, 21u); // the previous
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Selection(roster).valid, 0u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Removing the second of three heroes renumbers the third: its slot becomes 1, its button "2".
TEST_F(PartyTest, HeroesRenumber) {
    Enter(TOWN, MISSION_MAP_OUTPOST);
    std::vector<PeerStep> steps = Party({ME});
    steps.insert(steps.end() - 1, {Hero(ME, 31, 1), Hero(ME, 32, 2), Hero(ME, 33, 3)});
    ASSERT_TRUE(m_world.Start({{steps, {}}, {{Send(450, {PARTY, ME, 32})}, {}}})) << m_world.Error();
    FrameId roster = Open(PtRosterProc, 0, {20, 10}, {300, 300}, 3);
    FrameId player = Item(roster, PT_ROSTER_CHILD_PLAYERS, ME);
    ASSERT_TRUE(player);
    FrameId third = Child(player, PT_PLAYER_CHILD_HERO_FIRST + 33).id;
    ASSERT_TRUE(third);
    Watch(third, {PT_HERO_MSG_SET_SLOT});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_FALSE(Child(player, PT_PLAYER_CHILD_HERO_FIRST + 32).id);
    EXPECT_EQ(Watched(), Lines{"37 86 1"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The local player's hero carries the commander button: checking it asks the view to open the hero's commander,
// unchecking to close it; the button follows the commander window opening and closing elsewhere, and a hero whose
// commander is open when its entry is made starts checked.
TEST_F(PartyTest, HeroCommanderButton) {
    constexpr uint32_t HERO_AGENT = 31, HERO_ID = 4;
    Enter(TOWN, MISSION_MAP_OUTPOST);
    std::vector<PeerStep> steps = Party({ME});
    steps.insert(steps.end() - 1, Hero(ME, HERO_AGENT, HERO_ID));
    ASSERT_TRUE(m_world.Start({{steps, {}}})) << m_world.Error();
    FrameId roster = Open(PtRosterProc, 0, {20, 10}, {300, 300}, 3);
    auto button = [&] {
        return Child(Child(Item(roster, PT_ROSTER_CHILD_PLAYERS, ME), PT_PLAYER_CHILD_HERO_FIRST + HERO_AGENT).id,
                     PT_ENTRY_CHILD_COMMANDER)
            .id;
    };
    auto checked = [&] {
        int on = 0;
        Inside([&] { on = CtlBtnGetChecked(button()); });
        return on;
    };
    ASSERT_TRUE(button());
    EXPECT_EQ(checked(), 0);
    std::optional<UiMsgRecorder> recorder;
    Inside([&] {
        recorder.emplace(m_owner, std::initializer_list<std::pair<unsigned, unsigned>>{
                                      {UI_MSG_HERO_COMMANDER_OPEN, 0}, {UI_MSG_HERO_COMMANDER_CLOSE, 0}});
    });
    Click(button());
    Inside([&] { FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_CLOSED, (const void*)(uintptr_t)32, nullptr); });
    EXPECT_EQ(checked(), 1); // another hero's window
    Inside([&] { FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_CLOSED, (const void*)(uintptr_t)HERO_AGENT, nullptr); });
    EXPECT_EQ(checked(), 0);
    Inside([&] { FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_OPENED, (const void*)(uintptr_t)HERO_AGENT, nullptr); });
    EXPECT_EQ(checked(), 1);
    Click(button());
    Inside([&] {
        EXPECT_EQ(recorder->records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_HERO_COMMANDER_OPEN, {HERO_ID}},
                                                                         {UI_MSG_HERO_COMMANDER_CLOSE, {HERO_ID}}}));
        recorder.reset();
    });

    // An open commander answers the entry's question.
    Open(OpenCommanderProc, 0, {0, 0}, {1, 1}, 4);
    Inside([&] { FrameDestroy(roster); });
    roster = Open(PtRosterProc, 0, {20, 10}, {300, 300}, 3);
    EXPECT_EQ(checked(), 1);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A player who called a target shows the assist button beside his line, active while his call is the party's
// latest; it lies beside the entry on the side nearer the screen's middle, and a click targets the called agent. The
// calls come as the server's message 52 {player, agent}.
TEST_F(PartyTest, AssistButtonFollowsTheCalls) {
    constexpr AgentId PLAYER_AGENT = 30, CALLED = 60, OTHER_CALLED = 61;
    Views();
    Enter(EXPLORABLE, MISSION_MAP_GAME);
    std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
    for (auto more : {Stranger(20, CALLED, u"Foe"), Party({ME, OTHER})})
        steps.insert(steps.end(), more.begin(), more.end());
    ASSERT_TRUE(m_world.Start({{steps, {}},
                               {{Send(52, {ME, CALLED})}, {}},
                               {{Send(52, {OTHER, OTHER_CALLED})}, {}},
                               {{Send(52, {OTHER, 0})}, {}}}))
        << m_world.Error();
    FrameId roster = Open(PtRosterProc, 0, {20, 10}, {300, 300}, 3);
    auto assist = [&](uint32_t player) {
        return Child(Item(roster, PT_ROSTER_CHILD_PLAYERS, player), PT_PLAYER_CHILD_ASSIST);
    };
    auto active = [&](uint32_t player) {
        unsigned on = 0;
        Inside([&] { FrameSendMsg(assist(player).id, PT_ASSIST_MSG_GET_ACTIVE, nullptr, &on); });
        return on;
    };
    EXPECT_FALSE(assist(ME).shown);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(assist(ME).shown);
    EXPECT_EQ(active(ME), 1u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(assist(OTHER).shown);
    EXPECT_EQ(active(OTHER), 1u);
    EXPECT_TRUE(assist(ME).shown);
    EXPECT_EQ(active(ME), 0u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error(); // the other call withdrawn: the first is the latest again
    EXPECT_FALSE(assist(OTHER).shown);
    EXPECT_EQ(active(ME), 1u);
    Click(assist(ME).id);
    Inside([&] { EXPECT_EQ(AvGetTarget(), CALLED); });

    // The button lies right of an entry whose centre is in the left half of the screen, else left of it.
    for (bool left : {true, false}) {
        Inside([&] { FrameSetRect(roster, {left ? 0.0f : 700.0f, 10}, {300, 300}); });
        Step();
        unsigned right = 0;
        Inside([&] { FrameSendMsg(assist(ME).id, PT_ASSIST_MSG_GET_RIGHT, nullptr, &right); });
        EXPECT_EQ(right, left ? 1u : 0u);
        float width = Child(roster, PT_ROSTER_CHILD_PLAYERS).size.x;
        if (left)
            EXPECT_GE(assist(ME).position.x, width - 1) << width;
        else
            EXPECT_LT(assist(ME).position.x, 0.0f);
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The local player's ready menu in outposts offers ready and not ready; a choice asks the server only when it
// changes the player's state, and the button's tooltip follows the state the server sets.
TEST_F(PartyTest, ReadyMenu) {
    constexpr AgentId PLAYER_AGENT = 30;
    Enter(TOWN, MISSION_MAP_OUTPOST);
    std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
    std::vector<PeerStep> party = Party({ME, OTHER});
    steps.insert(steps.end(), party.begin(), party.end());
    ASSERT_TRUE(m_world.Start({{steps, {175}}, {{Send(464, {PARTY, ME, 1})}, {}}})) << m_world.Error();
    FrameId roster = Open(PtRosterProc, 0, {20, 10}, {300, 300}, 3);
    FrameId menu = Child(Item(roster, PT_ROSTER_CHILD_PLAYERS, ME), PT_PLAYER_CHILD_READY).id;
    ASSERT_TRUE(menu);
    EXPECT_FALSE(Child(Item(roster, PT_ROSTER_CHILD_PLAYERS, OTHER), PT_PLAYER_CHILD_READY).id);
    FrameId button = 0;
    Inside([&] { FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_GET_BUTTON, &button, nullptr); });
    EXPECT_EQ(Tip(button), TextOf(68603));

    Watch(menu, {UI_CTL_DROP_MENU_MSG_ADD});
    Inside([&] { FrameNotify(button, UI_CTL_DROP_MENU_BTN_NOTIFY_OPENED, nullptr, nullptr); });
    EXPECT_EQ(Watched().size(), 2u);
    auto choose = [&](uintptr_t value) {
        Inside([&] { FrameNotify(menu, UI_CTL_DROP_MENU_NOTIFY_CHOSEN, (void*)value, nullptr); });
        Step();
    };
    choose(2); // not ready already
    choose(1);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Tip(button), TextOf(65933));
    choose(1); // ready already
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(1)}));
}

// A mission picked on the status display while the party stands outside the battle queue enlists first and joins
// that battle once the server puts the party in the queue; without a picked mission the queue shows the battle
// guide.
TEST_F(PartyTest, PickedMissionWaitsForTheQueue) {
    constexpr uint32_t BATTLE = 3;
    Enter(GUILD_HALL, MISSION_MAP_OUTPOST);
    std::vector<PeerStep> steps = Party({ME});
    steps.push_back(
        PeerSend(434, {PeerWord(BATTLE), PeerWord(0), PeerText(u"b"), PeerWord(0), PeerWord(0), PeerWord(0)}));
    ASSERT_TRUE(m_world.Start({{steps, {152}}, {{PeerSend(440)}, {}, {164}}, {{PeerSend(441)}, {}}}))
        << m_world.Error();
    FrameId window = Window();
    std::optional<UiMsgRecorder> recorder;
    Inside([&] {
        recorder.emplace(m_owner, std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_SHOW_PARTY_BATTLE, 1}});
        const uint32_t picked = BATTLE;
        FrameBroadcastMsg(UI_MSG_PARTY_ENTER_MISSION, &picked, nullptr);
    });
    Step();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Broadcast(UI_MSG_PARTY_STATE, {1});
    Inside([&] {
        EXPECT_EQ(recorder->records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_SHOW_PARTY_BATTLE, {1}}}));
        recorder.reset();
    });
    Inside([&] { FrameDestroy(window); });
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[1].fields[0], PeerWord(BATTLE));
}

// The mode row shows while the server's word of message 111 is nonzero. A mode button shows image 1 for the party's
// mode, 2 while the party is not formed, else 0, the hard-mode button's three after the normal-mode button's; a click
// asks for its mode.
TEST_F(PartyTest, ModeRow) {
    Enter(TOWN, MISSION_MAP_OUTPOST);
    std::vector<PeerStep> unformed = Party({ME});
    unformed.back() = Send(433, {PARTY, 0});
    ASSERT_TRUE(m_world.Start({{unformed, {}},
                               {{Send(111, {1})}, {}},
                               {{Send(433, {PARTY, 1})}, {}},
                               {{Send(445, {1})}, {155}},
                               {{Send(111, {0})}, {}}}))
        << m_world.Error();
    FrameId formation = Formation(Window());
    auto mode = [&] { return Child(formation, PT_FORMATION_CHILD_MODE); };
    auto images = [&] {
        std::vector<uint32_t> both;
        FrameId row = mode().id;
        Inside([&] {
            for (unsigned code : {PT_MODE_CHILD_HARD, PT_MODE_CHILD_NORMAL}) {
                uint32_t image = 0;
                FrameSendMsg(FrameGetChild(row, code), PT_MODE_BUTTON_MSG_IMAGE, nullptr, &image);
                both.push_back(image);
            }
        });
        return both;
    };
    EXPECT_FALSE(mode().id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    ASSERT_TRUE(mode().id);
    EXPECT_FALSE(mode().enabled);
    EXPECT_EQ(images(), (std::vector<uint32_t>{5, 1}));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(mode().enabled);
    EXPECT_EQ(images(), (std::vector<uint32_t>{3, 1}));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(images(), (std::vector<uint32_t>{4, 0}));
    Click(Child(mode().id, PT_MODE_CHILD_NORMAL).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_FALSE(mode().id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(0)}));
}

// The local player's add-hero list offers the pool's heroes not in the party, by primary profession, under its
// title; choosing one asks for it. It shows while he has fewer heroes than the smaller of his limit (the server's
// word of message 111) and 7, and the party has room.
TEST_F(PartyTest, AddHeroList) {
    constexpr AgentId PLAYER_AGENT = 30;
    Enter(TOWN, MISSION_MAP_OUTPOST);
    auto pool = [](uint32_t hero, uint32_t primary) { return Send(114, {hero, 20, primary, 0, 0, 0, 0, 0}); };
    auto join = [](uint32_t hero, AgentId agent) {
        return std::vector<PeerStep>{Send(113, {hero, agent, 0, 0}), Send(449, {PARTY, ME, agent, hero, 0})};
    };
    std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
    for (PeerStep step : {pool(1, 2), pool(2, 1), pool(3, 1), Send(111, {2})})
        steps.push_back(step);
    std::vector<PeerStep> party = Party({ME});
    steps.insert(steps.end(), party.begin(), party.end());
    ASSERT_TRUE(m_world.Start({{steps, {30}}, {join(2, 41), {}}, {join(3, 42), {}}, {{Send(111, {7})}, {}}}))
        << m_world.Error();
    FrameId roster = Open(PtRosterProc, 0, {20, 10}, {300, 300}, 3);
    FrameId player = Item(roster, PT_ROSTER_CHILD_PLAYERS, ME);
    auto heroAdd = [&] { return Child(player, PT_PLAYER_CHILD_HERO_ADD); };
    FrameId list = Child(heroAdd().id, PT_HERO_ADD_CHILD_LIST).id;
    auto items = [&] {
        std::vector<unsigned> data;
        Inside([&] {
            for (unsigned i = 0; i < CtlDropListGetCount(list); ++i)
                data.push_back(CtlDropListGetItemData(list, i));
        });
        return data;
    };
    ASSERT_TRUE(heroAdd().shown);
    EXPECT_EQ(items(), (std::vector<unsigned>{0, 2, 3, 1}));
    Inside([&] { EXPECT_EQ(CtlDropListGetSelection(list), 0u); });
    for (unsigned index : {0u, 1u}) // the title asks for nothing
        Inside([&] { FrameNotify(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)index, nullptr); });
    Step();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(items(), (std::vector<unsigned>{0, 3, 1}));
    EXPECT_TRUE(heroAdd().shown);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_FALSE(heroAdd().shown); // two heroes: the limit
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(heroAdd().shown);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(2)}));
}

// The redirect notice of a party not formed says so (1225) without the accept button; once the party is formed it
// says 1224 and offers the button.
TEST_F(PartyTest, RedirectNoticeFollowsTheParty) {
    Enter(TOWN, MISSION_MAP_OUTPOST);
    std::vector<PeerStep> unformed = Party({ME});
    unformed.back() = Send(433, {PARTY, 0});
    ASSERT_TRUE(m_world.Start({{unformed, {}}, {{Send(433, {PARTY, 1})}, {}}})) << m_world.Error();
    FrameId notice = Open(PtRedirectProc, 0, {20, 10}, {300, 100}, 6);
    auto text = [&] {
        FrameId frame = Child(notice, PT_REDIRECT_CHILD_TEXT).id;
        return CodedText(frame, CTL_TEXT_MSG_GET_CODED);
    };
    EXPECT_EQ(text(), TextOf(1225));
    EXPECT_FALSE(Child(notice, PT_REDIRECT_CHILD_BUTTON).shown);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(text(), TextOf(1224));
    EXPECT_TRUE(Child(notice, PT_REDIRECT_CHILD_BUTTON).shown);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Messages that contradict the roster are logged and change nothing: a player or henchman listed twice, a removal
// of one not listed, an invitation of party 0, a hero agent beyond 16 bits, a request result without text.
TEST_F(PartyTest, HostileMessagesAreRefused) {
    Enter(TOWN, MISSION_MAP_OUTPOST);
    ASSERT_TRUE(m_world.Start({{Party({ME}), {}}})) << m_world.Error();
    FrameId window = Window();
    FrameId roster = InviteRoster(window);
    Notes();
    const PartyCliPlayer player = {ME, 0, 1};
    const PartyCliHenchman henchman = {40, u"Kay", 0, 0};
    const PartyCliHero hero = {0x10000, ME, 1, {0, 0}, 0};
    struct Entry {
        uint32_t partyId;
        const void* entry;
    };
    Inside([&] {
        Entry added = {0, &player};
        FrameBroadcastMsg(UI_MSG_PARTY_PLAYER_ADDED, &added, nullptr);
        Entry hired = {0, &henchman};
        FrameBroadcastMsg(UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED, &hired, nullptr);
        FrameBroadcastMsg(UI_MSG_PARTY_HENCHMAN_ENTRY_ADDED, &hired, nullptr);
        Entry far = {0, &hero};
        FrameBroadcastMsg(UI_MSG_PARTY_HERO_ADDED, &far, nullptr);
    });
    Broadcast(UI_MSG_PARTY_PLAYER_REMOVED, {0, 99});
    Broadcast(UI_MSG_PARTY_HENCHMAN_ENTRY_REMOVED, {0, 41});
    Broadcast(UI_MSG_PARTY_INVITE_OUT_ADDED, {0});
    Inside([&] {
        struct {
            uint32_t code, kind;
            const CodedString* text;
        } result = {3, 0, u""};
        FrameBroadcastMsg(UI_MSG_PARTY_REQUEST_RESULT, &result, nullptr);
    });
    Step();
    EXPECT_EQ(Items(roster, PT_ROSTER_CHILD_PLAYERS), std::vector<unsigned>{ME});
    EXPECT_EQ(Items(roster, PT_ROSTER_CHILD_HENCHMEN), std::vector<unsigned>{40});
    EXPECT_EQ(Items(roster, PT_ROSTER_CHILD_INVITES_OUT), std::vector<unsigned>{});
    EXPECT_FALSE(Child(Item(roster, PT_ROSTER_CHILD_PLAYERS, ME), PT_PLAYER_CHILD_HERO_FIRST).id);
    EXPECT_FALSE(Child(Formation(window), PT_FORMATION_CHILD_RESULT_BOX).id);
    EXPECT_EQ(ErrorLines({u"Party: message"}).size(), 7u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The minion roster lists a minion of class flag 0x4000 in its second group and one of flag 0x100 in its first; a
// class with neither is not listed; removing the last of a group hides its header.
TEST_F(PartyTest, MinionGroups) {
    constexpr AgentId PLAYER_AGENT = 30, FIRST = 61, SECOND = 62, NEITHER = 63;
    Enter(EXPLORABLE, MISSION_MAP_GAME);
    std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
    const std::pair<AgentId, uint32_t> minions[] = {{FIRST, 0x100}, {SECOND, 0x4000}, {NEITHER, 0x10}};
    for (uint32_t i = 0; i < 3; ++i) {
        std::vector<PeerValue> fields = PeerWords({i, 1, 2, 3, 4, minions[i].second, 7, 9});
        fields.push_back(PeerText(u"m"));
        steps.push_back(PeerSend(85, fields));
        IAgent::CreateFields agent = AgTestKit::Standing(minions[i].first, CHAR_AGENT_DEF, 200, 200);
        agent.defData = CHAR_CLASS_MONSTER_BASE | i;
        agent.teamToken = 0x7465616D;
        steps.push_back(AgPeerCreate(agent));
        steps.push_back(Send(169, {minions[i].first, 0x7465616D, CHAR_CLASS_MONSTER_BASE | i}));
    }
    std::vector<PeerStep> party = Party({ME});
    steps.insert(steps.end(), party.begin(), party.end());
    ASSERT_TRUE(m_world.Start({{steps, {}}})) << m_world.Error();
    Inside([&] {
        for (auto [agent, flags] : minions)
            PartyCliAddMinion(0, agent);
    });
    FrameId window = Open(PartyMinionsProc, 0, {20, 10}, {300, 300}, 5);
    FrameId roster = Roster(Child(window, PT_MINIONS_CHILD_VIEW).id);
    EXPECT_EQ(Items(roster, PT_MINION_CHILD_LIST_1), std::vector<unsigned>{FIRST});
    EXPECT_EQ(Items(roster, PT_MINION_CHILD_LIST_2), std::vector<unsigned>{SECOND});
    EXPECT_TRUE(Child(roster, PT_MINION_CHILD_HEADER_2).shown);
    Inside([&] { PartyCliRemoveMinion(0, SECOND); });
    Step();
    EXPECT_TRUE(Items(roster, PT_MINION_CHILD_LIST_2).empty());
    EXPECT_FALSE(Child(roster, PT_MINION_CHILD_HEADER_2).shown);
    EXPECT_TRUE(Child(roster, PT_MINION_CHILD_HEADER_1).shown);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace party_test
