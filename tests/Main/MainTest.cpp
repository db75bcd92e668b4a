#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/Linux/OsPatchLocal.h"
#include "Base/Os/OsApp.h"
#include "Base/Os/OsCmd.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/CharHandOvers.h"
#include "Const/Const.h"
#include "Download/DnArchive.h"
#include "Download/DnWindow.h"
#include "Download/Download.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Sound/SndLocal.h"
#include "Main/MainLocal.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/DiagLib/DiagLocal.h"
#include "Net/FileCli/FcClient.h"
#include "Net/FileCli/FcForTest.h"
#include "Net/FileCli/FcSrvLocal.h"
#include "Net/Peer/Peer.h"
#include "Net/Peer/PeerProcess.h"
#include "Param/Param.h"
#include "Param/ParamLocal.h"
#include "Platform/DirectSound/Ds.h"
#include "Platform/MmTimer/MmTimer.h"
#include "Platform/Window/Wnd.h"
#include "Pref/Pref.h"
#include "Pref/PrefLocal.h"
#include "SmeAudioTest.h"
#include "Support/CallLines.h"
#include "Support/CallLog.h"
#include "Support/ClientRun.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Ui/Controls/UiCtlShellDouble.h"
#include "Ui/Game/Controls/GmCtlShellDouble.h"
#include "Ui/Ui.h"
#include "Ui/UiLocal.h"

using namespace IMain;

namespace {

std::string FirstWord(const std::string& line) {
    return line.substr(0, line.find(' '));
}

// The calls of the test's own doubles whose name is one of names, in the order they were made.
std::vector<std::string> CallsNamed(const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const std::string& line : CallLines()) {
        for (const std::string& name : names) {
            if (FirstWord(line) == name) found.push_back(line);
        }
    }
    return found;
}

// Whether the frame system's key remap table is the identity it starts with.
bool KeyRemapIsIdentity() {
    unsigned table[FRAME_KEY_REMAP_KEYS];
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_KEYS, table);
    for (unsigned key = 0; key < FRAME_KEY_REMAP_KEYS; ++key)
        if (table[key] != key) return false;
    return true;
}

bool HasCall(const char* name) {
    return !CallsNamed({name}).empty();
}

// The interface's start-up and shutdown as they ran: the step numbers (1 to 24 of UiInitialize, 200 once the root
// frame exists, 101 to 108 of UiShutdown), whether the root frame was "Root", and the frame-rate cap of the first
// updates; and the line height of every font index and the width of a text, which the program's font table (no
// fonts) leaves to the frame system's built-in font. The UI thread records; other threads read.
struct UiRun {
    std::mutex lock;
    std::vector<unsigned> steps;
    std::atomic<bool> rootCreated = false;
    bool rootNamed = false;
    std::vector<float> fontHeights;
    float textWidth = 0;
};
UiRun s_ui;

void RecordUiSteps() {
    IUi::SetStepHookForTest([](unsigned step) {
        std::lock_guard<std::mutex> hold(s_ui.lock);
        s_ui.steps.push_back(step);
        if (step != 200) return;
        FrameId root = FrameGetChild(0, 0);
        s_ui.rootNamed = root && IFrame::Lookup(root)->relation.nameKey.nameHash == StrHashI(u"Root");
        for (unsigned index = 0; index < 3; ++index) {
            float height = 0;
            FrameFontGet(index, nullptr, &height, nullptr, nullptr);
            s_ui.fontHeights.push_back(height);
        }
        const MathRect rect = {0, 0, 1000, 100};
        s_ui.textWidth = FrameMeasureText(root, u"Vandrel", (unsigned)-1, &rect, 0, 0, 0, nullptr).x;
        s_ui.rootCreated = true;
    });
}

std::vector<unsigned> UiSteps() {
    std::lock_guard<std::mutex> hold(s_ui.lock);
    return s_ui.steps;
}

// The interface's device on the recording back end, whose adapter lists no modes, with a headless window: the
// start without a display on the real back end is the client's own smoke test's.
struct RecordingDevice {
    DdiRecorder recorder;
    uint32_t window;
    RecordingDevice() {
        recorder.Answer(DDI_CMD_DISPLAY_MODE, DDI_RESULT_NO_MODE);
        WndUseHeadless();
        window = WndCreate(
            u"Vandrel Ostrel", 0, 0, 0, 640, 480, [](uint32_t, uint32_t, uint32_t, uint32_t) { return (uintptr_t)0; },
            0);
        recorder.On(DDI_CMD_GET_WINDOW, [this](const DdiRecord& record) {
            *record.Read<DdiCmdGetWindow>().window = window;
            return (unsigned)DDI_RESULT_OK;
        });
    }
    ~RecordingDevice() { WndDestroy(window); }
};

// The steps of a whole run: the start-up, the root frame and the shutdown.
std::vector<unsigned> WholeUiRun() {
    std::vector<unsigned> steps;
    for (unsigned step = 1; step <= 24; ++step)
        steps.push_back(step);
    steps.push_back(200);
    for (unsigned step = 101; step <= 108; ++step)
        steps.push_back(step);
    return steps;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Runs in a child process (the program's state is process-wide): collects mismatches and ends the child
// with 0 when there are none, else prints them and the call log and ends with 1. A child's loopback peer ends
// before Exit: exit() skips the destructor that joins its threads (ThreadSanitizer counts those as leaked) or
// waits for vdpeer (whose own reports would come after the run had been judged).
struct ChildCheck {
    std::string failures;

    void Equal(const std::vector<std::string>& actual, const std::vector<std::string>& expected, const char* what) {
        if (actual != expected)
            failures += std::string(what) + ":\n  expected:\n" + Join(expected) + "  actual:\n" + Join(actual);
    }
    void True(bool condition, const char* what) {
        if (!condition) failures += std::string(what) + "\n";
    }
    [[noreturn]] void Exit(const char* tempFolder = nullptr) {
        if (tempFolder) std::filesystem::remove_all(tempFolder);
        if (!failures.empty()) fprintf(stderr, "%s\ncall log:\n%s", failures.c_str(), Join(CallLines()).c_str());
        exit(failures.empty() ? 0 : 1);
    }
};

// The program's arguments, kept for the life of the child: the parse overwrites a password in place.
std::vector<std::string> s_args;
std::vector<char*> s_argv;

// Runs the entry point's body over these arguments and returns its exit code.
int RunProgram(std::vector<std::string> args) {
    s_args = std::move(args);
    s_args.insert(s_args.begin(), "/usr/games/vandrel");
    for (std::string& arg : s_args)
        s_argv.push_back(arg.data());
    OsSetCommandLine((int)s_argv.size(), s_argv.data());
    ParamSetArgv((int)s_argv.size(), s_argv.data());
    return WinMainBody();
}

// The user's documents, and with them the user folder, go to a folder of the test; so do the content archive
// and the single-instance lock. The file servers' names lead to this machine.
void UseHome(const CTempDir& home) {
    setenv("HOME", home.Path(), 1);
    setenv("XDG_DOCUMENTS_DIR", home.File("Documents").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.Path(), 1);
    DnArchiveSetFolderForTest(home.PathW());
    std::filesystem::create_directories(home.File("Documents/Vandrel"));
    std::ofstream hosts(home.File("Documents/Vandrel/hosts"));
    for (int i = 1; i <= 12; ++i)
        hosts << "127.0.0.1 File" << i << ".vandrel.example\n";
}

unsigned CountThreadsNamed(const char* name) {
    unsigned count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        count += comm == name;
    }
    return count;
}

// What the running game showed before the quit.
struct RunningGame {
    std::u16string password; // of the start-up record the game started with
    unsigned workers = 0;
    bool soundOn = false;
    unsigned frameCap = ~0u; // the event loop's cap while the game runs
};

// Plays the user: once the game has started, quits the program as closing its window would; the quit comes after
// the start's own event.
std::thread QuitOnceStarted(RunningGame* game = nullptr) {
    return std::thread([game] {
        for (unsigned i = 0; i < 60000 && !s_ui.rootCreated; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (game) {
            game->password = s_main.startupInfo.password;
            // Read while the game runs: the shutdown's last frames come after the device is gone.
            game->frameCap = IEvt::MaxFrameRateForTest();
            game->soundOn = SndGetDevice() == SndGetMuteDevice();
            // A worker names itself once it runs, which may be after the game started.
            unsigned expected = std::min(2 * (unsigned)sysconf(_SC_NPROCESSORS_ONLN), 32u);
            for (unsigned i = 0; i < 10000 && game->workers != expected; ++i) {
                game->workers = CountThreadsNamed("NtWorker");
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EventQuit();
    });
}

// The test archive holds no composite catalogue: the game start looks for it and goes on.
const std::string kNoCompositeData = "Failed to open composite data file";

// Reads every log message made from now on.
struct LogReader {
    LogQueue* queue = LogQueueCreate(0);
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        unsigned type;
        while (const char16_t* text = LogQueueGet(queue, &type)) {
            char narrow[1024];
            StrToUtf8(narrow, sizeof narrow, text);
            lines.emplace_back(narrow);
        }
        return lines;
    }
};

} // namespace

TEST(Main, TimerPeriodChoice) {
    struct Case {
        unsigned periodMin, periodMax, period;
    };
    constexpr Case kCases[] = {
        {0, 1000000, 1}, // a minimum of 0 still asks for 1 ms
        {1, 1000000, 1},
        {5, 10, 5},
        {16, 10, 10}, // a minimum above the maximum gets the maximum
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.periodMin);
        EXPECT_EQ(MainTimerPeriod(c.periodMin, c.periodMax), c.period);
    }
}

// period: the one begun and ended, 0 for none.
static void TimerPeriodChild(bool capsOk, unsigned periodMin, unsigned periodMax, bool beginFails, unsigned period) {
    ChildCheck check;
    MmTimerSetDevCapsForTest(capsOk, periodMin, periodMax, beginFails);
    check.True(RunProgram({"-exit"}) == 0, "exit code");
    unsigned begun = 0, ended = 0;
    MmTimerGetPeriodsForTest(&begun, &ended);
    check.True(begun == period && ended == period, "timer periods");
    check.Exit();
}

// The timer period is ended only when it was begun.
TEST(MainDeathTest, TimerPeriodEndsOnlyWhenBegun) {
    struct Case {
        bool capsOk;
        unsigned periodMin, periodMax;
        bool beginFails;
        unsigned period;
    };
    const Case kCases[] = {
        {true, 0, 100, false, 1},
        {true, 20, 10, false, 10},
        {false, 1, 100, false, 0},
        {true, 1, 100, true, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.periodMin);
        EXPECT_EXIT(TimerPeriodChild(c.capsOk, c.periodMin, c.periodMax, c.beginFails, c.period),
                    ::testing::ExitedWithCode(0), "");
    }
}

static void ExitSwitchChild() {
    ChildCheck check;
    char16_t dir[MAX_PATH];
    char16_t logPath[MAX_PATH];
    PathGetProgramDir(dir, MAX_PATH);
    PathMake(logPath, MAX_PATH, nullptr, dir, u"Vd", u".log");
    OsDeleteFile(logPath);
    RecordUiSteps();
    check.True(RunProgram({"-exit", "-log"}) == 0, "exit code");
    check.True(UiSteps().empty(), "no interface");
    check.True(KeyRemapIsIdentity(), "no key block read");
    // The log file lies next to the executable, not in the user folder.
    check.True(PathIsFile(logPath), "Vd.log next to the executable");
    OsDeleteFile(logPath);
    check.Exit();
}

// exit ends the program right after the log is set up: no registry, install, download or context.
TEST(MainDeathTest, ExitSwitchStopsAfterTheLog) {
    EXPECT_EXIT(ExitSwitchChild(), ::testing::ExitedWithCode(0), "");
}

static void DiagChild(const CTempDir& home) {
    ChildCheck check;
    UseHome(home);
    WndUseHeadless();
    unsetenv("DISPLAY");
    // Quick commands in every row: this is about where the log goes, not what the rows find.
    IDiag::Setup setup = {};
    for (IDiag::Test& test : setup.tests)
        test = {"Row", IDiag::TEST_RUN, {"true"}, {""}};
    setup.stepMs = 10000;
    IDiag::SetSetupForTest(&setup);
    LogReader game;
    check.True(RunProgram({"-diag"}) == 0, "exit code");
    const std::vector<std::string> lines = game.Lines();
    check.True(std::count(lines.begin(), lines.end(), kNoCompositeData) == 0, "the game did not start");
    check.True(KeyRemapIsIdentity(), "no key block read after the diagnostic");
    check.True(!PathIsFile(home.FileW("Vd.dat").c_str()), "no content archive opened");
    std::ifstream log(home.File("Documents/Vandrel/NetworkDiag.log"));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    check.True(text.find("Test complete\r\n<EOF>\r\n") != std::string::npos, "NetworkDiag.log in the user folder");
    check.Exit(home.Path());
}

TEST(MainDeathTest, DiagWritesItsLogIntoTheUserFolder) {
    CTempDir home;
    EXPECT_EXIT(DiagChild(home), ::testing::ExitedWithCode(0), "");
}

// The file server of the start-up's manifest, for a program under the given id.
std::shared_ptr<PeerFileServer> ManifestServer(uint32_t programFileId);
static void NormalStartChild(const CTempDir& home) {
    ChildCheck check;
    UseHome(home);
    WndUseHeadless();
    unsetenv("DISPLAY");
    // The splash fetches the manifest from the loopback server; the snapshot beside the archive keeps it out of
    // install mode.
    auto peer = std::make_unique<CPeer>();
    peer->SetRole(PEER_PROTOCOL_FILE,
                  PeerFileRole(ManifestServer(ConstGetProgramFileId()), std::make_shared<CPeerFileResult>()));
    ClientRunSaveServerPort(home, peer->Port());
    unsigned error = 0;
    CloseArchiveIdle(ExeFileOpenArchive(home.FileW("Vd.snapshot").c_str(), FILE_OPEN_WRITE, &error, nullptr));
    std::filesystem::create_directories(home.File("Documents/Vandrel"));
    std::ofstream(home.File("Documents/Vandrel/Sites.ini")) << "site=https://sites.test\n";
    RunningGame game;
    LogReader log;
    RecordUiSteps();
    RecordingDevice device;
    std::thread quitter = QuitOnceStarted(&game);
    int code = RunProgram({"-email", "player@example.test", "-character", "Hero", "-password", "secret", "-mute"});
    quitter.join();
    check.True(code == 0, "exit code");
    check.True(UiSteps() == WholeUiRun(), "the interface started and shut down in order");
    check.True(s_ui.rootNamed, "the root frame \"Root\"");
    check.True(s_ui.fontHeights == std::vector<float>(3, 14) && s_ui.textWidth > 0, "text in the built-in font");
    // Unfocused, the game asks for 60 frames a second; the default vertical sync leaves them to the loop, as this
    // device reports no display whose refresh would pace its swaps.
    check.True(game.frameCap == 60, "the unfocused window's frame-rate cap kept by the loop");
    check.True(!GrDeviceExists(), "no device after the quit");
    // The preferences' default key block reached the frame system.
    unsigned remap[FRAME_KEY_REMAP_KEYS];
    FrameGetKeyRemapTable(FRAME_KEY_REMAP_KEYS, remap);
    check.True(!KeyRemapIsIdentity() && !memcmp(remap, PrefGetKeyBlock(), sizeof remap),
               "key block handed over"); // The test archive lacks the reverb and category files that sound asks for.
    std::vector<std::string> lines = log.Lines();
    check.True(std::count(lines.begin(), lines.end(), "Sound: Failed to load eax init file 0x02ac57") == 1,
               "reverb environments read from archive file 175191");
    check.True(std::count(lines.begin(), lines.end(), "Sound: Failed to load category init file 0x02ac58") == 1,
               "sound categories read from archive file 175192");
    check.True(std::count(lines.begin(), lines.end(), kNoCompositeData) == 1, "composite catalogue looked for once");
    check.True(game.soundOn, "sound started on the mute device before the root frame");
    check.True(SndIsOff(), "sound shut down at quit");
    check.True(WndGetLast() == device.window, "the splash closed once the game started");
    check.True(PathIsFile(home.FileW("Vd.dat").c_str()), "the download system opened the content archive");
    check.True(IGc::conn.port == peer->Port(), "the network client's port is the file client's");
    // The interactive context received the start-up record.
    check.True(!StrCmp(s_main.startupInfo.email, u"player@example.test"), "email");
    check.True(!StrCmp(s_main.startupInfo.character, u"Hero"), "character");
    check.True(game.password == u"secret", "password");
    check.True(game.workers == std::min(2 * (unsigned)sysconf(_SC_NPROCESSORS_ONLN), 32u),
               "twice as many workers as processors");
    // Once taken, the password is gone from the process's arguments, and from the record after shutdown.
    check.True(!s_main.startupInfo.password[0], "password wiped at shutdown");
    bool argvWiped = true;
    for (const char* arg : s_argv)
        argvWiped &= strcmp(arg, "secret") != 0;
    check.True(argvWiped, "password wiped from argv");
    // The user folder is known, and with it the deployment's sites.
    char16_t userFolder[MAX_PATH];
    OsGetUserFolder(MAX_PATH, userFolder);
    char userFolderUtf8[MAX_PATH * 3];
    StrToUtf8(userFolderUtf8, sizeof userFolderUtf8, userFolder);
    check.True(std::string(userFolderUtf8).rfind(home.File("Documents/Vandrel"), 0) == 0, "user folder");
    bool siteLoaded = false;
    for (unsigned id = 1; id < URL_IDS; ++id) {
        char url[512];
        UrlGet(id, sizeof url, url);
        siteLoaded |= strstr(url, "sites.test") != nullptr;
    }
    check.True(siteLoaded, "Sites.ini read from the user folder");
    peer.reset();
    check.Exit(home.Path());
}

// A normal start: start-up, the interactive context's start and the game's start, then a quit from outside
// shuts everything down in order and the process ends with 0.
TEST(MainDeathTest, NormalStartRunsUntilQuit) {
    CTempDir home;
    EXPECT_EXIT(NormalStartChild(home), ::testing::ExitedWithCode(0), "");
}

static void NoGraphicsDeviceChild(const CTempDir& home) {
    UseHome(home);
    WndUseHeadless();
    unsetenv("DISPLAY");
    auto peer = std::make_unique<CPeer>();
    peer->SetRole(PEER_PROTOCOL_FILE,
                  PeerFileRole(ManifestServer(ConstGetProgramFileId()), std::make_shared<CPeerFileResult>()));
    ClientRunSaveServerPort(home, peer->Port());
    RecordingDevice device;
    device.recorder.Answer(DDI_CMD_CREATE_DEVICE, DDI_RESULT_NO_DEVICE);
    int code = RunProgram({"-nopatchui", "-mute"});
    peer.reset();
    exit(code == 1 ? 0 : 10 + code);
}

// No graphics device: the start ends as a failure, with exit status 1, and says why on standard error.
TEST(MainDeathTest, NoGraphicsDeviceEndsAsAFailure) {
    CTempDir home;
    EXPECT_EXIT(NoGraphicsDeviceChild(home), ::testing::ExitedWithCode(0),
                "The graphics device could not start, shutting down\\.");
}

// A start that goes on to the game: no display, and the splash fetches the manifest from the loopback server; the
// snapshot beside the archive keeps it out of install mode.
static void ServeTheGame(const CTempDir& home, CPeer* peer) {
    UseHome(home);
    WndUseHeadless();
    unsetenv("DISPLAY");
    peer->SetRole(PEER_PROTOCOL_FILE,
                  PeerFileRole(ManifestServer(ConstGetProgramFileId()), std::make_shared<CPeerFileResult>()));
    ClientRunSaveServerPort(home, peer->Port());
    unsigned error = 0;
    CloseArchiveIdle(ExeFileOpenArchive(home.FileW("Vd.snapshot").c_str(), FILE_OPEN_WRITE, &error, nullptr));
}

// The live run's record: its create event holds the start-up record, without the password.
static void RecordChild(const CTempDir& home, const std::string& record) {
    ChildCheck check;
    alarm(120); // a hang ends the child instead of the test run
    auto peer = std::make_unique<CPeer>();
    ServeTheGame(home, peer.get());
    RecordUiSteps();
    std::thread quitter = QuitOnceStarted();
    int code =
        RunProgram({"-email", "player@example.test", "-character", "Hero", "-password", "secret", "-record", record});
    quitter.join();
    check.True(code == 0, "exit code");
    std::ifstream file(record, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const uint8_t* p = bytes.data();
    const uint8_t* term = p + bytes.size();
    unsigned build = 0, id = 0, size = 0;
    check.True(IEvt::RecordCheckHeader(&p, term, &build), "a record of this build");
    const void* create = IEvt::RecordRead(&p, term, &id, &size, nullptr);
    check.True(create && id == EVENT_CREATE && size == EVENT_CREATE_HEADER_BYTES + MAIN_STARTUP_INFO_BYTES,
               "the create event first");
    if (create) {
        MainStartupInfo info;
        MainStartupInfoRead((const uint8_t*)create + EVENT_CREATE_HEADER_BYTES, &info);
        check.True(!StrCmp(info.email, u"player@example.test"), "email recorded");
        check.True(!info.password[0], "no password recorded");
    }
    unsigned last = id;
    while (IEvt::RecordRead(&p, term, &id, &size, nullptr))
        last = id;
    check.True(p == term && last == EVENT_QUIT, "whole records up to the program's quit");
    peer.reset();
    check.Exit(home.Path());
}

// The replay starts the game from the recorded create event and ends by itself once the record is exhausted.
static void PlaybackChild(const CTempDir& home, const std::string& record) {
    ChildCheck check;
    alarm(120);
    auto peer = std::make_unique<CPeer>();
    ServeTheGame(home, peer.get());
    RecordUiSteps();
    check.True(RunProgram({"-playback", record}) == 0, "exit code");
    check.True(UiSteps() == WholeUiRun(), "a replay of the game's start");
    check.True(IModel::s_model.suppressImpostors == 1, "a replay shows no impostors");
    check.True(!StrCmp(s_main.startupInfo.email, u"player@example.test"), "the recorded start-up record");
    peer.reset();
    check.Exit(home.Path());
}

// The start-up chooses: "record" records the live run into a file, "playback" replays such a file.
TEST(MainDeathTest, RecordSwitchRecordsTheRunAndPlaybackReplaysIt) {
    // Each child runs this test anew: the record lies in the first run's folder, which the environment names.
    static const char kFolder[] = "VD_TEST_RECORD_FOLDER";
    CTempDir folder;
    setenv(kFolder, folder.Path(), 0);
    std::string record = std::string(getenv(kFolder)) + "run.rec";
    CTempDir home;
    EXPECT_EXIT(RecordChild(home, record), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(PlaybackChild(home, record), ::testing::ExitedWithCode(0), "");
    unsetenv(kFolder);
}

// Manifest 0 of this executable's constant tables lists base ids 20001 to 20003; their files are 30001 to 30003.
constexpr uint32_t kManifestFiles = 3;
constexpr uint32_t kDepTableFileId = 30100;

// The content archive in the home folder, holding the peer's port as the file servers' port.
// The manifest's files and their table; a program file under the given id.
std::shared_ptr<PeerFileServer> ManifestServer(uint32_t programFileId) {
    auto server = std::make_shared<PeerFileServer>();
    server->depTableFileId = kDepTableFileId;
    server->programFileId = programFileId;
    std::vector<DepTableRecord> records;
    for (uint32_t i = 0; i < kManifestFiles; ++i) {
        records.push_back({30001 + i, 20001 + i, {}});
        server->files[30001 + i] = FcServed(FcContent(30000 + 20000 * i, i), 30001 + i, 20001 + i);
    }
    server->files[kDepTableFileId] = FcServed(DepTableBytes(records), kDepTableFileId, FC_BASE_ID_DEP_TABLE);
    if (programFileId) server->files[programFileId] = FcServed(FcContent(40000, 9), programFileId, FC_BASE_ID_PROGRAM);
    return server;
}

std::vector<std::string> DownloadLines(const std::vector<std::string>& all) {
    std::vector<std::string> lines;
    for (const std::string& line : all) {
        if (line.find("Download") != std::string::npos || line.find("shutting down") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

// "Download manifest progress: %u files remaining (%u%%)": the two numbers, or false.
bool ManifestLine(const std::string& line, unsigned* files, unsigned* percent) {
    return sscanf(line.c_str(), "Download manifest progress: %u files remaining (%u%%)", files, percent) == 2;
}

// The served content as our own archive tools write it: each file under its id with its base id linked.
void WriteServedArchive(const std::u16string& path, uint32_t programFileId) {
    std::shared_ptr<PeerFileServer> content = ManifestServer(programFileId);
    unsigned error = 0;
    ExeFileArchive* archive = ExeFileOpenArchive(path.c_str(), FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    for (const auto& [fileId, file] : content->files) {
        std::vector<uint8_t> output(file.outputBytes);
        if (file.compressed.size() == output.size())
            output = file.compressed;
        else
            ASSERT_TRUE(CmpDecompress(output.data(), file.outputBytes, file.compressed.data(),
                                      (unsigned)file.compressed.size(), nullptr, 0));
        unsigned opened = 0;
        ASSERT_TRUE(ExeFileOpen(archive, fileId, 0, FILE_OPEN_WRITE, &opened));
        ExeFileWrite(archive, fileId, 0, output.data(), (unsigned)output.size(), 0, &opened);
        ExeFileClose(archive, fileId, 0, &opened);
        ASSERT_TRUE(ExeFileLink(archive, file.baseId, fileId));
    }
    CloseArchiveIdle(archive);
}

static void NoPatchUiUpToDateChild(const CTempDir& home) {
    ChildCheck check;
    UseHome(home);
    WriteServedArchive(home.FileW("served.dat"), ConstGetProgramFileId());
    auto peer = std::make_unique<CPeerProcess>(VDPEER, std::vector<std::string>{home.File("served.dat")});
    check.True(peer->Port() != 0, "vdpeer listens");
    ClientRunSaveServerPort(home, peer->Port());
    LogReader log;
    RecordUiSteps();
    std::thread quitter = QuitOnceStarted();
    int code = RunProgram({"-nopatchui"});
    quitter.join();
    check.True(code == 0, "exit code");
    std::vector<std::string> lines = DownloadLines(log.Lines());
    check.True(!lines.empty() && lines[0] == "Download progress: connecting", "connecting first");
    unsigned manifestLines = 0;
    unsigned lastKnown = UINT_MAX;
    bool fewer = true;
    for (size_t i = 1; i < lines.size(); ++i) {
        unsigned files, percent;
        if (!ManifestLine(lines[i], &files, &percent)) {
            check.True(false, ("only manifest lines: " + lines[i]).c_str());
            continue;
        }
        ++manifestLines;
        if (files == 0xFFFFFFFF) continue; // not known yet
        fewer &= files <= lastKnown && files <= kManifestFiles && percent <= 100;
        lastKnown = files;
    }
    check.True(manifestLines > 0, "the manifest download logs its progress");
    check.True(fewer, "files remaining never grow");
    check.True(s_ui.rootCreated, "the game started");
    check.True(!HasCall("OsPatchInstall"), "nothing patched");
    // The manifest's files landed in the archive.
    unsigned error = 0;
    ExeFileArchive* store = ExeFileOpenArchive(home.FileW("Vd.dat").c_str(), FILE_OPEN_READ, &error, nullptr);
    check.True(store != nullptr, "archive");
    for (uint32_t i = 0; store && i < kManifestFiles; ++i)
        check.True(FcLanded(store, 30001 + i, 20001 + i), "manifest file landed");
    if (store) ExeFileArchiveRelease(store);
    peer.reset();
    check.Exit(home.Path());
}

// Against tools/vdpeer: an up-to-date program goes to the manifest, logs its progress as it
// changes, and starts the game once the manifest is in the archive.
TEST(MainDeathTest, NoPatchUiFetchesTheManifestThenStarts) {
    CTempDir home;
    EXPECT_EXIT(NoPatchUiUpToDateChild(home), ::testing::ExitedWithCode(0), "");
}

// The file servers' names resolve to nothing: the answer comes from another thread, as the lookup thread's would.
void NoAddressLookup(unsigned* cancelId, IoAddrLookupProc lookupProc, const char16_t*, unsigned, void* param) {
    *cancelId = 1;
    std::thread([lookupProc, param] { lookupProc(param, u"", 0, nullptr); }).detach();
}

// The headless update's executable as the self-patch would take it: the served program file, whole.
unsigned RecordPatchInstall(const void* data, unsigned bytes, const char16_t* target, bool image) {
    std::vector<uint8_t> served = FcContent(40000, 9);
    bool whole = bytes == served.size() && !memcmp(data, served.data(), bytes);
    CallLogAdd("OsPatchInstall %d %S %d", whole, target, image);
    return 1;
}

// How the headless update meets its file servers.
enum class UpdateServer { NONE_FOUND, NAMES_NO_PROGRAM, NEWER_PROGRAM };

static void NoPatchUiEndChild(const CTempDir& home, UpdateServer server, const char* endLine, int exitCode) {
    ChildCheck check;
    UseHome(home);
    auto peer = std::make_unique<CPeer>();
    bool outOfDate = server == UpdateServer::NEWER_PROGRAM;
    uint32_t programFileId = server == UpdateServer::NAMES_NO_PROGRAM ? 0 : ConstGetProgramFileId() + 1;
    peer->SetRole(PEER_PROTOCOL_FILE, PeerFileRole(ManifestServer(programFileId), std::make_shared<CPeerFileResult>()));
    static FcSrvIo io = *IFcSrv::io;
    io.lookup = NoAddressLookup;
    if (server == UpdateServer::NONE_FOUND) FcSrvSetIoForTest(&io);
    DownloadSetOutOfDateForTest(outOfDate);
    DownloadSetPatchInstallForTest(RecordPatchInstall);
    ClientRunSaveServerPort(home, peer->Port());
    LogReader log;
    RecordUiSteps();
    check.True(RunProgram({"-nopatchui"}) == exitCode, "exit code");
    std::vector<std::string> lines = DownloadLines(log.Lines());
    check.True(!lines.empty() && lines.back() == endLine, endLine);
    check.True(UiSteps().empty(), "the game did not start");
    std::string game;
    for (const char16_t* c = IInStrGetLocalizedGameName(); *c; ++c)
        game += (char)*c;
    check.Equal(CallsNamed({"OsPatchInstall"}),
                std::vector<std::string>(outOfDate, "OsPatchInstall 1 " + game + "/Vd.exe 0"),
                "the downloaded program goes whole to the self-patch, only when out of date");
    for (const std::string& line : lines) {
        unsigned files, percent;
        check.True(!ManifestLine(line, &files, &percent), "no manifest download");
    }
    check.True(SndIsOff(), "sound shut down");
    peer.reset();
    check.Exit(home.Path());
}

// No file server found before the program file id is known (it stays 0) ends the program as a failure, which it
// says on standard error in the error box's words with the server and the step that failed, and so does a file
// server that names no program file (the only one known); a program that must be patched ends as well, with
// success (under the test hook: this system keeps its executable).
TEST(MainDeathTest, NoPatchUiEndsOnFailureOrPatch) {
    struct Case {
        UpdateServer server;
        const char* line;
        int exitCode;
        const char* said;
    };
    const Case kCases[] = {
        {UpdateServer::NONE_FOUND, "Download failed, shutting down.", 1,
         "Unable To Connect Vandrel is unable to connect .* No address was found for the file servers "
         "File1\\.[a-z.]+ to File12\\.[a-z.]+\\.\nDownload failed, shutting down\\.\n"},
        {UpdateServer::NAMES_NO_PROGRAM, "Download failed, shutting down.", 1,
         "Unable To Connect .* The file server 127\\.0\\.0\\.1:[0-9]+ named no program file\\.\n"
         "Download failed, shutting down\\.\n"},
        {UpdateServer::NEWER_PROGRAM, "Executable patched, shutting down.", 0, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE((int)c.server);
        CTempDir home;
        EXPECT_EXIT(NoPatchUiEndChild(home, c.server, c.line, c.exitCode), ::testing::ExitedWithCode(0), c.said);
    }
}

TEST(Main, StartupInfoIsByteExact) {
    MainStartupInfo info = {};
    info.flags = 0x01020304;
    info.soundEax = 2;
    info.soundOptimizeStereo = 3;
    StrCopy(info.email, u"a@b", MAIN_EMAIL_CHARS);
    info.resetChord = 1;
    info.soundSoftware3d = 5;
    StrCopy(info.password, u"pw", MAIN_PASSWORD_CHARS);
    StrCopy(info.character, u"Hero", MAIN_CHARACTER_CHARS);
    info.reflections = 6;
    info.soundQuality = 0xA0B0C0D0;
    uint8_t bytes[MAIN_STARTUP_INFO_BYTES + 1];
    bytes[MAIN_STARTUP_INFO_BYTES] = 0xEE;
    MainStartupInfoWrite(&info, bytes);
    EXPECT_EQ(bytes[MAIN_STARTUP_INFO_BYTES], 0xEE); // exactly 1,144 bytes

    struct Field {
        unsigned offset;
        std::vector<uint8_t> bytes;
    };
    const Field kFields[] = {
        {0, {4, 3, 2, 1}},                              // flags
        {4, {2, 0, 0, 0}},                              // soundEax
        {12, {'a', 0, '@', 0, 'b', 0, 0, 0}},           // email
        {524, {1, 0, 0, 0}},                            // resetChord
        {540, {5, 0, 0, 0}},                            // soundSoftware3d
        {544, {'p', 0, 'w', 0, 0, 0}},                  // password
        {1056, {'H', 0, 'e', 0, 'r', 0, 'o', 0, 0, 0}}, // character
        {1096, {6, 0, 0, 0}},                           // reflections
        {1140, {0xD0, 0xC0, 0xB0, 0xA0}},               // soundQuality
    };
    for (const Field& field : kFields) {
        SCOPED_TRACE(field.offset);
        EXPECT_EQ(std::vector<uint8_t>(bytes + field.offset, bytes + field.offset + field.bytes.size()), field.bytes);
    }

    MainStartupInfo back;
    MainStartupInfoRead(bytes, &back);
    EXPECT_EQ(memcmp(&back, &info, sizeof info), 0);
}

// A record from elsewhere whose texts fill their fields is read with its texts terminated.
TEST(Main, StartupInfoReadTerminatesTexts) {
    uint8_t bytes[MAIN_STARTUP_INFO_BYTES];
    memset(bytes, 'x', sizeof bytes);
    MainStartupInfo info;
    MainStartupInfoRead(bytes, &info);
    EXPECT_EQ(StrLen(info.email), MAIN_EMAIL_CHARS - 1);
    EXPECT_EQ(StrLen(info.password), MAIN_PASSWORD_CHARS - 1);
    EXPECT_EQ(StrLen(info.character), MAIN_CHARACTER_CHARS - 1);
}

// First match wins: nosound over mute over dsound over sndasio over sndwinmm over sndfastbuf over sme.
// The game's start inside an interactive context, run by the context's create handler as the client runs it;
// the network client it starts ends again before the context does.
void StartGameInContext() {
    SetInstallTexts(); // the start-up's, which the network client's territory read needs
    CharCliRegister(); // the game modules' contexts, which the interface reads
    RecordingDevice device;
    // The game's start reads content from the default archive (the sound categories): an empty one, where the
    // preferences are read from as the start-up reads them before the game starts.
    CTempDir folder;
    unsigned error = 0;
    HArchive archive = FileOpenArchiveFile(folder.FileW("Vd.dat").c_str(), FILE_OPEN_WRITE, &error, nullptr);
    FileSetDefaultArchive(archive);
    IPref::ResetForTest();
    PrefInitialize();
    UiCtlShellSet(UiLendCtlShell()); // what the start-up lends the controls below the interface
    GmCtlShellSet(UiLendGmCtlShell());
    // Whichever thread steps the context runs the start: a worker's idle pass may step it too, so the test's
    // thread must not run the start beside it in the same context.
    EventContextCreate(
        [](const EventHdr* hdr, const void*) {
            if (hdr->id != EVENT_CREATE) return;
            MainStartGame();
            UiShutdown();
            NetGameClientShutdown();
            EventQuit();
        },
        0, nullptr, nullptr);
    // The context ends once what the game's start left running has stopped, which on a loaded machine takes
    // more than a few scheduler passes (a starved sanitizer build took over a minute), so it waits as long as the
    // network tests wait for the peer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PEER_TIMEOUT_MS);
    while ((EventScheduler(TimeGetMsReal(), 1) != 0xFFFFFFFF || IEvt::ContextCountForTest()) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    IEvt::ResetForTest();
    UiCtlShellLendNeutral();
    GmCtlShellLendNeutral();
    IPref::ResetForTest();
    FileSetDefaultArchive(nullptr);
    CloseArchiveIdle(archive);
}

// The first switch present chooses; only "nosound" leaves sound off, so the choice is made before it starts. The
// keys the sound engine reads are set with it.
TEST(Main, SoundSwitchPrecedence) {
    struct Case {
        std::vector<unsigned> flags;
        unsigned choice;
        uint32_t key; // set to 1; 0 for none
    };
    const Case kCases[] = {
        {{}, SND_DEVICE_AUTO, 0},
        {{PARAM_NOSOUND, PARAM_MUTE, PARAM_DSOUND, PARAM_SME}, SND_DEVICE_NONE, 0},
        {{PARAM_MUTE, PARAM_DSOUND, PARAM_SNDASIO}, SND_DEVICE_MUTE, 0},
        {{PARAM_DSOUND, PARAM_SNDASIO, PARAM_SNDWINMM}, SND_DEVICE_DSOUND, 0},
        {{PARAM_SNDASIO, PARAM_SNDWINMM, PARAM_SME}, SND_DEVICE_SME, SND_KEY_SNDASIO},
        {{PARAM_SNDWINMM, PARAM_SNDFASTBUF}, SND_DEVICE_SME, SND_KEY_SNDWINMM},
        {{PARAM_SNDFASTBUF, PARAM_SME}, SND_DEVICE_AUTO, SND_KEY_SNDFASTBUF}, // the device stays automatic
        {{PARAM_SME}, SND_DEVICE_SME, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.choice);
        IParam::ResetForTest();
        ISnd::ResetForTest();
        // Every choice opens (the mute device stands in), so a started sound keeps its keys.
        for (unsigned choice : {SND_DEVICE_SME, SND_DEVICE_DSOUND, SND_DEVICE_OPENAL})
            SndSetDeviceObjectForTest(choice, SndGetMuteDevice());
        for (unsigned flag : c.flags)
            ParamSetFlag(flag, 1);
        StartGameInContext();
        EXPECT_EQ(SndGetDeviceChoice(), c.choice);
        EXPECT_EQ(SndIsOff(), c.choice == SND_DEVICE_NONE);
        for (uint32_t key : {SND_KEY_SNDASIO, SND_KEY_SNDWINMM, SND_KEY_SNDFASTBUF})
            EXPECT_EQ(SndGetParam(key), key == c.key ? 1u : 0u) << std::hex << key;
    }
    ISnd::ResetForTest();
    IParam::ResetForTest();
}

// Without a switch the start opens the sound engine's device, where the engine finds an output.
TEST(Main, DefaultSoundIsTheEngine) {
    IParam::ResetForTest();
    ISnd::ResetForTest();
    SmeAudioSetDefaultPcmForTest("null");
    CLogCapture log;
    StartGameInContext();
    EXPECT_EQ(SndGetDevice(), SndGetSmeDevice());
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"2:Sound failed to init"), 0);
    ISnd::ResetForTest();
    SmeAudioSetDefaultPcmForTest(nullptr);
}

TEST(Main, DsoundSwitchStartsDirectSound) {
    IParam::ResetForTest();
    ISnd::ResetForTest();
    DsStandInReset();
    ParamSetFlag(PARAM_DSOUND, 1);
    CLogCapture log;
    StartGameInContext();
    EXPECT_EQ(SndGetDevice(), SndGetDsDevice());
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), u"2:Sound failed to init"), 0);
    ISnd::ResetForTest();
    IParam::ResetForTest();
}

TEST(Main, LodFullForcesDetail) {
    IParam::ResetForTest();
    ParamSetFlag(PARAM_LODFULL, 1);
    CallLogClear();
    int32_t suppressed = IModel::s_model.suppressImpostors, forced = IModel::s_model.forceHighDetail;
    StartGameInContext();
    EXPECT_EQ(IModel::s_model.forceHighDetail, forced + 1);
    EXPECT_EQ(IModel::s_model.suppressImpostors, suppressed + 1);
    IParam::ResetForTest();
}

namespace {

// The agent engine of the UI thread, which every update advances.
struct CAgentThread {
    PropContext* property = PropContextCreate(0);
    CAgentThread() { PropContextSet(property); }
    ~CAgentThread() {
        PropContextSet(nullptr);
        PropContextDestroy(property);
    }
};

} // namespace

// Focus: a change reaches sound and the frame-rate cap; every update re-applies the cap (the interface's: no limit
// below its top of 400 frames a second with focus, 60 without). Activation acts only on a full-screen device, so
// here, without a device, it does nothing.
TEST(Main, FocusCapsTheFrameRate) {
    IPref::ResetForTest();
    PrefInitialize(); // the interface's cap reads the preferences, read before the game starts
    CAgentThread agents;
    uint32_t one = 1;
    uint32_t zero = 0;
    uint32_t elapsed = 16;
    EventHdr hdr = {};
    s_main.focused = 0;
    SndSetFocusMode(false);
    EventSetMaxFrameRate(1);
    struct Step {
        std::function<void()> run;
        bool focused;
        unsigned frameRate;
    };
    const Step kSteps[] = {
        {[&] { MainOnActivate(&hdr, &one); }, false, 1},        {[&] { MainOnFocusGained(&hdr, nullptr); }, true, 400},
        {[&] { MainOnUpdate(&hdr, &elapsed); }, true, 400},     {[&] { MainOnFocusLost(&hdr, nullptr); }, false, 60},
        {[&] { MainOnActivate(&hdr, &zero); }, false, 60},      {[&] { MainOnUpdate(&hdr, &elapsed); }, false, 60},
        {[&] { MainOnFocusGained(&hdr, nullptr); }, true, 400},
    };
    for (unsigned i = 0; i < std::size(kSteps); ++i) {
        kSteps[i].run();
        EXPECT_EQ(SndGetFocusMode(), kSteps[i].focused) << i;
        EXPECT_EQ(IEvt::MaxFrameRateForTest(), kSteps[i].frameRate) << i;
    }
    EXPECT_EQ(IAgent::GetContext()->sinceTimeMsg, 32u); // both updates' frame time reached the agents' clock
    s_main.focused = 0;
    EventSetMaxFrameRate(0);
    IPref::ResetForTest();
}

TEST(Main, UpdateDrainsTheStartupLogQueue) {
    IPref::ResetForTest();
    PrefInitialize();
    CAgentThread agents;
    s_main.logQueue = LogQueueCreate(0);
    for (unsigned i = 0; i < 3; ++i)
        LogMsgA(LOG_TYPE_DEBUG, "message %u", i);
    uint32_t elapsed = 16;
    EventHdr hdr = {};
    MainOnUpdate(&hdr, &elapsed);
    unsigned type;
    EXPECT_EQ(LogQueueGet(s_main.logQueue, &type), nullptr);
    LogQueueDestroy(s_main.logQueue);
    s_main.logQueue = nullptr;
    EventSetMaxFrameRate(0); // the update capped it
    IPref::ResetForTest();
}

namespace {

// A file beside the program, named as the program names its files, removed with the object.
struct ProgramDirFile {
    char16_t path[MAX_PATH];
    explicit ProgramDirFile(const char16_t* ext) {
        char16_t dir[MAX_PATH];
        PathGetProgramDir(dir, MAX_PATH);
        PathMake(path, MAX_PATH, nullptr, dir, u"Vd", ext);
        char narrow[MAX_PATH * 3];
        StrToUtf8(narrow, sizeof narrow, path);
        std::ofstream{narrow};
    }
    ~ProgramDirFile() { OsDeleteFile(path); }
};

} // namespace

TEST(Main, InstallCheck) {
    CTempDir dir;
    // The installed copy, which the menu may start: it writes down the arguments it got. The registry, the patch
    // mutex and the uninstallation stay in the test's folder.
    std::ofstream(dir.File("vandrel")) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.ran\"\n";
    const char* const commandLine[] = {"/usr/games/vandrel", "-windowed", "-email", "a b"};
    OsSetCommandLine(4, commandLine);
    std::filesystem::permissions(dir.File("vandrel"), std::filesystem::perms::owner_all);
    UseHome(dir);
    setenv("XDG_RUNTIME_DIR", dir.Path(), 1);
    SetInstallTexts();
    const std::u16string installed = dir.FileW("vandrel");
    const std::u16string missing = dir.FileW("missing");
    char16_t program[MAX_PATH];
    PathGetProgramPath(program, MAX_PATH);
    // The menu is shown without a display: it takes the preset answer, and the script counts it.
    WndUseHeadless();
    static unsigned s_menus;
    DnWindowSetScriptForTest([](CDnDlg*) {
        ++s_menus;
        return false;
    });

    struct Case {
        const char* what;
        const char16_t* installPath;
        const char16_t* besideProgram; // extension of a file beside the program, or null
        bool uninstall;
        unsigned answer; // of the install menu
        unsigned result;
        bool installedFlag;
        unsigned menus;
    };
    const Case kCases[] = {
        {"not installed anywhere", u"", nullptr, false, DOWNLOAD_INSTALL_QUIT, 1, false, 0},
        {"snapshot beside the program", missing.c_str(), u".snapshot", true, DOWNLOAD_INSTALL_QUIT, 1, true, 0},
        {"archive beside the program", missing.c_str(), u".dat", false, DOWNLOAD_INSTALL_QUIT, 1, true, 0},
        {"runs from the install path", program, nullptr, false, DOWNLOAD_INSTALL_QUIT, 1, true, 0},
        {"uninstall from the install path", program, nullptr, true, DOWNLOAD_INSTALL_QUIT, 0, false, 1},
        {"run the installed copy", installed.c_str(), nullptr, false, DOWNLOAD_INSTALL_RUN_INSTALLED, 0, false, 1},
        {"installed copy gone", missing.c_str(), nullptr, false, DOWNLOAD_INSTALL_RUN_INSTALLED, 1, false, 1},
        {"go on from here", missing.c_str(), nullptr, false, DOWNLOAD_INSTALL_GO_ON, 1, false, 1},
        {"uninstall", missing.c_str(), nullptr, false, DOWNLOAD_INSTALL_UNINSTALL, 0, false, 1},
        {"quit", missing.c_str(), nullptr, false, DOWNLOAD_INSTALL_QUIT, 0, false, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        IParam::ResetForTest();
        ParamSetFlag(PARAM_UNINSTALL, c.uninstall);
        InSetInstallPathForTest(c.installPath);
        DownloadSetInstallAnswerForTest(c.answer);
        s_main.installed = false;
        NetGameClientSetInstallFlag(1);
        s_menus = 0;
        {
            std::unique_ptr<ProgramDirFile> beside;
            if (c.besideProgram) beside = std::make_unique<ProgramDirFile>(c.besideProgram);
            EXPECT_EQ(MainInstCheck(nullptr), c.result);
        }
        EXPECT_EQ(s_main.installed, c.installedFlag);
        EXPECT_EQ(s_menus, c.menus);
        // The network client hears of the menu's choice to go on from here.
        EXPECT_EQ(NetGameClientGetInstallFlag(), c.answer == DOWNLOAD_INSTALL_GO_ON && c.menus ? 0u : 1u);
        if (c.answer == DOWNLOAD_INSTALL_RUN_INSTALLED && !c.result) {
            // Started through the patch mutex, which a starting process keeps until it ends.
            IOsPatch::Unlock();
            // It ran with the program's arguments once its whole list is written.
            const std::string expected = "-windowed\n-email\na b\n";
            std::string arguments;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (arguments != expected && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::ifstream ran(dir.File("vandrel.ran"));
                arguments.assign(std::istreambuf_iterator<char>(ran), std::istreambuf_iterator<char>());
            }
            EXPECT_EQ(arguments, expected) << "the installed copy ran with the program's arguments";
        }
    }
    InSetInstallPathForTest(u"");
    DownloadSetInstallAnswerForTest(DOWNLOAD_INSTALL_QUIT);
    DnWindowSetScriptForTest(nullptr);
    IParam::ResetForTest();
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(MainDeathTest, UnknownInstallAnswerIsFatal) {
    CTempDir dir;
    WndUseHeadless();
    InSetInstallPathForTest(dir.FileW("missing").c_str());
    DownloadSetInstallAnswerForTest(7);
    EXPECT_DEATH(MainInstCheck(nullptr), "No valid case for switch variable 'inst'");
    InSetInstallPathForTest(u"");
    DownloadSetInstallAnswerForTest(DOWNLOAD_INSTALL_QUIT);
}
