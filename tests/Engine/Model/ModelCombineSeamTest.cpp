/*
 * Builds small geosets in memory, gathers them into combos, runs the vertex combine and reads the
 * result back. TestGeoset packs vertices, groups and seam records into the bytes its header points
 * at; Combo adds such headers to the fixture's set. Combine then welds and reorders the vertices
 * of the whole set and marks the transforms in use, so the combos have to be added before it. Out
 * and Ids decode a combined vertex and the bones of its group, and the geoset stage works on the
 * set that Combine leaves behind.
 */
#include <cstring>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelCombineLocal.h"
#include "Engine/Model/ModelLocal.h"
#include "Engine/Model/ModelTest.h"

namespace ModelCombineSeamTests {

constexpr uint32_t FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
// Position 12 bytes, group 4, normal 12 and texture coordinates 8; the constructor and Out both
// rely on these offsets.
constexpr unsigned STRIDE = 36;

struct TestVertex {
    float position[3];
    uint32_t group;
    float normal[3];
    float uv[2];
    uint32_t seamKeys[2] = {0, 0}; // a seam vertex when not 0
};

// A geoset of the vertices (one triangle list over them) and the groups, each a list of bones.
struct TestGeoset {
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    std::vector<uint32_t> bonesPerGroup, bones;
    std::vector<uint8_t> seams;
    // Points into the vectors above, so this object must outlive every use of the header, and a
    // copy of the object would still point at the original's data.
    ModelGeoHdr hdr = {};

    TestGeoset(const std::vector<TestVertex>& list, const std::vector<std::vector<uint32_t>>& groups) {
        for (const TestVertex& v : list) {
            uint8_t bytes[STRIDE];
            std::memcpy(bytes, v.position, 12);
            std::memcpy(bytes + 12, &v.group, 4);
            std::memcpy(bytes + 16, v.normal, 12);
            std::memcpy(bytes + 28, v.uv, 8);
            vertices.insert(vertices.end(), bytes, bytes + STRIDE);
            // Only the first key decides whether a record is written. A record is three
            // little-endian words, the vertex index and both keys: vertex 1 with keys {7, 8} gives
            // 1, 7, 8. The index is read from the size of the index list, so this has to come
            // before the vertex's own index is pushed.
            if (v.seamKeys[0]) {
                for (uint32_t word : {(uint32_t)indices.size(), v.seamKeys[0], v.seamKeys[1]})
                    for (unsigned i = 0; i < 4; ++i)
                        seams.push_back((uint8_t)(word >> (8 * i)));
            }
            indices.push_back((uint16_t)indices.size());
        }
        for (const auto& group : groups) {
            bonesPerGroup.push_back((uint32_t)group.size());
            bones.insert(bones.end(), group.begin(), group.end());
        }
        hdr.vertexCount = (uint32_t)list.size();
        hdr.fvf = FVF;
        hdr.stride = STRIDE;
        // The pointers are taken only now that the vectors are complete, because growing them
        // could move their storage.
        hdr.vertices = vertices.data();
        // All three levels share one index list.
        for (unsigned level = 0; level < 3; ++level) {
            hdr.indexCount[level] = (uint32_t)indices.size();
            hdr.indices[level] = indices.data();
        }
        hdr.groupCount = (uint32_t)groups.size();
        hdr.bonesPerGroup = bonesPerGroup.data();
        hdr.boneCount = (uint32_t)bones.size();
        hdr.bones = bones.data();
        // Each seam record takes 12 bytes.
        hdr.tailCount = (uint32_t)seams.size() / 12;
        hdr.tail = seams.data();
    }
};

class ModelCombineSeamTest : public ::testing::Test {
protected:
    void TearDown() override { ModelComboSetFree(&m_set); }

    // Bypasses the material lookup: the caller's list alone decides which geosets share a combo.
    // The set is initialised with the first combo, so a test must call this at least once before
    // TearDown frees the set.
    ModelCombo* Combo(std::vector<TestGeoset*> geosets) {
        auto* combo = new (MemAlloc(sizeof(ModelCombo), MEM_ZERO, __FILE__, __LINE__)) ModelCombo;
        if (!m_set.combos.Count()) ModelComboSetInit(&m_set);
        m_set.byHash.Add(combo, m_set.combos.Count());
        m_set.combos.Add(combo);
        for (TestGeoset* geoset : geosets)
            EXPECT_TRUE(ModelComboAddGeoset(combo, &geoset->hdr));
        return combo;
    }
    void Combine() {
        // One byte per transform, cleared first so that a set byte can only come from this
        // combine. Bone numbers in these tests therefore have to stay below 16.
        m_used.SetCount(16);
        MemZero(m_used.Ptr(), 16);
        ModelCombineVertices(&m_set, &m_used);
    }
    static TestVertex Out(const ModelCombo* combo, unsigned index) {
        TestVertex v;
        const uint8_t* at = combo->vertices.Ptr() + STRIDE * index;
        std::memcpy(v.position, at, 12);
        std::memcpy(&v.group, at + 12, 4);
        std::memcpy(v.normal, at + 16, 12);
        std::memcpy(v.uv, at + 28, 8);
        return v;
    }
    // A combined vertex names its group by output index, which need not be the group's place in
    // the list, hence the search. The result is empty when no group has that index.
    static std::vector<uint32_t> Ids(const ModelCombo* combo, uint32_t outputIndex) {
        for (unsigned g = 0; g < combo->groups.Count(); ++g)
            if (combo->groups[g]->outputIndex == (int32_t)outputIndex)
                return std::vector<uint32_t>(combo->groups[g]->ids, combo->groups[g]->ids + combo->groups[g]->count);
        return {};
    }

    ModelComboSet m_set;
    TArray<uint8_t> m_used;
};

// One combo: the two sides weld into one vertex at the first side's position and normal, whose group joins both
// sides' bones; in another combo the same keys give a vertex of its own at the same place.
TEST_F(ModelCombineSeamTest, SeamVerticesWeld) {
    // The second neck vertex and the first collar vertex carry the same keys. Their positions and
    // texture coordinates differ slightly, which shows that the weld does not need exact equality.
    TestGeoset neck({{{0, 0, 0}, 0, {0, 0, 1}, {0, 0}}, {{1, 0, 0}, 0, {0, 0, 1}, {0.5f, 0.5f}, {7, 8}}}, {{1, 2}});
    TestGeoset collar({{{1.01f, 0, 0}, 0, {0, 1, 0}, {0.5001f, 0.5f}, {7, 8}}, {{2, 0, 0}, 0, {0, 1, 0}, {1, 1}}},
                      {{2, 3}});
    TestGeoset other({{{1.02f, 0, 0}, 0, {1, 0, 0}, {0.5f, 0.5f}, {7, 8}}}, {{2, 3}});
    ModelCombo* combo = Combo({&neck, &collar});
    ModelCombo* second = Combo({&other});
    Combine();

    // Four vertices went in and two became one. In the joined index list the neck has entries 0
    // and 1 and the collar 2 and 3, so entries 1 and 2 are the two sides of the seam.
    EXPECT_EQ(combo->vertexCount, 3u);
    uint16_t welded = combo->indices[0][1];
    EXPECT_EQ(combo->indices[0][2], welded);
    TestVertex v = Out(combo, welded);
    EXPECT_EQ(v.position[0], 1.0f);
    EXPECT_EQ(v.normal[2], 1.0f);
    EXPECT_EQ(Ids(combo, v.group), (std::vector<uint32_t>{1, 2, 3}));
    ASSERT_EQ(second->vertexCount, 1u);
    TestVertex w = Out(second, 0);
    EXPECT_EQ(w.position[0], 1.0f);
    EXPECT_EQ(w.normal[2], 1.0f);
    // This geoset lists only bones 2 and 3; taking over the full group makes both combos' seam
    // vertices follow the same bones, so they stay together when the model moves.
    EXPECT_EQ(Ids(second, w.group), (std::vector<uint32_t>{1, 2, 3}));
}

// Only bones that vertices use count; past four the rest are dropped, logged once.
TEST_F(ModelCombineSeamTest, AWeldKeepsFourBones) {
    // The two sides name five bones between them, {1, 2, 3} and {4, 5}; the first four in order of
    // meeting stay and 5 is dropped.
    TestGeoset a({{{0, 0, 0}, 0, {0, 0, 1}, {0, 0}, {5, 6}}}, {{1, 2, 3}});
    TestGeoset b({{{0, 0, 0}, 0, {0, 0, 1}, {0, 0}, {5, 6}}, {{1, 0, 0}, 0, {0, 0, 1}, {1, 1}}}, {{4, 5}});
    ModelCombo* combo = Combo({&a, &b});
    CLogCapture log;
    Combine();
    EXPECT_EQ(LinesWith(log.Lines(), u"too many seam groups for combine").size(), 1u);
    EXPECT_EQ(Ids(combo, Out(combo, combo->indices[0][0]).group), (std::vector<uint32_t>{1, 2, 3, 4}));
}

// Vertices come out by group (in the order the groups were met), then by copy.
TEST_F(ModelCombineSeamTest, VerticesComeOutByGroup) {
    // The groups are met in the order of the geoset's group list, not of its vertices. Group 0
    // holds only the vertex at x 1, which comes out first; group 1 follows with x 0 and x 2 in
    // their old order.
    TestGeoset g(
        {{{0, 0, 0}, 1, {0, 0, 1}, {0, 0}}, {{1, 0, 0}, 0, {0, 0, 1}, {0, 0}}, {{2, 0, 0}, 1, {0, 0, 1}, {0, 0}}},
        {{1}, {2}});
    ModelCombo* combo = Combo({&g});
    Combine();
    ASSERT_EQ(combo->vertexCount, 3u);
    EXPECT_EQ(Out(combo, 0).position[0], 1.0f);
    EXPECT_EQ(Out(combo, 1).position[0], 0.0f);
    EXPECT_EQ(Out(combo, 2).position[0], 2.0f);
    // The first corner still means the vertex at x 0, which has moved to place 1.
    EXPECT_EQ(combo->indices[0][0], 1u);
    EXPECT_EQ(m_used[1] + m_used[2], 2);
}

// One geoset per combo with vertices, its transforms renumbered; the build makes its three levels.
TEST_F(ModelCombineSeamTest, CombosBecomeGeosets) {
    TestGeoset a(
        {{{0, 0, 0}, 0, {0, 0, 1}, {0, 0}}, {{1, 0, 0}, 0, {0, 0, 1}, {0, 0}}, {{2, 0, 0}, 0, {0, 0, 1}, {0, 0}}},
        {{3, 5}});
    TestGeoset b(
        {{{0, 0, 0}, 0, {0, 0, 1}, {0, 0}}, {{1, 0, 0}, 0, {0, 0, 1}, {0, 0}}, {{2, 0, 0}, 0, {0, 0, 1}, {0, 0}}},
        {{5}});
    Combo({&a});
    // The combos are not numbered by ModelComboNumber here, so the second gets its number by hand;
    // it comes back as the material index of its geoset.
    Combo({&b})->outputIndex = 1;
    Combine();
    // Indexed by old transform number: 3 becomes 0, 5 becomes 1 and the rest are -1, so the bones
    // {3, 5} must come out as {0, 1}.
    TArray<int32_t> remap;
    for (int32_t t = 0; t < 16; ++t)
        remap.Add(t == 3 ? 0 : t == 5 ? 1 : -1);
    ModelGeometry* output = ModelGeometryCreate(u"combined");
    ModelCombineGeosets(&m_set, remap, output);
    ASSERT_EQ(output->m_geoCount, 2u);
    const ModelGeoHdr& first = output->m_geoHdrs[0];
    EXPECT_EQ(first.vertexCount, 3u);
    EXPECT_EQ(std::vector<uint32_t>(first.bones, first.bones + first.boneCount), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(output->m_geoHdrs[1].materialIndex, 1u);
    EXPECT_EQ(output->m_geoHdrs[1].indexCount[1], 3u);
    IModel::BuildGeosets(output);
    // Two geosets of three levels each make six handles.
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_NE(output->m_geosets[i], nullptr) << i;
    ModelFileDataDestroy(output);
}

// 16-bit indices reach 65,536 vertices: a geoset that would take its combo past them is left out, logged.
TEST_F(ModelCombineSeamTest, ACombinedGeosetStaysWithin16BitIndices) {
    TestGeoset a({{{0, 0, 0}, 0, {0, 0, 1}, {0, 0}}}, {{1}});
    // Only the counts are raised; the data behind these headers is still one vertex, so this test
    // must not go on to Combine.
    ModelGeoHdr big = a.hdr, more = a.hdr;
    big.vertexCount = 40000;
    more.vertexCount = 25536;
    ModelCombo* combo = Combo({});
    CLogCapture log;
    EXPECT_TRUE(ModelComboAddGeoset(combo, &big));
    EXPECT_TRUE(ModelComboAddGeoset(combo, &more));
    // 40000 + 25536 is exactly 65536, whose highest index 65535 still fits in 16 bits. A single
    // vertex more is refused, and the combo's count stays as it was.
    EXPECT_FALSE(ModelComboAddGeoset(combo, &a.hdr));
    EXPECT_EQ(combo->vertexCount, 65536u);
    EXPECT_EQ(LinesWith(log.Lines(), u"past 65536").size(), 1u);
}

} // namespace ModelCombineSeamTests
