// Debug views on the recording device: the flat display mode's colours and leaving it, skin colours, hulls from
// planes, collision paths, and the effect model types with their data and without.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Model/ModelInstanceTest.h"

namespace {

using IModel::ModelCollisionPathGeosets;
using IModel::ModelHullFromPlanes;
using IModel::ModelSkinColourGeoset;

// The drawn fixture's own geosets count towards the total, so the loop adds only what is lacking.
// Cloths are appended to whatever the fixture already holds.
FixtureModel PartsModel(unsigned geosets, unsigned cloths) {
    FixtureModel file = DrawnModel();
    while (file.geometry.geosets.size() < geosets)
        file.geometry.geosets.push_back(FixtureFan(1));
    for (unsigned i = 0; i < cloths; ++i)
        file.geometry.cloths.push_back(FixtureCloth(4, 1));
    return file;
}

// Reads the graphics model's submodel array directly, so the index must lie within the submodels
// the model was built with.
uint32_t SubmodelColor(HModel model, unsigned index) {
    return IGrModelResolve(IModel::Resolve(model)->m_grModel)->m_submodel[index].color;
}

// The reference points into the geoset, so it must not be used after the handle is closed.
const GrGeosetData& Data(HGrGeoset geoset) {
    return *IGrGeosetResolve(geoset)->m_data;
}

// Relies on the position being the first member of the vertex. Stepping by the geoset's own stride
// lets one helper serve every vertex layout used here.
Vec3 VertexAt(HGrGeoset geoset, unsigned v) {
    const GrGeosetData& data = Data(geoset);
    Vec3 p;
    MemCopy(&p, data.vertex.Ptr() + v * data.stride, sizeof p);
    return p;
}

class ModelDebugTest : public ModelInstanceTest {};

TEST_F(ModelDebugTest, FlatModeColoursEveryPartByTheirCountAndLeavingItRestoresTheTint) {
    // One colour is expected on all parts of a model, chosen by how many there are: 3 geosets with
    // 2 cloths are 5 submodels, all green, while 16 geosets turn all of them red.
    const struct {
        unsigned geosets, cloths;
        uint32_t color;
    } cases[] = {{3, 2, 0xFF00FF00}, {1, 0, 0xFFCCFFCC}, {8, 0, 0xFF99FF00}, {16, 0, 0xFFFF0000}};
    for (const auto& c : cases) {
        HModel model = Create(PartsModel(c.geosets, c.cloths), MODEL_FLAG_SHOWN);
        ASSERT_TRUE(ModelIsLoaded(model));
        ModelSetDisplayMode(model, 2);
        CModel* instance = Of(model);
        EXPECT_EQ(instance->m_mtls[0]->effectKey, MODEL_EFFECT_KEY_FLAT);
        EXPECT_NE(instance->m_flags & MODEL_FLAG_EFFECT_COLOUR, 0u);
        for (unsigned i = 0; i < c.geosets + c.cloths; ++i)
            EXPECT_EQ(SubmodelColor(model, i), c.color) << c.geosets << " geosets, submodel " << i;
        HandleClose(model);
    }

    HModel model = Create(PartsModel(3, 2), MODEL_FLAG_SHOWN);
    ModelSetDisplayMode(model, 2);
    // Goes to another debug mode rather than to 0, which shows that the flat mode's flag drops on
    // any way out and not just when debugging is switched off.
    ModelSetDisplayMode(model, 1);
    CModel* instance = Of(model);
    EXPECT_EQ(instance->m_mtls[0]->effectKey, MODEL_EFFECT_KEY_MIP_COLOURS);
    EXPECT_EQ(instance->m_flags & MODEL_FLAG_EFFECT_COLOUR, 0u) << "leaving the flat mode gives the colours back";
    ModelViewSet({0, -100, 0}, {0, 1, 0});
    TArray<HGrModel> list;
    ModelUpdate(model, 0, &list, 0);
    // Five submodels: 3 geosets and 2 cloths. The comparison follows an update, since the mode
    // change itself is only checked to clear the flag.
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(SubmodelColor(model, i), IModel::Tint(instance)) << i;
    ModelSetDisplayMode(model, 0);
    EXPECT_EQ(instance->m_mtls[0]->effectKey, MODEL_EFFECT_KEY_NONE);
    HandleClose(model);
}

TEST_F(ModelDebugTest, SkinColoursCountTheTransformsOfEachVertex) {
    struct Vertex {
        float position[3];
        uint32_t group;
    };
    // Each vertex sits in a group of its own, so each one shows the colour of a different
    // transform count.
    const Vertex vertices[4] = {{{0, 0, 0}, 0}, {{1, 0, 0}, 1}, {{0, 1, 0}, 2}, {{1, 1, 0}, 3}};
    // The counts split the bone list in order and must add up to its length: 1 + 2 + 3 + 4 = 10,
    // so group 2 owns bones 3, 4 and 5.
    const uint32_t bonesPerGroup[4] = {1, 2, 3, 4}, bones[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    // Zeroed first, so the fields that are not filled in below read as absent. The header only
    // points at the local arrays, which therefore have to outlive the call.
    ModelGeoHdr header = {};
    header.indexCount[0] = 6;
    header.indices[0] = indices;
    header.vertexCount = 4;
    header.fvf = GR_FVF_POSITION | GR_FVF_GROUP;
    header.stride = sizeof(Vertex);
    header.vertices = (const uint8_t*)vertices;
    header.groupCount = 4;
    header.bonesPerGroup = bonesPerGroup;
    header.boneCount = 10;
    header.bones = bones;
    HGrGeoset geoset = ModelSkinColourGeoset(header);
    const GrGeosetData& data = Data(geoset);
    ASSERT_EQ(data.vertexCount, 4u);
    // By transform count: one gives white, two red, three green and four blue.
    const uint32_t expected[4] = {0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // The colour follows the 16 bytes of the source vertex, 12 of position and 4 of group, hence
    // the offset of 16.
    for (unsigned v = 0; v < 4; ++v)
        EXPECT_EQ(ReadLe32(data.vertex.Ptr() + v * data.stride + 16), expected[v]) << v;
    EXPECT_EQ(data.groupCount, 4u);
    HandleClose(geoset);
}

TEST_F(ModelDebugTest, PlanesGiveAClosedHullOrNone) {
    // A plane is a unit normal and a distance, and the inside is where normal · p + distance <= 0.
    // The first one gives x - 10 <= 0 and the second -x - 10 <= 0, so together they keep x between
    // -10 and 10.
    const float cube[6][4] = {{1, 0, 0, -10},  {-1, 0, 0, -10}, {0, 1, 0, -10},
                              {0, -1, 0, -10}, {0, 0, 1, -10},  {0, 0, -1, -10}};
    HGrGeoset hull = ModelHullFromPlanes(6, cube);
    ASSERT_TRUE(hull);
    const GrGeosetData& data = Data(hull);
    EXPECT_EQ(data.index.Count(), 36u) << "6 quads of 2 triangles";
    // Four corners for each of the 6 faces: faces do not share vertices, otherwise a cube would
    // have 8.
    ASSERT_EQ(data.vertexCount, 24u);
    for (unsigned v = 0; v < 24; ++v) {
        Vec3 p = VertexAt(hull, v);
        // Every coordinate of a cube corner is 10 or -10. The tolerance allows for rounding where
        // planes are intersected.
        for (float c : {p.x, p.y, p.z})
            EXPECT_NEAR(std::fabs(c), 10, 1e-2) << v;
    }
    HandleClose(hull);

    // x + 10 <= 0 asks for x at most -10, and -x + 10 <= 0 for x at least 10.
    const float apart[2][4] = {{1, 0, 0, 10}, {-1, 0, 0, 10}};
    EXPECT_FALSE(ModelHullFromPlanes(2, apart)) << "two half-spaces that share nothing";
    // A normal of length 2 is refused, though the plane 2x = 10 would be a sensible one.
    const float notUnit[1][4] = {{2, 0, 0, -10}};
    EXPECT_FALSE(ModelHullFromPlanes(1, notUnit));
    const float zero[1][4] = {};
    EXPECT_FALSE(ModelHullFromPlanes(1, zero));
}

// A collision container of points {flags, kind, position} in a loose file, and a skeleton named by it.
struct PathPoint {
    uint8_t flags, kind;
    float x, y, z;
};
// Each point takes 16 bytes: a packed word and three floats stored as their bits. The caller owns
// the skeleton and ends it with ModelFileDataDestroy.
ModelSkeleton* PathFile(ModelFixtureWriter* writer, const char* name, const std::vector<PathPoint>& points) {
    FixtureBytes bytes;
    FixturePut32(&bytes, 2);
    FixturePut32(&bytes, (uint32_t)points.size());
    for (const PathPoint& p : points) {
        // Flags go to bits 8 to 15 and the kind to bits 16 to 23: an END point of kind 3 becomes
        // 0x30200.
        FixturePut32(&bytes, (uint32_t)p.flags << 8 | (uint32_t)p.kind << 16);
        for (float c : {p.x, p.y, p.z})
            FixturePut32(&bytes, std::bit_cast<uint32_t>(c));
    }
    std::u16string path =
        writer->WriteLoose(name, FixtureContainer(MODEL_FILE_TYPE, {{MODEL_CHUNK_COLLISION_SHAPES, bytes}}));
    return ModelSkeletonCreate(path.c_str());
}

TEST_F(ModelDebugTest, PolylinesGiveASegmentPerPairAndNodesASquare) {
    constexpr uint8_t NODE = 1, END = 2;
    // Points 0 to 2 form a polyline of kind 0 with two segments, point 3 is a node by itself, and
    // points 4 and 5 form a polyline of kind 3 with one segment.
    ModelSkeleton* skeleton = PathFile(&m_writer, "paths.mdl",
                                       {{0, 0, 0, 0, 0},
                                        {0, 0, 10, 0, 0},
                                        {END, 0, 10, 10, 0},
                                        {NODE, 0, 5, 5, 5},
                                        {0, 3, 0, 0, 0},
                                        {END, 3, 0, 20, 0}});
    // The upright form fills two geosets, kind 0 and the other kinds; the flat form adds a third
    // for nodes.
    HGrGeoset upright[2] = {}, flat[3] = {};
    ModelCollisionPathGeosets(skeleton, false, upright);
    ModelCollisionPathGeosets(skeleton, true, flat);
    ASSERT_TRUE(upright[0] && upright[1] && flat[0] && flat[1] && flat[2]);
    // Each segment is a quad of 2 triangles, so 2 * 2 * 3 = 12 indices.
    EXPECT_EQ(Data(upright[0]).index.Count(), 12u) << "two segments of kind 0";
    EXPECT_EQ(Data(upright[1]).index.Count(), 6u);
    EXPECT_EQ(Data(flat[2]).index.Count(), 6u) << "one square for the node";
    // Upright: 100 below and above for kind 0, 25 below for others. Flat: 10 and 5 to each side.
    EXPECT_EQ(VertexAt(upright[0], 0).z, -100);
    EXPECT_EQ(VertexAt(upright[0], 1).z, 100);
    EXPECT_EQ(VertexAt(upright[1], 0).z, -25);
    EXPECT_EQ(VertexAt(upright[1], 1).z, 0);
    // The first segment runs along x, so its width lies along y. The first vertex is on the right
    // of the direction of travel seen from above.
    EXPECT_EQ(VertexAt(flat[0], 0).y, -10);
    EXPECT_EQ(VertexAt(flat[0], 1).y, 10);
    // This segment runs along y, so its right side is towards positive x.
    EXPECT_EQ(VertexAt(flat[1], 0).x, 5);
    // The square reaches 20 to each side of the node at (5, 5): 5 - 20 = -15 here and 5 + 20 = 25
    // below.
    EXPECT_EQ(VertexAt(flat[2], 0).x, -15);
    EXPECT_EQ(VertexAt(flat[2], 3).y, 25);
    for (HGrGeoset g : {upright[0], upright[1], flat[0], flat[1], flat[2]})
        HandleClose(g);
    ModelFileDataDestroy(skeleton);

    // A polyline running past the last point is damaged data: logged, what came before is kept.
    CLogCapture log;
    // Points 0 and 1 are a complete polyline with one segment. Point 2 lacks the END flag and has
    // no successor.
    skeleton = PathFile(&m_writer, "broken.mdl", {{0, 0, 0, 0, 0}, {END, 0, 10, 0, 0}, {0, 0, 20, 0, 0}});
    ModelCollisionPathGeosets(skeleton, false, upright);
    ASSERT_TRUE(upright[0]);
    EXPECT_EQ(Data(upright[0]).index.Count(), 6u);
    // The array still holds the handle closed above, so a null here proves that the call writes
    // outputs it has no geometry for.
    EXPECT_FALSE(upright[1]);
    EXPECT_EQ(LinesWith(log.Lines(), u"collision path broken at point 2").size(), 1u);
    HandleClose(upright[0]);
    ModelFileDataDestroy(skeleton);
}

TEST_F(ModelDebugTest, EffectModelsShowWhatTheFileHas) {
    FixtureModel file = DrawnModel();
    file.solids = {6}; // six planes of zeros: they bound no hull
    // Columns are the debug type, whether a second graphics model appears, and the bone flag
    // expected. Types 5 and 6 are the ones that raise the flag.
    const struct {
        unsigned type;
        bool made;
        uint32_t bones;
    } cases[] = {{1, false, 0},
                 {2, false, 0},
                 {5, true, MODEL_FLAG_EFFECT_BONES},
                 {6, true, MODEL_FLAG_EFFECT_BONES},
                 {7, true, 0},
                 {8, true, 0},
                 {9, false, 0}};
    for (const auto& c : cases) {
        CLogCapture log;
        // A fresh model for each type keeps flags and effect models of one case out of the next.
        HModel model = Create(file, MODEL_FLAG_SHOWN);
        ModelSetDebugEffectModel(model, c.type);
        CModel* instance = Of(model);
        EXPECT_EQ(instance->m_grModel2 != nullptr, c.made) << "type " << c.type;
        EXPECT_EQ(instance->m_flags & MODEL_FLAG_EFFECT_BONES, c.bones) << "type " << c.type;
        if (c.type == 1) {
            EXPECT_EQ(LinesWith(log.Lines(), u"bounds no hull").size(), 1u);
        }
        // The update hands out the normal model first and the effect model after it, so the list
        // grows to 2.
        if (c.made) {
            ModelViewSet({0, -100, 0}, {0, 1, 0});
            TArray<HGrModel> list;
            ModelUpdate(model, 0, &list, 0);
            ASSERT_EQ(list.Count(), 2u) << "type " << c.type;
            EXPECT_EQ(list[1], instance->m_grModel2);
        }
        // Type 0 has to take away both the model and the flag, and must also work where no effect
        // model was made.
        ModelSetDebugEffectModel(model, 0);
        EXPECT_FALSE(instance->m_grModel2);
        EXPECT_EQ(instance->m_flags & MODEL_FLAG_EFFECT_BONES, 0u);
        HandleClose(model);
    }
}

} // namespace
