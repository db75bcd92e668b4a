// The chat module's state: the log, the input line and the filter, one record each.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Chat/Chat.h"
#include "Net/Cli/NetGameClient.h"

constexpr unsigned CHAT_LOG_LINES = 512;
constexpr unsigned CHAT_WHISPER_WINDOW_MS = 180000;
constexpr uint32_t CHAT_WHISPER_SOUND_FILE = 152357;
constexpr unsigned CHAT_NAME_CHARS = 20;       // whisperer and whisper-target names, terminator included
constexpr unsigned CHAT_EVENT_NAME_CHARS = 65; // other names of events, terminator included
constexpr unsigned CHAT_HISTORY_LINES = 50;
constexpr unsigned CHAT_WHISPER_TARGETS = 8;
constexpr unsigned CHAT_DUMP_NUMBERS = 1000;
constexpr unsigned CHAT_FILTER_RELOAD_MS = 1000;
constexpr uint32_t CHAT_FILTER_CONTENT_FILE = 10;
constexpr unsigned CHAT_PREF_WHISPERS_FILTERED = 85;

struct ChatLogEntry {
    uint32_t channel;
    uint64_t time;       // FILETIME
    CodedString text[1]; // and on, to its terminator
};

struct ChatWhisperer {
    THashLink<ChatWhisperer> link;
    unsigned timeMs;
    char16_t name[CHAT_NAME_CHARS];
};

struct ChatLog {
    ChatLogEntry* ring[CHAT_LOG_LINES];
    unsigned next;
    bool ready;
    TArray<NetPlayerText> queue; // whispers held until ready
    // Its full list runs from the oldest whisper to the newest.
    THashTableDeclare<ChatWhisperer, &ChatWhisperer::link> whisperers;
};

struct ChatEditLine {
    TLink<ChatEditLine> link;
    char16_t* text;
};

struct ChatFragment {
    TArray<char16_t> text; // always terminated
    bool hadFocus;
};

struct ChatEdit {
    bool enabled;
    bool handlerRegistered;
    TListDeclare<ChatEditLine, &ChatEditLine::link> history; // oldest first
    unsigned historyCount;
    bool cursorPlaced;
    ChatEditLine* beforeCursor; // the line just before a placed cursor; null: before the oldest
    ChatEditLine* anchor;       // a detached cursor is placed after it; null: after the newest
    char16_t targets[CHAT_WHISPER_TARGETS][CHAT_NAME_CHARS]; // newest first
    unsigned targetCount;
    ChatFragment message;
    ChatFragment whisperName;
    TArray<CodedString> nameList;
};

// Finds in one pass over a text every entry of a word list that may occur in it: an automaton over classes of
// characters, folded as StrStrI folds them, made when the list loads. Characters that share a class may name an
// entry that does not occur; the entry's own search refuses it.
struct ChatWordIndex {
    TArray<uint32_t> entries; // where each entry starts in its list
    TArray<uint32_t> dashed;  // entries whose word holds a '-', which censoring may write into a text
    TArray<uint32_t> next;    // state << shift | class -> state; state 0 is the empty prefix
    TArray<uint32_t> fail;    // per state: the state of its longest proper suffix
    TArray<uint32_t> output;  // per state: the nearest state of its suffix chain where entries end, 0 none
    TArray<uint32_t> ends;    // per state: the first entry + 1 that ends there, 0 none
    TArray<uint32_t> nextEnd; // per entry: the next entry + 1 that ends in its state, 0 none
    uint8_t classOf[320];     // characters below 256, then 64 buckets of the others
    unsigned shift;
};

// A word list: entries of a kind character, the word and its terminator, then one more terminator.
struct ChatWordList {
    TArray<char16_t> censor;
    TArray<char16_t> suppress;
    ChatWordIndex censorIndex;
    ChatWordIndex suppressIndex;
};

struct ChatFilterState {
    unsigned lastLookMs;
    uint64_t userFileBytes;
    bool userLooked;
    bool userLoaded;
    bool builtInLoaded;
    ChatWordList user;
    ChatWordList builtIn;
};

ChatLog* ChatLogGet(); // null outside CtChatInit .. CtChatShutdown
ChatEdit* ChatEditGet();
ChatFilterState* ChatFilterGet();
uint32_t ChatPrefGetFlag(unsigned pref);
unsigned ChatPrefGetFilterLevel();
// The user's data folder joined with a name; false without a user folder.
bool ChatUserPath(const char16_t* name, char16_t* path, unsigned chars);
// The dump's file: 0 with its path, 1 when the folder cannot be made, 2 when all 999 numbers are taken.
unsigned ChatDumpGetFileName(char16_t* folder, char16_t* path, unsigned chars);
// Loads a word file into the two lists (appending, unterminated); false when it cannot be read.
bool ChatFilterLoad(const char16_t* path, ChatWordList* lists);
// Ends both lists with their last terminator and makes their indexes.
void ChatFilterEndLists(ChatWordList* lists);
void ChatFilterFree();
void ChatEditRebuildNameList();
