/*
 * Draws the map ground of the compass as a textured disc under a layered face. A square DXT1
 * buffer holds the map texels around the centre and is addressed modulo its side, so when the
 * centre moves GroundUpdate copies just the strips that came into view. GroundFill takes their
 * blocks from the mission's image, the world's chunk images or a tiling fill image. GroundCreate
 * builds the models, GroundUpdate starts the buffer once the map exists, and GroundFree releases
 * everything. Rectangles are in texels and must lie on the 4-texel edges of DXT1 blocks.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstMission.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Mission/Cli/MissionCli.h"
#include "Ui/Game/Compass/CompassLocal.h"

using namespace ICompass;

namespace {

constexpr uint32_t ART_FILL = 9153, ART_FACE[3] = {143016, 143015, 143017};
constexpr uint32_t GROUND_MATERIAL_FLAGS = 0x20003E0, GROUND_OP = 0, GROUND_OP_FLAGS = 0xE00, BLACK = 0xFF000000;
constexpr unsigned DISC_RINGS = 16, DISC_LAYER = 4, FACE_LAYER = 5, FACE_SORT = 15;
// Both are in texels. Window edges snap to WINDOW_STEP, so small moves of the centre need no
// copying; the step must stay a multiple of 4 to keep to block edges.
constexpr unsigned CHUNK_SIZE = 512, WINDOW_STEP = 32;
constexpr float OFF_MAP = 1e6f; // game units past the map's edges the ground follows a centre

// The floor modulo: texels left of or below the map's origin wrap like the others.
int Mod(int value, int divisor) {
    // The % operator keeps the sign of the dividend: -3 % 128 is -3, and adding 128 before the
    // second % gives 125.
    return ((value % divisor) + divisor) % divisor;
}

// Rounds towards minus infinity, also below zero: -5 with step 32 gives -32, where a plain cast
// would give 0.
int FloorTo(float value, int step) {
    return (int)std::floor(value / step) * step;
}

int CeilTo(float value, int step) {
    return (int)std::ceil(value / step) * step;
}

// The block of an image (DXT1, dims multiples of 4) that texel (x, y) takes when the image tiles the plane.
const uint8_t* TiledBlock(const Image& image, int x, int y) {
    unsigned column = (unsigned)Mod(x, (int)image.dims.x) / 4, row = (unsigned)Mod(y, (int)image.dims.y) / 4;
    // A DXT1 block takes 8 bytes. In an image 512 wide, texel (516, 8) wraps to column 1, row 2,
    // at byte 8 * (2 * 128 + 1) = 2056.
    return image.bits + 8 * ((size_t)row * (image.dims.x / 4) + column);
}

// Returns an empty Image, with null bits, on a null path, a failed load or a refused format.
// Otherwise the result owns its levels and must go to FreeImage.
Image LoadDxt1(const char16_t* path) {
    uint8_t** bits = nullptr;
    GrFormat format;
    ImgDims size;
    unsigned levels = 0;
    if (!path || !GrImageLoadFromFile(path, &bits, nullptr, &format, &size, &levels)) return {};
    // The block arithmetic of this code needs whole blocks, so sides that are no multiple of 4 are
    // refused before any conversion.
    if (format == GR_FORMAT_P8 || size.x % 4 || size.y % 4) {
        LogMsgA(LOG_TYPE_ERROR, "Compass: minimap image of format %u and %u x %u refused", format, size.x, size.y);
        GrImageFree(bits);
        return {};
    }
    if (format != GR_FORMAT_DXT1) {
        LogMsgA(LOG_TYPE_PERF, "Converting world minimap texture to DXT1.\n");
        uint8_t** converted = GrImageAlloc(GR_FORMAT_DXT1, size, 1, nullptr);
        GrImageBlt(converted, nullptr, GR_FORMAT_DXT1, bits, nullptr, format, size, 1, 0);
        GrImageFree(bits);
        bits = converted;
    }
    // levels is kept for freeing, while bits points at the first level, which is the one the
    // copies read.
    return {bits, bits[0], size};
}

// An Image with null levels owns nothing, such as the fill that points at Ground's own block; it
// is merely reset.
void FreeImage(Image* image) {
    if (image->levels) GrImageFree(image->levels);
    *image = {};
}

uint8_t* BufferBlock(Ground* ground, int x, int y) {
    int s = (int)ground->side;
    // With side 128, texel (132, -4) lands in column 1, row 31, at byte 8 * (31 * 32 + 1) = 7944.
    // Texels a whole side apart share a block, so the window must not be wider than the buffer.
    return ground->buffer.data() + 8 * ((size_t)(Mod(y, s) / 4) * (s / 4) + Mod(x, s) / 4);
}

bool Empty(const TexRect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

// Row by row, in runs of blocks that neither the buffer's nor the image's wrap breaks.
void FillFrom(Ground* ground, const TexRect& r, const Image& image) {
    const int side = (int)ground->side / 4, columns = (int)image.dims.x / 4;
    for (int y = r.y0; y < r.y1; y += 4) {
        uint8_t* row = ground->buffer.data() + 8 * (size_t)(Mod(y, (int)ground->side) / 4) * side;
        const uint8_t* source = image.bits + 8 * (size_t)(Mod(y, (int)image.dims.y) / 4) * columns;
        int to = Mod(r.x0, (int)ground->side) / 4, from = Mod(r.x0, (int)image.dims.x) / 4;
        for (int left = (r.x1 - r.x0) / 4; left > 0;) {
            // The run ends at whichever comes first: the end of the strip, of the buffer's row or
            // of the image's row. With 32 columns in both, 8 blocks left, to = 30 and from = 0, it
            // copies 2 blocks, then 6 from the start of the buffer's row.
            int run = std::min({left, side - to, columns - from});
            memcpy(row + 8 * to, source + 8 * from, 8 * (size_t)run);
            left -= run;
            to = (to + run) % side;
            from = (from + run) % columns;
        }
    }
}

// The chunk image of the world map, from the cache of four; null where there is none.
const Image* Chunk(Ground* ground, int cx, int cy) {
    Ground::ChunkEntry* victim = &ground->chunks[0];
    for (Ground::ChunkEntry& entry : ground->chunks) {
        // A chunk that could not be loaded is remembered with null bits, which spares another try
        // at the file on every block. A hit leaves the generation alone, so eviction goes by when
        // an entry was loaded, not by when it was last used.
        if (entry.x == cx && entry.y == cy) return entry.image.bits ? &entry.image : nullptr;
        if (entry.generation < victim->generation) victim = &entry;
    }
    FreeImage(&victim->image);
    *victim = {cx, cy, {}, ground->generation};
    // Checked before the world's data is fetched and before the coordinates are cast to unsigned.
    if (ground->world == MISSION_WORLD_NONE || ground->world >= CONST_WORLD_MAPS || cx < 0 || cy < 0) return nullptr;
    const WorldData& world = *ConstWorldGetData(ground->world);
    if (cx >= world.chunkCX || cy >= world.chunkCY) return nullptr; // beyond the world's map: open sea
    victim->image = LoadDxt1(ConstWorldMapGetChunkFile(ground->world, {(unsigned)cx, (unsigned)cy}));
    // Neighbouring chunks join at multiples of CHUNK_SIZE, and TiledBlock wraps by the image's own
    // size; another size would put blocks in the wrong place.
    if (victim->image.bits && (victim->image.dims.x != CHUNK_SIZE || victim->image.dims.y != CHUNK_SIZE)) {
        LogMsgA(LOG_TYPE_ERROR, "Compass: world %u chunk (%d, %d) is %u x %u, not 512 x 512", ground->world, cx, cy,
                victim->image.dims.x, victim->image.dims.y);
        FreeImage(&victim->image);
    }
    return victim->image.bits ? &victim->image : nullptr;
}

// The part of the map inside the map's texels, from the mission's own image or the world's chunks.
void FillInside(Ground* ground, const TexRect& r) {
    MissionId missionId = MissionCliGetMissionId();
    const MissionClientData* mission = missionId < MISSIONS ? ConstMissionGetClientData(missionId) : nullptr;
    if (mission && mission->thumbFile) {
        // The flag is set even when loading fails, so a bad file is tried once and the fill image
        // stands in from then on.
        if (!ground->missionImageTried) {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(mission->thumbFile, path);
            ground->missionImage = LoadDxt1(path);
            ground->missionImageTried = true;
        }
        return FillFrom(ground, r, ground->missionImage.bits ? ground->missionImage : ground->fill);
    }
    const int32_t* origin = !mission ? nullptr : MissionCliGetMap() ? mission->rect2 : mission->rect1;
    // A rectangle of no width gives the mission no place on the world map, so the fill is used.
    if (!origin || origin[0] == origin[2] || ground->world == MISSION_WORLD_NONE)
        return FillFrom(ground, r, ground->fill);
    for (int y = r.y0; y < r.y1; y += 4) {
        for (int x = r.x0; x < r.x1; x += 4) {
            // From map texels to world texels. World texel 1032 lies in chunk 2, and TiledBlock's
            // wrap by 512 makes it texel 8 there; texel -4 floors to chunk -1, which yields null
            // and so the fill.
            int wx = x + origin[0], wy = y + origin[1];
            const Image* chunk =
                Chunk(ground, (int)std::floor((float)wx / CHUNK_SIZE), (int)std::floor((float)wy / CHUNK_SIZE));
            memcpy(BufferBlock(ground, x, y), chunk ? TiledBlock(*chunk, wx, wy) : TiledBlock(ground->fill, x, y), 8);
        }
    }
}

void Start(Ground* ground) {
    ground->side = 128; // the smallest power of two that holds the face's 9000 units and a step of 32 texels
    // Half a byte per texel: 128 * 128 / 2 = 8192 bytes.
    ground->buffer.assign((size_t)ground->side * ground->side / 2, 0);
    float rect[4];
    MapGetRect(rect);
    for (unsigned i = 0; i < 4; ++i)
        ground->mapRect[i] = rect[i];
    // Rounded up to whole blocks, so every rectangle the ground fills stays on block edges.
    auto texels = [](float units) { return ((int)std::lround(units / TEXEL) + 3) & ~3; };
    // Adding 3 and clearing the two low bits turns 13 texels into 16 and leaves 16 as it is.
    ground->mapTexRect = {0, 0, texels(rect[2] - rect[0]), texels(rect[3] - rect[1])};
    ground->world = MissionCliGetWorld();
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(ART_FILL, path);
    Image fill = LoadDxt1(path);
    if (fill.bits && std::has_single_bit(fill.dims.x) && std::has_single_bit(fill.dims.y)) {
        ground->fill = fill;
    } else {
        FreeImage(&fill);
        // Colours equal and every index 3: transparent black.
        memset(ground->fillBlock, 0xFF, sizeof ground->fillBlock);
        // bits points into the Ground itself, so a Ground must not be copied or moved. The null
        // levels tell GroundFree that there is nothing to release.
        ground->fill = {nullptr, ground->fillBlock, {4, 4}};
    }
    ground->started = true;
}

} // namespace

// Splits r into the part on the map and up to four bands around it. The upper and lower bands take
// the full width and the side bands just the rows between, so no block is filled twice. With a map
// from (0, 0) to (100, 100), r = {-32, -32, 64, 64} gives the bands {-32, -32, 64, 0} and {-32, 0,
// 0, 64} and the inside {0, 0, 64, 64}.
void ICompass::GroundFill(Ground* ground, const TexRect& r) {
    ASSERT_TEXT((r.x0 & 3) == 0 && (r.y0 & 3) == 0 && (r.x1 & 3) == 0 && (r.y1 & 3) == 0, "(rect.x0 & 3) == 0");
    const TexRect& map = ground->mapTexRect;
    TexRect c = {std::max(r.x0, map.x0), std::max(r.y0, map.y0), std::min(r.x1, map.x1), std::min(r.y1, map.y1)};
    if (Empty(c)) return FillFrom(ground, r, ground->fill);
    for (const TexRect& outside : {TexRect{r.x0, r.y0, r.x1, c.y0}, TexRect{r.x0, c.y1, r.x1, r.y1},
                                   TexRect{r.x0, c.y0, c.x0, c.y1}, TexRect{c.x1, c.y0, r.x1, c.y1}})
        if (!Empty(outside)) FillFrom(ground, outside, ground->fill);
    FillInside(ground, c);
}

Ground* ICompass::GroundCreate(const MathRect& rect) {
    Ground* ground = new Ground;
    // The disc stays solid black until GroundUpdate gives it the first ground texture.
    HGrMaterial black = GrMaterialCreateSolid(&BLACK, GROUND_MATERIAL_FLAGS, 0);
    ground->disc = GrBuildDiscModel({0, 0, 0}, FACE_RADIUS, DISC_RINGS, 0, black);
    GrModelSetLayer(ground->disc, 6);
    HandleClose(black);
    HGrTexture textures[3];
    for (unsigned i = 0; i < 3; ++i) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(ART_FACE[i], path);
        textures[i] = GrTextureLoad(path, 16);
    }
    static const uint32_t kOps[3] = {7, 7, 14}, kOpFlags[3] = {0x980, 0x980, 0x100980};
    // The middle layer turns with the view (texture transform 0), the others stay (transform 1).
    static const int32_t kTransforms[3] = {1, 0, 1};
    HGrMaterial face =
        GrMaterialCreate(3, textures, kOps, kOpFlags, nullptr, kTransforms, GROUND_MATERIAL_FLAGS, FACE_SORT);
    ground->face = GrModelCreateQuad(0, 0, 1, 1, 0, 0, face);
    GrModelSetLayer(ground->face, 6);
    HandleClose(face);
    for (HGrTexture texture : textures)
        HandleClose(texture);
    // The matrix GroundUpdate builds for the face, with dir fixed at (0, 1). It goes into
    // transform 1 once, while transform 0 is set again on each update that gets past the map
    // check.
    const float fixed[3][4] = {{1, 0, 0, 0.5f}, {0, -1, 0, 0.5f}, {0, 0, 1, 0}};
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, fixed);
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, 0.5f);
    GrModelSetLocalTransform(ground->face, 1);
    // Needs both models, so it comes last.
    GroundSetRect(ground, rect);
    return ground;
}

// The disc sits on the middle of the rectangle and scales with the shorter side; the face starts
// at the corner (x0, y0). The world transform is shared state, so it is reset before each model.
void ICompass::GroundSetRect(Ground* ground, const MathRect& rect) {
    ground->rect = rect;
    float width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {rect.x0 + width / 2, rect.y0 + height / 2, 0});
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, std::min(width, height));
    GrModelSetTransform(ground->disc, 0);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {rect.x0, rect.y0, 0});
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, width);
    GrModelSetTransform(ground->face, 0);
}

void ICompass::GroundUpdate(Ground* ground, Vec2 centre, Vec2 dir) {
    if (!ground->started) {
        if (!MapIsCreated()) return; // the ground starts with the map
        Start(ground);
    }
    const float left = ground->mapRect[0], bottom = ground->mapRect[3];
    // The server places agents where it likes: a centre far past the map's edges (or no number) draws the ground as
    // at that distance, whose texels an int holds.
    const float* r = ground->mapRect;
    // fmax and fmin return the other operand when one is NaN, so a centre that is no number ends
    // up at the lower limit; std::clamp would let it through.
    centre.x = std::fmin(std::fmax(centre.x, r[0] - OFF_MAP), r[2] + OFF_MAP);
    centre.y = std::fmin(std::fmax(centre.y, std::fmin(r[1], r[3]) - OFF_MAP), std::fmax(r[1], r[3]) + OFF_MAP);
    // Texel y grows as world y falls, hence bottom - centre.y. The edges snap outwards: a face
    // from texel 53 to 147 gets the window 32 to 160.
    TexRect window = {FloorTo(std::floor((centre.x - left - FACE_UNITS) / TEXEL), WINDOW_STEP),
                      FloorTo(std::floor((bottom - centre.y - FACE_UNITS) / TEXEL), WINDOW_STEP),
                      CeilTo(std::ceil((centre.x - left + FACE_UNITS) / TEXEL), WINDOW_STEP),
                      CeilTo(std::ceil((bottom - centre.y + FACE_UNITS) / TEXEL), WINDOW_STEP)};
    const TexRect& old = ground->window;
    // A window within the old one needs no copying, and the old, wider window is kept.
    bool inside = window.x0 >= old.x0 && window.y0 >= old.y0 && window.x1 <= old.x1 && window.y1 <= old.y1;
    if (!inside) {
        ++ground->generation;
        // Clamping the old window into the new one gives their overlap, whose blocks already lie
        // at the right place in the buffer. Going from 0..128 to 32..160 leaves 32..128, so
        // 128..160 is filled. Windows that do not meet leave an overlap of no size, and one strip
        // covers the whole new window.
        int ox0 = std::clamp(old.x0, window.x0, window.x1), oy0 = std::clamp(old.y0, window.y0, window.y1);
        int ox1 = std::clamp(old.x1, window.x0, window.x1), oy1 = std::clamp(old.y1, window.y0, window.y1);
        if (window.y0 < oy0) GroundFill(ground, {window.x0, window.y0, window.x1, oy0});
        if (window.y1 > oy1) GroundFill(ground, {window.x0, oy1, window.x1, window.y1});
        // The strips above and below already took the corners, so the side strips cover the
        // overlap's rows. Without such rows there is nothing left to fill.
        if (window.x0 < ox0 && oy0 != oy1) GroundFill(ground, {window.x0, oy0, ox0, oy1});
        if (window.x1 > ox1 && oy0 != oy1) GroundFill(ground, {ox1, oy0, window.x1, oy1});
        ground->window = window;
        uint8_t* levels[1] = {ground->buffer.data()};
        HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_DXT1, {ground->side, ground->side}, 1, 16);
        HGrMaterial material =
            GrMaterialCreate(1, &texture, &GROUND_OP, &GROUND_OP_FLAGS, nullptr, nullptr, GROUND_MATERIAL_FLAGS, 0);
        GrModelSetMaterial(ground->disc, material);
        HandleClose(material);
        HandleClose(texture);
    }
    float texels = TEXEL * ground->side;
    // The offset may pass 1 and relies on the texture repeating, to match the buffer's modulo:
    // with side 128, centre texel 160 gives 1.25, whose fraction 0.25 is texel 32, where
    // BufferBlock put it.
    const float rows[3][4] = {
        {dir.y, dir.x, 0, (centre.x - left) / texels}, {dir.x, -dir.y, 0, (bottom - centre.y) / texels}, {0, 0, 1, 0}};
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, rows);
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, FACE_UNITS / texels);
    GrModelSetLocalTransform(ground->disc, 0);
    // The same turn as the ground's, but about the fixed middle 0.5, so this layer rotates without
    // scrolling.
    const float face[3][4] = {{dir.y, dir.x, 0, 0.5f}, {dir.x, -dir.y, 0, 0.5f}, {0, 0, 1, 0}};
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, face);
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, 0.5f);
    GrModelSetLocalTransform(ground->face, 0);
}

void ICompass::GroundContent(const Ground& ground, FrameId frameId) {
    FrameAddModels(frameId, 1, &ground.disc, DISC_LAYER);
    FrameAddModels(frameId, 1, &ground.face, FACE_LAYER);
}

void ICompass::GroundFree(Ground* ground) {
    for (Ground::ChunkEntry& entry : ground->chunks)
        FreeImage(&entry.image);
    FreeImage(&ground->missionImage);
    if (ground->fill.levels) FreeImage(&ground->fill);
    HandleClose(ground->disc);
    HandleClose(ground->face);
    delete ground;
}
