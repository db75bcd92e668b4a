/*
 * Exercises how a frame's text is measured, broken into lines, placed, styled, decoded and turned
 * into glyph models. The base fixture writes two small glyph files, registers one font and one
 * style from them and creates a 500 by 500 frame; tests then compare exact line texts and
 * coordinates, which known box glyphs make predictable. A second fixture adds string files and a
 * context of its own, and pumps the text cache until decoded texts come back as frame messages.
 * Tests watch messages through m_onMsg, and setting it replaces the handler before it. Fonts and
 * styles outlive a fixture, so they are freed both before and after a test.
 */
#include <ostream>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/DrawFixture.h"
#include "Engine/Gr/GrTestGlyph.h"
#include "Support/StringFile.h"
#include "Support/TempDir.h"
#include "Support/WaitUntil.h"

namespace {

using namespace FrameTest;

constexpr uint32_t WHITE = 0xFFFFFFFF;

// Text on the recorder device at one UI unit per pixel, with one font 12 pixels high: '!' to '~' and U+3000 to
// U+301F are boxes 5 wide, anything else (the space too) advances by the space width.
class FrTextTest : public DrawFixture {
protected:
    FrTextTest() {
        IFrame::FontsFree();
        IFrame::TextStylesFree();
        // The glyph counts must match the half-open ranges registered below: 127 - 33 = 94 for '!'
        // to '~', and 0x20 = 32 for U+3000 to U+301F.
        std::u16string latin = Write("latin", 127 - 33), cjk = Write("cjk", 0x20);
        // These pointers lead into the two strings above, which therefore have to live until the
        // font is registered.
        const char16_t* names[] = {latin.c_str(), cjk.c_str()};
        const uint32_t ranges[][2] = {{33, 127}, {0x3000, 0x3020}};
        const int32_t extents[2] = {8, 12};
        FrameFontRegister(0, 0, 0, 0, extents, 2, names, ranges, 0);
        FrameTextStyleRegister(0, 0, 0, &WHITE, u"Body");
        m_frame = Create(Root(), {0, 0}, {500, 500});
    }
    ~FrTextTest() override {
        // Zero means that a derived fixture has already destroyed the frame. Otherwise it goes
        // first, while the font and style it draws with still exist.
        if (m_frame) FrameDestroy(m_frame);
        IFrame::FontsFree();
        IFrame::TextStylesFree();
    }

    // Fills a file in the temporary directory with count glyphs made from one box glyph and
    // returns its wide path for the font registration.
    std::u16string Write(const char* name, unsigned count) {
        std::vector<uint8_t> range = gr_test::RangeOf(gr_test::BoxGlyph(2, 5, 8), count);
        FILE* file = fopen(m_dir.File(name).c_str(), "wb");
        fwrite(range.data(), 1, range.size(), file);
        fclose(file);
        return m_dir.FileW(name);
    }

    // The rectangle is far larger than any text used here, so width never causes a break. Line
    // feeds count only when the caller passes flags without FRAME_TEXT_SINGLE_LINE.
    Vec2 Measure(const char16_t* text, unsigned layoutFlags = FRAME_TEXT_SINGLE_LINE) {
        const MathRect wide = {0, 0, 10000, 10000};
        return FrameMeasureText(m_frame, text, (unsigned)-1, &wide, layoutFlags, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    }

    // The lines of a layout in a rectangle from (0, 0), as the texts they draw.
    std::vector<std::u16string> LayOut(const char16_t* text, float width, float height = 500, unsigned flags = 0,
                                       float* continuation = nullptr) {
        TArray<FrameTextLine> lines;
        // The flags say which of the pointers after them are used. The bounds pointer may be null
        // here because FRAME_TEXT_PARAM_BOUNDS is not set; with that flag a null one is fatal, as
        // the death test shows.
        FrameTextParams params = {FRAME_TEXT_PARAM_LINE_DATA | FRAME_TEXT_PARAM_CHARS, nullptr, &m_chars, &lines,
                                  continuation};
        // The continuation is read and written back, so its flag is set only when the caller gave
        // an array.
        if (continuation) params.flags |= FRAME_TEXT_PARAM_CONTINUATION;
        const MathRect rect = {0, 0, width, height};
        FrameLayoutText(m_frame, text, (unsigned)-1, &rect, flags, FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params, nullptr);
        std::vector<std::u16string> drawn;
        m_lines.clear();
        for (unsigned i = 0; i < lines.Count(); ++i) {
            // A line is a start pointer and a count of drawn characters; what it consumed may be
            // more, such as the space or line feed that ended it.
            drawn.emplace_back(lines[i].start, lines[i].drawn);
            m_lines.push_back(lines[i]);
        }
        return drawn;
    }

    // As a member it is destroyed after the destructor's body, so the glyph files stay until the
    // fonts are freed.
    CTempDir m_dir;
    FrameId m_frame;
    // m_chars and m_lines hold the results of the latest LayOut call only; a test must read them
    // before it lays out again.
    unsigned m_chars = 0;
    std::vector<FrameTextLine> m_lines;
};

using Texts = std::vector<std::u16string>;

// Which flag stays depends on the flag and not just on where it was set: 0x8 from the font beats
// 0x40 from the text itself, while 0x40 from the style beats 0x10 from the font. 0x2 and 0x100 are
// outside the exclusive group, so 0x2, 0x10 and 0x100 simply add up to 0x112.
TEST_F(FrTextTest, OnlyOneOfTheExclusiveTextFlagsStays) {
    struct Case {
        uint32_t font, style, own, combined;
    };
    const Case cases[] = {
        {0x1 | 0x10 | 0x40, 0, 0, 0x1}, {0x10, 0x40, 0, 0x40}, {0x8, 0x10, 0x40, 0x8},
        {0x2, 0x10, 0x100, 0x112},      {0x40, 0, 0x1, 0x1},   {0x80, 0, 0, 0x80},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IFrame::TextFlagsCombine(c.font, c.style, c.own), c.combined) << std::hex << c.font;
}

TEST_F(FrTextTest, LineFeedsBreakLinesAndTwoGiveAnEmptyLine) {
    EXPECT_EQ(LayOut(u"ab\ncd", 400), (Texts{u"ab", u"cd"}));
    EXPECT_EQ(LayOut(u"ab\n\ncd", 400), (Texts{u"ab", u"", u"cd"}));
    // Line feeds count as consumed: 2 + 1 + 1 + 2 = 6.
    EXPECT_EQ(m_chars, 6u);
    // A line feed at the very end opens no further line.
    EXPECT_EQ(LayOut(u"ab\n", 400), (Texts{u"ab"}));
}

TEST_F(FrTextTest, WordsWrapAtSpacesAndLongWordsAreCut) {
    // The extra half pixel keeps a text that fits exactly from being broken by float rounding.
    float four = Measure(u"aaaa").x + 0.5f;
    EXPECT_EQ(LayOut(u"ab cd ef", Measure(u"ab cd").x + 0.5f), (Texts{u"ab cd", u"ef"}));
    EXPECT_EQ(m_lines[0].consumed, 6u); // the space after the line goes with it
    EXPECT_EQ(LayOut(u"aaaaaaaaaa", four), (Texts{u"aaaa", u"aaaa", u"aa"}));
    // After earlier text on the line the word moves whole to the next line, and the continuation follows it.
    float continuation[2] = {10, 0};
    EXPECT_EQ(LayOut(u"aaaaaa", four, 500, 0, continuation), (Texts{u"", u"aaaa", u"aa"}));
    // The continuation comes back as the place where the next text would go on: x after the last
    // line "aa", y two lines of 12 + 2 further down, which is negative because y points up.
    EXPECT_FLOAT_EQ(continuation[0], Measure(u"aa").x);
    EXPECT_FLOAT_EQ(continuation[1], -2 * 14);
    // The first character starts no break unless it is a space.
    EXPECT_EQ(LayOut(u"  ab", Measure(u"a").x + 0.5f), (Texts{u"", u"a", u"b"}));
}

TEST_F(FrTextTest, CjkTextBreaksBetweenAnyTwoCharactersButTheTabledOnes) {
    float four = Measure(u"\u3005\u3006\u3007\u3005").x + 0.5f;
    float mixed = Measure(u"ab\u3005\u3006").x + 0.5f;
    EXPECT_EQ(LayOut(u"\u3005\u3006\u3007\u3005\u3006\u3007", four),
              (Texts{u"\u3005\u3006\u3007\u3005", u"\u3006\u3007"}));
    // U+3002 may not begin a line, U+300C may not end one.
    EXPECT_EQ(LayOut(u"\u3005\u3006\u3007\u3005\u3002\u3007", four),
              (Texts{u"\u3005\u3006\u3007", u"\u3005\u3002\u3007"}));
    // Here the fourth character that fits is U+300C, which may not end the line, so it moves down
    // to the next one.
    EXPECT_EQ(LayOut(u"\u3005\u3006\u3007\u300C\u3006\u3007", four),
              (Texts{u"\u3005\u3006\u3007", u"\u300C\u3006\u3007"}));
    // Latin text beside CJK text breaks at the border.
    EXPECT_EQ(LayOut(u"ab\u3005\u3006\u3007", mixed), (Texts{u"ab\u3005\u3006", u"\u3007"}));
}

TEST_F(FrTextTest, LinesArePlacedByTheLayoutFlags) {
    // Three lines 12 high, 2 apart, in a rectangle from y 100 to 300.
    const MathRect rect = {0, 100, 200, 300};
    auto tops = [&](unsigned flags) {
        TArray<FrameTextLine> lines;
        FrameTextParams params = {FRAME_TEXT_PARAM_LINE_DATA, nullptr, nullptr, &lines, nullptr};
        FrameLayoutText(m_frame, u"a\nbb\nc", (unsigned)-1, &rect, flags, FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params,
                        nullptr);
        std::vector<float> y0;
        for (unsigned i = 0; i < lines.Count(); ++i)
            y0.push_back(lines[i].rect.y0);
        return y0;
    };
    // The first line hangs from the top edge, 300 - 12 = 288, and each further line lies 14 lower.
    EXPECT_EQ(tops(0), (std::vector<float>{288, 274, 260}));
    // The block stands on the bottom edge instead: the last line is at 100 and the others are
    // stacked above it.
    EXPECT_EQ(tops(FRAME_TEXT_LAST_LINE_AT_Y0), (std::vector<float>{128, 114, 100}));
    // With both flags set, FRAME_TEXT_LAST_LINE_AT_Y0 wins over centring.
    EXPECT_EQ(tops(FRAME_TEXT_LAST_LINE_AT_Y0 | FRAME_TEXT_CENTER_V), (std::vector<float>{128, 114, 100}));
    EXPECT_EQ(tops(FRAME_TEXT_CENTER_V), (std::vector<float>{208, 194, 180})); // 180 to 220
    // A rectangle 30 high holds round(32 / 14) = 2 lines of 12.
    EXPECT_EQ(LayOut(u"a\nb\nc", 100, 30), (Texts{u"a", u"b"}));
    // Two lines take "a", "b" and the line feed after each, 4 characters; the "c" that did not fit
    // is not counted, so a caller can tell where the text stopped.
    EXPECT_EQ(m_chars, 4u);
    EXPECT_EQ(LayOut(u"a\nb\nc", 100, 30, FRAME_TEXT_SINGLE_LINE).size(), 1u);

    float bb = Measure(u"bb").x;
    // Right alignment wins when both horizontal flags are set.
    LayOut(u"bb", 100, 20, FRAME_TEXT_RIGHT | FRAME_TEXT_CENTER_H);
    EXPECT_EQ(m_lines[0].rect.x0, 100 - bb);
    LayOut(u"bb", 100, 20, FRAME_TEXT_CENTER_H);
    // Centred lines start on a whole pixel, hence the rounding.
    EXPECT_EQ(m_lines[0].rect.x0, MathRoundF(50 - bb / 2));
}

TEST_F(FrTextTest, MeasuringGivesTheBoundsOfAllLines) {
    Vec2 empty = Measure(u"");
    EXPECT_EQ(empty.x, 0);
    EXPECT_EQ(empty.y, 0);
    Vec2 one = Measure(u"abc");
    EXPECT_EQ(one.y, 12);
    EXPECT_GT(one.x, 0);
    // Passing 0 drops the single-line default so that the line feed breaks. The width is that of
    // the longest line, the height 12 + 2 + 12 = 26.
    Vec2 two = Measure(u"abc\nabcabc", 0);
    EXPECT_EQ(two.x, Measure(u"abcabc").x);
    EXPECT_EQ(two.y, 26);
    // An invalid rectangle lays out with no width: each line takes what a zero width allows.
    const MathRect invalid = {10, 10, 0, 0};
    // Starts above the text's length, so a call that never wrote the count would fail the check
    // below.
    unsigned chars = 99;
    FrameTextParams params = {FRAME_TEXT_PARAM_CHARS, nullptr, &chars, nullptr, nullptr};
    FrameMeasureText(m_frame, u"abc", (unsigned)-1, &invalid, 0, FRAME_TEXT_STYLE_DEFAULT, 0, &params);
    EXPECT_LT(chars, 3u);
}

TEST_F(FrTextTest, StylesAreFoundByTagAndInherited) {
    // Both colors differ from WHITE, so the WHITE found in entry 5 below cannot come from either
    // of these registrations.
    const uint32_t colors[] = {0xFF0A0B0C, 0xFF000001};
    FrameTextStyleRegister(7, 0, 0x40, &colors[0], u"Header1");
    FrameTextStyleRegister(3, 0, 0x42, &colors[1], nullptr);
    for (const char16_t* tag : {u"Header1", u"header1", u"HEADER1"})
        EXPECT_EQ(FrameTextStyleFind(tag), 7);
    EXPECT_EQ(FrameTextStyleFind(u"body"), 0);
    // Case is ignored, but the whole tag has to match; a prefix is not enough.
    EXPECT_EQ(FrameTextStyleFind(u"Header"), -1);
    EXPECT_EQ(FrameTextStyleFind(u""), -1);       // a style without a tag never matches
    EXPECT_EQ(FrameTextStyleGet(5).color, WHITE); // made by growing
    // An index past the end yields the last entry, here 7, with its flags 0x40.
    EXPECT_EQ(FrameTextStyleGet(9).flags, 0x40u); // the last entry
    EXPECT_EQ(FrameTextStyleGetHeight(7), 12);

    std::vector<FrameId> told;
    m_onMsg = [&](const FrameMsgHdr* hdr, void*, void*) {
        if (hdr->msgId == FRAME_MSG_TEXT_STYLE) told.push_back(hdr->frameId);
        return 0u;
    };
    FrameSetTextStyle(m_frame, 7);
    EXPECT_EQ(told, std::vector<FrameId>{m_frame});
    FrameId child = Create(m_frame, {0, 0}, {10, 10});
    // The child was given no style of its own and takes its parent's when it is created.
    EXPECT_EQ(IFrame::Lookup(child)->text.style, 7u);
    EXPECT_EQ(FrameGetTextHeight(child), 12);
}

TEST_F(FrTextTest, AddedTextJoinsTheTextLayer) {
    m_onMsg = [this](const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_BUILD_LAYERS && hdr->frameId == m_frame) {
            const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
            // The message is filled while the layers are being built, with the rectangle that the
            // build message supplies.
            FrameTextMsg msg = {u"ab\ncd", (unsigned)-1, build.frame, 0, 0, 0, nullptr, nullptr};
            FrameAddTextEx(m_frame, &msg);
        }
        return 0u;
    };
    FrameInvalidate(m_frame);
    Render();
    ASSERT_TRUE(Layer(m_frame, 6));
    // One model for each of the two lines.
    EXPECT_EQ(Layer(m_frame, 6)->Count(), 2u);
}

// A text message carries the layout arguments; text added with the caller's array is held by both.
TEST_F(FrTextTest, TextMessagesAndAddedModelsKeepTheCallersArguments) {
    TArray<HGrModel> mine;
    const FrameTextMsg* received = nullptr;
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_EX + 1) {
            // The fields are checked here, while the send is still running; afterwards the pointer
            // is only tested for having been set.
            received = (const FrameTextMsg*)data;
            EXPECT_EQ(std::u16string(received->text), u"ab cd");
            EXPECT_EQ(received->length, 5u);
            EXPECT_EQ(received->rect.x1, 300);
            EXPECT_EQ(received->layoutFlags, FRAME_TEXT_CENTER_H);
            EXPECT_EQ(received->fontFlags, 0x2u);
            EXPECT_EQ(received->word, 77u);
            EXPECT_EQ(received->models, &mine);
            return 9u;
        }
        if (hdr->msgId == FRAME_MSG_BUILD_LAYERS && hdr->frameId == m_frame) {
            const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
            FrameAddText(m_frame, u"x\ny", (unsigned)-1, &build.frame, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr,
                         &mine, 3);
        }
        return 0u;
    };
    const MathRect rect = {0, 0, 300, 40};
    // The handler's return value travels back through the send, so 9 also proves that the message
    // reached it.
    EXPECT_EQ(
        FrameSendTextMsg(m_frame, FRAME_MSG_EX + 1, u"ab cd", 5, &rect, FRAME_TEXT_CENTER_H, 0x2, 77, nullptr, &mine),
        9u);
    EXPECT_TRUE(received);
    FrameInvalidate(m_frame);
    Render();
    ASSERT_EQ(mine.Count(), 2u);
    ASSERT_TRUE(Layer(m_frame, 3));
    EXPECT_EQ(Ids(m_frame, 3), (std::vector<uint32_t>{Id(mine[0]), Id(mine[1])}));
    // The handles in the array are the caller's to close. The layer must still count two models
    // afterwards, because it holds them on its own account.
    for (unsigned i = 0; i < mine.Count(); ++i)
        HandleClose(mine[i]);
    EXPECT_EQ(Layer(m_frame, 3)->Count(), 2u);
}

// A coded string in the string files of English and German, decoded on a context with a text state of its own.
class FrDecodeTest : public FrTextTest {
protected:
    FrDecodeTest() : m_context(PropContextCreate(PROP_CONTEXT_INTERACTIVE)), m_english(4, 2), m_german(4, 1) {
        // The context has to be current before the text calls below, since they set up the text
        // state that belongs to it.
        PropContextSet(m_context);
        m_english.Set(1, u"%num1% sword[s]");
        m_english.Set(2, u"second");
        // With four strings to a file, id 5 falls into the second one (5 / 4 = 1), which is not
        // written below.
        m_english.Set(5, u"late");
        m_german.Set(1, u"%num1% Schwert[er]");
        m_english.Write(0); // the second file comes when a test writes it
        m_german.WriteAll();
        // The download function does nothing, so a missing file turns up only when a test writes
        // it.
        TextSetDownloadFunc([](uint32_t) {}, 4);
        TextSetLanguageFiles(0, 2, m_english.Names());
        TextSetLanguageFiles(3, 1, m_german.Names());
        m_onMsg = [this](const FrameMsgHdr* hdr, void* data, void*) {
            if (hdr->msgId == FRAME_MSG_TEXT_DECODED) {
                const FrameMsgTextDecoded* msg = (const FrameMsgTextDecoded*)data;
                m_decoded.push_back({hdr->frameId, msg->code, msg->text});
            }
            return 0u;
        };
    }
    // Pumps the text cache until the count of texts arrived, then once more.
    bool Pump(size_t count) {
        bool arrived = WaitUntil([&] {
            TextCacheUpdate(0);
            return m_decoded.size() >= count;
        });
        // The extra update gives a surplus text the chance to arrive, so that comparing the whole
        // of m_decoded can catch it. The result is false if the wait ended before enough texts
        // came.
        TextCacheUpdate(0);
        return arrived;
    }

    struct Decoded {
        FrameId frame;
        unsigned code;
        std::u16string text;
        bool operator==(const Decoded&) const = default;
        // A failure names the fields rather than dumping the record's bytes.
        friend void PrintTo(const Decoded& d, std::ostream* out) {
            *out << "{frame " << d.frame << ", code " << d.code << ", text \"";
            // Characters outside printable ASCII are written as hexadecimal codes; the stream then
            // goes back to decimal, so the numbers of the next record print normally.
            for (char16_t c : d.text) {
                if (c >= 0x20 && c < 0x7F) {
                    *out << (char)c;
                } else {
                    *out << "\\u" << std::hex << (unsigned)c << std::dec;
                }
            }
            *out << "\"}";
        }
    };
    ~FrDecodeTest() override {
        // The frame goes while its context is still current, and the zero keeps the base
        // destructor from destroying it again. The context is unset before it is destroyed.
        FrameDestroy(m_frame);
        m_frame = 0;
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    PropContext* m_context;
    CStringFiles m_english, m_german;
    std::vector<Decoded> m_decoded;
};

TEST_F(FrDecodeTest, OnlyTheLatestTextPerCodeArrives) {
    FrameId other = Create(Root(), {0, 0}, {10, 10});
    FrameDecodeText(m_frame, TextEncodeId(5), 5); // its file is not there yet
    FrameDecodeText(m_frame, TextEncodeId(2), 5);
    FrameDecodeText(m_frame, TextEncodeId(2), 6);
    // The same code on another frame is a separate request and does not replace the one for
    // m_frame.
    FrameDecodeText(other, TextEncodeId(6), 5);
    FrameDestroy(other);
    ASSERT_TRUE(Pump(2));
    // Once the file is there, what was replaced or lost its frame still arrives nowhere.
    m_english.Write(1);
    // This text comes from the file just written, so its arrival shows that the file is being
    // read. Had the first request for id 5 survived, "late" would also have come under code 5.
    FrameDecodeText(m_frame, TextEncodeId(5), 7);
    ASSERT_TRUE(Pump(3));
    // The order of arrival is not part of what is tested, so the records are sorted by code before
    // they are compared.
    std::sort(m_decoded.begin(), m_decoded.end(), [](const Decoded& a, const Decoded& b) { return a.code < b.code; });
    EXPECT_EQ(m_decoded,
              (std::vector<Decoded>{{m_frame, 5, u"second"}, {m_frame, 6, u"second"}, {m_frame, 7, u"late"}}));
}

TEST_F(FrDecodeTest, NumbersDecodeInEachLanguageAndLayOutIntoTextModels) {
    TArray<HGrModel> models;
    // This replaces the fixture's handler, so it has to keep the texts in m_decoded itself, or
    // Pump would never see them arrive.
    m_onMsg = [&](const FrameMsgHdr* hdr, void* data, void*) {
        if (hdr->msgId == FRAME_MSG_TEXT_DECODED) {
            const FrameMsgTextDecoded* msg = (const FrameMsgTextDecoded*)data;
            m_decoded.push_back({hdr->frameId, msg->code, msg->text});
            const MathRect rect = {0, 0, 400, 20};
            FrameLayoutText(hdr->frameId, msg->text, (unsigned)-1, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr,
                            &models);
        }
        return 0u;
    };
    FrameDecodeText(m_frame, TextEncode(1, 1, 1234, 0), 1);
    ASSERT_TRUE(Pump(1));
    // Switches to the German files, registered as language 3. The English text must have arrived
    // first, which the Pump above ensures.
    TextSetLanguage(3);
    FrameDecodeText(m_frame, TextEncode(1, 1, 2, 0), 2);
    ASSERT_TRUE(Pump(2));
    EXPECT_EQ(m_decoded, (std::vector<Decoded>{{m_frame, 1, u"1,234 swords"}, {m_frame, 2, u"2 Schwerter"}}));
    // Each layout appends to the same array: two texts of one line each make two models, which the
    // test has to close.
    ASSERT_EQ(models.Count(), 2u);
    for (unsigned i = 0; i < models.Count(); ++i) {
        EXPECT_TRUE(models[i]);
        HandleClose(models[i]);
    }
}

using FrTextDeathTest = FrTextTest;

// The alias gives the suite a name ending in DeathTest, which GoogleTest runs ahead of other
// suites. Each EXPECT_DEATH statement runs in a child process, so this one keeps its state. The
// second argument is a regular expression, which is why the bars of "params || models" are
// escaped.
TEST_F(FrTextDeathTest, ProgramFaultsAreFatal) {
    // White with an alpha of zero: only the top byte makes it invalid.
    const uint32_t clear = 0x00FFFFFF;
    EXPECT_DEATH(FrameTextStyleRegister(1, 0, 0, &clear, nullptr), "color.a != 0");
    EXPECT_DEATH(FrameTextStyleFind(nullptr), "textMlFontTag");
    EXPECT_DEATH(FrameTextStyleGetHeight(FRAME_TEXT_STYLE_DEFAULT), "FRAME_TEXT_STYLE_DEFAULT");
    const MathRect rect = {0, 0, 10, 10};
    // With neither params nor models the layout would have nowhere to put its result.
    EXPECT_DEATH(FrameLayoutText(m_frame, u"a", 1, &rect, 0, 0, 0, 0, nullptr, nullptr), "params \\|\\| models");
    // The flag asks for the bounds while the pointer for them is null.
    FrameTextParams params = {FRAME_TEXT_PARAM_BOUNDS, nullptr, nullptr, nullptr, nullptr};
    EXPECT_DEATH(FrameLayoutText(m_frame, u"a", 1, &rect, 0, 0, 0, 0, &params, nullptr), "params->bounds");
    // One below the lowest message number that a text message may use.
    EXPECT_DEATH(FrameSendTextMsg(m_frame, FRAME_MSG_EX - 1, u"a", 1, &rect, 0, 0, 0, nullptr, nullptr),
                 "msgId >= FRAME_MSG_EX");
    EXPECT_DEATH(FrameDecodeText(m_frame, nullptr, 0), "string");
}

// Glyph models for 3-D: one model per line, each line's lower left centred in a box about the origin.
TEST_F(FrTextTest, TextToModelsGivesALineModelAndItsPlace) {
    const MathRect box = {-100, -50, 100, 50};
    TArray<HGrModel> models;
    TArray<Vec2> positions;
    FrameTextToModels(m_frame, u"a\nbb", (unsigned)-1, &box, FRAME_TEXT_CENTER_H | FRAME_TEXT_CENTER_V, 0xFFFFFFFF,
                      &positions, &models);
    ASSERT_EQ(models.Count(), 2u);
    ASSERT_EQ(positions.Count(), 2u);
    EXPECT_EQ(positions[0].y, positions[1].y + 14); // 12 high, 2 apart
    // The box is centred on x = 0, so a centred line starts at minus half its width. Unlike
    // centred lines in a frame layout, this place is not rounded to whole pixels.
    EXPECT_EQ(positions[1].x, -Measure(u"bb").x / 2);
    for (unsigned i = 0; i < models.Count(); ++i) {
        EXPECT_TRUE(models[i]);
        HandleClose(models[i]);
    }
}

} // namespace
