// The dye window on the window probe with the player's items sent by the game server: dyes dropped into its slots,
// the mix the preview is told, the warning and the Apply button; and its rules on their own.
#include "Ui/Game/Items/GmDye.h"

#include "Engine/Controls/CtlText.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace dye_test {

using Lines = std::vector<std::string>;

constexpr AgentId PLAYER_AGENT = 12, HERO_AGENT = 13;
// INV and PACK are both 1 without clashing: GameWorld's helpers take the inventory and the bag as
// separate arguments.
constexpr uint32_t INV = 1, PACK = 1, PACK_ITEM = 10, EQUIP = 2, HERO_INV = 3, HERO_PACK = 4;
// The digits in a dye's name are its colours: DYE_12 is sent as 0x21, one colour per hex digit.
// DYE_7, SINGLE_7 and PAIR_7 share a colour and differ only in quantity: 4, 1 and 2.
constexpr uint32_t ARMOR = 20, NO_DYE_ARMOR = 21, HERO_ARMOR = 22, DYE_3 = 30, DYE_5 = 31, DYE_7 = 32, DYE_12 = 33,
                   SINGLE_7 = 34, PAIR_7 = 35;
// DROP_TAKE is the answer a dye slot must give to a drag query; DropDye passes the same value on
// to the drop.
constexpr unsigned TYPE_ARMOR = 7, TYPE_DYE = 10, DRAG_ITEM = 5, DROP_TAKE = 3;
constexpr uint32_t ITEM_DATA_NO_DYE = 0x200;
constexpr unsigned PREVIEW_MSG_SET_DYE = FRAME_MSG_EX + 14;

// A mix holds one colour per hex digit, newest lowest. A dye's own digits enter from its lowest
// up, so 0x21 with a count of 2 appends 1, then 2, and 0x35 becomes 0x3512.
TEST(DyeRulesTest, MixKeepsTheLastFourColours) {
    EXPECT_EQ(GmDyeMixAdd(GmDyeMixAdd(0, 0x3, 1), 0x5, 1), 0x35u);
    EXPECT_EQ(GmDyeMixAdd(0x35, 0x21, 2), 0x3512u);
    EXPECT_EQ(GmDyeMixAdd(0x3512, 0x7, 1), 0x5127u); // the oldest colour drops out
}

TEST(DyeRulesTest, WarningsInOrder) {
    // one and many tell whether a one-colour and a many-colour dye are among the slots; having
    // both gives 56400.
    struct Case {
        bool item;
        uint32_t mix;
        bool one, many;
        uint32_t itemDye;
        TextStringId text;
    };
    const uint32_t UNDYED = 0xFFFFFFFF;
    // Text 1 is the result that leaves Apply enabled. A repeated colour needs at least two
    // entries, so 0x77 warns and 0x3 does not. The item's present dye matches in either order,
    // 0x35 against 0x53, but not with a different number of colours, as with 0x355.
    const Case cases[] = {
        {false, 0x35, true, false, UNDYED, 56451}, {true, 0, false, false, UNDYED, 56450},
        {true, 0x123, true, true, UNDYED, 56400},  {true, 0x7777, true, false, UNDYED, 56453},
        {true, 0x77, true, false, UNDYED, 56453},  {true, 0x35, true, false, 0x53, 56452},
        {true, 0x35, true, false, 0x35, 56452},    {true, 0x35, true, false, 0x355, 1},
        {true, 0x35, true, false, UNDYED, 1},      {true, 0x3, true, false, UNDYED, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GmDyeWarning(c.item, c.mix, c.one, c.many, c.itemDye), c.text) << std::hex << c.mix;
}

// The array carries over from call to call, so each expectation builds on the one before. In the
// last step a stack of two is already in slots 1 and 2: placing it in 3 empties slot 2 and keeps
// slot 1.
TEST(DyeRulesTest, AStackFillsAsManySlotsAsItHasUnits) {
    uint32_t slots[DYE_SLOTS] = {9, 0, 0, 0};
    GmDyePlace(slots, 1, 9, 1); // a stack of one moves
    EXPECT_EQ(std::vector<uint32_t>(slots, slots + 4), (std::vector<uint32_t>{0, 9, 0, 0}));
    GmDyePlace(slots, 2, 9, 2); // a stack of two fills both
    EXPECT_EQ(std::vector<uint32_t>(slots, slots + 4), (std::vector<uint32_t>{0, 9, 9, 0}));
    GmDyePlace(slots, 3, 9, 2);
    EXPECT_EQ(std::vector<uint32_t>(slots, slots + 4), (std::vector<uint32_t>{0, 9, 0, 9}));
}

class DyeTest : public WindowProbe {
protected:
    // This body runs before m_world is destroyed, so the windows go while the world they read
    // still exists.
    ~DyeTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    PeerStep Dye(uint32_t id, uint32_t colors, unsigned quantity = 1) {
        return m_world.Item(id, TYPE_DYE, 0, {GameWorld::Modifier(ITEM_MOD_DYE, 0, colors)}, ITEM_FORMULA_NONE,
                            quantity);
    }
    // Sends everything in one phase. Items and bags come before the Put steps that name them, and
    // the hero comes after the inventory it is given.
    bool Start() {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 12, PACK_ITEM),
            GameWorld::Bag(INV, ITEM_BAG_KIND_EQUIP, 0, EQUIP, ITEM_EQUIP_SLOTS),
            m_world.Item(ARMOR, TYPE_ARMOR),
            m_world.Item(NO_DYE_ARMOR, TYPE_ARMOR, ITEM_DATA_NO_DYE),
            Dye(DYE_3, 0x3),
            Dye(DYE_5, 0x5),
            Dye(DYE_7, 0x7, 4),
            Dye(DYE_12, 0x21),
            Dye(SINGLE_7, 0x7, 1),
            Dye(PAIR_7, 0x7, 2),
            GameWorld::Inventory(HERO_INV, false),
            GameWorld::Bag(HERO_INV, ITEM_BAG_KIND_BASIC, 0, HERO_PACK, 4),
            m_world.Item(HERO_ARMOR, TYPE_ARMOR),
            GameWorld::Put(HERO_INV, HERO_ARMOR, HERO_PACK, 0),
        };
        // Positions 0 to 7 of the pack's 12, in list order.
        unsigned position = 0;
        for (uint32_t id : {ARMOR, NO_DYE_ARMOR, DYE_3, DYE_5, DYE_7, DYE_12, SINGLE_7, PAIR_7})
            more.push_back(GameWorld::Put(INV, id, PACK, position++));
        steps.insert(steps.end(), more.begin(), more.end());
        for (PeerStep step : GameWorld::Hero(1, HERO_AGENT, HERO_INV))
            steps.push_back(step);
        return m_world.Start({{steps, {}}});
    }
    FrameId Window(uint32_t dye, uint32_t target) {
        GmDyeCreate create = {dye, target};
        FrameId window = Open(DyeProc, (uintptr_t)&create, {0, 0}, {400, 600});
        // Watching begins after the window is open, so a mix sent during creation is not heard;
        // LastMix reports later changes.
        Watch(Child(window, DYE_CHILD_PREVIEW).id, {PREVIEW_MSG_SET_DYE});
        return window;
    }
    // The item id itself travels as the drag's pointer value. A refused query fails the test but
    // does not stop the drop.
    void DropDye(FrameId window, unsigned slot, uint32_t dye) {
        FrameId frame = Child(window, DYE_CHILD_SLOT_FIRST + slot).id;
        EXPECT_EQ(DragQuery(frame, DRAG_ITEM, (const void*)(uintptr_t)dye), DROP_TAKE);
        Drop(frame, DRAG_ITEM, (const void*)(uintptr_t)dye, DROP_TAKE);
        Step();
    }
    // Returns 0 for an empty slot.
    uint32_t SlotDye(FrameId window, unsigned slot) {
        uint32_t item = 0;
        Inside([&] {
            FrameSendMsg(FrameGetChild(window, DYE_CHILD_SLOT_FIRST + slot), GM_CTL_ITEM_IMAGE_MSG_GET_ITEM, nullptr,
                         &item);
        });
        return item;
    }
    // The warning's text and whether Apply is enabled.
    std::string State(FrameId window) {
        return CodedText(Child(window, DYE_CHILD_WARNING).id, CTL_TEXT_MSG_GET_CODED) +
               (Child(window, DYE_CHILD_APPLY).enabled ? " apply" : " -");
    }
    // The last message heard, or an empty string if there was none. Its final number is the mix in
    // decimal: 0x35 reads as 53.
    std::string LastMix() {
        Lines heard = Watched();
        return heard.empty() ? "" : heard.back();
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// The accepted armour lies in the pack, so an item need not be worn to be dyed. The refusals are
// no item, a dye, armour flagged against dyeing, and armour in a hero's inventory.
TEST_F(DyeTest, OnlyTheControlledCharactersDyeableItems) {
    ASSERT_TRUE(Start()) << m_world.Error();
    Inside([] {
        EXPECT_TRUE(GmDyeCanDyeItem(ARMOR));
        EXPECT_FALSE(GmDyeCanDyeItem(0));
        EXPECT_FALSE(GmDyeCanDyeItem(DYE_3));
        EXPECT_FALSE(GmDyeCanDyeItem(NO_DYE_ARMOR));
        EXPECT_FALSE(GmDyeCanDyeItem(HERO_ARMOR));
    });
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

TEST_F(DyeTest, TheSlotsMixAndWarn) {
    ASSERT_TRUE(Start()) << m_world.Error();
    // The dye given at creation already fills slot 0, so dropping DYE_5 into slot 1 completes the
    // mix 0x35.
    FrameId window = Window(DYE_3, ARMOR);
    DropDye(window, 1, DYE_5);
    EXPECT_EQ(LastMix(), "6 98 53"); // 0x35
    EXPECT_EQ(State(window), "1 apply");
    // A two-colour dye beside one-colour dyes.
    DropDye(window, 2, DYE_12);
    EXPECT_EQ(State(window), "56400 -");

    // Four of one colour from one stack of four.
    window = Window(0, ARMOR);
    // Four units cover all four slots, so no drop takes the dye out of an earlier one.
    for (unsigned slot = 0; slot < DYE_SLOTS; ++slot)
        DropDye(window, slot, DYE_7);
    EXPECT_EQ(LastMix(), "6 98 30583"); // 0x7777
    EXPECT_EQ(State(window), "56453 -");
    EXPECT_EQ(SlotDye(window, 0), DYE_7);

    // A stack of one moves to the second slot; a stack of two fills both.
    window = Window(SINGLE_7, ARMOR);
    DropDye(window, 1, SINGLE_7);
    EXPECT_EQ(SlotDye(window, 0), 0u);
    EXPECT_EQ(SlotDye(window, 1), SINGLE_7);
    window = Window(PAIR_7, ARMOR);
    DropDye(window, 1, PAIR_7);
    EXPECT_EQ(SlotDye(window, 0), PAIR_7);
    EXPECT_EQ(SlotDye(window, 1), PAIR_7);

    // Nothing to dye.
    window = Window(DYE_3, 0);
    // The missing item is reported even though a dye is in slot 0.
    EXPECT_EQ(State(window), "56451 -");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

TEST(DyeBackgroundTest, MaterialColoursAverageAsRgb) {
    // Dye 3 on material 0: hue 0, saturation 64, lightness 0 is HSL (0, 1, 0.25): red 127.5, rounded to 128.
    EXPECT_EQ(GmDyeBackground(0x3), 0xFF800000u);
    // An empty mix gives mid grey, the same value that colours 1 and 2 average to.
    EXPECT_EQ(GmDyeBackground(0), 0xFF808080u);
    // Greys 64 and 191: 255 - floor((191 + 64) / 2).
    EXPECT_EQ(GmDyeBackground(0x12), 0xFF808080u);
    // Colour 1 twice: 255 - floor((191 + 191) / 2) = 64, or 0x40, so a repeated colour averages to
    // itself.
    EXPECT_EQ(GmDyeBackground(0x11), 0xFF404040u);
}

} // namespace dye_test
