// The network client: authentication and game server connections.
// FIXME: the network client is not built yet; its calls are recorded in the call log, with nothing to start.
#pragma once

void NetGameClientSetAuthServer(const char16_t* address);
bool NetGameClientInit(unsigned clientPort); // false when the client cannot start
void NetGameClientShutdown();
// Stores the account's preference blob on the auth server; bytes at most NET_AUTH_DATA_BYTES.
constexpr unsigned NET_AUTH_DATA_BYTES = 2048;
void NetGameClientSetAuthData(const void* data, unsigned bytes);
unsigned NetGameClientGetHomeTerritory(); // the account's territory received at login
