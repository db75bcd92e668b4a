// An output is the engine's link to a sound device. Each back end is one static description of operations,
// SmeOutputDesc; the system copies it into the output object it makes. Every operation takes the output's state
// first and returns a result; an absent operation is null and the system falls back as each caller says.
#pragma once
#include <cstdint>

#include "MeteredSection.h"
#include "SmeList.h"
#include "SmeResult.h"
#include "SmeThread.h"

class SmeChannelGroup;
class SmeDspResampler;
class SmeOutput;
class SmeSample;
class SmeSound;
class SmeSystem;
class SmeVoice;
class SmeVoicePool;
struct SmeReverbProperties;
struct SmeWaveFormat;

// Output types.
enum : int {
    SME_OUTPUT_AUTO = 0,
    SME_OUTPUT_NOSOUND = 2,
    SME_OUTPUT_NOSOUND_NRT = 4,
    SME_OUTPUT_WAVWRITER_NRT = 5,
    SME_OUTPUT_DSOUND = 6,
    SME_OUTPUT_WINMM = 7,
    SME_OUTPUT_OPENAL = 8,
    SME_OUTPUT_WASAPI = 9,
    SME_OUTPUT_ASIO = 10,
    SME_OUTPUT_SOFTWARE = -2,
};

// Driver capabilities: every sample format (8-, 16-, 24-, 32-bit PCM and float) and multichannel output.
constexpr uint32_t SME_CAPS_ALL_FORMATS = 0xFC;

struct SmeGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

struct SmeOutputState;
typedef SmeResult (*SmeOutputMixCallback)(SmeOutputState* state, void* buffer, uint32_t frames);

struct SmeOutputState {
    void* pluginData;
    SmeOutputMixCallback readFromMixer; // SmeOutputReadFromMixer, stored when the output is made
    SmeOutput* output;                  // the object the state lies in
};

struct SmeOutputDesc {
    const char* name;
    uint32_t version;
    int polling; // 1: the engine's mixer thread feeds the ring
    SmeResult (*getNumDrivers)(SmeOutputState* state, int* count);
    SmeResult (*getDriverName)(SmeOutputState* state, int driver, char* name, int capacity);
    SmeResult (*getDriverCaps)(SmeOutputState* state, int driver, uint32_t* caps);
    SmeResult (*init)(SmeOutputState* state, int driver, uint32_t flags, int* rate, int channels, int* format,
                      uint32_t blockLength, int blockCount, void* driverData);
    SmeResult (*close)(SmeOutputState* state);
    SmeResult (*update)(SmeOutputState* state);
    SmeResult (*getHandle)(SmeOutputState* state, void** handle);
    // 64-bit frames: a position that wraps at 32 bits would move the ring's block by a whole turn.
    SmeResult (*getPosition)(SmeOutputState* state, uint64_t* frames);
    SmeResult (*lock)(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
                      uint32_t* firstLength, uint32_t* secondLength);
    SmeResult (*unlock)(SmeOutputState* state, void* first, void* second, uint32_t firstLength, uint32_t secondLength);
    SmeListNode link; // the registry's, in its own copy
    int type;
    uint32_t objectSize; // of the back end's object
    uint32_t reserved;
    // The most channels one sample may have on this output.
    int (*getSampleMaxChannels)(SmeOutputState* state, uint32_t mode, int format);
    SmeResult (*getDriverInfo)(SmeOutputState* state, int driver, char* name, int capacity, SmeGuid* guid);
    SmeResult (*getDriverCapsEx)(SmeOutputState* state, int driver, uint32_t* caps, int* minRate, int* maxRate,
                                 int* speakerMode);
    SmeResult (*getDriverCapsHw)(SmeOutputState* state, int driver, uint32_t* caps, int* minRate, int* maxRate,
                                 int* speakerMode, int* voices2d, int* voices3d, int* voicesTotal);
    SmeResult (*initEx)(SmeOutputState* state, int driver, uint32_t flags, int* rate, int channels, int* format,
                        int* speakerMode, uint32_t blockLength, int blockCount, void* reserved1, void* reserved2,
                        void* driverData);
    SmeResult (*start)(SmeOutputState* state);
    SmeResult (*stop)(SmeOutputState* state);
    void* reserved2;
    SmeResult (*createSample)(SmeOutputState* state, uint32_t mode, const SmeWaveFormat* description,
                              SmeSample** sample);
    SmeResult (*getHwSampleMemory)(SmeOutputState* state, int* counts);
    SmeResult (*postMix)(SmeOutputState* state);
    SmeResult (*recordGetNumDrivers)(SmeOutputState* state, int* count);
    SmeResult (*recordGetDriverInfo)(SmeOutputState* state, int driver, char* name, int capacity, SmeGuid* guid);
    SmeResult (*recordGetDriverCaps)(SmeOutputState* state, int driver, uint32_t* caps, int* minRate, int* maxRate);
    SmeResult (*recordStart)(SmeOutputState* state, int driver, SmeSound* target, bool loop);
    SmeResult (*recordStop)(SmeOutputState* state);
    SmeResult (*recordGetPosition)(SmeOutputState* state, uint32_t* frames);
    SmeResult (*recordLock)(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
                            uint32_t* firstLength, uint32_t* secondLength);
    SmeResult (*recordUnlock)(SmeOutputState* state, void* first, void* second, uint32_t firstLength,
                              uint32_t secondLength);
    SmeResult (*setReverbProperties)(SmeOutputState* state, const SmeReverbProperties* properties);
};

// A recording: the device's capture ring, read at each mix, and the sound that receives it.
struct SmeOutputRecord {
    SmeSound* sound;
    bool loop;                  // at the sound's end the recording starts again from its start, else it stops
    uint32_t readPosition;      // frames of the device's ring
    uint32_t ringLength;        // frames
    int format;                 // of the device's frames, which have the sound's channels
    int rate;                   // of the device
    float* scratch;             // engine heap, freed when the recording stops
    uint32_t scratchLength;     // frames
    uint32_t writePosition;     // frames of the sound
    SmeDspResampler* resampler; // while the device's rate differs from the sound's
};

class SmeOutput {
public:
    virtual ~SmeOutput() = default;
    // Free voices from the 3-D pool for a mode with 0x10, else from the 2-D pool; all or nothing (10, with got =
    // what there was); 10 without that pool.
    virtual SmeResult GetFreeVoices(uint32_t mode, SmeVoice** voices, int wanted, int* got);
    // Destroys the object and gives its memory back.
    void Release();

    SmeOutputState state = {};
    SmeVoicePool* pool2d = nullptr;
    SmeVoicePool* pool3d = nullptr; // the same pool on outputs without hardware voices
    bool driversEnumerated = false; // cleared when the device list changes, so the back end lists again
    bool recordDriversEnumerated = false;
    SmeSystem* system = nullptr;
    SmeChannelGroup* musicGroup = nullptr; // the channel group named "music", while it lives
    // Hardware voices the driver caps reported, for the system's query before init.
    int voices2d = 0;
    int voices3d = 0;
    int voicesTotal = 0;
    int extraBlocks = 0; // ring blocks beyond the DSP block count
    // Changed and read under the system's mixing lock.
    bool recording = false;
    SmeOutputRecord record = {};
    SmeOutputDesc desc = {};
};

// The object of an output whose ring the engine's mixer thread fills (SmeMixerThread.h).
class SmePolledOutput : public SmeOutput {
public:
    SmeThread mixerThread;
    uint32_t writeCursor = 0; // the next ring block to fill; only the mixer thread moves it
    bool wokenByUpdate = false;
    SmeSemaphore mixedSignal = nullptr; // signalled after each pass, while woken by the update
};

// A back end's own fields lie right after its base object, in the memory the factory allocates for ObjectSize:
// a back end sets ObjectSize = SmeOutputFieldsOffset(polling) + sizeof(its fields).
constexpr uint32_t SmeOutputFieldsOffset(bool polling) {
    return polling ? sizeof(SmePolledOutput) : sizeof(SmeOutput);
}

template <class Fields> Fields* SmeOutputFields(SmeOutputState* state) {
    SmeOutput* output = state->output;
    return (Fields*)((char*)output + SmeOutputFieldsOffset(output->desc.polling != 0));
}

// Fills `frames` frames of the system's output format and channels at `buffer` from the DSP network: the queued
// network changes first, then the pull under the mixing and topology locks. Null buffer, 0 frames or a system
// without its network: 37. The mixer clock and the engine's mixed time advance.
SmeResult SmeOutputMix(SmeOutput* output, void* buffer, uint32_t frames);
// The same for a back end, from its state.
SmeResult SmeOutputReadFromMixer(SmeOutputState* state, void* buffer, uint32_t frames);

// Starts recording into the sound from the capture driver: the back end's start, a scratch block and, when the
// device captures at another rate than the sound's, a resampler between them. A recording under way stops first.
SmeResult SmeOutputRecordStart(SmeOutput* output, int driver, SmeSound* sound, bool loop);
// Moves what the device captured since the last mix into the recording's sound; SmeOutputMix runs it while the
// output records. Nothing without the device's position; a ring without length: 37.
SmeResult SmeOutputRecordUpdate(SmeOutput* output);
// Ends a recording: the back end stops capturing and the record buffers go.
SmeResult SmeOutputRecordStop(SmeOutput* output);

// One pass of a ring fed block by block: asks the device how far it has played and mixes every block from the
// write cursor up to the one it plays now, so a late pass catches up. With extra blocks the ring is that much
// longer and the block filled lies that many blocks behind the cursor. A failing position, lock or mix ends the
// pass with its result. The system's DSP CPU timer measures the pass.
SmeResult SmeOutputFillPlayedBlocks(SmeOutput* output, uint32_t* writeCursor, int extraBlocks);

// How often a ring fed block by block is refilled: a third of a block, at most 10 ms, at least 1 ms.
float SmeOutputPeriodMs(uint32_t blockLength, int rate);
