#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrTextureLocal.h"

namespace {

enum : unsigned {
    MOD_ADJUST_COLOR = 1,
    MOD_BLT = 3,
    MOD_COPY = 4,
    MOD_REMOVE_LEVEL = 7,
    MOD_UNPACK_ALPHA = 8,
};

constexpr uint32_t BUDGET_DEFAULT = 60;
constexpr uint32_t BUDGET_UNLIMITED = 0xFFFFFFFF;
// What a blended blit costs; a source larger than this on a side costs ten.
constexpr unsigned BLEND_SMALL_SIDE = 64;

} // namespace

// A record's place in the queue of one of the textures it names.
struct GrTextureModLink {
    CIGrTexture2dData* data;
    GrTextureMod* prev;
    GrTextureMod* next;
};

// One queued change. A blit or copy reads a source, whose queue holds the record too: the record runs when it
// heads both queues, so each texture's changes keep their order.
struct GrTextureMod {
    CIGrTexture2dData* source; // counted
    GrTextureModLink m_linkSource;
    GrTextureModLink m_linkTarget;
    unsigned m_modType;
    union {
        struct {
            float brightness, contrast, hue, saturation, value;
        } adjust;
        struct {
            ImgPos pos;
            ImgRect rect;
            unsigned level;
            unsigned flags;
        } blt;
        uint32_t invalidate;
        uint32_t half;
    };

    GrTextureModLink& LinkOf(const CIGrTexture2dData* data) {
        if (m_linkTarget.data == data) return m_linkTarget;
        ASSERT(m_linkSource.data == data);
        return m_linkSource;
    }
    void Process();
};

static TListDeclare<CIGrTexture2dData, &CIGrTexture2dData::m_pendingLink> s_pending;
static uint32_t s_modifyCount;
static uint32_t s_modifyBudget = BUDGET_DEFAULT;

static bool WithinBudget() {
    return s_modifyCount < s_modifyBudget;
}

static void LinkModification(GrTextureMod* mod, CIGrTexture2dData* data, GrTextureModLink* link) {
    link->data = data;
    link->prev = data->m_modTail;
    link->next = nullptr;
    if (data->m_modTail) {
        data->m_modTail->LinkOf(data).next = mod;
    } else {
        ASSERT(!data->m_modHead);
        data->m_modHead = mod;
    }
    data->m_modTail = mod;
    s_pending.Link(data, LIST_LINK_BEFORE, nullptr);
}

static GrTextureMod* Queue(unsigned kind, CIGrTexture2dData* target, CIGrTexture2dData* source) {
    ASSERT(target != source);
    ASSERT(!target->IsRenderTarget());
    ASSERT(!source || !source->IsRenderTarget());
    GrTextureMod* mod = (GrTextureMod*)MemAlloc(sizeof(GrTextureMod), MEM_ZERO, __FILE__, __LINE__);
    mod->m_modType = kind;
    if (source) {
        source->AddRef();
        mod->source = source;
        LinkModification(mod, source, &mod->m_linkSource);
    }
    LinkModification(mod, target, &mod->m_linkTarget);
    // The next back end that needs the target asks for its description, which runs the queue.
    target->Invalidate();
    return mod;
}

static void FreeModification(GrTextureMod* mod) {
    for (GrTextureModLink* link : {&mod->m_linkTarget, &mod->m_linkSource}) {
        CIGrTexture2dData* data = link->data;
        if (!data) continue;
        if (link->prev)
            link->prev->LinkOf(data).next = link->next;
        else
            data->m_modHead = link->next;
        if (link->next)
            link->next->LinkOf(data).prev = link->prev;
        else
            data->m_modTail = link->prev;
    }
    if (mod->source) mod->source->Release();
    MemFree(mod);
}

void IGrTextureQueueCopy(CIGrTexture2dData* target, CIGrTexture2dData* source) {
    Queue(MOD_COPY, target, source);
}

void IGrTextureFreeModifications(CIGrTexture2dData* data) {
    while (GrTextureMod* mod = data->m_modHead)
        FreeModification(mod);
}

void IGrTextureDiscardUnobserved(CIGrTexture2dData* data) {
    while (GrTextureMod* mod = data->m_modTail) {
        CIGrTexture2dData* target = mod->m_linkTarget.data;
        bool unobserved = target == data || (target->m_modTail == mod && !target->m_ownerCount);
        if (!unobserved) break;
        FreeModification(mod);
    }
}

void GrTextureMod::Process() {
    ASSERT(m_linkTarget.data->m_modHead == this);
    ASSERT(!m_linkSource.data || (m_linkSource.data->m_modHead == this));
    CIGrTexture2dData* target = m_linkTarget.data;
    switch (m_modType) {
    case MOD_ADJUST_COLOR:
        target->AdjustColor(adjust.brightness, adjust.contrast, adjust.hue, adjust.saturation, adjust.value);
        break;
    case MOD_BLT: target->ProcessBlt(*source, blt.pos, blt.rect, blt.level, blt.flags); break;
    case MOD_COPY: target->CopyFrom(source); break;
    case MOD_REMOVE_LEVEL: target->ProcessRemoveLevel(invalidate != 0); break;
    case MOD_UNPACK_ALPHA: target->UnpackAlpha(half); break;
    default: ASSERT_SWITCH(m_modType);
    }
}

// A copy into the data fills it, so it may run before the data has texels of its own.
static bool CanRunOn(const GrTextureMod* mod, const CIGrTexture2dData* data) {
    return data->m_ready || (mod->m_modType == MOD_COPY && mod->m_linkTarget.data == data);
}

void IGrTextureProcessModifications(CIGrTexture2dData* data, bool force) {
    if (!data->m_modHead || !CanRunOn(data->m_modHead, data)) return;
    if (!force && !WithinBudget()) return;
    data->AddRef();
    while (GrTextureMod* mod = data->m_modHead) {
        if (!force && !WithinBudget()) break;
        CIGrTexture2dData* other = mod->m_linkTarget.data == data ? mod->source : mod->m_linkTarget.data;
        if (other && (other->m_modHead != mod || !CanRunOn(mod, other))) {
            if (force && other->m_file && !other->m_ready && IGrTextureFileFinish(other->m_file)) continue;
            break;
        }
        // The record may hold the last reference on the other texture, whose queue runs next.
        if (other) other->AddRef();
        mod->Process();
        FreeModification(mod);
        if (other) {
            IGrTextureProcessModifications(other, force);
            other->Release();
        }
    }
    if (!data->m_modHead) s_pending.Unlink(data);
    data->Release();
}

void GrTextureResetModifyCount() {
    s_modifyCount = 0;
}

void GrTextureSetModifyBudget(bool limited) {
    s_modifyBudget = limited ? BUDGET_DEFAULT : BUDGET_UNLIMITED;
}

void GrTextureUpdateFrame() {
    IGrTextureFilePoll();
    // Textures whose head record waits for another texture step aside, so the others get their turn.
    TListDeclare<CIGrTexture2dData, &CIGrTexture2dData::m_pendingLink> blocked;
    while (CIGrTexture2dData* data = s_pending.Head()) {
        IGrTextureProcessModifications(data, false);
        if (!WithinBudget()) break;
        if (s_pending.Head() == data) blocked.Link(data, LIST_LINK_BEFORE, nullptr);
    }
    s_pending.LinkList(&blocked, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
}

void CIGrTexture2dData::AdjustColor(float brightness, float contrast, float hue, float saturation, float value) {
    if (!m_valid) return;
    ASSERT(m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    ImgColorMatrix matrix;
    ImgAdjIdentity(&matrix);
    if (brightness != 0 || contrast != 1) ImgAdjBrightnessContrast(brightness, contrast, &matrix);
    if (hue != 0 || saturation != 1 || value != 1) ImgAdjHueSaturation(hue, saturation, value, &matrix);
    if (m_bits) ImgAdjApply(m_bits, m_format, m_size, m_levels, &matrix);
    MarkRegionChanged(0, 0, m_size.x, m_size.y);
    ++s_modifyCount;
}

// Clear means transparent: zero bytes are, except in DXT1, whose zero block is opaque black; its clear block has
// equal end colours (the three-colour mode) and every texel at index 3.
static void ClearLevels(uint8_t* const* bits, GrFormat format, ImgDims size, unsigned levels) {
    for (unsigned level = 0; level < levels; ++level) {
        unsigned bytes = ImgCalcFormatLevelSize(format, size, level);
        MemZero(bits[level], bytes);
        if (format != GR_FORMAT_DXT1) continue;
        for (unsigned block = 0; block + 8 <= bytes; block += 8)
            MemSet(bits[level] + block + 4, 0xFF, 4);
    }
}

void CIGrTexture2dData::ProcessBlt(CIGrTexture2dData& source, ImgPos pos, ImgRect rect, unsigned level,
                                   unsigned bltFlags) {
    if (!m_valid) return;
    ASSERT(m_ready);
    bool created = !m_bits;
    if (created) m_bits = ImgMemAlloc(m_format, m_size, m_levels, nullptr);
    // Texels made here and not written all over are cleared, so no back end reads what the heap left.
    auto abandon = [&] {
        if (!created) return;
        ClearLevels(m_bits, m_format, m_size, m_levels);
        Invalidate();
    };
    ASSERT(m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    ASSERT(source.m_bits);
    ASSERT(source.m_ready);
    if (!source.m_valid) return abandon();
    // Formats come from files: a pair the blitter has no way between is refused, and a texture made by it stands
    // as one whose texels could not be had.
    if (!ImgBltCanConvert(m_format, source.m_format, bltFlags)) {
        LogMsgA(LOG_TYPE_ERROR, "ProcessBlt(): No conversion from format %u to format %u with flags %u",
                (unsigned)source.m_format, (unsigned)m_format, bltFlags);
        abandon();
        if (created) m_valid = 0;
        return;
    }
    if (!m_levels || level >= source.m_levels) {
        LogMsgA(LOG_TYPE_ERROR, "ProcessBlt(): Level offset beyond available level data");
        return abandon();
    }

    // Clipped to both sides in 64 bits, so that no far-off rectangle wraps into range.
    unsigned w = m_size.x, h = m_size.y;
    ImgDims sourceSize = {std::max(source.m_size.x >> level, 1u), std::max(source.m_size.y >> level, 1u)};
    pos = {std::min(pos.x, w), std::min(pos.y, h)};
    uint64_t x1 = std::min<uint64_t>({rect.x1, sourceSize.x, (uint64_t)rect.x0 + (w - pos.x)});
    uint64_t y1 = std::min<uint64_t>({rect.y1, sourceSize.y, (uint64_t)rect.y0 + (h - pos.y)});
    if (x1 <= rect.x0 || y1 <= rect.y0) {
        LogMsgA(LOG_TYPE_ERROR, "ProcessBlt(): Rectangle entirely outside bounds");
        return abandon();
    }
    rect.x1 = (unsigned)x1;
    rect.y1 = (unsigned)y1;

    // A source with fewer levels below this one than the target has: the rest come from the last one given.
    unsigned levels = std::min(source.m_levels - level, m_levels);
    unsigned passes;
    bool whole = w == sourceSize.x && h == sourceSize.y && rect.x0 == 0 && rect.y0 == 0 && rect.x1 == w && rect.y1 == h;
    if (whole) {
        ImgBltLevels(m_bits, nullptr, m_format, nullptr, source.m_bits + level, nullptr, source.m_format, nullptr,
                     m_size, levels, bltFlags, &passes);
    } else {
        if (created) ClearLevels(m_bits, m_format, m_size, m_levels);
        ImgBlt(m_bits, nullptr, m_format, pos, m_size, nullptr, source.m_bits + level, nullptr, source.m_format, rect,
               sourceSize, nullptr, levels, bltFlags, &passes);
    }
    if (levels < m_levels) ImgMipGenerate(m_bits, m_format, m_size, nullptr, levels, m_levels);
    if (passes > 1) GrPerfReportSlowBlit(__FILE__, __LINE__, "ProcessBlt()", m_format, source.m_format, bltFlags);

    if (created)
        Invalidate();
    else if (level)
        MarkRegionChanged(0, 0, w, h);
    else
        MarkRegionChanged(pos.x, pos.y, pos.x + (rect.x1 - rect.x0), pos.y + (rect.y1 - rect.y0));
    if (bltFlags & GR_BLT_BLEND)
        s_modifyCount += source.m_size.x > BLEND_SMALL_SIDE || source.m_size.y > BLEND_SMALL_SIDE ? 10 : 1;
}

// The image block may hold more levels than the texture uses (an adopted block has the full chain).
static unsigned BlockLevels(uint8_t* const* bits) {
    unsigned levels = 0;
    while (levels < MAX_LEVEL_COUNT && bits[levels])
        ++levels;
    return levels;
}

void CIGrTexture2dData::ProcessRemoveLevel(bool invalidate) {
    if (!m_valid) return;
    ASSERT(m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    ImgDims block = ImgFmtGetBlockSize(m_format);
    if (m_levels <= 1 || m_size.x == block.x || m_size.y == block.y) {
        LogMsgA(LOG_TYPE_ERROR, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    --m_levels;
    m_size = {std::max(m_size.x >> 1, 1u), std::max(m_size.y >> 1, 1u)};
    if (m_bits) m_bits = ImgMemRemoveLevel(m_bits, m_format, m_size, BlockLevels(m_bits) - 1);
    if (invalidate) Invalidate();
}

void CIGrTexture2dData::UnpackAlpha(unsigned half) {
    if (!m_valid) return;
    ASSERT(m_flags & GR_TEXTURE_ENABLE_MODIFICATION);
    ASSERT(!(m_flags & DDI_TEXTURE_RENDER_TARGET));
    if (m_bits) ImgUnpackAlpha(m_bits, m_format, m_size, m_levels, half);
    MarkRegionChanged(0, 0, m_size.x, m_size.y);
    ++s_modifyCount;
}

// Makes the written texture's data the handle's own first.
static CIGrTexture2dData& Writable(IGrTexture* texture) {
    IGrTextureMakeExclusive(texture);
    return *static_cast<CIGrTexture2dData*>(texture->m_data);
}

static IGrTexture* Resolve2d(HGrTexture texture) {
    IGrTexture* texturePtr = IGrTextureResolve(texture);
    ASSERT(texturePtr);
    ASSERT(IGrTextureGetType(texturePtr) == DDI_TEXTURE_2D);
    return texturePtr;
}

void GrTextureAdjustColor(HGrTexture texture, float brightness, float contrast, float hue, float saturation,
                          float value) {
    CIGrTexture2dData& data = Writable(Resolve2d(texture));
    ASSERT(data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    if (data.IsReady() && WithinBudget()) {
        data.AdjustColor(brightness, contrast, hue, saturation, value);
        return;
    }
    Queue(MOD_ADJUST_COLOR, &data, nullptr)->adjust = {brightness, contrast, hue, saturation, value};
}

void GrTextureBlt(HGrTexture dest, ImgPos destPos, HGrTexture source, ImgRect sourceRect, unsigned sourceLevel,
                  unsigned bltFlags) {
    IGrTexture* destPtr = IGrTextureResolve(dest);
    IGrTexture* sourcePtr = IGrTextureResolve(source);
    ASSERT(destPtr);
    ASSERT(sourcePtr);
    ASSERT(IGrTextureGetType(destPtr) == DDI_TEXTURE_2D);
    ASSERT(IGrTextureGetType(sourcePtr) == DDI_TEXTURE_2D);
    CIGrTexture2dData& destData = Writable(destPtr);
    ASSERT(destData.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    // Read as it is now: a later change of the source queues behind this blit.
    CIGrTexture2dData& sourceData = *static_cast<CIGrTexture2dData*>(sourcePtr->m_data);
    if (destData.IsReady() && sourceData.IsReady() && WithinBudget()) {
        destData.ProcessBlt(sourceData, destPos, sourceRect, sourceLevel, bltFlags);
        return;
    }
    GrTextureMod* mod = Queue(MOD_BLT, &destData, &sourceData);
    mod->blt = {destPos, sourceRect, sourceLevel, bltFlags};
}

void GrTextureCopy(HGrTexture dest, ImgPos destPos, HGrTexture source, unsigned bltFlags) {
    GrTextureBlt(dest, destPos, source, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF}, 0, bltFlags);
}

void GrTextureRemoveLevel(HGrTexture texture, bool invalidate) {
    CIGrTexture2dData& data = Writable(Resolve2d(texture));
    ASSERT(data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    // Costs nothing against the budget.
    if (data.IsReady()) {
        data.ProcessRemoveLevel(invalidate);
        return;
    }
    Queue(MOD_REMOVE_LEVEL, &data, nullptr)->invalidate = invalidate;
}

void GrTextureUnpackAlpha(HGrTexture texture, unsigned half) {
    CIGrTexture2dData& data = Writable(Resolve2d(texture));
    ASSERT(data.GetFlags() & GR_TEXTURE_ENABLE_MODIFICATION);
    if (data.IsReady() && WithinBudget()) {
        data.UnpackAlpha(half);
        return;
    }
    Queue(MOD_UNPACK_ALPHA, &data, nullptr)->half = half;
}
