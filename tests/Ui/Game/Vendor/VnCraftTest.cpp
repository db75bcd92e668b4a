// The crafting element cache and the crafter page on the window probe, with the player's materials, gold and the
// crafter's formulas sent by the game server through the real connection.
#include <algorithm>

#include "AgentView/AvSoundRecorder.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnElementCache.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_craft_test {

constexpr unsigned WINDOW = 74;
constexpr AgentId PLAYER_AGENT = 12, CRAFTER = 40;
constexpr uint32_t INV = 1, PACK = 5, PACK_ITEM = 20;
constexpr unsigned TYPE_MATERIAL = 11, TYPE_SWORD = 2;
// The crafter's goods: formula 1 (300 gold, one unit of element 5), as a single piece and as a plain one, with a
// multiplier of 0; formula 2 (elements 38 to 40 and a skill point); formula 3 (17 units of element 6).
constexpr uint32_t CAPE = 70, AXE = 71, BROKEN = 72, CHARM = 73, BANNER = 74;
constexpr uint32_t DATA_FLAG_SINGLE = 0x2;
constexpr uint32_t SOUND_CRAFTED = 144760;
constexpr uint32_t ENOUGH = 0xFFFFEAB8, SHORT = 0xFFFC423B;

class VnCraftTest : public WindowProbe {
protected:
    VnCraftTest() { UsePrefs(); }
    ~VnCraftTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            VnElementCacheDestroy();
        });
    }

    PeerStep Material(uint32_t item, unsigned element, unsigned quantity) {
        return m_world.Item(item, TYPE_MATERIAL, 0, {GameWorld::Modifier(ITEM_MOD_ELEMENT, element)}, ITEM_FORMULA_NONE,
                            quantity);
    }
    struct Stack {
        uint32_t item;
        unsigned element, quantity;
    };
    // The player's pack (material stacks in slot order) and gold; the crafter's goods.
    std::vector<PeerStep> World(uint32_t gold, std::vector<Stack> stacks = {}) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 40, PACK_ITEM),
            m_world.Item(CAPE, TYPE_SWORD, DATA_FLAG_SINGLE, {}, 1, 1, 10, 1),
            m_world.Item(AXE, TYPE_SWORD, 0, {}, 1, 1, 10, 1),
            m_world.Item(BROKEN, TYPE_SWORD, 0, {}, 1, 1, 10, 0),
            m_world.Item(CHARM, TYPE_SWORD, 0, {}, 2, 1, 10, 1),
            m_world.Item(BANNER, TYPE_SWORD, 0, {}, 3, 1, 10, 1),
            GameWorld::Gold(INV, gold),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        for (size_t slot = 0; slot < stacks.size(); ++slot) {
            steps.push_back(Material(stacks[slot].item, stacks[slot].element, stacks[slot].quantity));
            steps.push_back(GameWorld::Put(INV, stacks[slot].item, PACK, (unsigned)slot));
        }
        return steps;
    }
    FrameId Page(std::vector<uint32_t> goods = {CAPE, AXE, BROKEN, CHARM, BANNER}) {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, {360, 500});
        });
        CharTransactionOpen open = {};
        open.service = CHAR_TRANSACTION_CRAFT;
        open.agent = CRAFTER;
        open.count = (uint32_t)goods.size();
        open.list = goods.data();
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
        return Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    }
    FrameId Row(FrameId page, uint32_t item) {
        FrameId row = 0;
        Inside([&] {
            row = CtlFrameListGetItemFrameId(CtlViewGetContent(FrameGetChild(page, VN_CRAFT_CHILD_LIST)), item);
        });
        return row;
    }
    void Select(FrameId page, uint32_t item) {
        Inside([&] { CtlFrameListSelectItem(CtlViewGetContent(FrameGetChild(page, VN_CRAFT_CHILD_LIST)), item); });
        Step();
    }
    FrameId Detail(FrameId page) { return Child(page, VN_CRAFT_CHILD_DETAIL).id; }
    bool CraftEnabled(FrameId page) { return Child(page, VN_CRAFT_CHILD_CRAFT).enabled; }
    uint32_t SpinnerMax(FrameId page) {
        uint32_t maximum = 0;
        FrameId spinner = Child(Detail(page), VN_CRAFT_ITEM_CHILD_QUANTITY).id;
        Inside([&] {
            FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_VALUE, (void*)(uintptr_t)UINT32_MAX, nullptr);
            maximum = VnQuantityGetValue(spinner);
            FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_VALUE, (void*)(uintptr_t)1, nullptr);
        });
        return maximum;
    }
    // An element slot of an entry's formula control.
    FrameId Slot(FrameId entry, unsigned slot) { return Child(Child(entry, VN_CRAFT_ITEM_CHILD_FORMULA).id, slot).id; }
    uint32_t CountColor(FrameId slot) {
        uint32_t color = 0;
        Inside([&] {
            FrameSendMsg(FrameGetChild(slot, VN_CRAFT_ELEMENT_CHILD_COUNT), CTL_TEXT_MSG_GET_COLOR, nullptr, &color);
        });
        return color;
    }
    unsigned SlotImage(FrameId slot) {
        unsigned index = 0;
        Inside([&] { index = CtlImageListGetIndex(FrameGetChild(slot, VN_CRAFT_ELEMENT_CHILD_IMAGE)); });
        return index;
    }
    std::string BoxText(FrameId page) {
        FrameId box = Child(page, VN_CRAFT_CHILD_RESULT).id;
        if (!box) return "";
        FrameId text = 0;
        Inside([&] { text = FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT); });
        return CodedText(text, CTL_TEXTML_MSG_GET_CODED);
    }
    // The element's stacks in the cache's order, and its total last.
    std::vector<uint32_t> Stacks(unsigned element) {
        std::vector<uint32_t> stacks;
        Inside([&] {
            uint32_t cursor = 0;
            while (uint32_t item = VnElementCacheEnumerate(element, &cursor))
                stacks.push_back(item);
            EXPECT_EQ(cursor, VN_ELEMENT_CURSOR_END);
            stacks.push_back(VnElementCacheGetTotal(element));
        });
        return stacks;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Stacks of 250, 5 and 5 list smallest first, equal ones in the order they came; a split (the quantity falls and a
// new stack comes) moves the old stack to its place and keeps the total the sum; other items change nothing.
TEST_F(VnCraftTest, ElementCache) {
    constexpr uint32_t BIG = 90, FIRST = 91, SECOND = 92, SPLIT = 93, SWORD = 94, OTHER = 95;
    std::vector<PeerStep> world = World(0, {{BIG, 5, 250}, {FIRST, 5, 5}, {SECOND, 5, 5}, {OTHER, 7, 3}});
    world.push_back(m_world.Item(SWORD, TYPE_SWORD));
    world.push_back(GameWorld::Put(INV, SWORD, PACK, 4));
    ASSERT_TRUE(m_world.Start({{world, {}}, {{PeerSend(312, PeerWords({BIG, 4})), Material(SPLIT, 5, 246)}, {}}}))
        << m_world.Error();
    Inside([&] {
        EXPECT_TRUE(VnElementCacheCreate());
        EXPECT_FALSE(VnElementCacheCreate()); // a second crafter shares it
    });
    EXPECT_EQ(Stacks(5), (std::vector<uint32_t>{FIRST, SECOND, BIG, 260}));
    EXPECT_EQ(Stacks(7), (std::vector<uint32_t>{OTHER, 3}));
    EXPECT_EQ(Stacks(6), (std::vector<uint32_t>{0}));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Inside([&] {
        EXPECT_TRUE(VnElementCacheUpdateItem(BIG));
        EXPECT_FALSE(VnElementCacheUpdateItem(BIG)); // already in its place
        EXPECT_TRUE(VnElementCacheAddItem(SPLIT));
        EXPECT_FALSE(VnElementCacheAddItem(SPLIT)); // announced twice
        for (uint32_t item : {SWORD, PACK_ITEM}) {
            EXPECT_FALSE(VnElementCacheAddItem(item));
            EXPECT_FALSE(VnElementCacheUpdateItem(item));
            EXPECT_FALSE(VnElementCacheRemoveItem(item));
        }
    });
    EXPECT_EQ(Stacks(5), (std::vector<uint32_t>{BIG, FIRST, SECOND, SPLIT, 260}));
    Inside([&] {
        EXPECT_TRUE(VnElementCacheRemoveItem(FIRST));
        EXPECT_FALSE(VnElementCacheRemoveItem(FIRST));
        EXPECT_TRUE(VnElementCacheAddItem(FIRST)); // takes the freed node
    });
    EXPECT_EQ(Stacks(5), (std::vector<uint32_t>{BIG, SECOND, FIRST, SPLIT, 260}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// What the player can craft: a single piece needs nothing to be offered once, a multiplier of 0 from the server
// crafts nothing, and gold and materials bound the others.
TEST_F(VnCraftTest, ReachableQuantities) {
    constexpr uint32_t ORE = 90;
    ASSERT_TRUE(m_world.Start(
        {{World(0), {}}, {{GameWorld::Gold(INV, 1000), Material(ORE, 5, 40), GameWorld::Put(INV, ORE, PACK, 0)}, {}}}))
        << m_world.Error();
    FrameId page = Page();
    EXPECT_EQ(Child(Detail(page), VN_CRAFT_ITEM_CHILD_QUANTITY).shown, false);
    EXPECT_TRUE(CraftEnabled(page)); // the cape, at 0 gold
    EXPECT_EQ(SpinnerMax(page), 1u);
    Select(page, AXE);
    EXPECT_FALSE(CraftEnabled(page));
    EXPECT_FALSE(Child(Detail(page), VN_CRAFT_ITEM_CHILD_SKILL_POINT).shown);

    // 1000 gold and 40 units allow 3 axes; the broken axe stays out of reach.
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(CraftEnabled(page));
    EXPECT_EQ(SpinnerMax(page), 3u);
    Select(page, BROKEN);
    EXPECT_FALSE(CraftEnabled(page));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The formula's slots show each element's image (38 and 40 trade images) and the need against what is held; a stack
// picked up recolours every entry that uses its element without a new selection.
TEST_F(VnCraftTest, ElementCosts) {
    constexpr uint32_t ORE = 90;
    ASSERT_TRUE(m_world.Start({{World(5000), {}}, {{Material(ORE, 5, 2), GameWorld::Put(INV, ORE, PACK, 0)}, {}}}))
        << m_world.Error();
    FrameId page = Page();
    Select(page, CHARM);
    EXPECT_TRUE(Child(Detail(page), VN_CRAFT_ITEM_CHILD_SKILL_POINT).shown);
    FrameId charm = Row(page, CHARM);
    EXPECT_EQ(SlotImage(Slot(charm, 0)), 40u);
    EXPECT_EQ(SlotImage(Slot(charm, 1)), 39u);
    EXPECT_EQ(SlotImage(Slot(charm, 2)), 38u);
    EXPECT_FALSE(Child(Child(charm, VN_CRAFT_ITEM_CHILD_FORMULA).id, 3).shown);
    EXPECT_EQ(VnCraftElementImage(ITEM_ELEMENTS), (unsigned)-1);

    Select(page, AXE);
    EXPECT_FALSE(CraftEnabled(page));
    EXPECT_EQ(CountColor(Slot(Row(page, AXE), 0)), SHORT);
    EXPECT_EQ(CountColor(Slot(Row(page, CAPE), 0)), SHORT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(CraftEnabled(page));
    EXPECT_EQ(CountColor(Slot(Detail(page), 0)), ENOUGH);
    EXPECT_EQ(CountColor(Slot(Row(page, AXE), 0)), ENOUGH);
    EXPECT_EQ(CountColor(Slot(Row(page, CAPE), 0)), ENOUGH);
    EXPECT_EQ(SpinnerMax(page), 2u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A row: the icon at the left and the gold, element and skill-point costs at the right, centred in a row of two
// text lines. The detail: icon at the top left, gold at the top right, the element and skill-point costs right-aligned
// below it, the spinner before the costs, the description below a top row of 48. Positions are from the bottom left.
TEST_F(VnCraftTest, CostsLaidOutBesideTheItem) {
    constexpr uint32_t ORE = 90;
    ASSERT_TRUE(m_world.Start({{World(5000, {{ORE, 5, 20}}), {}}})) << m_world.Error();
    FrameId page = Page();
    struct Box {
        float left, bottom, right, top;
    };
    auto box = [&](FrameId frame) {
        Vec2 position, size;
        Inside([&] { FrameGetRect(frame, &position, &size, nullptr, nullptr); });
        return Box{position.x, position.y, position.x + size.x, position.y + size.y};
    };
    auto child = [&](FrameId entry, unsigned code) { return box(Child(entry, code).id); };

    FrameId charm = Row(page, CHARM);
    float line = 0;
    Inside([&] { line = FrameGetTextHeight(charm); });
    Box row = box(charm), icon = child(charm, VN_ITEM_CHILD_IMAGE), gold = child(charm, VN_CRAFT_ITEM_CHILD_GOLD),
        formula = child(charm, VN_CRAFT_ITEM_CHILD_FORMULA), points = child(charm, VN_CRAFT_ITEM_CHILD_SKILL_POINT);
    float width = row.right - row.left, height = row.top - row.bottom, middle = height / 2;
    EXPECT_GE(height, 2 * line);
    EXPECT_NEAR(icon.right - icon.left, 20, 0.5);
    EXPECT_NEAR(icon.top - icon.bottom, 24, 0.5);
    EXPECT_NEAR(icon.left, 2, 0.5);
    EXPECT_NEAR(gold.right - gold.left, 80, 0.5);
    EXPECT_NEAR(gold.right, formula.left, 0.5);
    EXPECT_NEAR(formula.right, points.left, 0.5);
    EXPECT_NEAR(points.right, width - 2, 0.5);
    EXPECT_GE(points.right - points.left, 16); // its image, and the number when it has text
    for (const Box& centred : {icon, gold, formula, points})
        EXPECT_NEAR((centred.bottom + centred.top) / 2, middle, 0.5);
    // Without a skill-point cost the element costs end the row.
    EXPECT_NEAR(child(Row(page, AXE), VN_CRAFT_ITEM_CHILD_FORMULA).right, width - 2, 0.5);

    Select(page, AXE);
    FrameId detail = Detail(page);
    Box whole = box(detail);
    width = whole.right - whole.left, height = whole.top - whole.bottom;
    EXPECT_NEAR(height, 155, 0.5);
    icon = child(detail, VN_ITEM_CHILD_IMAGE), gold = child(detail, VN_CRAFT_ITEM_CHILD_GOLD);
    formula = child(detail, VN_CRAFT_ITEM_CHILD_FORMULA);
    Box spinner = child(detail, VN_CRAFT_ITEM_CHILD_QUANTITY), text = child(detail, VN_ITEM_CHILD_DESC);
    EXPECT_NEAR(icon.left, 2, 0.5);
    EXPECT_NEAR(icon.top, height - 2, 0.5);
    EXPECT_NEAR(icon.right - icon.left, 39, 0.5);
    EXPECT_NEAR(icon.top - icon.bottom, 48, 0.5);
    EXPECT_NEAR(gold.right, width - 2, 0.5);
    EXPECT_NEAR(gold.top, height - 2, 0.5);
    EXPECT_NEAR(formula.right, width - 2, 0.5);
    EXPECT_NEAR(formula.top, gold.bottom, 0.5);
    EXPECT_TRUE(Child(detail, VN_CRAFT_ITEM_CHILD_QUANTITY).shown);
    EXPECT_NEAR(spinner.right - spinner.left, 76, 0.5);
    EXPECT_NEAR(spinner.top - spinner.bottom, 32, 0.5);
    EXPECT_LE(spinner.right, gold.left);
    EXPECT_NEAR(spinner.top, height - 2, 0.5);
    EXPECT_NEAR(text.top, height - 2 - 48, 0.5);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A craft that would give more than 16 stacks is refused on the spot and sends nothing.
TEST_F(VnCraftTest, TooManyStacks) {
    std::vector<Stack> stacks;
    for (uint32_t item = 90; item < 107; ++item)
        stacks.push_back({item, 6, 1});
    ASSERT_TRUE(m_world.Start({{World(1000, stacks), {}}})) << m_world.Error();
    FrameId page = Page();
    Select(page, BANNER);
    ASSERT_TRUE(CraftEnabled(page));
    Click(page, VN_CRAFT_CHILD_CRAFT);
    EXPECT_EQ(BoxText(page), TextOf(976));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// One craft against the server: two axes give the two smallest stacks of element 5 and 600 gold as message 77 with
// the quantity byte; the server's failure shows its text and its completion plays the page's sound.
TEST_F(VnCraftTest, Purchase) {
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_world.Start({{World(1000, {{90, 5, 50}, {91, 5, 1}, {92, 5, 1}}), {77}},
                               {{PeerSend(197, PeerWords({CHAR_TRANSACTION_CRAFT, 3}))}, {77}},
                               {{PeerSend(203, PeerWords({CHAR_TRANSACTION_CRAFT}))}, {}}}))
        << m_world.Error();
    FrameId page = Page({AXE});
    FrameId spinner = Child(Detail(page), VN_CRAFT_ITEM_CHILD_QUANTITY).id;
    Inside([&] {
        FrameSendMsg(spinner, VN_QUANTITY_MSG_SET_VALUE, (void*)(uintptr_t)2, nullptr);
        FrameNotify(spinner, VN_QUANTITY_NOTIFY_CHANGED, (void*)(uintptr_t)2, nullptr);
    });
    Click(page, VN_CRAFT_CHILD_CRAFT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(BoxText(page), TextOf(1083));
    Click(page, VN_CRAFT_CHILD_CRAFT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_CRAFTED});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].fields,
              (std::vector<PeerValue>{PeerWord(3), PeerWord(600), PeerWord(2), PeerBytes({91, 0, 0, 0, 92, 0, 0, 0}),
                                      PeerWord(0), PeerBytes({}), PeerWord(0), PeerWord(1), PeerBytes({AXE, 0, 0, 0}),
                                      PeerWord(1), PeerBytes({2})}));
}

} // namespace vn_craft_test
