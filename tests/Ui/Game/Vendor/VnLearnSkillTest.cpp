// The skill trainer page on the window probe, with the character's statistics, gold and skills sent by the game
// server through the real connection.
#include "AgentView/AvSoundRecorder.h"
#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_learn_skill_test {

constexpr unsigned WINDOW = 74;
constexpr AgentId PLAYER_AGENT = 12, TRAINER = 40;
constexpr uint32_t INV = 1;
constexpr uint32_t SPELL = 1, ELITE = 2, KNOWN = 5, FAR = 1234;
constexpr uint32_t SOUND_LEARNED = 144759;
// A split skill: the base and its PvP version (data flag 0x400000), each the other's linked skill; a map whose
// mission flags make it a PvP area.
constexpr uint32_t BASE = 12, PVP_VERSION = 11, PVP_MAP = 4;

class VnLearnSkillTest : public WindowProbe {
protected:
    VnLearnSkillTest() { UsePrefs(); }
    ~VnLearnSkillTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }

    // Skill points available and earned, 1000 gold, and the skill the character knows.
    std::vector<PeerStep> World(uint32_t points, uint32_t earned) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerValue> stats(15, PeerWord(0));
        stats[13] = PeerWord(points);
        stats[14] = PeerWord(earned);
        std::vector<PeerStep> more = {
            GameWorld::Inventory(INV),
            GameWorld::Gold(INV, 1000),
            PeerSend(232, stats),
            PeerSend(219, PeerWords({KNOWN, 1})),
        };
        steps.insert(steps.end(), more.begin(), more.end());
        return steps;
    }
    FrameId Page(std::vector<uint32_t> stock = {SPELL, 0, ELITE, 1, KNOWN, 0, FAR, 0}) {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, {360, 500});
        });
        CharTransactionOpen open = {};
        open.service = CHAR_TRANSACTION_LEARN_SKILL;
        open.agent = TRAINER;
        open.count = (uint32_t)stock.size() / 2;
        open.list = stock.data();
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
        return Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    }
    SkillListEntry Select(FrameId page, uint32_t skill) {
        FrameId list = Child(page, VN_LEARN_SKILL_CHILD_LIST).id;
        SkillListEntry selection = {};
        Inside([&] {
            FrameSendMsg(list, SKILL_LIST_MSG_SELECT, (void*)(uintptr_t)skill, nullptr);
            FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
        });
        Step();
        return selection;
    }
    bool AcceptEnabled(FrameId page) { return Child(page, VN_LEARN_SKILL_CHILD_ACCEPT).enabled; }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// Without a skill point nothing can be bought, whatever the gold; a known skill is listed greyed (flags 3) and
// cannot be bought; the marker of the trainer's list shows as flag 4.
TEST_F(VnLearnSkillTest, WhatCanBeBought) {
    ASSERT_TRUE(m_world.Start({{World(0, 3), {}}, {{PeerSend(237, PeerWords({13, 2}))}, {}}})) << m_world.Error();
    FrameId page = Page();
    EXPECT_EQ(Select(page, SPELL).flags, 0u);
    EXPECT_FALSE(AcceptEnabled(page));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(AcceptEnabled(page));
    EXPECT_EQ(Select(page, ELITE).flags, 4u);
    EXPECT_EQ(Select(page, KNOWN).flags, 3u);
    EXPECT_FALSE(AcceptEnabled(page));
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

// A purchase is a dialog answer naming the skill (message 59); the server's update of another service and its done
// message complete nothing, the new copy of the skill does: the sound plays and the skill is listed as known.
TEST_F(VnLearnSkillTest, Purchase) {
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_world.Start({{World(2, 2), {59}},
                               {{PeerSend(203, PeerWords({CHAR_TRANSACTION_LEARN_SKILL}))}, {}},
                               {{PeerSend(219, PeerWords({FAR, 1}))}, {}}}))
        << m_world.Error();
    FrameId page = Page();
    Select(page, FAR);
    ASSERT_TRUE(AcceptEnabled(page));
    Click(page, VN_LEARN_SKILL_CHILD_ACCEPT);
    EXPECT_FALSE(AcceptEnabled(page));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(sounds.Files().empty());
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_LEARNED});
    EXPECT_EQ(Select(page, FAR).flags, 3u);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, 59u);
    EXPECT_EQ(sent[0].fields, std::vector<PeerValue>{PeerWord(0x0A0004D2)});
}

// In a PvP area the trainer lists the PvP version of a split skill; buying it names the base skill, and the base
// skill's new copy lists the PvP version as known.
TEST_F(VnLearnSkillTest, PvpArea) {
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_world.Start({{World(2, 2), {59}}, {{PeerSend(219, PeerWords({BASE, 1}))}, {}}})) << m_world.Error();
    Inside([] { MissionCliContextGet()->missionId = PVP_MAP; });
    FrameId page = Page({SPELL, 0, BASE, 0});
    const FrameId list = Child(page, VN_LEARN_SKILL_CHILD_LIST).id;
    auto copies = [&](uint32_t skill) {
        uint32_t count = 0;
        Inside([&] { FrameSendMsg(list, SKILL_LIST_MSG_GET_COPY_COUNT, (void*)(uintptr_t)skill, &count); });
        return count;
    };
    EXPECT_EQ(copies(PVP_VERSION), 1u);
    EXPECT_EQ(copies(BASE), 0u);
    EXPECT_EQ(copies(SPELL), 1u); // no linked skill: listed as it is
    EXPECT_EQ(Select(page, PVP_VERSION).flags, 0u);
    ASSERT_TRUE(AcceptEnabled(page));
    Click(page, VN_LEARN_SKILL_CHILD_ACCEPT);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_LEARNED});
    EXPECT_EQ(Select(page, PVP_VERSION).flags, 3u);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, std::vector<PeerValue>{PeerWord(0x0A000000 | BASE)});
    Inside([] { MissionCliContextGet()->missionId = 0; });
}

} // namespace vn_learn_skill_test
