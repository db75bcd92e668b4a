// The unit base: its record, the plug-in operations it forwards, its defaults and its release.
#include "SmeDspUnit.h"
#include "SmeDspConnection.h"
#include "SmeMemory.h"
#include "SmeSoundFormat.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

// A value equal to a bound comes back as it is; a NaN fails both comparisons and is returned
// unchanged.
float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

} // namespace

// The input and output nodes are circular list heads: a walk ends when it comes back to the head,
// so they must be initialised before anything reads them.
SmeDspUnit::SmeDspUnit() {
    SmeListInit(&systemLink, this);
    SmeListInit(&inputs, this);
    SmeListInit(&outputs, this);
    SmeListInit(&record.link, nullptr);
    // The unit's address never changes, so the context keeps it from here on: the mixer and the client thread
    // both call plug-in operations and neither has to store it again.
    context.unit = this;
}

// The address is saved first because no member may be touched once the destructor has run. The
// destructor is virtual, so a derived unit is torn down whole before its memory goes back.
SmeResult SmeDspUnit::FreeObject() {
    void* memory = this;
    this->~SmeDspUnit();
    SME_MEM_FREE(memory);
    return SME_OK;
}

// The base has no way to make a block; a unit that can be pulled overrides this.
SmeResult SmeDspUnit::ReadInternal(float*, float**, uint32_t*, int, int*, int) {
    return SME_ERR_INTERNAL;
}

// Kept apart from ReadInternal so that a unit can wrap the pull without replacing it, as the sound
// card unit does by overriding Read alone.
SmeResult SmeDspUnit::Read(float* in, float** out, uint32_t* length, int inChannels, int* outChannels,
                           int speakerMode) {
    return ReadInternal(in, out, length, inChannels, outChannels, speakerMode);
}

// Every check comes before the first write, so a refused record leaves the unit as it was. The
// system must be set beforehand. With two output channels, a plain record of 6 channels is
// refused, while a codec record of 6 passes.
SmeResult SmeDspUnit::InitFromRecord(const SmeDspPluginRecord* from) {
    if (!from || from->channels < 0) return SME_ERR_INVALID_PARAM;
    if (!system) return SME_ERR_UNINITIALIZED;
    switch (from->kind) {
    case SME_DSP_KIND_PLAIN:
        if (from->channels > system->outputChannels) return SME_ERR_TOO_MANY_CHANNELS;
        break;
    case 1:
    case 2:
    case 3:
    case SME_DSP_KIND_CODEC:
        if (from->channels == 0) return SME_ERR_INVALID_PARAM;
        break;
    case SME_DSP_KIND_SOUNDCARD:
    case SME_DSP_KIND_WAVETABLE: break;
    case SME_DSP_KIND_RESAMPLER:
        if (from->channels != 0) return SME_ERR_INVALID_PARAM;
        break;
    default: return SME_ERR_INVALID_PARAM;
    }
    record = *from;
    // The copy brought along the source record's list pointers; this unit's copy is on no list, so
    // its link starts afresh.
    SmeListInit(&record.link, nullptr);
    RemoveFlags(DSP_UNIT_ACTIVE | DSP_UNIT_INSERTED);
    // Bits 0 to 15 set: effects process each of the first sixteen channels.
    channelMask = 0xFFFF;
    return SME_OK;
}

SmeResult SmeDspUnit::SetPosition(uint32_t position, bool recursive) {
    if (recursive) {
        // Inputs are positioned before this unit, and their results are dropped; the caller sees
        // only this unit's own result.
        for (SmeListNode* node = inputs.next; node != &inputs; node = node->next)
            ((SmeDspConnection*)node->data)->input->SetPosition(position, true);
    }
    // A plug-in without this operation counts as success here, whereas Reset reports an
    // unsupported call.
    if (!record.setPosition) return SME_OK;
    return record.setPosition(&context, position);
}

// The order matters: stop, apply waiting requests, unlink, free the buffers, then let the plug-in
// release its data while the unit and its context still exist. The object itself goes last.
SmeResult SmeDspUnit::Release(bool freeMemory) {
    if (system) {
        SmeResult result = system->StopDsp(this);
        // Nothing has been taken apart yet, so after a failed stop the unit is still whole.
        if (result != SME_OK) return result;
        system->FlushDspRequests(true);
    }
    // A failed splice has already disconnected what it could; whatever is left goes now, not through the
    // queue, because the unit is gone before the queue would run.
    if (RemoveNow(true) != SME_OK) DisconnectNow(nullptr, nullptr, true);
    SME_MEM_FREE(privateBuffer);
    // With freeMemory false the object outlives this call, so it must not keep pointers to freed
    // memory.
    privateBuffer = nullptr;
    workingBuffer = nullptr;
    SmeListRemove(&systemLink);
    if (record.release) record.release(&context);
    if (freeMemory) FreeObject();
    return SME_OK;
}

SmeResult SmeDspUnit::GetSystem(SmeSystem** out) {
    if (!out) return SME_ERR_INVALID_PARAM;
    *out = system;
    return SME_OK;
}

// Goes through the queue with the cycle check on and no template, so the connection is handed out
// before the link exists.
SmeResult SmeDspUnit::AddInput(SmeDspUnit* input, SmeDspConnection** connection) {
    if (!system) return SME_ERR_UNINITIALIZED;
    return QueueConnect(input, true, nullptr, connection);
}

SmeResult SmeDspUnit::Remove() {
    return RemoveNow(true);
}

SmeResult SmeDspUnit::Reset() {
    if (!record.reset) return SME_ERR_UNSUPPORTED_CALL;
    return record.reset(&context);
}

SmeResult SmeDspUnit::SetParameter(int index, float value) {
    if (!record.setParameter) return SME_ERR_UNSUPPORTED_CALL;
    // Checked before paramInfo is indexed. Without paramInfo the value goes through unclamped;
    // with a range of 0 to 1, a value of 1.5 reaches the plug-in as 1.
    if (index < 0 || index >= record.paramCount) return SME_ERR_INVALID_PARAM;
    if (record.paramInfo) value = Clamp(value, record.paramInfo[index].minimum, record.paramInfo[index].maximum);
    return record.setParameter(&context, index, value);
}

SmeResult SmeDspUnit::GetParameter(int index, float* value, char* text, int length) {
    if (!record.getParameter) return SME_ERR_UNSUPPORTED_CALL;
    if (index < 0 || index >= record.paramCount) return SME_ERR_INVALID_PARAM;
    // The plug-in may write 32 bytes of text, more than the caller's buffer may hold, so it writes
    // here first. The copy is then limited to 16 or the caller's length, whichever is smaller: 8
    // for a length of 8, 16 for 64.
    char buffer[32] = {};
    float v = 0;
    SmeResult result = record.getParameter(&context, index, &v, buffer);
    // Stored even when the plug-in fails; the value is then 0 unless the plug-in set it.
    if (value) *value = v;
    if (text && length > 0)
        SmeStrCopyN(text, buffer, (size_t)(length < SME_DSP_PARAM_TEXT_CHARS ? length : SME_DSP_PARAM_TEXT_CHARS));
    return result;
}

SmeResult SmeDspUnit::GetParameterCount(int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    *count = record.paramCount;
    return SME_OK;
}

SmeResult SmeDspUnit::GetParameterInfo(int index, char* name, char* label, char* description, int length,
                                       float* minimum, float* maximum) {
    if (index < 0 || index >= record.paramCount) return SME_ERR_INVALID_PARAM;
    if (!record.paramInfo) return SME_ERR_INTERNAL;
    const SmeDspParamInfo& info = record.paramInfo[index];
    if (name) SmeStrCopyN(name, info.name, SME_DSP_PARAM_TEXT_CHARS);
    if (label) SmeStrCopyN(label, info.label, SME_DSP_PARAM_TEXT_CHARS);
    if (description && length > 0) {
        // The last byte is kept for the terminator: a length of 20 copies at most 19 characters
        // and zeroes index 19.
        SmeStrCopyN(description, info.description ? info.description : "", (size_t)length - 1);
        description[length - 1] = 0;
    }
    if (minimum) *minimum = info.minimum;
    if (maximum) *maximum = info.maximum;
    return SME_OK;
}

SmeResult SmeDspUnit::ShowConfigDialog(void* window, bool show) {
    if (!record.configDialog) return SME_ERR_UNSUPPORTED_CALL;
    return record.configDialog(&context, window, show);
}

SmeResult SmeDspUnit::GetInfo(char* name, uint32_t* version, int* channels, int* dialogWidth, int* dialogHeight) {
    if (name) SmeStrCopyN(name, record.name, SME_DSP_NAME_CHARS);
    if (version) *version = record.version;
    if (channels) *channels = record.channels;
    if (dialogWidth) *dialogWidth = record.dialogWidth;
    if (dialogHeight) *dialogHeight = record.dialogHeight;
    return SME_OK;
}

SmeResult SmeDspUnit::GetType(int* type) {
    if (!type) return SME_ERR_INVALID_PARAM;
    *type = record.type;
    return SME_OK;
}

// The frequency is stored as given; the rest is clamped, so a priority of 300 becomes 256 and -5
// becomes 0.
SmeResult SmeDspUnit::SetDefaults(float frequency, float volume, float pan, int priority) {
    defaultFrequency = frequency;
    defaultVolume = Clamp(volume, 0, 1);
    defaultPan = Clamp(pan, -1, 1);
    defaultPriority = priority < 0 ? 0 : priority > 256 ? 256 : priority;
    return SME_OK;
}

SmeResult SmeDspUnit::GetDefaults(float* frequency, float* volume, float* pan, int* priority) {
    if (frequency) *frequency = defaultFrequency;
    if (volume) *volume = defaultVolume;
    if (pan) *pan = defaultPan;
    if (priority) *priority = defaultPriority;
    return SME_OK;
}

SmeResult SmeDspUnit::SetUserValue(int value) {
    userValue = value;
    return SME_OK;
}

SmeResult SmeDspUnit::GetUserValue(int* value) {
    if (!value) return SME_ERR_INVALID_PARAM;
    *value = userValue;
    return SME_OK;
}

// Changes this unit's copy of the record only, not the one it was initialised from.
void SmeDspUnit::SetRecordUserData(void* value) {
    record.userData = value;
}

// The caller must have made sure that the record has a read operation; its result is dropped.
void SmeDspUnit::CallRead(float* in, float* out, uint32_t length, int inChannels, int outChannels) {
    record.read(&context, in, out, length, inChannels, outChannels);
}

SmeResult SmeDspUnit::SetFinished(bool finished, bool now) {
    // Clearing undoes both a pending and a completed finish, whatever `now` says.
    if (!finished) {
        deferredFinish.store(0);
        RemoveFlags(DSP_UNIT_FINISHED);
        return SME_OK;
    }
    if (!now) {
        // Only the mark is set; the finished flag follows when ClearExecuted runs after the block.
        deferredFinish.store(1);
        return SME_OK;
    }
    SmeCriticalSectionScope topology(system ? system->topologyLock : nullptr);
    deferredFinish.store(0);
    AddFlags(DSP_UNIT_FINISHED);
    return SME_OK;
}

// Everything not set here stays zero, so there are no operations and no channels. InitFromRecord
// refuses zero channels for kinds 1 to 4, so for those the caller must fill in the count first.
SmeDspPluginRecord SmeDspUnitRecord(const char* name, int kind) {
    SmeDspPluginRecord record = {};
    SmeStrCopy(record.name, name);
    record.version = SME_DSP_VERSION;
    record.format = SME_SOUND_FORMAT_PCMFLOAT;
    record.kind = kind;
    return record;
}

// The active flag is cleared too, so the unit stays silent until SmeDspUnitSetActive turns it on.
void SmeDspUnitRearm(SmeDspUnit* unit) {
    if (!unit) return;
    unit->SetFinished(false, true);
    unit->RemoveFlags(DSP_UNIT_ACTIVE);
}

void SmeDspUnitSetActive(SmeDspUnit* unit, bool active) {
    if (!unit) return;
    if (active)
        unit->AddFlags(DSP_UNIT_ACTIVE);
    else
        unit->RemoveFlags(DSP_UNIT_ACTIVE);
}

// A pending finish wins over the flag: with both set the unit still counts as playing. Unlike the
// two helpers above, this one needs a non-null unit.
bool SmeDspUnitIsDone(const SmeDspUnit* unit) {
    return !unit->deferredFinish.load() && (unit->Flags() & DSP_UNIT_FINISHED);
}
