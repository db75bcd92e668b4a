#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Bench.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/PvpItem/PvpItem.h"
#include "Ui/Game/PvpItem/PvpItemLocal.h"
#include "UiRoot.h"

// pvp-item-list/refill: the PvP creation window's base-item list of all 339 rows of the binary's PvP item table
// (bench/ui/peers.cmake), refilled as UI_MSG_ATTRIBUTE_CHANGED asks it: every entry re-reads its requirement against
// the agent's attribute and the list sorts again, the requirement met first, then by row. Beside it the limit: the
// same rows' requirements read and std::stable_sort with the list's order. Units: rows.
namespace {

constexpr AgentId AGENT = 13;
constexpr uint32_t ATTRIBUTE = 17, RANK = 8; // rows needing ranks 0 to 8 are met
constexpr unsigned NO_TYPE = 46, PROFESSION = 1;
constexpr unsigned LIST_CODE = 1040; // beside the other benchmarks' frames under the root

struct Row {
    unsigned index;
    bool unmet;
};

struct Scene {
    Scene() {
        UiBenchGameStage("pvp-item-list/refill");
        CharCliOnAttribStateCreate(AGENT, 0, 0);
        CharCliOnAttrib(AGENT, ATTRIBUTE, RANK, RANK);
        const PvpItemListCreate create = {AGENT, 0xFFFFFFFF, false};
        list = FrameCreate(0, 0, LIST_CODE, PvpItemListProc, (uintptr_t)&create, nullptr);
        FrameSetRect(list, {0, 0}, {300, 600});
        const PvpItemListFilter filter = {AGENT, 0, NO_TYPE, PROFESSION, 0};
        FrameSendMsg(list, PVP_ITEM_LIST_MSG_SET_FILTER, (void*)&filter, nullptr);
        for (unsigned index = 1; index < ITEM_PVP_ITEM_COUNT; ++index)
            rows.push_back({index, false});
        Refill();
        Sorted();
        // The list's order is the sort's.
        std::vector<unsigned> listed;
        FrameId entries = CtlViewGetContent(FrameGetChild(list, PVP_ITEM_LIST_CHILD_VIEW));
        FrameId item = 0;
        unsigned code = 0;
        for (CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_FIRST, 0, &item, &code); item;
             CtlFrameListGetRelatedItem(entries, CTL_FRAME_LIST_NEXT, code, &item, &code))
            if (code) listed.push_back(code); // not the equipped item's entry
        bool same = listed.size() == rows.size();
        for (size_t i = 0; same && i < rows.size(); ++i)
            same = listed[i] == rows[i].index;
        if (!same || rows.front().unmet || !rows.back().unmet) {
            std::fprintf(stderr, "pvp-item-list/refill: %zu entries in another order than the sort's %zu rows\n",
                         listed.size(), rows.size());
            std::exit(1);
        }
    }
    void Refill() {
        const uint32_t words[] = {AGENT, ATTRIBUTE};
        FrameSendMsg(list, UI_MSG_ATTRIBUTE_CHANGED, (void*)words, nullptr);
    }
    // The rows' requirements read again and sorted as the list sorts; rows keep the order of the last sort.
    void Sorted() {
        for (Row& row : rows)
            row.unmet = !IPvpItem::MeetsRequirement(AGENT, row.index);
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.unmet != b.unmet ? !a.unmet : a.index < b.index; });
        benchmark::DoNotOptimize(rows.data());
    }

    FrameId list = 0;
    std::vector<Row> rows;
};

Scene& GetScene() {
    return UiBenchScene<Scene, &Scene::list>();
}

} // namespace

BENCH_REGISTER(PvpItemList) {
    BenchLimit(
        "pvp-item-list/refill", "stable_sort", ITEM_PVP_ITEM_COUNT - 1, "rows", [] { GetScene().Refill(); },
        [] { GetScene().Sorted(); });
}
