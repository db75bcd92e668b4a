// The network client's platform layer: what depends on what surrounds the program rather than on the servers.
// Steam is not there on Linux (it reports that it is not running), no library is extracted from the archive,
// and the side libraries are the system's own, loaded by name.
#pragma once
#include <cstdint>

using CodedString = char16_t;

constexpr unsigned GC_PLATFORM_NAME_CHARS = 16;
constexpr unsigned GC_PLATFORM_USER_AGENT_CHARS = 128;
constexpr uint32_t GC_PLATFORM_LICENSE_FILE_ID = 382146;
constexpr char16_t GC_PLATFORM_LICENSE_FILE[] = u"THIRD-PARTY-LICENSES.md";

struct GcPlatformInfo {
    uint32_t memoryMb;
    uint32_t processors;
    char16_t name[GC_PLATFORM_NAME_CHARS];            // "Steam Deck" or "Windows"
    char16_t userAgent[GC_PLATFORM_USER_AGENT_CHARS]; // "Vd/<build>.0 (Win32)"
};

bool GcPlatformIsSteamDeck();
// Whether the client runs under the platform with its session, and whether the platform offers to link the
// account to the platform's: neither under the Steam stand-in.
bool GcPlatformIsActive();
bool GcPlatformOffersAccountLink();
void GcPlatformGetInfo(GcPlatformInfo* info);

// What Steam hands the platform callback: kind 0 with the web-API ticket as text, or null when it failed.
struct GcPlatformRecord {
    uint32_t kind;
    const char* ticket;
};
using GcPlatformProc = void (*)(const GcPlatformRecord* record, void* userData);

// Writes the licence notices of the archive next to the program, unless the same bytes are there.
void GcPlatformWriteLicenseFile();
// Each loader sets needsAdmin when only an elevated restart could make the library available.
bool GcPlatformSteamInit(bool* needsAdmin, GcPlatformProc proc, void* userData);
void GcPlatformSteamShutdown();
bool GcPlatformLoadGlesLibraries(bool* needsAdmin);
void GcPlatformFreeGlesLibraries();
bool GcPlatformLoadOpenAl(bool* needsAdmin);
void GcPlatformFreeOpenAl();

// The web-API ticket of a running Steam; fatal without one.
void GcPlatformRequestAuthTicket();
void GcPlatformCancelAuthTicket();
const char* GcPlatformGetAuthTicket(); // null until a ticket arrived
#ifdef VANDREL_TEST_HOOKS
// Steam runs, with the ticket (null: none yet); false: Steam is gone again.
void GcPlatformSetSteamForTest(bool running, const char* ticket);
void GcPlatformSetSteamDeckForTest(bool steamDeck);
void GcPlatformSetActiveForTest(bool active, bool offersAccountLink);
unsigned GcPlatformGetTicketRequestsForTest();
#endif
const char16_t* GcPlatformGetName(); // the provider name of a platform log-in
const char* GcPlatformGetUserId();   // decimal text; empty without Steam
bool GcPlatformCanSaveLogin();
constexpr uint32_t GC_PLATFORM_ICON_ART = 382144; // 128 x 32
// 0 the path of the platform's icon art (GC_PLATFORM_ICON_ART), 1 to 9 the coded texts of the platform's messages.
const char16_t* GcPlatformGetString(unsigned string);
