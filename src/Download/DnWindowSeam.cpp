/*
 * Implements the window calls without opening anything: they go to the call log, DnWindowPump
 * excepted, and the answers come from variables that a test sets. It defines the same functions as
 * DnWindow.cpp, so a program can link only one of the two.
 */
#include <atomic>

#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Str.h"
#include "Download/DnWindow.h"
#include "Download/Download.h"

namespace {

char s_lastError[1024];
std::atomic<DnDiscPromptForTest> s_prompt;
// Distinct non-null handles for the recorded windows.
char s_windows[2];
std::atomic<unsigned> s_installAnswer{DOWNLOAD_INSTALL_QUIT};

} // namespace

unsigned DownloadRunInstallMenu(const char16_t* installPath, bool uninstall, const char16_t* arguments) {
    // %S needs a string, so null arguments are logged as an empty one.
    CallLogAdd("DownloadRunInstallMenu %S %d %S", installPath, uninstall, arguments ? arguments : u"");
    return s_installAnswer;
}

#ifdef VANDREL_TEST_HOOKS
void DownloadSetInstallAnswerForTest(unsigned answer) {
    s_installAnswer = answer;
}
#endif

void DnErrorShow(const char* text) {
    CallLogAdd("DnErrorShow");
    // The log gets the call alone; the text is kept here for DnErrorGetLastForTest.
    StrCopyA(s_lastError, text, sizeof s_lastError);
}

DnWindow* DnRepairWindowCreate() {
    CallLogAdd("DnRepairWindowCreate");
    return (DnWindow*)&s_windows[0];
}

DnWindow* DnDiscWindowCreate() {
    CallLogAdd("DnDiscWindowCreate");
    return (DnWindow*)&s_windows[1];
}

void DnWindowSetProgress(DnWindow*, unsigned control, unsigned value) {
    CallLogAdd("DnWindowSetProgress %u %u", control, value);
}

bool DnWindowPump() {
    // No window here can close, so the answer stays true.
    return true;
}

void DnWindowDestroy(DnWindow*) {
    CallLogAdd("DnWindowDestroy");
}

bool DnDiscPrompt(DnWindow*, unsigned disc) {
    CallLogAdd("DnDiscPrompt %u", disc);
    DnDiscPromptForTest prompt = s_prompt;
    // No callback counts as a cancelled prompt.
    return prompt && prompt(disc);
}

#ifdef VANDREL_TEST_HOOKS
const char* DnErrorGetLastForTest() {
    return s_lastError;
}

void DnWindowSetForTest(DnDiscPromptForTest prompt) {
    s_prompt = prompt;
    s_lastError[0] = 0;
}
#endif
