/*
 * Stands in for the downloader with scripted answers, so nothing is fetched here and most calls
 * just log themselves and their arguments. A test hands over an array of steps. Each
 * DownloadPatchStep makes the next step current and returns its phase, and DownloadGetProgressEx
 * then reads the remaining numbers of that same step. The state sits in file statics, so it
 * carries over between tests until it is set again.
 */
#include "Base/Rtl/CallLog.h"
#include "Download/DnLocal.h"
#include "Download/Download.h"

static const DownloadScriptStep* s_script;
static unsigned s_scriptCount;
static unsigned s_scriptNext;
static DownloadScriptStep s_current;
static unsigned s_installAnswer = DOWNLOAD_INSTALL_QUIT;
static bool s_enabled = true;

// Only the pointer is kept, so the array must outlive the stepping. Resetting s_current keeps
// progress read before the first step from showing the previous script.
void DownloadScriptForTest(const DownloadScriptStep* steps, unsigned count) {
    s_script = steps;
    s_scriptCount = count;
    s_scriptNext = 0;
    s_current = {};
}

void DownloadSetInstallAnswerForTest(unsigned answer) {
    s_installAnswer = answer;
}

void DownloadSetEnabled(bool enabled) {
    CallLogAdd("DownloadSetEnabled %d", enabled);
    s_enabled = enabled;
    // Runs after s_enabled is already false, so anything it reaches that asks DownloadIsEnabled
    // gets the new answer.
    if (!enabled) DnRequestDropAll();
}

bool DownloadIsEnabled() {
    return s_enabled;
}

bool DownloadInit() {
    CallLogAdd("DownloadInit");
    return true;
}

bool DownloadShowSplash(bool installMode, bool image, bool updateOrRepair, unsigned reserved, bool fqdn) {
    CallLogAdd("DownloadShowSplash %d %d %d %u %d", installMode, image, updateOrRepair, reserved, fqdn);
    return true;
}

void DownloadStart(bool image, unsigned reserved) {
    CallLogAdd("DownloadStart %d %u", image, reserved);
}

void DownloadTrackStart(unsigned reserved1, unsigned reserved2) {
    CallLogAdd("DownloadTrackStart %u %u", reserved1, reserved2);
}

unsigned DownloadPatchStep() {
    // With two steps, calls one and two return their phases, and the third and later ones return
    // DOWNLOAD_PHASE_UP_TO_DATE, as does every call without a script.
    if (s_scriptNext < s_scriptCount)
        s_current = s_script[s_scriptNext++];
    else
        s_current = {DOWNLOAD_PHASE_UP_TO_DATE, 0, 100, 0, 0, 0, 0};
    return s_current.phase;
}

void DownloadGetProgressEx(unsigned* progress, unsigned* percent, unsigned* state, unsigned* count1, unsigned* count2,
                           unsigned* filesRemaining) {
    *progress = s_current.progress;
    *percent = s_current.percent;
    *state = s_current.state;
    *count1 = s_current.count1;
    *count2 = s_current.count2;
    *filesRemaining = s_current.filesRemaining;
}

void DownloadProgressHook(unsigned state, unsigned percent, unsigned count1, unsigned count2, unsigned files) {
    CallLogAdd("DownloadProgressHook %u %u %u %u %u", state, percent, count1, count2, files);
}

void DownloadSplashClose() {
    CallLogAdd("DownloadSplashClose");
}

unsigned DownloadInstallSplash(const char16_t* installPath, bool uninstall, const char16_t* arguments) {
    CallLogAdd("DownloadInstallSplash %S %d %S", installPath, uninstall, arguments ? arguments : u"");
    return s_installAnswer;
}

void DownloadShutdown() {
    CallLogAdd("DownloadShutdown");
}
