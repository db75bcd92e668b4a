#include "Ui/Game/Controls/GmCtlShell.h"

#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Services/Url.h"
#include "Composite/Composite.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"

namespace {

GmCtlShellProcs s_procs;

// The texture of the item's own file: the shell's icons are made from it.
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

unsigned UiLanguageGet(unsigned use) {
    return s_procs.languageGet ? s_procs.languageGet(use) : 0;
}

uint32_t GmCtlShellGetItemGeometry(uint32_t compositeId) {
    return s_procs.compositeGetItemGeometry ? s_procs.compositeGetItemGeometry(compositeId)
                                            : CompositeGetItemGeometry(compositeId);
}

HGrTexture UiIconGetItemIcon(uint32_t itemId) {
    return FileIcon(GM_CTL_ITEM_TYPE_ITEM, itemId);
}

HGrTexture UiIconGetPvpItemIcon(unsigned pvpItemId, unsigned) {
    return FileIcon(GM_CTL_ITEM_TYPE_PVP_ITEM, pvpItemId);
}

HGrTexture UiIconGetPvpUnlockIcon(unsigned unlockId) {
    return FileIcon(GM_CTL_ITEM_TYPE_PVP_UNLOCK, unlockId);
}

void UiOpenUrl(unsigned urlId) {
    ASSERT(urlId != URL_ID_NONE && urlId < URL_IDS);
    UrlOpenId(urlId);
}

void UiOpenUrlString(const char* url) {
    ASSERT(url && url[0]);
    UrlOpen(url);
}

bool UiUrlIsWiki(const char* url) {
    ASSERT(url);
    return strstr(url, "wiki.") != nullptr;
}

unsigned UiTipTextProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) *((FrameMsgClassCreate*)data)->baseProc = CtlTextMlProc;
    return FrameDefProc(hdr, data, result);
}
