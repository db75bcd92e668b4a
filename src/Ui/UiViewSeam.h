// What the shell calls of the in-game view, which is not built yet (UiViewSeam.cpp).
#pragma once

// The in-game UI context, from the UI context's creation to its destruction; a login with another account resets
// its sub-contexts.
void GmContextCreate();
void GmContextDestroy();
void GmContextReset();
// The camera's field of view in degrees and its rotation speed (at least 0.001).
void GmCamSetFov(float degrees);
void GmCamSetRotateSpeed(float speed);
