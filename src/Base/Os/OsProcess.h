// The calling process's own state as the kernel sees it.
#pragma once

// The kernel's id of the calling thread, unique among the live threads of the machine.
unsigned OsGetThreadId();
