#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "Base/Rtl/AgedId.h"
#include "Bench.h"

// 4,096 live objects among 8,192 ids once given (every other one freed again), looked up in a scattered order:
// the aged table beside Abseil's flat hash map from the same ids, and beside an unchecked array as frame ids were
// looked up (the limit). The threaded pair runs the same lookups on four threads at once, the map behind a
// std::shared_mutex that each lookup holds shared, as a map that other threads change must be.
namespace {

constexpr unsigned GIVEN = 8192;
constexpr unsigned LOOKUPS = 1 << 16;
constexpr unsigned THREADS = 4;

struct Object {
    unsigned value;
};

struct Tables {
    std::vector<Object> objects = std::vector<Object>(GIVEN);
    TAgedIds<Object> aged;
    std::vector<uint32_t> agedIds;
    absl::flat_hash_map<uint32_t, Object*> hashed;
    std::shared_mutex lock;
    std::vector<Object*> array = std::vector<Object*>(GIVEN + 1);
    std::vector<uint32_t> arrayIds;

    Tables() {
        for (unsigned i = 0; i < GIVEN; ++i) {
            objects[i].value = i;
            agedIds.push_back(aged.Add(&objects[i]));
            array[i + 1] = &objects[i];
            arrayIds.push_back(i + 1);
        }
        for (unsigned i = 0; i < GIVEN; i += 2)
            hashed.emplace(agedIds[i], &objects[i]);
        for (unsigned i = 1; i < GIVEN; i += 2) {
            aged.Free(agedIds[i]);
            array[i + 1] = nullptr;
        }
        // The same scattered order for each table, freed ids included.
        std::vector<uint32_t> order(LOOKUPS);
        for (unsigned i = 0; i < LOOKUPS; ++i)
            order[i] = (uint32_t)((i * 2654435761u) >> 19) % GIVEN;
        for (std::vector<uint32_t>* ids : {&agedIds, &arrayIds}) {
            std::vector<uint32_t> scattered(LOOKUPS);
            for (unsigned i = 0; i < LOOKUPS; ++i)
                scattered[i] = (*ids)[order[i]];
            *ids = scattered;
        }
    }
};

Tables& Shared() {
    static Tables tables;
    return tables;
}

template <typename Find> unsigned Sum(const std::vector<uint32_t>& ids, Find find) {
    unsigned sum = 0;
    for (uint32_t id : ids)
        if (const Object* object = find(id)) sum += object->value;
    return sum;
}

unsigned Aged(const Tables& t) {
    return Sum(t.agedIds, [&](uint32_t id) { return t.aged.Find(id); });
}

unsigned Hashed(const Tables& t) {
    return Sum(t.agedIds, [&](uint32_t id) {
        auto found = t.hashed.find(id);
        return found != t.hashed.end() ? found->second : nullptr;
    });
}

unsigned HashedShared(Tables& t) {
    return Sum(t.agedIds, [&](uint32_t id) {
        std::shared_lock scope(t.lock);
        auto found = t.hashed.find(id);
        return found != t.hashed.end() ? found->second : nullptr;
    });
}

unsigned Array(const Tables& t) {
    return Sum(t.arrayIds, [&](uint32_t id) { return id < t.array.size() ? t.array[id] : nullptr; });
}

template <typename Run> void OnThreads(Run run) {
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < THREADS; ++i)
        threads.emplace_back([&] {
            for (unsigned round = 0; round < 8; ++round)
                benchmark::DoNotOptimize(run());
        });
    for (std::thread& thread : threads)
        thread.join();
}

} // namespace

BENCH_REGISTER(IdLookup) {
    Tables& t = Shared();
    // The tables find the same objects.
    if (Aged(t) != Array(t) || Aged(t) != Hashed(t) || Aged(t) != HashedShared(t)) std::abort();
    BenchPair(
        "IdLookup", "absl::flat_hash_map", LOOKUPS, "lookups", [&t] { benchmark::DoNotOptimize(Aged(t)); },
        [&t] { benchmark::DoNotOptimize(Hashed(t)); });
    BenchLimit(
        "IdLookup", "array", LOOKUPS, "lookups", [&t] { benchmark::DoNotOptimize(Aged(t)); },
        [&t] { benchmark::DoNotOptimize(Array(t)); });
    BenchPair(
        "IdLookupThreads", "absl::flat_hash_map+shared_mutex", 8 * THREADS * LOOKUPS, "lookups",
        [&t] { OnThreads([&t] { return Aged(t); }); }, [&t] { OnThreads([&t] { return HashedShared(t); }); });
}
