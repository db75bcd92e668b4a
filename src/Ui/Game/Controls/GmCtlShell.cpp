#include "Ui/Game/Controls/GmCtlShell.h"

#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCliLocal.h"
#include "Composite/Composite.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/UiMsg.h"
#include "Item/Cli/ItemCli.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"

namespace {

constexpr unsigned URL_CHARS = 256;

GmCtlShellProcs s_procs;

// Without the shell's icon cache, the texture of the item's own file.
HGrTexture FileIcon(unsigned type, uint32_t id) {
    uint32_t fileId = GmCtlItemImageGetFileId(type, id);
    if (!fileId) return nullptr;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, 0x30);
}

} // namespace

void GmCtlShellSetProcs(const GmCtlShellProcs* procs) {
    s_procs = procs ? *procs : GmCtlShellProcs{};
}

unsigned DistrictCountsGetStatus(unsigned mission, int territory) {
    return s_procs.districtCountsGetStatus ? s_procs.districtCountsGetStatus(mission, territory) : DISTRICT_COUNTS_NONE;
}

unsigned DistrictCountsGet(unsigned mission, int territory, int language) {
    return s_procs.districtCountsGet ? s_procs.districtCountsGet(mission, territory, language) : 0;
}

void DistrictCountsQuery(unsigned mission, int territory) {
    if (s_procs.districtCountsQuery) s_procs.districtCountsQuery(mission, territory);
}

uint32_t GmCtlShellPrefGetValue(unsigned pref) {
    return s_procs.prefGetValue ? s_procs.prefGetValue(pref) : 0;
}

unsigned GmCtlShellLanguageGet(unsigned use) {
    return s_procs.languageGet ? s_procs.languageGet(use) : 0;
}

uint32_t GmCtlShellGetItemGeometry(uint32_t compositeId) {
    return s_procs.compositeGetItemGeometry ? s_procs.compositeGetItemGeometry(compositeId)
                                            : CompositeGetItemGeometry(compositeId);
}

uint32_t UiGetSkillIconFile(uint32_t skill) {
    return s_procs.skillIconFile ? s_procs.skillIconFile(skill) : ConstSkillGetData(skill)->icon;
}

void GmCtlShellItemImageUpdateTooltip(FrameId image, uint32_t flags, uint32_t itemId, unsigned kind, int bagSlot) {
    if (s_procs.itemImageUpdateTooltip) s_procs.itemImageUpdateTooltip(image, flags, itemId, kind, bagSlot);
}

HGrTexture GmCtlShellGetItemIcon(uint32_t itemId) {
    return s_procs.itemIcon ? s_procs.itemIcon(itemId) : FileIcon(GM_CTL_ITEM_TYPE_ITEM, itemId);
}

HGrTexture GmCtlShellGetPvpItemIcon(unsigned pvpItemId, unsigned variant) {
    return s_procs.pvpItemIcon ? s_procs.pvpItemIcon(pvpItemId, variant)
                               : FileIcon(GM_CTL_ITEM_TYPE_PVP_ITEM, pvpItemId);
}

HGrTexture GmCtlShellGetPvpUnlockIcon(unsigned unlockId) {
    return s_procs.pvpUnlockIcon ? s_procs.pvpUnlockIcon(unlockId) : FileIcon(GM_CTL_ITEM_TYPE_PVP_UNLOCK, unlockId);
}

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
    unsigned bytes = StrLen(url) * 3 + 1;
    char* utf8 = (char*)MemAlloc(bytes, 0, __FILE__, __LINE__);
    StrToUtf8(utf8, bytes, url);
    ASSERT(utf8[0]);
    FrameBroadcastMsg(UI_MSG_OPEN_URL, utf8, nullptr);
    MemFree(utf8);
}

bool UiIsWikiUrl(const char* url) {
    ASSERT(url);
    return strstr(url, "wiki.") != nullptr;
}

uint32_t GmCtlShellGetAgentEquipment(uint32_t agent) {
    if (s_procs.agentEquipment) return s_procs.agentEquipment(agent);
    if (agent != CharCliAgentGetControlled() || !ItemCliHasPlayerInventory()) return 0;
    return ItemCliGetPlayerInventory();
}
