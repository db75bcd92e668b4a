// "SME DirectSound Output": the engine's mix in one looping DirectSound buffer that the mixer thread refills, and,
// where the driver offers hardware buffers, pools of DirectSound voices (2-D and 3-D), hardware samples, the 3-D
// listener and EAX 2, 3 or 4 reverb through property sets.
#pragma once
#include <cstdint>

#include "Platform/DirectSound/Ds.h"
#include "SmeSound.h"
#include "SmeVoice.h"

struct SmeGuid;
struct SmeOutputDesc;
struct SmeOutputState;
struct SmeDSoundFields;
class SmeOutput;

const SmeOutputDesc* SmeDSoundOutputDescription();

// EAX levels.
enum : int {
    SME_EAX_NONE = 0,
    SME_EAX_4 = 2,
    SME_EAX_3 = 3,
    SME_EAX_2 = 4,
};

constexpr int SME_DSOUND_MAX_DRIVERS = 32;

// A sample held whole in one DirectSound buffer.
class SmeDSoundSample : public SmeSample {
public:
    // The buffer's lock; an invalid-argument answer: 37, other failures 57. A parent of one sample per channel
    // interleaves its sub-samples' buffers instead.
    SmeResult LockData(uint32_t offset, uint32_t bytes, void** first, void** second, uint32_t* firstLength,
                       uint32_t* secondLength) override;
    // 8-bit data are made unsigned for the device first.
    SmeResult UnlockData(void* first, void* second, uint32_t firstLength, uint32_t secondLength) override;
    // Releases the buffer and its 3-D interface, giving their bytes back to the output's count.
    void DropBuffer();

    DsBuffer* buffer = nullptr;
    Ds3dBuffer* buffer3d = nullptr;
    bool softwareLocated = false;
    SmeOutput* owner = nullptr; // the output that made it
    uint32_t bytes = 0;

protected:
    void ReleaseData() override;
};

// One DirectSound buffer per playing voice, duplicated from its sample's buffer.
class SmeDSoundVoice : public SmeVoice {
public:
    SmeResult Init(int index, SmeSystem* system, SmeOutput* output, void* extra) override;
    SmeResult BindToSound() override;
    SmeResult Start() override;
    SmeResult Stop(bool stop, bool flush) override;
    SmeResult SetPaused(bool paused) override;
    SmeResult SetVolume(float volume) override;
    SmeResult SetFrequency(float hz) override;
    SmeResult SetPan(float pan, float frontBack) override;
    SmeResult SetPosition(uint32_t position, uint32_t unit) override;
    SmeResult GetPosition(uint32_t* position, uint32_t unit) override;
    SmeResult Set3dAttributes() override;
    SmeResult Set3dMinMaxDistance() override;
    SmeResult Set3dOcclusion(float direct, float reverb) override;
    SmeResult SetReverbProperties(const SmeReverbChannelProperties* properties) override;
    SmeResult GetReverbProperties(SmeReverbChannelProperties* properties) override;
    SmeResult IsPlaying(bool* playing) override;
    SmeResult SetMode(uint32_t mode) override;

    DsBuffer* buffer = nullptr;
    Ds3dBuffer* buffer3d = nullptr;
    DsPropertySet* propertySet = nullptr;
    bool softwareLocated = false;
    bool is3d = false;
    int eaxLevel = SME_EAX_NONE; // chooses the reverb operations

private:
    SmeDSoundFields* Fields() const;
    uint32_t PlayFlags() const;
    uint32_t Apply() const; // at once while taken or paused, else deferred to the update's commit
    bool EngineRolloff() const;
    SmeResult TakePropertySet();
    void ReleaseBuffers();
};

// The output's own fields, after its polled base.
struct SmeDSoundDriver {
    char* name; // engine heap
    DsGuid guid;
};

struct SmeDSoundFields {
    bool loaded;
    bool loaded3d;
    DsLibrary library;
    int dsVersion; // 3, 8 or 9
    bool comInitialised;
    bool desktopWindow;
    uint32_t initFlags;
    DsDevice* device;
    Ds3dListener* listener;
    bool softwareBuffers;
    bool no3dHardware;
    float minRate;
    float maxRate;
    int eaxLevel;
    DsPropertySet* eaxSet;
    SmeDSoundSample* eaxSample;
    uint32_t blockLength;
    int ringBlocks;
    SmeDSoundVoice* voices2d;
    int count2d;
    SmeDSoundVoice* voices3d;
    int count3d;
    int hwBytes;
    int hwBytesMax;
    float lastDoppler;
    float lastDistance;
    float lastRolloff;
    bool deferred;
    SmeDSoundSample* mix;
    SmeDSoundDriver drivers[SME_DSOUND_MAX_DRIVERS];
    int driverCount;
    SmeDSoundDriver captureDrivers[SME_DSOUND_MAX_DRIVERS];
    int captureDriverCount;
    DsCaptureDevice* capture;
    DsCaptureBuffer* captureBuffer;
    uint32_t recordBytes; // of the capture ring
    int recordChannels;
    int recordBits;
    uint32_t eaxMask; // the EAX 3 or 2 listener properties the driver supports
};

SmeDSoundFields* SmeDSoundFieldsOf(SmeOutputState* state);
// Millibels of a linear gain: 0 for exactly 1, 2000 × log10 with a floor of 0.00001, `silent` for 0.
int SmeDSoundMillibels(float gain, int silent);

// EAX (SmeOutputDSoundEax.cpp): the probe for the best level, its shut-down, and the listener records.
SmeResult SmeDSoundEaxProbe(SmeOutputState* state);
void SmeDSoundEaxShutdown(SmeDSoundFields* fields);
SmeResult SmeDSoundSetReverbProperties(SmeOutputState* state, const struct SmeReverbProperties* properties);
// Property sets of EAX 4 that voices name.
extern const DsGuid SME_EAX4_CONTEXT;
extern const DsGuid SME_EAX4_SLOT0;
extern const DsGuid SME_EAX4_SLOT1;
extern const DsGuid SME_EAX4_SOURCE;
extern const DsGuid SME_EAX3_BUFFER;
extern const DsGuid SME_EAX2_BUFFER;
// A probe test sample's buffer is made through the output's sample creation. A sample passed in gets a new
// buffer of the description's size; a description without length makes no buffer.
SmeResult SmeDSoundCreateSample(SmeOutputState* state, uint32_t mode, const struct SmeWaveFormat* description,
                                SmeSample** sample);

// Capture (SmeOutputDSoundRecord.cpp).
SmeResult SmeDSoundRecordGetNumDrivers(SmeOutputState* state, int* count);
SmeResult SmeDSoundRecordGetDriverInfo(SmeOutputState* state, int driver, char* name, int capacity, SmeGuid* guid);
SmeResult SmeDSoundRecordStart(SmeOutputState* state, int driver, SmeSound* target, bool loop);
SmeResult SmeDSoundRecordStop(SmeOutputState* state);
SmeResult SmeDSoundRecordGetPosition(SmeOutputState* state, uint32_t* frames);
SmeResult SmeDSoundRecordLock(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
                              uint32_t* firstLength, uint32_t* secondLength);
SmeResult SmeDSoundRecordUnlock(SmeOutputState* state, void* first, void* second, uint32_t firstLength,
                                uint32_t secondLength);
// Loads the library once and lists the drivers of both kinds.
SmeResult SmeDSoundLoad(SmeDSoundFields* fields);
void SmeDSoundEnumerate(SmeOutput* output, SmeDSoundFields* fields, bool capture);
