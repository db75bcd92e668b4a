// The cinematic effects of the in-game view: letterbox bars, the skip button and skip count, cinematic texts, the
// speaker's label and full-screen colour fades, driven by the cinematic module's UI messages. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// Frame style that covers the view in black at once (the view opens inside the entry cinematic).
constexpr unsigned GM_CINEMATIC_STYLE_COVERED = 0x1000;

unsigned GmCinematicEffectsProc(const FrameMsgHdr* hdr, void* data, void* result);
// The letterbox margins {left, bottom, right, top} from the root frame's size now.
void GmCinematicBarExtents(float margins[4]);
