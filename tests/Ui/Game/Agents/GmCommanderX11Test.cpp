// The hero and pet commanders drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the
// player's hero above its pet, each window's portrait the doll content's figure, which every character's composite
// lends in place of composite content. Each mode button and action state has its own colour, a checked mode a
// lighter one; the bars' fills are bright on their left columns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelMaterial.h"
#include "Pref/Pref.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Agents/GmAgentCommander.h"
#include "Ui/Game/Agents/GmPetCommander.h"
#include "Ui/Game/Character/DollContent.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_commander_x11_test {

constexpr unsigned WIDTH = 320, HEIGHT = 240;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 16;
constexpr uint32_t PLAYER = 5, HERO_PLAYER = 6, PET_PLAYER = 7, HERO = 1;
constexpr AgentId PLAYER_AGENT = 12, HERO_AGENT = 20, PET_AGENT = 30;

const WindowProbeX11::Shot kShots[] = {{"CommandersWithDolls", 0, 0, WIDTH, HEIGHT}};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;

struct NoMap : CAvServicesDouble {
} s_noMap;

HModel LentFigure(uint32_t, uint32_t, uint32_t, float* scale) {
    *scale = 1;
    return ModelCreate(ModelFixtureWriter::Name(doll_content::FIGURE_FILE).c_str(), {0, 0, 0}, 0, nullptr);
}

// Applies what the character client told the agent views, as the game's frame does.
unsigned ViewUpdateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER_DONE);
    if (hdr->msgId == FRAME_MSG_RENDER_DONE) AvUpdate(0.016f);
    return FrameDefProc(hdr, data, result);
}

void Character(uint32_t player, AgentId agent, const char16_t* name) {
    CharCliPlayerSet(player, agent, CharClassData{}, name);
    IAgent::CreateFields fields = AgTestKit::Standing(agent, CHAR_AGENT_DEF, 120, 100);
    fields.defData = 0x30000000 | player;
    if (!s_kit->Create(fields)) _exit(3);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    ModelForceSyncTextures(true); // drawn in full at once, not faded in as its textures arrive
    PrefInitialize();
    IAgentView::AvSetServicesForTest(&s_noMap);
    AvInit();
    GmContextCreate();
    CompositeSetModelSourceForTest(LentFigure);
    FrameCreate(0, 0, 0x7FFE, ViewUpdateProc, 0, nullptr);
    WindowProbeX11::ControlledPlayer(&s_kit, PLAYER, PLAYER_AGENT, u"Player");
    Character(HERO_PLAYER, HERO_AGENT, u"Hero");
    Character(PET_PLAYER, PET_AGENT, u"Pet");
    s_kit->Deliver();
    HeroData hero = {};
    hero.hero = HERO;
    hero.level = 20;
    CharCliOnHeroDataAdd(hero, false, false);
    CharCliOnHeroActivate(HERO, HERO_AGENT, 0, 1); // the middle mode checked
    CharCliOnPetAdd(PET_AGENT, PLAYER_AGENT, u"Pet", 0, 0, 1);
    AvUpdate(0.016f);
    FrameId heroWindow = FrameCreate(0, 0, 0x200, AgentCommanderProc, 0, nullptr);
    FrameSetRect(heroWindow, {40, 420}, {400, 120});
    FrameSendMsg(heroWindow, GM_AGENT_COMMANDER_MSG_SHOW_AGENT, (void*)(uintptr_t)HERO_AGENT, nullptr);
    const GmPetCommanderParam pet = {PET_AGENT};
    FrameId petWindow = FrameCreate(0, 0, 0x201, PetCommanderProc, (uintptr_t)&pet, nullptr);
    FrameSetRect(petWindow, {40, 200}, {400, 120});
}

void Run(const std::string& display) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ModelFixtureWriter content; // the default archive
    doll_content::DollWriteFigure(content);
    WindowProbeWriteArt(265563, {128, 64}, {32, 32},
                        {0xFF602020, 0xFFC04040, 0xFF206020, 0xFF40C040, 0xFF202060, 0xFF4040C0});
    WindowProbeWriteArt(265564, {128, 32}, {32, 32}, {0xFF806020, 0xFF208060, 0xFF602080, 0xFF808080});
    WindowProbeWriteArt(283999, {128, 64}, {32, 32},
                        {0xFF606020, 0xFFC0C040, 0xFF206060, 0xFF40C0C0, 0xFF602060, 0xFFC040C0});
    const uint32_t bright[10] = {0xFFC03030, 0xFF30C030, 0xFF3030C0, 0xFFC0C030, 0xFF30C0C0,
                                 0xFFC030C0, 0xFFC08030, 0xFF80C030, 0xFF3080C0, 0xFFC0C0C0};
    const uint32_t fills[10] = {205426, 205427, 205428, 205429, 205430, 205431, 205432, 205433, 205434, 205436};
    for (unsigned i = 0; i < 10; ++i)
        ArchiveWriteTga(fills[i], {16, 16}, [&](unsigned x, unsigned) { return x < 6 ? bright[i] : 0xFF202020; });
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    for (auto [id, text] : UI_TEXTS_COMMON) // the interface's own
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 5);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, kShots);
}

} // namespace gm_commander_x11_test

TEST(GmCommanderX11, HeroAndPetWithDollsUnderXvfb) {
    XvfbRunChild("VANDREL_COMMANDER_XVFB", gm_commander_x11_test::Run);
}
