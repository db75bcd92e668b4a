// The network profiler: a TCP server, one per process, that sends subscribed clients the engine's CPU shares and
// the shape of its DSP network. It runs inside the updates of systems initialised with SME_INIT_PROFILE. Packets
// are little-endian: size (4, header included), time stamp in ms since the server started (4), type (1),
// subtype (1), zero (2), then the payload.
#pragma once
#include <cstdint>

#include "SmeResult.h"

class SmeSystem;

constexpr int SME_PROFILER_DEFAULT_PORT = 9264;
constexpr uint32_t SME_PROFILE_HEADER_BYTES = 12;
constexpr uint32_t SME_PROFILE_TICK_MS = 50;
constexpr uint32_t SME_PROFILE_DSP_RECORD_BYTES = 45;

// Packet types.
enum : uint8_t {
    SME_PROFILE_SUBSCRIBE = 0, // client to server: type, subtype, u32 interval in ms (0 cancels one held)
    SME_PROFILE_DSP = 1,       // one 45-byte record per unit, depth first from the root
    SME_PROFILE_CPU = 3,       // three floats: DSP, stream and update percent
};

// Listens on the port (0: the default); nothing when the server runs already.
SmeResult SmeProfilerCreate(int port);
// Every 50 ms of updates: takes one new client, reports, reads the clients' requests and sends what is queued.
void SmeProfilerUpdate(SmeSystem* system, uint32_t elapsedMs);
// Stamps the packet and queues it for every client whose subscription to its kind is due.
SmeResult SmeProfilerSend(unsigned char* packet);
// Closes every client and the server.
void SmeProfilerRelease();
