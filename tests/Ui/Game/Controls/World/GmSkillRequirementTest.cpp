// The skill icon's weapon warning judged against the controlled character's equipment, sent by the game server
// through the real connection: skill 14 of the test tables needs a ranged weapon (mask 0x46).
#include <gtest/gtest.h>

#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace gm_skill_requirement_test {

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t INV = 1, PACK = 5, EQUIP = 10;
constexpr uint32_t PACK_ITEM = 20, HOLDER = 25, BOW = 31;
constexpr unsigned TYPE_BOW = 22;
constexpr SkillId RANGED_SKILL = 14;

class GmSkillRequirementTest : public WindowProbe {
protected:
    std::vector<PeerStep> World() {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        const std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            m_world.Item(PACK_ITEM, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 10, PACK_ITEM),
            m_world.Item(HOLDER, ITEM_TYPE_BAG),
            GameWorld::Bag(INV, ITEM_BAG_KIND_EQUIP, 0, EQUIP, ITEM_EQUIP_SLOTS, HOLDER),
            GameWorld::Put(INV, HOLDER, PACK, 0),
            m_world.Item(BOW, TYPE_BOW),
            GameWorld::Put(INV, BOW, EQUIP, 0),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }
    // The icon warns when its requirement badges exist and tell a failure.
    bool Warned(FrameId icon) {
        uint32_t failed = 0;
        Inside([&] {
            if (FrameId badges = FrameGetChild(icon, SKILL_IMAGE_CHILD_REQUIREMENTS))
                FrameSendMsg(badges, GM_CTL_SK_EFFECT_MSG_GET_FAILED, nullptr, &failed);
        });
        return failed != 0;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// A bow in weapon slot 0 meets the mask; the bow taken away by the server fails it, which the icon hears of at once;
// an observer is never warned.
TEST_F(GmSkillRequirementTest, WeaponWarningFollowsTheEquipment) {
    ASSERT_TRUE(m_world.Start({{World(), {}}, {{GameWorld::Remove(INV, BOW)}, {}}})) << m_world.Error();
    FrameId icon = 0;
    Inside([&] {
        icon =
            FrameCreate(m_owner, GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS, 0, GmCtlSkImageProc, 0, nullptr);
        FrameSetRect(icon, {10, 10}, {56, 56});
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)RANGED_SKILL, nullptr);
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_AGENT, (void*)(uintptr_t)PLAYER_AGENT, nullptr);
    });
    EXPECT_FALSE(Warned(icon));

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Warned(icon));

    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_OBSERVER; });
    Broadcast(UI_MSG_TARGET_CHANGED, {0});
    EXPECT_FALSE(Warned(icon));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_skill_requirement_test
