/*
 * Takes the servers' program file out of the archive and hands its locked bytes, with a target
 * path, to a function that puts them in place. The splash path either does that or installs the
 * running executable; the headless path reads the file id from the file client and has no install
 * mode. Both keep the file locked until the call returns, then unlock and close it.
 */
#include <atomic>

#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Download/DnLocal.h"
#include "Download/DnSplashLocal.h"
#include "Download/DnWindow.h"
#include "Download/Download.h"
#include "Net/FileCli/FileCli.h"

namespace {

#ifdef VANDREL_TEST_HOOKS
// Called as (*s_install)(...) in both builds: the atomic converts to its function pointer first.
std::atomic<DownloadPatchInstallForTest> s_install{OsPatchInstall};
std::atomic<DownloadPatchInstallForTest> s_installer{InRunInstall};
#else
constexpr auto* s_install = OsPatchInstall;
constexpr auto* s_installer = InRunInstall;
#endif

// The program's name in the folder, as the servers' program file is called there.
void Target(char16_t (&target)[MAX_PATH], const char16_t* folder) {
    // The array reference fixes the size of target, so MAX_PATH holds for both calls.
    char16_t name[MAX_PATH];
    PathAddFilename(name, MAX_PATH, folder, ProductGetAbbrev());
    PathSetExtension(target, MAX_PATH, name, u".exe");
}

// The program file as the file client landed it; damaged or missing content is refused, never fatal.
HFile OpenProgramFile(uint32_t programFileId) {
    HFile file = FileOpenId(programFileId, FILE_OPEN_READ, nullptr);
    if (!file) LogMsgA(LOG_TYPE_ERROR, "Download: program file %#08x is not in the archive", programFileId);
    return file;
}

} // namespace

bool DnSplashApplyExecutable(uint32_t programFileId, unsigned reserved, bool installMode,
                             const char16_t* installFolder) {
    // Needed in install mode too: without the program file in the archive nothing is installed,
    // though its bytes go unused there.
    HFile file = OpenProgramFile(programFileId);
    if (!file) return false;
    unsigned bytes = 0;
    const void* data = FileLock(file, &bytes);
    char16_t target[MAX_PATH];
    Target(target, installFolder);
    bool applied = true;
    if (installMode) {
        // The servers' program is not one this system runs: the installer gets this very executable.
        char16_t program[MAX_PATH];
        PathGetProgramPath(program, MAX_PATH);
        HFile self = FileOpen(program, FILE_OPEN_READ, nullptr);
        if (self) {
            unsigned selfBytes = 0;
            const void* selfData = FileLock(self, &selfBytes);
            // Both files stay locked during this call; a result of 0 makes the function return
            // false.
            applied = (*s_installer)(selfData, selfBytes, target, reserved != 0) != 0;
            FileUnlock(self, selfData);
            HandleClose(self);
        } else {
            LogMsgA(LOG_TYPE_ERROR, "Download: the running program cannot be read");
            applied = false;
        }
    } else {
        (*s_install)(data, bytes, target, reserved != 0);
    }
    FileUnlock(file, data);
    HandleClose(file);
    return applied;
}

bool DnHeadlessPatch(bool image) {
    uint32_t programFileId = 0;
    FileCliGetManifestState(&programFileId);
    HFile file = OpenProgramFile(programFileId);
    if (!file) return false;
    unsigned bytes = 0;
    const void* data = FileLock(file, &bytes);
    char16_t target[MAX_PATH];
    Target(target, IInStrGetLocalizedGameName());
    (*s_install)(data, bytes, target, image);
    FileUnlock(file, data);
    HandleClose(file);
    return true;
}

#ifdef VANDREL_TEST_HOOKS
void DownloadSetPatchInstallForTest(DownloadPatchInstallForTest install) {
    // One replacement serves both paths, and null brings back both real functions.
    s_install = install ? install : OsPatchInstall;
    s_installer = install ? install : InRunInstall;
}
#endif
