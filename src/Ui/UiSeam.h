// What the start-up and the root frame call of the shell's later parts, which are not built yet (UiSeam.cpp).
#pragma once
#include "Engine/Frame/Frame.h"

// The "Game" screen frame, which switches between the screens.
unsigned UiGameProc(const FrameMsgHdr* hdr, void* data, void* result);
// The root's second class: the game menu and the options window.
unsigned UiScreenProc(const FrameMsgHdr* hdr, void* data, void* result);
// The screenshot key: prepared on the press (the interface hidden unless kept), taken after the next frame.
void UiScreenshotPrepare(bool keepUi);
void UiScreenshotTake();
// Whether the network status icon tracks the downloads.
void DnStatSetDownloadTracking(bool tracking);
