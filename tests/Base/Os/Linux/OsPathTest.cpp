/*
 * Runs the path, file and error functions of the Linux layer against tables of literal paths and
 * against real files in temporary folders. Most paths go in as UTF-16, and what comes back is
 * compared as whole strings, while plain system calls check independently what is on the disk.
 * Environment variables and the current folder belong to the whole process, so scope objects
 * change them and put them back, and the last-error value is read straight after the call that set
 * it. The directory search tests share a fixture that builds one fixed tree and turns results into
 * sorted pairs of relative path and kind.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Support/TempDir.h"

namespace os_path_test {

namespace {

// Narrows each UTF-16 unit to one char, which keeps the text intact for ASCII alone. That is
// enough for the names used here, and it lets paths appear in traces and in expected lines written
// as plain literals.
std::string A(const std::u16string& ascii) {
    return std::string(ascii.begin(), ascii.end());
}

// Creates the file or empties an existing one before writing; an empty text simply leaves an empty
// file. The ASSERT macros return from this helper and not from the calling test, so after a
// failure the test is marked as failed but goes on.
void WriteFile(const std::string& path, const char* text) {
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0) << path;
    ASSERT_EQ(write(file, text, strlen(text)), (ssize_t)strlen(text));
    close(file);
}

// The log lines written while it lives.
class CLogCapture {
public:
    CLogCapture() : m_queue(LogQueueCreate(0)) {}
    ~CLogCapture() { LogQueueDestroy(m_queue); }
    // Drains the queue, so a second call gives just the lines logged since the first. Each line
    // becomes "type:text", for example "2:GetModuleName() failed 0x20000016", which lets one
    // comparison check both the type and the wording.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        unsigned type;
        while (const char16_t* text = LogQueueGet(m_queue, &type))
            lines.push_back(std::to_string(type) + ":" + A(text));
        return lines;
    }

private:
    LogQueue* m_queue;
};

// lstat looks at the entry itself, so a link that leads to a folder does not count as a folder
// here. The deletion tests need that difference.
bool IsDir(const std::string& path) {
    struct stat st;
    return !lstat(path.c_str(), &st) && S_ISDIR(st.st_mode);
}

// With lstat a link counts as existing even when its target is gone, so a test can tell a link
// that was kept from one that was removed.
bool Exists(const std::string& path) {
    struct stat st;
    return !lstat(path.c_str(), &st);
}

// Sets an environment variable for one scope.
class CEnv {
public:
    // The old value is copied into a string, because the pointer from getenv may no longer be good
    // once the variable is changed. A null value removes the variable for the scope instead of
    // setting it.
    CEnv(const char* name, const char* value) : m_name(name) {
        const char* old = getenv(name);
        m_had = old != nullptr;
        if (old) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Uses the flag rather than an empty string to decide, so a variable that was set but empty
    // comes back as empty and one that was not set is removed again.
    ~CEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Just the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    bool m_had;
    std::string m_old;
};

// Runs the body in a folder and returns to the one before.
class CChdir {
public:
    // The current folder is shared by the whole process. An object of this class must be declared
    // after the CTempDir it enters: destruction runs in reverse, so the old folder is current
    // again before the temporary one goes away.
    explicit CChdir(const char* dir) {
        EXPECT_TRUE(getcwd(m_old, sizeof m_old));
        EXPECT_EQ(chdir(dir), 0);
    }
    ~CChdir() { EXPECT_EQ(chdir(m_old), 0); }

private:
    char m_old[4096];
};

// One path and the parts expected from it. The folder keeps its closing separator and the
// extension its dot, so dir + fname + ext spells the path again in each row of the table.
struct SplitCase {
    const char16_t* path;
    const char16_t* dir;
    const char16_t* fname;
    const char16_t* ext;
};
// The last separator of either kind ends the folder, and the last dot after it starts the
// extension. So "/x/b.tar.gz" gives "/x/", "b.tar" and ".gz", and ".profile" is all extension with
// an empty name.
const SplitCase kSplitCases[] = {
    {u"//srv/share/dir/f.txt", u"//srv/share/dir/", u"f", u".txt"}, // no server names here
    {u"C:name", u"", u"C:name", u""},                               // nor drives
    {u"a.b/c", u"a.b/", u"c", u""},                                 // the dot is in the folder
    {u"a.b\\c", u"a.b\\", u"c", u""},
    {u"/x/b.tar.gz", u"/x/", u"b.tar", u".gz"},
    {u".profile", u"", u"", u".profile"},
    {u"name.", u"", u"name", u"."},
    {u"/", u"/", u"", u""},
    {u"", u"", u"", u""},
};

// Parts to join and the path expected; a null part is left out.
struct MakeCase {
    const char16_t* dir;
    const char16_t* fname;
    const char16_t* ext;
    const char16_t* expected;
};
// Joining puts one '/' between folder and name and adds the dot when the extension lacks it, so
// "txt" and ".txt" end alike. A folder with an extension but no name still gets the separator: "a"
// and "txt" make "a/.txt". Empty parts add nothing, so three empty strings give an empty path and
// not "/" or ".".
const MakeCase kMakeCases[] = {
    {u"a/b", u"c", nullptr, u"a/b/c"},
    {u"a\\", u"c", nullptr, u"a/c"}, // no doubled separator, and '\' written as '/'
    {u"a/", u"/c", nullptr, u"a/c"}, // one leading separator of the name is dropped
    {u"a/", u"/", nullptr, u"a/"},
    {u"a", nullptr, u"txt", u"a/.txt"},
    {nullptr, u"n", u"txt", u"n.txt"},
    {nullptr, u"n", u".txt", u"n.txt"},
    {u"", u"", u"", u""},
    {u"/", u"x\\y", nullptr, u"/x/y"},
};

} // namespace

TEST(OsPath, SplitTable) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(A(c.path));
        // Starts as "?" so that the check for an empty drive proves the function wrote to the
        // buffer and did not just leave it alone.
        char16_t drive[MAX_PATH_PART] = u"?";
        char16_t dir[MAX_PATH_PART];
        char16_t fname[MAX_PATH_PART];
        char16_t ext[MAX_PATH_PART];
        PathSplit(c.path, drive, dir, fname, ext);
        EXPECT_EQ(std::u16string(drive), u"");
        EXPECT_EQ(std::u16string(dir), c.dir);
        EXPECT_EQ(std::u16string(fname), c.fname);
        EXPECT_EQ(std::u16string(ext), c.ext);
        PathSplit(c.path, nullptr, nullptr, fname, nullptr); // outputs may be left out
        EXPECT_EQ(std::u16string(fname), c.fname);
    }
}

// Of 300 characters the first 255 are kept, with the terminator after them. The extension is still
// looked for behind the full name, so cutting one part does not disturb the next.
TEST(OsPath, SplitCutsLongPartsTo255) {
    std::u16string longName(300, u'n');
    std::u16string path = u"/d/" + longName + u".e";
    char16_t fname[MAX_PATH_PART];
    char16_t ext[MAX_PATH_PART];
    PathSplit(path.c_str(), nullptr, nullptr, fname, ext);
    EXPECT_EQ(std::u16string(fname), longName.substr(0, 255));
    EXPECT_EQ(std::u16string(ext), u".e");
}

TEST(OsPath, MakeTable) {
    for (const MakeCase& c : kMakeCases) {
        SCOPED_TRACE(A(c.expected));
        char16_t path[MAX_PATH];
        // The drive is null in each row; the assertion tests at the end cover a drive that does
        // not go with the folder.
        PathMake(path, arrsize(path), nullptr, c.dir, c.fname, c.ext);
        EXPECT_EQ(std::u16string(path), c.expected);
    }
}

// The size counts the terminator. The full result would be "abc/def.g": size 6 leaves five
// characters, "abc/d", and size 4 leaves "abc" without the separator. Size 0 leaves no room even
// for a terminator, so the buffer must not be touched at all.
TEST(OsPath, MakeStopsWhenFull) {
    char16_t path[8] = u"#######";
    PathMake(path, 0, nullptr, u"abc", u"def", u"g");
    EXPECT_EQ(path[0], u'#'); // size 0: untouched
    PathMake(path, 6, nullptr, u"abc", u"def", u"g");
    EXPECT_EQ(std::u16string(path), u"abc/d");
    PathMake(path, 4, nullptr, u"abc", u"def", nullptr);
    EXPECT_EQ(std::u16string(path), u"abc");
}

// Both functions return a pointer into the given string. When there is no name or extension they
// point at the terminator and not at null, so a caller may read the result without a check. In
// "/a.b/c.tar.gz" the name starts at index 5 and the last dot is at index 10; the dot in the
// folder "a.b" is not taken for an extension.
TEST(OsPath, FindFilenameAndExtension) {
    const char16_t* path = u"/a.b/c.tar.gz";
    EXPECT_EQ(PathFindFilename(path), path + 5);
    EXPECT_EQ(PathFindExtension(path), path + 10);
    const char16_t* noExt = u"a.b\\c";
    EXPECT_EQ(PathFindFilename(noExt), noExt + 4);
    EXPECT_EQ(*PathFindExtension(noExt), 0);
    const char16_t* hidden = u"dir/.profile";
    EXPECT_EQ(PathFindExtension(hidden), hidden + 4);
    const char16_t* folder = u"dir/";
    EXPECT_EQ(*PathFindFilename(folder), 0);
}

// A leading separator of either kind is what makes a path absolute, so the empty path counts as
// relative.
TEST(OsPath, IsRelative) {
    EXPECT_EQ(PathIsRelative(u""), 1u);
    EXPECT_EQ(PathIsRelative(u"a/b"), 1u);
    EXPECT_EQ(PathIsRelative(u"C:a"), 1u); // no drives here
    EXPECT_EQ(PathIsRelative(u"/a"), 0u);
    EXPECT_EQ(PathIsRelative(u"\\a"), 0u);
}

// Works on the text: "." and ".." are resolved without asking the disk, so the folders named need
// not exist. A closing separator survives ("/a/b/"), but "/a/b/." ends without one, and ".." at
// the root stays at the root.
TEST(OsPath, FromStringIsLexicalAndCanonical) {
    struct Case {
        const char16_t* src;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"/a/./b/../c", u"/a/c"},    {u"/a/b/", u"/a/b/"}, {u"/a/b/.", u"/a/b"},
        {u"/a/b/..", u"/a"},          {u"/..", u"/"},       {u"//x///y", u"/x/y"},
        {u"\\x\\y.txt", u"/x/y.txt"}, {u"/", u"/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(A(c.src));
        char16_t dst[MAX_PATH];
        EXPECT_EQ(PathFromString(dst, c.src, arrsize(dst)), 1u);
        EXPECT_EQ(std::u16string(dst), c.expected);
        // The second pass gives the same buffer as source and destination. Callers may
        // canonicalise a path in place, so the function must not overwrite source text that it has
        // yet to read.
        StrCopy(dst, c.src, arrsize(dst));
        EXPECT_EQ(PathFromString(dst, dst, arrsize(dst)), 1u);
        EXPECT_EQ(std::u16string(dst), c.expected);
    }
}

// A failure must leave an empty string and not the old contents, which a caller could take for a
// path. In the buffer of six, "/abcdef" would need eight characters with its terminator, while
// "/abcd" needs exactly six.
TEST(OsPath, FromStringFailuresEmptyTheResult) {
    char16_t dst[MAX_PATH] = u"junk";
    EXPECT_EQ(PathFromString(dst, u"", arrsize(dst)), 0u);
    EXPECT_EQ(dst[0], 0);
    char16_t small[6] = u"junk";
    EXPECT_EQ(PathFromString(small, u"/abcdef", arrsize(small)), 0u);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(PathFromString(small, u"/abcd", arrsize(small)), 1u); // an exact fit
}

TEST(OsPath, RelativePathsResolveAgainstTheCurrentFolder) {
    CTempDir temp;
    // Declared after the temporary folder so that the process leaves the folder before it is
    // deleted.
    CChdir in(temp.Path());
    char16_t dst[MAX_PATH];
    ASSERT_EQ(PathFromString(dst, u"x/../y.txt", arrsize(dst)), 1u);
    EXPECT_EQ(std::u16string(dst), temp.FileW("y.txt"));
    ASSERT_EQ(PathFromString(dst, u".", arrsize(dst)), 1u);
    // The temporary folder's path ends with a separator but "." resolves to a folder without one,
    // so the last character is cut before comparing.
    std::u16string folder = temp.PathW();
    EXPECT_EQ(std::u16string(dst), folder.substr(0, folder.size() - 1));

    char16_t* filePart = nullptr;
    // On success the result is the length without the terminator, and the file part points into
    // dst at the last name. A path that ends with a separator has no file part, so the pointer is
    // set to null; the value left from the call before makes that visible.
    unsigned length = OsGetFullPathName(u"sub/name.txt", arrsize(dst), dst, &filePart);
    EXPECT_EQ(length, StrLen(dst));
    ASSERT_NE(filePart, nullptr);
    EXPECT_EQ(std::u16string(filePart), u"name.txt");
    OsGetFullPathName(u"sub/", arrsize(dst), dst, &filePart);
    EXPECT_EQ(filePart, nullptr);
    // Too small: the size needed, terminator included, and nothing written.
    char16_t small[4] = u"abc";
    EXPECT_EQ(OsGetFullPathName(u"sub/", arrsize(small), small, nullptr), temp.FileW("sub/").size() + 1);
    EXPECT_EQ(std::u16string(small), u"abc");
}

// Resolving against another folder must not move the process, whether the call succeeds or fails,
// so the current folder is read before the first call and again after the last.
TEST(OsPath, FromStringInDirKeepsTheCurrentFolder) {
    CTempDir temp;
    char before[4096];
    ASSERT_TRUE(getcwd(before, sizeof before));

    char16_t dst[MAX_PATH];
    ASSERT_EQ(PathFromStringInDir(dst, u"x/../y.txt", arrsize(dst), temp.PathW()), 1u);
    EXPECT_EQ(std::u16string(dst), temp.FileW("y.txt"));
    // An absolute source does not use the base folder.
    ASSERT_EQ(PathFromStringInDir(dst, u"/abs/z", arrsize(dst), temp.PathW()), 1u);
    EXPECT_EQ(std::u16string(dst), u"/abs/z");

    // A base folder that cannot be entered.
    WriteFile(temp.File("file"), "x");
    for (const char* base : {"missing", "file"}) {
        // Refilled in each round; otherwise the empty string from the first failure would hide a
        // second call that cleared nothing.
        StrCopy(dst, u"junk", arrsize(dst));
        EXPECT_EQ(PathFromStringInDir(dst, u"y", arrsize(dst), temp.FileW(base).c_str()), 0u);
        EXPECT_EQ(dst[0], 0);
    }
    char after[4096];
    ASSERT_TRUE(getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);
}

TEST(OsPath, TempDirFollowsTmpdir) {
    char16_t dst[MAX_PATH];
    {
        CEnv env("TMPDIR", "/var/tmp/vd");
        // The value of TMPDIR has no closing separator and the result has one, so a caller can
        // append a file name directly.
        PathGetTempDir(dst, arrsize(dst));
        EXPECT_EQ(std::u16string(dst), u"/var/tmp/vd/");
        // What does not fit falls back to the system's folder.
        char16_t small[8];
        // "/var/tmp/vd/" needs 13 characters with its terminator and the buffer has 8. "/tmp/"
        // needs 6, so the fallback fits.
        PathGetTempDir(small, arrsize(small));
        EXPECT_EQ(std::u16string(small), u"/tmp/");
    }
    {
        CEnv env("TMPDIR", nullptr);
        PathGetTempDir(dst, arrsize(dst));
        EXPECT_EQ(std::u16string(dst), u"/tmp/");
    }
}

TEST(OsPath, PersonalDirIsCreated) {
    CTempDir temp;
    char16_t dst[MAX_PATH];
    {
        // The variable takes the place of the default folder. Its closing separator is dropped
        // from the result, the folder is made if it is missing, and the return value is the length
        // without the terminator.
        CEnv docs("XDG_DOCUMENTS_DIR", temp.File("docs/").c_str());
        EXPECT_EQ(PathGetPersonalDir(dst, arrsize(dst)), temp.FileW("docs").size());
        EXPECT_EQ(std::u16string(dst), temp.FileW("docs"));
        EXPECT_TRUE(IsDir(temp.File("docs")));
        // A result that does not fit.
        char16_t small[4] = u"abc";
        EXPECT_EQ(PathGetPersonalDir(small, arrsize(small)), 0u);
        EXPECT_EQ(small[0], 0);
    }
    {
        // Without the variable the folder is "Documents" below HOME, created on demand as well.
        // The outer braces matter: each block puts the environment back before the next one sets
        // it.
        CEnv docs("XDG_DOCUMENTS_DIR", nullptr);
        CEnv home("HOME", temp.File("home").c_str());
        ASSERT_EQ(mkdir(temp.File("home").c_str(), 0755), 0);
        EXPECT_GT(PathGetPersonalDir(dst, arrsize(dst)), 0u);
        EXPECT_EQ(std::u16string(dst), temp.FileW("home/Documents"));
        EXPECT_TRUE(IsDir(temp.File("home/Documents")));
    }
    {
        // A plain file stands where the folder should be, so it can neither be used nor created;
        // the call returns 0 and empties the buffer.
        WriteFile(temp.File("plain"), "x");
        CEnv docs("XDG_DOCUMENTS_DIR", temp.File("plain").c_str());
        StrCopy(dst, u"junk", arrsize(dst));
        EXPECT_EQ(PathGetPersonalDir(dst, arrsize(dst)), 0u);
        EXPECT_EQ(dst[0], 0);
    }
}

// Without PATH_CREATE_OS_ERROR the results are the function's own codes, and with it they are the
// system's error codes, so one number can mean two things. "file/sub" gives 1 (no such parent
// folder) in the first form and 3 (the code for ENOTDIR) in the second. Zero is success in both.
TEST(OsPath, CreateDirectoryResults) {
    CTempDir temp;
    WriteFile(temp.File("file"), "x");
    ASSERT_EQ(mkdir(temp.File("have").c_str(), 0755), 0);
    struct Case {
        const char* path;
        unsigned flags;
        unsigned expected;
        const char* folderAfter; // must be a folder afterwards
        const char* absentAfter; // must not exist afterwards
    };
    // The rows run in order on one temporary folder. "x" must still be absent for the first two,
    // which fail for want of a parent, and the third then creates it. Moving or adding a row can
    // change what the later ones find. A null in the last two columns means nothing is checked
    // there.
    const Case cases[] = {
        {"x/y", 0, 1, nullptr, "x"}, // no missing parents without flag 1
        {"x/y", PATH_CREATE_OS_ERROR, 2, nullptr, "x"},
        {"x/y/z", PATH_CREATE_PARENTS, 0, "x/y/z", nullptr},
        {"have", 0, 0, "have", nullptr},
        {"have", PATH_CREATE_PARENTS | PATH_CREATE_OS_ERROR, 0, "have", nullptr},
        {"have", PATH_CREATE_EXIST_FAILS, 4, "have", nullptr},
        {"have/", PATH_CREATE_EXIST_FAILS | PATH_CREATE_OS_ERROR, 4, "have", nullptr},
        {"file", 0, 3, nullptr, nullptr},
        {"file/", 0, 3, nullptr, nullptr},
        {"file", PATH_CREATE_OS_ERROR, 4, nullptr, nullptr},
        {"file/sub", PATH_CREATE_PARENTS, 1, nullptr, nullptr},
        {"file/sub", PATH_CREATE_PARENTS | PATH_CREATE_OS_ERROR, 3, nullptr, nullptr},
        {"p/q/name.txt", PATH_CREATE_PARENTS | PATH_CREATE_FOR_FILE, 0, "p/q", "p/q/name.txt"},
        {"", 0, 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " flags " + std::to_string(c.flags));
        // An empty path is passed as it is; joined to the temporary folder it would name that
        // folder, which exists, and the row would test something else.
        std::u16string path = *c.path ? temp.FileW(c.path) : u"";
        EXPECT_EQ(PathCreateDirectory(path.c_str(), c.flags), c.expected);
        if (c.folderAfter) {
            EXPECT_TRUE(IsDir(temp.File(c.folderAfter)));
        }
        if (c.absentAfter) {
            EXPECT_FALSE(Exists(temp.File(c.absentAfter)));
        }
    }
    // The root has no parent to create and already exists, which counts as success.
    EXPECT_EQ(PathCreateDirectory(u"/", PATH_CREATE_PARENTS), 0u);
}

TEST(OsPath, CreateDirectoryAccessDenied) {
    // Root passes permission checks; a pseudo file system still refuses.
    const char* denied = "/sys/vdtest-denied";
    // Tries the system call first to learn whether this machine refuses at all. If the folder is
    // created after all, it is removed again and the test is skipped, since there is no refusal to
    // look at.
    if (!mkdir(denied, 0755)) {
        rmdir(denied);
        GTEST_SKIP() << "no folder refuses creation here";
    }
    // errno still holds the result of the failed mkdir because nothing has run in between. EEXIST
    // needs its own check: it maps to code 4 just as EACCES does, but it would not mean that
    // access was denied.
    if (OsErrorFromErrno(errno) != 4 || errno == EEXIST) GTEST_SKIP() << "creation refused otherwise";
    EXPECT_EQ(PathCreateDirectory(u"/sys/vdtest-denied", 0), 2u);
    EXPECT_EQ(PathCreateDirectory(u"/sys/vdtest-denied", PATH_CREATE_OS_ERROR), 4u);
}

// The two files decide where the walk upwards ends: note.txt keeps "t/a" and keep.txt keeps "t".
// Without them a deletion with PATH_DELETE_PARENTS could climb on into the temporary folder
// itself.
TEST(OsPath, DeleteDirectoryRemovesEmptiedParents) {
    CTempDir temp;
    ASSERT_EQ(PathCreateDirectory(temp.FileW("t/a/b/c").c_str(), PATH_CREATE_PARENTS), 0u);
    WriteFile(temp.File("t/keep.txt"), "x");
    WriteFile(temp.File("t/a/note.txt"), "x");

    // With no flags the named folder goes and its parent stays, although the parent is now empty.
    PathDeleteDirectory(temp.FileW("t/a/b/c").c_str(), 0);
    EXPECT_FALSE(Exists(temp.File("t/a/b/c")));
    EXPECT_TRUE(IsDir(temp.File("t/a/b")));

    ASSERT_EQ(mkdir(temp.File("t/a/b/c").c_str(), 0755), 0);
    PathDeleteDirectory(temp.FileW("t/a/b/c").c_str(), PATH_DELETE_PARENTS);
    EXPECT_FALSE(Exists(temp.File("t/a/b")));
    EXPECT_TRUE(IsDir(temp.File("t/a"))); // holds a file: the walk stops there

    // Flag 8: the path names a file, which need not exist.
    ASSERT_EQ(PathCreateDirectory(temp.FileW("t/x/y").c_str(), PATH_CREATE_PARENTS), 0u);
    // The last part is taken as a file name and dropped, so the walk starts at "t/x/y". It removes
    // "y" and then "x", and stops at "t", which still holds keep.txt.
    PathDeleteDirectory(temp.FileW("t/x/y/gone.txt").c_str(), PATH_DELETE_PARENTS | PATH_DELETE_FOR_FILE);
    EXPECT_FALSE(Exists(temp.File("t/x")));
    EXPECT_TRUE(IsDir(temp.File("t")));

    // A folder that holds something stays.
    PathDeleteDirectory(temp.FileW("t/a").c_str(), PATH_DELETE_PARENTS);
    EXPECT_TRUE(IsDir(temp.File("t/a")));
}

// The folder behind the link is empty, so nothing but the rule about links protects the two. The
// path with a closing slash is tried too, because system calls follow a link when its name ends
// that way.
TEST(OsPath, DeleteDirectoryNeverRemovesALink) {
    CTempDir temp;
    ASSERT_EQ(mkdir(temp.File("real").c_str(), 0755), 0);
    ASSERT_EQ(symlink(temp.File("real").c_str(), temp.File("link").c_str()), 0);
    PathDeleteDirectory(temp.FileW("link").c_str(), PATH_DELETE_PARENTS);
    EXPECT_TRUE(Exists(temp.File("link")));
    EXPECT_TRUE(IsDir(temp.File("real")));
    PathDeleteDirectory(temp.FileW("link/").c_str(), 0);
    EXPECT_TRUE(Exists(temp.File("link")));
}

TEST(OsPath, FileQueriesAndDeletion) {
    CTempDir temp;
    WriteFile(temp.File("f.txt"), "abc");
    EXPECT_EQ(PathIsFile(temp.FileW("f.txt").c_str()), 1u);
    EXPECT_EQ(PathIsFile(temp.PathW()), 0u);
    EXPECT_EQ(PathIsFile(temp.FileW("none").c_str()), 0u);
    // Deletion reports 1 once; the second call finds nothing and leaves error 2. A folder is
    // refused with error 4, and so is not removed by accident through the call for files.
    EXPECT_EQ(PathDeleteFile(temp.FileW("f.txt").c_str()), 1u);
    EXPECT_EQ(PathDeleteFile(temp.FileW("f.txt").c_str()), 0u);
    EXPECT_EQ(OsGetLastError(), 2u);
    EXPECT_EQ(PathDeleteFile(temp.PathW()), 0u); // a folder is not a file
    EXPECT_EQ(OsGetLastError(), 4u);
}

namespace {

// Builds a fresh tree for each test. It has an upper-case extension for matching without regard to
// case, hidden entries at file and folder level, nested folders for recursion, and a link to its
// own folder that would trap a search that follows links.
class OsPathFind : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_temp.File("a.txt"), "hello");
        WriteFile(m_temp.File("B.TXT"), "");
        WriteFile(m_temp.File("c.dat"), "");
        WriteFile(m_temp.File(".hidden.txt"), "");
        ASSERT_EQ(PathCreateDirectory(m_temp.FileW("sub/sub2").c_str(), PATH_CREATE_PARENTS), 0u);
        WriteFile(m_temp.File("sub/d.txt"), "");
        WriteFile(m_temp.File("sub/sub2/e.txt"), "");
        ASSERT_EQ(mkdir(m_temp.File(".hdir").c_str(), 0755), 0);
        WriteFile(m_temp.File(".hdir/f.txt"), "");
        // A link back to the top: a recursive search must not follow it.
        ASSERT_EQ(symlink(".", m_temp.File("loop").c_str()), 0);
    }

    // Entries as (path below the folder, kind), sorted.
    std::vector<std::pair<std::string, unsigned>> Find(const char* pattern, unsigned flags) {
        TArray<PathFindEntry> results;
        PathFindFiles(&results, m_temp.FileW(pattern).c_str(), flags);
        // The search must leave the array with a growth step of at least 64. It is checked on each
        // call, so also for a search that finds nothing.
        EXPECT_GE(results.GrowthStep(), 64u);
        std::vector<std::pair<std::string, unsigned>> found;
        // Each result is a full path. The folder is checked and cut off, so expected lists can
        // name entries as "sub/d.txt" wherever the temporary folder lies.
        std::u16string prefix = m_temp.PathW();
        for (unsigned i = 0; i < results.Count(); ++i) {
            std::u16string path = results[i].path;
            EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << A(path);
            found.emplace_back(A(path.substr(prefix.size())), results[i].kind);
        }
        // Sorting makes the comparison independent of the order in which the search meets the
        // folders. Expected lists must be in byte order: '.' before capitals and capitals before
        // small letters, as in ".hidden.txt", "B.TXT", "a.txt".
        std::sort(found.begin(), found.end());
        return found;
    }

    CTempDir m_temp;
};

using Found = std::vector<std::pair<std::string, unsigned>>;

} // namespace

// The kind is a sum: 1 for a file, 2 for a folder, and 4 more when the name starts with a dot, so
// a hidden file is 5 and a hidden folder 6. The link "loop" leads to a folder and is listed as
// one.
TEST_F(OsPathFind, FilesDirectoriesAndHidden) {
    EXPECT_EQ(Find("*.txt", PATH_FIND_FILES), (Found{{"B.TXT", 1}, {"a.txt", 1}}));
    EXPECT_EQ(Find("*.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN),
              (Found{{".hidden.txt", 5}, {"B.TXT", 1}, {"a.txt", 1}}));
    EXPECT_EQ(Find("*", PATH_FIND_DIRECTORIES), (Found{{"loop", 2}, {"sub", 2}}));
    EXPECT_EQ(Find("*", PATH_FIND_DIRECTORIES | PATH_FIND_HIDDEN), (Found{{".hdir", 6}, {"loop", 2}, {"sub", 2}}));
    // Never "." or "..".
    EXPECT_EQ(Find("*", PATH_FIND_FILES | PATH_FIND_DIRECTORIES),
              (Found{{"B.TXT", 1}, {"a.txt", 1}, {"c.dat", 1}, {"loop", 2}, {"sub", 2}}));
    EXPECT_EQ(Find(".*", PATH_FIND_FILES | PATH_FIND_DIRECTORIES | PATH_FIND_HIDDEN),
              (Found{{".hdir", 6}, {".hidden.txt", 5}}));
}

TEST_F(OsPathFind, Wildcards) {
    EXPECT_EQ(Find("?.txt", PATH_FIND_FILES), (Found{{"B.TXT", 1}, {"a.txt", 1}}));
    EXPECT_EQ(Find("A.TXT", PATH_FIND_FILES), (Found{{"a.txt", 1}}));
    EXPECT_EQ(Find("c.da?", PATH_FIND_FILES), (Found{{"c.dat", 1}}));
    EXPECT_EQ(Find("??.txt", PATH_FIND_FILES), Found{});
    EXPECT_EQ(Find("*a*", PATH_FIND_FILES), (Found{{"a.txt", 1}, {"c.dat", 1}}));
    EXPECT_EQ(Find("sub", PATH_FIND_DIRECTORIES), (Found{{"sub", 2}}));
}

// A doubled star asks for recursion by itself, without the flag. With PATH_FIND_HIDDEN the search
// also enters hidden folders, and "f.txt" inside ".hdir" keeps kind 1 because the hidden bit goes
// by the entry's own name.
TEST_F(OsPathFind, Recursion) {
    Found all{{"B.TXT", 1}, {"a.txt", 1}, {"sub/d.txt", 1}, {"sub/sub2/e.txt", 1}};
    EXPECT_EQ(Find("*.txt", PATH_FIND_FILES | PATH_FIND_RECURSE), all);
    EXPECT_EQ(Find("**.txt", PATH_FIND_FILES), all);
    EXPECT_EQ(Find("*.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN | PATH_FIND_RECURSE), (Found{{".hdir/f.txt", 1},
                                                                                            {".hidden.txt", 5},
                                                                                            {"B.TXT", 1},
                                                                                            {"a.txt", 1},
                                                                                            {"sub/d.txt", 1},
                                                                                            {"sub/sub2/e.txt", 1}}));
    // Sub-folders are searched although the top holds no match.
    EXPECT_EQ(Find("e.txt", PATH_FIND_FILES | PATH_FIND_RECURSE), (Found{{"sub/sub2/e.txt", 1}}));
    // "loop" is listed like a folder but not entered; otherwise entries such as "loop/sub" would
    // be in the list as well.
    EXPECT_EQ(Find("*", PATH_FIND_DIRECTORIES | PATH_FIND_RECURSE), (Found{{"loop", 2}, {"sub", 2}, {"sub/sub2", 2}}));
}

TEST_F(OsPathFind, NoMatchAddsNothing) {
    CLogCapture log;
    TArray<PathFindEntry> results;
    // An entry put in beforehand, with a kind the search does not give, shows that a search adds
    // to the array and neither clears it nor touches what it holds.
    PathFindEntry* first = results.Push();
    first->kind = 99;
    PathFindFiles(&results, m_temp.FileW("*.zip").c_str(), PATH_FIND_FILES);
    EXPECT_EQ(results.Count(), 1u);
    EXPECT_EQ(OsGetLastError(), 2u);
    // A folder that is missing, or a file used as a folder, counts as no match: nothing is added
    // and nothing is logged.
    PathFindFiles(&results, m_temp.FileW("missing/*.txt").c_str(), PATH_FIND_FILES | PATH_FIND_RECURSE);
    PathFindFiles(&results, m_temp.FileW("a.txt/*").c_str(), PATH_FIND_FILES | PATH_FIND_RECURSE);
    EXPECT_EQ(results.Count(), 1u);
    EXPECT_EQ(results[0].kind, 99u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{});

    // Any other failure is logged.
    std::u16string tooLong = m_temp.PathW() + std::u16string(300, u'x') + u"/*";
    PathFindFiles(&results, tooLong.c_str(), PATH_FIND_FILES);
    EXPECT_EQ(results.Count(), 1u);
    // The low part of the code, 0x24, is 36, which is ENAMETOOLONG on Linux: a single name of 300
    // characters is more than the file system takes. The "2:" in front is the type of the log
    // line.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"2:PathFindFiles(" + A(tooLong) + ") failed 0x20000024"});
}

TEST_F(OsPathFind, PathsThatDoNotFitAreLeftOut) {
    // Makes the full path exactly MAX_PATH characters long, which leaves no place for the
    // terminator, so the entry is skipped. One character less fits exactly, and the second search
    // returns that file while the longer one is still beside it.
    std::string longName(MAX_PATH - strlen(m_temp.Path()), 'n');
    WriteFile(m_temp.File(longName.c_str()), "");
    EXPECT_EQ(Find("n*", PATH_FIND_FILES), Found{});
    longName.pop_back();
    WriteFile(m_temp.File(longName.c_str()), "");
    EXPECT_EQ(Find("n*", PATH_FIND_FILES), (Found{{longName, 1}}));
}

TEST_F(OsPathFind, EntryHoldsSizeAndWriteTime) {
    // 2001-01-01 00:00:00 UTC as a file time.
    timespec times[2] = {{978307200, 0}, {978307200, 5000000}};
    // The second entry of the array is the modification time. Its extra 5 ms differ from the
    // access time in the first entry, so a mix-up of the two would show.
    ASSERT_EQ(utimensat(AT_FDCWD, m_temp.File("a.txt").c_str(), times, 0), 0);
    TArray<PathFindEntry> results;
    PathFindFiles(&results, m_temp.FileW("a.txt").c_str(), PATH_FIND_FILES);
    ASSERT_EQ(results.Count(), 1u);
    EXPECT_EQ(results[0].size, 5u);
    // File times count steps of 100 ns from the start of 1601. The 5000000 ns set above are 50000
    // such steps, so the check also shows that fractions of a second are kept.
    EXPECT_EQ(results[0].lastWriteTime, 126227808000000000ull + 50000);
    EXPECT_EQ(std::u16string(results[0].path), m_temp.FileW("a.txt"));
}

// One ".." is written for each folder of the source below the common part, then the rest of the
// target. From "/a/b/c/" to "/a/x/" the common part is "/a", "b" and "c" give "../../", and "x/"
// follows. Whole names are compared, so "/a/b" and "/a/bc" share just "/a". Without
// PATH_RELATIVE_FOLDER the last part of the source is a file name and does not count.
TEST(OsPath, MakeRelative) {
    struct Case {
        unsigned fromFlags;
        const char16_t* from;
        const char16_t* to;
        unsigned result;
        const char16_t* expected;
    };
    const Case cases[] = {
        {PATH_RELATIVE_FOLDER, u"/a/b", u"/a/c/d.txt", 1, u"../c/d.txt"},
        {PATH_RELATIVE_FOLDER, u"/a/b/", u"/a/c/d.txt", 1, u"../c/d.txt"},
        {0, u"/a/b/file.txt", u"/a/c/d.txt", 1, u"../c/d.txt"},
        {0, u"/a/b/x.txt", u"/a/b/y.txt", 1, u"./y.txt"},
        {PATH_RELATIVE_FOLDER, u"/art", u"/art/m/x.mat", 1, u"./m/x.mat"},
        {PATH_RELATIVE_FOLDER, u"/art/", u"/art/m/x.mat", 1, u"./m/x.mat"},
        {PATH_RELATIVE_FOLDER, u"/a/b", u"/a/bc", 1, u"../bc"},
        {PATH_RELATIVE_FOLDER, u"/a/b/c/", u"/a/b", 1, u".."},
        {PATH_RELATIVE_FOLDER, u"/a/b/c/", u"/a/b/", 1, u".."},
        {PATH_RELATIVE_FOLDER, u"/a/b/c/", u"/a/x/", 1, u"../../x/"},
        {PATH_RELATIVE_FOLDER, u"/a/b", u"/a/b", 1, u"."},
        {PATH_RELATIVE_FOLDER, u"/x/y", u"/z", 1, u"../../z"},
        {PATH_RELATIVE_FOLDER, u"\\a\\b", u"/a/c\\d.txt", 1, u"../c/d.txt"},
        {PATH_RELATIVE_FOLDER, u"/a/B", u"/a/b/x", 1, u"../b/x"}, // names are case-sensitive
        {PATH_RELATIVE_FOLDER, u"rel/a", u"/rel/a/x", 0, u""},    // nothing in common
        {PATH_RELATIVE_FOLDER, u"/a", u"", 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(A(c.from) + " -> " + A(c.to));
        // Filled beforehand so that the rows with result 0 prove the buffer is emptied on failure.
        char16_t dst[MAX_PATH] = u"junk";
        EXPECT_EQ(PathMakeRelative(dst, c.fromFlags, c.from, 0, c.to, arrsize(dst)), c.result);
        EXPECT_EQ(std::u16string(dst), c.expected);
    }
    char16_t small[6];
    // "../c/d.txt" needs 11 characters with its terminator, and the buffer has 6.
    EXPECT_EQ(PathMakeRelative(small, PATH_RELATIVE_FOLDER, u"/a/b", 0, u"/a/c/d.txt", arrsize(small)), 0u);
    EXPECT_EQ(small[0], 0);
}

// Moves the whole process into the program's folder, so the old folder is noted first and entered
// again at the end; otherwise later tests that use relative paths would start from another place.
TEST(OsPath, CurrentFolderToProgramDir) {
    char before[4096];
    ASSERT_TRUE(getcwd(before, sizeof before));
    PathSetCurrentToProgramDir();
    char16_t current[MAX_PATH];
    unsigned length = OsGetCurrentDirectory(arrsize(current), current);
    char16_t program[MAX_PATH];
    PathGetProgramDir(program, arrsize(program));
    // The current folder comes without a closing slash and the program folder with one.
    EXPECT_EQ(std::u16string(current) + u"/", std::u16string(program));
    char16_t small[2];
    // When the buffer is too small the result is the size needed, terminator included, so it is
    // one more than the length returned on success.
    EXPECT_EQ(OsGetCurrentDirectory(arrsize(small), small), length + 1);
    ASSERT_EQ(chdir(before), 0);
}

TEST(OsPath, ModulePaths) {
    char16_t program[MAX_PATH];
    char16_t instance[MAX_PATH];
    EXPECT_GT(PathGetProgramPath(program, arrsize(program)), 0u);
    EXPECT_EQ(PathGetInstancePath(instance, arrsize(instance)), StrLen(program));
    EXPECT_EQ(std::u16string(instance), std::u16string(program));
    EXPECT_EQ(OsGetInstance(), nullptr);
    // Only the program's own module is known.
    CLogCapture log;
    int dummy;
    // The address of a local variable serves as a module that cannot be known. The call fails,
    // empties the buffer that still held the program path, and logs a line.
    EXPECT_EQ(PathGetModulePath(&dummy, program, arrsize(program)), 0u);
    EXPECT_EQ(program[0], 0);
    char16_t small[4] = u"abc";
    EXPECT_EQ(PathGetProgramPath(small, arrsize(small)), 0u);
    EXPECT_EQ(small[0], 0);
    // The low parts are Linux error numbers: 0x16 is 22, EINVAL, for the unknown module, and 0x24
    // is 36, ENAMETOOLONG, for the buffer of four characters.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"2:GetModuleName() failed 0x20000016",
                                                     "2:GetFullPathName() failed 0x20000024"}));
}

// Each statement runs in a child process that must die, and the pattern is matched against what it
// prints, here the text of the failed condition. Changing the wording of a condition in the code
// therefore breaks the line that names it.
TEST(OsPathDeathTest, MisuseIsFatal) {
    char16_t buffer[MAX_PATH] = u"a/b";
    char16_t other[MAX_PATH];
    EXPECT_DEATH(PathMake(nullptr, 10, nullptr, u"a", nullptr, nullptr), "path");
    // Joining and splitting may not write over their own input, unlike PathFromString, which
    // accepts one buffer for both.
    EXPECT_DEATH(PathMake(buffer, arrsize(buffer), nullptr, buffer, nullptr, nullptr), "path != dir");
    EXPECT_DEATH(PathMake(buffer, arrsize(buffer), nullptr, nullptr, nullptr, buffer), "path != ext");
    // A drive that ends with a separator may not be followed by a folder. The brackets are escaped
    // because the pattern is a regular expression.
    EXPECT_DEATH(PathMake(other, arrsize(other), u"c/", u"a", nullptr, nullptr), "!IsSlash\\(path\\[-1\\]\\)");
    EXPECT_DEATH(PathSplit(buffer, nullptr, nullptr, buffer, nullptr), "path != fname");
    EXPECT_DEATH(PathFromString(nullptr, u"a", 10), "dst");
    EXPECT_DEATH(PathFromString(other, nullptr, 10), "src");
    EXPECT_DEATH(PathFromString(other, u"a", 0), "dstChars");
    EXPECT_DEATH(PathFromStringInDir(other, u"a", 10, nullptr), "baseDir");
    EXPECT_DEATH(PathIsRelative(nullptr), "src");
    EXPECT_DEATH(PathFindFilename((const char16_t*)nullptr), "path");
    EXPECT_DEATH(PathMakeRelative(other, 0, nullptr, 0, u"/a", 10), "from");
    EXPECT_DEATH(PathMakeRelative(other, 0, u"/a", 0, u"/b", 0), "dstChars");
    EXPECT_DEATH(PathGetTempDir(other, 0), "dstChars");
    EXPECT_DEATH(OsGetPersonalFolder(other, 100), "chars>=MAX_PATH");
    EXPECT_DEATH(OsSetCurrentDirectory(nullptr), "dir");
}

// Shares are enforced between opens within one process too, and a refused open leaves error 5. A
// share lasts until its descriptor is closed, so the closing calls are steps of the test and not
// just tidying up.
TEST(OsAnsi, CreateFileSharing) {
    CTempDir temp;
    std::u16string path = temp.FileW("shared.bin");
    int writer = OsCreateFile(path.c_str(), OS_ACCESS_READ | OS_ACCESS_WRITE, 0, OS_OPEN_ALWAYS, 0);
    ASSERT_NE(writer, OS_INVALID_FILE);
    // An exclusive open keeps out every other open.
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_ACCESS_READ, OS_SHARE_READ, OS_OPEN_EXISTING, 0), OS_INVALID_FILE);
    EXPECT_EQ(OsGetLastError(), 5u);
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_ACCESS_WRITE, 0, OS_OPEN_EXISTING, 0), OS_INVALID_FILE);
    close(writer);

    // Readers that share reading meet; a writer waits for them all.
    int reader1 = OsCreateFile(path.c_str(), OS_ACCESS_READ, OS_SHARE_READ, OS_OPEN_EXISTING, 0);
    int reader2 = OsCreateFile(path.c_str(), OS_ACCESS_READ, OS_SHARE_READ, OS_OPEN_EXISTING, 0);
    ASSERT_NE(reader1, OS_INVALID_FILE);
    ASSERT_NE(reader2, OS_INVALID_FILE);
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_ACCESS_WRITE, 0, OS_OPEN_EXISTING, 0), OS_INVALID_FILE);
    EXPECT_EQ(OsGetLastError(), 5u);
    close(reader1);
    // One reader is still open, so the writer is refused again; it gets in after the second close.
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_ACCESS_WRITE, 0, OS_OPEN_EXISTING, 0), OS_INVALID_FILE);
    close(reader2);
    int again = OsCreateFile(path.c_str(), OS_ACCESS_WRITE, 0, OS_OPEN_EXISTING, OS_FILE_FLAG_NO_BUFFERING);
    EXPECT_NE(again, OS_INVALID_FILE);
    close(again);
}

// Goes through the ways to open a file: existing ones alone, new ones alone, open or create with
// the contents kept, and create with the contents dropped. The three bytes written first make the
// last two distinguishable by size.
TEST(OsAnsi, CreateFileDispositions) {
    CTempDir temp;
    std::u16string path = temp.FileW("f.txt");
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_ACCESS_READ, OS_SHARE_READ, OS_OPEN_EXISTING, 0), OS_INVALID_FILE);
    EXPECT_EQ(OsGetLastError(), 2u);
    int file = OsCreateFile(path.c_str(), OS_ACCESS_WRITE, 0, OS_CREATE_NEW, 0);
    ASSERT_NE(file, OS_INVALID_FILE);
    ASSERT_EQ(write(file, "abc", 3), 3);
    close(file);
    EXPECT_EQ(OsCreateFile(path.c_str(), OS_ACCESS_WRITE, 0, OS_CREATE_NEW, 0), OS_INVALID_FILE);
    EXPECT_EQ(OsGetLastError(), 4u);

    file = OsCreateFile(path.c_str(), OS_ACCESS_WRITE, 0, OS_OPEN_ALWAYS, 0);
    struct stat st;
    ASSERT_EQ(fstat(file, &st), 0);
    EXPECT_EQ(st.st_size, 3); // kept
    close(file);
    file = OsCreateFile(path.c_str(), OS_ACCESS_WRITE, 0, OS_CREATE_ALWAYS, 0);
    ASSERT_EQ(fstat(file, &st), 0);
    EXPECT_EQ(st.st_size, 0); // emptied
    close(file);

    // A folder cannot be opened as a file, even for reading.
    EXPECT_EQ(OsCreateFile(temp.PathW(), OS_ACCESS_READ, OS_SHARE_READ, OS_OPEN_EXISTING, 0), OS_INVALID_FILE);
    EXPECT_EQ(OsGetLastError(), 4u);
    std::u16string tooLong = temp.PathW() + std::u16string(300, u'x');
    EXPECT_EQ(OsCreateFile(tooLong.c_str(), OS_ACCESS_READ, OS_SHARE_READ, OS_OPEN_EXISTING, 0), OS_INVALID_FILE);
}

TEST(OsAnsi, MoveAttributesAndFolders) {
    CTempDir temp;
    WriteFile(temp.File("a"), "1");
    WriteFile(temp.File("b"), "2");
    // A plain rename would replace the target on Linux, so this call has to refuse it; error 4 is
    // also the code for EEXIST.
    EXPECT_FALSE(OsMoveFile(temp.FileW("a").c_str(), temp.FileW("b").c_str())); // never replaces
    EXPECT_EQ(OsGetLastError(), 4u);
    EXPECT_TRUE(OsMoveFile(temp.FileW("a").c_str(), temp.FileW("c").c_str()));
    EXPECT_FALSE(Exists(temp.File("a")));

    EXPECT_EQ(OsGetFileAttributes(temp.FileW("c").c_str()), (unsigned)OS_FILE_ATTR_NORMAL);
    EXPECT_TRUE(OsSetFileAttributes(temp.FileW("c").c_str(), OS_FILE_ATTR_READONLY));
    EXPECT_EQ(OsGetFileAttributes(temp.FileW("c").c_str()), (unsigned)OS_FILE_ATTR_READONLY);
    EXPECT_TRUE(OsSetFileAttributes(temp.FileW("c").c_str(), OS_FILE_ATTR_NORMAL));
    EXPECT_EQ(OsGetFileAttributes(temp.FileW("c").c_str()), (unsigned)OS_FILE_ATTR_NORMAL);
    EXPECT_EQ(OsGetFileAttributes(temp.FileW("none").c_str()), (unsigned)OS_FILE_ATTR_INVALID);

    EXPECT_TRUE(OsCreateDirectory(temp.FileW(".d").c_str()));
    // Hidden goes by the leading dot of the name asked for. The link "l" below leads to ".d" and
    // reports a folder and a link, but not hidden.
    EXPECT_EQ(OsGetFileAttributes(temp.FileW(".d").c_str()), (unsigned)(OS_FILE_ATTR_DIRECTORY | OS_FILE_ATTR_HIDDEN));
    ASSERT_EQ(symlink(".d", temp.File("l").c_str()), 0);
    EXPECT_EQ(OsGetFileAttributes(temp.FileW("l").c_str()),
              (unsigned)(OS_FILE_ATTR_DIRECTORY | OS_FILE_ATTR_REPARSE_POINT));
    EXPECT_FALSE(OsCreateDirectory(temp.FileW(".d").c_str()));
    // The folder goes first, which leaves the link without a target; the deletion below must then
    // act on the link itself.
    EXPECT_TRUE(OsRemoveDirectory(temp.FileW(".d").c_str()));
    EXPECT_FALSE(OsRemoveDirectory(temp.FileW(".d").c_str()));
    EXPECT_TRUE(OsDeleteFile(temp.FileW("l").c_str()));

    EXPECT_GT(OsGetDiskFreeSpace(temp.PathW()), 0u);
    EXPECT_EQ(OsGetDiskFreeSpace(temp.FileW("none").c_str()), 0u);
}

TEST(OsAnsi, FindWalksOneFolderInNameOrder) {
    CTempDir temp;
    for (const char* name : {"b.txt", "A.txt", "a.txt", "c.log"})
        WriteFile(temp.File(name), "");
    OsFindData data;
    // The first match is already in data when the handle comes back, so it is stored before the
    // loop asks for more. Names come without their folder and in byte order, capitals first. With
    // no match the handle is null and there is nothing to close.
    OsFind* find = OsFindFirstFile(temp.FileW("*.txt").c_str(), &data);
    ASSERT_NE(find, nullptr);
    std::vector<std::string> names{A(data.name)};
    while (OsFindNextFile(find, &data))
        names.push_back(A(data.name));
    OsFindClose(find);
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "a.txt", "b.txt"}));
    EXPECT_EQ(OsFindFirstFile(temp.FileW("*.zip").c_str(), &data), nullptr);
    EXPECT_EQ(OsGetLastError(), 2u);
}

// Several system errors share one code, so a code cannot be turned back into its errno. An error
// outside the groups keeps its own number, combined with OS_ERROR_OTHER, as ENOSPC shows.
TEST(OsError, CodesAndTexts) {
    struct Case {
        int error;
        unsigned code;
    };
    const Case cases[] = {
        {0, 0},
        {ENOENT, 2},
        {ENOTDIR, 3},
        {EHOSTUNREACH, 3},
        {EACCES, 4},
        {EEXIST, 4},
        {EROFS, 4},
        {EBUSY, 5},
        {ETXTBSY, 5},
        {ENOMEM, OS_ERROR_NO_RESOURCES},
        {EAGAIN, OS_ERROR_NO_RESOURCES},
        {ENOSPC, OS_ERROR_OTHER | ENOSPC},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OsErrorFromErrno(c.error), c.code) << c.error;

    // Even a code that belongs to no group, such as 12345, must give some text, and on one line so
    // that it can stand inside a log message.
    for (unsigned code : {2u, 3u, 4u, 5u, OS_ERROR_NO_RESOURCES, OS_ERROR_OTHER | ENOSPC, 12345u}) {
        char16_t text[64];
        OsFormatError(code, arrsize(text), text);
        EXPECT_GT(StrLen(text), 0u) << code;
        EXPECT_EQ(StrChr(text, u'\n'), nullptr);
    }
    char16_t text[64];
    OsFormatError(2, arrsize(text), text);
    EXPECT_EQ(std::u16string(text), u"No such file or directory");
}

} // namespace os_path_test
