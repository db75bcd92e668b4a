#include "Engine/Gr/Gr.h"

unsigned GrDeviceGetMode(GrDevice*) {
    return 0;
}
