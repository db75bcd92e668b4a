// The deck builder drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against a golden picture: the player's
// window in an outpost with its professions and the owned skills listed, and its hero's with the account's unlocked
// skills of the hero's professions. The X window is small, so the frame system
// shows its least layout at half size and the picture stays small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <optional>
#include <utility>

#include "Account/Cli/AccountCliLocal.h"
#include "Base/Rtl/ByteOrder.h"
#include "Char/Cli/CharCliLocal.h"
#include "Const/ConstChar.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Skills/GmCtlSkList.h"
#include "Ui/Game/Skills/GmDeckBuilder.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_deck_builder_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 21; // ids below 86016
constexpr uint32_t ME = 5, OUTPOST = 2;
constexpr AgentId PLAYER = 12;
constexpr TextStringId TEXT_LITERAL = 8;
constexpr unsigned PREF_FLAG_SKILL_LIST = 12; // the list rather than the bar's text
const SkillId kOwned[] = {1, 2, 3, 5, 13, 22, 29};

constexpr AgentId HERO = 13;
constexpr uint32_t HERO_ID = 1;
const SkillId kUnlocked[] = {1, 2, 3, 5, 6, 8, 13, 14, 21, 22, 29}; // 14, 21 and 22 listed
constexpr unsigned CMSG_SKILL_UNLOCKED = 28;

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;
AgentId s_agent = PLAYER; // the window opens for the player or its hero

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    PrefSetFlag(PREF_FLAG_SKILL_LIST, 1);
    // By profession, as the attribute groups start closed in the deck builder.
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, SKILL_LIST_SORT_PROFESSION);
    MissionCliContext* c = MissionCliContextGet();
    c->missionId = OUTPOST;
    c->mapKind = MISSION_MAP_OUTPOST;
    c->playerId = ME;
    WindowProbeX11::ControlledPlayer(&s_kit, ME, PLAYER, u"Aria Vell");
    CharCliOnProfessions(PLAYER, 1, 2, 0);
    uint32_t owned[2] = {};
    for (SkillId skill : kOwned)
        owned[skill / 32] |= 1u << skill % 32;
    CharCliOnSkillsOwned((unsigned)std::size(owned), owned);
    // The hero of the party with the account's unlocked skills, as the server's messages bring them.
    HeroData hero = {};
    hero.hero = HERO_ID;
    hero.level = 20;
    CharCliOnHeroDataAdd(hero, false, false);
    CharCliOnHeroActivate(HERO_ID, HERO, 0, 0);
    CharCliOnProfessions(HERO, 2, 3, 0);
    for (SkillId skill : kUnlocked) {
        uint8_t record[12];
        for (unsigned i = 0; const uint32_t word : {CMSG_SKILL_UNLOCKED, (uint32_t)skill, 0u})
            WriteLe32(record + 4 * i++, word);
        CharMsgAccountSkillUnlocked(record, nullptr);
    }
    GmContextCreate(); // the in-game view's, where the list keeps its state per agent
    FrameId window = FrameCreate(0, 0, 1, DeckBuilderProc, (uintptr_t)&s_agent, nullptr);
    FrameSetRect(window, {20, 20}, {740, 490});
}

// The buttons' and drop list's skins, the skill frames and every skill's icon, each in a colour of its own.
void WriteContent() {
    WindowProbeWriteArt(134703, {32, 32}, {8, 8}, {0xFF404040, 0xFF303030});
    WindowProbeWriteArt(134704, {32, 32}, {8, 8}, {0xFF806020, 0xFF604010});
    WindowProbeWriteArt(134705, {32, 32}, {8, 8}, {0xFF4060A0, 0xFF305080});
    WindowProbeWriteArt(134713, {128, 32}, {96, 32}, {0xFF203040, 0xFF6080A0});
    WindowProbeWriteArt(300838, {128, 32}, {96, 32}, {0xFF383838, 0xFF585858});
    ArchiveWriteTga(265556, {256, 256}, [](unsigned x, unsigned y) {
        unsigned cx = x % 56, cy = y % 56;
        bool border = cx < 6 || cy < 6 || cx >= 50 || cy >= 50;
        return border && x < 224 && y < 224 ? 0xFFC0C0C0u : 0u;
    });
    for (uint32_t icon = 20001; icon <= 20034; ++icon)
        WindowProbeWriteArt(icon, {64, 64}, {64, 64}, {0xFF000000 | icon * 2654435761u >> 8});
}

void Run(const std::string& display, const char* golden) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    WriteContent();
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // The world's names, and the window's own words (the interface's).
    const std::pair<TextStringId, const char16_t*> kTexts[] = {
        {3, u"None"},
        {TEXT_LITERAL, u"%str1%"},
        {ConstHeroGetClientData(HERO_ID)->name, u"Koss the Monk Guard"},
        {2040, u"None"},
        {2041, u"Warrior"},
        {2042, u"Ranger"},
        {2043, u"Monk"},
        {2045, u"Mesmer"},
        {30042, u"Hunt"},
        {30063, u"Calm"},
        {30003, u"Flame Bolt"},
        {30006, u"Iron Will"},
        {30009, u"Long Shot"},
        {30015, u"Mind Chain"},
        {30039, u"Cleave"},
        {30066, u"Rally"},
        {30087, u"Fury"},
    };
    for (auto [id, text] : kTexts)
        strings.Set(id, text);
    for (auto [id, text] : UI_TEXTS_SKILLS)
        strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 10);
    const WindowProbeX11::Shot shots[] = {{golden, 0, 0, WIDTH, HEIGHT}};
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, shots);
}

} // namespace gm_deck_builder_x11_test

TEST(GmDeckBuilderX11, PlayerUnderXvfb) {
    XvfbRunChild("VANDREL_DECK_BUILDER_XVFB",
                 [](const std::string& display) { gm_deck_builder_x11_test::Run(display, "GmDeckBuilderPlayer"); });
}

TEST(GmDeckBuilderX11, HeroUnderXvfb) {
    XvfbRunChild("VANDREL_DECK_BUILDER_XVFB", [](const std::string& display) {
        gm_deck_builder_x11_test::s_agent = gm_deck_builder_x11_test::HERO;
        gm_deck_builder_x11_test::Run(display, "GmDeckBuilderHero");
    });
}
