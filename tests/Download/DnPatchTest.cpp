// Handing a downloaded executable over: the servers' program file to the self-patch, or in install mode this very
// executable to the installer; a program file the archive lacks is refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Download/DnSplashLocal.h"
#include "Download/Download.h"
#include "Support/ArchiveClose.h"
#include "Support/TempDir.h"

namespace dn_patch_test {

namespace {

constexpr uint32_t kProgramFileId = 0x15001;

struct Handed {
    unsigned calls = 0;
    std::vector<uint8_t> data;
    std::u16string target;
    bool image = false;
};
Handed s_handed;
unsigned s_answer;

unsigned RecordInstall(const void* data, unsigned bytes, const char16_t* target, bool image) {
    ++s_handed.calls;
    s_handed.data.assign((const uint8_t*)data, (const uint8_t*)data + bytes);
    s_handed.target = target;
    s_handed.image = image;
    return s_answer;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes((size_t)in.tellg());
    in.seekg(0);
    in.read((char*)bytes.data(), (std::streamsize)bytes.size());
    return bytes;
}

class DnPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsigned error = 0;
        ExeFileArchive* store = ExeFileOpenArchive(m_path.c_str(), FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(store) << error;
        unsigned opened = 0;
        ASSERT_TRUE(ExeFileOpen(store, kProgramFileId, 0, FILE_OPEN_WRITE, &opened));
        ExeFileWrite(store, kProgramFileId, 0, m_program.data(), (unsigned)m_program.size(), 0, &opened);
        ExeFileClose(store, kProgramFileId, 0, &opened);
        CloseArchiveIdle(store);
        m_archive = FileOpenArchiveFile(m_path.c_str(), FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(m_archive) << error;
        FileSetDefaultArchive(m_archive);
        DownloadSetPatchInstallForTest(RecordInstall);
        s_handed = {};
    }
    void TearDown() override {
        DownloadSetPatchInstallForTest(nullptr);
        FileSetDefaultArchive(nullptr);
        if (m_archive) CloseArchiveIdle(m_archive);
    }

    CTempDir m_dir;
    std::u16string m_path = m_dir.FileW("content.dat");
    std::string m_program = "served program file";
    HArchive m_archive = nullptr;
};

// Outside install mode the servers' file goes to the self-patch, which always takes over; in install mode the
// installer gets this executable's own bytes and its answer decides.
TEST_F(DnPatchTest, HandsOverTheRightBytes) {
    char16_t self16[MAX_PATH];
    PathGetProgramPath(self16, MAX_PATH);
    std::string self(self16, self16 + StrLen(self16));
    const std::vector<uint8_t> own = ReadFile(self);
    const std::vector<uint8_t> served(m_program.begin(), m_program.end());
    struct Case {
        bool installMode;
        unsigned answer;
        bool applied;
        const std::vector<uint8_t>* bytes;
    };
    const Case kCases[] = {
        {false, 1, true, &served},
        {false, 0, true, &served},
        {true, 1, true, &own},
        {true, 0, false, &own},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.installMode * 2 + c.answer);
        s_handed = {};
        s_answer = c.answer;
        EXPECT_EQ(DnSplashApplyExecutable(kProgramFileId, 1, c.installMode, u"/opt/Vandrel"), c.applied);
        EXPECT_EQ(s_handed.calls, 1u);
        EXPECT_TRUE(s_handed.data == *c.bytes);
        EXPECT_EQ(s_handed.target, u"/opt/Vandrel/Vd.exe");
        EXPECT_TRUE(s_handed.image);
    }
}

// A program file that never landed ends the hand-over, not the program.
TEST_F(DnPatchTest, MissingProgramFileIsRefused) {
    s_answer = 1;
    for (bool installMode : {false, true}) {
        EXPECT_FALSE(DnSplashApplyExecutable(kProgramFileId + 1, 0, installMode, u"/opt/Vandrel"));
    }
    EXPECT_EQ(s_handed.calls, 0u);
}

} // namespace

} // namespace dn_patch_test
