/*
 * Finds, asks for and checks the folder to install into. A folder is checked by really creating it
 * and writing a test file, after which the levels that were created are removed again; both the
 * default proposal and the user's choice go through this trial. The choice comes from a desktop
 * picker run as a child process, or from a folder dialog built here when no display or picker is
 * available. That dialog keeps its visible tree as a flat list of nodes and does not accept a
 * folder until InTestFolder passes it.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Base/Os/Linux/Install/InFolder.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsSpawn.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Platform/Dialog/Dlg.h"
#include "Platform/MessageBox/MsgBox.h"
#include "Platform/WinMsg/WinMsg.h"

namespace {

// Besides being returned for an empty name, this value selects the message text in InTestFolder.
constexpr unsigned IN_ERROR_INVALID_NAME = 3;
constexpr unsigned IN_ERROR_TEXT_CHARS = 256;
constexpr unsigned IN_MESSAGE_BYTES = 2048;
constexpr char16_t IN_TEMP_FILE[] = u"_temp$.dat";

#ifdef VANDREL_TEST_HOOKS
uint64_t s_testFreeBytes = UINT64_MAX;
void (*s_testDialogScript)(HDlg) = nullptr;
#endif

bool IsSlash(char16_t ch) {
    return ch == u'/' || ch == u'\\';
}

// Length of the part of the full path that exists now: the levels below it are the ones a test creates.
unsigned ExistingLength(const char16_t* full) {
    // The loop shortens its own copy, leaving the caller's path whole for creating the folder.
    char16_t level[MAX_PATH];
    StrCopy(level, full, MAX_PATH);
    unsigned length = StrLen(level);
    // For "/home/u/a/b" with only "/home/u" present, the cuts give "/home/u/a/" and then
    // "/home/u/", so the result is 8 with the slash included. It does not go below 1, which keeps
    // the root.
    while (length > 1 && OsGetFileAttributes(level) == OS_FILE_ATTR_INVALID) {
        while (length > 1 && IsSlash(level[length - 1]))
            --length;
        while (length > 1 && !IsSlash(level[length - 1]))
            --length;
        level[length] = 0;
    }
    return length;
}

// Removes the levels of the full path below its first existingLength characters while they are empty.
void RemoveCreated(const char16_t* full, unsigned existingLength) {
    char16_t level[MAX_PATH];
    StrCopy(level, full, MAX_PATH);
    unsigned length = StrLen(level);
    while (length > existingLength) {
        // A level that cannot be removed, for instance because something else was put in it, ends
        // the climb, since its parents are then not empty either.
        if (!OsRemoveDirectory(level)) return;
        // Cuts as ExistingLength does, so the lengths meet: from "/home/u/a/b" with 8 existing
        // characters, "b" and "a" are removed and "/home/u/" stays.
        while (length > existingLength && IsSlash(level[length - 1]))
            --length;
        while (length > existingLength && !IsSlash(level[length - 1]))
            --length;
        level[length] = 0;
    }
}

// 0 when the path (made full) can be created and written; else 3 for an empty name or the OS error. full gets
// the full path, existingLength how much of it existed before.
unsigned InMakeInstallFolder(unsigned chars, char16_t* path, char16_t (&full)[MAX_PATH], unsigned* existingLength) {
    // Callers clean up only when full is not empty, so it has to be empty on the returns that come
    // before anything is created.
    full[0] = 0;
    *existingLength = 0;
    if (!path[0]) return IN_ERROR_INVALID_NAME;
    // Cleared so that a failure that sets no error falls back to 3 instead of reporting one left
    // by an earlier call.
    errno = 0;
    if (!PathFromString(full, path, chars < MAX_PATH ? chars : MAX_PATH)) {
        unsigned error = OsGetLastError();
        return error ? error : IN_ERROR_INVALID_NAME;
    }
    // The test file's name must fit too, or it would be created somewhere else.
    if (StrLen(full) + 1 + StrLen(IN_TEMP_FILE) >= MAX_PATH) {
        // Emptied again because existingLength is still 0 here: a cleanup with that value would
        // treat the whole path as newly created.
        full[0] = 0;
        return OsErrorFromErrno(ENAMETOOLONG);
    }
    *existingLength = ExistingLength(full);
    // The existing length has to be measured before this call. When it fails halfway, full and the
    // length stay set, so the caller can remove the levels already made.
    if (unsigned error = PathCreateDirectory(full, PATH_CREATE_PARENTS | PATH_CREATE_OS_ERROR)) return error;
    char16_t temp[MAX_PATH];
    PathAddFilename(temp, MAX_PATH, full, IN_TEMP_FILE);
    // Creating a file shows that the folder can be written, which its mere existence does not. A
    // file of this name already there is replaced and then deleted.
    int file = OsCreateFile(temp, OS_ACCESS_WRITE, 0, OS_CREATE_ALWAYS, 0);
    if (file == OS_INVALID_FILE) return OsGetLastError();
    close(file);
    OsDeleteFile(temp);
    // The caller's path becomes the full path only on success; after an error it still holds what
    // was entered.
    StrCopy(path, full, chars);
    return 0;
}

bool InTryDefaultFolder(const char16_t* folder) {
    if (!folder[0]) return false;
    char16_t path[MAX_PATH];
    PathAddFilename(path, MAX_PATH, folder, IInStrGetLocalizedGameName());
    char16_t full[MAX_PATH];
    unsigned existing;
    unsigned result = InMakeInstallFolder(MAX_PATH, path, full, &existing);
    // Runs after a failed trial too, since parents may have been created before the error. Only
    // the answer remains, not the folder.
    if (full[0]) RemoveCreated(full, existing);
    return result == 0;
}

// Program files: "~/.local/opt"; empty without a home folder.
void ProgramFilesFolder(char16_t (&folder)[MAX_PATH]) {
    folder[0] = 0;
    const char* home = getenv("HOME");
    // A relative HOME would make the result depend on the current folder, so it counts as none.
    if (!home || home[0] != '/') return;
    char16_t homeW[MAX_PATH];
    StrFromUtf8(homeW, MAX_PATH, home);
    PathAddFilename(folder, MAX_PATH, homeW, u".local/opt");
}

// MISSING covers a picker that could not be started, did not exit normally or gave no usable
// answer; it makes InChooseFolder try the next way, while CANCELLED ends the choice.
enum : unsigned { IN_PICKER_CHOSEN, IN_PICKER_CANCELLED, IN_PICKER_MISSING };

// Runs a desktop folder picker and reads the chosen folder from its output.
unsigned RunPicker(char* const* argv, char (&chosen)[MAX_PATH * 3]) {
    OsChild child;
    if (OsSpawnPiped(argv, 0, &child)) return IN_PICKER_MISSING;
    // The picker is sent nothing, so its input ends at once.
    close(child.input);
    // Both streams are read as they come: its warnings are of no interest, but a full or closed pipe would stop
    // it before it answers.
    size_t used = 0;
    pollfd fds[2] = {{child.output, POLLIN, 0}, {child.error, POLLIN, 0}};
    // A finished stream has its descriptor set to -1, which poll ignores; the loop ends when both
    // are finished.
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || !fd.revents) continue;
            char discard[4096];
            // Only the output stream is kept, and one byte stays free for the terminator. Once the
            // buffer is full, further output goes to discard, so the picker can still finish
            // writing.
            bool keep = &fd == &fds[0] && used < sizeof chosen - 1;
            ssize_t got =
                keep ? read(fd.fd, chosen + used, sizeof chosen - 1 - used) : read(fd.fd, discard, sizeof discard);
            if (got > 0 && keep) used += (size_t)got;
            // A read of 0 means the picker closed the stream. An interrupted read leaves it open
            // for the next round.
            if (got == 0 || (got < 0 && errno != EINTR)) {
                close(fd.fd);
                fd.fd = -1;
            }
        }
    }
    // Closes what is still open when poll itself failed; after a normal end both are already -1.
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    chosen[used] = 0;
    int status = 0;
    // Waiting collects the child so that it does not remain as a zombie; a signal only restarts
    // the wait.
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The pickers end the path with a line break, which would otherwise become part of the folder
    // name.
    while (used && (chosen[used - 1] == '\n' || chosen[used - 1] == '\r'))
        chosen[--used] = 0;
    if (!WIFEXITED(status)) return IN_PICKER_MISSING;
    // Both pickers exit with 1 when the user cancels. Other nonzero codes count as a picker that
    // does not work.
    if (WEXITSTATUS(status) == 1) return IN_PICKER_CANCELLED;
    return WEXITSTATUS(status) == 0 && chosen[0] == '/' ? IN_PICKER_CHOSEN : IN_PICKER_MISSING;
}

enum : unsigned {
    IN_ID_LOCATION = 101,
    IN_ID_FOLDERS = 102,
    IN_ID_PATH = 103,
    IN_ID_TREE = 104,
    IN_ID_OK = 1,
};

// The dialog's template bytes, little-endian as the dialog reads them.
class CTemplateWriter {
public:
    void U16(unsigned value) {
        m_bytes.Add((uint8_t)value);
        m_bytes.Add((uint8_t)(value >> 8));
    }
    void U32(uint32_t value) {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    // Writes the terminating zero as well, so an empty text still takes one 16-bit value.
    void Text(const char16_t* text) {
        for (; *text; ++text)
            U16(*text);
        U16(0);
    }
    void Item(uint32_t style, int x, int y, int cx, int cy, unsigned id, unsigned atom, const char16_t* className) {
        // Each item has to start on a 4-byte boundary, while the texts before it can end at any
        // even offset: after 70 bytes, two zeros are added.
        while (m_bytes.Count() & 3)
            m_bytes.Add(0);
        U32(0);
        U32(0);
        U32(style);
        for (int value : {x, y, cx, cy})
            U16((unsigned)value);
        U32(id);
        if (className) {
            Text(className);
        } else {
            // 0xFFFF in place of a class name tells the reader that a class number follows instead
            // of text.
            U16(0xFFFF);
            U16(atom);
        }
        U16(0); // the text comes from the installer texts
        U16(0);
    }
    const TArray<uint8_t>& Bytes() const { return m_bytes; }

private:
    TArray<uint8_t> m_bytes;
};

void FolderDialogTemplate(CTemplateWriter* t) {
    t->U16(1);
    t->U16(0xFFFF);
    t->U32(0);
    t->U32(0);
    t->U32(0x80C800C0); // pop-up, caption, system menu, modal frame, font
    // The number of items that follow; it must change together with the Item calls below.
    t->U16(6);
    for (int value : {21, 24, 313, 178})
        t->U16((unsigned)value);
    t->U16(0);
    t->U16(0);
    t->Text(u"");
    t->U16(8);
    t->U16(400);
    t->U16(0);
    t->Text(u"MS Sans Serif");
    t->Item(0x50000000, 6, 6, 244, 8, IN_ID_LOCATION, 0x82, nullptr);
    t->Item(0x50810080, 6, 17, 244, 14, IN_ID_PATH, 0x81, nullptr);
    t->Item(0x50000000, 6, 36, 244, 8, IN_ID_FOLDERS, 0x82, nullptr);
    t->Item(0x50810037, 6, 47, 244, 127, IN_ID_TREE, 0, u"SysTreeView32");
    t->Item(0x50010001, 257, 4, 50, 14, IN_ID_OK, 0x80, nullptr);
    t->Item(0x50010000, 257, 22, 50, 14, DLG_ID_CANCEL, 0x80, nullptr);
}

// A folder line of the tree; the tree holds the lines that show, each open folder followed by its children.
struct FolderNode {
    char16_t path[MAX_PATH];
    unsigned level;
    char16_t mark; // '+' closed with sub-folders, '-' open, 0 without sub-folders
};

// Lives on the stack of RunFolderDialog and is reached from the dialog procedure through the
// dialog's user data.
struct FolderDialog {
    char16_t* path; // the caller's, MAX_PATH characters
    TArray<FolderNode> nodes;
};

void FindFolders(const char16_t* folder, TArray<PathFindEntry>* found) {
    char16_t pattern[MAX_PATH];
    PathAddFilename(pattern, MAX_PATH, folder, u"*");
    PathFindFiles(found, pattern, PATH_FIND_DIRECTORIES);
}

// Lists the folder just to see whether it has sub-folders, so opening a folder costs one more
// listing for each child.
char16_t FolderMark(const char16_t* folder) {
    TArray<PathFindEntry> found;
    FindFolders(folder, &found);
    return found.Count() ? u'+' : 0;
}

void ShowTree(HDlg dialog, FolderDialog* state, int selected) {
    TArray<DlgListLine> lines;
    for (unsigned i = 0; i < state->nodes.Count(); ++i) {
        const FolderNode& node = state->nodes[i];
        // The first line is the root and shows its whole path; the others show only their last
        // name. The texts belong to the nodes.
        lines.Add({i ? PathFindFilename(node.path) : node.path, node.level, node.mark});
    }
    // A negative selection becomes UINT32_MAX, for no selected line.
    DlgListSet(dialog, IN_ID_TREE, lines.Ptr(), lines.Count(), selected < 0 ? UINT32_MAX : (unsigned)selected);
}

// Opens a closed folder line: its sub-folders, sorted by name, follow it one level deeper.
void OpenFolder(FolderDialog* state, unsigned index) {
    // Also keeps an open folder from getting its children inserted a second time.
    if (state->nodes[index].mark != u'+') return;
    TArray<PathFindEntry> found;
    FindFolders(state->nodes[index].path, &found);
    // Insertion sort, ignoring case.
    for (unsigned i = 1; i < found.Count(); ++i)
        for (unsigned j = i; j > 0 && StrCmpI(found[j - 1].path, found[j].path) > 0; --j) {
            PathFindEntry swap = found[j];
            found[j] = found[j - 1];
            found[j - 1] = swap;
        }
    // The folder is listed anew, so one whose sub-folders have gone since its '+' was set loses
    // the mark instead of opening empty.
    state->nodes[index].mark = found.Count() ? u'-' : 0;
    unsigned level = state->nodes[index].level + 1;
    for (unsigned i = 0; i < found.Count(); ++i) {
        FolderNode* node = state->nodes.InsertAt(index + 1 + i);
        StrCopy(node->path, found[i].path, MAX_PATH);
        node->level = level;
        node->mark = FolderMark(node->path);
    }
}

void CloseFolder(FolderDialog* state, unsigned index) {
    if (state->nodes[index].mark != u'-') return;
    unsigned end = index + 1;
    while (end < state->nodes.Count() && state->nodes[end].level > state->nodes[index].level)
        ++end;
    // Deleting from the back keeps the remaining indices valid. Opened sub-folders go too, so they
    // show closed when this folder is opened again.
    while (end-- > index + 1)
        state->nodes.DeleteOrdered(end);
    state->nodes[index].mark = u'+';
}

// An id of 0 stands for the dialog's own title.
void SetDialogText(HDlg dialog, unsigned id, unsigned text) {
    char16_t wide[MAX_PATH];
    StrFromUtf8(wide, MAX_PATH, InStrGet(text));
    if (id)
        DlgSetItemText(dialog, id, wide);
    else
        OsSetWindowText(DlgGetWindow(dialog), wide);
}

// The root is the player's home folder, where an installation without administrator rights goes; "/" without one.
void FolderDialogInit(HDlg dialog, FolderDialog* state) {
    // Stored first, because later commands get the state only from here.
    DlgSetUserData(dialog, (uintptr_t)state);
    OsWindowCenter(DlgGetWindow(dialog));
    SetDialogText(dialog, 0, 3);
    SetDialogText(dialog, IN_ID_LOCATION, 1);
    SetDialogText(dialog, IN_ID_FOLDERS, 2);
    SetDialogText(dialog, IN_ID_OK, 6);
    SetDialogText(dialog, DLG_ID_CANCEL, 7);
    DlgSetItemText(dialog, IN_ID_PATH, state->path);
    FolderNode* root = state->nodes.Push();
    const char* home = getenv("HOME");
    // A length that reaches the buffer's limit may mean a cut path, so the root is then used
    // instead.
    if (!home || home[0] != '/' || StrFromUtf8(root->path, MAX_PATH, home) >= MAX_PATH - 1)
        StrCopy(root->path, u"/", MAX_PATH);
    root->level = 0;
    // Marked as closed so that OpenFolder accepts it and fills in the first level.
    root->mark = u'+';
    OpenFolder(state, 0);
    ShowTree(dialog, state, -1);
    DlgSetFocus(dialog, IN_ID_TREE);
}

void FolderDialogProc(HDlg dialog, uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    if (message == WM_INITDIALOG) {
        FolderDialogInit(dialog, (FolderDialog*)lParam);
#ifdef VANDREL_TEST_HOOKS
        if (s_testDialogScript) s_testDialogScript(dialog);
#endif
        return;
    }
    if (message != WM_COMMAND) return;
    FolderDialog* state = (FolderDialog*)DlgGetUserData(dialog);
    // The low 16 bits name the control, the bits above them what happened to it.
    unsigned id = wParam & 0xFFFF, code = (unsigned)(wParam >> 16);
    if (id == IN_ID_TREE) {
        int selected = DlgListGetSelected(dialog, IN_ID_TREE);
        if (selected < 0) return;
        if (code == DLG_LIST_SELECT) {
            char16_t path[MAX_PATH];
            // Selecting a folder proposes a sub-folder named after the game, not the folder
            // itself.
            PathAddFilename(path, MAX_PATH, state->nodes[(unsigned)selected].path, IInStrGetLocalizedGameName());
            DlgSetItemText(dialog, IN_ID_PATH, path);
            return;
        }
        if (code == DLG_LIST_OPEN) OpenFolder(state, (unsigned)selected);
        if (code == DLG_LIST_CLOSE) CloseFolder(state, (unsigned)selected);
        // Opening and closing change only lines after the selected one, so its index still names
        // the same folder.
        ShowTree(dialog, state, selected);
    } else if (id == IN_ID_OK) {
        char16_t path[MAX_PATH];
        DlgGetItemText(dialog, IN_ID_PATH, path, MAX_PATH);
        // InTestFolder shows the reason itself; on failure the dialog stays open for another try.
        // On success path has become the full path.
        if (!InTestFolder(DlgGetWindow(dialog), MAX_PATH, path)) return;
        StrCopy(state->path, path, MAX_PATH);
        DlgEnd(dialog, 1);
    } else if (id == DLG_ID_CANCEL) {
        DlgEnd(dialog, 0);
    }
}

// The program's own folder tree: 1 with the chosen folder in path, 0 when cancelled.
unsigned RunFolderDialog(unsigned chars, char16_t* path) {
    FolderDialog state;
    char16_t chosen[MAX_PATH];
    // The dialog works on a copy, so cancelling leaves the caller's path as it was.
    StrCopy(chosen, path, MAX_PATH);
    state.path = chosen;
    CTemplateWriter writer;
    FolderDialogTemplate(&writer);
    intptr_t result = DlgRunIndirect(writer.Bytes().Ptr(), writer.Bytes().Count(), FolderDialogProc, (uintptr_t)&state);
    ASSERT(result != -1);
    if (result != 1) return 0;
    StrCopy(path, chosen, chars);
    return 1;
}

} // namespace

// An existing installation comes first, then the program's own folder unless it is the setup
// program, then the first candidate that passes a trial.
void InGetDefaultInstallFolder(unsigned chars, char16_t* directory) {
    ASSERT(chars);
    ASSERT(directory);
    ASSERT(*IInStrGetLocalizedGameName());
    char16_t path[MAX_PATH];
    if (InGetInstallPath(MAX_PATH, path)) {
        PathRemoveFilename(directory, chars, path);
        return;
    }
    // The client installs itself from wherever it runs; only the setup program proposes another folder.
    PathGetProgramPath(path, MAX_PATH);
    const char16_t* name = PathFindFilename(path);
    // StrCmp gives 0 for equal names, so this holds only when the name is neither of the two.
    if (StrCmp(name, u"VdSetup") && StrCmp(name, u"VdSetupFull")) {
        PathGetProgramDir(directory, chars);
        return;
    }

    // Order matters, as the first usable one wins. A candidate that cannot be determined stays
    // empty, which InTryDefaultFolder refuses.
    char16_t candidates[3][MAX_PATH];
    ProgramFilesFolder(candidates[0]);
    if (!OsGetPersonalFolder(candidates[1], MAX_PATH)) candidates[1][0] = 0;
    candidates[2][0] = 0;
    if (HOsRegKey key =
            OsRegOpenKey(OS_REG_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion", OS_REG_ACCESS_READ)) {
        OsRegReadString(key, u"ProgramFilesDir", MAX_PATH, candidates[2]);
        OsRegClose(key);
    }
    for (const char16_t* folder : candidates) {
        if (InTryDefaultFolder(folder)) {
            PathAddFilename(directory, chars, folder, IInStrGetLocalizedGameName());
            return;
        }
    }
    // The last resort is proposed without a trial; InTestFolder judges it if it is passed there.
    PathAddFilename(directory, chars, u"/", IInStrGetLocalizedGameName());
}

// Returns 1 with the folder in path, or 0 with path unchanged.
unsigned InChooseFolder(unsigned chars, char16_t* path) {
    ASSERT(chars);
    ASSERT(path);
    const char* display = getenv("DISPLAY");
    // The desktop pickers need a display; without one they are not even started.
    if (!display || !display[0]) return RunFolderDialog(chars, path);
    // One UTF-16 unit takes at most three bytes in UTF-8; the extra byte leaves room for the
    // slash, which makes the picker start inside the folder rather than beside it.
    char start[MAX_PATH * 3 + 1];
    StrToUtf8(start, MAX_PATH * 3, path);
    StrCatA(start, "/", sizeof start);
    char title[MAX_PATH * 3];
    StrCopyA(title, InStrGet(3), sizeof title);

    // Writable arrays, because the argument list takes char pointers without const.
    char zenity[] = "zenity", selection[] = "--file-selection", directoryFlag[] = "--directory";
    char titleFlag[] = "--title", filenameFlag[] = "--filename";
    char* zenityArgs[] = {zenity, selection, directoryFlag, titleFlag, title, filenameFlag, start, nullptr};
    char kdialog[] = "kdialog", existing[] = "--getexistingdirectory";
    char* kdialogArgs[] = {kdialog, existing, start, titleFlag, title, nullptr};

    char chosen[MAX_PATH * 3];
    unsigned result = RunPicker(zenityArgs, chosen);
    // Tried only when the first picker is missing: after a cancel, a second window would ask the
    // same question again.
    if (result == IN_PICKER_MISSING) result = RunPicker(kdialogArgs, chosen);
    if (result == IN_PICKER_MISSING) {
        LogMsgA(LOG_TYPE_DEBUG, "Install: no folder picker");
        return RunFolderDialog(chars, path);
    }
    if (result != IN_PICKER_CHOSEN) return 0;
    char16_t folder[MAX_PATH];
    // A choice that may have been cut is not taken, since it could name another folder.
    if (StrFromUtf8(folder, MAX_PATH, chosen) >= MAX_PATH - 1) return 0;
    StrCopy(path, folder, chars);
    return 1;
}

// Returns 1 when the folder can be written and has enough space, otherwise shows a message and
// returns 0. An empty message is what marks success.
unsigned InTestFolder(uint32_t owner, unsigned chars, char16_t* path) {
    ASSERT(chars);
    ASSERT(path);
    char16_t full[MAX_PATH];
    unsigned existing;
    unsigned result = InMakeInstallFolder(chars, path, full, &existing);
    char message[IN_MESSAGE_BYTES];
    message[0] = 0;
    if (result) {
        char16_t system[IN_ERROR_TEXT_CHARS];
        OsFormatError(result, IN_ERROR_TEXT_CHARS, system);
        StrPrintfA(message, sizeof message, "%s %S (%u)", InStrGet(result == IN_ERROR_INVALID_NAME ? 4 : 5), system,
                   result);
    } else {
#ifdef VANDREL_TEST_HOOKS
        uint64_t freeBytes = s_testFreeBytes != UINT64_MAX ? s_testFreeBytes : OsGetDiskFreeSpace(full);
#else
        uint64_t freeBytes = OsGetDiskFreeSpace(full);
#endif
        // Decimal megabytes, rounded down: 2,500,999,999 bytes count as 2500. Exactly
        // IN_REQUIRED_MB is enough.
        uint64_t freeMb = freeBytes / 1000000;
        if (freeMb < IN_REQUIRED_MB)
            StrPrintfA(message, sizeof message, InStrGet(13), IN_REQUIRED_MB, (unsigned)freeMb);
    }
    // Comes after the free space was asked for, which needs the folder to exist, and before the
    // message box, so nothing created stays behind while it is open.
    if (full[0]) RemoveCreated(full, existing);
    if (!message[0]) return 1;

    char16_t text[IN_MESSAGE_BYTES];
    char16_t caption[MAX_PATH];
    StrFromUtf8(text, IN_MESSAGE_BYTES, message);
    StrFromUtf8(caption, MAX_PATH, InStrGet(4));
    // An owner of 0 means the main window.
    MsgBoxShow(owner ? owner : OsWindowGetMain(), text, caption, MSGBOX_OK);
    return 0;
}

#ifdef VANDREL_TEST_HOOKS
// UINT64_MAX switches back to the real free space.
void InSetDiskFreeSpaceForTest(uint64_t bytes) {
    s_testFreeBytes = bytes;
}

// The script runs at the end of the dialog's initialization, when the texts and the tree are
// already in place.
void InSetFolderDialogScriptForTest(void (*script)(HDlg dialog)) {
    s_testDialogScript = script;
}
#endif
