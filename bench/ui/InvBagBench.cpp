#include <benchmark/benchmark.h>

#include <vector>

#include "Bench.h"
#include "Engine/Frame/FrameLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "UiRoot.h"

// The inventory's five carried bags of 20 positions, each shown by a bag panel: one refresh is the item client's
// UI_MSG_BAG_ITEM_ADDED for every position (each run puts the other of two items in every position, so every slot
// shows a new item) and a layout of the five panels. Beside it the floor: the same 100 slot frames placed where the
// panels put them with bare FrameSetMargins calls. Units: positions.
namespace {

constexpr unsigned BAGS = 5, POSITIONS = 20, SLOTS = BAGS * POSITIONS;
constexpr uint32_t INV = 1, FIRST_ITEM = 100;
constexpr unsigned WINDOW_CODE = 1002; // beside the other benchmarks' frames under the root
constexpr Vec2 PANEL = {211, 206};     // five columns of four rows

unsigned WindowProc(const FrameMsgHdr* hdr, void* data, void* result) {
    return FrameDefProc(hdr, data, result);
}

struct Scene {
    Scene() {
        UiBenchGameStage("inventory/refresh");
        if (!ItemCliHasPlayerInventory()) ItemCliInventoryCreate(INV, false);
        for (unsigned item = 0; item < 2 * SLOTS; ++item) {
            UiBenchItem(FIRST_ITEM + item, 11, 10, 1, nullptr);
        }
        window = FrameCreate(0, 0, WINDOW_CODE, WindowProc, 0, nullptr);
        FrameSetRect(window, {0, 0}, {PANEL.x * BAGS, PANEL.y});
        for (unsigned bagSlot = 0; bagSlot < BAGS; ++bagSlot) {
            // Another benchmark's bag in the slot is taken over at this size.
            if (uint32_t bagId = ItemCliGetBagId((int)bagSlot)) {
                ItemCliResizeBag(ItemCliBagFind(bagId), POSITIONS);
            } else {
                ItemClient::CBag* bag = ItemCliBagCreate();
                ItemCliBagInitialize(bag, ITEM_BAG_KIND_BASIC, (int)bagSlot, 10 + bagSlot, POSITIONS, nullptr);
                ItemCliAddBag(ItemCliPlayerInventory(), bag);
            }
            FrameId panel = FrameCreate(window, INV_BAG_STYLE_NO_TITLE, bagSlot, InvBagProc, bagSlot, nullptr);
            FrameSetRect(panel, {PANEL.x * (float)bagSlot, 0}, PANEL);
            panels.push_back(panel);
            for (unsigned position = 0; position < POSITIONS; ++position)
                slots.push_back(FrameGetChild(panel, position + INV_BAG_FIRST_SLOT));
        }
    }
    void Refresh() {
        uint32_t offset = (run++ % 2) * SLOTS;
        for (unsigned slot = 0; slot < SLOTS; ++slot) {
            const uint32_t added[4] = {INV, FIRST_ITEM + offset + slot, slot / POSITIONS, slot % POSITIONS};
            FrameBroadcastMsg(UI_MSG_BAG_ITEM_ADDED, added, nullptr);
        }
        FrameMsgLayout layout = {PANEL.x, PANEL.y, 0, 0, PANEL.x, PANEL.y};
        for (FrameId panel : panels)
            IFrame::SendTop(IFrame::Lookup(panel), FRAME_MSG_LAYOUT, &layout, nullptr);
    }
    // Rows of five cells 41 apart, 50 down from the top, 4 in from the left and the top.
    void Place() {
        FrameMarginsParams size = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, 39,
                                   48};
        for (unsigned slot = 0; slot < SLOTS; ++slot) {
            unsigned position = slot % POSITIONS;
            float x = 4 + 41 * (float)(position % 5), top = PANEL.y - 4 - 50 * (float)(position / 5);
            MathRect rect = {x, top - 48, x + 39, top};
            FrameSetMargins(slots[slot], LEFT | BOTTOM, &rect, &size);
        }
    }
    FrameId window = 0;
    std::vector<FrameId> panels, slots;
    unsigned run = 0;
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::window>();
}

} // namespace

BENCH_REGISTER(InvBag) {
    BenchLimit(
        "inventory/refresh", "bare FrameSetMargins", SLOTS, "positions",
        [] {
            static bool checked =
                (UiBenchCheckSame(
                     "inventory", GetScene().slots, [] { GetScene().Refresh(); }, [] { GetScene().Place(); }),
                 true);
            (void)checked;
            GetScene().Refresh();
        },
        [] { GetScene().Place(); });
}
