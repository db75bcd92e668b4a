// Chat: the log of the last 512 chat lines, the authentication server's chat events turned into lines, recent
// whisperers, chat dumps; the input line's memory (sent lines, whisper partners, unsent fragments, the names
// offered for completion); the filter every other player's text passes. UI thread.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Text/Text.h"

constexpr unsigned CHAT_CHANNEL_ERRORS = 7; // never stored
constexpr unsigned CHAT_CHANNEL_NOTICES = 10;
constexpr unsigned CHAT_CHANNEL_WHISPERS = 14;

// The preferences chat reads, lent by the start-up: the preference module sits above this library.
class IChatPrefs {
public:
    virtual uint32_t GetFlag(unsigned pref) = 0;
    virtual unsigned GetFilterLevel() = 0; // 0-3

protected:
    ~IChatPrefs() = default;
};
void ChatSetPrefs(IChatPrefs* prefs);

// The log. Whispers that arrive before CtChatLogSetReady wait in order.
void CtChatInit();
void CtChatShutdown();
void CtChatLogSetReady();
void CtChatLogSetHold();
// The in-game view's create and destroy: in a game the log shows whispers at once, outside it holds them; a new
// game starts with the sent-line recall cursor detached. Both do nothing to the log before CtChatInit.
void ChatEnterGame();
void ChatLeaveGame();
void CtChatLogAdd(const CodedString* text, unsigned channel); // channel 7 is never stored
// From position 0 on, oldest first; null with channel 15 and time 0 at the end.
const CodedString* CtChatLogGetEntry(unsigned* position, unsigned* channel, uint64_t* time);
bool ChatIsChannelEnabled(unsigned channel);
unsigned ChatGetChannelPref(unsigned channel); // the flag preference that hides it, 108 for none
// Writes the shown lines to the next free "ChatDumps/vd%03u.txt" of the user's folder, once decoded.
void CtChatLogDump();
// Forgets the lines and the input line's memory, as a logout does.
void ChatClearAll();
// The words of a name up to one that begins with '(' or '[', cut to the buffer.
void ChatCopyPlayerName(char16_t* dest, const char16_t* source, unsigned destCharCount);
// Every language id but 7, which chat does not offer.
bool LangIsAvailable(unsigned language);

// The input line's state.
void CtChatEditEnable();
void CtChatEditDisable();
void CtChatEditHistoryAdd(const char16_t* text);
const char16_t* CtChatEditHistoryOlder(); // null: no lines
const char16_t* CtChatEditHistoryNewer(); // null: no newer line
void CtChatEditHistoryReset();
void CtChatEditWhisperTargetAdd(const char16_t* name);
const char16_t* CtChatEditWhisperTargetGetFirst();
void CtChatEditGetMessageFragment(TArray<char16_t>* text, bool* hadFocus);
void CtChatEditSetMessageFragment(const char16_t* text, bool hadFocus);
void CtChatEditGetWhisperFragment(TArray<char16_t>* text, bool* hadFocus);
void CtChatEditSetWhisperFragment(const char16_t* text, bool hadFocus);
// Coded texts of the names, each with its terminator, one after the other (UI_MSG_CHAT_NAME_LIST's payload).
void CtChatEditGetNameList(TArray<CodedString>* packedEncodedTextSet);
void CtChatEditReset();
// Builds the names offered for completion again (only while the input line is enabled): party and guild changes.
void ChatEditRefreshNames();

// Other players' texts and whisperers' names, in place; level 0-3 (0 only the network filter and the user's
// lists). An emptied text is to be dropped.
void ChatFilterText(char16_t* text, unsigned level);
