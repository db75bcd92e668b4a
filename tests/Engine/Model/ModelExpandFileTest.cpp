#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelTest.h"

// Named: the unity build joins this file with others that have helpers of the same names.
namespace ModelExpandFileTests {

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

TEST_F(ModelExpandFileTest, TheCollisionStreamIsExpandedOnceWhenMissing) {
    m_writer.WriteStream(FILE_ID, MODEL_STREAM_PACKED, Container(MODEL_FILE_TYPE, {}));
    const std::u16string name = ModelFixtureWriter::Name(FILE_ID);
    for (unsigned call = 0; call < 2; ++call) {
        CallLogClear();
        HFile file = ModelFileOpenCollision(name.c_str(), nullptr);
        ASSERT_NE(file, nullptr);
        HandleClose(file);
        EXPECT_EQ(CallLogCount(), call ? 0u : 1u);
    }

    // With neither stream: one line per call.
    const std::u16string missing = ModelFixtureWriter::Name(FILE_ID + 1);
    for (unsigned call = 0; call < 2; ++call) {
        CLogCapture log;
        unsigned error = 0;
        EXPECT_EQ(ModelFileOpenCollision(missing.c_str(), &error), nullptr);
        EXPECT_EQ(LinesWith(log.Lines(), u"Model: collision data for model file '0x02ac59' could not be opened").size(),
                  1u);
    }

    // A loose name is opened as it is, without expansion.
    std::u16string loose = m_writer.WriteLoose("loose.mdl", Container(MODEL_FILE_TYPE, {}));
    CallLogClear();
    HFile file = ModelFileOpenCollision(loose.c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    HandleClose(file);
    EXPECT_EQ(CallLogCount(), 0u);
}

TEST_F(ModelExpandFileTest, CollisionInfoAndSolidsAreReadFromTheFile) {
    FixtureBytes record = Words({1, 2, 3, 4});
    FixtureBytes shapes = Words({2, 1}), cylinders = Words({1, 1});
    shapes.insert(shapes.end(), record.begin(), record.end());
    cylinders.insert(cylinders.end(), record.begin(), record.end());
    // Kinds 0 to 4 with one plane each, then kind 5 (skipped) and a solid whose planes run past the end.
    FixtureBytes solids = Words({1, 8});
    for (uint32_t kind = 0; kind < 6; ++kind) {
        FixtureBytes solid = Words({kind, 1, kind, 0, 0, 0});
        solids.insert(solids.end(), solid.begin(), solid.end());
    }
    FixtureBytes tail = Words({0, 2, 0, 0, 0, 0});
    solids.insert(solids.end(), tail.begin(), tail.end());
    m_writer.WriteStream(FILE_ID, MODEL_STREAM_COLLISION,
                         Container(MODEL_FILE_TYPE, {{MODEL_CHUNK_CLASS_FLAGS, Words({1, 0x20, 0x10})},
                                                     {MODEL_CHUNK_COLLISION_SHAPES, shapes},
                                                     {MODEL_CHUNK_BOUNDING_CYLINDERS, cylinders},
                                                     {MODEL_CHUNK_SOLIDS, solids}}));
    m_writer.WriteStream(FILE_ID + 1, MODEL_STREAM_COLLISION, Container(MODEL_FILE_TYPE, {}));
    m_writer.WriteStream(FILE_ID + 2, MODEL_STREAM_COLLISION, Container(3, {}));

    struct Case {
        uint32_t id, skeleton, geometry;
        unsigned records;
    } cases[] = {{FILE_ID, 0x10, 0x20, 1}, {FILE_ID + 1, 0, 0, 0}, {FILE_ID + 2, 7, 7, 0}};
    for (const Case& c : cases) {
        HFile file = FileOpenArchive(nullptr, c.id, MODEL_STREAM_COLLISION, FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr);
        uint32_t skeleton = 7, geometry = 7;
        TArray<ModelFileRecord> shapesOut, cylindersOut;
        ModelFileReadCollisionInfo(file, &skeleton, &geometry, &shapesOut, &cylindersOut);
        EXPECT_EQ(skeleton, c.skeleton);
        EXPECT_EQ(geometry, c.geometry);
        EXPECT_EQ(shapesOut.Count(), c.records);
        ASSERT_EQ(cylindersOut.Count(), c.records);
        if (c.records) {
            EXPECT_EQ(cylindersOut.Ptr()[0].words[3], 4u);
        }
        HandleClose(file);
    }

    HFile file = FileOpenArchive(nullptr, FILE_ID, MODEL_STREAM_COLLISION, FILE_OPEN_READ, nullptr);
    TArray<uint32_t> flags, planeCounts;
    TArray<ModelFileRecord> planes;
    CLogCapture log;
    ModelFileReadSolids(file, &flags, &planeCounts, &planes);
    HandleClose(file);
    EXPECT_EQ(std::vector<uint32_t>(flags.Ptr(), flags.Ptr() + flags.Count()),
              (std::vector<uint32_t>{12, 13, 14, 4, 8}));
    ASSERT_EQ(planes.Count(), 5u);
    EXPECT_EQ(planes.Ptr()[4].words[0], 4u);
    EXPECT_EQ(LinesWith(log.Lines(), u"of kind 5 skipped").size(), 1u);
}

} // namespace ModelExpandFileTests
