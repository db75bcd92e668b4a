// What the shell calls of the in-game view, which is not built yet (UiViewSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMatrix.h"

// The in-game UI context, from the UI context's creation to its destruction; a login with another account resets
// its sub-contexts.
void GmContextCreate();
void GmContextDestroy();
void GmContextReset();
// The camera's first view of a map from the player's start point and facing (radians).
void GmCalcStartView(float x, float y, float facing, Vec3* eye, Vec3* target);
// The in-game view, the "Game" frame's child while a map is played (create parameter: the map's connect flags).
unsigned GmViewProc(const FrameMsgHdr* hdr, void* data, void* result);
