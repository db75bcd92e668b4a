// The system's side of the DSP network and its plug-ins: the built-in registrations, unit creation and the
// request queue through which other threads change the network while the mixer runs it.
#include "SmeCodec.h"
#include "SmeDspUnit.h"
#include "SmeEffect.h"
#include "SmeOutput.h"
#include "SmeOutputAsio.h"
#include "SmeOutputDSound.h"
#include "SmeOutputNoSound.h"
#include "SmeOutputOpenAL.h"
#include "SmeOutputWasapi.h"
#include "SmeOutputWinMM.h"
#include "SmePluginRegistry.h"
#include "SmeSoundFormat.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

// Fills the plug-in registry from one table, creates DSP units from registered or caller-made
// descriptions, and carries changes to the network's shape through a queue. A request record moves
// from the free list to the pending list in QueueDspRequest; FlushDspRequests applies the pending
// ones in order and gives the records back. Both work under the request lock, and the flush may
// take the topology lock inside it. Unit creation needs a filled registry: CreateDsp fills it on
// demand, while the search by effect type expects it to be filled already.
struct BuiltinPlugin {
    int kind;
    const void* (*description)(); // fills and returns the plug-in's static description
};

// Registration order, which is the search order everywhere. Each row's description joins it with its plug-in.
const BuiltinPlugin BUILTIN_PLUGINS[] = {
    {SME_PLUGIN_OUTPUT, [] { return (const void*)SmeDSoundOutputDescription(); }},
    {SME_PLUGIN_OUTPUT, [] { return (const void*)SmeWinMMOutputDescription(); }},
    {SME_PLUGIN_OUTPUT, [] { return (const void*)SmeWasapiOutputDescription(); }},
    {SME_PLUGIN_OUTPUT, [] { return (const void*)SmeAsioOutputDescription(); }},
    {SME_PLUGIN_OUTPUT, [] { return (const void*)SmeOpenALOutputDescription(); }},
    {SME_PLUGIN_OUTPUT, [] { return (const void*)SmeWavWriterNrtOutputDescription(); }},
    {SME_PLUGIN_OUTPUT, [] { return (const void*)SmeNoSoundOutputDescription(); }},
    {SME_PLUGIN_OUTPUT, [] { return (const void*)SmeNoSoundNrtOutputDescription(); }},
    {SME_PLUGIN_CODEC, [] { return (const void*)SmeTagCodecDescription(); }},
    {SME_PLUGIN_CODEC, [] { return (const void*)SmeWavCodecDescription(); }},
    {SME_PLUGIN_CODEC, [] { return (const void*)SmeRawCodecDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeOscillatorEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeLowpassEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeItLowpassEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeLowpassSimpleEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeHighpassEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeEchoEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeFlangeEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeDistortionEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeNormalizeEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeParamEqEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmePitchShifterEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeChorusEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeReverbEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeItEchoEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeCompressorEffectDescription(); }},
    {SME_PLUGIN_DSP, [] { return (const void*)SmeSfxReverbEffectDescription(); }},
    {SME_PLUGIN_CODEC, [] { return (const void*)SmeUserReaderCodecDescription(); }},
};

} // namespace

// The registry and its contents are tracked apart: the flag goes up only after the whole table
// went in, and from then on a call returns at once. SetOutput, GetPluginRegistry and CreateDsp can
// therefore all call this without knowing who came first.
SmeResult SmeSystem::RegisterPlugins() {
    if (!registry) {
        SmeResult result = SmePluginRegistry::Create(&registry);
        if (result != SME_OK) return result;
        registry->SetSystem(this);
    }
    if (pluginsRegistered) return SME_OK;
    for (const BuiltinPlugin& plugin : BUILTIN_PLUGINS) {
        if (!plugin.description) continue;
        const void* description = plugin.description();
        SmeResult result = SME_OK;
        // The kind decides which type the untyped pointer is cast to, so a table row must pair its
        // kind with a matching description function. The compiler cannot catch a mismatch here.
        switch (plugin.kind) {
        case SME_PLUGIN_OUTPUT:
            result = registry->RegisterOutput((const SmeOutputDesc*)description, nullptr, nullptr);
            break;
        case SME_PLUGIN_CODEC:
            result = registry->RegisterCodec((const SmeCodecDesc*)description, nullptr, nullptr);
            break;
        // Any kind other than output or codec lands here and is read as a DSP record, so a new
        // kind needs its own case.
        default: result = registry->RegisterDsp((const SmeDspPluginRecord*)description, nullptr, nullptr); break;
        }
        if (result != SME_OK) return result;
    }
    pluginsRegistered = true;
    return SME_OK;
}

// The system keeps ownership and releases the registry in its destructor. On failure the caller
// gets null, even if a registry object was already made.
SmeResult SmeSystem::GetPluginRegistry(SmePluginRegistry** out) {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = nullptr;
    SmeResult result = RegisterPlugins();
    if (result == SME_OK) *out = registry;
    return result;
}

SmeResult SmeSystem::CreateDsp(const SmeDspPluginRecord* description, SmeDspUnit** unit) {
    if (!description || !unit) return SME_ERR_INVALID_PARAM;
    // The flags are 0 until they are set, so this refuses nothing on a fresh system.
    if (initFlags & SME_INIT_NO_SOFTWARE) return SME_ERR_NEEDS_SOFTWARE;
    SmeResult result = RegisterPlugins();
    if (result != SME_OK) return result;
    return registry->CreateDsp(description, unit);
}

SmeResult SmeSystem::CreateDspFromDescription(const SmeDspDescription* description, SmeDspUnit** unit) {
    if (!description || !unit) return SME_ERR_INVALID_PARAM;
    if (initFlags & SME_INIT_NO_SOFTWARE) return SME_ERR_NEEDS_SOFTWARE;
    SmeDspPluginRecord full = {};
    // Assigning through a base reference copies just the description part. The rest of the wider
    // record stays zero, apart from the float format set next.
    static_cast<SmeDspDescription&>(full) = *description;
    full.format = SME_SOUND_FORMAT_PCMFLOAT;
    return CreateDsp(&full, unit);
}

SmeResult SmeSystem::CreateDspByType(int type, SmeDspUnit** unit) {
    if (!unit) return SME_ERR_INVALID_PARAM;
    if (initFlags & SME_INIT_NO_SOFTWARE) return SME_ERR_NEEDS_SOFTWARE;
    if (type == SME_DSP_TYPE_MIXER) {
        // Apart from the name the description is all zero, so the unit gets no callbacks of its
        // own.
        SmeDspDescription mixer = {};
        SmeStrCopy(mixer.name, "SME Mixer unit");
        SmeResult result = CreateDspFromDescription(&mixer, unit);
        // The zeroed description carries no type, so it is put on the unit once that exists.
        if (result == SME_OK) (*unit)->record.type = SME_DSP_TYPE_MIXER;
        return result;
    }
    // The flag also vouches for the registry pointer, which is set before the flag can go up;
    // without this test the search could use a null registry.
    if (!pluginsRegistered) return SME_ERR_UNINITIALIZED;
    int count = 0;
    registry->GetNumDsps(&count);
    for (int i = 0; i < count; ++i) {
        SmeDspPluginRecord* description = nullptr;
        // The search follows registration order, so of several effects with one type the earliest
        // is created.
        if (registry->GetDsp(i, &description) == SME_OK && description->type == type)
            return registry->CreateDsp(description, unit);
    }
    return SME_ERR_PLUGIN_MISSING;
}

SmeResult SmeSystem::QueueDspRequest(int kind, SmeDspUnit* unit, SmeDspUnit* second, SmeDspConnection* connection,
                                     int argument) {
    // The lock stays held across the flush below, which enters it again. It must therefore let one
    // thread enter twice.
    SmeCriticalSectionScope request(requestLock);
    // With all 1024 records pending, the next request first applies those 1024 here, on the
    // calling thread, which returns them to the free list.
    if (SmeListIsEmpty(&freeRequests)) FlushDspRequests(true);
    // Still none: the system is not initialised (or runs without software mixing).
    if (SmeListIsEmpty(&freeRequests)) return SME_ERR_INTERNAL;
    SmeListNode* node = freeRequests.next;
    SmeDspRequest* taken = (SmeDspRequest*)node->data;
    taken->unit = unit;
    taken->second = second;
    taken->connection = connection;
    taken->kind = kind;
    taken->argument = argument;
    // A record has a single link, so it must leave the free list before it joins the other. Adding
    // at the tail keeps requests in the order they were queued.
    SmeListRemove(node);
    SmeListAddTail(&pendingRequests, node);
    return SME_OK;
}

// The lock order is request lock, then topology lock. Code that takes both the other way round can
// deadlock with this. Without `lockTopology` the scope gets null and the topology lock is not
// taken here.
SmeResult SmeSystem::FlushDspRequests(bool lockTopology) {
    SmeCriticalSectionScope request(requestLock);
    // Other threads wait at the lock, so a raised flag means this same thread came back in while a
    // change was being applied. It returns at once and leaves the rest to the outer loop.
    if (flushing || SmeListIsEmpty(&pendingRequests)) return SME_OK;
    flushing = true;
    SmeCriticalSectionScope topology(lockTopology ? topologyLock : nullptr);
    // The head is read afresh each round, so a request queued while another is applied is still
    // handled in this flush.
    while (!SmeListIsEmpty(&pendingRequests)) {
        SmeListNode* node = pendingRequests.next;
        SmeDspRequest& r = *(SmeDspRequest*)node->data;
        // The record is now on neither list. It joins the free list only after the switch, so a
        // request queued meanwhile cannot overwrite `r` while it is in use.
        SmeListRemove(node);
        switch (r.kind) {
        // Both kinds share one path; the comparison in the call passes true for the checked one.
        case SME_DSP_REQUEST_CONNECT:
        case SME_DSP_REQUEST_CONNECT_CHECKED:
            // A refused link gives its connection back; nobody waits for the answer.
            if (r.unit->ConnectNow(r.second, r.kind == SME_DSP_REQUEST_CONNECT_CHECKED, r.connection, nullptr, false) !=
                SME_OK)
                connectionPool.Free(r.connection, false);
            break;
        case SME_DSP_REQUEST_DISCONNECT:
            // The queued mark comes off after the links are cut: from `second` when the request
            // names one, otherwise from `unit`.
            r.unit->DisconnectNow(r.second, nullptr, false);
            (r.second ? r.second : r.unit)->RemoveFlags(DSP_UNIT_CHANGE_QUEUED);
            break;
        // The first two arguments choose the sides: true, false cuts the inputs alone. The queued
        // mark is left as it is, unlike in the cases below.
        case SME_DSP_REQUEST_DISCONNECT_INPUTS: r.unit->DisconnectAllNow(true, false, false); break;
        case SME_DSP_REQUEST_DISCONNECT_OUTPUTS:
        case SME_DSP_REQUEST_DISCONNECT_ALL:
            // The outputs are cut for both kinds, and the comparison adds the inputs for
            // DISCONNECT_ALL: false, true against true, true.
            r.unit->DisconnectAllNow(r.kind == SME_DSP_REQUEST_DISCONNECT_ALL, true, false);
            r.unit->RemoveFlags(DSP_UNIT_CHANGE_QUEUED);
            break;
        case SME_DSP_REQUEST_INSERT:
            // Here `second` is the unit being put in and `unit` the one that receives it. The new
            // unit is reset before it is marked active, so keep this order if it is to start from
            // a reset state.
            r.unit->InsertNow(r.second, r.argument, r.connection, false);
            r.second->AddFlags(DSP_UNIT_INSERTED);
            r.second->Reset();
            r.second->AddFlags(DSP_UNIT_ACTIVE);
            break;
        }
        // Every kind gets here, including a refused connect, so no record is lost to the pool.
        SmeListAddTail(&freeRequests, node);
    }
    flushing = false;
    return SME_OK;
}
