// The travel rules the world map windows share: which maps show on the world map and may be travelled to, the ports
// that lead to other worlds, and which faction holds a location. They keep no state.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Const/ConstMission.h"

constexpr uint64_t MAP_TRAVEL_FLAG_TRAVEL = 1ull << 0;
constexpr uint64_t MAP_TRAVEL_FLAG_TAG = 1ull << 1;
constexpr uint64_t MAP_TRAVEL_FLAG_AREA = 1ull << 2;
constexpr uint64_t MAP_TRAVEL_FLAG_LOCKED = 1ull << 32;

// The owner of a location no faction holds, or one the frontier decides.
constexpr unsigned MAP_OWNER_NONE = 4;
// The map whose port every reached character is offered beside the chapter ports.
constexpr MissionId MAP_PORT_MISSION_EXTRA = 857;

uint64_t GmMapGetTravelFlags(MissionId mission);
// The ports a character in a world may sail to; the list is emptied first.
void GmMapPortList(unsigned world, TArray<MissionId>* list);
unsigned GmMapGetLocationOwner(MissionId mission); // 0, 1 or MAP_OWNER_NONE
unsigned GmMapOwnerToTeamColor(unsigned owner);    // a team colour id: 1, 2 or 5
