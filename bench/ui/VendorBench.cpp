#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Bench.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "UiRoot.h"

// A merchant's stock of 400 items: one fill is the vendor window made anew, handed the transaction's open payload
// as the in-game view hands it on UI_MSG_TRANSACTION_OPEN, so the buy page lists every item with its name and
// price, and laid out. Beside it the limit: the item client's name texts of the same 400 items alone. Units: items.
namespace {

constexpr unsigned ITEMS = 400;
constexpr uint32_t INV = 1, FIRST_ITEM = 1000; // beside the inventory benchmark's items
constexpr unsigned WINDOW_CODE = 1003;         // beside the other benchmarks' frames under the root
constexpr unsigned NAME_FLAGS = 0x4D;

struct Scene {
    Scene() {
        UiBenchGameStage("vendor/fill");
        // The inventory benchmark of this binary may have made the player's inventory already.
        if (!ItemCliHasPlayerInventory()) ItemCliInventoryCreate(INV, false);
        ItemCliAddGold(ItemCliPlayerInventory(), 5000);
        for (unsigned item = 0; item < ITEMS; ++item) {
            UiBenchItem(FIRST_ITEM + item, 11, 10 + item, 1, TextEncodeId(500));
            stock.push_back(FIRST_ITEM + item);
        }
        open.service = CHAR_TRANSACTION_BUY;
        open.price = 1.25f;
        open.count = ITEMS;
        open.list = stock.data();
    }
    void Fill() {
        if (window) FrameDestroy(window);
        window = FrameCreate(0, 0, WINDOW_CODE, VendorProc, 0, nullptr);
        FrameSetRect(window, {0, 0}, {380, 700});
        FrameSendMsg(window, VENDOR_MSG_ADD_PAGE, &open, nullptr);
        FrameLayoutPass();
    }
    void Names() {
        for (uint32_t item : stock) {
            const CodedString* text;
            const CodedString* description;
            ItemCliBuildTextEx(item, NAME_FLAGS, 0, &text, &description);
            benchmark::DoNotOptimize(text);
        }
    }
    // The list the fill made, and whether it holds every item.
    bool Listed() {
        FrameId page = FrameGetChild(FrameGetChild(window, VENDOR_CHILD_PAGES), 0);
        FrameId list = CtlViewGetContent(FrameGetChild(page, VN_BUY_CHILD_LIST));
        for (uint32_t item : stock)
            if (!CtlFrameListGetItemFrameId(list, item)) return false;
        return true;
    }
    FrameId window = 0;
    std::vector<uint32_t> stock;
    CharTransactionOpen open = {};
};

// Made on first use; its frames go at exit, before the stage and the program's own checks.
Scene& GetScene() {
    static Scene* s_scene = [] {
        Scene* scene = new Scene;
        std::atexit([] {
            if (s_scene->window) FrameDestroy(s_scene->window);
        });
        return scene;
    }();
    return *s_scene;
}

} // namespace

BENCH_REGISTER(Vendor) {
    BenchLimit(
        "vendor/fill", "ItemCliBuildText", ITEMS, "items",
        [] {
            static bool checked = [] {
                GetScene().Fill();
                if (!GetScene().Listed()) {
                    std::fprintf(stderr, "vendor/fill: the page does not list every item\n");
                    std::exit(1);
                }
                return true;
            }();
            (void)checked;
            GetScene().Fill();
        },
        [] { GetScene().Names(); });
}
