// map_world_load: the sample world's map end to end, as a client that has the map's files meets its download: the
// file as the file server sends it (the program's compressed stream) decompressed and checked, landed and expanded
// (terrain heights, the path data from the props' outlines, the sight grid), the stored map created from the
// archive (terrain, props, environment, shore, path), and its first frame at the landing updated and drawn (the
// graphics core's work, with a back end that accepts every stream). The sample map holds no ground-cover zones:
// map_load (bench_map) times 2,000 of them. No library loads these maps; the floor beside it is libdeflate inflating
// the same map's bytes from its own level-6 stream. Units: bytes of the map as downloaded (expanded from the stream).
// The map's other files (textures, models) land once before the timing, as they do before a map is entered.
#include <benchmark/benchmark.h>
#include <libdeflate.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "Base/Compress/Cmp.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Bench.h"
#include "BenchGr.h"
#include "Const/ConstMission.h"
#include "Download/Bloat/DnBloat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Map.h"

namespace {

constexpr uint32_t KIT_FIRST_FILE = 0x100000; // the content kit's files follow one another from here
constexpr uint32_t SAMPLE_MISSION = 1;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "map_world_load: %s\n", what);
    std::exit(1);
}

// The content kit's archive, written beside the benchmarks' folder by the build.
std::filesystem::path SampleArchive() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "sample" / "sample.dat";
}

std::vector<uint8_t> ReadFile(HArchive archive, uint32_t fileId) {
    std::vector<uint8_t> bytes;
    HFile file = FileOpenArchive(archive, fileId, 0, FILE_OPEN_READ, nullptr);
    if (!file) return bytes;
    unsigned count = 0;
    if (const uint8_t* data = (const uint8_t*)FileLock(file, &count)) {
        bytes.assign(data, data + count);
        FileUnlock(file, data);
    }
    HandleClose(file);
    return bytes;
}

void WriteFile(uint32_t fileId, const void* data, unsigned bytes) {
    HFile file = FileOpenArchive(nullptr, fileId, 0, FILE_OPEN_WRITE | FILE_OPEN_CUT, nullptr);
    if (!file) Fail("a file cannot be written");
    FileWrite(file, data, bytes);
    HandleClose(file);
}

// A downloaded file lands as the file client lands it: a map's received bytes first, which its expansion keeps
// beside the expanded form; any other file in its expanded form when it has one.
void Land(uint32_t fileId, const std::vector<uint8_t>& bytes) {
    const bool map = DnBloatGetFileType((unsigned)bytes.size(), bytes.data()) == DN_BLOAT_TYPE_MAP;
    FileDeleteId(nullptr, fileId);
    if (map) WriteFile(fileId, bytes.data(), (unsigned)bytes.size());
    TArray<uint8_t> expanded;
    bool failed = false;
    DnBloatFile(fileId, (unsigned)bytes.size(), bytes.data(), &failed, &expanded, nullptr);
    if (failed) Fail("a file does not expand");
    if (!map)
        WriteFile(fileId, expanded.Count() ? expanded.Ptr() : bytes.data(),
                  expanded.Count() ? expanded.Count() : (unsigned)bytes.size());
}

struct Scene {
    Scene() {
        path = "bench_world_" + std::to_string(getpid()) + ".dat";
        std::atexit([] { std::remove(("bench_world_" + std::to_string(getpid()) + ".dat").c_str()); });
        const std::u16string sample = SampleArchive().u16string();
        HArchive source = FileOpenArchiveFile(sample.c_str(), FILE_OPEN_READ, nullptr, nullptr);
        if (!source) Fail("no sample world (the build writes it with the target sample_world)");
        const std::u16string own(path.begin(), path.end());
        archive = FileOpenArchiveFile(own.c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        if (!archive) Fail("no archive");
        FileSetDefaultArchive(archive);
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        TimeContextSetRealTime(0x01D0000000000000, 1);
        device = BenchGrDevice(BenchAcceptingEntry, "map_world_load");
        mapFile = ConstMissionGetClientData(SAMPLE_MISSION)->mapFile;
        for (uint32_t fileId = KIT_FIRST_FILE; FileExistsId(source, fileId, 0); ++fileId) {
            std::vector<uint8_t> bytes = ReadFile(source, fileId);
            if (fileId == mapFile)
                downloaded = bytes;
            else
                Land(fileId, bytes);
        }
        HandleClose(source);
        if (downloaded.empty()) Fail("the sample world holds no map");
        // As the file server sends it.
        served.resize(downloaded.size());
        unsigned bytes = 0;
        CmpCompress(served.data(), &bytes, downloaded.data(), (unsigned)downloaded.size(), nullptr, 0, 0);
        served.resize(bytes);
        uint8_t id[4] = {(uint8_t)mapFile, (uint8_t)(mapFile >> 8), (uint8_t)(mapFile >> 16), (uint8_t)(mapFile >> 24)};
        crc = Crc32(Crc32(0, downloaded.data(), downloaded.size()), id, sizeof id);
        received.resize(downloaded.size());
        char16_t name[FILE_ID_PATH_CHARS];
        FileIdToPath(mapFile, name);
        mapName = name;
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
        deflated.resize(libdeflate_deflate_compress_bound(compressor, downloaded.size()));
        deflated.resize(libdeflate_deflate_compress(compressor, downloaded.data(), downloaded.size(), deflated.data(),
                                                    deflated.size()));
        libdeflate_free_compressor(compressor);
        decompressor = libdeflate_alloc_decompressor();
        inflated.resize(downloaded.size());
        Load();
        if (!clear || !models.Count()) Fail("the first frame draws nothing");
        Inflate();
        if (inflated != downloaded) Fail("libdeflate does not give the map back");
        BenchNote("map_world_load", "served_bytes", (double)served.size());
        BenchNote("map_world_load", "downloaded_bytes", (double)downloaded.size());
    }
    // The archive closes before the process's end checks for open files.
    ~Scene() {
        MapDestroy();
        HandleClose(device);
        PropContextSet(nullptr);
        PropContextDestroy(context);
        FileSetDefaultArchive(nullptr);
        HandleClose(archive);
    }
    // From no map: a map loaded over another finds the files they share already open.
    void Load() {
        MapDestroy();
        if (!CmpDecompress(received.data(), (unsigned)received.size(), served.data(), (unsigned)served.size(), nullptr,
                           0))
            Fail("the map does not decompress");
        uint8_t id[4] = {(uint8_t)mapFile, (uint8_t)(mapFile >> 8), (uint8_t)(mapFile >> 16), (uint8_t)(mapFile >> 24)};
        if (Crc32(Crc32(0, received.data(), received.size()), id, sizeof id) != crc) Fail("the map's CRC differs");
        Land(mapFile, received);
        if (!MapCreate(mapName.c_str(), nullptr, 0) || !MapIsCreated()) Fail("the map did not load");
        const MapMissionStart* start = MapGetMissionStart(0, 0);
        if (!start) Fail("the map has no landing");
        const Vec3 target = {start->x, start->y, 0}, eye = {start->x - 900, start->y, -700}, up = {0, 0, -1};
        Vec3 dir;
        MapUpdate(1 / 60.0f, eye, target, up, &dir);
        models.Trunc(0);
        extra.Trunc(0);
        uint32_t clearColor = 0;
        MapGetModels(1 / 60.0f, &models, &extra, &clear, &clearColor);
        GrDeviceClear(device, GR_CLEAR_DEPTH | (clear ? GR_CLEAR_COLOR : 0u), &clearColor);
        GrDeviceRenderModels(device, models.Ptr(), models.Count(), 0);
        GrDeviceRenderModels(device, extra.Ptr(), extra.Count(), 0);
        GrDeviceEndFrame(device);
    }
    void Inflate() {
        size_t out = 0;
        if (libdeflate_deflate_decompress(decompressor, deflated.data(), deflated.size(), inflated.data(),
                                          inflated.size(), &out) != LIBDEFLATE_SUCCESS ||
            out != inflated.size())
            Fail("libdeflate failed");
        benchmark::DoNotOptimize(inflated.data());
    }
    std::string path;
    HArchive archive = nullptr;
    PropContext* context = nullptr;
    HGrDevice device = nullptr;
    uint32_t mapFile = 0, crc = 0;
    std::u16string mapName;
    std::vector<uint8_t> downloaded, served, received, deflated, inflated;
    libdeflate_decompressor* decompressor = nullptr;
    TArray<HGrModel> models, extra;
    bool clear = false;
};

Scene& TheScene() {
    static Scene s_scene;
    return s_scene;
}

} // namespace

BENCH_REGISTER(WorldMap) {
    BenchLimit(
        "map_world_load", "libdeflate_inflate", [] { return (int64_t)TheScene().downloaded.size(); }, "bytes",
        [] { TheScene().Load(); }, [] { TheScene().Inflate(); });
}
