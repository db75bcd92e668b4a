// The quest log and the heads-up elements drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden
// pictures: the log with an open group, the active quest selected and its detail, and the task tracker beside three
// score boxes, in the words of the interface's own texts.
// The X window is small, so the frame system shows its least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <span>

#include "Char/Cli/CharCliLocal.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Quest/Quest.h"
#include "Ui/Game/Score/Score.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace quest_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 25; // ids below 102400
constexpr TextStringId TEXT_LITERAL = 8;
constexpr uint32_t NO_MISSION = 877, TRACKER_ICON = 164483, SCORE_ICONS = 0x10519EB;

const WindowProbeX11::Shot kShots[] = {
    {"QuestLogOpenGroup", 2, 110, 146, 156},
    {"QuestHudTrackerScores", 150, 2, 236, 266},
};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;

std::u16string Literal(const char16_t* text) {
    return TextEncode(TEXT_LITERAL, 7, text, 0);
}

// Two quests of one area, the second the active one with its steps; three score boxes with icons.
void MakeWorld() {
    CharCliOnQuestAdd(1, 0, Literal(u"Ru").c_str(), Literal(u"Gate").c_str(), u"", NO_MISSION);
    const CharMapPoint marker = {10, 10, 0, 0};
    CharCliOnQuestAddWithMarker(2, marker, NO_MISSION, 0, Literal(u"Ru").c_str(), Literal(u"Key").c_str(), u"",
                                NO_MISSION);
    CharCliOnQuestDetails(2, Literal(u"Find the key of the old gate.").c_str(),
                          Literal(u"{s}Find the key{sc}Cross the bridge{s}Open the gate").c_str());
}

void Scores() {
    for (uint32_t box = 0; box < 3; ++box) {
        const ScoreRecord record = {0, 0, nullptr, 0, nullptr, 0, box * 2, box + 1};
        const ScoreMsg msg = {box, &record};
        FrameBroadcastMsg(UI_MSG_MISSION_SCORE, &msg, nullptr);
    }
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize(); // the tracker reads its window preferences
    MakeWorld();
    FrameId log = FrameCreate(0, 0, 59, QuestProc, 0, nullptr);
    FrameSetRect(log, {4, 220}, {290, 310});
    FrameId tracker = FrameCreate(0, 0, 123, QuestTaskTrackerProc, 0, nullptr);
    FrameSetRect(tracker, {400, 180}, {275, 356});
    FrameId boxes = FrameCreate(0, 0x300, 124, ScoreBoxListProc, 0, nullptr);
    FrameSetRect(boxes, {300, 4}, {466, 170});
    Scores();
}

void WriteContent() {
    // The tracker's icon and the score icons, 18 cells of 52 x 52 in colours of their own.
    WindowProbeWriteArt(TRACKER_ICON, {64, 64}, {64, 64}, {0xFFC08030});
    WindowProbeWriteArt(
        SCORE_ICONS, {512, 128}, {52, 52},
        {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040, 0xFFE040E0, 0xFF40E0E0, 0xFFA0A0A0, 0xFF806040, 0xFF408060});
    // The selected entry's highlight: a light rim around a dark middle.
    ArchiveWriteTga(1200051, {16, 16}, [](unsigned x, unsigned y) {
        return x < 2 || y < 2 || x > 13 || y > 13 ? 0xFFF0C060u : 0xFF403018u;
    });
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // The log's and the tracker's texts: the interface's own.
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_HUD, UI_TEXTS_WINDOWS});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::SteadyOnce(s_stringsRead);
    picture = WindowProbeX11::Steady();
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace quest_x11_test

TEST(QuestX11, LogTrackerAndScoresUnderXvfb) {
    XvfbRunChild("VANDREL_QUEST_XVFB", quest_x11_test::Run);
}
