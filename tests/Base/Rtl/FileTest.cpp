/*
 * These tests cover the handle-based file interface, where one open call serves both streams
 * inside archives and loose files on disk. A path made of special characters encodes a file id and
 * stream and leads to an archive; any other path is a loose file. Opens by id without an archive
 * handle use the default archive, and reads then fall back to added source archives. Each opened
 * handle is closed again, and text or data obtained from it is unlocked first.
 */
#include <string>

#include <gtest/gtest.h>

#include "Base/Rtl/File.h"
#include "Support/ArchiveClose.h"
#include "Support/TempDir.h"

namespace {

// Copies the data before unlocking it, taking the length from the call and not from a terminator.
// The handle stays open and remains the caller's to close.
std::string Contents(HFile file) {
    unsigned bytes = 0;
    const char* data = (const char*)FileLock(file, &bytes);
    std::string text(data, bytes);
    FileUnlock(file, data);
    return text;
}

// Building the string up to the terminator loses nothing, because every character of an encoded
// path is 0x100 or higher.
std::u16string IdPath(uint32_t id, unsigned stream = 0) {
    char16_t path[FILE_ID_STREAM_PATH_CHARS];
    FileIdToPathStream(id, stream, path);
    return path;
}

// The id minus one is written as two digits in base 65280, low digit first, each raised by 0x100.
// Id 65281 gives 65280, which is digits 0 and 1, hence 0x100 and 0x101. A nonzero stream adds a
// third character, 0x100 plus its number.
TEST(FileIdPath, CharactersFrom0x100) {
    struct Case {
        uint32_t id;
        unsigned stream;
        std::u16string path;
    };
    const Case cases[] = {
        {1, 0, {0x100, 0x100}},
        {65280, 0, {0xFFFF, 0x100}},
        {65281, 0, {0x100, 0x101}},
        {5, 3, {0x104, 0x100, 0x103}},
        {65280u * 65280u, 0xFF, {0xFFFF, 0xFFFF, 0x1FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(IdPath(c.id, c.stream), c.path);
        // The stream character does not affect the id that is read back.
        EXPECT_EQ(FileIdFromPath(c.path.c_str()), c.id);
        // Stream 0 adds no character, so the short form without a stream must give the same path.
        if (!c.stream) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(c.id, path);
            EXPECT_EQ(std::u16string(path), c.path);
        }
    }
    // Ordinary names are loose files, however short.
    for (const char16_t* loose : {u"", u"ab", u"\x100",
                                  u"\x100"
                                  "a",
                                  u"\x100\x100"
                                  "a",
                                  u"\x100\x100\x100\x100"})
        EXPECT_EQ(FileIdFromPath(loose), 0u);
}

// Zero is what FileIdFromPath returns for a loose name, so it cannot also be an id.
TEST(FileIdPathDeathTest, IdZeroIsNoFile) {
    char16_t path[FILE_ID_PATH_CHARS];
    EXPECT_DEATH(FileIdToPath(0, path), "fileId");
}

class FileTest : public ::testing::Test {
protected:
    HArchive OpenArchive(const char* name) {
        unsigned error = 99;
        HArchive archive = FileOpenArchiveFile(m_dir.FileW(name).c_str(), FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(archive) << error;
        return archive;
    }
    // A null archive means the default one, which must have been set before. The ASSERT leaves
    // only this helper, not the calling test.
    static void Put(HArchive archive, uint32_t id, unsigned stream, const char* text) {
        HFile file = FileOpenArchive(archive, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, text, (unsigned)strlen(text));
        HandleClose(file);
    }

    CTempDir m_dir;
};

TEST_F(FileTest, ArchivePathsOpenArchivedStreams) {
    HArchive main = OpenArchive("main.dat");
    FileSetDefaultArchive(main);
    Put(main, 5, 3, "stream three");
    Put(nullptr, 5, 0, "stream zero");

    unsigned error = 99;
    HFile file = FileOpen(IdPath(5, 3).c_str(), FILE_OPEN_READ, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(Contents(file), "stream three");
    EXPECT_TRUE(FileIsReady(file));
    // An archived stream has no time of its own here; it reports that of its archive.
    EXPECT_EQ(FileGetTime(file), FileGetTime(main));
    HandleClose(file);
    file = FileOpenId(5, FILE_OPEN_READ, nullptr);
    EXPECT_EQ(Contents(file), "stream zero");
    HandleClose(file);

    EXPECT_TRUE(FileExistsPath(nullptr, IdPath(5, 3).c_str()));
    EXPECT_FALSE(FileExistsPath(nullptr, IdPath(5, 4).c_str()));
    EXPECT_FALSE(FileExistsPath(nullptr, u"plain"));
    EXPECT_FALSE(FileOpen(IdPath(6).c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, 2u);

    // The path names no stream, yet the delete removes the whole file: stream 3 is gone as well,
    // and a second delete finds nothing.
    EXPECT_TRUE(FileDelete(IdPath(5).c_str(), &error));
    EXPECT_FALSE(FileExistsId(nullptr, 5, 3));
    EXPECT_FALSE(FileDelete(IdPath(5).c_str(), &error));
    EXPECT_EQ(error, 2u);
    CloseArchiveIdle(main);
}

// File 7 is in both sources and shows which one is asked first; file 8 is only in the first and
// shows that the search goes on.
TEST_F(FileTest, ReadsFallBackToLastAddedSourceButWritesDoNot) {
    HArchive main = OpenArchive("main.dat");
    HArchive first = OpenArchive("first.dat");
    HArchive second = OpenArchive("second.dat");
    Put(first, 7, 0, "first seven");
    Put(second, 7, 0, "second seven");
    Put(first, 8, 0, "first eight");
    FileSetDefaultArchive(main);
    FileAddSourceArchive(first);
    FileAddSourceArchive(second);

    HFile file = FileOpenId(7, FILE_OPEN_READ, nullptr);
    EXPECT_EQ(Contents(file), "second seven");
    HandleClose(file);
    file = FileOpenId(8, FILE_OPEN_READ, nullptr);
    EXPECT_EQ(Contents(file), "first eight");
    HandleClose(file);
    EXPECT_TRUE(FileExistsId(nullptr, 8, 0));
    // Naming an archive limits the question to it, while null includes the sources.
    EXPECT_FALSE(FileExistsId(main, 8, 0));
    uint32_t lowest = 0, highest = 0;
    EXPECT_TRUE(FileGetIdRange(nullptr, 8, &lowest, &highest));
    EXPECT_EQ(lowest, 8u);
    EXPECT_FALSE(FileGetIdRange(main, 8, &lowest, &highest));

    // A write open stays with the default archive.
    file = FileOpenId(8, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    HFile probe = FileOpenId(1, FILE_OPEN_WRITE, nullptr);
    EXPECT_EQ(FileGetStore(file), FileGetStore(probe));
    HandleClose(probe);
    HandleClose(file);
    // An archive asked for by handle is not searched behind.
    EXPECT_FALSE(FileOpenArchive(main, 8, 0, FILE_OPEN_READ, nullptr));

    // File 7 is now found in the remaining source.
    CloseArchiveIdle(second); // leaves the source list
    file = FileOpenId(7, FILE_OPEN_READ, nullptr);
    EXPECT_EQ(Contents(file), "first seven");
    HandleClose(file);
    CloseArchiveIdle(first);
    CloseArchiveIdle(main);
}

TEST_F(FileTest, LooseFiles) {
    std::u16string path = m_dir.FileW("prefs.txt");
    unsigned error = 99;
    EXPECT_FALSE(FileOpen(path.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(error, 2u);
    HFile file = FileOpen(path.c_str(), FILE_OPEN_WRITE | FILE_OPEN_CUT, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, "loose text", 10);
    // The reader must see the text although the writing handle is still open.
    HFile reader = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
    EXPECT_EQ(Contents(reader), "loose text");
    EXPECT_NE(FileGetTime(reader), 0u);

    // An open handle blocks deletion with error 5.
    EXPECT_FALSE(FileDelete(path.c_str(), &error));
    EXPECT_EQ(error, 5u);
    HandleClose(reader);
    HandleClose(file);
    // Closing the handles may take effect with a delay, so the delete is retried until it
    // succeeds.
    EXPECT_TRUE(WaitUntil([&] { return FileDelete(path.c_str(), &error); }));
    EXPECT_FALSE(FileDelete(u"", &error));
    EXPECT_EQ(error, 3u);
}

// Eight-bit text takes a buffer of 2 x bytes + 2 (the mark and a character per byte), reported whole: a
// multi-byte character leaves zeros after the text's terminator.
TEST_F(FileTest, ReadTextMakesUtf16WithMark) {
    struct Case {
        const char* name;
        std::string bytes;
        unsigned textBytes;
    };
    // The explicit length of 6 is needed because a string built from a plain literal would end at
    // its first zero byte. For the eight-bit cases, 3 bytes give 2 x 3 + 2 = 8 and 2 bytes give 6.
    const Case cases[] = {
        {"little-endian",
         std::string("\xFF\xFE"
                     "h\0\xE9\0",
                     6),
         6},
        {"big-endian", std::string("\xFE\xFF\0h\0\xE9", 6), 6},
        {"eight-bit", "h\xC3\xA9", 8},
        {"eight-bit, one character", "\xC3\xA9", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = m_dir.File(c.name);
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        fclose(f);
        HFile file = FileOpen(m_dir.FileW(c.name).c_str(), FILE_OPEN_READ, nullptr);
        ASSERT_TRUE(file);
        unsigned bytes = 0;
        const char16_t* text = FileReadText(file, &bytes);
        EXPECT_EQ(bytes, c.textBytes);
        std::u16string whole(text, bytes / 2);
        // Only the single-character case has two input bytes; the other three all decode to the
        // same two characters.
        std::u16string expected = c.bytes.size() == 2 ? u"\xFEFF\xE9"
                                                      : u"\xFEFF"
                                                        u"h\xE9";
        // Comparing up to the first zero checks the text, and the next line checks that nothing
        // but zeros fills the rest of the reported length.
        EXPECT_EQ(whole.substr(0, whole.find(u'\0')), expected);
        EXPECT_EQ(whole.find_first_not_of(u'\0', expected.size()), std::u16string::npos);
        FileUnlock(file, text);
        HandleClose(file);
    }
}

// Wrong use ends the process instead of returning an error. Each check runs in a child process, so
// the handle in this one can still be closed.
TEST_F(FileTest, MisuseIsFatal) {
    std::u16string path = m_dir.FileW("misuse.txt");
    HFile file = FileOpen(path.c_str(), FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    unsigned bytes;
    EXPECT_DEATH(FileLock(file, &bytes), "m_flags & FILE_OPEN_READ");
    HandleClose(file);
    file = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    EXPECT_DEATH(FileWrite(file, "x", 1), "m_flags & FILE_OPEN_WRITE");
    // This test sets no default archive, and opening by id requires one.
    EXPECT_DEATH(FileOpenId(3, FILE_OPEN_READ, nullptr), "archivePtr");
    HandleClose(file);
}

} // namespace
