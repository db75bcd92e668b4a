// The game connection end to end against the loopback test peer: the connect and its completion, the hello,
// the connection layer's messages, leaving, and servers that misbehave.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>

#include "Base/Os/Linux/Exe/Nt/NtSockLocal.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Path.h"
#include "Engine/Agent/AgentLocal.h"
#include "Engine/Agent/TestKit/AgTestPeer.h"
#include "Engine/Gr/Gr.h"
#include "Net/Cli/GcGolden.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Msg/MsgLocal.h"
#include "Net/Peer/PeerScript.h"
#include "Support/LogCapture.h"

namespace gc_game_test {

namespace {

constexpr unsigned kNoTransId = 0xFFFF0077; // no transaction has this id

class GcGameTest : public ::testing::Test {
protected:
    GcGameTest() {
        EXPECT_TRUE(m_peer.WaitIdle()) << "the start's connection was never served";
        CGcTestClient::results.clear();
        // The peer reads the layouts from the client's own registered tables.
        unsigned bytes;
        MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &bytes);
        m_channel = PeerMirror(channel->m_sendMsgs.Ptr(), channel->m_sendMsgs.Count(), channel->m_handlers.Ptr(),
                               channel->m_handlers.Count());
        MsgChannelRelease(channel);
    }

    // Starts the game-connect transaction against a peer that runs the steps after the handshake.
    std::shared_ptr<CPeerScriptResult> Connect(std::vector<PeerStep> steps, PeerHandshake handshake = {}) {
        auto result = std::make_shared<CPeerScriptResult>();
        m_peer.SetRole(PEER_PROTOCOL_GAME, PeerScriptRole(m_channel, handshake, std::move(steps), result));
        IoAddress addr = GcTestAddress(1); // the port becomes the client's
        m_client.Run([&] { NetGameClientGameConnect(1, 2, &addr, 3, 4, 5); });
        return result;
    }
    // The errors of the game-connect results so far.
    static std::vector<unsigned> ConnectErrors() {
        std::vector<unsigned> errors;
        for (const std::vector<uint8_t>& data : GcTestResults(NET_EVENT_GAME_CONNECT)) {
            EXPECT_EQ(data.size(), sizeof(NetGameConnectResult));
            errors.push_back(ReadLe32(data.data()));
        }
        return errors;
    }
    bool WaitSteps(const std::shared_ptr<CPeerScriptResult>& result, size_t steps) {
        return m_client.PumpUntil([&] { return result->StepsDone() >= steps || result->Done(); });
    }
    // Until the session of the connection is released.
    bool WaitReleased() {
        return m_client.PumpUntil([] { return !GcGameConnIsConnecting(); });
    }

    CPeer m_peer;
    CGcTestClient m_client{m_peer.Port()};
    PeerChannel m_channel;
};

TEST_F(GcGameTest, MainRoad) {
    memset(IGc::game.sessionId, 0, sizeof IGc::game.sessionId); // as the process's first game connection
    auto result = Connect({
        PeerSend(GAME_SMSG_TRANS_RESULT, {PeerWord(kNoTransId), PeerWord(0)}),
        PeerExpect(GAME_CMSG_HELLO_SYSTEM),
        PeerExpect(GAME_CMSG_HELLO_PLATFORM),
        PeerSend(GAME_SMSG_FRAME_RATE),
        PeerExpect(GAME_CMSG_FRAME_RATE),
        PeerSend(GAME_SMSG_PING, {PeerWord(6000)}),
        PeerSend(GAME_SMSG_PING, {PeerWord(120)}),
        PeerSend(GAME_SMSG_TEXT, {PeerWord(1), PeerWord(2), PeerText(u"Hello"), PeerText(u"World")}),
        PeerExpect(GAME_CMSG_GOODBYE),
        PeerExpectClose(),
    });
    ASSERT_TRUE(WaitSteps(result, 8)) << result->Error();
    ASSERT_TRUE(m_client.PumpUntil([] { return GcTestResults(NET_EVENT_SERVER_TEXT).size() == 1; }));

    // The key record: coalescing off, the 16 ms queue, the agents get the connection, the transaction its result.
    MsgConn* conn = GcGameConnGet();
    ASSERT_TRUE(conn);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(getsockopt(INt::SockGetHandleForTest(conn->sock), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_EQ(noDelay, 1);
    ASSERT_EQ(conn->queue, GcMsgQueueGet());
    EXPECT_EQ(conn->queue->flushMs, 16u);
    EXPECT_EQ(m_client.Run([] { return IAgent::GetContext()->track.connection; }), conn);
    // The key record completed the transaction; server message 10 for it then found nothing to complete.
    EXPECT_EQ(ConnectErrors(), std::vector<unsigned>{0});
    NetGameConnectResult connected;
    memcpy(&connected, GcTestResults(NET_EVENT_GAME_CONNECT)[0].data(), sizeof connected);
    EXPECT_EQ(connected.values[1], 2u);
    EXPECT_EQ(connected.moreValues[2], 5u);

    std::vector<PeerMsg> received = result->Received();
    ASSERT_EQ(received.size(), 3u);
    // The hello describes the machine and the platform, under one session id.
    OsSystemInfo system;
    OsGetSystemInfoNoClock(&system);
    const std::vector<PeerValue>& hello = received[0].fields;
    ASSERT_EQ(hello.size(), 14u);
    EXPECT_EQ(hello[0].bytes, std::vector<uint8_t>(IGc::game.sessionId, IGc::game.sessionId + 16));
    EXPECT_NE(hello[0].bytes, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(hello[1].word, 10u); // OS 10.0
    EXPECT_EQ(hello[2].word, 0u);
    EXPECT_EQ(hello[4].bytes, std::vector<uint8_t>(system.cpuVendor, system.cpuVendor + 12));
    EXPECT_EQ(hello[6].word, system.processors);
    EXPECT_EQ(hello[7].word, system.memoryMb);
    const std::vector<PeerValue>& platform = received[1].fields;
    ASSERT_EQ(platform.size(), 7u);
    EXPECT_EQ(platform[0].bytes, hello[0].bytes);
    EXPECT_EQ(platform[1].word, 0u); // no Steam Deck
    EXPECT_LE(platform[2].word, 4u); // gamepads
    EXPECT_EQ(platform[3].word, system.memoryMb);
    EXPECT_EQ(platform[4].word, system.processors);
    EXPECT_EQ(platform[5].text, u"Windows");
    std::string agent = "Vd/" + std::to_string(BuildGetNumber()) + ".0 (Win32)";
    EXPECT_EQ(platform[6].text, std::u16string(agent.begin(), agent.end()));

    // 12 is answered with 9: the graphics counter reads 0, so the rate is 40.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND), 0u);
    EXPECT_EQ(received[2].wire, kGoldenFrameRate);

    // 6000 ms is no sample, yet both posted 162.
    EXPECT_EQ(GcTestResults(NET_EVENT_PING_SAMPLE).size(), 2u);
    unsigned last, average;
    NetGameClientGetPing(&last, &average);
    EXPECT_EQ(last, 120u);
    EXPECT_EQ(average, 120u);

    std::vector<uint8_t> text = GcTestResults(NET_EVENT_SERVER_TEXT)[0];
    ASSERT_EQ(text.size(), 2056u);
    NetServerText posted;
    memcpy(&posted, text.data(), sizeof posted);
    EXPECT_EQ(posted.values[0], 1u);
    EXPECT_EQ(posted.values[1], 2u);
    EXPECT_EQ(std::u16string(posted.texts[0]), u"Hello");
    EXPECT_EQ(std::u16string(posted.texts[1]), u"World");

    // Leaving twice: one goodbye, one timer; the socket stays until the timer cuts it.
    m_client.Run([] {
        GcGameConnFlush(false);
        GcGameConnFlush(false);
    });
    ASSERT_TRUE(m_client.PumpUntil([&] { return result->StepsDone() >= 9 || result->Done(); }, 0));
    EXPECT_EQ(GcGameGetError(), (unsigned)GC_GAME_ERROR_LEFT);
    m_client.Step(3000);
    EXPECT_TRUE(GcGameConnGet());
    EXPECT_FALSE(result->Done());
    m_client.Step(1000);
    ASSERT_TRUE(m_client.PumpUntil([&] { return result->Done(); }));
    EXPECT_EQ(result->Error(), "");
    EXPECT_EQ(result->DroppedAtClose(), 0u); // no second goodbye
    ASSERT_TRUE(WaitReleased());
    EXPECT_FALSE(GcGameConnGet());
    EXPECT_FALSE(m_client.Run([] { return IAgent::GetContext()->track.connection; }));
    // An established connection that closed posts 31 with the error that ended it.
    ASSERT_EQ(GcTestResults(NET_EVENT_GAME_CLOSED).size(), 1u);
    EXPECT_EQ(ReadLe32(GcTestResults(NET_EVENT_GAME_CLOSED)[0].data()), (unsigned)GC_GAME_ERROR_LEFT);
}

// A later connection of the process sends no hello; a server's close posts 31 with error 7.
TEST_F(GcGameTest, SecondConnectionAndServerClose) {
    IGc::game.sessionId[0] = 1; // a connection came before
    auto result = Connect({
        PeerSend(GAME_SMSG_FRAME_RATE),
        PeerExpect(GAME_CMSG_FRAME_RATE),
    });
    ASSERT_TRUE(m_client.PumpUntil([&] { return result->Done(); }));
    EXPECT_EQ(result->Error(), "");
    ASSERT_TRUE(WaitReleased());
    EXPECT_EQ(GcGameGetError(), (unsigned)GC_GAME_ERROR_CLOSED);
    ASSERT_EQ(GcTestResults(NET_EVENT_GAME_CLOSED).size(), 1u);
    EXPECT_EQ(ReadLe32(GcTestResults(NET_EVENT_GAME_CLOSED)[0].data()), (unsigned)GC_GAME_ERROR_CLOSED);
}

// An immediate leave after a polite one cuts the socket without waiting for the timer.
TEST_F(GcGameTest, ImmediateLeaveAfterPolite) {
    IGc::game.sessionId[0] = 1;
    auto result = Connect({PeerExpect(GAME_CMSG_GOODBYE), PeerExpectClose()});
    ASSERT_TRUE(m_client.PumpUntil([] { return IGc::game.established; }));
    m_client.Run([] { GcGameConnFlush(false); });
    ASSERT_TRUE(WaitSteps(result, 1)) << result->Error();
    m_client.Run([] { GcGameConnFlush(true); });
    ASSERT_TRUE(m_client.PumpUntil([&] { return result->Done(); })); // no game time passed
    EXPECT_EQ(result->Error(), "");
    ASSERT_TRUE(WaitReleased());
    EXPECT_FALSE(IGc::game.timerRunning);
    EXPECT_EQ(GcGameGetError(), (unsigned)GC_GAME_ERROR_LEFT); // the first leave's
}

// The server's error code stands unless one is set; the last leave's error follows it.
TEST_F(GcGameTest, ServerErrorIsKept) {
    IGc::game.sessionId[0] = 1;
    auto result = Connect({PeerSend(GAME_SMSG_ERROR, {PeerWord(42)}), PeerSend(GAME_SMSG_ERROR, {PeerWord(43)}),
                           PeerSend(GAME_SMSG_FRAME_RATE), PeerExpect(GAME_CMSG_FRAME_RATE)});
    ASSERT_TRUE(m_client.PumpUntil([&] { return result->Done(); }));
    ASSERT_TRUE(WaitReleased());
    EXPECT_EQ(GcGameGetError(), 42u);
    EXPECT_EQ(ReadLe32(GcTestResults(NET_EVENT_GAME_CLOSED)[0].data()), 42u);
}

// A connect that fails (nothing listens) and a server's refusal end the attempt with their errors; neither
// was established, so neither posts 31.
TEST_F(GcGameTest, FailedConnects) {
    PeerHandshake refuse;
    refuse.answer = PeerHandshake::ANSWER_STATUS;
    refuse.status = 9;
    auto result = Connect({}, refuse);
    ASSERT_TRUE(WaitReleased());
    EXPECT_EQ(GcGameGetError(), (unsigned)GC_GAME_ERROR_CLOSED);
    EXPECT_EQ(ConnectErrors(), std::vector<unsigned>{9});

    CGcTestClient::results.clear();
    m_client.Run([] {
        CCritSectScope scope(IGc::conn.lock);
        IGc::conn.port = GcTestDeadPort();
    });
    Connect({});
    ASSERT_TRUE(WaitReleased());
    EXPECT_EQ(GcGameGetError(), (unsigned)GC_GAME_ERROR_CONNECT);
    ASSERT_TRUE(m_client.PumpUntil([] { return !ConnectErrors().empty(); }));
    EXPECT_EQ(ConnectErrors(), std::vector<unsigned>{GC_GAME_ERROR_CONNECT});
    EXPECT_TRUE(GcTestResults(NET_EVENT_GAME_CLOSED).empty());
}

struct HostileCase {
    const char* name;
    std::vector<PeerStep> steps;
};

// Whatever the server sends after the key record, the connection is dropped and released, the transaction
// sees error 7, and every socket and record goes (the client's destructor waits for the sockets).
TEST_F(GcGameTest, HostileServers) {
    IGc::game.sessionId[0] = 1;
    std::mt19937 random(51);
    std::vector<uint8_t> noise(300);
    for (uint8_t& b : noise)
        b = (uint8_t)random();
    const HostileCase cases[] = {
        {"random bytes", {PeerSendRaw(noise)}},
        {"id past the tables", {PeerSendRaw({0xFF, 0x7F})}},
        {"id of no handler", {PeerSendRaw({0x05, 0x00})}},
        {"string above its count", {PeerSendRaw({0x0E, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x01})}},
        {"stops inside a message", {PeerSendRaw({0x0E, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x05, 0x00, 'a', 0})}},
        {"resets inside a message", {PeerSendRaw({0x0D, 0x00, 0x70}), PeerReset()}},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        CGcTestClient::results.clear();
        auto result = Connect(c.steps);
        ASSERT_TRUE(m_client.PumpUntil([] { return IGc::game.established; }));
        ASSERT_TRUE(WaitReleased());
        EXPECT_EQ(GcGameGetError(), (unsigned)GC_GAME_ERROR_CLOSED);
        EXPECT_FALSE(GcGameConnGet());
        EXPECT_EQ(GcTestResults(NET_EVENT_GAME_CLOSED).size(), 1u);
        ASSERT_TRUE(m_client.PumpUntil([] {
            CCritSectScope scope(IGc::conn.lock);
            return !IGc::conn.conns.Head();
        }));
    }
}

// The agents' messages over the game connection: a creation puts the agent in both worlds, its times on each
// world's clock, and its notification reaches the factory's callback at the end of the handler. Frame time without
// server time reports starving (12) once; the next time message and frame report it fed (13) once. Server values
// the engine cannot take are dropped with the connection kept.
TEST_F(GcGameTest, AgentsFromTheServer) {
    IGc::game.sessionId[0] = 1;
    AgTestKit kit(m_client.Run(PropContextGet));
    unsigned createdInBothWorlds = 0;
    kit.onNotify = [&](const AgentNotify& notify) {
        if (notify.type == AGENT_NOTIFY_CREATE && kit.Agent(WORLD_SYNC, 7) && kit.Agent(WORLD_DISPLAYED, 7))
            ++createdInBothWorlds;
    };
    std::vector<PeerStep> steps = AgPeerTimeStream(3, 100);
    steps.push_back(AgPeerCreate(AgTestKit::Moving(7, 2, 100, 100, {600, 100}, 5000, 300)));
    steps.push_back(PeerExpect(IAgent::AGENT_CMSG_STARVING));
    steps.push_back(AgPeerSend({IAgent::AGENT_SMSG_TIME_ADVANCE, 1500}));
    steps.push_back(PeerExpect(IAgent::AGENT_CMSG_RESUMED));
    steps.push_back(AgPeerSend({IAgent::AGENT_SMSG_MOVE_TO_POINT, 99, AgWord(10), AgWord(10), 0, 0}));
    steps.push_back(AgPeerSend({IAgent::AGENT_SMSG_TELEPORT, 7, AgWord(1e9f), AgWord(0), 0}));
    steps.push_back(PeerSend(GAME_SMSG_FRAME_RATE));
    steps.push_back(PeerExpect(GAME_CMSG_FRAME_RATE));
    CLogCapture log;
    auto result = Connect(steps);

    ASSERT_TRUE(m_client.PumpUntil([&] { return kit.Agent(WORLD_SYNC, 7) != nullptr; })) << result->Error();
    EXPECT_EQ(createdInBothWorlds, 1u);
    EXPECT_EQ(kit.records.at(0).pass, 1u);
    EXPECT_EQ(kit.Agent(WORLD_SYNC, 7)->m_timeStopMovement, 5000u);
    EXPECT_EQ(kit.Agent(WORLD_DISPLAYED, 7)->m_timeStopMovement, 4700u); // world 1 trails by 300 ms
    EXPECT_EQ(kit.Agent(WORLD_DISPLAYED, 7)->m_timeUpdate, 0u);

    m_client.Run([] { AgentAdvanceTime(1300); });
    ASSERT_TRUE(WaitSteps(result, 5)) << result->Error();
    ASSERT_TRUE(m_client.PumpUntil([&] { return kit.Time(WORLD_SYNC) == 1800; })) << result->Error();
    m_client.Run([] { AgentAdvanceTime(16); });
    ASSERT_TRUE(m_client.PumpUntil([&] { return result->Done(); }));
    EXPECT_EQ(result->Error(), "");
    std::vector<PeerMsg> received = result->Received();
    ASSERT_EQ(received.size(), 3u); // 12, 13 and the frame rate
    EXPECT_EQ(received[0].wire, (std::vector<uint8_t>{0x0C, 0x80}));
    EXPECT_EQ(received[1].wire, (std::vector<uint8_t>{0x0D, 0x80}));
    unsigned dropped = 0;
    for (const std::u16string& line : log.Lines())
        dropped += line.find(u"AgMsg: message") != std::u16string::npos;
    EXPECT_EQ(dropped, 2u);
    EXPECT_EQ(kit.Agent(WORLD_SYNC, 7)->m_point.position.y, 100);
    ASSERT_TRUE(WaitReleased());
}

} // namespace

} // namespace gc_game_test
