// The storage windows drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures: the account
// storage on a bag page and on the material storage page, the aggregate window as one continuous grid and with its
// bags apart, and the salvage window offering an item's upgrade and its materials, with its prompt, entries and
// buttons in the texts of a test string file. The X window is small, so the frame system shows its least layout at
// half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <span>

#include "Char/Cli/CharCliLocal.h"
#include "Const/ConstItem.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/FrameLocal.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Inventory/InvAccount.h"
#include "Ui/Game/Inventory/InvAux.h"
#include "Ui/Game/Inventory/InvSalvage.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace inv_storage_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr uint32_t INV = 1, ICON_FILE = 0x100;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t PACK_ITEM = 20, BAG_1_ITEM = 21, SWORD = 22, GEM = 23, CLOTH = 24, DUST = 25;
constexpr uint32_t ARMOR = 26, RUNE = 27, KIT = 28;
constexpr unsigned TYPE_ARMOR = 7, TYPE_GEM = 11, TYPE_TOOL = 29, FORMULA = 100;
constexpr unsigned PREF_FLAG_INVENTORY_COMBINE_BAGS = 87;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 13; // ids below 53248

const WindowProbeX11::Shot kShots[] = {
    {"InvStorageBagPage", 0, 0, 124, 164},
    {"InvStorageMaterialPage", 124, 0, 124, 164},
    {"InvAggregateCombined", 248, 0, 124, 164},
};

const WindowProbeX11::Shot kApartShots[] = {
    {"InvAggregateApart", 0, 0, 124, 164},
    {"InvSalvageWindow", 124, 0, 124, 164},
};

std::optional<AgTestKit> s_kit;
CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;

using WindowProbeX11::Bag;
using WindowProbeX11::Put;

// An item whose detail carries one modifier.
void Modified(uint32_t id, unsigned type, unsigned modifierId, unsigned argument, uint16_t quantity,
              unsigned formula = ITEM_FORMULA_NONE) {
    ItemCliSummary summary = {id, ICON_FILE, (uint8_t)type, 0, 0, (uint16_t)(formula + 1), 0, 0, 10};
    const uint32_t modifier = (uint32_t)modifierId << 20 | argument << 8;
    bool existed;
    if (!ItemCliItemSet(summary, &existed) || !ItemCliItemSetDetail(id, 77, quantity, TextEncodeId(500), 1, &modifier))
        _exit(3);
}

// A stack of an element: its detail names the element.
void Material(uint32_t id, unsigned element, uint16_t quantity) {
    Modified(id, TYPE_GEM, ITEM_MOD_ELEMENT, element, quantity);
}

// Carried bags of 7 and 5 positions, a storage bag of 6 and the material storage with two elements held.
void MakeWorld() {
    WindowProbeX11::ControlledPlayer(&s_kit, 5, PLAYER_AGENT, u"Hero");
    ItemCliInventoryCreate(INV, false);
    WindowProbeX11::Item(PACK_ITEM, ITEM_TYPE_BAG, ICON_FILE);
    WindowProbeX11::Item(BAG_1_ITEM, ITEM_TYPE_BAG, ICON_FILE);
    WindowProbeX11::Item(SWORD, 2, ICON_FILE);
    WindowProbeX11::Item(GEM, 11, ICON_FILE);
    Material(CLOTH, 2, 250);
    Material(DUST, 40, 12);
    ItemClient::CBag* pack = Bag(INV, ITEM_BAG_KIND_BASIC, 0, 5, 7, PACK_ITEM);
    Bag(INV, ITEM_BAG_KIND_BASIC, 1, 6, 5, BAG_1_ITEM);
    ItemClient::CBag* storage = Bag(INV, ITEM_BAG_KIND_STORAGE, 7, 7, 6);
    ItemClient::CBag* materials = Bag(INV, ITEM_BAG_KIND_EXTRA, ITEM_BAG_SLOT_EXTRA, 8, ITEM_ELEMENTS);
    Put(INV, SWORD, pack, 1);
    Put(INV, GEM, storage, 2);
    Put(INV, CLOTH, materials, 2);
    Put(INV, DUST, materials, 40);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::UpdateTextsEachFrame();
    MakeWorld();
    PrefInitialize();
    PrefSetFlag(PREF_FLAG_INVENTORY_COMBINE_BAGS, 1);
    static const InvAccountOpen open = {0, 1, 0};
    FrameId bagPage = FrameCreate(0, 0, 1, InvAccountProc, (uintptr_t)&open, nullptr);
    FrameSetRect(bagPage, {4, 4}, {240, 320});
    FrameId materialPage = FrameCreate(0, 0, 2, InvAccountProc, (uintptr_t)&open, nullptr);
    FrameSetRect(materialPage, {252, 4}, {240, 320});
    CtlSendValue91(FrameGetChild(materialPage, INV_ACCOUNT_CHILD_PAGES), INV_ACCOUNT_PAGE_MATERIALS);
    FrameId aggregate = FrameCreate(0, 0, 3, InvAggregateProc, 0, nullptr);
    FrameSetRect(aggregate, {500, 4}, {240, 320});
}

// The same bags apart, and the salvage of an armour with a rune and its materials.
void OnCreateApart(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::UpdateTextsEachFrame();
    TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
    TextSetLanguageFiles(0, STRING_FILES, s_strings->Names());
    TextDecode(
        TextEncode(8, 7, u"x", 0), [](void*, const char16_t*) { s_stringsRead = true; }, nullptr);
    MakeWorld();
    Modified(ARMOR, TYPE_ARMOR, ITEM_MOD_ELEMENT, 2, 1, FORMULA);
    WindowProbeX11::Item(RUNE, TYPE_GEM, ICON_FILE);
    Modified(KIT, TYPE_TOOL, ITEM_MOD_USE_KIND, 2, 1);
    PrefInitialize();
    PrefSetFlag(PREF_FLAG_INVENTORY_COMBINE_BAGS, 0);
    FrameId aggregate = FrameCreate(0, 0, 1, InvAggregateProc, 0, nullptr);
    FrameSetRect(aggregate, {4, 4}, {240, 320});
    static const InvSalvageOffer offer = {ARMOR, {RUNE, 0, 0}, ARMOR, KIT};
    FrameId salvage = FrameCreate(0, 0, 2, SalvageProc, (uintptr_t)&offer, nullptr);
    FrameSetRect(salvage, {252, 4}, {240, 320});
}

void WriteContent() {
    WindowProbeX11::WriteItemArt(ICON_FILE);
    // The bag and pane borders, the title strip; the element slot background and icons; the storage tab icons; the
    // tabs and the page body.
    WindowProbeWriteArt(134698, {32, 32}, {8, 8}, {0xFF806040, 0xFF403020});
    WindowProbeWriteArt(134732, {128, 32}, {32, 32}, {0xFF305070});
    WindowProbeWriteArt(199313, {16, 16}, {16, 16}, {0xFF404040});
    WindowProbeWriteArt(
        143027, {128, 128}, {16, 16},
        {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040, 0xFFE040E0, 0xFF40E0E0, 0xFFFFFFFF, 0xFF808080});
    WindowProbeWriteArt(
        277149, {256, 256}, {32, 32},
        {0xFFC04040, 0xFF40C040, 0xFF4040C0, 0xFFC0C040, 0xFFC040C0, 0xFF40C0C0, 0xFFC08040, 0xFF4080C0});
    WindowProbeWriteArt(134721, {32, 32}, {8, 8}, {0xFF605040, 0xFF302820});
    WindowProbeWriteArt(134722, {32, 32}, {8, 8}, {0xFF404050, 0xFF202028});
}

// The salvage window's icons, placeholder pictures, buttons and the selected entry's highlight, and its texts.
void WriteSalvageContent(CStringFiles* strings) {
    WindowProbeWriteArt(144535, {256, 64}, {64, 64}, {0xFF40A0E0, 0xFFE0A040, 0xFF40E0A0});
    WindowProbeWriteArt(175137, {256, 256}, {64, 64}, {0xFF6060A0, 0xFF60A060, 0xFFA06060, 0xFF8080C0});
    WindowProbeWriteArt(134705, {32, 32}, {8, 8}, {0xFF4060A0, 0xFF305080});
    ArchiveWriteTga(1200051, {16, 16}, [](unsigned x, unsigned y) {
        return x < 2 || y < 2 || x > 13 || y > 13 ? 0xFFE0E080 : 0x00000000;
    });
    UiTextsSet(*strings, {UI_TEXTS_COMMON, UI_TEXTS_ITEMS, UI_TEXTS_SALVAGE}); // the interface's own
    strings->Set(500, u"Armor");                                               // the item's name
    strings->WriteAll();
    s_strings = strings;
}

// With texts, the picture once the string files were read and it agrees over several frames.
void Run(const std::string& display, EventHandler create, std::span<const WindowProbeX11::Shot> shots,
         bool texts = false) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    if (texts) WriteSalvageContent(&strings);
    CharCliRegister();
    EventContextCreate(create, 0, nullptr, nullptr);
    // The salvage prompt grows to two lines when the item's name arrives and moves the entries over a bare background.
    WindowProbeX11::Picture picture =
        texts ? WindowProbeX11::Agreed(WindowProbeX11::SteadyOnce(s_stringsRead), 10, {}, true)
              : WindowProbeX11::Steady();
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, shots);
}

} // namespace inv_storage_x11_test

TEST(InvStorageX11, StorageAndAggregateUnderXvfb) {
    XvfbRunChild("VANDREL_INV_STORAGE_XVFB", [](const std::string& display) {
        inv_storage_x11_test::Run(display, inv_storage_x11_test::OnCreate, inv_storage_x11_test::kShots);
    });
}

TEST(InvStorageX11, AggregateApartAndSalvageUnderXvfb) {
    XvfbRunChild("VANDREL_INV_STORAGE_APART_XVFB", [](const std::string& display) {
        inv_storage_x11_test::Run(display, inv_storage_x11_test::OnCreateApart, inv_storage_x11_test::kApartShots,
                                  true);
    });
}
