// The equipment pane on the window probe, the controlled character, a hero and the player's guild sent by the game
// server through the real connection: the slots of the player and of a hero, the guild cape, the visibility menus and
// what choosing in them sends, equip drops, and the equipment-set options window on the client's preferences.
#include "Ui/Game/Inventory/InvEquipment.h"

#include <map>
#include <optional>
#include <sstream>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/WindowProbe.h"

namespace inv_equipment_test {

using Lines = std::vector<std::string>;
using Record = UiMsgRecorder::Record;

constexpr uint32_t INV = 1, HERO_INV = 2, GUILD = 40;
constexpr AgentId PLAYER_AGENT = 12, HERO_AGENT = 13;
constexpr uint32_t PACK = 5, EQUIP = 6, HERO_EQUIP = 7, PACK_ITEM = 10;
constexpr uint32_t STAFF = 20, FOCUS = 21, ARMOR = 22, HERO_ARMOR = 23, SWORD = 24;
constexpr unsigned TYPE_SWORD = 2, TYPE_ARMOR = 7, TYPE_STAFF = 35, TYPE_FOCUS = 12;
constexpr uint32_t TWO_HANDED = 1u << 21;
constexpr unsigned SLOT_PRIMARY = 3, SLOT_SECONDARY = 4, SLOT_CHEST = 5, SLOT_LEGS = 6, SLOT_HELM = 7;

class InvEquipmentTest : public WindowProbe {
protected:
    InvEquipmentTest() {
        Inside([&] {
            m_broadcasts.emplace(m_owner,
                                 std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_ITEM_USE_ON_AGENT, 2}});
        });
    }

    std::vector<PeerStep> World(bool pvp = false) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT, pvp);
        auto add = [&](std::vector<PeerStep> more) { steps.insert(steps.end(), more.begin(), more.end()); };
        add({GameWorld::Inventory(INV), m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
             GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM),
             GameWorld::Bag(INV, ITEM_BAG_KIND_EQUIP, 0, EQUIP, ITEM_EQUIP_SLOTS),
             m_world.Item(STAFF, TYPE_STAFF, TWO_HANDED), m_world.Item(FOCUS, TYPE_FOCUS),
             m_world.Item(ARMOR, TYPE_ARMOR), m_world.Item(SWORD, TYPE_SWORD), GameWorld::Put(INV, STAFF, EQUIP, 0),
             GameWorld::Put(INV, FOCUS, EQUIP, 1), GameWorld::Put(INV, ARMOR, EQUIP, 2),
             GameWorld::Put(INV, SWORD, PACK, 0)});
        add({GameWorld::Inventory(HERO_INV, false), GameWorld::Bag(HERO_INV, ITEM_BAG_KIND_EQUIP, 0, HERO_EQUIP, 9),
             m_world.Item(HERO_ARMOR, TYPE_ARMOR), GameWorld::Put(HERO_INV, HERO_ARMOR, HERO_EQUIP, 2)});
        add(GameWorld::Hero(1, HERO_AGENT, HERO_INV));
        return steps;
    }
    FrameId Pane(uint32_t agent) {
        FrameId pane = Open(InvEquipmentProc, 0, {100, 100}, {293, 292}, 7);
        for (unsigned code = 0; code <= 20; ++code)
            if (FrameId child = Child(pane, code).id)
                Watch(child, {INV_SLOT_MSG_SET_FLAGS, INV_SLOT_MSG_SET_BACKGROUND});
        Watched();
        Send(pane, INV_EQUIPMENT_MSG_SHOW_AGENT, (void*)(uintptr_t)agent);
        Step();
        return pane;
    }
    // The last flags and background each slot was given, as "<flags> <background>" by child code.
    std::map<unsigned, std::string> Slots() {
        std::map<unsigned, std::pair<uint32_t, uint32_t>> last;
        for (const std::string& line : Watched()) {
            std::istringstream words(line);
            unsigned code, msgId;
            uint32_t word;
            words >> code >> msgId >> word;
            (msgId == INV_SLOT_MSG_SET_FLAGS ? last[code].first : last[code].second) = word;
        }
        std::map<unsigned, std::string> slots;
        for (const auto& [code, values] : last) {
            std::ostringstream text;
            text << std::hex << "0x" << values.first << " " << std::dec << values.second;
            slots[code] = text.str();
        }
        return slots;
    }
    // The button of a visibility menu, and its list's entries as "<value> <text>".
    FrameId MenuButton(FrameId pane, unsigned menu) {
        FrameId dropMenu = Child(Child(pane, INV_EQUIPMENT_CHILD_VISIBILITY_FIRST + menu).id, 0).id;
        return Child(dropMenu, 0).id;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    std::optional<UiMsgRecorder> m_broadcasts;
};

// The player's slots: the hands marked, the off hand under a two-handed weapon dimmed, empty slots with their
// pictures; a hero's armour locked, its costumes, cape, gold and options hidden.
TEST_F(InvEquipmentTest, SlotsOfThePlayerAndOfAHero) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId pane = Pane(PLAYER_AGENT);
    std::map<unsigned, std::string> slots = Slots();
    EXPECT_EQ(slots[SLOT_PRIMARY], "0x80 16");
    EXPECT_EQ(slots[SLOT_SECONDARY], "0x88 16");
    EXPECT_EQ(slots[SLOT_CHEST], "0x0 16");
    EXPECT_EQ(slots[SLOT_HELM], "0x0 0");
    EXPECT_TRUE(Child(pane, INV_EQUIPMENT_CHILD_GOLD).shown);
    EXPECT_TRUE(Child(pane, INV_EQUIPMENT_CHILD_SLOT_FIRST + 7).shown);

    Send(pane, INV_EQUIPMENT_MSG_SHOW_AGENT, (void*)(uintptr_t)HERO_AGENT);
    Step();
    slots = Slots();
    EXPECT_EQ(slots[SLOT_PRIMARY], "0x80 6");
    EXPECT_EQ(slots[SLOT_CHEST], "0x100 16");
    EXPECT_EQ(slots[SLOT_LEGS], "0x100 3");
    for (unsigned code : {13u, 1u, 15u, 10u, 11u, 17u, 18u}) // gold, options, cape, costumes and their menus
        EXPECT_FALSE(Child(pane, code).shown) << code;
    // Its armour can be neither lifted nor replaced; its hands can.
    EXPECT_EQ(DragQuery(Child(pane, SLOT_CHEST).id, DRAG_TYPE_ITEM, (const void*)(uintptr_t)ARMOR), 0u);
    EXPECT_EQ(DragQuery(Child(pane, SLOT_PRIMARY).id, DRAG_TYPE_ITEM, (const void*)(uintptr_t)SWORD),
              DROP_EFFECT_EQUIP);
    // The frames a form finds by name.
    EXPECT_EQ(Named(pane, u"ChestArmor").id, Child(pane, SLOT_CHEST).id);
    EXPECT_EQ(Named(pane, u"SaveLoad").id, Child(pane, INV_EQUIPMENT_CHILD_TEMPLATES).id);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The cape follows the player's guild: below status 20 no guild cape and no menu, from 20 on both.
TEST_F(InvEquipmentTest, GuildCape) {
    std::vector<PeerStep> steps = World();
    for (PeerStep step : GameWorld::Guild(GUILD, 19))
        steps.push_back(step);
    ASSERT_TRUE(m_world.Start({{steps, {}}, {{GameWorld::GuildStatus(GUILD, 20)}, {}}})) << m_world.Error();
    FrameId pane = Pane(PLAYER_AGENT);
    FrameId cape = Child(pane, INV_EQUIPMENT_CHILD_CAPE).id;
    EXPECT_EQ(Slots()[INV_EQUIPMENT_CHILD_CAPE], "0x0 17");
    EXPECT_EQ(Tip(cape), "805");
    EXPECT_FALSE(Child(pane, INV_EQUIPMENT_CHILD_VISIBILITY_FIRST).shown);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Slots()[INV_EQUIPMENT_CHILD_CAPE].substr(4), "18");
    EXPECT_EQ(Tip(cape), "804");
    EXPECT_TRUE(Child(pane, INV_EQUIPMENT_CHILD_VISIBILITY_FIRST).shown);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The menus show the option the display flags choose, in their tooltips too; choosing another asks the server for
// the flags; an equipment drop asks the in-game view to equip the character shown, unless the item is worn there.
TEST_F(InvEquipmentTest, MenusAndEquipDrops) {
    std::vector<PeerStep> steps = World();
    for (PeerStep step : GameWorld::Guild(GUILD, 20))
        steps.push_back(step);
    std::vector<PeerStep> flags = {GameWorld::DisplayFlags(0xFF, 0x31)};
    ASSERT_TRUE(m_world.Start({{steps, {}}, {flags, {87}}})) << m_world.Error();
    FrameId pane = Pane(PLAYER_AGENT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Tip(MenuButton(pane, 0)), "810(10:[813])");
    EXPECT_EQ(Tip(MenuButton(pane, 2)), "89052(10:[89054])");
    EXPECT_EQ(Tip(MenuButton(pane, 1)), "811(10:[816])");
    FrameId helm = MenuButton(pane, 1);
    Press(helm, {10, 10});
    Release(helm, {10, 10});
    FrameId list = Child(Child(Child(pane, INV_EQUIPMENT_CHILD_VISIBILITY_FIRST + 1).id, 0).id, CTL_LIST_ENTRIES).id;
    ASSERT_TRUE(list);
    Lines entries;
    FrameId fourth = 0;
    Inside([&] {
        for (FrameId item = FrameGetRelative(list, FRAME_REL_CHILD_FIRST, 0); item;
             item = FrameGetRelative(list, FRAME_REL_CHILD_NEXT, item)) {
            entries.push_back(std::to_string(FrameGetUserData(item)));
            if (FrameGetUserData(item) == 4) fourth = item;
        }
    });
    EXPECT_EQ(entries, (Lines{"0", "2", "4", "3"}));
    EXPECT_EQ(CodedText(Child(fourth, 1).id, CTL_TEXT_MSG_GET_CODED), "814");
    Press(fourth, {5, 5});
    Release(fourth, {5, 5});

    Drop(Child(pane, SLOT_PRIMARY).id, DRAG_TYPE_ITEM, (const void*)(uintptr_t)SWORD, DROP_EFFECT_EQUIP);
    Drop(Child(pane, SLOT_CHEST).id, DRAG_TYPE_ITEM, (const void*)(uintptr_t)ARMOR, DROP_EFFECT_EQUIP);
    EXPECT_EQ(m_broadcasts->records, (std::vector<Record>{{UI_MSG_ITEM_USE_ON_AGENT, {SWORD, PLAYER_AGENT}}}));
    uint32_t target = 0;
    Inside([&] { FrameBroadcastMsg(UI_MSG_EQUIP_TARGET_QUERY, nullptr, &target); });
    EXPECT_EQ(target, PLAYER_AGENT);
    // The options button is told to the inventory window.
    FrameId options = Child(pane, INV_EQUIPMENT_CHILD_EQUIP_SETS).id;
    Press(options, {10, 10});
    Release(options, {10, 10});
    EXPECT_EQ(Notes(), Lines{"7 7"});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({0x8, 0xC}));
}

// The equipment-set options: each check box shows its preference and stores a change.
TEST_F(InvEquipmentTest, EquipSetOptions) {
    UsePrefs();
    Inside([] {
        for (unsigned set = 0; set < 4; ++set)
            PrefSetFlag(13 + set, set % 2);
    });
    FrameId window = Open(InvEquipSetProc, 0, {100, 100}, {220, 148});
    std::vector<FrameId> boxes;
    for (unsigned box = 1; box <= 4; ++box)
        boxes.push_back(Child(window, box).id);
    Inside([&] {
        for (unsigned set = 0; set < 4; ++set)
            EXPECT_EQ(CtlBtnGetChecked(boxes[set]), (int)(set % 2)) << set;
    });
    for (FrameId box : {boxes[2], boxes[1]}) {
        Press(box, {5, 5});
        Release(box, {5, 5});
    }
    Inside([] {
        EXPECT_EQ(PrefGetFlag(15), 1u);
        EXPECT_EQ(PrefGetFlag(14), 0u);
    });
    EXPECT_EQ(CodedText(Child(window, 0).id, CTL_TEXT_MSG_GET_CODED), "1162");
}

} // namespace inv_equipment_test
