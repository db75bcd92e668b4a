/*
 * Opens the authentication and game sockets and carries what happens on the I/O and lookup threads
 * to the client's event context as posted messages. A request enters through GcConnSelectAuth or
 * GcConnGameConnect and becomes a reference-counted record in a table; SocketNotify then updates
 * that record and posts each event. The table, the counters and s_context are guarded by
 * conn.lock, which nested calls take again, so it has to allow re-entry by its owner. GcConnInit
 * must come first; at the end GcConnShutdown cuts the context off before GcConnWaitIdle waits for
 * open connects and lookups.
 */
#include <new>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/ExeIoSock.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Random.h"
#include "Base/Services/DnsName.h"
#include "Engine/Event/Event.h"
#include "Net/Cli/GcLocal.h"
#include "Net/GameLib/GmPassword.h"
#include "Param/Param.h"

IGc::ConnState IGc::conn;

namespace {

using IGc::conn;

constexpr unsigned GC_CONN_SLOTS = 16;
// Counts further attempts after the first, so an authentication connect fails twice before it is
// reported. Game connects are created with 0.
constexpr unsigned GC_AUTH_RETRIES = 1;
constexpr unsigned GC_SELECTION_LOOKUP = 0;
constexpr unsigned GC_SELECTION_EXPLICIT = 1;
// Written little-endian, this goes out as the bytes 00 04 0C 00.
constexpr uint32_t GC_AUTH_PREAMBLE_HEADER = 0x000C0400; // {0, protocol 4, header length 12}
constexpr uint32_t GC_AUTH_PREAMBLE_TAIL = 4;
constexpr unsigned GC_HOST_NAME_CHARS = 128;
constexpr unsigned GC_WAIT_IDLE_STEP_MS = 10;

CRandom s_random;
EventContext* s_context; // the network client's; null after shutdown

unsigned SocketNotify(NtSocket* sock, unsigned kind, void* record, void** param);
void LookupComplete(void* param, const char16_t* name, unsigned count, const IoAddress* addrs);

// Under the lock. Once the context quits it dispatches no more posts, and refuses them once its queue closed; an
// authentication connection's messages (keepLate) then wait for the shutdown, which still lets the queued requests
// reach the server and hear its answers.
bool Post(unsigned msgId, const void* data, unsigned bytes, bool keepLate = false) {
    if (!s_context) return false;
    // While quitting, a keepLate message skips the event queue altogether, so it cannot overtake
    // others already waiting in conn.late. Outside quitting it goes there only when the queue
    // refuses it.
    if (!(keepLate && conn.quitting) && EventPostMsg(s_context, nullptr, msgId, data, bytes)) return true;
    if (!keepLate) return false;
    uint8_t header[8];
    WriteLe32(header, msgId);
    WriteLe32(header + 4, bytes);
    conn.late.AddBytes(header, sizeof header);
    conn.late.AddBytes(data, bytes);
    // Pads the record to a multiple of 4: 5 data bytes take 3 more, 16 with the header. The
    // padding is copied from the header and means nothing, so a reader has to step over it by the
    // stored size.
    conn.late.AddBytes(header, (4 - bytes % 4) % 4);
    return true;
}

// Under the lock. Skips ids in use and 0.
uint32_t NextConnId() {
    do {
        // The counter wraps from 4294967295 to 0, which is replaced by 1.
        if (!++conn.lastConnId) conn.lastConnId = 1;
    } while (conn.conns.Find(conn.lastConnId));
    return conn.lastConnId;
}

// Under the lock: a record held by the table.
GcConn* CreateRecord(unsigned kind, unsigned retries, unsigned source, const IoAddress* addr, const void* preamble,
                     unsigned bytes) {
    if (!conn.conns.SlotCount()) conn.conns.SetSlotCount(GC_CONN_SLOTS);
    // Record and preamble share one allocation, with the preamble right behind the struct, so a
    // single MemFree releases both. The copy stays with the record because a retry sends it again.
    GcConn* record = new (ALLOCZERO(sizeof(GcConn) + bytes)) GcConn();
    record->connId = NextConnId();
    record->refs = 1;
    record->kind = kind;
    record->source = source;
    record->retries = retries;
    record->addr = *addr;
    record->preambleBytes = bytes;
    record->preamble = (uint8_t*)(record + 1);
    if (bytes) MemCopy(record->preamble, preamble, bytes);
    conn.conns.Add(record, HashDword(&record->connId));
    return record;
}

// Under the lock.
void Connect(GcConn* record) {
    // Matched by one decrement in either Connected or ConnectFailed. GcConnWaitIdle would never
    // return if a path missed it.
    ++conn.pending;
    if (record->kind == GC_KIND_AUTH) conn.authConn = record;
    IoSockConnect(&record->cancelId, &record->addr, SocketNotify, nullptr, record, record->preamble,
                  record->preambleBytes, 0, 0, 0, 0);
}

// Under the lock: the table lets go of the record.
void Drop(GcConn* record) {
    conn.conns.Remove(record);
    GcConnRelease(record);
}

// A retry reuses the record with its id, address and preamble, so the context hears nothing of the
// first failure. After shutdown no retry starts and the record is just dropped.
unsigned ConnectFailed(GcConn* record) {
    CCritSectScope scope(conn.lock);
    --conn.pending;
    record->cancelId = 0;
    // Compared first because a changed selection may already have put a newer connection there,
    // which must stay.
    if (record == conn.authConn) conn.authConn = nullptr;
    if (s_context) {
        if (record->retries) {
            --record->retries;
            LogMsgA(LOG_TYPE_ERROR, "Retrying %s server connection", record->kind == GC_KIND_AUTH ? "auth" : "game");
            Connect(record);
            return 0;
        }
        uint32_t kind = record->kind;
        Post(GC_MSG_CONNECT_FAILED, &kind, sizeof kind, kind == GC_KIND_AUTH);
    }
    Drop(record);
    // A final failure of either kind forgets the preferred address, so the next GcConnAuthConnect
    // picks at random instead of trying the same one again.
    MemZero(&conn.preferred, sizeof conn.preferred);
    return 0;
}

// Stores the record in *param, where the later read and close notifications find it. A connected
// record leaves the table only in Closed, also when the message here finds no taker.
unsigned Connected(NtSocket* sock, GcConn* record, void** param) {
    CCritSectScope scope(conn.lock);
    --conn.pending;
    record->sock = sock;
    record->cancelId = 0;
    *param = record;
    GcConnectedMsg msg = {};
    msg.sock = sock;
    msg.conn = record;
    msg.addr = record->addr;
    msg.kind = record->kind;
    msg.connId = record->connId;
    GmRandomBytes(sizeof msg.random, msg.random);
    if (!Post(GC_MSG_CONNECTED, &msg, sizeof msg, record->kind == GC_KIND_AUTH)) return 0;
    // Post and this increment happen under one lock. The receiver's GcConnRelease needs the same
    // lock, so it cannot give the reference back before it was added.
    ++record->refs; // the message holds it until its session does
    return 1;
}

unsigned Received(GcConn* record, IoSockRead* read) {
    // The connection id goes in front of the data, so the receiver can tell which connection it
    // belongs to. The buffer relies on a read never exceeding IO_SOCK_RECV_BYTES.
    uint8_t msg[sizeof(uint32_t) + IO_SOCK_RECV_BYTES];
    WriteLe32(msg, record->connId);
    MemCopy(msg + sizeof(uint32_t), read->data, read->bytes);
    read->bytesProcessed = read->bytes;
    CCritSectScope scope(conn.lock);
    if (!Post(GC_MSG_DATA, msg, sizeof(uint32_t) + read->bytes, record->kind == GC_KIND_AUTH)) return 0;
    // A server that sends faster than the UI thread takes its data waits in its own socket buffers.
    record->posted += read->bytes;
    if (record->posted <= GC_CONN_POSTED_CAP) return 1;
    // Reading stays off until GcConnTaken has seen enough of the posted bytes handled.
    record->paused = true;
    return IO_SOCK_READ_PAUSE;
}

unsigned Closed(GcConn* record) {
    CCritSectScope scope(conn.lock);
    if (record == conn.authConn) conn.authConn = nullptr;
    uint32_t connId = record->connId;
    Post(GC_MSG_CLOSED, &connId, sizeof connId, record->kind == GC_KIND_AUTH);
    // Gives up the table's reference only. A session that still holds the one from the connect
    // message keeps the record, and its socket, alive.
    Drop(record);
    return 0;
}

// On an I/O worker.
unsigned SocketNotify(NtSocket* sock, unsigned kind, void* record, void** param) {
    switch (kind) {
    case NOTIFY_SOCK_CONNECT_FAILED: return ConnectFailed((GcConn*)((IoSockConnectResult*)record)->owner);
    case NOTIFY_SOCK_CONNECTED: return Connected(sock, (GcConn*)((IoSockConnectResult*)record)->owner, param);
    case NOTIFY_SOCK_READ: return Received((GcConn*)*param, (IoSockRead*)record);
    case NOTIFY_SOCK_CLOSED: return Closed((GcConn*)*param);
    default: ASSERT_SWITCH(kind);
    }
}

// On the lookup thread.
void LookupComplete(void* param, const char16_t*, unsigned count, const IoAddress* addrs) {
    unsigned selection = (unsigned)(uintptr_t)param;
    CCritSectScope scope(conn.lock);
    // The count and the mask bit are cleared before the check for an old selection. Otherwise an
    // outdated answer would block GcConnWaitIdle and any later lookup of that selection.
    --conn.pending;
    conn.lookupMask &= ~(1u << selection);
    if (selection != conn.selection || !s_context) return; // an answer for an old selection
    // An answer with no addresses empties the list and connects nothing, but the message is still
    // posted; GcConnAuthState then reports that there is no address.
    GcConnSetAuthAddresses(addrs, count);
    GcConnAuthConnect();
    Post(GC_MSG_AUTH_FOUND, nullptr, 0);
}

// Under the lock: a lookup of the current selection unless one is in flight.
void Lookup() {
    // One bit per selection, so a lookup still running for an old selection does not hold up the
    // current one.
    unsigned bit = 1u << conn.selection;
    if (conn.lookupMask & bit) return;
    conn.lookupMask |= bit;
    unsigned dns = conn.selection;
    // Only the lookup selection has a name to resolve. The explicit one needs its addresses set
    // before GcConnSelectAuth, or it ends at the assert.
    switch (dns) {
    case GC_SELECTION_LOOKUP: {
        char16_t name[GC_HOST_NAME_CHARS];
        unsigned flags = ParamGetFlag(PARAM_FQDN) ? (unsigned)DNS_NAME_FLAG_ROOTED : 0u;
        DnsNameBuild(0, u"Auth", 1, ProductGetId(), GC_HOST_NAME_CHARS, name, flags);
        ++conn.pending;
        unsigned cancelId;
        IoAddrLookup(&cancelId, LookupComplete, name, conn.port, (void*)(uintptr_t)dns);
        break;
    }
    default: ASSERT_SWITCH(dns);
    }
}

bool SameAddress(const IoAddress* a, const IoAddress* b) {
    return !IoAddrCompare(a, b);
}

} // namespace

void GcConnInit(unsigned port) {
    CCritSectScope scope(conn.lock);
    // Takes whichever context is active on the calling thread, so the client's must be the active
    // one at this moment.
    s_context = EventContextGetActive();
    conn.port = port;
    uint32_t seed;
    GmRandom32(&seed);
    s_random.Seed(seed);
    // With this start value the first choice of the lookup selection counts as a change.
    conn.selection = GC_SELECTION_EXPLICIT;
}

// clang-format off
bool GcConnSelectAuth(unsigned selection, const IoAddress* preferred) {
    CCritSectScope scope(conn.lock);
    bool changed = selection != conn.selection && selection != GC_SELECTION_EXPLICIT;
    if (changed) {
        conn.selection = selection;
        // Cleared before the cancel, whose result arrives later through SocketNotify. The connect
        // below can then start at once, without waiting for the old connection to end.
        conn.authConn = nullptr;
        GcConnCancel(GC_KIND_AUTH);
        // Addresses from the command line outlive a change of selection, so no lookup replaces
        // them.
        if (!conn.fromCommandLine) conn.authAddrs.SetCount(0);
    }
    if (preferred)
        conn.preferred = *preferred;
    else
        MemZero(&conn.preferred, sizeof conn.preferred);
    // Also without a change: a transaction that reselects after a lost session reconnects.
    if (conn.authAddrs.Count())
        GcConnAuthConnect();
    else
        Lookup();
    return changed;
}
// clang-format on

void GcConnSetAuthAddresses(const IoAddress* addresses, unsigned count) {
    CCritSectScope scope(conn.lock);
    conn.authAddrs.SetCount(count);
    if (count) MemCopy(conn.authAddrs.Ptr(), addresses, count * sizeof(IoAddress));
}

void GcConnSetAuthCommandLine(bool given) {
    CCritSectScope scope(conn.lock);
    conn.fromCommandLine = given;
}

void GcConnAuthConnect() {
    CCritSectScope scope(conn.lock);
    unsigned count = conn.authAddrs.Count();
    // An attempt under way or a live connection is left alone, which makes repeated calls
    // harmless.
    if (conn.authConn || !count) return;
    const IoAddress* addr = nullptr;
    for (unsigned i = 0; i < count && !addr; ++i) {
        if (SameAddress(&conn.authAddrs[i], &conn.preferred)) addr = &conn.authAddrs[i];
    }
    // Reached when the preferred address is zero or not in the list. With 3 addresses a random 7
    // picks index 1.
    if (!addr) addr = &conn.authAddrs[s_random.GetUnsigned() % count];
    uint8_t preamble[GC_AUTH_PREAMBLE_BYTES];
    WriteLe32(preamble, GC_AUTH_PREAMBLE_HEADER);
    WriteLe32(preamble + 4, BuildGetNumber());
    WriteLe32(preamble + 8, ProductGetId());
    WriteLe32(preamble + 12, GC_AUTH_PREAMBLE_TAIL);
    Connect(CreateRecord(GC_KIND_AUTH, GC_AUTH_RETRIES, conn.selection, addr, preamble, sizeof preamble));
}

void GcConnGameConnect(unsigned kind, const IoAddress* address, const void* preamble, unsigned bytes) {
    if (EventContextIsPlayback()) return;
    CCritSectScope scope(conn.lock);
    IoAddress addr = *address;
    // The port given to GcConnInit replaces the one in the address, on a local copy, so the
    // caller's address is unchanged.
    IoAddrSetPort(conn.port, &addr);
    Connect(CreateRecord(kind, 0, GC_SELECTION_EXPLICIT, &addr, preamble, bytes));
}

void GcConnCancel(unsigned kind) {
    CCritSectScope scope(conn.lock);
    for (GcConn* record = conn.conns.Head(); record; record = conn.conns.Next(record)) {
        if (record->kind != kind) continue;
        // Without this a cancelled connect would come back as a failure and be tried again. The
        // record stays in the table until its notification arrives.
        record->retries = 0;
        if (record->sock)
            IoSockDisconnect(record->sock);
        else if (record->cancelId)
            IoSockConnectCancel(SocketNotify, record->cancelId);
    }
}

void GcConnCancelLocked(unsigned kind) {
    CCritSectScope scope(conn.lock);
    GcConnCancel(kind);
}

int GcConnAuthState() {
    CCritSectScope scope(conn.lock);
    // Busy comes first: a lookup or a current connection counts even when the address list is
    // empty. Unreachable means that addresses are known but none is in use.
    if (conn.lookupMask || conn.authConn) return GC_AUTH_STATE_BUSY;
    return conn.authAddrs.Count() ? GC_AUTH_STATE_UNREACHABLE : GC_AUTH_STATE_NO_ADDRESS;
}

void GcConnShutdown() {
    CCritSectScope scope(conn.lock);
    IoAddrLookupCancel(LookupComplete, 0);
    IoSockConnectCancel(SocketNotify, 0);
    // With the context null, Post refuses everything and ConnectFailed stops retrying. The lock is
    // held throughout, so no worker sees a half-finished shutdown.
    s_context = nullptr; // from now on the sockets only drop their records
    conn.quitting = false;
    for (GcConn* record = conn.conns.Head(); record; record = conn.conns.Next(record)) {
        if (record->sock) IoSockDisconnect(record->sock);
    }
}

// clang-format off
void GcConnWaitIdle() {
    // The lock is released before each sleep, since the workers need it to bring the count down.
    // Only connects and lookups are counted, not sockets that are still closing.
    for (;;) {
        {
            CCritSectScope scope(conn.lock);
            ASSERT(!s_context);
            if (!conn.pending) return;
        }
        ExeSleep(GC_WAIT_IDLE_STEP_MS);
    }
}
// clang-format on

void GcConnRelease(GcConn* record) {
    CCritSectScope scope(conn.lock);
    int prevRefs = record->refs--;
    ASSERT(prevRefs > 0);
    if (prevRefs > 1) return;
    if (record->sock) IoSockDelete(record->sock); // its close was notified before the table let go
    // The record was built by placement new in raw memory, so its destructor is called by hand
    // before the memory is freed.
    record->~GcConn();
    MemFree(record);
}

void GcConnTaken(GcConn* record, unsigned bytes) {
    CCritSectScope scope(conn.lock);
    // Must be the payload size that Received added, without the 4 bytes of the connection id.
    record->posted -= bytes;
    // Resuming only at half the cap keeps reads from toggling with each message. Were the cap
    // 1000, reading would pause at 1001 and resume at 500.
    if (!record->paused || record->posted > GC_CONN_POSTED_CAP / 2 || !record->sock) return;
    record->paused = false;
    IoSockReadResume(record->sock);
}

bool GcConnIsOpen() {
    CCritSectScope scope(conn.lock);
    return s_context != nullptr;
}

// Never kept for later: once the context is gone or refuses the post, the message is lost and the
// result is false.
bool GcConnPost(unsigned msgId, const void* data, unsigned bytes) {
    CCritSectScope scope(conn.lock);
    return Post(msgId, data, bytes);
}

void GcConnQuit() {
    CCritSectScope scope(conn.lock);
    conn.quitting = true;
}

void GcConnTakeLate(TArray<uint8_t>* records) {
    // The caller's array is emptied even when nothing waits. Freeing conn.late after the copy
    // hands out each record once.
    records->SetCount(0);
    CCritSectScope scope(conn.lock);
    if (!conn.late.Count()) return;
    records->AddBytes(conn.late.Ptr(), conn.late.Count());
    conn.late.Free();
}
