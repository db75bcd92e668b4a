/*
 * These tests drive the file layer that stores numbered files, each with numbered streams, in one
 * archive on disk. The fixture's helpers follow the layer's order of calls: open the archive,
 * write or open a stream, read it, release the buffer, close the stream, wait until idle, release
 * the archive. Several tests go below that API and call the container through archiveMgr, holding
 * ExeFileLock because background work changes the same state. Others close the archive and alter
 * its bytes on disk, then check what a new open makes of them. The crash test forks writers, kills
 * them and verifies what they reported as committed.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Compress/Cmp.h"
#include "Base/Os/Linux/Exe/Nt/NtLocal.h"
#include "Base/Rtl/Exe/ArchiveTestFile.h"
#include "Base/Rtl/Exe/ExeArchiveLocal.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Base/Rtl/Log.h"
#include "Support/FileBytes.h"
#include "Support/LogCount.h"
#include "Support/LongRun.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace exe_file_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The same seed gives the same bytes in any process, so expected contents can be rebuilt instead
// of kept. The crash test depends on this.
Bytes Random(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& b : bytes)
        b = (uint8_t)random();
    return bytes;
}

// The terminator is left out, and strlen stops at the first zero, so contents with embedded zeros
// need a Bytes literal instead.
Bytes Text(const char* text) {
    return Bytes(text, text + strlen(text));
}

// Both path forms name the same file: the wide one goes to the archive API, the narrow one to
// POSIX and stdio calls that inspect or damage the file directly.
class ExeFileTest : public ::testing::Test {
protected:
    std::u16string Path() const { return m_dir.FileW("content.dat"); }
    std::string PathA() const { return m_dir.File("content.dat"); }

    ExeFileArchive* Open(unsigned flags = FILE_OPEN_WRITE) {
        // Preset to a value the tests do not expect, so a failed open that leaves the error unset
        // shows up as 99 in the message.
        unsigned error = 99;
        ExeFileArchive* archive = ExeFileOpenArchive(Path().c_str(), flags, &error, nullptr);
        EXPECT_TRUE(archive) << error;
        return archive;
    }
    // Waits until the commit in flight and every write have completed.
    static void WaitIdle(ExeFileArchive* archive) {
        // A count of one means only the caller's reference is left, so a test that holds a second
        // one must release it first. All four conditions are read under one lock to get a
        // consistent snapshot, and the lock is dropped between polls so the work being waited for
        // can proceed.
        EXPECT_TRUE(WaitUntil([archive] {
            ExeFileLock.Enter();
            bool idle = archive->refs == 1 && !archive->ioCount &&
                        archive->archiveMgr->m_writeState == IExeArchive::STATE_READY && !archive->archiveMgr->m_dirty;
            ExeFileLock.Leave();
            return idle;
        }));
    }
    // The file is closed when this returns.
    static void Close(ExeFileArchive* archive) {
        // With one reference and no work left, the release below drops the last reference. Tests
        // rely on that when they reopen the file or patch it right after this call.
        WaitIdle(archive);
        ExeFileArchiveRelease(archive);
    }
    // Runs a whole open, read, release and close cycle and returns a copy, so the result outlives
    // the shared buffer. Damaged content comes back as an empty vector although the open itself
    // succeeds.
    static Bytes Read(ExeFileArchive* archive, uint32_t id, unsigned stream = 0) {
        unsigned opened = 0;
        EXPECT_TRUE(ExeFileOpen(archive, id, stream, FILE_OPEN_READ, &opened));
        // Without an open there is nothing to close, and reading a stream that is not open is
        // fatal.
        if (!opened) return {};
        unsigned bytes = 0;
        const uint8_t* data = (const uint8_t*)ExeFileRead(archive, id, stream, &bytes);
        // Two zero bytes must follow the counted data, enough to terminate text of either one-byte
        // or two-byte characters.
        EXPECT_EQ(data[bytes], 0);
        EXPECT_EQ(data[bytes + 1], 0);
        Bytes result(data, data + bytes);
        ExeFileBufferRelease(data);
        // The close takes the open count by pointer and must bring it back to zero.
        ExeFileClose(archive, id, stream, &opened);
        EXPECT_EQ(opened, 0u);
        return result;
    }
    // The write leaves the stream open, so it is closed here. Nothing waits for the commit: a Read
    // or delete straight after this can meet the write still in flight, and tests that need it
    // finished call WaitIdle or Close.
    static void Write(ExeFileArchive* archive, uint32_t id, const Bytes& data, unsigned stream = 0,
                      unsigned flags = 0) {
        unsigned opened = 0;
        ExeFileWrite(archive, id, stream, data.data(), (unsigned)data.size(), flags, &opened);
        ExeFileClose(archive, id, stream, &opened);
    }
    // Looks at stream 0 only; other streams have to be queried directly.
    static void StoredSize(ExeFileArchive* archive, uint32_t id, unsigned* bytes, unsigned* extraBytes) {
        unsigned index;
        ExeFileLock.Enter();
        EXPECT_TRUE(ExeArchiveGetStreamInfo(archive->archiveMgr, id, 0, &index, bytes, extraBytes));
        ExeFileLock.Leave();
    }

    CTempDir m_dir;
};

// The compressed form costs 8 extra bytes, so it is used only if packed size plus 8 does not
// exceed the original size. For 100 bytes, a packed size of 92 is still compressed, while 93 stays
// as it is.
TEST_F(ExeFileTest, WritesCompressWhenThatSavesEightBytes) {
    Bytes text = Text("the quick brown fox jumps over the lazy dog; the quick brown fox jumps over the lazy cat. ");
    struct Case {
        const char* name;
        Bytes data;
        unsigned flags;
    };
    const Case cases[] = {
        {"zeros", Bytes(100, 0), 0},
        {"random", Random(100, 1), 0},
        {"text", text, 0},
        {"text as is", text, FILE_WRITE_AS_IS},
        {"large", Bytes(300000, 'x'), 0},
        {"empty", {}, 0},
    };
    ExeFileArchive* archive = Open();
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(archive, id, c.data, 0, c.flags);
        // Starting from the full size makes the rule below come out as "not compressed" for as-is
        // and empty data, where the compressor is not run: for empty data, 0 + 8 <= 0 is false.
        unsigned packed = (unsigned)c.data.size();
        Bytes scratch(c.data.size());
        if (!c.flags && !c.data.empty())
            CmpCompress(scratch.data(), &packed, c.data.data(), (unsigned)c.data.size(), nullptr, 0, 0);
        bool compressed = packed + 8 <= c.data.size();
        unsigned bytes, extraBytes;
        StoredSize(archive, id, &bytes, &extraBytes);
        // The stored size already contains the 8 extra bytes, which are also reported separately.
        EXPECT_EQ(bytes, compressed ? packed + 8 : c.data.size());
        EXPECT_EQ(extraBytes, compressed ? 8u : 0u);
        EXPECT_EQ(Read(archive, id), c.data);
        ++id;
    }
    Close(archive);

    // The same bytes after reopening: first without, then with the file's cache of the stream.
    archive = Open(FILE_OPEN_READ);
    id = 1;
    for (const Case& c : cases)
        EXPECT_EQ(Read(archive, id++), c.data) << c.name;
    Close(archive);
}

// Sharing is proved by comparing pointers, not contents. Even so, each read needs its own buffer
// release and each open its own close.
TEST_F(ExeFileTest, OpensOfOneStreamShareOneDecompressedBuffer) {
    ExeFileArchive* archive = Open();
    Write(archive, 7, Bytes(5000, 'q'));
    Write(archive, 8, {});
    Close(archive);
    // Reopening makes the reads start from what is stored in the file, not from the buffers of the
    // writes above.
    archive = Open(FILE_OPEN_READ);

    unsigned first = 0, second = 0;
    ASSERT_TRUE(ExeFileOpen(archive, 7, 0, FILE_OPEN_READ, &first));
    ASSERT_TRUE(ExeFileOpen(archive, 7, 0, FILE_OPEN_READ, &second));
    unsigned bytes1, bytes2;
    const void* data1 = ExeFileRead(archive, 7, 0, &bytes1);
    const void* data2 = ExeFileRead(archive, 7, 0, &bytes2);
    EXPECT_EQ(data1, data2);
    EXPECT_EQ(bytes1, 5000u);
    EXPECT_EQ(bytes2, 5000u);
    ExeFileBufferRelease(data1);
    ExeFileBufferRelease(data2);
    ExeFileClose(archive, 7, 0, &first);
    ExeFileClose(archive, 7, 0, &second);

    // An empty stream is ready at once.
    unsigned opened = 0;
    ASSERT_TRUE(ExeFileOpen(archive, 8, 0, FILE_OPEN_READ, &opened));
    EXPECT_TRUE(ExeFileIsReady(archive, 8, 0));
    // Preset to a nonzero value so that the zero below proves the read has set it.
    unsigned bytes = 1;
    ExeFileBufferRelease(ExeFileRead(archive, 8, 0, &bytes));
    EXPECT_EQ(bytes, 0u);
    ExeFileClose(archive, 8, 0, &opened);

    // Missing streams: nothing opens, and without FILE_OPEN_READ an open only asks.
    EXPECT_FALSE(ExeFileOpen(archive, 9, 0, FILE_OPEN_READ, &opened));
    EXPECT_EQ(opened, 0u);
    // With the write flag a missing stream is no failure, but a true result does not mean there is
    // anything to read: the count stays 0 and no close is due.
    EXPECT_TRUE(ExeFileOpen(archive, 9, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, &opened));
    EXPECT_EQ(opened, 0u);
    EXPECT_TRUE(ExeFileOpen(archive, 7, 0, 0, &opened));
    EXPECT_FALSE(ExeFileExists(archive, 7, 1));
    Close(archive);
}

// A stream whose entry is deleted while its write is still in flight leaves its entry index behind: a stream
// written next under that index is found as itself, never as the old one.
TEST_F(ExeFileTest, StreamWrittenOverADeletedOneInFlightIsItsOwn) {
    ExeFileArchive* archive = Open();
    // Whether the delete meets the write in flight depends on timing, so many rounds are run to
    // hit it.
    for (unsigned round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        // Old and new content differ in stream number, length and seed (round against 1000 +
        // round), so a lookup that returned the old stream could not pass for the new one.
        Write(archive, 7, Random(3000, round), 255, FILE_WRITE_AS_IS);
        ExeFileDelete(archive, 7);
        Bytes content = Random(2000, 1000 + round);
        Write(archive, 7, content, 0, FILE_WRITE_AS_IS);
        ASSERT_EQ(Read(archive, 7), content);
        // Leaves no file 7 behind, so the next round starts with the same conditions.
        ExeFileDelete(archive, 7);
    }
    Close(archive);
}

// Streams written with hand-made trailers straight through the container.
TEST_F(ExeFileTest, TrailersAreCheckedRecordByRecord) {
    Bytes payload = Bytes(400, 'z');
    Bytes packed(payload.size());
    unsigned packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, payload.data(), (unsigned)payload.size(), nullptr, 0, 0);
    packed.resize(packedBytes);
    // A record is a little-endian 16-bit length that counts its own 4-byte header, a 16-bit tag
    // and a body. The length is passed separately from the body so that a case can lie about it:
    // record(9, 0x0005, 4 bytes) claims 9 bytes but holds 8.
    auto record = [](uint16_t bytes, uint16_t tag, const Bytes& body) {
        Bytes r = {(uint8_t)bytes, (uint8_t)(bytes >> 8), (uint8_t)tag, (uint8_t)(tag >> 8)};
        r.insert(r.end(), body.begin(), body.end());
        return r;
    };
    // The unpacked size as four little-endian bytes: 400 is 0x190, giving 90 01 00 00. With its
    // header the size record is 08 00 01 80 90 01 00 00.
    Bytes size = {(uint8_t)payload.size(), (uint8_t)(payload.size() >> 8), 0, 0};
    struct Case {
        const char* name;
        Bytes trailer;
        bool ok;
    };
    // Only an 8-byte size record with a plausible size lets the payload be unpacked. Unknown tag
    // 0x0005 is stepped over by its length, while unknown tag 0x8002 makes the whole stream
    // unreadable.
    const Case cases[] = {
        {"size record", record(8, 0x8001, size), true},
        {"skipped record first",
         [&] {
             Bytes t = record(12, 0x0005, Bytes(8, 7));
             Bytes s = record(8, 0x8001, size);
             t.insert(t.end(), s.begin(), s.end());
             return t;
         }(),
         true},
        {"required unknown tag", record(8, 0x8002, size), false},
        {"size record of 12 bytes", record(12, 0x8001, Bytes(8, 0)), false},
        {"record past the end", record(9, 0x0005, Bytes(4, 0)), false},
        {"three bytes", Bytes{1, 2, 3}, false},
        {"claims more than fits", record(8, 0x8001, {0xFF, 0xFF, 0xFF, 0x7F}), false},
    };
    ExeFileArchive* archive = Open();
    uint32_t id = 100;
    for (const Case& c : cases) {
        Bytes stored = packed;
        // The trailer sits behind the packed data, and its length is passed to the container on
        // its own so that a reader can tell where the data ends.
        stored.insert(stored.end(), c.trailer.begin(), c.trailer.end());
        ExeFileLock.Enter();
        ExeArchiveWriteStream(archive->archiveMgr, id++, 0, stored.data(), (unsigned)stored.size(),
                              (unsigned)c.trailer.size());
        ExeFileLock.Leave();
    }
    WaitIdle(archive); // those writes have no open stream to read from meanwhile
    id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes read = Read(archive, id++);
        // A rejected trailer does not make the open fail; the stream opens and reads as empty.
        EXPECT_EQ(read, c.ok ? payload : Bytes());
    }
    Close(archive);
}

TEST_F(ExeFileTest, DamagedStreamReadsEmptyAndIsDroppedAtTheNextOpen) {
    ExeFileArchive* archive = Open();
    Bytes kept = Random(3000, 5), lost = Random(2000, 6);
    Write(archive, 0x10, kept);
    Write(archive, 0x20, lost);
    // Gives the same stored data a second id, so the damage below has to affect both.
    ASSERT_TRUE(ExeFileLink(archive, 0x21, 0x20));
    uint64_t offset = 0;
    TArray<FileRecord> records;
    ExeFileEnumIds(archive, &records);
    // The file's position in the archive is noted while the archive is open and used after the
    // close, when the bytes can be changed behind the layer's back.
    for (unsigned i = 0; i < records.Count(); ++i) {
        if (records[i].lowestId == 0x20) offset = records[i].offset;
    }
    Close(archive);
    int fd = open(PathA().c_str(), O_RDWR);
    uint8_t byte;
    ASSERT_EQ(pread(fd, &byte, 1, (off_t)offset + 100), 1);
    // Flipping a bit guarantees a changed byte, which writing a fixed value would not. Position
    // 100 lies well inside the 2000 bytes of content.
    byte ^= 1;
    ASSERT_EQ(pwrite(fd, &byte, 1, (off_t)offset + 100), 1);
    close(fd);

    archive = Open();
    {
        // The message names the id that was asked for, 0x21, not the lowest id of the linked
        // range, 0x20.
        CLogCount corrupt(LOG_TYPE_ERROR, u"File 0x21 stream 0x0 is corrupt");
        EXPECT_TRUE(Read(archive, 0x21).empty());
        EXPECT_EQ(corrupt.Count(), 1u);
    }
    EXPECT_EQ(Read(archive, 0x10), kept);
    Close(archive);

    // The counter has to exist before the open, because the repair is logged during it.
    CLogCount repairs(LOG_TYPE_PERF, u"Repairing corrupt archive");
    archive = Open();
    EXPECT_EQ(repairs.Count(), 1u);
    // Both ids disappear with the data they share, while the undamaged file 0x10 survives the
    // repair.
    EXPECT_FALSE(ExeFileExists(archive, 0x20, 0));
    EXPECT_FALSE(ExeFileExists(archive, 0x21, 0));
    EXPECT_EQ(Read(archive, 0x10), kept);
    Close(archive);
}

// Reads whose bytes are in memory complete on the caller's thread; the workers' path (taken whenever the disk
// hook is set) gives the same data, the same damage check and, on a disk error, an empty read.
int s_readError;
// The hook recognises the read of the good stream by its size alone, so no other read in the test
// may have this size. The damaged stream has 3000 bytes, and the good one is written as is to keep
// its stored size at 5000.
constexpr unsigned GOOD_BYTES = 5000;
// Zero lets the operation go on. With s_readError at 0 the hook changes no result and serves only
// to force the workers' path.
int ReadHook(unsigned opType, uint64_t, unsigned bytes) {
    return opType == INt::OP_FILE_READ && bytes == GOOD_BYTES ? s_readError : 0;
}

TEST_F(ExeFileTest, ReadsFromMemoryAndThroughTheWorkersAgree) {
    ExeFileArchive* archive = Open();
    Bytes good = Random(GOOD_BYTES, 7), bad = Random(3000, 8);
    Write(archive, 1, good, 0, FILE_WRITE_AS_IS);
    Write(archive, 2, bad);
    TArray<FileRecord> records;
    ExeFileEnumIds(archive, &records);
    Close(archive);
    for (unsigned i = 0; i < records.Count(); ++i) {
        if (records[i].lowestId == 2) {
            int fd = open(PathA().c_str(), O_RDWR);
            ASSERT_EQ(pwrite(fd, "x", 1, (off_t)records[i].offset + 10), 1);
            close(fd);
        }
    }
    struct Case {
        const char* name;
        bool hooked;
        int error;
    };
    for (const Case& c : {Case{"memory", false, 0}, Case{"workers", true, 0}, Case{"disk error", true, EIO}}) {
        SCOPED_TRACE(c.name);
        s_readError = c.error;
        // Set before the archive is opened, so that reads started by any later call already take
        // the chosen path.
        INt::FileSetHookForTest(c.hooked ? ReadHook : nullptr);
        archive = Open(FILE_OPEN_READ);
        unsigned opened = 0;
        ASSERT_TRUE(ExeFileOpen(archive, 1, 0, FILE_OPEN_READ, &opened));
        // Only the in-memory path promises the data at once. Through the workers readiness is a
        // matter of timing, so it is not checked.
        if (!c.hooked) {
            EXPECT_TRUE(ExeFileIsReady(archive, 1, 0));
        }
        ExeFileClose(archive, 1, 0, &opened);
        CLogCount unreadable(LOG_TYPE_ERROR, u"File 0x1 stream 0x0 could not be read");
        CLogCount corrupt(LOG_TYPE_ERROR, u"File 0x2 stream 0x0 is corrupt");
        EXPECT_EQ(Read(archive, 1), c.error ? Bytes() : good);
        // The damage is found in all three cases: the simulated disk error does not touch this
        // stream, since its size does not match the hook's.
        EXPECT_TRUE(Read(archive, 2).empty());
        EXPECT_EQ(unreadable.Count(), c.error ? 1u : 0u);
        EXPECT_EQ(corrupt.Count(), 1u);
        Close(archive);
        // The hook is global, so it is removed after the archive has closed and before any later
        // test runs.
        INt::FileSetHookForTest(nullptr);
    }
}

TEST_F(ExeFileTest, OnlyAnEmptyOrNewFileBecomesAnArchive) {
    unsigned error = 0;
    EXPECT_FALSE(ExeFileOpenArchive(Path().c_str(), FILE_OPEN_READ, &error, nullptr));
    EXPECT_EQ(error, 2u);

    Bytes junk = Random(5000, 9);
    FILE* f = fopen(PathA().c_str(), "wb");
    fwrite(junk.data(), 1, junk.size(), f);
    fclose(f);
    // Opening for writing may create a new archive but must not take over a file with foreign
    // content; the comparison after the loop shows that neither attempt changed a byte.
    for (unsigned flags : {(unsigned)FILE_OPEN_READ, (unsigned)FILE_OPEN_WRITE}) {
        // Reset so that the second attempt cannot pass on the error left by the first.
        error = 0;
        EXPECT_FALSE(ExeFileOpenArchive(Path().c_str(), flags, &error, nullptr));
        EXPECT_EQ(error, FILE_ERROR_NOT_ARCHIVE);
    }
    EXPECT_EQ(FileBytes(PathA()), junk);

    unlink(PathA().c_str());
    ExeFileArchive* archive = Open();
    // The second open adds a reference to the same object. It must be released before Close, which
    // waits for the count to fall to one.
    ExeFileArchive* again = Open(FILE_OPEN_READ);
    EXPECT_EQ(again, archive); // one store per file
    ExeFileArchiveRelease(again);
    Close(archive);
    // An archive that received no files still has its basic structure on disk once closed.
    EXPECT_EQ(FileBytes(PathA()).size(), 896u);
}

// The three inputs are text without a mark, big-endian text with a mark and little-endian text
// with a mark. Each must come out as little-endian with exactly one mark in front.
TEST_F(ExeFileTest, TextGetsAByteOrderMark) {
    ExeFileArchive* archive = Open();
    Write(archive, 1, Text("abc"), 0, FILE_WRITE_AS_IS);
    Write(archive, 2, Bytes{0xFE, 0xFF, 0, 'x'}, 0, FILE_WRITE_AS_IS);
    Write(archive, 3, Bytes{0xFF, 0xFE, 'y', 0}, 0, FILE_WRITE_AS_IS);
    struct Case {
        uint32_t id;
        std::u16string text;
    };
    // The literals are split because a hex escape takes in all hex digits that follow: in one
    // piece, the "abc" would become part of the escape after FEFF.
    for (const Case& c : {Case{1, u"\xFEFF"
                                  u"abc"},
                          Case{2, u"\xFEFF"
                                  u"x"},
                          Case{3, u"\xFEFF"
                                  u"y"}}) {
        unsigned opened = 0, bytes = 0, textBytes = 0;
        ASSERT_TRUE(ExeFileOpen(archive, c.id, 0, FILE_OPEN_READ, &opened));
        const void* data = ExeFileRead(archive, c.id, 0, &bytes);
        const char16_t* text = (const char16_t*)ExeFileBufferToText(data, bytes, &textBytes);
        // The length is in bytes and includes the mark: "abc" gives 8 bytes, or 4 characters.
        EXPECT_EQ(std::u16string(text, textBytes / 2), c.text);
        EXPECT_EQ(text[textBytes / 2], 0);
        // The converted text is what gets released; the buffer from the read is not released
        // separately after the conversion.
        ExeFileBufferRelease(text);
        ExeFileClose(archive, c.id, 0, &opened);
    }
    Close(archive);
}

TEST_F(ExeFileTest, ManyThreadsReadTheRightBytes) {
    constexpr unsigned FILES = 24;
    std::vector<Bytes> contents;
    ExeFileArchive* archive = Open();
    for (unsigned i = 0; i < FILES; ++i) {
        // Every third file is one repeated byte and compresses well; the others are random data,
        // from 1777 bytes upward. The readers thus meet both stored forms.
        contents.push_back(i % 3 ? Random(1000 + i * 777, i) : Bytes(20000 + i, (uint8_t)i));
        Write(archive, i + 1, contents.back());
    }
    Close(archive);
    archive = Open(FILE_OPEN_READ);
    std::atomic<unsigned> wrong{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (unsigned round = 0; round < 40; ++round) {
                // Odd threads step through the files by 1 and even ones by 5. As 5 and 24 share no
                // factor, 40 rounds reach every file either way; thread 2 starts with 14, 19, 0.
                // The differing strides make threads meet on the same file at changing moments.
                unsigned file = (t * 7 + round * (t % 2 ? 1 : 5)) % FILES;
                if (Read(archive, file + 1) != contents[file]) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0u);
    Close(archive);
}

// cancelAt is the number of the call that cancels. Zero lets the copy run through, as the counter
// is at least 1 when compared.
struct CopyProgress {
    uint64_t total = 0, done = 0;
    unsigned calls = 0, cancelAt = 0;
};

bool OnCopyProgress(void* object, uint64_t done, uint64_t total) {
    CopyProgress* progress = (CopyProgress*)object;
    progress->done = done;
    progress->total = total;
    return ++progress->calls != progress->cancelAt;
}

TEST_F(ExeFileTest, CopyFilesMergesStreamsAndKeepsLinks) {
    Bytes a0 = Random(3000, 1), a1 = Bytes(2000, 'a'), b = Random(1500, 2), c = Text("source c"), d = Text("d");
    // The first pass runs to the end; the second cancels at the first progress report.
    for (unsigned cancelAt : {0u, 1u}) {
        SCOPED_TRACE(cancelAt);
        CTempDir folder;
        std::u16string sourcePath = folder.FileW("source.dat"), destPath = folder.FileW("dest.dat");
        unsigned error;
        ExeFileArchive* source = ExeFileOpenArchive(sourcePath.c_str(), FILE_OPEN_WRITE, &error, nullptr);
        ExeFileArchive* dest = ExeFileOpenArchive(destPath.c_str(), FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(source && dest);
        Write(source, 10, a0);
        Write(source, 10, a1, 1);
        Write(source, 20, b);
        ExeFileLink(source, 21, 20);
        Write(source, 30, c);
        Write(dest, 30, Text("already here"));
        Write(dest, 40, d);
        WaitIdle(source);

        TArray<FileRecord> records;
        ExeFileEnumIds(source, &records);
        // Streams 0 and 1 of file 10 are separate records, while the linked ids 20 and 21 share
        // one. File 30 is the fourth.
        ASSERT_EQ(records.Count(), 4u);
        CopyProgress progress;
        progress.cancelAt = cancelAt;
        // Preset to true so that the uncancelled pass proves the call has cleared it.
        bool canceled = true;
        ExeFileCopyFiles(source, dest, &records, OnCopyProgress, &progress, &canceled);
        EXPECT_EQ(canceled, cancelAt != 0);
        unsigned bytes, extraBytes;
        uint64_t expected = 0;
        for (uint32_t id : {10u, 20u}) {
            StoredSize(source, id, &bytes, &extraBytes);
            expected += bytes + extraBytes;
        }
        unsigned index;
        ExeFileLock.Enter();
        ASSERT_TRUE(ExeArchiveGetStreamInfo(source->archiveMgr, 10, 1, &index, &bytes, &extraBytes));
        ExeFileLock.Leave();
        expected += bytes + extraBytes;
        EXPECT_EQ(progress.total, expected); // file 30 is not copied: the destination holds it
        EXPECT_EQ(Read(dest, 30), Text("already here"));
        EXPECT_EQ(Read(dest, 40), d);
        // Cancelling must not leave the files checked here behind under their real ids, while what
        // the destination held before stays readable.
        if (cancelAt) {
            EXPECT_EQ(progress.calls, 1u);
            EXPECT_FALSE(ExeFileExists(dest, 10, 0) || ExeFileExists(dest, 20, 0));
        } else {
            EXPECT_EQ(progress.done, expected);
            EXPECT_EQ(Read(dest, 10), a0);
            EXPECT_EQ(Read(dest, 10, 1), a1);
            EXPECT_EQ(Read(dest, 21), b);
            uint32_t lowest, highest;
            ASSERT_TRUE(ExeFileGetLinkRange(dest, 20, &lowest, &highest));
            EXPECT_EQ(lowest, 20u);
            EXPECT_EQ(highest, 21u);
            // Ids with the top bit set, such as 0x8000000A for file 10, must be gone once the copy
            // is complete.
            for (uint32_t temp : {10u, 21u})
                EXPECT_FALSE(ExeFileExists(dest, temp | 0x80000000, 0));
        }
        Close(source);
        Close(dest);
    }
}

// The writer of the test below: stores new files one after another, each reported in the log once its commit is
// done, until it dies.
[[noreturn]] void WriteUntilKilled(const std::u16string& path, int log, unsigned round, unsigned killAfterUs) {
    // The timer starts before the archive is opened, so the kill can also fall into the creation
    // or opening of the file, not just into a write.
    std::thread([killAfterUs] {
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterUs));
        raise(SIGKILL);
    }).detach();
    unsigned error;
    ExeFileArchive* archive = ExeFileOpenArchive(path.c_str(), FILE_OPEN_WRITE, &error, nullptr);
    // A normal exit is not the expected SIGKILL, so the parent reports it as a failure together
    // with the status.
    if (!archive) _exit(10 + (int)error);
    // Each round has its own id range, round 3 starting at 3001, so files from earlier rounds are
    // not overwritten as long as a round stores fewer than 1000.
    for (uint32_t id = round * 1000 + 1;; ++id) {
        // Size and content follow from the id alone, which is all the parent gets. Id 1001 has
        // remainder 0 and gives 512 bytes, id 1002 gives 2012.
        Bytes data = Random(512 + id % 7 * 1500, id);
        unsigned opened = 0;
        ExeFileWrite(archive, id, 0, data.data(), (unsigned)data.size(), FILE_WRITE_AS_IS, &opened);
        ExeFileClose(archive, id, 0, &opened);
        // The id may be logged only after the commit has finished; earlier, the parent would
        // demand a file that was not yet promised. A kill between commit and log entry merely
        // leaves one file unchecked.
        for (bool done = false; !done; std::this_thread::yield()) {
            ExeFileLock.Enter();
            done = archive->archiveMgr->m_writeState == IExeArchive::STATE_READY && !archive->archiveMgr->m_dirty;
            ExeFileLock.Leave();
        }
        if (write(log, &id, sizeof id) != sizeof id) _exit(4);
    }
}

// Runs in a process of its own that never starts the file layer's workers, so that each forked writer starts
// them afresh. Checks through the container alone, with synchronous reads.
void KillWritersAtRandom(const std::string& folder) {
    std::string path = folder + "content.dat", logPath = folder + "committed.log";
    std::u16string pathW(path.begin(), path.end());
    // The log grows over all rounds, so each round checks the files of every earlier writer as
    // well. What a child has written to it survives that child's death by signal.
    int log = open(logPath.c_str(), O_RDWR | O_CREAT | O_APPEND, 0644);
    // The fixed seed repeats the delays from run to run, though not the exact point each kill
    // hits.
    std::mt19937 random(26);
    const unsigned rounds = TestRounds(25, 200);
    for (unsigned round = 1; round <= rounds; ++round) {
        unsigned killAfterUs = random() % 30000;
        pid_t child = fork();
        if (!child) WriteUntilKilled(pathW, log, round, killAfterUs);
        int status = 0;
        // Only death by SIGKILL counts as the planned end. A crash by another signal or a normal
        // exit of the writer stops the test.
        if (waitpid(child, &status, 0) != child || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            fprintf(stderr, "round %u: writer ended with status %d\n", round, status);
            _exit(1);
        }
        std::vector<uint32_t> committed(lseek(log, 0, SEEK_END) / sizeof(uint32_t));
        if (pread(log, committed.data(), committed.size() * sizeof(uint32_t), 0) < 0) _exit(1);
        CArchiveTestFile file(path, false);
        ExeArchive* archive = file.Open();
        if (!archive) {
            if (committed.empty()) continue; // killed before the new archive's first commit
            fprintf(stderr, "round %u: the archive does not open\n", round);
            _exit(1);
        }
        for (uint32_t id : committed) {
            unsigned index, bytes, extra, crc;
            // A missing file leaves data empty, and the expected content has at least 512 bytes,
            // so the one comparison below catches both lost and damaged files.
            Bytes expected = Random(512 + id % 7 * 1500, id), data;
            if (ExeArchiveGetStreamInfo(archive, id, 0, &index, &bytes, &extra)) {
                data.resize(bytes);
                ExeArchiveReadStream(archive, index, data.data(), &crc);
            }
            if (data != expected) {
                fprintf(stderr, "round %u: committed file %u is lost or damaged\n", round, id);
                exit(1);
            }
        }
        file.Close(archive, false);
    }
    close(log);
    unlink(path.c_str());
    unlink(logPath.c_str());
    rmdir(folder.c_str()); // this process's own folder: it ends without the fixture's clean-up
    _exit(0);
}

TEST_F(ExeFileTest, WriterKilledAtRandomMomentsKeepsEveryCommittedFile) {
    // EXPECT_EXIT supplies the separate process. A failing round prints its reason to stderr and
    // ends with code 1, which fails the test here.
    EXPECT_EXIT(KillWritersAtRandom(m_dir.Path()), ::testing::ExitedWithCode(0), "");
}

using ExeFileDeathTest = ExeFileTest;

// Write closes the stream again, so the file exists but is not open. The fatal read happens in a
// child process, which is why the archive can still be closed normally afterwards.
TEST_F(ExeFileDeathTest, ReadingAStreamThatIsNotOpenIsFatal) {
    ExeFileArchive* archive = Open();
    Write(archive, 1, Text("data"));
    WaitIdle(archive);
    unsigned bytes;
    EXPECT_DEATH(ExeFileRead(archive, 1, 0, &bytes), "Assertion: open");
    Close(archive);
}

} // namespace

} // namespace exe_file_test
