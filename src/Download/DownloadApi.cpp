/*
 * Opens the archives, binds the file client to them and steps through an update that needs no
 * progress window. DownloadInit comes first; then either DownloadStart, followed by polls of
 * DownloadPatchStep, or DownloadShowSplash, which hands over to DnSplashRun. The phase and the
 * running task live in one shared state, and DownloadHasFailed joins its failures with the
 * splash's. The assertions fix the context: DownloadInit and DownloadShutdown run in the default
 * one, the start and the polls in the interactive one.
 */
#include "Base/Os/OsInstance.h"
#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Const/Const.h"
#include "Download/DnArchive.h"
#include "Download/DnLocal.h"
#include "Download/DnWindow.h"
#include "Download/Download.h"
#include "Net/FileCli/FileCli.h"

// Start-up and shutdown of the download system, and the headless update: is the program current, then the
// first manifest, polled by the start-up without a window.

namespace {

constexpr char DN_WINDOW_TITLE[] = "Vandrel Ostrel";
constexpr unsigned DN_TEXT_CONNECT_FAILED = 8;
constexpr unsigned DN_TEXT_ALREADY_RUNNING = 11;
constexpr unsigned DN_MANIFEST_PRIORITY = 2;

struct State {
    bool disabled;
    // The resting value: a poll before DownloadStart, or after it returned early because downloads
    // are disabled, reports nothing left to do.
    unsigned phase = DOWNLOAD_PHASE_UP_TO_DATE;
    uint32_t task;
    bool image;
    bool failed; // DownloadInit
#ifdef VANDREL_TEST_HOOKS
    bool outOfDateForTest;
#endif
};
State s;

// The file client gets the archives; the batch goes out first, and the queue stops batching.
void Bind(unsigned dnsFlags) {
    FileCliSetArchives(DnArchiveGetArchive(), DnArchiveGetSnapshot(), dnsFlags);
    DownloadSetMode(0);
}

// The file servers failed the headless update: the error box says so, as the splash's failure page would, and
// which server failed at which step.
void FailConnect() {
    // Set before the box, which blocks until it is dismissed, so the phase is already right
    // meanwhile.
    s.phase = DOWNLOAD_PHASE_FAILED;
    char16_t why[256];
    FileCliDescribeFailure(why, arrsize(why));
    char text[1024];
    StrPrintfA(text, arrsize(text), "%s\n%S", ConstTxtEmbGet(DN_TEXT_CONNECT_FAILED), why);
    DnErrorShow(text);
}

} // namespace

// The executable is never replaced on this system unless a test asks for it.
bool DnIsOutOfDate(uint32_t programFileId) {
    // An equal id is current even when a test has set outOfDateForTest.
    if (programFileId == ConstGetProgramFileId()) return false;
#ifdef VANDREL_TEST_HOOKS
    if (s.outOfDateForTest) return true;
#endif
    LogMsgA(LOG_TYPE_DEBUG, "Download: the servers offer program file %u, this build is %u; it counts as current",
            programFileId, ConstGetProgramFileId());
    return false;
}

void DownloadSetEnabled(bool enabled) {
    s.disabled = !enabled;
    if (!enabled) DnRequestDropAll();
}

bool DownloadIsEnabled() {
    return !s.disabled;
}

bool DownloadInit() {
    ASSERT(PropIsDefault());
    s.failed = false;
    // s.failed stays false on this way out, unlike the two failures below.
    if (!OsPatchCheck()) {
        DnArchiveOpen(false);
        return false;
    }
    unsigned failed = 0;
    if (OsCheckSingleInstance(DN_WINDOW_TITLE, &failed)) {
        // The box appears only when failed is set; the start ends as a failure either way.
        if (failed) DnErrorShow(ConstTxtEmbGet(DN_TEXT_ALREADY_RUNNING));
        DnArchiveOpen(false);
        s.failed = true;
        return false;
    }
    s.failed = !DnArchiveOpen(true);
    return !s.failed;
}

bool DownloadHasFailed() {
    return s.failed || s.phase == DOWNLOAD_PHASE_FAILED || DnSplashFailed();
}

void DownloadStart(bool image, unsigned dnsFlags) {
    ASSERT(!PropIsDefault());
    ASSERT(PropIsInteractive());
    if (s.disabled) return;
    Bind(dnsFlags);
    s.image = image;
    s.phase = DOWNLOAD_PHASE_NONE;
}

bool DownloadShowSplash(bool installMode, bool image, bool updateOrRepair, unsigned reserved, bool fqdn) {
    ASSERT(!PropIsDefault());
    ASSERT(PropIsInteractive());
    // True lets the program go on without an update.
    if (s.disabled) return true;
    Bind(fqdn);
    return DnSplashRun(installMode, image, updateOrRepair, reserved);
}

void DownloadHideSplash() {
    DnSplashClose();
}

unsigned DownloadPatchStep() {
    ASSERT(!PropIsDefault());
    ASSERT(PropIsInteractive());
    switch (s.phase) {
    case DOWNLOAD_PHASE_NONE: {
        FileCliPump();
        uint32_t programFileId = 0;
        unsigned state = FileCliGetManifestState(&programFileId);
        // States below FC_STATE_DONE are still under way and those above it are failures, here and
        // in the cases below.
        if (state < FC_STATE_DONE) break;
        // No id at all is a failure, but an id with a state past FC_STATE_DONE still goes on to
        // the manifest: only the exact state leads to the test for an outdated program.
        if (!programFileId) {
            FailConnect();
        } else if (state == FC_STATE_DONE && DnIsOutOfDate(programFileId)) {
            s.task = FileCliRequestProgramFile();
            s.phase = DOWNLOAD_PHASE_EXECUTABLE;
        } else {
            unsigned count = 0;
            const uint32_t* ids = ConstManifestGetName(CONST_MANIFEST_STARTUP, &count);
            unsigned flags = DN_MANIFEST_PRIORITY | (s.image ? (unsigned)FILECLI_REQUEST_WHOLE_TABLE : 0u);
            s.task = FileCliRequest(ids, count, flags);
            s.phase = DOWNLOAD_PHASE_MANIFEST;
        }
        FileCliPump();
        break;
    }
    case DOWNLOAD_PHASE_EXECUTABLE: {
        unsigned state = FileCliGetTaskState(s.task);
        if (state < FC_STATE_DONE) break;
        // Cleared before the result is judged, so no finished task is kept whichever way this
        // goes.
        s.task = 0;
        if (state > FC_STATE_DONE) {
            FailConnect();
            break;
        }
        s.phase = DnHeadlessPatch(s.image) ? DOWNLOAD_PHASE_PATCHED : DOWNLOAD_PHASE_FAILED;
        break;
    }
    case DOWNLOAD_PHASE_MANIFEST: {
        unsigned state = FileCliGetTaskState(s.task);
        if (state < FC_STATE_DONE) break;
        s.task = 0;
        if (state > FC_STATE_DONE)
            FailConnect();
        else
            s.phase = DOWNLOAD_PHASE_UP_TO_DATE;
        break;
    }
    }
    // The end phases have no case, so further polls return them unchanged.
    return s.phase;
}

void DownloadShutdown() {
    ASSERT(PropIsDefault());
    DnSplashClose();
    // The file client was given the archives in Bind, so it shuts down before they are released.
    FileCliShutdown();
    DnArchiveRelease();
    DnRequestDropAll();
    s.phase = DOWNLOAD_PHASE_UP_TO_DATE;
    s.task = 0;
}

#ifdef VANDREL_TEST_HOOKS
void DownloadSetOutOfDateForTest(bool outOfDate) {
    s.outOfDateForTest = outOfDate;
}
#endif
