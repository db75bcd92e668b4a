// The chat window: lines sent as command messages with their channel designator, the client's own commands,
// refused inserts, invalid characters held back with a tip, tabs chosen by key and the state kept in preferences.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AgentView/AgentView.h"
#include "Base/Os/OsInput.h"
#include "Char/Cli/CharMsgForTest.h"
#include "Chat/Chat.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Text/Text.h"
#include "Guild/Cli/GuildCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Chat/GmChatLocal.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_chat_test {

constexpr unsigned KEY_ENTER = 20, KEY_ESCAPE = 9, KEY_APOSTROPHE = 3;

struct Sent {
    std::u16string text;
    uint32_t agent;
    bool operator==(const Sent&) const = default;
};
std::vector<Sent> s_sent;

void Hook(const void* record, unsigned bytes) {
    const uint32_t* words = (const uint32_t*)record;
    if (bytes != 284 || words[0] != 100) return;
    s_sent.push_back({(const char16_t*)(words + 2), words[1]});
}

class GmChatTest : public WindowProbe {
protected:
    GmChatTest() {
        UsePrefs();
        s_sent.clear();
        Inside([] {
            ChatSetPrefs(PrefLendChat());
            CtChatInit();
            CtChatLogSetReady();
            CtChatEditEnable();
            CharMsgSetSendHookForTest(Hook);
        });
        m_chat = Open(GmChatProc, 0, {0, 0}, {400, 200}, 13);
    }
    ~GmChatTest() override {
        Inside([] {
            CharMsgSetSendHookForTest(nullptr);
            CtChatShutdown();
            CharHandOvers::Install();
        });
    }
    FrameId Line(unsigned code) {
        FrameId line = 0;
        Inside([&] { line = FrameGetChild(m_chat, code); });
        return line;
    }
    void Key(unsigned code, unsigned key, unsigned modifiers = 0) {
        FrameId line = Line(code);
        Inside([&] {
            FrameMsgKey msg = {key, 0, modifiers};
            IFrame::SendTop(IFrame::Lookup(line), FRAME_MSG_KEY_DOWN, &msg, nullptr);
        });
    }
    void Type(unsigned code, const std::u16string& text) {
        FrameId line = Line(code);
        Inside([&] { CtlEditSetText(line, text.c_str()); });
    }
    // Typed as the player types: a character, or a key (Backspace) that the line handles itself.
    void Press(unsigned code, unsigned msgId, unsigned key) {
        FrameId line = Line(code);
        Inside([&] {
            FrameMsgKey msg = {key, 0, 0};
            IFrame::SendTop(IFrame::Lookup(line), msgId, &msg, nullptr);
        });
    }
    void TypeChars(unsigned code, const std::u16string& text) {
        for (char16_t c : text)
            Press(code, FRAME_MSG_CHAR, c);
    }
    std::u16string Text(unsigned code) {
        FrameId line = Line(code);
        char16_t text[GM_CHAT_VALIDATE_CHARS + 1] = {};
        Inside([&] { CtlEditGetText(line, GM_CHAT_VALIDATE_CHARS + 1, text); });
        return text;
    }
    // A tab chosen as the player does: its key with Shift in the empty message line.
    void Tab(unsigned tab) {
        const unsigned keys[] = {'1', '5', '2', '3', '4', KEY_APOSTROPHE};
        Type(GM_CHAT_CHILD_MESSAGE, u"");
        Key(GM_CHAT_CHILD_MESSAGE, keys[tab], KEY_MOD_SHIFT);
    }
    void Send(const std::u16string& message) {
        Type(GM_CHAT_CHILD_MESSAGE, message);
        Key(GM_CHAT_CHILD_MESSAGE, KEY_ENTER);
    }
    FrameId m_chat = 0;
};

// The line carries the tab's designator unless the message names its channel or is a command; a whisper puts the
// name and "," in front; white space alone sends nothing and stays out of the history.
TEST_F(GmChatTest, LinesByTab) {
    const struct {
        unsigned tab;
        const char16_t* name;
        std::u16string message;
        std::vector<Sent> sent;
    } cases[] = {
        {3, nullptr, u"hello", {{u"#hello", 0}}}, {3, nullptr, u"!x", {{u"!x", 0}}},
        {0, nullptr, u"hi", {{u"!hi", 0}}},       {3, nullptr, u"#   ", {}},
        {5, u"Bob", u"yo", {{u"\"Bob,yo", 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.message.begin(), c.message.end()));
        s_sent.clear();
        Tab(c.tab);
        if (c.name) Type(GM_CHAT_CHILD_NAME, c.name);
        Send(c.message);
        EXPECT_EQ(s_sent, c.sent);
        EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"");
    }
    const char16_t* last = nullptr;
    Inside([&] { last = CtChatEditHistoryOlder(); });
    ASSERT_TRUE(last);
    EXPECT_EQ(std::u16string(last), u"yo");
    Inside([&] { last = CtChatEditHistoryOlder(); });
    EXPECT_EQ(std::u16string(last), u"hi"); // "#   " never entered the history
}

// The client's commands: the wiki in any letter case is the client's (no address without the deployment's sites)
// and sends nothing; a report on the whisper tab with a name opens the vote.
TEST_F(GmChatTest, ClientCommands) {
    UiMsgRecorder* votes = nullptr;
    Inside([&] { votes = new UiMsgRecorder(FrameId(0), {{UI_MSG_VOTE_OPEN, 1}}); });
    Tab(3);
    Send(u"/WIKI");
    Send(u"/wiki frost");
    EXPECT_TRUE(s_sent.empty());
    Tab(5);
    Type(GM_CHAT_CHILD_NAME, u"Bob");
    Send(u"/report");
    EXPECT_TRUE(s_sent.empty());
    EXPECT_EQ(votes->Of(UI_MSG_VOTE_OPEN).size(), 1u);
    Inside([&] { delete votes; });
}

// An insert that would pass 120 characters is refused with text 63457 in channel 7; one that fits is appended.
TEST_F(GmChatTest, InsertKeepsTheLimit) {
    UiMsgRecorder* errors = nullptr;
    Inside([&] { errors = new UiMsgRecorder(FrameId(0), {{UI_MSG_CHAT_LOG_TEXT, 1}}); });
    Tab(3);
    const std::u16string line(100, u'a');
    Type(GM_CHAT_CHILD_MESSAGE, line);
    const std::u16string tooLong(21, u'b'), fits(20, u'c');
    Inside([&] { FrameBroadcastMsg(UI_MSG_CHAT_INSERT_TEXT, tooLong.c_str(), nullptr); });
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), line);
    ASSERT_EQ(errors->Of(UI_MSG_CHAT_LOG_TEXT).size(), 1u);
    EXPECT_EQ(errors->Of(UI_MSG_CHAT_LOG_TEXT)[0].words[0], 7u);
    Inside([&] { FrameBroadcastMsg(UI_MSG_CHAT_INSERT_TEXT, fits.c_str(), nullptr); });
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), line + fits);
    Inside([&] { delete errors; });
}

// A character of no known script fails the check: the line keeps it and Enter sends nothing; once valid, Enter
// sends.
TEST_F(GmChatTest, InvalidLineIsHeldBack) {
    Tab(3);
    Type(GM_CHAT_CHILD_MESSAGE, u"a\uE000b");
    Key(GM_CHAT_CHILD_MESSAGE, KEY_ENTER);
    EXPECT_TRUE(s_sent.empty());
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"a\uE000b");
    Type(GM_CHAT_CHILD_MESSAGE, u"ab");
    Key(GM_CHAT_CHILD_MESSAGE, KEY_ENTER);
    EXPECT_EQ(s_sent, (std::vector<Sent>{{u"#ab", 0}}));
}

// The tip over the line follows the failure as the player types: 715 for a character of no known script, 714 for
// a script the territory refuses, none once the line is valid again or emptied by Escape.
TEST_F(GmChatTest, TipFollowsTheFailure) {
    Tab(3);
    FrameId line = Line(GM_CHAT_CHILD_MESSAGE);
    const auto press = [&](unsigned msgId, unsigned key) { Press(GM_CHAT_CHILD_MESSAGE, msgId, key); };
    const auto tip = [&] {
        std::u16string text;
        Inside([&] {
            FrameId child = FrameGetChild(line, GM_CHAT_EDIT_CHILD_TIP);
            if (!child) return;
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(child, &coded);
            text = coded.Ptr();
        });
        return text;
    };
    const auto coded = [&](TextStringId id) {
        std::u16string text;
        Inside([&] { text = (const char16_t*)TextEncodeId(id); });
        return text;
    };
    const struct {
        char16_t typed;   // 0: Backspace
        TextStringId tip; // 0: none
    } steps[] = {
        {u'a', 0},        {u'\uE000', 715}, {0, 0},   {u'\uAC00', 714}, {u'b', 714},
        {u'\uE000', 715}, {0, 714},         {0, 714}, {0, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(Text(GM_CHAT_CHILD_MESSAGE).size());
        if (step.typed)
            press(FRAME_MSG_CHAR, step.typed);
        else
            press(FRAME_MSG_KEY_DOWN, OS_KEY_BACKSPACE);
        EXPECT_EQ(tip(), step.tip ? coded(step.tip) : u"");
    }
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"a");
    // Escape empties the line: its tip goes with the text.
    press(FRAME_MSG_CHAR, u'\uE000');
    EXPECT_EQ(tip(), coded(715));
    Key(GM_CHAT_CHILD_MESSAGE, KEY_ESCAPE);
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"");
    EXPECT_EQ(tip(), u"");
}

// The sent line holds 122 characters: the message line takes 121 after the designator of tabs 0 to 4; on the whisper
// tab the name and its "," share that room, so with "Bob" it takes 117, and a shorter name gives one more.
TEST_F(GmChatTest, MessageLineLeavesRoomForTheDesignatorAndName) {
    Tab(0);
    TypeChars(GM_CHAT_CHILD_MESSAGE, std::u16string(130, u'x'));
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), std::u16string(121, u'x'));
    Key(GM_CHAT_CHILD_MESSAGE, KEY_ENTER);
    Tab(5);
    TypeChars(GM_CHAT_CHILD_NAME, u"Bob");
    TypeChars(GM_CHAT_CHILD_MESSAGE, std::u16string(130, u'x'));
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), std::u16string(117, u'x'));
    Press(GM_CHAT_CHILD_NAME, FRAME_MSG_KEY_DOWN, OS_KEY_BACKSPACE);
    TypeChars(GM_CHAT_CHILD_MESSAGE, u"yz");
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), std::u16string(117, u'x') + u"y");
    Key(GM_CHAT_CHILD_MESSAGE, KEY_ENTER);
    EXPECT_EQ(s_sent, (std::vector<Sent>{{u"!" + std::u16string(121, u'x'), 0},
                                         {u"\"Bo," + std::u16string(117, u'x') + u"y", 0}}));
}

// The message line asks the window for its text colour: the tab's, or white for a command or a failing line.
TEST_F(GmChatTest, MessageColourFollowsTheTab) {
    const struct {
        unsigned tab;
        std::u16string typed;
        uint32_t color;
    } cases[] = {
        {0, u"hi", 0xFFFFFFFF}, {1, u"hi", 0xFFFFC060},  {2, u"hi", 0xFF00FF60},      {3, u"hi", 0xFF80C0FF},
        {4, u"hi", 0xFFFFC0C4}, {3, u"/hi", 0xFFFFFFFF}, {3, u"h\uE000", 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        Tab(c.tab);
        TypeChars(GM_CHAT_CHILD_MESSAGE, c.typed);
        FrameId line = Line(GM_CHAT_CHILD_MESSAGE);
        uint32_t color = 0;
        Inside([&] { FrameNotify(line, GM_CHAT_EDIT_NOTIFY_COLOR, nullptr, &color); });
        EXPECT_EQ(color, c.color);
    }
    Tab(5);
    TypeChars(GM_CHAT_CHILD_NAME, u"Bob");
    FrameId name = Line(GM_CHAT_CHILD_NAME), message = Line(GM_CHAT_CHILD_MESSAGE);
    uint32_t nameColor = 0, messageColor = 0;
    Inside([&] {
        FrameNotify(name, GM_CHAT_EDIT_NOTIFY_COLOR, nullptr, &nameColor);
        FrameNotify(message, GM_CHAT_EDIT_NOTIFY_COLOR, nullptr, &messageColor);
    });
    EXPECT_EQ(nameColor, 0u); // the name line keeps the control's colour
    EXPECT_EQ(messageColor, 0xFFE0E0E0u);
}

// The state and tab go to preferences 1 and 2; a window made again starts from them.
TEST_F(GmChatTest, StateAndTabSurviveTheWindow) {
    Tab(4);
    uint32_t state = 0, tab = 0;
    Inside([&] {
        state = PrefGetValue(PREF_VALUE_CHAT_STATE);
        tab = PrefGetValue(PREF_VALUE_CHAT_TAB);
    });
    EXPECT_EQ(state, GM_CHAT_STATE_INPUT);
    EXPECT_EQ(tab, 4u);
    Inside([&] { FrameDestroy(m_chat); });
    m_chat = Open(GmChatProc, 0, {0, 0}, {400, 200}, 13);
    uint32_t collapsed = 0;
    Inside([&] { FrameSendMsg(m_chat, GM_CHAT_MSG_IS_COLLAPSED, nullptr, &collapsed); });
    EXPECT_EQ(collapsed, 0u);
    Type(GM_CHAT_CHILD_MESSAGE, u"");
    Send(u"x");
    EXPECT_EQ(s_sent, (std::vector<Sent>{{u"$x", 0}}));
}

// The state button is its state's image alone; the tabs are the chat's own, without padding; the log's bars
// show only while the chat is expanded and the log takes the mouse.
TEST_F(GmChatTest, StateButtonTabsAndLogFollowTheState) {
    Inside([] {
        for (int i = 0; i < 40; ++i) {
            const CharChatText line = {3, TextEncodeId(1), 0};
            FrameBroadcastMsg(UI_MSG_CHAT_LOG_TEXT, &line, nullptr);
        }
    });
    const FrameId button = Line(GM_CHAT_CHILD_STATE_BUTTON);
    const FrameId view = Child(Line(GM_CHAT_CHILD_LOG), 0).id;
    auto bars = [&] { return Child(view, CTL_VIEW_CHILD_VERT_SCROLL).shown; };
    Inside([&] { FrameSendMsg(m_chat, GM_CHAT_MSG_COLLAPSE, nullptr, nullptr); });
    for (unsigned state : {GM_CHAT_STATE_EXPANDED, GM_CHAT_STATE_COLLAPSED}) {
        SCOPED_TRACE(state);
        Inside([&] { CtlBtnClick(button); });
        Step();
        EXPECT_EQ(LayerArts(button, 5).size(), 1u);
        for (unsigned layer = 0; layer < 5; ++layer)
            EXPECT_TRUE(LayerArts(button, layer).empty()) << layer;
        EXPECT_EQ(bars(), state == GM_CHAT_STATE_EXPANDED);
    }
    Tab(3);
    Step();
    const FrameId tab = Child(Line(GM_CHAT_CHILD_TABS), ~0u).id;
    ASSERT_TRUE(tab);
    bool own = false;
    Inside([&] { own = FrameHasClass(tab, GmChatTabBtnProc); });
    EXPECT_TRUE(own);
    MathRect padding = {1, 1, 1, 1};
    Inside([&] { padding = FrameGetPadding(tab); });
    EXPECT_EQ(padding.x0 + padding.y0 + padding.x1 + padding.y1, 0.0f);
}

// Losing the guild disables the guild and alliance tabs: the current one gives way to the first enabled tab, and
// their keys select nothing until the guild is back.
TEST_F(GmChatTest, GuildTabsFollowTheGuild) {
    Tab(1);
    Inside([] { FrameBroadcastMsg(UI_MSG_GUILD_RESET, nullptr, nullptr); });
    Send(u"x");
    Tab(2);
    Send(u"y");
    Inside([] { FrameBroadcastMsg(UI_MSG_GUILD_UPDATE, nullptr, nullptr); });
    Tab(2);
    Send(u"z");
    EXPECT_EQ(s_sent, (std::vector<Sent>{{u"!x", 0}, {u"!y", 0}, {u"@z", 0}}));
}

// Real keys with Shift: the "2" key over the empty message line picks tab 2, and the window takes exactly the "@" it
// types; the next character lands in the line again.
TEST_F(GmChatTest, TabKeyTakesItsDesignator) {
    constexpr uint32_t SCAN_2 = 0x03;
    const FrameId message = Line(GM_CHAT_CHILD_MESSAGE);
    Inside([&] {
        FrameSendMsg(m_chat, GM_CHAT_MSG_OPEN_INPUT, nullptr, nullptr);
        FrameSetFocus(message);
    });
    KeyDown(FrameInput::SCAN_SHIFT);
    KeyDown(SCAN_2);
    InputFixture::Type(u'@', SCAN_2);
    KeyUp(SCAN_2);
    KeyUp(FrameInput::SCAN_SHIFT);
    KeyDown(FrameInput::SCAN_H);
    InputFixture::Type(u'h', FrameInput::SCAN_H);
    KeyUp(FrameInput::SCAN_H);
    Step();
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"h");
    Key(GM_CHAT_CHILD_MESSAGE, KEY_ENTER);
    EXPECT_EQ(s_sent, (std::vector<Sent>{{u"@h", 0}}));
}

// The call-out key is whatever key the remap table binds to it, held down; an observer never calls out.
TEST_F(GmChatTest, CalloutKeyIsTheBoundKeyHeld) {
    const auto held = [&] {
        bool answer = false;
        Inside([&] { answer = GmChatIsCalloutKeyHeld(); });
        return answer;
    };
    KeyDown(FrameInput::SCAN_K);
    Step();
    EXPECT_FALSE(held()); // not bound yet
    KeyUp(FrameInput::SCAN_K);
    Step();
    Inside([] {
        unsigned table[FRAME_KEY_REMAP_KEYS];
        FrameGetKeyRemapTable(FRAME_KEY_REMAP_KEYS, table);
        table[FrameInput::KEY_K] = GM_CHAT_CALLOUT_KEY;
        FrameSetKeyRemapTable(FRAME_KEY_REMAP_KEYS, table);
    });
    EXPECT_FALSE(held());
    KeyDown(FrameInput::SCAN_K);
    Step();
    EXPECT_TRUE(held());
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER; });
    EXPECT_FALSE(held());
    Inside([] { MissionCliContextGet()->playerFlags &= ~PLAYER_FLAG_OBSERVER; });
    KeyUp(FrameInput::SCAN_K);
    Step();
    EXPECT_FALSE(held());
}

class GmChatViewTest : public GmTestWorld {};

// A whisper request reaches the HUD's chat window (child 13): its whisper tab opens with the name.
TEST_F(GmChatViewTest, WhisperRequestOpensTheChat) {
    MakeView();
    std::u16string name;
    Inside([&] {
        FrameBroadcastMsg(UI_MSG_CHAT_WHISPER_TO, u"Bob (guest)", nullptr);
        FrameId chat = FrameGetChild(m_view, 13);
        ASSERT_NE(chat, 0u);
        char16_t text[32] = {};
        CtlEditGetText(FrameGetChild(chat, GM_CHAT_CHILD_NAME), 32, text);
        name = text;
    });
    EXPECT_EQ(name, u"Bob");
}

// The view's chat keys reach child 13: 136 opens its input with the message line focused; 190 opens the whisper
// tab to the player who whispered last.
TEST_F(GmChatViewTest, ChatKeysOpenTheInput) {
    MakeView();
    FrameId chat = 0;
    const auto state = [&] {
        uint32_t collapsed = 0;
        FrameId focused = 0, message = 0;
        Inside([&] {
            chat = FrameGetChild(m_view, 13);
            FrameSendMsg(chat, GM_CHAT_MSG_IS_COLLAPSED, nullptr, &collapsed);
            focused = FrameGetFocus();
            message = FrameGetChild(chat, GM_CHAT_CHILD_MESSAGE);
        });
        return std::pair(collapsed != 0, focused == message);
    };
    EXPECT_EQ(state(), std::pair(true, false));
    KeyAction(m_view, 136, 0);
    EXPECT_EQ(state(), std::pair(false, true));
    Inside([&] {
        FrameSetFocus(0);
        FrameSendMsg(chat, GM_CHAT_MSG_COLLAPSE, nullptr, nullptr);
        CtChatEditWhisperTargetAdd(u"Ann");
    });
    KeyAction(m_view, 190, 0);
    EXPECT_EQ(state(), std::pair(false, true));
    std::u16string name;
    Inside([&] {
        char16_t text[32] = {};
        CtlEditGetText(FrameGetChild(chat, GM_CHAT_CHILD_NAME), 32, text);
        name = text;
    });
    EXPECT_EQ(name, u"Ann");
}

// Guild member records as the guild client's handler takes them: 294 adds a member, 299 then 297 change one.
struct MemberAdd {
    uint32_t msgId = 294;
    char16_t name[20] = {}, secondName[20] = {}, thirdName[20] = {}, text[64] = {};
    uint32_t value5 = 0, awayMinutes = 0, value7 = 0, online = 0, rank = 0;
};
struct MemberValues {
    uint32_t msgId = 299, awayMinutes = 0, online = 0;
};
struct MemberName {
    uint32_t msgId = 297;
    char16_t name[20] = {};
};

class GmChatNamesTest : public GmTestWorld {
protected:
    GmChatNamesTest() : GmTestWorld(RECORDER, GM_TEST_FORMS, {{8, u"%str1%"}}) {}
    // The whisper tab's name line, emptied as the player does (all selected, Backspace), after "g" typed into it.
    std::u16string Completed() {
        Steps(3); // the names' texts arrive
        FrameId line = 0;
        Inside([&] {
            FrameId chat = FrameGetChild(m_view, 13);
            FrameSendMsg(chat, GM_CHAT_MSG_WHISPER, nullptr, nullptr);
            line = FrameGetChild(chat, GM_CHAT_CHILD_NAME);
            FrameSetFocus(line);
            CtlEditSetSelection(line, CtlEditGetTextLength(line), 0);
            FrameMsgKey erase = {OS_KEY_BACKSPACE, 0, 0}, g = {u'g', 0, 0};
            IFrame::SendTop(IFrame::Lookup(line), FRAME_MSG_KEY_DOWN, &erase, nullptr);
            IFrame::SendTop(IFrame::Lookup(line), FRAME_MSG_CHAR, &g, nullptr);
        });
        char16_t text[32] = {};
        Inside([&] { CtlEditGetText(line, 32, text); });
        return text;
    }
};

// The name line completes from the chat's names: a whisper partner, and a guild member exactly while the guild
// client holds him online.
TEST_F(GmChatNamesTest, NameLineCompletesKnownNames) {
    MakeView();
    Inside([] { CtChatEditWhisperTargetAdd(u"Gwen"); });
    EXPECT_EQ(Completed(), u"Gwen");
    MemberAdd gil;
    StrCopy(gil.name, u"Gil", 20);
    gil.online = 1;
    Inside([&] { GuildCliMemberMsg((const uint32_t*)&gil); });
    EXPECT_EQ(Completed(), u"Gil"); // before "Gwen" in text order
    Inside([] {
        const MemberValues offline;
        MemberName name;
        StrCopy(name.name, u"Gil", 20);
        GuildCliMemberMsg((const uint32_t*)&offline);
        GuildCliMemberMsg((const uint32_t*)&name);
    });
    EXPECT_EQ(Completed(), u"Gwen");
    const MemberValues online = {299, 0, 2};
    Inside([&] {
        MemberName name;
        StrCopy(name.name, u"Gil", 20);
        GuildCliMemberMsg((const uint32_t*)&online);
        GuildCliMemberMsg((const uint32_t*)&name);
    });
    EXPECT_EQ(Completed(), u"Gil");
}

// The chat of an entered map, with the player's character standing in it to be targeted.
class GmChatCommandTest : public GmTestWorld {
protected:
    static constexpr uint32_t PLAYER = 1;
    static constexpr AgentId AGENT = 9;
    GmChatCommandTest() {
        s_sent.clear();
        CharMsgSetSendHookForTest(Hook);
    }
    ~GmChatCommandTest() override {
        Inside([&] { m_kit.reset(); });
        CharMsgSetSendHookForTest(nullptr);
    }
    void Send(const char16_t* message) {
        Inside([&] {
            FrameId line = FrameGetChild(FrameGetChild(m_view, 13), GM_CHAT_CHILD_MESSAGE);
            CtlEditSetText(line, message);
            FrameMsgKey enter = {KEY_ENTER, 0, 0};
            IFrame::SendTop(IFrame::Lookup(line), FRAME_MSG_KEY_DOWN, &enter, nullptr);
        });
    }
    std::optional<AgTestKit> m_kit;
};

// A command goes with the manual target when there is one; the game master's words act only for a game master and
// otherwise go to the server as they stand; ".examine" wants a target and nothing after it.
TEST_F(GmChatCommandTest, CommandsTakeTheTargetAndGameMasterWords) {
    ASSERT_TRUE(EnterMap());
    StandControlled(&m_kit, PLAYER, AGENT);
    Steps(3);
    UiMsgRecorder* recorder = nullptr;
    Inside([&] {
        recorder = new UiMsgRecorder(FrameId(0), {{UI_MSG_TOGGLE_EXAMINE_MODE, 0}, {UI_MSG_CHAT_VIEW_COMMAND, 0}});
    });
    Send(u"/x");
    Send(u"/.toggleexamine");
    Inside([] { AvSetTarget(AGENT); });
    Send(u"/x");
    Send(u"hi");
    EXPECT_EQ(s_sent, (std::vector<Sent>{{u"/x", 0}, {u"/.toggleexamine", 0}, {u"/x", AGENT}, {u"!hi", 0}}));
    EXPECT_TRUE(recorder->records.empty());

    s_sent.clear();
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_GAME_MASTER; });
    Send(u"/.TOGGLEEXAMINE");
    Send(u"/.examine");
    Send(u"/.examine now");
    EXPECT_EQ(recorder->Of(UI_MSG_TOGGLE_EXAMINE_MODE).size(), 1u);
    EXPECT_EQ(recorder->Of(UI_MSG_CHAT_VIEW_COMMAND).size(), 1u);
    // ".examine" alone is the view's: it examines the current target.
    EXPECT_EQ(s_sent, (std::vector<Sent>{{u"/.examine 9", 0}, {u"/.examine now", AGENT}}));
    Inside([&] { delete recorder; });
}

} // namespace gm_chat_test
