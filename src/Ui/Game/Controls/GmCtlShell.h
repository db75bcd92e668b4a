// What the controls that read game state need of the game UI shell and the in-game view, which lie above them:
// the district counts, the text language and the preference values, whose readers the shell and its later parts
// hand over at their start (GmCtlShellSetProcs), the shell's icon cache among them; and the shell's links, which ask
// the root frame to open an address and so need nothing above the frame system.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTexture.h"

enum : unsigned {
    DISTRICT_COUNTS_NONE = 0,
    DISTRICT_COUNTS_FRESH = 1,
    DISTRICT_COUNTS_STALE = 2, // answered more than 31 seconds ago
};

struct GmCtlShellProcs {
    unsigned (*districtCountsGetStatus)(unsigned mission, int territory);
    unsigned (*districtCountsGet)(unsigned mission, int territory, int language);
    void (*districtCountsQuery)(unsigned mission, int territory); // answered with UI_MSG_DISTRICT_COUNTS
    uint32_t (*prefGetValue)(unsigned pref);
    unsigned (*languageGet)(unsigned use);
    // A composite item's geometry file for the controlled player; null: the composites' own answer.
    uint32_t (*compositeGetItemGeometry)(uint32_t compositeId);
    // A skill's icon file (the shell's choice among its icons); null: its normal icon.
    uint32_t (*skillIconFile)(uint32_t skill);
    // The in-game view's tooltip of an item image: its flags, item (0: none), kind (GM_CTL_ITEM_TYPE_) and bag slot
    // (-1: none); null: no tooltip.
    void (*itemImageUpdateTooltip)(FrameId image, uint32_t flags, uint32_t itemId, unsigned kind, int bagSlot);
    // New references to the icons of an item, a PvP item (by icon variant) and a PvP unlock; null: a texture of the
    // item's own file, loaded each time.
    HGrTexture (*itemIcon)(uint32_t itemId);
    HGrTexture (*pvpItemIcon)(unsigned pvpItemId, unsigned variant);
    HGrTexture (*pvpUnlockIcon)(unsigned unlockId);
    // The inventory holding an agent's equipment (the player's or a hero's), 0 when none is known; null: the
    // player's inventory for the controlled character only.
    uint32_t (*agentEquipment)(uint32_t agent);
};
// Any member may be null; null procs restore the defaults.
void GmCtlShellSetProcs(const GmCtlShellProcs* procs);

unsigned DistrictCountsGetStatus(unsigned mission, int territory);
unsigned DistrictCountsGet(unsigned mission, int territory, int language);
void DistrictCountsQuery(unsigned mission, int territory);
uint32_t GmCtlShellPrefGetValue(unsigned pref);
unsigned GmCtlShellLanguageGet(unsigned use); // 0: the text language
uint32_t GmCtlShellGetItemGeometry(uint32_t compositeId);
uint32_t UiGetSkillIconFile(uint32_t skill);
uint32_t GmCtlShellGetAgentEquipment(uint32_t agent);
void GmCtlShellItemImageUpdateTooltip(FrameId image, uint32_t flags, uint32_t itemId, unsigned kind, int bagSlot);

HGrTexture GmCtlShellGetItemIcon(uint32_t itemId);
HGrTexture GmCtlShellGetPvpItemIcon(unsigned pvpItemId, unsigned variant);
HGrTexture GmCtlShellGetPvpUnlockIcon(unsigned unlockId);

// Each broadcasts UI_MSG_OPEN_URL with the 8-bit address: an address of the URL table (1 to 51), an 8-bit one or
// a UTF-16 one, none of them empty. The root frame opens it, after asking the player when they want to be asked.
void UiOpenUrl(unsigned urlId);
void UiOpenUrlString(const char* url);
void UiOpenUrlWide(const char16_t* url);
bool UiIsWikiUrl(const char* url);
