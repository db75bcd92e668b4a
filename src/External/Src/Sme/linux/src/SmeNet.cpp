/*
 * Opens, reads, writes and closes IPv4 TCP sockets, with limits on how long a call can wait. A
 * connect turns the host into an address, through a detached helper thread if it is a name, then
 * connects without blocking and hands back a blocking socket with send and receive time-outs.
 * Listening and accepted sockets stay non-blocking, so the same send and receive loops serve both
 * kinds, and a time-out and an empty socket give the same answer. Deadlines are 32-bit millisecond
 * times, compared by difference so that the clock may wrap.
 */
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "SmeNet.h"
#include "SmeNetTest.h"
#include "SmeOs.h"

namespace {

constexpr uint32_t LOOKUP_POLL_MS = 10;

// Initialized statically, so it needs no create call before the first look-up.
SmeCriticalSection g_lookupLock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP}; // one name is looked up at a time
#ifdef VANDREL_TEST_HOOKS
std::atomic<uint32_t> g_receiveTimeoutMs{SME_NET_TIMEOUT_MS};
std::atomic<bool> g_numericOnly{false};
#else
constexpr uint32_t g_receiveTimeoutMs = SME_NET_TIMEOUT_MS;
constexpr bool g_numericOnly = false;
#endif

// What the look-up thread hands back; shared, so that an abandoned look-up may finish after its caller left.
struct Lookup {
    // Guards the fields below, which the helper thread writes while the caller polls them.
    SmeCriticalSection lock = {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
    bool done = false;
    bool found = false;
    in_addr address = {};
};

// Milliseconds left of the time-out that starts now, cut at the deadline.
uint32_t WaitMs(uint32_t deadline) {
    uint32_t now = 0;
    SmeOsTimeGetMs(&now);
    // The signed difference holds across the clock's wrap: deadline 0x00000010 at time 0xFFFFFFF0
    // leaves 32 ms, and a deadline already past comes out negative.
    const int32_t left = (int32_t)(deadline - now);
    // With 8000 ms left this gives 5000, with 1200 left 1200, and with the deadline past 0.
    return left <= 0 ? 0 : (uint32_t)left < SME_NET_TIMEOUT_MS ? (uint32_t)left : SME_NET_TIMEOUT_MS;
}

SmeResult LookUp(const char* host, in_addr* address, uint32_t waitMs) {
    SmeCriticalSectionScope serial(&g_lookupLock);
    auto lookup = std::make_shared<Lookup>();
    try {
        // The thread holds its own reference to the result and its own copy of the name, because
        // the caller's may be gone by the time getaddrinfo returns.
        std::thread([lookup, name = std::string(host)] {
            addrinfo hints = {};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            const bool ok = getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found;
            // Taken only after getaddrinfo has returned; held during it, the lock would block the
            // polling caller past its time-out.
            SmeCriticalSectionScope hold(&lookup->lock);
            lookup->done = true;
            lookup->found = ok;
            if (ok) lookup->address = ((const sockaddr_in*)found->ai_addr)->sin_addr;
            if (found) freeaddrinfo(found);
        }).detach();
    } catch (...) {
        return SME_ERR_MEMORY;
    }
    uint32_t started = 0;
    SmeOsTimeGetMs(&started);
    for (;;) {
        {
            SmeCriticalSectionScope hold(&lookup->lock);
            // A name that does not resolve gives no answer either: the time-out ends the wait.
            if (lookup->done && lookup->found) {
                *address = lookup->address;
                return SME_OK;
            }
        }
        uint32_t now = 0;
        SmeOsTimeGetMs(&now);
        // Tested after the result, so even a wait of 0 looks once for an answer.
        if (now - started >= waitMs) return SME_ERR_NET_LOOKUP;
        SmeOsSleep(LOOKUP_POLL_MS);
    }
}

// Changes only O_NONBLOCK and keeps the descriptor's other status flags.
SmeResult SetBlocking(int socket, bool blocking) {
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0) return SME_ERR_NET_SOCKET_ERROR;
    return fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) < 0 ? SME_ERR_NET_SOCKET_ERROR
                                                                                           : SME_OK;
}

// Linux reports an expired SO_RCVTIMEO or SO_SNDTIMEO as EAGAIN, so a time-out on a blocking
// socket also becomes the would-block answer.
SmeResult ErrorOf(int error) {
    return error == EAGAIN || error == EWOULDBLOCK ? SME_ERR_NET_WOULD_BLOCK : SME_ERR_NET_SOCKET_ERROR;
}

} // namespace

#ifdef VANDREL_TEST_HOOKS
// Takes effect on sockets connected afterwards, since the limit is set once, at connect.
void SmeNetSetReceiveTimeoutForTest(uint32_t ms) {
    g_receiveTimeoutMs = ms ? ms : SME_NET_TIMEOUT_MS;
}

void SmeNetSetNumericOnlyForTest(bool numericOnly) {
    g_numericOnly = numericOnly;
}
#endif

SmeResult SmeNetConnect(const char* host, int port, int* out, uint32_t deadline) {
    if (!host || !out) return SME_ERR_INVALID_PARAM;
    *out = -1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    // inet_pton returns 1 only for a dotted address; anything else is treated as a name.
    if (inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        if (g_numericOnly) return SME_ERR_NET_LOOKUP;
        SmeResult result = LookUp(host, &address.sin_addr, WaitMs(deadline));
        if (result != SME_OK) return result;
    }
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return SME_ERR_MEMORY;
    // Non-blocking for the connect alone, so that poll, and not the kernel's own much longer
    // limit, decides how long it waits.
    bool connected = SetBlocking(s, false) == SME_OK;
    if (connected && connect(s, (const sockaddr*)&address, sizeof address) != 0) {
        connected = false;
        if (errno == EINPROGRESS) {
            pollfd wait = {s, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // A failed connect makes the socket writable too, so SO_ERROR has to tell success from
            // refusal.
            connected = poll(&wait, 1, (int)WaitMs(deadline)) == 1 &&
                        getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
    }
    if (!connected || SetBlocking(s, true) != SME_OK) {
        close(s);
        return SME_ERR_NET_CONNECT;
    }
    // A server that stalls ends a receive after the time-out instead of holding its thread.
    const uint32_t ms = g_receiveTimeoutMs;
    // Split into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval limit = {(time_t)(ms / 1000), (suseconds_t)(ms % 1000) * 1000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    *out = s;
    return SME_OK;
}

SmeResult SmeNetSend(int socket, const void* data, uint32_t bytes, uint32_t* sent) {
    if (sent) *sent = 0;
    if (socket < 0) return SME_ERR_NET_SOCKET_ERROR;
    if (!data && bytes) return SME_ERR_INVALID_PARAM;
    uint32_t done = 0;
    while (done < bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would by default end the process.
        const ssize_t n = send(socket, (const char*)data + done, bytes - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrorOf(errno);
        done += (uint32_t)n;
        // Updated after each part, so that on an error the caller still learns how much went out.
        if (sent) *sent = done;
    }
    return SME_OK;
}

SmeResult SmeNetReceive(int socket, void* buffer, uint32_t bytes, uint32_t* received) {
    if (received) *received = 0;
    if (socket < 0) return SME_ERR_NET_SOCKET_ERROR;
    if (!buffer || !bytes) return SME_ERR_INVALID_PARAM;
    uint32_t done = 0;
    while (done < bytes) {
        const ssize_t n = recv(socket, (char*)buffer + done, bytes - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ErrorOf(errno);
        if (n == 0) return SME_ERR_FILE_EOF;
        done += (uint32_t)n;
        if (received) *received = done;
    }
    return SME_OK;
}

SmeResult SmeNetReadLine(int socket, char* buffer, uint32_t size, uint32_t deadline) {
    if (socket < 0) return SME_ERR_NET_SOCKET_ERROR;
    if (!buffer || !size) return SME_ERR_INVALID_PARAM;
    uint32_t length = 0;
    SmeResult result = SME_OK;
    // One byte is kept for the terminator; a size of 1 gives an empty line and reads nothing.
    while (length < size - 1) {
        uint32_t now = 0;
        SmeOsTimeGetMs(&now);
        if ((int32_t)(now - deadline) >= 0) {
            result = SME_ERR_HTTP_TIMEOUT;
            break;
        }
        char c = 0;
        // One byte at a time, so that what follows the line stays in the socket for the next
        // receive.
        const ssize_t n = recv(socket, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = ErrorOf(errno);
            break;
        }
        if (n == 0 || c == '\n') break;
        // Dropped carriage returns take no room: "ab\r\n" leaves "ab" with a length of 2.
        if (c != '\r') buffer[length++] = c;
    }
    // Runs after errors as well, so the buffer holds what came before a time-out as a valid
    // string.
    buffer[length] = 0;
    return result;
}

SmeResult SmeNetListen(int port, int* out) {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = -1;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return SME_ERR_MEMORY;
    // SO_REUSEADDR lets the port be bound again while old connections on it are still in
    // TIME_WAIT.
    const int on = 1;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        bind(s, (const sockaddr*)&address, sizeof address) != 0 || listen(s, 3) != 0) {
        close(s);
        return SME_ERR_NET_SOCKET_ERROR;
    }
    *out = s;
    return SME_OK;
}

SmeResult SmeNetAccept(int socket, int* client) {
    if (!client) return SME_ERR_INVALID_PARAM;
    *client = -1;
    if (socket < 0) return SME_ERR_NET_SOCKET_ERROR;
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for here.
    const int s = accept4(socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (s < 0) return ErrorOf(errno);
    *client = s;
    return SME_OK;
}

void SmeNetShutdown(int socket) {
    // The descriptor stays open and still has to go through SmeNetClose.
    if (socket >= 0) shutdown(socket, SHUT_RDWR);
}

SmeResult SmeNetClose(int socket) {
    if (socket >= 0) close(socket);
    return SME_OK;
}
