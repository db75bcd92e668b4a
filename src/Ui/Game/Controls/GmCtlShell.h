// What the controls that read game state need of the game UI shell and the in-game view, which lie above them:
// the district counts, the text language and the preference values, the shell's icon cache among them, which the
// start-up lends (IGmCtlShell); and the shell's links, which ask the root frame to open an address and so need
// nothing above the frame system.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTexture.h"

enum : unsigned {
    DISTRICT_COUNTS_NONE = 0,
    DISTRICT_COUNTS_FRESH = 1,
    DISTRICT_COUNTS_STALE = 2, // answered more than 31 seconds ago
};

// What these controls ask of the shell and the in-game view above them, lent by the start-up.
class IGmCtlShell {
public:
    virtual unsigned GetDistrictCountsStatus(unsigned mission, int territory) = 0;
    virtual unsigned GetDistrictCounts(unsigned mission, int territory, int language) = 0;
    virtual void QueryDistrictCounts(unsigned mission, int territory) = 0; // answered with UI_MSG_DISTRICT_COUNTS
    virtual uint32_t GetPrefValue(unsigned pref) = 0;
    virtual unsigned LanguageGet(unsigned use) = 0; // 0: the text language
    // A composite item's geometry file for the controlled player.
    virtual uint32_t GetItemGeometry(uint32_t compositeId) = 0;
    // A skill's icon file (the shell's choice among its icons).
    virtual uint32_t GetSkillIconFile(uint32_t skill) = 0;
    // The in-game view's tooltip of an item image: its flags, item (0: none), kind (GM_CTL_ITEM_TYPE_) and bag slot
    // (-1: none).
    virtual void ItemImageUpdateTooltip(FrameId image, uint32_t flags, uint32_t itemId, unsigned kind, int bagSlot) = 0;
    // New references to the icons of an item, a PvP item (by icon variant) and a PvP unlock.
    virtual HGrTexture GetItemIcon(uint32_t itemId) = 0;
    virtual HGrTexture GetPvpItemIcon(unsigned pvpItemId, unsigned variant) = 0;
    virtual HGrTexture GetPvpUnlockIcon(unsigned unlockId) = 0;
    // The inventory holding an agent's equipment (the player's or a hero's), 0 when none is known.
    virtual uint32_t GetAgentEquipment(uint32_t agent) = 0;

protected:
    ~IGmCtlShell() = default;
};
void GmCtlShellSet(IGmCtlShell* shell);

unsigned DistrictCountsGetStatus(unsigned mission, int territory);
unsigned DistrictCountsGet(unsigned mission, int territory, int language);
void DistrictCountsQuery(unsigned mission, int territory);
uint32_t GmCtlShellPrefGetValue(unsigned pref);
unsigned GmCtlShellLanguageGet(unsigned use); // 0: the text language
uint32_t GmCtlShellGetItemGeometry(uint32_t compositeId);
// Also called UiGetSkillIconFileId.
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
// Also called UiUrlIsWiki.
bool UiIsWikiUrl(const char* url);
