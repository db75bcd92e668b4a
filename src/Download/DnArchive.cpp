#include <atomic>

#include "Base/Os/Linux/Exe/ExeIo.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Const/Const.h"
#include "Download/DnArchive.h"
#include "Download/DnWindow.h"

namespace {

constexpr unsigned DN_OPEN_ATTEMPTS = 10;
constexpr unsigned DN_OPEN_RETRY_MS = 500;
constexpr unsigned CLOSE_WAIT_MS = 10000;
constexpr unsigned DN_TEXT_ARCHIVE_ERROR = 10;
constexpr unsigned DN_TEXT_ARCHIVE_SET_ASIDE = 72;
constexpr unsigned DN_REDRAW_MS = 500;
constexpr unsigned DN_REPAIR_BAR_MAX = 4096;

struct State {
    HArchive archive;
    ExeFileArchive* store;
    unsigned refs;
    HArchive snapshot;
    ExeFileArchive* snapshotStore;
    DnWindow* repairWindow;
    bool created;              // this run made the archive
    char16_t folder[MAX_PATH]; // tests: where the archives lie
    unsigned (*adminCheck)();
};
State s;

// The disc-install window's progress: this disc's share of the series.
struct DiscProgress {
    DnWindow* window;
    unsigned lastRedrawMs;
    uint64_t sectionStart;
    uint64_t sectionBytes;
    uint64_t seriesBytes;
};

// The program folder's (or the test's) "Vd" with the extension.
void ArchivePath(char16_t* path, const char16_t* extension) {
    char16_t folder[MAX_PATH];
    if (s.folder[0])
        StrCopy(folder, s.folder, MAX_PATH);
    else
        PathGetProgramDir(folder, MAX_PATH);
    char16_t name[MAX_PATH];
    PathAddFilename(name, MAX_PATH, folder, ProductGetAbbrev());
    PathSetExtension(path, MAX_PATH, name, extension);
}

// An archive whose tables no repair finds is kept beside under a name that says so (replacing one kept before), and
// a new one takes its place: all it held comes again from the file servers. False when it could not be moved.
bool SetAsideDamaged(const char16_t* path) {
    char16_t aside[MAX_PATH];
    ArchivePath(aside, u".dat.damaged");
    OsDeleteFile(aside);
    if (!OsMoveFile(path, aside)) {
        LogMsgA(LOG_TYPE_ERROR, "DnArchive: damaged %S not moved to %S", path, aside);
        return false;
    }
    LogMsgA(LOG_TYPE_ERROR, "DnArchive: damaged %S kept as %S, a new archive starts", path, aside);
    TArray<char> text;
    StrArrayPrintfA(&text, ConstTxtEmbGet(DN_TEXT_ARCHIVE_SET_ASIDE), aside);
    DnErrorShow(text.Ptr());
    return true;
}

// Opens a store shared with the handle just opened on the same path.
ExeFileArchive* Store(const char16_t* path, unsigned flags) {
    unsigned error = 0;
    ExeFileArchive* store = ExeFileOpenArchive(path, flags, &error, nullptr);
    if (!store) LogMsgA(LOG_TYPE_ERROR, "DnArchive: store of %S not shared (%u)", path, error);
    return store;
}

bool OpenArchives() {
    char16_t path[MAX_PATH];
    ArchivePath(path, u".snapshot");
    unsigned error = 0;
    s.snapshot = FileOpenArchiveFile(path, FILE_OPEN_READ | FILE_OPEN_READONLY, &error, nullptr);
    if (s.snapshot) s.snapshotStore = Store(path, FILE_OPEN_READ | FILE_OPEN_READONLY);

    ArchivePath(path, u".dat");
    s.created = !PathIsFile(path);
    for (unsigned attempt = 0; attempt < DN_OPEN_ATTEMPTS; ++attempt) {
        if (attempt) ExeSleep(DN_OPEN_RETRY_MS);
        s.archive = FileOpenArchiveFile(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, DnArchiveRepairProgress);
        // A repair given up midway leaves no window behind.
        if (s.repairWindow) {
            DnWindowDestroy(s.repairWindow);
            s.repairWindow = nullptr;
        }
        if (s.archive) break;
        LogMsgA(LOG_TYPE_ERROR, "DnArchive: %S not opened (%u)", path, error);
        if (error == FILE_ERROR_NOT_ARCHIVE && PathIsFile(path) && SetAsideDamaged(path)) {
            s.created = true;
            s.archive = FileOpenArchiveFile(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, DnArchiveRepairProgress);
            if (s.archive) break;
            LogMsgA(LOG_TYPE_ERROR, "DnArchive: new %S not opened (%u)", path, error);
        }
        if (!attempt && !(s.adminCheck ? s.adminCheck() : InCheckAdminRights())) break;
        if (attempt + 1 == DN_OPEN_ATTEMPTS) {
            TArray<char> text;
            StrArrayPrintfA(&text, ConstTxtEmbGet(DN_TEXT_ARCHIVE_ERROR), path);
            DnErrorShow(text.Ptr());
        }
    }
    if (!s.archive) {
        if (s.snapshot) {
            ExeFileArchiveRelease(s.snapshotStore);
            HandleClose(s.snapshot);
        }
        s.snapshot = nullptr;
        s.snapshotStore = nullptr;
        return false;
    }
    // The archive keeps the mode the user's files get: nobody else is given access.
    s.store = Store(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    FileSetDefaultArchive(s.archive);
    if (s.snapshot) FileAddSourceArchive(s.snapshot);
    return s.store != nullptr;
}

void CloseArchives() {
    FileSetAutoCommit(s.archive, true);
    // An archive that this run made and left empty goes: a run that could not connect leaves nothing behind.
    TArray<FileRecord> records;
    if (s.created && s.store) ExeFileEnumIds(s.store, &records);
    bool remove = s.created && s.store && !records.Count();
    // Closing a handle takes it out of the default and source archives.
    HandleClose(s.archive);
    // The last commit is still writing: the file goes once the store has closed it, else a later open of the path
    // would join the store of a file no longer there.
    if (remove && ExeFileArchiveReleaseClosed(s.store, CLOSE_WAIT_MS)) {
        char16_t path[MAX_PATH];
        ArchivePath(path, u".dat");
        OsDeleteFile(path);
    } else if (remove) {
        LogMsgA(LOG_TYPE_ERROR, "DnArchive: empty archive still busy, kept");
    } else {
        ExeFileArchiveRelease(s.store);
    }
    if (s.snapshot) {
        ExeFileArchiveRelease(s.snapshotStore);
        HandleClose(s.snapshot);
    }
    s.archive = nullptr;
    s.store = nullptr;
    s.snapshot = nullptr;
    s.snapshotStore = nullptr;
}

// On the real clock: the copy blocks the splash's event context, whose virtual clock stands still.
bool CopyProgress(void* object, uint64_t done, uint64_t total) {
    DiscProgress* progress = (DiscProgress*)object;
    unsigned now = TimeGetMsReal();
    if (now - progress->lastRedrawMs > DN_REDRAW_MS) {
        float series = (float)progress->seriesBytes;
        float part = total ? (float)done / (float)total : 1.0f;
        float percent = (part * (float)progress->sectionBytes / series + (float)progress->sectionStart / series) * 100;
        unsigned shown = percent >= 100 ? 100u : (unsigned)percent;
        DnWindowSetProgress(progress->window, DN_WINDOW_DISC_BAR, shown);
        progress->lastRedrawMs = now;
    }
    return DnWindowPump();
}

} // namespace

bool DnArchiveOpen(bool full) {
    ++s.refs;
    if (s.archive || !full) return true;
    return OpenArchives();
}

void DnArchiveRelease() {
    ASSERT(s.refs);
    if (--s.refs || !s.archive) return;
    CloseArchives();
}

void DnArchiveSetAutoCommit(bool on) {
    if (!s.archive) return; // no content archive is open: nothing waits to be committed
    ASSERT(s.refs);
    FileSetAutoCommit(s.archive, on);
}

ExeFileArchive* DnArchiveGetArchive() {
    ASSERT(s.store && s.refs);
    return s.store;
}

ExeFileArchive* DnArchiveGetSnapshot() {
    ASSERT(s.refs);
    return s.snapshotStore;
}

void DnArchiveRepairProgress(uint64_t done, uint64_t total) {
    unsigned bar = total ? (unsigned)(done * DN_REPAIR_BAR_MAX / total) : DN_REPAIR_BAR_MAX;
    if (done != total) {
        if (!s.repairWindow) s.repairWindow = DnRepairWindowCreate();
        DnWindowSetProgress(s.repairWindow, DN_WINDOW_REPAIR_BAR, bar);
        DnWindowPump();
        return;
    }
    if (!s.repairWindow) return;
    DnWindowSetProgress(s.repairWindow, DN_WINDOW_REPAIR_BAR, bar);
    DnWindowPump();
    DnWindowDestroy(s.repairWindow);
    s.repairWindow = nullptr;
}

bool DnArchiveInstallFromDisc() {
    char16_t discFolder[MAX_PATH];
    InGetCdValue(discFolder, MAX_PATH);
    if (!discFolder[0]) return true;
    char16_t iniPath[MAX_PATH];
    PathAddFilename(iniPath, MAX_PATH, discFolder, u"../CDROM.ini");

    DiscProgress progress = {};
    progress.window = DnDiscWindowCreate();
    progress.lastRedrawMs = TimeGetMsReal() - DN_REDRAW_MS - 1; // the first update draws
    uint64_t seriesBytes = 0;
    unsigned lastDisc = 0;
    unsigned chapter = 0;
    bool canceled = false;
    for (unsigned disc = 1; !canceled;) {
        HProfile profile = ProfileCreate();
        bool loaded = ProfileLoadFile(profile, iniPath);
        unsigned bytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 0);
        unsigned series = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 1);
        unsigned number = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 0);
        unsigned last = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 1);
        unsigned discChapter = ProfileGetUnsigned(profile, u"CDROM", u"Chapter", 0, 0);
        HandleClose(profile);
        if (loaded) {
            if (!seriesBytes) seriesBytes = series;
            if (!lastDisc) lastDisc = last;
            if (!chapter) chapter = discChapter;
        }
        if (!loaded || number != disc || discChapter != chapter) {
            canceled = !DnDiscPrompt(progress.window, disc);
            continue;
        }
        char16_t name[MAX_PATH];
        if (disc > 1)
            StrPrintf(name, MAX_PATH, u"%s%u", ProductGetAbbrev(), disc);
        else
            StrCopy(name, ProductGetAbbrev(), MAX_PATH);
        char16_t archivePath[MAX_PATH];
        PathAddFilename(archivePath, MAX_PATH, discFolder, name);
        PathSetDefaultExtension(archivePath, MAX_PATH, archivePath, u".dat");
        unsigned error = 0;
        ExeFileArchive* source = ExeFileOpenArchive(archivePath, FILE_OPEN_READ, &error, nullptr);
        if (!source) {
            LogMsgA(LOG_TYPE_ERROR, "DnArchive: disc archive %S not opened (%u)", archivePath, error);
            canceled = !DnDiscPrompt(progress.window, disc);
            continue;
        }
        // A damaged description may claim a series smaller than what came before: refused, not fatal.
        if (progress.sectionStart >= seriesBytes) {
            LogMsgA(LOG_TYPE_ERROR, "DnArchive: disc %u lies past the series of %llu bytes", disc,
                    (unsigned long long)seriesBytes);
            ExeFileArchiveRelease(source);
            canceled = !DnDiscPrompt(progress.window, disc);
            continue;
        }
        progress.sectionBytes = bytes;
        progress.seriesBytes = seriesBytes;
        TArray<FileRecord> records;
        ExeFileEnumIds(source, &records);
        ExeFileCopyFiles(source, DnArchiveGetArchive(), &records, CopyProgress, &progress, &canceled);
        ExeFileArchiveRelease(source);
        if (canceled || disc >= lastDisc) break;
        progress.sectionStart += bytes;
        ++disc;
    }
    if (!canceled) InSetChapter((int)chapter);
    DnWindowDestroy(progress.window);
    return !canceled;
}

#ifdef VANDREL_TEST_HOOKS
void DnArchiveSetFolderForTest(const char16_t* folder) {
    StrCopy(s.folder, folder ? folder : u"", MAX_PATH);
}

void DnArchiveSetAdminCheckForTest(unsigned (*check)()) {
    s.adminCheck = check;
}
#endif
