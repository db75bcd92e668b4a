// The loopback test peer: the client's servers, played on 127.0.0.1, so that tests run the client end to end
// with no outside server.
//
// - It listens on 127.0.0.1 only, on a port it is given or the system picks (Port()), and serves each
//   connection on a thread of its own with plain blocking POSIX sockets. It shares no code with the client:
//   not its socket layer, not its crypto (big numbers come from GMP, RC4 and SHA-1 from nettle, the key mixing
//   is a copy of its own), so a fault of the client cannot hide behind the same fault here.
// - A connection is routed by its first bytes, as the servers listen: a first byte other than 0 is the
//   protocol itself (the file server's 1); a 0 starts a 12-byte header {0, protocol, u16 header length (at
//   least 12), u32 type, u32 value}. Each protocol's preamble has a fixed size (PeerPreambleBytes): the peer
//   reads it whole, then runs the role that the test set for the protocol (SetRole). A connection without a
//   route or a role is closed.
// - Every blocking step has a time limit (PEER_TIMEOUT_MS), and the destructor ends every connection and joins
//   every thread: a test that goes wrong fails instead of hanging.
// - Faults (PeerFaults) shape what the peer sends: writes cut at chosen offsets of the connection's output
//   with a delay before each piece (so the client's reads split there), flipped bytes, a reset.
// - Log() lists what happened, one line per event, for assertions and for reading a failed test.
//
// A role is a function that gets the connection after its preamble and returns when it is done with it; the
// peer then closes the socket. Roles read and write through CPeerConn: plain bytes until StartCipher, then
// the two RC4 streams of the message servers. PeerMsg.h holds the message servers' handshake, PeerCodec.h
// their packing (written apart from the client's, over the client's mirrored tables), and PeerScript.h the
// scripted roles of the message servers ("expect 9, then send 13 {6000}").
#pragma once
#include <nettle/arcfour.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// As long as the clients' own waits in tests (300 s): a sanitizer build on a loaded machine can take half a minute to
// answer a long script (the hostile authentication server's 1,200 records did), and only a failing test waits it out.
constexpr unsigned PEER_TIMEOUT_MS = 300000;
constexpr unsigned PEER_KEY_BYTES = 20;

enum : uint8_t {
    PEER_PROTOCOL_FILE = 1,
    PEER_PROTOCOL_AUTH = 4,
    PEER_PROTOCOL_GAME = 5,
};
// The whole preamble of a protocol, header included; 0 for a protocol no server speaks.
unsigned PeerPreambleBytes(uint8_t protocol);

struct PeerFaults {
    std::vector<size_t> splitAt; // offsets of the connection's output where a write is cut
    unsigned delayMs = 0;        // pause before each piece that starts at a cut
    std::vector<size_t> flipAt;  // offsets whose byte goes out inverted
    size_t resetAt = SIZE_MAX;   // the connection is reset (RST) once this many bytes went out
};

// RC4 keyed the way the message servers key it: the key (at most 20 bytes, zero-padded) is mixed, then the
// standard schedule runs over the 20 mixed bytes.
class CPeerCipher {
public:
    CPeerCipher(const uint8_t* key, size_t keyBytes);
    void Crypt(uint8_t* data, size_t bytes);

private:
    arcfour_ctx m_ctx;
};

class CPeerConn {
public:
    explicit CPeerConn(int fd);
    ~CPeerConn();
    CPeerConn(const CPeerConn&) = delete;
    CPeerConn& operator=(const CPeerConn&) = delete;

    uint8_t Protocol() const { return m_protocol; }
    const std::vector<uint8_t>& Preamble() const { return m_preamble; }
    void SetFaults(const PeerFaults& faults) { m_faults = faults; }

    // False at the time limit, at the client's close or after a reset. Read and Write pass through the
    // ciphers once StartCipher ran; the Raw forms never do.
    bool ReadRaw(void* data, size_t bytes);
    bool WriteRaw(const void* data, size_t bytes);
    bool Read(void* data, size_t bytes);
    bool Write(const void* data, size_t bytes);
    // Both directions start from the same permutation, as the client's do.
    void StartCipher(const uint8_t key[PEER_KEY_BYTES]);
    bool Encrypted() const { return m_send != nullptr; }
    // Runs the send cipher over data in place, for a write that mixes plain and encrypted bytes.
    void Encrypt(uint8_t* data, size_t bytes);
    // True once the client has bytes to read, or has closed (a read then fails), within ms.
    bool WaitReadable(unsigned ms);
    // True when the client closes within the time limit; bytes it sends first are dropped (and counted).
    bool WaitClientClose(size_t* dropped = nullptr);
    void Close(); // orderly: FIN
    void Reset(); // RST

private:
    friend class CPeer;
    bool Route(std::string* why);
    void Abort(); // from the peer's destructor: wakes a blocked read or write

    std::mutex m_lock; // guards m_fd against Abort
    int m_fd;
    uint8_t m_protocol = 0;
    std::vector<uint8_t> m_preamble;
    PeerFaults m_faults;
    size_t m_sent = 0;
    std::unique_ptr<CPeerCipher> m_recv;
    std::unique_ptr<CPeerCipher> m_send;
};

using PeerRole = std::function<void(CPeerConn& conn)>;

class CPeer {
public:
    explicit CPeer(uint16_t port = 0); // 0: the system picks one
    ~CPeer();
    CPeer(const CPeer&) = delete;
    CPeer& operator=(const CPeer&) = delete;

    uint16_t Port() const { return m_port; } // host order
    // Before the client connects; a later connection of the protocol runs the new role.
    void SetRole(uint8_t protocol, PeerRole role);
    // True once count connections have ended (their role returned or they were refused).
    bool WaitFinished(unsigned count);
    // True once every connection made so far has ended, those still waiting to be accepted included: a client's
    // abandoned attempt, served late on a loaded machine, would otherwise run the role that a test sets next.
    bool WaitIdle();
    std::vector<std::string> Log();
    void AddLog(const std::string& line);

private:
    void Listen();
    void Serve(CPeerConn* conn);

    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_listener;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<CPeerConn>> m_conns;
    std::vector<std::thread> m_threads;
    std::vector<PeerRole> m_roles = std::vector<PeerRole>(256);
    std::vector<std::string> m_log;
    unsigned m_finished = 0;
};
