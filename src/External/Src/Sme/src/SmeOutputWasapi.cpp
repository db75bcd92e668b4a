#include "SmeOutputWasapi.h"

#include <cstdio>
#include <cstdlib>

#include "SmeAudio.h"
#include "SmeSound.h"
#include "SmeString.h"
#include "SmeSystem.h"
#include "SmeTimerOutput.h"

namespace {

constexpr int MAX_DRIVERS = 32;
constexpr uint32_t INIT_EXCLUSIVE = 0x100;

struct WasapiDriver {
    char name[128];
    char id[64];
    char device[96];
};

struct WasapiFields {
    SmeTimerOutput timer;
    bool initialised;
    bool exclusive;
    int playbackCount;
    WasapiDriver playback[MAX_DRIVERS];
    int captureCount;
    WasapiDriver capture[MAX_DRIVERS];
    SmeAudioStream* stream;
    uint32_t bufferFrames;
    uint32_t frameBytes;
};

WasapiFields* Fields(SmeOutputState* state) {
    return SmeOutputFields<WasapiFields>(state);
}

void SetDriver(WasapiDriver* driver, const SmeAudioEndpoint& endpoint) {
    *driver = {};
    SmeStrCopyN(driver->name, endpoint.name, sizeof driver->name - 1);
    SmeStrCopyN(driver->device, endpoint.device, sizeof driver->device - 1);
    SmeWasapiEndpointId(endpoint.device, driver->id, (int)sizeof driver->id);
}

// Defaults first; another endpoint joins a list only when its name differs from that list's default.
SmeResult Enumerate(SmeOutputState* state) {
    SmeOutput* output = state->output;
    WasapiFields* fields = Fields(state);
    if (output->driversEnumerated) return SME_OK;
    fields->playbackCount = 0;
    fields->captureCount = 0;
    SmeAudioEndpoint endpoint;
    if (SmeAudioDefaultEndpoint(SME_AUDIO_RENDER, &endpoint))
        SetDriver(&fields->playback[fields->playbackCount++], endpoint);
    if (SmeAudioDefaultEndpoint(SME_AUDIO_CAPTURE, &endpoint))
        SetDriver(&fields->capture[fields->captureCount++], endpoint);
    SmeAudioEndpoint endpoints[MAX_DRIVERS * 2];
    const int count = SmeAudioListEndpoints(endpoints, MAX_DRIVERS * 2);
    for (int i = 0; i < count; ++i) {
        const SmeAudioEndpoint& e = endpoints[i];
        if ((e.flows & SME_AUDIO_RENDER) && fields->playbackCount < MAX_DRIVERS &&
            (fields->playbackCount == 0 || SmeStrCompare(e.name, fields->playback[0].name) != 0))
            SetDriver(&fields->playback[fields->playbackCount++], e);
        if ((e.flows & SME_AUDIO_CAPTURE) && fields->captureCount < MAX_DRIVERS &&
            (fields->captureCount == 0 || SmeStrCompare(e.name, fields->capture[0].name) != 0))
            SetDriver(&fields->capture[fields->captureCount++], e);
    }
    output->driversEnumerated = true;
    output->recordDriversEnumerated = true;
    return SME_OK;
}

int SpeakerModeOf(int channels) {
    switch (channels) {
    case 1: return SME_SPEAKERMODE_MONO;
    case 2: return SME_SPEAKERMODE_STEREO;
    case 4: return SME_SPEAKERMODE_QUAD;
    case 6: return SME_SPEAKERMODE_5POINT1;
    case 8: return SME_SPEAKERMODE_7POINT1;
    default: return -1;
    }
}

SmeResult GetNumDrivers(SmeOutputState* state, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    *count = Fields(state)->playbackCount;
    return SME_OK;
}

SmeResult GetDriverInfo(SmeOutputState* state, int driver, char* name, int capacity, SmeGuid* guid) {
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    WasapiFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->playbackCount) return SME_ERR_INVALID_PARAM;
    if (name && capacity > 0) {
        for (int i = 0; i < capacity; ++i)
            name[i] = 0;
        SmeStrCopyN(name, fields->playback[driver].name, (size_t)capacity - 1);
    }
    if (guid) SmeWasapiEndpointGuid(fields->playback[driver].id, guid);
    return SME_OK;
}

SmeResult RecordGetNumDrivers(SmeOutputState* state, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    *count = Fields(state)->captureCount;
    return SME_OK;
}

SmeResult RecordGetDriverInfo(SmeOutputState* state, int driver, char* name, int capacity, SmeGuid* guid) {
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    WasapiFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->captureCount) return SME_ERR_INVALID_PARAM;
    if (name && capacity > 0) {
        for (int i = 0; i < capacity; ++i)
            name[i] = 0;
        SmeStrCopyN(name, fields->capture[driver].name, (size_t)capacity - 1);
    }
    if (guid) SmeWasapiEndpointGuid(fields->capture[driver].id, guid);
    return SME_OK;
}

SmeResult GetDriverCapsEx(SmeOutputState* state, int driver, uint32_t* caps, int* minRate, int* maxRate,
                          int* speakerMode) {
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    WasapiFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->playbackCount) return SME_ERR_OUTPUT_INIT;
    SmeAudioFormat mix = {};
    if (SmeAudioMixFormat(fields->playback[driver].device, SME_AUDIO_RENDER, &mix) != SME_AUDIO_OK)
        return SME_ERR_OUTPUT_INIT;
    if (speakerMode) {
        const int mode = mix.channels == 4   ? SME_SPEAKERMODE_QUAD
                         : mix.channels == 6 ? SME_SPEAKERMODE_5POINT1
                         : mix.channels == 8 ? SME_SPEAKERMODE_7POINT1
                                             : SME_SPEAKERMODE_STEREO;
        *speakerMode = mode;
    }
    if (minRate) *minRate = mix.rate;
    if (maxRate) *maxRate = mix.rate;
    if (caps) *caps = mix.channels > 2 ? SME_CAPS_ALL_FORMATS : 0xF8;
    return SME_OK;
}

SmeResult GetHandle(SmeOutputState* state, void** handle) {
    if (!handle) return SME_ERR_INVALID_PARAM;
    *handle = Fields(state)->stream;
    return SME_OK;
}

SmeResult Close(SmeOutputState* state);

SmeResult InitEx(SmeOutputState* state, int driver, uint32_t flags, int* rate, int, int* format, int* speakerMode,
                 uint32_t blockLength, int blockCount, void*, void*, void*) {
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    WasapiFields* fields = Fields(state);
    if (fields->playbackCount == 0) return SME_ERR_OUTPUT_INIT;
    if (driver < 0 || driver >= fields->playbackCount) driver = 0;
    fields->exclusive = (flags & INIT_EXCLUSIVE) != 0;
    const char* device = fields->playback[driver].device;
    SmeAudioFormat mix = {};
    if (SmeAudioMixFormat(device, SME_AUDIO_RENDER, &mix) != SME_AUDIO_OK) return SME_ERR_OUTPUT_INIT;
    uint64_t sampleBytes = 0;
    if (SmeSoundSamplesToBytes(1, *format, 1, &sampleBytes) != SME_OK || sampleBytes == 0) return SME_ERR_UNSUPPORTED;
    if (*speakerMode != SME_SPEAKERMODE_RAW && SpeakerModeOf(mix.channels) >= 0)
        *speakerMode = SpeakerModeOf(mix.channels);

    SmeAudioFormat wanted = {*rate, mix.channels, (int)sampleBytes * 8, *format == SME_SOUND_FORMAT_PCMFLOAT};
    if (SmeAudioProbe(device, SME_AUDIO_RENDER, wanted) == SME_AUDIO_BAD_FORMAT) {
        wanted.rate = mix.rate;
        *rate = mix.rate;
    }
    const int64_t duration = SmeWasapiBufferDuration(blockLength, blockCount, wanted.rate);
    const int opened = SmeAudioOpen(device, SME_AUDIO_RENDER, wanted, &fields->stream);
    if (opened == SME_AUDIO_BAD_FORMAT) return SME_ERR_OUTPUT_FORMAT;
    if (opened != SME_AUDIO_OK) return SME_ERR_OUTPUT_INIT;
    fields->bufferFrames = (uint32_t)((duration * wanted.rate + 9999999) / 10000000);
    fields->frameBytes = (uint32_t)(sampleBytes * (uint64_t)mix.channels);
    if (SmeAudioQueue(fields->stream, fields->bufferFrames) != SME_OK) {
        Close(state);
        return SME_ERR_OUTPUT_INIT;
    }
    // The device starts one full buffer (of silence) ahead.
    if (!SmeAudioGetBuffer(fields->stream, fields->bufferFrames)) {
        Close(state);
        return SME_ERR_OUTPUT_INIT;
    }
    SmeAudioReleaseBuffer(fields->stream, fields->bufferFrames);
    fields->initialised = true;
    return SME_OK;
}

SmeResult Start(SmeOutputState* state) {
    WasapiFields* fields = Fields(state);
    if (!fields->stream) return SME_ERR_OUTPUT_DRIVERCALL;
    SmeResult result = SmeTimerOutputStart(&fields->timer, state->output);
    if (result != SME_OK) return result;
    return SmeAudioStart(fields->stream) == SME_OK ? SME_OK : SME_ERR_OUTPUT_DRIVERCALL;
}

SmeResult Stop(SmeOutputState* state) {
    WasapiFields* fields = Fields(state);
    if (!fields->initialised) return SME_OK;
    SmeTimerOutputStop(&fields->timer);
    if (fields->stream) SmeAudioStop(fields->stream, false);
    return SME_OK;
}

// Reported modulo the DSP ring that the timer pass counts blocks in, which need not be the device's buffer.
SmeResult GetPosition(SmeOutputState* state, uint64_t* frames) {
    if (!frames) return SME_ERR_INVALID_PARAM;
    WasapiFields* fields = Fields(state);
    if (!fields->stream) return SME_ERR_OUTPUT_DRIVERCALL;
    const SmeSystem* system = state->output->system;
    const uint32_t length = system->blockLength;
    const uint32_t blocks = system->bufferLength / length;
    const uint64_t reported = SmeAudioPlayed(fields->stream) % ((uint64_t)length * blocks);
    *frames = reported;
    // After an underrun filling resumes one block after the play block.
    if (SmeAudioPadding(fields->stream) == 0)
        fields->timer.writeCursor = (uint32_t)((reported / length % blocks + 1) % blocks);
    return SME_OK;
}

SmeResult Lock(SmeOutputState* state, uint32_t, uint32_t length, void** first, void** second, uint32_t* firstLength,
               uint32_t* secondLength) {
    if (!first || !second || !firstLength || !secondLength) return SME_ERR_INVALID_PARAM;
    WasapiFields* fields = Fields(state);
    *first = *second = nullptr;
    *firstLength = *secondLength = 0;
    if (!fields->stream || !fields->frameBytes) return SME_ERR_OUTPUT_DRIVERCALL;
    const uint32_t frames = length / fields->frameBytes;
    const uint32_t padding = SmeAudioPadding(fields->stream);
    if (frames < fields->bufferFrames - padding) {
        *first = SmeAudioGetBuffer(fields->stream, frames);
        if (!*first) return SME_ERR_OUTPUT_DRIVERCALL;
        *firstLength = length;
    }
    return SME_OK;
}

SmeResult Unlock(SmeOutputState* state, void*, void*, uint32_t firstLength, uint32_t) {
    WasapiFields* fields = Fields(state);
    if (!fields->stream || !fields->frameBytes) return SME_ERR_OUTPUT_DRIVERCALL;
    if (firstLength) SmeAudioReleaseBuffer(fields->stream, firstLength / fields->frameBytes);
    return SME_OK;
}

SmeResult Close(SmeOutputState* state) {
    WasapiFields* fields = Fields(state);
    SmeAudioClose(fields->stream);
    fields->stream = nullptr;
    fields->bufferFrames = 0;
    fields->playbackCount = 0;
    fields->captureCount = 0;
    fields->initialised = false;
    state->output->driversEnumerated = false;
    state->output->recordDriversEnumerated = false;
    return SME_OK;
}

SmeOutputDesc Description() {
    SmeOutputDesc desc = {};
    desc.name = "SME WASAPI Output";
    desc.version = 0x10100;
    desc.polling = 0;
    desc.getNumDrivers = GetNumDrivers;
    desc.close = Close;
    desc.getHandle = GetHandle;
    desc.getPosition = GetPosition;
    desc.lock = Lock;
    desc.unlock = Unlock;
    desc.type = SME_OUTPUT_WASAPI;
    desc.objectSize = SmeOutputFieldsOffset(false) + sizeof(WasapiFields);
    desc.getDriverInfo = GetDriverInfo;
    desc.getDriverCapsEx = GetDriverCapsEx;
    desc.initEx = InitEx;
    desc.start = Start;
    desc.stop = Stop;
    desc.recordGetNumDrivers = RecordGetNumDrivers;
    desc.recordGetDriverInfo = RecordGetDriverInfo;
    return desc;
}

uint32_t HexField(const char* text, int from, int count) {
    char digits[9] = {};
    for (int i = 0; i < count && i < 8; ++i)
        digits[i] = text[from + i];
    return (uint32_t)strtoul(digits, nullptr, 16);
}

uint64_t Fnv1a(const char* text, uint64_t hash) {
    for (; *text; ++text)
        hash = (hash ^ (unsigned char)*text) * 0x100000001B3ull;
    return hash;
}

} // namespace

const SmeOutputDesc* SmeWasapiOutputDescription() {
    static const SmeOutputDesc desc = Description();
    return &desc;
}

SmeTimerOutput* SmeWasapiTimer(SmeOutput* output) {
    return &Fields(&output->state)->timer;
}

int64_t SmeWasapiBufferDuration(uint32_t blockLength, int blockCount, int rate) {
    if (rate <= 0) return 0;
    return (int64_t)blockLength * blockCount * 10000000 / rate;
}

void SmeWasapiEndpointId(const char* device, char* id, int capacity) {
    const uint64_t high = Fnv1a(device, 0xCBF29CE484222325ull);
    const uint64_t low = Fnv1a(device, high ^ 0x9E3779B97F4A7C15ull);
    snprintf(id, (size_t)capacity, "{0.0.0.00000000}.{%08x-%04x-%04x-%04x-%012llx}", (unsigned)(high >> 32),
             (unsigned)(high >> 16 & 0xFFFF), (unsigned)(high & 0xFFFF), (unsigned)(low >> 48),
             (unsigned long long)(low & 0xFFFFFFFFFFFFull));
}

void SmeWasapiEndpointGuid(const char* id, SmeGuid* guid) {
    *guid = {};
    if (SmeStrLen(id) < 55) return;
    guid->data1 = HexField(id, 18, 8);
    guid->data2 = (uint16_t)HexField(id, 27, 4);
    guid->data3 = (uint16_t)HexField(id, 32, 4);
    static const int BYTES[8] = {37, 39, 42, 44, 46, 48, 50, 52};
    for (int i = 0; i < 8; ++i)
        guid->data4[i] = (uint8_t)HexField(id, BYTES[i], 2);
}
