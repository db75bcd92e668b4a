#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/Linux/Install/InstallLocal.h"
#include "Base/Os/OsCmd.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsSpawn.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"

namespace {

// An environment folder, else fallback below the home folder; false when neither is known.
bool EnvFolder(char16_t* dst, unsigned chars, const char* variable, const char16_t* fallback) {
    const char* value = getenv(variable);
    if (value && *value) {
        StrFromUtf8(dst, chars, value);
        return true;
    }
    const char* home = getenv("HOME");
    if (!home || !*home) return false;
    char16_t homeW[MAX_PATH];
    StrFromUtf8(homeW, MAX_PATH, home);
    PathAddFilename(dst, chars, homeW, fallback);
    return true;
}

} // namespace

// Start menus are the user's application entries, application data the user's data folder; a desktop is
// used only when the user has one.
unsigned InGetShellFolder(unsigned folder, unsigned chars, char16_t* dst) {
    dst[0] = 0;
    bool found = false;
    switch (folder & ~IN_FOLDER_CREATE) {
    case IN_FOLDER_PROGRAMS:
    case IN_FOLDER_COMMON_PROGRAMS:
    case IN_FOLDER_COMMON_STARTMENU:
        found = EnvFolder(dst, chars, "XDG_DATA_HOME", u".local/share");
        if (found) PathAddFilename(dst, chars, dst, u"applications");
        break;
    case IN_FOLDER_DESKTOP:
    case IN_FOLDER_COMMON_DESKTOP: {
        unsigned attributes =
            EnvFolder(dst, chars, "XDG_DESKTOP_DIR", u"Desktop") ? OsGetFileAttributes(dst) : OS_FILE_ATTR_INVALID;
        found = attributes != OS_FILE_ATTR_INVALID && (attributes & OS_FILE_ATTR_DIRECTORY);
        break;
    }
    case IN_FOLDER_PERSONAL: found = PathGetPersonalDir(dst, chars) != 0; break;
    case IN_FOLDER_LOCAL_APPDATA:
    case IN_FOLDER_COMMON_APPDATA: found = EnvFolder(dst, chars, "XDG_DATA_HOME", u".local/share"); break;
    default: break;
    }
    if (found && (folder & IN_FOLDER_CREATE)) found = PathCreateDirectory(dst, PATH_CREATE_PARENTS) == 0;
    if (!found) dst[0] = 0;
    return found ? 1 : 0;
}

bool IInstall::WriteTextFile(const char16_t* path, const char* text) {
    int file = OsCreateFile(path, OS_ACCESS_WRITE, 0, OS_CREATE_ALWAYS, 0);
    if (file == OS_INVALID_FILE) return false;
    size_t bytes = StrLenA(text);
    bool written = write(file, text, bytes) == (ssize_t)bytes;
    return !close(file) && written;
}

bool InShellExecuteEx(InShellExecuteInfo* cmd) {
    // clang-format off
    if (!cmd) FATAL("cmd");
    if (!cmd->verb) FATAL("cmd->lpVerb");
    if (!(cmd->mask & IN_SEE_MASK_UNICODE)) FATAL("cmd->fMask & SEE_MASK_UNICODE");
    // clang-format on
    cmd->process = 0;
    if (!StrCmpI(cmd->verb, u"runas")) {
        errno = ECANCELED; // elevation is declined, as a person would decline it
        return false;
    }
    if (StrCmpI(cmd->verb, u"open") || !cmd->file || !cmd->file[0]) {
        errno = EINVAL;
        return false;
    }
    char native[MAX_PATH * 3];
    StrToUtf8(native, sizeof native, cmd->file);
    struct stat st;
    if (stat(native, &st) || !S_ISREG(st.st_mode) || access(native, X_OK)) {
        // A document, a folder or an address: the desktop's handler opens it, and nothing is kept.
        UrlOpenW(cmd->file);
        return true;
    }

    char16_t commandLine[MAX_PATH * 3];
    StrPrintf(commandLine, arrsize(commandLine), u"\"%s\" %s", cmd->file, cmd->parameters ? cmd->parameters : u"");
    unsigned argc;
    char** argv = OsCommandLineToArgv(commandLine, &argc);
    char directory[MAX_PATH * 3] = "";
    if (cmd->directory && cmd->directory[0]) StrToUtf8(directory, sizeof directory, cmd->directory);
    // The file that was checked, whatever folder the program starts in and whatever PATH holds.
    char program[PATH_MAX];
    if (!realpath(native, program)) {
        MemFree(argv);
        return false;
    }
    int pid = 0;
    int error = OsSpawn(program, argv, directory, &pid);
    MemFree(argv);
    if (error) {
        errno = error;
        return false;
    }
    if (cmd->mask & IN_SEE_MASK_NOCLOSEPROCESS) cmd->process = pid;
    return true;
}
