#include "Net/Cli/Linux/GcPlatform.h"

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

bool GcPlatformIsSteamDeck() {
    return false;
}

void GcPlatformGetInfo(GcPlatformInfo* info) {
    MemZero(info, sizeof(*info));
    OsSystemInfo system;
    OsGetSystemInfoNoClock(&system);
    info->memoryMb = system.memoryMb;
    info->processors = system.processors;
    // The servers know the platforms by the names of the Windows program.
    StrCopy(info->name, GcPlatformIsSteamDeck() ? u"Steam Deck" : u"Windows", GC_PLATFORM_NAME_CHARS);
    StrPrintf(info->userAgent, GC_PLATFORM_USER_AGENT_CHARS, u"%s/%u.0 (Win32)", ProductGetAbbrev(), BuildGetNumber());
}

void GcPlatformWriteLicenseFile() {
    CallLogAdd("GcPlatformWriteLicenseFile");
}

bool GcPlatformSteamInit(bool* needsAdmin, GcPlatformProc, void*) {
    CallLogAdd("GcPlatformSteamInit");
    *needsAdmin = false;
    return false;
}

void GcPlatformSteamShutdown() {
    CallLogAdd("GcPlatformSteamShutdown");
}

bool GcPlatformLoadGlesLibraries(bool* needsAdmin) {
    CallLogAdd("GcPlatformLoadGlesLibraries");
    *needsAdmin = false;
    return false;
}

void GcPlatformFreeGlesLibraries() {
    CallLogAdd("GcPlatformFreeGlesLibraries");
}

bool GcPlatformLoadOpenAl(bool* needsAdmin) {
    CallLogAdd("GcPlatformLoadOpenAl");
    *needsAdmin = false;
    return false;
}

void GcPlatformFreeOpenAl() {
    CallLogAdd("GcPlatformFreeOpenAl");
}
