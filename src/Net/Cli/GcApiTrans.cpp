// The network client's transactions: one class per kind of request, the API calls that queue them, and the
// receivers that hand a reply of the authentication server to the transaction waiting for it.
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTrans.h"
#include "Net/GameLib/GmPassword.h"

namespace {

using IGc::account;
using IGc::auth;

constexpr unsigned CHARS = NET_CHARACTER_NAME_CHARS;
constexpr unsigned GC_LOGIN_KIND_PORTAL = 1;
constexpr unsigned GC_LOGIN_KIND_OTHER = 2;
constexpr unsigned GC_PLAYER_STATUS_ONLINE = 1;
// What a new game request cancels before it is queued; a new game connection also cancels the
// leaving of a game, with the mask below.
constexpr uint32_t GC_TRANS_CANCEL_GAME = GC_TRANS_GAME;
constexpr uint32_t GC_TRANS_CANCEL_GAME_AND_LEAVE = GC_TRANS_GAME | GC_TRANS_LEAVE_GAME;
constexpr unsigned GC_GAME_REQUEST_DEFAULT = 11;
// Written little-endian, this becomes the bytes 00 05 0C 00: the zero, the protocol, then the
// length 12 as a 16-bit value.
constexpr uint32_t GC_GAME_PREAMBLE_HEADER = 0x000C0500; // {0, protocol 5, header length 12}
constexpr unsigned GC_GAME_PREAMBLE_BYTES = 64;
// Account states under which a name change leaves the account's name as it was.
constexpr unsigned GC_ACCOUNT_STATE_NAME_KEPT_A = 2;
constexpr unsigned GC_ACCOUNT_STATE_NAME_KEPT_B = 3;

struct NetErrorResult {
    uint32_t error;
};

// A transaction whose result event is a record that begins with its error.
template <typename Event> class TGcTransEvent : public GcTrans {
public:
    // The game connection is the one transaction here that passes another kind than the default.
    TGcTransEvent(uint32_t code, unsigned eventId, unsigned protocol = GC_KIND_AUTH)
        : GcTrans(code, protocol), m_eventId(eventId) {}
    void OnPostEvent() override {
        // The error is filled in at the last moment, from the final m_error. Overrides update the
        // account first and call this at their end, so the account already matches the result when
        // the event is posted.
        m_event.error = m_error;
        GcConnPost(m_eventId, &m_event, sizeof m_event);
    }

    // Public, like the event below, because the API calls and receivers outside the class fill the
    // event directly.
    unsigned m_eventId;
    Event m_event = {};
};

// Copies a text that may be null, which counts as empty; chars is the size of the destination.
void Copy(char16_t* dest, const char16_t* source, unsigned chars) {
    StrCopy(dest, source ? source : u"", chars);
}

// The session's part of a password proof, or 0 when there is no session.
uint32_t ServerValue() {
    return auth.session ? auth.session->serverValue : 0;
}

void ClearCurrentCharacter() {
    account.characterName[0] = 0;
    MemZero(account.characterId, sizeof account.characterId);
}

// Ignores case. Without a current character nothing matches, not even an empty name.
bool IsCurrentCharacter(const char16_t* name) {
    return account.characterName[0] && !StrCmpI(account.characterName, name);
}

// The entry of the name, made when missing; null (and logged) once the list is full.
NetCharacter* FindOrAddCharacter(const char16_t* name) {
    if (NetCharacter* found = GcApiFindCharacter(name)) return found;
    if (account.characters.Count() >= GC_CHARACTERS_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "Gc: more than %u characters, %S dropped", GC_CHARACTERS_MAX, name);
        return nullptr;
    }
    // The new entry is cleared as a whole, so its id, state, value and summary are zero until the
    // caller sets them. The pointer handed back leads into account.characters itself.
    NetCharacter* entry = account.characters.Push();
    MemZero(entry, sizeof *entry);
    StrCopy(entry->name, name, CHARS);
    return entry;
}

// Replaces the old contents. With zero bytes the data is not touched, so it may then be null.
void SetBlob(TArray<uint8_t>* blob, unsigned bytes, const void* data) {
    blob->SetCount(0);
    if (bytes) blob->AddBytes(data, bytes);
}

bool SameBytes(unsigned aBytes, const void* a, unsigned bBytes, const void* b) {
    // The lengths are compared first, so MemCmp never reads past the shorter blob. Two empty blobs
    // count as the same.
    return aBytes == bBytes && !MemCmp(a, b, aBytes);
}

// A login in stages: Open reconnects to the authentication server, OnSendTrans sends the request
// and resets the account, and the receivers fill the event and the account's lists while it waits.
// OnPostEvent then either takes the result over into the account or clears the characters again.
class CTransLogin : public TGcTransEvent<NetLoginResult> {
public:
    explicit CTransLogin(const GcLoginRequest* request)
        : TGcTransEvent(NET_TRANS_LOGIN, NET_EVENT_LOGIN), m_request(*request) {
        Copy(m_event.characterName, request->characterName, CHARS);
    }
    bool Open() override {
        GcAuthReconnect(0);
        return true;
    }
    void OnSendTrans() override {
        Copy(account.accountName, m_request.accountName, NET_ACCOUNT_NAME_CHARS);
        GcAuthCmdSendLogin(m_transId, m_request.userId, m_request.token, m_request.characterName, m_request.provider);
        // The account name is carried across GcApiClearAccount in a local copy. The reset belongs
        // here, before the replies are handled: RecvCharacter and RecvAuthData write straight into
        // the account, and a later reset would lose what they stored.
        char16_t accountName[NET_ACCOUNT_NAME_CHARS];
        StrCopy(accountName, account.accountName, NET_ACCOUNT_NAME_CHARS);
        GcApiClearAccount();
        StrCopy(account.accountName, accountName, NET_ACCOUNT_NAME_CHARS);
        // Added after sending rather than in the constructor, so a login that ends before this
        // point has not gained the flag.
        m_code |= GC_TRANS_SESSION;
    }
    // A text of any length keeps only what the name holds.
    void RecvText(const char16_t* text) override { StrCopy(m_event.accountName, text, NET_ACCOUNT_NAME_CHARS); }
    void RecvAddress(uint32_t value, const IoAddress* address) override {
        m_event.territory = value;
        m_event.serverAddress = *address;
        // Records that a territory came at all, since its value alone cannot tell a given 0 from
        // none.
        m_territoryGiven = true;
    }
    // Does not mark the login done, unlike the character selection's method of the same name. A
    // login gets its outcome from RecvFinish, which can still add the duration to the event.
    void RecvResult(const GcLoginResultMsg* result) {
        m_event.homeTerritory = result->values[0];
        m_event.accountKind = result->values[1];
        MemCopy(m_event.resultData, result->data, sizeof m_event.resultData);
        MemCopy(m_event.gameKey, result->gameKey, sizeof m_event.gameKey);
        MemCopy(m_event.characterId, result->characterId, sizeof m_event.characterId);
        m_event.counter = result->counter;
        m_event.listBytes = (uint16_t)result->listBytes;
        MemCopy(m_event.list, result->list, result->listBytes);
        m_event.resultFlag = result->flag;
        m_event.eulaVersion = result->value;
    }
    void OnPostEvent() override {
        // A cancelled login takes the authentication connection down with it.
        if (m_error == NET_ERROR_CANCELLED) GcConnCancelLocked(GC_KIND_AUTH);
        if (m_error) {
            // RecvCharacter may have added characters before the login failed, so the list is
            // emptied and no partial list stays behind.
            account.characters.Free();
            ClearCurrentCharacter();
        } else {
            Succeeded();
        }
        TGcTransEvent::OnPostEvent();
    }

    bool m_territoryGiven = false;

private:
    void Succeeded() {
        // StrCmp gives 0 for equal texts, so the first choice is the one for a provider other than
        // "Portal".
        account.loginKind = StrCmp(m_request.provider, u"Portal") ? GC_LOGIN_KIND_OTHER : GC_LOGIN_KIND_PORTAL;
        account.homeTerritory = m_event.homeTerritory;
        // The territory sent with the server address wins over the home territory. With home 2 and
        // an address message that says 0, the result is 0; without that message it is 2.
        account.territory = m_territoryGiven ? m_event.territory : m_event.homeTerritory;
        account.accountKind = m_event.accountKind;
        MemCopy(account.gameKey, m_event.gameKey, sizeof account.gameKey);
        const NetCharacter* current = nullptr;
        // A login without a character takes the first one the server listed, if there is one;
        // otherwise the requested name is looked up in the list.
        if (m_request.noCharacter)
            current = account.characters.Count() ? &account.characters[0] : nullptr;
        else
            current = GcApiFindCharacter(m_request.characterName);
        // A listed character supplies both name and id, so the name takes the list's spelling even
        // where the request differs in case.
        if (current) {
            StrCopy(account.characterName, current->name, CHARS);
            MemCopy(account.characterId, current->id, sizeof account.characterId);
        } else {
            // Not in the list: the name comes from the request, or is empty for a login without a
            // character, and the id comes from the login result.
            Copy(account.characterName, m_request.noCharacter ? u"" : m_request.characterName, CHARS);
            MemCopy(account.characterId, m_event.characterId, sizeof account.characterId);
        }
        Copy(account.accountName, m_request.accountName, NET_ACCOUNT_NAME_CHARS);
        // A name that RecvText received is kept; only an empty one is replaced by the name of the
        // request.
        if (!m_event.accountName[0]) Copy(m_event.accountName, m_request.accountName, NET_ACCOUNT_NAME_CHARS);
        account.counter = m_event.counter;
        // Sent last, once the current character is settled, and only for a login without a
        // character.
        if (m_request.noCharacter) GcAuthCmdSendPlayerStatus(GC_PLAYER_STATUS_ONLINE);
    }

    GcLoginRequest m_request;
};

// Changes the account's name. The digest is made from name and password together, so a new name
// needs a new digest even though the password stays the same. The old digest is sent only inside a
// proof, the new one as it is.
class CTransChangeName : public TGcTransEvent<NetChangeNameResult> {
public:
    CTransChangeName(const char16_t* newName, const char16_t* password)
        : TGcTransEvent(NET_TRANS_ACCOUNT_CHANGE_NAME, NET_EVENT_ACCOUNT_CHANGE_NAME) {
        Copy(m_event.newName, newName, NET_ACCOUNT_NAME_CHARS);
        // The old name is saved now, so the event can still report it after OnPostEvent has
        // replaced the account's name.
        StrCopy(m_event.oldName, account.accountName, NET_ACCOUNT_NAME_CHARS);
        GmPasswordDigest(account.accountName, password, m_currentHash);
        GmPasswordDigest(m_event.newName, password, m_newHash);
    }
    void OnSendTrans() override {
        // Salt and proof are made at sending rather than in the constructor, because the proof
        // depends on the value of the session in use at that time.
        uint32_t salt;
        GmRandom32(&salt);
        uint8_t proof[GM_PASSWORD_DIGEST_BYTES];
        GmPasswordProof(salt, ServerValue(), m_currentHash, proof);
        // An unchanged name is sent as an empty text, while the event keeps the full name. The
        // comparison heeds case, so changing only the case of a letter counts as a new name.
        bool kept = !StrCmp(m_event.newName, m_event.oldName);
        GcAuthCmdSendAccountChangeName(m_transId, salt, proof, m_newHash, kept ? u"" : m_event.newName);
    }
    void OnPostEvent() override {
        if (!m_error && account.accountState != GC_ACCOUNT_STATE_NAME_KEPT_A &&
            account.accountState != GC_ACCOUNT_STATE_NAME_KEPT_B)
            StrCopy(account.accountName, m_event.newName, NET_ACCOUNT_NAME_CHARS);
        TGcTransEvent::OnPostEvent();
    }

private:
    uint8_t m_currentHash[GM_PASSWORD_DIGEST_BYTES];
    uint8_t m_newHash[GM_PASSWORD_DIGEST_BYTES];
};

class CTransResendEmail : public TGcTransEvent<NetErrorResult> {
public:
    CTransResendEmail() : TGcTransEvent(NET_TRANS_ACCOUNT_RESEND_EMAIL, NET_EVENT_ACCOUNT_RESEND_EMAIL) {}
    void OnSendTrans() override { GcAuthCmdSendAccountResendEmail(m_transId); }
};

class CTransResetPass : public TGcTransEvent<NetAccountResult> {
public:
    explicit CTransResetPass(const char16_t* accountName)
        : TGcTransEvent(NET_TRANS_ACCOUNT_RESET_PASS, NET_EVENT_ACCOUNT_RESET_PASS) {
        Copy(m_event.accountName, accountName, NET_ACCOUNT_NAME_CHARS);
    }
    void OnSendTrans() override { GcAuthCmdSendAccountResetPass(m_transId, m_event.accountName); }
};

// Changes the password under the account's current name. The old password is shown to the server
// by a salted proof, and the new digest is sent as it is. The account here is left unchanged; the
// event reports the name and the error.
class CTransChangePass : public TGcTransEvent<NetAccountResult> {
public:
    CTransChangePass(const char16_t* oldPassword, const char16_t* newPassword)
        : TGcTransEvent(NET_TRANS_ACCOUNT_CHANGE_PASS, NET_EVENT_ACCOUNT_CHANGE_PASS) {
        StrCopy(m_event.accountName, account.accountName, NET_ACCOUNT_NAME_CHARS);
        GmPasswordDigest(account.accountName, oldPassword, m_currentHash);
        GmPasswordDigest(account.accountName, newPassword, m_newHash);
    }
    void OnSendTrans() override {
        uint32_t salt;
        GmRandom32(&salt);
        uint8_t proof[GM_PASSWORD_DIGEST_BYTES];
        GmPasswordProof(salt, ServerValue(), m_currentHash, proof);
        GcAuthCmdSendAccountChangePass(m_transId, salt, proof, m_newHash);
    }

private:
    uint8_t m_currentHash[GM_PASSWORD_DIGEST_BYTES];
    uint8_t m_newHash[GM_PASSWORD_DIGEST_BYTES];
};

class CTransAuthData;
CTransAuthData* s_authDataLast; // the newest blob on its way to the server

// One upload of the authentication data. It keeps its own copy of the blob, for sending, for
// storing it once confirmed, and for NetGameClientSetAuthData to compare later blobs with.
class CTransAuthData : public TGcTransEvent<NetErrorResult> {
public:
    CTransAuthData(unsigned bytes, const void* data) : TGcTransEvent(NET_TRANS_AUTH_DATA, NET_EVENT_AUTH_DATA) {
        m_bytes = bytes;
        // There is no bounds check here; NetGameClientSetAuthData asserts the size before it
        // constructs this.
        MemCopy(m_authData, data, bytes);
        s_authDataLast = this;
    }
    ~CTransAuthData() override {
        // Only the newest upload may clear the pointer. With A and then B on their way, the end of
        // A leaves it at B, and the end of B sets it to null.
        if (s_authDataLast == this) s_authDataLast = nullptr;
    }
    void OnSendTrans() override { GcAuthCmdSendAuthData(m_transId, m_bytes, m_authData); }
    void OnPostEvent() override {
        // Only a confirmed blob counts as stored, so a failed upload goes out again with the next change.
        if (!m_error) SetBlob(&account.authDataStored, m_bytes, m_authData);
        TGcTransEvent::OnPostEvent();
    }

    unsigned m_bytes;
    uint8_t m_authData[NET_AUTH_DATA_BYTES];
};

class CTransCharacterDelete : public TGcTransEvent<NetCharacterDeleteResult> {
public:
    explicit CTransCharacterDelete(const char16_t* name)
        : TGcTransEvent(NET_TRANS_CHARACTER_DELETE, NET_EVENT_CHARACTER_DELETE) {
        Copy(m_event.name, name, CHARS);
    }
    void OnSendTrans() override {
        // Deleting the current character ends its use at once, before the server answers, and a
        // failed deletion does not bring it back.
        if (IsCurrentCharacter(m_event.name)) {
            ClearCurrentCharacter();
            m_code |= GC_TRANS_SESSION;
        }
        GcAuthCmdSendCharacterDelete(m_transId, m_event.name);
    }
    void OnPostEvent() override {
        if (!m_error) {
            // The entry is marked rather than removed. A name missing from the list is added to
            // carry the mark; if the list is full, nothing is recorded, but the event is still
            // posted.
            if (NetCharacter* entry = FindOrAddCharacter(m_event.name)) entry->state = NET_CHARACTER_DELETED;
        }
        TGcTransEvent::OnPostEvent();
    }
};

class CTransCharacterSelect : public TGcTransEvent<NetCharacterSelectResult> {
public:
    explicit CTransCharacterSelect(const char16_t* name)
        : TGcTransEvent(NET_TRANS_CHARACTER_SELECT, NET_EVENT_CHARACTER_SELECT) {
        Copy(m_event.name, name, CHARS);
    }
    void OnSendTrans() override {
        // The old character is dropped before the request goes out, and OnPostEvent sets the new
        // one only on success. After a failed selection there is therefore no current character.
        ClearCurrentCharacter();
        m_code |= GC_TRANS_SESSION;
        GcAuthCmdSendCharacterSelect(m_transId, m_event.name);
    }
    void RecvResult(const GcLoginResultMsg* result) {
        MemCopy(m_event.characterId, result->characterId, sizeof m_event.characterId);
        MemCopy(m_event.values, result->values, sizeof m_event.values);
        MemCopy(m_event.resultData, result->data, sizeof m_event.resultData);
        m_event.counter = result->counter;
        // The login result message completes a selection by itself.
        m_state = GC_TRANS_DONE;
    }
    void RecvAddress(uint32_t, const IoAddress* address) override { m_event.serverAddress = *address; }
    void OnPostEvent() override {
        if (!m_error) {
            StrCopy(account.characterName, m_event.name, CHARS);
            MemCopy(account.characterId, m_event.characterId, sizeof account.characterId);
        }
        TGcTransEvent::OnPostEvent();
    }
};

// Creates a character. The constructor takes just name and id; NetGameClientCharacterCreate puts
// the summary into the event before it runs the queue.
class CTransCharacterCreate : public TGcTransEvent<NetCharacterCreateResult> {
public:
    CTransCharacterCreate(const char16_t* name, const uint8_t id[16])
        : TGcTransEvent(NET_TRANS_CHARACTER_CREATE, NET_EVENT_CHARACTER_CREATE) {
        Copy(m_event.inCharacterName, name, CHARS);
        // The id is not part of the message to the server; it is kept for the entry that
        // OnPostEvent writes into the character list.
        MemCopy(m_id, id, sizeof m_id);
    }
    void OnSendTrans() override {
        GcAuthCmdSendCharacterCreate(m_transId, m_event.inCharacterName, m_event.inCharacterBytes,
                                     m_event.inCharacterData);
    }
    void OnPostEvent() override {
        if (!m_error) {
            if (NetCharacter* entry = FindOrAddCharacter(m_event.inCharacterName)) {
                // An entry may already exist under this name, for instance one marked as deleted;
                // state 0 makes it a normal one again.
                entry->state = 0;
                entry->summaryBytes = m_event.inCharacterBytes;
                MemCopy(entry->id, m_id, sizeof entry->id);
                // Copies the full size of the entry's summary, not just the bytes in use. The
                // event starts out zeroed, so the rest of the entry becomes zero as well.
                MemCopy(entry->summary, m_event.inCharacterData, sizeof entry->summary);
            }
        }
        TGcTransEvent::OnPostEvent();
    }

private:
    uint8_t m_id[16];
};

// Both renames: one code, told apart by their message and result event.
class CTransCharacterRename : public TGcTransEvent<NetRenameResult> {
public:
    CTransCharacterRename(const char16_t* oldName, const char16_t* newName, bool paid)
        : TGcTransEvent(NET_TRANS_CHARACTER_RENAME,
                        paid ? NET_EVENT_CHARACTER_PAID_RENAME : NET_EVENT_CHARACTER_RENAME),
          m_paid(paid) {
        Copy(m_event.oldName, oldName, CHARS);
        Copy(m_event.newName, newName, CHARS);
    }
    void OnSendTrans() override {
        if (m_paid)
            GcAuthCmdSendCharacterPaidRename(m_transId, m_event.oldName, m_event.newName);
        else
            GcAuthCmdSendCharacterRename(m_transId, m_event.oldName, m_event.newName);
    }
    void OnPostEvent() override {
        if (!m_error) {
            // Looks the name up without adding it: a character that is not in the list is renamed
            // on the server and leaves the list alone.
            if (NetCharacter* entry = GcApiFindCharacter(m_event.oldName)) {
                StrCopy(entry->name, m_event.newName, CHARS);
                // Resets the value that RecvCharacter had stored from the server.
                entry->value = 0;
            }
        }
        TGcTransEvent::OnPostEvent();
    }

private:
    bool m_paid;
};

// Both friend requests share one code.
class CTransFriend : public TGcTransEvent<NetFriendResult> {
public:
    explicit CTransFriend(bool update) : TGcTransEvent(NET_TRANS_FRIEND, NET_EVENT_FRIEND), m_update(update) {}
    void OnSendTrans() override {
        // An update names the friend by id, while an addition goes by the character's name; the
        // caller must have filled the matching fields of the event.
        if (m_update)
            GcAuthCmdSendFriendUpdate(m_transId, m_event.value, m_event.friendId, m_event.friendName);
        else
            GcAuthCmdSendFriendAdd(m_transId, m_event.value, m_event.characterName, m_event.friendName);
    }
    // A text of any length keeps only what the name holds.
    void RecvText(const char16_t* text) override {
        // An empty text leaves the friend name from the request in place.
        if (text[0]) StrCopy(m_event.friendName, text, CHARS);
    }
    void RecvFriend(uint32_t value, const uint8_t friendId[16], const char16_t* name) {
        // The reply overwrites the request's own fields, so the event reports what the server
        // holds. The character name, which the reply does not carry, is cleared rather than left
        // over from the request.
        m_event.value = value;
        MemCopy(m_event.friendId, friendId, sizeof m_event.friendId);
        StrCopy(m_event.friendName, name, CHARS);
        MemZero(m_event.characterName, sizeof m_event.characterName);
        m_state = GC_TRANS_DONE;
    }

private:
    bool m_update;
};

class CTransFriendRename : public TGcTransEvent<NetFriendRenameResult> {
public:
    CTransFriendRename(const uint8_t friendId[16], const char16_t* alias)
        : TGcTransEvent(NET_TRANS_FRIEND_RENAME, NET_EVENT_FRIEND_RENAME) {
        MemCopy(m_event.friendId, friendId, sizeof m_event.friendId);
        Copy(m_event.alias, alias, CHARS);
    }
    void OnSendTrans() override { GcAuthCmdSendFriendRename(m_transId, m_event.friendId, m_event.alias); }
};

// The query stays in the event next to the counts, so whoever gets the event can tell which
// request it answers.
class CTransDistrictCounts : public TGcTransEvent<NetDistrictResult> {
public:
    CTransDistrictCounts(unsigned a, unsigned b, unsigned c)
        : TGcTransEvent(NET_TRANS_DISTRICT_COUNTS, NET_EVENT_DISTRICT_COUNTS) {
        m_event.query[0] = a;
        m_event.query[1] = b;
        m_event.query[2] = c;
    }
    void OnSendTrans() override {
        GcAuthCmdSendDistrictCounts(m_transId, m_event.query[0], m_event.query[1], m_event.query[2]);
    }
    void RecvCounts(const uint32_t counts[NET_DISTRICTS], uint32_t total) {
        MemCopy(m_event.counts, counts, sizeof m_event.counts);
        m_event.total = total;
        m_state = GC_TRANS_DONE;
    }
};

// Asks the authentication server for a game server. The request's fields and the reply's fields
// are separate in the event, so both reach the caller. The address is only reported here;
// connecting to it takes a separate call of NetGameClientGameConnect.
class CTransGameRequest : public TGcTransEvent<NetGameRequestResult> {
public:
    CTransGameRequest(unsigned type, unsigned a, unsigned b, unsigned territory, const uint8_t key[16], unsigned c)
        : TGcTransEvent(NET_TRANS_GAME_REQUEST, NET_EVENT_GAME_REQUEST) {
        m_event.type = type;
        m_event.territory = territory;
        m_event.values[0] = a;
        m_event.values[1] = b;
        m_event.values[2] = c;
        MemCopy(m_event.key, key, sizeof m_event.key);
    }
    void OnSendTrans() override {
        GcAuthCmdSendGameRequest(m_transId, m_event.type, m_event.values[0], m_event.values[1], m_event.territory,
                                 m_event.key, m_event.values[2]);
    }
    void RecvGameServer(uint32_t a, uint32_t b, const IoAddress* address, uint32_t c) {
        m_event.replyValues[0] = a;
        m_event.replyValues[1] = b;
        m_event.address = *address;
        m_event.replyValue = c;
        m_state = GC_TRANS_DONE;
    }
    void OnPostEvent() override {
        // The account moves to the requested territory only when the request succeeded, while the
        // flag below is set after a failure too.
        if (!m_error) account.territory = m_event.territory;
        m_code |= GC_TRANS_SESSION;
        TGcTransEvent::OnPostEvent();
    }
};

// Connects to a game server. The work is done in Open, which builds the preamble and hands it over
// together with the transaction's id; this class adds no message of its own in OnSendTrans.
class CTransGameConnect : public TGcTransEvent<NetGameConnectResult> {
public:
    CTransGameConnect(unsigned a, unsigned b, const IoAddress* address, unsigned c, unsigned d, unsigned e)
        : TGcTransEvent(NET_TRANS_GAME_CONNECT, NET_EVENT_GAME_CONNECT, GC_KIND_GAME) {
        m_event.values[0] = a;
        m_event.values[1] = b;
        m_event.address = *address;
        m_event.moreValues[0] = c;
        m_event.moreValues[1] = d;
        m_event.moreValues[2] = e;
    }
    bool Open() override {
        // While a game connection is still being set up this returns before anything is changed,
        // so neither the ping data nor that connection is disturbed.
        if (GcGameConnIsConnecting()) return false;
        GcGamePingClear();
        uint8_t preamble[GC_GAME_PREAMBLE_BYTES];
        const uint32_t words[] = {GC_GAME_PREAMBLE_HEADER, BuildGetNumber(),  ProductGetId(),
                                  m_event.values[0],       m_event.values[1], m_event.moreValues[0]};
        for (unsigned i = 0; i < arrsize(words); ++i)
            WriteLe32(preamble + 4 * i, words[i]);
        // The six words above fill bytes 0 to 23. The game key takes 24 to 39, the character's id
        // 40 to 55, and two more values 56 and 60, which ends exactly at 64. Key and id are read
        // from the account now, so login and character must be settled before.
        MemCopy(preamble + 24, account.gameKey, 16);
        MemCopy(preamble + 40, account.characterId, 16);
        WriteLe32(preamble + 56, m_event.moreValues[1]);
        WriteLe32(preamble + 60, m_event.moreValues[2]);
        GcGameConnStart(m_transId, &m_event.address, preamble, sizeof preamble);
        return true;
    }
};

// The type given for T must belong to the code, as the cast does not check it. A null result means
// that no transaction of this id and type waits.
template <typename T> T* Waiting(uint32_t transId, uint32_t code) {
    return static_cast<T*>(GcTransFindWaiting(transId, code & GC_TRANS_TYPE_MASK));
}

} // namespace

NetCharacter* GcApiFindCharacter(const char16_t* name) {
    // A null or empty name finds nothing. The search below ignores case and does not skip entries
    // marked as deleted. Its result points into the list, so writing through it changes the
    // account.
    if (!name || !name[0]) return nullptr;
    for (unsigned i = 0; i < account.characters.Count(); ++i) {
        if (!StrCmpI(account.characters[i].name, name)) return &account.characters[i];
    }
    return nullptr;
}

void GcTransLogin(const GcLoginRequest* request) {
    new (__FILE__, __LINE__) CTransLogin(request);
    GcTransRun();
}

void NetGameClientAccountChangeName(const char16_t* newName, const char16_t* password) {
    new (__FILE__, __LINE__) CTransChangeName(newName, password);
    GcTransRun();
}

void NetGameClientAccountResendEmail() {
    new (__FILE__, __LINE__) CTransResendEmail();
    GcTransRun();
}

void NetGameClientAccountResetPass(const char16_t* accountName) {
    new (__FILE__, __LINE__) CTransResetPass(accountName);
    GcTransRun();
}

void NetGameClientAccountChangePass(const char16_t* oldPassword, const char16_t* newPassword) {
    new (__FILE__, __LINE__) CTransChangePass(oldPassword, newPassword);
    GcTransRun();
}

// clang-format off
bool NetGameClientSetAuthData(unsigned bytes, const void* data) {
    // Stays null; it serves only to name the array inside sizeof, which does not evaluate it.
    CTransAuthData* trans = nullptr;
    ASSERT(bytes <= sizeof(trans->m_authData));
    ASSERT(data || !bytes);
    // While the data is marked as pending, nothing is compared, stored or sent. RecvAuthData lifts
    // this by setting the field to 0.
    if (account.authDataError == GC_AUTH_DATA_PENDING) return false;
    // Compared with the blob on its way, else with the one the server confirmed.
    bool same = s_authDataLast
                    ? SameBytes(s_authDataLast->m_bytes, s_authDataLast->m_authData, bytes, data)
                    : SameBytes(account.authDataStored.Count(), account.authDataStored.Ptr(), bytes, data);
    // True here means that nothing had to be sent, so no result event follows from this call. Say
    // the server confirmed A and B is on its way: setting B again stops here, while setting A is
    // compared with B and goes out.
    if (same) return true;
    // The current blob changes at once; authDataStored follows only when the upload is confirmed.
    SetBlob(&account.authData, bytes, data);
    new (__FILE__, __LINE__) CTransAuthData(bytes, data);
    GcTransRun();
    return true;
}
// clang-format on

void NetGameClientCharacterDelete(const char16_t* name) {
    new (__FILE__, __LINE__) CTransCharacterDelete(name);
    GcTransRun();
}

void NetGameClientCharacterSelect(const char16_t* name) {
    new (__FILE__, __LINE__) CTransCharacterSelect(name);
    GcTransRun();
}

// clang-format off
void NetGameClientCharacterCreate(const char16_t* name, const uint8_t id[16], unsigned charSummaryBytes,
                                  const void* summary) {
    // The object is created first because its event holds the summary's buffer. The fields must be
    // complete before GcTransRun, since OnSendTrans reads them.
    CTransCharacterCreate* trans = new (__FILE__, __LINE__) CTransCharacterCreate(name, id);
    ASSERT(charSummaryBytes <= sizeof(trans->m_event.inCharacterData));
    trans->m_event.inCharacterBytes = charSummaryBytes;
    MemCopy(trans->m_event.inCharacterData, summary, charSummaryBytes);
    GcTransRun();
}
// clang-format on

void NetGameClientCharacterRename(const char16_t* oldName, const char16_t* newName) {
    new (__FILE__, __LINE__) CTransCharacterRename(oldName, newName, false);
    GcTransRun();
}

void NetGameClientCharacterPaidRename(const char16_t* oldName, const char16_t* newName) {
    new (__FILE__, __LINE__) CTransCharacterRename(oldName, newName, true);
    GcTransRun();
}

void NetGameClientFriendAdd(const char16_t* characterName, const char16_t* friendName, unsigned listType) {
    // The event is filled in before GcTransRun, because OnSendTrans takes its arguments from
    // there.
    CTransFriend* trans = new (__FILE__, __LINE__) CTransFriend(false);
    trans->m_event.value = listType;
    Copy(trans->m_event.characterName, characterName, CHARS);
    Copy(trans->m_event.friendName, friendName, CHARS);
    GcTransRun();
}

void NetGameClientFriendUpdate(const uint8_t friendId[16], const char16_t* name, unsigned state) {
    CTransFriend* trans = new (__FILE__, __LINE__) CTransFriend(true);
    trans->m_event.value = state;
    MemCopy(trans->m_event.friendId, friendId, sizeof trans->m_event.friendId);
    Copy(trans->m_event.friendName, name, CHARS);
    GcTransRun();
}

void NetGameClientFriendRename(const uint8_t friendId[16], const char16_t* alias) {
    new (__FILE__, __LINE__) CTransFriendRename(friendId, alias);
    GcTransRun();
}

void NetGameClientDistrictCounts(unsigned a, unsigned b, unsigned c) {
    new (__FILE__, __LINE__) CTransDistrictCounts(a, b, c);
    GcTransRun();
}

void NetGameClientGameRequest(unsigned type, unsigned a, unsigned b, unsigned territory, const char16_t* characterName,
                              const uint8_t characterId[16], const uint8_t key[16], unsigned c) {
    GcTransCancelAll(GC_TRANS_CANCEL_GAME);
    // The placeholder is resolved before the transaction is made, so both the message and the
    // event carry a real territory, and OnPostEvent can store it back.
    if (territory == NET_TERRITORY_CURRENT) territory = account.territory;
    // The character becomes the current one right away, without waiting for the reply, and stays
    // so if the request fails. The preamble of a later game connection uses this id.
    Copy(account.characterName, characterName, CHARS);
    MemCopy(account.characterId, characterId, sizeof account.characterId);
    new (__FILE__, __LINE__) CTransGameRequest(type, a, b, territory, key, c);
    GcTransRun();
}

void NetGameClientGameRequestDefault() {
    const uint8_t zeros[16] = {};
    char16_t name[CHARS];
    uint8_t id[16];
    // Local copies are needed because the function called below writes its name and id arguments
    // into these same account fields; passing the fields themselves would copy them onto
    // themselves.
    StrCopy(name, account.characterName, CHARS);
    MemCopy(id, account.characterId, sizeof id);
    NetGameClientGameRequest(GC_GAME_REQUEST_DEFAULT, 0, 0, NET_TERRITORY_CURRENT, name, id, zeros, 0);
}

void NetGameClientGameConnect(unsigned a, unsigned b, const IoAddress* address, unsigned c, unsigned d, unsigned e) {
    GcTransCancelAll(GC_TRANS_CANCEL_GAME_AND_LEAVE);
    new (__FILE__, __LINE__) CTransGameConnect(a, b, address, c, d, e);
    GcTransRun();
}

void IGcApiAuth::RecvCharacter(uint32_t transId, const uint8_t id[16], uint32_t value, const char16_t* name,
                               unsigned bytes, const uint8_t* summary) {
    // Characters are accepted only while the login with this id waits. They go straight into the
    // account's list, not into the login's event.
    if (!Waiting<CTransLogin>(transId, NET_TRANS_LOGIN)) return;
    // A name that is already listed has its entry updated, so a repeated character does not appear
    // twice.
    NetCharacter* entry = FindOrAddCharacter(name);
    if (!entry) return;
    entry->state = 0;
    entry->summaryBytes = bytes;
    MemCopy(entry->id, id, sizeof entry->id);
    // Cleared first, so that a shorter summary leaves no tail of a longer one from before.
    MemZero(entry->summary, sizeof entry->summary);
    MemCopy(entry->summary, summary, bytes);
    entry->value = value;
}

void IGcApiAuth::RecvAccountState(uint32_t transId, uint32_t value) {
    CTransLogin* trans = Waiting<CTransLogin>(transId, NET_TRANS_LOGIN);
    if (!trans) return;
    // The state is kept in the login's event and in the account, and is also posted at once as an
    // event of its own, without waiting for the login to end.
    trans->m_event.accountState = value;
    account.accountState = value;
    GcConnPost(NET_EVENT_ACCOUNT_STATE, &value, sizeof value);
}

void IGcApiAuth::RecvAuthData(uint32_t transId, unsigned bytes, const uint8_t* data) {
    if (!Waiting<CTransLogin>(transId, NET_TRANS_LOGIN)) return;
    // What the server sends is both the current and the confirmed blob. Setting the same data
    // after the login therefore sends nothing, as long as no upload is on its way.
    SetBlob(&account.authData, bytes, data);
    SetBlob(&account.authDataStored, bytes, data);
    account.authDataError = 0;
}

bool IGcApiAuth::RecvLoginResult(uint32_t transId, const GcLoginResultMsg* result) {
    // Login and character selection share this message, so the id is tried with both types. False
    // tells the caller that neither was waiting for it.
    if (CTransLogin* login = Waiting<CTransLogin>(transId, NET_TRANS_LOGIN)) {
        login->RecvResult(result);
        return true;
    }
    if (CTransCharacterSelect* select = Waiting<CTransCharacterSelect>(transId, NET_TRANS_CHARACTER_SELECT)) {
        select->RecvResult(result);
        return true;
    }
    return false;
}

void IGcApiAuth::RecvFinish(uint32_t transId, uint32_t a, uint32_t b, unsigned result) {
    if (CTransLogin* login = Waiting<CTransLogin>(transId, NET_TRANS_LOGIN)) {
        // The two values have a meaning for a login only. They are stored before the result is
        // set, so that they are in place when the login's event is posted; for other transactions
        // they are ignored.
        login->m_event.durationMinutes = a;
        login->m_event.durationKind = b;
    }
    GcTransSetResult(transId, result);
}

void IGcApiAuth::RecvFriend(uint32_t transId, uint32_t value, const uint8_t friendId[16], const char16_t* name) {
    if (CTransFriend* trans = Waiting<CTransFriend>(transId, NET_TRANS_FRIEND))
        trans->RecvFriend(value, friendId, name);
}

void IGcApiAuth::RecvDistrictCounts(uint32_t transId, const uint32_t counts[NET_DISTRICTS], uint32_t total) {
    // A reply that no waiting request matches is dropped without a trace, here and in the
    // receivers next to this one.
    if (auto* trans = Waiting<CTransDistrictCounts>(transId, NET_TRANS_DISTRICT_COUNTS))
        trans->RecvCounts(counts, total);
}

void IGcApiAuth::RecvGameServer(uint32_t transId, uint32_t a, uint32_t b, const IoAddress* address, uint32_t c) {
    if (auto* trans = Waiting<CTransGameRequest>(transId, NET_TRANS_GAME_REQUEST))
        trans->RecvGameServer(a, b, address, c);
}
