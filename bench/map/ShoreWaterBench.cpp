// The shores' and the water's frame work against the 16.7 ms of a frame; no library draws shores or this water, so
// the frame is the limit.
// shore_frame: 600 lakes of 48 points each over a map of 64 x 64 terrain chunks, the camera a tile further each
// frame, so that the cell window moves on every 32nd frame and builds the strips of the cells it enters; the
// frame's wave animation and model list. Units: frames.
// water_frame: the water's update on a moving camera (the reflection technique, three waves) and its model list.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Water/Water.h"

namespace {

constexpr float SIDE = 64 * 3072.0f;
constexpr float CAMERA_STEP = 96; // a tile a frame

[[noreturn]] void Fail(const char* kernel, const char* what) {
    std::fprintf(stderr, "%s: %s\n", kernel, what);
    std::exit(1);
}

// One device for both scenes: render targets and vertex and pixel programs, so that the water's best technique
// validates.
HGrDevice Device() {
    static HGrDevice s_device = [] {
        HGrDevice device = BenchGrDevice(BenchAcceptingEntry, "shore_water");
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS,
                              DDI_CAPS_RENDER_TARGETS | DDI_CAPS_PS_1_1 | DDI_CAPS_VS_1_1 | 0x200);
        return device;
    }();
    return s_device;
}

// A sweep from a quarter of the way across to three quarters, then again.
float NextX(float* x) {
    *x = *x < SIDE * 0.75f ? *x + CAMERA_STEP : SIDE / 4;
    return *x;
}

CShore* s_shore; // for the exit handler, which runs after the scene's own members are gone

struct ShoreScene {
    ShoreScene() {
        Device();
        // The sand texture, read once per chain: 64 texels high.
        std::vector<uint32_t> texels(64 * 64, 0xFFE0D0A0);
        uint8_t* level = (uint8_t*)texels.data();
        if (!GrImageSaveToFile(u"bench_shore_sand.bmp", &level, nullptr, GR_FORMAT_XRGB8888, {64, 64}, 1))
            Fail("shore_frame", "cannot write the sand texture");
        std::vector<MapShoreChain> chains;
        std::mt19937 random(17);
        std::uniform_real_distribution<float> place(2000, SIDE - 2000), radius(400, 1500), wobble(0.8f, 1.2f);
        for (unsigned lake = 0, count = BenchSize(600, 30); lake < count; ++lake) {
            // Lakes crowd the band the camera crosses.
            float cx = place(random), cy = lake % 2 ? SIDE / 2 + (place(random) - SIDE / 2) / 8 : place(random);
            float r = radius(random);
            MapShoreChain chain = {1, 5, 1, 0.25f, {}, 0};
            for (unsigned i = 0; i < 48; ++i) {
                float angle = 6.2831853f * (float)i / 48, d = r * wobble(random);
                chain.points.push_back({cx + d * std::cos(angle), cy + d * std::sin(angle)});
            }
            chains.push_back(std::move(chain));
        }
        MapBytes bytes = MapShoreBytes(chains);
        const std::u16string names = std::u16string(u"bench_shore_sand.bmp") + u'\0' + u'\0';
        const float rect[4] = {0, 0, SIDE, SIDE};
        shore = ShrImport(rect, (unsigned)bytes.size(), bytes.data(), names.c_str());
        if (!shore) Fail("shore_frame", "the shore chunk was refused");
        // The shore keeps its sand texture's file open: gone before the file layer checks for open files at exit.
        s_shore = shore;
        std::atexit([] { ShrDestroy(s_shore); });
        const float dir[3] = {0, 0.6f, 0.8f};
        const uint8_t ambient[3] = {80, 80, 90}, diffuse[3] = {255, 240, 220};
        ShrSetLight(shore, dir, ambient, 0.5f, diffuse, 0.8f);
        MapVisSetAllVisible();
        // Every sweep crosses cells with strips in them.
        for (unsigned i = 0; i < 64; ++i)
            Frame();
        unsigned drawn = 0;
        float x = SIDE / 4;
        for (unsigned i = 0; i < (unsigned)(SIDE / 2 / CAMERA_STEP); i += 32) {
            x += 32 * CAMERA_STEP;
            const float camera[3] = {x, SIDE / 2, -1500};
            ShrUpdate(shore, 1 / 60.0f, 0, camera);
            models.Trunc(0);
            ShrGetModels(shore, &models);
            drawn += models.Count();
        }
        if (!drawn) Fail("shore_frame", "no strips drawn along the sweep");
    }
    void Frame() {
        const float camera[3] = {NextX(&x), SIDE / 2, -1500};
        ShrUpdate(shore, 1 / 60.0f, 0, camera);
        models.Trunc(0);
        ShrGetModels(shore, &models);
        benchmark::DoNotOptimize(models.Count());
    }
    CShore* shore = nullptr;
    TArray<HGrModel> models;
    float x = SIDE / 4;
};

ShoreScene& TheShore() {
    static ShoreScene s_scene;
    return s_scene;
}

const uint8_t kSun[3] = {0x40, 0x80, 0xFF};

struct WaterScene {
    WaterScene() {
        Device();
        params.level = 100;
        params.radius = 33941;
        params.waveAmplitude = 8;
        params.perturbScale = 1, params.perturbStrength = 0.5f, params.perturbSpeed = 1;
        params.patternScale = 1, params.patternSpeed = 1;
        params.fresnel = 0.5f, params.specular = 1, params.specularSize = 0.1f;
        params.windX = 1;
        params.colour = 0x80204060, params.patternColour = 0x40FFFFFF;
        water = MapWaterCreate();
        Frame();
        if (models.Count() == 0) Fail("water_frame", "no water drawn");
    }
    void Frame() {
        bool reflects = false;
        MapWaterUpdate(water, 1 / 60.0f, {NextX(&x), SIDE / 2, -1500}, {0, 0.6f, 0.8f}, kSun, params, &reflects);
        models.Trunc(0);
        MapWaterGetModels(water, &models);
        benchmark::DoNotOptimize(models.Count());
    }
    MapWater* water = nullptr;
    EnvWaterParams params = {};
    TArray<HGrModel> models;
    float x = SIDE / 4;
};

WaterScene& TheWater() {
    static WaterScene s_scene;
    return s_scene;
}

} // namespace

BENCH_REGISTER(ShoreWater) {
    BenchLimit(
        "shore_frame", "frame_budget", 1, "frames", [] { TheShore().Frame(); }, BenchFrameBudget);
    BenchLimit(
        "water_frame", "frame_budget", 1, "frames", [] { TheWater().Frame(); }, BenchFrameBudget);
}
