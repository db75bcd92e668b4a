#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "Base/Os/Linux/OsInstanceLocal.h"
#include "Base/Os/Linux/OsPatchLocal.h"
#include "Base/Os/Linux/OsPathLocal.h"
#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

using namespace IOsPatch;

// The named mutex is an flock on its lock file; the system drops it when the holder ends, so an abandoned
// mutex is simply taken by the next waiter.
static int s_mutex = -1;

namespace {

constexpr unsigned READ_PIECE_BYTES = 65536;

bool ReadWhole(const char16_t* path, TArray<uint8_t>* data) {
    int file = OsPatchOpenFile(path, false, 0);
    if (file == OS_INVALID_FILE) return false;
    uint8_t piece[READ_PIECE_BYTES];
    ssize_t bytes;
    while ((bytes = read(file, piece, sizeof piece)) != 0) {
        if (bytes < 0 && errno == EINTR) continue;
        if (bytes < 0) break;
        data->AddBytes(piece, (unsigned)bytes);
    }
    close(file);
    return !bytes;
}

void FatalWithPath(const char* format, const char16_t* path, int line) {
    char text[MAX_PATH * 4];
    StrPrintfA(text, arrsize(text), format, path);
    ErrorAssert(text, __FILE__, line);
}

} // namespace

void IOsPatch::OsPatchLock() {
    if (s_mutex >= 0) return;
    char path[IOsPath::NATIVE_MAX_BYTES];
    if (IOsInstance::LockFilePath(path, sizeof path, "QM-Mutex-OsPatch"))
        s_mutex = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (s_mutex < 0) FATAL("s_mutex");
    int result;
    while ((result = flock(s_mutex, LOCK_EX)) && errno == EINTR) {
    }
    if (result) FATAL("s_mutex");
}

void IOsPatch::Unlock() {
    ASSERT(s_mutex >= 0);
    int result = flock(s_mutex, LOCK_UN);
    if (result) FATAL("result");
    close(s_mutex);
    s_mutex = -1;
}

unsigned OsPatchInstall(const void* data, unsigned bytes, const char16_t* target, bool image) {
    OsPatchLock();
    char16_t path[MAX_PATH];
    if (target && PathIsFile(target))
        StrCopy(path, target, MAX_PATH);
    else
        PathGetProgramPath(path, MAX_PATH);

    if (bytes) {
        char16_t program[MAX_PATH];
        StrCopy(program, path, MAX_PATH);
        PathSetExtension(path, MAX_PATH, program, u".tmp");
        for (unsigned i = 0; !OsPatchWriteFile(path, data, bytes, 0); ++i) {
            if (!PathIsFile(path) || i == COPY_NAMES) FatalWithPath("Unable to write patch file '%S'", path, __LINE__);
            char16_t ext[8];
            StrPrintf(ext, arrsize(ext), u".%03u", i);
            PathSetExtension(path, MAX_PATH, program, ext);
        }
    }
    // The mutex stays held until this process ends: the copy waits for it.
    if (!OsPatchRun(path, image)) FatalWithPath("Unable to execute patch file '%S'", path, __LINE__);
    return 1;
}

unsigned OsPatchCheck() {
    OsPatchLock();
    char16_t program[MAX_PATH];
    PathGetProgramPath(program, MAX_PATH);
    char16_t path[MAX_PATH];
    if (PathFindExtension(program)[0]) {
        // A copy: write this image over the program file, start that and end.
        TArray<uint8_t> image;
        image.SetGrowthStep(256);
        PathRemoveExtension(path, MAX_PATH, program);
        if (ReadWhole(program, &image) && OsPatchWriteFile(path, image.Ptr(), image.Count(), COPY_WAIT_MS) &&
            OsPatchRun(path, false))
            return 0;
        LogMsg(LOG_TYPE_ERROR, u"OsPatch: %s goes on as the program", program);
    } else {
        // Deleted, not emptied: a copy that still runs keeps its file until it ends, so no run leaves one behind.
        PathSetExtension(path, MAX_PATH, program, u".tmp");
        OsDeleteFile(path);
        for (unsigned i = 0; i < ASIDE_NAMES; ++i) {
            char16_t ext[8];
            StrPrintf(ext, arrsize(ext), u".%03u", i);
            PathSetExtension(path, MAX_PATH, program, ext);
            if (!OsDeleteFile(path)) break;
        }
    }
    Unlock();
    return 1;
}
