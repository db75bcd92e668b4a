// Entry points of the in-game UI for the shell, the options and the other window groups, which do not know the
// in-game view.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMatrix.h"

constexpr uint32_t GM_API_TEXT_NONE = 100298;

// Seconds a text stays to be read: 1 + 0.075 per character.
float GmApiTextReadTime(const char16_t* text);
// The name of an item type under its item flag word; GM_API_TEXT_NONE when the type has none.
uint32_t GmApiItemTypeTextId(unsigned type, uint32_t itemFlags);
// The tooltip an item image shows: none while dimmed or told to show none, else the item tooltip of its kind.
void GmCtlItemImageUpdateTooltip(FrameId image, uint32_t flags, uint32_t itemId, unsigned kind, int bagSlot);
// The camera's default view of a ground point from a heading (radians).
void GmApiCamProject(float x, float y, float heading, Vec3* position, Vec3* lookAt);
// Whether the player may watch an agent or a player through the camera: always while observing; else the own
// character, and while it is dead the members of the own party.
bool GmViewCanWatchAgent(uint32_t agent);
bool GmViewCanWatchPlayer(uint32_t player);
// The in-game view's size at its last layout; (0, 0) without a view.
Vec2 GmViewGetSize();
// The skill icon texture cache keeps at most this many idle textures once the game view has gone.
void GmApiSkillIconCacheTrim();
// The kind of tag a map shows on the world map and on its entry label; GM_MAP_TAG_NONE when it shows none.
constexpr unsigned GM_MAP_TAG_NONE = 10;
unsigned GmMissionGetMapTag(uint32_t mission);
