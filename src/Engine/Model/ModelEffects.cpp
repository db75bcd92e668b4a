// The effect parts of an instance: its cloths, particle clouds, lightnings and streak groups, made from the
// geometry's records and bound to the skeleton's ramps. Records are little-endian; the offsets below are the
// file's. What would break an effect is refused here, so the update never meets it.
#include <bit>
#include <cmath>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;
using namespace ModelFx;

namespace {

constexpr uint32_t DEVICE_METRIC_FLAGS = 19;
// When the device reports this bit, cloths are created without GR_CLOTH_NORMALIZE.
constexpr uint32_t METRIC_NO_CLOTH_NORMALIZE = 0x100;
// Key times are stored as whole ticks, 100000 to the second: 50000 ticks become 0.5 seconds.
constexpr float TICK_SECONDS = 0.00001f;

// Material animation records: {hash, key count n}, n tick times, n values.
constexpr unsigned ANIM_HEAD = 8;

// Every lightning source is created at this one place and every target at the next, 200 units
// apart along x. They are passed by the address of x, so Vec3 must keep its three floats side by
// side.
const Vec3 SOURCE_PLACE = {-100, 0, 0};
const Vec3 TARGET_PLACE = {100, 0, 0};

// Builds the float from its little-endian bits, so the data needs no particular alignment.
float F32(const uint8_t* data) {
    return std::bit_cast<float>(ReadLe32(data));
}

void F32s(const uint8_t* data, unsigned count, float* out) {
    for (unsigned i = 0; i < count; ++i)
        out[i] = F32(data + 4 * i);
}

// Always returns false, so a builder can log and fail in one return statement. The index is that
// of the cloth, cloud, lightning or emitter being built: a bad source or target is reported under
// its lightning's number. The display name belongs to this function and is freed here.
bool Refused(const CModel* model, const char* what, unsigned index) {
    char16_t* shown = FileDisplayName(model->m_skel->m_name);
    LogMsgA(LOG_TYPE_ERROR, "Model %S: %s %u refused", shown, what, index);
    MemFree(shown);
    return false;
}

// The file numbers the shapes in its own order, which this table turns into the engine's: 0 gives
// a ring, 3 a ball. A number of 5 or more falls back to the ball instead of failing the model.
uint32_t MapCloudShape(uint32_t file) {
    static constexpr uint32_t MAP[] = {CLOUD_SHAPE_RING, CLOUD_SHAPE_LINE, CLOUD_SHAPE_SURFACE, CLOUD_SHAPE_BALL,
                                       CLOUD_SHAPE_RECTANGLE};
    return file < 5 ? MAP[file] : (uint32_t)CLOUD_SHAPE_BALL;
}

// A material animation record's key times in seconds; its values follow them.
struct Ramp {
    unsigned count = 0;
    // Owned by the ramp and already converted, unlike the values.
    TArray<float> times;
    // Points into the record itself, so it holds only while the record does. Whether the words are
    // floats or colours depends on the table the record came from: the scale ramp reads floats,
    // the colour ramp passes them on as 32-bit words.
    const uint8_t* values = nullptr;
};

// Splits a record into converted times and a pointer to its values. With 3 keys the times fill
// bytes 8 to 19 and the values start at byte 20. A record without keys returns false and leaves
// times and values unset, so a caller must not use the ramp then.
bool RampOf(const uint8_t* record, Ramp* ramp) {
    ramp->count = ReadLe32(record + 4);
    if (!ramp->count) return false;
    ramp->times.SetCountExact(ramp->count);
    for (unsigned k = 0; k < ramp->count; ++k)
        ramp->times[k] = (float)(int32_t)ReadLe32(record + ANIM_HEAD + 4 * k) * TICK_SECONDS;
    ramp->values = record + ANIM_HEAD + 4 * ramp->count;
    return true;
}

// The colour ramp a cloud or lightning takes from its material: a material with flag 0x1 and an animation.
bool ColorRamp(const CModel* model, uint32_t material, Ramp* ramp) {
    // The material number runs through the layered materials first and then the binary ones. With
    // 3 layered and 2 binary materials, 4 is binary material 1 and 5 is none, which simply means
    // no colour ramp. The subtraction cannot wrap, because the first test has already ruled out
    // smaller numbers.
    const ModelGeometry* geometry = model->m_geom;
    uint32_t flags, hash;
    if (material < geometry->m_layeredMtlCount) {
        flags = geometry->m_layeredMtls[material].blendFlags;
        hash = geometry->m_layeredMtls[material].materialWord;
    } else if (material - geometry->m_layeredMtlCount < geometry->m_binaryMtlCount) {
        const ModelBinaryMtl& binary = geometry->m_binaryMtls[material - geometry->m_layeredMtlCount];
        flags = binary.blendFlags;
        hash = binary.materialWord;
    } else {
        return false;
    }
    // MaterialAnimIndex counts from one, so 0 can stand for every way of having no animation: flag
    // clear, hash zero or hash not in the table.
    uint32_t index = (flags & 0x1) && hash ? MaterialAnimIndex(model->m_skel, hash) : 0;
    if (!index) return false;
    const ModelRecordTable& table = model->m_skel->m_tables[MODEL_SKEL_TABLE_0X40];
    return RampOf(table.records[index - 1], ramp);
}

// Reads a cloth record, field by field in its expanded order.
// Reads a cloth record, array by array in its expanded order. Its 46-byte head leaves the 4-byte arrays
// unaligned: they are copied into one buffer sized for all of them up front.
struct ClothReader {
    // The read position. The arrays follow one another without stored offsets, so each must be
    // taken in file order, even when it goes unused, or all later ones are read from the wrong
    // place.
    const uint8_t* at;
    // Backs the pointers that Take returns for 4-byte types. If it grew past its allocation and
    // moved, the pointers handed out earlier would dangle, so its full size must be reserved
    // before the first Take.
    TArray<uint32_t> words;
    template <typename T> const T* Take(size_t count) {
        const uint8_t* data = at;
        at += count * sizeof(T);
        // 2-byte arrays are used in place, so those pointers live as long as the record; only
        // wider elements are copied.
        if constexpr (sizeof(T) == 2) return (const T*)data;
        uint32_t first = words.Count();
        words.SetCount(first + (unsigned)count);
        MemCopy(words.Ptr() + first, data, count * sizeof(T));
        return (const T*)(words.Ptr() + first);
    }
};

// Takes all arrays from the record first, then creates the cloth and adds its constraints, second
// level, colliders and soft lock in turn. The first step that fails skips the rest and refuses the
// model.
bool BuildCloth(CModel* model, const uint8_t* record, unsigned index, uint32_t deviceFlags) {
    uint32_t flags = record[CLOTH_FLAGS];
    unsigned rigidness = record[CLOTH_RIGIDNESS];
    if (!rigidness || rigidness > CLOTH_MAX_RIGIDNESS) return Refused(model, "rigidness of cloth", index);
    // The update divides the wind by the weight.
    float weight = F32(record + CLOTH_WEIGHT);
    // Written as a negated comparison so that NaN is refused along with zero and negative weights;
    // the second test refuses infinity.
    if (!(weight > 0) || !std::isfinite(weight)) return Refused(model, "weight of cloth", index);
    uint32_t a = ReadLe32(record + CLOTH_TABLE1_COUNT), b = ReadLe32(record + CLOTH_TABLE2_COUNT);
    unsigned sets = record[CLOTH_SETS], vertices = ReadLe16(record + CLOTH_VERTICES);
    uint32_t indices = ReadLe32(record + CLOTH_INDICES), locked = ReadLe32(record + CLOTH_LOCKED);
    uint32_t colliders = ReadLe32(record + CLOTH_COLLIDER_COUNT);
    unsigned softLocks = ReadLe16(record + CLOTH_SOFT_LOCKS);
    unsigned e0 = ReadLe16(record + CLOTH_CONSTRAINTS0), e1 = ReadLe16(record + CLOTH_CONSTRAINTS1);
    unsigned level1Vertices = ReadLe16(record + CLOTH_LEVEL1_VERTICES);
    uint32_t level1Indices = ReadLe32(record + CLOTH_LEVEL1_INDICES);
    bool single = flags & CLOTH_FLAG_SINGLE_LEVEL, soft = flags & CLOTH_FLAG_SOFT_LOCK;

    ClothReader in = {record + CLOTH_HEAD, {}};
    // Vertices that the second level leaves out. Going from 100 vertices to 60 drops 40, each with
    // three rebuild weights and three rebuild vertices. A single-level cloth has none.
    unsigned dropped = single ? 0 : vertices - level1Vertices;
    // This sum must match the 4-byte Take calls below, term by term. Each vertex counts three
    // floats plus two per set, so 10 vertices with 1 set need 50. A new 4-byte array in the record
    // needs its count added here as well.
    in.words.SetAllocExact(
        a + b + (soft ? vertices : locked) + vertices * (3 + 2 * sets) + softLocks + e0 + e1 + 3 * dropped, 0);
    const auto* table1 = in.Take<uint32_t>(a);
    const auto* table2 = in.Take<uint32_t>(b);
    // A soft-locked cloth stores one word for every vertex, any other only one for each locked
    // vertex. The reserved size makes the same choice.
    const auto* groups = in.Take<uint32_t>(soft ? vertices : locked);
    const auto* positions = in.Take<float>((size_t)vertices * (3 + 2 * sets));
    const auto* triangles = in.Take<uint16_t>(indices);
    // Colliders mix integers and floats, so they are stepped over here and decoded one by one
    // after the cloth exists.
    const uint8_t* colliderData = in.at;
    in.at += (size_t)colliders * CLOTH_COLLIDER_BYTES;
    const auto* weights = in.Take<float>(softLocks);
    const auto* pairs0 = in.Take<uint16_t>(2 * (size_t)e0);
    const auto* rests0 = in.Take<float>(e0);
    const auto* pairs1 = in.Take<uint16_t>(2 * (size_t)e1);
    const auto* rests1 = in.Take<float>(e1);
    const auto* level1 = in.Take<uint16_t>(level1Indices);
    const auto* rebuildWeights = in.Take<float>(3 * (size_t)dropped);
    const auto* rebuildVertices = in.Take<uint16_t>(3 * (size_t)dropped);

    uint32_t createFlags = (flags & CLOTH_FLAG_TWO_SIDED ? (uint32_t)GR_CLOTH_TWO_SIDED : 0u) |
                           (deviceFlags & METRIC_NO_CLOTH_NORMALIZE ? 0u : (uint32_t)GR_CLOTH_NORMALIZE) |
                           (soft ? (uint32_t)GR_CLOTH_SOFT_LOCK : 0u);
    // An empty table is passed as null, since Take returns a non-null pointer even for a count of
    // zero.
    HGrCloth cloth = GrClothCreate(sets, vertices, positions, indices, triangles, locked, groups, a,
                                   a ? table1 : nullptr, b, b ? table2 : nullptr, createFlags);
    if (!cloth) return Refused(model, "cloth", index);
    // The model owns the handle from here on, so a failure in a later step still leaves it where
    // EffectsRelease will close it.
    model->m_iCloths.Add(cloth);
    bool ok = GrClothSetConstraints(cloth, 0, e0, pairs0, rests0);
    // The second level has to be added before constraints can be set on level 1; the && keeps that
    // order and stops if the level is rejected.
    if (ok && !single)
        ok = GrClothAddLod(cloth, level1Vertices, level1Indices, level1, rebuildWeights, rebuildVertices) &&
             GrClothSetConstraints(cloth, 1, e1, pairs1, rests1);
    for (uint32_t c = 0; ok && c < colliders; ++c) {
        const uint8_t* collider = colliderData + (size_t)CLOTH_COLLIDER_BYTES * c;
        float point[3], vector[3];
        F32s(collider + 8, 3, point);
        F32s(collider + 20, 3, vector);
        // The record stores these two words in the opposite order to the call's arguments.
        ok = GrClothAddCollider(cloth, ReadLe32(collider + 4), ReadLe32(collider), point, vector, F32(collider + 32));
    }
    // The weights were read whatever the flag says, to keep the read position right, but are
    // applied only to a soft-locked cloth.
    if (ok && softLocks && soft) ok = GrClothSetSoftLock(cloth, softLocks, weights);
    return ok || Refused(model, "cloth", index);
}

// Creates all clouds before any emitter, because emitters find their cloud by its index in the
// model's array. That index equals the record's, as a cloud that cannot be created ends the build.
bool BuildClouds(CModel* model) {
    const ModelGeometry* geometry = model->m_geom;
    const ModelSkeleton* skeleton = model->m_skel;
    // Index of the first obstacle not yet handed out. The clouds share the geometry's obstacle
    // arrays and take consecutive runs: counts of 2, 0 and 3 give obstacles 0 to 1, none, and 2 to
    // 4.
    uint32_t obstacle = 0;
    for (uint32_t i = 0; i < geometry->m_cloudCount; ++i) {
        const uint8_t* record = geometry->m_sClouds + CLOUD_BYTES * i;
        auto group = (int32_t)ReadLe32(record + CLOUD_GROUP);
        float force[3], acceleration[3], lifetime[2];
        F32s(record + CLOUD_FORCE, 3, force);
        F32s(record + CLOUD_ACCELERATION, 3, acceleration);
        F32s(record + CLOUD_LIFETIME, 2, lifetime);
        // A negative group stands for the number one past the last group.
        HGrCloud cloud = GrCloudCreate(group < 0 ? geometry->m_groupCount : (unsigned)group, F32(record + CLOUD_SCALE),
                                       force, acceleration, F32(record + CLOUD_DRAG), lifetime, 0.0f, nullptr,
                                       ReadLe32(record + CLOUD_FLAGS));
        if (!cloud) return Refused(model, "cloud", i);
        model->m_clouds.Add({1, cloud});
        // A hash of zero means the cloud has no scale animation.
        if (uint32_t hash = ReadLe32(record + CLOUD_SCALE_ANIM)) {
            const ModelRecordTable& scales = skeleton->m_tables[MODEL_SKEL_TABLE_0X400];
            uint32_t s = 0;
            while (s < scales.count && ReadLe32(scales.records[s]) != hash)
                ++s;
            Ramp ramp;
            // An unknown hash is only logged: the cloud stays, without a scale ramp.
            if (s == scales.count) {
                char16_t* shown = FileDisplayName(skeleton->m_name);
                LogMsgOnceA(LOG_TYPE_ERROR, __FILE__, __LINE__, "%S: missing cloud scale anim", shown);
                MemFree(shown);
            } else if (RampOf(scales.records[s], &ramp)) {
                TArray<float> values;
                values.SetCountExact(ramp.count);
                F32s(ramp.values, ramp.count, values.Ptr());
                GrCloudSetScaleRamp(cloud, ramp.count, ramp.times.Ptr(), values.Ptr());
            }
        }
        uint32_t obstacles = ReadLe32(record + CLOUD_OBSTACLE_COUNT);
        // Compares with what is left instead of adding to the running index, so a huge count
        // cannot overflow past the test. It also keeps the index within the obstacle count for the
        // next cloud.
        if (obstacles > geometry->m_obstacleCount - obstacle) return Refused(model, "obstacles of cloud", i);
        if (obstacles) {
            TArray<float> drags;
            drags.SetCountExact(obstacles);
            for (uint32_t k = 0; k < obstacles; ++k)
                drags[k] = std::bit_cast<float>(geometry->m_obstacleDrags[obstacle + k]);
            TArray<float> planes;
            planes.SetCountExact(4 * obstacles);
            // Each plane is four floats, 16 bytes, hence the two different factors.
            F32s(geometry->m_obstaclePlanes + 16 * obstacle, 4 * obstacles, planes.Ptr());
            GrCloudSetObstacles(cloud, obstacles, planes.Ptr(), geometry->m_obstacleTypes + obstacle, drags.Ptr());
        }
        obstacle += obstacles;
        // A zero here means no flipbook, and then the other flipbook fields must be zero too. The
        // rate is compared by its bits, so even a negative zero is refused.
        if (uint32_t across = ReadLe32(record + CLOUD_FLIPBOOK_X)) {
            GrCloudSetFlipbook(cloud, across, ReadLe32(record + CLOUD_FLIPBOOK_Y),
                               ReadLe32(record + CLOUD_FLIPBOOK_START), ReadLe32(record + CLOUD_FLIPBOOK_COUNT),
                               F32(record + CLOUD_FLIPBOOK_FPS));
        } else if (ReadLe32(record + CLOUD_FLIPBOOK_Y) || ReadLe32(record + CLOUD_FLIPBOOK_START) ||
                   ReadLe32(record + CLOUD_FLIPBOOK_COUNT) || ReadLe32(record + CLOUD_FLIPBOOK_FPS)) {
            return Refused(model, "flipbook of cloud", i);
        }
        Ramp ramp;
        if (ColorRamp(model, ReadLe32(record + CLOUD_MATERIAL), &ramp))
            GrCloudSetColorRamp(cloud, ramp.count, ramp.times.Ptr(), (const uint32_t*)ramp.values);
    }
    // Emitters in their stored order (by action point): each takes the next number of its cloud.
    uint32_t points = skeleton->m_actionPointCount, previous = 0;
    for (uint32_t e = 0; e < geometry->m_emitterCount; ++e) {
        const uint8_t* record = geometry->m_emitters + EMITTER_BYTES * e;
        uint32_t point = ReadLe32(record + EMITTER_POINT);
        // The bone pass meets emitters in this order, on action points of the skeleton.
        if (point >= points || point < previous) return Refused(model, "action point of emitter", e);
        previous = point;
        float placement[2], velocity[3], inherit[2], spread[2], speed[2], mass[2];
        F32s(record + EMITTER_PLACEMENT, 2, placement);
        F32s(record + EMITTER_VELOCITY, 3, velocity);
        F32s(record + EMITTER_INHERIT, 2, inherit);
        F32s(record + EMITTER_SPREAD, 2, spread);
        F32s(record + EMITTER_RANDOM_SPEED, 2, speed);
        F32s(record + EMITTER_MASS, 2, mass);
        unsigned index = GrCloudAddEmitter(
            model->m_clouds[geometry->m_emitterCloud[e]].cloud, MapCloudShape(ReadLe32(record + EMITTER_SHAPE)),
            F32(record + EMITTER_PERIOD), placement, velocity, inherit, spread, speed, mass);
        // The geometry already holds each emitter's number within its cloud. The number the cloud
        // really assigned must agree, or later use of the stored one would reach a different
        // emitter.
        if (index != geometry->m_emitterRank[e]) return Refused(model, "emitter", e);
    }
    model->m_emitterOn.SetCountExact(geometry->m_emitterCount);
    return true;
}

// The file's numbers are the engine's here, so valid ones pass unchanged and anything beyond the
// last shape becomes a ring.
uint32_t MapEndpointShape(uint32_t file) {
    return file < LIGHTNING_EP_SHAPES ? file : (uint32_t)LIGHTNING_EP_RING;
}

bool BuildLightnings(CModel* model) {
    const ModelGeometry* geometry = model->m_geom;
    uint32_t points = model->m_skel->m_actionPointCount;
    // Sources and targets of all lightnings lie in two continuous runs, so these pointers are set
    // once and never reset between lightnings. If the first lightning has 2 sources, the second
    // starts at the third source record.
    const uint8_t* source = geometry->m_lightningSources;
    const uint8_t* target = geometry->m_lightningTargets;
    for (uint32_t i = 0; i < geometry->m_lightningCount; ++i) {
        const uint8_t* record = geometry->m_lightnings + LIGHTNING_BYTES * i;
        float lifetime[2];
        F32s(record + LIGHTNING_LIFETIME, 2, lifetime);
        HGrLightning lightning = GrLightningCreate(
            geometry->m_groupCount, lifetime, F32(record + LIGHTNING_RESTRIKE), ReadLe32(record + LIGHTNING_SEGMENTS),
            F32(record + LIGHTNING_SCROLL), F32(record + LIGHTNING_TEXTURE_LENGTH), F32(record + LIGHTNING_HALF_WIDTH),
            F32(record + LIGHTNING_JAGGEDNESS),
            (ReadLe32(record + LIGHTNING_FLAGS) & LIGHTNING_FLAG_RANDOM_OFFSET) ? 1 : 0);
        if (!lightning) return Refused(model, "lightning", i);
        model->m_iLightnings.Add(lightning);
        uint32_t sources = ReadLe32(record + LIGHTNING_SOURCES), targets = ReadLe32(record + LIGHTNING_TARGETS);
        for (uint32_t k = 0; k < sources; ++k, source += SOURCE_BYTES) {
            float range[2];
            F32s(source + SOURCE_RANGE, 2, range);
            // The first word of an endpoint is its action point. It is tested before the call, so
            // an endpoint with a point outside the skeleton is never added.
            if (ReadLe32(source) >= points ||
                GrLightningAddSource(lightning, MapEndpointShape(ReadLe32(source + ENDPOINT_KIND)),
                                     F32(source + SOURCE_PERIOD), range, &SOURCE_PLACE.x,
                                     ReadLe32(source + SOURCE_TARGET_MASK)) == GR_LIGHTNING_NONE)
                return Refused(model, "source of lightning", i);
        }
        for (uint32_t k = 0; k < targets; ++k, target += TARGET_BYTES) {
            float range[2];
            F32s(target + TARGET_RANGE, 2, range);
            if (ReadLe32(target) >= points ||
                GrLightningAddTarget(lightning, MapEndpointShape(ReadLe32(target + ENDPOINT_KIND)), range,
                                     &TARGET_PLACE.x) == GR_LIGHTNING_NONE)
                return Refused(model, "target of lightning", i);
        }
        Ramp ramp;
        if (ColorRamp(model, ReadLe32(record + LIGHTNING_MATERIAL), &ramp))
            GrLightningSetColorRamp(lightning, ramp.count, ramp.times.Ptr(), (const uint32_t*)ramp.values);
    }
    return true;
}

// Creates the systems, then adds the emitters while counting them per system, and only then checks
// their stored numbers.
bool BuildStreaks(CModel* model) {
    const ModelGeometry* geometry = model->m_geom;
    const ModelSkeleton* skeleton = model->m_skel;
    for (uint32_t i = 0; i < geometry->m_streakSystemCount; ++i) {
        auto group = (int32_t)ReadLe32(geometry->m_streakSystems + STREAK_SYSTEM_BYTES * i + STREAK_SYSTEM_GROUP);
        model->m_streaks.Add(GrStreakCreate(group < 0 ? geometry->m_groupCount : (unsigned)group));
    }
    model->m_streakSlots.SetCountExact(geometry->m_streakCount);
    TArray<uint32_t> emitters; // per system: how many it has
    emitters.SetCountExact(geometry->m_streakSystemCount);
    // The counts are only ever incremented below, so they have to start from zero.
    MemZero(emitters.Ptr(), emitters.Count() * sizeof(uint32_t));
    uint32_t points = skeleton->m_actionPointCount, previous = 0;
    for (uint32_t e = 0; e < geometry->m_streakCount; ++e) {
        const uint8_t* record = geometry->m_streakEmitters + STREAK_BYTES * e;
        uint32_t system = ReadLe32(record + STREAK_SYSTEM), start = ReadLe32(record + STREAK_START);
        // Start points must not decrease from one emitter to the next, as with cloud emitters. The
        // end point only has to exist in the skeleton and may come in any order.
        if (start >= points || start < previous || ReadLe32(record + STREAK_END) >= points)
            return Refused(model, "action point of streak emitter", e);
        previous = start;
        if (GrStreakAddEmitter(model->m_streaks[system], F32(record + STREAK_LIFE), F32(record + STREAK_PERIOD),
                               F32(record + STREAK_TEXTURE_SCALE), record[0] & STREAK_FLAGS) == GR_STREAK_NO_EMITTER)
            return Refused(model, "streak emitter", e);
        ++emitters[system];
        uint32_t hash = ReadLe32(record + STREAK_COLOR_ANIM);
        // Keeps the animation's number counted from one; 0 covers both a zero hash and a hash the
        // skeleton lacks, and neither is refused.
        model->m_streakSlots[e] = {hash ? MaterialAnimIndex(skeleton, hash) : 0, {}};
    }
    // The update hands each emitter over by its number within its system.
    for (uint32_t e = 0; e < geometry->m_streakCount; ++e) {
        const uint8_t* record = geometry->m_streakEmitters + STREAK_BYTES * e;
        // This needs its own pass, since a system's count is final only after every emitter has
        // been added. A system with 3 emitters accepts the numbers 0, 1 and 2.
        if (ReadLe32(record + STREAK_NUMBER) >= emitters[ReadLe32(record + STREAK_SYSTEM)])
            return Refused(model, "number of streak emitter", e);
    }
    return true;
}

} // namespace

// Returns the position plus one, so a match in records[2] gives 3 and 0 means not found; callers
// must subtract one before indexing. If a hash occurs twice, the first record wins.
uint32_t IModel::MaterialAnimIndex(const ModelSkeleton* skeleton, uint32_t hash) {
    const ModelRecordTable& table = skeleton->m_tables[MODEL_SKEL_TABLE_0X40];
    for (uint32_t i = 0; i < table.count; ++i)
        if (ReadLe32(table.records[i]) == hash) return i + 1;
    return 0;
}

// Stops at the first refusal and returns false without undoing anything. The handles made so far
// stay in the model's arrays, so EffectsRelease must still be called to close them.
bool IModel::EffectsBuild(CModel* model) {
    const ModelGeometry* geometry = model->m_geom;
    // The device is asked only when there is a cloth, the one effect that uses its flags.
    uint32_t deviceFlags = geometry->m_cloths.count ? GrDeviceGetMetric(nullptr, DEVICE_METRIC_FLAGS) : 0;
    for (uint32_t i = 0; i < geometry->m_cloths.count; ++i)
        if (!BuildCloth(model, geometry->m_cloths.records[i], i, deviceFlags)) return false;
    return BuildClouds(model) && BuildLightnings(model) && BuildStreaks(model);
}

// Closes whatever the arrays hold, so it also suits a model whose build stopped halfway.
void IModel::EffectsRelease(CModel* model) {
    for (unsigned i = 0; i < model->m_iCloths.Count(); ++i)
        HandleClose(model->m_iCloths[i]);
    for (unsigned i = model->m_clouds.Count(); i-- > 0;)
        HandleClose(model->m_clouds[i].cloud);
    for (unsigned i = 0; i < model->m_iLightnings.Count(); ++i)
        HandleClose(model->m_iLightnings[i]);
    for (unsigned i = 0; i < model->m_streaks.Count(); ++i)
        HandleClose(model->m_streaks[i]);
    // Emptying the arrays keeps a second call from closing the same handles again, and lets a new
    // build number its clouds and streak systems from zero, which the indices in the records rely
    // on.
    model->m_iCloths.Trunc(0);
    model->m_clouds.Trunc(0);
    model->m_iLightnings.Trunc(0);
    model->m_streaks.Trunc(0);
    model->m_streakSlots.Trunc(0);
    model->m_emitterOn.Trunc(0);
}
