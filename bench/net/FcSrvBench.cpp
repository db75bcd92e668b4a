// 64 MiB (two files of 32 MiB: one file may not pass 63 MiB) from a loopback file server through the
// file-server connections into the transfer buffer (packets of 32772 bytes, acknowledged per window), against a
// plain blocking recv loop over a socket carrying the same bytes from the same server: the limit.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Base/Os/Linux/Exe/ExeIoSock.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Mem.h"
#include "Bench.h"
#include "Net/FileCli/FcForTest.h"
#include "Net/FileCli/FcLocal.h"
#include "Net/FileCli/FcSrvLocal.h"

namespace {

// A multiple of BENCH_BODY, 1024 bodies exactly; SendFile copies whole bodies and relies on this.
constexpr unsigned BENCH_FILE_BYTES = 32 << 20;
constexpr unsigned BENCH_FILES = 2;
constexpr unsigned BENCH_BODY = 32768;
constexpr uint32_t BENCH_FILE_ID = 0x1001;
constexpr uint32_t BENCH_PROGRAM_FILE_ID = 0x1002;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "FcSrvBench: %s\n", what);
    std::exit(1);
}

// A stream socket may return less than asked, so this loops until the count is met. A closed
// connection or an error gives false.
bool ReadAll(int fd, void* data, size_t bytes) {
    uint8_t* at = (uint8_t*)data;
    while (bytes) {
        ssize_t got = recv(fd, at, bytes, 0);
        if (got <= 0) return false;
        at += got;
        bytes -= (size_t)got;
    }
    return true;
}

// The server: after the 21 opening bytes a hello, then for every request the file, for every other client
// packet nothing. Each packet carries the sequence of the client's last one.
class CServer {
public:
    // Keeps a reference, so the content must outlive the server. Port 0 lets the system choose a
    // free port, which getsockname reads back. The thread starts last, when the socket is already
    // listening.
    explicit CServer(const std::vector<uint8_t>& content) : m_content(content) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (bind(m_listen, (sockaddr*)&addr, sizeof addr) || listen(m_listen, 4) ||
            getsockname(m_listen, (sockaddr*)&addr, &size))
            Fail("listen");
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    uint16_t Port() const { return m_port; }
    void Stop() {
        // On Linux this wakes the blocked accept, which fails and ends Serve. The descriptor is
        // closed only after the join, while no thread uses it any more.
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }

private:
    void Serve() {
        for (;;) {
            int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            // One thread per connection, since the engine's connection and the plain socket stay
            // open side by side.
            std::thread([this, fd] { Connection(fd); }).detach();
        }
    }
    void Connection(int fd) {
        uint8_t opening[21];
        if (!ReadAll(fd, opening, sizeof opening)) return (void)close(fd);
        uint8_t sequence = opening[5];
        // Packet header: sequence, type, then a little-endian length that includes these 4 bytes.
        uint8_t hello[32] = {sequence, 2, 32, 0};
        WriteLe32(hello + 28, BENCH_PROGRAM_FILE_ID); // a server that names no program file never becomes current
        send(fd, hello, sizeof hello, MSG_NOSIGNAL);
        uint8_t header[4];
        while (ReadAll(fd, header, sizeof header)) {
            sequence = header[0];
            // A 12-byte request therefore leaves 8 bytes of body. The body is read even when it is
            // ignored, or the next header would start in the middle of it.
            std::vector<uint8_t> body(ReadLe16(header + 2) - 4);
            if (!body.empty() && !ReadAll(fd, body.data(), body.size())) break;
            if (header[1] == 3 && !SendFile(fd, sequence)) break;
        }
        close(fd);
    }
    // Builds the reply in memory before sending: a 20-byte head of type 5, then 1024 packets of
    // type 6 with 32772 bytes each, 33,558,548 bytes in all. Either client causes this same work.
    bool SendFile(int fd, uint8_t sequence) {
        std::vector<uint8_t> stream;
        uint8_t head[20] = {sequence, 5, 20, 0};
        WriteLe32(head + 4, BENCH_FILE_ID);
        WriteLe32(head + 8, BENCH_FILE_BYTES);
        WriteLe32(head + 12, BENCH_FILE_BYTES);
        stream.insert(stream.end(), head, head + sizeof head);
        for (size_t at = 0; at < m_content.size(); at += BENCH_BODY) {
            uint8_t packet[4] = {sequence, 6, 0, 0};
            WriteLe16(packet + 2, BENCH_BODY + 4);
            stream.insert(stream.end(), packet, packet + 4);
            stream.insert(stream.end(), m_content.begin() + at, m_content.begin() + at + BENCH_BODY);
        }
        for (size_t at = 0; at < stream.size();) {
            // A send may take only part of the stream. MSG_NOSIGNAL turns a closed peer into an
            // error return instead of a signal that would end the process.
            ssize_t put = send(fd, stream.data() + at, stream.size() - at, MSG_NOSIGNAL);
            if (put <= 0) return false;
            at += (size_t)put;
        }
        return true;
    }

    const std::vector<uint8_t>& m_content;
    int m_listen;
    uint16_t m_port;
    std::thread m_thread;
};

// A slot for one finished file, null while none has arrived. A file must be taken before the next
// is requested, or its pointer would be overwritten.
std::atomic<uint8_t*> s_file{nullptr};

unsigned Sink(uint32_t, uint32_t, unsigned, unsigned, uint8_t* data) {
    s_file = data;
    return 1;
}
void OnServer(uint32_t, uint32_t) {}
void OnCancelReply(uint32_t) {}
const FcSrvReport kReport = {OnServer, Sink, OnCancelReply};

void Connect(unsigned* cancelId, const IoAddress* addr, IoSockNotifyProc notifyProc, void* owner,
             const void* firstBytes, unsigned firstByteCount) {
    IoSockConnect(cancelId, addr, notifyProc, nullptr, owner, firstBytes, firstByteCount, 0, 0, 0, 0);
}
// No host names here: the server's address is handed over as a lookup's answer.
void NoLookup(unsigned* cancelId, IoAddrLookupProc, const char16_t*, unsigned, void*) {
    *cancelId = 1;
}
// There is no resolver to finish a cancelled lookup, so each name index is answered here with no
// addresses.
void NoLookupCancel(IoAddrLookupProc, unsigned) {
    for (unsigned index = 0; index < FCSRV_DNS_NAMES; ++index)
        IFcSrv::LookupProc((void*)(uintptr_t)index, u"", 0, nullptr);
}
// Filled by position, so the entries must follow the member order of FcSrvIo.
const FcSrvIo kIo = {Connect,  IoSockConnectCancel, IoSockSend,     IoSockDisconnect, IoSockDelete,
                     NoLookup, NoLookupCancel,      ExeTimerCreate, ExeTimerDelete};

// The files through the connections, one after another; the buffers they arrive in are freed.
void Ours() {
    // One request is outstanding at a time, as the single slot demands. Exchanging with null takes
    // the pointer and empties the slot in one step; the taker then owns the buffer.
    for (unsigned i = 0; i < BENCH_FILES; ++i) {
        FcRequestEntry entry = {BENCH_FILE_ID, 0};
        FcSrvSendRequests(1, &entry);
        uint8_t* file;
        while (!(file = s_file.exchange(nullptr)))
            std::this_thread::yield();
        MemFree(file);
    }
}

// Speaks just enough of the protocol to request a file, and keeps the packet headers in its
// buffer. It sends no acknowledgements, and the server does not wait for them.
struct Plain {
    int fd = -1;
    std::vector<uint8_t> buffer;
    uint8_t sequence = 0xF1;
    void Run() {
        for (unsigned i = 0; i < BENCH_FILES; ++i) {
            uint8_t request[12] = {sequence, 3, 12, 0};
            WriteLe32(request + 4, BENCH_FILE_ID);
            send(fd, request, sizeof request, MSG_NOSIGNAL);
            // Reads exactly one reply, which leaves the socket at the start of the next one.
            if (!ReadAll(fd, buffer.data(), buffer.size())) Fail("recv");
        }
    }
};

// At the first run, after every static state of the program exists.
Plain* Setup() {
    static Plain plain;
    static bool ready = false;
    // Later calls stop here, so a measured run pays only for this test.
    if (ready) return &plain;
    ready = true;
    static std::vector<uint8_t> content(BENCH_FILE_BYTES);
    // The multiplier's pattern repeats every 256 bytes; the shifted term adds 1 every 8192.
    // Neighbouring bodies thus differ by 4 at the same offset (byte 0 holds 0, byte 32768 holds
    // 4), and swapped packets would show in the comparison.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = (uint8_t)(i * 131 + (i >> 13));
    static CServer server(content);
    IoAddress addr = {};
    addr.family = IO_ADDR_FAMILY_INET;
    addr.addr = htonl(INADDR_LOOPBACK);
    IoAddrSetPort(server.Port(), &addr);

    // Both tables are set before FcSrvInit, so the connections begin with them in place.
    FcSrvSetIoForTest(&kIo);
    FcSrvSetReportForTest(&kReport);
    FcSrvInit(0, nullptr);
    // Before the executive's own exit work, which wants every timer gone.
    std::atexit([] {
        // The clients go before the server. This handler is registered after the server was built,
        // so it runs before its destructor, which would end the process if the accept thread were
        // still joinable.
        FcSrvShutdown();
        close(plain.fd);
        server.Stop();
    });
    // Plays the resolver's answer for name 0 with one address, the loopback server.
    IFcSrv::LookupProc((void*)(uintptr_t)0, u"", 1, &addr);
    // Waits at least 5 seconds in steps of a millisecond before giving up.
    for (int i = 0; i < 5000 && FcSrvGetState() != FC_STATE_CURRENT; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (FcSrvGetState() != FC_STATE_CURRENT) Fail("no current server");

    plain.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    peer.sin_port = htons(server.Port());
    // Byte 5 is the sequence the server repeats in its hello; Plain uses the same value in its
    // requests.
    uint8_t opening[21] = {1, 0, 0, 0, 0, 0xF1, 0, 16};
    uint8_t hello[32];
    if (connect(plain.fd, (sockaddr*)&peer, sizeof peer) || send(plain.fd, opening, sizeof opening, 0) != 21 ||
        !ReadAll(plain.fd, hello, sizeof hello))
        Fail("plain connect");
    // The exact size of one reply, headers included; ReadAll would block on a larger figure.
    plain.buffer.resize(20 + (size_t)(BENCH_FILE_BYTES / BENCH_BODY) * (BENCH_BODY + 4));

    // Both sides once: the same bytes arrive.
    FcRequestEntry entry = {BENCH_FILE_ID, 0};
    FcSrvSendRequests(1, &entry);
    uint8_t* file;
    while (!(file = s_file.exchange(nullptr)))
        std::this_thread::yield();
    // Compared before the buffer is freed; the verdict is used after both sides have run once
    // more.
    bool same = !memcmp(file, content.data(), content.size());
    MemFree(file);
    plain.Run();
    Ours();
    // The first body starts at 24, after the 20-byte head and its own 4-byte header.
    if (!same || memcmp(plain.buffer.data() + 24, content.data(), BENCH_BODY)) Fail("the sides disagree");
    return &plain;
}

} // namespace

BENCH_REGISTER(FcSrv) {
    BenchLimit(
        "fcsrv_64MiB", "recv", BENCH_FILE_BYTES, "bytes",
        [] {
            // Both sides call Setup, so either may be the first to run.
            Setup();
            Ours();
        },
        [] { Setup()->Run(); });
}
