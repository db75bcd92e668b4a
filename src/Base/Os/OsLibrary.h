// Shared libraries looked for at run time.
#pragma once

enum : unsigned {
    OS_LIBRARY_KEEP = 0x1, // stays loaded after OsLibraryFree: a driver may keep allocations and threads in it
};

// Null when the library is not there or cannot be loaded; OsLibraryError then says why.
void* OsLibraryLoad(const char* name, unsigned flags);
const char* OsLibraryError(); // of the calling thread's last failed call
// Null when the library lacks the symbol.
void* OsLibraryGetProc(void* library, const char* name);
void OsLibraryFree(void* library); // null is ignored
