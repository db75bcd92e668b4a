// The chunk grid: chunk records created, recycled through a pool and destroyed, linked to their neighbours, built
// and installed with their geometry, material and model.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Keeps a grid of chunk records and takes each from creation to a drawable model. TrnChunkCreate
// hands out a reset record, TrnChunkBuild links it and fills vertex buffers, TrnChunkInstallPrep
// turns those into a pending geoset and queues the chunk, and TrnChunkInstall moves pending parts
// into the model. The vertex buffers belong to the terrain, so the prep has to follow its own
// chunk's build before another chunk is built. The chunk's flags tell each stage what earlier ones
// did. Destroyed records wait in a pool and are freed with the manager.
constexpr unsigned PEAK_BLOCK_BYTES = 1023;
constexpr unsigned CHUNK_LAYER = 5;

void TrnChunkMgrInit(ChunkMgr* mgr, TrnDims dims) {
    TrnChainBufferInit(&mgr->m_chunkBuffer);
    mgr->m_gridDims = {dims.x / CHUNK_SIZE, dims.y / CHUNK_SIZE};
    mgr->grid.SetCountExact(mgr->m_gridDims.x * mgr->m_gridDims.y);
    // A null cell means that no chunk exists there. TrnChunkCreate and TrnChunkMgrDestroy both
    // test for it, so the grid has to start out cleared.
    for (unsigned i = 0; i < mgr->grid.Count(); ++i)
        mgr->grid[i] = nullptr;
    mgr->poolHead = mgr->poolTail = nullptr;
}

// Returns null for a cell without a chunk. The coordinates are checked apart from the index
// because an x past the row can still give a valid index: with 4 columns, x = 5 and y = 0 would
// read column 1 of row 1.
Chunk* TrnChunkGet(const ChunkMgr* mgr, unsigned x, unsigned y) {
    ASSERT_TEXT(x < mgr->m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERT_TEXT(y < mgr->m_gridDims.y, "coord.y < m_gridDims.y");
    unsigned index = y * mgr->m_gridDims.x + x;
    ASSERT_TEXT(index < mgr->grid.Count(), "index < m_count");
    return mgr->grid[index];
}

bool ChunkIsBuilt(const Chunk* chunk) {
    return chunk && chunk->FlagTest(CHUNK_FLAG_BUILT);
}

static void CloseHandle(void* handle) {
    if (handle) HandleClose(handle);
}

// Serves new and pooled records alike. Handles and the index buffer are overwritten without being
// closed or freed, so a used record must have gone through ChunkRelease first.
static void ChunkReset(ChunkMgr* mgr, Chunk* chunk, unsigned x, unsigned y) {
    chunk->m_coord[0] = x;
    chunk->m_coord[1] = y;
    chunk->m_origin[0] = chunk->m_origin[1] = 0;
    for (Chunk*& neighbour : chunk->m_neighbour)
        neighbour = nullptr;
    for (float& height : chunk->m_cornerHeight)
        height = 0;
    chunk->m_lodDistance = 0;
    chunk->m_indexBuffer = {};
    chunk->m_minHeight = chunk->m_maxHeight = 0;
    // ChunkRelease leaves this block in place, so a pooled record brings its own and only a new
    // one allocates.
    if (!chunk->m_peakField) {
        ASSERT_TEXT(!chunk->m_errorField, "!m_errorField");
        chunk->m_peakField = (uint16_t*)ALLOCZERO(PEAK_BLOCK_BYTES);
    }
    // One block holds both fields: two bytes per split node for the peaks, then one byte per node
    // for the errors. ChunkFree therefore frees m_peakField alone.
    chunk->m_errorField = (uint8_t*)chunk->m_peakField + 2 * BOX_SPLIT_NODES;
    chunk->m_box.leaves.allocator = chunk->m_prevBox.leaves.allocator = &mgr->m_chunkBuffer;
    TrnBoxEmpty(&chunk->m_box);
    TrnBoxEmpty(&chunk->m_prevBox);
    // Points into the record itself, so a Chunk can't be copied or moved bytewise without setting
    // this again.
    chunk->m_curBox = &chunk->m_box;
    // A reused block still holds the previous chunk's fields; CHUNK_FLAG_NEEDS_FIELDS makes
    // TrnChunkInstallPrep compute them anew. The plain assignment also drops CHUNK_FLAG_DESTROYED.
    chunk->m_flags = CHUNK_FLAG_UNTRIANGULATED | CHUNK_FLAG_NEEDS_FIELDS;
    chunk->m_texLevel = chunk->m_texBuildLevel = ~0u;
    chunk->m_triCount = 0;
    chunk->m_edgeIn = chunk->m_splitsToBeSent = 0;
    for (EdgeSplits& edge : chunk->m_edgeSplits)
        edge.nodes.Trunc(0);
    chunk->m_geoset = chunk->m_pendingGeoset = nullptr;
    chunk->m_material = chunk->m_pendingMaterial = nullptr;
    chunk->m_model = chunk->m_debugModel = nullptr;
    chunk->m_texture = nullptr;
}

// An existing chunk is returned as it stands, without a reset. Otherwise the record comes from the
// pool's head, the one that has waited longest, or from the heap when the pool is empty.
Chunk* TrnChunkCreate(ChunkMgr* mgr, unsigned x, unsigned y) {
    Chunk* chunk = TrnChunkGet(mgr, x, y);
    if (chunk) return chunk;
    if (mgr->poolHead) {
        chunk = mgr->poolHead;
        ASSERT(chunk->FlagTest(CHUNK_FLAG_DESTROYED));
        mgr->poolHead = chunk->poolNext;
        if (!mgr->poolHead) mgr->poolTail = nullptr;
    } else {
        chunk = new Chunk();
        TrnBoxInit(&chunk->m_box, &mgr->m_chunkBuffer);
        TrnBoxInit(&chunk->m_prevBox, &mgr->m_chunkBuffer);
    }
    // TrnChunkDestroy appends a record without touching its own poolNext, so the link has to be
    // null from here on for the pool list to end at its tail.
    chunk->poolNext = nullptr;
    ChunkReset(mgr, chunk, x, y);
    mgr->grid[y * mgr->m_gridDims.x + x] = chunk;
    return chunk;
}

// Gives up what the chunk holds but keeps the record, its field block and its edge arrays for
// reuse; ChunkFree disposes of those. Each pointer is cleared after closing.
static void ChunkRelease(Chunk* chunk) {
    HGrGeoset* geosets[] = {&chunk->m_geoset, &chunk->m_pendingGeoset};
    for (HGrGeoset* geoset : geosets) {
        CloseHandle(*geoset);
        *geoset = nullptr;
    }
    HGrMaterial* materials[] = {&chunk->m_material, &chunk->m_pendingMaterial};
    for (HGrMaterial* material : materials) {
        CloseHandle(*material);
        *material = nullptr;
    }
    CloseHandle(chunk->m_model);
    CloseHandle(chunk->m_debugModel);
    CloseHandle(chunk->m_texture);
    chunk->m_model = chunk->m_debugModel = nullptr;
    chunk->m_texture = nullptr;
    MemFree(chunk->m_indexBuffer.indices);
    chunk->m_indexBuffer = {};
    TrnChainClear(&chunk->m_box.leaves);
    TrnChainClear(&chunk->m_prevBox.leaves);
    chunk->m_flags |= CHUNK_FLAG_DESTROYED;
}

// Neighbour links are left alone, so TrnUnlinkNeighbours has to run first if the chunk is linked;
// otherwise the neighbours would go on pointing at a pooled record.
void TrnChunkDestroy(ChunkMgr* mgr, unsigned x, unsigned y) {
    Chunk* chunk = TrnChunkGet(mgr, x, y);
    ASSERT(chunk);
    ChunkRelease(chunk);
    if (mgr->poolTail)
        mgr->poolTail->poolNext = chunk;
    else
        mgr->poolHead = chunk;
    mgr->poolTail = chunk;
    mgr->grid[y * mgr->m_gridDims.x + x] = nullptr;
}

static void ChunkFree(Chunk* chunk) {
    ASSERT_TEXT(chunk->m_peakField, "m_peakField");
    MemFree(chunk->m_peakField);
    for (EdgeSplits& edge : chunk->m_edgeSplits)
        edge.nodes.Free();
    TrnBoxFree(&chunk->m_box);
    TrnBoxFree(&chunk->m_prevBox);
    delete chunk;
}

// Live chunks need both release and free, while pooled ones were released when destroyed and are
// only freed. The chain buffer goes last because the boxes' leaves use it as their allocator.
void TrnChunkMgrDestroy(ChunkMgr* mgr) {
    for (unsigned i = 0; i < mgr->grid.Count(); ++i) {
        if (!mgr->grid[i]) continue;
        ChunkRelease(mgr->grid[i]);
        ChunkFree(mgr->grid[i]);
    }
    while (Chunk* chunk = mgr->poolHead) {
        mgr->poolHead = chunk->poolNext;
        ChunkFree(chunk);
    }
    mgr->poolTail = nullptr;
    mgr->grid.Free();
    mgr->m_chunkBuffer.blocks.Free();
}

// Takes x from the rect's first value and counts y down from its last, so row 2 lies 2 *
// CHUNK_DIMS below rect[3].
void TrnChunkSetOrigin(Chunk* chunk, unsigned x, unsigned y, const float rect[4]) {
    ASSERT_TEXT(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    chunk->m_origin[0] = rect[0] + CHUNK_DIMS * (float)x;
    chunk->m_origin[1] = rect[3] - CHUNK_DIMS * (float)y;
}

// The full flag follows the chunk's state when the handle is set, so the install knows what goes with what.
static void SetPending(Chunk* chunk, void** slot, void* handle, uint32_t fullFlag) {
    ASSERT_TEXT(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    // The slot owns its own duplicate, so the caller keeps its handle and must still close it. A
    // null handle just empties the slot.
    CloseHandle(*slot);
    *slot = handle ? HandleDuplicate(handle) : nullptr;
    // Zero means that the part has no full-detail variant to track, as with the texture.
    if (!fullFlag) return;
    if (chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL))
        chunk->m_flags |= fullFlag;
    else
        chunk->m_flags &= ~fullFlag;
}

void TrnChunkSetGeoset(Chunk* chunk, HGrGeoset geoset) {
    SetPending(chunk, (void**)&chunk->m_pendingGeoset, geoset, CHUNK_FLAG_GEOSET_FULL);
}

void TrnChunkSetMaterial(Chunk* chunk, HGrMaterial material) {
    SetPending(chunk, (void**)&chunk->m_pendingMaterial, material, CHUNK_FLAG_MATERIAL_FULL);
}

void TrnChunkSetTexture(Chunk* chunk, HGrTexture texture) {
    SetPending(chunk, (void**)&chunk->m_texture, texture, 0);
}

// Links both sides at once, and only to built neighbours. A neighbour built later makes the link
// from its side. Directions come in pairs, left 0 and right 1, then y - 1 as 2 and y + 1 as 3, so
// d ^ 1 is the opposite one.
void TrnLinkNeighbours(Terrain* terrain, Chunk* chunk) {
    const ChunkMgr* mgr = &terrain->m_chunkMgr;
    unsigned x = chunk->m_coord[0], y = chunk->m_coord[1];
    const bool inside[4] = {x > 0, x + 1 < mgr->m_gridDims.x, y > 0, y + 1 < mgr->m_gridDims.y};
    const int step[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        Chunk* other = inside[d] ? TrnChunkGet(mgr, x + step[d][0], y + step[d][1]) : nullptr;
        if (!ChunkIsBuilt(other)) {
            chunk->m_neighbour[d] = nullptr;
            continue;
        }
        chunk->m_neighbour[d] = other;
        other->m_neighbour[d ^ 1] = chunk;
        // Bit d of m_edgeIn says that the neighbour in direction d has split nodes on the shared
        // edge. If this chunk has splits towards 1, the other chunk gets bit 0.
        if (chunk->m_edgeSplits[d].nodes.Count()) other->m_edgeIn |= (uint8_t)(1 << (d ^ 1));
        if (other->m_edgeSplits[d ^ 1].nodes.Count()) chunk->m_edgeIn |= (uint8_t)(1 << d);
    }
}

void TrnUnlinkNeighbours(Chunk* chunk) {
    for (unsigned d = 0; d < DIRECTIONS; ++d) {
        Chunk* other = chunk->m_neighbour[d];
        if (!other) continue;
        other->m_neighbour[d ^ 1] = nullptr;
        other->m_edgeIn &= (uint8_t) ~(1 << (d ^ 1));
        chunk->m_neighbour[d] = nullptr;
    }
}

void TrnChunkBuild(Terrain* terrain, Chunk* chunk) {
    ASSERT(chunk);
    unsigned x = chunk->m_coord[0], y = chunk->m_coord[1];
    // Placement, links and corner heights are set up once; later builds of the same chunk only
    // make its vertices again.
    if (!chunk->FlagTest(CHUNK_FLAG_BUILT)) {
        TrnChunkSetOrigin(chunk, x, y, terrain->m_rect);
        TrnLinkNeighbours(terrain, chunk);
        const Grid<float>& heights = terrain->mapMgr.heights;
        unsigned sx = x * CHUNK_SIZE, sy = y * CHUNK_SIZE;
        chunk->m_cornerHeight[0] = heights.At(sx, sy);
        // Sample CHUNK_SIZE is also the next chunk's first, so the height grid needs one sample
        // more than the map has cells in each direction.
        chunk->m_cornerHeight[1] = heights.At(sx + CHUNK_SIZE, sy);
        chunk->m_cornerHeight[2] = heights.At(sx, sy + CHUNK_SIZE);
        chunk->m_cornerHeight[3] = heights.At(sx + CHUNK_SIZE, sy + CHUNK_SIZE);
        TrnChunkEvalDistance(chunk, terrain, terrain->m_update.m_camera);
        chunk->m_flags |= CHUNK_FLAG_BUILT;
    }
    if (chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL))
        TrnBuildFullVertices(terrain, x, y);
    else
        TrnBuildVertices(terrain, x, y);
    chunk->m_flags = (chunk->m_flags & ~CHUNK_FLAG_BUILD_QUEUED) | CHUNK_FLAG_BUILD_PHASE1;
}

// The flag keeps a chunk from being listed twice until TrnChunkInstall clears it. The list holds
// coordinates, not pointers.
void TrnQueueInstall(Terrain* terrain, Chunk* chunk) {
    if (!ChunkIsBuilt(chunk) || chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) return;
    chunk->m_flags |= CHUNK_FLAG_AWAITING_INSTALL;
    terrain->m_update.m_installList.Add({chunk->m_coord[0], chunk->m_coord[1]});
}

// Finishes the build task at the head of the queue, so that task must be this chunk's. The fields
// are computed here once per record use, not on each rebuild.
void TrnChunkInstallPrep(Terrain* terrain, Chunk* chunk) {
    ASSERT(ChunkIsBuilt(chunk));
    UpdateState* update = &terrain->m_update;
    if (chunk->FlagTest(CHUNK_FLAG_NEEDS_FIELDS)) {
        TrnChunkErrorField(terrain, chunk);
        TrnChunkPeakField(terrain, chunk);
        chunk->m_flags &= ~CHUNK_FLAG_NEEDS_FIELDS;
    }
    HGrGeoset geoset;
    if (chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL)) {
        ASSERT_TEXT(update->m_fullVertices.Count(), "vertex");
        uint16_t* indices = (uint16_t*)ALLOC(6 * CHUNK_SAMPLES * sizeof(uint16_t));
        // Each quad has four vertices of its own, split into triangles 0, 1, 2 and 2, 1, 3. Quad 1
        // starts at base 4 and gives 4, 5, 6, 6, 5, 7.
        for (unsigned quad = 0; quad < CHUNK_SAMPLES; ++quad) {
            const unsigned base = 4 * quad, corners[6] = {0, 1, 2, 2, 1, 3};
            for (unsigned i = 0; i < 6; ++i)
                indices[6 * quad + i] = (uint16_t)(base + corners[i]);
        }
        geoset = GrGeosetCreate(FULL_VERTICES, FVF_FULL, update->m_fullVertices.Ptr(), 6 * CHUNK_SAMPLES, indices,
                                GR_GEOSET_TAKE_INDICES);
        update->m_fullVertices.Free();
    } else {
        // The shared form starts without indices; TrnChunkInstall supplies them from
        // m_indexBuffer.
        geoset = GrGeosetCreate(CHUNK_VERTICES, FVF_SHARED, update->m_vertices.Ptr(), 0, nullptr, 0);
    }
    TrnChunkSetGeoset(chunk, geoset);
    // SetPending has duplicated the handle, so the local one is closed here.
    HandleClose(geoset);
    chunk->m_flags = (chunk->m_flags & ~CHUNK_FLAG_BUILD_PHASE1) | CHUNK_FLAG_INSTALLED_NEW;
    TrnQueueInstall(terrain, chunk);
    TrnTaskPopHead(&terrain->m_taskMgr, TASK_BUILD);
}

static bool FullAgrees(const Chunk* chunk, uint32_t flag) {
    return chunk->FlagTest(CHUNK_FLAG_MODEL_FULL) == chunk->FlagTest(flag);
}

// A pending part goes straight into the model if both are of the same kind, full or shared.
// Otherwise the model is made anew, which needs both parts pending. A full geoset arriving at a
// shared model thus stays pending until a full material joins it, and the old model remains
// meanwhile.
void TrnChunkInstall(Terrain* terrain, Chunk* chunk) {
    bool rebuild = false;
    if (chunk->m_pendingGeoset) {
        CloseHandle(chunk->m_debugModel);
        chunk->m_debugModel = nullptr;
        if (chunk->m_model && FullAgrees(chunk, CHUNK_FLAG_GEOSET_FULL)) {
            GrModelSetGeoset(chunk->m_model, 0, chunk->m_pendingGeoset);
            CloseHandle(chunk->m_geoset);
            chunk->m_geoset = chunk->m_pendingGeoset;
            chunk->m_pendingGeoset = nullptr;
        } else {
            rebuild = true;
        }
    }
    if (chunk->m_pendingMaterial) {
        if (chunk->m_model && FullAgrees(chunk, CHUNK_FLAG_MATERIAL_FULL)) {
            GrModelSetSubmodelMaterial(chunk->m_model, 0, chunk->m_pendingMaterial);
            CloseHandle(chunk->m_material);
            chunk->m_material = chunk->m_pendingMaterial;
            chunk->m_pendingMaterial = nullptr;
        } else {
            rebuild = true;
        }
    }
    // Both pending parts must be of one kind, since the model gets a single CHUNK_FLAG_MODEL_FULL
    // that later swaps are checked against.
    if (rebuild && chunk->m_pendingGeoset && chunk->m_pendingMaterial &&
        chunk->FlagTest(CHUNK_FLAG_GEOSET_FULL) == chunk->FlagTest(CHUNK_FLAG_MATERIAL_FULL)) {
        CloseHandle(chunk->m_geoset);
        CloseHandle(chunk->m_material);
        CloseHandle(chunk->m_model);
        chunk->m_geoset = chunk->m_pendingGeoset;
        chunk->m_material = chunk->m_pendingMaterial;
        chunk->m_pendingGeoset = nullptr;
        chunk->m_pendingMaterial = nullptr;
        chunk->m_model = GrModelCreate(1, &chunk->m_geoset, &chunk->m_material, nullptr, nullptr);
        // The vertices already include the chunk's place in the map rect, so the model itself
        // needs no offset.
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(chunk->m_model, 0);
        GrModelSetLayer(chunk->m_model, CHUNK_LAYER);
        if (chunk->FlagTest(CHUNK_FLAG_GEOSET_FULL))
            chunk->m_flags |= CHUNK_FLAG_MODEL_FULL;
        else
            chunk->m_flags &= ~CHUNK_FLAG_MODEL_FULL;
    }
    if (chunk->m_indexBuffer.indices || chunk->m_indexBuffer.count) {
        // Full-detail geosets carry their own indices.
        if (chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL) || chunk->FlagTest(CHUNK_FLAG_MODEL_FULL) || !chunk->m_geoset) {
            MemFree(chunk->m_indexBuffer.indices);
        } else {
            GrGeosetSetIndices(chunk->m_geoset, chunk->m_indexBuffer.count, chunk->m_indexBuffer.indices,
                               chunk->m_indexBuffer.vertexCount, GR_GEOSET_TAKE_INDICES);
            chunk->m_triCount = chunk->m_indexBuffer.count / 3;
        }
        // The array has been freed or handed over, so clearing the record keeps ChunkRelease from
        // freeing it again.
        chunk->m_indexBuffer = {};
    }
    chunk->m_flags &= ~(CHUNK_FLAG_DETAIL_PENDING | CHUNK_FLAG_AWAITING_INSTALL);
    if (chunk->m_model && terrain->m_tex.displayMode == 1) {
        float columns = (float)terrain->m_chunkDims.x, rows = (float)terrain->m_chunkDims.y;
        // Fits the chunk's texture coordinates into its share of a map-wide texture, shifted back
        // by 1/64 of a chunk. With 4 columns, chunk 1 gets scale 0.25 and offset 0.25 - 0.0039,
        // about 0.246.
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {(float)chunk->m_coord[0] / columns - (1 / columns) / 64,
                                                    (float)chunk->m_coord[1] / rows - (1 / rows) / 64, 0});
        GrTransformScale(GR_TRANSFORM_TEXTURE, {1 / columns, 1 / rows, 0});
        GrModelSetLocalTransform(chunk->m_model, 0);
    }
}
