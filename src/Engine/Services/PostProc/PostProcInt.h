// The chain's state, shared by the chain and its passes.
#pragma once
#include <cstdint>

#include "Engine/Services/PostProc/PostProc.h"
#include "Ui/Math/UiMath.h"

enum : uint32_t {
    POST_FADE_BLOOM = 0x1,
    POST_FADE_DISTORTION = 0x2,
    POST_FADE_MOTION_BLUR = 0x4,
    POST_FADE_COLOR = 0x8,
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
    uint32_t fadeFlags;
    // The frame's values.
    float intensity;
    float motionBlurOut[2];
    float gradeOut[2];
    float tintOut[3];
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

namespace IPostProc {
extern PostProcState g_state;
extern PostProcTargets g_targets;
} // namespace IPostProc

// The HD bloom's mip levels for a presentation size; at least one.
unsigned PostProcBloomLevels(unsigned width, unsigned height);
