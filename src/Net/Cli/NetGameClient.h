// The network client: authentication and game server connections.
// FIXME: the transactions and the authentication session are not built yet; their calls are recorded in the
// call log, with nothing to start.
#pragma once
#include <cstdint>

void NetGameClientSetAuthServer(const char16_t* address);
bool NetGameClientInit(unsigned clientPort); // false when the client cannot start
void NetGameClientShutdown();
// Stores the account's preference blob on the auth server; bytes at most NET_AUTH_DATA_BYTES.
constexpr unsigned NET_AUTH_DATA_BYTES = 2048;
void NetGameClientSetAuthData(const void* data, unsigned bytes);
unsigned NetGameClientGetHomeTerritory(); // the account's territory received at login

// Per frame, with the tuning setting "MsgQueueFlushMs": sets the message queue's interval and writes out the
// gathered messages once a flush is due.
void NetGameClientFlushMessages(unsigned flushMs);
// The newest round-trip sample of the game server and the average of the up to 10 latest; 0 and 0 before any.
void NetGameClientGetPing(unsigned* last, unsigned* average);

// EVENT_MSG message ids of the network client's results for the UI.
enum : unsigned {
    NET_EVENT_GAME_CLOSED = 31,  // u32 game error: an established game connection closed
    NET_EVENT_SERVER_TEXT = 46,  // NetServerText
    NET_EVENT_PING_SAMPLE = 162, // none: NetGameClientGetPing has a new sample
};

// Two values and two texts that a server sent for the UI, each text zero-padded.
constexpr unsigned NET_SERVER_TEXT_CHARS = 512;
struct NetServerText {
    uint32_t values[2];
    char16_t texts[2][NET_SERVER_TEXT_CHARS];
};
static_assert(sizeof(NetServerText) == 2056);
