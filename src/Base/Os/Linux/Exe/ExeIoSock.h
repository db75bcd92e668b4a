// TCP connections over IPv4 that complete on the executive's workers: a connect that carries the first bytes,
// continuous reading into the socket's own buffer, and sends that go out at once or wait in order.
#pragma once
#include <cstdint>

#include "Base/Os/Linux/Exe/ExeAddr.h"

struct NtSocket;
struct NtListenPort;

constexpr unsigned IO_SOCK_RECV_BYTES = 1460;
// What a read notification returns to hold the next read back until IoSockReadResume; the connection stays.
constexpr unsigned IO_SOCK_READ_PAUSE = 2;

enum : unsigned {
    NOTIFY_SOCK_CONNECT_FAILED = 0, // socket and parameter pointer are null; record: IoSockConnectResult
    NOTIFY_SOCK_CONNECTED = 1,      // record: IoSockConnectResult; non-zero starts reading
    NOTIFY_SOCK_CLOSED = 2,         // no I/O is left and the OS socket is closed; the owner calls IoSockDelete
    NOTIFY_SOCK_ACCEPTED = 3,       // record: IoSockConnectResult (the port's owner, the peer); non-zero reads
    NOTIFY_SOCK_READ = 4,           // record: IoSockRead; zero stops reading, IO_SOCK_READ_PAUSE pauses it
    NOTIFY_SOCK_SEND_DONE = 5,      // a caller-owned send finished, sent or not; record: its user data; zero closes
};

// The notify procedure sets bytesProcessed; what it leaves is moved to the buffer's start and handed back
// with the next data.
struct IoSockRead {
    uint32_t reserved0;
    uint32_t reserved1;
    uint8_t* data; // always the start of the socket's receive buffer
    unsigned bytes;
    unsigned bytesProcessed;
};

struct IoSockConnectResult {
    void* owner; // as given to IoSockConnect
    uint32_t reserved;
    uint8_t reserved2[24];
    IoAddress addr;
    unsigned protocol; // the first of the first bytes, or the second when that is 0 and more than 11 were sent
};

// Runs on a worker, never under the socket's lock; param points to the socket's owner parameter (null for
// kind 0). Non-zero to go on.
using IoSockNotifyProc = unsigned (*)(NtSocket* sock, unsigned kind, void* record, void** param);

// The outcome always arrives as kind 1 or 0. timeoutMs 0 is 10 s; localAddr null or localPort 0 is any; a
// buffer size 0 keeps the system's. The first bytes are copied. *cancelId is odd.
void IoSockConnect(unsigned* cancelId, const IoAddress* addr, IoSockNotifyProc notifyProc, const IoAddress* localAddr,
                   void* owner, const void* firstBytes, unsigned firstByteCount, unsigned timeoutMs, unsigned localPort,
                   unsigned sendBufBytes, unsigned recvBufBytes);
// Fails (kind 0) every pending connect of notifyProc, or only the one with cancelId when it is not 0.
void IoSockConnectCancel(IoSockNotifyProc notifyProc, unsigned cancelId);
// 1 when the data went out or was queued (it is copied); 0 when the socket is closed, the send failed, or a
// stalled queue made it drop the connection.
unsigned IoSockSend(NtSocket* sock, const void* data, unsigned bytes);
// Reading goes on after a read notification paused it, also when the pause is still on its way.
void IoSockReadResume(NtSocket* sock);
// Resets the connection; outstanding I/O fails and kind 2 follows once it is gone.
void IoSockDisconnect(NtSocket* sock);
// After kind 2 only.
void IoSockDelete(NtSocket* sock);
// nagle 0 turns TCP_NODELAY on.
void IoSockSetNoDelay(NtSocket* sock, unsigned nagle);
