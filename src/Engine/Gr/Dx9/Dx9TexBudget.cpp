#include <algorithm>
#include <tuple>

#include "Engine/Gr/Dx9/Dx9Local.h"

namespace {

// Textures that keep their full size whatever the budget.
constexpr uint32_t TEX_OUT_OF_BUDGET = 0x10 | 0x20;

// Restoring a level waits this many frames after the last reduction and needs this much room.
constexpr uint32_t RESTORE_FRAMES = 600;
constexpr uint64_t RESTORE_HEADROOM = 1048576;
constexpr unsigned REDUCTIONS_PER_FRAME = 4;

// Managed textures of this frame that the budget may resize.
template <typename Accept> void Collect(Dx9Context* context, TArray<DdiTexture*>* found, Accept accept) {
    for (DdiTexture* texture = context->texList.Head(); texture; texture = context->texList.Next(texture)) {
        const Dx9Texture* own = static_cast<const Dx9Texture*>(texture);
        if (texture->frame == context->frameCounter && own->managed && own->texture &&
            !(texture->flags & TEX_OUT_OF_BUDGET) && accept(texture))
            found->Add(texture);
    }
}

} // namespace

void Dx9TexManageBudget(Dx9Context* context, uint32_t otherBytes) {
    uint64_t budget = context->adapter.videoMemory;
    uint64_t other = otherBytes;
    uint64_t frame = context->frameVideoMemory;
    if (!budget || other * 8 >= budget * 7) return;
    TArray<DdiTexture*> found;
    if (budget < other + frame) {
        context->texLastReduction = context->frameCounter;
        // Small sides stay; a texture of at most 4 x 4 texels is never reduced.
        Collect(context, &found,
                [](const DdiTexture* t) { return t->lod + 1 < t->levels && (t->width > 4 || t->height > 4); });
        // The sharpest first, and of those the ones whose priority value is largest.
        std::sort(found.Ptr(), found.Term(), [](const DdiTexture* a, const DdiTexture* b) {
            return std::tuple(a->lod, -a->priority) < std::tuple(b->lod, -b->priority);
        });
        for (unsigned i = 0; i < found.Count() && i < REDUCTIONS_PER_FRAME && other + frame > budget; ++i) {
            DdiTexture* texture = found[i];
            uint32_t before = texture->memory;
            if (DdiTexSetLod(texture, texture->lod + 1)) frame -= before - texture->memory;
        }
        return;
    }
    if (!context->texReducedCount || context->frameCounter - context->texLastReduction <= RESTORE_FRAMES ||
        other + frame + RESTORE_HEADROOM >= budget)
        return;
    uint32_t setting = context->texLodSetting;
    Collect(context, &found, [setting](const DdiTexture* t) { return t->lod > setting; });
    std::sort(found.Ptr(), found.Term(), [](const DdiTexture* a, const DdiTexture* b) {
        return std::tuple(-(int64_t)a->lod, a->priority) < std::tuple(-(int64_t)b->lod, b->priority);
    });
    for (unsigned i = 0; i < found.Count(); ++i) {
        DdiTexture* texture = found[i];
        uint64_t after = other + frame - texture->memory + DdiTexMemory(texture, texture->lod - 1);
        if (after + RESTORE_HEADROOM >= budget) continue;
        DdiTexSetLod(texture, texture->lod - 1);
        return;
    }
}
