// The file-server connections on a scripted executive: connects, sends, disconnects, lookups and the timer
// are recorded, and the test answers them (connect results, server packets, closes) by calling the
// connections' notification procedures as the I/O workers and the lookup thread would. The clock is the
// injected one and the timer ticks only when the test says so.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Str.h"
#include "Net/FileCli/FcForTest.h"
#include "Net/FileCli/FcLocal.h"
#include "Net/FileCli/FcReport.h"
#include "Net/FileCli/FcSrvLocal.h"
#include "Support/CallLines.h"
#include "Support/CallLog.h"
#include "Support/FakeClock.h"
#include "Support/WaitUntil.h"

// One recorded connect attempt. Its position in the record is the index that Fail, Connect and
// SockOf take.
struct FcScriptConnect {
    FcServer* server;
    IoAddress addr;
    // The opening bytes handed over with the connect, copied so that a test can compare them
    // later.
    std::vector<uint8_t> first;
    unsigned cancelId;
    // Set by Connect and Fail before they notify; Deliver fails only the attempts where it is
    // still false.
    bool answered;
};

// One recorded lookup. The index is the client's own callback parameter, handed back unchanged
// with the answer, and it also becomes the third octet of the answered addresses.
struct FcScriptLookup {
    std::u16string name;
    unsigned port;
    unsigned index;
    bool answered;
};

// A packet as the client's peer sends it.
inline std::vector<uint8_t> FcPacket(uint8_t sequence, uint8_t type, std::vector<uint8_t> body = {},
                                     unsigned length = 0) {
    std::vector<uint8_t> packet(4);
    packet[0] = sequence;
    packet[1] = type;
    // The length counts the 4 header bytes, so a 16-byte body gives 20. A nonzero argument
    // replaces it and lets a test send a header that contradicts the body, such as 3 or 32773.
    WriteLe16(&packet[2], (uint16_t)(length ? length : 4 + body.size()));
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

// Little-endian words back to back: {11, 0} becomes 0B 00 00 00 00 00 00 00.
inline std::vector<uint8_t> FcWords(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> bytes(4 * words.size());
    size_t at = 0;
    for (uint32_t word : words) {
        WriteLe32(&bytes[at], word);
        at += 4;
    }
    return bytes;
}

// The state is static because the executive's table holds plain functions without an object. The
// lock is needed because the shutdown thread records here while the test thread delivers.
class CFcScript {
public:
    static inline std::mutex lock;
    static inline std::vector<FcScriptConnect> connects;
    static inline std::vector<FcScriptLookup> lookups;
    static inline std::vector<std::pair<NtSocket*, std::vector<uint8_t>>> sends;
    static inline std::deque<NtSocket*> closing; // disconnected, kind 2 not yet delivered
    static inline bool cancelAll;                // connects cancelled, failures not yet delivered
    static inline bool cancelLookups;

    static void Connect(unsigned* cancelId, const IoAddress* addr, IoSockNotifyProc, void* owner, const void* first,
                        unsigned bytes) {
        // The id comes from the count before the push: 1 for the first connect, 3 for the second.
        // It is thus never 0, the value ConnectCancel takes for all connects.
        std::lock_guard<std::mutex> guard(lock);
        *cancelId = 2 * (unsigned)connects.size() + 1;
        const uint8_t* begin = (const uint8_t*)first;
        connects.push_back({(FcServer*)owner, *addr, {begin, begin + bytes}, *cancelId, false});
    }
    static void ConnectCancel(IoSockNotifyProc, unsigned cancelId) {
        EXPECT_EQ(cancelId, 0u);
        std::lock_guard<std::mutex> guard(lock);
        // Only noted here. The failures follow from Deliver, outside this call, as they would from
        // a worker.
        cancelAll = true;
    }
    static unsigned Send(NtSocket* sock, const void* data, unsigned bytes) {
        std::lock_guard<std::mutex> guard(lock);
        sends.emplace_back(sock, std::vector<uint8_t>((const uint8_t*)data, (const uint8_t*)data + bytes));
        return 1;
    }
    static void Disconnect(NtSocket* sock) {
        std::lock_guard<std::mutex> guard(lock);
        // A socket already waiting for its close is not queued again, or Deliver would report that
        // close twice.
        if (std::find(closing.begin(), closing.end(), sock) == closing.end()) closing.push_back(sock);
    }
    // Sockets are made-up values from SockOf, so there is nothing to free.
    static void Destroy(NtSocket*) {}
    static void Lookup(unsigned* cancelId, IoAddrLookupProc, const char16_t* name, unsigned port, void* param) {
        std::lock_guard<std::mutex> guard(lock);
        *cancelId = 1;
        // The parameter is a number carried in a pointer and is never dereferenced.
        lookups.push_back({name, port, (unsigned)(uintptr_t)param, false});
    }
    static void LookupCancel(IoAddrLookupProc, unsigned) {
        std::lock_guard<std::mutex> guard(lock);
        cancelLookups = true;
    }
    static void TimerCreate(ExeTimer** timer, ExeTimerProc, int delay, void*, PropContext*) {
        EXPECT_EQ(delay, 300);
        *timer = (ExeTimer*)&lock; // never run: the test ticks
    }
    static void TimerDelete(ExeTimer*, unsigned) {}

    // Filled by position, so the order must follow the members of FcSrvIo.
    static constexpr FcSrvIo kIo = {Connect, ConnectCancel, Send,        Disconnect, Destroy,
                                    Lookup,  LookupCancel,  TimerCreate, TimerDelete};
};

class FcScriptTest : public ::testing::Test {
protected:
    // The record is cleared here and not in SetUp, so a test that calls TearDown and SetUp itself
    // keeps it: lookups then number 24 instead of 12, and new connects get socket values not used
    // before.
    FcScriptTest() {
        std::lock_guard<std::mutex> guard(CFcScript::lock);
        CFcScript::connects.clear();
        CFcScript::lookups.clear();
        CFcScript::sends.clear();
        CFcScript::closing.clear();
        CFcScript::cancelAll = false;
        CFcScript::cancelLookups = false;
    }
    void SetUp() override {
        // The scripted executive and the report must be in place before FcSrvInit, which starts
        // the lookups at once.
        FcSrvSetIoForTest(&CFcScript::kIo);
        CFcReport::Start();
        CallLogClear();
        FcSrvInit(0, nullptr);
    }
    void TearDown() override {
        std::atomic<bool> ended{false};
        // Shutdown gets its own thread because it can wait for closes and cancellations that only
        // this thread delivers.
        std::thread shutdown([&ended] {
            FcSrvShutdown();
            ended = true;
        });
        // Deliver what the shutdown asks of the executive until it ends.
        EXPECT_TRUE(WaitUntil([&] {
            // Repeated on each poll, since the shutdown may ask for more after a pass has
            // finished.
            Deliver();
            return ended.load();
        }));
        shutdown.join();
        EXPECT_FALSE(IFcSrv::s.servers.Head());
        // The hooks go only after the join, because the shutdown still calls through them.
        FcSrvSetIoForTest(nullptr);
        CFcReport::Stop();
    }

    // Every close and cancelled connect or lookup still owed, as the workers and the lookup thread would.
    void Deliver() {
        for (;;) {
            NtSocket* sock = nullptr;
            {
                // The lock covers only the removal from the queue. Closed runs without it, since
                // the client may call back into the script, which takes the same non-recursive
                // mutex.
                std::lock_guard<std::mutex> guard(CFcScript::lock);
                if (!CFcScript::closing.empty()) {
                    sock = CFcScript::closing.front();
                    CFcScript::closing.pop_front();
                }
            }
            if (!sock) break;
            Closed(sock);
        }
        bool cancelConnects;
        bool cancelLookups;
        {
            std::lock_guard<std::mutex> guard(CFcScript::lock);
            cancelConnects = CFcScript::cancelAll;
            cancelLookups = CFcScript::cancelLookups;
        }
        // The count is read anew each round, so connects recorded during a failure notification
        // are covered too. The flags stay set; the answered marks keep a later pass from answering
        // twice.
        for (size_t i = 0; cancelConnects && i < ConnectCount(); ++i) {
            if (!CFcScript::connects[i].answered) Fail(i);
        }
        for (size_t i = 0; cancelLookups && i < LookupCount(); ++i) {
            // An empty list is how a lookup without result is reported.
            if (!CFcScript::lookups[i].answered) Answer(i, {});
        }
    }

    static size_t ConnectCount() {
        std::lock_guard<std::mutex> guard(CFcScript::lock);
        return CFcScript::connects.size();
    }
    static size_t LookupCount() {
        std::lock_guard<std::mutex> guard(CFcScript::lock);
        return CFcScript::lookups.size();
    }

    // Answers lookup i (by its position in the record) with addresses 10.0.dns.n at the given ports.
    void Answer(size_t i, std::vector<unsigned> hosts, unsigned port = 6112) {
        std::vector<IoAddress> addrs;
        unsigned index = CFcScript::lookups[i].index;
        for (unsigned host : hosts)
            addrs.push_back(Address(index, host, port));
        CFcScript::lookups[i].answered = true;
        IFcSrv::LookupProc((void*)(uintptr_t)index, u"", (unsigned)addrs.size(), addrs.data());
    }
    // Answers the lookup of one DNS index.
    void AnswerIndex(unsigned index, std::vector<unsigned> hosts, unsigned port = 6112) {
        for (size_t i = 0; i < LookupCount(); ++i) {
            // Later lookup passes record the same index again, so entries already answered are
            // skipped.
            if (CFcScript::lookups[i].index == index && !CFcScript::lookups[i].answered) return Answer(i, hosts, port);
        }
        ADD_FAILURE() << "no lookup of index " << index;
    }
    static IoAddress Address(unsigned index, unsigned host, unsigned port) {
        IoAddress addr = {};
        addr.family = IO_ADDR_FAMILY_INET;
        addr.addr = 10 | index << 16 | host << 24;
        IoAddrSetPort(port, &addr);
        return addr;
    }

    static NtSocket* SockOf(size_t connect) { return (NtSocket*)(uintptr_t)(0x1000 + 16 * connect); }
    FcServer* ServerOf(NtSocket* sock) { return m_params.at(sock); }

    void Fail(size_t i) {
        CFcScript::connects[i].answered = true;
        // A failed connect has no socket, so the owner in the result is what tells the client
        // which server it concerns.
        IoSockConnectResult result = {};
        result.owner = CFcScript::connects[i].server;
        IFcSrv::SocketProc(nullptr, NOTIFY_SOCK_CONNECT_FAILED, &result, nullptr);
    }
    // Connect i succeeds; false when the connections refused the socket.
    bool Connect(size_t i) {
        CFcScript::connects[i].answered = true;
        IoSockConnectResult result = {};
        result.owner = CFcScript::connects[i].server;
        void* param = nullptr;
        NtSocket* sock = SockOf(i);
        unsigned accepted = IFcSrv::SocketProc(sock, NOTIFY_SOCK_CONNECTED, &result, &param);
        // What the client stored for the socket, passed back with each later read and close. It is
        // kept even on refusal; a socket that never went through Connect makes the lookups by at()
        // throw.
        m_params[sock] = (FcServer*)param;
        return accepted != 0;
    }
    void Closed(NtSocket* sock) {
        void* param = m_params.at(sock);
        m_pending.erase(sock);
        IFcSrv::SocketProc(sock, NOTIFY_SOCK_CLOSED, nullptr, &param);
    }
    // The bytes arrive as the socket layer hands them on: at most 1460 at a time, what is left over first.
    // False once the connections dropped the connection.
    bool Feed(NtSocket* sock, const std::vector<uint8_t>& bytes, size_t piece = 1460) {
        // Kept between calls, so a packet header can arrive as one byte in one Feed and the rest
        // in the next.
        std::vector<uint8_t>& pending = m_pending[sock];
        size_t at = 0;
        while (at < bytes.size()) {
            // With 700 bytes left over and a piece of 1460, at most 760 new bytes are added.
            size_t take = std::min({piece, bytes.size() - at, 1460 - pending.size()});
            pending.insert(pending.end(), bytes.begin() + at, bytes.begin() + at + take);
            at += take;
            IoSockRead read = {};
            read.data = pending.data();
            read.bytes = (unsigned)pending.size();
            void* param = m_params.at(sock);
            if (!IFcSrv::SocketProc(sock, NOTIFY_SOCK_READ, &read, &param)) return false;
            // The client reports how much it used; the tail stays in front and is offered again
            // together with the next bytes.
            pending.erase(pending.begin(), pending.begin() + read.bytesProcessed);
        }
        return true;
    }
    // The server hello with the program file id at 12 and 28 and the table's at 8.
    bool Hello(NtSocket* sock, uint32_t depTable = 0x40, uint32_t program12 = 0x50, uint32_t program28 = 0x60) {
        FcServer* server = ServerOf(sock);
        // Taking the server's expected sequence keeps the hello valid. Offsets count the 4-byte
        // header: word 1 lies at 8, word 2 at 12 and word 6 at 28.
        return Feed(sock, FcPacket(server->recvSeq, FCSRV_MSG_SERVER_HELLO,
                                   FcWords({0, depTable, program12, 0, 0, 0, program28})));
    }
    // One server of data centre 0, connected and current, after its rtt.
    NtSocket* CurrentServer(unsigned rtt = 20) {
        AnswerIndex(0, {1});
        size_t i = ConnectCount() - 1;
        EXPECT_TRUE(Connect(i));
        // The time between connect and hello is the measured rtt. The default of 20 is below the
        // 200 ms from which a server must wait for the other data centres.
        FakeClock::Advance(rtt);
        EXPECT_TRUE(Hello(SockOf(i)));
        EXPECT_EQ(IFcSrv::s.curr, ServerOf(SockOf(i)));
        return SockOf(i);
    }
    // The packets sent on a socket since the last call, split at their lengths.
    std::vector<std::vector<uint8_t>> Sent(NtSocket* sock) {
        std::lock_guard<std::mutex> guard(CFcScript::lock);
        std::vector<std::vector<uint8_t>> packets;
        for (auto& [to, bytes] : CFcScript::sends) {
            if (to != sock) continue;
            // One send can hold several packets: an 8-byte acknowledgement and a 20-byte request
            // are split at 0 and 8.
            for (size_t at = 0; at + 4 <= bytes.size();) {
                size_t length = ReadLe16(&bytes[at + 2]);
                packets.emplace_back(bytes.begin() + at, bytes.begin() + at + length);
                at += length;
            }
        }
        // Only this socket's sends are removed, so calling this and ignoring the result discards
        // what was sent so far.
        CFcScript::sends.erase(std::remove_if(CFcScript::sends.begin(), CFcScript::sends.end(),
                                              [sock](const auto& send) { return send.first == sock; }),
                               CFcScript::sends.end());
        return packets;
    }
    static void Tick(unsigned ms = 300) {
        // The clock moves first, so that the timer's rules already see the new time.
        FakeClock::Advance(ms);
        IFcSrv::TimerProc(nullptr);
    }
    static unsigned Count(const std::string& line) {
        std::vector<std::string> lines = CallLines();
        // Whole lines are compared; a line that merely contains the text does not count.
        return (unsigned)std::count(lines.begin(), lines.end(), line);
    }

    // In milliseconds. Starting well above 0 leaves room for tests that set times in the past,
    // such as 210 ms ago.
    FakeClock m_clock{100000};
    std::map<NtSocket*, FcServer*> m_params;
    // Bytes offered to the client but not yet processed, dropped when the socket closes.
    std::map<NtSocket*, std::vector<uint8_t>> m_pending;
};
