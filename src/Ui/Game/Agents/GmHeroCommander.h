// The hero commander registry: which of the seven commander windows (slots) each of the local player's heroes
// holds, and its number among them, kept in the in-game context in hero id order. A slot stays taken while its hero
// is one of the player's; a freed slot goes to the next new hero, lowest slot first. UI thread only.
#pragma once
#include <cstdint>

#include "Ui/Game/Common/GmContext.h"

// The hero's record, null when it has none.
GmContextHeroCommander* GmHeroCommanderGet(uint32_t hero);
// The hero's record; a new one takes the first free slot (all taken: fatal) with number -1.
// Also called GmHeroCommanderAdd.
GmContextHeroCommander* GmHeroCommanderAcquire(uint32_t hero);
// The acquired record numbered by the hero's place among the local player's heroes of the own party; null, with a
// log line, for a hero not among them or one beyond the seven slots.
GmContextHeroCommander* GmHeroCommanderForHero(uint32_t hero);
// The record of the next taken slot from *index on (0 to start), null after the last slot.
GmContextHeroCommander* GmHeroCommanderEnum(unsigned* index);
// Also called GmHeroCommanderAt.
GmContextHeroCommander* GmHeroCommanderGetBySlot(unsigned slot); // null above the last slot
// Follows the party: records of heroes that left go, the others are numbered again, and each hero whose window was
// open when last seen is announced with UI_MSG_HERO_COMMANDER_OPEN.
void GmHeroCommanderSync();
// The hero's record goes; later numbers close up, each announced with UI_MSG_HERO_COMMANDER_RENUMBERED.
void GmHeroCommanderRemove(uint32_t hero);
// The window preference of a slot.
unsigned GmHeroCommanderSlotPref(unsigned slot);
