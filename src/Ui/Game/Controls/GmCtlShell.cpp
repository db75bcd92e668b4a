/*
 * Forwards queries about game state to a single lent IGmCtlShell object, so GmCtlShellSet has to
 * run before any of them is called. The link functions don't use that object: they broadcast
 * UI_MSG_OPEN_URL to the frames with an 8-bit string. That string belongs to the sender, so a
 * receiver has to copy it if it needs it after the broadcast.
 */
#include "Ui/Game/Controls/GmCtlShell.h"

#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Lend.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Frame/UiMsg.h"

namespace {

constexpr unsigned URL_CHARS = 256;

// Holds the lent object for the forwarders below; they use it without checking for an absent one
// themselves.
TLend<IGmCtlShell> s_shell("IGmCtlShell");

} // namespace

void GmCtlShellSet(IGmCtlShell* shell) {
    s_shell.Set(shell);
}

unsigned DistrictCountsGetStatus(unsigned mission, int territory) {
    return s_shell->GetDistrictCountsStatus(mission, territory);
}

unsigned DistrictCountsGet(unsigned mission, int territory, int language) {
    return s_shell->GetDistrictCounts(mission, territory, language);
}

void DistrictCountsQuery(unsigned mission, int territory) {
    s_shell->QueryDistrictCounts(mission, territory);
}

uint32_t GmCtlShellPrefGetValue(unsigned pref) {
    return s_shell->GetPrefValue(pref);
}

unsigned GmCtlShellLanguageGet(unsigned use) {
    return s_shell->LanguageGet(use);
}

uint32_t GmCtlShellGetItemGeometry(uint32_t compositeId) {
    return s_shell->GetItemGeometry(compositeId);
}

uint32_t UiGetSkillIconFile(uint32_t skill) {
    return s_shell->GetSkillIconFile(skill);
}

void GmCtlShellItemImageUpdateTooltip(FrameId image, uint32_t flags, uint32_t itemId, unsigned kind, int bagSlot) {
    s_shell->ItemImageUpdateTooltip(image, flags, itemId, kind, bagSlot);
}

HGrTexture GmCtlShellGetItemIcon(uint32_t itemId) {
    return s_shell->GetItemIcon(itemId);
}

HGrTexture GmCtlShellGetPvpItemIcon(unsigned pvpItemId, unsigned variant) {
    return s_shell->GetPvpItemIcon(pvpItemId, variant);
}

HGrTexture GmCtlShellGetPvpUnlockIcon(unsigned unlockId) {
    return s_shell->GetPvpUnlockIcon(unlockId);
}

uint32_t GmCtlShellGetAgentEquipment(uint32_t agent) {
    return s_shell->GetAgentEquipment(agent);
}

// Takes an index into the URL table, from above URL_ID_NONE to below URL_IDS, and builds the
// address in a local buffer of URL_CHARS bytes including the terminator.
void UiOpenUrl(unsigned urlId) {
    ASSERT(urlId != URL_ID_NONE);
    ASSERT(urlId < URL_IDS);
    char url[URL_CHARS];
    UrlGet(urlId, URL_CHARS, url);
    // The deployment names its sites in a file of the user's; without the site there is no address to open.
    if (!url[0]) {
        LogMsgA(LOG_TYPE_ERROR, "UiOpenUrl: address %u has no site", urlId);
        return;
    }
    FrameBroadcastMsg(UI_MSG_OPEN_URL, url, nullptr);
}

void UiOpenUrlString(const char* url) {
    ASSERT(url);
    ASSERT(url[0]);
    FrameBroadcastMsg(UI_MSG_OPEN_URL, url, nullptr);
}

void UiOpenUrlWide(const char16_t* url) {
    ASSERT(url);
    ASSERT(url[0]);
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units. Ten units therefore get 31 bytes with the terminator.
    unsigned bytes = StrLen(url) * 3 + 1;
    char* utf8 = (char*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    StrToUtf8(utf8, bytes, url);
    ASSERT(utf8[0]);
    FrameBroadcastMsg(UI_MSG_OPEN_URL, utf8, nullptr);
    // The buffer is released as soon as the broadcast returns.
    MemFree(utf8);
}

bool UiIsWikiUrl(const char* url) {
    ASSERT(url);
    // The match is case-sensitive and looks at the whole string, not just the host name.
    return strstr(url, "wiki.") != nullptr;
}
