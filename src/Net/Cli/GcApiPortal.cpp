// The network client's side of the web-portal log-in: the API calls that start it and the handler of the
// portal's notifications, which ends in the authentication server's log-in transaction. UI thread.
#include "Base/Os/OsCred.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Cli/Linux/GcPlatform.h"

namespace {

using IGc::account;

// Every request type except leaving a game, which a new log-in must not cut short.
constexpr uint32_t GC_TRANS_ALL_BUT_LEAVE = ~GC_TRANS_LEAVE_GAME;
constexpr unsigned GC_PROVIDER_CHARS = 32;
constexpr unsigned GC_PORTAL_NAME_BYTES = 128;
// The one portal code that is translated to an error of the client's own; others are passed on as
// they are.
constexpr uint16_t GC_PORTAL_SERVER_ERROR = 42;

// What must outlast a single call. The portal answers through notifications, and the final request
// is put together from these fields when the token arrives.
struct PortalLogin {
    char16_t name[NET_ACCOUNT_NAME_CHARS];
    char16_t password[NET_PASSWORD_CHARS];
    char16_t characterName[NET_CHARACTER_NAME_CHARS];
    bool noCharacter;
    // The game account chosen last. It outlives the log-in, so a later one can ask for a token
    // without a name and password.
    char16_t alias[NET_ACCOUNT_NAME_CHARS];
    char16_t provider[GC_PROVIDER_CHARS];
};
PortalLogin s_login;

// Indexed by the code less PORTAL_NOTIFY_MIGRATE_ACCOUNT, so the order must follow the codes
// without a gap.
const char* const s_notifyNames[] = {
    "PORTAL_NOTIFY_MIGRATE_ACCOUNT",
    "6",
    "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE",
    "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
    "PORTAL_NOTIFY_AUTH_PORTAL_ID",
    "PORTAL_NOTIFY_REGISTER_PHONE",
    "PORTAL_NOTIFY_AUTHZ_REQUEST",
    "PORTAL_NOTIFY_GRANT_AUTHZ",
    "PORTAL_NOTIFY_DENY_AUTHZ",
    "PORTAL_NOTIFY_WHITELIST_IP",
    "PORTAL_NOTIFY_PRESENCE_WHISPER",
    "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK",
};

// The log-in is over: the password is not kept past it.
void LoginEnded() {
    // Only the password is wiped; the names, alias and provider stay for the next log-in.
    OsZeroSecure(s_login.password, sizeof s_login.password);
}

void PostFailure(unsigned error) {
    // A failure ends the log-in like a success does, so the password goes here too, before the
    // event tells the caller.
    LoginEnded();
    NetLoginResult result = {};
    result.error = error;
    GcConnPost(NET_EVENT_LOGIN, &result, sizeof result);
}

void RememberCharacter(const char16_t* characterName) {
    // A null name sets the flag, yet the account's current character is still copied, so the
    // request carries both.
    s_login.noCharacter = !characterName;
    StrCopy(s_login.characterName, characterName ? characterName : account.characterName, NET_CHARACTER_NAME_CHARS);
}

void OnTokenAnswer(const GcPortalToken* answer) {
    if (answer->error.code) {
        LogMsgA(LOG_TYPE_ERROR, "Portal login failure");
        // The portal's own code is passed on unchanged.
        return PostFailure(answer->error.code);
    }
    GcLoginRequest request = {};
    MemCopy(request.userId, GcPortalGetUserId(), sizeof request.userId);
    MemCopy(request.token, answer->token, sizeof request.token);
    StrCopy(request.provider, s_login.provider, GC_PROVIDER_CHARS);
    StrCopy(request.accountName, s_login.name, NET_ACCOUNT_NAME_CHARS);
    StrCopy(request.characterName, s_login.characterName, NET_CHARACTER_NAME_CHARS);
    request.noCharacter = s_login.noCharacter;
    // The request carries the token and no password, so the password can go before the server's
    // log-in begins.
    LoginEnded();
    GcTransLogin(&request);
}

void OnAccounts(const GcPortalAccounts* accounts) {
    if (!accounts->count) {
        LogMsgA(LOG_TYPE_ERROR, "No Vd1 account associated with this portal account");
        // An empty list has two causes: the query failed, or the portal account owns no game
        // account.
        return PostFailure(accounts->error ? NET_ERROR_PORTAL_LIST : NET_ERROR_PORTAL_NO_ACCOUNT);
    }
    // There must be exactly one account, because nothing here lets the player choose between
    // several.
    if (accounts->count > 1) {
        LogMsgA(LOG_TYPE_ERROR, "Too many Vd1 accounts associated with this portal account (n=%u)", accounts->count);
        return PostFailure(NET_ERROR_PORTAL_ACCOUNTS);
    }
    StrCopy(s_login.alias, accounts->list[0], NET_ACCOUNT_NAME_CHARS);
    GcPortalRequestToken(s_login.alias);
}

void GcPortalNotify(unsigned code, unsigned, const void* data) {
    // A log-in runs through these in turn: LOGIN asks for the game accounts, GAME_ACCOUNTS picks
    // the one and asks for its token, and TOKEN starts the server's log-in. An error at any of
    // these steps posts a failure.
    switch (code) {
    case PORTAL_NOTIFY_LOGIN: {
        const GcPortalError* error = (const GcPortalError*)data;
        if (error->code)
            return PostFailure(error->code == GC_PORTAL_SERVER_ERROR ? (unsigned)NET_ERROR_PORTAL_SERVER : error->code);
        return GcPortalRequestGameAccounts();
    }
    case PORTAL_NOTIFY_SECOND_FACTOR: {
        const GcPortalError* error = (const GcPortalError*)data;
        if (error->code) return PostFailure(error->code);
        // Without an error the server field tells which kind of second factor is wanted. The
        // log-in then waits for NetGameClientPortalLoginSecondary.
        uint32_t kind = error->server;
        GcConnPost(NET_EVENT_PORTAL_SECOND_FACTOR, &kind, sizeof kind);
        return;
    }
    case PORTAL_NOTIFY_TOKEN: return OnTokenAnswer((const GcPortalToken*)data);
    case PORTAL_NOTIFY_GAME_ACCOUNTS: return OnAccounts((const GcPortalAccounts*)data);
    case PORTAL_NOTIFY_IGNORED: return;
    default: {
        // The code is checked against both ends of the name table before it is used as an index.
        bool named = code >= PORTAL_NOTIFY_MIGRATE_ACCOUNT && code < PORTAL_NOTIFIES;
        LogMsgA(LOG_TYPE_ERROR, "Unknown PortalNotify code = %s",
                named ? s_notifyNames[code - PORTAL_NOTIFY_MIGRATE_ACCOUNT] : "PORTAL_NOTIFY_UNKNOWN_CODE");
        // A notification that is not handled also ends the log-in, so the caller is not left
        // waiting.
        PostFailure(NET_ERROR_PORTAL_ANSWER);
    }
    }
}

// False (with event 14) without a portal layer.
bool PortalStart(const char16_t* characterName) {
    // Older requests are cancelled and run out first, so their results come before anything of the
    // new log-in.
    GcTransCancelAll(GC_TRANS_ALL_BUT_LEAVE);
    GcTransRun();
    if (!GcPortalIsReady()) {
        PostFailure(NET_ERROR_PORTAL_NONE);
        return false;
    }
    RememberCharacter(characterName);
    GcPortalSetNotify(GcPortalNotify);
    return true;
}

} // namespace

void NetGameClientPortalLogin(const char16_t* name, const char16_t* password, const char16_t* characterName) {
    if (!PortalStart(characterName)) return;
    StrCopy(s_login.provider, u"Portal", GC_PROVIDER_CHARS);
    // Without a name or password the alias from an earlier log-in is used, which skips the
    // password and account steps and goes straight to the token.
    if (!name || !password) return GcPortalRequestToken(s_login.alias);
    StrCopy(s_login.name, name, NET_ACCOUNT_NAME_CHARS);
    StrCopy(s_login.password, password, NET_PASSWORD_CHARS);
    char loginName[GC_PORTAL_NAME_BYTES];
    // One UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair takes 4 for its two
    // units, so three times the length is enough.
    char secret[NET_PASSWORD_CHARS * 3];
    StrToUtf8(loginName, sizeof loginName, s_login.name);
    unsigned secretBytes = StrToUtf8(secret, sizeof secret, s_login.password);
    GcPortalLogin(0, nullptr, loginName, secret, secretBytes);
    // This wipes the converted copy. The one in s_login stays until LoginEnded.
    OsZeroSecure(secret, sizeof secret);
}

// clang-format off
void NetGameClientPlatformLogin(unsigned flag, const char16_t* name) {
    const char* authToken = GcPlatformGetAuthTicket();
    // The platform must have delivered its ticket before this is called.
    ASSERT(authToken);
    // No character is given, so the request will be marked as having none.
    if (!PortalStart(nullptr)) return;
    StrCopy(s_login.provider, GcPlatformGetName(), GC_PROVIDER_CHARS);
    char loginName[GC_PORTAL_NAME_BYTES];
    if (name) {
        StrToUtf8(loginName, sizeof loginName, name);
        StrCopy(s_login.name, name, NET_ACCOUNT_NAME_CHARS);
    } else {
        // Without a name the platform's user id serves as one, and it is converted back so that
        // s_login.name agrees with what the portal is sent.
        StrCopyA(loginName, GcPlatformGetUserId(), sizeof loginName);
        StrFromUtf8(s_login.name, NET_ACCOUNT_NAME_CHARS, loginName);
    }
    char provider[GC_PROVIDER_CHARS * 3];
    StrToUtf8(provider, sizeof provider, s_login.provider);
    // With flag 0 the portal is told not to create an account for an unknown user.
    unsigned flags = PORTAL_LOGIN_NO_SYNC | (flag ? 0u : (unsigned)PORTAL_LOGIN_NO_CREATE);
    // The platform's ticket takes the place of the password.
    GcPortalLogin(flags, provider, loginName, authToken, StrLenA(authToken));
}
// clang-format on

// clang-format off
void NetGameClientPlatformLinkEnd() {
    const char* authToken = GcPlatformGetAuthTicket();
    ASSERT(authToken);
    uint8_t result[NET_PLATFORM_LINK_BYTES] = {};
    // The error code fills the first four bytes, lowest byte first, and the rest of the answer
    // stays zero.
    WriteLe32(result, NET_ERROR_PLATFORM_LINK_ENDED);
    GcConnPost(NET_EVENT_PLATFORM_LINK_END, result, sizeof result);
}
// clang-format on

void NetGameClientPortalAliasLogin(const char16_t* alias) {
    // The provider and character name are not set here, so the request uses what an earlier log-in
    // left. Other requests are not cancelled either.
    StrCopy(s_login.alias, alias, NET_ACCOUNT_NAME_CHARS);
    GcPortalSetNotify(GcPortalNotify);
    GcPortalRequestToken(s_login.alias);
}

void NetGameClientPortalLoginSecondary(const char16_t* code, bool allowlist) {
    LogMsgA(LOG_TYPE_PERF, "NetGameClientPortalLoginSecondary");
    // The handler is set again before the code is sent, so the answer continues the log-in that is
    // waiting in s_login.
    GcPortalSetNotify(GcPortalNotify);
    GcPortalLoginSecondary(code, allowlist);
}

void NetGameClientGetPortalAccounts(const char16_t* const** list, unsigned* count) {
    GcPortalGetAccounts(list, count);
}

void GcPortalHook() {}
