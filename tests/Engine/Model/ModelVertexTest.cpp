/*
 * Checks the vertex format helpers against hand-worked values: packed flags become an fvf, the fvf
 * gives stride and offsets, and those drive the interleaving of separate streams into one buffer.
 * The interleaving test reads its output back through the same offset functions, so it relies on
 * the layout that the first test pins by stride. Two further tests fix the limits of texture
 * coordinate equality and of the default impostor distance.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelVertex.h"

namespace {

TEST(ModelVertex, FormatsAndStrides) {
    // Position, group, normal, tangent, bitangent and two texture sets.
    EXPECT_EQ(ModelVertexToFvf(0x3037), 0x337u);
    // 12 bytes of position, 4 of group, 36 for the three direction vectors and 2 × 8 of texture
    // coordinates make 68.
    EXPECT_EQ(GrFvfGetStride(ModelVertexToFvf(0x3037)), 68u);

    struct Case {
        bool normal, tangent, bitangent, forceGroup;
        unsigned sets, groups;
        uint32_t fvf;
        unsigned stride;
    };
    const Case cases[] = {
        {true, false, false, false, 2, 1, 0x305, 40},
        {true, false, false, false, 2, 2, 0x307, 44}, // more than one group brings the group component
        {false, false, false, true, 0, 1, 0x003, 16},
        {true, true, true, false, 1, 1, 0x135, 56},
    };
    for (const Case& c : cases) {
        uint32_t flags;
        unsigned stride;
        ModelVertexGetGeosetFormat(c.normal, c.tangent, c.bitangent, c.forceGroup, c.sets, c.groups, &flags, &stride);
        EXPECT_EQ(ModelVertexToFvf(flags), c.fvf);
        EXPECT_EQ(stride, c.stride);
    }
}

TEST(ModelVertex, InterleavesEveryComponentAndAssignsGroupsInOrder) {
    constexpr unsigned VERTICES = 8;
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_TEXCOORDS(2);
    unsigned stride = GrFvfGetStride(fvf);
    std::vector<float> positions, normals, tangents, uv0, uv1;
    for (unsigned v = 0; v < VERTICES; ++v) {
        // The vertex number sits in x of the position, y of the normal and z of the tangent, so a
        // swapped stream or a shifted offset changes a checked value.
        positions.insert(positions.end(), {(float)v, 1, 2});
        normals.insert(normals.end(), {0, (float)v, 1});
        tangents.insert(tangents.end(), {1, 0, (float)v});
        uv0.insert(uv0.end(), {v * 0.5f, 0.25f});
        uv1.insert(uv1.end(), {0.75f, v * 0.125f});
    }
    // The sizes add up to 14 for 8 vertices: the last group is cut off at the vertex count and
    // covers vertices 4 to 7.
    const uint16_t groups[] = {2, 2, 10};
    ModelVertexStreams streams = {};
    streams.positions = positions.data();
    streams.normals = normals.data();
    streams.tangents = tangents.data();
    streams.texCoords[0] = uv0.data();
    streams.texCoords[1] = uv1.data();
    streams.groupCount = 3;
    streams.groupSizes = groups;
    // The non-zero fill makes a component that was never written differ from the expected zeros.
    std::vector<uint8_t> out(stride * VERTICES, 0xCD);
    ModelVertexInterleave(out.data(), fvf, stride, VERTICES, streams);

    const uint32_t expectedGroups[VERTICES] = {0, 0, 1, 1, 2, 2, 2, 2};
    for (unsigned v = 0; v < VERTICES; ++v) {
        const uint8_t* vertex = out.data() + v * stride;
        auto floatAt = [&](uint32_t bit, unsigned index) {
            float value;
            memcpy(&value, vertex + GrFvfGetOffset(fvf, bit) + 4 * index, sizeof value);
            return value;
        };
        uint32_t group;
        memcpy(&group, vertex + GrFvfGetOffset(fvf, GR_FVF_GROUP), sizeof group);
        EXPECT_EQ(group, expectedGroups[v]);
        EXPECT_EQ(floatAt(GR_FVF_POSITION, 0), (float)v);
        EXPECT_EQ(floatAt(GR_FVF_NORMAL, 1), (float)v);
        EXPECT_EQ(floatAt(GR_FVF_TANGENT, 2), (float)v);
        float uv[4];
        // One copy takes both pairs, which requires set 1 to follow set 0 directly: uv[3] is the
        // second value of set 1.
        memcpy(uv, vertex + GrFvfGetTexCoordOffset(fvf, 0), sizeof uv);
        EXPECT_EQ(uv[0], v * 0.5f);
        EXPECT_EQ(uv[3], v * 0.125f);
    }
}

TEST(ModelVertex, TexCoordsEqualWithinOne256th) {
    uint32_t fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(2);
    unsigned stride = GrFvfGetStride(fvf);
    struct Case {
        float delta;
        unsigned set;
        unsigned equal;
    };
    const Case cases[] = {
        {0.00390625f, 0, 1},  {0.00390625f, 1, 1}, {0.0039063f, 0, 0}, {0.0039063f, 1, 0}, // the second set counts too
        {-0.00390625f, 1, 1},
    };
    for (const Case& c : cases) {
        float a[10] = {9, 9, 9, 0.5f, 0.5f, 0.25f, 0.25f};
        float b[10];
        memcpy(b, a, sizeof a);
        // Three position floats come first, so set 0 changes index 4 and set 1 index 6. Their
        // bases, 0.5 and 0.25, take 1/256 without rounding, which puts the difference exactly on
        // the inclusive limit.
        b[3 + 2 * c.set + 1] += c.delta;
        EXPECT_EQ(ModelVertexTexCoordsEqual(fvf, stride, a, b), c.equal) << c.delta << " in set " << c.set;
    }
}

TEST(ModelVertex, DefaultImpostorDistanceIsClamped) {
    const float small[3] = {10, 10, 0};
    const float large[3] = {1200, 10, 0};
    const float standard[3] = {36, 72, 0};
    const float middle[3] = {300, 100, 0};
    EXPECT_EQ(ModelVertexDefaultImpostorDistance(small), 3000.0f);
    EXPECT_EQ(ModelVertexDefaultImpostorDistance(large), 16000.0f);
    EXPECT_EQ(ModelVertexDefaultImpostorDistance(standard), 3000.0f);
    // About 4072.6, between the limits of 3000 and 16000, so this case alone shows the unclamped
    // formula.
    EXPECT_EQ(ModelVertexDefaultImpostorDistance(middle), 600.0f * 5.2083335f / 0.767327f);
}

} // namespace
