// Landing received files against the loopback peer: older and newer stored versions, deltas, corrupt
// deliveries, the dependency table from the server, the two lanes, parking, and hostile content.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Base/Os/Linux/Exe/Nt/NtLocal.h"
#include "Download/Bloat/DnBloatForTest.h"
#include "Net/FileCli/FcClient.h"
#include "Net/FileCli/FcForTest.h"
#include "Support/CallLog.h"

namespace fc_archive_test {

namespace {

constexpr uint32_t kTableFileId = 0x11001;
constexpr uint32_t kProgramFileId = 0x15001; // file ids lie above their base ids
constexpr uint32_t kBase = 0x2100;
constexpr uint32_t kFile = 0x12100;

// A server whose table lists the pairs, each without dependencies; the test adds the files it serves.
PeerFileServer Server(std::initializer_list<std::pair<uint32_t, uint32_t>> pairs) {
    PeerFileServer server;
    server.depTableFileId = kTableFileId;
    server.programFileId = kProgramFileId;
    std::vector<DepTableRecord> records;
    for (const auto& pair : pairs)
        records.push_back({pair.first, pair.second, {}});
    server.files[kTableFileId] = FcServed(DepTableBytes(records), kTableFileId, FC_BASE_ID_DEP_TABLE);
    return server;
}

void Put(ExeFileArchive* archive, uint32_t id, const std::vector<uint8_t>& data, unsigned stream = 0,
         unsigned flags = 0) {
    unsigned opened = 0;
    ASSERT_TRUE(ExeFileOpen(archive, id, stream, FILE_OPEN_WRITE, &opened));
    ExeFileWrite(archive, id, stream, data.data(), (unsigned)data.size(), flags, &opened);
    ExeFileClose(archive, id, stream, &opened);
}

// A stored version of a file: its data under the file id, the base id linked to it.
void PutVersion(ExeFileArchive* archive, uint32_t fileId, uint32_t baseId, const std::vector<uint8_t>& data) {
    Put(archive, fileId, data);
    ASSERT_TRUE(ExeFileLink(archive, baseId, fileId));
}

bool Has(ExeFileArchive* archive, uint32_t id) {
    uint32_t lowest, highest;
    return ExeFileGetLinkRange(archive, id, &lowest, &highest);
}

std::vector<uint32_t> Deltas(CFcClient& client, uint32_t fileId) {
    std::vector<uint32_t> deltas;
    for (const PeerFileRequest& request : client.Result().Requests()) {
        if (request.fileId == fileId) deltas.push_back(request.deltaFileId);
    }
    return deltas;
}

unsigned Connections(CFcClient& client) {
    unsigned count = 0;
    for (const std::string& line : client.Peer().Log())
        count += line == "protocol " + std::to_string(PEER_PROTOCOL_FILE);
    return count;
}

// Noise of an odd length: it travels as a plain copy, so that parking pads it.
std::vector<uint8_t> OddContent(unsigned seed) {
    std::vector<uint8_t> content(301);
    uint32_t state = seed;
    for (uint8_t& byte : content) {
        state = state * 1103515245 + 12345;
        byte = (uint8_t)(state >> 24);
    }
    return content;
}

class FcArchiveTest : public ::testing::Test {
protected:
    void SetUp() override { CallLogClear(); }
    void TearDown() override {
        FcArchiveSetHookForTest(nullptr);
        DnBloatSetExpanderForTest(DN_BLOAT_TYPE_MODEL, nullptr);
        INt::FileSetHookForTest(nullptr);
    }
    CTempDir m_dir;
};

// A stored older version becomes the delta source under its saved id: the request names it, the delta
// decompresses with the old data, and the saved copies go once the new version is linked.
TEST_F(FcArchiveTest, DeltaAgainstTheSavedOlderVersion) {
    CFcClient client(m_dir);
    std::vector<uint8_t> old = FcContent(2000, 1);
    std::vector<uint8_t> now = old;
    now.insert(now.begin() + 500, {'n', 'e', 'w'});
    PutVersion(client.Store(), 0x12050, kBase, old);
    PeerFileServer server = Server({{kFile, kBase}});
    server.files[kFile] = FcServed(now, kFile, kBase, &old, 0x12050);
    ASSERT_LT(server.files[kFile].compressed.size(), 200u); // it needs the old data
    client.Start(server);
    ASSERT_TRUE(client.WaitTask(client.Request({kBase}))) << client.Result().Error();
    EXPECT_EQ(Deltas(client, kFile), std::vector<uint32_t>{0x12050});
    EXPECT_TRUE(FcLanded(client.Store(), kFile, kBase));
    EXPECT_EQ(FcStored(client.Store(), kBase), now);
    EXPECT_FALSE(Has(client.Store(), 0x12050));
    EXPECT_FALSE(Has(client.Store(), 0x12050 | FC_SAVED_ID));
    EXPECT_FALSE(Has(client.Store(), kBase | FC_SAVED_ID));
}

// A stored version newer than the one asked for is deleted before the download, which then names no delta.
TEST_F(FcArchiveTest, NewerStoredVersionIsDeletedBeforeTheDownload) {
    CFcClient client(m_dir);
    PutVersion(client.Store(), 0x12200, kBase, FcContent(500, 2));
    PeerFileServer server = Server({{kFile, kBase}});
    server.files[kFile] = FcServed(FcContent(400, 3), kFile, kBase);
    client.Start(server);
    ASSERT_TRUE(client.WaitTask(client.Request({kBase}))) << client.Result().Error();
    EXPECT_EQ(Deltas(client, kFile), std::vector<uint32_t>{0});
    EXPECT_TRUE(FcLanded(client.Store(), kFile, kBase));
    EXPECT_EQ(FcStored(client.Store(), kBase), FcContent(400, 3));
    EXPECT_FALSE(Has(client.Store(), 0x12200));
    EXPECT_FALSE(Has(client.Store(), 0x12200 | FC_SAVED_ID));
    EXPECT_FALSE(Has(client.Store(), kBase | FC_SAVED_ID));
}

// A landing cut short after its saved copies went and before its base id was linked, with the archive committed
// in between: the new version stands unlinked and the base's saved id alone holds data of no known version. The
// saved id goes, the request names no delta source, and the whole file that the server then sends lands.
TEST_F(FcArchiveTest, LandingCutShortAfterItsSavedCopiesWentLandsFromTheWholeFile) {
    CFcClient client(m_dir);
    std::vector<uint8_t> old = FcContent(2000, 1);
    std::vector<uint8_t> now = old;
    now.insert(now.begin() + 500, {'n', 'e', 'w'});
    Put(client.Store(), kFile, now);
    Put(client.Store(), kBase | FC_SAVED_ID, old);
    PeerFileServer server = Server({{kFile, kBase}});
    server.files[kFile] = FcServed(now, kFile, kBase, &old, 0x12050);
    client.Start(server);
    ASSERT_TRUE(client.WaitTask(client.Request({kBase}))) << client.Result().Error();
    EXPECT_EQ(Deltas(client, kFile), std::vector<uint32_t>{0});
    EXPECT_TRUE(FcLanded(client.Store(), kFile, kBase));
    EXPECT_EQ(FcStored(client.Store(), kBase), now);
    EXPECT_FALSE(Has(client.Store(), kBase | FC_SAVED_ID));
}

// A bad CRC asks once more with the delta; the second asks for the whole file and drops the server.
TEST_F(FcArchiveTest, BadCrcAsksAgainThenForTheWholeFileFromAnotherConnection) {
    CFcClient client(m_dir);
    std::vector<uint8_t> old = FcContent(800, 4);
    PutVersion(client.Store(), 0x12050, kBase, old);
    PeerFileServer server = Server({{kFile, kBase}});
    server.files[kFile] = FcServed(FcContent(800, 5), kFile, kBase, &old, 0x12050);
    server.files[kFile].crc ^= 1;
    client.Start(server);
    CLogCapture log;
    client.Request({kBase});
    // The next connection comes after the reconnect delay, in real time: a clock moved on faster would time out
    // connections on a loaded machine and send the client to the other ports.
    ASSERT_TRUE(client.PumpUntil([&] { return Deltas(client, kFile).size() >= 3; }));
    std::vector<uint32_t> deltas = Deltas(client, kFile);
    EXPECT_EQ(deltas[0], 0x12050u);
    EXPECT_EQ(deltas[1], 0x12050u);
    EXPECT_EQ(deltas.back(), 0u);
    EXPECT_GE(Connections(client), 2u);
    EXPECT_TRUE(FcLogHas(log.Lines(), "has CRC"));
    EXPECT_FALSE(FcLanded(client.Store(), kFile, kBase));
}

// The dependency table comes from the server, lands under its file id and 4097, loads, and the archive is
// scrubbed against it: a stored version that the table no longer names is saved, a current one stays. The
// program file lands under 4102 like any file.
TEST_F(FcArchiveTest, TableFromTheServerLoadsAndScrubs) {
    CFcClient client(m_dir);
    PutVersion(client.Store(), 0x12050, kBase, FcContent(300, 6));
    PutVersion(client.Store(), 0x12101, 0x2101, FcContent(300, 7));
    Put(client.Store(), 0x1500, FcContent(30, 8)); // below the content ids: left alone
    PeerFileServer server = Server({{kFile, kBase}, {0x12101, 0x2101}});
    server.files[kProgramFileId] = FcServed(FcContent(900, 9), kProgramFileId, FC_BASE_ID_PROGRAM);
    client.Start(server);
    ASSERT_TRUE(client.WaitTask(client.Request({0x2101}))) << client.Result().Error();
    EXPECT_TRUE(FcLanded(client.Store(), kTableFileId, FC_BASE_ID_DEP_TABLE));
    EXPECT_TRUE(Deltas(client, 0x12101).empty());
    EXPECT_TRUE(FcLanded(client.Store(), 0x12101, 0x2101));
    EXPECT_FALSE(Has(client.Store(), kBase));
    EXPECT_FALSE(Has(client.Store(), 0x12050));
    EXPECT_TRUE(Has(client.Store(), kBase | FC_SAVED_ID));
    EXPECT_TRUE(Has(client.Store(), 0x12050 | FC_SAVED_ID));
    EXPECT_EQ(FcStored(client.Store(), 0x1500), FcContent(30, 8));

    ASSERT_TRUE(client.WaitTask(client.Run([] { return FileCliRequestProgramFile(); })));
    EXPECT_TRUE(FcLanded(client.Store(), kProgramFileId, FC_BASE_ID_PROGRAM));
    EXPECT_EQ(FcStored(client.Store(), FC_BASE_ID_PROGRAM), FcContent(900, 9));
}

// With threshold 2 a priority-1 file's data wait in stream 255: the data as received, zero-padded to a multiple
// of 4, then {crc, output bytes, compressed bytes}. The file lands once the threshold drops.
TEST_F(FcArchiveTest, DataBelowTheThresholdAreParked) {
    CFcClient client(m_dir);
    std::vector<uint8_t> content = OddContent(10);
    PeerFileServer server = Server({{kFile, kBase}});
    server.files[kFile] = FcServed(content, kFile, kBase);
    const PeerFile& served = server.files[kFile];
    ASSERT_NE(served.compressed.size() % 4, 0u);
    client.Start(server);
    client.Run([] { FileCliSetPriorityMode(2); });
    uint32_t task = client.Request({kBase}, 1);
    ASSERT_TRUE(client.PumpUntil([&] { return ExeFileExists(client.Store(), kFile, 255); }));
    std::vector<uint8_t> parked = FcStored(client.Store(), kFile, 255);
    size_t padded = (served.compressed.size() + 3) & ~size_t(3);
    ASSERT_EQ(parked.size(), padded + 12);
    EXPECT_TRUE(std::equal(served.compressed.begin(), served.compressed.end(), parked.begin()));
    EXPECT_TRUE(std::all_of(parked.begin() + served.compressed.size(), parked.begin() + padded,
                            [](uint8_t byte) { return byte == 0; }));
    EXPECT_EQ(ReadLe32(&parked[padded]), served.crc);
    EXPECT_EQ(ReadLe32(&parked[padded + 4]), content.size());
    EXPECT_EQ(ReadLe32(&parked[padded + 8]), served.compressed.size());
    for (int i = 0; i < 20; ++i)
        client.Step();
    EXPECT_FALSE(FcLanded(client.Store(), kFile, kBase));

    client.Run([] { FileCliSetPriorityMode(1); });
    ASSERT_TRUE(client.WaitTask(task));
    EXPECT_EQ(FcStored(client.Store(), kBase), content);
    EXPECT_FALSE(ExeFileExists(client.Store(), kFile, 255));
    EXPECT_EQ(Deltas(client, kFile).size(), 1u);
}

// Parked data that cannot be whole (12 bytes or less, or a trailer claiming more than the stream holds) are
// deleted and the file asked for again.
TEST_F(FcArchiveTest, UnusableParkedDataAreAskedForAgain) {
    std::vector<uint8_t> claimsMore(40, 0);
    WriteLe32(&claimsMore[32], 1000); // output bytes
    WriteLe32(&claimsMore[36], 100);  // compressed bytes: more than the 28 before the trailer
    for (const std::vector<uint8_t>& parked : {std::vector<uint8_t>(12, 0), std::vector<uint8_t>(5, 1), claimsMore}) {
        SCOPED_TRACE(parked.size());
        CTempDir dir;
        CFcClient client(dir);
        Put(client.Store(), kFile, parked, 255, FILE_WRITE_AS_IS);
        PeerFileServer server = Server({{kFile, kBase}});
        server.files[kFile] = FcServed(FcContent(333, 11), kFile, kBase);
        client.Start(server);
        CLogCapture log;
        ASSERT_TRUE(client.WaitTask(client.Request({kBase}))) << client.Result().Error();
        EXPECT_EQ(FcStored(client.Store(), kBase), FcContent(333, 11));
        EXPECT_EQ(Deltas(client, kFile).size(), 1u);
        EXPECT_FALSE(ExeFileExists(client.Store(), kFile, 255));
        EXPECT_TRUE(FcLogHas(log.Lines(), "parked data of"));
    }
}

// A map's expansion runs on the client context: it moves from the background lane to the client's and lands at
// the next pump, stream 0 as received.
TEST_F(FcArchiveTest, MapMovesToTheClientLaneAndLandsAtThePump) {
    CFcClient client(m_dir);
    std::vector<uint8_t> map = FcStrippedMap();
    PeerFileServer server = Server({{kFile, kBase}});
    server.files[kFile] = FcServed(map, kFile, kBase);
    client.Start(server);
    client.SetPump(false);
    client.Request({kBase});
    ASSERT_TRUE(client.PumpUntil([] { return FcArchiveGetLaneForTest(kFile) == 0; }));
    EXPECT_FALSE(ExeFileExists(client.Store(), kFile, 0));
    EXPECT_EQ(CallLogCount(), 0u);
    // The background pass that moved it may still hold the pump off for a moment.
    ASSERT_TRUE(client.PumpUntil([&] { return client.Run([] { return FileCliPump(); }) == 1; }));
    EXPECT_TRUE(FcLanded(client.Store(), kFile, kBase));
    EXPECT_EQ(FcStored(client.Store(), kBase), map);
    // The expanded map sits beside it in stream 1.
    EXPECT_TRUE(ExeFileExists(client.Store(), kFile, 1));
}

std::atomic<bool> s_blockOnce;
std::atomic<bool> s_blocked;
std::atomic<bool> s_release;
std::thread::id s_testThread;

// Holds the first archive change that a pass off the test's thread makes.
void HoldBackgroundPass(unsigned) {
    if (std::this_thread::get_id() == s_testThread || !s_blockOnce.exchange(false)) return;
    s_blocked = true;
    while (!s_release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// While the background timer is inside a pass, the pump returns 0 at once, even with a map waiting in its lane.
TEST_F(FcArchiveTest, PumpDuringABackgroundPassReturnsZero) {
    CFcClient client(m_dir);
    std::vector<uint8_t> map = FcStrippedMap();
    PeerFileServer server = Server({{kFile, kBase}, {0x12101, 0x2101}});
    server.files[kFile] = FcServed(map, kFile, kBase);
    server.files[0x12101] = FcServed(FcContent(200, 12), 0x12101, 0x2101);
    client.Start(server);
    client.SetPump(false);
    client.Request({kBase});
    ASSERT_TRUE(client.PumpUntil([] { return FcArchiveGetLaneForTest(kFile) == 0; }));
    s_testThread = std::this_thread::get_id();
    s_blocked = false;
    s_release = false;
    s_blockOnce = true;
    FcArchiveSetHookForTest(HoldBackgroundPass);
    uint32_t plain = client.Request({0x2101});
    ASSERT_TRUE(client.PumpUntil([] { return s_blocked.load(); }));
    EXPECT_EQ(client.Run([] { return FileCliPump(); }), 0u);
    EXPECT_FALSE(ExeFileExists(client.Store(), kFile, 0));
    s_release = true;
    client.SetPump(true);
    ASSERT_TRUE(client.WaitTask(plain));
    ASSERT_TRUE(client.PumpUntil([&] { return FcLanded(client.Store(), kFile, kBase); }));
}

// The client context's end parks what its lane holds; the next start finds the parked data and lands them
// without asking the server.
TEST_F(FcArchiveTest, QuitParksTheClientLaneForTheNextStart) {
    std::vector<uint8_t> map = FcStrippedMap();
    PeerFileServer server = Server({{kFile, kBase}});
    server.files[kFile] = FcServed(map, kFile, kBase);
    {
        CFcClient client(m_dir);
        client.Start(server);
        client.SetPump(false);
        client.Request({kBase});
        ASSERT_TRUE(client.PumpUntil([] { return FcArchiveGetLaneForTest(kFile) == 0; }));
        client.Stop();
        EXPECT_TRUE(ExeFileExists(client.Store(), kFile, 255));
        EXPECT_FALSE(ExeFileExists(client.Store(), kFile, 0));
    }
    CFcClient client(m_dir);
    client.Start(server);
    ASSERT_TRUE(client.WaitTask(client.Request({kBase}))) << client.Result().Error();
    EXPECT_TRUE(FcLanded(client.Store(), kFile, kBase));
    EXPECT_EQ(FcStored(client.Store(), kBase), map);
    EXPECT_TRUE(Deltas(client, kFile).empty());
    EXPECT_TRUE(Deltas(client, kTableFileId).empty()); // the table landed in the first run
}

bool FailingExpander(uint32_t, unsigned, const void*, TArray<uint8_t>*, void**) {
    return false;
}

// Hostile content is logged and asked for again, then the server is dropped and the file asked for whole;
// never the end of the program.
TEST_F(FcArchiveTest, HostileContentIsRefusedAndAskedForAgain) {
    struct Case {
        const char* name;
        uint32_t fileId;
        std::vector<uint8_t> content;
        const char* logged;
    };
    const Case cases[] = {
        {"server map", kFile, FcChunkFile(1), "Server map"},
        {"unknown chunk type", kFile, FcChunkFile(4), "Invalid riff type"},
        {"failing expander", kFile, FcChunkFile(2), "could not be expanded"},
        {"corrupt table", kTableFileId, {1, 0, 0, 0, 9, 9, 9, 9}, "File 0x11001:0x1001 corrupt (2)"},
    };
    DnBloatSetExpanderForTest(DN_BLOAT_TYPE_MODEL, FailingExpander);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir dir;
        CFcClient client(dir);
        PeerFileServer server = Server({{kFile, kBase}});
        server.files[c.fileId] = FcServed(c.content, c.fileId, c.fileId == kTableFileId ? FC_BASE_ID_DEP_TABLE : kBase);
        client.Start(server);
        CLogCapture log;
        std::vector<std::u16string> lines;
        uint32_t task = client.Request({kBase});
        ASSERT_TRUE(client.PumpUntil([&] { return Deltas(client, c.fileId).size() >= 3 && Connections(client) >= 2; }));
        ASSERT_TRUE(client.PumpUntil([&] {
            std::vector<std::u16string> more = log.Lines();
            lines.insert(lines.end(), more.begin(), more.end());
            return FcLogHas(lines, c.logged);
        }));
        // A table is written before it is read: only the others never reach the archive.
        if (c.fileId != kTableFileId) {
            EXPECT_FALSE(ExeFileExists(client.Store(), c.fileId, 0));
        }
        EXPECT_LT(client.TaskState(task), FC_STATE_DONE);
    }
}

int FullDisk(unsigned opType, uint64_t, unsigned) {
    return opType == INt::OP_FILE_WRITE ? ENOSPC : 0;
}

// A full disk: every landing afterwards (here the dependency table's) is logged, asked for again, then the
// server is dropped; the file never counts as landed, and the program goes on.
TEST_F(FcArchiveTest, FullDiskIsAFailedDeliveryNeverTheEnd) {
    CFcClient client(m_dir);
    PeerFileServer server = Server({{kFile, kBase}});
    server.files[kFile] = FcServed(FcContent(400, 3), kFile, kBase);
    client.Start(server);
    INt::FileSetHookForTest(FullDisk);
    CLogCapture log;
    Put(client.Store(), 0x7000, FcContent(100, 1));
    ASSERT_TRUE(client.PumpUntil([&] { return ExeFileWriteFailed(client.Store()); }));
    std::vector<std::u16string> lines;
    uint32_t task = client.Request({kBase});
    EXPECT_TRUE(client.PumpUntil([&] {
        std::vector<std::u16string> more = log.Lines();
        lines.insert(lines.end(), more.begin(), more.end());
        return FcLogHas(lines, "file 0x011001 not stored: the archive cannot be written") &&
               Deltas(client, kTableFileId).size() >= 3 && Connections(client) >= 2;
    }));
    EXPECT_TRUE(FcLogHas(lines, "later changes are not committed"));
    EXPECT_FALSE(FcLanded(client.Store(), kTableFileId, FC_BASE_ID_DEP_TABLE));
    EXPECT_LT(client.TaskState(task), FC_STATE_DONE);
}

// File ids lie above their base ids: a table that lists one below is refused for that file and nothing is
// asked for, where it would be downloaded again and again without ever counting as landed.
TEST_F(FcArchiveTest, FileIdBelowItsBaseIsRefused) {
    CFcClient client(m_dir);
    constexpr uint32_t kHighBase = 0x13000;
    PeerFileServer server = Server({{kFile, kHighBase}});
    server.files[kFile] = FcServed(FcContent(400, 3), kFile, kHighBase);
    client.Start(server);
    CLogCapture log;
    ASSERT_TRUE(client.WaitTask(client.Request({kHighBase}))) << client.Result().Error();
    EXPECT_TRUE(FcLogHas(log.Lines(), "File client: file 0x12100 of base 0x13000 refused"));
    EXPECT_TRUE(Deltas(client, kFile).empty());
}

} // namespace

} // namespace fc_archive_test
