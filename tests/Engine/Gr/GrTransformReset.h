// Tests share the process-wide transform stacks: each returns them to the start-up state. Restoring one level
// from push level 0 makes record 0, the start-up identity, current again (tests leave no level open).
#pragma once
#include "Engine/Gr/GrTransform.h"

inline void GrTestResetTransforms() {
    for (unsigned transform = 0; transform < GR_TRANSFORMS; ++transform)
        GrTransformRestore(transform, 1);
}
