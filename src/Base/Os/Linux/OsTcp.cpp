/*
 * Stoppable TCP connections and joinable threads on Linux. A connection tries a host's IPv4
 * addresses in turn on non-blocking sockets, and connecting and receiving share one wait that
 * looks at the caller's stop flag between short polls. A started thread gets its procedure and
 * parameter through a heap block that it frees itself.
 */
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Os/OsTcp.h"

namespace {

constexpr int POLL_SLICE_MS = 250; // how soon a stop is noticed

// Waits in slices, so that a stop ends the wait; false on stop or failure.
bool WaitSocket(int sock, short events, const std::atomic<bool>* stop) {
    for (;;) {
        if (stop && *stop) return false;
        // Errors and hang-ups also make the entry ready, though not asked for; the caller's next
        // socket call then reports them.
        pollfd entry = {sock, events, 0};
        int ready = poll(&entry, 1, POLL_SLICE_MS);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

int Connect(const sockaddr_in* addr, const std::atomic<bool>* stop) {
    // A blocking connect could not watch the stop flag, so this one returns at once with
    // EINPROGRESS and WaitSocket does the waiting.
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) return OS_TCP_NO_SOCKET;
    if (connect(sock, (const sockaddr*)addr, sizeof(*addr)) && errno != EINPROGRESS) {
        close(sock);
        return OS_TCP_REFUSED;
    }
    int error = 0;
    socklen_t size = sizeof(error);
    // Writable means just that the attempt has ended; SO_ERROR tells whether it succeeded.
    if (!WaitSocket(sock, POLLOUT, stop) || getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size) || error) {
        close(sock);
        return OS_TCP_REFUSED;
    }
    return sock;
}

struct Start {
    void (*proc)(void* param);
    void* param;
};

void* ThreadMain(void* param) {
    // Copied and freed before the procedure runs, so the block is gone even if that procedure does
    // not return.
    Start start = *(Start*)param;
    delete (Start*)param;
    start.proc(start.param);
    return nullptr;
}

} // namespace

struct OsThread {
    pthread_t thread;
};

int OsTcpConnect(const char* host, unsigned port, const std::atomic<bool>* stop) {
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &answer)) return OS_TCP_REFUSED;
    int sock = OS_TCP_REFUSED;
    for (addrinfo* entry = answer; entry && sock < 0 && !(stop && *stop); entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
        sockaddr_in addr = *(const sockaddr_in*)entry->ai_addr;
        // The lookup named no service, so the port is filled in here, in network byte order.
        addr.sin_port = htons((uint16_t)port);
        sock = Connect(&addr, stop);
        // Without a socket, the next address would fare no better.
        if (sock == OS_TCP_NO_SOCKET) break;
    }
    freeaddrinfo(answer);
    return sock;
}

bool OsTcpSend(int sock, const void* data, unsigned bytes) {
    const char* at = (const char*)data;
    while (bytes) {
        ssize_t sent = send(sock, at, bytes, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += sent;
        bytes -= (unsigned)sent;
    }
    return true;
}

int OsTcpReceive(int sock, void* buffer, unsigned bytes, const std::atomic<bool>* stop) {
    for (;;) {
        if (!WaitSocket(sock, POLLIN, stop)) return -1;
        ssize_t got = recv(sock, buffer, bytes, 0);
        if (got < 0 && errno == EINTR) continue;
        // 0 covers both a closed connection and a failed read; -1 is a stop or a failed wait.
        return got < 0 ? 0 : (int)got;
    }
}

void OsTcpClose(int sock) {
    close(sock);
}

OsThread* OsThreadStart(void (*proc)(void* param), void* param) {
    Start* start = new Start{proc, param};
    OsThread* thread = new OsThread;
    if (pthread_create(&thread->thread, nullptr, ThreadMain, start)) {
        // No thread took the block over, so it is still owned here.
        delete start;
        delete thread;
        return nullptr;
    }
    return thread;
}

void OsThreadJoin(OsThread* thread) {
    pthread_join(thread->thread, nullptr);
    delete thread;
}

void OsThreadSleep(unsigned ms) {
    timespec delay = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
    // An interrupted sleep leaves the remaining time in delay, and the next turn sleeps just that.
    while (nanosleep(&delay, &delay) && errno == EINTR) {
    }
}
