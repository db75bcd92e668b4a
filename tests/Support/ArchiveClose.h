// Closes an archive once its commit has finished, so that no write outlives the test's folder.
#pragma once
#include <gtest/gtest.h>

#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Base/Rtl/File.h"
#include "Support/WaitUntil.h"

// Waits until the caller holds the store's only reference and no write is in flight.
inline void WaitArchiveIdle(ExeFileArchive* store) {
    EXPECT_TRUE(WaitUntil([store] {
        ExeFileLock.Enter();
        bool idle = store->refs == 1 && !store->ioCount;
        ExeFileLock.Leave();
        return idle;
    }));
}

inline void CloseArchiveIdle(HArchive archive) {
    // A write-only open only names the stream, so it reaches the store without touching it.
    HFile file = FileOpenArchive(archive, 1, 0, FILE_OPEN_WRITE, nullptr);
    ExeFileArchive* store = (ExeFileArchive*)FileGetStore(file);
    HandleClose(file);
    WaitArchiveIdle(store);
    HandleClose(archive);
}

// A store opened without a handle.
inline void CloseArchiveIdle(ExeFileArchive* store) {
    WaitArchiveIdle(store);
    ExeFileArchiveRelease(store);
}
