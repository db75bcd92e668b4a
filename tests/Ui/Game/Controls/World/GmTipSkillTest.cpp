// The skill tooltip on the window bench: which stat icons a skill's costs give, the description refilled as the
// concise preference and the agent's attributes change, and the hints of a hero's skill.
#include "Ui/Game/Controls/GmTipSkill.h"

#include <gtest/gtest.h>

#include "Engine/Controls/CtlTextMl.h"
#include "Pref/Pref.h"
#include "Ui/Game/Windows/WindowBench.h"

namespace gm_tip_skill_test {

using Lines = std::vector<std::string>;

constexpr SkillId NO_COSTS = 22, COSTLY = 5; // 5: 15 energy, 0.25 s activation, 20 s recharge
constexpr SkillId ATTRIBUTE_12 = 11;         // numbers scale with attribute 12

class GmTipSkillTest : public WindowBench {
protected:
    FrameId OpenTip(TipSkillMsgCreate create) {
        m_create = create;
        return Open(GmTipSkillProc, (uintptr_t)&m_create, {100, 100}, {200, 100});
    }
    std::vector<unsigned> Stats(FrameId tip) {
        std::vector<unsigned> stats;
        for (unsigned code = 0; code < 10; ++code)
            if (Child(tip, code).id) stats.push_back(code);
        return stats;
    }
    static std::string Description(const void* data) { return CodedTree((const CodedString*)data); }
    TipSkillMsgCreate m_create = {};
};

TEST_F(GmTipSkillTest, StatIcons) {
    ASSERT_TRUE(m_world.Start({{Characters(), {}}})) << m_world.Error();
    EXPECT_EQ(Stats(OpenTip({NO_COSTS, 0, TipSkillMsgCreate::POWER_RANGE, 0, 0})), std::vector<unsigned>{});
    EXPECT_EQ(Stats(OpenTip({COSTLY, 0, TipSkillMsgCreate::POWER_RANGE, 0, 0})), (std::vector<unsigned>{3, 5, 6}));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// An open tooltip refills on preference 50 (and on no other), and at its agent's level follows that agent's
// attribute, not another's; a hero's skill ends with the hint of the hero key.
TEST_F(GmTipSkillTest, Refills) {
    std::vector<PeerStep> attributes = {Attributes(HERO, {{12, 5}}), Attributes(PLAYER, {{12, 6}})};
    ASSERT_TRUE(m_world.Start({{Characters(), {}}, {attributes, {}}})) << m_world.Error();
    FrameId tip = OpenTip({ATTRIBUTE_12, 0, TipSkillMsgCreate::POWER_AGENT, PLAYER, 0});
    Hear(Child(tip, 11).id, {{CTL_TEXTML_MSG_SET_CODED, Description}});
    Inside([] {
        PrefSetFlag(PREF_FLAG_SKILL_DESCRIPTION_CONCISE, 0);
        PrefSetFlag(PREF_FLAG_SKILL_HOTKEY_DISABLE_TIP, 1);
    });
    Lines heard = Heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NE(heard[0].find("30035"), std::string::npos) << heard[0]; // the full description
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    heard = Heard();
    ASSERT_EQ(heard.size(), 1u);
    // Level 7 (6 and its bonus): 10 + round(30 x 7 / 15) = 24.
    EXPECT_NE(heard[0].find("4(1:24)"), std::string::npos) << heard[0];

    FrameId hero =
        OpenTip({ATTRIBUTE_12, TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT, TipSkillMsgCreate::POWER_LEVEL, HERO, 3});
    std::string text = CodedText(Child(hero, 11).id, CTL_TEXTML_MSG_GET_CODED);
    EXPECT_NE(text.find("+7+56680(10:["), std::string::npos) << text;
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// The creation message alone: the check comes before the tooltip reads anything.
void MakeTipWithBothHints() {
    TipSkillMsgCreate create = {1, 3, TipSkillMsgCreate::POWER_LEVEL, 0, 1};
    uintptr_t param = (uintptr_t)&create;
    void* slot = nullptr;
    FrameMsgHdr hdr = {1, FRAME_MSG_CREATE, &slot, 0, 0, 0};
    GmTipSkillProc(&hdr, &param, nullptr);
}

TEST(GmTipSkillDeathTest, BothHintsAreFatal) {
    EXPECT_DEATH(MakeTipWithBothHints(), "!\\(m_tipSkillFlags & TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT\\)");
}

} // namespace gm_tip_skill_test
