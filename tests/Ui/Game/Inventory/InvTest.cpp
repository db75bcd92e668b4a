// The inventory window on the window probe, which plays its host, over the client's own preferences, with the
// controlled character and its bags sent by the game server through the real connection: opening bags by
// preference, message, key and drag, what the bag bar does with drops, the trash can, and hostile input.
#include "Ui/Game/Inventory/Inv.h"

#include <optional>

#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/WindowProbe.h"

namespace inv_test {

using Lines = std::vector<std::string>;
using Record = UiMsgRecorder::Record;

constexpr unsigned WINDOW = 36; // the floating window of row 17
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t INV = 1;
// Bags in carried slots 0 to 4 (slot 2 may stay free), storage slot 8 and the equipment bag, and their items.
constexpr uint32_t PACK = 5, BAG_1 = 6, BAG_3 = 7, BAG_4 = 8, STORAGE = 9, EQUIP = 10, BAG_2 = 11;
constexpr uint32_t PACK_ITEM = 20, BAG_1_ITEM = 21, BAG_3_ITEM = 22, BAG_4_ITEM = 23, STORAGE_ITEM = 24;
constexpr uint32_t BAG_2_ITEM = 26;
constexpr uint32_t HOLDER = 25; // the item that provides the equipment bag: no bag slot, yet it holds items
// Items: an empty bag lying in the backpack, a worn sword, a stack and a gem in the backpack, a gem in bag 1.
constexpr uint32_t LOOSE_BAG = 30, SWORD = 31, STACK = 32, GEM = 33, BAG_1_GEM = 34;
constexpr unsigned TYPE_SWORD = 2, TYPE_GEM = 11;
constexpr unsigned PREF_VALUE_INVENTORY_BAG = 9;
constexpr uint32_t OS_KEY_K = 75;
constexpr uint32_t SCAN_K = 0x25;

class InvTest : public WindowProbe {
protected:
    InvTest() {
        UsePrefs();
        NoteWords(INVENTORY_NOTIFY_BAG_OPENED, NOTE_WORD);
        Inside([&] {
            m_broadcasts.emplace(m_owner,
                                 std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_BAG_SLOT_COMMAND, 4}});
        });
    }

    std::vector<PeerStep> World(bool bag2 = false) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        auto item = [&](uint32_t id, unsigned type, unsigned quantity = 1) {
            return m_world.Item(id, type, 0, {}, ITEM_FORMULA_NONE, quantity);
        };
        std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            item(PACK_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM),
            item(BAG_1_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 1, BAG_1, 5, BAG_1_ITEM),
            item(BAG_3_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 3, BAG_3, 20, BAG_3_ITEM),
            item(BAG_4_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 4, BAG_4, 4, BAG_4_ITEM),
            item(STORAGE_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_STORAGE, 8, STORAGE, 20, STORAGE_ITEM),
            item(HOLDER, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_EQUIP, 0, EQUIP, ITEM_EQUIP_SLOTS, HOLDER),
            item(LOOSE_BAG, ITEM_TYPE_BAG),
            item(SWORD, TYPE_SWORD),
            item(STACK, TYPE_GEM, 7),
            item(GEM, TYPE_GEM),
            item(BAG_1_GEM, TYPE_GEM),
            GameWorld::Put(INV, LOOSE_BAG, PACK, 0),
            GameWorld::Put(INV, STACK, PACK, 1),
            GameWorld::Put(INV, GEM, PACK, 2),
            GameWorld::Put(INV, HOLDER, PACK, 3),
            GameWorld::Put(INV, SWORD, EQUIP, 0),
            GameWorld::Put(INV, BAG_1_GEM, BAG_1, 0),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        if (bag2) {
            steps.push_back(item(BAG_2_ITEM, ITEM_TYPE_BAG));
            steps.push_back(GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 2, BAG_2, 5, BAG_2_ITEM));
        }
        return steps;
    }
    // The window at its preferred size; mode 1 for the combined window's copy.
    FrameId Window(uint32_t mode = 0) {
        FrameId window = 0;
        m_mode = mode;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, InventoryProc, mode ? (uintptr_t)&m_mode : 0, nullptr);
            FrameSetRect(window, {20, 10}, {300, 480});
            FrameLayoutPass();
        });
        return window;
    }
    FrameId Button(FrameId window, unsigned bagSlot) {
        return Child(Child(window, INVENTORY_CHILD_BAGS).id, bagSlot).id;
    }
    FrameId Trash(FrameId window) { return Child(Child(window, INVENTORY_CHILD_BAGS).id, INV_BAGS_CHILD_TRASH).id; }
    FrameId PanelSlot(FrameId window, unsigned bagSlot, unsigned position) {
        return Child(Child(window, bagSlot).id, position + INV_BAG_FIRST_SLOT).id;
    }
    // The open panels, by bag slot: "<slot>" when shown, "<slot> hidden" when not.
    Lines Panels(FrameId window) {
        Lines panels;
        for (unsigned bagSlot = 0; bagSlot <= 4; ++bagSlot)
            if (ChildState panel = Child(window, bagSlot); panel.id)
                panels.push_back(std::to_string(bagSlot) + (panel.shown ? "" : " hidden"));
        return panels;
    }
    uint32_t RememberedBag() {
        uint32_t value = 0;
        Inside([&] { value = PrefGetValue(PREF_VALUE_INVENTORY_BAG); });
        return value;
    }
    void PressK() {
        KeyDown(SCAN_K);
        KeyUp(SCAN_K);
        Step();
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    std::optional<UiMsgRecorder> m_broadcasts;
    uint32_t m_mode = 0;
};

// The remembered bag opens with the window; the host's toggle closes it and the preference stays; the bag keys and
// buttons open a bag (never close it) and tell the host, but not in the combined window's copy.
TEST_F(InvTest, OpeningBags) {
    ASSERT_TRUE(m_world.Start({{World(true), {}}})) << m_world.Error();
    Inside([] { PrefSetValue(PREF_VALUE_INVENTORY_BAG, 3); });
    FrameId window = Window();
    // The window asks whether the aggregate window holds the bags first.
    EXPECT_EQ(Panels(window), Lines{"2"});
    EXPECT_EQ(Notes(), (Lines{"36 9", "36 7 2"}));
    Send(window, INVENTORY_MSG_TOGGLE_BAG, (void*)2);
    EXPECT_EQ(Panels(window), Lines{});
    EXPECT_EQ(RememberedBag(), 3u);

    Inside([] {
        unsigned table[FRAME_KEY_REMAP_KEYS];
        FrameGetKeyRemapTable(FRAME_KEY_REMAP_KEYS, table);
        table[OS_KEY_K] = 178;
        FrameSetKeyRemapTable(FRAME_KEY_REMAP_KEYS, table);
    });
    PressK();
    PressK();
    EXPECT_EQ(Panels(window), Lines{"0"});
    EXPECT_EQ(Notes(), (Lines{"36 9", "36 8", "36 7 0", "36 8"}));
    EXPECT_EQ(RememberedBag(), 1u);
    // Buttons: bag 3 opens and tells the host; clicking it again keeps it; the equipment pack tells nothing.
    for (unsigned bagSlot : {3u, 3u, 4u}) {
        Press(Button(window, bagSlot), {10, 10});
        Release(Button(window, bagSlot), {10, 10});
    }
    EXPECT_EQ(Panels(window), Lines{"4"});
    EXPECT_EQ(Notes(), (Lines{"36 8", "36 7 3", "36 8", "36 7 4"}));
    // The bag bar shows the open bag and the key of bag 0.
    Watch(Button(window, 1), {INV_SLOT_MSG_SET_BACKGROUND});
    Send(window, INVENTORY_MSG_OPEN_BAG, (void*)1);
    EXPECT_EQ(Watched(), Lines{"1 92 13"});
    // The aggregate window takes bags 0-3: only the equipment pack stays, and its closing opens the remembered bag.
    Send(window, INVENTORY_MSG_AGGREGATE_OPENED, nullptr);
    EXPECT_EQ(Panels(window), Lines{"4"});
    Answer(INVENTORY_NOTIFY_AGGREGATE_QUERY, 1);
    Send(window, INVENTORY_MSG_OPEN_BAG, (void*)1);
    EXPECT_EQ(Panels(window), Lines{"4"});
    Answer(INVENTORY_NOTIFY_AGGREGATE_QUERY, 0);
    Send(window, INVENTORY_MSG_AGGREGATE_CLOSED, nullptr);
    EXPECT_EQ(Panels(window), Lines{"4"});
    Inside([&] { FrameDestroy(window); });
    Notes();

    FrameId copy = Window(1);
    PressK();
    Press(Button(copy, 0), {10, 10});
    Release(Button(copy, 0), {10, 10});
    EXPECT_EQ(Panels(copy), Lines{"4"});
    EXPECT_EQ(Notes(), (Lines{"36 9", "36 7 4"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// An item dragged from the open bag rests half a second on another bag's button: that bag opens and the panel the
// drag started from stays hidden until the drag ends. Dropped on the free button the empty bag goes there.
TEST_F(InvTest, DragOntoTheBar) {
    ASSERT_TRUE(m_world.Start({{World(), {107}}})) << m_world.Error();
    FrameId window = Window();
    EXPECT_EQ(Panels(window), Lines{"0"});
    FrameId bag = PanelSlot(window, 0, 0);
    Press(bag, {10, 10});
    MoveTo(bag, {10, 20});
    MoveTo(Button(window, 3), {20, 20});
    Run(0.5f);
    EXPECT_EQ(Panels(window), (Lines{"0 hidden", "3"}));
    MoveTo(Button(window, 2), {20, 20});
    Release(Button(window, 2), {20, 20});
    EXPECT_EQ(Panels(window), Lines{"3"});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({LOOSE_BAG, 3}));
}

// What a drop on a bag button asks for: a worn item is taken off into that bag, a placed bag moves (or swaps), other
// items go through the in-game view with a split only for a stack.
TEST_F(InvTest, BarDrops) {
    ASSERT_TRUE(m_world.Start({{World(), {79, 116, 125}}})) << m_world.Error();
    FrameId window = Window();
    Drop(Button(window, 3), DRAG_TYPE_ITEM, (const void*)(uintptr_t)SWORD, DROP_EFFECT_PLACE);
    Drop(Button(window, 2), DRAG_TYPE_BAG, (const void*)(uintptr_t)BAG_1_ITEM, DROP_EFFECT_PLACE);
    Drop(Button(window, 1), DRAG_TYPE_BAG, (const void*)(uintptr_t)BAG_4_ITEM, DROP_EFFECT_PLACE);
    Drop(Button(window, 4), DRAG_TYPE_ITEM, (const void*)(uintptr_t)STACK, DROP_EFFECT_PLACE, KEY_MOD_SHIFT);
    Drop(Button(window, 3), DRAG_TYPE_ITEM, (const void*)(uintptr_t)GEM, DROP_EFFECT_PLACE, KEY_MOD_SHIFT);
    Drop(Button(window, 1), DRAG_TYPE_BAG, (const void*)(uintptr_t)LOOSE_BAG, DROP_EFFECT_PLACE);
    EXPECT_EQ(m_broadcasts->records, (std::vector<Record>{{UI_MSG_BAG_SLOT_COMMAND, {STACK, 4, 255, 1}},
                                                          {UI_MSG_BAG_SLOT_COMMAND, {GEM, 3, 255, 0}},
                                                          {UI_MSG_BAG_SLOT_COMMAND, {LOOSE_BAG, 1, 255, 0}}}));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 3u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({0, BAG_3, 255}));
    EXPECT_EQ(sent[1].fields, PeerWords({1, 2}));
    // Position 255 + 1 fills the byte as 0: any position.
    EXPECT_EQ(sent[2].fields, PeerWords({BAG_4_ITEM, BAG_1, 0}));
}

// The trash takes an item or an empty bag other than the backpack and destroys it once the player confirms.
TEST_F(InvTest, Trash) {
    std::vector<PeerStep> gone = {GameWorld::Remove(INV, GEM)};
    ASSERT_TRUE(m_world.Start({{World(), {105}}, {gone, {}}})) << m_world.Error();
    FrameId window = Window();
    FrameId trash = Trash(window);
    EXPECT_EQ(DragQuery(trash, DRAG_TYPE_BAG, (const void*)(uintptr_t)PACK_ITEM), 0u);
    EXPECT_EQ(DragQuery(trash, DRAG_TYPE_BAG, (const void*)(uintptr_t)BAG_1_ITEM), 0u); // it holds a gem
    EXPECT_EQ(DragQuery(trash, DRAG_TYPE_BAG, (const void*)(uintptr_t)BAG_4_ITEM), DROP_EFFECT_DESTROY);
    EXPECT_EQ(DragQuery(trash, DRAG_TYPE_ITEM, (const void*)(uintptr_t)GEM), DROP_EFFECT_DESTROY);
    EXPECT_EQ(DragQuery(trash, 7, (const void*)(uintptr_t)GEM), 0u);
    Drop(trash, DRAG_TYPE_BAG, (const void*)(uintptr_t)BAG_4_ITEM, DROP_EFFECT_DESTROY);
    FrameId box = Child(trash, 0).id;
    ASSERT_TRUE(box);
    std::string name;
    Inside([&] { name = CodedTree(ItemCliGetName({BAG_4_ITEM, 255, 0})); });
    EXPECT_EQ(CodedText(Child(box, DLG_MSG_CHILD_TEXT).id, CTL_TEXTML_MSG_GET_CODED), "793(10:[" + name + "])");
    Send(Child(box, DLG_MSG_CHILD_BTN_5).id, FRAME_MSG_EX, nullptr); // the confirming button's click
    EXPECT_FALSE(Child(trash, 0).id);
    // A gem that leaves while its box is open is not asked for.
    Drop(trash, DRAG_TYPE_ITEM, (const void*)(uintptr_t)GEM, DROP_EFFECT_DESTROY);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Send(Child(Child(trash, 0).id, DLG_MSG_CHILD_BTN_5).id, FRAME_MSG_EX, nullptr);
    EXPECT_EQ(ErrorLines({u"InvTrash"}),
              std::vector<std::u16string>{u"InvTrash: item 33 left before it was destroyed"});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({BAG_4_ITEM}));
}

// Hostile input: a stored bag beyond the carried ones, a bag that no bag slot holds yet holds items, and bags
// swapped between a carried and a storage slot: each refused or read again with one log line.
TEST_F(InvTest, HostileInput) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    // The preferences keep the value in range; a reader that hands another is clamped.
    static struct : CGmCtlShellDouble {
        uint32_t GetPrefValue(unsigned) override { return 7; }
    } s_stored;
    GmCtlShellSet(&s_stored);
    FrameId window = Window();
    EXPECT_EQ(Panels(window), Lines{"4"});
    Drop(Button(window, 2), DRAG_TYPE_BAG, (const void*)(uintptr_t)HOLDER, DROP_EFFECT_PLACE);
    Watch(Button(window, 3), {INV_SLOT_MSG_SET_ITEM});
    Broadcast(UI_MSG_BAGS_SWAPPED, {INV, 3, 8});
    EXPECT_EQ(Watched(), Lines{"3 96 22"});
    EXPECT_EQ(
        ErrorLines({u"Inv"}),
        (std::vector<std::u16string>{u"Inventory: remembered bag 7 taken as 5", u"InvBags: unplaced bag holds items 25",
                                     u"InvBags: bag swapped off the bar, read again for button 3"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace inv_test
