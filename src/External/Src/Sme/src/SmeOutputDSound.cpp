// The DirectSound output: loading and drivers, init with its ring and voice pools, the mix buffer, hardware
// samples and the 3-D listener step. Voices are SmeOutputDSoundVoice.cpp, EAX SmeOutputDSoundEax.cpp, capture
// SmeOutputDSoundRecord.cpp.
#include <cmath>
#include <cstring>
#include <new>

#include "SmeChannel.h"
#include "SmeCodec.h"
#include "SmeMemory.h"
#include "SmeMixerThread.h"
#include "SmeOutput.h"
#include "SmeOutputDSound.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

constexpr int SOFTWARE_VOICES = 32; // when the driver offers no hardware buffers
// Upper bound for either voice pool, whatever count the driver claims.
constexpr int MAX_HARDWARE_VOICES = 1000;
// DirectSound lets an application set the primary buffer's format only from this level up, which
// InitSteps does.
constexpr int LEVEL_PRIORITY = 2;
// Marks a sample whose own buffer is played, such as the mix ring. SmeDSoundCreateSample then
// fixes the buffer in hardware or software at once and, for 3-D, fetches its 3-D interface.
constexpr uint32_t MODE_OWN_BUFFER = 0x20000;

// Sub-formats of the extensible wave format.
const DsGuid SUBFORMAT_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const DsGuid SUBFORMAT_FLOAT = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Software 3-D algorithms chosen by init flags 0x200, 0x400 and 0x800.
const DsGuid ALGORITHM_NO_VIRTUALISATION = {
    0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const DsGuid ALGORITHM_HRTF_FULL = {0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
const DsGuid ALGORITHM_HRTF_LIGHT = {0xC2413342, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

// Travels through the library's void pointer, so that OnDriver can serve both the playback and the
// capture list.
struct EnumerateContext {
    SmeDSoundFields* fields;
    bool capture;
};

// Returns true in every case, as false would end the enumeration: a driver that does not fit or
// cannot be copied is left out and the next one still gets its turn.
bool OnDriver(const DsGuid* guid, const char* description, const char*, void* context) {
    EnumerateContext* walk = (EnumerateContext*)context;
    // The primary driver has no GUID and is not listed.
    if (!guid) return true;
    SmeDSoundDriver* list = walk->capture ? walk->fields->captureDrivers : walk->fields->drivers;
    // A reference, so the increment below changes the count in the fields.
    int& count = walk->capture ? walk->fields->captureDriverCount : walk->fields->driverCount;
    if (count >= SME_DSOUND_MAX_DRIVERS) return true;
    // The text belongs to the enumeration and may be gone after this call, so the list keeps a
    // copy, freed by FreeDrivers.
    char* name = SmeStrDup(description);
    if (!name) return true;
    list[count].name = name;
    list[count].guid = *guid;
    ++count;
    return true;
}

// Frees the names; the array itself is part of the fields. Setting the count to 0 makes a second
// call harmless.
void FreeDrivers(SmeDSoundDriver* list, int* count) {
    for (int i = 0; i < *count; ++i) {
        SME_MEM_FREE(list[i].name);
        list[i].name = nullptr;
    }
    *count = 0;
}

SmeResult DriverInfo(const SmeDSoundDriver* list, int count, int driver, char* name, int capacity, SmeGuid* guid) {
    if (driver < 0 || driver >= count) return SME_ERR_INVALID_PARAM;
    if (name && capacity > 0) {
        SmeStrCopyN(name, list[driver].name, (size_t)capacity - 1);
        // The copy is limited to capacity - 1 characters and may end without a terminator, so one
        // is put in the last place and, for a shorter name, right behind it: 5 characters in 16
        // get one at 5 and at 15.
        name[capacity - 1] = 0;
        const size_t length = SmeStrLen(list[driver].name);
        if (length < (size_t)capacity - 1) name[length] = 0;
    }
    // A plain byte copy, which relies on both GUID types having the same layout.
    if (guid) SmeMemMove(guid, &list[driver].guid, sizeof(SmeGuid));
    return SME_OK;
}

// Speaker configurations the driver reports, as speaker modes; others leave the mode.
void SpeakerModeOf(uint32_t config, int* mode) {
    // The configuration is in the low byte; DirectSound packs the speaker geometry in higher bits.
    switch (config & 0xFF) {
    case 1:
    case 4: *mode = SME_SPEAKERMODE_STEREO; break;
    case 2: *mode = SME_SPEAKERMODE_MONO; break;
    case 3: *mode = SME_SPEAKERMODE_QUAD; break;
    case 5: *mode = SME_SPEAKERMODE_SURROUND; break;
    case 6: *mode = 5; break;
    case 7:
    case 8: *mode = 6; break;
    default: break;
    }
}

// 3-D voices the caps allow: none for an emulated driver or a count of 3-D buffers that is 0 or above 200.
int Voices3d(const DsCaps& caps) {
    if (caps.maxHw3dAllBuffers == 0 || caps.maxHw3dAllBuffers > 200 || (caps.flags & DS_CAPS_EMULATED)) return 0;
    // The voices still free, not the maximum tested above, so the result can be lower than the cap
    // and even 0.
    return (int)caps.freeHw3dStreamingBuffers;
}

// Needs a loaded library and an index within the list. A failed call leaves `device` null, which
// is what Close and the other functions test.
SmeResult CreateDevice(SmeDSoundFields* fields, int driver) {
    const DsGuid* guid = &fields->drivers[driver].guid;
    uint32_t result = fields->library.create8 ? fields->library.create8(guid, &fields->device)
                                              : fields->library.create(guid, &fields->device);
    if (DsFailed(result)) fields->device = nullptr;
    return DsFailed(result) ? SME_ERR_OUTPUT_INIT : SME_OK;
}

SmeResult GetNumDrivers(SmeOutputState* state, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    *count = 0;
    // Without DirectSound there are simply no drivers: the count is 0 and the call succeeds.
    if (SmeDSoundLoad(fields) != SME_OK) return SME_OK;
    SmeDSoundEnumerate(state->output, fields, false);
    *count = fields->driverCount;
    return SME_OK;
}

SmeResult GetDriverInfo(SmeOutputState* state, int driver, char* name, int capacity, SmeGuid* guid) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    // A failed load is not reported as such; the list is then empty and DriverInfo refuses the
    // index.
    if (SmeDSoundLoad(fields) == SME_OK) SmeDSoundEnumerate(state->output, fields, false);
    return DriverInfo(fields->drivers, fields->driverCount, driver, name, capacity, guid);
}

SmeResult Close(SmeOutputState* state);

// Creates a device just to read its caps and then closes everything, whether it worked or not. It
// therefore must not be used on an output that is playing, whose device would be replaced. Any
// failure comes back as SME_ERR_OUTPUT_INIT.
SmeResult GetDriverCapsHw(SmeOutputState* state, int driver, uint32_t* caps, int* minRate, int* maxRate,
                          int* speakerMode, int* voices2d, int* voices3d, int* total) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    SmeResult result = SmeDSoundLoad(fields);
    if (result == SME_OK) {
        SmeDSoundEnumerate(state->output, fields, false);
        fields->comInitialised = true;
        result = driver >= 0 && driver < fields->driverCount ? CreateDevice(fields, driver) : SME_ERR_OUTPUT_INIT;
    }
    DsCaps dsCaps = {};
    if (result == SME_OK && DsFailed(fields->device->GetCaps(&dsCaps))) result = SME_ERR_OUTPUT_INIT;
    if (result == SME_OK) {
        // A driver with no free mixing buffers is reported with 32 voices, the number InitSteps
        // then makes in software.
        const int flat =
            dsCaps.freeHwMixingStreamingBuffers ? (int)dsCaps.freeHwMixingStreamingBuffers : SOFTWARE_VOICES;
        const int spatial = Voices3d(dsCaps);
        uint32_t flags = 0;
        if (dsCaps.flags & DS_CAPS_EMULATED) flags |= 0x2;
        int lowest = (int)dsCaps.minSecondaryRate, highest = (int)dsCaps.maxSecondaryRate;
        if (spatial > 0) {
            flags |= 0x1;
        } else {
            // Without 3-D hardware the range is the same one InitSteps falls back to, not the
            // card's.
            lowest = 100;
            highest = 200000;
        }
        if (fields->dsVersion == 9) flags |= SME_CAPS_ALL_FORMATS;
        // EAX is probed only where there are 3-D voices in hardware, and shut down again at once:
        // what is wanted here is the level.
        if (spatial > 0 && SmeDSoundEaxProbe(state) == SME_OK) {
            flags |= fields->eaxLevel == SME_EAX_4 ? 0x400 : fields->eaxLevel == SME_EAX_3 ? 0x200 : 0x100;
            SmeDSoundEaxShutdown(fields);
        }
        uint32_t config = 0;
        // The device is asked only if the caller wants the mode; a configuration without a match
        // leaves the caller's value.
        if (speakerMode && !DsFailed(fields->device->GetSpeakerConfig(&config))) SpeakerModeOf(config, speakerMode);
        if (caps) *caps = flags;
        if (minRate) *minRate = lowest;
        if (maxRate) *maxRate = highest;
        if (voices2d) *voices2d = flat;
        if (voices3d) *voices3d = spatial;
        if (total) *total = flat + spatial;
    }
    // Everything goes, so the next query loads and lists again.
    Close(state);
    return result == SME_OK ? SME_OK : SME_ERR_OUTPUT_INIT;
}

// Makes one pool and its voices. Each piece is stored in the output or the fields as soon as it
// exists, so after a failure Close finds and frees what was made.
SmeResult MakeVoices(SmeOutputState* state, SmeDSoundFields* fields, bool spatial, int count) {
    SmeOutput* output = state->output;
    SmeVoicePool* pool = nullptr;
    if (SmeVoicePool::Create(&pool) != SME_OK) return SME_ERR_MEMORY;
    (spatial ? output->pool3d : output->pool2d) = pool;
    if (pool->Init(output->system, output, count) != SME_OK) return SME_ERR_MEMORY;
    SmeDSoundVoice* voices = (SmeDSoundVoice*)SME_MEM_CALLOC(sizeof(SmeDSoundVoice) * (size_t)count);
    if (!voices) return SME_ERR_MEMORY;
    (spatial ? fields->voices3d : fields->voices2d) = voices;
    // A reference to the count in the fields, which thus goes up with each voice the pool has
    // taken. ReleaseVoices destroys exactly that many.
    int& made = spatial ? fields->count3d : fields->count2d;
    for (; made < count; ++made) {
        SmeDSoundVoice* voice = new (&voices[made]) SmeDSoundVoice;
        voice->is3d = spatial;
        // Copied at creation, so the EAX probe has to come before this.
        voice->eaxLevel = spatial ? fields->eaxLevel : SME_EAX_NONE;
        if (pool->SetVoice(made, voice, nullptr) != SME_OK) return SME_ERR_MEMORY;
    }
    return SME_OK;
}

void ReleaseVoices(SmeOutput* output, SmeDSoundFields* fields) {
    // Both pointers may name the same pool, which must be released once.
    if (output->pool3d && output->pool3d != output->pool2d) output->pool3d->Release();
    if (output->pool2d) output->pool2d->Release();
    output->pool2d = output->pool3d = nullptr;
    // The voices were built by placement new in one block, so their destructors are called by hand
    // before the block is freed. The pools go first because they refer to the voices.
    for (int i = 0; i < fields->count2d; ++i)
        fields->voices2d[i].~SmeDSoundVoice();
    for (int i = 0; i < fields->count3d; ++i)
        fields->voices3d[i].~SmeDSoundVoice();
    SME_MEM_FREE(fields->voices2d);
    SME_MEM_FREE(fields->voices3d);
    fields->voices2d = fields->voices3d = nullptr;
    fields->count2d = fields->count3d = 0;
}

// Builds everything up to, but not including, the mix ring, which Start makes. It returns at the
// first failure and leaves the cleanup to InitEx. The order matters: cooperative level before the
// primary format, listener before the 3-D voices, EAX probe before the voices copy its level.
SmeResult InitSteps(SmeOutputState* state, SmeDSoundFields* fields, int driver, uint32_t flags, int* rate,
                    int* speakerMode, uint32_t blockLength, int blockCount, void* window) {
    SmeOutput* output = state->output;
    fields->comInitialised = true;
    fields->initFlags = flags;
    if (CreateDevice(fields, driver) != SME_OK) return SME_ERR_OUTPUT_INIT;
    static int desktop;
    // Without a window of the caller's, SmeDSoundCreateSample adds the global focus flag, so that
    // buffers stay audible whichever window has the focus.
    fields->desktopWindow = window == nullptr;
    if (DsFailed(fields->device->SetCooperativeLevel(window ? window : &desktop, LEVEL_PRIORITY)))
        return SME_ERR_OUTPUT_ALLOCATED;

    (void)speakerMode;
    DsCaps caps = {};
    if (DsFailed(fields->device->GetCaps(&caps))) return SME_ERR_OUTPUT_INIT;
    fields->minRate = (float)caps.minSecondaryRate;
    fields->maxRate = (float)caps.maxSecondaryRate;
    int flat = (int)caps.freeHwMixingStreamingBuffers;
    if (flat == 0) {
        // Remembered for SmeDSoundCreateSample, which then asks for software buffers instead of
        // hardware ones.
        fields->softwareBuffers = true;
        flat = SOFTWARE_VOICES;
    }
    int spatial = Voices3d(caps);
    // Voices are still made without 3-D hardware; their buffers are then mixed in software, with
    // the 3-D algorithm the init flags choose.
    if (spatial == 0) {
        fields->no3dHardware = true;
        fields->minRate = 100;
        fields->maxRate = 200000;
        spatial = SOFTWARE_VOICES;
    }
    if (flat > MAX_HARDWARE_VOICES) flat = MAX_HARDWARE_VOICES;
    if (spatial > MAX_HARDWARE_VOICES) spatial = MAX_HARDWARE_VOICES;

    // At least 500 ms in the device's ring; the blocks added keep the mix that far behind the write cursor.
    int blocks = blockCount;
    // With 1024-frame blocks at 48000 Hz, 4 blocks are 85 ms. The count rises to 24 (512 ms, as 23
    // give 490), so extraBlocks becomes 20. Block length and rate must not be 0. The 64-bit
    // product avoids overflow.
    while ((uint64_t)blockLength * (uint64_t)blocks * 1000 / (uint64_t)*rate < 500)
        ++blocks;
    output->extraBlocks = blocks - blockCount;
    fields->blockLength = blockLength;
    fields->ringBlocks = blocks;

    // 16-bit stereo at 44100 Hz: 4 bytes per frame, 176400 per second.
    DsWaveFormat primaryFormat = {1, 2, 44100, 176400, 4, 16, 0, 0, 0, {}};
    // Before version 8 the description ends ahead of the 16-byte algorithm GUID, hence 20 bytes
    // instead of 36. A primary buffer takes no size and no format here; the format is set on it
    // afterwards.
    DsBufferDesc primaryDesc = {fields->dsVersion < 8 ? 20u : 36u, 0x11, 0, nullptr, {}};
    DsBuffer* primary = nullptr;
    if (DsFailed(fields->device->CreateSoundBuffer(&primaryDesc, &primary))) return SME_ERR_OUTPUT_CREATEBUF;
    if (DsFailed(primary->SetFormat(&primaryFormat))) {
        primary->Release();
        return SME_ERR_OUTPUT_FORMAT;
    }
    if (DsFailed(primary->QueryInterface(DS_IID_3D_LISTENER, (void**)&fields->listener))) {
        fields->listener = nullptr;
        // Without a listener there are no 3-D voices, but the output still starts with its flat
        // ones.
        spatial = 0;
    }
    // The listener holds its own reference, so the primary buffer lives on after this release.
    primary->Release();

    if (spatial > 0 && !fields->no3dHardware) SmeDSoundEaxProbe(state);
    if (flat > 0) {
        SmeResult result = MakeVoices(state, fields, false, flat);
        if (result != SME_OK) return result;
    }
    if (spatial > 0) {
        SmeResult result = MakeVoices(state, fields, true, spatial);
        if (result != SME_OK) return result;
    }
    fields->hwBytes = fields->hwBytesMax = 0;
    // Differs from any ordinary scale, so the first Update sends the listener's parameters.
    fields->lastDoppler = fields->lastDistance = fields->lastRolloff = -1;
    return SME_OK;
}

// Loads, lists and then hands over to InitSteps; any failure there is followed by Close.
SmeResult InitEx(SmeOutputState* state, int driver, uint32_t flags, int* rate, int, int*, int* speakerMode,
                 uint32_t blockLength, int blockCount, void*, void*, void* driverData) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    fields->eaxLevel = SME_EAX_NONE;
    fields->deferred = false;
    SmeResult result = SmeDSoundLoad(fields);
    if (result != SME_OK) return result;
    SmeDSoundEnumerate(state->output, fields, false);
    // No driver is not a failure: there is no device, and Start and Stop succeed without doing
    // anything.
    if (fields->driverCount == 0) return SME_OK;
    // An index outside the list falls back to the first driver.
    if (driver < 0 || driver >= fields->driverCount) driver = 0;
    result = InitSteps(state, fields, driver, flags, rate, speakerMode, blockLength, blockCount, driverData);
    if (result != SME_OK) Close(state);
    return result;
}

// Makes the ring the mixer thread fills and lets the device loop over it. `fields->mix` has to be
// set before the thread starts, as Lock, Unlock and GetPosition go through it.
SmeResult Start(SmeOutputState* state) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    SmeOutput* output = state->output;
    SmeSystem* system = output->system;
    if (!fields->device) return SME_OK; // no driver: nothing plays
    SmeWaveFormat wave = {};
    wave.format = system->format;
    wave.channels = system->outputChannels;
    wave.frequency = system->outputRate;
    // The whole ring, with the blocks InitSteps added: 24 blocks of 1024 are 24576 frames.
    wave.lengthSamples = fields->blockLength * (uint32_t)fields->ringBlocks;
    SmeSample* made = nullptr;
    SmeResult result = SmeDSoundCreateSample(state, MODE_OWN_BUFFER | 0x2A, &wave, &made);
    if (result != SME_OK) return SME_ERR_OUTPUT_DRIVERCALL;
    fields->mix = static_cast<SmeDSoundSample*>(made);
    fields->mix->defaultFrequency = (float)system->outputRate;
    fields->mix->format = system->format;
    fields->mix->channels = system->outputChannels;
    fields->mix->length = wave.lengthSamples;
    result = SmeMixerThreadStart(static_cast<SmePolledOutput*>(output));
    if (result != SME_OK) return result;
    DsBuffer* buffer = fields->mix->buffer;
    // Volume is in hundredths of a decibel of attenuation, so 0 is full level. The frequency must
    // be set because the buffer was made for 44100 Hz, whatever the output rate.
    if (DsFailed(buffer->SetVolume(0)) || DsFailed(buffer->SetFrequency((uint32_t)system->outputRate)) ||
        DsFailed(buffer->SetPan(0)) || DsFailed(buffer->Play(0, 0, DS_PLAY_LOOPING)))
        return SME_ERR_OUTPUT_DRIVERCALL;
    return SME_OK;
}

// The thread is stopped before the ring is released, since it may be writing to it until then.
SmeResult Stop(SmeOutputState* state) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    if (!fields->mix) {
        // Start may have failed before the ring existed; the thread is stopped all the same. An
        // error is returned only if there is a device.
        SmeMixerThreadStop(static_cast<SmePolledOutput*>(state->output));
        return fields->device ? SME_ERR_UNINITIALIZED : SME_OK;
    }
    fields->mix->buffer->Stop();
    SmeMixerThreadStop(static_cast<SmePolledOutput*>(state->output));
    fields->mix->ReleaseSelf(true);
    fields->mix = nullptr;
    return SME_OK;
}

// Position within the ring in frames, converted from the byte cursor: for 16-bit stereo, byte 4096
// is frame 1024.
SmeResult GetPosition(SmeOutputState* state, uint64_t* frames) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    if (!frames || !fields->mix) return SME_ERR_INVALID_PARAM;
    uint32_t play = 0, write = 0;
    if (DsFailed(fields->mix->buffer->GetCurrentPosition(&play, &write))) return SME_ERR_OUTPUT_DRIVERCALL;
    uint64_t samples = 0;
    // With added blocks the write cursor is the reference, as the mix is kept that far behind it;
    // otherwise the play cursor is.
    SmeSoundBytesToSamples(state->output->extraBlocks ? write : play, fields->mix->format, fields->mix->channels,
                           &samples);
    *frames = samples;
    return SME_OK;
}

// Offset and lengths are in bytes of the ring. Each successful Lock needs an Unlock with the
// pointers and lengths it returned.
SmeResult Lock(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
               uint32_t* firstLength, uint32_t* secondLength) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    if (!fields->mix) return SME_ERR_INVALID_PARAM;
    return fields->mix->LockData(offset, length, first, second, firstLength, secondLength);
}

SmeResult Unlock(SmeOutputState* state, void* first, void* second, uint32_t firstLength, uint32_t secondLength) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    if (!fields->mix) return SME_ERR_INVALID_PARAM;
    return fields->mix->UnlockData(first, second, firstLength, secondLength);
}

// No reference is added: the device stays the output's and is gone after Close.
SmeResult GetHandle(SmeOutputState* state, void** handle) {
    if (!handle) return SME_ERR_INVALID_PARAM;
    *handle = SmeDSoundFieldsOf(state)->device;
    return SME_OK;
}

int GetSampleMaxChannels(SmeOutputState*, uint32_t mode, int) {
    return (mode & SME_MODE_3D) ? 1 : 8;
}

// Writes three numbers: bytes in use, the peak since init, and 0. SmeDSoundCreateSample adds to
// the first and DropBuffer takes away; the mix ring is included.
SmeResult GetHwSampleMemory(SmeOutputState* state, int* counts) {
    if (!counts) return SME_ERR_INVALID_PARAM;
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    counts[0] = fields->hwBytes;
    counts[1] = fields->hwBytesMax;
    counts[2] = 0;
    return SME_OK;
}

// True if the engine works out distance attenuation itself. DirectSound's listener then does not
// cover it, and the voice has to be set again when the listener changes.
bool EngineRolloff(const SmeSystem* system, uint32_t mode) {
    return (mode & (SME_MODE_3D_LINEARROLLOFF | SME_MODE_3D_CUSTOMROLLOFF)) || system->rolloffCallback;
}

// DirectSound's axes are left-handed, so z changes sign for an engine set up right-handed.
DsVector Flip(const SmeVector& v, bool rightHanded) {
    return {v.x, v.y, rightHanded ? -v.z : v.z};
}

// Sends the listener's state when it or one of the global scales has changed, refreshes the voices
// that depend on it, then commits all deferred settings in one go so that they take effect
// together.
SmeResult Update(SmeOutputState* state) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    SmeOutput* output = state->output;
    SmeSystem* system = output->system;
    if (!fields->listener || !output->pool3d || fields->count3d == 0) return SME_OK;
    const bool changed = system->dopplerScale != fields->lastDoppler ||
                         system->distanceFactor != fields->lastDistance ||
                         system->rolloffScale != fields->lastRolloff || system->ListenerMoved();
    if (changed) {
        const bool rightHanded = fields->initFlags & SME_INIT_3D_RIGHTHANDED;
        Ds3dListenerParams params = {};
        if (system->listenerCount == 1) {
            const SmeListener& listener = system->listeners[0];
            params.position = Flip(listener.position, rightHanded);
            params.velocity = Flip(listener.velocity, rightHanded);
            params.forward = Flip(listener.forward, rightHanded);
            params.up = Flip(listener.up, rightHanded);
        } else {
            // With several listeners DirectSound's own one stays at the origin looking along +z,
            // and the loop below sets every owned voice itself.
            params.forward = {0, 0, 1};
            params.up = {0, 1, 0};
        }
        // DirectSound counts metres per unit, the inverse of the engine's factor: 2 units per
        // metre become 0.5.
        params.distanceFactor = 1 / system->distanceFactor;
        params.rolloffFactor = system->rolloffScale;
        params.dopplerFactor = system->dopplerScale;
        if (DsFailed(fields->listener->SetAllParameters(&params, DS_3D_DEFERRED))) return SME_ERR_OUTPUT_DRIVERCALL;
        // Stored after the call has succeeded, so a failed one is tried again at the next Update.
        fields->lastDoppler = system->dopplerScale;
        fields->lastDistance = system->distanceFactor;
        fields->lastRolloff = system->rolloffScale;
        fields->deferred = true;
        for (int i = 0; i < output->pool3d->count; ++i) {
            SmeVoice* voice = output->pool3d->voices[i];
            if (!voice) return SME_ERR_INTERNAL;
            const SmeChannel* owner = voice->owner;
            // A voice without a channel is not in use and has nothing to refresh.
            if (!owner) continue;
            // The other voices need no call: DirectSound itself works out their sound from the new
            // listener.
            if (system->listenerCount > 1 || EngineRolloff(system, voice->mode) || owner->panLevel3d != 1) {
                SmeResult result = voice->Set3dAttributes();
                if (result != SME_OK) return result;
            }
        }
    }
    // `deferred` outlives the call, so if a voice failed above, the next Update commits even when
    // nothing else has changed.
    if (fields->deferred) {
        if (DsFailed(fields->listener->CommitDeferredSettings())) return SME_ERR_OUTPUT_DRIVERCALL;
        fields->deferred = false;
    }
    return SME_OK;
}

// Releases in the order of dependence: EAX and voices, listener, device, then the library whose
// code they run. It copes with a partial init and with being called twice. It does not touch the
// mix ring, so a started output has to go through Stop first.
SmeResult Close(SmeOutputState* state) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    SmeOutput* output = state->output;
    SmeDSoundEaxShutdown(fields);
    fields->eaxLevel = SME_EAX_NONE;
    ReleaseVoices(output, fields);
    if (fields->listener) fields->listener->Release();
    fields->listener = nullptr;
    if (fields->device) fields->device->Release();
    fields->device = nullptr;
    if (fields->loaded) DsLibraryClose("dsound.dll");
    if (fields->loaded3d) DsLibraryClose("dsound3d.dll");
    fields->loaded = fields->loaded3d = false;
    // The lists and their flags go together; cleared flags make the next SmeDSoundEnumerate fill
    // them anew.
    FreeDrivers(fields->drivers, &fields->driverCount);
    FreeDrivers(fields->captureDrivers, &fields->captureDriverCount);
    output->driversEnumerated = false;
    output->recordDriversEnumerated = false;
    return SME_OK;
}

SmeOutputDesc Description() {
    SmeOutputDesc desc = {};
    desc.name = "SME DirectSound Output";
    desc.version = 0x10100;
    // Goes with the true in the object size and the casts to SmePolledOutput: this output is fed
    // by the mixer thread, not by a callback.
    desc.polling = 1;
    desc.getNumDrivers = GetNumDrivers;
    desc.close = Close;
    desc.update = Update;
    desc.getHandle = GetHandle;
    desc.getPosition = GetPosition;
    desc.lock = Lock;
    desc.unlock = Unlock;
    desc.type = SME_OUTPUT_DSOUND;
    desc.objectSize = SmeOutputFieldsOffset(true) + sizeof(SmeDSoundFields);
    desc.getSampleMaxChannels = GetSampleMaxChannels;
    desc.getDriverInfo = GetDriverInfo;
    desc.getDriverCapsHw = GetDriverCapsHw;
    desc.initEx = InitEx;
    desc.start = Start;
    desc.stop = Stop;
    desc.createSample = SmeDSoundCreateSample;
    desc.getHwSampleMemory = GetHwSampleMemory;
    desc.recordGetNumDrivers = SmeDSoundRecordGetNumDrivers;
    desc.recordGetDriverInfo = SmeDSoundRecordGetDriverInfo;
    desc.recordStart = SmeDSoundRecordStart;
    desc.recordStop = SmeDSoundRecordStop;
    desc.recordGetPosition = SmeDSoundRecordGetPosition;
    desc.recordLock = SmeDSoundRecordLock;
    desc.recordUnlock = SmeDSoundRecordUnlock;
    desc.setReverbProperties = SmeDSoundSetReverbProperties;
    return desc;
}

// The wave format a sample's buffer is made with: the rate is always 44100, the real one is set on the channel.
DsWaveFormat WaveFormat(const SmeDSoundFields* fields, uint32_t mode, const SmeWaveFormat* description,
                        int speakerMode) {
    const int bits = SmeSoundFormatBits(description->format);
    const int channels = description->channels;
    DsWaveFormat wave = {};
    wave.channels = (uint16_t)channels;
    wave.rate = 44100;
    wave.bits = (uint16_t)bits;
    // For 16-bit stereo: 2 × 16 / 8 = 4 bytes a frame, 176400 a second.
    wave.blockAlign = (uint16_t)(channels * bits / 8);
    wave.bytesPerSecond = wave.rate * wave.blockAlign;
    const bool pcm = description->format != SME_SOUND_FORMAT_PCMFLOAT;
    // The short form does for integer samples of up to 16 bits in one or two channels, and is used
    // for 3-D and before version 9 in any case. The rest need the extensible form to name layout
    // and sub-format.
    if (fields->dsVersion < 9 || (mode & SME_MODE_3D) || (channels <= 2 && pcm && bits <= 16)) {
        wave.tag = 1;
        return wave;
    }
    static const uint32_t MASKS[] = {0, 0x4, 0x3, 0x33, 0x37, 0x3F, 0x63F};
    wave.tag = 0xFFFE;
    // The bytes that follow the basic header: 2 for the valid bits, 4 for the channel mask and 16
    // for the sub-format GUID.
    wave.extraSize = 22;
    wave.validBits = (uint16_t)bits;
    // The test keeps the index inside the table; other modes get 0, which assigns no speakers.
    wave.channelMask = speakerMode >= 1 && speakerMode <= 6 ? MASKS[speakerMode] : 0;
    wave.subFormat = pcm ? SUBFORMAT_PCM : SUBFORMAT_FLOAT;
    return wave;
}

} // namespace

SmeDSoundFields* SmeDSoundFieldsOf(SmeOutputState* state) {
    return SmeOutputFields<SmeDSoundFields>(state);
}

// Gain to hundredths of a decibel: 0.5 gives -602. Small gains are held at 0.00001, about -10000,
// the lowest volume DirectSound knows. Exactly 0 returns the caller's `silent`, as it has no
// logarithm.
int SmeDSoundMillibels(float gain, int silent) {
    if (gain == 1.0f) return 0;
    if (gain == 0) return silent;
    return (int)(2000 * std::log10(gain > 0.00001f ? gain : 0.00001f));
}

// Opens the library once and finds out the version the rest goes by. Close undoes it, so the next
// use loads again.
SmeResult SmeDSoundLoad(SmeDSoundFields* fields) {
    if (fields->loaded) return SME_OK;
    if (!DsLibraryOpen("dsound.dll", &fields->library)) return SME_ERR_OUTPUT_INIT;
    if (!fields->library.create8 && !fields->library.create) {
        // A library with neither creation function is of no use and is closed here, as `loaded` is
        // not set and Close would pass it over.
        DsLibraryClose("dsound.dll");
        return SME_ERR_OUTPUT_INIT;
    }
    if (fields->initFlags & 0xE00) fields->loaded3d = DsLibraryOpen("dsound3d.dll", nullptr);
    fields->dsVersion = fields->library.create8 ? 8 : 3;
    // Version 9 exports nothing new to test for, so a Direct3D 9 file in the system stands as the
    // sign. It opens the way to float, more than 16 bits and more than two channels.
    if (fields->dsVersion == 8 && DsSystemFileExists("d3d9.dll")) fields->dsVersion = 9;
    if (!fields->library.captureCreate8) fields->library.captureCreate = nullptr;
    fields->loaded = true;
    return SME_OK;
}

// Fills one of the two lists, once until its flag is cleared. The library must have been loaded,
// as its function pointers are used here.
void SmeDSoundEnumerate(SmeOutput* output, SmeDSoundFields* fields, bool capture) {
    bool& done = capture ? output->recordDriversEnumerated : output->driversEnumerated;
    if (done) return;
    SmeDSoundDriver* list = capture ? fields->captureDrivers : fields->drivers;
    // OnDriver appends, so the list has to be empty first.
    FreeDrivers(list, capture ? &fields->captureDriverCount : &fields->driverCount);
    EnumerateContext context = {fields, capture};
    auto enumerate = capture ? fields->library.captureEnumerate : fields->library.enumerate;
    if (enumerate) enumerate(OnDriver, &context);
    done = true;
}

const SmeOutputDesc* SmeDSoundOutputDescription() {
    static const SmeOutputDesc desc = Description();
    return &desc;
}

// Makes a sample with a DirectSound buffer, or gives an existing one a new buffer. `*sample` is
// read as well as written: it must be null or point to a sample of this output. All format checks
// come before anything is allocated or dropped, so a refused call leaves a passed sample as it
// was.
SmeResult SmeDSoundCreateSample(SmeOutputState* state, uint32_t mode, const SmeWaveFormat* description,
                                SmeSample** sample) {
    if (!description || !sample) return SME_ERR_INVALID_PARAM;
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    SmeOutput* output = state->output;
    const int bits = SmeSoundFormatBits(description->format);
    const bool spatial = mode & SME_MODE_3D;
    // Formats without a fixed sample size cannot be put in a buffer; two of them are sent to
    // software decoding, the others refused.
    if (bits == 0)
        return description->format == 7 || description->format == 10 ? SME_ERR_NEEDS_SOFTWARE : SME_ERR_UNSUPPORTED;
    if (fields->dsVersion < 9 && (bits > 16 || description->channels > 2)) return SME_ERR_UNSUPPORTED;
    if (spatial && (description->channels > 2 || bits > 16 || description->format == SME_SOUND_FORMAT_PCMFLOAT))
        return SME_ERR_UNSUPPORTED;
    if (!fields->device) return SME_ERR_UNINITIALIZED;

    SmeDSoundSample* made = static_cast<SmeDSoundSample*>(*sample);
    const bool created = !made;
    if (created) {
        void* memory = SME_MEM_CALLOC(sizeof(SmeDSoundSample));
        if (!memory) return SME_ERR_MEMORY;
        made = new (memory) SmeDSoundSample;
    }
    // Frees the sample only if this call made it; one passed in remains the caller's, now without
    // a usable result.
    auto fail = [&](SmeResult result) {
        if (created) made->ReleaseSelf(true);
        return result;
    };
    // A sample passed in is sized again: its old buffer goes.
    made->DropBuffer();
    // DropBuffer needs the owner later, to take the bytes off its count.
    made->owner = output;
    made->format = description->format;
    made->channels = description->channels;
    made->length = description->lengthSamples;
    made->mode = mode;
    // Without data (a sample made before a non-blocking open knows its size) there is no buffer to make: a
    // later call, given this sample, makes it.
    if (description->lengthSamples == 0) {
        *sample = made;
        return SME_OK;
    }

    DsBufferDesc desc = {36, 0x100A0, 0, nullptr, {}};
    // 24576 frames of 16-bit stereo: 24576 × 16 / 8 × 2 = 98304 bytes.
    desc.bytes = description->lengthSamples * (uint32_t)bits / 8 * (uint32_t)description->channels;
    if (fields->desktopWindow) desc.flags |= DS_BUFFER_GLOBAL_FOCUS;
    // Leaves the choice between hardware and software to the moment of playing.
    if (!(mode & MODE_OWN_BUFFER)) desc.flags |= DS_BUFFER_DEFER;
    if (spatial) {
        desc.flags |= DS_BUFFER_3D;
        if (mode & MODE_OWN_BUFFER) desc.flags |= fields->no3dHardware ? DS_BUFFER_SOFTWARE : DS_BUFFER_HARDWARE;
        if (fields->no3dHardware) {
            // If several of these flags are set the last one tested wins: 0x200 with 0x800 gives
            // the full HRTF.
            if (fields->initFlags & 0x200) desc.algorithm = ALGORITHM_NO_VIRTUALISATION;
            if (fields->initFlags & 0x400) desc.algorithm = ALGORITHM_HRTF_LIGHT;
            if (fields->initFlags & 0x800) desc.algorithm = ALGORITHM_HRTF_FULL;
        }
    } else {
        // DirectSound does not allow pan control on a 3-D buffer, so only flat ones get it.
        desc.flags |= DS_BUFFER_PAN;
        if (mode & MODE_OWN_BUFFER) {
            desc.flags &= ~DS_BUFFER_DEFER;
            desc.flags |= fields->softwareBuffers ? DS_BUFFER_SOFTWARE : DS_BUFFER_HARDWARE;
        }
    }
    const DsWaveFormat wave = WaveFormat(fields, mode, description, output->system->speakerMode);
    desc.format = &wave;
    if (DsFailed(fields->device->CreateSoundBuffer(&desc, &made->buffer))) {
        // Null keeps DropBuffer, which runs when the sample is released, from touching a buffer
        // that was not made.
        made->buffer = nullptr;
        return fail(SME_ERR_OUTPUT_CREATEBUF);
    }
    // Kept so that DropBuffer subtracts exactly what is added to hwBytes below.
    made->bytes = desc.bytes;
    made->softwareLocated =
        (desc.flags & DS_BUFFER_SOFTWARE) || (spatial ? fields->no3dHardware : fields->softwareBuffers);
    fields->hwBytes += (int)desc.bytes;
    if (fields->hwBytes > fields->hwBytesMax) fields->hwBytesMax = fields->hwBytes;
    if (spatial && (mode & MODE_OWN_BUFFER) &&
        DsFailed(made->buffer->QueryInterface(DS_IID_3D_BUFFER, (void**)&made->buffer3d))) {
        made->buffer3d = nullptr;
        return fail(SME_ERR_OUTPUT_CREATEBUF);
    }
    void *first = nullptr, *second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    // A new DirectSound buffer holds undefined data, so all of it is cleared. If the lock fails,
    // the sample is still returned.
    if (!DsFailed(made->buffer->Lock(0, desc.bytes, &first, &firstBytes, &second, &secondBytes, 0))) {
        std::memset(first, 0, firstBytes);
        if (second) std::memset(second, 0, secondBytes);
        made->buffer->Unlock(first, firstBytes, second, secondBytes);
    }
    *sample = made;
    return SME_OK;
}

SmeResult SmeDSoundSample::LockData(uint32_t offset, uint32_t length, void** first, void** second,
                                    uint32_t* firstLength, uint32_t* secondLength) {
    // A sample handed out before its data were known may have become the parent of one sample per channel.
    if (subSampleCount) return SmeSample::LockData(offset, length, first, second, firstLength, secondLength);
    if (!buffer) return SME_ERR_INVALID_PARAM;
    // DirectSound takes each pointer with its length, the engine both pointers first; hence the
    // changed order. A range over the end comes back in two parts, with a null second pointer when
    // there is one.
    uint32_t result = buffer->Lock(offset, length, first, firstLength, second, secondLength, 0);
    if (result == DS_ERR_INVALID_PARAM) return SME_ERR_INVALID_PARAM;
    return DsFailed(result) ? SME_ERR_OUTPUT_DRIVERCALL : SME_OK;
}

// Takes the pointers and lengths LockData gave out and makes the data audible to the device.
SmeResult SmeDSoundSample::UnlockData(void* first, void* second, uint32_t firstLength, uint32_t secondLength) {
    if (subSampleCount) return SmeSample::UnlockData(first, second, firstLength, secondLength);
    if (!buffer) return SME_ERR_INVALID_PARAM;
    // The engine's 8-bit samples are signed, DirectSound's unsigned: 0 becomes 128, -128 becomes 0
    // and 127 becomes 255. LockData does not convert back, so the caller has to write the whole
    // range it locked.
    if (format == SME_SOUND_FORMAT_PCM8) {
        for (uint32_t i = 0; first && i < firstLength; ++i)
            ((unsigned char*)first)[i] -= 128;
        for (uint32_t i = 0; second && i < secondLength; ++i)
            ((unsigned char*)second)[i] -= 128;
    }
    return DsFailed(buffer->Unlock(first, firstLength, second, secondLength)) ? SME_ERR_OUTPUT_DRIVERCALL : SME_OK;
}

// Can be called without a buffer or twice. The bytes come off the owner's count first, while
// `bytes` still holds the size.
void SmeDSoundSample::DropBuffer() {
    if (buffer) {
        if (owner) SmeDSoundFieldsOf(&owner->state)->hwBytes -= (int)bytes;
        buffer->Release();
        buffer = nullptr;
    }
    // The 3-D interface is a reference of its own and has to be released besides the buffer.
    if (buffer3d) buffer3d->Release();
    buffer3d = nullptr;
    bytes = 0;
}

// The buffer goes before the base class clears its part, as DropBuffer still reads the owner.
void SmeDSoundSample::ReleaseData() {
    DropBuffer();
    SmeSample::ReleaseData();
}
