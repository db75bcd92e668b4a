/*
 * Checks ModelFileLoad from the stored file to the cached geometry and skeleton. The tests write
 * models into expanded or packed streams or as loose files, load them by name and compare the
 * records, the cache and the log lines. A missing expanded stream is first made from the packed
 * one; a refused skeleton is expanded again and read a second time, which is why its errors can
 * appear twice. The expansion can be replaced by ExpandForTest, which writes prepared bytes
 * through a static writer pointer.
 */
#include <cstdio>
#include <cstring>

#include "Base/Os/OsPath.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelTest.h"

namespace {

constexpr uint32_t FILE_ID = 0x2AC58;

// A model that loads: one geoset of the given level-2 index count under a skeleton with one sequence.
FixtureModel Drawable(unsigned levelTwoIndices = 3) {
    FixtureModel model;
    model.texPaths = {u"a.tex"};
    model.geometry.layered = {FixtureLayeredMtl{}};
    // The copy into level 2 needs at least levelTwoIndices entries in level 0, so the fan size is
    // rounded up: 299 gives 100, 300 gives 101.
    FixtureGeoset geoset = FixtureFan(levelTwoIndices / 3 + 1);
    geoset.indices[2].assign(geoset.indices[0].begin(), geoset.indices[0].begin() + levelTwoIndices);
    model.geometry.geosets = {geoset};
    return model;
}

using Lines = std::vector<std::u16string>;

class ModelFileLoadTest : public ModelFileTest {
protected:
    // The expansion hook reaches m_writer through s_writer, so it is taken out before the fixture
    // goes away.
    void TearDown() override {
        ModelSetFileBloatForTest(nullptr);
        ModelFileTest::TearDown();
    }

    // Both records of a name, each held once by the test.
    void Load(const std::u16string& name, ModelGeometry** geometry, ModelSkeleton** skeleton) {
        ModelFileLoad(name.c_str(), geometry, skeleton, nullptr);
    }

    ModelFixtureWriter m_writer;
    std::u16string m_name = ModelFixtureWriter::Name(FILE_ID);
};

TEST_F(ModelFileLoadTest, LoadsBothRecordsOnceFromTheArchive) {
    FixtureModel model = Drawable();
    model.geometry.classFlags = 0x1000;
    m_writer.WriteExpanded(FILE_ID, model);
    CLogCapture log;
    ModelGeometry* geometry;
    ModelSkeleton* skeleton;
    HFile file;
    // A load that reads the file also hands back its open handle, which the caller must close.
    ModelFileLoad(m_name.c_str(), &geometry, &skeleton, &file);
    ASSERT_TRUE(file);
    HandleClose(file);
    EXPECT_EQ(geometry->m_geoCount, 1u);
    EXPECT_EQ(geometry->m_texPaths.count, 1u);
    EXPECT_EQ(std::u16string(geometry->m_texPaths.strings[0]), u"a.tex");
    EXPECT_EQ(geometry->m_geometryFlags, MODEL_GEOMETRY_FLAG_CLASS_0X1000); // not a loose file
    EXPECT_EQ(skeleton->m_seqCount, 1u);
    EXPECT_TRUE(ModelFileCacheContains(MODEL_FILE_KIND_GEOMETRY, m_name.c_str()));
    EXPECT_EQ(ModelFileCacheFind(MODEL_FILE_KIND_SKELETON, m_name.c_str()), skeleton);

    // The second load finds both in the cache and opens nothing.
    m_writer.WriteStream(FILE_ID, MODEL_STREAM_EXPANDED, {0});
    // The stream no longer holds a model, so the same records and an empty log can come from the
    // cache alone.
    ModelGeometry* again;
    ModelSkeleton* skeletonAgain;
    ModelFileLoad(m_name.c_str(), &again, &skeletonAgain, &file);
    EXPECT_EQ(again, geometry);
    EXPECT_EQ(skeletonAgain, skeleton);
    EXPECT_FALSE(file);
    EXPECT_TRUE(log.Lines().empty());
}

// Each case breaks one chunk and leaves the other good. Geometry of a wrong version is logged once
// with code 6; a skeleton without sequences or tracks is logged, rebloated and, as the stream has
// not changed, refused again with the same code.
TEST_F(ModelFileLoadTest, FailedChunksLogTheirCodeAndLeaveEmptyRecords) {
    struct Case {
        const char* what;
        void (*change)(FixtureModel*);
        Lines logged;
    };
    const Case cases[] = {
        {"geometry of version 37",
         [](FixtureModel* m) { m->geometry.version = 37; },
         {u"2:Model: load failed on '0x02ac58' (6)"}},
        {"skeleton without sequences",
         [](FixtureModel* m) { m->skeleton.sequences.clear(); },
         {u"2:Model: '0x02ac58' refused: no sequences", u"2:Model: load failed on '0x02ac58' (8)",
          u"1:Model: rebloating '0x02ac58'", u"2:Model: '0x02ac58' refused: no sequences",
          u"2:Model: load failed on '0x02ac58' (8)"}},
        {"skeleton without tracks",
         [](FixtureModel* m) { m->skeleton.bones.clear(); },
         {u"2:Model: '0x02ac58' refused: no animation tracks", u"2:Model: load failed on '0x02ac58' (12)",
          u"1:Model: rebloating '0x02ac58'", u"2:Model: '0x02ac58' refused: no animation tracks",
          u"2:Model: load failed on '0x02ac58' (12)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases use the same name, so a cached record from the case before would hide the new
        // file.
        ModelFileTestReset();
        FixtureModel model = Drawable();
        c.change(&model);
        m_writer.WriteExpanded(FILE_ID, model);
        CLogCapture log;
        ModelGeometry* geometry;
        ModelSkeleton* skeleton;
        Load(m_name, &geometry, &skeleton);
        EXPECT_EQ(log.Lines(), c.logged);
        EXPECT_TRUE(!geometry->m_geoCount || !skeleton->m_seqCount);
        // A refused skeleton has a default of 72 here; one that loads has 20.
        EXPECT_EQ(skeleton->m_cylinders[1][1],
                  model.skeleton.sequences.empty() || model.skeleton.bones.empty() ? 72.0f : 20.0f);
    }
}

TEST_F(ModelFileLoadTest, SimpleOrFlatModelsDrawNoImpostor) {
    struct Case {
        unsigned levelTwo[2]; // level-2 indices per geoset; 0: no second geoset
        float lower;          // of cylinder 0, whose upper value is 20
        bool impostor;
    };
    // The impostor needs at least 300 level-2 indices, summed over the geosets (150 + 150 is
    // enough), and a cylinder 0 that is high enough: 20 - 18.5 = 1.5 is too flat.
    const Case cases[] = {
        {{299, 0}, 0, false},
        {{300, 0}, 0, true},
        {{300, 0}, 18.5f, false}, // flatter than 2.0
        {{150, 150}, 0, true},    // two parts
    };
    uint32_t id = FILE_ID;
    for (const Case& c : cases) {
        FixtureModel model = Drawable(c.levelTwo[0]);
        if (c.levelTwo[1]) model.geometry.geosets.push_back(Drawable(c.levelTwo[1]).geometry.geosets[0]);
        // Set in every case, so the outcome turns on the index count and the cylinder alone.
        model.skeleton.extraFlags = 0x2;
        model.skeleton.cylinders[0].lower = c.lower;
        // A new id for each case keeps the cache from answering with the model before.
        m_writer.WriteExpanded(++id, model);
        ModelGeometry* geometry;
        ModelSkeleton* skeleton;
        Load(ModelFixtureWriter::Name(id), &geometry, &skeleton);
        EXPECT_EQ((skeleton->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR) != 0, c.impostor)
            << c.levelTwo[0] << " " << c.levelTwo[1] << " " << c.lower;
    }
}

TEST_F(ModelFileLoadTest, CacheKeysFoldCaseAndSlashes) {
    FixtureModel model = Drawable();
    std::u16string path = m_writer.WriteLoose("A/B.mdl", FixtureExpandedMain(model));
    // Cuts off the 7 characters of A/B.mdl and keeps the slash before them, so another spelling
    // can follow.
    std::u16string folder = path.substr(0, path.size() - 7);
    ModelGeometry* geometry;
    Load(path, &geometry, nullptr);
    EXPECT_EQ(geometry->m_geoCount, 1u);
    EXPECT_EQ(geometry->m_geometryFlags, MODEL_GEOMETRY_FLAG_LOOSE_FILE);
    // Gone from the disk, the file is still found under other spellings of its name.
    PathDeleteFile(path.c_str());
    // The first spelling changes only case, the second the slash as well.
    for (const char16_t* spelling : {u"a/b.MDL", u"A\\b.mdl"}) {
        ModelGeometry* found;
        Load(folder + spelling, &found, nullptr);
        EXPECT_EQ(found, geometry);
    }
}

TEST_F(ModelFileLoadTest, AContainerOfAnotherTypeIsNoModel) {
    // The geometry chunk is one that loads elsewhere; container type 3 alone refuses the file,
    // with one line, no code and no rebloat.
    m_writer.WriteStream(FILE_ID, MODEL_STREAM_EXPANDED,
                         FixtureContainer(3, {{MODEL_CHUNK_GEOMETRY, FixtureGeometryChunk(Drawable().geometry)}}));
    CLogCapture log;
    ModelGeometry* geometry;
    ModelSkeleton* skeleton;
    Load(m_name, &geometry, &skeleton);
    EXPECT_EQ(log.Lines(), Lines{u"2:Model: invalid model file '0x02ac58'"});
    EXPECT_EQ(geometry->m_geoCount, 0u);
}

// What the test's expansion writes into stream 2.
FixtureBytes s_expandsTo;
// The hook is a plain function without a context argument, so the test's writer reaches it through
// this pointer, which must be set before a load calls the hook.
ModelFixtureWriter* s_writer;

// Stands in for the expansion: ignores the packed bytes, writes s_expandsTo as the expanded stream
// and reports success, after which the loader reads that stream.
bool ExpandForTest(uint32_t fileId, const void*, unsigned) {
    s_writer->WriteStream(fileId, MODEL_STREAM_EXPANDED, s_expandsTo);
    return true;
}

TEST_F(ModelFileLoadTest, AMissingExpandedStreamIsExpandedFromThePackedOne) {
    FixtureModel model = Drawable();
    FixturePackedParts parts;
    // This file goes through the real expansion, so it gets a packed geoset; the next one is
    // expanded by the hook, which needs none.
    parts.geosets = {FixturePackedGeosetBytes({})};
    m_writer.WritePacked(FILE_ID, model, parts);
    m_writer.WritePacked(FILE_ID + 1, model);

    // The counter runs on across loads, so only its difference tells anything.
    unsigned before = ModelFileBloatCountForTest();
    ModelGeometry* geometry;
    Load(m_name, &geometry, nullptr);
    EXPECT_EQ(ModelFileBloatCountForTest() - before, 1u);
    EXPECT_EQ(geometry->m_geoCount, 1u);

    s_writer = &m_writer;
    s_expandsTo = FixtureExpandedMain(model);
    ModelSetFileBloatForTest(ExpandForTest);
    Load(ModelFixtureWriter::Name(FILE_ID + 1), &geometry, nullptr);
    EXPECT_EQ(geometry->m_geoCount, 1u);

    // Without a packed stream nothing is expanded and nothing logged.
    CLogCapture log;
    before = ModelFileBloatCountForTest();
    Load(ModelFixtureWriter::Name(FILE_ID + 2), &geometry, nullptr);
    EXPECT_EQ(ModelFileBloatCountForTest(), before);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ModelFileLoadTest, TheRebloatReadsTheExpandedStreamAnew) {
    FixtureModel broken = Drawable();
    broken.skeleton.sequences.clear();
    m_writer.WriteExpanded(FILE_ID, broken);
    // Both streams lack sequences, so a sequence in the result can only come from the bytes the
    // hook writes during the rebloat.
    m_writer.WritePacked(FILE_ID, broken);
    s_writer = &m_writer;
    s_expandsTo = FixtureExpandedMain(Drawable());
    ModelSetFileBloatForTest(ExpandForTest);
    CLogCapture log;
    ModelGeometry* geometry;
    ModelSkeleton* skeleton;
    Load(m_name, &geometry, &skeleton);
    EXPECT_EQ(skeleton->m_seqCount, 1u);
    EXPECT_EQ(geometry->m_geoCount, 1u);
    EXPECT_EQ(LinesWith(log.Lines(), u"rebloating").size(), 1u);
}

TEST_F(ModelFileLoadTest, ListedSkeletonFilesJoinTheLineage) {
    FixtureModel part = Drawable();
    part.hasGeometry = false;
    m_writer.WriteExpanded(FILE_ID + 1, part);
    m_writer.WriteExpanded(FILE_ID + 2, part);
    FixtureModel listing = Drawable();
    listing.skelFiles = {ModelFixtureWriter::Name(FILE_ID + 1), ModelFixtureWriter::Name(FILE_ID + 2)};
    listing.skeleton.sequences[0].fileIndex = 2;
    m_writer.WriteExpanded(FILE_ID, listing);
    CLogCapture log;
    ModelSkeleton* skeleton;
    Load(m_name, nullptr, &skeleton);
    ASSERT_EQ(skeleton->m_lineageCount, 2u);
    for (unsigned i = 0; i < 2; ++i) {
        ModelSkeleton* entry = skeleton->m_lineage[i];
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry,
                  ModelFileCacheFind(MODEL_FILE_KIND_SKELETON, ModelFixtureWriter::Name(FILE_ID + 1 + i).c_str()));
        // The lineage holds the cached record itself, not a copy, and is its only holder.
        EXPECT_EQ(entry->m_instanceCount, 1u);
    }
    EXPECT_TRUE(log.Lines().empty());

    // A loose listing file names its parts relative to its own folder.
    std::u16string partPath = m_writer.WriteLoose("loose/parts/part.mdl", FixtureExpandedMain(part));
    // From loose/list.mdl this name resolves to loose/parts/part.mdl, the path the part is cached
    // under.
    listing.skelFiles = {u"parts/part.mdl"};
    listing.skeleton.sequences[0].fileIndex = 1;
    std::u16string listingPath = m_writer.WriteLoose("loose/list.mdl", FixtureExpandedMain(listing));
    Load(listingPath, nullptr, &skeleton);
    ASSERT_EQ(skeleton->m_lineageCount, 1u);
    EXPECT_EQ(skeleton->m_lineage[0], ModelFileCacheFind(MODEL_FILE_KIND_SKELETON, partPath.c_str()));
}

TEST_F(ModelFileLoadTest, AListedFileWithoutSequencesFailsTheListingFileOnce) {
    FixtureModel part = Drawable();
    // Without a skeleton chunk the part has no sequences. The listing file then fails with code 2
    // on both tries, while the part itself logs nothing and leaves no skeleton in the cache.
    part.hasSkeleton = false;
    m_writer.WriteExpanded(FILE_ID + 1, part);
    FixtureModel listing = Drawable();
    listing.skelFiles = {ModelFixtureWriter::Name(FILE_ID + 1)};
    m_writer.WriteExpanded(FILE_ID, listing);
    CLogCapture log;
    ModelGeometry* geometry;
    ModelSkeleton* skeleton;
    Load(m_name, &geometry, &skeleton);
    EXPECT_EQ(log.Lines(), (Lines{u"2:Model: load failed on '0x02ac58' (2)", u"1:Model: rebloating '0x02ac58'",
                                  u"2:Model: load failed on '0x02ac58' (2)"}));
    EXPECT_EQ(skeleton->m_seqCount, 0u);
    EXPECT_EQ(geometry->m_geoCount, 1u); // the geometry is another matter
    EXPECT_FALSE(ModelFileCacheContains(MODEL_FILE_KIND_SKELETON, ModelFixtureWriter::Name(FILE_ID + 1).c_str()));
}

TEST_F(ModelFileLoadTest, ASkeletonListingItselfIsRefused) {
    // Directly, and through another file.
    FixtureModel self = Drawable();
    self.skelFiles = {m_name};
    m_writer.WriteExpanded(FILE_ID, self);
    FixtureModel first = Drawable(), second = Drawable();
    first.skelFiles = {ModelFixtureWriter::Name(FILE_ID + 2)};
    second.skelFiles = {ModelFixtureWriter::Name(FILE_ID + 1)};
    m_writer.WriteExpanded(FILE_ID + 1, first);
    m_writer.WriteExpanded(FILE_ID + 2, second);
    for (uint32_t id : {FILE_ID, FILE_ID + 1}) {
        CLogCapture log;
        ModelSkeleton* skeleton;
        Load(ModelFixtureWriter::Name(id), nullptr, &skeleton);
        EXPECT_EQ(skeleton->m_seqCount, 0u);
        Lines lines = log.Lines();
        EXPECT_FALSE(LinesWith(lines, u"lists this file").empty());
        // The file that lists itself is rebloated once. In the pair the outer file is tried twice,
        // each try loads the inner file, and the inner one is rebloated each time: 1 + 2 = 3.
        EXPECT_EQ(LinesWith(lines, u"rebloating").size(), id == FILE_ID ? 1u : 3u); // the inner file's own too
    }
}

TEST_F(ModelFileLoadTest, EmittersMustSitOnTheBonesActionPoints) {
    FixtureModel model = Drawable();
    // Emitters go on action points 0 and 1. The skeleton declares two points but its bone carries
    // one, so the second emitter is refused: index 1 is not below a count of 1.
    model.geometry.clouds = {{-1, 0, {0, 1}}};
    model.skeleton.actionPoints = 2;
    model.skeleton.bones[0].flags = 1 << 8; // only one of them is on a bone
    m_writer.WriteExpanded(FILE_ID, model);
    CLogCapture log;
    ModelGeometry* geometry;
    ModelSkeleton* skeleton;
    Load(m_name, &geometry, &skeleton);
    EXPECT_EQ(log.Lines(), (Lines{u"2:Model: '0x02ac58' refused: emitter 1 on action point 1 of 1 "
                                  u"(emitterIndex == m_emitterCount)",
                                  u"2:Model: load failed on '0x02ac58' (15)"}));
    // Code 15 costs the geometry alone: there is no rebloat, and the skeleton keeps its sequence.
    EXPECT_EQ(geometry->m_cloudCount, 0u);
    EXPECT_EQ(skeleton->m_seqCount, 1u);
}

// Three names give three outcomes: a model that draws, a file with nothing to draw and a file that
// was never written. The last two yield null.
TEST_F(ModelFileLoadTest, LoadManyKeepsWhatDraws) {
    m_writer.WriteExpanded(FILE_ID, Drawable());
    FixtureModel empty;
    m_writer.WriteExpanded(FILE_ID + 1, empty);
    std::u16string names[3] = {m_name, ModelFixtureWriter::Name(FILE_ID + 1), ModelFixtureWriter::Name(FILE_ID + 2)};
    const char16_t* pointers[3] = {names[0].c_str(), names[1].c_str(), names[2].c_str()};
    ModelGeometry* geometries[3];
    ModelFileLoadMany(3, pointers, geometries);
    ASSERT_TRUE(geometries[0]);
    // Unlike ModelFileLoad, the batch load returns a record already held, so the test releases it
    // at the end.
    EXPECT_EQ(geometries[0]->m_instanceCount, 1u);
    EXPECT_FALSE(geometries[1]);
    EXPECT_FALSE(geometries[2]);
    EXPECT_FALSE(ModelFileCacheContains(MODEL_FILE_KIND_GEOMETRY, names[1].c_str()));
    ModelFileDataRelease(geometries[0], true);
}

} // namespace
