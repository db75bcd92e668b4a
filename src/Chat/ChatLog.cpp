/*
 * Turns chat events into lines of chat, and keeps up to 512 of the latest lines in a ring for
 * reading back or dumping to a text file. CtChatInit makes the one shared record and registers
 * OnEvent; CtChatShutdown undoes both. A whisper is cleaned and filtered on arrival, then handled
 * at once or queued until CtChatLogSetReady. Lines enter the ring through CtChatLogAdd and are
 * read oldest first. A dump takes two steps: CtChatLogDump gathers the coded lines, and
 * OnDumpDecoded receives the decoded text and writes the file.
 */
#include "Account/Cli/AccountCli.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Lend.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Chat/ChatLocal.h"
#include "Comm/CommCli.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Sound/Snd.h"
#include "Friend/Friend.h"
#include "Party/Cli/PartyCli.h"
#include "Trade/Cli/TradeCli.h"

namespace {

constexpr unsigned NET_EVENT_CHAT_NOTICE = 47; // u32 value
constexpr unsigned NET_EVENT_CHAT_RESULT = 49; // u32 value, name
constexpr unsigned CHANNEL_NONE = COMM_TYPES;
constexpr unsigned PREF_FLAGS = 108; // no flag preference
constexpr unsigned WHISPERER_SLOTS = 16;

ChatLog* s_log;
TLend<IChatPrefs> s_prefs("IChatPrefs");

struct ChannelPref {
    unsigned channel;
    unsigned pref;
};
constexpr ChannelPref CHANNEL_PREFS[] = {{0, 4}, {1, 9}, {11, 9}, {3, 8}, {6, 6}, {9, 7}, {12, 10}};

// A text of an event, cut to its field and fit for a coded text.
template <size_t N> void Terminate(char16_t (&text)[N]) {
    text[N - 1] = 0;
    CommCliCleanText(text);
}

// Without the filter flag every sender passes. With it the sender must be in the party or in an
// accepted friend category; category 4 counts only while the sender is a trade partner.
bool IsAccepted(const char16_t* sender) {
    if (!ChatPrefGetFlag(CHAT_PREF_WHISPERS_FILTERED)) return true;
    unsigned index;
    if (uint32_t player = CharCliPlayerFindByCharName(sender); player && PartyCliFindPlayer(0, player, &index))
        return true;
    const FriendEntry* entry = FriendFindByName(sender);
    if (!entry) return false;
    return entry->category == FRIEND_CATEGORY_FRIEND || entry->category == 3 ||
           (entry->category == 4 && TradeCliIsPartner(sender));
}

ChatWhisperer* FindWhisperer(const char16_t* name) {
    return s_log->whisperers.FindIf(StrHash(name), [name](const ChatWhisperer* w) { return !StrCmp(w->name, name); });
}

void FreeWhisperer(ChatWhisperer* whisperer) {
    s_log->whisperers.Remove(whisperer);
    whisperer->~ChatWhisperer();
    MemFree(whisperer);
}

// The first whisper of a sender in three minutes plays the notice.
void NoteWhisperer(const char16_t* name) {
    auto& whisperers = s_log->whisperers;
    unsigned now = TimeGetMs();
    // The list runs from oldest to newest, so the first whisperer still inside the window ends the
    // sweep. At 180000 ms one noted at 0 is dropped and one noted at 100000 stays.
    while (ChatWhisperer* oldest = whisperers.Head()) {
        if (now - oldest->timeMs < CHAT_WHISPER_WINDOW_MS) break;
        FreeWhisperer(oldest);
    }
    ChatWhisperer* whisperer = FindWhisperer(name);
    if (!whisperer) {
        whisperer = new (ALLOCZERO(sizeof(ChatWhisperer))) ChatWhisperer;
        StrCopy(whisperer->name, name, CHAT_NAME_CHARS);
        whisperers.Add(whisperer, StrHash(whisperer->name));
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CHAT_WHISPER_SOUND_FILE, path);
        SndPlay(path, SND_FLAG_NO_HANDLE);
    }
    // Each whisper renews the window: whispers at 0, 120 and 240 seconds play the sound only once.
    whisperer->timeMs = now;
    // Moves the whisperer to the end of the list, keeping the order that the sweep above relies
    // on.
    whisperers.m_fullList.Link(whisperer, LIST_LINK_BEFORE, nullptr);
}

void HandleWhisper(const NetPlayerText& whisper) {
    if (!IsAccepted(whisper.name)) return;
    NoteWhisperer(whisper.name);
    CtChatEditWhisperTargetAdd(whisper.name);
    CommCliShowCodedText(CHAT_CHANNEL_WHISPERS, TextEncode(1645, 7u, whisper.name, 8u, whisper.text, 0u));
}

void OnWhisper(NetPlayerText& whisper) {
    Terminate(whisper.name);
    Terminate(whisper.text);
    char16_t name[CHAT_NAME_CHARS];
    StrCopy(name, whisper.name, CHAT_NAME_CHARS);
    unsigned level = ChatPrefGetFilterLevel();
    // The name is filtered in a copy. Dashes put there are dropped, and the sender is shown and
    // looked up by the unfiltered name; only a suppressed name, left empty, discards the whisper.
    ChatFilterText(name, level);
    ChatFilterText(whisper.text, level);
    if (!name[0] || !whisper.text[0]) return;
    // A held whisper is already filtered, but IsAccepted judges it only when it is handled, by the
    // flags and party of that moment.
    if (s_log->ready)
        HandleWhisper(whisper);
    else
        s_log->queue.Add(whisper);
}

void OnServerText(NetServerText& r) {
    unsigned code = r.values[0];
    char16_t name[CHAT_EVENT_NAME_CHARS];
    StrCopy(name, r.texts[0], CHAT_EVENT_NAME_CHARS);
    CommCliCleanText(name);
    Terminate(r.texts[1]);
    TextStringId text = CommCliGetErrorText(code);
    // Codes 2, 118 and 231 do their extra work and then still show the common line below; 123
    // returns before it.
    switch (code) {
    case 2: CtChatEditWhisperTargetAdd(name); break;
    case 118:
        CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncode(1917, 7u, name, 0u));
        CtChatEditWhisperTargetAdd(name);
        break;
    case 123: NetGameClientPortalLogin(nullptr, nullptr, nullptr); return;
    case 231: {
        const uint32_t notice[3] = {0, 0, 1};
        FrameBroadcastMsg(UI_MSG_ACCOUNT_TIMER_NOTICE, notice, nullptr);
        break;
    }
    }
    CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncode(text, 1u, r.values[1], 7u, name, 8u, r.texts[1], 0u));
}

void OnEvent(const EventHdr*, const void* payload) {
    union {
        uint32_t value;
        uint8_t id[16];
        NetPlayerText text;
        NetServerText server;
    } r;
    switch (CommCliReadEvent(payload, &r, sizeof r)) {
    case NET_EVENT_PLAYER_TEXT: OnWhisper(r.text); break;
    case NET_EVENT_SERVER_TEXT: OnServerText(r.server); break;
    case NET_EVENT_CHAT_NOTICE:
        if (r.value) CommCliShowCodedText(13, TextEncodeId(1925));
        break;
    case NET_EVENT_ACCOUNT_RECORD: {
        NetAccountRecord record;
        if (NetGameClientGetAccountRecord(r.id, &record)) {
            Terminate(record.names[0]);
            CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncode(1891, 7u, record.names[0], 0u));
        }
        break;
    }
    case NET_EVENT_CHAT_RESULT:
        Terminate(r.text.name);
        CommCliShowCodedText(CHAT_CHANNEL_NOTICES,
                             TextEncode(r.text.value ? CommCliGetErrorText(r.text.value) : 1890, 7u, r.text.name, 0u));
        break;
    case NET_EVENT_ACCOUNT_RECORDS:
        CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncode(1892, 1u, r.value, 0u));
        if (r.value >= 30) CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncodeId(1926));
        break;
    }
}

void FreeEntries() {
    for (ChatLogEntry*& entry : s_log->ring) {
        MemFree(entry);
        // Cleared so that readers skip the slot and CtChatLogAdd does not free the entry a second
        // time.
        entry = nullptr;
    }
}

void OnDumpDecoded(void*, const char16_t* text) {
    ASSERT(text);
    char16_t folder[MAX_PATH], path[MAX_PATH];
    switch (ChatDumpGetFileName(folder, path, MAX_PATH)) {
    case 2: CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncode(37651, 7u, folder, 0u)); return;
    case 1: return;
    }
    TArray<uint8_t> bytes;
    // Writes UTF-16 in little-endian order, with a carriage return before each newline and the
    // terminator as the last unit: the letter a and a newline become 61 00 0D 00 0A 00 00 00.
    for (const char16_t* ch = text;; ++ch) {
        uint8_t unit[2];
        if (*ch == '\n') {
            WriteLe16(unit, '\r');
            bytes.AddBytes(unit, 2);
        }
        WriteLe16(unit, *ch);
        bytes.AddBytes(unit, 2);
        if (!*ch) break;
    }
    HFile file = FileOpen(path, FILE_OPEN_WRITE | FILE_OPEN_CUT, nullptr);
    if (!file) return;
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(file);
    CommCliShowCodedText(CHAT_CHANNEL_NOTICES, TextEncode(37650, 7u, path, 0u));
}

} // namespace

ChatLog* ChatLogGet() {
    return s_log;
}

// Both preference getters go through this object, so it has to be set before the first whisper or
// channel test.
void ChatSetPrefs(IChatPrefs* prefs) {
    s_prefs.Set(prefs);
}

uint32_t ChatPrefGetFlag(unsigned pref) {
    return s_prefs->GetFlag(pref);
}

unsigned ChatPrefGetFilterLevel() {
    return s_prefs->GetFilterLevel();
}

void CtChatInit() {
    ASSERT(!s_log);
    s_log = new (ALLOCZERO(sizeof(ChatLog))) ChatLog;
    s_log->whisperers.SetSlotCount(WHISPERER_SLOTS);
    CtChatEditReset();
    // Registered last, because the handlers use s_log without a test.
    EventRegister(EVENT_MSG, OnEvent, 0);
}

void CtChatShutdown() {
    ASSERT(s_log);
    // A decode still under way must not call back once the log is gone.
    TextDecodeCancel(OnDumpDecoded, nullptr);
    FreeEntries();
    while (ChatWhisperer* whisperer = s_log->whisperers.Head())
        FreeWhisperer(whisperer);
    s_log->~ChatLog();
    MemFree(s_log);
    s_log = nullptr;
    EventUnregister(EVENT_MSG, OnEvent);
    CtChatEditReset();
    ChatFilterFree();
}

void ChatClearAll() {
    if (s_log) {
        FreeEntries();
        s_log->next = 0;
    }
    CtChatEditReset();
}

void CtChatLogSetReady() {
    ASSERT(s_log);
    s_log->ready = true;
    // These went through the filter on arrival, so HandleWhisper is called directly. Freeing the
    // queue afterwards lets this be called again without showing a whisper twice.
    for (unsigned i = 0; i < s_log->queue.Count(); ++i)
        HandleWhisper(s_log->queue[i]);
    s_log->queue.Free();
}

void CtChatLogSetHold() {
    s_log->ready = false;
}

void ChatEnterGame() {
    if (s_log) CtChatLogSetReady();
    CtChatEditHistoryReset();
}

void ChatLeaveGame() {
    if (s_log) CtChatLogSetHold();
}

void CtChatLogAdd(const CodedString* text, unsigned channel) {
    ASSERT(text);
    if (channel == CHAT_CHANNEL_ERRORS) return;
    unsigned bytes = StrBytes(text);
    ChatLogEntry* entry = (ChatLogEntry*)ALLOC(offsetof(ChatLogEntry, text) + bytes);
    entry->channel = channel;
    entry->time = TimeGetFileTime();
    MemCopy(entry->text, text, bytes);
    // In a full ring the slot at next holds the oldest line, which is freed here to make room;
    // from 511 next wraps to 0.
    ChatLogEntry*& slot = s_log->ring[s_log->next];
    MemFree(slot);
    slot = entry;
    s_log->next = (s_log->next + 1) % CHAT_LOG_LINES;
}

// A caller starts with position 0 and passes the same variable until null comes back. Positions
// count from the oldest slot: with three lines in a new ring next is 3, the empty slots at
// positions 0 to 508 are skipped, and position 509 is slot 0, the first line. The position is left
// one past the returned line. The text still belongs to the ring and lasts until its slot is
// reused or cleared.
const CodedString* CtChatLogGetEntry(unsigned* position, unsigned* channel, uint64_t* time) {
    ASSERT(position);
    ASSERT(channel);
    for (; s_log && *position < CHAT_LOG_LINES; ++*position) { // before the start-up's CtChatInit: no lines
        const ChatLogEntry* entry = s_log->ring[(s_log->next + *position) % CHAT_LOG_LINES];
        if (!entry) continue;
        ++*position;
        *channel = entry->channel;
        if (time) *time = entry->time;
        return entry->text;
    }
    *channel = CHANNEL_NONE;
    if (time) *time = 0;
    return nullptr;
}

bool ChatIsChannelEnabled(unsigned channel) {
    ASSERT(channel < COMM_TYPES);
    unsigned pref = ChatGetChannelPref(channel);
    return pref == PREF_FLAGS || !ChatPrefGetFlag(pref); // the player's filter flag hides the channel
}

unsigned ChatGetChannelPref(unsigned channel) {
    for (const ChannelPref& entry : CHANNEL_PREFS)
        if (entry.channel == channel) return entry.pref;
    return PREF_FLAGS;
}

// Hidden channels are left out by the flags as they are now, not as they were when the line came
// in. When no line remains, nothing is decoded and no file is made.
void CtChatLogDump() {
    TArray<CodedString> coded;
    for (unsigned i = 0; i < CHAT_LOG_LINES; ++i) {
        const ChatLogEntry* entry = s_log->ring[(s_log->next + i) % CHAT_LOG_LINES];
        if (!entry || !ChatIsChannelEnabled(entry->channel)) continue;
        TextAppendCodedTo(&coded, entry->text);
        TextAppendIdTo(&coded, 2);
        TextAppendIdTo(&coded, 2);
    }
    if (coded.Count()) TextDecode(coded.Ptr(), OnDumpDecoded, nullptr);
}

bool ChatUserPath(const char16_t* name, char16_t* path, unsigned chars) {
    InGetUserDataPath(path, chars);
    if (!path[0]) return false;
    StrCat(path, u"/", chars);
    StrCat(path, name, chars);
    return true;
}

unsigned ChatDumpGetFileName(char16_t* folder, char16_t* path, unsigned chars) {
    if (!ChatUserPath(u"ChatDumps", folder, chars) || PathCreateDirectory(folder, PATH_CREATE_PARENTS)) return 1;
    char16_t pattern[MAX_PATH];
    StrPrintf(pattern, MAX_PATH, u"%s/vd???.txt", folder);
    TArray<PathFindEntry> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    bool used[CHAT_DUMP_NUMBERS] = {true};
    unsigned largest = 0;
    for (unsigned i = 0; i < found.Count(); ++i) {
        const char16_t* name = PathFindFilename(found[i].path);
        const char16_t* extension = PathFindExtension(name);
        if (extension - name < 3) continue;
        unsigned number = 0;
        // Reads the three characters before the extension, so the number is at most 999 and stays
        // inside used: vd007.txt gives 7. Without a leading digit it is 0, which is marked as
        // taken from the start.
        for (const char16_t* digit = extension - 3; digit < extension && *digit >= '0' && *digit <= '9'; ++digit)
            number = 10 * number + (*digit - '0');
        used[number] = true;
        if (number > largest) largest = number;
    }
    // Numbering goes on from the largest, so gaps stay open: 1, 2 and 5 give 6. Only when 999
    // exists is the lowest free number taken.
    unsigned number = largest + 1;
    if (number == CHAT_DUMP_NUMBERS) {
        for (number = 1; number < CHAT_DUMP_NUMBERS && used[number]; ++number) {
        }
        if (number == CHAT_DUMP_NUMBERS) return 2;
    }
    StrPrintf(path, chars, u"%s/vd%03u.txt", folder, number);
    return 0;
}

// Copies a name up to the first word that opens with ( or [, leaving out the separators before
// that word but keeping those between words. Ann Lee [Tag] becomes Ann Lee.
void ChatCopyPlayerName(char16_t* dest, const char16_t* source, unsigned destCharCount) {
    ASSERT(dest);
    ASSERT(source);
    ASSERT(destCharCount);
    auto isSeparator = [](char16_t ch) { return ch == ' ' || (ch >= 9 && ch <= 13); };
    unsigned count = 0, kept = 0;
    const char16_t* at = source;
    while (count < destCharCount - 1) {
        const char16_t* word = at;
        while (isSeparator(*word))
            ++word;
        if (!*word || *word == '(' || *word == '[') break;
        while (at < word && count < destCharCount - 1)
            dest[count++] = *at++;
        while (*at && !isSeparator(*at) && count < destCharCount - 1)
            dest[count++] = *at++;
        // Only a word moves the end forward, so trailing separators are cut off. With a
        // destCharCount of 5, Ann and the space fill the four usable places, and the result is
        // Ann.
        if (at > word) kept = count;
    }
    dest[kept] = 0;
}

bool LangIsAvailable(unsigned language) {
    return language != 7;
}
