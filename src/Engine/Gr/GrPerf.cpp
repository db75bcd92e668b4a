#include <initializer_list>
#include <new>

#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrLocal.h"

namespace {

// The counters as they stood at the end of a frame.
struct FrameRec {
    uint32_t counter[GR_COUNTERS];
    unsigned time; // TimeGetMs
    TLink<FrameRec> link;
};

// The running counters and the snapshots of the last second or so, oldest first. The window's first record is
// the newest that is at least a second older than the last, so the window spans a little over one second.
class CGrPerf {
public:
    CGrPerf() { Start(); }
    ~CGrPerf() { Stop(); }

    void Start() {
        MemZero(counter, sizeof counter);
        FrameRec* first = NewRecord();
        first->time = TimeGetMs();
    }

    void Stop() {
        for (TList<FrameRec>* list : {&m_frameList, &m_freeList}) {
            while (FrameRec* record = list->Head()) {
                list->Unlink(record);
                record->~FrameRec();
                MemFree(record);
            }
        }
    }

    void EndFrame() {
        counter[GR_COUNTER_FRAMES] += 1;
        // clang-format off
        ASSERT(counter[GR_COUNTER_FRAMES] == m_frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1);
        // clang-format on
        FrameRec* record = NewRecord();
        record->time = TimeGetMs();
        while (FrameRec* next = m_frameList.Next(m_frameList.Head())) {
            if (TimeMsDiff(record->time, next->time) < 1000) break;
            m_freeList.Link(m_frameList.Head(), LIST_LINK_BEFORE, nullptr);
        }
    }

    uint32_t Get(unsigned c, unsigned period) const {
        const FrameRec* tail = m_frameList.Tail();
        const FrameRec* head = m_frameList.Head();
        const FrameRec* prev = m_frameList.Prev(tail);
        if (!prev) prev = tail;
        switch (period) {
        case GR_PERIOD_FRAME_AVERAGE: {
            uint32_t frames = tail->counter[GR_COUNTER_FRAMES] - head->counter[GR_COUNTER_FRAMES];
            ASSERT(frames);
            return (uint32_t)(((uint64_t)(tail->counter[c] - head->counter[c]) + frames / 2) / frames);
        }
        case GR_PERIOD_CURRENT_FRAME: return counter[c] - tail->counter[c];
        case GR_PERIOD_LAST_FRAME: return tail->counter[c] - prev->counter[c];
        case GR_PERIOD_LAST_SECOND: return tail->counter[c] - head->counter[c];
        case GR_PERIOD_TOTAL: return tail->counter[c];
        default: ASSERT_SWITCH(period);
        }
    }

    uint32_t counter[GR_COUNTERS];

private:
    // A record from the free list or a new one, holding the running counters, last in the frame list.
    FrameRec* NewRecord() {
        FrameRec* record = m_freeList.Head();
        if (!record) record = new (MemAlloc(sizeof(FrameRec), 0, __FILE__, __LINE__)) FrameRec;
        MemCopy(record->counter, counter, sizeof counter);
        m_frameList.Link(record, LIST_LINK_BEFORE, nullptr);
        return record;
    }

    TListDeclare<FrameRec, &FrameRec::link> m_frameList;
    TListDeclare<FrameRec, &FrameRec::link> m_freeList;
};

} // namespace

static CGrPerf s_perf;

void IGr::PerfStart() {
    s_perf.Start();
}

void IGr::PerfStop() {
    s_perf.Stop();
}

void GrPerfEndFrame() {
    s_perf.EndFrame();
}

uint32_t GrPerfGetCounter(unsigned counter, unsigned period) {
    ASSERT(counter < GR_COUNTERS);
    ASSERT(period < GR_PERIODS);
    return s_perf.Get(counter, period);
}

void GrDdiPerfAddCounter(unsigned counter, uint32_t amount) {
    // clang-format off
    ASSERT((counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) || (counter == GR_COUNTER_MATERIAL_PASSES) || (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) || (counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || (counter == GR_COUNTER_VIDMEM_RESOURCES) || (counter == GR_COUNTER_VIDMEM_TOTAL));
    // clang-format on
    s_perf.counter[counter] += amount;
}

void IGrPerfAddCounter(unsigned counter, uint32_t amount) {
    ASSERT(counter < GR_COUNTERS);
    s_perf.counter[counter] += amount;
}

void GrPerfReportSlowBlit(const char*, int, const char*, uint32_t, uint32_t, unsigned) {
    // The product keeps no trace of it.
    NullProc();
}
