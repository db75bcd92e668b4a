// The world map view's two rebuilds that follow the game's state.
// frontier: one rebuild of the faction frontier, both sides' ribbons, over a seeded world-2 layout of 40 locations
// on a raster of 25 map pixels, beside one frame of a 60 Hz display, and beside GDAL (libgdal-dev) tracing the same
// rasters with GDALContourGenerate: the peer samples our field and GDAL traces it, where ours also builds the ribbons.
// Units: rebuilds.
// satfog: the fog of a 256 x 256 area of the satellite picture rewritten from the explored grid, only the alpha
// halves of its DXT3 blocks, beside stb_dxt (libstb-dev) re-encoding the area's pixels with their alpha (DXT5, the
// nearest it writes). Units: pixels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

#include "Bench.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Ui/Game/Map/GmMapFrontier.h"
#include "Ui/Game/Map/GmMapView.h"

#include <gdal/gdal.h>
#include <gdal/gdal_alg.h>
#include <gdal/ogr_api.h>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace {

constexpr unsigned LOCATIONS = 40, COLUMNS = 8;
constexpr float SPACING = 500, JITTER = 150;

struct FrontierScene {
    FrontierScene() {
        frontier.SetFalloff(20, 500, 1000, 0);
        frontier.SetCellSize(25);
        frontier.SetAlphaThresholds(0.17f, 0.18f);
        srand(11);
        auto jitter = [] { return ((float)(rand() % 1001) / 1000 - 0.5f) * 2 * JITTER; };
        for (unsigned i = 0; i < LOCATIONS; ++i) {
            unsigned column = i % COLUMNS, row = i / COLUMNS;
            // The sides meet along a ragged line down the middle.
            unsigned side = column + (rand() % 3 == 0) < COLUMNS / 2 ? 0 : 1;
            Vec2 at = {1000 + SPACING * (float)column + jitter(), -(1000 + SPACING * (float)row + jitter())};
            frontier.SetControlPoint(100 + i, side, at);
        }
    }
    void Rebuild() {
        for (unsigned side = 0; side < MAP_FRONTIER_SIDES; ++side)
            frontier.BuildRibbons(side, &ribbons[side]);
    }
    CMapFrontier frontier;
    GmMapRibbons ribbons[MAP_FRONTIER_SIDES];
};

FrontierScene& GetFrontier() {
    static FrontierScene s_scene;
    return s_scene;
}

constexpr float FRONTIER_CELL = 25;

// GDAL's side: one in-memory raster of the frontier's samples (pixel centres on our samples) and a layer of lines.
struct GdalFrontier {
    GdalFrontier() {
        GDALAllRegister();
        TArray<float> values;
        GetFrontier().frontier.RasterForTest(0, &origin, &columns, &rows, &values);
        raster = GDALCreate(GDALGetDriverByName("MEM"), "", (int)columns, (int)rows, 1, GDT_Float32, nullptr);
        double transform[6] = {
            origin.x - FRONTIER_CELL / 2, FRONTIER_CELL, 0, origin.y - FRONTIER_CELL / 2, 0, FRONTIER_CELL};
        GDALSetGeoTransform(raster, transform);
        band = GDALGetRasterBand(raster, 1);
        lines = GDALCreate(GDALGetDriverByName("Memory"), "", 0, 0, 0, GDT_Unknown, nullptr);
    }
    // The lines of one side's raster, in a layer of their own.
    OGRLayerH Trace(unsigned side) {
        TArray<float> values;
        GetFrontier().frontier.RasterForTest(side, &origin, &columns, &rows, &values);
        if (GDALRasterIO(band, GF_Write, 0, 0, (int)columns, (int)rows, values.Ptr(), (int)columns, (int)rows,
                         GDT_Float32, 0, 0) != CE_None)
            std::abort();
        if (GDALDatasetGetLayerCount(lines)) GDALDatasetDeleteLayer(lines, 0);
        OGRLayerH layer = GDALDatasetCreateLayer(lines, "frontier", nullptr, wkbLineString, nullptr);
        double level = 0;
        if (GDALContourGenerate(band, 0, 0, 1, &level, FALSE, 0, layer, -1, -1, nullptr, nullptr) != CE_None)
            std::abort();
        return layer;
    }
    Vec2 origin;
    unsigned columns = 0, rows = 0;
    GDALDatasetH raster, lines;
    GDALRasterBandH band;
};

GdalFrontier& GetGdal() {
    static GdalFrontier s_gdal;
    return s_gdal;
}

// A crossing keyed by the raster edge it lies on: (vertical, column, row), the edge from that sample to the next one
// up or right.
using EdgeKey = std::tuple<bool, long, long>;
struct Crossings {
    Vec2 origin;
    unsigned columns = 0, rows = 0;
    TArray<float> values;
    std::map<EdgeKey, Vec2> at;
    unsigned onLevel = 0; // crossings on an edge with a sample exactly at the level

    // False for a point inside a cell, which no tracer of these rasters gives.
    bool Add(double x, double y) {
        double fx = (x - origin.x) / FRONTIER_CELL, fy = (y - origin.y) / FRONTIER_CELL;
        long column = std::lround(fx), row = std::lround(fy);
        bool onColumn = std::fabs(fx - (double)column) < 1e-3, onRow = std::fabs(fy - (double)row) < 1e-3;
        if (onColumn == onRow) return onColumn && values[(unsigned)row * columns + (unsigned)column] == 0;
        EdgeKey key =
            onColumn ? EdgeKey{true, column, (long)std::floor(fy)} : EdgeKey{false, (long)std::floor(fx), row};
        long c = std::get<1>(key), r = std::get<2>(key);
        if (c < 0 || r < 0 || c + !onColumn >= (long)columns || r + onColumn >= (long)rows) return false;
        float a = values[(unsigned)r * columns + (unsigned)c];
        float b = onColumn ? values[(unsigned)(r + 1) * columns + (unsigned)c]
                           : values[(unsigned)r * columns + (unsigned)c + 1];
        if (a == 0 || b == 0)
            ++onLevel;
        else
            at[key] = {(float)x, (float)y};
        return true;
    }
};

// Both trace side 0's raster through the same edges at the same points. A sample exactly at the level (0, where no
// location reaches) is lifted just above it by GDAL, which then draws crossings a hair from it; ours draws a
// crossing only where the sign strictly changes, so those edges are left out of the comparison, and ours has none.
bool SameCrossings() {
    GdalFrontier& gdal = GetGdal();
    Crossings ours, theirs;
    GetFrontier().frontier.RasterForTest(0, &ours.origin, &ours.columns, &ours.rows, &ours.values);
    GetFrontier().frontier.RasterForTest(0, &theirs.origin, &theirs.columns, &theirs.rows, &theirs.values);
    TArray<Vec2> nodes;
    GetFrontier().frontier.CrossingsForTest(0, &nodes);
    for (unsigned i = 0; i < nodes.Count(); ++i)
        if (!ours.Add(nodes[i].x, nodes[i].y)) return false;
    OGRLayerH layer = gdal.Trace(0);
    OGR_L_ResetReading(layer);
    bool inside = false;
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        OGRGeometryH line = OGR_F_GetGeometryRef(feature);
        for (int i = 0; i < OGR_G_GetPointCount(line); ++i)
            inside = inside || !theirs.Add(OGR_G_GetX(line, i), OGR_G_GetY(line, i));
        OGR_F_Destroy(feature);
    }
    if (inside || ours.onLevel || ours.at.size() < 100 || ours.at.size() != theirs.at.size()) return false;
    for (auto a = ours.at.begin(), b = theirs.at.begin(); a != ours.at.end(); ++a, ++b)
        if (a->first != b->first || std::fabs(a->second.x - b->second.x) > 0.01f ||
            std::fabs(a->second.y - b->second.y) > 0.01f)
            return false;
    BenchNote("frontier", "crossings", (double)ours.at.size());
    return true;
}

constexpr unsigned AREA = 256, CELLS = AREA / 4, BLOCKS = CELLS * CELLS;

// The explored grid of the area (one cell a block): a few seeded round clearings, so that blocks of every coverage
// occur; the area's pixels with the alpha the fog gives each of them.
struct FogScene {
    FogScene() : ours(BLOCKS * 16), theirs(BLOCKS * 16), pixels(AREA * AREA * 4) {
        words.SetCount(CELLS * CELLS / 32);
        for (unsigned i = 0; i < words.Count(); ++i)
            words[i] = 0;
        srand(5);
        for (unsigned clearing = 0; clearing < 12; ++clearing) {
            int cx = rand() % CELLS, cy = rand() % CELLS, r = 3 + rand() % 10;
            for (int y = 0; y < (int)CELLS; ++y)
                for (int x = 0; x < (int)CELLS; ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                        words[(unsigned)y * (CELLS / 32) + (unsigned)x / 32] |= 1u << (x % 32);
        }
        explored = {{CELLS, CELLS}, &words};
        // Each pixel's alpha from its cell's corners, interpolated as the fog spreads them over a block.
        for (unsigned y = 0; y < AREA; ++y) {
            for (unsigned x = 0; x < AREA; ++x) {
                float k[4];
                GmMapViewFogCorners(GmMapViewExploredNeighbours(explored, (int)(x / 4), (int)(y / 4)), k);
                float a = (float)(y % 4) / 4, b = (float)(x % 4) / 4;
                float left = k[0] + (k[2] - k[0]) * a, right = k[1] + (k[3] - k[1]) * a;
                uint8_t* pixel = &pixels[4 * (y * AREA + x)];
                pixel[0] = (uint8_t)(x * 7);
                pixel[1] = (uint8_t)(y * 5);
                pixel[2] = (uint8_t)((x ^ y) * 3);
                pixel[3] = (uint8_t)(17 * (unsigned)std::floor(15 * (left + (right - left) * b)));
            }
        }
    }
    TArray<uint32_t> words;
    GmMapExplored explored;
    std::vector<uint8_t> ours, theirs, pixels;
};

FogScene& GetFog() {
    static FogScene s_scene;
    return s_scene;
}

void Ours(FogScene& scene) {
    for (unsigned r = 0; r < CELLS; ++r) {
        for (unsigned c = 0; c < CELLS; ++c) {
            uint8_t* block = &scene.ours[16 * (r * CELLS + c)];
            GmMapViewFogBlockAlpha(GmMapViewExploredNeighbours(scene.explored, (int)c, (int)r), block);
        }
    }
}

void Theirs(FogScene& scene) {
    uint8_t texels[64];
    for (unsigned r = 0; r < CELLS; ++r) {
        for (unsigned c = 0; c < CELLS; ++c) {
            for (unsigned row = 0; row < 4; ++row)
                std::copy_n(&scene.pixels[4 * ((4 * r + row) * AREA + 4 * c)], 16, texels + 16 * row);
            stb_compress_dxt_block(&scene.theirs[16 * (r * CELLS + c)], texels, 1, STB_DXT_NORMAL);
        }
    }
}

// Ours gives every pixel's alpha exactly; DXT5 within half a step of its eight levels (255 / 14) and its rounding.
bool SameFog(FogScene& scene) {
    Ours(scene);
    Theirs(scene);
    bool partial = false;
    for (unsigned i = 0; i < BLOCKS; ++i) {
        uint32_t decoded[16] = {};
        ImgDxtDecodeAlphaInterpolated(decoded, &scene.theirs[16 * i]);
        unsigned r = i / CELLS, c = i % CELLS;
        for (unsigned t = 0; t < 16; ++t) {
            unsigned want = scene.pixels[4 * ((4 * r + t / 4) * AREA + 4 * c + t % 4) + 3];
            unsigned nibble = (scene.ours[16 * i + t / 2] >> (4 * (t & 1))) & 15;
            if (17 * nibble != want || std::abs((int)(decoded[t] >> 24) - (int)want) > 20) return false;
            partial |= want != 0 && want != 255;
        }
    }
    return partial;
}

} // namespace

BENCH_REGISTER(MapView) {
    BenchLimit(
        "frontier", "frame_budget", 1, "rebuilds",
        [] {
            FrontierScene& scene = GetFrontier();
            static bool checked =
                (scene.Rebuild(), scene.ribbons[0].indices.Count() > 0 && scene.ribbons[1].indices.Count() > 0) ||
                (std::abort(), false);
            (void)checked;
            scene.Rebuild();
        },
        BenchFrameBudget);
    BenchPair(
        "frontier", "gdal", 1, "rebuilds", [] { GetFrontier().Rebuild(); },
        [] {
            static bool checked = SameCrossings() || (std::abort(), false);
            (void)checked;
            for (unsigned side = 0; side < MAP_FRONTIER_SIDES; ++side)
                benchmark::DoNotOptimize(GetGdal().Trace(side));
        });
    BenchPair(
        "satfog", "stb_dxt", AREA * AREA, "pixels",
        [] {
            FogScene& scene = GetFog();
            static bool checked = SameFog(scene) || (std::abort(), false);
            (void)checked;
            Ours(scene);
            benchmark::DoNotOptimize(scene.ours.data());
        },
        [] {
            Theirs(GetFog());
            benchmark::DoNotOptimize(GetFog().theirs.data());
        });
}
