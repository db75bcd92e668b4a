/*
 * Touches no floating-point state: both calls just return 0.
 */
#include "Base/Os/OsApp.h"

unsigned OsFpuGetPrecision() {
    return 0;
}

unsigned OsFpuSetPrecision(unsigned) {
    return 0;
}
