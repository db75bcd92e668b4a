#include "Engine/Gr/GrDdi.h"

// Executes nothing and keeps nothing, so no device can be made on it.
unsigned NullDdi(unsigned, unsigned, const uint8_t*) {
    return DDI_RESULT_NOT_DONE;
}
