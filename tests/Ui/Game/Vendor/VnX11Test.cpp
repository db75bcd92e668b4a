// The merchant pages drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures: the buy page
// with its stock and the detail of the first item, the sell page with a stack in its detail and the spinner, and
// the sell page's player-inventory pane with its bag buttons. The X window is small, so the frame system shows its
// least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Char/Cli/CharCli.h"
#include "Engine/Frame/FrameLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbeX11.h"

namespace vn_x11_test {

using WindowProbeX11::Bag;
using WindowProbeX11::Put;

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr uint32_t INV = 1, ICON_FILE = 0x100;
constexpr uint32_t PACK_ITEM = 20, BAG_1_ITEM = 21, SWORD = 30, GEM = 31, STACK = 32, SHIELD = 33;
constexpr unsigned PREF_BAG_0 = 61, PREF_BAG_1 = 62;

const WindowProbeX11::Shot kShots[] = {
    {"VnBuyPage", 2, 2, 190, 264},
    {"VnSellPage", 202, 2, 190, 264},
    {"VnPlayerInventory", 202, 120, 190, 120},
};

void Item(uint32_t id, unsigned type, uint32_t value, uint16_t quantity = 1) {
    WindowProbeX11::Item(id, type, ICON_FILE, 0, value, quantity);
}

// The player's backpack with a stack and a gem, a shield in bag 1, 1234 gold; the merchant's sword and gem.
void MakeWorld() {
    ItemCliInventoryCreate(INV, false);
    Item(PACK_ITEM, ITEM_TYPE_BAG, 10);
    Item(BAG_1_ITEM, ITEM_TYPE_BAG, 10);
    Item(SWORD, 2, 40);
    Item(GEM, 11, 5);
    Item(STACK, 11, 3, 25);
    Item(SHIELD, 7, 60);
    ItemClient::CBag* pack = Bag(INV, ITEM_BAG_KIND_BASIC, 0, 5, 10, PACK_ITEM);
    ItemClient::CBag* bag1 = Bag(INV, ITEM_BAG_KIND_BASIC, 1, 6, 5, BAG_1_ITEM);
    Put(INV, STACK, pack, 0);
    Put(INV, GEM, pack, 1);
    Put(INV, SHIELD, bag1, 0);
    ItemCliAddGold(ItemCliInventoryFind(INV), 1234);
}

FrameId Window(unsigned childCode, Vec2 position, const CharTransactionOpen& open) {
    FrameId window = FrameCreate(0, 0, childCode, VendorProc, 0, nullptr);
    FrameSetRect(window, position, {380, 528});
    FrameSendMsg(window, VENDOR_MSG_ADD_PAGE, (void*)&open, nullptr);
    return window;
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    PrefInitialize();
    PrefSetFlag(PREF_BAG_0, 1);
    PrefSetFlag(PREF_BAG_1, 1);
    MakeWorld();
    static const uint32_t stock[] = {SWORD, GEM};
    CharTransactionOpen buy = {};
    buy.service = CHAR_TRANSACTION_BUY;
    buy.price = 1.0f;
    buy.count = 2;
    buy.list = stock;
    Window(74, {4, 4}, buy);
    CharTransactionOpen sell = {};
    sell.service = CHAR_TRANSACTION_SELL;
    Window(75, {404, 4}, sell);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WindowProbeX11::WriteItemArt(ICON_FILE);
    // The bag buttons: each picture's four states from dark to light.
    WindowProbeWriteArt(116978, {256, 128}, {32, 32},
                        {0xFF402020, 0xFF603030, 0xFFA05050, 0xFFE07070, 0xFF204020, 0xFF306030, 0xFF50A050,
                         0xFF70E070, 0xFF202040, 0xFF303060, 0xFF5050A0, 0xFF7070E0, 0xFF404020, 0xFF606030,
                         0xFFA0A050, 0xFFE0E070, 0xFF402040, 0xFF603060, 0xFFA050A0, 0xFFE070E0});
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Steady();
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace vn_x11_test

TEST(VnX11, MerchantPagesUnderXvfb) {
    XvfbRunChild("VANDREL_VN_XVFB", vn_x11_test::Run);
}
