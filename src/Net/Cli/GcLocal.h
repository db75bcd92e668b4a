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
#include "Net/Cli/NetGameClient.h"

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
// Received bytes of one connection that may wait for the UI thread; past them its reading pauses until half
// of them were taken.
constexpr unsigned GC_CONN_POSTED_CAP = 65536;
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
    unsigned posted;   // under the lock: received bytes posted and not yet taken by the UI thread
    bool paused;       // under the lock: its reading waits for the UI thread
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
    // Once the context quits, the authentication server's messages wait here for the shutdown's last exchange
    // ({u32 id, u32 bytes, the bytes padded to 4} each), as do those a closing context refused before.
    bool quitting;
    TArray<uint8_t> late;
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
// The UI thread took bytes of a data message: reading that paused for it goes on.
void GcConnTaken(GcConn* record, unsigned bytes);
// To the network client's event context; false without one or when it is closing.
bool GcConnPost(unsigned msgId, const void* data, unsigned bytes);
// The context's EVENT_QUIT: it dispatches no more posts.
void GcConnQuit();
// Moves the late messages (ConnState::late) into records, emptied first.
void GcConnTakeLate(TArray<uint8_t>* records);

void GcSrvInit();
// Each connection must finish its handshake (the game's key record, the authentication server's first message)
// within a time limit of game time from its connect, else it is cut; the protocol reports the end here.
void GcSrvHandshakeDone(uint32_t connId);
void GcSrvDisconnectAll();
void GcSrvDestroyAll();
// Hands the late messages of the authentication connections to their sessions, as EVENT_MSG would have.
void GcSrvDispatchLate();

bool GcGameConnOpen(unsigned code, NtSocket* sock, unsigned bytes, const void* data, void** user);
void GcGameConnStart(unsigned transId, const IoAddress* address, const void* preamble, unsigned bytes);
bool GcGameConnIsConnecting();
unsigned GcGameGetError();
void GcReportFrameRate();
void GcGameCmdRegister();
void GcGameCmdUnregister();
void GcGamePingClear();
// Both servers' text message {two values, two texts of NET_TEXT_CHARS}: NET_EVENT_SERVER_TEXT.
bool GcOnServerText(const void* record, void* context);

// The network client's one message queue, which both server connections join once encrypted.
void GcMsgQueueCreate();
void GcMsgQueueDestroy(); // flushes it one last time
MsgQueue* GcMsgQueueGet();

// True between GcConnInit and GcConnShutdown: results can be posted, so transactions may run.
bool GcConnIsOpen();

// The authentication session (GcAuthCmd): at most one, created when the connection comes up, current (ready)
// once the server's first message arrived.
enum : unsigned {
    GC_AUTH_FLAG_SETTING_UP = 0x1,
    GC_AUTH_FLAG_LOGGED_IN = 0x4,
};
struct GcAuthSession {
    uint32_t connId;
    uint32_t serverValue; // of the password proofs
    NtSocket* sock;
    MsgConn* msgConn;
    unsigned flags;
    bool ready;
    bool heartbeat;       // its timer runs
    bool blobDropped;     // the transfer passed its cap: the rest is ignored until its end
    TArray<uint8_t> blob; // the chunked transfer so far
};
constexpr unsigned GC_INSTALL_ID_BYTES = 16;
constexpr int GC_AUTH_DATA_PENDING = -1;

namespace IGc {

struct AuthState {
    GcAuthSession* session; // null when none
    IoAddress lastAddress;  // the last one that worked; family 0: none
    uint32_t announced;
    unsigned language;
    bool blobPending; // a transfer may come: set with the blob's CRC, cleared with NET_EVENT_BLOB_DONE
    uint32_t blobCrc; // of file 10, then of the last blob stored
    bool installIdRead;
    uint8_t installId[GC_INSTALL_ID_BYTES];
};
extern AuthState auth;

// The account as the log-in and the replies left it (GcApi).
struct AccountState {
    char16_t accountName[NET_ACCOUNT_NAME_CHARS];
    char16_t characterName[NET_CHARACTER_NAME_CHARS]; // the current character; empty: none
    uint8_t characterId[16];
    TArray<NetCharacter> characters;
    TArray<NetAccountRecord> records;
    unsigned homeTerritory;
    unsigned territory;
    unsigned loginKind;
    unsigned accountKind;
    uint8_t gameKey[16];
    unsigned counter;
    unsigned accountState;
    int authDataError = GC_AUTH_DATA_PENDING; // until the log-in delivers the blob, then 0
    TArray<uint8_t> authData;                 // as last set or received
    TArray<uint8_t> authDataStored;           // as the server last confirmed it
    unsigned serverPerf[2];
};
extern AccountState account;

} // namespace IGc

// Server input caps: past them a record is dropped and logged.
constexpr unsigned GC_CHARACTERS_MAX = 64;
constexpr unsigned GC_ACCOUNT_RECORDS_MAX = 1024;

bool GcAuthConnOpen(unsigned code, NtSocket* sock, unsigned bytes, const void* data, void** user);
void GcAuthCmdRegister();
void GcAuthCmdUnregister();
// 0 and the session's connection id with a ready session; else -1 while connecting, or the error of
// GcConnAuthState.
int GcAuthCmdQueryServerError(uint32_t* connId);
bool GcAuthIsLoggedIn();
void GcAuthSetLoggedIn();
// Selects the authentication server with the last good address; a selection that starts anew drops the session.
void GcAuthReconnect(unsigned selection);
void GcAuthLoadLastAddress();
void GcAuthSaveAddress(const IoAddress* address);
const uint8_t* GcAuthGetInstallId();
// The CRC of file 10 that the session announces; kept up to date by the blob transfer.
void GcAuthBlobLoadCrc();
// One chunk of server message 23; an empty one ends the transfer.
void GcAuthBlobChunk(GcAuthSession* session, const uint8_t* data, unsigned bytes);

// The senders: each writes its message to the session's connection, and nothing without a session.
void GcAuthCmdSendHeartbeat();
void GcAuthCmdSendAccountChangeName(uint32_t transId, uint32_t salt, const uint8_t proof[20], const uint8_t newHash[20],
                                    const char16_t* newName);
void GcAuthCmdSendCharacterDelete(uint32_t transId, const char16_t* name);
void GcAuthCmdSendCharacterCreate(uint32_t transId, const char16_t* name, unsigned bytes, const uint8_t* summary);
void GcAuthCmdSendCharacterSelect(uint32_t transId, const char16_t* name);
void GcAuthCmdSendDistrictCounts(uint32_t transId, uint32_t a, uint32_t b, uint32_t c);
void GcAuthCmdSendFriendUpdate(uint32_t transId, uint32_t state, const uint8_t friendId[16], const char16_t* name);
void GcAuthCmdSendLogout();
void GcAuthCmdSendPlayerStatus(uint32_t status);
void GcAuthCmdSendCommand(const char16_t* text);
void GcAuthCmdSendLanguage(uint32_t language);
void GcAuthCmdSendAccountResendEmail(uint32_t transId);
void GcAuthCmdSendAccountResetPass(uint32_t transId, const char16_t* accountName);
void GcAuthCmdSendAccountChangePass(uint32_t transId, uint32_t salt, const uint8_t proof[20],
                                    const uint8_t newHash[20]);
void GcAuthCmdSendFriendAdd(uint32_t transId, uint32_t listType, const char16_t* characterName,
                            const char16_t* friendName);
void GcAuthCmdSendFriendRename(uint32_t transId, const uint8_t friendId[16], const char16_t* alias);
void GcAuthCmdSendAuthData(uint32_t transId, unsigned bytes, const uint8_t* data);
void GcAuthCmdSendGameRequest(uint32_t transId, uint32_t type, uint32_t a, uint32_t b, uint32_t territory,
                              const uint8_t key[16], uint32_t c);
void GcAuthCmdSendDialogChoice(uint32_t choice);
void GcAuthCmdSendCharacterRename(uint32_t transId, const char16_t* oldName, const char16_t* newName);
void GcAuthCmdSendCharacterPaidRename(uint32_t transId, const char16_t* oldName, const char16_t* newName);
void GcAuthCmdSendShopInit(uint32_t transId);
void GcAuthCmdSendShopCatalog(uint32_t transId);
void GcAuthCmdSendShopCheckout(uint32_t transId, uint64_t userId, uint32_t currency, unsigned count,
                               const uint32_t* itemIds, const uint32_t* prices);
void GcAuthCmdSendShopEnd(uint32_t transId);
void GcAuthCmdSendShopPromotionBits(uint32_t transId);
void GcAuthCmdSendLogin(uint32_t transId, const uint8_t userId[16], const uint8_t token[16],
                        const char16_t* characterName, const char16_t* provider);

// The log-in result as server message 17 carries it.
struct GcLoginResultMsg {
    uint32_t values[2];
    uint8_t data[2][8];
    uint8_t gameKey[16];
    uint8_t characterId[16];
    uint32_t counter;
    unsigned listBytes;
    const uint8_t* list;
    uint8_t flag;
    uint32_t value;
};

// What the authentication server's replies hand to the transaction that waits for them.
namespace IGcApiAuth {
void RecvCharacter(uint32_t transId, const uint8_t id[16], uint32_t value, const char16_t* name, unsigned bytes,
                   const uint8_t* summary);
void RecvAccountState(uint32_t transId, uint32_t value);
void RecvAuthData(uint32_t transId, unsigned bytes, const uint8_t* data);
// True when a log-in or a character choice took it.
bool RecvLoginResult(uint32_t transId, const GcLoginResultMsg* result);
void RecvFinish(uint32_t transId, uint32_t a, uint32_t b, unsigned result);
void RecvFriend(uint32_t transId, uint32_t value, const uint8_t friendId[16], const char16_t* name);
void RecvDistrictCounts(uint32_t transId, const uint32_t counts[NET_DISTRICTS], uint32_t total);
void RecvGameServer(uint32_t transId, uint32_t a, uint32_t b, const IoAddress* address, uint32_t c);
void RecvShopItem(uint32_t transId, uint32_t value, const uint8_t fields[3][16], const char16_t* text);
void RecvShopCatalog(uint32_t transId, uint32_t currency, uint32_t discount);
void RecvShopStatus(uint32_t transId, uint32_t status);
void RecvShopPromotionBits(uint32_t transId, uint32_t bits);
} // namespace IGcApiAuth

// The web-portal log-in hands its token to the authentication server with this request.
struct GcLoginRequest {
    uint8_t userId[16]; // the portal's
    uint8_t token[16];
    char16_t provider[32];
    char16_t accountName[NET_ACCOUNT_NAME_CHARS];
    char16_t characterName[NET_CHARACTER_NAME_CHARS];
    bool noCharacter; // none was named: the first listed one becomes current
};
void GcTransLogin(const GcLoginRequest* request);
// Event NET_EVENT_SESSION with its flag.
void GcApiPostSession();
// Forgets the account: characters, records, the blob and the log-in's values.
void GcApiClearAccount();
// By name, ignoring the case of A-Z; null when the list has none.
NetCharacter* GcApiFindCharacter(const char16_t* name);

// The web-portal layer (GcPortalWeb): the portal session, the log-in with a password, a platform ticket or a
// directory account, the second factor, the game accounts and the token. One operation runs at a time; its
// answer comes through the notify callback on the UI thread. Operations are numbered like their notify codes.
enum : unsigned {
    PORTAL_NOTIFY_LOGIN = 0,         // GcPortalError
    PORTAL_NOTIFY_SECOND_FACTOR = 1, // GcPortalError; on success its server field is the second-factor kind
    PORTAL_NOTIFY_TOKEN = 2,         // GcPortalToken
    PORTAL_NOTIFY_GAME_ACCOUNTS = 4, // GcPortalAccounts
    PORTAL_NOTIFY_MIGRATE_ACCOUNT = 5,
    PORTAL_NOTIFY_IGNORED = 6,
    PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE = 7,
    PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE = 8,
    PORTAL_NOTIFY_AUTH_PORTAL_ID = 9,
    PORTAL_NOTIFY_REGISTER_PHONE = 10,
    PORTAL_NOTIFY_AUTHZ_REQUEST = 11,
    PORTAL_NOTIFY_GRANT_AUTHZ = 12,
    PORTAL_NOTIFY_DENY_AUTHZ = 13,
    PORTAL_NOTIFY_WHITELIST_IP = 14,
    PORTAL_NOTIFY_PRESENCE_WHISPER = 15,
    PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK = 16,
    PORTAL_NOTIFIES = 17, // no operation runs
};
// Portal errors; other codes are the server's.
enum : uint16_t {
    PORTAL_ERROR_CANCELLED = 1,
    PORTAL_ERROR_FAILED = 48,
    PORTAL_ERROR_NOT_FOUND = 52,
    PORTAL_ERROR_UNREACHABLE = 58,
    PORTAL_ERROR_BAD_ANSWER = 243,
};
struct GcPortalError {
    uint16_t code;
    uint16_t server;
    uint16_t module;
    uint16_t line;
};
struct GcPortalToken {
    GcPortalError error;
    uint8_t token[16];
};
struct GcPortalAccounts {
    uint16_t error;
    uint16_t count;
    const char16_t* const* list;
};
enum : unsigned {
    PORTAL_LOGIN_NO_CREATE = 0x1,
    PORTAL_LOGIN_NO_SYNC = 0x2,
};
using GcPortalNotifyProc = void (*)(unsigned code, unsigned bytes, const void* data);

// The switch's host, or the publisher's portal without one; false without web requests.
bool GcPortalWebInit(const char16_t* hostText);
// Plain HTTP goes only here: a numeric IPv4 address in 127.0.0.0/8, or ::1.
bool GcPortalIsLoopback(const char* host);
bool GcPortalIsReady();
void GcPortalSetNotify(GcPortalNotifyProc proc);
// provider null or empty: a password log-in, or with an empty secret and a '\' in the name a directory one.
void GcPortalLogin(unsigned flags, const char* provider, const char* loginName, const void* secret,
                   unsigned secretBytes);
void GcPortalLoginSecondary(const char16_t* code, bool allowlist);
void GcPortalRequestGameAccounts();
void GcPortalRequestToken(const char16_t* alias);
const uint8_t* GcPortalGetUserId();
void GcPortalGetAccounts(const char16_t* const** list, unsigned* count);
// Drops the running request's answer; its operation notifies PORTAL_ERROR_CANCELLED.
void GcPortalCancel();
void GcPortalFree();
// Wipes the portal session at shutdown.
void GcPortalShutdown();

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
