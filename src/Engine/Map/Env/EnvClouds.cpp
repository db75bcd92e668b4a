// The cloud layer: up to two flat textured discs at the altitudes the environments near the camera ask for. They
// drift with the wind, fade as the camera nears their height and are masked where the terrain rises into them.
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Env/EnvLocal.h"

namespace {

// Turns the cloud selection made by EnvUpdate into models to draw. EnvCloudsBuildMasks turns the
// terrain heights into alpha textures, one per cloud altitude. Each frame EnvCloudsUpdate cuts the
// selection to the strongest layers, rebuilds the models when the chosen ids change and moves the
// shared scroll. EnvCloudsGetModels must come after it, as it pairs the entries of that selection
// with the models by position, and it sets their transforms and opacity for the eye. All layers
// share one disc.
constexpr float CLOUD_DISC_SIZE = 56144.0f;
constexpr unsigned CLOUD_RINGS = 7;
// The last vertex of a ring lies where the first does, so the ring closes without an index that
// wraps around: 24 vertices make 23 segments.
constexpr unsigned RING_VERTICES = 24;
constexpr unsigned CLOUD_MODEL_LAYER = 4;
constexpr uint32_t CLOUD_MATERIAL_FLAGS = 192;
constexpr unsigned CLOUD_SORT_ORDER = 8;
constexpr float CLOUD_FADE_DISTANCE = 500.0f;

// Rounds up to a power of two and halves it: 100 goes to 128 and gives 64, 129 goes to 256 and
// gives 128.
unsigned HalfPowerOfTwo(unsigned n) {
    unsigned p = 1;
    while (p < n)
        p <<= 1;
    // Textures have sides of at least 4 texels; only maps of a few samples get a finer mask than asked.
    return p / 2 < 4 ? 4 : p / 2;
}

// A flat disc whose first ring is squeezed into the centre point. It is white and leaves the
// colour to the texture, while the alpha fades it out toward the rim.
HGrGeoset BuildDisc() {
    EnvVertex vertices[CLOUD_RINGS * RING_VERTICES];
    for (unsigned k = 0; k < CLOUD_RINGS; ++k) {
        float r = (float)k / (CLOUD_RINGS - 1);
        // Opaque in the centre and 0 at the rim. Ring 3 has r = 0.5 and gets 0.75 * 255, cut to
        // 191.
        uint32_t alpha = (uint32_t)((1 - r * r) * 255);
        for (unsigned j = 0; j < RING_VERTICES; ++j) {
            float a = 2 * (float)M_PI * (float)j / (RING_VERTICES - 1);
            float c = cosf(a), s = sinf(a);
            // Texture coordinates run from -0.5 to 0.5 across the disc, so one unit is one disc
            // size. The scales and offsets in EnvCloudsGetModels rely on this.
            vertices[k * RING_VERTICES + j] = {c * CLOUD_DISC_SIZE / 2 * r,
                                               s * CLOUD_DISC_SIZE / 2 * r,
                                               0,
                                               alpha << 24 | 0xFFFFFF,
                                               c * r / 2,
                                               s * r / 2};
        }
    }
    uint16_t indices[EnvRingIndexCount(CLOUD_RINGS)];
    EnvRingIndices(CLOUD_RINGS, indices);
    return GrGeosetCreate(CLOUD_RINGS * RING_VERTICES, ENV_VERTEX_FVF, vertices, EnvRingIndexCount(CLOUD_RINGS),
                          indices, 0);
}

// White, with alpha 1 where the ground lies below the fade band under altitude A, falling to 0 at A.
HGrTexture BuildMask(float altitude, float fadeBand, const ITerrain::Terrain* terrain) {
    TrnDims dims = TrnGetDims(terrain);
    // Height samples sit on the corners of the grid, one more than the cells in each direction.
    unsigned w = dims.x + 1, h = dims.y + 1;
    TArray<float> heights;
    heights.SetGrowthStep(w * h);
    TrnGridCursor<float> cursor = TrnMapHeightCursor(terrain, {0, 0, w, h});
    for (float z; cursor.Next(&z);)
        heights.Add(z);
    ImgDims size = {HalfPowerOfTwo(w), HalfPowerOfTwo(h)};
    unsigned levels = GrImageGetLevelCount(size);
    // Only the first level is filled from the heights; the smaller ones are generated from it.
    uint8_t** argb = GrImageAlloc(GR_FORMAT_ARGB8888, size, levels, nullptr);
    // Example: altitude 1600 and a fade band of 0.1 give a band of 320 that starts at 1280. Ground
    // at 1440 is halfway up and gets half alpha.
    float band = fadeBand * altitude * 2;
    float low = altitude - band;
    uint32_t* texels = (uint32_t*)argb[0];
    for (unsigned j = 0; j < size.y; ++j)
        for (unsigned i = 0; i < size.x; ++i) {
            // Takes the sample at the scaled position without filtering. The index stays below w
            // and h because i and j stay below the texture's size, and the 64-bit product cannot
            // overflow.
            unsigned x = (unsigned)((uint64_t)i * w / size.x), y = (unsigned)((uint64_t)j * h / size.y);
            // Up is negative z, so the sign is turned to compare with the altitude.
            float z = -heights[y * w + x];
            float alpha = 1;
            if (z > low) {
                float q = (z - low) / band;
                alpha = q > 1 ? 0 : 1 - q;
            }
            texels[j * size.x + i] = (uint32_t)(uint8_t)(alpha * 255) << 24 | 0xFFFFFF;
        }
    GrImageGenerateMips(argb, nullptr, GR_FORMAT_ARGB8888, size, 1, levels, 0);
    // Compressed for the device. Both working images are freed once the texture is made.
    uint8_t** dxt = GrImageAlloc(GR_FORMAT_DXT5, size, levels, nullptr);
    GrImageBlt(dxt, nullptr, GR_FORMAT_DXT5, argb, nullptr, GR_FORMAT_ARGB8888, size, levels, 0);
    HGrTexture mask = GrTextureCreate(dxt, GR_FORMAT_DXT5, size, levels, 0);
    GrImageFree(dxt);
    GrImageFree(argb);
    return mask;
}

// Adds a mask for one record unless its altitude already has one. Layers at the same altitude
// share the mask of the record that came first, including its fade band.
void AddMask(EnvClouds* clouds, const EnvParams& p, const ITerrain::Terrain* terrain) {
    // A band of 0 asks for no mask, and BuildMask would have to divide by it.
    if (!(p.overrides & ENV_OVERRIDE_CLOUDS) || !p.cloudTexture || p.cloudFadeBand == 0) return;
    unsigned slot = 0;
    // Slots are filled from the front without gaps, so the first empty one ends the search.
    for (; slot < ENV_CLOUD_MASKS && clouds->masks[slot]; ++slot)
        if (clouds->maskKeys[slot] == p.cloudAltitude) return;
    // Beyond the limit the record simply goes without a mask, and Rebuild gives its layer the
    // plain material.
    if (slot == ENV_CLOUD_MASKS) {
        LogMsgA(LOG_TYPE_PERF, "Maps can have a maximum of %d cloud alpha textures.", ENV_CLOUD_MASKS);
        return;
    }
    clouds->maskKeys[slot] = p.cloudAltitude;
    clouds->masks[slot] = BuildMask(p.cloudAltitude, p.cloudFadeBand, terrain);
}

void CloseModels(HGrModel (&models)[ENV_LAYERS]) {
    for (HGrModel& model : models) {
        HandleCloseSafe(model);
        model = nullptr;
    }
}

// One pass of the given stages, or null when the device refuses it.
HGrMaterial StageMaterial(unsigned stageCount, const HGrTexture* textures, const uint32_t* args,
                          const uint32_t* colorOps, const uint32_t* alphaOps, const uint32_t* texFlags,
                          const int32_t* texTransform) {
    const uint32_t bufferOp = 7;
    const int32_t texArray[3] = {};
    HGrMaterial material =
        GrMaterialCreatePasses(1, &bufferOp, &stageCount, stageCount, args, textures, colorOps, alphaOps, texFlags,
                               texArray, texTransform, CLOUD_MATERIAL_FLAGS, CLOUD_SORT_ORDER);
    // The device is asked as well, because a material can be created and still not be drawable on
    // it. Null lets the caller try a simpler one.
    if (material && GrDeviceValidateMaterial(nullptr, material)) return material;
    HandleCloseSafe(material);
    return nullptr;
}

// The cloud texture through local transform 0, the mask through local transform 1.
HGrMaterial MaskedMaterial(HGrTexture cloud, HGrTexture mask) {
    // The last stage has no texture and no transform, hence the null and the -1.
    const HGrTexture textures[] = {cloud, mask, nullptr};
    const uint32_t args[] = {35, 3, 8}, colorOps[] = {13, 13, 16}, alphaOps[] = {13, 13, 13};
    const uint32_t texFlags[] = {0xE00, 0x980, 0};
    const int32_t texTransform[] = {0, 1, -1};
    return StageMaterial(3, textures, args, colorOps, alphaOps, texFlags, texTransform);
}

HGrMaterial PlainMaterial(HGrTexture cloud) {
    const HGrTexture textures[] = {cloud, nullptr};
    const uint32_t args[] = {35, 8}, colorOps[] = {13, 16}, alphaOps[] = {13, 13}, texFlags[] = {0xE00, 0};
    const int32_t texTransform[] = {0, -1};
    return StageMaterial(2, textures, args, colorOps, alphaOps, texFlags, texTransform);
}

// Makes one model per selected layer. The selection must already be cut by EnvSelectLayers, since
// its positions index the fixed arrays of models.
void Rebuild(Environment* env) {
    EnvClouds* clouds = &env->clouds;
    if (!clouds->disc) clouds->disc = BuildDisc();
    // The old models are set aside and closed only after the new ones are made.
    HGrModel old[ENV_LAYERS] = {clouds->models[0], clouds->models[1]};
    clouds->models[0] = clouds->models[1] = nullptr;
    for (unsigned i = 0; i < env->cloudSelect.Count(); ++i) {
        const EnvParams& p = EnvSelectParams(env, env->cloudSelect[i].id);
        // The model stays null for a layer without a texture, and EnvCloudsGetModels passes over
        // it.
        if (!p.cloudTexture) continue;
        HGrTexture cloud = GrTextureLoad(p.cloudTexture, 0);
        unsigned slot = 0;
        // Masks are found by the exact altitude they were built for.
        while (slot < ENV_CLOUD_MASKS && clouds->maskKeys[slot] != p.cloudAltitude)
            ++slot;
        HGrMaterial material =
            slot < ENV_CLOUD_MASKS && clouds->masks[slot] ? MaskedMaterial(cloud, clouds->masks[slot]) : nullptr;
        // Remembered because only a masked model has the second local transform to set.
        clouds->maskStage[i] = material != nullptr;
        // Used when the altitude has no mask and also when the device refuses the masked material.
        if (!material) material = PlainMaterial(cloud);
        if (material) {
            clouds->models[i] = GrModelCreate(1, &clouds->disc, &material, nullptr, nullptr);
            GrModelSetLayer(clouds->models[i], CLOUD_MODEL_LAYER);
            HandleClose(material);
        }
        HandleClose(cloud);
    }
    CloseModels(old);
}

} // namespace

// Joins neighbouring rings with two triangles per segment. The first are 0, 25, 1 and 0, 24, 25.
// The array must have room for EnvRingIndexCount(rings) entries: 7 rings take 6 * 23 * 6 = 828.
void EnvRingIndices(unsigned rings, uint16_t* indices) {
    for (unsigned k = 0; k + 1 < rings; ++k)
        for (unsigned j = 0; j + 1 < RING_VERTICES; ++j) {
            uint16_t m = (uint16_t)(RING_VERTICES * k + j), n = (uint16_t)(m + 1);
            const uint16_t quad[6] = {m, (uint16_t)(n + RING_VERTICES), n,
                                      m, (uint16_t)(m + RING_VERTICES), (uint16_t)(n + RING_VERTICES)};
            for (uint16_t index : quad)
                *indices++ = index;
        }
}

// Sorts the list by weight, heaviest first, cuts it to the layers that can be drawn and returns a
// key for the ids in their order. Entries of equal weight keep their order.
int32_t EnvSelectLayers(TArray<EnvSelect>* list) {
    unsigned n = list->Count();
    for (unsigned i = 1; i < n; ++i)
        for (unsigned j = i; j > 0 && (*list)[j].weight > (*list)[j - 1].weight; --j) {
            EnvSelect swap = (*list)[j];
            (*list)[j] = (*list)[j - 1];
            (*list)[j - 1] = swap;
        }
    if (n > ENV_LAYERS) {
        list->SetCount(ENV_LAYERS);
        // The two that stay are scaled to add up to 1 again: 0.5, 0.3 and 0.2 become 0.625 and
        // 0.375.
        float sum = (*list)[0].weight + (*list)[1].weight;
        (*list)[0].weight /= sum;
        (*list)[1].weight /= sum;
    }
    // Only ids and their order enter the key: 3 before 1 gives 3 * 256 + 1 = 769. Weights can
    // change every frame without a rebuild, but two layers trading places cause one.
    uint32_t key = 0;
    for (unsigned i = 0; i < list->Count(); ++i)
        key = key * 256 + (uint32_t)(*list)[i].id;
    return (int32_t)key;
}

const EnvParams& EnvSelectParams(const Environment* env, int32_t id) {
    return id < 0 ? env->envGlobal.p : env->envArray[(unsigned)id]->p;
}

// Throws away the masks of an earlier call before it builds new ones. The global record goes first
// and so gets a slot ahead of the local ones.
void EnvCloudsBuildMasks(Environment* env, const ITerrain::Terrain* terrain) {
    EnvClouds* clouds = &env->clouds;
    for (unsigned i = 0; i < ENV_CLOUD_MASKS; ++i) {
        clouds->maskKeys[i] = 0;
        HandleCloseSafe(clouds->masks[i]);
        clouds->masks[i] = nullptr;
    }
    AddMask(clouds, env->envGlobal.p, terrain);
    for (unsigned i = 0; i < env->envArray.Count(); ++i)
        AddMask(clouds, env->envArray[i]->p, terrain);
    // The models still use the old masks, so the next update has to rebuild them.
    env->cloudKey = -2;
}

void EnvCloudsUpdate(Environment* env, float seconds, const Vec3& wind) {
    int32_t key = EnvSelectLayers(&env->cloudSelect);
    if (key != env->cloudKey) {
        env->cloudKey = key;
        Rebuild(env);
    }
    // Both layers share one scroll, moved at the weighted mean of their speeds: 0.75 at speed 0.5
    // and 0.25 at speed 1 give 0.625.
    float c = 0;
    for (unsigned i = 0; i < env->cloudSelect.Count(); ++i)
        c += env->cloudSelect[i].weight * EnvSelectParams(env, env->cloudSelect[i].id).cloudSpeed;
    env->clouds.scroll[0] += c * seconds * wind.x * 0.01f;
    env->clouds.scroll[1] += c * seconds * wind.y * 0.01f;
}

void EnvCloudsGetModels(Environment* env, const Vec3& eye, TArray<HGrModel>* models) {
    EnvClouds* clouds = &env->clouds;
    for (unsigned i = 0; i < env->cloudSelect.Count(); ++i) {
        const EnvParams& p = EnvSelectParams(env, env->cloudSelect[i].id);
        HGrModel model = clouds->models[i];
        if (!p.cloudTexture || !model) continue;
        float t = p.cloudTiling;
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        // The disc is placed without the eye's x and y, so its movement goes into the texture
        // offset instead. Moving by one disc size shifts the pattern by one unit before tiling.
        GrTransformScaleTranslate(
            GR_TRANSFORM_TEXTURE, {t, t, 0},
            {(clouds->scroll[0] + eye.x / CLOUD_DISC_SIZE) * t, (eye.y / CLOUD_DISC_SIZE + clouds->scroll[1]) * t, 0});
        GrModelSetLocalTransform(model, 0);
        if (clouds->maskStage[i]) {
            const float* rect = clouds->rect;
            // The eye's place on the map as mask coordinates, with v turned around: the middle of
            // the map gives 0.5 and 0.5. It lands on the disc's centre, where the texture
            // coordinates are 0.
            float u0 = (eye.x - rect[0]) / (rect[2] - rect[0]), v0 = 1 - (eye.y - rect[1]) / (rect[3] - rect[1]);
            GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
            // Stretches the mask to cover the map once: on a map half as wide as the disc, the
            // scale in u is 2.
            GrTransformScaleTranslate(
                GR_TRANSFORM_TEXTURE,
                {CLOUD_DISC_SIZE / (rect[2] - rect[0]), -CLOUD_DISC_SIZE / (rect[3] - rect[1]), 0}, {u0, v0, 0});
            GrModelSetLocalTransform(model, 1);
        }
        // Fades the layer out as the eye nears its height, so that passing through the flat disc
        // does not show. At 250 from it d is 0.5, and its square leaves a quarter of the opacity.
        float d = fminf(fabsf(-eye.z - p.cloudAltitude) / CLOUD_FADE_DISTANCE, 1);
        // The layer's weight goes into the alpha, which is how layers cross-fade between
        // environments without a rebuild.
        uint32_t alpha = (uint8_t)(d * d * p.cloudOpacity * env->cloudSelect[i].weight * 255);
        // Layers after one faded to nothing wait for the next frame as well.
        if (!alpha) return;
        uint32_t color = alpha << 24 | 0xFFFFFF;
        GrModelSetSubmodelColor(model, 0, &color);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {0, 0, -p.cloudAltitude});
        GrModelSetTransform(model, 0);
        models->Add(model);
    }
}

// Closes the disc, masks and models, then resets the struct, so no closed handle is left in it.
void EnvCloudsDestroy(EnvClouds* clouds) {
    HandleCloseSafe(clouds->disc);
    for (HGrTexture mask : clouds->masks)
        HandleCloseSafe(mask);
    CloseModels(clouds->models);
    *clouds = {};
}
