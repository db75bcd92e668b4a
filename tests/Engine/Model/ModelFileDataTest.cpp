/*
 * Checks how long loaded model records live and how skeleton copies share their parent's arrays. A
 * load puts a record in the cache without holding it; ModelFileDataAddRef and ModelFileDataRelease
 * count the holders, and the last release either destroys the record or puts it on the unused
 * list, from which ModelPurgeUnusedFiles takes it once due. A fake clock drives the waiting, so
 * each step can be placed to the millisecond.
 */
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Model/ModelTest.h"
#include "Support/FakeClock.h"

namespace {

class ModelFileDataTest : public ModelFileTest {
protected:
    // A geometry record loaded into the cache.
    ModelGeometry* Loaded(uint32_t fileId) {
        // The record is returned with no holder; a test must add its own before releasing.
        FixtureModel model;
        model.geometry.layered = {FixtureLayeredMtl{}};
        model.texPaths = {u"t.tex"};
        model.geometry.geosets = {FixtureFan(1)};
        m_writer.WriteExpanded(fileId, model);
        ModelGeometry* geometry;
        ModelFileLoad(ModelFixtureWriter::Name(fileId).c_str(), &geometry, nullptr, nullptr);
        return geometry;
    }
    bool Cached(uint32_t fileId) {
        return ModelFileCacheContains(MODEL_FILE_KIND_GEOMETRY, ModelFixtureWriter::Name(fileId).c_str());
    }

    FakeClock m_clock{50000};
    ModelFixtureWriter m_writer;
};

// The clock starts at 50000, so the first record is due at 51000 and the second, released 400 ms
// later, at 51400. A record goes only when the clock is past its due time: the first at 51001, the
// second at 51401.
TEST_F(ModelFileDataTest, UnusedRecordsGoASecondAfterTheirLastReleaseInOrder) {
    ModelGeometry* first = Loaded(1);
    ModelGeometry* second = Loaded(2);
    ModelFileDataAddRef(first);
    ModelFileDataAddRef(first);
    ModelFileDataAddRef(second);
    ModelFileDataRelease(first, false);
    EXPECT_FALSE(IModelFile::s_file.unused.IsLinked(first)); // still held
    ModelFileDataRelease(first, false);
    // m_releaseTime holds the time the record falls due, not the time of the release.
    EXPECT_EQ(first->m_releaseTime, TimeGetMs() + 1000);
    FakeClock::Advance(400);
    ModelFileDataRelease(second, false);
    // Records join at the tail, which keeps the list in order of due time and lets the purge stop
    // early.
    EXPECT_EQ(IModelFile::s_file.unused.Head(), first);
    EXPECT_EQ(IModelFile::s_file.unused.Tail(), second);

    FakeClock::Advance(600); // exactly one second after the first release: not yet
    ModelPurgeUnusedFiles();
    EXPECT_TRUE(Cached(1));
    FakeClock::Advance(1);
    ModelPurgeUnusedFiles();
    EXPECT_FALSE(Cached(1));
    EXPECT_TRUE(Cached(2)); // the purge stops at the first record not due
    FakeClock::Advance(400);
    ModelPurgeUnusedFiles();
    EXPECT_FALSE(Cached(2));
    EXPECT_FALSE(IModelFile::s_file.unused.Head());
}

TEST_F(ModelFileDataTest, ARecordTakenBackKeepsItsGraphicsGeosets) {
    ModelGeometry* geometry = Loaded(1);
    const ModelGeoHdr& hdr = geometry->m_geoHdrs[0];
    HGrGeoset built = GrGeosetCreate(hdr.vertexCount, hdr.fvf, hdr.vertices, hdr.indexCount[0], hdr.indices[0], 0);
    geometry->m_geosets[0] = built; // as the model build leaves it
    ModelFileDataAddRef(geometry);
    ModelFileDataRelease(geometry, false);
    // One millisecond short of due, the load must find the cached record, and the new hold must
    // take it off the unused list before the later purge.
    FakeClock::Advance(999);
    ModelGeometry* again;
    ModelFileLoad(ModelFixtureWriter::Name(1).c_str(), &again, nullptr, nullptr);
    ASSERT_EQ(again, geometry);
    ModelFileDataAddRef(again);
    EXPECT_FALSE(IModelFile::s_file.unused.IsLinked(again));
    FakeClock::Advance(5000);
    ModelPurgeUnusedFiles();
    EXPECT_EQ(again->m_geosets[0], built);
    // Passing true destroys the record at once, without the second's wait.
    ModelFileDataRelease(again, true);
    EXPECT_FALSE(Cached(1));
}

TEST_F(ModelFileDataTest, CompositeCopiesShareTheLoadedArraysAndCopyTheLineage) {
    FixtureModel part;
    part.hasGeometry = false;
    m_writer.WriteExpanded(11, part);
    m_writer.WriteExpanded(12, part);
    FixtureModel listing;
    listing.hasGeometry = false;
    listing.skelFiles = {ModelFixtureWriter::Name(11), ModelFixtureWriter::Name(12)};
    m_writer.WriteExpanded(10, listing);
    ModelSkeleton* loaded;
    ModelFileLoad(ModelFixtureWriter::Name(10).c_str(), nullptr, &loaded, nullptr);
    ASSERT_EQ(loaded->m_lineageCount, 2u);

    ModelSkeleton* copy = ModelSkeletonCopy(loaded);
    EXPECT_EQ(copy->m_parent, loaded);
    EXPECT_EQ(loaded->m_instanceCount, 1u);
    EXPECT_EQ(copy->m_sequences, loaded->m_sequences);
    EXPECT_EQ(copy->m_bones, loaded->m_bones);
    EXPECT_EQ(ModelFileCacheFind(MODEL_FILE_KIND_SKELETON, copy->m_name), loaded); // copies are private
    for (unsigned i = 0; i < 2; ++i) {
        ModelSkeleton* entry = copy->m_lineage[i];
        EXPECT_NE(entry, loaded->m_lineage[i]);
        EXPECT_EQ(entry->m_parent, loaded->m_lineage[i]);
        EXPECT_EQ(entry->m_instanceCount, 1u);
        // One hold is the loaded skeleton's own lineage, the other the private entry made from it.
        EXPECT_EQ(loaded->m_lineage[i]->m_instanceCount, 2u);
        EXPECT_EQ(entry->m_sequences, loaded->m_lineage[i]->m_sequences);
    }

    // Combining writes arrays of the copy's own; the reset frees them and shares the parent's again.
    copy->m_sequences = (ModelSequence*)MemAlloc(sizeof(ModelSequence), MEM_ZERO, __FILE__, __LINE__);
    // One array replaced in the copy and one in an entry make the reset work at both levels.
    copy->m_lineage[1]->m_bones = (ModelBone*)MemAlloc(sizeof(ModelBone), MEM_ZERO, __FILE__, __LINE__);
    // The reset must keep these entry objects and the instance counts; only the arrays change
    // back.
    ModelSkeleton* entries[2] = {copy->m_lineage[0], copy->m_lineage[1]};
    ModelSkeletonResetToParent(copy);
    EXPECT_EQ(copy->m_sequences, loaded->m_sequences);
    EXPECT_EQ(copy->m_parent, loaded);
    EXPECT_EQ(loaded->m_instanceCount, 1u);
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(copy->m_lineage[i], entries[i]);
        EXPECT_EQ(entries[i]->m_bones, loaded->m_lineage[i]->m_bones);
        EXPECT_EQ(entries[i]->m_parent, loaded->m_lineage[i]);
        EXPECT_EQ(entries[i]->m_instanceCount, 1u);
        EXPECT_EQ(loaded->m_lineage[i]->m_instanceCount, 2u);
    }

    // Freeing a copy that shares everything frees none of the parent's arrays.
    ModelFileDataDestroy(copy);
    // Reading the arrays after the copy is gone shows that the parent still has them.
    EXPECT_EQ(loaded->m_instanceCount, 0u);
    EXPECT_EQ(loaded->m_sequences[0].id, 1u);
    EXPECT_EQ(loaded->m_bones[0].flags, 0u);
}

} // namespace
