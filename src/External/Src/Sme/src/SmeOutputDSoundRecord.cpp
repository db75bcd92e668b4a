// DirectSound capture into a recording's ring.
#include "SmeOutput.h"
#include "SmeOutputDSound.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

// The two GUIDs differ in their first field alone; SmeDSoundRecordStart picks one by the target's
// sample format.
const DsGuid SUBFORMAT_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const DsGuid SUBFORMAT_FLOAT = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// A failed load is not reported here: the caller gets the fields as they stand, and
// captureDriverCount decides which driver indices it accepts.
SmeDSoundFields* Listed(SmeOutputState* state) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    if (SmeDSoundLoad(fields) == SME_OK) SmeDSoundEnumerate(state->output, fields, true);
    return fields;
}

// The buffer goes before the capture object that made it. Both pointers are cleared, so a second
// call does nothing and the null tests in the position, lock and unlock calls refuse to work.
void ReleaseCapture(SmeDSoundFields* fields) {
    if (fields->captureBuffer) fields->captureBuffer->Release();
    if (fields->capture) fields->capture->Release();
    fields->captureBuffer = nullptr;
    fields->capture = nullptr;
}

} // namespace

SmeResult SmeDSoundRecordGetNumDrivers(SmeOutputState* state, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    *count = Listed(state)->captureDriverCount;
    return SME_OK;
}

SmeResult SmeDSoundRecordGetDriverInfo(SmeOutputState* state, int driver, char* name, int capacity, SmeGuid* guid) {
    SmeDSoundFields* fields = Listed(state);
    if (driver < 0 || driver >= fields->captureDriverCount) return SME_ERR_INVALID_PARAM;
    const SmeDSoundDriver& entry = fields->captureDrivers[driver];
    if (name && capacity > 0) {
        SmeStrCopyN(name, entry.name, (size_t)capacity - 1);
        const size_t length = SmeStrLen(entry.name);
        // The zero lands at the shorter of the name's length and capacity - 1: with capacity 8, a
        // 20-character name is cut at index 7 and a 3-character one ends at index 3.
        name[length < (size_t)capacity - 1 ? length : (size_t)capacity - 1] = 0;
    }
    if (guid) SmeMemMove(guid, &entry.guid, sizeof(SmeGuid));
    return SME_OK;
}

SmeResult SmeDSoundRecordStart(SmeOutputState* state, int driver, SmeSound* target, bool loop) {
    SmeDSoundFields* fields = Listed(state);
    if (!target || driver < 0 || driver >= fields->captureDriverCount) return SME_ERR_INVALID_PARAM;
    if (!fields->library.captureCreate ||
        DsFailed(fields->library.captureCreate(&fields->captureDrivers[driver].guid, &fields->capture))) {
        // A failed create must not leave a pointer behind, since ReleaseCapture would release it.
        fields->capture = nullptr;
        return SME_ERR_OUTPUT_DRIVERCALL;
    }
    const int bits = SmeSoundFormatBits(target->format);
    DsWaveFormat wave = {};
    wave.tag = 0xFFFE;
    wave.channels = (uint16_t)target->channels;
    wave.rate = (uint32_t)target->defaultFrequency;
    wave.bits = (uint16_t)bits;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz the next line gives 176400
    // bytes per second.
    wave.blockAlign = (uint16_t)(target->channels * bits / 8);
    wave.bytesPerSecond = wave.rate * wave.blockAlign;
    wave.extraSize = 22;
    wave.validBits = (uint16_t)bits;
    // The sample type travels here; the tag is the same for integer and float targets.
    wave.subFormat = target->format == SME_SOUND_FORMAT_PCMFLOAT ? SUBFORMAT_FLOAT : SUBFORMAT_PCM;
    // The ring holds exactly the target's length in frames, so a capture position maps straight
    // onto a position in the target sound.
    DsCaptureBufferDesc desc = {28, 0, wave.blockAlign * target->length, &wave};
    if (DsFailed(fields->capture->CreateCaptureBuffer(&desc, &fields->captureBuffer))) {
        fields->captureBuffer = nullptr;
        ReleaseCapture(fields);
        return SME_ERR_UNSUPPORTED;
    }
    SmeOutput* output = state->output;
    output->record.format = target->format;
    output->record.ringLength = target->length;
    // Kept for SmeDSoundRecordGetPosition, which turns the byte cursor back into frames.
    fields->recordBytes = desc.bytes;
    fields->recordChannels = target->channels;
    fields->recordBits = bits;
    if (DsFailed(fields->captureBuffer->Start(loop ? 0x1 : 0))) {
        ReleaseCapture(fields);
        return SME_ERR_OUTPUT_DRIVERCALL;
    }
    return SME_OK;
}

// May be called with nothing recording: it then finds null pointers and still returns OK.
SmeResult SmeDSoundRecordStop(SmeOutputState* state) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    if (fields->captureBuffer) fields->captureBuffer->Stop();
    ReleaseCapture(fields);
    return SME_OK;
}

// Reports the read cursor, up to which the data is fully captured, not the capture cursor running
// ahead of it. A read cursor of 1000 bytes in 16-bit stereo gives 1000 * 8 / 16 / 2 = 250 frames.
SmeResult SmeDSoundRecordGetPosition(SmeOutputState* state, uint32_t* frames) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    if (!frames || !fields->captureBuffer) return SME_ERR_INVALID_PARAM;
    uint32_t capture = 0, read = 0;
    if (DsFailed(fields->captureBuffer->GetCurrentPosition(&capture, &read))) return SME_ERR_OUTPUT_DRIVERCALL;
    // A cursor outside the ring cannot name a frame in it, so the caller gets zero and an error.
    if (read >= fields->recordBytes) {
        *frames = 0;
        return SME_ERR_OUTPUT_DRIVERCALL;
    }
    *frames = (uint32_t)((uint64_t)read * 8 / (uint32_t)fields->recordBits / (uint32_t)fields->recordChannels);
    return SME_OK;
}

// Offset and length are in bytes. A range running over the ring's end comes back in two parts;
// DirectSound pairs each pointer with its length, so the arguments change order here.
SmeResult SmeDSoundRecordLock(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
                              uint32_t* firstLength, uint32_t* secondLength) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    if (!fields->captureBuffer) return SME_ERR_INVALID_PARAM;
    return DsFailed(fields->captureBuffer->Lock(offset, length, first, firstLength, second, secondLength, 0))
               ? SME_ERR_OUTPUT_DRIVERCALL
               : SME_OK;
}

// Takes back the pointers and lengths that the lock handed out, with the byte counts actually
// used.
SmeResult SmeDSoundRecordUnlock(SmeOutputState* state, void* first, void* second, uint32_t firstLength,
                                uint32_t secondLength) {
    SmeDSoundFields* fields = SmeDSoundFieldsOf(state);
    if (!fields->captureBuffer) return SME_ERR_INVALID_PARAM;
    return DsFailed(fields->captureBuffer->Unlock(first, firstLength, second, secondLength)) ? SME_ERR_OUTPUT_DRIVERCALL
                                                                                             : SME_OK;
}
