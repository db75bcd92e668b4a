// The player's skill bar in the in-game view the game screen makes: the HUD's child 0x70 at world entry with its
// slots' skill icons, locked on a game map, and on an outpost a deck builder's button that asks for the deck builder
// when clicked.
#include <algorithm>
#include <optional>

#include "Engine/Frame/FrameLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrLocal.h"
#include "Support/UiMsgRecorder.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/Hud/GmSkBar.h"
#include "Ui/Game/Hud/GmSkSlot.h"

namespace gm_sk_bar_hud_test {

constexpr unsigned HUD_SKILL_BAR = 0x70;

class GmSkBarHudTest : public GmTestWorld {
protected:
    // The HUD's bar, with its eight slots, and what a press on its first slot broadcasts.
    std::vector<UiMsgRecorder::Record> PressFirstSlot(unsigned mapKind) {
        EXPECT_TRUE(EnterMap(1, mapKind));
        std::optional<UiMsgRecorder> broadcasts;
        Inside([&] {
            FrameId bar = FrameGetChild(m_view, HUD_SKILL_BAR);
            ASSERT_TRUE(FrameHasClass(bar, GmSkBarProc));
            // Each slot draws its skill with the skill icon control.
            for (unsigned hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey) {
                FrameId slot = FrameGetChild(bar, hotKey);
                EXPECT_TRUE(FrameHasClass(slot, GmSkSlotProc)) << hotKey;
                EXPECT_TRUE(FrameHasClass(FrameGetChild(slot, SKILL_SLOT_CHILD_IMAGE), GmCtlSkImageProc)) << hotKey;
            }
            broadcasts.emplace(0, std::initializer_list<std::pair<unsigned, unsigned>>{{UI_MSG_OPEN_DECK_BUILDER, 1}});
            FrameMouseMsg press = {FRAME_BUTTON_LEFT, 0, 5, 5, 1, 1, 0};
            IFrame::SendTop(IFrame::Lookup(FrameGetChild(bar, 0)), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
        });
        std::vector<UiMsgRecorder::Record> records =
            broadcasts ? broadcasts->records : std::vector<UiMsgRecorder::Record>{};
        Inside([&] { broadcasts.reset(); });
        return records;
    }
};

TEST_F(GmSkBarHudTest, GameMapBar) {
    EXPECT_EQ(PressFirstSlot(MISSION_MAP_GAME), std::vector<UiMsgRecorder::Record>{});
}

// No character is controlled yet: the deck builder is asked for agent 0.
TEST_F(GmSkBarHudTest, OutpostBarOpensTheDeckBuilder) {
    EXPECT_EQ(PressFirstSlot(MISSION_MAP_OUTPOST),
              (std::vector<UiMsgRecorder::Record>{{UI_MSG_OPEN_DECK_BUILDER, {0}}}));
}

// The bar's icons rebuilt every frame under the live view (a recharge clock, an adrenaline fill and a pulse on each):
// each frame's end closes the models the rebuilds dropped, so the count of model ids does not grow.
TEST_F(GmSkBarHudTest, IconRebuildsKeepNoModels) {
    ASSERT_TRUE(EnterMap());
    Inside([&] {
        FrameId bar = FrameGetChild(m_view, HUD_SKILL_BAR);
        for (unsigned hotKey = 0; hotKey < CHAR_SKILL_HOTKEYS; ++hotKey) {
            FrameId icon = FrameGetChild(FrameGetChild(bar, hotKey), SKILL_SLOT_CHILD_IMAGE);
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, (void*)(uintptr_t)1, nullptr);
            const SkillImageTimer recharge = {50, 100};
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_RECHARGE, (void*)&recharge, nullptr);
            const SkillImageAdrenaline adrenaline = {hotKey % 5, 5};
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_ADRENALINE, (void*)&adrenaline, nullptr);
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_PULSE, (void*)1, nullptr);
        }
    });
    auto most = [&](unsigned frames) {
        unsigned count = 0;
        for (unsigned i = 0; i < frames; ++i) {
            Step();
            Inside([&] { count = std::max(count, IGrIdCountForTest(DDI_ID_MODEL)); });
        }
        return count;
    };
    const unsigned settled = most(60);
    EXPECT_GT(settled, 0u);
    EXPECT_LE(most(120), settled);
}

} // namespace gm_sk_bar_hud_test
