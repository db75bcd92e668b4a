// A file server that is current and hostile from its hello on: the input is what it sends, cut into reads of
// a size the first byte picks, as the socket layer hands them on. Nothing may crash or leak, a refused read
// stays refused, and the connections shut down afterwards.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FcForTest.h"
#include "Net/FileCli/FcLocal.h"
#include "Net/FileCli/FcSrvLocal.h"

namespace {

FcServer* s_connecting;

void Connect(unsigned* cancelId, const IoAddress*, IoSockNotifyProc, void* owner, const void*, unsigned) {
    *cancelId = 1;
    s_connecting = (FcServer*)owner;
}
void ConnectCancel(IoSockNotifyProc, unsigned) {}
unsigned Send(NtSocket*, const void*, unsigned) {
    return 1;
}
void Disconnect(NtSocket*) {}
void Destroy(NtSocket*) {}
void Lookup(unsigned* cancelId, IoAddrLookupProc, const char16_t*, unsigned, void*) {
    *cancelId = 1;
}
// Every lookup still pending gets its empty answer.
void LookupCancel(IoAddrLookupProc, unsigned) {
    for (unsigned index = 0; index < FCSRV_DNS_NAMES; ++index)
        IFcSrv::LookupProc((void*)(uintptr_t)index, u"", 0, nullptr);
}
void TimerCreate(ExeTimer** timer, ExeTimerProc, int, void*, PropContext*) {
    *timer = (ExeTimer*)&s_connecting;
}
void TimerDelete(ExeTimer*, unsigned) {}
const FcSrvIo kIo = {Connect, ConnectCancel, Send, Disconnect, Destroy, Lookup, LookupCancel, TimerCreate, TimerDelete};

void OnServer(uint32_t, uint32_t) {}
unsigned Accept(uint32_t fileId, uint32_t, unsigned, unsigned, uint8_t* data) {
    MemFree(data);
    return fileId & 1; // even ids were never requested
}
void OnCancelReply(uint32_t) {}
const FcSrvReport kReport = {OnServer, Accept, OnCancelReply};

NtSocket* const kSock = (NtSocket*)(uintptr_t)0x1000;

bool Read(void** param, uint8_t* buffer, unsigned* held, const uint8_t* data, unsigned bytes) {
    memcpy(buffer + *held, data, bytes);
    IoSockRead read = {};
    read.data = buffer;
    read.bytes = *held + bytes;
    if (!IFcSrv::SocketProc(kSock, NOTIFY_SOCK_READ, &read, param)) return false;
    if (read.bytesProcessed > read.bytes) abort();
    *held = read.bytes - read.bytesProcessed;
    memmove(buffer, buffer + read.bytesProcessed, *held);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > (1 << 20)) return 0;
    FcSrvSetIoForTest(&kIo);
    FcSrvSetReportForTest(&kReport);
    FcSrvInit(0, PROP_CONTEXT_NONE);
    IoAddress addr = {};
    addr.family = IO_ADDR_FAMILY_INET;
    addr.addr = 0x0100007F;
    IoAddrSetPort(6112, &addr);
    IFcSrv::LookupProc((void*)(uintptr_t)0, u"", 1, &addr);
    IoSockConnectResult result = {};
    result.owner = s_connecting;
    void* param = nullptr;
    IFcSrv::SocketProc(kSock, NOTIFY_SOCK_CONNECTED, &result, &param);

    uint8_t buffer[IO_SOCK_RECV_BYTES];
    unsigned held = 0;
    uint8_t hello[32] = {0xF1, 2, 32, 0};
    bool open = Read(&param, buffer, &held, hello, sizeof hello);
    FcRequestEntry entry = {1, 0};
    FcSrvSendRequests(1, &entry);
    unsigned piece = 1 + data[0] % 97 * 16;
    for (size_t at = 1; open && at < size;) {
        unsigned bytes = (unsigned)(size - at);
        if (bytes > piece) bytes = piece;
        if (bytes > IO_SOCK_RECV_BYTES - held) bytes = IO_SOCK_RECV_BYTES - held;
        if (!bytes) abort(); // a full buffer that nothing consumed
        open = Read(&param, buffer, &held, data + at, bytes);
        at += bytes;
    }
    IFcSrv::SocketProc(kSock, NOTIFY_SOCK_CLOSED, nullptr, &param);
    FcSrvShutdown();
    FcSrvSetReportForTest(nullptr);
    FcSrvSetIoForTest(nullptr);
    return 0;
}
