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
    // Sends the caller's buffer without copying it; it must stay until NOTIFY_SOCK_SEND_DONE brings userData
    // back. 0 when the socket is closed (no notification follows).
    unsigned (*sendOwned)(NtSocket* sock, const void* data, unsigned bytes, void* userData);
    void (*disconnect)(NtSocket* sock);
    void (*destroy)(NtSocket* sock);
    void (*setNotifyProc)(NtSocket* sock, IoSockNotifyProc notifyProc);
    // New send buffers are at least this large.
    void (*setMinSendBuffer)(NtSocket* sock, unsigned bytes);
    void (*setNoDelay)(NtSocket* sock, unsigned nagle);
    // Listens on the port (0: the system's choice, written to *boundPort) of localAddr (null: any). With a notify
    // procedure each connection comes as NOTIFY_SOCK_ACCEPTED; without one its first bytes must name a handler,
    // and as none is registered such connections are closed 10 s after they came. Null when the bind fails.
    NtListenPort* (*listen)(const IoAddress* localAddr, unsigned port, IoSockNotifyProc notifyProc, void* owner,
                            unsigned* boundPort);
    void (*listenClose)(NtListenPort* port);
    // For the connections accepted from then on; 0 keeps the system's.
    void (*listenSetBuffers)(NtListenPort* port, unsigned sendBufBytes, unsigned recvBufBytes);
    void (*readResume)(NtSocket* sock);
};

namespace INt {

// Registers the socket layer with the executive on the first call.
void SockLayerRegister();

#ifdef VANDREL_TEST_HOOKS
// Tests: the OS socket, and the queued and in-flight sends in order (capacity and bytes of each).
int SockGetHandleForTest(NtSocket* sock);
unsigned SockGetSendsForTest(NtSocket* sock, unsigned* capacities, unsigned* bytes, unsigned max);
// Moves the socket's creation and the queue times of its sends ms into the past.
void SockAgeForTest(NtSocket* sock, unsigned ms);
#endif

} // namespace INt
