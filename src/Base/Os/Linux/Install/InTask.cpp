/*
 * Carries out the single steps of an installation, each as a task whose Do makes a change and
 * whose Undo takes it back. Do notes what it changed in the task's own fields, and Undo reads
 * them. Undo also has to work on a task whose Do never ran, because uninstalling builds new tasks
 * and only undoes them. Helpers above the tasks escape desktop-entry text and walk folder paths
 * upwards.
 */
#include <cerrno>

#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/Linux/Install/InstallLocal.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"

using namespace IInstall;

namespace {

// A desktop-entry string: backslashes and line breaks escaped.
void AppendEntryString(TArray<char>* text, const char16_t* value) {
    char utf8[MAX_PATH * 4];
    char escaped[MAX_PATH * 8];
    StrToUtf8(utf8, sizeof utf8, value);
    unsigned length = 0;
    // Each round needs room for an escaped pair and the terminator; longer text is cut off.
    for (const char* p = utf8; *p && length < sizeof escaped - 3; ++p) {
        char escape = *p == '\\' ? '\\' : *p == '\n' ? 'n' : *p == '\r' ? 'r' : *p == '\t' ? 't' : 0;
        if (escape) {
            escaped[length++] = '\\';
            escaped[length++] = escape;
        } else {
            escaped[length++] = *p;
        }
    }
    escaped[length] = 0;
    // Passed through "%s" so that a percent sign in the text is not taken as a format.
    StrArrayPrintfA(text, "%s", escaped);
}

// One quoted argument of an Exec line: inside quotes '"', '`', '$' and '\' take a backslash, and the
// string rule doubles every backslash again.
void AppendExecArgument(TArray<char>* text, const char16_t* argument) {
    // Room for every character of a MAX_PATH buffer to be doubled. For a$b the quoted form is
    // "a\$b", and the file gets "a\\$b".
    char16_t quoted[MAX_PATH * 2 + 3];
    unsigned length = 0;
    quoted[length++] = u'"';
    for (const char16_t* p = argument; *p && length < arrsize(quoted) - 3; ++p) {
        if (*p == u'"' || *p == u'`' || *p == u'$' || *p == u'\\') quoted[length++] = u'\\';
        quoted[length++] = *p;
    }
    quoted[length++] = u'"';
    quoted[length] = 0;
    AppendEntryString(text, quoted);
}

// The full path of a folder without trailing separators ("/" stays).
void FullFolder(char16_t* dst, const char16_t* path) {
    // ToParent and the length comparison in InTaskFolder::Undo rely on this form without trailing
    // separators.
    PathFromString(dst, path, MAX_PATH);
    unsigned length = StrLen(dst);
    while (length > 1 && dst[length - 1] == u'/')
        dst[--length] = 0;
}

// The folder one level up, in the same form; false at the root.
bool ToParent(char16_t* level) {
    // "/opt//games" becomes "/opt", "/opt" becomes "/", and "/" answers false, which ends the
    // callers' loops.
    char16_t* slash = StrChrR(level, u'/');
    if (!slash || !slash[1]) return false;
    while (slash > level && slash[-1] == u'/')
        --slash;
    slash[slash == level ? 1 : 0] = 0;
    return true;
}

} // namespace

InTaskFolder::InTaskFolder(unsigned flags, const char16_t* path) : InTask(flags) {
    StrCopy(m_path, path, MAX_PATH);
}

bool InTaskFolder::Do() {
    // The outermost missing level is what this task creates.
    char16_t level[MAX_PATH];
    FullFolder(level, m_path);
    // With only /opt present, /opt/games/quill is noted first, then /opt/games, and the loop stops
    // at /opt with m_created "/opt/games". If the whole path exists, m_created stays empty.
    while (level[0] && OsGetFileAttributes(level) == OS_FILE_ATTR_INVALID) {
        StrCopy(m_created, level, MAX_PATH);
        if (!ToParent(level)) break;
    }
    m_done = PathCreateDirectory(m_path, PATH_CREATE_PARENTS) == 0;
    return m_done;
}

void InTaskFolder::Undo() {
    // When uninstalling, Do never ran and m_created is empty, so it cannot tell which levels to
    // remove.
    if (!m_done) {
        PathDeleteDirectory(m_path, PATH_DELETE_PARENTS);
        return;
    }
    if (!m_created[0]) return;
    char16_t level[MAX_PATH];
    FullFolder(level, m_path);
    unsigned createdLength = StrLen(m_created);
    // For the same example the lengths are 16, 10 and 4 against 10: quill and games are removed,
    // /opt stays. A level that cannot be removed ends the loop.
    while (StrLen(level) >= createdLength && OsRemoveDirectory(level) && ToParent(level)) {
    }
}

InTaskExecutable::InTaskExecutable(unsigned flags, const void* data, unsigned bytes, const char16_t* path)
    : InTask(flags), m_data(data), m_bytes(bytes) {
    StrCopy(m_path, path, MAX_PATH);
}

bool InTaskExecutable::Do() {
    if (OsPatchWriteFile(m_path, m_data, m_bytes, 0)) return true;
    // The blank path tells Undo that there is no file of this task to delete.
    m_path[0] = 0;
    return false;
}

void InTaskExecutable::Undo() {
    // A running executable can be deleted here: its image stays until the program ends.
    if (m_path[0]) OsDeleteFile(m_path);
}

InTaskShortcut::InTaskShortcut(unsigned flags, const char16_t* folder, const char16_t* name, const char16_t* target,
                               const char16_t* arguments)
    : InTask(flags) {
    char16_t file[MAX_PATH];
    StrPrintf(file, MAX_PATH, u"%s.desktop", name);
    PathAddFilename(m_linkPath, MAX_PATH, folder, file);
    StrCopy(m_name, name, MAX_PATH);
    StrCopy(m_target, target, MAX_PATH);
    if (arguments) StrCopy(m_arguments, arguments, MAX_PATH);
}

// Only the pointer is kept, so the address text must outlive the task. A non-null m_url is what
// makes Do write a link.
InTaskShortcut::InTaskShortcut(unsigned flags, const char16_t* folder, const char16_t* name, const char* url)
    : InTaskShortcut(flags, folder, name, u"", nullptr) {
    m_url = url;
}

bool InTaskShortcut::Do() {
    TArray<char> text;
    StrArrayPrintfA(&text, "[Desktop Entry]\nType=%s\nName=", m_url ? "Link" : "Application");
    AppendEntryString(&text, m_name);
    if (m_url) {
        StrArrayPrintfA(&text, "\nURL=%s\n", m_url);
    } else {
        StrArrayPrintfA(&text, "\nExec=");
        AppendExecArgument(&text, m_target);
        // The arguments are not quoted as a whole, so they can hold several; quoting within them
        // is up to the caller.
        if (m_arguments[0]) {
            StrArrayPrintfA(&text, " ");
            AppendEntryString(&text, m_arguments);
        }
        StrArrayPrintfA(&text, "\n");
    }
    if (WriteTextFile(m_linkPath, text.Ptr())) return true;
    // The install goes on after a failed optional shortcut, and a later undo then passes over this
    // one.
    m_linkPath[0] = 0;
    return false;
}

void InTaskShortcut::Undo() {
    if (m_linkPath[0]) OsDeleteFile(m_linkPath);
}

InTaskRegString::InTaskRegString(unsigned flags, HOsRegKey root, const char16_t* keyPath, const char16_t* valueName,
                                 const char16_t* text)
    : InTask(flags), m_root(root) {
    StrCopy(m_keyPath, keyPath, MAX_PATH);
    StrCopy(m_valueName, valueName, arrsize(m_valueName));
    StrCopy(m_text, text, MAX_PATH);
}

// The key stays open from Do until here because Undo deletes the value through it.
InTaskRegString::~InTaskRegString() {
    OsRegClose(m_key);
}

bool InTaskRegString::Do() {
    // Has to be asked before OsRegCreateKey, after which the key would exist in any case.
    HOsRegKey existing = OsRegOpenKey(m_root, m_keyPath, OS_REG_ACCESS_READ);
    m_keyExisted = existing != nullptr;
    OsRegClose(existing);
    m_key = OsRegCreateKey(m_root, m_keyPath, OS_REG_ACCESS_ALL);
    if (!m_key) {
        m_keyPath[0] = 0;
        return false;
    }
    // An empty value name stands for a task that only creates the key.
    if (m_valueName[0]) WriteValue();
    return true;
}

void InTaskRegString::WriteValue() {
    OsRegWriteString(m_key, m_valueName, m_text);
}

InTaskRegNumber::InTaskRegNumber(unsigned flags, HOsRegKey root, const char16_t* keyPath, const char16_t* valueName,
                                 uint32_t number)
    : InTaskRegString(flags, root, keyPath, valueName, u""), m_number(number) {}

void InTaskRegNumber::WriteValue() {
    OsRegWriteDword(m_key, m_valueName, m_number);
}

// After "Path" creates the key, "Src" finds it existing. Undone in reverse, "Src" deletes just its
// value, then "Path" deletes its value and the key. When uninstalling, m_key is null and
// m_keyExisted false, so the whole key is deleted at once.
void InTaskRegString::Undo() {
    if (m_key && m_valueName[0]) OsRegDeleteValue(m_key, m_valueName);
    if (m_keyPath[0] && !m_keyExisted) OsRegDeleteKey(m_root, m_keyPath);
}

InTaskDeleteFiles::InTaskDeleteFiles(unsigned flags, const char16_t* pattern) : InTask(flags) {
    StrCopy(m_pattern, pattern, MAX_PATH);
}

// The pattern is matched only now, so files that the program wrote after the installation are
// found too.
void InTaskDeleteFiles::Undo() {
    TArray<PathFindEntry> found;
    PathFindFiles(&found, m_pattern, PATH_FIND_FILES);
    for (unsigned i = 0; i < found.Count(); ++i)
        OsDeleteFile(found[i].path);
}
