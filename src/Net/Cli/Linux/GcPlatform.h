// The network client's platform layer: what depends on what surrounds the program rather than on the servers.
// FIXME: Steam, the side libraries and the saved logins are not built yet; Steam counts as not running.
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
