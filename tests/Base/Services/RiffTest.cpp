/*
 * Checks that the chunk container reads, writes, saves and refuses data as its byte format
 * demands. Helpers build the expected file bytes by hand, so a mistake shared by the loader and
 * the saver still shows up against them. The tests open or create a handle, drive chunks through
 * the lock and write helpers, compare the saved bytes with a hand-built file and close the handle.
 * The string readers are checked here too, and the death tests at the end pin down the assertions
 * on the order of locking, writing and unlocking.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"

using Bytes = std::vector<uint8_t>;

// Appends the value low byte first by shifting, so the result does not depend on the host's byte
// order: 100 becomes 64 00 00 00 in hex.
static void Put32(Bytes* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes->push_back((uint8_t)(value >> (8 * i)));
}

static Bytes Header(uint8_t type) {
    return {'f', 'f', 'q', 'm', type};
}

// Appends id, size and data. A promised size other than ~0u goes into the size field in place of
// the real one, which is how a test makes a chunk that claims more bytes than follow.
static void PutChunk(Bytes* bytes, uint32_t chunkId, const std::string& data, uint32_t promised = ~0u) {
    Put32(bytes, chunkId);
    Put32(bytes, promised == ~0u ? (uint32_t)data.size() : promised);
    bytes->insert(bytes->end(), data.begin(), data.end());
}

static std::string Chunk(HRiff riff, uint32_t chunkId) {
    // Starts nonzero so that a failed lock has to write 0 itself; a null pointer with a count left
    // over gives a different text from a missing chunk.
    unsigned bytes = 99;
    const char* data = (const char*)RiffLockChunk(riff, chunkId, &bytes);
    if (!data) return bytes ? "<bytes without data>" : "<none>";
    // The text is copied out while the chunk is still locked. A failed lock has already returned
    // above, because unlocking an absent chunk asserts.
    std::string text(data, bytes);
    RiffUnlockChunk(riff, chunkId);
    return text;
}

static Bytes Save(HRiff riff) {
    TArray<uint8_t> array;
    RiffSave(riff, &array);
    return Bytes(array.Ptr(), array.Term());
}

// Replaces the whole content of a chunk: the buffer handed out must be empty even when the chunk
// already held data. Begin and end have to be paired, since the chunk stays write-locked between
// them.
static void Write(HRiff riff, uint32_t chunkId, const std::string& data) {
    TArray<uint8_t>* buffer = RiffWriteChunkBegin(riff, chunkId);
    EXPECT_EQ(buffer->Count(), 0u);
    if (!data.empty()) buffer->AddBytes(data.data(), (unsigned)data.size());
    RiffWriteChunkEnd(riff, chunkId);
}

TEST(Riff, SmallSaveExample) {
    HRiff riff = RiffCreate(3);
    Write(riff, 1, "\xDE\xAD\xBE\xEF");
    Write(riff, 2, ""); // empty: not saved
    TArray<uint8_t> array;
    array.AddBytes("xy", 2); // saving appends
    RiffSave(riff, &array);
    const Bytes expected = {'x', 'y', 0x66, 0x66, 0x71, 0x6D, 3, 1, 0, 0, 0, 4, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(Bytes(array.Ptr(), array.Term()), expected);
    // 5 header bytes, 4 of id, 4 of size and 4 of data make 17; the 2 bytes that were in the array
    // beforehand are subtracted.
    EXPECT_EQ(array.Count() - 2, 17u);
    EXPECT_EQ(Chunk(riff, 2), "<none>");
    HandleClose(riff);
}

TEST(Riff, GetType) {
    struct Case {
        Bytes bytes;
        unsigned type;
    };
    // Types 2 and 8 are reported as they stand, while type 9, a missing type byte, a wrong fourth
    // letter and no bytes at all each give 0.
    const Case cases[] = {
        {Header(9), 0}, {Header(2), 2}, {Header(8), 8}, {{'f', 'f', 'q', 'm'}, 0}, {{'f', 'f', 'q', 'n', 2}, 0},
        {{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RiffGetType((unsigned)c.bytes.size(), c.bytes.data()), c.type);
}

// Chunks read one by one: an empty chunk is logged and absent, a truncated last chunk is dropped.
TEST(Riff, ReadChunkByChunk) {
    Bytes file = Header(1);
    PutChunk(&file, 10, "abc");
    PutChunk(&file, 7, "");
    PutChunk(&file, 20, "de");
    // Claims 100 bytes although 3 follow, so the chunk runs past the end of the file.
    PutChunk(&file, 30, "fgh", 100);

    for (unsigned flags : {0u, (unsigned)RIFF_OPEN_NO_COPY}) {
        SCOPED_TRACE(flags);
        CLogCount discards(LOG_TYPE_PERF, u"Riff: Discarding zero byte chunk 7");
        HRiff riff = RiffOpen(flags, (unsigned)file.size(), file.data());
        ASSERT_NE(riff, nullptr);
        // Counted before any chunk is locked: the discard has to happen while RiffOpen parses the
        // file.
        EXPECT_EQ(discards.Count(), 1u);

        EXPECT_EQ(Chunk(riff, 10), "abc");
        EXPECT_EQ(Chunk(riff, 20), "de");
        EXPECT_EQ(Chunk(riff, 7), "<none>");
        EXPECT_EQ(Chunk(riff, 30), "<none>");
        unsigned bytes;
        const void* data = RiffLockChunk(riff, 10, &bytes);
        // The first chunk's data starts at offset 13, after 5 header bytes and 8 bytes of id and
        // size. With RIFF_OPEN_NO_COPY the handle points into file, so file has to stay unchanged
        // until the handle is closed.
        EXPECT_EQ(data == file.data() + 13, flags == RIFF_OPEN_NO_COPY); // in place only when asked
        RiffUnlockChunk(riff, 10);

        Bytes expected = Header(1);
        PutChunk(&expected, 10, "abc");
        PutChunk(&expected, 20, "de");
        EXPECT_EQ(Save(riff), expected);
        HandleClose(riff);
    }
}

// A repeated id takes over the earlier chunk's data and place, and is counted once.
TEST(Riff, RepeatedChunkIdSavesOnce) {
    Bytes file = Header(4);
    PutChunk(&file, 5, "ab");
    PutChunk(&file, 6, "c");
    PutChunk(&file, 5, "xyz");
    HRiff riff = RiffOpen(0, (unsigned)file.size(), file.data());
    EXPECT_EQ(Chunk(riff, 5), "xyz");
    Bytes expected = Header(4);
    PutChunk(&expected, 5, "xyz");
    PutChunk(&expected, 6, "c");
    EXPECT_EQ(Save(riff), expected);
    HandleClose(riff);
}

TEST(Riff, RewriteKeepsPlace) {
    HRiff riff = RiffCreate(2);
    Write(riff, 1, "a");
    Write(riff, 2, "b");
    Write(riff, 1, "cc");
    // An empty rewrite takes chunk 2 out of the saved bytes, so chunk 3 directly follows chunk 1,
    // which kept its first place with the new text.
    Write(riff, 2, "");
    Write(riff, 3, "d");
    Bytes expected = Header(2);
    PutChunk(&expected, 1, "cc");
    PutChunk(&expected, 3, "d");
    EXPECT_EQ(Save(riff), expected);
    HandleClose(riff);

    // A parsed file opened for writing takes new chunks after its own.
    Bytes file = Header(6);
    PutChunk(&file, 9, "old");
    riff = RiffOpen(RIFF_CREATE_WRITE, (unsigned)file.size(), file.data());
    Write(riff, 9, "new");
    // Id 4 lands behind id 9: chunks are saved in the order they were first added, not in id
    // order.
    Write(riff, 4, "four");
    expected = Header(6);
    PutChunk(&expected, 9, "new");
    PutChunk(&expected, 4, "four");
    EXPECT_EQ(Save(riff), expected);
    HandleClose(riff);
}

TEST(Riff, DamagedHeadersAreRefused) {
    Bytes good = Header(1);
    PutChunk(&good, 1, "x");
    // In turn: no type byte, a wrong fourth letter, and the types 9, 0 and 255, which lie outside
    // the accepted range.
    const Bytes cases[] = {
        {'f', 'f', 'q', 'm'}, {'f', 'f', 'q', 'x', 1}, Header(9), Header(0), Header(255),
    };
    for (const Bytes& bytes : cases)
        EXPECT_EQ(RiffOpen(0, (unsigned)bytes.size(), bytes.data()), nullptr);
    EXPECT_EQ(RiffOpen(0, 0, nullptr), nullptr);
    // An intact file opens with the same flags, which shows that the refusals above come from the
    // damage.
    HRiff riff = RiffOpen(0, (unsigned)good.size(), good.data());
    EXPECT_NE(riff, nullptr);
    HandleClose(riff);
}

TEST(Riff, SaveAndOpenFile) {
    CTempDir dir;
    std::u16string path = dir.FileW("model.dat");
    HRiff riff = RiffCreate(2);
    // The length is passed because a plain literal would end at its first zero byte and store a
    // single byte.
    Write(riff, 4012, std::string("\x01\x00\x00\x00", 4));
    ASSERT_TRUE(RiffSaveFile(riff, path.c_str()));
    HandleClose(riff);

    riff = RiffOpenFile(0, path.c_str());
    ASSERT_NE(riff, nullptr);
    EXPECT_EQ(Chunk(riff, 4012), std::string("\x01\x00\x00\x00", 4));
    HandleClose(riff);
    EXPECT_EQ(RiffOpenFile(0, dir.FileW("missing.dat").c_str()), nullptr);
    EXPECT_FALSE(RiffSaveFile(RiffCreate(1), dir.FileW("no/such/folder").c_str()));
}

// Damaged files on disk are refused like damaged bytes, whatever the file layer reads of them.
TEST(Riff, OpenFileRefusesFilesThatAreNotChunkFiles) {
    CTempDir dir;
    const std::string cases[] = {"", "ffq", "ffqm\x09", "not a chunk file"};
    for (const std::string& content : cases) {
        SCOPED_TRACE(content);
        // Mode wb empties the file left by the previous case, and the fclose below flushes the new
        // bytes before RiffOpenFile reads them.
        FILE* f = fopen(dir.File("damaged.dat").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
        EXPECT_EQ(RiffOpenFile(0, dir.FileW("damaged.dat").c_str()), nullptr);
    }
}

// The readers return the string at the cursor and move the cursor past its terminator: "ab" moves
// it by 3. The 'c' that follows has no terminator before the end, so the result is null and the
// cursor stays put.
TEST(Riff, StrReadNext) {
    const uint8_t narrow[] = {'a', 'b', 0, 'c'};
    const uint8_t* cursor = narrow;
    EXPECT_STREQ(StrReadNextA(&cursor, narrow + sizeof narrow), "ab");
    EXPECT_EQ(cursor, narrow + 3);
    EXPECT_EQ(StrReadNextA(&cursor, narrow + sizeof narrow), nullptr);
    EXPECT_EQ(cursor, narrow + 3);

    // The terminator must lie entirely before the end.
    const uint8_t wide[] = {'h', 0, 'i', 0, 0, 0, 'x', 0, 0};
    cursor = wide;
    const char16_t* text = StrReadNext(&cursor, wide + sizeof wide);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ((const uint8_t*)text, wide);
    EXPECT_EQ(cursor, wide + 6);
    // From offset 6 the buffer holds 'x', 0 and one more 0. A 16-bit terminator would need a tenth
    // byte, so nothing is read.
    EXPECT_EQ(StrReadNext(&cursor, wide + sizeof wide), nullptr);
    EXPECT_EQ(cursor, wide + 6);
}

// EXPECT_DEATH runs its statement in a child process, so the handle here keeps its state and
// serves the next check. The patterns are regular expressions, hence the escaped brackets and
// bars.
TEST(RiffDeathTest, Misuse) {
    Bytes file = Header(1);
    PutChunk(&file, 1, "x");
    HRiff riff = RiffOpen(0, (unsigned)file.size(), file.data());
    EXPECT_DEATH(RiffWriteChunkBegin(riff, 1), "riff->flags & \\(RIFF_CREATE_WRITE \\| RIFF_CREATE_APPEND\\)");
    EXPECT_DEATH(RiffUnlockChunk(riff, 1), "chunk->readLock");
    EXPECT_DEATH(RiffUnlockChunk(riff, 2), "chunk");
    HandleClose(riff);

    riff = RiffCreate(1);
    // Left open until the matching end below, because a chunk that is being written must refuse a
    // read lock.
    RiffWriteChunkBegin(riff, 1);
    unsigned bytes;
    EXPECT_DEATH(RiffLockChunk(riff, 1, &bytes), "!\\(chunk->flags & CHUNK_FLAG_WRITE_LOCK\\)");
    RiffWriteChunkEnd(riff, 1);
    EXPECT_DEATH(RiffWriteChunkEnd(riff, 1), "chunk->flags & CHUNK_FLAG_WRITE_LOCK");
    Write(riff, 2, "z");
    // This read lock stays held so that the next line can show that a locked chunk refuses to be
    // written.
    RiffLockChunk(riff, 2, &bytes);
    EXPECT_DEATH(RiffWriteChunkBegin(riff, 2), "!chunk->readLock");
    HandleClose(riff);

    riff = RiffOpen(RIFF_CREATE_APPEND, (unsigned)file.size(), file.data());
    // Append mode passes the flag check tested first, yet rewriting chunk 1, which the opened file
    // already holds, still asserts.
    EXPECT_DEATH(RiffWriteChunkBegin(riff, 1), "!\\(riff->flags & RIFF_CREATE_APPEND\\)");
    HandleClose(riff);
    EXPECT_DEATH(RiffCreate(9), "type != RIFF_TYPE_INVALID && type < RIFF_TYPES");
}
