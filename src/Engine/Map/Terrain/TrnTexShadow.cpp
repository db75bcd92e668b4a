// The shadow phase of a chunk's texture task: the chunk's baked shadow bitmap for the light-map phase.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

static constexpr int SHADOW_PHASE_COST = 300;

unsigned TrnTexShadowPhase(Terrain* terrain, TextureTask* task, int64_t* budget) {
    ASSERT(task);
    if (*budget < SHADOW_PHASE_COST) return 0;
    *budget -= SHADOW_PHASE_COST;
    ASSERT_TEXT(TrnChunkGet(&terrain->m_chunkMgr, task->x, task->y), "chunk");
    uint8_t* bitmap = terrain->m_tex.shadowBitmap;
    // A damaged code leaves the chunk lit rather than half shadowed.
    if (!TrnMapDecodeChunkShadow(&terrain->mapMgr, task->x, task->y, bitmap)) {
        MemZero(bitmap, SHADOW_BYTES);
        LogMsg(LOG_TYPE_ERROR, u"Shadow decompression failure");
    }
    task->phase = 2;
    task->step = 0;
    return 1;
}
