// An HTTP and ICY server on 127.0.0.1 for the network stream tests, a sibling of the client's loopback test
// peer: plain blocking POSIX sockets, a port the system picks, one thread per connection, every wait limited,
// and a destructor that ends every connection and joins every thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the peer answers on one connection: the bytes, then (optionally) the same filler again and again until
// the client goes or the peer ends, or a stall that holds the connection open and silent.
struct SmeRenderHttpReply {
    SmeRenderHttpReply(std::string head = {}, std::string filler = {}, bool hold = false)
        : bytes(std::move(head)), endless(std::move(filler)), stall(hold) {}
    std::string bytes;
    std::string endless; // sent repeatedly after `bytes` when not empty
    bool stall = false;  // keep the connection open, sending nothing more
};

class SmeRenderHttpPeer {
public:
    // `reply` gets the connection's number (from 0) and its request (up to the empty line).
    explicit SmeRenderHttpPeer(std::function<SmeRenderHttpReply(int connection, const std::string& request)> reply);
    ~SmeRenderHttpPeer();
    SmeRenderHttpPeer(const SmeRenderHttpPeer&) = delete;
    SmeRenderHttpPeer& operator=(const SmeRenderHttpPeer&) = delete;

    int Port() const { return m_port; }
    std::vector<std::string> Requests();

    // Helpers for replies: a status line and headers with the blank line after them; a body in chunks; an ICY
    // metadata block (length byte and text padded to a multiple of 16).
    static std::string Head(const std::string& status, const std::vector<std::string>& headers);
    static std::string Chunk(const std::string& data);
    static std::string Metadata(const std::string& text);

private:
    void Accept();
    void Serve(int socket, int connection);

    std::function<SmeRenderHttpReply(int, const std::string&)> m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_ending{false};
    std::mutex m_lock;
    std::vector<std::string> m_requests;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};
