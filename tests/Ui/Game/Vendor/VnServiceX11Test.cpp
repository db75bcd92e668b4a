// The service pages drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures, each with a
// selection: the crafter with an axe that the ore in the pack pays for, the collector with its reward chosen, the
// customization page with the sword picked, and the trader's goods with a quote shown. The X window is small, so
// the frame system shows its least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Game/WindowProbeX11.h"

namespace vn_service_x11_test {

using WindowProbeX11::Bag;
using WindowProbeX11::Put;

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr uint32_t INV = 1, ICON_FILE = 0x100;
constexpr uint32_t PACK_ITEM = 20, ORE = 30, AXE = 31, CHARM = 32, TROPHY = 33, SWORD = 34, SHIELD = 35, RUNE = 36;
constexpr uint32_t TROPHY_DEF = 7000;

const WindowProbeX11::Shot kCraftShots[] = {
    {"VnCraftPage", 2, 2, 190, 264},
    {"VnCollectPage", 202, 2, 190, 264},
};
const WindowProbeX11::Shot kCustomizeShots[] = {
    {"VnCustomizePage", 2, 2, 190, 264},
    {"VnTradeBuyPage", 202, 2, 190, 264},
};

// An item with a formula (1498: none), a multiplier, a definition and the element modifier (41: none).
void Item(uint32_t id, unsigned type, unsigned formula, uint32_t quantity, unsigned element = 41,
          uint32_t definition = 77) {
    ItemCliSummary summary = {id, ICON_FILE, (uint8_t)type, 0, 0, (uint16_t)(formula + 1), 1, 0, 10};
    bool existed;
    const uint32_t code = (uint32_t)ITEM_MOD_ELEMENT << 20 | element << 8;
    if (!ItemCliItemSet(summary, &existed) ||
        !ItemCliItemSetDetail(id, definition, (uint16_t)quantity, TextEncodeId(500), element < 41 ? 1 : 0, &code))
        _exit(3);
}

// The player's pack: ore of element 5, three trophies, a sword; 1234 gold.
void MakeWorld() {
    ItemCliInventoryCreate(INV, false);
    Item(PACK_ITEM, ITEM_TYPE_BAG, ITEM_FORMULA_NONE, 1);
    Item(ORE, 11, ITEM_FORMULA_NONE, 5, 5);
    Item(AXE, 2, 1, 1);
    Item(CHARM, 2, 2, 1);
    Item(TROPHY, 11, ITEM_FORMULA_NONE, 3, 41, TROPHY_DEF);
    Item(SWORD, 2, ITEM_FORMULA_NONE, 1);
    Item(SHIELD, 2, ITEM_FORMULA_NONE, 1);
    Item(RUNE, 8, ITEM_FORMULA_NONE, 1);
    ItemClient::CBag* pack = Bag(INV, ITEM_BAG_KIND_BASIC, 0, 5, 10, PACK_ITEM);
    Put(INV, ORE, pack, 0);
    Put(INV, TROPHY, pack, 1);
    Put(INV, SWORD, pack, 2);
    ItemCliAddGold(ItemCliInventoryFind(INV), 1234);
}

FrameId Window(unsigned childCode, Vec2 position, const CharTransactionOpen& open) {
    FrameId window = FrameCreate(0, 0, childCode, VendorProc, 0, nullptr);
    FrameSetRect(window, position, {380, 528});
    FrameSendMsg(window, VENDOR_MSG_ADD_PAGE, (void*)&open, nullptr);
    return window;
}
FrameId Page(FrameId window) {
    return FrameGetChild(FrameGetChild(window, VENDOR_CHILD_PAGES), 0);
}

void Start() {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::UpdateTextsEachFrame();
    PrefInitialize();
    PrefSetFlag(61, 1);
    MakeWorld();
}

void OnCreateCraft(const EventHdr*, const void*) {
    Start();
    static const uint32_t goods[] = {AXE, CHARM};
    CharTransactionOpen craft = {};
    craft.service = CHAR_TRANSACTION_CRAFT;
    craft.count = 2;
    craft.list = goods;
    Window(74, {4, 4}, craft);
    static const uint32_t rewards[] = {SHIELD, RUNE};
    CharTransactionOpen collect = {};
    collect.service = CHAR_TRANSACTION_COLLECT;
    collect.count = 2;
    collect.list = rewards;
    collect.first = TROPHY;
    Window(75, {404, 4}, collect);
}

void OnCreateCustomize(const EventHdr*, const void*) {
    Start();
    CharTransactionOpen customize = {};
    customize.service = CHAR_TRANSACTION_CUSTOMIZE;
    customize.value = 500;
    FrameId page = Page(Window(74, {4, 4}, customize));
    FrameId pane = FrameGetChild(page, VN_CUSTOMIZE_CHILD_INVENTORY);
    FrameId sword = 0;
    FrameSendMsg(pane, VN_PLAYER_INVENTORY_MSG_GET_ENTRY, (void*)(uintptr_t)SWORD, &sword);
    FrameMouseMsg press = {};
    press.button = FRAME_BUTTON_LEFT;
    press.value = 1;
    if (sword) IFrame::SendTop(IFrame::Lookup(sword), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    CharTransactionOpen trade = {};
    trade.service = CHAR_TRANSACTION_TRADE_BUY;
    trade.a = 11;
    trade.b = 5;
    FrameId buy = Page(Window(75, {404, 4}, trade));
    const uint32_t items[] = {SHIELD, RUNE}, prices[] = {0, 120};
    const CharTransactionLists lists = {CHAR_TRANSACTION_TRADE_BUY, 2, items, 2, prices};
    FrameBroadcastMsg(UI_MSG_TRADER_ITEMS, &lists, nullptr);
    CtlFrameListSelectItem(CtlViewGetContent(FrameGetChild(buy, VN_TRADE_BUY_CHILD_LIST)), RUNE);
    CtlBtnClick(FrameGetChild(buy, VN_TRADE_BUY_CHILD_REQUEST_QUOTE));
    const uint32_t quote[] = {RUNE, 130};
    FrameBroadcastMsg(UI_MSG_TRADER_QUOTE, quote, nullptr);
}

void Run(const std::string& display, EventHandler onCreate, std::span<const WindowProbeX11::Shot> shots) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WindowProbeX11::WriteItemArt(ICON_FILE);
    WindowProbeWriteArt(143027, {128, 128}, {16, 16}, {0xFF40A0FF, 0xFFFF8040, 0xFF80FF40, 0xFFC040C0});
    CharCliRegister();
    EventContextCreate(onCreate, 0, nullptr, nullptr);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, WindowProbeX11::Agreed(WindowProbeX11::Steady(), 3), shots);
}

} // namespace vn_service_x11_test

TEST(VnServiceX11, CrafterAndCollectorUnderXvfb) {
    XvfbRunChild("VANDREL_VN_SERVICE_XVFB", [](const std::string& display) {
        vn_service_x11_test::Run(display, vn_service_x11_test::OnCreateCraft, vn_service_x11_test::kCraftShots);
    });
}

TEST(VnServiceX11, CustomizationAndTraderUnderXvfb) {
    XvfbRunChild("VANDREL_VN_SERVICE_XVFB", [](const std::string& display) {
        vn_service_x11_test::Run(display, vn_service_x11_test::OnCreateCustomize, vn_service_x11_test::kCustomizeShots);
    });
}
