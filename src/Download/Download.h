// The download system: archives, file client, update splash and install menu.
// FIXME: its start-up, update phase, splash and install menu are not built yet (archives, progress tracking and
// the request queue are); their calls are recorded in the call log. Without a display the install menu answers
// as closed (3) and, with nothing to fetch, the update phase reports up to date, unless a test scripts other
// answers.
#pragma once
#include <cstdint>

enum : unsigned {
    DOWNLOAD_PHASE_NONE = 0,       // nothing to report yet
    DOWNLOAD_PHASE_EXECUTABLE = 1, // executable download under way
    DOWNLOAD_PHASE_MANIFEST = 2,   // manifest download under way
    DOWNLOAD_PHASE_PATCHED = 3,    // the new executable runs: this one must end
    DOWNLOAD_PHASE_UP_TO_DATE = 4,
    DOWNLOAD_PHASE_FAILED = 5,
};

enum : unsigned {
    DOWNLOAD_INSTALL_RUN_INSTALLED = 0,
    DOWNLOAD_INSTALL_GO_ON = 1,
    DOWNLOAD_INSTALL_UNINSTALL = 2,
    DOWNLOAD_INSTALL_QUIT = 3,
};

void DownloadSetEnabled(bool enabled); // disabling drops the queued requests without cancelling them
bool DownloadIsEnabled();

// DownloadRequest flags.
enum : unsigned {
    DOWNLOAD_FLAG_CANCELABLE = 0x1,           // kept: may be cancelled, paused and issued again
    DOWNLOAD_FLAG_TRACK = 0x2,                // releases the progress hold
    DOWNLOAD_FLAG_NO_DEPENDENCIES = 0x4,      // the listed files only
    DOWNLOAD_FLAG_LOW_PRIORITY = 0x8,         // only with a cancelable flag, never while a loading screen is tracked
    DOWNLOAD_FLAG_HIGH_PRIORITY = 0x10,       // wins over low
    DOWNLOAD_FLAG_ALL_FILES = 0x20,           // every file of the dependency table
    DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000, // kept apart: the manifests
};

using DownloadCallback = void (*)();

// Content requests of the game, on the interactive thread. Nothing is issued for no ids or while disabled.
void DownloadRequest(unsigned count, const uint32_t* ids, unsigned flags);
void DownloadCancelQueued();
// Pausing cancels the kept requests' tasks; resuming issues them again. Requests kept meanwhile wait.
void DownloadSetPaused(bool paused);
void DownloadSetMode(unsigned mode); // 0 issues at once, 1 to 4 batch until the next flush
bool DownloadIsBusy();
void DownloadPump(); // once a frame
void DownloadPumpFileClient();
// At once when nothing is busy; else once the downloads are done (whenComplete: once every task is complete).
void DownloadWhenIdle(DownloadCallback callback, bool whenComplete);
void DownloadCancelWhenIdle(DownloadCallback callback);
// Bytes received since tracking started; runs the callbacks that wait for the downloads.
void DownloadGetProgress(unsigned* bytesDone);
bool DownloadInit(); // false when the download system cannot start
// False when the splash window fails; else the archives are open and the file client runs.
bool DownloadShowSplash(bool installMode, bool image, bool updateOrRepair, unsigned reserved, bool fqdn);
void DownloadStart(bool image, unsigned reserved);
void DownloadTrackStart(unsigned reserved1, unsigned reserved2);
unsigned DownloadPatchStep(); // DOWNLOAD_PHASE_
void DownloadGetProgressEx(unsigned* progress, unsigned* percent, unsigned* state, unsigned* count1, unsigned* count2,
                           unsigned* filesRemaining);
// State 0-6; the front end shows nothing of it in this program.
void DownloadProgressHook(unsigned state, unsigned percent, unsigned count1, unsigned count2, unsigned files);
void DownloadSplashClose();
// Runs the install menu to its answer: DOWNLOAD_INSTALL_.
unsigned DownloadInstallSplash(const char16_t* installPath, bool uninstall, const char16_t* arguments);
void DownloadShutdown();

struct DownloadScriptStep {
    unsigned phase;
    unsigned progress;
    unsigned percent;
    unsigned state;
    unsigned count1;
    unsigned count2;
    unsigned filesRemaining;
};
// The steps DownloadPatchStep reports in turn (the array must outlive them), then up to date.
void DownloadScriptForTest(const DownloadScriptStep* steps, unsigned count);
void DownloadSetInstallAnswerForTest(unsigned answer);
