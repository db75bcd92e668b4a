// The mission status frame and the mission progress frame drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe):
// the status frame with a party-wait notice and a clock notice without time, and two progress bars of the mission
// client's records, which golden pictures show. The picture holds no running clock, so it settles.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "Engine/Frame/UiMsg.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Hud/GmMissionProgress.h"
#include "Ui/Game/Hud/GmMissionStatus.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_mission_hud_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268; // half the least layout size: two units a pixel
constexpr float UNITS = 2;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 1;
constexpr unsigned CAPTION_CHARS = 122;
constexpr TextStringId TEXT_WAIT = 500, TEXT_CLOCK = 501, TEXT_CAPTURE = 502, TEXT_ESCORT = 503;

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;

// A record of the server's message as the mission client's handler reads it: words and fixed-size texts.
struct Record {
    std::vector<uint32_t> words;
    void Word(uint32_t word) { words.push_back(word); }
    void Text(const std::u16string& text, unsigned chars) {
        std::vector<char16_t> field(chars);
        std::memcpy(field.data(), text.data(), text.size() * sizeof(char16_t));
        const uint32_t* begin = (const uint32_t*)field.data();
        words.insert(words.end(), begin, begin + chars / 2);
    }
};

// A progress bar of the mission client: the caption, the fill fraction and the fill and border colours.
void Progress(uint32_t id, TextStringId caption, float fraction, uint32_t fill, uint32_t border) {
    Record record;
    record.Word(415);
    record.Word(id);
    record.Text(TextEncodeId(caption), CAPTION_CHARS);
    record.Text(u"", CAPTION_CHARS);
    record.Word(0);
    record.Word(0);
    uint32_t bits;
    std::memcpy(&bits, &fraction, sizeof bits);
    record.Word(bits);
    record.Word(fill);
    record.Word(border);
    MissionCliFeatMsg(record.words.data());
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);

    FrameId status = FrameCreate(0, 0, 0x200, MissionStatusProc, 0, nullptr);
    FrameSetRect(status, {0, 0}, {WIDTH, HEIGHT * UNITS});
    FrameShow(FrameGetChild(status, MISSION_STATUS_CHILD_SCORE), 0);
    struct {
        const CodedString* text;
        uint32_t cancel, seconds;
    } wait = {TextEncodeId(TEXT_WAIT), 1, 0};
    FrameBroadcastMsg(UI_MSG_PARTY_WAIT, &wait, nullptr);
    struct {
        uint32_t tip, noTime;
        const CodedString* text;
    } clock = {1, 1, TextEncodeId(TEXT_CLOCK)};
    FrameBroadcastMsg(UI_MSG_MISSION_CLOCK, &clock, nullptr);

    FrameId progress = FrameCreate(0, 0, 0x201, MissionProgressProc, 0, nullptr);
    FrameSetRect(progress, {WIDTH + 10, 10}, {WIDTH - 20, 200});
    Progress(1, TEXT_CAPTURE, 0.5f, 0xFF20A040, 0xFFFFFFFF);
    Progress(2, TEXT_ESCORT, 0.25f, 0xFFC04020, 0xFFFFFFFF);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WindowProbeWriteArt(143005, {32, 32}, {32, 32}, {0xFF506070});
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    for (auto [id, text] : UI_TEXTS_COMMON) // the interface's own
        strings.Set(id, text);
    // The server's texts.
    const std::pair<TextStringId, const char16_t*> kTexts[] = {
        {TEXT_WAIT, u"Waiting for the party"},
        {TEXT_CLOCK, u"Defend the shrine"},
        {TEXT_CAPTURE, u"Capture"},
        {TEXT_ESCORT, u"Escort"},
    };
    for (auto [id, text] : kTexts)
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::SteadyOnce(s_stringsRead);
    picture = WindowProbeX11::Agreed(picture, 10);
    // The notices moved as their texts came in, and the back buffer keeps what they drew at their first places:
    // the settled scene is drawn again from a black window.
    picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    const WindowProbeX11::Shot shots[] = {{"MissionStatusTwoItems", 0, HEIGHT - 60, WIDTH / 2, 60},
                                          {"MissionProgressBars", WIDTH / 2, 0, WIDTH / 2, 60}};
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, shots);
}

} // namespace gm_mission_hud_x11_test

TEST(GmMissionHudX11, StatusAndProgressUnderXvfb) {
    XvfbRunChild("VANDREL_GM_MISSION_HUD_XVFB", gm_mission_hud_x11_test::Run);
}
