// The texts over agents drawn by the OpenGL ES device on Mesa: three characters on the map under the map's own
// camera, each with its name plate and the view's marker of a lone player, the middle one saying something in a
// speech bubble. The test's own archive gets a font of box glyphs (the test table's fonts name no files, so texts
// would have no width) and the bubble's art.
#include <cstdint>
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
#include "Ui/Game/GmTestWorld.h"

namespace agent_text_picture_test {

constexpr uint32_t GLYPH_FILE = 0x7A0100, BUBBLE_ART = 144538;
constexpr unsigned FONT_INDEXES = 8;
constexpr uint32_t FIRST_PLAYER = 4;
constexpr AgentId FIRST_AGENT = 21;
constexpr TextStringId NAME_TEXT = 900, SAID_TEXT = 910;
// The part of the window around the agents, from its bottom left.
constexpr unsigned SHOT_X = 350, SHOT_Y = 360, SHOT_W = 340, SHOT_H = 120;

class AgentTextPictureTest : public GmTestWorld {
protected:
    AgentTextPictureTest()
        : GmTestWorld(GLES, GM_TEST_FORMS,
                      {{NAME_TEXT, u"Ash"},
                       {NAME_TEXT + 1, u"Birch Wood"},
                       {NAME_TEXT + 2, u"Cedar"},
                       {SAID_TEXT, u"Well met, friends!"}}) {}
    void TearDown() override {
        Inside([&] { m_kit.reset(); });
    }

    // '!' to '~' as boxes 5 wide in a cell 12 high, for every font index of set 0 step 0, in place of the test
    // table's fonts (which name no files).
    void UseBoxFont() {
        WriteFile(GLYPH_FILE, gr_test::RangeOf(gr_test::BoxGlyph(2, 5, 8), 127 - 33));
        Inside([] {
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(GLYPH_FILE, path);
            const char16_t* names[] = {path};
            const uint32_t ranges[][2] = {{33, 127}};
            const int32_t extents[2] = {8, 12};
            IFrame::FontsFree();
            for (unsigned index = 0; index < FONT_INDEXES; ++index)
                FrameFontRegister(0, 0, index, 0, extents, 1, names, ranges, 0);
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

    std::optional<AgTestKit> m_kit;
};

// Each character's plate (its name in red boxes) stands over it with the marker above; the bubble (a dark panel,
// its text in light boxes) is pushed above the middle character's marker and points its tail down at it.
TEST_F(AgentTextPictureTest, PlatesAndBubbleOverThreeCharacters) {
    UseBoxFont();
    WriteBubbleArt();
    ASSERT_TRUE(EnterMap());
    Inside([&] {
        m_kit.emplace(PropContextGet());
        AgentDefSetFactory(CHAR_AGENT_DEF, CharCliCreateCharacter);
        for (uint32_t i = 0; i < 3; ++i) {
            CharCliPlayerSet(FIRST_PLAYER + i, FIRST_AGENT + i, {}, u"Player");
            IAgent::CreateFields fields =
                AgTestKit::Standing(FIRST_AGENT + i, CHAR_AGENT_DEF, CAMERA_TARGET.x - 150 + 150 * i, CAMERA_TARGET.y);
            fields.defData = 0x30000000 | (FIRST_PLAYER + i);
            ASSERT_TRUE(m_kit->Create(fields));
        }
        m_kit->Deliver();
        for (uint32_t i = 0; i < 3; ++i) {
            const AvMarkerMsg plate = {FIRST_AGENT + i, 0, 1, TextEncodeId(NAME_TEXT + i), 0, 0xFFC03020, 0, 0,
                                       nullptr,         0, 0};
            FrameBroadcastMsg(UI_MSG_AGENT_MARKER_ADD, &plate, nullptr);
        }
        const CharSpeechBubble bubble = {FIRST_AGENT + 1, TextEncodeId(SAID_TEXT), {0, 0}};
        FrameBroadcastMsg(UI_MSG_AGENT_SPEECH_BUBBLE, &bubble, nullptr);
    });
    std::vector<uint32_t> first = Picture();
    ASSERT_FALSE(first.empty());
    std::vector<uint32_t> pixels = Picture();
    ASSERT_EQ(pixels, first) << "the picture changed between two settled frames";
    std::vector<uint32_t> shot;
    for (unsigned row = 0; row < SHOT_H; ++row) {
        auto from = pixels.begin() + (size_t)(WINDOW_HEIGHT - SHOT_Y - SHOT_H + row) * WINDOW_WIDTH + SHOT_X;
        shot.insert(shot.end(), from, from + SHOT_W);
    }
    GrTestExpectGolden(UI_GOLDEN_DIR, "AgentTextOverCharacters", shot, SHOT_W, SHOT_H);
}

} // namespace agent_text_picture_test
