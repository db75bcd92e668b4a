// The observer game browser drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: games
// of three categories, the first selected and shown on the game card. The X window is small, so the frame system
// shows its least layout at half size and the picture stays small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <span>

#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Observe/Observe.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace observe_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 26; // ids below 106496

const WindowProbeX11::Shot kShots[] = {{"ObserveBrowserCard", 0, 0, WIDTH, HEIGHT}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
// "Pick at random" lies in a later string file than the rest: the picture waits for it as well, rather than catching
// a layout from before its file was read.
std::atomic<bool> s_laterFileRead;

// A game as message 412 carries it: key, map, minutes, game type, event kind, a byte, its teams.
void Game(uint32_t key, uint32_t type, uint32_t event, uint32_t minutes, const char16_t* red, const char16_t* blue) {
    struct {
        uint32_t msgId, gameKey, map, minutes, type, event, byte, teamCount;
        struct {
            uint32_t flags, colour, cape[7];
            char16_t name[48];
        } teams[2];
    } game = {412, key, 1, minutes, type, event, 0, blue ? 2u : 1u, {}};
    game.teams[0].colour = 1;
    StrCopy(game.teams[0].name, red, 48);
    if (blue) {
        game.teams[1].colour = 2;
        StrCopy(game.teams[1].name, blue, 48);
    }
    MissionCliTournamentMsg((const uint32_t*)&game);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    TextDecode(
        TextEncodeId(50512), [](void*, const char16_t*) { s_laterFileRead = true; }, nullptr);
    PrefInitialize();
    MissionCliContext* c = MissionCliContextGet();
    c->missionId = 1;
    c->mapKind = MISSION_MAP_OUTPOST;
    GmContextCreate();
    FrameId browser = FrameCreate(0, 0, 1, ObserveSelectProc, 0, nullptr);
    FrameSetRect(browser, {4, 4}, {780, 520});
    Game(9, 0, 3, 10, u"Red Lions", u"Blue Owls");
    Game(11, 9, 0, 30, u"Iron Wolves", u"Ash Crows");
    Game(13, 9, 0, 12, u"Sun Guard", nullptr);
    const uint32_t commit = 413;
    MissionCliTournamentMsg(&commit);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_OBSERVE});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::StepUntil([] { return s_stringsRead && s_laterFileRead; });
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(), 10);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace observe_x11_test

TEST(ObserveX11, BrowserWithCardUnderXvfb) {
    XvfbRunChild("VANDREL_OBSERVE_XVFB", observe_x11_test::Run);
}
