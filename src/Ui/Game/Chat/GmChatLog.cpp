// The chat log: the last 512 chat lines the game state broadcasts, coloured by channel, faded after a while unless
// the chat is expanded, with the speaker's name and written template codes as links.
#include <initializer_list>
#include <new>

#include "Account/Cli/AccountCli.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Const/Const.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Chat/GmChatLocal.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"

namespace {

constexpr unsigned VIEW_STYLE = 0x92080, TEXT_STYLE = 0x8200, TEXT_FLAGS = 24;
constexpr uint32_t LINK_HOVER_COLOR = 0xFFFF0000, TIME_COLOR = 0xC8FFFFFF;
// Delay and fade add up: a line that arrives while the log is collapsed is invisible after 18.5 +
// 2.5 = 21 seconds.
constexpr float FADE_DELAY = 18.5f, FADE_SECONDS = 2.5f, LIST_LEFT_PADDING = 12;

#ifdef VANDREL_TEST_HOOKS
float s_fadeDelayForTest = 0;
#endif

float FadeDelay() {
#ifdef VANDREL_TEST_HOOKS
    if (s_fadeDelayForTest > 0) return s_fadeDelayForTest;
#endif
    return FADE_DELAY;
}

constexpr unsigned NAME_CHARS = 20, LINK_TEXT_CHARS = 256;
// TEXT_DISCLAIMER is indexed by template type. The same index goes along as the code of the decode
// request, so that FRAME_MSG_TEXT_DECODED can tell which disclaimer arrived.
constexpr TextStringId TEXT_LINE = 1643, TEXT_OBSERVED_LINE = 1644, TEXT_NAME_ADDITION = 2067,
                       TEXT_ALLIANCE_LINE = 36304, TEXT_LINE_START = 1, TEXT_LITERAL = 8, TEXT_TIME = 100270,
                       TEXT_TRADE = 57736, TEXT_DISCLAIMER[ACCOUNT_TEMPLATE_TYPES] = {75648, 75647};
constexpr unsigned COMM_ERRORS = 7, COMM_TRADE = 13, COMM_ALLIANCE = 1, COMM_TEAM = 11, COMM_TEAM_DEFAULT = 3;
constexpr unsigned CHILD_VIEW = 0, LINE_CHILD_TEXT = 0;
// The speaker's name has link 1; GmChatLogRewrite numbers template links from 2, so OnLink can
// tell them apart by id alone.
constexpr int NAME_LINK = 1;

// Line messages.
enum : unsigned {
    LINE_MSG_REDECODE = FRAME_MSG_EX,
    LINE_MSG_IS_FADED = FRAME_MSG_EX + 1,  // result: u32
    LINE_MSG_SET_FADED = FRAME_MSG_EX + 2, // data: 0 or 1
    LINE_MSG_SET = FRAME_MSG_EX + 3,       // data: LineText
    LINE_MSG_IS_SHOWN = FRAME_MSG_EX + 4,  // result: u32, 1 unless the line is empty
};
// The log's answer to its lines: the disclaimer of a template type (data: the type, result: TArray<char16_t>).
constexpr unsigned LOG_MSG_DISCLAIMER = FRAME_MSG_EX + 10;

// What LINE_MSG_SET carries. It lives on the sender's stack and only borrows the coded text, so a
// line must not keep a pointer to it.
struct LineText {
    const CodedString* text;
    unsigned commType;
    uint64_t time;
};

// The log's state. itemCount grows to CHAT_LOG_SIZE and stays there, and the items' codes are 0 to
// itemCount - 1. A disclaimer is empty until its text has been decoded.
struct LogRecord {
    FrameId frameId;
    unsigned itemCount;
    int expanded;
    TArray<char16_t> disclaimers[ACCOUNT_TEMPLATE_TYPES];
};

// A line's state. The links belong to the text as last rewritten and are rebuilt with each
// rewrite; faded says that the delay has run out, even if the line is fully visible because the
// log is expanded.
struct LineRecord {
    FrameId frameId;
    FrameId log;
    unsigned commType = COMM_TEAM_DEFAULT;
    bool faded;
    bool empty;
    GmChatTemplateLinks links;
};

FrameId View(FrameId log) {
    return FrameGetChild(log, CHILD_VIEW);
}

FrameId List(FrameId log) {
    return CtlViewGetContent(View(log));
}

// For the line messages with a u32 result. The answer starts at 0, so a message the line leaves
// unanswered reads as no.
uint32_t Ask(FrameId line, unsigned msg) {
    uint32_t answer = 0;
    FrameSendMsg(line, msg, nullptr, &answer);
    return answer;
}

// Through the list, which keeps its lines' heights.
void ShowLine(FrameId line, bool show) {
    CtlFrameListShowItem(FrameGetParent(line), FrameGetChildCode(line), show);
}

// Not empty and its channel not filtered out.
bool Showable(FrameId line) {
    // The frame's user data holds the comm type, which AddLine stores there, so the filter can be
    // checked without asking the line for its record.
    return Ask(line, LINE_MSG_IS_SHOWN) && !GmChatIsCommHidden((unsigned)FrameGetUserData(line));
}

// Every line of the list, oldest first.
template <typename F> void ForEachLine(FrameId log, F&& visit) {
    FrameId list = List(log);
    FrameId item = 0;
    unsigned code = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
    while (item) {
        visit(item, code);
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_NEXT, code, &item, &code);
    }
}

// Builds the line's coded text as start or time, then the trade prefix, then the message, and
// hands it to the mark-up child. The comm type is stored first because Rewrite, which the child
// calls back through its filter notification, reads it. The empty mark is cleared here and set
// again by Rewrite if nothing is left to show.
void SetText(LineRecord& line, const LineText& set) {
    line.empty = false;
    line.commType = set.commType;
    const CodedString* coded;
    if (PrefGetFlag(PREF_FLAG_CHAT_TIMESTAMPS)) {
        char16_t color[12];
        // The colour goes into the text as a decimal number: 0xC8FFFFFF is 3372220415, ten digits,
        // which with the terminator fits the 12 characters.
        StrPrintf(color, 12, u"%u", TIME_COLOR);
        coded = TextEncode(TEXT_TIME, 7u, color, 11u, ConstTimeGetClockText(set.time, OsTimeGetClockFormat()), 0u);
        coded = TextConcat(coded, TEXT_LITERAL, 7u, u" ", 0u);
    } else {
        coded = TextEncodeId(TEXT_LINE_START);
    }
    if (set.commType == COMM_TRADE) coded = TextConcatId(coded, TEXT_TRADE);
    coded = TextConcatCoded(coded, set.text);
    FrameId markup = FrameGetChild(line.frameId, LINE_CHILD_TEXT);
    const GmChatColors colors = GmChatCommColors(set.commType);
    FrameSendMsg(markup, CTL_TEXTML_MSG_SET_COLOR, (void*)&colors.text, nullptr);
    FrameSendMsg(markup, CTL_TEXTML_MSG_SET_LINK_COLOR, (void*)&colors.accent, nullptr);
    CtlTextMlSetCodedText(markup, coded);
}

// Adapter for GmChatLogRewrite: the context is the log's frame id, and the log answers by filling
// text through LOG_MSG_DISCLAIMER.
void Disclaimer(void* context, unsigned templateType, TArray<char16_t>* text) {
    FrameSendMsg((FrameId)(uintptr_t)context, LOG_MSG_DISCLAIMER, (void*)(uintptr_t)templateType, text);
}

// Runs on the decoded text before the mark-up child shows it. Links and pool are emptied first,
// since link ids and pool offsets are counted from what the two arrays already hold.
void Rewrite(LineRecord& line, TArray<char16_t>* text) {
    line.links.links.Trunc(0);
    line.links.pool.Trunc(0);
    GmChatLogRewrite(line.commType, text, &line.links, Disclaimer, (void*)(uintptr_t)line.log);
    // A text that comes out blank is hidden here as well as marked, because AddLine may already
    // have made the line visible.
    if (text->Count() && (*text)[0]) return;
    line.empty = true;
    ShowLine(line.frameId, false);
}

// A click on the name sends the player name to the chat window through the log; a click on a
// template link broadcasts its code and name. An id that matches no link does nothing.
void OnLink(LineRecord& line, int linkId) {
    if (linkId == NAME_LINK) {
        char16_t name[LINK_TEXT_CHARS], cut[NAME_CHARS];
        CtlTextMlGetLinkText(FrameGetChild(line.frameId, LINE_CHILD_TEXT), NAME_LINK, name, LINK_TEXT_CHARS);
        ChatCopyPlayerName(cut, name, NAME_CHARS);
        FrameNotify(line.log, GM_CHAT_LOG_NOTIFY_WHISPER, cut, nullptr);
        return;
    }
    for (unsigned i = 0; i < line.links.links.Count(); ++i) {
        const GmChatTemplateLink& link = line.links.links[i];
        if ((int)link.id != linkId) continue;
        ASSERT_TEXT(link.type < ACCOUNT_TEMPLATE_TYPES, "ptr->templateType < ACCOUNT_TEMPLATE_TYPES");
        // The message takes the code as an array, so the terminated text is copied out of the pool
        // with its terminator. Code, name and message are only good until the broadcast returns.
        TArray<char16_t> code;
        const char16_t* text = line.links.pool.Ptr() + link.code;
        code.SetCount(StrLen(text) + 1);
        MemCopy(code.Ptr(), text, code.Count() * sizeof(char16_t));
        const UiMsgTemplateCodeOpen open = {0, link.type, &code, line.links.pool.Ptr() + link.name};
        FrameBroadcastMsg(UI_MSG_TEMPLATE_CODE_OPEN, &open, nullptr);
    }
}

// The line's second padding value: 6 for languages 1, 6, 7 and 8, and 2 for the others.
float LinePadding() {
    const unsigned language = TextGetLanguage();
    return language == 1 || (language >= 6 && language <= 8) ? 6.0f : 2.0f;
}

// Laid over the frame list inside the view to answer its padding request; everything else goes on
// to the list's own procedure.
unsigned ListPaddingProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_GET_PADDING) {
        ((float*)result)[0] = LIST_LEFT_PADDING;
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

// Puts one line at the end of the log, in a new item while there are fewer than 512 and in the
// oldest one after that. Restored lines come from the game state's store: they start out faded and
// transparent, while new ones start visible. Both get a timer.
void AddLine(FrameId logId, LogRecord& log, const LineText& set, bool restored) {
    FrameId view = View(logId), list = List(logId), line = 0;
    unsigned code = 0;
    if (log.itemCount < CHAT_LOG_SIZE) {
        // Codes are given out in order and never change, so after the log is full they still
        // follow each other around the ring, which ResendStored relies on.
        code = log.itemCount++;
        line = CtlFrameListAddItem(list, 0, code, GmChatLogLineProc, (uintptr_t)logId);
        FrameSetMouseFlags(line, 0, ~0u);
    } else {
        // The oldest line moves to the end; while the player reads older lines they keep their place.
        CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &line, &code);
        CtlViewScrollData scroll;
        CtlViewGetVertScroll(view, &scroll);
        if (log.expanded && FrameIsShown(line) && scroll.position < scroll.max - scroll.page + 1) {
            Vec2 size;
            FrameGetRect(line, nullptr, &size, nullptr, nullptr);
            const int lowered = scroll.position - (int)(size.y + 0.5f);
            CtlViewSetVertScrollPos(view, lowered > 0 ? (unsigned)lowered : 0);
        }
        CtlFrameListMoveItem(list, code, CTL_FRAME_LIST_LAST, 0);
    }
    // The text must be set before Showable is asked below: a reused line may still be marked empty
    // from its former text, and only LINE_MSG_SET clears that.
    FrameSendMsg(line, LINE_MSG_SET, (void*)&set, nullptr);
    FrameSendMsg(line, LINE_MSG_SET_FADED, (void*)(uintptr_t)restored, nullptr);
    FrameSetOpacity(line, restored ? 0.0f : 1.0f);
    FrameSetUserData(line, set.commType);
    CtlFrameListShowItem(list, code, Showable(line));
    if (!log.expanded) {
        CtlViewScrollData scroll;
        CtlViewGetVertScroll(view, &scroll);
        CtlViewSetVertScrollPos(view, (unsigned)(scroll.max > 0 ? scroll.max : 0));
    }
    // The timer carries the item's code, by which FRAME_MSG_TIMER finds the line again.
    FrameSetTimer(logId, code, FadeDelay());
}

// Switches between the readable log and the passive one. Expanding shows the faded lines again at
// full opacity but leaves their faded mark, so that collapsing can hide them once more.
void Expand(FrameId logId, LogRecord& log, int expanded) {
    log.expanded = expanded;
    FrameId view = View(logId);
    for (FrameId frame : {view, List(logId)})
        FrameSetMouseFlags(frame, expanded ? 0x11 : 0, expanded ? 0x28 : ~0u);
    CtlViewShowScrollBars(view, expanded); // the view's state word: bars only while the log takes the mouse
    ForEachLine(logId, [&](FrameId line, unsigned) {
        if (expanded) {
            FrameSetOpacity(line, 1.0f);
            ShowLine(line, Showable(line));
        } else {
            // Lines whose delay is still running stay visible after a collapse; their timers fade
            // them later.
            ShowLine(line, !Ask(line, LINE_MSG_IS_FADED) && Showable(line));
        }
    });
}

// The game state's stored lines again, oldest first, to the lines from the list's first on.
void ResendStored(FrameId logId) {
    FrameId list = List(logId), line = 0;
    unsigned code = 0;
    CtlFrameListGetRelatedItem(list, CTL_FRAME_LIST_FIRST, 0, &line, &code);
    if (!line) return;
    unsigned position = 0, commType;
    uint64_t time;
    for (unsigned i = 0; const CodedString* text = CtChatLogGetEntry(&position, &commType, &time); ++i) {
        // The first line's code is where the ring starts. If three lines have been reused it is 3:
        // stored entry 0 goes to item 3, and entry 509 to (3 + 509) % 512 = 0. Only the text is
        // set again; fade marks and timers stay as they are.
        FrameId target = CtlFrameListGetItemFrameId(list, (code + i) % CHAT_LOG_SIZE);
        if (!target) continue;
        const LineText set = {text, commType, time};
        FrameSendMsg(target, LINE_MSG_SET, (void*)&set, nullptr);
    }
}

// Turns a chat broadcast into one coded line, speaker and message, and adds it with the current
// time. The message id decides which payload type data is read as.
void OnUiText(FrameId logId, LogRecord& log, unsigned msgId, const void* data) {
    const unsigned commType = *(const uint32_t*)data;
    // Every payload starts with the comm type and the coded text.
    const CodedString* said = ((const CharChatText*)data)->text;
    // Comm type 7 is not logged. A missing or malformed coded text is dropped here, before it is
    // built into a longer one.
    if (commType == COMM_ERRORS || !said || !TextValidateCoded(said)) return;
    const CodedString* text;
    switch (msgId) {
    case UI_MSG_CHAT_LOG_TEXT: text = ((const CharChatText*)data)->text; break;
    case UI_MSG_CHAT_LOG_SPEECH: {
        const CharChatSpeech& speech = *(const CharChatSpeech*)data;
        // A speaker that is missing or fails validation costs the line only its name, not the
        // message: text id 0 takes its place.
        const bool named = speech.speaker && TextValidateCoded(speech.speaker);
        text = TextEncode(TEXT_LINE, 10u, named ? speech.speaker : TextEncodeId(0), 11u, speech.text, 0u);
        break;
    }
    case UI_MSG_CHAT_LOG_SERVER_TEXT: {
        const CharChatServerText& server = *(const CharChatServerText*)data;
        const char16_t* name = server.name ? server.name : u"";
        // With an addition, name and addition are first joined into a coded text of their own,
        // which then stands where the name would.
        if (!server.addition || !*server.addition)
            text = TextEncode(TEXT_LINE, 7u, name, 11u, server.text, 0u);
        else
            text = TextEncode(TEXT_LINE, 10u, TextEncode(TEXT_NAME_ADDITION, 7u, name, 8u, server.addition, 0u), 11u,
                              server.text, 0u);
        break;
    }
    default: {
        const CharChatText& agent = *(const CharChatText*)data;
        // Comm type 11 uses text 1644 only while observing and 1643 otherwise; comm type 1 uses
        // 36304, and the remaining types use 1643.
        const TextStringId id = commType == COMM_TEAM && MissionCliIsObserver() ? TEXT_OBSERVED_LINE
                                : commType == COMM_ALLIANCE                     ? TEXT_ALLIANCE_LINE
                                                                                : TEXT_LINE;
        const char16_t* name = CharCliPlayerGetName(agent.playerId);
        text = TextEncode(id, 10u, name ? name : u"", 11u, agent.text, 0u);
        break;
    }
    }
    AddLine(logId, log, {text, commType, TimeGetFileTime()}, false);
}

void Create(FrameId logId, LogRecord& log) {
    log.frameId = logId;
    const CtlViewFrame content = {CTL_FRAME_LIST_STYLE_KEEP_SIZES, CtlFrameListProc, 0};
    FrameId view = FrameCreate(logId, VIEW_STYLE, CHILD_VIEW, UiCtlViewProc, (uintptr_t)&content, nullptr);
    FrameAddClass(CtlViewGetContent(view), ListPaddingProc, 0);
    unsigned position = 0, commType;
    uint64_t time;
    // The position is the store's cursor: it starts at 0, moves on with each call, and a null text
    // ends the loop. Should the store hold more than 512 lines, AddLine reuses the oldest.
    while (const CodedString* text = CtChatLogGetEntry(&position, &commType, &time))
        AddLine(logId, log, {text, commType, time}, true);
    // The stored lines may be rewritten before these texts arrive, and then show template links
    // without a disclaimer. The handler of FRAME_MSG_TEXT_DECODED has the lines decoded again.
    for (unsigned type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
        FrameDecodeText(logId, TextEncodeId(TEXT_DISCLAIMER[type]), type);
    FrameRegisterMsg(logId, FRAME_MSG_LANGUAGE);
    for (unsigned msg : {UI_MSG_CHAT_LOG_TEXT, UI_MSG_CHAT_LOG_SPEECH, UI_MSG_CHAT_LOG_SERVER_TEXT,
                         UI_MSG_CHAT_LOG_AGENT_TEXT, UI_MSG_CHAT_FILTER_CHANGED, UI_MSG_PREF_FLAG_CHANGED})
        FrameRegisterMsg(logId, msg);
}

template <typename T> T* Record(const FrameMsgHdr& hdr) {
    return (T*)*hdr.param;
}

} // namespace

unsigned GmChatLogProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    const FrameId logId = hdr.frameId;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // The empty parentheses zero the members that have no initializer, so the log starts with
        // no items and collapsed.
        LogRecord* log = new (MemAlloc(sizeof(LogRecord), MEM_ZERO, __FILE__, __LINE__)) LogRecord();
        *hdr.param = log;
        // The record has to be in *hdr.param by now: Create adds lines, and a line being rewritten
        // can ask the log for a disclaimer, which is read from the record.
        Create(logId, *log);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (LogRecord* log = Record<LogRecord>(hdr)) {
            log->~LogRecord();
            MemFree(log);
            *hdr.param = nullptr;
        }
        break;
    case FRAME_MSG_TEXT_DECODED: {
        const FrameMsgTextDecoded& decoded = *(const FrameMsgTextDecoded*)data;
        ASSERT_TEXT(decoded.code < ACCOUNT_TEMPLATE_TYPES, "templateType < arrsize(m_decodedTemplateDisclaimers)");
        TArray<char16_t>& text = Record<LogRecord>(hdr)->disclaimers[decoded.code];
        text.SetCount(StrLen(decoded.text) + 1);
        MemCopy(text.Ptr(), decoded.text, text.Count() * sizeof(char16_t));
        // Disclaimers are written into the lines' mark-up, so lines already shown have to go
        // through Rewrite again to pick up the new text.
        ForEachLine(logId, [](FrameId line, unsigned) { FrameSendMsg(line, LINE_MSG_REDECODE, nullptr, nullptr); });
        return 0;
    }
    case FRAME_MSG_TIMER: {
        FrameId line = CtlFrameListGetItemFrameId(List(logId), ((const FrameMsgTimer*)data)->code);
        if (!line) return 0;
        FrameSendMsg(line, LINE_MSG_SET_FADED, (void*)1, nullptr);
        // While the log is expanded the line is only marked. It stays readable, and Expand hides
        // it at the next collapse.
        if (!Record<LogRecord>(hdr)->expanded) FrameFadeOpacity(line, 1.0f, 0.0f, FADE_SECONDS, 0);
        return 0;
    }
    case FRAME_MSG_LANGUAGE:
        for (unsigned type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type)
            FrameDecodeText(logId, TextEncodeId(TEXT_DISCLAIMER[type]), type);
        break;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        if (notify.childCode != CHILD_VIEW || notify.notifyId != CTL_VIEW_NOTIFY_CONTENT_SIZE) break;
        // A grown log follows its newest line unless the player scrolled up.
        const CtlViewContentSize& size = *(const CtlViewContentSize*)notify.data;
        // The position is compared with the size before the change, since the new line has already
        // moved the end. With max 1000 and page 200 the old end is 801: a player at 801 follows to
        // the new end, one at 800 stays put.
        if (size.previousVert.position < size.previousVert.max - size.previousVert.page + 1) return 0;
        const int end = size.vert.max - size.vert.page + 1;
        CtlViewSetVertScrollPos(View(logId), end > 0 ? (unsigned)end : 0);
        return 0;
    }
    case GM_CHAT_LOG_MSG_EXPAND: Expand(logId, *Record<LogRecord>(hdr), (int)(uintptr_t)data); return 0;
    case LOG_MSG_DISCLAIMER: {
        const unsigned type = (unsigned)(uintptr_t)data;
        TArray<char16_t>& out = *(TArray<char16_t>*)result;
        // A type out of range gets the disclaimer of type 0. The answer is a copy and stays empty
        // while that text has not been decoded.
        const TArray<char16_t>& text = Record<LogRecord>(hdr)->disclaimers[type < ACCOUNT_TEMPLATE_TYPES ? type : 0];
        out.SetCount(text.Count());
        if (text.Count()) MemCopy(out.Ptr(), text.Ptr(), text.Count() * sizeof(char16_t));
        return 0;
    }
    case UI_MSG_CHAT_LOG_TEXT:
    case UI_MSG_CHAT_LOG_SPEECH:
    case UI_MSG_CHAT_LOG_SERVER_TEXT:
    case UI_MSG_CHAT_LOG_AGENT_TEXT: OnUiText(logId, *Record<LogRecord>(hdr), hdr.msgId, data); return 0;
    case UI_MSG_CHAT_FILTER_CHANGED:
        // Rewriting reads the filter level afresh, so decoding the same coded text again is enough
        // to apply a new level.
        ForEachLine(logId, [](FrameId line, unsigned) { FrameSendMsg(line, LINE_MSG_REDECODE, nullptr, nullptr); });
        return 0;
    case UI_MSG_PREF_FLAG_CHANGED: {
        const unsigned flag = *(const uint32_t*)data;
        if (flag >= 4 && flag <= 10) {
            ForEachLine(logId, [](FrameId line, unsigned) {
                FrameSetOpacity(line, 1.0f);
                ShowLine(line, Showable(line));
            });
        } else if (flag == PREF_FLAG_CHAT_TIMESTAMPS) {
            // The time is part of the coded text that SetText builds, so decoding again could not
            // add or remove it. The lines have to be set anew from the store, which also has their
            // times.
            ResendStored(logId);
        }
        return 0;
    }
    }
    return FrameDefProc(header, data, result);
}

unsigned GmChatLogLineProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    LineRecord* line = hdr.param ? Record<LineRecord>(hdr) : nullptr;
    switch (hdr.msgId) {
    case FRAME_MSG_CREATE: {
        // Value-initialization, as for the log's record: faded and empty start out false, while
        // commType takes its initializer, 3.
        line = new (MemAlloc(sizeof(LineRecord), MEM_ZERO, __FILE__, __LINE__)) LineRecord();
        *hdr.param = line;
        line->frameId = hdr.frameId;
        // The creation parameter AddLine passed: the log's frame id. Disclaimer requests and name
        // clicks go there directly, since the line's parent is the list.
        line->log = (FrameId) * (const uintptr_t*)data;
        FrameId markup = FrameCreate(hdr.frameId, TEXT_STYLE, LINE_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(markup, 0, ~0u);
        FrameSendMsg(markup, CTL_TEXTML_MSG_SET_FILTER, (void*)1, nullptr);
        FrameSendMsg(markup, CTL_TEXTML_MSG_SET_FLAGS, (void*)(uintptr_t)TEXT_FLAGS, nullptr);
        const uint32_t hover = LINK_HOVER_COLOR;
        FrameSendMsg(markup, CTL_TEXTML_MSG_SET_LINK_HOVER_COLOR, (void*)&hover, nullptr);
        const FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 0,
                                     0, 0, 0};
        FrameSetPlacement(markup, &fill);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (line) {
            line->~LineRecord();
            MemFree(line);
            *hdr.param = nullptr;
        }
        break;
    case FRAME_MSG_GET_PADDING: ((float*)result)[1] = LinePadding(); return 0;
    // A line is as large as its text laid out within the offered width and height, so a long
    // message makes the line higher.
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        const Vec2 size =
            FrameGetPreferredSizeWithin(FrameGetChild(hdr.frameId, LINE_CHILD_TEXT), {measure.width, measure.height});
        measure.size[0] = size.x;
        measure.size[1] = size.y;
        return 0;
    }
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // The list keeps each line's height until the line says it changed.
        if (notify.notifyId == FRAME_NOTIFY_RECT_CHANGED) FrameUpdateRect(hdr.frameId);
        // The child hands over its decoded text to be changed in place; what Rewrite leaves in the
        // array is what the line shows.
        if (notify.notifyId == CTL_TEXTML_NOTIFY_FILTER) Rewrite(*line, (TArray<char16_t>*)notify.result);
        if (notify.notifyId == CTL_TEXTML_NOTIFY_LINK) OnLink(*line, (int)(intptr_t)notify.data);
        return 0;
    }
    case LINE_MSG_REDECODE:
        FrameSendMsg(FrameGetChild(hdr.frameId, LINE_CHILD_TEXT), CTL_TEXTML_MSG_REDECODE, nullptr, nullptr);
        return 0;
    case LINE_MSG_IS_FADED: *(uint32_t*)result = line->faded; return 0;
    case LINE_MSG_SET_FADED: line->faded = data != nullptr; return 0;
    case LINE_MSG_SET: SetText(*line, *(const LineText*)data); return 0;
    case LINE_MSG_IS_SHOWN: *(uint32_t*)result = !line->empty; return 0;
    }
    return FrameDefProc(header, data, result);
}

#ifdef VANDREL_TEST_HOOKS
void GmChatLogSetFadeDelayForTest(float seconds) {
    s_fadeDelayForTest = seconds;
}
#endif
