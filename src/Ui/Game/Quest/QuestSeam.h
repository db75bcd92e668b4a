// What the quest and score elements use of the in-game view and the UI shell, which are not built yet
// (QuestSeam.cpp).
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// A material showing an image file; id 0 gives a solid magenta one. The caller closes it.
HGrMaterial UiIconMaterialCreate(uint32_t fileId);
// The controller input guide; create parameter 1 on an outpost.
unsigned GmInputGuideProc(const FrameMsgHdr* hdr, void* data, void* result);
