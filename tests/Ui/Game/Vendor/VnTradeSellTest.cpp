// The trader sell page on the window probe, with the player's stacks sent by the game server through the real
// connection and the price previews on the wire.
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_trade_sell_test {

constexpr unsigned WINDOW = 74;
constexpr AgentId PLAYER_AGENT = 12, TRADER = 40;
constexpr uint32_t INV = 1, PACK = 5, PACK_ITEM = 20;
constexpr unsigned TYPE_MATERIAL = 11;
constexpr uint32_t DATA_FLAG_RARE = 0x20;
constexpr uint32_t FIRST_STACK = 100, STACKS = 20;

class VnTradeSellTest : public WindowProbe {
protected:
    VnTradeSellTest() { UsePrefs(); }
    ~VnTradeSellTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }

    // Twenty rare materials in the pack, which a trader of kind 11 takes, and a plain one, which it does not.
    std::vector<PeerStep> World() {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, STACKS + 1, PACK_ITEM),
            m_world.Item(FIRST_STACK + STACKS, TYPE_MATERIAL, 0, {}, ITEM_FORMULA_NONE, 5),
            GameWorld::Put(INV, FIRST_STACK + STACKS, PACK, STACKS),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        for (uint32_t index = 0; index < STACKS; ++index) {
            steps.push_back(
                m_world.Item(FIRST_STACK + index, TYPE_MATERIAL, DATA_FLAG_RARE, {}, ITEM_FORMULA_NONE, 25));
            steps.push_back(GameWorld::Put(INV, FIRST_STACK + index, PACK, index));
        }
        return steps;
    }
    FrameId Page() {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, {360, 500});
        });
        CharTransactionOpen open = {};
        open.service = CHAR_TRANSACTION_TRADE_SELL;
        open.agent = TRADER;
        open.a = 11;
        open.b = 10;
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
        return Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

static std::vector<uint8_t> Ids(uint32_t first, uint32_t count) {
    std::vector<uint8_t> bytes;
    for (uint32_t id = first; id < first + count; ++id)
        bytes.insert(bytes.end(), {(uint8_t)id, 0, 0, 0});
    return bytes;
}

// Twenty sellable stacks ask for their prices in two previews (message 76 with flag 1), the first holding the last
// sixteen; the stack the trader does not take is not asked about.
TEST_F(VnTradeSellTest, PricePreviews) {
    ASSERT_TRUE(m_world.Start({{World(), {76, 76}}})) << m_world.Error();
    Page();
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    for (const PeerMsg& msg : sent)
        EXPECT_EQ(msg.id, 76u);
    ASSERT_GE(sent[0].fields.size(), 5u);
    ASSERT_GE(sent[1].fields.size(), 5u);
    EXPECT_EQ(sent[0].fields[1], PeerWord(1));
    EXPECT_EQ(sent[0].fields[3], PeerWord(16));
    EXPECT_EQ(sent[0].fields[4], PeerBytes(Ids(FIRST_STACK + 4, 16)));
    EXPECT_EQ(sent[1].fields[3], PeerWord(4));
    EXPECT_EQ(sent[1].fields[4], PeerBytes(Ids(FIRST_STACK, 4)));
}

} // namespace vn_trade_sell_test
