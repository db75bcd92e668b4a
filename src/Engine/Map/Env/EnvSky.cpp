// The sky: a dome textured with the skies of the two environments that weigh most at the camera, blended by their
// weights, a second dome for an overlay (shader path only), scrolling clouds and a sun opposite the light.
#include <bit>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Env/EnvLocal.h"
#include "EnvSkyMaterials.h"
#include "EnvSkyPrograms.h"

namespace {

// Builds the sky's models at the first update, keeps them current, and hands them out for drawing.
// EnvSkyUpdate rebuilds the sun when its parameters change, swaps the dome materials when the
// selected environments change, and otherwise just moves weights and scroll. EnvSkyGetModels then
// sets the haze and scroll values and appends the models, so it follows the update. Two paths run
// throughout, shader programs or fixed texture stages, chosen once in Build through m_useShaders.
// First textures are cached by name, while the others are loaded when a material is rebuilt.
constexpr unsigned DOME_RINGS = 11;
constexpr unsigned RING_VERTICES = 24;
// The dome is really a drum: rings 0 to 5 climb a straight wall at full radius, and rings 5 to 10
// close a flat lid at full height. Both tables are in units of the dome radius.
constexpr float RING_HEIGHT[DOME_RINGS] = {0, 0.03125f, 0.0625f, 0.125f, 0.25f, 1, 1, 1, 1, 1, 1};
constexpr float RING_RADIUS[DOME_RINGS] = {1, 1, 1, 1, 1, 1, 0.5f, 0.25f, 0.125f, 0.0625f, 0};
constexpr float RING_V[DOME_RINGS] = {1,      0.96875f, 0.9375f,  0.875f,    0.75f,       0.25f,
                                      0.125f, 0.0625f,  0.03125f, 0.015625f, 0.001953125f};
constexpr unsigned SKY_MODEL_LAYER = 4;
// Both bits: the device runs shader programs.
constexpr uint32_t CAPS_SHADERS = 0x2000000 | 0x8000;
// The device builds programmed materials.
constexpr uint32_t CAPS_PROGRAMMED = 0x200;
// Half the side of the sun's quad per unit of sunSize: a size of 0.04 gives a quad 2000 wide.
constexpr float SUN_SCALE = 25000.0f;
// With a scroll parameter of 1 the texture wraps after 32 * 2 pi, about 201 seconds, since
// EnvSkyGetModels divides by 2 pi.
constexpr float SKY_SCROLL_RATE = 0.03125f;
// Build registers these by position, so the order has to match the fields it fills.
constexpr const char* SKY_CONSTANTS[] = {"skyHazeScale", "skyBlendWeights0", "skyBlendWeights1", "skyCloudScroll1",
                                         "skyCloudScroll2"};

struct Program {
    unsigned bytes;
    const uint32_t* tokens;
    unsigned constantCount;
    const char* const* constants;
};
// NAME must stand for arrays: sizeof on a pointer would give the wrong program length.
#define SKY_PROGRAM(NAME)                                                                                              \
    { sizeof SHADER_ASM_##NAME, SHADER_ASM_##NAME, SHADER_ASM_##NAME##_CONSTANTS, SHADER_ASM_##NAME##_NAMES }
#define SKY_PROGRAM_PLAIN(NAME)                                                                                        \
    { sizeof SHADER_ASM_##NAME, SHADER_ASM_##NAME, 0, nullptr }
// Indexed by n - 1 for the sky dome and by 2 + n - 1 for the overlay, n being the number of
// layers.
const Program PIXEL_PROGRAMS[4] = {SKY_PROGRAM_PLAIN(ENV_SKY_DOME1_PS), SKY_PROGRAM(ENV_SKY_DOME2_PS),
                                   SKY_PROGRAM_PLAIN(ENV_SKY_OVERLAY1_PS), SKY_PROGRAM(ENV_SKY_OVERLAY2_PS)};
// The overlay's program comes first: DomeMaterial asks for index 1 and Rebuild's overlay for index
// 0.
const Program VERTEX_PROGRAMS[2] = {SKY_PROGRAM(ENV_SKY_OVERLAY_VS), SKY_PROGRAM(ENV_SKY_DOME_VS)};
#undef SKY_PROGRAM_PLAIN
#undef SKY_PROGRAM

struct MaterialData {
    unsigned bytes;
    const uint8_t* data;
};
const MaterialData DOME_MATERIALS[2] = {{sizeof AMAT_ENV_SKY_DOME1, AMAT_ENV_SKY_DOME1},
                                        {sizeof AMAT_ENV_SKY_DOME2, AMAT_ENV_SKY_DOME2}};
const MaterialData OVERLAY_MATERIALS[2] = {{sizeof AMAT_ENV_SKY_OVERLAY1, AMAT_ENV_SKY_OVERLAY1},
                                           {sizeof AMAT_ENV_SKY_OVERLAY2, AMAT_ENV_SKY_OVERLAY2}};

// Up is negative z here. The grey shade grows with the square of 1 - v and is raised to at least
// 1: ring 0 has v = 1 and gets 0xFF010101, ring 5 has v = 0.25 and gets 143, or 0xFF8F8F8F.
HGrGeoset BuildDome(float far) {
    EnvVertex vertices[DOME_RINGS * RING_VERTICES];
    for (unsigned k = 0; k < DOME_RINGS; ++k) {
        float r = RING_RADIUS[k] * far, z = -RING_HEIGHT[k] * far, v = RING_V[k];
        uint32_t shade = (uint32_t)((1 - v) * (1 - v) * 255);
        shade = shade ? shade : 1;
        for (unsigned j = 0; j < RING_VERTICES; ++j) {
            // The last vertex closes the ring on the first one's position.
            float a = 2 * (float)M_PI * (float)(j % (RING_VERTICES - 1)) / (RING_VERTICES - 1);
            // The closing vertex has u = 0 where the first has u = 1. Sharing one vertex would
            // make the last quad run back across the whole texture.
            vertices[k * RING_VERTICES + j] = {
                cosf(a) * r, sinf(a) * r, z, 0xFF000000 | shade * 0x010101, 1 - (float)j / (RING_VERTICES - 1), v};
        }
    }
    uint16_t indices[EnvRingIndexCount(DOME_RINGS)];
    EnvRingIndices(DOME_RINGS, indices);
    return GrGeosetCreate(DOME_RINGS * RING_VERTICES, ENV_VERTEX_FVF, vertices, EnvRingIndexCount(DOME_RINGS), indices,
                          0);
}

// Places a square at radius along d, spanned by u and w, both at right angles to d, so that it
// faces the origin. d must be a unit vector, or the distance changes with its length.
HGrGeoset BuildSunGeoset(const Vec3& d, float radius, float half) {
    Vec3 u, w;
    Vec3Cross(&u, d, {0, 0, 1});
    // A sun straight overhead has no horizontal side; any horizontal axis serves.
    if (u.x * u.x + u.y * u.y + u.z * u.z > 1e-12f)
        MathNormalize3(&u.x);
    else
        u = {1, 0, 0};
    MathNormalize3(&Vec3Cross(&w, d, u)->x);
    Vec3 c = {radius * d.x, radius * d.y, radius * d.z};
    EnvVertex vertices[4];
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (unsigned i = 0; i < 4; ++i) {
        float a = corners[i][0] * half, b = corners[i][1] * half;
        // The index bits give the texture coordinates: corner 2, at (-1, -1), gets (0, 1).
        vertices[i] = {c.x + a * u.x + b * w.x, c.y + a * u.y + b * w.y, c.z + a * u.z + b * w.z, 0xFFFFFFFF,
                       (float)(i & 1),          (float)(i >> 1)};
    }
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, ENV_VERTEX_FVF, vertices, 6, indices, 0);
}

HGrModel SingleModel(HGrGeoset geoset, HGrMaterial material) {
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetLayer(model, SKY_MODEL_LAYER);
    // The world transform is shared state that the model picks up in the next call, so whatever
    // was left there has to be cleared first.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    return model;
}

void BuildSun(Environment* env, const EnvParams& group) {
    EnvSky* sky = &env->sky;
    HandleCloseSafe(sky->sun);
    // Cleared before the early return, so that a sky without a sun texture leaves null and
    // EnvSkyGetModels skips it.
    sky->sun = nullptr;
    if (!group.sunTexture || group.sunSize == 0) return;
    // The sun stands opposite the light's direction, read from EnvLight and not from group, so it
    // must already match group.lightAngle.
    Vec3 light = env->light.direction;
    HGrGeoset geoset = BuildSunGeoset({-light.x, -light.y, -light.z}, sky->domeRadius, group.sunSize * SUN_SCALE);
    HGrTexture texture = GrTextureLoad(group.sunTexture, 0);
    const uint32_t op = 7, arg = 0x180;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &arg, nullptr, nullptr, 0x1C0, 4);
    sky->sun = SingleModel(geoset, material);
    // The model was given these objects above; closing them gives up only this function's handles.
    HandleClose(material);
    HandleClose(texture);
    HandleClose(geoset);
}

void Build(Environment* env, const EnvParams& blend) {
    EnvSky* sky = &env->sky;
    // The radius is fixed at this point: a later change of m_farDist alone does not resize the
    // domes or move the sun.
    sky->domeRadius = sky->m_farDist;
    sky->built = 1;
    const uint32_t black = 0;
    // The placeholder and m_useShaders must both be set before EnvSkyCacheTexture is called below:
    // it returns at once without the first and chooses its loading path by the second.
    sky->m_placeHolderTexture = GrTextureCreateSolid(&black);
    uint32_t caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    sky->m_useShaders = (caps & CAPS_SHADERS) == CAPS_SHADERS;
    for (unsigned i = 0; i < (sky->m_useShaders ? 2u : 1u); ++i) {
        HGrGeoset dome = BuildDome(sky->domeRadius);
        // Solid black to begin with; Rebuild replaces it with the textured material.
        HGrMaterial solid = GrMaterialCreateSolid(&black, 0, 0);
        sky->domes[i] = SingleModel(dome, solid);
        HandleClose(solid);
        HandleClose(dome);
    }
    if (sky->m_useShaders) {
        for (unsigned i = 0; i < 4; ++i) {
            const Program& p = PIXEL_PROGRAMS[i];
            sky->pixelPrograms[i] = GrMaterialProgramCreate(1, p.bytes, p.tokens, p.constantCount, p.constants);
        }
        for (unsigned i = 0; i < 2; ++i) {
            const Program& p = VERTEX_PROGRAMS[i];
            sky->vertexPrograms[i] = GrMaterialProgramCreate(0, p.bytes, p.tokens, p.constantCount, p.constants);
        }
        sky->hazeConstant = GrMaterialConstantRegister(SKY_CONSTANTS[0]);
        sky->blendWeightConstants[0] = GrMaterialConstantRegister(SKY_CONSTANTS[1]);
        sky->blendWeightConstants[1] = GrMaterialConstantRegister(SKY_CONSTANTS[2]);
        sky->scrollConstants[0] = GrMaterialConstantRegister(SKY_CONSTANTS[3]);
        sky->scrollConstants[1] = GrMaterialConstantRegister(SKY_CONSTANTS[4]);
    }
    BuildSun(env, blend);
    // Loads the first textures up front, so that moving into another environment does not have to
    // load them in Rebuild. Records that don't override the sky are passed over.
    EnvSkyCacheTexture(sky, env->envGlobal.p.skyTexture[0]);
    for (unsigned i = 0; i < env->envArray.Count(); ++i) {
        const EnvParams& p = env->envArray[i]->p;
        if (p.overrides & ENV_OVERRIDE_SKY) EnvSkyCacheTexture(sky, p.skyTexture[0]);
    }
}

// pixel and vertex index the program tables. Four flags are enough: two layers with two textures
// each is the largest case.
HGrMaterial Programmed(const EnvSky* sky, unsigned pixel, unsigned vertex, unsigned count, const HGrTexture* textures,
                       uint32_t option, uint32_t flags, unsigned sortOrder) {
    uint32_t texFlags[4] = {0x300, 0x300, 0x300, 0x300};
    return GrMaterialCreateProgrammed(1, &sky->pixelPrograms[pixel], &sky->vertexPrograms[vertex], &count, textures,
                                      texFlags, nullptr, nullptr, &option, flags, sortOrder);
}

// ramps and clouds: the first and second textures of each layer; cloudPresent: whether a layer's second texture
// is its own rather than the placeholder.
HGrMaterial DomeMaterial(const EnvSky* sky, unsigned n, const HGrTexture* ramps, const HGrTexture* clouds,
                         const bool* cloudPresent) {
    // n - 1 indexes the programs, the material tables and the layers, so 0 would read outside
    // them.
    ASSERT_TEXT(n, "count");
    ASSERT(ramps[0]);
    if (sky->m_useShaders) {
        // Textures are interleaved by layer. With one layer the last two slots repeat the first
        // two and are not used, because the count passed on is 2 * n.
        HGrTexture textures[4] = {ramps[0], clouds[0], ramps[n - 1], clouds[n - 1]};
        if (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAPS_PROGRAMMED) {
            HGrMaterial material = Programmed(sky, n - 1, 1, 2 * n, textures, 0, 192, 3);
            // A material the device rejects is closed, and control falls through to the fixed
            // texture stages below.
            if (GrDeviceValidateMaterial(nullptr, material)) return material;
            HandleClose(material);
        } else {
            const MaterialData& data = DOME_MATERIALS[n - 1];
            return GrMaterialCreateFromData(data.bytes, data.data, 2 * n, textures, 0, nullptr, 192);
        }
    }
    HGrTexture textures[4];
    uint32_t ops[4], args[4];
    // Ramp and cloud stages alternate. The cloud stages use transform 0, which EnvSkyGetModels
    // scrolls; the ramps have -1 and stay still.
    int32_t transforms[4] = {-1, 0, -1, 0};
    unsigned layers;
    // Uses as few stages as the textures allow: one for a lone ramp, two for a ramp with clouds or
    // for two ramps, four otherwise.
    if (n == 1 && !cloudPresent[0]) {
        layers = 1, textures[0] = ramps[0], ops[0] = 0, args[0] = 0x300;
    } else if (n == 1) {
        layers = 2;
        textures[0] = ramps[0], textures[1] = clouds[0];
        ops[0] = 0, ops[1] = 7, args[0] = 0x300, args[1] = 0xB00;
    } else if (!cloudPresent[0] && !cloudPresent[1]) {
        layers = 2;
        textures[0] = ramps[0], textures[1] = ramps[1];
        ops[0] = 0, ops[1] = 7, args[0] = 0x300, args[1] = 0x312;
        // Stage 1 holds the second ramp here, not clouds, so it must not scroll.
        transforms[1] = -1;
    } else {
        // If just one of the two layers has clouds, the other's cloud stage gets the black
        // placeholder.
        layers = 4;
        const HGrTexture four[4] = {ramps[0], clouds[0], ramps[1], clouds[1]};
        const uint32_t fourOps[4] = {0, 7, 7, 7}, fourArgs[4] = {0x300, 0xB00, 0x312, 0xB12};
        for (unsigned i = 0; i < 4; ++i)
            textures[i] = four[i], ops[i] = fourOps[i], args[i] = fourArgs[i];
    }
    const int32_t options[4] = {};
    return GrMaterialCreate(layers, textures, ops, args, options, transforms, 0x1C0, 3);
}

// textures is indexed by texture kind, then by layer. Each filled slot owns a handle, duplicated
// or freshly loaded, so the loop at the end can close them all alike.
void Rebuild(Environment* env) {
    EnvSky* sky = &env->sky;
    unsigned n = env->skySelect.Count();
    ASSERT_TEXT(n, "m_selectArray.Count()");
    ASSERT_TEXT(n <= ENV_LAYERS, "m_selectArray.Count() <= MAX_LAYERS");
    HGrTexture textures[3][ENV_LAYERS] = {};
    bool present[3][ENV_LAYERS] = {};
    sky->overlay = 0;
    for (unsigned i = 0; i < n; ++i) {
        const EnvParams& p = EnvSelectParams(env, env->skySelect[i].id);
        for (unsigned j = 0; j < 3; ++j) {
            const char16_t* name = p.skyTexture[j];
            present[j][i] = name != nullptr;
            if (!name) {
                textures[j][i] = (HGrTexture)HandleDuplicate(sky->m_placeHolderTexture);
                continue;
            }
            // The cache holds first textures only; the second and third kinds are loaded again at
            // each rebuild.
            EnvSkyTexture* cached = j == 0 ? sky->cache.FindString(name) : nullptr;
            textures[j][i] = cached ? (HGrTexture)HandleDuplicate(cached->texture) : GrTextureLoad(name, 0);
            // One layer with a third texture is enough to show the overlay; a layer without one
            // contributes the placeholder.
            if (j == 2) sky->overlay = 1;
        }
    }
    HGrMaterial material = DomeMaterial(sky, n, textures[0], textures[1], present[1]);
    GrModelSetMaterial(sky->domes[0], material);
    HandleClose(material);
    if (sky->domes[1]) {
        ASSERT_TEXT(sky->m_useShaders, "m_useShaders");
        if (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAPS_PROGRAMMED) {
            // Pixel programs 2 and 3 belong to the overlay: two layers give 2 + 2 - 1 = 3.
            material = Programmed(sky, 2 + n - 1, 0, n, textures[2], 11, 449, 7);
        } else {
            const MaterialData& data = OVERLAY_MATERIALS[n - 1];
            material = GrMaterialCreateFromData(data.bytes, data.data, n, textures[2], 0, nullptr, 449);
        }
        GrModelSetMaterial(sky->domes[1], material);
        HandleClose(material);
    }
    for (auto& layer : textures)
        for (HGrTexture texture : layer)
            HandleCloseSafe(texture);
}

void SetConstant(uint32_t index, float x, float y = 0, float z = 0, float w = 0) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, index, value);
}

} // namespace

// Adds a texture under its name unless it is already there. Without shaders the image is decoded
// and converted to RGB565 first; if that fails, the placeholder is stored under the name, so later
// lookups find an entry and don't try the file again.
void EnvSkyCacheTexture(EnvSky* sky, const char16_t* name) {
    // Fireworks started before the first frame: the sky caches its textures when it is built.
    if (!sky->m_placeHolderTexture || !name || sky->cache.FindString(name)) return;
    if (!sky->cache.SlotCount()) sky->cache.SetSlotCount(8);
    EnvSkyTexture* entry = new EnvSkyTexture();
    entry->name = StrDup(name);
    if (sky->m_useShaders) {
        entry->texture = GrTextureLoad(name, 0);
    } else {
        uint8_t** bits = nullptr;
        GrFormat format;
        ImgDims size;
        unsigned levels;
        bool loaded = GrImageLoadFromFile(name, &bits, nullptr, &format, &size, &levels);
        // True for powers of two only: 512 passes, 768 and 0 do not. An image of another size is
        // logged as an error like one that did not load.
        if (loaded && std::has_single_bit(size.x) && std::has_single_bit(size.y)) {
            uint8_t** rgb = GrImageAlloc(GR_FORMAT_RGB565, size, levels, nullptr);
            GrImageBlt(rgb, nullptr, GR_FORMAT_RGB565, bits, nullptr, format, size, levels, 0);
            // The texture takes over rgb, so only the decoded source image is freed below.
            entry->texture = GrTextureCreate(rgb, GR_FORMAT_RGB565, size, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
        } else {
            LogMsgA(LOG_TYPE_ERROR, "EnvSky: can't load sky texture '%S'", name);
            entry->texture = (HGrTexture)HandleDuplicate(sky->m_placeHolderTexture);
        }
        if (bits) GrImageFree(bits);
    }
    sky->cache.Add(entry, StrHashI(name));
}

void EnvSkyUpdate(Environment* env, float seconds, const EnvParams& next) {
    EnvSky* sky = &env->sky;
    // env->blend must still hold the previous frame's parameters here; if next were stored first,
    // no change would be seen.
    const EnvParams& last = env->blend;
    if (!sky->built) {
        ASSERT_TEXT(sky->m_farDist != 0, "m_farDist != 0");
        Build(env, next);
    }
    // Names are compared as pointers, which works because equal names share one pooled copy.
    if (next.sunSize != last.sunSize || next.sunTexture != last.sunTexture || next.lightAngle != last.lightAngle)
        BuildSun(env, next);
    ASSERT_TEXT(env->skySelect.Count(), "m_selectArray.Count()");
    // Cuts the list to two entries, which Rebuild asserts, so it has to come first. The key is
    // made of ids alone: a change of weight by itself rebuilds nothing.
    int32_t key = EnvSelectLayers(&env->skySelect);
    if (key != env->skyKey) {
        Rebuild(env);
        env->skyKey = key;
    }
    if (env->skySelect.Count() == 2) {
        float w0 = env->skySelect[0].weight, w1 = env->skySelect[1].weight;
        if (sky->m_useShaders) {
            SetConstant(sky->blendWeightConstants[0], 0, 0, 0, w0);
            SetConstant(sky->blendWeightConstants[1], 0, 0, 0, w1);
        } else {
            // The colour carries the second layer's share: w0 = 0.75 gives 255 - 191 = 64, or
            // 0x40404040, about a quarter.
            uint32_t byte = 255 - (uint32_t)floorf(w0 * 255);
            uint32_t color = byte * 0x01010101u;
            GrModelSetColor(sky->domes[0], &color);
        }
    }
    // The sums grow without a limit here; EnvSkyGetModels reduces them to a fraction of a turn.
    sky->scroll[0] += seconds * last.skyScrollX * SKY_SCROLL_RATE;
    sky->scroll[1] += seconds * last.skyScrollY * SKY_SCROLL_RATE;
}

void EnvSkyGetModels(Environment* env, TArray<HGrModel>* models) {
    EnvSky* sky = &env->sky;
    if (!sky->built) return;
    const EnvParams& group = env->blend;
    if (sky->m_useShaders) {
        float z = group.skyHazeHeight;
        // A haze height of 0 would divide by zero and gets a very large scale instead; a height of
        // 200 gives 1 / 40000.
        SetConstant(sky->hazeConstant, z == 0 ? 1e8f : 1 / (z * z), -group.skyHazeBase);
    }
    // Keeps the fraction of a full turn, so a scroll of 10 gives 1.59 and then 0.59. fmod keeps
    // the sign, so scrolling backwards gives negative offsets.
    float s1 = (float)fmod(sky->scroll[0] / (2 * M_PI), 1.0);
    if (sky->m_useShaders) {
        SetConstant(sky->scrollConstants[0], s1);
        if (sky->domes[1]) SetConstant(sky->scrollConstants[1], (float)fmod(sky->scroll[1] / (2 * M_PI), 1.0));
    } else {
        // Without shaders the offset goes through the texture transform. The second scroll value
        // has no use here, as the overlay dome exists on the shader path only.
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {s1, 0, 0});
        GrModelSetLocalTransform(sky->domes[0], 0);
    }
    models->Add(sky->domes[0]);
    if (sky->domes[1] && sky->overlay) {
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        // Maps 0 to 0.5 and anything from 0.95 up to 0.975, so the overlay, built with the same
        // radius, stays inside the sky dome.
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, fminf(group.skyLayerScale, 0.95f) * 0.5f + 0.5f);
        GrModelSetTransform(sky->domes[1], 0);
        models->Add(sky->domes[1]);
    }
    if (sky->sun) models->Add(sky->sun);
}

void EnvSkyDestroy(EnvSky* sky) {
    for (HGrModel& dome : sky->domes)
        HandleCloseSafe(dome);
    HandleCloseSafe(sky->sun);
    HandleCloseSafe(sky->m_placeHolderTexture);
    for (HGrMaterialProgram program : sky->pixelPrograms)
        HandleCloseSafe(program);
    for (HGrMaterialProgram program : sky->vertexPrograms)
        HandleCloseSafe(program);
    while (EnvSkyTexture* entry = sky->cache.Head()) {
        // Unlinked before it is deleted, because the table's link lives inside the entry; this
        // also moves Head() on to the next one.
        sky->cache.Remove(entry);
        HandleClose(entry->texture);
        MemFree(entry->name);
        delete entry;
    }
    sky->cache.Destroy();
    // From here EnvSkyGetModels returns early and does not hand out the closed models.
    sky->built = 0;
}
