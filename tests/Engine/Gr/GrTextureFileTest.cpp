/*
 * Checks how textures come out of files: which loads share data, when a pending load looks at its
 * file again, and what stands in when a file cannot be used. Each test writes small TGA or DDS
 * images, loads them by path or by archive id, then drives the load in one of two ways. Pumping
 * frames lets the texture poll its file, while asking for it as a back end does loads it at once.
 * The frame counts are exact, so an extra frame before an expectation can change its result.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Gr/GrTestTexture.h"
#include "Engine/Gr/Img/ImgFileTest.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCount.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

using img_test::Bytes;

namespace {

// Texture files as loose files in a folder and as archive files of a default archive.
class GrTextureFileTest : public GrTextureTestBase {
protected:
    // Destroyed after TearDown has run, so textures and archive have let go of their files before
    // the folder goes.
    CTempDir m_dir;
    HArchive m_archive = nullptr;
    std::vector<HGrTexture> m_textures;

    // The archive becomes the default one so that a load by id name looks in it.
    void SetUp() override {
        GrTextureTestBase::SetUp();
        m_archive = FileOpenArchiveFile(m_dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        FileSetDefaultArchive(m_archive);
    }
    // Textures go first because a pending one may still hold a file open in the archive; the
    // device of the base class goes last.
    void TearDown() override {
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        CloseArchiveIdle(m_archive);
        GrTextureTestBase::TearDown();
    }

    // Two loads of one name give two entries here, each closed once, even when both share their
    // data.
    HGrTexture Load(const std::u16string& name, uint32_t flags = 0) {
        m_textures.push_back(GrTextureLoad(name.c_str(), flags));
        return m_textures.back();
    }
    HGrTexture LoadCube(const std::u16string& name) {
        m_textures.push_back(GrTextureCubeLoad(name.c_str(), 0));
        return m_textures.back();
    }
    // The file is closed before its path is handed out, so a load sees the complete contents.
    std::u16string Put(const char* name, const Bytes& bytes) {
        FILE* file = fopen(m_dir.File(name).c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return m_dir.FileW(name);
    }
    static std::u16string IdName(uint32_t id) {
        char16_t name[FILE_ID_PATH_CHARS];
        FileIdToPath(id, name);
        return name;
    }
    // May run after the load of the same id, which is how the tests let a file arrive late.
    void PutId(uint32_t id, const Bytes& bytes) {
        HFile file = FileOpenArchive(m_archive, id, 0, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
    static void Frames(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            GrTextureUpdateFrame();
            GrTextureCubeUpdateFrame();
        }
    }
    // Looks at the flag without causing a load, unlike Describe, so it can observe a texture that
    // is still pending.
    static bool Ready(HGrTexture texture) { return Data(texture)->m_ready; }
    // Until the open file of a pending texture has its contents in memory.
    static void WaitForContents(HGrTexture texture) {
        // A failed assertion leaves this helper alone, and the test goes on. No frame runs during
        // the wait, so the record is not polled meanwhile.
        CIGrTextureFile* record = Data(texture)->m_file;
        ASSERT_TRUE(record && record->m_file);
        EXPECT_TRUE(WaitUntil([record] { return FileIsReady(record->m_file); }));
    }
};

Bytes Tga(ImgDims dims, unsigned seed) {
    img_test::CTestImage image(GR_FORMAT_ARGB8888, dims, 1, seed);
    return img_test::Write(ImgTgaWrite, image);
}

Bytes Dds(GrFormat format, ImgDims dims, unsigned levels, unsigned seed) {
    img_test::CTestImage image(format, dims, levels, seed);
    return img_test::Write(ImgDdsWrite, image);
}

} // namespace

TEST_F(GrTextureFileTest, OneTexturePerNameAndKey) {
    std::u16string lower = Put("wall.tga", Tga({16, 8}, 1)), upper = Put("Wall.tga", Tga({16, 8}, 2));
    HGrTexture first = Load(lower), again = Load(lower), other = Load(upper);
    // The flag changes the key, so the same path gets data of its own.
    HGrTexture flat = Load(lower, GR_TEXTURE_NO_MIP_LEVELS);
    EXPECT_EQ(Data(first), Data(again));
    EXPECT_EQ(IGrTextureResolve(first), IGrTextureResolve(again)); // one read-only handle object
    EXPECT_NE(Data(first), Data(other));                           // another hash
    EXPECT_NE(Data(first), Data(flat));
    EXPECT_EQ(Data(first)->m_file->m_key, 1u);
    EXPECT_EQ(Data(flat)->m_file->m_key, 0u);

    // A back end asking for the texture loads it at once.
    GrTestUpload upload = Describe(first);
    EXPECT_EQ(upload.size[0], 16u);
    // The file holds one level; the chain is 16x8, 8x4, 4x2, 2x1, 1x1.
    EXPECT_EQ(upload.levels, 5u);
    EXPECT_EQ(upload.format, GR_FORMAT_ARGB8888);
    EXPECT_EQ(Describe(flat).levels, 1u);
    EXPECT_NE(ReadLevel(first, 0, GR_FORMAT_ARGB8888, {16, 8}), ReadLevel(other, 0, GR_FORMAT_ARGB8888, {16, 8}));
}

TEST_F(GrTextureFileTest, PollsTenFramesApart) {
    // Completions wait while the file lock is held, so the file is not ready at its first poll.
    std::u16string name = Put("slow.tga", Tga({8, 8}, 3));
    ExeFileLock.Enter();
    HGrTexture texture = Load(name);
    Frames(10);
    EXPECT_FALSE(Ready(texture));
    ExeFileLock.Leave();
    // Without this wait the poll at frame 20 could still come too early, and readiness would slip
    // to frame 30.
    WaitForContents(texture);
    Frames(9);
    EXPECT_FALSE(Ready(texture)); // in memory since frame 10, but not polled before frame 20
    Frames(1);
    EXPECT_TRUE(Ready(texture));
    EXPECT_EQ(Describe(texture).size[0], 8u);

    // An archive file still downloading stays pending without a word until it arrives.
    CLogCount errors(LOG_TYPE_ERROR);
    // Neither id is in the archive yet.
    HGrTexture arriving = Load(IdName(2001)), never = Load(IdName(2002));
    Frames(1);
    PutId(2001, Tga({8, 8}, 4));
    Frames(8);
    EXPECT_FALSE(Ready(arriving));
    Frames(1);
    // The tenth frame may find the file but not yet its contents; the next poll is then ten frames
    // on.
    if (!Ready(arriving)) {
        WaitForContents(arriving);
        Frames(10);
    }
    EXPECT_TRUE(Ready(arriving));
    Frames(40);
    EXPECT_FALSE(Ready(never));
    // Still valid after further polls: waiting is not failure, so no placeholder has replaced it.
    EXPECT_TRUE(Data2d(never)->m_valid);
    EXPECT_EQ(errors.Count(), 0u);
}

TEST_F(GrTextureFileTest, FrameBudget) {
    // Three files of 32,896 bytes whose contents are in memory: two fit below 64 KB in one frame, the third waits.
    std::vector<HGrTexture> textures;
    std::vector<HFile> held;
    for (uint32_t id = 3001; id <= 3003; ++id) {
        // All three load before any frame runs, so their first polls fall due together in frame
        // 10.
        textures.push_back(Load(IdName(id)));
        // 128 x 64 x 4 is 32,768 bytes of texels, plus 128 of header. The second file is admitted
        // with 32,896 spent, the third held back with 65,792 spent, past 65,536.
        PutId(id, Dds(GR_FORMAT_ARGB8888, {128, 64}, 1, id));
        // Held open and read, so that the texture's own open finds the contents there.
        held.push_back(FileOpen(IdName(id).c_str(), FILE_OPEN_READ, nullptr));
        EXPECT_TRUE(WaitUntil([&] { return FileIsReady(held.back()); }));
    }
    Frames(9);
    auto ready = [&] {
        unsigned count = 0;
        for (HGrTexture texture : textures)
            count += Ready(texture);
        return count;
    };
    EXPECT_EQ(ready(), 0u);
    Frames(1);
    EXPECT_EQ(ready(), 2u);
    // A texture held back by the budget gets its turn in the next frame, not ten frames later.
    Frames(1);
    EXPECT_EQ(ready(), 3u);
    for (HFile file : held)
        HandleClose(file);
}

TEST_F(GrTextureFileTest, BadFilesGetThePlaceholder) {
    struct Case {
        const char* what;
        std::u16string name;
        uint32_t flags;
        const char* message; // with %s for the name
        // The placeholder is 4x4, so a full chain has 3 levels: 4x4, 2x2, 1x1.
        unsigned levels;
    };
    std::u16string missing = m_dir.FileW("none.tga");
    const Case cases[] = {
        {"missing", missing, 0, "Texture '%s' file not found", 3},
        {"missing, one level", missing, GR_TEXTURE_NO_MIP_LEVELS, "Texture '%s' file not found", 1},
        {"not an image", Put("junk.tga", Bytes(300, 0x5A)), 0, "Texture '%s' format unrecognized", 3},
        {"too small", Put("small.tga", Tga({8, 2}, 4)), 0, "Texture '%s' dimensions too small", 3},
        {"not a power of two", Put("odd.tga", Tga({12, 16}, 5)), 0, "Texture '%s' dimensions not a power of two", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string text;
        // The name is UTF-16 and the pattern plain ASCII, so the pattern is widened by hand and
        // the name put in place of %s.
        for (const char* p = c.message; *p; ++p) {
            if (p[0] == '%' && p[1] == 's') {
                text += c.name;
                ++p;
            } else {
                text += (char16_t)*p;
            }
        }
        CLogCount lines(LOG_TYPE_ERROR, text.c_str());
        HGrTexture texture = Load(c.name, c.flags);
        // Format and size errors show up when the contents are examined, which this request
        // forces.
        GrTestUpload upload = Describe(texture);
        EXPECT_EQ(lines.Count(), 1u);
        EXPECT_FALSE(Data2d(texture)->m_valid);
        EXPECT_EQ(upload.format, GR_FORMAT_DXT1);
        EXPECT_EQ(upload.size[0], 4u);
        EXPECT_EQ(upload.levels, c.levels);
        // A 4x4 DXT1 level is a single block of 8 bytes.
        EXPECT_EQ(ReadLevel(texture, 0, GR_FORMAT_DXT1, {4, 4}), std::vector<uint8_t>(8, 0xFF));
    }
    // A missing file is tried again by the next load of its name; an archive file is named by its id.
    CLogCount again(LOG_TYPE_ERROR);
    // The handles of the failed loads are still open, so a second line proves that their data was
    // not reused.
    Load(missing);
    EXPECT_EQ(again.Count(), 1u);
    PutId(4001, Bytes(300, 0x5A));
    CLogCount byId(LOG_TYPE_ERROR, u"Texture '0x000fa1' format unrecognized");
    HGrTexture archived = Load(IdName(4001));
    Describe(archived);
    EXPECT_EQ(byId.Count(), 1u);
}

TEST_F(GrTextureFileTest, TexelsReturnFromTheFile) {
    // Texels handed to the back end come back from the file when a later load wants them for blits.
    std::u16string name = Put("brick.tga", Tga({16, 16}, 6));
    HGrTexture shown = Load(name, DDI_TEXTURE_TRANSFER_DEVICE);
    // Kept to compare with the texels that are read from the file again.
    std::vector<uint8_t> level = ReadLevel(shown, 0, GR_FORMAT_ARGB8888, {16, 16});
    Slots()->GrDdiTextureReleaseBits(Id(shown));
    EXPECT_FALSE(Data2d(shown)->m_bits);
    HGrTexture source = Load(name, GR_TEXTURE_BLIT_SOURCE);
    EXPECT_EQ(Data(source), Data(shown));
    // The flag is cleared on the shared data, so it changes for the first handle too.
    EXPECT_FALSE(Data(shown)->m_flags & DDI_TEXTURE_TRANSFER_DEVICE);
    Frames(10);
    if (!Ready(shown)) {
        WaitForContents(shown);
        Frames(10);
    }
    EXPECT_EQ(LevelBytes(Data2d(shown)->m_bits, GR_FORMAT_ARGB8888, {16, 16}, 0), level);

    // The file is gone when the texture polls for it again: logged once, and the placeholder stands in.
    std::u16string goneName = Put("gone.tga", Tga({16, 16}, 7));
    HGrTexture gone = Load(goneName, DDI_TEXTURE_TRANSFER_DEVICE);
    Describe(gone);
    Slots()->GrDdiTextureReleaseBits(Id(gone));
    std::remove(m_dir.File("gone.tga").c_str());
    CLogCount lines(LOG_TYPE_ERROR);
    Load(goneName, GR_TEXTURE_BLIT_SOURCE);
    // Time for six polls, so a failure that was retried and logged again would raise the count.
    Frames(60);
    EXPECT_EQ(lines.Count(), 1u);
    EXPECT_FALSE(Data2d(gone)->m_valid);
    EXPECT_EQ(Describe(gone).format, GR_FORMAT_DXT1);
}

TEST_F(GrTextureFileTest, ChangedTexturesLeaveTheCache) {
    std::u16string name = Put("sign.tga", Tga({8, 8}, 8));
    HGrTexture changed = Load(name, GR_TEXTURE_ENABLE_MODIFICATION);
    Describe(changed);
    GrTextureAdjustColor(changed, 0.1f, 1.0f, 0.0f, 1.0f, 1.0f);
    // Without its file record the recoloured data can no longer be found by name; otherwise the
    // next load would show the changed colours.
    EXPECT_FALSE(Data(changed)->m_file);
    HGrTexture fresh = Load(name);
    EXPECT_NE(Data(fresh), Data(changed));
    EXPECT_EQ(Describe(fresh).size[0], 8u);
}

TEST_F(GrTextureFileTest, Cubes) {
    Bytes cube = Dds(GR_FORMAT_DXT1, {8, 8}, 1, 9);
    // What follows the 128-byte header is one face: 8x8 in DXT1 is four blocks of 8 bytes, 32 in
    // all.
    size_t face = cube.size() - 128;
    for (unsigned i = 1; i < 6; ++i)
        cube.insert(cube.end(), cube.begin() + 128, cube.begin() + 128 + face);
    // This header word marks a DDS file as a cube map and has one bit for each of the six faces.
    img_test::SetLe32(&cube, 112, 0xFE00);
    std::u16string name = Put("sky.dds", cube);
    HGrTexture texture = LoadCube(name);
    EXPECT_EQ(Data(LoadCube(name)), Data(texture));
    GrTestUpload upload = Describe(texture);
    EXPECT_EQ(upload.type, (unsigned)DDI_TEXTURE_CUBE);
    EXPECT_EQ(upload.size[0], 8u);
    // Generated from the one level in the file: 8, 4, 2, 1.
    EXPECT_EQ(upload.levels, 4u);

    // A valid DDS file, but with a single 2-D image, so the cube loader refuses it.
    std::u16string plain = Put("flat.dds", Dds(GR_FORMAT_DXT1, {8, 8}, 1, 10));
    std::u16string message = u"Cube texture '" + plain + u"' format unrecognized";
    CLogCount lines(LOG_TYPE_ERROR, message.c_str());
    Describe(LoadCube(plain));
    EXPECT_EQ(lines.Count(), 1u);
}
