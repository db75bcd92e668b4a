// The mercenary roster on the window probe, its slots the account's heroes sent by the game server: storing the
// current character with a chatter set, the chatter wrapping, a name typed to remove one, a character stored once
// only; and the preview's variant word beside the picker's.
#include "Ui/Game/Agents/GmMercenary.h"

#include "Char/CharData.h"
#include "Composite/Composite.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Ui/Char/UiChDelete.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace mercenary_test {

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t PLAYER = 5, FIRST_HERO = 28;
constexpr uint32_t CMSG_HERO_APPEARANCE = 86;

// A stored mercenary of slot s: hero 28 + s, named, with one composite item whose variant is 0.
PeerStep Stored(unsigned slot, const char16_t* name) {
    std::vector<PeerValue> values = PeerWords({FIRST_HERO + slot, 20, 0, 0, 0, 0, 0, 1});
    for (uint32_t word : {0x12u, 0u, 0u, 0u, 0u, 7u, 0u, 0u, 0u, 0u, 0u})
        values.push_back(PeerWord(word));
    values.push_back(PeerText(name));
    return PeerSend(115, values);
}

TEST(MercenaryRulesTest, ThePreviewDefaultsTheVariantThePickerDoesNot) {
    EXPECT_EQ(GmMercenaryPreviewVariant(0x00000012), 43u);
    EXPECT_EQ(GmMercenaryPreviewVariant(0x00050012), 5u);
}

class MercenaryTest : public WindowProbe {
protected:
    ~MercenaryTest() override {
        Inside([&] { FrameDestroyChildren(m_owner); });
    }
    bool Start(std::vector<PeerStep> heroes, std::vector<uint32_t> sent) {
        std::vector<PeerStep> steps = m_world.Player(PLAYER_AGENT);
        steps.insert(steps.end(), heroes.begin(), heroes.end());
        if (!m_world.Start({{steps, std::move(sent)}})) return false;
        Inside([] { MissionCliContextGet()->playerId = PLAYER; });
        return true;
    }
    FrameId Window() { return Open(MercenaryRosterProc, 0, {0, 0}, {500, 500}); }
    void Choose(FrameId window, unsigned slot) {
        FrameId picker = Child(window, MERCENARY_CHILD_PICKER).id;
        Inside([&] { FrameNotify(picker, MERCENARY_PICKER_NOTIFY_CHOSEN, (void*)(uintptr_t)slot, nullptr); });
        Step();
    }
    void Spin(FrameId window, unsigned notifyId) {
        FrameId spinner = Child(window, MERCENARY_CHILD_CHATTER_SPINNER).id;
        Inside([&] { FrameNotify(spinner, notifyId, nullptr, nullptr); });
    }
    std::string Text(FrameId window, unsigned code) {
        return CodedText(Child(window, code).id, CTL_TEXTML_MSG_GET_CODED);
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
};

// An empty slot offers to store the character with the chosen chatter, which steps round both ends; storing sends
// the hero's new appearance with the chatter + 1.
TEST_F(MercenaryTest, StoringSendsTheChatterAndTheChatterWraps) {
    ASSERT_TRUE(Start({}, {CMSG_HERO_APPEARANCE})) << m_world.Error();
    FrameId window = Window();
    EXPECT_EQ(Text(window, MERCENARY_CHILD_INFO), TextOf(93734));
    EXPECT_TRUE(Child(window, MERCENARY_CHILD_STORE).enabled);
    EXPECT_FALSE(Child(window, MERCENARY_CHILD_REMOVE).enabled);
    EXPECT_TRUE(Child(window, MERCENARY_CHILD_CHATTER_SPINNER).shown);
    Spin(window, CTL_SCROLL_NOTIFY_STEP_FORWARD);
    EXPECT_EQ(Text(window, MERCENARY_CHILD_CHATTER_TEXT), TextOf(93911)); // the fourteenth
    Spin(window, CTL_SCROLL_NOTIFY_STEP_BACK);
    EXPECT_EQ(Text(window, MERCENARY_CHILD_CHATTER_TEXT), TextOf(93735));
    Spin(window, CTL_SCROLL_NOTIFY_STEP_BACK);
    Spin(window, CTL_SCROLL_NOTIFY_STEP_BACK);
    Choose(window, 3);
    Click(window, MERCENARY_CHILD_STORE);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].id, CMSG_HERO_APPEARANCE);
    ASSERT_EQ(sent[0].fields.size(), 2u);
    EXPECT_EQ(sent[0].fields[0].word, FIRST_HERO + 3);
    EXPECT_EQ(sent[0].fields[1].word, 3u); // chatter 2, + 1
}

// A stored mercenary is named and removable once its name is typed (normalised); the character it copies is
// stored once only, so every empty slot refuses it.
TEST_F(MercenaryTest, RemovingNeedsTheTypedNameAndACharacterIsStoredOnce) {
    ASSERT_TRUE(Start({Stored(0, u"Bob Smith"), Stored(2, u"Hero")}, {CMSG_HERO_APPEARANCE})) << m_world.Error();
    FrameId window = Window();
    EXPECT_FALSE(Child(window, MERCENARY_CHILD_STORE).enabled);
    EXPECT_TRUE(Child(window, MERCENARY_CHILD_REMOVE).enabled);
    EXPECT_FALSE(Child(window, MERCENARY_CHILD_CHATTER_SPINNER).shown);
    Choose(window, 1);
    EXPECT_EQ(Text(window, MERCENARY_CHILD_INFO), TextOf(93733));
    EXPECT_FALSE(Child(window, MERCENARY_CHILD_STORE).enabled);
    EXPECT_FALSE(Child(window, MERCENARY_CHILD_REMOVE).enabled);

    Choose(window, 0);
    Click(window, MERCENARY_CHILD_REMOVE);
    FrameId box = Child(window, MERCENARY_CHILD_CONFIRM).id;
    ASSERT_TRUE(box);
    FrameId edit = Child(box, UI_CH_DELETE_CHILD_NAME).id;
    const struct {
        const char16_t* typed;
        bool enabled;
    } typings[] = {{u"bob smit", false}, {u"bob  smith", true}};
    for (const auto& typing : typings) {
        Inside([&] {
            CtlEditSetText(edit, typing.typed);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
        Step();
        EXPECT_EQ(Child(box, UI_CH_DELETE_CHILD_DELETE).enabled, typing.enabled);
    }
    Click(box, UI_CH_DELETE_CHILD_DELETE);
    EXPECT_FALSE(Child(window, MERCENARY_CHILD_CONFIRM).id);
    std::vector<PeerMsg> sent = m_world.Finish();
    ASSERT_EQ(sent.size(), 1u) << m_world.Error();
    EXPECT_EQ(sent[0].fields[0].word, FIRST_HERO);
    EXPECT_EQ(sent[0].fields[1].word, 0u);
    // Removed: the slot is empty, and the character still has its copy in slot 2.
    EXPECT_EQ(Text(window, MERCENARY_CHILD_INFO), TextOf(93733));
}

} // namespace mercenary_test
