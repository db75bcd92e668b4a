// Interface textures from archive model files (streams 1 and 12) and from standalone chunk files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Services/Riff.h"
#include "Const/ConstUiTexture.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Engine/Model/ModelFile.h"
#include "Support/ArchiveClose.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes* bytes, uint32_t word) {
    for (unsigned shift = 0; shift < 32; shift += 8)
        bytes->push_back((uint8_t)(word >> shift));
}

// A true-colour image with alpha, 4 x 4 unless asked otherwise.
Bytes Tga(uint8_t width = 4, uint8_t height = 4) {
    Bytes bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, width, 0, height, 0, 32, 0x28};
    for (unsigned pixel = 0; pixel < (unsigned)width * height; ++pixel)
        bytes.insert(bytes.end(), {(uint8_t)(pixel * 16), 0x40, 0x80, 0xFF});
    return bytes;
}

// A chunk file of a type holding chunk 4003: header words 0, 1, 2 and the image's offset, then the image.
Bytes ChunkFile(uint8_t type, uint32_t word0, uint32_t word2, uint32_t offset, const Bytes& image) {
    Bytes chunk;
    for (uint32_t word : {word0, 7u, word2, offset})
        PutWord(&chunk, word);
    chunk.insert(chunk.end(), image.begin(), image.end());
    Bytes file = {'f', 'f', 'q', 'm', type};
    PutWord(&file, 4003);
    PutWord(&file, (uint32_t)chunk.size());
    file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

constexpr uint32_t FLAGS1 = GR_TEXTURE_NO_LOD_SKIP;
constexpr uint32_t FLAGS2 = GR_TEXTURE_HIGH_PRIORITY;

class ConstUiTextureTest : public testing::Test {
protected:
    CTempDir m_dir;
    HArchive m_archive = nullptr;
    HGrTexture m_textures[2] = {};

    void SetUp() override {
        m_archive = FileOpenArchiveFile(m_dir.FileW("content.dat").c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        FileSetDefaultArchive(m_archive);
    }
    void TearDown() override {
        Release();
        FileSetDefaultArchive(nullptr);
        CloseArchiveIdle(m_archive);
    }
    void Release() {
        for (HGrTexture& texture : m_textures) {
            if (texture) HandleClose(texture);
            texture = nullptr;
        }
    }

    // Loads into both outs (or only those asked for), which hold garbage before, as a caller's may.
    void Load(const std::u16string& name, bool first = true, bool second = true) {
        Release();
        HGrTexture garbage = (HGrTexture)0x1234;
        m_textures[0] = m_textures[1] = garbage;
        LoadUiTextureFile(name.c_str(), first ? &m_textures[0] : nullptr, FLAGS1, second ? &m_textures[1] : nullptr,
                          FLAGS2);
        for (HGrTexture& texture : m_textures)
            if (texture == garbage) texture = nullptr;
    }

    std::u16string PutFile(const Bytes& bytes) {
        FILE* file = fopen(m_dir.File("picture.ffq").c_str(), "wb");
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        return m_dir.FileW("picture.ffq");
    }
    static std::u16string PutStreams(uint32_t fileId, std::initializer_list<unsigned> streams) {
        for (unsigned stream : streams) {
            HFile file = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
            Bytes image = Tga();
            FileWrite(file, image.data(), (unsigned)image.size());
            HandleClose(file);
        }
        char16_t name[FILE_ID_PATH_CHARS];
        FileIdToPath(fileId, name);
        return name;
    }

    static GrFormat Format(HGrTexture texture) { return IGrTextureResolve(texture)->m_data->GetFormat(); }
    static uint32_t Flags(HGrTexture texture) { return IGrTextureResolve(texture)->m_data->GetFlags(); }
};

TEST_F(ConstUiTextureTest, ArchiveStreams) {
    Load(PutStreams(501, {1}));
    EXPECT_TRUE(m_textures[0]);
    EXPECT_FALSE(m_textures[1]);

    Load(PutStreams(502, {1, 12}));
    EXPECT_TRUE(m_textures[0]);
    EXPECT_TRUE(m_textures[1]);
    Load(PutStreams(502, {}), false, true);
    EXPECT_FALSE(m_textures[0]);
    EXPECT_TRUE(m_textures[1]);

    // Without stream 1 nothing is made, not even from stream 12.
    Load(PutStreams(503, {12}));
    EXPECT_FALSE(m_textures[0]);
    EXPECT_FALSE(m_textures[1]);
}

// A model file that packs its pictures gets streams 1 and 12 written from its chunks first, each picture after its
// chunk's head when it has one; without chunk 4003, or without a packed file, there is no picture.
TEST_F(ConstUiTextureTest, PackedModelFilesGiveTheirPictures) {
    auto packed = [](uint32_t fileId, std::initializer_list<uint32_t> chunks, bool headed = false) {
        HRiff riff = RiffCreate(MODEL_FILE_TYPE_UI_IMPOSTOR);
        Bytes image;
        if (headed)
            for (uint32_t word : {1u, 7u, 1u, 20u, 0u}) // the image begins 4 bytes past the head
                PutWord(&image, word);
        const Bytes tga = Tga();
        image.insert(image.end(), tga.begin(), tga.end());
        for (uint32_t chunk : chunks) {
            RiffWriteChunkBegin(riff, chunk)->AddBytes(image.data(), (unsigned)image.size());
            RiffWriteChunkEnd(riff, chunk);
        }
        TArray<uint8_t> saved;
        RiffSave(riff, &saved);
        HandleClose(riff);
        HFile file = FileOpenArchive(nullptr, fileId, MODEL_STREAM_PACKED, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, saved.Ptr(), saved.Count());
        HandleClose(file);
        return PutStreams(fileId, {});
    };
    for (bool headed : {false, true}) {
        Load(packed(headed ? 507 : 504, {MODEL_CHUNK_UI_IMPOSTOR, MODEL_CHUNK_UI_IMPOSTOR_2}, headed));
        ASSERT_TRUE(m_textures[0]) << headed;
        EXPECT_EQ(Format(m_textures[0]), GR_FORMAT_ARGB8888);
        EXPECT_TRUE(m_textures[1]);
    }

    Load(packed(505, {MODEL_CHUNK_UI_IMPOSTOR_2}));
    EXPECT_FALSE(m_textures[0]);
    EXPECT_FALSE(m_textures[1]);
    Load(PutStreams(506, {}));
    EXPECT_FALSE(m_textures[0]);
}

TEST_F(ConstUiTextureTest, StandaloneChunkFiles) {
    Load(PutFile(ChunkFile(2, 1, 1, 16, Tga())));
    ASSERT_TRUE(m_textures[0]);
    EXPECT_FALSE(m_textures[1]); // a standalone file gives only the first texture
    EXPECT_EQ(Format(m_textures[0]), GR_FORMAT_ARGB8888);
    EXPECT_TRUE(Flags(m_textures[0]) & FLAGS1);
    unsigned size[2] = {}, levels = 0;
    uint32_t flags = 0;
    IGrTextureResolve(m_textures[0])->m_data->GetInfo(size, &levels, &flags);
    EXPECT_EQ(size[0], 4u);
    EXPECT_EQ(size[1], 4u);

    // The image may lie further into the chunk; type 5 files carry it too.
    const Bytes image = Tga();
    Bytes padded(8, 0xEE);
    padded.insert(padded.end(), image.begin(), image.end());
    Load(PutFile(ChunkFile(5, 1, 1, 24, padded)));
    ASSERT_TRUE(m_textures[0]);
    EXPECT_EQ(Format(m_textures[0]), GR_FORMAT_ARGB8888);

    // Image bytes that do not decode (none at all among them) give the white placeholder.
    for (const Bytes& image : {Bytes(40, 0x5A), Bytes()}) {
        Load(PutFile(ChunkFile(2, 1, 1, 16, image)));
        ASSERT_TRUE(m_textures[0]);
        EXPECT_EQ(Format(m_textures[0]), GR_FORMAT_DXT1);
        IGrTextureResolve(m_textures[0])->m_data->GetInfo(size, &levels, &flags);
        EXPECT_EQ(size[0], 4u);
        EXPECT_EQ(levels, 3u);
        EXPECT_TRUE(Flags(m_textures[0]) & GR_TEXTURE_ENABLE_MODIFICATION);
    }

    // A decoded image that no texture can hold (sides not powers of two, or below 4) is refused with a line and
    // shown as the placeholder.
    for (auto [width, height] : {std::pair<uint8_t, uint8_t>{6, 8}, {4, 3}, {2, 2}}) {
        CLogCapture log;
        Load(PutFile(ChunkFile(2, 1, 1, 16, Tga(width, height))));
        ASSERT_TRUE(m_textures[0]);
        EXPECT_EQ(Format(m_textures[0]), GR_FORMAT_DXT1);
        EXPECT_EQ(log.Lines().size(), 1u);
    }

    // Only the second texture asked for: a standalone file makes nothing.
    Load(PutFile(ChunkFile(2, 1, 1, 16, Tga())), false, true);
    EXPECT_FALSE(m_textures[0]);
    EXPECT_FALSE(m_textures[1]);
}

TEST_F(ConstUiTextureTest, BrokenFilesGiveNothing) {
    const Bytes good = ChunkFile(2, 1, 1, 16, Tga());
    Bytes otherChunk = good;
    otherChunk[5] = 0xA4; // chunk 4004
    Bytes shortChunk = {'f', 'f', 'q', 'm', 2};
    PutWord(&shortChunk, 4003);
    PutWord(&shortChunk, 12);
    for (uint32_t word : {1u, 0u, 1u})
        PutWord(&shortChunk, word);
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"word 0 is 2", ChunkFile(2, 2, 1, 16, Tga())},
        {"word 2 is 0", ChunkFile(2, 1, 0, 16, Tga())},
        {"offset inside the header", ChunkFile(2, 1, 1, 15, Tga())},
        {"offset past the chunk", ChunkFile(2, 1, 1, 16 + (uint32_t)Tga().size() + 1, Tga())},
        {"offset far past the chunk", ChunkFile(2, 1, 1, 0xFFFFFFF0, Tga())},
        {"chunk shorter than its header", shortChunk},
        {"chunk-file type 3", ChunkFile(3, 1, 1, 16, Tga())},
        {"chunk-file type 0", ChunkFile(0, 1, 1, 16, Tga())},
        {"no chunk 4003", otherChunk},
        {"truncated", Bytes(good.begin(), good.end() - 1)},
        {"header only", Bytes(good.begin(), good.begin() + 5)},
        {"not a chunk file", Tga()},
        {"empty", Bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Load(PutFile(c.file));
        EXPECT_FALSE(m_textures[0]);
        EXPECT_FALSE(m_textures[1]);
    }
    Load(m_dir.FileW("missing.ffq"));
    EXPECT_FALSE(m_textures[0]);
}

} // namespace
