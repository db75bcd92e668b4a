// A map load end to end: the downloaded (stripped) file of a map of 64 x 64 terrain chunks with 2,000 ground-cover
// zones of 100 vertices expanded and stored, the stored map created from the archive, and its first frame's update
// and models. No library loads these maps; the limit is copying the stripped and the expanded bytes once each.
// Units: bytes of the stripped file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Bench.h"
#include "BenchGr.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapChunkWriter.h"
#include "Engine/Map/MapFileWriter.h"
#include "ZoneStar.h"

namespace {

constexpr uint32_t MAP_FILE = 0x12A;
const float SIDE = (float)BenchSize(64, 8) * 3072;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "map_load: %s\n", what);
    std::exit(1);
}

struct Scene {
    Scene() {
        BenchGrDevice(BenchAcceptingEntry, "map_load");
        const std::string file = ArchivePath();
        archive =
            FileOpenArchiveFile(std::u16string(file.begin(), file.end()).c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        if (!archive) Fail("no archive");
        FileSetDefaultArchive(archive);
        MapZonesChunk zones;
        zones.defs = {{1, u"moss", {{1, 12, 0, 1, 0, 0, {{1, 0}}}}}};
        std::mt19937 random(5);
        std::uniform_real_distribution<float> place(2000, SIDE - 2000);
        for (unsigned i = 0; i < BenchSize(2000, 10); ++i)
            zones.zones.push_back({1, (uint8_t)i, BenchZoneStar(random, place(random), place(random)), 30000});
        MapFileWriter writer(MAP_STAGE_STRIP);
        writer.Chunk(MAP_CHUNK_HEADER, MapHeaderBytes());
        writer.Chunk(MAP_CHUNK_PARAMS, MapParamsBytes(0, 0, SIDE, SIDE));
        writer.Chunk(MAP_CHUNK_ZONES, MapZonesStripped(zones));
        writer.Deps(MAP_CHUNK_ZONES, {u"moss.mdl"});
        stripped = writer.Save();
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(MAP_FILE, path);
        name = path;
        Load();
        TArray<uint8_t> output;
        if (!MapBloat(MAP_FILE, (unsigned)stripped.size(), stripped.data(), &output, nullptr, 0))
            Fail("the map did not expand");
        expanded.assign(output.Ptr(), output.Term());
        copy.resize(stripped.size() + expanded.size());
    }
    // The archive closes before the process's end checks for open files.
    ~Scene() {
        MapDestroy();
        FileSetDefaultArchive(nullptr);
        HandleClose(archive);
        std::remove(ArchivePath().c_str());
    }
    // The process's own, so that two runs from one folder do not share it.
    static std::string ArchivePath() { return "/tmp/vandrel_bench_map_load_" + std::to_string(getpid()) + ".dat"; }
    void Load() {
        if (!MapBloat(MAP_FILE, (unsigned)stripped.size(), stripped.data(), nullptr, nullptr, 0))
            Fail("the map did not expand");
        if (!MapCreate(name.c_str(), nullptr, 0) || !MapIsCreated()) Fail("the map did not load");
        Vec3 dir;
        const Vec3 eye = {SIDE / 2, SIDE / 2, -800}, target = {SIDE / 2 + 500, SIDE / 2, 0}, up = {0, 0, -1};
        MapUpdate(1 / 60.0f, eye, target, up, &dir);
        models.Trunc(0);
        extra.Trunc(0);
        bool clear = false;
        uint32_t clearColor = 0;
        MapGetModels(1 / 60.0f, &models, &extra, &clear, &clearColor);
        benchmark::DoNotOptimize(models.Count());
    }
    void Copy() {
        std::memcpy(copy.data(), stripped.data(), stripped.size());
        std::memcpy(copy.data() + stripped.size(), expanded.data(), expanded.size());
        benchmark::DoNotOptimize(copy.data());
    }
    HArchive archive = nullptr;
    std::vector<uint8_t> stripped, expanded, copy;
    std::u16string name;
    TArray<HGrModel> models, extra;
};

Scene& TheScene() {
    static Scene s_scene;
    return s_scene;
}

} // namespace

BENCH_REGISTER(MapLoad) {
    BenchLimit(
        "map_load", "memcpy", [] { return (int64_t)TheScene().stripped.size(); }, "bytes", [] { TheScene().Load(); },
        [] { TheScene().Copy(); });
}
