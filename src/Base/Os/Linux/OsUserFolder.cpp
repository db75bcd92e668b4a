#include "Base/Os/OsApp.h"
#include "Base/Os/OsLock.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Str.h"

static CCritSect s_lock;
static char16_t s_userFolder[MAX_PATH];

void OsSetUserFolder(const char16_t* path) {
    if (!path[0]) return;
    s_lock.Enter();
    if (!s_userFolder[0]) {
        StrCopy(s_userFolder, path, MAX_PATH);
        PathCreateDirectory(s_userFolder, PATH_CREATE_PARENTS);
    }
    s_lock.Leave();
}

void OsGetUserFolder(unsigned chars, char16_t* buffer) {
    s_lock.Enter();
    if (!s_userFolder[0]) {
        PathGetProgramDir(s_userFolder, MAX_PATH);
        PathCreateDirectory(s_userFolder, PATH_CREATE_PARENTS);
    }
    StrCopy(buffer, s_userFolder, chars);
    s_lock.Leave();
}
