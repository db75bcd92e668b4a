#include <benchmark/benchmark.h>

#include <vector>

#include "Bench.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Pref/Pref.h"
#include "Ui/Game/Inventory/InvAux.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "UiRoot.h"

// The aggregate window over four carried bags of 20, 8, 10 and 15 positions as one continuous grid of five columns
// (53 cells): one rebuild is the item client's UI_MSG_BAG_REMOVED (of the fifth bag slot, which none of them is)
// followed by the layout pass that places the new panels and their cells. Beside it the floor: the same 53 cells
// placed where the panels put them with bare FrameSetMargins calls. Units: cells.
namespace {

constexpr unsigned BAGS = 4, CELLS = 53, COLUMNS = 5;
constexpr unsigned kSizes[BAGS] = {20, 8, 10, 15};
constexpr uint32_t INV = 1;
constexpr unsigned WINDOW_CODE = 1003; // beside the other benchmarks' frames under the root
constexpr Vec2 WINDOW = {240, 700};
constexpr unsigned PREF_FLAG_INVENTORY_COMBINE_BAGS = 87;

struct Scene {
    Scene() {
        UiBenchGameStage("inventory/aggregate");
        if (!ItemCliHasPlayerInventory()) ItemCliInventoryCreate(INV, false);
        for (unsigned bagSlot = 0; bagSlot < BAGS; ++bagSlot) {
            if (ItemCliGetBagId((int)bagSlot)) continue;
            ItemClient::CBag* bag = ItemCliBagCreate();
            ItemCliBagInitialize(bag, ITEM_BAG_KIND_BASIC, (int)bagSlot, 20 + bagSlot, kSizes[bagSlot], nullptr);
            ItemCliAddBag(ItemCliPlayerInventory(), bag);
        }
        PrefSetFlag(PREF_FLAG_INVENTORY_COMBINE_BAGS, 1);
        window = FrameCreate(0, 0, WINDOW_CODE, InvAggregateProc, 0, nullptr);
        FrameSetRect(window, {0, 0}, WINDOW);
        FrameLayoutPass();
    }
    FrameId List() const { return CtlViewGetContent(FrameGetChild(window, INV_AGGREGATE_CHILD_VIEW)); }
    void Rebuild() {
        const uint32_t removed[2] = {ItemCliGetPlayerInventory(), 4};
        FrameBroadcastMsg(UI_MSG_BAG_REMOVED, removed, nullptr);
        FrameLayoutPass();
    }
    // The cells of the panels there are now.
    std::vector<FrameId> Cells() const {
        std::vector<FrameId> cells;
        for (unsigned bagSlot = 0; bagSlot < BAGS; ++bagSlot)
            for (unsigned position = 0; position < kSizes[bagSlot]; ++position)
                cells.push_back(FrameGetChild(FrameGetChild(List(), bagSlot), position + INV_BAG_FIRST_SLOT));
        return cells;
    }
    // Each panel's cells continue the grid of the bags before: row 0 of a panel that starts mid-row lies just above
    // it, in the previous bag's last row.
    void Place(const std::vector<FrameId>& cells) {
        FrameMarginsParams size = {FrameMarginsParams::INPUT_WIDTH_EXACT | FrameMarginsParams::INPUT_HEIGHT_EXACT, 39,
                                   48};
        unsigned before = 0, k = 0;
        for (unsigned bagSlot = 0; bagSlot < BAGS; ++bagSlot) {
            unsigned offset = before % COLUMNS, skip = offset ? COLUMNS - offset : 0;
            unsigned rows = (kSizes[bagSlot] - skip + COLUMNS - 1) / COLUMNS;
            float height = 50 * (float)rows, first = offset ? height : height - 2 - 48;
            for (unsigned position = 0; position < kSizes[bagSlot]; ++position, ++k) {
                unsigned cell = position + offset;
                float x = 4 + 41 * (float)(cell % COLUMNS), y = first - 50 * (float)(cell / COLUMNS);
                MathRect rect = {x, y, x + 39, y + 48};
                FrameSetMargins(cells[k], LEFT | BOTTOM, &rect, &size);
            }
            before += kSizes[bagSlot];
        }
    }
    FrameId window = 0;
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::window>();
}

} // namespace

BENCH_REGISTER(InvAggregate) {
    BenchLimit(
        "inventory/aggregate", "bare FrameSetMargins", CELLS, "cells",
        [] {
            static bool checked = [] {
                Scene& scene = GetScene();
                std::vector<FrameId> cells = scene.Cells();
                UiBenchCheckSame(
                    "inventory/aggregate", cells, [] { FrameLayoutPass(); }, [&] { scene.Place(cells); });
                return true;
            }();
            (void)checked;
            GetScene().Rebuild();
        },
        [] {
            // The cells of the last rebuild.
            static std::vector<FrameId> s_cells;
            if (s_cells.empty() || !FrameIsValid(s_cells[0])) s_cells = GetScene().Cells();
            GetScene().Place(s_cells);
        });
}
