/*
 * Checks loose files opened as standalone stores: reading, the order of steps in a write, the late
 * cut at last close, and the errors returned when opens collide. Each test seeds a file with Put,
 * drives the store, then compares what the store returns with what Disk finds in the real file.
 * Writes finish in the background, so a test either waits for the store to go idle or polls the
 * disk. Tests that inspect the queue hold ExeFileLock across the write and leave it before
 * waiting.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Support/ArchiveClose.h"
#include "Support/FileBytes.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Makes a rising byte run, so a misplaced byte shows: Fill(20, 1) is 1 to 20 and Fill(30, 100) is
// 100 to 129. Values past 255 wrap to 0.
Bytes Fill(size_t count, uint8_t first) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = (uint8_t)(first + i);
    return bytes;
}

class ExeFileLooseTest : public ::testing::Test {
protected:
    std::u16string Path() const { return m_dir.FileW("loose.bin"); }

    // Replaces the whole file. An empty vector still leaves a file of zero length, because opening
    // with "wb" creates or truncates it. A failed assertion leaves only this helper, not the
    // calling test.
    void Put(const Bytes& bytes) const {
        FILE* f = fopen(m_dir.File("loose.bin").c_str(), "wb");
        ASSERT_TRUE(f);
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    Bytes Disk() const { return FileBytes(m_dir.File("loose.bin")); }
    ExeFileLoose* Open(unsigned flags) {
        unsigned error = 99;
        ExeFileLoose* store = ExeFileOpenStandalone(Path().c_str(), flags, &error);
        EXPECT_TRUE(store) << error;
        return store;
    }
    // Every queued write and flush has completed.
    static void WaitIdle(ExeFileLoose* store) {
        EXPECT_TRUE(WaitUntil([store] {
            // The count and the queue are read under one lock, so a step moving from queued to
            // running cannot be missed between the two checks.
            ExeFileLock.Enter();
            bool idle = !store->ioCount && !store->queue.Count();
            ExeFileLock.Leave();
            return idle;
        }));
    }
    // Copies the bytes before releasing the buffer. The store must supply a zero just past the
    // reported length, even for an empty file, where data[0] is that zero.
    static Bytes Read(ExeFileLoose* store) {
        unsigned bytes = 0;
        const uint8_t* data = (const uint8_t*)ExeFileReadStandalone(store, &bytes);
        Bytes result(data, data + bytes);
        EXPECT_EQ(data[bytes], 0);
        ExeFileBufferRelease(data);
        return result;
    }

    CTempDir m_dir;
};

TEST_F(ExeFileLooseTest, ReadsWholeFileAtOpening) {
    Put(Fill(20, 1));
    ExeFileLoose* store = Open(FILE_OPEN_READ);
    EXPECT_EQ(Read(store), Fill(20, 1));
    EXPECT_TRUE(ExeFileIsReadyStandalone(store));
    EXPECT_NE(ExeFileGetTimeStandalone(store), 0u);
    ExeFileCloseStandalone(store);

    Put({});
    store = Open(FILE_OPEN_READ);
    // Checked before any Read, so an empty file must be ready as soon as it is opened.
    EXPECT_TRUE(ExeFileIsReadyStandalone(store));
    EXPECT_TRUE(Read(store).empty());
    ExeFileCloseStandalone(store);
}

// The growing write: the new end first, a flush, then the start, so a crash never shows a new start without
// its end.
TEST_F(ExeFileLooseTest, CutWriteThatGrowsWritesEndThenFlushesThenStart) {
    Put(Fill(20, 1));
    ExeFileLoose* store = Open(FILE_OPEN_READ | FILE_OPEN_WRITE);
    Bytes data = Fill(30, 100);
    ExeFileLock.Enter(); // holds completions back, so the issue order shows
    ExeFileWriteStandalone(store, data.data(), 30, true);
    EXPECT_EQ(store->writeCount, 1u);
    EXPECT_EQ(store->flushCount, 0u);
    EXPECT_EQ(store->extent, 30u);
    // Growing from 20 to 30 bytes splits at the old end: bytes 20 to 29 are already being written,
    // while bytes 0 to 19 wait behind the flush.
    ASSERT_EQ(store->queue.Count(), 1u);
    EXPECT_EQ(store->queue[0].offset, 0u);
    EXPECT_EQ(store->queue[0].bytes, 20u);
    EXPECT_TRUE(store->queue[0].flushBeforeIssue);
    EXPECT_TRUE(store->queue[0].buffer);
    ExeFileLock.Leave();
    WaitIdle(store);
    EXPECT_EQ(Disk(), data);
    EXPECT_EQ(Read(store), data);
    ExeFileCloseStandalone(store);
    EXPECT_EQ(Disk(), data);
}

TEST_F(ExeFileLooseTest, CutWriteThatShrinksWritesThenCuts) {
    Put(Fill(20, 1));
    ExeFileLoose* store = Open(FILE_OPEN_WRITE);
    Bytes data = Fill(10, 50);
    ExeFileLock.Enter();
    ExeFileWriteStandalone(store, data.data(), 10, true);
    EXPECT_EQ(store->writeCount, 1u);
    ASSERT_EQ(store->queue.Count(), 1u);
    // A queued step without a buffer is a cut, and its offset is the new file length, here 10.
    EXPECT_FALSE(store->queue[0].buffer);
    EXPECT_EQ(store->queue[0].offset, 10u);
    ExeFileLock.Leave();
    WaitIdle(store);
    EXPECT_EQ(Disk(), data);
    ExeFileCloseStandalone(store);
}

TEST_F(ExeFileLooseTest, WriteWithoutCutShrinksAtLastClose) {
    Put(Fill(20, 1));
    ExeFileLoose* store = Open(FILE_OPEN_WRITE);
    ExeFileLoose* second = Open(FILE_OPEN_READ);
    EXPECT_EQ(second, store); // one store per OS file
    Bytes data = Fill(10, 50);
    ExeFileWriteStandalone(store, data.data(), 10, false);
    WaitIdle(store);
    Bytes expected = data;
    expected.insert(expected.end(), 10, 0);
    // The old tail stays on disk until the last close: index 10 still holds 11 and index 19 holds
    // 20.
    for (unsigned i = 10; i < 20; ++i)
        expected[i] = (uint8_t)(1 + i);
    EXPECT_EQ(Disk(), expected);
    ExeFileCloseStandalone(store);
    EXPECT_EQ(Disk().size(), 20u);
    EXPECT_EQ(Read(second), data); // reads see the last write
    ExeFileCloseStandalone(second);
    // The final close makes the cut, and the store may be gone afterwards, so the disk is polled
    // instead of calling WaitIdle.
    EXPECT_TRUE(WaitUntil([this, &data] { return Disk() == data; }));
}

TEST_F(ExeFileLooseTest, WritesRunOneAfterAnother) {
    Put({});
    ExeFileLoose* store = Open(FILE_OPEN_WRITE);
    Bytes first = Fill(40, 1), second = Fill(25, 9), third = Fill(60, 77);
    ExeFileLock.Enter();
    ExeFileWriteStandalone(store, first.data(), 40, true);
    ExeFileWriteStandalone(store, second.data(), 25, true);
    ExeFileWriteStandalone(store, third.data(), 60, true);
    // The file starts empty, so the first write has no old start to protect and runs as a single
    // step. The other two writes must wait for it.
    EXPECT_EQ(store->writeCount + store->flushCount, 1u);
    EXPECT_EQ(store->queue.Count(), 4u); // second: write, cut; third: end, start after a flush
    ExeFileLock.Leave();
    ExeFileCloseStandalone(store); // queued writes outlive the handle
    EXPECT_TRUE(WaitUntil([this, &third] { return Disk() == third; }));
    unsigned error = 99;
    // The delete is retried because the disk can show the final bytes before the store has let go
    // of the path.
    EXPECT_TRUE(WaitUntil([this, &error] { return ExeFileDeleteStandalone(Path().c_str(), &error); }));
}

TEST_F(ExeFileLooseTest, OpenAndDeleteErrors) {
    Put(Fill(5, 1));
    unsigned error = 99;
    EXPECT_FALSE(ExeFileOpenStandalone(m_dir.FileW("missing").c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, 2u);

    // While this read-only store is open, a writing open, an archive open and a delete must each
    // fail with 5 and leave the file's five bytes in place.
    ExeFileLoose* store = Open(FILE_OPEN_READ | FILE_OPEN_READONLY);
    EXPECT_FALSE(ExeFileOpenStandalone(Path().c_str(), FILE_OPEN_WRITE, &error));
    EXPECT_EQ(error, 5u);
    EXPECT_FALSE(ExeFileOpenArchive(Path().c_str(), 0, &error, nullptr));
    EXPECT_EQ(error, 5u);
    EXPECT_FALSE(ExeFileDeleteStandalone(Path().c_str(), &error));
    EXPECT_EQ(error, 5u);
    EXPECT_EQ(Disk().size(), 5u);
    ExeFileCloseStandalone(store);

    // The read in flight keeps the store, and so the path, until it completes.
    EXPECT_TRUE(WaitUntil([this, &error] { return ExeFileDeleteStandalone(Path().c_str(), &error); }));
    EXPECT_TRUE(Disk().empty());
    // An empty result from Disk does not prove the file is gone; a second delete failing with 4
    // does.
    EXPECT_FALSE(ExeFileDeleteStandalone(Path().c_str(), &error));
    EXPECT_EQ(error, 4u);
}

TEST_F(ExeFileLooseTest, ArchiveOpenBlocksLooseOpen) {
    unsigned error = 99;
    // No Put runs first, so opening an archive for writing has to succeed without an existing
    // file.
    ExeFileArchive* archive = ExeFileOpenArchive(Path().c_str(), FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    EXPECT_FALSE(ExeFileOpenStandalone(Path().c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, 5u);
    CloseArchiveIdle(archive);
}

} // namespace
