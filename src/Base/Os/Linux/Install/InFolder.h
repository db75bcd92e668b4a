// The installation folder: the proposal, the picker and the test that a folder can take the installation
// (creatable, writable, enough free space). UI thread.
#pragma once
#include <cstdint>

constexpr unsigned IN_REQUIRED_MB = 3600; // free space the installation needs, in units of 1000000 bytes

// The recorded install folder, else the program's own folder unless it is the setup program, else the first
// default folder that can take the installation joined with the localized game name.
void InGetDefaultInstallFolder(unsigned chars, char16_t* dst);
// 1 when a folder was chosen (path replaced), 0 when cancelled. Without the desktop's folder picker the program's
// own folder tree dialog asks; without a display it is cancelled.
unsigned InChooseFolder(unsigned chars, char16_t* path);
// 1 when the path can take the installation (path replaced by its full form); otherwise a message box owned by
// owner (0: the main window) tells why and 0 is returned. Nothing that the test created stays on disk.
unsigned InTestFolder(uint32_t owner, unsigned chars, char16_t* path);

#ifdef VANDREL_TEST_HOOKS
// Tests: the free space InTestFolder sees, in bytes; UINT64_MAX asks the disk again.
void InSetDiskFreeSpaceForTest(uint64_t bytes);
// Tests: runs at the start of the folder tree dialog, to post its input; null for none.
typedef struct DlgWindow* HDlg;
void InSetFolderDialogScriptForTest(void (*script)(HDlg dialog));
#endif
