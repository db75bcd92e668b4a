// The render window of the graphics back ends: a decorated, resizable native window that fills the work area
// when created, goes full screen on request, and feeds its messages to the OS input layer.
#pragma once
#include "Engine/Gr/Window/GrWindow.h"

// Null when the window cannot be made. title: 8-bit text; option: GR_WINDOW_OPTION_ bits.
GrWindow* Win32WindowCreate(const char* title, uint32_t option, GrWindowEventProc eventProc, void* eventParam);
