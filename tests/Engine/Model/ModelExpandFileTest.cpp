/*
 * Runs packed models through ModelFileBloat and reads back the archive streams it writes. Many
 * tests build a container of packed chunks in memory, expand it under a file id and compare the
 * main stream, the collision stream and the log. Others go through the load and open functions,
 * which expand an id on first use, and watch the expansion counter for repeated work. Expected
 * chunks come from the same model object that was packed. The last tests merge in the skeleton of
 * a listed file, which has to be stored before the model naming it is expanded.
 */
#include <cstring>
#include <thread>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Services/Riff.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelExpand.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelTest.h"

// Named: the unity build joins this file with others that have helpers of the same names.
namespace ModelExpandFileTests {

// Log lines print it as 0x02ac58. Tests that need more files take ids just above it.
constexpr uint32_t FILE_ID = 0x2AC58;

using Chunks = std::vector<std::pair<uint32_t, FixtureBytes>>;

// Writes the lowest byte first whatever the machine's byte order: 0x2AC58 becomes 58 AC 02 00.
FixtureBytes Words(std::initializer_list<uint32_t> words) {
    FixtureBytes bytes;
    for (uint32_t word : words)
        for (unsigned i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(word >> (8 * i)));
    return bytes;
}

// Chunks are saved in the order given, and each is ended before the next begins. The bytes are
// copied out of the save buffer, so the riff handle can be closed here.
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
    // The flags sit at byte 36, lowest byte first. With the rest zero the header announces no
    // sections, so the packed chunk has to end at byte 48.
    FixtureBytes header(48, 0);
    for (unsigned i = 0; i < 4; ++i)
        header[36 + i] = (uint8_t)(classFlags >> (8 * i));
    return header;
}

// The chunk of a stream, empty when absent.
FixtureBytes ChunkOf(const Chunks& chunks, uint32_t id) {
    // The first chunk of the id wins. A chunk present with no bytes also gives an empty result, so
    // callers cannot tell a dropped chunk from an emptied one.
    for (const auto& [chunkId, bytes] : chunks)
        if (chunkId == id) return bytes;
    return {};
}

class ModelExpandFileTest : public ModelFileTest {
protected:
    // Without a context the expansion is one call. With one, a UI model needs a second call that
    // passes the same context again.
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
        // data points into the locked file, so the loop copies each chunk's bytes before the
        // unlock.
        const uint8_t* data = (const uint8_t*)FileLock(file, &bytes);
        // Chunks start after a 5-byte file header, each with an id word and a size word before its
        // data. A chunk of 12 bytes at 5 puts the next one at 5 + 8 + 12 = 25.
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
    // The loader's header is 36 bytes longer than the packed one, 84 against 48, and without
    // sections the added bytes are zero.
    FixtureBytes expanded = GeometryHeader(0x123);
    expanded.resize(48 + 36, 0);
    EXPECT_EQ(Read(MODEL_STREAM_EXPANDED), (Chunks{{MODEL_CHUNK_GEOMETRY, expanded}}));
    // The words are 1, the geometry's class flags and the skeleton's, which are 0 as there is no
    // skeleton.
    EXPECT_EQ(Read(MODEL_STREAM_COLLISION), (Chunks{{MODEL_CHUNK_CLASS_FLAGS, Words({1, 0x123, 0})}}));
    EXPECT_FALSE(HasStream(MODEL_STREAM_UI_IMPOSTOR));
}

// Texture paths lose their leading version word, {1, 0x61} to {0x61}, while the other three chunks
// are copied whole. Shapes and solids go to the collision stream, which starts with the class
// flags even when the model has neither geometry nor skeleton.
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

// A failed chunk is logged with the checksum of its source bytes, and what was written of it goes.
TEST_F(ModelExpandFileTest, AFailureReportEmptiesItsOutputChunk) {
    // The report is called directly, with an output chunk that already holds data, as after a
    // failure halfway. A null source of size 0 must still log a checksum, that of no bytes.
    HRiff output = RiffCreate(MODEL_FILE_TYPE);
    RiffWriteChunkBegin(output, MODEL_CHUNK_SOUND_PATHS)->Add(7);
    RiffWriteChunkEnd(output, MODEL_CHUNK_SOUND_PATHS);
    CLogCapture log;
    ModelExpandReportFailure(u"Trees/Oak.mdl", MODEL_CHUNK_PACKED_SOUND_PATHS, output, MODEL_CHUNK_SOUND_PATHS, 0,
                             nullptr, 0x40);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::u16string>{u"2:Model Decomp failed on 'Trees/Oak.mdl' chunk 3004 size 0 flags 40",
                                           u"2:checksum a20b56f5"}));
    // Starts at 1 so that the 0 expected below proves the size was written.
    unsigned bytes = 1;
    EXPECT_FALSE(RiffLockChunk(output, MODEL_CHUNK_SOUND_PATHS, &bytes));
    EXPECT_EQ(bytes, 0u);
    HandleClose(output);
}

// A failing chunk is logged with its source's checksum and left out; the other chunks and both streams are
// still written.
TEST_F(ModelExpandFileTest, AFailingChunkIsReportedAndTheRestWritten) {
    // The inputs break one rule each: a leading word of 2 in the paths, then too few bytes for
    // that word; two shapes declared with 16 bytes, room for one; two planes declared with one
    // present; a solid count of 0; and a byte left over after the geometry header. A text ending
    // in "checksum " leaves the number itself unchecked.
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
    // Makes the header 49 bytes long. This is the case whose log shows flags 40, taken from the
    // header; the others log 0.
    cases[5].bytes.push_back(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        CLogCapture log;
        EXPECT_FALSE(
            Bloat(Container(MODEL_FILE_TYPE, {{c.chunk, c.bytes}, {MODEL_CHUNK_PACKED_SOUND_PATHS, Words({1, 5})}})));
        std::u16string lines;
        // Lines containing "Model expand:" are dropped and the rest joined with a bar, so that one
        // prefix covers the failure line and its checksum line.
        for (const std::u16string& line : log.Lines())
            if (line.find(u"Model expand:") == std::u16string::npos) lines += (lines.empty() ? u"" : u"|") + line;
        std::u16string logged = c.logged;
        EXPECT_EQ(lines.substr(0, logged.size()), logged);
        Chunks main = Read(MODEL_STREAM_EXPANDED);
        ASSERT_FALSE(main.empty());
        // The sound paths follow the failing chunk in the input, so finding them last shows that
        // expansion went on after the failure.
        EXPECT_EQ(main.back(), (Chunks::value_type{MODEL_CHUNK_SOUND_PATHS, Words({5})}));
        EXPECT_EQ(Read(MODEL_STREAM_COLLISION).front().first, (uint32_t)MODEL_CHUNK_CLASS_FLAGS);
    }
}

TEST_F(ModelExpandFileTest, DataThatIsNoModelFailsAndWritesNothing) {
    // The first input is too short to be a container; the second is a container, but its type 3 is
    // no model type.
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
    // The first call writes the main stream and returns a context for the remaining work. The
    // second takes it up, writes both impostor streams and sets the pointer back to null.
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
    // An impostor chunk in a container of the main type: the type decides about the second call,
    // not the chunks inside.
    FixtureBytes plain = Container(MODEL_FILE_TYPE, {{MODEL_CHUNK_UI_IMPOSTOR, {1, 2}}});
    ASSERT_TRUE(ModelFileBloat(otherId, plain.data(), (unsigned)plain.size(), &context));
    EXPECT_EQ(context, nullptr);
    HFile file = FileOpenArchive(nullptr, otherId, MODEL_STREAM_UI_IMPOSTOR, FILE_OPEN_READ, nullptr);
    EXPECT_EQ(file, nullptr);
}

TEST_F(ModelExpandFileTest, TheCollisionStreamIsExpandedOnceWhenMissing) {
    // A packed stream without chunks is enough, since expansion writes the collision stream even
    // then.
    m_writer.WriteStream(FILE_ID, MODEL_STREAM_PACKED, Container(MODEL_FILE_TYPE, {}));
    const std::u16string name = ModelFixtureWriter::Name(FILE_ID);
    for (unsigned call = 0; call < 2; ++call) {
        // Earlier expansions have already raised the counter, so the difference is taken. The
        // first call adds one; the second finds the stream written and adds nothing.
        const unsigned before = ModelFileBloatCountForTest();
        HFile file = ModelFileOpenCollision(name.c_str(), nullptr);
        ASSERT_NE(file, nullptr);
        HandleClose(file);
        EXPECT_EQ(ModelFileBloatCountForTest() - before, call ? 0u : 1u);
    }

    // With neither stream: one line per call.
    const std::u16string missing = ModelFixtureWriter::Name(FILE_ID + 1);
    for (unsigned call = 0; call < 2; ++call) {
        // A new capture for each call shows that the failure is logged again the second time.
        CLogCapture log;
        unsigned error = 0;
        EXPECT_EQ(ModelFileOpenCollision(missing.c_str(), &error), nullptr);
        EXPECT_EQ(LinesWith(log.Lines(), u"Model: collision data for model file '0x02ac59' could not be opened").size(),
                  1u);
    }

    // A loose name is opened as it is, without expansion.
    std::u16string loose = m_writer.WriteLoose("loose.mdl", Container(MODEL_FILE_TYPE, {}));
    const unsigned before = ModelFileBloatCountForTest();
    HFile file = ModelFileOpenCollision(loose.c_str(), nullptr);
    ASSERT_NE(file, nullptr);
    HandleClose(file);
    EXPECT_EQ(ModelFileBloatCountForTest(), before);
}

TEST_F(ModelExpandFileTest, CollisionInfoAndSolidsAreReadFromTheFile) {
    // A record is four words. Shapes and cylinders put two words before their records, the second
    // being the count.
    FixtureBytes record = Words({1, 2, 3, 4});
    FixtureBytes shapes = Words({2, 1}), cylinders = Words({1, 1});
    shapes.insert(shapes.end(), record.begin(), record.end());
    cylinders.insert(cylinders.end(), record.begin(), record.end());
    // Kinds 0 to 4 with one plane each, then kind 5 (skipped) and a solid whose planes run past the end.
    FixtureBytes solids = Words({1, 8});
    // A solid is its kind, its plane count and four words a plane. The plane's first word repeats
    // the kind, so planes can be told apart when read back.
    for (uint32_t kind = 0; kind < 6; ++kind) {
        FixtureBytes solid = Words({kind, 1, kind, 0, 0, 0});
        solids.insert(solids.end(), solid.begin(), solid.end());
    }
    // Declares two planes but brings one. The chunk claims 8 solids and this is the seventh and
    // last, so reading has to stop at the end of the data and not run on to the count.
    FixtureBytes tail = Words({0, 2, 0, 0, 0, 0});
    solids.insert(solids.end(), tail.begin(), tail.end());
    m_writer.WriteStream(FILE_ID, MODEL_STREAM_COLLISION,
                         Container(MODEL_FILE_TYPE, {{MODEL_CHUNK_CLASS_FLAGS, Words({1, 0x20, 0x10})},
                                                     {MODEL_CHUNK_COLLISION_SHAPES, shapes},
                                                     {MODEL_CHUNK_BOUNDING_CYLINDERS, cylinders},
                                                     {MODEL_CHUNK_SOLIDS, solids}}));
    m_writer.WriteStream(FILE_ID + 1, MODEL_STREAM_COLLISION, Container(MODEL_FILE_TYPE, {}));
    m_writer.WriteStream(FILE_ID + 2, MODEL_STREAM_COLLISION, Container(3, {}));

    // A full file, one without chunks and one of a foreign type. The outputs are preset to 7 to
    // tell the last two apart: a model without chunks sets the flags to 0, while the foreign
    // container leaves them untouched.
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
    // Kinds 0 to 4 become the flags 12, 13, 14, 4 and 8. Neither the skipped solid nor the cut-off
    // one adds a flag or a plane.
    EXPECT_EQ(std::vector<uint32_t>(flags.Ptr(), flags.Ptr() + flags.Count()),
              (std::vector<uint32_t>{12, 13, 14, 4, 8}));
    ASSERT_EQ(planes.Count(), 5u);
    EXPECT_EQ(planes.Ptr()[4].words[0], 4u);
    EXPECT_EQ(LinesWith(log.Lines(), u"of kind 5 skipped").size(), 1u);
}

// Every section of both chunks in its packed form expands to what the loader reads.
TEST_F(ModelExpandFileTest, PackedSectionsExpandToTheLoadersForm) {
    // Fills the optional lists of geometry and skeleton, so that a section which is left out,
    // misplaced or of the wrong size shows up in the byte comparison of the whole chunk.
    FixtureModel model;
    FixtureGeometry& g = model.geometry;
    g.classFlags = 0x40;
    g.lights = 2;
    FixtureLightAnim anim;
    anim.times[0] = {0, 1};
    g.lightAnims = {anim};
    g.layered = {FixtureLayeredMtl{}};
    g.binary = {FixtureBinaryMtl{}};
    g.binary[0].constants = {{1, 2, "tint"}};
    g.binaryTexs = {FixtureBinaryTex{}};
    g.uvAnims = {FixtureUvAnim{}};
    g.lightnings = {FixtureLightning{}};
    g.collisions = {FixtureCollision{}};
    g.records0x400 = {FixtureRecord0x400{}};
    g.streakSystems = {FixtureStreakSystem{}};
    g.streakEmitters = {FixtureStreakEmitter{}};
    g.valueTracks = {2};
    g.clouds = {FixtureCloud{}};
    g.obstacles = {FixtureObstacle{}};
    FixtureSkeleton& s = model.skeleton;
    s.classFlags = 0x8;
    s.actionPoints = 1;
    s.seqKeys = {{0, 1}, {10, 2}};
    s.sequences = {FixtureSequence{}, FixtureSequence{}};
    // The first sequence owns both keys, the range from 0 up to but not including 2.
    s.sequences[0].endKey = 2;
    s.sequences[1].id = 2;
    s.sequences[1].value = 0.5f;
    s.sequences[1].loopOffset = 7;
    FixtureSoundEvent event;
    // Index and id have to name the same sequence: id 2 belongs to entry 1, and the expected chunk
    // carries the index given here.
    event.sequenceIndex = 1;
    event.sequenceId = 2;
    event.time = 5;
    s.soundEvents = {event};
    s.soundRefs = {FixtureSoundRef{}};
    FixtureTexAnim texAnim;
    texAnim.times[0] = {0, 10};
    s.texAnims = {texAnim};
    s.tables[MODEL_SKEL_TABLE_VIS_TRACKS] = {FixtureKeyTrack(12, 4, {0, 10}, 0)};
    s.tables[MODEL_SKEL_TABLE_0X4000] = {FixtureKeyTrack(16, 12, {7}, 0)};
    s.tables[MODEL_SKEL_TABLE_0X40] = {FixtureKeyTrack(8, 4, {0, 10}, 4)};
    s.tables[MODEL_SKEL_TABLE_0X400] = {FixtureKeyTrack(8, 4, {0, 10}, 4)};
    s.tables[MODEL_SKEL_TABLE_0X800] = {FixtureKeyTrack(8, 4, {0, 10}, 4)};
    s.tables[MODEL_SKEL_TABLE_0X2000] = {FixtureKeyTrack(8, 4, {0, 10}, 1)};
    s.tables[MODEL_SKEL_TABLE_0X1000] = {FixtureKeyTrack(8, 4, {0, 10}, 16)};
    s.spawnKeys = {{3, 1, 2}};
    FixturePackedParts parts;
    // The packed texture keys must come from the same texAnim as the skeleton's list, because the
    // expected chunk is built from that list.
    parts.texAnimKeys = {FixtureTexAnimKeys(texAnim)};

    ASSERT_TRUE(Bloat(FixturePacked(model, parts)));
    Chunks main = Read(MODEL_STREAM_EXPANDED), collision = Read(MODEL_STREAM_COLLISION);
    EXPECT_EQ(ChunkOf(main, MODEL_CHUNK_GEOMETRY), FixtureGeometryChunk(g));
    EXPECT_EQ(ChunkOf(main, MODEL_CHUNK_SKELETON), FixtureSkeletonChunk(s));
    EXPECT_EQ(ChunkOf(collision, MODEL_CHUNK_CLASS_FLAGS), Words({1, 0x40, 0x8}));
    // The skeleton's cylinders are looked for in the collision stream, where they can be read
    // without the main stream.
    EXPECT_EQ(ChunkOf(collision, MODEL_CHUNK_BOUNDING_CYLINDERS), FixtureCylinders(s.cylinders));
}

// A model whose geometry fails still loads its skeleton; the geometry is refused by the loader.
TEST_F(ModelExpandFileTest, AFailingGeometryLeavesTheSkeletonLoadable) {
    FixtureModel model;
    model.texPaths = {u"a.tex"};
    model.geometry.layered = {FixtureLayeredMtl{}};
    model.geometry.lights = 5; // at most 4
    FixturePackedParts parts;
    parts.geosets = {FixturePackedGeosetBytes({})};
    m_writer.WritePacked(FILE_ID, model, parts);
    CLogCapture log;
    ModelGeometry* geometry;
    ModelSkeleton* skeleton;
    // No expanded stream exists yet, so the load itself runs the expansion and the log holds the
    // messages of both steps.
    ModelFileLoad(ModelFixtureWriter::Name(FILE_ID).c_str(), &geometry, &skeleton, nullptr);
    std::vector<std::u16string> lines = log.Lines();
    EXPECT_EQ(LinesWith(lines, u"Model Decomp failed on '0x02ac58' chunk 3000").size(), 1u);
    EXPECT_EQ(ChunkOf(Read(MODEL_STREAM_EXPANDED), MODEL_CHUNK_GEOMETRY), FixtureBytes{});
    EXPECT_EQ(LinesWith(lines, u"Model: load failed on '0x02ac58' (6)").size(), 1u);
    // The refused geometry still comes back as an object with no geosets, not as a null pointer.
    EXPECT_EQ(geometry->m_geoCount, 0u);
    EXPECT_EQ(skeleton->m_seqCount, 1u);

    // Without the fault the packed geoset is there to draw.
    model.geometry.lights = 1;
    // A new id is needed, because the first one already has its expanded stream and would not be
    // expanded again.
    m_writer.WritePacked(FILE_ID + 1, model, parts);
    ModelFileLoad(ModelFixtureWriter::Name(FILE_ID + 1).c_str(), &geometry, nullptr, nullptr);
    EXPECT_EQ(geometry->m_geoCount, 1u);
}

// Two loaders of one unexpanded id expand it once: the second finds stream 2 written.
TEST_F(ModelExpandFileTest, TwoThreadsExpandAnIdOnce) {
    FixtureModel model;
    m_writer.WritePacked(FILE_ID, model);
    const std::u16string name = ModelFixtureWriter::Name(FILE_ID);
    // Taken before either thread starts, so the difference covers both opens.
    const unsigned before = ModelFileBloatCountForTest();
    HFile files[2] = {};
    // The threads write different array elements and join comes before the reads, so the handles
    // need no lock.
    std::thread second([&files, &name] { files[1] = ModelFileOpenExpanded(name.c_str(), FILE_OPEN_READ); });
    files[0] = ModelFileOpenExpanded(name.c_str(), FILE_OPEN_READ);
    second.join();
    EXPECT_EQ(ModelFileBloatCountForTest() - before, 1u);
    FixtureBytes read[2];
    // Both handles are read in full, since a thread that found the stream already there must see
    // all of it and not a half-written one.
    for (unsigned i = 0; i < 2; ++i) {
        ASSERT_TRUE(files[i]);
        unsigned bytes = 0;
        const auto* data = (const uint8_t*)FileLock(files[i], &bytes);
        read[i].assign(data, data + bytes);
        FileUnlock(files[i], data);
        HandleClose(files[i]);
    }
    EXPECT_EQ(read[0], read[1]);
    EXPECT_EQ(ChunkOf(Read(MODEL_STREAM_EXPANDED), MODEL_CHUNK_SKELETON), FixtureSkeletonChunk(model.skeleton));
}

constexpr uint32_t LISTED_ID = FILE_ID + 0x10;

// The keys run from firstKey up to but not including endKey, so the defaults give a sequence
// without keys. value lets a test see which of several sequences with one id was kept.
FixtureSequence Sequence(uint32_t id, float value, uint8_t firstKey = 0, uint8_t endKey = 0) {
    FixtureSequence sequence;
    sequence.id = id;
    sequence.value = value;
    sequence.firstKey = firstKey;
    sequence.endKey = endKey;
    return sequence;
}

// occurrence counts from 0 among the sequences that share the id. sequenceIndex keeps its default,
// as the expansion works it out.
FixtureSoundEvent Event(uint32_t sequenceId, uint16_t occurrence, uint32_t time) {
    FixtureSoundEvent event;
    event.sequenceId = sequenceId;
    event.occurrence = occurrence;
    event.time = time;
    return event;
}

class ModelCombineTest : public ModelExpandFileTest {
protected:
    // A skeleton-only model listing the listed file, whose own skeleton is expanded already.
    void SetUp() override {
        ModelExpandFileTest::SetUp();
        m_model.hasGeometry = false;
        m_model.skelFiles = {ModelFixtureWriter::Name(LISTED_ID)};
        m_listed.hasGeometry = false;
    }

    // The listed file is stored first because the merge reads its expanded stream and does not
    // create it. The main stream is returned even when the expansion is expected to fail, so tests
    // can check what is left.
    Chunks Combine(bool expect = true) {
        m_writer.WriteExpanded(LISTED_ID, m_listed);
        m_writer.WritePacked(LISTED_ID, m_listed);
        EXPECT_EQ(Bloat(FixturePacked(m_model, {})), expect);
        return Read(MODEL_STREAM_EXPANDED);
    }

    FixtureModel m_model, m_listed;
};

// Sequences of one id come from the earliest file; sorted by id with the unstable range sort, key runs
// renumbered; sound events resolved against the merged list.
TEST_F(ModelCombineTest, SequencesMergeAndEventsResolve) {
    m_model.soundPaths = {u"a.wav"};
    m_model.skeleton.seqKeys = {{0, 1}};
    // Both sequences of id 1 in this file stay, with values 1 and 2. The listed file's own id 1,
    // value 9, is dropped because an earlier file has that id.
    m_model.skeleton.sequences = {Sequence(1, 1, 0, 1), Sequence(1, 2), Sequence(2, 3)};
    // The events are given out of order, and id 5 is in neither file, so its event is logged and
    // dropped.
    m_model.skeleton.soundEvents = {Event(1, 1, 9), Event(0xD3BDF2C9, 0, 4), Event(5, 0, 0), Event(1, 0, 3)};
    m_listed.skeleton.seqKeys = {{0, 7}, {5, 8}};
    m_listed.skeleton.sequences = {Sequence(1, 9), Sequence(3, 4, 0, 2)};
    CLogCapture log;
    Chunks main = Combine();

    FixtureSkeleton expected = m_model.skeleton;
    // The two sequences of id 1 change places in the sort, which keeps no order among equals. Key
    // ranges are then counted through in the new order: 0 to 0, 0 to 1, 1 to 1 and 1 to 3, the
    // last holding the listed file's two keys.
    expected.seqKeys = {{0, 1}, {0, 7}, {5, 8}};
    expected.sequences = {Sequence(1, 2), Sequence(1, 1, 0, 1), Sequence(2, 3, 1, 1), Sequence(3, 4, 1, 3)};
    expected.sequences[3].fileIndex = 1;
    // Occurrence 1 of id 1 is the second merged sequence; the event of no sequence keeps index 0x10000.
    FixtureSoundEvent first = Event(1, 0, 3), second = Event(1, 1, 9), any = Event(0xD3BDF2C9, 0, 0);
    first.sequenceIndex = 0;
    second.sequenceIndex = 1;
    any.sequenceIndex = 0x10000;
    // Events come out ordered by sequence index, which puts 0x10000 last. That event was given the
    // time 4 and leaves with 0.
    expected.soundEvents = {first, second, any};
    EXPECT_EQ(ChunkOf(main, MODEL_CHUNK_SKELETON), FixtureSkeletonChunk(expected));
    EXPECT_EQ(ChunkOf(main, MODEL_CHUNK_SKELETON_FILES), FixtureSkeletonFiles(m_model.skelFiles, false));
    EXPECT_EQ(LinesWith(log.Lines(), u"Model (0x02ac58): Sound effect missing sequence 5:0").size(), 1u);

    // The loader has to accept the merged chunk too, with the same numbers of sequences and
    // events.
    ModelSkeleton* skeleton;
    ModelFileLoad(ModelFixtureWriter::Name(FILE_ID).c_str(), nullptr, &skeleton, nullptr);
    EXPECT_EQ(skeleton->m_seqCount, 4u);
    EXPECT_EQ(skeleton->m_soundEventCount, 3u);
}

// Listed files that cannot join are skipped with their messages; a loop or a name that cannot be found beside
// the model fails the chunk.
TEST_F(ModelCombineTest, ListedFilesThatCannotJoin) {
    struct Case {
        const char* what;
        bool expanded, loops, loose;
        uint32_t signature;
        bool ok;
        const char16_t* logged;
    } cases[] = {
        {"not expanded", false, false, false, 0, true, u"MdlBloat: unable to find anim file 0x2ac68"},
        {"signatures", true, false, false, 1, true, u"MdlBloat: Model signatures differ"},
        {"loop", true, true, false, 0, false, u"MdlBloat: skeleton file list loops at 0x02ac58"},
        {"loose", true, false, true, 0, false, u"MdlBloat: listed skeleton file a.mdl is no archive file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Streams from the case before must go, or a listed file expanded earlier would still be
        // found and old output could pass for new.
        FileDeleteId(nullptr, LISTED_ID);
        FileDeleteId(nullptr, FILE_ID);
        m_listed.skeleton.modelSignature = c.signature;
        // m_listed lives through all the cases, so the list set for the loop has to be cleared
        // before the next one.
        m_listed.skelFiles.clear();
        if (c.loops) m_listed.skelFiles = {ModelFixtureWriter::Name(FILE_ID)};
        m_model.skelFiles = {c.loose ? u"a.mdl" : ModelFixtureWriter::Name(LISTED_ID)};
        if (c.expanded) m_writer.WriteExpanded(LISTED_ID, m_listed);
        m_writer.WritePacked(LISTED_ID, m_listed);
        CLogCapture log;
        EXPECT_EQ(Bloat(FixturePacked(m_model, {})), c.ok);
        EXPECT_EQ(LinesWith(log.Lines(), c.logged).size(), 1u);
        Chunks main = Read(MODEL_STREAM_EXPANDED);
        // The file list comes out empty in each case. The model's own skeleton survives a skipped
        // file and is lost where the chunk fails.
        EXPECT_EQ(ChunkOf(main, MODEL_CHUNK_SKELETON_FILES), FixtureBytes{});
        EXPECT_EQ(ChunkOf(main, MODEL_CHUNK_SKELETON).empty(), !c.ok);
    }
}

// Data a correct packer never writes fails the chunk, never the program: merged key indices past a byte, a
// count past its header field, a sequence id of 0 in a combination.
TEST_F(ModelCombineTest, ValuesThatDoNotFitFailTheChunk) {
    struct Case {
        const char* what;
        void (*change)(FixtureModel* model, FixtureModel* listed);
    } cases[] = {
        {"key indices",
         [](FixtureModel* model, FixtureModel* listed) {
             // 200 and 100 keys each fit a byte index, but after the merge the second sequence
             // would end at 300, past 255.
             model->skeleton.seqKeys.assign(200, FixtureSeqKey{});
             model->skeleton.sequences = {Sequence(1, 0, 0, 200)};
             listed->skeleton.seqKeys.assign(100, FixtureSeqKey{});
             listed->skeleton.sequences = {Sequence(2, 0, 0, 100)};
         }},
        {"byte count",
         [](FixtureModel* model, FixtureModel*) {
             // One more than the 255 that a byte can count. The tracks hold no keys, so their
             // number alone is at fault.
             model->skeleton.tables[MODEL_SKEL_TABLE_0X800].assign(256, FixtureKeyTrack(8, 4, {}, 4));
         }},
        {"sequence id 0", [](FixtureModel* model, FixtureModel*) { model->skeleton.sequences[0].id = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, while change alters the members that Combine reads.
        // The copies put them back so that one case's fault does not reach the next.
        FixtureModel model = m_model, listed = m_listed;
        c.change(&m_model, &m_listed);
        CLogCapture log;
        Chunks main = Combine(false);
        EXPECT_EQ(LinesWith(log.Lines(), u"Model Decomp failed on '0x02ac58' chunk 3001").size(), 1u);
        EXPECT_EQ(ChunkOf(main, MODEL_CHUNK_SKELETON), FixtureBytes{});
        m_model = model;
        m_listed = listed;
    }
}

} // namespace ModelExpandFileTests
