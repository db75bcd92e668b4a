#include "Engine/Gr/Gr.h"

unsigned GrDeviceGetMode(GrDevice*) {
    return 0;
}

unsigned GrDeviceGetMetric(GrDevice*, unsigned) {
    return 0;
}

// No adapter is known yet: no capabilities, no video memory.
const char16_t* GrDeviceGetAdapterInfo(unsigned, unsigned, unsigned, unsigned, unsigned* flags, unsigned* extra) {
    *flags = 0;
    *extra = 0;
    return u"";
}
