// Program-wide services of the OS layer: the user folder for per-user output, x87 precision control, the
// caption of last-resort message boxes, and the optional hardware self-test.
#pragma once

// The first call keeps the path (cut to MAX_PATH characters) and creates the folder with its parents; later
// calls do nothing. An empty path sets nothing.
void OsSetUserFolder(const char16_t* path);
// When none is set yet, the program's folder (with a trailing separator) becomes the user folder for good.
void OsGetUserFolder(unsigned chars, char16_t* buffer);
// At the end of the run: the folders it made for the user folder and the personal folder go again, deepest
// first, as long as they are empty, so that a run that wrote nothing there leaves nothing behind.
void OsRemoveEmptyMadeFolders();

// x86-64 computes in SSE registers: there is no x87 precision to keep, so both answer 0 and change nothing.
unsigned OsFpuGetPrecision();
unsigned OsFpuSetPrecision(unsigned bits);

void OsSetAppCaption(const char* text); // 8-bit, cut to 255 bytes

// Runs a slice of a processor and memory test sized to the time budget (at least 10 steps). 1 while the
// hardware has passed; 0 once it computed wrongly, and from then on at once.
unsigned OsHardwareSelfTest(unsigned milliseconds);
// Tells the user that the hardware computes wrongly and ends the process with exit code 1.
[[noreturn]] void OsHardwareFault();
