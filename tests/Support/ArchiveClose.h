// Closes an archive once its commit has finished, so that no write outlives the test's folder.
#pragma once
#include <gtest/gtest.h>

#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Base/Rtl/File.h"
#include "Support/WaitUntil.h"

inline void CloseArchiveIdle(HArchive archive) {
    // A write-only open only names the stream, so it reaches the store without touching it.
    HFile file = FileOpenArchive(archive, 1, 0, FILE_OPEN_WRITE, nullptr);
    ExeFileArchive* store = (ExeFileArchive*)FileGetStore(file);
    HandleClose(file);
    EXPECT_TRUE(WaitUntil([store] {
        ExeFileLock.Enter();
        bool idle = store->refs == 1 && !store->ioCount;
        ExeFileLock.Leave();
        return idle;
    }));
    HandleClose(archive);
}
