/*
 * Turns connection messages into calls on the protocol that owns each connection. OnEvent and
 * GcSrvDispatchLate both feed OnMsg, which finds the session by connection id and calls its proc
 * with the session's own user slot. A session lasts from the connected message to the release
 * message, which is posted in answer to the closed one, or until GcSrvDestroyAll. GcSrvInit has to
 * come first, because connections are turned away until it sets s_open.
 */
#include <new>

#include "Base/Os/Linux/Exe/ExeIoSock.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/Event.h"
#include "Net/Cli/GcLocal.h"
#include "Net/Cli/GcTrans.h"

namespace {

constexpr unsigned GC_SRV_SLOTS = 16;
constexpr int GC_SRV_EVENT_ORDER = 1;
constexpr int GC_SRV_QUIT_ORDER = 1; // before the program's own quit handler, which still stores with the servers
// From the connect to the protocol's handshake done: a server that sends nothing, or trickles, is cut then.
constexpr float GC_HANDSHAKE_SECONDS = 30.0f;

// One per connected socket, keyed by connection id.
struct GcSrv {
    uint32_t connId; // first word: the table's key
    THashLink<GcSrv> link;
    NtSocket* sock;
    GcConn* conn; // a counted reference
    void* user;   // the protocol's
    GcProtocolProc proc;
    bool deadline; // the handshake's timer runs
};

THashTableDeclare<GcSrv, &GcSrv::link> s_sessions;
// Cleared once the sessions are destroyed at shutdown: a connection that completes later is not taken up.
bool s_open;

GcProtocolProc ProtocolProc(unsigned protocol) {
    switch (protocol) {
    case GC_KIND_AUTH: return GcAuthConnOpen;
    case GC_KIND_GAME: return GcGameConnOpen;
    default: ASSERT_SWITCH(protocol);
    }
}

// The timer carries a connection id, not a pointer, so one that fires after its session has gone
// finds nothing. Only the socket is cut here; the session stays in the table.
void OnHandshakeTimer(const EventHdr*, const void* data) {
    EventTimerMsg msg;
    MemCopy(&msg, data, sizeof msg);
    GcSrv* session = s_sessions.Find(msg.param);
    if (!session || !session->deadline) return;
    session->deadline = false;
    LogMsgA(LOG_TYPE_ERROR, "Server connection cut: no handshake within the time limit");
    IoSockDisconnect(session->sock);
}

void StopDeadline(GcSrv* session) {
    if (!session->deadline) return;
    session->deadline = false;
    EventTimerDestroy(OnHandshakeTimer, session->connId);
}

// The protocol's cleanup runs while the session is still whole and can be found by id. The link is
// part of the session, so it must leave the table before the memory is freed.
void SessionDestroy(GcSrv* session) {
    StopDeadline(session);
    session->proc(GC_PROTOCOL_CLEANUP, session->sock, 0, nullptr, &session->user);
    if (session->conn) GcConnRelease(session->conn);
    s_sessions.Remove(session);
    session->~GcSrv();
    MemFree(session);
}

void OnConnected(const uint8_t* data, unsigned bytes) {
    GcConnectedMsg msg;
    MemCopy(&msg, data, sizeof msg); // payloads are only 4-byte aligned
    // Pointers in a played-back message belong to the run that recorded it, so they are cleared,
    // and later code tests both for null.
    if (EventContextIsPlayback()) {
        msg.sock = nullptr;
        msg.conn = nullptr;
    }
    if (!s_open) {
        if (msg.sock) IoSockDisconnect(msg.sock);
        // No session takes over the counted reference, so it is given back here.
        if (msg.conn) GcConnRelease(msg.conn);
        return;
    }
    if (!s_sessions.SlotCount()) s_sessions.SetSlotCount(GC_SRV_SLOTS);
    GcSrv* session = new (ALLOCZERO(sizeof(GcSrv))) GcSrv();
    session->connId = msg.connId;
    session->sock = msg.sock;
    session->conn = msg.conn;
    session->proc = ProtocolProc(msg.kind);
    // Added before the protocol is told, so a lookup by connection id during that call finds the
    // session.
    s_sessions.Add(session, HashDword(&session->connId));
    // A refusal disconnects but leaves the session in the table, to be destroyed by its release
    // message. In playback there is no socket and so no timer.
    if (!session->proc(GC_PROTOCOL_CONNECTED, session->sock, bytes, data, &session->user)) {
        if (session->sock) IoSockDisconnect(session->sock);
    } else if (session->sock) {
        session->deadline = true;
        EventTimerCreate(GC_HANDSHAKE_SECONDS, OnHandshakeTimer, session->connId);
    }
}

void OnMsg(unsigned msgId, const uint8_t* data, unsigned bytes) {
    // A failed connect has no session: the payload starts with the protocol kind instead of a
    // connection id, and the proc gets a temporary user slot.
    if (msgId == GC_MSG_CONNECT_FAILED) {
        void* user = nullptr;
        ProtocolProc(ReadLe32(data))(GC_PROTOCOL_CONNECT_FAILED, nullptr, 0, nullptr, &user);
        return;
    }
    if (msgId == GC_MSG_CONNECTED) return OnConnected(data, bytes);
    if (msgId == GC_MSG_AUTH_FOUND) return;
    // A connection whose connected message could not be posted has no session.
    uint32_t connId = ReadLe32(data);
    GcSrv* session = s_sessions.Find(connId);
    if (!session) return;
    switch (msgId) {
    case GC_MSG_CLOSED:
        session->proc(GC_PROTOCOL_CLOSED, session->sock, 0, nullptr, &session->user);
        // Posted instead of destroying the session on the spot, so it can still be found until the
        // release comes round.
        GcConnPost(GC_MSG_RELEASE, &connId, sizeof connId);
        break;
    case GC_MSG_RELEASE: SessionDestroy(session); break;
    case GC_MSG_DATA:
        // The first 4 bytes are the connection id, so a 20-byte payload gives the protocol 16.
        if (!session->proc(GC_PROTOCOL_DATA, session->sock, bytes - 4, data + 4, &session->user) && session->sock)
            IoSockDisconnect(session->sock);
        if (session->conn) GcConnTaken(session->conn, bytes - 4);
        break;
    default: ASSERT_SWITCH(msgId);
    }
}

void OnEvent(const EventHdr* hdr, const void* payload) {
    const uint8_t* bytes = (const uint8_t*)payload;
    unsigned msgId = ReadLe32(bytes);
    if (msgId < GC_MSG_CONNECT_FAILED || msgId > GC_MSG_AUTH_FOUND) return; // another module's
    // The length follows the id and a pointer-sized field: with 8-byte pointers it is at offset
    // 12.
    unsigned dataBytes = ReadLe32(bytes + 4 + sizeof(void*));
    OnMsg(msgId, bytes + EVENT_MSG_HEADER_BYTES, dataBytes);
    if (hdr->handled) *hdr->handled = 1;
    // The message may have brought what the head transaction was waiting for.
    GcTransRun();
}

void OnQuit(const EventHdr*, const void*) {
    GcConnQuit();
}

} // namespace

void GcSrvInit() {
    s_open = true;
    EventRegister(EVENT_MSG, OnEvent, GC_SRV_EVENT_ORDER);
    EventRegister(EVENT_QUIT, OnQuit, GC_SRV_QUIT_ORDER);
}

void GcSrvHandshakeDone(uint32_t connId) {
    if (GcSrv* session = s_sessions.Find(connId)) StopDeadline(session);
}

void GcSrvDisconnectAll() {
    for (GcSrv* session = s_sessions.Head(); session; session = s_sessions.Next(session)) {
        if (session->sock) IoSockDisconnect(session->sock);
    }
}

void GcSrvDestroyAll() {
    // Cleared before the loop, so no connected message can add a session from here on.
    s_open = false;
    EventUnregister(EVENT_QUIT, OnQuit);
    while (GcSrv* session = s_sessions.Head())
        SessionDestroy(session);
}

void GcSrvDispatchLate() {
    TArray<uint8_t> records;
    GcConnTakeLate(&records);
    for (unsigned at = 0; at < records.Count();) {
        unsigned msgId = ReadLe32(&records[at]), bytes = ReadLe32(&records[at + 4]);
        OnMsg(msgId, records.Ptr() + at + 8, bytes);
        // A record is id, length and payload padded to 4 bytes: a 5-byte payload takes 8 + 8 = 16.
        at += 8 + (bytes + 3) / 4 * 4;
    }
}
