#include <unistd.h>

#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"

static char16_t s_gameName[MAX_PATH];
static char16_t s_installPath[MAX_PATH];

void InSetInstallPathForTest(const char16_t* path) {
    StrCopy(s_installPath, path, MAX_PATH);
}

void InSetRegistryFolder(const char* const* texts, const uint8_t*) {
    StrFromUtf8(s_gameName, MAX_PATH, texts[0]);
    CallLogAdd("InSetRegistryFolder %s", texts[0]);
}

unsigned InGetInstallPath(unsigned chars, char16_t* dst) {
    StrCopy(dst, s_installPath, chars);
    return dst[0] != 0;
}

int InGetTerritory() {
    return -1;
}

void InSetTerritory(int territory) {
    CallLogAdd("InSetTerritory %d", territory);
}

void InGetUserDataPath(char16_t* userDataPath, unsigned chars) {
    ASSERT(userDataPath);
    ASSERT(chars);
    char16_t personal[MAX_PATH];
    if (!PathGetPersonalDir(personal, MAX_PATH)) {
        userDataPath[0] = 0;
        return;
    }
    PathMake(userDataPath, chars, nullptr, personal, s_gameName, nullptr);
}

// The machine scope lives beside the executable: the program may install when it can write there.
unsigned InCheckAdminRights() {
    char16_t dir[MAX_PATH];
    char dirUtf8[MAX_PATH * 3];
    PathGetProgramDir(dir, MAX_PATH);
    StrToUtf8(dirUtf8, sizeof dirUtf8, dir);
    return access(dirUtf8, W_OK) == 0;
}

void InUninstall() {
    CallLogAdd("InUninstall");
}

// Elevation is never available here, so no re-run is ever asked for.
void InRunElevatedIfRequested() {
}
