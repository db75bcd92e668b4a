// An output is the engine's link to a sound device. Each back end is one static description of operations,
// SmeOutputDesc; the system copies it into the output object it makes. Every operation takes the output's state
// first and returns a result; an absent operation is null and the system falls back as each caller says.
#pragma once
#include <cstdint>

#include "SmeList.h"
#include "SmeResult.h"

class SmeOutput;
class SmeSample;
class SmeSound;
class SmeSystem;
class SmeVoice;
class SmeVoicePool;
struct SmeReverbProperties;
struct SmeSampleDescription;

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

struct SmeGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

struct SmeOutputState;
typedef SmeResult (*SmeOutputReadFromMixer)(SmeOutputState* state, void* buffer, uint32_t frames);

struct SmeOutputState {
    void* pluginData;
    SmeOutputReadFromMixer readFromMixer; // stored by the system before every call into the output
    SmeOutput* output;                    // the object the state lies in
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
    SmeResult (*getPosition)(SmeOutputState* state, uint32_t* frames);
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
    SmeResult (*createSample)(SmeOutputState* state, uint32_t mode, SmeSampleDescription* description,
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

// FIXME: the polled output with the mixer thread's fields, the OpenAL output object, the record state, the
// free-voice operation and the software output; for now what the system selects, initialises and closes.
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
    // Hardware voices the driver caps reported, for the system's query before init.
    int voices2d = 0;
    int voices3d = 0;
    int voicesTotal = 0;
    int extraBlocks = 0; // ring blocks beyond the DSP block count
    SmeOutputDesc desc = {};
};
