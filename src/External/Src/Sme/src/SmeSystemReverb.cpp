// The system's reverbs: its main and second reverb, the user's 3-D zones and the blend of the zones into the
// second reverb.
#include <new>

#include "SmeChannel.h"
#include "SmeDspUnit.h"
#include "SmeGeometry.h"
#include "SmeMemory.h"
#include "SmeReverb.h"
#include "SmeSystem.h"

namespace {

// The record as a channel's send of `instance` carries it.
SmeReverbChannelProperties ForInstance(SmeReverbChannelProperties properties, int instance) {
    // Bits 4 to 6 name the instance a send goes to. All three are cleared first, so a record read
    // for another instance can't address two at once. Instance 2 sets 0x10 << 1 = 0x20; instance 0
    // leaves the three bits clear.
    properties.flags &= ~0x70u;
    if (instance > 0) properties.flags |= 0x10u << (instance - 1);
    return properties;
}

} // namespace

// The zone joins userReverbs only after Init succeeded, so a failed one never shows up in a blend
// and *reverb stays null.
SmeResult SmeSystem::CreateReverb(int kind, SmeReverb** reverb) {
    if (!reverb) return SME_ERR_INVALID_PARAM;
    *reverb = nullptr;
    if (kind != SME_REVERB_OWN_INSTANCE && kind != SME_REVERB_BLENDED) return SME_ERR_INVALID_PARAM;
    if (!initialised) return SME_ERR_UNINITIALIZED;
    void* memory = SME_MEM_ALLOC(sizeof(SmeReverb));
    if (!memory) return SME_ERR_MEMORY;
    SmeReverb* made = new (memory) SmeReverb;
    SmeResult result = made->Init(this, true, kind);
    if (result != SME_OK) {
        // The object was built by placement new in SME_MEM_ALLOC memory, so the destructor is
        // called by hand and the memory goes back separately.
        made->~SmeReverb();
        SME_MEM_FREE(made);
        return result;
    }
    SmeListAddTail(&userReverbs, &made->link);
    // While an own-instance zone exists the second reverb stays on without an environment of its own.
    if (kind == SME_REVERB_OWN_INSTANCE && secondReverb.switchOff) secondReverb.SetSwitchOffAndReapply(false);
    *reverb = made;
    return SME_OK;
}

SmeResult SmeSystem::ReleaseReverb(SmeReverb* reverb) {
    // The main and second reverb are part of the system itself and must not reach the destructor
    // and free below.
    if (!reverb || reverb == &mainReverb || reverb == &secondReverb) return SME_ERR_INVALID_PARAM;
    // Read now, because the object is gone by the time its kind decides what happens to the second
    // reverb.
    const int kind = reverb->kind;
    reverb->Release();
    SmeListRemove(&reverb->link);
    reverb->~SmeReverb();
    SME_MEM_FREE(reverb);
    // Runs once the zone is out of the list, so that its weight no longer counts.
    Blend3dReverbs();
    SmeResult result = SME_OK;
    if (kind == SME_REVERB_OWN_INSTANCE && CountReverbs(SME_REVERB_OWN_INSTANCE) == 0)
        result = secondReverb.SetSwitchOffAndReapply(true);
    // Comes after the blend, which may just have written the ambient record into the second
    // reverb.
    if (kind == SME_REVERB_BLENDED && CountReverbs(SME_REVERB_BLENDED) == 0) {
        // Nothing is blended any more: the second reverb goes back to its off record.
        const SmeReverbProperties off = SME_REVERB_OFF;
        SmeResult cleared = secondReverb.SetProperties(&off);
        if (result == SME_OK) result = cleared;
    }
    return result;
}

int SmeSystem::CountReverbs(int kind) const {
    int count = 0;
    // The list is a ring through its head: the walk ends on reaching userReverbs again, and an
    // empty list gives 0.
    for (const SmeListNode* node = userReverbs.next; node != &userReverbs; node = node->next)
        if (((const SmeReverb*)node->data)->kind == kind) ++count;
    return count;
}

// A blended zone just stores its record and is heard through the second reverb. Other reverbs get
// a DSP unit per instance, made when the first record that needs one arrives.
SmeResult SmeSystem::SetReverbProperties(SmeReverb* reverb, const SmeReverbProperties* properties, bool force) {
    if (!reverb || !properties) return SME_ERR_INVALID_PARAM;
    const int instance = properties->instance;
    if (instance < 0 || instance >= SME_REVERB_INSTANCES) return SME_ERR_REVERB_INSTANCE;
    if (reverb->kind == SME_REVERB_BLENDED) {
        SmeResult result = reverb->SetProperties(properties);
        if (result == SME_OK) Blend3dReverbs();
        return result;
    }
    // A record with environment -1 makes no unit unless forced. Without a channelGroupTarget there
    // is nothing to connect to, so the record is passed on without creating a unit.
    if (!reverb->instances[instance].unit && (properties->environment != -1 || force) && channelGroupTarget) {
        SmeResult result = reverb->CreateUnit(instance);
        if (result != SME_OK) return result;
        SmeDspUnit* unit = reverb->instances[instance].unit;
        unit->AddFlags(DSP_UNIT_ACTIVE);
        result = channelGroupTarget->ConnectNow(unit, false, nullptr, nullptr, true);
        if (result != SME_OK) {
            // A unit that couldn't be connected is given back, and the new record is not applied.
            reverb->ReleaseUnit(instance);
            return result;
        }
        // The channels playing now send to the new unit too.
        for (int i = 0; i < channelCount; ++i) {
            SmeChannel& channel = channels[i];
            if (channel.voiceCount <= 0) continue;
            SmeReverbChannelProperties send;
            if (reverb->GetChannelProperties(instance, i, &send, nullptr) != SME_OK) continue;
            send = ForInstance(send, instance);
            channel.SetReverbProperties(&send);
        }
    }
    return reverb->SetProperties(properties);
}

SmeResult SmeSystem::SetAmbientReverbProperties(const SmeReverbProperties* properties) {
    if (!properties) return SME_ERR_INVALID_PARAM;
    ambientReverb = *properties;
    // The flag is turned on here but not off: a later record with environment -1 is still blended,
    // as a silenced ambient.
    if (properties->environment != -1) ambientSet = true;
    Blend3dReverbs();
    return SME_OK;
}

// Weighs each active zone by its gain at the first listener, sums the blended ones and lets the
// ambient record fill what is missing to 1. Weights 0.3 and 0.2 leave 0.5 for the ambient; 0.8 and
// 0.7 leave nothing, and their sum is scaled by 1 / 1.5.
void SmeSystem::Blend3dReverbs() {
    SmeReverbBlend blend = {};
    float total = 0;
    const SmeVector listener = listeners[0].position;
    for (SmeListNode* node = userReverbs.next; node != &userReverbs; node = node->next) {
        SmeReverb* reverb = (SmeReverb*)node->data;
        if (!reverb->active) continue;
        float direct = 0;
        float indirect = 0;
        reverb->ZoneGain(listener, &direct, &indirect);
        // The line query is made only for a zone that reaches the listener and when there is
        // geometry. A reverb occlusion of 0.25 turns a gain of 0.8 into 0.6; if the query fails,
        // the gains stay unoccluded.
        if (direct > 0 && SmeGeometryQueryHasGeometry(&geometry)) {
            float directOcclusion = 0;
            float reverbOcclusion = 0;
            if (SmeGeometryQueryLineOcclusion(&geometry, reverb->position, listener, &directOcclusion,
                                              &reverbOcclusion) == SME_OK) {
                direct *= 1 - reverbOcclusion;
                indirect *= 1 - reverbOcclusion;
            }
        }
        reverb->directWeight = direct;
        reverb->indirectWeight = indirect;
        if (reverb->kind == SME_REVERB_OWN_INSTANCE && reverb->level != direct) reverb->level = direct;
        if (reverb->kind == SME_REVERB_BLENDED && indirect >= 0.001f) {
            SmeReverbAccumulate(&blend, reverb->instances[0].properties, indirect);
            total += indirect;
        }
    }
    // The zones' weights and levels are up to date by now; until an ambient record has been set,
    // the second reverb is left as it is.
    if (!ambientSet) return;
    if (total < 1) {
        SmeReverbProperties ambient = ambientReverb;
        // An ambient without an environment still takes its share, with room at -10000. Without
        // that share a lone zone of weight 0.25 would be scaled up to full strength instead of
        // fading.
        if (ambient.environment == -1) ambient.room = -10000;
        SmeReverbAccumulate(&blend, ambient, 1 - total);
        total = 1;
    }
    SmeReverbProperties blended;
    // total is at least 1 here, so the division can't meet zero.
    SmeReverbExtract(&blended, blend, 1 / total);
    // Without a reverb effect registered the blend stays unheard; the update goes on.
    SetReverbProperties(&secondReverb, &blended, true);
}
