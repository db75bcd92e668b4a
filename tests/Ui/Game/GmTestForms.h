// The in-game view's forms for the tests: the interface's own (tools/Content/Ui/UiForms.h), as the sample world
// holds them: every named HUD element of the normal and observer HUDs at a rectangle of its own ({x, y from the top,
// width, height} on a 1024 x 768 view), the same in the full-screen and windowed forms and in the form the view
// takes once an unlock blurb shows. Written as the forms file before the harness starts.
#pragma once
#include "Ui/UiForms.h"

constexpr const char* GM_TEST_FORMS = UI_FORMS_HUD;
