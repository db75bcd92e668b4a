/*
 * Checks dynasets, geometry that the back end fetches by id through the callback slots. One kind
 * is a subclass of CIGrDynaset that writes its vertices on request; the other is the GrDynaset
 * behind a handle, which the program fills by locking, writing and unlocking. For both, the back
 * end asks for the format and the counts, then has the data written into buffers of its own. The
 * fixture provides the callback table and the current frustum, whose id goes with each output
 * call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrTestDevice.h"
#include "Engine/Gr/GrTestLog.h"

namespace {

// An implementation of the interface as the model effects write one: several groups, its own vertices already
// placed by the group matrices, no indices of its own.
class TestDynaset : public CIGrDynaset {
public:
    TestDynaset(unsigned groupCount, const uint32_t* counts, unsigned listLength, const uint32_t* list)
        : CIGrDynaset(groupCount, counts, listLength, list) {}

    uint32_t GetVertexFvf() const override { return 0x1; }
    // Places three points, 12 bytes apart, with the first group's matrix, and sets transformed to
    // 1 to tell the caller that the positions need no further placing.
    void OutputVertices(unsigned vertexCount, void* vertices, uint32_t vertexFvf, unsigned indexCount,
                        uint16_t* indices, const GrMatrix* groups, const GrMatrix& view, unsigned* transformed,
                        unsigned renderFlags) override {
        EXPECT_EQ(vertexCount, 3u);
        EXPECT_EQ(vertexFvf, 0x1u);
        EXPECT_EQ(indexCount, 0u);
        EXPECT_EQ(indices, nullptr);
        // The pointers are kept to compare identity later, which shows that the caller's matrices
        // and the frustum's view arrive without being copied.
        seenGroups = groups;
        seenView = &view;
        seenFlags = renderFlags;
        for (unsigned i = 0; i < 3; ++i) {
            Vec3 point = {(float)i, 0, 0};
            GrMatrixTransformPoint(groups[0], &point, point);
            memcpy((uint8_t*)vertices + 12 * i, &point, 12);
        }
        *transformed = 1;
    }
    unsigned GetVertexCount() const override { return 3; }

    // Borrowed from the last output call and not owned; the matrices live only as long as the
    // caller's array.
    const GrMatrix* seenGroups = nullptr;
    const GrMatrix* seenView = nullptr;
    unsigned seenFlags = 0;
};

// Itanium C++ ABI: a pointer to a virtual member holds 1 + its byte offset in the virtual table.
template <typename Member> size_t VirtualSlot(Member member) {
    ptrdiff_t bits;
    static_assert(sizeof member >= sizeof bits);
    // Copies just the first word of the member pointer; the adjustment for the object address that
    // follows it plays no part in the slot.
    memcpy(&bits, &member, sizeof bits);
    return (size_t)(bits - 1) / sizeof(void*);
}

// The output hands on the view of the frustum it is drawn with.
class GrDynasetTest : public GrDeviceTestBase {
protected:
    const GrDdiCallbacks* slots = nullptr;
    CIGrFrustum* frustum = nullptr;

    // The base goes first because it sets up the device that the slots and the current frustum are
    // taken from.
    void SetUp() override {
        GrDeviceTestBase::SetUp();
        slots = Slots();
        frustum = GrFrustumGetCurrent();
    }
};

using GrDynasetDeathTest = GrDynasetTest;

} // namespace

// Adding, removing or moving a virtual method in CIGrDynaset shifts the slots after it, and code
// that relies on the positions would then call the wrong method.
TEST(GrDynaset, InterfaceOrderIsFixed) {
    // Slots 0 and 1 of the table are the two destructor entries.
    EXPECT_EQ(VirtualSlot(&CIGrDynaset::GetModelValue), 2u);
    EXPECT_EQ(VirtualSlot(&CIGrDynaset::GetVertexFvf), 3u);
    EXPECT_EQ(VirtualSlot(&CIGrDynaset::OutputVertices), 4u);
    EXPECT_EQ(VirtualSlot(&CIGrDynaset::GetIndexCount), 5u);
    EXPECT_EQ(VirtualSlot(&CIGrDynaset::GetVertexCount), 6u);
}

TEST_F(GrDynasetTest, ImplementationsAnswerThroughTheSlots) {
    // A list shorter than the groups is read only as far as it goes.
    const uint32_t counts[3] = {1, 2, 1};
    // Holds exactly one entry for three groups, so reading on for the other two would run past its
    // end; they get index 0.
    std::vector<uint32_t> list = {7};
    TestDynaset* dynaset = new (__FILE__, __LINE__) TestDynaset(3, counts, 1, list.data());
    // Takes the reference that the Release at the end gives back; the object must not be used
    // after that.
    dynaset->AddRef();
    EXPECT_EQ(dynaset->m_groupCount, 3u);
    EXPECT_EQ(std::vector<uint32_t>(dynaset->m_transformIndex.Ptr(), dynaset->m_transformIndex.Term()),
              (std::vector<uint32_t>{7, 0, 0}));
    // The count is one more than the highest index, here 7 + 1. The dynaset with index 3 in the
    // next test gives 4 in the same way.
    EXPECT_EQ(dynaset->m_transformCount, 8u);
    const uint32_t* groupCounts;
    const uint32_t* transforms;
    IGrDynasetGetGroupTransforms(dynaset, &groupCounts, &transforms);
    EXPECT_EQ(std::vector<uint32_t>(groupCounts, groupCounts + 3), (std::vector<uint32_t>{1, 2, 1}));
    EXPECT_EQ(dynaset->GetModelValue(), 0u);

    unsigned id = dynaset->m_id;
    EXPECT_EQ(slots->GrDdiDynasetGetFvf(id), 0x1u);
    EXPECT_EQ(slots->GrDdiDynasetGetIndexCount(id), 0u);
    EXPECT_EQ(slots->GrDdiDynasetGetVertexCount(id), 3u);
    GrMatrix groups[3];
    for (GrMatrix& matrix : groups)
        GrMatrixSetIdentity(&matrix);
    // Moves the first group by 4 along y, so the second point (1, 0, 0) comes out as (1, 4, 0),
    // found in floats 3 to 5.
    groups[0].m[1][3] = 4;
    float vertices[9];
    // Starts at a value that neither kind of dynaset reports, so the 1 must have been written.
    unsigned transformed = 7;
    slots->GrDdiDynasetOutput(3, vertices, 0x1, 0, nullptr, id, frustum->m_id, groups, &transformed, 0x2000);
    EXPECT_EQ(transformed, 1u);
    EXPECT_EQ(vertices[3], 1.0f);
    EXPECT_EQ(vertices[4], 4.0f);
    EXPECT_EQ(dynaset->seenGroups, groups);
    EXPECT_EQ(dynaset->seenView, GrFrustumGetView(frustum));
    EXPECT_EQ(dynaset->seenFlags, 0x2000u);

    // The bound reaches every group; one beyond the limit leaves none.
    IGrDynasetSetBound(dynaset, Vec3{-1, -2, -3}, Vec3{1, 2, 3});
    // One bound for each of the three groups. The box from -3 to 3 in z has its centre at 0 and an
    // extent of 3, half its length.
    GrBound bounds[3];
    IGrDynasetCopyBound(dynaset, bounds);
    for (const GrBound& bound : bounds) {
        EXPECT_EQ(bound.m_boxExtent.z, 3.0f);
        EXPECT_EQ(bound.m_center.x, 0.0f);
    }
    IGrDynasetSetBound(dynaset, Vec3{-2e6f, 0, 0}, Vec3{1, 1, 1});
    EXPECT_TRUE(IsZeroBound(dynaset->m_bound));
    dynaset->Release();
}

TEST_F(GrDynasetTest, LockFillUnlockAndOutput) {
    HGrDynaset handle = GrDynasetCreate(0x105, 3);
    GrDynaset* dynaset = static_cast<GrDynaset*>(
        IGrIdCheck(static_cast<GrIdObject*>(HandleGetObject(handle, GR_GEOMETRY_KEY)), DDI_ID_DYNASET));
    EXPECT_EQ(dynaset->m_groupCount, 1u);
    EXPECT_EQ(dynaset->m_transformIndex[0], 3u);
    EXPECT_EQ(dynaset->m_transformCount, 4u);
    EXPECT_TRUE(IsZeroBound(dynaset->m_bound));
    unsigned id = dynaset->m_id;

    // Three vertices of this format take 24 floats, 8 apiece. The lock also sets the vertex count
    // that the slots report later.
    float* vertices = (float*)GrDynasetLockVertices(handle, 3);
    EXPECT_TRUE(dynaset->m_verticesLocked);
    for (unsigned i = 0; i < 24; ++i)
        vertices[i] = (float)i;
    // The bound comes from the two corners passed here, not from the vertices: z from 0 to 6 puts
    // the centre at 3.
    GrDynasetUnlockVertices(handle, Vec3{0, 0, 0}, Vec3{2, 4, 6});
    EXPECT_FALSE(dynaset->m_verticesLocked);
    EXPECT_EQ(dynaset->m_bound.m_center.z, 3.0f);
    EXPECT_EQ(slots->GrDdiDynasetGetIndexCount(id), 0u);
    uint16_t* indices = GrDynasetLockIndices(handle, 3);
    EXPECT_TRUE(dynaset->m_indicesLocked);
    indices[0] = 2;
    indices[1] = 1;
    indices[2] = 0;
    GrDynasetUnlockIndices(handle);

    EXPECT_EQ(slots->GrDdiDynasetGetFvf(id), 0x105u);
    EXPECT_EQ(slots->GrDdiDynasetGetVertexCount(id), 3u);
    EXPECT_EQ(slots->GrDdiDynasetGetIndexCount(id), 3u);
    float out[24];
    uint16_t outIndices[3];
    unsigned transformed = 7;
    // The counts and the format repeat what the slots just reported, as the output requires. No
    // group matrices are needed, because the data is copied as stored and transformed is set to 0.
    slots->GrDdiDynasetOutput(3, out, 0x105, 3, outIndices, id, frustum->m_id, nullptr, &transformed, 0);
    EXPECT_EQ(transformed, 0u);
    // The pointer from the lock is still read after the unlock, which works because the array
    // stays where it is until it is replaced or freed.
    EXPECT_EQ(memcmp(out, vertices, sizeof out), 0);
    EXPECT_EQ(std::vector<uint16_t>(outIndices, outIndices + 3), (std::vector<uint16_t>{2, 1, 0}));

    // Refilling with fewer vertices keeps the array and its contents; a vertex beyond 1e6 clears the bound.
    EXPECT_EQ(GrDynasetLockVertices(handle, 2), vertices);
    // Float 15 is the last one of the second vertex, so both vertices that remain are checked up
    // to their end.
    EXPECT_EQ(vertices[15], 15.0f);
    GrDynasetUnlockVertices(handle, Vec3{0, 0, 0}, Vec3{2e6f, 0, 0});
    EXPECT_TRUE(IsZeroBound(dynaset->m_bound));
    EXPECT_EQ(slots->GrDdiDynasetGetVertexCount(id), 2u);

    // Count 0 frees the index array; locking again allocates it.
    GrDynasetSetIndices(handle, 0, nullptr);
    EXPECT_EQ(dynaset->m_index.Capacity(), 0u);
    EXPECT_EQ(slots->GrDdiDynasetGetIndexCount(id), 0u);
    GrDynasetLockIndices(handle, 6);
    GrDynasetUnlockIndices(handle);
    EXPECT_GE(dynaset->m_index.Capacity(), 6u);
    const uint16_t copy[3] = {4, 5, 6};
    // The count follows the three indices copied in, not the larger room left from the lock for
    // six.
    GrDynasetSetIndices(handle, 3, copy);
    EXPECT_EQ(dynaset->m_index[2], 6u);
    EXPECT_EQ(dynaset->m_index.Count(), 3u);
    HandleClose(handle);
}

TEST_F(GrDynasetDeathTest, Misuse) {
    // Sent to stderr once for the whole test, since the last check also matches a log line.
    GrTestLogToStderr();
    HGrDynaset handle = GrDynasetCreate(0x105, 0);
    unsigned id = static_cast<GrIdObject*>(HandleGetObject(handle, GR_GEOMETRY_KEY))->m_id;
    // Locked in the test process itself, so the child of the next check starts with the vertices
    // already locked. Locks and unlocks must alternate, for vertices and indices separately.
    GrDynasetLockVertices(handle, 1);
    EXPECT_DEATH(GrDynasetLockVertices(handle, 1), "!m_verticesLocked");
    GrDynasetUnlockVertices(handle, Vec3{0, 0, 0}, Vec3{0, 0, 0});
    EXPECT_DEATH(GrDynasetUnlockVertices(handle, Vec3{0, 0, 0}, Vec3{0, 0, 0}), "m_verticesLocked");
    EXPECT_DEATH(GrDynasetUnlockIndices(handle), "m_indicesLocked");
    GrDynasetLockIndices(handle, 3);
    EXPECT_DEATH(GrDynasetLockIndices(handle, 3), "!m_indicesLocked");
    GrDynasetUnlockIndices(handle);

    // Room for one vertex only. Each of the three calls below breaks one condition, and the check
    // has to fail before anything is copied, or the call for two vertices would write past this
    // buffer.
    float out[8];
    uint16_t indices[3];
    unsigned transformed;
    EXPECT_DEATH(slots->GrDdiDynasetOutput(1, out, 0x101, 3, indices, id, frustum->m_id, nullptr, &transformed, 0),
                 "vertexFvf == m_vertexFvf");
    EXPECT_DEATH(slots->GrDdiDynasetOutput(1, out, 0x105, 0, nullptr, id, frustum->m_id, nullptr, &transformed, 0),
                 "indexCount == m_index.Count\\(\\)");
    EXPECT_DEATH(slots->GrDdiDynasetOutput(2, out, 0x105, 3, indices, id, frustum->m_id, nullptr, &transformed, 0),
                 "vertexCount == m_vertexCount");
    const uint32_t zero[1] = {0};
    // A group must have at least one transform; a count of 0 already fails in the constructor.
    EXPECT_DEATH(TestDynaset(1, zero, 0, nullptr), "m_groupTransformCount\\[group\\]");
    HandleClose(handle);
    // The id was read while the handle was open. Closing the handle frees the object, so the
    // lookup now finds null.
    EXPECT_DEATH(slots->GrDdiDynasetGetFvf(id), "Dereferenced id object of type 2 is null.(.|\\n)*ptr");
}
