// What the controls that read game state need of the game UI shell and the in-game view: the district counts,
// the item icons, the text language, opening links, the text tooltip, the preference values and the item
// tooltip, and the live tooltips of the windows.
// FIXME: the UI shell and the in-game view are not built yet. Until they land the start-up hands its answers over
// (GmCtlShellSetProcs); without them no district counts are known (a query is only recorded), an icon is the
// texture of the item's own file, the language is 0, preference values read 0 and are not stored, links are
// recorded in the call log and handed to the URL service, the item tooltip is a text tooltip of the item's id, and
// a live tooltip is a mark-up text of its content object.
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
// The preference writers, handed over the same way.
struct GmCtlShellPrefWriters {
    void (*setValue)(unsigned pref, uint32_t value);
    void (*setFlag)(unsigned pref, uint32_t value);
};
void GmCtlShellSetPrefWriters(const GmCtlShellPrefWriters* writers);

unsigned DistrictCountsGetStatus(unsigned mission, int territory);
unsigned DistrictCountsGet(unsigned mission, int territory, int language);
void DistrictCountsQuery(unsigned mission, int territory);
uint32_t GmCtlShellPrefGetValue(unsigned pref);
void GmCtlShellPrefSetValue(unsigned pref, uint32_t value);
void GmCtlShellPrefSetFlag(unsigned pref, uint32_t value);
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
// A tooltip whose text follows the game: its create parameter is a UiTipFactory, whose proc makes the content
// object once the tooltip shows; the object is deleted with the tooltip.
class CUiTip {
public:
    virtual ~CUiTip() = default;
    virtual const CodedString* GetTipText() = 0;
    // Whether a UI message the tooltip hears changes the text.
    virtual bool Matches(unsigned msgId, const void* data) = 0;
    // The UI messages the tooltip listens to.
    virtual void AddMsgs(TArray<unsigned>* msgIds) = 0;
};
struct UiTipFactory {
    CUiTip* (*proc)(uintptr_t param);
    uintptr_t param;
};
unsigned UiTipFactoryProc(const FrameMsgHdr* hdr, void* data, void* result);
