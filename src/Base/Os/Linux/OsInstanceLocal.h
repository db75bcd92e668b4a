#pragma once
#include <cstddef>

namespace IOsInstance {

// The lock file that stands for the named mutex: name in a folder of the user's own in the system's temporary
// folder when shared (every run of the user sees it, whatever its environment), else in the user's runtime folder
// (XDG_RUNTIME_DIR, else a folder of the user's own in the temporary folder). False (errno set) when there is no
// such folder or the path does not fit.
bool LockFilePath(char* dst, size_t bytes, const char* name, bool shared = false);

// The system's temporary folder that shared lock files lie under ("/tmp"); tests put it in the build folder, and
// null puts it back.
void SetSharedTemp(const char* folder);

// How long a second instance waits for the first one to show a window or end (1000 ms: an instance that is
// just ending); tests change it.
void SetWaitLimit(unsigned ms);

} // namespace IOsInstance
