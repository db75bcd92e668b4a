// The chat window in its three states drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden
// pictures: collapsed with the log's recent lines, open for input with a line that fails its check marked, and
// expanded with its tabs and filters, each over a log of lines from several channels in their colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <span>

#include "Chat/Chat.h"
#include "Engine/Frame/UiMsg.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Chat/GmChat.h"
#include "Ui/Game/Chat/GmChatLocal.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_chat_x11_test {

constexpr unsigned WIDTH = 820, HEIGHT = 480;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 26; // ids below 106496
constexpr TextStringId TEXT_LINE = 1643;

// Each window's place and its picture with a margin of 5 pixels, both from the window's bottom left.
constexpr Vec2 kPlaces[] = {{10, 260}, {420, 260}, {10, 20}};
constexpr Vec2 WINDOW_SIZE = {400, 200};
constexpr unsigned MARGIN = 5;
constexpr WindowProbeX11::Shot Around(const char* name, Vec2 place) {
    return {name, (unsigned)place.x - MARGIN, (unsigned)place.y - MARGIN, (unsigned)WINDOW_SIZE.x + 2 * MARGIN,
            (unsigned)WINDOW_SIZE.y + 2 * MARGIN};
}
// The collapsed and input windows would fade their lines after 18.5 s of the real clock, which a loaded machine may
// pass before the picture settles: the test holds the fade off for an hour.
const WindowProbeX11::Shot kShots[] = {
    Around("ChatCollapsed", kPlaces[0]),
    Around("ChatExpanded", kPlaces[1]),
    Around("ChatInput", kPlaces[2]),
};
constexpr float FADE_HELD_SECONDS = 3600;

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;

FrameId Window(unsigned code, unsigned state, Vec2 place) {
    PrefSetValue(PREF_VALUE_CHAT_STATE, state);
    FrameId chat = FrameCreate(0, 0, code, GmChatProc, 0, nullptr);
    FrameSetRect(chat, place, WINDOW_SIZE);
    return chat;
}

void Say(unsigned commType, const char16_t* name, const char16_t* text) {
    const CharChatText line = {commType, TextEncode(TEXT_LINE, 7u, name, 8u, text, 0u), 0};
    FrameBroadcastMsg(UI_MSG_CHAT_LOG_TEXT, &line, nullptr);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    PrefSetFlag(PREF_FLAG_CHAT_HINT, 0);
    ChatSetPrefs(PrefLendChat());
    CtChatInit();
    CtChatLogSetReady();
    GmChatLogSetFadeDelayForTest(FADE_HELD_SECONDS);
    Window(1, GM_CHAT_STATE_COLLAPSED, kPlaces[0]);
    Window(2, GM_CHAT_STATE_EXPANDED, kPlaces[1]);
    FrameId input = Window(3, GM_CHAT_STATE_INPUT, kPlaces[2]);
    Say(3, u"Ann", u"hello all");
    Say(9, u"Bob", u"guild meets at dusk");
    Say(11, u"Cid", u"on my way <b>now</b>");
    Say(12, u"Dee", u"trading a sword");
    Say(0, u"Eve", u"alliance news");
    Say(15, u"Fay", u"a channel past the table");
    FrameSendMsg(input, UI_MSG_CHAT_INSERT_TEXT, (void*)u"ok \uE000\uE001 fine", nullptr);
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    // The state button's two images (collapsed above, open below) and the tabs' border, a light rim around a dark
    // middle.
    WindowProbeWriteArt(0x010231A5, {64, 64}, {64, 32}, {0xFF3070C0, 0xFFC08030});
    ArchiveWriteTga(0x01021163, {32, 32}, [](unsigned x, unsigned y) {
        return x < 3 || y < 3 || x > 28 || y > 28 ? 0xFF90A8B8u : 0xFF304050u;
    });
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // The tabs', boxes' and lines' texts: the interface's own.
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_HUD});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::SteadyOnce(s_stringsRead);
    picture = WindowProbeX11::Agreed(picture, 10);
    // The state button's edges differ by a pixel or two between runs.
    for (const WindowProbeX11::Shot& shot : kShots)
        GrTestExpectGolden(UI_GOLDEN_DIR, shot.name, picture.Crop(shot.x, shot.y, shot.width, shot.height), shot.width,
                           shot.height, 8);
    _exit(testing::Test::HasFailure() ? 5 : 0);
}

} // namespace gm_chat_x11_test

TEST(GmChatX11, WindowStatesUnderXvfb) {
    XvfbRunChild("VANDREL_GM_CHAT_XVFB", gm_chat_x11_test::Run);
}
