#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/Os/Linux/Install/InFolder.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsSpawn.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Platform/MessageBox/MsgBox.h"

namespace {

constexpr unsigned IN_ERROR_INVALID_NAME = 3;
constexpr unsigned IN_ERROR_TEXT_CHARS = 256;
constexpr unsigned IN_MESSAGE_BYTES = 2048;
constexpr char16_t IN_TEMP_FILE[] = u"_temp$.dat";

uint64_t s_testFreeBytes = UINT64_MAX;

bool IsSlash(char16_t ch) {
    return ch == u'/' || ch == u'\\';
}

// Length of the part of the full path that exists now: the levels below it are the ones a test creates.
unsigned ExistingLength(const char16_t* full) {
    char16_t level[MAX_PATH];
    StrCopy(level, full, MAX_PATH);
    unsigned length = StrLen(level);
    while (length > 1 && OsGetFileAttributes(level) == OS_FILE_ATTR_INVALID) {
        while (length > 1 && IsSlash(level[length - 1]))
            --length;
        while (length > 1 && !IsSlash(level[length - 1]))
            --length;
        level[length] = 0;
    }
    return length;
}

// Removes the levels of the full path below its first existingLength characters while they are empty.
void RemoveCreated(const char16_t* full, unsigned existingLength) {
    char16_t level[MAX_PATH];
    StrCopy(level, full, MAX_PATH);
    unsigned length = StrLen(level);
    while (length > existingLength) {
        if (!OsRemoveDirectory(level)) return;
        while (length > existingLength && IsSlash(level[length - 1]))
            --length;
        while (length > existingLength && !IsSlash(level[length - 1]))
            --length;
        level[length] = 0;
    }
}

// 0 when the path (made full) can be created and written; else 3 for an empty name or the OS error. full gets
// the full path, existingLength how much of it existed before.
unsigned InMakeInstallFolder(unsigned chars, char16_t* path, char16_t (&full)[MAX_PATH], unsigned* existingLength) {
    full[0] = 0;
    *existingLength = 0;
    if (!path[0]) return IN_ERROR_INVALID_NAME;
    errno = 0;
    if (!PathFromString(full, path, chars < MAX_PATH ? chars : MAX_PATH)) {
        unsigned error = OsGetLastError();
        return error ? error : IN_ERROR_INVALID_NAME;
    }
    // The test file's name must fit too, or it would be created somewhere else.
    if (StrLen(full) + 1 + StrLen(IN_TEMP_FILE) >= MAX_PATH) {
        full[0] = 0;
        return OsErrorFromErrno(ENAMETOOLONG);
    }
    *existingLength = ExistingLength(full);
    if (unsigned error = PathCreateDirectory(full, PATH_CREATE_PARENTS | PATH_CREATE_OS_ERROR)) return error;
    char16_t temp[MAX_PATH];
    PathAddFilename(temp, MAX_PATH, full, IN_TEMP_FILE);
    int file = OsCreateFile(temp, OS_ACCESS_WRITE, 0, OS_CREATE_ALWAYS, 0);
    if (file == OS_INVALID_FILE) return OsGetLastError();
    close(file);
    OsDeleteFile(temp);
    StrCopy(path, full, chars);
    return 0;
}

bool InTryDefaultFolder(const char16_t* folder) {
    if (!folder[0]) return false;
    char16_t path[MAX_PATH];
    PathAddFilename(path, MAX_PATH, folder, IInStrGetLocalizedGameName());
    char16_t full[MAX_PATH];
    unsigned existing;
    unsigned result = InMakeInstallFolder(MAX_PATH, path, full, &existing);
    if (full[0]) RemoveCreated(full, existing);
    return result == 0;
}

// Program files: "~/.local/opt"; empty without a home folder.
void ProgramFilesFolder(char16_t (&folder)[MAX_PATH]) {
    folder[0] = 0;
    const char* home = getenv("HOME");
    if (!home || home[0] != '/') return;
    char16_t homeW[MAX_PATH];
    StrFromUtf8(homeW, MAX_PATH, home);
    PathAddFilename(folder, MAX_PATH, homeW, u".local/opt");
}

enum : unsigned { IN_PICKER_CHOSEN, IN_PICKER_CANCELLED, IN_PICKER_MISSING };

// Runs a desktop folder picker and reads the chosen folder from its output.
unsigned RunPicker(char* const* argv, char (&chosen)[MAX_PATH * 3]) {
    OsChild child;
    if (OsSpawnPiped(argv, 0, &child)) return IN_PICKER_MISSING;
    close(child.input);
    // Both streams are read as they come: its warnings are of no interest, but a full or closed pipe would stop
    // it before it answers.
    size_t used = 0;
    pollfd fds[2] = {{child.output, POLLIN, 0}, {child.error, POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || !fd.revents) continue;
            char discard[4096];
            bool keep = &fd == &fds[0] && used < sizeof chosen - 1;
            ssize_t got =
                keep ? read(fd.fd, chosen + used, sizeof chosen - 1 - used) : read(fd.fd, discard, sizeof discard);
            if (got > 0 && keep) used += (size_t)got;
            if (got == 0 || (got < 0 && errno != EINTR)) {
                close(fd.fd);
                fd.fd = -1;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    chosen[used] = 0;
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (used && (chosen[used - 1] == '\n' || chosen[used - 1] == '\r'))
        chosen[--used] = 0;
    if (!WIFEXITED(status)) return IN_PICKER_MISSING;
    if (WEXITSTATUS(status) == 1) return IN_PICKER_CANCELLED;
    return WEXITSTATUS(status) == 0 && chosen[0] == '/' ? IN_PICKER_CHOSEN : IN_PICKER_MISSING;
}

} // namespace

void InGetDefaultInstallFolder(unsigned chars, char16_t* directory) {
    ASSERT(chars);
    ASSERT(directory);
    ASSERT(*IInStrGetLocalizedGameName());
    char16_t path[MAX_PATH];
    if (InGetInstallPath(MAX_PATH, path)) {
        PathRemoveFilename(directory, chars, path);
        return;
    }
    // The client installs itself from wherever it runs; only the setup program proposes another folder.
    PathGetProgramPath(path, MAX_PATH);
    const char16_t* name = PathFindFilename(path);
    if (StrCmp(name, u"VdSetup") && StrCmp(name, u"VdSetupFull")) {
        PathGetProgramDir(directory, chars);
        return;
    }

    char16_t candidates[3][MAX_PATH];
    ProgramFilesFolder(candidates[0]);
    if (!OsGetPersonalFolder(candidates[1], MAX_PATH)) candidates[1][0] = 0;
    candidates[2][0] = 0;
    if (HOsRegKey key =
            OsRegOpenKey(OS_REG_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion", OS_REG_ACCESS_READ)) {
        OsRegReadString(key, u"ProgramFilesDir", MAX_PATH, candidates[2]);
        OsRegClose(key);
    }
    for (const char16_t* folder : candidates) {
        if (InTryDefaultFolder(folder)) {
            PathAddFilename(directory, chars, folder, IInStrGetLocalizedGameName());
            return;
        }
    }
    PathAddFilename(directory, chars, u"/", IInStrGetLocalizedGameName());
}

unsigned InChooseFolder(unsigned chars, char16_t* path) {
    ASSERT(chars);
    ASSERT(path);
    // FIXME: the program's own folder tree dialog for desktops without a picker.
    const char* display = getenv("DISPLAY");
    if (!display || !display[0]) {
        LogMsgA(LOG_TYPE_DEBUG, "Install: no display for the folder picker");
        return 0;
    }
    char start[MAX_PATH * 3 + 1];
    StrToUtf8(start, MAX_PATH * 3, path);
    StrCatA(start, "/", sizeof start);
    char title[MAX_PATH * 3];
    StrCopyA(title, InStrGet(3), sizeof title);

    char zenity[] = "zenity", selection[] = "--file-selection", directoryFlag[] = "--directory";
    char titleFlag[] = "--title", filenameFlag[] = "--filename";
    char* zenityArgs[] = {zenity, selection, directoryFlag, titleFlag, title, filenameFlag, start, nullptr};
    char kdialog[] = "kdialog", existing[] = "--getexistingdirectory";
    char* kdialogArgs[] = {kdialog, existing, start, titleFlag, title, nullptr};

    char chosen[MAX_PATH * 3];
    unsigned result = RunPicker(zenityArgs, chosen);
    if (result == IN_PICKER_MISSING) result = RunPicker(kdialogArgs, chosen);
    if (result == IN_PICKER_MISSING) LogMsgA(LOG_TYPE_DEBUG, "Install: no folder picker");
    if (result != IN_PICKER_CHOSEN) return 0;
    char16_t folder[MAX_PATH];
    if (StrFromUtf8(folder, MAX_PATH, chosen) >= MAX_PATH - 1) return 0;
    StrCopy(path, folder, chars);
    return 1;
}

unsigned InTestFolder(uint32_t owner, unsigned chars, char16_t* path) {
    ASSERT(chars);
    ASSERT(path);
    char16_t full[MAX_PATH];
    unsigned existing;
    unsigned result = InMakeInstallFolder(chars, path, full, &existing);
    char message[IN_MESSAGE_BYTES];
    message[0] = 0;
    if (result) {
        char16_t system[IN_ERROR_TEXT_CHARS];
        OsFormatError(result, IN_ERROR_TEXT_CHARS, system);
        StrPrintfA(message, sizeof message, "%s %S (%u)", InStrGet(result == IN_ERROR_INVALID_NAME ? 4 : 5), system,
                   result);
    } else {
        uint64_t freeBytes = s_testFreeBytes != UINT64_MAX ? s_testFreeBytes : OsGetDiskFreeSpace(full);
        uint64_t freeMb = freeBytes / 1000000;
        if (freeMb < IN_REQUIRED_MB)
            StrPrintfA(message, sizeof message, InStrGet(13), IN_REQUIRED_MB, (unsigned)freeMb);
    }
    if (full[0]) RemoveCreated(full, existing);
    if (!message[0]) return 1;

    char16_t text[IN_MESSAGE_BYTES];
    char16_t caption[MAX_PATH];
    StrFromUtf8(text, IN_MESSAGE_BYTES, message);
    StrFromUtf8(caption, MAX_PATH, InStrGet(4));
    MsgBoxShow(owner ? owner : OsWindowGetMain(), text, caption, MSGBOX_OK);
    return 0;
}

#ifdef VANDREL_TEST_HOOKS
void InSetDiskFreeSpaceForTest(uint64_t bytes) {
    s_testFreeBytes = bytes;
}
#endif
