#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "Bench.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Ui/Game/Vendor/VnElementCache.h"
#include "UiRoot.h"

// The crafting element cache kept over 1,000 operations on 200 material stacks of ten elements: a stack splits (its
// quantity falls and a new stack comes), the two merge again, a stack is removed and put back. Beside it the limit:
// std::multimap keeping the same (element, quantity) keys of the same stacks. Units: operations.
namespace {

constexpr unsigned STACKS = 200, ELEMENTS = 10, ROUNDS = 333, OPERATIONS = ROUNDS * 3 + 1;
constexpr uint32_t FIRST_ITEM = 3000; // beside the other benchmarks' items
constexpr uint32_t STORAGE_BAG = 3900;
constexpr uint8_t TYPE_MATERIAL = 11;
constexpr unsigned MOD_ELEMENT = 592;

using Keys = std::multimap<uint64_t, uint32_t>;

uint64_t Key(uint32_t item) {
    return (uint64_t)ItemCliGetElement(item) << 32 | ItemCliGetQuantity(item);
}
void SetQuantity(uint32_t item, unsigned quantity) {
    ItemCliItemSetQuantity(ItemCliItemGet(item), (uint16_t)quantity);
}

struct Scene {
    Scene() {
        UiBenchGameStage("vendor/element-cache");
        if (!ItemCliHasPlayerInventory()) ItemCliInventoryCreate(1, false);
        ItemClient::CBag* bag = ItemCliBagCreate();
        ItemCliBagInitialize(bag, ITEM_BAG_KIND_STORAGE, (int)ITEM_BAG_SLOT_STORAGE_FIRST, STORAGE_BAG, 2 * STACKS,
                             nullptr);
        ItemCliAddBag(ItemCliPlayerInventory(), bag);
        for (unsigned index = 0; index < 2 * STACKS; ++index) {
            const uint32_t code = MOD_ELEMENT << 20 | (index % ELEMENTS) << 8;
            uint32_t item = FIRST_ITEM + index;
            UiBenchItem(item, TYPE_MATERIAL, 1, 10 + (index * 37) % 240, TextEncodeId(500), 1, &code);
            ItemCliMoveItem(ItemCliItemGet(item), bag, index);
        }
        VnElementCacheCreate(); // the storage bag is not carried: the stacks come one by one
        keys.resize(2 * STACKS);
        for (unsigned index = 0; index < STACKS; ++index) {
            VnElementCacheAddItem(FIRST_ITEM + index);
            keys[index] = map.insert({Key(FIRST_ITEM + index), FIRST_ITEM + index});
        }
    }
    // Each round splits a stack in two, merges them again and removes and puts back the stack; one more removal
    // ends. The stacks come out as they went in.
    template <class Add, class Update, class Remove> void Run(Add add, Update update, Remove remove) {
        for (unsigned round = 0; round <= ROUNDS; ++round) {
            uint32_t stack = FIRST_ITEM + (round * 7) % STACKS, spare = stack + STACKS;
            if (round < ROUNDS) {
                unsigned quantity = ItemCliGetQuantity(stack), part = quantity / 2;
                SetQuantity(stack, quantity - part);
                update(stack);
                SetQuantity(spare, part);
                add(spare);
                remove(spare);
                SetQuantity(stack, quantity);
                update(stack);
            }
            remove(stack);
            add(stack);
        }
    }
    void Ours() { Run(VnElementCacheAddItem, VnElementCacheUpdateItem, VnElementCacheRemoveItem); }
    void Limit() {
        auto add = [&](uint32_t item) { keys[item - FIRST_ITEM] = map.insert({Key(item), item}); };
        auto remove = [&](uint32_t item) { map.erase(keys[item - FIRST_ITEM]); };
        Run(
            add, [&](uint32_t item) { remove(item), add(item); }, remove);
    }
    // Both keep the stacks of each element in the same order.
    bool Same() {
        auto at = map.begin();
        for (unsigned element = 0; element < ELEMENTS; ++element) {
            uint32_t cursor = 0;
            while (uint32_t item = VnElementCacheEnumerate(element, &cursor)) {
                if (at == map.end() || at->second != item) return false;
                ++at;
            }
        }
        return at == map.end();
    }

    Keys map;
    std::vector<Keys::iterator> keys;
};

Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        std::atexit(VnElementCacheDestroy);
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(ElementCache) {
    BenchLimit(
        "vendor/element-cache", "std::multimap", OPERATIONS, "operations",
        [] {
            static bool checked = [] {
                GetScene().Ours();
                GetScene().Limit();
                if (!GetScene().Same()) {
                    std::fprintf(stderr, "vendor/element-cache: the cache and the map disagree\n");
                    std::exit(1);
                }
                return true;
            }();
            (void)checked;
            GetScene().Ours();
        },
        [] { GetScene().Limit(); });
}
