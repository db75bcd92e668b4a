#include <benchmark/benchmark.h>

#include <vector>

#include "Base/Rtl/Prop.h"
#include "Bench.h"
#include "Item/ItemName.h"

// Composing the names and descriptions of 1,000 items whose codes hold 10 words each (name parts, conditions and
// stat rows, in groups), against the frame budget they must fit in. No library does this job, so the instruction
// count under callgrind (--once=item_names/ours) is what regressions are checked against.
namespace {

constexpr unsigned ITEMS = 1000;
constexpr unsigned CODE_WORDS = 10;

uint32_t Word(unsigned id, unsigned arg, unsigned low) {
    return id << 20 | arg << 8 | low;
}

struct Scene {
    Scene() {
        context = PropContextCreate(0);
        PropContextSet(context);
        // A fixed mix: prefix and suffix parts, a requirement, conditions, signed, labelled and damage rows.
        const uint32_t kinds[] = {7u << 20 | 2u << 1, 7u << 20 | 3u << 1 | 1, Word(633, 5, 9),  Word(3, 0, 0),
                                  Word(523, 0, 5),    Word(527, 0x3FD, 0),    Word(529, 4, 12), Word(584, 20, 10),
                                  Word(559, 0, 7),    Word(611, 2, 0),        Word(620, 3, 4),  Word(8, 2, 0),
                                  Word(546, 5, 0),    Word(593, 0, 15),       Word(645, 3, 0),  Word(573, 30, 10)};
        uint32_t seed = 12345;
        for (unsigned item = 0; item < ITEMS; ++item) {
            for (unsigned i = 0; i < CODE_WORDS; ++i) {
                seed = seed * 1103515245 + 12345;
                uint32_t word = kinds[(seed >> 16) % (sizeof kinds / sizeof *kinds)];
                codes.push_back(i % 3 == 2 ? word | 1u << 19 : word);
            }
        }
    }
    // The context holds the event system's slot, whose scheduler must be gone before the executive's exit check.
    ~Scene() {
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
    void Compose() {
        const CodedString* base = TextEncodeId(500);
        for (unsigned item = 0; item < ITEMS; ++item) {
            // The UI trims the scratch texts once per frame; a frame here is 50 items.
            if (item % 50 == 0) {
                TextBuffersTrim();
                base = TextEncodeId(500);
            }
            const CodedString* name;
            const CodedString* singular;
            benchmark::DoNotOptimize(ItemNameCompose(&composer, base, 1 + item % 3, 2, 0, ITEM_NAME_OPT_CACHED, 0, 10,
                                                     0, CODE_WORDS, &codes[item * CODE_WORDS], &name, &singular));
        }
    }
    PropContext* context;
    ItemName composer = {};
    std::vector<uint32_t> codes;
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

} // namespace

BENCH_REGISTER(ItemNames) {
    BenchLimit(
        "item_names", "frame_budget", ITEMS, "items", [] { GetScene().Compose(); }, BenchFrameBudget);
}
