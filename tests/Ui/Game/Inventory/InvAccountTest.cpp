// The account storage window on the window probe, over the client's own preferences, with the storage bags, items
// and gold sent by the game server through the real connection: which panes show and are usable, their tab art,
// the gold buttons and dialogs, items dropped or resting on tabs, and hostile input.
#include "Ui/Game/Inventory/InvAccount.h"

#include <optional>

#include "Account/Cli/AccountCliForTest.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Inventory/Inv.h"
#include "Ui/Game/Inventory/InvSlot.h"
#include "Ui/Game/Items/GmGold.h"
#include "Ui/Game/WindowProbe.h"

namespace inv_account_test {

using Lines = std::vector<std::string>;
using Record = UiMsgRecorder::Record;

constexpr uint32_t INV = 1;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t PACK = 5, PACK_ITEM = 6, MATERIALS = 7;
// Storage bags in bag slots 7, 8 and 10.
constexpr uint32_t STORE_7 = 8, STORE_8 = 9, STORE_10 = 10;
constexpr uint32_t SWORD = 20, STACK = 21;
constexpr unsigned TYPE_SWORD = 2, TYPE_MATERIAL = 11;
constexpr unsigned DROP_EFFECT_STORE = 5, DRAG_TYPE_GOLD = 3;
constexpr uint32_t MSG_TRANSFER_GOLD = 124;

class InvAccountTest : public WindowProbe {
protected:
    InvAccountTest() {
        UsePrefs();
        Inside([&] {
            m_broadcasts.emplace(m_owner,
                                 std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_BAG_SLOT_COMMAND, 4}});
        });
    }

    // The storage bags, the gold carried and stored.
    std::vector<PeerStep> World(bool storage = true, uint32_t carried = 500, uint32_t stored = 2000) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM),
            GameWorld::Bag(INV, ITEM_BAG_KIND_EXTRA, 0, MATERIALS, ITEM_ELEMENTS),
            m_world.Item(SWORD, TYPE_SWORD),
            m_world.Item(STACK, TYPE_MATERIAL, 0, {GameWorld::Modifier(ITEM_MOD_ELEMENT, 7)}, ITEM_FORMULA_NONE, 5),
            GameWorld::Put(INV, SWORD, PACK, 0),
            GameWorld::Put(INV, STACK, PACK, 1),
            GameWorld::Gold(INV, carried),
            PeerSend(320, PeerWords({INV, stored})),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        if (storage)
            for (auto [slot, bag] : {std::pair{7u, STORE_7}, {8u, STORE_8}, {10u, STORE_10}})
                steps.push_back(GameWorld::Bag(INV, ITEM_BAG_KIND_STORAGE, slot, bag, 20));
        return steps;
    }
    FrameId Window(uint32_t materials = 1, uint32_t extra = 0) {
        m_open = {0, materials, extra};
        return Open(InvAccountProc, (uintptr_t)&m_open, {20, 20}, {400, 560});
    }
    FrameId Pages(FrameId window) { return Child(window, INV_ACCOUNT_CHILD_PAGES).id; }
    FrameId Tab(FrameId window, unsigned code) { return Child(Pages(window), ~code).id; }
    // Each page: "<code>" and " off" when its tab is disabled, " dim" when dimmed.
    Lines Tabs(FrameId window) {
        Lines tabs;
        Inside([&] {
            FrameId pages = FrameGetChild(window, INV_ACCOUNT_CHILD_PAGES);
            for (unsigned code = 0; code <= INV_ACCOUNT_PAGE_MATERIALS; ++code) {
                FrameId tab = FrameGetChild(pages, ~code);
                if (!tab) continue;
                tabs.push_back(std::to_string(code) + (CtlPageIsPageEnabled(pages, (int)code) ? "" : " off") +
                               (FrameGetOpacity(tab) < 1 ? " dim" : ""));
            }
        });
        return tabs;
    }
    int Current(FrameId window) {
        int current = -1;
        Inside([&] { current = CtlPageGetCurrent(Pages(window)); });
        return current;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    std::optional<UiMsgRecorder> m_broadcasts;
    InvAccountOpen m_open = {};
};

// Without bought panes or the extra pane 4 panes are usable: the tabs of 4-13 are dimmed and disabled, and so is
// the tab of a pane whose bag is missing (slot 9). The material storage page comes last.
TEST_F(InvAccountTest, Panes) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId window = Window();
    EXPECT_EQ(Tabs(window),
              (Lines{"0", "1", "2 off", "3", "4 off dim", "5 off dim", "6 off dim", "7 off dim", "8 off dim",
                     "9 off dim", "10 off dim", "11 off dim", "12 off dim", "13 off dim", "14"}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// No storage bag: only the material page, or no page at all.
TEST_F(InvAccountTest, NoStorageBags) {
    ASSERT_TRUE(m_world.Start({{World(false), {}}})) << m_world.Error();
    FrameId window = Window();
    EXPECT_EQ(Tabs(window), Lines{"14"});
    Inside([&] { FrameDestroy(window); });
    window = Window(0);
    EXPECT_EQ(Tabs(window), Lines{});
    EXPECT_EQ(Current(window), -1);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The tab art of each page, with and without the extra pane.
TEST(InvAccountTabArt, ByPage) {
    struct Case {
        unsigned page;
        bool extra;
        unsigned available;
        unsigned icon;
        uint32_t tooltip;
    };
    const Case cases[] = {
        {0, false, 4, 0, 47760},     {4, false, 4, 8, 87534},   {12, false, 4, 12, 100285},
        {13, false, 14, 16, 100279}, {5, true, 6, 16, 100279},  {6, true, 6, 9, 87535},
        {4, true, 6, 8, 87534},      {13, true, 6, 12, 100285}, {14, true, 6, 17, 18435},
    };
    for (const Case& c : cases) {
        InvAccountTabArt art = InvAccountGetTabArt(c.page, c.extra, c.available);
        EXPECT_EQ(art.icon, c.icon) << c.page << " " << c.extra;
        EXPECT_EQ(art.tooltip, c.tooltip) << c.page << " " << c.extra;
    }
}

// With the extra pane and one bought pane 6 panes are usable; pane 5's tab names the extra pane.
TEST_F(InvAccountTest, ExtraPane) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    Inside([] { AccountCliSetFeatureValueForTest(100, 1); });
    FrameId window = Window(1, 1);
    EXPECT_EQ(Tabs(window), (Lines{"0", "1", "2 off", "3", "4 off", "5 off", "6 off dim", "7 off dim", "8 off dim",
                                   "9 off dim", "10 off dim", "11 off dim", "12 off dim", "13 off dim", "14"}));
    EXPECT_EQ(Tip(Tab(window, 5)), TextOf(100279));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The buttons follow the gold limits; one coin moves without a dialog, more through the amount dialog; carried
// gold dropped on the window presses Deposit.
TEST_F(InvAccountTest, Gold) {
    // The server adds what it sends to what the client holds.
    std::vector<PeerStep> full = {GameWorld::Gold(INV, 100000 - 5), PeerSend(320, PeerWords({INV, 1}))};
    ASSERT_TRUE(m_world.Start({{World(true, 5, 999999), {MSG_TRANSFER_GOLD}}, {full, {}}})) << m_world.Error();
    FrameId window = Window();
    EXPECT_TRUE(Child(window, INV_ACCOUNT_CHILD_DEPOSIT).enabled);
    EXPECT_TRUE(Child(window, INV_ACCOUNT_CHILD_WITHDRAW).enabled);
    EXPECT_EQ(DragQuery(window, DRAG_TYPE_GOLD, nullptr), DROP_EFFECT_STORE);
    Drop(window, DRAG_TYPE_GOLD, nullptr, DROP_EFFECT_STORE);
    EXPECT_FALSE(Child(window, INV_ACCOUNT_CHILD_DEPOSIT_DIALOG).id);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    // 100,000 carried and 1,000,000 stored: nothing moves either way.
    EXPECT_FALSE(Child(window, INV_ACCOUNT_CHILD_DEPOSIT).enabled);
    EXPECT_FALSE(Child(window, INV_ACCOUNT_CHILD_WITHDRAW).enabled);
    EXPECT_EQ(DragQuery(window, DRAG_TYPE_GOLD, nullptr), 0u);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({4, 1000000}));
}

// The stored gold dragged onto a window that takes it presses Withdraw: the one coin there is moves at once; a drag
// that ends where nothing takes it moves nothing.
TEST_F(InvAccountTest, StoredGoldDraggedOutIsWithdrawn) {
    ASSERT_TRUE(m_world.Start({{World(true, 500, 1), {MSG_TRANSFER_GOLD}}})) << m_world.Error();
    FrameId window = Window();
    FrameId coin = Child(Child(window, INV_ACCOUNT_CHILD_GOLD).id, GM_GOLD_CHILD_GOLD_COIN).id;
    ASSERT_TRUE(coin);
    for (unsigned accepted : {0u, (unsigned)DROP_EFFECT_WITHDRAW}) {
        Inside([&] {
            FrameDragMsg end = {0, 0, DRAG_TYPE_STORAGE_GOLD, nullptr, accepted, nullptr, 0, 0};
            IFrame::SendTop(IFrame::Lookup(coin), FRAME_MSG_DRAG_END, &end, nullptr);
        });
        Step();
    }
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, PeerWords({501, 0}));
}

// An item dropped on a tab goes to the first free position of that pane's bag (the page shows first with Shift);
// the material tab refuses an item of no element; an item resting half a second on a tab shows its page.
TEST_F(InvAccountTest, ItemsOnTabs) {
    ASSERT_TRUE(m_world.Start({{World(), {}}})) << m_world.Error();
    FrameId window = Window();
    EXPECT_EQ(Current(window), 0);
    EXPECT_EQ(DragQuery(Tab(window, 1), DRAG_TYPE_ITEM, (const void*)(uintptr_t)SWORD), DROP_EFFECT_STORE);
    EXPECT_EQ(DragQuery(Tab(window, 14), DRAG_TYPE_ITEM, (const void*)(uintptr_t)SWORD), 0u);
    EXPECT_EQ(DragQuery(Tab(window, 14), DRAG_TYPE_ITEM, (const void*)(uintptr_t)STACK), DROP_EFFECT_STORE);
    Drop(Tab(window, 1), DRAG_TYPE_ITEM, (const void*)(uintptr_t)SWORD, DROP_EFFECT_STORE);
    EXPECT_EQ(Current(window), 0);
    Drop(Tab(window, 14), DRAG_TYPE_ITEM, (const void*)(uintptr_t)STACK, DROP_EFFECT_STORE, KEY_MOD_SHIFT);
    EXPECT_EQ(Current(window), 14);
    DragOver(Tab(window, 3), 1);
    Run(0.5f);
    EXPECT_EQ(Current(window), 3);
    uint32_t remembered = 0;
    Inside([&] { remembered = PrefGetValue(PREF_VALUE_STORAGE_BAG_PAGE); });
    EXPECT_EQ(remembered, 3u);
    EXPECT_EQ(m_broadcasts->records, (std::vector<Record>{{UI_MSG_BAG_SLOT_COMMAND, {SWORD, 8, 255, 0}},
                                                          {UI_MSG_BAG_SLOT_COMMAND, {STACK, 5, 7, 1}}}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace inv_account_test
