// A unit of the DSP network: every effect, voice unit, group unit and the root are units. The network is pulled
// once per block from the root; each unit pulls its inputs, mixes them through their connections and runs its own
// read operation. Only the mixer thread pulls; other threads change the links through the system's request queue.
#pragma once
#include <atomic>
#include <cstdint>

#include "SmeList.h"
#include "SmeResult.h"

class SmeDspConnection;
class SmeDspUnit;
class SmeSystem;

// Unit flags. The mixer reads them while the client thread queues changes, so they are atomic words.
enum : uint32_t {
    DSP_UNIT_EXECUTED = 0x1, // produced its block for this pull; later pulls get the cached block
    DSP_UNIT_ACTIVE = 0x2,   // takes part in mixing; an inactive input is silence
    DSP_UNIT_BYPASS = 0x4,   // the read operation is skipped, the inputs' mix passes
    DSP_UNIT_FINISHED = 0x8, // no more data; treated like an inactive input
    DSP_UNIT_SILENT = 0x10,  // set at the start of each pull, cleared once the unit produced a signal
    DSP_UNIT_INSERTED = 0x20,
    DSP_UNIT_CHANGE_QUEUED = 0x100, // a disconnect waits in the queue: silence until it is applied
};

enum : int {
    SME_DSP_KIND_PLAIN = 0,
    SME_DSP_KIND_CODEC = 4,
    SME_DSP_KIND_SOUNDCARD = 5,
    SME_DSP_KIND_WAVETABLE = 6,
    SME_DSP_KIND_RESAMPLER = 7,
};

// DSP type numbers the engine gives its own units.
constexpr int SME_DSP_TYPE_MIXER = 1;

constexpr int SME_DSP_NAME_CHARS = 32;
constexpr int SME_DSP_PARAM_TEXT_CHARS = 16;
constexpr uint32_t SME_DSP_VERSION = 0x00010100;
// One scratch buffer per level, so the network is at most this deep.
constexpr int SME_DSP_MAX_LEVELS = 128;

// What every plug-in operation receives; its first field is the unit, stored again before every call.
struct SmeDspPluginContext {
    SmeDspUnit* unit;
    void* pluginData;
};

struct SmeDspParamInfo {
    float minimum;
    float maximum;
    float defaultValue;
    char name[SME_DSP_PARAM_TEXT_CHARS];
    char label[SME_DSP_PARAM_TEXT_CHARS];
    const char* description; // null when there is none
};

typedef SmeResult (*SmeDspCallback)(SmeDspPluginContext* context);
// Length frames of inChannels in, outChannels out; in and out may be the same buffer.
typedef SmeResult (*SmeDspReadCallback)(SmeDspPluginContext* context, float* in, float* out, uint32_t length,
                                        int inChannels, int outChannels);
typedef SmeResult (*SmeDspSetPositionCallback)(SmeDspPluginContext* context, uint32_t position);
typedef SmeResult (*SmeDspSetParamCallback)(SmeDspPluginContext* context, int index, float value);
// Text receives at most 32 bytes.
typedef SmeResult (*SmeDspGetParamCallback)(SmeDspPluginContext* context, int index, float* value, char* text);
typedef SmeResult (*SmeDspDialogCallback)(SmeDspPluginContext* context, void* window, bool show);

// The public description a client passes: the record up to its user data.
struct SmeDspDescription {
    char name[SME_DSP_NAME_CHARS];
    uint32_t version;
    int channels; // 0: as many as the unit receives
    SmeDspCallback create;
    SmeDspCallback release;
    SmeDspCallback reset;
    SmeDspReadCallback read;
    SmeDspSetPositionCallback setPosition;
    int paramCount;
    const SmeDspParamInfo* paramInfo;
    SmeDspSetParamCallback setParameter;
    SmeDspGetParamCallback getParameter;
    SmeDspDialogCallback configDialog;
    int dialogWidth;
    int dialogHeight;
    void* userData;
};

// The full description of a unit kind or effect; the registry and each unit keep copies.
struct SmeDspPluginRecord : SmeDspDescription {
    SmeListNode link; // the registry's, in its own copy
    int format;       // of the unit's own data (0 for effects)
    int type;         // DSP type number
    uint32_t instanceSize;
    int kind;
    uint32_t blockLength; // resampling kinds: 0 takes the system's
};

class SmeDspUnit {
public:
    SmeDspUnit();
    virtual ~SmeDspUnit() = default;
    SmeDspUnit(const SmeDspUnit&) = delete;
    SmeDspUnit& operator=(const SmeDspUnit&) = delete;

    // Returns the unit's memory to the engine's pool.
    SmeResult FreeObject();
    // Produces up to *length frames (clamped to the block length). The caller lends `in`; *out receives where
    // the block lies and *outChannels its channel count.
    virtual SmeResult ReadInternal(float* in, float** out, uint32_t* length, int inChannels, int* outChannels,
                                   int speakerMode);
    virtual SmeResult Read(float* in, float** out, uint32_t* length, int inChannels, int* outChannels, int speakerMode);
    virtual SmeResult InitFromRecord(const SmeDspPluginRecord* from);
    // Recursive first sets every input's position.
    virtual SmeResult SetPosition(uint32_t position, bool recursive);
    virtual SmeResult Release(bool freeMemory);

    SmeResult GetSystem(SmeSystem** out);
    // Queues a link with the cycle check.
    SmeResult AddInput(SmeDspUnit* input, SmeDspConnection** connection);
    SmeResult Remove();
    SmeResult Reset();
    // Clamped to the parameter's range before the plug-in sees it.
    SmeResult SetParameter(int index, float value);
    SmeResult GetParameter(int index, float* value, char* text, int length);
    SmeResult GetParameterCount(int* count);
    // Name and label receive 16 characters each; the description only when both its buffer and length are given.
    SmeResult GetParameterInfo(int index, char* name, char* label, char* description, int length, float* minimum,
                               float* maximum);
    SmeResult ShowConfigDialog(void* window, bool show);
    // name receives 32 characters; any out may be null.
    SmeResult GetInfo(char* name, uint32_t* version, int* channels, int* dialogWidth, int* dialogHeight);
    SmeResult GetType(int* type);
    // What a channel playing this unit starts with: volume 0..1, pan -1..1, priority 0..256.
    SmeResult SetDefaults(float frequency, float volume, float pan, int priority);
    SmeResult GetDefaults(float* frequency, float* volume, float* pan, int* priority);
    SmeResult SetUserValue(int value);
    SmeResult GetUserValue(int* value);

    // Network. With `lock` an operation first applies the queued changes and then holds the request lock.
    SmeResult GetInputCount(int* count, bool lock);
    SmeResult GetOutputCount(int* count, bool lock);
    SmeResult GetInput(int index, SmeDspUnit** unit, SmeDspConnection** connection, bool lock);
    SmeResult GetOutput(int index, SmeDspUnit** unit, SmeDspConnection** connection, bool lock);
    // Links input into this unit now, through `connection` or a new one from the pool.
    SmeResult ConnectNow(SmeDspUnit* input, bool checkCycles, SmeDspConnection* connection, SmeDspConnection** out,
                         bool lock);
    // Takes the connection now (a copy of the template, or reset) so that the caller may set its levels; the link
    // is made when the queue is applied.
    SmeResult QueueConnect(SmeDspUnit* input, bool checkCycles, const SmeDspConnection* templ, SmeDspConnection** out);
    // A null input disconnects every input and output.
    SmeResult DisconnectNow(SmeDspUnit* input, SmeDspConnection* connection, bool lock);
    // A null unit disconnects everything; the unit concerned is silent from the next block.
    SmeResult QueueDisconnect(SmeDspUnit* unit);
    SmeResult DisconnectAllNow(bool inputs, bool outputs, bool lock);
    SmeResult QueueDisconnectAll(bool inputs, bool outputs);
    // Places unit between this unit and its input number `index`.
    SmeResult InsertNow(SmeDspUnit* unit, int index, SmeDspConnection* connection, bool lock);
    // Takes the unit out; with one input and one output they are joined by a fresh connection.
    SmeResult RemoveNow(bool lock);
    // SME_OK when unit is this one or feeds it through inputs, else 37.
    SmeResult IsUpstream(SmeDspUnit* unit, bool lock);
    SmeResult SetTreeLevel(int treeLevel);
    // After a block: clears the executed marks below and turns deferred finishes into finishes.
    void ClearExecuted();
    // Not now: the finish takes effect after the block in progress, so its tail is still heard.
    SmeResult SetFinished(bool finished, bool now);
    void SetRecordUserData(void* value);

    uint32_t Flags() const { return flags.load(std::memory_order_relaxed); }
    // Bits already as wanted take no locked write: the mixer sets and clears its own bits on every unit each block.
    void AddFlags(uint32_t bits) {
        if ((Flags() & bits) != bits) flags.fetch_or(bits, std::memory_order_relaxed);
    }
    void RemoveFlags(uint32_t bits) {
        if (Flags() & bits) flags.fetch_and(~bits, std::memory_order_relaxed);
    }

    SmeListNode systemLink; // on the system's list of units
    SmeSystem* system = nullptr;
    SmeDspPluginContext context = {};
    uint16_t channelMask = 0; // effects process channel i when bit i is set
    SmeListNode inputs;       // connections by their input link
    SmeListNode outputs;      // connections by their output link
    int inputCount = 0;
    int outputCount = 0;
    void* privateBuffer = nullptr; // a unit with several outputs keeps its block here
    int userValue = 0;
    int level = -1; // depth below the root, -1 while detached
    int lastOutputChannels = 0;
    SmeDspPluginRecord record = {};
    float defaultFrequency = 44100.0f;
    float defaultVolume = 1.0f;
    float defaultPan = 0.0f;
    int defaultPriority = 128;
    float* workingBuffer = nullptr; // 16-byte aligned; null mixes into the caller's buffer
    std::atomic<uint32_t> flags{0};
    std::atomic<uint8_t> deferredFinish{0};
    uint32_t visit = 0;      // mark of the upstream search, under the request lock
    uint32_t visitClear = 0; // mark of the executed-flag clear, on the mixer's side

protected:
    void CallRead(float* in, float* out, uint32_t length, int inChannels, int outChannels);

private:
    SmeResult ConnectLocked(SmeDspUnit* input, bool checkCycles, SmeDspConnection* connection, SmeDspConnection** out);
    SmeResult DisconnectLocked(SmeDspUnit* input, SmeDspConnection* connection);
    void Unlink(SmeDspConnection* connection);
    bool ReachesFrom(SmeDspUnit* unit, uint32_t mark);
    void ClearExecutedBelow();
    SmeResult FindLink(bool input, int index, SmeDspUnit** unit, SmeDspConnection** connection);
};

// The unit that mixes: plain units, effects, group units and the root. It can keep a history of its output.
class SmeDspFilter : public SmeDspUnit {
public:
    SmeResult ReadInternal(float* in, float** out, uint32_t* length, int inChannels, int* outChannels,
                           int speakerMode) override;
    SmeResult Release(bool freeMemory) override;

    // A ring of `frames` frames of the unit's output; one of the same length keeps its contents.
    SmeResult StartHistory(int frames);
    SmeResult GetHistory(float** buffer, int* writePosition, int* length);
    SmeResult StopHistory();

    // Start and end clocks (mixer-clock samples, 0: none) over a block of `length` frames at the mixer clock:
    // zeroes the frames outside them and finishes the unit at its end clock; answers the frames left to play,
    // which begin at *first.
    uint32_t ClipToClocks(float* block, uint32_t length, int channels, uint64_t start, uint64_t end, uint32_t* first);

    float* history = nullptr;
    int historyPosition = 0; // the next frame written
    int historyLength = 0;
    int bufferChannels = 0; // of the working buffer's contents

private:
    void AppendHistory(const float* block, uint32_t length, int channels);
};

// The root, "SME SoundCard Unit": the output pulls every block from it. A float output takes the block where the
// pull left it; for any other format the caller's *out names its destination, which receives the block converted.
class SmeDspSoundCard : public SmeDspFilter {
public:
    SmeResult Read(float* in, float** out, uint32_t* length, int inChannels, int* outChannels,
                   int speakerMode) override;
    SmeResult InitFromRecord(const SmeDspPluginRecord* from) override;
    SmeResult Release(bool freeMemory) override;

    void* conversionBlock = nullptr;
    float* conversion = nullptr; // 16-byte aligned; null for a float output
};

// The record of a plain float unit of the voices (its name and kind).
SmeDspPluginRecord SmeDspUnitRecord(const char* name, int kind);
// A voice's units; a null unit is left alone. Rearmed: bound but not yet started, linked, able to play, silent
// until activated.
void SmeDspUnitRearm(SmeDspUnit* unit);
void SmeDspUnitSetActive(SmeDspUnit* unit, bool active);
// Not playing: finished and not about to be (its deferred finish still lets the block in progress out).
bool SmeDspUnitIsDone(const SmeDspUnit* unit);
