/*
 * Checks reading, seeking and buffering on memory, disk and user-data files. Contents come from a
 * byte pattern or a short literal, so a read from the wrong place shows up as wrong bytes.
 * SetStreamBuffer gives a file a buffer of two blocks and, where it applies, a thread that fills
 * it ahead of the reader; results must be the same with and without it. The helper structs release
 * the files and remove the temporary ones when a test leaves its scope.
 */
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "SmeFile.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

// Bytes whose value tells where they lie.
std::vector<unsigned char> Pattern(size_t size) {
    // The quotient keeps the pattern from repeating every 256 bytes: i * 7 alone gives 0 for both
    // byte 0 and byte 256, while with it byte 256 becomes 1.
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (unsigned char)(i * 7 + i / 251);
    return bytes;
}

// A memory file over the bytes, released at the end of the scope.
struct MemoryFile {
    // The optional name is written into the file after opening, because Open takes the data
    // pointer in the place where a disk file takes its path.
    explicit MemoryFile(const std::vector<unsigned char>& bytes, const char* name = nullptr) {
        file = SmeFileCreate<SmeMemoryFile>(nullptr);
        EXPECT_EQ(file->Open(bytes.data(), 0, (uint32_t)bytes.size(), false, nullptr), SME_OK);
        if (name) SmeStrCopyN(file->name, name, SME_FILE_NAME_CHARS - 1);
    }
    ~MemoryFile() { SmeFileRelease(file); }
    // Cuts the result to the bytes actually delivered, so comparing it with a slice checks the
    // count as well as the contents.
    std::vector<unsigned char> Read(uint32_t bytes, SmeResult expected = SME_OK) {
        std::vector<unsigned char> out(bytes);
        uint32_t got = 0;
        EXPECT_EQ(file->Read(out.data(), 1, bytes, &got), expected);
        out.resize(got);
        return out;
    }
    SmeMemoryFile* file;
};

// A file on disk with the bytes, removed at the end of the scope.
struct DiskBytes {
    explicit DiskBytes(const std::vector<unsigned char>& bytes) {
        // Must be a writable array, as mkstemp replaces the six X characters in place with a
        // unique ending.
        char name[] = "/tmp/sme_file_XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
        close(fd);
        path = name;
    }
    ~DiskBytes() { std::remove(path.c_str()); }
    std::string path;
};

// The caller must keep from + count within the bytes; the range is not checked.
std::vector<unsigned char> Slice(const std::vector<unsigned char>& bytes, size_t from, size_t count) {
    return std::vector<unsigned char>(bytes.begin() + (long)from, bytes.begin() + (long)(from + count));
}

} // namespace

TEST(SmeFile, ReadsStopAtTheWindow) {
    const std::vector<unsigned char> bytes = Pattern(100);
    MemoryFile m(bytes);
    // Origin 2 counts from the end, so this goes to byte 95. Asking for 10 bytes there delivers
    // the 5 that remain together with the end-of-file result.
    EXPECT_EQ(m.file->Seek(-5, 2), SME_OK);
    EXPECT_EQ(m.Read(10, SME_ERR_FILE_EOF), Slice(bytes, 95, 5));
    EXPECT_EQ(m.Read(1, SME_ERR_FILE_EOF).size(), 0u);
    // Places the position one beyond the end by hand, since Seek would clamp it. That is reported
    // as a bad file, while standing exactly at the end is an ordinary end of file.
    m.file->position = m.file->start + m.file->length + 1;
    EXPECT_EQ(m.Read(1, SME_ERR_FILE_BAD).size(), 0u);

    // A window from byte 20: positions count from it and seeks stay inside it.
    EXPECT_EQ(m.file->SetWindow(20), SME_OK);
    EXPECT_EQ(m.file->length, 80u);
    EXPECT_EQ(m.Read(4), Slice(bytes, 20, 4));
    uint32_t at = 0;
    EXPECT_EQ(m.file->Tell(&at), SME_OK);
    EXPECT_EQ(at, 4u);
    // Origin 1 counts from the current position: 4 - 50 falls before the window and stops at 0,
    // not at byte 14 of the data. Likewise 500 stops at the window's length of 80.
    EXPECT_EQ(m.file->Seek(-50, 1), SME_OK);
    EXPECT_EQ(m.file->Tell(&at), SME_OK);
    EXPECT_EQ(at, 0u);
    EXPECT_EQ(m.file->Seek(500, 0), SME_OK);
    EXPECT_EQ(m.file->Tell(&at), SME_OK);
    EXPECT_EQ(at, 80u);
    EXPECT_EQ(m.file->Seek(0, 3), SME_ERR_INVALID_PARAM);
    uint32_t got = 0;
    EXPECT_EQ(m.file->Read(nullptr, 1, 1, &got), SME_ERR_INVALID_PARAM);
    // Two times 0x40000000 is 0x80000000 bytes, too large for a signed 32-bit count. It must be
    // refused before any data are copied, as the target holds only four bytes.
    EXPECT_EQ(m.file->Read(&got, 2, 0x40000000, &got), SME_ERR_INVALID_PARAM);
}

TEST(SmeFile, UserDataEndsAtItsDeclaredLength) {
    // The data come from the sound's read callback; the file only counts them against the declared 100 bytes.
    SmeUserDataFile* file = SmeFileCreate<SmeUserDataFile>(nullptr);
    ASSERT_EQ(file->Open(nullptr, 0, 100, false, nullptr), SME_OK);
    struct Case {
        uint32_t bytes;
        SmeResult result;
        uint32_t read;
    };
    // In sequence: a read within, one cut at the end (the end of the data), one begun past it.
    const Case cases[] = {{60, SME_OK, 60}, {60, SME_ERR_FILE_EOF, 40}, {10, SME_ERR_INVALID_PARAM, 0}};
    unsigned char buffer[60];
    for (const Case& c : cases) {
        // Starts at 99 so that the 0 expected from the refused read has to be written by the call.
        uint32_t read = 99;
        EXPECT_EQ(file->DeviceRead(buffer, c.bytes, &read), c.result);
        EXPECT_EQ(read, c.read);
    }
    SmeFileRelease(file);
}

TEST(SmeFile, BigEndianElementsAreSwapped) {
    const std::vector<unsigned char> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryFile m(bytes);
    m.file->flags |= SME_FILE_BIG_ENDIAN;
    unsigned char out[8];
    uint32_t count = 0;
    // The element size decides what is swapped: two elements of two bytes turn 1 2 3 4 into 2 1 4
    // 3. The count returned is in elements, not bytes. Reading single bytes, as at the end of this
    // test, changes nothing.
    EXPECT_EQ(m.file->Read(out, 2, 2, &count), SME_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char>{2, 1, 4, 3}));
    EXPECT_EQ(m.file->Read(out, 4, 1, &count), SME_OK);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char>{8, 7, 6, 5}));
    EXPECT_EQ(m.file->Seek(0, 0), SME_OK);
    EXPECT_EQ(m.Read(2), (std::vector<unsigned char>{1, 2}));
}

TEST(SmeFile, KeyDescramblesByteByByte) {
    // Each byte is XORed with the key byte at its position and then has its bits reversed.
    const std::vector<unsigned char> bytes = {'A', 'B' ^ 1, 'A' ^ 0x80, 'B'};
    SmeMemoryFile* file = SmeFileCreate<SmeMemoryFile>(nullptr);
    ASSERT_EQ(file->Open(bytes.data(), 0, (uint32_t)bytes.size(), false, "AB"), SME_OK);
    unsigned char out[4];
    uint32_t count = 0;
    EXPECT_EQ(file->Read(out, 1, 4, &count), SME_OK);
    // The key repeats as A, B, A, B. The XOR leaves 0x00, 0x01, 0x80 and 0x00, and reversing the
    // bits turns 0x01 into 0x80 and 0x80 into 0x01.
    EXPECT_EQ(std::vector<unsigned char>(out, out + 4), (std::vector<unsigned char>{0x00, 0x80, 0x01, 0x00}));
    // A seek puts the key where the data are.
    EXPECT_EQ(file->Seek(1, 0), SME_OK);
    EXPECT_EQ(file->Read(out, 1, 1, &count), SME_OK);
    // Only the key byte B, which belongs to position 1, gives 0x80. Had the key started over at A,
    // the XOR would leave 0x02 and the result would be 0x40.
    EXPECT_EQ(out[0], 0x80);
    SmeFileRelease(file);
}

TEST(SmeFile, StreamBufferSizes) {
    struct Case {
        uint32_t asked;
        uint32_t block;
        uint32_t buffer;
    };
    const std::vector<unsigned char> bytes = Pattern(40000);
    // A small request is raised to 2048, 5000 is rounded down to 4096, and 16384 is kept; the
    // buffer is twice the block, one half to read from and one to fill.
    for (const Case& c : {Case{1000, 2048, 4096}, Case{5000, 4096, 8192}, Case{16384, 16384, 32768}}) {
        SCOPED_TRACE(c.asked);
        MemoryFile m(bytes);
        // Reads a little first, so that SetStreamBuffer has to replace a buffer already in use
        // with the position at 3.
        EXPECT_EQ(m.Read(3), Slice(bytes, 0, 3));
        ASSERT_EQ(m.file->SetStreamBuffer(c.asked, true), SME_OK);
        EXPECT_EQ(m.file->blockSize, c.block);
        EXPECT_EQ(m.file->bufferSize, c.buffer);
        // What was buffered before stays good, and reading goes on where it was.
        EXPECT_EQ(m.Read(5000), Slice(bytes, 3, 5000));
    }
    // An unbuffered file gets no read-ahead.
    MemoryFile m(bytes);
    m.file->blockSize = 0;
    EXPECT_EQ(m.file->SetStreamBuffer(4096, true), SME_OK);
    EXPECT_EQ(m.file->thread, nullptr);
}

TEST(SmeFile, ReadAheadOnTheFileThread) {
    const std::vector<unsigned char> bytes = Pattern(100000);
    DiskBytes disk(bytes);
    SmeDiskFile* file = SmeFileCreate<SmeDiskFile>(nullptr);
    ASSERT_EQ(file->Open(disk.path.c_str(), 0, 0, false, nullptr), SME_OK);
    EXPECT_EQ(file->length, 100000u);
    ASSERT_EQ(file->SetStreamBuffer(4096, true), SME_OK);
    ASSERT_NE(file->thread, nullptr);
    // Odd-sized reads cross the halves while the thread fills the one ahead; seeks go back and forth.
    std::vector<unsigned char> out(100000);
    uint32_t done = 0, got = 0;
    // Takes 61 reads of 999 bytes, 60939 in all, which stays clear of the end of the file, so each
    // read must return SME_OK.
    while (done < 60000) {
        ASSERT_EQ(file->Read(out.data() + done, 1, 999, &got), SME_OK);
        done += got;
    }
    EXPECT_EQ(Slice(out, 0, done), Slice(bytes, 0, done));
    for (uint32_t target : {5000u, 90000u, 123u, 99990u}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(file->Seek(target, 0), SME_OK);
        // The last target leaves only 10 bytes, and asking for exactly those is still a full read.
        // The position is then at the end, so the read after the loop gets nothing.
        const uint32_t wanted = target < 99000 ? 3000 : 10;
        ASSERT_EQ(file->Read(out.data(), 1, wanted, &got), SME_OK);
        EXPECT_EQ(Slice(out, 0, got), Slice(bytes, target, wanted));
    }
    EXPECT_EQ(file->Read(out.data(), 1, 100, &got), SME_ERR_FILE_EOF);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(file->percentBuffered, 0);
    SmeFileRelease(file);
}

TEST(SmeFile, NetworkFilesGetAThreadOfTheirOwn) {
    const std::vector<unsigned char> bytes = Pattern(20000);
    // The names have to be in place before SetStreamBuffer, which is where a file gets its thread.
    // The two files without a name share one.
    MemoryFile first(bytes, "http://a/one"), second(bytes, "http://a/two");
    MemoryFile third(bytes), fourth(bytes);
    for (MemoryFile* m : {&first, &second, &third, &fourth})
        ASSERT_EQ(m->file->SetStreamBuffer(4096, true), SME_OK);
    EXPECT_NE(first.file->thread, nullptr);
    EXPECT_NE(first.file->thread, second.file->thread);
    EXPECT_NE(first.file->thread, third.file->thread);
    EXPECT_EQ(third.file->thread, fourth.file->thread);
    EXPECT_EQ(second.Read(9000), Slice(bytes, 0, 9000));
    EXPECT_EQ(fourth.Read(9000), Slice(bytes, 0, 9000));
    first.file->Close();
    EXPECT_EQ(first.file->thread, nullptr);
}

TEST(SmeFile, StreamsThatCannotSeek) {
    const std::vector<unsigned char> bytes = Pattern(10000);
    MemoryFile m(bytes);
    m.file->flags &= ~SME_FILE_SEEKABLE;
    // Nothing buffered yet: only the first block is in reach.
    EXPECT_EQ(m.file->Seek(2048, 0), SME_ERR_FILE_COULD_NOT_SEEK);
    // Position 2000 lies inside the first block of 2048 bytes, so it can be reached by reading
    // forward; 2048 is the first byte outside it.
    EXPECT_EQ(m.file->Seek(2000, 0), SME_OK);
    EXPECT_EQ(m.Read(100), Slice(bytes, 2000, 100));
    // With one block buffered up to e: from e - block to e + block.
    const uint32_t e = m.file->bufferedEnd;
    EXPECT_EQ(m.file->Seek(e + 2048, 0), SME_ERR_FILE_COULD_NOT_SEEK);
    EXPECT_EQ(m.file->Seek(e + 100, 0), SME_OK);
    EXPECT_EQ(m.Read(10), Slice(bytes, e + 100, 10));
    // Reading beyond e has moved the buffered range forward, so the start of the data is gone and
    // cannot be fetched again.
    EXPECT_EQ(m.file->Seek(0, 0), SME_ERR_FILE_COULD_NOT_SEEK);
}

TEST(SmeFile, DiskFileOpens) {
    SmeDiskFile* file = SmeFileCreate<SmeDiskFile>(nullptr);
    EXPECT_EQ(file->Open("", 0, 0, false, nullptr), SME_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(file->Open("/nonexistent/file", 0, 0, false, nullptr), SME_ERR_FILE_NOT_FOUND);
    // Makes 2101 characters, more than a name may have. This is told apart from a missing file,
    // and the same object can still be opened after all these failures.
    const std::string tooLong = "/" + std::string(2100, 'a');
    EXPECT_EQ(file->Open(tooLong.c_str(), 0, 0, false, nullptr), SME_ERR_INVALID_PARAM);
    const std::vector<unsigned char> bytes = Pattern(300);
    DiskBytes disk(bytes);
    // Widening character by character is enough because the temporary path is plain ASCII. With
    // the fourth argument true, the name is read, and kept in the file, as 16-bit characters.
    std::u16string wide(disk.path.begin(), disk.path.end());
    ASSERT_EQ(file->Open(wide.c_str(), 0, 0, true, nullptr), SME_OK);
    EXPECT_EQ(std::u16string((const char16_t*)file->name), wide);
    std::vector<unsigned char> out(300);
    uint32_t got = 0;
    EXPECT_EQ(file->Read(out.data(), 1, 300, &got), SME_OK);
    EXPECT_EQ(out, bytes);
    SmeFileRelease(file);
}

// Letter case does not matter and backslashes count as slashes, but both slashes must be there.
// The flag tells whether the name is in 16-bit characters, and ftp is not among the accepted
// schemes.
TEST(SmeFile, NetworkNames) {
    EXPECT_TRUE(SmeFileIsNetName("HTTP://host/a", false));
    EXPECT_TRUE(SmeFileIsNetName("https:\\\\host", false));
    EXPECT_TRUE(SmeFileIsNetName(u"MmS://host", true));
    EXPECT_FALSE(SmeFileIsNetName("http:/host", false));
    EXPECT_FALSE(SmeFileIsNetName(u"ftp://host", true));
}
