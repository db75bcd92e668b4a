// The bundle button of the HUD: it fades in while the controlled character carries a bundle and drops the bundle
// when pressed. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

constexpr unsigned GM_BUNDLE_CHILD_BUTTON = 0;
unsigned GmBundleProc(const FrameMsgHdr* hdr, void* data, void* result);
