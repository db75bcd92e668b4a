// Test hooks of the frames, for tests that read the interface as a player does.
#pragma once
#include "Engine/Frame/Frame.h"

#ifdef VANDREL_TEST_HOOKS
// The instance a class of that proc keeps on the frame (null when it has none), and the hashes (StrHashI) of the
// name the frame was created with and of the form set on it (0: none).
void* FrameClassDataForTest(FrameId frameId, FrameProc proc);
unsigned FrameNameHashForTest(FrameId frameId);
unsigned FrameFormHashForTest(FrameId frameId);
// The frame's rectangle from the last layout pass and the part of it that its clip area lets show, in screen units.
void FrameScreenRectsForTest(FrameId frameId, MathRect* frame, MathRect* shown);
#endif
