/*
 * Builds path helpers from one pattern: split the source into local copies of its parts, then join
 * the wanted parts into the destination. Because the parts are copies, the destination may be the
 * source. The name-key functions at the end stand apart: they compare and hash names without
 * regard to ASCII case or slash direction, and must agree with each other.
 */
#include "Base/Rtl/Path.h"

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

namespace {

struct PathParts {
    char16_t drive[MAX_PATH_PART];
    char16_t dir[MAX_PATH_PART];
    char16_t fname[MAX_PATH_PART];
    char16_t ext[MAX_PATH_PART];
};

// The parts are copies, so the destination may be the source.
void Split(const char16_t* src, PathParts* parts) {
    // The call passes no buffer sizes, so the arrays in PathParts have to keep the length
    // PathSplit counts on.
    PathSplit(src, parts->drive, parts->dir, parts->fname, parts->ext);
}

void CheckArgs(char16_t* dst, unsigned dstChars, const char16_t* src) {
    ASSERT(dst);
    ASSERT(src);
    ASSERT(dstChars);
}

} // namespace

void PathAddFilename(char16_t* dst, unsigned dstChars, const char16_t* src, const char16_t* fname) {
    CheckArgs(dst, dstChars, src);
    char16_t dirCopy[MAX_PATH];
    char16_t nameCopy[MAX_PATH];
    // No split happens here, so a source that is also the destination is copied first, or writing
    // the result could overwrite it while it is read. Only an equal start address is noticed.
    if (dst == src) {
        StrCopy(dirCopy, src, arrsize(dirCopy));
        src = dirCopy;
    }
    if (fname && dst == fname) {
        StrCopy(nameCopy, fname, arrsize(nameCopy));
        fname = nameCopy;
    }
    PathMake(dst, dstChars, nullptr, src, fname, nullptr);
}

void PathGetProgramDir(char16_t* dst, unsigned dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    char16_t program[MAX_PATH];
    PathGetProgramPath(program, arrsize(program));
    PathParts parts;
    Split(program, &parts);
    PathMake(dst, dstChars, parts.drive, parts.dir, nullptr, nullptr);
}

void PathGetFilename(char16_t* dst, unsigned dstChars, const char16_t* src) {
    CheckArgs(dst, dstChars, src);
    PathParts parts;
    Split(src, &parts);
    PathMake(dst, dstChars, nullptr, nullptr, parts.fname, parts.ext);
}

void PathRemoveExtension(char16_t* dst, unsigned dstChars, const char16_t* src) {
    CheckArgs(dst, dstChars, src);
    PathParts parts;
    Split(src, &parts);
    PathMake(dst, dstChars, parts.drive, parts.dir, parts.fname, nullptr);
}

void PathRemoveFilename(char16_t* dst, unsigned dstChars, const char16_t* src) {
    CheckArgs(dst, dstChars, src);
    PathParts parts;
    Split(src, &parts);
    PathMake(dst, dstChars, parts.drive, parts.dir, nullptr, nullptr);
}

void PathSetExtension(char16_t* dst, unsigned dstChars, const char16_t* src, const char16_t* ext) {
    CheckArgs(dst, dstChars, src);
    // Split copies src but not ext, which PathMake reads directly while writing dst.
    ASSERT(dst != ext);
    PathParts parts;
    Split(src, &parts);
    PathMake(dst, dstChars, parts.drive, parts.dir, parts.fname, ext);
}

void PathSetDefaultExtension(char16_t* dst, unsigned dstChars, const char16_t* src, const char16_t* ext) {
    CheckArgs(dst, dstChars, src);
    ASSERT(dst != ext);
    PathParts parts;
    Split(src, &parts);
    // An empty extension part is what selects the default.
    PathMake(dst, dstChars, parts.drive, parts.dir, parts.fname, *parts.ext ? parts.ext : ext);
}

static char16_t KeyChar(char16_t ch) {
    if (ch == u'\\') return u'/';
    return ch >= u'a' && ch <= u'z' ? (char16_t)(ch - 0x20) : ch;
}

bool PathKeyEqual(const char16_t* a, const char16_t* b) {
    for (; KeyChar(*a) == KeyChar(*b); ++a, ++b) {
        // Only the terminator folds to 0, so reaching it here means both names ended together; a
        // shorter name already stopped the loop by mismatch.
        if (!*a) return true;
    }
    return false;
}

// Names that PathKeyEqual matches must hash alike. Only the slashes are unified here, in a
// temporary copy, so the case folding has to come from StrHashI.
unsigned PathKeyHash(const char16_t* name) {
    char16_t* key = StrDup(name);
    for (char16_t* ch = key; *ch; ++ch) {
        if (*ch == u'\\') *ch = u'/';
    }
    unsigned hash = StrHashI(key);
    MemFree(key);
    return hash;
}
