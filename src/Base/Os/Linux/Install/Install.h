// Installation and uninstallation of the program: the install values in the registry, the user's data folder,
// administrator rights, and one list of undoable tasks (folder, executable, registry keys and values,
// shortcuts as ".desktop" files, leftover files) that installing does and uninstalling undoes. Each task has a
// scope: the machine or the current user; without rights for the machine the installation goes on for the
// user. Main thread.
#pragma once
#include <cstdint>

constexpr unsigned IN_STRINGS = 15;

// Once at start-up: the fifteen installer texts (text 0 is the localized game name) and the game's GUID.
// The texts must live for the whole run.
void InSetRegistryFolder(const char* const* texts, const uint8_t* guid);
// 1 when "Path" holds a valid install path, made full; else 0 and an empty dst.
unsigned InGetInstallPath(unsigned chars, char16_t* dst);
void InGetCdValue(char16_t* dst, unsigned chars);
int InGetTerritory(); // -1 when absent
// Both write in the scope where "Path" was found, and nothing without a valid "Path".
void InSetTerritory(int territory);
void InSetChapter(int chapter);
// The personal folder joined with the localized game name; empty without a personal folder.
void InGetUserDataPath(char16_t* userDataPath, unsigned chars);
unsigned InCheckAdminRights(); // 1 when the program may install
void InRunElevatedIfRequested();
// Installs the executable data at exePath and starts it (OsPatchInstall); 1 when installed and handed over,
// 0 when a required task failed and everything done was undone.
unsigned InRunInstall(const void* data, unsigned bytes, const char16_t* exePath, bool image);
// Undoes the recorded installation.
void InUninstall();

// The path of a special folder (an IN_FOLDER_ id, with IN_FOLDER_CREATE to create it); 1 when found.
enum : unsigned {
    IN_FOLDER_PROGRAMS = 0x02,
    IN_FOLDER_PERSONAL = 0x05,
    IN_FOLDER_DESKTOP = 0x10,
    IN_FOLDER_COMMON_STARTMENU = 0x16,
    IN_FOLDER_COMMON_PROGRAMS = 0x17,
    IN_FOLDER_COMMON_DESKTOP = 0x19,
    IN_FOLDER_LOCAL_APPDATA = 0x1C,
    IN_FOLDER_COMMON_APPDATA = 0x23,
    IN_FOLDER_CREATE = 0x8000,
};
unsigned InGetShellFolder(unsigned folder, unsigned chars, char16_t* dst);

const char* InStrGet(unsigned index); // 8-bit installer text
void InStrGetW(unsigned index, unsigned chars, char16_t* dst);
const char16_t* IInStrGetLocalizedGameName();
// For each pair, the text of the installer text index goes to the dialog window itself (item id 0). The program's
// windows here have no dialog items: a pair naming one is left out.
void InStrSetDialogTexts(uint32_t dialog, unsigned count, const unsigned* itemIds, const unsigned* textIndices);

// What the shell launcher does: verb "open" starts a program file with the parameters (split by the command-line
// rules) in the folder (null: the current one), and hands any other file to the desktop's open handler; "runas"
// is declined, as elevation never is available here. The show state and the console and error-interface flags
// mean nothing to a program here.
enum : unsigned {
    IN_SEE_MASK_NOCLOSEPROCESS = 0x40, // keep the started program's process id
    IN_SEE_MASK_FLAG_NO_UI = 0x400,
    IN_SEE_MASK_UNICODE = 0x4000, // required
    IN_SEE_MASK_NO_CONSOLE = 0x8000,
};
struct InShellExecuteInfo {
    unsigned mask;
    uint32_t window;
    const char16_t* verb;
    const char16_t* file;
    const char16_t* parameters; // may be null
    const char16_t* directory;  // may be null
    int show;
    int process; // out: the process id with IN_SEE_MASK_NOCLOSEPROCESS, else 0
};
// False with the OS error set (OsGetLastError) when nothing was started.
bool InShellExecuteEx(InShellExecuteInfo* cmd);

#ifdef VANDREL_TEST_HOOKS
// Tests of the start-up: the install path that InGetInstallPath answers in place of the registry's; empty
// reads the registry again.
void InSetInstallPathForTest(const char16_t* path);
#endif
