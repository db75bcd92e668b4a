// The crash dialog drawn with the program's own dialog toolkit, for a display: the message, the player's notes,
// the "include reply address" box, the details of the report, and a send with its countdown.
#pragma once

struct ErrorDialogArgs;
class CDnDlg;

// True once the report was sent.
bool MainCrashDialog(const ErrorDialogArgs* args);

#ifdef VANDREL_TEST_HOOKS
// Headless, each time the dialog has drawn itself and nothing is waiting (a send still running included): the
// hook posts input and returns true, or false to close the dialog.
using MainCrashDialogIdleForTest = bool (*)(CDnDlg* dialog, unsigned step);
void MainCrashDialogSetIdleForTest(MainCrashDialogIdleForTest idle);
#endif
