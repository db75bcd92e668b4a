/*
 * Resolves, splits, joins, compares and creates or deletes paths held in caller-supplied UTF-16
 * buffers. FullPathIn does the textual resolving against a given base folder, while the folder
 * functions first turn their argument into a full path and then edit that local copy in place.
 * Functions that resolve a path return 0 and leave an empty string when the result does not fit,
 * with the reason in errno, so a cut path is not mistaken for a real one. Splitting, joining and
 * searching work on the text alone and never ask the file system.
 */
#include <unistd.h>

#include <cerrno>

#include "Base/Os/Linux/OsPathLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

using namespace IOsPath;

namespace {

// A null dst means the caller does not want this part; any other must hold MAX_PATH_PART units,
// since longer parts are cut to that size.
void CopyPart(char16_t* dst, const char16_t* src, size_t count) {
    if (!dst) return;
    if (count > MAX_PATH_PART - 1) count = MAX_PATH_PART - 1;
    MemCopy(dst, src, count * sizeof(char16_t));
    dst[count] = 0;
}

// Length of the name at text, up to the next separator or the end.
unsigned NameLength(const char16_t* text) {
    unsigned length = 0;
    while (text[length] && !IsSlash(text[length]))
        ++length;
    return length;
}

// The system refuses the status of "file/" for a file: trailing separators are dropped first.
unsigned FolderAttributes(const char16_t* path) {
    char16_t trimmed[MAX_PATH];
    StrCopy(trimmed, path, arrsize(trimmed));
    unsigned length = StrLen(trimmed);
    // Stopping at one character keeps the root "/" itself.
    while (length > 1 && IsSlash(trimmed[length - 1]))
        trimmed[--length] = 0;
    return OsGetFileAttributes(trimmed);
}

// Asks for what entering the folder would need: a directory, links followed, with search
// permission. On failure errno holds the reason.
bool IsEnterableFolder(const char16_t* path) {
    char native[NATIVE_PATH_BYTES];
    struct stat st;
    if (!ToNative(native, path) || stat(native, &st)) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return !access(native, X_OK);
}

} // namespace

// Joins and normalizes by text alone, so "link/.." drops the link without following it. Base
// "/a/b" with path "../c//d/" gives "/a/c/d/". Returns the length without terminator when the
// result fits, otherwise the size needed with it, so callers test for length < chars. The result
// is built in a block of its own, so dst may be the same buffer as path or base.
unsigned IOsPath::FullPathIn(const char16_t* base, const char16_t* path, unsigned chars, char16_t* dst,
                             char16_t** filePart) {
    if (!*path) {
        errno = ENOENT;
        return 0;
    }
    // A rooted path ignores the base.
    unsigned baseLength = IsSlash(*path) ? 0 : StrLen(base);
    unsigned pathLength = StrLen(path);
    // The three extra units are the leading separator and one added after the last name of each
    // part; other added separators replace one from the source.
    char16_t* out = (char16_t*)ALLOC((baseLength + pathLength + 3) * (unsigned)sizeof(char16_t));
    out[0] = u'/';
    unsigned count = 1;
    auto add = [&](const char16_t* text, unsigned length) {
        for (unsigned i = 0; i < length;) {
            while (i < length && IsSlash(text[i]))
                ++i;
            unsigned begin = i;
            while (i < length && !IsSlash(text[i]))
                ++i;
            unsigned size = i - begin;
            if (!size || (size == 1 && text[begin] == u'.')) continue;
            if (size == 2 && text[begin] == u'.' && text[begin + 1] == u'.') {
                // ".." never climbs above the root.
                if (count > 1) {
                    // out ends in a separator here, so this steps over it and back to the one
                    // before the name: "/a/b/" becomes "/a/".
                    --count;
                    while (out[count - 1] != u'/')
                        --count;
                }
                continue;
            }
            MemCopy(out + count, text + begin, size * sizeof(char16_t));
            count += size;
            out[count++] = u'/';
        }
    };
    add(base, baseLength);
    add(path, pathLength);
    // A trailing separator of the path is kept; the root always keeps its own.
    if (count > 1 && !IsSlash(path[pathLength - 1])) --count;

    unsigned result = count + 1;
    if (count < chars) {
        MemCopy(dst, out, count * sizeof(char16_t));
        dst[count] = 0;
        if (filePart) {
            // The leading separator stops this search. A path that ends in a separator has no file
            // part and yields null.
            unsigned name = count;
            while (dst[name - 1] != u'/')
                --name;
            *filePart = name < count ? dst + name : nullptr;
        }
        result = count;
    }
    FREE(out);
    return result;
}

bool IOsPath::CurrentDir(char16_t (&dst)[NATIVE_MAX_BYTES]) {
    char native[NATIVE_MAX_BYTES];
    if (!getcwd(native, sizeof native)) return false;
    // UTF-8 never takes fewer bytes than UTF-16 units, so it fits.
    FromNative(dst, NATIVE_MAX_BYTES, native);
    return true;
}

unsigned PathFromString(char16_t* dst, const char16_t* src, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
    unsigned length = OsGetFullPathName(src, dstChars, dst, nullptr);
    if (length && length < dstChars) return 1;
    // A length that does not fit is not a system error, so errno is set here for callers that
    // report one.
    if (length) errno = ENAMETOOLONG;
    *dst = 0;
    return 0;
}

unsigned PathFromStringInDir(char16_t* dst, const char16_t* src, unsigned dstChars, const char16_t* baseDir) {
    ASSERT(baseDir);
    ASSERT(dstChars);
    ASSERT(dst);
    ASSERT(src);
    // The base folder is joined here instead of being made the process's current folder for the call,
    // which every other thread resolving a relative path would see meanwhile.
    char16_t base[MAX_PATH];
    // The base folder must be enterable even when src is rooted and FullPathIn will ignore it.
    if (PathFromString(base, baseDir, arrsize(base)) && IsEnterableFolder(base)) {
        unsigned length = FullPathIn(base, src, dstChars, dst, nullptr);
        if (length && length < dstChars) return 1;
        if (length) errno = ENAMETOOLONG;
    }
    *dst = 0;
    return 0;
}

unsigned PathGetModulePath(void* module, char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t name[MAX_PATH];
    unsigned length = OsGetModuleFileName(module, name, arrsize(name));
    // A length that reaches the buffer size means the name was cut, which counts as failure.
    if (!length || length >= arrsize(name)) {
        LogMsg(LOG_TYPE_ERROR, u"GetModuleName() failed %#x", OsGetLastError());
        *dst = 0;
        return 0;
    }
    length = OsGetFullPathName(name, dstChars, dst, nullptr);
    if (!length || length >= dstChars) {
        // Set before logging, so the message shows this error instead of an older one.
        if (length) errno = ENAMETOOLONG;
        LogMsg(LOG_TYPE_ERROR, u"GetFullPathName() failed %#x", OsGetLastError());
        *dst = 0;
        return 0;
    }
    return length;
}

unsigned PathGetProgramPath(char16_t* dst, unsigned dstChars) {
    return PathGetModulePath(nullptr, dst, dstChars);
}

// OsGetInstance returns null here, so this gives the same path as PathGetProgramPath.
unsigned PathGetInstancePath(char16_t* dst, unsigned dstChars) {
    return PathGetModulePath(OsGetInstance(), dst, dstChars);
}

void* OsGetInstance() {
    return nullptr;
}

void PathGetTempDir(char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    unsigned length = OsGetTempPath(dstChars, dst);
    // Falls back to a fixed folder, so the caller is never told of a failure.
    if (!length || length >= dstChars) StrCopy(dst, u"/tmp/", dstChars);
}

unsigned PathGetPersonalDir(char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t folder[MAX_PATH];
    unsigned length = OsGetPersonalFolder(folder, arrsize(folder));
    // A folder that does not fit dstChars is refused whole, with an empty dst, instead of being
    // cut.
    if (!length || length >= dstChars) {
        if (length) errno = ENAMETOOLONG;
        LogMsg(LOG_TYPE_ERROR, u"GetPersonalDir() failed %#x", OsGetLastError());
        *dst = 0;
        return 0;
    }
    StrCopy(dst, folder, dstChars);
    return length;
}

// Only the first character counts, so "C:/x" is relative.
unsigned PathIsRelative(const char16_t* src) {
    ASSERT(src);
    return IsSlash(*src) ? 0 : 1;
}

// Anything that exists and is not a directory counts as a file.
unsigned PathIsFile(const char16_t* path) {
    unsigned attributes = OsGetFileAttributes(path);
    return attributes != OS_FILE_ATTR_INVALID && !(attributes & OS_FILE_ATTR_DIRECTORY);
}

// Returns a pointer into path, never null; after a trailing separator it points at the terminator.
const char16_t* PathFindFilename(const char16_t* path) {
    ASSERT(path);
    const char16_t* name = path;
    for (; *path; ++path) {
        if (IsSlash(*path)) name = path + 1;
    }
    return name;
}

// Returns the last dot of the file name, or the terminator when there is none, so callers can test
// [0] without a null check. "/x.y/prog" has no extension, and a name such as ".abc" is all
// extension.
const char16_t* PathFindExtension(const char16_t* path) {
    ASSERT(path);
    const char16_t* dot = nullptr;
    for (path = PathFindFilename(path); *path; ++path) {
        if (*path == u'.') dot = path;
    }
    return dot ? dot : path;
}

// Joins the parts that are neither null nor empty, turning backslashes into "/" and cutting
// silently at chars - 1 units. "/a", "b" and "tmp" give "/a/b.tmp". The output must not be one of
// the inputs, because it is written while they are still being read.
void PathMake(char16_t* path, unsigned chars, const char16_t* drive, const char16_t* dir, const char16_t* fname,
              const char16_t* ext) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    if (!chars) return;
    char16_t* const start = path;
    // Holds back one unit for the terminator.
    char16_t* const end = path + chars - 1;
    auto copy = [&](const char16_t* text) {
        for (; *text && path < end; ++text)
            *path++ = *text == u'\\' ? u'/' : *text;
    };
    if (drive && *drive) {
        copy(drive);
        if (path > start) ASSERT(!IsSlash(path[-1]));
    }
    if (dir && *dir) {
        copy(dir);
        if (path > start && path[-1] != u'/' && path < end) *path++ = u'/';
    }
    // Drops one leading separator, since dir has already ended with its own.
    if (fname && *fname) copy(IsSlash(*fname) ? fname + 1 : fname);
    if (ext && *ext) {
        if (*ext != u'.' && path < end) *path++ = u'.';
        copy(ext);
    }
    *path = 0;
}

// "/a.b/c.tar.gz" splits into "/a.b/", "c.tar" and ".gz". The drive always comes out empty, and
// the folder keeps its trailing separator.
void PathSplit(const char16_t* path, char16_t* drive, char16_t* dir, char16_t* fname, char16_t* ext) {
    ASSERT(path);
    ASSERT(path != drive);
    ASSERT(path != dir);
    ASSERT(path != fname);
    ASSERT(path != ext);
    const char16_t* name = path;
    const char16_t* dot = nullptr;
    const char16_t* end = path;
    for (; *end; ++end) {
        if (IsSlash(*end)) {
            name = end + 1;
            // A dot seen so far belongs to a folder name, not to the extension.
            dot = nullptr;
        } else if (*end == u'.') {
            dot = end;
        }
    }
    if (!dot) dot = end;
    CopyPart(drive, path, 0);
    CopyPart(dir, path, name - path);
    CopyPart(fname, name, dot - name);
    CopyPart(ext, dot, end - dot);
}

// Returns 0 on success. With PATH_CREATE_OS_ERROR a failure is a system error code; without it 3
// means something other than a folder has the name, 4 that the folder exists and
// PATH_CREATE_EXIST_FAILS was given, and 1 or 2 other failures.
unsigned PathCreateDirectory(const char16_t* path, unsigned flags) {
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, arrsize(full))) return (flags & PATH_CREATE_OS_ERROR) ? OsGetLastError() : 1;
    if (flags & PATH_CREATE_FOR_FILE) PathRemoveFilename(full, arrsize(full), full);

    // With parents, every level below the root is created in turn; only the last creation counts.
    unsigned length = StrLen(full);
    // Starting at the end makes the loop below run once, on the full path.
    unsigned next = length;
    if (flags & PATH_CREATE_PARENTS) {
        next = 0;
        while (next < length && IsSlash(full[next]))
            ++next;
    }
    bool created;
    int error;
    do {
        while (next < length && !IsSlash(full[next]))
            ++next;
        if (next < length) ++next;
        // Cuts the path after the next separator for one call, then restores it: "/a/b" creates
        // "/a/" and then "/a/b". Errors on upper levels are passed over, as those folders usually
        // exist already.
        char16_t cut = full[next];
        full[next] = 0;
        created = OsCreateDirectory(full);
        // Taken at once, before later calls can change errno.
        error = errno;
        full[next] = cut;
    } while (next < length);
    if (created) return 0;

    bool exists = error == EEXIST;
    unsigned attributes = exists ? FolderAttributes(full) : OS_FILE_ATTR_INVALID;
    bool isFolder = attributes != OS_FILE_ATTR_INVALID && (attributes & OS_FILE_ATTR_DIRECTORY);
    // FolderAttributes may have changed errno, so the creation's own error is put back for the
    // caller.
    errno = error;
    if (flags & PATH_CREATE_OS_ERROR) {
        if (exists && isFolder && !(flags & PATH_CREATE_EXIST_FAILS)) return 0;
        return OsErrorFromErrno(error);
    }
    if (!exists) return OsErrorFromErrno(error) == 4 ? 2 : 1;
    if (attributes == OS_FILE_ATTR_INVALID) return 1;
    if (isFolder) return (flags & PATH_CREATE_EXIST_FAILS) ? 4 : 0;
    return 3;
}

// Removes the folder and, with PATH_DELETE_PARENTS, each parent in turn until one cannot be
// removed. The caller is not told how far it got.
void PathDeleteDirectory(const char16_t* path, unsigned flags) {
    ASSERT(path);
    char16_t full[MAX_PATH];
    if (!PathFromString(full, path, arrsize(full))) return;
    if (flags & PATH_DELETE_FOR_FILE) PathRemoveFilename(full, arrsize(full), full);
    unsigned length = StrLen(full);
    for (;;) {
        // A symbolic link to a folder is never followed: what it points at is not ours to remove.
        unsigned attributes = FolderAttributes(full);
        if (attributes == OS_FILE_ATTR_INVALID || !(attributes & OS_FILE_ATTR_DIRECTORY) ||
            (attributes & OS_FILE_ATTR_REPARSE_POINT))
            return;
        if (!OsRemoveDirectory(full) || !(flags & PATH_DELETE_PARENTS)) return;
        // Steps back over trailing separators, the last name and the separators before it: "/a/b/"
        // becomes "/a".
        unsigned parent = length;
        while (parent && IsSlash(full[parent - 1]))
            --parent;
        while (parent && !IsSlash(full[parent - 1]))
            --parent;
        while (parent && IsSlash(full[parent - 1]))
            --parent;
        // Nothing was left to cut, so the climb ends.
        if (parent == length) return;
        full[parent] = 0;
        length = parent;
    }
}

unsigned PathDeleteFile(const char16_t* path) {
    return OsDeleteFile(path) ? 1 : 0;
}

// Writes the way from the folder of from to to: from folder "/a/b/", "/a/c/f.txt" becomes
// "../c/f.txt". Returns 0 with an empty dst when the paths share no leading part or the result
// does not fit.
unsigned PathMakeRelative(char16_t* dst, unsigned fromFlags, const char16_t* from, unsigned /*toFlags*/,
                          const char16_t* to, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(from);
    ASSERT(to);
    ASSERT(dstChars);
    char16_t fromDir[MAX_PATH];
    if (fromFlags & PATH_RELATIVE_FOLDER)
        StrCopy(fromDir, from, arrsize(fromDir));
    else
        PathRemoveFilename(fromDir, arrsize(fromDir), from);
    *dst = 0;

    // Walk both paths a component at a time while the names agree; names compare exactly, as the file
    // system does. A name at the end of a path matches the same name followed by a separator, so a
    // folder given without its trailing separator is the same folder.
    unsigned fromLength = 0;
    unsigned prefixLength = 0;
    while (fromDir[fromLength] && to[prefixLength]) {
        // A leading separator counts as an empty name, so two rooted paths share at least the
        // root.
        unsigned name = NameLength(fromDir + fromLength);
        if (name != NameLength(to + prefixLength) ||
            MemCmp(fromDir + fromLength, to + prefixLength, name * sizeof(char16_t)))
            break;
        fromLength += name + (fromDir[fromLength + name] ? 1 : 0);
        prefixLength += name + (to[prefixLength + name] ? 1 : 0);
    }
    if (!prefixLength) return 0;

    unsigned count = 0;
    auto put = [&](char16_t ch) {
        // Counting goes on past the end of the buffer, which is how the check at the end notices a
        // result that is too long.
        if (count + 1 < dstChars) dst[count] = ch == u'\\' ? u'/' : ch;
        ++count;
    };
    // One ".." for each folder of `from` below the common part; "." when there is none.
    const char16_t* rest = fromDir + fromLength;
    while (IsSlash(*rest))
        ++rest;
    // With from folder "/a" and to "/a/b" this gives "./b".
    if (!*rest) put(u'.');
    while (*rest) {
        if (count) put(u'/');
        put(u'.');
        put(u'.');
        while (*rest && !IsSlash(*rest))
            ++rest;
        while (IsSlash(*rest))
            ++rest;
    }
    if (to[prefixLength]) {
        // Continue `to` from the separator that ends the common part.
        if (!IsSlash(to[prefixLength])) --prefixLength;
        // The common part ended either on a separator or just after one, and the step back covers
        // the second case.
        ASSERT(IsSlash(to[prefixLength]));
        for (const char16_t* p = to + prefixLength; *p; ++p)
            put(*p);
    }
    if (count >= dstChars) {
        *dst = 0;
        return 0;
    }
    dst[count] = 0;
    return 1;
}

// The current folder belongs to the whole process, so this changes how every thread resolves
// relative paths.
void PathSetCurrentToProgramDir() {
    char16_t dir[MAX_PATH];
    PathGetProgramDir(dir, arrsize(dir));
    OsSetCurrentDirectory(dir);
}
