// The start menu's items: which are listed and which may be chosen on this map, for this player and platform.
#pragma once

constexpr unsigned START_MENU_ITEMS = 17;

bool GmStartMenuIsItemShown(unsigned item);
bool GmStartMenuIsItemEnabled(unsigned item);
// Shown and enabled; the party search (item 14) also needs the player in a party.
bool GmStartMenuIsItemAvailable(unsigned item);
