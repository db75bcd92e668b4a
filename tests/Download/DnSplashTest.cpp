// The update splash against the loopback file server: up to date, out of date, install mode, refused, and the
// large splash's size and progress texts.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Install/InFolder.h"
#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Base/Os/Linux/OsWindowLocal.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Download/DnArchive.h"
#include "Download/DnDlg.h"
#include "Download/DnDlgLocal.h"
#include "Download/DnSplashLocal.h"
#include "Download/DnWindow.h"
#include "Download/Download.h"
#include "Net/FileCli/FcClient.h"
#include "Net/FileCli/FcForTest.h"
#include "Net/FileCli/FcSrvLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/FakeClock.h"

namespace dn_splash_test {

namespace {

constexpr uint32_t kTableFileId = 0x11001;
constexpr uint32_t kManifestFiles = 3;
constexpr uint32_t kOtherFileId = 0x12210; // in the table, not in the manifest
constexpr uint32_t kNewProgramFileId = 0x15001;

std::vector<uint8_t> ProgramBytes() {
    return FcContent(6000, 9);
}

// Manifest 0's files 0x12200 + i under bases 0x2200 + i, one more file only the whole table names, and the
// program file under the given id.
PeerFileServer Content(uint32_t programFileId, std::vector<unsigned> lengths = {1460}) {
    PeerFileServer server;
    server.depTableFileId = kTableFileId;
    server.programFileId = programFileId;
    server.lengths = std::move(lengths);
    std::vector<DepTableRecord> records;
    for (uint32_t i = 0; i < kManifestFiles; ++i) {
        records.push_back({0x12200 + i, 0x2200 + i, {}});
        server.files[0x12200 + i] = FcServed(FcContent(3000 + 1000 * i, i), 0x12200 + i, 0x2200 + i);
    }
    records.push_back({kOtherFileId, 0x2210, {}});
    server.files[kOtherFileId] = FcServed(FcContent(500, 7), kOtherFileId, 0x2210);
    server.files[kTableFileId] = FcServed(DepTableBytes(records), kTableFileId, FC_BASE_ID_DEP_TABLE);
    server.files[programFileId] = FcServed(ProgramBytes(), programFileId, FC_BASE_ID_PROGRAM);
    return server;
}

struct Handed {
    unsigned calls = 0;
    std::vector<uint8_t> data;
};
Handed s_handed;
std::atomic<unsigned> s_installAnswer{1};

unsigned RecordInstall(const void* data, unsigned bytes, const char16_t*, bool) {
    ++s_handed.calls;
    s_handed.data.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    return s_installAnswer;
}

std::u16string ControlText(CDnDlg* dialog, unsigned id) {
    CDnCtl* control = DnDlgFind(dialog, id);
    return control ? DnCtlGetText(control) : u"(none)";
}

// The download system's archives, with a snapshot beside them when asked.
struct DnArchiveScope {
    DnArchiveScope(const CTempDir& dir, bool snapshot) {
        if (snapshot) {
            unsigned error = 0;
            ExeFileArchive* store =
                ExeFileOpenArchive(dir.FileW("Vd.snapshot").c_str(), FILE_OPEN_WRITE, &error, nullptr);
            EXPECT_TRUE(store) << error;
            if (store) CloseArchiveIdle(store);
        }
        DnArchiveSetFolderForTest(dir.PathW());
        EXPECT_TRUE(DnArchiveOpen(true));
    }
    ~DnArchiveScope() {
        DnArchiveRelease();
        DnArchiveSetFolderForTest(nullptr);
    }
};

// The file servers' names resolve to nothing, from another thread as the lookup thread's answer would.
void NoAddressLookup(unsigned* cancelId, IoAddrLookupProc lookupProc, const char16_t*, unsigned, void* param) {
    *cancelId = 1;
    std::thread([lookupProc, param] { lookupProc(param, u"", 0, nullptr); }).detach();
}

class DnSplashTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetInstallTexts(); }
    void SetUp() override {
        WndUseHeadless();
        DownloadSetPatchInstallForTest(RecordInstall);
        s_handed = {};
        s_installAnswer = 1;
    }
    void TearDown() override {
        DnWindowSetScriptForTest(nullptr);
        DnSplashClose();
        DownloadSetOutOfDateForTest(false);
        DownloadSetPatchInstallForTest(nullptr);
        InSetInstallPathForTest(u"");
        FcSrvSetIoForTest(nullptr);
        WndHeadlessSetDpi(96);
    }
    // The run blocks this thread, so a helper moves the test clock on with real time meanwhile.
    bool Run(bool installMode, bool image, bool updateOrRepair = false) {
        std::atomic<bool> stop{false};
        std::thread ticker([&stop] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                CFcClient::Advance(1);
            }
        });
        bool result = m_client->Run([&] { return DnSplashRun(installMode, image, updateOrRepair, 0); });
        stop = true;
        ticker.join();
        return result;
    }
    // Fresh archives each time.
    void Start(bool snapshot, const PeerFileServer& server) {
        m_client.reset();
        m_archive.reset();
        m_archiveDir = std::make_unique<CTempDir>();
        m_dir = std::make_unique<CTempDir>();
        m_archive = std::make_unique<DnArchiveScope>(*m_archiveDir, snapshot);
        m_client = std::make_unique<CFcClient>(*m_dir);
        m_client->Start(server);
    }
    bool Requested(uint32_t fileId) {
        for (const PeerFileRequest& request : m_client->Result().Requests())
            if (request.fileId == fileId) return true;
        return false;
    }
    // The client size of the splash window left open.
    std::pair<int, int> WindowSize() {
        int width = 0, height = 0;
        WndGetClientSize(WndGetLast(), &width, &height);
        return {width, height};
    }

    std::unique_ptr<CTempDir> m_archiveDir;
    std::unique_ptr<CTempDir> m_dir;
    std::unique_ptr<DnArchiveScope> m_archive;
    std::unique_ptr<CFcClient> m_client;
};

// An up-to-date program goes straight to manifest 0 in the large splash: no program file is fetched, and the
// game may start (the splash stays until it is closed). With image the whole table comes and the run ends.
TEST_F(DnSplashTest, UpToDateFetchesTheManifest) {
    struct Case {
        bool image;
        std::vector<unsigned> lengths; // of the peer's data packets
    };
    for (const Case& c : {Case{false, {1460}}, Case{true, {1460}}, Case{false, {120}}}) {
        const bool image = c.image;
        SCOPED_TRACE(image * 10000 + c.lengths[0]);
        Start(false, Content(ConstGetProgramFileId(), c.lengths));
        EXPECT_EQ(Run(false, image), !image);
        EXPECT_FALSE(DnSplashFailed()); // an image run ends, but not as a failure
        EXPECT_FALSE(Requested(ConstGetProgramFileId()));
        for (uint32_t i = 0; i < kManifestFiles; ++i)
            EXPECT_TRUE(FcLanded(m_client->Store(), 0x12200 + i, 0x2200 + i));
        EXPECT_EQ(FcLanded(m_client->Store(), kOtherFileId, 0x2210), image);
        EXPECT_EQ(WindowSize(), std::make_pair(1280, 800));
        EXPECT_EQ(s_handed.calls, 0u);
        // The last texts, refreshed at 100 whenever they last changed.
        auto* dialog = dynamic_cast<CDnDlg*>(IOsWindow::SlotOfWindow(WndGetLast())->owner);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(ControlText(dialog, 3), u"Loading");
        EXPECT_EQ(ControlText(dialog, 4), u"0 files remaining");
        DnSplashClose();
    }
}

// With a snapshot archive the splash never enters install mode: the large splash, no program file.
TEST_F(DnSplashTest, SnapshotKeepsInstallModeOff) {
    Start(true, Content(ConstGetProgramFileId()));
    EXPECT_TRUE(Run(true, false));
    EXPECT_FALSE(Requested(ConstGetProgramFileId()));
    EXPECT_EQ(WindowSize(), std::make_pair(1280, 800));
    EXPECT_EQ(s_handed.calls, 0u);
}

// Out of date (under the test hook): the program file is fetched and handed whole to the self-patch, the patch
// copy is prepared beside the program, and this run ends without the manifest.
TEST_F(DnSplashTest, OutOfDateHandsTheProgramOver) {
    char16_t program16[MAX_PATH];
    PathGetProgramPath(program16, MAX_PATH);
    std::string tmp = std::string(program16, program16 + StrLen(program16)) + ".tmp";
    std::filesystem::remove(tmp);
    DownloadSetOutOfDateForTest(true);
    Start(false, Content(kNewProgramFileId));
    EXPECT_FALSE(Run(false, false));
    EXPECT_TRUE(Requested(kNewProgramFileId));
    EXPECT_FALSE(Requested(0x12200));
    EXPECT_EQ(s_handed.calls, 1u);
    EXPECT_TRUE(s_handed.data == ProgramBytes());
    EXPECT_TRUE(std::filesystem::exists(tmp));
    std::filesystem::remove(tmp);
}

// Whether a control of the window holds the embedded text (its data is the UTF-16 text and its terminator).
bool Shows(CDnDlg* dialog, unsigned textEmb) {
    char16_t text[1024];
    unsigned chars = StrAnsiToUnicode(text, ConstTxtEmbGet(textEmb), 1024);
    for (unsigned i = 0; i < dialog->m_controls.Count(); ++i) {
        const CDnCtl* control = dialog->m_controls[i];
        if (control->m_bytes == (chars + 1) * sizeof(char16_t) && !memcmp(control->m_data, text, control->m_bytes))
            return true;
    }
    return false;
}

// The page a window waits on for the user, as the test script finds it: the ids of its "OK" buttons, and the
// failure text it shows (8 connection, 9 install).
std::vector<unsigned> s_waitingOk;
std::vector<unsigned> s_failureTexts;
bool NoteWaitingPage(CDnDlg* dialog) {
    for (unsigned id : {4u, 6u})
        if (CDnCtl* ok = DnDlgFind(dialog, id); ok && std::u16string(DnCtlGetText(ok)) == u"OK")
            s_waitingOk.push_back(id);
    for (unsigned text : {8u, 9u})
        if (Shows(dialog, text)) s_failureTexts.push_back(text);
    return false;
}

// No file server: the connection-failed panel waits for its "OK", which (the answer without a display) ends
// the run as a failure. Without a display its text went to standard error as one line, and then the names that
// gave no address.
TEST_F(DnSplashTest, ConnectionFailureEndsTheRun) {
    static FcSrvIo io = *IFcSrv::io;
    io.lookup = NoAddressLookup;
    FcSrvSetIoForTest(&io);
    s_waitingOk.clear();
    s_failureTexts.clear();
    DnWindowSetScriptForTest(NoteWaitingPage);
    Start(false, Content(ConstGetProgramFileId()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Run(false, false));
    // The line stands alone; a failure that comes quickly leaves no waiting line before it.
    const std::string said = "\n" + testing::internal::GetCapturedStderr();
    DnWindowSetScriptForTest(nullptr);
    EXPECT_EQ(s_waitingOk, std::vector<unsigned>{6});
    EXPECT_EQ(s_failureTexts, std::vector<unsigned>{8});
    EXPECT_EQ(s_handed.calls, 0u);
    EXPECT_TRUE(DnSplashFailed());
    EXPECT_NE(said.find("\nUnable To Connect Vandrel is unable to connect to the Quillmere network. Please verify that "
                        "your Internet connection is working, or try again in a few minutes.\nNo address was found for "
                        "the file servers File1."),
              std::string::npos)
        << said;
}

// In install mode the small splash connects and checks the recorded folder while the program file comes; the
// installer then gets this executable's own bytes. When it fails, the install-failed page ends the run once
// confirmed (the answer without a display). Without a recorded folder the folder page waits for the user, and
// closing it ends the run with nothing installed.
TEST_F(DnSplashTest, InstallModeHandsThisProgramToTheInstaller) {
    char16_t self16[MAX_PATH];
    PathGetProgramPath(self16, MAX_PATH);
    const uint64_t selfBytes = std::filesystem::file_size(std::string(self16, self16 + StrLen(self16)));
    InSetDiskFreeSpaceForTest(UINT64_MAX - 1);
    struct Case {
        bool recordedFolder;
        unsigned answer;
        unsigned installs;
    };
    for (const Case& c : {Case{true, 1, 1}, Case{true, 0, 1}, Case{false, 1, 0}}) {
        SCOPED_TRACE(c.recordedFolder * 2 + c.answer);
        s_handed = {};
        s_installAnswer = c.answer;
        s_waitingOk.clear();
        s_failureTexts.clear();
        DnWindowSetScriptForTest(NoteWaitingPage);
        InSetInstallPathForTest(c.recordedFolder ? u"/opt/Vandrel/Vd" : u"");
        Start(false, Content(ConstGetProgramFileId()));
        EXPECT_FALSE(Run(true, false));
        EXPECT_TRUE(Requested(ConstGetProgramFileId())) << "fetched while the user chooses";
        DnWindowSetScriptForTest(nullptr);
        // A failed install waits on its page's "OK"; the folder page has none.
        EXPECT_EQ(s_waitingOk, std::vector<unsigned>(c.answer ? 0 : 1, 4));
        EXPECT_EQ(s_failureTexts, std::vector<unsigned>(c.answer ? 0 : 1, 9));
        EXPECT_EQ(s_handed.calls, c.installs);
        if (c.installs) {
            EXPECT_EQ(s_handed.data.size(), selfBytes);
        }
        EXPECT_FALSE(Requested(0x12200)) << "no manifest before the new program runs";
    }
    InSetDiskFreeSpaceForTest(UINT64_MAX);
}

// The large splash's own logic, fed by hand on the test clock.
class DnSplashLargeTest : public ::testing::Test {
protected:
    void SetUp() override {
        WndUseHeadless();
        DnArchiveSetFolderForTest(m_dir.PathW());
        ASSERT_TRUE(DnArchiveOpen(true));
    }
    void TearDown() override {
        delete m_splash;
        DnArchiveRelease();
        DnArchiveSetFolderForTest(nullptr);
        WndHeadlessSetDpi(96);
    }
    CDnDlg* Create() {
        m_splash = DnSplashLargeCreate();
        return dynamic_cast<CDnDlg*>(m_splash);
    }
    CTempDir m_dir;
    FakeClock m_clock;
    CDnSplash* m_splash = nullptr;
};

// A screen smaller than 1280 x 800 at the monitor's scale gets the splash at 640 x 400, every coordinate halved
// (at DPI 144 the full size would need 1920 x 1200 of the 1920 x 1080 screen).
TEST_F(DnSplashLargeTest, SmallScreenHalvesTheSplash) {
    struct Case {
        unsigned dpi;
        int width;
        DnRect bar;
    };
    for (const Case& c : {Case{96, 1280, {60, 715, 1225, 740}}, Case{144, 640, {30, 357, 612, 370}}}) {
        SCOPED_TRACE(c.dpi);
        WndHeadlessSetDpi(c.dpi);
        CDnDlg* dialog = Create();
        FileCliProgress progress = {};
        EXPECT_TRUE(m_splash->Update(FC_STATE_LOOKUP, progress));
        EXPECT_EQ(dialog->GetLogicalWidth(), c.width);
        EXPECT_EQ(dialog->GetLogicalHeight(), c.width * 800 / 1280);
        CDnCtl* bar = DnDlgFind(dialog, 2);
        ASSERT_TRUE(bar);
        CDnCtl* found = DnDlgFindAt(dialog, c.bar.right - 1, c.bar.bottom - 1);
        EXPECT_EQ(found, bar);
        EXPECT_NE(DnDlgFindAt(dialog, c.bar.right, c.bar.top), bar);
        delete m_splash;
        m_splash = nullptr;
    }
}

// The progress texts refresh at most every 200 ms, except that 100 percent always shows at once.
TEST_F(DnSplashLargeTest, PercentTextRefreshesAtMostEvery200Ms) {
    // Counted from what the file client reports at the start of tracking.
    FileCliProgress p = {};
    FileCliGetProgress(&p);
    p.busy = 0;
    p.bloatIndex = p.downloadIndex = p.indexTotal;
    const FileCliProgress start = p;
    CDnDlg* dialog = Create();
    p.indexTotal = start.indexTotal + 4;
    EXPECT_TRUE(m_splash->Update(FC_STATE_CURRENT, p)); // builds the page
    auto status = [&](unsigned advance, uint32_t received, uint32_t expanded) {
        FakeClock::Advance(advance);
        p.totalReceived = start.totalReceived + received;
        p.downloadIndex = start.downloadIndex + expanded;
        p.bloatIndex = start.bloatIndex + expanded;
        EXPECT_TRUE(m_splash->Update(FC_STATE_CURRENT, p));
        return ControlText(dialog, 3);
    };
    EXPECT_EQ(status(0, 2048, 0), u"Downloading 2KB (0KB/sec)");
    EXPECT_EQ(status(150, 4096, 0), u"Downloading 2KB (0KB/sec)") << "too soon";
    EXPECT_EQ(status(60, 4096, 0).substr(0, 15), u"Downloading 4KB");
    EXPECT_EQ(status(10, 8192, 4), u"Loading") << "100 shows at once";
    EXPECT_EQ(ControlText(dialog, 4), u"0 files remaining");
}

// Closing the large splash ends its run, also when the close comes while its page is being built.
TEST_F(DnSplashLargeTest, ClosingEndsTheRun) {
    FileCliProgress progress = {};
    for (bool built : {true, false}) {
        SCOPED_TRACE(built);
        CDnDlg* dialog = Create();
        if (built) {
            EXPECT_TRUE(m_splash->Update(FC_STATE_LOOKUP, progress));
        }
        WndHeadlessPost(dialog->GetWindow(), WM_CLOSE, 0, 0);
        unsigned rounds = 0;
        while (m_splash->Update(FC_STATE_LOOKUP, progress) && rounds < 50)
            ++rounds;
        EXPECT_LT(rounds, 50u) << "one message a round: the close comes within a few";
        EXPECT_FALSE(m_splash->Update(FC_STATE_NO_SERVER, progress)) << "a failure after the close changes nothing";
        delete m_splash;
        m_splash = nullptr;
    }
}

// Ctrl+C or SIGTERM at the splash ends its run as closing it does; the event loop then takes the signal and quits.
TEST_F(DnSplashLargeTest, QuitSignalEndsTheRun) {
    OsWindowQuitSignalsInstall();
    FileCliProgress progress = {};
    Create();
    EXPECT_TRUE(m_splash->Update(FC_STATE_LOOKUP, progress));
    raise(SIGINT);
    EXPECT_FALSE(m_splash->Update(FC_STATE_LOOKUP, progress));
    EXPECT_EQ(OsWindowQuitSignalTake(), SIGINT);
    signal(SIGTERM, SIG_DFL);
}

} // namespace

} // namespace dn_splash_test
