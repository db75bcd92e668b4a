#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Base/Os/Linux/OsPatchLocal.h"
#include "Base/Os/Linux/OsPathLocal.h"
#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

using namespace IOsPatch;

namespace {

constexpr unsigned RETRY_STEP_MS = 50;

void SleepMs(unsigned ms) {
    timespec delay = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
    while (nanosleep(&delay, &delay) && errno == EINTR) {
    }
}

// A running executable cannot be opened for writing, but it can be renamed: the first free name of
// ".000" to ".099" takes it out of the way.
bool MoveAside(const char16_t* path, char16_t* movedTo) {
    for (unsigned i = 0; i < ASIDE_NAMES; ++i) {
        char16_t ext[8];
        char16_t aside[MAX_PATH];
        StrPrintf(ext, arrsize(ext), u".%03u", i);
        PathSetExtension(aside, arrsize(aside), path, ext);
        if (!StrCmp(aside, path)) continue; // a numbered copy is never moved onto itself
        OsDeleteFile(aside);
        if (OsMoveFile(path, aside)) {
            if (movedTo) StrCopy(movedTo, aside, MAX_PATH);
            return true;
        }
    }
    return false;
}

// The user's file-creation mask; the system's usual 022 when the process status does not tell it.
mode_t CreationMask() {
    mode_t mask = 022;
    FILE* status = fopen("/proc/self/status", "re");
    if (!status) return mask;
    char line[256];
    while (fgets(line, sizeof line, status)) {
        unsigned value;
        if (sscanf(line, "Umask: %o", &value) == 1) {
            mask = (mode_t)(value & 0777);
            break;
        }
    }
    fclose(status);
    return mask;
}

bool WriteAll(int file, const uint8_t* data, unsigned bytes) {
    while (bytes) {
        unsigned piece = bytes < WRITE_PIECE_BYTES ? bytes : WRITE_PIECE_BYTES;
        ssize_t written = write(file, data, piece);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (!written) errno = ENOSPC;
            return false;
        }
        data += written;
        bytes -= (unsigned)written;
    }
    return true;
}

} // namespace

int IOsPatch::OsPatchOpenFile(const char16_t* path, bool write, unsigned budgetMs, char16_t* movedTo) {
    for (bool first = true;; first = false) {
        int file = write ? OsCreateFile(path, OS_ACCESS_WRITE, 0, OS_OPEN_ALWAYS, 0)
                         : OsCreateFile(path, OS_ACCESS_READ, OS_SHARE_READ, OS_OPEN_EXISTING, 0);
        if (file != OS_INVALID_FILE) return file;
        // Only a write needs the file out of the way; a reader would lose the file it asked for.
        if (first && write) {
            int error = errno;
            MoveAside(path, movedTo);
            errno = error;
            continue;
        }
        if (OsGetLastError() != 5 || !budgetMs) return OS_INVALID_FILE;
        unsigned step = budgetMs < RETRY_STEP_MS ? budgetMs : RETRY_STEP_MS;
        SleepMs(step);
        budgetMs -= step;
    }
}

unsigned OsPatchWriteFile(const char16_t* path, const void* data, unsigned bytes, unsigned budgetMs) {
    unsigned attributes = OsGetFileAttributes(path);
    if (attributes != OS_FILE_ATTR_INVALID && (attributes & OS_FILE_ATTR_READONLY))
        OsSetFileAttributes(path, attributes & ~OS_FILE_ATTR_READONLY);

    // New content goes into a new file, so that a write that fails half-way can put the old one back.
    char16_t aside[MAX_PATH] = {};
    if (bytes && attributes != OS_FILE_ATTR_INVALID) MoveAside(path, aside);
    int file = OsPatchOpenFile(path, true, budgetMs, aside[0] ? nullptr : aside);
    if (file == OS_INVALID_FILE) {
        LogMsg(LOG_TYPE_ERROR, u"OsPatch: open failed [%u]", OsGetLastError());
        if (aside[0] && OsGetFileAttributes(path) == OS_FILE_ATTR_INVALID) OsMoveFile(aside, path);
        return 0;
    }

    bool written = WriteAll(file, (const uint8_t*)data, bytes) && !ftruncate(file, (off_t)bytes) && !fdatasync(file);
    if (!written) LogMsg(LOG_TYPE_ERROR, u"OsPatch: write failed [%u]", OsGetLastError());
    bool closed = !close(file);
    if (!closed) LogMsg(LOG_TYPE_ERROR, u"OsPatch: close failed [%u]", OsGetLastError());
    if (!written || !closed) {
        // Never leave a half-written program: put back the file that was there, or remove the new one.
        if ((aside[0] || attributes == OS_FILE_ATTR_INVALID) && OsDeleteFile(path) && aside[0]) OsMoveFile(aside, path);
        return 0;
    }
    OsFileOpenAccess(path);
    return 1;
}

void OsFileOpenAccess(const char16_t* path) {
    char native[IOsPath::NATIVE_PATH_BYTES];
    if (!IOsPath::ToNative(native, path) || chmod(native, 0777 & ~CreationMask()))
        LogMsg(LOG_TYPE_ERROR, u"OsFileOpenAccess(%s) failed [%u]", path, OsGetLastError());
}
