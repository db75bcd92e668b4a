// The texts over agents drawn by the OpenGL ES device on Mesa: three characters on the map under the map's own
// camera, each with its name plate and the view's marker of a lone player, the middle one saying something in a
// speech bubble; and the model floaters over three such characters, held at one time of their splines. (On screen the
// first character stands on the right.) The test's own archive gets
// a font of box glyphs (the test table's fonts name no files, so texts would have no width), the bubble's art and
// the floaters' digit art.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "AgentView/AgentView.h"
#include "Base/Rtl/File.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrTestGlyph.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Text/Text.h"
#include "Support/ArchiveTga.h"
#include "Ui/Game/AgentText/AtLocal.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/View/GmView.h"

namespace agent_text_picture_test {

constexpr uint32_t GLYPH_FILE = 0x7A0100, BUBBLE_ART = 144538;
constexpr unsigned FONT_INDEXES = 8, LARGE_FONT = 7, LARGE_STYLE = 10;
constexpr uint32_t FIRST_PLAYER = 4;
constexpr AgentId FIRST_AGENT = 21;
constexpr TextStringId NAME_TEXT = 900, SAID_TEXT = 910, FLOAT_TEXT = 911;
// The digits of positive numbers, of kind 2, of other kinds, of damage, of damage a foe dealt.
constexpr uint32_t DIGIT_ART[] = {265565, 265566, 265569, 265567, 265568};
// The part of the window around the agents, from its bottom left.
constexpr unsigned SHOT_X = 350, SHOT_Y = 360, SHOT_W = 340, SHOT_H = 120;

class AgentTextPictureTest : public GmTestWorld {
protected:
    AgentTextPictureTest()
        : GmTestWorld(GLES, GM_TEST_FORMS,
                      {{NAME_TEXT, u"Ash"},
                       {NAME_TEXT + 1, u"Birch Wood"},
                       {NAME_TEXT + 2, u"Cedar"},
                       {SAID_TEXT, u"Well met, friends!"},
                       {FLOAT_TEXT, u"Miss"}}) {}
    void TearDown() override {
        Inside([&] { m_kit.reset(); });
    }

    // '!' to '~' as boxes 5 wide in a cell 12 high, for every font index of set 0 step 0, in place of the test
    // table's fonts (which name no files); with large, font 7 (text style 10's) gets boxes 14 wide in a cell 32 high.
    void UseBoxFont(bool large = false) {
        WriteFile(GLYPH_FILE, gr_test::RangeOf(gr_test::BoxGlyph(2, 5, 8), 127 - 33));
        if (large) WriteFile(GLYPH_FILE + 1, gr_test::RangeOf(gr_test::BoxGlyph(4, 14, 24), 127 - 33));
        Inside([large] {
            char16_t path[FILE_ID_PATH_CHARS], largePath[FILE_ID_PATH_CHARS];
            FileIdToPath(GLYPH_FILE, path);
            FileIdToPath(GLYPH_FILE + 1, largePath);
            const uint32_t ranges[][2] = {{33, 127}};
            const int32_t extents[2] = {8, 12}, largeExtents[2] = {18, 32};
            IFrame::FontsFree();
            for (unsigned index = 0; index < FONT_INDEXES; ++index) {
                const bool big = large && index == LARGE_FONT;
                const char16_t* names[] = {big ? largePath : path};
                FrameFontRegister(0, 0, index, 0, big ? largeExtents : extents, 1, names, ranges, 0);
            }
        });
    }

    // The bubble's art, 64 x 64: a dark panel with a light rim above, clear below but for the tail, which narrows
    // downward in the middle columns.
    void WriteBubbleArt() {
        Inside([] {
            ArchiveWriteTga(BUBBLE_ART, {64, 64}, [](unsigned x, unsigned y) -> uint32_t {
                if (y >= 54) return x + (63 - y) >= 32 && x < 32 + (63 - y) ? 0xF0203050 : 0;
                return x < 2 || x >= 62 || y < 2 || y >= 52 ? 0xFFE0E0E0 : 0xF0203050;
            });
        });
    }

    // The floaters' digit art, 4 x 4 cells of 32: the digits, minus and plus as segments 12 wide in the middle of
    // their cells, in the colour of the file.
    void WriteDigitArt() {
        // Segments top, upper right, lower right, bottom, lower left, upper left, middle; bit 7 the plus's bar.
        static constexpr uint8_t GLYPHS[12] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F, 0x40, 0xC0};
        static constexpr uint32_t COLORS[] = {0xFF30D040, 0xFF4080F0, 0xFFF0E040, 0xFFE03030, 0xFFF09020};
        Inside([] {
            for (unsigned file = 0; file < std::size(DIGIT_ART); ++file)
                ArchiveWriteTga(DIGIT_ART[file], {128, 128}, [file](unsigned x, unsigned y) -> uint32_t {
                    const unsigned glyph = y / 32 * 4 + x / 32, cx = x % 32, cy = y % 32;
                    if (glyph >= std::size(GLYPHS) || cx < 10 || cx >= 22 || cy < 4 || cy >= 28) return 0;
                    const bool left = cx < 13, right = cx >= 19, top = cy < 7, middle = cy >= 14 && cy < 18,
                               bottom = cy >= 25, upper = cy < 16;
                    const bool on[8] = {top,
                                        right && upper,
                                        right && !upper,
                                        bottom,
                                        left && !upper,
                                        left && upper,
                                        middle,
                                        cx >= 14 && cx < 18 && cy >= 8 && cy < 24};
                    for (unsigned segment = 0; segment < 8; ++segment)
                        if ((GLYPHS[glyph] >> segment & 1) && on[segment]) return COLORS[file];
                    return 0;
                });
        });
    }

    // Three characters on the map, each with its name plate (its name in red boxes) and but for the local player's
    // the marker above; with speech the middle one says something.
    void StandThree(bool speech, uint32_t localPlayer = 0) {
        Inside([&] {
            m_kit.emplace(PropContextGet());
            AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
            if (localPlayer) CharCliSetLocalPlayerId(localPlayer);
            for (uint32_t i = 0; i < 3; ++i) {
                CharCliPlayerSet(FIRST_PLAYER + i, FIRST_AGENT + i, {}, u"Player");
                IAgent::CreateFields fields = AgTestKit::Standing(FIRST_AGENT + i, CHAR_AGENT_DEF,
                                                                  CAMERA_TARGET.x - 150 + 150 * i, CAMERA_TARGET.y);
                fields.defData = 0x30000000 | (FIRST_PLAYER + i);
                ASSERT_TRUE(m_kit->Create(fields));
            }
            m_kit->Deliver();
            for (uint32_t i = 0; i < 3; ++i) {
                const AvMarkerMsg plate = {FIRST_AGENT + i, 0, 1, TextEncodeId(NAME_TEXT + i), 0, 0xFFC03020, 0, 0,
                                           nullptr,         0, 0};
                FrameBroadcastMsg(UI_MSG_AGENT_MARKER_ADD, &plate, nullptr);
            }
            if (!speech) return;
            const CharSpeechBubble bubble = {FIRST_AGENT + 1, TextEncodeId(SAID_TEXT), {0, 0}};
            FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &bubble, nullptr);
        });
    }

    // Art loads in the background: on a busy machine a picture may take more than one wait to settle.
    std::vector<uint32_t> Settled() {
        std::vector<uint32_t> pixels;
        for (unsigned wait = 0; wait < 4 && pixels.empty(); ++wait)
            pixels = Picture();
        return pixels;
    }

    // A settled picture, the same twice, cut to the part around the agents.
    void ExpectShot(const char* golden) {
        std::vector<uint32_t> first = Settled();
        ASSERT_FALSE(first.empty());
        std::vector<uint32_t> pixels = Settled();
        ASSERT_EQ(pixels, first) << "the picture changed between two settled frames";
        std::vector<uint32_t> shot;
        for (unsigned row = 0; row < SHOT_H; ++row) {
            auto from = pixels.begin() + (size_t)(WINDOW_HEIGHT - SHOT_Y - SHOT_H + row) * WINDOW_WIDTH + SHOT_X;
            shot.insert(shot.end(), from, from + SHOT_W);
        }
        GrTestExpectGolden(UI_GOLDEN_DIR, golden, shot, SHOT_W, SHOT_H);
    }

    std::optional<AgTestKit> m_kit;
};

// Each character's plate (its name in red boxes) stands over it with the marker above; the bubble (a dark panel,
// its text in light boxes) is pushed above the middle character's marker and points its tail down at it.
TEST_F(AgentTextPictureTest, PlatesAndBubbleOverThreeCharacters) {
    UseBoxFont();
    WriteBubbleArt();
    ASSERT_TRUE(EnterMap());
    StandThree(true);
    ExpectShot("AgentTextOverCharacters");
}

// The view's floaters as the agent view sends them: a hit of -1234 over the right character (minus and four digits
// in the damage colour), a heal of +12345 over the middle one (plus and five digits in the heal colour) and a model
// text in box glyphs over the left one, the local player's, which has no marker to hide it. Each is held at 0.625 s
// of its spline: fully opaque (the heal's curve is above 1 there), risen and scaled.
TEST_F(AgentTextPictureTest, FloatersOverThreeCharacters) {
    constexpr float HOLD_SECONDS = 0.625f;
    UseBoxFont(true);
    WriteDigitArt();
    const FrameId view = EnterMap();
    ASSERT_TRUE(view);
    StandThree(false, FIRST_PLAYER + 2); // the text floats where no marker stands
    // Held floaters keep the place they had: they come once the camera has settled.
    ASSERT_FALSE(Settled().empty());
    Inside([&] {
        const AvFloatNumberMsg hit = {FIRST_AGENT, 0, nullptr, {0, 0, 0, 0, 0, 0, (uint32_t)-1234}};
        FrameBroadcastMsg(UI_MSG_AGENT_FLOAT_NUMBER, &hit, nullptr);
        const AvFloatNumberMsg heal = {FIRST_AGENT + 1, 0, nullptr, {0, 0, 0, 0, 0, 0, 12345}};
        FrameBroadcastMsg(UI_MSG_AGENT_FLOAT_NUMBER, &heal, nullptr);
        const AvFloatNumberMsg text = {
            FIRST_AGENT + 2, 0, TextEncodeId(FLOAT_TEXT), {0xFF2040B0, LARGE_STYLE, 0, 0, 0, 0, 0}};
        FrameBroadcastMsg(UI_MSG_AGENT_FLOAT_TEXT, &text, nullptr);
    });
    // The text floats once it is decoded and laid out; each floater stops its own clock at the held time as soon as it
    // floats.
    std::vector<FrameId> held;
    for (unsigned step = 0; step < 100 && held.size() < 3; ++step) {
        Inside([&] {
            for (uint32_t i = 0; i < 3; ++i) {
                const FrameId frame = FrameGetChild(view, GmViewChildCode(GM_VIEW_RANGE_FLOATERS, FIRST_AGENT + i));
                auto* floater = dynamic_cast<CAtModelFloat*>(AtFloatForTest(frame));
                if (!floater || !floater->m_model || std::find(held.begin(), held.end(), frame) != held.end()) continue;
                FrameUnregisterMsg(frame, FRAME_MSG_TICK);
                floater->m_elapsed = 0;
                floater->OnTick(HOLD_SECONDS);
                EXPECT_FLOAT_EQ(floater->m_opacity, 1);
                held.push_back(frame);
            }
        });
        Step();
    }
    ASSERT_EQ(held.size(), 3u) << "the model text never floated";
    ExpectShot("AgentTextFloatersOverCharacters");
}

} // namespace agent_text_picture_test
