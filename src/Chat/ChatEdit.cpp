/*
 * Keeps what the chat input line remembers: sent lines with a recall cursor, recent whisper
 * partners, two unsent fragments and the names offered for completion. All of it lives in one
 * static state. The names are collected anew from the partners, party, friends and guild when one
 * of these changes, and listeners are told only if the result differs. Enabling must come first,
 * since partners and names are ignored while the line is disabled; the reset frees the lines and
 * takes back the event handler.
 */
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCli.h"
#include "Chat/ChatLocal.h"
#include "Comm/CommCli.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/UiMsg.h"
#include "Friend/Friend.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"
#include "Party/Cli/PartyCli.h"

namespace {

constexpr TextStringId TEXT_LITERAL = 8; // a text that is its parameter 7
constexpr int FRIEND_EVENT_ORDER = -1;   // after the friend list has taken the event

ChatEdit s_edit;

// A line owns its text, and the object was built in raw memory, so its destructor is called by
// hand. The caller adjusts historyCount and any pointer to the line.
void FreeLine(ChatEditLine* line) {
    s_edit.history.Unlink(line);
    MemFree(line->text);
    line->~ChatEditLine();
    MemFree(line);
}

void SetFragment(ChatFragment* fragment, const char16_t* text, bool hadFocus) {
    ASSERT(text);
    fragment->text.SetCount(0);
    // The terminator is stored too, so an empty fragment has a count of 1. A count of 0 thus means
    // that the fragment was never set.
    for (const char16_t* ch = text;; ++ch) {
        fragment->text.Add(*ch);
        if (!*ch) break;
    }
    fragment->hadFocus = hadFocus;
}

void GetFragment(const ChatFragment& fragment, TArray<char16_t>* text, bool* hadFocus) {
    ASSERT(text);
    ASSERT(hadFocus);
    if (!fragment.text.Count()) { // before the first reset: nothing was typed
        text->SetCount(1);
        (*text)[0] = 0;
        *hadFocus = false;
        return;
    }
    text->SetCount(fragment.text.Count());
    MemCopy(text->Ptr(), fragment.text.Ptr(), fragment.text.Count() * sizeof(char16_t));
    *hadFocus = fragment.hadFocus;
}

void PlaceCursor() {
    if (s_edit.cursorPlaced) return;
    s_edit.cursorPlaced = true;
    // Recall starts at the line last sent or recalled for sending; without one it starts at the
    // newest, which is the tail.
    s_edit.beforeCursor = s_edit.anchor ? s_edit.anchor : s_edit.history.Tail();
}

void AppendName(TArray<CodedString>* list, const char16_t* name) {
    char16_t clean[CHAT_NAME_CHARS];
    // The name is cleaned in a copy, so the caller's text stays as it was.
    StrCopy(clean, name, CHAT_NAME_CHARS);
    CommCliCleanText(clean);
    const CodedString* coded = TextEncode(TEXT_LITERAL, 7u, clean, 0u);
    for (const CodedString* word = coded;; ++word) {
        // The terminator goes in as well, because it is all that separates the names in the packed
        // list.
        list->Add(*word);
        if (!*word) break;
    }
}

bool IsOwn(const char16_t* name, const char16_t* own) {
    return !StrCmp(name, own);
}

void OnFriendEvent(const EventHdr*, const void* payload) {
    unsigned kind = ReadLe32((const uint8_t*)payload);
    if (kind == NET_EVENT_FRIEND || kind == NET_EVENT_PLAYER_NOTICE) ChatEditRefreshNames();
}

} // namespace

ChatEdit* ChatEditGet() {
    return &s_edit;
}

void ChatEditRefreshNames() {
    // While disabled the old list stays, and CtChatEditEnable builds it again.
    if (!s_edit.enabled) return;
    const char16_t* own = GuildCliGetPlayerCharName();
    if (!own) own = u"";
    TArray<CodedString> list;
    for (unsigned i = 0; i < s_edit.targetCount; ++i)
        if (!IsOwn(s_edit.targets[i], own)) AppendName(&list, s_edit.targets[i]);
    uint32_t localPlayer = MissionCliGetPlayerId();
    for (unsigned i = 0, count = PartyCliGetPlayerCount(0); i < count; ++i) {
        const PartyCliPlayer* member = PartyCliGetPlayer(0, i);
        ASSERT(member);
        // The local player is recognised by id here, while the other sources compare names.
        if (!(member->flags & 1) || member->playerId == localPlayer) continue;
        const char16_t* charName = CharCliPlayerGetCharNameRaw(member->playerId);
        char16_t name[CHAT_NAME_CHARS];
        ChatCopyPlayerName(name, charName ? charName : u"", CHAT_NAME_CHARS);
        AppendName(&list, name);
    }
    unsigned position = 0;
    while (const FriendEntry* entry = FriendEnum(&position))
        if (entry->status && !IsOwn(entry->charName, own)) AppendName(&list, entry->friendName);
    // A member's last word is its online state (0 offline); its character is the one a whisper reaches.
    uint32_t cursor = 0;
    while (const GuildCliMember* member = GuildCliNextMember(&cursor))
        if (member->value8 && !IsOwn(member->secondName, own)) AppendName(&list, member->secondName);
    TArray<CodedString>& old = s_edit.nameList;
    bool changed = list.Count() != old.Count() ||
                   (list.Count() && MemCmp(list.Ptr(), old.Ptr(), list.Count() * sizeof(CodedString)));
    // The new list is stored before the broadcast, since listeners get a pointer to the stored
    // one.
    old.SetCount(list.Count());
    if (list.Count()) MemCopy(old.Ptr(), list.Ptr(), list.Count() * sizeof(CodedString));
    if (changed) FrameBroadcastMsg(UI_MSG_CHAT_NAME_LIST, &old, nullptr);
}

void CtChatEditEnable() {
    s_edit.enabled = true;
    // Disabling leaves the handler registered, so the flag keeps a second enable from registering
    // it twice.
    if (!s_edit.handlerRegistered) EventRegister(EVENT_MSG, OnFriendEvent, FRIEND_EVENT_ORDER);
    s_edit.handlerRegistered = true;
    ChatEditRefreshNames();
}

void CtChatEditDisable() {
    s_edit.enabled = false;
}

void CtChatEditHistoryAdd(const char16_t* text) {
    unsigned length = StrLen(text);
    ASSERT(length);
    ChatEdit& e = s_edit;
    // Sending from a recalled line makes that line the next starting point.
    e.anchor = e.cursorPlaced ? e.beforeCursor : nullptr;
    // A recalled line sent unchanged is not stored again: after recalling B from A, B, C and
    // sending it, the history is still A, B, C.
    if (e.cursorPlaced && e.beforeCursor && !StrCmp(e.beforeCursor->text, text)) return;
    if (e.historyCount == CHAT_HISTORY_LINES) {
        ChatEditLine* oldest = e.history.Head();
        // The cursor must not keep pointing to a freed line. The anchor needs no such care, as it
        // is set to the new line below.
        if (e.beforeCursor == oldest) e.beforeCursor = nullptr;
        FreeLine(oldest);
        --e.historyCount;
    }
    ChatEditLine* line = new (ALLOCZERO(sizeof(ChatEditLine))) ChatEditLine;
    line->text = StrDup(text);
    e.history.Link(line, LIST_LINK_BEFORE, nullptr);
    ++e.historyCount;
    e.anchor = line;
}

const char16_t* CtChatEditHistoryOlder() {
    ChatEdit& e = s_edit;
    // The first call gives the starting line itself and later ones step back: with A, B, C the
    // answers are C, B, A and then A again.
    if (!e.cursorPlaced)
        PlaceCursor();
    else if (e.beforeCursor && e.beforeCursor != e.history.Head())
        e.beforeCursor = e.history.Prev(e.beforeCursor);
    return e.beforeCursor ? e.beforeCursor->text : nullptr;
}

const char16_t* CtChatEditHistoryNewer() {
    ChatEdit& e = s_edit;
    PlaceCursor();
    ChatEditLine* after = e.beforeCursor ? e.history.Next(e.beforeCursor) : e.history.Head();
    // At the newest line the cursor stays where it is.
    if (!after) return nullptr;
    e.beforeCursor = after;
    return after->text;
}

void CtChatEditHistoryReset() {
    // The anchor is kept, so the next recall still starts from the last sent line.
    s_edit.cursorPlaced = false;
    s_edit.beforeCursor = nullptr;
}

void CtChatEditWhisperTargetAdd(const char16_t* name) {
    ChatEdit& e = s_edit;
    if (!e.enabled) return;
    // The partner moves to the front: adding B to A, B, C gives B, A, C. A new name in a full list
    // pushes out the last.
    unsigned at = 0;
    while (at < e.targetCount && StrCmp(e.targets[at], name, CHAT_NAME_CHARS))
        ++at;
    if (at == e.targetCount && e.targetCount < CHAT_WHISPER_TARGETS) ++e.targetCount;
    if (at == CHAT_WHISPER_TARGETS) --at; // the oldest makes room
    MemCopy(e.targets[1], e.targets[0], at * sizeof e.targets[0]);
    StrCopy(e.targets[0], name, CHAT_NAME_CHARS);
    ChatEditRefreshNames();
}

const char16_t* CtChatEditWhisperTargetGetFirst() {
    return s_edit.targetCount ? s_edit.targets[0] : nullptr;
}

void CtChatEditGetMessageFragment(TArray<char16_t>* text, bool* hadFocus) {
    GetFragment(s_edit.message, text, hadFocus);
}

void CtChatEditSetMessageFragment(const char16_t* text, bool hadFocus) {
    SetFragment(&s_edit.message, text, hadFocus);
}

void CtChatEditGetWhisperFragment(TArray<char16_t>* text, bool* hadFocus) {
    GetFragment(s_edit.whisperName, text, hadFocus);
}

void CtChatEditSetWhisperFragment(const char16_t* text, bool hadFocus) {
    SetFragment(&s_edit.whisperName, text, hadFocus);
}

void CtChatEditGetNameList(TArray<CodedString>* packedEncodedTextSet) {
    ASSERT(packedEncodedTextSet);
    const TArray<CodedString>& list = s_edit.nameList;
    packedEncodedTextSet->SetCount(list.Count());
    if (list.Count()) MemCopy(packedEncodedTextSet->Ptr(), list.Ptr(), list.Count() * sizeof(CodedString));
}

void CtChatEditReset() {
    ChatEdit& e = s_edit;
    while (ChatEditLine* line = e.history.Head())
        FreeLine(line);
    e.historyCount = 0;
    e.anchor = nullptr;
    // The cursor pointed into the lines just freed, so it has to go with them.
    CtChatEditHistoryReset();
    e.targetCount = 0;
    SetFragment(&e.message, u"", false);
    SetFragment(&e.whisperName, u"", false);
    e.enabled = false;
    e.nameList.Free();
    if (e.handlerRegistered) EventUnregister(EVENT_MSG, OnFriendEvent);
    e.handlerRegistered = false;
}
