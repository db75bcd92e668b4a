// Test hooks of the controls, for tests that read the interface as a player does.
#pragma once
#include "Engine/Frame/Frame.h"

#ifdef VANDREL_TEST_HOOKS
// Whether the frame is a label a player reads (a text, a text button, a selectable or multi-line text, a button
// given a label), the text it shows now (empty while a coded text is not decoded yet) and the coded text it came
// from (null for a plain text), valid until the control changes.
bool CtlLabelForTest(FrameId frameId, const char16_t** shown, const char16_t** coded);
#endif
