#include "SmeOutputOpenAL.h"

#include <AL/al.h>
#include <AL/alc.h>

#include "SmeMemory.h"
#include "SmeOs.h"
#include "SmeString.h"
#include "SmeSystem.h"
#include "SmeTimerOutput.h"

// The entry points, in the order the loader takes them; every one must resolve.
#define SME_OPENAL_ENTRIES(X)                                                                                          \
    X(alEnable, LPALENABLE)                                                                                            \
    X(alDisable, LPALDISABLE)                                                                                          \
    X(alIsEnabled, LPALISENABLED)                                                                                      \
    X(alGetBoolean, LPALGETBOOLEAN)                                                                                    \
    X(alGetInteger, LPALGETINTEGER)                                                                                    \
    X(alGetFloat, LPALGETFLOAT)                                                                                        \
    X(alGetDouble, LPALGETDOUBLE)                                                                                      \
    X(alGetBooleanv, LPALGETBOOLEANV)                                                                                  \
    X(alGetIntegerv, LPALGETINTEGERV)                                                                                  \
    X(alGetFloatv, LPALGETFLOATV)                                                                                      \
    X(alGetDoublev, LPALGETDOUBLEV)                                                                                    \
    X(alGetString, LPALGETSTRING)                                                                                      \
    X(alGetError, LPALGETERROR)                                                                                        \
    X(alIsExtensionPresent, LPALISEXTENSIONPRESENT)                                                                    \
    X(alGetProcAddress, LPALGETPROCADDRESS)                                                                            \
    X(alGetEnumValue, LPALGETENUMVALUE)                                                                                \
    X(alListeneri, LPALLISTENERI)                                                                                      \
    X(alListenerf, LPALLISTENERF)                                                                                      \
    X(alListener3f, LPALLISTENER3F)                                                                                    \
    X(alListenerfv, LPALLISTENERFV)                                                                                    \
    X(alGetListeneri, LPALGETLISTENERI)                                                                                \
    X(alGetListenerf, LPALGETLISTENERF)                                                                                \
    X(alGetListener3f, LPALGETLISTENER3F)                                                                              \
    X(alGetListenerfv, LPALGETLISTENERFV)                                                                              \
    X(alGenSources, LPALGENSOURCES)                                                                                    \
    X(alDeleteSources, LPALDELETESOURCES)                                                                              \
    X(alIsSource, LPALISSOURCE)                                                                                        \
    X(alSourcei, LPALSOURCEI)                                                                                          \
    X(alSourcef, LPALSOURCEF)                                                                                          \
    X(alSource3f, LPALSOURCE3F)                                                                                        \
    X(alSourcefv, LPALSOURCEFV)                                                                                        \
    X(alGetSourcei, LPALGETSOURCEI)                                                                                    \
    X(alGetSourcef, LPALGETSOURCEF)                                                                                    \
    X(alGetSourcefv, LPALGETSOURCEFV)                                                                                  \
    X(alSourcePlayv, LPALSOURCEPLAYV)                                                                                  \
    X(alSourcePausev, LPALSOURCEPAUSEV)                                                                                \
    X(alSourceStopv, LPALSOURCESTOPV)                                                                                  \
    X(alSourcePlay, LPALSOURCEPLAY)                                                                                    \
    X(alSourcePause, LPALSOURCEPAUSE)                                                                                  \
    X(alSourceStop, LPALSOURCESTOP)                                                                                    \
    X(alGenBuffers, LPALGENBUFFERS)                                                                                    \
    X(alDeleteBuffers, LPALDELETEBUFFERS)                                                                              \
    X(alIsBuffer, LPALISBUFFER)                                                                                        \
    X(alBufferData, LPALBUFFERDATA)                                                                                    \
    X(alGetBufferi, LPALGETBUFFERI)                                                                                    \
    X(alGetBufferf, LPALGETBUFFERF)                                                                                    \
    X(alSourceQueueBuffers, LPALSOURCEQUEUEBUFFERS)                                                                    \
    X(alSourceUnqueueBuffers, LPALSOURCEUNQUEUEBUFFERS)                                                                \
    X(alDistanceModel, LPALDISTANCEMODEL)                                                                              \
    X(alDopplerFactor, LPALDOPPLERFACTOR)                                                                              \
    X(alDopplerVelocity, LPALDOPPLERVELOCITY)                                                                          \
    X(alcGetString, LPALCGETSTRING)                                                                                    \
    X(alcGetIntegerv, LPALCGETINTEGERV)                                                                                \
    X(alcOpenDevice, LPALCOPENDEVICE)                                                                                  \
    X(alcCloseDevice, LPALCCLOSEDEVICE)                                                                                \
    X(alcCreateContext, LPALCCREATECONTEXT)                                                                            \
    X(alcMakeContextCurrent, LPALCMAKECONTEXTCURRENT)                                                                  \
    X(alcProcessContext, LPALCPROCESSCONTEXT)                                                                          \
    X(alcGetCurrentContext, LPALCGETCURRENTCONTEXT)                                                                    \
    X(alcGetContextsDevice, LPALCGETCONTEXTSDEVICE)                                                                    \
    X(alcSuspendContext, LPALCSUSPENDCONTEXT)                                                                          \
    X(alcDestroyContext, LPALCDESTROYCONTEXT)                                                                          \
    X(alcGetError, LPALCGETERROR)                                                                                      \
    X(alcIsExtensionPresent, LPALCISEXTENSIONPRESENT)                                                                  \
    X(alcGetProcAddress, LPALCGETPROCADDRESS)                                                                          \
    X(alcGetEnumValue, LPALCGETENUMVALUE)                                                                              \
    X(alSpeedOfSound, LPALSPEEDOFSOUND)

namespace {

constexpr int MAX_DRIVERS = 32;
constexpr int OUTPUT_RATE = 44100;
constexpr ALenum AL_MONO16 = 0x1101;
// Without EAX a device is asked for 8 sources; the system's limit of 3-D hardware channels.
constexpr int PLAIN_SOURCE_LIMIT = 8;
constexpr int SYSTEM_HARDWARE_CHANNELS = 1000;

const char* s_libraryName = "libopenal.so.1";

struct OpenALApi {
#define SME_OPENAL_MEMBER(name, type) type name;
    SME_OPENAL_ENTRIES(SME_OPENAL_MEMBER)
#undef SME_OPENAL_MEMBER
};

struct OpenALSource {
    bool inUse;
    ALuint id;
    ALuint* buffers; // one per block
};

struct OpenALFields {
    SmeTimerOutput timer;
    bool loaded;
    bool initialised;
    void* library;
    OpenALApi al;
    int driverCount;
    char drivers[MAX_DRIVERS][128];
    ALCdevice* device;
    ALCcontext* context;
    int channels;
    ALenum format;
    uint32_t blockLength;
    int blockCount;
    uint32_t blockBytes;
    unsigned char* ring;
    OpenALSource* sources;
    int sourcesCreated;
    int voices; // also the index of the first mix source
    int eaxLevel;
    uint32_t blocksQueued; // the mix source's write position in frames
};

OpenALFields* Fields(SmeOutputState* state) {
    return SmeOutputFields<OpenALFields>(state);
}

SmeResult Load(OpenALFields* fields) {
    if (fields->loaded) return SME_OK;
    if (SmeOsLibraryLoad(s_libraryName, &fields->library) != SME_OK) return SME_ERR_OUTPUT_INIT;
    void* symbol = nullptr;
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

bool Listed(const OpenALFields* fields, const char* name) {
    for (int i = 0; i < fields->driverCount; ++i)
        if (SmeStrCompare(fields->drivers[i], name) == 0) return true;
    return false;
}

// Every device that opens with a context and reports a version.
SmeResult Enumerate(SmeOutputState* state) {
    OpenALFields* fields = Fields(state);
    SmeResult result = Load(fields);
    if (result != SME_OK) return result;
    if (state->output->driversEnumerated) return SME_OK;
    const OpenALApi& al = fields->al;
    fields->driverCount = 0;
    const char* names = al.alcGetString(nullptr, ALC_DEVICE_SPECIFIER);
    for (const char* name = names; name && *name && fields->driverCount < MAX_DRIVERS; name += SmeStrLen(name) + 1) {
        ALCdevice* device = al.alcOpenDevice(name);
        if (!device) continue;
        ALCcontext* context = al.alcCreateContext(device, nullptr);
        if (context) al.alcMakeContextCurrent(context);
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
        if (major > 0 && minor > 0 && own && !Listed(fields, own)) {
            char* slot = fields->drivers[fields->driverCount++];
            for (size_t i = 0; i < sizeof fields->drivers[0]; ++i)
                slot[i] = 0;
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
    OpenALFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->driverCount) return SME_ERR_INVALID_PARAM;
    if (name && capacity > 0) {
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
    OpenALFields* fields = Fields(state);
    if (driver < 0 || driver >= fields->driverCount) return SME_ERR_INVALID_PARAM;
    const char* name = fields->drivers[driver];
    const bool emulated = SmeStrCompare(name, "Generic Software") == 0 || SmeStrCompare(name, "DirectSound") == 0 ||
                          SmeStrCompare(name, "MMSYSTEM") == 0;
    const OpenALApi& al = fields->al;
    ALCdevice* device = al.alcOpenDevice(name);
    ALCcontext* context = device ? al.alcCreateContext(device, nullptr) : nullptr;
    if (!context) {
        if (device) al.alcCloseDevice(device);
        return SME_ERR_OUTPUT_INIT;
    }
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

SmeResult Close(SmeOutputState* state) {
    OpenALFields* fields = Fields(state);
    const OpenALApi& al = fields->al;
    SME_MEM_FREE(fields->ring);
    fields->ring = nullptr;
    if (fields->sources) {
        for (int i = 0; i < fields->sourcesCreated; ++i) {
            OpenALSource& source = fields->sources[i];
            al.alSourceStop(source.id);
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
    state->output->driversEnumerated = false;
    return SME_OK;
}

// Sources one by one until the limit or the first refusal, each with a buffer per block primed with silence.
SmeResult CreateSources(OpenALFields* fields, int limit) {
    const OpenALApi& al = fields->al;
    fields->sources = (OpenALSource*)SME_MEM_CALLOC(sizeof(OpenALSource) * (size_t)limit);
    void* silence = SME_MEM_CALLOC((size_t)fields->blockLength * 2);
    if (!fields->sources || !silence) {
        SME_MEM_FREE(silence);
        return SME_ERR_MEMORY;
    }
    while (fields->sourcesCreated < limit) {
        OpenALSource& source = fields->sources[fields->sourcesCreated];
        al.alGetError();
        al.alGenSources(1, &source.id);
        if (al.alGetError() != AL_NO_ERROR) break;
        source.buffers = (ALuint*)SME_MEM_CALLOC(sizeof(ALuint) * (size_t)fields->blockCount);
        if (source.buffers) al.alGenBuffers(fields->blockCount, source.buffers);
        if (!source.buffers || al.alGetError() != AL_NO_ERROR) {
            SME_MEM_FREE(source.buffers);
            source.buffers = nullptr;
            al.alDeleteSources(1, &source.id);
            break;
        }
        for (int b = 0; b < fields->blockCount; ++b)
            al.alBufferData(source.buffers[b], AL_MONO16, silence, (ALsizei)fields->blockLength * 2, OUTPUT_RATE);
        ++fields->sourcesCreated;
        if (al.alGetError() != AL_NO_ERROR) break;
    }
    SME_MEM_FREE(silence);
    return SME_OK;
}

SmeResult InitSteps(SmeOutputState* state, int driver, int* rate, int channels, int* format, uint32_t blockLength,
                    int blockCount) {
    OpenALFields* fields = Fields(state);
    fields->eaxLevel = 0;
    fields->sourcesCreated = 0;
    SmeResult result = Enumerate(state);
    if (result != SME_OK) return result;
    if (fields->driverCount == 0) return SME_ERR_OUTPUT_INIT;
    if (driver < 0 || driver >= fields->driverCount) driver = 0;
    *rate = OUTPUT_RATE;
    *format = 2; // 16-bit PCM
    fields->channels = channels;
    fields->blockLength = blockLength;
    fields->blockCount = blockCount;
    fields->blockBytes = 2 * (uint32_t)channels * blockLength;
    const OpenALApi& al = fields->al;
    fields->device = al.alcOpenDevice(fields->drivers[driver]);
    if (!fields->device) return SME_ERR_OUTPUT_INIT;
    fields->context = al.alcCreateContext(fields->device, nullptr);
    if (!fields->context || !al.alcMakeContextCurrent(fields->context) ||
        al.alcGetError(fields->device) != ALC_NO_ERROR)
        return SME_ERR_OUTPUT_INIT;
    // Debian's OpenAL Soft has no EAX: the plain voices and their limit.
    int limit = PLAIN_SOURCE_LIMIT < SYSTEM_HARDWARE_CHANNELS ? PLAIN_SOURCE_LIMIT : SYSTEM_HARDWARE_CHANNELS;
    if (limit < channels) return SME_ERR_OUTPUT_INIT;
    fields->ring = (unsigned char*)SME_MEM_CALLOC((size_t)fields->blockBytes * (size_t)blockCount);
    if (!fields->ring) return SME_ERR_MEMORY;
    result = CreateSources(fields, limit);
    if (result != SME_OK) return result;
    fields->voices = fields->sourcesCreated - channels;
    if (fields->voices < 0) return SME_ERR_OUTPUT_INIT;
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

SmeResult Init(SmeOutputState* state, int driver, uint32_t, int* rate, int channels, int* format, uint32_t blockLength,
               int blockCount, void*) {
    SmeResult result = InitSteps(state, driver, rate, channels, format, blockLength, blockCount);
    if (result != SME_OK) Close(state);
    return result;
}

OpenALSource& MixSource(OpenALFields* fields) {
    return fields->sources[fields->voices];
}

SmeResult Start(SmeOutputState* state) {
    OpenALFields* fields = Fields(state);
    if (!fields->initialised) return SME_ERR_OUTPUT_INIT;
    const OpenALApi& al = fields->al;
    for (int i = 0; i < fields->channels; ++i)
        fields->sources[fields->voices + i].inUse = true;
    OpenALSource& mix = MixSource(fields);
    for (int b = 0; b < fields->blockCount; ++b) {
        al.alBufferData(mix.buffers[b], fields->format, fields->ring + (size_t)b * fields->blockBytes,
                        (ALsizei)fields->blockBytes, OUTPUT_RATE);
        al.alSourceQueueBuffers(mix.id, 1, &mix.buffers[b]);
    }
    fields->blocksQueued = 0;
    SmeResult result = SmeTimerOutputStart(&fields->timer, state->output);
    if (result != SME_OK) return result;
    al.alSourcef(mix.id, AL_GAIN, 1.0f);
    al.alSourcef(mix.id, AL_PITCH, 1.0f);
    al.alSourcei(mix.id, AL_LOOPING, 0);
    al.alSourcePlay(mix.id);
    return SME_OK;
}

SmeResult Stop(SmeOutputState* state) {
    OpenALFields* fields = Fields(state);
    if (!fields->initialised) return SME_OK;
    SmeTimerOutputStop(&fields->timer);
    const OpenALApi& al = fields->al;
    OpenALSource& mix = MixSource(fields);
    al.alSourceStop(mix.id);
    al.alSourcei(mix.id, AL_BUFFER, 0);
    for (int i = 0; i < fields->channels; ++i)
        fields->sources[fields->voices + i].inUse = false;
    return SME_OK;
}

// A mix source that played every queued block has starved: it plays again from the next block queued.
SmeResult GetPosition(SmeOutputState* state, uint64_t* frames) {
    if (!frames) return SME_ERR_INVALID_PARAM;
    OpenALFields* fields = Fields(state);
    if (!fields->initialised) return SME_ERR_INVALID_PARAM;
    const OpenALApi& al = fields->al;
    OpenALSource& mix = MixSource(fields);
    ALint processed = 0;
    al.alGetSourcei(mix.id, AL_BUFFERS_PROCESSED, &processed);
    if (processed >= fields->blockCount) {
        al.alSourcePlay(mix.id);
        processed = 0;
    }
    const uint64_t ring = (uint64_t)fields->blockLength * (uint64_t)fields->blockCount;
    *frames = ((uint64_t)processed * fields->blockLength + fields->blocksQueued) % ring;
    return SME_OK;
}

SmeResult Lock(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
               uint32_t* firstLength, uint32_t* secondLength) {
    if (!first || !second || !firstLength || !secondLength) return SME_ERR_INVALID_PARAM;
    OpenALFields* fields = Fields(state);
    if (!fields->ring) return SME_ERR_INVALID_PARAM;
    *first = fields->ring + offset;
    *firstLength = length;
    *second = nullptr;
    *secondLength = 0;
    return SME_OK;
}

SmeResult Unlock(SmeOutputState* state, void* first, void*, uint32_t firstLength, uint32_t) {
    OpenALFields* fields = Fields(state);
    if (!fields->initialised) return SME_ERR_INVALID_PARAM;
    const OpenALApi& al = fields->al;
    OpenALSource& mix = MixSource(fields);
    const unsigned char* from = (const unsigned char*)first;
    const uint32_t ring = fields->blockLength * (uint32_t)fields->blockCount;
    for (uint32_t left = firstLength; from && left >= fields->blockBytes; left -= fields->blockBytes) {
        ALuint buffer = 0;
        al.alSourceUnqueueBuffers(mix.id, 1, &buffer);
        al.alBufferData(buffer, fields->format, from, (ALsizei)fields->blockBytes, OUTPUT_RATE);
        al.alSourceQueueBuffers(mix.id, 1, &buffer);
        fields->blocksQueued = (fields->blocksQueued + fields->blockLength) % ring;
        from += fields->blockBytes;
    }
    ALint playing = 0;
    al.alGetSourcei(mix.id, AL_SOURCE_STATE, &playing);
    if (playing != AL_PLAYING) al.alSourcePlay(mix.id);
    return SME_OK;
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
    desc.objectSize = SmeOutputFieldsOffset(true) + sizeof(OpenALFields);
    desc.getSampleMaxChannels = GetSampleMaxChannels;
    desc.getDriverCapsHw = GetDriverCapsHw;
    desc.start = Start;
    desc.stop = Stop;
    return desc;
}

} // namespace

const SmeOutputDesc* SmeOpenALOutputDescription() {
    static const SmeOutputDesc desc = Description();
    return &desc;
}

#ifdef VANDREL_TEST_HOOKS
void SmeOpenALSetLibraryForTest(const char* name) {
    s_libraryName = name ? name : "libopenal.so.1";
}
#endif

int SmeOpenALVoiceCount(SmeOutput* output) {
    OpenALFields* fields = Fields(&output->state);
    return fields->initialised ? fields->voices : 0;
}

int SmeOpenALSourceCount(SmeOutput* output) {
    return Fields(&output->state)->sourcesCreated;
}
