/*
 * Takes the main thread from start-up through the executive's run to the exit code. Start-up lends
 * the modules their clients, then MainInitialize works through steps that later ones depend on and
 * ends by creating the first event context or by asking for quit. WinMainBody runs the executive
 * and MainShutdown in either case, so s_main records what was set up and shutdown releases just
 * that. The login password travels from the command line through the start-up record into the
 * create event, and the copies behind it are wiped on the way.
 */
#include <string.h>

#include "AgentView/AgentView.h"
#include "Base/Os/Linux/Exe/ErrDump/EdError.h"
#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsApp.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Lend.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Comm/CommCli.h"
#include "Composite/Composite.h"
#include "Const/Const.h"
#include "Const/ConstStore.h"
#include "Download/Download.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Snd.h"
#include "Gadget/Cli/GadgetCli.h"
#include "Guild/Cli/GuildCli.h"
#include "Main/MainBugReport.h"
#include "Main/MainCrashDlg.h"
#include "Main/MainLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/DiagLib/Diag.h"
#include "Param/Param.h"
#include "Platform/MmTimer/MmTimer.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlShell.h"
#include "Ui/Game/Controls/GmCtlShell.h"
#include "Ui/Ui.h"

IMain::MainState IMain::s_main;

const uint8_t IMain::MAIN_GAME_EXPLORER_GUID[16] = {
    0xBB, 0x00, 0x48, 0xF4, 0xF6, 0x84, 0x3B, 0x40, 0x93, 0xC0, 0x48, 0x1F, 0xB6, 0x9A, 0x32, 0x00,
};

using namespace IMain;

// The device's minimum, but at least 1 and not above its maximum: a minimum of 0 with a maximum of
// 1000 gives 1. The upper bound is applied last and wins.
unsigned IMain::MainTimerPeriod(unsigned periodMin, unsigned periodMax) {
    unsigned period = periodMin < 1 ? 1 : periodMin;
    return period > periodMax ? periodMax : period;
}

int WinMainBody() {
    unsigned periodMin;
    unsigned periodMax;
    unsigned period = 0;
    // MmTimerEndPeriod has to be paired with a begin that succeeded, and with the same value, so
    // both are kept until after shutdown.
    bool periodBegun = false;
    if (MmTimerGetDevCaps(&periodMin, &periodMax)) {
        period = MainTimerPeriod(periodMin, periodMax);
        periodBegun = MmTimerBeginPeriod(period);
    }
    MainStartup();
    ExeRun();
    MainShutdown();
    if (periodBegun) MmTimerEndPeriod(period);
    return s_main.exitCode;
}

// What the modules below ask of those above them, lent once before anything runs and checked at once; the map's
// parts and the game modules' contexts check at start-up that they have theirs.
static void LendUpward() {
    ChatSetPrefs(PrefLendChat());
    CharCliSetPrefs(PrefLendCharCli());
    AvSetCharClient(CharCliGetViewClient());
    AvSetGadgetClient(GadgetCliGetViewClient());
    CompositeSetCharClient(CharCliGetCompositeClient());
    SndSetMap(MapGetSoundQueries());
    UiCtlShellSet(UiLendCtlShell());
    GmCtlShellSet(UiLendGmCtlShell());
    ItemCliSetViews(AvGetItemCliViews());
    PartyCliSetViews(AvGetPartyCliViews(), CommCliShowCodedText);
    GuildCliSetNoticeProc(CommCliShowCodedText);
    MissionCliSetClients(CharCliGetMissionClients());
    ClientFeatureSetSwitches(MissionCliGetFeatureValue);
    // A new lending belongs above this line, or the check runs before it is made.
    LendCheck();
    MapModulesCheck();
}

void IMain::MainStartModules() {
    LendUpward();
    // Before the first event context, so it gets the game modules' contexts.
    CharCliRegister();
}

void IMain::MainStartup() {
    MainStartModules();
    MainInitialize();
}

// Gathers the record from the command line and the preferences, so it runs after PrefInitialize
// and before ParamWipePassword. E-mail and character name come from the command line when given
// there, else from the preferences; the password has no such fallback.
void IMain::MainGetLoginInfo(MainStartupInfo* info) {
    *info = {};
    info->flags = 0;
    info->soundEax = PrefGetFlag(PREF_FLAG_SOUND_EAX);
    info->soundOptimizeStereo = PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO);
    const char16_t* email = ParamGetString(PARAM_EMAIL);
    if (!email[0]) {
        email = PrefGetString(PREF_STRING_EMAIL);
        ASSERT(email);
    }
    StrCopy(info->email, email, MAIN_EMAIL_CHARS);
    // Sampled once, here: the three keys must be down together at this moment of start-up.
    info->resetChord =
        OsInputIsKeyDownAsync(OS_KEY_ALT) && OsInputIsKeyDownAsync(OS_KEY_CTRL) && OsInputIsKeyDownAsync(OS_KEY_SHIFT);
    info->postProcess = PrefGetFlag(PREF_FLAG_POST_PROCESS);
    info->soundGlobalFocus = PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS);
    info->soundHardware3d = PrefGetFlag(PREF_FLAG_SOUND_HARDWARE3D);
    // The parameter can only turn this off: with it set, the preference is not even asked.
    info->soundSoftware3d = !ParamGetFlag(PARAM_SME) && PrefGetFlag(PREF_FLAG_SOUND_SOFTWARE3D);
    StrCopy(info->password, ParamGetString(PARAM_PASSWORD), MAIN_PASSWORD_CHARS);
    const char16_t* securityCharacterName = ParamGetString(PARAM_CHARACTER);
    if (!securityCharacterName[0]) {
        securityCharacterName = PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME);
        ASSERT(securityCharacterName);
    }
    StrCopy(info->character, securityCharacterName, MAIN_CHARACTER_CHARS);
    info->reflections = PrefGetEnum(PREF_ENUM_REFLECTIONS);
    info->shadowQuality = PrefGetEnum(PREF_ENUM_SHADOW_QUALITY);
    info->terrainQuality = PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY);
    info->textureLod = PrefGetValue(PREF_VALUE_TEXTURE_LOD);
    info->noLod = PrefGetFlag(PREF_FLAG_NO_LOD);
    info->volMaster = PrefGetValue(PREF_VALUE_VOL_MASTER);
    info->volMusic = PrefGetValue(PREF_VALUE_VOL_MUSIC);
    info->volBackground = PrefGetValue(PREF_VALUE_VOL_BACKGROUND);
    info->volDialog = PrefGetValue(PREF_VALUE_VOL_DIALOG);
    info->volEffect = PrefGetValue(PREF_VALUE_VOL_EFFECT);
    info->volUi = PrefGetValue(PREF_VALUE_VOL_UI);
    info->soundQuality = PrefGetValue(PREF_VALUE_SOUND_QUALITY);
}

// A run that ends before the login record is built must not keep the password either.
static void QuitEarly() {
    ParamWipePassword();
    EventQuit();
}

void IMain::MainInitialize() {
    PathSetCurrentToProgramDir();
    UrlSetLanguage((int)OsGetUserLanguage());
    // The crash dialog reads its texts by these indexes, so they are set before the dialog and its
    // sender are registered, and all of it before the command line is parsed.
    for (unsigned i = 0; i < TEXTEMB_ERROR_COUNT; ++i)
        ErrorSetText(i, ConstTxtEmbGet(TEXTEMB_ERROR_FIRST + i));
    ErrorSetReportSender(MainBugReportMail);
    ErrorSetDialog(MainCrashDialog);
    ExeDeadlockCheckStart(EXE_DEADLOCK_KEY_DUMP, 0);
    ParamParseCommandLine();

    s_main.logQueue = LogQueueCreate(0);
    if (ParamGetFlag(PARAM_LOG)) {
        // Next to the executable, not in the user folder, which is not known yet.
        char16_t dir[MAX_PATH];
        char16_t path[MAX_PATH];
        PathGetProgramDir(dir, MAX_PATH);
        PathMake(path, MAX_PATH, nullptr, dir, ProductGetAbbrev(), u".log");
        s_main.logFile = LogFileOpen(path);
    }
    // A log opened above is still closed, since MainShutdown runs after an early quit too.
    if (ParamGetFlag(PARAM_EXIT)) {
        QuitEarly();
        return;
    }

    const char* installTexts[IN_STRINGS];
    for (unsigned i = 0; i < IN_STRINGS; ++i)
        installTexts[i] = ConstTxtEmbGet(TEXTEMB_INSTALL_FIRST + i);
    InSetRegistryFolder(installTexts, MAIN_GAME_EXPLORER_GUID);

    char16_t userData[MAX_PATH];
    InGetUserDataPath(userData, MAX_PATH);
    OsSetUserFolder(userData);
    // An empty path leaves the error system's log and dump folders as they are.
    if (userData[0]) {
        ErrorSetLogFolder(userData);
        ErrorSetDumpFolder(userData);
    }
    char16_t userFolder[MAX_PATH];
    char16_t path[MAX_PATH];
    OsGetUserFolder(MAX_PATH, userFolder);
    PathAddFilename(path, MAX_PATH, userFolder, URL_SITES_FILE);
    UrlLoadSites(path);

    if (ParamGetFlag(PARAM_DIAG)) {
        // Runs on the main thread before the executive; the program ends when it returns.
        PathAddFilename(path, MAX_PATH, userFolder, DiagGetLogFileName());
        DiagRun(path);
        QuitEarly();
        return;
    }
    // Asked before the download and the preferences are set up, so a refused start begins neither.
    if (!MainInstCheck(nullptr)) {
        QuitEarly();
        return;
    }
    if (ParamGetString(PARAM_AUTHSRV)[0]) NetGameClientSetAuthServer(ParamGetString(PARAM_AUTHSRV));

    // Set before DownloadInit, so MainShutdown calls DownloadShutdown even when the init fails.
    s_main.downloadTracking = true;
    DownloadSetEnabled(true);
    if (!DownloadInit()) {
        // A false return alone is not an error: the exit code changes only when DownloadHasFailed
        // says so, and otherwise the program just ends.
        if (DownloadHasFailed()) s_main.exitCode = MAIN_EXIT_FAILED;
        QuitEarly();
        return;
    }
    PrefInitialize();

    const char16_t* playback = ParamGetString(PARAM_PLAYBACK);
    if (playback[0]) {
        // The recorded run's start-up record arrives with its create event.
        ParamWipePassword();
        EventContextCreatePlayback(MainEventInit, playback);
        return;
    }
    MainStartupInfo info;
    // The order matters: the password must be in the record before the parameter is wiped.
    MainGetLoginInfo(&info);
    ParamWipePassword();
    const char16_t* record = ParamGetString(PARAM_RECORD);
    // The record file keeps the create event on disk: the password stays out of it.
    if (record[0]) explicit_bzero(info.password, sizeof info.password);
    uint8_t bytes[MAIN_STARTUP_INFO_BYTES];
    MainStartupInfoWrite(&info, bytes);
    EventContextCreate(MainEventInit, MAIN_STARTUP_INFO_BYTES, bytes, record);
    // The struct and its written form both lie on the stack and may hold the password.
    // explicit_bzero is used because a plain memset of memory that is not read again may be
    // removed by the compiler.
    explicit_bzero(&info, sizeof info);
    explicit_bzero(bytes, sizeof bytes);
}

// Runs after early quits too, so the download, the log queue and the log file are tested first.
// Their fields are cleared on release, so a second call would skip them.
void IMain::MainShutdown() {
    if (s_main.downloadTracking) {
        s_main.downloadTracking = false;
        DownloadShutdown();
    }
    if (s_main.logQueue) {
        LogQueueDestroy(s_main.logQueue);
        s_main.logQueue = nullptr;
    }
    if (s_main.logFile) {
        LogFileClose(s_main.logFile);
        s_main.logFile = 0;
    }
    // The UI that read the password has ended.
    explicit_bzero(s_main.startupInfo.password, sizeof s_main.startupInfo.password);
    if (ParamGetFlag(PARAM_MCE)) OsMediaCenterRestart();
    InRunElevatedIfRequested();
    OsRemoveEmptyMadeFolders();
}
