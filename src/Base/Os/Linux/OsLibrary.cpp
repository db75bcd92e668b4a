/*
 * Loads shared libraries through dlopen with all symbols resolved at load; with OS_LIBRARY_KEEP a
 * library stays in memory even after OsLibraryFree closes it.
 */
#include <dlfcn.h>

#include "Base/Os/OsLibrary.h"

void* OsLibraryLoad(const char* name, unsigned flags) {
    return dlopen(name, RTLD_NOW | RTLD_LOCAL | (flags & OS_LIBRARY_KEEP ? RTLD_NODELETE : 0));
}

const char* OsLibraryError() {
    const char* error = dlerror();
    return error ? error : "no error";
}

void* OsLibraryGetProc(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

void OsLibraryFree(void* library) {
    if (library) dlclose(library);
}
