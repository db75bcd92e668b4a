/*
 * Ages the decals in one flat list and drives each one's map overlay through showing, scaling and
 * fading. AvDecalAdd hands an overlay to the list, which closes it when the decal's life ends or
 * at AvDecalShutdown. On each AvDecalUpdate, Advance reads the timings from a table by class; a
 * flag marks a phase still to come and is cleared when that phase is done.
 */
#include <cmath>

#include "AgentView/AgentViewLocal.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrTexture.h"

namespace IAgentView {

// The times are ages of the decal. The first row fades in from 0 to 1, fades out from 160 to 180
// and ends at 180.
struct DecalClass {
    float showTime;
    float lifetime;
    float scaleStart, scaleEnd;
    float fadeInStart, fadeInEnd;
    float fadeOutStart, fadeOutEnd;
    float startScale, endScale;
    uint8_t color[4]; // the fourth is the alpha
    const char16_t* textureName;
};

static const DecalClass s_decalClass[] = {
    {0, 180, 0, 0, 0, 1, 160, 180, 1, 1, {255, 255, 255, 255}, nullptr},
    {0, 30, 0, 0, 0, 0, 20, 30, 1, 1, {0, 0, 0, 128}, nullptr},
};
// The count 2 is written out in the asserts and in the load loop, so adding a row has to change
// those too.
static_assert(sizeof s_decalClass / sizeof s_decalClass[0] == 2);

static Decals& D() {
    return s_av->decals;
}

// (age - start) / (end - start), with the runtime's reciprocal.
static float Progress(float age, float start, float end) {
    float span = end - start;
    MathRecip(&span);
    return (age - start) * span;
}

void AvDecalInit() {
    for (unsigned i = 0; i < 2; ++i) {
        if (s_decalClass[i].textureName) D().textures[i] = GrTextureLoad(s_decalClass[i].textureName, 0x20);
    }
}

void AvDecalShutdown() {
    Decals& d = D();
    for (unsigned i = 0; i < d.list.Count(); ++i)
        HandleCloseSafe(d.list[i].overlay);
    d.list.Free();
    for (HGrTexture& texture : d.textures) {
        HandleCloseSafe(texture);
        texture = nullptr;
    }
}

void AvDecalAdd(uint32_t decalClass, HMapOverlay overlay, uint32_t flags) {
    ASSERT_TEXT(decalClass < 2, "ptr->decalClass < arrsize(s_decalClass)");
    D().list.Add({decalClass, overlay, 0, flags});
}

// Advances one decal; false when its life is over.
static bool Advance(Decal* decal, float elapsed) {
    ASSERT_TEXT(decal->decalClass < 2, "ptr->decalClass < arrsize(s_decalClass)");
    const DecalClass& c = s_decalClass[decal->decalClass];
    const float age = decal->age += elapsed;
    const float alpha = c.color[3];
    if (decal->flags & DECAL_SCALE) {
        if (age > c.scaleEnd) {
            MapOverlaySetScale(decal->overlay, c.endScale);
            decal->flags &= ~DECAL_SCALE;
        } else if (age > c.scaleStart) {
            const float t = Progress(age, c.scaleStart, c.scaleEnd);
            MapOverlaySetScale(decal->overlay, c.startScale + t * (c.endScale - c.startScale));
        }
    }
    if (decal->flags & DECAL_FADE_IN) {
        if (age > c.fadeInEnd) {
            MapOverlaySetAlpha(decal->overlay, c.color[3]);
            // The final value is set once and the flag dropped, so later updates leave the alpha
            // alone until the fade-out.
            decal->flags &= ~DECAL_FADE_IN;
        } else if (age > c.fadeInStart) {
            MapOverlaySetAlpha(decal->overlay,
                               (unsigned)std::lround(alpha * Progress(age, c.fadeInStart, c.fadeInEnd)));
        }
    }
    if (decal->flags & DECAL_FADE_OUT) {
        if (age > c.fadeOutEnd) {
            MapOverlayHide(decal->overlay);
            decal->flags &= ~DECAL_FADE_OUT;
        } else if (age > c.fadeOutStart) {
            // For the second class, age 25 is halfway between 20 and 30, so its alpha of 128 has
            // fallen to 64.
            const float t = Progress(age, c.fadeOutStart, c.fadeOutEnd);
            MapOverlaySetAlpha(decal->overlay, (unsigned)std::lround(alpha * (1 - t)));
        }
    }
    // The comparison is strict: with a show time of 0 the decal appears on the first update that
    // adds time.
    if ((decal->flags & DECAL_HIDDEN) && age > c.showTime) {
        MapOverlayShow(decal->overlay);
        decal->flags &= ~DECAL_HIDDEN;
    }
    return !(age > c.lifetime);
}

void AvDecalUpdate(float elapsed) {
    TArray<Decal>& list = D().list;
    unsigned count = list.Count();
    for (unsigned i = 0; i < count;) {
        if (Advance(&list[i], elapsed)) {
            ++i;
            continue;
        }
        // The last decal moves into the place and is advanced in this pass too.
        HandleCloseSafe(list[i].overlay);
        list[i] = list[--count];
    }
    // The entries past count were either closed or moved forward, so they are cut off without
    // closing their overlays again.
    list.Trunc(count);
}

} // namespace IAgentView
