/*
 * Tests the log, which passes a message to memory queues and to open files. A queue has its own
 * read position, and a message is held while some queue still has to read it; Drain empties a
 * queue into "type:text" entries, where Debug is 0, Perf 1, Error 2 and Fatal 3. Files are known
 * by small numbers and get one line per message with the type spelt out. Queues, files and the
 * time source are shared by the process, so the tests destroy or close what they open, or the next
 * test would see it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Support/TempDir.h"

namespace {

std::string Narrow(const char16_t* text) {
    // Large enough for a full log text: 1023 UTF-16 units take at most 3 bytes each in UTF-8, or
    // 3069 bytes.
    char buffer[4096];
    StrUnicodeToAnsi(buffer, text, sizeof buffer);
    return buffer;
}

// Everything a queue still has to give, as "type:text" entries.
std::vector<std::string> Drain(LogQueue* queue) {
    // Narrow copies a text before the next LogQueueGet, so nothing here relies on the pointer for
    // longer. At the end of the queue the type must be LOG_TYPE_NONE.
    std::vector<std::string> messages;
    unsigned type;
    while (const char16_t* text = LogQueueGet(queue, &type))
        messages.push_back(std::to_string(type) + ":" + Narrow(text));
    EXPECT_EQ(type, (unsigned)LOG_TYPE_NONE);
    return messages;
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty string, which then fails the comparison with the
    // expected lines.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

using Lines = std::vector<std::string>;

} // namespace

TEST(Log, QueuesReadFromTheirStartOrFromAllHeld) {
    LogMsg(LOG_TYPE_ERROR, u"kept by nobody");
    LogQueue* startup = LogQueueCreate(0);
    LogMsg(LOG_TYPE_DEBUG, u"one %d", 1);
    LogQueue* later = LogQueueCreate(0);
    LogMsgA(LOG_TYPE_PERF, "two %s", "2");
    // startup has not read "one" yet, so it is still held and LOG_QUEUE_FROM_START reaches back to
    // it. later was created with 0 and begins with "two".
    LogQueue* all = LogQueueCreate(LOG_QUEUE_FROM_START);
    LogMsg(LOG_TYPE_FATAL, u"three");

    EXPECT_EQ(Drain(later), (Lines{"1:two 2", "3:three"}));
    EXPECT_EQ(Drain(all), (Lines{"0:one 1", "1:two 2", "3:three"}));
    LogMsg(LOG_TYPE_ERROR, u"four");
    EXPECT_EQ(Drain(all), (Lines{"2:four"}));
    // Reading through the other queues took nothing from this one: it still gets the four messages
    // in order.
    EXPECT_EQ(Drain(startup), (Lines{"0:one 1", "1:two 2", "3:three", "2:four"}));
    EXPECT_EQ(Drain(later), (Lines{"2:four"}));

    LogQueueDestroy(later);
    LogQueueDestroy(all);
    LogQueueDestroy(startup);
    // With no queue left nothing is kept, so a new queue starts empty.
    LogMsg(LOG_TYPE_ERROR, u"after the last queue");
    LogQueue* fresh = LogQueueCreate(LOG_QUEUE_FROM_START);
    EXPECT_TRUE(Drain(fresh).empty());
    LogQueueDestroy(fresh);
}

TEST(Log, QueueTextStaysValidWhileAnotherQueueReads) {
    LogQueue* a = LogQueueCreate(0);
    LogQueue* b = LogQueueCreate(0);
    LogMsg(LOG_TYPE_ERROR, u"first");
    LogMsg(LOG_TYPE_ERROR, u"second");
    unsigned type;
    // held points to the log's own text, not to a copy, so the log must keep that message while it
    // is a's current one.
    const char16_t* held = LogQueueGet(a, &type);
    // b passes both messages, which trims what nobody needs; a's current text must survive it.
    EXPECT_EQ(Drain(b).size(), 2u);
    EXPECT_EQ(Narrow(held), "first");
    EXPECT_EQ(Narrow(LogQueueGet(a, &type)), "second");
    LogQueueDestroy(b);
    EXPECT_EQ(LogQueueGet(a, &type), nullptr);
    LogQueueDestroy(a);
}

TEST(Log, ReservedQueueIsOnlyOne) {
    LogQueue* reserved = LogQueueCreate(LOG_QUEUE_RESERVED);
    ASSERT_NE(reserved, nullptr);
    // A second reserved queue is refused with null, not with an assertion, until the first is
    // destroyed.
    EXPECT_EQ(LogQueueCreate(LOG_QUEUE_RESERVED), nullptr);
    LogMsg(LOG_TYPE_ERROR, u"seen");
    EXPECT_EQ(Drain(reserved), (Lines{"2:seen"}));
    LogQueueDestroy(reserved);
    LogQueue* again = LogQueueCreate(LOG_QUEUE_RESERVED);
    EXPECT_NE(again, nullptr);
    LogQueueDestroy(again);
}

TEST(Log, TextsAreCutAndConverted) {
    LogQueue* queue = LogQueueCreate(0);
    std::u16string wide(2000, u'w');
    LogMsg(LOG_TYPE_ERROR, u"%s", wide.c_str());
    LogMsgA(LOG_TYPE_ERROR, "%s", std::string(2000, 'n').c_str());
    // The two bytes C3 A9 are one character in UTF-8. They must survive the way into the 16-bit
    // text and back.
    LogMsgA(LOG_TYPE_ERROR, "caf\xC3\xA9 %d%%", 5);
    Lines messages = Drain(queue);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "2:" + std::string(1023, 'w'));
    EXPECT_EQ(messages[1], "2:" + std::string(1023, 'n'));
    EXPECT_EQ(messages[2], "2:caf\xC3\xA9 5%");
    LogQueueDestroy(queue);
}

TEST(Log, FileLinesNameTheType) {
    CTempDir dir;
    unsigned file = LogFileOpen(dir.FileW("a.log").c_str());
    ASSERT_EQ(file, 1u);
    LogMsg(LOG_TYPE_DEBUG, u"d");
    LogMsg(LOG_TYPE_PERF, u"p");
    LogMsgA(LOG_TYPE_ERROR, "e %u", 7u);
    LogMsg(LOG_TYPE_FATAL, u"f");
    // Close before reading, so that the lines are sure to be in the file.
    LogFileClose(file);
    EXPECT_EQ(ReadFile(dir.File("a.log")), "Debug: d\nPerf: p\nError: e 7\nFatal: f\n");
    LogMsg(LOG_TYPE_ERROR, u"after closing");
    EXPECT_EQ(ReadFile(dir.File("a.log")), "Debug: d\nPerf: p\nError: e 7\nFatal: f\n");
    // The directory does not exist. 0 means failure, which is why file numbers start at 1.
    EXPECT_EQ(LogFileOpen(dir.FileW("missing/b.log").c_str()), 0u);
}

// The log may hold what the player typed: it is created for its owner alone, and an older one readable by others
// becomes private when it is opened again.
TEST(Log, FileIsPrivate) {
    CTempDir dir;
    // The temporary stream closes at the end of this statement, so "old" is on disk before the
    // mode is changed.
    std::ofstream(dir.File("old.log")) << "old";
    // Set explicitly, because the mode of a newly created file depends on the umask.
    ASSERT_EQ(chmod(dir.File("old.log").c_str(), 0644), 0);
    for (const char* name : {"new.log", "old.log"}) {
        SCOPED_TRACE(name);
        unsigned file = LogFileOpen(dir.FileW(name).c_str());
        ASSERT_NE(file, 0u);
        LogFileClose(file);
        struct stat st;
        ASSERT_EQ(stat(dir.File(name).c_str(), &st), 0);
        // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
        // The size of 0 below shows that opening also discards the old content.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
    }
}

// Closing one file keeps the numbers of the others, so each number closes the file it was given for.
TEST(Log, FileNumbersStayWhenAnotherCloses) {
    CTempDir dir;
    unsigned a = LogFileOpen(dir.FileW("a.log").c_str());
    unsigned b = LogFileOpen(dir.FileW("b.log").c_str());
    unsigned c = LogFileOpen(dir.FileW("c.log").c_str());
    ASSERT_EQ(a, 1u);
    ASSERT_EQ(b, 2u);
    ASSERT_EQ(c, 3u);
    LogMsg(LOG_TYPE_ERROR, u"all");
    LogFileClose(a);
    LogMsg(LOG_TYPE_ERROR, u"b and c");
    LogFileClose(c);
    LogMsg(LOG_TYPE_ERROR, u"b only");
    // This must come before the next open: d is given number 1 again, and closing a after that
    // would close d.
    LogFileClose(a); // already closed: ignored
    LogFileClose(9);
    unsigned d = LogFileOpen(dir.FileW("d.log").c_str());
    EXPECT_EQ(d, 1u); // the free number is taken again
    LogMsg(LOG_TYPE_ERROR, u"b and d");
    LogFileClose(b);
    LogFileClose(d);
    EXPECT_EQ(ReadFile(dir.File("a.log")), "Error: all\n");
    EXPECT_EQ(ReadFile(dir.File("b.log")), "Error: all\nError: b and c\nError: b only\nError: b and d\n");
    EXPECT_EQ(ReadFile(dir.File("c.log")), "Error: all\nError: b and c\n");
    EXPECT_EQ(ReadFile(dir.File("d.log")), "Error: b and d\n");
}

namespace {
// Clock under the test's control, in milliseconds; it moves only when the test changes it.
unsigned s_fakeMs;
unsigned FakeMs() {
    return s_fakeMs;
}
} // namespace

TEST(Log, OnceIsSilentForTenSeconds) {
    // 4096 ms before the 32-bit tick wraps. Adding 9999 gives 5903, so the elapsed time comes out
    // right only as an unsigned difference.
    s_fakeMs = 0xFFFFF000; // the tick wraps within the window
    LogSetTimeProc(FakeMs);
    LogQueue* queue = LogQueueCreate(0);
    const char* file = __FILE__;
    LogMsgOnce(LOG_TYPE_ERROR, file, 10, u"disk %d%% full", 90);
    LogMsgOnce(LOG_TYPE_ERROR, file, 10, u"disk %d%% full", 90);
    // Silent although the type and the character width differ: file, line and finished text decide
    // what counts as a repeat.
    LogMsgOnceA(LOG_TYPE_DEBUG, file, 10, "disk %d%% full", 90);
    LogMsgOnce(LOG_TYPE_ERROR, file, 11, u"disk 90%% full"); // another line
    LogMsgOnce(LOG_TYPE_ERROR, file, 10, u"disk 91%% full"); // another text
    s_fakeMs += 9999;
    // Still silent at 9999 ms. It does not restart the window either, for 1 ms later the same
    // message is logged again.
    LogMsgOnce(LOG_TYPE_ERROR, file, 10, u"disk 90%% full");
    s_fakeMs += 1;
    LogMsgOnce(LOG_TYPE_ERROR, file, 10, u"disk 90%% full");
    LogMsgOnce(LOG_TYPE_ERROR, file, 10, u"disk 90%% full");
    // Logged as it stands, at the Perf type: the '%' is no format for a second round.
    EXPECT_EQ(Drain(queue), (Lines{"1:disk 90% full", "1:disk 90% full", "1:disk 91% full", "1:disk 90% full"}));
    LogQueueDestroy(queue);
    // Later tests in this process must not run on the frozen clock.
    LogSetTimeProc(nullptr);
}

// Every line of many threads arrives whole, once, and in each thread's own order.
TEST(Log, ThreadsLoseAndInterleaveNoLine) {
    constexpr int kThreads = 8;
    constexpr int kMessages = 400;
    CTempDir dir;
    unsigned file = LogFileOpen(dir.FileW("threads.log").c_str());
    LogQueue* queue = LogQueueCreate(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i)
                LogMsgA(LOG_TYPE_ERROR, "thread %d message %d %s", t, i, std::string(40, (char)('a' + t)).c_str());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    LogFileClose(file);

    auto check = [&](const Lines& lines, const std::string& prefix) {
        // 8 threads with 400 messages each make 3200 lines. A failed ASSERT leaves only this
        // lambda, not the test.
        ASSERT_EQ(lines.size(), (size_t)(kThreads * kMessages));
        // The next message number expected from each thread. Together with the line count, this
        // proves that none is missing, doubled or out of order.
        std::vector<int> next(kThreads, 0);
        for (const std::string& line : lines) {
            int t = -1;
            int i = -1;
            ASSERT_EQ(std::sscanf(line.c_str() + prefix.size(), "thread %d message %d", &t, &i), 2) << line;
            ASSERT_TRUE(t >= 0 && t < kThreads) << line;
            EXPECT_EQ(i, next[t]++) << line;
            // Builds the line afresh and compares it whole; the 40 letters belong to one thread,
            // so a piece of another thread's line would show.
            std::string expected = prefix + "thread " + std::to_string(t) + " message " + std::to_string(i) + " " +
                                   std::string(40, (char)('a' + t));
            EXPECT_EQ(line, expected);
        }
    };
    Lines fileLines;
    std::istringstream text(ReadFile(dir.File("threads.log")));
    for (std::string line; std::getline(text, line);)
        fileLines.push_back(line);
    check(fileLines, "Error: ");
    check(Drain(queue), "2:");
    LogQueueDestroy(queue);
}

TEST(LogDeathTest, BadArgumentsAreFatal) {
    // 4 is the first value past LOG_TYPE_FATAL, which is 3.
    EXPECT_DEATH(LogMsg(4, u"x"), "Assertion: severity >= 0 && severity < LOG_NUM_LOGTYPES\n");
    EXPECT_DEATH(LogMsgA(-1, "x"), "Assertion: severity >= 0 && severity < LOG_NUM_LOGTYPES\n");
    EXPECT_DEATH(LogMsg(LOG_TYPE_ERROR, nullptr), "Assertion: format\n");
    EXPECT_DEATH(LogMsgV(LOG_TYPE_ERROR, u"x", nullptr), "Assertion: argListPtr\n");
    EXPECT_DEATH(LogMsgOnce(7, __FILE__, __LINE__, u"x"), "Assertion: severity >= 0");
    unsigned type;
    EXPECT_DEATH(LogQueueGet(nullptr, &type), "Assertion: node\n");
    EXPECT_DEATH(LogQueueDestroy(nullptr), "Assertion: logQ\n");
}
