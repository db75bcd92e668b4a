/*
 * Exercises geosets both through their handles and through the resolved GrGeoset object: how
 * transform groups are laid out, whether memory is adopted or copied, what replacing the indices
 * does, and how several geosets are merged into shared buffers. The helpers at the top pack
 * vertices into raw bytes and copy internal arrays into vectors, so that expectations compare by
 * value. Tests on the device fixture also look through the driver callback table, to see what a
 * back end would get for an id. The last test runs misuse in child processes and matches the text
 * they print before they die.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTestDevice.h"
#include "Engine/Gr/GrTestLog.h"

namespace gr_geoset_test {

namespace {

// Vertices of format 0x3 (position, group) at x = 0, 1, 2 … with the given group indices.
std::vector<uint8_t> GroupedVertices(const std::vector<uint32_t>& groups) {
    // Each vertex takes 16 bytes, 12 of position and 4 of group index. Tests that pass the same
    // bytes as format 0x1 have them read with a stride of 12, so three vertices use 36 of the 48
    // bytes.
    std::vector<uint8_t> bytes(16 * groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        Vec3 position = {(float)i, 0, 0};
        memcpy(&bytes[16 * i], &position, 12);
        memcpy(&bytes[16 * i + 12], &groups[i], 4);
    }
    return bytes;
}

// Copies the stored transform list, so the result stays valid after the geoset is closed or its
// data block is replaced.
std::vector<uint32_t> Transforms(HGrGeoset handle) {
    GrGeoset* geoset = IGrGeosetResolve(handle);
    return std::vector<uint32_t>(geoset->m_data->transformIndex.Ptr(), geoset->m_data->transformIndex.Term());
}

// The getter hands out both arrays by pointer and gives no length; the number of counts is the
// group count.
std::vector<uint32_t> GroupCounts(HGrGeoset handle) {
    GrGeoset* geoset = IGrGeosetResolve(handle);
    const uint32_t* counts;
    const uint32_t* list;
    IGrGeosetGetGroupTransforms(geoset, &counts, &list);
    return std::vector<uint32_t>(counts, counts + IGrGeosetGetGroupCount(geoset));
}

// Resolves m_data afresh on each call, because GrGeosetSetIndices puts a new block in its place.
std::vector<uint32_t> GroupVertexCounts(HGrGeoset handle) {
    const GrGeosetData* data = IGrGeosetResolve(handle)->m_data;
    return std::vector<uint32_t>(data->groupVertexCount.Ptr(), data->groupVertexCount.Term());
}

// Goes through memcpy because a byte offset in a vertex need not be aligned for T. The caller must
// keep offset + sizeof(T) within the vector, as nothing here checks it.
template <typename T> T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    memcpy(&value, &bytes[offset], sizeof value);
    return value;
}

using GrGeosetTest = GrDeviceTestBase;
using GrGeosetDeathTest = GrGeosetTest;

const uint16_t TRIANGLE[3] = {0, 1, 2};

} // namespace

TEST(GrGeoset, TransformGroups) {
    std::vector<uint8_t> one = GroupedVertices({0, 0, 0});
    // The temporary vector lives until the end of this statement and flags 0 make the geoset copy,
    // so the pointer need not stay valid afterwards. Without group arguments the geoset still has
    // one group, which holds all three vertices and uses transform 0.
    HGrGeoset plain = GrGeosetCreate(3, 0x1, GroupedVertices({0, 0, 0}).data(), 3, TRIANGLE, 0);
    EXPECT_EQ(GroupCounts(plain), std::vector<uint32_t>{1});
    EXPECT_EQ(Transforms(plain), std::vector<uint32_t>{0});
    EXPECT_EQ(IGrGeosetGetTransformCount(IGrGeosetResolve(plain)), 1u);
    EXPECT_EQ(GroupVertexCounts(plain), std::vector<uint32_t>{3});
    HandleClose(plain);

    // Per-group vertex counts come from the group indices.
    std::vector<uint8_t> vertices = GroupedVertices({0, 0, 1, 1, 1, 2});
    // One count per group, and their sum is the length of the list: 1 + 2 + 1 = 4. Group 0 uses
    // transform 0, group 1 uses 1 and 2, group 2 uses 3.
    const uint32_t counts[3] = {1, 2, 1};
    const uint32_t list[4] = {0, 1, 2, 3};
    HGrGeoset grouped = GrGeosetCreateEx(6, 0x3, vertices.data(), 3, TRIANGLE, 3, counts, 4, list, 0);
    EXPECT_EQ(GroupCounts(grouped), (std::vector<uint32_t>{1, 2, 1}));
    EXPECT_EQ(IGrGeosetGetTransformCount(IGrGeosetResolve(grouped)), 4u);
    EXPECT_EQ(GroupVertexCounts(grouped), (std::vector<uint32_t>{2, 3, 1}));
    GrBound bounds[3];
    IGrGeosetCalcGroupBounds(IGrGeosetResolve(grouped), bounds);
    // x equals the vertex number, so the centres follow from the group ranges: vertices 0 and 1
    // give 0.5, vertices 2 to 4 give 3, and vertex 5 alone gives 5.
    EXPECT_EQ(bounds[0].m_center.x, 0.5f);
    EXPECT_EQ(bounds[1].m_center.x, 3.0f);
    EXPECT_EQ(bounds[2].m_center.x, 5.0f);
    HandleClose(grouped);

    // Without counts each group gets one transform, and without a list that transform is 0.
    HGrGeoset unlisted = GrGeosetCreateEx(6, 0x3, vertices.data(), 3, TRIANGLE, 3, nullptr, 0, nullptr, 0);
    EXPECT_EQ(GroupCounts(unlisted), (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(Transforms(unlisted), (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(IGrGeosetGetTransformCount(IGrGeosetResolve(unlisted)), 1u);
    HandleClose(unlisted);

    // A list shorter than the groups is read only as far as it goes (a heap block of one entry, so that a read
    // past it is caught) and filled up with 0.
    std::vector<uint32_t> shortList = {5};
    HGrGeoset shortened = GrGeosetCreateEx(6, 0x3, vertices.data(), 3, TRIANGLE, 3, nullptr, 1, shortList.data(), 0);
    EXPECT_EQ(Transforms(shortened), (std::vector<uint32_t>{5, 0, 0}));
    // The transform count is the highest index in the list plus one, here 5 + 1, and not the
    // number of entries.
    EXPECT_EQ(IGrGeosetGetTransformCount(IGrGeosetResolve(shortened)), 6u);
    HandleClose(shortened);

    // A group count of 0 is taken as one group, and a geoset may be made without indices.
    HGrGeoset noGroups = GrGeosetCreateEx(3, 0x1, one.data(), 0, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(IGrGeosetGetGroupCount(IGrGeosetResolve(noGroups)), 1u);
    HandleClose(noGroups);
}

TEST_F(GrGeosetTest, BlocksAreTakenOverOrCopied) {
    std::vector<uint8_t> source = GroupedVertices({0, 0, 0});
    // 36 bytes are three positions of format 0x1, and the 6 bytes below are three 16-bit indices.
    // Only bytes and addresses are compared, so it does not matter that the positions straddle the
    // group fields of the source.
    void* vertices = MemAlloc(36, 0, __FILE__, __LINE__);
    memcpy(vertices, source.data(), 36);
    uint16_t* indices = (uint16_t*)MemAlloc(6, 0, __FILE__, __LINE__);
    memcpy(indices, TRIANGLE, 6);
    // With the two flags the geoset becomes the owner of the blocks, so the test must not free
    // them. The second geoset copies from the same blocks and therefore has to be made while the
    // first is still open.
    HGrGeoset taken = GrGeosetCreate(3, 0x1, vertices, 3, indices, GR_GEOSET_TAKE_INDICES | GR_GEOSET_TAKE_VERTICES);
    HGrGeoset copied = GrGeosetCreate(3, 0x1, vertices, 3, indices, 0);
    const GrDdiCallbacks* slots = Slots();
    unsigned count;
    const void* data;
    uint32_t fvf;
    const uint16_t* list;
    unsigned used;
    slots->GrDdiGeosetGetData(IGrGeosetResolve(taken)->m_id, &count, &data, &fvf);
    slots->GrDdiGeosetGetInfo(IGrGeosetResolve(taken)->m_id, &count, &list, &used);
    EXPECT_EQ(data, vertices);
    EXPECT_EQ(list, indices);
    slots->GrDdiGeosetGetData(IGrGeosetResolve(copied)->m_id, &count, &data, &fvf);
    EXPECT_NE(data, vertices);
    EXPECT_EQ(memcmp(data, source.data(), 36), 0);
    EXPECT_EQ(fvf, 0x1u);
    HandleClose(taken);
    HandleClose(copied);
}

TEST_F(GrGeosetTest, NewIndicesCopyOnReplaceAndRetireTheId) {
    // Three groups of six vertices each, which begin at vertices 0, 6 and 12.
    std::vector<uint32_t> groups(18);
    for (unsigned i = 0; i < 18; ++i)
        groups[i] = i / 6;
    std::vector<uint8_t> vertices = GroupedVertices(groups);
    HGrGeoset handle = GrGeosetCreateEx(18, 0x3, vertices.data(), 3, TRIANGLE, 3, nullptr, 0, nullptr, 0);
    GrGeoset* geoset = IGrGeosetResolve(handle);
    unsigned id = geoset->m_id;
    const GrDdiCallbacks* slots = Slots();
    // Only a device that has registered an id is told of its retirement, so without this call no
    // destroy record would appear below.
    slots->GrDdiRegisterId(index, DDI_ID_GEOSET, id);
    const GrGeosetData* before = geoset->m_data;

    // The groups that begin at or below the used count stay.
    struct UsedCase {
        unsigned used;
        unsigned groups;
    };
    const uint16_t replacement[6] = {0, 2, 1, 3, 4, 5};
    // Used 10 keeps the groups that begin at 0 and 6, used 12 also the one at 12, and used 0 still
    // the first. Going from 10 back up to 12 and 18 works because the vertices beyond the used
    // count stay stored.
    for (UsedCase c : {UsedCase{10, 2}, UsedCase{12, 3}, UsedCase{0, 1}, UsedCase{18, 3}}) {
        SCOPED_TRACE(c.used);
        GrGeosetSetIndices(handle, 6, replacement, c.used, 0);
        EXPECT_EQ(IGrGeosetGetGroupCount(geoset), c.groups);
        // Each replacement is a new block, made while the old one still lives (a later one may reuse its memory).
        EXPECT_NE(geoset->m_data, before);
        before = geoset->m_data;
    }
    // The geoset goes on under the same id even though that id was retired on the device. The
    // records can be read only after the flush.
    EXPECT_EQ(geoset->m_id, id);
    GrDeviceFlush(device);
    std::vector<DdiRecord> retired = recorder.Records(DDI_CMD_DESTROY_ID);
    ASSERT_EQ(retired.size(), 1u); // the registration went with the first retirement
    EXPECT_EQ(retired[0].Word(8), DDI_ID_GEOSET);
    EXPECT_EQ(retired[0].Word(12), id);

    // GrDdiGeosetGetInfo gives the new indices with the used count, GrDdiGeosetGetData every stored vertex.
    GrGeosetSetIndices(handle, 6, replacement, 10, 0);
    unsigned indexCount, used, stored;
    const uint16_t* indices;
    const void* data;
    uint32_t fvf;
    slots->GrDdiGeosetGetInfo(id, &indexCount, &indices, &used);
    slots->GrDdiGeosetGetData(id, &stored, &data, &fvf);
    EXPECT_EQ(indexCount, 6u);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), std::vector<uint16_t>(replacement, replacement + 6));
    EXPECT_EQ(used, 10u);
    EXPECT_EQ(stored, 18u);
    EXPECT_EQ(memcmp(data, vertices.data(), vertices.size()), 0);

    // A copy keeps the source's used count under an id of its own, and leaves the source as it was.
    HGrGeoset copy = GrGeosetCreateFrom(handle, 3, TRIANGLE, 0);
    GrGeoset* copied = IGrGeosetResolve(copy);
    EXPECT_NE(copied->m_id, id);
    EXPECT_EQ(IGrGeosetGetVertexCount(copied), 10u);
    EXPECT_EQ(IGrGeosetGetGroupCount(copied), 2u);
    EXPECT_EQ(IGrGeosetGetIndexCount(copied), 3u);
    EXPECT_EQ(IGrGeosetGetIndexCount(geoset), 6u);
    HandleClose(copy);
    HandleClose(handle);
}

TEST(GrGeoset, AppendMergesUsedVerticesOnly) {
    // Geoset a: 0x105, three vertices. Geoset b: 0x101, four stored of which two are used, with set 0.
    std::vector<uint8_t> a(3 * 32, 0);
    for (unsigned i = 0; i < 3; ++i) {
        // Three floats of position, three of normal and two of texture set 0 make 32 bytes. Format
        // 0x101 below has no normal and so takes 20.
        const float vertex[8] = {(float)i, 0, 0, 0, 0, 1, 0.5f, 0.25f};
        memcpy(&a[32 * i], vertex, 32);
    }
    std::vector<uint8_t> b(4 * 20, 0);
    for (unsigned i = 0; i < 4; ++i) {
        const float vertex[5] = {0, (float)i, 0, 1, 1};
        memcpy(&b[20 * i], vertex, 20);
    }
    // This call returns the object itself instead of a handle, so the reference is given back with
    // Release at the end.
    GrGeoset* first = IGrGeosetCreate(3, 0x105, a.data(), 3, TRIANGLE, 0);
    HGrGeoset handle = GrGeosetCreate(4, 0x101, b.data(), 3, TRIANGLE, 0);
    GrGeoset* second = IGrGeosetResolve(handle);
    // The highest index is 1, so two used vertices are enough. The other two stay stored but must
    // not reach the merged buffer.
    const uint16_t reduced[3] = {1, 0, 1};
    GrGeosetSetIndices(handle, 3, reduced, 2, 0);

    GrMatrix world, texture;
    GrMatrixSetIdentity(&world);
    world.m[2][3] = 10;
    GrMatrixSetIdentity(&texture);
    texture.m[0][0] = 2;
    texture.flags = GR_MATRIX_SCALE;

    // 0x305: 40 bytes; room for the five used vertices and a sentinel one.
    std::vector<uint8_t> merged(6 * 40, 0xcd);
    std::vector<uint16_t> indices(7, 0xcdcd);
    unsigned vertexOffset = 0, indexOffset = 0;
    // Both offsets are read and advanced by each call. The first leaves them at 3 and 3; the
    // second writes its vertices from 3 on and adds 3 to its indices, so that 1, 0, 1 become 4, 3,
    // 4.
    IGrGeosetAppend(first, merged.data(), 0x305, indices.data(), &vertexOffset, &indexOffset, world, texture);
    IGrGeosetAppend(second, merged.data(), 0x305, indices.data(), &vertexOffset, &indexOffset, world, texture);
    EXPECT_EQ(vertexOffset, 5u);
    EXPECT_EQ(indexOffset, 6u);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 4, 3, 4, 0xcdcd}));
    for (unsigned at = 5 * 40; at < merged.size(); ++at)
        ASSERT_EQ(merged[at], 0xcd);
    EXPECT_EQ(At<float>(merged, 40 + 8), 10.0f);     // a's second vertex, moved along z
    EXPECT_EQ(At<float>(merged, 40 + 24), 1.0f);     // its set 0 u, scaled by 2
    EXPECT_EQ(At<float>(merged, 4 * 40 + 4), 1.0f);  // b's second vertex
    EXPECT_EQ(At<float>(merged, 4 * 40 + 12), 0.0f); // b had no normal
    EXPECT_EQ(At<float>(merged, 4 * 40 + 24), 2.0f); // set 0 u, scaled

    // Set 1 is filled or cleared only where the geoset lacks it; set 0 is b's own.
    IGrGeosetSetTexCoord(first, 1, &merged[0], 0x305, 40, 7, 8);
    IGrGeosetClearTexCoord(second, 1, &merged[3 * 40], 0x305, 40);
    IGrGeosetSetTexCoord(second, 0, &merged[3 * 40], 0x305, 40, 9, 9);
    EXPECT_EQ(At<float>(merged, 2 * 40 + 36), 8.0f);
    EXPECT_EQ(At<float>(merged, 4 * 40 + 32), 0.0f);
    EXPECT_EQ(At<float>(merged, 4 * 40 + 24), 2.0f);
    EXPECT_EQ(merged[5 * 40], 0xcd);
    first->Release();
    HandleClose(handle);
}

TEST_F(GrGeosetDeathTest, Misuse) {
    // EXPECT_DEATH matches only what the child process writes to stderr, so the log has to go
    // there for the message patterns below to be found.
    GrTestLogToStderr();
    std::vector<uint8_t> vertices = GroupedVertices({0, 1, 2});
    // The second group would have no transform at all, which is refused.
    const uint32_t zero[2] = {1, 0};
    EXPECT_DEATH(GrGeosetCreateEx(3, 0x3, vertices.data(), 0, nullptr, 2, nullptr, 0, nullptr, 0), "index < m_count");
    std::vector<uint8_t> twoGroups = GroupedVertices({0, 1});
    EXPECT_DEATH(GrGeosetCreateEx(2, 0x3, twoGroups.data(), 0, nullptr, 2, zero, 0, nullptr, 0),
                 "geo->groupTransformCount\\[group\\]");
    EXPECT_DEATH(GrGeosetCreateEx(3, 0x1, vertices.data(), 0, nullptr, 2, nullptr, 0, nullptr, 0),
                 "\\(groupCount <= 1\\) \\|\\| \\(vertexFvf & GR_FVF_GROUP\\)");
    EXPECT_DEATH(GrGeosetCreate(3, 0x4, vertices.data(), 0, nullptr, 0), "vertexFvf & GR_FVF_POSITION");
    EXPECT_DEATH(GrGeosetSetIndices(nullptr, 3, TRIANGLE, 3, 0), "ptr");
    EXPECT_DEATH(GrGeosetCreateFrom(nullptr, 3, TRIANGLE, 0), "sourcePtr");
    // A handed-over block smaller than its data.
    EXPECT_DEATH(GrGeosetCreate(100, 0x1, MemAlloc(12, 0, __FILE__, __LINE__), 0, nullptr, GR_GEOSET_TAKE_VERTICES),
                 "m_alloc >= m_count");

    // The back end naming a geoset that is gone, or a dynaset handle where a geoset belongs.
    HGrGeoset geoset = GrGeosetCreate(3, 0x1, vertices.data(), 3, TRIANGLE, 0);
    // The id has to be read before the handle is closed, since the object is gone afterwards.
    unsigned id = IGrGeosetResolve(geoset)->m_id;
    HandleClose(geoset);
    unsigned count;
    const uint16_t* indices;
    unsigned used;
    EXPECT_DEATH(Slots()->GrDdiGeosetGetInfo(id, &count, &indices, &used),
                 "Dereferenced id object of type 4 is null.(.|\\n)*ptr");
    HGrDynaset dynaset = GrDynasetCreate(0x1, 0);
    // The cast satisfies the compiler, so the mismatch is found by the type stored in the object:
    // 4 for a geoset, 2 for a dynaset.
    EXPECT_DEATH(GrGeosetSetIndices((HGrGeoset)dynaset, 3, TRIANGLE, 3, 0),
                 "Unexpected type on id object.  Expected 4, got 2.");
    HandleClose(dynaset);
}

} // namespace gr_geoset_test
