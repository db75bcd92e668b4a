#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "AgentView/AvTestWorld.h"
#include "Engine/Gr/Gles3/GlFixture.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTestGlDevice.h"
#include "Engine/Gr/GrTransform.h"

using namespace IAgentView;

namespace AvFootprintTest {

constexpr float kChunks = 20; // the map's side in chunks
constexpr unsigned kPicture = 128;

// A wide map whose ground slopes gently and whose surface the test picks.
class FootWorld : public AvTestWorld {
public:
    // gles: drawn by the OpenGL ES back end on a headless window.
    explicit FootWorld(bool gles = false) : AvTestWorld(gles ? GR_INTERFACE_D3D9 : GR_INTERFACE_GLES3) {
        if (gles) {
            HandleClose(device);
            device = GrTestCreateGlDevice(kPicture, kPicture);
        }
        Restart();
    }
    // The footprints start again on the device's current capabilities.
    void Restart() {
        AvFootprintShutdown();
        AvFootprintInit();
    }
    void GetRect(float rect[4]) override {
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = kChunks * FOOT_CHUNK;
    }
    uint32_t Surface(const AgentPoint&) override { return surface; }
    bool QueryAltitude(const AgentPoint& point, float, float* altitude, Vec3* normal) override {
        *altitude = 0.01f * point.position.x;
        *normal = {0, 0, -1};
        return true;
    }
    FootChunk* ChunkAt(float x, float y) {
        return s_av->footprints.chunks.Find((uint32_t)std::floor(x / FOOT_CHUNK) << 16 ^
                                            ((uint32_t)std::floor(y / FOOT_CHUNK) & 0xFFFF));
    }
    // One print facing along x; the count of prints of its chunk.
    unsigned Step(float x, float y, unsigned plane = 0, float scale = 1, unsigned kind = 2) {
        const float facing[2] = {1, 0};
        AvFootprintAdd({{x, y}, plane}, {x, y, 0.01f * x}, facing, scale, kind);
        FootChunk* chunk = ChunkAt(x, y);
        return chunk ? chunk->prints.Count() : 0;
    }

    uint32_t surface = 4;
};

// Every triangle of the last print lies in one terrain triangle: within one 96-unit cell and on one side of its
// diagonal, and on the ground 1 unit up.
void ExpectCutAlongTheTerrain() {
    const Footprints& f = s_av->footprints;
    // Indices count from the chunk's vertex count, the scratch vertices from 0.
    unsigned first = UINT32_MAX;
    for (unsigned i = 0; i < f.indices.Count(); ++i)
        first = std::min(first, (unsigned)f.indices[i]);
    for (unsigned t = 0; t < f.indices.Count(); t += 3) {
        const float* v[3];
        float cx = 0, cy = 0;
        for (unsigned k = 0; k < 3; ++k) {
            v[k] = &f.s_bufferVertex[(f.indices[t + k] - first) * 5];
            cx += v[k][0] / 3, cy += v[k][1] / 3;
        }
        const float i = std::floor(cx / 96), j = std::floor(cy / 96), side = cy - cx - 96 * (j - i);
        for (const float* p : v) {
            EXPECT_GE(p[0], 96 * i - 1e-3f);
            EXPECT_LE(p[0], 96 * i + 96 + 1e-3f);
            EXPECT_GE(p[1], 96 * j - 1e-3f);
            EXPECT_LE(p[1], 96 * j + 96 + 1e-3f);
            EXPECT_GE((p[1] - p[0] - 96 * (j - i)) * (side > 0 ? 1 : -1), -1e-3f);
            EXPECT_NEAR(p[2], 0.01f * p[0] - 1, 1e-4f);
        }
    }
}

TEST(AvFootprint, StepsOnBareGroundLeavePrintsCutAlongItsTriangles) {
    FootWorld world;
    EXPECT_EQ(world.Step(30, 60), 1u);
    Footprints& f = s_av->footprints;
    EXPECT_EQ(f.s_bufferVertex.Count() / 5, 4u); // clear of the cell's diagonal: one piece
    EXPECT_EQ(world.Step(32.9f, 60), 1u);        // 2.9 from the last print, whoever made it
    world.surface = 40;
    EXPECT_EQ(world.Step(40, 60), 1u);
    world.surface = 4;
    EXPECT_EQ(world.Step(50, 60, 1), 1u); // a prop's plane
    EXPECT_EQ(world.Step(500, 60, 0, NAN), 1u);
    const float facing[2] = {1, 0};
    AvFootprintAdd({{NAN, 60}, 0}, {NAN, 60, 0}, facing, 1, 2);
    AvFootprintAdd({{600, 60}, 0}, {600, 60, 6}, facing, 1, 7);
    EXPECT_EQ(world.ChunkAt(0, 0)->prints.Count(), 1u);
    // On the diagonal of one cell: two pieces.
    EXPECT_EQ(world.Step(48, 48), 2u);
    EXPECT_EQ(f.s_bufferVertex.Count() / 5, 6u);
    EXPECT_EQ(f.indices.Count(), 12u);
    ExpectCutAlongTheTerrain();
    // A large print turned across a cell corner is cut by every grid line and diagonal it crosses.
    const float turned[2] = {0.6f, 0.8f};
    AvFootprintAdd({{192, 192}, 0}, {192, 192, 1.92f}, turned, 12, 1);
    EXPECT_GT(f.indices.Count(), 12u);
    ExpectCutAlongTheTerrain();
    const FootChunk* chunk = world.ChunkAt(0, 0);
    unsigned vertices = 0;
    for (unsigned i = 0; i < chunk->prints.Count(); ++i)
        vertices += chunk->prints[i].vertexCount;
    EXPECT_EQ(chunk->vertexCount, vertices);
}

// A full chunk overwrites its oldest prints; the least recently drawn chunk goes when a 257th is needed.
TEST(AvFootprint, ChunksRecycleTheirOldestPrintsAndTheLeastRecentlyDrawnChunk) {
    FootWorld world;
    for (int n = 0; n < 85; ++n) // six vertices each, across their cells' diagonals
        world.Step(48 + 96.0f * (float)(n % 30), 48 + 96.0f * (float)(n / 30));
    FootChunk* chunk = world.ChunkAt(0, 0);
    EXPECT_EQ(chunk->vertexCount, 510u);
    EXPECT_EQ(chunk->prints.Count(), 85u);
    world.Step(48, 48 + 96 * 10);
    EXPECT_EQ(chunk->vertexCount, 510u);
    EXPECT_EQ(chunk->prints.Count(), 85u);
    EXPECT_EQ(chunk->indices.Count(), 85u * 12);
    EXPECT_EQ(chunk->vertexIndex, 6u);
    for (unsigned i = 0; i < chunk->indices.Count(); ++i)
        ASSERT_LT(chunk->indices[i], 510u);

    // 256 chunks; the camera over chunk (0, 0) keeps it while the one made next after it goes.
    for (unsigned n = 1; n < FOOT_CHUNKS_MAX; ++n)
        world.Step(FOOT_CHUNK * (float)(n % 16) + 100, FOOT_CHUNK * (float)(n / 16) + 100);
    EXPECT_EQ(s_av->footprints.chunkCount, FOOT_CHUNKS_MAX);
    world.SetCamera({100, 100, -500}, {100, 200, 0});
    TArray<HGrModel> models;
    AvFootprintCollect(&models);
    EXPECT_EQ(models.Count(), 4u); // (0, 0), (1, 0), (0, 1), (1, 1)
    for (unsigned i = 0; i < models.Count(); ++i)
        HandleClose(models[i]);
    world.Step(FOOT_CHUNK * 17 + 100, 100);
    EXPECT_EQ(s_av->footprints.chunkCount, FOOT_CHUNKS_MAX);
    EXPECT_TRUE(world.ChunkAt(0, 0));
    EXPECT_FALSE(world.ChunkAt(FOOT_CHUNK * 2, 0));
    EXPECT_TRUE(world.ChunkAt(FOOT_CHUNK * 17, 0));
}

TEST(AvFootprint, VisitMarksKeepTheirDistance) {
    FootWorld world;
    AvFootprintMarkVisit(1152 * 2.5f, 1152 * 3.25f);
    uint32_t dims[2];
    const uint16_t* grid = AvGetVisitGrid(dims);
    ASSERT_TRUE(grid);
    EXPECT_EQ(dims[0], 54u); // 61440 / 1152 + 1
    EXPECT_EQ(grid[3 * dims[0] + 2], 0x83DF);
    AvFootprintMarkVisit(1152 * 3.1f, 1152 * 3.3f); // 0.6 cells from the first
    EXPECT_EQ(grid[3 * dims[0] + 3], 0);
    AvFootprintMarkVisit(1152 * 3.9f, 1152 * 3.3f);
    EXPECT_EQ(grid[3 * dims[0] + 3], 0x8000 + 18 * 64 + 56);
    AvFootprintMarkVisit(-1, 5);
    AvFootprintMarkVisit(NAN, 5);
    unsigned marks = 0;
    for (unsigned i = 0; i < dims[0] * dims[1]; ++i)
        marks += grid[i] != 0;
    EXPECT_EQ(marks, 2u);
}

// A strip of prints in relief drawn by the OpenGL ES back end, read back and written as a BMP for a person to look
// at (GlWriteBmp's folder).
TEST(AvFootprint, AStripIsDrawnOnTheGlesBackEnd) {
    FootWorld world(true);
    ASSERT_TRUE(world.device);
    EXPECT_TRUE(s_av->footprints.relief);
    for (unsigned n = 0; n < 8; ++n)
        world.Step(160 + 12.0f * (float)n, 100 + (n % 2 ? 6.0f : -6.0f), 0, 2, 2 + n % 2);
    EXPECT_EQ(world.ChunkAt(0, 0)->prints.Count(), 8u);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspectiveFov(GR_TRANSFORM_PROJECTION, 1.0f, 5000, 1, GR_PERSPECTIVE_HORIZONTAL);
    world.SetCamera({202, 20, -120}, {202, 100, 2});
    TArray<HGrModel> models;
    AvFootprintCollect(&models);
    ASSERT_EQ(models.Count(), 1u);
    GrModelsSetFrustum(models.Count(), models.Ptr());
    const uint32_t grey = 0xFF808080;
    GrDeviceClear(world.device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &grey);
    GrDeviceRenderModels(world.device, models.Ptr(), models.Count(), 0);
    GrDeviceFlush(world.device);
    HandleClose(models[0]);
    GlPixels pixels = {GR_FORMAT_ABGR8888, kPicture, kPicture, 4 * kPicture,
                       std::vector<uint8_t>(4 * kPicture * kPicture)};
    const unsigned size[2] = {kPicture, kPicture};
    ASSERT_TRUE(GrDeviceReadBackBuffer(world.device, GR_FORMAT_ABGR8888, size, pixels.bytes.data()));
    GlWriteBmp("AvFootprintStrip.bmp", pixels);
    // The prints darken the grey ground in the middle of the picture; its top edge stays grey.
    unsigned darker = 0;
    for (unsigned y = 0; y < kPicture; ++y)
        for (unsigned x = 0; x < kPicture; ++x)
            darker += (pixels.At(x, y) & 0xFF) < 0x70;
    EXPECT_GT(darker, 100u);
    EXPECT_EQ(pixels.At(kPicture / 2, 1) & 0xFFFFFF, 0x808080u);
}

} // namespace AvFootprintTest
