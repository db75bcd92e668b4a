// The stylist and the mercenary roster drawn by OpenGL ES on an X server (Xvfb, Mesa llvmpipe) against golden
// pictures. Every character's composite lends the doll content's figure; the dolls' background is green, so every
// portrait and preview shows the figure in front of it. The stylist shows the pickers of profession 7 with the
// character's own choices selected; the roster two stored mercenaries and six empty slots, the first chosen. The
// friends window shows one person in each of its five groups with their headings; the dye window the player's armour
// in a dye's two colours on the doll.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "AgentView/AgentView.h"
#include "AgentView/AvForTest.h"
#include "AgentView/AvServicesDouble.h"
#include "Base/Rtl/File.h"
#include "Char/CharData.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/ConstChar.h"
#include "Engine/Event/EvtLocal.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelMaterial.h"
#include "Friend/Friend.h"
#include "Friend/FriendEvents.h"
#include "Mission/Cli/MissionCliLocal.h"
#include "Net/Cli/NetGameClient.h"
#include "Pref/Pref.h"
#include "Support/StringFile.h"
#include "Support/Xvfb.h"
#include "Ui/Game/Agents/GmMercenary.h"
#include "Ui/Game/Character/DollContent.h"
#include "Ui/Game/Character/GmHairStyle.h"
#include "Ui/Game/Items/GmDye.h"
#include "Ui/Game/Social/GmFriendsList.h"
#include "Ui/Game/WindowProbeX11.h"
#include "Ui/UiTexts.h"

namespace gm_social_x11_test {

constexpr unsigned WIDTH = 600, HEIGHT = 500;
constexpr unsigned STRINGS_PER_FILE = 4096, STRING_FILES = 16;
constexpr uint32_t PLAYER = 5;
constexpr AgentId PLAYER_AGENT = 12;

CStringFiles* s_strings;
std::atomic<bool> s_stringsRead, s_highTextsRead; // the first string file; the one of the highest texts
std::optional<AgTestKit> s_kit;
HComposite s_player;
FrameProc s_window;

struct NoMap : CAvServicesDouble {
} s_noMap;

HModel LentFigure(uint32_t, uint32_t, uint32_t, float* scale) {
    *scale = 1;
    return ModelCreate(ModelFixtureWriter::Name(doll_content::FIGURE_FILE).c_str(), {0, 0, 0}, 0, nullptr);
}

uint32_t Look(unsigned profession, unsigned face, unsigned color, unsigned style) {
    return CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, profession) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_FACE, face) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_HAIR_COLOR, color) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_HAIRSTYLE, style);
}

void StoreMercenary(unsigned slot, const char16_t* name) {
    HeroData hero = {};
    hero.hero = ConstCharGetHeroId(slot);
    hero.level = 20;
    hero.composite = Look(7, 1, 2, 3);
    StrCopy(hero.name, name, arrsize(hero.name));
    CharCliOnHeroDataAdd(hero, false, true);
}

// An event of the network client as the authentication connection posts it: the header, then the record.
template <typename T> void Post(unsigned kind, const T& record) {
    uint8_t payload[EVENT_MSG_HEADER_BYTES + sizeof record] = {};
    const uint32_t words[2] = {kind, (uint32_t)sizeof record};
    memcpy(payload, &words[0], 4);
    memcpy(payload + 4 + sizeof(void*), &words[1], 4);
    memcpy(payload + EVENT_MSG_HEADER_BYTES, &record, sizeof record);
    EventDispatchPost(EventContextGetActive(), EVENT_MSG, sizeof payload, payload, false, false);
}

// One person in each of the five groups: a friend online, one offline, an ignored player, a party and a trade
// partner; the online friend with a character name of its own.
void FillFriends() {
    Post(NET_EVENT_SESSION, uint32_t{1});
    Post(NET_EVENT_FRIEND, FriendEventUpdate(0, 1, 1, u"Pal", u"Pal Char"));
    Post(NET_EVENT_PLAYER_NOTICE, FriendEventNotice(2, 1, u"Pal", u"Pal Char"));
    Post(NET_EVENT_FRIEND, FriendEventUpdate(0, 1, 2, u"Buddy", u"Buddy"));
    Post(NET_EVENT_FRIEND, FriendEventUpdate(0, 2, 3, u"Grump", u"Grump"));
    // Party and trade partners are the client's own, never the server's.
    FriendAdd(u"Mate", u"Mate", 3);
    FriendAdd(u"Trader", u"Trader", 4);
}

// The player's chest armour and a dye of colours 3 and 5 in his pack; the dye window previews the armour in them.
constexpr uint32_t INV = 1, PACK = 5, EQUIP = 6, PACK_ITEM = 40, ARMOR = 41, DYE = 42, ICON_FILE = 0x100;
GmDyeCreate s_dye = {DYE, ARMOR};

void FillDyeItems() {
    constexpr unsigned TYPE_ARMOR = 7, TYPE_DYE = 10, CHEST = 2;
    ItemCliInventoryCreate(INV, false);
    WindowProbeX11::Item(PACK_ITEM, ITEM_TYPE_BAG, ICON_FILE);
    WindowProbeX11::Item(ARMOR, TYPE_ARMOR, ICON_FILE);
    const ItemCliSummary summary = {DYE, ICON_FILE, (uint8_t)TYPE_DYE, 0, 0, 0, 0, 0, 10};
    const uint32_t code[] = {(uint32_t)ITEM_MOD_DYE << 20 | 0x53};
    bool existed;
    if (!ItemCliItemSet(summary, &existed) || !ItemCliItemSetDetail(DYE, 77, 1, TextEncodeId(500), 1, code)) _exit(3);
    WindowProbeX11::Put(INV, DYE, WindowProbeX11::Bag(INV, ITEM_BAG_KIND_BASIC, 0, PACK, 4, PACK_ITEM), 0);
    WindowProbeX11::Put(INV, ARMOR,
                        WindowProbeX11::Bag(INV, ITEM_BAG_KIND_EQUIP, ITEM_BAG_SLOTS, EQUIP, ITEM_EQUIP_SLOTS), CHEST);
}

void OnCreate(const EventHdr*, const void*) {
    WindowProbeX11::StartFramesWithStrings(WIDTH, HEIGHT, STRING_FILES, s_strings->Names(), &s_stringsRead);
    TextDecode(
        TextEncodeId(59771), [](void*, const char16_t*) { s_highTextsRead = true; }, nullptr);
    ModelForceSyncTextures(true); // drawn in full at once, not faded in as its textures arrive
    PrefInitialize();
    IAgentView::AvSetServicesForTest(&s_noMap);
    AvInit();
    CompositeSetModelSourceForTest(LentFigure);
    WindowProbeX11::ControlledPlayer(&s_kit, PLAYER, PLAYER_AGENT, u"Player");
    s_kit->Deliver();
    MissionCliContextGet()->playerId = PLAYER;
    s_player = CompositeCreatePlayer(0, 0, Look(7, 2, 3, 1), {0, 0, 0}, nullptr, nullptr);
    CompositeSetCurrent(s_player);
    StoreMercenary(0, u"Bob Smith");
    StoreMercenary(2, u"Ann Lee");
    if (s_window == FriendsProc) FriendInit();
    if (s_window == DyeProc) FillDyeItems();
    FrameId window = FrameCreate(0, 0, 0x200, s_window, s_window == DyeProc ? (uintptr_t)&s_dye : 0, nullptr);
    FrameSetRect(window, {0, 0}, {(float)WIDTH, (float)HEIGHT});
    if (s_window == FriendsProc) FillFriends();
}

void Run(const std::string& display, FrameProc window, const char* golden) {
    alarm(120);
    setenv("DISPLAY", display.c_str(), 1);
    ModelFixtureWriter content; // the default archive
    doll_content::DollWriteFigure(content);
    for (const char16_t* name : {u"\xE12C\x0101", u"\xE12D\x0101"})
        content.WriteTexture(FileIdFromPath(name), 0xFF20A020);
    if (window == DyeProc) WindowProbeX11::WriteItemArt(ICON_FILE);
    CStringFiles strings(STRINGS_PER_FILE, STRING_FILES);
    strings.Set(8, u"%str1%");
    strings.Set(4, u"%num1%");
    strings.Set(2729, u"%str1%"); // the character client's coded player name
    if (window == FriendsProc)
        for (auto [id, text] : UI_TEXTS_FRIENDS) // the interface's own
            strings.Set(id, text);
    strings.WriteAll();
    s_strings = &strings;
    s_window = window;
    CharCliRegister();
    EventContextCreate(OnCreate, 0, nullptr, nullptr);
    WindowProbeX11::SteadyOnce(s_stringsRead);
    WindowProbeX11::SteadyOnce(s_highTextsRead);
    WindowProbeX11::Picture picture = WindowProbeX11::Agreed(WindowProbeX11::Steady(true), 5);
    const WindowProbeX11::Shot shots[] = {{golden, 0, 0, WIDTH, HEIGHT}};
    WindowProbeX11::ExpectGoldens(UI_GOLDEN_DIR "/../Windows/Golden", picture, shots);
}

} // namespace gm_social_x11_test

TEST(GmSocialX11, StylistPickersUnderXvfb) {
    XvfbRunChild("VANDREL_STYLIST_XVFB",
                 [](const std::string& display) { gm_social_x11_test::Run(display, HairStyleProc, "Stylist"); });
}

TEST(GmSocialX11, MercenaryRosterWithADollUnderXvfb) {
    XvfbRunChild("VANDREL_MERCENARY_XVFB", [](const std::string& display) {
        gm_social_x11_test::Run(display, MercenaryRosterProc, "MercenaryRoster");
    });
}

TEST(GmSocialX11, DyePreviewUnderXvfb) {
    XvfbRunChild("VANDREL_DYE_XVFB",
                 [](const std::string& display) { gm_social_x11_test::Run(display, DyeProc, "Dye"); });
}

TEST(GmSocialX11, FriendsInFiveGroupsUnderXvfb) {
    XvfbRunChild("VANDREL_FRIENDS_XVFB",
                 [](const std::string& display) { gm_social_x11_test::Run(display, FriendsProc, "Friends"); });
}
