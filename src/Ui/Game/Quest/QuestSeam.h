// What the quest and score elements use of the UI shell, which is not built yet
// (QuestSeam.cpp).
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// A material showing an image file; id 0 gives a solid magenta one. The caller closes it.
HGrMaterial UiIconMaterialCreate(uint32_t fileId);
