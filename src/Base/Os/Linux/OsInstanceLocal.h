#pragma once

namespace IOsInstance {

// How long a second instance waits for the first one to show a window or end (60000 ms); tests shorten it.
void SetWaitLimit(unsigned ms);

} // namespace IOsInstance
