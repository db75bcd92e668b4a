// The game masters' debug keys and the check of the camera's frustum.
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Char/Cli/CharCli.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapLocal.h"
#include "Engine/Services/PostProc/PostProcInt.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/TempDir.h"
#include "Ui/Game/GmTestWorld.h"
#include "Ui/Game/View/GmViewLocal.h"

namespace gm_view_debug_test {

class GmViewDebugTest : public GmTestWorld {
protected:
    static unsigned Count(const std::vector<std::string>& lines, const std::string& text) {
        unsigned count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos;
        return count;
    }
    unsigned Logged(const std::string& text) { return Count(LogLines(), text); }
};

// Only Ctrl and Shift together, nothing more or less, make a key a game master's.
TEST_F(GmViewDebugTest, KeysNeedCtrlAndShift) {
    ASSERT_TRUE(EnterMap());
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_GAME_MASTER; });
    constexpr unsigned KEY_V = 86, KEY_F4 = 35;
    struct Case {
        unsigned modifiers;
        bool taken;
    };
    const Case cases[] = {
        {KEY_MOD_CTRL | KEY_MOD_SHIFT, true},
        {KEY_MOD_CTRL, false},
        {KEY_MOD_CTRL | KEY_MOD_SHIFT | KEY_MOD_ALT, false},
        {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modifiers);
        unsigned before = 0, after = 0;
        Inside([&] { before = MapGetPref(0); });
        LogLines();
        KeyAction(m_view, KEY_V, c.modifiers);
        KeyAction(m_view, KEY_F4, c.modifiers);
        Inside([&] { after = MapGetPref(0); });
        EXPECT_EQ(after != before, c.taken);
        EXPECT_EQ(Logged("Model debug drawing"), c.taken ? 1u : 0u);
    }
    // The map's switch is global: it goes back for the tests that follow.
    KeyAction(m_view, KEY_V, KEY_MOD_CTRL | KEY_MOD_SHIFT);
}

// E is a game master's key that does nothing: with Ctrl and Shift it is taken, and it opens, logs and sends nothing;
// with Ctrl alone it is left to others.
TEST_F(GmViewDebugTest, KeyETakenAndIdle) {
    constexpr unsigned KEY_E = 69;
    ASSERT_TRUE(EnterMap());
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_GAME_MASTER; });
    const size_t children = Children(m_view).size();
    LogLines();
    const struct {
        unsigned modifiers;
        bool taken;
    } cases[] = {{KEY_MOD_CTRL | KEY_MOD_SHIFT, true}, {KEY_MOD_CTRL, false}};
    for (const auto& c : cases) {
        bool answer = !c.taken;
        Inside([&] { answer = IGmView::GmKey(m_view, {KEY_E, 0, c.modifiers}); });
        EXPECT_EQ(answer, c.taken) << c.modifiers;
    }
    EXPECT_EQ(Children(m_view).size(), children);
    EXPECT_TRUE(LogLines().empty());
}

// A saves the agent views' log beside the program (its working folder) with Ctrl and Shift only.
TEST_F(GmViewDebugTest, KeyASavesTheAgentViewLog) {
    constexpr unsigned KEY_A = 65;
    ASSERT_TRUE(EnterMap());
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_GAME_MASTER; });
    CTempDir folder;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.Path()), 0);
    const struct {
        unsigned modifiers;
        bool taken;
    } cases[] = {{KEY_MOD_CTRL, false}, {KEY_MOD_CTRL | KEY_MOD_SHIFT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modifiers);
        LogLines();
        bool answer = !c.taken;
        Inside([&] { answer = IGmView::GmKey(m_view, {KEY_A, 0, c.modifiers}); });
        EXPECT_EQ(answer, c.taken);
        EXPECT_EQ(std::ifstream(folder.File("AvError.log")).good(), c.taken);
        EXPECT_EQ(Logged("AgentView log saved to disk"), c.taken ? 1u : 0u);
    }
    EXPECT_EQ(chdir(previous), 0);
}

// F7 steps through the nine post-processing presets (the test's rows: preset i has range {0.1 i, 1}, tint colour 1
// of amount 0.5, levels {0, 2, 1}) and then fades the chain out.
TEST_F(GmViewDebugTest, KeyF7StepsThroughThePresets) {
    using IPostProc::g_state;
    constexpr unsigned KEY_F7 = 38;
    ASSERT_TRUE(EnterMap());
    Inside([] {
        MissionCliContextGet()->playerFlags |= PLAYER_FLAG_GAME_MASTER;
        PostProcClearFades();
    });
    auto press = [&] { KeyAction(m_view, KEY_F7, KEY_MOD_CTRL | KEY_MOD_SHIFT); };
    float target = 1;
    // The presets' step outlives a view: find its off position first.
    for (unsigned i = 0; i < 10 && target != 0; ++i) {
        press();
        Inside([&] { target = g_state.master.target; });
    }
    ASSERT_EQ(target, 0.0f);
    press();
    press();
    Inside([] {
        EXPECT_FLOAT_EQ(g_state.range.target[0], 0.1f);
        EXPECT_EQ(g_state.range.target[1], 1.0f);
        EXPECT_EQ(g_state.levels[1], 2.0f);
        EXPECT_EQ(g_state.grade.target[0], 0.5f);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_EQ(g_state.tint.target[i], 1.0f);
        EXPECT_EQ(g_state.master.target, 1.0f);
    });
    for (unsigned preset = 2; preset < 9; ++preset)
        press();
    Inside([] { EXPECT_EQ(g_state.master.target, 1.0f); });
    press();
    Inside([] {
        EXPECT_EQ(g_state.master.target, 0.0f);
        PostProcClearFades();
    });
}

// A frustum reaching beyond a million units is logged as one block; the view's own camera logs nothing.
TEST_F(GmViewDebugTest, StrayFrustumIsLogged) {
    ASSERT_TRUE(EnterMap());
    Steps(3);
    EXPECT_EQ(Logged("Invalid frustum:"), 0u);
    Inside([&] {
        IGmView::CheckFrustum(m_view, {2000, 2600, -900}, {2000, 2000, 0}, 1.3f);
        IGmView::CheckFrustum(m_view, {2e6f, 0, -900}, {2e6f, 100, 0}, 1.3f);
    });
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(Count(lines, "2:Invalid frustum:"), 1u);
    EXPECT_EQ(Count(lines, "2:Position = 2000000.000000, 0.000000, -900.000000"), 1u);
    EXPECT_EQ(Count(lines, "2:Point "), 8u);
}

// The chat lines broadcast while it lives: channel and coded words.
struct ChatLines {
    explicit ChatLines(FrameId parent) : frame(FrameCreate(parent, 0, CODE, Proc, 0, nullptr)) {
        s_lines = &lines;
        FrameRegisterMsg(frame, UI_MSG_CHAT_LOG_TEXT);
    }
    ~ChatLines() {
        s_lines = nullptr;
        FrameDestroy(frame);
    }
    static unsigned Proc(const FrameMsgHdr* hdr, void* data, void*) {
        const CharChatText* text = (const CharChatText*)data;
        if (hdr->msgId == UI_MSG_CHAT_LOG_TEXT && s_lines) s_lines->push_back({text->channel, text->text});
        return 0;
    }
    static constexpr unsigned CODE = 999;
    FrameId frame;
    std::vector<std::pair<unsigned, std::u16string>> lines;
    inline static std::vector<std::pair<unsigned, std::u16string>>* s_lines = nullptr;
};

// L turns the skill log on: every skill message becomes a chat line on channel 5 with what the agent did; a skill
// beyond the table is dropped with an error line; L again turns the log off.
TEST_F(GmViewDebugTest, KeyLLogsSkillsToChat) {
    ASSERT_TRUE(EnterMap());
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_GAME_MASTER; });
    constexpr unsigned KEY_L = 76, GM = KEY_MOD_CTRL | KEY_MOD_SHIFT;
    constexpr AgentId NO_CHARACTER = 999;
    const std::pair<unsigned, std::u16string> verbs[] = {
        {UI_MSG_SKILL_CANCELED, u" canceled "},
        {UI_MSG_SKILL_EXECUTED, u" executed "},
        {UI_MSG_SKILL_USED, u" used "},
        {UI_MSG_SKILL_INTERRUPTED, u" was interrupted while using "},
        {UI_MSG_SKILL_WARMUP, u" is warming up "},
    };
    auto sendAll = [&](uint32_t skill) {
        std::vector<std::pair<unsigned, std::u16string>> lines;
        Inside([&] {
            ChatLines chat(m_view);
            for (const auto& verb : verbs) {
                const uint32_t msg[4] = {NO_CHARACTER, skill, 0, 0};
                FrameBroadcastMsg(verb.first, msg, nullptr);
            }
            lines = chat.lines;
        });
        return lines;
    };
    EXPECT_TRUE(sendAll(1).empty());
    KeyAction(m_view, KEY_L, GM);
    const std::vector<std::pair<unsigned, std::u16string>> lines = sendAll(1);
    ASSERT_EQ(lines.size(), 5u);
    for (unsigned i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].first, 5u);
        EXPECT_NE(lines[i].second.find(verbs[i].second), std::u16string::npos) << i;
    }
    LogLines();
    EXPECT_TRUE(sendAll(SKILLS).empty());
    EXPECT_EQ(Logged("with skill 3434 dropped"), 5u);
    KeyAction(m_view, KEY_L, GM);
    EXPECT_TRUE(sendAll(1).empty());
}

// O shows the path data over the terrain and hides it again; F8 and P flip the terrain's and the path's debug
// drawings, and a frame draws with them on.
TEST_F(GmViewDebugTest, MapDebugKeys) {
    ASSERT_TRUE(EnterMap());
    Inside([] { MissionCliContextGet()->playerFlags |= PLAYER_FLAG_GAME_MASTER; });
    constexpr unsigned GM = KEY_MOD_CTRL | KEY_MOD_SHIFT, KEY_F8 = 39, KEY_O = 79, KEY_P = 80;
    unsigned overlay = 0;
    KeyAction(m_view, KEY_O, GM);
    Inside([&] { overlay = MapGetCurrent()->pathOverlay; });
    EXPECT_EQ(overlay, 1u);
    KeyAction(m_view, KEY_O, 0);
    Inside([&] { overlay = MapGetCurrent()->pathOverlay; });
    EXPECT_EQ(overlay, 1u);
    KeyAction(m_view, KEY_F8, GM);
    KeyAction(m_view, KEY_P, GM);
    Steps(2);
    for (unsigned key : {KEY_O, KEY_F8, KEY_P})
        KeyAction(m_view, key, GM);
    Inside([&] { overlay = MapGetCurrent()->pathOverlay; });
    EXPECT_EQ(overlay, 0u);
    Steps(1);
}

} // namespace gm_view_debug_test
