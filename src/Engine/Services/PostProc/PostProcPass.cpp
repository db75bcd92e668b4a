/*
 * Draws the single passes of the post-processing chain, each a mesh with a material, from one or
 * two source surfaces into a destination surface. A pass first sets its shader constants, then
 * Draw fetches the cached model for its slot, binds the destination, renders and flushes. Passes,
 * scene rendering and clears share g_passes, whose record of the bound target and depth lets them
 * skip needless switches. Scene drawing may leave an off-screen surface bound, so PostProcEnd has
 * to follow to return to the back buffer. Models and meshes are made on demand and live until
 * PostProcReleasePasses.
 */
#include <cmath>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Services/PostProc/PostProcInt.h"

namespace IPostProc {
// All zero is a valid start: null models and meshes are made on first use, and a null target with
// null depth means that the back buffer is bound.
PostProcPasses g_passes = {};
} // namespace IPostProc

using IPostProc::g_passes;
using IPostProc::g_state;
using IPostProc::g_targets;

namespace {

constexpr unsigned GRID_SIDE = 40;
// Two triangles for each of the 39 x 39 cells: 9126 indices. The 1600 vertices they refer to fit
// 16-bit indices.
constexpr unsigned GRID_INDICES = (GRID_SIDE - 1) * (GRID_SIDE - 1) * 6;
constexpr uint32_t PASS_MATERIAL_FLAGS = 992;
constexpr float POST_PI = 3.14159265f;
constexpr float POST_LEVELS_MIN = 1.0f / 256;

// Indices into g_passes.slots, so each must stay below POST_SLOTS. Passes may share a slot, as the
// bright pass does with the downsample and four bloom passes do with each other; switching between
// them costs a new material. The distortion has its own slot because its mesh differs.
enum : unsigned {
    SLOT_BLOOM = 0,
    SLOT_DISTORT = 1,
    SLOT_BLUR_H = 2,
    SLOT_BLUR_V = 3,
    SLOT_COPY = 6,
    SLOT_DOWNSAMPLE = 8,
    SLOT_UPSAMPLE = 9,
    SLOT_FXAA = 10,
    SLOT_MOTION_BLUR = 12,
    SLOT_APPLY_OCCLUSION = 14,
    SLOT_OCCLUSION = 15,
};

// Occlusion radius, horizon bias (15 degrees) and contrast.
constexpr float SSAO_PARAMS[4] = {40, 15 * POST_PI / 180, 0.9f, 0};

HGrGeoset CreateQuad() {
    static const float vertices[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Both triangles wind the same way and share the edge from vertex 1 to vertex 2. CreateGrid
    // uses the same pattern in every cell.
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION, vertices, 6, indices, 0);
}

// The distortion's mesh: vertices move, so the picture warps with them.
HGrGeoset CreateGrid() {
    constexpr unsigned count = GRID_SIDE * GRID_SIDE;
    // Neither block is freed here: the TAKE flags at the end hand both to the geoset.
    auto* vertices = (float(*)[3])MemAlloc(count * sizeof(float[3]), 0, __FILE__, __LINE__);
    auto* indices = (uint16_t*)MemAlloc(GRID_INDICES * sizeof(uint16_t), 0, __FILE__, __LINE__);
    for (unsigned r = 0; r < GRID_SIDE; ++r) {
        for (unsigned c = 0; c < GRID_SIDE; ++c) {
            float* v = vertices[r * GRID_SIDE + c];
            // Dividing by 39 rather than 40 makes the last column and row land exactly on 1, so
            // the grid covers the same unit square as the quad.
            v[0] = (float)c / (GRID_SIDE - 1);
            v[1] = (float)r / (GRID_SIDE - 1);
            v[2] = 0;
        }
    }
    uint16_t* index = indices;
    // Stops one row and one column short, because a cell reaches to the next of each. The first
    // cell gives 0, 1, 40 and 40, 1, 41.
    for (unsigned r = 0; r + 1 < GRID_SIDE; ++r) {
        for (unsigned c = 0; c + 1 < GRID_SIDE; ++c) {
            auto a = (uint16_t)(r * GRID_SIDE + c);
            const uint16_t cell[6] = {a,
                                      (uint16_t)(a + 1),
                                      (uint16_t)(a + GRID_SIDE),
                                      (uint16_t)(a + GRID_SIDE),
                                      (uint16_t)(a + 1),
                                      (uint16_t)(a + GRID_SIDE + 1)};
            memcpy(index, cell, sizeof cell);
            index += 6;
        }
    }
    return GrGeosetCreate(count, GR_FVF_POSITION, vertices, GRID_INDICES, indices,
                          GR_GEOSET_TAKE_INDICES | GR_GEOSET_TAKE_VERTICES);
}

// Null for the back buffer and its depth, which is also how g_passes records them as bound. The
// index is not checked.
HGrTexture Surface(unsigned surface) {
    return g_targets.surfaces[surface];
}

// The name is a POST_CONST_ index, translated through g_passes.constants, which must be filled
// before the first pass. The value stays set for later passes until one overwrites it.
void SetConstant(unsigned name, float x, float y, float z, float w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, g_passes.constants[name], value);
}

// Sends the size of one texel in texture coordinates: a 1280 x 720 surface gives 1/1280 and 1/720.
// The surface's sides must not be 0.
void SetTexel(unsigned name, unsigned surface) {
    ImgDims dims = PostProcGetDims(surface);
    SetConstant(name, 1.0f / (float)dims.x, 1.0f / (float)dims.y, 0, 0);
}

// Binds the output alone, without depth, unless it is bound already.
void BindOutput(unsigned dest) {
    HGrTexture texture = Surface(dest);
    // A depth surface left from scene drawing forces a switch even when the colour target is
    // already right.
    if (texture == g_passes.activeTarget && !g_passes.activeDepth) return;
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, texture, dest == POST_SURFACE_BACK_BUFFER, nullptr);
    g_passes.activeTarget = texture;
    g_passes.activeDepth = nullptr;
}

// Common end of the drawing passes. The caller sets the constants first, because the draw is
// flushed before returning. texCount is 1 or 2, and no source may be the destination, as a surface
// cannot be read while it is drawn to.
void Draw(unsigned slot, unsigned material, unsigned texCount, const unsigned* sources, unsigned dest,
          unsigned mesh = POST_MESH_QUAD) {
    unsigned bytes;
    const void* data = PostProcGetMaterialData(material, &bytes);
    HGrTexture textures[2] = {};
    for (unsigned i = 0; i < texCount; ++i)
        textures[i] = Surface(sources[i]);
    HGrModel model = PostProcGetPassModel(slot, bytes, data, texCount, textures, mesh);
    BindOutput(dest);
    GrDeviceRenderModels(nullptr, &model, 1, GR_RENDER_KEEP_SORT_KEYS);
    // The next pass may overwrite the constants or swap the material of this slot's model, so the
    // draw must not stay queued.
    GrDeviceFlush(nullptr);
}

void SetBloomConstants(unsigned scene, unsigned bloom, float intensity) {
    SetTexel(POST_CONST_SCREEN_DIMS_INV, scene);
    SetTexel(POST_CONST_BLOOM_DIMS_INV, bloom);
    // Maps 0..1 to 0.008..0.988, so an intensity of 0 still sends a small amount. Saturation gets
    // the same mapping.
    float k = intensity * 0.98f + 0.008f;
    SetConstant(POST_CONST_BLOOM_AMOUNT, k, k, k, k);
}

// Constants shared by the tint and distortion passes. Levels and range are not parameters but come
// from g_state, so the frame's values must have been computed by PostProcUpdate before.
void SetGradeConstants(unsigned scene, unsigned bloom, float intensity, float tintAmount, float saturation,
                       const float* tint) {
    SetBloomConstants(scene, bloom, intensity);
    float q = saturation * 0.98f + 0.008f;
    SetConstant(POST_CONST_SATURATION, q, q, q, q);
    SetConstant(POST_CONST_TINT_COLOR, tint[0], tint[1], tint[2], tintAmount);
    // The complement of the tint goes along with the same amount: a red channel of 0.8 sends 0.2
    // here.
    SetConstant(POST_CONST_TINT_COLOR_COMP, 1 - tint[0], 1 - tint[1], 1 - tint[2], tintAmount);
    // A white point on the black point or a gamma of 0 would divide by 0.
    const float* levels = g_state.levelsOut;
    // A white point below the black point is also held at 1/256, so the factor is at most 256 and
    // never negative.
    const float span = std::fmax(levels[1] - levels[0], POST_LEVELS_MIN);
    // Sent as offset, factor and exponent, so that the program need not divide: black 0.1, white
    // 0.9 and gamma 2 give 0.1, 1.25 and 0.5.
    SetConstant(POST_CONST_LEVELS, levels[0], 1 / span, 1 / std::fmax(levels[2], POST_LEVELS_MIN), 0);
    const float* range = g_state.rangeOut;
    // Sent as start and width: low 0.2 and high 0.8 give 0.2 and 0.6. A low above the high gives a
    // negative width, which inverts the output.
    SetConstant(POST_CONST_RANGE, range[0], range[1] - range[0], 0, 0);
}

// The texel size is that of the source, not the destination, since the blur steps through the
// source's pixels.
void Blur(unsigned slot, unsigned material, unsigned source, unsigned dest, float scale) {
    ImgDims dims = PostProcGetDims(source);
    SetConstant(POST_CONST_BLUR_PARAMS, 1.0f / (float)dims.x, 1.0f / (float)dims.y, 0, scale);
    Draw(slot, material, 1, &source, dest);
}

// One level of the HD bloom: the region of the source, in source pixels, into the viewport of the destination.
void Resample(unsigned slot, unsigned material, unsigned source, unsigned dest, const unsigned* region, float viewWidth,
              float viewHeight) {
    ImgDims sourceDims = PostProcGetDims(source);
    ImgDims destDims = PostProcGetDims(dest);
    float w = (float)region[0], h = (float)region[1];
    // The region starts at x 0 and ends at y 1. A region of 512 x 256 in a source of 1024 x 512
    // gives 0, 0.5, 0.5, 1.
    SetConstant(POST_CONST_SCREEN_VIEWPORT, 0, 1 - h / (float)sourceDims.y, w / (float)sourceDims.x, 1);
    SetTexel(POST_CONST_SCREEN_DIMS_INV, source);
    // Binding a target resets the viewport: bind first.
    BindOutput(dest);
    // The viewport is given as fractions of the destination. Draw then finds the destination bound
    // already and leaves this viewport in place.
    GrDeviceSetViewport(nullptr, {0, 0, viewWidth / (float)destDims.x, viewHeight / (float)destDims.y});
    Draw(slot, material, 1, &source, dest);
    // Back to the full surface: a following pass into the same destination would not rebind it and
    // would otherwise draw into the small viewport.
    GrDeviceSetViewport(nullptr, {0, 0, 1, 1});
}

// The inverse by cofactors; zeros for a matrix too close to singular.
void MatrixInverse(const float m[16], float out[16]) {
    // Holds the transposed cofactors, not yet divided by the determinant. As the result is built
    // here and out is written last, m and out may be the same array.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];
    // Expands along the first row, reusing the cofactors that belong to it. For a diagonal of 2,
    // 2, 2, 1 it is 8, inv[0] is 4, and the first element comes out as 0.5.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // A mirrored projection has a negative determinant and is as invertible as any.
    if (std::fabs(det) <= 1e-8f) {
        // The caller is not told of the failure; the occlusion pass then sends four rows of zeros.
        memset(out, 0, 16 * sizeof(float));
        return;
    }
    for (unsigned i = 0; i < 16; ++i)
        out[i] = inv[i] / det;
}

} // namespace

// The model's transform and frustum are set while the replaced matrices are on top of the stacks,
// so the pops must come last. Each push has its pop, which leaves the stacks as they were found.
void PostProcPlaceOnScreen(HGrModel model, bool unitSquare) {
    // The caller's camera is kept: the occlusion pass and later frames read it.
    const unsigned stacks[3] = {GR_TRANSFORM_WORLD, GR_TRANSFORM_VIEW, GR_TRANSFORM_PROJECTION};
    for (unsigned stack : stacks) {
        GrTransformPush(stack);
        GrTransformLoadIdentity(stack);
    }
    if (unitSquare) GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, 1, 1}, 1);
    GrModelSetTransform(model, 0);
    GrModelSetFrustum(model);
    for (unsigned stack : stacks)
        GrTransformPop(stack, 1);
}

// The geoset stays owned by g_passes: callers use the handle but do not close it. After
// PostProcReleasePasses the next call makes the mesh again.
HGrGeoset PostProcGetMesh(unsigned mesh) {
    HGrGeoset& geoset = g_passes.meshes[mesh];
    if (!geoset) geoset = mesh == POST_MESH_GRID ? CreateGrid() : CreateQuad();
    return geoset;
}

HGrModel PostProcGetPassModel(unsigned slot, unsigned bytes, const void* data, unsigned texCount,
                              const HGrTexture* textures, unsigned mesh) {
    ASSERT(slot < POST_SLOTS);
    ASSERT(texCount);
    ASSERT(texCount <= 2);
    HGrGeoset geoset = PostProcGetMesh(mesh);
    PostProcSlot& s = g_passes.slots[slot];
    // Everything is compared by address or handle, not by content, so a surface redrawn every
    // frame still hits. With one texture the second is ignored, and callers may pass an array of
    // one.
    if (s.model && s.data == data && s.mesh == mesh && s.textures[0] == textures[0] &&
        (texCount < 2 || s.textures[1] == textures[1]))
        return s.model;

    HGrMaterial material = GrMaterialCreateFromData(bytes, data, texCount, textures, 0, nullptr, PASS_MATERIAL_FLAGS);
    // A slot keeps its mesh; a model on another mesh is made anew.
    if (s.model && s.mesh != mesh) {
        HandleClose(s.model);
        s.model = nullptr;
    }
    if (s.model) {
        // Only the material is replaced; the model keeps the mesh, transform and frustum it got
        // when it was made.
        GrModelSetMaterial(s.model, material);
    } else {
        s.model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        PostProcPlaceOnScreen(s.model, false);
    }
    // Both branches have given the material to the model, so this function's own handle is closed
    // either way.
    HandleClose(material);
    s.data = data;
    s.mesh = mesh;
    s.textures[0] = textures[0];
    s.textures[1] = texCount > 1 ? textures[1] : nullptr;
    return s.model;
}

// Closes the cached models and the two meshes and clears the slots, so that the next pass misses
// the cache and rebuilds. The constants, the record of what is bound and fallbackQuad are left
// alone.
void PostProcReleasePasses() {
    for (PostProcSlot& slot : g_passes.slots) {
        if (slot.model) HandleClose(slot.model);
        slot = {};
    }
    for (HGrGeoset& mesh : g_passes.meshes) {
        if (mesh) HandleClose(mesh);
        mesh = nullptr;
    }
}

// The back buffer has no texture to sample, so it is copied by the device, which here requires
// equal sizes: 1280 x 720 into 640 x 360 is fatal. Any other source is drawn with the copy
// material, without a size check.
void PostProcCopy(unsigned source, unsigned dest) {
    ASSERT(source != POST_SURFACE_BACK_BUFFER_DEPTH);
    if (source == POST_SURFACE_BACK_BUFFER) {
        ImgDims from = PostProcGetDims(source), to = PostProcGetDims(dest);
        if (from.x != to.x || from.y != to.y) FATAL("s_renderTargets.GetDims(source) == s_renderTargets.GetDims(dest)");
        // Models still queued must reach the back buffer before it is copied.
        GrDeviceFlush(nullptr);
        GrDeviceCopyBackBuffer(nullptr, Surface(dest));
        return;
    }
    SetTexel(POST_CONST_SCREEN_DIMS_INV, source);
    Draw(SLOT_COPY, POST_MATERIAL_COPY, 1, &source, dest);
}

// Unlike PostProcDownsample, which shares the slot, this takes no region and leaves the viewport
// alone.
void PostProcBrightPass(unsigned source, unsigned dest) {
    SetTexel(POST_CONST_SCREEN_DIMS_INV, source);
    Draw(SLOT_DOWNSAMPLE, POST_MATERIAL_BRIGHT_PASS, 1, &source, dest);
}

void PostProcBlurH(unsigned source, unsigned dest, float scale) {
    Blur(SLOT_BLUR_H, POST_MATERIAL_BLUR_H, source, dest, scale);
}

void PostProcBlurV(unsigned source, unsigned dest, float scale) {
    Blur(SLOT_BLUR_V, POST_MATERIAL_BLUR_V, source, dest, scale);
}

void PostProcBloomAdd(unsigned scene, unsigned bloom, unsigned dest, float intensity) {
    SetBloomConstants(scene, bloom, intensity);
    const unsigned sources[2] = {scene, bloom};
    Draw(SLOT_BLOOM, POST_MATERIAL_BLOOM_ADD, 2, sources, dest);
}

void PostProcBloomAddSmooth(unsigned scene, unsigned bloom, unsigned dest, float intensity) {
    SetBloomConstants(scene, bloom, intensity);
    const unsigned sources[2] = {scene, bloom};
    Draw(SLOT_BLOOM, POST_MATERIAL_BLOOM_ADD_SMOOTH, 2, sources, dest);
}

// Sends saturation but neither tint, levels nor range. A frame that needs those has to go through
// PostProcBloomTint or PostProcBloomDistort.
void PostProcBloomSaturate(unsigned scene, unsigned bloom, unsigned dest, float intensity, float saturation) {
    SetBloomConstants(scene, bloom, intensity);
    float q = saturation * 0.98f + 0.008f;
    SetConstant(POST_CONST_SATURATION, q, q, q, q);
    const unsigned sources[2] = {scene, bloom};
    Draw(SLOT_BLOOM, POST_MATERIAL_BLOOM_SATURATE, 2, sources, dest);
}

void PostProcBloomTint(unsigned scene, unsigned bloom, unsigned dest, float intensity, float tintAmount,
                       float saturation, const float* tint) {
    SetGradeConstants(scene, bloom, intensity, tintAmount, saturation, tint);
    const unsigned sources[2] = {scene, bloom};
    Draw(SLOT_BLOOM, POST_MATERIAL_BLOOM_TINT, 2, sources, dest);
}

void PostProcBloomDistort(unsigned scene, unsigned bloom, unsigned dest, float intensity, float tintAmount,
                          float saturation, const float* tint, float amplitude, float frequency, float phase) {
    SetGradeConstants(scene, bloom, intensity, tintAmount, saturation, tint);
    // The frequency is sent in half turns: 2 becomes about 6.283, one full turn. The phase goes
    // through unscaled.
    SetConstant(POST_CONST_DISTORT_AFT, amplitude, frequency * POST_PI, phase, 0);
    const unsigned sources[2] = {scene, bloom};
    Draw(SLOT_DISTORT, POST_MATERIAL_BLOOM_DISTORT, 2, sources, dest, POST_MESH_GRID);
}

// The first two values are an offset and a factor that leave the centre in place: scale 1.1 gives
// 0.05 and 0.9, and 0.05 + 0.5 * 0.9 is 0.5 again. Scale 1 gives 0 and 1, no change. The material
// blends, so the destination's picture remains underneath.
void PostProcMotionBlur(unsigned source, unsigned dest, float amount, float scale) {
    // ScreenDimsInv stays as the last pass left it.
    SetConstant(POST_CONST_MOTION_BLUR, (scale - 1) * 0.5f, 2 - scale, 0, amount);
    Draw(SLOT_MOTION_BLUR, POST_MATERIAL_MOTION_BLUR, 1, &source, dest);
}

// Takes the projection from the transform stacks at the time of the call, so the camera that drew
// the depth surface must still be loaded.
void PostProcOcclusion(unsigned depthSource, unsigned dest) {
    SetConstant(POST_CONST_SSAO_PARAMS, SSAO_PARAMS[0], SSAO_PARAMS[1], SSAO_PARAMS[2], SSAO_PARAMS[3]);
    SetTexel(POST_CONST_SCREEN_DIMS_INV, depthSource);
    float view[16], projection[16], inverse[16];
    GrTransformGetViewProjection(view, projection);
    MatrixInverse(projection, inverse);
    // Relies on POST_CONST_PROJ_INV0 to POST_CONST_PROJ_INV3 being consecutive in the enum; each
    // takes four floats of the inverse.
    for (unsigned row = 0; row < 4; ++row)
        GrDeviceSetConstant(nullptr, g_passes.constants[POST_CONST_PROJ_INV0 + row], inverse + 4 * row);
    SetConstant(POST_CONST_PROJ_SCALE, projection[0], projection[5], projection[6], projection[10]);
    Draw(SLOT_OCCLUSION, POST_MATERIAL_OCCLUSION, 1, &depthSource, dest);
}

// Blended over what the destination already holds, so the picture to be darkened must be there
// first.
void PostProcApplyOcclusion(unsigned source, unsigned dest, float amount) {
    SetTexel(POST_CONST_SCREEN_DIMS_INV, source);
    SetConstant(POST_CONST_TRANSFER_AMOUNT, amount, amount, amount, amount);
    Draw(SLOT_APPLY_OCCLUSION, POST_MATERIAL_APPLY_OCCLUSION, 1, &source, dest);
}

void PostProcFxaa(unsigned source, unsigned dest) {
    SetTexel(POST_CONST_SCREEN_DIMS_INV, source);
    Draw(SLOT_FXAA, POST_MATERIAL_FXAA, 1, &source, dest);
}

// Halves the region, rounding down: 5 x 4 fills a viewport of 2 x 2. A side of 1 would give a
// viewport of 0, so both sides must be at least 2.
void PostProcDownsample(unsigned source, unsigned dest, const unsigned* region, bool luminance) {
    Resample(SLOT_DOWNSAMPLE, luminance ? POST_MATERIAL_DOWNSAMPLE_LUMINANCE : POST_MATERIAL_DOWNSAMPLE, source, dest,
             region, (float)(region[0] >> 1), (float)(region[1] >> 1));
}

// Doubles the region, so the destination must be at least twice its size or the viewport fraction
// exceeds 1. An odd size does not come back: 5 goes down to 2 and up to 4.
void PostProcUpsample(unsigned source, unsigned dest, const unsigned* region, bool luminance) {
    Resample(SLOT_UPSAMPLE, luminance ? POST_MATERIAL_UPSAMPLE_LUMINANCE : POST_MATERIAL_UPSAMPLE, source, dest, region,
             2.0f * (float)region[0], 2.0f * (float)region[1]);
}

// Only the switch of target depends on what is bound; the clear happens on every call.
void PostProcBeginSurface(unsigned target, unsigned depth, unsigned clearFlags, const uint32_t* color) {
    HGrTexture texture = Surface(target), depthTexture = Surface(depth);
    if (texture != g_passes.activeTarget || depthTexture != g_passes.activeDepth) {
        GrDeviceFlush(nullptr);
        bool clearsDepth = clearFlags & GR_CLEAR_DEPTH;
        GrDeviceSetRenderTarget(nullptr, texture, clearsDepth || target == POST_SURFACE_BACK_BUFFER,
                                clearsDepth ? depthTexture : nullptr);
        g_passes.activeTarget = texture;
        g_passes.activeDepth = depthTexture;
    }
    GrDeviceClear(nullptr, clearFlags, color);
}

// Does not flush after rendering, unlike Draw: the models may stay queued until the next switch of
// target, which flushes first. Consecutive calls with the same surfaces cause no switch.
void PostProcRenderScene(unsigned target, unsigned depth, unsigned count, const HGrModel* models, unsigned flags) {
    HGrTexture texture = Surface(target), depthTexture = Surface(depth);
    if (texture != g_passes.activeTarget || depthTexture != g_passes.activeDepth) {
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, texture, true, depthTexture);
        g_passes.activeTarget = texture;
        g_passes.activeDepth = depthTexture;
    }
    GrDeviceRenderModels(nullptr, models, count, flags);
}

// Returns drawing to the back buffer. When that is already recorded as bound with no depth
// surface, it does nothing, not even a flush, so calling it twice is harmless.
void PostProcEnd() {
    if (!g_passes.activeTarget && !g_passes.activeDepth) return;
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    g_passes.activeTarget = g_passes.activeDepth = nullptr;
}
