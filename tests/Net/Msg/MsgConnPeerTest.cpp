// The message connection over real sockets against the loopback test peer: the handshake, both RC4 streams,
// and servers that cut, corrupt or drop the connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>

#include "Base/Os/Linux/Exe/ExeIoSock.h"
#include "Net/Msg/MsgLocal.h"
#include "Net/Msg/MsgTestChannel.h"
#include "Net/Peer/PeerMsg.h"
#include "Support/WaitUntil.h"

namespace {

// The authentication preamble: header {0, protocol 4, length 12, build, program id}, then 4.
const uint8_t kAuthPreamble[16] = {0, 4, 12, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0};

// The client's side: a socket of the product's socket layer whose received bytes the test thread hands to the
// connection, as the client's event context does with the bytes its socket thread posts.
class CClient {
public:
    // Starts the connect and blocks until Notify reports success or failure. Notify may run before
    // the lock is taken; the predicate is tested before waiting, so that notification is not lost.
    // A failure or a timeout leaves m_sock null, which Connected and Create report as false.
    explicit CClient(uint16_t port) {
        IoAddress addr = {};
        addr.family = IO_ADDR_FAMILY_INET;
        addr.port = htons(port);
        addr.addr = htonl(INADDR_LOOPBACK);
        unsigned cancelId;
        IoSockConnect(&cancelId, &addr, Notify, nullptr, this, kAuthPreamble, sizeof kAuthPreamble, 0, 0, 0, 0);
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_sock || m_failed; });
    }
    // The order matters. The connection uses the socket, so it goes first. Notify writes into this
    // object until the socket has closed, so the destructor waits for the closed notification
    // before it deletes the socket and lets the members go.
    ~CClient() {
        if (conn) MsgConnDestroy(conn, 0, 0);
        if (!m_sock) return;
        IoSockDisconnect(m_sock);
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_closed; });
        IoSockDelete(m_sock);
    }

    bool Connected() const { return m_sock; }
    // A block passed by the caller must be MSG_KEY_EXCHANGE_PARAM_BYTES long, since no size comes
    // with it. Without one, the client's own block is used and its size is filled in by the call.
    bool Create(const void* params = nullptr) {
        if (!m_sock) return false;
        unsigned bytes = MSG_KEY_EXCHANGE_PARAM_BYTES;
        if (!params) params = MsgKeyExchangeParams(&bytes);
        conn = MsgConnCreate(m_sock, MSG_PROTOCOL_AUTH, StatusCallback, bytes, params, 0, nullptr);
        return conn;
    }
    // Feeds what arrived until done() holds, a receive fails (false) or the socket closes.
    bool Pump(const std::function<bool()>& done) {
        // The condition is tested before each wait, so one that already holds returns at once. It
        // runs on the test's thread, as do the handlers that fill received, so it can read
        // received without the lock.
        for (;;) {
            if (done()) return true;
            std::vector<uint8_t> bytes;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                if (!m_changed.wait_for(guard, std::chrono::seconds(20),
                                        [&] { return !m_pending.empty() || m_closed; }))
                    return false;
                // The closed flag counts only once nothing is pending: bytes that arrived before
                // the close are still fed to the connection, and the condition gets a last look.
                if (m_pending.empty()) return done();
                // The bytes are swapped out under the lock and parsed after it is released, so
                // Notify can go on adding more meanwhile.
                bytes.swap(m_pending);
            }
            if (!MsgConnReceive(conn, bytes.data(), (unsigned)bytes.size(), &received)) return false;
        }
    }
    bool WaitClosed() {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_closed; });
    }

    MsgConn* conn = nullptr;
    Received received;

private:
    // Called by the socket layer while the test's thread waits. Until the connection is made, the
    // client is found through the owner stored in the connect result. The connected notification
    // then stores it in *param, where the read and closed notifications find it. The comparison
    // relies on the two connect kinds having the lowest values.
    static unsigned Notify(NtSocket* sock, unsigned kind, void* record, void** param) {
        CClient* client =
            kind <= NOTIFY_SOCK_CONNECTED ? (CClient*)((IoSockConnectResult*)record)->owner : (CClient*)*param;
        std::lock_guard<std::mutex> guard(client->m_lock);
        switch (kind) {
        case NOTIFY_SOCK_CONNECT_FAILED: client->m_failed = true; break;
        case NOTIFY_SOCK_CONNECTED:
            *param = client;
            client->m_sock = sock;
            break;
        case NOTIFY_SOCK_READ: {
            IoSockRead* read = (IoSockRead*)record;
            // The whole read is copied and reported as processed, even if it ends inside a
            // message, because MsgConnReceive itself keeps an unfinished record or message for the
            // next call.
            client->m_pending.insert(client->m_pending.end(), read->data, read->data + read->bytes);
            read->bytesProcessed = read->bytes;
            break;
        }
        case NOTIFY_SOCK_CLOSED: client->m_closed = true; break;
        }
        client->m_changed.notify_all();
        return 1;
    }

    // Guards the members below, which Notify changes. conn and received belong to the test's
    // thread and need no lock.
    std::mutex m_lock;
    std::condition_variable m_changed;
    NtSocket* m_sock = nullptr;
    bool m_failed = false;
    bool m_closed = false;
    std::vector<uint8_t> m_pending;
};

// Takes the low byte of each draw. The callers seed their generators with constants, so a failing
// run repeats with the same bytes.
std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = (uint8_t)random();
    return bytes;
}

class MsgConnPeerTest : public ::testing::Test {
protected:
    CPayloadChannel m_channel;
    CPeer m_peer;
    PeerHandshakeResult m_result;
};

// The peer holds the connection until the client closes it, so the test decides when it ends.
PeerRole HandshakeRole(const PeerHandshake& script, PeerHandshakeResult* result,
                       std::function<void(CPeerConn&)> session = nullptr) {
    // The script is copied into the role, but its keys pointer and the result are not, so both
    // must outlive the connection. The session runs only after a successful handshake; the wait
    // for the client's close comes in either case.
    return [script, result, session](CPeerConn& conn) {
        if (PeerMsgHandshake(conn, script, result) && session) session(conn);
        conn.WaitClientClose();
    };
}

TEST_F(MsgConnPeerTest, HandshakeAndTenThousandMessagesEachWay) {
    std::mt19937 random(10000);
    std::vector<std::vector<uint8_t>> toClient, fromClient;
    std::vector<uint8_t> fromClientBytes;
    for (unsigned i = 0; i < 10000; ++i) {
        // Payloads to the client run from 0 to kPayloadMax bytes, so empty messages are covered.
        // What the client writes is plain bytes without framing, so those pieces are 1 to 300
        // bytes long and are compared as one joined stream.
        toClient.push_back(RandomBytes(random, random() % (kPayloadMax + 1)));
        fromClient.push_back(RandomBytes(random, 1 + random() % 300));
        fromClientBytes.insert(fromClientBytes.end(), fromClient.back().begin(), fromClient.back().end());
    }
    std::vector<uint8_t> peerGot;
    // Set after peerGot is filled on the peer's thread; once the test sees it true, it can read
    // peerGot without a lock.
    std::atomic<bool> peerDone{false};
    PeerHandshake script;
    script.afterKey = PayloadWire(toClient[0]); // decrypted from the key record's own read
    m_peer.SetRole(PEER_PROTOCOL_AUTH, HandshakeRole(script, &m_result, [&](CPeerConn& conn) {
                       // Starts at 1 because message 0 already went out with the key record.
                       for (size_t i = 1; i < toClient.size(); ++i) {
                           std::vector<uint8_t> wire = PayloadWire(toClient[i]);
                           if (!conn.Write(wire.data(), wire.size())) break;
                       }
                       peerGot.resize(fromClientBytes.size());
                       // Reads exactly as many bytes as the client will write. A short read leaves
                       // peerGot empty, so the comparison fails, and peerDone is still set, so the
                       // test does not wait for nothing.
                       if (!conn.Read(peerGot.data(), peerGot.size())) peerGot.clear();
                       peerDone = true;
                   }));

    CClient client(m_peer.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Create());
    // The client takes in every message before it writes, matching the peer, which finishes its
    // writes before it reads.
    ASSERT_TRUE(client.Pump([&] { return client.received.payloads.size() == toClient.size(); }));
    EXPECT_EQ(client.received.statuses, std::vector<unsigned>{0});
    EXPECT_TRUE(client.received.payloads == toClient);
    for (const std::vector<uint8_t>& piece : fromClient)
        MsgConnWrite(client.conn, piece.data(), (unsigned)piece.size());
    MsgConnFlush(client.conn);
    ASSERT_TRUE(WaitUntil([&] { return peerDone.load(); }));
    EXPECT_TRUE(peerGot == fromClientBytes);

    // The first record: {0, L + 2, X} with L = 4 x X's significant digits.
    ASSERT_GE(m_result.record.size(), 6u);
    // The record is a two-byte header and then X, so a full 64-byte X gives a record of 66 bytes.
    size_t publicBytes = m_result.record.size() - 2;
    EXPECT_EQ(m_result.record[0], 0);
    EXPECT_EQ(m_result.record[1], m_result.record.size());
    EXPECT_EQ(publicBytes % 4, 0u);
    EXPECT_LE(publicBytes, 64u);
    // The digits are little-endian words, so the last four bytes are the most significant digit.
    // It must not be zero, which shows that leading zero digits are trimmed.
    EXPECT_NE(ReadLe32(m_result.record.data() + m_result.record.size() - 4), 0u);
}

// Blocks whose public value has fewer digits: generator 1 gives X = 1, one digit; version 0 exchanges nothing
// and sends an empty value. Either side then agrees on the key material all the same.
TEST_F(MsgConnPeerTest, ShortPublicValues) {
    // The generator takes bytes 4 to 7 and is set to a little-endian 1. The value from byte 72 on
    // becomes 1 as well, in keeping with a generator whose every power is 1.
    PeerKeys one = PeerTestKeys();
    std::fill(one.block.begin() + 4, one.block.begin() + 8, 0);
    one.block[4] = 1;
    std::fill(one.block.begin() + 72, one.block.end(), 0);
    one.block[72] = 1;
    PeerKeys none = PeerTestKeys();
    none.block[0] = 0;
    struct {
        const PeerKeys* keys;
        // One digit gives a length of 2 + 4 = 6; an empty value leaves the header alone, with
        // length 2.
        std::vector<uint8_t> record;
    } cases[] = {{&one, {0, 6, 1, 0, 0, 0}}, {&none, {0, 2}}};
    // Counts up over all cases, since WaitFinished takes the total number of connections finished
    // so far.
    unsigned connections = 0;
    for (const auto& c : cases) {
        PeerHandshake script;
        script.keys = c.keys;
        script.afterKey = PayloadWire({42});
        m_peer.SetRole(PEER_PROTOCOL_AUTH, HandshakeRole(script, &m_result));
        {
            CClient client(m_peer.Port());
            ASSERT_TRUE(client.Create(c.keys->block.data()));
            ASSERT_TRUE(client.Pump([&] { return !client.received.payloads.empty(); }));
            EXPECT_EQ(client.received.payloads[0], std::vector<uint8_t>{42});
        }
        // The client's scope has ended by now, which closes the socket and lets the role return.
        // Waiting for that makes m_result complete before it is read, and keeps the captured
        // locals alive as long as the role uses them.
        ASSERT_TRUE(m_peer.WaitFinished(++connections));
        EXPECT_EQ(m_result.record, c.record);
    }
}

// TCP keeps no record boundaries: a key record that arrives in pieces completes the handshake all the same.
TEST_F(MsgConnPeerTest, KeyRecordInPieces) {
    // Offsets into what the peer sends. The key record is 22 bytes, so the cuts fall between type
    // and length, after the header, inside the key, before its last byte, and at 22 and 23, around
    // the first encrypted byte.
    const std::vector<std::vector<size_t>> cuts = {{1}, {2}, {5, 12}, {21}, {22, 23}};
    unsigned connections = 0;
    for (const std::vector<size_t>& cut : cuts) {
        SCOPED_TRACE(cut[0]);
        PeerHandshake script;
        script.afterKey = PayloadWire({1, 2, 3});
        m_peer.SetRole(PEER_PROTOCOL_AUTH, [&](CPeerConn& conn) {
            PeerFaults faults;
            faults.splitAt = cut;
            // The pause between pieces gives the client time to read each one separately instead
            // of finding them joined.
            faults.delayMs = 20;
            conn.SetFaults(faults);
            HandshakeRole(script, &m_result)(conn);
        });
        {
            CClient client(m_peer.Port());
            ASSERT_TRUE(client.Create());
            ASSERT_TRUE(client.Pump([&] { return !client.received.payloads.empty(); }));
            EXPECT_EQ(client.received.payloads[0], (std::vector<uint8_t>{1, 2, 3}));
        }
        ASSERT_TRUE(m_peer.WaitFinished(++connections));
    }
}

// The raw bytes are what an ANSWER_RAW server sends in place of a proper answer. The statuses are
// those the client must have reported by the time the connection ends.
struct HostileCase {
    const char* name;
    PeerHandshake::Answer answer;
    std::vector<uint8_t> raw;
    PeerFaults faults;
    bool receiveFails; // else the server's close ends it
    std::vector<unsigned> statuses;
};

// Whatever the server does, the client's receive fails or the socket closes, and the owner drops the
// connection: nothing is fatal.
TEST_F(MsgConnPeerTest, HostileServers) {
    std::mt19937 random(666);
    // The header announces 22 bytes but only 10 follow in all, so the client waits for the rest
    // without failing and it is the close that ends the connection.
    std::vector<uint8_t> cutKey = {1, 22, 1, 2, 3, 4, 5, 6, 7, 8};
    // In the flipped case the key record itself is intact, so status 0 is reported first. Offset
    // 22 is the first byte after it, part of the message id. With a stream cipher a changed byte
    // decrypts to a changed byte, so the id is wrong and the receive fails.
    const HostileCase cases[] = {
        {"type 0 from the server", PeerHandshake::ANSWER_RAW, {0, 2}, {}, true, {}},
        {"status 5", PeerHandshake::ANSWER_STATUS, {}, {}, true, {5}},
        {"closed inside the key record", PeerHandshake::ANSWER_RAW, cutKey, {}, false, {}},
        {"reset inside the key record", PeerHandshake::ANSWER_KEY, {}, {{}, 0, {}, 10}, false, {}},
        {"first encrypted byte flipped", PeerHandshake::ANSWER_KEY, {}, {{}, 0, {22}, SIZE_MAX}, true, {0}},
    };
    unsigned connections = 0;
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        PeerHandshake script;
        script.answer = c.answer;
        script.raw = c.raw;
        script.status = 5;
        script.afterKey = PayloadWire({9});
        m_peer.SetRole(PEER_PROTOCOL_AUTH, [&](CPeerConn& conn) {
            conn.SetFaults(c.faults);
            HandshakeRole(script, &m_result)(conn);
        });
        {
            CClient client(m_peer.Port());
            ASSERT_TRUE(client.Create());
            // The condition never holds, so Pump runs until a receive fails or the socket closes.
            // Both return false, and recvEnabled, which a failed receive clears, tells them apart.
            EXPECT_FALSE(client.Pump([] { return false; }));
            EXPECT_EQ(!client.conn->recvEnabled, c.receiveFails);
            EXPECT_EQ(client.received.statuses, c.statuses);
            EXPECT_TRUE(client.received.payloads.empty());
        }
        ASSERT_TRUE(m_peer.WaitFinished(++connections));
    }
    // Random bytes may break a rule at once or look like the start of a valid record and wait for
    // more, so only the end of the connection is checked, not how it came about.
    for (unsigned round = 0; round < 20; ++round) {
        PeerHandshake script;
        script.answer = PeerHandshake::ANSWER_RAW;
        script.raw = RandomBytes(random, 1 + random() % 300);
        m_peer.SetRole(PEER_PROTOCOL_AUTH, HandshakeRole(script, &m_result));
        {
            CClient client(m_peer.Port());
            ASSERT_TRUE(client.Create());
            EXPECT_FALSE(client.Pump([] { return false; }));
        }
        ASSERT_TRUE(m_peer.WaitFinished(++connections));
    }
}

} // namespace
