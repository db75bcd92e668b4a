#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Base/Os/Linux/OsAppLocal.h"
#include "Base/Os/Linux/OsPathLocal.h"
#include "Base/Os/OsApp.h"
#include "Base/Os/OsLock.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Str.h"

using namespace IOsPath;

static CCritSect s_lock;
static char16_t s_userFolder[MAX_PATH];
// The folders this run made for the user's files, parents first: the end of a run that left them empty removes
// them again.
static constexpr unsigned MADE_FOLDERS = 8;
static char s_made[MADE_FOLDERS][NATIVE_PATH_BYTES];
static unsigned s_madeCount;

static void Note(const char* native) {
    if (s_madeCount < MADE_FOLDERS) StrCopyA(s_made[s_madeCount++], native, NATIVE_PATH_BYTES);
}

// Creates the folder with its parents (under the lock), noting the levels that did not exist.
static void MakeFolder(const char16_t* path) {
    char native[NATIVE_PATH_BYTES];
    if (!ToNative(native, path)) return;
    size_t length = strlen(native);
    while (length > 1 && native[length - 1] == '/')
        native[--length] = 0;
    // The deepest level that exists, then every level below it as it is made.
    struct stat st;
    size_t existing = length;
    while (existing > 1 && stat(native, &st)) {
        char* slash = strrchr(native, '/');
        if (slash && slash > native) *slash = 0;
        existing = strlen(native);
        if (!slash || slash == native) break;
    }
    for (size_t i = existing; i < length; ++i)
        if (!native[i]) native[i] = '/';
    PathCreateDirectory(path, PATH_CREATE_PARENTS);
    for (size_t i = existing + 1; i <= length; ++i) {
        if (native[i] != '/' && native[i]) continue;
        char saved = native[i];
        native[i] = 0;
        if (!stat(native, &st) && S_ISDIR(st.st_mode)) Note(native);
        native[i] = saved;
    }
}

void IOsApp::NoteMadeFolder(const char* native) {
    CCritSectScope scope(s_lock);
    Note(native);
}

void OsSetUserFolder(const char16_t* path) {
    if (!path[0]) return;
    s_lock.Enter();
    if (!s_userFolder[0]) {
        StrCopy(s_userFolder, path, MAX_PATH);
        MakeFolder(s_userFolder);
    }
    s_lock.Leave();
}

void OsGetUserFolder(unsigned chars, char16_t* buffer) {
    s_lock.Enter();
    if (!s_userFolder[0]) {
        PathGetProgramDir(s_userFolder, MAX_PATH);
        MakeFolder(s_userFolder);
    }
    StrCopy(buffer, s_userFolder, chars);
    s_lock.Leave();
}

void OsRemoveEmptyMadeFolders() {
    CCritSectScope scope(s_lock);
    while (s_madeCount)
        rmdir(s_made[--s_madeCount]); // refused while anything is in it
}
