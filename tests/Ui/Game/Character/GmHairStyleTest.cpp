// The stylist window on the window probe, the controlled character's look a player composite: pickers filled for the
// character's profession and sex, a portrait pressed, the gender box clamping the choices, Random leaving the height,
// and the confirmed word on the wire; and its rules on their own.
#include "Ui/Game/Character/GmHairStyle.h"

#include "Char/CharData.h"
#include "Composite/Composite.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Ui/Game/GameWorld.h"
#include "Ui/Game/WindowProbe.h"

namespace hair_style_test {

constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t CMSG_APPEARANCE = 85;

uint32_t Look(unsigned profession, unsigned sex, unsigned face, unsigned color, unsigned style, int height) {
    return CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, profession) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_GENDER, sex) | CharCliAppearanceEncode(CHAR_APPEARANCE_FACE, face) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_HAIR_COLOR, color) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_HAIRSTYLE, style) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, (uint32_t)height);
}
unsigned Slot(uint32_t word, unsigned slot) {
    return CharCliAppearanceDecode(slot, word);
}

TEST(HairStyleRulesTest, ComposeSetsTheChoicesInRange) {
    uint32_t current = Look(3, 0, 1, 2, 3, 0) | CharCliAppearanceEncode(CHAR_APPEARANCE_SKIN_COLOR, 4);
    EXPECT_EQ(GmHairStyleCompose(current, 99, 99, 99, 99, 99, false), current); // out of range: kept
    uint32_t word = GmHairStyleCompose(current, 40, 7, 8, 9, 3, true);
    EXPECT_EQ(Slot(word, CHAR_APPEARANCE_HAIRSTYLE), 40u);
    EXPECT_EQ(Slot(word, CHAR_APPEARANCE_HAIR_COLOR), 7u);
    EXPECT_EQ(Slot(word, CHAR_APPEARANCE_SKIN_COLOR), 8u);
    EXPECT_EQ(Slot(word, CHAR_APPEARANCE_FACE), 9u);
    EXPECT_EQ(Slot(word, CHAR_APPEARANCE_HEIGHT), 0xBu); // position 3 is -5
    EXPECT_EQ(Slot(word, CHAR_APPEARANCE_GENDER), 1u);
    EXPECT_EQ(Slot(word, CHAR_APPEARANCE_PROFESSION), 3u);
    EXPECT_EQ(Slot(GmHairStyleCompose(current, 40, 7, 8, 9, 8, false), CHAR_APPEARANCE_HEIGHT), 0u);
    EXPECT_EQ(Slot(GmHairStyleCompose(current, 40, 7, 8, 9, 7, false), CHAR_APPEARANCE_HEIGHT), 15u);
}

TEST(HairStyleRulesTest, ColourPortraitsReplaceSomeStyles) {
    struct Case {
        unsigned profession, sex, style, shown;
    };
    const Case cases[] = {{4, 0, 19, 15}, {3, 0, 5, 3}, {3, 1, 4, 3},   {1, 1, 20, 10},
                          {9, 0, 3, 2},   {3, 1, 0, 0}, {4, 1, 19, 19}, {5, 0, 19, 19}};
    for (const Case& c : cases) {
        uint32_t word = Look(c.profession, c.sex, 0, 5, c.style, 0);
        EXPECT_EQ(Slot(GmHairStyleFixColorIcon(word), CHAR_APPEARANCE_HAIRSTYLE), c.shown) << c.profession << c.style;
        EXPECT_EQ(Slot(GmHairStyleFixColorIcon(word), CHAR_APPEARANCE_HAIR_COLOR), 5u);
    }
}

class HairStyleTest : public WindowProbe {
protected:
    ~HairStyleTest() override {
        Inside([&] {
            FrameDestroyChildren(m_owner);
            CompositeSetCurrent(nullptr);
            if (m_player) HandleClose(m_player);
        });
    }
    bool Start(std::vector<uint32_t> sent) { return m_world.Start({{m_world.Player(PLAYER_AGENT), std::move(sent)}}); }
    void Wear(uint32_t appearance) {
        Inside([&] {
            if (m_player) HandleClose(m_player);
            m_player = CompositeCreatePlayer(0, 0, appearance, {0, 0, 0}, nullptr, nullptr);
            CompositeSetCurrent(m_player);
        });
    }
    FrameId Window() { return Open(HairStyleProc, 0, {0, 0}, {600, 500}); }
    std::vector<FrameId> Icons(FrameId window, unsigned picker) {
        std::vector<FrameId> icons;
        Inside([&] {
            FrameId list = CtlViewGetContent(FrameGetChild(FrameGetChild(window, picker), 0));
            for (unsigned i = 0; FrameId icon = CtlFrameListGetItemFrameId(list, i); ++i)
                icons.push_back(icon);
        });
        return icons;
    }
    // Apply, then the confirmation's text and its yes.
    std::string ApplyConfirmed(FrameId window) {
        Click(window, HAIR_STYLE_CHILD_APPLY);
        FrameId box = Child(window, HAIR_STYLE_CHILD_CONFIRM).id;
        if (!box) return "";
        std::string text = CodedText(Child(box, DLG_MSG_CHILD_TEXT).id, CTL_TEXTML_MSG_GET_CODED);
        Click(box, DLG_MSG_CHILD_BTN_6);
        return text;
    }
    std::vector<uint32_t> SentWords() {
        std::vector<uint32_t> words;
        for (const PeerMsg& msg : m_world.Finish())
            words.push_back(msg.id == CMSG_APPEARANCE ? msg.fields.back().word : 0);
        return words;
    }

    GameWorld m_world{m_context, FrameInput::TEST_WORKER};
    HComposite m_player = nullptr;
};

// The pickers hold the profession's choices (profession 7: seven hair colours) with the character's own selected; a
// pressed portrait enables Apply, and the confirmed word changes only that choice.
TEST_F(HairStyleTest, APressedPortraitIsAppliedAfterConfirmation) {
    ASSERT_TRUE(Start({CMSG_APPEARANCE})) << m_world.Error();
    uint32_t look = Look(7, 0, 2, 3, 1, 0);
    Wear(look);
    FrameId window = Window();
    unsigned styles = 0;
    Inside([&] { styles = ConstCharGetHairstyleCount(7, 0); });
    EXPECT_EQ(Icons(window, HAIR_STYLE_CHILD_COLOR_PICKER).size(), 7u);
    EXPECT_EQ(Icons(window, HAIR_STYLE_CHILD_STYLE_PICKER).size(), styles);
    EXPECT_FALSE(Child(window, HAIR_STYLE_CHILD_APPLY).enabled);

    std::vector<FrameId> icons = Icons(window, HAIR_STYLE_CHILD_COLOR_PICKER);
    ASSERT_GT(icons.size(), 2u);
    Press(icons[2], {10, 10});
    Release(icons[2], {10, 10});
    EXPECT_TRUE(Child(window, HAIR_STYLE_CHILD_APPLY).enabled);
    EXPECT_EQ(ApplyConfirmed(window), TextOf(87543));
    EXPECT_FALSE(Child(m_owner, 0).id); // the window closed
    EXPECT_EQ(SentWords(), std::vector<uint32_t>{GmHairStyleCompose(look, 1, 2, 0, 2, 8, false)}) << m_world.Error();
}

// Checking the gender box ranges the choices for the other sex: a hair style past the other sex's last is clamped to
// it, and one just past it wraps to the first. Random draws the choices but leaves the height the slider set.
TEST_F(HairStyleTest, GenderClampsOrWrapsAndRandomKeepsTheHeight) {
    ASSERT_TRUE(Start({CMSG_APPEARANCE, CMSG_APPEARANCE, CMSG_APPEARANCE})) << m_world.Error();
    // Profession 1 has 29 hair styles for sex 1 and 26 for sex 0; profession 6 has 28 and 27.
    struct Case {
        unsigned profession, style, applied;
    };
    const Case cases[] = {{1, 28, 25}, {6, 27, 0}};
    for (const Case& c : cases) {
        Wear(Look(c.profession, 1, 0, 0, c.style, 0));
        FrameId window = Window();
        Click(window, HAIR_STYLE_CHILD_GENDER);
        EXPECT_TRUE(Child(window, HAIR_STYLE_CHILD_APPLY).enabled);
        EXPECT_EQ(ApplyConfirmed(window), TextOf(87544));
    }
    Wear(Look(1, 0, 0, 0, 0, 0));
    FrameId window = Window();
    FrameId slider = Child(window, HAIR_STYLE_CHILD_SIZE).id;
    Inside([&] {
        CtlSendValue85(slider, 3);
        FrameNotify(slider, CTL_SLIDER_NOTIFY_RELEASED, (void*)(uintptr_t)3, nullptr);
    });
    Click(window, HAIR_STYLE_CHILD_RANDOM);
    EXPECT_EQ(ApplyConfirmed(window), TextOf(87543));

    std::vector<uint32_t> words = SentWords();
    ASSERT_EQ(words.size(), 3u) << m_world.Error();
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(Slot(words[i], CHAR_APPEARANCE_GENDER), 0u);
        EXPECT_EQ(Slot(words[i], CHAR_APPEARANCE_HAIRSTYLE), cases[i].applied);
    }
    EXPECT_EQ(Slot(words[2], CHAR_APPEARANCE_HEIGHT), 0xBu);
    EXPECT_LT(Slot(words[2], CHAR_APPEARANCE_HAIRSTYLE), 26u);
}

// Without a character's profession the window opens with empty pickers, logs it once, and Random changes nothing.
TEST_F(HairStyleTest, NoProfessionLeavesThePickersEmpty) {
    ASSERT_TRUE(Start({})) << m_world.Error();
    FrameId window = Window();
    EXPECT_TRUE(Icons(window, HAIR_STYLE_CHILD_FACE_PICKER).empty());
    Click(window, HAIR_STYLE_CHILD_RANDOM);
    EXPECT_FALSE(Child(window, HAIR_STYLE_CHILD_APPLY).enabled);
    EXPECT_EQ(ErrorLines({u"HairStyle:"}).size(), 1u);
    EXPECT_TRUE(m_world.Finish().empty()) << m_world.Error();
}

} // namespace hair_style_test
