// Pictures of windows for the tests that run a window on a real X server (Xvfb): RGB rows read from a native
// window's back buffer or from the server, kept as BMP files in the build folder, and the input a person gives.
#pragma once
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after the test framework.
#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Support/BuildFolder.h"

class COsWindow;

struct TestPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    bool operator==(const TestPicture&) const = default;
};

// The client area of a native window as its back buffer holds it (no display needed).
TestPicture PictureFromBackBuffer(const COsWindow* window);
// The window's pixels as the X server shows them; empty when they cannot be read.
TestPicture PictureFromScreen(Display* display, ::Window window, int width, int height);
void PictureWriteBmp(const TestPicture& picture, const char* name); // an empty picture writes nothing
TestPicture PictureReadBmp(const char* name);                       // empty when missing

// The top-level window with the title; 0 when none.
::Window X11FindTitled(Display* display, const char* title);
// A key pressed and released with the modifier state (ShiftMask, ...), and a click of the first button, sent to the
// window.
void X11SendKey(Display* display, ::Window window, KeySym keysym, unsigned state = 0);
// Only the press (down) or only the release, for a key held meanwhile.
void X11SendKeyEdge(Display* display, ::Window window, KeySym keysym, bool down, unsigned state = 0);
void X11SendClick(Display* display, ::Window window, int x, int y);
// The pointer moved to the point, as a hand brings it there before a click.
void X11SendMotion(Display* display, ::Window window, int x, int y);
// The window closed as a window manager closes it (WM_DELETE_WINDOW).
void X11SendClose(Display* display, ::Window window);
