// Input glyphs: the picture of the key or gamepad button bound to an action, from image lists made on first use and
// kept until UiShutdown. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

// With a gamepad active its binding, else the first key remapped to the action: the list and image index, and the
// key or the binding found. False, with no list and index 0, when the action has no glyph.
bool UiInputGetActionGlyph(unsigned action, HFrameImageList* list, unsigned* index, unsigned* key,
                           FrameGamepadBindingDesc* binding);
// The glyph of a gamepad button (0 to 20) for the active gamepad's type.
void UiInputGetButtonGlyph(unsigned button, HFrameImageList* list, unsigned* index);
void UiInputReleaseGlyphs();
