// What the OpenAL output and its voices share: the loaded entry points, the source table and the voice class.
// Only the OpenAL files (and their tests) include it, so the AL headers stay out of the rest of the engine.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>

#include "SmeDspUnit.h"
#include "SmeDspWaveTable.h"
#include "SmeTimerOutput.h"
#include "SmeVoice.h"

// Holds the function table for the run-time loaded OpenAL library, the state of one output and the
// voice class that works on that state. The entry list is expanded into a struct of function
// pointers, and voices make their OpenAL calls through that struct. A voice reaches the shared
// fields through its output, borrows entries of the source table while it is bound to a sound, and
// gives them back when it stops. The expected order is Init, BindToSound, Start, then Refill from
// the mixer until a stop; the system's mixing lock keeps binding, starting, pausing and stopping
// apart from Refill.
struct SmeOutputState;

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

// One function pointer per listed entry, with the member named exactly like the function, so a
// call reads al.alSourcePlay(id). Adding an entry to the list adds its member here without further
// edits.
struct SmeOpenALApi {
// X(alEnable, LPALENABLE) becomes "LPALENABLE alEnable;". The macro is undefined right after use
// so the list can be expanded again with another meaning.
#define SME_OPENAL_MEMBER(name, type) type name;
    SME_OPENAL_ENTRIES(SME_OPENAL_MEMBER)
#undef SME_OPENAL_MEMBER
};

// Size of the drivers table below, so driverCount must stay within 0 to 32.
constexpr int SME_OPENAL_MAX_DRIVERS = 32;
// The rate in Hz given to OpenAL with every block a voice queues. Init also stores it as the wave
// table's userValue, so the chain and the queued blocks refer to one rate.
constexpr int SME_OPENAL_RATE = 44100;
// The most sources one voice plays: one per speaker of 7.1.
constexpr int SME_OPENAL_VOICE_SOURCES = 8;

// One entry of the output's source table. A voice claims it by setting inUse in TakeSources and
// clears it in FreeSources; the buffers stay with the entry, so the next voice to claim it queues
// the same ones.
struct SmeOpenALSource {
    bool inUse;
    ALuint id;
    ALuint* buffers; // one per block
};

// Declared ahead because the fields point to voices, while the voice class in turn names the
// fields.
class SmeOpenALVoice;

// The state of one output, shared by its voices. The voices read the table, block sizes and flags
// from here, but of these fields they change only the inUse marks of the source table.
struct SmeOpenALFields {
    SmeTimerOutput timer;
    bool loaded;
    // BindToSound refuses with SME_ERR_UNINITIALIZED while this is false.
    bool initialised;
    void* library;
    SmeOpenALApi al;
    int driverCount;
    char drivers[SME_OPENAL_MAX_DRIVERS][128];
    ALCdevice* device;
    ALCcontext* context;
    // Voices test SME_INIT_3D_RIGHTHANDED in it to decide whether z is negated on the way to
    // OpenAL.
    uint32_t initFlags;
    int channels;
    ALenum format;
    // Frames per block. Voices size their scratch buffers from it once, in Init, so it must not
    // grow while voices exist.
    uint32_t blockLength;
    // Blocks in a source's queue and therefore entries in its buffers array. Refill takes "this
    // many processed" to mean that the queue ran dry.
    int blockCount;
    uint32_t blockBytes;
    unsigned char* ring;
    // Indexed by the numbers a voice keeps in its sources array. It may be null, in which case
    // FreeSources just forgets the voice's entries.
    SmeOpenALSource* sources;
    // Upper bound of the search for a free entry; it may be lower than the number asked for if
    // OpenAL ran out of sources.
    int sourcesCreated;
    int voices; // also the index of the first mix source
    // At zero, SetVolume multiplies the group volume and the direct occlusion into the source
    // gain; at other values it leaves both out.
    int eaxLevel;
    uint32_t blocksQueued; // the mix source's write position in frames
    SmeOpenALVoice* voiceArray;
    int voicesMade;
    int refillCursor; // the voice the next post-mix refill starts at
    // The 3-D settings the listener step applied last.
    float lastDoppler;
    float lastDistance;
    float lastRolloff;
};

// Finds the OpenAL fields that belong to an output's state; voices look them up on each use
// instead of keeping a pointer.
SmeOpenALFields* SmeOpenALFieldsOf(SmeOutputState* state);

// One engine voice that renders its sound through its own short unit chain into mono 16-bit blocks, one OpenAL
// source per channel, which OpenAL places in 3-D (SmeOutputOpenALVoice.cpp).
class SmeOpenALVoice : public SmeVoice {
public:
    ~SmeOpenALVoice() override;
    SmeResult Init(int index, SmeSystem* system, SmeOutput* output, void* extra) override;
    SmeResult Close() override;
    SmeResult BindToSound() override;
    SmeResult Start() override;
    // The first argument is ignored. Stop passes 0 and comes through here too, so both ways of
    // stopping release the sources and the chain.
    SmeResult StopFromChannel(int unused, bool stop, bool now) override;
    SmeResult Stop(bool stop, bool now) override;
    SmeResult SetPaused(bool paused) override;
    SmeResult SetVolume(float volume) override;
    SmeResult SetFrequency(float hz) override;
    // Only the left-right pan is used; frontBack has no effect. A 3-D voice is refused, since its
    // place comes from Set3dAttributes.
    SmeResult SetPan(float pan, float frontBack) override;
    SmeResult SetPosition(uint32_t position, uint32_t unit) override;
    SmeResult GetPosition(uint32_t* position, uint32_t unit) override;
    SmeResult Set3dAttributes() override;
    SmeResult Set3dMinMaxDistance() override;
    SmeResult SetReverbProperties(const SmeReverbChannelProperties* properties) override;
    SmeResult GetReverbProperties(SmeReverbChannelProperties* properties) override;
    // Also updates state: once the wave table is done, the call clears the voice's taken and
    // playing flags.
    SmeResult IsPlaying(bool* playing) override;
    // Twice count must be a power of two from 128 to SME_SPECTRUM_MAX_POINTS, so 64 is the
    // smallest count accepted.
    SmeResult ReadSpectrum(float* spectrum, int count, int channel, int window) override;
    SmeResult ReadWaveform(float* wave, int count, int channel) override;
    // Lends a pointer to the unit embedded in this voice; it is null before Init and after Close.
    SmeResult GetDspHead(SmeDspUnit** head) override;

    // The output's post-mix: renders and queues a block for every buffer its sources played, and starts them
    // again when they had played everything. Mixer side, under the system's mixing lock.
    void Refill();

    // Null, or the address of head. It is set only once the unit has been created, so it also
    // tells ReleaseUnits whether there is something to release.
    SmeDspFilter* headUnit = nullptr;
    SmeDspFilter head; // "SME Channel DSPHead Unit", the root of the voice's own chain
    // Null, or the address of waveTableUnit, in the same way as headUnit.
    SmeDspWaveTable* waveTable = nullptr;
    SmeDspWaveTable waveTableUnit;
    // Made by the system, unlike the two embedded units, and null unless the init flags ask for a
    // low-pass. Code that walks the chain must allow for its absence.
    SmeDspUnit* lowpass = nullptr;
    // Entries of sources that are valid. Zero means the voice holds no OpenAL source, and then
    // Refill, SetVolume and SetFrequency do nothing.
    int sourceCount = 0;
    int sources[SME_OPENAL_VOICE_SOURCES] = {}; // entries of the output's source table
    bool firstFill = false;                     // the next refill queues the sources' own buffers
    bool refillPaused = false;                  // the channel's flags are not the mixer's to read
    // One channel of one block as 16-bit samples, reused for each source in turn because
    // alBufferData copies it.
    int16_t* block16 = nullptr;
    // One channel picked out of the interleaved block, before its conversion to 16 bits.
    float* blockFloat = nullptr;
    float* pull = nullptr; // the head's interleaved block, up to 8 channels

private:
    // Null while the voice has no output, so callers check it before touching OpenAL.
    SmeOpenALFields* Fields() const;
    bool Is3d() const { return (mode & SME_MODE_3D) != 0; }
    // True when the engine, not OpenAL, works out the attenuation over distance.
    bool EngineRolloff() const;
    void ReleaseUnits();
    void TakeSources(int channels);
    // Changes sources that Refill may be using, so it is called with the mixing lock held.
    void FreeSources();
    void PlaceByPan(float pan);
};
