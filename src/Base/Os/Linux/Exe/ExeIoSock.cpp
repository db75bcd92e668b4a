/*
 * Passes each public socket call on to the slots that the socket layer put into the executive's
 * table. IoSockConnect is the entry that registers the layer and starts the executive, so the
 * calls taking a socket rely on an earlier connect and assert that the slots are there. Only a
 * cancel may come before it.
 */
#include "Base/Os/Linux/Exe/ExeIoSock.h"

#include "Base/Os/Linux/Exe/Nt/NtSockLocal.h"

static const ExeIoSockApi* SockApi() {
    const ExeIoSockApi* api = ExeIoGetApi()->sock;
    ASSERT(api); // a socket exists only after a connect registered the layer
    return api;
}

void IoSockConnect(unsigned* cancelId, const IoAddress* addr, IoSockNotifyProc notifyProc, const IoAddress* localAddr,
                   void* owner, const void* firstBytes, unsigned firstByteCount, unsigned timeoutMs, unsigned localPort,
                   unsigned sendBufBytes, unsigned recvBufBytes) {
    // Registration comes first, so the layer is already in place when the executive starts and
    // SockApi finds its slots.
    INt::SockLayerRegister();
    ExeIoEnsureInit();
    SockApi()->connect(cancelId, addr, notifyProc, localAddr, owner, firstBytes, firstByteCount, timeoutMs, localPort,
                       sendBufBytes, recvBufBytes);
}

void IoSockConnectCancel(IoSockNotifyProc notifyProc, unsigned cancelId) {
    // Nothing can be pending before the first connect.
    if (ExeIoGetApi()->sock) SockApi()->connectCancel(notifyProc, cancelId);
}

unsigned IoSockSend(NtSocket* sock, const void* data, unsigned bytes) {
    return SockApi()->send(sock, data, bytes);
}

void IoSockReadResume(NtSocket* sock) {
    SockApi()->readResume(sock);
}

void IoSockDisconnect(NtSocket* sock) {
    SockApi()->disconnect(sock);
}

void IoSockDelete(NtSocket* sock) {
    SockApi()->destroy(sock);
}

void IoSockSetNoDelay(NtSocket* sock, unsigned nagle) {
    SockApi()->setNoDelay(sock, nagle);
}
