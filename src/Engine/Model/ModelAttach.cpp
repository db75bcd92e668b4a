// What rides on a model's animation: action points with their linked children, particle emitters, streak edges
// and lights take their bone's matrix in the bone pass; clouds, cloths, lightnings, streaks and light animations
// step after it. The effect parts build checked every record these steps read.
#include <bit>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/ModelLocal.h"

using namespace IModel;
using namespace ModelFx;

namespace {

// Turns bone matrices into placements for what hangs on a model, then advances its effects by
// elapsed ticks. The attach functions run within the bone pass and take records through shared
// AttachCursors, so lights, action points, emitters and streak edges are consumed in file order.
// They leave transformed positions and streak vectors in the model's slots, which the lightning
// and streak updates read, so those updates must come after the bone pass. KeyAtBytes finds the
// place in a packed key track, and small helpers interpolate colours and light values from it.
constexpr float TICK_SECONDS = 0.00001f;
constexpr int32_t CLOUD_STEP_TICKS = 500; // clouds advance at most once per 5 ms of model time
constexpr unsigned ACTION_POINT_BYTES = 24;
constexpr unsigned LIGHT_ANIM_HEAD = 24;
constexpr float CLOTH_FALL = 980;

float F32(const uint8_t* data) {
    return std::bit_cast<float>(ReadLe32(data));
}

Vec3 Vec3At(const uint8_t* data) {
    return {F32(data), F32(data + 4), F32(data + 8)};
}

// The channel between the key's bytes and those of the next key (the same key when there is one).
float Channel(const uint8_t* values, unsigned stride, uint32_t n, const KeyPos& at, unsigned channel) {
    // At the last key both samples come from the same key, so a one-key track gives a constant.
    // Bytes 100 and 200 with fraction 0.25 give 125.
    float c0 = values[stride * at.index + channel];
    float c1 = values[stride * (at.index + 1 < n ? at.index + 1 : at.index) + channel];
    return c0 + at.fraction * (c1 - c0);
}

// Samples a float track whose times and values are two separate arrays of n four-byte entries.
// Before the first key and after the last, KeyAtBytes clamps, so the end values hold. The track
// must have at least one key, because the first value is read unconditionally.
float Linear(const uint8_t* times, const uint8_t* values, uint32_t n, int32_t time) {
    KeyPos at = KeyAtBytes(times, n, time);
    float v0 = F32(values + 4 * at.index);
    float v1 = F32(values + 4 * (at.index + 1 < n ? at.index + 1 : at.index));
    return v0 + at.fraction * (v1 - v0);
}

// Sums the emitter counts of the clouds before this one, which gives where its block starts in
// m_emitterOn. With counts 2, 3 and 1, cloud 2 starts at 5.
uint32_t CloudFirstEmitter(const ModelGeometry* geometry, uint32_t cloud) {
    uint32_t first = 0;
    for (uint32_t c = 0; c < cloud; ++c)
        first += ReadLe32(geometry->m_sClouds + CLOUD_BYTES * c + 80);
    return first;
}

// Stack 2 holds the action point's bone matrix; p is the point in model space.
void PlaceChildren(ModelActionPoint* slot, const Vec3& p) {
    for (unsigned c = 0; c < slot->children.Count(); ++c) {
        CModel* child = slot->children[c];
        if (child->m_flags & MODEL_FLAG_PLACED_BY_PARENT) {
            // Such a child draws from its own position and axes, so the point and the two unit
            // axes are carried through the bone matrix and stored in the child. The flags tell it
            // that both place and orientation are new.
            Vec3 position = p;
            Vec3 axes[2] = {{0, 1, 0}, {0, 0, -1}};
            GrTransformPoints(GR_TRANSFORM_WORLD, false, 1, &position);
            GrTransformVectors(GR_TRANSFORM_WORLD, false, 2, axes);
            child->m_position = position;
            child->m_forward = axes[0];
            child->m_up = axes[1];
            child->m_flags |= MODEL_FLAG_CHANGED | MODEL_FLAG_ORIENTED;
            // The impostor holds its own facing and has to be told the same values.
            if (child->m_impostor) ModelImpostorSetFacing(child->m_impostor, position, axes[0], axes[1]);
            continue;
        }
        // Other children take the bone matrix itself, moved to the point, as transform 0 of their
        // graphics model. The push and pop keep the caller's matrix intact for the next child and
        // for the steps after this call.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, p);
        GrModelSetTransform(child->m_grModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        // Here the stored position is the untransformed point, unlike the branch above, where it
        // has been through the bone matrix.
        child->m_position = p;
    }
}

} // namespace

// Returns the last key at or before the time, 0 before the first key, and n - 1 from the last key
// on. Times must ascend. With keys 0, 100, 300 and time 150 the search moves lo to 1 and stops
// there; among equal times the last one wins.
uint32_t IModel::KeyIndexAtBytes(const uint8_t* times, uint32_t n, int32_t time) {
    auto at = [times](uint32_t k) { return (int32_t)ReadLe32(times + 4 * k); };
    // Also keeps n - 1 below from wrapping when the track is empty.
    if (n < 2 || time < at(0)) return 0;
    if (time >= at(n - 1)) return n - 1;
    uint32_t lo = 0, hi = n - 1; // at(lo) <= time < at(hi)
    while (hi - lo > 1) {
        uint32_t mid = (lo + hi) / 2;
        (at(mid) <= time ? lo : hi) = mid;
    }
    return lo;
}

// Gives a key and the fraction of the way to the next, for blending. With keys 0, 100, 300, time
// 150 gives key 1 and fraction 50 / 200 = 0.25.
IModel::KeyPos IModel::KeyAtBytes(const uint8_t* times, uint32_t n, int32_t time) {
    auto at = [times](uint32_t k) { return (int32_t)ReadLe32(times + 4 * k); };
    if (n < 2 || time <= at(0)) return {0, 0.0f};
    // The end is expressed as the last pair fully blended, so index + 1 stays a valid key, where
    // KeyIndexAtBytes would return n - 1.
    if (time >= at(n - 1)) return {n - 2, 1.0f};
    uint32_t lo = KeyIndexAtBytes(times, n, time);
    // The search ends with at(lo) <= time < at(lo + 1), so the divisor is above zero even when
    // other keys share a time.
    return {lo, (float)(time - at(lo)) / (float)(at(lo + 1) - at(lo))};
}

// Places the next light under the current bone matrix. The cursor moves on at each call, so the
// calls must come in the order of the light records; calls past the last light do nothing.
void IModel::AttachLight(CModel* model, AttachCursors* cursors) {
    const ModelGeometry* geometry = model->m_geom;
    uint32_t i = cursors->light++;
    if (i >= geometry->m_lightCount) return;
    const uint8_t* record = geometry->m_lights + LIGHT_BYTES * i;
    Vec3 place = Vec3At(record + LIGHT_PLACE);
    // A directional light has no position: the same three floats are then its direction.
    if (record[LIGHT_KIND])
        GrLightSetDirection(model->m_lights[i], place, true);
    else
        GrLightSetPosition(model->m_lights[i], place, true);
}

// Handles the next count action points under the current bone matrix, together with the emitters
// and streak edges that name them. The cursors carry over between calls, so bones must be visited
// in the order of the action point records.
void IModel::AttachActionPoints(CModel* model, unsigned count, AttachCursors* cursors) {
    const ModelGeometry* geometry = model->m_geom;
    const ModelSkeleton* skeleton = model->m_skel;
    for (unsigned n = 0; n < count; ++n) {
        uint32_t b = cursors->actionPoint++;
        if (b >= skeleton->m_actionPointCount) return;
        const uint8_t* record = skeleton->m_actionPoints + ACTION_POINT_BYTES * b;
        const Vec3 p = Vec3At(record + 4);
        ModelActionPoint* slot = &model->m_actionPoints[b];
        // Children are placed from the untransformed point p, since PlaceChildren applies the
        // matrix itself.
        PlaceChildren(slot, p);
        // The slot first receives model-space values and is then transformed in place; the
        // lightning and streak updates read the result.
        slot->position = p;
        slot->direction = {0, 1, 0};
        GrTransformPoints(GR_TRANSFORM_WORLD, false, 1, &slot->position);
        GrTransformVectors(GR_TRANSFORM_WORLD, false, 1, &slot->direction);
        slot->id = ReadLe32(record);
        // Emitter records must be grouped by action point in ascending order. The cursor stops at
        // the first one that names another point and waits there until that point's turn.
        for (; cursors->emitter < geometry->m_emitterCount; ++cursors->emitter) {
            uint32_t e = cursors->emitter;
            if (ReadLe32(geometry->m_emitters + EMITTER_BYTES * e + EMITTER_POINT) != b) break;
            uint32_t cloud = geometry->m_emitterCloud[e];
            auto space = (int32_t)ReadLe32(geometry->m_sClouds + CLOUD_BYTES * cloud + CLOUD_GROUP);
            // Two levels are pushed: the bone matrix moved to the point, and above it the matrix
            // the cloud is drawn in. PopInverse consumes the upper one, the emitter transform is
            // taken from what remains, and the last pop restores the bone matrix.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, p);
            GrTransformPush(GR_TRANSFORM_WORLD);
            // Just the sign of the cloud's group word counts here: negative selects the slot after
            // the groups, anything else slot 0.
            GrModelLoadTransform(model->m_grModel, space < 0 ? geometry->m_groupCount : 0);
            GrTransformPopInverse(GR_TRANSFORM_WORLD);
            GrCloudSetEmitterTransform(model->m_clouds[cloud].cloud, geometry->m_emitterRank[e]);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
        // Streak edges follow the same ordering rule as the emitters, matched by their start
        // point.
        for (; cursors->streak < geometry->m_streakCount; ++cursors->streak) {
            const uint8_t* streak = geometry->m_streakEmitters + STREAK_BYTES * cursors->streak;
            if (ReadLe32(streak + STREAK_START) != b) break;
            // The vectors are turned by the start point's bone while its matrix is on the stack,
            // and kept for StreaksUpdate, which runs when that matrix is gone.
            Vec3* vectors = model->m_streakSlots[cursors->streak].vectors;
            vectors[0] = Vec3At(streak + STREAK_VECTORS);
            vectors[1] = Vec3At(streak + STREAK_VECTORS + 12);
            GrTransformVectors(GR_TRANSFORM_WORLD, false, 2, vectors);
        }
    }
}

// Returns whether the clouds still need updating: true while time is being saved up, otherwise
// true if some emitter is on or some cloud update reports so.
bool IModel::CloudsUpdate(CModel* model, int32_t ticks) {
    if (!model->m_clouds.Count()) return false;
    // Short steps add up and are passed on together. Two calls of 300 ticks do nothing at first,
    // then advance by 600 ticks, which is 0.006 seconds.
    model->m_emitterTime += ticks;
    if (model->m_emitterTime < CLOUD_STEP_TICKS) return true;
    const ModelGeometry* geometry = model->m_geom;
    bool alive = false;
    // Emit values laid out cloud after cloud, each cloud's in its own emitter order.
    for (uint32_t e = 0; e < geometry->m_emitterCount; ++e) {
        uint32_t cloud = geometry->m_emitterCloud[e];
        uint32_t point = ReadLe32(geometry->m_emitters + EMITTER_BYTES * e + EMITTER_POINT);
        // An emitter runs when its cloud is active and its action point is visible.
        uint32_t on = model->m_clouds[cloud].active && model->m_actionPoints[point].visible;
        model->m_emitterOn[CloudFirstEmitter(geometry, cloud) + geometry->m_emitterRank[e]] = on;
        alive |= on != 0;
    }
    float elapsed = (float)model->m_emitterTime * TICK_SECONDS;
    const float wind[3] = {s_model.wind.x, s_model.wind.y, s_model.wind.z};
    uint32_t first = 0;
    for (uint32_t c = 0; c < model->m_clouds.Count(); ++c) {
        uint32_t own = ReadLe32(geometry->m_sClouds + CLOUD_BYTES * c + 80);
        // The call stands on the right of |=, so it runs for each cloud even when alive is already
        // true; a short-circuiting || would freeze the later clouds.
        alive |= GrCloudUpdate(model->m_clouds[c].cloud, elapsed, wind, own, model->m_emitterOn.Ptr() + first);
        first += own;
    }
    model->m_emitterTime = 0;
    return alive;
}

void IModel::ClothsUpdate(CModel* model, int32_t ticks, bool detailSwitch) {
    if (!model->m_iCloths.Count()) return;
    const ModelGeometry* geometry = model->m_geom;
    bool far = (model->m_state & (MODEL_STATE_LOD_2 | MODEL_STATE_LOD_4)) != 0;
    // Detail is switched when the recorded state differs from the wanted one, so repeated calls at
    // the same distance leave the cloths alone.
    bool change = detailSwitch && ((model->m_state & MODEL_STATE_CLOTH_FAR) != 0) != far;
    const Vec3& wind = s_model.wind;
    for (uint32_t i = 0; i < model->m_iCloths.Count(); ++i) {
        const uint8_t* record = geometry->m_cloths.records[i];
        if (change) GrClothSetLod(model->m_iCloths[i], far ? 1 : 0);
        float g = F32(record + CLOTH_WEIGHT);
        // Wind weakens with the cloth's weight while the downward pull grows with it. A weight of
        // 2 and wind of 10 along z give 10 / 2 + 980 * 2 = 1965. The weight must not be zero.
        const float force[3] = {wind.x / g, wind.y / g, wind.z / g + CLOTH_FALL * g};
        // The index is the cloth's submodel: Build places cloths after the geosets and clouds, so
        // a change of that order must be made here too.
        GrClothUpdate(model->m_iCloths[i], (float)ticks * TICK_SECONDS, record[CLOTH_RIGIDNESS], model->m_grModel,
                      geometry->m_geoCount + geometry->m_cloudCount + i, force, g);
    }
    // Toggling is enough, because change is set just when the bit disagrees with far; it waits
    // until all cloths have been switched.
    if (change) model->m_state ^= MODEL_STATE_CLOTH_FAR;
}

void IModel::LightningsUpdate(CModel* model, int32_t ticks) {
    const ModelGeometry* geometry = model->m_geom;
    // Both pointers run on across lightnings: the endpoint records lie back to back, so each
    // lightning has to step over exactly its own count.
    const uint8_t* source = geometry->m_lightningSources;
    const uint8_t* target = geometry->m_lightningTargets;
    for (uint32_t i = 0; i < model->m_iLightnings.Count(); ++i) {
        HGrLightning lightning = model->m_iLightnings[i];
        const uint8_t* record = geometry->m_lightnings + LIGHTNING_BYTES * i;
        uint32_t flags = ReadLe32(record + LIGHTNING_FLAGS);
        bool byParameters = flags & LIGHTNING_FLAG_PARAMETERS;
        uint32_t masks[2] = {};
        uint32_t sources = ReadLe32(record + LIGHTNING_SOURCES), targets = ReadLe32(record + LIGHTNING_TARGETS);
        for (uint32_t k = 0; k < sources; ++k, source += SOURCE_BYTES) {
            const ModelActionPoint& slot = model->m_actionPoints[ReadLe32(source)];
            const float* v = model->m_params[1];
            // With the parameter flag, sources sit at the point in m_params[1] and targets at the
            // one in m_params[2]; otherwise the slot the bone pass filled is used. Visibility
            // comes from the slot in both cases.
            Vec3 position = byParameters ? Vec3{v[0], v[1], v[2]} : slot.position;
            GrTransformPoints(GR_TRANSFORM_WORLD, true, 1, &position);
            // The mask has 32 bits, and a shift by 32 or more would be undefined, so endpoints
            // beyond that get no bit.
            if (slot.visible && k < 32) masks[0] |= 1u << k;
            float range[2] = {F32(source + SOURCE_RANGE), F32(source + SOURCE_RANGE + 4)};
            uint32_t kind = ReadLe32(source + ENDPOINT_KIND);
            // Kinds outside the known shapes are drawn as a ring.
            GrLightningSetSource(lightning, k, kind < LIGHTNING_EP_SHAPES ? kind : (uint32_t)LIGHTNING_EP_RING,
                                 F32(source + SOURCE_PERIOD), range, &position.x,
                                 ReadLe32(source + SOURCE_TARGET_MASK));
        }
        for (uint32_t k = 0; k < targets; ++k, target += TARGET_BYTES) {
            const ModelActionPoint& slot = model->m_actionPoints[ReadLe32(target)];
            const float* v = model->m_params[2];
            Vec3 position = byParameters ? Vec3{v[0], v[1], v[2]} : slot.position;
            GrTransformPoints(GR_TRANSFORM_WORLD, true, 1, &position);
            if (flags & LIGHTNING_FLAG_TARGET_HEIGHT) {
                // The whole point is transformed although just z is wanted, because the matrix may
                // mix x and y into it.
                Vec3 height = {v[0], v[1], v[2]};
                GrTransformPoints(GR_TRANSFORM_WORLD, true, 1, &height);
                position.z = height.z;
            }
            if (slot.visible && k < 32) masks[1] |= 1u << k;
            float range[2] = {F32(target + TARGET_RANGE), F32(target + TARGET_RANGE + 4)};
            uint32_t kind = ReadLe32(target + ENDPOINT_KIND);
            GrLightningSetTarget(lightning, k, kind < LIGHTNING_EP_SHAPES ? kind : (uint32_t)LIGHTNING_EP_RING, range,
                                 &position.x);
        }
        GrLightningUpdate(lightning, (float)ticks * TICK_SECONDS, masks[0], masks[1]);
    }
}

// Samples a colour track into one word with alpha in the top byte. Alpha alone is scaled: a key
// alpha of 200 with scale 0.5 gives 100. The track holds its key count at byte 4, then all times,
// then four bytes per key, so with two keys the colours start at byte 16.
uint32_t IModel::ColorAt(const uint8_t* track, int32_t time, float alphaScale) {
    uint32_t n = ReadLe32(track + 4);
    const uint8_t* times = track + 8;
    const uint8_t* colors = times + 4 * n;
    KeyPos at = KeyAtBytes(times, n, time);
    uint32_t color = 0;
    for (unsigned channel = 0; channel < 3; ++channel)
        color |= ((uint32_t)Channel(colors, 4, n, at, channel) & 0xFF) << (8 * channel);
    return color | ((uint32_t)(alphaScale * Channel(colors, 4, n, at, 3)) & 0xFF) << 24;
}

void IModel::StreaksUpdate(CModel* model, int32_t ticks) {
    if (!model->m_streaks.Count()) return;
    const ModelGeometry* geometry = model->m_geom;
    const ModelRecordTable& tracks = model->m_skel->m_tables[MODEL_SKEL_TABLE_0X40];
    float elapsed = (float)ticks * TICK_SECONDS;
    for (uint32_t e = 0; e < geometry->m_streakCount; ++e) {
        const uint8_t* record = geometry->m_streakEmitters + STREAK_BYTES * e;
        uint32_t system = ReadLe32(record + STREAK_SYSTEM), number = ReadLe32(record + STREAK_NUMBER);
        HGrStreak streak = model->m_streaks[system];
        auto group = (int32_t)ReadLe32(geometry->m_streakSystems + STREAK_SYSTEM_BYTES * system + STREAK_SYSTEM_GROUP);
        // Ends and vectors are brought into the space of the streak system's group, where a
        // negative group means the slot after the groups.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelLoadTransform(model->m_grModel, group < 0 ? geometry->m_groupCount : (unsigned)group);
        Vec3 ends[2] = {model->m_actionPoints[ReadLe32(record + STREAK_START)].position,
                        model->m_actionPoints[ReadLe32(record + STREAK_END)].position};
        GrTransformPoints(GR_TRANSFORM_WORLD, true, 2, ends);
        const ModelStreakSlot& slot = model->m_streakSlots[e];
        // Copied because the transform works in place and the slot must keep what the bone pass
        // stored.
        Vec3 vectors[2] = {slot.vectors[0], slot.vectors[1]};
        GrTransformVectors(GR_TRANSFORM_WORLD, true, 2, vectors);
        GrStreakUpdateEmitter(streak, number, elapsed, &ends[0].x, &vectors[0].x, &ends[1].x, &vectors[1].x);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        // The track number is 1-based and 0 means no colour track, so the colour stays as it is.
        // The matrix has already been popped at this point.
        if (!slot.colorTrack) continue;
        const uint8_t* track = tracks.records[slot.colorTrack - 1];
        uint32_t n = ReadLe32(track + 4);
        int32_t time = model->m_primary.position;
        // Without the sequence flag the colour loops on the global clock instead of following the
        // animation. For keys from 0 to 500 and a clock of 1300 the time is 300. The span is taken
        // in 64 bits so the subtraction can't overflow, and an empty or zero-length track stays at
        // 0.
        if (!(record[0] & STREAK_FLAG_SEQUENCE)) {
            int64_t length = n ? (int64_t)(int32_t)ReadLe32(track + 8 + 4 * (n - 1)) - (int32_t)ReadLe32(track + 8) : 0;
            time = length > 0 ? (int32_t)(s_model.clock % length) : 0;
        }
        GrStreakSetEmitterColor(streak, number, ColorAt(track, time, (float)model->m_currentOpacity / 255));
    }
    // Several emitters can feed one streak, so bounds are taken once they have all been updated.
    for (uint32_t s = 0; s < model->m_streaks.Count(); ++s)
        GrStreakUpdateBounds(model->m_streaks[s]);
}

// Starts from the light's own record and replaces the values that have keys at the current
// sequence position, so a light with partial animation keeps its other settings.
void IModel::LightsAnimate(CModel* model) {
    const ModelGeometry* geometry = model->m_geom;
    int32_t time = model->m_primary.position;
    for (uint32_t a = 0; a < geometry->m_lightAnims.count; ++a) {
        const uint8_t* anim = geometry->m_lightAnims.records[a];
        uint32_t id = ReadLe32(anim); // the loader refused animations of no light
        // The id is 1-based.
        const uint8_t* light = geometry->m_lights + LIGHT_BYTES * (id - 1);
        uint8_t color[3] = {light[LIGHT_COLOR], light[LIGHT_COLOR + 1], light[LIGHT_COLOR + 2]};
        float values[3] = {F32(light + LIGHT_INTENSITY), F32(light + LIGHT_NEAR), F32(light + LIGHT_FAR)};
        uint32_t colorKeys = ReadLe32(anim + 8);
        const uint8_t* at = anim + LIGHT_ANIM_HEAD;
        if (colorKeys) {
            KeyPos key = KeyAtBytes(at, colorKeys, time);
            for (unsigned channel = 0; channel < 3; ++channel)
                color[channel] = (uint8_t)Channel(at + 4 * colorKeys, 3, colorKeys, key, channel);
        }
        // Steps over four time bytes and three colour bytes per key. With two colour keys the next
        // track starts 14 bytes further on.
        at += 7 * colorKeys;
        for (unsigned v = 0; v < 3; ++v) {
            // Intensity, near and far each have a count in the head and a block of eight bytes per
            // key. The pointer moves by that count, so the order of the loop must match the file.
            uint32_t keys = ReadLe32(anim + 12 + 4 * v);
            if (keys) values[v] = Linear(at, at + 4 * keys, keys, time);
            at += 8 * keys;
        }
        GrLightSetColor(model->m_lights[id - 1], color, values[0]);
        // Same rule as in BuildLights: a range is set for lights with a position and a non-zero
        // far distance.
        if (values[2] != 0 && !light[LIGHT_KIND]) GrLightSetRange(model->m_lights[id - 1], values[1], values[2]);
    }
}
