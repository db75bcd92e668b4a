// The post-processing chain: which full-screen effects run, their animated settings (springs, so that every
// change fades) and the off-screen surfaces. One chain; interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrTexture.h"

enum : uint32_t {
    POST_EFFECT_BLOOM = 0x1,
    POST_EFFECT_BLOOM_HD = 0x2,
    POST_EFFECT_OVERLAY = 0x4,
    POST_EFFECT_MOTION_BLUR = 0x8,
    POST_EFFECT_COLOR = 0x10,
    POST_EFFECT_FXAA = 0x20,
    POST_EFFECT_OCCLUSION = 0x40,
};

constexpr unsigned POST_SURFACES = 9;

// Enables what the current device supports of the request and prepares the surfaces for it.
void PostProcSetEffects(uint32_t requested);
// Releases the surfaces, returns every setting to rest and forgets the configuration.
void PostProcReset();
bool PostProcIsConfigured();
// The effects now on: what the last PostProcSetEffects enabled.
uint32_t PostProcGetEffects();

void PostProcFadeIn(float seconds);
// 0 stops at once.
void PostProcFadeOut(float seconds);
void PostProcSetAmount(float amount);
void PostProcSetDistortion(float amplitude, float frequency, float speed);
void PostProcSetMotionBlur(float amount, float scale);
// Colours are 0xAARRGGBB; alpha is not read.
void PostProcSetTint(float tintAmount, const uint32_t* color, float saturation);
void PostProcSetColorBase(float tintAmount, const uint32_t* color, float saturation);
void PostProcSetBloom(float amount, bool addSmooth);
// The colour pass's output range: black comes out as low and white as high; it fades like the tint.
void PostProcSetRange(float low, float high);
// The colour pass's levels: black point and white point of the input, and the gamma between them.
void PostProcSetLevels(float black, float white, float gamma);
void PostProcClearFades();
// Advances the springs by the elapsed seconds and computes the frame's effect values.
void PostProcUpdate(float elapsed);

// Draws the scene through the frame's effects into the back buffer, then the overlay (sort group 16 only) over
// them; the overlay may be null. Without the chain the scene is drawn plainly.
void PostProcRender(TArray<HGrModel>* scene, const TArray<HGrModel>* overlay, bool clearColor, const uint32_t* color);

// Null for surfaces 0 and 1 (the back buffer and its depth) and for surfaces not made.
HGrTexture PostProcGetSurface(unsigned surface);
