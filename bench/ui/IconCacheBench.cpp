// iconcache/get: the icon cache's Get over 10^6 mixed keys (a seeded stream over 200 item ids, so that hits and
// evictions mix), beside a std::unordered_map with a std::list in least-recently-used order of the same capacity.
// Both sides make a missing texture as a new reference to one solid texture and close an evicted one, so the
// difference is the bookkeeping. Units: lookups.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <list>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Bench.h"
#include "BenchGr.h"
#include "Ui/UiIcon.h"

namespace {

constexpr unsigned CAPACITY = 89, KEYS = 200;

struct Scene {
    Scene() {
        if (!GrDeviceExists()) device = BenchGrDevice(BenchAcceptingEntry, "iconcache/get");
        const uint32_t white = 0xFFFFFFFF;
        s_texture = GrTextureCreateSolid(&white);
        CRandom random;
        random.Seed(167);
        keys.resize(BenchSize(1000000, 10000));
        for (uint32_t& key : keys)
            key = 1 + random.GetRange(0, KEYS - 1) * random.GetRange(0, 1) + random.GetRange(0, KEYS / 8);
    }

    static HGrTexture Create(uint32_t, uint32_t) {
        ++s_created;
        return (HGrTexture)HandleDuplicate(s_texture);
    }

    void Ours() {
        UiIconCache cache(CAPACITY, Create);
        for (uint32_t key : keys)
            benchmark::DoNotOptimize(cache.Get(key));
    }

    void Theirs() {
        using Entry = std::pair<uint32_t, HGrTexture>;
        std::list<Entry> order; // least recently used first
        std::unordered_map<uint32_t, std::list<Entry>::iterator> index;
        index.reserve(CAPACITY * 2);
        for (uint32_t key : keys) {
            auto found = index.find(key);
            if (found == index.end()) {
                order.emplace_back(key, Create(key, 0));
                index.emplace(key, std::prev(order.end()));
                if (index.size() > CAPACITY) {
                    HandleClose(order.front().second);
                    index.erase(order.front().first);
                    order.pop_front();
                }
            } else {
                order.splice(order.end(), order, found->second);
            }
            benchmark::DoNotOptimize(order.back().second);
        }
        for (Entry& entry : order)
            HandleClose(entry.second);
    }

    HGrDevice device = nullptr; // when no other benchmark made one
    std::vector<uint32_t> keys;
    static inline HGrTexture s_texture;
    static inline unsigned s_created;
};

Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        // Both sides make the same textures for the same stream.
        Scene::s_created = 0;
        scene->Ours();
        unsigned ours = Scene::s_created;
        Scene::s_created = 0;
        scene->Theirs();
        if (ours != Scene::s_created) {
            std::fprintf(stderr, "iconcache/get: %u textures made beside %u\n", ours, Scene::s_created);
            std::exit(1);
        }
        std::atexit([] {
            HandleClose(Scene::s_texture);
            if (s_scene->device) HandleClose(s_scene->device);
            delete s_scene;
        });
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(IconCache) {
    BenchPair(
        "iconcache/get", "std", [] { return (int64_t)GetScene().keys.size(); }, "lookups", [] { GetScene().Ours(); },
        [] { GetScene().Theirs(); });
}
