/*
 * Checks ModelExpandGeoset by expanding small packed geosets and reading the result back at fixed
 * byte offsets. GridGeoset builds one 8 by 8 grid and keeps the plain normals and texture
 * coordinates beside their packed form, so decoded vertices can be compared with the source.
 * Expand runs the expansion on serialized bytes and gathers the return value, the output and the
 * log lines. The tests cover which index levels are stored, the vertex layout and the refusal of
 * damaged input.
 */
#include <bit>
#include <cmath>
#include <random>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/ModelExpand.h"
#include "Engine/Model/ModelTest.h"

namespace {

constexpr unsigned SIDE = 8; // vertices per side of the grid

// A bumpy grid with tilted normals and one texture set whose coordinates cross integer parts.
struct GridGeoset {
    FixturePackedGeoset packed;
    std::vector<float> normals, texCoords;

    GridGeoset() {
        // The fixed seed gives the same heights, 0 to 0.99, on every run.
        std::mt19937 random(94);
        packed.positions.clear();
        for (unsigned y = 0; y < SIDE; ++y) {
            for (unsigned x = 0; x < SIDE; ++x) {
                packed.positions.insert(packed.positions.end(), {(float)x, (float)y, (float)(random() % 100) * 0.01f});
                float n[3] = {0.1f * (float)x - 0.35f, 0.05f * (float)y, 0};
                // x and y stay within 0.35, so their squares sum to at most 0.245 and the root is
                // taken of a positive number; the normal has unit length and points to negative z.
                n[2] = -std::sqrt(1 - n[0] * n[0] - n[1] * n[1]);
                normals.insert(normals.end(), n, n + 3);
                texCoords.insert(texCoords.end(), {(float)x * 0.4f - 1.2f, (float)y * 0.3f});
            }
        }
        packed.indices.clear();
        // The last row and column start no cell: 7 * 7 cells of two triangles give 294 indices.
        // Cell 0 is 0, 1, 8 and 1, 9, 8.
        for (unsigned y = 0; y + 1 < SIDE; ++y) {
            for (unsigned x = 0; x + 1 < SIDE; ++x) {
                auto v = (uint16_t)(y * SIDE + x);
                packed.indices.insert(packed.indices.end(), {v, (uint16_t)(v + 1), (uint16_t)(v + SIDE)});
                packed.indices.insert(packed.indices.end(),
                                      {(uint16_t)(v + 1), (uint16_t)(v + SIDE + 1), (uint16_t)(v + SIDE)});
            }
        }
        FixturePackAttributes(&packed, normals, 1, texCoords);
        packed.groupSizes = {SIDE * SIDE};
        packed.tailRecords = 2;
    }
};

struct Expanded {
    unsigned ok;
    FixtureBytes bytes;
    std::vector<std::u16string> log;
};

// Expands one serialized geoset. The capture is made first so that it is in place when the
// expansion logs, and on success the reader must stand exactly at the end of the input.
Expanded Expand(const FixtureBytes& packed, float target1, float target2, bool forceGroup = false) {
    CLogCapture log;
    Reader reader = {packed.data(), packed.data() + packed.size()};
    TArray<uint8_t> out;
    Expanded result;
    result.ok = ModelExpandGeoset(&reader, &out, forceGroup, target1, target2);
    if (result.ok) {
        EXPECT_EQ(reader.at, reader.end);
    }
    result.bytes.assign(out.Ptr(), out.Ptr() + out.Count());
    result.log = log.Lines();
    return result;
}

TEST(ModelExpandGeoset, DetailLevelsKeptOnlyBelowNinetyPercent) {
    GridGeoset grid;
    FixtureBytes packed = FixturePackedGeosetBytes(grid.packed);
    unsigned indices = (unsigned)grid.packed.indices.size();
    constexpr float KEEP_ALL = 1e-30f, REDUCE = 1e30f;
    struct Case {
        uint32_t flags;
        float target1, target2;
        bool level1, level2; // stored
    };
    // A target of 0 or KEEP_ALL stores no further level. Flag 0x2 stops level 1 while level 2 is
    // still stored; with 0x4 beside it level 2 is not stored either.
    const Case cases[] = {
        {0, KEEP_ALL, KEEP_ALL, false, false},     {0, 0, 0, false, false},
        {0, KEEP_ALL, REDUCE, false, true},        {0, REDUCE, KEEP_ALL, true, false},
        {0x2 | 0x4, REDUCE, REDUCE, false, false}, {0x2, REDUCE, REDUCE, false, true},
    };
    unsigned stride = GrFvfGetStride(GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.target1 << " " << c.target2);
        FixtureBytes flagged = packed;
        FixturePatch32(&flagged, 0, c.flags);
        Expanded e = Expand(flagged, c.target1, c.target2);
        ASSERT_EQ(e.ok, 1u);
        const uint8_t* head = e.bytes.data();
        uint32_t i0 = ReadLe32(head + 4), i1 = ReadLe32(head + 8), i2 = ReadLe32(head + 12);
        EXPECT_EQ(i0, indices);
        EXPECT_EQ(i1 != i0, c.level1);
        EXPECT_EQ(i2 != i1, c.level2);
        if (c.level1) {
            EXPECT_LT(i1, 0.9 * indices);
        }
        if (c.level2) {
            EXPECT_LT(i2, 0.9 * indices);
        }
        // A level that was not stored repeats the count before it and adds no list. With 294
        // indices and no reduced level this is 588 bytes, and the whole output 36 + 588 + 2048 +
        // 32 = 2704.
        size_t listBytes = 2 * (i0 + (i1 != i0 ? i1 : 0) + (i2 != i1 ? i2 : 0));
        EXPECT_EQ(e.bytes.size(), 36 + listBytes + SIDE * SIDE * stride + 4 + 4 + 24);
        for (size_t at = 36; at < 36 + listBytes; at += 2)
            ASSERT_LT(ReadLe16(head + at), SIDE * SIDE);
    }
}

TEST(ModelExpandGeoset, VerticesInterleaveTheDecodedStreams) {
    GridGeoset grid;
    grid.packed.material = 3;
    grid.packed.flags = 0x20;
    grid.packed.bonesPerGroup = {2};
    grid.packed.bones = {4, 7};
    Expanded e = Expand(FixturePackedGeosetBytes(grid.packed), 0, 0);
    ASSERT_EQ(e.ok, 1u);
    const uint8_t* head = e.bytes.data();
    EXPECT_EQ(ReadLe16(head), 3u);
    EXPECT_EQ(ReadLe16(head + 2), 1u);
    uint32_t format = ReadLe32(head + 20);
    EXPECT_EQ(format, MODEL_VERTEX_POSITION | MODEL_VERTEX_NORMAL | MODEL_VERTEX_TEXCOORD0);
    EXPECT_EQ(ReadLe32(head + 24), 1u);
    EXPECT_EQ(ReadLe32(head + 28), 2u);
    EXPECT_EQ(ReadLe32(head + 32), 2u);
    unsigned stride = 32;
    // Targets of 0 store level 0 alone, so the vertices begin at 36 + 588 = 624.
    const uint8_t* vertices = head + 36 + 2 * grid.packed.indices.size();
    for (unsigned v = 0; v < SIDE * SIDE; ++v) {
        SCOPED_TRACE(v);
        const uint8_t* vertex = vertices + stride * v;
        for (unsigned i = 0; i < 3; ++i) {
            // Positions come back exactly; normals and texture coordinates lose a little in
            // packing and get a tolerance.
            EXPECT_EQ(FloatAt(vertex + 4 * i), grid.packed.positions[3 * v + i]);
            EXPECT_NEAR(FloatAt(vertex + 12 + 4 * i), grid.normals[3 * v + i], 2e-4f);
        }
        EXPECT_NEAR(FloatAt(vertex + 24), grid.texCoords[2 * v], 1e-4f);
        EXPECT_NEAR(FloatAt(vertex + 28), grid.texCoords[2 * v + 1], 1e-4f);
    }
    // After the vertices come the group's bone count, its bones and two tail records of 12 bytes.
    const uint8_t* groups = vertices + stride * SIDE * SIDE;
    EXPECT_EQ(ReadLe32(groups), 2u);
    EXPECT_EQ(ReadLe32(groups + 4), 4u);
    EXPECT_EQ(ReadLe32(groups + 8), 7u);
    EXPECT_EQ(groups + 12 + 24, e.bytes.data() + e.bytes.size());
}

TEST(ModelExpandGeoset, DamagedGeosetsAreRefused) {
    GridGeoset grid;
    struct Case {
        const char* what;
        void (*change)(FixturePackedGeoset*);
    };
    const Case cases[] = {
        {"index past the vertices", [](FixturePackedGeoset* g) { g->indices[4] = SIDE * SIDE; }},
        {"no whole triangles", [](FixturePackedGeoset* g) { g->indices.pop_back(); }},
        {"no indices", [](FixturePackedGeoset* g) { g->indices.clear(); }},
        {"texture runs too short", [](FixturePackedGeoset* g) { g->uRuns.back() -= 1; }},
        {"nine texture sets", [](FixturePackedGeoset* g) { g->texCoordSets = 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy, so the changes do not add up.
        FixturePackedGeoset changed = grid.packed;
        c.change(&changed);
        Expanded e = Expand(FixturePackedGeosetBytes(changed), 1e30f, 1e30f);
        EXPECT_EQ(e.ok, 0u);
        EXPECT_EQ(LinesWith(e.log, u"2:Model expand: geoset").size(), 1u);
    }
    // A tail record that locks a vertex the geoset lacks.
    FixtureBytes packed = FixturePackedGeosetBytes(grid.packed);
    // The last 12 bytes are the second tail record; two 0xFF bytes make its first little-endian
    // field at least 65535, far past vertex 63.
    FixtureBytes locked = packed;
    locked[locked.size() - 12] = 0xFF;
    locked[locked.size() - 11] = 0xFF;
    EXPECT_EQ(Expand(locked, 1e30f, 1e30f).ok, 0u);
    // Cut anywhere, the geoset fails inside its bytes.
    for (size_t cut = 0; cut < packed.size(); cut += 7) {
        // Steps of 7 put the cut at changing offsets within the 4-byte fields, and cut 0 gives the
        // reader no bytes at all.
        FixtureBytes shorter(packed.begin(), packed.begin() + (long)cut);
        EXPECT_EQ(Expand(shorter, 0, 0).ok, 0u) << cut;
    }
}

} // namespace
