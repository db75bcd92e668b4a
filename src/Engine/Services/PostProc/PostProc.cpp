/*
 * Fades screen effects in and out and draws a frame through them. PostProcSetEffects picks what
 * the device supports and has the surfaces made; the setters then write targets and bases into
 * g_state, PostProcUpdate turns these into the blended values and activeMask, and PostProcRender
 * reads both to choose its passes. Surface numbers index g_targets.surfaces: 6 collects the scene,
 * 7 is a second full-size surface, 2 and 3 are half size, 4 and 5 quarter size and 8 is depth.
 * When the chain cannot or need not run, the scene is drawn plainly. All of this state is global
 * and takes no lock.
 */
#include "Engine/Services/PostProc/PostProc.h"

#include <cmath>
#include <initializer_list>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Services/PostProc/PostProcInt.h"

// Range and levels that leave the colours as they are.
constexpr float POST_RANGE_REST[2] = {0, 1};
constexpr float POST_LEVELS_REST[3] = {0, 1, 1};

static void RestRangeAndLevels(PostProcState* state) {
    for (unsigned i = 0; i < 2; ++i)
        state->rangeOut[i] = POST_RANGE_REST[i];
    for (unsigned i = 0; i < 3; ++i)
        state->levelsOut[i] = POST_LEVELS_REST[i];
}

// The values that rest at 1 are set by hand after the zero fill: a smoothing time of 0 would leave
// no time to ease over, and a saturation or tint of 0 would change the picture before the first
// update.
static PostProcState InitialState() {
    PostProcState state = {};
    for (float* smoothTime :
         {&state.master.smoothTime, &state.bloom.smoothTime, &state.distortion.smoothTime, &state.motionBlur.smoothTime,
          &state.grade.smoothTime, &state.tint.smoothTime, &state.range.smoothTime})
        *smoothTime = 1;
    state.motionBlurBase[1] = state.gradeBase[1] = 1;
    state.motionBlurOut[1] = state.gradeOut[1] = 1;
    for (unsigned i = 0; i < 3; ++i)
        state.tintBase[i] = state.tintOut[i] = 1;
    RestRangeAndLevels(&state);
    return state;
}

namespace IPostProc {
PostProcState g_state = InitialState();
// The 0 by 0 size differs from that of a real back buffer, which sends the first PrepareTargets on
// to make the surfaces.
PostProcTargets g_targets = {false, 0, 0, {}, 0xffffffff, 0};
} // namespace IPostProc

using IPostProc::g_passes;
using IPostProc::g_state;
using IPostProc::g_targets;

namespace {

// Below this an effect is not seen.
constexpr float POST_VISIBLE = 1.0f / 512;
// Saturation rests at 1; the small margin below it keeps the colour pass off for a difference too
// slight to matter.
constexpr float POST_GRADE_SATURATION = 0.98f;
// Render targets of any size, and bit 0x200 clear (no back end sets it).
constexpr uint32_t POST_CAPS_WANTED = DDI_CAPS_RENDER_TARGETS | DDI_CAPS_NONPOW2;
constexpr uint32_t POST_CAPS_NEEDED = POST_CAPS_WANTED | 0x200;
constexpr uint32_t POST_MEMORY_MIN = 0x2000000; // bytes of video memory

// Red comes from bits 16 to 23, green from 8 to 15 and blue from 0 to 7; the top byte is ignored.
// 0xFF8000 gives 1, 0.502 and 0.
void ReadColor(const uint32_t* color, float out[3]) {
    for (unsigned i = 0; i < 3; ++i)
        out[i] = (float)((*color >> (16 - 8 * i)) & 0xFF) / 255.0f;
}

// Init stores the handle of each name at the same place in g_passes.constants, so a name moved
// here changes what an index into that array means.
constexpr const char* POST_CONST_NAMES[POST_CONSTS] = {
    "BloomAmount",
    "BloomDimsInv",
    "BlurParams",
    "DistortAFT",
    "MotionBlur",
    "Levels",
    "PostProcSaturation",
    "ScreenDimsInv",
    "ScreenViewport",
    "PostProcTintColor",
    "PostProcTintColorComp",
    "TransferAmount",
    "ProjInv0",
    "ProjInv1",
    "ProjInv2",
    "ProjInv3",
    "ProjScale",
    "CameraPosition",
    "SsaoParams",
    "PostProcRange",
};

void ReleaseSurfaces() {
    for (HGrTexture& surface : g_targets.surfaces) {
        if (surface) HandleClose(surface);
        // The cleared slot tells PrepareTargets to create a texture instead of resizing a closed
        // one.
        surface = nullptr;
    }
}

// Binds each colour surface alone between flushes: a surface the device cannot draw into fails the set.
bool TestSurfaces() {
    bool ok = true;
    for (unsigned surface : {6u, 7u, 4u, 5u}) {
        HGrTexture texture = g_targets.surfaces[surface];
        if (!texture) continue;
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, texture, false, nullptr);
        if (!GrDeviceFlush(nullptr)) {
            ok = false;
            break;
        }
    }
    // The tested surface is unbound before ReleaseSurfaces can close it.
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    if (!ok) {
        // The mark stays, so later frames go straight to RenderPlain instead of repeating a
        // failing test; Init and PostProcReset clear it.
        g_targets.failed = true;
        ReleaseSurfaces();
        return false;
    }
    GrDeviceReset(nullptr);
    // Read after the reset above, so that a count changed by that call does not look like a new
    // device reset to the next PrepareTargets.
    g_targets.resetCount = GrDeviceGetResetCount(nullptr);
    return true;
}

bool PrepareTargets();

bool Prepare() {
    // A target still active here means that an earlier chain never reached its end, and new passes
    // would start on top of it.
    if (g_passes.activeTarget) FATAL("!s_activeRenderTarget");
    return PrepareTargets();
}

// An unchanged size with an unchanged reset count needs no work, and an unchanged size after a
// device reset only repeats the test. A new size makes or resizes the requested surfaces before
// testing them.
bool PrepareTargets() {
    if (g_targets.failed) return false;
    unsigned resetCount = GrDeviceGetResetCount(nullptr);
    unsigned width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    unsigned height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    if (width == g_targets.width && height == g_targets.height) {
        if (resetCount == g_targets.resetCount) return true;
        return TestSurfaces();
    }
    // The size must be stored before the loop below, because PostProcGetDims works out each
    // surface's size from it.
    g_targets.width = width;
    g_targets.height = height;
    g_targets.resetCount = resetCount;
    if (!width || !height) return false;
    for (unsigned surface : {6u, 7u, 8u, 2u, 3u, 4u, 5u}) {
        if (!(g_targets.requests & (1u << surface))) continue;
        GrFormat format = surface == 8 ? GR_FORMAT_INTZ : GR_FORMAT_XRGB8888;
        ImgDims dims = PostProcGetDims(surface);
        HGrTexture& texture = g_targets.surfaces[surface];
        if (texture)
            GrTextureResizeRenderTarget(texture, dims, format);
        else
            texture = GrTextureCreateRenderTargetEx(dims, format, true);
    }
    return TestSurfaces();
}

void Init(uint32_t requests) {
    PostProcGetMesh(POST_MESH_QUAD);
    // A surface asked for after the set was made forces the set to be made again.
    if (requests & ~g_targets.requests) g_targets.width = g_targets.height = 0;
    // Requests only add up here: a surface once asked for is still resized with the others after
    // its effect is turned off, until PostProcReset empties the set.
    g_targets.requests |= requests;
    g_targets.failed = false;
    PrepareTargets();
    for (unsigned i = 0; i < POST_CONSTS; ++i)
        g_passes.constants[i] = GrMaterialConstantRegister(POST_CONST_NAMES[i]);
}

// A white quad over the screen that lifts a frame drawn without the chain as bloom would.
HGrModel FallbackQuad() {
    // Made on first use and kept for later frames; PostProcReset closes it.
    if (g_passes.fallbackQuad) return g_passes.fallbackQuad;
    uint32_t white = 0xFFFFFFFF;
    HGrTexture texture = GrTextureCreateSolid(&white);
    const uint32_t texOp = 14, texFlags = 26;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 992, 15);
    // The texture and material handles are closed once the object built from them exists, so only
    // the model's handle is left to look after.
    HandleClose(texture);
    HGrModel model = GrModelCreateQuad(0, 0, 1, 1, 0, 1, material);
    HandleClose(material);
    PostProcPlaceOnScreen(model, true);
    g_passes.fallbackQuad = model;
    return model;
}

void RenderPlain(TArray<HGrModel>* scene, unsigned clearFlags, const uint32_t* color, bool debugOff) {
    unsigned count = scene->Count();
    if (g_state.intensity > 0 && debugOff) {
        HGrModel quad = FallbackQuad();
        float k = g_state.bloomAddSmooth ? 0.125f : 0.25f;
        // An intensity of 1 gives floor(63.75 + 128) = 191 with the factor 0.25, and 159 with
        // 0.125. The cap at 255 is reached near intensity 2 for the larger factor.
        float grey = std::floor(g_state.intensity * k * 255 + 128);
        uint32_t g = grey >= 255 ? 255 : (uint32_t)grey;
        // Copies the grey byte into all four channels, 191 becoming 0xBFBFBFBF; the cap above
        // keeps one byte from carrying into the next.
        uint32_t quadColor = g * 0x01010101u;
        GrModelSetColor(quad, &quadColor);
        scene->Add(quad);
    }
    GrDeviceClear(nullptr, clearFlags, color);
    GrDeviceRenderModels(nullptr, scene->Ptr(), scene->Count(), 0);
    // The caller's list is left as it was given.
    scene->Trunc(count);
    GrDeviceFlush(nullptr);
}

// The levels of the HD bloom in two half-size surfaces, each level in a smaller corner; the surface last written.
unsigned BloomHd() {
    // The region handed to each pass is the size of the level being read. With 4 levels at 1920 by
    // 1080 the way down reads 1920x1080, 960x540, 480x270 and 240x135, and the way up reads
    // 120x67, 240x135 and 480x270.
    unsigned width = g_targets.width, height = g_targets.height;
    unsigned levels = PostProcBloomLevels(width, height);
    unsigned region[2] = {width, height};
    PostProcDownsample(6, 2, region, true);
    unsigned current = 2;
    for (unsigned k = 1; k < levels; ++k) {
        region[0] = width >> k;
        region[1] = height >> k;
        PostProcDownsample(current, current ^ 1, region, false);
        // The exclusive or swaps 2 and 3, so a pass never reads the surface it draws into.
        current ^= 1;
    }
    for (unsigned k = levels; k >= 2; --k) {
        region[0] = width >> k;
        region[1] = height >> k;
        PostProcUpsample(current, current ^ 1, region, false);
        current ^= 1;
    }
    // Both loops run levels - 1 times, an even number of swaps in total, so the result ends in
    // surface 2 whatever the level count.
    return current;
}

// Colour without visible bloom also comes here, and then without the HD flag. It uses the
// quarter-size pair 4 and 5, which is why PostProcSetEffects requests that pair for every enabled
// effect. Each round of blurs goes from 4 to 5 and back, leaving the result in 4.
unsigned Bloom(uint32_t flags) {
    if (flags & POST_EFFECT_BLOOM_HD) return BloomHd();
    PostProcBrightPass(6, 4);
    PostProcBlurH(4, 5, 1);
    PostProcBlurV(5, 4, 1);
    PostProcBlurH(4, 5, 1);
    PostProcBlurV(5, 4, 1);
    return 4;
}

// Exactly one pass joins the scene in 6 with the bloom. Distortion is tried first because its pass
// also takes the grade and tint values, so choosing it does not lose them.
void Composite(uint32_t flags, unsigned bloom, unsigned output) {
    const PostProcState& s = g_state;
    if (s.fadeFlags & POST_FADE_DISTORTION) {
        // The amplitude is scaled by the master fade, so the waves flatten as the effects fade
        // out; their frequency and phase are left alone.
        PostProcBloomDistort(6, bloom, output, s.intensity, s.gradeOut[0], s.gradeOut[1], s.tintOut,
                             s.distortion.value[0] * s.master.value, s.distortion.value[1], s.phase);
    } else if (flags & POST_EFFECT_COLOR) {
        // The smooth add has no variant here that also grades colour, so asking for both is a
        // caller's error.
        if (s.bloomAddSmooth) FATAL("!s_bloomAddSmooth");
        if (s.gradeOut[0] > 0 || PostProcLevelsActive())
            PostProcBloomTint(6, bloom, output, s.intensity, s.gradeOut[0], s.gradeOut[1], s.tintOut);
        else
            PostProcBloomSaturate(6, bloom, output, s.intensity, s.gradeOut[1]);
    } else if (s.bloomAddSmooth) {
        PostProcBloomAddSmooth(6, bloom, output, s.intensity);
    } else {
        PostProcBloomAdd(6, bloom, output, s.intensity);
    }
}

void SetDamp2(SmoothDampState2d* state, float a, float b) {
    state->target[0] = a;
    state->target[1] = b;
}

} // namespace

// PostProcUpdate uses this to switch the colour effect on and Composite to pick the tint pass, so
// both judge the levels by the same limit.
bool PostProcLevelsActive() {
    const PostProcState& s = g_state;
    bool active = false;
    for (unsigned i = 0; i < 2; ++i)
        active |= std::fabs(s.rangeOut[i] - POST_RANGE_REST[i]) > POST_VISIBLE;
    for (unsigned i = 0; i < 3; ++i)
        active |= std::fabs(s.levelsOut[i] - POST_LEVELS_REST[i]) > POST_VISIBLE;
    return active;
}

// The shift drops remainders: at 1366 by 768 surface 4 is 341 by 192. Surfaces outside the two
// pairs have the full size.
ImgDims PostProcGetDims(unsigned surface) {
    unsigned shift = surface == 2 || surface == 3 ? 1 : surface == 4 || surface == 5 ? 2 : 0;
    return {g_targets.width >> shift, g_targets.height >> shift};
}

unsigned PostProcBloomLevels(unsigned width, unsigned height) {
    float diagonal = (float)width * (float)width + (float)height * (float)height;
    MathSqrt(&diagonal);
    // At 1920 by 1080 the diagonal is about 2203, which scales to 16.06 and gives 4 levels; 1280
    // by 720 scales to 10.7 and gives 3. A size of 0 gives minus infinity, which the return below
    // turns into 1.
    float levels = std::round(std::log2(diagonal * 0.021875f / 3.0f));
    // Tiny presentations still bloom through one level.
    return levels >= 1 ? (unsigned)levels : 1;
}

void PostProcSetEffects(uint32_t requested) {
    uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    uint32_t memory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
    uint32_t supported = 0;
    // One comparison checks for bits that must be set and for one that must be clear: the mask
    // keeps all of them, and the wanted value lacks the last.
    if ((caps & POST_CAPS_NEEDED) == POST_CAPS_WANTED && memory >= POST_MEMORY_MIN) {
        supported = POST_EFFECT_BLOOM | POST_EFFECT_OVERLAY | POST_EFFECT_MOTION_BLUR | POST_EFFECT_COLOR;
        if (caps & DDI_CAPS_PS_3_0) supported |= POST_EFFECT_BLOOM_HD | POST_EFFECT_FXAA | POST_EFFECT_OCCLUSION;
        // Occlusion reads the scene's depth from surface 8 as a texture, so shader support alone
        // is not enough.
        if (!(caps & DDI_CAPS_DEPTH_TEXTURE)) supported &= ~(uint32_t)POST_EFFECT_OCCLUSION;
    }
    g_state.supportedMask = supported;
    // Unsupported requests are dropped without an error; PostProcGetEffects tells the caller what
    // is left.
    g_state.enabledMask = supported & requested;
    // Bit n asks for surface n: 0x70 means 4, 5 and 6, 0xc means 2 and 3, 0x80 means 7, and 0x18c
    // means 2, 3, 7 and 8.
    uint32_t requests = 0x70;
    if (g_state.enabledMask & POST_EFFECT_BLOOM_HD) requests |= 0xc;
    if (g_state.enabledMask & POST_EFFECT_FXAA) requests |= 0x80;
    if (g_state.enabledMask & POST_EFFECT_OCCLUSION) requests |= 0x18c;
    if (g_state.enabledMask) Init(requests);
    // Set even when no effect is enabled: it records that the choice was made, not that the chain
    // can run.
    g_state.configured = true;
}

void PostProcReset() {
    PostProcReleasePasses();
    if (g_passes.fallbackQuad) HandleClose(g_passes.fallbackQuad);
    g_passes.fallbackQuad = nullptr;
    // Forgotten before the surfaces are closed, so neither field is left naming a closed texture
    // and the next Prepare finds no active target.
    g_passes.activeTarget = g_passes.activeDepth = nullptr;
    ReleaseSurfaces();
    g_targets = {false, 0, 0, {}, 0xffffffff, 0};
    PostProcClearFades();
    g_state.supportedMask = g_state.enabledMask = 0;
    g_state.configured = false;
}

bool PostProcIsConfigured() {
    return g_state.configured;
}

uint32_t PostProcGetEffects() {
    return g_state.enabledMask;
}

// Null when the surface was never requested or the set has failed. No reference is added, so the
// caller must not close the handle.
HGrTexture PostProcGetSurface(unsigned surface) {
    ASSERT(surface < POST_SURFACES);
    return g_targets.surfaces[surface];
}

// Only the target moves, so a fade-in that interrupts a fade-out goes on from the current value
// without a jump.
void PostProcFadeIn(float seconds) {
    g_state.master.smoothTime = seconds;
    g_state.master.target = 1;
}

void PostProcFadeOut(float seconds) {
    // With the value and target both 0, the next PostProcUpdate finds the master at rest and drops
    // every running fade.
    if (seconds == 0) {
        // Without its speed the spring would carry on past the stop.
        g_state.master.value = g_state.master.target = g_state.master.velocity = 0;
        return;
    }
    g_state.master.smoothTime = seconds;
    g_state.master.target = 0;
}

void PostProcSetAmount(float amount) {
    g_state.bloom.target = amount;
    // Only the first call of a fade sets the value, starting it from the base amount; later calls
    // move the target and the value eases on from where it is.
    if (g_state.fadeFlags & POST_FADE_BLOOM) return;
    g_state.bloom.value = g_state.bloomBase;
    g_state.fadeFlags |= POST_FADE_BLOOM;
}

void PostProcSetDistortion(float amplitude, float frequency, float speed) {
    SmoothDampState3d& d = g_state.distortion;
    d.target[0] = amplitude;
    d.target[1] = frequency;
    d.target[2] = speed;
    // While the waves run, new settings only move the targets; restarting the phase here would
    // make them jump.
    if (g_state.fadeFlags & POST_FADE_DISTORTION) return;
    // The waves grow in from flat at their new shape.
    d.value[0] = 0;
    d.value[1] = frequency;
    d.value[2] = speed;
    g_state.phase = 0;
    g_state.fadeFlags |= POST_FADE_DISTORTION;
}

void PostProcSetMotionBlur(float amount, float scale) {
    SetDamp2(&g_state.motionBlur, amount, scale);
    // A first call starts at its target, unlike the bloom amount: the master weight in
    // PostProcUpdate already brings the effect in from its base. The tint and range setters do the
    // same.
    if (g_state.fadeFlags & POST_FADE_MOTION_BLUR) return;
    g_state.motionBlur.value[0] = amount;
    g_state.motionBlur.value[1] = scale;
    g_state.fadeFlags |= POST_FADE_MOTION_BLUR;
}

void PostProcSetTint(float tintAmount, const uint32_t* color, float saturation) {
    SetDamp2(&g_state.grade, tintAmount, saturation);
    ReadColor(color, g_state.tint.target);
    if (g_state.fadeFlags & POST_FADE_COLOR) return;
    for (unsigned i = 0; i < 2; ++i)
        g_state.grade.value[i] = g_state.grade.target[i];
    for (unsigned i = 0; i < 3; ++i)
        g_state.tint.value[i] = g_state.tint.target[i];
    g_state.fadeFlags |= POST_FADE_COLOR;
}

// The base is what shows while no colour fade runs, and what the grade values blend from while one
// does. It is not eased: a new base applies in full at the next update.
void PostProcSetColorBase(float tintAmount, const uint32_t* color, float saturation) {
    g_state.gradeBase[0] = tintAmount;
    g_state.gradeBase[1] = saturation;
    ReadColor(color, g_state.tintBase);
}

void PostProcSetBloom(float amount, bool addSmooth) {
    g_state.bloomBase = amount;
    g_state.bloomAddSmooth = addSmooth;
}

void PostProcSetRange(float low, float high) {
    SetDamp2(&g_state.range, low, high);
    if (g_state.fadeFlags & POST_FADE_RANGE) return;
    g_state.range.value[0] = low;
    g_state.range.value[1] = high;
    g_state.fadeFlags |= POST_FADE_RANGE;
}

// The levels have no easing of their own, so a second call during a fade changes them at once;
// only the master weight brings them in and out.
void PostProcSetLevels(float black, float white, float gamma) {
    g_state.levels[0] = black;
    g_state.levels[1] = white;
    g_state.levels[2] = gamma;
    g_state.fadeFlags |= POST_FADE_LEVELS;
}

// Clears the master, the bases and the flags but not the blended outputs, which keep their last
// values until the next PostProcUpdate.
void PostProcClearFades() {
    g_state.master.value = g_state.master.target = g_state.master.velocity = 0;
    g_state.bloomBase = 0;
    g_state.bloomAddSmooth = false;
    g_state.fadeFlags = 0;
    g_state.motionBlurBase[0] = 0;
    g_state.motionBlurBase[1] = 1;
    g_state.gradeBase[0] = 0;
    g_state.gradeBase[1] = 1;
    for (float& channel : g_state.tintBase)
        channel = 1;
}

void PostProcUpdate(float elapsed) {
    PostProcState& s = g_state;
    // The mask is rebuilt from nothing on every update, so an effect that has faded below
    // visibility drops its passes by itself.
    s.activeMask = 0;
    MathSmoothDamp(&s.master, elapsed);
    // The target is checked too, because a fade-in that has just begun also has a value near 0 and
    // must not be taken for rest.
    bool rest = s.master.value <= POST_VISIBLE && s.master.target <= 0;
    // With its flag gone, an effect set again later starts afresh instead of easing from old
    // values.
    if (rest) s.fadeFlags = 0;
    float w = 0;
    if (!rest) {
        MathSmoothDamp(&s.master, elapsed);
        w = s.master.value;
    }
    if (s.fadeFlags & POST_FADE_DISTORTION) {
        MathSmoothDamp3d(&s.distortion, elapsed);
        // Adding up speed times elapsed time keeps the waves continuous while the speed changes;
        // multiplying the total time by the new speed would make them jump.
        s.phase += elapsed * s.distortion.value[2];
    }
    s.intensity = s.bloomBase;
    if (s.fadeFlags & POST_FADE_BLOOM) {
        MathSmoothDamp(&s.bloom, elapsed);
        // The master weight w moves the result from the base to the eased value: a base of 0.2, a
        // value of 1 and w = 0.5 give 0.6. The motion blur and grade values below blend in the
        // same way.
        s.intensity = s.bloomBase + (s.bloom.value - s.bloomBase) * w;
    }
    for (unsigned i = 0; i < 2; ++i)
        s.motionBlurOut[i] = s.motionBlurBase[i];
    if (s.fadeFlags & POST_FADE_MOTION_BLUR) {
        MathSmoothDamp2d(&s.motionBlur, elapsed);
        for (unsigned i = 0; i < 2; ++i)
            s.motionBlurOut[i] = s.motionBlurBase[i] + (s.motionBlur.value[i] - s.motionBlurBase[i]) * w;
    }
    if (s.fadeFlags & POST_FADE_COLOR) {
        MathSmoothDamp2d(&s.grade, elapsed);
        MathSmoothDamp3d(&s.tint, elapsed);
        for (unsigned i = 0; i < 2; ++i)
            s.gradeOut[i] = s.gradeBase[i] + (s.grade.value[i] - s.gradeBase[i]) * w;
        for (unsigned i = 0; i < 3; ++i)
            s.tintOut[i] += (s.tint.value[i] - s.tintOut[i]) * w;
    } else {
        for (unsigned i = 0; i < 2; ++i)
            s.gradeOut[i] = s.gradeBase[i];
        for (unsigned i = 0; i < 3; ++i)
            s.tintOut[i] = s.tintBase[i];
    }
    // Starting from rest each time returns the outputs to neutral as soon as their flags are
    // cleared; the two blocks below only write while a flag is set.
    RestRangeAndLevels(&s);
    if (s.fadeFlags & POST_FADE_RANGE) {
        MathSmoothDamp2d(&s.range, elapsed);
        for (unsigned i = 0; i < 2; ++i)
            s.rangeOut[i] = POST_RANGE_REST[i] + (s.range.value[i] - POST_RANGE_REST[i]) * w;
    }
    if (s.fadeFlags & POST_FADE_LEVELS) {
        for (unsigned i = 0; i < 3; ++i)
            s.levelsOut[i] = POST_LEVELS_REST[i] + (s.levels[i] - POST_LEVELS_REST[i]) * w;
    }
    if (PostProcLevelsActive()) s.activeMask |= POST_EFFECT_COLOR;
    // The bloom, motion blur and colour bits say what is visible, not what is allowed, and
    // PostProcRender masks them with enabledMask. The HD bit is masked here and comes only with
    // visible bloom, which also keeps colour alone on the cheaper path.
    if (s.intensity > POST_VISIBLE) s.activeMask |= POST_EFFECT_BLOOM | (s.enabledMask & POST_EFFECT_BLOOM_HD);
    if (s.motionBlurOut[0] > POST_VISIBLE) s.activeMask |= POST_EFFECT_MOTION_BLUR;
    if (s.gradeOut[0] > POST_VISIBLE || s.gradeOut[1] < POST_GRADE_SATURATION) s.activeMask |= POST_EFFECT_COLOR;
    // These two have no fade, so they run whenever they are enabled.
    s.activeMask |= s.enabledMask & (POST_EFFECT_FXAA | POST_EFFECT_OCCLUSION);
}

void PostProcRender(TArray<HGrModel>* scene, const TArray<HGrModel>* overlay, bool clearColor, const uint32_t* color) {
    const unsigned clearFlags = clearColor ? GR_CLEAR_COLOR | GR_CLEAR_DEPTH : GR_CLEAR_DEPTH;
    const bool hasOverlay = overlay && overlay->Count();
    uint32_t flags = g_state.activeMask;
    if (hasOverlay) flags |= POST_EFFECT_OVERLAY;
    // Masked after the overlay bit is added, so a disabled overlay effect cannot start the chain
    // by itself.
    flags &= g_state.enabledMask;
    const bool debugOff = GrDeviceGetDebugMode(nullptr) <= 1;
    // Prepare comes last because it may create surfaces or stop fatally, and it is reached only
    // when the other tests leave the chain in use. Its failure also ends in a plain frame.
    if (!debugOff || !GrDeviceGetMetric(nullptr, GR_METRIC_SHADER_QUALITY) || !flags || !Prepare()) {
        RenderPlain(scene, clearFlags, color, debugOff);
        return;
    }
    // Occlusion has to read the depth the scene was drawn with, so the scene then uses surface 8
    // in place of the back buffer's own depth.
    const unsigned depth = flags & POST_EFFECT_OCCLUSION ? 8u : (unsigned)POST_SURFACE_BACK_BUFFER_DEPTH;
    const unsigned multisample = GrDeviceGetMetric(nullptr, GR_METRIC_MULTISAMPLE);
    const bool occlusion = flags & POST_EFFECT_OCCLUSION;
    // The short route draws the scene straight into 6. Multisampling and motion blur instead need
    // it drawn in the back buffer first and copied to 6 afterwards.
    if (!multisample && !(flags & POST_EFFECT_MOTION_BLUR)) {
        PostProcBeginSurface(6, depth, clearFlags, color);
        // Opaque models are drawn first because they supply the depth, and the rest only after the
        // darkening is applied, so that it does not fall on them. The occlusion goes from 7
        // through 2 to 3 before it is applied to 6.
        if (occlusion) {
            PostProcRenderScene(6, depth, scene->Count(), scene->Ptr(), GR_RENDER_ONLY_OPAQUE);
            PostProcOcclusion(depth, 7);
            PostProcBlurH(7, 2, 1);
            PostProcBlurV(2, 3, 1);
            PostProcApplyOcclusion(3, 6, 1);
            PostProcRenderScene(6, depth, scene->Count(), scene->Ptr(), GR_RENDER_NO_OPAQUE);
        } else {
            PostProcRenderScene(6, depth, scene->Count(), scene->Ptr(), 0);
        }
    } else {
        // An extra opaque pass fills depth surface 8, since the scene itself is drawn below with
        // the back buffer's depth. Only depth is cleared, as the colour drawn into 7 is replaced
        // by the occlusion. The blurs here end in 2, not 3.
        if (occlusion) {
            PostProcBeginSurface(7, depth, GR_CLEAR_DEPTH, color);
            PostProcRenderScene(7, depth, scene->Count(), scene->Ptr(), GR_RENDER_ONLY_OPAQUE);
            PostProcOcclusion(8, 7);
            PostProcBlurH(7, 3, 1);
            PostProcBlurV(3, 2, 1);
        }
        PostProcBeginSurface(POST_SURFACE_BACK_BUFFER, POST_SURFACE_BACK_BUFFER_DEPTH, clearFlags, color);
        if (occlusion) {
            PostProcRenderScene(0, 1, scene->Count(), scene->Ptr(), GR_RENDER_ONLY_OPAQUE);
            PostProcApplyOcclusion(2, 0, 1);
            PostProcRenderScene(0, 1, scene->Count(), scene->Ptr(), GR_RENDER_NO_OPAQUE);
        } else {
            PostProcRenderScene(0, 1, scene->Count(), scene->Ptr(), 0);
        }
        // Nothing on this route has written 6 yet in this frame, so the blur reads the picture
        // kept from an earlier one. The copy after it must come second: it stores the new result
        // for the next frame and for the passes below.
        if (flags & POST_EFFECT_MOTION_BLUR)
            PostProcMotionBlur(6, 0, g_state.motionBlurOut[0], g_state.motionBlurOut[1]);
        PostProcCopy(0, 6);
    }
    // FXAA cannot read the surface it writes, so the joined picture goes to 7 first and FXAA
    // carries it to the back buffer. By now 7 is free, because the occlusion has already been
    // applied.
    unsigned output = flags & POST_EFFECT_FXAA ? 7u : (unsigned)POST_SURFACE_BACK_BUFFER;
    if (flags & (POST_EFFECT_BLOOM | POST_EFFECT_COLOR))
        Composite(flags, Bloom(flags), output);
    else if (flags & (POST_EFFECT_OVERLAY | POST_EFFECT_FXAA))
        // FXAA alone still reads the scene from its own surface.
        PostProcCopy(6, output);
    if (flags & POST_EFFECT_FXAA) {
        PostProcFxaa(output, 0);
        output = 0;
    }
    // Drawn after the joining and FXAA passes, so bloom, tint and smoothing do not touch the
    // overlay.
    if (hasOverlay) {
        PostProcRenderScene(output, multisample ? POST_SURFACE_BACK_BUFFER_DEPTH : depth, overlay->Count(),
                            overlay->Ptr(), GR_RENDER_ONLY_LAST);
        GrDeviceFlush(nullptr);
    }
    // Each route through the chain must end here, because the next frame's Prepare stops fatally
    // if a target is still active.
    PostProcEnd();
}
