// The skill capture, placement and tome dialogs on the window bench: the player's skills sent by the game server
// through the real connection, the offer's notice and capture button, a skill learned while the dialog is open, and the
// one request each dialog sends on the wire.
#include "Ui/Game/Skills/GmSkCapture.h"

#include "Char/Cli/CharCli.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmCtlSkListLocal.h"
#include "Ui/Game/Windows/WindowBench.h"

namespace gm_sk_capture_test {

constexpr uint32_t CMSG_PLACE = 60, CMSG_DECLINE = 90, CMSG_CAPTURE = 91;

class GmSkCaptureTest : public WindowBench {
protected:
    ~GmSkCaptureTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    FrameId Offer(std::vector<SkillId> skills) {
        m_skills = skills;
        m_offer = {0, 1, &m_boss, (uint32_t)m_skills.size(), m_skills.data()};
        return Open(DlgSkillCaptureProc, (uintptr_t)&m_offer, {10, 10}, {400, 400}, 3);
    }
    void Select(FrameId window, SkillId skill) {
        FrameId list = Child(window, SKILL_CAPTURE_CHILD_LIST).id;
        Inside([&] { FrameSendMsg(list, SKILL_LIST_MSG_SELECT, (void*)(uintptr_t)skill, nullptr); });
        Step();
    }
    bool CanCapture(FrameId window) { return Child(window, SKILL_CAPTURE_CHILD_CAPTURE).enabled; }
    std::string Notice(FrameId window) {
        return CodedText(Child(window, SKILL_CAPTURE_CHILD_NOTICE).id, CTL_TEXTML_MSG_GET_CODED);
    }
    void Close(FrameId window) {
        Inside([&] { FrameClose(window); });
        Step();
    }

    std::vector<PeerStep> World() {
        std::vector<PeerStep> steps = Characters();
        steps.push_back(Owned({1, 2}));
        return steps;
    }

    uint32_t m_boss = PLAYER;
    std::vector<SkillId> m_skills;
    CharTransactionLists m_offer = {};
};

// Only known skills: text 866 and no capture; a skill learned while selected turns known and disables capturing;
// closing by the frame or cancel declines, capturing sends the skill.
TEST_F(GmSkCaptureTest, CaptureOffers) {
    // The server adds a copy of a skill the player learned (message 219).
    ASSERT_TRUE(
        m_world.Start({{World(), {CMSG_DECLINE}}, {{PeerSend(219, PeerWords({21, 1}))}, {CMSG_DECLINE, CMSG_CAPTURE}}}))
        << m_world.Error();
    FrameId window = Offer({1, 2});
    EXPECT_EQ(Notice(window), TextOf(866));
    EXPECT_FALSE(CanCapture(window));
    Select(window, 1);
    EXPECT_FALSE(CanCapture(window));
    Close(window);

    window = Offer({1, 21});
    EXPECT_EQ(Notice(window), TextOf(865));
    Select(window, 21);
    EXPECT_TRUE(CanCapture(window));
    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(CanCapture(window));
    Click(window, SKILL_CAPTURE_CHILD_CANCEL);
    EXPECT_FALSE(Child(m_owner, 3).id);

    window = Offer({});
    EXPECT_EQ(Notice(window), TextOf(867));
    Inside([&] { FrameDestroy(window); });
    window = Offer({29});
    Select(window, 29);
    Click(window, SKILL_CAPTURE_CHILD_CAPTURE);
    EXPECT_FALSE(Child(m_owner, 3).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 3u) << m_world.Error();
    EXPECT_EQ(sent[2].fields[0].word, 29u);
}

// The chosen hot key goes out on equip; the same icon twice changes nothing; closing by the frame declines with
// hot key 0xFFFFFFFF, once.
TEST_F(GmSkCaptureTest, Placement) {
    ASSERT_TRUE(m_world.Start({{World(), {CMSG_PLACE, CMSG_PLACE}}})) << m_world.Error();
    uint32_t place[3] = {21, PLAYER, 1};
    FrameId window = Open(DlgSkillPlaceProc, (uintptr_t)place, {10, 10}, {400, 300}, 4);
    EXPECT_FALSE(Child(window, SKILL_PLACE_CHILD_EQUIP).enabled);
    EXPECT_FALSE(Child(window, SKILL_PLACE_CHILD_NEW_SKILL).shown);
    FrameId icon = Child(window, SKILL_PLACE_CHILD_HOTKEY_FIRST + 3).id;
    Press(icon, {5, 5});
    Release(icon, {5, 5});
    Press(icon, {5, 5});
    Release(icon, {5, 5});
    EXPECT_TRUE(Child(window, SKILL_PLACE_CHILD_EQUIP).enabled);
    EXPECT_TRUE(Child(window, SKILL_PLACE_CHILD_NEW_SKILL).shown);
    // An icon carries its skill's tooltip, and under the mouse it is drawn a tenth of its size larger on every side.
    FrameId other = Child(window, SKILL_PLACE_CHILD_HOTKEY_FIRST + 5).id;
    auto hasTip = [&](SkillId skill) {
        bool tip = false;
        Inside([&] {
            FrameSendMsg(other, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)skill, nullptr);
            tip = FrameHasTip(other);
        });
        return tip;
    };
    EXPECT_TRUE(hasTip(21));
    EXPECT_FALSE(hasTip(0));
    auto padding = [&] {
        MathRect rect = {};
        Inside([&] { rect = FrameGetPadding(other); });
        return rect.x0 + rect.y0 + rect.x1 + rect.y1;
    };
    EXPECT_EQ(padding(), 0.0f);
    MoveTo(other, {5, 5});
    const Vec2 size = Child(window, SKILL_PLACE_CHILD_HOTKEY_FIRST + 5).size;
    EXPECT_FLOAT_EQ(padding(), -0.2f * (size.x + size.y));
    MoveTo(window, {1, 1});
    EXPECT_EQ(padding(), 0.0f);
    Click(window, SKILL_PLACE_CHILD_EQUIP);
    EXPECT_FALSE(Child(m_owner, 4).id);

    window = Open(DlgSkillPlaceProc, (uintptr_t)place, {10, 10}, {400, 300}, 4);
    Click(window, SKILL_PLACE_CHILD_CANCEL);
    EXPECT_FALSE(Child(m_owner, 4).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 2u) << m_world.Error();
    EXPECT_EQ(sent[0].fields[0].word, 3u);
    EXPECT_EQ(sent[1].fields[0].word, 0xFFFFFFFFu);
}

// The tome lists the account's unlocked skills of its profession and eliteness; a known one cannot be learned; the
// tome closes once the character has neither profession of it.
TEST_F(GmSkCaptureTest, Tome) {
    std::vector<uint32_t> bits = {1u << 1 | 1u << 2 | 1u << 21 | 1u << 29 | 1u << 30};
    std::vector<PeerValue> unlocks;
    AddArray(&unlocks, bits);
    std::vector<PeerStep> world = World();
    world.push_back(PeerSend(29, unlocks));
    ASSERT_TRUE(m_world.Start({{world, {}}, {{Professions(PLAYER, 3, 4)}, {}}})) << m_world.Error();
    const SkillTomeCreate create = {77, 1, 0};
    FrameId window = Open(SkillTomeProc, (uintptr_t)&create, {10, 10}, {400, 400}, 5);
    FrameId list = Child(window, SKILL_TOME_CHILD_LIST).id;
    std::vector<SkillId> listed;
    Inside([&] {
        for (SkillId skill : {1u, 2u, 21u, 29u, 30u}) {
            uint32_t copies = 0;
            FrameSendMsg(list, SKILL_LIST_MSG_GET_COPY_COUNT, (void*)(uintptr_t)skill, &copies);
            if (copies) listed.push_back(skill);
        }
        FrameSendMsg(list, SKILL_LIST_MSG_SELECT, (void*)1, nullptr);
    });
    EXPECT_EQ(listed, (std::vector<SkillId>{1, 29, 30}));
    EXPECT_FALSE(Child(window, SKILL_TOME_CHILD_LEARN).enabled);
    Inside([&] { FrameSendMsg(list, SKILL_LIST_MSG_SELECT, (void*)29, nullptr); });
    EXPECT_TRUE(Child(window, SKILL_TOME_CHILD_LEARN).enabled);

    // A server may send skill messages by the hundred in one frame: the list refills once, at the frame, so its
    // entries stay those of the last fill until then.
    auto entries = [&] {
        std::vector<FrameId> all, open = {list};
        Inside([&] {
            while (!open.empty()) {
                TArray<FrameId> children;
                FrameGetChildren(open.back(), &children);
                open.pop_back();
                for (unsigned i = 0; i < children.Count(); ++i) {
                    all.push_back(children[i]);
                    open.push_back(children[i]);
                }
            }
        });
        return all;
    };
    const std::vector<FrameId> before = entries();
    Inside([] {
        for (unsigned i = 0; i < 100; ++i)
            FrameBroadcastMsg(UI_MSG_SKILL_UNLOCKS_LOADED, nullptr, nullptr);
    });
    EXPECT_EQ(entries(), before);
    Step();
    EXPECT_NE(entries(), before);
    Inside([&] {
        SkillListEntry selection = {};
        FrameSendMsg(list, SKILL_LIST_MSG_GET_SELECTION, nullptr, &selection);
        EXPECT_EQ(selection.skillId, 29u); // the fill keeps the selection
    });

    ASSERT_TRUE(m_world.Next()) << m_world.Error();
    Step();
    EXPECT_FALSE(Child(m_owner, 5).id);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace gm_sk_capture_test
