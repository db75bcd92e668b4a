/*
 * Keeps a device's textures in two places: texArray finds one by the slot of its id, and texList
 * is reordered on each marked use. A texture is made the first time a bind or a use list names it,
 * and DdiTexDestroy takes it out of both. texStages mirrors what each stage has bound, so the
 * leaves are called just for stages that change. The leaves do the graphics API's work, while this
 * code keeps the ids, the memory sums and the levels of detail.
 */
#include <algorithm>
#include <cmath>
#include <tuple>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/DdiLocal.h"

namespace {

// SetCount comes first, then the added tail is cleared, because DdiTexFind takes a null entry to
// mean an empty slot. Growing from 5 to 9 clears four pointers; a smaller count changes nothing.
void GrowArray(DdiDevice* device, unsigned count) {
    unsigned old = device->texArray.Count();
    if (count <= old) return;
    device->texArray.SetCount(count);
    MemZero(device->texArray.Ptr() + old, (count - old) * sizeof(DdiTexture*));
}

DdiTexture* Create(DdiDevice* device, uint32_t textureId) {
    const GrDdiCallbacks& gr = DdiGr(device);
    unsigned slot = DdiIdSlot(textureId);
    GrowArray(device, slot + 1);
    // The slot must be empty. DdiTexFindOrCreate also gets here when the slot holds a texture with
    // another id, so that one has to be destroyed first or its pointer would be overwritten.
    ASSERT(!device->texArray[slot]);
    DdiTexture* texture = device->leaves->TexAlloc();
    texture->device = device;
    texture->m_textureId = textureId;
    // Since frame is set to the current one, the first bind takes the smaller of this infinity and
    // its own priority, which is its own.
    texture->priority = INFINITY;
    texture->frame = device->frameCounter;
    texture->m_type = gr.GrDdiTextureGetType(textureId);
    unsigned size[2];
    gr.GrDdiTextureGetInfo(textureId, size, &texture->levels, &texture->flags);
    texture->width = size[0];
    texture->height = size[1];
    device->leaves->TexMake(device, texture);
    // Computed after TexMake, because it depends on lod and bitsPerPixel, which this function does
    // not set itself.
    texture->memory = DdiTexMemory(texture, texture->lod);
    device->texArray[slot] = texture;
    device->texList.Link(texture, LIST_LINK_BEFORE, nullptr);
    gr.GrDdiRegisterId(device->deviceIndex, DDI_ID_TEXTURE, textureId);
    return texture;
}

// Adds the texture's memory to the frame's sum at its first use in a frame: a texture bound to
// three stages counts once. The list link is renewed on each call, at the same place where Create
// links a new texture.
void MarkUsed(DdiDevice* device, DdiTexture* texture) {
    if (texture->frame != device->frameCounter) {
        texture->frame = device->frameCounter;
        device->frameVideoMemory += texture->memory;
    }
    device->texList.Link(texture, LIST_LINK_BEFORE, nullptr);
}

} // namespace

// Goes through every stage, since one texture may be bound to several. The mirror entry is cleared
// even when there is no API device to unbind from.
void DdiTexUnbind(DdiDevice* device, uint32_t textureId) {
    TArray<uint32_t>& stages = device->texStages;
    for (unsigned stage = 0; stage < stages.Count(); ++stage) {
        if (stages[stage] != textureId) continue;
        if (device->leaves->HasDevice(device)) device->leaves->TexBind(device, stage, nullptr);
        stages[stage] = DDI_INVALID_ID;
    }
}

uint32_t DdiTexMemory(const DdiTexture* texture, uint32_t lod) {
    return DdiTexMemorySize(texture->width, texture->height, texture->levels, lod, texture->bitsPerPixel);
}

// Ids can share a slot, so the full id is compared as well; a stale id gives null instead of the
// slot's present texture.
DdiTexture* DdiTexFind(DdiDevice* device, uint32_t textureId) {
    unsigned slot = DdiIdSlot(textureId);
    DdiTexture* texture = slot < device->texArray.Count() ? device->texArray[slot] : nullptr;
    return texture && texture->m_textureId == textureId ? texture : nullptr;
}

DdiTexture* DdiTexFindOrCreate(DdiDevice* device, uint32_t textureId) {
    DdiTexture* texture = DdiTexFind(device, textureId);
    return texture ? texture : Create(device, textureId);
}

// The slot, the stages and the list let go of the texture before the leaf frees it, so nothing
// here still points to it afterwards.
void DdiTexDestroy(DdiTexture* texture) {
    DdiDevice* device = texture->device;
    ASSERT(texture == DdiTexFind(device, texture->m_textureId));
    device->texArray[DdiIdSlot(texture->m_textureId)] = nullptr;
    // texReducedCount counts textures whose lod lies past the device setting. It may have been
    // reset to 0 since, so the test keeps it from wrapping.
    if (texture->lod > device->texLodSetting && device->texReducedCount) --device->texReducedCount;
    DdiTexUnbind(device, texture->m_textureId);
    device->texList.Unlink(texture);
    device->leaves->TexFree(device, texture);
}

void DdiTexDestroyId(DdiDevice* device, uint32_t textureId) {
    DdiTexture* texture = DdiTexFind(device, textureId);
    if (!texture) return;
    ASSERT(textureId != device->devRenderTarget);
    DdiTexDestroy(texture);
    ASSERT(!DdiTexFind(device, textureId));
}

void DdiTexUseList(DdiDevice* device, const uint8_t* record) {
    DdiCmdTexturesUsed cmd;
    DdiRead(record, &cmd);
    for (uint32_t i = 0; i < cmd.count; ++i)
        MarkUsed(device, DdiTexFindOrCreate(device, cmd.ids.Word(i)));
}

void DdiTexRegionChanged(DdiDevice* device, const uint8_t* record) {
    DdiCmdTextureChanged cmd;
    DdiRead(record, &cmd);
    if (DdiTexture* texture = DdiTexFind(device, cmd.textureId)) device->leaves->TexRegion(device, texture, cmd.region);
}

// Works in three passes: unbind, find or make, bind. Stages from samplerCount on are emptied: with
// four entries and samplerCount 2, stages 2 and 3 are unbound.
void DdiTexBindStages(DdiDevice* device, unsigned samplerCount, const uint32_t* textureIds, float priority) {
    // clang-format off
    if (samplerCount > SHADER_MAX_STAGES) FATAL("samplerCount <= SHADER_MAX_STAGES");
    // clang-format on
    TArray<uint32_t>& stages = device->texStages;
    while (stages.Count() < samplerCount)
        stages.Add(DDI_INVALID_ID);
    for (unsigned stage = stages.Count(); stage-- > 0;) {
        // The stage test must come first, as textureIds has no entry to read from samplerCount on.
        bool unbind = stage >= samplerCount || textureIds[stage] == DDI_INVALID_ID;
        if (!unbind || stages[stage] == DDI_INVALID_ID) continue;
        device->leaves->TexBind(device, stage, nullptr);
        stages[stage] = DDI_INVALID_ID;
    }
    // Making a texture may bind it on the API's side: all are made before any stage is bound.
    DdiTexture* textures[SHADER_MAX_STAGES] = {};
    for (unsigned stage = samplerCount; stage-- > 0;) {
        uint32_t textureId = textureIds[stage];
        // A stage asked to be empty was emptied by the first pass, so it already matches and is
        // skipped here.
        if (stages[stage] == textureId) continue;
        // clang-format off
        if (textureId == DDI_INVALID_ID) FATAL("textureId[index] != DDI_INVALID_ID");
        // clang-format on
        DdiTexture* texture = DdiTexFindOrCreate(device, textureId);
        ASSERT(texture);
        // The first use in a frame sets the priority and later ones keep the smallest: 5 and then
        // 2 gives 2.
        if (texture->frame != device->frameCounter)
            texture->priority = priority;
        else
            texture->priority = std::min(texture->priority, priority);
        MarkUsed(device, texture);
        textures[stage] = texture;
    }
    for (unsigned stage = samplerCount; stage-- > 0;) {
        if (!textures[stage] || stages[stage] == textureIds[stage]) continue;
        device->leaves->TexBind(device, stage, textures[stage]);
        stages[stage] = textureIds[stage];
    }
}

void DdiTexUnbindStages(DdiDevice* device) {
    TArray<uint32_t>& stages = device->texStages;
    for (unsigned stage = 0; stage < stages.Count(); ++stage)
        if (stages[stage] != DDI_INVALID_ID) device->leaves->TexBind(device, stage, nullptr);
    stages.SetCount(0);
}

bool DdiTexGetSize(DdiDevice* device, uint32_t textureId, uint32_t* width, uint32_t* height) {
    DdiTexture* texture = DdiTexFind(device, textureId);
    if (!texture) return false;
    *width = texture->width;
    *height = texture->height;
    return true;
}

void DdiTexRestoreAll(DdiDevice* device) {
    device->leaves->TexRestoreBegin(device);
    TArray<DdiTexture*> missing;
    for (unsigned slot = 0; slot < device->texArray.Count(); ++slot)
        if (DdiTexture* texture = device->texArray[slot]; texture && !device->leaves->TexIsMade(texture))
            missing.Add(texture);
    // Render targets first, then the textures that asked for priority, then the largest.
    auto rank = [](const DdiTexture* t) {
        // False sorts before true, so the negated flags put flagged textures first. The complement
        // turns the size order round: 4 comes before 1.
        return std::tuple(!(t->flags & DDI_TEXTURE_RENDER_TARGET), !(t->flags & DDI_TEX_HIGH_PRIORITY), ~t->memory);
    };
    std::sort(missing.Ptr(), missing.Term(),
              [&](const DdiTexture* a, const DdiTexture* b) { return rank(a) < rank(b); });
    for (unsigned i = 0; i < missing.Count(); ++i) {
        // The id is read before the texture is destroyed, and the destroy comes before Create,
        // which needs the slot empty.
        uint32_t textureId = missing[i]->m_textureId;
        DdiTexDestroy(missing[i]);
        Create(device, textureId);
    }
}

// Without destroy, the textures stay in the array and the list and just the leaf's TexRelease
// runs, where the back end has one.
void DdiTexReleaseAll(DdiDevice* device, bool destroy) {
    for (unsigned slot = 0; slot < device->texArray.Count(); ++slot) {
        DdiTexture* texture = device->texArray[slot];
        if (!texture) continue;
        if (destroy)
            DdiTexDestroy(texture);
        else if (device->leaves->TexRelease)
            device->leaves->TexRelease(device, texture);
    }
    if (destroy) device->texArray.Free();
    // The reset device binds nothing.
    device->texStages.Free();
}

// A flagged texture skips one level less: setting 2 gives 1, and 0 stays 0 rather than wrapping.
uint32_t DdiTexSettingLod(const DdiTexture* texture, uint32_t setting) {
    return setting && (texture->flags & DDI_TEX_LESS_LOD_SKIP) ? setting - 1 : setting;
}

void DdiTexSetLodSetting(DdiDevice* device, uint32_t setting) {
    if (setting == device->texLodSetting) return;
    device->texLodSetting = setting;
    // The old count was measured against the old setting, so counting starts again. On a lost
    // device the new setting is stored and no texture is touched.
    device->texReducedCount = 0;
    if (device->devLost) return;
    for (unsigned slot = 0; slot < device->texArray.Count(); ++slot)
        if (DdiTexture* texture = device->texArray[slot]) DdiTexSetLod(texture, DdiTexSettingLod(texture, setting));
}

bool DdiTexSetLod(DdiTexture* texture, uint32_t lod) {
    if (!texture->device->leaves->TexCanReduce(texture)) return false;
    // Keeps at least the smallest level: with 4 levels, a lod of 9 becomes 3.
    lod = std::min(lod, texture->levels - 1);
    if (lod == texture->lod) return false;
    DdiDevice* device = texture->device;
    uint32_t setting = device->texLodSetting;
    // The count changes just when the lod crosses the setting. With setting 1, going from 1 to 2
    // adds one, 2 to 3 changes nothing, and 3 to 1 takes one off.
    if (texture->lod <= setting && lod > setting)
        ++device->texReducedCount;
    else if (texture->lod > setting && lod <= setting && device->texReducedCount)
        --device->texReducedCount;
    // The leaf runs while texture->lod still holds the old level.
    if (device->leaves->TexApplyLod) device->leaves->TexApplyLod(texture, lod);
    texture->lod = lod;
    texture->memory = DdiTexMemory(texture, lod);
    return true;
}
