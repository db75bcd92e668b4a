// The network client's platform layer: what depends on what surrounds the program rather than on the servers.
// FIXME: Steam and the side libraries are not built yet: their calls are recorded in the call log, Steam counts
// as not running and no library is loaded.
#pragma once
#include <cstdint>

constexpr unsigned GC_PLATFORM_NAME_CHARS = 16;
constexpr unsigned GC_PLATFORM_USER_AGENT_CHARS = 128;

struct GcPlatformInfo {
    uint32_t memoryMb;
    uint32_t processors;
    char16_t name[GC_PLATFORM_NAME_CHARS];            // "Steam Deck" or "Windows"
    char16_t userAgent[GC_PLATFORM_USER_AGENT_CHARS]; // "Vd/<build>.0 (Win32)"
};

bool GcPlatformIsSteamDeck();
void GcPlatformGetInfo(GcPlatformInfo* info);

// What Steam hands the platform callback: kind 0 with the web-API ticket as text, or null when it failed.
struct GcPlatformRecord {
    uint32_t kind;
    const char* ticket;
};
using GcPlatformProc = void (*)(const GcPlatformRecord* record, void* userData);

// Each loader sets needsAdmin when only an elevated restart could write the library next to the program.
void GcPlatformWriteLicenseFile();
bool GcPlatformSteamInit(bool* needsAdmin, GcPlatformProc proc, void* userData);
void GcPlatformSteamShutdown();
bool GcPlatformLoadGlesLibraries(bool* needsAdmin);
void GcPlatformFreeGlesLibraries();
bool GcPlatformLoadOpenAl(bool* needsAdmin);
void GcPlatformFreeOpenAl();
