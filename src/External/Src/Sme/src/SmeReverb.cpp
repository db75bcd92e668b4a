/*
 * Keeps the settings of a reverb with several instances, each holding a clamped property record,
 * an optional DSP unit and an array of per-channel sends. Init must come first: it binds the
 * system that supplies the channel count, the plug-in registry and the output, and CreateUnit then
 * gives an instance its unit. Property changes are stored in the record and passed on to the unit
 * if there is one, and for the system's main reverb to the output as well. The free functions at
 * the end mix several property records into one: clear the sums, accumulate each record with its
 * weight, then extract.
 */
#include <cmath>

#include "SmeDspUnit.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmePluginRegistry.h"
#include "SmeReverb.h"
#include "SmeSystem.h"

namespace {

constexpr int SFX_REVERB_TYPE = 18;

// Starting value of each channel's send, copied in by Sends. It is initialised by position, so it
// must follow the field order of the struct.
const SmeReverbChannelProperties DEFAULT_SEND = {0,    0, 0,    0, 0, 0, 0, 0.25f, 1.5f,
                                                 1.0f, 0, 1.0f, 0, 0, 0, 0, 1.0f,  0xF};

// All three arguments share one T, so float fields need limits with the f suffix; a double literal
// would not compile.
template <class T> T Clamp(T value, T low, T high) {
    return value < low ? low : value > high ? high : value;
}

// Starts from a copy, so fields without a line here, such as instance, pass through as given.
// Out-of-range values move to the nearest limit: a room of 500 becomes 0, a reverb of 2500 becomes
// 2000. The lower limit of environment must stay at -1, the value SetProperties tests for
// switching a unit off.
SmeReverbProperties Clamped(const SmeReverbProperties& p) {
    SmeReverbProperties c = p;
    c.environment = Clamp(p.environment, -1, 25);
    c.environmentSize = Clamp(p.environmentSize, 1.0f, 100.0f);
    c.environmentDiffusion = Clamp(p.environmentDiffusion, 0.0f, 1.0f);
    c.room = Clamp(p.room, -10000, 0);
    c.roomHF = Clamp(p.roomHF, -10000, 0);
    c.roomLF = Clamp(p.roomLF, -10000, 0);
    c.decayTime = Clamp(p.decayTime, 0.1f, 20.0f);
    c.decayHFRatio = Clamp(p.decayHFRatio, 0.1f, 2.0f);
    c.decayLFRatio = Clamp(p.decayLFRatio, 0.1f, 2.0f);
    c.reflections = Clamp(p.reflections, -10000, 1000);
    c.reflectionsDelay = Clamp(p.reflectionsDelay, 0.0f, 0.3f);
    c.reverb = Clamp(p.reverb, -10000, 2000);
    c.reverbDelay = Clamp(p.reverbDelay, 0.0f, 0.1f);
    c.echoTime = Clamp(p.echoTime, 0.075f, 0.25f);
    c.echoDepth = Clamp(p.echoDepth, 0.0f, 1.0f);
    c.modulationTime = Clamp(p.modulationTime, 0.04f, 4.0f);
    c.modulationDepth = Clamp(p.modulationDepth, 0.0f, 1.0f);
    c.airAbsorptionHF = Clamp(p.airAbsorptionHF, -100.0f, 0.0f);
    c.hfReference = Clamp(p.hfReference, 1000.0f, 20000.0f);
    c.lfReference = Clamp(p.lfReference, 20.0f, 1000.0f);
    c.roomRolloffFactor = Clamp(p.roomRolloffFactor, 0.0f, 10.0f);
    c.diffusion = Clamp(p.diffusion, 0.0f, 100.0f);
    c.density = Clamp(p.density, 0.0f, 100.0f);
    return c;
}

} // namespace

const SmeReverbProperties SME_REVERB_OFF = {0,     -1,    7.5f,   1.0f,      -10000, -10000, 0,         1.0f,  1.0f,
                                            1.0f,  -2602, 0.007f, {0, 0, 0}, 200,    0.011f, {0, 0, 0}, 0.25f, 0.0f,
                                            0.25f, 0.0f,  -5.0f,  5000.0f,   250.0f, 0.0f,   0.0f,      0.0f,  0x33F};

// The lowest of the three bits wins and no bit means instance 0: 0x40 gives 3, 0x60 gives 2.
int SmeReverbInstanceOf(uint32_t flags) {
    return flags & 0x10 ? 1 : flags & 0x20 ? 2 : flags & 0x40 ? 3 : 0;
}

SmeResult SmeReverb::Init(SmeSystem* owner, bool reverb3d, int reverbKind) {
    // Must run before system changes, because ReleaseUnit walks the old sends with the old
    // system's channel count.
    Release();
    system = owner;
    is3d = reverb3d;
    kind = reverbKind;
    active = true;
    for (int i = 0; i < SME_REVERB_INSTANCES; ++i) {
        instances[i].properties = SME_REVERB_OFF;
        // The record carries its own slot number, which SetProperties uses to find the slot when
        // SetSwitchOffAndReapply hands a record back.
        instances[i].properties.instance = i;
    }
    // Only the system's two built-in reverbs start with units that may be switched off; others
    // stay active even at environment -1.
    switchOff = owner && (this == &owner->mainReverb || this == &owner->secondReverb);
    // Only instance 0 gets its sends here; the others get theirs in CreateUnit.
    return Sends(0);
}

SmeResult SmeReverb::SetProperties(const SmeReverbProperties* properties) {
    if (!properties) return SME_ERR_INVALID_PARAM;
    const int instance = properties->instance;
    if (instance < 0 || instance >= SME_REVERB_INSTANCES) return SME_ERR_REVERB_INSTANCE;
    // Copied before the slot is overwritten, since the comparison below needs the old values.
    const SmeReverbProperties before = instances[instance].properties;
    const SmeReverbProperties& now = instances[instance].properties = Clamped(*properties);
    SmeDspUnit* unit = instances[instance].unit;
    if (unit) {
        // The unit goes inactive only if switching off is allowed, the environment is -1 and the
        // system has no ambient set. In any other case it is made active.
        if (switchOff && now.environment == -1 && !(system && system->ambientSet)) {
            unit->RemoveFlags(DSP_UNIT_ACTIVE);
            unit->Reset();
        } else {
            unit->AddFlags(DSP_UNIT_ACTIVE);
        }
        // The row number is the parameter number given to the unit, so rows must not be moved or
        // left out: row 3 is the roll-off factor, row 13 roomLF.
        const struct {
            float before;
            float now;
        } parameters[] = {
            {0, 0}, // the dry level, which the unit keeps at its creation's value
            {(float)before.room, (float)now.room},
            {(float)before.roomHF, (float)now.roomHF},
            {before.roomRolloffFactor, now.roomRolloffFactor},
            {before.decayTime, now.decayTime},
            {before.decayHFRatio, now.decayHFRatio},
            {(float)before.reflections, (float)now.reflections},
            {before.reflectionsDelay, now.reflectionsDelay},
            {(float)before.reverb, (float)now.reverb},
            {before.reverbDelay, now.reverbDelay},
            {before.diffusion, now.diffusion},
            {before.density, now.density},
            {before.hfReference, now.hfReference},
            {(float)before.roomLF, (float)now.roomLF},
            {before.lfReference, now.lfReference},
        };
        for (int i = 1; i < (int)(sizeof parameters / sizeof parameters[0]); ++i) {
            // Only changed values reach the unit: if room alone goes from -1000 to -600, the
            // single call is SetParameter(1, -600).
            if (parameters[i].before == parameters[i].now) continue;
            SmeResult result = unit->SetParameter(i, parameters[i].now);
            if (result != SME_OK) return result;
        }
    }
    SmeOutput* output = system ? system->output : nullptr;
    // This runs with or without a unit, and the output receives the clamped record, not the
    // caller's.
    if (system && this == &system->mainReverb && output && output->desc.setReverbProperties)
        return output->desc.setReverbProperties(&output->state, &now);
    return SME_OK;
}

// The instance field is an input: the caller sets it to choose the slot, and the whole record is
// then overwritten.
SmeResult SmeReverb::GetProperties(SmeReverbProperties* properties) const {
    if (!properties) return SME_ERR_INVALID_PARAM;
    const int instance = properties->instance;
    if (instance < 0 || instance >= SME_REVERB_INSTANCES) return SME_ERR_REVERB_INSTANCE;
    *properties = instances[instance].properties;
    return SME_OK;
}

// The records do not change, so no unit parameter is sent again; what is renewed is each unit's
// active state and the output's copy. A failure does not stop the loop, and the first one is
// returned.
SmeResult SmeReverb::SetSwitchOffAndReapply(bool flag) {
    switchOff = flag;
    SmeResult first = SME_OK;
    for (SmeReverbInstance& instance : instances) {
        const SmeReverbProperties record = instance.properties;
        SmeResult result = SetProperties(&record);
        if (first == SME_OK) first = result;
    }
    return first;
}

void SmeReverb::Release() {
    for (int i = 0; i < SME_REVERB_INSTANCES; ++i) {
        // The unit goes first, because ReleaseUnit still writes to the sends that are freed next.
        ReleaseUnit(i);
        SME_MEM_FREE(instances[i].sends);
        instances[i].sends = nullptr;
    }
}

// Allocates once and then keeps the array. Its length is the channel count of that moment, while
// Send and ForgetChannel check against the current count, so the count must not grow while sends
// exist. Without a system it succeeds and allocates nothing.
SmeResult SmeReverb::Sends(int instance) {
    SmeReverbInstance& slot = instances[instance];
    if (slot.sends || !system) return SME_OK;
    // At least one entry, so a system without channels does not ask for zero bytes.
    const int count = system->channelCount > 0 ? system->channelCount : 1;
    slot.sends = (SmeReverbSend*)SME_MEM_ALLOC(sizeof(SmeReverbSend) * (size_t)count);
    if (!slot.sends) return SME_ERR_MEMORY;
    for (int c = 0; c < count; ++c)
        slot.sends[c] = {DEFAULT_SEND, nullptr, 0};
    return SME_OK;
}

SmeResult SmeReverb::CreateUnit(int instance) {
    if (instance < 0 || instance >= SME_REVERB_INSTANCES) return SME_ERR_REVERB_INSTANCE;
    if (!system) return SME_ERR_NO_UNIT;
    SmeResult result = Sends(instance);
    // An instance that already has a unit returns SME_OK here, so repeated calls create nothing
    // new.
    if (result != SME_OK || instances[instance].unit) return result;
    SmePluginRegistry* registry = nullptr;
    result = system->GetPluginRegistry(&registry);
    if (result != SME_OK) return result;
    int count = 0;
    registry->GetNumDsps(&count);
    for (int i = 0; i < count; ++i) {
        SmeDspPluginRecord* description = nullptr;
        if (registry->GetDsp(i, &description) != SME_OK || description->type != SFX_REVERB_TYPE) continue;
        // A copy, so that setting the channel count leaves the registry's record alone.
        SmeDspPluginRecord record = *description;
        record.channels = system->outputChannels;
        SmeDspUnit* unit = nullptr;
        result = system->CreateDsp(&record, &unit);
        // The first plug-in of the type decides: if its creation fails, no later one is tried, and
        // the sends stay allocated.
        if (result != SME_OK) return result;
        // Dry level: the unit passes only the reverberated signal.
        unit->SetParameter(0, -10000.0f);
        instances[instance].unit = unit;
        return SME_OK;
    }
    return SME_ERR_PLUGIN_MISSING;
}

// Levels and properties in the sends survive for a later unit; only the connections are cleared,
// as they belong to the unit being released.
SmeResult SmeReverb::ReleaseUnit(int instance) {
    if (instance < 0 || instance >= SME_REVERB_INSTANCES) return SME_ERR_REVERB_INSTANCE;
    SmeDspUnit* unit = instances[instance].unit;
    if (!unit) return SME_OK;
    instances[instance].unit = nullptr;
    if (SmeReverbSend* sends = instances[instance].sends) {
        // The same count as in Sends, including the minimum of one.
        for (int c = 0; c < (system && system->channelCount > 0 ? system->channelCount : 1); ++c)
            sends[c].connection = nullptr;
    }
    // The channels' sends are cut rather than spliced through to the unit's output; the release applies it.
    unit->QueueDisconnectAll(true, true);
    return unit->Release(true);
}

// Shared lookup of the channel methods. An instance whose sends were never allocated answers like
// a bad instance number; a bad channel answers SME_ERR_INVALID_PARAM.
SmeResult SmeReverb::Send(int instance, int channel, SmeReverbSend** send) {
    if (instance < 0 || instance >= SME_REVERB_INSTANCES || !instances[instance].sends) return SME_ERR_REVERB_INSTANCE;
    if (!system || channel < 0 || channel >= system->channelCount) return SME_ERR_INVALID_PARAM;
    *send = &instances[instance].sends[channel];
    return SME_OK;
}

SmeResult SmeReverb::SetChannelProperties(int instance, int channel, const SmeReverbChannelProperties* properties,
                                          SmeDspConnection* connection) {
    SmeReverbSend* send = nullptr;
    SmeResult result = Send(instance, channel, &send);
    if (result != SME_OK) return result;
    // A null argument leaves its part of the send as it was, so a connection cannot be cleared
    // this way; ForgetChannel does that.
    if (properties) send->properties = *properties;
    if (connection) send->connection = connection;
    return SME_OK;
}

SmeResult SmeReverb::GetChannelProperties(int instance, int channel, SmeReverbChannelProperties* properties,
                                          SmeDspConnection** connection) {
    SmeReverbSend* send = nullptr;
    SmeResult result = Send(instance, channel, &send);
    if (result != SME_OK) return result;
    if (properties) *properties = send->properties;
    if (connection) *connection = send->connection;
    return SME_OK;
}

// Clears the channel's connection in every instance that has sends; its properties and level
// remain.
void SmeReverb::ForgetChannel(int channel) {
    if (!system || channel < 0 || channel >= system->channelCount) return;
    for (SmeReverbInstance& instance : instances)
        if (instance.sends) instance.sends[channel].connection = nullptr;
}

SmeResult SmeReverb::SetChannelLevel(int instance, int channel, float level) {
    SmeReverbSend* send = nullptr;
    SmeResult result = Send(instance, channel, &send);
    // The level is only recorded here; the connection is not touched.
    if (result == SME_OK) send->level = level;
    return result;
}

SmeResult SmeReverb::GetChannelLevel(int instance, int channel, float* level) {
    if (!level) return SME_ERR_INVALID_PARAM;
    SmeReverbSend* send = nullptr;
    SmeResult result = Send(instance, channel, &send);
    if (result == SME_OK) *level = send->level;
    return result;
}

SmeResult SmeReverb::Set3dAttributes(const SmeVector* at, float minimum, float maximum) {
    // Written as negated comparisons so that NaN is refused too. Every check comes before the
    // first write, so a refused call changes nothing.
    if (!(minimum >= 0) || !(maximum >= minimum)) return SME_ERR_INVALID_PARAM;
    // A null position keeps the old one and updates just the distances.
    if (at) {
        if (!SmeVectorIsValid(*at)) return SME_ERR_INVALID_PARAM;
        position = *at;
    }
    minDistance = minimum;
    maxDistance = maximum;
    span = maximum - minimum;
    is3d = true;
    return SME_OK;
}

SmeResult SmeReverb::Get3dAttributes(SmeVector* at, float* minimum, float* maximum) const {
    if (at) *at = position;
    if (minimum) *minimum = minDistance;
    if (maximum) *maximum = maxDistance;
    return SME_OK;
}

// Full inside the minimum distance, zero from the maximum on. Between them the gain falls
// exponentially and the weight linearly: with distances 10 and 30, a point at 20 has t = 0.5, gain
// 10^-1.5 (about 0.032) and weight 0.5.
void SmeReverb::ZoneGain(SmeVector at, float* gain, float* weight) const {
    *gain = *weight = 1;
    if (!is3d) return;
    const float d = SmeVectorLength(at - position);
    if (d <= minDistance) return;
    if (d >= maxDistance) {
        *gain = *weight = 0;
        return;
    }
    // Equal distances leave nothing between the two tests above, so the division never sees a zero
    // span.
    if (span > 0) {
        const float t = (d - minDistance) / span;
        *gain = std::pow(10.0f, -3 * t);
        *weight = 1 - t;
    }
}

namespace {

// Where each blended field lies in the sums.
enum {
    // These index the sum array of SmeReverbBlend, which needs room for all fourteen.
    BLEND_ROOM,
    BLEND_ROOM_HF,
    BLEND_ROOM_LF,
    BLEND_REFLECTIONS,
    BLEND_REVERB,
    BLEND_DECAY,
    BLEND_DECAY_HF,
    BLEND_REFLECTIONS_DELAY,
    BLEND_REVERB_DELAY,
    BLEND_DIFFUSION,
    BLEND_DENSITY,
    BLEND_ROOM_ROLLOFF,
    BLEND_HF_REFERENCE,
    BLEND_LF_REFERENCE,
};

// Turns a level into a value that can be summed: 0 gives 1, -500 gives e^-1, about 0.37. Millibels
// goes back through the logarithm with the inverse factor, 500, so the two constants must change
// together.
float Power(int millibels) {
    return std::exp((float)millibels * 0.002f);
}

// The scale multiplies the logarithm, not the sum: a sum of 2.718 with scale 0.5 gives 250. A sum
// of zero has no logarithm and yields the floor of -10000.
int Millibels(float sum, float scale) {
    // In double: the rounding must not move a value that lies just below a whole millibel.
    return sum > 0 ? (int)(scale * 500.0 * std::log((double)sum) + 0.5) : -10000;
}

} // namespace

// Adds to the room sum alone. SmeReverbAccumulate already calls it, so use one or the other for a
// record, or its room counts twice.
void SmeReverbAccumulateRoomOnly(SmeReverbBlend* blend, const SmeReverbProperties& p, float weight) {
    blend->sum[BLEND_ROOM] += weight * Power(p.room);
}

// Levels are summed as exponentials, times and ratios directly, reference frequencies as
// logarithms; SmeReverbExtract must undo each in the same way. It only adds, so the sums must
// start at zero.
void SmeReverbAccumulate(SmeReverbBlend* blend, const SmeReverbProperties& p, float weight) {
    float* sum = blend->sum;
    SmeReverbAccumulateRoomOnly(blend, p, weight);
    sum[BLEND_ROOM_HF] += weight * Power(p.roomHF);
    sum[BLEND_ROOM_LF] += weight * Power(p.roomLF);
    sum[BLEND_REFLECTIONS] += weight * Power(p.reflections);
    sum[BLEND_REVERB] += weight * Power(p.reverb);
    sum[BLEND_DECAY] += weight * p.decayTime;
    sum[BLEND_DECAY_HF] += weight * p.decayHFRatio;
    sum[BLEND_REFLECTIONS_DELAY] += weight * p.reflectionsDelay;
    sum[BLEND_REVERB_DELAY] += weight * p.reverbDelay;
    sum[BLEND_DIFFUSION] += weight * p.diffusion;
    sum[BLEND_DENSITY] += weight * p.density;
    sum[BLEND_ROOM_ROLLOFF] += weight * p.roomRolloffFactor;
    // The logarithm needs a positive frequency; a record without one adds nothing to this sum.
    if (p.hfReference > 0) sum[BLEND_HF_REFERENCE] += weight * std::log(p.hfReference);
    if (p.lfReference > 0) sum[BLEND_LF_REFERENCE] += weight * std::log(p.lfReference);
}

// The record is reset first, so fields that have no sum, such as instance and environment, are
// left for the caller to fill in.
void SmeReverbExtract(SmeReverbProperties* p, const SmeReverbBlend& blend, float scale) {
    const float* sum = blend.sum;
    *p = {};
    p->room = Millibels(sum[BLEND_ROOM], scale);
    p->roomHF = Millibels(sum[BLEND_ROOM_HF], scale);
    p->roomLF = Millibels(sum[BLEND_ROOM_LF], scale);
    p->reflections = Millibels(sum[BLEND_REFLECTIONS], scale);
    p->reverb = Millibels(sum[BLEND_REVERB], scale);
    p->decayTime = scale * sum[BLEND_DECAY];
    p->decayHFRatio = scale * sum[BLEND_DECAY_HF];
    p->reflectionsDelay = scale * sum[BLEND_REFLECTIONS_DELAY];
    p->reverbDelay = scale * sum[BLEND_REVERB_DELAY];
    p->diffusion = scale * sum[BLEND_DIFFUSION];
    p->density = scale * sum[BLEND_DENSITY];
    p->roomRolloffFactor = scale * sum[BLEND_ROOM_ROLLOFF];
    // With a scale of one over the total weight this is a geometric mean: 1000 and 4000 at weight
    // 1 each, scale 0.5, give 2000. An empty sum gives 1, not 0.
    p->hfReference = std::exp(scale * sum[BLEND_HF_REFERENCE]);
    p->lfReference = std::exp(scale * sum[BLEND_LF_REFERENCE]);
}
