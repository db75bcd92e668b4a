#include "SmeReverb.h"
#include "SmeDspUnit.h"
#include "SmeMemory.h"
#include "SmePluginRegistry.h"
#include "SmeSystem.h"

namespace {

constexpr int SFX_REVERB_TYPE = 18;

const SmeReverbChannelProperties DEFAULT_SEND = {0,    0, 0,    0, 0, 0, 0, 0.25f, 1.5f,
                                                 1.0f, 0, 1.0f, 0, 0, 0, 0, 1.0f,  0xF};

} // namespace

int SmeReverbInstanceOf(uint32_t flags) {
    return flags & 0x10 ? 1 : flags & 0x20 ? 2 : flags & 0x40 ? 3 : 0;
}

SmeResult SmeReverb::Init(SmeSystem* owner, bool reverb3d, int reverbKind) {
    Release();
    system = owner;
    is3d = reverb3d;
    kind = reverbKind;
    active = true;
    return Sends(0);
}

void SmeReverb::Release() {
    for (int i = 0; i < SME_REVERB_INSTANCES; ++i) {
        ReleaseUnit(i);
        SME_MEM_FREE(instances[i].sends);
        instances[i].sends = nullptr;
    }
}

SmeResult SmeReverb::Sends(int instance) {
    SmeReverbInstance& slot = instances[instance];
    if (slot.sends || !system) return SME_OK;
    const int count = system->channelCount > 0 ? system->channelCount : 1;
    slot.sends = (SmeReverbSend*)SME_MEM_ALLOC(sizeof(SmeReverbSend) * (size_t)count);
    if (!slot.sends) return SME_ERR_MEMORY;
    for (int c = 0; c < count; ++c)
        slot.sends[c] = {DEFAULT_SEND, nullptr, 0};
    return SME_OK;
}

SmeResult SmeReverb::CreateUnit(int instance) {
    if (instance < 0 || instance >= SME_REVERB_INSTANCES) return SME_ERR_REVERB_INSTANCE;
    if (!system) return SME_ERR_NO_UNIT;
    SmeResult result = Sends(instance);
    if (result != SME_OK || instances[instance].unit) return result;
    SmePluginRegistry* registry = nullptr;
    result = system->GetPluginRegistry(&registry);
    if (result != SME_OK) return result;
    int count = 0;
    registry->GetNumDsps(&count);
    for (int i = 0; i < count; ++i) {
        SmeDspPluginRecord* description = nullptr;
        if (registry->GetDsp(i, &description) != SME_OK || description->type != SFX_REVERB_TYPE) continue;
        SmeDspPluginRecord record = *description;
        record.channels = system->outputChannels;
        SmeDspUnit* unit = nullptr;
        result = system->CreateDsp(&record, &unit);
        if (result != SME_OK) return result;
        // Dry level: the unit passes only the reverberated signal.
        unit->SetParameter(0, -10000.0f);
        instances[instance].unit = unit;
        return SME_OK;
    }
    return SME_ERR_PLUGIN_MISSING;
}

SmeResult SmeReverb::ReleaseUnit(int instance) {
    if (instance < 0 || instance >= SME_REVERB_INSTANCES) return SME_ERR_REVERB_INSTANCE;
    SmeDspUnit* unit = instances[instance].unit;
    if (!unit) return SME_OK;
    instances[instance].unit = nullptr;
    if (SmeReverbSend* sends = instances[instance].sends) {
        for (int c = 0; c < (system && system->channelCount > 0 ? system->channelCount : 1); ++c)
            sends[c].connection = nullptr;
    }
    return unit->Release(true);
}

SmeResult SmeReverb::Send(int instance, int channel, SmeReverbSend** send) {
    if (instance < 0 || instance >= SME_REVERB_INSTANCES || !instances[instance].sends) return SME_ERR_REVERB_INSTANCE;
    if (!system || channel < 0 || channel >= system->channelCount) return SME_ERR_INVALID_PARAM;
    *send = &instances[instance].sends[channel];
    return SME_OK;
}

SmeResult SmeReverb::SetChannelProperties(int instance, int channel, const SmeReverbChannelProperties* properties,
                                          SmeDspConnection* connection) {
    SmeReverbSend* send = nullptr;
    SmeResult result = Send(instance, channel, &send);
    if (result != SME_OK) return result;
    if (properties) send->properties = *properties;
    if (connection) send->connection = connection;
    return SME_OK;
}

SmeResult SmeReverb::GetChannelProperties(int instance, int channel, SmeReverbChannelProperties* properties,
                                          SmeDspConnection** connection) {
    SmeReverbSend* send = nullptr;
    SmeResult result = Send(instance, channel, &send);
    if (result != SME_OK) return result;
    if (properties) *properties = send->properties;
    if (connection) *connection = send->connection;
    return SME_OK;
}

void SmeReverb::ForgetChannel(int channel) {
    if (!system || channel < 0 || channel >= system->channelCount) return;
    for (SmeReverbInstance& instance : instances)
        if (instance.sends) instance.sends[channel].connection = nullptr;
}

SmeResult SmeReverb::SetChannelLevel(int instance, int channel, float level) {
    SmeReverbSend* send = nullptr;
    SmeResult result = Send(instance, channel, &send);
    if (result == SME_OK) send->level = level;
    return result;
}

SmeResult SmeReverb::GetChannelLevel(int instance, int channel, float* level) {
    if (!level) return SME_ERR_INVALID_PARAM;
    SmeReverbSend* send = nullptr;
    SmeResult result = Send(instance, channel, &send);
    if (result == SME_OK) *level = send->level;
    return result;
}
