// The weapon bar and the passive weapon slot drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden
// picture: four sets, the second confirmed active by the item client, a weapon with an off-hand, a weapon alone, an
// empty set and an off-hand alone; the passive slot shows the active set's icons. The X window is small, so the frame
// system shows its least layout at half size and the picture stays small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/FrameLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ArchiveTga.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Hud/GmWeaponBar.h"
#include "Ui/Game/WindowProbeX11.h"

namespace gm_weapon_bar_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr uint32_t INV = 1, SWORD_ICON = 0x100, SHIELD_ICON = 0x101;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t SWORD = 22, SHIELD = 23, AXE = 24, FOCUS = 25;
constexpr uint32_t ART_BACKGROUND = 0x1023875, ART_KEY_GLYPHS = 0x10231B7;

const WindowProbeX11::Shot kShots[] = {
    {"GmWeaponBar", 0, 0, 216, 60},
};

std::optional<AgTestKit> s_kit;

void MakeWorld() {
    WindowProbeX11::ControlledPlayer(&s_kit, 5, PLAYER_AGENT, u"Hero");
    if (!ItemCliInventoryCreate(INV, false)) _exit(3);
    ItemCliInventory* inventory = ItemCliInventoryFind(INV);
    WindowProbeX11::Item(SWORD, 2, SWORD_ICON);
    WindowProbeX11::Item(SHIELD, 24, SHIELD_ICON);
    WindowProbeX11::Item(AXE, 2, SWORD_ICON);
    WindowProbeX11::Item(FOCUS, 12, SHIELD_ICON);
    auto item = [](uint32_t id) { return id ? ItemCliItemFind(id) : nullptr; };
    const uint32_t sets[ITEM_PLAYER_EQUIP_SETS][2] = {{SWORD, SHIELD}, {AXE, 0}, {0, 0}, {0, FOCUS}};
    for (unsigned set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
        if (!ItemCliAssignWeaponSet(inventory, set, item(sets[set][0]), item(sets[set][1]))) _exit(3);
    // The server's answer to a switch: the bar draws the set active from its creation on.
    if (!ItemCliSetActiveWeaponSet(inventory, 1)) _exit(3);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    PrefInitialize();
    MakeWorld();
    FrameId bar = FrameCreate(0, 0, 1, GmWeaponBarProc, 0, nullptr);
    FrameSetRect(bar, {8, 8}, {300, 100});
    FrameId current = FrameCreate(0, 0, 2, GmWeaponSlotCurrentProc, 0, nullptr);
    FrameSetRect(current, {320, 8}, {100, 100});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    // The items' interface pictures (their model files' stream 1): the sword's a bar down the left, the shield's a
    // block at the right, so that both show where they overlap.
    ArchiveWriteTga(
        SWORD_ICON, {64, 64}, [](unsigned x, unsigned) { return x < 24 ? 0xFFC06000u : 0u; }, 1);
    ArchiveWriteTga(
        SHIELD_ICON, {64, 64}, [](unsigned x, unsigned y) { return x >= 32 && y >= 16 ? 0xFF2060C0u : 0u; }, 1);
    // The slot's background (left half) and its active light (right half); the key glyphs.
    WindowProbeWriteArt(ART_BACKGROUND, {128, 64}, {64, 64}, {0xFF405060, 0xFFE0C070});
    WindowProbeWriteArt(ART_KEY_GLYPHS, {128, 128}, {24, 24}, {0xFFF0F0F0, 0xFF303030});
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 10);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace gm_weapon_bar_x11_test

TEST(GmWeaponBarX11, ConfirmedSetAndCurrentSlotUnderXvfb) {
    XvfbRunChild("VANDREL_GM_WEAPON_BAR_XVFB", gm_weapon_bar_x11_test::Run);
}
