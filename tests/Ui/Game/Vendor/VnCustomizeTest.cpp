// The customization page on the window probe, with the player's items and gold sent by the game server through the
// real connection.
#include "AgentView/AvSoundRecorder.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/Vendor/VnItem.h"
#include "Ui/Game/Vendor/VnPlayerInventory.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_customize_test {

constexpr unsigned WINDOW = 74;
constexpr AgentId PLAYER_AGENT = 12, CUSTOMIZER = 40;
constexpr uint32_t INV = 1, PACK = 5, PACK_ITEM = 20;
constexpr unsigned TYPE_SWORD = 2, TYPE_GEM = 11;
constexpr uint32_t DATA_FLAG_CUSTOMIZABLE = 0x2000000;
// A sword that may be customized, a pair of gems, a shield that already was, and one that was but may be again.
constexpr uint32_t SWORD = 70, GEMS = 71, SHIELD = 72, MARKED = 73;
constexpr uint32_t FEE = 100;
constexpr uint32_t SOUND_CUSTOMIZED = 144762;

class VnCustomizeTest : public WindowProbe {
protected:
    VnCustomizeTest() { UsePrefs(); }
    ~VnCustomizeTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }

    std::vector<PeerStep> World(uint32_t gold) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM),
            m_world.Item(SWORD, TYPE_SWORD, DATA_FLAG_CUSTOMIZABLE),
            m_world.Item(GEMS, TYPE_GEM, 0, {}, ITEM_FORMULA_NONE, 2),
            m_world.Item(SHIELD, TYPE_SWORD),
            PeerSend(313, {PeerWord(SHIELD), PeerText(u"Ann")}),
            m_world.Item(MARKED, TYPE_SWORD, DATA_FLAG_CUSTOMIZABLE),
            PeerSend(313, {PeerWord(MARKED), PeerText(u"Ann")}),
            GameWorld::Put(INV, SWORD, PACK, 0),
            GameWorld::Put(INV, GEMS, PACK, 1),
            GameWorld::Put(INV, SHIELD, PACK, 2),
            GameWorld::Put(INV, MARKED, PACK, 3),
            GameWorld::Gold(INV, gold),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }
    FrameId Page() {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, {360, 500});
        });
        CharTransactionOpen open = {};
        open.service = CHAR_TRANSACTION_CUSTOMIZE;
        open.agent = CUSTOMIZER;
        open.value = FEE;
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
        return Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    }
    FrameId Entry(FrameId page, uint32_t item) {
        return Ask<FrameId>(Child(page, VN_CUSTOMIZE_CHILD_INVENTORY).id, VN_PLAYER_INVENTORY_MSG_GET_ENTRY,
                            (void*)(uintptr_t)item);
    }
    void Pick(FrameId page, uint32_t item) {
        MouseMsg(Entry(page, item), FRAME_MSG_MOUSE_DOWN, {5, 5});
        Step();
    }
    bool CustomizeEnabled(FrameId page) { return Child(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE).enabled; }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// What may be customized: a stack never, a customized item is marked (and hidden when it is one that could be
// customized), and a fee above the gold waits for the gold to come.
TEST_F(VnCustomizeTest, WhatMayBeCustomized) {
    ASSERT_TRUE(m_world.Start({{World(50), {}}, {{GameWorld::Gold(INV, 60)}, {}}})) << m_world.Error();
    FrameId page = Page();
    EXPECT_FALSE(Ask<uint32_t>(Child(page, VN_CUSTOMIZE_CHILD_INVENTORY).id, VN_PLAYER_INVENTORY_MSG_IS_SHOWN,
                               (void*)(uintptr_t)MARKED));
    ASSERT_TRUE(Entry(page, SHIELD));
    EXPECT_TRUE(Child(Entry(page, SHIELD), VN_CUSTOMIZE_ITEM_CHILD_CUSTOMIZED).shown);
    EXPECT_FALSE(Child(Entry(page, SWORD), VN_CUSTOMIZE_ITEM_CHILD_CUSTOMIZED).shown);
    Pick(page, SWORD);
    EXPECT_TRUE(Child(page, VN_CUSTOMIZE_CHILD_DETAIL).shown);
    EXPECT_FALSE(CustomizeEnabled(page));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(CustomizeEnabled(page));
    Pick(page, GEMS);
    EXPECT_FALSE(CustomizeEnabled(page));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// One customization against the server: the fee and the sword go out (message 74); the server's failure shows its
// text; the success sound plays once for the one that succeeds.
TEST_F(VnCustomizeTest, Purchase) {
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_world.Start({{World(500), {74}},
                               {{PeerSend(197, PeerWords({CHAR_TRANSACTION_CUSTOMIZE, 3}))}, {74}},
                               {{PeerSend(203, PeerWords({CHAR_TRANSACTION_CUSTOMIZE})),
                                 PeerSend(203, PeerWords({CHAR_TRANSACTION_CUSTOMIZE}))},
                                {}}}))
        << m_world.Error();
    FrameId page = Page();
    Pick(page, SWORD);
    Click(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE);
    EXPECT_FALSE(CustomizeEnabled(page));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Child(page, VN_CUSTOMIZE_CHILD_RESULT).id);
    Pick(page, GEMS);
    Pick(page, SWORD);
    Click(page, VN_CUSTOMIZE_CHILD_CUSTOMIZE);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_CUSTOMIZED});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].fields,
              (std::vector<PeerValue>{PeerWord(4), PeerWord(FEE), PeerWord(1), PeerBytes({SWORD, 0, 0, 0}), PeerWord(0),
                                      PeerWord(0), PeerBytes({})}));
}

} // namespace vn_customize_test
