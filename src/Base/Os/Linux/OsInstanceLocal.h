#pragma once
#include <cstddef>

namespace IOsInstance {

// The lock file that stands for the named mutex: name in the user's runtime folder (XDG_RUNTIME_DIR, else the
// temporary folder). False (ENAMETOOLONG) when it does not fit.
bool LockFilePath(char* dst, size_t bytes, const char* name);

// How long a second instance waits for the first one to show a window or end (60000 ms); tests shorten it.
void SetWaitLimit(unsigned ms);

} // namespace IOsInstance
