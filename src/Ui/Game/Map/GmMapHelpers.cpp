/*
 * Answers the world map's questions from constant mission data combined with the character's and
 * guild client's current state, so a result can change between calls. The travel flags and the
 * port list share one test of the character's mission bits. The owner lookup stands apart, and its
 * result feeds the team colour mapping.
 */
#include "Ui/Game/Map/GmMapHelpers.h"

#include "Base/Rtl/BitArray.h"
#include "Char/Cli/CharCli.h"
#include "Guild/Cli/GuildCli.h"
#include "Mission/Cli/MissionCli.h"

namespace {

constexpr uint32_t MISSION_FLAG_HIDDEN = 0x20;
constexpr uint32_t MISSION_FLAG_PORT_REACHED = 0x10000;
constexpr uint32_t MISSION_FLAG_REPLACED = 0x8000000;
constexpr unsigned FRONTIER_WORLD = 2;

// The character's reached maps: the first of the character's mission bit arrays.
bool IsReached(MissionId mission) {
    return BitArrayTestBit(CharCliGetMissionBits(0), mission);
}

} // namespace

// A replaced mission is judged by its successor: the data, the reached bit and the quest
// comparison use the linked id. One step is followed, not a chain.
uint64_t GmMapGetTravelFlags(MissionId mission) {
    const MissionClientData* data = ConstMissionGetClientData(mission);
    if (data->flags & MISSION_FLAG_REPLACED) {
        ASSERT_TEXT(data->linkedMission != MISSIONS, "MISSIONS != testMissionData.successor");
        mission = data->linkedMission;
        data = ConstMissionGetClientData(mission);
    }
    uint64_t allowed;
    switch (data->type) {
    case 2: allowed = MAP_TRAVEL_FLAG_AREA; break;
    case 14: allowed = 0; break;
    case 17:
    case 18: allowed = MAP_TRAVEL_FLAG_TAG; break;
    default: allowed = MAP_TRAVEL_FLAG_TRAVEL | MAP_TRAVEL_FLAG_TAG | MAP_TRAVEL_FLAG_AREA; break;
    }
    uint32_t questMission = MISSIONS;
    CharCliGetActiveQuest(nullptr, nullptr, &questMission);
    bool locked = !(data->flags & MISSION_FLAG_PORT_REACHED) && !IsReached(mission);
    bool hidden = (data->flags & MISSION_FLAG_HIDDEN) || locked ||
                  ((allowed & MAP_TRAVEL_FLAG_TAG) && !data->mapX && !data->mapY);
    uint64_t flags = allowed & (MAP_TRAVEL_FLAG_TRAVEL | MAP_TRAVEL_FLAG_TAG);
    if (hidden) flags = 0;
    // The quest's map keeps its area even while hidden: an unreached one of a default type yields
    // AREA and LOCKED, whereas without the quest it yields LOCKED alone.
    if ((allowed & MAP_TRAVEL_FLAG_AREA) && (questMission == mission || !hidden)) flags |= MAP_TRAVEL_FLAG_AREA;
    if (locked) flags |= MAP_TRAVEL_FLAG_LOCKED;
    return flags;
}

void GmMapPortList(unsigned world, TArray<MissionId>* list) {
    ASSERT_TEXT(world < WORLDS, "sourceWorld < WORLDS");
    ASSERT_TEXT(list, "portList");
    list->Trunc(0);
    if (MissionCliIsObserver()) return;
    if (!CharCliIsPvpCharacter()) {
        for (unsigned chapter = CHAPTERS - 1; chapter >= 1; --chapter) {
            MissionId port = ConstMissionGetChapterData(chapter)->missions[0];
            if (port != MISSIONS && IsReached(port)) list->Add(port);
        }
        // The first chapter's port joins without a reached test, but only behind another port, so
        // a character with no later port reached gets no chapter port.
        if (list->Count()) list->Add(ConstMissionGetChapterData(0)->missions[0]);
    } else if (world != 3) {
        list->Add(ConstMissionGetChapterData(0)->missions[0]);
    }
    unsigned extraWorld = ConstMissionGetClientData(MAP_PORT_MISSION_EXTRA)->world;
    // A listed port in the extra map's world already leads there, so the extra map is left out.
    for (unsigned i = 0; i < list->Count(); ++i)
        if (ConstMissionGetClientData((*list)[i])->world == extraWorld) return;
    if (IsReached(MAP_PORT_MISSION_EXTRA)) list->Add(MAP_PORT_MISSION_EXTRA);
}

unsigned GmMapGetLocationOwner(MissionId mission) {
    const MissionClientData* data = ConstMissionGetClientData(mission);
    if (data->world != FRONTIER_WORLD) return MAP_OWNER_NONE;
    if (data->mapKindB != MAP_OWNER_NONE) return data->mapKindB;
    if (!data->specialIndex) return MAP_OWNER_NONE;
    // With a map value of 5, a special index of 6 gives owner 1 and an index of 5 gives owner 0.
    return GuildCliGetMapValue() < data->specialIndex ? 1 : 0;
}

unsigned GmMapOwnerToTeamColor(unsigned owner) {
    return owner == 0 ? 1 : owner == 1 ? 2 : 5;
}
