#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Base/Os/Linux/Exe/ExeAddr.h"
#include "Base/Os/Linux/Exe/ExeIoLocal.h"
#include "Base/Os/OsApp.h"
#include "Base/Os/OsLock.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

namespace {

struct Lookup {
    TLink<Lookup> link;
    unsigned cancelId;
    bool cancelled;
    IoAddrLookupProc lookupProc;
    unsigned port; // host order, put into every result
    void* param;
    char16_t name[128]; // as the caller gave it
    char host[128];     // without the port
};

} // namespace

static CCritSect s_lookupLock;
// Lookups not yet taken by the thread; the one it resolves is s_resolving.
static TListDeclare<Lookup, &Lookup::link> s_lookupList;
static Lookup* s_resolving;
static bool s_lookupThreadRuns;
static bool s_lookupQuit;
static bool s_atExitRegistered;
static pthread_t s_lookupThread;
static IExe::CEvent s_lookupEvent(false);
static unsigned s_nextLookupCancelId = 1;

static void LookupComplete(Lookup* lookup, const IoAddress* addrs, unsigned count) {
    lookup->lookupProc(lookup->param, lookup->name, count, addrs);
    ASSERT(!lookup->link.IsLinked());
    lookup->~Lookup();
    MemFree(lookup);
    IExe::PerfAdd(EXE_PERF_LOOKUPS_PENDING, -1);
}

static void LookupAdd(const Lookup* lookup, uint32_t address, TArray<IoAddress>* addrs) {
    IoAddress* addr = addrs->Push();
    MemSet(addr, 0, sizeof(*addr));
    addr->family = IO_ADDR_FAMILY_INET;
    addr->addr = address;
    IoAddrSetPort(lookup->port, addr);
}

// The user folder's "hosts" file (the /etc/hosts syntax) answers before the resolver, so that tests and a
// one-machine run can send the program's server names to local servers. Names match ignoring ASCII case and
// a final "."; IPv6 lines are skipped. False when the file is absent or names none of the host.
static bool LookupHostsFile(const Lookup* lookup, TArray<IoAddress>* addrs) {
    char16_t folder[MAX_PATH];
    char16_t path[MAX_PATH];
    OsGetUserFolder(MAX_PATH, folder);
    PathAddFilename(path, MAX_PATH, folder, u"hosts");
    char native[4 * MAX_PATH];
    StrToUtf8(native, sizeof native, path);
    FILE* file = fopen(native, "re");
    if (!file) return false;
    char host[sizeof lookup->host];
    StrCopyA(host, lookup->host, sizeof host);
    unsigned hostChars = StrLenA(host);
    if (hostChars && host[hostChars - 1] == '.') host[hostChars - 1] = 0;
    char line[512];
    while (fgets(line, sizeof line, file)) {
        // A line too long for the buffer is no entry: its rest must not pass for a line of its own.
        if (!StrChrA(line, '\n') && !feof(file)) {
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
            continue;
        }
        if (char* comment = StrChrA(line, '#')) *comment = 0;
        char* save = nullptr;
        const char* address = strtok_r(line, " \t\r\n", &save);
        in_addr parsed;
        if (!address || inet_pton(AF_INET, address, &parsed) != 1) continue;
        while (char* name = strtok_r(nullptr, " \t\r\n", &save)) {
            unsigned chars = StrLenA(name);
            if (chars && name[chars - 1] == '.') name[chars - 1] = 0;
            if (!StrCmpIA(name, host)) {
                LookupAdd(lookup, parsed.s_addr, addrs);
                break;
            }
        }
    }
    fclose(file);
    return addrs->Count() != 0;
}

// getaddrinfo blocks, which is why it runs here and never on a worker.
static void LookupResolve(Lookup* lookup, TArray<IoAddress>* addrs) {
    if (LookupHostsFile(lookup, addrs)) return;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* answer = nullptr;
    if (getaddrinfo(lookup->host, nullptr, &hints, &answer)) return;
    for (addrinfo* entry = answer; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
        LookupAdd(lookup, ((const sockaddr_in*)entry->ai_addr)->sin_addr.s_addr, addrs);
    }
    freeaddrinfo(answer);
}

static unsigned ExeLookupThreadProc(ExeThread*) {
    for (;;) {
        s_lookupLock.Enter();
        // Cancelled lookups are answered before the next resolution starts.
        Lookup* lookup = s_lookupList.Head();
        for (Lookup* scan = lookup; scan; scan = s_lookupList.Next(scan)) {
            if (scan->cancelled) {
                lookup = scan;
                break;
            }
        }
        bool quit = s_lookupQuit;
        if (!lookup) {
            s_lookupLock.Leave();
            if (quit) break;
            s_lookupEvent.Wait(EXE_INFINITE);
            continue;
        }
        s_lookupList.Unlink(lookup);
        bool resolve = !lookup->cancelled && !quit;
        if (resolve) s_resolving = lookup;
        s_lookupLock.Leave();

        TArray<IoAddress> addrs;
        if (resolve) {
            LookupResolve(lookup, &addrs);
            s_lookupLock.Enter();
            s_resolving = nullptr;
            if (lookup->cancelled) addrs.SetCount(0);
            s_lookupLock.Leave();
        }
        LookupComplete(lookup, addrs.Ptr(), addrs.Count());
        ExeWake();
    }
    return 0;
}

static void LookupAtExit() {
    IoAddrShutdown(EXE_INFINITE);
}

void IoAddrLookup(unsigned* cancelId, IoAddrLookupProc lookupProc, const char16_t* name, unsigned defaultPort,
                  void* param) {
    ASSERT(lookupProc);
    ASSERT(name);
    ExeIoEnsureInit();
    IExe::PerfAdd(EXE_PERF_LOOKUPS_STARTED, 1);
    IExe::PerfAdd(EXE_PERF_LOOKUPS_PENDING, 1);

    Lookup* lookup = new (MemAlloc(sizeof(Lookup), MEM_ZERO, __FILE__, __LINE__)) Lookup;
    lookup->lookupProc = lookupProc;
    lookup->param = param;
    lookup->port = defaultPort;
    StrCopy(lookup->name, name, arrsize(lookup->name));
    StrUnicodeToAnsi(lookup->host, name, sizeof(lookup->host));
    for (char* colon = lookup->host; *colon; ++colon) {
        if (*colon != ':') continue;
        unsigned port = StrToUnsignedA(colon + 1, nullptr, 0);
        if (port) lookup->port = port;
        *colon = 0;
        break;
    }

    s_lookupLock.Enter();
    if (!s_atExitRegistered) {
        // Registered after the executive's own exit handler, so the thread ends before the executive does.
        s_atExitRegistered = true;
        atexit(LookupAtExit);
    }
    if (!s_lookupThreadRuns) {
        s_lookupThreadRuns = true;
        s_lookupThread = ExeThreadCreate(ExeLookupThreadProc, nullptr, u"ExeLookup");
    }
    s_lookupList.Link(lookup, LIST_LINK_BEFORE, nullptr);
    ASSERT(s_nextLookupCancelId & 1);
    s_nextLookupCancelId += 2;
    lookup->cancelId = s_nextLookupCancelId;
    *cancelId = lookup->cancelId;
    s_lookupLock.Leave();
    s_lookupEvent.Set();
}

void IoAddrLookupCancel(IoAddrLookupProc lookupProc, unsigned cancelId) {
    s_lookupLock.Enter();
    for (Lookup* lookup = s_lookupList.Head(); lookup; lookup = s_lookupList.Next(lookup)) {
        if (lookup->lookupProc == lookupProc && (!cancelId || lookup->cancelId == cancelId)) lookup->cancelled = true;
    }
    // A resolution cannot be interrupted; its answer is dropped when it returns.
    if (s_resolving && s_resolving->lookupProc == lookupProc && (!cancelId || s_resolving->cancelId == cancelId))
        s_resolving->cancelled = true;
    s_lookupLock.Leave();
    s_lookupEvent.Set();
}

void IoAddrShutdown(unsigned ms) {
    s_lookupLock.Enter();
    bool runs = s_lookupThreadRuns;
    if (runs) s_lookupQuit = true;
    s_lookupLock.Leave();
    if (!runs) return;
    s_lookupEvent.Set();
    if (!IExe::ThreadJoin(s_lookupThread, ms)) {
        // Still resolving: it answers whatever is left when it returns, then ends.
        ExeThreadClose(s_lookupThread);
        return;
    }
    // A lookup started while the thread was ending gets its empty answer here.
    for (;;) {
        s_lookupLock.Enter();
        Lookup* lookup = s_lookupList.Head();
        if (lookup)
            s_lookupList.Unlink(lookup);
        else {
            s_lookupThreadRuns = false;
            s_lookupQuit = false;
        }
        s_lookupLock.Leave();
        if (!lookup) break;
        LookupComplete(lookup, nullptr, 0);
    }
}
