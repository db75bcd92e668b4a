// The guild window and its pending requests on the window probe, with the player's guild, rank and invitations sent
// by the game server through the real connection to the guild client, and the requests read back on the wire.
#include "Ui/Game/Guild/Guild.h"

#include <functional>

#include "AgentView/AvSoundRecorder.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/Const.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Guild/Cli/GuildCli.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace guild_test {

using Lines = std::vector<std::string>;

constexpr unsigned WINDOW = 33, RECORDER = 90;
constexpr uint32_t GUILD = 12;
constexpr uint32_t SOUND_JOINED = 134892;

class GuildTest : public WindowProbe {
protected:
    GuildTest() {
        s_test = this;
        Inside([&] {
            GuildContextCreate();
            FrameId recorder = FrameCreate(m_owner, 0, RECORDER, RecorderProc, 0, nullptr);
            for (unsigned msg :
                 {UI_MSG_CHAT_LOG_TEXT, UI_MSG_TRAVEL_RETURN, UI_MSG_TRAVEL_GUILD_HALL, UI_MSG_CHAT_WHISPER_TO})
                FrameRegisterMsg(recorder, msg);
        });
    }
    ~GuildTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            for (FrameId box : BoxFrames())
                FrameDestroy(box);
            GuildContextDestroy();
        });
        s_test = nullptr;
    }

    // The player's guild at a status, the player at a rank, and the guild data complete.
    static std::vector<PeerStep> World(unsigned rank, unsigned status = 50) {
        std::vector<PeerStep> steps = GameWorld::Guild(GUILD, status);
        steps.push_back(GameWorld::GuildRank(rank));
        steps.push_back(GameWorld::GuildLoaded());
        return steps;
    }
    FrameId Window() {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, GuildProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, {480, 400});
        });
        Step();
        return window;
    }
    void Close(FrameId window) {
        Inside([&] { FrameDestroy(window); });
        Step();
    }
    FrameId Content(FrameId window) { return Child(window, GUILD_CHILD_CONTENT).id; }
    bool Is(FrameId frame, FrameProc proc) {
        int has = 0;
        Inside([&] { has = frame ? FrameHasClass(frame, proc) : 0; });
        return has != 0;
    }
    FrameId Pages(FrameId window) { return Child(Content(window), GUILD_NAV_CHILD_PAGES).id; }
    int CurrentPage(FrameId window) {
        int page = -1;
        FrameId pages = Pages(window);
        Inside([&] { page = CtlPageGetCurrent(pages); });
        return page;
    }
    uint32_t Request(unsigned type, uintptr_t operand, const char16_t* name) {
        uint32_t id = 0;
        Inside([&] { id = GuildTransactionStart(type, operand, name); });
        Step();
        return id;
    }

    // The message boxes the requests opened on the root, read and closed.
    std::vector<FrameId> BoxFrames() {
        std::vector<FrameId> boxes;
        IFrame::ForEachChild(IFrame::GetRoot(), [&](Frame* frame) {
            if (frame->msg.childCode == 0 && frame->msg.frameId != m_owner) boxes.push_back(frame->msg.frameId);
        });
        return boxes;
    }
    Lines Boxes() {
        Lines texts;
        std::vector<FrameId> boxes;
        Inside([&] { boxes = BoxFrames(); });
        for (FrameId box : boxes) {
            FrameId text = 0;
            Inside([&] { text = FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT); });
            texts.push_back(CodedText(text, CTL_TEXTML_MSG_GET_CODED));
            Inside([&] { FrameDestroy(box); });
        }
        return texts;
    }
    Lines Heard() { return std::move(m_heard); }
    std::string Text(std::function<const CodedString*()> encode) {
        std::string tree;
        Inside([&] { tree = CodedTree(encode()); });
        return tree;
    }
    // The first mission of the table that fits.
    static uint32_t Mission(std::function<bool(const MissionClientData&)> fits) {
        for (uint32_t id = 0; id < MISSIONS; ++id) {
            const MissionClientData* data = ConstMissionGetClientData(id);
            if (data && fits(*data)) return id;
        }
        return MISSIONS;
    }
    bool InHall() {
        bool in = false;
        Inside([&] { in = GuildIsInGuildHall(); });
        return in;
    }
    void EnterMission(uint32_t mission) {
        Inside([&] { MissionCliContextGet()->missionId = mission; });
    }

    // The roster's member list, its categories in order with their headers' texts, and the rows of a category.
    FrameId MemberList(FrameId window) {
        return Child(Child(Pages(window), GUILD_PAGE_ROSTER).id, GUILD_ROSTER_CHILD_MEMBERS).id;
    }
    static std::vector<std::pair<unsigned, FrameId>> Items(FrameId list) {
        std::vector<std::pair<unsigned, FrameId>> items;
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code))
            items.push_back({code, item});
        return items;
    }
    Lines Categories(FrameId window) {
        FrameId members = MemberList(window);
        Lines lines;
        Inside([&] {
            s_headers.clear();
            FrameId list = CtlViewGetContent(FrameGetChild(members, GUILD_CATEGORY_LIST_CHILD_VIEW));
            for (auto [rank, category] : Items(list)) {
                FrameId header = FrameGetChild(category, GUILD_CATEGORY_CHILD_HEADER);
                if (!FrameHasClass(header, HeaderProc)) FrameAddClass(header, HeaderProc, 0);
            }
            FrameSendMsg(members, GUILD_MEMBER_LIST_MSG_UPDATE_HEADERS, nullptr, nullptr);
            for (auto [rank, category] : Items(list))
                lines.push_back(std::to_string(rank) + " " + s_headers[category]);
        });
        return lines;
    }
    FrameId Category(FrameId window, unsigned rank) {
        FrameId members = MemberList(window), category = 0;
        Inside([&] {
            category = CtlFrameListGetItemFrameId(
                CtlViewGetContent(FrameGetChild(members, GUILD_CATEGORY_LIST_CHILD_VIEW)), rank);
        });
        return category;
    }
    // The character names of a category's rows in order.
    Lines Rows(FrameId window, unsigned rank) {
        FrameId category = Category(window, rank);
        Lines names;
        Inside([&] {
            for (auto [slot, row] : Items(FrameGetChild(category, GUILD_CATEGORY_CHILD_ROWS))) {
                const GuildCliMember* member = GuildCliGetMember(slot);
                names.push_back(
                    member ? std::string(member->secondName, member->secondName + StrLen(member->secondName)) : "?");
            }
        });
        return names;
    }
    FrameId Row(FrameId window, unsigned rank, const char16_t* name) {
        FrameId category = Category(window, rank), found = 0;
        Inside([&] {
            for (auto [slot, row] : Items(FrameGetChild(category, GUILD_CATEGORY_CHILD_ROWS))) {
                const GuildCliMember* member = GuildCliGetMember(slot);
                if (member && StrCmp(member->secondName, name) == 0) found = row;
            }
        });
        return found;
    }
    // The row's status text and its colour.
    std::string Status(FrameId row) {
        FrameId status = Child(row, GUILD_MEMBER_CHILD_STATUS).id;
        uint32_t color = 0;
        Inside([&] { FrameSendMsg(status, CTL_TEXT_MSG_GET_COLOR, nullptr, &color); });
        char hex[16];
        snprintf(hex, sizeof hex, " %08X", color);
        bool empty = false;
        Inside([&] {
            TArray<char16_t> text;
            CtlTextGetCodedText(status, &text);
            empty = !text.Count() || !text[0];
        });
        return (empty ? "" : CodedText(status, CTL_TEXT_MSG_GET_CODED)) + hex;
    }
    // The row's menu as it opens: item values, "-" for a separator, "x" after a disabled one; "off" when the button
    // is disabled.
    std::string Menu(FrameId row) {
        std::string items;
        Inside([&] {
            FrameId menu = FrameGetChild(row, GUILD_MEMBER_CHILD_MENU);
            uint32_t button = 0;
            FrameSendMsg(menu, UI_CTL_DROP_MENU_MSG_GET_BUTTON, &button, nullptr);
            if (!FrameIsEnabled(button)) {
                items = "off";
                return;
            }
            FrameNotify(button, UI_CTL_DROP_MENU_BTN_NOTIFY_OPENED, nullptr, nullptr);
            FrameId list = FrameGetChild(menu, CTL_LIST_ENTRIES);
            IFrame::ForEachChild(IFrame::Lookup(list), [&](Frame* entry) {
                FrameId id = entry->msg.frameId;
                if (!items.empty()) items += " ";
                if (!FrameHasClass(id, UiCtlDropMenuEntryProc)) {
                    items += "-";
                    return;
                }
                items += std::to_string(FrameGetUserData(id)) + (FrameIsEnabled(id) ? "" : "x");
            });
            FrameDestroy(list);
        });
        return items;
    }
    void Choose(FrameId row, uint32_t item) {
        Inside([&] {
            FrameNotify(FrameGetChild(row, GUILD_MEMBER_CHILD_MENU), UI_CTL_DROP_MENU_NOTIFY_CHOSEN,
                        (void*)(uintptr_t)item, nullptr);
        });
        Step();
    }
    void Confirm(FrameId row) {
        FrameId box = Child(row, GUILD_MEMBER_CHILD_CONFIRM).id;
        Inside([&] { DlgMsgNotify(box, DLG_MSG_NOTIFY_BTN_6, nullptr); });
        Step();
    }
    void Play(const char16_t* name) {
        Inside([&] { StrCopy(MissionCliContextGet()->characterName, name, 20); });
    }
    std::string Elapsed(unsigned unit, unsigned count) {
        return Text([&] { return ConstTimeGetElapsedText({unit, count}); });
    }

    // An invitation list's rows by guild name, and the text of a row's child.
    FrameId InviteRow(FrameId list, const char16_t* guildName) {
        FrameId found = 0;
        Inside([&] {
            FrameId rows = CtlViewGetContent(FrameGetChild(list, GUILD_INVITATION_LIST_CHILD_LIST));
            for (auto [slot, row] : Items(rows)) {
                const GuildCliInvite* invite = GuildCliGetInvite(slot);
                if (invite && StrCmp(invite->guildName, guildName) == 0) found = row;
            }
        });
        return found;
    }
    // Accept and Decline: "-" hidden, "x" shown but disabled, "+" enabled.
    std::string Buttons(FrameId list) {
        std::string states;
        for (unsigned code : {GUILD_INVITATION_LIST_CHILD_ACCEPT, GUILD_INVITATION_LIST_CHILD_DECLINE}) {
            ChildState button = Child(list, code);
            states += !button.shown ? "-" : button.enabled ? "+" : "x";
        }
        return states;
    }
    void Click(FrameId frame, unsigned flags = 0) {
        MouseMsg(frame, FRAME_MSG_MOUSE_DOWN, {20, 5}, FRAME_BUTTON_LEFT, flags);
        Step();
    }
    void Type(FrameId edit, const std::u16string& text) {
        Inside([&] {
            FrameSetFocus(edit);
            for (char16_t c : text) {
                FrameMsgKey key = {c, 0, 0};
                IFrame::SendTop(IFrame::Lookup(edit), FRAME_MSG_CHAR, &key, nullptr);
            }
        });
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};

private:
    static unsigned HeaderProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == UI_CTL_GROUP_HEADER_MSG_SET_NAME)
            s_headers[FrameGetParent(hdr->frameId)] = CodedTree((const CodedString*)data);
        return FrameDefProc(hdr, data, result);
    }
    static inline std::map<FrameId, std::string> s_headers;

    static unsigned RecorderProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (s_test) {
            switch (hdr->msgId) {
            case UI_MSG_CHAT_LOG_TEXT: {
                const CharChatText& chat = *(const CharChatText*)data;
                s_test->m_heard.push_back("chat " + std::to_string(chat.channel) + " " + CodedTree(chat.text));
                break;
            }
            case UI_MSG_TRAVEL_RETURN: s_test->m_heard.push_back("return"); break;
            case UI_MSG_CHAT_WHISPER_TO: {
                const char16_t* name = (const char16_t*)data;
                s_test->m_heard.push_back("whisper " + std::string(name, name + StrLen(name)));
                break;
            }
            case UI_MSG_TRAVEL_GUILD_HALL:
                s_test->m_heard.push_back("hall " + std::to_string(((const uint8_t*)data)[0]));
                break;
            }
        }
        return FrameDefProc(hdr, data, result);
    }
    Lines m_heard;
    static inline GuildTest* s_test;
};

// Requests the guild client refuses for a rank-3 player are answered during the start: the starter receives 0, the
// box names the failure at once and nothing goes out.
TEST_F(GuildTest, RefusedAtOnce) {
    ASSERT_TRUE(m_world.Start({{World(3), {}}})) << m_world.Error();
    Window();
    struct Case {
        unsigned type;
        TextStringId text;
    };
    for (Case c : {Case{GUILD_TRANSACTION_INVITE_MEMBER, 632}, Case{GUILD_TRANSACTION_KICK_MEMBER, 634},
                   Case{GUILD_TRANSACTION_PROMOTE_MEMBER, 637}, Case{GUILD_TRANSACTION_INVITE_GUILD, 632}}) {
        EXPECT_EQ(Request(c.type, (uintptr_t)u"Ann", u"Ann"), 0u) << c.type;
        EXPECT_EQ(Boxes(), Lines{Text([&] { return TextEncode(c.text, 7u, u"Ann", 0u); })}) << c.type;
    }
    // An invitation slot that holds none.
    EXPECT_EQ(Request(GUILD_TRANSACTION_ACCEPT_ALLIANCE_INVITE, 5, u"Far"), 0u);
    EXPECT_EQ(Boxes(), Lines{Text([] { return TextEncode(642, 7u, u"Far", 0u); })});
    EXPECT_TRUE(Heard().empty());
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The leader's requests go out with their ids; each answer finds its own record, also two of one type, and shows the
// row's text, the code-11 text, the generic text, or the success line; an answer no record waits for does nothing.
TEST_F(GuildTest, AnswersFindTheirRecords) {
    ASSERT_TRUE(
        m_world.Start({{World(5), {181, 181, 181, 187, 187, 187}},
                       {{GameWorld::GuildResult(2, 0), GameWorld::GuildResult(1, 3), GameWorld::GuildResult(3, 11),
                         GameWorld::GuildResult(4, 10), GameWorld::GuildResult(5, 99), GameWorld::GuildResult(6, 19)},
                        {}},
                       {{GameWorld::GuildResult(1, 0), GameWorld::GuildResult(0, 0)}, {}}}))
        << m_world.Error();
    Window();
    for (const char16_t* name : {u"One", u"Two", u"Six"})
        EXPECT_NE(Request(GUILD_TRANSACTION_INVITE_GUILD, (uintptr_t)name, name), 0u);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(Request(GUILD_TRANSACTION_DISBAND, 0, u"Guild"), 4u + i);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Heard(), Lines{"chat 10 " + Text([] { return TextEncode(27935, 7u, u"Two", 0u); })});
    // A disband failure always names itself; of the invitations only an unlisted code 11 has a text of its own.
    EXPECT_EQ(Boxes(), (Lines{Text([] { return TextEncode(1842, 7u, u"One", 0u); }),
                              Text([] { return TextEncode(71292, 7u, u"Six", 0u); }),
                              Text([] { return TextEncode(1852, 7u, u"Guild", 0u); }),
                              Text([] { return TextEncode(641, 7u, u"Guild", 0u); }),
                              Text([] { return TextEncode(643, 7u, u"Guild", 0u); })}));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Heard().empty());
    EXPECT_TRUE(Boxes().empty());
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 6u) << m_world.Error();
    EXPECT_EQ(sent[1].fields, (std::vector<PeerValue>{PeerWord(2), PeerText(u"Two"), PeerWord(0)}));
    EXPECT_EQ(sent[5].fields, (std::vector<PeerValue>{PeerWord(6)}));
}

// A code no row of the type lists falls back on the generic text with the request's name and the code.
TEST_F(GuildTest, GenericFailure) {
    ASSERT_TRUE(m_world.Start({{World(5), {189}}, {{GameWorld::GuildResult(1, 42)}, {}}})) << m_world.Error();
    Window();
    EXPECT_EQ(Request(GUILD_TRANSACTION_PROMOTE_MEMBER, (uintptr_t)u"Bo", u"Bo"), 1u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Boxes(), Lines{Text([] { return TextEncode(617, 10u, TextEncodeId(606), 8u, u"Bo", 1u, 42u, 0u); })});
    EXPECT_EQ(m_world.Finish().size(), 1u) << m_world.Error();
}

// Without a guild the window shows the invitations received; accepting a membership writes the guild's name to the
// chat log's channel 10 and plays the joining sound.
TEST_F(GuildTest, JoiningAGuild) {
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_world.Start({{{GameWorld::GuildInvite(9, u"Hold", u"HD", 2), GameWorld::GuildLoaded()}, {182}},
                               {{GameWorld::GuildResult(1, 0)}, {}}}))
        << m_world.Error();
    FrameId window = Window();
    EXPECT_TRUE(Is(Content(window), GuildInviteIncomingProc));
    EXPECT_EQ(Request(GUILD_TRANSACTION_ACCEPT_MEMBER_INVITE, 1, u"Hold"), 1u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Heard(), Lines{"chat 10 " + Text([] { return TextEncode(1845, 7u, u"Hold", 0u); })});
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_JOINED});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields,
              (std::vector<PeerValue>{PeerWord(1), PeerBytes(std::vector<uint8_t>(16, 9)), PeerWord(2)}));
}

// The window stays empty until the guild data is complete; then the navigation frame shows the guild's title and
// its four pages. The page chosen last returns on reopening until the UI context's identity changes.
TEST_F(GuildTest, NavigationAndRememberedPage) {
    std::vector<PeerStep> guild = GameWorld::Guild(GUILD, 10);
    ASSERT_TRUE(m_world.Start({{guild, {}}, {{GameWorld::GuildLoaded()}, {}}})) << m_world.Error();
    FrameId window = Window();
    EXPECT_EQ(Content(window), 0u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    FrameId nav = Content(window);
    ASSERT_TRUE(Is(nav, GuildNavProc));
    EXPECT_EQ(CodedText(Child(nav, GUILD_NAV_CHILD_TITLE).id, CTL_TEXT_MSG_GET_CODED),
              Text([] { return TextEncode(510, 7u, u"Guild", 8u, u"TAG", 0u); }));
    EXPECT_EQ(CurrentPage(window), (int)GUILD_PAGE_ROSTER);
    const FrameProc kPages[] = {GuildRosterProc, GuildStatusPageProc, GuildInviteIncomingProc, GuildAllianceProc};
    for (unsigned code = 0; code < GUILD_PAGES; ++code)
        EXPECT_TRUE(Is(Child(Pages(window), code).id, kPages[code])) << code;
    // The player's choice of a tab.
    FrameId tab = Child(Pages(window), ~GUILD_PAGE_ALLIANCE).id;
    Inside([&] { CtlBtnClick(tab); });
    Step();
    EXPECT_EQ(CurrentPage(window), (int)GUILD_PAGE_ALLIANCE);
    Close(window);
    window = Window();
    EXPECT_EQ(CurrentPage(window), (int)GUILD_PAGE_ALLIANCE);
    Close(window);
    Inside([] { GuildContextReset(); });
    window = Window();
    EXPECT_EQ(CurrentPage(window), (int)GUILD_PAGE_ROSTER);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The travel button shows from status 40 outside world 1 and follows the guild's status; it takes the player to the
// hall, or in a guild hall out of it, once.
TEST_F(GuildTest, TravelButton) {
    uint32_t elsewhere = Mission([](const MissionClientData& m) { return m.world > 1 && m.type != 4; });
    uint32_t firstWorld = Mission([](const MissionClientData& m) { return m.world == 1; });
    uint32_t hall = Mission([](const MissionClientData& m) { return m.world > 1 && m.type == 4; });
    ASSERT_TRUE(elsewhere < MISSIONS && firstWorld < MISSIONS && hall < MISSIONS);
    ASSERT_TRUE(m_world.Start({{World(3, 39), {}}, {{GameWorld::GuildStatus(GUILD, 40)}, {}}})) << m_world.Error();
    EnterMission(elsewhere);
    FrameId window = Window();
    EXPECT_FALSE(Child(Content(window), GUILD_NAV_CHILD_TRAVEL).shown);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    ChildState travel = Child(Content(window), GUILD_NAV_CHILD_TRAVEL);
    EXPECT_TRUE(travel.shown);
    EXPECT_FALSE(InHall());
    Inside([&] { CtlBtnClick(travel.id); });
    EXPECT_EQ(Heard(), Lines{"hall 7"});
    EXPECT_FALSE(Child(Content(window), GUILD_NAV_CHILD_TRAVEL).enabled);
    Close(window);

    EnterMission(firstWorld);
    window = Window();
    EXPECT_FALSE(Child(Content(window), GUILD_NAV_CHILD_TRAVEL).shown);
    Close(window);

    EnterMission(hall);
    window = Window();
    travel = Child(Content(window), GUILD_NAV_CHILD_TRAVEL);
    EXPECT_TRUE(travel.shown);
    EXPECT_TRUE(InHall());
    Inside([&] { CtlBtnClick(travel.id); });
    Inside([&] { CtlBtnClick(travel.id); });
    EXPECT_EQ(Heard(), Lines{"return"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Below status 20 no cape shows behind the roster; the guild's full record at status 40 shows it; the cape change
// that follows brings the travel button and the guild's new name into the title.
TEST_F(GuildTest, CapeChange) {
    uint32_t elsewhere = Mission([](const MissionClientData& m) { return m.world > 1 && m.type != 4; });
    ASSERT_LT(elsewhere, MISSIONS);
    std::vector<PeerValue> full = {PeerWord(GUILD),      PeerBytes(std::vector<uint8_t>(16, 7)),
                                   PeerText(u"Renamed"), PeerText(u"NEW"),
                                   PeerWord(40),         PeerWord(0)};
    for (uint32_t word : {1, 2, 3, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0})
        full.push_back(PeerWord(word));
    ASSERT_TRUE(m_world.Start({{World(3, 10), {}}, {{PeerSend(288, full)}, {}}, {{PeerSend(307)}, {}}}))
        << m_world.Error();
    EnterMission(elsewhere);
    FrameId window = Window();
    auto tabard = [&] { return Child(Child(Pages(window), GUILD_PAGE_ROSTER).id, GUILD_ROSTER_CHILD_TABARD).shown; };
    auto title = [&] { return CodedText(Child(Content(window), GUILD_NAV_CHILD_TITLE).id, CTL_TEXT_MSG_GET_CODED); };
    const std::string before = Text([] { return TextEncode(510, 7u, u"Guild", 8u, u"TAG", 0u); });
    EXPECT_FALSE(tabard());
    EXPECT_FALSE(Child(Content(window), GUILD_NAV_CHILD_TRAVEL).shown);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(tabard());
    EXPECT_FALSE(Child(Content(window), GUILD_NAV_CHILD_TRAVEL).shown);
    EXPECT_EQ(title(), before);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Child(Content(window), GUILD_NAV_CHILD_TRAVEL).shown);
    EXPECT_EQ(title(), Text([] { return TextEncode(510, 7u, u"Renamed", 8u, u"NEW", 0u); }));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// An observer never invites: a rank-4 observer gets neither the invite categories nor their hints, which come once
// the observing ends. The travel button follows the world of the player's own mission, not the observed one.
TEST_F(GuildTest, ObserverMode) {
    uint32_t firstWorld = Mission([](const MissionClientData& m) { return m.world == 1; });
    uint32_t elsewhere = Mission([](const MissionClientData& m) { return m.world > 1 && m.type != 4; });
    ASSERT_TRUE(firstWorld < MISSIONS && elsewhere < MISSIONS);
    std::vector<PeerStep> world = World(4);
    world.insert(world.begin() + 2, GameWorld::GuildMember(u"Lea", 5, 1));
    ASSERT_TRUE(m_world.Start({{world, {}}, {{GameWorld::GuildRank(4)}, {}}})) << m_world.Error();
    EnterMission(firstWorld);
    Inside([&] {
        MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER;
        MissionCliContextGet()->ownMissionId = elsewhere;
    });
    FrameId window = Window();
    EXPECT_EQ(Categories(window), Lines{"5 36697"});
    EXPECT_TRUE(Child(Content(window), GUILD_NAV_CHILD_TRAVEL).shown);
    Inside([&] { MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER; });
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Categories(window), (Lines{"5 36697", "1 35881", "2 36692"}));
    EXPECT_TRUE(Child(Category(window, 1), GUILD_CATEGORY_CHILD_HINT).id);
    Close(window);
    window = Window();
    EXPECT_FALSE(Child(Content(window), GUILD_NAV_CHILD_TRAVEL).shown);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Categories in the order leader, rank 4, rank 3, invited; each row list online first by name, then by time away
// (hours before days, 50 before 55 minutes), the unreported last. A rank change moves the member, and a category
// left empty goes.
TEST_F(GuildTest, RosterCategoriesAndOrder) {
    using W = GameWorld;
    std::vector<PeerStep> more = {W::GuildMember(u"Dee", 3, 0, 2880), W::GuildMember(u"Bo", 3, 2),
                                  W::GuildMember(u"Cy", 3, 0, 180),   W::GuildMember(u"Eve", 3),
                                  W::GuildMember(u"Al", 3, 1),        W::GuildMember(u"Xa", 1, 0, 55),
                                  W::GuildMember(u"Za", 1),           W::GuildMember(u"Ya", 1, 0, 50)};
    std::vector<PeerStep> leader = World(3);
    leader.insert(leader.begin() + 2, W::GuildMember(u"Lea", 5, 1));
    ASSERT_TRUE(m_world.Start(
        {{leader, {}}, {more, {}}, {W::GuildMemberRank(u"Bo", 4), {}}, {W::GuildMemberRank(u"Bo", 3), {}}}))
        << m_world.Error();
    FrameId window = Window();
    EXPECT_EQ(Categories(window), Lines{"5 36697"});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Categories(window), (Lines{"5 36697", "3 35880(10:[36696],1:2,2:5)", "1 33692(10:[35881],1:3)"}));
    EXPECT_EQ(Rows(window, 3), (Lines{"Al", "Bo", "Cy", "Dee", "Eve"}));
    EXPECT_EQ(Rows(window, 1), (Lines{"Ya", "Xa", "Za"}));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Categories(window), (Lines{"5 36697", "4 35880(10:[36699],1:1,2:1)", "3 35880(10:[36696],1:1,2:4)",
                                         "1 33692(10:[35881],1:3)"}));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Categories(window), (Lines{"5 36697", "3 35880(10:[36696],1:2,2:5)", "1 33692(10:[35881],1:3)"}));
    EXPECT_EQ(Rows(window, 3), (Lines{"Al", "Bo", "Cy", "Dee", "Eve"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The invite categories come, empty, once the player may invite and go when the right goes; a collapsed category
// stays collapsed when the window reopens.
TEST_F(GuildTest, InviteCategoriesAndCollapse) {
    std::vector<PeerStep> world = World(3);
    world.insert(world.begin() + 2, GameWorld::GuildMember(u"Lea", 5, 1));
    world.insert(world.begin() + 2, GameWorld::GuildMember(u"Cy", 3, 1));
    ASSERT_TRUE(m_world.Start({{world, {}}, {{GameWorld::GuildRank(4)}, {}}, {{GameWorld::GuildRank(3)}, {}}}))
        << m_world.Error();
    FrameId window = Window();
    EXPECT_EQ(Categories(window).size(), 2u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Categories(window), (Lines{"5 36697", "3 35880(10:[36696],1:1,2:1)", "1 35881", "2 36692"}));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Categories(window).size(), 2u);
    FrameId header = Child(Category(window, 3), GUILD_CATEGORY_CHILD_HEADER).id;
    Inside([&] { CtlBtnClick(FrameGetChild(header, 0)); });
    Step();
    EXPECT_FALSE(Child(Category(window, 3), GUILD_CATEGORY_CHILD_ROWS).shown);
    Close(window);
    window = Window();
    EXPECT_FALSE(Child(Category(window, 3), GUILD_CATEGORY_CHILD_ROWS).shown);
    EXPECT_TRUE(Child(Category(window, 5), GUILD_CATEGORY_CHILD_ROWS).shown);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// What each row's menu offers by the player's rank and the member's, the rows' status texts, and one action
// confirmed against the server.
TEST_F(GuildTest, MemberRows) {
    using W = GameWorld;
    Play(u"Me");
    std::vector<PeerStep> world = World(4);
    std::vector<PeerStep> members = {W::GuildMember(u"Me", 4, 1),  W::GuildMember(u"Cy", 3, 0, 120),
                                     W::GuildMember(u"Dee", 4),    W::GuildMember(u"Eve", 4, 1),
                                     W::GuildMember(u"Fin", 1, 1), W::GuildMember(u"Gus", 2, 0, 30),
                                     W::GuildMember(u"Lea", 5, 3)};
    world.insert(world.begin() + 2, members.begin(), members.end());
    ASSERT_TRUE(m_world.Start({{world, {}}, {{W::GuildRank(5)}, {189}}})) << m_world.Error();
    FrameId window = Window();
    struct Case {
        unsigned rank;
        const char16_t* name;
        const char* menu;
    };
    for (Case c : {Case{3, u"Cy", "16 13"}, Case{4, u"Dee", "off"}, Case{4, u"Eve", "19"}, Case{1, u"Fin", "19 - 18"},
                   Case{2, u"Gus", "11"}, Case{4, u"Me", "15"}, Case{5, u"Lea", "19"}})
        EXPECT_EQ(Menu(Row(window, c.rank, c.name)), c.menu) << c.menu;
    EXPECT_EQ(Status(Row(window, 3, u"Cy")), Elapsed(TIME_UNIT_HOURS, 2) + " FFA0A0A0");
    EXPECT_EQ(Status(Row(window, 4, u"Dee")), "493 FFA0A0A0");
    EXPECT_EQ(Status(Row(window, 5, u"Lea")), "491 FFFFEAB8");
    EXPECT_EQ(Child(Row(window, 1, u"Fin"), GUILD_MEMBER_CHILD_STATUS).id, 0u);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    for (Case c : {Case{4, u"Dee", "13 2 1"}, Case{3, u"Cy", "16 13 2"}, Case{4, u"Me", "3x"}})
        EXPECT_EQ(Menu(Row(window, c.rank, c.name)), c.menu) << c.menu;
    FrameId cy = Row(window, 3, u"Cy");
    Choose(cy, GUILD_TRANSACTION_PROMOTE_MEMBER);
    Confirm(cy);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(1), PeerText(u"Cy")}));
}

// A rank beyond the shift's reach is refused and its member left out; a rank the rules do not name gets the last
// category; a record gone between messages leaves an empty row and one log line.
TEST_F(GuildTest, HostileRoster) {
    using W = GameWorld;
    std::vector<PeerStep> world = World(3);
    world.insert(world.begin() + 2, {W::GuildMember(u"Far", 40), W::GuildMember(u"Odd", 7, 1)});
    ASSERT_TRUE(m_world.Start({{world, {}}, {{PeerSend(280)}, {}}})) << m_world.Error();
    FrameId roster = Open(GuildRosterProc, 0, {20, 10}, {472, 300});
    FrameId members = Child(roster, GUILD_ROSTER_CHILD_MEMBERS).id;
    Inside([&] {
        EXPECT_FALSE(
            CtlFrameListGetItemFrameId(CtlViewGetContent(FrameGetChild(members, GUILD_CATEGORY_LIST_CHILD_VIEW)), 40));
    });
    EXPECT_EQ(ErrorLines({u"GuildRoster"}).size(), 1u);
    FrameId category = 0;
    Inside([&] {
        category =
            CtlFrameListGetItemFrameId(CtlViewGetContent(FrameGetChild(members, GUILD_CATEGORY_LIST_CHILD_VIEW)), 7);
    });
    ASSERT_NE(category, 0u);
    FrameId row = 0;
    Inside([&] { row = Items(FrameGetChild(category, GUILD_CATEGORY_CHILD_ROWS)).at(0).second; });
    EXPECT_EQ(Status(row), "494 FFFFEAB8");
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    for (int i = 0; i < 2; ++i)
        Send(members, GUILD_MEMBER_LIST_MSG_REFRESH, nullptr);
    EXPECT_EQ(Status(row), " FFFFEAB8");
    EXPECT_EQ(ErrorLines({u"GuildMember"}).size(), 1u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A rank-3 member reads the message of the day; once rank 4 the member edits it and the accept key publishes it as
// game message 190 with the player as its author. The history lists its events newest first, a new one on top.
TEST_F(GuildTest, StatusPage) {
    using W = GameWorld;
    Play(u"Me");
    std::vector<std::u16string> events;
    Inside([&] {
        for (TextStringId id : {600, 601, 602, 603})
            events.push_back(TextEncodeId(id));
    });
    std::vector<PeerStep> world = World(3);
    world.insert(world.begin() + 2, {W::GuildNotice(u"Meet at noon", u"Lea"), W::GuildEvent(0, events[0]),
                                     W::GuildEvent(0, events[1]), W::GuildEvent(0, events[2])});
    ASSERT_TRUE(m_world.Start({{world, {}}, {{W::GuildRank(4)}, {190}}, {{W::GuildEvent(0, events[3])}, {}}}))
        << m_world.Error();
    FrameId page = Open(GuildStatusPageProc, 0, {20, 10}, {472, 300});
    FrameId motd = Child(page, GUILD_STATUS_CHILD_MOTD).id;
    FrameId edit = Child(motd, GUILD_MOTD_CHILD_EDIT).id;
    auto readOnly = [&] {
        bool only = false;
        Inside([&] { only = CtlEditIsReadOnly(edit); });
        return only;
    };
    auto text = [&] {
        char16_t buffer[300] = {};
        Inside([&] { CtlEditGetText(edit, 300, buffer); });
        return std::u16string(buffer);
    };
    EXPECT_EQ(text(), u"Meet at noon");
    EXPECT_TRUE(readOnly());
    EXPECT_EQ(CodedText(Child(motd, GUILD_MOTD_CHILD_AUTHOR).id, CTL_TEXT_MSG_GET_CODED),
              Text([] { return TextEncode(579, 7u, u"Lea", 0u); }));
    for (unsigned button : {GUILD_MOTD_CHILD_EDIT_BTN, GUILD_MOTD_CHILD_CANCEL, GUILD_MOTD_CHILD_SUBMIT})
        EXPECT_FALSE(Child(motd, button).shown) << button;
    auto lines = [&] {
        Lines texts;
        FrameId list = 0;
        Inside([&] {
            list = CtlViewGetContent(
                FrameGetChild(Child(page, GUILD_STATUS_CHILD_HISTORY).id, GUILD_HISTORY_CHILD_EVENTS));
        });
        std::vector<FrameId> items;
        Inside([&] {
            IFrame::ForEachChild(IFrame::Lookup(list), [&](Frame* item) { items.push_back(item->msg.frameId); });
        });
        for (FrameId item : items)
            texts.push_back(CodedText(item, CTL_TEXT_MSG_GET_CODED));
        return texts;
    };
    auto line = [&](TextStringId id) {
        return Text([&] {
            return TextEncode(31279, 10u, ConstTimeGetShortDateText(OsTimeDayMinutesToFileTime(0), true), 11u,
                              TextEncodeId(id), 0u);
        });
    };
    EXPECT_EQ(lines(), (Lines{line(602), line(601), line(600)}));

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Child(motd, GUILD_MOTD_CHILD_EDIT_BTN).enabled);
    Inside([&] { CtlBtnClick(FrameGetChild(motd, GUILD_MOTD_CHILD_EDIT_BTN)); });
    EXPECT_FALSE(readOnly());
    EXPECT_TRUE(Child(motd, GUILD_MOTD_CHILD_SUBMIT).enabled);
    // A message of the day arriving meanwhile leaves the text being edited alone.
    Inside([&] {
        const char16_t* payload[2] = {u"Other", u"Lea"};
        FrameBroadcastMsg(UI_MSG_GUILD_MOTD, payload, nullptr);
        CtlEditSetText(edit, u"Raid tonight");
        FrameNotify(edit, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
    });
    Step();
    EXPECT_TRUE(readOnly());
    EXPECT_EQ(text(), u"Raid tonight");
    EXPECT_EQ(CodedText(Child(motd, GUILD_MOTD_CHILD_AUTHOR).id, CTL_TEXT_MSG_GET_CODED),
              Text([] { return TextEncode(579, 7u, u"Me", 0u); }));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(lines(), (Lines{line(603), line(602), line(601), line(600)}));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(0), PeerText(u"Raid tonight")}));
}

// A refresh moves an offline member's away time on; a double click whispers to an online member
// and does nothing on an offline one.
TEST_F(GuildTest, AwayTimeAndWhisper) {
    std::vector<PeerStep> world = World(3);
    world.insert(world.begin() + 2, {GameWorld::GuildMember(u"Cy", 3, 0, 300), GameWorld::GuildMember(u"Bo", 3, 1)});
    ASSERT_TRUE(m_world.Start({{world, {}}})) << m_world.Error();
    FrameId window = Window();
    FrameId cy = Row(window, 3, u"Cy");
    EXPECT_EQ(Status(cy), Elapsed(TIME_UNIT_HOURS, 5) + " FFA0A0A0");
    // The category's refresh an hour on.
    uint32_t now = 0;
    Inside([&] { now = TimeGetMs(); });
    Send(Category(window, 3), GUILD_CATEGORY_MSG_REFRESH, (void*)(uintptr_t)(now + 60 * 60 * 1000));
    EXPECT_EQ(Status(cy), Elapsed(TIME_UNIT_HOURS, 6) + " FFA0A0A0");
    MouseMsg(cy, FRAME_MSG_MOUSE_DOWN, {40, 5}, FRAME_BUTTON_LEFT, 1);
    MouseMsg(Row(window, 3, u"Bo"), FRAME_MSG_MOUSE_DOWN, {40, 5}, FRAME_BUTTON_LEFT, 1);
    EXPECT_EQ(Heard(), Lines{"whisper Bo"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A member's tooltip: the character name, the date joined, the online state with the time away; an invited member's
// shows the date invited and no state.
TEST_F(GuildTest, MemberTooltip) {
    std::vector<PeerStep> world = World(4);
    world.insert(world.begin() + 2, {GameWorld::GuildMember(u"Cy", 3, 0, 300), GameWorld::GuildMember(u"In", 1)});
    ASSERT_TRUE(m_world.Start({{world, {}}})) << m_world.Error();
    FrameId window = Window();
    auto tip = [&](FrameId row) {
        ChildState state = Child(FrameGetParent(row), FrameGetChildCode(row));
        MoveTo(row, {state.size.x / 2, state.size.y / 2});
        Step();
        FrameId frame = Child(0, FRAME_TIP_CHILD_CODE).id;
        Lines lines;
        for (unsigned code = GUILD_MEMBER_TIP_CHILD_TITLE; code <= GUILD_MEMBER_TIP_CHILD_STATE; ++code) {
            ChildState line = Child(frame, code);
            lines.push_back(!line.id ? "none" : !line.shown ? "hidden" : CodedText(line.id, CTL_TEXT_MSG_GET_CODED));
        }
        return lines;
    };
    std::string third = Text([] { return TextEncode(555, 7u, u"", 0u); });
    EXPECT_EQ(tip(Row(window, 3, u"Cy")),
              (Lines{Text([] { return TextEncode(8, 7u, u"Cy", 0u); }), "hidden", Text([] {
                         return TextEncode(554, 10u, ConstTimeGetShortDateText(OsTimeDayMinutesToFileTime(0), true),
                                           0u);
                     }),
                     third, "hidden", Text([] {
                         return TextEncode(38395, 10u, TextEncodeId(493), 11u, ConstTimeGetElapsedTextOf(300 * 60), 0u);
                     })}));
    EXPECT_EQ(tip(Row(window, 1, u"In")),
              (Lines{Text([] { return TextEncode(8, 7u, u"In", 0u); }), "hidden", Text([] {
                         return TextEncode(553, 10u, ConstTimeGetShortDateText(OsTimeDayMinutesToFileTime(0), true),
                                           0u);
                     }),
                     third, "none", "none"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// What is left of a guest invitation: hours rounded up from an hour on, else minutes; the minutes the server reported
// and the ticks since receipt add up, also when the tick wraps past 2^32 between receipt and display.
TEST(GuildInviteTimeLeft, HoursMinutesAndTheTickWrap) {
    struct Case {
        uint32_t reported, since;
        GuildInviteTime left;
    };
    const Case cases[] = {{479, 0, {0, 1}},   {420, 0, {1, 0}}, {419, 0, {2, 0}}, {480, 0, {0, 0}},
                          {200, 100, {3, 0}}, {0, 300, {3, 0}}, {0, 480, {0, 0}}, {0xFFFFFFF0u, 100, {0, 0}}};
    for (uint32_t stamp : {5000u, 0xFFFFFFFFu - 1000}) {
        for (const Case& c : cases) {
            GuildCliInvite invite = {};
            invite.value2 = c.reported;
            invite.time = stamp;
            GuildInviteTime left = GuildInviteTimeLeft(invite, stamp + c.since * 60000);
            EXPECT_EQ(left.hours, c.left.hours) << c.reported << "+" << c.since << " at " << stamp;
            EXPECT_EQ(left.minutes, c.left.minutes) << c.reported << "+" << c.since << " at " << stamp;
        }
    }
}

// Without a guild: guest rows show their time left and their Accept travels to the hall without a request; a
// membership accept, also by double click, blocks the list's accepts and the row's buttons until its failure arrives;
// a withdrawn invitation's row goes.
TEST_F(GuildTest, ReceivedInvitations) {
    uint32_t elsewhere = Mission([](const MissionClientData& m) { return m.world > 1 && m.type != 4; });
    ASSERT_LT(elsewhere, MISSIONS);
    ASSERT_TRUE(m_world.Start(
        {{{GameWorld::GuildInvite(9, u"Hold", u"HD", 1, 300), GameWorld::GuildInvite(8, u"Late", u"LT", 1, 480),
           GameWorld::GuildInvite(7, u"Mem", u"MM", 2), GameWorld::GuildLoaded()},
          {182}},
         {{GameWorld::GuildResult(1, 3), PeerSend(291, {PeerBytes(std::vector<uint8_t>(16, 8)), PeerWord(1)})}, {}}}))
        << m_world.Error();
    EnterMission(elsewhere);
    FrameId page = Content(Window());
    FrameId guests = Child(page, GUILD_INCOMING_CHILD_GUEST).id, members = Child(page, GUILD_INCOMING_CHILD_MEMBER).id;
    FrameId hold = InviteRow(guests, u"Hold"), late = InviteRow(guests, u"Late"), mem = InviteRow(members, u"Mem");
    ASSERT_TRUE(hold && late && mem);
    EXPECT_EQ(CodedText(Child(hold, GUILD_INVITATION_CHILD_TIME).id, CTL_TEXT_MSG_GET_CODED),
              Text([] { return TextEncode(519, 1u, 3u, 0u); }));
    EXPECT_EQ(CodedText(Child(late, GUILD_INVITATION_CHILD_TIME).id, CTL_TEXT_MSG_GET_CODED),
              Text([] { return TextEncode(520, 1u, 0u, 0u); }));
    EXPECT_FALSE(Child(mem, GUILD_INVITATION_CHILD_TIME).id);

    // The first row of a list is selected as it comes.
    Click(late);
    Click(hold);
    EXPECT_EQ(Buttons(guests), "+-");
    Inside([&] { CtlBtnClick(FrameGetChild(guests, GUILD_INVITATION_LIST_CHILD_ACCEPT)); });
    EXPECT_EQ(Heard(), Lines{"hall 9"});

    EXPECT_EQ(Buttons(members), "++");
    Click(mem, 1);
    EXPECT_EQ(Buttons(members), "xx");
    Click(mem, 1);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Buttons(members), "++");
    // The server withdraws an invitation: its row goes.
    EXPECT_FALSE(InviteRow(guests, u"Late"));
    EXPECT_TRUE(InviteRow(guests, u"Hold"));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields,
              (std::vector<PeerValue>{PeerWord(1), PeerBytes(std::vector<uint8_t>(16, 7)), PeerWord(2)}));
}

// The alliance invitations are the leader's: a rank-4 member sees them without buttons until promoted.
TEST_F(GuildTest, AllianceInvitationsByRank) {
    std::vector<PeerStep> world = World(4);
    world.insert(world.begin(), GameWorld::GuildInvite(6, u"Ally", u"AL", 0));
    ASSERT_TRUE(m_world.Start({{world, {}}, {{GameWorld::GuildRank(5)}, {}}})) << m_world.Error();
    Window();
    FrameId list = 0;
    Inside([&] { list = FrameCreate(m_owner, 0, 40, GuildInvitationListProc, GUILD_INVITE_KIND_ALLIANCE, nullptr); });
    Step();
    Click(InviteRow(list, u"Ally"));
    EXPECT_EQ(Buttons(list), "--");
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Buttons(list), "++");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Inviting a guild into the alliance costs 1000 gold: short of it a box names what is missing and nothing goes out;
// with enough the confirmation's Yes sends the invitation and empties the name.
TEST_F(GuildTest, PaidInvitation) {
    constexpr uint32_t INV = 3;
    std::vector<PeerStep> world = World(5);
    world.insert(world.end(), {GameWorld::Inventory(INV), GameWorld::Gold(INV, 999)});
    ASSERT_TRUE(m_world.Start({{world, {}}, {{GameWorld::Gold(INV, 1)}, {181}}})) << m_world.Error();
    Window();
    FrameId edit = 0;
    Inside([&] { edit = FrameCreate(m_owner, 0, 41, GuildInviteEditProc, 0, nullptr); });
    FrameId button = Child(edit, GUILD_INVITE_EDIT_CHILD_BUTTON).id;
    EXPECT_FALSE(Child(edit, GUILD_INVITE_EDIT_CHILD_BUTTON).enabled);
    Type(Child(edit, GUILD_INVITE_EDIT_CHILD_NAME).id, u"Far");
    EXPECT_TRUE(Child(edit, GUILD_INVITE_EDIT_CHILD_BUTTON).enabled);
    Inside([&] { CtlBtnClick(button); });
    FrameId shortfall = Child(edit, GUILD_INVITE_EDIT_CHILD_SHORTFALL).id;
    ASSERT_TRUE(shortfall);
    EXPECT_EQ(CodedText(Child(Child(shortfall, 0).id, DLG_MSG_CHILD_TEXT).id, CTL_TEXTML_MSG_GET_CODED),
              Text([] { return TextEncode(28231, 10u, ItemCliGetGoldText(1, false), 8u, u"Far", 0u); }));

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Inside([&] { CtlBtnClick(button); });
    EXPECT_FALSE(Child(edit, GUILD_INVITE_EDIT_CHILD_SHORTFALL).id);
    FrameId confirm = Child(edit, GUILD_INVITE_EDIT_CHILD_CONFIRM).id;
    ASSERT_TRUE(confirm);
    EXPECT_EQ(CodedText(Child(confirm, DLG_MSG_CHILD_TEXT).id, CTL_TEXTML_MSG_GET_CODED),
              Text([] { return TextEncode(523, 10u, ItemCliGetGoldText(1000, false), 8u, u"Far", 0u); }));
    Inside([&] { DlgMsgNotify(confirm, DLG_MSG_NOTIFY_BTN_6, nullptr); });
    Step();
    EXPECT_FALSE(Child(edit, GUILD_INVITE_EDIT_CHILD_BUTTON).enabled);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(1), PeerText(u"Far"), PeerWord(0)}));
}

// The alliance page: its categories and rows, the buttons the player's rights give for the selected guild, and
// the requests they start.
class GuildAllianceTest : public GuildTest {
protected:
    using W = GameWorld;
    // The player's guild at rank 5 with other guilds and relations known before the guild data completes.
    static std::vector<PeerStep> Alliance(std::vector<PeerStep> steps, unsigned status = 50) {
        std::vector<PeerStep> world = World(5, status);
        world.insert(world.end() - 1, steps.begin(), steps.end());
        return world;
    }
    FrameId Page(FrameId window) { return Child(Pages(window), GUILD_PAGE_ALLIANCE).id; }
    FrameId List(FrameId page) {
        FrameId list = 0;
        Inside(
            [&] { list = CtlViewGetContent(FrameGetChild(FrameGetChild(page, 0), GUILD_CATEGORY_LIST_CHILD_VIEW)); });
        return list;
    }
    std::vector<unsigned> Kinds(FrameId page) {
        std::vector<unsigned> kinds;
        FrameId list = List(page);
        Inside([&] {
            for (auto [kind, category] : Items(list))
                kinds.push_back(kind);
        });
        return kinds;
    }
    FrameId Category(FrameId page, unsigned kind) {
        FrameId list = List(page), category = 0;
        Inside([&] { category = CtlFrameListGetItemFrameId(list, kind); });
        return category;
    }
    std::vector<unsigned> Rows(FrameId page, unsigned kind) {
        std::vector<unsigned> ids;
        FrameId category = Category(page, kind);
        Inside([&] {
            for (auto [id, row] : Items(FrameGetChild(category, GUILD_CATEGORY_CHILD_ROWS)))
                ids.push_back(id);
        });
        return ids;
    }
    FrameId Row(FrameId page, unsigned kind, unsigned guildId) {
        FrameId category = Category(page, kind), row = 0;
        Inside([&] { row = CtlFrameListGetItemFrameId(FrameGetChild(category, GUILD_CATEGORY_CHILD_ROWS), guildId); });
        return row;
    }
    // Travel, leave hall, leave alliance, remove, cancel: "." absent, "-" hidden, "x" shown but disabled, "+" enabled.
    std::string Buttons(FrameId page) {
        std::string states;
        for (unsigned code : {GUILD_ALLIANCE_CHILD_TRAVEL, GUILD_ALLIANCE_CHILD_LEAVE_HALL, GUILD_ALLIANCE_CHILD_LEAVE,
                              GUILD_ALLIANCE_CHILD_REMOVE, GUILD_ALLIANCE_CHILD_CANCEL}) {
            ChildState button = Child(page, code);
            states += !button.id ? "." : !button.shown ? "-" : button.enabled ? "+" : "x";
        }
        return states;
    }
    // The headers' texts from now on, by category kind.
    void Watch(FrameId page) {
        FrameId list = List(page);
        Inside([&] {
            for (auto [kind, category] : Items(list)) {
                FrameId header = FrameGetChild(category, GUILD_CATEGORY_CHILD_HEADER);
                if (!FrameHasClass(header, NameProc)) FrameAddClass(header, NameProc, 0);
            }
        });
    }
    std::string Header(FrameId page, unsigned kind) {
        std::string text;
        FrameId category = Category(page, kind);
        Inside([&] { text = s_names[category]; });
        return text;
    }

private:
    static unsigned NameProc(const FrameMsgHdr* hdr, void* data, void* result) {
        if (hdr->msgId == UI_CTL_GROUP_HEADER_MSG_SET_NAME)
            s_names[FrameGetParent(hdr->frameId)] = CodedTree((const CodedString*)data);
        return FrameDefProc(hdr, data, result);
    }
    static inline std::map<FrameId, std::string> s_names;
};

// A member guild's rank-5 player: categories leading, members, invited, rows by name; one row gives the bare label,
// more the count; kinds of 32 and more are refused while other unknown kinds get a category of their own, first;
// an emptied invited category goes when the player may not invite, and alliance invitations bring their list.
TEST_F(GuildAllianceTest, CategoriesRowsAndHeaders) {
    std::vector<PeerStep> known = {W::OtherGuild(20, 20, u"Apex", u"AP", 50, 7),
                                   W::OtherGuild(21, 21, u"Bravo", u"BR", 50),
                                   W::OtherGuild(22, 22, u"Cobalt", u"CO", 50),
                                   W::OtherGuild(23, 23, u"Delta", u"DE", 50),
                                   W::OtherGuild(24, 24, u"Echo", u"EC", 50),
                                   W::OtherGuild(25, 25, u"Fox", u"FO", 50),
                                   W::GuildRelation(20, 20, 3),
                                   W::GuildRelation(22, 22, 2),
                                   W::GuildRelation(GUILD, 7, 2, 1440 * 3),
                                   W::GuildRelation(21, 21, 2),
                                   W::GuildRelation(23, 23, 1)};
    std::vector<PeerStep> changes = {W::GuildRelationEnd(22), W::GuildRelation(24, 24, 40), W::GuildRelation(25, 25, 7),
                                     W::GuildInvite(6, u"Ally", u"AL", 0)};
    ASSERT_TRUE(
        m_world.Start({{Alliance(known), {}}, {changes, {}}, {{W::GuildRelationEnd(21), W::GuildRelationEnd(23)}, {}}}))
        << m_world.Error();
    FrameId page = Page(Window());
    EXPECT_EQ(Kinds(page), (std::vector<unsigned>{3, 2, 1}));
    EXPECT_EQ(Rows(page, 2), (std::vector<unsigned>{21, 22, GUILD}));
    FrameId apex = Row(page, 3, 20);
    EXPECT_EQ(CodedText(Child(apex, 3).id, CTL_TEXT_MSG_GET_CODED),
              Text([] { return TextEncode(510, 7u, u"Apex", 8u, u"AP", 0u); }));
    EXPECT_EQ(CodedText(Child(apex, 2).id, CTL_TEXT_MSG_GET_CODED), Text([] { return TextEncode(34456, 1u, 7u, 0u); }));
    EXPECT_FALSE(Child(apex, 4).shown);
    FrameId own = Row(page, 2, GUILD);
    EXPECT_EQ(CodedText(Child(own, 4).id, CTL_TEXT_MSG_GET_CODED), Text([] {
                  return TextEncode(566, 10u, ConstTimeGetShortDateText(OsTimeDayMinutesToFileTime(1440 * 3), true),
                                    0u);
              }));
    EXPECT_FALSE(Child(page, GUILD_ALLIANCE_CHILD_INVITES).id);
    // The leading guild is selected first; the own guild offers leaving the alliance.
    EXPECT_EQ(Buttons(page).substr(2), "---");
    Click(own);
    EXPECT_EQ(Buttons(page).substr(2), "+--");

    Watch(page);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Header(page, 2), Text([] { return TextEncode(33692, 10u, TextEncodeId(505), 1u, 2u, 0u); }));
    EXPECT_EQ(Kinds(page), (std::vector<unsigned>{7, 3, 2, 1}));
    EXPECT_TRUE(Child(page, GUILD_ALLIANCE_CHILD_INVITES).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Header(page, 2), TextOf(505));
    EXPECT_EQ(Kinds(page), (std::vector<unsigned>{7, 3, 2}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The leader of the leading guild: the invited category with its hint and invite edit; remove for a member guild,
// cancel for an invited one (its hall out of reach), leaving shown but disabled on the own entry; a removal
// confirmed goes to the server and blocks the buttons until its answer.
TEST_F(GuildAllianceTest, LeaderManagesTheAlliance) {
    uint32_t elsewhere = Mission([](const MissionClientData& m) { return m.world > 1 && m.type != 4; });
    ASSERT_LT(elsewhere, MISSIONS);
    std::vector<PeerStep> known = {W::OtherGuild(21, 21, u"Bravo", u"BR", 50),
                                   W::OtherGuild(23, 23, u"Delta", u"DE", 50), W::GuildRelation(GUILD, 7, 3),
                                   W::GuildRelation(21, 21, 2), W::GuildRelation(23, 23, 1)};
    ASSERT_TRUE(m_world.Start({{Alliance(known), {}}, {{}, {185}}, {{W::GuildResult(1, 0)}, {}}})) << m_world.Error();
    EnterMission(elsewhere);
    FrameId page = Page(Window());
    EXPECT_EQ(Kinds(page), (std::vector<unsigned>{3, 2, 1}));
    FrameId invited = Category(page, 1);
    EXPECT_EQ(CodedText(Child(invited, GUILD_CATEGORY_CHILD_HINT).id, CTL_TEXTML_MSG_GET_CODED), TextOf(514));
    EXPECT_TRUE(Child(invited, GUILD_CATEGORY_CHILD_INVITE).id);
    EXPECT_EQ(Buttons(page), "+.x--");
    // The list stands on the row of buttons.
    Vec2 listAt, buttonAt, buttonSize;
    Inside([&] {
        FrameGetRect(FrameGetChild(page, GUILD_ALLIANCE_CHILD_LIST), &listAt, nullptr, nullptr, nullptr);
        FrameGetRect(FrameGetChild(page, GUILD_ALLIANCE_CHILD_TRAVEL), &buttonAt, &buttonSize, nullptr, nullptr);
    });
    EXPECT_GT(buttonSize.y, 0);
    EXPECT_GE(listAt.y, buttonAt.y + buttonSize.y);
    Click(Row(page, 2, 21));
    EXPECT_EQ(Buttons(page), "+.-+-");
    Click(Row(page, 1, 23));
    EXPECT_EQ(Buttons(page), "x.--+");

    Click(Row(page, 2, 21));
    Inside([&] { CtlBtnClick(FrameGetChild(page, GUILD_ALLIANCE_CHILD_REMOVE)); });
    FrameId confirm = Child(page, GUILD_ALLIANCE_CHILD_CONFIRM).id;
    ASSERT_TRUE(confirm);
    EXPECT_EQ(CodedText(Child(confirm, DLG_MSG_CHILD_TEXT).id, CTL_TEXTML_MSG_GET_CODED),
              Text([] { return TextEncode(612, 7u, u"Bravo", 0u); }));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    Inside([&] { DlgMsgNotify(confirm, DLG_MSG_NOTIFY_BTN_6, nullptr); });
    Step();
    EXPECT_EQ(Buttons(page), "x.-x-");
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Buttons(page), "+.-+-");
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(1), PeerWord(21)}));
}

// Below status 20 the leader's guild may not invite yet: the hint says so and there is no invite edit.
TEST_F(GuildAllianceTest, LowStatusHint) {
    ASSERT_TRUE(m_world.Start({{Alliance({}, 10), {}}})) << m_world.Error();
    FrameId invited = Category(Page(Window()), 1);
    EXPECT_EQ(CodedText(Child(invited, GUILD_CATEGORY_CHILD_HINT).id, CTL_TEXTML_MSG_GET_CODED), TextOf(33165));
    EXPECT_FALSE(Child(invited, GUILD_CATEGORY_CHILD_INVITE).id);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// In a guild hall a double click on the own guild leaves the hall; on another guild it travels to that guild's hall.
TEST_F(GuildAllianceTest, DoubleClickInAHall) {
    uint32_t hall = Mission([](const MissionClientData& m) { return m.world > 1 && m.type == 4; });
    ASSERT_LT(hall, MISSIONS);
    std::vector<PeerStep> known = {W::OtherGuild(21, 21, u"Bravo", u"BR", 50), W::GuildRelation(GUILD, 7, 3),
                                   W::GuildRelation(21, 21, 2)};
    ASSERT_TRUE(m_world.Start({{Alliance(known), {}}})) << m_world.Error();
    EnterMission(hall);
    FrameId page = Page(Window());
    for (FrameId row : {Row(page, 3, GUILD), Row(page, 2, 21)}) {
        Click(row);
        Click(row, 1);
    }
    EXPECT_EQ(Heard(), (Lines{"return", "hall 21"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace guild_test
