// Shared by the path, file-system and single-instance sources of the OS layer.
#pragma once
#include <sys/stat.h>

#include "Base/Os/OsPath.h"

namespace IOsPath {

// A UTF-16 path below MAX_PATH units takes at most three bytes a unit in UTF-8.
constexpr unsigned NATIVE_PATH_BYTES = 3 * MAX_PATH;
// Longest native path the layer reads from the system (current folder, links, environment).
constexpr unsigned NATIVE_MAX_BYTES = 4096;

inline bool IsSlash(char16_t ch) {
    return ch == u'/' || ch == u'\\';
}

// UTF-8 form of a path for the system calls, '\' read as '/'; false (ENAMETOOLONG) when the path has
// MAX_PATH units or more.
bool ToNative(char (&dst)[NATIVE_PATH_BYTES], const char16_t* path);
// UTF-16 form of a system string: its length when it fits in chars (terminator included), else the size
// needed, terminator included, with dst untouched.
unsigned FromNative(char16_t* dst, unsigned chars, const char* native);
// Full path of path, relative paths taken below base (a full path, UTF-16); result as OsGetFullPathName.
unsigned FullPathIn(const char16_t* base, const char16_t* path, unsigned chars, char16_t* dst, char16_t** filePart);
// The current folder, UTF-16, at most NATIVE_MAX_BYTES units; false with errno set.
bool CurrentDir(char16_t (&dst)[NATIVE_MAX_BYTES]);

uint64_t FileTimeFromTimespec(const struct timespec& time);
// Attributes of an entry: st from stat (the target), isLink from lstat, name its last component.
unsigned AttributesFromStat(const struct stat& st, bool isLink, const char* name);

} // namespace IOsPath
