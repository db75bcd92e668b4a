// What the sight build asks of the ground-cover zones before they offer it: a narrow call that the zones' own
// replaces when it lands.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrMatrix.h"

struct StZonePlacement {
    const char16_t* modelName;
    Vec3 position, up;
    float scale;
};
// FIXME: the zones' solid placements (ZnGetPlacements) land with the ground-cover zones; until then none.
void StSeamZnGetPlacements(void* zones, unsigned minLevel, bool skipEmpty, TArray<StZonePlacement>* placements);
