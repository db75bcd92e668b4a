// Drawing a scene: GrDeviceRenderModels of 1,000 models of 10 submodels each (10,000 submodels over 50 materials
// in opaque, state-sorted and depth-sorted groups, some lit by four lights), submitted to an entry that only walks
// and counts the draw records, in submodels per second. The limit is the plainest render queue that does the same
// job: each model tested against the frustum, a 64-bit key per submodel (group, then the distance far first in the
// depth-sorted groups or the material and lighting in the others), one sort, and a walk that writes a state record
// where the material changes and a draw record with the world matrix for every submodel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr unsigned MODELS = 1000;
constexpr unsigned SUBMODELS = 10;
constexpr unsigned MATERIALS = 50;
constexpr unsigned LIGHTS = 4;

unsigned s_draws;

// Counts the draw records inside the batches.
unsigned CountingEntry(unsigned, unsigned bytes, const uint8_t* records) {
    for (unsigned offset = 0; offset < bytes;) {
        const uint8_t* record = records + offset;
        if (ReadLe32(record + 4) != DDI_CMD_DRAW_BATCH) {
            offset += ReadLe32(record);
            continue;
        }
        unsigned end = offset + ReadLe32(record + 12);
        for (offset += ReadLe32(record); offset < end; offset += ReadLe32(records + offset)) {
            unsigned cmd = ReadLe32(records + offset + 4);
            if (cmd == DDI_CMD_BATCH_DRAW_GEOSET || cmd == DDI_CMD_BATCH_DRAW_DYNASET) ++s_draws;
        }
    }
    return DDI_RESULT_OK;
}

// What the limit knows of a submodel: its material and the material's group and lighting.
struct PeerSubmodel {
    uint8_t material;
    uint8_t group;
    bool depthSorted;
    bool lit;
};

struct Scene {
    HGrDevice device;
    std::vector<HGrModel> models;
    std::vector<PeerSubmodel> submodels; // MODELS x SUBMODELS
    std::vector<float> worlds;           // a column-major world matrix per model
    std::vector<uint64_t> keys;
    std::vector<uint8_t> records;
};

const unsigned SORT_ORDERS[] = {1, 2, 3, 12, 5, 11, 2, 13};

bool IsOpaque(unsigned sortOrder) {
    return sortOrder <= 3 || sortOrder >= 12;
}

// Materials cycle through the opaque and the state-sorted groups and two depth-sorted ones (translucent layer);
// every third one is lit.
HGrMaterial MakeMaterial(unsigned i) {
    unsigned sortOrder = SORT_ORDERS[i % 8];
    bool opaque = IsOpaque(sortOrder);
    uint32_t color = 0xFF000000 | (i * 0x050403);
    HGrTexture texture = GrTextureCreateSolid(&color);
    uint32_t op = opaque ? 0 : 7;
    uint32_t flags = i % 3 ? 0 : 0x21;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0, sortOrder);
    HandleClose(texture);
    return material;
}

// Made on first use, once the program's start-up registrations have run.
Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        scene->device = BenchGrDevice(CountingEntry, "render_models");
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, GrRect{-100, -100, 100, 100}, 100);

        // Twelve triangles of a small box.
        std::vector<float> vertices;
        std::vector<uint16_t> indices;
        for (unsigned v = 0; v < 8; ++v) {
            const float position[6] = {v & 1 ? 1.0f : -1.0f, v & 2 ? 1.0f : -1.0f, v & 4 ? 1.0f : -1.0f, 0, 0, -1};
            vertices.insert(vertices.end(), position, position + 6);
        }
        static const uint16_t s_box[36] = {0, 1, 2, 2, 1, 3, 4, 6, 5, 5, 6, 7, 0, 4, 1, 1, 4, 5,
                                           2, 3, 6, 6, 3, 7, 0, 2, 4, 4, 2, 6, 1, 5, 3, 3, 5, 7};
        HGrGeoset box = GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_NORMAL, vertices.data(), 36, s_box, 0);
        std::vector<HGrMaterial> materials;
        for (unsigned i = 0; i < MATERIALS; ++i)
            materials.push_back(MakeMaterial(i));
        const uint8_t white[3] = {255, 255, 255};
        for (unsigned i = 0; i < LIGHTS; ++i)
            GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 0.5f);

        std::mt19937 random(39);
        std::uniform_real_distribution<float> across(-30, 30);
        std::uniform_real_distribution<float> along(40, 90);
        for (unsigned m = 0; m < MODELS; ++m) {
            HGrGeoset geosets[SUBMODELS];
            HGrMaterial chosen[SUBMODELS];
            for (unsigned s = 0; s < SUBMODELS; ++s) {
                geosets[s] = box;
                unsigned material = random() % MATERIALS;
                chosen[s] = materials[material];
                unsigned sortOrder = SORT_ORDERS[material % 8];
                scene->submodels.push_back(
                    {(uint8_t)material, (uint8_t)sortOrder, !IsOpaque(sortOrder), material % 3 == 0});
            }
            HGrModel model = GrModelCreate(SUBMODELS, geosets, chosen, nullptr, nullptr);
            GrTransformPush(GR_TRANSFORM_WORLD);
            Vec3 at = {across(random), across(random), along(random)};
            const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1};
            scene->worlds.insert(scene->worlds.end(), world, world + 16);
            GrTransformTranslate(GR_TRANSFORM_WORLD, at);
            GrModelSetTransform(model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            GrModelSetFrustum(model);
            scene->models.push_back(model);
        }
        return scene;
    }();
    return *s_scene;
}

void RenderAndSubmit(Scene& scene) {
    GrDeviceRenderModels(scene.device, scene.models.data(), MODELS, 0);
    GrDeviceFlush(scene.device);
}

void PutLe32(std::vector<uint8_t>& records, size_t at, uint32_t value) {
    WriteLe32(&records[at], value);
}

// The limit's frame; returns the draw records written. The camera looks down +z with a 90-degree view and the
// boxes' bounding sphere has a radius of the square root of 3.
unsigned SortAndWalk(Scene& scene) {
    constexpr float RADIUS = 1.7320508f;
    constexpr float NEAR = 1.0f;
    constexpr uint32_t STATE_BYTES = 16;
    constexpr uint32_t DRAW_BYTES = 16 + 64;
    scene.keys.clear();
    for (unsigned m = 0; m < MODELS; ++m) {
        const float* world = &scene.worlds[(size_t)m * 16];
        float x = world[12], y = world[13], z = world[14];
        if (z < NEAR - RADIUS || x > z + RADIUS || -x > z + RADIUS || y > z + RADIUS || -y > z + RADIUS) continue;
        uint32_t depth;
        std::memcpy(&depth, &z, sizeof depth); // positive floats order as their bits
        for (unsigned s = 0; s < SUBMODELS; ++s) {
            unsigned index = m * SUBMODELS + s;
            const PeerSubmodel& sub = scene.submodels[index];
            uint64_t order =
                sub.depthSorted ? (uint64_t)~depth << 24 : (uint64_t)sub.material << 48 | (uint64_t)sub.lit << 47;
            scene.keys.push_back((uint64_t)sub.group << 56 | (order & 0x00FFFFFFFF000000ull) | index);
        }
    }
    std::sort(scene.keys.begin(), scene.keys.end());
    scene.records.resize(scene.keys.size() * (STATE_BYTES + DRAW_BYTES));
    size_t at = 0;
    unsigned material = ~0u;
    unsigned draws = 0;
    for (uint64_t key : scene.keys) {
        unsigned index = (unsigned)(key & 0xFFFFFF);
        const PeerSubmodel& sub = scene.submodels[index];
        if (sub.material != material) {
            material = sub.material;
            PutLe32(scene.records, at, STATE_BYTES);
            PutLe32(scene.records, at + 4, 1);
            PutLe32(scene.records, at + 8, material);
            PutLe32(scene.records, at + 12, sub.lit ? LIGHTS : 0);
            at += STATE_BYTES;
        }
        PutLe32(scene.records, at, DRAW_BYTES);
        PutLe32(scene.records, at + 4, 2);
        PutLe32(scene.records, at + 8, 0); // the one geoset
        PutLe32(scene.records, at + 12, index / SUBMODELS);
        std::memcpy(&scene.records[at + 16], &scene.worlds[(size_t)(index / SUBMODELS) * 16], 64);
        at += DRAW_BYTES;
        ++draws;
    }
    return draws;
}

} // namespace

BENCH_REGISTER(Models) {
    BenchLimit(
        "render_models", "sort_walk_keys", MODELS * SUBMODELS, "submodels",
        [] {
            Scene& scene = GetScene();
            // Every submodel reaches the entry; checked once, before timing.
            static const bool s_checked = [&] {
                s_draws = 0;
                RenderAndSubmit(scene);
                if (s_draws != MODELS * SUBMODELS) {
                    std::fprintf(stderr, "render_models: %u of %u submodels drawn\n", s_draws, MODELS * SUBMODELS);
                    std::exit(1);
                }
                return true;
            }();
            benchmark::DoNotOptimize(s_checked);
            RenderAndSubmit(scene);
        },
        [] {
            Scene& scene = GetScene();
            static const bool s_checked = [&] {
                unsigned draws = SortAndWalk(scene);
                if (draws != MODELS * SUBMODELS) {
                    std::fprintf(stderr, "render_models: the limit drew %u of %u submodels\n", draws,
                                 MODELS * SUBMODELS);
                    std::exit(1);
                }
                return true;
            }();
            benchmark::DoNotOptimize(s_checked);
            benchmark::DoNotOptimize(SortAndWalk(scene));
        });
}
