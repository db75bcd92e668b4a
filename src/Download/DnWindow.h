// The download system's windows: the update splash, the error box, the repair window and the disc-install
// window with its disc prompt. Each is modal and pumps native messages itself.
// Without a display each takes its answer as the person would not act: the error box its "OK", the disc prompt
// a cancel, the splash's failure pages their "OK", a page that waits for a choice a close.
#pragma once

struct DnWindow;

enum : unsigned {
    DN_WINDOW_REPAIR_BAR = 1, // 0 to 4096
    DN_WINDOW_DISC_BAR = 2,   // percent
};

// The update splash until the game may start (true) or the program must end (false).
bool DnSplashRun(bool installMode, bool image, bool updateOrRepair, unsigned reserved);
// The last run ended on its failure page: no file server reachable, or the install failed.
bool DnSplashFailed();
void DnSplashClose(); // when one is open
// Writes the program file that the servers offer as the new executable and starts it; false (logged) when the
// archive does not hold it.
bool DnHeadlessPatch(bool image);
void DnErrorShow(const char* text); // until "OK"
DnWindow* DnRepairWindowCreate();
DnWindow* DnDiscWindowCreate();
// Sets a bar and repaints.
void DnWindowSetProgress(DnWindow* window, unsigned control, unsigned value);
// One native message without waiting; false once no native window remains.
bool DnWindowPump();
void DnWindowDestroy(DnWindow* window);
// "Please insert disc %u." until "OK" or a disc arrives: true; false when no native window remains.
bool DnDiscPrompt(DnWindow* window, unsigned disc);

#ifdef VANDREL_TEST_HOOKS
using DnDiscPromptForTest = bool (*)(unsigned disc);
class CDnDlg;
// Without a display, called whenever a window would take its default answer: true when it posted input.
using DnWindowScriptForTest = bool (*)(CDnDlg* dialog);
void DnWindowSetScriptForTest(DnWindowScriptForTest script); // null: the default answers
const char* DnErrorGetLastForTest();                         // empty when none was shown
// The disc prompt's answers without a display: true as if the disc arrived (null: cancelled); the error box
// forgets its last text.
void DnWindowSetForTest(DnDiscPromptForTest prompt);
// Every bar value the repair and disc-install windows are given.
using DnWindowProgressForTest = void (*)(unsigned control, unsigned value);
void DnWindowSetProgressForTest(DnWindowProgressForTest progress);
#endif
