// The PvP item creation window's lists on the window probe: the controlled character's profession and attributes
// from the game server through the real connection, the account's unlocks through the account client's handlers,
// and the PvP tables of tests/Ui/UiConstTestData.txt and tests/GameState/ConstTestTables.txt.
#include "Account/Cli/AccountCliLocal.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/PvpItem/PvpItem.h"
#include "Ui/Game/WindowProbe.h"

namespace pvp_item_list_test {

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t ATTRIBUTE = 17; // the requirement of PvP item 4, rank 5
constexpr unsigned NO_TYPE = 46, PROFESSION = 1;
constexpr uint32_t FIRST_UPGRADES = 0x10000;
constexpr uint32_t NAME = 0xFFFFEAB8, DESCRIPTION = 0xFFF0F0F0, UNMET = 0xFFACACAC, LOCKED_NAME = 0xFFB4B4B4;

class PvpItemListTest : public WindowProbe {
protected:
    std::vector<PeerStep> World(uint32_t rank) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT, true);
        for (PeerStep step : {PeerSend(182, PeerWords({PLAYER_AGENT, PROFESSION, 0, 0})),
                              PeerSend(55, PeerWords({PLAYER_AGENT, 10, 0})), Rank(rank)})
            steps.push_back(step);
        return steps;
    }
    static PeerStep Rank(uint32_t rank) { return PeerSend(59, PeerWords({PLAYER_AGENT, ATTRIBUTE, rank, rank})); }
    FrameId List(uint32_t mask, bool upgrades) {
        const PvpItemListCreate create = {PLAYER_AGENT, mask, upgrades};
        return Open(PvpItemListProc, (uintptr_t)&create, {20, 20}, {300, 460});
    }
    void Filter(FrameId list, unsigned page, unsigned itemType, unsigned slot) {
        const PvpItemListFilter filter = {PLAYER_AGENT, page, itemType, PROFESSION, slot};
        Send(list, PVP_ITEM_LIST_MSG_SET_FILTER, &filter);
        Step();
    }
    FrameId Entries(FrameId list) {
        FrameId entries = 0;
        Inside([&] { entries = CtlViewGetContent(FrameGetChild(list, PVP_ITEM_LIST_CHILD_VIEW)); });
        return entries;
    }
    // The entries' indexes in the list's order, hidden ones in brackets.
    std::string Order(FrameId list) {
        std::string order;
        Inside([&] {
            FrameId entries = CtlViewGetContent(FrameGetChild(list, PVP_ITEM_LIST_CHILD_VIEW));
            for (FrameId entry = FrameGetRelative(entries, FRAME_REL_CHILD_FIRST, 0); entry;
                 entry = FrameGetRelative(entries, FRAME_REL_CHILD_NEXT, entry)) {
                std::string index = std::to_string(FrameGetChildCode(entry));
                order += (order.empty() ? "" : " ") + (FrameIsShown(entry) ? index : "(" + index + ")");
            }
        });
        return order;
    }
    uint32_t Color(FrameId list, unsigned index, unsigned child) {
        FrameId entry = 0;
        Inside([&] { entry = CtlFrameListGetItemFrameId(Entries(list), index); });
        return Ask<uint32_t>(Child(entry, child).id, CTL_TEXT_MSG_GET_COLOR);
    }
    bool Enabled(FrameId list, unsigned index) { return Child(Entries(list), index).enabled; }
    void Unlock(unsigned index) {
        std::vector<uint32_t> record = {25, index, 0, 0};
        Inside([&] { CharMsgAccountPvpUnlockSet(record.data(), nullptr); });
        Step();
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Page 0's weapons of slot 0 for profession 1: the empty row, the rows on no list and the other profession's item
// stay out; the equipped entry (nothing equipped: hidden) first. Item 4's requirement is unmet, so it follows item 3
// with a grey description; raising the attribute to rank 5 moves it up.
TEST_F(PvpItemListTest, BaseItemsFollowTheRequirement) {
    ASSERT_TRUE(m_world.Start({{World(3), {}}, {{Rank(5)}, {}}})) << m_world.Error();
    FrameId list = List(0xFFFFFFFF, false);
    Filter(list, 0, NO_TYPE, 0);
    EXPECT_EQ(Order(list), "(0) 3 4");
    EXPECT_EQ(Color(list, 4, PVP_ITEM_ENTRY_CHILD_DESCRIPTION), UNMET);
    EXPECT_EQ(Color(list, 3, PVP_ITEM_ENTRY_CHILD_NAME), NAME);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Order(list), "(0) 4 3");
    EXPECT_EQ(Color(list, 4, PVP_ITEM_ENTRY_CHILD_DESCRIPTION), DESCRIPTION);

    // Page 3: the helm of slot 4.
    Filter(list, 3, NO_TYPE, 4);
    EXPECT_EQ(Order(list), "(0) 8");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The first upgrade list for a type-5 weapon: upgrades for type 5 and for type 37, not the hidden, empty, other
// list's or other profession's rows; the none entry first, then the unlocked, then by sort key. An unlock turns
// its entry from grey and disabled to normal without moving it.
TEST_F(PvpItemListTest, UpgradesByTypeAndUnlock) {
    ASSERT_TRUE(m_world.Start({{World(0), {}}})) << m_world.Error();
    FrameId list = List(FIRST_UPGRADES, true);
    Filter(list, 0, 5, 0);
    EXPECT_EQ(Order(list), "0 2 1");
    EXPECT_EQ(Color(list, 1, PVP_ITEM_ENTRY_CHILD_NAME), LOCKED_NAME);
    EXPECT_FALSE(Enabled(list, 1));
    EXPECT_TRUE(Enabled(list, 0));

    Unlock(1);
    EXPECT_EQ(Color(list, 1, PVP_ITEM_ENTRY_CHILD_NAME), NAME);
    EXPECT_TRUE(Enabled(list, 1));
    EXPECT_EQ(Order(list), "0 2 1");
    // At the next rebuild the unlocked upgrade comes first; no type takes every type's upgrades.
    Filter(list, 0, NO_TYPE, 0);
    EXPECT_EQ(Order(list), "0 1 2 6");

    // A helm takes type-0 upgrades besides its own; an off-hand none of these, and an empty list has no none entry.
    Filter(list, 3, 16, 4);
    EXPECT_EQ(Order(list), "0 6");
    Filter(list, 2, 12, 1);
    EXPECT_EQ(Order(list), "");
    EXPECT_FALSE(Ask<bool>(list, PVP_ITEM_LIST_MSG_HAS_ENTRIES));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Selecting without notifying highlights the entry; a hidden or unknown index falls to the first shown entry.
TEST_F(PvpItemListTest, Selection) {
    ASSERT_TRUE(m_world.Start({{World(0), {}}})) << m_world.Error();
    FrameId list = List(0xFFFFFFFF, false);
    Filter(list, 0, NO_TYPE, 0);
    struct Case {
        int asked, selected;
    };
    for (Case c : {Case{4, 4}, Case{0, 3}, Case{339, 3}, Case{-1, -1}}) {
        SCOPED_TRACE(c.asked);
        Send(list, PVP_ITEM_LIST_MSG_SELECT, (const void*)(intptr_t)c.asked);
        EXPECT_EQ(Ask<int>(list, PVP_ITEM_LIST_MSG_GET_SELECTION), c.selected);
    }
    EXPECT_TRUE(Notes().empty());
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A list too short for its entries brings the selected one to the top of its view a quarter second after every
// entry has its texts, not at once; a selection the window makes after that (the worn item known late) comes into
// view the same way.
TEST_F(PvpItemListTest, SelectionScrollsIntoViewOnceReady) {
    ASSERT_TRUE(m_world.Start({{World(0), {}}})) << m_world.Error();
    for (bool selectedLate : {false, true}) {
        SCOPED_TRACE(selectedLate);
        const PvpItemListCreate create = {PLAYER_AGENT, 0xFFFFFFFF, false};
        FrameId list = Open(PvpItemListProc, (uintptr_t)&create, {20, 20}, {300, 70});
        const PvpItemListFilter filter = {PLAYER_AGENT, 0, NO_TYPE, PROFESSION, 0};
        auto scroll = [&] {
            CtlViewScrollData data = {};
            Inside([&] { CtlViewGetVertScroll(FrameGetChild(list, PVP_ITEM_LIST_CHILD_VIEW), &data); });
            return data;
        };
        auto select = [&] {
            Inside([&] { FrameSendMsg(list, PVP_ITEM_LIST_MSG_SELECT, (void*)(intptr_t)4, nullptr); }); // "(0) 3 4"
        };
        Inside([&] { FrameSendMsg(list, PVP_ITEM_LIST_MSG_SET_FILTER, (void*)&filter, nullptr); });
        if (selectedLate) {
            for (unsigned step = 0; step < 60; ++step) // past the quarter second: nothing chosen, nothing moves
                Step();
            EXPECT_EQ(scroll().position, 0);
        }
        select();
        unsigned steps = 0; // of 16 ms
        while (scroll().position == 0 && steps < 120) {
            Step();
            ++steps;
        }
        EXPECT_GE(steps, 15u);
        EXPECT_LT(steps, 120u);
        EXPECT_GT(scroll().max, 0);
        Inside([&] { FrameDestroy(list); });
    }
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace pvp_item_list_test
