// The party search window drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden pictures, one run
// per page: the parties page with adverts in two categories (one of another region hidden, the own entry grey), the
// heroes page with one hero in the party, the henchmen page. The X window is small, so the frame system shows its
// least layout at half size and the pictures stay small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <span>

#include "Base/Rtl/Str.h"
#include "Char/Cli/CharCliLocal.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/Msg.h"
#include "Party/Cli/PartyCli.h"
#include "Party/Cli/PartyCliLocal.h"
#include "Pref/Pref.h"
#include "Support/ContentArchive.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Common/GmContext.h"
#include "Ui/Game/Party/Party.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace pt_search_x11_test {

constexpr unsigned WIDTH = 396, HEIGHT = 268;                  // half the least layout size
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 26; // ids below 106496
constexpr uint32_t LANGUAGE_TERRITORY = 2, ME = 5, REGION = 2, DISTRICT = 3, OWN_SEARCH = 4, OUTPOST = 1;
constexpr AgentId MY_AGENT = 30, HENCHMAN_1 = 50, HENCHMAN_2 = 51;

const WindowProbeX11::Shot kShots[PT_SEARCH_LISTS] = {
    {"PtSearchParties", 0, 0, WIDTH, HEIGHT},
    {"PtSearchHeroes", 0, 0, WIDTH, HEIGHT},
    {"PtSearchHenchmen", 0, 0, WIDTH, HEIGHT},
};

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead;
std::optional<AgTestKit> s_kit;
unsigned s_page;

// A server message to the party client as its handler gets the record.
void Party(const void* record) {
    unsigned count = PartyCliMsgRows()->handlerCount;
    const MsgHandlerEntry* handlers = PartyCliMsgRows()->handlers;
    for (unsigned i = 0; i < count; ++i)
        if (handlers[i].msg[0] == *(const uint32_t*)record) handlers[i].dispatch(record, nullptr);
}

// An advert as message 476 carries it: id, district, region, members, additional, mode, flags, description, leader,
// professions, level, sort key.
void Advert(uint32_t id, uint32_t mode, uint32_t region, uint32_t members, const char16_t* text, const char16_t* name,
            uint32_t sortKey) {
    struct {
        uint32_t msgId, searchId, district, region, members, additional, mode, flags;
        char16_t text[32];
        char16_t name[20];
        uint32_t primary, secondary, level, sortKey;
    } ad = {476, id, DISTRICT, region, members, 0, mode, 0, {}, {}, 1 + id % 4, 2 + id % 5, 20, sortKey};
    StrCopy(ad.text, text, 32);
    StrCopy(ad.name, name, 20);
    Party(&ad);
}

void MakeWorld() {
    WindowProbeX11::ControlledPlayer(&s_kit, ME, MY_AGENT, u"Aria");
    const uint32_t own[2] = {477, OWN_SEARCH};
    Party(own);
    Advert(OWN_SEARCH, 1, REGION, 1, u"Farming", u"Aria", 0);
    Advert(6, 1, REGION, 3, u"Need healer", u"Bren Cole", 2);
    Advert(7, 1, REGION + 1, 2, u"Far away", u"Dana Eld", 1);
    Advert(8, 2, REGION, 5, u"", u"Fion Gale", 3);
    HeroData hero = {};
    const uint32_t professions[3][2] = {{1, 3}, {2, 0}, {5, 4}};
    const char16_t* names[3] = {u"Koss", u"Dunham", u"Tahlkora"};
    for (uint32_t i = 0; i < 3; ++i) {
        hero.hero = i + 1;
        hero.level = 20;
        hero.valueA = professions[i][0];
        hero.valueB = professions[i][1];
        StrCopy(hero.name, names[i], HERO_NAME_CHARS);
        CharCliOnHeroDataAdd(hero, false, true);
    }
    CharCliOnHeroActivate(2, 60, 0, 0);
    CharCliAgentSetName(HENCHMAN_1, u"Alesia");
    CharCliAgentSetName(HENCHMAN_2, u"Orion");
    for (AgentId henchman : {HENCHMAN_1, HENCHMAN_2})
        CharCliOnHenchmanAdd(henchman);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    PrefInitialize();
    MissionCliContext* c = MissionCliContextGet();
    c->missionId = OUTPOST;
    c->mapKind = MISSION_MAP_OUTPOST;
    c->playerId = ME;
    c->district = DISTRICT;
    c->districtRegion = REGION;
    NetGameClientSetTerritory(LANGUAGE_TERRITORY); // where other regions' adverts are hidden
    GmContextCreate();
    MakeWorld();
    GmContextGet()->partySearchTab = s_page;
    FrameId window = FrameCreate(0, 0, 1, PartySearchProc, 0, nullptr);
    FrameSetRect(window, {4, 4}, {780, 520});
}

void Run(const std::string& display, unsigned page) {
    s_page = page;
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ContentArchive archive;
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    // the interface's own
    UiTextsSet(strings, {UI_TEXTS_COMMON, UI_TEXTS_PARTY});
    strings.WriteAll();
    s_strings = &strings;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::Picture picture = WindowProbeX11::SteadyOnce(s_stringsRead);
    picture = WindowProbeX11::Agreed(picture, 10);
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR, picture, std::span(&kShots[page], 1));
}

} // namespace pt_search_x11_test

TEST(PtSearchX11, PartiesPageUnderXvfb) {
    XvfbRunChild("VANDREL_PT_SEARCH_XVFB",
                 [](const std::string& display) { pt_search_x11_test::Run(display, PT_SEARCH_LIST_PARTIES); });
}

TEST(PtSearchX11, HeroesPageUnderXvfb) {
    XvfbRunChild("VANDREL_PT_SEARCH_XVFB",
                 [](const std::string& display) { pt_search_x11_test::Run(display, PT_SEARCH_LIST_HEROES); });
}

TEST(PtSearchX11, HenchmenPageUnderXvfb) {
    XvfbRunChild("VANDREL_PT_SEARCH_XVFB",
                 [](const std::string& display) { pt_search_x11_test::Run(display, PT_SEARCH_LIST_HENCHMEN); });
}
