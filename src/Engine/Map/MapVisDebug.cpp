// The developer display of the visibility grid: the window's ground as a map image (a pixel per block, the tile's
// colour or water) with hidden blocks darkened, and the boxes of the blocks around the camera.
#include <algorithm>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapVisLocal.h"

using namespace IMapVis;

namespace {

// Each MapVisDebugUpdate turns the current s_vis state into two models kept in s_debug, which the
// getters hand out until MapVisDebugFree closes them. The image path paints the ground, darkens
// hidden blocks in place and then gives the pixels to a new texture, in that order. The box path
// gathers vertices from the height grid and the sweep's bits and copies them into one dynaset.
// Both read s_vis, so the grid must be up to date first.
constexpr unsigned DEBUG_SIDE = 256;               // pixels; a pixel is a block of two samples
// 512 of the window's 800 samples per side, counted from its top left corner, so the image leaves
// out the last 144 block columns and rows.
constexpr unsigned DEBUG_SAMPLES = 2 * DEBUG_SIDE; // of the window shown
constexpr unsigned DEBUG_BOX_REACH = 16;           // blocks around the camera's
constexpr uint16_t DEBUG_BACKGROUND = 0x5555;
constexpr uint16_t DEBUG_WATER = 0x3391;
constexpr uint32_t DEBUG_SEEN = 0xFF00FF00, DEBUG_HIDDEN = 0xFFFF0000, DEBUG_CAMERA = 0xFF0000FF;
constexpr float DEBUG_BOUND = 90000;
constexpr uint32_t DEBUG_LINE_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE;

// The field order must match DEBUG_LINE_FVF, position then colour, because BuildBoxes copies these
// records straight into the dynaset.
struct LineVertex {
    float x, y, z;
    uint32_t color;
};

// The models stay null until the first update. The arrays are working buffers reused by later
// updates.
struct Debug {
    HGrModel image = nullptr;
    HGrModel lines = nullptr;
    HGrDynaset dynaset = nullptr;
    TArray<LineVertex> vertices;
    TArray<float> heights;
    TArray<uint8_t> tiles;
};
Debug s_debug;

struct Remap {
    uint16_t colors[65536];
};
// The table is filled once, on the first call, so darkening a pixel costs one lookup.
const Remap& Darkened() {
    static const Remap remap = [] {
        Remap table;
        for (unsigned c = 0; c < 65536; ++c)
            table.colors[c] = MapVisDebugRemap((uint16_t)c);
        return table;
    }();
    return remap;
}

void DrawGround(uint16_t* pixels) {
    std::fill(pixels, pixels + DEBUG_SIDE * DEBUG_SIDE, DEBUG_BACKGROUND);
    const MapVisIntersection& shown = s_vis.intersection;
    int x1 = std::min(shown.x1, s_vis.originX + (int)DEBUG_SAMPLES);
    int y1 = std::min(shown.y1, s_vis.originY + (int)DEBUG_SAMPLES);
    // With no map in the shown part the image stays background; going on would also wrap the
    // unsigned width or height.
    if (shown.x0 >= x1 || shown.y0 >= y1) return;
    unsigned width = (unsigned)(x1 - shown.x0), height = (unsigned)(y1 - shown.y0);
    s_debug.heights.SetCount(width * height);
    s_debug.tiles.SetCount(width * height);
    IMapTerrain* terrain = MapModulesGet().terrain;
    terrain->TrnReadHeights((unsigned)shown.x0, (unsigned)shown.y0, (unsigned)x1, (unsigned)y1, s_debug.heights.Ptr());
    terrain->TrnReadTileIds((unsigned)shown.x0, (unsigned)shown.y0, (unsigned)x1, (unsigned)y1, s_debug.tiles.Ptr());
    unsigned colorCount;
    const uint16_t* colors = terrain->TrnGetTileColors(&colorCount);
    for (unsigned j = 0; j < height; ++j) {
        for (unsigned i = 0; i < width; ++i) {
            // Two samples per side share a pixel and the last one written stands: columns originX
            // + 70 and originX + 71 both land on x = 35.
            unsigned x = (unsigned)(shown.x0 + (int)i - s_vis.originX) / 2,
                     y = (unsigned)(shown.y0 + (int)j - s_vis.originY) / 2;
            ASSERT(x < DEBUG_SIDE && y < DEBUG_SIDE);
            uint8_t tile = s_debug.tiles[j * width + i];
            uint16_t ground = tile < colorCount ? colors[tile] : DEBUG_BACKGROUND;
            // z points down, so a smaller height is ground above the water; ground level with the
            // water is drawn as water.
            pixels[y * DEBUG_SIDE + x] = s_debug.heights[j * width + i] < s_vis.waterZ ? ground : DEBUG_WATER;
        }
    }
}

// A hidden block at level L darkens its 2^L x 2^L square of pixels.
void DarkenHidden(uint16_t* pixels, unsigned level) {
    // Pixels are remapped in place, so a block hidden at both levels that the update passes is
    // darkened twice.
    const Remap& remap = Darkened();
    const uint32_t* bits = MapVisGetLevel(MAP_VIS_TYPE_VIEW, level);
    unsigned side = 1u << level, words = LevelWordsPerRow(level);
    for (unsigned by = 0; by < DEBUG_SIDE / side; ++by) {
        for (unsigned bx = 0; bx < DEBUG_SIDE / side; ++bx) {
            if (bits[by * words + bx / 32] >> (bx % 32) & 1) continue;
            for (unsigned y = by * side; y < (by + 1) * side; ++y)
                for (unsigned x = bx * side; x < (bx + 1) * side; ++x)
                    pixels[y * DEBUG_SIDE + x] = remap.colors[pixels[y * DEBUG_SIDE + x]];
        }
    }
}

void ShowImage(uint8_t** bits) {
    HGrTexture texture =
        GrTextureCreate(bits, GR_FORMAT_RGB565, {DEBUG_SIDE, DEBUG_SIDE}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    const uint32_t op = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
    // Later updates only swap the material, so the model handle stays the same until
    // MapVisDebugFree.
    if (s_debug.image)
        GrModelSetMaterial(s_debug.image, material);
    else
        s_debug.image = GrModelCreateQuad(-1, -1, -0.5f, -0.5f, 0, 1, material);
    HandleClose(material);
    HandleClose(texture);
}

// Each edge is three vertices: its two ends, the second twice.
void AddEdge(const Vec3& a, const Vec3& b, uint32_t color) {
    s_debug.vertices.Add({a.x, a.y, a.z, color});
    s_debug.vertices.Add({b.x, b.y, b.z, color});
    s_debug.vertices.Add({b.x, b.y, b.z, color});
}

void AddBox(unsigned i, unsigned j, uint32_t color) {
    const MapVisCell& cell = s_vis.grid[j][i];
    // Rows run towards smaller y: block row 2 starts at cornerY - 384 and ends at cornerY - 576.
    float x0 = s_vis.cornerX + MAP_VIS_BLOCK * (float)i, y0 = s_vis.cornerY - MAP_VIS_BLOCK * (float)j;
    float x1 = x0 + MAP_VIS_BLOCK, y1 = y0 - MAP_VIS_BLOCK;
    const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (unsigned k = 0; k < 4; ++k) {
        unsigned n = (k + 1) % 4;
        AddEdge({xs[k], ys[k], cell.top}, {xs[n], ys[n], cell.top}, color);
        AddEdge({xs[k], ys[k], cell.bottom}, {xs[n], ys[n], cell.bottom}, color);
        AddEdge({xs[k], ys[k], cell.top}, {xs[k], ys[k], cell.bottom}, color);
    }
}

void BuildBoxes() {
    s_debug.vertices.Trunc(0);
    unsigned bx = s_vis.cameraBlockX, by = s_vis.cameraBlockY;
    // The test before subtracting keeps the unsigned start from wrapping near the border. The end
    // is exclusive: camera column 200 gives 184 to 215.
    unsigned i0 = bx > DEBUG_BOX_REACH ? bx - DEBUG_BOX_REACH : 0, i1 = std::min(bx + DEBUG_BOX_REACH, MAP_CX);
    unsigned j0 = by > DEBUG_BOX_REACH ? by - DEBUG_BOX_REACH : 0, j1 = std::min(by + DEBUG_BOX_REACH, MAP_CY);
    for (unsigned j = j0; j < j1; ++j) {
        for (unsigned i = i0; i < i1; ++i) {
            // These are the sweep's own bits, before the frustum mask, so a box can be green while
            // its pixel is darkened.
            bool seen = s_vis.raw[MAP_VIS_TYPE_VIEW][j * MAP_CX_DWORDS + i / 32] >> (i % 32) & 1;
            AddBox(i, j, i == bx && j == by ? DEBUG_CAMERA : seen ? DEBUG_SEEN : DEBUG_HIDDEN);
        }
    }
    if (!s_debug.lines) {
        s_debug.dynaset = GrDynasetCreate(DEBUG_LINE_FVF, 0);
        const uint32_t white = 0xFFFFFFFF;
        HGrMaterial material = GrMaterialCreateColor(&white);
        HGrGeoset geometry = (HGrGeoset)s_debug.dynaset;
        s_debug.lines = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        HandleClose(material);
        // The vertices are already world positions, so the transform is set under an identity
        // world matrix; the pop restores the caller's.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(s_debug.lines, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    auto* out = (LineVertex*)GrDynasetLockVertices(s_debug.dynaset, s_debug.vertices.Count());
    std::copy(s_debug.vertices.Ptr(), s_debug.vertices.Term(), out);
    GrDynasetUnlockVertices(s_debug.dynaset, {-DEBUG_BOUND, -DEBUG_BOUND, -DEBUG_BOUND},
                            {DEBUG_BOUND, DEBUG_BOUND, DEBUG_BOUND});
}

} // namespace

void MapVisDebugUpdate(CMap*) {
    uint8_t** bits = GrImageAlloc(GR_FORMAT_RGB565, {DEBUG_SIDE, DEBUG_SIDE}, 1, nullptr);
    auto* pixels = (uint16_t*)bits[0];
    DrawGround(pixels);
    // DrawGround must come first, since darkening reads the pixels it wrote.
    for (unsigned level : {0u, 4u})
        DarkenHidden(pixels, level);
    ShowImage(bits);
    BuildBoxes();
}

void MapVisDebugGetImageModel(TArray<HGrModel>* models) {
    if (s_debug.image) models->Add(s_debug.image);
}

void MapVisDebugGetLineModel(TArray<HGrModel>* models) {
    if (s_debug.lines) models->Add(s_debug.lines);
}

void MapVisDebugFree() {
    HandleCloseSafe(s_debug.image);
    HandleCloseSafe(s_debug.lines);
    HandleCloseSafe(s_debug.dynaset);
    // Cleared handles make the next update create new models instead of reusing closed ones.
    s_debug.image = s_debug.lines = nullptr;
    s_debug.dynaset = nullptr;
    s_debug.vertices.Free();
    s_debug.heights.Free();
    s_debug.tiles.Free();
}

uint16_t MapVisDebugRemap(uint16_t color) {
    unsigned r = color >> 11, g = color >> 5 & 0x3F, b = color & 0x1F;
    // Each channel mixes all three, weighted to its own, at about half brightness, which also
    // greys the colour. White (31, 63, 31) gives 249 >> 4 = 15, 125 >> 2 = 31 and 15, so no
    // channel can overflow its bits.
    return (uint16_t)(((g + 4 * r + 2 * b) >> 4) << 11 | ((g + r + b) >> 2) << 5 | (g + 2 * r + 4 * b) >> 4);
}
