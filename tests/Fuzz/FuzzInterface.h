// The process's start for the fuzz targets of the interface, as the client's: a user folder of its own, the
// installer's texts (which name the registry folder the start-up reads) and what the modules lend those below them.
// Once per process, before the first interface starts.
#pragma once
#include <cstdlib>

#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Main/MainLocal.h"
#include "Support/TempDir.h"

inline void FuzzInterfaceStart() {
    static CTempDir s_home;
    setenv("HOME", s_home.Path(), 1);
    SetInstallTexts();
    IMain::MainStartModules();
}
