// Servers that work against the client: they stall the handshake (silent, part of the key record, a trickle) or
// flood a connection while the UI thread is busy. Each connection has until its handshake is done (the game's key
// record, the authentication server's first message) before it is cut, measured on the injected clock; what a
// connection received waits for the UI thread only up to a cap, then its reading pauses.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Net/Cli/GcTestClient.h"
#include "Net/Msg/MsgLocal.h"
#include "Net/Peer/PeerScript.h"
#include "Support/LogCount.h"
#include "Support/WaitUntil.h"

namespace {

constexpr unsigned kLimitMs = 30000;

// What the server does once the client's preamble arrived.
enum class Stall { SILENT, PART_OF_KEY_RECORD, TRICKLE, IN_TIME };

void StallRole(CPeerConn& conn, Stall stall) {
    // A key record's head and most of its key: never whole.
    std::vector<uint8_t> part(21, 0x5A);
    part[0] = 1;
    part[1] = 22;
    PeerFaults faults;
    switch (stall) {
    case Stall::SILENT: break;
    case Stall::PART_OF_KEY_RECORD: conn.WriteRaw(part.data(), 10); break;
    case Stall::TRICKLE:
        for (size_t at = 1; at < part.size(); ++at)
            faults.splitAt.push_back(at);
        faults.delayMs = 5;
        conn.SetFaults(faults);
        conn.WriteRaw(part.data(), part.size());
        break;
    case Stall::IN_TIME: {
        PeerHandshakeResult result;
        PeerMsgHandshake(conn, {}, &result);
        break;
    }
    }
    conn.WaitClientClose();
}

const struct StallCase {
    const char* what;
    Stall stall;
} kStalls[] = {
    {"silent", Stall::SILENT},
    {"part of the key record", Stall::PART_OF_KEY_RECORD},
    {"a byte at a time", Stall::TRICKLE},
};

class GcHostileTest : public ::testing::Test {
protected:
    GcHostileTest() {
        EXPECT_TRUE(m_peer.WaitIdle()) << "the start's connection was never served";
        CGcTestClient::results.clear();
    }

    // Game time runs to just before the limit, where the connection must still stand, then past it.
    void RunPastTheLimit(bool (*connected)()) {
        m_client.Step(kLimitMs - 1000);
        EXPECT_TRUE(connected());
        m_client.Step(2000);
    }

    CPeer m_peer;
    CGcTestClient m_client{m_peer.Port()};
};

bool GameConnected() {
    return GcGameConnGet() != nullptr;
}

bool AuthConnected() {
    return IGc::auth.session != nullptr;
}

} // namespace

// The game-connect transaction ends with error 7 once the limit passed; in time, it succeeds and stays.
TEST_F(GcHostileTest, GameHandshake) {
    for (const StallCase& c : kStalls) {
        SCOPED_TRACE(c.what);
        CGcTestClient::results.clear();
        CLogCount cut(LOG_TYPE_ERROR, u"Server connection cut: no handshake within the time limit");
        Stall stall = c.stall;
        m_peer.SetRole(PEER_PROTOCOL_GAME, [stall](CPeerConn& conn) { StallRole(conn, stall); });
        IoAddress addr = GcTestAddress(1);
        m_client.Run([&] { NetGameClientGameConnect(1, 2, &addr, 3, 4, 5); });
        ASSERT_TRUE(m_client.PumpUntil(GameConnected));
        RunPastTheLimit(GameConnected);
        ASSERT_TRUE(m_client.PumpUntil([] { return !GcTestResults(NET_EVENT_GAME_CONNECT).empty(); }));
        EXPECT_EQ(ReadLe32(GcTestResults(NET_EVENT_GAME_CONNECT)[0].data()), (uint32_t)NET_ERROR_SESSION_LOST);
        EXPECT_EQ(cut.Count(), 1u);
        ASSERT_TRUE(m_client.PumpUntil([] { return !GcGameConnIsConnecting() && !GameConnected(); }));
    }

    m_peer.SetRole(PEER_PROTOCOL_GAME, [](CPeerConn& conn) { StallRole(conn, Stall::IN_TIME); });
    IoAddress addr = GcTestAddress(1);
    CGcTestClient::results.clear();
    m_client.Run([&] { NetGameClientGameConnect(1, 2, &addr, 3, 4, 5); });
    ASSERT_TRUE(m_client.PumpUntil([] { return !GcTestResults(NET_EVENT_GAME_CONNECT).empty(); }));
    EXPECT_EQ(ReadLe32(GcTestResults(NET_EVENT_GAME_CONNECT)[0].data()), 0u);
    RunPastTheLimit(GameConnected);
    m_client.Step(1);
    EXPECT_TRUE(GcTestResults(NET_EVENT_GAME_CLOSED).empty());
    EXPECT_TRUE(GameConnected());
    m_client.Run([] { GcGameConnFlush(1); });
}

// The authentication session is cut when the server's first message has not come by the limit, the key record
// in or not; a request waiting on it then fails as for a server that cannot be reached.
TEST_F(GcHostileTest, AuthHandshakeUntilTheFirstMessage) {
    for (const StallCase& c : kStalls) {
        SCOPED_TRACE(c.what);
        CLogCount cut(LOG_TYPE_ERROR, u"Server connection cut: no handshake within the time limit");
        Stall stall = c.stall;
        m_peer.SetRole(PEER_PROTOCOL_AUTH, [stall](CPeerConn& conn) { StallRole(conn, stall); });
        IoAddress addr = GcTestAddress(m_peer.Port());
        m_client.Run([&] {
            GcConnSetAuthAddresses(&addr, 1);
            GcConnSelectAuth(1, nullptr);
        });
        ASSERT_TRUE(m_client.PumpUntil(AuthConnected));
        RunPastTheLimit(AuthConnected);
        ASSERT_TRUE(m_client.PumpUntil([] { return !AuthConnected(); }));
        EXPECT_EQ(cut.Count(), 1u);
        EXPECT_EQ(m_client.Run(GcConnAuthState), GC_AUTH_STATE_UNREACHABLE);
    }
}

namespace {

// The bytes of events posted to the context and not yet taken.
size_t PostedBytes(EventContext* context) {
    IEvt::EvtQueue& queue = IEvt::ContextFind(context)->posted;
    CCritSectScope scope(queue.lock);
    size_t bytes = 0;
    for (IEvt::QueueChunk* chunk = queue.pending.Head(); chunk; chunk = queue.pending.Next(chunk))
        bytes += chunk->writePos - chunk->readPos;
    return bytes;
}

bool GameReadingPaused() {
    CCritSectScope scope(IGc::conn.lock);
    for (GcConn* record = IGc::conn.conns.Head(); record; record = IGc::conn.conns.Next(record))
        if (record->kind == GC_KIND_GAME) return record->paused;
    return false;
}

} // namespace

// A game server floods while the UI thread is held: the event queue stays near the cap, and once the thread runs
// again every message arrives, in order.
TEST_F(GcHostileTest, FloodWaitsForTheUiThread) {
    constexpr unsigned kMessages = 2000;
    unsigned bytes;
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &bytes);
    PeerChannel mirror = PeerMirror(channel->m_sendMsgs.Ptr(), channel->m_sendMsgs.Count(), channel->m_handlers.Ptr(),
                                    channel->m_handlers.Count());
    MsgChannelRelease(channel);
    std::vector<PeerStep> steps = {PeerExpect(GAME_CMSG_FRAME_RATE)};
    const std::u16string text(100, u'x');
    for (unsigned i = 0; i < kMessages; ++i)
        steps.push_back(PeerSend(GAME_SMSG_TEXT, {PeerWord(i), PeerWord(0), PeerText(text), PeerText(u"")}));
    steps.push_back(PeerExpectClose());
    memset(IGc::game.sessionId, 1, sizeof IGc::game.sessionId); // as a later game connection: no hello
    auto result = std::make_shared<CPeerScriptResult>();
    m_peer.SetRole(PEER_PROTOCOL_GAME, PeerScriptRole(mirror, {}, std::move(steps), result));
    IoAddress addr = GcTestAddress(1);
    m_client.Run([&] { NetGameClientGameConnect(1, 2, &addr, 3, 4, 5); });
    ASSERT_TRUE(m_client.PumpUntil([] { return !GcTestResults(NET_EVENT_GAME_CONNECT).empty(); }));
    ASSERT_EQ(ReadLe32(GcTestResults(NET_EVENT_GAME_CONNECT)[0].data()), 0u);

    // The frame rate sets the flood off; the UI thread then does nothing until the reading paused.
    EventContext* context = m_client.Run([] {
        GcReportFrameRate();
        MsgQueueFlush(GcMsgQueueGet());
        return EventContextGetActive();
    });
    ASSERT_TRUE(WaitUntil(GameReadingPaused));
    // The cap, the read that passed it, and the events' own headers.
    EXPECT_LE(PostedBytes(context), GC_CONN_POSTED_CAP + IEvt::QUEUE_CHUNK_BYTES);

    auto texts = [] {
        unsigned count = 0;
        for (const auto& [id, data] : CGcTestClient::results)
            count += id == NET_EVENT_SERVER_TEXT;
        return count;
    };
    ASSERT_TRUE(m_client.PumpUntil([&] { return texts() == kMessages; }));
    unsigned next = 0;
    for (const auto& [id, data] : CGcTestClient::results)
        if (id == NET_EVENT_SERVER_TEXT) {
            ASSERT_EQ(ReadLe32(data.data()), next++);
        }
    EXPECT_FALSE(GameReadingPaused());
    m_client.Run([] { GcGameConnFlush(1); });
    EXPECT_TRUE(m_peer.WaitFinished(1));
}
