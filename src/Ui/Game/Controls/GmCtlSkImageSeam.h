// What the skill icon needs of the in-game item windows, which lie above it.
#pragma once
#include <cstdint>

#include "AgentView/AgentView.h"

// The equipment inventory of an agent (the player's or a hero's); 0 when it has none known.
uint32_t GmItemGetAgentEquipment(AgentId agent);
