// The network client: the authentication and game server connections and every request that the program makes
// of the servers. A request that needs an answer is a transaction: queued in the order of the calls, run one at a
// time, never blocking the caller. Its result arrives as an EVENT_MSG of the event context that called
// NetGameClientInit; the data of every result begins with the u32 error (NET_ERROR_...). UI thread.
//
// Transaction codes name kinds of request: bit 31 marks a request, bit 30 a game-related one, and the low 16 bits
// are the type that replies and NetGameClientCancel go by. The two renames share one code, and so do the two
// friend requests: cancelling either kind cancels both, and their replies are told apart by the result event.
#pragma once
#include <cstdint>

#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Rtl/Array.h"

enum : uint32_t {
    NET_TRANS_LOGIN = 0x80000001,
    NET_TRANS_ACCOUNT_CHANGE_NAME = 0x80000002,
    NET_TRANS_ACCOUNT_RESEND_EMAIL = 0x80000003,
    NET_TRANS_ACCOUNT_RESET_PASS = 0x80000004,
    NET_TRANS_ACCOUNT_CHANGE_PASS = 0x80000005,
    NET_TRANS_AUTH_DATA = 0x80000007,
    NET_TRANS_CHARACTER_DELETE = 0x8000000C,
    NET_TRANS_CHARACTER_SELECT = 0x80000011,
    NET_TRANS_CHARACTER_CREATE = 0x80000012,
    NET_TRANS_CHARACTER_RENAME = 0x80000013, // also the paid rename
    NET_TRANS_FRIEND = 0x80000016,           // add and update
    NET_TRANS_FRIEND_RENAME = 0x80000018,
    NET_TRANS_SHOP_INIT = 0x8000001C,
    NET_TRANS_SHOP_CATALOG = 0x8000001D,
    NET_TRANS_SHOP_CHECKOUT = 0x8000001E,
    NET_TRANS_SHOP_END = 0x80000021,
    NET_TRANS_SHOP_PROMOTION_BITS = 0x80000022,
    NET_TRANS_DISTRICT_COUNTS = 0xC000000E,
    NET_TRANS_GAME_REQUEST = 0xC000000F,
    NET_TRANS_GAME_CONNECT = 0xC0000010,
};

enum : unsigned {
    NET_ERROR_NONE = 0,
    NET_ERROR_CANCELLED = 1,
    NET_ERROR_SESSION_LOST = 7, // the connection was lost, or the session changed under the request
    NET_ERROR_SHOP_CATALOG_FULL = 10,
    NET_ERROR_SESSION_ENDED = 14, // the server ended the session: NET_EVENT_SESSION follows
    NET_ERROR_NO_AUTH_ADDRESS = 26,
    NET_ERROR_AUTH_UNREACHABLE = 58,
    // The web portal's; its other failures pass on the portal's own code (48, 52, 58 or the server's).
    NET_ERROR_PORTAL_SERVER = 242, // the portal's code 42
    NET_ERROR_PORTAL_ANSWER = 243, // a missing element, an unknown value or a malformed answer
    NET_ERROR_PORTAL_NO_ACCOUNT = 244,
    NET_ERROR_PORTAL_ACCOUNTS = 245, // more than one game account
    NET_ERROR_PORTAL_NONE = 248,     // no portal layer
    NET_ERROR_PORTAL_LIST = 249,     // the game-account list could not be had
    NET_ERROR_PLATFORM_LINK_ENDED = 253,
    NET_ERROR_SAVED_LOGIN_NONE = 254,
    NET_ERROR_SAVED_LOGIN_WRITE = 255,
    NET_ERROR_SAVED_LOGIN_DELETE = 256,
};

// EVENT_MSG message ids of the network client's results and notices for the UI.
enum : unsigned {
    NET_EVENT_AUTH_READY = 10,          // u32 announced value: the authentication session is ready
    NET_EVENT_LOGIN = 14,               // NetLoginResult
    NET_EVENT_ACCOUNT_STATE = 15,       // u32 account state value, during the log-in
    NET_EVENT_ACCOUNT_CHANGE_NAME = 16, // NetChangeNameResult
    NET_EVENT_ACCOUNT_RESEND_EMAIL = 17,
    NET_EVENT_ACCOUNT_RESET_PASS = 18, // NetAccountResult
    NET_EVENT_ACCOUNT_CHANGE_PASS = 19,
    NET_EVENT_AUTH_DATA = 21,
    NET_EVENT_DISTRICT_COUNTS = 27, // NetDistrictResult
    NET_EVENT_GAME_REQUEST = 29,    // NetGameRequestResult
    NET_EVENT_GAME_CONNECT = 30,    // NetGameConnectResult
    NET_EVENT_GAME_CLOSED = 31,     // u32 game error: an established game connection closed
    NET_EVENT_CHARACTER_DELETE = 33,
    NET_EVENT_CHARACTER_SELECT = 35,
    NET_EVENT_CHARACTER_CREATE = 36,
    NET_EVENT_CHARACTER_RENAME = 37, // NetRenameResult
    NET_EVENT_FRIEND = 38,           // NetFriendResult
    NET_EVENT_FRIEND_RENAME = 39,
    NET_EVENT_PLAYER_INFO = 40,          // NetPlayerInfo, from server message 32
    NET_EVENT_PLAYER_INFO_OTHER = 41,    // NetPlayerInfo, from server message 33
    NET_EVENT_SESSION = 43,              // u32: a character is current and the session is logged in
    NET_EVENT_PLAYER_NOTICE = 44,        // NetPlayerNotice
    NET_EVENT_PLAYER_TEXT = 45,          // NetPlayerText
    NET_EVENT_SERVER_TEXT = 46,          // NetServerText
    NET_EVENT_ACCOUNT_RECORD = 48,       // the 16-byte id of a record just added
    NET_EVENT_ACCOUNT_RECORDS = 50,      // u32 number of account records
    NET_EVENT_BLOB_DONE = 51,            // none: the blob transfer ended, stored or not
    NET_EVENT_SHOP_INIT = 55,            // u32 error
    NET_EVENT_SHOP_CATALOG = 56,         // NET_SHOP_CATALOG_BYTES: the catalog record
    NET_EVENT_SHOP_CHECKOUT = 59,        // NetShopCheckoutResult
    NET_EVENT_SHOP_END = 62,             // u32 error
    NET_EVENT_PING_SAMPLE = 162,         // none: NetGameClientGetPing has a new sample
    NET_EVENT_SHOP_PROMOTION_BITS = 193, // NetShopPromotionResult
    NET_EVENT_CHARACTER_PAID_RENAME = 203,
    NET_EVENT_PORTAL_SECOND_FACTOR = 205, // u32 kind: the portal asks for a second factor of this kind
    NET_EVENT_PLATFORM_LINK_END = 209,    // NET_PLATFORM_LINK_BYTES: u32 NET_ERROR_PLATFORM_LINK_ENDED, zeros
    NET_EVENT_SAVED_LOGIN_READ = 210,     // NetSavedLogin
    NET_EVENT_SAVED_LOGIN_WRITE = 211,    // u32 error
    NET_EVENT_SAVED_LOGIN_DELETE = 212,   // u32 error
    NET_EVENT_PLATFORM_TICKET = 213,      // u32 error: the platform's session ticket arrived (0) or failed
};

constexpr unsigned NET_ACCOUNT_NAME_CHARS = 64;
constexpr unsigned NET_CHARACTER_NAME_CHARS = 20;
constexpr unsigned NET_CHARACTER_SUMMARY_BYTES = 64;
constexpr unsigned NET_CHARACTER_SLOTS_BASE = 4; // every account's slots; the servers send no count of their own
constexpr unsigned NET_AUTH_DATA_BYTES = 2048;
constexpr unsigned NET_TEXT_CHARS = 256;
constexpr unsigned NET_PASSWORD_CHARS = 101;
constexpr unsigned NET_LOGIN_LIST_BYTES = 200;
constexpr unsigned NET_DISTRICTS = 11;
constexpr unsigned NET_TERRITORY_CURRENT = 0xFFFFFFFD; // a game request's territory: the current one
constexpr unsigned NET_LANGUAGES = 11;
constexpr unsigned NET_PLATFORM_LINK_BYTES = 28;

// Results: the u32 error, the request's inputs, then what the server answered.
struct NetLoginResult {
    uint32_t error;
    uint32_t accountState; // server message 20
    // The log-in result (server message 17).
    uint32_t homeTerritory;
    uint32_t accountKind;
    uint8_t resultData[2][8];
    uint8_t gameKey[16]; // presented in every game-connection preamble
    uint8_t characterId[16];
    uint32_t counter;
    uint16_t listBytes;
    uint8_t resultFlag;
    uint8_t zero;
    uint8_t list[NET_LOGIN_LIST_BYTES];
    uint32_t eulaVersion; // the user agreement's version the account accepted
    char16_t characterName[NET_CHARACTER_NAME_CHARS];
    // What the error boxes show of a refused log-in, in their order. The server's spelling of the account (server
    // message 4), else the name logged in with.
    char16_t accountName[NET_ACCOUNT_NAME_CHARS];
    IoAddress serverAddress; // server message 8
    uint32_t territory;      // server message 8
    // No server message carries them: zero, so the boxes show no diagnostic suffix.
    int16_t diagnostic0;
    uint16_t diagnostic1, diagnostic2;
    int16_t diagnostic3;
    // Server message 27's two values: for a refused log-in the duration of the ban in minutes and its kind.
    uint32_t durationMinutes;
    uint32_t durationKind;
};
static_assert(sizeof(NetLoginResult) == 488);

struct NetChangeNameResult {
    uint32_t error;
    char16_t newName[NET_ACCOUNT_NAME_CHARS];
    char16_t oldName[NET_ACCOUNT_NAME_CHARS];
};
static_assert(sizeof(NetChangeNameResult) == 260);

// Password reset and change.
struct NetAccountResult {
    uint32_t error;
    char16_t accountName[NET_ACCOUNT_NAME_CHARS];
};
static_assert(sizeof(NetAccountResult) == 132);

struct NetCharacterDeleteResult {
    uint32_t error;
    char16_t name[NET_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(NetCharacterDeleteResult) == 44);

struct NetCharacterSelectResult {
    uint32_t error;
    char16_t name[NET_CHARACTER_NAME_CHARS];
    uint8_t characterId[16];
    uint32_t values[2];
    uint8_t resultData[2][8];
    uint32_t counter;
    IoAddress serverAddress; // of a refusal that names its server (server message 8); the error boxes show it
};
static_assert(sizeof(NetCharacterSelectResult) == 112);

struct NetCharacterCreateResult {
    uint32_t error;
    char16_t inCharacterName[NET_CHARACTER_NAME_CHARS];
    uint32_t inCharacterBytes;
    uint8_t inCharacterData[NET_CHARACTER_SUMMARY_BYTES];
};
static_assert(sizeof(NetCharacterCreateResult) == 112);

// Both renames.
struct NetRenameResult {
    uint32_t error;
    char16_t oldName[NET_CHARACTER_NAME_CHARS];
    char16_t newName[NET_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(NetRenameResult) == 84);

// Both friend requests: the list type or state, the friend's id and name, and the character's own name. A
// friend result of the server (message 10) replaces all four, the own name with nothing.
struct NetFriendResult {
    uint32_t error;
    uint32_t value;
    uint8_t friendId[16];
    char16_t friendName[NET_CHARACTER_NAME_CHARS];
    char16_t characterName[NET_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(NetFriendResult) == 104);

struct NetFriendRenameResult {
    uint32_t error;
    uint8_t friendId[16];
    char16_t alias[NET_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(NetFriendRenameResult) == 60);

struct NetDistrictResult {
    uint32_t error;
    uint32_t query[3];
    uint32_t counts[NET_DISTRICTS];
    uint32_t total; // of every count, also those of indexes past the table
};
static_assert(sizeof(NetDistrictResult) == 64);

struct NetGameRequestResult {
    uint32_t error;
    uint32_t type;
    uint32_t territory;
    uint32_t values[3]; // a, b, c
    uint32_t replyValues[2];
    IoAddress address; // the game server's
    uint32_t replyValue;
    uint8_t key[16];
    uint32_t zero[2];
};
static_assert(sizeof(NetGameRequestResult) == 84);

struct NetGameConnectResult {
    uint32_t error;
    uint32_t values[2]; // a, b
    IoAddress address;
    uint32_t moreValues[3]; // c, d, e
};
static_assert(sizeof(NetGameConnectResult) == 48);

// Notices of the authentication server.
struct NetPlayerInfo {
    char16_t name[NET_CHARACTER_NAME_CHARS];
    uint32_t values[4];
};
static_assert(sizeof(NetPlayerInfo) == 56);
struct NetPlayerNotice {
    uint32_t value;
    uint8_t id[16];
    char16_t names[2][NET_CHARACTER_NAME_CHARS];
};
static_assert(sizeof(NetPlayerNotice) == 100);
struct NetPlayerText {
    uint32_t value;
    char16_t name[NET_CHARACTER_NAME_CHARS];
    char16_t text[NET_TEXT_CHARS];
};
static_assert(sizeof(NetPlayerText) == 556);

// Two values and two texts that a server sent for the UI, each text zero-padded.
constexpr unsigned NET_SERVER_TEXT_CHARS = 512;
struct NetServerText {
    uint32_t values[2];
    char16_t texts[2][NET_SERVER_TEXT_CHARS];
};
static_assert(sizeof(NetServerText) == 2056);

struct NetSavedLogin {
    uint32_t error;
    char16_t userName[NET_ACCOUNT_NAME_CHARS];
    char16_t password[NET_PASSWORD_CHARS];
};
static_assert(sizeof(NetSavedLogin) == 336);

// The store's catalog, as event 56 carries it: u32 error, currency, discount flag, item count (at most 128), the
// items' values, then twelve arrays of one float per item (the three 16-byte fields of an item, four floats
// each, array 4 * field + value), and the text of the last item.
constexpr unsigned NET_SHOP_ITEMS = 128;
constexpr unsigned NET_SHOP_CATALOG_BYTES = 10768;
constexpr unsigned NET_SHOP_CATALOG_COUNT = 12;
constexpr unsigned NET_SHOP_CATALOG_VALUES = 16;
constexpr unsigned NET_SHOP_CATALOG_FLOATS = 528;
constexpr unsigned NET_SHOP_CATALOG_TEXT = 6800;
constexpr unsigned NET_SHOP_TEXT_CHARS = 16;

// The store reads the words at their byte offsets: the currency at 8, the amounts at 16 to 32. No server message
// carries the amounts: they stay 0.
struct NetShopCheckoutResult {
    uint32_t error;
    uint32_t status;   // server message 28
    uint32_t currency; // the request's
    uint32_t zero;
    float amounts[5];
};
static_assert(sizeof(NetShopCheckoutResult) == 36);

struct NetShopPromotionResult {
    uint32_t error;
    uint32_t bits;
};

// What the character queries give.
struct NetCharacter {
    uint32_t state; // 0, or NET_CHARACTER_DELETED once a deletion was accepted
    uint32_t summaryBytes;
    uint8_t id[16];
    char16_t name[NET_CHARACTER_NAME_CHARS];
    uint8_t summary[NET_CHARACTER_SUMMARY_BYTES];
    uint32_t value;
};
static_assert(sizeof(NetCharacter) == 132);
constexpr uint32_t NET_CHARACTER_DELETED = 3600;

struct NetAccountRecord {
    uint8_t id[16];
    uint32_t value;
    uint64_t fileTime;
    char16_t names[2][NET_CHARACTER_NAME_CHARS];
    char16_t text[NET_TEXT_CHARS];
};
static_assert(sizeof(NetAccountRecord) == 624);

// Start and end. The address is "a.b.c.d[:port]" (port 6112 when none is given); a valid one becomes the only
// authentication server, also across a change of selection.
void NetGameClientSetAuthServer(const char16_t* address);
// False when the client cannot start (the platform layer needs administrator rights).
bool NetGameClientInit(unsigned clientPort);
uint32_t NetGameClientGetStartMarker(); // all ones until NetGameClientInit succeeded, then 0
// Also without NetGameClientInit: then it only drops what was queued.
void NetGameClientShutdown();
// At exit, before the shutdown and with the UI gone: the requests still queued (what leaving the game stored) go
// out and wait for their answers, for up to ms; those left are logged and dropped by the shutdown.
void NetGameClientFinishRequests(unsigned ms);
// Per frame, with the tuning setting "MsgQueueFlushMs": sets the message queue's interval and writes out the
// gathered messages once a flush is due.
void NetGameClientFlushMessages(unsigned flushMs);

// Cancels the transactions of the code's type (the low 16 bits); code 1 also cancels the web-portal request.
void NetGameClientCancel(uint32_t code);
// Cancels everything, leaves the game and forgets the account.
void NetGameClientLogout();

// Account requests.
void NetGameClientAccountChangeName(const char16_t* newName, const char16_t* password);
void NetGameClientAccountResendEmail();
void NetGameClientAccountResetPass(const char16_t* accountName);
void NetGameClientAccountChangePass(const char16_t* oldPassword, const char16_t* newPassword);
// The account's preference blob, at most NET_AUTH_DATA_BYTES. False while the log-in has not delivered the
// stored blob yet; true without a request when it equals the blob stored or on its way.
bool NetGameClientSetAuthData(unsigned bytes, const void* data);
// The blob as last set or received; fatal before the log-in delivered it.
void NetGameClientGetAuthData(TArray<uint8_t>* array);

// Character requests.
void NetGameClientCharacterDelete(const char16_t* name);
void NetGameClientCharacterSelect(const char16_t* name);
void NetGameClientCharacterCreate(const char16_t* name, const uint8_t id[16], unsigned summaryBytes,
                                  const void* summary);
void NetGameClientCharacterRename(const char16_t* oldName, const char16_t* newName);
void NetGameClientCharacterPaidRename(const char16_t* oldName, const char16_t* newName);

// Friend requests.
void NetGameClientFriendAdd(const char16_t* characterName, const char16_t* friendName, unsigned listType);
void NetGameClientFriendUpdate(const uint8_t friendId[16], const char16_t* name, unsigned state);
void NetGameClientFriendRename(const uint8_t friendId[16], const char16_t* alias);

// Districts and games. The values are sent as given; a game request's character becomes the current one.
void NetGameClientDistrictCounts(unsigned a, unsigned b, unsigned c);
void NetGameClientGameRequest(unsigned type, unsigned a, unsigned b, unsigned territory, const char16_t* characterName,
                              const uint8_t characterId[16], const uint8_t key[16], unsigned c);
void NetGameClientGameRequestDefault();
void NetGameClientGameConnect(unsigned a, unsigned b, const IoAddress* address, unsigned c, unsigned d, unsigned e);

// Queries. A missing character gives false and a zeroed entry; name null is the current character.
bool NetGameClientGetCharacterByIndex(unsigned index, NetCharacter* entry);
bool NetGameClientGetCharacter(const char16_t* name, NetCharacter* entry);
bool NetGameClientGetAccountRecord(const uint8_t id[16], NetAccountRecord* record);
void NetGameClientGetAccountName(char16_t* buffer, unsigned chars);
// The install id: a GUID kept in the archive, drawn anew when the computer's name changes.
void NetGameClientGetClientId(uint8_t guid[16]);
unsigned NetGameClientGetTerritory();
unsigned NetGameClientGetHomeTerritory(); // the account's territory received at login
// The account's character slots: the base slots, or as many as it has characters.
unsigned NetGameClientGetCharacterSlots();
// -1 before the authentication server's first message and with its error pending, else 0 with the territory it
// reported (event 10).
int NetGameClientGetServerTerritory(unsigned* territory);
void NetGameClientSetTerritory(unsigned territory);
// Also called NetGameClientGetLoginProvider.
unsigned NetGameClientGetLoginKind(); // 1 through the provider "Portal", else 2
// Also called NetGameClientGetAccountType.
unsigned NetGameClientGetAccountKind();
unsigned NetGameClientGetCounter();
void NetGameClientIncrementCounter();
// 0 with the value that the ready session announced, else the authentication error and the value -1.
int NetGameClientGetAnnounced(unsigned* value);
// 0 with a ready session; -1 while connecting; else NET_ERROR_NO_AUTH_ADDRESS or NET_ERROR_AUTH_UNREACHABLE.
int NetGameClientAuthError();
bool NetGameClientHasSession();      // a character is current and the session is logged in
bool NetGameClientIsAuthConnected(); // the authentication session is up and ready
// The friends service answers: an account is named and its session is logged in (NET_EVENT_SESSION tells changes).
bool NetGameClientFriendServiceReady();
bool NetGameClientGetBlobPending();
// The newest round-trip sample of the game server and the average of the up to 10 latest; 0 and 0 before any.
void NetGameClientGetPing(unsigned* last, unsigned* average);
void NetGameClientGetServerPerf(unsigned* a, unsigned* b);
void NetGameClientSetServerPerf(unsigned a, unsigned b);
// 1 unless the installation check's menu chose to go on from here without updating; the check sets it.
unsigned NetGameClientGetInstallFlag();
void NetGameClientSetInstallFlag(unsigned flag);

// Direct sends, no transaction. Language 0-10, remembered for every later session.
void NetGameClientSetLanguage(unsigned language);
void NetGameClientSetPlayerStatus(unsigned status);
// Both send only with a ready session, and return the authentication error.
int NetGameClientSendCommand(const char16_t* text);
int NetGameClientSendDialogChoice(unsigned choice);

// The web-portal log-in; its result is event 14 (the portal's failures included), or event 205 when the portal
// asks for a second factor. Name and password null: the token of the stored game account alias. Character null:
// the current one, and the first listed becomes current.
void NetGameClientPortalLogin(const char16_t* name, const char16_t* password, const char16_t* characterName);
// With the platform's ticket; flag 0 lets the portal create the account. Name null: the platform's user id.
void NetGameClientPlatformLogin(unsigned flag, const char16_t* name);
// Ends the platform's account link: event NET_EVENT_PLATFORM_LINK_END. Needs the platform's ticket.
void NetGameClientPlatformLinkEnd();
void NetGameClientPortalAliasLogin(const char16_t* alias);
void NetGameClientPortalLoginSecondary(const char16_t* code, bool allowlist);
// The portal's game accounts of the last list, valid until the next.
void NetGameClientGetPortalAccounts(const char16_t* const** list, unsigned* count);
void GcPortalHook();
// Asks the authentication session for its pending error; nothing more (the guild client, once it is loaded).
void GcAuthCheckError();

// The store.
void NetGameClientShopInit();
void NetGameClientShopCatalog();
void NetGameClientShopCheckout(unsigned count, const uint32_t* itemIds, const uint32_t* prices, unsigned currency);
void NetGameClientShopEnd();
void NetGameClientShopPromotionBits();

// The saved login in the system's credential store; the results arrive as events 210 to 212.
void NetGameClientSavedLoginRead();
void NetGameClientSavedLoginWrite(const char16_t* userName, const char16_t* password);
void NetGameClientSavedLoginDelete();
