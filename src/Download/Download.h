// The download system: archives, file client, the start-up update and the game's content requests.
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
// False when the download system cannot start (another copy runs, or the archive cannot be opened).
bool DownloadInit();
// False: quit. Else the archives are open and the file client runs.
bool DownloadShowSplash(bool installMode, bool image, bool updateOrRepair, unsigned reserved, bool fqdn);
// The start has failed since DownloadInit: no file server could be reached, the update or the install failed, the
// content could not be opened or another copy runs. A quit the user asked for, or one that hands over to another
// copy of the program, is none.
bool DownloadHasFailed();
// Also called DownloadSplashClose.
void DownloadHideSplash();
// Runs the install menu to its answer: DOWNLOAD_INSTALL_.
// Also called DownloadInstallSplash.
unsigned DownloadRunInstallMenu(const char16_t* installPath, bool uninstall, const char16_t* arguments);
// The headless update: bind the file client, then poll DownloadPatchStep.
void DownloadStart(bool image, unsigned dnsFlags);
void DownloadTrackStart(bool hold, bool loadingScreen);
void DownloadTrackStop();
// Tracking runs for a loading screen: low-priority requests are not allowed meanwhile.
bool DownloadIsLoadingScreenActive();
unsigned DownloadPatchStep(); // DOWNLOAD_PHASE_
// stamp changes whenever a figure shown changes; phase: 0 idle, 2 downloading, 3 expanding, 4 complete, 5 no
// server; filesRemaining is 0xFFFFFFFF while unknown.
void DownloadGetProgressEx(unsigned* stamp, unsigned* percent, unsigned* phase, unsigned* bytesDone,
                           unsigned* bytesPerSecond, unsigned* filesRemaining);
// The content manifests, kept apart and cancelled when asked again; DownloadRequestManifest asks for the first
// one only and keeps nothing.
void DownloadRequestManifests();
void DownloadRequestManifest();
void DownloadShutdown();

#ifdef VANDREL_TEST_HOOKS
using DownloadPatchInstallForTest = unsigned (*)(const void* data, unsigned bytes, const char16_t* target, bool image);
// Tests: the servers' program counts as newer than this one, so the headless update patches.
void DownloadSetOutOfDateForTest(bool outOfDate);
// Takes the headless update's executable in place of the self-patch (null: the self-patch again).
void DownloadSetPatchInstallForTest(DownloadPatchInstallForTest install);
// The install menu's answer without a display (else closed: 3).
void DownloadSetInstallAnswerForTest(unsigned answer);
using DownloadRequestObserverForTest = void (*)(uint32_t fileId);
// Hears every id the game asks for, on the caller's thread, before it is issued or dropped (null: none).
void DownloadSetRequestObserverForTest(DownloadRequestObserverForTest observer);
// The mode DownloadSetMode set last.
unsigned DownloadGetModeForTest();
#endif
