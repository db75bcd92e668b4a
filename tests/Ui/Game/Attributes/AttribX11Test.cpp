// The attribute list, the titles page and the factions page drawn by OpenGL ES on an X server (Xvfb, Mesa
// llvmpipe) against golden pictures. The X window is small, so the frame system shows its least layout at half size
// and the pictures stay small. The texts are the interface's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <span>

#include "Char/Cli/CharCliLocal.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Attributes/Attrib.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace attrib_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 17; // ids below 69632
constexpr AgentId PLAYER_AGENT = 12;
constexpr uint32_t PLAYER = 5;

const WindowProbeX11::Shot kShots[] = {
    {"AttribList", 2, 2, 140, 130},
    {"AttribTitles", 146, 2, 120, 130},
    {"AttribFactions", 270, 2, 120, 130},
};

std::optional<AgTestKit> s_kit;
CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;

// The player of profession 1 with 10 points: attribute 17 at 3, 18 at 0 and 19 at the top; three titles and the
// four factions' points.
void MakeWorld() {
    WindowProbeX11::ControlledPlayer(&s_kit, PLAYER, PLAYER_AGENT, TextEncode(2729, 7, u"Hero", 0));
    MissionCliContextGet()->playerId = PLAYER;
    MissionCliContextGet()->mapKind = MISSION_MAP_OUTPOST;

    CharCliOnProfessions(PLAYER_AGENT, 1, 0, 0);
    CharCliOnAttribStateCreate(PLAYER_AGENT, 10, 0);
    CharCliOnAttrib(PLAYER_AGENT, 17, 3, 5);
    CharCliOnAttrib(PLAYER_AGENT, 19, 12, 12);

    for (uint32_t tier = 0; tier < 6; ++tier)
        CharCliOnTitleTrack(tier, 0, tier ? 100 * tier : 0, TextEncodeId(600 + tier));
    const uint32_t done[8] = {0, 500, 5, 500, 0, 0xFFFFFFFF, 0, 0}, half[8] = {0, 150, 1, 100, 2, 200, 0, 0},
                   unranked[8] = {0, 5, 0, 0, 1, 100, 0, 0};
    for (auto [index, data] : {std::pair{0u, done}, std::pair{1u, half}, std::pair{2u, unranked}})
        CharCliOnTitle(index, data, TextEncodeId(700), TextEncodeId(701));
    CharCliOnPlayerTitleValue(PLAYER, 1);

    const uint32_t stats[15] = {0, 300, 1000, 0, 0, 0, 0, 0, 0, 3, 0, 2500, 4000, 0, 0};
    CharCliOnStatsSet(stats);
    for (unsigned faction = 0; faction < 4; ++faction)
        CharCliOnFactionPoints(faction, 5000);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    MakeWorld();
    FrameId list = FrameCreate(0, 0, 1, AttribListProc, 0, nullptr);
    FrameSetRect(list, {4, 4}, {280, 260});
    FrameSendMsg(list, ATTRIB_LIST_MSG_SET_AGENT, (void*)(uintptr_t)PLAYER_AGENT, nullptr);
    FrameSetRect(FrameCreate(0, 0, 2, AttribTitlesProc, 0, nullptr), {292, 4}, {240, 260});
    FrameSetRect(FrameCreate(0, 0, 3, AttribFactionsProc, 0, nullptr), {540, 4}, {240, 260});
}

void WriteContent() {
    // The attribute buttons: four states of the decrease in the top row, of the increase below.
    WindowProbeWriteArt(
        109042, {128, 64}, {32, 32},
        {0xFF804040, 0xFFA06060, 0xFF602020, 0xFF505050, 0xFF408040, 0xFF60A060, 0xFF206020, 0xFF505050});
    // The check box, the stat bars' frame and skin-6 fill, and the factions' icons.
    WindowProbeWriteArt(134699, {128, 32}, {21, 21}, {0xFFE0E0E0, 0xFFFFFFFF, 0xFF40A0E0, 0xFF60C0FF, 0xFF808080});
    WindowProbeWriteArt(205438, {16, 16}, {8, 8}, {0xFFA08060, 0xFF604830});
    WindowProbeWriteArt(205432, {16, 16}, {16, 16}, {0xFFE09030});
    WindowProbeWriteArt(191406, {32, 32}, {32, 32}, {0xFFC04040});
    WindowProbeWriteArt(191408, {32, 32}, {32, 32}, {0xFF4040C0});
    WindowProbeWriteArt(191412, {32, 32}, {32, 32}, {0xFF40C040});
    WindowProbeWriteArt(369945, {32, 32}, {32, 32}, {0xFFC0C040});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_ATTRIBUTES});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace attrib_x11_test

TEST(AttribX11, ListTitlesAndFactionsUnderXvfb) {
    XvfbRunChild("VANDREL_ATTRIB_XVFB", attrib_x11_test::Run);
}
