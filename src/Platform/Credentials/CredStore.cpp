/*
 * Reads, writes and deletes the saved logins. Each operation first has CredFile check the target
 * and build its path; a failure there comes back through errno, which the public functions return.
 * CredRead checks the file's lengths before it fills a new record, which the caller hands to
 * CredFree, and CredWrite builds the same layout in memory and renames a finished file into place.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Os/OsApp.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Platform/Credentials/Cred.h"

namespace {

// One UTF-16 unit takes at most 3 bytes in UTF-8; a surrogate pair takes 4 for its two units.
constexpr unsigned CRED_NATIVE_BYTES = MAX_PATH * 3 + 64;
// At least the size of the largest valid file. CRED_MAX_USER_CHARS counts the ending zero, so a
// stored name has at most 512 characters.
constexpr unsigned CRED_FILE_BYTES = 2 + CRED_MAX_USER_CHARS * 2 + 4 + CRED_MAX_BLOB_BYTES;

#ifdef VANDREL_TEST_HOOKS
char16_t s_testFolder[MAX_PATH];
#endif

// "<user folder>/credentials/<target>", creating the folder for its owner only when asked.
bool CredFile(const char16_t* target, char (&file)[CRED_NATIVE_BYTES], bool create) {
    char16_t folder[MAX_PATH];
    char16_t path[MAX_PATH];
#ifdef VANDREL_TEST_HOOKS
    if (s_testFolder[0])
        StrCopy(folder, s_testFolder, MAX_PATH);
    else
#endif
        OsGetUserFolder(MAX_PATH, folder);
    PathAddFilename(folder, MAX_PATH, folder, u"credentials");
    PathAddFilename(path, MAX_PATH, folder, target);
    // A path that fills the buffer may have been cut short. An empty target would name the folder
    // itself, and a separator would lead to another folder.
    if (StrLen(path) >= MAX_PATH - 1 || !target[0] || StrChr(target, u'/') || StrChr(target, u'\\')) {
        errno = EINVAL;
        return false;
    }
    if (create) {
        char native[CRED_NATIVE_BYTES];
        StrToUtf8(native, sizeof native, folder);
        // A folder that already exists is fine and keeps its mode.
        if (mkdir(native, 0700) && errno != EEXIST) return false;
    }
    StrToUtf8(file, sizeof file, path);
    return true;
}

} // namespace

unsigned CredRead(const char16_t* target, CredRecord** record) {
    *record = nullptr;
    char file[CRED_NATIVE_BYTES];
    if (!CredFile(target, file, false)) return errno;
    int fd = open(file, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    uint8_t* bytes = (uint8_t*)ALLOC(CRED_FILE_BYTES + 1);
    ssize_t size = read(fd, bytes, CRED_FILE_BYTES + 1);
    // errno is saved here because close may change it.
    int error = size < 0 ? errno : 0;
    close(fd);

    CredRecord* result = nullptr;
    if (!error) {
        error = EBADMSG;
        // A file too short for the name length gets a count that fails the next test.
        uint32_t chars = size >= 2 ? (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 : CRED_MAX_USER_CHARS;
        uint32_t at = 2 + chars * 2;
        if (chars < CRED_MAX_USER_CHARS && (uint32_t)size >= at + 4) {
            uint32_t blobBytes = (uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8 | (uint32_t)bytes[at + 2] << 16 |
                                 (uint32_t)bytes[at + 3] << 24;
            // The limit is checked before the sum, so the sum cannot overflow and the blob fits
            // the record. A name of 3 characters puts the blob length at 8, so with a 5-byte blob
            // the file must have exactly 17 bytes.
            if (blobBytes <= CRED_MAX_BLOB_BYTES && (uint32_t)size == at + 4 + blobBytes) {
                result = (CredRecord*)ALLOC(sizeof(CredRecord));
                for (uint32_t i = 0; i < chars; ++i)
                    result->userName[i] = (char16_t)(bytes[2 + 2 * i] | bytes[3 + 2 * i] << 8);
                result->userName[chars] = 0;
                result->blobBytes = blobBytes;
                MemCopy(result->blob, bytes + at + 4, blobBytes);
                error = 0;
            }
        }
        if (error) LogMsgA(LOG_TYPE_ERROR, "Credentials: damaged file %s", file);
    }
    // Reached after good, damaged and failed reads alike. Unlike a plain memset, explicit_bzero is
    // not optimized away before the free.
    explicit_bzero(bytes, CRED_FILE_BYTES + 1);
    MemFree(bytes);
    *record = result;
    return error;
}

unsigned CredWrite(const char16_t* target, const char16_t* userName, const void* blob, uint32_t blobBytes) {
    unsigned chars = StrLen(userName);
    if (chars >= CRED_MAX_USER_CHARS || blobBytes > CRED_MAX_BLOB_BYTES) return EINVAL;
    char file[CRED_NATIVE_BYTES];
    if (!CredFile(target, file, true)) return errno;

    uint32_t size = 2 + chars * 2 + 4 + blobBytes;
    uint8_t* bytes = (uint8_t*)ALLOC(size);
    bytes[0] = (uint8_t)chars;
    bytes[1] = (uint8_t)(chars >> 8);
    for (unsigned i = 0; i < chars; ++i) {
        bytes[2 + 2 * i] = (uint8_t)userName[i];
        bytes[3 + 2 * i] = (uint8_t)(userName[i] >> 8);
    }
    uint8_t* at = bytes + 2 + chars * 2;
    for (unsigned i = 0; i < 4; ++i)
        at[i] = (uint8_t)(blobBytes >> (8 * i));
    if (blobBytes) MemCopy(at + 4, blob, blobBytes);

    // A new file that replaces the old one, so a failed write never leaves half a credential.
    char newFile[CRED_NATIVE_BYTES + 8];
    snprintf(newFile, sizeof newFile, "%s.new", file);
    // Removes what an interrupted write may have left, since O_EXCL refuses an existing file.
    unlink(newFile);
    int error = 0;
    int fd = open(newFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = errno;
    } else {
        // The data is flushed before the rename, so the target's name does not point to unwritten
        // contents after a crash.
        if (write(fd, bytes, size) != (ssize_t)size || fdatasync(fd)) error = errno ? errno : EIO;
        close(fd);
        if (!error && rename(newFile, file)) error = errno;
        if (error) unlink(newFile);
    }
    explicit_bzero(bytes, size);
    MemFree(bytes);
    return error;
}

unsigned CredDelete(const char16_t* target) {
    char file[CRED_NATIVE_BYTES];
    if (!CredFile(target, file, false)) return errno;
    return unlink(file) ? errno : 0;
}

void CredFree(CredRecord* record) {
    if (!record) return;
    // Wipes the whole record, user name included.
    explicit_bzero(record, sizeof *record);
    MemFree(record);
}

#ifdef VANDREL_TEST_HOOKS
// An empty first character makes CredFile use the user folder again.
void CredSetFolderForTest(const char16_t* folder) {
    if (folder)
        StrCopy(s_testFolder, folder, MAX_PATH);
    else
        s_testFolder[0] = 0;
}
#endif
