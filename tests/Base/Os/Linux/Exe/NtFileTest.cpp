/*
 * Runs file operations against a real file in a temporary folder and checks ids, notifications,
 * errors and the bytes themselves. Each test opens the file through the fixture, which installs a
 * hook that logs disk operations and can hold reads or make a transfer fail. The hook and the
 * notification callback append to one locked event list, so the order of disk work and
 * notifications can be compared afterwards. Tests set the gate and the failure settings before
 * they issue the operation these should affect, then wait on its id before reading the list.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/Nt/NtLocal.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace {

constexpr unsigned MIB = 1048576;

// What happened, in order: "h<type>@<offset>/<bytes>" when a disk transfer or flush starts, "n<kind>:<user
// data>:<error>" for each notification.
std::mutex s_eventLock;
std::vector<std::string> s_events;

// The lock is needed because disk work and notifications can add events while the test thread
// reads the list.
void AddEvent(const std::string& event) {
    std::lock_guard<std::mutex> guard(s_eventLock);
    s_events.push_back(event);
}

void ClearEvents() {
    std::lock_guard<std::mutex> guard(s_eventLock);
    s_events.clear();
}

// Returns a copy, so a test can search a fixed snapshot while later operations still append.
std::vector<std::string> Events() {
    std::lock_guard<std::mutex> guard(s_eventLock);
    return s_events;
}

// Gives events.size() for a missing event. A result below size() therefore means present, and a
// missing event compares as later than every present one.
size_t IndexOf(const std::vector<std::string>& events, const std::string& event) {
    return (size_t)(std::find(events.begin(), events.end(), event) - events.begin());
}

// Kinds as the tests meet them: 0 flush, 1 read, 2 mark, 3 write. User data is a small number cast
// to a pointer, so (void*)5 on a read that succeeds is logged as "n1:5:0". The param check proves
// that the pointer given at open comes back.
unsigned RecordNotify(NtFile*, unsigned kind, void** userData, void** param, unsigned error) {
    EXPECT_EQ(*param, (void*)&s_events);
    AddEvent("n" + std::to_string(kind) + ":" + std::to_string((uintptr_t)*userData) + ":" + std::to_string(error));
    return 1;
}

// Reads are held at the gate while it is closed; an error can be injected by offset.
std::atomic<bool> s_gateOpen{true};
std::atomic<int> s_failErrno;
std::atomic<uint64_t> s_failOffset;
// Counts down with each injected failure; at 0 the errno and offset above have no effect, so SetUp
// need not reset them.
std::atomic<int> s_failTimes;
// Transfers of more bytes than this fail with ENOMEM. ~0u turns it off, since no unsigned value is
// greater.
std::atomic<unsigned> s_failAbove{~0u};

// Returns the errno value to inject, or 0 to let the operation go on.
int TestHook(unsigned opType, uint64_t offset, unsigned bytes) {
    // Logged before the gate, so a test can wait until a read has arrived here and is being held.
    AddEvent("h" + std::to_string(opType) + "@" + std::to_string(offset) + "/" + std::to_string(bytes));
    if (opType == INt::OP_FILE_READ) {
        while (!s_gateOpen)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    // Comes before the counted failure, so a transfer refused for its size does not use up one of
    // s_failTimes.
    if (bytes > s_failAbove) return ENOMEM;
    // A flush reports offset 0, so without the type check it would take a failure meant for a
    // transfer at offset 0.
    if (s_failTimes > 0 && offset == s_failOffset && opType != INt::OP_FILE_FLUSH) {
        --s_failTimes;
        return s_failErrno;
    }
    return 0;
}

// Fixture that gives each test its own folder and path, an empty event list, an open gate and no
// pending failures.
class NtFileTest : public testing::Test {
protected:
    void SetUp() override {
        ClearEvents();
        s_gateOpen = true;
        s_failTimes = 0;
        s_failAbove = ~0u;
        INt::FileSetHookForTest(TestHook);
        m_path = m_dir.FileW("data.bin");
    }
    void TearDown() override { INt::FileSetHookForTest(nullptr); }

    NtFile* Open(unsigned flags, unsigned* error) {
        return IoFileOpen(m_path.c_str(), RecordNotify, error, flags, &s_events, nullptr, nullptr);
    }
    // The temporary stream is closed at the end of the statement, so the bytes can be read by the
    // next line. Existing content is replaced.
    void WriteFile(const std::string& bytes) { std::ofstream(m_dir.File("data.bin"), std::ios::binary) << bytes; }
    // Counts hook events and notifications together, so the caller must know which ones can have
    // come by then.
    void WaitForEvents(size_t count) {
        ASSERT_TRUE(WaitUntil([&] { return Events().size() >= count; }));
    }

    CTempDir m_dir;
    std::u16string m_path;
};

TEST_F(NtFileTest, OperationsNotifyInIssueOrderAndMarksFollowThem) {
    // error and size start with values the open must overwrite: 99 is not a success code and the
    // new file is empty.
    unsigned error = 99;
    uint64_t size = 1;
    NtFile* file = IoFileOpen(m_path.c_str(), RecordNotify, &error, IO_FILE_OPEN_WRITE, &s_events, &size, nullptr);
    ASSERT_TRUE(file);
    EXPECT_EQ(error, FILE_SUCCESS);
    EXPECT_EQ(size, 0u);

    char out[6] = "hello";
    char in[6] = {};
    // The gate holds only reads, so the synchronous write below can finish while it is closed. The
    // read then stays pending and keeps both marks behind it.
    s_gateOpen = false;
    unsigned write = IoFileWrite(file, 0, out, 5, IO_FILE_RW_SYNC, nullptr);
    unsigned read = IoFileRead(file, 0, in, 5, IO_FILE_RW_NOTIFY, (void*)1);
    unsigned mark1 = IoFileNotify(file, true, (void*)2);
    unsigned mark2 = IoFileNotify(file, true, (void*)3);
    EXPECT_NE(write, 0u);
    EXPECT_EQ(read, write + 1);
    // A timeout of 0 only asks: mark2 cannot be done while the read before it is held.
    EXPECT_EQ(IoFileWaitOp(file, mark2, 0), 0u);
    s_gateOpen = true;
    EXPECT_EQ(IoFileWaitOp(file, mark2, EXE_INFINITE), 1u);
    // mark1 was issued before mark2, so once mark2 is done it must be done too, without waiting.
    EXPECT_EQ(IoFileWaitOp(file, mark1, 0), 1u);

    std::vector<std::string> events = Events();
    std::vector<std::string> notes;
    for (const std::string& event : events) {
        if (event[0] == 'n') notes.push_back(event);
    }
    // The write is missing here because it was issued without IO_FILE_RW_NOTIFY.
    EXPECT_EQ(notes, (std::vector<std::string>{"n1:1:0", "n2:2:0", "n2:3:0"}));
    EXPECT_STREQ(in, "hello");
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(NtFileTest, FlushRunsOnlyAfterTheReadsBeforeItAndIssuesWritesMadeMeanwhile) {
    WriteFile("abcdefgh");
    unsigned error;
    NtFile* file = Open(IO_FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    // Both reads may be in flight together, so each needs its own buffer, which must live until
    // the read has ended.
    char in1[4], in2[4];
    s_gateOpen = false;
    IoFileRead(file, 0, in1, 4, IO_FILE_RW_NOTIFY, (void*)1);
    IoFileRead(file, 4, in2, 4, IO_FILE_RW_NOTIFY, (void*)2);
    IoFileFlush(file, IO_FILE_DONT_TRUNCATE, true, (void*)3);
    // Issued while the flush still waits for the reads, so it must be queued behind the flush. It
    // appends at offset 8, the end of the file.
    unsigned write = IoFileWrite(file, 8, "ij", 2, IO_FILE_RW_NOTIFY, (void*)4);
    WaitForEvents(2); // both reads reached the disk and wait there
    std::vector<std::string> held = Events();
    EXPECT_EQ(IndexOf(held, "h7@0/0"), held.size()); // no flush yet
    EXPECT_EQ(IndexOf(held, "h4@8/2"), held.size()); // nor the write behind it

    s_gateOpen = true;
    // The write is the last operation, so its completion means that the reads and the flush are
    // over as well.
    EXPECT_EQ(IoFileWaitOp(file, write, EXE_INFINITE), 1u);
    std::vector<std::string> events = Events();
    size_t flush = IndexOf(events, "h7@0/0");
    // Presence is checked first: a missing flush would have the index size() and pass the two
    // checks that the reads came before it.
    ASSERT_LT(flush, events.size());
    EXPECT_LT(IndexOf(events, "n1:1:0"), flush);
    EXPECT_LT(IndexOf(events, "n1:2:0"), flush);
    EXPECT_LT(flush, IndexOf(events, "h4@8/2"));
    EXPECT_LT(flush, IndexOf(events, "n0:3:0"));
    EXPECT_LT(IndexOf(events, "n3:4:0"), events.size());
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(NtFileTest, WaitForARetiredIdAnswersAtOnceAcrossTheWrap) {
    WriteFile("abcd");
    unsigned error;
    NtFile* file = Open(0, &error);
    ASSERT_TRUE(file);
    // The next id is one above the value set: 0xFFFFFFFE gives 0xFFFFFFFF, and the one after that
    // skips 0 and gives 1.
    INt::FileSetNextIdForTest(file, 0xFFFFFFFE);
    char in[2][4]; // both reads may be in flight at once
    unsigned last = IoFileRead(file, 0, in[0], 4, 0, nullptr);
    unsigned wrapped = IoFileRead(file, 0, in[1], 4, 0, nullptr);
    EXPECT_EQ(last, 0xFFFFFFFFu);
    EXPECT_EQ(wrapped, 1u); // 0 is never an id
    EXPECT_EQ(IoFileWaitOp(file, wrapped, EXE_INFINITE), 1u);
    // As a plain number 0xFFFFFFFF is greater than 1, yet it is the older id. The wait must
    // compare across the wrap, or it would report a finished read as pending.
    EXPECT_EQ(IoFileWaitOp(file, last, 0), 1u);
    EXPECT_EQ(IoFileWaitOp(file, wrapped, 0), 1u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(NtFileTest, ResourceErrorSplitsTenMiBIntoPiecesAndNotifiesOnce) {
    std::string content(10 * MIB, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (char)(i * 7 + i / 4096);
    WriteFile(content);
    unsigned error;
    NtFile* file = Open(0, &error);
    ASSERT_TRUE(file);

    // The comparison is strict: 10 MiB is refused, while pieces of exactly 4 MiB pass. The read is
    // thus cut into 4 + 4 + 2 MiB at offsets 0, 4194304 and 8388608.
    s_failAbove = 4 * MIB; // the whole transfer meets a resource error
    s_failErrno = EAGAIN;  // and the last piece once more, which goes to the retry path
    s_failOffset = 8 * MIB;
    s_failTimes = 1;
    std::vector<char> buffer(10 * MIB);
    unsigned id = IoFileRead(file, 0, buffer.data(), 10 * MIB, IO_FILE_RW_NOTIFY, (void*)5);
    EXPECT_EQ(IoFileWaitOp(file, id, EXE_INFINITE), 1u);

    std::vector<std::string> events = Events();
    std::vector<std::string> transfers, notes;
    for (const std::string& event : events)
        (event[0] == 'h' ? transfers : notes).push_back(event);
    ASSERT_FALSE(transfers.empty());
    EXPECT_EQ(transfers[0], "h3@0/10485760");
    // The whole transfer must come first, but the pieces may reach the disk in any order, so only
    // they are sorted.
    std::sort(transfers.begin() + 1, transfers.end());
    // The piece at 8388608 appears twice, once for the injected EAGAIN and once for the retry that
    // succeeds.
    EXPECT_EQ(transfers, (std::vector<std::string>{"h3@0/10485760", "h3@0/4194304", "h3@4194304/4194304",
                                                   "h3@8388608/2097152", "h3@8388608/2097152"}));
    EXPECT_EQ(notes, (std::vector<std::string>{"n1:5:0"}));
    EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin()));
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// An errno value for the hook to inject and the kind of transfer that meets it.
struct DiskErrorCase {
    int osError;
    unsigned opType;
};
constexpr DiskErrorCase kDiskErrors[] = {
    {EIO, INt::OP_FILE_READ},
    {EIO, INt::OP_FILE_WRITE},
    {ENOSPC, INt::OP_FILE_WRITE}, // a full disk
    {EDQUOT, INt::OP_FILE_WRITE},
};

TEST_F(NtFileTest, DiskErrorsReachTheCallerAndAreLogged) {
    WriteFile("abcd");
    unsigned error;
    NtFile* file = Open(IO_FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    LogQueue* queue = LogQueueCreate(0);
    for (const DiskErrorCase& c : kDiskErrors) {
        SCOPED_TRACE(c.osError);
        // All cases use user data 9, so a notification left from an earlier write could satisfy
        // the check of a later one.
        ClearEvents();
        s_failErrno = c.osError;
        s_failOffset = 0;
        s_failTimes = 1;
        char buffer[4] = {'w', 'x', 'y', 'z'};
        bool write = c.opType == INt::OP_FILE_WRITE;
        unsigned id = write ? IoFileWrite(file, 0, buffer, 4, IO_FILE_RW_NOTIFY, (void*)9)
                            : IoFileRead(file, 0, buffer, 4, IO_FILE_RW_NOTIFY, (void*)9);
        EXPECT_EQ(IoFileWaitOp(file, id, EXE_INFINITE), 1u);
        std::vector<std::string> events = Events();
        // Whatever the errno value, the notification carries error 3.
        EXPECT_LT(IndexOf(events, std::string(write ? "n3" : "n1") + ":9:3"), events.size());
        // A failed read clears the caller's buffer, so the "wxyz" put there beforehand must be
        // gone.
        if (!write) {
            EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
        }
    }

    // Synchronous: the caller learns it from ExeIoGetLastError.
    s_failErrno = ENOSPC;
    s_failOffset = 0;
    s_failTimes = 1;
    IoFileWrite(file, 0, "q", 1, IO_FILE_RW_SYNC, nullptr);
    EXPECT_EQ(ExeIoGetLastError(), 3u);

    // Reading past the end of a buffered file: the rest is zero, and it is an error.
    char tail[8];
    // Filled with a value other than zero, so that zeros found later must come from the read.
    memset(tail, 0xCC, sizeof tail);
    IoFileRead(file, 2, tail, 8, IO_FILE_RW_SYNC, nullptr);
    EXPECT_EQ(ExeIoGetLastError(), 3u);
    // The file still holds "abcd", as none of the failed writes changed it. From offset 2 that
    // leaves "cd", and the other 6 of the 8 bytes are zeroed.
    EXPECT_EQ(std::string(tail, 8), std::string("cd") + std::string(6, '\0'));

    unsigned lines = 0;
    unsigned type;
    while (const char16_t* text = LogQueueGet(queue, &type)) {
        char line[1024];
        StrUnicodeToAnsi(line, text, sizeof line);
        if (std::string(line).rfind("Disk ", 0) == 0) {
            EXPECT_EQ(type, (unsigned)LOG_TYPE_ERROR);
            ++lines;
        }
    }
    LogQueueDestroy(queue);
    // Four table cases, the synchronous write and the read past the end give one line each.
    EXPECT_EQ(lines, 6u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(NtFileTest, UnbufferedReadAtTheEndZeroesTheRest) {
    unsigned error;
    NtFile* file = Open(IO_FILE_OPEN_WRITE | IO_FILE_OPEN_UNBUFFERED, &error);
    ASSERT_TRUE(file);
    unsigned sector = IoFileGetSectorSize(file);
    // Unbuffered transfers work in whole sectors, so the buffer is aligned to the sector size and
    // its length is a multiple of it.
    char* buffer = (char*)aligned_alloc(sector, 2 * sector);
    memset(buffer, 'a', sector);
    IoFileWrite(file, 0, buffer, sector, IO_FILE_RW_SYNC, nullptr);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    // Cuts the file in the middle of its only sector, so the read below meets the end partway
    // through a sector.
    ASSERT_EQ(truncate(m_dir.File("data.bin").c_str(), sector / 2), 0);

    file = Open(IO_FILE_OPEN_UNBUFFERED, &error);
    ASSERT_TRUE(file);
    memset(buffer, 0xCC, 2 * sector);
    unsigned id = IoFileRead(file, 0, buffer, 2 * sector, IO_FILE_RW_NOTIFY, (void*)1);
    EXPECT_EQ(IoFileWaitOp(file, id, EXE_INFINITE), 1u);
    // Error 0, unlike the buffered read past the end, which reports 3. back() relies on the wait
    // returning only after the notification was made.
    EXPECT_EQ(Events().back(), "n1:1:0");
    EXPECT_EQ(std::string(buffer, sector / 2), std::string(sector / 2, 'a'));
    // With a sector of 4096 the file has 2048 bytes; the other 6144 of the 8192 requested must be
    // zero.
    EXPECT_EQ(std::string(buffer + sector / 2, sector + sector / 2), std::string(sector + sector / 2, '\0'));
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    free(buffer);
}

TEST_F(NtFileTest, FlushTruncatesAndCloseCuts) {
    WriteFile(std::string(100, 'x'));
    unsigned error;
    NtFile* file = Open(IO_FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    // The second argument is the size to cut the file to, here from 100 to 60 bytes;
    // IO_FILE_DONT_TRUNCATE leaves the size alone.
    unsigned id = IoFileFlush(file, 60, false, nullptr);
    EXPECT_EQ(IoFileWaitOp(file, id, EXE_INFINITE), 1u);
    // Close takes a size too, so the reopened file must have 10 bytes.
    IoFileClose(file, 10);
    uint64_t size = 0;
    file = IoFileOpen(m_path.c_str(), RecordNotify, &error, 0, &s_events, &size, nullptr);
    ASSERT_TRUE(file);
    EXPECT_EQ(size, 10u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST_F(NtFileTest, CloseEndsSharingWhileATransferIsInFlight) {
    WriteFile("abcd");
    unsigned error;
    NtFile* file = Open(IO_FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    char in[4];
    s_gateOpen = false;
    IoFileRead(file, 0, in, 4, 0, nullptr);
    WaitForEvents(1); // the read is at the disk
    // Must return while the read is still held: the gate opens only further down, so a close that
    // waited for the read would hang the test.
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);

    NtFile* again = Open(IO_FILE_OPEN_WRITE, &error);
    // Does not end the test on failure: the gate must still be opened and the read finished,
    // because it writes into a buffer on this stack.
    EXPECT_TRUE(again);
    EXPECT_EQ(error, FILE_SUCCESS);
    s_gateOpen = true;
    // The handle is closed and can no longer be waited on, so the counter of read bytes falling to
    // zero shows that the read has ended.
    EXPECT_TRUE(WaitUntil([] { return !ExeGetPerfCounter(EXE_PERF_FILE_READ_BYTES); }));
    EXPECT_EQ(std::string(in, 4), "abcd");
    if (again) IoFileClose(again, IO_FILE_DONT_TRUNCATE);
}

// exists says whether the file is there before the open; opens and error are the expected results.
// An open can succeed and still report an error.
struct OpenCase {
    const char* name;
    bool exists;
    unsigned flags;
    bool opens;
    unsigned error;
};
constexpr OpenCase kOpenCases[] = {
    {"read-write", true, 0, true, FILE_SUCCESS},
    {"read only asked", true, IO_FILE_OPEN_READONLY, true, 5}, // the error says why there is no write access
    {"missing", false, 0, false, 2},
    {"missing, no create", false, IO_FILE_OPEN_WRITE | IO_FILE_OPEN_NO_CREATE, false, 2},
    {"created", false, IO_FILE_OPEN_WRITE, true, FILE_SUCCESS},
};

TEST_F(NtFileTest, OpenReportsWhyWriteAccessWasRefused) {
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.name);
        // Removes what the case before left or created, so that exists alone decides whether there
        // is a file.
        unlink(m_dir.File("data.bin").c_str());
        if (c.exists) WriteFile("abc");
        unsigned error = 99;
        NtFile* file = Open(c.flags, &error);
        EXPECT_EQ(file != nullptr, c.opens);
        EXPECT_EQ(error, c.error);
        if (file) IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    }

    // Another handle that shares only reading: write access is refused as in use, reading is granted.
    WriteFile("abc");
    unsigned error;
    NtFile* reader = Open(IO_FILE_OPEN_READONLY, &error);
    ASSERT_TRUE(reader);
    // Flags 0 ask for write access but accept reading alone, so this opens with error 5. With
    // IO_FILE_OPEN_WRITE, below, the same refusal makes the open fail.
    NtFile* second = Open(0, &error);
    ASSERT_TRUE(second);
    EXPECT_EQ(error, 5u);
    EXPECT_FALSE(Open(IO_FILE_OPEN_WRITE, &error));
    EXPECT_EQ(error, 5u);
    IoFileClose(second, IO_FILE_DONT_TRUNCATE);
    IoFileClose(reader, IO_FILE_DONT_TRUNCATE);

    // Write access refused as on read-only media: reading is granted and the error says access denied.
    // Permission bits do not bind root, for whom a read-only kernel attribute stands in.
    std::ofstream(m_dir.File("readonly.bin")) << "abc";
    ASSERT_EQ(chmod(m_dir.File("readonly.bin").c_str(), 0444), 0);
    std::u16string readOnly = geteuid() ? m_dir.FileW("readonly.bin") : u"/sys/kernel/uevent_seqnum";
    NtFile* refused = IoFileOpen(readOnly.c_str(), RecordNotify, &error, 0, &s_events, nullptr, nullptr);
    ASSERT_TRUE(refused);
    EXPECT_EQ(error, 4u);
    IoFileClose(refused, IO_FILE_DONT_TRUNCATE);
    EXPECT_FALSE(IoFileOpen(readOnly.c_str(), RecordNotify, &error, IO_FILE_OPEN_WRITE, &s_events, nullptr, nullptr));
    EXPECT_EQ(error, 4u);

    // A folder is not a file.
    std::u16string folder(m_dir.PathW());
    folder.pop_back();
    EXPECT_FALSE(IoFileOpen(folder.c_str(), RecordNotify, &error, 0, &s_events, nullptr, nullptr));
    // Only failure is required here, not a particular code.
    EXPECT_NE(error, FILE_SUCCESS);
}

// EXPECT_DEATH runs its statement in a child process, so the failed check ends only the child and
// the file opened here stays usable. The patterns are regular expressions, hence the escaped
// parentheses and bars.
TEST_F(NtFileTest, WrongFlagsAreFatal) {
    unsigned error;
    EXPECT_DEATH(Open(IO_FILE_OPEN_WRITE | IO_FILE_OPEN_READONLY, &error), "\\(flags & FLAGS\\) != FLAGS");
    WriteFile("abcd");
    NtFile* file = Open(0, &error);
    ASSERT_TRUE(file);
    char in[4];
    // A transfer is either notified or synchronous; asking for both is refused.
    EXPECT_DEATH(IoFileRead(file, 0, in, 4, IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC, nullptr),
                 "\\(flags & \\(IO_FILE_RW_NOTIFY\\|IO_FILE_RW_SYNC\\)\\) != "
                 "\\(IO_FILE_RW_NOTIFY\\|IO_FILE_RW_SYNC\\)");
    // A transfer of zero bytes is refused as well.
    EXPECT_DEATH(IoFileRead(file, 0, in, 0, 0, nullptr), "bytes");
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

} // namespace
