// The shore object: its chains and the ring buffer of grid cells around the camera.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Map/Shore/Shore.h"

constexpr uint32_t SHORE_MAGIC = 0x53484F52;
constexpr uint32_t SHORE_VERSION = 3;
constexpr unsigned SHORE_TAG_END = 255;
constexpr float SHORE_CELL = 3072;
constexpr int32_t SHORE_GRID_DIMS = 11;
constexpr int32_t SHORE_WINDOW_BEFORE = 5; // cells before the camera's; the window ends 4 after it
constexpr int32_t SHORE_WINDOW = 10;

enum : uint32_t { SHORE_CHAIN_LOOP = 0x1 };

struct CShoreChain {
    float waveFrequency;
    float bounds[4]; // minimum x, minimum y, maximum x, maximum y
    float height;
    bool loop;
    float alpha;
    unsigned textureWidth, textureHeight; // 0 until first used
    char16_t* texture;
    TArray<float> points; // x, y pairs
};

struct ShoreCell {
    unsigned waveCount;
    TArray<float> periods;
    HGrModel waveA, waveB;
    TArray<unsigned> chains; // the chains whose bounds overlap the cell, in chain order
};

struct CShore {
    TArray<CShoreChain*> chains;
    float rect[4];
    int32_t mapCells[2];
    ShoreCell grid[SHORE_GRID_DIMS * SHORE_GRID_DIMS]; // by cell coordinates modulo the dimensions
    int32_t window[4];                                 // cells x0, y0, x1, y1, upper bounds exclusive
    float camera[2];
    double time;
    Vec3 lightDir;
    uint8_t color[3];
};

ShoreCell* ShrGetCell(CShore* shore, int32_t cx, int32_t cy);
