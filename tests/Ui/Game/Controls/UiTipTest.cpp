// The tooltips as the frame system shows them over their owner: the width their style allows, and the live tip's
// content asked for its text again only when it says so.
#include "Ui/Game/Controls/UiTip.h"

#include <string>

#include "Engine/Controls/CtlTextMl.h"
#include "Support/StringFile.h"
#include "Support/WaitUntil.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiSkinHost.h"

using namespace UiSkinTest;

namespace ui_tip_test {

constexpr TextStringId kTextLiteral = 8; // shows its literal parameter
constexpr unsigned kParamLiteral = 7;
constexpr unsigned kMsgChanged = 0x10000100;
constexpr unsigned kMsgOther = 0x10000101;

// A text of many words, wider than any tip allows.
std::u16string LongText() {
    std::u16string text;
    for (int i = 0; i < 40; ++i)
        text += u"word ";
    return text;
}

// A live tip counting its texts; kMsgChanged changes the text, kMsgOther does not.
struct Content : UiTipContent {
    static inline int texts, alive;
    std::u16string text = u"first";
    TArray<CodedString> coded;
    Content() { ++alive; }
    ~Content() override { --alive; }
    const CodedString* GetText() override {
        ++texts;
        coded.Trunc(0);
        TextEncodeTo(&coded, kTextLiteral, kParamLiteral, text.c_str(), 0);
        return coded.Ptr();
    }
    unsigned OnMessage(const FrameMsgHdr* hdr, void*, void*) override {
        if (hdr->msgId != kMsgChanged) return 0;
        text = u"second";
        return 1;
    }
    void GetMessages(TArray<uint32_t>* ids) override {
        ids->Add(kMsgChanged);
        ids->Add(kMsgOther);
    }
};

UiTipContent* NewContent(const UiTipFactoryParam*) {
    return new Content;
}

class UiTipTest : public UiSkinHost {
protected:
    // The literal text decodes as its parameter.
    UiTipTest() : m_strings(16, 1) {
        Content::texts = Content::alive = 0;
        m_strings.Set(kTextLiteral, u"%str1%");
        m_strings.WriteAll();
        Inside([&] {
            TextSetDownloadFunc([](uint32_t) {}, 16);
            TextSetLanguageFiles(0, 1, m_strings.Names());
        });
    }

    FrameId Owner(unsigned style, FrameProc proc, const void* param, unsigned bytes) {
        FrameId owner = Make(Root(), {100, 100}, {50, 50}, 0, FrameDefProc);
        Inside([&] { FrameSetTooltip(owner, style, proc, param, bytes); });
        Step();
        Mouse(WM_MOUSEMOVE, {120, 120});
        Step();
        Step();
        return owner;
    }
    CStringFiles m_strings;

    FrameId Tip() {
        FrameId tip = 0;
        Inside([&] { tip = FrameGetChild(0, FRAME_TIP_CHILD_CODE); });
        return tip;
    }
    float TipWidth() {
        Vec2 size = {};
        Inside([&] { FrameGetRect(Tip(), nullptr, &size, nullptr, nullptr); });
        return size.x;
    }
    std::u16string Shown() {
        TArray<char16_t> text;
        Inside([&] {
            if (FrameId tip = Tip()) CtlTextMlGetDecodedText(FrameGetChild(tip, 0), &text);
        });
        return text.Count() ? std::u16string(text.Ptr()) : u"";
    }
    // Texts decode once their string file is read, which the file system does in its own time and the text
    // cache hands on when pumped; then the tip measures again.
    void Decode(const std::u16string& text) {
        EXPECT_TRUE(WaitUntil([&] {
            Inside([] { TextCacheUpdate(0); });
            return Shown() == text;
        }));
        Step();
    }
    float MeasuredWithin(float width) {
        Vec2 size = {};
        Inside([&] { size = FrameGetPreferredSizeWithin(Tip(), {width, 500}); });
        return size.x;
    }
};

TEST_F(UiTipTest, WidthByStyle) {
    const std::u16string text = LongText();
    TArray<CodedString> coded;
    Inside([&] { TextEncodeTo(&coded, kTextLiteral, kParamLiteral, text.c_str(), 0); });
    const std::pair<unsigned, float> cases[] = {{UI_TIP_STYLE_NARROW, 200}, {UI_TIP_STYLE_WIDE, 600}, {0, 400}};
    for (auto [style, limit] : cases) {
        SCOPED_TRACE(style);
        Owner(style, UiTipTextProc, coded.Ptr(), coded.Count() * sizeof(CodedString));
        ASSERT_TRUE(Tip());
        Decode(text);
        Inside([&] {
            EXPECT_TRUE(FrameHasClass(Tip(), UiCtlTipProc));
            EXPECT_EQ(FrameSetMouseFlags(FrameGetChild(Tip(), 0), 0, 0), 0u);
        });
        // The tip's padding comes on top of the text's limit.
        MathRect padding = {};
        Inside([&] { padding = FrameGetPadding(Tip()); });
        // Wrapping at words fills the limit to within a word.
        EXPECT_LE(TipWidth(), limit + padding.x0 + padding.x1);
        EXPECT_GT(TipWidth(), limit - 60 + padding.x0 + padding.x1);
        // A narrower room wins.
        EXPECT_LE(MeasuredWithin(150), 150);
        Mouse(WM_MOUSEMOVE, {900, 450});
        Step();
        Step();
    }
}

TEST_F(UiTipTest, LiveTipRebuildsOnlyOnChange) {
    UiTipFactoryParam param = {NewContent};
    Owner(0, UiTipFactoryProc, &param, sizeof param);
    ASSERT_TRUE(Tip());
    Decode(u"first");
    EXPECT_EQ(Content::texts, 1);
    Inside([&] { FrameBroadcastMsg(kMsgOther, nullptr, nullptr); });
    Step();
    EXPECT_EQ(Content::texts, 1);
    Inside([&] { FrameBroadcastMsg(kMsgChanged, nullptr, nullptr); });
    Decode(u"second");
    EXPECT_EQ(Content::texts, 2);
    // The content dies with the tip.
    Mouse(WM_MOUSEMOVE, {900, 450});
    Step();
    Step();
    EXPECT_FALSE(Tip());
    EXPECT_EQ(Content::alive, 0);
}

using UiTipDeathTest = UiTipTest;

TEST_F(UiTipDeathTest, CreateParamRequired) {
    FrameId parent = Control("P", Root(), {0, 0}, {100, 100});
    EXPECT_DEATH(Make(parent, {0, 0}, {10, 10}, 0, UiTipTextProc, 0), "msg.createParam");
    UiTipFactoryParam none = {nullptr};
    EXPECT_DEATH(Make(parent, {0, 0}, {10, 10}, 0, UiTipFactoryProc, (uintptr_t)&none), "createParam.factory");
}

} // namespace ui_tip_test
