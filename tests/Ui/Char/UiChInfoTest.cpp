// The character info panel over the network client's character list: the lines of PvP and PvE characters, the
// profession line, an unusable summary, a character gone from the list, switching characters and the least size.
#include "Ui/Char/UiChInfo.h"

#include <string>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameLocal.h"
#include "GameState/CodedTree.h"
#include "Net/Cli/GcLocal.h"
#include "Ui/Harness/UiHarness.h"

namespace ui_ch_info_test {

// Drives one panel through frame messages and reads back both what it shows and what it answers. A
// test fills the account's global character list with hand-packed summaries, then names a
// character to the panel; the first naming creates the panel and later ones send it a message. The
// visible lines are fetched as coded text and checked for text ids, while the numeric queries go
// to the panel itself. Characters must be added before the panel is shown them. The codes here are
// the panel's child ids, one per line.
enum : unsigned { CHAPTER = 0, LEVEL = 1, LOCATION = 2, NAME = 3, PROFESSION = 4, UNUSABLE = 5, PVP = 6 };

// A version 6 summary on map 1 (a town) with no location words.
std::vector<uint8_t> Summary(unsigned primary, unsigned secondary, unsigned chapter, bool pvp, unsigned level) {
    // The vector starts zeroed, so every field not written below reads as 0.
    std::vector<uint8_t> b(37);
    WriteLe16(b.data(), 6);
    WriteLe16(b.data() + 2, 1);
    WriteLe32(b.data() + 8, primary << 20);
    // Chapter takes bits 0 to 3, level bits 4 to 8, PvP bit 9 and the secondary starts at bit 10.
    // Chapter 2, level 17, no PvP and secondary 5 give 2 + 272 + 5120 = 5394. A level above 31
    // would spill into the PvP bit.
    WriteLe32(b.data() + 28, chapter | level << 4 | (pvp ? 1u : 0u) << 9 | secondary << 10);
    return b;
}

class UiChInfoTest : public UiHarness {
protected:
    void SetUp() override { ASSERT_TRUE(Start()); }
    // The list is global, so characters left in it would reach the next test.
    void TearDown() override { IGc::account.characters.Free(); }
    void AddCharacter(const char16_t* name, const std::vector<uint8_t>& summary) {
        NetCharacter* c = IGc::account.characters.Push();
        *c = {};
        StrCopy(c->name, name, NET_CHARACTER_NAME_CHARS);
        c->summaryBytes = (uint32_t)summary.size();
        std::copy(summary.begin(), summary.end(), c->summary);
    }
    void Show(const char16_t* name) {
        Inside([&] {
            if (m_panel)
                FrameSendMsg(m_panel, UI_CH_INFO_MSG_SET, (void*)name, nullptr);
            else
                m_panel = FrameCreate(FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, FrameDefProc, 0, nullptr), 0, 14,
                                      UiChInfoProc, (uintptr_t)name, nullptr);
        });
    }
    // An empty result stands for a hidden line: the early return leaves only the lambda, with the
    // text untouched.
    std::string Line(unsigned code) {
        std::string text;
        Inside([&] {
            FrameId line = FrameGetChild(m_panel, code);
            if (!FrameIsShown(line)) return;
            TArray<char16_t> coded;
            FrameSendMsg(line, CTL_TEXT_MSG_GET_CODED, nullptr, &coded);
            text = CodedTree(coded.Ptr());
        });
        return text;
    }
    // The answer starts at 0, so a message that nobody answers also reads as 0.
    uint32_t Ask(unsigned msgId) {
        uint32_t answer = 0;
        Inside([&] { FrameSendMsg(m_panel, msgId, nullptr, &answer); });
        return answer;
    }
    FrameId m_panel = 0;
};

// Matches the decimal digits anywhere in the line, so 8 is also found in 458.
bool Has(const std::string& line, unsigned id) {
    return line.find(std::to_string(id)) != std::string::npos;
}

TEST_F(UiChInfoTest, LinesOfTheCharacter) {
    AddCharacter(u"Ayla Stone", Summary(3, 5, 2, false, 17));
    AddCharacter(u"Bren Fox", Summary(4, 0, 1, true, 20));
    AddCharacter(u"Cato Wren", Summary(0, 11, 3, false, 2));
    Show(u"Ayla Stone");
    EXPECT_TRUE(Has(Line(NAME), 8));
    EXPECT_TRUE(Has(Line(PVP), 456));
    EXPECT_FALSE(Line(CHAPTER).empty());
    EXPECT_TRUE(Has(Line(LEVEL), 458));
    EXPECT_TRUE(Has(Line(PROFESSION), 767)); // both professions
    EXPECT_TRUE(Has(Line(LOCATION), 455));
    EXPECT_TRUE(Line(UNUSABLE).empty());
    EXPECT_EQ(Ask(UI_CH_INFO_MSG_CHAPTER), 2u);
    EXPECT_EQ(Ask(UI_CH_INFO_MSG_PRIMARY), 3u);
    EXPECT_EQ(Ask(UI_CH_INFO_MSG_SECONDARY), 5u);
    EXPECT_EQ(Ask(UI_CH_INFO_MSG_SUMMARY_VALID), 1u);

    // PvP: text 457 and no chapter line; a secondary of 0 shows the primary's name alone.
    Show(u"Bren Fox");
    EXPECT_TRUE(Has(Line(PVP), 457));
    EXPECT_TRUE(Line(CHAPTER).empty());
    EXPECT_FALSE(Has(Line(PROFESSION), 767));
    EXPECT_TRUE(Has(Line(PROFESSION), ConstCharGetProfessionName(4)));
    EXPECT_EQ(Ask(UI_CH_INFO_MSG_IS_PVP), 1u);

    // No primary and a secondary of 11: text 3.
    Show(u"Cato Wren");
    EXPECT_FALSE(Has(Line(PROFESSION), 767));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_TRUE(Line(PROFESSION).rfind("3", 0) == 0);
}

TEST_F(UiChInfoTest, UnusableSummaryAndAGoneCharacterShowTheNotice) {
    std::vector<uint8_t> v3 = Summary(3, 0, 1, false, 5);
    WriteLe16(v3.data(), 3); // decodes only through a conversion
    AddCharacter(u"Ayla Stone", {9, 9, 9});
    AddCharacter(u"Bren Fox", v3);
    // The first name creates the panel and the other two switch it, so the missing character
    // arrives by message.
    for (const char16_t* name : {u"Ayla Stone", u"Bren Fox", u"Gone Away"}) {
        Show(name);
        EXPECT_TRUE(Has(Line(UNUSABLE), 460));
        EXPECT_TRUE(Line(PVP).empty());
        EXPECT_TRUE(Line(LEVEL).empty());
        EXPECT_EQ((int32_t)Ask(UI_CH_INFO_MSG_CHAPTER), -1);
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_PRIMARY), 11u);
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_SECONDARY), 11u);
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_IS_PVP), 0u);
        EXPECT_EQ(Ask(UI_CH_INFO_MSG_SUMMARY_VALID), 0u);
    }
    bool logged = false;
    for (const std::string& line : LogLines())
        logged = logged || line.find("'Gone Away' is not in the account's list") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(UiChInfoTest, NeverMeasuresBelowItsLeastSize) {
    AddCharacter(u"Ayla", {9});
    Show(u"Ayla");
    // Zeroed so that a measure that writes nothing fails the checks below.
    float size[2] = {};
    Inside([&] {
        FrameMsgMeasure measure = {1000, 1000, size};
        IFrame::SendTop(IFrame::Lookup(m_panel), FRAME_MSG_MEASURE, &measure, nullptr);
    });
    EXPECT_GE(size[0], 256.0f);
    EXPECT_GE(size[1], 140.0f);
}

} // namespace ui_ch_info_test
