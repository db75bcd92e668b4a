// The developer dialogs: the sound tuning dialog's derived distances and what a slider hands the sound system,
// and the text-style viewer's descriptions of a style's effects and colour.
#include <string>

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Dialog/Dlg.h"
#include "Ui/Harness/UiHarness.h"

namespace dlg_dev_test {

class DlgDevTest : public UiHarness {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }

    static std::u16string Text(FrameId text) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(text, &coded);
        return coded.Ptr();
    }
};

// With the defaults the derived distances read 30 % and 400 % of 40 feet; moving the default distance rewrites
// them and hands the sound system fall-off 1.5, the scales and the distance in inches.
TEST_F(DlgDevTest, SoundDialogDerivesDistances) {
    Inside([&] {
        FrameId dialog = FrameCreate(0, 0, 0, DlgDevSoundProc, 0, nullptr);
        EXPECT_EQ(Text(FrameGetChild(dialog, 12)), u"DefMinDist: 12.00'");
        EXPECT_EQ(Text(FrameGetChild(dialog, 13)), u"DefMaxDist: 160.00'");
        EXPECT_EQ(Text(FrameGetChild(dialog, 2)), u"1.50");
        EXPECT_EQ(Text(FrameGetChild(dialog, 5)), u"30%");
        EXPECT_EQ(Text(FrameGetChild(dialog, 11)), u"40'");
        m_sound.Clear();
        FrameNotify(FrameGetChild(dialog, 10), CTL_SLIDER_NOTIFY_CHANGED, (void*)(intptr_t)50, nullptr);
        EXPECT_EQ(Text(FrameGetChild(dialog, 11)), u"50'");
        EXPECT_EQ(Text(FrameGetChild(dialog, 12)), u"DefMinDist: 15.00'");
        EXPECT_EQ(Text(FrameGetChild(dialog, 13)), u"DefMaxDist: 200.00'");
        // A sound-type row only shows its value.
        FrameNotify(FrameGetChild(dialog, 15), CTL_SLIDER_NOTIFY_CHANGED, (void*)(intptr_t)-1200, nullptr);
        EXPECT_EQ(Text(FrameGetChild(dialog, 16)), u"-1200");
        FrameNotify(FrameGetChild(dialog, 10), CTL_SLIDER_NOTIFY_CHANGED, (void*)(intptr_t)40, nullptr);
        FrameDestroy(dialog);
    });
    EXPECT_EQ(m_sound.LinesNamed({"Set3dParameters"}),
              (std::vector<std::string>{"Set3dParameters 1.5 0.3 4 600", "Set3dParameters 1.5 0.3 4 480"}));
}

// Each effect bit is named in order, bits without a name end in "?)", and the colour's components print in
// hexadecimal without padding.
TEST_F(DlgDevTest, TextViewerDescribesStyles) {
    Inside([&] {
        const uint32_t green = 0xFF0AFF00, white = 0xFFFFFFFF;
        FrameTextStyleRegister(13, 2, 0x3, &white, nullptr);
        FrameTextStyleRegister(14, 9, 0x200, &green, nullptr);
        FrameId dialog = FrameCreate(0, 0, 0, DlgDevTextProc, 0, nullptr);
        FrameId list = CtlViewGetContent(FrameGetChild(dialog, 0));
        std::u16string bold = Text(CtlFrameListGetItemFrameId(list, 2 * 13 + 1));
        std::u16string odd = Text(CtlFrameListGetItemFrameId(list, 2 * 14 + 1));
        EXPECT_NE(bold.find(u"    * Style: ? (13)\n    * Font: TITLEBAR (2)\n"), std::u16string::npos);
        EXPECT_NE(bold.find(u"    * Effects: 0x3 (Bold, Hotkey)\n"), std::u16string::npos);
        EXPECT_NE(odd.find(u"    * Font: ? (9)\n"), std::u16string::npos);
        EXPECT_NE(odd.find(u"    * Effects: 0x200 (?)\n"), std::u16string::npos);
        EXPECT_NE(odd.find(u"    * Color (RGB): 0xAFF0 (10, 255, 0)\n"), std::u16string::npos);
        EXPECT_FALSE(CtlFrameListGetItemFrameId(list, 45));
        EXPECT_TRUE(CtlFrameListGetItemFrameId(list, 44));
        FrameDestroy(dialog);
    });
}

} // namespace dlg_dev_test
