// Drawing a scene: GrDeviceRenderModels of 1,000 models of 10 submodels each (10,000 submodels over 50 materials
// in opaque, state-sorted and depth-sorted groups, some lit by four lights), submitted to an entry that only walks
// and counts the draw records, in submodels per second, beside the 16.7 ms budget of one frame at 60 Hz (the peer
// waits that long): the ratio is the share of a frame the model queue takes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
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

struct Scene {
    HGrDevice device;
    std::vector<HGrModel> models;
};

// Materials cycle through the opaque and the state-sorted groups and two depth-sorted ones (translucent layer);
// every third one is lit.
HGrMaterial MakeMaterial(unsigned i) {
    static const unsigned s_sortOrders[] = {1, 2, 3, 12, 5, 11, 2, 13};
    unsigned sortOrder = s_sortOrders[i % 8];
    bool opaque = sortOrder <= 3 || sortOrder >= 12;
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
                chosen[s] = materials[random() % MATERIALS];
            }
            HGrModel model = GrModelCreate(SUBMODELS, geosets, chosen, nullptr, nullptr);
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, Vec3{across(random), across(random), along(random)});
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

} // namespace

BENCH_REGISTER(Models) {
    BenchPair(
        "render_models", "frame_budget", MODELS * SUBMODELS, "submodels",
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
        BenchFrameBudget);
}
