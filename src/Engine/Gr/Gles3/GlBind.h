// The OpenGL ES 3 back end's hold on EGL: the libraries and the display, shared by every device. A device holds
// one reference from its creation to its destruction; the display is made by the first use and forgotten with
// the last reference, without terminating EGL. Interactive thread only.
#pragma once
#include <EGL/egl.h>

// True when EGL could be had; takes a reference even when it could not.
bool GlBindAcquire();
void GlBindRelease();
// The display, made on first use; EGL_NO_DISPLAY when EGL cannot be had. Takes no reference.
EGLDisplay GlGetDisplay();
// An entry point of the EGL or GLES library, null when neither has it (or they are not loaded).
void* GlGetProc(const char* name);
[[noreturn]] void GlCheckError(unsigned error, const char* file, int line);

// Tests: EGL counts as missing (or is there again), as if its library could not be loaded; a display that no
// device holds is forgotten.
void GlBindSetMissingForTest(bool missing);
