/*
 * Runs a loopback TCP server for tests, with one thread accepting connections and one more serving
 * each of them. A serving thread first reads a plain preamble that names the protocol, then hands
 * the connection to the role set for that protocol, and closes it when the role returns. The role
 * reads and writes through the connection, which encrypts once StartCipher has run and can cut,
 * delay, corrupt or reset its output at chosen stream offsets. One lock in the server guards the
 * roles, connections, threads, log and finished count, and waiters are woken as connections
 * finish.
 */
#include "Net/Peer/Peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

constexpr unsigned PEER_HEADER_BYTES = 12;
constexpr int PEER_POLL_MS = 50; // how soon the listener sees the stop flag

// Waits for the socket to be ready within what is left of the deadline.
bool WaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // The deadline is absolute, so a poll interrupted by a signal resumes with what is left
    // instead of starting over. Less than a whole millisecond left counts as expired, since the
    // cast truncates.
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p = {fd, events, 0};
        int ready = poll(&p, 1, (int)left.count());
        // A hang-up or socket error also makes poll return above 0; the caller's recv or send then
        // reports it.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

} // namespace

// Lengths count the whole preamble from its first byte, so Route subtracts what it has already
// read. 0 means the protocol has no route.
unsigned PeerPreambleBytes(uint8_t protocol) {
    switch (protocol) {
    case PEER_PROTOCOL_FILE: return 21; // 1, u32 0, the 16-byte client hello
    case PEER_PROTOCOL_AUTH: return 16; // header, u32 4
    case PEER_PROTOCOL_GAME: return 64; // header, request values, log-in key, character id
    default: return 0;
    }
}

CPeerConn::CPeerConn(int fd) : m_fd(fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // each piece of a cut write goes out alone
}

CPeerConn::~CPeerConn() {
    Close();
}

// One deadline covers the whole read, however many pieces it arrives in. On false, part of the
// buffer may already be filled and those bytes are gone from the stream.
bool CPeerConn::ReadRaw(void* data, size_t bytes) {
    if (m_fd < 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PEER_TIMEOUT_MS);
    uint8_t* dst = (uint8_t*)data;
    while (bytes) {
        if (!WaitReady(m_fd, POLLIN, deadline)) return false;
        ssize_t got = recv(m_fd, dst, bytes, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        dst += got;
        bytes -= (size_t)got;
    }
    return true;
}

// Offsets in m_faults count from the connection's first written byte, not from this call's. With
// m_sent 100, 50 bytes to write, a split at 120 and a reset at 130, the passes send 20 bytes, then
// 10, then reset and return false.
bool CPeerConn::WriteRaw(const void* data, size_t bytes) {
    if (m_fd < 0) return false;
    std::vector<uint8_t> out((const uint8_t*)data, (const uint8_t*)data + bytes);
    for (size_t offset : m_faults.flipAt) {
        // Flipping happens in the copy, after any encryption by Write, so the caller's data stays
        // intact. With m_sent 100, offset 103 inverts out[3].
        if (offset >= m_sent && offset < m_sent + bytes) out[offset - m_sent] ^= 0xFF;
    }
    size_t done = 0;
    while (done < bytes) {
        size_t end = bytes;
        for (size_t cut : m_faults.splitAt) {
            // Strictly greater, so a cut just reached does not stop the next pass at zero bytes;
            // the nearest cut ahead wins.
            if (cut > m_sent + done && cut < m_sent + end) end = cut - m_sent;
        }
        if (m_faults.resetAt >= m_sent + done && m_faults.resetAt < m_sent + end) end = m_faults.resetAt - m_sent;
        if (m_sent + done == m_faults.resetAt) {
            Reset();
            return false;
        }
        // Also true when a cut falls on the first byte of this call, so the delay works between
        // two writes too.
        bool cut = std::find(m_faults.splitAt.begin(), m_faults.splitAt.end(), m_sent + done) != m_faults.splitAt.end();
        if (cut && m_faults.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_faults.delayMs));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PEER_TIMEOUT_MS);
        while (done < end) {
            if (!WaitReady(m_fd, POLLOUT, deadline)) return false;
            ssize_t put = send(m_fd, out.data() + done, end - done, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            done += (size_t)put;
        }
    }
    m_sent += bytes;
    // A reset placed exactly at the end of a write happens here, and the call still returns true;
    // the next write fails.
    if (m_sent == m_faults.resetAt) Reset();
    return true;
}

bool CPeerConn::WaitReadable(unsigned ms) {
    return m_fd >= 0 && WaitReady(m_fd, POLLIN, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

bool CPeerConn::Read(void* data, size_t bytes) {
    if (!ReadRaw(data, bytes)) return false;
    if (m_recv) m_recv->Crypt((uint8_t*)data, bytes);
    return true;
}

bool CPeerConn::Write(const void* data, size_t bytes) {
    if (!m_send) return WriteRaw(data, bytes);
    std::vector<uint8_t> out((const uint8_t*)data, (const uint8_t*)data + bytes);
    m_send->Crypt(out.data(), bytes);
    return WriteRaw(out.data(), bytes);
}

// Both directions use the same key but separate ciphers, because each advances with its own
// stream. Bytes before this call pass in plain.
void CPeerConn::StartCipher(const uint8_t key[PEER_KEY_BYTES]) {
    m_recv = std::make_unique<CPeerCipher>(key, PEER_KEY_BYTES);
    m_send = std::make_unique<CPeerCipher>(key, PEER_KEY_BYTES);
}

// Needs StartCipher first. It advances the send cipher, so the result must go out through
// WriteRaw, in order; Write would encrypt it a second time.
void CPeerConn::Encrypt(uint8_t* data, size_t bytes) {
    m_send->Crypt(data, bytes);
}

// Adds to *dropped rather than setting it, so the caller must initialise it.
bool CPeerConn::WaitClientClose(size_t* dropped) {
    if (m_fd < 0) return false;
    uint8_t drop[256];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PEER_TIMEOUT_MS);
    for (;;) {
        if (!WaitReady(m_fd, POLLIN, deadline)) return false;
        ssize_t got = recv(m_fd, drop, sizeof drop, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return true; // a reset is a close too
        if (dropped) *dropped += (size_t)got;
    }
}

void CPeerConn::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_fd < 0) return;
    close(m_fd);
    m_fd = -1;
}

void CPeerConn::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_fd < 0) return;
    // Lingering for 0 seconds makes close send a reset and discard unsent data, instead of closing
    // in the normal way.
    linger hard = {1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(m_fd);
    m_fd = -1;
}

// Called from another thread to wake one blocked on the socket. It leaves the descriptor open for
// its owner to close, and the lock keeps it from hitting a number already closed and reused.
void CPeerConn::Abort() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_fd >= 0) shutdown(m_fd, SHUT_RDWR);
}

bool CPeerConn::Route(std::string* why) {
    uint8_t header[PEER_HEADER_BYTES];
    if (!ReadRaw(header, 1)) {
        *why = "no preamble";
        return false;
    }
    size_t have = 1;
    // A nonzero first byte is itself the protocol; zero starts a 12-byte header with the protocol
    // at byte 1 and a little-endian length at bytes 2 and 3, so 0C 00 is 12.
    if (header[0]) {
        m_protocol = header[0];
    } else {
        if (!ReadRaw(header + 1, PEER_HEADER_BYTES - 1)) {
            *why = "header cut";
            return false;
        }
        have = PEER_HEADER_BYTES;
        m_protocol = header[1];
        if ((unsigned)(header[2] | header[3] << 8) < PEER_HEADER_BYTES) {
            *why = "header length below 12";
            return false;
        }
    }
    unsigned bytes = PeerPreambleBytes(m_protocol);
    if (bytes < have) {
        *why = "no route for protocol " + std::to_string(m_protocol);
        return false;
    }
    m_preamble.assign(header, header + have);
    m_preamble.resize(bytes);
    if (!ReadRaw(m_preamble.data() + have, bytes - have)) {
        *why = "preamble cut";
        return false;
    }
    return true;
}

CPeer::CPeer(uint16_t port) {
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t size = sizeof addr;
    // A peer started again on the port of one that ended takes it at once, its closed connections still waiting.
    const int on = 1;
    if (m_listenFd >= 0) setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (m_listenFd < 0 || bind(m_listenFd, (sockaddr*)&addr, sizeof addr) || listen(m_listenFd, 64) ||
        getsockname(m_listenFd, (sockaddr*)&addr, &size)) {
        AddLog("listen failed: errno " + std::to_string(errno));
        return; // Port() stays 0 and every connect fails
    }
    // With port 0 the system picks a free one, which getsockname has just stored in addr.
    m_port = ntohs(addr.sin_port);
    m_listener = std::thread([this] { Listen(); });
}

CPeer::~CPeer() {
    m_stop = true;
    // The listener ends first, so no connection or thread can be added while the rest are stopped.
    if (m_listener.joinable()) m_listener.join();
    if (m_listenFd >= 0) close(m_listenFd);
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& conn : m_conns)
            conn->Abort();
        // The threads are joined outside the lock, since each needs it to finish in Serve.
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

void CPeer::SetRole(uint8_t protocol, PeerRole role) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_roles[protocol] = std::move(role);
}

bool CPeer::WaitFinished(unsigned count) {
    std::unique_lock<std::mutex> guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(PEER_TIMEOUT_MS), [&] { return m_finished >= count; });
}

bool CPeer::WaitIdle() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PEER_TIMEOUT_MS);
    std::unique_lock<std::mutex> guard(m_lock);
    // The listener accepts under the lock, so a connection is either queued on the socket or counted here.
    pollfd queued = {m_listenFd, POLLIN, 0};
    while (m_finished != m_conns.size() || poll(&queued, 1, 0) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Waiting releases the lock so the listener can accept. The short timeout matters because
        // accepting a connection notifies nobody.
        m_changed.wait_for(guard, std::chrono::milliseconds(PEER_POLL_MS));
    }
    return true;
}

std::vector<std::string> CPeer::Log() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_log;
}

void CPeer::AddLog(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.push_back(line);
}

void CPeer::Listen() {
    while (!m_stop) {
        pollfd p = {m_listenFd, POLLIN, 0};
        if (poll(&p, 1, PEER_POLL_MS) <= 0) continue;
        std::lock_guard<std::mutex> guard(m_lock);
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        m_conns.push_back(std::make_unique<CPeerConn>(fd));
        CPeerConn* conn = m_conns.back().get();
        // The raw pointer stays valid as the vector grows, because the connection itself lives on
        // the heap and is not removed before the threads are joined.
        m_threads.emplace_back([this, conn] { Serve(conn); });
    }
}

void CPeer::Serve(CPeerConn* conn) {
    std::string why;
    PeerRole role;
    if (conn->Route(&why)) {
        std::lock_guard<std::mutex> guard(m_lock);
        // The role is copied and then run without the lock, so it may block for long, and a later
        // SetRole does not disturb it.
        role = m_roles[conn->Protocol()];
        if (!role) why = "no role for protocol " + std::to_string(conn->Protocol());
    }
    if (role) {
        AddLog("protocol " + std::to_string(conn->Protocol()));
        role(*conn);
    } else {
        AddLog("refused: " + why);
    }
    // Closing comes before counting, so whoever sees the count rise knows the socket is already
    // closed.
    conn->Close();
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_finished;
    m_changed.notify_all();
}
