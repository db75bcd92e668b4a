// The inventory windows drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures: the window
// with an open bag, the equipment pane of a hero, and a visibility menu with its list open. The X window is small,
// so the frame system shows its least layout at half size and the pictures stay small. The texts are the
// interface's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <span>

#include "Char/Cli/CharCliLocal.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/FrameLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Inventory/InvEquipment.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace inv_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 22; // ids below 90112
constexpr uint32_t INV = 1, HERO_INV = 2, ICON_FILE = 0x100;
constexpr AgentId PLAYER_AGENT = 12, HERO_AGENT = 13;
constexpr uint32_t PACK_ITEM = 20, SWORD = 21, GEM = 22, ARMOR = 23, STAFF = 24, HERO_ARMOR = 25;

const WindowProbeX11::Shot kShots[] = {
    {"InvWindowOpenBag", 0, 0, 150, 224},
    {"InvEquipmentHero", 160, 0, 150, 150},
    {"InvVisibilityMenuOpen", 320, 198, 30, 68},
};

std::optional<AgTestKit> s_kit;
CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;

using WindowProbeX11::Bag;
using WindowProbeX11::Put;

void Item(uint32_t id, unsigned type) {
    WindowProbeX11::Item(id, type, ICON_FILE);
}

// The player with a backpack of five positions and three worn pieces, and a hero in armour.
void MakeWorld() {
    WindowProbeX11::ControlledPlayer(&s_kit, 5, PLAYER_AGENT, u"Hero");

    ItemCliInventoryCreate(INV, false);
    for (uint32_t id : {PACK_ITEM})
        Item(id, ITEM_TYPE_BAG);
    Item(SWORD, 2);
    Item(GEM, 11);
    Item(ARMOR, 7);
    Item(STAFF, 35);
    Item(HERO_ARMOR, 7);
    ItemClient::CBag* pack = Bag(INV, ITEM_BAG_KIND_BASIC, 0, 5, 5, PACK_ITEM);
    ItemClient::CBag* equip = Bag(INV, ITEM_BAG_KIND_EQUIP, ITEM_BAG_SLOTS, 6, ITEM_EQUIP_SLOTS);
    Put(INV, GEM, pack, 1);
    Put(INV, SWORD, pack, 3);
    Put(INV, STAFF, equip, 0);
    Put(INV, ARMOR, equip, 2);
    ItemCliInventoryCreate(HERO_INV, true);
    Put(HERO_INV, HERO_ARMOR, Bag(HERO_INV, ITEM_BAG_KIND_EQUIP, ITEM_BAG_SLOTS, 7, ITEM_EQUIP_SLOTS), 2);
    HeroData hero = {};
    hero.hero = 1;
    hero.level = 20;
    CharCliOnHeroDataAdd(hero, false, false);
    CharCliOnHeroActivate(1, HERO_AGENT, HERO_INV, 0);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    MakeWorld();
    // The window with the backpack open: no reader of the stored bag is handed over, so the window reads none and
    // the backpack is opened here; the preferences run, as the window stores the bag it opens.
    PrefInitialize();
    FrameId window = FrameCreate(0, 0, 36, InventoryProc, 0, nullptr);
    FrameSetRect(window, {4, 4}, FrameGetPreferredSize(window));
    FrameSendMsg(window, INVENTORY_MSG_OPEN_BAG, (void*)0, nullptr);
    FrameSetRect(window, {4, 4}, FrameGetPreferredSize(window));
    FrameId hero = FrameCreate(0, 0, 7, InvEquipmentProc, 0, nullptr);
    FrameSetRect(hero, {324, 4}, {293, 292});
    FrameSendMsg(hero, INV_EQUIPMENT_MSG_SHOW_AGENT, (void*)(uintptr_t)HERO_AGENT, nullptr);
    // The helm's menu, opened by a press on its button.
    FrameId menu = FrameCreate(0, 0, 18, InvVisibilityStatusProc, 1, nullptr);
    FrameSetRect(menu, {650, 500}, {24, 24});
    FrameId dropMenu = FrameGetChild(menu, 0);
    FrameMouseMsg press = {FRAME_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
    IFrame::SendTop(IFrame::Lookup(FrameGetChild(dropMenu, 0)), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
}

void WriteContent() {
    WindowProbeX11::WriteItemArt(ICON_FILE);
    // The bag's border and title strip, the trash, the pane's backgrounds of the player and of a hero.
    WindowProbeWriteArt(134698, {32, 32}, {8, 8}, {0xFF806040, 0xFF403020});
    WindowProbeWriteArt(134732, {128, 32}, {32, 32}, {0xFF305070});
    WindowProbeWriteArt(122676, {32, 32}, {16, 16}, {0xFF909090, 0xFF505050});
    WindowProbeWriteArt(134757, {256, 256}, {64, 64}, {0xFF283848, 0xFF304050});
    WindowProbeWriteArt(229440, {256, 256}, {64, 64}, {0xFF482838, 0xFF503040});
    // The visibility menus' icons (pairs of normal and highlighted), backgrounds and highlight; the template menu's.
    WindowProbeWriteArt(
        157730, {128, 64}, {24, 24},
        {0xFFE0E0E0, 0xFFFFFFFF, 0xFFE08080, 0xFFFFA0A0, 0xFF80E080, 0xFFA0FFA0, 0xFF8080E0, 0xFFA0A0FF});
    WindowProbeWriteArt(157732, {64, 32}, {24, 24}, {0xFF202020, 0xFF404040});
    WindowProbeWriteArt(152636, {32, 32}, {32, 32}, {0x80FFFF80});
    WindowProbeWriteArt(265577, {64, 32}, {24, 24}, {0xFF202040, 0xFF404060});
    WindowProbeWriteArt(265579, {128, 64}, {24, 24}, {0xFFC0C040});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_INVENTORY});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace inv_x11_test

TEST(InvX11, WindowPaneAndMenuUnderXvfb) {
    XvfbRunChild("VANDREL_INV_XVFB", inv_x11_test::Run);
}
