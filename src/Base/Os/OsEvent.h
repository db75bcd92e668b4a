// Events that one wait watches together, and that a child process's wait can watch beside the child.
#pragma once

struct OsEvent;

// Null when none can be made. A manual-reset event stays set; an auto-reset one is taken by the wait that sees it.
OsEvent* OsEventCreate(bool manualReset);
void OsEventDestroy(OsEvent* event); // null is ignored
void OsEventSet(OsEvent* event);
// The index of the first of the events that is set within ms (an auto-reset one is taken), or -1 when none is.
int OsEventWaitAny(OsEvent* const* events, unsigned count, unsigned ms);
