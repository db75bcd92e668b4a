#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Linux/Exe/ErrDump/EdLocal.h"
#include "Base/Os/Linux/OsInputLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Platform/WinMsg/WinMsg.h"
#include "Platform/Window/Wnd.h"
#include "Support/FakeClock.h"
#include "Support/FileBytes.h"
#include "Support/HeadlessInput.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace evt_record_test {

namespace {

constexpr unsigned NO_WISH = 0xFFFFFFFF;
// No executive worker has this number, so only the test's own steps run the contexts.
constexpr unsigned TEST_WORKER = 0x10002;

std::vector<uint8_t> Contents(IEvt::EvtRec* rec) {
    std::vector<uint8_t> bytes;
    for (IEvt::RecChunk* chunk = rec->chunks.Head(); chunk; chunk = rec->chunks.Next(chunk))
        bytes.insert(bytes.end(), chunk->Data(), chunk->Data() + chunk->used);
    return bytes;
}

struct Recorder : IEvt::EvtRec {
    Recorder(unsigned limit = IEvt::RECORD_FILE_LIMIT) {
        bytesUsed = 0;
        byteLimit = limit;
    }
    ~Recorder() { IEvt::RecordClear(this); }
};

TEST(EvtRecord, RecordsAreStoredByteExactAndReadBack) {
    Recorder rec;
    const uint32_t key[3] = {2, 0, 4};
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_KEY_DOWN, sizeof key, key, true));
    uint8_t msg[EVENT_MSG_HEADER_BYTES + 5] = {};
    msg[0] = 9;
    msg[EVENT_MSG_HEADER_BYTES - 4] = 5;
    memcpy(msg + EVENT_MSG_HEADER_BYTES, "hello", 5);
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_MSG, sizeof msg, msg, true));
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_QUIT, 0, nullptr, false));

    std::vector<uint8_t> expect = {0x9A, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0xA4, sizeof msg, 0};
    expect.insert(expect.end(), msg, msg + sizeof msg);
    expect.push_back(0x06);
    EXPECT_EQ(Contents(&rec), expect);
    EXPECT_EQ(rec.bytesUsed, expect.size());

    const uint8_t* p = expect.data();
    const uint8_t* term = p + expect.size();
    struct {
        unsigned id;
        unsigned bytes;
        bool source;
    } const want[] = {{EVENT_KEY_DOWN, 12, true}, {EVENT_MSG, sizeof msg, true}, {EVENT_QUIT, 0, false}};
    for (const auto& w : want) {
        unsigned id = 0, bytes = 0;
        bool source = !w.source;
        const void* payload = IEvt::RecordRead(&p, term, &id, &bytes, &source);
        ASSERT_TRUE(payload);
        EXPECT_EQ(id, w.id);
        EXPECT_EQ(bytes, w.bytes);
        EXPECT_EQ(source, w.source);
    }
    unsigned id, bytes;
    EXPECT_FALSE(IEvt::RecordRead(&p, term, &id, &bytes, nullptr));
}

TEST(EvtRecord, LargeRecordTakesAChunkRoundedToKilobytes) {
    Recorder rec;
    std::vector<uint8_t> big(9000);
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_MSG, (unsigned)big.size(), big.data(), true));
    EXPECT_EQ(rec.chunks.Head()->dataSize, 9216u);
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_QUIT, 0, nullptr, true));
    EXPECT_EQ(rec.chunks.Head(), rec.chunks.Tail());
}

// Success only when the open, every write and the close succeed: a full disk shows at the close, and each failure
// is logged.
TEST(EvtRecord, WriteFailsWhenAnyStepFails) {
    CTempDir dir;
    Recorder rec;
    std::vector<uint8_t> big(9000);
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_MSG, (unsigned)big.size(), big.data(), true));
    EXPECT_TRUE(IEvt::RecordWrite(&rec, dir.FileW("ok.rec").c_str()));
    EXPECT_EQ(FileBytes(dir.File("ok.rec")).size(), 8u + 3 + 9000);
    for (std::u16string name : {dir.FileW("none/x.rec"), std::u16string(u"/dev/full")}) {
        CLogCapture log;
        EXPECT_FALSE(IEvt::RecordWrite(&rec, name.c_str()));
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

TEST(EvtRecord, AppendOverTheLimitChangesNothing) {
    Recorder rec(20);
    const uint32_t key[3] = {};
    ASSERT_TRUE(IEvt::RecordAppend(&rec, EVENT_KEY_DOWN, sizeof key, key, true));
    EXPECT_FALSE(IEvt::RecordAppend(&rec, EVENT_KEY_DOWN, sizeof key, key, true));
    EXPECT_EQ(rec.bytesUsed, 13u);
    EXPECT_TRUE(IEvt::RecordAppend(&rec, EVENT_RENDER, 4, key, true)); // exactly up to the limit
    EXPECT_EQ(rec.bytesUsed, 18u);
}

// Damaged or incomplete input stops the reading where it is; only an unknown id is logged.
TEST(EvtRecord, ReaderStopsAtDamagedOrIncompleteRecords) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char16_t* logged; // null: nothing
    } const cases[] = {
        {"unknown id", {48}, u"2:Event log file invalid: record id 48 is unknown"},
        {"unknown id with source", {0xFF, 1, 2}, u"2:Event log file invalid: record id 127 is unknown"},
        {"short fixed payload", {EVENT_RENDER, 1, 2, 3}, nullptr},
        {"missing length", {EVENT_MSG, 5}, nullptr},
        {"length past the end", {EVENT_MSG, 3, 0, 1, 2}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        const uint8_t* p = c.bytes.data();
        unsigned id, bytes;
        bool source;
        EXPECT_FALSE(IEvt::RecordRead(&p, p + c.bytes.size(), &id, &bytes, &source));
        EXPECT_EQ(p, c.bytes.data());
        std::vector<std::u16string> lines = log.Lines();
        if (c.logged)
            EXPECT_EQ(lines, std::vector<std::u16string>{c.logged});
        else
            EXPECT_TRUE(lines.empty());
    }
}

TEST(EvtRecord, HeaderMustNameThisBuild) {
    uint8_t header[8];
    auto check = [&](unsigned magic, unsigned build, unsigned bytes, unsigned* found) {
        for (unsigned i = 0; i < 4; ++i) {
            header[i] = (uint8_t)(magic >> 8 * i);
            header[4 + i] = (uint8_t)(build >> 8 * i);
        }
        const uint8_t* p = header;
        return IEvt::RecordCheckHeader(&p, header + bytes, found);
    };
    unsigned found = 1;
    EXPECT_TRUE(check(IEvt::RECORD_MAGIC, BuildGetNumber(), 8, &found));
    EXPECT_EQ(found, BuildGetNumber());
    EXPECT_FALSE(check(IEvt::RECORD_MAGIC, BuildGetNumber() - 1, 8, &found));
    EXPECT_EQ(found, BuildGetNumber() - 1);
    EXPECT_FALSE(check(IEvt::RECORD_MAGIC + 1, BuildGetNumber(), 8, &found));
    EXPECT_EQ(found, 0u);
    EXPECT_FALSE(check(IEvt::RECORD_MAGIC, BuildGetNumber(), 7, &found));
    EXPECT_EQ(found, 0u);
}

void CreateNothing(const EventHdr*, const void*) {}

// The file layer writes in the background: a record is whole once it ends with the program's quit.
bool WrittenWhole(std::vector<uint8_t>& file, const std::string& path) {
    file = FileBytes(path);
    return file.size() > 8 && file.back() == (EVENT_QUIT | IEvt::RECORD_ID_FLAG_SOURCE);
}

class EvtRecordContext : public testing::Test {
protected:
    FakeClock clock;
    CTempDir dir;
    EventContext* context = nullptr;

    // The input path as a fresh process has it: a quit an earlier test left there would end the context at its
    // first step.
    EvtRecordContext() {
        HeadlessInputReset();
        IEvt::BindContextsForTest(TEST_WORKER);
    }
    void TearDown() override {
        PropContextSet(nullptr);
        EventQuit();
        RunToEnd();
        IEvt::ResetForTest();
        IEvt::BindContextsForTest(0);
    }
    unsigned Step() {
        FakeClock::Advance(10);
        return EventScheduler(TimeGetMsReal(), TEST_WORKER);
    }
    void RunToEnd() {
        for (unsigned i = 0; i < 1000 && Step() != NO_WISH; ++i) {
        }
    }
};

TEST_F(EvtRecordContext, LiveContextWritesEveryDispatchedEventWhenItEnds) {
    std::u16string name = dir.FileW("play.rec");
    context = EventContextCreate(CreateNothing, 3, "abc", name.c_str());
    Step();
    const uint32_t payload = 7;
    ASSERT_TRUE(EventPostMsg(context, nullptr, 1, &payload, 4));
    Step();
    EventQuit();
    RunToEnd();

    std::vector<uint8_t> file;
    ASSERT_TRUE(WaitUntil([&] { return WrittenWhole(file, dir.File("play.rec")); }));
    const uint8_t* p = file.data();
    const uint8_t* term = p + file.size();
    unsigned build;
    ASSERT_TRUE(IEvt::RecordCheckHeader(&p, term, &build));
    std::string ids;
    unsigned id, bytes;
    bool source;
    while (const void* data = IEvt::RecordRead(&p, term, &id, &bytes, &source)) {
        EXPECT_TRUE(source);
        if (id == EVENT_CREATE) {
            EXPECT_EQ(memcmp((const uint8_t*)data + EVENT_CREATE_HEADER_BYTES, "abc", 3), 0);
        }
        ids += std::to_string(id) + ",";
    }
    EXPECT_EQ(p, term);
    // create; update, message, render, render result; the quit of the program.
    EXPECT_EQ(ids, "4,1,36,2,47,6,");
}

TEST_F(EvtRecordContext, RecordOverTheLimitIsAbandonedAndNoFileIsWritten) {
    std::u16string name = dir.FileW("big.rec");
    context = EventContextCreate(CreateNothing, 0, nullptr, name.c_str());
    Step();
    std::vector<uint8_t> data(EVENT_MSG_MAX_DATA);
    CLogCapture log;
    for (unsigned i = 0; i * EVENT_MSG_MAX_DATA < IEvt::RECORD_FILE_LIMIT + EVENT_MSG_MAX_DATA; ++i) {
        ASSERT_TRUE(EventPostMsg(context, nullptr, 1, data.data(), (unsigned)data.size()));
        Step();
    }
    EXPECT_FALSE(log.Lines().empty());
    EventQuit();
    RunToEnd();
    FILE* f = fopen(dir.File("big.rec").c_str(), "rb");
    EXPECT_FALSE(f);
    if (f) fclose(f);
}

} // namespace

namespace {

// What the handlers saw, as lines; the same handlers serve the recorded run and its replay.
std::vector<std::string> s_lines;
EventContext* s_active;
bool s_skewRender; // the replay renders something else

void Line(const EventHdr* hdr, const void* data) {
    std::string line = std::to_string(hdr->id) + ":";
    for (unsigned i = 0; i + 4 <= hdr->bytes && i < 16; i += 4) {
        uint32_t word;
        memcpy(&word, (const uint8_t*)data + i, 4);
        line += " " + std::to_string(word);
    }
    s_lines.push_back(line);
}
void OnTimer(const EventHdr* hdr, const void* data) {
    EventTimerMsg msg;
    memcpy(&msg, data, sizeof msg);
    (void)hdr;
    s_lines.push_back("timer " + std::to_string(msg.param));
}
void OnKey(const EventHdr* hdr, const void* data) {
    Line(hdr, data);
    EventTimerCreate(0.05f, OnTimer, (unsigned)s_lines.size());
}
void OnRender(const EventHdr* hdr, const void* data) {
    Line(hdr, data);
    uint32_t result[2] = {(uint32_t)s_lines.size(), TimeGetMs() + (s_skewRender ? 1 : 0)};
    memcpy(hdr->result, result, sizeof result);
}
void OnMismatch(const EventHdr* hdr, const void* data) {
    EXPECT_EQ(hdr->flags, 0u);
    uint32_t words[4];
    memcpy(words, data, sizeof words);
    s_lines.push_back("mismatch " + std::to_string(words[1]) + " " + std::to_string(words[3]));
}
void OnQuit(const EventHdr* hdr, const void*) {
    s_lines.push_back("quit flags " + std::to_string(hdr->flags));
}
void CreateReplayable(const EventHdr*, const void*) {
    s_active = EventContextGetActive();
    for (unsigned id : {EVENT_UPDATE, EVENT_MSG, EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_MOUSE_UP, EVENT_KEY_UP})
        EventRegister(id, Line, 0);
    EventRegister(EVENT_KEY_DOWN, OnKey, 0);
    EventRegister(EVENT_RENDER, OnRender, 0);
    EventRegister(EVENT_PLAYBACK_MISMATCH, OnMismatch, 0);
    EventRegister(EVENT_QUIT, OnQuit, 0);
}

// A window that hands every message to the OS input queue, as the render window does.
uintptr_t ForwardToInput(uint32_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    OsInputPostRaw(window, message, wParam, lParam);
    return 0;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}
std::vector<uint8_t> Header(unsigned build) {
    std::vector<uint8_t> bytes(8);
    for (unsigned i = 0; i < 4; ++i) {
        bytes[i] = (uint8_t)(IEvt::RECORD_MAGIC >> 8 * i);
        bytes[4 + i] = (uint8_t)(build >> 8 * i);
    }
    return bytes;
}

class EvtPlayback : public EvtRecordContext {
protected:
    std::string path = dir.File("run.rec");
    std::u16string pathW = dir.FileW("run.rec");

    EvtPlayback() {
        s_lines.clear();
        s_active = nullptr;
        s_skewRender = false;
    }
    void Input(unsigned id, std::vector<uint32_t> words) {
        IEvt::QueueAppendDefault(&IEvt::ContextFind(context)->posted, id, (unsigned)words.size() * 4, words.data(), 0,
                                 nullptr);
    }
    // A live run of the given steps, recorded, ended by the program's quit; returns its lines.
    std::vector<std::string> Record(unsigned steps, unsigned markStep) {
        context = EventContextCreate(CreateReplayable, 0, nullptr, pathW.c_str());
        Step();
        for (unsigned i = 1; i < steps; ++i) {
            if (i % 7 == 1) Input(EVENT_KEY_DOWN, {i % 50 + 1, 0, i % 3});
            if (i % 7 == 3) Input(EVENT_KEY_UP, {i % 50 + 1, 0, 0});
            if (i % 5 == 2) {
                float xy[2] = {(float)i / steps, 0.5f};
                uint32_t bits[2];
                memcpy(bits, xy, sizeof bits);
                Input(EVENT_MOUSE_MOVE, {5, 0, bits[0], bits[1], 0, 0});
            }
            if (i % 11 == 4) Input(EVENT_MOUSE_DOWN, {0, 0, 0, 0, 1, 0});
            if (i % 11 == 6) Input(EVENT_MOUSE_UP, {0, 0, 0, 0, 0, 0});
            if (i % 13 == 0) {
                const uint32_t data = i;
                EXPECT_TRUE(EventPostMsg(context, nullptr, 100 + i, &data, 4));
            }
            if (i == markStep) EventPostSyncMark(context, 3);
            Step();
        }
        EventQuit();
        RunToEnd();
        IEvt::ResetForTest();
        s_active = nullptr;
        std::vector<uint8_t> file;
        EXPECT_TRUE(WaitUntil([&] { return WrittenWhole(file, path); }));
        std::vector<std::string> lines;
        lines.swap(s_lines);
        return lines;
    }
};

TEST_F(EvtPlayback, RecordedRunReplaysToTheSameEventsAndRenderResults) {
    std::vector<std::string> live = Record(200, 90);
    ASSERT_EQ(live.back(), "quit flags 2");
    ASSERT_GT(live.size(), 400u);

    EventContextCreatePlayback(CreateReplayable, pathW.c_str());
    Step(); // takes the file
    Step(); // replays the create
    ASSERT_TRUE(s_active);
    EventPostSyncMark(s_active, 3); // reported before the replay reaches it: no wait
    unsigned steps = 2;
    while (Step() != NO_WISH && steps < 1000)
        ++steps;
    // The recorded quit is not replayed: the playback ends with its own, without the source flag.
    ASSERT_FALSE(s_lines.empty());
    EXPECT_EQ(s_lines.back(), "quit flags 0");
    s_lines.back() = live.back();
    EXPECT_EQ(s_lines, live);
}

TEST_F(EvtPlayback, RenderResultThatDiffersDispatchesAMismatch) {
    std::vector<std::string> live = Record(4, 0);
    s_skewRender = true;
    EventContextCreatePlayback(CreateReplayable, pathW.c_str());
    RunToEnd();
    unsigned mismatches = 0;
    for (const std::string& line : s_lines)
        if (line.rfind("mismatch ", 0) == 0) {
            ++mismatches;
            // recorded word 1 and live word 1 differ by the skew
            unsigned recorded = 0, replayed = 0;
            sscanf(line.c_str(), "mismatch %u %u", &recorded, &replayed);
            EXPECT_EQ(replayed, recorded + 1);
        }
    EXPECT_EQ(mismatches, 3u);
}

// While it waits, each step still pumps the window: what the user does meanwhile is queued, and dispatched
// before the next replayed render once the mark arrives.
TEST_F(EvtPlayback, ReplayWaitsAtAMarkUntilItIsReported) {
    std::vector<std::string> live = Record(6, 3);
    WndUseHeadless();
    IOsInput::GetQueue()->Reset();
    *IOsInput::GetMouse() = {};
    uint32_t window = WndCreate(u"replay", 0, 0, 0, 1000, 500, ForwardToInput, 0);
    EventContextCreatePlayback(CreateReplayable, pathW.c_str());
    for (unsigned i = 0; i < 10; ++i)
        Step();
    ASSERT_TRUE(s_active);
    std::vector<std::string> waiting = s_lines;
    ASSERT_LT(waiting.size(), live.size());
    WndHeadlessPost(window, WM_SIZE, 0, WinMakeLong(1000, 500));
    WndHeadlessPost(window, WM_MOUSEMOVE, 0, WinMakeLong(500, 0));
    for (unsigned i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(s_lines, waiting);                                            // still at the mark
    EXPECT_FALSE(IEvt::QueueIsEmpty(&IEvt::ContextFind(s_active)->posted)); // the move was pumped
    EventPostSyncMark(s_active, 3);
    RunToEnd();
    WndDestroy(window);
    // The playback's own move comes first, without the source flag, then the rest of the record.
    ASSERT_GT(s_lines.size(), waiting.size());
    std::string move = "32: 5 0 " + std::to_string(std::bit_cast<uint32_t>(0.5f)) + " ";
    EXPECT_EQ(s_lines[waiting.size()].rfind(move, 0), 0u) << s_lines[waiting.size()];
    s_lines.erase(s_lines.begin() + (long)waiting.size());
    // Its extra line changes what the later renders give (their first word counts lines): each mismatches.
    unsigned mismatches =
        (unsigned)std::erase_if(s_lines, [](const std::string& line) { return line.rfind("mismatch ", 0) == 0; });
    EXPECT_EQ(mismatches, 3u);
    s_lines.back() = live.back();
    EXPECT_EQ(s_lines, live);
}

TEST_F(EvtPlayback, FileOfOnlyTheHeaderQuitsAtTheSecondStep) {
    WriteFile(path, Header(BuildGetNumber()));
    EventContextCreatePlayback(CreateReplayable, pathW.c_str());
    EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(Step(), NO_WISH);
    EXPECT_TRUE(s_lines.empty());
}

// Damaged records are refused with a log line; the replay never reads past an unknown id.
TEST_F(EvtPlayback, DamagedRecordsAreSkippedOrStopTheReplay) {
    std::vector<uint8_t> bytes = Header(BuildGetNumber());
    const uint8_t records[] = {
        0x81, 10,   0,  0, 0,                                           // an update before the create
        0x84, 16,   0,  1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, // a create that claims 5 more bytes
        0x84, 16,   0,  1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // a sound create
        0x84, 16,   0,  1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // a second create
        0x81, 10,   0,  0, 0,                                           // an update
        0xA4, 2,    0,  0, 0,                                           // a message shorter than its header
        0x30, 0x81, 20, 0, 0, 0,                                        // an unknown id, then an update
    };
    bytes.insert(bytes.end(), records, records + sizeof records);
    WriteFile(path, bytes);
    CLogCapture log;
    EventContextCreatePlayback(CreateReplayable, pathW.c_str());
    RunToEnd();
    EXPECT_EQ(s_lines, (std::vector<std::string>{"1: 10", "quit flags 0"}));
    // The first step takes the records before the unknown id; the next finds nothing more to take.
    std::vector<std::u16string> lines;
    for (const std::u16string& line : log.Lines())
        if (line.rfind(u"2:Event log", 0) == 0) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::u16string>{
                         u"2:Event log file invalid: record id 48 is unknown",
                         u"2:Event log file invalid: record 1 of 4 bytes skipped",
                         u"2:Event log file invalid: record 4 of 16 bytes skipped",
                         u"2:Event log file invalid: record 4 of 16 bytes skipped",
                         u"2:Event log file invalid: record 36 of 2 bytes skipped",
                         u"2:Event log file invalid: record id 48 is unknown",
                     }));
}

using EvtPlaybackDeathTest = EvtPlayback;

// Set only in a death test's child, which crashes in the key handler in the way chosen.
enum class Crash { NONE, ASSERTION, FAULT };
Crash s_crash;

__attribute__((noinline, no_sanitize("address", "undefined"))) void WriteAt(uintptr_t address) {
    asm volatile("" : "+r"(address));
    *(volatile int*)address = 1;
}
void CrashOnKey(const EventHdr*, const void*) {
    if (s_crash == Crash::ASSERTION) FATAL("key reached");
    if (s_crash == Crash::FAULT) WriteAt(16);
}
void CreateCrashing(const EventHdr* hdr, const void* data) {
    CreateReplayable(hdr, data);
    EventContextSetMapId(7);
    EventRegister(EVENT_KEY_DOWN, CrashOnKey, 1);
}

// The 1-based index in the record file of its first record with this id.
unsigned FirstRecordOf(const std::string& path, unsigned wanted) {
    std::vector<uint8_t> file = FileBytes(path);
    const uint8_t* p = file.data();
    const uint8_t* term = p + file.size();
    unsigned build, id, bytes;
    if (!IEvt::RecordCheckHeader(&p, term, &build)) return 0;
    for (unsigned index = 1; IEvt::RecordRead(&p, term, &id, &bytes, nullptr); ++index)
        if (id == wanted) return index;
    return 0;
}

// Death tests fork without exec, so the child writes its report into the folder the parent reads. Whatever needs
// another thread (opening the record file) is done before the fork, and an alarm ends a child that hangs.
class EvtCrashDeathTest : public EvtPlayback {
protected:
    EvtCrashDeathTest() { s_crash = Crash::NONE; }
    ~EvtCrashDeathTest() override { s_crash = Crash::NONE; }
    std::string CrashReport(Crash crash, const char* summary) {
        testing::GTEST_FLAG(death_test_style) = "fast";
        EXPECT_DEATH(
            {
                alarm(60);
                IEd::ResetFoldersForTest();
                ErrorSetLogFolder(dir.PathW());
                ErrorSetDumpFolder(dir.PathW());
                s_crash = crash;
                RunToEnd();
            },
            summary);
        testing::GTEST_FLAG(death_test_style) = "threadsafe";
        std::vector<uint8_t> bytes = FileBytes(dir.File("Quillmere.log"));
        return std::string(bytes.begin(), bytes.end());
    }
};

// The live step names the map and the time since the context began: 3,725 s.
TEST_F(EvtCrashDeathTest, FaultInALiveStepAddsTheGameContext) {
    context = EventContextCreate(CreateCrashing, 0, nullptr, nullptr);
    Step();
    FakeClock::Advance(3725000 - 20);
    Input(EVENT_KEY_DOWN, {2, 0, 0});
    std::string report = CrashReport(Crash::FAULT, "Exception: c0000005");
    // interactive, created, dispatching an event with the source flag
    EXPECT_NE(report.find("*--> Game Context <--*\r\nMapId: 7\r\nFlags: 0x241\r\nElapsedTime: 01:02:05\r\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("*--> Playback <--*"), std::string::npos);
}

// A replay also names the record file and the record whose dispatch failed, counted from the file's start.
TEST_F(EvtCrashDeathTest, AssertionDuringAReplayNamesTheRecord) {
    Record(3, 0);
    unsigned keyRecord = FirstRecordOf(path, EVENT_KEY_DOWN);
    ASSERT_GT(keyRecord, 1u);
    EventContextCreatePlayback(CreateCrashing, pathW.c_str());
    Step(); // takes the file
    std::string report = CrashReport(Crash::ASSERTION, "Assertion: key reached");
    // interactive, playback, quits at the end, created, dispatching a replayed event with the source flag
    EXPECT_NE(report.find("*--> Game Context <--*\r\nMapId: 7\r\nFlags: 0x355\r\n"), std::string::npos) << report;
    std::string playback = "*--> Playback <--*\r\nFile: " + path + "\r\nRecord: " + std::to_string(keyRecord) +
                           " (event " + std::to_string(EVENT_KEY_DOWN) + ")\r\n";
    EXPECT_NE(report.find(playback), std::string::npos) << report;
}

TEST_F(EvtPlaybackDeathTest, FileThatIsNoRecordOfThisBuildEndsTheProgram) {
    WriteFile(path, Header(BuildGetNumber() - 1));
    std::string expected = "Incorrect build id for playback file '.*run.rec': found " +
                           std::to_string(BuildGetNumber() - 1) + ", expected " + std::to_string(BuildGetNumber());
    EXPECT_DEATH(EventContextCreatePlayback(CreateReplayable, pathW.c_str()), expected);
    std::vector<uint8_t> bad = Header(BuildGetNumber());
    bad[0] ^= 1;
    WriteFile(path, bad);
    EXPECT_DEATH(EventContextCreatePlayback(CreateReplayable, pathW.c_str()), "Invalid playback file");
    std::u16string missing = dir.FileW("missing.rec");
    EXPECT_DEATH(EventContextCreatePlayback(CreateReplayable, missing.c_str()), "Failed to open playback file");
}

} // namespace

} // namespace evt_record_test
