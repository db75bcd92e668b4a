// The registry's key store: one file per scope, the machine's "Registry.dat" beside the executable and the
// user's "Registry.dat" in "$XDG_CONFIG_HOME/Vandrel" (else "~/.config/Vandrel"). Every call takes the
// scope's lock file, reads the store, and writes a changed store to a new file that replaces the old one, so
// processes and tests that change HOME always see the current file. Key paths are '\'-separated below the
// scope's root, without leading or trailing separators ("" is the root); names ignore ASCII case.
// Results are 0 or an errno value: ENOENT missing, EACCES or EROFS the scope cannot be written, ENOTEMPTY a key
// with sub-keys, EOVERFLOW a buffer too small.
//
// File: "VREG", u32 version 1, u32 record count, then records: u16 key length, key (UTF-16), u16 flags
// (1 = a value), and for a value u16 name length, name (UTF-16), u32 type, u32 data bytes, data. Little-endian.
// A key exists when its own record does; a value record follows the record of its key.
#pragma once
#include <cstdint>

enum : unsigned {
    REG_SCOPE_MACHINE = 1,
    REG_SCOPE_USER = 2,
};

enum : uint32_t {
    REG_TYPE_STRING = 1,
    REG_TYPE_BINARY = 3,
    REG_TYPE_DWORD = 4,
};

constexpr unsigned REG_MAX_NAME = 16383; // characters of a key path or a value name

// 0 when the key exists; with forWrite also when its scope can be written.
unsigned RegKeyOpen(unsigned scope, const char16_t* path, bool forWrite);
// Creates the key and every missing parent.
unsigned RegKeyCreate(unsigned scope, const char16_t* path);
// Refused while the key has sub-keys.
unsigned RegKeyDelete(unsigned scope, const char16_t* path);
// Copies up to *bytes bytes of data (data may be null to ask the size); *bytes becomes the value's size.
unsigned RegValueRead(unsigned scope, const char16_t* path, const char16_t* name, uint32_t* type, void* data,
                      uint32_t* bytes);
unsigned RegValueWrite(unsigned scope, const char16_t* path, const char16_t* name, uint32_t type, const void* data,
                       uint32_t bytes);
unsigned RegValueDelete(unsigned scope, const char16_t* path, const char16_t* name);

#ifdef VANDREL_TEST_HOOKS
// Tests: keep the machine's store in this folder instead of beside the executable; null restores that.
void RegSetMachineFolderForTest(const char16_t* folder);
#endif
