// The collector page on the window probe, with the player's trophies and the collector's rewards sent by the game
// server through the real connection.
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_collect_test {

constexpr unsigned WINDOW = 74;
constexpr AgentId PLAYER_AGENT = 12, COLLECTOR = 40;
constexpr uint32_t INV = 1, PACK = 5, PACK_ITEM = 20, VAULT = 8;
constexpr unsigned TYPE_TROPHY = 11, TYPE_SWORD = 2;
constexpr uint32_t TROPHY_DEF = 7000;
constexpr uint32_t SAMPLE = 60, SWORD = 61, SHIELD = 62;

class VnCollectTest : public WindowProbe {
protected:
    VnCollectTest() { UsePrefs(); }
    ~VnCollectTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }

    PeerStep Trophy(uint32_t item, unsigned quantity) {
        return m_world.Item(item, TYPE_TROPHY, 0, {}, ITEM_FORMULA_NONE, quantity, 10, 0, TROPHY_DEF);
    }
    // The sample wanting the number of trophies, the rewards, the pack holding the stacks in slot order and a
    // vault (a storage bag).
    std::vector<PeerStep> World(unsigned wanted, std::vector<std::pair<uint32_t, unsigned>> stacks) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 20, PACK_ITEM),
            GameWorld::Bag(INV, ITEM_BAG_KIND_STORAGE, ITEM_BAG_SLOT_STORAGE_FIRST, VAULT, 20),
            Trophy(SAMPLE, wanted),
            m_world.Item(SWORD, TYPE_SWORD),
            m_world.Item(SHIELD, TYPE_SWORD),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        for (size_t slot = 0; slot < stacks.size(); ++slot) {
            steps.push_back(Trophy(stacks[slot].first, stacks[slot].second));
            steps.push_back(GameWorld::Put(INV, stacks[slot].first, PACK, (unsigned)slot));
        }
        return steps;
    }
    FrameId Page(uint32_t trophy) {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, {360, 500});
        });
        uint32_t rewards[] = {SWORD, SHIELD};
        CharTransactionOpen open = {};
        open.service = CHAR_TRANSACTION_COLLECT;
        open.agent = COLLECTOR;
        open.count = 2;
        open.list = rewards;
        open.first = trophy;
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
        return Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    }
    void Select(FrameId page, uint32_t item) {
        Inside([&] { CtlFrameListSelectItem(CtlViewGetContent(FrameGetChild(page, VN_COLLECT_CHILD_LIST)), item); });
        Step();
    }
    bool AcceptEnabled(FrameId page) { return Child(page, VN_COLLECT_CHILD_ACCEPT).enabled; }
    std::string Missing(FrameId page) {
        ChildState missing = Child(page, VN_COLLECT_CHILD_MISSING);
        return missing.shown ? CodedText(missing.id, CTL_TEXT_MSG_GET_CODED) : "";
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Stacks of 3 and 2 make the 5 wanted whole, the smaller first: the quantities equal the stacks, so they are left
// out and message 74 goes out; the missing line follows stacks that leave and come back.
TEST_F(VnCollectTest, WholeStacks) {
    ASSERT_TRUE(m_world.Start({{World(5, {{90, 3}, {91, 2}}), {74}},
                               {{GameWorld::Remove(INV, 91)}, {}},
                               {{Trophy(91, 2), GameWorld::Put(INV, 91, PACK, 1)}, {}}}))
        << m_world.Error();
    FrameId page = Page(SAMPLE);
    Select(page, SHIELD);
    EXPECT_EQ(Missing(page), "");
    ASSERT_TRUE(AcceptEnabled(page));
    Click(page, VN_COLLECT_CHILD_ACCEPT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(AcceptEnabled(page));
    EXPECT_NE(Missing(page), "");
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(AcceptEnabled(page));
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 74u);
    EXPECT_EQ(sent[0].fields,
              (std::vector<PeerValue>{PeerWord(2), PeerWord(0), PeerWord(2), PeerBytes({91, 0, 0, 0, 90, 0, 0, 0}),
                                      PeerWord(0), PeerWord(1), PeerBytes({SHIELD, 0, 0, 0})}));
}

// 5 wanted of stacks of 3, 1 and 4 give the 1, the 3 and one of the 4, quantities and all (message 77); a stack
// announced twice counts once and a stack in a bag that is not carried not at all.
TEST_F(VnCollectTest, SmallestFirst) {
    ASSERT_TRUE(m_world.Start(
        {{World(5, {{90, 3}}), {}},
         {{Trophy(92, 9), GameWorld::Put(INV, 92, VAULT, 0)}, {}},
         {{Trophy(91, 1), GameWorld::Put(INV, 91, PACK, 1), Trophy(93, 4), GameWorld::Put(INV, 93, PACK, 2)}, {77}}}))
        << m_world.Error();
    FrameId page = Page(SAMPLE);
    Select(page, SWORD);
    EXPECT_FALSE(AcceptEnabled(page));
    Broadcast(UI_MSG_BAG_ITEM_ADDED, {INV, 90, 0, 0});
    EXPECT_FALSE(AcceptEnabled(page));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(AcceptEnabled(page));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    ASSERT_TRUE(AcceptEnabled(page));
    Click(page, VN_COLLECT_CHILD_ACCEPT);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, (std::vector<PeerValue>{PeerWord(2), PeerWord(0), PeerWord(3),
                                                      PeerBytes({91, 0, 0, 0, 90, 0, 0, 0, 93, 0, 0, 0}), PeerWord(3),
                                                      PeerBytes({1, 3, 1}), PeerWord(0), PeerWord(1),
                                                      PeerBytes({SWORD, 0, 0, 0}), PeerWord(0), PeerBytes({})}));
}

// Trophies that would take more than 16 stacks are refused on the spot, as the crafter refuses materials.
TEST_F(VnCollectTest, TooManyStacks) {
    std::vector<std::pair<uint32_t, unsigned>> stacks;
    for (uint32_t item = 90; item < 107; ++item)
        stacks.push_back({item, 1});
    ASSERT_TRUE(m_world.Start({{World(17, stacks), {}}})) << m_world.Error();
    FrameId page = Page(SAMPLE);
    ASSERT_TRUE(AcceptEnabled(page));
    Click(page, VN_COLLECT_CHILD_ACCEPT);
    FrameId box = Child(page, VN_COLLECT_CHILD_RESULT).id;
    ASSERT_TRUE(box);
    FrameId text = 0;
    Inside([&] { text = FrameGetChild(FrameGetChild(box, 0), DLG_MSG_CHILD_TEXT); });
    EXPECT_EQ(CodedText(text, CTL_TEXTML_MSG_GET_CODED), TextOf(976));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A collector without a trophy shows no trophy children and only wants a reward chosen.
TEST_F(VnCollectTest, NoTrophy) {
    ASSERT_TRUE(m_world.Start({{World(5, {}), {}}})) << m_world.Error();
    FrameId page = Page(0);
    EXPECT_FALSE(Child(page, VN_COLLECT_CHILD_TROPHY).id);
    EXPECT_FALSE(Child(page, VN_COLLECT_CHILD_MISSING).id);
    EXPECT_TRUE(AcceptEnabled(page)); // the first reward is selected
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace vn_collect_test
