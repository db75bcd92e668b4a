// The environment object: its life, the name pool, blending around the camera and the per-frame update.
#include <atomic>
#include <cmath>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Env/EnvFireworks.h"
#include "Engine/Map/Env/EnvLocal.h"
#include "Engine/Map/Water/Water.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/Poly.h"
#include "Engine/Services/PostProc/PostProc.h"

namespace {

// Holds one map's environment and turns its records into a single parameter set per frame. EnvNew
// or EnvImportData fills the global record, EnvBind then ties the object to the map, and EnvUpdate
// must follow before the results mean more than the global defaults. Each update weighs the
// records around the target, averages them group by group, picks one record for what cannot be
// averaged, and hands the result to the haze, screen effect, wind, clouds, light, sky and water.
// The result is kept as the last blend, against which the next frame looks for changes. Names are
// counted in a pool shared by the process, so equal names have equal pointers.
constexpr float ENV_SKY_FAR = 33941.0f;

// Text-keyed pool node: the key pointer is the second word.
struct EnvName {
    // One count for each acquired reference; the node and its text go when the last is released.
    std::atomic<uint32_t> count;
    char16_t* text;
    THashLink<EnvName> link;
};

// Shared by every environment in the process, so the detail scale and the wind clock carry over
// from one map to the next.
struct EnvGlobals {
    float detailScale = 1.0f;
    // Scratch list refilled by each update; it borrows the records and does not own them.
    TArray<EnvRecord*> gather;
    float windClock = 0;
    THashTable<EnvName> names{(int)offsetof(EnvName, link)};
};

EnvGlobals s_env;

// Returns the pool's own copy of the text and adds one reference. Passing a pointer that is
// already pooled gives the same pointer back, which is how a copied record takes its own
// references.
const char16_t* NameAcquire(const char16_t* text) {
    if (!text) return nullptr;
    if (!s_env.names.SlotCount()) s_env.names.SetSlotCount(16);
    EnvName* name = s_env.names.FindString(text);
    // A new node starts with a count of 0; the increment shared with the found case makes it 1.
    if (!name) {
        name = new EnvName();
        unsigned chars = StrLen(text) + 1;
        name->text = new char16_t[chars];
        MemCopy(name->text, text, chars * sizeof(char16_t));
        s_env.names.Add(name, StrHashI(name->text));
    }
    name->count.fetch_add(1);
    return name->text;
}

// Drops one reference. After the last one the pointer is dead, so a caller must not read the name
// again unless it holds another reference.
void NameRelease(const char16_t* text) {
    if (!text) return;
    EnvName* name = s_env.names.FindString(text);
    ASSERT_TEXT(name, "obj");
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    uint32_t prevCount = name->count.fetch_sub(1);
    ASSERT(prevCount);
    if (prevCount != 1) return;
    // The node leaves the table before its text is freed, because the text is the key.
    s_env.names.Remove(name);
    delete[] name->text;
    delete name;
}

// The eight names in their pool order.
template <typename Params, typename Fn> void ForEachName(Params* p, Fn fn) {
    // Both acquiring and releasing walk this list, so a name field missing here would be neither
    // counted nor released.
    fn(&p->waterTexture0);
    fn(&p->waterTexture1);
    fn(&p->cloudTexture);
    fn(&p->auxFile);
    fn(&p->sunTexture);
    for (auto& sky : p->skyTexture)
        fn(&sky);
}

// Copies the word as it lies in memory: on a little-endian machine 0x608080 becomes the bytes
// 0x80, 0x80, 0x60, 0, which is blue, green, red, alpha.
void SetColor(uint8_t color[4], uint32_t argb) {
    MemCopy(color, &argb, 4);
}

unsigned ColorByte(float value) {
    // Blends of full bytes can round past 255; they stay 255.
    return value >= 255.5f ? 255u : MathRoundUnsigned(value);
}

// Writes three bytes only; the fourth byte of out keeps what it held.
void EnvColorFromFloat3(const float bgr[3], uint8_t out[4]) {
    out[0] = (uint8_t)ColorByte(bgr[0]);
    out[1] = (uint8_t)ColorByte(bgr[1]);
    out[2] = (uint8_t)ColorByte(bgr[2]);
}

void EnvColorFromFloat4(const float bgra[4], uint8_t out[4]) {
    EnvColorFromFloat3(bgra, out);
    out[3] = (uint8_t)ColorByte(bgra[3]);
}

uint32_t HazeArgb(const EnvParams& p) {
    return 0xFF000000u | (uint32_t)p.hazeColor[2] << 16 | (uint32_t)p.hazeColor[1] << 8 | p.hazeColor[0];
}

// Maps loaded with no graphics device (tools, tests of other modules) have no haze to set.
void SetHaze(const EnvParams& p, float detailScale) {
    if (!GrDeviceExists()) return;
    uint32_t color = HazeArgb(p);
    // Only the far distance follows the detail scale; the near one stays as the record has it.
    GrDeviceSetHaze(nullptr, &color, p.hazeNear, p.hazeFar * detailScale);
}

void SetHazeFade(const EnvParams& p) {
    if (!GrDeviceExists()) return;
    // The records hold these two with the opposite sign: the default of -1000 is handed over as
    // 1000.
    GrDeviceSetHazeFade(nullptr, -p.hazeFadeStart, -p.hazeFadeEnd);
}

// Texture 0 is the water's pattern, texture 1 its perturbation.
void WaterSetTexture(void* water, unsigned which, const char16_t* name) {
    if (which == 0)
        MapWaterSetPatternTexture((MapWater*)water, name);
    else
        MapWaterSetPerturbationTexture((MapWater*)water, name);
}

// Ties a filled environment to its map. The global record must be complete by now, since the
// blend, the light and the first haze are taken from it.
void EnvBind(Environment* env, const float rect[4], const ITerrain::Terrain* terrain, void* water) {
    env->windDirection = {1, 0, 0};
    // The blend starts as the global record, so the first update compares with real values. It
    // borrows the name pointers and holds no references of its own.
    env->blend = env->envGlobal.p;
    env->detailScale = s_env.detailScale;
    env->waterReflects = 0;
    EnvLightCreate(&env->light, rect, env->envGlobal.p);
    env->sky.m_farDist = ENV_SKY_FAR;
    MemCopy(env->clouds.rect, rect, sizeof env->clouds.rect);
    if (terrain && GrDeviceExists()) EnvCloudsBuildMasks(env, terrain);
    // The partition reaches its entry inside each record through this offset, so it is set before
    // any record is inserted.
    env->partition.m_entryOffset = (uint32_t)offsetof(EnvRecord, entry);
    env->partition.m_queryMark = 0;
    env->partition.Create({rect[0], rect[1], rect[2], rect[3]}, 16);
    for (unsigned i = 0; i < env->envArray.Count(); ++i) {
        EnvRecord* record = env->envArray[i];
        // Records keep squared radii while the partition wants a plain one: 250000 is inserted
        // with a radius of about 500.
        float radius = record->p.outerRadiusSq;
        MathSqrt(&radius);
        env->partition.UpdateCircle(record, record->p.x, record->p.y, radius);
        // The index equals the array position. The selection lists use it as the record's id, with
        // -1 for the global record.
        record->index = (int32_t)i;
    }
    // Sent here because UpdateWater sends a texture only when it differs from the last blend,
    // which already holds these names.
    if (water && env->envGlobal.p.waterTexture0) WaterSetTexture(water, 0, env->envGlobal.p.waterTexture0);
    if (water && env->envGlobal.p.waterTexture1) WaterSetTexture(water, 1, env->envGlobal.p.waterTexture1);
    SetHaze(env->envGlobal.p, env->detailScale);
    SetHazeFade(env->envGlobal.p);
}

// Weighted sums of one parameter group.
template <unsigned N> struct Accum {
    float weight = 0;
    float sum[N] = {};
    // Adds one record's values scaled by its weight, and counts the weight for the average.
    void Add(float w, const float (&values)[N]) {
        weight += w;
        for (unsigned i = 0; i < N; ++i)
            sum[i] += w * values[i];
    }
    // The global record fills what the records leave; out gets the averages.
    void Finish(const float (&global)[N], float (&out)[N]) {
        // Example: one record of weight 0.25 with value 10 over a global 2 gives 2.5 + 0.75 * 2 =
        // 4. With no record the result is the global value. Above a weight of 1 the global record
        // adds nothing, and since the weight is at least about 1 here, the division cannot meet a
        // zero.
        if (weight < 1) Add(1 - weight, global);
        for (unsigned i = 0; i < N; ++i)
            out[i] = sum[i] / weight;
    }
};

// Each of these structs flattens one group into floats and back. Get and Set must use the same
// slots, and N must match them, or a value would be averaged into another field.
struct ScreenVals {
    static constexpr unsigned N = 6;
    static void Get(const EnvParams& p, float (&v)[N]) {
        v[0] = p.screenFadeTarget, v[1] = p.screenTintLevel, v[2] = p.screenTintAmount;
        for (unsigned i = 0; i < 3; ++i)
            v[3 + i] = p.screenColor[i];
    }
    static void Set(const float (&v)[N], EnvParams* p) {
        p->screenFadeTarget = v[0], p->screenTintLevel = v[1], p->screenTintAmount = v[2];
        EnvColorFromFloat3(v + 3, p->screenColor);
    }
};
// The colour's fourth byte is not averaged; the blend keeps the global record's.
struct HazeVals {
    static constexpr unsigned N = 7;
    static void Get(const EnvParams& p, float (&v)[N]) {
        for (unsigned i = 0; i < 3; ++i)
            v[i] = p.hazeColor[i];
        v[3] = p.hazeNear, v[4] = p.hazeFar, v[5] = p.hazeFadeStart, v[6] = p.hazeFadeEnd;
    }
    static void Set(const float (&v)[N], EnvParams* p) {
        EnvColorFromFloat3(v, p->hazeColor);
        p->hazeNear = v[3], p->hazeFar = v[4], p->hazeFadeStart = v[5], p->hazeFadeEnd = v[6];
    }
};
// Slots 0 to 2 and 3 hold the dual colour and its intensity, 4 to 6 and 7 the light colour and its
// intensity. The light angle has no slot, so it is not averaged here.
struct LightVals {
    static constexpr unsigned N = 8;
    static void Get(const EnvParams& p, float (&v)[N]) {
        for (unsigned i = 0; i < 3; ++i)
            v[i] = p.lightDualColor[i], v[4 + i] = p.lightColor[i];
        v[3] = p.lightDualIntensity, v[7] = p.lightIntensity;
    }
    static void Set(const float (&v)[N], EnvParams* p) {
        EnvColorFromFloat3(v, p->lightDualColor);
        EnvColorFromFloat3(v + 4, p->lightColor);
        p->lightDualIntensity = v[3], p->lightIntensity = v[7];
    }
};
// Numbers only; the sun texture belongs to the same override bit but is picked from the strongest
// record in EnvUpdate.
struct SkyVals {
    static constexpr unsigned N = 6;
    static void Get(const EnvParams& p, float (&v)[N]) {
        v[0] = p.skyLayerScale, v[1] = p.skyHazeBase, v[2] = p.skyHazeHeight;
        v[3] = p.skyScrollX, v[4] = p.skyScrollY, v[5] = p.sunSize;
    }
    static void Set(const float (&v)[N], EnvParams* p) {
        p->skyLayerScale = v[0], p->skyHazeBase = v[1], p->skyHazeHeight = v[2];
        p->skyScrollX = v[3], p->skyScrollY = v[4], p->sunSize = v[5];
    }
};
// Nine parameters and two colours of four bytes make the 17 slots. Here the fourth colour byte is
// averaged too.
struct WaterVals {
    static constexpr unsigned N = 17;
    static void Get(const EnvParams& p, float (&v)[N]) {
        for (unsigned i = 0; i < 9; ++i)
            v[i] = p.waterParams[i];
        for (unsigned i = 0; i < 4; ++i)
            v[9 + i] = p.waterColor0[i], v[13 + i] = p.waterColor1[i];
    }
    static void Set(const float (&v)[N], EnvParams* p) {
        for (unsigned i = 0; i < 9; ++i)
            p->waterParams[i] = v[i];
        EnvColorFromFloat4(v + 9, p->waterColor0);
        EnvColorFromFloat4(v + 13, p->waterColor1);
    }
};
struct WindVals {
    static constexpr unsigned N = 4;
    static void Get(const EnvParams& p, float (&v)[N]) {
        v[0] = p.windAzimuth, v[1] = p.windElevation, v[2] = p.windGust, v[3] = p.windSpeed;
    }
    static void Set(const float (&v)[N], EnvParams* p) {
        p->windAzimuth = v[0], p->windElevation = v[1], p->windGust = v[2], p->windSpeed = v[3];
    }
};

template <typename G> struct Group {
    uint32_t bit;
    Accum<G::N> accum;
    // A record that does not override the group still counts, with the global values in place of
    // its own. The weights therefore add up alike in every group, and the record dilutes its
    // neighbours instead of vanishing.
    void Add(float w, const EnvRecord& record, const EnvRecord& global) {
        float v[G::N];
        G::Get(record.p.overrides & bit ? record.p : global.p, v);
        accum.Add(w, v);
    }
    // Writes only this group's fields of the blend and leaves the others alone.
    void Finish(const EnvParams& global, EnvParams* blend) {
        float g[G::N], out[G::N];
        G::Get(global, g);
        accum.Finish(g, out);
        G::Set(out, blend);
    }
};

// Keeps one entry per id. Two records of weight 0.3 and 0.2 that do not override the clouds both
// come in as -1 and end as one entry of 0.5.
void AddSelect(TArray<EnvSelect>* list, int32_t id, float weight) {
    for (unsigned i = 0; i < list->Count(); ++i) {
        if ((*list)[i].id == id) return (void)((*list)[i].weight += weight);
    }
    list->Add({id, weight});
}

// Collects the records in the cells of the last partition query, so Query must run first. Being
// listed only means being near; EnvWeight decides whether the point is really inside.
void GatherNearby(Environment* env) {
    CPartition& partition = env->partition;
    uint32_t mark = ++partition.m_queryMark;
    for (unsigned c = 0; c < partition.m_results.Count(); ++c) {
        PartitionCell* cell = partition.m_results[c];
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            EnvRecord* record = (EnvRecord*)tag->object;
            // A record that spans several cells is met once per cell. The fresh mark of this call
            // lets it in only the first time, and no marks need clearing afterwards.
            if (record->entry.mark0 == mark) continue;
            record->entry.mark0 = mark;
            s_env.gather.Add(record);
        }
    }
}

bool WindDiffers(const EnvParams& a, const EnvParams& b) {
    // Compares the four wind floats as one block, which relies on them lying side by side in
    // EnvParams from windAzimuth on.
    return MemCmp(&a.windAzimuth, &b.windAzimuth, 4 * sizeof(float)) != 0;
}

// Steady wind that matches the last blend needs no work. Gusts change with time, so they are
// worked out every frame.
void UpdateWind(Environment* env, const EnvParams& blend, float seconds) {
    if (!(blend.windGust > 0) && !WindDiffers(blend, env->blend)) return;
    s_env.windClock += seconds;
    float t = s_env.windClock;
    // The two sines run at different rates, which makes the gust direction wander. At time 0 the
    // second is 0, and the phase of the first keeps the pair from having zero length.
    float s1 = sinf(t * 3.223f + 0.1243123f), s2 = sinf(t * 2.223f);
    float n = s1 * s1 + s2 * s2;
    MathRecipSqrt(&n);
    float a = blend.windAzimuth, e = blend.windElevation, g = blend.windGust;
    // Turns the angles into a unit vector: azimuth 0 and elevation 0 give {1, 0, 0}.
    Vec3 d = {cosf(a) * cosf(e), sinf(a) * cosf(e), sinf(e)};
    // The direction without gusts is what is stored, so clouds and water drift evenly while the
    // models feel the gusts.
    env->windDirection = d;
    // Moves from the steady direction to the level gust direction by the gust amount: 0 keeps the
    // first, 1 gives the second.
    Vec3 v = {d.x + g * (n * s2 - d.x), d.y + g * (n * s1 - d.y), d.z + g * (0 - d.z)};
    float len = v.x * v.x + v.y * v.y + v.z * v.z;
    MathRecipSqrt(&len);
    // The mixed vector is shorter than 1 in general. Scaling by its inverse length keeps the wind
    // at windSpeed however strong the gust.
    float scale = blend.windSpeed * len;
    ModelSetWind({v.x * scale, v.y * scale, v.z * scale});
}

void UpdateWater(Environment* env, void* water, const EnvParams& blend, float seconds, const Vec3& target) {
    if (!water) return;
    Vec3 d = env->windDirection;
    float h = d.x * d.x + d.y * d.y;
    // The inverse of the level length, so windX and windY form a unit vector even when the wind
    // has an elevation.
    MathRecipSqrt(&h);
    // Comparing pointers is enough to see a new name, because both come from the pool.
    if (blend.waterTexture0 != env->blend.waterTexture0) WaterSetTexture(water, 0, blend.waterTexture0);
    if (blend.waterTexture1 != env->blend.waterTexture1) WaterSetTexture(water, 1, blend.waterTexture1);
    EnvWaterParams params;
    params.level = blend.waterValue;
    params.radius = ENV_SKY_FAR;
    // Fills nine floats in a row from waveAmplitude on, so those fields must stay adjacent and in
    // the order of waterParams.
    float* words = &params.waveAmplitude;
    for (unsigned i = 0; i < 9; ++i)
        words[i] = blend.waterParams[i];
    params.windX = d.x * h;
    params.windY = d.y * h;
    MemCopy(&params.colour, blend.waterColor0, 4);
    MemCopy(&params.patternColour, blend.waterColor1, 4);
    float light[3];
    // The product can pass 255 and is held there by ColorByte: 200 at an intensity of 1.5 is 300
    // and becomes 255.
    for (unsigned i = 0; i < 3; ++i)
        light[i] = blend.lightColor[i] * blend.lightIntensity;
    // Zeroed first because the conversion leaves the fourth byte untouched.
    uint8_t lightColor[4] = {};
    EnvColorFromFloat3(light, lightColor);
    bool reflects = false;
    MapWaterUpdate((MapWater*)water, seconds, target, env->light.direction, lightColor, params, &reflects);
    env->waterReflects = reflects;
}

} // namespace

// Clears everything first, so all names start as null and releasing a default record does nothing.
void EnvParamsDefault(EnvParams* p) {
    MemZero(p, sizeof *p);
    // Every bit set makes the record count as overriding all groups.
    p->overrides = 0xFFFFFFFF;
    p->cloudOpacity = 1.0f;
    p->cloudAltitude = 1600.0f;
    p->cloudTiling = 4.0f;
    p->cloudSpeed = 0.5f;
    p->screenTintLevel = 1.0f;
    SetColor(p->screenColor, 0xFFFFFF);
    SetColor(p->hazeColor, 0x608080);
    p->hazeNear = 5000.0f;
    p->hazeFar = 15000.0f;
    p->hazeFadeStart = p->hazeFadeEnd = -1000.0f;
    SetColor(p->lightDualColor, 0xC8C8FF);
    p->lightDualIntensity = 0.7f;
    SetColor(p->lightColor, 0xFFFF80);
    p->lightIntensity = 0.8f;
    p->lightAngle = 0.7853982f;
    p->skyLayerScale = 1.0f;
    p->waterKind = 1;
    p->waterFlags = 7;
    for (float& param : p->waterParams)
        param = 1.0f;
    p->waterParams[6] = p->waterParams[8] = 0.5f;
    p->waterParams[7] = 0;
    SetColor(p->waterColor0, 0xC080B0D0);
    SetColor(p->waterColor1, 0x60808080);
}

// To be called after a record is copied by assignment: the copy brings the pointers but no
// references, and releasing both records would otherwise drop one reference too many.
void EnvAcquireNames(EnvParams* params) {
    ForEachName(params, [](const char16_t** name) { *name = NameAcquire(*name); });
}

// The pointers stay in the record but must not be read afterwards; callers overwrite, clear or
// delete the record.
void EnvReleaseNames(const EnvParams& params) {
    ForEachName(&params, [](const char16_t* const* name) { NameRelease(*name); });
}

// Makes an environment with default global values that is not yet bound to a map; its partition
// does not exist until EnvBind.
Environment* EnvNew() {
    Environment* env = new Environment();
    EnvParamsDefault(&env->envGlobal.p);
    env->envGlobal.polygon.SetGrowthStep(32);
    env->envArray.SetGrowthStep(64);
    env->cloudSelect.SetGrowthStep(32);
    env->skySelect.SetGrowthStep(32);
    // Set to -2 wherever the layers have to be rebuilt although the selection may be the same. The
    // global record alone gives the key -1.
    env->cloudKey = env->skyKey = -2;
    env->sky.overlay = 1;
    env->tags.SetSlotCount(8);
    return env;
}

// A negative index means the global record; others must be valid positions in the array.
EnvRecord* EnvTagRecord(Environment* env, const EnvTag* tag) {
    return tag->index < 0 ? &env->envGlobal : env->envArray[(unsigned)tag->index];
}

// Frees the object without touching fireworks or graphics state. The last blend only borrowed its
// names, so they are released for the records alone.
void EnvFree(Environment* env) {
    while (EnvTag* tag = env->tags.Head()) {
        env->tags.Remove(tag);
        delete tag;
    }
    // The partition is emptied while the records still exist, because its tags point to them.
    if (env->partition.IsCreated()) env->partition.Clear();
    EnvReleaseNames(env->envGlobal.p);
    for (unsigned i = 0; i < env->envArray.Count(); ++i) {
        EnvRecord* record = env->envArray[i];
        EnvReleaseNames(record->p);
        delete record;
    }
    PartitionReset(&env->partition);
    EnvSkyDestroy(&env->sky);
    EnvLightDestroy(&env->light);
    EnvCloudsDestroy(&env->clouds);
    delete env;
}

// An environment of default values with no local records, cloud masks or water.
Environment* EnvCreate(const float rect[4]) {
    Environment* env = EnvNew();
    EnvBind(env, rect, nullptr, nullptr);
    return env;
}

Environment* EnvImport(const float rect[4], unsigned bytes, const void* data, const char16_t* names,
                       const ITerrain::Terrain* terrain, void* water) {
    Environment* env = EnvImportData(bytes, data, names);
    // Data that cannot be read gives null, and then nothing is bound.
    if (env) EnvBind(env, rect, terrain, water);
    return env;
}

void EnvDestroy(Environment* env) {
    // Comes first because it puts the saved global record back. EnvFree then releases the names of
    // that record, and none stay held by the saved copy.
    EnvFireworksStop(env);
    EnvFree(env);
    // Fades and haze live outside the environment, so they are reset here rather than left for
    // whatever is shown next.
    PostProcClearFades();
    if (!GrDeviceExists()) return;
    uint32_t none = 0;
    GrDeviceSetHaze(nullptr, &none, 0, 0);
    GrDeviceSetHazeFade(nullptr, 0, 0);
}

// Gives the record's weight at a point, from 0 to 1. False means the point is outside, and then
// the weight may be unset. A polygon, when there is one, takes the place of the circle.
bool EnvWeight(float x, float y, const EnvRecord& record, float* weight) {
    const EnvParams& p = record.p;
    if (record.polygon.Count()) {
        if (!PolyContainsPoint({x, y}, record.polygon)) return false;
        *weight = 1;
        // For a polygon the inner radius is the width of the fade band inside the border; 0 means
        // full weight right up to the edge.
        if (!p.innerRadiusSq) return true;
        const float point[2] = {x, y};
        float d = HUGE_VALF;
        for (unsigned i = 0, n = record.polygon.Count(); i < n; ++i) {
            // The modulo joins the last corner to the first, so the closing edge counts as well.
            const Vec2& a = record.polygon[i];
            const Vec2& b = record.polygon[(i + 1) % n];
            const float start[2] = {a.x, a.y}, end[2] = {b.x, b.y};
            // Keeps the squared distance to the nearest edge. With a band of 100, stored as 10000,
            // a point 50 inside the border weighs 2500 / 10000 = 0.25.
            d = fminf(d, MathDistSqPointSegment2(point, start, end));
        }
        *weight = fminf(1, d / p.innerRadiusSq);
        return true;
    }
    // Works on squared distances, so no root is needed and the fade is linear in the square. With
    // radii 100 and 200, a point at 150 weighs (40000 - 22500) / (40000 - 10000), about 0.58.
    float dx = x - p.x, dy = y - p.y;
    float d = dx * dx + dy * dy;
    if (d > p.outerRadiusSq) return false;
    // Equal radii leave no fade band: full weight up to the border.
    if (d < p.innerRadiusSq || p.outerRadiusSq <= p.innerRadiusSq)
        *weight = 1;
    else
        *weight = (p.outerRadiusSq - d) / (p.outerRadiusSq - p.innerRadiusSq);
    return true;
}

// Only the global record is darkened; local records that override a group still show their own
// values in it.
void EnvFireworksStart(Environment* env, const char16_t* const textures[4], const char16_t* skyTexture,
                       const char16_t* sound, uint32_t palette) {
    if (env->fireworks) return;
    env->fireworks = EnvFireworksCreate(textures, sound, palette);
    EnvParams& p = env->envGlobal.p;
    env->saved = p;
    // From here the saved copy and the live record each hold a reference to every name, so the
    // live one can drop its sky names without freeing those to be restored.
    EnvAcquireNames(&env->saved);
    p.lightDualIntensity = 0.2f;
    p.lightIntensity = 0.896094f;
    p.sunSize = 0;
    const uint8_t dual[4] = {118, 116, 105, 0}, light[4] = {255, 127, 118, 0};
    MemCopy(p.lightDualColor, dual, 3);
    p.skyHazeHeight = 1.0f;
    MemCopy(p.lightColor, light, 3);
    MemZero(p.hazeColor, 3);
    p.screenFadeTarget = 0.6f;
    // Sky layers 1 and 2 lose their textures; layer 0 keeps its own.
    for (unsigned i = 1; i < 3; ++i) {
        NameRelease(p.skyTexture[i]);
        p.skyTexture[i] = nullptr;
    }
    env->skyKey = -2;
    EnvSkyCacheTexture(&env->sky, skyTexture);
}

void EnvFireworksStop(Environment* env) {
    if (env->fireworks) {
        EnvFireworksDelete(env->fireworks);
        env->fireworks = nullptr;
        // The darkened record gives up its references before it is overwritten. The saved ones
        // move back with the assignment, so nothing is acquired, and clearing the saved copy
        // leaves a single owner.
        EnvReleaseNames(env->envGlobal.p);
        env->envGlobal.p = env->saved;
        MemZero(&env->saved, sizeof env->saved);
    }
    env->skyKey = -2;
}

// Runs once per frame: gather and weigh, average, pick, then pass the result on. The order of the
// later steps matters, since they compare with the last blend and read the wind direction.
void EnvUpdate(Environment* env, void* water, float seconds, const Vec3& target, const Vec3& dir) {
    if (env->fireworks) EnvFireworksUpdate(env->fireworks, seconds, target, dir);
    const EnvRecord& global = env->envGlobal;
    // Starting below 0 lets even a record of weight 0 be picked. On a tie the first one gathered
    // stays, as the test is strict.
    float cloudBest = -1, skyBest = -1, waterBest = -1;
    const EnvRecord* cloudRecord = &global;
    const EnvRecord* skyRecord = &global;
    const EnvRecord* waterRecord = &global;
    float total = 0;
    env->cloudSelect.SetCount(0);
    env->skySelect.SetCount(0);
    Group<ScreenVals> screen{ENV_OVERRIDE_SCREEN, {}};
    Group<HazeVals> haze{ENV_OVERRIDE_HAZE, {}};
    Group<LightVals> light{ENV_OVERRIDE_LIGHT, {}};
    Group<SkyVals> sky{ENV_OVERRIDE_SKY, {}};
    Group<WaterVals> waterGroup{ENV_OVERRIDE_WATER, {}};
    Group<WindVals> wind{ENV_OVERRIDE_WIND, {}};

    s_env.gather.SetGrowthStep(64);
    s_env.gather.SetCount(0);
    // A small rectangle at the target is enough, because each record was entered in the partition
    // with its full outer radius.
    env->partition.Query(env->partition.GetCellRect({target.x, target.y, target.x + 16, target.y + 16}));
    GatherNearby(env);
    for (unsigned i = 0; i < s_env.gather.Count(); ++i) {
        const EnvRecord& r = *s_env.gather[i];
        float w;
        if (!EnvWeight(target.x, target.y, r, &w)) continue;
        // A record whose tag is inactive adds nothing, so its share goes to the other records or
        // the global one.
        if (r.tag && r.tag->flags & ENV_TAG_INACTIVE) continue;
        uint32_t o = r.p.overrides;
        // Textures, kinds and flags cannot be averaged, so the strongest record that overrides the
        // group supplies them.
        if (w > cloudBest && o & ENV_OVERRIDE_CLOUDS) cloudBest = w, cloudRecord = &r;
        if (w > skyBest && o & ENV_OVERRIDE_SKY) skyBest = w, skyRecord = &r;
        if (w > waterBest && o & ENV_OVERRIDE_WATER) waterBest = w, waterRecord = &r;
        AddSelect(&env->cloudSelect, o & ENV_OVERRIDE_CLOUDS ? r.index : -1, w);
        AddSelect(&env->skySelect, o & ENV_OVERRIDE_SKY ? r.index : -1, w);
        total += w;
        screen.Add(w, r, global);
        haze.Add(w, r, global);
        light.Add(w, r, global);
        sky.Add(w, r, global);
        waterGroup.Add(w, r, global);
        wind.Add(w, r, global);
    }

    // Starting from the global record gives every field that no group writes a valid value.
    EnvParams blend = global.p;
    for (TArray<EnvSelect>* list : {&env->cloudSelect, &env->skySelect}) {
        // Makes the weights in each list add up to 1. A total of 0.25 gives the global record the
        // other 0.75; a total of 2 halves each entry.
        if (total < 1)
            AddSelect(list, -1, 1 - total);
        else
            for (unsigned i = 0; i < list->Count(); ++i)
                (*list)[i].weight /= total;
    }
    screen.Finish(global.p, &blend);
    haze.Finish(global.p, &blend);
    light.Finish(global.p, &blend);
    sky.Finish(global.p, &blend);
    waterGroup.Finish(global.p, &blend);
    wind.Finish(global.p, &blend);

    const EnvParams& c = cloudRecord->p;
    blend.cloudOpacity = c.cloudOpacity, blend.cloudFadeBand = c.cloudFadeBand, blend.cloudAltitude = c.cloudAltitude;
    blend.cloudTiling = c.cloudTiling, blend.cloudSpeed = c.cloudSpeed, blend.cloudTexture = c.cloudTexture;
    blend.sunTexture = skyRecord->p.sunTexture;
    const EnvParams& w = waterRecord->p;
    blend.waterKind = w.waterKind, blend.waterFlags = w.waterFlags, blend.waterValue = w.waterValue;
    // Water that names no texture of its own takes the global one.
    blend.waterTexture0 = w.waterTexture0 ? w.waterTexture0 : global.p.waterTexture0;
    blend.waterTexture1 = w.waterTexture1 ? w.waterTexture1 : global.p.waterTexture1;

    // The screen effect rests at the blend: the bloom amount it fades to and the colour grade.
    PostProcSetBloom(blend.screenFadeTarget, false);
    uint32_t screenColor = 0;
    // Copies three bytes into a zeroed word, so its top byte stays 0.
    MemCopy(&screenColor, blend.screenColor, 3);
    PostProcSetColorBase(blend.screenTintAmount, &screenColor, blend.screenTintLevel);
    PostProcUpdate(seconds);

    // A reference, not a copy: env->blend must keep the last frame's values until all comparisons
    // below are done.
    const EnvParams& last = env->blend;
    if (env->detailScale != s_env.detailScale || MemCmp(blend.hazeColor, last.hazeColor, 3) ||
        blend.hazeNear != last.hazeNear || blend.hazeFar != last.hazeFar)
        SetHaze(blend, s_env.detailScale);
    if (blend.hazeFadeStart != last.hazeFadeStart || blend.hazeFadeEnd != last.hazeFadeEnd) SetHazeFade(blend);

    // Comes before the clouds and the water because both use the direction it stores.
    UpdateWind(env, blend, seconds);
    bool device = GrDeviceExists();
    if (device) EnvCloudsUpdate(env, seconds, env->windDirection);
    EnvLightUpdate(&env->light, dir, env->blend, blend);
    if (device) EnvSkyUpdate(env, seconds, blend);
    UpdateWater(env, water, blend, seconds, target);

    // Must stay last, since the wind, light and water steps still read the old blend.
    env->blend = blend;
    env->detailScale = s_env.detailScale;
}

void EnvGetSkyModels(Environment* env, const Vec3& eye, TArray<HGrModel>* models) {
    EnvCloudsGetModels(env, eye, models);
    EnvSkyGetModels(env, models);
    if (env->fireworks) models->Add(env->fireworks->model);
}

// Copies the parameters of the record tagged toTag into the one tagged fromTag in a single step.
// Equal tags only force the layers to be rebuilt.
void EnvFade(Environment* env, uint32_t fromTag, uint32_t toTag, float) {
    EnvTag* from = env->tags.Find(fromTag);
    EnvTag* to = env->tags.Find(toTag);
    if (!to) {
        LogMsgA(LOG_TYPE_ERROR, "EnvFade() could not find tagged environment %u", toTag);
        return;
    }
    if (fromTag != toTag) {
        // With no such tag, or an index outside the array, the global record is the target. The
        // cast turns a negative index into a huge one, which fails the same test.
        EnvRecord* dest = from && (unsigned)from->index < env->envArray.Count() ? env->envArray[(unsigned)from->index]
                                                                                : &env->envGlobal;
        // The global record's tag names the global record as the source.
        const EnvRecord* source = EnvTagRecord(env, to);
        if (dest != source) {
            EnvParams copy = source->p;
            // Acquire before release: a name used by both records could otherwise reach a count of
            // 0 and be freed while the copy still points to it.
            EnvAcquireNames(&copy);
            EnvReleaseNames(dest->p);
            // The target keeps its place, radii and override bits, so its entry in the partition
            // stays right and only its look changes.
            copy.x = dest->p.x, copy.y = dest->p.y;
            copy.innerRadiusSq = dest->p.innerRadiusSq, copy.outerRadiusSq = dest->p.outerRadiusSq;
            copy.overrides = dest->p.overrides;
            dest->p = copy;
        }
    }
    // The ids in the selection may be unchanged while the record behind them is not, so the keys
    // alone would not show it.
    env->cloudKey = env->skyKey = -2;
}

void EnvSetDetailScale(float scale) {
    // Takes effect at the next update, which compares it with the scale stored in the environment.
    s_env.detailScale = scale < 0.1f ? 0.1f : scale;
}

float EnvGetPropRange(const Environment* env) {
    float f = env->detailScale;
    // Above a scale of 1 the range gets an extra half: a far haze of 15000 gives 15000 at scale 1
    // and 37500 at scale 2.
    return env->blend.hazeFar * (f > 1 ? f + 0.5f : f);
}

uint32_t EnvGetFogColor(const Environment* env) {
    return HazeArgb(env->blend) & 0xFFFFFF;
}

float EnvGetWaterLevel(const Environment* env) {
    return env->blend.waterValue;
}

unsigned EnvGetWaterKind(const Environment* env) {
    return env->blend.waterKind;
}

unsigned EnvGetReflectFlags(const Environment* env) {
    return env->blend.waterFlags;
}

bool EnvHasReflection(const Environment* env) {
    return env->waterReflects != 0;
}

float EnvGetZoneRange(const Environment* env) {
    return env->blend.windSpeed / 800;
}

Vec3 EnvGetLightDir(const Environment* env) {
    return env->light.direction;
}

void EnvSetLightMode(Environment* env, unsigned mode) {
    EnvLightSelectZone(&env->light, mode);
}
