// Sending the chat window's message line: the channel designator in front, the few slash commands the client
// handles itself, and the check of the characters the player's territory allows while typing.
#include <iterator>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/TokenTable.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/GameLib/GmChatText.h"
#include "Pref/Pref.h"
#include "Ui/Game/Chat/GmChatLocal.h"
#include "Ui/Game/Controls/GmCtlShell.h"

namespace {

// Indexed by tab. Each value needs a case in Designator, which ends in FATAL for an unknown type;
// tab 3, for instance, gives type 11 and so '#'.
constexpr unsigned TAB_COMM_TYPES[CHAT_TABS] = {3, 0, 9, 11, 12, 14};
constexpr unsigned URL_ID_WIKI = 20, URL_CHARS = 256;
constexpr TextStringId TIP_CONTROL = 715, TIP_BIT_2 = 713, TIP_TERRITORY = 714, TIP_NONE = 100298;

enum : int { GM_DUMP = 4, GM_EXAMINE = 1, GM_TOGGLE_EXAMINE = 2 };
// The words are stored without the slash that SplitCommand strips, so the first one is typed as
// "/.chatDump".
constexpr TokenTableItem kGmWords[] = {
    {u".chatDump", GM_DUMP}, {u".examine", GM_EXAMINE}, {u".toggleexamine", GM_TOGGLE_EXAMINE}};
enum : int { CMD_WIKI = 0, CMD_REPORT = 1, CMD_HELP = 2 };
constexpr TokenTableItem kPlayerWords[] = {
    {u"wiki", CMD_WIKI}, {u"report", CMD_REPORT}, {u"help", CMD_HELP},  {u"도움", CMD_HELP},  {u"도움줘", CMD_HELP},
    {u"aide", CMD_HELP}, {u"hilfe", CMD_HELP},    {u"aiuto", CMD_HELP}, {u"ayuda", CMD_HELP}, {u"幫助", CMD_HELP},
    {u"帮助", CMD_HELP}, {u"ヘルプ", CMD_HELP},   {u"pomoc", CMD_HELP},
};

// Built on first use.
struct Words {
    CTokenTable gm, player;
    Words() {
        TokenTableInit(&gm, std::size(kGmWords), kGmWords);
        TokenTableInit(&player, std::size(kPlayerWords), kPlayerWords);
    }
};

// The static local is built by the first call and then shared, so both tables are filled once.
const Words& Tables() {
    static const Words words;
    return words;
}

char16_t Designator(unsigned commType) {
    switch (commType) {
    case 0: return u'%';
    case 3: return u'!';
    case 9: return u'@';
    case 11: return u'#';
    case 12: return u'$';
    case 14: return u'"';
    case COMM_TYPES: FATAL("COMM_TYPES != commType");
    default: FATAL("commDesignator");
    }
    return 0;
}

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}

FrameId Line(const GmChatRecord& chat, unsigned code) {
    return FrameGetChild(chat.frameId, code);
}

// The array reference lets the compiler reject a buffer of another size. Clearing the first
// character leaves an empty string if the control writes nothing.
void Text(FrameId line, char16_t (&text)[GM_CHAT_VALIDATE_CHARS + 1]) {
    text[0] = 0;
    CtlEditGetText(line, GM_CHAT_VALIDATE_CHARS + 1, text);
}

// A command: "/" and its first word (looked up ignoring ASCII case), and whether anything follows it.
bool SplitCommand(const char16_t* message, const CTokenTable& table, int* id, const char16_t** rest) {
    // For "/wiki  dragon" the word is "wiki" and rest points at "dragon"; for "/wiki" alone rest
    // points at the terminator. A message without a slash leaves both outputs unset, so callers
    // test the result before they read them.
    if (message[0] != u'/') return false;
    const char16_t* cursor = message + 1;
    char16_t word[GM_CHAT_VALIDATE_CHARS + 1];
    if (!StrTokenize(&cursor, u" ", word, GM_CHAT_VALIDATE_CHARS + 1)) return false;
    while (*cursor == u' ')
        ++cursor;
    *rest = cursor;
    return TokenTableFind(&table, word, id);
}

// True means the message was handled here and must not be sent. False lets GmChatSend try
// PlayerCommand and then the server.
bool GameMasterCommand(const char16_t* message) {
    int id;
    const char16_t* rest;
    if (!MissionCliIsGameMaster() || !SplitCommand(message, Tables().gm, &id, &rest)) return false;
    switch (id) {
    case GM_EXAMINE:
        // Without a manual target, or with text after the word, the command is not taken here and
        // goes on like other input.
        if (!AvGetManualTarget() || *rest) return false;
        FrameBroadcastMsg(UI_MSG_CHAT_VIEW_COMMAND, nullptr, nullptr);
        return true;
    case GM_TOGGLE_EXAMINE: FrameBroadcastMsg(UI_MSG_TOGGLE_EXAMINE_MODE, nullptr, nullptr); return true;
    default: CtChatLogDump(); return true;
    }
}

bool PlayerCommand(const GmChatRecord& chat, const char16_t* message) {
    int id;
    const char16_t* rest;
    if (!SplitCommand(message, Tables().player, &id, &rest)) return false;
    switch (id) {
    case CMD_WIKI: {
        char url[URL_CHARS];
        if (*rest)
            UrlGetSearch(rest, URL_CHARS, url);
        else
            UrlGet(URL_ID_WIKI, URL_CHARS, url);
        if (url[0]) UiOpenUrlString(url); // a deployment without a wiki has no address
        return true;
    }
    case CMD_REPORT: {
        char16_t name[GM_CHAT_VALIDATE_CHARS + 1];
        Text(Line(chat, GM_CHAT_CHILD_NAME), name);
        // A report needs the whisper tab, a name in its field and nothing after the word;
        // otherwise the line is sent on as typed.
        if (*rest || chat.tab != GM_CHAT_TAB_WHISPER || !name[0]) return false;
        // The message points at the name buffer on this stack, so a receiver that wants the name
        // later must copy it.
        const CharVoteMsg vote = {0, name};
        FrameBroadcastMsg(UI_MSG_VOTE_OPEN, &vote, nullptr);
        return true;
    }
    default: FrameBroadcastMsg(UI_MSG_OPEN_HELP_GUIDE, nullptr, nullptr); return true;
    }
}

} // namespace

// The tab is used as an index without a check, so it must be below CHAT_TABS. In the whisper tab,
// name "Ann" and message "hi" give "Ann,hi" with a double quote in front, while "/wiki" stays
// "/wiki" in each tab.
void GmChatBuildLine(const GmChatRecord& chat, unsigned tab, TArray<char16_t>* line) {
    char16_t message[GM_CHAT_VALIDATE_CHARS + 1];
    Text(Line(chat, GM_CHAT_CHILD_MESSAGE), message);
    line->Trunc(0);
    // A designator or slash typed by the player overrides the tab. The empty message is tested
    // separately because a search for character 0 can match the list's own terminator.
    if (!StrChr(u"!\"#$%/@", message[0]) || !message[0]) {
        line->Add(Designator(TAB_COMM_TYPES[tab]));
        if (tab == GM_CHAT_TAB_WHISPER) {
            char16_t name[GM_CHAT_VALIDATE_CHARS + 1];
            Text(Line(chat, GM_CHAT_CHILD_NAME), name);
            for (const char16_t* c = name; *c; ++c)
                line->Add(*c);
            line->Add(u',');
        }
    }
    for (const char16_t* c = message; *c; ++c)
        line->Add(*c);
    // The terminator is stored as an element, so Ptr() can be used as an ordinary string.
    line->Add(0);
}

void GmChatSend(GmChatRecord& chat) {
    TArray<char16_t> line;
    GmChatBuildLine(chat, chat.tab, &line);
    char16_t message[GM_CHAT_VALIDATE_CHARS + 1];
    Text(Line(chat, GM_CHAT_CHILD_MESSAGE), message);
    // The line holds at least one character and its terminator, so skipping the first one stays
    // inside the array.
    const char16_t* after = line.Ptr() + 1;
    while (IsSpace(*after))
        ++after;
    // "/" alone or "!" with only blanks after it is dropped. The empty message needs its own test,
    // since a whisper line still holds the name and comma.
    if (!message[0] || !*after) return;
    // History keeps what was typed, not the built line, and also keeps commands that are handled
    // locally.
    CtChatEditHistoryAdd(message);
    if (!GameMasterCommand(message) && !PlayerCommand(chat, message)) {
        // The tab is saved as a preference only with the first line that goes to the server; local
        // commands do not count.
        if (!chat.sent) {
            PrefSetValue(PREF_VALUE_CHAT_TAB, chat.tab);
            chat.sent = true;
        }
        // A target goes along only with a slash message and only while there is a manual target;
        // otherwise it is 0.
        const AgentId target = message[0] == u'/' && AvGetManualTarget() ? AvGetTarget() : 0;
        CommCliSendCommand(line.Ptr(), target);
    }
    // This also runs after a local command. Clearing the flag first keeps it from repeating with
    // the next message.
    if (MissionCliGetMap() == 0 && PrefGetFlag(PREF_FLAG_CHAT_HINT)) {
        PrefSetFlag(PREF_FLAG_CHAT_HINT, 0);
        CtlSendValue90(Line(chat, GM_CHAT_CHILD_MESSAGE), nullptr);
    }
}

void GmChatValidateInput(GmChatRecord& chat, unsigned tab) {
    if (tab >= CHAT_TABS) return;
    const unsigned commType = TAB_COMM_TYPES[tab];
    const bool restricted = (commType == 3 || commType == 11 || commType == 12) && !MissionCliIsObserver();
    const bool allowAll = !restricted || MissionCliGetChatTextFlag();
    FrameId line = Line(chat, GM_CHAT_CHILD_MESSAGE);
    char16_t message[GM_CHAT_VALIDATE_CHARS + 1], checked[GM_CHAT_VALIDATE_CHARS];
    Text(line, message);
    unsigned flags = 0;
    // The checked copy is compared with the typed text below to find which characters were changed
    // or cut off.
    GmChatTextValidate(checked, message, GM_CHAT_VALIDATE_CHARS, NetGameClientGetTerritory(), allowAll, &flags);
    const unsigned length = StrLen(message);
    uint32_t marks[GM_CHAT_VALIDATE_CHARS + 1];
    bool marked = false, ended = false;
    for (unsigned i = 0; i < length; ++i) {
        // Once the checked copy ends, the rest of the message is marked and the copy is no longer
        // read. For message "abcd" and copy "xb" the marks are 1, 0, 1, 1.
        ended = ended || i >= GM_CHAT_VALIDATE_CHARS || !checked[i];
        marks[i] = ended || checked[i] != message[i];
        marked = marked || marks[i];
    }
    CtlEditSetHighlights(line, marked ? length : 0, marks);
    // The highlights above are renewed on each call because the text can change under the same
    // flags; the tip changes only with the flags.
    if (flags == chat.failureFlags) return;
    chat.failureFlags = flags;
    // One tip is shown even if several flags are set: control characters come first, then bit 2,
    // then territory.
    const TextStringId tip = flags & CHAT_FAILURE_CONTROL     ? TIP_CONTROL
                             : flags & 4                      ? TIP_BIT_2
                             : flags & CHAT_FAILURE_TERRITORY ? TIP_TERRITORY
                                                              : TIP_NONE;
    GmChatSetTip(line, tip);
}
