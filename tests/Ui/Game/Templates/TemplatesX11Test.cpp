// The template windows drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures: the load
// window with a folder, templates and the summary of the selected one, the save window, and the code window with a
// decoded template. The X window is small, so the frame system shows its least layout at half size.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "Account/Cli/AccountCli.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCliLocal.h"
#include "Engine/Agent/TestKit/AgTestKit.h"
#include "Support/ContentArchive.h"
#include "Support/TempDir.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Templates/Templates.h"
#include "Ui/Game/Templates/TemplatesList.h"
#include "Ui/Game/Templates/TemplatesStorageMenu.h"
#include "Ui/Game/WindowProbeX11.h"

namespace templates_x11_test {

constexpr unsigned WIDTH = 480, HEIGHT = 240; // half the least layout size
constexpr AgentId PLAYER_AGENT = 12;

const WindowProbeX11::Shot kShots[] = {
    {"TemplatesLoadWindow", 1, 1, 140, 209},
    {"TemplatesSaveWindow", 145, 1, 140, 209},
    {"TemplatesCodeWindow", 288, 1, 140, 141},
};

std::optional<AgTestKit> s_kit;
const AccountTemplateDataSkill kSkill = {1, 2, 3, {17, 22, 18}, {12, 8, 10}, {1, 2, 0, 3, 0, 0, 0, 0}};
TArray<char16_t> s_code;

void MakeWorld() {
    WindowProbeX11::ControlledPlayer(&s_kit, 5, PLAYER_AGENT, u"Hero");
    CharCliOnProfessions(PLAYER_AGENT, 1, 2, 0);
}

void WriteTemplates() {
    char16_t folder[MAX_PATH];
    AccountCliTemplateGetFolderPath(ACCOUNT_TEMPLATE_TYPE_SKILL, folder, MAX_PATH);
    std::filesystem::path skills(std::u16string{folder});
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    AccountCliTemplateEncodeSkill(kSkill, code);
    std::string text(code, code + StrLen(code));
    std::filesystem::create_directories(skills / "Duels");
    for (const char* name : {"Healer.txt", "Runner.txt", "Duels/First.txt"})
        std::ofstream(skills / name, std::ios::binary) << text;
    StrArrayPrintf(&s_code, u"%s", code);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFrames(WIDTH, HEIGHT);
    MakeWorld();
    WriteTemplates();
    const UiMsgTemplateLoadOpen load = {ACCOUNT_TEMPLATE_TYPE_SKILL, PLAYER_AGENT};
    FrameId loadWindow = FrameCreate(0, 0, 69, TempltLoadProc, (uintptr_t)&load, nullptr);
    FrameSetRect(loadWindow, {4, 4}, {310, 464});
    unsigned id = 0;
    while (AccountCliTemplateEnumInFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &id) &&
           StrCmp(AccountCliTemplateGetName(id), u"Healer"))
        ;
    const TemplatesListSelection selection = {id, 1};
    FrameSendMsg(FrameGetChild(loadWindow, TEMPLT_LOAD_LIST), TEMPLATES_LIST_MSG_SELECT, (void*)&selection, nullptr);

    const UiMsgTemplateSaveOpen save = {ACCOUNT_TEMPLATE_TYPE_SKILL, 0, &kSkill};
    FrameId saveWindow = FrameCreate(0, 0, 71, TempltSaveProc, (uintptr_t)&save, nullptr);
    FrameSetRect(saveWindow, {324, 4}, {310, 464});

    const UiMsgTemplateCodeOpen open = {0, ACCOUNT_TEMPLATE_TYPE_SKILL, &s_code, u"Healer"};
    FrameId codeWindow = FrameCreate(0, 0, 66, TempltCodeProc, (uintptr_t)&open, nullptr);
    FrameSetRect(codeWindow, {644, 4}, {310, 312});
}

void WriteContent() {
    // The list entries' icons (folder, "..", template), the buttons (disabled, down, up), the list's border, the edit
    // boxes, and the skill icons' frames and icon files.
    WindowProbeWriteArt(283991, {64, 16}, {16, 16}, {0xFFE0C060, 0xFF60A0E0, 0xFFC0C0C0});
    WindowProbeWriteArt(134703, {32, 32}, {8, 8}, {0xFF404040, 0xFF303030});
    WindowProbeWriteArt(134704, {32, 32}, {8, 8}, {0xFF806020, 0xFF604010});
    WindowProbeWriteArt(134705, {32, 32}, {8, 8}, {0xFF4060A0, 0xFF305080});
    WindowProbeWriteArt(134698, {32, 32}, {8, 8}, {0xFF605040, 0xFF403020});
    WindowProbeWriteArt(134696, {32, 32}, {8, 8}, {0xFF605040, 0xFF403020});
    WindowProbeWriteArt(134716, {32, 16}, {8, 8}, {0xFF207040, 0xFF105030});
    WindowProbeWriteArt(134717, {32, 16}, {8, 8}, {0xFF40A060, 0xFF308050});
    WindowProbeWriteArt(265556, {128, 128}, {32, 32}, {0xFFA08060, 0xFF8060A0});
    for (uint32_t icon : {20001u, 20002u, 20003u})
        WindowProbeWriteArt(icon, {64, 64}, {64, 64}, {0xFF000000 | icon * 2654435761u >> 8});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    CTempDir documents;
    setenv("XDG_DOCUMENTS_DIR", documents.Path(), 1);
    ContentArchive archive;
    WriteContent();
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::Steady();
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, kShots);
}

} // namespace templates_x11_test

TEST(TemplatesX11, LoadSaveAndCodeWindowsUnderXvfb) {
    XvfbRunChild("VANDREL_TEMPLATES_XVFB", templates_x11_test::Run);
}
