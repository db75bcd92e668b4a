#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/RiffLocal.h"

using namespace IRiff;

// FIXME: go through the file objects (FileOpen, FileLock, FileWrite), which also serve archive paths and the
// file layer's locking; until they exist these read and write loose files directly.
bool IRiff::FileLoad(const char16_t* path, TArray<uint8_t>* contents) {
    char name[4 * 260];
    StrUnicodeToAnsi(name, path, sizeof name);
    int file = open(name, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (file < 0 || fstat(file, &status) || status.st_size >= (off_t)MAX_ALLOC) {
        LogMsgA(LOG_TYPE_ERROR, "Riff: cannot read %s (%s)", name, file < 0 ? strerror(errno) : "too large");
        if (file >= 0) close(file);
        return false;
    }
    contents->SetCount((unsigned)status.st_size);
    size_t done = 0;
    while (done < contents->Count()) {
        ssize_t got = read(file, contents->Ptr() + done, contents->Count() - done);
        if (got <= 0) {
            LogMsgA(LOG_TYPE_ERROR, "Riff: cannot read %s (%s)", name, got ? strerror(errno) : "cut short");
            close(file);
            return false;
        }
        done += (size_t)got;
    }
    close(file);
    return true;
}

bool IRiff::FileStore(const char16_t* path, const void* data, unsigned bytes) {
    char name[4 * 260];
    StrUnicodeToAnsi(name, path, sizeof name);
    int file = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t done = 0;
    while (file >= 0 && done < bytes) {
        ssize_t put = write(file, (const uint8_t*)data + done, bytes - done);
        if (put <= 0) break;
        done += (size_t)put;
    }
    if (file < 0 || done < bytes || fdatasync(file)) {
        LogMsgA(LOG_TYPE_ERROR, "Riff: cannot write %s (%s)", name, strerror(errno));
        if (file >= 0) close(file);
        return false;
    }
    close(file);
    return true;
}

HRiff RiffOpenFile(unsigned flags, const char16_t* path) {
    ASSERT(path);
    ASSERT(!(flags & RIFF_OPEN_NO_COPY));  // the file's bytes do not outlive this call
    TArray<uint8_t> contents;
    if (!FileLoad(path, &contents)) return nullptr;
    return RiffOpen(flags, contents.Count(), contents.Ptr());
}

bool RiffSaveFile(HRiff riff, const char16_t* path) {
    ASSERT(path);
    TArray<uint8_t> contents;
    RiffSave(riff, &contents);
    return FileStore(path, contents.Ptr(), contents.Count());
}
