// EAX through DirectSound property sets: probing the best level on a test sample, shutting it down, and the
// listener reverb records the output's reverb setting writes.
#include <cstring>

#include "SmeCodec.h"
#include "SmeOutput.h"
#include "SmeOutputDSound.h"
#include "SmeReverb.h"
#include "SmeSystem.h"

const DsGuid SME_EAX4_CONTEXT = {0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}};
const DsGuid SME_EAX4_SLOT0 = {0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}};
const DsGuid SME_EAX4_SLOT1 = {0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}};
const DsGuid SME_EAX4_SOURCE = {0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}};
const DsGuid SME_EAX3_BUFFER = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const DsGuid SME_EAX2_BUFFER = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};

namespace {

const DsGuid EAX4_CORE = {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}};
const DsGuid EAX4_SESSION = {0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}};
const DsGuid EAX4_REVERB_EFFECT = {0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDF}};
const DsGuid EAX3_LISTENER = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
const DsGuid EAX2_LISTENER = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};

constexpr int32_t ROOM_OFF = -10000;
constexpr uint32_t TEST_SAMPLE_MODE = 0x20010;
// The assert pins the record at 124 bytes, because the code below picks values by word index. A
// field added, dropped or moved in the struct shifts those indexes, and a move alone leaves the
// size unchanged and passes the assert.
constexpr int REVERB_WORDS = 31;
static_assert(sizeof(SmeReverbProperties) == REVERB_WORDS * 4, "the reverb record is read by 32-bit word");

// Each effect slot gets its reverb effect once per process.
bool g_slotLoaded[2];

// Both low support bits are needed, get and set. A property that can only be read answers 1 and
// counts as unsupported, as does a failed query.
bool Supports(DsPropertySet* set, const DsGuid& guid, uint32_t id) {
    uint32_t support = 0;
    return !DsFailed(set->QuerySupport(guid, id, &support)) && (support & 0x3) == 0x3;
}

bool Write(DsPropertySet* set, const DsGuid& guid, uint32_t id, int32_t value) {
    return !DsFailed(set->Set(guid, id, &value, sizeof(value)));
}

// EAX 4 is all or nothing: one missing property rejects the level. The closing write is part of
// the test too, so a driver that answers the queries but refuses the write drops to the EAX 3
// probe.
bool ProbeEax4(DsPropertySet* set) {
    const struct {
        const DsGuid* guid;
        uint32_t id;
    } needed[] = {{&EAX4_CORE, 1},
                  {&SME_EAX4_CONTEXT, 0x10001},
                  {&EAX4_SESSION, 0x10001},
                  {&SME_EAX4_SLOT0, 0x10001},
                  {&SME_EAX4_SLOT1, 0x10001},
                  {&SME_EAX4_SOURCE, 1}};
    for (const auto& property : needed)
        if (!Supports(set, *property.guid, property.id)) return false;
    return Write(set, SME_EAX4_CONTEXT, 5, ROOM_OFF);
}

// The properties in order until the first that fails; each supported one sets its bit.
uint32_t ProbeMask(DsPropertySet* set, const DsGuid& guid, const uint32_t* ids, int count) {
    uint32_t mask = 0;
    // Stopping at the first failure leaves later bits clear even where the driver has those
    // properties. With the EAX 2 order 0, 1, 11, 12, a failure at 12 gives 0x803. Zero means that
    // the very first id failed.
    for (int i = 0; i < count && Supports(set, guid, ids[i]); ++i)
        mask |= 1u << ids[i];
    return mask;
}

// The property set came from the sample's buffer, so it goes first. Clearing both pointers makes a
// second call do nothing.
void ReleaseProbe(SmeDSoundFields* fields) {
    if (fields->eaxSet) fields->eaxSet->Release();
    fields->eaxSet = nullptr;
    if (fields->eaxSample) fields->eaxSample->ReleaseSelf(true);
    fields->eaxSample = nullptr;
}

void Words(const SmeReverbProperties* properties, uint32_t* words) {
    std::memcpy(words, properties, sizeof(*properties));
}

// The word is judged as a signed integer, so -1 (0xFFFFFFFF) becomes 0.
uint32_t ClampedAtZero(uint32_t word) {
    return (int32_t)word < 0 ? 0 : word;
}

// The 28-word record of EAX 3 and EAX 4.
void Record28(const uint32_t* words, uint32_t* out) {
    // Words 2 to 27 move down one place to 1 to 26. Words 0, 28 and 29 are left out, and only the
    // low byte of word 30 is kept, so 0x13F would go out as 0x3F.
    out[0] = ClampedAtZero(words[1]);
    for (int i = 2; i <= 27; ++i)
        out[i - 1] = words[i];
    out[27] = words[30] & 0xFF;
}

SmeResult LoadReverbEffect(DsPropertySet* set, const DsGuid& slot, int index) {
    if (g_slotLoaded[index]) return SME_OK;
    // 16 bytes of effect GUID and three 32-bit words fill the 28 bytes exactly.
    uint8_t load[28] = {};
    std::memcpy(load, &EAX4_REVERB_EFFECT, 16);
    const uint32_t tail[3] = {0, 1, 1};
    std::memcpy(load + 16, tail, sizeof(tail));
    // A refused load is not yet an error: if the slot reports that it already holds the reverb
    // effect, that counts as loaded.
    if (DsFailed(set->Set(slot, 0x10001, load, sizeof(load)))) {
        DsGuid loaded = {};
        uint32_t got = 0;
        if (DsFailed(set->Get(slot, 0x10002, &loaded, sizeof(loaded), &got)) ||
            !DsGuidEqual(loaded, EAX4_REVERB_EFFECT))
            return SME_ERR_REVERB_INSTANCE;
    }
    // Set only after success, so a failed load is tried again on the next call.
    g_slotLoaded[index] = true;
    return SME_OK;
}

} // namespace

// Levels are tried from the highest down, and the first match wins. On success the test sample and
// its property set stay alive, since later listener writes go through them; every failure after
// the sample is made releases both.
SmeResult SmeDSoundEaxProbe(SmeOutputState* state) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    SmeWaveFormat wave = {};
    wave.format = SME_SOUND_FORMAT_PCM16;
    wave.channels = 1;
    wave.frequency = 44100;
    // The length must not be zero, or no buffer would be made and the query below would go through
    // a null pointer.
    wave.lengthSamples = 1024;
    SmeSample* sample = nullptr;
    if (SmeDSoundCreateSample(state, TEST_SAMPLE_MODE, &wave, &sample) != SME_OK) return SME_ERR_UNSUPPORTED_CALL;
    fields->eaxSample = static_cast<SmeDSoundSample*>(sample);
    if (DsFailed(fields->eaxSample->buffer->QueryInterface(DS_IID_PROPERTY_SET, (void**)&fields->eaxSet))) {
        fields->eaxSet = nullptr;
        ReleaseProbe(fields);
        return SME_ERR_UNSUPPORTED_CALL;
    }
    static const uint32_t EAX3_IDS[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                        13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
    static const uint32_t EAX2_IDS[] = {0, 1, 11, 12, 13, 2, 3, 5, 6, 7, 8, 9, 10, 14, 4, 15};
    if (ProbeEax4(fields->eaxSet)) {
        fields->eaxLevel = SME_EAX_4;
        return SME_OK;
    }
    fields->eaxMask = ProbeMask(fields->eaxSet, EAX3_LISTENER, EAX3_IDS, 26);
    if (fields->eaxMask) {
        // A nonzero mask is enough for the level, but the probe may have stopped before id 5, so
        // this write needs its own check.
        if (fields->eaxMask & (1u << 5)) Write(fields->eaxSet, EAX3_LISTENER, 5, ROOM_OFF);
        fields->eaxLevel = SME_EAX_3;
        return SME_OK;
    }
    // This replaces the EAX 3 mask, so the bits can only be read together with eaxLevel.
    fields->eaxMask = ProbeMask(fields->eaxSet, EAX2_LISTENER, EAX2_IDS, 16);
    if (fields->eaxMask) {
        if (fields->eaxMask & (1u << 2)) Write(fields->eaxSet, EAX2_LISTENER, 2, ROOM_OFF);
        fields->eaxLevel = SME_EAX_2;
        return SME_OK;
    }
    ReleaseProbe(fields);
    return SME_ERR_UNSUPPORTED_CALL;
}

void SmeDSoundEaxShutdown(SmeDSoundFields* fields) {
    if (fields->eaxSet) {
        switch (fields->eaxLevel) {
        case SME_EAX_4:
            Write(fields->eaxSet, SME_EAX4_SLOT0, 1, 0);
            Write(fields->eaxSet, SME_EAX4_SLOT1, 1, 0);
            break;
        case SME_EAX_3:
            if (fields->eaxMask & (1u << 5)) Write(fields->eaxSet, EAX3_LISTENER, 5, ROOM_OFF);
            break;
        case SME_EAX_2:
            if (fields->eaxMask & (1u << 2)) Write(fields->eaxSet, EAX2_LISTENER, 2, ROOM_OFF);
            break;
        default: break;
        }
    }
    // Comes after the writes above, which still need the property set.
    ReleaseProbe(fields);
    fields->eaxMask = 0;
}

SmeResult SmeDSoundSetReverbProperties(SmeOutputState* state, const SmeReverbProperties* properties) {
    if (!properties) return SME_ERR_INVALID_PARAM;
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    // Without EAX the setting is accepted and ignored, so callers need not check the level first.
    if (fields->eaxLevel == SME_EAX_NONE) return SME_OK;
    DsPropertySet* set = fields->eaxSet;
    if (!set) return SME_ERR_UNSUPPORTED_CALL;
    uint32_t words[REVERB_WORDS];
    Words(properties, words);
    if (fields->eaxLevel == SME_EAX_2) {
        // Source word for each of the first nine record places: place 2, for example, takes word
        // 27. The five lines after the loop fill places 9 to 13.
        static const int ORDER[] = {4, 5, 27, 7, 8, 10, 11, 15, 16};
        uint32_t record[14];
        for (int i = 0; i < 9; ++i)
            record[i] = words[ORDER[i]];
        record[9] = ClampedAtZero(words[1]);
        record[10] = words[2];
        record[11] = words[3];
        record[12] = words[24];
        record[13] = words[30] & 0xFF;
        return DsFailed(set->Set(EAX2_LISTENER, 1, record, sizeof(record))) ? SME_ERR_INVALID_PARAM : SME_OK;
    }
    uint32_t record[28];
    Record28(words, record);
    if (fields->eaxLevel == SME_EAX_3)
        return DsFailed(set->Set(EAX3_LISTENER, 1, record, sizeof(record))) ? SME_ERR_INVALID_PARAM : SME_OK;
    // Only EAX 4 looks at the instance; the older levels have a single listener and have returned
    // by now.
    const DsGuid* target = nullptr;
    switch (properties->instance) {
    case 0: target = &SME_EAX4_CONTEXT; break;
    case 1: target = &SME_EAX4_SLOT0; break;
    case 2: target = &SME_EAX4_SLOT1; break;
    default: return SME_ERR_INVALID_PARAM;
    }
    if (properties->instance > 0) {
        // Instances 1 and 2 map to flags 0 and 1. The slot must hold the reverb effect before it
        // is sent reverb parameters, so a failed load ends the call without writing the record.
        SmeResult result = LoadReverbEffect(set, *target, properties->instance - 1);
        if (result != SME_OK) return result;
    }
    return DsFailed(set->Set(*target, 1, record, sizeof(record))) ? SME_ERR_INVALID_PARAM : SME_OK;
}
