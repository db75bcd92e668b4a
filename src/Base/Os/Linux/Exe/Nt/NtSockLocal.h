#pragma once
#include "Base/Os/Linux/Exe/ExeIoSock.h"
#include "Base/Os/Linux/Exe/Nt/NtLocal.h"

// The socket layer's slots of the executive's table.
struct ExeIoSockApi {
    void (*connect)(unsigned* cancelId, const IoAddress* addr, IoSockNotifyProc notifyProc, const IoAddress* localAddr,
                    void* owner, const void* firstBytes, unsigned firstByteCount, unsigned timeoutMs,
                    unsigned localPort, unsigned sendBufBytes, unsigned recvBufBytes);
    void (*connectCancel)(IoSockNotifyProc notifyProc, unsigned cancelId);
    unsigned (*send)(NtSocket* sock, const void* data, unsigned bytes);
    void (*disconnect)(NtSocket* sock);
    void (*destroy)(NtSocket* sock);
    void (*setNoDelay)(NtSocket* sock, unsigned nagle);
};

namespace INt {

// Registers the socket layer with the executive on the first call.
void SockLayerRegister();

// Tests: the OS socket, and the queued and in-flight sends in order (capacity and bytes of each).
int SockGetHandleForTest(NtSocket* sock);
unsigned SockGetSendsForTest(NtSocket* sock, unsigned* capacities, unsigned* bytes, unsigned max);
// Moves the socket's creation and the queue times of its sends ms into the past.
void SockAgeForTest(NtSocket* sock, unsigned ms);

} // namespace INt
