#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrTestModel.h"
#include "Support/LogCapture.h"
#include "Support/LogCount.h"

namespace {

constexpr uint32_t END = 0xFFFFFFFF;

// One geoset per submodel; each group lists the world transforms it averages.
using Groups = std::vector<std::vector<uint32_t>>;

class GrCombinerTest : public GrModelTestBase {
protected:
    // A geoset of format position + group, one vertex per group at x = group index.
    HGrGeoset Grouped(const Groups& groups) {
        std::vector<uint8_t> vertices(16 * groups.size());
        std::vector<uint32_t> counts;
        std::vector<uint32_t> list;
        for (size_t g = 0; g < groups.size(); ++g) {
            const float position[3] = {(float)g, 0, 0};
            const uint32_t group = (uint32_t)g;
            memcpy(&vertices[16 * g], position, 12);
            memcpy(&vertices[16 * g + 12], &group, 4);
            counts.push_back((uint32_t)groups[g].size());
            list.insert(list.end(), groups[g].begin(), groups[g].end());
        }
        const uint16_t indices[3] = {0, 0, 0};
        return Keep(GrGeosetCreateEx((unsigned)groups.size(), GR_FVF_POSITION | GR_FVF_GROUP, vertices.data(), 3,
                                     indices, (unsigned)groups.size(), counts.data(), (unsigned)list.size(),
                                     list.data(), 0));
    }
    HGrModel Combined(const std::vector<Groups>& submodels) {
        std::vector<HGrGeoset> geosets;
        std::vector<HGrMaterial> materials;
        for (const Groups& groups : submodels) {
            geosets.push_back(Grouped(groups));
            materials.push_back(Material(2));
        }
        HGrModel model =
            Keep(GrModelCreate((unsigned)geosets.size(), geosets.data(), materials.data(), nullptr, nullptr));
        GrModelSetFrustum(model);
        return model;
    }
    static GrCombiner& Of(HGrModel model) { return IGrModelResolve(model)->m_combiner; }
    // The combined matrix of a group slot, after a run.
    static const GrMatrix& Slot(HGrModel model, unsigned submodel, unsigned group) {
        unsigned count;
        const GrMatrix* groups;
        IGrModelGetSubmodelTransforms(IGrModelResolve(model), submodel, &count, &groups);
        EXPECT_LT(group, count);
        return groups[group];
    }
    void Translate(HGrModel model, unsigned index, float x) { Place(model, {x, 0, 0}, index); }
};

using GrCombinerDeathTest = GrCombinerTest;

std::vector<uint32_t> Words(const TArray<uint32_t>& array) {
    return std::vector<uint32_t>(array.Ptr(), array.Term());
}

} // namespace

// Each transform lives in the group with the fewest transforms that uses it (among equals the later slot); the
// instructions average the other groups, four sources first, and copy last.
TEST_F(GrCombinerTest, InstructionsAndSlots) {
    struct Case {
        const char* name;
        std::vector<Groups> submodels;
        unsigned range;
        std::vector<uint32_t> instructions;
        std::vector<uint32_t> worldToCombined;
    };
    const Case cases[] = {
        {"one group", {{{0}}}, 1, {END, END, END, END}, {0}},
        {"two groups of one transform", {{{0}, {0}}}, 2, {END, END, END, 0, 1, END}, {1}},
        {"average and direct", {{{0, 1}, {1}}}, 2, {END, END, 0, 0, 1, END, END}, {0, 1}},
        {"four transforms", {{{0, 1, 2, 3}}}, 1, {0, 0, 3, 2, 1, END, END, END, END}, {0, 3, 2, 1}},
        {"unused transforms get slots", {{{2}}}, 1, {END, END, END, END}, {2, 1, 0}},
        {"across submodels", {{{0, 1}}, {{1}, {0, 2, 1}}}, 3, {END, 2, 0, 2, 1, END, 0, 0, 1, END, END}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGrModel model = Combined(c.submodels);
        const GrCombiner& combiner = Of(model);
        EXPECT_EQ(combiner.m_groupOffset.Top(), c.range);
        EXPECT_EQ(Words(combiner.m_instructions), c.instructions);
        EXPECT_EQ(Words(combiner.m_worldToCombined), c.worldToCombined);
        EXPECT_EQ(combiner.m_combinedBound.Count(), c.range);
        // Every transform can be set, used or not.
        for (unsigned w = 0; w < combiner.m_worldToCombined.Count(); ++w)
            Translate(model, w, 1);
    }
}

// Groups average their transforms; every run starts from the transforms as set, never from an earlier average.
TEST_F(GrCombinerTest, AveragesStartFromTheTransformsAsSet) {
    HGrModel model = Combined({{{0, 1}, {1}}});
    Translate(model, 0, 2);
    Translate(model, 1, 4);
    EXPECT_EQ(Slot(model, 0, 0).m[0][3], 3.0f);
    EXPECT_EQ(Slot(model, 0, 1).m[0][3], 4.0f);
    Translate(model, 1, 6);
    EXPECT_EQ(Slot(model, 0, 0).m[0][3], 4.0f);
    // Transform 0 shares slot 0 with the average: reading it back gives it as set.
    GrModelLoadTransform(model, 0);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->m[0][3], 2.0f);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    // So does a geometry change.
    GrModelSetGeoset(model, 0, Grouped({{0, 1}, {1}}));
    EXPECT_EQ(IGrModelGetWorldTransform(IGrModelResolve(model), 0)->m[0][3], 2.0f);
    EXPECT_EQ(Slot(model, 0, 0).m[0][3], 4.0f);

    // Three and four sources scale by a third and a quarter.
    HGrModel wide = Combined({{{0, 1, 2}, {0, 1, 2, 3}}});
    for (unsigned w = 0; w < 4; ++w)
        Translate(wide, w, (float)(3 * w));
    EXPECT_EQ(Slot(wide, 0, 0).m[0][3], (0.0f + 3.0f + 6.0f) * 0.33333334f);
    EXPECT_EQ(Slot(wide, 0, 1).m[0][3], (0.0f + 3.0f + 6.0f + 9.0f) * 0.25f);
}

// World bounds follow the transforms: a translation moves the bound, a scale grows it.
TEST_F(GrCombinerTest, BoundsFollowTheTransforms) {
    HGrModel model = Combined({{{0}}, {{0}, {1}}});
    Translate(model, 0, 10);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, 3);
    GrModelSetTransform(model, 1);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModel* ptr = IGrModelResolve(model);
    unsigned count;
    const GrSphere* spheres;
    IGrModelGetBounds(ptr, &count, &spheres);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(ptr->m_submodel[0].worldBound.m_center.x, 10.0f);
    EXPECT_EQ(spheres[1].center.x, 10.0f);
    EXPECT_EQ(spheres[2].center.x, 3.0f); // vertex x = 1, scaled
    const GrBound& both = ptr->m_submodel[1].worldBound;
    EXPECT_LE(both.m_center.x - both.m_sphereRadius, 10.0f);
    EXPECT_GE(both.m_center.x + both.m_sphereRadius, 3.0f);
}

// Reach across the ground and height range over every bound with a radius; a point's zero-radius bound counts
// for nothing.
TEST_F(GrCombinerTest, ReachOverTheModelsBounds) {
    HGrModel near = Model(Triangle(), Material(2), {0, 0, 5});
    HGrModel far = Model(Triangle(), Material(2), {3, 4, -2});
    HGrModel point = Combined({{{0}}});
    Translate(point, 0, 100);
    // A bound of no radius: the model's bounds are up to date, so they stay as set here.
    unsigned count;
    const GrSphere* spheres;
    IGrModelGetBounds(IGrModelResolve(point), &count, &spheres);
    for (unsigned s = 0; s < count; ++s)
        const_cast<GrSphere*>(spheres)[s].radius = 0;
    // The triangle's sphere around its box centre, the origin; the runtime's square roots are off by
    // up to half a percent.
    float radius = std::sqrt(2.0f);
    const struct {
        std::vector<HGrModel> models;
        float reach, low, high;
    } cases[] = {
        {{near}, radius, 5 - radius, 5 + radius},
        {{near, far, point}, 5 + radius, -2 - radius, 5 + radius},
    };
    for (const auto& c : cases) {
        float reach, heights[2];
        GrModelsGetReach((unsigned)c.models.size(), c.models.data(), 0, 0, &reach, heights);
        EXPECT_NEAR(reach, c.reach, 0.03);
        EXPECT_NEAR(heights[0], c.low, 0.01);
        EXPECT_NEAR(heights[1], c.high, 0.01);
    }
    float reach, heights[2];
    GrModelsGetReach(1, &point, 0, 0, &reach, heights);
    EXPECT_EQ(reach, 0.0f);
    EXPECT_EQ(heights[0], INFINITY);
    EXPECT_EQ(heights[1], -INFINITY);
}

// A matrix with a translation of 1e6 or more, or an infinite row, becomes the identity; the first eight per
// process are logged.
TEST_F(GrCombinerTest, BadTransformsBecomeTheIdentity) {
    HGrModel model = Combined({{{0}}});
    GrModelSetTag(model, 0x7A);
    CLogCapture log;
    for (unsigned i = 0; i < 10; ++i) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{0, i % 2 ? 1e6f : -2e6f, 0});
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        EXPECT_EQ(IGrModelGetWorldTransform(IGrModelResolve(model), 0)->m[1][3], 0.0f);
    }
    unsigned headers = 0;
    for (const std::u16string& line : log.Lines())
        if (line.find(u"Bad transform (index 0) set on model 0x7a.") != std::u16string::npos) ++headers;
    EXPECT_EQ(headers, 8u);
    EXPECT_EQ(Slot(model, 0, 0).m[1][3], 0.0f);
}

// An instruction word outside the slots is logged with the words around it; the combiner is built again and
// keeps the transforms.
TEST_F(GrCombinerTest, InvalidInstructionRebuilds) {
    HGrModel model = Combined({{{0, 1}, {1}}});
    Translate(model, 0, 2);
    GrCombiner& combiner = Of(model);
    combiner.m_instructions[3] = 99;
    CLogCapture log;
    GrModel* ptr = IGrModelResolve(model);
    IGrModelUpdate(ptr);
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"2:GrCombiner: Invalid combine instruction at 2 of 7 for model 0x0");
    EXPECT_EQ(lines[1], u"2:GrCombiner: All instructions: ffffffff ffffffff 00000000 00000063 00000001 ffffffff "
                        u"ffffffff ");
    EXPECT_EQ(combiner.m_instructions[3], 0u);
    EXPECT_EQ(Slot(model, 0, 0).m[0][3], 1.0f); // (2 + 0) / 2 once it ran again
}

TEST_F(GrCombinerDeathTest, TooManyTransformsInAGroup) {
    EXPECT_DEATH(Combined({{{0, 1, 2, 3, 4}}}), "transformCount <= 4");
}
