// The authentication server's connection: choosing among the addresses, the retry, the host lookup through
// the user folder's "hosts" file, and shutting down with a connect and a lookup in flight.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "Base/Rtl/Path.h"
#include "Net/Cli/GcTestClient.h"
#include "Net/Cli/NetTestServers.h"
#include "Net/Peer/Peer.h"
#include "Param/Param.h"
#include "Support/LogCount.h"
#include "Support/WaitUntil.h"

namespace {

// The authentication session took the connected message.
bool SessionExists() {
    return IGc::auth.session != nullptr;
}

// The session heard of the failed connect: it forgets the last good address, set here beforehand.
void MarkLastAddress() {
    IGc::auth.lastAddress.family = IO_ADDR_FAMILY_INET;
}
bool ConnectFailedReported() {
    return IGc::auth.lastAddress.family == 0;
}

// The authentication server played by the peer: it takes the preamble and holds the connection.
void HoldRole(CPeerConn& conn) {
    conn.WaitClientClose();
}

class GcConnTest : public ::testing::Test {
protected:
    GcConnTest() {
        EXPECT_TRUE(m_peer.WaitIdle()) << "the start's connection was never served";
        m_peer.SetRole(PEER_PROTOCOL_AUTH, HoldRole);
        m_client.Run([] {
            GcConnSetAuthCommandLine(false);
            GcConnSetAuthAddresses(nullptr, 0);
        });
    }
    // The command line's address outlives the client's shutdown: later tests of the process look theirs up.
    ~GcConnTest() override {
        m_client.Run([] {
            GcConnCancelLocked(GC_KIND_AUTH);
            GcConnSetAuthCommandLine(false);
            GcConnSetAuthAddresses(nullptr, 0);
        });
    }

    CPeer m_peer;
    CGcTestClient m_client{m_peer.Port()};
};

// A refused connect retries once at the same address, then reports code 4 and forgets the preferred address.
// The selection does not change, yet the connect starts: a reselection after a lost session reconnects.
TEST_F(GcConnTest, RefusedConnectRetriesOnce) {
    IoAddress dead = GcTestAddress(GcTestDeadPort());
    CLogCount retries(LOG_TYPE_ERROR, u"Retrying auth server connection");
    unsigned started = ExeGetPerfCounter(EXE_PERF_SOCK_CONNECTS_STARTED);
    EXPECT_EQ(m_client.Run(GcConnAuthState), GC_AUTH_STATE_NO_ADDRESS);
    MarkLastAddress();
    m_client.Run([&] {
        // Under the connections' lock, so that the refusal cannot come before the state is read.
        CCritSectScope scope(IGc::conn.lock);
        GcConnSetAuthAddresses(&dead, 1);
        EXPECT_FALSE(GcConnSelectAuth(1, &dead));
        EXPECT_EQ(GcConnAuthState(), GC_AUTH_STATE_BUSY);
    });
    ASSERT_TRUE(m_client.PumpUntil(ConnectFailedReported));
    EXPECT_EQ(retries.Count(), 1u);
    EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_SOCK_CONNECTS_STARTED) - started, 2u);
    EXPECT_EQ(m_client.Run(GcConnAuthState), GC_AUTH_STATE_UNREACHABLE);
    CCritSectScope scope(IGc::conn.lock);
    EXPECT_EQ(IGc::conn.preferred.family, 0u);
}

struct PreferredCase {
    const char* name;
    bool deadListed;
    bool preferPeer;
};

// The preferred address is taken only while the candidates list it.
TEST_F(GcConnTest, PreferredAddressMustBeListed) {
    const PreferredCase cases[] = {
        {"preferred not listed", false, false},
        {"preferred listed beside a dead one", true, true},
    };
    unsigned connections = 1; // the start's
    for (const PreferredCase& c : cases) {
        SCOPED_TRACE(c.name);
        MarkLastAddress();
        IoAddress peer = GcTestAddress(m_peer.Port()), dead = GcTestAddress(GcTestDeadPort());
        std::vector<IoAddress> list = {peer};
        if (c.deadListed) list.insert(list.begin(), dead);
        m_client.Run([&] {
            GcConnSetAuthAddresses(list.data(), (unsigned)list.size());
            GcConnSelectAuth(1, c.preferPeer ? &peer : &dead);
        });
        ASSERT_TRUE(m_client.PumpUntil(SessionExists));
        EXPECT_FALSE(ConnectFailedReported());
        m_client.Run([] { GcConnCancelLocked(GC_KIND_AUTH); });
        ASSERT_TRUE(m_client.PumpUntil([] { return !SessionExists(); }));
        ASSERT_TRUE(m_peer.WaitFinished(++connections));
    }
}

// With no addresses, selection 0 looks the built name up (here in the user folder's "hosts" file, also with
// the fqdn switch's final "."), connects with the authentication preamble, and two selections in a row start
// one lookup.
TEST_F(GcConnTest, LookupFindsTheServer) {
    for (bool fqdn : {false, true}) {
        SCOPED_TRACE(fqdn);
        ASSERT_TRUE(m_client.PumpUntil([] { return !SessionExists(); })); // the last round's
        ParamSetFlag(PARAM_FQDN, fqdn);
        unsigned lookups = ExeGetPerfCounter(EXE_PERF_LOOKUPS_STARTED);
        m_client.Run([] {
            CCritSectScope scope(IGc::conn.lock);
            IGc::conn.selection = 1;
            GcConnSetAuthAddresses(nullptr, 0);
            EXPECT_TRUE(GcConnSelectAuth(0, nullptr));
            EXPECT_FALSE(GcConnSelectAuth(0, nullptr));
        });
        EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_LOOKUPS_STARTED) - lookups, 1u);
        ASSERT_TRUE(m_client.PumpUntil(SessionExists));
        CCritSectScope scope(IGc::conn.lock);
        ASSERT_EQ(IGc::conn.authAddrs.Count(), 1u); // the IPv6 line is skipped
        EXPECT_EQ(IoAddrGetPort(&IGc::conn.authAddrs[0]), m_peer.Port());
        GcConnCancel(GC_KIND_AUTH);
    }
    ParamSetFlag(PARAM_FQDN, false);
    ASSERT_TRUE(m_peer.WaitFinished(3));
    std::vector<std::string> log = m_peer.Log();
    // The start's attempt came before the fixture gave the peer its role.
    EXPECT_EQ(log, (std::vector<std::string>{"refused: no role for protocol 4", "protocol 4", "protocol 4"}));
}

// The preamble: {0, protocol 4, header length 12}, the build number, the program id, 4.
TEST_F(GcConnTest, AuthPreamble) {
    std::promise<std::vector<uint8_t>> preamble;
    m_peer.SetRole(PEER_PROTOCOL_AUTH, [&](CPeerConn& conn) {
        preamble.set_value(conn.Preamble());
        conn.WaitClientClose();
    });
    IoAddress peer = GcTestAddress(m_peer.Port());
    m_client.Run([&] {
        GcConnSetAuthAddresses(&peer, 1);
        GcConnSelectAuth(1, nullptr);
    });
    std::future<std::vector<uint8_t>> got = preamble.get_future();
    ASSERT_TRUE(m_client.PumpUntil([&] { return got.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    uint8_t expected[16] = {0x00, 0x04, 0x0C, 0x00};
    WriteLe32(expected + 4, BuildGetNumber());
    WriteLe32(expected + 8, ProductGetId());
    WriteLe32(expected + 12, 4);
    EXPECT_EQ(got.get(), std::vector<uint8_t>(expected, expected + 16));
}

// A lookup answer for a selection that is no longer current changes nothing.
TEST_F(GcConnTest, OldLookupAnswerIsDropped) {
    CLookupBlocker blocker;
    IoAddress peer = GcTestAddress(m_peer.Port());
    m_client.Run([&] {
        CCritSectScope scope(IGc::conn.lock);
        IGc::conn.selection = 1;
        EXPECT_TRUE(GcConnSelectAuth(0, nullptr)); // its lookup waits behind the blocker
        EXPECT_EQ(GcConnAuthState(), GC_AUTH_STATE_BUSY);
        GcConnSetAuthCommandLine(true);
        GcConnSetAuthAddresses(&peer, 1);
        EXPECT_TRUE(GcConnSelectAuth(2, nullptr)); // the command line's address is kept and taken
    });
    blocker.Release();
    ASSERT_TRUE(m_client.PumpUntil([] {
        CCritSectScope scope(IGc::conn.lock);
        return !IGc::conn.lookupMask;
    }));
    CCritSectScope scope(IGc::conn.lock);
    ASSERT_EQ(IGc::conn.authAddrs.Count(), 1u);
    EXPECT_EQ(IoAddrCompare(&IGc::conn.authAddrs[0], &peer), 0);
}

// A connect that is cancelled (here by a change of selection's cancel of the authentication records) is not
// retried: the failure reaches the session at once.
TEST_F(GcConnTest, CancelledConnectIsNotRetried) {
    CHeldListener held;
    IoAddress addr = GcTestAddress(held.Port());
    CLogCount retries(LOG_TYPE_ERROR, u"Retrying auth server connection");
    MarkLastAddress();
    m_client.Run([&] {
        GcConnSetAuthAddresses(&addr, 1);
        GcConnSelectAuth(1, nullptr);
        GcConnCancelLocked(GC_KIND_AUTH);
    });
    ASSERT_TRUE(m_client.PumpUntil(ConnectFailedReported));
    EXPECT_EQ(retries.Count(), 0u);
    EXPECT_EQ(m_client.Run(GcConnAuthState), GC_AUTH_STATE_UNREACHABLE);
}

// Shutting down with a connect that the server holds open and a lookup that waits: the wait for idle returns
// only once both have ended.
TEST_F(GcConnTest, ShutdownWaitsForConnectsAndLookups) {
    CHeldListener held;
    auto blocker = std::make_unique<CLookupBlocker>();
    IoAddress addr = GcTestAddress(1);
    m_client.Run([&] {
        CCritSectScope scope(IGc::conn.lock);
        IGc::conn.port = held.Port();
        GcConnGameConnect(GC_KIND_GAME, &addr, nullptr, 0);
        IGc::conn.selection = 1;
        GcConnSelectAuth(0, nullptr); // a lookup behind the blocker
        EXPECT_EQ(IGc::conn.pending, 2u);
    });
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        WaitUntil([] { return !GcConnIsOpen(); }); // the shutdown has begun
        released = true;
        blocker->Release();
    });
    m_client.Shutdown();
    EXPECT_TRUE(released);
    EXPECT_EQ(IGc::conn.pending, 0u);
    releaser.join();
}

} // namespace
