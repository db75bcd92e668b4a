/*
 * Plays the engine's mix and its voices through OpenAL, using a library loaded at run time.
 * Enumeration loads it and lists the devices, Init opens one and makes the ring and the sources,
 * and Start builds the voices, queues the ring's blocks and starts the timer. The voices and the
 * mix share one source array: the first entries are for voices, and as many as there are output
 * channels are set aside behind them, the first of which carries the mix. Mixed blocks then pass
 * through Lock into the ring and through Unlock into OpenAL buffers, while GetPosition tells how
 * far playback has come. Close takes everything down, library included, and also cleans up after a
 * failed Init.
 */
#include "SmeOutputOpenAL.h"
#include "SmeOutputOpenALLocal.h"

#include <new>

#include "SmeCodec.h"
#include "SmeMemory.h"
#include "SmeOs.h"
#include "SmeSoftwareOutput.h"
#include "SmeSoundFormat.h"
#include "SmeString.h"
#include "SmeSystem.h"
#include "SmeTimerOutput.h"

namespace {

constexpr int MAX_DRIVERS = SME_OPENAL_MAX_DRIVERS;
constexpr int OUTPUT_RATE = SME_OPENAL_RATE;
constexpr ALenum AL_MONO16 = 0x1101;
// Without EAX a device is asked for 8 sources; the system's limit of 3-D hardware channels.
constexpr int PLAIN_SOURCE_LIMIT = 8;
constexpr int SYSTEM_HARDWARE_CHANNELS = 1000;

#ifdef VANDREL_TEST_HOOKS
// Not constant in test builds, so that SmeOpenALSetLibraryForTest can point it elsewhere.
const char* s_libraryName = "libopenal.so.1";
#else
constexpr const char* s_libraryName = "libopenal.so.1";
#endif

SmeOpenALFields* Fields(SmeOutputState* state) {
    return SmeOpenALFieldsOf(state);
}

// Either the whole entry table is filled or the library is freed again; loaded is set last, so a
// failed attempt can be repeated.
SmeResult Load(SmeOpenALFields* fields) {
    if (fields->loaded) return SME_OK;
    if (SmeOsLibraryLoad(s_libraryName, &fields->library) != SME_OK) return SME_ERR_OUTPUT_INIT;
    void* symbol = nullptr;
// The token gives both the symbol looked up and the field filled, so the two cannot differ. The
// macro returns from Load itself when a symbol is missing.
#define SME_OPENAL_LOAD(name, type)                                                                                    \
    if (SmeOsLibrarySymbol(fields->library, #name, &symbol) != SME_OK) {                                               \
        SmeOsLibraryFree(fields->library);                                                                             \
        fields->library = nullptr;                                                                                     \
        return SME_ERR_OUTPUT_INIT;                                                                                    \
    }                                                                                                                  \
    fields->al.name = (type)symbol;
    SME_OPENAL_ENTRIES(SME_OPENAL_LOAD)
#undef SME_OPENAL_LOAD
    fields->loaded = true;
    return SME_OK;
}

bool Listed(const SmeOpenALFields* fields, const char* name) {
    for (int i = 0; i < fields->driverCount; ++i)
        if (SmeStrCompare(fields->drivers[i], name) == 0) return true;
    return false;
}

// Every device that opens with a context and reports a version.
SmeResult Enumerate(SmeOutputState* state) {
    SmeOpenALFields* fields = Fields(state);
    SmeResult result = Load(fields);
    if (result != SME_OK) return result;
    // The list is kept until Close. Walking the devices ends with no current context, so doing it
    // again while the output runs would take its context away.
    if (state->output->driversEnumerated) return SME_OK;
    const SmeOpenALApi& al = fields->al;
    fields->driverCount = 0;
    const char* names = al.alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    // The names lie one after another, each ended by a zero, with an empty one closing the list:
    // "A", "B", "" visits A and B and stops.
    for (const char* name = names; name && *name && fields->driverCount < MAX_DRIVERS; name += SmeStrLen(name) + 1) {
        ALCdevice* device = al.alcOpenDevice(name);
        if (!device) continue;
        ALCcontext* context = al.alcCreateContext(device, nullptr);
        if (context) al.alcMakeContextCurrent(context);
        // A device that cannot make a context, or reports an error, is left out and does not fail
        // the enumeration. The context is made non-current before it is destroyed.
        if (!context || al.alcGetError(device) != ALC_NO_ERROR) {
            if (context) {
                al.alcMakeContextCurrent(nullptr);
                al.alcDestroyContext(context);
            }
            al.alcCloseDevice(device);
            continue;
        }
        ALCint major = 0, minor = 0;
        al.alcGetIntegerv(device, ALC_MAJOR_VERSION, 1, &major);
        al.alcGetIntegerv(device, ALC_MINOR_VERSION, 1, &minor);
        const char* own = al.alcGetString(device, ALC_DEVICE_SPECIFIER);
        // Version 1.1 passes and 1.0 does not. The name stored is the one the opened device gives
        // itself, so two list entries leading to the same device take one slot.
        if (major > 0 && minor > 0 && own && !Listed(fields, own)) {
            char* slot = fields->drivers[fields->driverCount++];
            for (size_t i = 0; i < sizeof fields->drivers[0]; ++i)
                slot[i] = 0;
            // The slot was zeroed and the copy stops one byte short, so a long name still ends in
            // a zero.
            SmeStrCopyN(slot, own, sizeof fields->drivers[0] - 1);
        }
        al.alcMakeContextCurrent(nullptr);
        al.alcDestroyContext(context);
        al.alcCloseDevice(device);
    }
    state->output->driversEnumerated = true;
    return SME_OK;
}

SmeResult GetNumDrivers(SmeOutputState* state, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    *count = Fields(state)->driverCount;
    return SME_OK;
}

SmeResult GetDriverName(SmeOutputState* state, int driver, char* name, int capacity) {
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    SmeOpenALFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->driverCount) return SME_ERR_INVALID_PARAM;
    if (name && capacity > 0) {
        // Zeroed first, so a name that fills the buffer is still terminated.
        name[capacity - 1] = 0;
        SmeStrCopyN(name, fields->drivers[driver], (size_t)capacity - 1);
    }
    return SME_OK;
}

// Without the EAX extensions a device is asked for 8 sources, which are all its voices.
SmeResult GetDriverCapsHw(SmeOutputState* state, int driver, uint32_t* caps, int* minRate, int* maxRate, int*,
                          int* voices2d, int* voices3d, int* voicesTotal) {
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    SmeOpenALFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->driverCount) return SME_ERR_INVALID_PARAM;
    const char* name = fields->drivers[driver];
    // These names stand for software devices, which get caps bit 0x2 instead of 0x1.
    const bool emulated = SmeStrCompare(name, "Generic Software") == 0 || SmeStrCompare(name, "DirectSound") == 0 ||
                          SmeStrCompare(name, "MMSYSTEM") == 0;
    const SmeOpenALApi& al = fields->al;
    // Opened only to prove that the device works; the figures below are constants and do not come
    // from it.
    ALCdevice* device = al.alcOpenDevice(name);
    ALCcontext* context = device ? al.alcCreateContext(device, nullptr) : nullptr;
    if (!context) {
        if (device) al.alcCloseDevice(device);
        return SME_ERR_OUTPUT_INIT;
    }
    // The bits are added to what the caller has, and a null pointer skips the value it stands for.
    if (caps) *caps |= (emulated ? 0x2u : 0x1u) | 0x10u;
    if (minRate) *minRate = OUTPUT_RATE;
    if (maxRate) *maxRate = OUTPUT_RATE;
    if (voices2d) *voices2d = PLAIN_SOURCE_LIMIT;
    if (voices3d) *voices3d = PLAIN_SOURCE_LIMIT;
    if (voicesTotal) *voicesTotal = PLAIN_SOURCE_LIMIT;
    al.alcDestroyContext(context);
    al.alcCloseDevice(device);
    return SME_OK;
}

// The pool closes its voices, which give their sources back while the sources still exist.
void ReleaseVoices(SmeOutput* output, SmeOpenALFields* fields) {
    // Both pools are the same object, so it is released once and both pointers are cleared.
    if (output->pool2d) output->pool2d->Release();
    output->pool2d = output->pool3d = nullptr;
    // The voices were built in place in raw memory, so their destructors are called by hand, and
    // only for those that were constructed.
    for (int i = 0; i < fields->voicesMade; ++i)
        fields->voiceArray[i].~SmeOpenALVoice();
    SME_MEM_FREE(fields->voiceArray);
    fields->voiceArray = nullptr;
    fields->voicesMade = 0;
    fields->refillCursor = 0;
}

// One pool of voices for 2-D and 3-D, a voice per voice source. Their units belong to the engine's DSP network,
// which exists only once the output is initialised, so they are made at the start.
SmeResult MakeVoices(SmeOutputState* state, SmeOpenALFields* fields) {
    SmeOutput* output = state->output;
    SmeSystem* system = output->system;
    // Voices that already exist are kept, so a second Start makes no new ones. No voices to make,
    // or no sound card unit yet, is not an error.
    if (output->pool2d || fields->voices <= 0 || !system || !system->soundCardUnit) return SME_OK;
    SmeVoicePool* pool = nullptr;
    if (SmeVoicePool::Create(&pool) != SME_OK) return SME_ERR_MEMORY;
    // Stored before Init, so that ReleaseVoices finds the pool even if a later step fails.
    output->pool2d = output->pool3d = pool;
    if (pool->Init(system, output, fields->voices) != SME_OK) return SME_ERR_MEMORY;
    fields->voiceArray = (SmeOpenALVoice*)SME_MEM_CALLOC(sizeof(SmeOpenALVoice) * (size_t)fields->voices);
    if (!fields->voiceArray) return SME_ERR_MEMORY;
    for (; fields->voicesMade < fields->voices; ++fields->voicesMade) {
        SmeOpenALVoice* voice = new (&fields->voiceArray[fields->voicesMade]) SmeOpenALVoice;
        SmeResult result = pool->SetVoice(fields->voicesMade, voice, nullptr);
        if (result != SME_OK) {
            // The voice is already constructed although the pool refused it, so it is counted and
            // ReleaseVoices destroys it.
            ++fields->voicesMade;
            return result;
        }
    }
    return SME_OK;
}

// Undoes Init in reverse: voices before their sources, sources before the context, the context
// before the device, and the library last, because the earlier steps call into it. The null tests
// and sourcesCreated let it run on a half-finished Init.
SmeResult Close(SmeOutputState* state) {
    SmeOpenALFields* fields = Fields(state);
    const SmeOpenALApi& al = fields->al;
    ReleaseVoices(state->output, fields);
    SME_MEM_FREE(fields->ring);
    fields->ring = nullptr;
    if (fields->sources) {
        for (int i = 0; i < fields->sourcesCreated; ++i) {
            SmeOpenALSource& source = fields->sources[i];
            al.alSourceStop(source.id);
            // Detaches the queued buffers; OpenAL refuses to delete a buffer still attached to a
            // source.
            al.alSourcei(source.id, AL_BUFFER, 0);
            if (source.buffers) al.alDeleteBuffers(fields->blockCount, source.buffers);
            SME_MEM_FREE(source.buffers);
            al.alDeleteSources(1, &source.id);
        }
        SME_MEM_FREE(fields->sources);
        fields->sources = nullptr;
    }
    fields->sourcesCreated = 0;
    if (fields->context) {
        al.alcMakeContextCurrent(nullptr);
        al.alcDestroyContext(fields->context);
    }
    if (fields->device) al.alcCloseDevice(fields->device);
    fields->context = nullptr;
    fields->device = nullptr;
    if (fields->library) SmeOsLibraryFree(fields->library);
    fields->library = nullptr;
    fields->loaded = false;
    fields->initialised = false;
    fields->driverCount = 0;
    // The driver list and the entry points went with the library, so the next query must load and
    // enumerate again.
    state->output->driversEnumerated = false;
    return SME_OK;
}

// Sources one by one until the limit or the first refusal, each with a buffer per block primed with silence.
SmeResult CreateSources(SmeOpenALFields* fields, int limit) {
    const SmeOpenALApi& al = fields->al;
    fields->sources = (SmeOpenALSource*)SME_MEM_CALLOC(sizeof(SmeOpenALSource) * (size_t)limit);
    // One block of mono 16-bit samples, hence 2 bytes a frame; OpenAL copies it, so it can be
    // freed at the end.
    void* silence = SME_MEM_CALLOC((size_t)fields->blockLength * 2);
    if (!fields->sources || !silence) {
        SME_MEM_FREE(silence);
        // The source array, if it was made, is left for Close, which Init calls on failure.
        return SME_ERR_MEMORY;
    }
    while (fields->sourcesCreated < limit) {
        SmeOpenALSource& source = fields->sources[fields->sourcesCreated];
        // Clears an older error, so that the test below speaks of this source alone.
        al.alGetError();
        al.alGenSources(1, &source.id);
        // A refusal ends the loop without an error; InitSteps decides whether the sources made so
        // far are enough.
        if (al.alGetError() != AL_NO_ERROR) break;
        source.buffers = (ALuint*)SME_MEM_CALLOC(sizeof(ALuint) * (size_t)fields->blockCount);
        if (source.buffers) al.alGenBuffers(fields->blockCount, source.buffers);
        // This source is not counted yet and Close would miss it, so it is undone here.
        if (!source.buffers || al.alGetError() != AL_NO_ERROR) {
            SME_MEM_FREE(source.buffers);
            source.buffers = nullptr;
            al.alDeleteSources(1, &source.id);
            break;
        }
        for (int b = 0; b < fields->blockCount; ++b)
            al.alBufferData(source.buffers[b], AL_MONO16, silence, (ALsizei)fields->blockLength * 2, OUTPUT_RATE);
        // Counted before the last error check: the source and its buffers exist by now, and Close
        // must free them even if filling them failed.
        ++fields->sourcesCreated;
        if (al.alGetError() != AL_NO_ERROR) break;
    }
    SME_MEM_FREE(silence);
    return SME_OK;
}

// Returns at the first failure without cleaning up; Init does that by calling Close.
SmeResult InitSteps(SmeOutputState* state, int driver, int* rate, int channels, int* format, uint32_t blockLength,
                    int blockCount) {
    SmeOpenALFields* fields = Fields(state);
    fields->eaxLevel = 0;
    fields->sourcesCreated = 0;
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    if (fields->driverCount == 0) return SME_ERR_OUTPUT_INIT;
    // An unknown driver index falls back to the first device instead of failing.
    if (driver < 0 || driver >= fields->driverCount) driver = 0;
    *rate = OUTPUT_RATE;
    *format = 2; // 16-bit PCM
    fields->channels = channels;
    fields->blockLength = blockLength;
    fields->blockCount = blockCount;
    // Bytes of one mixed block: 1024 frames in stereo take 2 * 2 * 1024 = 4096.
    fields->blockBytes = 2 * (uint32_t)channels * blockLength;
    const SmeOpenALApi& al = fields->al;
    fields->device = al.alcOpenDevice(fields->drivers[driver]);
    if (!fields->device) return SME_ERR_OUTPUT_INIT;
    fields->context = al.alcCreateContext(fields->device, nullptr);
    if (!fields->context || !al.alcMakeContextCurrent(fields->context) ||
        al.alcGetError(fields->device) != ALC_NO_ERROR)
        return SME_ERR_OUTPUT_INIT;
    // Debian's OpenAL Soft has no EAX: the plain voices and their limit.
    int limit = PLAIN_SOURCE_LIMIT < SYSTEM_HARDWARE_CHANNELS ? PLAIN_SOURCE_LIMIT : SYSTEM_HARDWARE_CHANNELS;
    // One source is set aside per output channel, so more channels than sources cannot work.
    if (limit < channels) return SME_ERR_OUTPUT_INIT;
    fields->ring = (unsigned char*)SME_MEM_CALLOC((size_t)fields->blockBytes * (size_t)blockCount);
    if (!fields->ring) return SME_ERR_MEMORY;
    result = CreateSources(fields, limit);
    if (result != SME_OK) return result;
    // What is left after the mix's share: 8 sources with stereo output give 6 voices, with sources
    // 6 and 7 set aside. Fewer sources than channels makes this negative and fails the next test.
    fields->voices = fields->sourcesCreated - channels;
    if (fields->voices < 0) return SME_ERR_OUTPUT_INIT;
    // Formats beyond stereo are extensions without a fixed core value, so the number is asked for
    // by name. Other channel counts, such as 3 or 5, have no name here and end Init.
    const char* formatName = channels == 1   ? "AL_FORMAT_MONO16"
                             : channels == 2 ? "AL_FORMAT_STEREO16"
                             : channels == 4 ? "AL_FORMAT_QUAD16"
                             : channels == 6 ? "AL_FORMAT_51CHN16"
                             : channels == 7 ? "AL_FORMAT_61CHN16"
                             : channels == 8 ? "AL_FORMAT_71CHN16"
                                             : nullptr;
    if (!formatName) return SME_ERR_OUTPUT_DRIVERCALL;
    fields->format = al.alGetEnumValue(formatName);
    fields->initialised = true;
    return SME_OK;
}

SmeResult Init(SmeOutputState* state, int driver, uint32_t flags, int* rate, int channels, int* format,
               uint32_t blockLength, int blockCount, void*) {
    // Update reads these flags later to learn which way the z axis points.
    Fields(state)->initFlags = flags;
    SmeResult result = InitSteps(state, driver, rate, channels, format, blockLength, blockCount);
    if (result != SME_OK) Close(state);
    return result;
}

// The set-aside sources follow the voices' sources, so the index equals the number of voices.
SmeOpenALSource& MixSource(SmeOpenALFields* fields) {
    return fields->sources[fields->voices];
}

SmeResult Start(SmeOutputState* state) {
    SmeOpenALFields* fields = Fields(state);
    if (!fields->initialised) return SME_ERR_OUTPUT_INIT;
    SmeResult made = MakeVoices(state, fields);
    if (made != SME_OK) return made;
    const SmeOpenALApi& al = fields->al;
    for (int i = 0; i < fields->channels; ++i)
        fields->sources[fields->voices + i].inUse = true;
    SmeOpenALSource& mix = MixSource(fields);
    // The buffers held mono silence until now and are refilled from the ring in the mix's format.
    // They are queued in ring order, so the number of processed buffers can be read as a place in
    // the ring.
    for (int b = 0; b < fields->blockCount; ++b) {
        al.alBufferData(mix.buffers[b], fields->format, fields->ring + (size_t)b * fields->blockBytes,
                        (ALsizei)fields->blockBytes, OUTPUT_RATE);
        al.alSourceQueueBuffers(mix.id, 1, &mix.buffers[b]);
    }
    // Despite its name this counts frames, wrapped at the ring's length; playback begins at block
    // 0.
    fields->blocksQueued = 0;
    SmeResult result = SmeTimerOutputStart(&fields->timer, state->output);
    if (result != SME_OK) return result;
    al.alSourcef(mix.id, AL_GAIN, 1.0f);
    al.alSourcef(mix.id, AL_PITCH, 1.0f);
    // A looping source does not report its buffers as processed, and both GetPosition and Unlock
    // depend on that count.
    al.alSourcei(mix.id, AL_LOOPING, 0);
    al.alSourcePlay(mix.id);
    return SME_OK;
}

SmeResult Stop(SmeOutputState* state) {
    SmeOpenALFields* fields = Fields(state);
    if (!fields->initialised) return SME_OK;
    // Stopped first, so that the timer no longer runs while the mix source is taken apart.
    SmeTimerOutputStop(&fields->timer);
    const SmeOpenALApi& al = fields->al;
    SmeOpenALSource& mix = MixSource(fields);
    al.alSourceStop(mix.id);
    // Empties the source's queue, so that the next Start can queue the same buffers again.
    al.alSourcei(mix.id, AL_BUFFER, 0);
    for (int i = 0; i < fields->channels; ++i)
        fields->sources[fields->voices + i].inUse = false;
    return SME_OK;
}

// A mix source that played every queued block has starved: it plays again from the next block queued.
SmeResult GetPosition(SmeOutputState* state, uint64_t* frames) {
    if (!frames) return SME_ERR_INVALID_PARAM;
    SmeOpenALFields* fields = Fields(state);
    if (!fields->initialised) return SME_ERR_INVALID_PARAM;
    const SmeOpenALApi& al = fields->al;
    SmeOpenALSource& mix = MixSource(fields);
    ALint processed = 0;
    al.alGetSourcei(mix.id, AL_BUFFERS_PROCESSED, &processed);
    if (processed >= fields->blockCount) {
        al.alSourcePlay(mix.id);
        // Playing again restarts the queue from its oldest buffer, so none counts as processed.
        processed = 0;
    }
    // With 4 blocks of 1024 frames, 3 processed and blocksQueued at 2048, the position is (3072 +
    // 2048) % 4096 = 1024.
    const uint64_t ring = (uint64_t)fields->blockLength * (uint64_t)fields->blockCount;
    *frames = ((uint64_t)processed * fields->blockLength + fields->blocksQueued) % ring;
    return SME_OK;
}

SmeResult Lock(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
               uint32_t* firstLength, uint32_t* secondLength) {
    if (!first || !second || !firstLength || !secondLength) return SME_ERR_INVALID_PARAM;
    SmeOpenALFields* fields = Fields(state);
    if (!fields->ring) return SME_ERR_INVALID_PARAM;
    *first = fields->ring + offset;
    *firstLength = length;
    *second = nullptr;
    *secondLength = 0;
    return SME_OK;
}

// Uploads the finished part of the ring block by block, each into the oldest buffer of the queue,
// which then goes to the back. A remainder shorter than a block is not uploaded.
SmeResult Unlock(SmeOutputState* state, void* first, void*, uint32_t firstLength, uint32_t) {
    SmeOpenALFields* fields = Fields(state);
    if (!fields->initialised) return SME_ERR_INVALID_PARAM;
    const SmeOpenALApi& al = fields->al;
    SmeOpenALSource& mix = MixSource(fields);
    const unsigned char* from = (const unsigned char*)first;
    const uint32_t ring = fields->blockLength * (uint32_t)fields->blockCount;
    for (uint32_t left = firstLength; from && left >= fields->blockBytes; left -= fields->blockBytes) {
        ALuint buffer = 0;
        // OpenAL gives back only processed buffers, so the range written must not cover more
        // blocks than have been played.
        al.alSourceUnqueueBuffers(mix.id, 1, &buffer);
        al.alBufferData(buffer, fields->format, from, (ALsizei)fields->blockBytes, OUTPUT_RATE);
        al.alSourceQueueBuffers(mix.id, 1, &buffer);
        // Moving on one block balances the processed count falling by one, so the position from
        // GetPosition does not jump.
        fields->blocksQueued = (fields->blocksQueued + fields->blockLength) % ring;
        from += fields->blockBytes;
    }
    ALint playing = 0;
    al.alGetSourcei(mix.id, AL_SOURCE_STATE, &playing);
    // The source stops by itself when its queue runs dry, so it is started again once it has new
    // data.
    if (playing != AL_PLAYING) al.alSourcePlay(mix.id);
    return SME_OK;
}

// Half of the voices refill per mixed block, round-robin, so each is served every other block.
SmeResult PostMix(SmeOutputState* state) {
    SmeOpenALFields* fields = Fields(state);
    const int count = fields->voicesMade;
    // Six voices give three refills a call: 0, 1, 2 and then 3, 4, 5. An odd count rounds up, so
    // five voices go 0, 1, 2 and then 3, 4, 0. With no voices the loop does not run, and the
    // modulo by zero is not reached.
    for (int i = 0; i < count; i += 2) {
        if (fields->refillCursor >= count) fields->refillCursor = 0;
        fields->voiceArray[fields->refillCursor].Refill();
        fields->refillCursor = (fields->refillCursor + 1) % count;
    }
    return SME_OK;
}

// OpenAL's axes are right-handed, so here a left-handed system has its z negated: {1, 2, 3}
// becomes {1, 2, -3}.
void WriteVector(ALfloat* to, const SmeVector& v, bool rightHanded) {
    to[0] = v.x;
    to[1] = v.y;
    to[2] = rightHanded ? v.z : -v.z;
}

bool EngineRolloff(uint32_t mode) {
    return (mode & (SME_MODE_3D_LINEARROLLOFF | SME_MODE_3D_CUSTOMROLLOFF)) != 0;
}

// The listener step: OpenAL's listener and 3-D settings follow the system's when they changed, and the voices
// whose placement depends on the listener are placed again.
SmeResult Update(SmeOutputState* state) {
    SmeOpenALFields* fields = Fields(state);
    SmeOutput* output = state->output;
    SmeSystem* system = output->system;
    if (!fields->initialised || !system) return SME_OK;
    // Compared with the values last sent, so an unchanged listener costs no OpenAL calls.
    const bool changed = system->dopplerScale != fields->lastDoppler ||
                         system->distanceFactor != fields->lastDistance ||
                         system->rolloffScale != fields->lastRolloff || system->ListenerMoved();
    if (!changed) return SME_OK;
    const SmeOpenALApi& al = fields->al;
    const bool rightHanded = fields->initFlags & SME_INIT_3D_RIGHTHANDED;
    const SmeListener& listener = system->listeners[0];
    ALfloat position[3], velocity[3], orientation[6];
    WriteVector(position, listener.position, rightHanded);
    WriteVector(velocity, listener.velocity, rightHanded);
    WriteVector(orientation, listener.forward, rightHanded);
    // OpenAL takes the orientation as six numbers, forward first and then up.
    WriteVector(orientation + 3, listener.up, rightHanded);
    al.alListenerfv(AL_POSITION, position);
    al.alListenerfv(AL_VELOCITY, velocity);
    al.alListenerfv(AL_ORIENTATION, orientation);
    // OpenAL keeps the rolloff factor per source and not per listener, so it goes to each one
    // made.
    for (int i = 0; i < fields->sourcesCreated; ++i)
        al.alSourcef(fields->sources[i].id, AL_ROLLOFF_FACTOR, system->rolloffScale);
    al.alDopplerFactor(system->dopplerScale);
    // The speed of sound, 340 metres a second, in the system's units: with 100 units to a metre it
    // is 34000.
    al.alSpeedOfSound(system->distanceFactor * 340);
    fields->lastDoppler = system->dopplerScale;
    fields->lastDistance = system->distanceFactor;
    fields->lastRolloff = system->rolloffScale;
    SmeVoicePool* pool = output->pool3d;
    for (int i = 0; pool && i < pool->count; ++i) {
        SmeVoice* voice = pool->voices[i];
        if (!voice) return SME_ERR_INTERNAL;
        // Voices without a channel or in 2-D have no placement to renew.
        if (!voice->owner || !(voice->mode & SME_MODE_3D)) continue;
        // With one listener and OpenAL's own rolloff, the listener settings above are enough.
        // Otherwise the engine computes the placement relative to the listener, so it must be done
        // again.
        if (system->listenerCount > 1 || EngineRolloff(voice->mode)) {
            SmeResult result = voice->Set3dAttributes();
            if (result != SME_OK) return result;
        }
    }
    return SME_OK;
}

// The software output's samples: OpenAL holds only the blocks the voices queue. A sample passed in is made
// again in place, so a sample may be given its length once it is known.
SmeResult CreateSample(SmeOutputState* state, uint32_t mode, const SmeWaveFormat* description, SmeSample** sample) {
    if (!description || !sample) return SME_ERR_INVALID_PARAM;
    // Formats outside the range from PCM8 to PCMFLOAT are refused before the software output sees
    // them.
    if (description->format < SME_SOUND_FORMAT_PCM8 || description->format > SME_SOUND_FORMAT_PCMFLOAT)
        return SME_ERR_UNSUPPORTED;
    return SmeSoftwareOutputDescription()->createSample(state, mode, description, sample);
}

// Without EAX there is no reverb to set.
SmeResult SetReverbProperties(SmeOutputState*, const SmeReverbProperties* properties) {
    return properties ? SME_OK : SME_ERR_INVALID_PARAM;
}

SmeResult GetHandle(SmeOutputState* state, void** handle) {
    if (!handle) return SME_ERR_INVALID_PARAM;
    *handle = Fields(state)->device;
    return SME_OK;
}

int GetSampleMaxChannels(SmeOutputState*, uint32_t, int) {
    return 16;
}

SmeOutputDesc Description() {
    SmeOutputDesc desc = {};
    desc.name = "SME OpenAL Output";
    desc.version = 0x10100;
    desc.polling = 1;
    desc.getNumDrivers = GetNumDrivers;
    desc.getDriverName = GetDriverName;
    desc.init = Init;
    desc.close = Close;
    desc.getHandle = GetHandle;
    desc.getPosition = GetPosition;
    desc.lock = Lock;
    desc.unlock = Unlock;
    desc.type = SME_OUTPUT_OPENAL;
    // Room for the state and the fields behind it; the true argument goes with the polling entry
    // set above.
    desc.objectSize = SmeOutputFieldsOffset(true) + sizeof(SmeOpenALFields);
    desc.getSampleMaxChannels = GetSampleMaxChannels;
    desc.getDriverCapsHw = GetDriverCapsHw;
    desc.start = Start;
    desc.stop = Stop;
    desc.update = Update;
    desc.postMix = PostMix;
    desc.createSample = CreateSample;
    desc.setReverbProperties = SetReverbProperties;
    return desc;
}

} // namespace

SmeOpenALFields* SmeOpenALFieldsOf(SmeOutputState* state) {
    return SmeOutputFields<SmeOpenALFields>(state);
}

const SmeOutputDesc* SmeOpenALOutputDescription() {
    static const SmeOutputDesc desc = Description();
    return &desc;
}

#ifdef VANDREL_TEST_HOOKS
void SmeOpenALSetLibraryForTest(const char* name) {
    // A null name restores the default. A library already loaded stays in use until Close, so the
    // name counts from the next load.
    s_libraryName = name ? name : "libopenal.so.1";
}
#endif

int SmeOpenALVoiceCount(SmeOutput* output) {
    SmeOpenALFields* fields = Fields(&output->state);
    // The field may hold a number from a failed or closed Init, so it is trusted only while
    // initialised.
    return fields->initialised ? fields->voices : 0;
}

int SmeOpenALSourceCount(SmeOutput* output) {
    // Includes the sources set aside for the mix, so after Init it is the voice count plus the
    // output channels.
    return Fields(&output->state)->sourcesCreated;
}
