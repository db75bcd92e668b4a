#include "Base/Rtl/CallLog.h"
#include "Net/Cli/NetGameClient.h"

void NetGameClientSetAuthServer(const char16_t* address) {
    CallLogAdd("NetGameClientSetAuthServer %S", address);
}

bool NetGameClientInit(unsigned clientPort) {
    CallLogAdd("NetGameClientInit %u", clientPort);
    return true;
}

void NetGameClientShutdown() {
    CallLogAdd("NetGameClientShutdown");
}
