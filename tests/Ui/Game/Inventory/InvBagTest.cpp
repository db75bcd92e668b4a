// The bag panel on the window probe, its bags and items sent by the game server through the real connection: the
// grid's measure and layout, what a double click on each kind of item does, placing with and without a split, the
// panel following its bag, and hostile input.
#include "Ui/Game/Inventory/InvBag.h"

#include <optional>

#include "AgentView/AvSoundRecorder.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTextureLocal.h"
#include "Support/UiMsgRecorder.h"
#include "Trade/Cli/TradeCli.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Inventory/InvEquipment.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/WindowProbe.h"

namespace inv_bag_test {

using Lines = std::vector<std::string>;
using Record = UiMsgRecorder::Record;

constexpr uint32_t INV = 1, HERO_INV = 2;
constexpr AgentId PLAYER_AGENT = 12, HERO_AGENT = 13;
// Carried bags 0-4 and their bag items: 17, 10, 12, 20 and no positions.
constexpr uint32_t PACK = 5, BAG_1 = 6, BAG_2 = 7, BAG_3 = 8, BAG_4 = 9;
constexpr uint32_t PACK_ITEM = 10, BAG_1_ITEM = 11, BAG_2_ITEM = 12, BAG_3_ITEM = 13, BAG_4_ITEM = 14;
// The backpack's items, by what a double click does with them.
constexpr uint32_t POTION = 20, TOOL_AT_ONCE = 21, SALVAGE_KIT = 22, DYE = 23, FOCUS = 24, KIT = 25, SPECIAL_KIT = 26;
constexpr uint32_t SWORD = 27, LOOSE_BAG = 28, MATERIAL = 29, NO_KIND_TOOL = 30, STACK = 31;
constexpr uint32_t USABLE = 0x1000000;
constexpr unsigned TYPE_SWORD = 2, TYPE_MATERIAL = 11, TYPE_POTION = 9, TYPE_DYE = 10, TYPE_TOOL = 29;
constexpr uint32_t SOUND_TOOL = 91621, SOUND_DYE = 91633;

// What a slot is told to start: the drag type and the archive file of the cursor picture (0: none).
std::vector<std::string> s_uses;
unsigned UseWatchProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == INV_SLOT_MSG_BEGIN_USE) {
        const InvSlotUse& use = *(const InvSlotUse*)data;
        uint32_t file = 0;
        if (IGrTexture* texture = IGrTextureResolve(use.cursor); texture && texture->m_data->m_file)
            file = FileIdFromPath(texture->m_data->m_file->m_name);
        s_uses.push_back(std::to_string(FrameGetChildCode(hdr->frameId) - INV_BAG_FIRST_SLOT) + " type " +
                         std::to_string(use.dragType) + " art " + std::to_string(file));
    }
    return FrameDefProc(hdr, data, result);
}

class InvBagTest : public WindowProbe {
protected:
    InvBagTest() {
        NoteWords(INV_BAG_NOTIFY_DRAG_ENDED, NOTE_NONE);
        Inside([&] {
            m_broadcasts.emplace(m_owner, std::initializer_list<std::pair<unsigned, unsigned>>{
                                              {UI_MSG_BAG_SLOT_COMMAND, 4}, {UI_MSG_ITEM_USE_ON_AGENT, 2}});
        });
        s_uses.clear();
    }

    std::vector<PeerStep> Inventory() {
        auto item = [&](uint32_t id, unsigned type, uint32_t flags = 0, std::vector<uint32_t> code = {},
                        unsigned quantity = 1) {
            return m_world.Item(id, type, flags, code, ITEM_FORMULA_NONE, quantity);
        };
        auto kind = [](unsigned toolKind) {
            return std::vector<uint32_t>{GameWorld::Modifier(ITEM_MOD_USE_KIND, toolKind)};
        };
        std::vector<PeerStep> steps = {GameWorld::Inventory(INV)};
        const uint32_t bags[5][3] = {{PACK, PACK_ITEM, 17},
                                     {BAG_1, BAG_1_ITEM, 10},
                                     {BAG_2, BAG_2_ITEM, 12},
                                     {BAG_3, BAG_3_ITEM, 20},
                                     {BAG_4, BAG_4_ITEM, 0}};
        for (unsigned slot = 0; slot < 5; ++slot) {
            steps.push_back(item(bags[slot][1], ITEM_TYPE_BAG));
            steps.push_back(
                GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, slot, bags[slot][0], bags[slot][2], bags[slot][1]));
        }
        for (PeerStep step : {item(POTION, TYPE_POTION, USABLE), item(TOOL_AT_ONCE, TYPE_TOOL, USABLE, kind(7)),
                              item(SALVAGE_KIT, TYPE_TOOL, USABLE, kind(3)), item(DYE, TYPE_DYE, USABLE),
                              item(FOCUS, ITEM_TYPE_UPGRADE, USABLE), item(KIT, TYPE_TOOL, USABLE, kind(4)),
                              item(SPECIAL_KIT, TYPE_TOOL, USABLE, kind(1)), item(SWORD, TYPE_SWORD),
                              item(LOOSE_BAG, ITEM_TYPE_BAG), item(MATERIAL, TYPE_MATERIAL),
                              item(NO_KIND_TOOL, TYPE_TOOL, USABLE), item(STACK, TYPE_MATERIAL, 0, {}, 5)})
            steps.push_back(step);
        unsigned position = 0;
        for (uint32_t id : {POTION, TOOL_AT_ONCE, SALVAGE_KIT, DYE, FOCUS, KIT, SPECIAL_KIT, SWORD, LOOSE_BAG, MATERIAL,
                            NO_KIND_TOOL, STACK})
            steps.push_back(GameWorld::Put(INV, id, PACK, position++));
        return steps;
    }
    std::vector<PeerStep> WithCharacters() {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerStep> inventory = Inventory();
        steps.insert(steps.end(), inventory.begin(), inventory.end());
        steps.push_back(GameWorld::Inventory(HERO_INV, false));
        for (PeerStep step : GameWorld::Hero(1, HERO_AGENT, HERO_INV))
            steps.push_back(step);
        return steps;
    }
    // A panel at its preferred size.
    FrameId Panel(unsigned bagSlot, unsigned style = INV_BAG_STYLE_NO_TITLE, Vec2 at = {100, 50}) {
        FrameId panel = 0;
        Inside([&] {
            panel = FrameCreate(m_owner, style, bagSlot, InvBagProc, bagSlot, nullptr);
            FrameSetRect(panel, at, FrameGetPreferredSize(panel));
            FrameLayoutPass();
        });
        return panel;
    }
    FrameId SlotOf(FrameId panel, unsigned position) { return Child(panel, position + INV_BAG_FIRST_SLOT).id; }
    void DoubleClick(FrameId panel, unsigned position) {
        MouseMsg(SlotOf(panel, position), FRAME_MSG_MOUSE_DOWN, {5, 5}, FRAME_BUTTON_LEFT, 1);
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    std::optional<UiMsgRecorder> m_broadcasts;
};

// The preferred size by the width offered and the bags before a continuous panel, and where the cells lie.
TEST_F(InvBagTest, MeasureAndLayout) {
    ASSERT_TRUE(m_world.Start({{Inventory(), {}}})) << m_world.Error();
    struct Case {
        const char* what;
        unsigned bagSlot, style;
        float offered;
        Vec2 size;
        std::vector<Vec2> firstCells;
    };
    const unsigned NO_TITLE = INV_BAG_STYLE_NO_TITLE;
    const Case cases[] = {
        {"12 positions offered 300", 2, NO_TITLE | INV_BAG_STYLE_WIDE, 300, {293, 106}, {{4, 54}, {45, 54}}},
        {"12 positions, 5 columns", 2, NO_TITLE, 300, {211, 156}, {{4, 104}, {45, 104}, {86, 104}}},
        {"20 positions", 3, NO_TITLE, 0, {211, 206}, {{4, 154}}},
        {"no positions", 4, NO_TITLE, 0, {211, 1}, {}},
        {"wide but narrow", 3, NO_TITLE | INV_BAG_STYLE_WIDE, 240, {211, 206}, {{4, 154}}},
        {"after 17 positions",
         1,
         NO_TITLE | INV_BAG_STYLE_CONTINUOUS,
         0,
         {211, 100},
         {{86, 100}, {127, 100}, {168, 100}, {4, 50}}},
        {"after nothing", 0, NO_TITLE | INV_BAG_STYLE_CONTINUOUS, 0, {211, 200}, {{4, 150}}},
        {"with its title strip", 3, 0, 0, {211, 226}, {{4, 154}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameId panel = 0;
        Vec2 size = {};
        Inside([&] {
            panel = FrameCreate(m_owner, c.style, c.bagSlot, InvBagProc, c.bagSlot, nullptr);
            size = FrameGetPreferredSizeWithin(panel, {c.offered, 0});
            FrameSetRect(panel, {100, 50}, size);
            FrameLayoutPass();
        });
        EXPECT_EQ(size.x, c.size.x);
        EXPECT_EQ(size.y, c.size.y);
        for (size_t i = 0; i < c.firstCells.size(); ++i) {
            ChildState cell = Child(panel, (unsigned)i + INV_BAG_FIRST_SLOT);
            EXPECT_EQ(cell.position.x, c.firstCells[i].x) << i;
            EXPECT_EQ(cell.position.y, c.firstCells[i].y) << i;
            EXPECT_EQ(cell.size.x, 39);
            EXPECT_EQ(cell.size.y, 48);
        }
        Inside([&] { FrameDestroy(panel); });
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A double click by what the item is: used at once, a use-on-target drag from its slot (with its cursor picture and
// sound), equipped on the character the equipment pane shows, a bag put in the first free bag slot, or nothing.
TEST_F(InvBagTest, DoubleClick) {
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_world.Start({{WithCharacters(), {126, 126, 107}}})) << m_world.Error();
    FrameId panel = Panel(0);
    for (unsigned position = 0; position < 12; ++position)
        Inside([&] { FrameAddClass(SlotOf(panel, position), UseWatchProc, 0); });
    struct Case {
        const char* what;
        unsigned position;
        std::string use; // what the slot is told to start, "" for nothing
        std::vector<uint32_t> sounds;
    };
    const Case cases[] = {
        {"usable at once", 0, "", {}},
        {"tool used at once", 1, "", {}},
        {"salvage kit", 2, "2 type 14 art 0", {SOUND_TOOL}},
        {"dye", 3, "3 type 12 art 9079", {SOUND_DYE}},
        {"upgrade component", 4, "4 type 11 art 111825", {}},
        {"kit", 5, "5 type 13 art 111825", {SOUND_TOOL}},
        {"kit of kind 1", 6, "6 type 13 art 152353", {SOUND_TOOL}},
        {"bag", 8, "", {}},
        {"plain material", 9, "", {}},
        {"tool of no kind", 10, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sounds.played.clear();
        DoubleClick(panel, c.position);
        EXPECT_EQ(s_uses, c.use.empty() ? Lines{} : Lines{c.use});
        EXPECT_EQ(sounds.Files(), c.sounds);
        s_uses.clear();
        Inside([] {
            if (FrameIsDragging()) FrameDragSourceCancel();
        });
    }
    EXPECT_EQ(ErrorLines({u"InvBag"}), std::vector<std::u16string>{u"InvBag: tool of no kind 30"});
    // Equipment goes to the controlled character, or to the hero an equipment pane shows.
    DoubleClick(panel, 7);
    FrameId pane = Open(InvEquipmentProc, 0, {600, 50}, {293, 292}, 7);
    Send(pane, INV_EQUIPMENT_MSG_SHOW_AGENT, (void*)(uintptr_t)HERO_AGENT);
    DoubleClick(panel, 7);
    EXPECT_EQ(m_broadcasts->Of(UI_MSG_ITEM_USE_ON_AGENT),
              (std::vector<Record>{{UI_MSG_ITEM_USE_ON_AGENT, {SWORD, PLAYER_AGENT}},
                                   {UI_MSG_ITEM_USE_ON_AGENT, {SWORD, HERO_AGENT}}}));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 3u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({POTION}));
    EXPECT_EQ(sent[1].fields, PeerWords({TOOL_AT_ONCE}));
    EXPECT_EQ(sent[2].fields, PeerWords({LOOSE_BAG, 0}));
}

// Equipment double-clicked without a controlled character still goes out, to no agent: who equips it decides.
TEST_F(InvBagTest, EquipWithoutCharacterIsBroadcast) {
    ASSERT_TRUE(m_world.Start({{Inventory(), {}}})) << m_world.Error();
    DoubleClick(Panel(0), 7);
    EXPECT_EQ(m_broadcasts->Of(UI_MSG_ITEM_USE_ON_AGENT),
              (std::vector<Record>{{UI_MSG_ITEM_USE_ON_AGENT, {SWORD, 0}}}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A drop places the item at its position, asking for a split only when the stack has more than one; the owner's
// message puts an item at the first free position.
TEST_F(InvBagTest, PlacingAndSplitting) {
    ASSERT_TRUE(m_world.Start({{Inventory(), {}}})) << m_world.Error();
    FrameId panel = Panel(3);
    Drop(SlotOf(panel, 4), DRAG_TYPE_ITEM, (const void*)(uintptr_t)MATERIAL, DROP_EFFECT_PLACE, KEY_MOD_SHIFT);
    Drop(SlotOf(panel, 5), DRAG_TYPE_ITEM, (const void*)(uintptr_t)STACK, DROP_EFFECT_PLACE, KEY_MOD_SHIFT);
    Drop(SlotOf(panel, 6), DRAG_TYPE_ITEM, (const void*)(uintptr_t)STACK, DROP_EFFECT_PLACE);
    const InvSlotPlace put = {STACK, 1};
    Send(panel, INV_BAG_MSG_PUT, &put);
    EXPECT_EQ(m_broadcasts->Of(UI_MSG_BAG_SLOT_COMMAND),
              (std::vector<Record>{{UI_MSG_BAG_SLOT_COMMAND, {MATERIAL, 3, 4, 0}},
                                   {UI_MSG_BAG_SLOT_COMMAND, {STACK, 3, 5, 1}},
                                   {UI_MSG_BAG_SLOT_COMMAND, {STACK, 3, 6, 0}},
                                   {UI_MSG_BAG_SLOT_COMMAND, {STACK, 3, 255, 1}}}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The panel follows its bag: an item put in it, a new size, trade offers; it goes when its bag is swapped away, and
// messages of another inventory leave it alone.
TEST_F(InvBagTest, FollowsItsBag) {
    std::vector<PeerStep> moves = {GameWorld::Remove(INV, MATERIAL), GameWorld::Put(INV, MATERIAL, BAG_3, 19),
                                   PeerSend(328, PeerWords({INV, BAG_3, 22}))};
    std::vector<PeerStep> swap = {PeerSend(331, PeerWords({INV, 1, 3}))};
    ASSERT_TRUE(m_world.Start({{Inventory(), {}}, {moves, {}}, {swap, {}}})) << m_world.Error();
    FrameId panel = Panel(3);
    Panel(2, INV_BAG_STYLE_NO_TITLE, {400, 50});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Notes(), Lines{"3 8"});
    FrameId slot = SlotOf(panel, 19);
    EXPECT_EQ(Ask<uint32_t>(slot, GM_CTL_ITEM_IMAGE_MSG_GET_ITEM), MATERIAL);
    EXPECT_TRUE(SlotOf(panel, 21));
    EXPECT_FALSE(SlotOf(panel, 22));
    Watch(slot, {INV_SLOT_MSG_SET_TRADED});
    Broadcast(UI_MSG_TRADE_ITEM_OFFERED, {MATERIAL});
    Broadcast(UI_MSG_TRADE_ITEM_WITHDRAWN, {MATERIAL});
    EXPECT_EQ(Watched(), (Lines{"21 97 1", "21 97 0"}));
    Broadcast(UI_MSG_BAG_REMOVED, {HERO_INV, 3});
    EXPECT_TRUE(Child(m_owner, 3).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(Child(m_owner, 3).id);
    EXPECT_TRUE(Child(m_owner, 2).id);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A position at or past the panel's positions is refused with one log line, and the panel reads its bag again; the
// server's own message of that kind stops at the item client.
TEST_F(InvBagTest, HostileInput) {
    constexpr uint32_t STRAY = 40;
    std::vector<PeerStep> hostile = {m_world.Item(STRAY, TYPE_MATERIAL), GameWorld::Put(INV, STRAY, BAG_3, 20)};
    ASSERT_TRUE(m_world.Start({{Inventory(), {}}, {hostile, {}}})) << m_world.Error();
    FrameId panel = Panel(3);
    Broadcast(UI_MSG_BAG_ITEM_ADDED, {INV, MATERIAL, 3, 20});
    Broadcast(UI_MSG_BAG_ITEM_REMOVED, {INV, MATERIAL, 3, 25});
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(ErrorLines({u"InvBag", u"Item"}),
              (std::vector<std::u16string>{
                  u"InvBag: item added past the bag's end 20", u"InvBag: item removed past the bag's end 25",
                  u"Item: message 317: ItemCliPutItem: !bagParent->GetItem(slot) refused (40, 20)"}));
    EXPECT_FALSE(SlotOf(panel, 20));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace inv_bag_test
