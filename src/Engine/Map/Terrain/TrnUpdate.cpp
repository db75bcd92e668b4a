// The terrain's per-frame update: the camera step, the active rectangle of live chunks, re-evaluation and the
// task runner that spends the frame's work budget on the queued tasks.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Keeps the chunks around the camera alive and spends a budget of work units on them. TrnUpdate
// tracks the camera: entering a new chunk moves the active rectangle, which releases the chunks
// left behind and creates those that come into range, and entering a new half-chunk cell asks for
// a re-evaluation. TrnRunTasks then calls one runner per step until the units run out or a step
// costs more than is left. Chunk flags record what is queued, and m_stamp marks tasks queued
// together, so that finished chunks are installed as a group when the stamp changes.
constexpr unsigned FLUSH_BUDGET = 5000;
// Thousands of units, and a marker as well: TrnRunTasks drops a boost of exactly this value to 3
// after one run, and TrnCompleteChunk tests for it.
constexpr unsigned JUMP_BOOST = 5000;
constexpr unsigned COMPLETE_MAX_IDLE_RUNS = 64;
// Thousands of work units a run may spend. Units count work, they do not time it: a unit took about 0.1 us of one
// core in the cold 17 x 17 flush benchmark (1.28 million units in 131 ms), so the 3,000,000 units of budget 0 are
// some 300 ms of work, not one 60 Hz frame (which holds about 160,000).
static const unsigned s_budgets[MAP_TERRAIN_BUDGETS] = {3000, 5000, 5000000};

// The lower bounds belong to the rectangle and the upper ones do not, as in the loops over
// rectangles below.
static bool RectContains(const TrnRect& rect, unsigned x, unsigned y) {
    return x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1;
}

// The flags must go up together with the tasks, because TrnReleaseRect reads them to learn which
// queues to clear. A caller that sets light also passes CHUNK_FLAG_LIGHT_QUEUED in flags, as
// TrnActivateRect does.
static void QueueChunkTasks(Terrain* terrain, Chunk* chunk, uint32_t flags, bool light) {
    TaskMgr* tasks = &terrain->m_taskMgr;
    uint32_t stamp = terrain->m_update.m_stamp;
    unsigned x = chunk->m_coord[0], y = chunk->m_coord[1];
    chunk->m_flags |= CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED | CHUNK_FLAG_TEXTURE_QUEUED | flags;
    TrnTaskAdd(tasks, TASK_BUILD, stamp, x, y);
    TrnTaskAdd(tasks, TASK_PREDECIMATE, stamp, x, y);
    TrnTaskAdd(tasks, TASK_TEXTURE, stamp, x, y);
    if (light) TrnTaskAdd(tasks, TASK_LIGHT, stamp, x, y);
}

// The flag doubles as a guard: while it is set, a second request adds no second task.
static void QueueOne(Terrain* terrain, Chunk* chunk, uint32_t flag, unsigned kind) {
    if (chunk->FlagTest(flag)) return;
    chunk->m_flags |= flag;
    TrnTaskAdd(&terrain->m_taskMgr, kind, terrain->m_update.m_stamp, chunk->m_coord[0], chunk->m_coord[1]);
}

// The rectangle is in chunk coordinates. In flags, 2 asks for relighting and 1 marks the chunks as
// needing fields. A chunk whose build is already queued is passed over, so the flags do not reach
// it.
void TrnActivateRect(Terrain* terrain, const TrnRect& rect, unsigned flags) {
    bool queued = false;
    for (unsigned y = rect.y0; y < rect.y1; ++y) {
        for (unsigned x = rect.x0; x < rect.x1; ++x) {
            Chunk* chunk = TrnChunkCreate(&terrain->m_chunkMgr, x, y);
            if (chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) continue;
            uint32_t extra = (flags & 2 ? (uint32_t)CHUNK_FLAG_LIGHT_QUEUED : 0u) |
                             (flags & 1 ? (uint32_t)CHUNK_FLAG_NEEDS_FIELDS : 0u);
            QueueChunkTasks(terrain, chunk, extra, flags & 2);
            queued = true;
        }
    }
    // One decimation task serves the whole batch, and none is added when no chunk was queued.
    if (queued) TrnTaskAddDecimate(&terrain->m_taskMgr, TASK_DECIMATE, terrain->m_update.m_stamp);
}

// Requeues built chunks and creates none. In flags, 2 adds a light task, and 1 rebuilds the chunks
// of full detail whose build is not yet queued; the remaining chunks get just a texture task.
void TrnQueueRect(Terrain* terrain, const TrnRect& rect, unsigned flags) {
    bool built = false;
    for (unsigned y = rect.y0; y < rect.y1; ++y) {
        for (unsigned x = rect.x0; x < rect.x1; ++x) {
            Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, x, y);
            if (!ChunkIsBuilt(chunk)) continue;
            if (flags & 2) TrnTaskAdd(&terrain->m_taskMgr, TASK_LIGHT, terrain->m_update.m_stamp, x, y);
            if (flags & 1 && chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL) && !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
                QueueChunkTasks(terrain, chunk, 0, false);
                built = true;
            } else {
                QueueOne(terrain, chunk, CHUNK_FLAG_TEXTURE_QUEUED, TASK_TEXTURE);
            }
        }
    }
    if (built) TrnTaskAddDecimate(&terrain->m_taskMgr, TASK_DECIMATE, terrain->m_update.m_stamp);
}

static bool DecimateActive(const Terrain* terrain) {
    return terrain->m_taskMgr.total && terrain->m_taskMgr.m_activeTask == TASK_DECIMATE;
}

// Takes each chunk out of the queues and lists that name it before destroying it. The decimation
// runs to its end first, then the task in progress, the waiting tasks and the install entry are
// dropped, and the neighbours are unlinked last, while the chunk still exists.
void TrnReleaseRect(Terrain* terrain, const TrnRect& rect) {
    UpdateState* update = &terrain->m_update;
    TaskMgr* tasks = &terrain->m_taskMgr;
    // The decimation lists name chunks of the rectangle: finish them first.
    while (DecimateActive(terrain))
        TrnRunTasks(terrain, 5000);
    // ~0u matches no chunk coordinate, so the remembered vertex chunk no longer names one that is
    // about to go.
    if (RectContains(rect, update->m_vertexChunk[0], update->m_vertexChunk[1])) update->m_vertexChunk[0] = ~0u;
    for (unsigned y = rect.y0; y < rect.y1; ++y) {
        for (unsigned x = rect.x0; x < rect.x1; ++x) {
            Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, x, y);
            if (!chunk) continue;
            // A chunk in the middle of a build or a texture has its task at the head of that
            // queue, so the head is popped without a search. The half-made texture lives in the
            // terrain's one TexState and has to be freed before another chunk uses it.
            if (chunk->FlagTest(CHUNK_FLAG_BUILD_PHASE1)) {
                TrnTaskPopHead(tasks, TASK_BUILD);
                chunk->m_flags &= ~CHUNK_FLAG_BUILD_PHASE1;
            } else if (chunk->FlagTest(CHUNK_FLAG_TEXTURING)) {
                TrnTaskPopHead(tasks, TASK_TEXTURE);
                TrnTexFreePending(&terrain->m_tex);
                chunk->m_flags &= ~CHUNK_FLAG_TEXTURING;
            }
            static const struct {
                uint32_t flag;
                unsigned kind;
            } queued[] = {{CHUNK_FLAG_BUILD_QUEUED, TASK_BUILD},
                          {CHUNK_FLAG_PREDECIMATE_QUEUED, TASK_PREDECIMATE},
                          {CHUNK_FLAG_LIGHT_QUEUED, TASK_LIGHT},
                          {CHUNK_FLAG_TEXTURE_QUEUED, TASK_TEXTURE}};
            for (const auto& entry : queued) {
                // Each flag is cleared along with its task, which keeps the flags and the queues
                // in step.
                if (!chunk->FlagTest(entry.flag)) continue;
                TrnTaskRemoveChunk(tasks, entry.kind, x, y);
                chunk->m_flags &= ~entry.flag;
            }
            // InstallAll asserts that each listed chunk is still built, so the entry has to go
            // before the chunk does. The order of the list does not matter, hence the unordered
            // delete.
            if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
                TArray<ChunkCoord>& list = update->m_installList;
                unsigned i = 0;
                while (i < list.Count() && (list[i].x != x || list[i].y != y))
                    ++i;
                ASSERT_TEXT(i < list.Count(), "ptr != term");
                list.DeleteUnordered(i);
            }
            TrnUnlinkNeighbours(chunk);
            TrnChunkDestroy(&terrain->m_chunkMgr, x, y);
        }
    }
}

// Up to two strips of a that lie outside b.
static void ForStrips(const TrnRect& a, const TrnRect& b, void (*action)(Terrain*, const TrnRect&, unsigned),
                      Terrain* terrain) {
    // An empty a has nothing to hand on, as on the first update if the old rectangle is empty.
    if (a.x0 >= a.x1 || a.y0 >= a.y1) return;
    // An all-zero b overlaps nothing, so the whole of a goes to the action in one piece.
    bool overlap = a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
    if (!overlap) {
        action(terrain, a, 0);
        return;
    }
    // Rows of a above and below b, then the columns of the middle rows left and right of b.
    unsigned top = b.y0 > a.y0 ? b.y0 : a.y0, bottom = b.y1 < a.y1 ? b.y1 : a.y1;
    // The strips do not overlap, and up to four can arise. For a = {0, 0, 5, 5} and b = {1, 1, 6,
    // 6}, top is 1 and bottom is 5: the row strip {0, 0, 5, 1} and the column strip {0, 1, 1, 5}
    // cover the 9 chunks outside b.
    if (a.y0 < top) action(terrain, {a.x0, a.y0, a.x1, top}, 0);
    if (bottom < a.y1) action(terrain, {a.x0, bottom, a.x1, a.y1}, 0);
    if (a.x0 < b.x0) action(terrain, {a.x0, top, b.x0, bottom}, 0);
    if (b.x1 < a.x1) action(terrain, {b.x1, top, a.x1, bottom}, 0);
}

// Gives TrnReleaseRect the signature that ForStrips calls; the flags have no meaning here.
static void ReleaseStrip(Terrain* terrain, const TrnRect& rect, unsigned) {
    TrnReleaseRect(terrain, rect);
}

void TrnUpdateActiveRect(Terrain* terrain) {
    UpdateState* update = &terrain->m_update;
    // The radius is counted in chunks, grows with the detail setting and is capped at 12.
    unsigned radius = update->m_radius * s_trn.detail;
    radius = radius > 11 ? 12 : radius;
    TrnDims grid = terrain->m_chunkMgr.m_gridDims;
    auto clamp = [](int value, unsigned limit) {
        return value < 0 ? 0u : (unsigned)value > limit ? limit : (unsigned)value;
    };
    int cx = update->m_cameraChunk[0], cy = update->m_cameraChunk[1], r = (int)radius;
    // The camera may stand outside the grid, so each bound is clamped. With cx = 1 and r = 3 the
    // columns run from 0 up to, but not including, 5.
    TrnRect rect = {clamp(cx - r, grid.x), clamp(cy - r, grid.y), clamp(cx + r + 1, grid.x), clamp(cy + r + 1, grid.y)};
    const TrnRect old = update->m_activeRect;
    if (rect.x0 == old.x0 && rect.y0 == old.y0 && rect.x1 == old.x1 && rect.y1 == old.y1) return;
    // Chunks that leave are released before new ones are created, and chunks inside both
    // rectangles are left untouched. The stored rectangle changes last.
    ForStrips(old, rect, ReleaseStrip, terrain);
    ForStrips(rect, old, TrnActivateRect, terrain);
    update->m_activeRect = rect;
}

// The request flag is cleared first. Each built chunk in the active rectangle is then measured
// against the stored camera and given just the work its result calls for.
void TrnReevaluate(Terrain* terrain) {
    UpdateState* update = &terrain->m_update;
    update->m_flags &= ~UPDATE_FLAG_REEVALUATE;
    bool visited = false;
    const TrnRect& rect = update->m_activeRect;
    for (unsigned y = rect.y0; y < rect.y1; ++y) {
        for (unsigned x = rect.x0; x < rect.x1; ++x) {
            Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, x, y);
            if (!ChunkIsBuilt(chunk)) continue;
            visited = true;
            unsigned code = TrnChunkEvalDistance(chunk, terrain, update->m_camera);
            // Code 1 queues the full set of tasks, code 2 the texture alone.
            if (code == 1 && !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED))
                QueueChunkTasks(terrain, chunk, 0, false);
            else if (code == 2)
                QueueOne(terrain, chunk, CHUNK_FLAG_TEXTURE_QUEUED, TASK_TEXTURE);
            // Box choices depend on the camera, so each built chunk gets this task; after a full
            // requeue the flag is already set and nothing is added twice.
            QueueOne(terrain, chunk, CHUNK_FLAG_PREDECIMATE_QUEUED, TASK_PREDECIMATE);
        }
    }
    if (visited) TrnTaskAddDecimate(&terrain->m_taskMgr, TASK_DECIMATE, update->m_stamp);
}

static Chunk* TaskChunk(Terrain* terrain, const Task* task) {
    return TrnChunkGet(&terrain->m_chunkMgr, task->x, task->y);
}

// Performs one phase of the build at the head of the queue. False means the units do not cover the
// phase; nothing has changed then and the next run starts at the same place.
static bool RunBuild(Terrain* terrain, int64_t* units) {
    Task* task = terrain->m_taskMgr.queues[TASK_BUILD].head;
    ASSERT(task);
    Chunk* chunk = TaskChunk(terrain, task);
    bool full = chunk && chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL);
    switch (task->phase) {
    case 0: {
        int64_t cost = full ? 1000 : 120;
        if (*units < cost) return false;
        *units -= cost;
        TrnChunkBuild(terrain, chunk);
        task->phase = 1;
        return true;
    }
    case 1: {
        bool fields = chunk->FlagTest(CHUNK_FLAG_NEEDS_FIELDS);
        // Fields dominate the price of this phase: 1000 or 970 units with them, 130 or 100
        // without.
        int64_t cost = fields ? (full ? 1000 : 970) : (full ? 130 : 100);
        if (*units < cost) return false;
        *units -= cost;
        TrnChunkInstallPrep(terrain, chunk);
        return true;
    }
    default: ASSERT_SWITCH(task->phase);
    }
}

static bool RunPredecimate(Terrain* terrain, int64_t* units) {
    if (*units < 45) return false;
    *units -= 45;
    Task* task = terrain->m_taskMgr.queues[TASK_PREDECIMATE].head;
    Chunk* chunk = TaskChunk(terrain, task);
    // The task is charged and popped even if its chunk is not built; otherwise it would block the
    // queue.
    if (ChunkIsBuilt(chunk)) {
        chunk->m_flags &= ~CHUNK_FLAG_PREDECIMATE_QUEUED;
        TrnChunkChooseBoxes(terrain, chunk, terrain->m_update.m_camera);
    }
    TrnTaskPopHead(&terrain->m_taskMgr, TASK_PREDECIMATE);
    return true;
}

static bool RunLight(Terrain* terrain, int64_t* units) {
    if (*units < 1000) return false;
    *units -= 1000;
    Task* task = terrain->m_taskMgr.queues[TASK_LIGHT].head;
    Chunk* chunk = TaskChunk(terrain, task);
    if (ChunkIsBuilt(chunk)) {
        chunk->m_flags = (chunk->m_flags & ~CHUNK_FLAG_LIGHT_QUEUED) | CHUNK_FLAG_LIGHTING;
        // A chunk covers 32 samples a side, and the 33rd is the one it shares with the next chunk,
        // which the light texels interpolate towards. Chunk 2 thus updates samples 64 to 96.
        TrnUpdateIntensity(terrain, {CHUNK_SIZE * task->x, CHUNK_SIZE * task->y, CHUNK_SIZE * task->x + 33,
                                     CHUNK_SIZE * task->y + 33});
        chunk->m_flags &= ~CHUNK_FLAG_LIGHTING;
    }
    TrnTaskPopHead(&terrain->m_taskMgr, TASK_LIGHT);
    return true;
}

// Walks one chunk's texture through its phases: 0 checks the chunk and fixes the level, 1 decodes
// the shadows, 2 makes the light values, 3 and 4 blend, and 5 installs. The task stays at the head
// of its queue until phase 5 succeeds, so the shared TexState serves one chunk at a time.
static bool RunTexture(Terrain* terrain, int64_t* units) {
    Task* task = terrain->m_taskMgr.queues[TASK_TEXTURE].head;
    Chunk* chunk = TaskChunk(terrain, task);
    switch (task->phase) {
    case 0:
        // A task for a chunk that is not built is dropped at no cost.
        if (!ChunkIsBuilt(chunk)) {
            TrnTaskPopHead(&terrain->m_taskMgr, TASK_TEXTURE);
            return true;
        }
        // The level is copied here because m_texLevel may move on while the phases are still
        // running.
        chunk->m_texBuildLevel = chunk->m_texLevel;
        chunk->m_flags = (chunk->m_flags & ~CHUNK_FLAG_TEXTURE_QUEUED) | CHUNK_FLAG_TEXTURING;
        task->phase = 1;
        return true;
    case 1: return TrnTexShadowPhase(terrain, task, units) != 0;
    case 2: return TrnTexLightPhase(terrain, task, units) != 0;
    case 3: return TrnTexBlendLoStep(terrain, units);
    case 4: return TrnTexBlendLoMips(terrain, units);
    case 5:
        ASSERT(chunk);
        // The flag picks the installer, and both take the same arguments. On false the task stays
        // in phase 5 for the next run.
        if (!(chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL) ? TrnTexInstallFull : TrnTexInstallLevel)(terrain, units))
            return false;
        TrnQueueInstall(terrain, chunk);
        chunk->m_flags &= ~CHUNK_FLAG_TEXTURING;
        TrnTaskPopHead(&terrain->m_taskMgr, TASK_TEXTURE);
        return true;
    default: ASSERT_SWITCH(task->phase);
    }
}

// Installs the waiting chunks in one go, so that those of one stamp change over together.
static void InstallAll(Terrain* terrain) {
    TArray<ChunkCoord>& list = terrain->m_update.m_installList;
    for (unsigned i = 0; i < list.Count(); ++i) {
        Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, list[i].x, list[i].y);
        ASSERT(ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL));
        TrnChunkInstall(terrain, chunk);
    }
    list.Trunc(0);
}

// Spends up to budget thousand units and returns the units used. A budget of 0 means the larger of
// the set budget and the current boost. The result is 0 when tasks are disabled or nothing could
// be done.
int64_t TrnRunTasks(Terrain* terrain, unsigned budget) {
    UpdateState* update = &terrain->m_update;
    TaskMgr* tasks = &terrain->m_taskMgr;
    if (update->m_flags & UPDATE_FLAG_TASKS_DISABLED) return 0;
    // With empty queues a pending re-evaluation is the one source of new work, so it runs before
    // the loop; if it queues nothing, the run ends here.
    if (!tasks->total && update->m_flags & UPDATE_FLAG_REEVALUATE) {
        TrnReevaluate(terrain);
        if (!tasks->total) return 0;
    }
    unsigned thousands = budget ? budget : update->m_budget > update->m_boost ? update->m_budget : update->m_boost;
    // The product needs 64 bits: the largest entry of s_budgets, 5,000,000 thousands, makes
    // 5,000,000,000 units.
    const int64_t start = (int64_t)thousands * 1000;
    int64_t units = start;
    // A jump boost lasts for one run, and smaller ones fade by one per run down to 3, as in 10, 9,
    // 8. The boost fades even when the caller names a budget.
    update->m_boost = update->m_boost == JUMP_BOOST ? 3 : update->m_boost > 4 ? update->m_boost - 1 : 3;
    if (units <= 0) return 0;
    // The first step that cannot be paid for ends the run; cheaper tasks behind it wait.
    for (bool ran = true; ran && units > 0;) {
        uint32_t stamp = TrnTaskPeek(tasks);
        // A new stamp means that the work of the previous group is through, so its chunks are
        // installed before any task of the next group runs.
        if (stamp != update->m_lastStamp) {
            InstallAll(terrain);
            update->m_lastStamp = stamp;
            if (update->m_flags & UPDATE_FLAG_REEVALUATE) TrnReevaluate(terrain);
        }
        switch (tasks->m_activeTask) {
        case TASK_BUILD: ran = RunBuild(terrain, &units); break;
        case TASK_PREDECIMATE: ran = RunPredecimate(terrain, &units); break;
        case TASK_DECIMATE: ran = TrnDecimate(terrain, tasks->queues[TASK_DECIMATE].head, &units); break;
        case TASK_LIGHT: ran = RunLight(terrain, &units); break;
        case TASK_TEXTURE: ran = RunTexture(terrain, &units); break;
        case TASK_NONE: return start - units;
        default: ASSERT_SWITCH(taskType);
        }
        // With nothing queued the stamps can start again at 0. The last stamp is set to a value
        // that a count from 0 does not meet, so the next group is seen as new.
        if (!tasks->total) {
            update->m_stamp = 0;
            update->m_lastStamp = 0xFFFFFFFF;
        }
    }
    return start - units;
}

// A plain cast rounds towards zero and would put -0.5 in cell 0 instead of -1, which matters for a
// camera beyond the map's edge.
static int Floor(float value) {
    return (int)std::floor(value);
}

// Must see the new position before it is stored, since the size of the step is taken from the old
// one. The order is boost, stamp, active rectangle, stored camera and then the tasks, which read
// that camera. With runTasks false the boost is kept for the next call.
void TrnUpdate(Terrain* terrain, const float camera[3], const unsigned view[3], bool runTasks) {
    TrnCheck(terrain);
    UpdateState* update = &terrain->m_update;
    // Cells are half a chunk wide. Rows count down from m_rect[3], so y grows as the world
    // coordinate falls.
    int hx = Floor((camera[0] - terrain->m_rect[0]) / 1536), hy = Floor((terrain->m_rect[3] - camera[1]) / 1536);
    int cx = hx / 2, cy = hy / 2;
    // The quadrant tells which half of its chunk the camera is in on each axis. With hx = 5 and hy
    // = 2 it is in chunk (2, 1), quadrant 1, and the chunks looked at are (2, 0), (3, 0), (3, 1)
    // and (2, 1).
    unsigned quadrant = (unsigned)(hx % 2 != 0) + 2 * (unsigned)(hy % 2 != 0);
    static const int s_nearChunks[4][4][2] = {{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
                                              {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
                                              {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
                                              {{1, 0}, {0, 1}, {1, 1}, {0, 0}}};
    update->m_flags &= ~UPDATE_FLAG_NEAR_UNBUILT;
    TrnDims grid = terrain->m_chunkMgr.m_gridDims;
    for (const auto& offset : s_nearChunks[quadrant]) {
        int x = cx + offset[0], y = cy + offset[1];
        if (x < 0 || y < 0 || (unsigned)x >= grid.x || (unsigned)y >= grid.y) continue;
        const Chunk* chunk = TrnChunkGet(&terrain->m_chunkMgr, (unsigned)x, (unsigned)y);
        if (chunk && chunk->FlagTest(CHUNK_FLAG_DETAIL_PENDING)) update->m_flags |= UPDATE_FLAG_NEAR_UNBUILT;
    }
    float dx = camera[0] - update->m_camera[0], dy = camera[1] - update->m_camera[1];
    // 2359296 is 1536 squared, so a move of more than half a chunk in one update counts as a jump.
    // Otherwise a nearby chunk with detail pending raises the boost from 3 to 10.
    unsigned boost = dx * dx + dy * dy > 2359296.0f ? JUMP_BOOST : update->m_flags & UPDATE_FLAG_NEAR_UNBUILT ? 10 : 3;
    // After an update that ran no tasks, the larger boost is kept, or a jump made in that update
    // would be lost.
    if (update->m_flags & UPDATE_FLAG_SKIPPED_RUN) {
        boost = update->m_boost > boost ? update->m_boost : boost;
        update->m_flags &= ~UPDATE_FLAG_SKIPPED_RUN;
    }
    update->m_boost = boost;
    if (!runTasks) update->m_flags |= UPDATE_FLAG_SKIPPED_RUN;
    if (hx != update->m_cameraCell[0] || hy != update->m_cameraCell[1]) {
        // The stamp goes up before the rectangle moves, so that the chunks it creates are queued
        // under the new stamp.
        ++update->m_stamp;
        update->m_cameraCell[0] = hx;
        update->m_cameraCell[1] = hy;
        int chunkX = Floor((camera[0] - terrain->m_rect[0]) / CHUNK_DIMS);
        int chunkY = Floor((terrain->m_rect[3] - camera[1]) / CHUNK_DIMS);
        if (chunkX != update->m_cameraChunk[0] || chunkY != update->m_cameraChunk[1]) {
            update->m_cameraChunk[0] = chunkX;
            update->m_cameraChunk[1] = chunkY;
            TrnUpdateActiveRect(terrain);
        }
        update->m_flags |= UPDATE_FLAG_REEVALUATE;
    }
    for (unsigned i = 0; i < 3; ++i) {
        update->m_camera[i] = camera[i];
        update->m_view[i] = view ? view[i] : 0;
    }
    if (runTasks) TrnRunTasks(terrain, 0);
}

// Disabling stops the running of tasks but leaves the queues as they are. The return value is the
// whole flag word after the change.
unsigned TrnEnableTasks(Terrain* terrain, bool enable) {
    UpdateState* update = &TrnCheck(terrain)->m_update;
    if (enable)
        update->m_flags &= ~UPDATE_FLAG_TASKS_DISABLED;
    else
        update->m_flags |= UPDATE_FLAG_TASKS_DISABLED;
    return update->m_flags;
}

// Takes an index into s_budgets, not a number of units.
void TrnSetBudget(Terrain* terrain, unsigned budget) {
    TrnCheck(terrain);
    ASSERT(budget < MAP_TERRAIN_BUDGETS);
    terrain->m_update.m_budget = s_budgets[budget];
}

// Makes a single run, so work beyond FLUSH_BUDGET stays queued.
void TrnFlushTasks(Terrain* terrain) {
    if (terrain->m_taskMgr.total) TrnRunTasks(terrain, FLUSH_BUDGET);
}

// Runs tasks until this chunk is triangulated, even while tasks are disabled. The queues keep
// their own order, so work for other chunks may be done on the way. After a camera jump it makes
// one large run instead of the loop.
void TrnCompleteChunk(Terrain* terrain, ITerrain::Chunk* chunk, unsigned budget) {
    UpdateState* update = &terrain->m_update;
    // The whole flag word is put back at the end, so a re-evaluation request served during these
    // runs is pending again afterwards.
    unsigned saved = update->m_flags;
    update->m_flags &= ~UPDATE_FLAG_TASKS_DISABLED;
    if (update->m_boost == JUMP_BOOST) {
        TrnRunTasks(terrain, JUMP_BOOST);
    } else {
        // A chunk without queued work would never come out triangulated.
        unsigned idle = 0;
        while (chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED)) {
            // Any run that spends units resets the count; 64 runs in a row without progress end
            // the loop.
            idle = TrnRunTasks(terrain, budget) ? 0 : idle + 1;
            if (idle < COMPLETE_MAX_IDLE_RUNS) continue;
            LogMsg(LOG_TYPE_ERROR, u"Terrain: chunk (%u, %u) has no work left to triangulate it", chunk->m_coord[0],
                   chunk->m_coord[1]);
            break;
        }
    }
    update->m_flags = saved;
}

// Raising the stamp first makes the requeued chunks a group of their own.
void TrnRequeueRect(Terrain* terrain, const TrnRect& rect, unsigned flags) {
    ++terrain->m_update.m_stamp;
    TrnQueueRect(terrain, rect, flags);
}

// Activates the rectangle under a new stamp, then refreshes up to two columns of chunks just right
// of it, limited to the active rectangle.
void TrnRequeueActive(Terrain* terrain, const TrnRect& rect, unsigned flags) {
    const TrnRect& active = terrain->m_update.m_activeRect;
    ++terrain->m_update.m_stamp;
    TrnActivateRect(terrain, rect, flags);
    if (rect.x1 >= active.x1) return;
    // With rect.x1 = 6 and active.x1 = 7 a single column, 6, is left to requeue.
    unsigned x1 = rect.x1 + 2 < active.x1 ? rect.x1 + 2 : active.x1;
    unsigned y0 = rect.y0 > active.y0 ? rect.y0 : active.y0, y1 = rect.y1 < active.y1 ? rect.y1 : active.y1;
    TrnQueueRect(terrain, {rect.x1, y0, x1, y1}, 1);
}
