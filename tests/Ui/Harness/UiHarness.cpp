/*
 * Runs the client's user interface inside a test without a display: a headless window, recorded
 * device commands, a mute sound device and a clock that moves only when told. The constructor
 * readies the program-wide state and an event context, Start brings up the interface in that
 * context, and the destructor quits the context and puts the shared state back. In between, time
 * passes through Step, Steps and Elapse, each of which runs the event scheduler and then clears
 * the property context. Calls that touch frames or events therefore go through Inside, which needs
 * the context to be still alive. Files the interface reads are written into the archive, the
 * string files on demand from the strings the test has set.
 */
#include "Ui/Harness/UiHarness.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Base/Os/Linux/OsInputLocal.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCli.h"
#include "Const/Const.h"
#include "Download/Download.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/GrTransformReset.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "Engine/Sound/SndLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Param/ParamLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Pref/PrefLocal.h"
#include "Support/HeadlessInput.h"
#include "Support/StringFile.h"
#include "Ui/Controls/UiCtlShellDouble.h"
#include "Ui/Game/Controls/GmCtlShellDouble.h"

namespace {

constexpr unsigned HARNESS_WORKER = UiHarness::WORKER;
constexpr unsigned NO_WISH = 0xFFFFFFFF;

// Callbacks that are plain function pointers, such as WriteStringFile, reach the harness through
// this, so only one harness can live at a time.
UiHarness* s_harness;
LogQueue* s_log;

// The window's procedure handles nothing itself: it queues each message as raw input, to be taken
// up when the scheduler runs.
uintptr_t Forward(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    OsInputPostRaw(window, message, wParam, lParam);
    return 0;
}

// Runs in the context as it quits, so the interface goes down first, while sound is still up.
void OnQuit(const EventHdr*, const void*) {
    UiShutdown();
    SndShutdown();
}

} // namespace

UiHarness::UiHarness(int width, int height) : m_width(width), m_height(height) {
    s_harness = this;
    // The display's name is kept for the destructor, since the environment belongs to the whole
    // process and later tests may need it.
    if (const char* display = getenv("DISPLAY")) m_display = display;
    unsetenv("DISPLAY");
    DownloadSetEnabled(false); // no file server: content requests are dropped
    // What the start-up lends the controls below the interface.
    UiCtlShellSet(UiLendCtlShell());
    GmCtlShellSet(UiLendGmCtlShell());
    // The game modules' contexts, which the interactive context is made with, as the start-up registers them.
    CharCliRegister();
    s_log = LogQueueCreate(0);
    HeadlessInputReset();
    IPref::ResetForTest();
    PrefInitialize();
    UrlSetLanguage(0); // as the start-up sets it
    // The frame system keeps these for the program: each start registers them anew.
    IFrame::FontsFree();
    IFrame::TextStylesFree();
    ISnd::ResetForTest();
    MapWaterRestartClockForTest(); // the water of the test's map moves as in a fresh program
    SndThreadSetManualForTest(true);
    SndSetDeviceObjectForTest(SND_DEVICE_MUTE, &m_sound);
    // Defaults only: Start hands info to the interface, so a test can change it until then.
    info.volMaster = info.volMusic = info.volBackground = info.volDialog = info.volEffect = info.volUi = 100;
    // Answers from the modes table as it stands at the time of the query. Each row is width,
    // height, colour bits and refresh rate; with two rows, modes 0 and 1 are answered and mode 2
    // gets DDI_RESULT_NO_MODE.
    m_recorder.On(DDI_CMD_DISPLAY_MODE, [this](const DdiRecord& record) {
        DdiCmdDisplayMode query = record.Read<DdiCmdDisplayMode>();
        if (query.mode >= modes.size()) return (unsigned)DDI_RESULT_NO_MODE;
        *query.width = modes[query.mode][0];
        *query.height = modes[query.mode][1];
        *query.colorBits = modes[query.mode][2];
        *query.refreshRate = modes[query.mode][3];
        return (unsigned)DDI_RESULT_OK;
    });
    m_window = WndCreate(u"Vandrel Ostrel", 0, 0, 0, m_width, m_height, Forward, 0);
    // The device's window is the headless one.
    m_recorder.On(DDI_CMD_GET_WINDOW, [this](const DdiRecord& record) {
        *record.Read<DdiCmdGetWindow>().window = m_window;
        return (unsigned)DDI_RESULT_OK;
    });
    // The quit handler is registered on the context's own create event, so it is in place before
    // anything can ask the context to quit.
    m_context = IEvt::ContextCreateBoundForTest(
        [](const EventHdr* hdr, const void*) {
            if (hdr->id == EVENT_CREATE) EventRegister(EVENT_QUIT, OnQuit, 0);
        },
        HARNESS_WORKER);
    WndHeadlessPost(m_window, WM_SIZE, 0, WinMakeLong(m_width, m_height));
    // A loaded machine can leave the context's creation to a later step.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The limit is in real time, because each Step moves the fake clock by 16 ms however long the
    // machine takes.
    while (!(IEvt::ContextFind(m_context)->flags & EVENT_CTX_CREATED) && std::chrono::steady_clock::now() < deadline)
        Step();
    EXPECT_TRUE(IEvt::ContextFind(m_context)->flags & EVENT_CTX_CREATED);
}

// The order matters: the context has to quit while the lent shells, preferences and sound are
// still there, since OnQuit shuts down the interface and sound that use them. Only then are the
// modules reset for the next test.
UiHarness::~UiHarness() {
    EventQuit();
    // Runs the scheduler until it has nothing more to wait for, at most ten times, so a context
    // that keeps asking for time cannot hang the test.
    for (unsigned i = 0; i < 10 && EventScheduler(TimeGetMsReal(), HARNESS_WORKER) != NO_WISH; ++i) {
    }
    PropContextSet(nullptr);
    UiCtlShellLendNeutral();
    GmCtlShellLendNeutral();
    NetGameClientShutdown(); // what the screens queued without a connection
    if (WndExists(m_window)) WndDestroy(m_window);
    DownloadSetEnabled(true);
    IEvt::ResetForTest();
    GrTestResetTransforms();
    ISnd::ResetForTest();
    // The device object is a member of this harness, so sound must let go of it before the member
    // is destroyed.
    SndSetDeviceObjectForTest(SND_DEVICE_MUTE, nullptr);
    SndThreadSetManualForTest(false);
    IPref::ResetForTest();
    IParam::ResetForTest();
    IFrame::FontsFree();
    IFrame::TextStylesFree();
    LogQueueDestroy(s_log);
    s_log = nullptr;
    s_harness = nullptr;
    if (!m_display.empty()) setenv("DISPLAY", m_display.c_str(), 1);
}

// A second call is reported as a test failure but still runs. When UiInitialize fails, sound,
// texts and the root are left out, yet the two steps are taken and false is returned.
bool UiHarness::Start() {
    EXPECT_FALSE(m_starts++) << "one start per test";
    Inside([this] {
        UiSetBugReportSenderProc([](const char16_t* address) { s_harness->bugReportSender = address; });
        started = UiInitialize(&info);
        if (!started) return;
        SndSetDevice(SND_DEVICE_MUTE);
        SndInit(1);
        // Set before the root is made, so that the first texts the interface asks for already find
        // their writer.
        TextSetDownloadFunc(WriteStringFile, CONST_TEXT_STRINGS_PER_FILE);
        UiCreateRoot();
    });
    // The window tells its size again, as the system does once a device draws into it.
    WndHeadlessPost(m_window, WM_SIZE, 0, WinMakeLong(m_width, m_height));
    Steps(2);
    return started;
}

void UiHarness::Step() {
    FakeClock::Advance(16);
    EventScheduler(TimeGetMsReal(), HARNESS_WORKER);
    PropContextSet(nullptr);
}

// Passes a long time in few scheduler runs, with at most ten minutes to each: 1,500,000 ms becomes
// 600,000, 600,000 and 300,000, three runs. Code that counts frames sees three, not the thousands
// that Steps would give; 0 runs none.
void UiHarness::Elapse(unsigned ms) {
    constexpr unsigned FRAME_MAX_MS = 600000;
    while (ms) {
        unsigned frame = ms < FRAME_MAX_MS ? ms : FRAME_MAX_MS;
        FakeClock::Advance(frame);
        EventScheduler(TimeGetMsReal(), HARNESS_WORKER);
        PropContextSet(nullptr);
        ms -= frame;
    }
}

void UiHarness::Steps(unsigned count) {
    for (unsigned i = 0; i < count; ++i)
        Step();
}

// Makes the string file asked for. Its place in the table of language 0 gives its ids: with N
// strings to a file, place 2 holds 2N to 3N - 1. Every id gets a record, in order, so that the
// later ones keep their positions; one the test has not set reads "T" and its number, as T500. An
// id outside the table writes nothing.
void UiHarness::WriteStringFile(uint32_t fileId) {
    const uint32_t* ids = ConstTextGetFileIds(0);
    for (unsigned file = 0; file < CONST_TEXT_LANGUAGE_FILES; ++file) {
        if (ids[file] != fileId) continue;
        std::vector<uint8_t> bytes;
        for (TextStringId id = file * CONST_TEXT_STRINGS_PER_FILE; id < (file + 1) * CONST_TEXT_STRINGS_PER_FILE;
             ++id) {
            auto given = s_harness->strings.find(id);
            std::u16string text;
            if (given != s_harness->strings.end())
                text = given->second;
            else
                for (char c : "T" + std::to_string(id))
                    text += (char16_t)c;
            StringRecord record = StringRecordPlain(text);
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        s_harness->WriteFile(fileId, bytes);
    }
}

// True only when this call set the property context, which tells the caller whether it is the one
// to leave it. A nested call gets false and must leave the context to the outer one; false also
// comes back, with a test failure, when the context is gone.
bool UiHarness::EnterContext() {
    EvtContext* context = m_context ? IEvt::ContextFind(m_context) : nullptr;
    EXPECT_TRUE(context) << "the context quit";
    if (!context) return false;
    PropContext* property = context->property;
    if (PropContextGet() == property) return false;
    PropContextSet(property);
    return true;
}

void UiHarness::LeaveContext() {
    PropContextSet(nullptr);
}

// Walks the tree from the root with a stack, comparing name hashes; the root's own name is not
// compared. The list of siblings is finished even after a match, so of two siblings with the same
// name the last is returned. 0 when there is none.
FrameId UiHarness::Find(const char16_t* name) {
    FrameId found = 0;
    Inside([&] {
        std::vector<FrameId> stack = {IFrame::GetRoot()->msg.frameId};
        while (!stack.empty() && !found) {
            FrameId frame = stack.back();
            stack.pop_back();
            for (FrameId child = FrameGetRelative(frame, FRAME_REL_CHILD_FIRST, 0); child;
                 child = FrameGetRelative(frame, FRAME_REL_CHILD_NEXT, child)) {
                if (IFrame::Lookup(child)->relation.nameKey.nameHash == StrHashI(name)) found = child;
                stack.push_back(child);
            }
        }
    });
    return found;
}

// Codes of the direct children only, in sibling order; frame 0 stands for the root.
std::vector<unsigned> UiHarness::Children(FrameId frame) {
    std::vector<unsigned> codes;
    Inside([&] {
        if (!frame) frame = IFrame::GetRoot()->msg.frameId;
        for (FrameId child = FrameGetRelative(frame, FRAME_REL_CHILD_FIRST, 0); child;
             child = FrameGetRelative(frame, FRAME_REL_CHILD_NEXT, child))
            codes.push_back(FrameGetChildCode(child));
    });
    return codes;
}

void UiHarness::Broadcast(unsigned msgId, std::vector<uint32_t> words) {
    Inside([&] { FrameBroadcastMsg(msgId, words.data(), nullptr); });
}

// Unlike Broadcast, which sends at once, this queues the message on the active context, so a step
// follows to deliver it.
void UiHarness::Post(unsigned msgId, const void* record, unsigned bytes) {
    Inside([&] { EventPostMsg(EventContextGetActive(), nullptr, msgId, record, bytes); });
    Step();
}

void UiHarness::RunTimers(float seconds) {
    Inside([&] { FrameRunTimers(seconds); });
}

// The key-down may destroy the frame, as when it closes a window, so the key-up is sent only if
// the frame is still valid.
void UiHarness::KeyAction(FrameId frame, unsigned action, unsigned modifiers) {
    Inside([&] {
        FrameMsgKey key = {action, 0, modifiers};
        IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_KEY_DOWN, &key, nullptr);
        if (FrameIsValid(frame)) IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_KEY_UP, &key, nullptr);
    });
}

void UiHarness::Click(FrameId button) {
    Inside([&] { CtlBtnClick(button); });
}

// A failed open ends only this function, and the caller goes on, so the test should watch for the
// recorded failure. Empty bytes still open the file for writing.
void UiHarness::WriteFile(uint32_t fileId, const std::vector<uint8_t>& bytes) {
    HFile file = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file) << fileId;
    if (!bytes.empty()) FileWrite(file, bytes.data(), (unsigned)bytes.size());
    HandleClose(file);
}

void UiHarness::WriteProfile(uint32_t fileId, const std::string& text) {
    WriteFile(fileId, std::vector<uint8_t>(text.begin(), text.end()));
}

// The picture is stored as a one-level BMP with every pixel the same colour.
void UiHarness::WriteArt(uint32_t fileId, unsigned width, unsigned height, uint32_t argb) {
    std::vector<uint32_t> pixels((size_t)width * height, argb);
    const uint8_t* levels[1] = {(const uint8_t*)pixels.data()};
    ImgFileBytes bmp;
    ASSERT_TRUE(ImgBmpWrite(levels, nullptr, GR_FORMAT_ARGB8888, {width, height}, 1, &bmp));
    WriteFile(fileId, std::vector<uint8_t>(bmp.Ptr(), bmp.Ptr() + bmp.Count()));
}

// Reading empties the queue, const though the method is: a second call returns only what was
// logged since. A line is its type and text, as "2:message".
std::vector<std::string> UiHarness::LogLines() const {
    std::vector<std::string> lines;
    unsigned type;
    while (const char16_t* text = LogQueueGet(s_log, &type)) {
        char narrow[1024];
        StrToUtf8(narrow, sizeof narrow, text);
        lines.push_back(std::to_string(type) + ":" + narrow);
    }
    return lines;
}
