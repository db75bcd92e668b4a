// What the inventory windows ask of the item windows that have not been built yet.
#pragma once
#include <cstdint>

// Whether the player may dye the item: not itself a dye, its data allow it, and it lies in the controlled
// character's inventory.
bool GmDyeCanDyeItem(uint32_t itemId);
