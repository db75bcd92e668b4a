// Self-patching and relaunch. A new executable is written beside the program under ".tmp" and started; that
// copy writes itself over the program file (moving a busy file aside to ".000" to ".099"), starts it and
// ends; the program then deletes the ".tmp" file and the numbered leftovers. The named mutex
// "QM-Mutex-OsPatch" keeps two copies from doing this at once. The program file is the executable without
// an extension; any other extension marks a copy.
#pragma once

// Start-up step: 0 when this process is a copy that has handed over to the program file and must end, 1 to
// go on.
unsigned OsPatchCheck();
// Writes data (when bytes is not 0) beside target (or the program when target names no file) as ".tmp",
// ".000", ... and starts it with the program's arguments (and "-image" when asked); the caller ends the
// program afterwards. A copy that cannot be written or started is fatal. Non-zero.
unsigned OsPatchInstall(const void* data, unsigned bytes, const char16_t* target, bool image);
// Starts the program again with its arguments; 1 on success (the caller then ends the program).
unsigned OsPatchRestart();
// Replaces the file's content, waiting up to budgetMs while it is in use, and gives it the user's default
// mode of a program. A file that stays busy is moved aside; when the write fails the file that was there is
// put back. 1 when everything was written.
unsigned OsPatchWriteFile(const char16_t* path, const void* data, unsigned bytes, unsigned budgetMs);
// Gives a file the program writes the user's default mode of a program file (never access for everyone).
void OsFileOpenAccess(const char16_t* path);
// The media-center shell is a Windows program: there is none to restart here. 0.
int OsMediaCenterRestart();
