// The authentication server's session: its connection events, the client's messages and the handlers of the
// server's. Replies go to the transaction that waits for them; notices become events for the UI.
#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Types.h"
#include "Engine/Event/Event.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTrans.h"
#include "Net/Msg/Msg.h"

// Runs the client's end of the authentication connection, with auth.session as the one live
// session. A connection passes through OnConnected, then OnKeyRecord, then OnReady; closing and
// cleaning up are separate later events. The definition arrays describe each message field by
// field, and GcAuthCmdRegister hands them over together with the handlers. The GcAuthCmdSend
// functions build word lists in definition order and go through Send, which reaches only
// auth.session, so clearing that pointer silences a session before its memory is freed. Handlers
// walk a received record with CRecord in the same order and pass the values to a transaction, the
// account data or a posted event.
IGc::AuthState IGc::auth;

namespace {

using IGc::account;
using IGc::auth;

// Delay between two heartbeats. The first one goes out at once from HeartbeatStart, so this also
// sets how long after it the second follows.
constexpr float GC_HEARTBEAT_SECONDS = 120.0f;
// Sizes the local buffers in OnKeyRecord as well as the two string fields of s_user, so buffer and
// field limit change together.
constexpr unsigned GC_NAME_CHARS = 32;
constexpr unsigned GC_PROVIDER_CHARS = 32;
// Used by both s_text and OnText. The reader steps over the full field, so the two must agree.
constexpr unsigned GC_FRIEND_TEXT_CHARS = 2048;
// Largest piece GcAuthCmdSendAuthData puts in one message, and the array limit that
// s_authDataChunk declares.
constexpr unsigned GC_AUTH_DATA_CHUNK_BYTES = 512;
constexpr unsigned GC_BLOB_CHUNK_BYTES = 4096;
// Room for the list in a login result. OnLoginResult skips exactly this many bytes to reach the
// flag behind it.
constexpr unsigned GC_LOGIN_LIST_BYTES = NET_LOGIN_LIST_BYTES;
constexpr uint32_t GC_GAME_REQUEST_KEYED = 2; // the low 5 bits of a request type sent with its key

// Client messages.
enum : uint32_t {
    // These numbers are wire values, so they can't be renumbered to close the gaps. Client and
    // server messages are numbered apart: 4 is AUTH_CMSG_SHOP_INIT here and AUTH_SMSG_TEXT below.
    AUTH_CMSG_HEARTBEAT = 0,
    AUTH_CMSG_USER = 1,
    AUTH_CMSG_INSTALL = 2,
    AUTH_CMSG_SHOP_INIT = 4,
    AUTH_CMSG_ACCOUNT_CHANGE_NAME = 5,
    AUTH_CMSG_CHARACTER_DELETE = 7,
    AUTH_CMSG_CHARACTER_CREATE = 9,
    AUTH_CMSG_CHARACTER_SELECT = 10,
    AUTH_CMSG_DISTRICT_COUNTS = 11,
    AUTH_CMSG_FRIEND_UPDATE = 12,
    AUTH_CMSG_LOGOUT = 13,
    AUTH_CMSG_PLAYER_STATUS = 14,
    AUTH_CMSG_COMMAND = 17,
    AUTH_CMSG_LANGUAGE = 22,
    AUTH_CMSG_ACCOUNT_RESEND_EMAIL = 23,
    AUTH_CMSG_ACCOUNT_RESET_PASS = 24,
    AUTH_CMSG_ACCOUNT_CHANGE_PASS = 25,
    AUTH_CMSG_FRIEND_ADD = 26,
    AUTH_CMSG_FRIEND_RENAME = 27,
    AUTH_CMSG_AUTH_DATA_CHUNK = 32,
    AUTH_CMSG_AUTH_DATA = 33,
    AUTH_CMSG_BLOB_CRC = 35,
    AUTH_CMSG_GAME_REQUEST_KEYED = 37,
    AUTH_CMSG_DIALOG_CHOICE = 38,
    AUTH_CMSG_SHOP_CATALOG = 39,
    AUTH_CMSG_GAME_REQUEST = 41,
    AUTH_CMSG_CHARACTER_RENAME = 42,
    AUTH_CMSG_SHOP_CHECKOUT = 44,
    AUTH_CMSG_SHOP_END = 45,
    AUTH_CMSG_SHOP_PROMOTION_BITS = 53,
    AUTH_CMSG_CHARACTER_PAID_RENAME = 55,
    AUTH_CMSG_LOGIN = 56,
};

// Server messages.
enum : uint32_t {
    // The number also stands in the first four bytes of a received record, which lets OnPlayerInfo
    // tell its two messages apart.
    AUTH_SMSG_HEARTBEAT = 0,
    AUTH_SMSG_READY = 1,
    AUTH_SMSG_RESULT = 3,
    AUTH_SMSG_TEXT = 4,
    AUTH_SMSG_CHARACTER = 7,
    AUTH_SMSG_ADDRESS = 8,
    AUTH_SMSG_GAME_SERVER = 9,
    AUTH_SMSG_FRIEND = 10,
    AUTH_SMSG_PLAYER_NOTICE = 11,
    AUTH_SMSG_PLAYER_TEXT = 12,
    AUTH_SMSG_SERVER_TEXT = 13,
    AUTH_SMSG_ACCOUNT_RECORD = 16,
    AUTH_SMSG_LOGIN_RESULT = 17,
    AUTH_SMSG_ACCOUNT_RECORD_NEW = 18,
    AUTH_SMSG_ACCOUNT_STATUS = 19,
    AUTH_SMSG_ACCOUNT_STATE = 20,
    AUTH_SMSG_AUTH_DATA = 22,
    AUTH_SMSG_BLOB_CHUNK = 23,
    AUTH_SMSG_DISTRICT_COUNTS = 26,
    AUTH_SMSG_FINISH = 27,
    AUTH_SMSG_SHOP_STATUS = 28,
    AUTH_SMSG_SHOP_CATALOG = 29,
    AUTH_SMSG_PLAYER_INFO = 32,
    AUTH_SMSG_PLAYER_INFO_OTHER = 33,
    AUTH_SMSG_SHOP_ITEM = 35,
    AUTH_SMSG_SHOP_PROMOTION_BITS = 38,
};

// In the word, string and array helpers the second argument follows the element size as a power of
// two: 2 for four-byte words, 1 for two-byte characters, 0 for bytes.
constexpr uint32_t I32 = MsgFieldCmd(MSG_FIELD_DWORD, 2, 0);
// An integer of the given number of bytes on the wire. In an unpacked record it still fills a
// whole word, so handlers read even Int(1) with CRecord::Word.
constexpr uint32_t Int(unsigned bytes) {
    return MsgFieldCmd(MSG_FIELD_INT, 0, bytes);
}
// A block of fixed size without a length. Senders pass a pointer for it, which must lead to at
// least that many readable bytes.
constexpr uint32_t Data(unsigned bytes) {
    return MsgFieldCmd(MSG_FIELD_DATA, 0, bytes);
}
constexpr uint32_t String(unsigned chars) {
    return MsgFieldCmd(MSG_FIELD_STRING, 1, chars);
}
// Declares only the length and its upper limit; VAR has to follow for the contents. A sender
// therefore supplies two arguments, the count and then the pointer.
constexpr uint32_t Bytes(unsigned maxBytes) {
    return MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, 0, maxBytes);
}
constexpr uint32_t VAR = MsgFieldCmd(MSG_FIELD_VAR_DATA, 0, 0);
// A count followed by that many groups of the fields listed after it. In s_districtReply the group
// is the two Int(1) fields, which OnDistrictCounts reads as pairs.
constexpr uint32_t Repeat(unsigned maxCount) {
    return MsgFieldCmd(MSG_FIELD_STRUCT, 0, maxCount);
}
// Like Bytes, but the limit and the length count four-byte words: a length of 3 stands for 12
// bytes of data.
constexpr uint32_t Words(unsigned maxCount) {
    return MsgFieldCmd(MSG_FIELD_ARRAY_LENGTH, 2, maxCount);
}
constexpr unsigned CHARS = NET_CHARACTER_NAME_CHARS;

// In each definition the first element is the message number and the rest are its fields in wire
// order. The matching sender's MsgArg array has to list the same fields in the same order, because
// MsgArg carries no type that could reveal a mix-up.
const uint32_t s_heartbeat[] = {AUTH_CMSG_HEARTBEAT, I32};
const uint32_t s_user[] = {AUTH_CMSG_USER, String(GC_NAME_CHARS), String(GC_NAME_CHARS)};
const uint32_t s_install[] = {AUTH_CMSG_INSTALL, I32, Data(GC_INSTALL_ID_BYTES)};
const uint32_t s_changeName[] = {AUTH_CMSG_ACCOUNT_CHANGE_NAME, I32, I32, Data(20), Data(20),
                                 String(NET_ACCOUNT_NAME_CHARS)};
const uint32_t s_delete[] = {AUTH_CMSG_CHARACTER_DELETE, I32, String(CHARS)};
const uint32_t s_create[] = {AUTH_CMSG_CHARACTER_CREATE, I32, String(CHARS), Bytes(NET_CHARACTER_SUMMARY_BYTES), VAR};
const uint32_t s_select[] = {AUTH_CMSG_CHARACTER_SELECT, I32, String(CHARS)};
const uint32_t s_districtCounts[] = {AUTH_CMSG_DISTRICT_COUNTS, I32, I32, I32, I32};
const uint32_t s_friendUpdate[] = {AUTH_CMSG_FRIEND_UPDATE, I32, I32, Data(16)};
const uint32_t s_logout[] = {AUTH_CMSG_LOGOUT, I32};
const uint32_t s_playerStatus[] = {AUTH_CMSG_PLAYER_STATUS, I32};
const uint32_t s_command[] = {AUTH_CMSG_COMMAND, String(NET_TEXT_CHARS)};
const uint32_t s_language[] = {AUTH_CMSG_LANGUAGE, I32};
const uint32_t s_resendEmail[] = {AUTH_CMSG_ACCOUNT_RESEND_EMAIL, I32};
const uint32_t s_resetPass[] = {AUTH_CMSG_ACCOUNT_RESET_PASS, I32, String(NET_ACCOUNT_NAME_CHARS)};
const uint32_t s_changePass[] = {AUTH_CMSG_ACCOUNT_CHANGE_PASS, I32, I32, Data(20), Data(20)};
const uint32_t s_friendAdd[] = {AUTH_CMSG_FRIEND_ADD, I32, I32, String(CHARS), String(CHARS)};
const uint32_t s_friendRename[] = {AUTH_CMSG_FRIEND_RENAME, I32, Data(16), String(CHARS)};
const uint32_t s_authDataChunk[] = {AUTH_CMSG_AUTH_DATA_CHUNK, I32, Bytes(GC_AUTH_DATA_CHUNK_BYTES), VAR};
const uint32_t s_authData[] = {AUTH_CMSG_AUTH_DATA, I32, I32};
const uint32_t s_blobCrc[] = {AUTH_CMSG_BLOB_CRC, I32};
const uint32_t s_gameRequestKeyed[] = {AUTH_CMSG_GAME_REQUEST_KEYED, I32, I32, I32, I32, I32, Data(16)};
const uint32_t s_dialogChoice[] = {AUTH_CMSG_DIALOG_CHOICE, Int(1)};
const uint32_t s_gameRequest[] = {AUTH_CMSG_GAME_REQUEST, I32, I32, I32, I32, I32, I32};
const uint32_t s_rename[] = {AUTH_CMSG_CHARACTER_RENAME, I32, String(CHARS), String(CHARS)};
const uint32_t s_paidRename[] = {AUTH_CMSG_CHARACTER_PAID_RENAME, I32, String(CHARS), String(CHARS)};
const uint32_t s_shopInit[] = {AUTH_CMSG_SHOP_INIT, I32};
const uint32_t s_shopCatalog[] = {AUTH_CMSG_SHOP_CATALOG, I32};
// Two arrays in one message, each with its own length, so the sender passes its count twice.
const uint32_t s_shopCheckout[] = {AUTH_CMSG_SHOP_CHECKOUT, I32, Data(8), I32, Words(NET_SHOP_ITEMS), VAR,
                                   Words(NET_SHOP_ITEMS),   VAR};
const uint32_t s_shopEnd[] = {AUTH_CMSG_SHOP_END, I32};
const uint32_t s_shopPromotionBits[] = {AUTH_CMSG_SHOP_PROMOTION_BITS, I32};
const uint32_t s_login[] = {AUTH_CMSG_LOGIN, I32, Data(16), Data(16), String(CHARS), String(GC_PROVIDER_CHARS)};

// For server messages the matching handler has to read the fields in exactly this order and with
// these sizes. A field added here without a read in the handler shifts everything after it.
const uint32_t s_heartbeatReply[] = {AUTH_SMSG_HEARTBEAT, I32};
const uint32_t s_ready[] = {AUTH_SMSG_READY, I32, I32};
const uint32_t s_result[] = {AUTH_SMSG_RESULT, I32, I32};
const uint32_t s_text[] = {AUTH_SMSG_TEXT, I32, String(GC_FRIEND_TEXT_CHARS)};
const uint32_t s_character[] = {
    AUTH_SMSG_CHARACTER, I32, Data(16), I32, String(CHARS), Bytes(NET_CHARACTER_SUMMARY_BYTES), VAR};
// The address travels as the raw bytes of IoAddress, so the size and layout of that type are part
// of the message format.
const uint32_t s_address[] = {AUTH_SMSG_ADDRESS, I32, I32, Data(sizeof(IoAddress)), I32};
const uint32_t s_gameServer[] = {AUTH_SMSG_GAME_SERVER, I32, I32, I32, Data(sizeof(IoAddress)), I32};
const uint32_t s_friend[] = {AUTH_SMSG_FRIEND, I32, I32, Data(16), String(CHARS)};
const uint32_t s_playerNotice[] = {AUTH_SMSG_PLAYER_NOTICE, I32, Data(16), String(CHARS), String(CHARS)};
const uint32_t s_playerText[] = {AUTH_SMSG_PLAYER_TEXT, I32, String(CHARS), String(NET_TEXT_CHARS)};
const uint32_t s_serverText[] = {AUTH_SMSG_SERVER_TEXT, I32, I32, String(NET_TEXT_CHARS), String(NET_TEXT_CHARS)};
const uint32_t s_accountRecord[] = {AUTH_SMSG_ACCOUNT_RECORD, I32, I32, Data(16), String(CHARS), String(CHARS),
                                    String(NET_TEXT_CHARS)};
// The list sits in the middle: the flag and the last word come after its full room, not directly
// after the bytes in use.
const uint32_t s_loginResult[] = {
    AUTH_SMSG_LOGIN_RESULT,     I32, I32,    I32, Data(8), Data(8), Data(16), Data(16), I32,
    Bytes(GC_LOGIN_LIST_BYTES), VAR, Int(1), I32};
const uint32_t s_accountRecordNew[] = {AUTH_SMSG_ACCOUNT_RECORD_NEW, I32, I32, Data(16), String(CHARS), String(CHARS),
                                       String(NET_TEXT_CHARS)};
const uint32_t s_accountStatus[] = {AUTH_SMSG_ACCOUNT_STATUS, I32};
const uint32_t s_accountState[] = {AUTH_SMSG_ACCOUNT_STATE, I32, I32};
const uint32_t s_authDataReply[] = {AUTH_SMSG_AUTH_DATA, I32, Bytes(NET_AUTH_DATA_BYTES), VAR};
const uint32_t s_blobChunk[] = {AUTH_SMSG_BLOB_CHUNK, Bytes(GC_BLOB_CHUNK_BYTES), VAR};
const uint32_t s_districtReply[] = {AUTH_SMSG_DISTRICT_COUNTS, I32, Repeat(NET_DISTRICTS), Int(1), Int(1)};
const uint32_t s_finish[] = {AUTH_SMSG_FINISH, I32, I32, I32, I32};
const uint32_t s_playerInfo[] = {AUTH_SMSG_PLAYER_INFO, I32, Int(2), Int(1), Int(1), String(CHARS)};
const uint32_t s_shopStatus[] = {AUTH_SMSG_SHOP_STATUS, I32, I32};
const uint32_t s_shopCatalogReply[] = {AUTH_SMSG_SHOP_CATALOG, I32, I32, I32};
const uint32_t s_shopItem[] = {AUTH_SMSG_SHOP_ITEM,        I32, I32, Data(16), Data(16), Data(16),
                               String(NET_SHOP_TEXT_CHARS)};
const uint32_t s_shopPromotionBitsReply[] = {AUTH_SMSG_SHOP_PROMOTION_BITS, I32, I32};
const uint32_t s_playerInfoOther[] = {AUTH_SMSG_PLAYER_INFO_OTHER, I32, Int(2), Int(1), Int(1), String(CHARS)};

// Reads an unpacked record field by field; every field is where its definition puts it.
class CRecord {
public:
    // Skips the four-byte message number at the front, so the first read returns the first field
    // after it.
    explicit CRecord(const void* record) : m_pos((const uint8_t*)record + 4) {}
    // Each read moves the position on, so the calls have to follow the definition, and a field
    // that isn't needed must still be read to reach the next one.
    uint32_t Word() {
        uint32_t value = ReadLe32(m_pos);
        m_pos += 4;
        return value;
    }
    // Returns a pointer into the record without copying. Data that must outlast the record has to
    // be copied by the caller.
    const uint8_t* Bytes(unsigned bytes) {
        const uint8_t* at = m_pos;
        m_pos += bytes;
        return at;
    }
    // The argument is the size of the field, not the length of the text. A field of 20 characters
    // moves the position by 40 bytes even when it holds a single letter.
    const char16_t* Text(unsigned chars) { return (const char16_t*)Bytes(chars * sizeof(char16_t)); }
    // An array length and its variable block of room bytes.
    const uint8_t* Array(unsigned room, unsigned* bytes) {
        *bytes = Word();
        // Moves past the whole room whatever the length says. A blob chunk with 100 bytes in use
        // still takes up GC_BLOB_CHUNK_BYTES, 4096, in the record.
        return Bytes(room);
    }
    IoAddress Address() {
        IoAddress address;
        // Copied bytewise, because the position inside the record gives no promise of the
        // alignment IoAddress needs.
        MemCopy(&address, Bytes(sizeof address), sizeof address);
        return address;
    }

private:
    const uint8_t* m_pos;
};

// Null both without a session and when the session has no message connection, so callers need just
// one test.
MsgConn* SessionConn() {
    return auth.session ? auth.session->msgConn : nullptr;
}

// Without a connection the message is dropped and the caller isn't told. It doesn't test
// session->ready either; code that needs a ready session asks GcAuthCmdQueryServerError first.
void Send(const MsgArg* words, unsigned count) {
    if (MsgConn* conn = SessionConn()) MsgConnSendArgs(conn, words, count);
}

// Strings for a message field of chars characters, cut to fit.
class CFieldText {
public:
    // A null text becomes an empty string. The limit is the field's own size and may not exceed
    // NET_TEXT_CHARS, the size of the buffer that all fields share.
    CFieldText(const char16_t* text, unsigned chars) {
        ASSERT(chars <= arrsize(m_text));
        StrCopy(m_text, text ? text : u"", chars);
    }
    // Points into this object, so the object has to live until the send call returns. The senders
    // keep it as a named local for that reason.
    MsgArg Arg() const { return (MsgArg)m_text; }

private:
    char16_t m_text[NET_TEXT_CHARS];
};

// MsgArg holds either a number or a pointer; the field's definition decides which of the two it is
// taken for.
MsgArg Ptr(const void* data) {
    return (MsgArg)data;
}

void PostEvent(unsigned msgId, const void* data, unsigned bytes) {
    GcConnPost(msgId, data, bytes);
}

void OnHeartbeatTimer(const EventHdr*, const void* data) {
    EventTimerMsg msg;
    // The event data is copied out before use, so nothing depends on how the buffer is aligned.
    MemCopy(&msg, data, sizeof msg);
    GcAuthSession* session = auth.session;
    // The timer carries the connection number it was started for. If the session has gone, has
    // stopped its heartbeat or has been replaced by another connection, the chain ends here
    // because no new timer is created.
    if (!session || !session->heartbeat || session->connId != msg.param) return;
    GcAuthCmdSendHeartbeat();
    // A timer fires once, so each beat starts the next. It keeps the same connection number, which
    // HeartbeatStop needs to find it.
    EventTimerCreate(GC_HEARTBEAT_SECONDS, OnHeartbeatTimer, session->connId);
}

void HeartbeatStart(GcAuthSession* session) {
    // Set before the timer is created, since OnHeartbeatTimer and HeartbeatStop both go by this
    // flag.
    session->heartbeat = true;
    GcAuthCmdSendHeartbeat();
    EventTimerCreate(GC_HEARTBEAT_SECONDS, OnHeartbeatTimer, session->connId);
}

void HeartbeatStop(GcAuthSession* session) {
    // Makes repeated calls harmless. Closing, cleaning up and reconnecting each stop the
    // heartbeat, and one session can pass through more than one of them.
    if (!session->heartbeat) return;
    session->heartbeat = false;
    EventTimerDestroy(OnHeartbeatTimer, session->connId);
}

// The key record: the session introduces itself.
bool OnKeyRecord(void* context, unsigned status) {
    // A non-zero status ends the set-up before anything is sent.
    if (status) return false;
    GcAuthSession* session = (GcAuthSession*)context;
    char16_t userName[GC_NAME_CHARS], computerName[GC_NAME_CHARS];
    OsGetUserName(GC_NAME_CHARS, userName);
    OsGetComputerName(GC_NAME_CHARS, computerName);
    const MsgArg user[] = {AUTH_CMSG_USER, Ptr(userName), Ptr(computerName)};
    // Sent on the session's own connection rather than through Send, which would go by whatever
    // auth.session points to at the time.
    MsgConnSendArgs(session->msgConn, user, arrsize(user));
    const MsgArg install[] = {AUTH_CMSG_INSTALL, BuildGetNumber(), Ptr(GcAuthGetInstallId())};
    MsgConnSendArgs(session->msgConn, install, arrsize(install));
    // Zero means that no language has been set, and the message is left out.
    if (auth.language) {
        const MsgArg language[] = {AUTH_CMSG_LANGUAGE, auth.language};
        MsgConnSendArgs(session->msgConn, language, arrsize(language));
    }
    // Pushes out the introductory messages together before the connection's Nagle setting and
    // queue are changed for normal traffic.
    MsgConnFlush(session->msgConn);
    MsgConnSetNagle(session->msgConn, 0);
    MsgConnSetQueue(session->msgConn, GcMsgQueueGet());
    return true;
}

// For a message whose arrival needs no action, here the server's heartbeat. It still needs a
// handler entry so that its layout is known.
bool OnIgnore(const void*, void*) {
    return true;
}

bool OnReady(const void* record, void* context) {
    GcAuthSession* session = (GcAuthSession*)context;
    CRecord r(record);
    session->serverValue = r.Word();
    // The server may send this message again. Only the first one completes the handshake, starts
    // the heartbeat and reports the blob checksum; later ones just refresh the two values and post
    // the event. Without this test a second heartbeat chain would start beside the first.
    if (!session->ready) {
        session->ready = true;
        session->flags &= ~GC_AUTH_FLAG_SETTING_UP;
        GcSrvHandshakeDone(session->connId);
        HeartbeatStart(session);
        const MsgArg crc[] = {AUTH_CMSG_BLOB_CRC, auth.blobCrc};
        MsgConnSendArgs(session->msgConn, crc, arrsize(crc));
        // Marks that the checksum has been sent and the blob exchange is open; any chunks arrive
        // through OnBlobChunk.
        auth.blobPending = true;
    }
    auth.announced = r.Word();
    PostEvent(NET_EVENT_AUTH_READY, &auth.announced, sizeof auth.announced);
    return true;
}

bool OnResult(const void* record, void*) {
    CRecord r(record);
    // Read into a local first. C++ doesn't fix the order in which arguments are evaluated, so two
    // reads in one call could swap the fields. The handlers therefore leave at most one read in an
    // argument list.
    uint32_t transId = r.Word();
    GcTransSetResult(transId, r.Word());
    return true;
}

bool OnText(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    GcTransRecvText(transId, r.Text(GC_FRIEND_TEXT_CHARS));
    return true;
}

bool OnCharacter(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    const uint8_t* id = r.Bytes(16);
    uint32_t value = r.Word();
    const char16_t* name = r.Text(CHARS);
    unsigned bytes;
    // The summary pointer leads into the record, and bytes says how much of the room is in use.
    const uint8_t* summary = r.Array(NET_CHARACTER_SUMMARY_BYTES, &bytes);
    IGcApiAuth::RecvCharacter(transId, id, value, name, bytes, summary);
    return true;
}

bool OnAddress(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    uint32_t value = r.Word();
    IoAddress address = r.Address();
    GcTransRecvAddress(transId, value, &address, r.Word());
    return true;
}

bool OnGameServer(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    uint32_t a = r.Word();
    uint32_t b = r.Word();
    IoAddress address = r.Address();
    IGcApiAuth::RecvGameServer(transId, a, b, &address, r.Word());
    return true;
}

bool OnFriend(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    uint32_t value = r.Word();
    const uint8_t* id = r.Bytes(16);
    IGcApiAuth::RecvFriend(transId, value, id, r.Text(CHARS));
    return true;
}

bool OnPlayerNotice(const void* record, void*) {
    CRecord r(record);
    // Cleared first because the whole structure is posted, including whatever the string copies
    // leave untouched behind their terminators.
    NetPlayerNotice notice = {};
    notice.value = r.Word();
    MemCopy(notice.id, r.Bytes(16), sizeof notice.id);
    // Both names are taken in record order, so the order of the array elements is that of the
    // s_playerNotice fields.
    for (auto& name : notice.names)
        StrCopy(name, r.Text(CHARS), CHARS);
    PostEvent(NET_EVENT_PLAYER_NOTICE, &notice, sizeof notice);
    return true;
}

bool OnPlayerText(const void* record, void*) {
    CRecord r(record);
    NetPlayerText text = {};
    text.value = r.Word();
    StrCopy(text.name, r.Text(CHARS), CHARS);
    StrCopy(text.text, r.Text(NET_TEXT_CHARS), NET_TEXT_CHARS);
    PostEvent(NET_EVENT_PLAYER_TEXT, &text, sizeof text);
    return true;
}

// Messages 16 and 18 share their layout.
NetAccountRecord* AddAccountRecord(const void* record) {
    // Once the limit is reached, further records are logged and dropped and the ones already held
    // stay. The null result keeps OnAccountRecordNew from posting an event for a record that isn't
    // there.
    if (account.records.Count() >= GC_ACCOUNT_RECORDS_MAX) {
        LogMsgA(LOG_TYPE_ERROR, "Gc::RecvAuthSrv_AccountRecord: more than %u records, dropped", GC_ACCOUNT_RECORDS_MAX);
        return nullptr;
    }
    CRecord r(record);
    NetAccountRecord* entry = account.records.Push();
    MemZero(entry, sizeof *entry);
    entry->value = r.Word();
    // The field counts minutes from the epoch, while file time counts steps of 100 nanoseconds,
    // 600,000,000 to the minute. The cast has to come before the multiplication: in 32 bits the
    // product would already overflow at 8 minutes, 4,800,000,000.
    entry->fileTime = TIME_EPOCH_FILETIME + (uint64_t)r.Word() * 60 * 10000000;
    MemCopy(entry->id, r.Bytes(16), sizeof entry->id);
    for (auto& name : entry->names)
        StrCopy(name, r.Text(CHARS), CHARS);
    StrCopy(entry->text, r.Text(NET_TEXT_CHARS), NET_TEXT_CHARS);
    return entry;
}

bool OnAccountRecord(const void* record, void*) {
    // Stored without an event. OnAccountStatus announces the collected records together once the
    // server sends a status of zero.
    AddAccountRecord(record);
    return true;
}

bool OnAccountRecordNew(const void* record, void*) {
    // A record that arrives on its own is announced at once, and only by its 16-byte id; the
    // receiver finds the rest in account.records.
    if (NetAccountRecord* entry = AddAccountRecord(record)) PostEvent(NET_EVENT_ACCOUNT_RECORD, entry->id, 16);
    return true;
}

bool OnLoginResult(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    GcLoginResultMsg result = {};
    result.values[0] = r.Word();
    result.values[1] = r.Word();
    for (auto& data : result.data)
        MemCopy(data, r.Bytes(8), 8);
    MemCopy(result.gameKey, r.Bytes(16), 16);
    MemCopy(result.characterId, r.Bytes(16), 16);
    result.counter = r.Word();
    // The list isn't copied: it points into the record, while the keys and ids above are copied
    // into the result.
    result.list = r.Array(GC_LOGIN_LIST_BYTES, &result.listBytes);
    result.flag = (uint8_t)r.Word();
    result.value = r.Word();
    // The session counts as logged in only if the receiver accepts the result for this
    // transaction, not merely because the message came.
    if (IGcApiAuth::RecvLoginResult(transId, &result)) GcAuthSetLoggedIn();
    return true;
}

bool OnAccountStatus(const void* record, void*) {
    uint32_t value = CRecord(record).Word();
    // A non-zero status is passed on as a server text that has only its first value filled in.
    // Zero ends the list of records and posts their number, or nothing when there are none.
    if (value) {
        NetServerText text = {};
        text.values[0] = value;
        PostEvent(NET_EVENT_SERVER_TEXT, &text, sizeof text);
    } else if (uint32_t count = account.records.Count()) {
        PostEvent(NET_EVENT_ACCOUNT_RECORDS, &count, sizeof count);
    }
    return true;
}

bool OnAccountState(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    IGcApiAuth::RecvAccountState(transId, r.Word());
    return true;
}

bool OnAuthData(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    unsigned bytes;
    const uint8_t* data = r.Array(NET_AUTH_DATA_BYTES, &bytes);
    IGcApiAuth::RecvAuthData(transId, bytes, data);
    return true;
}

bool OnBlobChunk(const void* record, void* context) {
    unsigned bytes;
    const uint8_t* data = CRecord(record).Array(GC_BLOB_CHUNK_BYTES, &bytes);
    // The chunk goes to the session given as context, the one whose connection received it.
    GcAuthBlobChunk((GcAuthSession*)context, data, bytes);
    return true;
}

bool OnDistrictCounts(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    uint32_t counts[NET_DISTRICTS] = {};
    uint32_t total = 0;
    // The count comes first, then one index and one number per entry; a count of zero skips the
    // loop. Entries (1, 10) and (3, 5) give counts[1] = 10, counts[3] = 5 and a total of 15, and
    // districts that aren't named stay 0.
    for (unsigned repeats = r.Word(); repeats--;) {
        unsigned index = r.Word();
        unsigned count = r.Word();
        // The index comes from the server, so it is checked before it is used to write. The number
        // of an unknown district still enters the total.
        if (index < NET_DISTRICTS) counts[index] = count;
        total += count;
    }
    IGcApiAuth::RecvDistrictCounts(transId, counts, total);
    return true;
}

bool OnFinish(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    uint32_t a = r.Word();
    uint32_t b = r.Word();
    IGcApiAuth::RecvFinish(transId, a, b, r.Word());
    return true;
}

bool OnPlayerInfo(const void* record, void*) {
    CRecord r(record);
    NetPlayerInfo info = {};
    // Takes one word per value, the two-byte and one-byte fields included, so the array needs as
    // many elements as s_playerInfo has number fields before the name.
    for (auto& value : info.values)
        value = r.Word();
    StrCopy(info.name, r.Text(CHARS), CHARS);
    // This handler is registered for two messages of the same layout. The number that CRecord
    // skips is read here to choose the event.
    unsigned msgId = ReadLe32((const uint8_t*)record);
    PostEvent(msgId == AUTH_SMSG_PLAYER_INFO ? NET_EVENT_PLAYER_INFO : NET_EVENT_PLAYER_INFO_OTHER, &info, sizeof info);
    return true;
}

bool OnShopStatus(const void* record, void*) {
    LogMsg(LOG_TYPE_PERF, u"%S", "Gc::RecvAuthSrv_ShopStatusResponse");
    CRecord r(record);
    uint32_t transId = r.Word();
    IGcApiAuth::RecvShopStatus(transId, r.Word());
    return true;
}

bool OnShopCatalog(const void* record, void*) {
    LogMsg(LOG_TYPE_PERF, u"%S", "Gc::RecvAuthSrv_ShopCatalogGenResponse");
    CRecord r(record);
    uint32_t transId = r.Word();
    uint32_t currency = r.Word();
    IGcApiAuth::RecvShopCatalog(transId, currency, r.Word());
    return true;
}

bool OnShopItem(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    uint32_t value = r.Word();
    // Three blocks of 16 bytes kept in record order, so the first index says which field it is.
    uint8_t fields[3][16];
    for (auto& field : fields)
        MemCopy(field, r.Bytes(16), 16);
    char16_t text[NET_SHOP_TEXT_CHARS];
    StrCopy(text, r.Text(NET_SHOP_TEXT_CHARS), NET_SHOP_TEXT_CHARS);
    IGcApiAuth::RecvShopItem(transId, value, fields, text);
    return true;
}

bool OnShopPromotionBits(const void* record, void*) {
    CRecord r(record);
    uint32_t transId = r.Word();
    IGcApiAuth::RecvShopPromotionBits(transId, r.Word());
    return true;
}

// A macro rather than a function taking a pointer, because arrsize needs the array itself to count
// its fields.
#define ROW(def)                                                                                                       \
    { def, arrsize(def) }
#define HANDLER(def, proc)                                                                                             \
    { def, arrsize(def), proc }

// Every client message needs a row here, or its definition never reaches the message channel. The
// entries don't follow the message numbers; each definition carries its own number as its first
// element.
const MsgSendEntry s_sendMsgs[] = {
    ROW(s_heartbeat),     ROW(s_user),
    ROW(s_install),       ROW(s_changeName),
    ROW(s_delete),        ROW(s_create),
    ROW(s_select),        ROW(s_districtCounts),
    ROW(s_friendUpdate),  ROW(s_logout),
    ROW(s_playerStatus),  ROW(s_command),
    ROW(s_language),      ROW(s_resendEmail),
    ROW(s_resetPass),     ROW(s_changePass),
    ROW(s_friendAdd),     ROW(s_friendRename),
    ROW(s_authDataChunk), ROW(s_authData),
    ROW(s_blobCrc),       ROW(s_gameRequestKeyed),
    ROW(s_dialogChoice),  ROW(s_gameRequest),
    ROW(s_rename),        ROW(s_paidRename),
    ROW(s_login),         ROW(s_shopInit),
    ROW(s_shopCatalog),   ROW(s_shopCheckout),
    ROW(s_shopEnd),       ROW(s_shopPromotionBits),
};
// Pairs each server definition with the function that reads it. The two player info messages share
// a handler, while the two account record messages have their own and share AddAccountRecord.
const MsgHandlerEntry s_handlers[] = {
    HANDLER(s_heartbeatReply, OnIgnore),
    HANDLER(s_ready, OnReady),
    HANDLER(s_result, OnResult),
    HANDLER(s_text, OnText),
    HANDLER(s_character, OnCharacter),
    HANDLER(s_address, OnAddress),
    HANDLER(s_gameServer, OnGameServer),
    HANDLER(s_friend, OnFriend),
    HANDLER(s_playerNotice, OnPlayerNotice),
    HANDLER(s_playerText, OnPlayerText),
    HANDLER(s_serverText, GcOnServerText),
    HANDLER(s_accountRecord, OnAccountRecord),
    HANDLER(s_loginResult, OnLoginResult),
    HANDLER(s_accountRecordNew, OnAccountRecordNew),
    HANDLER(s_accountStatus, OnAccountStatus),
    HANDLER(s_accountState, OnAccountState),
    HANDLER(s_authDataReply, OnAuthData),
    HANDLER(s_blobChunk, OnBlobChunk),
    HANDLER(s_districtReply, OnDistrictCounts),
    HANDLER(s_finish, OnFinish),
    HANDLER(s_playerInfo, OnPlayerInfo),
    HANDLER(s_playerInfoOther, OnPlayerInfo),
    HANDLER(s_shopStatus, OnShopStatus),
    HANDLER(s_shopCatalogReply, OnShopCatalog),
    HANDLER(s_shopItem, OnShopItem),
    HANDLER(s_shopPromotionBitsReply, OnShopPromotionBits),
};

#undef ROW
#undef HANDLER

bool OnConnected(NtSocket* sock, unsigned bytes, const void* data, void** user) {
    if (auth.session) return false; // one session at a time
    GcConnectedMsg msg;
    ASSERT(bytes == sizeof msg);
    MemCopy(&msg, data, sizeof msg);
    // Zeroed memory with the constructor run in place. OnCleanup has to undo both halves by hand:
    // it calls the destructor, then MemFree.
    GcAuthSession* session = new (ALLOCZERO(sizeof(GcAuthSession))) GcAuthSession();
    session->connId = msg.connId;
    session->sock = sock;
    session->flags = GC_AUTH_FLAG_SETTING_UP;
    *user = session;
    // Both *user and auth.session are set before the message connection is created. If that fails,
    // the session can still be found through *user and cleaned up.
    auth.session = session;
    unsigned paramBytes;
    const void* params = MsgKeyExchangeParams(&paramBytes);
    session->msgConn =
        MsgConnCreate(sock, MSG_PROTOCOL_AUTH, OnKeyRecord, paramBytes, params, sizeof msg.random, msg.random);
    // Remembered for GcAuthReconnect, which hands it to GcConnSelectAuth when a server is chosen
    // again.
    auth.lastAddress = msg.addr;
    GcAuthSaveAddress(&msg.addr);
    return session->msgConn != nullptr;
}

void OnClosed(GcAuthSession* session) {
    // Stopped first, so that no timer for this connection outlives it.
    HeartbeatStop(session);
    // Only a session that was still logged in reports a lost connection. After GcAuthCmdSendLogout
    // the flag is already clear, so an intended logout closes quietly.
    if (session->flags & GC_AUTH_FLAG_LOGGED_IN) {
        session->flags &= ~GC_AUTH_FLAG_LOGGED_IN;
        LogMsgA(LOG_TYPE_DEBUG, "Login server connection lost");
        GcApiPostSession();
    }
    // Requests waiting on it fail; the session goes with the clean-up that follows.
    session->ready = false;
}

void OnCleanup(GcAuthSession* session) {
    HeartbeatStop(session);
    // The connection is null if its creation failed in OnConnected.
    if (session->msgConn) MsgConnDestroy(session->msgConn, 0, 0);
    // After GcAuthReconnect the pointer may be null or already belong to a newer session, which
    // must not be cleared when the old one is cleaned up.
    if (auth.session == session) auth.session = nullptr;
    session->~GcAuthSession();
    MemFree(session);
}

} // namespace

// clang-format off
bool GcAuthConnOpen(unsigned code, NtSocket* sock, unsigned bytes, const void* data, void** user) {
    // The session comes from the socket's user value rather than from auth.session, so events for
    // a replaced connection still reach the session they belong to.
    GcAuthSession* session = (GcAuthSession*)*user;
    switch (code) {
    case GC_PROTOCOL_CONNECT_FAILED:
        // Forgets the address after a failed attempt, so a later GcAuthReconnect doesn't pass on
        // one that didn't answer.
        MemZero(&auth.lastAddress, sizeof auth.lastAddress);
        return true;
    case GC_PROTOCOL_CONNECTED: return OnConnected(sock, bytes, data, user);
    case GC_PROTOCOL_CLOSED:
        if (session) OnClosed(session);
        return true;
    case GC_PROTOCOL_CLEANUP:
        if (session) OnCleanup(session);
        return true;
    case GC_PROTOCOL_DATA: {
        // A session dropped by a reconnection hears nothing more.
        if (!session || session != auth.session || !session->msgConn) return false;
        // The session is passed as the context that OnKeyRecord and the message handlers receive.
        return MsgConnReceive(session->msgConn, data, bytes, session);
    }
    default: ASSERT_SWITCH(code);
    }
}

int GcAuthCmdQueryServerError(uint32_t* connId) {
    // Succeeds only after OnReady, not as soon as the connection exists. On an error *connId is
    // left as it was, so callers have to look at the result first.
    if (auth.session && auth.session->ready) {
        *connId = auth.session->connId;
        return 0;
    }
    int error = GcConnAuthState();
    // Without a ready session the connection state must name a reason, since zero would read as
    // success to the caller.
    ASSERT(error);
    // The busy state is returned without a log line; every other error is logged.
    if (error != GC_AUTH_STATE_BUSY) LogMsg(LOG_TYPE_PERF, u"%S returned %u", "Gc::GcAuthCmdQueryServerError", error);
    return error;
}
// clang-format on

void GcAuthCheckError() {
    // The connection number is thrown away. The call serves for the check and the log entry it
    // makes on an error.
    uint32_t connId;
    GcAuthCmdQueryServerError(&connId);
}

bool GcAuthIsLoggedIn() {
    return auth.session && (auth.session->flags & GC_AUTH_FLAG_LOGGED_IN);
}

void GcAuthSetLoggedIn() {
    // Does nothing without a session. OnLoginResult calls this once a login result has been
    // accepted.
    if (auth.session) auth.session->flags |= GC_AUTH_FLAG_LOGGED_IN;
}

void GcAuthReconnect(unsigned selection) {
    // If no server could be selected, the current session stays in use unchanged.
    if (!GcConnSelectAuth(selection, &auth.lastAddress) || !auth.session) return;
    HeartbeatStop(auth.session);
    // The session is let go, not freed: its memory belongs to the connection's clean-up event.
    // From here on Send drops messages, incoming data for the old session is refused, and
    // OnConnected can accept a new one.
    auth.session = nullptr;
}

void GcAuthCmdRegister() {
    // The tables are constants that last as long as the program, so the channel can refer to them
    // at any time.
    MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, s_sendMsgs, arrsize(s_sendMsgs), s_handlers, arrsize(s_handlers));
    GcAuthBlobLoadCrc();
}

void GcAuthCmdUnregister() {
    MsgChannelUnregister(MSG_PROTOCOL_AUTH, nullptr);
}

void GcAuthCmdSendHeartbeat() {
    // Setting the lowest bit keeps the value from ever being zero: 1000 is sent as 1001, 1001
    // stays as it is, and a clock at 0 gives 1.
    const MsgArg msg[] = {AUTH_CMSG_HEARTBEAT, ExeTimeGetMs() | 1};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendAccountChangeName(uint32_t transId, uint32_t salt, const uint8_t proof[20], const uint8_t newHash[20],
                                    const char16_t* newName) {
    CFieldText name(newName, NET_ACCOUNT_NAME_CHARS);
    // The proof and the new hash are passed as pointers and must each lead to 20 bytes, as
    // s_changeName declares.
    const MsgArg msg[] = {AUTH_CMSG_ACCOUNT_CHANGE_NAME, transId, salt, Ptr(proof), Ptr(newHash), name.Arg()};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendCharacterDelete(uint32_t transId, const char16_t* name) {
    CFieldText text(name, CHARS);
    const MsgArg msg[] = {AUTH_CMSG_CHARACTER_DELETE, transId, text.Arg()};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendCharacterCreate(uint32_t transId, const char16_t* name, unsigned bytes, const uint8_t* summary) {
    CFieldText text(name, CHARS);
    // The length and the pointer together fill the Bytes and VAR pair of s_create, so bytes must
    // stay within NET_CHARACTER_SUMMARY_BYTES.
    const MsgArg msg[] = {AUTH_CMSG_CHARACTER_CREATE, transId, text.Arg(), bytes, Ptr(summary)};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendCharacterSelect(uint32_t transId, const char16_t* name) {
    CFieldText text(name, CHARS);
    const MsgArg msg[] = {AUTH_CMSG_CHARACTER_SELECT, transId, text.Arg()};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendDistrictCounts(uint32_t transId, uint32_t a, uint32_t b, uint32_t c) {
    // The last two values change places on the wire: a call with a = 1, b = 2, c = 3 sends 1, 3,
    // 2.
    const MsgArg msg[] = {AUTH_CMSG_DISTRICT_COUNTS, transId, a, c, b};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendFriendUpdate(uint32_t transId, uint32_t state, const uint8_t friendId[16], const char16_t* name) {
    // The name is only for the log line, where null is shown as empty text. The server knows the
    // friend by the id alone.
    LogMsg(LOG_TYPE_PERF, u"GcAuthCmdSendFriendUpdate trans %u; user you; friend %s; new state %u", transId,
           name ? name : u"", state);
    const MsgArg msg[] = {AUTH_CMSG_FRIEND_UPDATE, transId, state, Ptr(friendId)};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendLogout() {
    // Send copes without a session, but the flag below is changed through the pointer.
    if (!auth.session) return;
    const MsgArg msg[] = {AUTH_CMSG_LOGOUT, 0};
    Send(msg, arrsize(msg));
    // Cleared right after sending, without waiting for an answer, so that the close that follows
    // isn't reported as a lost connection.
    auth.session->flags &= ~GC_AUTH_FLAG_LOGGED_IN;
}

void GcAuthCmdSendPlayerStatus(uint32_t status) {
    const MsgArg msg[] = {AUTH_CMSG_PLAYER_STATUS, status};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendCommand(const char16_t* text) {
    // The limit here is the full size of the CFieldText buffer; longer commands are cut.
    CFieldText command(text, NET_TEXT_CHARS);
    const MsgArg msg[] = {AUTH_CMSG_COMMAND, command.Arg()};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendLanguage(uint32_t language) {
    // Doesn't touch auth.language. OnKeyRecord sends that value on each new connection, so a
    // choice that should last has to be stored there as well.
    const MsgArg msg[] = {AUTH_CMSG_LANGUAGE, language};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendAccountResendEmail(uint32_t transId) {
    const MsgArg msg[] = {AUTH_CMSG_ACCOUNT_RESEND_EMAIL, transId};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendAccountResetPass(uint32_t transId, const char16_t* accountName) {
    CFieldText name(accountName, NET_ACCOUNT_NAME_CHARS);
    const MsgArg msg[] = {AUTH_CMSG_ACCOUNT_RESET_PASS, transId, name.Arg()};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendAccountChangePass(uint32_t transId, uint32_t salt, const uint8_t proof[20],
                                    const uint8_t newHash[20]) {
    const MsgArg msg[] = {AUTH_CMSG_ACCOUNT_CHANGE_PASS, transId, salt, Ptr(proof), Ptr(newHash)};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendFriendAdd(uint32_t transId, uint32_t listType, const char16_t* characterName,
                            const char16_t* friendName) {
    // Each text needs its own CFieldText, as both buffers must hold their contents until the
    // message has been sent.
    CFieldText own(characterName, CHARS), other(friendName, CHARS);
    const MsgArg msg[] = {AUTH_CMSG_FRIEND_ADD, transId, listType, own.Arg(), other.Arg()};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendFriendRename(uint32_t transId, const uint8_t friendId[16], const char16_t* alias) {
    CFieldText text(alias, CHARS);
    const MsgArg msg[] = {AUTH_CMSG_FRIEND_RENAME, transId, Ptr(friendId), text.Arg()};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendAuthData(uint32_t transId, unsigned bytes, const uint8_t* data) {
    // The total size goes first and the pieces follow, each with the same transaction id. With no
    // data, only the total of 0 is sent.
    const MsgArg total[] = {AUTH_CMSG_AUTH_DATA, transId, bytes};
    Send(total, arrsize(total));
    for (unsigned sent = 0; sent < bytes;) {
        // The last piece carries what is left. 1300 bytes go out as 512, 512 and 276.
        unsigned chunk = bytes - sent < GC_AUTH_DATA_CHUNK_BYTES ? bytes - sent : GC_AUTH_DATA_CHUNK_BYTES;
        const MsgArg msg[] = {AUTH_CMSG_AUTH_DATA_CHUNK, transId, chunk, Ptr(data + sent)};
        Send(msg, arrsize(msg));
        sent += chunk;
    }
}

void GcAuthCmdSendGameRequest(uint32_t transId, uint32_t type, uint32_t a, uint32_t b, uint32_t territory,
                              const uint8_t key[16], uint32_t c) {
    // The keyed form needs the low five bits to be 2 and the top bit to be clear. 0x22 is sent
    // with its key, since 0x22 & 0x1F is 2; 0x80000002 isn't, because of its top bit. The keyed
    // message leaves out c, and the other one leaves out the key.
    if ((type & 0x1F) == GC_GAME_REQUEST_KEYED && !(type & 0x80000000)) {
        const MsgArg msg[] = {AUTH_CMSG_GAME_REQUEST_KEYED, transId, type, a, b, territory, Ptr(key)};
        Send(msg, arrsize(msg));
    } else {
        const MsgArg msg[] = {AUTH_CMSG_GAME_REQUEST, transId, type, a, b, territory, c};
        Send(msg, arrsize(msg));
    }
}

void GcAuthCmdSendDialogChoice(uint32_t choice) {
    // The field is one byte wide, so only the low byte is passed on: 0x101 is sent as 1.
    const MsgArg msg[] = {AUTH_CMSG_DIALOG_CHOICE, choice & 0xFF};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendCharacterRename(uint32_t transId, const char16_t* oldName, const char16_t* newName) {
    CFieldText from(oldName, CHARS), to(newName, CHARS);
    const MsgArg msg[] = {AUTH_CMSG_CHARACTER_RENAME, transId, from.Arg(), to.Arg()};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendCharacterPaidRename(uint32_t transId, const char16_t* oldName, const char16_t* newName) {
    CFieldText from(oldName, CHARS), to(newName, CHARS);
    const MsgArg msg[] = {AUTH_CMSG_CHARACTER_PAID_RENAME, transId, from.Arg(), to.Arg()};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendLogin(uint32_t transId, const uint8_t userId[16], const uint8_t token[16],
                        const char16_t* characterName, const char16_t* provider) {
    // Null for the character or the provider is allowed and is sent as an empty string. The user
    // id and the token are passed as they are and need 16 bytes each.
    CFieldText character(characterName, CHARS), providerName(provider, GC_PROVIDER_CHARS);
    const MsgArg msg[] = {AUTH_CMSG_LOGIN, transId, Ptr(userId), Ptr(token), character.Arg(), providerName.Arg()};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendShopInit(uint32_t transId) {
    const MsgArg msg[] = {AUTH_CMSG_SHOP_INIT, transId};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendShopCatalog(uint32_t transId) {
    const MsgArg msg[] = {AUTH_CMSG_SHOP_CATALOG, transId};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendShopCheckout(uint32_t transId, uint64_t userId, uint32_t currency, unsigned count,
                               const uint32_t* itemIds, const uint32_t* prices) {
    LogMsg(LOG_TYPE_PERF, u"%S transId %u", "Gc::GcAuthCmdSendShopCheckout", transId);
    uint8_t id[8];
    // The field is a plain block of 8 bytes, so the byte order is fixed here, lowest byte first,
    // whatever the machine uses.
    WriteLe64(id, userId);
    // Words in wire order, whatever the caller's arrays are.
    uint8_t ids[NET_SHOP_ITEMS * 4], amounts[NET_SHOP_ITEMS * 4];
    for (unsigned i = 0; i < count; ++i) {
        // Item and price stay paired by their index, so itemIds and prices must both have count
        // elements. An id of 0x0102 is written as the bytes 02 01 00 00.
        WriteLe32(ids + 4 * i, itemIds[i]);
        WriteLe32(amounts + 4 * i, prices[i]);
    }
    // The count appears before each block because s_shopCheckout declares two arrays with lengths
    // of their own. It counts words, not bytes.
    const MsgArg msg[] = {AUTH_CMSG_SHOP_CHECKOUT, transId, Ptr(id), currency, count, Ptr(ids), count, Ptr(amounts)};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendShopEnd(uint32_t transId) {
    LogMsg(LOG_TYPE_PERF, u"%S", "Gc::GcAuthCmdSendShopEnd");
    const MsgArg msg[] = {AUTH_CMSG_SHOP_END, transId};
    Send(msg, arrsize(msg));
}

void GcAuthCmdSendShopPromotionBits(uint32_t transId) {
    const MsgArg msg[] = {AUTH_CMSG_SHOP_PROMOTION_BITS, transId};
    Send(msg, arrsize(msg));
}
