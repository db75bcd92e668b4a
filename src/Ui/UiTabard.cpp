/*
 * Draws a guild's cape as a textured rectangle and shares the result between views. A view turns
 * what it is told to show into a byte-comparable description, acquires a counted cache entry for
 * it and keeps only the entry's id. The first draw through that id builds the entry's material,
 * and later draws with the same id reuse it. Each acquire needs one release, which the view does
 * when its tabard changes or it is destroyed; the last release closes the material and frees the
 * entry.
 */
#include "Ui/UiTabard.h"

#include <new>

#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Mem.h"
#include "Composite/Composite.h"
#include "Engine/Frame/UiMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Guild/Cli/GuildCli.h"
#include "Ui/Controls/UiCtlInstance.h"

namespace {

// The 28 bytes of a GuildCape are copied in and out of the seven cape words, so the sizes must
// agree. 4 + 4 + 7 * 4 = 36 also means no padding, so the description can be hashed and compared
// as raw bytes.
static_assert(sizeof(TabardDesc) == 36 && sizeof(GuildCape) == 28);

constexpr uint32_t OVERLAY_FILE = 107270, OVERLAY_LOAD_FLAGS = 16;
constexpr uint32_t MATERIAL_FLAGS = 0x20003E0, TEX_OP = 7, TEX_OP_OVERLAY = 13, TEX_FLAGS = 0x800;
constexpr unsigned CONTENT_LAYER = 5;
constexpr float MAX_WIDTH = 64;

struct TabardEntry {
    TabardDesc desc;
    THashLink<TabardEntry> link;
    unsigned refCount;
    HGrMaterial material; // made by the first draw
    unsigned id;
};

struct TabardCache {
    TabardCache() { entries.SetSlotCount(8); }
    THashTableDeclare<TabardEntry, &TabardEntry::link> entries;
    TIdMgr<TabardEntry> ids;
};
TabardCache& Cache() {
    static TabardCache cache;
    return cache;
}

TabardEntry* Get(unsigned tabardId) {
    TabardCache& cache = Cache();
    ASSERT_TEXT(cache.ids.IsLive(tabardId), "m_idMgr.Validate(tabardId)");
    return cache.ids.Get(tabardId);
}

HGrMaterial CreateMaterial(const TabardDesc& desc) {
    unsigned resolution = desc.flags & TABARD_FLAG_REDUCED ? 1 : 0;
    HGrTexture textures[2] = {CompositeCreateCapeTexture(resolution), nullptr};
    GuildCape cape;
    MemCopy(&cape, desc.cape, sizeof cape);
    // Neither a cape nor a team colour leaves the texture empty: the composite has nothing to draw.
    const GuildCape* drawn = desc.flags & TABARD_FLAG_NO_CAPE ? nullptr : &cape;
    if (drawn || desc.color) CompositeBlitCape(textures[0], resolution, drawn, desc.color);
    GrTextureUnpackAlpha(textures[0], 1);
    HGrMaterial material = nullptr;
    if (desc.flags & TABARD_FLAG_OVERLAY) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(OVERLAY_FILE, path);
        textures[1] = GrTextureLoad(path, OVERLAY_LOAD_FLAGS);
        const uint32_t bufferOp = 7;
        const unsigned stages = 2;
        const uint32_t argFlags[2] = {3, 3}, colorOps[2] = {0, 13}, alphaOps[2] = {0, 13};
        const uint32_t texFlags[2] = {TEX_FLAGS, TEX_FLAGS};
        const int32_t texArray[2] = {0, 0}, texTransform[2] = {-1, -1};
        material = GrMaterialCreatePasses(1, &bufferOp, &stages, 2, argFlags, textures, colorOps, alphaOps, texFlags,
                                          texArray, texTransform, MATERIAL_FLAGS, 0);
        // The pass material is kept only if the device accepts it; otherwise it is closed and a
        // plain two-texture material takes its place.
        if (material && !GrDeviceValidateMaterial(nullptr, material)) {
            HandleClose(material);
            const uint32_t texOps[2] = {TEX_OP, TEX_OP_OVERLAY};
            material = GrMaterialCreate(2, textures, texOps, texFlags, nullptr, nullptr, MATERIAL_FLAGS, 0);
        }
    } else {
        material = GrMaterialCreate(1, textures, &TEX_OP, &TEX_FLAGS, nullptr, nullptr, MATERIAL_FLAGS, 0);
    }
    // The entry keeps the material alone, so the local texture handles end here; the second is
    // null when there is no overlay, hence the tolerant close.
    HandleClose(textures[0]);
    HandleCloseSafe(textures[1]);
    ASSERT(material);
    return material;
}

// The view's own messages come first; the rest goes through the handler.
class CUiTabardView : public CUiCtlFrame {
public:
    ~CUiTabardView() { SetId(0); }

    void OnFrameCreate(void* data) override {
        const UiTabardShow* show = *(const UiTabardShow* const*)data;
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_OWN_GUILD)) {
            FrameRegisterMsg(m_frameId, UI_MSG_GUILD_CAPE_CHANGED);
            ShowOwnGuild();
        } else if (show) {
            Show(*show);
        }
        FrameSetMouseFlags(m_frameId, 0, ~0u);
    }
    void OnFrameBuildLayers(void* data) override {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!m_tabardId || !(build.invalid & 1u << CONTENT_LAYER)) return;
        MathRect rect = build.client;
        float width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
        if (width <= 0 || height <= 0) return;
        float drawWidth = width, drawHeight = 2 * width;
        // Above 1:2 the height limits, else the width: a 100 x 100 frame gives 50 x 100 moved in
        // by 25 at the sides, a 30 x 100 frame gives 30 x 60 moved by 20 in y.
        if (width / height > 0.5f) {
            drawWidth = height / 2;
            drawHeight = height;
        }
        rect.x0 += (width - drawWidth) / 2;
        rect.y0 += (height - drawHeight) / 2;
        rect.x1 = rect.x0 + drawWidth;
        rect.y1 = rect.y0 + drawHeight;
        HGrMaterial material = TabardCacheGetMaterial(m_tabardId);
        HGrModel model = nullptr;
        FrameAddMaterial(m_frameId, &rect, material, {1, 1}, {0, 0}, CONTENT_LAYER, &model);
        // Drops the reference TabardCacheGetMaterial handed out; the entry holds its own.
        HandleClose(material);
        if (!model) return;
        // The cape art lies on its side.
        static const float kTurn[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
        // Push and pop confine the turn to this model's setup and leave the stack as it was found.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMultiply(GR_TRANSFORM_TEXTURE, kTurn);
        GrModelSetLocalTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        HandleClose(model);
    }
    void OnFrameMeasure(void* data) override {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        // Width is capped at 64, then the height may shrink both: an offer of 100 x 100 starts as
        // 64 x 128 and ends as 50 x 100.
        float width = measure.width < MAX_WIDTH ? measure.width : MAX_WIDTH, height = 2 * width;
        if (measure.height < height) {
            height = measure.height;
            width = height / 2;
        }
        measure.size[0] = width;
        measure.size[1] = height;
    }

    void Show(const UiTabardShow& show) {
        // Zeroed first because all 36 bytes form the cache key: two capeless views with the same
        // colour and flags must match.
        TabardDesc desc = {};
        desc.color = show.color;
        if (show.cape)
            MemCopy(desc.cape, show.cape, sizeof desc.cape);
        else
            desc.flags |= TABARD_FLAG_NO_CAPE;
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_OVERLAY)) desc.flags |= TABARD_FLAG_OVERLAY;
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_REDUCED)) desc.flags |= TABARD_FLAG_REDUCED;
        // The new entry is acquired before SetId releases the old one, so showing the same tabard
        // again takes the count from 1 to 2 and back, and its material survives.
        SetId(TabardCacheAcquire(desc));
        FrameInvalidate(m_frameId);
    }
    // A guild without a cape leaves the view as it is.
    void ShowOwnGuild() {
        if (const GuildCape* cape = GuildCliGetCape(0)) Show({0, cape});
    }
    unsigned Id() const { return m_tabardId; }

private:
    void SetId(unsigned tabardId) {
        if (m_tabardId) TabardCacheRelease(m_tabardId);
        m_tabardId = tabardId;
    }

    unsigned m_tabardId = 0;
};

} // namespace

unsigned TabardCacheAcquire(const TabardDesc& desc) {
    TabardCache& cache = Cache();
    unsigned hash;
    HashBytes(&hash, &desc, sizeof desc);
    // The hash only narrows the search; the byte comparison keeps two descriptions with equal
    // hashes apart.
    TabardEntry* entry = cache.entries.FindIf(
        hash, [&desc](const TabardEntry* node) { return MemCmp(&node->desc, &desc, sizeof desc) == 0; });
    if (entry) {
        ++entry->refCount;
        return entry->id;
    }
    // The count starts at 1 for the caller, and the id follows once the entry has an address to
    // register.
    entry = new (ALLOCZERO(sizeof(TabardEntry))) TabardEntry{desc, {}, 1, nullptr, 0};
    entry->id = cache.ids.New(entry);
    cache.entries.Add(entry, hash);
    return entry->id;
}

void TabardCacheRelease(unsigned tabardId) {
    TabardEntry* entry = Get(tabardId);
    ASSERT_TEXT(entry->refCount, "m_refCount");
    if (--entry->refCount) return;
    TabardCache& cache = Cache();
    // Id and table link go before the memory does, so neither can lead to a freed entry.
    cache.ids.Free(tabardId);
    cache.entries.Remove(entry);
    // Null if the tabard was never drawn.
    HandleCloseSafe(entry->material);
    entry->~TabardEntry();
    FREE(entry);
}

HGrMaterial TabardCacheGetMaterial(unsigned tabardId) {
    ASSERT_TEXT(tabardId, "m_tabardId");
    TabardEntry* entry = Get(tabardId);
    if (!entry->material) entry->material = CreateMaterial(entry->desc);
    // The caller must close this handle; doing so leaves the entry's own reference in place for
    // the next draw.
    return (HGrMaterial)HandleDuplicate(entry->material);
}

unsigned UiTabardViewProc(const FrameMsgHdr* hdr, void* data, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
    // Answered before any instance is looked up.
    case FRAME_MSG_CLASS_TERM: return 0;
    case UI_TABARD_MSG_SHOW:
        static_cast<CUiTabardView*>(UiCtlInstanceGet(*hdr))->Show(*(const UiTabardShow*)data);
        return 0;
    case UI_TABARD_MSG_GET_ID: *(uint32_t*)result = static_cast<CUiTabardView*>(UiCtlInstanceGet(*hdr))->Id(); return 0;
    case UI_MSG_GUILD_CAPE_CHANGED: static_cast<CUiTabardView*>(UiCtlInstanceGet(*hdr))->ShowOwnGuild(); return 0;
    }
    return UiCtlInstanceProc<CUiTabardView>(hdr, data, result);
}
