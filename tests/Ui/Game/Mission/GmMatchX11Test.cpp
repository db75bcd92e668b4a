// The match team panels drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe): three match teams of the mission
// client's records in their circle, ranked ones first and the unranked last, which a golden picture shows once all
// three have faded in and before the first fades out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <span>

#include "Mission/Cli/MissionCliLocal.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Mission/GmMatch.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_match_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size: two units a pixel
constexpr float UNITS = 2;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 1;
constexpr uint32_t MAP_TEAM_MATCH = 31, TERRITORY = 3;
constexpr uint32_t MSG_TEAM = 428, MSG_TEAM_ACCOUNT = 427;
constexpr uint32_t ALL_SHOWN_MS = 3600; // the last panel starts at 2.4 s and fades in for 1 s

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;

// A match team of an account party as the mission client's handler reads the two records.
void Team(uint32_t party, uint32_t token, uint32_t colour, uint32_t rank, uint32_t rating, const char16_t* name) {
    struct {
        uint32_t msgId, partyId, token, flags, colour, territory;
        char16_t name[20];
    } team = {MSG_TEAM, party, token, TEAM_PARTY_FLAG_ACCOUNT, colour, TERRITORY, {}};
    std::memcpy(team.name, u"Team", 5 * sizeof(char16_t));
    MissionCliTeamMsg((const uint32_t*)&team);
    struct {
        uint32_t msgId, partyId, rank, rating;
        char16_t name[20];
    } account = {MSG_TEAM_ACCOUNT, party, rank, rating, {}};
    std::memcpy(account.name, name, std::char_traits<char16_t>::length(name) * sizeof(char16_t));
    MissionCliTeamMsg((const uint32_t*)&account);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);

    MissionCliContextGet()->mapKind = MISSION_MAP_GAME;
    MissionCliContextGet()->missionId = MAP_TEAM_MATCH;
    Team(5, 70, 1, 2, 0, u"Ravens");
    Team(6, 71, 2, 0, 1500, u"Wolves");
    Team(7, 72, 3, 1, 1200, u"Stags");
    FrameId view = FrameCreate(0, 0, 0x200, FrameDefProc, 0, nullptr);
    FrameSetRect(view, {0, 0}, {WIDTH * UNITS, HEIGHT * UNITS});
    GmMatchShow(view);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_MATCH});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    uint32_t start = TimeGetMsReal();
    WindowProbeX11::StepUntil([&] { return s_stringsRead && TimeGetMsReal() - start >= ALL_SHOWN_MS; });
    // Drawn again from a black window: the panels' texts moved as they came in.
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    const WindowProbeX11::Shot shots[] = {{"GmMatchTeamPanels", 0, 0, WIDTH, HEIGHT}};
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, shots);
}

} // namespace gm_match_x11_test

TEST(GmMatchX11, TeamPanelsUnderXvfb) {
    XvfbRunChild("VANDREL_GM_MATCH_XVFB", gm_match_x11_test::Run);
}
