// The credits drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the dialog showing
// chapter 2's categories under its chapter list. The X window is small, so the frame system shows its least layout
// at half size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Credits/Credits.h"
#include "Ui/Game/WindowProbeX11.h"

namespace credits_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 18; // ids below 73728

struct Scene {
    const char* name;
    unsigned style;
};
const Scene kScenes[] = {{"CreditsDialog", CREDITS_STYLE_DIALOG}};
const Scene* s_scene;

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::atomic<unsigned> s_filesRead;
// One text of each further string file the pictures show: a text decoded from a file means the rest of it decode at
// once, so the picture waits for all of them.
const TextStringId kFileTexts[] = {40923, 52000, 57898};

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    for (TextStringId id : kFileTexts)
        TextDecode(
            TextEncodeId(id), [](void*, const char16_t*) { ++s_filesRead; }, nullptr);
    FrameId credits = FrameCreate(0, s_scene->style, 3, CreditsProc, 0, nullptr);
    FrameSetRect(credits, {100, 40}, {560, 460});
    FrameSendMsg(credits, CREDITS_MSG_FILL, (void*)(uintptr_t)2, nullptr);
}

void Run(const std::string& display, const Scene& scene) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    s_scene = &scene;
    ContentArchive archive;
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // Chapter 2's first category and the ones after it; the chapter names of the list.
    const std::pair<TextStringId, const char16_t*> kTexts[] = {
        {8, u"%str1%"},
        {52000, u"Team"},
        {52001, u"Makers of the world"},
        {52002, u"Ava Lind;Bram Oak"},
        {52003, u"Cora;Dov;Eli;Fenn;Gus"},
        {52010, u"Art"},
        {52011, u"Pictures and models"},
        {52012, u"Hale Moss"},
        {52013, u"Ivo;Jun;Kit"},
        {2154, u"First"},
        {40923, u"Second"},
        {40925, u"Third"},
        {40927, u"Fourth"},
        {57898, u"Fifth"},
    };
    for (auto [id, text] : kTexts)
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::StepUntil([] { return s_stringsRead && s_filesRead == std::size(kFileTexts); });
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
