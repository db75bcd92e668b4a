// The terrain's five task queues: FIFO per kind, ordered by camera stamp, with the oldest stamp's work run kind by
// kind before any newer work.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/TerrainLocal.h"

using namespace ITerrain;

// Each queue mirrors the stamp of its first task in headStamp, and total counts the tasks of all
// queues. Adding appends at a queue's tail and leaves the active kind and stamp alone; TrnTaskPeek
// picks them when none are set. Popping or removing then moves them on as the active queue runs
// out of tasks with the active stamp.
void TrnTaskMgrInit(TaskMgr* mgr) {
    for (TaskQueue& queue : mgr->queues) {
        queue.head = queue.tail = nullptr;
        queue.count = 0;
        queue.headStamp = 0;
        queue.pool.Init();
    }
    mgr->activeStamp = 0;
    mgr->m_activeTask = TASK_NONE;
    mgr->total = 0;
}

// The strict comparison gives equal stamps to the lowest kind: head stamps 7, 5, 5 in kinds 0, 1,
// 2 choose kind 1.
static void ChooseActive(TaskMgr* mgr) {
    uint32_t bestStamp = 0xFFFFFFFF;
    unsigned bestTask = TASK_NONE;
    for (unsigned kind = 0; kind < TASKS; ++kind) {
        const TaskQueue& queue = mgr->queues[kind];
        if (queue.count && queue.headStamp < bestStamp) {
            bestStamp = queue.headStamp;
            bestTask = kind;
        }
    }
    if (!mgr->total) {
        mgr->activeStamp = 0;
        mgr->m_activeTask = TASK_NONE;
        return;
    }
    ASSERT(bestTask != TASK_NONE);
    mgr->m_activeTask = bestTask;
    mgr->activeStamp = bestStamp;
}

// Only later kinds whose head has the same stamp are tried; otherwise all queues are compared
// again. From kind 1 at stamp 5, kind 3 follows if its head is also 5, while a head of 6 must win
// the full comparison.
static void AdvanceActive(TaskMgr* mgr) {
    ASSERT_TEXT(mgr->m_activeTask < TASKS, "m_activeTask < TASKS");
    unsigned kind = mgr->m_activeTask + 1;
    while (kind < TASKS && !(mgr->queues[kind].count && mgr->queues[kind].headStamp == mgr->activeStamp))
        ++kind;
    ASSERT_TEXT(kind <= TASK_NONE, "m_activeTask <= TASK_NONE");
    if (kind < TASKS)
        mgr->m_activeTask = kind;
    else
        ChooseActive(mgr);
}

static Task* Append(TaskMgr* mgr, unsigned kind, uint32_t stamp) {
    TaskQueue& queue = mgr->queues[kind];
    Task* task = (Task*)queue.pool.Alloc(sizeof(Task), __FILE__);
    *task = {stamp, 0, 0, 0, 0, nullptr};
    if (queue.tail)
        queue.tail->next = task;
    else
        queue.head = task;
    queue.tail = task;
    // Only the first task sets the head stamp; later ones wait behind it.
    if (!queue.count++) queue.headStamp = stamp;
    ++mgr->total;
    return task;
}

void TrnTaskAdd(TaskMgr* mgr, unsigned kind, uint32_t stamp, unsigned x, unsigned y) {
    switch (kind) {
    case TASK_BUILD:
    case TASK_PREDECIMATE:
    case TASK_LIGHT:
    case TASK_TEXTURE: break;
    default: ASSERT_SWITCH(taskType);
    }
    Task* task = Append(mgr, kind, stamp);
    task->x = x;
    task->y = y;
}

// A decimate task names no chunk, so its coordinates stay 0.
void TrnTaskAddDecimate(TaskMgr* mgr, unsigned kind, uint32_t stamp) {
    ASSERT_TEXT(kind == TASK_DECIMATE, "taskType == TASK_DECIMATE");
    Append(mgr, kind, stamp);
}

// Unlinks the node after prev (the head when prev is null).
static void Unlink(TaskMgr* mgr, unsigned kind, Task* prev) {
    TaskQueue& queue = mgr->queues[kind];
    Task* task = prev ? prev->next : queue.head;
    (prev ? prev->next : queue.head) = task->next;
    if (queue.tail == task) queue.tail = prev;
    queue.pool.Free(task);
    --queue.count;
    --mgr->total;
    // An empty queue reads 0, which could also be a real stamp, so callers test count as well.
    queue.headStamp = queue.head ? queue.head->stamp : 0;
}

// Pass the active kind: the advance starts from m_activeTask without comparing it with kind.
void TrnTaskPopHead(TaskMgr* mgr, unsigned kind) {
    TaskQueue& queue = mgr->queues[kind];
    if (!queue.count) return;
    Unlink(mgr, kind, nullptr);
    if (!queue.count || queue.headStamp != mgr->activeStamp) AdvanceActive(mgr);
}

void TrnTaskRemoveChunk(TaskMgr* mgr, unsigned kind, unsigned x, unsigned y) {
    TaskQueue& queue = mgr->queues[kind];
    Task* prev = nullptr;
    while (Task* task = prev ? prev->next : queue.head) {
        if (task->x != x || task->y != y) {
            prev = task;
            continue;
        }
        // prev stays put, so the next pass looks at the removed task's successor and every match
        // goes.
        Unlink(mgr, kind, prev);
        if (kind == mgr->m_activeTask && (!queue.count || queue.headStamp != mgr->activeStamp)) AdvanceActive(mgr);
    }
}

uint32_t TrnTaskPeek(TaskMgr* mgr) {
    // A choice already made stands, even if an older stamp has been added since.
    if (mgr->total && mgr->m_activeTask == TASK_NONE) ChooseActive(mgr);
    return mgr->activeStamp;
}

void TrnTaskMgrDestroy(TaskMgr* mgr) {
    for (TaskQueue& queue : mgr->queues)
        while (queue.head) {
            Task* task = queue.head;
            queue.head = task->next;
            queue.pool.Free(task);
        }
    static const unsigned freeOrder[TASKS] = {TASK_TEXTURE, TASK_PREDECIMATE, TASK_LIGHT, TASK_DECIMATE, TASK_BUILD};
    for (unsigned kind : freeOrder)
        mgr->queues[kind].pool.FreeAll();
    // The heads are already null from the first loop.
    for (TaskQueue& queue : mgr->queues) {
        queue.tail = nullptr;
        queue.count = 0;
        queue.headStamp = 0;
    }
    mgr->total = 0;
    mgr->m_activeTask = TASK_NONE;
    mgr->activeStamp = 0;
}
