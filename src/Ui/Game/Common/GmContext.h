// The in-game UI context: what the in-game windows remember while the UI lives but no single window owns. It lives
// with the shell's UI context (created, reset at each new UI context identity, destroyed with it) and starts,
// resets and ends the sub-contexts of the window groups: tournaments, guild, help guide, observe, persons. UI
// thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr unsigned DLG_AGENT_COMMANDERS = 7;
constexpr unsigned GM_CONTEXT_HERO_COMMANDER_ROOM = 7;
constexpr unsigned GM_CONTEXT_HERO_COMMANDER_GROWTH = 21;
constexpr unsigned GM_CONTEXT_SEARCH_TEXT_GROWTH = 128;
constexpr uint32_t GM_CONTEXT_BATTLE_GUIDE_START = 11;

struct GmContextHeroCommander {
    uint32_t state;     // -1 when made
    uint32_t slotIndex; // below DLG_AGENT_COMMANDERS
    uint32_t heroId;    // the sort key
};

struct GmContext {
    uint32_t deckBuilderPos;
    uint32_t heroDeckBuilderPos[DLG_AGENT_COMMANDERS];
    TArray<GmContextHeroCommander> heroCommanders;    // sorted by hero id
    uint32_t heroCommanderSlot[DLG_AGENT_COMMANDERS]; // hero id of each slot, 0 = free
    float mapWindowZoom;
    uint32_t battleGuideSelection;
    // The battle guide's search texts, each ending in a 0: maps of mission type 15, then outposts of type 4.
    TArray<char16_t> battleGuideSearchText[2];
    uint32_t partySearchTab;
};

void GmContextCreate();
void GmContextDestroy(); // nothing without a context
void GmContextReset();
GmContext* GmContextGet();
void GmContextClear(GmContext* context);
// The world map's zoom, kept within 1 .. 3.5 (not a number: 1).
void GmContextSetMapZoom(float zoom);
