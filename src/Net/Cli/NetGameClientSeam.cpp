/*
 * Client entry points that do no network work: four of them record their call in the log,
 * initialising always reports success, and the home territory is always 0.
 */
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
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

void NetGameClientSetAuthData(const void* data, unsigned bytes) {
    ASSERT(bytes <= NET_AUTH_DATA_BYTES);
    // A null pointer passes only with a length of zero.
    ASSERT(data || !bytes);
    CallLogAdd("NetGameClientSetAuthData %u", bytes);
}

unsigned NetGameClientGetHomeTerritory() {
    return 0;
}
