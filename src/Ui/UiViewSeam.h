// What the shell calls of the in-game view, which is not built yet (UiViewSeam.cpp).
#pragma once

// The in-game UI context, from the UI context's creation to its destruction; a login with another account resets
// its sub-contexts.
void GmContextCreate();
void GmContextDestroy();
void GmContextReset();
