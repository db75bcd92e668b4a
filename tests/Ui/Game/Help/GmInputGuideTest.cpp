// The controller input guide: the rows each guide type shows with and without a held gamepad modifier, the texts its
// lines take while the gamepad is the active device, and its size.
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Text/Text.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Help/GmInputGuide.h"

namespace gm_input_guide_test {

constexpr unsigned KEY_MODIFIER_1 = 307;

class GmInputGuideTest : public GmTestWorld {
protected:
    // The buttons of the lines that have a row.
    std::vector<unsigned> Buttons(unsigned type) {
        std::vector<unsigned> buttons;
        Inside([&] {
            for (unsigned line = 0; line < GM_INPUT_GUIDE_LINES; ++line)
                if (const GmInputGuideRow* row = GmInputGuideGetRow(GmInputGuideFindRow(type, line)))
                    buttons.push_back(row->button);
        });
        return buttons;
    }
    bool LineReads(FrameId guide, unsigned line, TextStringId text) {
        bool same = false;
        Inside([&] {
            TArray<char16_t> coded;
            CtlTextGetCodedText(FrameGetChild(FrameGetChild(guide, line), GM_INPUT_GUIDE_LINE_LEFT_TEXT), &coded);
            same = coded.Count() && !StrCmp(coded.Ptr(), TextEncodeId(text));
        });
        return same;
    }
};

TEST_F(GmInputGuideTest, RowsByTypeAndModifier) {
    EXPECT_EQ(Buttons(0), (std::vector<unsigned>{14, 16}));
    EXPECT_EQ(Buttons(1), (std::vector<unsigned>{4, 14, 16}));
    EXPECT_EQ(Buttons(2), (std::vector<unsigned>{8}));
    Inside([] { IFrame::KeysKeyDown(KEY_MODIFIER_1, 0, 0); });
    EXPECT_EQ(Buttons(0), (std::vector<unsigned>{15, 13, 14, 16, 12}));
    Inside([] { EXPECT_EQ(GmInputGuideGetRow(GmInputGuideFindRow(0, 2))->text, 79581u); });
    EXPECT_EQ(Buttons(2), std::vector<unsigned>{});
    Inside([] { IFrame::KeysKeyUp(KEY_MODIFIER_1, 0, 0); });
}

// Seven lines of 45 however many have a row; the texts come with the active gamepad.
TEST_F(GmInputGuideTest, LinesAndSize) {
    FrameId guide = 0;
    Inside([&] {
        guide = FrameCreate(0, 0, 0, GmInputGuideProc, 2, nullptr);
        FrameSetRect(guide, {10, 10}, FrameGetPreferredSize(guide));
        Vec2 size = FrameGetPreferredSize(guide);
        EXPECT_FLOAT_EQ(size.x, 175);
        EXPECT_FLOAT_EQ(size.y, 7 * 45);
        FrameGamepadSetActive(1, 0);
    });
    Steps(2);
    EXPECT_TRUE(LineReads(guide, 0, 79583));
    EXPECT_TRUE(LineReads(guide, 1, 1));
    Inside([&] {
        FrameGamepadSetActive(0, 0);
        FrameDestroy(guide);
    });
}

} // namespace gm_input_guide_test
