// Path services that need the operating system, and thin wrappers over the file-system calls.
// '/' is the separator; '\' is read as one too and written as '/'. There is no drive part.
// Failures leave errno set; OsGetLastError gives it as the program's OS error code.
#pragma once
#include <cstdint>
#include <cstdio>

#include "Base/Rtl/Path.h"

template <typename T> class TArray;

enum : unsigned {
    PATH_CREATE_PARENTS = 1,     // create every missing level below the root
    PATH_CREATE_EXIST_FAILS = 2, // an existing folder is an error
    PATH_CREATE_OS_ERROR = 4,    // return OS error codes instead of the short codes
    PATH_CREATE_FOR_FILE = 8,    // the path names a file: create its folder
};

enum : unsigned {
    PATH_DELETE_PARENTS = 1,  // also remove each parent that becomes empty
    PATH_DELETE_FOR_FILE = 8, // the path names a file: start at its folder
};

enum : unsigned {
    PATH_FIND_FILES = 1,
    PATH_FIND_DIRECTORIES = 2,
    PATH_FIND_HIDDEN = 4,
    PATH_FIND_SYSTEM = 8,
    PATH_FIND_RECURSE = 0x10, // a pattern holding "**" recurses too
};

enum : unsigned {
    PATH_KIND_FILE = 1,
    PATH_KIND_DIRECTORY = 2,
    PATH_KIND_HIDDEN = 4,
    PATH_KIND_SYSTEM = 8,
};

constexpr unsigned PATH_RELATIVE_FOLDER = 2; // PathMakeRelative: from names a folder, not a file

struct PathFindEntry {
    unsigned kind;           // PATH_KIND_ bits
    uint64_t size;           // bytes
    uint64_t lastWriteTime;  // FILETIME
    char16_t path[MAX_PATH]; // the pattern's folder joined with the found name
};

// Full, canonical path; relative paths resolve against the current folder. 0 and an empty dst when the
// path is empty or the result does not fit. dst may be src.
unsigned PathFromString(char16_t* dst, const char16_t* src, unsigned dstChars);
// The same with src taken relative to baseDir; 0 and an empty dst when baseDir is not an enterable
// folder.
unsigned PathFromStringInDir(char16_t* dst, const char16_t* src, unsigned dstChars, const char16_t* baseDir);
// Length of the module's full path (null = the program), 0 and an empty dst on failure.
unsigned PathGetModulePath(void* module, char16_t* dst, unsigned dstChars);
unsigned PathGetProgramPath(char16_t* dst, unsigned dstChars);
unsigned PathGetInstancePath(char16_t* dst, unsigned dstChars);
// The temporary folder (TMPDIR, else "/tmp/"), ending in a separator.
void PathGetTempDir(char16_t* dst, unsigned dstChars);
// The documents folder, created when missing; its length, or 0 and an empty dst.
unsigned PathGetPersonalDir(char16_t* dst, unsigned dstChars);
unsigned PathIsRelative(const char16_t* src);
unsigned PathIsFile(const char16_t* path);
const char16_t* PathFindFilename(const char16_t* path);
const char16_t* PathFindExtension(const char16_t* path); // at the last '.' of the name, else the terminator
inline char16_t* PathFindFilename(char16_t* path) {
    return const_cast<char16_t*>(PathFindFilename((const char16_t*)path));
}
inline char16_t* PathFindExtension(char16_t* path) {
    return const_cast<char16_t*>(PathFindExtension((const char16_t*)path));
}
// Any input may be null or empty. dst must not be an input.
void PathMake(char16_t* path, unsigned chars, const char16_t* drive, const char16_t* dir, const char16_t* fname,
              const char16_t* ext);
// Outputs may be null and hold MAX_PATH_PART characters each; none may be the path. drive is always empty.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext);
// 0 when the folder exists afterwards as asked. Without PATH_CREATE_OS_ERROR other results are
// 1 failed, 2 access denied, 3 a file is in the way, 4 the folder existed and PATH_CREATE_EXIST_FAILS.
unsigned PathCreateDirectory(const char16_t* path, unsigned flags);
void PathDeleteDirectory(const char16_t* path, unsigned flags);
unsigned PathDeleteFile(const char16_t* path);
// Appends one entry per match of the pattern's name part ('*' any run, '?' one character, ASCII case
// ignored). No match adds nothing and is not an error.
void PathFindFiles(TArray<PathFindEntry>* results, const char16_t* pattern, unsigned flags);
// The path that leads from `from` (its folder, or itself with PATH_RELATIVE_FOLDER) to `to`: "../c/d.txt",
// "./x"; 0 when the two share no leading component or it does not fit.
unsigned PathMakeRelative(char16_t* dst, unsigned fromFlags, const char16_t* from, unsigned toFlags, const char16_t* to,
                          unsigned dstChars);
void PathSetCurrentToProgramDir();

// The module handle of the program: always null, which the module-path calls read as the program itself.
void* OsGetInstance();

// Program error codes of the OS layer: 2 not found, 3 path unreachable, 4 access denied or already exists,
// 5 in use, OS_ERROR_NO_RESOURCES when memory or buffers ran out; any other errno e is OS_ERROR_OTHER | e.
constexpr unsigned OS_ERROR_NO_RESOURCES = 1450;
constexpr unsigned OS_ERROR_OTHER = 0x20000000;
unsigned OsErrorFromErrno(int error);
unsigned OsGetLastError();
// The system's text of an error code with line breaks turned into blanks.
void OsFormatError(unsigned error, unsigned chars, char16_t* dst);

enum : unsigned {
    OS_FILE_ATTR_READONLY = 0x1, // no write permission for the owner
    OS_FILE_ATTR_HIDDEN = 0x2,   // the name starts with '.'
    OS_FILE_ATTR_SYSTEM = 0x4,   // never set here
    OS_FILE_ATTR_DIRECTORY = 0x10,
    OS_FILE_ATTR_NORMAL = 0x80,         // a file with no other attribute
    OS_FILE_ATTR_REPARSE_POINT = 0x400, // a symbolic link
    OS_FILE_ATTR_INVALID = 0xFFFFFFFF,
};

enum : unsigned {
    OS_ACCESS_READ = 0x80000000,
    OS_ACCESS_WRITE = 0x40000000,
};
enum : unsigned {
    OS_SHARE_READ = 1,
    OS_SHARE_WRITE = 2,
};
enum : unsigned {
    OS_CREATE_NEW = 1,
    OS_CREATE_ALWAYS = 2,
    OS_OPEN_EXISTING = 3,
    OS_OPEN_ALWAYS = 4,
    OS_TRUNCATE_EXISTING = 5,
};
constexpr unsigned OS_FILE_FLAG_NO_BUFFERING = 0x20000000; // O_DIRECT where the file system allows it
constexpr int OS_INVALID_FILE = -1;

struct OsFindData {
    unsigned attributes;    // OS_FILE_ATTR_ bits
    uint64_t lastWriteTime; // FILETIME
    uint64_t size;
    char16_t name[MAX_PATH];
};
struct OsFind;

bool OsCreateDirectory(const char16_t* path);
// A descriptor, or OS_INVALID_FILE. Sharing is an open-file-description lock among the program's
// processes: a write open that does not share both reading and writing takes an exclusive lock, a read
// open that does not share writing a shared one; a conflict fails with EBUSY. A directory fails with
// EISDIR.
int OsCreateFile(const char16_t* path, unsigned access, unsigned share, unsigned disposition, unsigned flags);
// A stream for writing to the file, emptied or created; the file is readable by its owner only, also when it
// existed before. Null on failure.
std::FILE* OsOpenPrivateFile(const char16_t* path);
// Reads a file of at most maxBytes from its start; false when it cannot be opened.
bool OsReadFileStart(const char16_t* path, void* buffer, unsigned maxBytes, unsigned* bytes);
// Writes the whole file now, created or emptied; false when any of it could not be written (a full disk), and
// then no file is left.
bool OsWriteWholeFile(const char16_t* path, const void* data, unsigned bytes);
bool OsRemoveDirectory(const char16_t* path);
bool OsDeleteFile(const char16_t* path);
bool OsMoveFile(const char16_t* from, const char16_t* to); // fails when the target exists
// Entries of one folder whose names match the pattern's name part, "." and ".." included, in name
// order; null (errno ENOENT when nothing matched) on failure.
OsFind* OsFindFirstFile(const char16_t* pattern, OsFindData* data);
bool OsFindNextFile(OsFind* find, OsFindData* data);
void OsFindClose(OsFind* find);
unsigned OsGetFileAttributes(const char16_t* path);
bool OsSetFileAttributes(const char16_t* path, unsigned attributes); // only the read-only bit counts
// Length without terminator; the size needed (terminator included) when it does not fit; 0 on failure.
unsigned OsGetCurrentDirectory(unsigned chars, char16_t* dst);
bool OsSetCurrentDirectory(const char16_t* dir);
// Lexical: joins a relative path to the current folder and drops ".", ".." and doubled separators.
// Returns as OsGetCurrentDirectory does; filePart (may be null) gets the last component or null.
unsigned OsGetFullPathName(const char16_t* path, unsigned chars, char16_t* dst, char16_t** filePart);
unsigned OsGetModuleFileName(void* module, char16_t* dst, unsigned chars);
unsigned OsGetTempPath(unsigned chars, char16_t* dst);
unsigned OsGetPersonalFolder(char16_t* dst, unsigned chars); // chars at least MAX_PATH
uint64_t OsGetDiskFreeSpace(const char16_t* folder);         // bytes available to the caller, 0 on failure
