// The message connection without a socket: handshake records, the cipher and the first steps of the encrypted
// stream, fed as the owner feeds received bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Base/Services/BigNum.h"
#include "Net/Msg/MsgLocal.h"
#include "Net/Msg/MsgTestChannel.h"
#include "Net/Peer/PeerMsg.h"
#include "Support/LogCount.h"

namespace {

// A block of version 0 exchanges nothing: the key material stays zero, so a key record carries K as it is.
const uint8_t kNoExchange[MSG_KEY_EXCHANGE_PARAM_BYTES] = {};

const std::vector<uint8_t> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

std::vector<uint8_t> KeyRecord(const std::vector<uint8_t>& key) {
    std::vector<uint8_t> record = {1, 22};
    record.insert(record.end(), key.begin(), key.end());
    return record;
}

// The key record, then the messages encrypted as the peer encrypts them.
std::vector<uint8_t> KeyThenMessages(const std::vector<std::vector<uint8_t>>& payloads) {
    std::vector<uint8_t> stream = KeyRecord(kKey);
    CPeerCipher cipher(kKey.data(), kKey.size());
    for (const std::vector<uint8_t>& payload : payloads) {
        std::vector<uint8_t> wire = PayloadWire(payload);
        cipher.Crypt(wire.data(), wire.size());
        stream.insert(stream.end(), wire.begin(), wire.end());
    }
    return stream;
}

class MsgConnTest : public ::testing::Test {
protected:
    MsgConn* Create() {
        MsgConn* conn =
            MsgConnCreate(nullptr, MSG_PROTOCOL_AUTH, StatusCallback, sizeof kNoExchange, kNoExchange, 20, kKey.data());
        EXPECT_TRUE(conn);
        return conn;
    }
    bool Feed(MsgConn* conn, const std::vector<uint8_t>& bytes) {
        return MsgConnReceive(conn, bytes.data(), (unsigned)bytes.size(), &m_received);
    }

    CPayloadChannel m_channel;
    Received m_received;
};

TEST_F(MsgConnTest, NoChannelNoConnection) {
    EXPECT_FALSE(MsgConnCreate(nullptr, 77, StatusCallback, sizeof kNoExchange, kNoExchange, 0, nullptr));
}

struct RecordCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
    std::vector<unsigned> statuses;
};

TEST_F(MsgConnTest, HandshakeRecords) {
    std::vector<uint8_t> longKey = KeyRecord(kKey), shortKey = KeyRecord(kKey);
    longKey[1] = 23;
    longKey.push_back(0);
    shortKey[1] = 21;
    shortKey.pop_back();
    const RecordCase cases[] = {
        {"key record", KeyRecord(kKey), true, {0}},
        {"status 5", {2, 6, 5, 0, 0, 0}, false, {5}},
        {"status with room to spare", {2, 8, 9, 0, 0, 0, 0xAA, 0xBB}, false, {9}},
        {"status of length 5", {2, 5, 5, 0, 0}, false, {}},
        {"key record of 21", shortKey, false, {}},
        {"key record of 23", longKey, false, {}},
        {"type 0 from the server", {0, 6, 1, 0, 0, 0}, false, {}},
        {"type 3", {3, 2}, false, {}},
        {"type 255", {255, 6, 0, 0, 0, 0}, false, {}},
        {"length 0", {1, 0}, false, {}},
        {"length 1", {2, 1}, false, {}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_received = {};
        MsgConn* conn = Create();
        EXPECT_EQ(Feed(conn, c.bytes), c.ok);
        EXPECT_EQ(m_received.statuses, c.statuses);
        // A failed receive is final; a good one leaves the connection encrypted.
        EXPECT_EQ(Feed(conn, {}), c.ok);
        EXPECT_EQ(conn->mode, c.ok ? MSGCONN_MODE_ENCRYPTED : MSGCONN_MODE_HANDSHAKE);
        MsgConnDestroy(conn, 0, 0);
    }
}

TEST_F(MsgConnTest, RefusedKeyFailsTheReceive) {
    MsgConn* conn = Create();
    m_received.statusAnswer = false;
    EXPECT_FALSE(Feed(conn, KeyRecord(kKey)));
    EXPECT_EQ(m_received.statuses, std::vector<unsigned>{0});
    MsgConnDestroy(conn, 0, 0);
}

TEST_F(MsgConnTest, KeyRecordStartsBothCiphersAlike) {
    MsgConn* conn = Create();
    ASSERT_TRUE(Feed(conn, KeyRecord(kKey)));
    EXPECT_EQ(std::memcmp(&conn->sendCipher, &conn->recvCipher, sizeof(MsgRc4State)), 0);
    MsgRc4State expected;
    MsgRc4Init(&expected, 20, kKey.data());
    EXPECT_EQ(std::memcmp(&conn->recvCipher, &expected, sizeof expected), 0);
    MsgConnDestroy(conn, 0, 0);
}

// Every cut of the stream into two reads, and a read per byte, give what one read gives: the bytes after the
// key record in its own read are decrypted and dispatched at once.
TEST_F(MsgConnTest, AnySplitOfTheStream) {
    const std::vector<std::vector<uint8_t>> payloads = {{'a', 'b', 'c'}, {}, std::vector<uint8_t>(kPayloadMax, 0x5A)};
    const std::vector<uint8_t> stream = KeyThenMessages(payloads);
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        m_received = {};
        MsgConn* conn = Create();
        ASSERT_TRUE(Feed(conn, std::vector<uint8_t>(stream.begin(), stream.begin() + cut)));
        ASSERT_TRUE(Feed(conn, std::vector<uint8_t>(stream.begin() + cut, stream.end())));
        EXPECT_EQ(m_received.payloads, payloads);
        MsgConnDestroy(conn, 0, 0);
    }
    m_received = {};
    MsgConn* conn = Create();
    for (uint8_t byte : stream)
        ASSERT_TRUE(Feed(conn, {byte}));
    EXPECT_EQ(m_received.payloads, payloads);
    MsgConnDestroy(conn, 0, 0);
}

// A stream longer than one socket read goes through in pieces.
TEST_F(MsgConnTest, LongReadIsDecryptedInPieces) {
    std::vector<std::vector<uint8_t>> payloads;
    for (unsigned n = 0; n < 100; ++n)
        payloads.push_back(std::vector<uint8_t>(n, (uint8_t)n));
    MsgConn* conn = Create();
    ASSERT_TRUE(Feed(conn, KeyThenMessages(payloads)));
    EXPECT_EQ(m_received.payloads, payloads);
    MsgConnDestroy(conn, 0, 0);
}

// Every field type, unpacked from hand-made wire bytes into the record the definition lays out.
TEST_F(MsgConnTest, UnpacksEveryFieldType) {
    static const uint32_t def[] = {8,
                                   MsgFieldCmd(MSG_FIELD_DWORD, 2, 0),
                                   MsgFieldCmd(MSG_FIELD_DWORD2, 2, 0),
                                   MsgFieldCmd(MSG_FIELD_INT, 0, 3),
                                   MsgFieldCmd(MSG_FIELD_DATA, 0, 2),
                                   MsgFieldCmd(MSG_FIELD_STRING, 1, 4),
                                   MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, 1, 3),
                                   MsgFieldCmd(MSG_FIELD_VAR_DATA, 0, 0),
                                   MsgFieldCmd(MSG_FIELD_STRUCT, 0, 2),
                                   MsgFieldCmd(MSG_FIELD_INT, 0, 1),
                                   MsgFieldCmd(MSG_FIELD_STRING, 1, 2)};
    static const MsgHandlerEntry row[] = {{def, arrsize(def), [](const void* record, void* context) {
                                               const uint8_t* bytes = (const uint8_t*)record;
                                               ((Received*)context)->payloads.emplace_back(bytes, bytes + 68);
                                               return true;
                                           }}};
    MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, nullptr, 0, row, 1);
    const std::vector<uint8_t> wire = {
        8,    0,                                     // id
        1,    2,    3,    4,                         // word
        5,    6,    7,    8,    9,    10,   11,  12, // two words
        13,   14,   15,                              // 3-byte integer
        0xAA, 0xBB,                                  // block
        3,    0,    'a',  0,    'b',  0,    'c', 0,  // string of 3
        2,    0,    0x11, 0x22, 0x33, 0x44,          // 2 elements of 2 bytes
        2,                                           // repeats
        0x7F, 1,    0,    'z',  0,                   // item 1
        0x80, 0,    0,                               // item 2: an empty string
    };
    const std::vector<uint8_t> record = {
        8,    0,    0,    0,                     // id
        1,    2,    3,    4,                     //
        5,    6,    7,    8,    9,   10, 11, 12, //
        13,   14,   15,   0,                     // widened
        0xAA, 0xBB,                              //
        'a',  0,    'b',  0,    'c', 0,  0,  0,  // zero-terminated in its 4 characters
        2,    0,    0,    0,                     // element count
        0x11, 0x22, 0x33, 0x44, 0,   0,          // room for 3 elements
        2,    0,    0,    0,                     // repeat count
        0x7F, 0,    0,    0,    'z', 0,  0,  0,  // item 1
        0x80, 0,    0,    0,    0,   0,  0,  0,  // item 2
        0,    0,    0,    0,    0,   0,  0,  0,  // the spare item
    };
    MsgConn* conn = Create();
    std::vector<uint8_t> cipher = wire;
    CPeerCipher(kKey.data(), kKey.size()).Crypt(cipher.data(), cipher.size());
    ASSERT_TRUE(Feed(conn, KeyRecord(kKey)));
    ASSERT_TRUE(Feed(conn, cipher));
    ASSERT_EQ(m_received.payloads.size(), 1u);
    EXPECT_EQ(m_received.payloads[0], record);
    MsgConnDestroy(conn, 0, 0);
}

struct StreamCase {
    const char* name;
    std::vector<uint8_t> plain; // after the key record
    unsigned error;
};

TEST_F(MsgConnTest, HostileMessagesEndReceiving) {
    const StreamCase cases[] = {
        {"unknown id", {8, 0}, MSGCONN_ERROR_ID},
        {"id past every table", {0xFF, 0xFF}, MSGCONN_ERROR_ID},
        {"count above 200", {7, 0, 201, 0}, MSGCONN_ERROR_LENGTH},
        {"count 0xFFFF", {7, 0, 0xFF, 0xFF}, MSGCONN_ERROR_LENGTH},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        MsgConn* conn = Create();
        ASSERT_TRUE(Feed(conn, KeyRecord(kKey)));
        std::vector<uint8_t> cipher = c.plain;
        CPeerCipher(kKey.data(), kKey.size()).Crypt(cipher.data(), cipher.size());
        EXPECT_FALSE(Feed(conn, cipher));
        EXPECT_EQ(conn->error, c.error);
        EXPECT_FALSE(Feed(conn, {}));
        MsgConnDestroy(conn, 0, 0);
    }
}

TEST_F(MsgConnTest, RefusingHandlerIsLogged) {
    CLogCount errors(LOG_TYPE_ERROR, u"DispatchStream - msgId = 7");
    MsgConn* conn = Create();
    m_received.handlerAnswer = false;
    EXPECT_FALSE(Feed(conn, KeyThenMessages({{1}, {2}})));
    EXPECT_EQ(m_received.payloads.size(), 1u); // the second message is never dispatched
    EXPECT_EQ(conn->error, MSGCONN_ERROR_HANDLER);
    EXPECT_EQ(errors.Count(), 1u);
    MsgConnDestroy(conn, 0, 0);
}

// Random servers: whatever arrives, the connection either keeps going or fails for good, and never reads or
// writes out of bounds.
TEST_F(MsgConnTest, RandomBytes) {
    std::mt19937 random(50);
    for (unsigned round = 0; round < 2000; ++round) {
        MsgConn* conn = Create();
        bool failed = false;
        for (unsigned read = 0; read < 4; ++read) {
            std::vector<uint8_t> bytes(random() % 64);
            for (uint8_t& b : bytes)
                b = (uint8_t)random();
            if (round % 2 && !read) bytes.insert(bytes.begin(), {1, 22}); // half start as a key record
            bool ok = Feed(conn, bytes);
            ASSERT_FALSE(failed && ok);
            failed = !ok;
        }
        MsgConnDestroy(conn, 0, 0);
    }
}

// The client enters no connection into its per-player table, so removing one is a fault of the program.
TEST_F(MsgConnTest, PlayerTableRemovalDeathTest) {
    MsgConn* conn = Create();
    EXPECT_DEATH(MsgConnDestroy(conn, 0, 1), "Assertion: prop\n"); // the default context has no table
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    EXPECT_DEATH(MsgPropRemove(conn, 1), "Assertion: playerId < prop->msgConns.Count\\(\\)\n");
    PropContextSet(nullptr);
    PropContextDestroy(context);
    MsgConnDestroy(conn, 0, 0);
}

TEST(MsgRc4, MixingMatchesThePeer) {
    std::mt19937 random(127);
    for (unsigned keyBytes = 0; keyBytes <= 20; ++keyBytes) {
        SCOPED_TRACE(keyBytes);
        std::vector<uint8_t> key(keyBytes);
        for (uint8_t& b : key)
            b = (uint8_t)random();
        MsgRc4State state;
        MsgRc4Init(&state, keyBytes, key.data());
        std::vector<uint8_t> ours(300, 0), theirs(300, 0);
        MsgRc4Crypt(&state, 100, ours.data(), ours.data());
        MsgRc4Crypt(&state, 200, ours.data() + 100, ours.data() + 100); // the keystream runs on across calls
        CPeerCipher(key.data(), key.size()).Crypt(theirs.data(), theirs.size());
        EXPECT_EQ(ours, theirs);
    }
}

TEST(MsgRc4, ShortKeyIsPaddedWithZeros) {
    const uint8_t key[20] = {9, 8, 7};
    MsgRc4State shortKey, padded, again;
    MsgRc4Init(&shortKey, 3, key);
    MsgRc4Init(&padded, 20, key);
    MsgRc4Init(&again, 3, key);
    EXPECT_EQ(std::memcmp(&shortKey, &padded, sizeof padded), 0);
    EXPECT_EQ(std::memcmp(&shortKey, &again, sizeof again), 0);
    EXPECT_EQ(shortKey.i, 0u);
    EXPECT_EQ(shortKey.j, 0u);
}

TEST(MsgRc4DeathTest, KeyOver20Bytes) {
    const uint8_t key[21] = {};
    MsgRc4State state;
    EXPECT_DEATH(MsgRc4Init(&state, 21, key), "init");
}

// The client's half of the exchange against the peer's GMP arithmetic, over seeds of every shape.
TEST(MsgKeyExchange, SharedValueMatchesThePeer) {
    unsigned paramBytes;
    const void* params = MsgKeyExchangeParams(&paramBytes);
    ASSERT_EQ(paramBytes, MSG_KEY_EXCHANGE_PARAM_BYTES);
    std::mt19937 random(102);
    for (unsigned round = 0; round < 20; ++round) {
        uint8_t seed[20] = {};
        for (unsigned i = round % 3 ? 0 : 19; i < 20; ++i) // some seeds are one byte
            seed[i] = (uint8_t)random();
        BigNum shared, publicValue;
        MsgKeyExchange(paramBytes, params, sizeof seed, seed, &shared, &publicValue);
        unsigned publicBytes, sharedBytes;
        const uint8_t* x = (const uint8_t*)publicValue.GetBytes(&publicBytes);
        const uint8_t* s = (const uint8_t*)shared.GetBytes(&sharedBytes);
        ASSERT_LE(publicBytes, 64u);
        std::vector<uint8_t> material(20, 0);
        std::memcpy(material.data(), s, sharedBytes < 20 ? sharedBytes : 20);
        EXPECT_EQ(PeerKeyMaterial(PeerTestKeys(), std::vector<uint8_t>(x, x + publicBytes)), material);
    }
}

} // namespace
