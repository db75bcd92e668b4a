/*
 * Runs one profiling server per process, driven by SmeProfilerUpdate instead of a thread of its
 * own. A tick accepts at most one client, lets the modules report, reads requests, flushes the
 * buffers and then removes dead clients. Each report builds a packet and passes it to
 * SmeProfilerSend, which stamps it and copies it to the clients whose subscriptions are due; the
 * bytes leave in Flush. The profiler's lock guards the client list and buffers during updates and
 * sends. Before SmeProfilerCreate succeeds, an update does nothing and a send is refused.
 */
#include <cstring>
#include <new>

#include "SmeDspUnit.h"
#include "SmeList.h"
#include "SmeMemory.h"
#include "SmeNet.h"
#include "SmeOs.h"
#include "SmeProfile.h"
#include "SmeProfileTest.h"
#include "SmeSystem.h"

namespace {

constexpr uint32_t BUFFER_STEP = 16384;
constexpr int SUBSCRIPTIONS = 32;
constexpr uint8_t FREE_ENTRY = 255;
constexpr uint32_t REQUEST_LIMIT = 16384; // larger requests are not read
constexpr int PACKET_WAIT_MS = 100;       // for the rest of a packet whose header came
constexpr int DSP_STACK = 32;
constexpr int DSP_RECORDS = 300;

struct Subscription {
    uint8_t type;
    uint8_t subtype;
    uint32_t intervalMs;
    uint32_t lastSentMs;
};

// One connection. The bytes from readAt to writeAt wait to be sent, and writeAt stays within
// capacity. A failing socket just sets dead; the last pass of SmeProfilerUpdate unlinks and frees
// the client, so loops over the list stay valid.
struct Client {
    SmeListNode link;
    bool dead;
    int socket;
    unsigned char* buffer;
    uint32_t readAt, writeAt, capacity;
    Subscription subscriptions[SUBSCRIPTIONS];
};

struct Module {
    uint32_t intervalMs; // 0: every tick
    uint32_t accumulatedMs;
    void (*report)(SmeSystem* system);
};

struct Profiler {
    int listener;
    SmeListNode clients;
    SmeCriticalSection* lock;
    uint32_t accumulatedMs;
    uint32_t startMs;
};

Profiler* g_profiler = nullptr;

void Put32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)(value >> (8 * i));
}

uint32_t Get32(const unsigned char* at) {
    // The top byte is cast before its shift because 128 or more would otherwise reach the sign bit
    // of an int.
    return at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24;
}

uint32_t NowMs() {
    uint32_t ms = 0;
    SmeOsTimeGetMs(&ms);
    return ms - g_profiler->startMs;
}

void FreeClient(Client* client) {
    SmeNetClose(client->socket);
    SME_MEM_FREE(client->buffer);
    SME_MEM_FREE(client);
}

// readAt advances by what was sent even when the socket would block, so the next call goes on from
// that byte. The offsets return to 0 just when everything has gone.
SmeResult Flush(Client* client) {
    while (client->readAt < client->writeAt) {
        uint32_t piece = client->writeAt - client->readAt;
        if (piece > BUFFER_STEP) piece = BUFFER_STEP;
        uint32_t sent = 0;
        const SmeResult result = SmeNetSend(client->socket, client->buffer + client->readAt, piece, &sent);
        client->readAt += sent;
        if (result != SME_OK) return result;
    }
    client->readAt = client->writeAt = 0;
    return SME_OK;
}

void Queue(Client* client, Subscription* subscription, const unsigned char* packet, uint32_t size) {
    if (size > client->capacity) {
        // Rounds up to whole steps: 20000 bytes give (1 + 1) * 16384 = 32768. Reallocation keeps
        // the bytes still unsent.
        const uint32_t capacity = (size / BUFFER_STEP + 1) * BUFFER_STEP;
        unsigned char* grown = (unsigned char*)SME_MEM_REALLOC(client->buffer, capacity);
        if (!grown) return;
        client->buffer = grown;
        client->capacity = capacity;
    }
    // When the packet doesn't fit behind writeAt, the buffer must empty completely, after which
    // the capacity is enough. If the socket would block, this packet is dropped and the connection
    // kept.
    if (client->capacity - client->writeAt < size) {
        const SmeResult result = Flush(client);
        if (result == SME_ERR_NET_WOULD_BLOCK) return;
        if (result != SME_OK) {
            client->dead = true;
            return;
        }
    }
    // Set once the packet is sure to fit, so a dropped one leaves the subscription due for the
    // next report.
    subscription->lastSentMs = Get32(packet + 4);
    std::memcpy(client->buffer + client->writeAt, packet, size);
    client->writeAt += size;
}

// The rest of a packet whose start came: a little waiting is allowed for it.
SmeResult ReceiveRest(int socket, unsigned char* to, uint32_t bytes, uint32_t got) {
    for (int waited = 0; got < bytes; ++waited) {
        uint32_t n = 0;
        const SmeResult result = SmeNetReceive(socket, to + got, bytes - got, &n);
        got += n;
        if (result == SME_OK) return SME_OK;
        if (result != SME_ERR_NET_WOULD_BLOCK || waited == PACKET_WAIT_MS) return SME_ERR_NET_SOCKET_ERROR;
        SmeOsSleep(1);
    }
    return SME_OK;
}

// A held entry takes the new interval, or is freed by 0. A kind not held takes the first free
// entry, and there 0 means due at every send. With all 32 entries in use the request is ignored.
void Subscribe(Client* client, uint8_t type, uint8_t subtype, uint32_t intervalMs) {
    Subscription* free = nullptr;
    for (Subscription& s : client->subscriptions) {
        if (s.type == type && s.subtype == subtype) {
            if (intervalMs)
                s.intervalMs = intervalMs;
            else
                s.type = FREE_ENTRY;
            return;
        }
        if (!free && s.type == FREE_ENTRY) free = &s;
    }
    if (free) *free = {type, subtype, intervalMs, 0};
}

// Handles requests until none is waiting. No bytes at all means an idle socket; once part of a
// header has come the rest is awaited, as leaving it would lose the packet boundary.
void ReadRequests(Client* client, unsigned char* request) {
    for (;;) {
        uint32_t got = 0;
        SmeResult result = SmeNetReceive(client->socket, request, SME_PROFILE_HEADER_BYTES, &got);
        if (result == SME_ERR_NET_WOULD_BLOCK && got == 0) return;
        if (result != SME_OK) result = ReceiveRest(client->socket, request, SME_PROFILE_HEADER_BYTES, got);
        const uint32_t size = Get32(request);
        // The size comes from the client, so it is checked before the body is read: more than
        // 16384 would overrun the request buffer that SmeProfilerUpdate allocates.
        if (result != SME_OK || size < SME_PROFILE_HEADER_BYTES || size > REQUEST_LIMIT) {
            client->dead = true;
            return;
        }
        if (ReceiveRest(client->socket, request, size, SME_PROFILE_HEADER_BYTES) != SME_OK) {
            client->dead = true;
            return;
        }
        // 18 is the 12-byte header plus type, subtype and a 4-byte interval. Other requests have
        // been read in full by now, so skipping them keeps the stream in step.
        if (request[8] == SME_PROFILE_SUBSCRIBE && request[9] == 0 && size >= 18)
            Subscribe(client, request[12], request[13], Get32(request + 14));
    }
}

void ReportCpu(SmeSystem* system) {
    float dsp = 0, stream = 0, update = 0;
    system->GetCpuUsage(&dsp, &stream, &update, nullptr);
    unsigned char packet[SME_PROFILE_HEADER_BYTES + 12] = {};
    Put32(packet, sizeof packet);
    packet[8] = SME_PROFILE_CPU;
    const float values[] = {dsp, stream, update};
    for (int i = 0; i < 3; ++i) {
        uint32_t bits;
        // Going through the bits fixes the byte order: 1.0 is 0x3F800000 and is sent as 00 00 80
        // 3F.
        std::memcpy(&bits, &values[i], 4);
        Put32(packet + SME_PROFILE_HEADER_BYTES + 4 * i, bits);
    }
    SmeProfilerSend(packet);
}

// Grows an engine-heap array of `count` elements to twice its size.
template <class T> bool Double(T** items, int* count) {
    // On failure the old array and count are unchanged, so the caller can still use and free them.
    T* grown = (T*)SME_MEM_REALLOC(*items, sizeof(T) * (size_t)*count * 2);
    if (!grown) return false;
    *items = grown;
    *count *= 2;
    return true;
}

// Walks the network with an explicit stack. A unit is listed each time it is reached, but its
// inputs follow just the first time: if A and B feed the root and C feeds both, the list is root,
// A, C, B, C, and the packet has 12 + 5 * 45 = 237 bytes.
void ReportDsp(SmeSystem* system) {
    SmeDspUnit* root = system->soundCardUnit;
    if (!root) return;
    int stackRoom = DSP_STACK, recordRoom = DSP_RECORDS;
    SmeDspUnit** stack = (SmeDspUnit**)SME_MEM_ALLOC(sizeof(SmeDspUnit*) * stackRoom);
    SmeDspUnit** listed = (SmeDspUnit**)SME_MEM_ALLOC(sizeof(SmeDspUnit*) * recordRoom);
    int depth = 0, count = 0;
    bool ok = stack && listed;
    if (ok) stack[depth++] = root;
    // The topology lock keeps the network's shape while it is walked.
    SmeCriticalSectionScope topology(system->topologyLock);
    while (ok && depth > 0) {
        SmeDspUnit* unit = stack[--depth];
        bool seen = false;
        for (int i = 0; i < count && !seen; ++i)
            seen = listed[i] == unit;
        // If the list can't grow, the units found so far are still sent; if the stack can't, ok
        // turns false and no packet goes out.
        if (count == recordRoom && !Double(&listed, &recordRoom)) break;
        listed[count++] = unit;
        if (seen) continue;
        // Pushed from the last input to the first, so that the first is listed first.
        for (SmeListNode* node = unit->inputs.prev; ok && node != &unit->inputs; node = node->prev) {
            if (depth == stackRoom) ok = Double(&stack, &stackRoom);
            if (ok) stack[depth++] = ((SmeDspConnection*)node->data)->input;
        }
    }
    const uint32_t size = SME_PROFILE_HEADER_BYTES + SME_PROFILE_DSP_RECORD_BYTES * (uint32_t)count;
    unsigned char* packet = ok ? (unsigned char*)SME_MEM_CALLOC(size) : nullptr;
    if (packet) {
        Put32(packet, size);
        packet[8] = SME_PROFILE_DSP;
        for (int i = 0; i < count; ++i) {
            unsigned char* record = packet + SME_PROFILE_HEADER_BYTES + SME_PROFILE_DSP_RECORD_BYTES * i;
            const SmeDspUnit* unit = listed[i];
            Put32(record, (uint32_t)(uintptr_t)unit); // the address's low 32 bits identify the unit
            std::memcpy(record + 4, unit->record.name, SME_DSP_NAME_CHARS);
            Put32(record + 36, (uint32_t)unit->inputCount);
            record[40] = (unit->Flags() & DSP_UNIT_ACTIVE) ? 1 : 0;
            // Offset 41 is unaligned because the one-byte flag sits at 40; Put32 writes single
            // bytes, so that doesn't matter.
            Put32(record + 41, (uint32_t)unit->level);
        }
        SmeProfilerSend(packet);
    }
    SME_MEM_FREE(packet);
    SME_MEM_FREE(stack);
    SME_MEM_FREE(listed);
}

// Interval 0 runs both reports at every tick; the subscriptions' own intervals then decide what
// each client gets.
Module g_modules[] = {{0, 0, ReportDsp}, {0, 0, ReportCpu}};

} // namespace

SmeResult SmeProfilerCreate(int port) {
    if (g_profiler) return SME_OK;
    Profiler* made = (Profiler*)SME_MEM_CALLOC(sizeof(Profiler));
    if (!made) return SME_ERR_MEMORY;
    SmeListInit(&made->clients, nullptr);
    SmeResult result = SmeNetListen(port ? port : SME_PROFILER_DEFAULT_PORT, &made->listener);
    if (result == SME_OK) result = SmeOsCriticalSectionCreate(&made->lock, false);
    if (result != SME_OK) {
        SmeNetClose(made->listener);
        SME_MEM_FREE(made);
        return result;
    }
    SmeOsTimeGetMs(&made->startMs);
    // The table outlives a server, so its counts restart here. g_profiler is set last, once the
    // server is complete.
    for (Module& module : g_modules)
        module.accumulatedMs = 0;
    g_profiler = made;
    return SME_OK;
}

void SmeProfilerUpdate(SmeSystem* system, uint32_t elapsedMs) {
    Profiler* p = g_profiler;
    if (!p) return;
    p->accumulatedMs += elapsedMs;
    if (p->accumulatedMs < SME_PROFILE_TICK_MS) return;
    // The tick is the time really gathered, not 50: with updates of 16 ms the fourth call reaches
    // 64, and the modules count all 64.
    const uint32_t tick = p->accumulatedMs;
    p->accumulatedMs = 0;

    int socket = -1;
    if (SmeNetAccept(p->listener, &socket) == SME_OK) {
        Client* client = (Client*)SME_MEM_CALLOC(sizeof(Client));
        unsigned char* buffer = (unsigned char*)SME_MEM_ALLOC(BUFFER_STEP);
        if (client && buffer) {
            SmeListInit(&client->link, client);
            client->socket = socket;
            client->buffer = buffer;
            client->capacity = BUFFER_STEP;
            for (Subscription& s : client->subscriptions)
                s.type = FREE_ENTRY;
            SmeCriticalSectionScope hold(p->lock);
            SmeListAddTail(&p->clients, &client->link);
        } else {
            SME_MEM_FREE(client);
            SME_MEM_FREE(buffer);
            SmeNetClose(socket);
        }
    }
    // Reports run before the profiler's lock is taken below, since SmeProfilerSend takes it
    // itself. ReportDsp sends while holding the topology lock, so the order is topology first, and
    // code under the profiler's lock must not ask for the topology lock.
    for (Module& module : g_modules) {
        if (module.intervalMs == 0 || module.accumulatedMs + tick > module.intervalMs) {
            module.report(system);
            module.accumulatedMs = 0;
        } else {
            module.accumulatedMs += tick;
        }
    }
    unsigned char* request = (unsigned char*)SME_MEM_ALLOC(REQUEST_LIMIT);
    SmeCriticalSectionScope hold(p->lock);
    for (SmeListNode* node = p->clients.next; node != &p->clients; node = node->next) {
        Client* client = (Client*)node->data;
        if (client->dead) continue;
        if (request) ReadRequests(client, request);
        if (!client->dead) {
            const SmeResult result = Flush(client);
            if (result != SME_OK && result != SME_ERR_NET_WOULD_BLOCK) client->dead = true;
        }
    }
    SME_MEM_FREE(request);
    for (SmeListNode* node = p->clients.next; node != &p->clients;) {
        Client* client = (Client*)node->data;
        // Step on before the client, and the node inside it, is freed.
        node = node->next;
        if (!client->dead) continue;
        SmeListRemove(&client->link);
        FreeClient(client);
    }
}

// The caller fills in size, type and subtype; the time at offset 4 is written here.
SmeResult SmeProfilerSend(unsigned char* packet) {
    Profiler* p = g_profiler;
    if (!p || !packet) return SME_ERR_INVALID_PARAM;
    SmeCriticalSectionScope hold(p->lock);
    const uint32_t now = NowMs();
    Put32(packet + 4, now);
    const uint32_t size = Get32(packet);
    for (SmeListNode* node = p->clients.next; node != &p->clients; node = node->next) {
        Client* client = (Client*)node->data;
        for (Subscription& s : client->subscriptions) {
            // Tested for each subscription because Queue can mark the client dead partway through.
            if (client->dead || s.type != packet[8] || s.subtype != packet[9]) continue;
            // More than the interval must have passed: with 1000 ms, a packet sent at 5000 is
            // followed at 6001 at the earliest.
            if (s.intervalMs == 0 || now - s.lastSentMs > s.intervalMs) Queue(client, &s, packet, size);
        }
    }
    return SME_OK;
}

#ifdef VANDREL_TEST_HOOKS
int SmeProfilerClientCountForTest() {
    int count = 0;
    if (g_profiler)
        for (SmeListNode* node = g_profiler->clients.next; node != &g_profiler->clients; node = node->next)
            ++count;
    return count;
}
#endif

void SmeProfilerRelease() {
    Profiler* p = g_profiler;
    if (!p) return;
    // Cleared first so that later updates and sends return at once. The lock is deleted below
    // without being taken, so no other profiler call may be running.
    g_profiler = nullptr;
    while (!SmeListIsEmpty(&p->clients)) {
        Client* client = (Client*)p->clients.next->data;
        SmeListRemove(&client->link);
        FreeClient(client);
    }
    SmeNetClose(p->listener);
    SmeOsCriticalSectionDelete(p->lock);
    SME_MEM_FREE(p);
}
