/*
 * Tests the CPU timer and the profiler's TCP server over real loopback sockets but with a fake
 * clock. The server does its work inside SmeProfilerUpdate, so after connecting or sending, a test
 * has to tick before it can expect an effect. Within one tick the reports go out before the
 * requests are read, so a new subscription gets its first packet on the following tick. Packets
 * start with a 12-byte header whose first four bytes hold the total size, lowest byte first.
 */
#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "SmeCpuTimer.h"
#include "SmeOsTest.h"
#include "SmeProfile.h"
#include "SmeProfileTest.h"
#include "SmeRenderSystem.h"

namespace {

// A clock that moves only when the test moves it.
uint32_t g_nowMs = 0;
// Separate from the millisecond clock and not kept in step with it: the timer test moves this one
// and the server's ticks move the other.
uint32_t g_nowUs = 0;
// The lambdas capture nothing, which is why the times they return have to be globals.
const SmeOsClocks FAKE_CLOCKS = {[] { return g_nowMs; }, [] { return g_nowUs; }, [] { return (uint64_t)g_nowMs; }};

struct FakeClock {
    FakeClock() {
        // Both times are reset before the clock is installed, so nothing left by an earlier test
        // can be read through it.
        g_nowMs = 1000;
        g_nowUs = 0;
        SmeOsSetClocksForTest(&FAKE_CLOCKS);
    }
    ~FakeClock() { SmeOsSetClocksForTest(nullptr); }
};

// A port nobody listens on now.
int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is still zero here, which asks the system to choose a free one; getsockname then
    // reads which it was. Closing the socket gives the port up so that the server can bind it.
    bind(s, (sockaddr*)&address, sizeof address);
    getsockname(s, (sockaddr*)&address, &size);
    close(s);
    return ntohs(address.sin_port);
}

int Connect(in_addr_t host, int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = host;
    address.sin_port = htons((uint16_t)port);
    // The kernel completes a connection to a listening port by itself, so this can succeed before
    // the server has accepted the client.
    if (connect(s, (sockaddr*)&address, sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Builds a request: the size in bytes 0 to 3, the kind in byte 12 and the interval in bytes 14 to
// 17, lowest byte first, 18 bytes in all. An interval of 200 is stored as C8 00 00 00. With a
// smaller size, fields that no longer fit are left out.
std::vector<unsigned char> Subscription(uint8_t type, uint32_t intervalMs, uint32_t size = 18) {
    std::vector<unsigned char> packet(size, 0);
    for (int i = 0; i < 4; ++i) {
        packet[i] = (unsigned char)(size >> (8 * i));
        if (size >= 18) packet[14 + i] = (unsigned char)(intervalMs >> (8 * i));
    }
    if (size >= 14) packet[12] = type;
    return packet;
}

struct Packet {
    uint32_t time;
    uint8_t type;
    std::vector<unsigned char> payload;
};

uint32_t Get32(const unsigned char* at) {
    // The top byte is widened to unsigned before its shift, since a value of 0x80 or more would
    // otherwise reach the sign bit of an int.
    return at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24;
}

// A profiler client: sends requests, and splits what has arrived into packets.
struct Client {
    explicit Client(int port) : socket(Connect(htonl(INADDR_LOOPBACK), port)) {}
    ~Client() {
        if (socket >= 0) close(socket);
    }
    void Send(const std::vector<unsigned char>& bytes) const {
        ASSERT_EQ(send(socket, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size());
    }
    std::vector<Packet> Take() {
        unsigned char buffer[65536];
        ssize_t n;
        // Does not block: it ends when nothing more has arrived or the server has closed the
        // connection.
        while ((n = recv(socket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            pending.insert(pending.end(), buffer, buffer + n);
        std::vector<Packet> packets;
        // The size includes the header, so a packet is cut off only when all of it is there. An
        // incomplete one stays in pending for the next call.
        while (pending.size() >= 12 && pending.size() >= Get32(pending.data())) {
            const uint32_t size = Get32(pending.data());
            packets.push_back({Get32(&pending[4]), pending[8], {pending.begin() + 12, pending.begin() + size}});
            pending.erase(pending.begin(), pending.begin() + size);
        }
        return packets;
    }
    int socket;
    std::vector<unsigned char> pending;
};

// A server on a free port driven tick by tick, 50 ms of the fake clock each.
struct Server {
    Server() {
        EXPECT_EQ(render.Init(), SME_OK);
        port = FreePort();
        EXPECT_EQ(SmeProfilerCreate(port), SME_OK);
    }
    // Runs before the members are destroyed, so the profiler stops while the system and the fake
    // clock still exist.
    ~Server() { SmeProfilerRelease(); }
    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            // The clock moves first, so the update sees the time at the end of its tick.
            g_nowMs += SME_PROFILE_TICK_MS;
            SmeProfilerUpdate(render.system, SME_PROFILE_TICK_MS);
        }
    }
    // Declared before the system, so the system is created and destroyed under the fake clock.
    FakeClock clock;
    SmeRenderSystem render;
    int port = 0;
};

} // namespace

TEST(SmeCpuTimer, SharesOfTheTimeBetweenStops) {
    FakeClock clock;
    SmeCpuTimer timer;
    g_nowUs = 1000;
    timer.Start();
    g_nowUs = 1250;
    timer.Pause(true);
    // Repeating a pause or a resume changes nothing: the pause still starts at 1250 and ends at
    // 1500.
    timer.Pause(true);
    g_nowUs = 1500;
    timer.Pause(false);
    timer.Pause(false); // 250 us paused do not count
    g_nowUs = 2000;
    // With smoothing 0 the new share is shown as it is. Busy time is 1000 to 1250 and 1500 to
    // 2000.
    timer.Stop(0);
    // 750 us busy of the 2000 since the clock's start.
    EXPECT_FLOAT_EQ(timer.displayed, 37.5f);
    // The period runs from the last stop at 2000, not from this start, so the idle 1500 us count
    // in the total.
    g_nowUs = 3500;
    timer.Start();
    g_nowUs = 4000;
    timer.Stop(0);
    EXPECT_FLOAT_EQ(timer.displayed, 25.0f); // 500 of 2000
    // Smoothed: the steady share of 25 % stays 25 % once the smoothing has settled.
    for (int i = 0; i < 400; ++i) {
        g_nowUs += 1500;
        timer.Start();
        g_nowUs += 500;
        timer.Stop(95);
    }
    EXPECT_NEAR(timer.displayed, 25.0f, 0.01f);
}

TEST(SmeProfiler, ListensOnTheLoopbackAddressOnly) {
    FakeClock clock;
    const int port = FreePort();
    {
        SmeRenderSystem render;
        // Has to be set before Init, which starts the server when given the profile flag.
        render.system->profilerPort = port;
        ASSERT_EQ(render.Init(0, SME_INIT_PROFILE), SME_OK);
        const int s = Connect(htonl(INADDR_LOOPBACK), port);
        EXPECT_GE(s, 0);
        if (s >= 0) close(s);
        // No other local address reaches it.
        ifaddrs* all = nullptr;
        ASSERT_EQ(getifaddrs(&all), 0);
        for (ifaddrs* a = all; a; a = a->ifa_next) {
            // An interface may have no address at all, and only IPv4 ones can be passed to
            // Connect.
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            const in_addr_t host = ((sockaddr_in*)a->ifa_addr)->sin_addr.s_addr;
            // The top byte of 127 marks the whole loopback range, which is not what this loop is
            // about.
            if ((ntohl(host) >> 24) == 127) continue;
            const int other = Connect(host, port);
            EXPECT_LT(other, 0) << a->ifa_name;
            if (other >= 0) close(other);
        }
        freeifaddrs(all);
    }
    // The system's close stops the server.
    EXPECT_LT(Connect(htonl(INADDR_LOOPBACK), port), 0);
}

TEST(SmeProfiler, DefaultPort) {
    FakeClock clock;
    // Another run of these tests may hold the port for a moment.
    SmeResult result = SME_ERR_NET_SOCKET_ERROR;
    for (int i = 0; i < 100 && result != SME_OK; ++i) {
        // Port 0 selects the default port. The loop makes up to 100 attempts 50 ms apart, about
        // five seconds.
        result = SmeProfilerCreate(0);
        if (result != SME_OK) usleep(50000);
    }
    ASSERT_EQ(result, SME_OK);
    const int s = Connect(htonl(INADDR_LOOPBACK), SME_PROFILER_DEFAULT_PORT);
    EXPECT_GE(s, 0);
    if (s >= 0) close(s);
    SmeProfilerRelease();
}

TEST(SmeProfiler, SubscriptionsFollowTheirIntervals) {
    Server server;
    Client everyTick(server.port), slow(server.port);
    server.Tick(2); // one client is taken each tick
    everyTick.Send(Subscription(SME_PROFILE_CPU, 0));
    slow.Send(Subscription(SME_PROFILE_CPU, 200));
    server.Tick(); // the requests are read after the reports
    EXPECT_TRUE(everyTick.Take().empty());
    // Twenty ticks are 1000 ms, so the client with interval 0 gets one packet for each.
    server.Tick(20);
    std::vector<Packet> packets = everyTick.Take();
    ASSERT_EQ(packets.size(), 20u);
    for (size_t i = 1; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].time - packets[i - 1].time, 50u);
    EXPECT_EQ(packets[0].type, SME_PROFILE_CPU);
    EXPECT_EQ(packets[0].payload.size(), 12u);
    packets = slow.Take();
    ASSERT_GE(packets.size(), 3u);
    // An interval of 200 ms gives reports 250 ms apart: one is not yet due when exactly 200 ms
    // have passed, and the next tick comes 50 ms later.
    for (size_t i = 1; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].time - packets[i - 1].time, 250u);

    // Interval 0 for a kind already held cancels it.
    everyTick.Send(Subscription(SME_PROFILE_CPU, 0));
    server.Tick();
    // The tick above still reported before it read the cancellation, so that last packet is taken
    // out first.
    everyTick.Take();
    server.Tick(5);
    EXPECT_TRUE(everyTick.Take().empty());
}

TEST(SmeProfiler, DspNetworkFromTheRoot) {
    Server server;
    Client client(server.port);
    server.Tick();
    client.Send(Subscription(SME_PROFILE_DSP, 0));
    // The first tick reads the request and the second sends the one report.
    server.Tick(2);
    const std::vector<Packet> packets = client.Take();
    ASSERT_EQ(packets.size(), 1u);
    const std::vector<unsigned char>& records = packets[0].payload;
    ASSERT_GE(records.size(), 2 * SME_PROFILE_DSP_RECORD_BYTES);
    EXPECT_EQ(records.size() % SME_PROFILE_DSP_RECORD_BYTES, 0u);
    // The root first, at level 0, with its one input below it at level 1.
    SmeDspUnit* root = server.render.system->soundCardUnit;
    // The unit's address serves as its id, cut to the low 32 bits.
    EXPECT_EQ(Get32(&records[0]), (uint32_t)(uintptr_t)root);
    EXPECT_STREQ((const char*)&records[4], root->record.name);
    EXPECT_EQ(Get32(&records[36]), (uint32_t)root->inputCount);
    EXPECT_EQ(Get32(&records[41]), 0u);
    // The second record starts 45 bytes in, and its level is at the same offset of 41.
    EXPECT_EQ(Get32(&records[45 + 41]), 1u);
}

TEST(SmeProfiler, ClientsThatGoOrMisbehaveAreDropped) {
    Server server;
    {
        Client leaving(server.port);
        server.Tick();
        EXPECT_EQ(SmeProfilerClientCountForTest(), 1);
    }
    // Leaving the block closed the client's socket; the server notices on its next tick.
    server.Tick();
    EXPECT_EQ(SmeProfilerClientCountForTest(), 0);

    // Size fields below a header or above what a request may hold.
    for (uint32_t size : {11u, 16385u}) {
        Client bad(server.port);
        server.Tick();
        std::vector<unsigned char> header(12, 0);
        for (int i = 0; i < 4; ++i)
            header[i] = (unsigned char)(size >> (8 * i));
        // Just the header is sent: the server must drop the client on the size field alone,
        // without waiting for the rest.
        bad.Send(header);
        server.Tick();
        EXPECT_EQ(SmeProfilerClientCountForTest(), 0) << size;
    }
}
