// The network client: authentication and game server connections.
// FIXME: the network client is not built yet; its calls are recorded in the call log, with nothing to start.
#pragma once

void NetGameClientSetAuthServer(const char16_t* address);
bool NetGameClientInit(unsigned clientPort);  // false when the client cannot start
void NetGameClientShutdown();
