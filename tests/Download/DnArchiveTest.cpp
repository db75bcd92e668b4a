// The download system's archives: references, opening with retries and the error box, the repair bar, the
// snapshot beside the archive, and the copy of install discs with their prompts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Base/Os/Linux/Exe/ExeTime.h"
#include "Base/Os/Linux/Install/InTestTexts.h"
#include "Base/Os/OsReg.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Download/DnArchive.h"
#include "Download/DnWindow.h"
#include "Platform/Window/Wnd.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"

namespace {

// The bar values the archive windows were given, as "control value".
std::vector<std::string> s_progress;
void RecordProgress(unsigned control, unsigned value) {
    s_progress.push_back(std::to_string(control) + " " + std::to_string(value));
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An archive our own archive layer writes, holding the files {id: text}.
void MakeArchive(const std::u16string& path, const std::vector<std::pair<uint32_t, std::string>>& files) {
    unsigned error = 0;
    ExeFileArchive* store = ExeFileOpenArchive(path.c_str(), FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(store) << error;
    for (const auto& file : files) {
        unsigned opened = 0;
        ASSERT_TRUE(ExeFileOpen(store, file.first, 0, FILE_OPEN_WRITE, &opened));
        ExeFileWrite(store, file.first, 0, file.second.data(), (unsigned)file.second.size(), 0, &opened);
        ExeFileClose(store, file.first, 0, &opened);
    }
    CloseArchiveIdle(store);
}

std::string Stored(ExeFileArchive* store, uint32_t id) {
    unsigned opened = 0;
    if (!ExeFileOpen(store, id, 0, FILE_OPEN_READ, &opened) || !opened) return "";
    while (!ExeFileIsReady(store, id, 0)) {
    }
    unsigned bytes = 0;
    const char* data = (const char*)ExeFileRead(store, id, 0, &bytes);
    std::string copy(data, bytes);
    ExeFileBufferRelease(data);
    ExeFileClose(store, id, 0, &opened);
    return copy;
}

// The archive's writes are done, so that none outlives the test's folder.
void WaitWrites() {
    ExeFileArchive* store = DnArchiveGetArchive();
    for (;;) {
        ExeFileLock.Enter();
        bool idle = !store->ioCount;
        ExeFileLock.Leave();
        if (idle) return;
    }
}

unsigned s_admin;
unsigned s_adminCalls;
unsigned AdminCheck() {
    ++s_adminCalls;
    return s_admin;
}

class DnArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        WndUseHeadless();
        s_progress.clear();
        DnWindowSetProgressForTest(RecordProgress);
        DnWindowSetForTest(nullptr);
        DnArchiveSetFolderForTest(m_dir.PathW());
        s_adminCalls = 0;
        DnArchiveSetAdminCheckForTest(AdminCheck);
    }
    void TearDown() override {
        DnArchiveSetFolderForTest(nullptr);
        DnArchiveSetAdminCheckForTest(nullptr);
        DnWindowSetForTest(nullptr);
        DnWindowSetProgressForTest(nullptr);
        EXPECT_EQ(WndGetLast(), 0u) << "no window left open";
    }
    CTempDir m_dir;
};

// A reference-only open takes a reference and opens nothing; a second full open only counts; the last release
// closes the archive, and a new open finds what was written.
TEST_F(DnArchiveTest, ReferencesStayBalanced) {
    EXPECT_TRUE(DnArchiveOpen(false));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("Vd.dat")));
    DnArchiveRelease();

    ASSERT_TRUE(DnArchiveOpen(true));
    ExeFileArchive* store = DnArchiveGetArchive();
    EXPECT_EQ(DnArchiveGetSnapshot(), nullptr);
    EXPECT_TRUE(FileHasDefaultArchive());
    ASSERT_TRUE(DnArchiveOpen(true));
    EXPECT_EQ(DnArchiveGetArchive(), store);
    unsigned opened = 0;
    ASSERT_TRUE(ExeFileOpen(store, 0x4444, 0, FILE_OPEN_WRITE, &opened));
    ExeFileWrite(store, 0x4444, 0, "kept", 4, 0, &opened);
    ExeFileClose(store, 0x4444, 0, &opened);
    DnArchiveSetAutoCommit(false);
    DnArchiveRelease();
    EXPECT_EQ(DnArchiveGetArchive(), store);
    WaitWrites();
    DnArchiveRelease();
    EXPECT_FALSE(FileHasDefaultArchive());

    ASSERT_TRUE(DnArchiveOpen(true));
    EXPECT_EQ(Stored(DnArchiveGetArchive(), 0x4444), "kept");
    WaitWrites();
    DnArchiveRelease();
    EXPECT_EQ(s_adminCalls, 0u);
}

// An archive that this run made and left empty goes at its close, so that a start that could not connect leaves
// none behind; one that was there before stays, empty or not.
TEST_F(DnArchiveTest, AnEmptyArchiveThisRunMadeGoes) {
    ASSERT_TRUE(DnArchiveOpen(true));
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("Vd.dat")));
    WaitWrites();
    DnArchiveRelease();
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("Vd.dat")));

    MakeArchive(m_dir.FileW("Vd.dat"), {});
    ASSERT_TRUE(DnArchiveOpen(true));
    WaitWrites();
    DnArchiveRelease();
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("Vd.dat")));
}

// The snapshot beside the archive is opened read-only and read through as a source archive.
TEST_F(DnArchiveTest, SnapshotIsASourceArchive) {
    MakeArchive(m_dir.FileW("Vd.snapshot"), {{0x5555, "from the snapshot"}});
    ASSERT_TRUE(DnArchiveOpen(true));
    ASSERT_NE(DnArchiveGetSnapshot(), nullptr);
    EXPECT_EQ(Stored(DnArchiveGetSnapshot(), 0x5555), "from the snapshot");
    HFile file = FileOpenId(0x5555, FILE_OPEN_READ, nullptr);
    EXPECT_NE(file, nullptr);
    HandleCloseSafe(file);
    WaitWrites();
    DnArchiveRelease();
}

// A path the archive cannot be opened at (here a folder) is left as it is: with the rights to install, ten attempts
// and the error box naming the path; without them, false at the first failure and no box.
TEST_F(DnArchiveTest, UnopenableArchiveShowsTheErrorBoxAfterTenAttempts) {
    std::filesystem::create_directory(m_dir.File("Vd.dat"));
    s_admin = 0;
    EXPECT_FALSE(DnArchiveOpen(true));
    DnArchiveRelease();
    EXPECT_EQ(s_adminCalls, 1u);
    EXPECT_STREQ(DnErrorGetLastForTest(), "");

    s_admin = 1;
    EXPECT_FALSE(DnArchiveOpen(true));
    DnArchiveRelease();
    EXPECT_EQ(s_adminCalls, 2u);
    std::string text = DnErrorGetLastForTest();
    EXPECT_NE(text.find("Unable To Open Archive File"), std::string::npos) << text;
    EXPECT_NE(text.find(m_dir.File("Vd.dat")), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.File("Vd.dat")));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("Vd.dat.damaged")));
}

// An archive cut to half its size, or a file that holds no archive, has nothing a repair can find: it is kept as
// Vd.dat.damaged (in place of one kept before), a new archive takes its place and one box says that the game data
// come again; the next start opens the new archive without a box.
TEST_F(DnArchiveTest, ArchiveBeyondRepairIsSetAsideAndANewOneStarts) {
    for (bool cut : {true, false}) {
        SCOPED_TRACE(cut);
        CTempDir folder;
        DnArchiveSetFolderForTest(folder.PathW());
        const std::string path = folder.File("Vd.dat");
        if (cut) {
            // Cut to half; the older table copies still lying in that half are overwritten, as later files
            // overwrite them in an archive long in use, so that only the copies past the cut were usable.
            std::vector<std::pair<uint32_t, std::string>> files;
            for (uint32_t i = 0; i < 64; ++i)
                files.push_back({0x6000 + i, std::string(4096, (char)('a' + i % 26))});
            MakeArchive(folder.FileW("Vd.dat"), files);
            std::string half = ReadBytes(path);
            half.resize(half.size() / 2);
            for (size_t at = 0; (at = half.find("Mft\x1A", at)) != std::string::npos;)
                half.replace(at, 4, 4, '\0');
            WriteBytes(path, half);
            unsigned error = 0;
            ExeFileArchive* repaired =
                ExeFileOpenArchive(folder.FileW("Vd.dat").c_str(), FILE_OPEN_READ, &error, nullptr);
            EXPECT_EQ(repaired, nullptr) << "a table copy is left";
            if (repaired) ExeFileArchiveRelease(repaired);
            EXPECT_EQ(error, FILE_ERROR_NOT_ARCHIVE);
        } else {
            WriteBytes(path, std::string(300, 'x'));
        }
        const std::string damaged = ReadBytes(path);
        WriteBytes(folder.File("Vd.dat.damaged"), "kept before");
        DnWindowSetForTest(nullptr);
        s_admin = 1;
        s_adminCalls = 0;

        ASSERT_TRUE(DnArchiveOpen(true));
        EXPECT_EQ(s_adminCalls, 0u);
        std::string text = DnErrorGetLastForTest();
        EXPECT_NE(text.find("damaged beyond repair"), std::string::npos) << text;
        EXPECT_NE(text.find("downloaded again"), std::string::npos) << text;
        EXPECT_NE(text.find(folder.File("Vd.dat.damaged")), std::string::npos) << text;
        EXPECT_TRUE(ReadBytes(folder.File("Vd.dat.damaged")) == damaged);
        ExeFileArchive* store = DnArchiveGetArchive();
        unsigned opened = 0;
        ASSERT_TRUE(ExeFileOpen(store, 0x7777, 0, FILE_OPEN_WRITE, &opened));
        ExeFileWrite(store, 0x7777, 0, "fetched again", 13, 0, &opened);
        ExeFileClose(store, 0x7777, 0, &opened);
        WaitWrites();
        DnArchiveRelease();

        DnWindowSetForTest(nullptr);
        ASSERT_TRUE(DnArchiveOpen(true));
        EXPECT_STREQ(DnErrorGetLastForTest(), "");
        EXPECT_EQ(Stored(DnArchiveGetArchive(), 0x7777), "fetched again");
        EXPECT_EQ(Stored(DnArchiveGetArchive(), 0x6000), "");
        WaitWrites();
        DnArchiveRelease();
        DnArchiveSetFolderForTest(m_dir.PathW());
    }
}

// 4 KiB of noise written into the middle of the archive: the stored files whose bytes it hits fail their checksums
// when read and read as nothing, with an error line each, while the others read whole. The next opening repairs the
// archive: the damaged files are gone, so that the file client, finding them missing, fetches them again.
TEST_F(DnArchiveTest, DamagedStoredFilesAreRefusedAndGoneAtTheNextStart) {
    std::vector<std::pair<uint32_t, std::string>> files;
    for (uint32_t i = 0; i < 64; ++i)
        files.push_back({0x6000 + i, std::string(3000 + 17 * i, (char)('a' + i % 26))});
    MakeArchive(m_dir.FileW("Vd.dat"), files);
    const std::string path = m_dir.File("Vd.dat");
    const uint64_t noiseAt = std::filesystem::file_size(path) / 2;
    constexpr unsigned NOISE_BYTES = 4096;
    {
        std::string noise(NOISE_BYTES, 0);
        std::mt19937 random(243);
        for (char& c : noise)
            c = (char)random();
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp((std::streamoff)noiseAt);
        file.write(noise.data(), NOISE_BYTES);
    }

    ASSERT_TRUE(DnArchiveOpen(true));
    ExeFileArchive* store = DnArchiveGetArchive();
    std::set<uint32_t> hit;
    {
        TArray<FileRecord> records;
        ExeFileEnumIds(store, &records);
        for (unsigned i = 0; i < records.Count(); ++i) {
            const FileRecord& record = records[i];
            if (record.offset < noiseAt + NOISE_BYTES && noiseAt < record.offset + record.weight)
                hit.insert(record.lowestId);
        }
    }
    ASSERT_FALSE(hit.empty());
    {
        CLogCount errors(LOG_TYPE_ERROR);
        for (const auto& file : files) {
            SCOPED_TRACE(file.first);
            EXPECT_EQ(Stored(store, file.first), hit.count(file.first) ? "" : file.second);
        }
        EXPECT_GE(errors.Count(), hit.size());
    }
    WaitWrites();
    DnArchiveRelease();

    ASSERT_TRUE(DnArchiveOpen(true));
    store = DnArchiveGetArchive();
    for (const auto& file : files) {
        SCOPED_TRACE(file.first);
        EXPECT_EQ(ExeFileExists(store, file.first, 0), !hit.count(file.first));
        if (!hit.count(file.first)) {
            EXPECT_EQ(Stored(store, file.first), file.second);
        }
    }
    WaitWrites();
    DnArchiveRelease();
}

// The bar reads done * 4096 / total in 64-bit arithmetic; the window comes with the first call and goes when
// done reaches total.
TEST_F(DnArchiveTest, RepairBarUsesSixtyFourBitArithmetic) {
    DnArchiveRepairProgress(1, 3);
    uint32_t window = WndGetLast();
    EXPECT_NE(window, 0u);
    DnArchiveRepairProgress(3000000000ull, 4000000000ull);
    DnArchiveRepairProgress(4000000000ull, 4000000000ull);
    EXPECT_FALSE(WndExists(window));
    DnArchiveRepairProgress(5, 5); // no window: nothing
    EXPECT_EQ(s_progress, (std::vector<std::string>{"1 1365", "1 3072", "1 4096"}));
    EXPECT_EQ(WndGetLast(), 0u);
}

// Discs: the description "../CDROM.ini" beside the disc folder that the registry value "CD" names, the
// archives Vd.dat, Vd2.dat, Vd3.dat in it. A prompt "inserts" the next disc: it writes that disc's description.
std::string s_root;
std::vector<std::string> s_inis; // by disc number - 1
std::vector<unsigned> s_prompts;
bool s_wrongChapterOnce;

std::string Ini(unsigned disc, unsigned bytes, unsigned chapter) {
    return "[CDROM]\nBytes=" + std::to_string(bytes) + ",400\nDisc=" + std::to_string(disc) +
           ",3\nChapter=" + std::to_string(chapter) + "\n";
}

bool InsertDisc(unsigned disc) {
    s_prompts.push_back(disc);
    if (disc > s_inis.size()) return false;
    std::string ini = s_inis[disc - 1];
    if (disc == 2 && s_wrongChapterOnce) {
        s_wrongChapterOnce = false;
        ini = Ini(2, 200, 3);
    }
    WriteBytes(s_root + "CDROM.ini", ini);
    return true;
}

std::atomic<unsigned> s_ms;
const ExeTimeClocks kFastClock = {[] { return s_ms += 600; }, [] { return (uint64_t)0x01C07385C89DC000; },
                                  [] { return (uint64_t)0; }};

class DnDiscTest : public DnArchiveTest {
protected:
    void SetUp() override {
        DnArchiveTest::SetUp();
        std::filesystem::create_directories(m_dir.File("home"));
        setenv("HOME", m_dir.File("home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        SetInstallTexts();
        s_root = m_dir.Path();
        std::filesystem::create_directories(s_root + "disc");
        s_inis = {Ini(1, 100, 2), Ini(2, 200, 2), Ini(3, 100, 2)};
        s_prompts.clear();
        s_wrongChapterOnce = false;
        DnWindowSetForTest(InsertDisc);
        ExeTimeSetClocksForTest(&kFastClock); // every copy step redraws
    }
    void TearDown() override {
        ExeTimeSetClocksForTest(nullptr);
        DnArchiveTest::TearDown();
    }
    void SetCd(const std::string& folder) {
        HOsRegKey key = OsRegCreateKey(OS_REG_CURRENT_USER, IInstall::RegistryFolder(), OS_REG_ACCESS_ALL);
        std::u16string wide(folder.begin(), folder.end());
        OsRegWriteString(key, u"CD", wide.c_str());
        OsRegClose(key);
    }
    void MakeDiscs() {
        for (unsigned disc = 1; disc <= 3; ++disc) {
            std::string name = disc == 1 ? "disc/Vd.dat" : "disc/Vd" + std::to_string(disc) + ".dat";
            std::vector<std::pair<uint32_t, std::string>> files;
            for (uint32_t i = 0; i < 4; ++i)
                files.push_back(
                    {0x3000 + disc * 0x100 + i, "disc " + std::to_string(disc) + " file " + std::to_string(i)});
            MakeArchive(m_dir.FileW(name.c_str()), files);
        }
        WriteBytes(s_root + "CDROM.ini", Ini(1, 100, 2));
    }
    std::vector<unsigned> Percents() {
        std::vector<unsigned> percents;
        for (const std::string& line : s_progress) {
            if (line.rfind("2 ", 0) == 0) percents.push_back(std::stoul(line.substr(2)));
        }
        return percents;
    }
};

// Without "CD" there is nothing to install.
TEST_F(DnDiscTest, WithoutADiscFolderNothingIsInstalled) {
    SetCd("");
    EXPECT_TRUE(DnArchiveInstallFromDisc());
    EXPECT_TRUE(s_progress.empty());
}

// Three discs: every file lands, the percentage climbs over the series (disc 2 starts at a quarter, disc 3 at
// three quarters) and ends at 100; a description of another chapter on disc 2 prompts for disc 2 again.
TEST_F(DnDiscTest, ThreeDiscsClimbOverTheSeries) {
    for (bool wrongChapter : {false, true}) {
        SCOPED_TRACE(wrongChapter);
        CTempDir local;
        DnArchiveSetFolderForTest(local.PathW());
        s_progress.clear();
        s_prompts.clear();
        s_wrongChapterOnce = wrongChapter;
        MakeDiscs();
        SetCd(s_root + "disc/");
        ASSERT_TRUE(DnArchiveOpen(true));
        EXPECT_TRUE(DnArchiveInstallFromDisc());
        for (unsigned disc = 1; disc <= 3; ++disc) {
            for (uint32_t i = 0; i < 4; ++i)
                EXPECT_EQ(Stored(DnArchiveGetArchive(), 0x3000 + disc * 0x100 + i),
                          "disc " + std::to_string(disc) + " file " + std::to_string(i));
        }
        WaitWrites();
        DnArchiveRelease();
        const std::vector<unsigned> prompts =
            wrongChapter ? std::vector<unsigned>{2, 2, 3} : std::vector<unsigned>{2, 3};
        EXPECT_EQ(s_prompts, prompts);
        std::vector<unsigned> percents = Percents();
        ASSERT_FALSE(percents.empty());
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_EQ(percents.back(), 100u);
        EXPECT_TRUE(std::find_if(percents.begin(), percents.end(), [](unsigned p) { return p >= 25 && p < 75; }) !=
                    percents.end());
        EXPECT_TRUE(std::find_if(percents.begin(), percents.end(), [](unsigned p) { return p >= 75 && p < 100; }) !=
                    percents.end());
        EXPECT_EQ(WndGetLast(), 0u) << "the disc-install window went";
    }
}

// A damaged description and a disc archive that is no archive prompt for the disc; a cancelled prompt ends the
// install with false.
TEST_F(DnDiscTest, BadDiscsPromptUntilCancelled) {
    struct Case {
        const char* name;
        std::string ini;
        bool junkArchive;
    };
    const Case cases[] = {
        {"damaged description", std::string("[CDROM]\nBytes=\xff\xfe,zz\nDisc=9,\x01\x00\nChapter=", 38), false},
        {"no archive", Ini(1, 100, 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempDir local;
        DnArchiveSetFolderForTest(local.PathW());
        MakeDiscs();
        s_inis.clear(); // every prompt is cancelled
        s_prompts.clear();
        WriteBytes(s_root + "CDROM.ini", c.ini);
        if (c.junkArchive) WriteBytes(s_root + "disc/Vd.dat", std::string(100, 'j'));
        SetCd(s_root + "disc/");
        ASSERT_TRUE(DnArchiveOpen(true));
        EXPECT_FALSE(DnArchiveInstallFromDisc());
        WaitWrites();
        DnArchiveRelease();
        EXPECT_EQ(s_prompts, std::vector<unsigned>{1});
        if (c.junkArchive) {
            EXPECT_EQ(ReadBytes(s_root + "disc/Vd.dat"), std::string(100, 'j'));
        }
    }
}

} // namespace
