// The file-server connections on the scripted executive: lookups and data centres, connect limits, selection,
// ports, the packet protocol and its faults, the receive window, acknowledgements and the timer's rules.
#include <gtest/gtest.h>

#include <set>

#include "Base/Rtl/File.h"
#include "Base/Services/Profile.h"
#include "Net/FileCli/FcScript.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"

namespace {

using FcSrvTest = FcScriptTest;

constexpr uint8_t S = FCSRV_FIRST_SEQUENCE;

std::vector<uint8_t> HeaderPacket(uint8_t sequence, uint32_t fileId, unsigned output, unsigned compressed,
                                  uint32_t crc = 0x1234) {
    return FcPacket(sequence, FCSRV_MSG_FILE_HEADER, FcWords({fileId, output, compressed, crc}));
}

std::vector<uint8_t> Cat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(FcSrvTest, LookupsFeedDataCentresWithinTheConnectLimits) {
    ASSERT_EQ(LookupCount(), 12u);
    std::set<std::u16string> names;
    for (const FcScriptLookup& lookup : CFcScript::lookups) {
        EXPECT_EQ(lookup.port, 6112u);
        names.insert(lookup.name);
    }
    EXPECT_EQ(names.size(), 12u);
    EXPECT_TRUE(names.count(u"File1.vandrel.example"));
    EXPECT_TRUE(names.count(u"File12.vandrel.example"));
    EXPECT_EQ(FcSrvGetState(), FC_STATE_LOOKUP);

    for (unsigned index = 0; index < 12; ++index)
        AnswerIndex(index, {1, 2, 3, 4});
    EXPECT_EQ(FcSrvGetState(), FC_STATE_KNOWN);
    // One attempt per data centre, none again within 5 s of the last in that data centre.
    ASSERT_EQ(ConnectCount(), 3u);
    std::set<unsigned> centres;
    for (const FcScriptConnect& connect : CFcScript::connects)
        centres.insert(connect.server->dataCentre);
    EXPECT_EQ(centres.size(), 3u);
    Tick(4700);
    EXPECT_EQ(ConnectCount(), 3u);
    for (int i = 0; i < 40; ++i) {
        Tick(5000);
        CCritSectScope scope(IFcSrv::s.lock);
        EXPECT_LE(IFcSrv::s.connectsPending, 5u);
        for (unsigned dc = 0; dc < FCSRV_DATA_CENTRES; ++dc)
            EXPECT_LE(IFcSrv::s.dcCount[dc], 2u);
    }
    EXPECT_EQ(ConnectCount(), 5u);
    // A name that gave addresses is never looked up again; the 21-byte opening carries the hello.
    EXPECT_EQ(LookupCount(), 12u);
    const std::vector<uint8_t> opening = {1, 0, 0, 0, 0, 0xF1, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(CFcScript::connects[0].first, opening);
}

TEST_F(FcSrvTest, LookupPassAtMostEveryThirtySeconds) {
    for (unsigned index = 0; index < 12; ++index)
        AnswerIndex(index, {});
    EXPECT_EQ(FcSrvGetState(), FC_STATE_NO_SERVER);
    Tick(29700);
    EXPECT_EQ(LookupCount(), 12u);
    Tick(300);
    ASSERT_EQ(LookupCount(), 24u);
    AnswerIndex(5, {1});
    for (unsigned index = 0; index < 12; ++index) {
        if (index != 5) AnswerIndex(index, {});
    }
    Tick(30000);
    EXPECT_EQ(LookupCount(), 35u); // all but index 5
}

// A server slower than 200 ms waits until every data centre is settled: here the other one's failed attempt
// must lie 3001 ms back.
TEST_F(FcSrvTest, SlowServerWaitsForSettledDataCentres) {
    AnswerIndex(0, {1}); // data centre 0
    AnswerIndex(1, {1}); // data centre 1
    ASSERT_EQ(ConnectCount(), 2u);
    ASSERT_TRUE(Connect(0));
    FakeClock::Advance(250);
    ASSERT_TRUE(Hello(SockOf(0)));
    EXPECT_EQ(Count("FcApiOnServer 0x60 0x40"), 0u);
    FakeClock::Advance(2750);
    Fail(1);
    EXPECT_EQ(FcSrvGetState(), FC_STATE_KNOWN);
    Tick(1);
    EXPECT_EQ(Count("FcApiOnServer 0x60 0x40"), 1u);
    EXPECT_EQ(FcSrvGetState(), FC_STATE_CURRENT);
}

struct ReplaceCase {
    unsigned candidateRtt;
    bool replaces;
};

TEST_F(FcSrvTest, FasterServerReplacesTheCurrentOne) {
    for (ReplaceCase c : {ReplaceCase{150, true}, ReplaceCase{210, false}}) {
        SCOPED_TRACE(c.candidateRtt);
        TearDown();
        SetUp();
        m_params.clear();
        CallLogClear();
        AnswerIndex(0, {1});
        AnswerIndex(1, {1});
        size_t first = ConnectCount() - 2;
        ASSERT_TRUE(Connect(first));
        FakeClock::Advance(20);
        ASSERT_TRUE(Hello(SockOf(first), 0x40, 0x50, 0)); // the program id at 12 when the one at 28 is 0
        EXPECT_EQ(Count("FcApiOnServer 0x50 0x40"), 1u);
        // The second connect completes after the first server became current.
        ASSERT_TRUE(Connect(first + 1));
        FcServer* candidate = ServerOf(SockOf(first + 1));
        {
            CCritSectScope scope(IFcSrv::s.lock);
            IFcSrv::s.curr->rtt = 250;
            candidate->lastAttempt = ExeTimeGetMs() - c.candidateRtt;
        }
        ASSERT_TRUE(Hello(SockOf(first + 1), 0x41, 0x51, 0x61));
        EXPECT_EQ(IFcSrv::s.curr == candidate, c.replaces);
        EXPECT_EQ(Count("FcApiOnServer 0 0"), c.replaces ? 1u : 0u);
        EXPECT_EQ(Count("FcApiOnServer 0x61 0x41"), c.replaces ? 1u : 0u);
        Deliver();
    }
}

// A server whose hello names no program file never becomes current: it is dropped and another one is tried. Once
// every known server said so the file client has no server, yet it goes on retrying them.
TEST_F(FcSrvTest, ServersThatNameNoProgramServeNone) {
    for (unsigned index = 0; index < 12; ++index)
        AnswerIndex(index, index < 2 ? std::vector<unsigned>{1} : std::vector<unsigned>{});
    ASSERT_EQ(ConnectCount(), 2u);
    for (size_t i : {0, 1}) {
        EXPECT_EQ(FcSrvGetState(), FC_STATE_KNOWN);
        ASSERT_TRUE(Connect(i));
        FakeClock::Advance(20);
        EXPECT_FALSE(Hello(SockOf(i), 0x40, 0, 0));
        Deliver();
        EXPECT_FALSE(IFcSrv::s.curr);
    }
    EXPECT_EQ(FcSrvGetState(), FC_STATE_NO_SERVER);
    EXPECT_EQ(Count("FcApiOnServer 0 0"), 0u);
    Tick(10000);
    ASSERT_GT(ConnectCount(), 2u);
    ASSERT_TRUE(Connect(2));
    ASSERT_TRUE(Hello(SockOf(2)));
    EXPECT_EQ(FcSrvGetState(), FC_STATE_CURRENT);
    EXPECT_EQ(Count("FcApiOnServer 0x60 0x40"), 1u);
}

// A failed connect and a close before the hello each flip the port: 7000 → 80 → 6112 → 80. A server that failed
// on both its ports counts as none until it answers, though it is still tried.
TEST_F(FcSrvTest, FailedAttemptsSwitchThePort) {
    for (unsigned index = 1; index < 12; ++index)
        AnswerIndex(index, {});
    AnswerIndex(0, {1}, 7000);
    ASSERT_EQ(IoAddrGetPort(&CFcScript::connects[0].addr), 7000u);
    Fail(0);
    EXPECT_EQ(FcSrvGetState(), FC_STATE_KNOWN);
    Tick(9999);
    EXPECT_EQ(ConnectCount(), 1u);
    Tick(1);
    ASSERT_EQ(ConnectCount(), 2u);
    EXPECT_EQ(IoAddrGetPort(&CFcScript::connects[1].addr), 80u);
    Fail(1);
    EXPECT_EQ(FcSrvGetState(), FC_STATE_NO_SERVER);
    Tick(10000);
    ASSERT_EQ(ConnectCount(), 3u);
    EXPECT_EQ(IoAddrGetPort(&CFcScript::connects[2].addr), 6112u);
    ASSERT_TRUE(Connect(2));
    Closed(SockOf(2));
    Tick(10000);
    ASSERT_EQ(ConnectCount(), 4u);
    EXPECT_EQ(IoAddrGetPort(&CFcScript::connects[3].addr), 80u);
    ASSERT_TRUE(Connect(3));
    ASSERT_TRUE(Hello(SockOf(3)));
    EXPECT_EQ(FcSrvGetState(), FC_STATE_CURRENT);
}

TEST_F(FcSrvTest, PortOfTheCurrentServerIsSavedAfterSeventeenTicks) {
    CTempDir dir;
    unsigned error = 0;
    HArchive archive = FileOpenArchiveFile(dir.FileW("file.dat").c_str(), FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    FileSetDefaultArchive(archive);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(1, path);
    auto saved = [&path] {
        HProfile profile = ProfileCreate();
        unsigned port = ProfileLoadFile(profile, path) ? ProfileGetUnsigned(profile, u"File", u"ClientPort", 0, 0) : 0;
        HandleClose(profile);
        return port;
    };

    AnswerIndex(0, {1}, 7000);
    ASSERT_TRUE(Connect(0));
    ASSERT_TRUE(Hello(SockOf(0)));
    EXPECT_EQ(FileCliGetClientPort(), 7000u);
    for (int i = 0; i < 16; ++i)
        Tick();
    EXPECT_EQ(saved(), 0u);
    Tick();
    EXPECT_EQ(saved(), 7000u);

    TearDown();
    SetUp();
    EXPECT_EQ(FileCliGetClientPort(), 7000u);
    ASSERT_EQ(LookupCount(), 24u);
    EXPECT_EQ(CFcScript::lookups.back().port, 7000u);
    FileSetDefaultArchive(nullptr);
    CloseArchiveIdle(archive);
}

struct FaultCase {
    const char* name;
    std::vector<uint8_t> bytes; // after the server became current
};

class FcSrvFaultTest : public FcScriptTest, public ::testing::WithParamInterface<FaultCase> {};

unsigned Unrequested(uint32_t, uint32_t, unsigned, unsigned, uint8_t* data) {
    MemFree(data);
    return 0;
}

// Each fault drops the connection: the server is no longer ready, the bookkeeping hears of the loss, and
// the transfer is gone.
TEST_P(FcSrvFaultTest, DropsTheConnection) {
    CFcReport::SetSink(Unrequested);
    NtSocket* sock = CurrentServer();
    CLogCount errors(LOG_TYPE_ERROR);
    EXPECT_FALSE(Feed(sock, GetParam().bytes));
    EXPECT_GE(errors.Count(), 1u);
    EXPECT_EQ(Count("FcApiOnServer 0 0"), 1u);
    EXPECT_FALSE(ServerOf(sock)->flags & FCSRV_FLAG_READY);
    EXPECT_EQ(FcSrvGetState(), FC_STATE_KNOWN);
    EXPECT_EQ(IFcSrv::s.transfer.fileId, 0u);
    EXPECT_EQ(IFcSrv::s.transfer.buffer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FcSrvFaultTest,
    ::testing::Values(FaultCase{"SequenceTwoAhead", FcPacket(S + 2, 1, {0, 0, 0, 0})},
                      FaultCase{"Length3", FcPacket(S, 1, {}, 3)}, FaultCase{"Length32773", FcPacket(S, 1, {}, 32773)},
                      FaultCase{"UnlistedType", FcPacket(S, 4)}, FaultCase{"Type16", FcPacket(S, 16)},
                      FaultCase{"ShortPacket", FcPacket(S, 1, {0, 0, 0})},
                      FaultCase{"ShortHello", FcPacket(S, FCSRV_MSG_SERVER_HELLO, std::vector<uint8_t>(27))},
                      FaultCase{"NoCompressedBytes", HeaderPacket(S, 7, 100, 0)},
                      FaultCase{"TooManyBytes", HeaderPacket(S, 7, 100, 66060289)},
                      FaultCase{"NoOutputBytes", HeaderPacket(S, 7, 0, 100)},
                      FaultCase{"FileIdZero", HeaderPacket(S, 0, 100, 100)},
                      FaultCase{"SecondHeader",
                                Cat({HeaderPacket(S, 7, 10, 10), FcPacket(S, 6, {1, 2}), HeaderPacket(S, 8, 10, 10)})},
                      FaultCase{"DataWithoutHeader", FcPacket(S, 6, {1})},
                      FaultCase{"DataPastTheEnd", Cat({HeaderPacket(S, 7, 10, 4), FcPacket(S, 6, {1, 2, 3, 4, 5})})},
                      FaultCase{"UnrequestedFile", Cat({HeaderPacket(S, 7, 1, 1), FcPacket(S, 6, {9})})}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A packet from a server that is not current, where the current one is required, drops that server only.
TEST_F(FcSrvTest, FileDataOnlyFromTheCurrentServer) {
    AnswerIndex(0, {1});
    AnswerIndex(1, {1});
    ASSERT_TRUE(Connect(0));
    ASSERT_TRUE(Connect(1));
    ASSERT_TRUE(Hello(SockOf(0)));
    EXPECT_FALSE(Feed(SockOf(1), FcPacket(S, 9)));
    EXPECT_EQ(IFcSrv::s.curr, ServerOf(SockOf(0)));
    EXPECT_EQ(Count("FcApiOnServer 0 0"), 0u);
}

std::vector<std::vector<uint8_t>> s_files;
unsigned Keep(uint32_t fileId, uint32_t crc, unsigned output, unsigned compressed, uint8_t* data) {
    s_files.emplace_back(data, data + compressed);
    MemFree(data);
    CallLogAdd("kept %#x %#x %u %u", fileId, crc, output, compressed);
    return 1;
}

// Packets up to 1460 bytes are read where they lie; longer ones, header included, are gathered across reads
// of any size.
TEST_F(FcSrvTest, LongPacketsAreReassembled) {
    CFcReport::SetSink(Keep);
    s_files.clear();
    NtSocket* sock = CurrentServer();
    std::vector<uint8_t> content(1456 + 1457 + 32768 + 3);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (uint8_t)(i * 7 + i / 251);
    auto body = [&content](size_t at, size_t bytes) {
        return std::vector<uint8_t>(content.begin() + at, content.begin() + at + bytes);
    };
    std::vector<uint8_t> first =
        Cat({HeaderPacket(S, 7, 5000, (unsigned)content.size(), 0xABCD), FcPacket(S, 6, body(0, 1456))});
    ASSERT_TRUE(Feed(sock, first, 700));
    EXPECT_EQ(ServerOf(sock)->msgAlloc, nullptr);
    std::vector<uint8_t> rest = Cat({FcPacket(S, 6, body(1456, 1457)), FcPacket(S, 6, body(2913, 32768)),
                                     FcPacket(S, 9), FcPacket(S, 6, body(35681, 3))});
    // The long packet's header trickles in: one byte, then five.
    ASSERT_TRUE(Feed(sock, std::vector<uint8_t>(rest.begin(), rest.begin() + 1)));
    ASSERT_TRUE(Feed(sock, std::vector<uint8_t>(rest.begin() + 1, rest.begin() + 6)));
    ASSERT_TRUE(Feed(sock, std::vector<uint8_t>(rest.begin() + 6, rest.end()), 333));
    EXPECT_NE(ServerOf(sock)->msgAlloc, nullptr);
    ASSERT_EQ(s_files.size(), 1u);
    EXPECT_EQ(s_files[0], content);
    EXPECT_EQ(Count("kept 0x7 0xabcd 5000 " + std::to_string(content.size())), 1u);
}

// Cycles: the send sequence moves when a request goes out, and the first reply carrying it ends the cycle.
class FcSrvWindowTest : public FcScriptTest {
protected:
    void Cycle(unsigned ms) {
        FcRequestEntry entry = {9, 0};
        FcSrvSendRequests(1, &entry);
        FakeClock::Advance(ms);
        ASSERT_TRUE(Feed(m_sock, FcPacket(m_server->recvSeq, 9))); // the same sequence ends nothing
        ASSERT_TRUE(Feed(m_sock, FcPacket(m_server->sendSeq, 9)));
    }
    void Cycles(unsigned count, unsigned ms) {
        for (unsigned i = 0; i < count; ++i)
            Cycle(ms);
    }
    // The SET_WINDOW values sent since the last call.
    std::vector<uint32_t> Advertised() {
        std::vector<uint32_t> windows;
        for (const auto& packet : Sent(m_sock)) {
            if (packet[1] != FCSRV_MSG_SET_WINDOW) continue;
            EXPECT_EQ(ReadLe32(&packet[4]), 4u);
            windows.push_back(ReadLe32(&packet[8]));
        }
        return windows;
    }
    void SetUp() override {
        FcScriptTest::SetUp();
        m_sock = CurrentServer();
        m_server = ServerOf(m_sock);
    }
    NtSocket* m_sock = nullptr;
    FcServer* m_server = nullptr;
};

using Windows = std::vector<uint32_t>;

TEST_F(FcSrvWindowTest, FourFastOrSlowCyclesInARowMoveTheWindow) {
    EXPECT_EQ(Advertised(), Windows{});
    Cycles(3, 10000);
    Cycle(15000); // neither fast nor slow: both counts start again
    Cycles(3, 100);
    EXPECT_EQ(m_server->window[0], 16384u);
    EXPECT_EQ(Advertised(), Windows{});
    Cycle(0);
    EXPECT_EQ(Advertised(), Windows{32768});
    Cycles(4, 0);
    EXPECT_EQ(Advertised(), Windows{}); // at the top already

    FcSrvSetWindowMode(1);
    FcSrvSetWindowMode(1);
    EXPECT_EQ(Advertised(), Windows{512});
    Cycles(4, 500); // 500 ms is fast in mode 1
    EXPECT_EQ(Advertised(), Windows{1024});
    FcSrvSetWindowMode(0);
    EXPECT_EQ(Advertised(), Windows{32768});

    Cycle(0);
    Cycles(4, 20000); // a slow cycle after a fast one only resets
    EXPECT_EQ(Advertised(), Windows{});
    Cycles(4 * 7, 20000);
    EXPECT_EQ(Advertised(), (Windows{16384, 8192, 4096, 2048, 1024, 512}));
    EXPECT_EQ(m_server->window[0], 512u);
}

// Requests outstanding: an acknowledgement per window, the rest goes with the next request. None: the end of a
// file is acknowledged at once.
TEST_F(FcSrvWindowTest, AcknowledgementsGoPerWindow) {
    CFcReport::SetSink(Keep);
    FcSrvSetRequestsOutstanding(true);
    ASSERT_TRUE(Feed(m_sock, HeaderPacket(S, 7, 40000, 40000)));
    // Acknowledgements begin cycles, whose replies carry the new sequence: packet by packet.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(Feed(m_sock, FcPacket(m_server->sendSeq, 6, std::vector<uint8_t>(1000, (uint8_t)i))));
    std::vector<uint32_t> acks;
    for (const auto& packet : Sent(m_sock)) {
        if (packet[1] == FCSRV_MSG_DATA_ACK) acks.push_back(ReadLe32(&packet[4]));
    }
    EXPECT_EQ(acks, (std::vector<uint32_t>{17000, 17000}));
    FcRequestEntry entries[2] = {{11, 0}, {12, 10}};
    FcSrvSendRequests(2, entries);
    ASSERT_FALSE(CFcScript::sends.empty());
    std::vector<uint8_t> expected =
        Cat({FcPacket(m_server->sendSeq, FCSRV_MSG_DATA_ACK, FcWords({6000})),
             FcPacket(m_server->sendSeq, FCSRV_MSG_FILE_REQUEST, FcWords({11, 0, 12, 10}))});
    EXPECT_EQ(CFcScript::sends.back().second, expected); // one send
    Sent(m_sock);

    FcSrvSetRequestsOutstanding(false);
    uint8_t seq = m_server->sendSeq;
    ASSERT_TRUE(Feed(m_sock, Cat({HeaderPacket(seq, 8, 3000, 3000), FcPacket(seq, 6, std::vector<uint8_t>(3000))})));
    std::vector<std::vector<uint8_t>> sent = Sent(m_sock);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], FcPacket(seq, FCSRV_MSG_DATA_ACK, FcWords({3000})));
    FileCliProgress progress = {};
    FcSrvGetProgress(&progress);
    EXPECT_EQ(progress.totalReceived, 43000u);
    EXPECT_EQ(progress.expected, 0u);
}

TEST_F(FcSrvWindowTest, CancelIsSentAndItsReplyHandedOn) {
    FcSrvSendCancel();
    std::vector<std::vector<uint8_t>> sent = Sent(m_sock);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], FcPacket(S, FCSRV_MSG_CANCEL));
    ASSERT_TRUE(Feed(m_sock, FcPacket(S, FCSRV_MSG_CANCEL_REPLY, FcWords({0x77}))));
    EXPECT_EQ(Count("FcApiOnCancelReply 0x77"), 1u);
    FcSrvDropCurrent();
    EXPECT_EQ(Count("FcApiOnServer 0 0"), 1u);
    EXPECT_EQ(FcSrvGetState(), FC_STATE_KNOWN);
}

struct IdleCase {
    bool outstanding;
    unsigned limitMs;
};

// A keep-alive after 300 s without one; the connection is cut once the server was silent for the idle limit.
TEST_F(FcSrvWindowTest, KeepAliveAndIdleLimit) {
    for (IdleCase c : {IdleCase{false, 360000}, IdleCase{true, 30000}}) {
        SCOPED_TRACE(c.limitMs);
        FcSrvSetRequestsOutstanding(c.outstanding);
        ASSERT_TRUE(Feed(m_sock, FcPacket(m_server->recvSeq, 9)));
        Sent(m_sock);
        unsigned keepalives = 0;
        for (unsigned elapsed = 0; elapsed < c.limitMs - 1; elapsed += std::min(c.limitMs - 1 - elapsed, 60000u)) {
            Tick(std::min(c.limitMs - 1 - elapsed, 60000u));
            for (const auto& packet : Sent(m_sock))
                keepalives += packet == FcPacket(m_server->sendSeq, FCSRV_MSG_KEEPALIVE);
        }
        EXPECT_EQ(keepalives, c.limitMs > 300000 ? 1u : 0u);
        EXPECT_EQ(FcSrvGetState(), FC_STATE_CURRENT);
        Tick(1);
        EXPECT_EQ(FcSrvGetState(), FC_STATE_KNOWN);
        Deliver();
        if (!c.outstanding) {
            // Connect anew for the second case, on the port that answered before.
            Tick(10000);
            size_t i = ConnectCount() - 1;
            EXPECT_EQ(IoAddrGetPort(&CFcScript::connects[i].addr), 6112u);
            ASSERT_TRUE(Connect(i));
            ASSERT_TRUE(Hello(SockOf(i)));
            m_sock = SockOf(i);
            m_server = ServerOf(m_sock);
        }
    }
}

} // namespace
