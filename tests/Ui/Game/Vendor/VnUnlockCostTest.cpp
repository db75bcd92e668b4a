// The unlock pages' cost line and account features summary, with the reward points (statistic 11) sent by the game
// server through the real connection and the account's unlock features set through the account client.
#include "Account/Cli/AccountCliForTest.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_unlock_cost_test {

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t PAYABLE = 0xFFFFEAB8, SHORT = 0xFFFC423B;
// The features behind unlock types 0 to 4 (types 3 and 4 count two features each); feature f names text 46000 + f.
constexpr unsigned FEATURE_TYPE_0 = 5, FEATURE_TYPE_1 = 36, FEATURE_TYPE_2 = 4, FEATURE_TYPE_4 = 3;

class VnUnlockCostTest : public WindowProbe {
protected:
    // The controlled character with the reward points.
    std::vector<PeerStep> World(uint32_t points) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerValue> stats(15, PeerWord(0));
        stats[VN_STAT_REWARD_POINTS] = PeerWord(points);
        steps.push_back(PeerSend(232, stats));
        return steps;
    }
    // Points earned.
    static PeerStep Points(uint32_t points) { return PeerSend(237, PeerWords({VN_STAT_REWARD_POINTS, points})); }
    FrameId Make(FrameProc proc, unsigned style) {
        FrameId frame = 0;
        Inside([&] {
            frame = FrameCreate(m_owner, style, 0, proc, 0, nullptr);
            FrameSetRect(frame, {20, 20}, {600, 40});
        });
        Step();
        return frame;
    }
    void Feature(unsigned feature, uint32_t left) {
        Inside([&] { AccountCliSetFeatureValueForTest(feature, left); });
        Broadcast(UI_MSG_ACCOUNT_FEATURE_UPDATE, {});
        Step();
    }
    void Set(FrameId display, unsigned kind, uint32_t cost) {
        Send(display, VN_REWARD_POINTS_MSG_SET_KIND, (const void*)(uintptr_t)kind);
        Send(display, VN_REWARD_POINTS_MSG_SET_COST, (const void*)(uintptr_t)cost);
        Step();
    }
    std::string Text(FrameId display) { return CodedText(Child(display, 0).id, CTL_TEXT_MSG_GET_CODED); }
    uint32_t Color(FrameId display) { return Ask<uint32_t>(Child(display, 0).id, CTL_TEXT_MSG_GET_COLOR); }
    bool Payable(FrameId display) { return Ask<bool>(display, VN_REWARD_POINTS_MSG_CAN_AFFORD); }
    std::string Summary(FrameId summary) { return CodedText(Child(summary, 0).id, CTL_TEXTML_MSG_GET_CODED); }
    bool NoneLeft(FrameId summary) { return Ask<bool>(summary, VN_FEATURES_SUMMARY_MSG_IS_EMPTY); }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// A component for type 0 is paid with a type-0 feature while one is left, then with a type-1 feature, then with
// points; the summary highlights the feature that would pay.
TEST_F(VnUnlockCostTest, FeaturesPayBeforePoints) {
    ASSERT_TRUE(m_world.Start({{World(0), {}}})) << m_world.Error();
    Feature(FEATURE_TYPE_0, 2);
    FrameId cost = Make(VnRewardPointsProc, REWARD_POINTS_STYLE_COLOR);
    FrameId summary = Make(VnAccountFeaturesSummaryProc, ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_ALL);
    Set(cost, VN_UNLOCK_KIND_COMPONENT_TYPE_0, 1000);
    Send(summary, VN_FEATURES_SUMMARY_MSG_SET_KIND, (const void*)(uintptr_t)VN_UNLOCK_KIND_COMPONENT_TYPE_0);
    Step();
    EXPECT_EQ(Text(cost), "1074(1:1,10:[46005])");
    EXPECT_TRUE(Payable(cost));
    EXPECT_EQ(Color(cost), PAYABLE);
    EXPECT_EQ(Summary(summary), "1066(10:[8(7:'<c=@Quest>')+1065(1:2,10:[46005])+8(7:'</c>')])");

    Feature(FEATURE_TYPE_0, 0);
    Feature(FEATURE_TYPE_1, 1);
    Set(cost, VN_UNLOCK_KIND_COMPONENT_TYPE_0, 1001);
    EXPECT_EQ(Text(cost), "1074(1:1,10:[46036])");
    EXPECT_TRUE(Payable(cost));
    EXPECT_EQ(Summary(summary), "1066(10:[8(7:'<c=@Quest>')+1065(1:1,10:[46036])+8(7:'</c>')])");

    Feature(FEATURE_TYPE_1, 0);
    Set(cost, VN_UNLOCK_KIND_COMPONENT_TYPE_0, 1000);
    EXPECT_EQ(Text(cost), "1075(1:1000)");
    EXPECT_FALSE(Payable(cost));
    EXPECT_EQ(Color(cost), SHORT);
    EXPECT_TRUE(NoneLeft(summary));
    EXPECT_EQ(Summary(summary), "1066(10:[3])");
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Nothing selected reads text 3 and is never payable; a skill's cost follows the points as they arrive.
TEST_F(VnUnlockCostTest, KindsAndPoints) {
    ASSERT_TRUE(m_world.Start({{World(2999), {}}, {{Points(1)}, {}}})) << m_world.Error();
    Feature(FEATURE_TYPE_0, 1);
    FrameId cost = Make(VnRewardPointsProc, REWARD_POINTS_STYLE_COLOR);
    FrameId avail = Make(VnRewardPointsProc, REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL);
    EXPECT_EQ(Text(cost), "3");
    EXPECT_FALSE(Payable(cost));
    EXPECT_EQ(Text(avail), "1070(1:2999)");

    Set(cost, VN_UNLOCK_KIND_ELITE_SKILL, 3000);
    EXPECT_EQ(Text(cost), "1081(1:3000)");
    EXPECT_FALSE(Payable(cost));
    EXPECT_EQ(Color(cost), SHORT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Payable(cost));
    EXPECT_EQ(Color(cost), PAYABLE);
    EXPECT_EQ(Text(avail), "1070(1:3000)");

    Set(cost, VN_UNLOCK_KIND_NONE, 0);
    EXPECT_EQ(Text(cost), "3");
    EXPECT_FALSE(Payable(cost));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// Rows in the order 4, 3, 2, 1, 0: three or more join the last two with text 1069 and put each earlier row in front
// with text 1068.
TEST_F(VnUnlockCostTest, SummaryJoinsRows) {
    Feature(FEATURE_TYPE_4, 1);
    Feature(FEATURE_TYPE_2, 3);
    FrameId summary = Make(VnAccountFeaturesSummaryProc, ACCOUNT_FEATURES_SUMMARY_STYLE_INCLUDE_ALL);
    EXPECT_EQ(Summary(summary), "1066(10:[1067(10:[1065(1:1,10:[46003])],11:[1065(1:3,10:[46004])])])");
    Feature(FEATURE_TYPE_0, 2);
    EXPECT_FALSE(NoneLeft(summary));
    EXPECT_EQ(Summary(summary), "1066(10:[1068(10:[1065(1:1,10:[46003])],11:[1069(10:[1065(1:3,10:[46004])],11:[1065(1:"
                                "2,10:[46005])])])])");
}

} // namespace vn_unlock_cost_test
