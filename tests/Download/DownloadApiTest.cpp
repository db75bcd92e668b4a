// The download system's start-up: the single-instance rule before the archive opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Base/Os/Linux/OsInstanceLocal.h"
#include "Const/Const.h"
#include "Download/DnArchive.h"
#include "Download/DnWindow.h"
#include "Download/Download.h"
#include "Platform/Window/Wnd.h"
#include "Support/TempDir.h"

namespace {

void AnotherCopyChild(const CTempDir& dir, bool window) {
    unsetenv("DISPLAY"); // the lock's name is the one without a display
    IOsInstance::SetWaitLimit(50);
    WndUseHeadless(); // the error box answers on its own
    DnArchiveSetFolderForTest(dir.PathW());
    DnWindowSetForTest(nullptr);
    bool started = DownloadInit();
    // With a window the other copy is raised instead.
    bool boxShown = !strcmp(DnErrorGetLastForTest(), window ? "" : ConstTxtEmbGet(11));
    bool noArchive = access(dir.File("Vd.dat").c_str(), F_OK) != 0;
    DownloadShutdown(); // releases the reference taken all the same, with no file client started
    if (started || !boxShown || !noArchive) {
        fprintf(stderr, "started %d box \"%s\" archive %d\n", started, DnErrorGetLastForTest(), !noArchive);
        exit(1);
    }
    exit(0);
}

// Another copy holds the lock: the start-up stops without opening the archive, and shuts down cleanly. When that copy
// shows no window within the wait, the error box says so with text 11.
TEST(DownloadInitDeathTest, AnotherCopyStopsTheStart) {
    for (bool window : {false, true}) {
        SCOPED_TRACE(window);
        CTempDir dir;
        setenv("XDG_RUNTIME_DIR", dir.Path(), 1);
        char path[4096];
        ASSERT_TRUE(IOsInstance::LockFilePath(path, sizeof path, "QM-Mutex-Window-Vandrel Ostrel"));
        int lock = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
        if (window) {
            ASSERT_EQ(write(lock, "Vandrel Ostrel", 14), 14);
        }
        EXPECT_EXIT(AnotherCopyChild(dir, window), ::testing::ExitedWithCode(0), "");
        close(lock);
        unsetenv("XDG_RUNTIME_DIR");
    }
}

} // namespace
