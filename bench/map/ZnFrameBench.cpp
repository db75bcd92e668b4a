// The ground cover's frame work against the 16.7 ms of a frame; no library grows ground cover, so the frame is the
// limit. Two dense layers (spacings 12 and 24) cover a band across a map of 64 x 64 terrain chunks; the camera
// moves a tile further along the band each frame, so the cell windows recentre and grow the cells they enter, make
// the new props' models, and list, animate and fade both passes' models. Units: frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFixtureChunks.h"

namespace {

constexpr float SIDE = 64 * 3072.0f, BAND = 4000;
constexpr float CAMERA_STEP = 96; // a tile a frame

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "zones_frame: %s\n", what);
    std::exit(1);
}

// A fan of four triangles with one material: the prop every layer grows.
std::u16string WriteProp() {
    FixtureModel model;
    model.geometry.layered = {FixtureLayeredMtl{}};
    model.texPaths = {u"bench.dds"};
    model.geometry.geosets = {FixtureFan(4)};
    const FixtureBytes bytes = FixtureExpandedMain(model);
    // The process's own, so that two runs from one folder do not share it.
    static const std::string name = "/tmp/vandrel_bench_zone_prop_" + std::to_string(getpid()) + ".mdl";
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file))
        Fail("cannot write the prop's model");
    std::atexit([] { std::remove(name.c_str()); });
    return std::u16string(name.begin(), name.end());
}

struct Scene {
    Scene() {
        BenchGrDevice(BenchAcceptingEntry, "zones_frame");
        ModelViewSet({0, 0, 0}, {0, 1, 0});
        MapVisSetAllVisible();
        auto layer = [](float spacing) { return MapZoneLayer{1, spacing, spacing, 1.0f, 0, 4, {{1, 0x1}}}; };
        MapZonesChunk chunk;
        const float fine = (float)BenchSize(12, 48);
        chunk.defs = {{1, u"meadow", {layer(fine), layer(2 * fine)}}};
        const float x0 = SIDE / 4 - BAND, x1 = SIDE * 0.75f + BAND, y0 = SIDE / 2 - BAND, y1 = SIDE / 2 + BAND;
        chunk.zones = {{1, 7, {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}}, 0}};
        MapBytes stripped = MapZonesStripped(chunk);
        TArray<uint8_t> buffer;
        const float rect[4] = {0, 0, SIDE, SIDE};
        if (!ZnBloat(rect, 0, (unsigned)stripped.size(), stripped.data(), &buffer)) Fail("the chunk did not expand");
        const std::u16string prop = WriteProp();
        const std::u16string names = prop + u'\0' + prop + u'\0' + u'\0';
        zones = ZnImport(rect, 0, buffer.Count(), buffer.Ptr(), names.c_str());
        if (!zones) Fail("the chunk was refused");
        Frame();
        if (models.Count() == 0) Fail("no ground cover drawn");
    }
    void Frame() {
        x = x < SIDE * 0.75f ? x + CAMERA_STEP : SIDE / 4;
        const float camera[3] = {x, SIDE / 2, -400}, target[3] = {x + 300, SIDE / 2, 0};
        ZnUpdate(zones, camera, target);
        models.Trunc(0);
        ZnGetModels(zones, 1, 1 / 60.0f, 1, frame, &models);
        ZnGetModels(zones, 0, 1 / 60.0f, 1, frame, &models);
        ++frame;
        benchmark::DoNotOptimize(models.Count());
    }
    CZones* zones = nullptr;
    TArray<HGrModel> models;
    float x = SIDE / 4;
    unsigned frame = 1;
};

Scene& TheScene() {
    static Scene s_scene;
    return s_scene;
}

} // namespace

BENCH_REGISTER(ZnFrame) {
    BenchLimit(
        "zones_frame", "frame_budget", 1, "frames", [] { TheScene().Frame(); }, BenchFrameBudget);
}
