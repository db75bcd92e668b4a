// The name entry over the game library's rules: the modes of the home territory, the rule lines of the chosen mode
// ticked as the text changes, and whether the name is valid.
#include "Ui/UiNameCreator.h"

#include <gtest/gtest.h>

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Net/Cli/GcLocal.h"
#include "Ui/Harness/UiHarness.h"

namespace ui_name_creator_test {

class UiNameCreatorTest : public UiHarness {
protected:
    // An entry of character names for an account of the territory.
    FrameId Entry(unsigned territory) {
        FrameId entry = 0;
        Inside([&] {
            IGc::account.homeTerritory = territory;
            entry = FrameCreate(0, 0, 1, UiNameCreatorProc, 0, nullptr);
        });
        return entry;
    }
    void Type(FrameId entry, const char16_t* text) {
        Inside([&] {
            FrameId edit = FrameGetChild(entry, UI_NAME_CREATOR_CHILD_EDIT);
            CtlEditSetText(edit, text);
            FrameNotify(edit, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        });
    }
    bool Valid(FrameId entry) {
        uint32_t valid = 0;
        Inside([&] { FrameSendMsg(entry, UI_NAME_CREATOR_MSG_IS_VALID, nullptr, &valid); });
        return valid != 0;
    }
    // The rule line of the check: -1 when absent or hidden, else 1 when its tick shows.
    int Rule(FrameId entry, unsigned check) {
        int state = -1;
        Inside([&] {
            FrameId line = FrameGetChild(entry, UI_NAME_CREATOR_CHILD_RULE + check);
            if (line && FrameIsShown(line)) state = CtlImageListGetIndex(FrameGetChild(line, 0)) == 1;
        });
        return state;
    }
};

// English alone (territory 2): no mode choice; the lines of its rules (length, two words, letters only) follow
// the text, and only a name meeting them all is valid.
TEST_F(UiNameCreatorTest, OneModeHidesTheChoiceAndTheRulesFollowTheText) {
    ASSERT_TRUE(Start());
    FrameId entry = Entry(2);
    Inside([&] {
        EXPECT_FALSE(FrameIsShown(FrameGetChild(entry, UI_NAME_CREATOR_CHILD_MODES)));
        EXPECT_FALSE(FrameIsShown(FrameGetChild(entry, UI_NAME_CREATOR_CHILD_LABEL)));
    });
    EXPECT_EQ(Rule(entry, 3), -1); // native characters: not an English rule
    struct Case {
        const char16_t* text;
        bool valid;
        int twoWords, letters;
    };
    const Case cases[] = {
        {u"Ayla", false, 0, 1},
        {u"Ayla Vale", true, 1, 1},
        {u"Ayla V4le", false, 1, 0},
    };
    for (const Case& c : cases) {
        Type(entry, c.text);
        EXPECT_EQ(Valid(entry), c.valid);
        EXPECT_EQ(Rule(entry, 4), c.twoWords);
        EXPECT_EQ(Rule(entry, 2), c.letters);
    }
    Inside([&] {
        char16_t name[20] = {};
        FrameSendMsg(entry, UI_NAME_CREATOR_MSG_GET_NAME, (void*)(uintptr_t)20, name);
        EXPECT_EQ(std::u16string(name), u"Ayla V4le");
        FrameDestroy(entry);
    });
}

// Korea offers Hangul and English: the choice and its label show.
TEST_F(UiNameCreatorTest, TwoModesShowTheChoice) {
    ASSERT_TRUE(Start());
    FrameId entry = Entry(1);
    Inside([&] {
        EXPECT_TRUE(FrameIsShown(FrameGetChild(entry, UI_NAME_CREATOR_CHILD_MODES)));
        EXPECT_TRUE(FrameIsShown(FrameGetChild(entry, UI_NAME_CREATOR_CHILD_LABEL)));
        FrameDestroy(entry);
    });
}

} // namespace ui_name_creator_test
