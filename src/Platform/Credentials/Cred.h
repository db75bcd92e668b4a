// The saved logins: one file per target, "credentials/<target>" in the user folder, readable by its owner only
// (the folder 0700, the file 0600). File: u16 user-name length, user name (UTF-16), u32 blob bytes, blob;
// little-endian, nothing after it. Blobs are wiped from memory when they are freed. Results are 0 or an errno
// value (ENOENT: no credential, EBADMSG: a damaged file, which is logged).
#pragma once
#include <cstdint>

constexpr uint32_t CRED_MAX_BLOB_BYTES = 5 * 512;
constexpr unsigned CRED_MAX_USER_CHARS = 513;

struct CredRecord {
    char16_t userName[CRED_MAX_USER_CHARS];
    uint32_t blobBytes;
    uint8_t blob[CRED_MAX_BLOB_BYTES];
};

// On success *record is allocated; free it with CredFree.
unsigned CredRead(const char16_t* target, CredRecord** record);
// Replaces an older credential of the target.
unsigned CredWrite(const char16_t* target, const char16_t* userName, const void* blob, uint32_t blobBytes);
unsigned CredDelete(const char16_t* target);
void CredFree(CredRecord* record); // null is ignored

#ifdef VANDREL_TEST_HOOKS
// Tests: keep the "credentials" folder in this folder instead of the user folder; null restores that.
void CredSetFolderForTest(const char16_t* folder);
#endif
