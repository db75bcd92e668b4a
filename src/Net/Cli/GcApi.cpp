// The network client's start and end, the account state that the log-in and the replies fill, its queries, and
// the requests that need no answer.
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsCred.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/Event.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Net/Cli/Linux/GcWeb.h"
#include "Net/Msg/Msg.h"
#include "Param/Param.h"

// Brings the network client up and down and answers questions about the account it serves.
// NetGameClientInit builds the message queue, the platform layer, the commands, the connections
// and the servers in that order, and NetGameClientShutdown takes them down again once outstanding
// requests are gone. The log-in and server replies fill the shared account state, which the
// getters read and GcApiClearAccount empties at start, log-out and end. Results from the platform
// and the credential store come in through callbacks, which post them as events. Senders that need
// a working server ask NetGameClientAuthError first.
IGc::AccountState IGc::account;

namespace {

using IGc::account;
using IGc::auth;

constexpr unsigned GC_AUTH_DEFAULT_PORT = 6112;
// As a type for GcTransCancelAll this has every bit set, so log-out leaves no kind of request out.
constexpr uint32_t GC_TRANS_ALL = 0xFFFFFFFF;
// The log-in request's type without its other bits, so it can be compared with a masked cancel
// code.
constexpr unsigned GC_CANCEL_PORTAL_TYPE = NET_TRANS_LOGIN & GC_TRANS_TYPE_MASK;
constexpr unsigned NET_EVENT_PLATFORM_SESSION = 213;
constexpr uint32_t GC_PLATFORM_SESSION_FAILED = 250;

// Guards against a second start and lets shutdown and the final wait be called when the client
// never came up.
bool s_initialised;
// What the platform layer loaded, to be freed at the end.
bool s_steam;
bool s_gles;
bool s_openAl;
// Left by the installation check: 0 once the install menu chose to go on from here instead.
unsigned s_installFlag = 1;

void OnPlatformSession(const GcPlatformRecord* record, void*) {
    // A record without a ticket is what marks the session as failed.
    uint32_t error = record->ticket ? 0 : GC_PLATFORM_SESSION_FAILED;
    GcConnPost(NET_EVENT_PLATFORM_SESSION, &error, sizeof error);
}

void PlatformFree() {
    // The web and portal parts are closed whatever was loaded. The flags tell which libraries to
    // free, so this also works after a start that stopped halfway.
    GcWebClose();
    GcPortalShutdown();
    if (s_steam) GcPlatformSteamShutdown();
    if (s_gles) GcPlatformFreeGlesLibraries();
    if (s_openAl) GcPlatformFreeOpenAl();
    // Clearing the flags keeps a second call from freeing the same library twice.
    s_steam = s_gles = s_openAl = false;
}

// The platform layer; false when one of its loaders needs an elevated restart.
bool PlatformInit() {
    GcPlatformWriteLicenseFile();
    GcPortalWebInit(ParamGetString(PARAM_PORTAL));
    // Each loader may set this. Once it is set the later loaders are skipped, and
    // NetGameClientInit undoes what was already loaded.
    bool needsAdmin = false;
    s_steam = GcPlatformSteamInit(&needsAdmin, OnPlatformSession, nullptr);
    if (!needsAdmin && ParamGetFlag(PARAM_GLES)) s_gles = GcPlatformLoadGlesLibraries(&needsAdmin);
    // OpenAL is loaded unless its parameter forbids it, while the GLES libraries are loaded only
    // on request.
    if (!needsAdmin && !ParamGetFlag(PARAM_SME)) s_openAl = GcPlatformLoadOpenAl(&needsAdmin);
    return !needsAdmin;
}

void OnSavedLoginRead(const OsCredLogin* login, void*) {
    NetSavedLogin result = {};
    // No stored login is reported as an error in the same event, with both strings left empty.
    if (login) {
        StrCopy(result.userName, login->userName, NET_ACCOUNT_NAME_CHARS);
        StrCopy(result.password, login->password, NET_PASSWORD_CHARS);
    } else {
        result.error = NET_ERROR_SAVED_LOGIN_NONE;
    }
    GcConnPost(NET_EVENT_SAVED_LOGIN_READ, &result, sizeof result);
    // The local copy holds the password in plain text, so it is wiped after posting. A plain clear
    // of a variable about to go out of scope could be optimised away.
    OsZeroSecure(&result, sizeof result);
}

void OnSavedLoginWritten(unsigned result, void*) {
    // A result other than zero means success here, the reverse of the error code that is posted.
    uint32_t error = result ? NET_ERROR_NONE : NET_ERROR_SAVED_LOGIN_WRITE;
    GcConnPost(NET_EVENT_SAVED_LOGIN_WRITE, &error, sizeof error);
}

void OnSavedLoginDeleted(unsigned result, void*) {
    uint32_t error = result ? NET_ERROR_NONE : NET_ERROR_SAVED_LOGIN_DELETE;
    GcConnPost(NET_EVENT_SAVED_LOGIN_DELETE, &error, sizeof error);
}

} // namespace

void GcApiClearAccount() {
    // An empty character name is enough to make NetGameClientHasSession false. The account name
    // and both territories are not touched by this function.
    account.characterName[0] = 0;
    MemZero(account.characterId, sizeof account.characterId);
    account.characters.Free();
    account.records.Free();
    // Back to pending, so NetGameClientGetAuthData must not be called until an answer has replaced
    // this value.
    account.authDataError = GC_AUTH_DATA_PENDING;
    account.authData.Free();
    account.authDataStored.Free();
    account.loginKind = 0;
    account.accountKind = 0;
    account.accountState = 0;
    account.counter = 0;
    MemZero(account.gameKey, sizeof account.gameKey);
    MemZero(account.serverPerf, sizeof account.serverPerf);
}

void GcApiPostSession() {
    uint32_t flag = NetGameClientHasSession();
    GcConnPost(NET_EVENT_SESSION, &flag, sizeof flag);
}

void NetGameClientSetAuthServer(const char16_t* address) {
    IoAddress addr;
    // An address that can't be parsed switches the command-line choice off and leaves the address
    // list alone.
    if (!IoAddrFromString(&addr, address, GC_AUTH_DEFAULT_PORT)) {
        GcConnSetAuthCommandLine(false);
        return;
    }
    LogMsgA(LOG_TYPE_PERF, "AuthSrv (%S)", address);
    GcConnSetAuthAddresses(&addr, 1);
    GcConnSetAuthCommandLine(true);
}

bool NetGameClientInit(unsigned clientPort) {
    ASSERT(!s_initialised);
    // The queue comes before the platform layer, whose session callback may already post, and it
    // is destroyed after that layer on both ways out.
    GcMsgQueueCreate();
    if (!PlatformInit()) {
        PlatformFree();
        GcMsgQueueDestroy();
        return false;
    }
    s_initialised = true;
    // The parameter is on by default; the opposite one on the command line has the last word.
    ParamSetFlag(PARAM_FQDN, 1);
    if (ParamGetFlag(PARAM_NOFQDN)) ParamSetFlag(PARAM_FQDN, 0);
    GcApiClearAccount();
    GcAuthCmdRegister();
    GcGameCmdRegister();
    GcConnInit(clientPort);
    GcSrvInit();
    int territory = InGetTerritory();
    // A negative territory means that none was found and is stored as 0.
    account.territory = account.homeTerritory = territory < 0 ? 0 : (unsigned)territory;
    // The last address has to be loaded before the next line passes it on as the first server to
    // try.
    GcAuthLoadLastAddress();
    GcConnSelectAuth(0, &auth.lastAddress);
    return true;
}

uint32_t NetGameClientGetStartMarker() {
    // 0 stands for a running client and all bits set for one that is not.
    return s_initialised ? 0 : 0xFFFFFFFF;
}

void NetGameClientFinishRequests(unsigned ms) {
    // The wait lasts at most the given milliseconds. What is still queued afterwards is only
    // counted here for the log; NetGameClientShutdown destroys it.
    if (!s_initialised || GcTransFinishAll(ms)) return;
    unsigned count = 0;
    for (GcTrans* trans = IGc::machine.queue.Head(); trans; trans = IGc::machine.queue.Next(trans))
        ++count;
    LogMsgA(LOG_TYPE_ERROR, "Network: %u requests unanswered at exit, dropped", count);
}

void NetGameClientShutdown() {
    // Requests and account data are cleared even if the client never started.
    GcTransDestroyAll();
    GcApiClearAccount(); // its keys and characters outlive no client
    if (!s_initialised) return;
    s_initialised = false;
    MsgQueueFlush(GcMsgQueueGet());
    GcSrvDisconnectAll();
    GcConnShutdown();
    GcSrvDestroyAll();
    GcSrvDispatchLate(); // the connections the servers' last messages hold go too
    // Connections must be idle before the command handlers are unregistered below, as a late
    // message could still need one.
    GcConnWaitIdle();
    GcAuthCmdUnregister();
    GcGameCmdUnregister();
    PlatformFree();
    // The queue goes last, after the parts that post to it.
    GcMsgQueueDestroy();
}

void NetGameClientCancel(uint32_t code) {
    LogMsgA(LOG_TYPE_PERF, "NetGameClientCancel");
    unsigned type = code & GC_TRANS_TYPE_MASK;
    // The portal works outside the request queue, so cancelling a log-in has to stop it
    // separately.
    if (type == GC_CANCEL_PORTAL_TYPE) GcPortalCancel();
    GcTransCancelAll(type);
    GcTransRun();
}

void NetGameClientLogout() {
    GcTransCancelAll(GC_TRANS_ALL);
    GcTransRun();
    // The log-out is sent while the account is still filled in. The session event comes after the
    // clearing, so it reports 0.
    GcAuthCmdSendLogout();
    GcApiClearAccount();
    GcApiPostSession();
}

void NetGameClientGetAuthData(TArray<uint8_t>* array) {
    ASSERT(account.authDataError != GC_AUTH_DATA_PENDING);
    // Earlier contents of the caller's array are replaced, not added to.
    array->SetCount(0);
    array->AddBytes(account.authData.Ptr(), account.authData.Count());
}

bool NetGameClientGetCharacterByIndex(unsigned index, NetCharacter* entry) {
    if (index >= account.characters.Count()) {
        MemZero(entry, sizeof *entry);
        return false;
    }
    *entry = account.characters[index];
    return true;
}

bool NetGameClientGetCharacter(const char16_t* name, NetCharacter* entry) {
    // A null name asks for the current character. If none is found the entry is zeroed, so the
    // caller never reads old data.
    if (const NetCharacter* found = GcApiFindCharacter(name ? name : account.characterName)) {
        *entry = *found;
        return true;
    }
    MemZero(entry, sizeof *entry);
    return false;
}

bool NetGameClientGetAccountRecord(const uint8_t id[16], NetAccountRecord* record) {
    for (unsigned i = 0; i < account.records.Count(); ++i) {
        if (MemCmp(account.records[i].id, id, 16)) continue;
        *record = account.records[i];
        return true;
    }
    // Unlike the character queries, this leaves the caller's record unchanged when the id is
    // unknown.
    return false;
}

void NetGameClientGetAccountName(char16_t* buffer, unsigned chars) {
    ASSERT(buffer);
    StrCopy(buffer, account.accountName, chars);
}

void NetGameClientGetClientId(uint8_t guid[16]) {
    ASSERT(guid);
    MemCopy(guid, GcAuthGetInstallId(), GC_INSTALL_ID_BYTES);
}

unsigned NetGameClientGetTerritory() {
    return account.territory;
}

unsigned NetGameClientGetCharacterSlots() {
    // The base number is a minimum: an account with more characters than that gets one slot for
    // each.
    return account.characters.Count() > NET_CHARACTER_SLOTS_BASE ? account.characters.Count()
                                                                 : NET_CHARACTER_SLOTS_BASE;
}

unsigned NetGameClientGetHomeTerritory() {
    return account.homeTerritory;
}

void NetGameClientSetTerritory(unsigned territory) {
    // The value for the current territory means no change. The home territory is not affected
    // either way.
    if (territory != NET_TERRITORY_CURRENT) account.territory = territory;
}

unsigned NetGameClientGetLoginKind() {
    return account.loginKind;
}

unsigned NetGameClientGetAccountKind() {
    return account.accountKind;
}

unsigned NetGameClientGetCounter() {
    return account.counter;
}

void NetGameClientIncrementCounter() {
    ++account.counter;
}

int NetGameClientAuthError() {
    uint32_t connId;
    return GcAuthCmdQueryServerError(&connId);
}

int NetGameClientGetAnnounced(unsigned* value) {
    int error = NetGameClientAuthError();
    *value = error ? 0xFFFFFFFF : auth.announced;
    return error;
}

int NetGameClientGetServerTerritory(unsigned* territory) {
    // The value is the announced one, or all bits set on failure, and any error is reduced to -1.
    return NetGameClientGetAnnounced(territory) ? -1 : 0;
}

bool NetGameClientIsAuthConnected() {
    return auth.session && auth.session->ready;
}

bool NetGameClientHasSession() {
    // Both are needed: a log-in that has no character selected does not count as a session.
    return account.characterName[0] && GcAuthIsLoggedIn();
}

bool NetGameClientFriendServiceReady() {
    return account.accountName[0] && NetGameClientHasSession();
}

bool NetGameClientGetBlobPending() {
    return auth.blobPending;
}

void NetGameClientGetServerPerf(unsigned* a, unsigned* b) {
    *a = account.serverPerf[0];
    *b = account.serverPerf[1];
}

unsigned NetGameClientGetInstallFlag() {
    return s_installFlag;
}

void NetGameClientSetInstallFlag(unsigned flag) {
    s_installFlag = flag;
}

void NetGameClientSetServerPerf(unsigned a, unsigned b) {
    account.serverPerf[0] = a;
    account.serverPerf[1] = b;
}

void NetGameClientSetLanguage(unsigned language) {
    // An unknown language and the one already set are ignored, so the server hears only of real
    // changes.
    if (language >= NET_LANGUAGES || language == auth.language) return;
    auth.language = language;
    GcAuthCmdSendLanguage(language);
}

void NetGameClientSetPlayerStatus(unsigned status) {
    // With a server error the status is dropped without a word to the caller, whereas the command
    // and dialog calls return the error.
    if (!NetGameClientAuthError()) GcAuthCmdSendPlayerStatus(status);
}

int NetGameClientSendCommand(const char16_t* text) {
    int error = NetGameClientAuthError();
    if (!error) GcAuthCmdSendCommand(text);
    return error;
}

int NetGameClientSendDialogChoice(unsigned choice) {
    int error = NetGameClientAuthError();
    if (!error) GcAuthCmdSendDialogChoice(choice);
    return error;
}

void NetGameClientSavedLoginRead() {
    // The answer comes later as an event, through the callback given here.
    OsCredRead(OnSavedLoginRead, nullptr);
}

void NetGameClientSavedLoginWrite(const char16_t* userName, const char16_t* password) {
    OsCredWrite(userName, password, OnSavedLoginWritten, nullptr);
}

void NetGameClientSavedLoginDelete() {
    OsCredDelete(OnSavedLoginDeleted, nullptr);
}
