// The network client's connection layers, as its files share them:
// - GcConn opens the TCP connections to the authentication and game servers. Its socket notifications run on
//   the I/O workers and its host lookups on the lookup thread; both only touch GcConn state under its lock and
//   post EVENT_MSG messages to the network client's event context.
// - GcSrv receives those messages on the UI thread, keeps one session per connection and hands every event to
//   the protocol's callback.
// - GcGameCmd is the game server's side: the game MsgConn, the hello and the connection layer's own messages.
// Everything but the socket notifications and the lookups runs on the UI thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Os/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"

struct EventContext;
struct MsgConn;
struct MsgQueue;
struct NtSocket;

enum : unsigned {
    GC_KIND_GAME = 0,
    GC_KIND_AUTH = 3,
};

// Messages posted to the network client's event context (EVENT_MSG ids).
enum : unsigned {
    GC_MSG_CONNECT_FAILED = 4, // u32 kind: after the last retry
    GC_MSG_CONNECTED = 5,      // GcConnectedMsg
    GC_MSG_CLOSED = 6,         // u32 connection id
    GC_MSG_RELEASE = 7,        // u32 connection id: the session goes (posted while handling 6)
    GC_MSG_DATA = 8,           // u32 connection id, then the bytes received
    GC_MSG_AUTH_FOUND = 9,     // none: the host lookup gave authentication addresses
};

// Game errors (GcGameGetError); other values are the server's.
enum : unsigned {
    GC_GAME_ERROR_LEFT = 1,
    GC_GAME_ERROR_CONNECT = 5,
    GC_GAME_ERROR_CLOSED = 7,
};

// The results of GcConnAuthState, as the transactions report them.
constexpr int GC_AUTH_STATE_BUSY = -1;
constexpr int GC_AUTH_STATE_NO_ADDRESS = 26;
constexpr int GC_AUTH_STATE_UNREACHABLE = 58;

constexpr unsigned GC_AUTH_PREAMBLE_BYTES = 16;
constexpr unsigned GC_CONNECT_RANDOM_BYTES = 20;

// One connection attempt; referenced by the table (until the socket closed or the connect failed), by a
// pending connected message and by its session.
struct GcConn {
    uint32_t connId; // first word: the table's key; never 0
    THashLink<GcConn> link;
    std::atomic<int> refs;
    unsigned kind;
    unsigned source;   // authentication: the selection it was made for; game: 1
    unsigned cancelId; // of the pending connect; 0 once connected
    NtSocket* sock;    // once connected; deleted with the last reference
    unsigned retries;
    IoAddress addr;
    unsigned preambleBytes;
    uint8_t* preamble; // the bytes written with the connection request, after the record
};

struct GcConnectedMsg {
    NtSocket* sock;
    GcConn* conn;
    IoAddress addr;
    uint32_t kind;
    uint32_t connId;
    uint8_t random[GC_CONNECT_RANDOM_BYTES]; // the key-exchange seed of this connection
};

// Protocol callback codes.
enum : unsigned {
    GC_PROTOCOL_CONNECT_FAILED = 0,
    GC_PROTOCOL_CONNECTED = 1, // data: GcConnectedMsg
    GC_PROTOCOL_CLOSED = 2,
    GC_PROTOCOL_CLEANUP = 3, // free everything of the session
    GC_PROTOCOL_DATA = 4,
};
// False refuses: the socket is disconnected.
using GcProtocolProc = bool (*)(unsigned code, NtSocket* sock, unsigned bytes, const void* data, void** user);

namespace IGc {

// GcConn's state, under its lock.
struct ConnState {
    CCritSect lock;
    THashTableDeclare<GcConn, &GcConn::link> conns;
    unsigned pending; // connect attempts and lookups outstanding
    unsigned port;
    uint32_t lastConnId;
    // The authentication server's addresses.
    TArray<IoAddress> authAddrs;
    unsigned selection;  // 0 the host lookup, 1 addresses given explicitly
    unsigned lookupMask; // lookups in flight, a bit per selection
    IoAddress preferred; // family 0: none
    bool fromCommandLine;
    GcConn* authConn; // the current authentication attempt or connection
};
extern ConnState conn;

// GcGameCmd's state; UI thread.
struct GameState {
    MsgConn* msgConn;
    uint32_t connId;
    unsigned error;
    bool established;
    bool goodbyePending;
    bool timerRunning;
    uint8_t sessionId[16]; // drawn once per process, at the first game connection
};
extern GameState game;

} // namespace IGc

void GcConnInit(unsigned port);
// Returns whether the selection changed; either way it connects when addresses are known, else looks them up.
bool GcConnSelectAuth(unsigned selection, const IoAddress* preferred);
void GcConnSetAuthAddresses(const IoAddress* addresses, unsigned count);
// Addresses given on the command line survive a change of selection.
void GcConnSetAuthCommandLine(bool given);
void GcConnAuthConnect();
// The address's port becomes the network client's. Nothing while an event record plays back.
void GcConnGameConnect(unsigned kind, const IoAddress* address, const void* preamble, unsigned bytes);
// Disconnects every connection of the kind or cancels its connect; a cancelled connect is not retried. The
// first form is for callers that hold the GcConn lock.
void GcConnCancel(unsigned kind);
void GcConnCancelLocked(unsigned kind);
int GcConnAuthState();
void GcConnShutdown();
void GcConnWaitIdle();
void GcConnRelease(GcConn* conn);
// To the network client's event context; false without one or when it is closing.
bool GcConnPost(unsigned msgId, const void* data, unsigned bytes);

void GcSrvInit();
void GcSrvDisconnectAll();
void GcSrvDestroyAll();

bool GcGameConnOpen(unsigned code, NtSocket* sock, unsigned bytes, const void* data, void** user);
void GcGameConnStart(unsigned transId, const IoAddress* address, const void* preamble, unsigned bytes);
bool GcGameConnIsConnecting();
unsigned GcGameGetError();
void GcReportFrameRate();
void GcGameCmdRegister();
void GcGameCmdUnregister();
void GcGamePingClear();

// The network client's one message queue, which both server connections join once encrypted.
void GcMsgQueueCreate();
void GcMsgQueueDestroy(); // flushes it one last time
MsgQueue* GcMsgQueueGet();

// The transactions and the authentication session.
// FIXME: not built yet; these are recording seams.
void GcTransRun();
bool GcTransSetResult(unsigned transId, unsigned status); // status == 0
bool GcAuthConnOpen(unsigned code, NtSocket* sock, unsigned bytes, const void* data, void** user);

// The connection layer's messages of the game protocol.
enum : uint32_t {
    GAME_CMSG_GOODBYE = 8,         // none
    GAME_CMSG_FRAME_RATE = 9,      // GameFrameRateMsg
    GAME_CMSG_HELLO_SYSTEM = 10,   // GameHelloSystemMsg
    GAME_CMSG_HELLO_PLATFORM = 11, // GameHelloPlatformMsg
};
enum : uint32_t {
    GAME_SMSG_TRANS_RESULT = 10, // transaction id, status
    GAME_SMSG_ERROR = 11,        // game error
    GAME_SMSG_FRAME_RATE = 12,   // none: answered with GAME_CMSG_FRAME_RATE
    GAME_SMSG_PING = 13,         // round-trip ms
    GAME_SMSG_TEXT = 14,         // two values, two strings of 256 characters
};
constexpr unsigned GAME_PING_MAX_MS = 5000; // longer samples are not kept
