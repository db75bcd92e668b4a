// Test hooks of the interface, for tests of the whole client that read it as a player does.
#pragma once
#include "Engine/Frame/Frame.h"

#ifdef VANDREL_TEST_HOOKS
// With VANDREL_TEST_LABELS naming a file, the frames and labels shown under the root's parent are written there while
// the interface runs.
void UiLabelsStartForTest(FrameId root);
void UiLabelsStopForTest();
#endif
