/*
 * Keeps the install values under one registry key, and installs or uninstalls the program from a
 * single list of tasks. InSetRegistryFolder must run first: it sets the key path and the localized
 * game name that the rest builds on. InRunInstall and InUninstall both call BuildTaskList; the
 * first runs Do from the head, the second Undo from the tail, so uninstalling works from a rebuilt
 * list and not from a record of what was done. A scope value, machine or user, decides through
 * Admitted which tasks take part.
 */
#include <unistd.h>

#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/Linux/Install/InstallLocal.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Platform/MessageBox/MsgBox.h"

using namespace IInstall;

static char16_t s_registryFolder[MAX_PATH];
#ifdef VANDREL_TEST_HOOKS
static char16_t s_installPathForTest[MAX_PATH];
static bool s_installPathSetForTest;
#endif

namespace {

constexpr const char16_t* IN_UNINSTALL_KEY = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Where the value was found: TASK_USER or TASK_MACHINE (the current user is asked first); 0 when absent.
unsigned ReadString(const char16_t* value, char16_t* dst, unsigned chars) {
    ASSERT(s_registryFolder[0]);
    dst[0] = 0;
    // The two arrays run in parallel and must keep the same order. An empty string counts as
    // absent, so the search then goes on to the machine.
    const HOsRegKey roots[] = {OS_REG_CURRENT_USER, OS_REG_LOCAL_MACHINE};
    const unsigned scopes[] = {TASK_USER, TASK_MACHINE};
    for (unsigned i = 0; i < arrsize(roots); ++i) {
        HOsRegKey key = OsRegOpenKey(roots[i], s_registryFolder, OS_REG_ACCESS_READ);
        OsRegReadString(key, value, chars, dst);
        OsRegClose(key);
        if (dst[0]) return scopes[i];
    }
    return 0;
}

// A message box with installer text index, captioned with the game name.
void ShowText(uint32_t owner, unsigned index, unsigned style) {
    char16_t text[1024];
    char16_t caption[MAX_PATH];
    InStrGetW(index, arrsize(text), text);
    InStrGetW(0, arrsize(caption), caption);
    MsgBoxShow(owner, text, caption, style);
}

HOsRegKey ScopeRoot(unsigned scope) {
    return scope == TASK_MACHINE ? OS_REG_LOCAL_MACHINE : OS_REG_CURRENT_USER;
}

// The key of the install values in the scope where a valid "Path" was found; null without one.
HOsRegKey OpenInstallKey() {
    char16_t path[MAX_PATH];
    char16_t full[MAX_PATH];
    unsigned scope = ReadString(u"Path", path, MAX_PATH);
    // A recorded path that PathFromString refuses counts as no installation.
    if (!scope || !PathFromString(full, path, MAX_PATH)) return nullptr;
    return OsRegOpenKey(ScopeRoot(scope), s_registryFolder, OS_REG_ACCESS_WRITE);
}

// The list owns the task from here on; DestroyTaskList frees it.
void AddTask(InTaskList* list, InTask* task) {
    list->Link(task, LIST_LINK_BEFORE, nullptr);
}

// The machine task must come before its user twin. When it succeeds, the scope is settled and
// RunTasks skips the twin; when it fails with no scope settled yet, the twin is the next task and
// takes over.
void AddRegTasks(InTaskList* list, const char16_t* keyPath, const char16_t* value, const char16_t* text) {
    AddTask(list, new InTaskRegString(TASK_MACHINE, OS_REG_LOCAL_MACHINE, keyPath, value, text));
    AddTask(list, new InTaskRegString(TASK_USER, OS_REG_CURRENT_USER, keyPath, value, text));
}

// Runs the tasks with the scope rule; on failure undoes what was done and answers false.
bool RunTasks(InTaskList* list) {
    unsigned scope = 0;
    for (InTask* task = list->Head(); task; task = list->Next(task)) {
        if (!Admitted(scope, task->m_flags)) continue;
        unsigned taskScope = task->m_flags & TASK_SCOPES;
        if (task->Do()) {
            scope |= taskScope;
            continue;
        }
        // Only an unsettled scope can switch. If the first machine key fails, scope goes from 0 to
        // TASK_USER (2) and the install goes on; if a machine task fails once scope is
        // TASK_MACHINE (1), the install fails unless the task is optional.
        if (taskScope && !(scope & TASK_SCOPES)) {
            // No rights for the machine: go on for the current user only (and the other way round).
            scope |= taskScope == TASK_MACHINE ? TASK_USER : TASK_MACHINE;
            continue;
        }
        if (task->m_flags & TASK_OPTIONAL) continue;
        // The failed task is included, which is why the executable, shortcut and registry tasks
        // blank their path when Do fails. Tasks skipped for their scope must stay out: a registry
        // task that never ran still has m_keyExisted false, so its Undo would delete a key that it
        // did not create.
        for (InTask* undo = task; undo; undo = list->Prev(undo)) {
            if (Admitted(scope, undo->m_flags)) undo->Undo();
        }
        return false;
    }
    return true;
}

} // namespace

const char16_t* IInstall::RegistryFolder() {
    return s_registryFolder;
}

// The GUID names the game to Game Explorer, which this host does not have.
void InSetRegistryFolder(const char* const* texts, const uint8_t*) {
    // May run only once, as a second call would move the key away from values already read or
    // written.
    ASSERT(!s_registryFolder[0]);
    SetTexts(texts);
    StrPrintf(s_registryFolder, MAX_PATH, u"Software\\Quillmere\\%s", ProductGetName());
}

#ifdef VANDREL_TEST_HOOKS
void InSetInstallPathForTest(const char16_t* path) {
    StrCopy(s_installPathForTest, path, MAX_PATH);
    s_installPathSetForTest = path[0] != 0;
}
#endif

unsigned InGetInstallPath(unsigned chars, char16_t* dst) {
    char16_t path[MAX_PATH];
#ifdef VANDREL_TEST_HOOKS
    // With the hooks, ReadString below is the else branch; without them it is a plain statement
    // that always runs.
    if (s_installPathSetForTest)
        StrCopy(path, s_installPathForTest, MAX_PATH);
    else
#endif
        ReadString(u"Path", path, MAX_PATH);
    if (!path[0] || !PathFromString(dst, path, chars)) {
        dst[0] = 0;
        return 0;
    }
    return 1;
}

void InGetCdValue(char16_t* dst, unsigned chars) {
    ReadString(u"CD", dst, chars);
}

// Presence decides here, not the value, so a stored 0 is a valid answer and ends the search. A
// stored 0xFFFFFFFF comes back as -1 and looks the same as an absent value.
int InGetTerritory() {
    ASSERT(s_registryFolder[0]);
    const HOsRegKey roots[] = {OS_REG_CURRENT_USER, OS_REG_LOCAL_MACHINE};
    for (HOsRegKey root : roots) {
        HOsRegKey key = OsRegOpenKey(root, s_registryFolder, OS_REG_ACCESS_READ);
        uint32_t territory;
        unsigned found = OsRegReadDword(key, u"Territory", &territory);
        OsRegClose(key);
        if (found) return (int)territory;
    }
    return -1;
}

void InSetTerritory(int territory) {
    HOsRegKey key = OpenInstallKey();
    OsRegWriteDword(key, u"Territory", (uint32_t)territory);
    OsRegClose(key);
}

// Each chapter has a value of its own: 3 writes "1" under the name "Chapter 3" and leaves the
// other chapters' values alone.
void InSetChapter(int chapter) {
    HOsRegKey key = OpenInstallKey();
    char16_t name[32];
    StrPrintf(name, arrsize(name), u"%s %d", u"Chapter", chapter);
    OsRegWriteString(key, name, u"1");
    OsRegClose(key);
}

void InGetUserDataPath(char16_t* userDataPath, unsigned chars) {
    ASSERT(userDataPath);
    ASSERT(chars);
    char16_t personal[MAX_PATH];
    if (!PathGetPersonalDir(personal, MAX_PATH)) {
        userDataPath[0] = 0;
        return;
    }
    PathAddFilename(userDataPath, chars, personal, IInStrGetLocalizedGameName());
}

// Elevation is never available here: the program may install when it can write the machine scope, which
// lives beside the executable.
unsigned InCheckAdminRights() {
    char16_t dir[MAX_PATH];
    // A UTF-16 unit takes at most three bytes in UTF-8 (a surrogate pair takes four for two
    // units), so three per unit is enough.
    char dirUtf8[MAX_PATH * 3];
    PathGetProgramDir(dir, MAX_PATH);
    StrToUtf8(dirUtf8, sizeof dirUtf8, dir);
    if (!access(dirUtf8, W_OK)) return 1;
    ShowText(0, 5, MSGBOX_ICON_ERROR);
    return 0;
}

// InCheckAdminRights never asks for a re-run.
void InRunElevatedIfRequested() {}

// Uninstalling finds its files and keys only through the paths computed here. After a change to a
// name or a row, it no longer reaches what an earlier install created under the old one.
void IInstall::BuildTaskList(InTaskList* list, const char16_t* exePath, const char16_t* writtenPath, const void* data,
                             unsigned bytes) {
    char16_t folder[MAX_PATH];
    char16_t program[MAX_PATH];
    char16_t text[MAX_PATH];
    PathRemoveFilename(folder, MAX_PATH, exePath);
    PathGetProgramPath(program, MAX_PATH);
    const char16_t* gameName = IInStrGetLocalizedGameName();

    AddTask(list, new InTaskFolder(0, folder));
    AddTask(list, new InTaskExecutable(0, data, bytes, writtenPath));
    AddRegTasks(list, u"Software\\Quillmere\\", u"", u"");
    // The final path is recorded even when the image is first written beside it under another
    // name.
    AddRegTasks(list, s_registryFolder, u"Path", exePath);
    AddRegTasks(list, s_registryFolder, u"Src", program);
    // Game Explorer and Media Center are Windows components: this host has neither.

    struct ShortcutRow {
        unsigned folder;
        unsigned flags;
        bool productFolder; // with the internet shortcuts
    };
    // InGetShellFolder gives the common and the user folder of each pair the same path here, so
    // both rows of a pair name the same files. The scope rule lets only one of them run. All are
    // optional: a shortcut that cannot be written does not fail the install.
    const ShortcutRow rows[] = {
        {IN_FOLDER_COMMON_PROGRAMS, TASK_MACHINE | TASK_OPTIONAL, true},
        {IN_FOLDER_PROGRAMS, TASK_USER | TASK_OPTIONAL, true},
        {IN_FOLDER_COMMON_DESKTOP, TASK_MACHINE | TASK_OPTIONAL | TASK_NOTIFY_SHELL, false},
        {IN_FOLDER_DESKTOP, TASK_USER | TASK_OPTIONAL | TASK_NOTIFY_SHELL, false},
    };
    for (const ShortcutRow& row : rows) {
        char16_t shortcuts[MAX_PATH];
        // The folder is created while the list is being built, before any task runs. A row without
        // a folder, such as a missing desktop, adds no tasks.
        if (!InGetShellFolder(row.folder | IN_FOLDER_CREATE, MAX_PATH, shortcuts)) continue;
        if (row.productFolder) PathAddFilename(shortcuts, MAX_PATH, shortcuts, gameName);
        AddTask(list, new InTaskShortcutFolder(row.flags, shortcuts));
        AddTask(list, new InTaskShortcut(row.flags, shortcuts, gameName, exePath, nullptr));
        if (!row.productFolder) continue;
        char16_t name[MAX_PATH];
        // Texts 9 and 10 name the links, 11 and 12 are their addresses. The 8-bit argument selects
        // the link constructor.
        InStrGetW(9, MAX_PATH, name);
        AddTask(list, new InTaskShortcut(row.flags, shortcuts, name, InStrGet(11)));
        InStrGetW(10, MAX_PATH, name);
        AddTask(list, new InTaskShortcut(row.flags, shortcuts, name, InStrGet(12)));
    }

    char16_t uninstallKey[MAX_PATH];
    StrPrintf(uninstallKey, MAX_PATH, u"%s%s", IN_UNINSTALL_KEY, ProductGetName());
    AddRegTasks(list, uninstallKey, u"", u"");
    AddRegTasks(list, uninstallKey, u"DisplayName", gameName);
    // The quotes keep a path with spaces in one argument: "/opt/My Game/game" -uninstall.
    StrPrintf(text, MAX_PATH, u"\"%s\" -uninstall", exePath);
    AddRegTasks(list, uninstallKey, u"UninstallString", text);

    if (bytes) return;
    char16_t pattern[MAX_PATH];
    PathSetExtension(pattern, MAX_PATH, exePath, u".dat");
    AddTask(list, new InTaskDeleteFiles(0, pattern));
    PathSetExtension(text, MAX_PATH, pattern, u".tmp");
    AddTask(list, new InTaskDeleteFiles(0, text));
    PathAddFilename(pattern, MAX_PATH, folder, u"*.log");
    AddTask(list, new InTaskDeleteFiles(0, pattern));
}

// The task's destructor unlinks it, so Head moves on and the loop ends. Nothing is undone here.
void IInstall::DestroyTaskList(InTaskList* list) {
    while (InTask* task = list->Head())
        delete task;
}

unsigned InRunInstall(const void* data, unsigned bytes, const char16_t* exePath, bool image) {
    ASSERT(s_registryFolder[0]);
    char16_t program[MAX_PATH];
    char16_t fullExe[MAX_PATH];
    char16_t writtenPath[MAX_PATH];
    PathGetProgramPath(program, MAX_PATH);
    // Compared in full form, so another spelling of the running program's path is still
    // recognized.
    PathFromString(fullExe, exePath, MAX_PATH);
    // The running program cannot be overwritten: its new image goes beside it.
    if (!StrCmp(program, fullExe))
        PathSetExtension(writtenPath, MAX_PATH, exePath, u".tmp");
    else
        StrCopy(writtenPath, exePath, MAX_PATH);

    InTaskList list;
    // The tasks keep the data pointer, so the data must stay valid until they have run.
    BuildTaskList(&list, exePath, writtenPath, data, bytes);
    bool installed = RunTasks(&list);
    DestroyTaskList(&list);
    if (!installed) return 0;
    OsPatchInstall(data, bytes, writtenPath, image);
    return 1;
}

void InUninstall() {
    char16_t path[MAX_PATH];
    char16_t full[MAX_PATH];
    // Read before any task is undone, because the registry tasks delete the key that holds the
    // path.
    unsigned scope = ReadString(u"Path", path, MAX_PATH);
    if (!scope || !PathFromString(full, path, MAX_PATH)) return;

    InTaskList list;
    BuildTaskList(&list, full, full, nullptr, 0);
    // Backwards, so that the files go before the folder that holds them. Tasks without a scope are
    // undone in either case.
    for (InTask* task = list.Tail(); task; task = list.Prev(task)) {
        if (Admitted(scope, task->m_flags)) task->Undo();
    }
    DestroyTaskList(&list);
    // The tasks covered one scope only; this removes the install key from both, along with values
    // no task wrote, such as the territory and the chapters.
    OsRegDeleteKey(OS_REG_LOCAL_MACHINE, s_registryFolder);
    OsRegDeleteKey(OS_REG_CURRENT_USER, s_registryFolder);
    ShowText(OsWindowGetMain(), 14, MSGBOX_OK);
}
