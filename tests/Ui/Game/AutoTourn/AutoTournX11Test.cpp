// The automated tournament window drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures:
// one window with the parties grouped by match, one with the flat list. The X window is small, so the frame system
// shows its least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <span>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Game/AutoTourn/AutoTourn.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace auto_tourn_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 26; // ids below 106496
constexpr uint32_t TOURNAMENT = 7, INSTANCE = 2;

const WindowProbeX11::Shot kShots[] = {
    {"AutoTournGrouped", 2, 2, 194, 264},
    {"AutoTournFlat", 200, 2, 194, 264},
};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;

// The mission client's records as its handler gets them: a tournament in its rounds with three instances, the
// player's party in instance 2, and six parties there, four of them in two pairs.
void MakeWorld() {
    const uint32_t tournament[24] = {368, TOURNAMENT, 0, 500, 900, 0,  1000, 2000, 3000, 0, 0, 3,
                                     0,   1,          0, 3,   8,   16, 0,    0,    1,    2, 0, 2};
    MissionCliTournamentMsg(tournament);
    struct {
        uint32_t msgId, key, kind, value;
        char16_t name[64];
    } registration = {372, TOURNAMENT, INSTANCE, 1, u"me"};
    MissionCliTournamentMsg((const uint32_t*)&registration);
    const uint32_t opponents[6] = {1, 0, 3, 2, 0, 0xffff};
    for (unsigned i = 0; i < 6; ++i) {
        struct {
            uint32_t msgId, value1;
            char16_t name[64];
            char16_t tag[6];
            uint32_t values[17];
        } party = {375, 0, {}, {}, {opponents[i], 1, 2, 0, 0, 9, 10, 3, 1, 0, 0, 11, 100 + i, i % 3, 1, 0, 1 + i % 4}};
        StrPrintf(party.name, 64, u"Party %u", i + 1);
        MissionCliTournamentMsg((const uint32_t*)&party);
    }
    const uint32_t group[4] = {376, TOURNAMENT, INSTANCE, 1};
    MissionCliTournamentMsg(group);
}

// A window on the tournament in the mode chosen on its menu.
void Window(unsigned code, Vec2 position, uint32_t mode) {
    FrameId window = FrameCreate(0, 0, code, AutoTournProc, 0, nullptr);
    FrameSetRect(window, position, {388, 528});
    uint32_t id = TOURNAMENT;
    FrameSendMsg(window, AUTO_TOURN_MSG_OPEN, &id, nullptr);
    FrameId view = FrameGetChild(window, AUTO_TOURN_CHILD_VIEW);
    FrameNotify(FrameGetChild(view, ATN_VIEW_CHILD_MODE), UI_CTL_DROP_MENU_NOTIFY_CHOSEN, (void*)(uintptr_t)mode,
                nullptr);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    AtnContextCreate();
    MakeWorld();
    Window(1, {4, 4}, ATN_MODE_GROUPED);
    Window(2, {400, 4}, ATN_MODE_FLAT);
}

void WriteContent() {
    // The pairs' bracket, and the mode menu's backgrounds, icons and highlight.
    WindowProbeWriteArt(FileIdFromPath(u"\x825F\x0104"), {64, 64}, {16, 64}, {0xFF202020, 0xFFE0C070});
    WindowProbeWriteArt(FileIdFromPath(u"\x7D9D\x0104"), {64, 64}, {24, 24}, {0xFF405060, 0xFF506070, 0xFF607080});
    WindowProbeWriteArt(FileIdFromPath(u"\x7D9F\x0104"), {128, 32}, {24, 24},
                        {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040, 0xFF808080});
    WindowProbeWriteArt(FileIdFromPath(u"\x573B\x0102"), {32, 32}, {32, 32}, {0x80FFFFFF});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_TOURNAMENT});
    // The server's: the tournament's name and maps line, and its map.
    strings.Set(500, u"Spring Cup");
    strings.Set(900, u"Maps: %str1%");
    strings.Set(76871, u"Hills");
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::SteadyOnce(s_stringsRead);
    picture = WindowProbeX11::Agreed(picture, 10);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace auto_tourn_x11_test

TEST(AutoTournX11, GroupedAndFlatUnderXvfb) {
    XvfbRunChild("VANDREL_AUTO_TOURN_XVFB", auto_tourn_x11_test::Run);
}
