/*
 * Finds file servers by name lookup, connects to a few in each data centre, elects one as the
 * current server and watches it until it fails. Lookup answers fill the server lists, ConnectStep
 * opens connections from them, and Select picks the ready server with the shortest round trip; a
 * timer repeats these steps while none is current. Notifications arrive on other threads, so the
 * state in s is used under s.lock. That lock is released while a new or lost server is reported,
 * so code that runs after such a report must look at the state afresh.
 */
#include <new>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Random.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Profile.h"
#include "Net/FileCli/FcForTest.h"
#include "Net/FileCli/FcLocal.h"
#include "Net/FileCli/FcSrvLocal.h"

IFcSrv::State IFcSrv::s;

namespace {

using namespace IFcSrv;

constexpr uint32_t FCSRV_SETTINGS_FILE_ID = 1;
constexpr unsigned FCSRV_PORT_ALT = 80;
// Over all data centres together, counted from the connect call to its result.
constexpr unsigned FCSRV_MAX_PENDING = 5;
// Includes connections still being made as well as open ones.
constexpr unsigned FCSRV_MAX_PER_DC = 2;
constexpr unsigned FCSRV_DC_ATTEMPT_MS = 5000;   // between attempts in one data centre
constexpr unsigned FCSRV_RETRY_MS = 10000;       // before a server is tried again
constexpr unsigned FCSRV_ELIGIBLE_MIN_MS = 3001; // a recent failure still counts as heard from
constexpr unsigned FCSRV_SLOW_RTT_MS = 200;      // taken only once every data centre is settled
constexpr unsigned FCSRV_SWITCH_RTT_MS = 50;     // a current server gives way only to one this much faster
constexpr unsigned FCSRV_HOST_NAME_CHARS = 128;
constexpr unsigned FCSRV_SHUTDOWN_POLL_MS = 10;
// The data centre of each lookup name, by name index. FcSrvInit copies it to s.dns2dc, where the
// entry of an answered name is overwritten.
const uint8_t kDns2dc[FCSRV_DNS_NAMES] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
const char16_t kSection[] = u"File";
const char16_t kPortKey[] = u"ClientPort";

void RealConnect(unsigned* cancelId, const IoAddress* addr, IoSockNotifyProc notifyProc, void* owner,
                 const void* firstBytes, unsigned firstByteCount) {
    IoSockConnect(cancelId, addr, notifyProc, nullptr, owner, firstBytes, firstByteCount, 0, 0, 0, 0);
}

const FcSrvIo kRealIo = {RealConnect,  IoSockConnectCancel, IoSockSend,     IoSockDisconnect, IoSockDelete,
                         IoAddrLookup, IoAddrLookupCancel,  ExeTimerCreate, ExeTimerDelete};

unsigned HashAddress(const IoAddress* addr) {
    return HashDword(&addr->addr) ^ addr->port;
}

FcServer* FindServer(const IoAddress* addr) {
    // The table has no slots until a lookup has brought the first address.
    if (!s.servers.SlotCount()) return nullptr;
    return s.servers.FindIf(HashAddress(addr),
                            [addr](const FcServer* server) { return !IoAddrCompare(&server->addr, addr); });
}

// True from the connect call until the socket is destroyed. Shutdown frees no server in this
// state, because its notifications still carry the pointer.
bool Connected(const FcServer* server) {
    return server->connecting || server->sock;
}

void ReadSettings() {
    // The default stands when there is no archive or the profile does not load.
    s.clientPort = FILE_CLI_DEFAULT_CLIENT_PORT;
    if (!FileHasDefaultArchive()) return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FCSRV_SETTINGS_FILE_ID, path);
    HProfile profile = ProfileCreate();
    if (ProfileLoadFile(profile, path))
        s.clientPort = ProfileGetUnsigned(profile, kSection, kPortKey, FILE_CLI_DEFAULT_CLIENT_PORT, 0);
    HandleClose(profile);
}

void SaveSettings() {
    HProfile profile = ProfileCreate();
    ProfileSetUnsigned(profile, kSection, kPortKey, s.clientPort, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FCSRV_SETTINGS_FILE_ID, path);
    // A failed save is not tried again by itself: the countdown is at 0 by then, and only another
    // change of port starts it.
    if (!FileHasDefaultArchive() || !ProfileSave(profile, path))
        LogMsgA(LOG_TYPE_ERROR, "FcSrv: the file-server port %u could not be saved", s.clientPort);
    HandleClose(profile);
}

void ConnectFailed(FcServer* server) {
    CCritSectScope scope(s.lock);
    // Gives back both counts that ConnectStep took. Select runs as well because a failed attempt
    // can settle its data centre and so free a slow server to be chosen.
    --s.connectsPending;
    --s.dcCount[server->dataCentre];
    server->flags |= FCSRV_FLAG_SWITCH_PORT;
    ++server->failures;
    server->connecting = 0;
    ConnectStep(server->dataCentre);
    Select();
}

unsigned ConnectDone(NtSocket* sock, FcServer* server, void** param) {
    CCritSectScope scope(s.lock);
    // Only the pending count drops; the place in dcCount is held until Disconnected. From here on
    // the close and read notifications find the server through *param.
    --s.connectsPending;
    unsigned now = ExeTimeGetMs();
    *param = server;
    server->connecting = 0;
    server->sock = sock;
    server->flags &= ~FCSRV_FLAG_HELLO;
    server->bytesSinceAck = 0;
    server->fastCycles = 0;
    server->slowCycles = 0;
    server->lastReceive = now;
    server->lastKeepAlive = now;
    server->sendSeq = FCSRV_FIRST_SEQUENCE;
    server->recvSeq = FCSRV_FIRST_SEQUENCE;
    server->lastWindow = FCSRV_WINDOW_START;
    server->window[0] = FCSRV_WINDOW_START;
    server->window[1] = FCSRV_WINDOW_START_FAST;
    // A connection that completes during a shutdown is answered with 0.
    return !s.shuttingDown;
}

void Disconnected(FcServer* server) {
    CCritSectScope scope(s.lock);
    // Only a port that never answered is changed: a server dropped after its hello keeps it.
    if (!(server->flags & FCSRV_FLAG_HELLO)) {
        server->flags |= FCSRV_FLAG_SWITCH_PORT;
        ++server->failures;
    }
    // Frees the place that ConnectStep took for this connection, and below it any partly received
    // message.
    --s.dcCount[server->dataCentre];
    MemFree(server->msgAlloc);
    server->msgAlloc = nullptr;
    server->msgEnd = 0;
    // SetNotReady may release the lock: until the socket goes, a shutdown keeps the server.
    SetNotReady(server);
    io->destroy(server->sock);
    server->sock = nullptr;
    unsigned dataCentre = server->dataCentre;
    ConnectStep(dataCentre);
    Select();
}

unsigned Received(FcServer* server, IoSockRead* read) {
    CCritSectScope scope(s.lock);
    return Receive(server, read);
}

// A server that answered on another port than the saved one is remembered, a little later.
void MakeCurrent(FcServer* best) {
    s.curr = best;
    // s.curr is already set, so when these sockets close, ConnectStep returns at once and opens no
    // replacements.
    for (FcServer* server = s.servers.Head(); server; server = s.servers.Next(server)) {
        if (server != best && server->sock) io->disconnect(server->sock);
    }
    // The silence and keep-alive clocks start anew, so time spent waiting for the election does
    // not count against the server.
    unsigned now = ExeTimeGetMs();
    best->lastReceive = now;
    best->lastKeepAlive = now;
    Advertise(best, best->window[s.windowMode]);
    unsigned port = IoAddrGetPort(&best->addr);
    if (port != s.clientPort) {
        s.clientPort = port;
        // A countdown already running is not restarted; when it ends, it saves whatever port is
        // set by then.
        if (!s.portSaveCountdown) s.portSaveCountdown = FCSRV_PORT_SAVE_TICKS;
    }
    // Copied while the lock is held, since the server may change or go once it is released.
    uint32_t programFileId = best->programFileId;
    uint32_t depTableFileId = best->depTableFileId;
    s.lock.Leave();
    report->onServer(programFileId, depTableFileId);
    s.lock.Enter();
}

void FreeServers() {
    while (FcServer* server = s.servers.Head()) {
        // Shutdown calls this under the lock once no server has a connection. Each server is taken
        // out of both the table and its data centre's list before its memory goes.
        ASSERT(server != s.curr);
        ASSERT(!server->sock && !server->msgAlloc);
        s.servers.Remove(server);
        s.dcList[server->dataCentre].Unlink(server);
        server->~FcServer();
        MemFree(server);
    }
}

} // namespace

const FcSrvIo* IFcSrv::io = &kRealIo;
static const FcSrvReport kRealReport = {FcApiOnServer, FcApiOnFileReceived, FcApiOnCancelReply};
const FcSrvReport* IFcSrv::report = &kRealReport;

// On an I/O worker.
unsigned IFcSrv::SocketProc(NtSocket* sock, unsigned kind, void* record, void** param) {
    // The two connect results name the server as the owner in their record; later kinds get it
    // from *param, where ConnectDone stored it.
    switch (kind) {
    case NOTIFY_SOCK_CONNECT_FAILED: ConnectFailed((FcServer*)((IoSockConnectResult*)record)->owner); return 0;
    case NOTIFY_SOCK_CONNECTED: return ConnectDone(sock, (FcServer*)((IoSockConnectResult*)record)->owner, param);
    case NOTIFY_SOCK_CLOSED: Disconnected((FcServer*)*param); return 0;
    case NOTIFY_SOCK_READ: return Received((FcServer*)*param, (IoSockRead*)record);
    default: return 0;
    }
}

// On the lookup thread.
void IFcSrv::LookupProc(void* param, const char16_t*, unsigned count, const IoAddress* addrs) {
    unsigned dnsIndex = (unsigned)(uintptr_t)param;
    ASSERT(dnsIndex < arrsize(s.dns2dc));
    CCritSectScope scope(s.lock);
    // Cleared for a failed lookup too: otherwise Lookup would never ask for this name again, and a
    // shutdown would wait forever.
    s.lookupPending &= ~(1u << dnsIndex);
    unsigned dataCentre = s.dns2dc[dnsIndex];
    if (!count || dataCentre >= FCSRV_DATA_CENTRES) return; // a name that answered before keeps its servers
    if (!s.servers.SlotCount()) s.servers.SetSlotCount(16);
    unsigned now = ExeTimeGetMs();
    for (unsigned i = 0; i < count; ++i) {
        if (FindServer(&addrs[i])) continue;
        FcServer* server = new (ALLOCZERO(sizeof(FcServer))) FcServer();
        server->addr = addrs[i];
        server->dataCentre = dataCentre;
        // An age of 10001 ms passes the 10000 ms retry limit and is beyond the 5000 ms spacing. It
        // is also outside the range that Select counts as heard from, so the data centre stays
        // unsettled until a server is tried.
        server->lastAttempt = now - (FCSRV_RETRY_MS + 1); // eligible at once
        s.servers.Add(server, HashAddress(&server->addr));
        s.dcList[dataCentre].Link(server, LIST_LINK_BEFORE, nullptr);
    }
    // Marks the name as answered, and Lookup skips it from now on. A failed lookup returned
    // earlier and keeps its data centre.
    s.dns2dc[dnsIndex] = FCSRV_DATA_CENTRES;
    ConnectStep(dataCentre);
}

int IFcSrv::TimerProc(void*) {
    CCritSectScope scope(s.lock);
    if (s.portSaveCountdown && !--s.portSaveCountdown) SaveSettings();
    unsigned now = ExeTimeGetMs();
    if (FcServer* server = s.curr) {
        if (now - server->lastKeepAlive >= FCSRV_KEEPALIVE_MS) {
            SendSimple(server, FCSRV_MSG_KEEPALIVE);
            server->lastKeepAlive = now;
        }
        // How much silence is allowed depends on whether requests are waiting for data.
        unsigned idleMs = s.requestsOutstanding ? FCSRV_IDLE_BUSY_MS : FCSRV_IDLE_MS;
        if (now - server->lastReceive >= idleMs) {
            LogMsgA(LOG_TYPE_ERROR, "FcSrv: the file server was silent for %u ms", now - server->lastReceive);
            // The socket is used before SetNotReady, which may release the lock; after that call
            // the server is not touched again.
            io->disconnect(server->sock);
            SetNotReady(server);
            Select();
        }
    } else {
        // Time alone can make a server due for a retry or settle a data centre, so all three steps
        // run on each tick without a current server.
        Lookup(false);
        ConnectStep(FCSRV_DATA_CENTRES);
        Select();
    }
    return FCSRV_TIMER_MS;
}

void IFcSrv::SetNotReady(FcServer* server) {
    server->flags &= ~FCSRV_FLAG_READY;
    // Starts the retry wait at the loss, not at the connect, so a server that was connected for an
    // hour is not tried again at once.
    server->lastAttempt = ExeTimeGetMs();
    if (server != s.curr) return;
    // Cleared before the lock is released, so other threads already see that there is no current
    // server. When the socket closes later, the test above keeps the loss from being reported
    // twice.
    s.curr = nullptr;
    AbandonTransfer();
    // Gives up the hold of the caller's scope and takes it again, so pointers to servers that the
    // caller kept may be stale afterwards.
    s.lock.Leave();
    report->onServer(0, 0);
    s.lock.Enter();
}

void IFcSrv::Select() {
    for (;;) {
        if (s.shuttingDown) return;
        unsigned now = ExeTimeGetMs();
        FcServer* best = nullptr;
        bool allSettled = true;
        for (unsigned dc = 0; dc < FCSRV_DATA_CENTRES; ++dc) {
            unsigned servers = 0;
            unsigned ready = 0;
            unsigned eligible = 0;
            for (FcServer* server = s.dcList[dc].Head(); server; server = s.dcList[dc].Next(server)) {
                ++servers;
                if (server->flags & FCSRV_FLAG_READY) {
                    ++ready;
                    ++eligible;
                    if (!best || server->rtt < best->rtt) best = server;
                } else {
                    // Between 3001 and 9999 ms after its last attempt, a server that is not ready
                    // counts as having had its chance.
                    unsigned age = now - server->lastAttempt;
                    if (age >= FCSRV_ELIGIBLE_MIN_MS && age < FCSRV_RETRY_MS) ++eligible;
                }
            }
            // A data centre with one server needs one, a data centre with three needs two. One
            // ready server settles it at once, and a data centre without servers holds nothing up.
            unsigned enough = servers < FCSRV_MAX_PER_DC ? servers : FCSRV_MAX_PER_DC;
            if (!ready && servers && eligible < enough) allSettled = false;
        }
        if (!best || best == s.curr) return;
        // With a best round trip of 250 ms and another data centre still open, no choice is made
        // yet; a later call decides.
        if (best->rtt >= FCSRV_SLOW_RTT_MS && !allSettled) return;
        if (s.curr) {
            // Against a candidate at 80 ms, a current server at 120 ms stays (120 < 130), while
            // one at 130 ms or more is given up.
            if (s.curr->rtt < best->rtt + FCSRV_SWITCH_RTT_MS) return;
            // The candidate is kept by address, because its pointer may not outlive the release of
            // the lock.
            IoAddress addr = best->addr;
            SetNotReady(s.curr);
            // The lock was released: look again at what the candidate is now.
            best = FindServer(&addr);
            if (!best || !(best->flags & FCSRV_FLAG_READY) || s.curr) continue;
        }
        MakeCurrent(best);
        return;
    }
}

void IFcSrv::ConnectStep(unsigned dataCentre) {
    // Connections serve only to find a current server, so none are opened while there is one.
    if (s.curr || s.shuttingDown) return;
    // FCSRV_DATA_CENTRES as the argument means all of them; each gets at most one new connection
    // per call.
    unsigned first = dataCentre == FCSRV_DATA_CENTRES ? 0 : dataCentre;
    unsigned end = dataCentre == FCSRV_DATA_CENTRES ? FCSRV_DATA_CENTRES : dataCentre + 1;
    unsigned now = ExeTimeGetMs();
    for (unsigned dc = first; dc < end; ++dc) {
        if (s.connectsPending >= FCSRV_MAX_PENDING) return;
        if (s.dcCount[dc] >= FCSRV_MAX_PER_DC) continue;
        TList<FcServer>& list = s.dcList[dc];
        bool recent = false;
        FcServer* pick = nullptr;
        for (FcServer* server = list.Head(); server; server = list.Next(server)) {
            // An attempt on any server of the data centre holds back the others for 5000 ms, while
            // the picked server itself must have rested for 10000 ms.
            if (now - server->lastAttempt < FCSRV_DC_ATTEMPT_MS) recent = true;
            if (!pick && !Connected(server) && now - server->lastAttempt >= FCSRV_RETRY_MS) pick = server;
        }
        if (recent || !pick) continue;
        list.Link(pick, LIST_LINK_BEFORE, nullptr);
        pick->lastAttempt = now;
        // Set after a connection that failed or closed before its hello. The port then alternates:
        // 80 becomes the default port, and any other port becomes 80.
        if (pick->flags & FCSRV_FLAG_SWITCH_PORT) {
            pick->flags &= ~FCSRV_FLAG_SWITCH_PORT;
            unsigned port = IoAddrGetPort(&pick->addr);
            IoAddrSetPort(port == FCSRV_PORT_ALT ? FILE_CLI_DEFAULT_CLIENT_PORT : FCSRV_PORT_ALT, &pick->addr);
        }
        // ConnectFailed lowers both counts again; after a success, ConnectDone lowers the first
        // and Disconnected the second.
        ++s.connectsPending;
        ++s.dcCount[dc];
        // The protocol byte and a zero dword, then the client hello.
        uint8_t hello[FCSRV_CONNECT_BYTES] = {1, 0, 0, 0, 0, FCSRV_FIRST_SEQUENCE, FCSRV_MSG_CLIENT_HELLO, 16, 0};
        // The product id takes bytes 9 to 12; bytes that the initialiser does not name are zero.
        WriteLe32(hello + 9, ProductGetId());
        io->connect(&pick->connecting, &pick->addr, SocketProc, pick, hello, sizeof hello);
    }
}

void IFcSrv::Lookup(bool force) {
    unsigned now = ExeTimeGetMs();
    // FcSrvInit forces the first round; the timer's calls pass only once the interval is over.
    if (!force && now - s.lastLookup < FCSRV_LOOKUP_MS) return;
    s.lastLookup = now;
    unsigned candidates[FCSRV_DNS_NAMES];
    unsigned n = 0;
    for (unsigned i = 0; i < FCSRV_DNS_NAMES; ++i) {
        if (s.dns2dc[i] != FCSRV_DATA_CENTRES) candidates[n++] = i;
    }
    if (!n) return;
    CRandom random;
    random.Seed(now);
    // Random swaps, so that clients do not all ask for the names in the same order.
    for (unsigned i = 0; i < 2 * n; ++i) {
        unsigned a = random.GetUnsigned() % n;
        unsigned b = random.GetUnsigned() % n;
        if (a == b) continue;
        unsigned swap = candidates[a];
        candidates[a] = candidates[b];
        candidates[b] = swap;
    }
    for (unsigned i = 0; i < n; ++i) {
        unsigned index = candidates[i];
        if (s.lookupPending & (1u << index)) continue;
        // Set before the call, because the answer comes on another thread and clears it. A name
        // whose answer is still due is not asked for twice.
        s.lookupPending |= 1u << index;
        char16_t name[FCSRV_HOST_NAME_CHARS];
        DnsNameBuild(0, u"File", index + 1, ProductGetId(), FCSRV_HOST_NAME_CHARS, name, s.dnsFlags);
        // The id is not kept: shutdown cancels lookups by their procedure. The index travels as
        // the pointer value and comes back as LookupProc's param.
        unsigned cancelId;
        io->lookup(&cancelId, LookupProc, name, s.clientPort, (void*)(uintptr_t)index);
    }
}

void FcSrvInit(unsigned dnsFlags, PropContext* context) {
    {
        CCritSectScope scope(s.lock);
        ASSERT(!s.timer);
        ASSERT(!s.servers.Head());
        s.shuttingDown = false;
        s.dnsFlags = dnsFlags;
        MemCopy(s.dns2dc, kDns2dc, sizeof s.dns2dc);
        s.lookupPending = 0;
        s.connectsPending = 0;
        MemZero(s.dcCount, sizeof s.dcCount);
        s.curr = nullptr;
        s.totalBytes = 0;
        s.windowMode = 0;
        s.requestsOutstanding = false;
        s.portSaveCountdown = 0;
        // Has to precede Lookup, which passes the port on to each name's lookup.
        ReadSettings();
        Lookup(true);
    }
    ExeTimer* timer;
    // Created with the lock released. A tick may come before s.timer is stored, which is harmless,
    // as TimerProc does not read it.
    io->timerCreate(&timer, TimerProc, FCSRV_TIMER_MS, nullptr, context);
    CCritSectScope scope(s.lock);
    s.timer = timer;
}

void FcSrvShutdown() {
    ExeTimer* timer;
    {
        CCritSectScope scope(s.lock);
        timer = s.timer;
        s.timer = nullptr;
    }
    // Waits for a running tick, and TimerProc takes s.lock, so waiting with the lock held would
    // deadlock.
    if (timer) io->timerDelete(timer, EXE_TIMER_WAIT);
    {
        CCritSectScope scope(s.lock);
        // From here on ConnectStep and Select do nothing. A late lookup answer may still add
        // servers, which FreeServers then removes.
        s.shuttingDown = true;
        for (FcServer* server = s.servers.Head(); server; server = s.servers.Next(server)) {
            if (server->sock) io->disconnect(server->sock);
        }
    }
    // Outside the lock: a cancel may wait for a notification that needs it.
    io->connectCancel(SocketProc, 0);
    io->lookupCancel(LookupProc, 0);
    // Polls until each pending lookup has cleared its bit and each connection has ended, since
    // both still use s and the servers.
    for (;;) {
        {
            CCritSectScope scope(s.lock);
            if (!s.lookupPending) {
                bool busy = false;
                for (FcServer* server = s.servers.Head(); server; server = s.servers.Next(server))
                    busy |= Connected(server);
                if (!busy) {
                    FreeServers();
                    s.servers.Destroy();
                    AbandonTransfer();
                    return;
                }
            }
        }
        ExeSleep(FCSRV_SHUTDOWN_POLL_MS);
    }
}

unsigned FcSrvGetState() {
    CCritSectScope scope(s.lock);
    if (s.curr) return FC_STATE_CURRENT;
    // Servers that all named no program file, or that none answered on either port, serve none: as good as no
    // server, though they are still retried.
    for (FcServer* server = s.servers.Head(); server; server = s.servers.Next(server))
        if (!(server->flags & FCSRV_FLAG_NO_PROGRAM) && server->failures < FCSRV_UNREACHABLE_FAILURES)
            return FC_STATE_KNOWN;
    // Reached when no server is worth waiting for; a lookup still under way may yet bring one.
    return s.lookupPending ? FC_STATE_LOOKUP : FC_STATE_NO_SERVER;
}

void FileCliDescribeFailure(char16_t* text, unsigned chars) {
    CCritSectScope scope(s.lock);
    // The first server that was found: it stands for the others.
    const FcServer* first = s.servers.SlotCount() ? s.servers.Head() : nullptr;
    // With no address found, the text gives the first and last lookup names, numbered from 1 to
    // FCSRV_DNS_NAMES.
    if (!first) {
        char16_t low[FCSRV_HOST_NAME_CHARS], high[FCSRV_HOST_NAME_CHARS];
        DnsNameBuild(0, u"File", 1, ProductGetId(), FCSRV_HOST_NAME_CHARS, low, s.dnsFlags);
        DnsNameBuild(0, u"File", FCSRV_DNS_NAMES, ProductGetId(), FCSRV_HOST_NAME_CHARS, high, s.dnsFlags);
        StrPrintf(text, chars, u"No address was found for the file servers %s to %s.", low, high);
        return;
    }
    unsigned count = 0;
    for (const FcServer* server = first; server; server = s.servers.Next(server))
        ++count;
    char16_t address[32];
    IoAddrToString(&first->addr, address, arrsize(address), 1);
    // The missing program file is tested first, because such a server has usually sent its hello
    // too.
    const char16_t* step = (first->flags & FCSRV_FLAG_NO_PROGRAM) ? u"named no program file"
                           : first->flags & FCSRV_FLAG_HELLO      ? u"stopped answering"
                                                                  : u"did not answer a connection";
    // The named server is not among the others: with three servers the text says 2 more.
    if (count > 1)
        StrPrintf(text, chars, u"The file server %s %s (and %u more were tried).", address, step, count - 1);
    else
        StrPrintf(text, chars, u"The file server %s %s.", address, step);
}

void FcSrvGetProgress(FileCliProgress* progress) {
    CCritSectScope scope(s.lock);
    bool busy = s.transfer.fileId != 0;
    progress->received = busy ? s.transfer.received : 0;
    progress->expected = busy ? s.transfer.compressedBytes : 0;
    // Only the low 32 bits are handed out, so the total starts again from 0 after 4 GiB.
    progress->totalReceived = (uint32_t)s.totalBytes;
}

void FcSrvDropCurrent() {
    CCritSectScope scope(s.lock);
    FcServer* server = s.curr;
    if (!server) return;
    // Disconnects first, while the pointer is sure to be good. SetNotReady then bars this server
    // from the election below, so another ready one can take over.
    io->disconnect(server->sock);
    SetNotReady(server);
    Select();
}

unsigned FileCliGetClientPort() {
    CCritSectScope scope(s.lock);
    // A stored port of 0 is given out as the default.
    return s.clientPort ? s.clientPort : FILE_CLI_DEFAULT_CLIENT_PORT;
}

#ifdef VANDREL_TEST_HOOKS
void FcSrvSetIoForTest(const FcSrvIo* testIo) {
    // A plain pointer that the workers and the timer read, so it is to be changed only while the
    // connections are shut down.
    IFcSrv::io = testIo ? testIo : &kRealIo;
}

void FcSrvSetReportForTest(const FcSrvReport* testReport) {
    IFcSrv::report = testReport ? testReport : &kRealReport;
}
#endif
