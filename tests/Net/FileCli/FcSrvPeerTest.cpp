// The file-server connections end to end, against the loopback peer: the twelve server names resolve through
// the test user folder's "hosts" file to 127.0.0.1, and the peer's port stands in archive file 1 as the
// client port. The clock is the injected one: the timer runs only when a test moves it.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "Base/Compress/Cmp.h"
#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Profile.h"
#include "Net/Cli/NetTestServers.h"
#include "Net/FileCli/FcForTest.h"
#include "Net/FileCli/FcLocal.h"
#include "Net/FileCli/FcReport.h"
#include "Net/FileCli/FcSrvLocal.h"
#include "Net/Peer/PeerFile.h"
#include "Support/ArchiveClose.h"
#include "Support/CallLines.h"
#include "Support/FakeClock.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace fc_srv_peer_test {

namespace {

struct Delivered {
    uint32_t fileId;
    uint32_t crc;
    unsigned outputBytes;
    std::vector<uint8_t> data;
};
std::mutex s_lock;
std::vector<Delivered> s_delivered;
std::atomic<unsigned> s_accept{1};

unsigned Sink(uint32_t fileId, uint32_t crc, unsigned outputBytes, unsigned compressedBytes, uint8_t* data) {
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_delivered.push_back({fileId, crc, outputBytes, {data, data + compressedBytes}});
    }
    MemFree(data);
    return s_accept;
}

bool HasLine(const std::string& line) {
    for (const std::string& l : CallLines()) {
        if (l == line) return true;
    }
    return false;
}

// Text-like content, so that the compressed stream is a real one.
std::vector<uint8_t> Content(size_t bytes, unsigned seed) {
    static const char* const kWords[] = {"agent ", "map ", "sound ", "texture ", "model ", "\x01\x02\x03", "zone "};
    std::mt19937 random(seed);
    std::vector<uint8_t> out;
    while (out.size() < bytes) {
        if (random() % 4) {
            const char* word = kWords[random() % 7];
            out.insert(out.end(), word, word + strlen(word));
        } else {
            out.push_back((uint8_t)random());
        }
    }
    out.resize(bytes);
    return out;
}

class FcSrvPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_sockets = ExeGetPerfCounter(EXE_PERF_SOCK_ALIVE);
        unsigned error = 0;
        m_archive = FileOpenArchiveFile(m_dir.FileW("file.dat").c_str(), FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        FileSetDefaultArchive(m_archive);
        SavePort(m_peer.Port());
        s_delivered.clear();
        s_accept = 1;
        CFcReport::Start();
        CFcReport::SetSink(Sink);
        CallLogClear();
    }
    void TearDown() override {
        if (m_started) FcSrvShutdown();
        EXPECT_FALSE(IFcSrv::s.servers.Head());
        EXPECT_TRUE(WaitUntil([&] { return ExeGetPerfCounter(EXE_PERF_SOCK_ALIVE) == m_sockets; }));
        CFcReport::Stop();
        FileSetDefaultArchive(nullptr);
        CloseArchiveIdle(m_archive);
    }
    static void SavePort(unsigned port) {
        HProfile profile = ProfileCreate();
        ProfileSetUnsigned(profile, u"File", u"ClientPort", port, 0);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(1, path);
        EXPECT_TRUE(ProfileSave(profile, path));
        HandleClose(profile);
    }
    // Starts the connections with the peer serving files.
    // A server that names no program file never becomes current: one that names none here names 0x50.
    void Begin(PeerFileServer server) {
        if (!server.programFileId) server.programFileId = 0x50;
        m_server = std::make_shared<PeerFileServer>(std::move(server));
        m_peer.SetRole(PEER_PROTOCOL_FILE, PeerFileRole(m_server, m_result));
        FcSrvInit(0, PROP_CONTEXT_NONE);
        m_started = true;
    }
    // True once the peer's server is current.
    bool Start(PeerFileServer server) {
        Begin(std::move(server));
        return WaitUntil([] { return FcSrvGetState() == FC_STATE_CURRENT; });
    }
    static void Request(uint32_t fileId) {
        FcRequestEntry entry = {fileId, 0};
        FcSrvSendRequests(1, &entry);
    }

    FakeClock m_clock;
    CTempDir m_dir;
    HArchive m_archive = nullptr;
    CPeer m_peer;
    std::shared_ptr<PeerFileServer> m_server;
    std::shared_ptr<CPeerFileResult> m_result = std::make_shared<CPeerFileResult>();
    unsigned m_sockets = 0;
    bool m_started = false;
};

// Every length from 4 to 1600 in turn (4 as a no-op packet), then lengths spread up to 32772; the peer holds
// back while a window of data is unacknowledged, so a client that acknowledged late would stall it.
TEST_F(FcSrvPeerTest, TenMegabytesArriveWholeAcknowledgedPerWindow) {
    constexpr uint32_t kFileId = 0x2345;
    std::vector<uint8_t> output = Content(10 << 20, 54);
    PeerFileServer server;
    server.depTableFileId = 0x41;
    server.programFileId = 0x51;
    server.programFileIdAt28 = 0x61;
    server.files[kFileId] = PeerFileServed(output, kFileId, 0x345);
    for (unsigned length = 4; length <= 1600; ++length)
        server.lengths.push_back(length);
    for (unsigned length = 1601; length < 32772; length += 97)
        server.lengths.push_back(length);
    server.lengths.push_back(32772);
    const std::vector<uint8_t>& compressed = server.files[kFileId].compressed;
    ASSERT_TRUE(Start(server));
    EXPECT_TRUE(HasLine("FcApiOnServer 0x61 0x41"));

    Request(kFileId);
    ASSERT_TRUE(WaitUntil([] {
        std::lock_guard<std::mutex> guard(s_lock);
        return !s_delivered.empty();
    })) << m_result->Error();
    std::lock_guard<std::mutex> guard(s_lock);
    ASSERT_EQ(s_delivered.size(), 1u);
    const Delivered& file = s_delivered[0];
    EXPECT_EQ(file.fileId, kFileId);
    EXPECT_EQ(file.outputBytes, output.size());
    ASSERT_EQ(file.data.size(), compressed.size());
    EXPECT_TRUE(file.data == compressed);
    std::vector<uint8_t> restored(output.size());
    ASSERT_TRUE(CmpDecompress(restored.data(), (unsigned)restored.size(), file.data.data(), (unsigned)file.data.size(),
                              nullptr, 0));
    EXPECT_TRUE(restored == output);
    uint32_t fileId = kFileId;
    EXPECT_EQ(file.crc, Crc32(Crc32(0, restored.data(), restored.size()), &fileId, 4));

    // Without requests outstanding the file's end is acknowledged at once: the peer hears of every byte.
    ASSERT_TRUE(WaitUntil([&] {
        uint64_t acked = 0;
        for (uint32_t ack : m_result->Acks())
            acked += ack;
        return acked == compressed.size();
    }));
    EXPECT_LE(m_result->Acks().size(), compressed.size() / 16384 + 1);
    EXPECT_GT(m_result->PacketsSent(), 4 * m_result->Acks().size());
    EXPECT_EQ(m_result->Error(), "");
    FileCliProgress progress = {};
    FcSrvGetProgress(&progress);
    EXPECT_EQ(progress.totalReceived, compressed.size());
}

TEST_F(FcSrvPeerTest, CancelIsAnsweredAndHandedOn) {
    ASSERT_TRUE(Start({}));
    FcSrvSendCancel();
    EXPECT_TRUE(WaitUntil([] { return HasLine("FcApiOnCancelReply 0"); }));
    EXPECT_EQ(m_result->Cancels(), 1u);
}

struct PeerFaultCase {
    const char* name;
    PeerFileFault fault;
    unsigned value;
    bool request;      // the fault shows in a requested file
    unsigned accepted; // the bookkeeping's answer to a delivered file
};

// Each fault drops the server as current: the bookkeeping hears of the loss, nothing ends the program.
TEST_F(FcSrvPeerTest, FaultsDropTheServer) {
    const PeerFaultCase cases[] = {
        {"bad sequence", PeerFileFault::BAD_SEQUENCE, 0, false, 1},
        {"length 3", PeerFileFault::BAD_LENGTH, 3, false, 1},
        {"length 32773", PeerFileFault::BAD_LENGTH, 32773, false, 1},
        {"second header", PeerFileFault::SECOND_HEADER, 1000, true, 1},
        {"unrequested file", PeerFileFault::UNREQUESTED, 7, false, 0},
    };
    for (const PeerFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (m_started) {
            FcSrvShutdown();
            m_started = false;
        }
        CallLogClear();
        s_accept = c.accepted;
        PeerFileServer server;
        server.depTableFileId = 0x41;
        server.programFileId = 0x51;
        server.files[7] = PeerFileServed(Content(5000, 7), 7, 0x70);
        server.fault = c.fault;
        server.faultValue = c.value;
        m_result = std::make_shared<CPeerFileResult>();
        if (c.request) {
            ASSERT_TRUE(Start(server));
            Request(7);
        } else {
            Begin(server); // the fault may follow the hello in one read
        }
        EXPECT_TRUE(WaitUntil([] { return HasLine("FcApiOnServer 0 0"); }));
        EXPECT_EQ(CallLines().front(), "FcApiOnServer 0x51 0x41"); // it was current first
        EXPECT_NE(FcSrvGetState(), FC_STATE_CURRENT);
    }
}

// A stalled transfer is cut after 30 s of silence while requests are outstanding.
TEST_F(FcSrvPeerTest, StalledServerIsCut) {
    PeerFileServer server;
    server.files[7] = PeerFileServed(Content(50000, 7), 7, 0x70);
    server.fault = PeerFileFault::STALL;
    server.faultValue = 2000;
    ASSERT_TRUE(Start(server));
    FcSrvSetRequestsOutstanding(true);
    Request(7);
    ASSERT_TRUE(WaitUntil([] {
        FileCliProgress progress = {};
        FcSrvGetProgress(&progress);
        return progress.received == 2000;
    }));
    FakeClock::Advance(29000);
    ExeTimerWakeForTest();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(FcSrvGetState(), FC_STATE_CURRENT);
    FakeClock::Advance(1000);
    ExeTimerWakeForTest();
    EXPECT_TRUE(WaitUntil([] { return HasLine("FcApiOnServer 0 0"); }));
}

// A server that floods no-op packets is read at its own pace; a file still gets through behind them, and a
// close before the hello leaves the server known but never current.
TEST_F(FcSrvPeerTest, FloodingAndSilentServers) {
    PeerFileServer server;
    server.files[7] = PeerFileServed(Content(5000, 7), 7, 0x70);
    server.fault = PeerFileFault::FLOOD;
    server.faultValue = 300000;
    ASSERT_TRUE(Start(server));
    Request(7);
    EXPECT_TRUE(WaitUntil([] {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_delivered.size() == 1;
    }));
    EXPECT_EQ(FcSrvGetState(), FC_STATE_CURRENT);
    FcSrvShutdown();
    m_started = false;

    server.fault = PeerFileFault::CLOSE_BEFORE_HELLO;
    m_result = std::make_shared<CPeerFileResult>();
    CallLogClear();
    Begin(server);
    ASSERT_TRUE(WaitUntil([] {
        CCritSectScope scope(IFcSrv::s.lock);
        FcServer* known = IFcSrv::s.servers.Head();
        return known && (known->flags & FCSRV_FLAG_SWITCH_PORT) && !known->sock;
    }));
    EXPECT_EQ(FcSrvGetState(), FC_STATE_KNOWN);
    EXPECT_FALSE(HasLine("FcApiOnServer 0 0"));
}

// Shutdown cancels a connect that stays in flight and lookups queued behind a busy lookup thread, then frees
// every server.
TEST_F(FcSrvPeerTest, ShutdownEndsConnectsAndLookupsInFlight) {
    CHeldListener held;
    SavePort(held.Port());
    auto blocker = std::make_unique<CLookupBlocker>();
    FcSrvInit(0, PROP_CONTEXT_NONE);
    {
        CCritSectScope scope(IFcSrv::s.lock);
        EXPECT_EQ(IFcSrv::s.lookupPending, 0xFFFu);
    }
    // One answer as the lookup thread would give it: a connect to the held listener starts.
    IoAddress addr = {};
    addr.family = IO_ADDR_FAMILY_INET;
    addr.addr = htonl(INADDR_LOOPBACK);
    IoAddrSetPort(held.Port(), &addr);
    IFcSrv::LookupProc((void*)(uintptr_t)0, u"", 1, &addr);
    {
        CCritSectScope scope(IFcSrv::s.lock);
        EXPECT_EQ(IFcSrv::s.connectsPending, 1u);
    }
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        blocker->Release();
    });
    FcSrvShutdown();
    releaser.join();
    CCritSectScope scope(IFcSrv::s.lock);
    EXPECT_EQ(IFcSrv::s.lookupPending, 0u);
    EXPECT_EQ(IFcSrv::s.connectsPending, 0u);
}

} // namespace

} // namespace fc_srv_peer_test
