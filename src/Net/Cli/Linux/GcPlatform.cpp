/*
 * Answers the client's questions about its surroundings with fixed or test-set values, loads the
 * graphics and sound libraries and keeps the licence file beside the program current. The library
 * handles and the Steam state are file-wide statics without a lock: a load fills a handle, and the
 * matching free clears it. The ticket functions share one owned string, which cancelling frees and
 * which both the Steam shutdown and the test setter drop first. Outside test builds nothing sets
 * the running flag, so code must ask whether Steam started before it asks for a ticket.
 */
#include "Net/Cli/Linux/GcPlatform.h"

#include "Base/Os/OsLibrary.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Engine/Text/Text.h"

namespace {

constexpr unsigned GC_PLATFORM_USER_ID_BYTES = 64;
constexpr char GC_PLATFORM_EGL[] = "libEGL.so.1";
constexpr char GC_PLATFORM_GLES[] = "libGLESv2.so.2";
constexpr char GC_PLATFORM_OPENAL[] = "libopenal.so.1";

// Steam: never initialised here, so every field keeps its empty state.
struct SteamState {
    bool running;
    char userId[GC_PLATFORM_USER_ID_BYTES];
    // Owned here: a StrDupA copy or null, released through GcPlatformCancelAuthTicket.
    char* ticket;
};
SteamState s_steam;

void* s_egl;
void* s_gles;
void* s_openAl;

// The format must take two narrow strings, the library's name and then the loader's error text. A
// failure is logged here, so callers just test for null.
void* Load(const char* name, const char* format) {
    void* library = OsLibraryLoad(name, 0);
    if (!library) LogMsgA(LOG_TYPE_ERROR, format, name, OsLibraryError());
    return library;
}

void Unload(void** library) {
    OsLibraryFree(*library);
    *library = nullptr;
}

// The file's bytes when it is there.
bool ReadWhole(HFile file, TArray<uint8_t>* bytes) {
    // Takes over the handle and closes it whether or not the lock succeeds. A null file leaves the
    // array as it was, while a failed lock leaves it empty.
    if (!file) return false;
    unsigned size;
    const void* data = FileLock(file, &size);
    bytes->SetCount(0);
    if (data) bytes->AddBytes(data, size);
    FileUnlock(file, data);
    HandleClose(file);
    return data != nullptr;
}

} // namespace

#ifdef VANDREL_TEST_HOOKS
static bool s_steamDeckForTest, s_activeForTest, s_accountLinkForTest;

void GcPlatformSetSteamDeckForTest(bool steamDeck) {
    s_steamDeckForTest = steamDeck;
}

void GcPlatformSetActiveForTest(bool active, bool offersAccountLink) {
    s_activeForTest = active;
    s_accountLinkForTest = offersAccountLink;
}
#endif

bool GcPlatformIsSteamDeck() {
#ifdef VANDREL_TEST_HOOKS
    return s_steamDeckForTest;
#else
    return false;
#endif
}

bool GcPlatformIsActive() {
#ifdef VANDREL_TEST_HOOKS
    return s_activeForTest;
#else
    return false;
#endif
}

bool GcPlatformOffersAccountLink() {
#ifdef VANDREL_TEST_HOOKS
    return s_accountLinkForTest;
#else
    return false;
#endif
}

void GcPlatformGetInfo(GcPlatformInfo* info) {
    // Zeroing first leaves no stale bytes behind the two texts, whatever their length.
    MemZero(info, sizeof(*info));
    OsSystemInfo system;
    OsGetSystemInfoNoClock(&system);
    info->memoryMb = system.memoryMb;
    info->processors = system.processors;
    // The servers know the platforms by the names of the Windows program.
    StrCopy(info->name, GcPlatformIsSteamDeck() ? u"Steam Deck" : u"Windows", GC_PLATFORM_NAME_CHARS);
    // Build 123 with the abbreviation Vd gives "Vd/123.0 (Win32)", the same form that GcWebOpen
    // builds in narrow characters.
    StrPrintf(info->userAgent, GC_PLATFORM_USER_AGENT_CHARS, u"%s/%u.0 (Win32)", ProductGetAbbrev(), BuildGetNumber());
}

void GcPlatformWriteLicenseFile() {
    TArray<uint8_t> notices;
    if (!FileHasDefaultArchive()) return;
    // The archive's copy is read before the disk is touched, so a missing archive or entry leaves
    // an existing licence file alone.
    if (!ReadWhole(FileOpenId(GC_PLATFORM_LICENSE_FILE_ID, FILE_OPEN_READ, nullptr), &notices)) return;
    char16_t dir[MAX_PATH], path[MAX_PATH];
    PathGetProgramDir(dir, arrsize(dir));
    PathAddFilename(path, arrsize(path), dir, GC_PLATFORM_LICENSE_FILE);
    TArray<uint8_t> present;
    // The counts are compared before the bytes, which keeps MemCmp inside both arrays. An equal
    // file ends the call without being opened for writing.
    if (ReadWhole(FileOpen(path, FILE_OPEN_READ | FILE_OPEN_READONLY, nullptr), &present) &&
        present.Count() == notices.Count() && !MemCmp(present.Ptr(), notices.Ptr(), notices.Count()))
        return;
    // A folder that cannot be written keeps what it has.
    HFile file = FileOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE | FILE_OPEN_CUT, nullptr);
    if (!file) return;
    FileWrite(file, notices.Ptr(), notices.Count());
    HandleClose(file);
}

// The callback is not kept or called, and needsAdmin stays false, so no elevated restart is
// suggested.
bool GcPlatformSteamInit(bool* needsAdmin, GcPlatformProc, void*) {
    *needsAdmin = false;
    LogMsgA(LOG_TYPE_DEBUG, "Failed to initialize Steam - VD probably not launched from Steam");
    return false;
}

void GcPlatformSteamShutdown() {
    GcPlatformCancelAuthTicket();
    s_steam.running = false;
}

bool GcPlatformLoadGlesLibraries(bool* needsAdmin) {
    *needsAdmin = false;
    s_egl = Load(GC_PLATFORM_EGL, "Failed to load GLES3 .dll '%s' err=%s");
    if (!s_egl) return false;
    s_gles = Load(GC_PLATFORM_GLES, "Failed to load GLES3 .dll '%s' err=%s");
    // Both libraries or neither: when the second fails, the first is released and its handle
    // cleared, so a failed load leaves nothing to free.
    if (!s_gles) Unload(&s_egl);
    return s_gles != nullptr;
}

void GcPlatformFreeGlesLibraries() {
    Unload(&s_gles);
    Unload(&s_egl);
}

bool GcPlatformLoadOpenAl(bool* needsAdmin) {
    *needsAdmin = false;
    s_openAl = Load(GC_PLATFORM_OPENAL, "Failed to load '%s' err=%s");
    return s_openAl != nullptr;
}

void GcPlatformFreeOpenAl() {
    Unload(&s_openAl);
}

// clang-format off
#ifdef VANDREL_TEST_HOOKS
static unsigned s_ticketRequestsForTest;
unsigned GcPlatformGetTicketRequestsForTest() {
    return s_ticketRequestsForTest;
}
#endif

void GcPlatformRequestAuthTicket() {
    ASSERT(s_steam.running);
#ifdef VANDREL_TEST_HOOKS
    ++s_ticketRequestsForTest;
#endif
}

void GcPlatformCancelAuthTicket() {
    MemFree(s_steam.ticket);
    s_steam.ticket = nullptr;
}

const char* GcPlatformGetAuthTicket() {
    ASSERT(s_steam.running);
    return s_steam.ticket;
}
// clang-format on

#ifdef VANDREL_TEST_HOOKS
void GcPlatformSetSteamForTest(bool running, const char* ticket) {
    GcPlatformCancelAuthTicket();
    s_steam.running = running;
    // The caller keeps its own string, since a copy is stored. The cancel above has already freed
    // the previous one, so repeated calls do not leak.
    if (ticket) s_steam.ticket = StrDupA(ticket);
}
#endif

const char16_t* GcPlatformGetName() {
    return u"Steam";
}

const char* GcPlatformGetUserId() {
    return s_steam.userId;
}

bool GcPlatformCanSaveLogin() {
    return true;
}

const char16_t* GcPlatformGetString(unsigned string) {
    static const TextStringId s_ids[] = {79626, 79624, 79627, 79628, 79629, 79630, 79631, 79632, 79625};
    static char16_t s_iconPath[FILE_ID_PATH_CHARS];
    if (!string) {
        // Built on the first request and kept in a static buffer, so the returned pointer stays
        // valid and later calls skip the conversion.
        if (!s_iconPath[0]) FileIdToPath(GC_PLATFORM_ICON_ART, s_iconPath);
        return s_iconPath;
    }
    if (string > arrsize(s_ids)) ASSERT_SWITCH(string);
    // Numbers start at 1 because 0 is the icon path: 1 gives 79626 and 9 gives 79625. The order of
    // the table is therefore part of the interface.
    return TextEncodeId(s_ids[string - 1]);
}
