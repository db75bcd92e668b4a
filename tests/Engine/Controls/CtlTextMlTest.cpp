// The mark-up layout over a fixed-pitch font of ours (10 units a character, wrapping at the area's edge), so the
// states, areas and pens it hands out can be read off exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Controls/CtlTestHost.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Support/LogCapture.h"

namespace {

constexpr float GLYPH_WIDTH = 10;

struct MlPiece {
    std::u16string text;
    CtlTextMlState state;
    MathRect area;
    float pen[2];
};

struct MlRecorder {
    float lineHeight;
    std::vector<MlPiece> pieces;
    std::vector<CtlTextMlImage> images;

    static unsigned Snippet(void* context, const CtlTextMlSnippet& s) {
        MlRecorder& r = *(MlRecorder*)context;
        r.pieces.push_back({std::u16string(s.text, s.count), *s.state, s.area, {s.pen[0], s.pen[1]}});
        float width = s.area.x1 - s.area.x0;
        unsigned used = 0;
        *s.bounds = {s.area.x0 + s.pen[0], s.area.y1 + s.pen[1] - r.lineHeight, s.area.x0 + s.pen[0],
                     s.area.y1 + s.pen[1]};
        while (used < s.count) {
            if (s.pen[0] + GLYPH_WIDTH > width) {
                if (s.area.y1 + s.pen[1] - r.lineHeight - (r.lineHeight + 2) < s.area.y0) break;
                s.pen[0] = 0;
                s.pen[1] -= r.lineHeight + 2;
            }
            s.pen[0] += GLYPH_WIDTH;
            ++used;
            s.bounds->x0 = std::min(s.bounds->x0, s.area.x0 + s.pen[0] - GLYPH_WIDTH);
            s.bounds->x1 = std::max(s.bounds->x1, s.area.x0 + s.pen[0]);
            s.bounds->y0 = std::min(s.bounds->y0, s.area.y1 + s.pen[1] - r.lineHeight);
        }
        return used;
    }
    static void Image(void* context, const CtlTextMlImage& image) { ((MlRecorder*)context)->images.push_back(image); }

    MathRect Lay(const char16_t* text, float height = 10, MathRect area = {0, 0, 400, 1000}, unsigned imageCount = 1) {
        lineHeight = height;
        CtlTextMlState base = CtlTextMlBaseState();
        MathRect bounds = {0, 0, 0, 0};
        CtlTextMlMarkup({&base, height, area, &bounds, text, imageCount, Image, Snippet, this});
        return bounds;
    }
    std::u16string Texts() const {
        std::u16string all;
        for (const MlPiece& piece : pieces)
            all += (all.empty() ? u"" : u"|") + piece.text;
        return all;
    }
};

std::string MlNarrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

TEST(CtlTextMl, Colours) {
    struct Case {
        const char16_t* text;
        std::vector<uint32_t> colors; // of each piece
        const char* report;           // a part of the one report expected, or null
    };
    const Case cases[] = {
        {u"<c=@ItemRare>x</c>y", {0xFFFFD24F, 0}, nullptr},
        {u"<c=@itemrare>x</c>y", {0xFFFFD24F, 0}, nullptr},
        {u"<C=@Warning>x", {0xFFED0002}, nullptr},
        {u"<c=#32F00d>x", {0xFF32F00D}, nullptr},
        {u"<c>x", {0xFFFFFFFF}, nullptr},
        {u"<c=0x80102030>x", {0x80102030}, nullptr},
        {u"<c=1,234>x",
         {1},
         "digit separator was found inside of text for an unsigned integer. If this is because "
         "of a numerical substitution being made during text decoding, please use \"[nosep]\" to "
         "remove these digit serperators. Context: \"<c=1,234>"},
        // An unreadable colour keeps the colour the text had.
        {u"<c=#32F00>x", {0}, "Example of a correct number: \"#32F00d\". Context: \"<c=#32F00>"},
        {u"<c=@ItemRare><c=@Nope>x", {0xFFFFD24F}, "Invalid unsigned integer detected. Context: \"<c=@Nope>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MlNarrow(c.text));
        CLogCapture log;
        MlRecorder r;
        r.Lay(c.text);
        ASSERT_EQ(r.pieces.size(), c.colors.size());
        for (size_t i = 0; i < c.colors.size(); ++i)
            EXPECT_EQ(r.pieces[i].state.textColor, c.colors[i]) << i;
        std::vector<std::u16string> lines = log.Lines();
        if (!c.report) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        bool found = false;
        for (const std::u16string& line : lines)
            found |= MlNarrow(line).find(c.report) != std::string::npos && line.back() == u'>' && line[0] == u'2';
        EXPECT_TRUE(found) << (lines.empty() ? "" : MlNarrow(lines[0]));
    }

    // A link's hover colour is its colour brightened by 30 a channel, at most 255.
    MlRecorder r;
    r.Lay(u"<a=4 color=#F0E0D0 text=go>x</a><a hoverColor=#010203>y");
    ASSERT_EQ(r.pieces.size(), 2u);
    const CtlTextMlState& link = r.pieces[0].state;
    EXPECT_TRUE(link.inLink);
    EXPECT_EQ(link.linkId, 4);
    EXPECT_EQ(link.linkColor, 0xFFF0E0D0);
    EXPECT_EQ(link.linkHoverColor, 0xFFFFFEEEu);
    EXPECT_EQ(std::u16string(link.linkText), u"go");
    EXPECT_EQ(r.pieces[1].state.linkId, -1);
    EXPECT_EQ(r.pieces[1].state.linkColor, 0xFF64BEEB);
    EXPECT_EQ(r.pieces[1].state.linkHoverColor, 0xFF010203u);
}

TEST(CtlTextMl, TagsAndReports) {
    struct Case {
        const char16_t* text;
        const char16_t* pieces;           // joined by '|'
        std::vector<uint32_t> flags;      // font flags of each piece
        std::vector<const char*> reports; // each the whole logged line
    };
    const Case cases[] = {
        {u"<blink>x",
         u"x",
         {1},
         {"2:CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"<blink>"}},
        {u"<quote=3><b>x", u"<b>|x", {0, 0}, {}},
        {u"<quote=99>a<b", u"a<b", {0}, {}},
        {u"<quote>a<b>c", u"a<b>c", {0}, {}},
        {u"<u>a<b>b</u>c</b>d", u"a|b|c|d", {0x100, 0x101, 1, 0}, {}},
        {u"</b>x<s>y", u"x|y", {0, 0x80}, {}},
        {u"x<b", u"x", {0}, {}},
        {u"x<b text=abc", u"x", {0}, {}},
        {u"<zz a>x<",
         u"x",
         {0},
         {"2:CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zz a>",
          "2:CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<\"."}},
        {u"<a=1 =2>x",
         u"x",
         {0},
         {"2:CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full Context: "
          "\"<a=1 =2>"}},
        {u"<img fileId=5>",
         u"",
         {},
         {"2:CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
          "\"size=(32,32)\" Context: \"<img fileId=5>"}},
        {u"<img=2 size=(8,8)>",
         u"",
         {},
         {"2:CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is 2, but only 1 image filenames have "
          "been specified (max image index = 0). Context: \"<img=2 size=(8,8)>"}},
        {u"<img size=(8,8)>",
         u"",
         {},
         {"2:CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be specified. "
          "Examples: \"img=3\" or \"img fileId=1337\". Context: \"<img size=(8,8)>"}},
        {u"<img=0 size=(8,0)>",
         u"",
         {},
         {"2:CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than zero. Context: "
          "\"<img=0 size=(8,0)>"}},
        {u"<img=0 size=(8 8)>",
         u"",
         {},
         {"2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could not be "
          "found. Context: \"<img=0 size=(8 8)>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"<img=0 size=(8 8)>",
          // The rest of the value after the blank reads as a parameter of its own.
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"<img=0 size=(8 8)>",
          "2:CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
          "\"size=(32,32)\" Context: \"<img=0 size=(8 8)>"}},
        {u"<img=0 size=(8,) halign=middle>",
         u"",
         {},
         {"2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but only 1 dimension(s) "
          "could be parsed out. Context: \"<img=0 size=(8,) halign=middle>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"<img=0 size=(8,) "
          "halign=middle>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"<img=0 size=(8,) "
          "halign=middle>",
          "2:CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
          "\"size=(32,32)\" Context: \"<img=0 size=(8,) halign=middle>"}},
        {u"<img=0 fileId=3 viewSize=(2,2) size=8>",
         u"",
         {},
         {"2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. "
          "Example: \"(200, 100)\". Context: \"<img=0 fileId=3 viewSize=(2,2) size=8>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"<img=0 fileId=3 "
          "viewSize=(2,2) size=8>",
          "2:CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index and a file "
          "ID. Only one will be used. Context: \"<img=0 fileId=3 viewSize=(2,2) size=8>",
          "2:CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without also "
          "specifying the artwork size. Context: \"<img=0 fileId=3 viewSize=(2,2) size=8>",
          "2:CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
          "\"size=(32,32)\" Context: \"<img=0 fileId=3 viewSize=(2,2) size=8>"}},
        {u"<img=0 size=(8,8>",
         u"",
         {},
         {"2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but the coordinate's end was "
          "not found after 2 dimensions were parsed out. Context: \"<img=0 size=(8,8>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"<img=0 size=(8,8>",
          "2:CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. Example: "
          "\"size=(32,32)\" Context: \"<img=0 size=(8,8>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MlNarrow(c.text));
        CLogCapture log;
        MlRecorder r;
        r.Lay(c.text);
        EXPECT_EQ(MlNarrow(r.Texts()), MlNarrow(c.pieces));
        ASSERT_EQ(r.pieces.size(), c.flags.size());
        for (size_t i = 0; i < c.flags.size(); ++i)
            EXPECT_EQ(r.pieces[i].state.fontFlags, c.flags[i]) << i;
        std::vector<std::string> lines;
        for (const std::u16string& line : log.Lines())
            lines.push_back(MlNarrow(line));
        EXPECT_EQ(lines, std::vector<std::string>(c.reports.begin(), c.reports.end()));
        EXPECT_TRUE(r.images.empty());
    }

    // A link text longer than the tag's room is refused; a report is at most 1,023 characters.
    CLogCapture log;
    MlRecorder r;
    std::u16string text = u"<a text=" + std::u16string(200, u'q') + u">x";
    r.Lay(text.c_str());
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(MlNarrow(lines[0]).rfind("2:CtlTextMl::ConvertParamSeries() ERROR: Invalid text param.", 0), 0u);
    EXPECT_EQ(r.Texts(), u"x");
    text = u"<zz" + std::u16string(5000, u'q');
    r.Lay(text.c_str());
    lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 2u + 1023u);
}

TEST(CtlTextMl, BreaksAndPitch) {
    struct Case {
        const char16_t* text;
        float lineHeight;
        float secondTop; // the area top of the second piece
        float bottom;    // of the covered bounds
    };
    const Case cases[] = {
        {u"a<br>b", 10, 990, 980}, {u"a<brx>b", 10, 985, 975}, {u"a<brx>b", 9, 986, 977}, // 13.5 snapped up to 14
        {u"a<p>b", 10, 980, 970},  {u"a\n<b>b", 10, 988, 978},                            // a newline moves one pitch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MlNarrow(c.text));
        MlRecorder r;
        MathRect bounds = r.Lay(c.text, c.lineHeight);
        ASSERT_EQ(r.pieces.size(), 2u);
        EXPECT_EQ(r.pieces[1].area.y1, c.secondTop);
        EXPECT_EQ(r.pieces[1].pen[0], 0);
        EXPECT_EQ(bounds.y0, c.bottom);
        EXPECT_EQ(bounds.y1, 1000);
    }
    // The snippet's area is whole pitches of line height + 2; breaks alone cover their pitches.
    MlRecorder r;
    r.Lay(u"a", 10, {0, 0, 400, 100});
    EXPECT_EQ(r.pieces[0].area.y0, 100 - 8 * 12);
    MathRect bounds = r.Lay(u"<br><p>", 10, {0, 0, 400, 100});
    EXPECT_EQ(bounds.y1 - bounds.y0, 10 + 2 * 12);
    // A text that no longer fits ends the layout.
    MlRecorder full;
    full.Lay(u"abcdefgh<b>ij<u>kl", 10, {0, 0, 40, 22});
    EXPECT_EQ(full.Texts(), u"abcdefgh|ij");
}

TEST(CtlTextMl, ImagesFloatsAndBullets) {
    // A left float narrows the area from the left until the text passes below it.
    MlRecorder left;
    left.Lay(u"x<img=0 size=(50,30)>abcdefghijklmnopqrstuvwxyz", 10, {0, 0, 100, 1000});
    ASSERT_EQ(left.images.size(), 1u);
    EXPECT_EQ(left.images[0].position.x, 0);
    EXPECT_EQ(left.images[0].position.y, 988 - 30); // on the line below the x
    EXPECT_EQ(left.images[0].artSize.x, 50);
    EXPECT_EQ(left.images[0].viewSize.y, 30);
    ASSERT_GE(left.pieces.size(), 3u);
    EXPECT_EQ(left.pieces[1].area.x0, 50);
    EXPECT_EQ(left.pieces[1].area.y0, 988 - 2 * 12); // whole pitches above the image's bottom
    EXPECT_EQ(left.pieces[2].area.x0, 0);            // below the image
    EXPECT_EQ(left.pieces[2].area.y1, 958);

    struct Case {
        const char16_t* tag;
        float imageX, textX0, textX1, textTop;
    };
    const Case cases[] = {
        {u"<img=0 size=(50,30) halign=right>t", 50, 0, 50, 1000},
        {u"<img=0 size=(50,30) halign=center>t", 25, 0, 100, 970},
        {u"<img=0 size=(50,30) consumeV=1>t", 0, 0, 100, 970},
        {u"<img=0 size=(50,30) textFlow=0>t", 0, 0, 100, 970},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(MlNarrow(c.tag));
        MlRecorder r;
        r.Lay(c.tag, 10, {0, 0, 100, 1000});
        ASSERT_EQ(r.images.size(), 1u);
        EXPECT_EQ(r.images[0].position.x, c.imageX);
        ASSERT_EQ(r.pieces.size(), 1u);
        EXPECT_EQ(r.pieces[0].area.x0, c.textX0);
        EXPECT_EQ(r.pieces[0].area.x1, c.textX1);
        EXPECT_EQ(r.pieces[0].area.y1, c.textTop);
    }

    // List items indent by three line heights a level; the bullet sits left of the item's text.
    MlRecorder list;
    list.Lay(u"<li>a<li size=(8,8)>b</li></li>c", 10);
    ASSERT_EQ(list.images.size(), 2u);
    EXPECT_EQ(list.images[0].position.x, 30 - 16 - 5);
    EXPECT_EQ(list.images[0].position.y, 1000 - 16 + 3);
    EXPECT_EQ(list.images[1].position.x, 60 - 8 - 5);
    EXPECT_EQ(list.images[1].size.x, 8);
    EXPECT_EQ(list.Texts(), u"a|b|c");
    EXPECT_EQ(list.pieces[0].area.x0, 30);
    EXPECT_EQ(list.pieces[1].area.x0, 60);
    EXPECT_EQ(list.pieces[1].area.y1, 988);
    EXPECT_EQ(list.pieces[2].area.x0, 0);
}

// The control in the running frame system, with the frame's own font: it measures what the layout covers, and
// link text (drawn by link buttons) takes room but draws nothing here.
class CtlTextMlFrameTest : public CtlTest::CtlTestHost {
protected:
    Vec2 Measure(const char16_t* text, float width = 300) {
        FrameId frame = Make(Root(), {0, 0}, {300, 200}, 0, CtlTextMlProc);
        float size[2] = {0, 0};
        Inside([&] {
            FrameMsgTextDecoded decoded = {0, text};
            IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
            FrameMsgMeasure measure = {width, 1000, size};
            IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_MEASURE, &measure, nullptr);
            FrameDestroy(frame);
        });
        return {size[0], size[1]};
    }
};

TEST_F(CtlTextMlFrameTest, MeasuresTheLayout) {
    float h = 0;
    Inside([&] { h = FrameGetTextHeight(Root()); });
    Vec2 one = Measure(u"x");
    EXPECT_EQ(one.y, h);
    EXPECT_GT(one.x, 0);
    EXPECT_EQ(Measure(u"x<br>y").y, 2 * h);
    EXPECT_EQ(Measure(u"x<p>y").y, 3 * h);
    EXPECT_EQ(Measure(u"<b>x</b>").y, h);
    EXPECT_EQ(Measure(u"").x, 0);
    // A long text wraps in a narrow column.
    EXPECT_GT(Measure(u"word word word word word word", 60).y, 2 * h);
    EXPECT_EQ(Measure(u"<a=1>link</a>").x, Measure(u"link").x);
}

} // namespace
