// The shore object: the chunk's chains, the lit colour of the waves, and the grid of cells around the camera that
// is built as cells come near and released as they leave.
#include <algorithm>
#include <cmath>
#include <span>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MsReader.h"
#include "Engine/Map/Shore/ShoreLocal.h"

// Turns shore chains into pairs of animated strip models, held only for the cells around the
// camera. ShrImport builds on ShrCreate and fills the chain list, which does not change
// afterwards; cells refer to chains by index into it. ShrUpdate clamps the camera to the map,
// moves the window of built cells, advances the clock and then animates both layers of each cell.
// ShrGetModels works from the camera and window that the last ShrUpdate stored, so before the
// first update it yields nothing. ShrSetLight only stores a colour, which shows from the next
// ShrUpdate on.
CShore* ShrCreate(const float rect[4]) {
    CShore* shore = new CShore();
    MemCopy(shore->rect, rect, sizeof shore->rect);
    float width = rect[2] - rect[0], height = rect[3] - rect[1];
    shore->mapCells[0] = (int32_t)std::lround(width / SHORE_CELL);
    shore->mapCells[1] = (int32_t)std::lround(height / SHORE_CELL);
    // Outside the map, so that the first update builds the window.
    shore->camera[0] = rect[0] - width;
    shore->camera[1] = rect[3] + height;
    shore->color[0] = shore->color[1] = shore->color[2] = 255;
    shore->programs = SHORE_PROGRAMS_TRY;
    shore->chains.SetGrowthStep(16);
    return shore;
}

// A chain refused by ReadChain arrives here with a null texture, because every check there comes
// before the name is duplicated.
static void FreeChain(CShoreChain* chain) {
    MemFree(chain->texture);
    delete chain;
}

// The window spans at most 10 cells per axis and the grid 11, so two cells of one window never
// share a slot: cell 13 lands in column 2, as cell 2 does, but they are 11 apart. A negative
// coordinate leaves a negative remainder, which turns into a huge unsigned value and trips the
// assert.
ShoreCell* ShrGetCell(CShore* shore, int32_t cx, int32_t cy) {
    unsigned x = (unsigned)(cx % SHORE_GRID_DIMS), y = (unsigned)(cy % SHORE_GRID_DIMS);
    ASSERT_TEXT(x < (unsigned)SHORE_GRID_DIMS, "offset.x < m_gridDims.x");
    ASSERT_TEXT(y < (unsigned)SHORE_GRID_DIMS, "offset.y < m_gridDims.y");
    return &shore->grid[y * SHORE_GRID_DIMS + x];
}

// Leaves the slot as empty as a new one. BuildCell relies on that, since it appends to the chain
// and period lists without clearing them.
static void ReleaseCell(ShoreCell* cell) {
    HandleCloseSafe(cell->waveA);
    HandleCloseSafe(cell->waveB);
    cell->waveA = cell->waveB = nullptr;
    cell->waveCount = 0;
    cell->periods.Free();
    cell->chains.Free();
}

// Texture sizes are read from the file once, when a cell first needs the chain.
static void TextureSize(CShoreChain* chain) {
    // A nonzero width marks the size as known. The fallback of 128 sets it too, so a texture that
    // fails to load is tried and logged once per chain, not once per cell.
    if (chain->textureWidth) return;
    uint8_t** bits = nullptr;
    GrFormat format;
    ImgDims size = {};
    unsigned levels = 0;
    if (chain->texture && GrImageLoadFromFile(chain->texture, &bits, nullptr, &format, &size, &levels) && size.x &&
        size.y) {
        chain->textureWidth = size.x, chain->textureHeight = size.y;
    } else {
        LogMsgA(LOG_TYPE_ERROR, "Could not get texture dimensions for shore texture.\n");
        chain->textureWidth = chain->textureHeight = 128;
    }
    // Outside the branches because an image that loaded with a zero dimension takes the fallback
    // but still has its bits to free.
    if (bits) GrImageFree(bits);
}

// Two passes of the chain's texture under the vertex colour: the wave blended over the sand, then its bright
// crest added by the same alpha. Asked of the device once; without it every chain takes the plain material.
static HGrMaterial TwoPassMaterial(CShore* shore, HGrTexture texture, int32_t transform) {
    // Index 0 of each array describes the first pass and index 1 the second; both use the same
    // texture and the same transform, so the crest stays on its wave.
    const uint32_t bufferOp[2] = {7, 3};
    const unsigned stageCount[2] = {1, 1};
    const uint32_t argFlags[2] = {0x203, 0x203};
    const HGrTexture textures[2] = {texture, texture};
    const uint32_t colorOp[2] = {13, 13}, alphaOp[2] = {13, 13};
    const uint32_t texFlags[2] = {0x2900, 0x2900};
    const int32_t texArray[2] = {0, 0}, transforms[2] = {transform, transform};
    HGrMaterial material = GrMaterialCreatePasses(2, bufferOp, stageCount, 2, argFlags, textures, colorOp, alphaOp,
                                                  texFlags, texArray, transforms, 64, 6);
    // The programs field moves one way: from TRY to WORK or to 0, settled by the first material
    // made for this shore. After WORK, materials are returned without asking the device again;
    // after 0, ChainMaterial no longer calls this function.
    if (shore->programs & SHORE_PROGRAMS_WORK) return material;
    if (GrDeviceExists() && GrDeviceValidateMaterial(nullptr, material)) {
        shore->programs = SHORE_PROGRAMS_WORK;
        return material;
    }
    shore->programs = 0;
    HandleClose(material);
    return nullptr;
}

// The chain's texture moved by the model's local transform of the submodel.
static HGrMaterial ChainMaterial(CShore* shore, const CShoreChain* chain, unsigned submodel) {
    // The submodel number doubles as the index of the texture transform. Animate sets that
    // transform under the same number, so the two must stay equal or a strip would slide with
    // another strip's phase.
    HGrTexture texture = GrTextureLoad(chain->texture ? chain->texture : u"", 0);
    const int32_t transform = (int32_t)submodel;
    HGrMaterial material = shore->programs ? TwoPassMaterial(shore, texture, transform) : nullptr;
    if (!material) {
        const uint32_t op = 7, flags = 10594;
        material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, &transform, 64, 6);
    }
    HandleClose(texture);
    return material;
}

// One submodel per strip piece of each chain that has segments in the cell; layer B is a clone of layer A.
static void BuildCell(CShore* shore, int32_t cx, int32_t cy) {
    ShoreCell* cell = ShrGetCell(shore, cx, cy);
    float x0 = shore->rect[0] + SHORE_CELL * (float)cx, y0 = shore->rect[1] + SHORE_CELL * (float)cy;
    float x1 = x0 + SHORE_CELL, y1 = y0 + SHORE_CELL;
    // The overlap test is strict, so a chain whose bounds merely touch the cell's edge is left
    // out. Overlapping bounds do not mean the chain has a segment here; ShrStripBuild decides that
    // below.
    for (unsigned i = 0; i < shore->chains.Count(); ++i) {
        const float* b = shore->chains[i]->bounds;
        if (std::fmax(b[0], x0) < std::fmin(b[2], x1) && std::fmax(b[1], y0) < std::fmin(b[3], y1)) cell->chains.Add(i);
    }
    const float rect[4] = {x0, y0, x1, y1};
    TArray<HGrGeoset> geosets;
    TArray<HGrMaterial> materials;
    TArray<ShoreVertex> vertices;
    TArray<uint16_t> indices;
    TArray<ShorePiece> pieces;
    for (unsigned c = 0; c < cell->chains.Count(); ++c) {
        CShoreChain* chain = shore->chains[cell->chains[c]];
        TextureSize(chain);
        vertices.Trunc(0), indices.Trunc(0), pieces.Trunc(0);
        if (!ShrStripBuild(chain, rect, chain->textureWidth, chain->textureHeight, SHORE_PIECE_VERTICES, &vertices,
                           &indices, &pieces))
            continue;
        // Materials, geosets and periods grow in step, one entry per piece. The material comes
        // first because the geoset count at that moment is the number of the submodel being added.
        // A wave frequency of 0.25 gives a period of 4, and 0 stays 0, meaning no waves.
        for (const ShorePiece& piece : std::span(pieces.Ptr(), pieces.Count())) {
            *materials.Push() = ChainMaterial(shore, chain, geosets.Count());
            *geosets.Push() = GrGeosetCreate(piece.vertexCount, SHORE_FVF, &vertices[piece.firstVertex],
                                             piece.indexCount, &indices[piece.firstIndex], 0);
            *cell->periods.Push() = chain->waveFrequency != 0 ? 1 / chain->waveFrequency : 0;
        }
    }
    cell->waveCount = geosets.Count();
    // Without strips the models stay null, and Animate and ShrGetModels both test for that.
    if (!cell->waveCount) return;
    cell->waveA = GrModelCreate(geosets.Count(), geosets.Ptr(), materials.Ptr(), nullptr, nullptr);
    cell->waveB = GrModelClone(cell->waveA);
    // The lists hold plain handles from the create calls, so they are closed here once both models
    // exist.
    for (unsigned i = 0; i < geosets.Count(); ++i) {
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(cell->waveA, 0);
    GrModelSetTransform(cell->waveB, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

static bool InWindow(const int32_t window[4], int32_t cx, int32_t cy) {
    return cx >= window[0] && cx < window[2] && cy >= window[1] && cy < window[3];
}

// Visits row by row. An empty window, such as the zeroed one of a new shore, visits nothing, which
// lets ShrDestroy and the first MoveWindow run without a special case.
static void ForEachCell(const int32_t window[4], auto visit) {
    for (int32_t cy = window[1]; cy < window[3]; ++cy) {
        for (int32_t cx = window[0]; cx < window[2]; ++cx)
            visit(cx, cy);
    }
}

// Cells that stay keep what they built; without overlap every cell is rebuilt.
static void MoveWindow(CShore* shore, const int32_t next[4]) {
    const int32_t* old = shore->window;
    bool overlap =
        std::max(old[0], next[0]) < std::min(old[2], next[2]) && std::max(old[1], next[1]) < std::min(old[3], next[3]);
    // Releasing must come before building, because a cell that enters can take the slot of one
    // that leaves. When the window goes from 0..10 to 2..12 (upper bound exclusive), cell 11 needs
    // the slot of cell 0; in the other order the fresh cell would be released.
    ForEachCell(old, [&](int32_t cx, int32_t cy) {
        if (!overlap || !InWindow(next, cx, cy)) ReleaseCell(ShrGetCell(shore, cx, cy));
    });
    ForEachCell(next, [&](int32_t cx, int32_t cy) {
        if (!overlap || !InWindow(old, cx, cy)) BuildCell(shore, cx, cy);
    });
    // Copied last, since old points into this same array and both passes above still read it.
    MemCopy(shore->window, next, sizeof shore->window);
}

void ShrDestroy(CShore* shore) {
    ASSERT(shore);
    // The window lists exactly the cells that are built, so releasing those covers the whole grid.
    ForEachCell(shore->window, [shore](int32_t cx, int32_t cy) { ReleaseCell(ShrGetCell(shore, cx, cy)); });
    for (CShoreChain* chain : std::span(shore->chains.Ptr(), shore->chains.Count()))
        FreeChain(chain);
    shore->chains.Free();
    delete shore;
}

void ShrSetLight(CShore* shore, const float dir[3], const uint8_t ambient[3], float ambientIntensity,
                 const uint8_t diffuse[3], float diffuseIntensity) {
    ASSERT(shore);
    shore->lightDir = {dir[0], dir[1], dir[2]};
    for (unsigned c = 0; c < 3; ++c) {
        // Only the z component of the direction scales the diffuse light. With z 0.5, diffuse 255,
        // ambient 51 and both intensities 1, this gives 0.5 + 0.2 = 0.7, stored as 178. A negative
        // z takes light away from the ambient part.
        float lit = dir[2] * ((float)diffuse[c] / 255 * diffuseIntensity) + (float)ambient[c] / 255 * ambientIntensity;
        float value = std::floor(lit * 255);
        // Clamped before the cast, because converting a float outside the byte's range is
        // undefined.
        shore->color[c] = (uint8_t)(value >= 255 ? 255 : value > 0 ? value : 0);
    }
}

// Both layers sit on the water (never above 0) and slide their textures up the beach, half a period apart.
static void Animate(CShore* shore, float waterHeight) {
    const uint32_t rgb = (uint32_t)shore->color[0] << 16 | (uint32_t)shore->color[1] << 8 | shore->color[2];
    ForEachCell(shore->window, [&](int32_t cx, int32_t cy) {
        ShoreCell* cell = ShrGetCell(shore, cx, cy);
        HGrModel layers[2] = {cell->waveA, cell->waveB};
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        // A water height of -20 lowers the strips by 20, while 5 leaves them at 0.
        GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, std::fmin(waterHeight, 0.0f)});
        for (HGrModel model : layers)
            if (model) GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        for (unsigned i = 0; i < cell->waveCount; ++i) {
            double phases[2];
            // Phases come from the shared clock and the piece's own period, so pieces with equal
            // periods move together across cells, whenever each cell was built.
            ShrWavePhases(shore->time, cell->periods[i], &phases[0], &phases[1]);
            for (unsigned layer = 0; layer < 2; ++layer) {
                if (!layers[layer]) continue;
                unsigned alpha;
                float u, v;
                ShrWave(phases[layer], layer == 1, &alpha, &u, &v);
                GrTransformPush(GR_TRANSFORM_TEXTURE);
                GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
                GrTransformTranslate(GR_TRANSFORM_TEXTURE, {u, v, 0});
                GrModelSetLocalTransform(layers[layer], i);
                GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
                // The wave's alpha goes in the top byte above the lit colour, and it is set anew
                // each update, so a light change needs no rebuild.
                const uint32_t color = alpha << 24 | rgb;
                GrModelSetSubmodelColor(layers[layer], i, &color);
            }
        }
    });
}

void ShrUpdate(CShore* shore, float seconds, float waterHeight, const float camera[3]) {
    ASSERT(shore);
    // Clamping keeps the window at the map's border when the camera flies beyond it, and further
    // movement outside along that axis changes nothing.
    float x = std::fmin(std::fmax(camera[0], shore->rect[0]), shore->rect[2]);
    float y = std::fmin(std::fmax(camera[1], shore->rect[1]), shore->rect[3]);
    if (x != shore->camera[0] || y != shore->camera[1]) {
        shore->camera[0] = x;
        shore->camera[1] = y;
        int32_t cx = (int32_t)std::floor((x - shore->rect[0]) / SHORE_CELL);
        int32_t cy = (int32_t)std::floor((y - shore->rect[1]) / SHORE_CELL);
        // On a map 32 cells wide, camera cell 7 gives 2..12 and camera cell 3 gives 0..8, upper
        // bounds exclusive. A move within one cell gives the same window again, and MoveWindow
        // then keeps every cell.
        const int32_t next[4] = {std::max(cx - SHORE_WINDOW_BEFORE, 0), std::max(cy - SHORE_WINDOW_BEFORE, 0),
                                 std::min(cx - SHORE_WINDOW_BEFORE + SHORE_WINDOW, shore->mapCells[0]),
                                 std::min(cy - SHORE_WINDOW_BEFORE + SHORE_WINDOW, shore->mapCells[1])};
        MoveWindow(shore, next);
    }
    shore->time += seconds;
    // After the window move, so cells built in this update get their height, texture shift and
    // colour before they are drawn.
    Animate(shore, waterHeight);
}

// A cell is a terrain chunk: level 4 of the visibility grid has one bit per chunk, 25 x 25 around the camera's.
void ShrGetModels(CShore* shore, TArray<HGrModel>* models) {
    ASSERT(shore);
    const uint32_t* grid = MapVisGetLevel(MAP_VIS_TYPE_VIEW, MAP_VIS_MIP_LEVELS - 1);
    const int32_t cameraX = (int32_t)std::floor((shore->camera[0] - shore->rect[0]) / SHORE_CELL);
    const int32_t cameraY = (int32_t)std::floor((shore->camera[1] - shore->rect[1]) / SHORE_CELL);
    ForEachCell(shore->window, [&](int32_t cx, int32_t cy) {
        // The camera's own cell maps to MAP_VIS_CAMERA_CHUNK in both directions. The range test
        // must precede the lookup, as row indexes the grid and column is a shift count.
        const int32_t column = cx - cameraX + (int32_t)MAP_VIS_CAMERA_CHUNK;
        const int32_t row = cy - cameraY + (int32_t)MAP_VIS_CAMERA_CHUNK;
        if (column < 0 || row < 0 || column >= (int32_t)MAP_VIS_WINDOW_CHUNKS ||
            row >= (int32_t)MAP_VIS_WINDOW_CHUNKS || !(grid[row] >> column & 1))
            return;
        const ShoreCell* cell = ShrGetCell(shore, cx, cy);
        // The cell keeps ownership and closes these handles when it leaves the window.
        if (cell->waveA) models->Add(cell->waveA);
        if (cell->waveB) models->Add(cell->waveB);
    });
}

namespace {

// The map's names as entries.
void SplitNames(const char16_t* names, TArray<const char16_t*>* out) {
    // The entries point into the caller's text and are not copies. Null names give an empty list,
    // so any chain is then refused for its texture index.
    for (const char16_t* name = names; name && *name; name += StrLen(name) + 1)
        out->Add(name);
}

const char* ReadChain(MsReader* r, const TArray<const char16_t*>& names, CShoreChain* chain) {
    uint32_t flags = r->U32();
    chain->height = r->F32();
    chain->alpha = r->F32();
    chain->waveFrequency = r->F32();
    uint32_t count = r->U32();
    // Widened to 64 bits so that a huge count cannot wrap to a small length: 0x20000000 points
    // would come to 0 bytes in 32 bits.
    const uint8_t* at = r->Take((uint64_t)count * 8);
    uint32_t texture = r->U32();
    // One check covers all the reads above; the point data is not touched before it.
    if (r->failed) return "chains truncated";
    // Written as a negated range so that NaN is refused as well.
    if (!(chain->alpha >= 0 && chain->alpha <= 1)) return "alpha outside 0..1";
    if (!count) return "chain of no points";
    if (texture >= names.Count()) return "texture index past the names";
    chain->loop = flags & SHORE_CHAIN_LOOP;
    chain->texture = StrDup(names[texture]);
    chain->points.SetCountExact(2 * count);
    float* b = chain->bounds;
    for (unsigned i = 0; i < 2 * count; ++i)
        chain->points[i] = std::bit_cast<float>(ReadLe32(at + 4 * i));
    // Starting from the first point is possible because a count of 0 was refused above.
    b[0] = b[2] = chain->points[0];
    b[1] = b[3] = chain->points[1];
    for (unsigned i = 1; i < count; ++i) {
        b[0] = std::fmin(b[0], chain->points[2 * i]);
        b[2] = std::fmax(b[2], chain->points[2 * i]);
        b[1] = std::fmin(b[1], chain->points[2 * i + 1]);
        b[3] = std::fmax(b[3], chain->points[2 * i + 1]);
    }
    return nullptr;
}

const char* ReadShore(CShore* shore, MsReader* r, const char16_t* names) {
    TArray<const char16_t*> entries;
    SplitNames(names, &entries);
    if (r->U32() != SHORE_MAGIC || r->U32() != SHORE_VERSION) return "wrong magic or version";
    // The failure test ends the loop early, so a damaged count cannot keep it running past the
    // data.
    for (uint32_t count = r->U32(); count && !r->failed; --count) {
        CShoreChain* chain = new CShoreChain();
        // The chain is not in the list yet, so it has to be freed here; the ones already added are
        // freed by ShrDestroy in ShrImport.
        if (const char* problem = ReadChain(r, entries, chain)) {
            FreeChain(chain);
            return problem;
        }
        shore->chains.Add(chain);
    }
    if (r->failed) return "chains truncated";
    r->Section(SHORE_TAG_END);
    return r->failed ? "end section missing" : nullptr;
}

} // namespace

// All or nothing: one bad chain or a missing end section discards the whole shore, logs the reason
// and returns null. Texture names and points are copied, so neither data nor names is needed after
// the call.
CShore* ShrImport(const float rect[4], unsigned bytes, const void* data, const char16_t* names) {
    ASSERT_TEXT((!bytes || data), "!bloatDataLength || bloatData");
    CShore* shore = ShrCreate(rect);
    MsReader r(data, bytes);
    if (const char* problem = ReadShore(shore, &r, names)) {
        LogMsgA(LOG_TYPE_ERROR, "Shore: chunk refused: %s", problem);
        ShrDestroy(shore);
        return nullptr;
    }
    return shore;
}
