// The chain's state, shared by the chain and its passes.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrMatrix.h"
#include "Engine/Math/Math.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Services/PostProc/PostProcMaterial.h"

enum : uint32_t {
    POST_FADE_BLOOM = 0x1,
    POST_FADE_DISTORTION = 0x2,
    POST_FADE_MOTION_BLUR = 0x4,
    POST_FADE_COLOR = 0x8,
    POST_FADE_RANGE = 0x10,
    POST_FADE_LEVELS = 0x20,
};

struct PostProcState {
    SmoothDampState master;
    float bloomBase;
    bool bloomAddSmooth;
    SmoothDampState bloom;
    SmoothDampState3d distortion; // amplitude, frequency, speed
    float phase;
    SmoothDampState2d motionBlur; // amount, scale
    float motionBlurBase[2];
    SmoothDampState2d grade; // tint amount, saturation
    float gradeBase[2];
    SmoothDampState3d tint; // r, g, b
    float tintBase[3];
    SmoothDampState2d range; // low, high
    float levels[3];         // black point, white point, gamma
    uint32_t fadeFlags;
    // The frame's values.
    float intensity;
    float motionBlurOut[2];
    float gradeOut[2];
    float tintOut[3];
    float rangeOut[2];
    float levelsOut[3];
    uint32_t activeMask;
    uint32_t supportedMask;
    uint32_t enabledMask;
    bool configured;
};

struct PostProcTargets {
    bool failed;
    unsigned width, height;
    HGrTexture surfaces[POST_SURFACES];
    unsigned resetCount;
    uint32_t requests; // bit 1 << n: surface n
};

enum : unsigned {
    POST_SURFACE_BACK_BUFFER = 0,
    POST_SURFACE_BACK_BUFFER_DEPTH = 1,
};

// The named constants the passes set, in their registration order.
enum : unsigned {
    POST_CONST_BLOOM_AMOUNT,
    POST_CONST_BLOOM_DIMS_INV,
    POST_CONST_BLUR_PARAMS,
    POST_CONST_DISTORT_AFT,
    POST_CONST_MOTION_BLUR,
    POST_CONST_LEVELS,
    POST_CONST_SATURATION,
    POST_CONST_SCREEN_DIMS_INV,
    POST_CONST_SCREEN_VIEWPORT,
    POST_CONST_TINT_COLOR,
    POST_CONST_TINT_COLOR_COMP,
    POST_CONST_TRANSFER_AMOUNT,
    POST_CONST_PROJ_INV0,
    POST_CONST_PROJ_INV1,
    POST_CONST_PROJ_INV2,
    POST_CONST_PROJ_INV3,
    POST_CONST_PROJ_SCALE,
    POST_CONST_CAMERA_POSITION,
    POST_CONST_SSAO_PARAMS,
    POST_CONST_RANGE,
    POST_CONSTS,
};

enum : unsigned {
    POST_MESH_QUAD = 0,
    POST_MESH_GRID = 1,
};
constexpr unsigned POST_SLOTS = 16;

struct PostProcSlot {
    const void* data;
    HGrModel model;
    unsigned mesh;
    HGrTexture textures[2];
};

struct PostProcPasses {
    HGrGeoset meshes[2];
    PostProcSlot slots[POST_SLOTS];
    unsigned constants[POST_CONSTS];
    // What the chain has bound: a null colour target is the back buffer.
    HGrTexture activeTarget;
    HGrTexture activeDepth;
    HGrModel fallbackQuad;
};

namespace IPostProc {
extern PostProcState g_state;
extern PostProcTargets g_targets;
extern PostProcPasses g_passes;
} // namespace IPostProc

// Whether the frame's range or levels change the colours: the tint pass carries them.
bool PostProcLevelsActive();
// The HD bloom's mip levels for a presentation size; at least one.
unsigned PostProcBloomLevels(unsigned width, unsigned height);
ImgDims PostProcGetDims(unsigned surface);

// Identity transforms, or with unitSquare the unit square's orthographic projection, and the frustum they make.
void PostProcPlaceOnScreen(HGrModel model, bool unitSquare);
// The quad or the grid, made on first use.
HGrGeoset PostProcGetMesh(unsigned mesh);
// The pass cache: the slot's model, rebuilt only when the material, mesh or input textures change.
HGrModel PostProcGetPassModel(unsigned slot, unsigned bytes, const void* data, unsigned texCount,
                              const HGrTexture* textures, unsigned mesh);
void PostProcReleasePasses();

// The passes, by surface index.
void PostProcCopy(unsigned source, unsigned dest);
void PostProcBrightPass(unsigned source, unsigned dest);
void PostProcBlurH(unsigned source, unsigned dest, float scale);
void PostProcBlurV(unsigned source, unsigned dest, float scale);
void PostProcBloomAdd(unsigned scene, unsigned bloom, unsigned dest, float intensity);
void PostProcBloomAddSmooth(unsigned scene, unsigned bloom, unsigned dest, float intensity);
void PostProcBloomSaturate(unsigned scene, unsigned bloom, unsigned dest, float intensity, float saturation);
void PostProcBloomTint(unsigned scene, unsigned bloom, unsigned dest, float intensity, float tintAmount,
                       float saturation, const float* tint);
void PostProcBloomDistort(unsigned scene, unsigned bloom, unsigned dest, float intensity, float tintAmount,
                          float saturation, const float* tint, float amplitude, float frequency, float phase);
void PostProcMotionBlur(unsigned source, unsigned dest, float amount, float scale);
void PostProcOcclusion(unsigned depthSource, unsigned dest);
void PostProcApplyOcclusion(unsigned source, unsigned dest, float amount);
void PostProcFxaa(unsigned source, unsigned dest);
void PostProcDownsample(unsigned source, unsigned dest, const unsigned* region, bool luminance);
void PostProcUpsample(unsigned source, unsigned dest, const unsigned* region, bool luminance);

void PostProcBeginSurface(unsigned target, unsigned depth, unsigned clearFlags, const uint32_t* color);
void PostProcRenderScene(unsigned target, unsigned depth, unsigned count, const HGrModel* models, unsigned flags);
void PostProcEnd();
