/*
 * Searches folders by wildcard. OsFindFirstFile reads a folder, keeps the entries whose names
 * match and sorts them; OsFindNextFile hands them out one by one until OsFindClose frees the list.
 * PathFindFiles builds on these: it filters by flags, appends to the caller's array and calls
 * itself for sub-folders with the same name pattern. Failures are left in errno, where ENOENT
 * stands both for no match and for the end of the list.
 */
#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "Base/Os/Linux/OsPathLocal.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

using namespace IOsPath;

// A search reads the whole folder at once, so its entries come in a stable order.
struct OsFind {
    TArray<OsFindData> entries;
    // Index of the entry to hand out next.
    unsigned next = 0;
};

namespace {

char16_t FoldAscii(char16_t ch) {
    return (ch >= u'A' && ch <= u'Z') ? (char16_t)(ch + (u'a' - u'A')) : ch;
}

bool IsHighSurrogate(char16_t ch) {
    return ch >= 0xD800 && ch <= 0xDBFF;
}

bool IsLowSurrogate(char16_t ch) {
    return ch >= 0xDC00 && ch <= 0xDFFF;
}

// '*' matches any run, '?' one character (a surrogate pair counts as one), letters ignore ASCII case.
bool MatchName(const char16_t* pattern, const char16_t* name) {
    // Both belong to the last '*' seen: the pattern after it, and the place in the name where its
    // run ends for now.
    const char16_t* starPattern = nullptr;
    const char16_t* starName = nullptr;
    while (*name) {
        if (*pattern == u'*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == u'?') {
            ++pattern;
            name += (IsHighSurrogate(name[0]) && IsLowSurrogate(name[1])) ? 2 : 1;
        } else if (*pattern && FoldAscii(*pattern) == FoldAscii(*name)) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            // The last star takes one more character and the rest is tried again. For "*ab" and
            // "aab", 'b' fails on the second 'a', the star takes the first 'a', and "ab" then
            // matches.
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, and a star may match nothing, so "a*" accepts "a".
    while (*pattern == u'*')
        ++pattern;
    return !*pattern;
}

// Name order ignoring ASCII case, then exact order, as a case-preserving file system lists names.
bool NameBefore(const OsFindData& a, const OsFindData& b) {
    int order = StrCmpI(a.name, b.name);
    return order ? order < 0 : StrCmp(a.name, b.name) < 0;
}

bool IsDots(const char16_t* name) {
    return name[0] == u'.' && (!name[1] || (name[1] == u'.' && !name[2]));
}

} // namespace

OsFind* OsFindFirstFile(const char16_t* pattern, OsFindData* data) {
    const char16_t* namePart = PathFindFilename(pattern);
    if (namePart - pattern >= MAX_PATH) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    char16_t folder[MAX_PATH];
    // The size includes the terminator: with the name part 4 characters in, a size of 5 copies
    // just those 4.
    StrCopy(folder, pattern, (unsigned)(namePart - pattern + 1));
    if (!*folder) StrCopy(folder, u".", arrsize(folder));
    char native[NATIVE_PATH_BYTES];
    if (!ToNative(native, folder)) return nullptr;
    DIR* dir = opendir(native);
    if (!dir) return nullptr;

    OsFind* find = new (ALLOC(sizeof(OsFind))) OsFind();
    find->entries.SetGrowthStep(64);
    int dirFile = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        char16_t name[MAX_PATH];
        if (FromNative(name, arrsize(name), entry->d_name) >= arrsize(name) || !MatchName(namePart, name)) continue;
        struct stat st;
        if (fstatat(dirFile, entry->d_name, &st, AT_SYMLINK_NOFOLLOW)) continue; // removed meanwhile
        bool isLink = S_ISLNK(st.st_mode);
        if (isLink) {
            struct stat target;
            // A link shows the type, size and time of its target, and a broken link keeps its own.
            // isLink is held apart because st may no longer tell.
            if (!fstatat(dirFile, entry->d_name, &target, 0)) st = target;
        }
        OsFindData* item = find->entries.Push();
        item->attributes = AttributesFromStat(st, isLink, entry->d_name);
        item->lastWriteTime = FileTimeFromTimespec(st.st_mtim);
        item->size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
        StrCopy(item->name, name, arrsize(item->name));
    }
    closedir(dir);
    if (!find->entries.Count()) {
        OsFindClose(find);
        // Set after the clean-up, which may change errno itself.
        errno = ENOENT;
        return nullptr;
    }
    std::sort(find->entries.Ptr(), find->entries.Term(), NameBefore);
    // The list has at least one entry here, so this call cannot fail.
    OsFindNextFile(find, data);
    return find;
}

bool OsFindNextFile(OsFind* find, OsFindData* data) {
    ASSERT(find);
    if (find->next >= find->entries.Count()) {
        errno = ENOENT;
        return false;
    }
    *data = find->entries[find->next++];
    return true;
}

void OsFindClose(OsFind* find) {
    if (!find) return;
    // The object was built by placement new in ALLOC memory, so it is destroyed and released in
    // two steps.
    find->~OsFind();
    FREE(find);
}

void PathFindFiles(TArray<PathFindEntry>* results, const char16_t* pattern, unsigned flags) {
    ASSERT(results);
    ASSERT(pattern);
    if (results->GrowthStep() < 64) results->SetGrowthStep(64);
    const char16_t* namePart = PathFindFilename(pattern);
    char16_t folder[MAX_PATH];
    // A folder part too long for the buffer is cut here, but OsFindFirstFile then fails with
    // ENAMETOOLONG and the cut text is not used.
    StrCopy(folder, pattern, (unsigned)std::min<size_t>(namePart - pattern + 1, MAX_PATH));

    OsFindData data;
    OsFind* find = OsFindFirstFile(pattern, &data);
    // Saved at once, since later calls overwrite errno. A failure is put back at the end, so that
    // the caller sees the result of this folder and not of a sub-folder.
    int error = find ? 0 : errno;
    // Nothing matching and no such folder are ordinary answers, not failures worth a log line.
    if (!find && error != ENOENT && error != ENOTDIR)
        LogMsg(LOG_TYPE_ERROR, u"PathFindFiles(%s) failed %#x", pattern, OsErrorFromErrno(error));
    if (find) {
        do {
            unsigned kind;
            if (data.attributes & OS_FILE_ATTR_DIRECTORY) {
                // In a do-while loop, continue goes to the condition, so a skipped entry still
                // moves the search on.
                if (!(flags & PATH_FIND_DIRECTORIES) || IsDots(data.name)) continue;
                kind = PATH_KIND_DIRECTORY;
            } else {
                if (!(flags & PATH_FIND_FILES)) continue;
                kind = PATH_KIND_FILE;
            }
            if (data.attributes & OS_FILE_ATTR_HIDDEN) {
                if (!(flags & PATH_FIND_HIDDEN)) continue;
                kind |= PATH_KIND_HIDDEN;
            }
            // The checks add up: an entry that is both hidden and system needs both flags.
            if (data.attributes & OS_FILE_ATTR_SYSTEM) {
                if (!(flags & PATH_FIND_SYSTEM)) continue;
                kind |= PATH_KIND_SYSTEM;
            }
            // A path that cannot be held whole would name another file.
            if (StrLen(folder) + StrLen(data.name) >= MAX_PATH) continue;
            PathFindEntry* entry = results->Push();
            entry->kind = kind;
            entry->size = data.size;
            entry->lastWriteTime = data.lastWriteTime;
            PathAddFilename(entry->path, arrsize(entry->path), folder, data.name);
        } while (OsFindNextFile(find, &data));
        OsFindClose(find);
    }

    // Sub-folders are searched even when this folder holds no match. Links to folders are not
    // followed (a link to an ancestor would never end), nor is a folder whose pattern would not fit.
    if (error && error != ENOENT) return;
    // A "**" in the name part asks for sub-folders without the flag; MatchName treats it like a
    // single star.
    if (!(flags & PATH_FIND_RECURSE) && !StrStr(namePart, u"**")) return;
    char16_t all[MAX_PATH];
    // Lists all names, because a sub-folder need not match the pattern itself: a search for
    // "*.txt" must still enter "docs".
    PathAddFilename(all, arrsize(all), folder, u"*");
    OsFind* sub = OsFindFirstFile(all, &data);
    if (!sub && errno != ENOENT && errno != ENOTDIR)
        LogMsg(LOG_TYPE_ERROR, u"PathFindFiles(%s) failed %#x", all, OsGetLastError());
    if (sub) {
        do {
            unsigned attributes = data.attributes;
            if (!(attributes & OS_FILE_ATTR_DIRECTORY) || IsDots(data.name) ||
                (attributes & OS_FILE_ATTR_REPARSE_POINT) ||
                ((attributes & OS_FILE_ATTR_HIDDEN) && !(flags & PATH_FIND_HIDDEN)) ||
                ((attributes & OS_FILE_ATTR_SYSTEM) && !(flags & PATH_FIND_SYSTEM)))
                continue;
            // The 1 counts the separator between the sub-folder and the name part.
            if (StrLen(folder) + StrLen(data.name) + 1 + StrLen(namePart) >= MAX_PATH) continue;
            char16_t subPattern[MAX_PATH];
            PathMake(subPattern, arrsize(subPattern), nullptr, folder, data.name, nullptr);
            PathAddFilename(subPattern, arrsize(subPattern), subPattern, namePart);
            PathFindFiles(results, subPattern, flags);
        } while (OsFindNextFile(sub, &data));
        OsFindClose(sub);
    }
    if (error) errno = error;
}
