// The material storage pane on the window probe, its bag and items sent by the game server through the real
// connection: which elements it shows and how it measures, a stack dragged over it and dropped, the counts of
// held and empty elements, the pane following its bag, and hostile input.
#include "Ui/Game/Inventory/InvElementBag.h"

#include <optional>

#include "Const/ConstItem.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/WindowProbe.h"

namespace inv_element_bag_test {

using Lines = std::vector<std::string>;
using Record = UiMsgRecorder::Record;

constexpr uint32_t INV = 1;
constexpr unsigned STORAGE_SLOT = 5;
constexpr uint32_t PACK = 5, PACK_ITEM = 6, MATERIALS = 7;
// A stack of element 7 and a plain sword in the backpack, one of element 13 (kept out of the storage); element 2
// and 40 held in the storage.
constexpr uint32_t STACK = 20, SWORD = 21, KEPT_OUT = 22, HELD_2 = 23, HELD_40 = 24, LATE = 25, BEYOND = 26;
constexpr unsigned TYPE_SWORD = 2, TYPE_MATERIAL = 11;

class InvElementBagTest : public WindowProbe {
protected:
    InvElementBagTest() {
        Inside([&] {
            m_broadcasts.emplace(m_owner,
                                 std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_BAG_SLOT_COMMAND, 4}});
        });
    }

    std::vector<PeerStep> World() {
        auto material = [&](uint32_t id, unsigned element, unsigned quantity) {
            return m_world.Item(id, TYPE_MATERIAL, 0, {GameWorld::Modifier(ITEM_MOD_ELEMENT, element)},
                                ITEM_FORMULA_NONE, quantity);
        };
        return {GameWorld::Inventory(INV),
                m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
                GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM),
                GameWorld::Bag(INV, ITEM_BAG_KIND_EXTRA, 0, MATERIALS, ITEM_ELEMENTS),
                material(STACK, 7, 5),
                m_world.Item(SWORD, TYPE_SWORD),
                material(KEPT_OUT, 13, 3),
                material(HELD_2, 2, 250),
                material(HELD_40, 40, 12),
                material(LATE, 4, 9),
                material(BEYOND, 45, 1),
                GameWorld::Put(INV, STACK, PACK, 0),
                GameWorld::Put(INV, SWORD, PACK, 1),
                GameWorld::Put(INV, KEPT_OUT, PACK, 2),
                GameWorld::Put(INV, HELD_2, MATERIALS, 2),
                GameWorld::Put(INV, HELD_40, MATERIALS, 40)};
    }
    FrameId Pane() {
        FrameId pane = 0;
        Inside([&] {
            pane = FrameCreate(m_owner, INV_BAG_STYLE_NO_TITLE, 0, InvElementBagProc, STORAGE_SLOT, nullptr);
            FrameSetRect(pane, {100, 50}, FrameGetPreferredSize(pane));
        });
        Step();
        return pane;
    }
    // The element slot of the element at its place.
    FrameId SlotOf(FrameId pane, unsigned place) { return Child(pane, place + 1).id; }
    // The count label: its coded text and colour.
    std::string Count(FrameId pane, unsigned place) {
        FrameId label = Child(SlotOf(pane, place), INV_ELEMENT_SLOT_CHILD_COUNT).id;
        uint32_t color = 0;
        Inside([&] { FrameSendMsg(label, CTL_TEXT_MSG_GET_COLOR, nullptr, &color); });
        char hex[16];
        snprintf(hex, sizeof hex, "%08X", color);
        return CodedText(label, CTL_TEXT_MSG_GET_CODED) + " " + hex;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    std::optional<UiMsgRecorder> m_broadcasts;
};

// Elements 0-12 and 40 show (13 is kept out, 14 has no place): 14 slots, three to a row from the top, 208 x 104.
// Held elements count in light text, empty ones a grey 0.
TEST_F(InvElementBagTest, ShownElements) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId pane = Pane();
    Vec2 size = {};
    Inside([&] { FrameGetRect(pane, nullptr, &size, nullptr, nullptr); });
    EXPECT_EQ(size.x, 208);
    EXPECT_EQ(size.y, 104);
    Lines places;
    for (unsigned place = 0; place <= 15; ++place)
        if (ChildState slot = Child(pane, place + 1); slot.id)
            places.push_back(std::to_string(place) + " " + std::to_string((int)slot.position.x) + "," +
                             std::to_string((int)slot.position.y));
    EXPECT_EQ(places, (Lines{"0 4,84", "1 74,84", "2 144,84", "3 4,64", "4 74,64", "5 144,64", "6 4,44", "7 74,44",
                             "8 144,44", "9 4,24", "10 74,24", "11 144,24", "12 4,4", "14 74,4"}));
    EXPECT_EQ(Count(pane, 2), "4(1:250) FFFFEAB8");
    EXPECT_EQ(Count(pane, 3), "4(1:0) FFA0A0A0");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A stack of element 7 over the pane highlights that element's slot and is dropped to position 7 (split with
// Shift); an item without an element, of an element kept out or of none the table has, is refused and highlights
// nothing.
TEST_F(InvElementBagTest, DragAndDrop) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId pane = Pane();
    Watch(SlotOf(pane, 7), {INV_ELEMENT_SLOT_MSG_HIGHLIGHT});
    EXPECT_EQ(DragQuery(pane, DRAG_TYPE_ITEM, (const void*)(uintptr_t)STACK), DROP_EFFECT_PLACE);
    EXPECT_EQ(Watched(), Lines{"8 85 1"});
    EXPECT_EQ(DragQuery(pane, DRAG_TYPE_ITEM, (const void*)(uintptr_t)SWORD), DROP_EFFECT_NONE);
    EXPECT_EQ(Watched(), Lines{"8 85 0"});
    EXPECT_EQ(DragQuery(pane, DRAG_TYPE_ITEM, (const void*)(uintptr_t)KEPT_OUT), DROP_EFFECT_NONE);
    EXPECT_EQ(DragQuery(pane, DRAG_TYPE_BAG, (const void*)(uintptr_t)STACK), DROP_EFFECT_NONE);
    EXPECT_EQ(Watched(), Lines{});
    // A server's element past the elements is refused with one line.
    EXPECT_EQ(DragQuery(pane, DRAG_TYPE_ITEM, (const void*)(uintptr_t)BEYOND), DROP_EFFECT_NONE);
    EXPECT_EQ(ErrorLines({u"InvElementBag"}),
              std::vector<std::u16string>{u"InvElementBag: item of an element beyond the elements 26"});
    DragQuery(pane, DRAG_TYPE_ITEM, (const void*)(uintptr_t)STACK);
    DragOver(pane, 0);
    EXPECT_EQ(Watched(), (Lines{"8 85 1", "8 85 0"}));
    Drop(pane, DRAG_TYPE_ITEM, (const void*)(uintptr_t)STACK, DROP_EFFECT_PLACE, KEY_MOD_SHIFT);
    Drop(pane, DRAG_TYPE_ITEM, (const void*)(uintptr_t)STACK, DROP_EFFECT_PLACE);
    Inside([&] {
        const InvSlotPlace put = {HELD_2, 1};
        FrameSendMsg(pane, INV_ELEMENT_BAG_MSG_PUT, (void*)&put, nullptr);
    });
    EXPECT_EQ(m_broadcasts->records, (std::vector<Record>{{UI_MSG_BAG_SLOT_COMMAND, {STACK, 5, 7, 1}},
                                                          {UI_MSG_BAG_SLOT_COMMAND, {STACK, 5, 7, 0}},
                                                          {UI_MSG_BAG_SLOT_COMMAND, {HELD_2, 5, 2, 1}}}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Items arriving and leaving refresh their element's slot; a position past the storage is refused with one line.
TEST_F(InvElementBagTest, FollowsTheBag) {
    std::vector<PeerStep> moves = {GameWorld::Put(INV, LATE, MATERIALS, 4), GameWorld::Remove(INV, HELD_2)};
    ASSERT_TRUE(m_world.Start({{World(), {}}, {moves, {}}})) << m_world.Error();
    FrameId pane = Pane();
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Count(pane, 4), "4(1:9) FFFFEAB8");
    EXPECT_EQ(Count(pane, 2), "4(1:0) FFA0A0A0");
    Broadcast(UI_MSG_BAG_ITEM_ADDED, {INV, LATE, STORAGE_SLOT, 41});
    EXPECT_EQ(ErrorLines({u"InvElementBag"}),
              std::vector<std::u16string>{u"InvElementBag: position past the storage 41"});
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace inv_element_bag_test
