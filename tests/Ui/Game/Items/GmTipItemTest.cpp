// The item tooltips on the window probe, with the player's items sent by the game server: the stack line, the
// width limit, the refresh of a compared pair, and the item image's tooltip through the in-game view's tip rule.
#include "Ui/Game/Items/GmTipItem.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Common/GmApi.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_tip_item_test {

using Lines = std::vector<std::string>;

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t INV = 1, PACK = 5, PACK_ITEM = 20;
constexpr uint32_t STACK = 30, SMALL = 31, SWORD = 32;
constexpr unsigned TYPE_SWORD = 2, TYPE_GEM = 11;

class GmTipItemTest : public WindowProbe {
protected:
    ~GmTipItemTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    bool Start() {
        std::vector<PeerStep> world = m_world.Player(PLAYER_AGENT);
        auto item = [&](uint32_t id, unsigned type, unsigned quantity = 1) {
            return m_world.Item(id, type, 0, {}, ITEM_FORMULA_NONE, quantity);
        };
        std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            item(PACK_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM),
            item(STACK, TYPE_GEM, 500),
            item(SMALL, TYPE_GEM, 45),
            item(SWORD, TYPE_SWORD),
            GameWorld::Put(INV, STACK, PACK, 0),
            GameWorld::Put(INV, SMALL, PACK, 1),
            GameWorld::Put(INV, SWORD, PACK, 2),
        };
        world.insert(world.end(), more.begin(), more.end());
        return m_world.Start({{world, {}}});
    }
    FrameId Tip(FrameProc proc, std::vector<uint32_t> words) {
        FrameId tip = 0;
        Inside([&] {
            tip = FrameCreate(m_owner, 0, m_next++, proc, (uintptr_t)words.data(), nullptr);
            FrameSetRect(tip, {20, 20}, {300, 200});
        });
        Step();
        return tip;
    }
    std::string Text(FrameId tip, unsigned code) { return CodedText(Child(tip, code).id, CTL_TEXTML_MSG_GET_CODED); }
    // What the item client makes of the item: its title and body.
    std::pair<std::string, std::string> Built(uint32_t item) {
        std::pair<std::string, std::string> texts;
        Inside([&] {
            const CodedString* title = nullptr;
            const CodedString* body = nullptr;
            ItemCliBuildText(item, 255, 0, 0, &title, &body);
            texts = {CodedTree(title), body ? CodedTree(body) : "1"};
        });
        return texts;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    unsigned m_next = 1;
};

// Whole stacks are counted by the stack size: 500 in stacks of 250 are 2 stacks (1060), 45 make none (1061).
TEST_F(GmTipItemTest, StackLine) {
    ASSERT_TRUE(Start()) << m_world.Error();
    std::string name;
    Inside([&] { name = CodedTree(ItemCliGetName({STACK, 255, 0})); });
    FrameId full = Tip(GmTipItemStackProc, {STACK, 250, 255});
    EXPECT_EQ(Text(full, GM_TIP_ITEM_CHILD_STACK), "1060(10:[" + name + "],1:2,1:250)");
    EXPECT_EQ(Text(full, GM_TIP_ITEM_CHILD_TITLE), Built(STACK).first);
    Inside([&] { name = CodedTree(ItemCliGetName({SMALL, 255, 0})); });
    FrameId small = Tip(GmTipItemStackProc, {SMALL, 250, 255});
    EXPECT_EQ(Text(small, GM_TIP_ITEM_CHILD_STACK), "1061(10:[" + name + "],1:250)");
    // Title above body above the stack line, no wider than the limit.
    ChildState title = Child(full, GM_TIP_ITEM_CHILD_TITLE), line = Child(full, GM_TIP_ITEM_CHILD_STACK);
    EXPECT_GT(title.position.y, line.position.y);
    Vec2 size;
    Inside([&] { size = FrameGetPreferredSize(full); });
    EXPECT_LE(size.x, GM_TIP_ITEM_WIDTH_MAX);
    EXPECT_GT(size.y, 0);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A change of one item rebuilds only that item's pair; another item's change leaves the tip alone.
TEST_F(GmTipItemTest, CompareRefresh) {
    ASSERT_TRUE(Start()) << m_world.Error();
    FrameId tip = Tip(GmTipItemCompareProc, {STACK, SWORD, 255});
    EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_TITLE_B), Built(SWORD).first);
    for (unsigned code : {GM_TIP_ITEM_CHILD_TITLE, GM_TIP_ITEM_CHILD_TITLE_B})
        Watch(Child(tip, code).id, {CTL_TEXTML_MSG_SET_CODED});
    Broadcast(UI_MSG_ITEM_CHANGED, {SWORD});
    Broadcast(UI_MSG_ITEM_CHANGED, {SMALL});
    Lines heard = Watched();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].substr(0, 2), "3 ");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The item image's tooltip, through the in-game view's rule that the client installs, is the item's own: its title
// and body as the item client builds them; an image of a bag slot shows the same item.
TEST_F(GmTipItemTest, ItemImageShowsTheItem) {
    ASSERT_TRUE(Start()) << m_world.Error();
    static struct : CGmCtlShellDouble {
        void ItemImageUpdateTooltip(FrameId image, uint32_t flags, uint32_t itemId, unsigned kind,
                                    int bagSlot) override {
            GmCtlItemImageUpdateTooltip(image, flags, itemId, kind, bagSlot);
        }
    } s_tips;
    GmCtlShellSet(&s_tips);
    const GmCtlItemImageCreate create = {0, 0, SWORD, GM_CTL_ITEM_TYPE_ITEM};
    FrameId image = Open(GmCtlItemImageProc, (uintptr_t)&create, {100, 100}, {48, 48}, 9);
    EXPECT_EQ(WindowProbe::Tip(image), Built(SWORD).second);
    FrameId tip = Child(0, FRAME_TIP_CHILD_CODE).id;
    ASSERT_TRUE(tip);
    EXPECT_EQ(Text(tip, GM_TIP_ITEM_CHILD_TITLE), Built(SWORD).first);
    GmCtlShellLendNeutral();
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_tip_item_test
