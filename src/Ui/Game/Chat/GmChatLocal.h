// The chat window's parts shared by its files: the log's line rewriting, the channels' colours and hide flags.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

constexpr unsigned CHAT_LOG_SIZE = 512;
constexpr unsigned CHAT_TABS = 6;
constexpr unsigned GM_CHAT_TAB_WHISPER = 5;
// The message line's limit on tabs 0 to 4, without its terminator; on the whisper tab the name and its comma take
// their room, so that a sent line never passes GM_CHAT_VALIDATE_CHARS.
constexpr unsigned GM_CHAT_MESSAGE_CHARS = 121;
constexpr unsigned GM_CHAT_INSERT_CHARS = 120; // the longest line an insert may leave
constexpr unsigned GM_CHAT_VALIDATE_CHARS = 122;
constexpr unsigned GM_CHAT_CALLOUT_KEY = 148;

enum : unsigned {
    GM_CHAT_CHILD_STATE_BUTTON = 0,
    GM_CHAT_CHILD_MESSAGE = 1,
    GM_CHAT_CHILD_NAME = 2,
    GM_CHAT_CHILD_FILTERS = 3,
    GM_CHAT_CHILD_LOG = 4,
    GM_CHAT_CHILD_TABS = 5,
};

// The state button "BtnStateSwitch": message 95 {state} shows that chat state's image (none before the first).
unsigned GmChatBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned GM_CHAT_BTN_MSG_SET_STATE = FRAME_MSG_EX + 11;
// The tabs "Tabs": the skinned tab page control whose tabs are GmChatTabBtnProc; message 93 {state} keeps the chat
// state.
unsigned GmChatPageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmChatTabBtnProc(const FrameMsgHdr* hdr, void* data, void* result);
constexpr unsigned GM_CHAT_PAGE_MSG_SET_STATE = FRAME_MSG_EX + 9;

// The input lines' notification to the window: a key before the line handles it (data: FrameMsgKey).
constexpr unsigned GM_CHAT_EDIT_NOTIFY_KEY = FRAME_NOTIFY_EX + 20;
// The line asks its window for the text colour (result: u32, 0 keeps the control's own).
constexpr unsigned GM_CHAT_EDIT_NOTIFY_COLOR = FRAME_NOTIFY_EX + 21;
constexpr unsigned GM_CHAT_EDIT_CHILD_TIP = 0x1000000;

// One per window, in its class slot.
struct GmChatRecord {
    FrameId frameId;
    bool sent;      // a line of this window went out
    unsigned state; // GM_CHAT_STATE_, NONE until first set
    unsigned tab;   // 0-5, CHAT_TABS until first set
    unsigned switchClass;
    unsigned failureFlags; // of the last validation of the message line
    bool guild;
    bool capturing; // the next character typed is the window's
    // The completion names being decoded for the name line: one slot per name, null until its text arrives.
    TArray<char16_t*> names;
    unsigned namesPending;
};

void GmChatSetState(GmChatRecord& chat, unsigned state, unsigned tab);
void GmChatWhisperTo(GmChatRecord& chat, const char16_t* name);
// The line sent for the message on the tab: the message as typed when it names its channel or is a command, else
// the tab's designator (and on the whisper tab the name and ",") in front.
void GmChatBuildLine(const GmChatRecord& chat, unsigned tab, TArray<char16_t>* line);
void GmChatSend(GmChatRecord& chat);
void GmChatValidateInput(GmChatRecord& chat, unsigned tab);
// The input line's tip beside it: a text id, 100298 removes it.
void GmChatSetTip(FrameId line, TextStringId tip);
unsigned GmChatEditProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned GmChatFiltersProc(const FrameMsgHdr* hdr, void* data, void* result);

struct GmChatColors {
    uint32_t text, accent;
};
GmChatColors GmChatCommColors(unsigned commType);
// Comm types the player filtered out (the chat module's channel preferences); 15 and above are never hidden.
bool GmChatIsCommHidden(unsigned commType);

// A template code written in chat as "[name;code]", turned into a link. Its code and name lie in the line's
// string pool, each terminated.
struct GmChatTemplateLink {
    unsigned id;         // 2 upwards within the line
    unsigned type;       // below ACCOUNT_TEMPLATE_TYPES
    unsigned code, name; // offsets into the pool
};
struct GmChatTemplateLinks {
    TArray<GmChatTemplateLink> links;
    TArray<char16_t> pool;
};
// The decoded disclaimer text of the template type (terminated; empty while not decoded).
using GmChatDisclaimerProc = void (*)(void* context, unsigned templateType, TArray<char16_t>* text);
// Rewrites a decoded line (terminated) for the mark-up text: player text behind "<quote>" stays literal, paragraph
// marks of comm type 11 become breaks of literal runs, and "[name;code]" template codes become links.
void GmChatLogRewrite(unsigned commType, TArray<char16_t>* text, GmChatTemplateLinks* links,
                      GmChatDisclaimerProc disclaimer, void* context);

#ifdef VANDREL_TEST_HOOKS
// Lines added from now on start fading after this many seconds (0: the log's own delay), so that a picture taken on
// a loaded machine still shows them.
void GmChatLogSetFadeDelayForTest(float seconds);
#endif
