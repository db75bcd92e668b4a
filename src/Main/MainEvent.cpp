/*
 * Runs the client's life on the event loop: MainEventInit registers the handlers and gets the
 * content up to date, by the splash or by polling, and both ways end in MainStartGame or a quit.
 * MainStartGame brings up network, UI and sound in that order and gives up at the first failure of
 * the network or UI. From then on the focus and update handlers steer sound and frame rate through
 * s_main.focused, and MainOnQuit takes the modules down again. A start that cannot go on passes
 * through MainQuitFailed, which sets the exit code.
 */
#include <cstdio>

#include "Base/Os/Linux/Install/Install.h"
#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Time.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/Const.h"
#include "Download/Download.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Main/MainBugReport.h"
#include "Main/MainLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/FileCli/FileCli.h"
#include "Param/Param.h"
#include "Platform/Window/Wnd.h"
#include "Pref/Pref.h"
#include "Ui/Ui.h"

using namespace IMain;

// Two halves of the clock, each through the byte hash.
static void SeedRandomFromClock() {
    uint64_t time = TimeGetFileTime();
    uint32_t lo = (uint32_t)time;
    uint32_t hi = (uint32_t)(time >> 32);
    // The first half is bits 10 to 41 of the clock, xored with the inverted low word, so the
    // fast-moving low bits of the time reach it twice at different positions.
    uint32_t a = ((lo >> 10) | (hi << 22)) ^ ~lo;
    uint32_t b = ~hi ^ lo;
    uint8_t bytesA[4];
    uint8_t bytesB[4];
    // The bytes are laid out low first by shifting, so the hash input does not depend on the
    // machine's byte order.
    for (unsigned i = 0; i < 4; ++i) {
        bytesA[i] = (uint8_t)(a >> (8 * i));
        bytesB[i] = (uint8_t)(b >> (8 * i));
    }
    unsigned seed1;
    unsigned seed2;
    HashBytes(&seed1, bytesA, 4);
    HashBytes(&seed2, bytesB, 4);
    RandSeed(seed1, seed2);
}

// The event's data is the create header followed by the serialised start-up record, so the length
// check must hold before the record is read from behind the header. The handlers are registered
// before any download starts, because the splash or the first poll may already start the game or
// quit.
void IMain::MainEventInit(const EventHdr* hdr, const void* data) {
    ASSERT(hdr->bytes == EVENT_CREATE_HEADER_BYTES + MAIN_STARTUP_INFO_BYTES);
    MainStartupInfoRead((const uint8_t*)data + EVENT_CREATE_HEADER_BYTES, &s_main.startupInfo);

    EventRegister(EVENT_QUIT, MainOnQuit, 0);
    EventRegister(EVENT_APP_ACTIVATE, MainOnActivate, 0);
    EventRegister(EVENT_FOCUS_GAINED, MainOnFocusGained, 0);
    EventRegister(EVENT_FOCUS_LOST, MainOnFocusLost, 0);
    EventRegister(EVENT_UPDATE, MainOnUpdate, 1);
    EventSetMaxFrameRate(MAIN_UNFOCUSED_FPS);
    SeedRandomFromClock();
    TextSetEncryptedMask(CONST_ENCRYPTED_STRINGS, ConstTextEncryptedMask);
    ModelSetKeepFileCache(true);
    if (EventContextIsPlayback()) ModelSuppressImpostors(true);
    // A territory outside 0 to 6 is replaced by the stored preference; one in range is kept.
    int territory = InGetTerritory();
    if (territory < 0 || territory >= (int)MAIN_TERRITORIES) InSetTerritory((int)PrefGetValue(PREF_VALUE_TERRITORY));

    // The splash call settles the outcome itself: true starts the game, false is either a failure,
    // which sets the exit code, or a plain quit. The return below keeps this path out of the
    // polling one.
    if (!ParamGetFlag(PARAM_NOPATCHUI)) {
        bool updateOrRepair = ParamGetFlag(PARAM_UPDATE) || ParamGetFlag(PARAM_REPAIR);
        if (DownloadShowSplash(!s_main.installed, ParamGetFlag(PARAM_IMAGE), updateOrRepair, 0,
                               ParamGetFlag(PARAM_FQDN)))
            MainStartGame();
        else if (DownloadHasFailed())
            MainQuitFailed(nullptr); // the splash said why
        else
            EventQuit();
        return;
    }
    // Without the patch UI the download is started here and then polled. The first poll is a
    // direct call with null arguments, which works because MainDownloadProgress reads neither of
    // them.
    DownloadStart(ParamGetFlag(PARAM_IMAGE), 0);
    DownloadTrackStart(false, false);
    LogMsgA(LOG_TYPE_DEBUG, "Download progress: connecting");
    MainDownloadProgress(nullptr, nullptr);
}

// The reason goes to standard error with a display too: whoever started the client from a terminal reads it
// there after the box is gone.
void IMain::MainQuitFailed(const char* reason) {
    if (reason) {
        LogMsgA(LOG_TYPE_ERROR, "%s", reason);
        fprintf(stderr, "%s\n", reason);
    }
    // Set even when reason is null, since that only means the user has already been told. A plain
    // EventQuit, as after a patched executable, leaves the exit code alone.
    s_main.exitCode = MAIN_EXIT_FAILED;
    EventQuit();
}

// Takes one patch step per call and re-arms itself with a timer of 0.01 s. The three final phases
// return before the timer is created, so polling ends there and MainStartGame is reached once from
// this path.
void IMain::MainDownloadProgress(const EventHdr*, const void*) {
    unsigned phase = DownloadPatchStep();
    switch (phase) {
    case DOWNLOAD_PHASE_FAILED: MainQuitFailed("Download failed, shutting down."); return;
    case DOWNLOAD_PHASE_PATCHED:
        // The download system has written the new executable and started it.
        LogMsgA(LOG_TYPE_ERROR, "Executable patched, shutting down.");
        EventQuit();
        return;
    case DOWNLOAD_PHASE_UP_TO_DATE: MainStartGame(); return;
    }
    // In DOWNLOAD_PHASE_NONE there is no progress to report, but the timer below must still be set
    // or the polling would stop.
    if (phase != DOWNLOAD_PHASE_NONE) {
        unsigned stamp, percent, state, bytes, rate, filesRemaining;
        DownloadGetProgressEx(&stamp, &percent, &state, &bytes, &rate, &filesRemaining);
        // The stamp keeps polls without news out of the log. At 100 percent the line is written on
        // each poll, even if the stamp has not moved.
        if (stamp != s_main.lastProgress || percent == 100) {
            s_main.lastProgress = stamp;
            GcPortalHook();
            if (phase == DOWNLOAD_PHASE_EXECUTABLE)
                LogMsgA(LOG_TYPE_DEBUG, "Download executable progress: %u%%", percent);
            else
                LogMsgA(LOG_TYPE_DEBUG, "Download manifest progress: %u files remaining (%u%%)", filesRemaining,
                        percent);
        }
    }
    EventTimerCreate(0.01f, MainDownloadProgress, 0);
}

// Reached from the splash path or from the last download poll. Each early return follows
// MainQuitFailed, so the later modules are not started after a failure.
void IMain::MainStartGame() {
    CompositeInit();
    if (!NetGameClientInit(FileCliGetClientPort())) {
        MainQuitFailed("The network client could not start, shutting down.");
        return;
    }
    CharMsgRegister();
    UiSetBugReportSenderProc(MainBugReportSetSender);
    if (!UiInitialize(&s_main.startupInfo)) {
        MainQuitFailed("The graphics device could not start, shutting down."); // its alert said why
        return;
    }

    // First match wins; sndfastbuf only tunes the buffers and leaves the device to the automatic choice.
    if (ParamGetFlag(PARAM_NOSOUND)) {
        SndSetDevice(SND_DEVICE_NONE);
    } else if (ParamGetFlag(PARAM_MUTE)) {
        SndSetDevice(SND_DEVICE_MUTE);
    } else if (ParamGetFlag(PARAM_DSOUND)) {
        SndSetDevice(SND_DEVICE_DSOUND);
    } else if (ParamGetFlag(PARAM_SNDASIO)) {
        // This and sndwinmm both select the SME device; only the parameter set beforehand tells
        // them apart.
        SndSetParam(SND_KEY_SNDASIO, 1);
        SndSetDevice(SND_DEVICE_SME);
    } else if (ParamGetFlag(PARAM_SNDWINMM)) {
        SndSetParam(SND_KEY_SNDWINMM, 1);
        SndSetDevice(SND_DEVICE_SME);
    } else if (ParamGetFlag(PARAM_SNDFASTBUF)) {
        SndSetParam(SND_KEY_SNDFASTBUF, 1);
    } else if (ParamGetFlag(PARAM_SME)) {
        SndSetDevice(SND_DEVICE_SME);
    }
    char16_t name[FILE_ID_PATH_CHARS];
    FileIdToPath(MAIN_SOUND_ENVIRONMENTS_FILE, name);
    SndLoadEnvironments(name);
    FileIdToPath(MAIN_SOUND_CATEGORIES_FILE, name);
    SndLoadCategories(name);
    // Comes after the device choice, the parameters and both tables, so that sound starts with all
    // of them in place.
    SndInit(0);

    // Without a display the screens' texts go to standard error, as the boxes' do.
    UiCreateRoot(WndIsHeadless());
    if (ParamGetFlag(PARAM_LODFULL)) {
        ModelForceHighDetail(true);
        ModelSuppressImpostors(true);
    }
    // The splash goes only once the UI root exists.
    DownloadHideSplash();
    GcPortalHook();
}

// The order matters: the UI closes while the network client is still up, and pending requests get
// up to 3000 ms before that client is shut down. Finishing them after NetGameClientShutdown would
// be too late.
void IMain::MainOnQuit(const EventHdr*, const void*) {
    PrefFlush();
    UiShutdown();
    AgentClearAll(true);
    // Leaving the game stored the character's summary and the settings: they still reach the server.
    NetGameClientFinishRequests(MAIN_QUIT_REQUESTS_MS);
    NetGameClientShutdown();
    CompositeShutdown();
    ModelShutdown();
    SndShutdown();
}

// Activation counts only for an existing device in fullscreen mode; otherwise focus events alone
// decide. The state is the first little-endian 32-bit word of data.
void IMain::MainOnActivate(const EventHdr*, const void* data) {
    if (GrDeviceExists() && GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN) MainSetActive(ReadLe32(data));
}

// Any non-zero value counts as active and is stored as 1, so the comparison also catches a repeat
// such as 5 after 1. Repeats return before touching sound or frame rate.
void IMain::MainSetActive(unsigned active) {
    if (s_main.focused == (active != 0)) return;
    s_main.focused = active != 0;
    SndSetFocusMode(active != 0);
    UiSetFrameRateLimit(active ? 0 : MAIN_UNFOCUSED_FPS);
}

// Does the same as MainSetActive(1), in whatever display mode. When activation and focus events
// both arrive, the second finds the state already set and does nothing.
void IMain::MainOnFocusGained(const EventHdr*, const void*) {
    if (s_main.focused == 1) return;
    s_main.focused = 1;
    SndSetFocusMode(true);
    UiSetFrameRateLimit(0);
}

// The counterpart for losing focus: sound is told and the 60 fps cap applied once, however many
// such events follow.
void IMain::MainOnFocusLost(const EventHdr*, const void*) {
    if (!s_main.focused) return;
    s_main.focused = 0;
    SndSetFocusMode(false);
    UiSetFrameRateLimit(MAIN_UNFOCUSED_FPS);
}

// Every update re-applies the cap, so losing focus caps the frame rate even without an activation event.
void IMain::MainOnUpdate(const EventHdr*, const void* data) {
    UiSetFrameRateLimit(s_main.focused ? 0 : MAIN_UNFOCUSED_FPS);
    // The first little-endian 32-bit word of the event's data is the time step handed to the
    // agents.
    AgentAdvanceTime(ReadLe32(data));
    // Nothing reads the start-up's log queue (the UI start takes none): unread, it would hold every message of
    // the session until exit.
    if (s_main.logQueue) {
        unsigned type;
        // The loop body is empty because the call itself takes a message off the queue; it ends
        // when none is left.
        while (LogQueueGet(s_main.logQueue, &type)) {
        }
    }
}
