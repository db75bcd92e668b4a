// The network client in a test, started and ended by its own NetGameClientInit and NetGameClientShutdown (with the
// platform stand-ins): the test's thread is the client's UI thread. An event context is stepped here, bound before
// it is scheduled to a worker number that no executive worker has, so the workers leave it alone; the clock is the
// injected one, so game time (the heartbeat, the 4-second leave timer) moves only when a step advances it. Steps
// also flush the message queue as the UI's per-frame call does.
//
// A test that steps an event context of its own (the frame system's) hands it over instead: the client then runs
// on that context and leaves its end to its owner, whose clock is the injected one already.
//
// The start looks the authentication server's name up (the test user folder's "hosts" file names 127.0.0.1) and
// connects at the client's port; the fixture waits until that first attempt has settled (a ready session, or no
// connection at all when the server refused it), so a test starts from a known state.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtLocal.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/Msg.h"
#include "Support/ArchiveClose.h"
#include "Support/CallLog.h"
#include "Support/FakeClock.h"
#include "Support/TempDir.h"
#include "Support/Watchdog.h"

constexpr unsigned GC_TEST_WORKER = 0x10000;
constexpr unsigned GC_TEST_FLUSH_MS = 16;

class CGcTestClient {
public:
    // Runs code on the UI thread, as inside a step.
    template <typename Fn> auto Run(Fn fn) {
        PropContextSet(IEvt::ContextFind(m_context)->property);
        struct Leave {
            ~Leave() { PropContextSet(nullptr); }
        } leave;
        return fn();
    }
    // Frames of settleStepMs each until the start's attempt has settled: a server that stalls it is cut at its
    // deadline on the injected clock.
    explicit CGcTestClient(unsigned port, unsigned settleStepMs = 1) : m_clock(std::in_place) {
        m_sockets = ExeGetPerfCounter(EXE_PERF_SOCK_ALIVE);
        m_context = IEvt::ContextCreateBoundForTest(OnCreate, GC_TEST_WORKER);
        Step(0);
        EXPECT_EQ(IEvt::ContextFind(m_context)->boundWorker, GC_TEST_WORKER);
        Start(port, settleStepMs);
    }
    // On the owner's context, which the worker steps.
    CGcTestClient(unsigned port, EventContext* context, unsigned worker)
        : m_context(context), m_worker(worker), m_ownsContext(false) {
        m_sockets = ExeGetPerfCounter(EXE_PERF_SOCK_ALIVE);
        Start(port, 1);
    }
    ~CGcTestClient() {
        if (!m_shutDown) Shutdown();
        // Sockets close on the workers after the shutdown; every one is deleted before the test ends.
        EXPECT_TRUE(PumpUntil([&] { return ExeGetPerfCounter(EXE_PERF_SOCK_ALIVE) == m_sockets; }));
        if (!m_ownsContext) return;
        EventQuit();
        for (unsigned i = 0; i < 10 && EventScheduler(TimeGetMsReal(), m_worker) != 0xFFFFFFFF; ++i) {
        }
        IEvt::ResetForTest();
    }
    CGcTestClient(const CGcTestClient&) = delete;
    CGcTestClient& operator=(const CGcTestClient&) = delete;

    void Shutdown() {
        m_shutDown = true;
        Run(NetGameClientShutdown);
    }
    // Ends the context as the program quits: onQuit, which shuts the client down, runs as its EVENT_QUIT handler,
    // when the context takes no more posts.
    void Quit(EventHandler onQuit) {
        m_shutDown = true;
        Run([onQuit] { EventRegister(EVENT_QUIT, onQuit, 0); });
        EventQuit();
        Step(0);
        EXPECT_FALSE(IEvt::ContextFind(m_context));
    }

    // No lookup or connect runs, and the authentication connection is either a ready session or gone with every
    // socket of the client.
    bool Settled() {
        return Run([&] {
            CCritSectScope scope(IGc::conn.lock);
            if (IGc::conn.pending || IGc::conn.lookupMask) return false;
            if (IGc::auth.session) return IGc::auth.session->ready;
            return !IGc::conn.authConn && !IGc::conn.conns.Head() &&
                   ExeGetPerfCounter(EXE_PERF_SOCK_ALIVE) == m_sockets;
        });
    }

    // One frame: update, the posted messages, render (timers), then the queue's flush.
    void Step(unsigned advanceMs = 1) {
        FakeClock::Advance(advanceMs);
        EventScheduler(TimeGetMsReal(), m_worker);
        if (EvtContext* context = IEvt::ContextFind(m_context); context && context->boundWorker)
            Run([] { NetGameClientFlushMessages(GC_TEST_FLUSH_MS); });
    }
    // Frames of advanceMs each until cond holds, for up to 60 s of real time: a sanitizer build on a loaded
    // machine needs seconds for what takes milliseconds alone. A step still running half a minute past that is a
    // livelock in the client, which ends the process.
    template <typename Cond> bool PumpUntil(Cond cond, unsigned advanceMs = 1) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        CWatchdog watchdog(std::chrono::seconds(90), "CGcTestClient::PumpUntil");
        while (!cond()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Step(advanceMs);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // The network client's results for the UI, in order: {message id, data}.
    static inline std::vector<std::pair<unsigned, std::vector<uint8_t>>> results;

private:
    void Start(unsigned port, unsigned settleStepMs) {
        Run([port] {
            EventRegister(EVENT_MSG, OnResult, 0);
            EXPECT_TRUE(NetGameClientInit(port));
        });
        EXPECT_TRUE(PumpUntil([&] { return Settled(); }, settleStepMs))
            << "the first authentication attempt did not settle";
        CallLogClear();
    }
    static void OnCreate(const EventHdr*, const void*) {}
    static void OnResult(const EventHdr*, const void* payload) {
        const uint8_t* bytes = (const uint8_t*)payload;
        unsigned msgId = ReadLe32(bytes);
        unsigned size = ReadLe32(bytes + 4 + sizeof(void*));
        const uint8_t* data = bytes + EVENT_MSG_HEADER_BYTES;
        results.emplace_back(msgId, std::vector<uint8_t>(data, data + size));
    }

    std::optional<FakeClock> m_clock;
    EventContext* m_context = nullptr;
    unsigned m_worker = GC_TEST_WORKER;
    bool m_ownsContext = true;
    unsigned m_sockets = 0;
    bool m_shutDown = false;
};

// The content archive that holds the session's records; the default archive, made before
// the client starts (it reads file 10's CRC and the last good address).
struct CGcArchive {
    CGcArchive() {
        archive = FileOpenArchiveFile(dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        EXPECT_TRUE(archive);
        FileSetDefaultArchive(archive);
    }
    ~CGcArchive() {
        FileSetDefaultArchive(nullptr);
        CloseArchiveIdle(archive);
    }
    CTempDir dir;
    HArchive archive = nullptr;
};

// 127.0.0.1 at the port.
inline IoAddress GcTestAddress(uint16_t port) {
    IoAddress addr = {};
    addr.family = IO_ADDR_FAMILY_INET;
    addr.addr = htonl(INADDR_LOOPBACK);
    addr.port = htons(port);
    return addr;
}

// A loopback port on which nothing listens.
inline uint16_t GcTestDeadPort() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    EXPECT_EQ(bind(probe, (sockaddr*)&addr, sizeof addr), 0);
    EXPECT_EQ(getsockname(probe, (sockaddr*)&addr, &size), 0);
    close(probe);
    return ntohs(addr.sin_port);
}

// The results with one id.
inline std::vector<std::vector<uint8_t>> GcTestResults(unsigned msgId) {
    std::vector<std::vector<uint8_t>> found;
    for (const auto& [id, data] : CGcTestClient::results) {
        if (id == msgId) found.push_back(data);
    }
    return found;
}
