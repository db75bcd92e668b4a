// The text services framework back end of the input-method layer: the focused edit control is offered to the
// active text service through a text store, and what the service does becomes the layer's input records.
// Window thread only.
#pragma once
#include <cstdint>

// 1 when the framework is there to use; 0 and nothing else done otherwise.
int CtfInitialize();
void CtfAttachWindow(uint32_t window);
void CtfShutdown();
// Focus the text document (and report the input state) or the empty one.
void CtfFocusText();
void CtfFocusEmpty();
void CtfSetText(const char16_t* text, unsigned chars);
void CtfSetSelection(int caret, int from, int to);
void CtfSetTextRect(int left, int top, int right, int bottom);
void CtfSetUiLess(bool on);
void CtfSelectCandidate(uint32_t index);
void CtfCloseCandidates();
void CtfEndComposition();
