// One frame of model effects: 50 cloths of 400 vertices (a 20 × 20 sheet hanging from its top row, 760 edge
// constraints, a sphere collider, 4 iterations) and 100 particle clouds of about 200 camera-facing quads each,
// stepped by 1/60 s and written out as the back end asks for them, beside the 16.7 ms budget of one frame at
// 60 Hz (the limit waits that long): the ratio is the share of a frame the effects take.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Gr/GrClothLocal.h"
#include "Engine/Gr/GrCloudLocal.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr unsigned CLOTHS = 50;
constexpr unsigned SIDE = 20; // vertices per row and column
constexpr unsigned CLOUDS = 100;
constexpr float FRAME = 1.0f / 60;

// Everything a frame touches, kept from one frame to the next. cloths[i] is the geometry of
// models[i], so the two lists grow together and share an index. The vertices and indices buffers
// are scratch space: each cloth and cloud writes over the one before, and nothing here reads them
// back.
struct Scene {
    HGrDevice device;
    std::vector<HGrCloth> cloths;
    std::vector<HGrModel> models;
    std::vector<HGrCloud> clouds;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    unsigned frame = 0;
};

// Walks the grid once; each vertex adds only its links to the right and downwards, so no edge is
// listed twice. Vertex (row, column) has index row * SIDE + column, and row 0 is written first, so
// vertices 0 to 19 are the top row the sheet hangs from.
HGrCloth MakeCloth() {
    std::vector<float> vertices;
    std::vector<uint16_t> indices, pairs;
    std::vector<float> rests;
    for (unsigned row = 0; row < SIDE; ++row) {
        for (unsigned column = 0; column < SIDE; ++column) {
            // Five floats a vertex: position, then texture coordinates. The 19 is SIDE - 1, which
            // makes the coordinates run from 0 to 1, so it has to change with SIDE.
            vertices.insert(vertices.end(), {0.1f * column, -0.1f * row, 0, column / 19.0f, row / 19.0f});
            auto at = [](unsigned r, unsigned c) { return (uint16_t)(r * SIDE + c); };
            if (column + 1 < SIDE) pairs.insert(pairs.end(), {at(row, column), at(row, column + 1)});
            if (row + 1 < SIDE) pairs.insert(pairs.end(), {at(row, column), at(row + 1, column)});
            if (column + 1 < SIDE && row + 1 < SIDE)
                indices.insert(indices.end(), {at(row, column), at(row, column + 1), at(row + 1, column + 1),
                                               at(row, column), at(row + 1, column + 1), at(row + 1, column)});
        }
    }
    // Neighbours lie 0.1 apart in both directions, so the sheet starts unstretched. pairs holds
    // two indices per constraint, hence half its size: 1520 / 2 = 760.
    rests.assign(pairs.size() / 2, 0.1f);
    HGrCloth cloth = GrClothCreate(1, SIDE * SIDE, vertices.data(), (unsigned)indices.size(), indices.data(), SIDE,
                                   nullptr, 0, nullptr, 0, nullptr, GR_CLOTH_TWO_SIDED | GR_CLOTH_NORMALIZE);
    GrClothSetConstraints(cloth, 0, (unsigned)rests.size(), pairs.data(), rests.data());
    // The sheet spans x from 0 to 1.9 at z = 0. The sphere sits at half that width and 0.3 off the
    // plane, less than its size of 0.5, so it reaches through the sheet from the start.
    const float center[3] = {0.95f, -1.2f, 0.3f};
    const float up[3] = {0, 1, 0};
    GrClothAddCollider(cloth, CLOTH_COLLIDER_SPHERE, 0, center, up, 0.5f);
    return cloth;
}

HGrCloud MakeCloud() {
    const float force[3] = {0, 0, 0};
    const float gravity[3] = {0, -2, 0};
    // Lifetimes centre on 2 s; with a particle each 0.01 s that keeps about 200 alive. The check
    // before timing allows an average of 150 to 250 a cloud, so a change to either number has to
    // keep within that.
    const float lifetime[2] = {1.5f, 2.5f};
    HGrCloud cloud = GrCloudCreate(0, 0.2f, force, gravity, 0.5f, lifetime, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY);
    const float placement[2] = {0, 0.5f};
    const float velocity[3] = {0, 1, 0};
    const float none[2] = {0, 0};
    const float speed[2] = {0, 0.5f};
    const float mass[2] = {1, 2};
    GrCloudAddEmitter(cloud, CLOUD_SHAPE_BALL, 0.01f, placement, velocity, none, none, speed, mass);
    // Both ramps end at 2.5, the longest lifetime, so they cover a particle's whole life.
    const float times[2] = {0, 2.5f};
    const uint32_t colors[2] = {0xFFFFFFFF, 0x00FF8000};
    const float scales[2] = {0.1f, 0.4f};
    GrCloudSetColorRamp(cloud, 2, times, colors);
    GrCloudSetScaleRamp(cloud, 2, times, scales);
    return cloud;
}

// Models sway a little each frame, so the cloths trail and the emitters move.
void Frame(Scene& scene, float elapsed = FRAME) {
    // Grows by 0.05 a frame and wraps: frame 39 gives 1.95, frame 40 is back at 0. The warm-up
    // steps count too, so timing starts at frame 25 or later.
    float sway = 0.05f * (float)(scene.frame++ % 40);
    static const float s_gravity[3] = {0, -10, 0};
    GrMatrix view;
    GrMatrixSetLookDir(&view, {0, 2, -20}, {0, 0, 1}, {0, 1, 0});
    for (unsigned i = 0; i < CLOTHS; ++i) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{(float)i + sway, 0, 10});
        // Takes the placement from the top of the world stack, so it has to run before the pop.
        // The cloth update below is handed this model, so the model must already stand at its new
        // place.
        GrModelSetTransform(scene.models[i], 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrClothUpdate(scene.cloths[i], elapsed, 4, scene.models[i], 0, s_gravity, 1);
        CIGrCloth* cloth = IGrCloth::Resolve(scene.cloths[i]);
        unsigned count;
        const GrMatrix* groups;
        IGrModelGetSubmodelTransforms(IGrModelResolve(scene.models[i]), 0, &count, &groups);
        unsigned transformed;
        cloth->OutputVertices(cloth->GetVertexCount(), scene.vertices.data(), cloth->GetVertexFvf(),
                              cloth->GetIndexCount(), scene.indices.data(), groups, view, &transformed, 0);
    }
    GrMatrix identity;
    GrMatrixSetIdentity(&identity);
    const float wind[3] = {0, 0, 0};
    const uint32_t enabled = 1;
    for (unsigned i = 0; i < CLOUDS; ++i) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        // A grid of ten by ten: cloud 37 stands at x = 7 plus the sway, y = 3. The placement
        // reaches the cloud through its emitter, which is why the output below gets an identity
        // matrix where a cloth gets its model's transforms.
        GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{(float)(i % 10) + sway, (float)(i / 10), 20});
        GrCloudSetEmitterTransform(scene.clouds[i], 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        GrCloudUpdate(scene.clouds[i], elapsed, wind, 1, &enabled);
        CIGrCloud* cloud = IGrCloud::Resolve(scene.clouds[i]);
        unsigned transformed;
        cloud->OutputVertices(cloud->GetVertexCount(), scene.vertices.data(), cloud->GetVertexFvf(),
                              cloud->GetIndexCount(), scene.indices.data(), &identity, view, &transformed, 0x20000);
    }
}

// Made on first use, once the program's start-up registrations have run; 2.5 seconds of large steps fill the clouds.
Scene& GetScene() {
    // The warm-up has to call Frame with the local pointer: calling GetScene from inside this
    // initialiser would enter it again before it has finished.
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        scene->device = BenchGrDevice(BenchAcceptingEntry, "model_effects");
        uint32_t color = 0xFF808080;
        HGrTexture texture = GrTextureCreateSolid(&color);
        uint32_t op = 0, flags = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, 1);
        for (unsigned i = 0; i < CLOTHS; ++i) {
            scene->cloths.push_back(MakeCloth());
            // The cloth's handle doubles as a geoset handle, so the model draws the cloth as its
            // geometry. All the models share the one material.
            HGrGeoset geometry = (HGrGeoset)scene->cloths.back();
            scene->models.push_back(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
        }
        for (unsigned i = 0; i < CLOUDS; ++i)
            scene->clouds.push_back(MakeCloud());
        // Sized for the fullest cloud, four vertices and six indices a particle. The cloths write
        // into the same buffers and Frame never grows them, so a larger SIDE must still fit. This
        // has to come before the warm-up, which already writes here.
        scene->vertices.resize(CLOUD_MAX_PARTICLES * 4 * sizeof(CloudVertex));
        scene->indices.resize(CLOUD_MAX_PARTICLES * 6);
        for (unsigned f = 0; f < 25; ++f)
            Frame(*scene, 0.1f);
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(Effects) {
    BenchLimit(
        "model_effects", "frame_budget", 1, "frames",
        [] {
            Scene& scene = GetScene();
            // Every cloth draws its two sides and every cloud is about full; checked once, before timing.
            static const bool s_checked = [&] {
                // Summed over all the clouds, so the bounds of 15,000 and 25,000 hold the average,
                // not each cloud. One cloth is enough to look at, since MakeCloth builds them all
                // alike: 2 * 20 * 20 = 800 vertices.
                unsigned particles = 0;
                for (HGrCloud cloud : scene.clouds)
                    particles += IGrCloud::Resolve(cloud)->m_particleArray.Count();
                unsigned clothVertices = IGrCloth::Resolve(scene.cloths[0])->GetVertexCount();
                if (particles < CLOUDS * 150 || particles > CLOUDS * 250 || clothVertices != 2 * SIDE * SIDE) {
                    std::fprintf(stderr, "model_effects: %u particles, %u cloth vertices\n", particles, clothVertices);
                    // Ends the whole program, so no ratio is reported for a scene that draws too
                    // little or too much.
                    std::exit(1);
                }
                return true;
            }();
            benchmark::DoNotOptimize(s_checked);
            Frame(scene);
        },
        BenchFrameBudget);
}
