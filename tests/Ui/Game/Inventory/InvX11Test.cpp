// The inventory windows drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures: the window
// with an open bag, the equipment pane of a hero, and a visibility menu with its list open. The X window is small,
// so the frame system shows its least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "Char/Cli/CharCliLocal.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Item/Cli/ItemCliLocal.h"
#include "Support/ContentArchive.h"
#include "Support/WaitUntil.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Inventory/InvEquipment.h"
#include "Ui/Game/WindowProbe.h"

namespace inv_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size
constexpr uint32_t INV = 1, HERO_INV = 2, ICON_FILE = 0x100;
constexpr AgentId PLAYER_AGENT = 12, HERO_AGENT = 13;
constexpr uint32_t PACK_ITEM = 20, SWORD = 21, GEM = 22, ARMOR = 23, STAFF = 24, HERO_ARMOR = 25;

// A picture: its name and its rectangle in pixels from the window's bottom left.
struct Shot {
    const char* name;
    unsigned x, y, width, height;
};
const Shot kShots[] = {
    {"InvWindowOpenBag", 0, 0, 150, 224},
    {"InvEquipmentHero", 160, 0, 150, 150},
    {"InvVisibilityMenuOpen", 320, 198, 30, 68},
};

struct Scene {
    FrameId shot = 0;
    bool armed = false, taken = false;
    std::vector<uint32_t> pixels; // the whole window, top row first
    std::optional<AgTestKit> kit;
} s_scene;

unsigned ShotProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_RENDER_DONE && s_scene.armed) {
        std::vector<uint32_t> all(WIDTH * HEIGHT);
        const unsigned size[2] = {WIDTH, HEIGHT};
        if (GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB8888, size, all.data())) {
            s_scene.pixels = all;
            s_scene.taken = true;
        }
        s_scene.armed = false;
    }
    return FrameDefProc(hdr, data, result);
}

std::vector<uint32_t> Crop(const std::vector<uint32_t>& all, const Shot& shot) {
    std::vector<uint32_t> pixels;
    for (unsigned row = 0; row < shot.height; ++row) {
        unsigned y = HEIGHT - shot.y - shot.height + row;
        pixels.insert(pixels.end(), all.begin() + y * WIDTH + shot.x, all.begin() + y * WIDTH + shot.x + shot.width);
    }
    return pixels;
}

void Item(uint32_t id, unsigned type, uint32_t flags = 0) {
    ItemCliSummary summary = {id, ICON_FILE, (uint8_t)type, 0, 0, 0, 0, flags, 10};
    bool existed;
    if (!ItemCliItemSet(summary, &existed) || !ItemCliItemSetDetail(id, 77, 1, TextEncodeId(500), 0, nullptr)) _exit(3);
}

ItemClient::CBag* Bag(uint32_t inventory, unsigned kind, int bagSlot, uint32_t bagId, unsigned size,
                      uint32_t bagItem = 0) {
    ItemClient::CBag* bag = ItemCliBagCreate();
    if (!ItemCliBagInitialize(bag, kind, bagSlot, bagId, size, bagItem ? ItemCliItemFind(bagItem) : nullptr) ||
        !ItemCliAddBag(ItemCliInventoryFind(inventory), bag))
        _exit(3);
    return bag;
}

void Put(uint32_t inventory, uint32_t item, ItemClient::CBag* bag, unsigned slot) {
    if (!ItemCliPutItem(ItemCliInventoryFind(inventory), ItemCliItemFind(item), bag, slot)) _exit(3);
}

// The player with a backpack of five positions and three worn pieces, and a hero in armour.
void MakeWorld() {
    s_scene.kit.emplace(PropContextGet());
    AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
    CharClassData player = {};
    CharCliPlayerSet(5, PLAYER_AGENT, player, u"Hero");
    CharCliSetLocalPlayerId(5);
    IAgent::CreateFields fields = AgTestKit::Standing(PLAYER_AGENT, CHAR_AGENT_DEF, 100, 100);
    fields.defData = 0x30000005;
    if (!s_scene.kit->Create(fields)) _exit(3);
    s_scene.kit->Deliver();
    if (CharCliAgentGetControlled() != PLAYER_AGENT) _exit(3);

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
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    if (!device) _exit(3);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, WIDTH);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, HEIGHT);
    if (!GrDeviceSetMode(device, GR_MODE_WINDOWED) || !GrDeviceValidate(device)) _exit(3);
    FrameInitialize(device);
    HandleClose(device);
    MakeWorld();
    // The window with the backpack open (its preference is 0: the backpack's slot + 1 is what a new window reads
    // when none is stored, and without preferences it reads 0, so it is opened here).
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
    s_scene.shot = FrameCreate(0, 0, 0, ShotProc, 0, nullptr);
    FrameSetMouseFlags(s_scene.shot, 0, 0xFFFFFFFF);
    FrameRegisterMsg(s_scene.shot, FRAME_MSG_RENDER_DONE);
}

void WriteContent() {
    // Slot backgrounds: 20 cells of 52 x 64, each its own colour.
    WindowProbeWriteArt(157728, {512, 256}, {52, 64},
                        {0xFF603020, 0xFF306020, 0xFF203060, 0xFF606020, 0xFF602060, 0xFF206060, 0xFF804040,
                         0xFF408040, 0xFF404080, 0xFF808040, 0xFF804080, 0xFF408080, 0xFFA06040, 0xFF40A060,
                         0xFF6040A0, 0xFFA0A060, 0xFFA060A0, 0xFF60A0A0, 0xFFC08060, 0xFF60C080});
    // The item image: frame and overlay cells, digits and badges, key labels; the items' icon.
    WindowProbeWriteArt(108152, {128, 128}, {52, 64}, {0xFFB0B0B0, 0xFF000000, 0xFF40C0FF, 0xFFFF40C0});
    WindowProbeWriteArt(108154, {128, 128}, {52, 64}, {0x00000000, 0x80FFFF00, 0xA0000000, 0x80FF00FF});
    WindowProbeWriteArt(107278, {128, 64}, {20, 20}, {0xFFFFFFFF, 0xFFFF8000});
    WindowProbeWriteArt(337391, {32, 32}, {32, 32}, {0xFF00FF80});
    WindowProbeWriteArt(143031, {128, 128}, {24, 24}, {0xFFFFFFFF});
    WindowProbeWriteArt(ICON_FILE, {64, 64}, {64, 64}, {0xFFC06000});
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
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    // The art arrives over some frames: the pictures are taken once two shots ten frames apart agree.
    std::vector<uint32_t> last;
    unsigned frames = 0;
    bool steady = WaitUntil([&] {
        EventScheduler(TimeGetMsReal(), FrameInput::TEST_WORKER);
        if (s_scene.taken) {
            s_scene.taken = false;
            if (s_scene.pixels == last && frames > 30) return true;
            last = s_scene.pixels;
        }
        if (s_scene.shot && ++frames % 10 == 0) s_scene.armed = true;
        return false;
    });
    if (!steady) _exit(4);
    for (const Shot& shot : kShots)
        GrTestExpectGolden(UI_GOLDEN_DIR, shot.name, Crop(s_scene.pixels, shot), shot.width, shot.height);
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

} // namespace inv_x11_test

TEST(InvX11, WindowPaneAndMenuUnderXvfb) {
    XvfbRunChild("VANDREL_INV_XVFB", inv_x11_test::Run);
}
