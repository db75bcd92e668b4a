/*
 * Draws one world's map in layers and keeps them in step with the view, the explored cells and the
 * player. The constructor builds the lasting models; Update moves time on, feeds the chunk cache
 * and turns the animated parts, while the setters store state or rebuild what changed. Render
 * queues tinted models into m_renderList, with m_batchStarts marking where each batch begins, and
 * draws the batches in order. It also picks the shown marker and its alpha, so RenderMarker
 * belongs after it. View and mission rectangles are in map pixels, the world and fade rectangles
 * in render space.
 */
#include <algorithm>
#include <cmath>

#include "AgentView/AgentView.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Ui/Game/Map/GmMapViewLocal.h"

namespace {

constexpr uint32_t MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t FILE_DRIFT_A[2] = {78881, 78880};
constexpr uint32_t FILE_DRIFT_B = 72304, FILE_GRAIN = 72168, FILE_MARKERS = 111829, FILE_FOOTPRINT = 66630;
constexpr float FOOTPRINT_CELL_UNITS = 1152; // a cell of the agent view's visit grid, in game units
constexpr float FOOTPRINT_HALF = 4;          // map pixels
constexpr uint16_t FOOTPRINT_OFFSET_MASK = 0x3F;
constexpr unsigned MARKER_LAYER = 6;
constexpr float MARKER_SIZE = 24, MARKER_FADE_DISTANCE = 36;
constexpr float TWO_PI = 6.2831853f;
constexpr unsigned DXT_BLOCK_SIZE = 4;
constexpr unsigned DXT3_BLOCK_BYTES = 16;
const GmMapPoint NO_POINT = {INFINITY, INFINITY};

HGrTexture LoadTexture(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, flags);
}

HGrMaterial OneLayer(HGrTexture texture, uint32_t op, uint32_t texFlags, unsigned sortOrder = 0) {
    return GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, MATERIAL_FLAGS, sortOrder);
}

// A point counts as missing only when both coordinates are infinite.
bool IsSet(GmMapPoint p) {
    return p.x != INFINITY || p.y != INFINITY;
}

// Changes the alpha alone: White(0x80) is 0x80FFFFFF.
uint32_t White(unsigned alpha) {
    return alpha << 24 | 0xFFFFFF;
}
// Scales the colour along with the alpha: Grey(0x80) is 0x80808080.
uint32_t Grey(unsigned b) {
    return b << 24 | b << 16 | b << 8 | b;
}

// Up to the next power of two, at most the tile, at least one block.
unsigned UpdateSide(unsigned side, unsigned tile) {
    // A side of 48 becomes 64 and a side of 1 becomes 4, while 300 on a tile of 256 stops at 256.
    unsigned p = DXT_BLOCK_SIZE;
    while (p < side)
        p *= 2;
    return std::min(p, tile);
}

} // namespace

// The grid sizes are read first because the tile size, the fade frame and the satellite are
// derived from them. The closing Update(0) gives the drift layers their texture transforms, so
// that a Render before the first real Update finds them set.
CMapView::CMapView(unsigned world, unsigned flags)
    : m_world(world), m_flags(flags), m_chunks(new CMapChunkCache(world)), m_frontiers(world) {
    const WorldData& data = *ConstWorldGetData(world);
    m_parchmentGrid[0] = (unsigned)data.parchmentCX;
    m_parchmentGrid[1] = (unsigned)data.parchmentCY;
    m_satelliteGrid[0] = (unsigned)data.satelliteCX;
    m_satelliteGrid[1] = (unsigned)data.satelliteCY;
    m_chunkGrid[0] = (unsigned)data.chunkCX;
    m_chunkGrid[1] = (unsigned)data.chunkCY;
    // The satellite has one texel per 8 map pixels, so a DXT block of 4 texels covers one explored
    // cell of 32 pixels. A world 16 chunks wide with 4 satellite tiles across gets tiles of 16 *
    // 512 / 8 / 4 = 256 texels.
    m_satelliteTileSize = m_chunkGrid[0] * MAP_CHUNK_PIXELS / 8 / m_satelliteGrid[0];
    // Render y is minus map y, so the two y values change places as well as sign: extentY gives
    // the bottom y0 and originY the top y1.
    m_worldRect = {(float)data.originX, -(float)data.extentY, (float)data.extentX, -(float)data.originY};
    m_fadeOuter = m_worldRect;
    m_batchStarts.SetGrowthStep(64);
    m_renderList.SetGrowthStep(64);
    m_frontierModels.SetGrowthStep(64);
    for (Marker& marker : m_markers)
        marker = {NO_POINT, 0, nullptr};

    const float width = (float)(m_chunkGrid[0] * MAP_CHUNK_PIXELS), height = (float)(m_chunkGrid[1] * MAP_CHUNK_PIXELS);
    const GmMapArea whole = {0, -height, width, 0};
    // V runs to height over width while U runs to 1, so that a texture step covers the same
    // distance on both axes. A world of 12 by 16 chunks gets 1.33.
    const float extentV = (float)m_chunkGrid[1] / (float)m_chunkGrid[0];
    if (flags & MAP_VIEW_FLAG_DRIFT) {
        HGrTexture a[2] = {LoadTexture(FILE_DRIFT_A[0], GR_TEXTURE_NO_LOD_SKIP),
                           LoadTexture(FILE_DRIFT_A[1], GR_TEXTURE_NO_LOD_SKIP)};
        const uint32_t ops[2] = {7, 7}, texFlags[2] = {0xE1A, 0xE1A};
        // Both textures read the same coordinates but each has its own transform slot, which lets
        // Update slide them at different speeds.
        const int32_t texArray[2] = {0, 0}, texTransform[2] = {0, 1};
        HGrMaterial materialA = GrMaterialCreate(2, a, ops, texFlags, texArray, texTransform, MATERIAL_FLAGS, 0);
        m_driftA = GmMapViewCreateQuad(whole, materialA, 1, extentV);
        HGrTexture b = LoadTexture(FILE_DRIFT_B, 0);
        HGrMaterial materialB = OneLayer(b, 15, 0xE1A);
        m_driftB = GmMapViewCreateQuad(whole, materialB, 1, extentV);
        for (void* handle : {(void*)a[0], (void*)a[1], (void*)materialA, (void*)b, (void*)materialB})
            HandleClose(handle);
    }
    HGrTexture grain = LoadTexture(FILE_GRAIN, 0);
    HGrMaterial grainMaterial = OneLayer(grain, 15, 0xE1A);
    m_grain = GmMapViewCreateQuad(whole, grainMaterial, 1, extentV);
    HandleClose(grainMaterial);
    HandleClose(grain);
    // The model takes its texture transform from the top of the stack. Push and pop leave the
    // matrix that was there before as it was.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    // The grain repeats about every 192 map pixels, measured on the shorter side: 12 chunks give a
    // factor of 12 * 512 / 192 = 32.
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, (float)std::min(m_chunkGrid[0], m_chunkGrid[1]) * 512 / 192);
    GrModelSetLocalTransform(m_grain, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);

    RebuildFadeFrame();

    TArray<HGrMaterial> parchment;
    for (unsigned y = 0; y < m_parchmentGrid[1]; ++y) {
        for (unsigned x = 0; x < m_parchmentGrid[0]; ++x) {
            const char16_t* name = ConstWorldMapGetParchmentFile(world, {x, y});
            HGrTexture texture;
            if (name) {
                texture = GrTextureLoad(name, 48);
            } else {
                // A parchment tile without a file becomes a small opaque black texture, so that
                // the material list still has one entry per grid cell, row after row.
                uint8_t** bits = GrImageAlloc(GR_FORMAT_ARGB8888, {4, 4}, 1, nullptr);
                for (unsigned i = 0; i < 16; ++i)
                    ((uint32_t*)bits[0])[i] = 0xFF000000;
                texture = GrTextureCreate(bits, GR_FORMAT_ARGB8888, {4, 4}, 1, 0);
                GrImageFree(bits);
            }
            parchment.Add(OneLayer(texture, 7, 0x19A));
            HandleClose(texture);
        }
    }
    m_parchment = GmMapViewCreateTileGrid(whole, m_parchmentGrid[0], m_parchmentGrid[1], (unsigned)data.tileSize,
                                          (unsigned)data.tileSize, 1, parchment.Ptr());
    for (unsigned i = 0; i < parchment.Count(); ++i)
        HandleClose(parchment[i]);

    BuildSatellite();
    m_frontiers.BuildModels(&m_frontierModels);

    m_footprintPoints.SetGrowthStep(32);
    m_footprintSet = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_TEXCOORD0, 0);
    HGrTexture footprint = LoadTexture(FILE_FOOTPRINT, 0);
    HGrMaterial footprintMaterial = OneLayer(footprint, 7, 0x192, 15);
    // The dynaset itself is the model's geometry. UpdateFootprints can therefore rewrite the trail
    // in place, without making a new model.
    HGrGeoset footprintGeometry = (HGrGeoset)m_footprintSet;
    m_footprints = GrModelCreate(1, &footprintGeometry, &footprintMaterial, nullptr, nullptr);
    GrModelSetLayer(m_footprints, MARKER_LAYER);
    HandleClose(footprintMaterial);
    HandleClose(footprint);

    HGrTexture markerTexture = LoadTexture(FILE_MARKERS, 0);
    HGrMaterial markerMaterial = OneLayer(markerTexture, 7, 0x99A);
    for (Marker& marker : m_markers) {
        // The quad is one unit wide and centred on the origin, so RenderMarker can scale and turn
        // it about its middle before moving it to its point. It stays hidden until SetMarkers
        // gives it a point.
        marker.model = GrModelCreateQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0, 1, markerMaterial);
        GrModelSetSubmodelVisible(marker.model, 0, 0);
        GrModelSetLayer(marker.model, MARKER_LAYER);
    }
    HandleClose(markerMaterial);
    HandleClose(markerTexture);
    m_batchStarts.Add(0);
    Update(0);
}

CMapView::~CMapView() {
    // The drift models are null when the view was made without MAP_VIEW_FLAG_DRIFT, hence the
    // closing call that accepts null.
    for (HGrModel model :
         {m_driftA, m_driftB, m_grain, m_fadeFrame, m_parchment, m_satellite, m_markers[0].model, m_markers[1].model})
        HandleCloseSafe(model);
    for (unsigned i = 0; i < m_frontierModels.Count(); ++i)
        HandleClose(m_frontierModels[i]);
    for (unsigned i = 0; i < m_satelliteTiles.Count(); ++i)
        HandleClose(m_satelliteTiles[i]);
    delete m_chunks;
}

void CMapView::BuildSatellite() {
    const unsigned size = m_satelliteTileSize;
    TArray<HGrMaterial> materials;
    for (unsigned y = 0; y < m_satelliteGrid[1]; ++y) {
        for (unsigned x = 0; x < m_satelliteGrid[0]; ++x) {
            // The tile is made empty and the file copied into it, instead of using the loaded
            // texture directly, because UpdateSatelliteFog goes on rewriting the tile's alpha
            // while the map is open.
            HGrTexture tile = GrTextureCreateEmpty(GR_FORMAT_DXT3, {size, size}, 1, 0x170);
            const char16_t* name = ConstWorldMapGetSatelliteFile(m_world, {x, y});
            if (name) {
                HGrTexture source = GrTextureLoad(name, GR_TEXTURE_BLIT_SOURCE);
                GrTextureCopy(tile, {0, 0}, source, 0);
                HandleClose(source);
            }
            m_satelliteTiles.Add(tile);
            materials.Add(OneLayer(tile, 7, 0x19A));
        }
    }
    // The fog has to follow the copies above, since those write whole blocks with their alpha and
    // would wipe it out.
    UpdateSatelliteFog(0, 0, m_satelliteGrid[0] * size, m_satelliteGrid[1] * size);
    const GmMapArea whole = {0, -(float)(m_chunkGrid[1] * MAP_CHUNK_PIXELS), (float)(m_chunkGrid[0] * MAP_CHUNK_PIXELS),
                             0};
    m_satellite =
        GmMapViewCreateTileGrid(whole, m_satelliteGrid[0], m_satelliteGrid[1], size, size, 0, materials.Ptr());
    for (unsigned i = 0; i < materials.Count(); ++i)
        HandleClose(materials[i]);
}

// Takes a rectangle in texels of the whole satellite picture, with x1 and y1 exclusive. It may
// reach past the picture's right and bottom edges, as it is clipped against each tile.
void CMapView::UpdateSatelliteFog(unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    const unsigned size = m_satelliteTileSize;
    GmMapExplored explored = GmMapViewGetExplored();
    // The server's grid must match the satellite picture; a new character has none. Without one the satellite is
    // fogged whole once and left so.
    if (!explored.dims[0] || m_satelliteGrid[0] * size != explored.dims[0] * DXT_BLOCK_SIZE) {
        if (m_satelliteFogged) return;
        m_satelliteFogged = true;
        LogMsg(LOG_TYPE_ERROR, u"MapView: explored grid %u x %u does not match world %u", explored.dims[0],
               explored.dims[1], m_world);
        // With a width of 0 no cell counts as explored, so the loops below fog every tile.
        explored = {{0, 0}, nullptr};
        x0 = y0 = 0;
        x1 = m_satelliteGrid[0] * size;
        y1 = m_satelliteGrid[1] * size;
    } else {
        m_satelliteFogged = false;
    }
    // DXT data can only be replaced in whole blocks of 4 by 4 texels, so the start is rounded down
    // to one: 59 becomes 56.
    x0 -= x0 % DXT_BLOCK_SIZE;
    y0 -= y0 % DXT_BLOCK_SIZE;
    for (unsigned ty = 0; ty < m_satelliteGrid[1]; ++ty) {
        for (unsigned tx = 0; tx < m_satelliteGrid[0]; ++tx) {
            unsigned tileX0 = tx * size, tileY0 = ty * size;
            unsigned rx0 = std::max(x0, tileX0), ry0 = std::max(y0, tileY0);
            unsigned rx1 = std::min(x1, tileX0 + size), ry1 = std::min(y1, tileY0 + size);
            if (rx0 >= rx1 || ry0 >= ry1) continue;
            ASSERT_TEXT(rx0 % DXT_BLOCK_SIZE == 0, "updateRect.x0 % DXT_BLOCK_SIZE == 0");
            ASSERT_TEXT(ry0 % DXT_BLOCK_SIZE == 0, "updateRect.y0 % DXT_BLOCK_SIZE == 0");
            // The upload needs power-of-two sides, so the region may grow and is then pushed back
            // to stay inside the tile. On a tile of 256, texels 200 to 256 are 56 wide, become 64
            // and start at 192. The added blocks get their alpha from the explored grid too, so
            // they come out right.
            unsigned w = UpdateSide(rx1 - rx0, size), h = UpdateSide(ry1 - ry0, size);
            rx0 = std::min(rx0, tileX0 + size - w);
            ry0 = std::min(ry0, tileY0 + size - h);
            uint8_t** bits = GrImageAlloc(GR_FORMAT_DXT3, {w, h}, 1, nullptr);
            for (unsigned r = 0; r < h / DXT_BLOCK_SIZE; ++r) {
                for (unsigned c = 0; c < w / DXT_BLOCK_SIZE; ++c) {
                    uint8_t* block = bits[0] + (r * (w / DXT_BLOCK_SIZE) + c) * DXT3_BLOCK_BYTES;
                    // One block is one explored cell, so block numbers counted over the whole
                    // picture are cell numbers. Cells beyond the tile's edge are thus seen as
                    // neighbours, and the fog runs on across tile borders.
                    unsigned mask = GmMapViewExploredNeighbours(explored, (int)(rx0 / DXT_BLOCK_SIZE + c),
                                                                (int)(ry0 / DXT_BLOCK_SIZE + r));
                    GmMapViewFogBlockAlpha(mask, block);
                    // The colour half is only filler: the copy below keeps the tile's own RGB and
                    // takes over just the alpha.
                    std::fill(block + 8, block + DXT3_BLOCK_BYTES, 0);
                }
            }
            HGrTexture alpha = GrTextureCreate(bits, GR_FORMAT_DXT3, {w, h}, 1, 0x32);
            GrTextureCopy(m_satelliteTiles[ty * m_satelliteGrid[0] + tx], {rx0 - tileX0, ry0 - tileY0}, alpha,
                          GR_BLT_PRESERVE_DEST_RGB);
            HandleClose(alpha);
            GrImageFree(bits);
        }
    }
}

void CMapView::RebuildFadeFrame() {
    // The inset grows by 4 map pixels for each parchment tile after the first on the longer side:
    // 5 tiles give 16.
    float e = (float)(std::max(m_parchmentGrid[0], m_parchmentGrid[1]) - 1) * 4;
    GmMapArea inner = {m_worldRect.x0 + e, m_worldRect.y0 + e, m_worldRect.x1 - e, m_worldRect.y1 - e};
    const WorldData& data = *ConstWorldGetData(m_world);
    GmMapArea record = {(float)data.originX, -(float)data.extentY, (float)data.extentX, -(float)data.originY};
    bool overlaps = m_worldRect.x0 < record.x1 && record.x0 < m_worldRect.x1 && m_worldRect.y0 < record.y1 &&
                    record.y0 < m_worldRect.y1;
    // The wide band is for a world rectangle that overlaps the one in the world's data, and the
    // thin band for one that lies apart from it. Rectangles that only touch count as apart.
    float thickness = overlaps ? 85.0f : 16.0f;
    if (!m_fadeFrame)
        m_fadeFrame = GmMapViewCreateFadeFrame(inner, thickness, m_fadeOuter);
    else
        GmMapViewUpdateFadeFrame(m_fadeFrame, inner, thickness, m_fadeOuter);
}

// The order matters: the visible chunks must be stamped with the new time before Evict looks at
// them. Otherwise one long frame could make chunks that are still in view seem unused and throw
// them away.
void CMapView::Update(float elapsed) {
    m_time += elapsed;
    m_chunks->Process(elapsed);
    UpdateVisibleChunks();
    m_chunks->Evict(m_time);
    if (m_flags & MAP_VIEW_FLAG_DRIFT) {
        // The texture scale is relative to a world whose shorter side has 12 chunks, where d is 12
        // * 512 / 6144 = 1.
        const float t = m_time, d = (float)std::min(m_chunkGrid[0], m_chunkGrid[1]) * 512 / 6144;
        auto set = [](HGrModel model, unsigned slot, float speed, float scale) {
            GrTransformPush(GR_TRANSFORM_TEXTURE);
            GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-speed, speed, 0});
            GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, scale);
            GrModelSetLocalTransform(model, slot);
            GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        };
        set(m_driftA, 0, 0.01f * t, d);
        set(m_driftB, 0, 0.01f * t, 3 * d);
        set(m_driftA, 1, 0.005f * t, 1.5f * d);
    }
    if (IsSet(m_markers[1].point)) {
        // Marker 1 turns by a sixteenth of a circle per second, so a full turn takes 16 seconds.
        // The wrap below keeps the angle from growing without end.
        m_markers[1].angle -= elapsed * 0.0625f * TWO_PI;
        if (m_markers[1].angle < 0) m_markers[1].angle += TWO_PI;
    }
}

// Stamps the chunks in the stream range with the current time, which keeps Evict away from them,
// and creates those not in the cache. The range may hang over the world's edges, so cells outside
// the grid are skipped. SetStreamRect calls this as well, so a moved view asks for its chunks at
// once.
void CMapView::UpdateVisibleChunks() {
    for (int y = m_streamFirst[1]; y < m_streamFirst[1] + (int)m_streamCount[1]; ++y) {
        for (int x = m_streamFirst[0]; x < m_streamFirst[0] + (int)m_streamCount[0]; ++x) {
            if (x < 0 || y < 0 || (unsigned)x >= m_chunkGrid[0] || (unsigned)y >= m_chunkGrid[1]) continue;
            if (CMapChunk* chunk = m_chunks->Find((unsigned)x, (unsigned)y))
                chunk->lastUsed = m_time;
            else
                m_chunks->Create((unsigned)x, (unsigned)y, m_time);
        }
    }
}

// The colour is stored in the model and drawing waits until the end of Render. A model queued
// twice in one frame would be drawn twice, both times in its last colour.
void CMapView::Queue(HGrModel model, uint32_t color) {
    GrModelSetColor(model, &color);
    m_renderList.Add(model);
}

// Ends the current batch by noting where the next one starts. Two calls with nothing queued
// between them make an empty batch, which Render passes over.
void CMapView::BatchStart() {
    m_batchStarts.Add(m_renderList.Count());
}

// Only the chunks are scaled by the amount. The parchment beneath keeps the full transparency
// value, so it still backs the picture while the detail comes in.
void CMapView::QueueChunks(float amount) {
    Queue(m_parchment, White((unsigned)std::floor(m_transparency * 255)));
    BatchStart();
    for (int y = m_streamFirst[1]; y < m_streamFirst[1] + (int)m_streamCount[1]; ++y) {
        for (int x = m_streamFirst[0]; x < m_streamFirst[0] + (int)m_streamCount[0]; ++x) {
            if (x < 0 || y < 0) continue;
            CMapChunk* chunk = m_chunks->Find((unsigned)x, (unsigned)y);
            if (!chunk || !chunk->model) continue;
            float alpha = m_transparency * amount;
            // The fade value counts down, and the chunk gains alpha as it falls: with 0.1 left the
            // factor is 1 - 0.4 = 0.6, and at 0.25 it is 0.
            if (chunk->fade > 0) alpha *= 1 - 4 * chunk->fade;
            Queue(chunk->model, White((unsigned)std::floor(alpha * 255)));
        }
    }
    BatchStart();
    m_markerAlpha = (unsigned)std::floor(m_transparency * 255 * amount);
    // Marker 0 goes first if it has a point. QueueSatellite overwrites this choice and the alpha
    // whenever it runs afterwards, so marker 0 shows only at full detail.
    m_shownMarker = IsSet(m_markers[0].point) ? 0 : 1;
}

void CMapView::QueueSatellite(float amount) {
    // An amount of 1 means that the satellite is drawn without the chunks, so the parchment has to
    // be queued here. In a blend QueueChunks has queued it already.
    if (amount == 1) {
        Queue(m_parchment, White((unsigned)std::floor(m_transparency * 255)));
        BatchStart();
    }
    Queue(m_satellite, White((unsigned)std::floor(m_transparency * 255 * amount)));
    BatchStart();
    m_shownMarker = 1;
    m_markerAlpha = (unsigned)std::floor(m_transparency * 255 * amount);
}

// The player's trail from the agent view's visit grid, rebuilt when the player enters another cell.
void CMapView::UpdateFootprints() {
    uint32_t dims[2];
    const uint16_t* grid = AvGetVisitGrid(dims);
    if (!grid || !dims[0] || !dims[1]) return;
    const GmMapRect& r = m_missionRect;
    const float toCell = MAP_GAME_UNITS_PER_PIXEL / FOOTPRINT_CELL_UNITS;
    unsigned cell[2];
    // A grid cell is 1152 / 96 = 12 map pixels wide. Rows count upward from the bottom of the
    // mission rectangle, so y is measured from r.y1: a player 30 pixels above it is in row 2.
    const float at[2] = {(m_player.x - (float)r.x0) * toCell, ((float)r.y1 - m_player.y) * toCell};
    // The clamp puts a player outside the grid into the nearest edge cell, and keeps a negative
    // value from being converted to unsigned.
    for (unsigned i = 0; i < 2; ++i)
        cell[i] = (unsigned)std::floor(std::clamp(at[i], 0.0f, (float)(dims[i] - 1)));
    if (cell[0] == m_footprintCell[0] && cell[1] == m_footprintCell[1]) return;
    m_footprintCell[0] = cell[0];
    m_footprintCell[1] = cell[1];
    m_footprintPoints.Trunc(0);
    const float cellPixels = FOOTPRINT_CELL_UNITS / MAP_GAME_UNITS_PER_PIXEL;
    for (uint32_t i = 0; i < dims[1]; ++i) {
        for (uint32_t j = 0; j < dims[0]; ++j) {
            uint16_t entry = grid[(size_t)i * dims[0] + j];
            if (!entry) continue;
            // A nonzero entry holds the spot inside its cell as two 6-bit fractions of 63, x in
            // the low bits and y above them. The entry 0x0FC0 gives x 0 and y 1, the left edge and
            // a full cell up.
            float offX = (float)(entry & FOOTPRINT_OFFSET_MASK) / 63,
                  offY = (float)(entry >> 6 & FOOTPRINT_OFFSET_MASK) / 63;
            m_footprintPoints.Add(
                {(float)r.x0 + ((float)j + offX) * cellPixels, (float)r.y1 - ((float)i + offY) * cellPixels});
        }
    }
    // 16-bit indices reach 16,384 footprints.
    unsigned count = std::min(m_footprintPoints.Count(), 65536u / 4);
    struct Vertex {
        float x, y, z, u, v;
    };
    auto* vertices = (Vertex*)GrDynasetLockVertices(m_footprintSet, 4 * count);
    for (unsigned k = 0; k < count; ++k) {
        float x = m_footprintPoints[k].x, y = -m_footprintPoints[k].y;
        vertices[4 * k + 0] = {x - FOOTPRINT_HALF, y - FOOTPRINT_HALF, 0, 0, 0};
        vertices[4 * k + 1] = {x + FOOTPRINT_HALF, y - FOOTPRINT_HALF, 0, 1, 0};
        vertices[4 * k + 2] = {x - FOOTPRINT_HALF, y + FOOTPRINT_HALF, 0, 0, 1};
        vertices[4 * k + 3] = {x + FOOTPRINT_HALF, y + FOOTPRINT_HALF, 0, 1, 1};
    }
    // The bounds passed are those of the whole world, not of the points, so they hold for
    // whichever footprints were written.
    GrDynasetUnlockVertices(m_footprintSet, {0, -(float)(m_chunkGrid[1] * MAP_CHUNK_PIXELS), 0},
                            {(float)(m_chunkGrid[0] * MAP_CHUNK_PIXELS), 0, 0});
    uint16_t* indices = GrDynasetLockIndices(m_footprintSet, 6 * count);
    for (unsigned k = 0; k < count; ++k) {
        uint16_t n = (uint16_t)(4 * k);
        // The two triangles share the diagonal from corner 0 to corner 3. Footprint 1 gets the
        // indices 4, 7, 6 and 4, 5, 7.
        const uint16_t quad[6] = {n, (uint16_t)(n + 3), (uint16_t)(n + 2), n, (uint16_t)(n + 1), (uint16_t)(n + 3)};
        std::copy(quad, quad + 6, indices + 6 * k);
    }
    GrDynasetUnlockIndices(m_footprintSet);
}

void CMapView::Render() {
    if (m_showFootprints) UpdateFootprints();
    const float w = m_viewRect.x1 - m_viewRect.x0, h = m_viewRect.y1 - m_viewRect.y0;
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    // Moves the lower left corner of the view to the origin. As render y is minus map y, map y1
    // lands at 0 and map y0 at the height h.
    GrTransformTranslate(GR_TRANSFORM_VIEW, {-m_viewRect.x0, m_viewRect.y0 + h, 0});
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, w, h}, 1.0f);
    const unsigned a = (unsigned)std::floor(m_transparency * 255);
    if (m_detail == 0) {
        QueueSatellite(1);
    } else {
        // The fourth root brings the chunks in early: at a detail of 0.0625 they already have half
        // their alpha, while the satellite over them still has 0.94 of its own.
        QueueChunks(std::sqrt(std::sqrt(m_detail)));
        if (m_detail < 1) QueueSatellite(1 - m_detail);
    }
    for (unsigned i = 0; i < m_frontierModels.Count(); ++i)
        Queue(m_frontierModels[i], White(a));
    BatchStart();
    // This strength follows the detail, so the grain, the footprints and drift layer B vanish when
    // only the satellite is shown.
    const unsigned b = (unsigned)std::floor(m_detail * 255 * m_transparency);
    Queue(m_grain, Grey(b));
    BatchStart();
    if (m_flags & MAP_VIEW_FLAG_DRIFT) {
        // Drift layer A is at full strength up to a detail of 0.75 and gone from 0.95 on. At 0.85
        // it has half.
        float drift = std::clamp(1 - (m_detail - 0.75f) / 0.2f, 0.0f, 1.0f);
        Queue(m_driftB, Grey(b));
        Queue(m_driftA, White((unsigned)std::floor(drift * 255 * m_transparency)));
    }
    if (m_showFootprints && m_footprintPoints.Count()) Queue(m_footprints, Grey(b));
    Queue(m_fadeFrame, Grey(a));
    BatchStart();
    GrModelsSetFrustum(m_renderList.Count(), m_renderList.Ptr());
    // A batch is drawn only if a later start closes it, so the last Queue above must be followed
    // by a BatchStart or its models would be left out.
    for (unsigned i = 0; i + 1 < m_batchStarts.Count(); ++i) {
        unsigned first = m_batchStarts[i], count = m_batchStarts[i + 1] - first;
        if (count) GrDeviceRenderModels(nullptr, m_renderList.Ptr() + first, count, 0);
    }
    m_renderList.Trunc(0);
    m_batchStarts.Trunc(0);
    // The leading 0 is the start of the next frame's first batch and must be put back after each
    // clearing.
    m_batchStarts.Add(0);
}

// Sets only the world transform, and so relies on the view and projection that Render loaded.
void CMapView::RenderMarker() {
    const Marker& marker = m_markers[m_shownMarker];
    if (!IsSet(marker.point)) return;
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {marker.point.x, -marker.point.y, 0});
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, MARKER_SIZE * m_markerScale);
    GrTransformRotate(GR_TRANSFORM_WORLD, marker.angle, {0, 0, -1});
    GrModelSetTransform(marker.model, 0);
    unsigned alpha = m_markerAlpha;
    float dx = marker.point.x - m_player.x, dy = marker.point.y - m_player.y;
    float d2 = dx * dx + dy * dy;
    // At full detail the marker fades out as the player gets near it, down to nothing at the same
    // spot. At a distance of 18 an alpha of 200 becomes 18 * 200 / 36 = 100.
    if (m_detail == 1 && d2 <= MARKER_FADE_DISTANCE * MARKER_FADE_DISTANCE)
        alpha = (unsigned)std::floor(std::sqrt(d2) * (float)alpha / MARKER_FADE_DISTANCE);
    uint32_t color = White(alpha);
    GrModelSetColor(marker.model, &color);
    GrModelsSetFrustum(1, &marker.model);
    GrDeviceRenderModels(nullptr, &marker.model, 1, 0);
    // The faded value replaces the one from Render, which sets it anew each frame. A second call
    // without a Render between them would start from the faded value.
    m_markerAlpha = alpha;
}

void CMapView::SetStreamRect(const GmMapArea& rect) {
    float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    // The counts change only with a real change in size, so rounding noise while the view moves
    // cannot make them jump. The extra chunk covers a rectangle that does not start on a chunk
    // edge: 1000 pixels give 2 + 1 = 3, as 500 to 1500 touches chunks 0, 1 and 2.
    if (std::fabs(w - m_streamSize[0]) > 0.01f || std::fabs(h - m_streamSize[1]) > 0.01f) {
        m_streamSize[0] = w;
        m_streamSize[1] = h;
        m_streamCount[0] = (unsigned)std::ceil(w / MAP_CHUNK_PIXELS) + 1;
        m_streamCount[1] = (unsigned)std::ceil(h / MAP_CHUNK_PIXELS) + 1;
    }
    // The floor matters left of and above the world: -10 belongs to chunk -1, while a bare cast
    // would give 0.
    m_streamFirst[0] = (int)std::floor(rect.x0 / MAP_CHUNK_PIXELS);
    m_streamFirst[1] = (int)std::floor(rect.y0 / MAP_CHUNK_PIXELS);
    UpdateVisibleChunks();
}

void CMapView::SetViewRect(const GmMapArea& rect) {
    m_viewRect = rect;
    // The outer edge of the fade only grows here, so that the band still fills the view where it
    // runs past the world. The y values are negated and swapped because the view is in map pixels
    // and the fade in render space.
    GmMapArea outer = {std::min(m_fadeOuter.x0, rect.x0), std::min(m_fadeOuter.y0, -rect.y1),
                       std::max(m_fadeOuter.x1, rect.x1), std::max(m_fadeOuter.y1, -rect.y0)};
    if (outer.x0 == m_fadeOuter.x0 && outer.y0 == m_fadeOuter.y0 && outer.x1 == m_fadeOuter.x1 &&
        outer.y1 == m_fadeOuter.y1)
        return;
    m_fadeOuter = outer;
    if (m_fadeFrame) RebuildFadeFrame();
}

void CMapView::SetWorldRect(const GmMapArea& rect) {
    GmMapArea world = {rect.x0, -rect.y1, rect.x1, -rect.y0};
    if (world.x0 == m_worldRect.x0 && world.y0 == m_worldRect.y0 && world.x1 == m_worldRect.x1 &&
        world.y1 == m_worldRect.y1)
        return;
    // This drops what earlier views added to the outer rectangle, so SetViewRect has to come
    // afterwards to widen it again.
    m_worldRect = m_fadeOuter = world;
    if (m_fadeFrame) RebuildFadeFrame();
}

void CMapView::SetMissionRect(const GmMapRect& rect) {
    // SetMarkers uses this rectangle to aim marker 0 and nothing is aimed again here, so it should
    // be set before the markers.
    m_missionRect = rect;
}

void CMapView::SetTransparency(float value) {
    ASSERT_TEXT(value >= 0.0f && value <= 1.0f, "m_transparency >= 0.0f && m_transparency <= 1.0f");
    m_transparency = value;
}

void CMapView::SetDetail(float amount) {
    ASSERT(amount >= 0.0f && amount <= 1.0f);
    m_detail = amount;
}

void CMapView::SetMarkerScale(float scale) {
    m_markerScale = scale;
}

void CMapView::SetShowFootprints(bool show) {
    m_showFootprints = show;
}

void CMapView::SetPlayerPosition(GmMapPoint point) {
    // A position of 0, 0 counts as not known yet. The first call after that sets the markers again
    // because marker 0's angle can depend on the player; later moves leave the angle alone.
    bool first = m_player.x == 0 && m_player.y == 0;
    m_player = point;
    if (first) SetMarkers(m_questId, m_markers[0].point, m_markers[1].point);
}

void CMapView::SetMarkers(int questId, GmMapPoint point0, GmMapPoint point1) {
    m_questId = questId;
    m_markers[0].point = point0;
    m_markers[0].angle = 0;
    m_markers[1].point = point1;
    const GmMapRect& r = m_missionRect;
    if (IsSet(point0) && r.x0 < r.x1 && r.y0 < r.y1) {
        float cx = point0.x - (float)(r.x0 + r.x1) / 2, cy = point0.y - (float)(r.y0 + r.y1) / 2;
        float px = point0.x - m_player.x, py = point0.y - m_player.y;
        // Marker 0 normally points from the centre of the mission rectangle out through its point.
        // If that runs against the direction from the player to the point, the latter is used.
        // With the centre at x 50, the point at 100 and all on one height, a player at 20 leaves
        // it pointing right, and a player at 150 turns it left.
        bool towardPlayer = cx * px + cy * py < 0;
        float dx = towardPlayer ? px : cx, dy = towardPlayer ? py : cy;
        // The y is negated because the angle is measured in render space, where y grows upward.
        m_markers[0].angle = std::atan2(-dy, dx);
    }
    for (unsigned i = 0; i < 2; ++i) {
        Marker& marker = m_markers[i];
        if (!IsSet(marker.point)) {
            GrModelSetSubmodelVisible(marker.model, 0, 0);
            continue;
        }
        GrModelSetSubmodelVisible(marker.model, 0, 1);
        // Marker 0 shows the right half of the picture, marker 1 the left.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {i == 0 ? 0.5f : 0.0f, 0, 0});
        GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, 1, 1});
        GrModelSetLocalTransform(marker.model, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

void CMapView::ClearMarkers() {
    SetMarkers(-1, NO_POINT, NO_POINT);
}

void CMapView::RebuildFrontier() {
    // The list is the only holder of these handles, so they are closed before it is emptied for
    // the new models.
    for (unsigned i = m_frontierModels.Count(); i-- > 0;)
        HandleClose(m_frontierModels[i]);
    m_frontierModels.Trunc(0);
    m_frontiers.Refresh();
    m_frontiers.BuildModels(&m_frontierModels);
}

void CMapView::OnExploredChanged(const GmMapArea& rect) {
    // The rectangle is in map pixels and is widened by 128, or 4 cells, because a cell's fog also
    // depends on its neighbours. A change from x 600 to 700 covers 472 to 828 and rebuilds chunk
    // columns 0 and 1.
    m_chunks->RebuildFog((int)std::floor((rect.x0 - 128) / 512), (int)std::floor((rect.y0 - 128) / 512),
                         (int)std::ceil((rect.x1 + 128) / 512), (int)std::ceil((rect.y1 + 128) / 512));
    // This is the number of map pixels per satellite texel, 8 when the tile size divides evenly.
    // The margin of 16 texels then equals the 128 pixels above, and x 600 to 700 becomes texels 59
    // to 104.
    float s = (float)(m_chunkGrid[0] * MAP_CHUNK_PIXELS) / (float)(m_satelliteTileSize * m_satelliteGrid[0]);
    UpdateSatelliteFog(
        (unsigned)std::floor(std::max(0.0f, rect.x0 / s - 16)), (unsigned)std::floor(std::max(0.0f, rect.y0 / s - 16)),
        (unsigned)std::max(0.0f, std::ceil(rect.x1 / s + 16)), (unsigned)std::max(0.0f, std::ceil(rect.y1 / s + 16)));
}

#ifdef VANDREL_TEST_HOOKS
CMapView::TestView CMapView::Test() const {
    return {&m_batchStarts,
            m_satellite,
            m_parchment,
            m_fadeFrame,
            m_grain,
            m_driftA,
            {m_markers[0].model, m_markers[1].model},
            m_shownMarker,
            m_markerAlpha,
            m_chunks->MaterialState(),
            &m_frontierModels,
            m_chunks,
            m_satelliteTileSize};
}
#endif
