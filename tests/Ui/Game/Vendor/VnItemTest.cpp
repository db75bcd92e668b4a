// The vendor item entry's image state and the quantity spinner, on the window probe with the player's items sent
// by the game server.
#include "Ui/Game/Vendor/VnItem.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_item_test {

using Lines = std::vector<std::string>;

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t INV = 1, PACK = 5, PACK_ITEM = 20, EQUIP = 6, HOLDER = 21;
// On the character, in the backpack, in no bag, in the backpack as the second weapon set's main hand.
constexpr uint32_t WORN = 30, CARRIED = 31, LOOSE = 32, IN_SET = 33;
constexpr unsigned TYPE_SWORD = 2;

class VnItemTest : public WindowProbe {
protected:
    ~VnItemTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    // The edit box's text.
    std::u16string EditText(FrameId spinner) {
        char16_t text[16] = {};
        FrameId edit = Child(spinner, VN_QUANTITY_CHILD_EDIT).id;
        Inside([&] { CtlEditGetText(edit, 16, text); });
        return text;
    }
    void Type(FrameId spinner, const std::u16string& text) {
        FrameId edit = Child(spinner, VN_QUANTITY_CHILD_EDIT).id;
        Inside([&] {
            FrameSetFocus(edit);
            for (char16_t c : text) {
                FrameMsgKey key = {c, 0, 0};
                IFrame::SendTop(IFrame::Lookup(edit), FRAME_MSG_CHAR, &key, nullptr);
            }
        });
    }
    // A text the edit box reports as changed, as pasted text would be.
    void Replace(FrameId spinner, const char16_t* text) {
        FrameId edit = Child(spinner, VN_QUANTITY_CHILD_EDIT).id;
        Inside([&] {
            CtlEditSetText(edit, text);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
    }
    void Arrow(FrameId spinner, unsigned notifyId) {
        FrameId arrows = Child(spinner, VN_QUANTITY_CHILD_SPINNER).id;
        Inside([&] { FrameNotify(arrows, notifyId, nullptr, nullptr); });
    }
    uint32_t Value(FrameId spinner) {
        uint32_t value = 0;
        Inside([&] { value = VnQuantityGetValue(spinner); });
        return value;
    }
    void Set(FrameId spinner, unsigned msgId, uint32_t word) { Send(spinner, msgId, (void*)(uintptr_t)word); }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Step 5, maximum 23: typed text, the arrows and the messages keep the value a multiple of the step within the
// maximum, and only the player's changes are told.
TEST_F(VnItemTest, QuantitySpinner) {
    NoteWords(VN_QUANTITY_NOTIFY_CHANGED, NOTE_WORD);
    FrameId spinner = Open(VnQuantityProc, 0, {20, 20}, {130, 24}, 3);
    Set(spinner, VN_QUANTITY_MSG_SET_STEP, 5);
    Set(spinner, VN_QUANTITY_MSG_SET_MAX, 23);
    EXPECT_EQ(Value(spinner), 5u);
    EXPECT_EQ(EditText(spinner), u"5");

    Type(spinner, u"12");
    EXPECT_EQ(Value(spinner), 10u);
    EXPECT_EQ(EditText(spinner), u"12"); // until the focus leaves
    Inside([] { FrameSetFocus(0); });
    EXPECT_EQ(EditText(spinner), u"10");

    Set(spinner, VN_QUANTITY_MSG_SET_VALUE, 20);
    Arrow(spinner, 8);
    EXPECT_EQ(Value(spinner), 23u); // the maximum is not rounded
    Arrow(spinner, 7);
    EXPECT_EQ(Value(spinner), 15u); // 18 rounded down
    EXPECT_EQ(EditText(spinner), u"15");

    Replace(spinner, u"");
    EXPECT_EQ(Value(spinner), 5u);
    Set(spinner, VN_QUANTITY_MSG_SET_VALUE, 15);
    Replace(spinner, u"ab");
    EXPECT_EQ(Value(spinner), 5u);

    Set(spinner, VN_QUANTITY_MSG_SET_VALUE, 20);
    Set(spinner, VN_QUANTITY_MSG_SET_MAX, 12);
    EXPECT_EQ(Value(spinner), 12u);
    EXPECT_EQ(Notes(), (Lines{"3 7 10", "3 7 23", "3 7 15", "3 7 5", "3 7 5"}));
}

TEST(VnQuantityClamp, Rule) {
    EXPECT_EQ(VnQuantityClamp(37, 10, 95), 30u);
    EXPECT_EQ(VnQuantityClamp(100, 10, 95), 95u);
    EXPECT_EQ(VnQuantityClamp(3, 10, 95), 10u);
    EXPECT_EQ(VnQuantityClamp(4, 10, 5), 10u); // a maximum below the step gives the step
    EXPECT_EQ(VnQuantityClamp(1ull << 40, 1, UINT32_MAX), UINT32_MAX);
}

// A worn item or one in a weapon set shows image state 0x42, a carried one 2, and one in no bag 2; a double click is a
// press, then a double click.
TEST_F(VnItemTest, EntryImageStateAndClicks) {
    std::vector<PeerStep> world = m_world.Player(PLAYER_AGENT);
    std::vector<PeerStep> more = {
        GameWorld::Inventory(INV),
        m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
        GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM),
        m_world.Item(HOLDER, ITEM_TYPE_BAG),
        GameWorld::Bag(INV, ITEM_BAG_KIND_EQUIP, 0, EQUIP, ITEM_EQUIP_SLOTS, HOLDER),
        m_world.Item(WORN, TYPE_SWORD),
        m_world.Item(CARRIED, TYPE_SWORD),
        m_world.Item(LOOSE, TYPE_SWORD),
        m_world.Item(IN_SET, TYPE_SWORD),
        GameWorld::Put(INV, HOLDER, PACK, 1),
        GameWorld::Put(INV, IN_SET, PACK, 2),
        PeerSend(326, PeerWords({INV, 1, IN_SET, 0})),
        GameWorld::Put(INV, WORN, EQUIP, 0),
        GameWorld::Put(INV, CARRIED, PACK, 0),
    };
    world.insert(world.end(), more.begin(), more.end());
    ASSERT_TRUE(m_world.Start({{world, {}}})) << m_world.Error();
    NoteWords(VN_ITEM_NOTIFY_CLICK, NOTE_NONE);
    for (auto [item, state] : {std::pair{WORN, 0x42u}, {IN_SET, 0x42u}, {CARRIED, 2u}, {LOOSE, 2u}}) {
        const VnItemInfo info = {item};
        FrameId entry = Open(VnItemProc, (uintptr_t)&info, {20, 20}, {320, 40}, item);
        Watch(Child(entry, VN_ITEM_CHILD_IMAGE).id, {GM_CTL_ITEM_IMAGE_MSG_SET_FLAGS});
        Broadcast(UI_MSG_ITEM_CHANGED, {item});
        EXPECT_EQ(Watched(), Lines{"0 87 " + std::to_string(state)}) << item;
        Broadcast(UI_MSG_ITEM_CHANGED, {item + 100}); // another item's change leaves it alone
        EXPECT_EQ(Watched(), Lines{}) << item;
    }
    FrameId entry = Child(m_owner, LOOSE).id;
    MouseMsg(entry, FRAME_MSG_MOUSE_DOWN, {10, 10}, FRAME_BUTTON_LEFT, 0);
    MouseMsg(entry, FRAME_MSG_MOUSE_DOWN, {10, 10}, FRAME_BUTTON_LEFT, 1);
    EXPECT_EQ(Notes(), (Lines{"32 8", "32 9"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The price line: what the player cannot pay is marked only with warnings on, and the answer says whether both
// costs can be paid (no skill points here).
TEST_F(VnItemTest, PriceText) {
    std::vector<PeerStep> world = m_world.Player(PLAYER_AGENT);
    world.push_back(GameWorld::Inventory(INV));
    world.push_back(GameWorld::Gold(INV, 100));
    ASSERT_TRUE(m_world.Start({{world, {}}})) << m_world.Error();
    struct Case {
        uint32_t gold, second;
        bool warn, paid;
        std::string tree;
    };
    for (const Case& c : std::initializer_list<Case>{
             {100, 0, true, true, "2498(1:100)"},
             {101, 0, true, false, "8(7:'<c=@Warning>')+2498(1:101)+8(7:'</c>')"},
             {101, 0, false, false, "2498(1:101)"},
             {50, 3, true, false, "8(7:'<c=@Warning>')+2507(1:3)+8(7:'</c>')+9+2498(1:50)"},
             {50, 3, false, false, "2507(1:3)+9+2498(1:50)"},
         }) {
        bool paid = false;
        std::string tree;
        Inside([&] {
            TArray<CodedString> text;
            paid = VnAppendPriceText(&text, c.gold, c.second, c.warn);
            tree = CodedTree(text.Ptr());
        });
        EXPECT_EQ(paid, c.paid) << c.gold << " " << c.second;
        EXPECT_EQ(tree, c.tree) << c.gold << " " << c.second;
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace vn_item_test
