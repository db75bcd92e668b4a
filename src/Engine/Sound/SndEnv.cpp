/*
 * Loads the reverb presets from a profile file, blends those that playing sounds chose into one
 * listener environment, and gives each positioned buffer its reverb send and occlusion. All of it
 * works on s_snd.env. SndLoadEnvironments fills the preset array, the scripts of sounds name
 * presets by index, and EnvBlend sums the chosen ones and hands a changed result to the device.
 * EnvRefreshBuffers walks the active sounds and calls EnvUpdateBuffer, which tests the line of
 * sight when one is due and eases the occlusion toward the answer. EnvApply puts the default
 * environment back, whatever was blended before.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/Rtl/Lend.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Profile.h"
#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

// Lent at start-up; the sounds ask it whether the map hides them.
TLend<ISndMap> s_map("ISndMap");

constexpr unsigned SND_ENVIRONMENT_BLEND = 4; // environment sounds that blend; later ones wait their turn
// Line-of-sight tests: only beyond this squared distance, a few a frame beyond each sound's first, each sound
// again after 1.5 to 2 seconds.
constexpr float SND_OCCLUSION_MIN_DISTANCE_SQ = 57600; // 240 units
constexpr unsigned SND_OCCLUSION_TESTS_PER_FRAME = 3;
constexpr unsigned SND_OCCLUSION_MIN_QUALITY = 3;
constexpr unsigned SND_OCCLUSION_RETEST_MS = 1500;
constexpr unsigned SND_OCCLUSION_RETEST_SPREAD_MS = 499;
constexpr float SND_OCCLUSION_LISTENER_DROP = 120; // the ears below the camera: world up is -z
constexpr unsigned SND_OCCLUSION_TEST_FLAGS = 0x1C;
// At 1000 units a hit at 700 occludes the sound, while a hit at 800, in the last quarter of the
// line, does not.
constexpr float SND_OCCLUSION_HIT_FRACTION = 0.75f;
// An occluded sound keeps 0.4 of its level near by, down to 0.2 at 5995 units.
constexpr float SND_OCCLUSION_LEVEL = 0.4f;
constexpr float SND_OCCLUSION_DISTANCE_LOSS = 0.2f;
constexpr float SND_OCCLUSION_FAR_SQ = 35942400;
constexpr float SND_OCCLUSION_RATE = 0.5f; // level per second

// One field of SndEnvironment: its profile key (with the value index of the three pan entries), type and range.
struct Field {
    const char16_t* key;
    unsigned index;
    bool integer;
    float min, max;
    size_t offset;
};

// One table drives loading, clamping and blending. The minimum is also the zero point of the
// blend, so changing it shifts every blended value and not just the clamp. Offsets are in bytes,
// and the integer flag must match the member's real type because the accessors cast blindly.
constexpr Field kFields[] = {
    {u"RoomEffect", 0, true, -10000, 0, offsetof(SndEnvironment, roomEffect)},
    {u"RoomEffectHF", 0, true, -10000, 0, offsetof(SndEnvironment, roomEffectHF)},
    {u"RoomEffectLF", 0, true, -10000, 0, offsetof(SndEnvironment, roomEffectLF)},
    {u"RoomRolloffFactor", 0, false, 0, 10, offsetof(SndEnvironment, roomRolloffFactor)},
    {u"DecayTime", 0, false, 0.1f, 20.1f, offsetof(SndEnvironment, decayTime)},
    {u"DecayHFRatio", 0, false, 0.1f, 2, offsetof(SndEnvironment, decayHFRatio)},
    {u"DecayLFRatio", 0, false, 0.1f, 2, offsetof(SndEnvironment, decayLFRatio)},
    {u"Reflections", 0, true, -10000, 1000, offsetof(SndEnvironment, reflections)},
    {u"ReflectionsDelay", 0, false, 0, 0.3f, offsetof(SndEnvironment, reflectionsDelay)},
    {u"ReflectionsPan", 0, false, -1, 1, offsetof(SndEnvironment, reflectionsPan)},
    {u"ReflectionsPan", 1, false, -1, 1, offsetof(SndEnvironment, reflectionsPan) + sizeof(float)},
    {u"ReflectionsPan", 2, false, -1, 1, offsetof(SndEnvironment, reflectionsPan) + 2 * sizeof(float)},
    {u"EchoTime", 0, false, 0.075f, 0.25f, offsetof(SndEnvironment, echoTime)},
    {u"EchoDepth", 0, false, 0, 1, offsetof(SndEnvironment, echoDepth)},
    {u"ModulationTime", 0, false, 0.04f, 4, offsetof(SndEnvironment, modulationTime)},
    {u"ModulationDepth", 0, false, 0, 1, offsetof(SndEnvironment, modulationDepth)},
    {u"Reverb", 0, true, -10000, 2000, offsetof(SndEnvironment, reverb)},
    {u"ReverbDelay", 0, false, 0, 1, offsetof(SndEnvironment, reverbDelay)},
    {u"ReverbPan", 0, false, -1, 1, offsetof(SndEnvironment, reverbPan)},
    {u"ReverbPan", 1, false, -1, 1, offsetof(SndEnvironment, reverbPan) + sizeof(float)},
    {u"ReverbPan", 2, false, -1, 1, offsetof(SndEnvironment, reverbPan) + 2 * sizeof(float)},
    {u"EnvironmentDiffusion", 0, false, 0, 1, offsetof(SndEnvironment, environmentDiffusion)},
    {u"AirAbsorptionHF", 0, false, -100, 0, offsetof(SndEnvironment, airAbsorptionHF)},
};
// 23 rows of 4 bytes make 92 bytes. EnvBlend relies on this: it fills an uninitialised record
// through the table and then compares it byte for byte, so a member without a row would leave
// garbage in the comparison.
static_assert(sizeof kFields / sizeof kFields[0] * 4 == sizeof(SndEnvironment));

// Stands in for whatever keys a preset section leaves out, and is the environment EnvApply starts
// from. Each value lies within its range in kFields.
constexpr SndEnvironment kDefaultEnvironment = {
    -1000, -100, 0, 0, 1.49f, 0.83f, 1, -2602, 0.007f, {0, 0, 0}, 0.25f, 0, 0.25f, 0, 200, 0.011f, {1, 0, 0}, 0, -5,
};

struct BufferField {
    bool integer;
    float min, max;
    size_t offset;
};

constexpr BufferField kBufferFields[] = {
    {true, -10000, 1000, offsetof(SndBufferEnvironment, direct)},
    {true, -10000, 0, offsetof(SndBufferEnvironment, directHF)},
    {true, -10000, 1000, offsetof(SndBufferEnvironment, room)},
    {true, -10000, 0, offsetof(SndBufferEnvironment, roomHF)},
    {false, 0, 10, offsetof(SndBufferEnvironment, roomRolloffFactor)},
    {true, -10000, 0, offsetof(SndBufferEnvironment, obstruction)},
    {false, 0, 1, offsetof(SndBufferEnvironment, obstructionLFRatio)},
    {true, -10000, 0, offsetof(SndBufferEnvironment, occlusion)},
    {false, 0, 1, offsetof(SndBufferEnvironment, occlusionLFRatio)},
    {true, -10000, 0, offsetof(SndBufferEnvironment, exclusion)},
    {false, 0, 1, offsetof(SndBufferEnvironment, exclusionLFRatio)},
};

int& IntAt(void* record, size_t offset) {
    return *(int*)((uint8_t*)record + offset);
}

float& FloatAt(void* record, size_t offset) {
    return *(float*)((uint8_t*)record + offset);
}

// A value that is not a number takes the minimum.
float ClampFloat(float value, float min, float max) {
    return value >= min ? std::min(value, max) : min;
}

// The integer bounds are stored as floats and cast back, which is exact for the whole numbers in
// both tables.
void ClampField(void* record, bool integer, float min, float max, size_t offset) {
    if (integer)
        IntAt(record, offset) = std::clamp(IntAt(record, offset), (int)min, (int)max);
    else
        FloatAt(record, offset) = ClampFloat(FloatAt(record, offset), min, max);
}

float DistanceSq(const float a[3], const float b[3]) {
    float dx = a[0] - b[0];
    float dy = a[1] - b[1];
    float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Occluded: the line from the listener's ears to the sound hits the map before three quarters of its length.
void TestOcclusion(CSoundImp* sound, float nowSec, bool untested) {
    EnvState& env = s_snd.env;
    const float* listener = s_snd.listenerPosition;
    const float ears[3] = {listener[0], listener[1], listener[2] + SND_OCCLUSION_LISTENER_DROP};
    float distanceSq = DistanceSq(ears, sound->m_info.position);
    // A sound's first test passes even when the frame's three are used up, but it still counts, so
    // many new sounds in one frame hold back the retests of older ones.
    bool test = s_snd.eaxEnabled && distanceSq > SND_OCCLUSION_MIN_DISTANCE_SQ &&
                s_snd.quality >= SND_OCCLUSION_MIN_QUALITY &&
                (env.testsThisFrame < SND_OCCLUSION_TESTS_PER_FRAME || untested) && s_map->IsCreated();
    if (!test) {
        sound->m_occlusionTarget = 1;
        return;
    }
    ++env.testsThisFrame;
    float fraction = 1;
    bool occluded = s_map->RayHit(ears, sound->m_info.position, SND_OCCLUSION_TEST_FLAGS, &fraction, 0) &&
                    fraction < SND_OCCLUSION_HIT_FRACTION;
    // The random part spreads the retests of sounds that were first tested together over different
    // frames.
    unsigned retestMs = SND_OCCLUSION_RETEST_MS + s_snd.random.GetRange(0, SND_OCCLUSION_RETEST_SPREAD_MS);
    sound->m_nextTestSec = nowSec + (float)retestMs / 1000;
    // The loss grows with the squared distance: at about 4239 units the quotient is 0.5, so the
    // target is 0.4 - 0.2 * 0.5 = 0.3. From 5995 units on it stays at 0.2.
    sound->m_occlusionTarget =
        occluded ? SND_OCCLUSION_LEVEL - SND_OCCLUSION_DISTANCE_LOSS * std::min(distanceSq / SND_OCCLUSION_FAR_SQ, 1.0f)
                 : 1;
}

} // namespace

// Occlusion 0 reads back as level 1 in EnvUpdateBuffer, which is a sound with nothing in its way.
constexpr SndBufferEnvironment ISnd::kDefaultBufferEnvironment = {0, 0, 0, 0, 0, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1};

void SndEnvironmentClamp(SndEnvironment* environment) {
    for (const Field& field : kFields)
        ClampField(environment, field.integer, field.min, field.max, field.offset);
}

// The seventh field stays as it is.
void SndBufferEnvironmentClamp(SndBufferEnvironment* environment) {
    for (const BufferField& field : kBufferFields)
        ClampField(environment, field.integer, field.min, field.max, field.offset);
}

// Presets are appended in section order, and that position is the index a script's choice refers
// to, so reordering the file changes which preset a script gets. Values are stored as read;
// EnvBlend clamps only the sum. Answers false without a path, when the file fails to load, or when
// there are no presets. The reverb fader is reset in each of these cases too.
bool SndLoadEnvironments(const char16_t* path) {
    EnvState& env = s_snd.env;
    FaderSetNow(&env.reverb, 1);
    if (!path) return false;
    HProfile profile = ProfileCreate();
    if (!ProfileLoadFile(profile, path)) {
        char16_t* shown = FileDisplayName(path);
        LogMsg(LOG_TYPE_ERROR, u"Sound: Failed to load eax init file %s", shown);
        MemFree(shown);
        HandleClose(profile);
        return false;
    }
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections)) {
        SndEnvironment* environment = env.environments.Push();
        // A copy because IntAt and FloatAt take a record they may write to, which the constant is
        // not. Its fields are the fallback values of the reads below.
        SndEnvironment preset = kDefaultEnvironment;
        for (const Field& field : kFields) {
            if (field.integer)
                IntAt(environment, field.offset) =
                    ProfileGetInt(profile, section, field.key, IntAt(&preset, field.offset), field.index);
            else
                FloatAt(environment, field.offset) =
                    ProfileGetFloat(profile, section, field.key, FloatAt(&preset, field.offset), field.index);
        }
    }
    HandleClose(sections);
    HandleClose(profile);
    return env.environments.Count() != 0;
}

void SndSetMap(ISndMap* map) {
    s_map.Set(map);
}

// Without EAX the room is silent.
void ISnd::EnvApply() {
    SndEnvironment& current = s_snd.env.current;
    current = kDefaultEnvironment;
    if (!s_snd.eaxEnabled) {
        current.roomEffect = SND_SILENCE;
        current.roomEffectHF = 0;
        current.roomEffectLF = 0;
    }
    SndGetDevice()->SetEnvironment(&current);
}

// The presets that the first environment sounds chose, each weighted by its sound's volume, added over the
// minimum record: two at full volume may drive a field up to its maximum. A sound whose script names no loaded
// preset adds nothing.
void ISnd::EnvBlend() {
    EnvState& env = s_snd.env;
    // With nothing to blend the last environment stays in force.
    if (!env.environments.Count() || !env.sounds.Head()) return;
    constexpr unsigned FIELDS = sizeof kFields / sizeof kFields[0];
    double values[FIELDS];
    // The sums are kept unclamped in doubles until all the sounds are added, so the order of the
    // sounds does not decide where a limit cuts in.
    for (unsigned i = 0; i < FIELDS; ++i)
        values[i] = kFields[i].min;
    unsigned blended = 0;
    for (CSoundImp* sound = env.sounds.Head(); sound && blended < SND_ENVIRONMENT_BLEND;
         sound = env.sounds.Next(sound), ++blended) {
        unsigned index = ScriptGetEnvironment(sound->m_context);
        // The skipped sound still uses up one of the four places, because the loop's increment
        // runs.
        if (index >= env.environments.Count()) continue;
        SndEnvironment& preset = env.environments[index];
        // Hundredths of a decibel to a linear factor: 0 gives 1, -600 about 0.5 and -2000 gives
        // 0.1. Only the caller's own volume counts here, not the category's or the type's.
        float weight = std::pow(10.0f, (float)sound->m_info.soundVolume / 2000);
        for (unsigned i = 0; i < FIELDS; ++i) {
            const Field& field = kFields[i];
            // A RoomEffect of -1000 lies 9000 above its minimum. At weight 0.5 it adds 4500,
            // giving -5500; two such presets at full volume reach 8000, which the clamp below cuts
            // to 0.
            if (field.integer)
                values[i] += std::trunc(weight * ((double)IntAt(&preset, field.offset) - field.min));
            else
                values[i] += weight * (FloatAt(&preset, field.offset) - field.min);
        }
    }
    SndEnvironment result;
    for (unsigned i = 0; i < FIELDS; ++i) {
        const Field& field = kFields[i];
        double value = std::clamp(values[i], (double)field.min, (double)field.max);
        if (field.integer)
            IntAt(&result, field.offset) = (int)value;
        else
            FloatAt(&result, field.offset) = (float)value;
    }
    // An unchanged blend costs no device call.
    if (!memcmp(&result, &env.current, sizeof result)) return;
    env.current = result;
    // Without EAX the blend is only remembered, so it does not overwrite the silent room that
    // EnvApply sends.
    if (s_snd.eaxEnabled) SndGetDevice()->SetEnvironment(&env.current);
}

// The category's reverb send (none without EAX) and an occlusion that eases toward what the last line-of-sight
// test found, capped by the reverb fader.
void ISnd::EnvUpdateBuffer(CSoundImp* sound) {
    EnvState& env = s_snd.env;
    SndBufferEnvironment& record = sound->m_environment;
    record.room = record.roomHF = s_snd.eaxEnabled ? sound->m_category->effects : SND_SILENCE;
    // The level reached last time is recovered from the record itself: -796 gives about 0.4. The
    // record holds the value after the fader's cap, so easing goes on from the capped level.
    float level = std::pow(10.0f, (float)record.occlusion / 2000);
    float nowSec = (float)s_snd.nowMs / 1000;
    // Read before the test, which sets the time and would hide that this is the first one.
    bool untested = sound->m_nextTestSec == 0;
    if (nowSec > sound->m_nextTestSec) TestOcclusion(sound, nowSec, untested);
    float target = sound->m_occlusionTarget;
    if (untested) {
        // A sound not yet tested takes its target at once, so one that starts behind a wall does
        // not begin open and then fade.
        level = target;
    } else {
        float step = SND_OCCLUSION_RATE * (float)SndGetFrameMs() / 1000;
        // A 20 ms frame moves the level by at most 0.01, so going from 1 to 0.4 takes about 1.2
        // seconds.
        level = std::clamp(target, level - step, level + step);
    }
    // The lower value is the stronger occlusion, so the fader can only muffle a sound further.
    record.occlusion = std::min(SndVolumeToHundredthsDb(std::clamp(level, 0.0f, 1.0f)), env.reverb.current);
    SndBufferEnvironmentClamp(&record);
    SndGetDevice()->SetSoundEnvironment(sound->m_buffer, &record);
}

// The fader steps before the loop so that every buffer in the pass gets the same cap, and the test
// count restarts here. Scripted and virtual sounds hold no buffer and are passed over.
void ISnd::EnvRefreshBuffers() {
    EnvState& env = s_snd.env;
    SoundState& sounds = s_snd.sounds;
    if (env.reverb.active) FaderStep(&env.reverb);
    env.testsThisFrame = 0;
    for (unsigned i = 0; i < sounds.active.Count(); ++i) {
        CSoundImp* sound = sounds.active.At(i);
        if (sound->m_buffer && (sound->m_info.flags & SND_FLAG_3D)) EnvUpdateBuffer(sound);
    }
}

// Indices that scripts still hold then match no preset.
void ISnd::EnvFree() {
    s_snd.env.environments.Free();
}
