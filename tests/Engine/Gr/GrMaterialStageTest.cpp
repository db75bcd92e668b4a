#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Gr/GrMaterialLocal.h"

namespace gr_material_stage_test {

namespace {

// A record as the builder writes it: colorOp, alphaOp, texFlags, texLayer.
struct Stage {
    uint32_t colorOp, alphaOp, texFlags;
    int32_t texLayer;
    bool operator==(const Stage&) const = default;
};
using Passes = std::vector<std::vector<Stage>>;

constexpr uint32_t END = GR_TEXOPS;

// Every pass of a layer list, asked in order as a back end asks, with the same room each time.
Passes Build(const std::vector<uint32_t>& ops, const std::vector<uint32_t>& flags, unsigned room) {
    Passes passes;
    std::vector<unsigned> counts;
    for (unsigned pass = 0; pass < 16; ++pass) {
        counts.push_back(room);
        std::vector<GrStageDef> stages(room);
        unsigned last = 0;
        if (!GrStageBuildPass((unsigned)ops.size(), ops.data(), flags.data(), pass, counts.data(), stages.data(),
                              &last)) {
            ADD_FAILURE() << "pass " << pass;
            break;
        }
        std::vector<Stage> records;
        for (unsigned i = 0; i < counts[pass]; ++i)
            records.push_back({stages[i].colorOp, stages[i].alphaOp, stages[i].texFlags, stages[i].texLayer});
        passes.push_back(records);
        if (last) break;
    }
    return passes;
}

} // namespace

TEST(GrMaterialStage, Passes) {
    struct Case {
        const char* name;
        std::vector<uint32_t> ops, flags;
        unsigned room;
        Passes expected;
    };
    const Case cases[] = {
        {"one load", {0}, {0}, 4, {{{0, 16, 0, 0}, {0, END, 0, -1}}}},
        {"load then add", {0, 3}, {0, 0}, 3, {{{0, 16, 0, 0}, {3, 16, 0, 1}, {0, END, 0, -1}}}},
        {"no room for the second",
         {0, 3},
         {0, 0},
         2,
         {{{0, 16, 0, 0}, {0, END, 0, -1}}, {{0, 16, 0, 1}, {3, END, 0, -1}}}},
        {"argument first", {0, 3}, {0, 0x1 | 0x8}, 4, {{{3, 16, 0x9, 1}, {3, 16, 0, 0}, {0, END, 0, -1}}}},
        {"three blends",
         {13, 13, 13},
         {0, 0, 0},
         2,
         {{{0, 16, 0, 0}, {13, END, 0, -1}}, {{0, 16, 0, 1}, {13, END, 0, -1}}, {{0, 16, 0, 2}, {13, END, 0, -1}}}},
        {"flag that ends a group",
         {0, 3},
         {0, 0x400000},
         4,
         {{{0, 16, 0, 0}, {0, END, 0, -1}}, {{0, 16, 0x400000, 1}, {3, END, 0x400000, -1}}}},
        // A layer that samples nothing and only brings its argument.
        {"identity", {0}, {GR_TEXFLAG_TEXTURE_IDENTITY | 0x1 | 0x8}, 4, {{{0, 16, 0x200009, -1}, {0, END, 0, -1}}}},
        // Operation 11 loads alpha with the first stage.
        {"alpha load", {11}, {0}, 4, {{{0, 0, 0, 0}, {11, END, 0, -1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Build(c.ops, c.flags, c.room), c.expected);
    }
}

TEST(GrMaterialStage, LayerChecks) {
    struct Case {
        std::vector<uint32_t> flags;
        bool ok;
    };
    const Case cases[] = {
        {{0x1 | 0x8}, true},
        {{0x1}, false},                         // an argument without a source
        {{0x8}, false},                         // a source without an argument
        {{0x1 | 0x8 | 0x20}, false},            // two colour sources
        {{GR_TEXFLAG_TEXTURE_IDENTITY}, false}, // nothing to apply
        {{GR_TEXFLAG_DXTL | 0x1 | 0x8}, false}, // DXTL is its own argument
        {{GR_TEXFLAG_DXTL, 0x2 | 0x10}, false}, // DXTL beside a constant
        {{GR_TEXFLAG_DXTL, 0x2 | 0x40}, true},  // beside a vertex colour
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        EXPECT_EQ(GrStageCheckLayers((unsigned)c.flags.size(), c.flags.data()) == nullptr, c.ok);
    }
}

} // namespace gr_material_stage_test
