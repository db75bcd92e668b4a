// The skill bar and the skill tooltip drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden
// pictures: the locked bars of a game map and the unlocked bars of an outpost docked to each of the four edges, with
// the player's skills; the tooltip of a skill with an energy cost, an activation and a recharge, with its stat icons.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <span>

#include "Char/Cli/CharCliLocal.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Engine/Frame/FrameLocal.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Controls/GmTipSkill.h"
#include "Ui/Game/Hud/GmSkBar.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_sk_bar_x11_test {

// The window is drawn one pixel a unit; the bars lie in a frame of the shot's size at its bottom left, so their edges
// are that frame's.
constexpr unsigned WIDTH = 640, HEIGHT = 480, SHOT_WIDTH = 256, SHOT_HEIGHT = 200;
constexpr AgentId PLAYER_AGENT = 12;

std::optional<AgTestKit> s_kit;

// The player with fixture skills 1 to 6 on hot keys 0 to 5.
void MakePlayer() {
    WindowProbeX11::ControlledPlayer(&s_kit, 5, PLAYER_AGENT, u"Hero");
    const SkillId skills[CHAR_SKILL_HOTKEYS] = {1, 2, 3, 4, 5, 6, 0, 0};
    const uint32_t copies[CHAR_SKILL_HOTKEYS] = {};
    CharCliOnHotKeyBar(PLAYER_AGENT, CHAR_SKILL_HOTKEYS, skills, copies, true);
}

// Bars of one mode type: on the top and bottom edges 80 x 10, on the left and right 10 x 80.
void MakeBars(FrameId parent, unsigned mapKind, float horizontalX, float leftX, float rightX) {
    MissionCliContextGet()->mapKind = mapKind;
    const Vec2 positions[4] = {{horizontalX, 176}, {horizontalX, 14}, {leftX, 60}, {rightX, 60}};
    for (unsigned i = 0; i < 4; ++i) {
        FrameId bar = FrameCreate(parent, SKILL_BAR_STYLE_BORDER | SKILL_SLOT_STYLE_ACTIVE_BAR, 0x70 + mapKind * 4 + i,
                                  GmSkBarProc, 0, nullptr);
        FrameSetRect(bar, positions[i], i < 2 ? Vec2{80, 10} : Vec2{10, 80});
        FrameSendMsg(bar, SKILL_BAR_MSG_SET_AGENT, (void*)(uintptr_t)PLAYER_AGENT, nullptr);
    }
}

void OnCreate(const EventHdr*, const void*) {
    FrameShotCreate(WIDTH, HEIGHT, SHOT_WIDTH, SHOT_HEIGHT);
    MakePlayer();
    PrefInitialize(); // the slots read whether skill tooltips are hidden
    FrameId area = FrameCreate(0, 0, 1, FrameDefProc, 0, nullptr);
    FrameSetRect(area, {0, 0}, {SHOT_WIDTH, SHOT_HEIGHT});
    MakeBars(area, MISSION_MAP_GAME, 20, 14, 230);
    MakeBars(area, MISSION_MAP_OUTPOST, 140, 46, 196);
}

void WriteContent() {
    // The border art of each mode: locked and unlocked, horizontal and vertical, each in cells of its own colours.
    WindowProbeWriteArt(0x10231AC, {64, 64}, {16, 16}, {0xFF806040, 0xFF403020});
    WindowProbeWriteArt(0x10231AD, {64, 64}, {16, 16}, {0xFF608040, 0xFF304020});
    WindowProbeWriteArt(0x10231AE, {64, 64}, {16, 16}, {0xFF406080, 0xFF203040});
    WindowProbeWriteArt(0x10231AF, {64, 64}, {16, 16}, {0xFF804060, 0xFF402030});
    // The icons' frames (a grey border in each cell), the empty slot's icon and the icons of skills 1 to 6.
    ArchiveWriteTga(265556, {256, 256}, [](unsigned x, unsigned y) {
        bool border = x % 56 < 4 || y % 56 < 4 || x % 56 >= 52 || y % 56 >= 52;
        return border && x < 224 && y < 224 ? 0xFFA0A0A0 : 0u;
    });
    WindowProbeWriteArt(265559, {64, 64}, {64, 64}, {0xFF202020});
    const uint32_t colors[6] = {0xFFC06000, 0xFF00C060, 0xFF6000C0, 0xFFC0C000, 0xFF00C0C0, 0xFFC000C0};
    for (unsigned i = 0; i < 6; ++i)
        WindowProbeWriteArt(20001 + i, {64, 64}, {64, 64}, {colors[i]});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    if (!FrameShotWaitSteady()) _exit(4);
    GrTestExpectGolden(UI_GOLDEN_DIR "/../Windows/Golden", "SkBarEdges", s_frameShot.pixels, SHOT_WIDTH, SHOT_HEIGHT);
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

// The tooltip of fixture skill 5 (15 energy, 0.25 s activation, 20 s recharge, numbers 1 to 12) over its whole range,
// its description long enough to take the tooltip's greatest width.
namespace tip {

constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 19; // ids below 77824
constexpr SkillId COSTLY = 5;
const WindowProbeX11::Shot kShots[] = {{"GmTipSkillStats", 0, 0, 240, 140}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
const TipSkillMsgCreate s_create = {COSTLY, 0, TipSkillMsgCreate::POWER_RANGE, 0, 0};

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize(); // the descriptions read whether they are concise
    FrameId tip = FrameCreate(0, 0, 3, GmTipSkillProc, (uintptr_t)&s_create, nullptr);
    FrameSetRect(tip, {10, 10}, {220, 120});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    // The stat icons, one colour a cell.
    WindowProbeWriteArt(9131, {128, 32}, {16, 16},
                        {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040, 0xFFE040E0, 0xFF40E0E0, 0xFFE08040, 0xFF80E040,
                         0xFF4080E0, 0xFFE04080, 0xFF808080});
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_SKILL_TIP});
    // The fixture skill's name and description.
    strings.Set(30015, u"Searing Bolt");
    strings.Set(30017, u"Strikes the target foe for %str1% fire damage and leaves it burning for a long while after.");
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::SteadyOnce(s_stringsRead);
    picture = WindowProbeX11::Agreed(picture, 10, kShots);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, kShots);
}

} // namespace tip

} // namespace gm_sk_bar_x11_test

TEST(GmSkBarX11, LockedAndUnlockedOnEveryEdgeUnderXvfb) {
    XvfbRunChild("VANDREL_SK_BAR_XVFB", gm_sk_bar_x11_test::Run);
}

TEST(GmSkBarX11, TooltipWithStatIconsUnderXvfb) {
    XvfbRunChild("VANDREL_SK_TIP_XVFB", gm_sk_bar_x11_test::tip::Run);
}
