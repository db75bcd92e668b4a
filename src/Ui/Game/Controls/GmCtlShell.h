// What the controls that read game state need of the game UI shell and the in-game view: the district counts,
// the item icons, the text language, opening links, the text tooltip, the preference values and the item
// tooltip.
// FIXME: the UI shell and the in-game view are not built yet. Until they land the shell hands its answers over
// at start-up (GmCtlShellSetProcs); without them no district counts are known (a query is only recorded), an
// icon is the texture of the item's own file, the language is 0, preference values read 0, links are handed to the
// URL service, and the item tooltip is a text tooltip of the item's id.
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
};
// Any member may be null; null procs restore the defaults.
void GmCtlShellSetProcs(const GmCtlShellProcs* procs);

unsigned DistrictCountsGetStatus(unsigned mission, int territory);
unsigned DistrictCountsGet(unsigned mission, int territory, int language);
void DistrictCountsQuery(unsigned mission, int territory);
uint32_t GmCtlShellPrefGetValue(unsigned pref);
unsigned UiLanguageGet(unsigned use); // 0: the text language
uint32_t GmCtlShellGetItemGeometry(uint32_t compositeId);

// New references to an icon texture: an item's, a PvP item's (by icon variant) and a PvP unlock's.
HGrTexture UiIconGetItemIcon(uint32_t itemId);
HGrTexture UiIconGetPvpItemIcon(unsigned pvpItemId, unsigned variant);
HGrTexture UiIconGetPvpUnlockIcon(unsigned unlockId);

void UiOpenUrl(unsigned urlId);        // a valid URL id
void UiOpenUrlString(const char* url); // an 8-bit address, not empty
bool UiUrlIsWiki(const char* url);
// A tooltip showing a coded text (its create parameter).
unsigned UiTipTextProc(const FrameMsgHdr* hdr, void* data, void* result);
