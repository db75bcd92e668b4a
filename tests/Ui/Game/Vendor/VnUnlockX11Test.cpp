// The unlock pages drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures, each with a
// selection and its cost line: the item unlock page with a component of the open group chosen, the skill unlock
// page with an elite skill on offer chosen, the hero unlock page with a hero on offer chosen; and the PvP item
// creation window on a weapon page. The picture buttons show their check mark. The X window is small, so the
// frame system shows its least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "Account/Cli/AccountCliLocal.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ArchiveTga.h"
#include "Support/ContentArchive.h"
#include "Support/Xvfb.h"
#include "Ui/Game/PvpItem/PvpItem.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnTextsX11.h"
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

const WindowProbeX11::Shot kHeroShots[] = {
    {"VnUnlockHeroPage", 2, 2, 190, 264},
};

// Hero 1 on offer, chosen, its price above the points; hero 2 owned. No figure: the heroes have no model file.
void OnCreateHero(const EventHdr*, const void*) {
    Start();
    VnTextsX11::Use();
    FrameId page = Page(74, {4, 4}, CHAR_TRANSACTION_UNLOCK_HERO);
    uint32_t records[2][CHAR_HERO_UNLOCK_WORDS] = {{1, 0, 20, 1}, {2, 0, 20, 2}};
    records[1][8] = 2; // unlocked
    const CharHeroUnlockList heroes = {CHAR_TRANSACTION_UNLOCK_HERO, 2, records[0]};
    FrameBroadcastMsg(UI_MSG_HERO_UNLOCK_LIST, &heroes, nullptr);
    FrameId list = FrameGetChild(page, VN_UNLOCK_HERO_CHILD_LIST);
    CtlFrameListSelectItem(CtlViewGetContent(FrameGetChild(list, VN_UNLOCK_HERO_LIST_CHILD_VIEW)), 1);
}

// The first upgrade list shows the worn item's upgrade chosen and scrolled into view.
const WindowProbeX11::Shot kCreateShots[] = {
    {"PvpItemCreateWindow", 2, 2, 390, 260},
};
std::optional<AgTestKit> s_kit;

// A PvP character of profession 1 whose equipment list names PvP item 3 with upgrade 1 in the sword's slot, on that
// weapon's page.
void OnCreateCreation(const EventHdr*, const void*) {
    constexpr uint32_t PLAYER = 5, INV = 1;
    constexpr AgentId AGENT = 12;
    Start();
    VnTextsX11::Use();
    s_kit.emplace(PropContextGet());
    AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
    CharClassData data = {};
    data.classFlags = 0x800; // PvP only
    CharCliPlayerSet(PLAYER, AGENT, data, u"Hero");
    CharCliSetLocalPlayerId(PLAYER);
    IAgent::CreateFields fields = AgTestKit::Standing(AGENT, CHAR_AGENT_DEF, 100, 100);
    fields.defData = 0x30000000 | PLAYER;
    if (!s_kit->Create(fields)) _exit(3);
    s_kit->Deliver();
    CharCliOnProfessions(AGENT, 1, 0, 0);
    ItemCliInventoryCreate(INV, false);
    const uint32_t stage[] = {26, 1, 0}, commit[] = {27};
    CharMsgAccountPvpUnlockStage(stage, nullptr);
    CharMsgAccountPvpUnlocksCommit(commit, nullptr);
    FrameId window = FrameCreate(0, 0, 74, PvpItemCreateProc, 0, nullptr);
    FrameSetRect(window, {4, 4}, {780, 520});
    const uint32_t entries[ITEM_EQUIP_SPEC_ENTRIES][7] = {{0, 3, 1, 1, 0, 0, 0}};
    ItemCliFillEquipSpec(INV, 1, entries);
    // Nothing is worn, so the window opens on the head's page: the sword's is chosen.
    FrameSendMsg(FrameGetChild(window, PVP_ITEM_CREATE_CHILD_PAGES), CTL_PAGE_MSG_SELECT, (void*)0, nullptr);
}

// The PvP lists' icons, each row its own colour (base items 3 to 8, upgrades 1 to 7), and the colour picker's cells:
// a grey frame, a white highlight frame and the white shape each dye colour tints.
void WritePvpArt() {
    for (uint32_t row = 3; row <= 8; ++row)
        WindowProbeWriteArt(5000 + row, {64, 64}, {64, 64}, {0xFF000000 | (row * 0x1F0B37u & 0xFFFFFF) | 0x404040});
    for (uint32_t row = 1; row <= 7; ++row)
        WindowProbeWriteArt(6000 + row, {32, 32}, {32, 32}, {0xFF000000 | (row * 0x2B1957u & 0xFFFFFF) | 0x404040});
    ArchiveWriteTga(175123, {128, 32}, [](unsigned x, unsigned y) {
        unsigned image = x / 32, cx = x % 32;
        bool edge = cx < 2 || y < 2 || cx >= 30 || y >= 30;
        switch (image) {
        case 0: return edge ? 0xFF808080u : 0u;
        case 2: return edge ? 0xFFFFFFFFu : 0u;
        case 3: return cx >= 4 && y >= 4 && cx < 28 && y < 28 ? 0xFFFFFFFFu : 0u;
        default: return 0u;
        }
    });
}

void Run(const std::string& display, EventHandler onCreate, std::span<const WindowProbeX11::Shot> shots,
         const VnTextsX11::Texts* texts = nullptr) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CStringFiles strings(VnTextsX11::STRINGS_PER_FILE, VnTextsX11::STRING_FILES);
    if (texts) VnTextsX11::Write(&strings, *texts);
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
    WritePvpArt();
    CharCliRegister();
    EventContextCreate(onCreate, 0, nullptr, nullptr);
    WindowProbeX11::ExpectGoldens(
        UI_GOLDEN_DIR, texts ? VnTextsX11::Picture() : WindowProbeX11::Agreed(WindowProbeX11::Steady(), 3), shots);
}

} // namespace vn_unlock_x11_test

TEST(VnUnlockX11, HeroPageUnderXvfb) {
    XvfbRunChild("VANDREL_VN_UNLOCK_XVFB", [](const std::string& display) {
        const VnTextsX11::Texts texts = {
            {4, u"%num1%"},
            {967, u"Close"},
            {1070, u"Points: %num1%"},
            {1076, u"Unlocked"},
            {35046, u"Unlock"},
            {54516, u"Price: %num1% points"},
            {54517, u"Unlock a hero for your account."},
        };
        vn_unlock_x11_test::Run(display, vn_unlock_x11_test::OnCreateHero, vn_unlock_x11_test::kHeroShots, &texts);
    });
}

TEST(VnUnlockX11, PvpItemCreationUnderXvfb) {
    XvfbRunChild("VANDREL_VN_UNLOCK_XVFB", [](const std::string& display) {
        const VnTextsX11::Texts texts = {
            {394, u"Item"},       {410, u"None"},     {42003, u"Sword"},
            {42004, u"Axe"},      {42005, u"Spear"},  {43001, u"Sharp"},
            {43002, u"Heavy"},    {43004, u"Swift"},  {43007, u"Fiery"},
            {50504, u"Equip it"}, {50505, u"Create"}, {50506, u"Choose an item and its upgrades."},
            {50509, u"Off hand"}, {54107, u"Weapon"}, {54108, u"Two hands"},
            {54109, u"Head"},     {54110, u"Chest"},  {54111, u"Hands"},
            {54112, u"Legs"},     {54113, u"Feet"},   {54505, u"Upgrades"},
        };
        vn_unlock_x11_test::Run(display, vn_unlock_x11_test::OnCreateCreation, vn_unlock_x11_test::kCreateShots,
                                &texts);
    });
}

TEST(VnUnlockX11, ItemAndSkillPagesUnderXvfb) {
    XvfbRunChild("VANDREL_VN_UNLOCK_XVFB", [](const std::string& display) {
        vn_unlock_x11_test::Run(display, vn_unlock_x11_test::OnCreate, vn_unlock_x11_test::kShots);
    });
}
