// The system's settings before init: the output back end and its devices, the software format and mixing blocks.
#include <new>

#include "SmeChannel.h"
#include "SmeGlobals.h"
#include "SmeOutput.h"
#include "SmePluginRegistry.h"
#include "SmeSoundFormat.h"
#include "SmeSystem.h"
#include "SmeVoice.h"

// Sets up the root object, tears it down, and answers the settings calls that come around init.
// The driver queries lean on one another: GetDriverName and GetDriverCaps go through
// GetNumDrivers, which calls SetOutput when no back end exists yet, and SetOutput registers the
// plug-ins before it searches them. Calls that change the back end or the mixing sizes are refused
// once `initialised` is set, while plain getters work at any time. The block length and channel
// widths kept here decide the size of the DSP buffers.
SmeSystem::SmeSystem() {
    SmeListInit(&freeChannels, nullptr);
    SmeListInit(&playingChannels, nullptr);
    SmeListInit(&inUseChannels, nullptr);
    inUseChannels.key = 0xFFFFFFFF;
    SmeListInit(&soundGroups, nullptr);
    SmeListInit(&idleSoundGroups, nullptr);
    SmeListInit(&channelGroups, nullptr);
    SmeListInit(&userReverbs, nullptr);
    SmeListInit(&sounds, nullptr);
    SmeListInit(&streams, nullptr);
    SmeListInit(&streamVoices, nullptr);
    speakerLevelsPool.system = this;
    for (SmeListener& listener : listeners) {
        listener = {};
        // Previous and current directions start equal, so there is no difference between them
        // before a direction is first set.
        listener.up = listener.previousUp = {0, 1, 0};
        listener.forward = listener.previousForward = {0, 0, 1};
        listener.right = {1, 0, 0};
    }
    // FIXME: the world size, with the operations that create geometry.
    SmeGeometryQueryInit(&geometry, 1000.0f);
    SmeListInit(&units, nullptr);
    SmeListInit(&freeRequests, nullptr);
    SmeListInit(&pendingRequests, nullptr);
    // Each pair is x (right) and z (ahead). So {-1, 1} stands 45 degrees left of ahead, {1, -1}
    // behind to the right, and {0, 0} at the listener itself.
    static const float PLACES[SME_SPEAKERS][2] = {{-1, 1}, {1, 1}, {0, 1}, {0, 0}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}};
    for (int i = 0; i < SME_SPEAKERS; ++i)
        PlaceSpeaker(i, PLACES[i][0], PLACES[i][1]);
    ApplySpeakerMode(SME_SPEAKERMODE_STEREO);
}

// The close callback works on the state inside the output, so it has to run before the release.
// The registry goes after the output that was created through it, and the index is given up last.
SmeSystem::~SmeSystem() {
    // An output that was never initialised may still hold what its driver queries made.
    if (output && output->desc.close) output->desc.close(&output->state);
    if (output) output->Release();
    if (registry) registry->Release();
    SmeGeometryQueryRelease(&geometry);
    Unregister();
}

// Slot 0 is left out because index 0 means not live. With slots 1 and 3 taken the system gets 2; a
// second call keeps the index it has.
SmeResult SmeSystem::Register() {
    if (systemIndex) return SME_OK;
    for (int i = 1; i <= SME_MAX_SYSTEMS; ++i) {
        if (g_smeGlobals.liveSystems[i]) continue;
        g_smeGlobals.liveSystems[i] = this;
        systemIndex = i;
        return SME_OK;
    }
    return SME_ERR_MEMORY;
}

// Clearing the index makes a repeated call do nothing, so a slot that another system has taken
// since is not wiped.
void SmeSystem::Unregister() {
    if (systemIndex) g_smeGlobals.liveSystems[systemIndex] = nullptr;
    systemIndex = 0;
}

SmeSystem* SmeSystem::FromIndex(int index) {
    return index >= 1 && index <= SME_MAX_SYSTEMS ? g_smeGlobals.liveSystems[index] : nullptr;
}

// The count is capped at the array size, and flags of listeners beyond the count are ignored.
bool SmeSystem::ListenerMoved() const {
    for (int i = 0; i < listenerCount && i < SME_MAX_LISTENERS; ++i) {
        if (listeners[i].moved) return true;
    }
    return false;
}

SmeResult SmeSystem::SetOutput(int type) {
    if (initialised) return SME_ERR_INITIALIZED;
    // outputType holds the type that was resolved, so asking for the automatic choice again
    // rebuilds the output even when the same type results.
    if (output && outputType == type) return SME_OK;
    if (output && output->desc.close) output->desc.close(&output->state);
    if (output) output->Release();
    // The old output is gone before the search starts. A type that is not registered therefore
    // leaves the system with no output, type 0 and index -1, and a later driver query chooses
    // automatically.
    output = nullptr;
    outputType = 0;
    outputIndex = -1;
    SmeResult result = RegisterPlugins();
    if (result != SME_OK) return result;
    if (type == SME_OUTPUT_AUTO) {
        uint32_t major = 0, minor = 0;
        SmeOsGetVersion(&major, &minor);
        // WASAPI arrived with Windows Vista, version 6.0; Windows XP reports 5.1 and gets
        // DirectSound.
        type = major < 6 ? SME_OUTPUT_DSOUND : SME_OUTPUT_WASAPI;
    }
    int count = 0;
    registry->GetNumOutputs(&count);
    for (int i = 0; i < count; ++i) {
        SmeOutputDesc* description = nullptr;
        // The result is tested first, so the description is read only after a successful lookup.
        // The first match in registration order wins.
        if (registry->GetOutput(i, &description) != SME_OK || description->type != type) continue;
        result = registry->CreateOutput(description, &output);
        if (result != SME_OK) return result;
        outputType = type;
        outputIndex = i;
        return SME_OK;
    }
    return SME_ERR_PLUGIN_MISSING;
}

// The count is zeroed before anything can fail. An output without a driver query succeeds with 0
// drivers, and then every index fails the range test in the callers.
SmeResult SmeSystem::GetNumDrivers(int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    *count = 0;
    if (!output) {
        SmeResult result = SetOutput(outputType);
        if (result != SME_OK) return result;
    }
    bool changed = false;
    SmeOsCheckDeviceChange(&changed);
    // After a device change both lists, playback and recording, are marked stale before the output
    // is asked again.
    if (changed) output->driversEnumerated = output->recordDriversEnumerated = false;
    if (!output->desc.getNumDrivers) return SME_OK;
    return output->desc.getNumDrivers(&output->state, count);
}

SmeResult SmeSystem::GetDriverName(int index, char* name, int length, SmeGuid* id) {
    int count = 0;
    SmeResult result = GetNumDrivers(&count);
    if (result != SME_OK) return result;
    if (index < 0 || index >= count) return SME_ERR_INVALID_PARAM;
    // The info callback is preferred because it also receives `id`; the name callback has no such
    // argument and leaves `id` as the caller set it.
    if (output->desc.getDriverInfo) return output->desc.getDriverInfo(&output->state, index, name, length, id);
    if (output->desc.getDriverName) return output->desc.getDriverName(&output->state, index, name, length);
    return SME_OK;
}

SmeResult SmeSystem::GetDriverCaps(int index, uint32_t* caps, int* minRate, int* maxRate, int* mode) {
    if (initialised) return SME_ERR_INITIALIZED;
    int count = 0;
    SmeResult result = GetNumDrivers(&count);
    if (result != SME_OK) return result;
    if (index < 0 || index >= count) return SME_ERR_INVALID_PARAM;
    uint32_t c = 0;
    int lowest = 0, highest = 0, speakers = SME_SPEAKERMODE_STEREO;
    const SmeOutputDesc& d = output->desc;
    if (d.getDriverCapsHw) {
        // The voice counts go straight into the output, where GetHardwareChannels reads them
        // before init.
        result = d.getDriverCapsHw(&output->state, index, &c, &lowest, &highest, &speakers, &output->voices2d,
                                   &output->voices3d, &output->voicesTotal);
    }
    // The extended query may overwrite what the hardware query filled in. The plain one is used
    // only without it and supplies just the caps, so the other values stay as they were.
    if (result == SME_OK && d.getDriverCapsEx)
        result = d.getDriverCapsEx(&output->state, index, &c, &lowest, &highest, &speakers);
    else if (result == SME_OK && d.getDriverCaps)
        result = d.getDriverCaps(&output->state, index, &c);
    // The outs are written even when a callback failed, so callers must look at the result first.
    if (caps) *caps = c;
    if (minRate) *minRate = lowest;
    if (maxRate) *maxRate = highest;
    if (mode) *mode = speakers;
    return result;
}

SmeResult SmeSystem::GetDriver(int* index) {
    if (!index) return SME_ERR_INVALID_PARAM;
    *index = driver;
    return SME_OK;
}

SmeResult SmeSystem::SetSoftwareChannels(int count) {
    if (initialised) return SME_ERR_INITIALIZED;
    if (count < 0) return SME_ERR_INVALID_PARAM;
    softwareVoices = count;
    return SME_OK;
}

SmeResult SmeSystem::SetDspBufferSize(uint32_t length, int count) {
    if (initialised) return SME_ERR_INITIALIZED;
    // The product is taken in 64 bits: 65536 samples times 65536 blocks is 2^32, which would wrap
    // to 0 in 32 bits and pass. Testing the count first keeps negative values out of the cast.
    if (length == 0 || count < 2 || (uint64_t)length * (uint64_t)count > UINT32_MAX) return SME_ERR_INVALID_PARAM;
    blockLength = length;
    bufferLength = length * (uint32_t)count;
    return SME_OK;
}

SmeResult SmeSystem::GetDspBufferSize(uint32_t* length, int* count) {
    if (length) *length = blockLength;
    // The division is exact because the setter stores a multiple of the block length: the defaults
    // give 4096 / 1024 = 4.
    if (count) *count = (int)(bufferLength / blockLength);
    return SME_OK;
}

SmeResult SmeSystem::GetSoftwareFormat(int* rate, int* sampleFormat, int* channels, int* maxInput, int* kind,
                                       int* bits) {
    if (rate) *rate = outputRate;
    if (sampleFormat) *sampleFormat = format;
    if (channels) *channels = outputChannels;
    if (maxInput) *maxInput = maxInputChannels;
    if (kind) *kind = resampler;
    if (bits) {
        switch (format) {
        case SME_SOUND_FORMAT_PCM8: *bits = 8; break;
        case SME_SOUND_FORMAT_PCM16: *bits = 16; break;
        case SME_SOUND_FORMAT_PCM24: *bits = 24; break;
        case SME_SOUND_FORMAT_PCM32:
        case SME_SOUND_FORMAT_PCMFLOAT: *bits = 32; break;
        default: *bits = 0; break;
        }
    }
    return SME_OK;
}

// Once initialised, the counts come from the voice pools and the total is their sum. Before that,
// all three are the output's stored values, and the total is a figure of its own that need not
// equal the sum.
SmeResult SmeSystem::GetHardwareChannels(int* voices2d, int* voices3d, int* total) {
    int flat = 0, spatial = 0;
    if (initialised) {
        if (output && output->pool2d) flat = output->pool2d->count;
        if (output && output->pool3d) spatial = output->pool3d->count;
    } else {
        // Before init: what the driver caps reported.
        if (!output) {
            SmeResult result = SetOutput(outputType);
            if (result != SME_OK) return result;
        }
        if (voices2d) *voices2d = output->voices2d;
        if (voices3d) *voices3d = output->voices3d;
        if (total) *total = output->voicesTotal;
        return SME_OK;
    }
    if (voices2d) *voices2d = flat;
    if (voices3d) *voices3d = spatial;
    if (total) *total = flat + spatial;
    return SME_OK;
}

float* SmeSystem::ScratchBuffer(int treeLevel) const {
    if (treeLevel < 0 || treeLevel >= SME_DSP_MAX_LEVELS || !scratch[treeLevel]) return nullptr;
    // Rounds up to a multiple of 16: 0x1009 + 15 = 0x1018, masked to 0x1010. The shift is at most
    // 15 bytes, which the 16 spare bytes in DspBufferBytes cover. Free the stored pointer, not
    // this one.
    return (float*)(((uintptr_t)scratch[treeLevel] + 15) & ~(uintptr_t)15);
}

size_t SmeSystem::DspBufferBytes() const {
    int width = outputChannels > maxInputChannels ? outputChannels : maxInputChannels;
    // With the defaults the wider side is 6 channels, so 6 * 1024 * 4 + 16 = 24592 bytes. The
    // first factor is widened so that the whole product is computed as size_t.
    return (size_t)width * blockLength * sizeof(float) + 16;
}
