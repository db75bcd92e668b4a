#include "Ui/Game/Controls/GmCtlShell.h"

#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/CallLog.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Services/Url.h"
#include "Composite/Composite.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Game/Controls/GmCtlItemImage.h"

namespace {

GmCtlShellProcs s_procs;
GmCtlShellPrefWriters s_prefWriters;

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

void GmCtlShellSetPrefWriters(const GmCtlShellPrefWriters* writers) {
    s_prefWriters = writers ? *writers : GmCtlShellPrefWriters{};
}

unsigned DistrictCountsGetStatus(unsigned mission, int territory) {
    return s_procs.districtCountsGetStatus ? s_procs.districtCountsGetStatus(mission, territory) : DISTRICT_COUNTS_NONE;
}

unsigned DistrictCountsGet(unsigned mission, int territory, int language) {
    return s_procs.districtCountsGet ? s_procs.districtCountsGet(mission, territory, language) : 0;
}

void DistrictCountsQuery(unsigned mission, int territory) {
    CallLogAdd("DistrictCountsQuery %u %d", mission, territory);
    if (s_procs.districtCountsQuery) s_procs.districtCountsQuery(mission, territory);
}

uint32_t GmCtlShellPrefGetValue(unsigned pref) {
    return s_procs.prefGetValue ? s_procs.prefGetValue(pref) : 0;
}

void GmCtlShellPrefSetValue(unsigned pref, uint32_t value) {
    if (s_prefWriters.setValue) s_prefWriters.setValue(pref, value);
}

void GmCtlShellPrefSetFlag(unsigned pref, uint32_t value) {
    if (s_prefWriters.setFlag) s_prefWriters.setFlag(pref, value);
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
    CallLogAdd("UiOpenUrl %u", urlId);
    UrlOpenId(urlId);
}

void UiOpenUrlString(const char* url) {
    ASSERT(url && url[0]);
    CallLogAdd("UiOpenUrlString %s", url);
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

unsigned UiTipFactoryProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    switch (hdr.msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        FrameMsgClassCreate& create = *(FrameMsgClassCreate*)data;
        *create.baseProc = CtlTextMlProc;
        *create.baseCreateParam = 0;
        break;
    }
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_TERM: break;
    case FRAME_MSG_CREATE: {
        unsigned answer = FrameDefProc(header, data, result);
        const UiTipFactory* factory = *(const UiTipFactory* const*)data;
        ASSERT(factory && factory->proc);
        CUiTip* tip = factory->proc(factory->param);
        ASSERT(tip);
        *hdr.param = tip;
        TArray<unsigned> msgIds;
        tip->AddMsgs(&msgIds);
        for (unsigned i = 0; i < msgIds.Count(); ++i)
            FrameRegisterMsg(hdr.frameId, msgIds[i]);
        CtlTextMlSetCodedText(hdr.frameId, tip->GetTipText());
        return answer;
    }
    case FRAME_MSG_DESTROY:
        delete (CUiTip*)*hdr.param;
        *hdr.param = nullptr;
        break;
    default:
        if (CUiTip* tip = (CUiTip*)*hdr.param; tip && hdr.msgId >= 0x10000000 && tip->Matches(hdr.msgId, data))
            CtlTextMlSetCodedText(hdr.frameId, tip->GetTipText());
    }
    return FrameDefProc(header, data, result);
}
