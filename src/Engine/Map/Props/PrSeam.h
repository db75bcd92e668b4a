// What the props ask of the model system that it does not offer yet: each a narrow call
// that the owner's real one replaces when it lands.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrMatrix.h"
#include "Engine/Model/Model.h"

// FIXME: the model debug views and sort groups land with the model system's issues.
void PrSeamSetDisplayMode(HModel model, unsigned mode);
void PrSeamSetDebugMode(HModel model, unsigned mode);
void PrSeamSetSortGroup(HModel model, unsigned group);
