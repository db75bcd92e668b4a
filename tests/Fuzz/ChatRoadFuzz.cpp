// The chat road's readers of hostile input: a "ChatFilter.ini" of any bytes loaded and applied, and the
// authentication connection's chat and friend events of any size dispatched to the chat log, the input state and
// the friend list. Every read stays inside its input and its records (the sanitizers watch).
// Input: u8 selector; selector 0: the filter file's bytes; else u8 event kind index, then the event's data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharHandOvers.h"
#include "Chat/ChatLocal.h"
#include "Chat/ChatPrefsDouble.h"
#include "Engine/Event/EvtLocal.h"
#include "Friend/Friend.h"
#include "GameState/GameStateHandOvers.h"
#include "Support/TempDir.h"

namespace {

constexpr unsigned WORKER = 0x10002;
constexpr unsigned KINDS[] = {NET_EVENT_FRIEND,
                              NET_EVENT_FRIEND_RENAME,
                              NET_EVENT_PLAYER_INFO,
                              NET_EVENT_PLAYER_NOTICE,
                              NET_EVENT_PLAYER_TEXT,
                              NET_EVENT_SERVER_TEXT,
                              47,
                              NET_EVENT_ACCOUNT_RECORD,
                              49,
                              NET_EVENT_ACCOUNT_RECORDS};

CChatPrefsDouble s_prefs(1, 1);

// One context for the whole run, stepped by no executive worker: the chat road lives on it.
struct Road {
    CTempDir home;
    EventContext* context;
    Road() {
        setenv("HOME", home.Path(), 1);
        CharCliRegister();
        context = IEvt::ContextCreateBoundForTest([](const EventHdr*, const void*) {}, WORKER);
        EventScheduler(TimeGetMsReal(), WORKER);
        Enter();
        ChatSetPrefs(&s_prefs);
        CtChatInit();
        CtChatEditEnable();
        CtChatLogSetReady();
        FriendInit();
    }
    ~Road() {
        Enter();
        FriendShutdown();
        CtChatShutdown();
        PropContextSet(nullptr);
        EventQuit();
        for (unsigned i = 0; i < 10 && EventScheduler(TimeGetMsReal(), WORKER) != 0xFFFFFFFF; ++i) {
        }
        IEvt::ResetForTest();
    }
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;
    void Enter() { PropContextSet(IEvt::ContextFind(context)->property); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Road road;
    if (size < 2 || size > 8192) return 0;
    road.Enter();
    if (!data[0]) {
        char16_t path[MAX_PATH];
        if (!ChatUserPath(u"ChatFilter.ini", path, MAX_PATH)) abort();
        std::filesystem::path file(std::u16string(path, StrLen(path)));
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write((const char*)data + 1, (std::streamsize)size - 1);
        ChatFilterFree();
        char16_t text[] = u"a line of text to filter, with words";
        ChatFilterText(text, 0);
    } else {
        unsigned kind = KINDS[data[1] % (sizeof KINDS / sizeof KINDS[0])];
        unsigned bytes = (unsigned)size - 2;
        // Code 123 asks the web portal for a token: a request, not a reading.
        if (kind == NET_EVENT_SERVER_TEXT && bytes >= 4 && data[2] == 123 && !data[3]) return 0;
        std::vector<uint8_t> payload(EVENT_MSG_HEADER_BYTES + bytes);
        memcpy(payload.data(), &kind, 4);
        memcpy(payload.data() + 4 + sizeof(void*), &bytes, 4);
        memcpy(payload.data() + EVENT_MSG_HEADER_BYTES, data + 2, bytes);
        EventDispatchPost(road.context, EVENT_MSG, (unsigned)payload.size(), payload.data(), false, false);
    }
    TextBuffersTrim();
    PropContextSet(nullptr);
    return 0;
}
