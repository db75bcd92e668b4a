/*
 * Checks the path helpers, the location of the running program and the fixed product identity.
 * Tables of source and expected strings drive the helpers, first with a separate destination and
 * then with the source's own buffer as destination. Results are compared as whole UTF-16 strings,
 * so separators and termination count too. Misuse such as null pointers, an empty buffer or an
 * extension stored in the destination must stop the process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

namespace {

using PathHelper = void (*)(char16_t*, unsigned, const char16_t*);

// One call and its result; name appears in the trace when the case fails.
struct HelperCase {
    const char* name;
    PathHelper helper;
    const char16_t* src;
    const char16_t* expected;
};
// Backslashes in the source come out as forward slashes. A dot counts as the start of an extension
// only after the last separator, so a.b/c is left whole, while .profile is all extension and
// leaves just its folder. Removing the file name keeps the trailing separator.
const HelperCase kHelperCases[] = {
    {"filename", PathGetFilename, u"/x/y/z.txt", u"z.txt"},
    {"filename of a folder", PathGetFilename, u"/x/y/", u""},
    {"no extension", PathRemoveExtension, u"a\\b.c\\d.txt", u"a/b.c/d"},
    {"dot in the folder only", PathRemoveExtension, u"a.b/c", u"a.b/c"},
    {"last extension only", PathRemoveExtension, u"b.tar.gz", u"b.tar"},
    {"a name that is all extension", PathRemoveExtension, u"/h/.profile", u"/h/"},
    {"folder", PathRemoveFilename, u"/x/y/z.txt", u"/x/y/"},
    {"bare file name", PathRemoveFilename, u"file.txt", u""},
    {"root", PathRemoveFilename, u"/z", u"/"},
};

// set is the result of forcing the extension and setDefault that of adding it only where none
// exists.
struct ExtensionCase {
    const char16_t* src;
    const char16_t* ext;
    const char16_t* set;
    const char16_t* setDefault;
};
// The dot in ext is optional. For notes.txt the two calls differ: one replaces .txt, the other
// keeps it. An empty extension strips the old one when forced and changes nothing as a default.
const ExtensionCase kExtensionCases[] = {
    {u"logs/Vd", u".log", u"logs/Vd.log", u"logs/Vd.log"},
    {u"logs/Vd", u"log", u"logs/Vd.log", u"logs/Vd.log"},
    {u"notes.txt", u".log", u"notes.log", u"notes.txt"},
    {u"a.b/c", u".log", u"a.b/c.log", u"a.b/c.log"},
    {u"x.tmp", u"", u"x", u"x.tmp"},
};

} // namespace

TEST(Path, HelpersTakeThePathApart) {
    for (const HelperCase& c : kHelperCases) {
        SCOPED_TRACE(c.name);
        char16_t dst[MAX_PATH];
        c.helper(dst, arrsize(dst), c.src);
        EXPECT_EQ(std::u16string(dst), c.expected);
        // The destination may be the source.
        StrCopy(dst, c.src, arrsize(dst));
        c.helper(dst, arrsize(dst), dst);
        EXPECT_EQ(std::u16string(dst), c.expected);
    }
}

TEST(Path, SetExtensionAndDefaultExtension) {
    for (const ExtensionCase& c : kExtensionCases) {
        // Narrows each UTF-16 unit to a char, which is enough for the ASCII paths in the table.
        SCOPED_TRACE(std::string(c.src, c.src + StrLen(c.src)));
        char16_t dst[MAX_PATH];
        PathSetExtension(dst, arrsize(dst), c.src, c.ext);
        EXPECT_EQ(std::u16string(dst), c.set);
        PathSetDefaultExtension(dst, arrsize(dst), c.src, c.ext);
        EXPECT_EQ(std::u16string(dst), c.setDefault);
        StrCopy(dst, c.src, arrsize(dst));
        PathSetDefaultExtension(dst, arrsize(dst), dst, c.ext);
        EXPECT_EQ(std::u16string(dst), c.setDefault);
    }
}

TEST(Path, AddFilenameJoinsWithOneSeparator) {
    char16_t dst[MAX_PATH];
    PathAddFilename(dst, arrsize(dst), u"a/b", u"c.txt");
    EXPECT_EQ(std::u16string(dst), u"a/b/c.txt");
    PathAddFilename(dst, arrsize(dst), u"a/b/", u"c.txt");
    EXPECT_EQ(std::u16string(dst), u"a/b/c.txt");
    // A separator on both sides still gives a single one.
    PathAddFilename(dst, arrsize(dst), u"a\\b\\", u"/c.txt");
    EXPECT_EQ(std::u16string(dst), u"a/b/c.txt");
    // An empty folder adds no separator; one in front would turn the relative name into a path
    // from the root.
    PathAddFilename(dst, arrsize(dst), u"", u"c.txt");
    EXPECT_EQ(std::u16string(dst), u"c.txt");

    // The destination may be either input.
    StrCopy(dst, u"/base", arrsize(dst));
    PathAddFilename(dst, arrsize(dst), dst, u"name");
    EXPECT_EQ(std::u16string(dst), u"/base/name");
    StrCopy(dst, u"name", arrsize(dst));
    // The harder overlap: the folder goes in front of a name that already sits at the start of the
    // buffer, so the name must not be overwritten before it has been read.
    PathAddFilename(dst, arrsize(dst), u"/base/", dst);
    EXPECT_EQ(std::u16string(dst), u"/base/name");

    // A short buffer cuts and terminates.
    char16_t small[6];
    // Six characters hold "abc/d" and the terminator, so "ef" is dropped.
    PathAddFilename(small, arrsize(small), u"abc", u"def");
    EXPECT_EQ(std::u16string(small), u"abc/d");
}

TEST(Path, ProgramDirIsTheExecutablesFolder) {
    char target[4096];
    // readlink doesn't terminate what it writes, so the string below is built from the returned
    // length.
    ssize_t bytes = readlink("/proc/self/exe", target, sizeof target - 1);
    ASSERT_GT(bytes, 0);
    std::string exe(target, (size_t)bytes);
    // The + 1 keeps the final slash, which PathGetProgramDir is expected to return as well.
    std::string folder = exe.substr(0, exe.rfind('/') + 1);

    char16_t dir[MAX_PATH];
    PathGetProgramDir(dir, arrsize(dir));
    // Each byte is widened to one UTF-16 unit, so the comparison holds for a build folder with an
    // ASCII path.
    EXPECT_EQ(std::u16string(dir), std::u16string(folder.begin(), folder.end()));
    char16_t program[MAX_PATH];
    // The returned length leaves out the terminator.
    EXPECT_EQ(PathGetProgramPath(program, arrsize(program)), exe.size());
    EXPECT_EQ(std::u16string(program), std::u16string(exe.begin(), exe.end()));
}

TEST(Path, ProductIdentity) {
    EXPECT_EQ(std::u16string(ProductGetCode()), u"vd1");
    // The narrow and wide forms of the code have to stay the same text.
    EXPECT_STREQ(ProductGetCodeA(), "vd1");
    EXPECT_EQ(std::u16string(ProductGetAbbrev()), u"Vd");
    EXPECT_EQ(std::u16string(ProductGetName()), u"Vandrel");
    EXPECT_EQ(ProductGetId(), 1u);
    EXPECT_EQ(BuildGetNumber(), 37950u);
}

TEST(PathDeathTest, MisuseIsFatal) {
    char16_t dst[MAX_PATH];
    EXPECT_DEATH(PathGetFilename(nullptr, 10, u"a"), "dst");
    EXPECT_DEATH(PathGetFilename(dst, 10, nullptr), "src");
    // A buffer of no characters has no room even for the terminator.
    EXPECT_DEATH(PathRemoveFilename(dst, 0, u"a"), "dstChars");
    // The source may share the destination, but the extension may not. The check compares the
    // pointers, so the unset contents of dst play no part.
    EXPECT_DEATH(PathSetExtension(dst, arrsize(dst), u"a.txt", dst), "dst != ext");
    EXPECT_DEATH(PathSetDefaultExtension(dst, arrsize(dst), u"a", dst), "dst != ext");
}
