/*
 * Keeps the detail chunks of one world in memory while they are in use, and turns their image
 * files into models under the explored fog. Create opens a chunk's file and puts the chunk in the
 * pending list; Process decodes one ready file per call and moves the chunk on to the fading list,
 * which runs its fade down. Evict drops chunks whose lastUsed is too old, so the owner must
 * refresh that time for those it still wants. m_chunks owns the chunks, and the two lists only
 * point at them.
 */
#include <algorithm>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/RtlMath.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Game/Map/GmMapViewLocal.h"

namespace {

constexpr uint32_t FILE_FOG_MASK = 52024;
constexpr float CHUNK_KEEP_SECONDS = 10;

} // namespace

// The bit words stay with the character client, so the grid is asked for anew at each rebuild and
// not kept.
GmMapExplored GmMapViewGetExplored() {
    GmMapExplored explored;
    CharCliGetMapDims(explored.dims);
    explored.bits = CharCliGetExploredMapBits();
    return explored;
}

CMapChunkCache::CMapChunkCache(unsigned world) : m_world(world) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FILE_FOG_MASK, path);
    m_fogMask = GrTextureLoad(path, GR_TEXTURE_NO_LOD_SKIP);
}

CMapChunkCache::~CMapChunkCache() {
    while (m_chunks.Count())
        Destroy(m_chunks.Count() - 1);
    HandleCloseSafe(m_fogMask);
}

CMapChunk* CMapChunkCache::Find(unsigned x, unsigned y) {
    for (unsigned i = 0; i < m_chunks.Count(); ++i)
        if (m_chunks[i]->x == x && m_chunks[i]->y == y) return m_chunks[i];
    return nullptr;
}

CMapChunk* CMapChunkCache::Create(unsigned x, unsigned y, float time) {
    if (m_materialState == MAP_CHUNK_MATERIAL_DISABLED) return nullptr;
    CMapChunk* chunk = new CMapChunk;
    chunk->x = x;
    chunk->y = y;
    chunk->lastUsed = time;
    // The entry is kept even when there is no file for it, so that Find meets it and the lookup is
    // not repeated until the chunk is evicted.
    m_chunks.Add(chunk);
    if (const char16_t* name = ConstWorldMapGetChunkFile(m_world, {x, y})) {
        chunk->file = FileOpen(name, FILE_OPEN_READ, nullptr);
        if (chunk->file) m_pending.Add(chunk);
    }
    return chunk;
}

void CMapChunkCache::Destroy(unsigned index) {
    CMapChunk* chunk = m_chunks[index];
    // Both lists hold plain pointers, so the chunk has to leave them before it is deleted.
    for (TArray<CMapChunk*>* list : {&m_pending, &m_fading})
        for (unsigned i = 0; i < list->Count(); ++i)
            if ((*list)[i] == chunk) list->DeleteOrdered(i);
    HandleCloseSafe(chunk->file);
    HandleCloseSafe(chunk->model);
    m_chunks.DeleteUnordered(index);
    delete chunk;
}

void CMapChunkCache::Evict(float time) {
    // Runs from the back because Destroy may move the last entry into the gap, and that one has
    // been checked already.
    for (unsigned i = m_chunks.Count(); i-- > 0;)
        if (time - m_chunks[i]->lastUsed >= CHUNK_KEEP_SECONDS) Destroy(i);
}

void CMapChunkCache::Process(float elapsed) {
    // One chunk is built per call; chunks whose file is still on its way let the ones behind them go first.
    for (unsigned i = 0; i < m_pending.Count(); ++i) {
        CMapChunk* chunk = m_pending[i];
        if (!BuildChunk(chunk)) continue;
        m_pending.DeleteOrdered(i);
        if (chunk->model) m_fading.Add(chunk);
        break;
    }
    for (unsigned i = m_fading.Count(); i-- > 0;) {
        m_fading[i]->fade -= elapsed;
        if (m_fading[i]->fade <= 0) m_fading.DeleteOrdered(i);
    }
}

// Returns true when the chunk is done with, whether or not it got a model, and false when it
// should stay pending for a later call.
bool CMapChunkCache::BuildChunk(CMapChunk* chunk) {
    ASSERT(!chunk->model);
    ASSERT(chunk->file);
    if (m_materialState == MAP_CHUNK_MATERIAL_DISABLED || !FileIsReady(chunk->file)) return false;
    unsigned bytes;
    const void* data = FileLock(chunk->file, &bytes);
    uint8_t** bits;
    GrFormat format;
    ImgDims size;
    unsigned levels;
    bool decoded = data && GrImageLoadFromMemory(bytes, data, &bits, nullptr, &format, &size, &levels);
    // A texture's sides are powers of two of at least 4: another image is content the map cannot show.
    if (decoded && (size.x < 4 || size.y < 4 || !MathIsPow2(size.x) || !MathIsPow2(size.y))) {
        LogMsg(LOG_TYPE_ERROR, u"MapView: chunk %u, %u of world %u is %u x %u, no texture", chunk->x, chunk->y, m_world,
               size.x, size.y);
        GrImageFree(bits);
        decoded = false;
    } else if (!decoded) {
        LogMsg(LOG_TYPE_ERROR, u"MapView: chunk %u, %u of world %u does not decode", chunk->x, chunk->y, m_world);
    }
    if (!decoded) {
        if (data) FileUnlock(chunk->file, data);
        HandleClose(chunk->file);
        chunk->file = nullptr;
        return true;
    }
    HGrTexture texture = GrTextureCreate(bits, format, size, levels, 0x21);
    const uint32_t bufferOp = 7;
    const unsigned stages = 2;
    // The second stage lays the shared fog mask over the picture, through the second texture pair
    // of the fog geoset.
    const HGrTexture textures[2] = {texture, m_fogMask};
    const uint32_t argFlags[2] = {9, 0x202}, colorOps[2] = {0, 0}, alphaOps[2] = {16, 13}, texFlags[2] = {0x180, 0x180};
    const int32_t texArray[2] = {0, 1}, texTransform[2] = {-1, -1};
    HGrMaterial material = GrMaterialCreatePasses(1, &bufferOp, &stages, 2, argFlags, textures, colorOps, alphaOps,
                                                  texFlags, texArray, texTransform, 0x20003E0, 0);
    // The device is asked once, with the first chunk that decodes. After a refusal Create adds no
    // more chunks and the pending ones are not built.
    if (m_materialState == MAP_CHUNK_MATERIAL_UNTRIED) {
        if (!GrDeviceValidateMaterial(nullptr, material)) {
            m_materialState = MAP_CHUNK_MATERIAL_DISABLED;
            HandleClose(material);
            HandleClose(texture);
            FileUnlock(chunk->file, data);
            return true;
        }
        m_materialState = MAP_CHUNK_MATERIAL_WORKS;
    }
    HGrGeoset geoset = GmMapViewBuildFogGeoset(GmMapViewGetExplored(), chunk->x, chunk->y);
    chunk->model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
    FileUnlock(chunk->file, data);
    return true;
}

// Takes chunk indices, with x1 and y1 exclusive. A chunk without a model is passed over, since
// BuildChunk reads the explored cells of that moment when it makes one.
void CMapChunkCache::RebuildFog(int x0, int y0, int x1, int y1) {
    GmMapExplored explored = GmMapViewGetExplored();
    for (int y = std::max(y0, 0); y < y1; ++y)
        for (int x = std::max(x0, 0); x < x1; ++x)
            if (CMapChunk* chunk = Find((unsigned)x, (unsigned)y); chunk && chunk->model) {
                HGrGeoset geoset = GmMapViewBuildFogGeoset(explored, chunk->x, chunk->y);
                GrModelSetGeoset(chunk->model, 0, geoset);
                HandleClose(geoset);
            }
}
