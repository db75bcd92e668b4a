#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/ExeIoSock.h"
#include "Base/Os/Linux/Exe/Nt/NtSockLocal.h"
#include "Base/Rtl/Log.h"
#include "Support/FakeClock.h"
#include "Support/LogCount.h"
#include "Support/WaitUntil.h"

namespace {

using Clock = std::chrono::steady_clock;

// A loopback listener of the test; accepted connections are plain blocking sockets.
struct Listener {
    int fd = -1;
    IoAddress addr = {};

    explicit Listener(int backlog = 8) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in in = {};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, (sockaddr*)&in, sizeof(in)), 0);
        EXPECT_EQ(listen(fd, backlog), 0);
        socklen_t size = sizeof(in);
        getsockname(fd, (sockaddr*)&in, &size);
        addr.family = IO_ADDR_FAMILY_INET;
        addr.port = in.sin_port;
        addr.addr = in.sin_addr.s_addr;
    }
    ~Listener() { close(fd); }

    int Accept() {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20000) != 1) return -1;
        int peer = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        timeval limit = {20, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        return peer;
    }
};

bool ReadAll(int fd, uint8_t* data, size_t bytes) {
    while (bytes) {
        ssize_t got = recv(fd, data, bytes, 0);
        if (got <= 0) return false;
        data += got;
        bytes -= (size_t)got;
    }
    return true;
}

// What the notify procedure saw; each test's procedure decides what it consumes.
struct Seen {
    std::mutex lock;
    std::vector<unsigned> kinds;
    std::vector<uint8_t> data; // everything consumed, in order
    std::vector<IoSockConnectResult> results;
    NtSocket* sock = nullptr;
    bool deleted = false; // under lock
    std::atomic<bool> closed{false};
    std::function<unsigned(IoSockRead*)> onRead; // returns non-zero to go on
    std::vector<void*> sendsDone;                // user data of finished caller-owned sends
    unsigned sendDoneAnswer = 1;

    void Add(unsigned kind) {
        std::lock_guard<std::mutex> guard(lock);
        kinds.push_back(kind);
    }
    size_t Count(unsigned kind) {
        std::lock_guard<std::mutex> guard(lock);
        size_t count = 0;
        for (unsigned k : kinds)
            count += k == kind;
        return count;
    }
    size_t DataSize() {
        std::lock_guard<std::mutex> guard(lock);
        return data.size();
    }
    // Recorded after the kind is counted: wait on this, not on the count.
    std::vector<void*> SendsDone() {
        std::lock_guard<std::mutex> guard(lock);
        return sendsDone;
    }
};

unsigned Notify(NtSocket* sock, unsigned kind, void* record, void** param) {
    Seen* seen;
    if (kind == NOTIFY_SOCK_CONNECTED || kind == NOTIFY_SOCK_CONNECT_FAILED || kind == NOTIFY_SOCK_ACCEPTED) {
        IoSockConnectResult* result = (IoSockConnectResult*)record;
        seen = (Seen*)result->owner;
        if (kind != NOTIFY_SOCK_CONNECT_FAILED) {
            EXPECT_TRUE(sock && param);
            *param = seen;
        } else {
            EXPECT_TRUE(!sock && !param);
        }
        std::lock_guard<std::mutex> guard(seen->lock);
        if (sock) seen->sock = sock;
        seen->results.push_back(*result);
    } else {
        seen = (Seen*)*param;
    }
    seen->Add(kind);
    switch (kind) {
    case NOTIFY_SOCK_READ: {
        IoSockRead* read = (IoSockRead*)record;
        if (seen->onRead) return seen->onRead(read);
        std::lock_guard<std::mutex> guard(seen->lock);
        seen->data.insert(seen->data.end(), read->data, read->data + read->bytes);
        read->bytesProcessed = read->bytes;
        return 1;
    }
    case NOTIFY_SOCK_SEND_DONE: {
        std::lock_guard<std::mutex> guard(seen->lock);
        seen->sendsDone.push_back(record);
        return seen->sendDoneAnswer;
    }
    case NOTIFY_SOCK_CLOSED: {
        {
            // Under the lock: a test thread sends only while the socket is not deleted.
            std::lock_guard<std::mutex> guard(seen->lock);
            IoSockDelete(sock);
            seen->deleted = true;
        }
        seen->closed = true; // last: the test may destroy seen from here on
        return 0;
    }
    default: return 1;
    }
}

// A second procedure, to show that cancels pick their procedure.
unsigned OtherNotify(NtSocket* sock, unsigned kind, void* record, void** param) {
    return Notify(sock, kind, record, param);
}

// Counts what it is handed, then serves it as Notify does: a procedure put in place of another.
std::atomic<unsigned> s_replacedCalls;
unsigned ReplacedNotify(NtSocket* sock, unsigned kind, void* record, void** param) {
    ++s_replacedCalls;
    return Notify(sock, kind, record, param);
}

// The slots that no part of the program calls (sends of the caller's buffer, notify and buffer settings,
// listening): only through the executive's table.
const ExeIoSockApi* SockSlots() {
    INt::SockLayerRegister();
    ExeIoEnsureInit();
    return ExeIoGetApi()->sock;
}

int ConnectLoopback(int fd, unsigned port) {
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_port = htons((uint16_t)port);
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd, (sockaddr*)&in, sizeof(in));
}

// A plain client of a loopback port.
int ConnectTo(unsigned port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(ConnectLoopback(fd, port), 0);
    timeval limit = {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    return fd;
}

// True once the connection was closed from the other side (an orderly end, or the reset of a lingerless close).
bool ClosedByPeer(int fd) {
    char byte;
    ssize_t got = recv(fd, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

unsigned Connect(Seen* seen, const IoAddress& addr, const void* first, unsigned firstBytes, unsigned timeoutMs = 0,
                 IoSockNotifyProc proc = Notify, unsigned bufBytes = 0) {
    unsigned cancelId = 0;
    IoSockConnect(&cancelId, &addr, proc, nullptr, seen, first, firstBytes, timeoutMs, 0, bufBytes, bufBytes);
    return cancelId;
}

// Fills the OS buffers of a connection whose peer reads nothing, until a pause frees no more room: acks still
// on their way would otherwise let a later send go straight out. Returns the bytes sent.
size_t FillSendBuffers(int fd) {
    std::vector<uint8_t> filler(65536, 0xEE);
    size_t filled = 0;
    for (bool more = true; more;) {
        more = false;
        for (ssize_t sent; (sent = send(fd, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0;) {
            filled += (size_t)sent;
            more = true;
        }
        if (more) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return filled;
}

// Fills the listener's accept queue, so that further connects are never answered.
struct Silent {
    Listener listener{0};
    std::vector<int> fillers;
    Silent() {
        for (int i = 0; i < 16; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in in = {};
            in.sin_family = AF_INET;
            in.sin_port = listener.addr.port;
            in.sin_addr.s_addr = listener.addr.addr;
            connect(fd, (sockaddr*)&in, sizeof(in));
            fillers.push_back(fd);
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, 300) == 0) return; // this one hangs: the queue is full
        }
        ADD_FAILURE() << "the accept queue never filled";
    }
    ~Silent() {
        for (int fd : fillers)
            close(fd);
    }
};

TEST(NtSock, ConnectSendsFirstBytesAndReads) {
    Listener listener;
    Seen seen;
    const uint8_t first[] = {0, 7, 12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}; // 13 bytes, first byte 0: protocol 7
    unsigned id1 = Connect(&seen, listener.addr, first, sizeof(first));
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    uint8_t got[sizeof(first)];
    ASSERT_TRUE(ReadAll(peer, got, sizeof(got)));
    EXPECT_EQ(memcmp(got, first, sizeof(first)), 0);
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(NOTIFY_SOCK_CONNECTED) == 1; }));
    EXPECT_EQ(id1 & 1, 1u);
    EXPECT_EQ(seen.results[0].protocol, 7u);
    EXPECT_EQ(IoAddrCompare(&seen.results[0].addr, &listener.addr), 0);

    const char hello[] = "hello";
    ASSERT_EQ(send(peer, hello, 5, 0), 5);
    ASSERT_TRUE(WaitUntil([&] { return seen.DataSize() == 5; }));
    EXPECT_EQ(memcmp(seen.data.data(), hello, 5), 0);

    ASSERT_EQ(IoSockSend(seen.sock, "abc", 3), 1u);
    IoSockSetNoDelay(seen.sock, 0);
    ASSERT_TRUE(ReadAll(peer, got, 3));
    EXPECT_EQ(memcmp(got, "abc", 3), 0);

    IoSockDisconnect(seen.sock);
    ASSERT_TRUE(WaitUntil([&] { return seen.closed.load(); }));
    EXPECT_EQ(seen.Count(NOTIFY_SOCK_CLOSED), 1u);
    close(peer);

    // A second connect with a one-byte start takes that byte as its protocol and a new odd id.
    Seen second;
    uint8_t one = 3;
    unsigned id2 = Connect(&second, listener.addr, &one, 1);
    EXPECT_EQ(id2 & 1, 1u);
    EXPECT_NE(id2, id1);
    peer = listener.Accept();
    ASSERT_TRUE(WaitUntil([&] { return second.Count(NOTIFY_SOCK_CONNECTED) == 1; }));
    EXPECT_EQ(second.results[0].protocol, 3u);
    close(peer); // the peer closing ends the read, and with it the socket
    ASSERT_TRUE(WaitUntil([&] { return second.closed.load(); }));
}

TEST(NtSock, RefusedConnectFails) {
    IoAddress addr;
    {
        Listener gone;
        addr = gone.addr;
    }
    Seen seen;
    Connect(&seen, addr, "x", 1);
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(NOTIFY_SOCK_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(seen.Count(NOTIFY_SOCK_CONNECTED), 0u);
    EXPECT_EQ(seen.results[0].owner, &seen);
    ASSERT_TRUE(WaitUntil([] { return ExeGetPerfCounter(EXE_PERF_SOCK_CONNECTS_PENDING) == 0; }));
}

TEST(NtSock, CancelByProcedureAndId) {
    Silent silent;
    Seen a, b, c, other;
    unsigned idA = Connect(&a, silent.listener.addr, "a", 1, 60000);
    Connect(&b, silent.listener.addr, "b", 1, 60000);
    unsigned idC = Connect(&c, silent.listener.addr, "c", 1, 60000);
    Connect(&other, silent.listener.addr, "o", 1, 60000, OtherNotify);

    IoSockConnectCancel(Notify, idC);
    ASSERT_TRUE(WaitUntil([&] { return c.Count(NOTIFY_SOCK_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(a.Count(NOTIFY_SOCK_CONNECT_FAILED), 0u);
    IoSockConnectCancel(Notify, 0);
    ASSERT_TRUE(WaitUntil([&] { return a.Count(NOTIFY_SOCK_CONNECT_FAILED) == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return b.Count(NOTIFY_SOCK_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(other.Count(NOTIFY_SOCK_CONNECT_FAILED), 0u);
    EXPECT_NE(idA, idC);
    IoSockConnectCancel(OtherNotify, 0);
    ASSERT_TRUE(WaitUntil([&] { return other.Count(NOTIFY_SOCK_CONNECT_FAILED) == 1; }));
    ASSERT_TRUE(WaitUntil([] { return ExeGetPerfCounter(EXE_PERF_SOCK_CONNECTS_PENDING) == 0; }));
}

// On the injected clock. The poller looks at the deadlines again whenever a connect starts: a connect to a
// closed port, which fails at once, makes it look after each step of the clock.
TEST(NtSock, DefaultTimeoutFailsAfterTenSeconds) {
    FakeClock clock;
    Silent silent;
    IoAddress closed;
    {
        Listener gone;
        closed = gone.addr;
    }
    auto lookAgain = [&closed] {
        Seen waker;
        Connect(&waker, closed, "x", 1);
        ASSERT_TRUE(WaitUntil([&] { return waker.Count(NOTIFY_SOCK_CONNECT_FAILED) == 1; }));
    };
    Seen seen;
    Connect(&seen, silent.listener.addr, "x", 1, 0);
    FakeClock::Advance(9999);
    lookAgain();
    EXPECT_EQ(seen.Count(NOTIFY_SOCK_CONNECT_FAILED), 0u);
    FakeClock::Advance(1);
    lookAgain();
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(NOTIFY_SOCK_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(seen.Count(NOTIFY_SOCK_CONNECTED), 0u);
}

TEST(NtSock, PartlyConsumedDataStaysAtTheFront) {
    Listener listener;
    Seen seen;
    std::vector<std::vector<uint8_t>> calls;
    bool consumedOnce = false;
    seen.onRead = [&](IoSockRead* read) -> unsigned {
        std::lock_guard<std::mutex> guard(seen.lock);
        calls.emplace_back(read->data, read->data + read->bytes);
        if (!consumedOnce && read->bytes == IO_SOCK_RECV_BYTES) {
            consumedOnce = true;
            read->bytesProcessed = 1000;
        } else if (consumedOnce) {
            read->bytesProcessed = read->bytes;
        }
        return 1;
    };
    Connect(&seen, listener.addr, "x", 1);
    int peer = listener.Accept();
    uint8_t x;
    ASSERT_TRUE(ReadAll(peer, &x, 1));
    std::vector<uint8_t> pattern(IO_SOCK_RECV_BYTES + 100);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = (uint8_t)(i % 251);
    ASSERT_EQ(send(peer, pattern.data(), IO_SOCK_RECV_BYTES, 0), (ssize_t)IO_SOCK_RECV_BYTES);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(seen.lock);
        return consumedOnce;
    }));
    ASSERT_EQ(send(peer, pattern.data() + IO_SOCK_RECV_BYTES, 100, 0), 100);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(seen.lock);
        return !calls.empty() && calls.back().size() >= 460 && calls.back()[0] == pattern[1000] && consumedOnce &&
               calls.size() >= 2 && calls[calls.size() - 2].size() == IO_SOCK_RECV_BYTES;
    }));
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        const std::vector<uint8_t>& next = calls.back();
        EXPECT_TRUE(std::equal(next.begin(), next.end(), pattern.begin() + 1000));
    }
    close(peer);
    ASSERT_TRUE(WaitUntil([&] { return seen.closed.load(); }));
}

TEST(NtSock, FullBufferNeverConsumedStopsReading) {
    Listener listener;
    Seen seen;
    std::atomic<unsigned> reads{0};
    seen.onRead = [&](IoSockRead*) -> unsigned {
        ++reads;
        return 1;
    };
    Connect(&seen, listener.addr, "x", 1);
    int peer = listener.Accept();
    std::vector<uint8_t> data(4 * IO_SOCK_RECV_BYTES, 1);
    ASSERT_EQ(send(peer, data.data(), data.size(), 0), (ssize_t)data.size());
    // Reading stopped with the last reference gone: the socket closes by itself.
    ASSERT_TRUE(WaitUntil([&] { return seen.closed.load(); }));
    EXPECT_GE(reads.load(), 1u);
    close(peer);
}

// A paused read keeps the connection and reads nothing until resumed; a resume that comes before its pause lets
// reading go on; a disconnect ends a paused connection as any other.
TEST(NtSock, PausedReadingWaitsForItsResume) {
    for (bool early : {false, true}) {
        SCOPED_TRACE(early);
        Listener listener;
        Seen seen;
        std::atomic<unsigned> reads{0};
        seen.onRead = [&](IoSockRead* read) -> unsigned {
            std::lock_guard<std::mutex> guard(seen.lock);
            seen.data.insert(seen.data.end(), read->data, read->data + read->bytes);
            read->bytesProcessed = read->bytes;
            if (++reads > 1) return 1;
            if (early) IoSockReadResume(seen.sock);
            return IO_SOCK_READ_PAUSE;
        };
        Connect(&seen, listener.addr, "x", 1);
        int peer = listener.Accept();
        ASSERT_EQ(send(peer, "ab", 2, 0), 2);
        ASSERT_TRUE(WaitUntil([&] { return reads.load() == 1; }));
        ASSERT_EQ(send(peer, "cd", 2, 0), 2);
        if (!early) {
            EXPECT_EQ(reads.load(), 1u);
            EXPECT_FALSE(seen.closed.load());
            IoSockReadResume(seen.sock);
        }
        ASSERT_TRUE(WaitUntil([&] { return seen.DataSize() == 4; }));
        EXPECT_EQ(std::string(seen.data.begin(), seen.data.end()), "abcd");
        close(peer);
        ASSERT_TRUE(WaitUntil([&] { return seen.closed.load(); }));
    }
    // Paused and then disconnected from this side.
    Listener listener;
    Seen seen;
    seen.onRead = [&](IoSockRead* read) -> unsigned {
        read->bytesProcessed = read->bytes;
        return IO_SOCK_READ_PAUSE;
    };
    Connect(&seen, listener.addr, "x", 1);
    int peer = listener.Accept();
    ASSERT_EQ(send(peer, "ab", 2, 0), 2);
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(NOTIFY_SOCK_READ) == 1; }));
    IoSockDisconnect(seen.sock);
    ASSERT_TRUE(WaitUntil([&] { return seen.closed.load(); }));
    close(peer);
}

TEST(NtSock, SendsQueueBehindAFullSocket) {
    Listener listener;
    Seen seen;
    unsigned inFlight = ExeGetPerfCounter(EXE_PERF_SOCK_SEND_IN_FLIGHT);
    unsigned queued = ExeGetPerfCounter(EXE_PERF_SOCK_SEND_QUEUED);
    Connect(&seen, listener.addr, "x", 1, 0, Notify, 4096);
    int peer = listener.Accept();
    uint8_t x;
    ASSERT_TRUE(ReadAll(peer, &x, 1));
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(NOTIFY_SOCK_CONNECTED) == 1; }));
    // Fill the OS buffers while the peer reads nothing.
    size_t filled = FillSendBuffers(INt::SockGetHandleForTest(seen.sock));
    std::vector<uint8_t> big(10000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (uint8_t)i;
    ASSERT_EQ(IoSockSend(seen.sock, big.data(), 10000), 1u);
    ASSERT_EQ(IoSockSend(seen.sock, "0123456789", 10), 1u);
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(IoSockSend(seen.sock, "0123456789", 10), 1u);
    unsigned capacities[4], bytes[4];
    ASSERT_EQ(INt::SockGetSendsForTest(seen.sock, capacities, bytes, 4), 2u);
    EXPECT_EQ(capacities[0], 10000u);
    EXPECT_EQ(bytes[0], 10000u);
    EXPECT_EQ(capacities[1], 4096u);
    EXPECT_EQ(bytes[1], 100u);
    EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_SOCK_SEND_IN_FLIGHT) - inFlight, 10000u);
    EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_SOCK_SEND_QUEUED) - queued, 100u);

    // Everything arrives, in order, once the peer reads.
    std::vector<uint8_t> got(filled + 10100);
    ASSERT_TRUE(ReadAll(peer, got.data(), got.size()));
    EXPECT_TRUE(std::equal(big.begin(), big.end(), got.begin() + filled));
    EXPECT_EQ(memcmp(got.data() + filled + 10000, "0123456789", 10), 0);
    ASSERT_TRUE(WaitUntil([&] { return INt::SockGetSendsForTest(seen.sock, capacities, bytes, 4) == 0; }));
    EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_SOCK_SEND_IN_FLIGHT), inFlight);
    EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_SOCK_SEND_QUEUED), queued);
    IoSockDisconnect(seen.sock);
    ASSERT_TRUE(WaitUntil([&] { return seen.closed.load(); }));
    close(peer);
}

TEST(NtSock, StalledQueueDropsTheConnection) {
    Listener listener;
    Seen seen;
    Connect(&seen, listener.addr, "\x05", 1, 0, Notify, 4096);
    int peer = listener.Accept();
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(NOTIFY_SOCK_CONNECTED) == 1; }));
    FillSendBuffers(INt::SockGetHandleForTest(seen.sock));
    unsigned stalled = ExeGetPerfCounter(EXE_PERF_SOCK_SEND_STALLED);

    ASSERT_EQ(IoSockSend(seen.sock, "a", 1), 1u); // in flight
    ASSERT_EQ(IoSockSend(seen.sock, "b", 1), 1u); // queued
    INt::SockAgeForTest(seen.sock, 130000);
    ASSERT_EQ(IoSockSend(seen.sock, "c", 1), 1u); // an old queue on a young socket is no stall
    INt::SockAgeForTest(seen.sock, 60000);
    EXPECT_EQ(IoSockSend(seen.sock, "d", 1), 0u); // dropped: the data did not go
    EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_SOCK_SEND_STALLED), stalled + 1);
    ASSERT_TRUE(WaitUntil([&] { return seen.closed.load(); }));
    close(peer);
}

TEST(NtSock, HostilePeersLeakNothing) {
    Listener listener(64);
    constexpr int kPeers = 12;
    std::vector<Seen> seen(kPeers);
    for (int i = 0; i < kPeers; ++i)
        Connect(&seen[i], listener.addr, "x", 1);
    std::vector<int> peers;
    for (int i = 0; i < kPeers; ++i)
        peers.push_back(listener.Accept());
    for (Seen& s : seen)
        ASSERT_TRUE(WaitUntil([&] { return s.Count(NOTIFY_SOCK_CONNECTED) == 1; }));

    std::vector<uint8_t> flood(256 * 1024, 0x5A);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPeers; ++i) {
        int peer = peers[i];
        switch (i % 3) {
        case 0: // floods, then closes
            threads.emplace_back([peer, &flood] {
                uint8_t x;
                ReadAll(peer, &x, 1); // unread bytes would make the close a reset
                size_t sent = 0;
                while (sent < flood.size()) {
                    ssize_t n = send(peer, flood.data() + sent, flood.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += (size_t)n;
                }
                close(peer);
            });
            break;
        case 1: // closes in the middle of our sends
            threads.emplace_back([peer] {
                uint8_t buffer[512];
                recv(peer, buffer, sizeof(buffer), 0);
                close(peer);
            });
            break;
        default: // sends nothing and never reads; we give up on it
            break;
        }
    }
    std::vector<uint8_t> chunk(8192, 0x33);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < kPeers; ++i) {
            if (i % 3 == 1) {
                std::lock_guard<std::mutex> guard(seen[i].lock);
                if (seen[i].sock && !seen[i].deleted) IoSockSend(seen[i].sock, chunk.data(), (unsigned)chunk.size());
            }
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int i = 0; i < kPeers; ++i) {
        if (i % 3 == 0) {
            ASSERT_TRUE(WaitUntil([&] { return seen[i].closed.load(); }));
            EXPECT_EQ(seen[i].DataSize(), flood.size());
        }
        if (i % 3 == 2) {
            IoSockDisconnect(seen[i].sock);
            close(peers[i]);
        }
    }
    for (Seen& s : seen)
        ASSERT_TRUE(WaitUntil([&] { return s.closed.load(); }));
    EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_SOCK_SEND_IN_FLIGHT), 0u);
    EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_SOCK_SEND_QUEUED), 0u);
}

TEST(NtSockDeathTest, BadSendArguments) {
    Listener listener;
    Seen seen;
    Connect(&seen, listener.addr, "x", 1);
    int peer = listener.Accept();
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(NOTIFY_SOCK_CONNECTED) == 1; }));
    EXPECT_DEATH(IoSockSend(seen.sock, nullptr, 1), "data");
    EXPECT_DEATH(IoSockSend(seen.sock, "x", 0), "bytes");
    EXPECT_DEATH(IoSockSend(nullptr, "x", 1), "sock");
    IoSockDisconnect(seen.sock);
    ASSERT_TRUE(WaitUntil([&] { return seen.closed.load(); }));
    close(peer);
}

} // namespace

TEST(NtSock, ListenHandsConnectionsToTheOwner) {
    const ExeIoSockApi* slots = SockSlots();
    Seen seen;
    unsigned accepted = ExeGetPerfCounter(EXE_PERF_SOCK_ACCEPTED);
    IoAddress loopback = {};
    loopback.family = IO_ADDR_FAMILY_INET;
    loopback.addr = htonl(INADDR_LOOPBACK);
    unsigned port = 0;
    NtListenPort* listenPort = slots->listen(&loopback, 0, Notify, &seen, &port);
    ASSERT_TRUE(listenPort);
    ASSERT_NE(port, 0u);
    slots->listenSetBuffers(listenPort, 0, 100000);

    int client = ConnectTo(port);
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(NOTIFY_SOCK_ACCEPTED) == 1; }));
    EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_SOCK_ACCEPTED), accepted + 1);
    sockaddr_in local = {};
    socklen_t size = sizeof(local);
    getsockname(client, (sockaddr*)&local, &size);
    {
        std::lock_guard<std::mutex> guard(seen.lock);
        EXPECT_EQ(seen.results[0].owner, &seen);
        EXPECT_EQ(seen.results[0].addr.port, local.sin_port);
        EXPECT_EQ(seen.results[0].addr.addr, htonl(INADDR_LOOPBACK));
    }
    int receiveBuffer = 0;
    size = sizeof(receiveBuffer);
    getsockopt(INt::SockGetHandleForTest(seen.sock), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, &size);
    EXPECT_GE(receiveBuffer, 100000);

    ASSERT_EQ(send(client, "ping", 4, 0), 4);
    ASSERT_TRUE(WaitUntil([&] { return seen.DataSize() == 4; }));
    ASSERT_EQ(IoSockSend(seen.sock, "pong", 4), 1u);
    uint8_t got[4];
    ASSERT_TRUE(ReadAll(client, got, 4));
    EXPECT_EQ(memcmp(got, "pong", 4), 0);
    close(client);
    ASSERT_TRUE(WaitUntil([&] { return seen.closed.load(); }));

    // A port in use is refused with its log line; a closed port takes no more connections.
    std::string text = "Listen bind(port=" + std::to_string(port) + ") failed (err=" + std::to_string(EADDRINUSE) + ")";
    std::u16string textW(text.begin(), text.end());
    CLogCount binds(LOG_TYPE_ERROR, textW.c_str());
    EXPECT_EQ(slots->listen(&loopback, port, Notify, &seen, nullptr), nullptr);
    EXPECT_EQ(binds.Count(), 1u);
    slots->listenClose(listenPort);
    int refused = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_NE(ConnectLoopback(refused, port), 0);
    close(refused);
}

// Without a notify procedure a connection must name its handler in its first bytes; none is registered, so
// every connection stays until the accept timer closes it 10 s after it came: silent ones count as such, and
// so do first bytes that match no handler (a protocol byte, or the 12-byte header sent in two parts).
TEST(NtSock, ConnectionsWithoutAHandlerCloseAfterTenSeconds) {
    const ExeIoSockApi* slots = SockSlots();
    unsigned silent = ExeGetPerfCounter(EXE_PERF_SOCK_ACCEPT_SILENT);
    unsigned unmatched = ExeGetPerfCounter(EXE_PERF_SOCK_ACCEPT_UNMATCHED);
    unsigned alive = ExeGetPerfCounter(EXE_PERF_SOCK_ALIVE);
    unsigned port = 0;
    NtListenPort* listenPort = slots->listen(nullptr, 0, nullptr, nullptr, &port);
    ASSERT_TRUE(listenPort);
    Clock::time_point start = Clock::now();
    int quiet = ConnectTo(port);
    int named = ConnectTo(port);
    ASSERT_EQ(send(named, "\x07hello", 6, 0), 6);
    int header = ConnectTo(port);
    const uint8_t head[12] = {0, 9, 12, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    ASSERT_EQ(send(header, head, 5, 0), 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(send(header, head + 5, 7, 0), 7);
    ASSERT_TRUE(WaitUntil([&] { return ExeGetPerfCounter(EXE_PERF_SOCK_ACCEPT_UNMATCHED) == unmatched + 2; }));

    for (int fd : {quiet, named, header}) {
        EXPECT_TRUE(ClosedByPeer(fd));
        close(fd);
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(elapsed, 9900);
    EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_SOCK_ACCEPT_SILENT), silent + 1);
    EXPECT_EQ(ExeGetPerfCounter(EXE_PERF_SOCK_ACCEPT_UNMATCHED), unmatched + 2);
    slots->listenClose(listenPort);
    // A closed connection ends on a worker after its failed read: wait for it, or the exit finds it still alive.
    EXPECT_TRUE(WaitUntil([&] { return ExeGetPerfCounter(EXE_PERF_SOCK_ALIVE) == alive; }));
}

// The caller's own buffer goes out uncopied and comes back with its user data; a zero answer closes the
// connection. The notify procedure can be replaced, and new send buffers take the socket's minimum size.
TEST(NtSock, OwnedSendsAndSocketSettings) {
    const ExeIoSockApi* slots = SockSlots();
    Listener listener;
    Seen seen;
    Connect(&seen, listener.addr, "x", 1, 0, Notify, 4096);
    int peer = listener.Accept();
    uint8_t x;
    ASSERT_TRUE(ReadAll(peer, &x, 1));
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(NOTIFY_SOCK_CONNECTED) == 1; }));

    static const char owned[] = "the caller's bytes";
    ASSERT_EQ(slots->sendOwned(seen.sock, owned, 18, (void*)owned), 1u);
    uint8_t got[18];
    ASSERT_TRUE(ReadAll(peer, got, 18));
    EXPECT_EQ(memcmp(got, owned, 18), 0);
    ASSERT_TRUE(WaitUntil([&] { return seen.SendsDone().size() == 1; }));
    EXPECT_EQ(seen.SendsDone()[0], owned);

    slots->setNotifyProc(seen.sock, ReplacedNotify);
    unsigned calls = s_replacedCalls;
    ASSERT_EQ(send(peer, "z", 1, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return s_replacedCalls > calls && seen.DataSize() == 1; }));

    // Behind full OS buffers every new send buffer has the minimum size; the caller's buffer keeps its own.
    slots->setMinSendBuffer(seen.sock, 20000);
    unsigned capacities[4], bytes[4];
    ASSERT_TRUE(WaitUntil([&] { return INt::SockGetSendsForTest(seen.sock, capacities, bytes, 4) == 0; }));
    size_t filled = FillSendBuffers(INt::SockGetHandleForTest(seen.sock));
    ASSERT_EQ(IoSockSend(seen.sock, "a", 1), 1u);
    ASSERT_EQ(slots->sendOwned(seen.sock, owned, 18, nullptr), 1u);
    ASSERT_EQ(IoSockSend(seen.sock, "b", 1), 1u);
    ASSERT_EQ(INt::SockGetSendsForTest(seen.sock, capacities, bytes, 4), 3u);
    EXPECT_EQ(capacities[0], 20000u);
    EXPECT_EQ(capacities[1], 18u);
    EXPECT_EQ(capacities[2], 20000u);
    std::vector<uint8_t> all(filled + 20);
    ASSERT_TRUE(ReadAll(peer, all.data(), all.size()));
    EXPECT_EQ(all[filled], 'a');
    EXPECT_EQ(memcmp(all.data() + filled + 1, owned, 18), 0);
    EXPECT_EQ(all[filled + 19], 'b');
    ASSERT_TRUE(WaitUntil([&] { return seen.Count(NOTIFY_SOCK_SEND_DONE) == 2; }));

    {
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.sendDoneAnswer = 0;
    }
    ASSERT_EQ(slots->sendOwned(seen.sock, owned, 18, nullptr), 1u);
    ASSERT_TRUE(WaitUntil([&] { return seen.closed.load(); }));
    EXPECT_EQ(seen.Count(NOTIFY_SOCK_SEND_DONE), 3u);
    close(peer);
}
