// The gold split dialog and an item tooltip drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden
// pictures: the dialog over the carried gold and the tooltip of a stack. The X window is small, so the frame system
// shows its least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <span>

#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/FrameLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/Items/GmGoldLocal.h"
#include "Ui/Game/Items/GmTipItem.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_item_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr uint32_t INV = 1, ICON_FILE = 0x100;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t PACK_ITEM = 20, STACK = 21, SWORD = 22, GEM = 23;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 19; // ids below 77824

const WindowProbeX11::Shot kShots[] = {
    {"GmGoldSplitDialog", 0, 188, 128, 80},
    {"GmTipItemStack", 0, 128, 128, 40},
};

std::optional<AgTestKit> s_kit;
CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;

void MakeWorld() {
    WindowProbeX11::ControlledPlayer(&s_kit, 5, PLAYER_AGENT, u"Hero");
    ItemCliInventoryCreate(INV, false);
    WindowProbeX11::Item(PACK_ITEM, ITEM_TYPE_BAG, ICON_FILE);
    WindowProbeX11::Item(STACK, 11, ICON_FILE, 0, 10, 500);
    WindowProbeX11::Item(SWORD, 2, ICON_FILE);
    WindowProbeX11::Item(GEM, 11, ICON_FILE, 0, 10, 3);
    ItemClient::CBag* pack = WindowProbeX11::Bag(INV, ITEM_BAG_KIND_BASIC, 0, 5, 5, PACK_ITEM);
    WindowProbeX11::Put(INV, STACK, pack, 0);
    WindowProbeX11::Put(INV, SWORD, pack, 1);
    WindowProbeX11::Put(INV, GEM, pack, 2);
    ItemCliAddGold(ItemCliInventoryFind(INV), 123456);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    MakeWorld();
    const GmGoldSplitCreate split = {TextEncodeId(900), TextEncodeId(901)};
    FrameId dialog = FrameCreate(0, 0, 1, GmGoldSplitProc, (uintptr_t)&split, nullptr);
    FrameSetRect(dialog, {4, 372}, {280, 128});
    const uint32_t stack[3] = {STACK, 250, 255};
    FrameId tip = FrameCreate(0, 0, 3, GmTipItemStackProc, (uintptr_t)stack, nullptr);
    FrameSetRect(tip, {4, 160}, {300, 160});
}

void WriteContent() {
    WindowProbeX11::WriteItemArt(ICON_FILE);
    // The platinum and the gold coin of the dialog's gold edit control.
    WindowProbeWriteArt(GM_GOLD_COIN_ART, {64, 32}, {32, 32}, {0xFFD0D0E0, 0xFFE0B030});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_ITEMS});
    // The item's name in the test tables, and the split dialog's prompt and title this test gives it.
    strings.Set(500, u"Gem");
    strings.Set(900, u"Deposit how much?");
    strings.Set(901, u"Deposit");
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::SteadyOnce(s_stringsRead);
    picture = WindowProbeX11::Agreed(picture, 10, kShots); // the dialog's edit blinks its caret
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace gm_item_x11_test

TEST(GmItemX11, GoldSplitAndTipUnderXvfb) {
    XvfbRunChild("VANDREL_GM_ITEM_XVFB", gm_item_x11_test::Run);
}
