/*
 * Carries out file, directory and path requests with POSIX calls for callers that hold UTF-16
 * paths. An incoming path goes through ToNative into a stack buffer before a system call sees it,
 * and a native path found here goes back out through FromNative. OsReadFileStart and
 * OsWriteWholeFile open through OsCreateFile and so follow its sharing rules, while
 * OsOpenPrivateFile opens by itself. Failure comes back as false, null, zero or an invalid marker,
 * and errno carries the reason where the code or the failing call sets it.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Os/Linux/OsAppLocal.h"
#include "Base/Os/Linux/OsPathLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"

using namespace IOsPath;

namespace {

// The last component of a native path, ignoring trailing separators ("" for the root).
const char* NativeName(const char* path, char (&buffer)[NATIVE_PATH_BYTES]) {
    // Works on a copy because the trailing separators are cut in place: "/a/b//" becomes "/a/b"
    // and yields "b". The result points into buffer and lives no longer than it does.
    StrCopyA(buffer, path, sizeof buffer);
    size_t length = strlen(buffer);
    while (length > 1 && buffer[length - 1] == '/')
        buffer[--length] = 0;
    const char* slash = strrchr(buffer, '/');
    return slash ? slash + 1 : buffer;
}

bool HomeDir(char* dst, size_t bytes) {
    const char* home = getenv("HOME");
    // An empty HOME counts as unset. snprintf returns the length it wanted to write, so a value of
    // bytes or more means a cut path, which is reported as failure.
    if (home && *home) return (size_t)snprintf(dst, bytes, "%s", home) < bytes;
    char buffer[1024];
    passwd entry;
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, hence the test of found. The entry's
    // strings lie in the local buffer, so pw_dir must be copied out before returning.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) || !found) return false;
    return (size_t)snprintf(dst, bytes, "%s", found->pw_dir) < bytes;
}

} // namespace

// On failure dst is an empty string and errno is set, so callers can return at once. The limit
// counts UTF-16 units, not the bytes of the converted name.
bool IOsPath::ToNative(char (&dst)[NATIVE_PATH_BYTES], const char16_t* path) {
    if (StrLen(path) >= MAX_PATH) {
        dst[0] = 0;
        errno = ENAMETOOLONG;
        return false;
    }
    StrUnicodeToAnsi(dst, path, sizeof dst);
    // Both separators are accepted from callers, so a backslash can never be part of a file name
    // that passes through here.
    for (char* p = dst; *p; ++p) {
        if (*p == '\\') *p = '/';
    }
    return true;
}

// Returns the length without the terminator when the text fits, otherwise the size needed with it,
// and then leaves dst untouched. "/tmp/" gives 5 for chars = 6, but 6 for chars = 5. Callers tell
// the cases apart by comparing the result with chars.
unsigned IOsPath::FromNative(char16_t* dst, unsigned chars, const char* native) {
    unsigned units = 0;
    for (const char* p = native; *p;) {
        char32_t ch;
        // strnlen keeps the decoder from being offered bytes beyond the terminator. A character
        // above 0xFFFF counts twice because UTF-16 stores it as a surrogate pair.
        p += StrAnsiCharDecode(p, (unsigned)strnlen(p, 4), &ch);
        units += ch > 0xFFFF ? 2 : 1;
    }
    if (units >= chars) return units + 1;
    StrAnsiToUnicode(dst, native, chars);
    return units;
}

// The constant is the distance from 1601 to the Unix epoch. One second and 500 ns after that epoch
// gives 116444736000000000 + 10000000 + 5.
uint64_t IOsPath::FileTimeFromTimespec(const struct timespec& time) {
    // 100-ns units since 1601-01-01.
    return (uint64_t)time.tv_sec * 10000000 + (uint64_t)time.tv_nsec / 100 + 116444736000000000ull;
}

unsigned IOsPath::AttributesFromStat(const struct stat& st, bool isLink, const char* name) {
    unsigned attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= OS_FILE_ATTR_DIRECTORY;
    if (!(st.st_mode & S_IWUSR)) attributes |= OS_FILE_ATTR_READONLY;
    if (isLink) attributes |= OS_FILE_ATTR_REPARSE_POINT;
    // A leading dot marks a hidden file by Unix custom; "." and ".." are directory references and
    // are left out.
    if (name[0] == '.' && strcmp(name, ".") && strcmp(name, "..")) attributes |= OS_FILE_ATTR_HIDDEN;
    // NORMAL stands alone: it is returned only when no other attribute applies.
    return attributes ? attributes : OS_FILE_ATTR_NORMAL;
}

bool OsCreateDirectory(const char16_t* path) {
    char native[NATIVE_PATH_BYTES];
    return ToNative(native, path) && !mkdir(native, 0777);
}

// Opens in a fixed order: open, refuse directories, take the sharing lock, and only then truncate.
// The result is a descriptor that the caller closes, or OS_INVALID_FILE.
int OsCreateFile(const char16_t* path, unsigned access, unsigned share, unsigned disposition, unsigned flags) {
    char native[NATIVE_PATH_BYTES];
    if (!ToNative(native, path)) return OS_INVALID_FILE;

    // Without write access the flags stay at O_RDONLY, which is 0. O_CLOEXEC keeps the descriptor
    // out of programs started by exec.
    int openFlags = O_CLOEXEC;
    if (access & OS_ACCESS_WRITE) openFlags |= (access & OS_ACCESS_READ) ? O_RDWR : O_WRONLY;
    switch (disposition) {
    case OS_CREATE_NEW: openFlags |= O_CREAT | O_EXCL; break;
    // O_TRUNC is left out on purpose: emptying the file here would destroy its contents before the
    // lock below shows whether another holder allows it.
    case OS_CREATE_ALWAYS:
    case OS_OPEN_ALWAYS: openFlags |= O_CREAT; break;
    case OS_OPEN_EXISTING:
    case OS_TRUNCATE_EXISTING: break;
    default: ASSERT_SWITCH(disposition);
    }
    int file = OS_INVALID_FILE;
    if (flags & OS_FILE_FLAG_NO_BUFFERING) file = open(native, openFlags | O_DIRECT, 0666);
    // File systems without direct I/O refuse the flag: fall back to buffered I/O.
    if (file < 0 && (!(flags & OS_FILE_FLAG_NO_BUFFERING) || errno == EINVAL)) file = open(native, openFlags, 0666);
    if (file < 0) return OS_INVALID_FILE;

    struct stat st;
    // open accepts a directory for reading, so directories have to be turned away here.
    if (fstat(file, &st) || S_ISDIR(st.st_mode)) {
        close(file);
        errno = EISDIR;
        return OS_INVALID_FILE;
    }

    // Sharing is kept among this program's processes with open-file-description locks, which end with
    // the last descriptor of the open.
    short lockType = F_UNLCK;
    // A writer that does not share both reading and writing takes an exclusive lock; a reader that
    // does not share writing takes a shared one. An open that shares enough takes no lock and is
    // not held up by the locks of others.
    if (access & OS_ACCESS_WRITE) {
        if ((share & (OS_SHARE_READ | OS_SHARE_WRITE)) != (OS_SHARE_READ | OS_SHARE_WRITE)) lockType = F_WRLCK;
    } else if (!(share & OS_SHARE_WRITE)) {
        lockType = F_RDLCK;
    }
    if (lockType != F_UNLCK) {
        struct flock lock = {};
        lock.l_type = lockType;
        lock.l_whence = SEEK_SET;
        // Only a conflict with another holder refuses the open. If locking fails for another
        // reason, the file is still returned, without a lock.
        if (fcntl(file, F_OFD_SETLK, &lock) && (errno == EAGAIN || errno == EACCES)) {
            close(file);
            errno = EBUSY;
            return OS_INVALID_FILE;
        }
    }

    if ((disposition == OS_CREATE_ALWAYS || disposition == OS_TRUNCATE_EXISTING) && ftruncate(file, 0)) {
        // close may overwrite errno, so the reason for the failed truncation is saved across it.
        int error = errno;
        close(file);
        errno = error;
        return OS_INVALID_FILE;
    }
    return file;
}

std::FILE* OsOpenPrivateFile(const char16_t* path) {
    char native[NATIVE_PATH_BYTES];
    if (!ToNative(native, path)) return nullptr;
    int file = open(native, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) return nullptr;
    // The mode given to open applies only to a file it creates, so fchmod also narrows one that
    // already existed. Once fdopen succeeds the stream owns the descriptor; until then it must be
    // closed here.
    std::FILE* stream = fchmod(file, 0600) ? nullptr : fdopen(file, "w");
    if (!stream) close(file);
    return stream;
}

bool OsReadFileStart(const char16_t* path, void* buffer, unsigned maxBytes, unsigned* bytes) {
    int file = OsCreateFile(path, OS_ACCESS_READ, OS_SHARE_READ | OS_SHARE_WRITE, OS_OPEN_EXISTING, 0);
    if (file == OS_INVALID_FILE) return false;
    *bytes = 0;
    // read may return less than asked, so the loop goes on until the end of the file or a full
    // buffer. With the buffer full the request is for 0 bytes, which returns 0 and ends the loop.
    for (;;) {
        ssize_t got = read(file, (char*)buffer + *bytes, maxBytes - *bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        *bytes += (unsigned)got;
    }
    close(file);
    return true;
}

bool OsWriteWholeFile(const char16_t* path, const void* data, unsigned bytes) {
    // Sharing nothing makes OsCreateFile take the exclusive lock before it empties the file.
    int file = OsCreateFile(path, OS_ACCESS_WRITE, 0, OS_CREATE_ALWAYS, 0);
    if (file == OS_INVALID_FILE) return false;
    unsigned done = 0;
    while (done < bytes) {
        ssize_t wrote = write(file, (const char*)data + done, bytes - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += (unsigned)wrote;
    }
    // close comes first in the test so that it runs even after a short write. It can report a
    // delayed write error, so its result counts too. An incomplete file is deleted rather than
    // left behind.
    bool written = !close(file) && done == bytes;
    if (!written) OsDeleteFile(path);
    return written;
}

bool OsRemoveDirectory(const char16_t* path) {
    char native[NATIVE_PATH_BYTES];
    return ToNative(native, path) && !rmdir(native);
}

bool OsDeleteFile(const char16_t* path) {
    char native[NATIVE_PATH_BYTES];
    return ToNative(native, path) && !unlink(native);
}

bool OsMoveFile(const char16_t* from, const char16_t* to) {
    char nativeFrom[NATIVE_PATH_BYTES];
    char nativeTo[NATIVE_PATH_BYTES];
    if (!ToNative(nativeFrom, from) || !ToNative(nativeTo, to)) return false;
    // The kernel checks and renames in one step, so an existing target is never replaced. Only
    // EINVAL and ENOSYS, which mean the flag or the call is not supported, lead to the fallback.
    if (!renameat2(AT_FDCWD, nativeFrom, AT_FDCWD, nativeTo, RENAME_NOREPLACE)) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: check first.
    struct stat st;
    // lstat also finds a dangling link, which stat would report as absent.
    if (!lstat(nativeTo, &st)) {
        errno = EEXIST;
        return false;
    }
    return !rename(nativeFrom, nativeTo);
}

unsigned OsGetFileAttributes(const char16_t* path) {
    char native[NATIVE_PATH_BYTES];
    struct stat st;
    if (!ToNative(native, path) || lstat(native, &st)) return OS_FILE_ATTR_INVALID;
    bool isLink = S_ISLNK(st.st_mode);
    if (isLink) {
        // A dangling link keeps the link's own status.
        struct stat target;
        if (!stat(native, &target)) st = target;
    }
    char buffer[NATIVE_PATH_BYTES];
    // For a link, type and permissions come from the target, but the hidden test uses the link's
    // own name.
    return AttributesFromStat(st, isLink, NativeName(native, buffer));
}

bool OsSetFileAttributes(const char16_t* path, unsigned attributes) {
    char native[NATIVE_PATH_BYTES];
    struct stat st;
    if (!ToNative(native, path) || stat(native, &st)) return false;
    mode_t mode = st.st_mode & 07777;
    // Setting read-only clears all three write bits, 0664 to 0444; clearing it gives back only the
    // owner's, 0444 to 0644. The other attributes are ignored.
    mode = (attributes & OS_FILE_ATTR_READONLY) ? (mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return !chmod(native, mode);
}

unsigned OsGetCurrentDirectory(unsigned chars, char16_t* dst) {
    char16_t current[NATIVE_MAX_BYTES];
    if (!CurrentDir(current)) return 0;
    unsigned length = StrLen(current);
    // Same contract as FromNative: a result of chars or more is the size needed, terminator
    // included.
    if (length >= chars) return length + 1;
    StrCopy(dst, current, chars);
    return length;
}

bool OsSetCurrentDirectory(const char16_t* dir) {
    ASSERT(dir);
    char native[NATIVE_PATH_BYTES];
    return ToNative(native, dir) && !chdir(native);
}

unsigned OsGetFullPathName(const char16_t* path, unsigned chars, char16_t* dst, char16_t** filePart) {
    if (!*path) {
        errno = ENOENT;
        return 0;
    }
    // A path that starts with a separator needs no current directory, so it still resolves when
    // that directory cannot be read.
    if (IsSlash(*path)) return FullPathIn(u"", path, chars, dst, filePart);
    char16_t current[NATIVE_MAX_BYTES];
    if (!CurrentDir(current)) return 0;
    return FullPathIn(current, path, chars, dst, filePart);
}

unsigned OsGetModuleFileName(void* module, char16_t* dst, unsigned chars) {
    // Only the program's own module is known: nothing loads a module of the program's own here.
    if (module) {
        errno = EINVAL;
        return 0;
    }
    char native[NATIVE_MAX_BYTES];
    // readlink writes no terminator, so one byte is kept back for it.
    ssize_t bytes = readlink("/proc/self/exe", native, sizeof native - 1);
    if (bytes <= 0) return 0;
    native[bytes] = 0;
    // An executable replaced while it runs (a self-patch) still names the program's file.
    static const char deleted[] = " (deleted)";
    struct stat st;
    // The suffix is cut only if no file really bears the full name, so a program whose own name
    // ends in " (deleted)" keeps it.
    if ((size_t)bytes > sizeof deleted && !strcmp(native + bytes - (sizeof deleted - 1), deleted) && lstat(native, &st))
        native[bytes - (sizeof deleted - 1)] = 0;
    unsigned length = FromNative(dst, chars, native);
    if (length < chars) return length;
    // As the system call does: a cut name that fills the buffer.
    if (chars) StrAnsiToUnicode(dst, native, chars);
    errno = ENAMETOOLONG;
    return chars;
}

unsigned OsGetTempPath(unsigned chars, char16_t* dst) {
    char native[NATIVE_MAX_BYTES] = "/tmp/";
    const char* dir = getenv("TMPDIR");
    size_t length = dir ? strlen(dir) : 0;
    // The 2 covers an added slash and the terminator. If TMPDIR is unset, empty or too long, the
    // preset "/tmp/" stands.
    if (length && length + 2 <= sizeof native) {
        memcpy(native, dir, length);
        if (native[length - 1] != '/') native[length++] = '/';
        native[length] = 0;
    }
    return FromNative(dst, chars, native);
}

// Returns the length of the folder's path, or 0 with dst empty. The folder is created if it is
// missing, but its parents are not.
unsigned OsGetPersonalFolder(char16_t* dst, unsigned chars) {
    // clang-format off
    ASSERT(chars>=MAX_PATH);
    // clang-format on
    *dst = 0;
    char native[NATIVE_MAX_BYTES];
    const char* documents = getenv("XDG_DOCUMENTS_DIR");
    if (documents && *documents) {
        if ((size_t)snprintf(native, sizeof native, "%s", documents) >= sizeof native) {
            errno = ENAMETOOLONG;
            return 0;
        }
    } else {
        static const char folder[] = "/Documents";
        // The size passed leaves out the 10 characters of "/Documents", so the strcat below always
        // fits.
        if (!HomeDir(native, sizeof native - (sizeof folder - 1))) {
            errno = ENOENT;
            return 0;
        }
        strcat(native, folder);
    }
    size_t length = strlen(native);
    while (length > 1 && native[length - 1] == '/')
        native[--length] = 0;

    struct stat st;
    if (!mkdir(native, 0777))
        IOsApp::NoteMadeFolder(native);
    else if (errno != EEXIST)
        return 0;
    // EEXIST from mkdir may also mean a plain file. stat follows links, so a link to a directory
    // is accepted.
    if (stat(native, &st) || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return 0;
    }
    unsigned units = FromNative(dst, chars, native);
    if (units < chars) return units;
    errno = ENAMETOOLONG;
    return 0;
}

// The folder needs no trailing separator here: any path on the volume names it.
uint64_t OsGetDiskFreeSpace(const char16_t* folder) {
    char native[NATIVE_PATH_BYTES];
    struct statvfs info;
    if (!ToNative(native, folder) || statvfs(native, &info)) return 0;
    // f_bavail leaves out blocks reserved for privileged users. The cast comes before the
    // multiplication so that the product is formed in 64 bits.
    uint64_t available = (uint64_t)info.f_bavail * info.f_frsize;
    uint64_t free = (uint64_t)info.f_bfree * info.f_frsize;
    return available < free ? available : free;
}
