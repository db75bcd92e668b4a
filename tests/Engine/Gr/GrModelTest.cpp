/*
 * Exercises models through their handle functions, then checks the outcome in the resolved GrModel
 * and in what the back-end slot functions report. The fixture supplies the triangles, materials
 * and placed models, along with the device and the command recorder. The tests cover a model's
 * state from creation through changes, cloning, new geometry and merging, and end with the misuse
 * that must stop the program. Many expectations concern storage itself, such as array sizes, sort
 * order and zero filling, because the back-end functions read those arrays by index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFrustum.h"
#include "Engine/Gr/GrMaterialLocal.h"
#include "Engine/Gr/GrTestLog.h"
#include "Engine/Gr/GrTestModel.h"
#include "Support/LogCount.h"

namespace {

using GrModelTest = GrModelTestBase;
using GrModelDeathTest = GrModelTest;

GrModel* Ptr(HGrModel model) {
    return IGrModelResolve(model);
}

// Compares bytes, so the flags word must match too. A -0 among the values would fail here even
// though it equals 0.
bool IsIdentity(const GrMatrix& matrix) {
    GrMatrix identity;
    GrMatrixSetIdentity(&identity);
    return !memcmp(&matrix, &identity, sizeof matrix);
}

// Returns the keys in stored order without sorting them, so that a test can see the order the
// model itself keeps.
std::vector<uint32_t> Keys(const GrSubmodel& submodel) {
    std::vector<uint32_t> keys;
    for (unsigned i = 0; i < submodel.constants.Count(); ++i)
        keys.push_back(submodel.constants[i].key);
    return keys;
}

} // namespace

TEST_F(GrModelTest, NewModelDefaults) {
    HGrGeoset triangles[2] = {Triangle(), Triangle()};
    HGrMaterial materials[2] = {Material(2), Material(2, 0xFF00FF00)};
    // The two null arrays stand for visibility and colours; the loop below checks what is used in
    // their place, visible and opaque white.
    HGrModel model = Keep(GrModelCreate(2, triangles, materials, nullptr, nullptr));
    GrModel* ptr = Ptr(model);
    ASSERT_EQ(ptr->m_submodel.Count(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        const GrSubmodel& submodel = ptr->m_submodel[i];
        EXPECT_EQ(submodel.modelId, ptr->GetId());
        EXPECT_EQ(submodel.index, i);
        EXPECT_EQ(submodel.visible, 1u);
        EXPECT_EQ(submodel.color, 0xFFFFFFFFu);
        // No transform or dynaset has been given yet, so both ids must hold the invalid marker and
        // not a number that could name a real object.
        EXPECT_EQ(submodel.frustumId, DDI_INVALID_ID);
        EXPECT_EQ(submodel.dynasetId, DDI_INVALID_ID);
        EXPECT_EQ(submodel.geosetId, IGrGeosetResolve(triangles[i])->GetId());
        EXPECT_EQ(submodel.material, IGrMaterialResolve(materials[i]));
    }
    EXPECT_EQ(ptr->m_tag, 0u);
    EXPECT_EQ(ptr->m_layer, 0u);
    // A model never given a transform is drawn where its geometry lies.
    EXPECT_TRUE(IsIdentity(*IGrModelGetWorldTransform(ptr, 0)));
    unsigned count;
    const GrMatrix* groups;
    // Asked about submodel 1, to show that later submodels also get a usable group transform
    // before any has been set.
    IGrModelGetSubmodelTransforms(ptr, 1, &count, &groups);
    ASSERT_EQ(count, 1u);
    EXPECT_TRUE(IsIdentity(groups[0]));

    // Both arrays run parallel to the submodels, one entry each: submodel 0 is hidden and submodel
    // 1 takes the second colour.
    const uint32_t visible[2] = {0, 1};
    const uint32_t colors[2] = {0x11223344, 0x55667788};
    HGrModel given = Keep(GrModelCreate(2, triangles, materials, visible, colors));
    EXPECT_EQ(Ptr(given)->m_submodel[0].visible, 0u);
    EXPECT_EQ(Ptr(given)->m_submodel[1].color, 0x55667788u);
    // The back end looks the tag up by model id. It reads 0 before the tag is set and must see the
    // new value straight afterwards.
    EXPECT_EQ(Slots()->GrDdiModelGetTag(Ptr(given)->GetId()), 0u);
    GrModelSetTag(given, 0x6D6F6465);
    EXPECT_EQ(Slots()->GrDdiModelGetTag(Ptr(given)->GetId()), 0x6D6F6465u);
}

TEST_F(GrModelTest, ColoursVisibilityAndConstants) {
    HGrGeoset triangles[2] = {Triangle(), Triangle()};
    HGrMaterial material = Material(2);
    HGrMaterial materials[2] = {material, material};
    const uint32_t colors[2] = {0x11223344, 0xFFFFFFFF};
    HGrModel model = Keep(GrModelCreate(2, triangles, materials, nullptr, colors));
    GrModel* ptr = Ptr(model);
    // Replaces only the top byte of each submodel's colour: 0x11223344 becomes 0x80223344.
    GrModelSetAlpha(model, 0x80);
    EXPECT_EQ(ptr->m_submodel[0].color, 0x80223344u);
    EXPECT_EQ(ptr->m_submodel[1].color, 0x80FFFFFFu);
    uint32_t red = 0xFFFF0000;
    // Replaces the whole colour of one submodel, alpha included, so the 0x80 set above gives way
    // to 0xFF there and stays on submodel 0.
    GrModelSetSubmodelColor(model, 1, &red);
    EXPECT_EQ(ptr->m_submodel[0].color, 0x80223344u);
    EXPECT_EQ(ptr->m_submodel[1].color, red);
    GrModelSetSubmodelVisible(model, 0, 0);
    EXPECT_EQ(ptr->m_submodel[0].visible, 0u);
    EXPECT_EQ(ptr->m_submodel[1].visible, 1u);

    // Kept sorted by key (unsigned); a key set again is replaced.
    const uint32_t values[4][4] = {{7, 7, 7, 7}, {3, 3, 3, 3}, {5, 5, 5, 5}, {9, 9, 9, 9}};
    // The keys go in as 7, 3, 0x80000005, 5, out of order on purpose. A signed comparison would
    // take 0x80000005 for a negative number and put it first.
    GrModelSetSubmodelConstant(model, 1, 7, values[0]);
    GrModelSetSubmodelConstant(model, 1, 3, values[1]);
    GrModelSetSubmodelConstant(model, 1, 0x80000005, values[2]);
    GrModelSetSubmodelConstant(model, 1, 5, values[2]);
    EXPECT_EQ(Keys(ptr->m_submodel[1]), (std::vector<uint32_t>{3, 5, 7, 0x80000005}));
    // Setting key 5 again must leave four entries, not five. Key 5 sits at index 1, where the new
    // value 9 is then found.
    GrModelSetSubmodelConstant(model, 1, 5, values[3]);
    EXPECT_EQ(Keys(ptr->m_submodel[1]), (std::vector<uint32_t>{3, 5, 7, 0x80000005}));
    EXPECT_EQ(ptr->m_submodel[1].constants[1].value[0], 9u);
    // Constants belong to one submodel: those set on submodel 1 must not appear on submodel 0.
    EXPECT_EQ(ptr->m_submodel[0].constants.Count(), 0u);
}

TEST_F(GrModelTest, MatrixArraysGrowWithZeros) {
    // Sized at creation for the materials' texture transforms, and cleared.
    uint32_t white = 0xFFFFFFFF;
    HGrTexture texture = Keep(GrTextureCreateSolid(&white));
    const uint32_t op = 0;
    const uint32_t flags = GR_TEXFLAG_TRANSFORM;
    // The highest transform index the material uses. The model needs entries 0 to 2, hence the
    // count of 3 below.
    const int32_t transform = 2;
    HGrMaterial transformed = Keep(GrMaterialCreate(1, &texture, &op, &flags, nullptr, &transform, 0, 2));
    HGrModel sized = Model(Triangle(), transformed, {0, 0, 10});
    const GrMatrix zero = {};
    ASSERT_EQ(Ptr(sized)->m_localTransforms.Count(), 3u);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(memcmp(&Ptr(sized)->m_localTransforms[i], &zero, sizeof zero), 0) << i;
    EXPECT_EQ(Ptr(sized)->m_perturbMatrices.Count(), 0u);

    HGrModel model = Model(Triangle(), Material(2), {0, 0, 10});
    GrModel* ptr = Ptr(model);
    EXPECT_EQ(ptr->m_localTransforms.Count(), 0u);
    // GrModelSetLocalTransform takes the matrix from the current texture transform, so the test
    // pushes one, changes it and pops it again, leaving the stack as it was.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Vec3{0.5f, 0.25f, 0});
    // Index 5 on an empty array grows it to six entries. The five that were skipped must be zero
    // bytes, not identities and not leftover memory.
    GrModelSetLocalTransform(model, 5);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    ASSERT_EQ(ptr->m_localTransforms.Count(), 6u);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(memcmp(&ptr->m_localTransforms[i], &zero, sizeof zero), 0) << i;
    EXPECT_EQ(ptr->m_localTransforms[5].m[0][3], 0.5f);

    GrTransformPush(GR_TRANSFORM_PERTURB);
    GrTransformScale(GR_TRANSFORM_PERTURB, Vec3{2, 3, 1});
    // The perturbation matrices are a separate array that grows in the same way: index 1 gives a
    // count of 2.
    GrModelSetPerturbMatrix(model, 1);
    GrTransformPop(GR_TRANSFORM_PERTURB, 1);
    ASSERT_EQ(ptr->m_perturbMatrices.Count(), 2u);

    // The back end reads them by stage: perturbation (m00, m10, m01, m11); texture transforms in 2-D form.
    const uint32_t stages[3] = {1, 0xFFFFFFFF, 0x101};
    const float* matrices;
    Slots()->GrDdiModelGetPerturbMatrices(ptr->GetId(), 3, stages, &matrices);
    EXPECT_EQ(std::vector<float>(matrices, matrices + 4), (std::vector<float>{2, 0, 0, 3}));
    EXPECT_EQ(std::vector<float>(matrices + 8, matrices + 12), (std::vector<float>{2, 0, 0, 3}));
    const uint32_t sets[1] = {5};
    const uint32_t flat[1] = {0};
    Slots()->GrDdiModelGetTextureTransforms(ptr->GetId(), 1, sets, flat, &matrices);
    // In this 2-D form the translation sits in the third row, at floats 8 and 9, so that (u, v, 1)
    // times the matrix gives (u + 0.5, v + 0.25). The usual 4x4 form would hold it at floats 12
    // and 13.
    EXPECT_EQ(std::vector<float>(matrices, matrices + 16),
              (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0.25f, 1, 0, 0, 0, 0, 1}));
}

TEST_F(GrModelTest, CloneStartsWithoutTagOrLayer) {
    HGrGeoset triangle = Triangle();
    HGrMaterial material = Material(2);
    HGrModel model = Model(triangle, material, {1, 2, 30});
    GrModelSetTag(model, 0x41424344);
    GrModelSetLayer(model, 7);
    uint32_t color = 0x12345678;
    GrModelSetColor(model, &color);
    GrModelSetVisible(model, 0);
    const uint32_t value[4] = {1, 2, 3, 4};
    GrModelSetSubmodelConstant(model, 0, 4, value);
    HGrModel clone = Keep(GrModelClone(model));
    GrModel* source = Ptr(model);
    GrModel* copy = Ptr(clone);
    EXPECT_NE(copy->GetId(), source->GetId());
    // Tag and layer return to 0, while colour, visibility, constants and placement carry over.
    // Code that clones a model has to set these two again if it needs them.
    EXPECT_EQ(copy->m_tag, 0u);
    EXPECT_EQ(copy->m_layer, 0u);
    EXPECT_EQ(copy->m_frustum, source->m_frustum);
    const GrSubmodel& submodel = copy->m_submodel[0];
    // The copied submodel must carry the clone's id; keeping the source's would tie its draws to
    // the wrong model.
    EXPECT_EQ(submodel.modelId, copy->GetId());
    EXPECT_EQ(submodel.color, color);
    EXPECT_EQ(submodel.visible, 0u);
    EXPECT_EQ(submodel.geoset, source->m_submodel[0].geoset);
    ASSERT_EQ(submodel.constants.Count(), 1u);
    // The constants are copied into storage of their own, so setting one on either model leaves
    // the other alone. The frustum and geoset are shared by pointer instead.
    EXPECT_NE(submodel.constants.Ptr(), source->m_submodel[0].constants.Ptr());
    EXPECT_EQ(IGrModelGetWorldTransform(copy, 0)->m[2][3], 30.0f);
    // The copy has references of its own: it outlives the source.
    HandleClose(model);
    // The handle is closed already, so it must leave the fixture's list or it would be closed a
    // second time. From here on, source must not be used either.
    handles.erase(std::find(handles.begin(), handles.end(), (void*)model));
    EXPECT_EQ(IGrGeosetGetIndexCount(submodel.geoset), 3u);
}

// New geometry keeps the world transforms it still uses, and the back ends hear that the model changed.
TEST_F(GrModelTest, SetGeosetKeepsTheTransforms) {
    HGrModel model = Model(Triangle(), Material(2), {4, 5, 6});
    // Makes the model's id known to this back end, which is the one that must later be told to
    // drop it.
    Slots()->GrDdiRegisterId(index, DDI_ID_MODEL, Ptr(model)->GetId());
    // Discards what creation recorded, so the commands examined below come from the geometry
    // change alone.
    recorder.Clear();
    GrModelSetGeoset(model, 0, Triangle());
    EXPECT_EQ(IGrModelGetWorldTransform(Ptr(model), 0)->m[0][3], 4.0f);
    unsigned count;
    const GrMatrix* groups;
    IGrModelGetSubmodelTransforms(Ptr(model), 0, &count, &groups);
    EXPECT_EQ(groups[0].m[1][3], 5.0f);
    GrDeviceFlush(device);
    std::vector<DdiRecord> retired = recorder.Records(DDI_CMD_DESTROY_ID);
    // Exactly one id is retired, the model's own, although the model itself lives on and keeps its
    // handle.
    ASSERT_EQ(retired.size(), 1u);
    EXPECT_EQ(retired[0].Word(12), Ptr(model)->GetId());
}

// Merged geosets: each placed by its world rows, texture set 0 mapped by its texture rows, set 1 generated.
TEST_F(GrModelTest, CreateExMergesGeosets) {
    // Two sources of three vertices each: vertices 0 to 2 of the merged geoset come from the first
    // and 3 to 5 from the second. The second source's indices therefore shift by 3.
    HGrGeoset sources[2] = {Triangle(), Triangle()};
    const float x[2][4] = {{1, 0, 0, 10}, {1, 0, 0, 20}};
    const float y[2][4] = {{0, 1, 0, 0}, {0, 1, 0, 5}};
    const float z[2][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    const float u[2][3] = {{1, 0, 0}, {1, 0, 0}};
    const float v[2][3] = {{0, 1, 0}, {0, 1, 0}};
    HGrModel model = Keep(GrModelCreateEx(2, sources, Material(2), x, y, z, u, v, 0x10));
    ASSERT_TRUE(model);
    const GrGeosetData* merged = Ptr(model)->m_submodel[0].geoset->m_data;
    EXPECT_EQ(merged->fvf, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2));
    EXPECT_EQ(merged->usedVertexCount, 6u);
    EXPECT_EQ(std::vector<uint16_t>(merged->index.Ptr(), merged->index.Term()),
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    // Reads one float of a vertex from the byte buffer, using memcpy because the bytes have no
    // float type. Counted in floats, position starts at 0, normal at 3, texture set 0 at 6 and set
    // 1 at 8.
    auto at = [&](unsigned vertex, unsigned floatIndex) {
        float value;
        memcpy(&value, merged->vertex.Ptr() + vertex * merged->stride + 4 * floatIndex, sizeof value);
        return value;
    };
    EXPECT_EQ(at(0, 0), 9.0f);  // -1 + 10
    EXPECT_EQ(at(4, 0), 20.0f); // 0 + 20
    EXPECT_EQ(at(4, 1), 6.0f);  // 1 + 5
    // Set 1 carries each geoset's world translation.
    EXPECT_EQ(at(0, 8), 10.0f);
    // Vertex 3 is the first of the second source, whose x and y rows end in 20 and 5.
    EXPECT_EQ(at(3, 8), 20.0f);
    EXPECT_EQ(at(3, 9), 5.0f);
}

// Indices are 16 bits: a merge past 65,536 vertices is refused, not wrapped onto other vertices.
TEST_F(GrModelTest, CreateExRefusesTooManyVertices) {
    // Each source fits 16-bit indices on its own, but together they have 80,000 vertices. Index
    // 39999 of the second would become 79999, which wraps to 14463, a vertex of the first.
    std::vector<float> vertices(3 * 40000, 0.0f);
    const uint16_t indices[3] = {0, 1, 39999};
    HGrGeoset big = Keep(GrGeosetCreate(40000, GR_FVF_POSITION, vertices.data(), 3, indices, 0));
    HGrGeoset sources[2] = {big, big};
    const float x[2][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}};
    const float y[2][4] = {{0, 1, 0, 0}, {0, 1, 0, 0}};
    const float z[2][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}};
    const float t[2][3] = {{1, 0, 0}, {1, 0, 0}};
    // Must exist before the call, since it counts the errors logged from then on. Refusal means a
    // null model and one logged error, not a fatal stop.
    CLogCount errors(LOG_TYPE_ERROR);
    EXPECT_EQ(GrModelCreateEx(2, sources, Material(2), x, y, z, t, t, 0), nullptr);
    EXPECT_EQ(errors.Count(), 1u);
}

TEST_F(GrModelDeathTest, Misuse) {
    // Death tests match their pattern against stderr only, so the log has to be sent there before
    // the first of them.
    GrTestLogToStderr();
    HGrGeoset triangle = Triangle();
    HGrMaterial material = Material(2);
    HGrModel model = Model(triangle, material, {0, 0, 10});
    EXPECT_DEATH(GrModelCreate(1, nullptr, &material, nullptr, nullptr), "geoset");
    EXPECT_DEATH(GrModelSetSubmodelVisible(model, 1, 0), "index < model->m_submodel.Count()");
    // The model has a single transform group, so 0 is the last valid index.
    EXPECT_DEATH(GrModelLoadTransform(model, 1), "index < model->m_combiner.m_worldToCombined.Count()");
    // The cast gets past the compiler. The key check at run time must still notice that the handle
    // belongs to a material.
    EXPECT_DEATH(GrModelSetTransform((HGrModel)material, 0), "accessKey");
    // Both calls run in the child process, so the cache reference taken there never exists in this
    // one.
    EXPECT_DEATH(
        {
            GrModelsAddCacheRef(1, &model);
            HandleClose(model);
        },
        "Model 0x0 closed while cached.*Model closed while cached");
    // No cache reference is held in this process, so a release would take the count below zero and
    // must stop the program.
    EXPECT_DEATH(GrModelsReleaseCacheRef(1, &model), "m_cachedCount");
}
