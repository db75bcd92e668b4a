// The water object: its technique choice, resources, disc model and per-frame update.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Water/WaterLocal.h"
#include "WaterMaterials.h"
#include "WaterPrograms.h"

namespace {

// Simulates and prepares one water surface per MapWater. Each MapWaterUpdate advances the shared
// clock and the height; then, if a graphics device exists, SelectTechnique makes sure that
// textures, materials and the disc model fit the environment, and UpdateModel sets transforms,
// colours and constants. Changing a texture name or the radius goes through Invalidate, after
// which the next update rebuilds. The caller draws the reflection with MapWaterRenderReflection
// when the update asks for it, and collects the model through MapWaterGetModels.
constexpr float TWO_PI = 6.2831855f;
constexpr unsigned WAVES = 3;
// Slowest first.
constexpr float WAVE_SPEED[WAVES] = {0.28611958f, 0.9336085f, 2.3271058f};
// The weights add up to 1.5, so with the factor 2 in MapWaterUpdate the surface stays within three
// times the amplitude of its rest height.
constexpr float WAVE_WEIGHT[WAVES] = {0.75f, 0.5f, 0.25f};
// The first and last vertex of a ring share one position, so 24 vertices make 23 segments.
constexpr unsigned RINGS = 16, RING_VERTICES = 24;
constexpr unsigned DISC_VERTICES = 1 + RINGS * RING_VERTICES;
// The centre fan has 24 triangles and each of the 15 bands between rings has 2 * 23, which makes
// 714 triangles and 2142 indices. BuildModel asserts this count.
constexpr unsigned DISC_INDICES = 3 * (RING_VERTICES + 2 * (RINGS - 1) * (RING_VERTICES - 1));
constexpr unsigned WATER_LAYER = 7, WATER_SORT = 5;
constexpr uint32_t CAPS_SHADER_MATERIALS = 0x200;
constexpr uint32_t HIGH_QUALITY_MEMORY = 0x4000000;

// Shared by every water object: the waves and the scrolls run on across maps.
struct WaterClock {
    // Radians, brought back by one turn when they reach TWO_PI.
    float phase[WAVES];
    float patternOffset[2];
    // Runs against the wind, while patternOffset runs with it.
    float perturbOffset[2];
    // Counted in noise frames and kept between -32 and 32; it is negative after time has run
    // backwards.
    float noiseTime;
    unsigned noiseFrame;
};
// Each water object that is updated moves this clock on, so two objects updated in the same frame
// advance it twice.
WaterClock s_clock;

const char* const CONSTANT_NAMES[MAP_WATER_CONSTANTS] = {"waterAbsorption", "waterFresnel", "waterPattern",
                                                         "waterSpecularColor"};
// The order must match CONSTANT_NAMES, because the values index both that table and constantIds.
enum { CONST_ABSORPTION, CONST_FRESNEL, CONST_PATTERN, CONST_SPECULAR };

// Which resources each technique uses.
enum : unsigned {
    USES_REFLECT = 0x1,
    USES_COLOUR = 0x2,
    USES_NOISE = 0x4,
    USES_PERTURB = 0x8,
    USES_FRESNEL = 0x10,
    USES_SPECULAR = 0x20,
};
// Indexed by technique, so the rows follow the order of the technique values. That order carries
// meaning elsewhere too: SelectTechnique steps down through it and UpdateModel subtracts
// MAP_WATER_TECH_PERTURB to index its stage tables.
constexpr unsigned TECH_USES[MAP_WATER_TECHS] = {
    0,
    USES_REFLECT | USES_COLOUR | USES_NOISE,
    USES_REFLECT | USES_PERTURB,
    USES_REFLECT | USES_PERTURB | USES_FRESNEL,
    USES_REFLECT | USES_PERTURB | USES_FRESNEL | USES_SPECULAR,
};

// MAP_WATER_TECH_NONE has no row in the table and counts as using nothing.
unsigned Uses(const MapWater* w) {
    return w->m_technique < MAP_WATER_TECHS ? TECH_USES[w->m_technique] : 0;
}

// Clears the handle after closing it, so releasing twice does no harm and a null handle means not
// made yet.
template <typename H> void Release(H* handle) {
    if (*handle) HandleClose(*handle);
    *handle = nullptr;
}

// An empty name becomes null, and null is what the loaders take as a request for the substitute
// texture.
char16_t* CopyName(const char16_t* name) {
    return name && *name ? StrDup(name) : nullptr;
}

void FreeName(char16_t** name) {
    MemFree(*name);
    *name = nullptr;
}

void FreeNames(MapWater* w) {
    for (unsigned i = 0; i < w->noiseNames.Count(); ++i)
        MemFree(w->noiseNames[i]);
    w->noiseNames.Free();
}

// Goes over the whole array, since the noise technique fills one material per frame where the
// others fill just the first.
void ReleaseMaterials(MapWater* w) {
    for (HGrMaterial& material : w->m_material)
        Release(&material);
}

void ReleaseTextures(MapWater* w) {
    ReleaseMaterials(w);
    Release(&w->colourTexture);
    Release(&w->m_textureFresnel);
    for (HGrTexture& noise : w->m_textureNoise)
        Release(&noise);
    Release(&w->m_texturePattern);
    Release(&w->m_texturePerturbation);
    Release(&w->reflectTarget);
    // The size is kept beside the target and goes with it, because UpdateReflectTarget compares
    // both.
    w->reflectWidth = w->reflectHeight = 0;
    Release(&w->m_textureSpecular);
}

// Brings the object back to having no technique and no model, which is the state that makes
// SelectTechnique build everything anew. The shader programs are kept, as they depend on no
// setting.
void Invalidate(MapWater* w) {
    Release(&w->m_model);
    w->m_technique = MAP_WATER_TECH_NONE;
    ReleaseTextures(w);
}

uint32_t Caps() {
    return GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
}

// Level tables of a generated texture with its full chain; fill(width, height, level, texels).
template <typename Fill>
HGrTexture CreateChain(GrFormat format, unsigned texelBytes, unsigned width, unsigned height, Fill fill) {
    // Sixteen slots are enough for widths up to 32768; a width of 256 fills nine.
    uint8_t* levels[16];
    unsigned count = 0;
    // The width alone ends the chain, so it must be at least as large as the height. For 256 x 4
    // the sizes are 256 x 4, 128 x 2, 64 x 1, 32 x 1 and so on down to 1 x 1.
    for (unsigned w = width, h = height;; w /= 2, h = h > 1 ? h / 2 : 1) {
        levels[count] = new uint8_t[w * h * texelBytes];
        fill(w, h, count, levels[count]);
        ++count;
        if (w == 1) break;
    }
    HGrTexture texture = GrTextureCreate(levels, format, {width, height}, count, GR_TEXTURE_FORCE_MIP_LEVELS);
    for (unsigned i = 0; i < count; ++i)
        delete[] levels[i];
    return texture;
}

// The first call keeps the new texture. Later calls copy its texel into the existing one, because
// the materials were made with that handle.
void UpdateColorTexture(MapWater* w) {
    HGrTexture texture = GrTextureCreateSolidEx(&w->colour, GR_TEXTURE_ENABLE_MODIFICATION);
    if (!w->colourTexture) {
        w->colourTexture = texture;
        return;
    }
    GrTextureCopy(w->colourTexture, {0, 0}, texture, 0);
    HandleClose(texture);
}

// A named file takes precedence; without a name the texture is generated.
void CreatePerturbationTexture(MapWater* w) {
    ASSERT_TEXT(!w->m_texturePerturbation, "!m_texturePerturbation");
    if (w->perturbationName) {
        w->m_texturePerturbation = GrTextureLoad(w->perturbationName, 0);
        return;
    }
    w->m_texturePerturbation =
        CreateChain(GR_FORMAT_VU88, 2, 256, 256, [](unsigned n, unsigned m, unsigned level, uint8_t* texels) {
            // Each smaller mip is weakened by a further quarter, so level 2 has an amplitude of
            // 0.5625.
            float amplitude = 1.0f;
            for (unsigned i = 0; i < level; ++i)
                amplitude *= 0.75f;
            MapWaterPerturbationTexels(n, m, amplitude, (int8_t*)texels);
        });
}

void CreateSpecularTexture(MapWater* w) {
    ASSERT_TEXT(!w->m_textureSpecular, "!m_textureSpecular");
    w->m_textureSpecular = CreateChain(GR_FORMAT_L8, 1, 256, 256, [](unsigned n, unsigned m, unsigned, uint8_t* t) {
        MapWaterSpecularTexels(n, m, t);
    });
}

// True when the target was (re)made.
bool UpdateReflectTarget(MapWater* w) {
    // The lower quality is stored in the object, so the check succeeds once and the setting stays
    // low from then on.
    if (w->m_reflectQuality == 1 && GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY) < HIGH_QUALITY_MEMORY)
        w->m_reflectQuality = 0;
    unsigned width, height;
    MapWaterReflectSize(w->m_reflectQuality, GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH),
                        GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT), &width, &height);
    // Runs on every update for techniques that reflect, so an unchanged size has to leave here
    // without touching the device.
    if (w->reflectTarget && w->reflectWidth == width && w->reflectHeight == height) return false;
    Release(&w->reflectTarget);
    w->reflectWidth = width;
    w->reflectHeight = height;
    // A back buffer too small for one gives none, and no technique that reads it.
    if (!width) return true;
    w->reflectTarget = GrTextureCreateRenderTarget({width, height}, false);
    // Has the device load the new target now, before the first reflection is drawn into it.
    GrDevicePreloadTextures(nullptr, 1, &w->reflectTarget);
    return true;
}

// Creates just the programs whose slot is still empty, so rebuilding after Invalidate uses the
// existing ones.
void CreatePrograms(MapWater* w) {
    struct Program {
        HGrMaterialProgram* slot;
        unsigned kind, size;
        const void* data;
        unsigned constantCount;
        const char* const* constants;
    };
#define WATER_PROGRAM(slot, kind, NAME)                                                                                \
    {                                                                                                                  \
        slot, kind, sizeof SHADER_ASM_##NAME, SHADER_ASM_##NAME, SHADER_ASM_##NAME##_CONSTANTS,                        \
            SHADER_ASM_##NAME##_NAMES                                                                                  \
    }
    const Program programs[] = {
        WATER_PROGRAM(&w->pixelPrograms[0], 1, WATER_PASS1_PS),
        WATER_PROGRAM(&w->pixelPrograms[1], 1, WATER_PASS2_PS),
        WATER_PROGRAM(&w->vertexPrograms[0], 0, WATER_PASS1_VS),
        WATER_PROGRAM(&w->vertexPrograms[1], 0, WATER_PASS2_VS),
    };
#undef WATER_PROGRAM
    for (const Program& p : programs)
        if (!*p.slot) *p.slot = GrMaterialProgramCreate(p.kind, p.size, p.data, p.constantCount, p.constants);
}

HGrMaterial PatternMaterial(MapWater* w) {
    const uint32_t op = 8, flags = 0xe12;
    // A transform number names the local transform that UpdateModel stores in the model: 0 for the
    // pattern, 1 for the reflection, 2 for noise or perturbation and 3 for the specular spot. A
    // stage with -1 uses none. Both sides have to change together.
    const int32_t array = -1, transform = 0;
    return GrMaterialCreate(1, &w->m_texturePattern, &op, &flags, &array, &transform, 0, WATER_SORT);
}

// Makes the material for noise frame n. The frames differ in the last texture alone, and
// UpdateModel animates the surface by switching between them.
HGrMaterial NoiseMaterial(MapWater* w, unsigned n) {
    const uint32_t bufferOp[2] = {7, 7};
    // Two passes of two stages share the arrays below, first pass first, so the counts must add up
    // to their length of four.
    const unsigned stageCount[2] = {2, 2};
    const HGrTexture textures[4] = {w->reflectTarget, w->colourTexture, w->m_texturePattern, w->m_textureNoise[n]};
    const uint32_t argFlags[4] = {9, 3, 0x109, 9};
    const uint32_t colorOp[4] = {0, 0xd, 0xd, 0xe};
    const uint32_t alphaOp[4] = {0, 0, 0, 0};
    const uint32_t texFlags[4] = {0x1980, 0x600, 0xe00, 0xe00};
    const int32_t texArray[4] = {-1, -2, -1, -1};
    const int32_t transform[4] = {1, -1, 0, 2};
    return GrMaterialCreatePasses(2, bufferOp, stageCount, 4, argFlags, textures, colorOp, alphaOp, texFlags, texArray,
                                  transform, 0, WATER_SORT);
}

HGrMaterial PerturbMaterial(MapWater* w) {
    const uint32_t bufferOp[2] = {7, 7};
    // The first pass takes the first three entries of each array and the second pass the other
    // two.
    const unsigned stageCount[2] = {3, 2};
    const HGrTexture textures[5] = {w->m_texturePerturbation, w->reflectTarget, w->colourTexture,
                                    w->m_texturePerturbation, w->m_texturePattern};
    const uint32_t argFlags[5] = {9, 9, 3, 1, 0x303};
    const uint32_t colorOp[5] = {0x17, 0, 0xd, 0x17, 0xd};
    const uint32_t alphaOp[5] = {0x10, 0, 0, 0x10, 0xd};
    const uint32_t texFlags[5] = {0xe00, 0x1980, 0x600, 0xe00, 0xe00};
    const int32_t texArray[5] = {-1, -1, -2, -1, -1};
    const int32_t transform[5] = {2, 1, -1, 2, 0};
    return GrMaterialCreatePasses(2, bufferOp, stageCount, 5, argFlags, textures, colorOp, alphaOp, texFlags, texArray,
                                  transform, 0, WATER_SORT);
}

HGrMaterial ShaderMaterial(MapWater* w, unsigned passes) {
    // With this capability the material is put together from the shader programs; without it the
    // data of AMAT_WATER_FRESNEL is used, whatever the number of passes.
    if (Caps() & CAPS_SHADER_MATERIALS) {
        // One pass reads the first four textures; the second pass adds the last three, the
        // specular texture among them.
        const unsigned textureCount[2] = {4, 3};
        const HGrTexture textures[7] = {w->m_texturePerturbation, w->reflectTarget,         w->m_textureFresnel,
                                        w->m_texturePattern,      w->m_texturePerturbation, w->m_textureSpecular,
                                        w->m_textureFresnel};
        const uint32_t texFlags[7] = {0xe00, 0x801980, 0x180, 0x800e00, 0xe00, 0x801980, 0x180};
        const int32_t texArray[7] = {-1, -1, -1, -1, -1, -1, -1};
        const int32_t transform[7] = {2, 1, -1, 0, 2, 3, -1};
        const uint32_t frameBlend[2] = {0xb, 3};
        return GrMaterialCreateProgrammed(passes, w->pixelPrograms, w->vertexPrograms, textureCount, textures, texFlags,
                                          texArray, transform, frameBlend, 1, WATER_SORT);
    }
    const HGrTexture textures[4] = {w->m_texturePerturbation, w->reflectTarget, w->m_textureFresnel,
                                    w->m_texturePattern};
    const int32_t transform[3] = {2, 1, 0};
    return GrMaterialCreateFromData(sizeof AMAT_WATER_FRESNEL, AMAT_WATER_FRESNEL, 4, textures, 3, transform, 1);
}

// Needs the textures, the reflection target and the programs to exist already, and leaves
// m_material[0] filled for each technique, which BuildModel and TryTechnique depend on.
void CreateTechniqueMaterials(MapWater* w) {
    switch (w->m_technique) {
    case MAP_WATER_TECH_PATTERN: w->m_material[0] = PatternMaterial(w); break;
    case MAP_WATER_TECH_NOISE:
        for (unsigned n = 0; n < MAP_WATER_NOISE_FRAMES; ++n)
            w->m_material[n] = NoiseMaterial(w, n);
        break;
    case MAP_WATER_TECH_PERTURB: w->m_material[0] = PerturbMaterial(w); break;
    case MAP_WATER_TECH_FRESNEL: w->m_material[0] = ShaderMaterial(w, 1); break;
    case MAP_WATER_TECH_SPECULAR: w->m_material[0] = ShaderMaterial(w, 2); break;
    default: ASSERT_SWITCH(m_technique);
    }
}

// Makes a flat disc around the origin; UpdateModel moves it to the water height. Any old model is
// released first, so the method also serves when just the materials have changed.
void BuildModel(MapWater* w) {
    Release(&w->m_model);
    // Six floats per vertex, position and then normal. The normals point towards negative z.
    float vertices[DISC_VERTICES][6] = {};
    vertices[0][5] = -1;
    for (unsigned r = 0; r < RINGS; ++r) {
        // The distance grows with the square of the ring number, which packs the vertices near the
        // centre. Ring 0 lies on the centre itself, ring 8 at 64/225 of the radius and ring 15 at
        // the full radius.
        float distance = (float)(r * r) / (float)((RINGS - 1) * (RINGS - 1)) * w->radius;
        for (unsigned i = 0; i < RING_VERTICES; ++i) {
            float angle = (float)i / (float)(RING_VERTICES - 1) * TWO_PI;
            float* v = vertices[1 + RING_VERTICES * r + i];
            v[0] = std::cos(angle) * distance;
            v[1] = std::sin(angle) * distance;
            v[5] = -1;
        }
    }
    uint16_t indices[DISC_INDICES];
    unsigned n = 0;
    auto triangle = [&](unsigned a, unsigned b, unsigned c) {
        indices[n++] = (uint16_t)a, indices[n++] = (uint16_t)b, indices[n++] = (uint16_t)c;
    };
    // Vertex 0 is the centre and ring r starts at index 1 + 24 * r, so the fan joins the centre to
    // ring 0.
    for (unsigned s = 0; s + 1 < RING_VERTICES; ++s)
        triangle(0, s + 2, s + 1);
    triangle(0, 1, RING_VERTICES);
    for (unsigned r = 0; r + 1 < RINGS; ++r) {
        for (unsigned s = 0; s + 1 < RING_VERTICES; ++s) {
            unsigned a = RING_VERTICES * r + s + 1, b = RING_VERTICES * r + (s + 1) % RING_VERTICES + 1;
            unsigned c = RING_VERTICES * (r + 1) + (s + 1) % RING_VERTICES + 1, d = RING_VERTICES * (r + 1) + s + 1;
            // Two triangles fill each cell between ring r and the next. For r = 0 and s = 0 they
            // are (1, 2, 26) and (1, 26, 25).
            triangle(a, b, c);
            triangle(a, c, d);
        }
    }
    ASSERT(n == DISC_INDICES);
    HGrGeoset geoset = GrGeosetCreate(DISC_VERTICES, GR_FVF_POSITION | GR_FVF_NORMAL, vertices, n, indices, 0);
    // The model starts with material 0; the noise technique swaps in others later.
    w->m_model = GrModelCreate(1, &geoset, &w->m_material[0], nullptr, nullptr);
    HandleClose(geoset);
    GrModelSetLayer(w->m_model, WATER_LAYER);
}

// Enabled, and with a reflection target to read while the back buffer allows none.
bool Usable(const MapWater* w, unsigned technique) {
    if (!w->techniqueEnabled[technique]) return false;
    if (!(TECH_USES[technique] & USES_REFLECT)) return true;
    unsigned width, height;
    MapWaterReflectSize(w->m_reflectQuality, GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH),
                        GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT), &width, &height);
    return width != 0;
}

// Picks the technique that the environment asks for, from the richest down. Whether the device can
// run it is left to Usable and TryTechnique.
unsigned WantedTechnique(const EnvWaterParams& p) {
    if (p.fresnel > 0) return p.specular != 0 ? MAP_WATER_TECH_SPECULAR : MAP_WATER_TECH_FRESNEL;
    if (p.perturbStrength > 0) return MAP_WATER_TECH_PERTURB;
    return MAP_WATER_TECH_NOISE;
}

// Asks the device for material 0 of a technique; a refusal keeps the technique off for this water.
bool TryTechnique(MapWater* w, unsigned technique) {
    // The technique is set before the test because CreateTechniqueMaterials switches on it; a
    // refusal has to undo both.
    w->m_technique = technique;
    CreateTechniqueMaterials(w);
    if (GrDeviceValidateMaterial(nullptr, w->m_material[0])) return true;
    ReleaseMaterials(w);
    // Usable then reports this technique as off, which keeps SelectTechnique from tearing
    // everything down again on each update.
    w->techniqueEnabled[technique] = 0;
    w->m_technique = MAP_WATER_TECH_NONE;
    return false;
}

// Cheap when nothing has changed: with a model in place it checks the reflection target at most.
// Otherwise it makes every resource, chooses a technique, releases what that technique does not
// list and builds the model.
void SelectTechnique(MapWater* w, const EnvWaterParams& p) {
    unsigned wanted = WantedTechnique(p);
    // A wanted technique that cannot be used is no reason to rebuild, so the water stays with the
    // one it has. The radius is part of the disc's vertices, hence the rebuild when it changes.
    if ((wanted != w->m_technique && Usable(w, wanted)) || p.radius != w->radius) {
        Invalidate(w);
        w->radius = p.radius;
    }
    if (w->m_model) {
        if (!(Uses(w) & USES_REFLECT) || !UpdateReflectTarget(w)) return;
        // The materials were made with the old target, so they and the model are made again around
        // the new one.
        ReleaseMaterials(w);
        if (w->reflectTarget) {
            CreateTechniqueMaterials(w);
            BuildModel(w);
            return;
        }
        // The back buffer shrank below a target: choose again among the techniques without one.
        Invalidate(w);
    }
    // The resources come before the choice, because testing a technique takes a complete material.
    UpdateColorTexture(w);
    ASSERT_TEXT(!w->m_textureFresnel, "!m_textureFresnel");
    w->m_textureFresnel = CreateChain(
        GR_FORMAT_A8, 1, 256, 4, [](unsigned n, unsigned m, unsigned, uint8_t* t) { MapWaterFresnelTexels(n, m, t); });
    for (unsigned layer = 0; layer < MAP_WATER_NOISE_FRAMES; ++layer) {
        ASSERT_TEXT(!w->m_textureNoise[layer], "!m_textureNoise[layer]");
        const uint32_t grey = 0xff808080;
        // The list holds either 32 names or none, as MapWaterImport drops a shorter one, so
        // indexing by layer stays in range.
        w->m_textureNoise[layer] =
            w->noiseNames.Count() ? GrTextureLoad(w->noiseNames[layer], 0) : GrTextureCreateSolid(&grey);
    }
    ASSERT_TEXT(!w->m_texturePattern, "!m_texturePattern");
    const uint32_t black = 0xff000000;
    w->m_texturePattern = w->patternName ? GrTextureLoad(w->patternName, 0) : GrTextureCreateSolid(&black);
    CreatePerturbationTexture(w);
    // The result does not matter here, as no material exists yet that could refer to an older
    // target.
    UpdateReflectTarget(w);
    CreateSpecularTexture(w);
    CreatePrograms(w);

    uint32_t caps = Caps();
    // Without render targets there is no reflection, and each technique from noise upwards needs
    // one; the pattern technique remains.
    if (!(caps & DDI_CAPS_RENDER_TARGETS))
        for (unsigned t = MAP_WATER_TECH_NOISE; t < MAP_WATER_TECHS; ++t)
            w->techniqueEnabled[t] = 0;
    if (!(caps & DDI_CAPS_PS_1_1) || !(caps & DDI_CAPS_VS_1_1))
        w->techniqueEnabled[MAP_WATER_TECH_FRESNEL] = w->techniqueEnabled[MAP_WATER_TECH_SPECULAR] = 0;

    if (w->m_technique == MAP_WATER_TECH_NONE) {
        bool chosen = false;
        // Starts at the richest technique, skips those above the wanted one and stops at the first
        // that the device accepts. When perturbation is wanted, it is tried first and noise
        // second.
        for (unsigned t = MAP_WATER_TECH_SPECULAR; t >= MAP_WATER_TECH_NOISE && !chosen; --t)
            if ((t == MAP_WATER_TECH_NOISE || wanted >= t) && Usable(w, t)) chosen = TryTechnique(w, t);
        if (!chosen) {
            // The fallback reads no reflection and is taken without asking the device.
            w->m_technique = MAP_WATER_TECH_PATTERN;
            CreateTechniqueMaterials(w);
        }
    }
    // Everything was made before the choice was known, so what the chosen technique does not list
    // is given back now.
    unsigned uses = Uses(w);
    if (!(uses & USES_COLOUR)) Release(&w->colourTexture);
    if (!(uses & USES_FRESNEL)) Release(&w->m_textureFresnel);
    if (!(uses & USES_NOISE))
        for (HGrTexture& noise : w->m_textureNoise)
            Release(&noise);
    if (!(uses & USES_PERTURB)) Release(&w->m_texturePerturbation);
    if (!(uses & USES_REFLECT)) {
        Release(&w->reflectTarget);
        w->reflectWidth = w->reflectHeight = 0;
    }
    if (!(uses & USES_SPECULAR)) Release(&w->m_textureSpecular);
    BuildModel(w);
}

void SetConstant(MapWater* w, unsigned which, const float value[4]) {
    // An id of 0 means not registered yet, so each name is registered once per object, on its
    // first use.
    if (!w->constantIds[which]) w->constantIds[which] = GrMaterialConstantRegister(CONSTANT_NAMES[which]);
    GrDeviceSetConstant(nullptr, w->constantIds[which], value);
}

// Unpacks alpha, red, green and blue from the high byte down and stores them as red, green, blue,
// alpha: 0x80ff0000 becomes {1, 0, 0, 0.502}.
void ColourToFloats(uint32_t colour, float out[4]) {
    out[0] = (float)(colour >> 16 & 0xff) / 255.0f;
    out[1] = (float)(colour >> 8 & 0xff) / 255.0f;
    out[2] = (float)(colour & 0xff) / 255.0f;
    out[3] = (float)(colour >> 24) / 255.0f;
}

// Texture stack: coordinates = position x scale + offset, as local transform n.
void SetPlanarTransform(MapWater* w, unsigned n, float scale, const float offset[2]) {
    // Loaded whole: the environment may give a scale of 0.
    const float rows[3][4] = {{scale, 0, 0, offset[0]}, {0, scale, 0, offset[1]}, {0, 0, 1, 0}};
    GrMatrix matrix;
    GrMatrixSetRows(&matrix, rows);
    // The model takes its local transform from the texture stack, so the matrix is pushed for that
    // one call and popped again to leave the stack as it was.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadMatrix(GR_TRANSFORM_TEXTURE, matrix);
    GrModelSetLocalTransform(w->m_model, n);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void SetScreenTransform(MapWater* w, unsigned n, const Vec2& offset, const Vec2& scale) {
    Vec2 focal;
    GrTransformGetFocalScale(&focal);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    // Maps the visible rectangle, as given by the focal scale, onto texture coordinates 0 to 1, so
    // that the texture lies over the screen and not over the water plane.
    GrTransformRemapRect(GR_TRANSFORM_TEXTURE, {-focal.x, -focal.y, focal.x, focal.y}, {0, 0, 1, 1}, offset, scale,
                         false);
    GrModelSetLocalTransform(w->m_model, n);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Needs the model that SelectTechnique leaves behind. Each technique takes the steps up to what it
// uses, with the pattern technique leaving early and the specular one adding the sun's reflection.
void UpdateModel(MapWater* w, float dt, const Vec3& camera, const Vec3& sunDir, const uint8_t sunColour[3],
                 const EnvWaterParams& p) {
    GrModelSetSubmodelColor(w->m_model, 0, &p.patternColour);
    // With both alphas at 0 there is nothing to see. The water is hidden and the method ends
    // before the scroll offsets and the noise move on, so they stand still meanwhile.
    if (!(p.colour >> 24) && !(p.patternColour >> 24)) {
        w->visible = 0;
        return;
    }
    w->visible = 1;
    unsigned t = w->m_technique;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, w->height});
    GrModelSetTransform(w->m_model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    s_clock.patternOffset[0] += p.windX * dt * 0.01f * p.patternSpeed;
    s_clock.patternOffset[1] += p.windY * dt * 0.01f * p.patternSpeed;
    SetPlanarTransform(w, 0, p.patternScale * 0.00025f, s_clock.patternOffset);
    if (t == MAP_WATER_TECH_PATTERN) return;
    SetScreenTransform(w, 1, {0, 0}, {1, 1});

    if (t == MAP_WATER_TECH_NOISE) {
        // The noise does not scroll; it moves by changing frames further down.
        const float none[2] = {0, 0};
        SetPlanarTransform(w, 2, p.perturbScale * 0.001f, none);
    } else {
        // The opposite sign and the doubled factor make the ripples drift against the pattern.
        s_clock.perturbOffset[0] -= p.windX * dt * 0.02f * p.perturbSpeed;
        s_clock.perturbOffset[1] -= p.windY * dt * 0.02f * p.perturbSpeed;
        SetPlanarTransform(w, 2, p.perturbScale * 0.0005f, s_clock.perturbOffset);
        float strength = p.perturbStrength * 0.04f;
        const float rows[3][4] = {{strength, 0, 0, 0}, {0, strength, 0, 0}, {0, 0, strength, 0}};
        GrMatrix matrix;
        GrMatrixSetRows(&matrix, rows);
        GrTransformPush(GR_TRANSFORM_PERTURB);
        GrTransformLoadMatrix(GR_TRANSFORM_PERTURB, matrix);
        // One row per technique from perturbation upwards, listing the stages that take the
        // matrix, with COUNTS giving the used length. For Fresnel the index is 1 and the stages
        // are 1 and 0.
        static const unsigned STAGES[3][3] = {{2}, {1, 0}, {1, 0, 3}};
        static const unsigned COUNTS[3] = {1, 2, 3};
        for (unsigned i = 0; i < COUNTS[t - MAP_WATER_TECH_PERTURB]; ++i)
            GrModelSetPerturbMatrix(w->m_model, STAGES[t - MAP_WATER_TECH_PERTURB][i]);
        GrTransformPop(GR_TRANSFORM_PERTURB, 1);
    }
    if (t == MAP_WATER_TECH_SPECULAR) {
        // Takes a point one water radius from the camera, against sunDir, and mirrors it in the
        // water plane: with a height of -10, a z of -500 becomes -20 + 500 = 480. The projection
        // of that point is where the spot appears.
        Vec3 q = {camera.x - sunDir.x * w->radius, camera.y - sunDir.y * w->radius, camera.z - sunDir.z * w->radius};
        q.z = 2 * w->height - q.z;
        GrTransformPoints(GR_TRANSFORM_VIEW, false, 1, &q);
        float point[4] = {q.x, q.y, q.z, 1};
        GrTransformProjectPoints4(1, point);
        // A w of 0 has no projection, so the spot then falls back to the middle of the screen.
        float sx = point[3] != 0 ? point[0] / point[3] : 0, sy = point[3] != 0 ? point[1] / point[3] : 0;
        // The scale is the inverse of twice the size: 0.25 gives k = 2, and a larger size gives a
        // smaller scale and a wider spot. A size of 0 gives 0 and avoids the division.
        float k = p.specularSize != 0 ? 1.0f / (2 * p.specularSize) : 0;
        SetScreenTransform(w, 3, {-0.5f * sx * k, -0.5f * sy * k}, {k, k});
    }

    uint32_t c = p.colour;
    uint32_t alpha = c >> 24;
    // Keeps the water's alpha between 1 and 254, so it is neither fully clear nor fully opaque.
    alpha = alpha < 1 ? 1 : alpha > 254 ? 254 : alpha;
    c = (c & 0xffffff) | alpha << 24;
    // The texture is rewritten just when the clamped colour differs from the stored one.
    if (t == MAP_WATER_TECH_NOISE && c != w->colour) {
        w->colour = c;
        UpdateColorTexture(w);
    }
    // These techniques take their colours as shader constants, set on each update.
    if (t >= MAP_WATER_TECH_FRESNEL) {
        float value[4];
        ColourToFloats(c, value);
        SetConstant(w, CONST_ABSORPTION, value);
        ColourToFloats(p.patternColour, value);
        SetConstant(w, CONST_PATTERN, value);
        const float fresnel[4] = {p.fresnel, p.fresnel, p.fresnel, p.fresnel};
        SetConstant(w, CONST_FRESNEL, fresnel);
        if (t == MAP_WATER_TECH_SPECULAR) {
            // The sun colour is read from its last byte to its first, to match the red-first order
            // that ColourToFloats produces.
            const float specular[4] = {sunColour[2] * p.specular / 255.0f, sunColour[1] * p.specular / 255.0f,
                                       sunColour[0] * p.specular / 255.0f, 1.0f};
            SetConstant(w, CONST_SPECULAR, specular);
        }
    }
    // With a scale of 0 the noise has no extent on the water, so its frames are not advanced.
    if (t == MAP_WATER_TECH_NOISE && p.perturbScale != 0) {
        // An elapsed time that is no number, or beyond any frame's, restarts the noise; a negative one runs it back.
        float time = s_clock.noiseTime + dt * 32.0f / 3.0f;
        s_clock.noiseTime = std::isfinite(time) ? std::fmod(time, 32.0f) : 0.0f;
        // The mask wraps negative frames round to the end: a time of -0.5 has the floor -1, which
        // becomes frame 31.
        unsigned frame = (unsigned)(int)std::floor(s_clock.noiseTime) & 31;
        if (frame != s_clock.noiseFrame) {
            s_clock.noiseFrame = frame;
            ASSERT_TEXT(w->m_material[frame], "m_material[layer]");
            GrModelSetSubmodelMaterial(w->m_model, 0, w->m_material[frame]);
        }
    }
}

} // namespace

#ifdef VANDREL_TEST_HOOKS
void MapWaterRestartClockForTest() {
    s_clock = {};
}
#endif

// Touches no graphics device. Textures, materials and the model come with the first MapWaterUpdate
// that finds one.
MapWater* MapWaterCreate() {
    auto* w = new MapWater{};
    for (uint32_t& enabled : w->techniqueEnabled)
        enabled = 1;
    w->colour = 0xc0c0c0c0;
    w->radius = 28072.0f;
    w->m_technique = MAP_WATER_TECH_NONE;
    w->visible = 1;
    return w;
}

// The data is a little-endian version number, which must be 1, followed by a byte for the
// reflection quality. No data at all means high quality, while data that does not fit is logged
// and leaves it low. The names follow one another, each with its terminator, and an empty name
// ends the list.
MapWater* MapWaterImport(unsigned bytes, const void* data, const char16_t* names) {
    MapWater* w = MapWaterCreate();
    const auto* b = (const uint8_t*)data;
    if (!data)
        w->m_reflectQuality = 1;
    else if (bytes >= 5 && (b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24) == 1)
        w->m_reflectQuality = b[4] ? 1 : 0;
    else
        LogMsgA(LOG_TYPE_ERROR, "Water: chunk of another version or too short: reflections stay low");
    unsigned count = 0;
    for (const char16_t* name = names; name && *name && count < MAP_WATER_NOISE_FRAMES; name += StrLen(name) + 1)
        w->noiseNames.Add(CopyName(name)), ++count;
    // The noise needs its full set of 32 frames, so a partial list is dropped as a whole and no
    // frame is left without a name.
    if (count < MAP_WATER_NOISE_FRAMES) {
        // Damaged content: the water runs on solid noise frames.
        LogMsgA(LOG_TYPE_ERROR, "Water: %u noise names instead of 32: solid noise frames", count);
        FreeNames(w);
    }
    return w;
}

// Accepts null. Invalidate keeps the shader programs, so they are released here.
void MapWaterDestroy(MapWater* w) {
    if (!w) return;
    Invalidate(w);
    for (HGrMaterialProgram& program : w->pixelPrograms)
        Release(&program);
    for (HGrMaterialProgram& program : w->vertexPrograms)
        Release(&program);
    FreeNames(w);
    FreeName(&w->patternName);
    FreeName(&w->perturbationName);
    delete w;
}

float MapWaterGetHeight(const MapWater* w) {
    return w->height;
}

// Adds nothing while the water is hidden or no device exists. A new object counts as visible, so
// an update must have built its model before this is called. The handle is not duplicated and
// stays the water's own.
void MapWaterGetModels(const MapWater* w, TArray<HGrModel>* models) {
    if (!w->visible || !GrDeviceExists()) return;
    ASSERT_TEXT(w->m_model, "m_model");
    models->Add(w->m_model);
}

// Draws the given models into the reflection target and then restores the default target and
// clears the clip planes, so later drawing is unaffected. Without a target it does nothing.
void MapWaterRenderReflection(MapWater* w, unsigned count, const HGrModel* models) {
    if (!w->reflectTarget) return;
    GrDeviceSetRenderTarget(nullptr, w->reflectTarget, true, nullptr);
    // The plane is zero at z = height + 1, one unit off the surface, so that geometry right at the
    // waterline is not cut away exactly on it.
    const float plane[1][4] = {{0, 0, -1, w->height + 1}};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    GrDeviceClear(nullptr, GR_CLEAR_DEPTH, nullptr);
    GrDeviceRenderModels(nullptr, models, count, 0);
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

// The old texture goes with Invalidate, and the next update loads the new one or makes the
// substitute if the name is null or empty.
static void SetName(MapWater* w, char16_t** slot, const char16_t* name) {
    Invalidate(w);
    FreeName(slot);
    *slot = CopyName(name);
}

void MapWaterSetPatternTexture(MapWater* w, const char16_t* name) {
    SetName(w, &w->patternName, name);
}

void MapWaterSetPerturbationTexture(MapWater* w, const char16_t* name) {
    SetName(w, &w->perturbationName, name);
}

// Needs calling once per frame for each water. A reflection is asked for when the technique reads
// one, the water colour is not fully clear and the pattern is not fully opaque.
void MapWaterUpdate(MapWater* w, float dt, const Vec3& camera, const Vec3& sunDir, const uint8_t sunColour[3],
                    const EnvWaterParams& p, bool* needsReflection) {
    float sum = 0;
    for (unsigned k = 0; k < WAVES; ++k) {
        s_clock.phase[k] += dt * WAVE_SPEED[k];
        // One subtraction is enough while dt times the speed stays under a full turn, which for
        // the fastest wave means a dt below about 2.7.
        if (s_clock.phase[k] >= TWO_PI) s_clock.phase[k] -= TWO_PI;
        sum += std::sin(s_clock.phase[k]) * WAVE_WEIGHT[k];
    }
    // With an amplitude of 10, a sum of 0.5 and a level of 50 the height is 10 * 2 * 0.5 - 50 =
    // -40.
    w->height = p.waveAmplitude * 2 * sum - p.level;
    *needsReflection = false;
    // Maps loaded with no graphics device (tools, tests of other modules) have only the height.
    if (!GrDeviceExists()) return;
    // The model has to exist and fit the parameters before UpdateModel writes to it.
    SelectTechnique(w, p);
    UpdateModel(w, dt, camera, sunDir, sunColour, p);
    *needsReflection = (Uses(w) & USES_REFLECT) && (p.colour >> 24) != 0 && (p.patternColour >> 24) != 255;
}
