// The credits drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures: the dialog showing
// chapter 2's categories under its chapter list, and chapter 2's rolling credits part way up. The rolling credits
// move with the clock, so the picture would never hold still: the context runs on a clock the test steps, and the
// credits stop stepping at a known age. The X window is small, so the frame system shows its least layout at half
// size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <span>

#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Credits/Credits.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace credits_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 18; // ids below 73728

struct Scene {
    const char* name;
    unsigned style;
};
const Scene kScenes[] = {{"CreditsDialog", CREDITS_STYLE_DIALOG}, {"CreditsRolling", 0}};
const Scene* s_scene;
// The rolling credits start once the texts are read and stop after 15 s of the test's clock: 240 units up.
constexpr unsigned STEP_MS = 50, HOLD_MS = 15000;

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::atomic<unsigned> s_filesRead;
// One text of each further string file the pictures show: a text decoded from a file means the rest of it decode at
// once, so the picture waits for all of them.
const TextStringId kFileTexts[] = {40923, 52000, 57898};

bool TextsRead() {
    return s_stringsRead && s_filesRead == std::size(kFileTexts);
}

FrameId s_credits;
uint32_t s_started; // the context's tick when the credits opened, 0 before
std::atomic<bool> s_held;

void OpenCredits() {
    s_credits = FrameCreate(0, s_scene->style, 3, CreditsProc, 0, nullptr);
    FrameSetRect(s_credits, {100, 40}, {560, 460});
    FrameSendMsg(s_credits, CREDITS_MSG_FILL, (void*)(uintptr_t)2, nullptr);
}

// Opens the rolling credits once the texts are read, and holds them still at their chosen age.
unsigned HoldProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMsg(hdr->frameId, FRAME_MSG_UPDATE);
    if (hdr->msgId == FRAME_MSG_UPDATE && !s_started && TextsRead()) {
        OpenCredits();
        s_started = TimeGetMs();
    } else if (hdr->msgId == FRAME_MSG_UPDATE && s_started && TimeGetMs() - s_started >= HOLD_MS) {
        FrameUnregisterMsg(s_credits, FRAME_MSG_UPDATE); // where the credits scroll
        FrameUnregisterMsg(hdr->frameId, FRAME_MSG_UPDATE);
        s_held = true;
    }
    return FrameDefProc(hdr, data, result);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    for (TextStringId id : kFileTexts)
        TextDecode(
            TextEncodeId(id), [](void*, const char16_t*) { ++s_filesRead; }, nullptr);
    if (s_scene->style & CREDITS_STYLE_DIALOG)
        OpenCredits();
    else
        FrameCreate(0, 0, 4, HoldProc, 0, nullptr);
}

void Run(const std::string& display, const Scene& scene) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    s_scene = &scene;
    ContentArchive archive;
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // The chapter names of the list, as the interface's texts give them.
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_PROFESSIONS, UI_TEXTS_CHAR_SELECT});
    // Chapter 2's first category and the ones after it.
    const std::pair<TextStringId, const char16_t*> kTexts[] = {
        {52000, u"Team"},
        {52001, u"Makers of the world"},
        {52002, u"Ava Lind;Bram Oak"},
        {52003, u"Cora;Dov;Eli;Fenn;Gus"},
        {52010, u"Art"},
        {52011, u"Pictures and models"},
        {52012, u"Hale Moss"},
        {52013, u"Ivo;Jun;Kit"},
    };
    for (auto [id, text] : kTexts)
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    if (scene.style & CREDITS_STYLE_DIALOG) {
        WindowProbeX11::StepUntil(TextsRead);
    } else {
        // The test's clock until the credits hold still; the real one after, for the reads.
        uint32_t now = TimeGetMsReal();
        if (!WaitUntil([&] {
                now += STEP_MS;
                EventScheduler(now, FrameInput::TEST_WORKER);
                return (bool)s_held;
            }))
            _exit(4);
    }
    WindowProbeX11::Picture picture = WindowProbeX11::Steady(true);
    picture = WindowProbeX11::Agreed(picture, 3);
    const WindowProbeX11::Shot shots[] = {{scene.name, 50, 20, 280, 230}};
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, shots);
}

class CreditsX11 : public testing::TestWithParam<Scene> {};

TEST_P(CreditsX11, SceneUnderXvfb) {
    XvfbRunChild("VANDREL_CREDITS_XVFB",
                 [](const std::string& display) { credits_x11_test::Run(display, GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(Credits, CreditsX11, testing::ValuesIn(kScenes),
                         [](const testing::TestParamInfo<Scene>& info) { return std::string(info.param.name); });

} // namespace credits_x11_test
