// The materials of the post-processing passes: material files of our own (a GRMT and a DX9S chunk of one
// technique "high" of one pass), made at build time from the programs and descriptions under Programs/ and kept
// in the program's constant data. Texture n of a pass is read through sampler n.
#pragma once
#include <cstdint>

enum : unsigned {
    POST_MATERIAL_COPY,
    POST_MATERIAL_BRIGHT_PASS,
    POST_MATERIAL_BLUR_H,
    POST_MATERIAL_BLUR_V,
    POST_MATERIAL_BLOOM_ADD,        // textures: scene, bloom
    POST_MATERIAL_BLOOM_ADD_SMOOTH, // textures: scene, bloom
    POST_MATERIAL_BLOOM_SATURATE,   // textures: scene, bloom
    POST_MATERIAL_BLOOM_TINT,       // textures: scene, bloom
    POST_MATERIAL_BLOOM_DISTORT,    // textures: scene, bloom; drawn on the grid
    POST_MATERIAL_MOTION_BLUR,      // blended
    POST_MATERIAL_OCCLUSION,        // reads the depth texture
    POST_MATERIAL_APPLY_OCCLUSION,  // blended
    POST_MATERIAL_FXAA,
    POST_MATERIAL_DOWNSAMPLE,
    POST_MATERIAL_DOWNSAMPLE_LUMINANCE,
    POST_MATERIAL_UPSAMPLE,
    POST_MATERIAL_UPSAMPLE_LUMINANCE,
    POST_MATERIALS
};

// The material file of a POST_MATERIAL_ id and its size; the same address on every call, which the pass cache
// compares.
const void* PostProcGetMaterialData(unsigned material, unsigned* bytes);
