/*
 * Answers whether a start menu item is listed, may be chosen, or both, from the current mission,
 * player and platform. Each item's conditions are bits in one constant table; one test reads the
 * bits that hide an item, another those that disable it, and the last function needs both to pass.
 * No answer is kept here: the mission, party and platform modules are asked at each call, so a
 * caller must ask again after a map change.
 */
#include "Ui/Game/GmStartMenu.h"

#include <cstdint>

#include "Base/Rtl/Error.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/Linux/GcPlatform.h"
#include "Party/Cli/PartyCli.h"

namespace {

// Each set bit is one condition; failing it hides or disables the item.
enum : uint32_t {
    NEED_FLAG2 = 0x1,
    NEED_FLAG2_OR_GM = 0x2,
    NEED_NOT_PVP_MISSION = 0x4,
    NEED_NOT_CHAPTER5_GAME = 0x8,
    NEED_GAME_MAP = 0x10,
    NEED_PLAYER_ENABLED = 0x40,
    NEED_PLAYER_SHOWN = 0x80,
    NEED_OBSERVER = 0x100,
    NEED_OUTPOST_SHOWN = 0x200,
    NEED_OUTPOST_ENABLED = 0x400,
    NEED_NOT_KIND_MARKS = 0x800,
    NEED_PARTY_SEARCH = 0x1000,
    NEED_SCORE = 0x2000,
    NEED_NOT_STEAM_DECK = 0x4000,
};

// Indexed by item number, so entries must keep their place. Item 0 holds 0x4048, which is 0x4000 +
// 0x40 + 0x8: it is hidden on a Steam Deck, and disabled for an observer or in a game on a chapter
// 5 map. Item 3 holds 0 and passes both tests.
constexpr uint32_t ITEM_FLAGS[START_MENU_ITEMS] = {0x4048, 0x0048, 0x0040, 0, 0,      0,      0,      0x0048, 0,
                                                   0x0004, 0x0480, 0x0100, 0, 0x0010, 0x1200, 0x0040, 0x2000};
constexpr unsigned ITEM_PARTY_SEARCH = 14;
constexpr uint32_t MISSION_TYPE_PVP = 4;
constexpr uint32_t MISSION_FLAG_KIND_MARKS = 0x40000, MISSION_FLAG_PARTY_SEARCH = 0x80000;

// An index of 17 or more would read past the table, hence the assertion.
uint32_t Flags(unsigned item) {
    ASSERT_TEXT(item < START_MENU_ITEMS, "item < START_MENU_ITEMS");
    return ITEM_FLAGS[item];
}

bool GameMapOfKindMarks() {
    return MissionCliGetMap() == MISSION_MAP_GAME && (MissionCliGetMissionFlags() & MISSION_FLAG_KIND_MARKS);
}

} // namespace

bool GmStartMenuIsItemShown(unsigned item) {
    uint32_t flags = Flags(item);
    bool observer = MissionCliIsObserver();
    if ((flags & NEED_FLAG2) && !MissionCliGetPlayerFlag2()) return false;
    if ((flags & NEED_FLAG2_OR_GM) && !MissionCliGetPlayerFlag2() && !MissionCliIsGameMaster()) return false;
    if ((flags & NEED_GAME_MAP) && MissionCliGetMap() != MISSION_MAP_GAME) return false;
    if ((flags & NEED_PLAYER_SHOWN) && observer) return false;
    if ((flags & NEED_OBSERVER) && !observer) return false;
    if ((flags & NEED_OUTPOST_SHOWN) && MissionCliGetMap() != MISSION_MAP_OUTPOST) return false;
    if ((flags & NEED_NOT_STEAM_DECK) && GcPlatformIsSteamDeck()) return false;
    return true;
}

bool GmStartMenuIsItemEnabled(unsigned item) {
    uint32_t flags = Flags(item);
    if ((flags & NEED_NOT_PVP_MISSION) && MissionCliGetMissionType() == MISSION_TYPE_PVP) return false;
    if ((flags & NEED_NOT_CHAPTER5_GAME) && MissionCliGetMap() == MISSION_MAP_GAME && MissionCliIsChapter5Map())
        return false;
    if ((flags & NEED_PLAYER_ENABLED) && MissionCliIsObserver()) return false;
    if ((flags & NEED_OUTPOST_ENABLED) && MissionCliGetMap() == MISSION_MAP_OUTPOST) return false;
    if ((flags & NEED_NOT_KIND_MARKS) && GameMapOfKindMarks()) return false;
    if ((flags & NEED_PARTY_SEARCH) && !(MissionCliGetMissionFlags() & MISSION_FLAG_PARTY_SEARCH)) return false;
    // FIXME: elsewhere the score chart is enabled once the character's score table holds an entry; the character
    // client keeps the table's series but cannot tell an empty one yet.
    if ((flags & NEED_SCORE) && !GameMapOfKindMarks()) return false;
    return true;
}

bool GmStartMenuIsItemAvailable(unsigned item) {
    if (!GmStartMenuIsItemShown(item) || !GmStartMenuIsItemEnabled(item)) return false;
    // A party id of 0 counts as no party here.
    return item != ITEM_PARTY_SEARCH || PartyCliGetPlayerPartyId();
}
