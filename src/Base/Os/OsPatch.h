// Self-patching and handing over to another copy of the program.
// FIXME: patching is not built yet; its calls are recorded in the call log.
#pragma once

// Writes data (when given) as the new executable at target and starts it with the program's arguments;
// the caller ends the program afterwards. Non-zero.
unsigned OsPatchInstall(const void* data, unsigned bytes, const char16_t* target, bool image);
// The media-center shell is a Windows program: there is none to restart here.
int OsMediaCenterRestart();
