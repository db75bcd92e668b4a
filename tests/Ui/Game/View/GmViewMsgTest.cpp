// The game state's UI messages as the in-game view turns them into HUD changes: the windows the game opens, the
// camera query, death, the error text, the template windows, the vendor and the observer's registrations.
#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "Account/Cli/AccountCliForTest.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Services/PostProc/PostProcInt.h"
#include "Engine/Text/Text.h"
#include "Friend/Friend.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Agents/GmPetCommander.h"
#include "Ui/Game/Camera/GmCam.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Common/GmWalk.h"
#include "Ui/Game/Controls/UiCtlDistrict.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Hud/GmWeaponBar.h"
#include "Ui/Game/Items/GmTrade.h"
#include "Ui/Game/Mission/GmVote.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/Score/Score.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmDeckBuilder.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/Game/View/GmView.h"
#include "Ui/Game/View/GmViewLocal.h"
#include "Ui/Ui.h"

namespace gm_view_msg_test {

constexpr AgentId SPEAKER = 40;
constexpr unsigned BUBBLE = GM_VIEW_RANGE_SPEECH + SPEAKER;

class GmViewMsgTest : public GmTestWorld {
protected:
    FrameId Open(unsigned dialog) {
        FrameId frame = 0;
        Inside([&] { frame = DialogGetFrame(m_view, dialog); });
        return frame;
    }
    void Send(unsigned msgId, const void* data, void* result = nullptr) {
        Inside([&] { FrameBroadcastMsg(msgId, data, result); });
    }
    unsigned Errors() {
        unsigned count = 0;
        for (const std::string& line : LogLines())
            count += line.find("GmView: UI message") != std::string::npos;
        return count;
    }
};

// Each message opens its window (a dialog row): both stylist codes alike.
TEST_F(GmViewMsgTest, WindowsTheGameOpens) {
    MakeView();
    const struct {
        unsigned msgId;
        unsigned dialog;
    } cases[] = {{UI_MSG_OPEN_HAIR_STYLE, 15}, {UI_MSG_OPEN_HAIR_STYLE2, 15},   {UI_MSG_OPEN_MERCENARY_ROSTER, 24},
                 {UI_MSG_OPEN_AUTO_TOURN, 9},  {UI_MSG_ANNOUNCEMENT, 7},        {UI_MSG_OPEN_ACCOUNT_STORAGE, 18},
                 {UI_MSG_OPEN_FEAT_BOARD, 12}, {UI_MSG_SKILL_CAPTURE_OPEN, 44}, {UI_MSG_SKILL_PLACE_OPEN, 45}};
    const uint32_t boss = 3, skill = 1;
    const CharTransactionLists offer = {0, 1, &boss, 1, &skill};
    for (const auto& c : cases) {
        const uint32_t payload[3] = {1, 2, 0};
        const void* data = payload;
        if (c.msgId == UI_MSG_SKILL_CAPTURE_OPEN) data = &offer;
        if (c.msgId == UI_MSG_ANNOUNCEMENT) Inside([&] { data = TextEncodeId(1); }); // the window shows the text
        Send(c.msgId, data);
        EXPECT_NE(Open(c.dialog), 0u) << std::hex << c.msgId;
        Inside([&] { GmViewShowDialog(m_view, c.dialog, false, 0); });
    }
    // The toggle opens the automated tournament window, and closes it when open.
    Send(UI_MSG_TOGGLE_AUTO_TOURN, nullptr);
    EXPECT_NE(Open(9), 0u);
    Send(UI_MSG_TOGGLE_AUTO_TOURN, nullptr);
    EXPECT_EQ(Open(9), 0u);
}

// The game server's store window request becomes the root's pending store request, which offers the store.
TEST_F(GmViewMsgTest, StoreRequestIsOffered) {
    MakeView();
    Send(UI_MSG_OPEN_STORE_REQUEST, nullptr);
    uint32_t pending = 0;
    Send(UI_MSG_STORE_REQUEST_QUERY, nullptr, &pending);
    EXPECT_EQ(pending, 1u);
}

// A bar's deck builder button and the start menu's item open the deck builder (row 10) with its content.
TEST_F(GmViewMsgTest, DeckBuilderOpens) {
    MakeView();
    const uint32_t agent[1] = {0};
    Send(UI_MSG_OPEN_DECK_BUILDER, agent);
    FrameId window = Open(10);
    ASSERT_NE(window, 0u);
    Inside([&] {
        EXPECT_NE(FrameGetChild(window, DECK_BUILDER_CHILD_SKILLS), 0u);
        GmViewShowDialog(m_view, 10, false, 0);
        EXPECT_EQ(DialogGetFrame(m_view, 10), 0u);
        GmViewOpenStartMenuItem(m_view, 2);
        EXPECT_NE(FrameGetChild(DialogGetFrame(m_view, 10), DECK_BUILDER_CHILD_SKILLS), 0u);
    });
}

// The credits open once as a dialog (child 3) and roll once on the mission's reply (child 2); a book opening closes
// the interaction windows first, and a book the bags do not hold leaves no book window (child 10).
TEST_F(GmViewMsgTest, CreditsAndBook) {
    MakeView();
    Inside([&] {
        FrameBroadcastMsg(UI_MSG_OPEN_CREDITS, nullptr, nullptr);
        FrameId credits = FrameGetChild(m_view, 3);
        EXPECT_NE(credits, 0u);
        FrameBroadcastMsg(UI_MSG_OPEN_CREDITS, nullptr, nullptr);
        EXPECT_EQ(FrameGetChild(m_view, 3), credits);
        const uint32_t chapter[1] = {2};
        FrameBroadcastMsg(UI_MSG_MISSION_REPLY, chapter, nullptr);
        FrameId rolling = FrameGetChild(m_view, 2);
        EXPECT_NE(rolling, 0u);
        FrameBroadcastMsg(UI_MSG_MISSION_REPLY, chapter, nullptr);
        EXPECT_EQ(FrameGetChild(m_view, 2), rolling);

        const CharNpcInteract talk = {1, SPEAKER, TextEncodeId(5)};
        FrameBroadcastMsg(UI_MSG_NPC_INTERACT_OPEN, &talk, nullptr);
        EXPECT_NE(DialogGetFrame(m_view, 25), 0u);
        const uint32_t book[2] = {77, 0};
        FrameBroadcastMsg(UI_MSG_BOOK_OPEN, book, nullptr);
        EXPECT_EQ(DialogGetFrame(m_view, 25), 0u);
        EXPECT_EQ(FrameGetChild(m_view, 10), 0u);
    });
}

// An NPC's conversation closes the other interaction windows; a line without text ends it, and so does the player
// stopping while another agent is the target.
TEST_F(GmViewMsgTest, NpcInteraction) {
    MakeView();
    Inside([&] {
        const CharNpcInteract talk = {1, SPEAKER, TextEncodeId(5)}, end = {1, SPEAKER, nullptr};
        const PartyContextMenuCreate menu = {TextEncodeId(6), TextEncodeId(7), TextEncodeId(8), {1, 2, 3}};
        GmViewShowDialog(m_view, 28, true, (uintptr_t)&menu);
        FrameBroadcastMsg(UI_MSG_NPC_INTERACT_OPEN, &talk, nullptr);
        EXPECT_EQ(DialogGetFrame(m_view, 28), 0u);
        EXPECT_NE(DialogGetFrame(m_view, 25), 0u);
        FrameBroadcastMsg(UI_MSG_NPC_INTERACT_OPEN, &end, nullptr);
        EXPECT_EQ(DialogGetFrame(m_view, 25), 0u);
        FrameBroadcastMsg(UI_MSG_NPC_INTERACT_OPEN, &talk, nullptr);
        FrameBroadcastMsg(UI_MSG_PLAYER_AGENT_RESET, nullptr, nullptr);
        EXPECT_EQ(DialogGetFrame(m_view, 25), 0u);
    });
}

// A trade asked for while one is open is logged and dropped; a partner without an agent opens nothing.
TEST_F(GmViewMsgTest, TradeRequests) {
    MakeView();
    const uint32_t request[2] = {1, 3};
    Send(UI_MSG_TRADE_REQUEST, request);
    EXPECT_EQ(Open(DLG_TRADE), 0u);
    FrameId trade = 0;
    Inside([&] { trade = GmViewShowDialog(m_view, DLG_TRADE, true, (uintptr_t)request); });
    unsigned before = Errors();
    Send(UI_MSG_TRADE_REQUEST, request);
    EXPECT_EQ(Errors(), before + 1);
    EXPECT_EQ(Open(DLG_TRADE), trade);
    uint32_t partner = 0;
    Inside([&] { FrameSendMsg(trade, GM_TRADE_MSG_GET_PARTNER, nullptr, &partner); });
    EXPECT_EQ(partner, 3u);
}

// The weapon bar's key actions reach the bar (HUD child 0x7d): a set by number, cycling forward, backwards with
// Shift, and the next and previous set.
TEST_F(GmViewMsgTest, WeaponSetKeys) {
    MakeView();
    static std::vector<std::string> s_heard;
    s_heard.clear();
    struct Listener {
        static unsigned Proc(const FrameMsgHdr* hdr, void* data, void* result) {
            if (hdr->msgId == GM_WEAPON_BAR_MSG_ACTIVATE || hdr->msgId == GM_WEAPON_BAR_MSG_CYCLE)
                s_heard.push_back(std::to_string(hdr->msgId) + " " + std::to_string((uintptr_t)data));
            return FrameDefProc(hdr, data, result);
        }
    };
    Inside([&] {
        FrameId bar = FrameGetChild(m_view, 0x7d);
        ASSERT_TRUE(bar);
        FrameAddClass(bar, Listener::Proc, 0);
        const FrameMsgKey keys[] = {{129, 0, 0}, {132, 0, 0}, {134, 0, 0}, {134, 0, KEY_MOD_SHIFT},
                                    {315, 0, 0}, {316, 0, 0}};
        for (const FrameMsgKey& key : keys) {
            FrameMsgHdr hdr = {m_view, FRAME_MSG_KEY_DOWN, nullptr, 0, 0, 0};
            GmViewProc(&hdr, (void*)&key, nullptr);
        }
    });
    EXPECT_EQ(s_heard, (std::vector<std::string>{"84 0", "84 3", "85 1", "85 0", "85 1", "85 0"}));
}

// The score summary is made once and then told each new summary.
TEST_F(GmViewMsgTest, ScoreSummary) {
    MakeView();
    Inside([&] {
        const ScoreSummaryPayload summary = {1, TextEncodeId(5), 2, TextEncodeId(6)};
        FrameBroadcastMsg(UI_MSG_SCORE_SUMMARY, &summary, nullptr);
        FrameBroadcastMsg(UI_MSG_SCORE_SUMMARY, &summary, nullptr);
    });
    std::vector<unsigned> children = Children(m_view);
    EXPECT_EQ(std::count(children.begin(), children.end(), 111u), 1);
    // Centred, its top 95 units under the view's top edge (y grows upward), at most four tenths of the view wide.
    Steps(2);
    Vec2 size = {};
    Inside([&] { FrameGetRect(m_view, nullptr, &size, nullptr, nullptr); });
    std::vector<float> rect = Rect(111);
    EXPECT_NEAR(rect[1] + rect[3], size.y - 95, 0.5f);
    EXPECT_NEAR(rect[0], (size.x - rect[2]) / 2, 0.5f);
    EXPECT_LE(rect[2], 0.4f * size.x + 0.5f);
}

// The click preferences follow at once; the health flash fades out and goes.
TEST_F(GmViewMsgTest, PreferencesAndHealthFlash) {
    MakeView();
    Inside([] {
        PrefSetFlag(21, 0);
        PrefSetFlag(23, 1);
    });
    Send(UI_MSG_PREF_FLAG_CHANGED, std::vector<uint32_t>{21, 0}.data());
    Send(UI_MSG_PREF_FLAG_CHANGED, std::vector<uint32_t>{23, 1}.data());
    EXPECT_TRUE(IGmView::s_view.flags & IGmView::FLAG_CLICK_SELECTS_ONLY);
    EXPECT_FALSE(IGmView::s_view.flags & IGmView::FLAG_NO_CLICK_WALK);

    const uint32_t flash[2] = {0xFFFF0000, 1};
    Send(UI_MSG_HEALTH_CHANGE_TEXT, flash);
    EXPECT_TRUE(Shown(9));
    for (unsigned i = 0; i < 6; ++i) {
        Elapse(100);
        Step();
    }
    Inside([&] { EXPECT_EQ(FrameGetChild(m_view, 9), 0u); });
}

TEST_F(GmViewMsgTest, CameraViewQueryAndDeath) {
    MakeView();
    Vec3 position = {1, 1, 1}, target = {2, 2, 2}, expectPosition, expectTarget;
    float fov = -1, expectFov;
    struct {
        Vec3* position;
        Vec3* target;
        float* fov;
    } query = {&position, &target, &fov};
    Send(UI_MSG_CAMERA_VIEW_QUERY, &query);
    Inside([&] { GmCamGetView(&expectPosition, &expectTarget, &expectFov); });
    EXPECT_EQ(position.x, expectPosition.x);
    EXPECT_EQ(target.y, expectTarget.y);
    EXPECT_EQ(fov, expectFov);

    Send(UI_MSG_PLAYER_DEATH, nullptr);
    Inside([] { EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_DEATH), 1u); });
    Send(UI_MSG_PLAYER_RESURRECT, nullptr);
    Inside([] { EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_DEATH), 0u); });
}

// A channel-7 text shows as "TxtError" (child 4), replaced by the next; other channels show nothing.
TEST_F(GmViewMsgTest, ErrorTextPopup) {
    MakeView();
    Inside([&] {
        const CharChatText other = {3, TextEncodeId(5), 0};
        FrameBroadcastMsg(UI_MSG_CHAT_LOG_TEXT, &other, nullptr);
        EXPECT_EQ(FrameGetChild(m_view, 4), 0u);
        const CharChatText error = {7, TextEncodeId(5), 0};
        FrameBroadcastMsg(UI_MSG_CHAT_LOG_TEXT, &error, nullptr);
        FrameBroadcastMsg(UI_MSG_CHAT_LOG_TEXT, &error, nullptr);
    });
    EXPECT_EQ(Find(u"TxtError") != 0, true);
    std::vector<unsigned> children = Children(m_view);
    EXPECT_EQ(std::count(children.begin(), children.end(), 4u), 1);
}

// A code window asked for while open is closed and made again with the payload; a type the view does not know is
// logged and dropped.
TEST_F(GmViewMsgTest, TemplateWindows) {
    MakeView();
    TArray<char16_t> text;
    text.Add(0);
    const UiMsgTemplateCodeOpen open = {0, 0, &text, nullptr}; // type 0: kind 1, the skill code window
    Send(UI_MSG_TEMPLATE_CODE_OPEN, &open);
    FrameId first = Open(48);
    ASSERT_NE(first, 0u);
    Send(UI_MSG_TEMPLATE_CODE_OPEN, &open);
    EXPECT_NE(Open(48), 0u);
    Inside([&] { EXPECT_FALSE(FrameIsValid(first)); });
    uint32_t shown = 0;
    Send(UI_MSG_TEMPLATE_DIALOG_IS_SHOWN, (const void*)(uintptr_t)1, &shown);
    EXPECT_EQ(shown, 1u);
    Send(UI_MSG_TEMPLATE_DIALOG_CLOSE, (const void*)(uintptr_t)1);
    EXPECT_EQ(Open(48), 0u);

    unsigned before = Errors();
    const UiMsgTemplateCodeOpen bad = {0, 2, &text, nullptr};
    Send(UI_MSG_TEMPLATE_CODE_OPEN, &bad);
    EXPECT_EQ(Errors(), before + 1);
    EXPECT_EQ(Open(47), 0u);
    EXPECT_EQ(Open(48), 0u);
}

// Service 8 turns an open small vendor big without a new title; each opening reaches the window.
TEST_F(GmViewMsgTest, VendorTurnsBig) {
    MakeView();
    CharTransactionOpen open = {};
    open.service = 1;
    Send(UI_MSG_TRANSACTION_OPEN, &open);
    FrameId vendor = Open(55);
    ASSERT_NE(vendor, 0u);
    std::u16string title;
    Inside([&] {
        EXPECT_EQ(FrameGetUserData(vendor), 0u);
        title = FrameGetTitle(vendor);
    });
    open.service = 8;
    Send(UI_MSG_TRANSACTION_OPEN, &open);
    EXPECT_EQ(Open(55), vendor);
    Inside([&] {
        EXPECT_EQ(FrameGetUserData(vendor), 1u);
        EXPECT_EQ(std::u16string(FrameGetTitle(vendor)), title);
    });
}

// An observer's view hears the show-map message (the world map window opens), a player's does not.
TEST_F(GmViewMsgTest, ObserverRegistersShowMap) {
    MakeView();
    Send(UI_MSG_PARTY_SHOW_MAP, nullptr);
    EXPECT_EQ(Open(23), 0u);
    Inside([&] {
        FrameDestroy(m_view);
        MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER;
    });
    MakeView();
    Send(UI_MSG_PARTY_SHOW_MAP, nullptr);
    EXPECT_NE(Open(23), 0u);
    Inside([] { MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER; });
}

// Speech on channels 1 and 11 without the flag bubbles over the speaker for 3 s; none while a cinematic runs, none
// for an agent id out of the child code range (logged).
TEST_F(GmViewMsgTest, SpeechBubbles) {
    MakeView();
    const struct {
        uint32_t channel, flag;
        bool bubble;
    } cases[] = {{1, 0, true}, {11, 0, true}, {1, 1, false}, {2, 0, false}};
    for (const auto& c : cases) {
        Inside([&] {
            GmViewDestroyAllChildren(m_view, BUBBLE);
            const CharChatSpeech speech = {c.channel, TextEncodeId(5), nullptr, SPEAKER, c.flag};
            FrameBroadcastMsg(UI_MSG_CHAT_LOG_SPEECH, &speech, nullptr);
            EXPECT_EQ(FrameGetChild(m_view, BUBBLE) != 0, c.bubble) << c.channel << " " << c.flag;
        });
    }
    Inside([&] {
        GmViewDestroyAllChildren(m_view, BUBBLE);
        const CharSpeechBubble bubble = {SPEAKER, TextEncodeId(5), {0, 0}};
        FrameBroadcastMsg(UI_MSG_CINEMATIC_START, nullptr, nullptr);
        FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &bubble, nullptr);
        EXPECT_EQ(FrameGetChild(m_view, BUBBLE), 0u);
        FrameBroadcastMsg(UI_MSG_CINEMATIC_END, nullptr, nullptr);
        FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &bubble, nullptr);
        FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &bubble, nullptr);
        std::vector<unsigned> children = Children(m_view);
        EXPECT_EQ(std::count(children.begin(), children.end(), BUBBLE), 1);
    });
    unsigned before = Errors();
    Inside([&] {
        const CharSpeechBubble far = {1u << 24, TextEncodeId(5), {0, 0}};
        FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &far, nullptr);
    });
    EXPECT_EQ(Errors(), before + 1);
}

// A dialogue line for a frame the player hid is hero speech in the chat log; an observer has no dialogue frame:
// the line is logged and dropped.
TEST_F(GmViewMsgTest, DialogueLines) {
    Inside([] { PrefSetWindowVisible(0, false); }); // the primary dialogue frame's preference
    MakeView();
    Inside([&] {
        UiMsgRecorder recorder(m_view, {{UI_MSG_CHAT_LOG_SPEECH, 1}});
        const CharAgentDialogue line = {SPEAKER, u"speaker", TextEncodeId(5), 0, 1};
        FrameBroadcastMsg(UI_MSG_AGENT_DIALOGUE, &line, nullptr);
        EXPECT_EQ(recorder.records, (std::vector<UiMsgRecorder::Record>{{UI_MSG_CHAT_LOG_SPEECH, {11}}}));
        FrameDestroy(m_view);
        MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER;
    });
    MakeView();
    unsigned before = Errors();
    Inside([&] {
        const CharAgentDialogue line = {SPEAKER, u"speaker", TextEncodeId(5), 0, 1};
        FrameBroadcastMsg(UI_MSG_AGENT_DIALOGUE, &line, nullptr);
        MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
    });
    EXPECT_EQ(Errors(), before + 1);
}

// The local player's hero leaves: its commander window is asked to close and its record goes; a hero without a
// record, an unknown search party and an AI mode past the table are each logged once and change nothing.
TEST_F(GmViewMsgTest, CommandersAndHostileRecords) {
    constexpr uint32_t HERO = 5, SLOT = 2;
    MakeView();
    Inside([&] {
        GmContext* context = GmContextGet();
        context->heroCommanders.Trunc(0);
        context->heroCommanders.Add({0xFFFFFFFF, SLOT, HERO});
        context->heroCommanderSlot[SLOT] = HERO;
        GmViewShowDialog(m_view, SLOT, true, 0);
        const uint32_t removed[4] = {1, 77, MissionCliGetPlayerId(), HERO};
        FrameBroadcastMsg(UI_MSG_PARTY_HERO_REMOVED, removed, nullptr);
        EXPECT_EQ(DialogGetFrame(m_view, SLOT), 0u);
        EXPECT_EQ(context->heroCommanders.Count(), 0u);
        EXPECT_EQ(context->heroCommanderSlot[SLOT], 0u);
    });
    unsigned before = Errors();
    Inside([&] {
        UiMsgRecorder recorder(m_view, {{UI_MSG_CHAT_LOG_TEXT, 1}});
        FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_CLOSE, (const void*)(uintptr_t)HERO, nullptr);
        const uint32_t mark[2] = {999, 1};
        FrameBroadcastMsg(UI_MSG_PARTY_SEARCH_MARK_SET, mark, nullptr);
        const HeroEntry hero = {SPEAKER, HERO, 0, 3, {}, 0};
        FrameBroadcastMsg(UI_MSG_HERO_AI_MODE, &hero, nullptr);
        EXPECT_TRUE(recorder.records.empty());
    });
    EXPECT_EQ(Errors(), before + 3);
}

// A pet's commander button asks for its window: the pet of the controlled character opens row 31 showing that pet,
// and asking to deselect it closes the window that shows it; a pet the character client does not hold is logged.
TEST_F(GmViewMsgTest, PetCommanderOpensAndCloses) {
    constexpr AgentId PET = 61, STRAY = 62;
    constexpr unsigned PET_COMMANDER = 31;
    MakeView();
    Inside([&] { CharCliOnPetAdd(PET, CharCliAgentGetControlled(), u"Wolf", 0, 0, 0); });
    Send(UI_MSG_TEAM_AGENT_COMMAND, (const void*)(uintptr_t)PET);
    FrameId window = Open(PET_COMMANDER);
    ASSERT_TRUE(window);
    uint32_t shown = 0;
    Inside([&] { FrameSendMsg(window, GM_PET_COMMANDER_MSG_GET_PET, nullptr, &shown); });
    EXPECT_EQ(shown, PET);
    Send(UI_MSG_TEAM_AGENT_SELECT, (const void*)(uintptr_t)STRAY);
    EXPECT_TRUE(Open(PET_COMMANDER));
    Send(UI_MSG_TEAM_AGENT_SELECT, (const void*)(uintptr_t)PET);
    EXPECT_FALSE(Open(PET_COMMANDER));
    unsigned before = Errors();
    Send(UI_MSG_TEAM_AGENT_COMMAND, (const void*)(uintptr_t)STRAY);
    EXPECT_EQ(Errors(), before + 1);
    EXPECT_FALSE(Open(PET_COMMANDER));
}

// The view keeps the skill lists' attribute rule: on its start it syncs the controlled character and every hero, and
// a hero's first point in an attribute opens the deck builder's group while the last closes it. An agent the lists
// have no user for (not in the hero table) is left out: ignored on an attribute change, logged when named as a
// joining hero of the local player (agent 0 silently), never fatal.
TEST_F(GmViewMsgTest, SkillListsFollowAttributes) {
    constexpr uint32_t HERO = 5;
    constexpr AgentId HERO_AGENT = 30, STRANGER = 31;
    constexpr unsigned DECK = GM_CTL_SKILL_LIST_PREF_DECK_BUILDER, BY_ATTRIBUTE = SKILL_LIST_SORT_ATTRIBUTE;
    auto skillListErrors = [&] {
        unsigned count = 0;
        for (const std::string& line : LogLines())
            count += line.find("Skill list sync") != std::string::npos;
        return count;
    };
    Inside([&] {
        GmCtlSkListContextClear();
        HeroData data = {};
        data.hero = HERO;
        CharCliOnHeroDataAdd(data, false, false);
        CharCliOnHeroActivate(HERO, HERO_AGENT, 0, 0);
        for (AgentId agent : {HERO_AGENT, STRANGER})
            CharCliOnAttribStateCreate(agent, 10, 0);
        CharCliOnAttrib(HERO_AGENT, 3, 1, 1); // before the view: its start brings it in
    });
    MakeView();
    Inside([&] {
        EXPECT_TRUE(SkillListContext::IsGroupOpen(HERO_AGENT, DECK, BY_ATTRIBUTE, 3));
        UiMsgRecorder recorder(m_view, {{UI_MSG_SKILL_LIST_GROUP_OPEN_CHANGED, 5}});
        CharCliOnAttrib(HERO_AGENT, 12, 1, 1);
        EXPECT_TRUE(SkillListContext::IsGroupOpen(HERO_AGENT, DECK, BY_ATTRIBUTE, 12));
        CharCliOnAttrib(HERO_AGENT, 12, 2, 2);
        CharCliOnAttrib(HERO_AGENT, 12, 0, 0);
        EXPECT_FALSE(SkillListContext::IsGroupOpen(HERO_AGENT, DECK, BY_ATTRIBUTE, 12));
        CharCliOnAttrib(STRANGER, 12, 1, 1);
        const uint32_t me = MissionCliGetPlayerId();
        for (AgentId agent : {STRANGER, AgentId(0)}) {
            const PartyCliHero hero = {agent, me, HERO + 1, {}, 0};
            const PtEntryMsg msg = {1, &hero};
            FrameBroadcastMsg(UI_MSG_PARTY_HERO_ADDED, &msg, nullptr);
        }
        EXPECT_EQ(recorder.records,
                  (std::vector<UiMsgRecorder::Record>{
                      {UI_MSG_SKILL_LIST_GROUP_OPEN_CHANGED, {HERO_AGENT, DECK, BY_ATTRIBUTE, 12, 1}},
                      {UI_MSG_SKILL_LIST_GROUP_OPEN_CHANGED, {HERO_AGENT, DECK, BY_ATTRIBUTE, 12, 0}}}));
    });
    EXPECT_EQ(skillListErrors(), 1u);
    Inside([] { GmCtlSkListContextClear(); });
}

// A state value's screen effect: its entry's range, levels and tint scaled by the strength (squared past the first
// entry) and faded in over a second; strength 0 fades out; an unknown entry, or a chain without effects, changes
// nothing.
TEST_F(GmViewMsgTest, StateValueScreenEffects) {
    using IPostProc::g_state;
    ASSERT_TRUE(EnterMap());
    struct Case {
        uint32_t index;
        float x;
        float range[2], levels[3], tint, color[3];
    };
    const Case cases[] = {
        {0, 1.0f, {0.6f, 1.01f}, {0.015f, 3.4f, 2}, 0.75f, {0, 92 / 255.0f, 1}},
        {2, 0.5f, {0.15f, 1.0025f}, {0.0025f, 2.5757f, 0.5f}, 0.25f, {67 / 255.0f, 149 / 255.0f, 0}},
    };
    Inside([] {
        PostProcClearFades();
        g_state.enabledMask = POST_EFFECT_COLOR;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const uint32_t msg[2] = {c.index, std::bit_cast<uint32_t>(c.x)};
        Send(UI_MSG_CHAR_VALUE_FIFTHS, msg);
        Inside([&] {
            for (unsigned i = 0; i < 2; ++i)
                EXPECT_FLOAT_EQ(g_state.range.target[i], c.range[i]);
            for (unsigned i = 0; i < 3; ++i) {
                EXPECT_FLOAT_EQ(g_state.levels[i], c.levels[i]);
                EXPECT_FLOAT_EQ(g_state.tint.target[i], c.color[i]);
            }
            EXPECT_FLOAT_EQ(g_state.grade.target[0], c.tint);
            EXPECT_EQ(g_state.grade.target[1], 1.0f);
            EXPECT_EQ(g_state.master.target, 1.0f);
            EXPECT_EQ(g_state.master.smoothTime, 1.0f);
        });
    }
    LogLines();
    const uint32_t unknown[2] = {4, std::bit_cast<uint32_t>(1.0f)};
    Send(UI_MSG_CHAR_VALUE_FIFTHS, unknown);
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("Screen effect 4") != std::string::npos; }),
              1);
    const uint32_t off[2] = {2, 0};
    Inside([] { g_state.enabledMask = 0; });
    Send(UI_MSG_CHAR_VALUE_FIFTHS, off);
    Inside([] { EXPECT_EQ(g_state.master.target, 1.0f); });
    Inside([] { g_state.enabledMask = POST_EFFECT_COLOR; });
    Send(UI_MSG_CHAR_VALUE_FIFTHS, off);
    Inside([] {
        EXPECT_EQ(g_state.master.target, 0.0f);
        EXPECT_FLOAT_EQ(g_state.range.target[0], 0.15f);
        g_state.enabledMask = 0;
        PostProcClearFades();
    });
}

// One marker per team group, over its owner: a player alone shows its name label, an owner of two the count and
// icon, a member none; the local player gets none; a group that loses a member counts again; on a world-1 map or
// in an outpost nothing is made; a view made while they stand in the map marks them at once.
TEST_F(GmViewMsgTest, PartyMarkersFollowTeamGroups) {
    constexpr uint32_t ME = 3, ALONE = 4, OWNER = 5, MEMBER = 6;
    constexpr AgentId MY_AGENT = 20, FIRST_AGENT = 21;
    uint32_t open = MISSIONS, quiet = MISSIONS;
    for (uint32_t id = 0; id < MISSIONS; ++id) {
        const MissionClientData* data = ConstMissionGetClientData(id);
        if (!data) continue;
        if (open == MISSIONS && data->world > 1 && data->type != 13 && data->type != 19 && !(data->flags & 0x80010))
            open = id;
        if (quiet == MISSIONS && data->world == 1) quiet = id;
    }
    ASSERT_LT(open, MISSIONS);
    ASSERT_LT(quiet, MISSIONS);
    ASSERT_TRUE(EnterMap(open));
    std::optional<AgTestKit> kit;
    StandControlled(&kit, ME, MY_AGENT);
    auto agentOf = [](uint32_t player) { return FIRST_AGENT + player - ALONE; };
    Inside([&] {
        for (uint32_t player : {ALONE, OWNER, MEMBER}) {
            CharCliPlayerSet(player, agentOf(player), {}, u"Other");
            IAgent::CreateFields fields = AgTestKit::Standing(agentOf(player), CHAR_AGENT_DEF, 300, 100);
            fields.defData = 0x30000000 | player;
            ASSERT_TRUE(kit->Create(fields));
        }
        kit->Deliver();
    });
    // Per player: 0 no marker, 1 the name label, 2 the count with the icon.
    auto marker = [&](uint32_t player) {
        int shown = 0;
        Inside([&] {
            const AgentId agent = player == ME ? MY_AGENT : agentOf(player);
            const FrameId frame = FrameGetChild(m_view, GM_VIEW_RANGE_PARTY_ICONS + agent);
            shown = !frame ? 0 : FrameGetChild(frame, 5) ? 1 : 2;
        });
        return shown;
    };
    Inside([&] {
        for (AgentId agent : {MY_AGENT, FIRST_AGENT, FIRST_AGENT + 1, FIRST_AGENT + 2})
            FrameBroadcastMsg(UI_MSG_AGENT_VIEW_CREATED, (const void*)(uintptr_t)agent, nullptr);
    });
    EXPECT_EQ(marker(ME), 0);
    EXPECT_EQ(marker(ALONE), 1);
    Inside([&] {
        CharCliOnPlayerGroup(OWNER, 0);
        CharCliOnPlayerJoinGroup(OWNER, OWNER);
        CharCliOnPlayerJoinGroup(MEMBER, OWNER);
    });
    EXPECT_EQ(marker(OWNER), 2);
    EXPECT_EQ(marker(MEMBER), 0);
    Inside([&] { CharCliOnPlayerJoinGroup(MEMBER, MEMBER); });
    EXPECT_EQ(marker(OWNER), 1);
    EXPECT_EQ(marker(MEMBER), 1);
    for (int outpost : {0, 1}) {
        Inside([&] {
            if (outpost)
                MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;
            else
                MissionCliContextGet()->missionId = quiet;
            FrameBroadcastMsg(UI_MSG_AGENT_TEAM_CHANGED, (const void*)(uintptr_t)ALONE, nullptr);
            FrameBroadcastMsg(UI_MSG_AGENT_VIEW_CREATED, (const void*)(uintptr_t)agentOf(ALONE), nullptr);
            MissionCliContextGet()->missionId = open;
            MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
        });
        EXPECT_EQ(marker(ALONE), 1) << outpost; // left as it was: nothing is made or removed there
    }
    Inside([&] {
        GmViewDestroyAllChildren(m_view, GM_VIEW_RANGE_PARTY_ICONS + agentOf(ALONE));
        MissionCliContextGet()->missionId = quiet;
        FrameBroadcastMsg(UI_MSG_AGENT_VIEW_CREATED, (const void*)(uintptr_t)agentOf(ALONE), nullptr);
        MissionCliContextGet()->missionId = open;
    });
    EXPECT_EQ(marker(ALONE), 0);
    // A view made again while the players stand in the map marks them at once, with no message about them.
    Inside([&] {
        FrameDestroy(m_view);
        m_view = FrameCreate(m_game, 0x80, 6, GmViewProc, 0, nullptr); // the game screen's view child
    });
    EXPECT_EQ(marker(ME), 0);
    EXPECT_EQ(marker(ALONE), 1);
    EXPECT_EQ(marker(OWNER), 1);
    EXPECT_EQ(marker(MEMBER), 1);
    Inside([&] { kit.reset(); });
}

// The controlled character's buffs reach the camera (a pair-view skill on a pair map turns the pair mode on), another
// agent's do not; the skill bar's question whether actions are suppressed is answered from the view.
TEST_F(GmViewMsgTest, CameraBuffsAndActionSuppression) {
    constexpr AgentId ME = 20, OTHER = 21;
    constexpr uint32_t PAIR_MISSION = 687, PAIR_SKILL = 2310;
    ASSERT_TRUE(EnterMap());
    std::optional<AgTestKit> kit;
    StandControlled(&kit, 3, ME);
    Inside([&] {
        MissionCliContextGet()->missionId = PAIR_MISSION;
        CharCliOnBuffTargetAdd(OTHER, 0, PAIR_SKILL, 0, 7);
        EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_PAIR), 0u);
        CharCliOnBuffTargetAdd(ME, 0, PAIR_SKILL, 0, 8);
        EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_PAIR), 1u);
        FrameBroadcastMsg(UI_MSG_BUFF_REMOVED, (const void*)(uintptr_t)8, nullptr);
        EXPECT_EQ(GmCamGetModeFlag(GM_CAM_MODE_PAIR), 0u);
        MissionCliContextGet()->missionId = 1;
        for (bool suppress : {true, false}) {
            if (suppress)
                IGmView::s_view.flags |= IGmView::FLAG_SUPPRESS_ACTIONS;
            else
                IGmView::s_view.flags &= ~IGmView::FLAG_SUPPRESS_ACTIONS;
            uint32_t answer = 7;
            FrameBroadcastMsg(UI_MSG_QUERY_SUPPRESS_ACTIONS, nullptr, &answer);
            EXPECT_EQ(answer, suppress ? 1u : 0u);
        }
        kit.reset();
    });
}

// The chat lines broadcast while it lives: channel and coded words.
struct ChatLines {
    explicit ChatLines(FrameId parent) : frame(FrameCreate(parent, 0, 999, Proc, 0, nullptr)) {
        s_lines = &lines;
        FrameRegisterMsg(frame, UI_MSG_CHAT_LOG_TEXT);
    }
    ~ChatLines() {
        s_lines = nullptr;
        FrameDestroy(frame);
    }
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        const CharChatText* text = (const CharChatText*)data;
        if (hdr->msgId == UI_MSG_CHAT_LOG_TEXT && s_lines) s_lines->push_back({text->channel, text->text});
        return 0;
    }
    FrameId frame;
    std::vector<std::pair<unsigned, std::u16string>> lines;
    inline static std::vector<std::pair<unsigned, std::u16string>>* s_lines = nullptr;
};

// A guild's invitation is a notice naming the guild, an alliance's the tag and name, another kind none; an item
// whose data changed or whose files arrived has its icon released for every window that shows it.
TEST_F(GmViewMsgTest, GuildInvitesAndItemIcons) {
    MakeView();
    const struct {
        uint32_t kind;
        const char16_t* shown; // null: no notice
    } cases[] = {{0, u"Wardens"}, {1, u"WARD"}, {2, u"Keeper"}, {3, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Inside([&] {
            GuildCliInvite invite = {};
            StrCopy(invite.guildName, u"Wardens", 32);
            StrCopy(invite.tag, u"WARD", 5);
            StrCopy(invite.name, u"Keeper", 32);
            invite.kind = c.kind;
            const GuildCliInvite* record = &invite;
            ChatLines chat(m_view);
            FrameBroadcastMsg(UI_MSG_GUILD_INVITE_ADDED, &record, nullptr);
            ASSERT_EQ(chat.lines.size(), c.shown ? 1u : 0u);
            if (!c.shown) return;
            EXPECT_EQ(chat.lines[0].first, 10u);
            EXPECT_NE(chat.lines[0].second.find(c.shown), std::u16string::npos);
        });
    }
    Inside([&] {
        UiMsgRecorder recorder(m_view, {{UI_MSG_ICON_RELEASED, 1}});
        for (unsigned msgId : {UI_MSG_ITEM_CHANGED, UI_MSG_ITEM_RECEIVED}) {
            const uint32_t item = 77;
            FrameBroadcastMsg(msgId, &item, nullptr);
        }
        const std::vector<UiMsgRecorder::Record> expected = {{UI_MSG_ICON_RELEASED, {77}},
                                                             {UI_MSG_ICON_RELEASED, {77}}};
        EXPECT_EQ(recorder.records, expected);
    });
}

// An account feature's update names the uses left of its unlock type on the notices' channel (text 1728 with the
// count and the type's name); a feature of no unlock type, an unlock type with no uses left or an update without a
// record says nothing.
TEST_F(GmViewMsgTest, AccountFeatureUpdateNamesTheUsesLeft) {
    MakeView();
    const struct {
        uint32_t feature;
        uint32_t left;
        bool notice;
    } cases[] = {{36, 3, true}, {44, 2, true}, {7, 4, false}, {5, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feature);
        Inside([&] {
            AccountCliSetFeatureValueForTest(c.feature, c.left);
            const unsigned type = UiAccountFeatureGetUnlockType(c.feature);
            ChatLines chat(m_view);
            const uint32_t update[2] = {c.feature, c.left};
            FrameBroadcastMsg(UI_MSG_ACCOUNT_FEATURE_UPDATE, update, nullptr);
            FrameBroadcastMsg(UI_MSG_ACCOUNT_FEATURE_UPDATE, nullptr, nullptr);
            ASSERT_EQ(chat.lines.size(), c.notice ? 1u : 0u);
            if (!c.notice) return;
            EXPECT_EQ(chat.lines[0].first, 10u);
            EXPECT_EQ(chat.lines[0].second, std::u16string(TextEncode(1728, 1, UiAccountFeatureCount(type), 10,
                                                                      TextEncodeId(UiAccountFeatureGetName(type)), 0)));
            EXPECT_EQ(UiAccountFeatureCount(type), c.left);
            AccountCliSetFeatureValueForTest(c.feature, 0);
        });
    }
}

// A hero that joins with more than 9 unspent attribute points, and more than half its attribute figure, says so on
// the heroes' channel; fewer points, or a hero without attributes, say nothing.
TEST_F(GmViewMsgTest, HeroWithUnspentAttributesSaysSo) {
    MakeView();
    const struct {
        AgentId agent;
        int points, limit;
        bool notice;
    } cases[] = {{60, 10, 18, true}, {61, 10, 20, false}, {62, 9, 0, false}, {63, 0, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        Inside([&] {
            if (c.points) CharCliOnAttribStateCreate(c.agent, c.points, c.limit);
            const HeroEntry hero = {c.agent, 5, 0, 0, {}, 0};
            ChatLines chat(m_view);
            FrameBroadcastMsg(UI_MSG_HERO_ACTIVATED, &hero, nullptr);
            ASSERT_EQ(chat.lines.size(), c.notice ? 1u : 0u);
            if (c.notice) {
                EXPECT_EQ(chat.lines[0].first, 11u);
            }
        });
    }
}

// Another player joining the local player's party is kept in the recent-party list under the name without its tag;
// the local player, a player without an agent and an id beyond the player table are not, the last with a log line.
TEST_F(GmViewMsgTest, PartyPlayersJoinTheFriendList) {
    MakeView();
    const struct {
        uint32_t player;
        AgentId agent;
        const char16_t* name;
        const char16_t* listed; // null: not listed
    } cases[] = {
        {8, 30, u"Ann Lee [GUILD]", u"Ann Lee"},
        {9, 0, u"No Agent", nullptr},
        {10, 31, u"Myself", nullptr},
    };
    Inside([&] {
        MissionCliContextGet()->playerId = 10;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.player);
            CharCliPlayerSet(c.player, c.agent, {}, c.name);
            const PartyCliPlayer player = {c.player, 0, 0};
            const struct {
                uint32_t party;
                const PartyCliPlayer* player;
            } added = {1, &player};
            FrameBroadcastMsg(UI_MSG_PARTY_PLAYER_ADDED, &added, nullptr);
            const FriendEntry* entry = FriendFindByCharName(c.listed ? c.listed : c.name);
            ASSERT_EQ(entry != nullptr, c.listed != nullptr);
            if (entry) {
                EXPECT_EQ(entry->category, 3u);
            }
        }
    });
    const unsigned before = Errors();
    Inside([&] {
        const PartyCliPlayer player = {1u << 16, 0, 0};
        const struct {
            uint32_t party;
            const PartyCliPlayer* player;
        } added = {1, &player};
        FrameBroadcastMsg(UI_MSG_PARTY_PLAYER_ADDED, &added, nullptr);
    });
    EXPECT_EQ(Errors(), before + 1);
}

// A locked party membership closes the party search and hides it in its window preference; the lock's
// end changes nothing.
TEST_F(GmViewMsgTest, LockedMembershipClosesThePartySearch) {
    ASSERT_TRUE(EnterMap());
    constexpr unsigned PARTY_SEARCH = 30, PREF_PARTY_SEARCH = 76;
    Inside([&] {
        PrefSetWindowVisible(PREF_PARTY_SEARCH, true);
        GmViewShowDialog(m_view, PARTY_SEARCH, true, 0);
        const uint32_t unlocked = 0;
        FrameBroadcastMsg(UI_MSG_PARTY_MEMBERSHIP_LOCK, &unlocked, nullptr);
        EXPECT_NE(DialogGetFrame(m_view, PARTY_SEARCH), 0u);
        EXPECT_TRUE(PrefIsWindowVisible(PREF_PARTY_SEARCH));
        const uint32_t locked = 1;
        FrameBroadcastMsg(UI_MSG_PARTY_MEMBERSHIP_LOCK, &locked, nullptr);
        EXPECT_EQ(DialogGetFrame(m_view, PARTY_SEARCH), 0u);
        EXPECT_FALSE(PrefIsWindowVisible(PREF_PARTY_SEARCH));
    });
}

// The first mission whose record passes the test, MISSIONS when none does.
template <typename Test> uint32_t FindMission(Test test) {
    for (uint32_t id = 0; id < MISSIONS; ++id)
        if (const MissionClientData* data = ConstMissionGetClientData(id); data && test(id, *data)) return id;
    return MISSIONS;
}

// A refusal of the formed party's request shows in one message box (child 6), replaced by the next, without the
// icon for the enter request; another kind, or no formed party, shows none. On an outpost of a map whose parties
// change district the party window hides while the party moves and shows again once it is there.
TEST_F(GmViewMsgTest, PartyRequestResultsAndDistrictChanges) {
    constexpr unsigned RESULT_BOX = 6;
    constexpr uint32_t NO_ICON = 0x1000;
    const uint32_t districtMap =
        FindMission([](uint32_t, const MissionClientData& data) { return (data.flags & 0x80000) != 0; });
    ASSERT_LT(districtMap, MISSIONS);
    ASSERT_TRUE(EnterMap(districtMap, MISSION_MAP_OUTPOST));
    struct Result {
        uint32_t request, kind;
        const CodedString* text;
    };
    auto boxes = [&] {
        std::vector<unsigned> children = Children(m_view);
        return std::count(children.begin(), children.end(), RESULT_BOX);
    };
    Inside([&] {
        const Result refused = {81, 8, TextEncodeId(5)};
        FrameBroadcastMsg(UI_MSG_PARTY_REQUEST_RESULT, &refused, nullptr);
    });
    EXPECT_EQ(boxes(), 0);
    Inside([&] {
        PartyCliContextGet()->flags |= PARTY_FLAG_FORMED;
        const Result other = {80, 3, TextEncodeId(5)};
        FrameBroadcastMsg(UI_MSG_PARTY_REQUEST_RESULT, &other, nullptr);
        EXPECT_EQ(FrameGetChild(m_view, RESULT_BOX), 0u);
        const Result plain = {80, 8, TextEncodeId(5)}, refused = {81, 8, TextEncodeId(6)};
        FrameBroadcastMsg(UI_MSG_PARTY_REQUEST_RESULT, &plain, nullptr);
        EXPECT_FALSE(FrameTestStyles(FrameGetChild(m_view, RESULT_BOX), NO_ICON));
        FrameBroadcastMsg(UI_MSG_PARTY_REQUEST_RESULT, &refused, nullptr);
        EXPECT_TRUE(FrameTestStyles(FrameGetChild(m_view, RESULT_BOX), NO_ICON));
    });
    EXPECT_EQ(boxes(), 1);
    const uint32_t moving = 1, arrived = 0;
    Send(UI_MSG_PARTY_DISTRICT_CHANGE, &moving);
    EXPECT_TRUE(IGmView::s_view.showTypes[CONTROL_PARTY_MAIN] & 1);
    Send(UI_MSG_PARTY_DISTRICT_CHANGE, &arrived);
    EXPECT_FALSE(IGmView::s_view.showTypes[CONTROL_PARTY_MAIN] & 1);

    Inside([] { PartyCliContextGet()->flags &= ~PARTY_FLAG_FORMED; });
}

// In an outpost of a numbered district the district selector starts on the map's district.
TEST_F(GmViewMsgTest, DistrictSelectorStartsOnTheMapsDistrict) {
    constexpr unsigned CONTROL_DISTRICT = 78;
    Inside([] {
        MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;
        MissionCliContextGet()->district = 2;
    });
    MakeView();
    Inside([&] {
        FrameId district = FrameGetChild(m_view, CONTROL_DISTRICT);
        ASSERT_TRUE(district);
        FrameId list = FrameGetChild(district, UI_CTL_DISTRICT_CHILD_LIST);
        unsigned selected = CtlDropListGetSelection(list);
        ASSERT_NE(selected, CTL_DROPLIST_INDEX_NULL);
        UiCtlDistrictEntry entry = UiCtlDistrictDecodeEntry(CtlDropListGetItemData(list, selected));
        EXPECT_EQ(entry.kind, (unsigned)UI_CTL_DISTRICT_ENTRY_INSTANCE);
        EXPECT_EQ(entry.number, 2u);
        MissionCliContextGet()->district = 0;
    });
}

// The mission's value is the instance the district control shows, beside the map's mission; the local player's
// number lets the walk keys act, except in an observer's view.
TEST_F(GmViewMsgTest, MissionValueAndPlayerNumber) {
    constexpr unsigned CONTROL_DISTRICT = 78;
    static std::optional<UiCtlDistrictInfo> shown;
    struct District {
        static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
            if (hdr->msgId == UI_CTL_DISTRICT_MSG_SET) shown = *(const UiCtlDistrictInfo*)data;
            return 0;
        }
    };
    shown.reset();
    MakeView();
    Send(UI_MSG_MISSION_VALUE, (const void*)(uintptr_t)3); // no district control: nothing to tell
    int32_t mission = 0;
    Inside([&] {
        mission = (int32_t)MissionCliContextGet()->missionId;
        GmViewDestroyAllChildren(m_view, CONTROL_DISTRICT);
        FrameCreate(m_view, 0, CONTROL_DISTRICT, District::Proc, 0, nullptr);
        FrameBroadcastMsg(UI_MSG_MISSION_VALUE, (const void*)(uintptr_t)3, nullptr);
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->mission, mission);
    EXPECT_EQ(shown->instance, 3);

    for (bool observer : {false, true}) {
        Inside([&] {
            FrameDestroy(m_view);
            if (observer) MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER;
        });
        MakeView();
        bool handled = false;
        Inside([&] {
            GmWalkSetPlayer(0);
            FrameBroadcastMsg(UI_MSG_PLAYER_NUMBER, (const void*)(uintptr_t)5, nullptr);
            GmWalkKeyDown(GM_WALK_KEY_AUTORUN, &handled);
            GmWalkResetState();
            MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
        });
        EXPECT_EQ(handled, !observer) << observer;
    }
}

// Statistic 9 reaching its second rank opens the deck builder (row 10), not on a guided map nor in mission 212, nor
// for another statistic; a new quest with a name is announced in the notice queue, one without a name is not.
TEST_F(GmViewMsgTest, ProgressOpensTheDeckBuilderAndAnnouncesQuests) {
    constexpr unsigned DECK_BUILDER = 10, STAT = 9;
    const uint32_t plain =
        FindMission([](uint32_t id, const MissionClientData& data) { return !(data.flags & 0x40000) && id != 212; });
    const uint32_t guided =
        FindMission([](uint32_t, const MissionClientData& data) { return (data.flags & 0x40000) != 0; });
    ASSERT_LT(plain, MISSIONS);
    ASSERT_LT(guided, MISSIONS);
    MakeView();
    const struct {
        uint32_t mission;
        unsigned stat;
        uint32_t rank;
        bool opens;
    } cases[] = {{plain, STAT, 2, true},
                 {plain, STAT, 3, false},
                 {plain, 8, 2, false},
                 {guided, STAT, 2, false},
                 {212, STAT, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mission);
        Inside([&] {
            MissionCliContextGet()->missionId = c.mission;
            uint32_t values[15] = {}; // the statistics
            values[c.stat] = 1;
            CharCliOnStatsSet(values);
            values[c.stat] = c.rank;
            CharCliOnStatsSet(values);
            EXPECT_EQ(DialogGetFrame(m_view, DECK_BUILDER) != 0, c.opens);
            GmViewShowDialog(m_view, DECK_BUILDER, false, 0);
            values[c.stat] = 0;
            CharCliOnStatsSet(values);
        });
    }
    Inside([&] {
        MissionCliContextGet()->missionId = plain;
        UiMsgRecorder recorder(m_view, {{UI_MSG_NOTIFY_TEXT, 0}});
        CharCliOnQuestAdd(71, 0, TextEncodeId(5), TextEncodeId(6), u"", 0);
        CharCliOnQuestAdd(72, 0, u"", TextEncodeId(6), u"", 0);
        EXPECT_EQ(recorder.records.size(), 1u);
    });
}

// The first item picked up shows the inventory only in a tutorial mission: elsewhere the hint is spent with no
// window; an item the client does not hold is logged. A window pointing at an agent holds the hover target until it
// lets go.
TEST_F(GmViewMsgTest, FirstPickupAndHoverTarget) {
    constexpr unsigned PREF_FIRST_PICKUP = 48, INVENTORY = 17;
    const uint32_t tutorial = FindMission([](uint32_t, const MissionClientData& data) { return data.type == 1; });
    const uint32_t other = FindMission([](uint32_t, const MissionClientData& data) { return data.type != 1; });
    ASSERT_LT(tutorial, MISSIONS);
    ASSERT_LT(other, MISSIONS);
    MakeView();
    const uint32_t unknown = 9999;
    Inside([&] {
        PrefSetFlag(PREF_FIRST_PICKUP, 1);
        MissionCliContextGet()->missionId = tutorial;
    });
    LogLines();
    Send(UI_MSG_ITEM_PICKED_UP, &unknown);
    EXPECT_EQ(Errors(), 1u);
    Inside([&] {
        EXPECT_EQ(PrefGetFlag(PREF_FIRST_PICKUP), 1u);
        MissionCliContextGet()->missionId = other;
        FrameBroadcastMsg(UI_MSG_ITEM_PICKED_UP, &unknown, nullptr);
        EXPECT_EQ(PrefGetFlag(PREF_FIRST_PICKUP), 0u);
        EXPECT_EQ(DialogGetFrame(m_view, INVENTORY), 0u);
        MissionCliContextGet()->missionId = 1;

        FrameBroadcastMsg(UI_MSG_HOVER_AGENT, (const void*)(uintptr_t)SPEAKER, nullptr);
        EXPECT_TRUE(IGmView::s_view.flags & IGmView::FLAG_HOVER_FORCED);
        FrameBroadcastMsg(UI_MSG_HOVER_AGENT, nullptr, nullptr);
        EXPECT_FALSE(IGmView::s_view.flags & IGmView::FLAG_HOVER_FORCED);
    });
}

// With a trade window open, asking to trade with its partner's agent keeps the window; another player's agent ends
// it before the new request; an agent the map does not hold is logged and changes nothing.
TEST_F(GmViewMsgTest, TradeWithAnAgent) {
    static constexpr uint32_t ME = 3, PARTNER = 4, OTHER = 5; // static: g++ takes a use in a lambda for none
    constexpr AgentId MY_AGENT = 20, PARTNER_AGENT = 21, OTHER_AGENT = 22, GONE = 23;
    ASSERT_TRUE(EnterMap());
    std::optional<AgTestKit> kit;
    StandControlled(&kit, ME, MY_AGENT);
    const uint32_t request[2] = {1, PARTNER};
    FrameId trade = 0;
    Inside([&] {
        for (auto [player, agent] : {std::pair{PARTNER, PARTNER_AGENT}, std::pair{OTHER, OTHER_AGENT}}) {
            CharCliPlayerSet(player, agent, {}, u"Other");
            IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, 300, 100);
            fields.defData = 0x30000000 | player;
            ASSERT_TRUE(kit->Create(fields));
        }
        kit->Deliver();
        trade = GmViewShowDialog(m_view, DLG_TRADE, true, (uintptr_t)request);
        FrameBroadcastMsg(UI_MSG_TRADE_WITH_AGENT, (const void*)(uintptr_t)PARTNER_AGENT, nullptr);
        EXPECT_EQ(DialogGetFrame(m_view, DLG_TRADE), trade);
    });
    LogLines();
    Send(UI_MSG_TRADE_WITH_AGENT, (const void*)(uintptr_t)GONE);
    EXPECT_EQ(Errors(), 1u);
    EXPECT_EQ(Open(DLG_TRADE), trade);
    Send(UI_MSG_TRADE_WITH_AGENT, (const void*)(uintptr_t)OTHER_AGENT);
    EXPECT_EQ(Open(DLG_TRADE), 0u);
    Inside([&] { kit.reset(); });
}

} // namespace gm_view_msg_test
