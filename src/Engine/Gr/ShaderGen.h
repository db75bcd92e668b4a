// Fixed-function vertex shaders as both hardware back ends draw them: a vs_1_1 token stream generated from the
// draw state (lighting, haze, texture-coordinate generation) with its constant map. Direct3D 9 creates the shader
// from the tokens; OpenGL ES 3 translates them. The back ends differ only in how they read their vertex formats.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

// The key: directional lights in bits 0-2, point lights in 3-5 (a count of eight: 0 there and the bit of its kind
// above), the haze mode in 6-7, then the lighting bits.
enum : uint32_t {
    VS_KEY_DIR_LIGHTS = 0x7,
    VS_KEY_POINT_LIGHTS = 0x38,
    VS_KEY_HAZE_MODE = 0xC0,
    VS_KEY_DIFFUSE = 0x100,
    VS_KEY_DUAL = 0x200,
    VS_KEY_EYE_FACTOR = 0x400,
    VS_KEY_WRAP = 0x800,
    VS_KEY_HALVE = 0x1000,
    VS_KEY_DIR_LIGHTS_8 = 0x2000,
    VS_KEY_POINT_LIGHTS_8 = 0x4000,
};
enum : uint32_t {
    VS_HAZE_DEPTH = 0,
    VS_HAZE_HEIGHT = 1,
    VS_HAZE_NONE = 2,
};
inline unsigned VsKeyDirLights(uint32_t key) {
    return (key & VS_KEY_DIR_LIGHTS) | ((key & VS_KEY_DIR_LIGHTS_8) ? 8 : 0);
}
inline unsigned VsKeyPointLights(uint32_t key) {
    return (key & VS_KEY_POINT_LIGHTS) >> 3 | ((key & VS_KEY_POINT_LIGHTS_8) ? 8 : 0);
}
// The key with the light counts (0 to 8) replaced.
inline uint32_t VsKeyWithLights(uint32_t key, unsigned dirLights, unsigned pointLights) {
    key &= ~(VS_KEY_DIR_LIGHTS | VS_KEY_POINT_LIGHTS | VS_KEY_DIR_LIGHTS_8 | VS_KEY_POINT_LIGHTS_8);
    uint32_t eights =
        (dirLights & 8 ? (uint32_t)VS_KEY_DIR_LIGHTS_8 : 0u) | (pointLights & 8 ? (uint32_t)VS_KEY_POINT_LIGHTS_8 : 0u);
    return key | (dirLights & 7) | (pointLights & 7) << 3 | eights;
}
// Texture-generation words: the source in bits 0-3 (vertex set 0-7; 8 eye, 9 half-angle, 10 light direction,
// 11 normal, 12 position, 13 projected depth), the space in 4-7 (object, tangent, view, world), then flags.
enum : uint32_t {
    VS_TEXGEN_NONE = 0xFFFFFFFF,
    VS_TEXGEN_COORD = 0xF,
    VS_TEXGEN_SPACE = 0xF0,
    VS_TEXGEN_OUT_XYZW = 0x100,
    VS_TEXGEN_OUT_XYZ = 0x200,
    VS_TEXGEN_SPHERE = 0x400,
    VS_TEXGEN_REFLECT = 0x2000,
    VS_TEXGEN_TRANSFORM_2D = 0x8000,
    VS_TEXGEN_TRANSFORM_3D = 0x10000,
    VS_TEXGEN_TO_COLOR = 0x20000,
    VS_TEXGEN_COLOR_SWAP = 0x40000,
    VS_TEXGEN_PROJECTED_DEPTH = 13, // only as the whole word
};
// The inputs a vertex format has.
struct ShaderGenInputs {
    bool skinning; // blend indices in v1, the position through the bone palette
    bool normal;
    bool tangent;
    bool binormal;
    bool tangentFrame; // normal, tangent and binormal packed in 0..1
    bool color;
    unsigned texCount;
};

// The token stream for the draw state, and its constant map: pairs of constant id and register word (first
// register in the low half, count in the high half), in allocation order. The map must be empty; the tokens are
// replaced.
void ShaderGenVertex(TArray<uint32_t>* tokens, TArray<uint32_t>* constantMap, uint32_t keyFlags,
                     const ShaderGenInputs& inputs, unsigned texGenCount, const uint32_t* texGen, unsigned boneCount);
