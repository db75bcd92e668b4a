#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelTest.h"

namespace {

constexpr uint32_t FILE_ID = 0x2AC58;

using Chunks = std::vector<std::pair<uint32_t, FixtureBytes>>;

FixtureBytes Words(std::initializer_list<uint32_t> words) {
    FixtureBytes bytes;
    for (uint32_t word : words)
        for (unsigned i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(word >> (8 * i)));
    return bytes;
}

FixtureBytes Container(unsigned type, const Chunks& chunks) {
    HRiff riff = RiffCreate(type);
    for (const auto& [id, bytes] : chunks) {
        RiffWriteChunkBegin(riff, id)->AddBytes(bytes.data(), (unsigned)bytes.size());
        RiffWriteChunkEnd(riff, id);
    }
    TArray<uint8_t> saved;
    RiffSave(riff, &saved);
    HandleClose(riff);
    return FixtureBytes(saved.Ptr(), saved.Ptr() + saved.Count());
}

// A 48-byte packed geometry header without sections, carrying the class flags.
FixtureBytes GeometryHeader(uint32_t classFlags) {
    FixtureBytes header(48, 0);
    for (unsigned i = 0; i < 4; ++i)
        header[36 + i] = (uint8_t)(classFlags >> (8 * i));
    return header;
}

class ModelExpandFileTest : public ModelFileTest {
protected:
    bool Bloat(const FixtureBytes& packed, ModelExpandContext** context = nullptr) {
        return ModelFileBloat(FILE_ID, packed.data(), (unsigned)packed.size(), context);
    }

    bool HasStream(unsigned stream) {
        HFile file = FileOpenArchive(nullptr, FILE_ID, stream, FILE_OPEN_READ, nullptr);
        if (file) HandleClose(file);
        return file != nullptr;
    }

    // The chunks of a written stream, in file order; empty when the stream is absent.
    Chunks Read(unsigned stream) {
        Chunks chunks;
        HFile file = FileOpenArchive(nullptr, FILE_ID, stream, FILE_OPEN_READ, nullptr);
        if (!file) return chunks;
        unsigned bytes = 0;
        const uint8_t* data = (const uint8_t*)FileLock(file, &bytes);
        for (unsigned at = 5; at + 8 <= bytes; at += 8 + ReadLe32(data + at + 4))
            chunks.push_back(
                {ReadLe32(data + at), FixtureBytes(data + at + 8, data + at + 8 + ReadLe32(data + at + 4))});
        FileUnlock(file, data);
        HandleClose(file);
        return chunks;
    }

    ModelFixtureWriter m_writer;
};

TEST_F(ModelExpandFileTest, GeometryAloneWritesItsChunkAndTheClassFlags) {
    ASSERT_TRUE(Bloat(Container(MODEL_FILE_TYPE, {{MODEL_CHUNK_PACKED_GEOMETRY, GeometryHeader(0x123)}})));
    FixtureBytes expanded = GeometryHeader(0x123);
    expanded.resize(48 + 36, 0);
    EXPECT_EQ(Read(MODEL_STREAM_EXPANDED), (Chunks{{MODEL_CHUNK_GEOMETRY, expanded}}));
    EXPECT_EQ(Read(MODEL_STREAM_COLLISION), (Chunks{{MODEL_CHUNK_CLASS_FLAGS, Words({1, 0x123, 0})}}));
    EXPECT_FALSE(HasStream(MODEL_STREAM_UI_IMPOSTOR));
}

TEST_F(ModelExpandFileTest, CopiedChunksDropOrKeepTheirVersion) {
    FixtureBytes paths = Words({1, 0x61});
    ASSERT_TRUE(Bloat(Container(MODEL_FILE_TYPE, {{MODEL_CHUNK_PACKED_TEXTURE_PATHS, paths},
                                                  {MODEL_CHUNK_PACKED_AUX, Words({1, 7})},
                                                  {MODEL_CHUNK_PACKED_COLLISION_SHAPES, Words({2, 1, 1, 2, 3, 4})},
                                                  {MODEL_CHUNK_PACKED_SOLIDS, Words({1, 1, 9, 1, 1, 2, 3, 4})}})));
    EXPECT_EQ(Read(MODEL_STREAM_EXPANDED),
              (Chunks{{MODEL_CHUNK_TEXTURE_PATHS, Words({0x61})}, {MODEL_CHUNK_AUX, Words({1, 7})}}));
    EXPECT_EQ(Read(MODEL_STREAM_COLLISION), (Chunks{{MODEL_CHUNK_CLASS_FLAGS, Words({1, 0, 0})},
                                                    {MODEL_CHUNK_COLLISION_SHAPES, Words({2, 1, 1, 2, 3, 4})},
                                                    {MODEL_CHUNK_SOLIDS, Words({1, 1, 9, 1, 1, 2, 3, 4})}}));
}

// A failing chunk is logged with its source's checksum and left out; the other chunks and both streams are
// still written.
TEST_F(ModelExpandFileTest, AFailingChunkIsReportedAndTheRestWritten) {
    struct Case {
        uint32_t chunk;
        FixtureBytes bytes;
        const char16_t* logged;
    } cases[] = {
        {MODEL_CHUNK_PACKED_TEXTURE_PATHS, Words({2}),
         u"2:Model Decomp failed on '0x02ac58' chunk 3003 size 4 flags 0|2:checksum "},
        {MODEL_CHUNK_PACKED_TEXTURE_PATHS,
         {'a', 'b', 'c'},
         u"2:Model Decomp failed on '0x02ac58' chunk 3003 size 3 flags 0|2:checksum 105abcf6"},
        {MODEL_CHUNK_PACKED_COLLISION_SHAPES, Words({2, 2, 0, 0, 0, 0}),
         u"2:Model Decomp failed on '0x02ac58' chunk 3002 size 24 flags 0|2:checksum "},
        {MODEL_CHUNK_PACKED_SOLIDS, Words({1, 1, 0, 2, 0, 0, 0, 0}),
         u"2:Model Decomp failed on '0x02ac58' chunk 3007 size 32 flags 0|2:checksum "},
        {MODEL_CHUNK_PACKED_SOLIDS, Words({1, 0}),
         u"2:Model Decomp failed on '0x02ac58' chunk 3007 size 8 flags 0|2:checksum "},
        {MODEL_CHUNK_PACKED_GEOMETRY, GeometryHeader(0x40),
         u"2:Model Decomp failed on '0x02ac58' chunk 3000 size 49 flags 40|2:checksum "},
    };
    cases[5].bytes.push_back(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        CLogCapture log;
        EXPECT_FALSE(
            Bloat(Container(MODEL_FILE_TYPE, {{c.chunk, c.bytes}, {MODEL_CHUNK_PACKED_SOUND_PATHS, Words({1, 5})}})));
        std::u16string lines;
        for (const std::u16string& line : log.Lines())
            lines += (lines.empty() ? u"" : u"|") + line;
        std::u16string logged = c.logged;
        EXPECT_EQ(lines.substr(0, logged.size()), logged);
        Chunks main = Read(MODEL_STREAM_EXPANDED);
        ASSERT_FALSE(main.empty());
        EXPECT_EQ(main.back(), (Chunks::value_type{MODEL_CHUNK_SOUND_PATHS, Words({5})}));
        EXPECT_EQ(Read(MODEL_STREAM_COLLISION).front().first, (uint32_t)MODEL_CHUNK_CLASS_FLAGS);
    }
}

TEST_F(ModelExpandFileTest, DataThatIsNoModelFailsAndWritesNothing) {
    const FixtureBytes inputs[] = {{1, 2, 3}, Container(3, {{MODEL_CHUNK_PACKED_AUX, Words({1})}})};
    for (const FixtureBytes& input : inputs) {
        EXPECT_FALSE(Bloat(input));
        EXPECT_FALSE(HasStream(MODEL_STREAM_EXPANDED));
        EXPECT_FALSE(HasStream(MODEL_STREAM_COLLISION));
    }
}

TEST_F(ModelExpandFileTest, AContextKeepsAUiModelUntilTheSecondCall) {
    FixtureBytes ui =
        Container(MODEL_FILE_TYPE_UI_IMPOSTOR, {{MODEL_CHUNK_UI_IMPOSTOR, {1, 2}}, {MODEL_CHUNK_UI_IMPOSTOR_2, {3}}});
    ModelExpandContext* context = nullptr;
    ASSERT_TRUE(Bloat(ui, &context));
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(HasStream(MODEL_STREAM_EXPANDED));
    EXPECT_FALSE(HasStream(MODEL_STREAM_UI_IMPOSTOR));
    ASSERT_TRUE(Bloat(ui, &context));
    EXPECT_EQ(context, nullptr);
    EXPECT_TRUE(HasStream(MODEL_STREAM_UI_IMPOSTOR));
    EXPECT_TRUE(HasStream(MODEL_STREAM_UI_IMPOSTOR_2));

    // A file of the main kind finishes at once and never writes the impostor streams.
    const uint32_t otherId = FILE_ID + 1;
    FixtureBytes plain = Container(MODEL_FILE_TYPE, {{MODEL_CHUNK_UI_IMPOSTOR, {1, 2}}});
    ASSERT_TRUE(ModelFileBloat(otherId, plain.data(), (unsigned)plain.size(), &context));
    EXPECT_EQ(context, nullptr);
    HFile file = FileOpenArchive(nullptr, otherId, MODEL_STREAM_UI_IMPOSTOR, FILE_OPEN_READ, nullptr);
    EXPECT_EQ(file, nullptr);
}

} // namespace
