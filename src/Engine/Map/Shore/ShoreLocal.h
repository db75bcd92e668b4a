// The shore object: its chains and the ring buffer of grid cells around the camera.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrFvf.h"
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
    uint32_t programs; // bit 0: try the two-pass material; bit 1: the device draws it
};

enum : uint32_t {
    SHORE_PROGRAMS_TRY = 0x1,
    SHORE_PROGRAMS_WORK = 0x2,
};

ShoreCell* ShrGetCell(CShore* shore, int32_t cx, int32_t cy);

// Strip geometry: one vertex format for every strip, and pieces that each fit 16-bit indices.
struct ShoreVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
struct ShorePiece {
    unsigned firstVertex, vertexCount, firstIndex, indexCount; // indices count from the piece's first vertex
};
constexpr unsigned SHORE_PIECE_VERTICES = 65535;
constexpr uint32_t SHORE_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;

// The strip of a chain inside the cell rectangle {x0, y0, x1, y1} for a texture of the given size; false when no
// segment of the chain starts in the cell. maxVertices: the vertices a piece may hold.
bool ShrStripBuild(const CShoreChain* chain, const float cell[4], unsigned textureWidth, unsigned textureHeight,
                   unsigned maxVertices, TArray<ShoreVertex>* vertices, TArray<uint16_t>* indices,
                   TArray<ShorePiece>* pieces);
float ShrStripWidth(unsigned textureHeight);
// A wave layer at phase s: its alpha byte and texture shifts.
void ShrWave(double phase, bool layerB, unsigned* alpha, float* uShift, float* vShift);
// The phases of layers A and B at time t for a period (0: no waves).
void ShrWavePhases(double t, float period, double* a, double* b);
