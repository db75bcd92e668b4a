#include <benchmark/benchmark.h>

#include "Bench.h"
#include "Engine/Frame/FrameLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Ui/Game/Items/GmTipItem.h"
#include "UiRoot.h"

// The tooltip of a stack (500 of an item in stacks of 250) whose item carries 30 modifier lines: one tooltip is
// made, its texts built and laid out within the tooltip's width, and destroyed. Beside it the limit: the item
// client's ItemCliBuildText of the same item alone. Units: tooltips.
namespace {

constexpr uint32_t ITEM = 900, QUANTITY = 500, STACK = 250, OPTIONS = 255;
constexpr unsigned MODIFIERS = 30;
constexpr unsigned TIP_CODE = 1003; // beside the other benchmarks' frames under the root

struct Scene {
    Scene() {
        UiBenchGameStage("tooltip/stack");
        uint32_t code[MODIFIERS];
        for (unsigned i = 0; i < MODIFIERS; ++i)
            code[i] = 523u << 20 | (5 + i); // a line of its own each
        UiBenchItem(ITEM, 11, 10, QUANTITY, TextEncodeId(500), MODIFIERS, code);
    }
    void Tip() {
        const uint32_t param[3] = {ITEM, STACK, OPTIONS};
        FrameId tip = FrameCreate(0, 0, TIP_CODE, GmTipItemStackProc, (uintptr_t)param, nullptr);
        Vec2 size = FrameGetPreferredSizeWithin(tip, {GM_TIP_ITEM_WIDTH_MAX, 0});
        FrameMsgLayout layout = {size.x, size.y, 0, 0, size.x, size.y};
        IFrame::SendTop(IFrame::Lookup(tip), FRAME_MSG_LAYOUT, &layout, nullptr);
        FrameDestroy(tip);
        TextBuffersTrim();
    }
    void Build() {
        const CodedString* text = nullptr;
        const CodedString* description = nullptr;
        ItemCliBuildText(ITEM, OPTIONS, STACK, 0, &text, &description);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(description);
        TextBuffersTrim();
    }
};

Scene& GetScene() {
    static Scene* s_scene = new Scene;
    return *s_scene;
}

} // namespace

BENCH_REGISTER(TipItem) {
    BenchLimit(
        "tooltip/stack", "ItemCliBuildText", 1, "tooltips", [] { GetScene().Tip(); }, [] { GetScene().Build(); });
}
