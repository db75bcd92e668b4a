// The unlock pages drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures, each with a
// selection and its cost line: the item unlock page with a component of the open group chosen, the skill unlock
// page with an elite skill on offer chosen. The picture buttons show their check mark. The X window is small, so the
// frame system shows its least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ArchiveTga.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/GmCtlSkList.h"
#include "Ui/Game/GmCtlSkListLocal.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbeX11.h"

namespace vn_unlock_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr uint32_t ICON_FILE = 0x100;
constexpr uint32_t GEM = 30, RUNE = 31, SIGIL = 32;

const WindowProbeX11::Shot kShots[] = {
    {"VnUnlockItemPage", 2, 2, 190, 264},
    {"VnUnlockSkillPage", 202, 2, 190, 264},
};

// A component of base type 0 costing the points (0: unlocked).
void Component(uint32_t id, uint32_t cost) {
    ItemCliSummary summary = {id, ICON_FILE, (uint8_t)ITEM_TYPE_UPGRADE, 0, 0, (uint16_t)(ITEM_FORMULA_NONE + 1), 1,
                              0,  10};
    bool existed;
    const uint32_t code[] = {(uint32_t)ITEM_MOD_UPGRADE_TARGET << 20, (uint32_t)ITEM_MOD_UNLOCK << 20 | cost};
    if (!ItemCliItemSet(summary, &existed) || !ItemCliItemSetDetail(id, 77, 1, TextEncodeId(500), cost ? 2 : 1, code))
        _exit(3);
}

FrameId Page(unsigned childCode, Vec2 position, uint32_t service) {
    FrameId window = FrameCreate(0, 0, childCode, VendorProc, 0, nullptr);
    FrameSetRect(window, position, {380, 528});
    CharTransactionOpen open = {};
    open.service = service;
    FrameSendMsg(window, VENDOR_MSG_ADD_PAGE, &open, nullptr);
    return FrameGetChild(FrameGetChild(window, VENDOR_CHILD_PAGES), 0);
}

void Start() {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::UpdateTextsEachFrame();
    PrefInitialize();
}

void OnCreate(const EventHdr*, const void*) {
    Start();
    Component(GEM, 1000);
    Component(RUNE, 0);
    Component(SIGIL, 3000);
    FrameId items = Page(74, {4, 4}, CHAR_TRANSACTION_UNLOCK_ITEM);
    const uint32_t offered[] = {GEM, RUNE, SIGIL};
    const CharTransactionLists itemList = {CHAR_TRANSACTION_UNLOCK_ITEM, 3, offered, 0, nullptr};
    FrameBroadcastMsg(UI_MSG_ITEM_UNLOCK_LIST, &itemList, nullptr);
    FrameId groups = CtlViewGetContent(FrameGetChild(items, VN_UNLOCK_ITEM_CHILD_VIEW));
    CtlFrameListSelectItem(FrameGetChild(CtlFrameListGetItemFrameId(groups, 0), VN_UNLOCK_ITEM_GROUP_CHILD_LIST), GEM);

    FrameId skills = Page(75, {404, 4}, CHAR_TRANSACTION_UNLOCK_SKILL);
    const uint32_t owned[] = {10}, onOffer[] = {1, 2};
    const CharTransactionLists skillList = {CHAR_TRANSACTION_UNLOCK_SKILL, 1, owned, 2, onOffer};
    FrameBroadcastMsg(UI_MSG_SKILL_UNLOCK_LIST, &skillList, nullptr);
    FrameSendMsg(FrameGetChild(skills, VN_UNLOCK_SKILL_CHILD_LIST), SKILL_LIST_MSG_SELECT, (void*)(uintptr_t)2,
                 nullptr);
}

void Run(const std::string& display, EventHandler onCreate, std::span<const WindowProbeX11::Shot> shots) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WindowProbeX11::WriteItemArt(ICON_FILE);
    // The item-type buttons: each type's picture released and pressed.
    WindowProbeWriteArt(152635, {256, 128}, {32, 32},
                        {0xFF406080, 0xFF6090C0, 0xFF804060, 0xFFC06090, 0xFF608040, 0xFF90C060});
    // The profession buttons' pictures, the check mark in a corner and the two highlights' frames.
    WindowProbeWriteArt(152638, {256, 128}, {32, 32}, {0xFF705030, 0xFFA07848, 0xFF307050, 0xFF48A078});
    ArchiveWriteTga(152641, {32, 32}, [](unsigned x, unsigned y) { return x >= 18 && y >= 18 ? 0xFF40E040u : 0u; });
    for (uint32_t highlight : {152636u, 152639u})
        ArchiveWriteTga(highlight, {32, 32},
                        [](unsigned x, unsigned y) { return x < 2 || y < 2 || x >= 30 || y >= 30 ? 0xFFFFFFFFu : 0u; });
    CharCliRegister();
    EventContextCreate(onCreate, 0, nullptr, nullptr);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, WindowProbeX11::Agreed(WindowProbeX11::Steady(), 3), shots);
}

} // namespace vn_unlock_x11_test

TEST(VnUnlockX11, ItemAndSkillPagesUnderXvfb) {
    XvfbRunChild("VANDREL_VN_UNLOCK_XVFB", [](const std::string& display) {
        vn_unlock_x11_test::Run(display, vn_unlock_x11_test::OnCreate, vn_unlock_x11_test::kShots);
    });
}
