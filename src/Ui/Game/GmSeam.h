// What the in-game view and its context call of the window groups that are not built yet (GmSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The world map screen, a plain frame until its own module replaces it; it shows itself on its open message (84
// with 1).
unsigned WorldMapProc(const FrameMsgHdr* hdr, void* data, void* result);

// The view's key actions: the request that stops the controlled character's current action.
void GmViewCancelAction();

#ifdef VANDREL_TEST_HOOKS
// Each call of a seam above is handed to the recorder by its name (null: none).
void GmSeamSetRecorderForTest(void (*record)(const char* call));
#endif
