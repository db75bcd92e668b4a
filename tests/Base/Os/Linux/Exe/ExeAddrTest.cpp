/*
 * Checks IPv4 address records through parsing, formatting, comparison and name lookup. The first
 * tests call these functions directly and look at the stored bytes. The lookup tests are
 * asynchronous: an answer procedure runs on the lookup thread and appends to a shared list under a
 * lock, while the test polls the list's size and then takes the lock itself to read it. Both
 * lookup tests clear that list first and find answers by their param, so the order of arrival does
 * not matter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Exe/ExeAddr.h"

namespace {

std::string Text(const IoAddress& addr, unsigned format) {
    char16_t buffer[32];
    unsigned chars = IoAddrToString(&addr, buffer, 32, format);
    return std::string(buffer, buffer + chars);
}

struct ParseCase {
    const char16_t* text;
    unsigned defaultPort;
    const char* expected; // format 1, null when the text fails
};
constexpr ParseCase kParseCases[] = {
    {u"  10.0.0.1:6112", 80, "10.0.0.1:6112"},
    {u"\t10.0.0.1", 80, "10.0.0.1:80"},
    {u"10.0.0.1", 0, nullptr}, // no port at all
    {u"10.0.0.1:0", 80, nullptr},
    {u"10.0.0.1:65536", 80, nullptr},
    {u"10.0.0.1:0x50", 1, "10.0.0.1:80"},
    {u"256.1.1.1", 80, nullptr},
    {u"0.0.0.0", 80, nullptr},
    {u"1.2.3.4x", 80, nullptr},
    {u"1..2.3", 80, nullptr},
    {u"1.2.3.4.5", 80, nullptr},
    {u"1.2.3", 80, "1.2.3.0:80"},
    {u"10.1", 80, "10.1.0.0:80"},
    {u"010.1.1.1", 80, "8.1.1.1:80"},
    {u"0x7f.0.0.1 trailing", 80, "127.0.0.1:80"},
    {u"", 80, nullptr},
    {u"host.example", 80, nullptr},
};

TEST(ExeAddr, FromString) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        IoAddress addr;
        // Filling the record with junk first means the zero bytes checked below must have been
        // written by the parser, not left over from the stack.
        memset(&addr, 0xCC, sizeof(addr));
        unsigned ok = IoAddrFromString(&addr, c.text, c.defaultPort);
        ASSERT_EQ(ok, c.expected ? 1u : 0u);
        if (!c.expected) continue;
        EXPECT_EQ(Text(addr, 1), c.expected);
        EXPECT_EQ(addr.family, IO_ADDR_FAMILY_INET);
        for (uint8_t byte : addr.zero)
            EXPECT_EQ(byte, 0);
    }
}

TEST(ExeAddr, RecordLayoutAndAccessors) {
    IoAddress addr;
    ASSERT_EQ(IoAddrFromString(&addr, u"10.0.0.1:80", 0), 1u);
    const uint8_t* bytes = (const uint8_t*)&addr;
    const uint8_t expected[8] = {2, 0, 0, 80, 10, 0, 0, 1}; // family little-endian, then network order
    EXPECT_EQ(memcmp(bytes, expected, 8), 0);
    EXPECT_EQ(Text(addr, 0), "10.0.0.1");
    EXPECT_EQ(Text(addr, 1), "10.0.0.1:80");
    EXPECT_EQ(IoAddrGetPort(&addr), 80u);
    IoAddrSetPort(6112, &addr);
    EXPECT_EQ(IoAddrGetPort(&addr), 6112u);
    // The port is stored high byte first: 6112 is 0x17E0, so the byte at offset 2 is 0x17.
    EXPECT_EQ(bytes[2], 6112 >> 8);
}

TEST(ExeAddr, Compare) {
    IoAddress a, b, c, d;
    IoAddrFromString(&a, u"10.0.0.1:80", 0);
    IoAddrFromString(&b, u"10.0.0.1:81", 0);
    IoAddrFromString(&c, u"10.0.0.2:80", 0);
    // 336 is 0x0150, stored as the bytes 01 50 and read back as a little-endian word, 0x5001.
    IoAddrFromString(&d, u"10.0.0.1:336", 0); // port word 0x5001 as stored
    EXPECT_EQ(IoAddrCompare(&a, &a), 0);
    // Ports compare as the stored words: 80 is 0x5000, 81 is 0x5100.
    EXPECT_EQ(IoAddrCompare(&b, &a), 0x100);
    // Port 336 is 256 above 80, yet the stored words 0x5001 and 0x5000 differ by 1, so the result
    // is not the numeric port difference.
    EXPECT_EQ(IoAddrCompare(&d, &a), 1);
    // Addresses compare as the stored words: 10.0.0.1 is 0x0100000a, 10.0.0.2 is 0x0200000a.
    EXPECT_EQ(IoAddrCompare(&a, &c), -1);
    // The address decides before the port: c has the smaller stored port word, 0x5000 against
    // 0x5100, but still ranks higher.
    EXPECT_EQ(IoAddrCompare(&c, &b), 1);
    EXPECT_TRUE(IoAddrSameHost(&a, &b));
    EXPECT_FALSE(IoAddrSameHost(&a, &c));
}

TEST(ExeAddrDeathTest, BadArguments) {
    IoAddress addr;
    IoAddrFromString(&addr, u"10.0.0.1:80", 0);
    char16_t buffer[32];
    // The last argument of each check is a regular expression matched against the child's stderr,
    // hence the escaped parentheses. Format 2 is the first value past the two formats used above.
    EXPECT_DEATH(IoAddrToString(&addr, buffer, 32, 2), "format < arrsize\\(s_fmts\\)");
    EXPECT_DEATH(IoAddrToString(&addr, nullptr, 32, 0), "str");
    EXPECT_DEATH(IoAddrFromString(nullptr, u"1.2.3.4", 80), "addr");
    EXPECT_DEATH(IoAddrFromString(&addr, nullptr, 80), "str");
}

struct Answer {
    void* param;
    std::u16string name;
    std::vector<IoAddress> addrs;
};

// Guards s_answers, which the lookup thread appends to while a test is polling its size.
std::mutex s_lock;
std::vector<Answer> s_answers;
std::atomic<bool> s_holdThread;
std::atomic<bool> s_held;

size_t AnswerCount() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_answers.size();
}

// Gives up after 20000 sleeps of at least 1 ms, so a lost answer fails the test instead of hanging
// it. The caller must not hold s_lock, because AnswerCount takes it on each pass.
bool WaitAnswers(size_t count) {
    for (int i = 0; i < 20000 && AnswerCount() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return AnswerCount() >= count;
}

void Record(void* param, const char16_t* name, unsigned count, const IoAddress* addrs) {
    std::lock_guard<std::mutex> guard(s_lock);
    // The name and addresses are copied, so the test can read them after the answer procedure has
    // returned. A count of 0 gives an empty vector, which is how failed and cancelled lookups
    // appear.
    s_answers.push_back({param, name, std::vector<IoAddress>(addrs, addrs + count)});
}

// Holds the lookup thread inside its answer until the test lets go.
void Blocker(void* param, const char16_t* name, unsigned count, const IoAddress* addrs) {
    // Raised before the wait, so the test knows the lookup thread is occupied before it queues
    // more work.
    s_held = true;
    while (s_holdThread)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Record(param, name, count, addrs);
}

// The caller holds s_lock, and keeps holding it while using the result: a later push_back could
// move the elements the pointer refers to.
const Answer* FindAnswer(void* param) {
    for (const Answer& answer : s_answers)
        if (answer.param == param) return &answer;
    return nullptr;
}

TEST(ExeAddrLookup, ResolvesWithPortFromName) {
    s_answers.clear();
    unsigned id1 = 0, id2 = 0, id3 = 0;
    IoAddrLookup(&id1, Record, u"localhost:80", 6112, (void*)1);
    IoAddrLookup(&id2, Record, u"localhost:0", 6112, (void*)2);
    IoAddrLookup(&id3, Record, u"no-such-host.invalid", 6112, (void*)3);
    // Ids are odd and rise by 2, so none of them equals 0, the value that cancels by procedure
    // alone.
    EXPECT_EQ(id1 & 1, 1u);
    EXPECT_EQ(id2, id1 + 2);
    EXPECT_EQ(id3, id2 + 2);
    ASSERT_TRUE(WaitAnswers(3));

    std::lock_guard<std::mutex> guard(s_lock);
    const Answer* first = FindAnswer((void*)1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, u"localhost:80");
    ASSERT_FALSE(first->addrs.empty());
    bool loopback = false;
    for (const IoAddress& addr : first->addrs) {
        EXPECT_EQ(addr.family, IO_ADDR_FAMILY_INET);
        EXPECT_EQ(IoAddrGetPort(&addr), 80u);
        IoAddress expected;
        IoAddrFromString(&expected, u"127.0.0.1", 80);
        loopback |= IoAddrCompare(&addr, &expected) == 0;
    }
    EXPECT_TRUE(loopback);
    const Answer* second = FindAnswer((void*)2);
    ASSERT_TRUE(second && !second->addrs.empty());
    // Unlike in IoAddrFromString, port 0 in a looked-up name falls back to the default port.
    EXPECT_EQ(IoAddrGetPort(&second->addrs[0]), 6112u);
    const Answer* third = FindAnswer((void*)3);
    ASSERT_TRUE(third);
    // A name that cannot be resolved still gets its answer, with no addresses.
    EXPECT_TRUE(third->addrs.empty());
}

TEST(ExeAddrLookup, CancelAnswersWithNoAddresses) {
    s_answers.clear();
    s_holdThread = true;
    s_held = false;
    unsigned blocker, a, b, c, d;
    IoAddrLookup(&blocker, Blocker, u"localhost", 1, (void*)10);
    for (int i = 0; i < 20000 && !s_held; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(s_held);
    // Waiting behind the held answer: one cancelled by id, then all of the procedure with id 0.
    IoAddrLookup(&a, Record, u"localhost", 1, (void*)11);
    IoAddrLookup(&b, Record, u"localhost", 1, (void*)12);
    IoAddrLookupCancel(Record, b);
    IoAddrLookup(&c, Record, u"localhost", 1, (void*)13);
    IoAddrLookup(&d, Blocker, u"localhost", 1, (void*)14); // another procedure: untouched
    IoAddrLookupCancel(Record, 0);
    // The blocker must be let go before the wait below, since it records its answer only after
    // leaving its loop. Lookup 14 uses the same procedure and then passes straight through.
    s_holdThread = false;
    // Cancelling does not drop an answer: the five lookups, params 10 to 14, each have to report.
    ASSERT_TRUE(WaitAnswers(5));

    std::lock_guard<std::mutex> guard(s_lock);
    for (void* param : {(void*)11, (void*)12, (void*)13}) {
        const Answer* answer = FindAnswer(param);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->addrs.empty());
    }
    EXPECT_FALSE(FindAnswer((void*)10)->addrs.empty());
    EXPECT_FALSE(FindAnswer((void*)14)->addrs.empty());
}

TEST(ExeAddrLookupDeathTest, NullArguments) {
    unsigned id;
    EXPECT_DEATH(IoAddrLookup(&id, nullptr, u"localhost", 80, nullptr), "lookupProc");
    EXPECT_DEATH(IoAddrLookup(&id, Record, nullptr, 80, nullptr), "name");
}

} // namespace
