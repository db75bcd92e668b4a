/*
 * Builds and configures particle clouds behind handles, and bakes the tables that give colour and
 * size by age. Where a call checks its input it does so before writing, so refused input leaves
 * the cloud as it was. Creation fixes the lifetime range, from which the particle room of each
 * emitter and the length of the ramp tables follow. The colour and scale tables share one
 * rampRate, so they must have equal length while a scale table exists. Emitters own counted model
 * references, given back when a model is replaced, when the emitters are stopped or when the cloud
 * is destroyed.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Error.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/RtlMath.h"
#include "Engine/Gr/GrCloudLocal.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

using namespace IGrCloud;

namespace {

// Ramp tables hold one entry per frame of 60 Hz over the longest life, at most this many.
constexpr unsigned RAMP_ENTRIES = 256;
// Room reserved per emitter, at most.
constexpr unsigned RESERVE_PER_EMITTER = 128;

// Callers put this before a comma in a return statement, so one line both logs and returns the
// failure value.
void Refuse(const char* rule, double value) {
    LogMsgA(LOG_TYPE_ERROR, "Cloud refused: %s (%g)\n", rule, value);
}

// Equal ends pass: {2, 2} is a fixed value, which MakeRange stores as {2, 0}.
bool IsRange(const float range[2]) {
    return std::isfinite(range[0]) && std::isfinite(range[1]) && range[0] <= range[1];
}

CloudRange MakeRange(const float range[2]) {
    return {range[0], range[1] - range[0]};
}

Vec3 MakeVec3(const float v[3]) {
    return {v[0], v[1], v[2]};
}

// The fields are cleared after the release, so a second call cannot give back the same reference
// or list twice.
void ReleaseEmitter(CloudEmitter* emitter) {
    if (emitter->model) emitter->model->Release();
    MemFree(emitter->submodel);
    emitter->model = nullptr;
    emitter->submodel = nullptr;
    emitter->submodelCount = 0;
}

bool TimesUsable(unsigned keyCount, const float* times) {
    // Zero keys must stop here, because the ramp code reads element 0 of the times and values
    // unconditionally.
    if (!keyCount) return Refuse("ramp without keys", 0), false;
    for (unsigned k = 0; k < keyCount; ++k)
        if (!std::isfinite(times[k]) || times[k] < 0) return Refuse("ramp key time", times[k]), false;
    return true;
}

// The table size for the cloud's longest life, and the entries per second of age it sets.
unsigned RampSize(CIGrCloud* cloud) {
    float maxLifetime = cloud->MaxLifetime();
    float frames = maxLifetime * 60;
    // A life of 2 s gives 120 frames, so 121 entries at 60 per second, the last one at age 2. A
    // life of 10 s meets the limit: 256 entries at 25.5 per second. Comparing before the floor
    // keeps huge values out of the conversion to unsigned.
    unsigned n = frames >= RAMP_ENTRIES ? RAMP_ENTRIES : std::min(MathFloorUnsigned(frames) + 1, RAMP_ENTRIES);
    cloud->rampRate = (float)(n - 1) / maxLifetime;
    return n;
}

// Entry j holds the value at age j / rate: mix(j, earlier key, later key, weight of the later key).
template <typename Mix> void BakeRamp(unsigned n, float rate, unsigned keyCount, const float* times, Mix mix) {
    float step = 1 / rate;
    float previousTime = 0;
    unsigned previous = 0;
    float nextTime = times[0];
    unsigned next = 0;
    unsigned k = 0;
    float t = 0;
    for (unsigned j = 0; j < n; ++j, t += step) {
        // Moves on to the pair of keys around t. Past the last key both indices rest on it, and
        // before the first key both are 0, so the end values are held.
        while (t > nextTime && k < keyCount) {
            ++k;
            previousTime = nextTime;
            previous = next;
            if (k < keyCount) {
                nextTime = times[k];
                next = k;
            }
        }
        // With keys at 0 and 1, age 0.5 gives weight 0.5 and age 1 gives 1; age 1.5 gives 0, with
        // both indices on the last key. The first test also prevents division by a zero span, as
        // when two keys share a time.
        float f = nextTime <= previousTime ? 0 : nextTime <= t ? 1 : (t - previousTime) / (nextTime - previousTime);
        mix(j, previous, next, f);
    }
}

} // namespace

void IGrCloud::BakeColors(TArray<uint32_t>* table, unsigned n, float rate, unsigned keyCount, const float* times,
                          const uint32_t* colors) {
    table->SetCount(n);
    BakeRamp(n, rate, keyCount, times, [&](unsigned j, unsigned a, unsigned b, float f) {
        uint32_t mixed = 0;
        for (unsigned shift = 0; shift < 32; shift += 8) {
            float from = (float)((colors[a] >> shift) & 0xFF);
            float to = (float)((colors[b] >> shift) & 0xFF);
            // Each channel is mixed apart so that none carries into its neighbour. The cast drops
            // the fraction: 0 and 255 at weight 0.5 give 127.
            mixed |= (uint32_t)(from * (1 - f) + to * f) << shift;
        }
        (*table)[j] = mixed;
    });
}

CIGrCloud::~CIGrCloud() {
    // CloudEmitter has no destructor, so freeing the array alone would leak the model references
    // and submodel lists.
    for (unsigned i = 0; i < emitters.Count(); ++i)
        ReleaseEmitter(&emitters[i]);
    if (rebirthCloud) rebirthCloud->Release();
}

// A quad is two triangles over four shared corners: 100 particles need 600 indices and 400
// vertices. As triangles they need 300 vertices and no indices.
unsigned CIGrCloud::GetIndexCount() const {
    return (m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0;
}

unsigned CIGrCloud::GetVertexCount() const {
    return ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 : 3) * m_particleArray.Count();
}

CIGrCloud* IGrCloud::Resolve(HGrCloud cloud) {
    // The key has to be the one GrCloudCreate passes to HandleCreate.
    GrIdObject* ptr = static_cast<GrIdObject*>(HandleGetObject(cloud, GR_GEOMETRY_KEY));
    return static_cast<CIGrCloud*>(IGrIdCheck(ptr, DDI_ID_DYNASET));
}

float IGrCloud::Sample(const CloudRange& range) {
    if (range.delta == 0) return range.min;
    // Dividing by 32767 lets a draw of 32767 reach the upper end: a range of 2 to 5, stored as {2,
    // 3}, then gives 5.
    return range.min + (float)RandLcg15() * range.delta / 32767;
}

HGrCloud GrCloudCreate(unsigned group, float scale, const float force[3], const float acceleration[3], float drag,
                       const float particleLifetime[2], float rebirthProbability, HGrCloud rebirthCloud,
                       uint32_t flags) {
    ASSERT(PropIsInteractive());
    // The negated comparison also catches NaN, which fails every ordered comparison.
    if (!(scale >= 0) || !std::isfinite(scale)) return Refuse("particle scale", scale), nullptr;
    // RampSize divides by the longest life, so it must be above 0.
    if (!IsRange(particleLifetime) || !(particleLifetime[0] > 0))
        return Refuse("particle lifetime", particleLifetime[0]), nullptr;
    if (rebirthProbability && !rebirthCloud) return Refuse("rebirth without a cloud", rebirthProbability), nullptr;
    CIGrCloud* rebirth = rebirthCloud ? Resolve(rebirthCloud) : nullptr;

    CIGrCloud* cloud = new (__FILE__, __LINE__) CIGrCloud(group);
    cloud->force = MakeVec3(force);
    cloud->acceleration = MakeVec3(acceleration);
    cloud->drag = drag;
    cloud->particleLifetime = MakeRange(particleLifetime);
    // This reference belongs to the cloud; the destructor releases it.
    if (rebirth) rebirth->AddRef();
    cloud->rebirthCloud = rebirth;
    // Storing the implied bit lets the count methods test GR_CLOUD_QUAD_GEOMETRY alone.
    cloud->m_flags = (flags & GR_CLOUD_ROTATED) ? flags | GR_CLOUD_QUAD_GEOMETRY : flags;
    cloud->emitters.SetGrowthStep(1);
    cloud->m_particleArray.SetGrowthStep(4);
    // The table starts with one entry because GrCloudSetScaleRamp reads entry 0 when it has to
    // lengthen the table.
    cloud->colorTable.Add(0xFFFFFFFF);
    cloud->scale = scale;
    return (HGrCloud)HandleCreate(cloud, "HGrCloud", GR_GEOMETRY_KEY, nullptr, nullptr);
}

unsigned GrCloudAddEmitter(HGrCloud cloud, unsigned shape, float period, const float placement[2],
                           const float velocity[3], const float inherit[2], const float spread[2],
                           const float randomSpeed[2], const float particleMass[2]) {
    CIGrCloud* ptr = Resolve(cloud);
    // All checks come before Push, so a refused call adds no record. Period and mass must be above
    // 0 because births divide by them.
    if (shape >= CLOUD_SHAPES) return Refuse("emitter shape", shape), GR_CLOUD_NO_EMITTER;
    if (!(period > 0) || !std::isfinite(period)) return Refuse("emitter period", period), GR_CLOUD_NO_EMITTER;
    if (!IsRange(particleMass) || !(particleMass[0] > 0))
        return Refuse("particle mass", particleMass[0]), GR_CLOUD_NO_EMITTER;
    for (const float* range : {placement, inherit, spread, randomSpeed})
        if (!IsRange(range)) return Refuse("emitter range", range[0]), GR_CLOUD_NO_EMITTER;

    CloudEmitter* emitter = ptr->emitters.Push();
    // GrCloudSetEmitterModel releases what the record holds before it stores anything, so both
    // pointers must start null.
    memset(emitter, 0, sizeof *emitter);
    emitter->shape = shape;
    emitter->time = period;
    emitter->period = period;
    emitter->placement = MakeRange(placement);
    emitter->velocity = MakeVec3(velocity);
    emitter->inherit = MakeRange(inherit);
    emitter->spread = MakeRange(spread);
    emitter->randomSpeed = MakeRange(randomSpeed);
    emitter->particleMass = MakeRange(particleMass);
    GrMatrixSetIdentity(&emitter->transform);

    // The births within one longest life estimate how many particles this emitter keeps alive:
    // life 2 and period 0.25 give 8, so room for 9. The comparison before the floor limits very
    // short periods to 128.
    float births = ptr->MaxLifetime() / period;
    unsigned room = births >= RESERVE_PER_EMITTER ? RESERVE_PER_EMITTER : MathFloorUnsigned(births) + 1;
    unsigned count = ptr->m_particleArray.Count();
    ptr->m_particleArray.SetCount(std::min(count + room, CLOUD_MAX_PARTICLES), count);
    return ptr->emitters.Count() - 1;
}

void GrCloudSetEmitterModel(HGrCloud cloud, unsigned emitter, HGrModel model, unsigned submodelCount,
                            const uint32_t* submodels) {
    CIGrCloud* ptr = Resolve(cloud);
    GrModel* modelPtr = model ? IGrModelResolve(model) : nullptr;
    ASSERT(!model || modelPtr);
    // An empty list is not allowed, since CollectSurface takes a remainder by submodelCount.
    ASSERT(submodelCount && submodels);
    if (emitter >= ptr->emitters.Count()) return;
    // The whole list is checked before the record changes, so a refusal keeps the earlier model.
    // With a null model there is nothing to check against, and Emit does not read the list then.
    if (modelPtr) {
        for (unsigned i = 0; i < submodelCount; ++i)
            if (submodels[i] >= modelPtr->m_submodel.Count()) return Refuse("emitter submodel", submodels[i]);
    }
    CloudEmitter* record = &ptr->emitters[emitter];
    ReleaseEmitter(record);
    if (modelPtr) modelPtr->AddRef();
    record->model = modelPtr;
    // The emitter keeps its own copy, which ReleaseEmitter frees, so the caller's array may go
    // away after the call.
    record->submodel = (uint32_t*)ALLOC(submodelCount * (unsigned)sizeof(uint32_t));
    memcpy(record->submodel, submodels, submodelCount * sizeof(uint32_t));
    record->submodelCount = submodelCount;
}

void GrCloudSetEmitterTransform(HGrCloud cloud, unsigned emitter) {
    CIGrCloud* ptr = Resolve(cloud);
    if (emitter >= ptr->emitters.Count()) return;
    CloudEmitter& record = ptr->emitters[emitter];
    // The matrix is copied, so later changes of the world stack do not move the emitter until this
    // is called again.
    record.transform = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // Before the first update the path starts here, not at the origin.
    if (!ptr->updated)
        record.previousPosition = {record.transform.m[0][3], record.transform.m[1][3], record.transform.m[2][3]};
}

void GrCloudSetColorRamp(HGrCloud cloud, unsigned keyCount, const float* times, const uint32_t* colors) {
    CIGrCloud* ptr = Resolve(cloud);
    ASSERT(!keyCount || (times && colors));
    if (!TimesUsable(keyCount, times)) return;
    // A single colour needs one entry and rate 0, but only without a scale table, which depends on
    // the shared rate. With one, the colour is baked into all n entries instead.
    if (keyCount <= 1 && !ptr->scaleTable.Count()) {
        ptr->colorTable.SetCount(1);
        ptr->colorTable[0] = colors[0];
        ptr->rampRate = 0;
        return;
    }
    unsigned n = RampSize(ptr);
    BakeColors(&ptr->colorTable, n, ptr->rampRate, keyCount, times, colors);
}

void GrCloudSetScaleRamp(HGrCloud cloud, unsigned keyCount, const float* times, const float* scales) {
    CIGrCloud* ptr = Resolve(cloud);
    ASSERT(!keyCount || (times && scales));
    if (!TimesUsable(keyCount, times)) return;
    for (unsigned k = 0; k < keyCount; ++k)
        if (!(scales[k] >= 0) || !std::isfinite(scales[k])) return Refuse("ramp scale", scales[k]);
    // A constant size needs no table. The colour table and rampRate stay as they are, because a
    // colour ramp may still use them.
    if (keyCount <= 1) {
        ptr->scaleTable.Free();
        ptr->scale = scales[0];
        return;
    }
    unsigned n = RampSize(ptr);
    ptr->scaleTable.SetCount(n);
    // A colour table of another length, such as the single entry from creation, is stretched to
    // fit the shared rate. A baked colour ramp already has n entries, since the size depends only
    // on the lifetime range, and is kept.
    if (ptr->colorTable.Count() != n) {
        uint32_t first = ptr->colorTable[0];
        ptr->colorTable.SetCount(n);
        for (unsigned j = 0; j < n; ++j)
            ptr->colorTable[j] = first;
    }
    BakeRamp(n, ptr->rampRate, keyCount, times, [&](unsigned j, unsigned a, unsigned b, float f) {
        ptr->scaleTable[j] = scales[a] * (1 - f) + scales[b] * f;
    });
    // The largest size pads the bounds.
    ptr->scale = std::max(*std::max_element(scales, scales + keyCount), 0.0f);
}

void GrCloudSetFlipbook(HGrCloud cloud, unsigned across, unsigned down, unsigned start, unsigned count, float fps) {
    CIGrCloud* ptr = Resolve(cloud);
    if (!across || !down || !count) return Refuse("flipbook without cells", (double)across * down * count);
    if (!(fps >= 0) || !std::isfinite(fps)) return Refuse("flipbook frame rate", fps);
    CloudFlipbook& book = ptr->flipbook;
    book.across = across;
    book.down = down;
    book.start = start;
    book.count = count;
    book.fps = fps;
    // Each cell has four corners, so a cloud of triangles becomes one of quads here, and its
    // vertex and index counts change with it.
    ptr->m_flags |= GR_CLOUD_QUAD_GEOMETRY;
    book.quads.SetCount(count);
    for (unsigned j = 0; j < count; ++j) {
        // Entry 0 is the start cell. With 4 across and 2 down, cell 5 lies in column 1 of row 1: u
        // from 0.25 to 0.5, v from 0.5 to 1.
        unsigned cell = start + j;
        float u0 = (float)(cell % across) / (float)across;
        float v0 = (float)(cell / across) / (float)down;
        float u1 = u0 + 1 / (float)across;
        float v1 = v0 + 1 / (float)down;
        book.quads[j] = {{{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}};
    }
}

void GrCloudSetObstacles(HGrCloud cloud, unsigned count, const float* planes, const uint32_t* types,
                         const float* frictions) {
    CIGrCloud* ptr = Resolve(cloud);
    ASSERT(!count || (planes && types && frictions));
    // Types are checked in a pass of their own, so one bad type keeps the whole earlier list. A
    // count of 0 clears the list.
    for (unsigned i = 0; i < count; ++i)
        if (types[i] >= CLOUD_OBSTACLES) return Refuse("obstacle type", types[i]);
    ptr->obstacles.SetCount(count);
    for (unsigned i = 0; i < count; ++i)
        ptr->obstacles[i] = {
            {planes[4 * i], planes[4 * i + 1], planes[4 * i + 2], planes[4 * i + 3]}, types[i], frictions[i]};
}

float GrCloudStopEmitters(HGrCloud cloud) {
    CIGrCloud* ptr = Resolve(cloud);
    for (unsigned i = 0; i < ptr->emitters.Count(); ++i)
        ReleaseEmitter(&ptr->emitters[i]);
    ptr->emitters.Free();
    // Particles are left in place to live out their time. With 0.4 and 1.2 seconds left the result
    // is 1.2; without particles it stays 0.
    float remaining = 0;
    for (unsigned i = 0; i < ptr->m_particleArray.Count(); ++i)
        remaining = std::max(remaining, ptr->m_particleArray[i].lifetime - ptr->m_particleArray[i].age);
    return remaining;
}
