// The skill unlock page on the window probe: the character, its reward points and the server's skill lists through
// the real connection, the account's skill unlocks through the account client's handler, the requests read back
// from the wire.
#include "Account/Cli/AccountCliLocal.h"
#include "AgentView/AvSoundRecorder.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/UiMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"
#include "Ui/Game/Vendor/Vendor.h"
#include "Ui/Game/WindowProbe.h"

namespace vn_unlock_skill_test {

constexpr unsigned WINDOW = 74;
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t SPELL = 1, ELITE = 2, OWNED = 10; // skill 2 is elite
constexpr uint32_t SOUND_UNLOCKED = 144759, DIALOG_ANSWER = 59;
constexpr unsigned BUTTON_PROFESSION_1 = VN_UNLOCK_SKILL_CHILD_PROFESSION,
                   BUTTON_PROFESSION_3 = BUTTON_PROFESSION_1 + 2;

std::vector<uint8_t> Bytes(std::vector<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t word : words)
        for (unsigned shift = 0; shift < 32; shift += 8)
            bytes.push_back((uint8_t)(word >> shift));
    return bytes;
}

class VnUnlockSkillTest : public WindowProbe {
protected:
    VnUnlockSkillTest() { UsePrefs(); }
    std::vector<PeerStep> World(uint32_t primary, uint32_t points) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        std::vector<PeerValue> stats(15, PeerWord(0));
        stats[VN_STAT_REWARD_POINTS] = PeerWord(points);
        steps.push_back(PeerSend(182, PeerWords({PLAYER_AGENT, primary, 0, 0})));
        steps.push_back(PeerSend(232, stats));
        return steps;
    }
    // The account's unlocked skills and those on offer, for service 16.
    static std::vector<PeerStep> Offer(std::vector<uint32_t> unlocked, std::vector<uint32_t> offered) {
        return {PeerSend(131, {PeerWord((uint32_t)unlocked.size()), PeerBytes(Bytes(unlocked))}),
                PeerSend(215, {PeerWord((uint32_t)offered.size()), PeerBytes(Bytes(offered))}),
                PeerSend(224, PeerWords({CHAR_TRANSACTION_UNLOCK_SKILL}))};
    }
    FrameId Page() {
        FrameId window = 0;
        Inside([&] {
            window = FrameCreate(m_owner, 0, WINDOW, VendorProc, 0, nullptr);
            FrameSetRect(window, {20, 10}, {700, 480});
        });
        CharTransactionOpen open = {};
        open.service = CHAR_TRANSACTION_UNLOCK_SKILL;
        Send(window, VENDOR_MSG_ADD_PAGE, &open);
        Step();
        return Child(Child(window, VENDOR_CHILD_PAGES).id, 0).id;
    }
    SkillListEntry Select(FrameId page, uint32_t skill) {
        FrameId list = Child(page, VN_UNLOCK_SKILL_CHILD_LIST).id;
        SkillListEntry selection = {};
        Inside([&] {
            FrameSendMsg(list, SKILL_LIST_MSG_SELECT, (void*)(uintptr_t)skill, nullptr);
            FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
        });
        Step();
        return selection;
    }
    bool Listed(FrameId page, uint32_t skill) {
        return Ask<uint32_t>(Child(page, VN_UNLOCK_SKILL_CHILD_LIST).id, SKILL_LIST_MSG_GET_COPY_COUNT,
                             (void*)(uintptr_t)skill) != 0;
    }
    std::vector<unsigned> Checked(FrameId page) {
        std::vector<unsigned> checked;
        for (unsigned code = BUTTON_PROFESSION_1; code < BUTTON_PROFESSION_1 + 10; ++code) {
            FrameId button = Child(page, code).id;
            int on = 0;
            Inside([&] { on = CtlBtnGetChecked(button); });
            if (on) checked.push_back(code);
        }
        return checked;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// The primary profession's button starts checked; an owned skill hides the cost; an elite skill costs 3000 points
// and, with 2999 and no feature, Unlock waits for the points. The unlock is a dialog answer naming the skill; its
// done message plays the sound and the account's unlock marks the skill owned.
TEST_F(VnUnlockSkillTest, UnlockForPoints) {
    AvSoundRecorder sounds;
    ASSERT_TRUE(m_world.Start({{World(3, 2999), {}},
                               {Offer({OWNED}, {ELITE, SPELL}), {}},
                               {{PeerSend(237, PeerWords({VN_STAT_REWARD_POINTS, 1}))}, {DIALOG_ANSWER}},
                               {{PeerSend(203, PeerWords({CHAR_TRANSACTION_UNLOCK_SKILL}))}, {}}}))
        << m_world.Error();
    FrameId page = Page();
    EXPECT_EQ(Checked(page), std::vector<unsigned>{BUTTON_PROFESSION_3});
    EXPECT_FALSE(Child(page, VN_UNLOCK_SKILL_CHILD_UNLOCK).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(Select(page, OWNED).flags, 5u);
    EXPECT_FALSE(Child(page, VN_UNLOCK_SKILL_CHILD_COST).shown);
    EXPECT_EQ(Select(page, ELITE).flags, 0u);
    FrameId cost = Child(page, VN_UNLOCK_SKILL_CHILD_COST).id;
    EXPECT_TRUE(Child(page, VN_UNLOCK_SKILL_CHILD_COST).shown);
    EXPECT_EQ(CodedText(Child(cost, 0).id, CTL_TEXT_MSG_GET_CODED), "1081(1:3000)");
    EXPECT_FALSE(Child(page, VN_UNLOCK_SKILL_CHILD_UNLOCK).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    ASSERT_TRUE(Child(page, VN_UNLOCK_SKILL_CHILD_UNLOCK).enabled);
    Click(page, VN_UNLOCK_SKILL_CHILD_UNLOCK);
    EXPECT_FALSE(Child(page, VN_UNLOCK_SKILL_CHILD_UNLOCK).enabled);
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_EQ(sounds.Files(), std::vector<uint32_t>{SOUND_UNLOCKED});
    std::vector<uint32_t> unlocked = {28, ELITE, 0};
    Inside([&] { CharMsgAccountSkillUnlocked(unlocked.data(), nullptr); });
    Step();
    EXPECT_EQ(Select(page, ELITE).flags, 5u);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, std::vector<PeerValue>{PeerWord(0x10000000 + ELITE)});
}

// Pressing a profession button empties the list at once and asks for that profession's skills; a primary
// profession of 0 checks no button.
TEST_F(VnUnlockSkillTest, ProfessionButtons) {
    ASSERT_TRUE(m_world.Start({{World(0, 0), {}}, {Offer({}, {SPELL}), {DIALOG_ANSWER}}})) << m_world.Error();
    FrameId page = Page();
    EXPECT_TRUE(Checked(page).empty());
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_TRUE(Listed(page, SPELL));
    Click(page, BUTTON_PROFESSION_1);
    EXPECT_FALSE(Listed(page, SPELL));
    EXPECT_EQ(Checked(page), std::vector<unsigned>{BUTTON_PROFESSION_1});
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields, std::vector<PeerValue>{PeerWord(0x10010000)});
}

} // namespace vn_unlock_skill_test
