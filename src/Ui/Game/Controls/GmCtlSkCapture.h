// The burst a skill icon plays when its skill is captured: two copies of a star turning opposite ways and a ring,
// shrinking and fading in and out over three seconds, after which the frame removes itself. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrGeoset.h"

// Three quads of unit half-size in transform groups 0, 1 and 2, each showing its texture rectangle {u0, v0, u1, v1}.
HGrGeoset GmCtlSkCaptureBuildGeoset(const float rects[3][4]);
unsigned GmCtlSkCaptureBurstProc(const FrameMsgHdr* hdr, void* data, void* result);
