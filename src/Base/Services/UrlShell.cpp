#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/UrlLocal.h"

extern char** environ;

// The opener runs in a grandchild, so nothing is left to reap and the caller never waits for a browser.
void IUrl::ShellOpen(const char* url) {
    const char* display = getenv("DISPLAY");
    if (!display || !display[0]) {
        LogMsgA(LOG_TYPE_DEBUG, "Url: no display to open %s", url);
        return;
    }
    LogMsgA(LOG_TYPE_DEBUG, "Url: open %s", url);
    pid_t child = fork();
    if (child < 0) {
        LogMsgA(LOG_TYPE_ERROR, "Url: cannot open %s (%s)", url, strerror(errno));
        return;
    }
    if (!child) {
        char* argv[] = {(char*)"xdg-open", (char*)url, nullptr};
        pid_t opener;
        _exit(posix_spawnp(&opener, "xdg-open", nullptr, nullptr, argv, environ) ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status)) LogMsgA(LOG_TYPE_ERROR, "Url: cannot open %s", url);
}

bool IUrl::ReadSitesFile(const char16_t* path, char* text, unsigned maxBytes, unsigned* bytes) {
    int file = OsCreateFile(path, OS_ACCESS_READ, OS_SHARE_READ | OS_SHARE_WRITE, OS_OPEN_EXISTING, 0);
    if (file == OS_INVALID_FILE) return false;
    *bytes = 0;
    for (;;) {
        ssize_t got = read(file, text + *bytes, maxBytes - *bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        *bytes += (unsigned)got;
    }
    close(file);
    return true;
}
