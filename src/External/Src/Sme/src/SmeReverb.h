// Reverb objects: up to four instances, each an "SFX Reverb" unit made on demand, with one send record per system
// channel that the voices read and write. The system owns a main and a second (3-D) reverb.
#pragma once
#include <cstdint>

#include "SmeList.h"
#include "SmeResult.h"
#include "SmeVector.h"

class SmeDspConnection;
class SmeDspUnit;
class SmeSystem;

constexpr int SME_REVERB_INSTANCES = 4;

// How much of one channel goes to a reverb instance; levels in millibels. Flags 0x10, 0x20 and 0x40 choose
// instance 1, 2 or 3, none of them instance 0.
struct SmeReverbChannelProperties {
    int direct;
    int directHF;
    int room;
    int roomHF;
    int obstruction;
    float obstructionLFRatio;
    int occlusion;
    float occlusionLFRatio;
    float occlusionRoomRatio;
    float occlusionDirectRatio;
    int exclusion;
    float exclusionLFRatio;
    int outsideVolumeHF;
    float dopplerFactor;
    float rolloffFactor;
    float roomRolloffFactor;
    float airAbsorptionFactor;
    uint32_t flags;
};

// The instance a send record belongs to, by its flags.
int SmeReverbInstanceOf(uint32_t flags);

// One channel's send to an instance.
struct SmeReverbSend {
    SmeReverbChannelProperties properties;
    SmeDspConnection* connection; // from the voice's send source into the instance's unit; null: none
    float level;                  // the 3-D level the channel update keeps
};

// An instance's settings: levels in millibels, times in seconds, references in Hz.
struct SmeReverbProperties {
    int instance;    // 0..3
    int environment; // preset number, -1 none
    float environmentSize;
    float environmentDiffusion;
    int room;
    int roomHF;
    int roomLF;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    int reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionHF;
    float hfReference;
    float lfReference;
    float roomRolloffFactor;
    float diffusion;
    float density;
    uint32_t flags;
};

// The record an instance starts with: no environment, the room silent.
extern const SmeReverbProperties SME_REVERB_OFF;

struct SmeReverbInstance {
    SmeDspUnit* unit;     // null until made
    SmeReverbSend* sends; // one per system channel; null until the instance is used
    SmeReverbProperties properties;
};

// Weighted sums of records for the 3-D blend: levels summed as powers, references as logarithms, the rest as
// they are.
struct SmeReverbBlend {
    float sum[14];
};

void SmeReverbAccumulate(SmeReverbBlend* blend, const SmeReverbProperties& properties, float weight);
void SmeReverbAccumulateRoomOnly(SmeReverbBlend* blend, const SmeReverbProperties& properties, float weight);
// A record of zeros but for the blended fields, each sum scaled by `scale` (1 / the total weight).
void SmeReverbExtract(SmeReverbProperties* properties, const SmeReverbBlend& blend, float scale);

enum : int {
    SME_REVERB_PLAIN = 0,
    SME_REVERB_OWN_INSTANCE = 1, // a 3-D zone with a unit of its own, fed by the channels inside it
    SME_REVERB_BLENDED = 2,      // a 3-D zone whose properties the system's second reverb takes on by weight
};

class SmeReverb {
public:
    SmeReverb() { SmeListInit(&link, this); }
    ~SmeReverb() { Release(); }
    SmeReverb(const SmeReverb&) = delete;
    SmeReverb& operator=(const SmeReverb&) = delete;

    // Lets go of what it held and starts with instance 0's sends at their defaults (42 without memory).
    SmeResult Init(SmeSystem* owner, bool is3d, int reverbKind);
    // Releases every instance's unit and sends.
    void Release();
    // The instance's "SFX Reverb" unit (DSP type 18) for the output's channels, passing only the reverberated
    // signal. Instance outside 0..3: 69; no system: 31; no such effect registered: 66.
    SmeResult CreateUnit(int instance);
    SmeResult ReleaseUnit(int instance);
    // Either of record and connection may be null to leave it. Instance without sends: 69; channel outside the
    // system's channels: 37.
    SmeResult SetChannelProperties(int instance, int channel, const SmeReverbChannelProperties* properties,
                                   SmeDspConnection* connection);
    SmeResult GetChannelProperties(int instance, int channel, SmeReverbChannelProperties* properties,
                                   SmeDspConnection** connection);
    // The channel's sends were disconnected: no instance keeps a connection for it.
    void ForgetChannel(int channel);
    // Clamps every field and stores the record in its instance; the fields that changed go to the instance's
    // unit as parameters. Without an environment a switched-off reverb's unit stops (unless the system has set
    // an ambient reverb). Instance outside 0..3: 69.
    SmeResult SetProperties(const SmeReverbProperties* properties);
    // The stored record of properties->instance.
    SmeResult GetProperties(SmeReverbProperties* properties) const;
    // Keeps the flag and applies every instance's record again.
    SmeResult SetSwitchOffAndReapply(bool switchOff);
    SmeResult SetChannelLevel(int instance, int channel, float level);
    SmeResult GetChannelLevel(int instance, int channel, float* level);
    // The zone: full within `minimum` of the position, nothing beyond `maximum`, 60 dB down across the span.
    SmeResult Set3dAttributes(const SmeVector* at, float minimum, float maximum);
    SmeResult Get3dAttributes(SmeVector* at, float* minimum, float* maximum) const;
    // Gain and blend weight at `at`; 1 and 1 for a reverb that is not 3-D.
    void ZoneGain(SmeVector at, float* gain, float* weight) const;

    SmeReverbInstance instances[SME_REVERB_INSTANCES] = {};
    SmeSystem* system = nullptr;
    bool is3d = false;
    bool active = true;
    bool switchOff = false; // the system's main and second reverbs
    int kind = SME_REVERB_PLAIN;
    SmeListNode link; // in the system's user reverbs
    SmeVector position = {};
    float minDistance = 0;
    float maxDistance = 0;
    float span = 0;
    // At the listener, by the last blend: the zone gain and the blend weight.
    float directWeight = 0;
    float indirectWeight = 0;
    float level = 0; // an own-instance zone's gain at the listener

private:
    SmeResult Sends(int instance);
    SmeResult Send(int instance, int channel, SmeReverbSend** send);
};
