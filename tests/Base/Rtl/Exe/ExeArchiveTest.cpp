#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ArchiveTestFile.h"
#include "Base/Rtl/Exe/ExeArchiveLocal.h"
#include "Base/Rtl/Log.h"
#include "Support/FileBytes.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes* b, size_t at, uint32_t v) {
    if (b->size() < at + 4) b->resize(at + 4);
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = (uint8_t)(v >> (8 * i));
}
void Put64(Bytes* b, size_t at, uint64_t v) {
    Put32(b, at, (uint32_t)v);
    Put32(b, at + 4, (uint32_t)(v >> 32));
}

struct Entry {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint16_t extra = 0;
    uint8_t flags = 0;
    uint8_t stream = 0;
    uint32_t next = 0;
    uint32_t crc = 0;
};

// Builds archive files by hand, straight from the byte layout.
class CImage {
public:
    explicit CImage(uint32_t blockSize = 512, uint32_t headerBytes = 32) : m_blockSize(blockSize) {
        Put32(&m_file, 0, 0x1A4D5133);
        Put32(&m_file, 4, headerBytes);
        Put32(&m_file, 8, blockSize);
        Put32(&m_file, 12, Crc32(0, m_file.data(), 12));
        m_file.resize(32);
        m_entries.resize(16);
        for (unsigned i : {1u, 2u, 3u})
            m_entries[i].flags = 3;
        m_entries[1].size = 32;
    }
    uint64_t Place(const Bytes& data) {
        uint64_t offset = (m_file.size() + m_blockSize - 1) / m_blockSize * m_blockSize;
        m_file.resize(offset);
        m_file.insert(m_file.end(), data.begin(), data.end());
        return offset;
    }
    // A file of one or more streams; returns its first entry.
    unsigned AddFile(const std::vector<Bytes>& streams, const std::vector<uint8_t>& numbers) {
        unsigned first = (unsigned)m_entries.size();
        for (size_t i = 0; i < streams.size(); ++i) {
            Entry e;
            e.size = (uint32_t)streams[i].size();
            e.offset = e.size ? Place(streams[i]) : 0;
            e.flags = i ? 1 : 3;
            e.stream = numbers[i];
            e.next = i + 1 < streams.size() ? first + (unsigned)i + 1 : 0;
            e.crc = Crc32(0, streams[i].data(), streams[i].size());
            m_entries.push_back(e);
        }
        return first;
    }
    // Writes a directory and a table copy with this counter; returns the table's offset. The header points to
    // it when asked.
    uint64_t WriteTables(uint32_t counter, bool pointHeader = true) {
        Bytes dir;
        for (size_t i = 0; i < m_dir.size(); ++i) {
            Put32(&dir, i * 8, m_dir[i].first);
            Put32(&dir, i * 8 + 4, m_dir[i].second);
        }
        m_entries[2].size = (uint32_t)dir.size();
        m_entries[2].offset = dir.empty() ? 0 : Place(dir);
        m_entries[2].crc = Crc32(0, dir.data(), dir.size());
        uint32_t count = (uint32_t)m_entries.size();
        uint64_t offset = (m_file.size() + m_blockSize - 1) / m_blockSize * m_blockSize;
        m_entries[3].offset = offset;
        m_entries[3].size = count * 24;
        Bytes mft(count * 24);
        for (uint32_t i = 1; i < count; ++i) {
            const Entry& e = m_entries[i];
            Put64(&mft, i * 24, e.offset);
            Put32(&mft, i * 24 + 8, e.size);
            mft[i * 24 + 12] = (uint8_t)e.extra;
            mft[i * 24 + 13] = (uint8_t)(e.extra >> 8);
            mft[i * 24 + 14] = e.flags;
            mft[i * 24 + 15] = e.stream;
            Put32(&mft, i * 24 + 16, e.next);
            Put32(&mft, i * 24 + 20, e.crc);
        }
        Put32(&mft, 0, 0x1A74664D);
        Put32(&mft, 4, counter);
        Put32(&mft, 12, count);
        uint32_t crc = Crc32(Crc32(0, mft.data(), 72), mft.data() + 96, mft.size() - 96);
        Put32(&mft, 3 * 24 + 20, crc);
        Place(mft);
        if (pointHeader) {
            Put64(&m_file, 16, offset);
            Put32(&m_file, 24, count * 24);
        }
        return offset;
    }
    void Save(const std::string& path) const {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(m_file.data(), 1, m_file.size(), f);
        fclose(f);
    }

    uint32_t m_blockSize;
    Bytes m_file;
    std::vector<Entry> m_entries;
    std::vector<std::pair<uint32_t, uint32_t>> m_dir;
};

Bytes Text(const char* text) {
    return Bytes(text, text + strlen(text));
}

// Reads a stream through the container's entry, checking its crc.
bool ReadStream(ExeArchive* archive, CArchiveTestFile*, uint32_t id, unsigned stream, Bytes* data) {
    unsigned index, bytes, extra;
    if (!ExeArchiveGetStreamInfo(archive, id, stream, &index, &bytes, &extra)) return false;
    data->assign(bytes, 0);
    unsigned crc;
    ExeArchiveReadStream(archive, index, data->data(), &crc);
    EXPECT_EQ(Crc32(0, data->data(), data->size()), crc);
    return true;
}

// Every stream of every file, by (lowest id, stream), read back with its crc checked.
std::map<std::pair<uint32_t, unsigned>, Bytes> Contents(ExeArchive* archive, CArchiveTestFile* file) {
    TArray<FileRecord> records;
    ExeArchiveEnumFiles(archive, &records);
    std::map<std::pair<uint32_t, unsigned>, Bytes> contents;
    for (unsigned i = 0; i < records.Count(); ++i) {
        for (uint32_t id : {records[i].lowestId, records[i].highestId}) {
            Bytes data;
            EXPECT_TRUE(ReadStream(archive, file, id, records[i].stream, &data));
            contents[{id, records[i].stream}] = data;
        }
    }
    return contents;
}

using State = std::map<std::pair<uint32_t, unsigned>, Bytes>;

class ExeArchiveTest : public ::testing::Test {
protected:
    std::string Path() const { return m_dir.File("content.dat"); }
    CTempDir m_dir;
};

TEST_F(ExeArchiveTest, NewArchiveHasTheLayoutOfTheFormat) {
    {
        CArchiveTestFile file(Path());
        ExeArchive* archive = file.Open();
        ASSERT_TRUE(archive);
        file.Close(archive, false); // nothing was written through it: no cut
    }
    Bytes expected;
    Put32(&expected, 0, 0x1A4D5133);
    Put32(&expected, 4, 32);
    Put32(&expected, 8, 512);
    Put32(&expected, 12, Crc32(0, expected.data(), 12));
    Put64(&expected, 16, 512);
    Put32(&expected, 24, 384);
    Put32(&expected, 28, 0); // modifying flag cleared once the commit completed
    expected.resize(896);
    Put32(&expected, 512, 0x1A74664D);
    Put32(&expected, 516, 1); // counter after the first commit
    Put32(&expected, 524, 16);
    for (unsigned i : {1u, 2u, 3u})
        expected[512 + i * 24 + 14] = 3;
    Put32(&expected, 512 + 24 + 8, 32);
    Put64(&expected, 512 + 72, 512);
    Put32(&expected, 512 + 72 + 8, 384);
    uint32_t crc = Crc32(Crc32(0, expected.data() + 512, 72), expected.data() + 512 + 96, 384 - 96);
    Put32(&expected, 512 + 72 + 20, crc);
    EXPECT_EQ(FileBytes(Path()), expected);

    CArchiveTestFile reader(Path(), false);
    ExeArchive* archive = reader.Open();
    ASSERT_TRUE(archive);
    uint32_t lowest, highest;
    EXPECT_FALSE(ExeArchiveGetLinkRange(archive, 5, &lowest, &highest));
    reader.Close(archive);
}

TEST_F(ExeArchiveTest, ReadsAHandBuiltArchive) {
    CImage image(1024, 40);
    unsigned first = image.AddFile({Text("hello"), Text("third stream"), {}}, {0, 3, 7});
    unsigned other = image.AddFile({Text("other")}, {0});
    image.m_dir = {{0x1234, first}, {0, 0}, {0x99, first}, {0x55, other}};
    image.m_entries[5] = {1024 * 9, 10, 0, 0, 0, 0, 0}; // a reserved entry keeps its extent
    image.m_file.resize(1024 * 10);
    image.WriteTables(7);
    image.Save(Path());

    CArchiveTestFile file(Path(), false);
    ExeArchive* archive = file.Open();
    ASSERT_TRUE(archive);
    Bytes data;
    ASSERT_TRUE(ReadStream(archive, &file, 0x99, 3, &data));
    EXPECT_EQ(data, Text("third stream"));
    ASSERT_TRUE(ReadStream(archive, &file, 0x1234, 7, &data));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(ReadStream(archive, &file, 0x1234, 1, &data));
    EXPECT_FALSE(ReadStream(archive, &file, 0x77, 0, &data));
    uint32_t lowest, highest;
    ASSERT_TRUE(ExeArchiveGetLinkRange(archive, 0x1234, &lowest, &highest));
    EXPECT_EQ(lowest, 0x99u);
    EXPECT_EQ(highest, 0x1234u);
    TArray<FileRecord> records;
    ExeArchiveEnumFiles(archive, &records);
    EXPECT_EQ(records.Count(), 4u);
    file.Close(archive);
}

// Each row breaks one rule of the format in an otherwise valid file; none may crash, and none is overwritten.
TEST_F(ExeArchiveTest, DamagedFilesAreRefusedAndLeftAsTheyWere) {
    struct Case {
        const char* name;
        void (*damage)(Bytes*);
    };
    const Case cases[] = {
        {"short", [](Bytes* f) { f->resize(20); }},
        {"zeros", [](Bytes* f) { std::fill(f->begin(), f->end(), 0); }},
        {"signature and every table",
         [](Bytes* f) {
             for (size_t i = 0; i < f->size(); i += 512)
                 (*f)[i] ^= 0xFF;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImage image;
        image.m_dir = {{5, image.AddFile({Text("data")}, {0})}};
        image.WriteTables(3);
        c.damage(&image.m_file);
        image.Save(Path());
        Bytes before = FileBytes(Path());
        CArchiveTestFile file(Path());
        EXPECT_FALSE(file.Open());
        EXPECT_EQ(FileBytes(Path()), before);
    }
}

// A writer that died between the new archive's header and its first commit left a header that points nowhere.
TEST_F(ExeArchiveTest, HeaderOfAnUnfinishedNewArchiveStartsAgain) {
    CImage image;
    image.Save(Path());
    {
        CArchiveTestFile file(Path(), false);
        EXPECT_FALSE(file.Open());
    }
    CArchiveTestFile file(Path());
    ExeArchive* archive = file.Open();
    ASSERT_TRUE(archive);
    Bytes data = Text("data");
    ExeArchiveWriteStream(archive, 5, 0, data.data(), (unsigned)data.size(), 0);
    file.Close(archive);
    CArchiveTestFile reader(Path(), false);
    archive = reader.Open();
    ASSERT_TRUE(archive);
    EXPECT_EQ(Contents(archive, &reader), (State{{{5, 0}, data}}));
    reader.Close(archive);
}

// Tables whose checksums hold but whose values are hostile.
TEST_F(ExeArchiveTest, HostileTablesNeitherWrapNorSizeAnything) {
    {
        CImage image;
        unsigned first = image.AddFile({Text("data")}, {0});
        image.m_entries[first].offset = 0xFFFFFFFFFFFFFE00; // offset plus size wraps to 0
        image.m_entries[first].size = 0x200;
        image.m_dir = {{5, first}};
        image.WriteTables(3);
        image.Save(Path());
        Bytes before = FileBytes(Path());
        CLogCount refusals(LOG_TYPE_ERROR, u"Archive entry table refused: an extent lies outside the file");
        CArchiveTestFile file(Path());
        EXPECT_FALSE(file.Open());
        EXPECT_EQ(FileBytes(Path()), before);
        EXPECT_GE(refusals.Count(), 1u) << "the refusal says which rule the table broke";
    }
    CImage image;
    unsigned first = image.AddFile({Text("data")}, {0});
    image.m_dir = {{5, first}, {6, 0xFFFFFFFF}, {7, 3}};
    image.WriteTables(3);
    image.Save(Path());
    CArchiveTestFile file(Path(), false);
    ExeArchive* archive = file.Open();
    ASSERT_TRUE(archive);
    Bytes data;
    EXPECT_TRUE(ReadStream(archive, &file, 5, 0, &data));
    EXPECT_FALSE(ReadStream(archive, &file, 6, 0, &data));
    EXPECT_FALSE(ReadStream(archive, &file, 7, 0, &data));
    file.Close(archive);
}

// The block size of a damaged header is taken from where the surviving table's extents lie: 64 puts the table
// where a scan by 512 never looks, 4096 would otherwise come back as 512.
TEST_F(ExeArchiveTest, DamagedHeaderIsRebuiltFromTheTable) {
    for (uint32_t blockSize : {512u, 64u, 4096u}) {
        SCOPED_TRACE(blockSize);
        CImage image(blockSize);
        image.m_dir = {{5, image.AddFile({Text("data")}, {0})}};
        image.WriteTables(3);
        image.m_file[4] ^= 1; // header bytes no longer match their CRC
        image.Save(Path());
        {
            CArchiveTestFile file(Path());
            ExeArchive* archive = file.Open();
            ASSERT_TRUE(archive);
            EXPECT_EQ(archive->m_blockSize, blockSize);
            file.Close(archive);
        }
        CLogCount repairs(LOG_TYPE_PERF, u"Repairing corrupt archive");
        CArchiveTestFile file(Path(), false);
        ExeArchive* archive = file.Open();
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->m_header.blockSize, blockSize);
        Bytes data;
        EXPECT_TRUE(ReadStream(archive, &file, 5, 0, &data));
        EXPECT_EQ(data, Text("data"));
        EXPECT_EQ(repairs.Count(), 0u);
        file.Close(archive);
    }
}

TEST_F(ExeArchiveTest, RepairTakesTheNewestTableAcrossTheCounterWrap) {
    struct Case {
        uint32_t older, newer;
    };
    for (Case c : {Case{0xFFFFFFFE, 2}, Case{5, 6}, Case{0x7FFFFFFF, 0x80000000}}) {
        CImage image;
        unsigned a = image.AddFile({Text("old")}, {0});
        image.m_dir = {{7, a}};
        image.WriteTables(c.older, false);
        unsigned b = image.AddFile({Text("new")}, {0});
        image.m_dir = {{7, a}, {8, b}};
        image.WriteTables(c.newer, false);
        Put64(&image.m_file, 16, image.m_file.size() + 4096); // the tail points past the end
        Put32(&image.m_file, 24, 17 * 24);
        image.Save(Path());
        CArchiveTestFile file(Path(), false);
        CLogCount repairs(LOG_TYPE_PERF, u"Repairing corrupt archive");
        ExeArchive* archive = file.Open();
        ASSERT_TRUE(archive);
        EXPECT_EQ(repairs.Count(), 1u);
        Bytes data;
        EXPECT_TRUE(ReadStream(archive, &file, 8, 0, &data)) << std::hex << c.newer;
        file.Close(archive);
    }
}

TEST_F(ExeArchiveTest, DamagedStreamIsDroppedWithEveryIdThatNamedIt) {
    CArchiveTestFile file(Path());
    ExeArchive* archive = file.Open();
    Bytes kept = Text("kept stream");
    Bytes lost = Text("damaged stream");
    ExeArchiveWriteStream(archive, 10, 0, kept.data(), (unsigned)kept.size(), 0);
    ExeArchiveWriteStream(archive, 20, 0, lost.data(), (unsigned)lost.size(), 0);
    ExeArchiveWriteStream(archive, 20, 1, kept.data(), (unsigned)kept.size(), 0);
    ExeArchiveLink(archive, 21, 20);
    file.Pump(archive);
    TArray<FileRecord> records;
    ExeArchiveEnumFiles(archive, &records);
    uint64_t offset = 0;
    for (unsigned i = 0; i < records.Count(); ++i) {
        if (records[i].lowestId == 20 && records[i].stream == 0) offset = records[i].offset;
    }
    ASSERT_NE(offset, 0u);
    Bytes flipped = file.ReadAt(offset, 1);
    flipped[0] ^= 0x20;
    int fd = open(Path().c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, flipped.data(), 1, (off_t)offset), 1);
    close(fd);
    ExeArchiveMarkCorrupt(archive); // what a reader does on a bad checksum
    file.Pump(archive);
    file.Close(archive);

    {
        CLogCount repairs(LOG_TYPE_PERF, u"Repairing corrupt archive");
        CArchiveTestFile again(Path());
        archive = again.Open();
        ASSERT_TRUE(archive);
        EXPECT_EQ(repairs.Count(), 1u);
        auto contents = Contents(archive, &again);
        EXPECT_EQ(contents.size(), 1u);
        EXPECT_EQ(contents[std::make_pair(10u, 0u)], kept);
        again.Close(archive);
    }
    // The repaired table was written at once: no second repair.
    CLogCount repairs(LOG_TYPE_PERF, u"Repairing corrupt archive");
    CArchiveTestFile reader(Path(), false);
    archive = reader.Open();
    ASSERT_TRUE(archive);
    EXPECT_EQ(repairs.Count(), 0u);
    reader.Close(archive);
}

uint64_t OffsetOf(ExeArchive* archive, uint32_t id) {
    TArray<FileRecord> records;
    ExeArchiveEnumFiles(archive, &records);
    for (unsigned i = 0; i < records.Count(); ++i) {
        if (records[i].lowestId <= id && id <= records[i].highestId) return records[i].offset;
    }
    return 0;
}

TEST_F(ExeArchiveTest, FreeSpaceIsBestFitJoinedAndCutBackAtClose) {
    CArchiveTestFile file(Path());
    ExeArchive* archive = file.Open();
    Bytes small(600, 1), large(1500, 2), tiny(100, 3);
    ExeArchiveSetAutoCommit(archive, false);
    ExeArchiveWriteStream(archive, 1, 0, large.data(), (unsigned)large.size(), 0); // 3 blocks
    ExeArchiveWriteStream(archive, 2, 0, small.data(), (unsigned)small.size(), 0); // 2 blocks
    ExeArchiveWriteStream(archive, 3, 0, tiny.data(), (unsigned)tiny.size(), 0);   // 1 block
    ExeArchiveWriteStream(archive, 4, 0, large.data(), (unsigned)large.size(), 0);
    ExeArchiveWriteStream(archive, 5, 0, tiny.data(), (unsigned)tiny.size(), 0);
    ExeArchiveSetAutoCommit(archive, true);
    file.Pump(archive);
    uint64_t offset1 = OffsetOf(archive, 1), offset2 = OffsetOf(archive, 2), offset3 = OffsetOf(archive, 3);
    EXPECT_EQ(offset2, offset1 + 1536);
    EXPECT_EQ(offset3, offset2 + 1024);

    // Freed space waits for the commit that drops it to complete.
    ExeArchiveDelete(archive, 2);
    ExeArchiveDelete(archive, 1);
    unsigned writesBefore = (unsigned)file.m_writes.size();
    ExeArchiveSetAutoCommit(archive, false);
    ExeArchiveWriteStream(archive, 6, 0, tiny.data(), (unsigned)tiny.size(), 0);
    EXPECT_NE(file.m_writes[writesBefore].first, offset1);
    ExeArchiveSetAutoCommit(archive, true);
    file.Pump(archive);

    // Deleting everything behind the first files lets the file shrink at close.
    uint64_t sizeBefore = file.Size();
    for (uint32_t id : {3u, 4u, 5u, 6u})
        ExeArchiveDelete(archive, id);
    file.Pump(archive);
    ExeArchiveWriteStream(archive, 8, 0, tiny.data(), 1, 0); // a commit after the last one releases its space
    file.Pump(archive);
    file.Close(archive);
    EXPECT_LT(file.Size(), sizeBefore);
    CArchiveTestFile reader(Path(), false);
    archive = reader.Open();
    ASSERT_TRUE(archive);
    auto contents = Contents(archive, &reader);
    EXPECT_EQ(contents.size(), 1u);
    EXPECT_EQ(contents[std::make_pair(8u, 0u)], Bytes(1, 3));
    reader.Close(archive);
}

// Releases what was freed, as a completed commit does.
void Release(ExeArchive* archive) {
    for (unsigned i = 0; i < archive->m_pending.Count(); ++i)
        archive->m_committed.Add(archive->m_pending[i]);
    archive->m_pending.Trunc(0);
    IExeArchive::SpaceRelease(archive);
}

TEST_F(ExeArchiveTest, AllocationIsBestFitAndReleaseJoinsNeighbours) {
    using namespace IExeArchive;
    CArchiveTestFile file(Path());
    ExeArchive* archive = file.Open();
    ASSERT_EQ(archive->m_fileEnd, 1024u);
    uint64_t o1 = SpaceAlloc(archive, 1536), o2 = SpaceAlloc(archive, 1000), o3 = SpaceAlloc(archive, 1);
    uint64_t o4 = SpaceAlloc(archive, 2048), o5 = SpaceAlloc(archive, 512);
    EXPECT_EQ(o1, 1024u);
    EXPECT_EQ(o2, 2560u);
    EXPECT_EQ(o3, 3584u);
    EXPECT_EQ(o4, 4096u);
    EXPECT_EQ(o5, 6144u);
    SpaceFree(archive, o4, 2048);
    SpaceFree(archive, o2, 1000);
    EXPECT_EQ(SpaceAlloc(archive, 512), 6656u); // nothing is reused before the release
    Release(archive);
    EXPECT_EQ(SpaceAlloc(archive, 1024), o2); // the exact fit, though a larger extent comes first
    EXPECT_EQ(SpaceAlloc(archive, 1500), o4); // the rest of it stays free
    SpaceFree(archive, o1, 1536);
    SpaceFree(archive, o3, 1);
    SpaceFree(archive, o2, 1024);
    Release(archive);
    EXPECT_EQ(SpaceAlloc(archive, 3072), o1); // three neighbours joined into one extent
    // Freeing what ends at the file end moves the end down, across the free extent before it.
    SpaceFree(archive, 6656, 512);
    SpaceFree(archive, o5, 512);
    Release(archive);
    EXPECT_EQ(archive->m_fileEnd, o4 + 1536);
    EXPECT_EQ(ExeArchiveClose(archive), o4 + 1536);
}

TEST_F(ExeArchiveTest, LinkedIdsShareDataUntilTheLastIsDeleted) {
    CArchiveTestFile file(Path());
    ExeArchive* archive = file.Open();
    Bytes data = Text("shared");
    ExeArchiveWriteStream(archive, 1, 0, data.data(), (unsigned)data.size(), 0);
    file.Pump(archive);

    size_t writes = file.m_writes.size();
    EXPECT_TRUE(ExeArchiveLink(archive, 1, 1)); // onto itself: nothing changes
    EXPECT_EQ(file.m_writes.size(), writes);
    EXPECT_FALSE(ExeArchiveLink(archive, 2, 99));

    EXPECT_TRUE(ExeArchiveLink(archive, 2, 1));
    file.Pump(archive);
    uint32_t lowest, highest;
    ASSERT_TRUE(ExeArchiveGetLinkRange(archive, 2, &lowest, &highest));
    EXPECT_EQ(lowest, 1u);
    EXPECT_EQ(highest, 2u);
    EXPECT_TRUE(ExeArchiveDelete(archive, 1));
    EXPECT_FALSE(ExeArchiveDelete(archive, 1));
    file.Pump(archive);
    Bytes read;
    EXPECT_TRUE(ReadStream(archive, &file, 2, 0, &read));
    EXPECT_EQ(read, data);
    EXPECT_TRUE(ExeArchiveDelete(archive, 2));
    file.Pump(archive);
    EXPECT_FALSE(ReadStream(archive, &file, 2, 0, &read));
    TArray<FileRecord> records;
    ExeArchiveEnumFiles(archive, &records);
    EXPECT_EQ(records.Count(), 0u);

    // An empty stream owns no space and writes no data.
    writes = file.m_writes.size();
    ExeArchiveSetAutoCommit(archive, false);
    ExeArchiveWriteStream(archive, 3, 0, nullptr, 0, 0);
    EXPECT_EQ(file.m_writes.size(), writes + 1); // only the header tail
    ExeArchiveSetAutoCommit(archive, false);     // still commits once
    EXPECT_GT(file.m_writes.size(), writes + 1);
    file.Close(archive);
}

// The committed state of the scenario below: before it ran, or after.

State OldState() {
    return {{{100, 0}, Bytes(3000, 'a')}, {{200, 0}, Bytes(700, 'b')}, {{201, 0}, Bytes(700, 'b')}};
}
State NewState() {
    return {{{100, 0}, Bytes(2000, 'c')}, {{300, 0}, Bytes(900, 'd')}, {{300, 1}, Bytes(10, 'e')}};
}

void PrepareOld(const std::string& path) {
    unlink(path.c_str());
    CArchiveTestFile file(path);
    ExeArchive* archive = file.Open();
    Bytes a(3000, 'a'), b(700, 'b');
    ExeArchiveWriteStream(archive, 100, 0, a.data(), (unsigned)a.size(), 0);
    ExeArchiveWriteStream(archive, 200, 0, b.data(), (unsigned)b.size(), 0);
    ExeArchiveLink(archive, 201, 200);
    file.Close(archive);
}

// One commit that replaces a stream, adds a file of two streams and deletes two linked ids. Warm-up commits
// before it store the old bytes again, so that the commit rewrites table copies in place.
void RunScenario(CArchiveTestFile* file, unsigned warmUps) {
    ExeArchive* archive = file->Open();
    if (!archive) return;
    for (unsigned i = 0; i < warmUps; ++i) {
        Bytes a(3000, 'a');
        ExeArchiveWriteStream(archive, 100, 0, a.data(), (unsigned)a.size(), 0);
        file->Pump(archive);
    }
    ExeArchiveSetAutoCommit(archive, false);
    Bytes c(2000, 'c'), d(900, 'd'), e(10, 'e');
    ExeArchiveWriteStream(archive, 100, 0, c.data(), (unsigned)c.size(), 0);
    ExeArchiveWriteStream(archive, 300, 0, d.data(), (unsigned)d.size(), 0);
    ExeArchiveWriteStream(archive, 300, 1, e.data(), (unsigned)e.size(), 0);
    ExeArchiveDelete(archive, 200);
    ExeArchiveDelete(archive, 201);
    ExeArchiveSetAutoCommit(archive, true);
    file->Pump(archive);
    file->Close(archive);
}

State Reopen(const std::string& path) {
    CLogCount repairs(LOG_TYPE_PERF, u"Repairing corrupt archive");
    CArchiveTestFile file(path, false);
    ExeArchive* archive = file.Open();
    EXPECT_TRUE(archive);
    if (!archive) return {};
    State state = Contents(archive, &file);
    file.Close(archive);
    EXPECT_EQ(repairs.Count(), 0u);
    return state;
}

TEST_F(ExeArchiveTest, KilledWriterLeavesTheOldOrTheNewState) {
    for (unsigned warmUps : {0u, 2u}) {
        SCOPED_TRACE(warmUps);
        PrepareOld(Path());
        unsigned events;
        {
            CArchiveTestFile file(Path());
            RunScenario(&file, warmUps);
            events = file.m_events;
            ASSERT_EQ(Reopen(Path()), NewState());
        }
        if (!warmUps) {
            ASSERT_EQ(events, 9u); // tail, three streams, directory, table, tail, flush, tail
        }
        for (unsigned killAt = 1; killAt <= events; ++killAt) {
            SCOPED_TRACE(killAt);
            PrepareOld(Path());
            pid_t child = fork();
            if (!child) {
                CArchiveTestFile file(Path());
                file.m_killAt = killAt;
                RunScenario(&file, warmUps);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            // Up to the new header tail the old state stands; after it, the new one.
            EXPECT_EQ(Reopen(Path()), killAt <= events - 2 ? OldState() : NewState());
        }
    }
}

TEST_F(ExeArchiveTest, FailedWriteLeavesTheOldOrTheNewState) {
    CLogCount failures(LOG_TYPE_ERROR, u"Archive I/O failed with error 4: later changes are not committed");
    unsigned failed = 0;
    for (unsigned warmUps : {0u, 2u}) {
        SCOPED_TRACE(warmUps);
        PrepareOld(Path());
        unsigned events;
        {
            CArchiveTestFile file(Path());
            RunScenario(&file, warmUps);
            events = file.m_events;
        }
        for (unsigned failAt = 1; failAt <= events; ++failAt, ++failed) {
            SCOPED_TRACE(failAt);
            PrepareOld(Path());
            {
                CArchiveTestFile file(Path());
                file.m_failAt = failAt;
                RunScenario(&file, warmUps);
                // After the failure nothing more is committed: no header write and no flush, but the flush that went
                // out with a failing header write, so the file stays as the failure left it (the repair at a
                // reopening would hide a header that names a table half written).
                std::string after = file.m_trace.substr(std::min<size_t>(failAt, file.m_trace.size()));
                if (file.m_trace[failAt - 1] == 'h' && after.starts_with('f')) after.erase(0, 1);
                EXPECT_EQ(after.find_first_of("hf"), std::string::npos) << file.m_trace;
            }
            EXPECT_EQ(Reopen(Path()), failAt <= events - 2 ? OldState() : NewState());
        }
    }
    EXPECT_EQ(failures.Count(), failed);
}

// Each table has a second copy that a commit rewrites where it differs, so a commit in a large archive writes a
// few pieces of its tables; the older copy is cut off at the close when it ends the file.
TEST_F(ExeArchiveTest, CommitRewritesOnlyTheChangedPiecesOfTheTables) {
    CArchiveTestFile file(Path());
    ExeArchive* archive = file.Open();
    ExeArchiveSetAutoCommit(archive, false);
    State expected;
    for (uint32_t id = 1; id <= 400; ++id) {
        Bytes data(100, (uint8_t)id);
        ExeArchiveWriteStream(archive, id, 0, data.data(), 100, 0);
        expected[{id, 0}] = data;
    }
    ExeArchiveSetAutoCommit(archive, true);
    file.Pump(archive);
    const unsigned tableBytes = 416 * 24 + 400 * 8;
    auto replace = [&](uint32_t id, unsigned bytes, uint8_t fill) {
        size_t before = file.m_writes.size();
        Bytes data(bytes, fill);
        ExeArchiveWriteStream(archive, id, 0, data.data(), bytes, 0);
        file.Pump(archive);
        expected[{id, 0}] = data;
        unsigned written = 0;
        for (size_t i = before; i < file.m_writes.size(); ++i)
            written += file.m_writes[i].second;
        return written;
    };
    // The first commit fills the second copies; then the header tails, the data, the table's head and the
    // entries changed since the older copy was written.
    EXPECT_GT(replace(1, 100, 0), tableBytes);
    for (unsigned round = 1; round < 8; ++round) {
        SCOPED_TRACE(round);
        EXPECT_LE(replace(1 + round * 53 % 400, 100 + round, (uint8_t)round), 3 * 16 + 100 + round + 3 * 512);
    }
    file.Close(archive);
    uint64_t size = file.Size();
    {
        CArchiveTestFile reader(Path(), false);
        ExeArchive* loaded = reader.Open();
        EXPECT_EQ(Contents(loaded, &reader), expected);
        EXPECT_EQ(ExeArchiveClose(loaded), size);
    }

    // After a load the first commit writes new copies, the loaded ones still naming the live data; the second
    // rewrites the loaded copies in place.
    archive = file.Open();
    EXPECT_GT(replace(7, 10, 'y'), tableBytes);
    EXPECT_LE(replace(8, 10, 'z'), 3 * 16 + 10 + 3 * 512);
    file.Close(archive);
    EXPECT_EQ(Reopen(Path()), expected);
}

// A commit folds only the changed pieces into the tables' checksums: after batches that grow the tables, change
// them in place and cut them back by many pieces at once, each commit still leaves tables a plain load accepts.
TEST_F(ExeArchiveTest, EveryCommitLeavesTablesThatLoad) {
    CArchiveTestFile file(Path());
    ExeArchive* archive = file.Open();
    State expected;
    std::mt19937 random(5);
    auto remove = [&](uint32_t id) {
        ExeArchiveDelete(archive, id);
        expected.erase({id, 0});
        expected.erase({id, 1});
    };
    for (unsigned round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        ExeArchiveSetAutoCommit(archive, false);
        for (unsigned n = 1 + random() % 60; n; --n) {
            uint32_t id = 1 + random() % 500;
            if (random() % 3) {
                unsigned stream = random() % 2;
                Bytes data(random() % 700, (uint8_t)random());
                ExeArchiveWriteStream(archive, id, stream, data.data(), (unsigned)data.size(), 0);
                expected[{id, stream}] = data;
            } else {
                remove(id);
            }
        }
        if (round % 7 == 6) {
            uint32_t keep = 40 + random() % 200;
            for (uint32_t id = 500; id > keep; --id)
                remove(id);
        }
        ExeArchiveSetAutoCommit(archive, true);
        file.Pump(archive);
        ASSERT_EQ(Reopen(Path()), expected);
    }
    file.Close(archive);
    EXPECT_EQ(Reopen(Path()), expected);
}

// A growing table keeps room to grow in its copies: files added one by one do not move large tables at each
// block their entries fill.
TEST_F(ExeArchiveTest, AddingFilesRewritesNoWholeTable) {
    CArchiveTestFile file(Path());
    ExeArchive* archive = file.Open();
    Bytes data(100, 'a');
    ExeArchiveSetAutoCommit(archive, false);
    for (uint32_t id = 1; id <= 2000; ++id)
        ExeArchiveWriteStream(archive, id, 0, data.data(), 100, 0);
    ExeArchiveSetAutoCommit(archive, true);
    file.Pump(archive);
    for (uint32_t id = 2001; id <= 2002; ++id) {
        ExeArchiveWriteStream(archive, id, 0, data.data(), 100, 0);
        file.Pump(archive);
    }
    size_t before = file.m_writes.size();
    for (uint32_t id = 2003; id <= 2100; ++id) {
        ExeArchiveWriteStream(archive, id, 0, data.data(), 100, 0);
        file.Pump(archive);
    }
    uint64_t written = 0;
    for (size_t i = before; i < file.m_writes.size(); ++i)
        written += file.m_writes[i].second;
    // Each commit: the header tails, the data, the tables' heads and the pieces the new entries fall in.
    EXPECT_LE(written, 98u * (3 * 16 + 100 + 6 * 512));
    file.Close(archive);
    EXPECT_EQ(Reopen(Path()).size(), 2100u);
}

} // namespace
