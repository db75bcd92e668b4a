// The store drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures: the backdrop (the clear
// colour of the upgrade category, its scene model faded in over it, and the screen's textured quad with the
// category's top band, as the store draws them behind its pages), a skill pack's skill list, and the two account
// forms.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <span>

#include "Download/Download.h"
#include "Engine/Gr/GrTestGolden.h"
#include "Engine/Model/ModelFixtureWriter.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/Store/StoreLocal.h"
#include "Ui/UiTexts.h"

namespace store_x11_test {

constexpr unsigned WIDTH = 160, HEIGHT = 96;
constexpr uint32_t BACKDROP_ART = 200556;
constexpr uint32_t STATE_UPGRADE = 10;
constexpr float BAND = 105;

StoreBackdrop* s_backdrop;

// A frame that owns a backdrop and draws it as the store does in the upgrade category, settled at once.
unsigned BackdropProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        s_backdrop = new StoreBackdrop;
        StoreBackdropCreate(s_backdrop);
        StoreBackdropChoose(s_backdrop, STATE_UPGRADE, STORE_ITEM_NONE);
        for (unsigned k = 0; k < 3; ++k)
            s_backdrop->color.value[k] = s_backdrop->color.target[k];
        for (SmoothDampState& weight : s_backdrop->weights)
            weight.value = weight.target;
        break;
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (build.invalid & 1) StoreBackdropBuild(s_backdrop, false, build.width, build.height, BAND);
        break;
    }
    case FRAME_MSG_RENDER_3D: StoreBackdropRender(s_backdrop, hdr->frameId, *(const FrameMsgRender3d*)data); break;
    case FRAME_MSG_DESTROY:
        StoreBackdropDestroy(s_backdrop);
        delete s_backdrop;
        break;
    }
    return FrameDefProc(hdr, data, result);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    // The store's own style: the "Game" frame's clipping, which asks for the 3-D pass, and filling the parent.
    FrameCreate(0, FRAME_STYLE_CLIP_CHILDREN | FRAME_STYLE_FILL_PARENT, 0, BackdropProc, 0, nullptr);
}

// The five scene models: squares of 40 facing the camera, each in a colour of its own, from the model writer.
void WriteScenes(ModelFixtureWriter& content) {
    const uint32_t files[STORE_SCENES] = {193159, 193156, 296983, 272066, 200569};
    const uint32_t colors[STORE_SCENES] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF00FF, 0xFFFFFF00};
    for (unsigned i = 0; i < STORE_SCENES; ++i) {
        const uint32_t texture = 0x3B000 + i;
        content.WriteTexture(texture, colors[i]);
        FixtureModel model;
        model.texPaths = {ModelFixtureWriter::Name(texture)};
        model.geometry.layered = {FixtureLayeredMtl{}};
        FixtureGeoset square = FixtureFlatSquare();
        const float corners[4][3] = {{0, -20, -20}, {0, 20, -20}, {0, 20, 20}, {0, -20, 20}};
        const size_t stride = square.vertices.size() / square.vertexCount;
        for (unsigned v = 0; v < 4; ++v)
            memcpy(square.vertices.data() + stride * v, corners[v], sizeof corners[v]);
        model.geometry.geosets = {square};
        content.WritePacked(files[i], model);
        content.WriteExpanded(files[i], model);
    }
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ModelFixtureWriter content; // the default archive
    WriteScenes(content);
    // The backdrop's texture in eight bands of their own colours, the lowest half transparent over the clear colour:
    // the quad shows the texture's lowest fifth, the category's top band.
    WindowProbeWriteArt(
        BACKDROP_ART, {64, 64}, {64, 8},
        {0xFF3060A0, 0xFF306030, 0xFF603030, 0xFF303060, 0xFF606060, 0xFF909030, 0xFFA06030, 0x80FFFFFF});
    DownloadSetEnabled(false);
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Steady();
    GrTestExpectGolden(UI_GOLDEN_DIR, "StoreBackdrop", picture.pixels, WIDTH, HEIGHT);
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

namespace pages {

constexpr unsigned WIDTH = 512, HEIGHT = 384;                 // half the least layout size
constexpr float PAGE_WIDTH = 700, PAGE_HEIGHT = 520;          // in layout units, inside the window
constexpr unsigned STRINGS_PER_FILE = 8192, STRING_FILES = 8; // ids below 65536

// The skill pack's skill names; the interface's texts give the rest.
const std::pair<TextStringId, const char16_t*> kSkillNames[] = {
    {48400, u"Zeal"},   {48401, u"Aegis"}, {48404, u"Mend"},  {48405, u"Echo"}, {48406, u"Delta"},
    {48407, u"Charge"}, {48408, u"Bolt"},  {48409, u"Arrow"}, {48410, u"Gust"},
};

CStringFiles* s_strings;
FrameId (*s_build)(FrameId parent);

// The skill icons in colours of their own, the overlays' frame cell, the divider, the error line's icons and the
// skins the forms' controls draw.
void WriteContent() {
    const uint32_t colors[] = {0xFFC04040, 0xFF40C040, 0xFF4040C0, 0xFFC0C040, 0xFFC040C0, 0xFF40C0C0};
    for (uint32_t skill = 3400; skill <= 3410; ++skill)
        WindowProbeWriteArt(1500000 + skill, {64, 64}, {64, 64}, {colors[skill % 6]});
    WindowProbeWriteArt(104946, {256, 128}, {56, 56}, {0x00000000, 0x00000000, 0x80FFD700, 0x00000000});
    WindowProbeWriteArt(200559, {16, 16}, {16, 16}, {0xFFB09060});
    WindowProbeWriteArt(157942, {128, 128}, {64, 64}, {0xFF808080, 0xFF40C040, 0xFF808080, 0xFFC04040});
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    WindowProbeX11::UpdateTextsEachFrame();
    TextSetDownloadFunc([](uint32_t) {}, STRINGS_PER_FILE);
    TextSetLanguageFiles(0, STRING_FILES, s_strings->Names());
    FrameId frame = s_build(0);
    FrameSetRect(frame, {0, 0}, {PAGE_WIDTH, PAGE_HEIGHT});
}

void Run(const std::string& display, FrameId (*build)(FrameId), const char* golden) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_PROFESSIONS, UI_TEXTS_STORE});
    for (auto [id, text] : kSkillNames)
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    s_build = build;
    DownloadSetEnabled(false);
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    // The names decode over the first frames; each group fills its rows once its last name is in. A control that
    // draws before the rows above it are in (the rule icons, a group's divider) would stay behind where it was first
    // drawn, so the settled scene is drawn again from a black window.
    WindowProbeX11::Agreed(WindowProbeX11::Steady(), 2);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 2);
    GrTestExpectGolden(UI_GOLDEN_DIR, golden, picture.pixels, WIDTH, HEIGHT);
    if (testing::Test::HasFailure()) _exit(5);
    _exit(0);
}

FrameId SkillList(FrameId parent) {
    FrameId list = FrameCreate(parent, 0x300, 0, StoreSkillListProc, 0, nullptr);
    StoreSkillCounts counts = {};
    FrameSendMsg(list, STORE_SKILLS_MSG_SHOW, (void*)27, &counts);
    return list;
}

FrameId CreateLogin(FrameId parent) {
    return FrameCreate(parent, 0x300, 0, StoreCreateLoginProc, 0, nullptr);
}

} // namespace pages

} // namespace store_x11_test

TEST(StoreX11, BackdropUnderXvfb) {
    XvfbRunChild("VANDREL_STORE_XVFB", store_x11_test::Run);
}

TEST(StoreX11, SkillListUnderXvfb) {
    XvfbRunChild("VANDREL_STORE_SKILLS_XVFB", [](const std::string& display) {
        store_x11_test::pages::Run(display, store_x11_test::pages::SkillList, "StoreSkillList");
    });
}

TEST(StoreX11, CreateLoginUnderXvfb) {
    XvfbRunChild("VANDREL_STORE_LOGIN_XVFB", [](const std::string& display) {
        store_x11_test::pages::Run(display, store_x11_test::pages::CreateLogin, "StoreCreateLogin");
    });
}
