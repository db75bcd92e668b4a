// The chat window: six channel tabs, the message and whisper-name lines, the channel filters and the log; its
// states (collapsed, expanded, input) and tab outlive it in the preferences, and what was typed in the chat edit
// module's fragments.
#include <iterator>
#include <new>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEdit.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Chat/GmChatLocal.h"

namespace {

// The style words go unchanged to FrameCreate for the button, the message line and the name line.
constexpr unsigned BTN_STYLE = 0x20000, MESSAGE_STYLE = 0x2020000, NAME_STYLE = 0x492E000;
constexpr unsigned FILTER_BOX_STYLE = CTL_BTN_STYLE_CHECKBOX;
constexpr TextStringId TEXT_NAME_HINT = 730, TEXT_TYPE_HINT = 728, TEXT_WHISPER_HINT = 729, TEXT_NO_ROOM = 63457;
constexpr TextStringId TIP_NONE = 100298;
constexpr float TIP_WIDTH = 400, TIP_HEIGHT = 20;
constexpr unsigned LAYER_TEXT = 6;
constexpr unsigned NAME_CHARS = 20;
constexpr unsigned DECODE_NAME_FIRST = 0x100; // decode codes of the completion names, one per name
constexpr unsigned KEY_ESCAPE = 9, KEY_ENTER = 20, KEY_PAD_ENTER = 105, KEY_TAB = 22, KEY_UP = 31, KEY_DOWN = 28,
                   KEY_APOSTROPHE = 3, KEY_OPEN_INPUT = 192;
// The tab keys are registered with KEY_REG_SHIFT and the input key with KEY_REG_ANY. CHARS_CAPTURE
// is passed when the window takes over the character of a tab key.
constexpr unsigned KEY_REG_SHIFT = 0x20, KEY_REG_ANY = 4, CHARS_CAPTURE = 5;
// The tab keys in tab order: "1", "5", "2", "3", "4" and the apostrophe.
constexpr unsigned TAB_KEYS[CHAT_TABS] = {'1', '5', '2', '3', '4', KEY_APOSTROPHE};

// The page control's rows in order: page code, disable flags (1 observers, 2 without a guild), text ids.
struct TabRow {
    unsigned page, disable;
    // Observers get observerText, everyone else text. The two differ in the row of page 3 alone:
    // 725 for players, 724 for observers.
    TextStringId text, observerText;
};
// The rows stand in display order while TAB_KEYS is indexed by page code, and the two must stay in
// step. Page 1 is the fifth row and TAB_KEYS[1] is '5', so each digit matches the place of its tab
// on screen.
constexpr TabRow kTabRows[CHAT_TABS] = {
    {0, 1, 722, 722}, {2, 2, 723, 723}, {3, 0, 725, 724}, {4, 1, 726, 726}, {1, 2, 16194, 16194}, {5, 0, 727, 727},
};

// Filter boxes: comm type and label text ids (and the label observers see).
struct FilterRow {
    unsigned commType;
    TextStringId text, observerText;
};
// A row's index is also the child code of its box: creation, layout and the check notifications
// all go through it, so reordering rows moves the boxes but needs no other change.
constexpr FilterRow kFilterRows[] = {{3, 718, 718},  {9, 717, 717},     {11, 720, 719},
                                     {12, 721, 721}, {0, 27504, 27504}, {6, 716, 716}};

// Rows of the forms below are child code, x, y, width, height and flags. PLACED keeps a child at
// its size by the left and bottom edges; STRETCHED ties it to the right edge as well.
constexpr unsigned PLACED = FORM_CTL_BY_CODE | FORM_CTL_LEFT | FORM_CTL_BOTTOM;
constexpr unsigned STRETCHED = PLACED | FORM_CTL_RIGHT;
constexpr FrameFormControl kMessageOnlyForm[] = {
    {GM_CHAT_CHILD_STATE_BUTTON, 0, 24, 24, 24, PLACED, 0, 0},
    {GM_CHAT_CHILD_TABS, 28, 24, 372, 24, STRETCHED, 0, 0},
    {GM_CHAT_CHILD_MESSAGE, 0, 0, 400, 24, STRETCHED, 0, 0},
    {GM_CHAT_CHILD_FILTERS, 0, 48, 400, 22, STRETCHED, 0, 0},
    {GM_CHAT_CHILD_LOG, 0, 72, 400, 128, STRETCHED | FORM_CTL_TOP, 0, 0},
};
// The message line gives up its left part to the name: 120 for the name, a gap of 4, then 276,
// again 400 in all.
constexpr FrameFormControl kNameAndMessageForm[] = {
    {GM_CHAT_CHILD_STATE_BUTTON, 0, 24, 24, 24, PLACED, 0, 0},
    {GM_CHAT_CHILD_TABS, 28, 24, 372, 24, STRETCHED, 0, 0},
    {GM_CHAT_CHILD_NAME, 0, 0, 120, 24, PLACED, 0, 0},
    {GM_CHAT_CHILD_MESSAGE, 124, 0, 276, 24, STRETCHED, 0, 0},
    {GM_CHAT_CHILD_FILTERS, 0, 48, 400, 22, STRETCHED, 0, 0},
    {GM_CHAT_CHILD_LOG, 0, 72, 400, 128, STRETCHED | FORM_CTL_TOP, 0, 0},
};
// The button and the log keep the places they have in the other two forms, so changing the state
// does not move them.
constexpr FrameFormControl kCollapsedForm[] = {
    {GM_CHAT_CHILD_STATE_BUTTON, 0, 24, 24, 24, PLACED, 0, 0},
    {GM_CHAT_CHILD_LOG, 0, 72, 400, 128, STRETCHED | FORM_CTL_TOP, 0, 0},
};

FrameId Child(const GmChatRecord& chat, unsigned code) {
    return FrameGetChild(chat.frameId, code);
}

FrameId Tabs(const GmChatRecord& chat) {
    return Child(chat, GM_CHAT_CHILD_TABS);
}

// False as well while there is no page control or the page has not been added, so it may be asked
// before BuildTabs has run.
bool TabUsable(const GmChatRecord& chat, unsigned tab) {
    FrameId tabs = Tabs(chat);
    return tabs && tab < CHAT_TABS && CtlPageGetPageFrame(tabs, (int)tab) && CtlPageIsPageEnabled(tabs, (int)tab);
}

// Keeps the wanted tab if it is usable, otherwise takes the lowest usable page code, which is not
// the leftmost tab: page 1 is tried second though it is shown fifth. The pages must exist by then,
// as finding none is fatal. CHAT_TABS is accepted as "no wish".
unsigned ChooseTab(const GmChatRecord& chat, unsigned tab) {
    if (TabUsable(chat, tab)) return tab;
    for (unsigned t = 0; t < CHAT_TABS; ++t)
        if (TabUsable(chat, t)) return t;
    FATAL("chosenTab != CHAT_TABS");
}

unsigned NameLength(const GmChatRecord& chat) {
    return CtlEditGetTextLength(Child(chat, GM_CHAT_CHILD_NAME));
}

// A whisper shares its character budget with the receiver's name and one more character: a name of
// 7 leaves GM_CHAT_MESSAGE_CHARS - 8. The result depends on chat.tab and the name line, so it has
// to run again after either changes.
void SetMaxLength(const GmChatRecord& chat) {
    const unsigned max =
        chat.tab == GM_CHAT_TAB_WHISPER ? GM_CHAT_MESSAGE_CHARS - 1 - NameLength(chat) : GM_CHAT_MESSAGE_CHARS;
    CtlEditSetMaxLength(Child(chat, GM_CHAT_CHILD_MESSAGE), max + 1); // the edit box counts the terminator
}

bool InOutpostWithHint() {
    return MissionCliGetMap() == 0 && PrefGetFlag(PREF_FLAG_CHAT_HINT);
}

// An empty selection at the text length puts the caret at the end, so typing continues a restored
// or recalled line instead of replacing it.
void Focus(FrameId line) {
    FrameSetFocus(line);
    const unsigned length = CtlEditGetTextLength(line);
    CtlEditSetSelection(line, length, length);
}

// An empty name line comes first, since a whisper needs its receiver. When collapsed, both lines
// are hidden and the focus stays where it is.
void FocusInput(const GmChatRecord& chat) {
    FrameId name = Child(chat, GM_CHAT_CHILD_NAME), message = Child(chat, GM_CHAT_CHILD_MESSAGE);
    if (FrameIsShown(name) && !CtlEditGetTextLength(name))
        Focus(name);
    else if (FrameIsShown(message))
        Focus(message);
}

// Passes everything on. It fills the class slot that GmChatSetState swaps with QuietProc, so that
// in the expanded state the border class below gets its messages.
unsigned PassProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

// Without the frame: no border layers, and the window answers no hit of its own.
unsigned QuietProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_BUILD_LAYERS: return 0;
    case 22:
    case 23: return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Replaces the whole page control, because texts and disabled pages depend on observer mode and
// guild. The selected page and the visibility are read from the old control before it is destroyed
// and put back on the new one.
void BuildTabs(GmChatRecord& chat) {
    // CHAT_TABS stands for "nothing to restore" and fails the range check below, as on the first
    // build.
    int kept = CHAT_TABS;
    bool shown = true;
    if (FrameId old = Tabs(chat)) {
        kept = CtlPageGetCurrent(old);
        shown = FrameIsShown(old);
        FrameDestroy(old);
    }
    FrameId tabs = FrameCreate(chat.frameId, 0, GM_CHAT_CHILD_TABS, GmChatPageProc, 0, u"Tabs");
    FrameSetLayer(tabs, -1);
    const bool observer = MissionCliIsObserver();
    for (const TabRow& row : kTabRows) {
        CtlPageAddPage(tabs, (uintptr_t)TextEncodeId(observer ? row.observerText : row.text), 0, (int)row.page,
                       FrameDefProc, 0);
        // Without a guild pages 1 and 2 are disabled, for observers pages 0 and 4. Value 85 takes
        // a page code here, while the filter boxes are sent their check state with it.
        if (((row.disable & 1) && observer) || ((row.disable & 2) && !chat.guild)) CtlSendValue85(tabs, row.page);
    }
    if (kept >= 0 && kept < (int)CHAT_TABS && TabUsable(chat, (unsigned)kept)) CtlSendValue91(tabs, (unsigned)kept);
    FrameShow(tabs, shown);
    // During Create the state is still NONE, and Create sets the first state itself. Later the tab
    // in use may just have been disabled, so ChooseTab picks again.
    if (chat.state != GM_CHAT_STATE_NONE) {
        const unsigned state = chat.state, tab = ChooseTab(chat, chat.tab);
        // GmChatSetState returns early if state and tab are unchanged, and the new page control
        // would then never be told the state.
        chat.state = GM_CHAT_STATE_NONE; // set both again
        GmChatSetState(chat, state, tab);
    }
}

// Leaves only the input state, which was opened for typing. The expanded state stays open after a
// message is sent or cancelled.
void Collapse(GmChatRecord& chat) {
    if (chat.state == GM_CHAT_STATE_INPUT) GmChatSetState(chat, GM_CHAT_STATE_COLLAPSED, chat.tab);
}

// Does nothing for an unusable tab. The whisper tab goes through GmChatWhisperTo, which also
// decides on the receiver and on which line gets the focus. Otherwise a collapsed window opens for
// input, an expanded one stays expanded, and the message line starts empty.
void SelectTab(GmChatRecord& chat, unsigned tab) {
    if (!TabUsable(chat, tab)) return;
    if (tab == GM_CHAT_TAB_WHISPER) return GmChatWhisperTo(chat, nullptr);
    GmChatSetState(chat, chat.state == GM_CHAT_STATE_COLLAPSED ? GM_CHAT_STATE_INPUT : chat.state, tab);
    FrameId message = Child(chat, GM_CHAT_CHILD_MESSAGE);
    CtlEditSetText(message, u"");
    Focus(message);
}

// A null text means the history has no entry in that direction: the line then keeps what it shows.
// The recalled text is checked against the current tab, which need not be the one it was sent on.
void Recall(GmChatRecord& chat, const char16_t* text) {
    if (!text) return;
    FrameId message = Child(chat, GM_CHAT_CHILD_MESSAGE);
    CtlEditSetText(message, text);
    Focus(message);
    GmChatValidateInput(chat, chat.tab);
}

// Handles a key pressed in either line, before the edit box sees it. Escape, Enter, Tab and the
// arrows are finished here, as GmChatEditProc holds them back from the edit box; other keys still
// reach it afterwards.
void OnKey(GmChatRecord& chat, unsigned code, const FrameMsgKey& key) {
    FrameId message = Child(chat, GM_CHAT_CHILD_MESSAGE), name = Child(chat, GM_CHAT_CHILD_NAME);
    const bool inMessage = code == GM_CHAT_CHILD_MESSAGE;
    switch (key.key) {
    case KEY_ESCAPE:
        // Escape in the name line leaves the message text alone; in the message line it drops the
        // text and the place in the history.
        if (inMessage) {
            CtlEditSetText(message, u"");
            CtChatEditHistoryReset();
        }
        FrameSetFocus(0);
        Collapse(chat);
        return;
    case KEY_ENTER:
    case KEY_PAD_ENTER:
        // Enter in the name line sends nothing: with a name it moves on to the message, without
        // one it leaves the input.
        if (!inMessage) {
            if (!CtlEditGetTextLength(name)) {
                FrameSetFocus(0);
                Collapse(chat);
            } else {
                Focus(message);
            }
            return;
        }
        // Validation refreshes failureFlags for the text as it stands now. A failed line is not
        // sent and keeps its text and the focus, so the player can correct it.
        GmChatValidateInput(chat, chat.tab);
        if (chat.failureFlags) return;
        // Send comes before the clearing, while the text is still in the line.
        GmChatSend(chat);
        CtlEditSetText(message, u"");
        CtChatEditHistoryReset();
        FrameSetFocus(0);
        Collapse(chat);
        return;
    case KEY_TAB: Focus(inMessage ? name : message); return;
    case KEY_UP:
        if (inMessage) return Recall(chat, CtChatEditHistoryOlder());
        break;
    case KEY_DOWN:
        if (inMessage) return Recall(chat, CtChatEditHistoryNewer());
        break;
    }
    // A tab key counts only with Shift and in an empty line; once something is typed, the same key
    // enters its character as usual.
    if (!(key.modifiers & KEY_MOD_SHIFT) || CtlEditGetTextLength(Child(chat, code))) return;
    for (unsigned tab = 0; tab < CHAT_TABS; ++tab) {
        if (TAB_KEYS[tab] != key.key) continue;
        SelectTab(chat, tab);
        // The designator the key types would land in the line: the window takes that one character.
        FrameRegisterChars(chat.frameId, CHARS_CAPTURE);
        // Set even if SelectTab refused the tab, so the character is swallowed in that case too.
        // The next FRAME_MSG_CHAR ends the capture.
        chat.capturing = true;
    }
}

// A command or a line that failed its check is drawn plain white, whatever the tab.
uint32_t MessageColor(const GmChatRecord& chat) {
    static constexpr uint32_t kTabColors[CHAT_TABS] = {0xFFFFFFFF, 0xFFFFC060, 0xFF00FF60,
                                                       0xFF80C0FF, 0xFFFFC0C4, 0xFFE0E0E0};
    // Room for one character and the terminator, as only a leading slash matters.
    char16_t first[2] = {};
    CtlEditGetText(Child(chat, GM_CHAT_CHILD_MESSAGE), 2, first);
    // With tab 1, "hi" is drawn in 0xFFFFC060 and "/hi" in white. No result is zero, which
    // GmChatEditProc would take as "no colour given".
    return first[0] == u'/' || chat.failureFlags || chat.tab >= CHAT_TABS ? 0xFFFFFFFF : kTabColors[chat.tab];
}

// Gathers what the children report: clicks on the state button, keys, colour requests and changes
// from the two lines, whisper requests from the log and page selections. Nearly all of it ends in
// GmChatSetState or GmChatValidateInput.
void OnChildNotify(GmChatRecord& chat, const FrameMsgNotify& notify) {
    switch (notify.childCode) {
    case GM_CHAT_CHILD_STATE_BUTTON:
        if (notify.notifyId != CTL_BTN_NOTIFY_CLICK) break;
        switch (chat.state) {
        // The button switches between collapsed and expanded; the input state is closed by it but
        // never opened. NONE must not occur here and asserts.
        case GM_CHAT_STATE_EXPANDED:
        case GM_CHAT_STATE_INPUT: GmChatSetState(chat, GM_CHAT_STATE_COLLAPSED, chat.tab); break;
        case GM_CHAT_STATE_COLLAPSED: GmChatSetState(chat, GM_CHAT_STATE_EXPANDED, chat.tab); break;
        default: ASSERT_SWITCH(m_state);
        }
        break;
    case GM_CHAT_CHILD_MESSAGE:
    case GM_CHAT_CHILD_NAME:
        if (notify.notifyId == GM_CHAT_EDIT_NOTIFY_KEY) {
            // The name line gets no colour answer, so its zero stays and the edit box draws the
            // text itself.
            OnKey(chat, notify.childCode, *(const FrameMsgKey*)notify.data);
        } else if (notify.notifyId == GM_CHAT_EDIT_NOTIFY_COLOR && notify.childCode == GM_CHAT_CHILD_MESSAGE) {
            *(uint32_t*)notify.result = MessageColor(chat);
        } else if (notify.notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            // A longer name leaves less room for the message, so the limit is set before the line
            // is checked.
            if (notify.childCode == GM_CHAT_CHILD_NAME) SetMaxLength(chat);
            GmChatValidateInput(chat, chat.tab);
        }
        break;
    case GM_CHAT_CHILD_LOG:
        if (notify.notifyId == GM_CHAT_LOG_NOTIFY_WHISPER) GmChatWhisperTo(chat, (const char16_t*)notify.data);
        break;
    case GM_CHAT_CHILD_TABS: {
        if (notify.notifyId != CTL_PAGE_NOTIFY_SELECTED) break;
        // The data pointer carries the page code itself, not an address.
        const unsigned tab = (unsigned)(uintptr_t)notify.data;
        ASSERT_TEXT(tab < CHAT_TABS, "pageCode < CHAT_TABS");
        GmChatSetState(chat, chat.state, tab);
        FrameId name = Child(chat, GM_CHAT_CHILD_NAME);
        // A whisper without a receiver starts in the name line; in every other case typing goes on
        // in the message line.
        Focus(tab == GM_CHAT_TAB_WHISPER && !CtlEditGetTextLength(name) ? name : Child(chat, GM_CHAT_CHILD_MESSAGE));
        break;
    }
    }
}

// Appends a text to the message line, all or nothing: if both together exceed
// GM_CHAT_INSERT_CHARS, an error line is shown and the message stays as it was. A collapsed window
// is expanded first, also when the text then does not fit.
void Insert(GmChatRecord& chat, const char16_t* text) {
    if (chat.state == GM_CHAT_STATE_COLLAPSED) GmChatSetState(chat, GM_CHAT_STATE_EXPANDED, chat.tab);
    FrameId message = Child(chat, GM_CHAT_CHILD_MESSAGE);
    const unsigned length = CtlEditGetTextLength(message), added = StrLen(text);
    if (length + added > GM_CHAT_INSERT_CHARS) {
        CommCliShowCodedText(CHAT_CHANNEL_ERRORS, TextEncodeId(TEXT_NO_ROOM));
        return;
    }
    char16_t line[GM_CHAT_INSERT_CHARS + 1];
    CtlEditGetText(message, GM_CHAT_INSERT_CHARS + 1, line);
    // Starts on the old terminator. The check above leaves room for the added text and its own
    // terminator in the rest of the buffer.
    StrCopy(line + length, text, GM_CHAT_INSERT_CHARS + 1 - length);
    CtlEditSetText(message, line);
    SetMaxLength(chat);
    GmChatValidateInput(chat, chat.tab);
}

// Counterpart of the saving in GmChatEditProc. Without saved text the message stays empty, while
// the name line falls back to the first remembered whisper target; the focus returns only together
// with a text.
void RestoreFragment(FrameId line, bool message) {
    TArray<char16_t> text;
    bool hadFocus = false;
    if (message)
        CtChatEditGetMessageFragment(&text, &hadFocus);
    else
        CtChatEditGetWhisperFragment(&text, &hadFocus);
    // A line saved empty still holds its terminator, so the first character is tested as well as
    // the count.
    if (!text.Count() || !text[0]) {
        const char16_t* last = message ? nullptr : CtChatEditWhisperTargetGetFirst();
        if (last) CtlEditSetText(line, last);
        return;
    }
    CtlEditSetText(line, text.Ptr());
    if (hadFocus) Focus(line);
}

// The names are StrDup copies owned by the record, so each is freed before the array that holds
// it.
void FreeNames(GmChatRecord& chat) {
    for (unsigned i = 0; i < chat.names.Count(); ++i)
        MemFree(chat.names[i]);
    chat.names.Free();
    chat.namesPending = 0;
}

// The chat keeps its names as coded texts, the completion list matches what the player types: the names go to the
// name line once every one of them is decoded.
void DecodeNames(GmChatRecord& chat, const TArray<CodedString>& packed) {
    FreeNames(chat);
    unsigned count = 0;
    for (unsigned i = 0; i < packed.Count(); ++i)
        count += !packed[i];
    chat.names.SetCount(count);
    // Null marks a slot as not yet decoded; NameDecoded relies on it to ignore a second result for
    // the same name.
    for (unsigned i = 0; i < count; ++i)
        chat.names[i] = nullptr;
    // Slots and counter are ready before the first request, so a result may arrive as early as
    // during the loop below.
    chat.namesPending = count;
    // With no names no decode result will follow, so the old candidates have to be cleared here.
    if (!count) CtlEditAutoCompleteSetCandidates(Child(chat, GM_CHAT_CHILD_NAME), u"", 0);
    const CodedString* at = packed.Ptr();
    for (unsigned i = 0; i < count; ++i, at += StrLen(at) + 1)
        FrameDecodeText(chat.frameId, at, DECODE_NAME_FIRST + i);
}

// Stores one decoded name; the last one outstanding hands the whole list to the name line. Code
// 0x102 belongs to slot 2.
void NameDecoded(GmChatRecord& chat, const FrameMsgTextDecoded& decoded) {
    // A code below DECODE_NAME_FIRST wraps around here; the next line rejects it before the slot
    // is used.
    const unsigned slot = decoded.code - DECODE_NAME_FIRST;
    if (decoded.code < DECODE_NAME_FIRST || slot >= chat.names.Count() || chat.names[slot]) return;
    chat.names[slot] = StrDup(decoded.text);
    if (--chat.namesPending) return;
    // The candidates are joined in the packed form again, terminators included: "ab" and "c" make
    // 5 characters.
    TArray<char16_t> texts;
    for (unsigned i = 0; i < chat.names.Count(); ++i)
        for (const char16_t* c = chat.names[i];; ++c) {
            texts.Add(*c);
            if (!*c) break;
        }
    CtlEditAutoCompleteSetCandidates(Child(chat, GM_CHAT_CHILD_NAME), texts.Ptr(), texts.Count());
}

// Builds the window in an order the steps depend on: the lines get their saved text before the
// name length is asked for, the pages exist before a tab is chosen, and the switch class is in
// place before GmChatSetState replaces it.
void Create(GmChatRecord& chat, FrameId frameId) {
    chat.frameId = frameId;
    // NONE and CHAT_TABS match no real state or tab, so the first GmChatSetState is carried out in
    // full.
    chat.state = GM_CHAT_STATE_NONE;
    chat.tab = CHAT_TABS;
    // Assumed until a guild message says otherwise; the guild tabs start enabled.
    chat.guild = true;
    FrameCreate(frameId, BTN_STYLE, GM_CHAT_CHILD_STATE_BUTTON, GmChatBtnProc, 0, u"BtnStateSwitch");
    FrameId message = FrameCreate(frameId, MESSAGE_STYLE, GM_CHAT_CHILD_MESSAGE, UiCtlEditProc, 0, u"EditMessage");
    FrameId name = FrameCreate(frameId, NAME_STYLE, GM_CHAT_CHILD_NAME, UiCtlEditAutoCompleteProc, 0, u"EditName");
    CtlEditSetMaxLength(name, NAME_CHARS + 1);
    CtlSendValue90(name, TextEncodeId(TEXT_NAME_HINT));
    FrameCreate(frameId, 0, GM_CHAT_CHILD_FILTERS, GmChatFiltersProc, 0, u"Filters");
    FrameId log = FrameCreate(frameId, 0, GM_CHAT_CHILD_LOG, GmChatLogProc, 0, u"Log");
    FrameSetLayer(log, -1);
    // Hidden until GmChatSetState shows it, which it does in every state.
    FrameShow(log, 0);
    // Added on top of the edit procedures, so GmChatEditProc sees each message before they do.
    for (FrameId line : {message, name})
        FrameAddClass(line, GmChatEditProc, 0);
    FrameRegisterForm(frameId, u"GmChat", 400, 200, std::size(kMessageOnlyForm), kMessageOnlyForm);
    RestoreFragment(message, true);
    RestoreFragment(name, false);
    BuildTabs(chat);
    FrameAddClass(frameId, UiCtlBorderProc, 4);
    chat.switchClass = FrameAddClass(frameId, PassProc, 0);
    unsigned state = PrefGetValue(PREF_VALUE_CHAT_STATE);
    // A stored value that is no real state would assert in GmChatSetState, so it falls back to
    // collapsed.
    if (state >= GM_CHAT_STATE_NONE) state = GM_CHAT_STATE_COLLAPSED;
    unsigned tab = PrefGetValue(PREF_VALUE_CHAT_TAB);
    // The whisper tab is restored only if a receiver was restored too; otherwise the window opens
    // on tab 0.
    if (tab == GM_CHAT_TAB_WHISPER && !CtlEditGetTextLength(name)) tab = 0;
    tab = ChooseTab(chat, tab);
    // While the hint applies, the line opens so that its hint text can be seen.
    if (state == GM_CHAT_STATE_COLLAPSED && InOutpostWithHint()) state = GM_CHAT_STATE_INPUT;
    GmChatSetState(chat, state, tab);
    for (unsigned key : TAB_KEYS)
        FrameRegisterKey(frameId, key, KEY_REG_SHIFT);
    FrameRegisterKey(frameId, KEY_OPEN_INPUT, KEY_REG_ANY);
    for (unsigned msg : {UI_MSG_GUILD_UPDATE, UI_MSG_GUILD_RESET, UI_MSG_PREF_FLAG_CHANGED, UI_MSG_CHAT_INSERT_TEXT,
                         UI_MSG_CHAT_NAME_LIST})
        FrameRegisterMsg(frameId, msg);
    // Takes the list as it stands now; later ones arrive with UI_MSG_CHAT_NAME_LIST.
    TArray<CodedString> names;
    CtChatEditGetNameList(&names);
    DecodeNames(chat, names);
}

GmChatRecord* Record(const FrameMsgHdr& hdr) {
    return (GmChatRecord*)*hdr.param;
}

} // namespace

// Every change of state or tab goes through here: it shows the children that belong to the pair,
// registers the matching form, tells the button, tabs and log, then stores the pair, rechecks the
// message and saves what changed. Values out of range assert.
void GmChatSetState(GmChatRecord& chat, unsigned state, unsigned tab) {
    if (state == chat.state && tab == chat.tab) return;
    if (state > GM_CHAT_STATE_INPUT) ASSERT_SWITCH(state);
    if (tab >= CHAT_TABS) ASSERT_SWITCH(tab);
    // Here input means that the message line is shown, which holds for the expanded state as well
    // as for the input state.
    const bool input = state != GM_CHAT_STATE_COLLAPSED, whisper = tab == GM_CHAT_TAB_WHISPER;
    FrameShow(Child(chat, GM_CHAT_CHILD_LOG), 1);
    FrameShow(Tabs(chat), input);
    FrameShow(Child(chat, GM_CHAT_CHILD_MESSAGE), input);
    FrameShow(Child(chat, GM_CHAT_CHILD_NAME), input && whisper);
    FrameShow(Child(chat, GM_CHAT_CHILD_FILTERS), state == GM_CHAT_STATE_EXPANDED);
    FrameSendMsg(Child(chat, GM_CHAT_CHILD_LOG), GM_CHAT_LOG_MSG_EXPAND,
                 (void*)(uintptr_t)(state == GM_CHAT_STATE_EXPANDED), nullptr);
    if (!input)
        FrameRegisterForm(chat.frameId, u"", 400, 200, std::size(kCollapsedForm), kCollapsedForm);
    else if (whisper)
        FrameRegisterForm(chat.frameId, u"GmChat-NameAndMessage", 400, 200, std::size(kNameAndMessageForm),
                          kNameAndMessageForm);
    else
        FrameRegisterForm(chat.frameId, u"GmChat-MessageOnly", 400, 200, std::size(kMessageOnlyForm), kMessageOnlyForm);
    // The border belongs to the expanded window alone; in the other states QuietProc shuts it off.
    FrameReplaceClass(chat.frameId, chat.switchClass, state == GM_CHAT_STATE_EXPANDED ? PassProc : QuietProc, 0);
    FrameInvalidateRect(chat.frameId);
    FrameSendMsg(Child(chat, GM_CHAT_CHILD_STATE_BUTTON), GM_CHAT_BTN_MSG_SET_STATE, (void*)(uintptr_t)state, nullptr);
    FrameSendMsg(Tabs(chat), GM_CHAT_PAGE_MSG_SET_STATE, (void*)(uintptr_t)state, nullptr);
    TextStringId hint = 0;
    // The whisper hint takes precedence over the general one. With neither, a null text removes
    // the hint of the previous tab.
    if (input && whisper)
        hint = TEXT_WHISPER_HINT;
    else if (input && InOutpostWithHint())
        hint = TEXT_TYPE_HINT;
    FrameId message = Child(chat, GM_CHAT_CHILD_MESSAGE);
    CtlSendValue90(message, hint ? TextEncodeId(hint) : nullptr);
    const unsigned oldState = chat.state, oldTab = chat.tab;
    // Stored before SetMaxLength, which reads chat.tab, and before the page is selected, so a
    // selection notice coming back finds nothing left to change.
    chat.state = state;
    chat.tab = tab;
    SetMaxLength(chat);
    GmChatValidateInput(chat, tab);
    if (tab != oldTab) CtlSendValue91(Tabs(chat), tab);
    if (state != oldState) PrefSetValue(PREF_VALUE_CHAT_STATE, state);
    // The first call after creation has CHAT_TABS as old tab and saves no tab. A stored whisper
    // tab that opened as tab 0 for want of a name thus stays in the preferences.
    if (tab != oldTab && oldTab < CHAT_TABS) PrefSetValue(PREF_VALUE_CHAT_TAB, tab);
}

// Opens the whisper tab with an empty message. A given name replaces the receiver; without one the
// name already in the line stays, then the first remembered target is tried, and only if there is
// none does the focus go to the name line.
void GmChatWhisperTo(GmChatRecord& chat, const char16_t* name) {
    if (!TabUsable(chat, GM_CHAT_TAB_WHISPER)) return;
    GmChatSetState(chat, chat.state == GM_CHAT_STATE_COLLAPSED ? GM_CHAT_STATE_INPUT : chat.state, GM_CHAT_TAB_WHISPER);
    FrameId message = Child(chat, GM_CHAT_CHILD_MESSAGE), nameLine = Child(chat, GM_CHAT_CHILD_NAME);
    CtlEditSetText(message, u"");
    if (name && *name) {
        // Holds the 20 characters the name line accepts, plus the terminator.
        char16_t cut[NAME_CHARS + 1];
        ChatCopyPlayerName(cut, name, NAME_CHARS + 1);
        CtlEditSetText(nameLine, cut);
        Focus(message);
    } else if (!CtlEditGetTextLength(nameLine)) {
        const char16_t* last = CtChatEditWhisperTargetGetFirst();
        if (last) {
            CtlEditSetText(nameLine, last);
            Focus(message);
        } else {
            Focus(nameLine);
        }
    } else {
        Focus(message);
    }
    // The name may have changed above, and with it the room left for the message.
    SetMaxLength(chat);
    GmChatValidateInput(chat, chat.tab);
}

// The callout action can be bound to several keys; one of them held down is enough. Observers get
// false whatever they hold.
bool GmChatIsCalloutKeyHeld() {
    if (MissionCliIsObserver()) return false;
    unsigned index = 0, key = 0;
    while (FrameEnumRemappedKeys(GM_CHAT_CALLOUT_KEY, &index, &key))
        if (EventIsKeyDown(key)) return true;
    return false;
}

// The window procedure. The record hangs on the frame's parameter from create to destroy; create
// and destroy also go on to FrameDefProc, while the other messages handled here end with 0.
unsigned GmChatProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        GmChatRecord* chat = new (MemAlloc(sizeof(GmChatRecord), MEM_ZERO, __FILE__, __LINE__)) GmChatRecord();
        *hdr.param = chat;
        // Whisper partners and completion names are kept only while the window is there to use them.
        CtChatEditEnable();
        // The record is attached to the frame first, because the children made in Create may
        // already notify the window, and those handlers fetch it from there.
        Create(*chat, hdr.frameId);
        break;
    }
    case FRAME_MSG_DESTROY:
        CtChatEditDisable();
        if (GmChatRecord* chat = Record(hdr)) {
            // The record lies in MemAlloc memory, so it is taken down by hand: the name copies
            // first, then the destructor, then the memory.
            FreeNames(*chat);
            chat->~GmChatRecord();
            MemFree(chat);
            *hdr.param = nullptr;
        }
        break;
    case FRAME_MSG_CHAR:
        // One character ends the capture, so the next one typed goes to the line again.
        if (Record(hdr)->capturing) {
            FrameUnregisterChars(hdr.frameId);
            Record(hdr)->capturing = false;
        }
        return 0;
    case FRAME_MSG_KEY_DOWN: {
        GmChatRecord& chat = *Record(hdr);
        const FrameMsgKey& key = *(const FrameMsgKey*)data;
        if (key.key == KEY_OPEN_INPUT) {
            if (chat.state == GM_CHAT_STATE_COLLAPSED) GmChatSetState(chat, GM_CHAT_STATE_INPUT, chat.tab);
            FrameId message = Child(chat, GM_CHAT_CHILD_MESSAGE);
            // Replaces whatever was in the line with the start of a command; Focus puts the caret
            // behind the slash.
            CtlEditSetText(message, u"/");
            Focus(message);
            return 0;
        }
        for (unsigned tab = 0; tab < CHAT_TABS; ++tab)
            if (TAB_KEYS[tab] == key.key) SelectTab(chat, tab);
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY: OnChildNotify(*Record(hdr), *(const FrameMsgNotify*)data); return 0;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Takes all the space it is offered.
        measure.size[0] = measure.width;
        measure.size[1] = measure.height;
        return 0;
    }
    case GM_CHAT_MSG_COLLAPSE: GmChatSetState(*Record(hdr), GM_CHAT_STATE_COLLAPSED, Record(hdr)->tab); return 0;
    case GM_CHAT_MSG_FOCUS_INPUT: FocusInput(*Record(hdr)); return 0;
    case GM_CHAT_MSG_IS_COLLAPSED: *(uint32_t*)result = Record(hdr)->state == GM_CHAT_STATE_COLLAPSED; return 0;
    case GM_CHAT_MSG_EXPAND:
    case GM_CHAT_MSG_OPEN_INPUT: {
        GmChatRecord& chat = *Record(hdr);
        // Both messages act on a collapsed window only: an open input line is not expanded, and an
        // expanded window is not reduced.
        if (chat.state == GM_CHAT_STATE_COLLAPSED)
            GmChatSetState(chat, hdr.msgId == GM_CHAT_MSG_EXPAND ? GM_CHAT_STATE_EXPANDED : GM_CHAT_STATE_INPUT,
                           chat.tab);
        return 0;
    }
    case GM_CHAT_MSG_WHISPER: GmChatWhisperTo(*Record(hdr), (const char16_t*)data); return 0;
    case UI_MSG_GUILD_UPDATE:
    case UI_MSG_GUILD_RESET:
        // Set before the rebuild, which reads it to disable the guild tabs.
        Record(hdr)->guild = hdr.msgId == UI_MSG_GUILD_UPDATE;
        BuildTabs(*Record(hdr));
        return 0;
    case UI_MSG_PREF_FLAG_CHANGED: {
        const unsigned flag = *(const uint32_t*)data;
        // The rebuild ends in GmChatSetState, so the hint preference is read again as well.
        if (flag == 4 || (flag >= 7 && flag <= 10)) BuildTabs(*Record(hdr));
        return 0;
    }
    case UI_MSG_CHAT_INSERT_TEXT: Insert(*Record(hdr), (const char16_t*)data); return 0;
    case UI_MSG_CHAT_NAME_LIST: DecodeNames(*Record(hdr), *(const TArray<CodedString>*)data); return 0;
    case FRAME_MSG_TEXT_DECODED: NameDecoded(*Record(hdr), *(const FrameMsgTextDecoded*)data); return 0;
    }
    return FrameDefProc(header, data, result);
}

// The tip is a child of the line, made when first needed and reused for a changed text. TIP_NONE
// removes it.
void GmChatSetTip(FrameId line, TextStringId tip) {
    FrameId child = FrameGetChild(line, GM_CHAT_EDIT_CHILD_TIP);
    if (tip == TIP_NONE) {
        FrameDestroy(child);
        return;
    }
    if (!child) {
        child = FrameCreate(line, 0, GM_CHAT_EDIT_CHILD_TIP, CtlTextMlProc, 0, nullptr);
        FrameSetMaxSize(child, TIP_WIDTH, 0);
        FrameSetRectAnchored(child, {0, -TIP_HEIGHT}, {TIP_WIDTH, TIP_HEIGHT}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    CtlTextMlSetCodedText(child, TextEncodeId(tip));
}

// Both input lines: keys reach the window before the edit box handles them, and the line keeps its fragment when
// it goes.
unsigned GmChatEditProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_KEY_DOWN) {
        const FrameId line = hdr->frameId;
        FrameNotify(line, GM_CHAT_EDIT_NOTIFY_KEY, data, nullptr);
        // The window's answer to the key may have destroyed the line, so the frame is not touched
        // again if it is gone.
        if (!FrameIsValid(line)) return 0;
        const unsigned key = ((const FrameMsgKey*)data)->key;
        // The window has dealt with these keys. The rest go on to the edit box, including the
        // digits that switch tabs, whose characters the window captures.
        if (key == KEY_ENTER || key == KEY_PAD_ENTER || key == KEY_ESCAPE || key == KEY_TAB || key == KEY_UP ||
            key == KEY_DOWN)
            return 0;
    }
    if (hdr->msgId == CTL_EDIT_MSG_TEXT) {
        uint32_t color = 0;
        FrameNotify(hdr->frameId, GM_CHAT_EDIT_NOTIFY_COLOR, nullptr, &color);
        // Zero means that the window gave no colour; the edit box then draws the text its own way.
        if (color) {
            const FrameTextMsg& text = *(const FrameTextMsg*)data;
            FrameAddText(hdr->frameId, text.text, text.length, &text.rect, text.layoutFlags, FRAME_TEXT_STYLE_DEFAULT,
                         text.fontFlags, color, text.params, text.models, LAYER_TEXT);
            return 0;
        }
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        TArray<char16_t> text;
        // Read before the message is passed on, while the edit box still has its text. The extra
        // place is for the terminator.
        const unsigned length = CtlEditGetTextLength(hdr->frameId);
        text.SetCount(length + 1);
        CtlEditGetText(hdr->frameId, length + 1, text.Ptr());
        const bool focused = FrameGetFocus() == hdr->frameId;
        if (FrameGetChildCode(hdr->frameId) == GM_CHAT_CHILD_NAME)
            CtChatEditSetWhisperFragment(text.Ptr(), focused);
        else
            CtChatEditSetMessageFragment(text.Ptr(), focused);
    }
    return FrameDefProc(hdr, data, result);
}

// A row of check boxes, one for each entry of kFilterRows, that shows and changes which kinds of
// message appear in the log.
unsigned GmChatFiltersProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const bool observer = MissionCliIsObserver();
        for (unsigned i = 0; i < std::size(kFilterRows); ++i) {
            const FilterRow& row = kFilterRows[i];
            FrameId box = FrameCreate(hdr->frameId, FILTER_BOX_STYLE, i, UiCtlBtnProc,
                                      (uintptr_t)TextEncodeId(observer ? row.observerText : row.text), nullptr);
            // A box is checked when its kind is shown, the reverse of GmChatIsCommHidden.
            CtlSendValue85(box, !GmChatIsCommHidden(row.commType));
        }
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        // The boxes share the width equally: at 400 each of the six gets about 66.7, and box 2
        // starts at about 133.3.
        const float width = layout.width / std::size(kFilterRows);
        for (unsigned i = 0; i < std::size(kFilterRows); ++i)
            FrameSetRect(FrameGetChild(hdr->frameId, i), {width * i, 0}, {width, layout.height});
        break;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The child code becomes an index into kFilterRows below, so a foreign one must not get
        // past here.
        if (notify.childCode >= std::size(kFilterRows)) break;
        if (notify.notifyId != CTL_BTN_NOTIFY_CHECKED && notify.notifyId != CTL_BTN_NOTIFY_UNCHECKED) break;
        const unsigned pref = ChatGetChannelPref(kFilterRows[notify.childCode].commType);
        // PREF_FLAGS means that the type has no preference flag, so each type listed in
        // kFilterRows needs one.
        ASSERT_TEXT(pref != PREF_FLAGS, "PREF_FLAGS != prefFilterFlag");
        // The channel's preference flag shows it.
        PrefSetFlag(pref, notify.notifyId == CTL_BTN_NOTIFY_CHECKED);
        return 0;
    }
    }
    return FrameDefProc(hdr, data, result);
}
