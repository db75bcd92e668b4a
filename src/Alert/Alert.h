// Native alert boxes that tell the user of a graphics failure without the graphics device or the frame system:
// a message, a link to a help page and one or two buttons. Each blocks its caller until it is answered. Without
// a display the box takes its default answer ("OK", "Yes") once it has nothing else to do.
#pragma once

class CDnDlg;

// A box with "OK"; returns when it is answered or closed.
void AlertShow(const char16_t* text, unsigned urlId);
// A box with "Yes" (the default) and "No"; false for "No" and for a box closed without an answer.
bool AlertAsk(const char16_t* text, const char16_t* question, unsigned urlId);

#ifdef VANDREL_TEST_HOOKS
// Headless, each time the box has drawn itself and nothing is waiting: the hook posts input and returns true, or
// returns false to let the box take its default answer. Null: the default answer at once.
using AlertIdleForTest = bool (*)(CDnDlg* box, unsigned step);
void AlertSetIdleForTest(AlertIdleForTest idle);
#endif
