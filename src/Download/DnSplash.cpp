#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Download/DnArchive.h"
#include "Download/DnLocal.h"
#include "Download/DnSplashLocal.h"
#include "Download/DnWindow.h"
#include "Net/FileCli/FileCli.h"

// The update splash's run: is the program current, its download and hand-over, the disc install, then manifest 0,
// one round every 10 ms with the window's own page logic in between. A round that would find nothing new is left
// out: without a display the run sleeps until the executive has run something (the file client moves only then)
// or a quit signal came.

namespace {

enum : unsigned {
    STAGE_MANIFEST_CHECK = 0,
    STAGE_EXE_DOWNLOAD = 1,
    STAGE_EXE_READY = 2,
    STAGE_DISC = 3,
    STAGE_MANIFEST_DOWNLOAD = 4,
    STAGE_MANIFEST_DONE = 5,
    STAGE_FAILED = 6,
};

constexpr unsigned DN_MANIFEST_PRIORITY = 2;
constexpr unsigned DN_ERROR_ACCESS = 4;
constexpr unsigned DN_ROUND_MS = 10;
// The longest sleep of an idle run: the progress tracking's clock-driven commit stays close to its time.
constexpr unsigned DN_IDLE_ROUND_MS = 1000;

CDnSplash* s_window;
bool s_installMode;
bool s_failed;
char16_t s_installFolder[MAX_PATH];

void DestroyWindow() {
    delete s_window;
    s_window = nullptr;
}

// The copy beside the program that the self-patch will write: made now, so that a folder the user may not write
// is found before the download. False: this copy must end (an elevated one would take over).
bool PreparePatchFile() {
    char16_t program[MAX_PATH];
    PathGetProgramPath(program, MAX_PATH);
    for (const char16_t* extension : {u".tmp", u".000"}) {
        char16_t path[MAX_PATH];
        PathSetExtension(path, MAX_PATH, program, extension);
        unsigned error = 0;
        HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
        if (!file && error == DN_ERROR_ACCESS && !InCheckAdminRights()) return false;
        if (file) {
            HandleClose(file);
            OsFileOpenAccess(path);
            break;
        }
    }
    return true;
}

// Whether the last pump landed a file: more may wait in the queue, with no wake-up of their own.
bool s_landed;

void Pump() {
    s_landed = FileCliPump() != 0;
}

// The task's state; a progress report that says the work ended may come before the task's own state does.
unsigned TaskState(uint32_t task, FileCliProgress* progress) {
    Pump();
    unsigned state = FileCliGetTaskState(task);
    if (FileCliGetProgress(progress) >= FC_STATE_DONE && state < FC_STATE_DONE) state = FileCliGetTaskState(task);
    return state;
}

void Wait(unsigned state) {
    if (!s_landed && s_window && s_window->Idle(state))
        ExeSleepUntilWoken(DN_IDLE_ROUND_MS);
    else
        ExeSleep(DN_ROUND_MS);
}

} // namespace

bool DnSplashRun(bool installMode, bool image, bool updateOrRepair, unsigned reserved) {
    s_installMode = !DnArchiveGetSnapshot() && installMode;
    s_failed = false;
    if (s_installMode && !InCheckAdminRights()) return false;
    StrCopy(s_installFolder, IInStrGetLocalizedGameName(), MAX_PATH);

    unsigned stage = STAGE_MANIFEST_CHECK;
    uint32_t task = 0;
    unsigned state = ~0u;
    uint32_t programFileId = 0;
    FileCliProgress progress = {};
    for (;; Wait(state)) {
        if (stage == STAGE_MANIFEST_CHECK) {
            Pump();
            state = FileCliGetManifestState(&programFileId);
            if (FileCliGetProgress(&progress) >= FC_STATE_DONE && state < FC_STATE_DONE) {
                state = FileCliGetManifestState(&programFileId);
            } else if (state > FC_STATE_DONE) {
                stage = STAGE_FAILED;
            } else if (state == FC_STATE_DONE) {
                bool outOfDate = DnIsOutOfDate(programFileId);
                if (outOfDate && !PreparePatchFile()) return false;
                stage = s_installMode || outOfDate ? STAGE_EXE_DOWNLOAD : STAGE_DISC;
            }
        }
        if (stage == STAGE_EXE_DOWNLOAD) {
            if (!task) task = FileCliRequestProgramFile();
            state = TaskState(task, &progress);
            if (state >= FC_STATE_DONE) {
                stage = state > FC_STATE_DONE ? STAGE_FAILED : STAGE_EXE_READY;
                task = 0;
            }
        }
        if (stage == STAGE_DISC) {
            if (updateOrRepair || s_installMode) {
                DestroyWindow();
                if (!DnArchiveInstallFromDisc()) return false;
            }
            stage = STAGE_MANIFEST_DOWNLOAD;
        }
        if (stage == STAGE_MANIFEST_DOWNLOAD) {
            if (!task) {
                unsigned count = 0;
                const uint32_t* ids = ConstManifestGetName(CONST_MANIFEST_STARTUP, &count);
                unsigned flags = DN_MANIFEST_PRIORITY | (image ? (unsigned)FILECLI_REQUEST_WHOLE_TABLE : 0u);
                task = FileCliRequest(ids, count, flags);
            }
            state = TaskState(task, &progress);
            if (state >= FC_STATE_DONE) {
                stage = state > FC_STATE_DONE ? STAGE_FAILED : STAGE_MANIFEST_DONE;
                task = 0;
            }
        }

        if (!s_window) s_window = s_installMode ? DnSplashSmallCreate(s_installFolder) : DnSplashLargeCreate();
        ASSERT(state != ~0u);
        if (!s_window->Update(state, progress)) {
            DestroyWindow();
            s_failed = stage == STAGE_FAILED;
            return false;
        }
        if (stage == STAGE_EXE_READY && s_window->Ready()) {
            if (DnSplashApplyExecutable(programFileId, reserved, s_installMode, s_installFolder)) return false;
            if (!s_installMode) return false;
            s_window->ShowInstallFailed();
            stage = STAGE_FAILED;
        }
        if (stage == STAGE_MANIFEST_DONE) {
            s_window->Repaint();
            return !image;
        }
    }
}

bool DnSplashFailed() {
    return s_failed;
}

void DnSplashClose() {
    DestroyWindow();
}
