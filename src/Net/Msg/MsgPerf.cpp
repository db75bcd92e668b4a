#include <atomic>

#include "Base/Os/OsLock.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/Types.h"
#include "Net/Msg/Msg.h"

namespace {

constexpr unsigned PERF_BUCKET_MS = 512;
constexpr unsigned PERF_BUCKETS = 8;
constexpr unsigned PERF_WINDOW_MS = 4096;

// A bucket's total is the running total of all traffic up to its end (up to now for the current one), so the
// difference of two totals is what came after the older bucket.
struct PerfBucket {
    std::atomic<unsigned> start; // ms, a multiple of 512
    std::atomic<unsigned> total;
    // The tick passes 0 soon after start-up: a bucket never started would pass for one started at tick 0.
    std::atomic<bool> used;
};
struct PerfTable {
    std::atomic<unsigned> current;
    PerfBucket buckets[PERF_BUCKETS];
};

PerfTable s_tables[2];
CCritSect s_perfLock;

unsigned BucketStart() {
    return TimeGetMs() & ~(PERF_BUCKET_MS - 1);
}

} // namespace

void MsgPerfAdd(unsigned counter, unsigned bytes) {
    // clang-format off
    ASSERT(counter < arrsize(s_tables));
    // clang-format on
    PerfTable* table = &s_tables[counter];
    unsigned t = BucketStart();
    if (table->buckets[table->current].start != t) {
        CCritSectScope scope(s_perfLock);
        unsigned current = table->current;
        // Another thread may have started the bucket meanwhile.
        if (table->buckets[current].start != t) {
            unsigned next = (current + 1) % PERF_BUCKETS;
            table->buckets[next].start = t;
            table->buckets[next].total = table->buckets[current].total.load();
            table->buckets[next].used = true;
            table->current = next;
        }
    }
    table->buckets[table->current].total += bytes;
}

unsigned MsgPerfGetCounter(unsigned counter) {
    // clang-format off
    ASSERT(counter < arrsize(s_tables));
    // clang-format on
    PerfTable* table = &s_tables[counter];
    unsigned t = BucketStart();
    CCritSectScope scope(s_perfLock);
    unsigned current = table->current;
    for (unsigned i = 1; i <= PERF_BUCKETS; ++i) {
        const PerfBucket& bucket = table->buckets[(current + i) % PERF_BUCKETS];
        unsigned start = bucket.start;
        if (!bucket.used || t - start > PERF_WINDOW_MS) continue;
        if (start == t) return 0;
        uint64_t bytes = table->buckets[current].total - bucket.total;
        return (unsigned)(bytes * 1000 / (t - start));
    }
    return 0;
}
