// An empty content archive made the default one, where art and other files named by id are looked for; declare
// it before the fixture parts that must be gone when it closes.
#pragma once
#include <gtest/gtest.h>

#include "Base/Rtl/File.h"
#include "Support/ArchiveClose.h"
#include "Support/TempDir.h"

struct ContentArchive {
    ContentArchive() {
        archive = FileOpenArchiveFile(dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        EXPECT_TRUE(archive);
        FileSetDefaultArchive(archive);
    }
    ~ContentArchive() {
        FileSetDefaultArchive(nullptr);
        CloseArchiveIdle(archive);
    }
    CTempDir dir;
    HArchive archive = nullptr;
};
