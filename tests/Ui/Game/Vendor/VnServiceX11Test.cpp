// The service pages drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures, each with a
// selection: the crafter with an axe that the ore in the pack pays for, the collector with its reward chosen, the
// customization page with the sword picked, the trader's goods with a quote shown, the trader taking the player's
// ore with a quote shown, the account's names with the character played now chosen, and the skill trainer with an
// elite skill chosen on its card (laid out by the interface's own forms), its skill list in each view. The X window is
// small, so the frame system shows its least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Items/GmGoldLocal.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Game/Vendor/VnTextsX11.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiForms.h"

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
// The trainer's list in each view: large icons, small icons, details.
const WindowProbeX11::Shot kTrainerShots[][1] = {
    {{"VnLearnSkillPage", 2, 2, 190, 264}},
    {{"VnLearnSkillSmallIcons", 2, 2, 190, 264}},
    {{"VnLearnSkillDetails", 2, 2, 190, 264}},
};
unsigned s_viewMode;
std::u16string s_forms; // the interface's skill card forms
const WindowProbeX11::Shot kCustomizeShots[] = {
    {"VnCustomizePage", 2, 2, 190, 264},
    {"VnTradeBuyPage", 202, 2, 190, 264},
};
const WindowProbeX11::Shot kSellShots[] = {
    {"VnTradeSellPage", 2, 2, 190, 264},
    {"VnAcctNamePage", 202, 2, 190, 264},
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
    VnTextsX11::Use();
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
    VnTextsX11::Use();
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

// The trader taking common materials, the ore priced and quoted; the account name page with the character played
// now chosen, already the account's name.
void OnCreateSell(const EventHdr*, const void*) {
    Start();
    VnTextsX11::Use();
    CharTransactionOpen sell = {};
    sell.service = CHAR_TRANSACTION_TRADE_SELL;
    sell.a = 258;
    sell.b = 1;
    FrameId page = Page(Window(74, {4, 4}, sell));
    const uint32_t items[] = {ORE, TROPHY}, prices[] = {25, 0};
    const CharTransactionLists lists = {CHAR_TRANSACTION_TRADE_SELL, 2, items, 2, prices};
    FrameBroadcastMsg(UI_MSG_TRADER_ITEMS, &lists, nullptr);
    FrameId ore = 0;
    FrameSendMsg(FrameGetChild(page, VN_TRADE_SELL_CHILD_INVENTORY), VN_PLAYER_INVENTORY_MSG_GET_ENTRY,
                 (void*)(uintptr_t)ORE, &ore);
    FrameMouseMsg press = {};
    press.button = FRAME_BUTTON_LEFT;
    press.value = 1;
    if (ore) IFrame::SendTop(IFrame::Lookup(ore), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    CtlBtnClick(FrameGetChild(page, VN_TRADE_SELL_CHILD_REQUEST_QUOTE));
    const uint32_t quote[] = {ORE, 30};
    FrameBroadcastMsg(UI_MSG_TRADER_QUOTE, quote, nullptr);

    constexpr uint32_t PLAYER = 5;
    CharCliPlayerSet(PLAYER, 0, {}, u"Hero");
    MissionCliContextGet()->playerId = PLAYER;
    const uint32_t values[CHAR_ACCT_NAME_VALUES] = {};
    CharCliOnAcctNameData(u"Hero", values);
    CharTransactionOpen name = {};
    name.service = CHAR_TRANSACTION_ACCT_NAME_SET;
    Window(75, {404, 4}, name);
}

// A trainer's stock of a spell, an elite skill (marked) and an elite with a target, the elite chosen, the list in
// the view of s_viewMode.
void OnCreateTrainer(const EventHdr*, const void*) {
    Start();
    FrameLoadForms(s_forms.c_str());
    PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, s_viewMode);
    static const uint32_t stock[] = {1, 0, 2, 1, 5, 0};
    CharTransactionOpen train = {};
    train.service = CHAR_TRANSACTION_LEARN_SKILL;
    train.count = 3;
    train.list = stock;
    FrameId page = Page(Window(74, {4, 4}, train));
    FrameSendMsg(FrameGetChild(page, VN_LEARN_SKILL_CHILD_LIST), SKILL_LIST_MSG_SELECT, (void*)(uintptr_t)2, nullptr);
}

void Run(const std::string& display, EventHandler onCreate, std::span<const WindowProbeX11::Shot> shots,
         const VnTextsX11::Texts* texts = nullptr) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CTempDir folder;
    std::ofstream(folder.File("forms.txt")) << UI_FORMS_SKILL_CARD;
    s_forms = folder.FileW("forms.txt");
    CStringFiles strings(VnTextsX11::STRINGS_PER_FILE, VnTextsX11::STRING_FILES);
    if (texts) {
        VnTextsX11::Write(&strings, *texts);
        WindowProbeWriteArt(GM_GOLD_COIN_ART, {64, 32}, {32, 32}, {0xFFD0D0E0, 0xFFE0B030});
    }
    WindowProbeX11::WriteItemArt(ICON_FILE);
    WindowProbeWriteArt(143027, {128, 128}, {16, 16}, {0xFF40A0FF, 0xFFFF8040, 0xFF80FF40, 0xFFC040C0});
    // The skills' icons, the skill frames' atlas and the card's figure icons.
    WindowProbeWriteArt(9131, {128, 32}, {16, 16}, {0xFF4080FF, 0xFFFFC040, 0xFF40FF80, 0xFFFF4080});
    for (auto [file, color] : {std::pair{20001u, 0xFF2060E0u}, {20002u, 0xFFE06020u}, {20005u, 0xFF20A040u}})
        WindowProbeWriteArt(file, {64, 64}, {64, 64}, {color});
    ArchiveWriteTga(265556, {256, 256}, [](unsigned x, unsigned y) {
        unsigned cx = x % 56, cy = y % 56;
        bool border = cx < 6 || cy < 6 || cx >= 50 || cy >= 50;
        return border && x < 224 && y < 224 ? 0xFFC0C0C0u : 0u;
    });
    // The trader's profession buttons, the check mark in a corner and the highlight's frame.
    WindowProbeWriteArt(152638, {256, 128}, {32, 32}, {0xFF705030, 0xFFA07848, 0xFF307050, 0xFF48A078});
    ArchiveWriteTga(152641, {32, 32}, [](unsigned x, unsigned y) { return x >= 18 && y >= 18 ? 0xFF40E040u : 0u; });
    ArchiveWriteTga(152639, {32, 32},
                    [](unsigned x, unsigned y) { return x < 2 || y < 2 || x >= 30 || y >= 30 ? 0xFFFFFFFFu : 0u; });
    CharCliRegister();
    EventContextCreate(onCreate, 0, nullptr, nullptr);
    WindowProbeX11::ExpectGoldens(
        UI_GOLDEN_DIR, texts ? VnTextsX11::Picture() : WindowProbeX11::Agreed(WindowProbeX11::Steady(), 3), shots);
}

} // namespace vn_service_x11_test

TEST(VnServiceX11, CrafterAndCollectorUnderXvfb) {
    XvfbRunChild("VANDREL_VN_SERVICE_XVFB", [](const std::string& display) {
        const VnTextsX11::Texts texts = {
            {3, u"Unnamed"},
            {4, u"%num1%"},
            {8, u"%str1%"},
            {500, u"Ore"},
            {967, u"Exit"},
            {969, u"Missing"},
            {970, u"Accept"},
            {971, u"Take"},
            {972, u"Craft"},
            {973, u"%str1%"},
            {974, u"%str1% (%num1% short)"},
            {975, u"Choose what to craft."},
            {1043, u"Gold"},
            {1044, u"%num1% lots"},
            {2506, u"%num1% %str1%"},
            {69952, u"Skill points"},
        };
        vn_service_x11_test::Run(display, vn_service_x11_test::OnCreateCraft, vn_service_x11_test::kCraftShots, &texts);
    });
}

// The trainer with its skill list and card, in each of the list's views.
TEST(VnServiceX11, TrainerUnderXvfb) {
    for (unsigned view : {SKILL_LIST_VIEW_LARGE_ICONS, SKILL_LIST_VIEW_SMALL_ICONS, SKILL_LIST_VIEW_DETAILS}) {
        SCOPED_TRACE(view);
        XvfbRunChild("VANDREL_VN_SERVICE_XVFB", [view](const std::string& display) {
            vn_service_x11_test::s_viewMode = view;
            vn_service_x11_test::Run(display, vn_service_x11_test::OnCreateTrainer,
                                     vn_service_x11_test::kTrainerShots[view]);
        });
    }
}

// With the pages' texts.
TEST(VnServiceX11, SellAndAccountNameUnderXvfb) {
    XvfbRunChild("VANDREL_VN_SERVICE_XVFB", [](const std::string& display) {
        const VnTextsX11::Texts texts = {
            {4, u"%num1%"},
            {500, u"Ore"},
            {967, u"Exit"},
            {1044, u"%num1% lots"},
            {1045, u"Sell"},
            {1057, u"Ask Price"},
            {1058, u"Choose what to sell."},
            {1059, u"Ask the trader for a price."},
            {1062, u"Price:"},
            {1063, u"Ask"},
            {58766, u"Set Name"},
            {58767, u"Choose the account's name."},
            {63278, u"(now)"},
        };
        vn_service_x11_test::Run(display, vn_service_x11_test::OnCreateSell, vn_service_x11_test::kSellShots, &texts);
    });
}

TEST(VnServiceX11, CustomizationAndTraderUnderXvfb) {
    XvfbRunChild("VANDREL_VN_SERVICE_XVFB", [](const std::string& display) {
        const VnTextsX11::Texts texts = {
            {4, u"%num1%"},
            {8, u"%str1%"},
            {500, u"Sword"},
            {964, u"Buy"},
            {967, u"Exit"},
            {977, u"Customize"},
            {978, u"Choose what to customize."},
            {979, u"Customized"},
            {1043, u"Gold"},
            {1050, u"Ask Price"},
            {1051, u"Choose what to buy."},
            {1052, u"Ask the trader for a price."},
            {1053, u"Price:"},
            {1054, u"?"},
            {99907, u"Choose what to buy."},
        };
        vn_service_x11_test::Run(display, vn_service_x11_test::OnCreateCustomize, vn_service_x11_test::kCustomizeShots,
                                 &texts);
    });
}
