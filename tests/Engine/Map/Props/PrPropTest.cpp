// The props object, its draw lists, the outline pass's simplification and numbering, the ray tests' early answers
// and the occlusion fade's timing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Map/MapVis.h"
#include "Engine/Map/Props/PrLocal.h"

namespace pr_prop_test {

// 32 x 32 cells of 1536 units.
constexpr float kRect[4] = {0, 0, 49152, 49152};

// Only position, flags and radius vary between the tests. The other values are fixed, so two
// records with the same model name differ in nothing else.
PropRecord Record(float x, float y, uint8_t flags = 0, float radius = 0) {
    return {0, {x, y, 0}, {0, 0, -1}, {0, 1, 0}, 1.0f, radius, flags, 0};
}

class PrPropTest : public ::testing::Test {
protected:
    // Every block counts as seen, as on a map's first frame.
    void SetUp() override {
        MapVisSetAllVisible();
        m_props = PrCreate(kRect);
    }
    void TearDown() override { PrDestroy(m_props); }
    IProps::Prop* Add(float x, float y, uint8_t flags = 0, float radius = 0) {
        // The index passed is the array's current count, so the first Add gets 0, the next 1, and
        // the tests can address props by plain numbers.
        return PrCreateProp(m_props, m_props->propArray.Count(), u"rock.mdl", Record(x, y, flags, radius));
    }
    // Counts occurrences instead of just searching, so a prop listed twice fails a test as surely
    // as one that is missing.
    static unsigned Count(const TArray<IProps::Prop*>& list, const IProps::Prop* prop) {
        unsigned n = 0;
        for (unsigned i = 0; i < list.Count(); ++i)
            n += list[i] == prop;
        return n;
    }
    Props* m_props = nullptr;
};

TEST(PrDetailTest, TheDetailSetsTheDrawDistanceOfLaterProps) {
    // Details 0 and 1 share one distance, 2 and 5 the other. The 5 checks that a detail above 2
    // gives the same distance as 2.
    struct Case {
        unsigned detail;
        float distance;
    } cases[] = {{0, 21504}, {1, 21504}, {2, 36864}, {5, 36864}};
    for (const Case& c : cases) {
        PrSetDetail(c.detail);
        // The props object is created after the detail is set, since the test is about objects
        // made later, not about ones that already exist.
        Props* props = PrCreate(kRect);
        EXPECT_EQ(PrGetDrawDistance(props), c.distance) << c.detail;
        PrDestroy(props);
    }
    // The detail is a global setting that outlives this test, so it is put back to 1 for the tests
    // that rely on the draw distance.
    PrSetDetail(1);
}

TEST_F(PrPropTest, RecordsSharePerModelDataAndEnterThePartition) {
    IProps::Prop* a = Add(1436, 100);
    IProps::Prop* b = Add(3000, 100, 0, 10);
    EXPECT_EQ(a->modelData, b->modelData);
    EXPECT_EQ(a->opacity, 1.0f);
    EXPECT_EQ(a->fadeDelay, 1.5f);
    // Radius 0 and bound 0: 200 units, which reach the next cell.
    EXPECT_EQ(a->entry.rect[0], 0);
    // The end of the cell range is exclusive. 1436 + 200 = 1636 lies past the cell border at 1536,
    // so the prop covers cells 0 and 1 and the end is 2.
    EXPECT_EQ(a->entry.rect[2], 2);
    // 3000 ± 10 stays between 1536 and 3072, so the record's own radius of 10 keeps this prop in
    // cell 1 alone.
    EXPECT_EQ(b->entry.rect[0], 1);
    EXPECT_EQ(b->entry.rect[2], 2);
    EXPECT_EQ(PrGetCount(m_props), 2u);
    // A prop with index 1 exists, yet the search for id 1 finds nothing: ids and array indices are
    // separate numbers, and -1 means no match.
    EXPECT_EQ(PrFindById(m_props, 1), -1);
    EXPECT_EQ(PrGetModelName(m_props, 0), nullptr);
    EXPECT_EQ(PrGetModel(m_props, 1), nullptr);
}

TEST_F(PrPropTest, AnAlwaysPropIsInBothListsOnceEveryFrame) {
    IProps::Prop* always = Add(48000, 48000, PROP_ALWAYS);
    IProps::Prop* near = Add(1200, 1200);
    IProps::Prop* far = Add(47000, 47000);
    EXPECT_EQ(always->entry.rect[2], 0) << "not in the partition";
    // The second pass repeats the same view to show that the lists are rebuilt each frame. If they
    // only grew, the counts would reach 2.
    for (unsigned frame = 0; frame < 2; ++frame) {
        // The range of 100000 is wide enough not to matter here. The far prop is about 65000 units
        // away diagonally and drops out by the draw distance instead.
        PrUpdate(m_props, {1000, 1000, -100}, {1100, 1100, 0}, 100000, true);
        for (const TArray<IProps::Prop*>* list : {&m_props->visible, &m_props->reflection}) {
            EXPECT_EQ(Count(*list, always), 1u);
            EXPECT_EQ(Count(*list, near), 1u);
            EXPECT_EQ(Count(*list, far), 0u);
        }
    }
    // The caller's range shortens the draw distance.
    PrUpdate(m_props, {20000, 20000, 0}, {20000, 20001, 0}, 100, true);
    EXPECT_EQ(Count(m_props->visible, near), 0u);
    EXPECT_EQ(Count(m_props->visible, always), 1u);
}

TEST_F(PrPropTest, ColoursAreSharedAndVisModesCycle) {
    Add(100, 100);
    Add(200, 200);
    const float grey[5] = {1, 1, 0, 1, 0.5f};
    const float red[5] = {1, 1, 0.5f, 1, 0.5f};
    PrSetColor(m_props, 0, grey);
    PrSetColor(m_props, 1, grey);
    // One new colour given to two props adds a single entry to the one already there, and both
    // props refer to it by index 1.
    EXPECT_EQ(m_props->colors.Count(), 2u);
    EXPECT_EQ(m_props->propArray[1]->colorIndex, 1u);
    PrSetColor(m_props, 1, red);
    // Red differs from grey in the third number only, which is enough to need an entry of its own.
    EXPECT_EQ(m_props->colors.Count(), 3u);
    EXPECT_EQ(m_props->visMode, 6u);
    // The mode starts at 6, so the first step already wraps to 0. The rest walks through all seven
    // values and wraps once more.
    const unsigned expected[] = {0, 1, 2, 3, 4, 5, 6, 0};
    for (unsigned mode : expected) {
        PrCycleVisMode(m_props);
        EXPECT_EQ(m_props->visMode, mode);
    }
}

// The two procedures do nothing and are never called by the test; they serve as distinct pointers
// to compare with the stored ones.
void VariantA(HGrTexture, uint32_t, bool) {}
void VariantB(HGrTexture, uint32_t, bool) {}

// Entries are found by parameter alone: a second procedure for a known parameter does not replace the first.
TEST_F(PrPropTest, VariantsAreSharedByParameter) {
    Add(100, 100);
    Add(200, 200);
    struct Case {
        unsigned prop;
        uint32_t parameter;
        PropVariantProc procedure;
        unsigned index, entries;
    } cases[] = {
        {0, 7, VariantA, 1, 2}, {1, 7, VariantB, 1, 2}, {1, 9, VariantB, 2, 3},
        {0, 0, nullptr, 0, 3},  {0, 9, VariantA, 2, 3},
    };
    // The cases run in order on the same props and build on each other: the entry count carries
    // over, and the fourth case returns prop 0 to entry 0 without removing entry 1.
    for (const Case& c : cases) {
        PrSetVariant(m_props, c.prop, c.parameter, c.procedure);
        EXPECT_EQ(m_props->propArray[c.prop]->variantIndex, c.index) << c.prop << " " << c.parameter;
        EXPECT_EQ(m_props->variants.Count(), c.entries) << c.prop << " " << c.parameter;
    }
    EXPECT_EQ(m_props->variants[1].procedure, VariantA);
    EXPECT_EQ(m_props->variants[2].procedure, VariantB);
}

TEST_F(PrPropTest, RayTestsWithoutModelsOrAtTinyDistances) {
    IProps::Prop* prop = Add(1000, 1000);
    prop->modelData->b0 = 50;
    prop->modelData->b1 = 100;
    prop->modelData->b2 = 0;
    // The distance goes in as the ray's limit and comes out as the hit distance. A limit of 0.05
    // ends long before the hit at 150.
    float distance = 0.05f;
    EXPECT_FALSE(PrIntersectBound(m_props, 0, {800, 1000, -50}, {1, 0, 0}, &distance));
    distance = 1000;
    ASSERT_TRUE(PrIntersectBound(m_props, 0, {800, 1000, -50}, {1, 0, 0}, &distance));
    // The ray starts at x = 800 and the prop stands at 1000 with b0 = 50, so the hit is expected
    // at 950, which is 150 units along.
    EXPECT_NEAR(distance, 150.0f, 0.5f);
    // The hit above overwrote the limit with 150, so it is set back before the next ray. That one
    // starts at z = -150, which is higher up because z grows downwards.
    distance = 1000;
    EXPECT_FALSE(PrIntersectBound(m_props, 0, {800, 1000, -150}, {1, 0, 0}, &distance)) << "above the cylinder";
    EXPECT_FALSE(PrIntersectProp(m_props, 0, {800, 1000, -50}, {1, 0, 0}, &distance)) << "never drawn";
    // The sevens are marks: a miss must still write 0 to both outputs, which a start value of 0
    // could not show.
    unsigned index = 7, layer = 7;
    distance = 1000;
    EXPECT_FALSE(PrIntersectRay(m_props, {800, 1000, -50}, {1, 0, 0}, &distance, &index, &layer));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(layer, 0u);
    // As with the sevens above, the 5 proves that a failed altitude query sets the height to 0 and
    // does not leave it alone.
    float height = 5;
    EXPECT_FALSE(PrQueryAltitude(m_props, 0, 0, {1000, 1000, 0}, 0, &height));
    EXPECT_EQ(height, 0.0f);
}

TEST_F(PrPropTest, TheFadeWaitsFadesAndComesBack) {
    IProps::Prop* prop = Add(1000, 1000);
    // One short occluding frame right after becoming opaque only shortens the delay.
    PrStepFade(prop, 0.1f, true);
    EXPECT_FLOAT_EQ(prop->fadeDelay, 1.4f);
    EXPECT_EQ(prop->opacity, 1.0f);
    // Puts back the 0.1 s used above, so that the timing below starts from the full delay.
    prop->fadeDelay = 1.5f;
    // Seconds of 0.05 s frames until the opacity reaches the value; it never passes 0.2 or 1.0.
    auto secondsUntil = [&](bool occluding, float opacity) {
        unsigned frames = 0;
        // The exact comparison works only because the fade stops precisely on 0.2 and 1.0. The
        // limit of 1000 frames, 50 seconds, ends the loop if it never gets there.
        while (prop->opacity != opacity && frames < 1000) {
            PrStepFade(prop, 0.05f, occluding);
            EXPECT_GE(prop->opacity, 0.2f);
            EXPECT_LE(prop->opacity, 1.0f);
            ++frames;
        }
        return 0.05f * (float)frames;
    };
    // A delay of 1.5 s, then 0.8 of opacity in 0.4 s. The tolerance is one frame of 0.05 s plus a
    // little for rounding.
    EXPECT_NEAR(secondsUntil(true, 0.2f), 1.5f + 0.4f, 0.051f);
    // This first clear frame belongs to the return but is not counted by the next measurement,
    // whose tolerance of one frame leaves room for it.
    EXPECT_TRUE(PrStepFade(prop, 0.05f, false) == false);
    EXPECT_NEAR(secondsUntil(false, 1.0f), 0.5f + 0.2f, 0.051f);
    // Once the prop is opaque again the long delay is back in place, ready for the next occlusion.
    EXPECT_EQ(prop->fadeDelay, 1.5f);
}

TEST_F(PrPropTest, OnlyTallFadingPropsOccludeAndNeverWithoutAView) {
    IProps::Prop* prop = Add(1000, 1000);
    prop->modelData->b0 = 50;
    prop->modelData->b1 = 36;
    PrUpdate(m_props, {1000, 500, -100}, {1000, 1500, -100}, 100000, true);
    EXPECT_FALSE(PrOccludes(m_props, prop)) << "b1 of 36";
    // With 200 the prop gets past the check that 36 failed, so the next refusal comes from the
    // missing graphics model.
    prop->modelData->b1 = 200;
    EXPECT_FALSE(PrOccludes(m_props, prop)) << "no graphics model hit";
    PrSetOccluderFade(m_props, false);
    EXPECT_TRUE(m_props->occluderFadeOff);
    // Sets up a fully faded prop by hand: 0.2 is the lowest opacity and 0.5 s the delay before it
    // returns.
    prop->opacity = 0.2f;
    prop->fadeDelay = 0.5f;
    // Switched off, the prop comes back to full opacity.
    for (unsigned i = 0; i < 10; ++i)
        PrStepFade(prop, 0.05f, PrOccludes(m_props, prop));
    EXPECT_EQ(prop->opacity, 1.0f);
    PrSetOccluderFade(m_props, true);
    // An eye on its target gives no direction: the frame skips the fade, nothing is logged as fatal.
    PrUpdate(m_props, {1000, 1000, 0}, {1000, 1000, 0}, 100000, false);
    EXPECT_TRUE(m_props->fadeSkipped);
    EXPECT_FALSE(PrOccludes(m_props, prop));
}

// Model outline vertices of one plane along x.
std::vector<PropOutlineVertex> Line(std::initializer_list<std::pair<float, float>> points, uint8_t plane = 1,
                                    uint8_t flags = 0) {
    std::vector<PropOutlineVertex> out;
    for (auto [x, y] : points)
        out.push_back({plane, flags, 0, 0, {x, y, 0}});
    return out;
}

unsigned EmittedCount(const std::vector<PropOutlineVertex>& vertices) {
    TArray<uint16_t> owners;
    // The state keeps a pointer to the owners array, so the array must live as long as the state
    // does.
    PropOutlineState state{0, 0, &owners, {}, {}, {}};
    PrAddModelOutline(&state, 0, (unsigned)vertices.size(), vertices.data(), {0, 0, 0}, 0, 1, 1);
    // Adds both lists, because vertices on plane 0 go to the ground points and the others to the
    // plane points. The result then holds for either kind.
    return state.planePoints.Count() + state.groundPoints.Count();
}

TEST(PrOutlineTest, NearCollinearVerticesMergeUnlessALineEnds) {
    EXPECT_EQ(EmittedCount(Line({{0, 0}, {10, 0}, {20, 0}})), 2u);
    EXPECT_EQ(EmittedCount(Line({{0, 0}, {10, 1.9f}, {20, 0}})), 2u);
    // The fast reciprocal square root puts a vertex exactly 2.0 off a hair inside; a little further it stays, on
    // either side.
    EXPECT_EQ(EmittedCount(Line({{0, 0}, {10, 2.01f}, {20, 0}})), 3u);
    // The sign of the offset must not matter: 2.01 to either side of the line from 0 to 20 keeps
    // the middle vertex.
    EXPECT_EQ(EmittedCount(Line({{0, 0}, {10, -2.01f}, {20, 0}})), 3u);
    std::vector<PropOutlineVertex> ends = Line({{0, 0}, {10, 0}, {20, 0}});
    ends[0].flags = PROP_LINE_END;
    // The end at the first vertex cuts the line before the other two, so the middle one now starts
    // a line and can't be merged.
    EXPECT_EQ(EmittedCount(ends), 3u);
    // The vertex after a line's end is emitted even on the same spot.
    std::vector<PropOutlineVertex> same = Line({{5, 5}, {5, 5}});
    same[0].flags = PROP_LINE_END;
    EXPECT_EQ(EmittedCount(same), 2u);
    EXPECT_EQ(EmittedCount(Line({{5, 5}, {5, 5}})), 1u);
}

TEST(PrOutlineTest, PlanesAndPortalsGetGlobalNumbers) {
    TArray<uint16_t> owners;
    PropOutlineState state{0, 0, &owners, {}, {}, {}};
    // Two vertices each on planes 1 and 2 and on the ground, plane 0. The third number is the
    // portal's key and the fourth its far plane: plane 2 leads to 1, the ground to 2.
    std::vector<PropOutlineVertex> model = {{1, 0, 0, 0, {0, 0, 0}},  {1, 2, 0, 0, {10, 0, 0}},
                                            {2, 0, 1, 1, {0, 10, 0}}, {2, 2, 0, 0, {10, 10, 0}},
                                            {0, 0, 1, 2, {20, 0, 0}}, {0, 2, 0, 0, {30, 0, 0}}};
    for (unsigned prop = 0; prop < 2; ++prop)
        PrAddModelOutline(&state, prop, (unsigned)model.size(), model.data(), {100.0f * prop, 0, 0}, 0, 1, 1);
    // One entry for the ground plus two planes for each of the two props: 1 + 2 × 2 = 5. Entry 0
    // stays with owner 0.
    ASSERT_EQ(owners.Count(), 5u);
    const uint16_t expected[] = {0, 0, 0, 1, 1};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(owners[i], expected[i]) << i;
    ASSERT_EQ(state.planePoints.Count(), 8u);
    EXPECT_EQ(state.planePoints[0].plane, 1u);
    EXPECT_EQ(state.planePoints[2].plane, 2u);
    // The second prop's planes follow the first prop's two, so its plane 1 becomes 3 and its plane
    // 2 becomes 4.
    EXPECT_EQ(state.planePoints[4].plane, 3u);
    EXPECT_EQ(state.planePoints[6].plane, 4u);
    // Portal keys continue after the first prop's; their far planes follow the plane base.
    EXPECT_EQ(state.planePoints[6].key, 2u);
    // The far plane is the model's plane 1 moved by the two planes of the first prop: 1 + 2 = 3.
    EXPECT_EQ(state.planePoints[6].pairMap, 3u);
    EXPECT_EQ(state.planePoints[6].flags, (uint32_t)PROP_LINE_PORTAL);
    ASSERT_EQ(state.groundPoints.Count(), 4u);
    EXPECT_EQ(state.groundPoints[2].pairMap, 4u);
    // The model's x of 20 plus the second prop's position of 100.
    EXPECT_EQ(state.groundPoints[2].x, 120.0f);
}

} // namespace pr_prop_test
