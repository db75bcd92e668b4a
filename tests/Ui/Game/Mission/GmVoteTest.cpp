// The vote dialog and the party context menu on the window bench: the remembered reason, the leech reason where it
// may not be reported, a stored reason out of range, the vote on the wire, and the menu's three values.
#include "Ui/Game/Mission/GmVote.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Pref/Pref.h"
#include "Ui/Game/Windows/WindowBench.h"

namespace gm_vote_test {

constexpr uint32_t CMSG_VOTE = 192;

class GmVoteTest : public WindowBench {
protected:
    ~GmVoteTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    FrameId OpenVote(bool leech) {
        m_vote = {leech ? 1u : 0u, u"Mallory"};
        return Open(VoteProc, (uintptr_t)&m_vote, {10, 10}, {560, 420});
    }
    // The checked reason button, -1 for none or more than one.
    int Checked(FrameId window) {
        int checked = -1, count = 0;
        Inside([&] {
            for (unsigned i = 0; i < VOTE_REASON_BUTTONS; ++i)
                if (CtlBtnGetChecked(FrameGetChild(window, VOTE_CHILD_REASON_FIRST + i))) {
                    checked = (int)i;
                    ++count;
                }
        });
        return count == 1 ? checked : -1;
    }
    std::string Explanation(FrameId window) {
        return CodedText(Child(window, VOTE_CHILD_EXPLANATION).id, CTL_TEXTML_MSG_GET_CODED);
    }
    void Store(uint32_t reason) {
        Inside([&] { PrefSetValue(PREF_VALUE_VOTE, reason); });
    }
    uint32_t Stored() {
        uint32_t reason = 0;
        Inside([&] { reason = PrefGetValue(PREF_VALUE_VOTE); });
        return reason;
    }

    CharVoteMsg m_vote = {};
};

// Where leeching may not be reported the stored leech reason shows as reason 2 (button 0); choosing button 2 stores
// reason 4, which the next dialog checks and the vote sends.
TEST_F(GmVoteTest, RememberedReasonAndVote) {
    ASSERT_TRUE(m_world.Start({{Characters(), {CMSG_VOTE}}})) << m_world.Error();
    Store(3);
    FrameId window = OpenVote(false);
    EXPECT_EQ(Checked(window), 0);
    EXPECT_EQ(Explanation(window), TextOf(77614));
    EXPECT_FALSE(Child(window, VOTE_CHILD_REASON_FIRST + 5).enabled);
    Click(window, VOTE_CHILD_REASON_FIRST + 2);
    EXPECT_EQ(Stored(), 4u);
    EXPECT_EQ(Explanation(window), TextOf(77618));
    Click(window, VOTE_CHILD_CANCEL);
    EXPECT_FALSE(Child(m_owner, 0).id);

    window = OpenVote(true);
    EXPECT_EQ(Checked(window), 2);
    EXPECT_TRUE(Child(window, VOTE_CHILD_REASON_FIRST + 5).enabled);
    Click(window, VOTE_CHILD_VOTE);
    EXPECT_FALSE(Child(m_owner, 0).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, CMSG_VOTE);
    EXPECT_EQ(sent[0].fields.back().word, 4u);
}

// A stored reason out of range is clamped to the last one; with leeching not reportable the leech reason's vote
// goes out as the reason shown.
TEST_F(GmVoteTest, StoredReasonOutOfRange) {
    ASSERT_TRUE(m_world.Start({{Characters(), {CMSG_VOTE}}})) << m_world.Error();
    Store(9);
    FrameId window = OpenVote(false);
    EXPECT_EQ(Checked(window), 4); // reason 5
    Inside([&] { FrameDestroy(window); });
    Store(3);
    window = OpenVote(false);
    Click(window, VOTE_CHILD_VOTE);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields.back().word, 2u);
}

// Accept hands the owner exactly the three values; cancel closes the menu.
TEST_F(GmVoteTest, PartyContextMenu) {
    PartyContextMenuCreate create = {};
    Inside([&] { create = {TextEncodeId(500), TextEncodeId(501), TextEncodeId(24), {7, 0xFFFFFFFF, 42}}; });
    NoteWords(FRAME_NOTIFY_EX, 3);
    FrameId menu = Open(PartyContextMenuProc, (uintptr_t)&create, {10, 10}, {300, 120}, 5);
    Click(menu, PARTY_CONTEXT_MENU_CHILD_ACCEPT);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"5 7 7 4294967295 42"}));
    Click(menu, PARTY_CONTEXT_MENU_CHILD_CANCEL);
    EXPECT_FALSE(Child(m_owner, 5).id);
}

} // namespace gm_vote_test
