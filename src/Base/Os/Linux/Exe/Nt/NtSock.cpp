#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/Linux/Exe/ExeTimer.h"
#include "Base/Os/Linux/Exe/Nt/NtSockLocal.h"
#include "Base/Rtl/AgedId.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

using namespace INt;

constexpr unsigned SOCK_CONNECT_TIMEOUT_MS = 10000;
constexpr unsigned SOCK_SEND_BUFFER_MIN = 4096;
constexpr unsigned SOCK_QUEUE_STALL_MS = 120000; // oldest queued send
constexpr unsigned SOCK_STALL_AGE_MS = 180000;   // sockets younger than this never stall
constexpr unsigned SOCK_LISTEN_JOIN_MS = 10000;
constexpr int SOCK_LISTEN_BACKLOG = 200;
constexpr unsigned SOCK_ACCEPT_CLOSE_MS = 10000; // an accepted connection that names no handler lives this long
constexpr unsigned SOCK_ACCEPT_TIMER_MIN_MS = 2000;
constexpr unsigned SOCK_HANDLER_HEADER_BYTES = 12;

namespace {

struct NtSockReadOp : NtOp {
    IoSockRead read;
};

// The data follows the record, unless the caller owns it (notify set: it hears of the end with its user data).
struct NtSendOp : NtOp {
    unsigned queueTime;
    unsigned capacity;
    unsigned bytes;
    unsigned sent; // of bytes, while it is in flight
    uint8_t* data;
    void* userData;
};

// The first bytes follow the record. Kept in the pending-connect list through its link.
struct NtConnectOp : NtOp {
    unsigned cancelId;
    IoAddress addr;
    IoSockNotifyProc notifyProc;
    void* owner;
    unsigned deadline;
    unsigned firstByteCount;
    unsigned sent;
    NtSocket* sock;
    uint8_t* firstBytes;
};

} // namespace

struct NtSocket : NtObject {
    TLink<NtSocket> acceptLink; // under s_acceptLock while it waits to name its handler
    uint64_t serial;            // what the poller's events carry: its aged id, until the last reference goes
    unsigned protocol;
    IoSockNotifyProc notifyProc;
    NtSockReadOp readOp; // the built-in receive, never freed on its own
    unsigned minSendBytes;
    unsigned createTime;
    bool spoke; // an accepted connection sent its first bytes; under s_acceptLock
    // Under the socket's lock: what the poller completes when the socket is ready.
    bool readPending;
    bool readPaused; // the owner paused reading; the paused read keeps its reference until it resumes
    bool readResume; // the owner resumed while its pause was still on its way
    NtSendOp* sendInFlight;
    NtConnectOp* connectOp; // under s_sockLock; null once its result was posted
    unsigned recvBytes;
    uint8_t recvBuf[IO_SOCK_RECV_BYTES];
};

// Lock order: s_sockLock before a socket's lock.
static CCritSect s_sockLock;
static TListDeclare<NtOp, &NtOp::link> s_connectList; // by deadline
// The poller's events name sockets and ports by aged ids, so an event for a socket that went never reaches one
// that took over its memory. A port's serial carries PORT_SERIAL beside its id.
// Never destroyed: events are looked up until the process ends.
struct NtListenPort;
static TAgedIds<NtSocket>& s_sockIds = *new TAgedIds<NtSocket>;
static TAgedIds<NtListenPort>& s_portIds = *new TAgedIds<NtListenPort>;
constexpr uint64_t PORT_SERIAL = (uint64_t)1 << 32;
static unsigned s_nextConnectCancelId = 1;
static int s_epoll = -1;
static int s_listenEvent = -1; // wakes "NtListen"; its epoll data is 0
static bool s_listenRuns;
static bool s_listenRun;
static pthread_t s_listenThread;

// Listening ports, served by "NtListen" under s_sockLock.
struct NtListenPort {
    TLink<NtListenPort> link;
    uint64_t serial; // PORT_SERIAL and its aged id
    int fileHandle;
    IoSockNotifyProc notifyProc; // null: accepted connections must name a handler in their first bytes
    void* owner;
    unsigned sendBufBytes;
    unsigned recvBufBytes;
};
static TListDeclare<NtListenPort, &NtListenPort::link> s_listenPorts;
// Accepted connections that wait to name their handler; the list holds a reference to each.
static CCritSect s_acceptLock;
static TListDeclare<NtSocket, &NtSocket::acceptLink> s_accepted;
static ExeTimer* s_acceptTimer; // under s_sockLock until the layer ends

static bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// Every close resets the connection: unsent data is dropped.
static void CloseLinger(int handle) {
    linger option = {1, 0};
    setsockopt(handle, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    close(handle);
}

static void ListenWake() {
    uint64_t one = 1;
    if (write(s_listenEvent, &one, sizeof(one)) < 0) LogMsgA(LOG_TYPE_ERROR, "NtListen wake failed (err=%u)", errno);
}

// The poller reports the handle's events under the serial; 0 or the failure of epoll_ctl.
static int PollerAdd(int handle, unsigned events, uint64_t serial) {
    epoll_event event = {};
    event.events = events;
    event.data.u64 = serial;
    return epoll_ctl(s_epoll, EPOLL_CTL_ADD, handle, &event);
}

// Under the socket's lock.
static void SockArm(NtSocket* sock) {
    if (sock->fileHandle < 0) return;
    unsigned events =
        (sock->readPending ? (unsigned)(EPOLLIN | EPOLLRDHUP) : 0u) | (sock->sendInFlight ? (unsigned)EPOLLOUT : 0u);
    if (!events) return;
    epoll_event event = {};
    event.events = events | EPOLLONESHOT;
    event.data.u64 = sock->serial;
    epoll_ctl(s_epoll, EPOLL_CTL_MOD, sock->fileHandle, &event);
}

// Under the socket's lock, with the read outstanding; posts its completion unless no data is there yet.
static void SockReadTry(NtSocket* sock) {
    ssize_t got = recv(sock->fileHandle, sock->recvBuf + sock->recvBytes, IO_SOCK_RECV_BYTES - sock->recvBytes, 0);
    if (got < 0 && WouldBlock(errno)) return;
    sock->readPending = false;
    sock->readOp.osError = got < 0 ? errno : 0;
    PortPost(sock, &sock->readOp, got > 0 ? (unsigned)got : 0);
}

// Under the socket's lock, with a send in flight; posts its completion once all of it went out or it failed.
static void SockSendTry(NtSocket* sock) {
    NtSendOp* op = sock->sendInFlight;
    while (op->sent < op->bytes) {
        ssize_t sent = send(sock->fileHandle, op->data + op->sent, op->bytes - op->sent, MSG_NOSIGNAL);
        if (sent < 0) {
            if (WouldBlock(errno)) return;
            sock->sendInFlight = nullptr;
            op->osError = errno;
            PortPost(sock, op, 0);
            return;
        }
        op->sent += (unsigned)sent;
    }
    sock->sendInFlight = nullptr;
    PortPost(sock, op, op->bytes);
}

// Under the socket's lock. Outstanding I/O fails, as it would when the OS socket closes under it.
static void SockClose(NtSocket* sock) {
    if (sock->fileHandle < 0) return;
    epoll_ctl(s_epoll, EPOLL_CTL_DEL, sock->fileHandle, nullptr);
    CloseLinger(sock->fileHandle);
    sock->fileHandle = -1;
    if (sock->readPending || sock->readPaused) {
        sock->readPending = false;
        sock->readPaused = false;
        sock->readOp.osError = ECONNABORTED;
        PortPost(sock, &sock->readOp, 0);
    }
    if (NtSendOp* op = sock->sendInFlight) {
        sock->sendInFlight = nullptr;
        op->osError = ECONNABORTED;
        PortPost(sock, op, 0);
    }
}

// The notify procedure can be replaced while the socket works.
static IoSockNotifyProc NotifyProcOf(NtSocket* sock) {
    CCritSectScope scope(sock->lock);
    return sock->notifyProc;
}

static void SockDisconnect(NtSocket* sock) {
    sock->lock.Enter();
    SockClose(sock);
    sock->lock.Leave();
}

static void SockReadStart(NtSocket* sock) {
    sock->lock.Enter();
    if (sock->fileHandle >= 0) {
        ++sock->refs;
        sock->readPending = true;
        SockReadTry(sock);
        SockArm(sock);
    }
    sock->lock.Leave();
}

// Under the socket's lock; the operation is first in the list. 0 when the socket is already closed.
static unsigned SockSendIssue(NtSocket* sock, NtSendOp* op) {
    ASSERT(!op->waiter);
    IExe::PerfAdd(EXE_PERF_SOCK_SEND_QUEUED, -(int)op->bytes);
    IExe::PerfAdd(EXE_PERF_SOCK_SEND_IN_FLIGHT, (int)op->bytes);
    op->opType = OP_SOCK_SEND;
    if (sock->fileHandle < 0) {
        op->osError = ENOTCONN;
        PortPost(sock, op, 0);
        return 0;
    }
    sock->sendInFlight = op;
    SockSendTry(sock);
    SockArm(sock);
    return 1;
}

// Under s_sockLock, while the connect is outstanding.
static void ConnectFinish(NtConnectOp* op, int error) {
    op->sock->connectOp = nullptr;
    op->osError = error;
    PortPost(op->sock, op, error ? 0 : op->sent);
}

// Under s_sockLock: the connecting socket became writable or failed.
static void ConnectPoll(NtConnectOp* op, unsigned events) {
    int handle = op->sock->fileHandle;
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size)) error = errno;
    if (!error && (events & (EPOLLERR | EPOLLHUP))) error = ECONNRESET;
    while (!error && op->sent < op->firstByteCount) {
        ssize_t sent = send(handle, op->firstBytes + op->sent, op->firstByteCount - op->sent, MSG_NOSIGNAL);
        if (sent >= 0) {
            op->sent += (unsigned)sent;
        } else if (WouldBlock(errno)) {
            epoll_event event = {};
            event.events = EPOLLOUT | EPOLLONESHOT;
            event.data.u64 = op->sock->serial;
            epoll_ctl(s_epoll, EPOLL_CTL_MOD, handle, &event);
            return;
        } else {
            error = errno;
        }
    }
    ConnectFinish(op, error);
}

static void ListenAccept(uint64_t serial);

static void SockPoll(uint64_t serial, unsigned events) {
    s_sockLock.Enter();
    NtSocket* sock = serial & PORT_SERIAL ? nullptr : s_sockIds.Find((uint32_t)serial);
    if (!sock || sock->connectOp) {
        if (sock)
            ConnectPoll(sock->connectOp, events);
        else
            ListenAccept(serial);
        s_sockLock.Leave();
        return;
    }
    // Taken before s_sockLock is left: the last reference unlinks the socket, then waits for this lock.
    sock->lock.Enter();
    s_sockLock.Leave();
    if (sock->readPending && (events & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP))) SockReadTry(sock);
    if (sock->sendInFlight && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) SockSendTry(sock);
    SockArm(sock);
    sock->lock.Leave();
}

// Fails the connects whose deadline passed; the ms until the next deadline, -1 when none is pending.
static int ConnectCheckDeadlines() {
    s_sockLock.Enter();
    unsigned now = ExeTimeGetMs();
    int wait = -1;
    for (NtOp* entry = s_connectList.Head(); entry;) {
        NtConnectOp* op = (NtConnectOp*)entry;
        entry = s_connectList.Next(entry);
        if (op->sock->connectOp != op) continue;
        int left = (int)(op->deadline - now);
        if (left > 0) {
            wait = left;
            break;
        }
        ConnectFinish(op, ETIMEDOUT);
    }
    s_sockLock.Leave();
    return wait;
}

// Waits for readiness of every socket and enforces the connect deadlines.
static unsigned NtListenThreadProc(ExeThread*) {
    epoll_event events[64];
    for (;;) {
        s_sockLock.Enter();
        bool run = s_listenRun;
        s_sockLock.Leave();
        if (!run) break;
        int count = epoll_wait(s_epoll, events, arrsize(events), ConnectCheckDeadlines());
        for (int i = 0; i < count; ++i) {
            if (events[i].data.u64) {
                SockPoll(events[i].data.u64, events[i].events);
                continue;
            }
            uint64_t value;
            if (read(s_listenEvent, &value, sizeof(value)) < 0 && !WouldBlock(errno))
                LogMsgA(LOG_TYPE_ERROR, "NtListen wake read failed (err=%u)", errno);
        }
    }
    return 0;
}

// Under s_sockLock.
static void ListenStart() {
    if (s_listenRuns) return;
    if (s_epoll < 0) {
        s_epoll = epoll_create1(EPOLL_CLOEXEC);
        if (s_epoll < 0) FATAL("s_epoll");
        s_listenEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (s_listenEvent < 0) FATAL("s_listenEvent");
        epoll_event event = {};
        event.events = EPOLLIN;
        event.data.u64 = 0;
        epoll_ctl(s_epoll, EPOLL_CTL_ADD, s_listenEvent, &event);
    }
    s_listenRun = true;
    s_listenRuns = true;
    s_listenThread = ExeThreadCreate(NtListenThreadProc, nullptr, u"NtListen");
}

static void SockLayerInit() {
    s_sockLock.Enter();
    ListenStart();
    s_sockLock.Leave();
}

static void SockLayerDestroy() {
    s_sockLock.Enter();
    bool runs = s_listenRuns;
    s_listenRun = false;
    s_sockLock.Leave();
    if (runs) {
        ListenWake();
        if (!IExe::ThreadJoin(s_listenThread, SOCK_LISTEN_JOIN_MS)) ExeThreadClose(s_listenThread);
        s_sockLock.Enter();
        s_listenRuns = false;
        s_sockLock.Leave();
    }
    if (s_acceptTimer) {
        ExeTimerDelete(s_acceptTimer, EXE_TIMER_WAIT);
        s_acceptTimer = nullptr;
    }
    // Accepted connections that never named a handler end with the layer.
    for (;;) {
        NtSocket* sock;
        {
            CCritSectScope scope(s_acceptLock);
            sock = s_accepted.Head();
            if (sock) s_accepted.Unlink(sock);
        }
        if (!sock) break;
        SockDisconnect(sock);
        ObjectRelease(sock);
    }
    ASSERT(!s_connectList.Head());
    ASSERT(!s_listenPorts.Head());
}

static void SockDestroy(NtSocket* sock) {
    sock->ioType = NT_SOCKET_DELETED;
    if (sock->fileHandle >= 0) CloseLinger(sock->fileHandle);
    sock->~NtSocket();
    MemFree(sock);
    IExe::PerfAdd(EXE_PERF_SOCK_ALIVE, -1);
}

// The last reference went: no read, send or connect is outstanding any more.
static void SockLastRelease(void* object) {
    NtSocket* sock = (NtSocket*)object;
    s_sockLock.Enter();
    s_sockIds.Free((uint32_t)sock->serial);
    s_sockLock.Leave();
    sock->lock.Enter();
    int handle = sock->fileHandle;
    sock->fileHandle = -1;
    IoSockNotifyProc notifyProc = sock->notifyProc;
    sock->notifyProc = nullptr;
    sock->lock.Leave();
    if (handle >= 0) {
        epoll_ctl(s_epoll, EPOLL_CTL_DEL, handle, nullptr);
        CloseLinger(handle);
    }
    if (notifyProc)
        notifyProc(sock, NOTIFY_SOCK_CLOSED, nullptr, &sock->param);
    else
        SockDestroy(sock);
}

static void ConnectComplete(NtSocket* sock, NtConnectOp* op) {
    s_sockLock.Enter();
    s_connectList.Unlink(op);
    s_sockLock.Leave();

    IoSockConnectResult result = {};
    result.owner = op->owner;
    result.addr = op->addr;
    result.protocol = sock->protocol;
    if (!op->osError && sock->fileHandle >= 0) {
        if (op->notifyProc(sock, NOTIFY_SOCK_CONNECTED, &result, &sock->param)) SockReadStart(sock);
    } else {
        op->notifyProc(nullptr, NOTIFY_SOCK_CONNECT_FAILED, &result, nullptr);
        sock->lock.Enter();
        sock->notifyProc = nullptr;
        sock->lock.Leave();
    }
    ASSERT(!op->link.IsLinked());
    ASSERT(!op->waiter);
    FreeOp(op);
    IExe::PerfAdd(EXE_PERF_SOCK_CONNECTS_PENDING, -1);
    ObjectRelease(sock);
}

static void ReadComplete(NtSocket* sock, unsigned bytes) {
    bool again = false;
    if (bytes) {
        sock->recvBytes += bytes;
        IoSockRead* read = &sock->readOp.read;
        *read = {};
        read->data = sock->recvBuf;
        read->bytes = sock->recvBytes;
        unsigned goOn = NotifyProcOf(sock)(sock, NOTIFY_SOCK_READ, read, &sock->param);
        unsigned rest = read->bytes - read->bytesProcessed;
        if (rest > IO_SOCK_RECV_BYTES || read->bytes > IO_SOCK_RECV_BYTES) {
            LogMsgA(LOG_TYPE_ERROR, "SocketDispatchRead error for %p: %d %d %d\r\n", (void*)sock->notifyProc, (int)rest,
                    (int)read->bytes, (int)read->bytesProcessed);
        } else {
            if (rest && read->bytesProcessed) memmove(sock->recvBuf, sock->recvBuf + read->bytesProcessed, rest);
            sock->recvBytes = rest;
            again = goOn && rest < IO_SOCK_RECV_BYTES;
            if (goOn == IO_SOCK_READ_PAUSE && again) {
                CCritSectScope scope(sock->lock);
                if (!sock->readResume && sock->fileHandle >= 0) {
                    sock->readPaused = true;
                    return; // the read's reference stays with the pause
                }
                sock->readResume = false;
            }
        }
    }
    if (again) SockReadStart(sock);
    ObjectRelease(sock);
}

static bool SockComplete(void* object, void* operation, unsigned bytes) {
    NtSocket* sock = (NtSocket*)object;
    NtOp* op = (NtOp*)operation;
    switch (op->opType) {
    case OP_SOCK_CONNECT: ConnectComplete(sock, (NtConnectOp*)op); return false;
    case OP_SOCK_READ: ReadComplete(sock, bytes); return false;
    case OP_SOCK_SEND: {
        NtSendOp* send = (NtSendOp*)op;
        IExe::PerfAdd(EXE_PERF_SOCK_SEND_IN_FLIGHT, -(int)send->bytes);
        bool goOn = !op->osError;
        if (op->notify) {
            IoSockNotifyProc notifyProc = NotifyProcOf(sock);
            if (notifyProc && !notifyProc(sock, NOTIFY_SOCK_SEND_DONE, send->userData, &sock->param)) goOn = false;
        }
        if (!goOn) SockDisconnect(sock);
        return true;
    }
    case OP_QUEUED_SOCK_SEND:
        // Its turn came: the sends before it retired.
        sock->lock.Enter();
        SockSendIssue(sock, (NtSendOp*)op);
        sock->lock.Leave();
        return false;
    default: ASSERT_SWITCH(op->opType);
    }
}

// With one reference, which its creator holds.
static NtSocket* SockCreate(int handle, IoSockNotifyProc notifyProc) {
    NtSocket* sock = new (MemAlloc(sizeof(NtSocket), MEM_ZERO, __FILE__, __LINE__)) NtSocket;
    sock->ioType = NT_SOCKET;
    sock->fileHandle = handle;
    sock->refs = 1;
    sock->createTime = ExeTimeGetMs();
    sock->notifyProc = notifyProc;
    sock->readOp.opType = OP_SOCK_READ;
    IExe::PerfAdd(EXE_PERF_SOCK_ALIVE, 1);
    return sock;
}

static void SockConnect(unsigned* cancelId, const IoAddress* addr, IoSockNotifyProc notifyProc,
                        const IoAddress* localAddr, void* owner, const void* firstBytes, unsigned firstByteCount,
                        unsigned timeoutMs, unsigned localPort, unsigned sendBufBytes, unsigned recvBufBytes) {
    ASSERT(addr);
    ASSERT(notifyProc);
    ASSERT(firstBytes || !firstByteCount);
    const uint8_t* first = (const uint8_t*)firstBytes;

    NtSocket* sock = SockCreate(-1, notifyProc);
    if (firstByteCount) sock->protocol = (!first[0] && firstByteCount > 11) ? first[1] : first[0];

    NtConnectOp* op = new (MemAlloc(sizeof(NtConnectOp) + firstByteCount, MEM_ZERO, __FILE__, __LINE__)) NtConnectOp;
    op->opType = OP_SOCK_CONNECT;
    op->addr = *addr;
    op->notifyProc = notifyProc;
    op->owner = owner;
    op->deadline = ExeTimeGetMs() + (timeoutMs ? timeoutMs : SOCK_CONNECT_TIMEOUT_MS);
    op->sock = sock;
    op->firstBytes = (uint8_t*)(op + 1);
    op->firstByteCount = firstByteCount;
    if (firstByteCount) MemCopy(op->firstBytes, first, firstByteCount);
    IExe::PerfAdd(EXE_PERF_SOCK_CONNECTS_PENDING, 1);
    IExe::PerfAdd(EXE_PERF_SOCK_CONNECTS_STARTED, 1);

    int error = 0;
    int handle = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0) error = errno;
    sock->fileHandle = handle;
    if (!error && sendBufBytes) setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &sendBufBytes, sizeof(sendBufBytes));
    if (!error && recvBufBytes) setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &recvBufBytes, sizeof(recvBufBytes));
    if (!error && ((localAddr && localAddr->addr) || localPort)) {
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = localAddr ? localAddr->addr : htonl(INADDR_ANY);
        local.sin_port = htons((uint16_t)localPort);
        if (bind(handle, (const sockaddr*)&local, sizeof(local))) {
            error = errno;
            LogMsgA(LOG_TYPE_ERROR, "Connect bind(port=%u) failed (err=%u)", localPort, error);
        }
    }

    s_sockLock.Enter();
    ListenStart();
    ASSERT(s_nextConnectCancelId & 1);
    s_nextConnectCancelId += 2;
    op->cancelId = s_nextConnectCancelId;
    *cancelId = op->cancelId;
    NtOp* before = s_connectList.Tail();
    while (before && (int)(((NtConnectOp*)before)->deadline - op->deadline) > 0)
        before = s_connectList.Prev(before);
    s_connectList.Link(op, LIST_LINK_AFTER, before);
    sock->serial = s_sockIds.Add(sock);
    sock->connectOp = op;

    if (!error) {
        sockaddr_in peer = {};
        peer.sin_family = AF_INET;
        peer.sin_port = addr->port;
        peer.sin_addr.s_addr = addr->addr;
        if (connect(handle, (const sockaddr*)&peer, sizeof(peer)) && errno != EINPROGRESS) error = errno;
    }
    if (!error && PollerAdd(handle, EPOLLOUT | EPOLLONESHOT, sock->serial)) error = errno;
    if (error) ConnectFinish(op, error);
    s_sockLock.Leave();
    // Its deadline may come before the one the poller waits for.
    ListenWake();
}

static void SockConnectCancel(IoSockNotifyProc notifyProc, unsigned cancelId) {
    s_sockLock.Enter();
    for (NtOp* entry = s_connectList.Head(); entry; entry = s_connectList.Next(entry)) {
        NtConnectOp* op = (NtConnectOp*)entry;
        if (op->sock->connectOp != op || op->notifyProc != notifyProc) continue;
        if (cancelId && op->cancelId != cancelId) continue;
        ConnectFinish(op, ECANCELED);
    }
    s_sockLock.Leave();
}

static void SockCheck(NtSocket* sock) {
    ASSERT(sock);
    ASSERT(sock->ioType == NT_SOCKET);
}

static void SockReadResume(NtSocket* sock) {
    SockCheck(sock);
    CCritSectScope scope(sock->lock);
    if (!sock->readPaused) {
        sock->readResume = true;
        return;
    }
    // The paused read's reference goes on with the new read.
    sock->readPaused = false;
    sock->readPending = true;
    SockReadTry(sock);
    SockArm(sock);
}

static unsigned SockSend(NtSocket* sock, const void* data, unsigned bytes) {
    ASSERT(data);
    ASSERT(bytes);
    SockCheck(sock);
    const uint8_t* rest = (const uint8_t*)data;

    CCritSectScope scope(sock->lock);
    if (sock->fileHandle < 0) return 0;
    bool idle = !sock->opList.Head();
    if (idle) {
        ssize_t sent = send(sock->fileHandle, rest, bytes, MSG_NOSIGNAL);
        if (sent == (ssize_t)bytes) return 1;
        if (sent < 0 && !WouldBlock(errno)) {
            SockClose(sock);
            return 0;
        }
        if (sent > 0) {
            rest += sent;
            bytes -= (unsigned)sent;
        }
    }

    NtOp* oldest = sock->opList.Head();
    while (oldest && oldest->opType != OP_QUEUED_SOCK_SEND)
        oldest = sock->opList.Next(oldest);
    if (oldest) {
        unsigned now = ExeTimeGetMs();
        unsigned waited = now - ((NtSendOp*)oldest)->queueTime;
        unsigned age = now - sock->createTime;
        if (waited >= SOCK_QUEUE_STALL_MS && age >= SOCK_STALL_AGE_MS) {
            IExe::PerfAdd(EXE_PERF_SOCK_SEND_STALLED, 1);
            if (sock->protocol) LogMsgA(LOG_TYPE_PERF, "Backlog, c:%u q:%u, i:%u", sock->protocol, waited, age);
            SockClose(sock);
            // The data is lost: the caller must not take it as sent.
            return 0;
        }
        NtSendOp* newest = (NtSendOp*)sock->opList.Tail();
        unsigned room = newest->capacity - newest->bytes;
        unsigned copy = room < bytes ? room : bytes;
        MemCopy(newest->data + newest->bytes, rest, copy);
        newest->bytes += copy;
        IExe::PerfAdd(EXE_PERF_SOCK_SEND_QUEUED, (int)copy);
        rest += copy;
        bytes -= copy;
    }

    unsigned result = 1;
    if (bytes) {
        unsigned capacity = std::max({bytes, SOCK_SEND_BUFFER_MIN, sock->minSendBytes});
        NtSendOp* op = new (MemAlloc(sizeof(NtSendOp) + capacity, MEM_ZERO, __FILE__, __LINE__)) NtSendOp;
        op->opType = OP_QUEUED_SOCK_SEND;
        op->pending = true;
        op->ioId = NextOpId(sock);
        op->queueTime = ExeTimeGetMs();
        op->capacity = capacity;
        op->data = (uint8_t*)(op + 1);
        op->bytes = bytes;
        MemCopy(op->data, rest, bytes);
        ++sock->refs;
        sock->opList.Link(op, LIST_LINK_BEFORE, nullptr);
        IExe::PerfAdd(EXE_PERF_SOCK_SEND_QUEUED, (int)bytes);
        if (idle) result = SockSendIssue(sock, op);
    }
    return result;
}

static void SockDisconnectChecked(NtSocket* sock) {
    SockCheck(sock);
    SockDisconnect(sock);
}

static void SockDelete(NtSocket* sock) {
    ASSERT(sock);
    if (sock->ioType != NT_SOCKET) {
        LogMsgA(LOG_TYPE_ERROR, "NtSocketDelete %u %p", sock->ioType, (void*)sock->notifyProc);
        return;
    }
    ASSERT(!sock->refs);
    SockDestroy(sock);
}

static void SockSetNoDelay(NtSocket* sock, unsigned nagle) {
    SockCheck(sock);
    int noDelay = nagle ? 0 : 1;
    sock->lock.Enter();
    if (sock->fileHandle >= 0) setsockopt(sock->fileHandle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    sock->lock.Leave();
}

static unsigned SockSendOwned(NtSocket* sock, const void* data, unsigned bytes, void* userData) {
    ASSERT(data);
    ASSERT(bytes);
    SockCheck(sock);
    CCritSectScope scope(sock->lock);
    if (sock->fileHandle < 0) return 0;
    bool idle = !sock->opList.Head();
    NtSendOp* op = new (MemAlloc(sizeof(NtSendOp), MEM_ZERO, __FILE__, __LINE__)) NtSendOp;
    op->opType = OP_QUEUED_SOCK_SEND;
    op->pending = true;
    op->notify = true;
    op->ioId = NextOpId(sock);
    op->queueTime = ExeTimeGetMs();
    op->capacity = bytes; // full: later sends are never packed into the caller's buffer
    op->data = (uint8_t*)const_cast<void*>(data);
    op->bytes = bytes;
    op->userData = userData;
    ++sock->refs;
    sock->opList.Link(op, LIST_LINK_BEFORE, nullptr);
    IExe::PerfAdd(EXE_PERF_SOCK_SEND_QUEUED, (int)bytes);
    // A send that fails from here on still completes, so the caller always hears of its buffer.
    if (idle) SockSendIssue(sock, op);
    return 1;
}

static void SockSetNotifyProc(NtSocket* sock, IoSockNotifyProc notifyProc) {
    SockCheck(sock);
    CCritSectScope scope(sock->lock);
    sock->notifyProc = notifyProc;
}

static void SockSetMinSendBuffer(NtSocket* sock, unsigned bytes) {
    SockCheck(sock);
    CCritSectScope scope(sock->lock);
    sock->minSendBytes = bytes;
}

// The notify procedure of accepted connections that must name their handler in their first bytes: a first byte
// other than 0 is the handler's protocol, else a 12-byte header {0, protocol, u16 header bytes, u32 type, u32
// value}. This program registers no handler, so none matches: reading stops, and the accept timer closes the
// connection.
static unsigned AcceptedNotify(NtSocket* sock, unsigned kind, void* record, void**) {
    switch (kind) {
    case NOTIFY_SOCK_READ: {
        const IoSockRead* read = (const IoSockRead*)record;
        {
            CCritSectScope scope(s_acceptLock);
            sock->spoke = true;
        }
        if (!read->data[0] && read->bytes < SOCK_HANDLER_HEADER_BYTES) return 1; // the rest of the header follows
        IExe::PerfAdd(EXE_PERF_SOCK_ACCEPT_UNMATCHED, 1);
        LogMsgA(LOG_TYPE_DEBUG, "NtListen: no handler for protocol %u", read->data[0] ? read->data[0] : read->data[1]);
        return 0;
    }
    case NOTIFY_SOCK_CLOSED: SockDelete(sock); return 0;
    default: return 0;
    }
}

struct NtAcceptRecord {
    NtSocket* sock;
    void* owner;
    IoAddress peer;
};

// On a worker, as every notification: the port's owner takes the connection.
static void AcceptDispatch(void* param) {
    NtAcceptRecord* record = (NtAcceptRecord*)param;
    NtSocket* sock = record->sock;
    IoSockConnectResult result = {};
    result.owner = record->owner;
    result.addr = record->peer;
    FREE(record);
    if (NotifyProcOf(sock)(sock, NOTIFY_SOCK_ACCEPTED, &result, &sock->param)) SockReadStart(sock);
    ObjectRelease(sock);
}

// Closes the accepted connections that named no handler within 10 s; runs again when the next one is due, but
// not sooner than 2 s.
static int AcceptTimerProc(void*) {
    unsigned now = ExeTimeGetMs();
    TArray<NtSocket*> expired;
    int next = -1;
    {
        CCritSectScope scope(s_acceptLock);
        for (NtSocket* sock = s_accepted.Head(); sock;) {
            NtSocket* following = s_accepted.Next(sock);
            unsigned age = now - sock->createTime;
            if (age >= SOCK_ACCEPT_CLOSE_MS) {
                s_accepted.Unlink(sock);
                if (!sock->spoke) IExe::PerfAdd(EXE_PERF_SOCK_ACCEPT_SILENT, 1);
                expired.Add(sock);
            } else if (next < 0 || (int)(SOCK_ACCEPT_CLOSE_MS - age) < next) {
                next = (int)(SOCK_ACCEPT_CLOSE_MS - age);
            }
            sock = following;
        }
    }
    // The list's reference goes last: the socket ends once its read has failed too.
    for (unsigned i = 0; i < expired.Count(); ++i) {
        SockDisconnect(expired[i]);
        ObjectRelease(expired[i]);
    }
    return next < 0 ? -1 : std::max(next, (int)SOCK_ACCEPT_TIMER_MIN_MS);
}

static void SetBufferSizes(int handle, unsigned sendBufBytes, unsigned recvBufBytes) {
    if (sendBufBytes) setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &sendBufBytes, sizeof(sendBufBytes));
    if (recvBufBytes) setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &recvBufBytes, sizeof(recvBufBytes));
}

// Under s_sockLock, on "NtListen": takes every connection waiting at the port.
static void ListenAccept(uint64_t serial) {
    NtListenPort* port = serial & PORT_SERIAL ? s_portIds.Find((uint32_t)serial) : nullptr;
    if (!port) return;
    for (;;) {
        sockaddr_in peer = {};
        socklen_t size = sizeof(peer);
        int handle = accept4(port->fileHandle, (sockaddr*)&peer, &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (handle < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (!WouldBlock(errno))
                LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "NtListen accept failed (err=%u)", errno);
            return;
        }
        SetBufferSizes(handle, port->sendBufBytes, port->recvBufBytes);
        NtSocket* sock = SockCreate(handle, port->notifyProc ? port->notifyProc : AcceptedNotify);
        sock->serial = s_sockIds.Add(sock);
        PollerAdd(handle, EPOLLONESHOT, sock->serial);
        IExe::PerfAdd(EXE_PERF_SOCK_ACCEPTED, 1);
        if (port->notifyProc) {
            NtAcceptRecord* record = (NtAcceptRecord*)ALLOCZERO(sizeof(NtAcceptRecord));
            record->sock = sock;
            record->owner = port->owner;
            record->peer.family = IO_ADDR_FAMILY_INET;
            record->peer.port = peer.sin_port;
            record->peer.addr = peer.sin_addr.s_addr;
            ExePostCallback(AcceptDispatch, record);
            continue;
        }
        {
            CCritSectScope scope(s_acceptLock);
            if (!s_accepted.Head()) ExeTimerSet(s_acceptTimer, SOCK_ACCEPT_CLOSE_MS, 0);
            s_accepted.Link(sock, LIST_LINK_BEFORE, nullptr); // the list takes the creating reference
        }
        SockReadStart(sock);
    }
}

static NtListenPort* SockListen(const IoAddress* localAddr, unsigned port, IoSockNotifyProc notifyProc, void* owner,
                                unsigned* boundPort) {
    ExeIoEnsureInit();
    int handle = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0) {
        LogMsgA(LOG_TYPE_ERROR, "Listen socket failed (err=%u)", errno);
        return nullptr;
    }
    // A port whose last connections still wait out their close can be listened on again, as on Windows.
    int reuse = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = localAddr ? localAddr->addr : htonl(INADDR_ANY);
    local.sin_port = htons((uint16_t)port);
    socklen_t size = sizeof(local);
    if (bind(handle, (const sockaddr*)&local, sizeof(local))) {
        LogMsgA(LOG_TYPE_ERROR, "Listen bind(port=%u) failed (err=%u)", port, errno);
        close(handle);
        return nullptr;
    }
    if (listen(handle, SOCK_LISTEN_BACKLOG) || getsockname(handle, (sockaddr*)&local, &size)) {
        LogMsgA(LOG_TYPE_ERROR, "Listen(port=%u) failed (err=%u)", port, errno);
        close(handle);
        return nullptr;
    }
    if (boundPort) *boundPort = ntohs(local.sin_port);

    NtListenPort* listenPort = new (ALLOCZERO(sizeof(NtListenPort))) NtListenPort;
    listenPort->fileHandle = handle;
    listenPort->notifyProc = notifyProc;
    listenPort->owner = owner;
    CCritSectScope scope(s_sockLock);
    ListenStart();
    if (!s_acceptTimer) ExeTimerCreate(&s_acceptTimer, AcceptTimerProc, -1, nullptr, PROP_CONTEXT_NONE);
    listenPort->serial = PORT_SERIAL | s_portIds.Add(listenPort);
    s_listenPorts.Link(listenPort, LIST_LINK_BEFORE, nullptr);
    PollerAdd(handle, EPOLLIN, listenPort->serial);
    return listenPort;
}

static void SockListenClose(NtListenPort* port) {
    ASSERT(port);
    CCritSectScope scope(s_sockLock);
    s_listenPorts.Unlink(port);
    s_portIds.Free((uint32_t)port->serial);
    epoll_ctl(s_epoll, EPOLL_CTL_DEL, port->fileHandle, nullptr);
    close(port->fileHandle);
    port->~NtListenPort();
    FREE(port);
}

static void SockListenSetBuffers(NtListenPort* port, unsigned sendBufBytes, unsigned recvBufBytes) {
    ASSERT(port);
    CCritSectScope scope(s_sockLock);
    port->sendBufBytes = sendBufBytes;
    port->recvBufBytes = recvBufBytes;
}

static const ExeIoSockApi s_sockApi = {
    SockConnect,       SockConnectCancel,    SockSend,       SockSendOwned, SockDisconnectChecked, SockDelete,
    SockSetNotifyProc, SockSetMinSendBuffer, SockSetNoDelay, SockListen,    SockListenClose,       SockListenSetBuffers,
    SockReadResume,
};

static const ExeIoSockLayer s_sockLayer = {
    &s_sockApi, SockLayerInit, SockLayerDestroy, SockComplete, SockLastRelease,
};

void INt::SockLayerRegister() {
    s_sockLock.Enter();
    if (!ExeIoGetApi()->sock) ExeIoSetSockLayer(&s_sockLayer);
    s_sockLock.Leave();
}

#ifdef VANDREL_TEST_HOOKS
int INt::SockGetHandleForTest(NtSocket* sock) {
    return sock->fileHandle;
}

unsigned INt::SockGetSendsForTest(NtSocket* sock, unsigned* capacities, unsigned* bytes, unsigned max) {
    unsigned count = 0;
    sock->lock.Enter();
    for (NtOp* op = sock->opList.Head(); op && count < max; op = sock->opList.Next(op), ++count) {
        capacities[count] = ((NtSendOp*)op)->capacity;
        bytes[count] = ((NtSendOp*)op)->bytes;
    }
    sock->lock.Leave();
    return count;
}

void INt::SockAgeForTest(NtSocket* sock, unsigned ms) {
    sock->lock.Enter();
    sock->createTime -= ms;
    for (NtOp* op = sock->opList.Head(); op; op = sock->opList.Next(op))
        ((NtSendOp*)op)->queueTime -= ms;
    sock->lock.Leave();
}
#endif
