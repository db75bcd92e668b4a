#pragma once
#include <cstddef>

namespace IOsInstance {

// The lock file that stands for the named mutex: name in the user's runtime folder (XDG_RUNTIME_DIR, else a folder of
// the user's own in the temporary folder). False (errno set) when there is no such folder or the path does not fit.
bool LockFilePath(char* dst, size_t bytes, const char* name);

// How long a second instance waits for the first one to show a window or end (1000 ms: an instance that is
// just ending); tests change it.
void SetWaitLimit(unsigned ms);

} // namespace IOsInstance
