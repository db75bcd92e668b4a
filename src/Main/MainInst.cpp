/*
 * Decides whether this copy of the program goes on starting (1) or stops (0). Copies that count as
 * installed or as self-patched pass straight through; the rest need admin rights and then the
 * install menu, whose answer settles it. Along the way s_main.installed is set, which
 * MainEventInit later passes to the splash.
 */
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Download/Download.h"
#include "Main/MainLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Param/Param.h"

using namespace IMain;

// Looks beside the program for a file named after the product's abbreviation with the given
// extension.
static bool ProgramDirHolds(const char16_t* ext) {
    char16_t dir[MAX_PATH];
    char16_t path[MAX_PATH];
    PathGetProgramDir(dir, MAX_PATH);
    PathMake(path, MAX_PATH, nullptr, dir, ProductGetAbbrev(), ext);
    return PathIsFile(path);
}

unsigned IMain::MainInstCheck(const char16_t* arguments) {
    char16_t installPath[MAX_PATH];
    InGetInstallPath(MAX_PATH, installPath);
    // With no install path known there is nothing to compare or install, so the start goes on and
    // s_main.installed stays as it was.
    if (!installPath[0]) return 1;
    if (ProgramDirHolds(u".snapshot")) {
        s_main.installed = true;
        return 1;
    }

    bool uninstall = ParamGetFlag(PARAM_UNINSTALL) != 0;
    // The executable has no extension here; one with an extension (a self-patch copy) always goes on.
    char16_t programPath[MAX_PATH];
    PathGetProgramPath(programPath, MAX_PATH);
    if (PathFindExtension(programPath)[0]) return 1;
    // Skipped for an uninstall, since the installed copy would otherwise return here and not reach
    // the menu.
    if (!uninstall) {
        char16_t fullInstallPath[MAX_PATH];
        PathFromString(fullInstallPath, installPath, MAX_PATH);
        if (!StrCmp(programPath, fullInstallPath) || ProgramDirHolds(u".dat")) {
            s_main.installed = true;
            return 1;
        }
    }

    if (!InCheckAdminRights()) return 0;
    unsigned inst = DownloadRunInstallMenu(installPath, uninstall, arguments);
    switch (inst) {
    case DOWNLOAD_INSTALL_RUN_INSTALLED:
        // If the installed program is not there to be run, this copy goes on instead of stopping
        // with nothing started.
        if (!PathIsFile(installPath)) return 1;
        OsPatchInstall(nullptr, 0, installPath, false);
        return 0;
    case DOWNLOAD_INSTALL_GO_ON:
        s_main.installed = false;
        NetGameClientSetInstallFlag(0);
        return 1;
    case DOWNLOAD_INSTALL_UNINSTALL: InUninstall(); return 0;
    case DOWNLOAD_INSTALL_QUIT: return 0;
    default: ASSERT_SWITCH(inst);
    }
}
