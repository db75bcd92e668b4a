/*
 * One thread accepts connections and starts another for each, which reads the request, records it,
 * asks the callback for a reply and plays that reply out. The request log, the open sockets and
 * the thread list are shared under `m_lock`. Waiting loops poll in 50 ms steps so they can notice
 * a deadline or the end. The callback runs on the connection threads without the lock, possibly
 * several at once, so it must guard its own shared state.
 */
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SmeRenderHttpPeer.h"

namespace {

constexpr int WAIT_MS = 20000;

} // namespace

SmeRenderHttpPeer::SmeRenderHttpPeer(std::function<SmeRenderHttpReply(int, const std::string&)> reply)
    : m_reply(std::move(reply)) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed address asks for port 0, so the system picks a free one and getsockname reads it
    // back. On failure Port() stays 0 and no thread starts.
    if (m_listener < 0 || bind(m_listener, (sockaddr*)&address, sizeof address) != 0 || listen(m_listener, 16) != 0 ||
        getsockname(m_listener, (sockaddr*)&address, &size) != 0) {
        std::perror("http peer");
        return;
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { Accept(); });
}

SmeRenderHttpPeer::~SmeRenderHttpPeer() {
    m_ending = true;
    // Wakes the acceptor. It is joined first, so that no socket or thread can be added while the
    // rest are being ended.
    if (m_listener >= 0) shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable()) m_acceptor.join();
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Shutting the sockets down frees threads blocked in recv or send. The lock is released
        // before the joins, because Serve needs it to finish.
        for (int s : m_sockets)
            shutdown(s, SHUT_RDWR);
    }
    for (std::thread& t : m_threads)
        t.join();
    if (m_listener >= 0) close(m_listener);
}

std::vector<std::string> SmeRenderHttpPeer::Requests() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests;
}

void SmeRenderHttpPeer::Accept() {
    for (int connection = 0; !m_ending; ++connection) {
        pollfd wait = {m_listener, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) {
            // Cancels the loop's increment, so a quiet 50 ms does not use up a connection number.
            --connection;
            continue;
        }
        const int s = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0) return;
        std::lock_guard<std::mutex> hold(m_lock);
        m_sockets.push_back(s);
        m_threads.emplace_back([this, s, connection] { Serve(s, connection); });
    }
}

void SmeRenderHttpPeer::Serve(int s, int connection) {
    std::string request;
    // One deadline covers the request, the filler and the stall together, 20 seconds from the
    // start of the connection.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd wait = {s, POLLIN, 0};
        if (poll(&wait, 1, 50) <= 0) continue;
        char buffer[1024];
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        // A client that leaves early still has its partial request recorded and passed to the
        // callback.
        if (n <= 0) break;
        request.append(buffer, (size_t)n);
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests.push_back(request);
    }
    const SmeRenderHttpReply reply = m_reply(connection, request);
    auto sendAll = [&](const std::string& bytes) {
        for (size_t done = 0; done < bytes.size() && !m_ending;) {
            // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a vanished
            // client into an error return instead of a SIGPIPE that would end the test process.
            const ssize_t n = send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += (size_t)n;
        }
        return !m_ending;
    };
    bool open = sendAll(reply.bytes);
    while (open && !reply.endless.empty() && std::chrono::steady_clock::now() < deadline)
        open = sendAll(reply.endless);
    // A stall holds the connection until the client closes it or the peer ends.
    while (open && reply.stall && !m_ending && std::chrono::steady_clock::now() < deadline) {
        pollfd wait = {s, POLLIN, 0};
        char byte;
        // Bytes the client sends during a stall are read and dropped; only its close or an error
        // ends the wait.
        if (poll(&wait, 1, 50) > 0 && recv(s, &byte, 1, 0) <= 0) break;
    }
    shutdown(s, SHUT_RDWR);
    std::lock_guard<std::mutex> hold(m_lock);
    // Closed and removed under one lock, so the destructor cannot shut down a descriptor number
    // that has since been reused.
    close(s);
    std::erase(m_sockets, s);
}

std::string SmeRenderHttpPeer::Head(const std::string& status, const std::vector<std::string>& headers) {
    std::string head = status + "\r\n";
    for (const std::string& header : headers)
        head += header + "\r\n";
    return head + "\r\n";
}

std::string SmeRenderHttpPeer::Chunk(const std::string& data) {
    char size[16];
    // The size is in hexadecimal: 26 bytes give "1a". Empty data gives the zero-size chunk that
    // ends a body.
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

std::string SmeRenderHttpPeer::Metadata(const std::string& text) {
    // Rounds up to whole blocks: 20 characters need 2, so the result is a length byte of 2 and 32
    // bytes of padded text. Empty text gives a single zero byte. The count must fit one byte, so
    // text may be at most 4080 characters.
    const size_t blocks = (text.size() + 15) / 16;
    std::string block(1, (char)blocks);
    block += text;
    block.resize(1 + blocks * 16, '\0');
    return block;
}
