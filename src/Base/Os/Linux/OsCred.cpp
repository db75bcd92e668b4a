/*
 * Stores one login under the product name, with the password as UTF-16 bytes, low byte first.
 * Reading reports through the callback, with null when no usable password is found. Writing and
 * deleting pass their result, 1 for success, to the callback and return 0, or return the result
 * itself if there is no callback.
 */
#include <cerrno>
#include <cstring>

#include "Base/Os/OsCred.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Platform/Credentials/Cred.h"

void OsZeroSecure(void* buffer, unsigned bytes) {
    explicit_bzero(buffer, bytes);
}

void OsCredRead(OsCredReadProc proc, void* userData) {
    CredRecord* record = nullptr;
    CredRead(ProductGetName(), &record);
    // Only a whole UTF-16 text is a password.
    if (record && record->blobBytes && !(record->blobBytes & 1)) {
        char16_t password[CRED_MAX_BLOB_BYTES / 2 + 1];
        unsigned chars = record->blobBytes / 2;
        for (unsigned i = 0; i < chars; ++i)
            password[i] = (char16_t)(record->blob[2 * i] | record->blob[2 * i + 1] << 8);
        password[chars] = 0;
        // The login points into the record and the stack buffer, so the callback must copy what it
        // keeps: the wipe and CredFree follow at once.
        OsCredLogin login = {record->userName, password};
        if (proc) proc(&login, userData);
        OsZeroSecure(password, record->blobBytes + 2);
    } else if (proc) {
        proc(nullptr, userData);
    }
    CredFree(record);
}

unsigned OsCredWrite(const char16_t* userName, const char16_t* password, OsCredResultProc proc, void* userData) {
    unsigned chars = StrLen(password);
    uint8_t blob[CRED_MAX_BLOB_BYTES];
    unsigned result = 0;
    // The size leaves out the terminator, which OsCredRead adds again. A password that does not
    // fit is not written at all and gives 0.
    if (chars * 2 <= sizeof blob) {
        for (unsigned i = 0; i < chars; ++i) {
            blob[2 * i] = (uint8_t)password[i];
            blob[2 * i + 1] = (uint8_t)(password[i] >> 8);
        }
        result = CredWrite(ProductGetName(), userName, blob, chars * 2) == 0;
        OsZeroSecure(blob, chars * 2);
    }
    if (!proc) return result;
    proc(result, userData);
    return 0;
}

unsigned OsCredDelete(OsCredResultProc proc, void* userData) {
    // Nothing saved is nothing to delete: every login that keeps no password deletes, mostly with none there.
    unsigned error = CredDelete(ProductGetName());
    unsigned result = error == 0 || error == ENOENT;
    if (!proc) return result;
    proc(result, userData);
    return 0;
}
