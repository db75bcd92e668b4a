// Packing (both sender forms) into the output buffer, the queue's timed flush, the traffic counters, and the
// unpacking rules that need definitions of their own. The connection has no socket: the output buffer holds
// the plain bytes until a write encrypts them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Net/Msg/MsgLocal.h"
#include "Net/Msg/MsgTestChannel.h"
#include "Net/Peer/Peer.h"
#include "Net/Peer/PeerCodec.h"
#include "Support/FakeClock.h"

namespace msg_send_test {

namespace {

const uint8_t kNoExchange[MSG_KEY_EXCHANGE_PARAM_BYTES] = {};
const uint8_t kKey[20] = {5, 4, 3, 2, 1};

// Client message 3: every field type the tables use, and the repeated group.
const uint32_t kEvery[] = {3,
                           MsgFieldCmd(MSG_FIELD_DWORD, 2, 0),
                           MsgFieldCmd(MSG_FIELD_DWORD2, 2, 0),
                           MsgFieldCmd(MSG_FIELD_INT, 0, 3),
                           MsgFieldCmd(MSG_FIELD_DATA_B, 0, 2),
                           MsgFieldCmd(MSG_FIELD_STRING, 1, 4),
                           MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, 1, 3),
                           MsgFieldCmd(MSG_FIELD_VAR_DATA, 0, 0),
                           MsgFieldCmd(MSG_FIELD_STRUCT, 0, 2),
                           MsgFieldCmd(MSG_FIELD_INT, 0, 1),
                           MsgFieldCmd(MSG_FIELD_STRING, 1, 2)};
// Client message 4: 2000 bytes of fields.
const uint32_t kLarge[] = {4, MsgFieldCmd(MSG_FIELD_DATA, 0, 500), MsgFieldCmd(MSG_FIELD_DATA, 0, 500),
                           MsgFieldCmd(MSG_FIELD_DATA, 0, 500), MsgFieldCmd(MSG_FIELD_DATA, 0, 500)};
const uint32_t kBare[] = {5};
const MsgSendEntry kSends[] = {{kEvery, arrsize(kEvery)}, {kLarge, arrsize(kLarge)}, {kBare, 1}};

// Server message 9: a string of fewer than 20 characters; 10: up to 3 repeats of a one-byte integer.
const uint32_t kString[] = {9, MsgFieldCmd(MSG_FIELD_STRING, 1, 20)};
const uint32_t kRepeats[] = {10, MsgFieldCmd(MSG_FIELD_STRUCT, 0, 3), MsgFieldCmd(MSG_FIELD_INT, 0, 1)};

struct Unpacked {
    std::vector<std::u16string> strings;
    std::vector<std::vector<uint32_t>> repeats;
};
Unpacked s_unpacked;
bool OnString(const void* record, void*) {
    s_unpacked.strings.emplace_back((const char16_t*)((const uint8_t*)record + 4));
    EXPECT_EQ(ReadLe16((const uint8_t*)record + 4 + 2 * s_unpacked.strings.back().size()), 0); // terminated
    return true;
}
bool OnRepeats(const void* record, void*) {
    const uint8_t* bytes = (const uint8_t*)record;
    std::vector<uint32_t> items;
    for (uint32_t i = 0; i < ReadLe32(bytes + 4); ++i)
        items.push_back(ReadLe32(bytes + 8 + 4 * i));
    s_unpacked.repeats.push_back(items);
    return true;
}
const MsgHandlerEntry kHandlers[] = {{kString, arrsize(kString), OnString}, {kRepeats, arrsize(kRepeats), OnRepeats}};

// The record of message 3, laid out by hand: every field at the offset the definition gives it.
std::vector<uint8_t> EveryRecord() {
    std::vector<uint8_t> r(60, 0xCC); // unused room holds garbage that must not go out
    WriteLe32(&r[0], 3);
    WriteLe32(&r[4], 0x04030201);
    WriteLe32(&r[8], 0x08070605);
    WriteLe32(&r[12], 0x0C0B0A09);
    WriteLe32(&r[16], 0x77CCBBAA); // only the low 3 bytes go out
    r[20] = 0xDD;
    r[21] = 0xEE;
    const char16_t str[] = {u'a', u'b', 0};
    memcpy(&r[22], str, sizeof str); // 4 characters of room
    WriteLe32(&r[30], 2);            // 2 elements of 2 bytes
    r[34] = 0x11, r[35] = 0x22, r[36] = 0x33, r[37] = 0x44;
    WriteLe32(&r[40], 2); // both slots
    WriteLe32(&r[44], 0x7F);
    const char16_t z[] = {u'z', 0};
    memcpy(&r[48], z, sizeof z);
    WriteLe32(&r[52], 0x80);
    WriteLe16(&r[56], 0);
    return r;
}
const std::vector<uint8_t> kEveryWire = {
    0x03, 0x80,                                     // id 3 | 0x8000
    0x01, 0x02, 0x03, 0x04,                         // word
    0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, // two words
    0xAA, 0xBB, 0xCC,                               // 3-byte integer
    0xDD, 0xEE,                                     // block
    0x02, 0x00, 'a',  0x00, 'b',  0x00,             // 2 characters
    0x02, 0x00,                                     // 2 elements
    0x11, 0x22, 0x33, 0x44,                         // their 4 bytes
    0x02,                                           // 2 repeats
    0x7F,                                           // 1-byte integer
    0x01, 0x00, 'z',  0x00,                         // 1 character
    0x80,                                           // 1-byte integer
    0x00, 0x00,                                     // 0 characters
};

class MsgSendTest : public ::testing::Test {
protected:
    MsgSendTest() {
        MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, kSends, arrsize(kSends), kHandlers, arrsize(kHandlers));
        s_unpacked = {};
    }
    ~MsgSendTest() override {
        for (MsgConn* conn : m_conns)
            MsgConnDestroy(conn, 0, 0);
    }
    // Encrypted, as after the key record (the key material of a version-0 block is zero).
    MsgConn* Create(bool keyed = true) {
        MsgConn* conn =
            MsgConnCreate(nullptr, MSG_PROTOCOL_AUTH, StatusCallback, sizeof kNoExchange, kNoExchange, 20, kKey);
        m_conns.push_back(conn);
        if (keyed) {
            std::vector<uint8_t> record = {1, 22};
            record.insert(record.end(), kKey, kKey + 20);
            EXPECT_TRUE(MsgConnReceive(conn, record.data(), (unsigned)record.size(), &m_received));
        }
        return conn;
    }
    static std::vector<uint8_t> Output(const MsgConn* conn) {
        return std::vector<uint8_t>(conn->output, conn->output + conn->outputBytes);
    }
    bool Feed(MsgConn* conn, const std::vector<uint8_t>& plain) {
        std::vector<uint8_t> cipher = plain;
        m_peerCipher.Crypt(cipher.data(), cipher.size());
        return MsgConnReceive(conn, cipher.data(), (unsigned)cipher.size(), &m_received);
    }

    CPayloadChannel m_channel;
    Received m_received;
    std::vector<MsgConn*> m_conns;
    CPeerCipher m_peerCipher{kKey, 20};
};

TEST_F(MsgSendTest, RecordAndWordsPackTheSameBytes) {
    MsgConn* conn = Create();
    std::vector<uint8_t> record = EveryRecord();
    MsgConnSend(conn, (unsigned)record.size(), record.data());
    EXPECT_EQ(Output(conn), kEveryWire);

    MsgConn* args = Create();
    const uint8_t data[2] = {0xDD, 0xEE};
    const uint8_t var[4] = {0x11, 0x22, 0x33, 0x44};
    const MsgArg words[] = {3, 0x04030201,  0x08070605, 0x0C0B0A09, 0x77CCBBAA,   (MsgArg)data, (MsgArg)u"ab",
                            2, (MsgArg)var, 2,          0x7F,       (MsgArg)u"z", 0x80,         (MsgArg)u""};
    MsgConnSendArgs(args, words, arrsize(words));
    EXPECT_EQ(Output(args), kEveryWire);

    // The peer reads the same bytes as the same values.
    PeerChannel channel = PeerMirror(kSends, arrsize(kSends), nullptr, 0);
    PeerMsg msg;
    std::string error;
    size_t at = 0;
    PeerRead read = [&](void* dst, size_t bytes) {
        if (at + bytes > kEveryWire.size()) return false;
        memcpy(dst, kEveryWire.data() + at, bytes);
        at += bytes;
        return true;
    };
    ASSERT_TRUE(PeerReadMsg(channel.fromClient, read, &msg, &error)) << error;
    EXPECT_EQ(msg.id, 3u);
    EXPECT_EQ(msg.fields, (std::vector<PeerValue>{PeerWord(0x04030201), PeerWord(0x08070605), PeerWord(0x0C0B0A09),
                                                  PeerWord(0xCCBBAA), PeerBytes({0xDD, 0xEE}), PeerText(u"ab"),
                                                  PeerWord(2), PeerBytes({0x11, 0x22, 0x33, 0x44}), PeerWord(2),
                                                  PeerWord(0x7F), PeerText(u"z"), PeerWord(0x80), PeerText(u"")}));
    EXPECT_EQ(at, kEveryWire.size());
}

// A repeat count of 0 ends the message: its group's fields are not written, and a record needs no item room.
TEST_F(MsgSendTest, EmptyGroupEndsTheMessage) {
    MsgConn* conn = Create();
    std::vector<uint8_t> record = EveryRecord();
    WriteLe32(&record[40], 0);
    record.resize(44);
    MsgConnSend(conn, (unsigned)record.size(), record.data());
    std::vector<uint8_t> wire(kEveryWire.begin(), kEveryWire.begin() + 31);
    wire.push_back(0);
    EXPECT_EQ(Output(conn), wire);
}

TEST_F(MsgSendTest, NothingBeforeTheKeyRecord) {
    MsgConn* conn = Create(false);
    uint32_t bare = 5;
    MsgConnSend(conn, sizeof bare, &bare);
    const MsgArg words[] = {5};
    MsgConnSendArgs(conn, words, 1);
    EXPECT_EQ(conn->outputBytes, 0u);
}

// 2002 bytes: one full buffer of 1460 is encrypted and written at once, the rest waits for the flush; small
// messages only gather.
TEST_F(MsgSendTest, FullBufferIsWrittenAtOnce) {
    MsgConn* conn = Create();
    MsgRc4State reference = conn->sendCipher;
    std::vector<uint8_t> record(4 + 2000, 0x5A);
    WriteLe32(record.data(), 4);
    MsgConnSend(conn, (unsigned)record.size(), record.data());
    EXPECT_EQ(conn->outputBytes, 2002u - MSG_OUTPUT_BYTES);
    std::vector<uint8_t> scratch(MSG_OUTPUT_BYTES);
    MsgRc4Crypt(&reference, MSG_OUTPUT_BYTES, scratch.data(), scratch.data());
    EXPECT_EQ(memcmp(&conn->sendCipher, &reference, sizeof reference), 0);

    uint32_t bare = 5;
    for (unsigned i = 0; i < 100; ++i)
        MsgConnSend(conn, sizeof bare, &bare);
    EXPECT_EQ(conn->outputBytes, 542u + 200u);
    EXPECT_EQ(memcmp(&conn->sendCipher, &reference, sizeof reference), 0);
    MsgConnFlush(conn);
    EXPECT_EQ(conn->outputBytes, 0u);
    MsgRc4Crypt(&reference, 742, scratch.data(), scratch.data());
    EXPECT_EQ(memcmp(&conn->sendCipher, &reference, sizeof reference), 0);
}

struct DeathCase {
    const char* name;
    std::vector<uint8_t> record;
    const char* text;
};

// Records and word lists that do not match their definitions are faults of the program.
TEST_F(MsgSendTest, MismatchIsFatalDeathTest) {
    std::vector<uint8_t> longString = EveryRecord(), manyElements = EveryRecord(), manyRepeats = EveryRecord();
    const char16_t full[] = {u'a', u'b', u'c', u'd'};
    memcpy(&longString[22], full, sizeof full); // no terminator within 4 characters
    WriteLe32(&manyElements[30], 4);
    WriteLe32(&manyRepeats[40], 3);
    std::vector<uint8_t> shortRecord = EveryRecord(), longRecord = EveryRecord(), undefined = {7, 0, 0, 0};
    shortRecord.resize(59);
    longRecord.push_back(0);
    // clang-format off
    const DeathCase cases[] = {
        {"record one byte short", shortRecord, "MsgDefErr: 3"},
        {"record one byte long", longRecord, "MsgDefErr: 3"},
        {"string without room for its terminator", longString, "strLen < MSG_FIELD_COUNT_GET\\(\\*cmd\\)"},
        {"array above its count", manyElements, "varBytes <= maxVarBytes"},
        {"repeats above their count", manyRepeats, "structCount <= MSG_FIELD_COUNT_GET\\(\\*cmd\\)"},
        {"undefined id", undefined, "messageId < channel->m_sendMsgs.Count\\(\\)"},
        {"no id word", {3, 0, 0}, "bytes >= sizeof\\(dword\\)"},
    };
    // clang-format on
    for (const DeathCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(MsgConnSend(Create(), (unsigned)c.record.size(), c.record.data()), c.text);
    }
    const MsgArg tooMany[] = {5, 1};
    EXPECT_DEATH(MsgConnSendArgs(Create(), tooMany, 2), "MsgDefErr: 5");
    const MsgArg tooFew[] = {3, 1, 2};
    EXPECT_DEATH(MsgConnSendArgs(Create(), tooFew, 3), "MsgDefErr: 3");
    const uint8_t data[2] = {};
    // clang-format off
    const MsgArg elements[] = {3, 1, 2, 3, 4, (MsgArg)data, (MsgArg)u"", 4, (MsgArg)data, 0};
    EXPECT_DEATH(MsgConnSendArgs(Create(), elements, arrsize(elements)), "\\*msg <= MSG_FIELD_COUNT_GET\\(\\*cmd\\)");
    // clang-format on
}

// The queue: nothing waits, a flush is due at once after creation, then every interval; the waiting
// connections go out in the order of their last sends, and a connection that leaves is forgotten.
TEST_F(MsgSendTest, QueueFlushesWhenDue) {
    FakeClock clock;
    MsgQueue* queue = MsgQueueCreate(16);
    EXPECT_EQ(MsgQueueGetWait(queue), INFINITY);
    MsgConn* a = Create();
    MsgConn* b = Create();
    MsgConnSetQueue(a, queue);
    MsgConnSetQueue(b, queue);
    uint32_t bare = 5;
    MsgConnSend(a, sizeof bare, &bare);
    EXPECT_LE(MsgQueueGetWait(queue), 0.0f);
    MsgQueueFlush(queue);
    EXPECT_EQ(a->outputBytes, 0u);
    EXPECT_EQ(MsgQueueGetWait(queue), INFINITY);

    MsgConnSend(a, sizeof bare, &bare);
    MsgConnSend(b, sizeof bare, &bare);
    MsgConnSend(a, sizeof bare, &bare);
    EXPECT_FLOAT_EQ(MsgQueueGetWait(queue), 0.016f);
    EXPECT_EQ(queue->waiting.Head(), b);
    EXPECT_EQ(queue->waiting.Next(b), a);
    FakeClock::Advance(10);
    EXPECT_FLOAT_EQ(MsgQueueGetWait(queue), 0.006f);
    MsgQueueSetFlushMs(queue, 5);
    EXPECT_FLOAT_EQ(MsgQueueGetWait(queue), -0.005f);

    MsgConnSetQueue(b, nullptr);
    EXPECT_EQ(queue->waiting.Head(), a);
    EXPECT_EQ(queue->waiting.Next(a), nullptr);
    MsgQueueFlush(queue);
    EXPECT_EQ(a->outputBytes, 0u);
    EXPECT_EQ(b->outputBytes, 2u); // it left with its output
    EXPECT_DEATH(MsgQueueDestroy(queue), "!queue->members");
    MsgConnDestroy(a, 0, 0); // leaves its queue
    m_conns.erase(m_conns.begin());
    MsgQueueDestroy(queue);
}

// Bytes per second over the buckets of 512 ms that started within 4096 ms; a read and a write of the
// interactive thread count 52 bytes beside their own.
TEST_F(MsgSendTest, TrafficCounters) {
    // Threads without a context count as interactive, so earlier tests counted on ticks that start near
    // 0x7FFF0000 or 0xFFFF0000: these buckets lie days away from theirs.
    FakeClock clock;
    TimeGetMs(); // fixes the tick's offset, which the advance then moves
    FakeClock::Advance(0x20000000);
    FakeClock::Advance(512 - (TimeGetMs() & 511)); // at a bucket's start
    EXPECT_EQ(MsgPerfGetCounter(MSG_PERF_RECEIVED), 0u);
    MsgPerfAdd(MSG_PERF_RECEIVED, 1000);
    EXPECT_EQ(MsgPerfGetCounter(MSG_PERF_RECEIVED), 0u); // only the current bucket
    FakeClock::Advance(512);
    MsgPerfAdd(MSG_PERF_RECEIVED, 500);
    EXPECT_EQ(MsgPerfGetCounter(MSG_PERF_RECEIVED), 500u * 1000 / 512);
    FakeClock::Advance(1024 + 100);
    // What came after the oldest bucket, over the time since its start.
    EXPECT_EQ(MsgPerfGetCounter(MSG_PERF_RECEIVED), 500u * 1000 / 1536);
    FakeClock::Advance(8192);
    EXPECT_EQ(MsgPerfGetCounter(MSG_PERF_RECEIVED), 0u);

    // The interactive thread's clock is its context's.
    PropContext* interactive = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(interactive);
    TimeContextSetRealTime(FakeClock::fileTime, TimeGetMsReal());
    TimeContextAdvance(512 - (TimeGetMs() & 511));
    MsgPerfAdd(MSG_PERF_SENT, 1);
    TimeContextAdvance(512);
    MsgConn* conn = Create();
    uint32_t bare = 5;
    MsgConnSend(conn, sizeof bare, &bare);
    MsgConnFlush(conn);
    EXPECT_EQ(MsgPerfGetCounter(MSG_PERF_SENT), (2u + 52u) * 1000 / 512);
    MsgPerfAdd(MSG_PERF_RECEIVED, 1);
    TimeContextAdvance(512);
    Feed(conn, {});
    EXPECT_EQ(MsgPerfGetCounter(MSG_PERF_RECEIVED), 52u * 1000 / 512);
    PropContextSet(nullptr);
    PropContextDestroy(interactive);
    EXPECT_DEATH(MsgPerfGetCounter(2), "counter < arrsize\\(s_tables\\)");
}

// The tick passes 0 within a minute of start-up: buckets never started do not count as started at 0.
TEST(MsgPerfDeathTest, FirstBucketsAfterTheTickWraps) {
    EXPECT_EXIT(
        {
            FakeClock clock(0x10000); // the tick starts just below its unsigned wrap
            FakeClock::Advance(0x10000 + 512 - (TimeGetMs() & 511));
            bool ok = TimeGetMs() < 4096;
            MsgPerfAdd(MSG_PERF_RECEIVED, 1000);
            FakeClock::Advance(512);
            MsgPerfAdd(MSG_PERF_RECEIVED, 500);
            ok = ok && MsgPerfGetCounter(MSG_PERF_RECEIVED) == 500u * 1000 / 512;
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// A message that arrives in three reads, cut inside its id word and inside its string, is dispatched once.
TEST_F(MsgSendTest, MessageAcrossThreeReads) {
    MsgConn* conn = Create();
    const std::vector<uint8_t> wire = {9, 0, 3, 0, 'x', 0, 'y', 0, 'z', 0};
    ASSERT_TRUE(Feed(conn, {wire[0]}));
    ASSERT_TRUE(Feed(conn, {wire.begin() + 1, wire.begin() + 6}));
    EXPECT_TRUE(s_unpacked.strings.empty());
    ASSERT_TRUE(Feed(conn, {wire.begin() + 6, wire.end()}));
    EXPECT_EQ(s_unpacked.strings, std::vector<std::u16string>{u"xyz"});
}

struct UnpackCase {
    const char* name;
    std::vector<uint8_t> plain;
    bool ok;
    Unpacked unpacked;
};

TEST_F(MsgSendTest, UnpackLimits) {
    std::vector<uint8_t> chars19 = {9, 0, 19, 0}, chars20 = {9, 0, 20, 0};
    for (unsigned i = 0; i < 20; ++i) {
        if (i < 19) chars19.insert(chars19.end(), {'q', 0});
        chars20.insert(chars20.end(), {'q', 0});
    }
    const UnpackCase cases[] = {
        {"19 characters in a field of 20", chars19, true, {{std::u16string(19, u'q')}, {}}},
        {"20 characters in a field of 20", chars20, false, {}},
        {"repeat count 0 completes the message", {10, 0, 0, 9, 0, 0, 0}, true, {{u""}, {{}}}},
        {"3 repeats", {10, 0, 3, 1, 2, 3}, true, {{}, {{1, 2, 3}}}},
        {"4 repeats of at most 3", {10, 0, 4, 1, 2, 3, 4}, false, {}},
    };
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.name);
        s_unpacked = {};
        m_peerCipher = CPeerCipher(kKey, 20);
        MsgConn* conn = Create();
        EXPECT_EQ(Feed(conn, c.plain), c.ok);
        EXPECT_EQ(conn->error, c.ok ? 0u : (unsigned)MSGCONN_ERROR_LENGTH);
        EXPECT_EQ(s_unpacked.strings, c.unpacked.strings);
        EXPECT_EQ(s_unpacked.repeats, c.unpacked.repeats);
    }
}

} // namespace

} // namespace msg_send_test
