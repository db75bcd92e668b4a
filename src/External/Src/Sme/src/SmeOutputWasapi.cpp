/*
 * Drives sound playback and capture through the platform audio streams and offers both to the
 * engine as a table of functions. Enumerate caches the endpoint lists that the driver queries,
 * InitEx and RecordStart index into, and Close drops that cache. For playback, InitEx opens and
 * prefills a stream, Start and Stop run it with a timer, and Lock and Unlock hand out its buffer.
 * For capture, RecordStart sets up a ring that a second timer's CaptureTick fills and RecordLock
 * exposes. Both sides keep their state in one WasapiFields, where a null stream means closed.
 */
#include "SmeOutputWasapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SmeAudio.h"
#include "SmeMemory.h"
#include "SmeSound.h"
#include "SmeString.h"
#include "SmeSystem.h"
#include "SmeTimerOutput.h"

namespace {

// Bounds the playback and capture lists separately; Enumerate asks for twice as many endpoints
// because one listing covers both directions.
constexpr int MAX_DRIVERS = 32;
constexpr uint32_t INIT_EXCLUSIVE = 0x100;
constexpr int64_t CAPTURE_BUFFER_100NS = 5000000; // half a second
constexpr int64_t DEVICE_PERIOD_100NS = 100000;   // the period the device service moves frames in, 10 ms

// The device string is what opens the endpoint; the id is GUID-shaped text hashed from it, which
// SmeWasapiEndpointGuid can parse back.
struct WasapiDriver {
    char name[128];
    char id[64];
    char device[96];
};

// Must start out zeroed: InitEx tests captureLock, and RecordStart calls RecordStop, which tests
// captureStream, before either has been set here.
struct WasapiFields {
    SmeTimerOutput timer;
    // Set as the last step of InitEx, so Stop does nothing after an attempt that failed part way.
    bool initialised;
    bool exclusive;
    int playbackCount;
    WasapiDriver playback[MAX_DRIVERS];
    int captureCount;
    WasapiDriver capture[MAX_DRIVERS];
    SmeAudioStream* stream;
    uint32_t bufferFrames;
    // Bytes of one device frame, sample size times the mix format's channels; Lock and Unlock use
    // it to turn byte lengths into frames.
    uint32_t frameBytes;
    // Capture.
    SmeAudioStream* captureStream;
    unsigned char* captureRing; // engine memory, frames of the sound's channels
    // Size of a frame as stored in the ring. With monoFromStereo the device's frame is twice this.
    uint32_t captureFrameBytes;
    bool monoFromStereo;   // the device gives stereo frames of which the first channel is kept
    uint32_t captureWrite; // frames; moved by the capture tick under the capture lock
    uint32_t captureRingLength;
    float capturePeriodMs;
    SmeOsTimer* captureTimer;
    SmeCriticalSection* captureLock; // serialises capture ticks with the capture's stop
    // Cleared by each RecordStart, because the tuning is done from inside a tick, on the thread
    // the timer runs it on.
    bool captureThreadTuned;
};

WasapiFields* Fields(SmeOutputState* state) {
    return SmeOutputFields<WasapiFields>(state);
}

// Clearing the entry and copying at most size - 1 characters keeps the strings terminated. The id
// is hashed from the endpoint's full device string, not from the copy, which may be cut short.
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
    // The lists, and so the driver indices callers hold, stay fixed until Close clears this flag.
    if (output->driversEnumerated) return SME_OK;
    fields->playbackCount = 0;
    fields->captureCount = 0;
    SmeAudioEndpoint endpoint;
    // With a default endpoint present, index 0 is that default, which InitEx relies on when it
    // falls back to driver 0.
    if (SmeAudioDefaultEndpoint(SME_AUDIO_RENDER, &endpoint))
        SetDriver(&fields->playback[fields->playbackCount++], endpoint);
    if (SmeAudioDefaultEndpoint(SME_AUDIO_CAPTURE, &endpoint))
        SetDriver(&fields->capture[fields->captureCount++], endpoint);
    SmeAudioEndpoint endpoints[MAX_DRIVERS * 2];
    const int count = SmeAudioListEndpoints(endpoints, MAX_DRIVERS * 2);
    for (int i = 0; i < count; ++i) {
        const SmeAudioEndpoint& e = endpoints[i];
        // Without a default the first listed endpoint takes index 0 and later ones are compared
        // with it. Two non-default endpoints that share a name are both kept.
        if ((e.flows & SME_AUDIO_RENDER) && fields->playbackCount < MAX_DRIVERS &&
            (fields->playbackCount == 0 || SmeStrCompare(e.name, fields->playback[0].name) != 0))
            SetDriver(&fields->playback[fields->playbackCount++], e);
        // Tested apart from the playback case, so an endpoint that flows both ways enters both
        // lists.
        if ((e.flows & SME_AUDIO_CAPTURE) && fields->captureCount < MAX_DRIVERS &&
            (fields->captureCount == 0 || SmeStrCompare(e.name, fields->capture[0].name) != 0))
            SetDriver(&fields->capture[fields->captureCount++], e);
    }
    output->driversEnumerated = true;
    output->recordDriversEnumerated = true;
    return SME_OK;
}

// Gives -1 for a channel count with no matching mode, such as 3; InitEx then leaves the caller's
// mode as it was.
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
        // The whole buffer is zeroed first, so the name ends in a zero even when it fills all
        // capacity - 1 characters.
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
    // A bad index is reported here as an output failure, whereas GetDriverInfo calls it an invalid
    // parameter.
    if (driver < 0 || driver >= fields->playbackCount) return SME_ERR_OUTPUT_INIT;
    SmeAudioFormat mix = {};
    if (SmeAudioMixFormat(fields->playback[driver].device, SME_AUDIO_RENDER, &mix) != SME_AUDIO_OK)
        return SME_ERR_OUTPUT_INIT;
    if (speakerMode) {
        // Channel counts other than 4, 6 and 8, mono included, are reported as stereo.
        const int mode = mix.channels == 4   ? SME_SPEAKERMODE_QUAD
                         : mix.channels == 6 ? SME_SPEAKERMODE_5POINT1
                         : mix.channels == 8 ? SME_SPEAKERMODE_7POINT1
                                             : SME_SPEAKERMODE_STEREO;
        *speakerMode = mode;
    }
    // Both ends of the range are the rate of the device's mix format, so a single rate is
    // advertised.
    if (minRate) *minRate = mix.rate;
    if (maxRate) *maxRate = mix.rate;
    if (caps) *caps = mix.channels > 2 ? SME_CAPS_ALL_FORMATS : 0xF8;
    return SME_OK;
}

SmeResult RecordGetDriverCaps(SmeOutputState* state, int driver, uint32_t* caps, int* minRate, int* maxRate) {
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    WasapiFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->captureCount) return SME_ERR_OUTPUT_INIT;
    SmeAudioFormat mix = {};
    if (SmeAudioMixFormat(fields->capture[driver].device, SME_AUDIO_CAPTURE, &mix) != SME_AUDIO_OK)
        return SME_ERR_OUTPUT_INIT;
    if (minRate) *minRate = mix.rate;
    if (maxRate) *maxRate = mix.rate;
    if (caps) *caps = mix.channels > 2 ? SME_CAPS_ALL_FORMATS : 0xF8;
    return SME_OK;
}

// Succeeds with a null handle while no stream is open.
SmeResult GetHandle(SmeOutputState* state, void** handle) {
    if (!handle) return SME_ERR_INVALID_PARAM;
    *handle = Fields(state)->stream;
    return SME_OK;
}

// Declared early because InitEx uses it to undo a partly finished setup.
SmeResult Close(SmeOutputState* state);

// Rate and speaker mode are in-out: they come back as what the device was opened with. Failures
// after the stream is open go through Close, which also drops the endpoint lists, so the next call
// enumerates again.
SmeResult InitEx(SmeOutputState* state, int driver, uint32_t flags, int* rate, int, int* format, int* speakerMode,
                 uint32_t blockLength, int blockCount, void*, void*, void*) {
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    WasapiFields* fields = Fields(state);
    if (fields->playbackCount == 0) return SME_ERR_OUTPUT_INIT;
    // An index out of range falls back to the first driver instead of failing; RecordStart refuses
    // one.
    if (driver < 0 || driver >= fields->playbackCount) driver = 0;
    fields->exclusive = (flags & INIT_EXCLUSIVE) != 0;
    const char* device = fields->playback[driver].device;
    SmeAudioFormat mix = {};
    if (SmeAudioMixFormat(device, SME_AUDIO_RENDER, &mix) != SME_AUDIO_OK) return SME_ERR_OUTPUT_INIT;
    uint64_t sampleBytes = 0;
    // Asks for the size of one sample in one channel, which rejects formats that have no fixed
    // sample size in bytes.
    if (SmeSoundSamplesToBytes(1, *format, 1, &sampleBytes) != SME_OK || sampleBytes == 0) return SME_ERR_UNSUPPORTED;
    // The stream takes the device's channel count in any case; raw mode only keeps the caller's
    // speaker mode from being overwritten.
    if (*speakerMode != SME_SPEAKERMODE_RAW && SpeakerModeOf(mix.channels) >= 0)
        *speakerMode = SpeakerModeOf(mix.channels);

    SmeAudioFormat wanted = {*rate, mix.channels, (int)sampleBytes * 8, *format == SME_SOUND_FORMAT_PCMFLOAT};
    // Only the rate gives way to the device. If the sample format is what it refuses, SmeAudioOpen
    // reports that below as SME_ERR_OUTPUT_FORMAT.
    if (SmeAudioProbe(device, SME_AUDIO_RENDER, wanted) == SME_AUDIO_BAD_FORMAT) {
        wanted.rate = mix.rate;
        *rate = mix.rate;
    }
    const int64_t duration = SmeWasapiBufferDuration(blockLength, blockCount, wanted.rate);
    const int opened = SmeAudioOpen(device, SME_AUDIO_RENDER, wanted, &fields->stream);
    if (opened == SME_AUDIO_BAD_FORMAT) return SME_ERR_OUTPUT_FORMAT;
    if (opened != SME_AUDIO_OK) return SME_ERR_OUTPUT_INIT;
    // Rounding up makes good the fraction lost in the duration. Four blocks of 1024 at 48000 Hz
    // last 853333 units, which convert back to 4095.9984 frames and round up to 4096.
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
    // Recording can begin before playback is initialised, so the lock may already have been made
    // by RecordStart; both sides share it until Close.
    if (!fields->captureLock && SmeOsCriticalSectionCreate(&fields->captureLock, false) != SME_OK) {
        Close(state);
        return SME_ERR_OUTPUT_INIT;
    }
    fields->initialised = true;
    return SME_OK;
}

SmeResult Start(SmeOutputState* state) {
    WasapiFields* fields = Fields(state);
    if (!fields->stream) return SME_ERR_OUTPUT_DRIVERCALL;
    // The timer runs before the stream does; the silence queued by InitEx gives the device
    // something to play until blocks arrive.
    SmeResult result = SmeTimerOutputStart(&fields->timer, state->output);
    if (result != SME_OK) return result;
    return SmeAudioStart(fields->stream) == SME_OK ? SME_OK : SME_ERR_OUTPUT_DRIVERCALL;
}

// Leaves the stream open, so Start can follow again; Close is what releases it.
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
    // With blocks of 1024 and a ring of 4096 frames, 8000 frames played give position 3904, in
    // block 3. If the device has run dry, the write cursor then becomes (3 + 1) % 4 = 0.
    const uint64_t reported = SmeAudioPlayed(fields->stream) % ((uint64_t)length * blocks);
    *frames = reported;
    // After an underrun filling resumes one block after the play block.
    if (SmeAudioPadding(fields->stream) == 0)
        fields->timer.writeCursor = (uint32_t)((reported / length % blocks + 1) % blocks);
    return SME_OK;
}

// The offset is ignored because the device itself decides where the next frames go, and it gives
// one piece, so the second part stays empty. When there is too little room the call still succeeds
// with a null pointer and zero length, which the caller must check.
SmeResult Lock(SmeOutputState* state, uint32_t, uint32_t length, void** first, void** second, uint32_t* firstLength,
               uint32_t* secondLength) {
    if (!first || !second || !firstLength || !secondLength) return SME_ERR_INVALID_PARAM;
    WasapiFields* fields = Fields(state);
    *first = *second = nullptr;
    *firstLength = *secondLength = 0;
    if (!fields->stream || !fields->frameBytes) return SME_ERR_OUTPUT_DRIVERCALL;
    const uint32_t frames = length / fields->frameBytes;
    const uint32_t padding = SmeAudioPadding(fields->stream);
    // The comparison is strict: with 4096 frames in the buffer and 3072 queued, a request for 1024
    // gets nothing, while 3071 queued lets it through.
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
    // A zero length follows a Lock that found no room; no device buffer was taken then, so none is
    // released.
    if (firstLength) SmeAudioReleaseBuffer(fields->stream, firstLength / fields->frameBytes);
    return SME_OK;
}

// Moves every packet the device has captured into the ring, after the last.
void CaptureTick(void* data) {
    WasapiFields* fields = Fields((SmeOutputState*)data);
    SmeCriticalSectionScope lock(fields->captureLock);
    // A tick may have been waiting for the lock while RecordStop closed the stream.
    if (!fields->captureStream) return;
    if (!fields->captureThreadTuned) {
        SmeTimerOutputTuneThread();
        fields->captureThreadTuned = true;
    }
    const uint32_t bytes = fields->captureFrameBytes;
    const uint32_t deviceBytes = fields->monoFromStereo ? bytes * 2 : bytes;
    uint32_t frames = 0;
    // Each packet is released before the next is asked for; the loop ends when the device has none
    // left.
    while (const void* packet = SmeAudioCapturePacket(fields->captureStream, &frames)) {
        const unsigned char* from = (const unsigned char*)packet;
        for (uint32_t done = 0; done < frames;) {
            // A packet that crosses the end of the ring is copied in runs. With 24000 frames, a
            // write position of 23900 and a packet of 480, 100 frames go to the end and 380 to the
            // start, leaving the position at 380.
            const uint32_t at = (fields->captureWrite + done) % fields->captureRingLength;
            uint32_t run = fields->captureRingLength - at;
            if (run > frames - done) run = frames - done;
            unsigned char* to = fields->captureRing + (size_t)at * bytes;
            if (fields->monoFromStereo) {
                // Here bytes is the size of one sample, since the sound is mono; stepping the
                // source by deviceBytes skips the second channel.
                for (uint32_t i = 0; i < run; ++i)
                    memcpy(to + (size_t)i * bytes, from + (size_t)(done + i) * deviceBytes, bytes);
            } else {
                memcpy(to, from + (size_t)done * bytes, (size_t)run * bytes);
            }
            done += run;
        }
        SmeAudioCaptureRelease(fields->captureStream, frames);
        // Advanced only after the copy, and under the lock, so RecordGetPosition does not report
        // frames that are still being written.
        fields->captureWrite = (fields->captureWrite + frames) % fields->captureRingLength;
    }
}

SmeResult RecordStop(SmeOutputState* state) {
    WasapiFields* fields = Fields(state);
    // The stream marks a capture as present. This early return also keeps the lock from being
    // touched before it exists, as RecordStart creates it ahead of any stream.
    if (!fields->captureStream) return SME_OK;
    // Done before taking the lock, which a running tick may hold. A tick that gets the lock after
    // this function finds no stream and leaves.
    if (fields->captureTimer) SmeOsTimerKillEvent(fields->captureTimer);
    fields->captureTimer = nullptr;
    SmeCriticalSectionScope lock(fields->captureLock);
    SmeAudioClose(fields->captureStream);
    fields->captureStream = nullptr;
    SME_MEM_FREE(fields->captureRing);
    fields->captureRing = nullptr;
    return SME_OK;
}

// Replaces any capture in progress, but only once the sound and driver index have been accepted; a
// later failure leaves nothing recording.
SmeResult RecordStart(SmeOutputState* state, int driver, SmeSound* sound, bool) {
    if (!sound || !sound->length) return SME_ERR_INVALID_PARAM;
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    WasapiFields* fields = Fields(state);
    if (fields->captureCount == 0) return SME_ERR_OUTPUT_INIT;
    if (driver < 0 || driver >= fields->captureCount) return SME_ERR_INVALID_PARAM;
    RecordStop(state);
    if (!fields->captureLock && SmeOsCriticalSectionCreate(&fields->captureLock, false) != SME_OK)
        return SME_ERR_OUTPUT_INIT;
    const char* device = fields->capture[driver].device;
    SmeAudioFormat mix = {};
    if (SmeAudioMixFormat(device, SME_AUDIO_CAPTURE, &mix) != SME_AUDIO_OK) return SME_ERR_OUTPUT_INIT;
    const int bits = SmeSoundFormatBits(sound->format);
    if (bits <= 0) return SME_ERR_UNSUPPORTED;
    SmeAudioFormat wanted = {(int)sound->defaultFrequency, sound->channels, bits,
                             sound->format == SME_SOUND_FORMAT_PCMFLOAT};
    bool monoFromStereo = false;
    // A format the device turns down is bent towards its own: stereo for a mono sound, its rate.
    if (SmeAudioProbe(device, SME_AUDIO_CAPTURE, wanted) == SME_AUDIO_BAD_FORMAT) {
        // A mono 44100 Hz sound refused by a stereo 48000 Hz device is opened as stereo at 48000
        // Hz, and CaptureTick keeps the first channel. Other channel mismatches are not bent and
        // are left to SmeAudioOpen.
        if (wanted.channels == 1 && mix.channels == 2) {
            wanted.channels = 2;
            monoFromStereo = true;
        }
        if (wanted.rate != mix.rate) wanted.rate = mix.rate;
    }
    SmeAudioStream* stream = nullptr;
    const int opened = SmeAudioOpen(device, SME_AUDIO_CAPTURE, wanted, &stream);
    if (opened == SME_AUDIO_BAD_FORMAT) return SME_ERR_UNSUPPORTED;
    if (opened != SME_AUDIO_OK) return SME_ERR_OUTPUT_INIT;
    SmeOutput* output = state->output;
    // The rate the device really delivers, which may differ from the sound's own frequency.
    output->record.rate = wanted.rate;
    output->record.format = sound->format;
    fields->captureFrameBytes = (uint32_t)(bits / 8 * sound->channels);
    fields->monoFromStereo = monoFromStereo;
    // Half a second in frames, for example 24000 at 48000 Hz; the 64-bit constant keeps the
    // product from overflowing.
    fields->captureRingLength = (uint32_t)(CAPTURE_BUFFER_100NS * wanted.rate / 10000000);
    // Stored before the remaining steps, because RecordStop cleans up only when it sees a stream.
    fields->captureStream = stream;
    if (SmeAudioQueue(stream, fields->captureRingLength) != SME_OK) {
        RecordStop(state);
        return SME_ERR_MEMORY;
    }
    fields->captureRing = (unsigned char*)SME_MEM_CALLOC((size_t)fields->captureRingLength * fields->captureFrameBytes);
    if (!fields->captureRing) {
        RecordStop(state);
        return SME_ERR_MEMORY;
    }
    fields->captureWrite = 0;
    fields->captureThreadTuned = false;
    output->record.ringLength = fields->captureRingLength;
    fields->capturePeriodMs = (float)DEVICE_PERIOD_100NS * 0.0001f;
    // Ticks can begin as soon as this succeeds, so the ring, its length, the write position and
    // the frame sizes must all be set by now. The period works out at 10 ms.
    if (SmeOsTimerSetEvent((uint32_t)fields->capturePeriodMs, CaptureTick, state, &fields->captureTimer) != SME_OK) {
        // Keeps RecordStop from killing a timer that was not set.
        fields->captureTimer = nullptr;
        RecordStop(state);
        return SME_ERR_OUTPUT_INIT;
    }
    if (SmeAudioStart(stream) != SME_OK) {
        RecordStop(state);
        return SME_ERR_OUTPUT_INIT;
    }
    return SME_OK;
}

// The position is a frame index into the ring, whereas RecordLock takes its offset in bytes.
SmeResult RecordGetPosition(SmeOutputState* state, uint32_t* frames) {
    if (!frames) return SME_ERR_INVALID_PARAM;
    WasapiFields* fields = Fields(state);
    SmeCriticalSectionScope lock(fields->captureLock);
    *frames = fields->captureWrite;
    return SME_OK;
}

// Offset and length are in bytes. The pointers lead straight into the ring, so they must not be
// used after RecordStop frees it.
SmeResult RecordLock(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
                     uint32_t* firstLength, uint32_t* secondLength) {
    if (!first || !second || !firstLength || !secondLength) return SME_ERR_INVALID_PARAM;
    WasapiFields* fields = Fields(state);
    *first = *second = nullptr;
    *firstLength = *secondLength = 0;
    const uint32_t ringBytes = fields->captureFrameBytes * fields->captureRingLength;
    // A request can cover the ring once at most, so the two parts never overlap.
    if (length > ringBytes) length = ringBytes;
    if (!fields->captureRing || offset >= ringBytes) return SME_ERR_INVALID_PARAM;
    *first = fields->captureRing + offset;
    // In a ring of 48000 bytes, 3000 bytes from offset 47000 come as 1000 at the end and 2000 at
    // the start. A range that stops exactly at the end stays in one part.
    if ((uint64_t)offset + length > ringBytes) {
        *firstLength = ringBytes - offset;
        *second = fields->captureRing;
        *secondLength = length - *firstLength;
    } else {
        *firstLength = length;
    }
    return SME_OK;
}

// Also runs on a half-finished InitEx, so it must cope with parts that were not created. The
// playback timer is ended by Stop, not here.
SmeResult Close(SmeOutputState* state) {
    WasapiFields* fields = Fields(state);
    // Has to come before the lock is deleted, since stopping a capture takes it.
    RecordStop(state);
    SmeAudioClose(fields->stream);
    fields->stream = nullptr;
    fields->bufferFrames = 0;
    fields->playbackCount = 0;
    fields->captureCount = 0;
    if (fields->captureLock) SmeOsCriticalSectionDelete(fields->captureLock);
    // Nulled so that the next InitEx or RecordStart creates a new lock.
    fields->captureLock = nullptr;
    fields->initialised = false;
    // Makes the next query list the endpoints again; indices obtained before Close may then name
    // other devices.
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
    // Reserves room for WasapiFields behind the engine's own part of the object, which is where
    // Fields looks for them.
    desc.objectSize = SmeOutputFieldsOffset(false) + sizeof(WasapiFields);
    desc.getDriverInfo = GetDriverInfo;
    desc.getDriverCapsEx = GetDriverCapsEx;
    desc.initEx = InitEx;
    desc.start = Start;
    desc.stop = Stop;
    desc.recordGetNumDrivers = RecordGetNumDrivers;
    desc.recordGetDriverInfo = RecordGetDriverInfo;
    desc.recordGetDriverCaps = RecordGetDriverCaps;
    desc.recordStart = RecordStart;
    desc.recordStop = RecordStop;
    desc.recordGetPosition = RecordGetPosition;
    desc.recordLock = RecordLock;
    return desc;
}

// Reads at most eight digits, leaving the last array element as the terminator that strtoul needs.
// The copy is required because strtoul would otherwise run on into digits of the next field.
uint32_t HexField(const char* text, int from, int count) {
    char digits[9] = {};
    for (int i = 0; i < count && i < 8; ++i)
        digits[i] = text[from + i];
    return (uint32_t)strtoul(digits, nullptr, 16);
}

// The 64-bit FNV-1a step, with the starting hash passed in so that two passes over one text can
// give different results. An empty text returns the starting hash.
uint64_t Fnv1a(const char* text, uint64_t hash) {
    for (; *text; ++text)
        hash = (hash ^ (unsigned char)*text) * 0x100000001B3ull;
    return hash;
}

} // namespace

// The table is built on the first call and shared by later ones, so the pointer stays valid for
// the program's run.
const SmeOutputDesc* SmeWasapiOutputDescription() {
    static const SmeOutputDesc desc = Description();
    return &desc;
}

SmeTimerOutput* SmeWasapiTimer(SmeOutput* output) {
    return &Fields(&output->state)->timer;
}

// Null while nothing is being captured.
SmeOsTimer* SmeWasapiCaptureTimer(SmeOutput* output) {
    return Fields(&output->state)->captureTimer;
}

// Length of the whole buffer in units of 100 ns, rounded down. The cast comes first because 4096
// frames times 10000000 already exceeds 32 bits.
int64_t SmeWasapiBufferDuration(uint32_t blockLength, int blockCount, int rate) {
    if (rate <= 0) return 0;
    return (int64_t)blockLength * blockCount * 10000000 / rate;
}

// Depends on the device string alone, so the same device gets the same id on every run. The second
// hash starts from the first, giving 128 bits in all; the text is 55 characters long and needs 56
// bytes with its terminator.
void SmeWasapiEndpointId(const char* device, char* id, int capacity) {
    const uint64_t high = Fnv1a(device, 0xCBF29CE484222325ull);
    const uint64_t low = Fnv1a(device, high ^ 0x9E3779B97F4A7C15ull);
    snprintf(id, (size_t)capacity, "{0.0.0.00000000}.{%08x-%04x-%04x-%04x-%012llx}", (unsigned)(high >> 32),
             (unsigned)(high >> 16 & 0xFFFF), (unsigned)(high & 0xFFFF), (unsigned)(low >> 48),
             (unsigned long long)(low & 0xFFFFFFFFFFFFull));
}

void SmeWasapiEndpointGuid(const char* id, SmeGuid* guid) {
    *guid = {};
    // Shorter text lacks the full layout and leaves the GUID all zero; the check also keeps the
    // fixed positions below inside the string.
    if (SmeStrLen(id) < 55) return;
    guid->data1 = HexField(id, 18, 8);
    guid->data2 = (uint16_t)HexField(id, 27, 4);
    guid->data3 = (uint16_t)HexField(id, 32, 4);
    // Offsets of the last eight bytes in the text that SmeWasapiEndpointId writes: the hex digits
    // start at 18, and the step from 39 to 42 skips a dash. A change to that format must be
    // matched here.
    static const int BYTES[8] = {37, 39, 42, 44, 46, 48, 50, 52};
    for (int i = 0; i < 8; ++i)
        guid->data4[i] = (uint8_t)HexField(id, BYTES[i], 2);
}
