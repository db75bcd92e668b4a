// The auxiliary, aggregate and upgrade windows on the window probe, over the client's own preferences, with the
// player's bags and items sent by the game server through the real connection: accepting the handed-over items, the
// carried bags apart and as one grid, and confirming or cancelling an upgrade.
#include "Ui/Game/Inventory/InvAux.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Pref/Pref.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Inventory/InvBag.h"
#include "Ui/Game/WindowProbe.h"

namespace inv_aux_test {

using Lines = std::vector<std::string>;

constexpr uint32_t INV = 1;
constexpr AgentId PLAYER_AGENT = 12;
// Carried bags 0-3 of 20, 8, 10 and 15 positions, and the auxiliary bag.
constexpr uint32_t BAGS[4] = {5, 6, 7, 8};
constexpr uint32_t BAG_ITEMS[4] = {20, 21, 22, 23};
constexpr unsigned BAG_SIZES[4] = {20, 8, 10, 15};
constexpr uint32_t AUX_BAG = 9;
// Items handed over, and an upgrade, its target and the preview of the result.
constexpr uint32_t GIFT_A = 30, GIFT_B = 31, GIFT_C = 32, STRANGER = 33;
constexpr uint32_t RUNE = 40, SWORD = 41, PREVIEW = 42;
constexpr unsigned TYPE_SWORD = 2, TYPE_GEM = 11;
constexpr unsigned PREF_FLAG_INVENTORY_COMBINE_BAGS = 87;
constexpr uint32_t MSG_ACCEPT_ALL = 115, MSG_UPGRADE_CANCEL = 129, MSG_UPGRADE_CONFIRM = 130;

class InvAuxTest : public WindowProbe {
protected:
    InvAuxTest() { UsePrefs(); }

    std::vector<PeerStep> World() {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        steps.push_back(GameWorld::Inventory(INV));
        for (unsigned slot = 0; slot < 4; ++slot) {
            steps.push_back(m_world.Item(BAG_ITEMS[slot], ITEM_TYPE_BAG));
            steps.push_back(
                GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, slot, BAGS[slot], BAG_SIZES[slot], BAG_ITEMS[slot]));
        }
        steps.push_back(GameWorld::Bag(INV, ITEM_BAG_KIND_AUXILIARY, 0, AUX_BAG, 6));
        unsigned position = 0;
        for (uint32_t gift : {GIFT_A, GIFT_B, GIFT_C}) {
            steps.push_back(m_world.Item(gift, TYPE_GEM));
            steps.push_back(GameWorld::Put(INV, gift, AUX_BAG, position++));
        }
        for (uint32_t item : {STRANGER, RUNE, PREVIEW})
            steps.push_back(m_world.Item(item, item == PREVIEW ? TYPE_SWORD : TYPE_GEM));
        steps.push_back(m_world.Item(SWORD, TYPE_SWORD));
        steps.push_back(GameWorld::Put(INV, STRANGER, BAGS[0], 0));
        steps.push_back(GameWorld::Put(INV, RUNE, BAGS[0], 1));
        steps.push_back(GameWorld::Put(INV, SWORD, BAGS[0], 2));
        return steps;
    }
    void SetCombined(bool combined) {
        Inside([&] { PrefSetFlag(PREF_FLAG_INVENTORY_COMBINE_BAGS, combined); });
        Step();
    }
    FrameId List(FrameId window) {
        FrameId list = 0;
        Inside([&] { list = CtlViewGetContent(FrameGetChild(window, INV_AGGREGATE_CHILD_VIEW)); });
        return list;
    }
    // Each bag panel of the list: "<slot> <height>".
    Lines Panels(FrameId window) {
        Lines panels;
        for (unsigned slot = 0; slot < 4; ++slot)
            if (ChildState panel = Child(List(window), slot); panel.id)
                panels.push_back(std::to_string(slot) + " " + std::to_string((int)panel.size.y));
        return panels;
    }
    // The cells of the bags in the list, in bag and position order, that do not lie where one grid of five
    // columns from the first cell puts them: "<slot>/<position> at <column>,<rows below the first>".
    Lines OffGrid(FrameId window) {
        Lines wrong;
        unsigned k = 0;
        float top = 0;
        for (unsigned slot = 0; slot < 4; ++slot) {
            ChildState panel = Child(List(window), slot);
            for (unsigned position = 0; position < BAG_SIZES[slot]; ++position, ++k) {
                ChildState cell = Child(panel.id, position + INV_BAG_FIRST_SLOT);
                float y = panel.position.y + cell.position.y;
                if (!k) top = y;
                int column = (int)((cell.position.x - 4) / 41), rows = (int)((top - y) / 50);
                if (column != (int)(k % 5) || rows * 50 != (int)(top - y) || rows != (int)(k / 5))
                    wrong.push_back(std::to_string(slot) + "/" + std::to_string(position) + " at " +
                                    std::to_string(column) + "," + std::to_string(top - y));
            }
        }
        return wrong;
    }

    static std::string Place(const ChildState& child) {
        return std::to_string((int)child.position.x) + "," + std::to_string((int)child.position.y);
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// The items handed over show four to a row; Accept All asks the server once, and the window stays until the last
// item is gone. An item the window never showed is logged and ignored.
TEST_F(InvAuxTest, AuxiliaryClosesOnTheLastRemoval) {
    std::vector<PeerStep> two = {GameWorld::Remove(INV, GIFT_A), GameWorld::Remove(INV, GIFT_B),
                                 GameWorld::Remove(INV, STRANGER)};
    std::vector<PeerStep> last = {GameWorld::Remove(INV, GIFT_C)};
    ASSERT_TRUE(m_world.Start({{World(), {MSG_ACCEPT_ALL}}, {two, {}}, {last, {}}})) << m_world.Error();
    FrameId window = Open(InvAuxiliaryProc, 0, {50, 50}, {170, 200});
    Lines cells;
    for (unsigned position = 0; position < 6; ++position)
        cells.push_back(Place(Child(window, position + INV_AUX_FIRST_SLOT)));
    EXPECT_EQ(cells, (Lines{"0,152", "41,152", "82,152", "123,152", "0,102", "41,102"}));
    Click(window, INV_AUX_CHILD_ACCEPT_ALL);
    EXPECT_TRUE(Child(m_owner, 0).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_TRUE(Child(m_owner, 0).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    EXPECT_FALSE(Child(m_owner, 0).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({AUX_BAG}));
}

// Combined, four bags of 20, 8, 10 and 15 positions at five columns make one grid of 53 cells whose rows the next
// bag completes; apart, each bag has its title and border and 4 between bags. The preference and a bag removed
// rebuild the list.
TEST_F(InvAuxTest, AggregateGrid) {
    std::vector<PeerStep> removed = {PeerSend(333, PeerWords({INV, BAGS[1]}))};
    ASSERT_TRUE(m_world.Start({{World(), {}}, {removed, {}}})) << m_world.Error();
    SetCombined(true);
    FrameId window = Open(InvAggregateProc, 0, {50, 50}, {240, 700});
    EXPECT_EQ(Panels(window), (Lines{"0 200", "1 100", "2 100", "3 150"}));
    EXPECT_EQ(OffGrid(window), Lines{});
    SetCombined(false);
    Lines apart = Panels(window);
    ASSERT_EQ(apart.size(), 4u);
    EXPECT_NE(apart, (Lines{"0 200", "1 100", "2 100", "3 150"}));
    for (unsigned slot = 0; slot + 1 < 4; ++slot) {
        ChildState upper = Child(List(window), slot), lower = Child(List(window), slot + 1);
        EXPECT_EQ(upper.position.y - (lower.position.y + lower.size.y), 4.0f) << slot;
    }
    SetCombined(true);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Panels(window), (Lines{"0 200", "2 100", "3 150"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The close box and the cancel button cancel the upgrade on the server; confirming sends only the confirmation.
TEST_F(InvAuxTest, UpgradeConfirmOrCancel) {
    ASSERT_TRUE(m_world.Start({{World(), {MSG_UPGRADE_CANCEL, MSG_UPGRADE_CONFIRM, MSG_UPGRADE_CANCEL}}}))
        << m_world.Error();
    const InvUpgradeContext context = {SWORD, 0, PREVIEW, RUNE};
    FrameId window = Open(InvUpgradeProc, (uintptr_t)&context, {50, 50}, {400, 300});
    ChildState image = Child(window, INV_UPGRADE_CHILD_IMAGE);
    EXPECT_EQ(image.size.x, 52);
    EXPECT_EQ(image.size.y, 64);
    std::string prompt = CodedText(Child(window, INV_UPGRADE_CHILD_PROMPT).id, CTL_TEXTML_MSG_GET_CODED);
    EXPECT_EQ(prompt.rfind("52391(", 0), 0u) << prompt;
    Inside([&] { FrameClose(window); });
    EXPECT_FALSE(Child(m_owner, 0).id);
    window = Open(InvUpgradeProc, (uintptr_t)&context, {50, 50}, {400, 300});
    Click(window, INV_UPGRADE_CHILD_CONFIRM);
    EXPECT_FALSE(Child(m_owner, 0).id);
    window = Open(InvUpgradeProc, (uintptr_t)&context, {50, 50}, {400, 300});
    Click(window, INV_UPGRADE_CHILD_CANCEL);
    EXPECT_FALSE(Child(m_owner, 0).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 3u) << m_world.Error();
    EXPECT_EQ(sent[0].id, MSG_UPGRADE_CANCEL);
    EXPECT_EQ(sent[1].id, MSG_UPGRADE_CONFIRM);
    EXPECT_EQ(sent[2].id, MSG_UPGRADE_CANCEL);
}

} // namespace inv_aux_test
