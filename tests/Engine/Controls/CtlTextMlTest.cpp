// The mark-up layout over a fixed-pitch font of ours (10 units a character, wrapping at the area's edge), so the
// states, areas and pens it hands out can be read off exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTestHost.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Support/ContentArchive.h"
#include "Support/LogCapture.h"

namespace {

// One width for every character makes wrapping plain arithmetic: an area 40 units wide holds four
// characters a line.
constexpr float GLYPH_WIDTH = 10;

// One call of the snippet callback, copied on entry. The text is all that the layout offered, not
// just the part that fitted, so text carried over into a further area shows up again in the next
// piece.
struct MlPiece {
    std::u16string text;
    CtlTextMlState state;
    MathRect area;
    // Where the text starts, relative to the area's left edge and top; y grows upwards, so lower
    // lines have a negative pen y.
    float pen[2];
};

// Stands in for the text drawing side of the layout: it receives the callbacks, keeps what they
// were given and answers with the room the text takes. Lay only appends, so a recorder used for
// two layouts holds the pieces of both.
struct MlRecorder {
    float lineHeight;
    std::vector<MlPiece> pieces;
    std::vector<CtlTextMlImage> images;

    // Places characters one by one from the pen and returns how many fitted; fewer than s.count
    // tells the layout that text is left over. The pen and the bounds are written back through s,
    // and the layout goes on from them.
    static unsigned Snippet(void* context, const CtlTextMlSnippet& s) {
        MlRecorder& r = *(MlRecorder*)context;
        // The pen must be copied before the loop below moves it, as the tests check where a piece
        // starts.
        r.pieces.push_back({std::u16string(s.text, s.count), *s.state, s.area, {s.pen[0], s.pen[1]}});
        float width = s.area.x1 - s.area.x0;
        unsigned used = 0;
        *s.bounds = {s.area.x0 + s.pen[0], s.area.y1 + s.pen[1] - r.lineHeight, s.area.x0 + s.pen[0],
                     s.area.y1 + s.pen[1]};
        while (used < s.count) {
            // A line is full when the next character would cross the right edge. With a width of
            // 40 the pen stops at 40 after four characters, and 40 + 10 > 40 sends the fifth to a
            // new line.
            if (s.pen[0] + GLYPH_WIDTH > width) {
                // The bottom of the next line is one pitch (line height + 2) below that of the
                // current one. If it falls under the area, the loop stops with the pen still at
                // the end of the last line that fitted.
                if (s.area.y1 + s.pen[1] - r.lineHeight - (r.lineHeight + 2) < s.area.y0) break;
                s.pen[0] = 0;
                s.pen[1] -= r.lineHeight + 2;
            }
            // After a wrap the character is placed without testing the width again, so an area
            // narrower than one character still takes one a line and the loop cannot hang.
            s.pen[0] += GLYPH_WIDTH;
            ++used;
            // The bounds start as an empty strip at the pen, one line tall, and only ever grow. A
            // wrap pulls x0 back to the area's left edge and y0 down to the new line; y1 stays at
            // the top of the first line.
            s.bounds->x0 = std::min(s.bounds->x0, s.area.x0 + s.pen[0] - GLYPH_WIDTH);
            s.bounds->x1 = std::max(s.bounds->x1, s.area.x0 + s.pen[0]);
            s.bounds->y0 = std::min(s.bounds->y0, s.area.y1 + s.pen[1] - r.lineHeight);
        }
        return used;
    }
    static void Image(void* context, const CtlTextMlImage& image) { ((MlRecorder*)context)->images.push_back(image); }

    // Runs one layout and returns the bounds it covered. The line height must be stored first,
    // since Snippet reads it during the call. The default of one image makes img=0 the only valid
    // index.
    MathRect Lay(const char16_t* text, float height = 10, MathRect area = {0, 0, 400, 1000}, unsigned imageCount = 1) {
        lineHeight = height;
        CtlTextMlState base = CtlTextMlBaseState();
        MathRect bounds = {0, 0, 0, 0};
        // The recorder itself travels as the context pointer, which both static callbacks cast
        // back.
        CtlTextMlMarkup({&base, height, area, &bounds, text, imageCount, Image, Snippet, this});
        return bounds;
    }
    // Joins the offered texts with '|', so a single comparison checks both the wording and where
    // the layout split it.
    std::u16string Texts() const {
        std::u16string all;
        for (const MlPiece& piece : pieces)
            all += (all.empty() ? u"" : u"|") + piece.text;
        return all;
    }
};

// Keeps one byte of each character, which loses nothing for the ASCII texts used here and lets
// gtest print them readably.
std::string MlNarrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

TEST(CtlTextMl, Colours) {
    struct Case {
        const char16_t* text;
        std::vector<uint32_t> colors; // of each piece
        const char* report;           // a part of the one report expected, or null
    };
    // The base colour is 0, which is what y falls back to once the colour tag is closed. Six hex
    // digits after # get an alpha of FF, while a 0x number is taken whole: 0x80102030 keeps its
    // alpha of 80. A digit separator ends the number, so 1,234 gives 1 along with its report.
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
    // A fresh log and recorder for each case keep reports and pieces from leaking into the next
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(MlNarrow(c.text));
        CLogCapture log;
        MlRecorder r;
        r.Lay(c.text);
        // An ASSERT, because the loop below indexes the pieces by the number of expected colours.
        ASSERT_EQ(r.pieces.size(), c.colors.size());
        for (size_t i = 0; i < c.colors.size(); ++i)
            EXPECT_EQ(r.pieces[i].state.textColor, c.colors[i]) << i;
        std::vector<std::u16string> lines = log.Lines();
        if (!c.report) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // A match needs the expected wording, a leading 2 and a closing '>' at the end of the
        // quoted tag. The wording is searched first, so back() and line[0] are reached only for
        // lines that are not empty.
        bool found = false;
        for (const std::u16string& line : lines)
            found |= MlNarrow(line).find(c.report) != std::string::npos && line.back() == u'>' && line[0] == u'2';
        EXPECT_TRUE(found) << (lines.empty() ? "" : MlNarrow(lines[0]));
    }

    // A link's hover colour is its colour brightened by 30 a channel, at most 255.
    MlRecorder r;
    // 30 is 0x1E: F0 + 1E passes 255 and stops at FF, E0 + 1E is FE and D0 + 1E is EE, hence
    // 0xFFFFFEEE. The second link gives no number, so its id is -1; it has the default link
    // colour, and its own hoverColor replaces the brightened one.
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
        // 1 is set by <b>, 0x80 by <s> and 0x100 by <u>; open tags combine, so bold and underlined
        // text has 0x101.
        std::vector<uint32_t> flags;      // font flags of each piece
        std::vector<const char*> reports; // each the whole logged line
    };
    // A quote value counts the characters shown as they stand: 3 covers <b>, which then has no
    // effect on x. A count beyond the end stops at the end, and no count quotes all the rest. Tags
    // may close out of order, as each clears only its own flag, and a closing tag with no opening
    // one does nothing. A known tag that is cut off by the end of the text vanishes without a
    // report, while an unknown one is reported.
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
        {u"<img fileId=5 size=(8,8)>",
         u"",
         {},
         {"2:CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID 5 does not exist in this "
          "client's archive. Context: \"<img fileId=5 size=(8,8)>"}},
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
        // Whole vectors are compared, so a report that is missing, extra or out of order fails the
        // case.
        EXPECT_EQ(lines, std::vector<std::string>(c.reports.begin(), c.reports.end()));
        // Each image tag in the table has something wrong with it, so none may reach the image
        // callback.
        EXPECT_TRUE(r.images.empty());
    }

    // A link text longer than the tag's room is refused; a report is at most 1,023 characters.
    CLogCapture log;
    MlRecorder r;
    std::u16string text = u"<a text=" + std::u16string(200, u'q') + u">x";
    r.Lay(text.c_str());
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a test of
    // the line's beginning; the quoted tag after it is left unchecked.
    EXPECT_EQ(MlNarrow(lines[0]).rfind("2:CtlTextMl::ConvertParamSeries() ERROR: Invalid text param.", 0), 0u);
    // Only the parameter is refused; the text after the tag is still laid out.
    EXPECT_EQ(r.Texts(), u"x");
    text = u"<zz" + std::u16string(5000, u'q');
    r.Lay(text.c_str());
    lines = log.Lines();
    // The same log serves both layouts, so a count of one relies on Lines() not handing out the
    // first report again.
    ASSERT_EQ(lines.size(), 1u);
    // The two extra characters are the "2:" in front of the message, which the limit does not
    // count.
    EXPECT_EQ(lines[0].size(), 2u + 1023u);
}

TEST(CtlTextMl, BreaksAndPitch) {
    struct Case {
        const char16_t* text;
        float lineHeight;
        float secondTop; // the area top of the second piece
        float bottom;    // of the covered bounds
    };
    // With a line height of 10, <br> moves down 10, <brx> one and a half lines (15), <p> two lines
    // (20) and a newline one pitch of 12. The bottom is the second piece's top less one line
    // height, for example 986 - 9 = 977.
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
        // A break also takes the pen back to the start of the line.
        EXPECT_EQ(r.pieces[1].pen[0], 0);
        EXPECT_EQ(bounds.y0, c.bottom);
        EXPECT_EQ(bounds.y1, 1000);
    }
    // The snippet's area is whole pitches of line height + 2; breaks alone cover their pitches.
    MlRecorder r;
    r.Lay(u"a", 10, {0, 0, 400, 100});
    // Eight pitches of 12 make 96 of the 100 units; a ninth does not fit, so the area ends at 4
    // instead of 0.
    EXPECT_EQ(r.pieces[0].area.y0, 100 - 8 * 12);
    // No text is offered here, so the whole height of 34 comes from the layout's own handling of
    // breaks. The recorder still holds the piece of the first call, which is why only the bounds
    // are checked.
    MathRect bounds = r.Lay(u"<br><p>", 10, {0, 0, 400, 100});
    EXPECT_EQ(bounds.y1 - bounds.y0, 10 + 2 * 12);
    // A text that no longer fits ends the layout.
    MlRecorder full;
    full.Lay(u"abcdefgh<b>ij<u>kl", 10, {0, 0, 40, 22});
    // A piece is recorded before its room is tested, so ij counts as offered even if nothing of it
    // fits. What matters is that kl is not offered any more.
    EXPECT_EQ(full.Texts(), u"abcdefgh|ij");
}

TEST(CtlTextMl, ImagesFloatsAndBullets) {
    // A left float narrows the area from the left until the text passes below it.
    MlRecorder left;
    left.Lay(u"x<img=0 size=(50,30)>abcdefghijklmnopqrstuvwxyz", 10, {0, 0, 100, 1000});
    ASSERT_EQ(left.images.size(), 1u);
    EXPECT_EQ(left.images[0].position.x, 0);
    // An image's position is its lower left corner. The first line takes a pitch of 12, so the
    // image's top is at 988 and its bottom at 958.
    EXPECT_EQ(left.images[0].position.y, 988 - 30); // on the line below the x
    // The tag gives neither artSize nor viewSize, so both take the placement size.
    EXPECT_EQ(left.images[0].artSize.x, 50);
    EXPECT_EQ(left.images[0].viewSize.y, 30);
    // One run of text yields a piece for each area it passes through, so the single run after the
    // image is split at least in two.
    ASSERT_GE(left.pieces.size(), 3u);
    EXPECT_EQ(left.pieces[1].area.x0, 50);
    // The image is 30 tall and a third pitch would need 36, so the narrowed area ends at 964. The
    // text under it starts at the image's bottom, 958, and not at 964.
    EXPECT_EQ(left.pieces[1].area.y0, 988 - 2 * 12); // whole pitches above the image's bottom
    EXPECT_EQ(left.pieces[2].area.x0, 0);            // below the image
    EXPECT_EQ(left.pieces[2].area.y1, 958);

    struct Case {
        const char16_t* tag;
        float imageX, textX0, textX1, textTop;
    };
    // The area is 100 wide and the image 50. Aligned right, it sits at 50 and leaves 0 to 50 for
    // text beside it, from the top. Centred it sits at (100 - 50) / 2 = 25, and like consumeV=1
    // and textFlow=0 it leaves no text beside it: the text has the full width from 1000 - 30 =
    // 970.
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
    // Bullets arrive through the same callback as image tags.
    ASSERT_EQ(list.images.size(), 2u);
    // The default bullet is 16 units square and ends 5 units before the text, which puts it at 9.
    // The size=(8,8) of the second item replaces the 16, giving 60 - 8 - 5 = 47.
    EXPECT_EQ(list.images[0].position.x, 30 - 16 - 5);
    EXPECT_EQ(list.images[0].position.y, 1000 - 16 + 3);
    EXPECT_EQ(list.images[1].position.x, 60 - 8 - 5);
    EXPECT_EQ(list.images[1].size.x, 8);
    EXPECT_EQ(list.Texts(), u"a|b|c");
    EXPECT_EQ(list.pieces[0].area.x0, 30);
    EXPECT_EQ(list.pieces[1].area.x0, 60);
    // The second item starts one pitch below the first without any break in the text.
    EXPECT_EQ(list.pieces[1].area.y1, 988);
    // An item opened inside another is a level deeper, so both closing tags are needed to bring c
    // back to the left edge.
    EXPECT_EQ(list.pieces[2].area.x0, 0);
}

// The control in the running frame system, with the frame's own font: it measures what the layout covers, and
// link text (drawn by link buttons) takes room but draws nothing here.
class CtlTextMlFrameTest : public CtlTest::CtlTestHost {
protected:
    // Hands the control a decoded text directly, so no string has to be looked up, then asks for
    // its size within the given width. Each call makes and destroys its own frame, so no result
    // can depend on an earlier one.
    Vec2 Measure(const char16_t* text, float width = 300) {
        FrameId frame = Make(Root(), {0, 0}, {300, 200}, 0, CtlTextMlProc);
        // The control answers through this array; starting from zero, an unanswered message reads
        // as no size.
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
    // The root's text height serves as the unit, which holds as long as the control uses the same
    // font as the root.
    Inside([&] { h = FrameGetTextHeight(Root()); });
    Vec2 one = Measure(u"x");
    EXPECT_EQ(one.y, h);
    EXPECT_GT(one.x, 0);
    // A break adds one line and a paragraph two, so these texts are two and three lines high.
    EXPECT_EQ(Measure(u"x<br>y").y, 2 * h);
    EXPECT_EQ(Measure(u"x<p>y").y, 3 * h);
    EXPECT_EQ(Measure(u"<b>x</b>").y, h);
    EXPECT_EQ(Measure(u"").x, 0);
    // A long text wraps in a narrow column.
    EXPECT_GT(Measure(u"word word word word word word", 60).y, 2 * h);
    EXPECT_EQ(Measure(u"<a=1>link</a>").x, Measure(u"link").x);
}

// A list measures each text on every pass, in its width with and without a scroll bar: the answers stay those of
// a fresh layout, and a new text is laid out again.
TEST_F(CtlTextMlFrameTest, MeasuresAgainWhenTheTextChanges) {
    // One frame is kept for the whole test, unlike in Measure above, because only a control that
    // is asked repeatedly can give a stale answer.
    FrameId frame = Make(Root(), {0, 0}, {300, 200}, 0, CtlTextMlProc);
    Inside([&] {
        auto decode = [&](const char16_t* text) {
            FrameMsgTextDecoded decoded = {0, text};
            IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
        };
        auto measure = [&](float width) {
            float size[2] = {0, 0};
            FrameMsgMeasure measure = {width, 1000, size};
            IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_MEASURE, &measure, nullptr);
            return Vec2{size[0], size[1]};
        };
        decode(u"word word word word word word");
        const Vec2 wide = measure(300), narrow = measure(60);
        EXPECT_GT(narrow.y, wide.y);
        // The widths alternate, so an answer kept for one width must not be given for the other.
        for (unsigned pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(measure(300).y, wide.y);
            EXPECT_EQ(measure(60).y, narrow.y);
        }
        decode(u"word");
        // Both widths are asked again after the new text, so an old answer kept for either of them
        // would show.
        EXPECT_LT(measure(60).y, narrow.y);
        EXPECT_LT(measure(300).x, wide.x);
        FrameDestroy(frame);
    });
}

// The control's children: link pieces become text buttons carrying anchors, images become image controls, and both
// report a used link to the parent; the parent also gets the collected links and may filter the decoded text.
class CtlTextMlChildrenTest : private ContentArchive, public CtlTest::CtlTestHost {
protected:
    struct Heard {
        unsigned notifyId;
        uintptr_t data;
    };

    CtlTextMlChildrenTest() {
        m_parent = Plain("P", Root(), {0, 0}, {600, 400});
        // Listens only to child notifications that reach the parent and writes down what the
        // controls report. It captures this, so it must not be called once the fixture is gone.
        s_action = [this](const FrameMsgHdr* hdr, void* data, void* result) -> unsigned {
            if (hdr->frameId != m_parent || hdr->msgId != FRAME_MSG_CHILD_NOTIFY) return 0;
            const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
            if (notify.notifyId == CTL_TEXTML_NOTIFY_LINKS) {
                const CtlTextMlLinks& links = *(const CtlTextMlLinks*)notify.data;
                for (unsigned i = 0; i < links.count; ++i)
                    m_links.push_back(std::to_string(links.links[i].id) + " " + MlNarrow(links.links[i].text));
            }
            if (notify.notifyId == CTL_TEXTML_NOTIFY_FILTER) {
                TArray<char16_t>& text = *(TArray<char16_t>*)notify.result;
                // The text as it came must be saved before it is overwritten below.
                m_filtered.push_back(std::u16string(text.Ptr()));
                // Five is the length of "good" with its terminator. The count can also grow, when
                // the decoded text was empty, so Ptr() is asked again afterwards in case the block
                // has moved.
                text.SetCount(5);
                MemCopy(text.Ptr(), u"good", 5 * sizeof(char16_t)); // leaves the rest to be cut
            }
            // Each notification is kept as a plain number; for a used link that number is the
            // link's id.
            m_heard.push_back({notify.notifyId, (uintptr_t)notify.data});
            (void)result;
            return 0;
        };
    }

    // Makes the control under the listening parent, gives it decoded text and runs a step, after
    // which its children can be inspected. The frame is not destroyed here, so controls from
    // earlier calls remain.
    FrameId Show(const char16_t* text, Vec2 size, unsigned style = 0) {
        FrameId frame = Make(m_parent, {0, 0}, size, style, CtlTextMlProc);
        Inside([&] {
            FrameMsgTextDecoded decoded = {0, text};
            IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
        });
        Step();
        return frame;
    }
    // Gathers the direct children with the given code in sibling order, which the tests use as the
    // order in the text.
    std::vector<FrameId> Children(FrameId frame, unsigned childCode) {
        std::vector<FrameId> children;
        Inside([&] {
            for (FrameId child = FrameGetRelative(frame, FRAME_REL_CHILD_FIRST, 0); child;
                 child = FrameGetRelative(frame, FRAME_REL_CHILD_NEXT, child))
                if (FrameGetChildCode(child) == childCode) children.push_back(child);
        });
        return children;
    }
    // Returns the ids of the links used since the last call. It empties the whole record, other
    // notifications included, so a second call with nothing in between returns none.
    std::vector<uintptr_t> Links() {
        std::vector<uintptr_t> links;
        for (const Heard& heard : m_heard)
            if (heard.notifyId == CTL_TEXTML_NOTIFY_LINK) links.push_back(heard.data);
        m_heard.clear();
        return links;
    }

    FrameId m_parent = 0;
    std::vector<Heard> m_heard;
    std::vector<std::string> m_links;
    std::vector<std::u16string> m_filtered;
};

TEST_F(CtlTextMlChildrenTest, LinkPiecesAreButtons) {
    FrameId frame = Show(u"go <a=7 text=north>to the far door</a> now <a=9>x</a>", {90, 300});
    std::vector<FrameId> buttons = Children(frame, CTL_TEXTML_CHILD_LINK);
    ASSERT_GE(buttons.size(), 3u); // the long link wraps: one button a line
    std::u16string shown;
    float lastY = 1e9f;
    Inside([&] {
        // The last button belongs to the second link and is checked separately after the loop.
        for (size_t i = 0; i + 1 < buttons.size(); ++i) {
            const CtlTextMlAnchor& anchor = *(const CtlTextMlAnchor*)FrameGetUserData(buttons[i]);
            EXPECT_EQ(anchor.linkId, 7);
            EXPECT_EQ(std::u16string(anchor.linkText), u"north");
            char16_t piece[64];
            CtlTextBtnGetText(buttons[i], piece, 64);
            shown += piece;
            Vec2 position;
            FrameGetRect(buttons[i], &position, nullptr, nullptr, nullptr);
            EXPECT_LT(position.y, lastY); // each on its own line, downwards
            lastY = position.y;
        }
        EXPECT_EQ(((const CtlTextMlAnchor*)FrameGetUserData(buttons.back()))->linkId, 9);
        char16_t buffer[64];
        // The control puts a wrapped link's text together again, and it must equal what its
        // buttons show in order.
        CtlTextMlGetLinkText(frame, 7, buffer, 64);
        EXPECT_EQ(std::u16string(buffer), shown);
        std::u16string words = shown;
        // Blanks are left out because this check does not depend on whether a wrap keeps the blank
        // it falls on.
        std::erase(words, u' ');
        EXPECT_EQ(words, u"tothefardoor");
        // The size includes the terminator: room for 5 leaves four characters, "to t".
        CtlTextMlGetLinkText(frame, 7, buffer, 5); // cut to the buffer
        EXPECT_EQ(std::u16string(buffer), u"to t");
        CtlTextMlGetLinkParam(frame, 7, buffer, 64);
        EXPECT_EQ(std::u16string(buffer), u"north");
        CtlTextMlGetLinkParam(frame, 9, buffer, 64);
        EXPECT_EQ(std::u16string(buffer), u"");
        // No link has the id 4, and the buffer must come back as an empty string instead of
        // keeping its old content.
        CtlTextMlGetLinkText(frame, 4, buffer, 64);
        EXPECT_EQ(std::u16string(buffer), u"");
    });
    // Further frames lay nothing out again: the children stay.
    Step();
    Step();
    // Comparing the frame ids shows that the buttons are the same ones, not equal copies made
    // anew.
    EXPECT_EQ(Children(frame, CTL_TEXTML_CHILD_LINK), buttons);
    m_heard.clear();
    // This is a later line of the wrapped link; it must report the same id as the first, and just
    // once.
    Inside([&] { CtlBtnClick(buttons[1]); });
    EXPECT_EQ(Links(), std::vector<uintptr_t>{7});
    Inside([&] { CtlBtnClick(buttons.back()); });
    EXPECT_EQ(Links(), std::vector<uintptr_t>{9});
}

TEST_F(CtlTextMlChildrenTest, ImagesAreImageControls) {
    FrameId frame = Make(m_parent, {0, 0}, {200, 300}, 0, CtlTextMlProc);
    const char16_t* names[] = {u"a.dds", u"b.dds"};
    Inside([&] {
        CtlTextMlSetCodedTextImages(frame, TextEncodeId(5), 2, names); // its strings never arrive
        FrameMsgTextDecoded decoded = {
            0, u"<img=1 size=(20,10)><a=3><img=0 size=(8,8) artSize=(16,32) viewPos=(8,0) viewSize=(8,16)></a>"
               u"<img fileId=77 size=(4,4)>"};
        IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    });
    Step();
    std::vector<FrameId> plain = Children(frame, CTL_TEXTML_CHILD_IMAGE);
    std::vector<FrameId> linked = Children(frame, CTL_TEXTML_CHILD_IMAGE_LINK);
    // Only the image=1 tag counts as plain: the linked one has its own child code, and the
    // fileId=77 tag is expected to leave no control.
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(linked.size(), 1u);
    Inside([&] {
        Vec2 position, size;
        FrameGetRect(plain[0], &position, &size, nullptr, nullptr);
        EXPECT_EQ(position.x, 0);
        EXPECT_EQ(position.y, 300 - 10);
        EXPECT_EQ(size.x, 20);
        FrameGetRect(linked[0], &position, &size, nullptr, nullptr);
        EXPECT_EQ(position.x, 20); // beside the left float
        EXPECT_EQ(position.y, 300 - 8);
        EXPECT_EQ(size.x, 8);
        // An image link carries the id itself as its user data, whereas a text button carries a
        // pointer to an anchor.
        EXPECT_EQ((int)FrameGetUserData(linked[0]), 3);
    });
    // The texture window: view position and size over the art size.
    std::vector<CtlTest::Quad> quads = Quads(linked[0], 5);
    ASSERT_EQ(quads.size(), 1u);
    // The window starts at 8 of 16 units across, 0.5, and ends at (8 + 8) / 16 = 1. Its height is
    // 16 of 32, 0.5; the difference is taken as an absolute value so that the direction of v does
    // not matter.
    EXPECT_FLOAT_EQ(quads[0].uv0.x, 0.5f);
    EXPECT_FLOAT_EQ(quads[0].uv1.x, 1.0f);
    EXPECT_FLOAT_EQ(std::abs(quads[0].uv1.y - quads[0].uv0.y), 0.5f);
    m_heard.clear();
    Inside([&] { FrameNotify(linked[0], CTL_IMG_NOTIFY_MOUSE_DOWN, nullptr, nullptr); });
    EXPECT_EQ(Links(), std::vector<uintptr_t>{3});
    Inside([&] { FrameNotify(plain[0], CTL_IMG_NOTIFY_MOUSE_DOWN, nullptr, nullptr); });
    // An image outside a link passes no link on to the parent.
    EXPECT_EQ(Links(), std::vector<uintptr_t>{});
}

TEST_F(CtlTextMlChildrenTest, CollectsLinksAndFilters) {
    Show(u"a <a=1>one</a> b <a=2 text=x>two</a><a=1>!</a>", {300, 100}, CTLTEXTML_STYLE_COLLECT_LINKS);
    // Entries follow the order in the text and are not merged by id: link 1 is opened twice and
    // appears twice.
    EXPECT_EQ(m_links, (std::vector<std::string>{"1 one", "2 two", "1 !"}));
    m_links.clear();
    Show(u"<a=1>one</a>", {300, 100}); // only with the style
    EXPECT_EQ(m_links, std::vector<std::string>{});

    // The filter: the parent rewrites the decoded text; 84 drops it and decodes the coded text again.
    FrameId frame = Make(m_parent, {0, 0}, {300, 100}, 0, CtlTextMlProc);
    const CodedString* coded = nullptr;
    TArray<char16_t> text;
    Inside([&] {
        coded = TextEncodeId(5);
        CtlTextMlSetCodedText(frame, coded);
        CtlTextMlGetCodedText(frame, &text);
        EXPECT_EQ(std::u16string(text.Ptr(), text.Count()), std::u16string(coded, StrLen(coded) + 1));
        // Filtering has to be switched on for each control: the texts shown earlier in this test
        // must not appear in m_filtered.
        CtlSendValue93(frame, 1);
        FrameMsgTextDecoded decoded = {0, u"bad words"};
        IFrame::SendTop(IFrame::Lookup(frame), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
        CtlTextMlGetDecodedText(frame, &text);
        EXPECT_EQ(std::u16string(text.Ptr()), u"good");
        CtlTextMlGetCodedText(frame, &text); // without the decoded text behind it
        // The filter replaces only the decoded text; the coded text keeps its length, terminator
        // included.
        EXPECT_EQ(text.Count(), StrLen(coded) + 1);
        // The click is sent to the text control itself, not to a button, and the second entry in
        // m_filtered shows that it led to a new decode.
        CtlBtnClick(frame);
    });
    // The second decode is the coded text's own (its strings are missing: empty), filtered again.
    EXPECT_EQ(m_filtered, (std::vector<std::u16string>{u"bad words", u""}));
}

TEST(CtlTextMl, LinkArrays) {
    // Each entry owns its string, so the array must be resized and emptied through the LinkArray
    // functions, which also look after the strings.
    TArray<CtlTextMlLink> links;
    links.Add({1, StrDup(u"one")});
    links.Add({2, StrDup(u"two")});
    // Kept only to compare addresses; the string behind it may be freed by the next call and must
    // not be read through this pointer.
    const char16_t* before = links[0].text;
    // Asks for room for 8 entries and a count of 3: the two strings are carried over and the new
    // third entry starts with a null text.
    LinkArraySetCount(&links, 8, 3);
    EXPECT_GE(links.Capacity(), 8u);
    ASSERT_EQ(links.Count(), 3u);
    EXPECT_NE(links[0].text, before); // copied into a block of its own
    EXPECT_EQ(std::u16string(links[1].text), u"two");
    EXPECT_EQ(links[2].text, nullptr);
    LinkArraySetCount(&links, 1, 1); // the second string is freed (sanitizers)
    EXPECT_EQ(std::u16string(links[0].text), u"one");
    // Releases the last string too; without this call "one" would leak.
    LinkArrayClear(&links);
    EXPECT_EQ(links.Count(), 0u);
}

} // namespace
