#include <cstdlib>

#include "Base/Os/OsSpawn.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/UrlLocal.h"

// The opener runs on its own, so the caller never waits for a browser.
void IUrl::ShellOpen(const char* url) {
    const char* display = getenv("DISPLAY");
    if (!display || !display[0]) {
        LogMsgA(LOG_TYPE_DEBUG, "Url: no display to open %s", url);
        return;
    }
    LogMsgA(LOG_TYPE_DEBUG, "Url: open %s", url);
    const char* argv[] = {"xdg-open", url, nullptr};
    if (OsSpawnDetached(argv)) LogMsgA(LOG_TYPE_ERROR, "Url: cannot open %s", url);
}
