// The shared item requests and the stack split dialog on the window probe, with the player's and a hero's items
// sent by the game server and the requests read back at the server.
#include "Ui/Game/Items/GmItemHelpers.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_item_helpers_test {

using Lines = std::vector<std::string>;

constexpr AgentId PLAYER_AGENT = 12, HERO_AGENT = 40;
constexpr uint32_t INV = 1, HERO_INV = 2;
constexpr uint32_t PACK = 5, BAG_1 = 6, EQUIP = 7, HERO_EQUIP = 8;
constexpr uint32_t PACK_ITEM = 20, BAG_1_ITEM = 21, HOLDER = 22, HERO_HOLDER = 23;
// A stack of 20 in the backpack, the player's sword, the hero's sword, a gem in bag 1, an item the server takes.
constexpr uint32_t STACK = 30, SWORD = 31, HERO_SWORD = 32, GEM = 33, GONE = 34;
constexpr unsigned TYPE_SWORD = 2, TYPE_GEM = 11, HERO = 3;

class GmItemHelpersTest : public WindowProbe {
protected:
    ~GmItemHelpersTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    std::vector<PeerStep> World() {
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
            item(HOLDER, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_EQUIP, 0, EQUIP, ITEM_EQUIP_SLOTS, HOLDER),
            item(STACK, TYPE_GEM, 20),
            item(SWORD, TYPE_SWORD),
            item(GEM, TYPE_GEM),
            item(GONE, TYPE_GEM),
            GameWorld::Put(INV, STACK, PACK, 0),
            GameWorld::Put(INV, GONE, PACK, 1),
            GameWorld::Put(INV, HOLDER, PACK, 2),
            GameWorld::Put(INV, SWORD, EQUIP, 0),
            GameWorld::Put(INV, GEM, BAG_1, 0),
            GameWorld::Inventory(HERO_INV, false),
            item(HERO_HOLDER, ITEM_TYPE_BAG),
            GameWorld::Bag(HERO_INV, ITEM_BAG_KIND_EQUIP, 0, HERO_EQUIP, ITEM_EQUIP_SLOTS, HERO_HOLDER),
            item(HERO_SWORD, TYPE_SWORD),
            GameWorld::Put(HERO_INV, HERO_SWORD, HERO_EQUIP, 1),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        std::vector<PeerStep> hero = GameWorld::Hero(HERO, HERO_AGENT, HERO_INV);
        steps.insert(steps.end(), hero.begin(), hero.end());
        return steps;
    }
    FrameId Split(uint32_t item) {
        FrameId dialog = 0;
        Inside([&] {
            const GmItemSplitCreate param = {item, TextEncodeId(100), TextEncodeId(101)};
            dialog = FrameCreate(m_owner, 0, 1, GmItemSplitProc, (uintptr_t)&param, nullptr);
            FrameSetRect(dialog, {20, 20}, {260, 98});
        });
        Step();
        return dialog;
    }
    std::u16string Count(FrameId dialog) {
        char16_t text[16] = {};
        Inside([&] { CtlEditGetText(FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_EDIT), 16, text); });
        return text;
    }
    void Type(FrameId dialog, const char16_t* text) {
        Inside([&] {
            FrameId edit = FrameGetChild(dialog, GM_ITEM_SPLIT_CHILD_EDIT);
            CtlEditSetText(edit, text);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
    }
    void Notify(FrameId dialog, unsigned code, unsigned notifyId) {
        Inside([&] { FrameNotify(FrameGetChild(dialog, code), notifyId, nullptr, nullptr); });
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// A part of a stack splits and the whole moves; an equipped item is taken off, the player's with 79 and a hero's
// with 80; a bag holding items and an item the server took are left alone.
TEST_F(GmItemHelpersTest, Move) {
    std::vector<PeerStep> world = World();
    world.push_back(GameWorld::Remove(INV, GONE));
    ASSERT_TRUE(m_world.Start({{world, {117, 114, 79, 80}}})) << m_world.Error();
    uint32_t owner = 0, equipment = 0;
    Inside([&] {
        owner = GmItemGetInventoryAgent(HERO_INV);
        equipment = GmItemGetAgentEquipment(HERO_AGENT);
        EXPECT_TRUE(GmItemEquipMaskHasWeapon(2));
        EXPECT_FALSE(GmItemEquipMaskHasWeapon(4));
        EXPECT_TRUE(GmItemEquipMaskHasArmor(4));
    });
    EXPECT_EQ(owner, HERO_AGENT);
    EXPECT_EQ(equipment, HERO_INV);
    Inside([] {
        GmItemMove(STACK, 5, 0, 3);
        GmItemMove(STACK, 20, 0, 4);
        GmItemMove(SWORD, 1, 0, 5);
        GmItemMove(HERO_SWORD, 1, 0, 6);
        GmItemMove(BAG_1_ITEM, 1, 0, 7);
        GmItemMove(GONE, 1, 0, 8);
    });
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 4u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({STACK, 5, PACK, 3}));
    EXPECT_EQ(sent[1].fields, PeerWords({STACK, PACK, 4}));
    EXPECT_EQ(sent[2].fields, PeerWords({0, PACK, 5}));
    EXPECT_EQ(sent[3].fields, PeerWords({HERO_AGENT, 1, PACK, 6}));
}

// The count: typed (base 0), spun within 1 and the stack, the most, and cut when the stack shrinks; OK tells the
// owner {item, count}; the dialog goes with its item.
TEST_F(GmItemHelpersTest, SplitDialog) {
    std::vector<PeerStep> shrink = {PeerSend(312, PeerWords({STACK, 3}))};
    ASSERT_TRUE(m_world.Start({{World(), {}}, {shrink, {}}, {{GameWorld::Remove(INV, STACK)}, {}}})) << m_world.Error();
    NoteWords(GM_ITEM_SPLIT_NOTIFY_OK, 2);
    FrameId dialog = Split(STACK);
    EXPECT_EQ(Count(dialog), u"1");
    Type(dialog, u"010"); // the field takes digits only; a leading 0 reads octal
    EXPECT_EQ(Count(dialog), u"8");
    Type(dialog, u"25");
    EXPECT_EQ(Count(dialog), u"8");
    Notify(dialog, GM_ITEM_SPLIT_CHILD_SPINNER, FRAME_NOTIFY_EX + 1);
    EXPECT_EQ(Count(dialog), u"9");
    Notify(dialog, GM_ITEM_SPLIT_CHILD_MAX, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(Count(dialog), u"20");
    Notify(dialog, GM_ITEM_SPLIT_CHILD_SPINNER, FRAME_NOTIFY_EX + 1);
    EXPECT_EQ(Count(dialog), u"20");
    Type(dialog, u"0");
    EXPECT_EQ(Count(dialog), u"");
    EXPECT_FALSE(Child(dialog, GM_ITEM_SPLIT_CHILD_OK).enabled);
    Notify(dialog, GM_ITEM_SPLIT_CHILD_SPINNER, FRAME_NOTIFY_EX);
    EXPECT_EQ(Count(dialog), u"");
    Type(dialog, u"5");
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_EQ(Count(dialog), u"3");
    const GmItemSplitTarget target = {2, 4};
    Send(dialog, GM_ITEM_SPLIT_MSG_SET_TARGET, &target);
    GmItemSplitTarget stored = {};
    Inside([&] { FrameSendMsg(dialog, GM_ITEM_SPLIT_MSG_GET_TARGET, nullptr, &stored); });
    EXPECT_EQ(stored.bag, 2u);
    EXPECT_EQ(stored.slot, 4u);
    Notify(dialog, GM_ITEM_SPLIT_CHILD_OK, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(Notes(), Lines{"1 7 30 3"});
    EXPECT_FALSE(Child(m_owner, 1).id);

    dialog = Split(STACK);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_FALSE(Child(m_owner, 1).id);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_item_helpers_test
