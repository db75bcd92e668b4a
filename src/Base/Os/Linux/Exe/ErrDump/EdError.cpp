#include <unistd.h>

#include <cstdio>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"

// FIXME: the full crash report (sections, "Quillmere.log", "Crash.dmp", crash dialog) replaces this.
void ErrorAssert(const char* expression, const char* file, int line) {
    MemDisableLeakReport();
    std::fprintf(stderr, "Assertion: %s\n%s(%d)\n", expression, file ? file : __FILE__, line);
    std::fflush(stderr);
    _exit(1);
}
