// The two no-sound outputs; the wave writer is SmeOutputWavWriter.cpp.
#include "SmeOutputNoSound.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmeSound.h"
#include "SmeString.h"
#include "SmeSystem.h"

namespace {

struct NoSoundFields {
    unsigned char* ring;
    // Size of the ring in bytes; RingLock takes offsets modulo this, so it must not be zero while
    // ring is set.
    uint32_t ringBytes;
};

struct NoSoundNrtFields {
    void* block;
    uint32_t blockLength; // frames
};

SmeResult OneDriver(SmeOutputState*, int* count) {
    if (!count) return SME_ERR_INVALID_PARAM;
    *count = 1;
    return SME_OK;
}

SmeResult DriverName(SmeOutputState*, int, char* name, int capacity) {
    if (name && capacity > 0) SmeStrCopyN(name, "NoSound Driver", (size_t)capacity);
    return SME_OK;
}

// The bits are added, so what the caller already put in caps is kept.
SmeResult AllFormats(SmeOutputState*, int, uint32_t* caps) {
    if (!caps) return SME_ERR_INVALID_PARAM;
    *caps |= SME_CAPS_ALL_FORMATS;
    return SME_OK;
}

// Makes one zeroed ring for the whole buffer: 4 blocks of 1024 frames in 16-bit stereo take 16384
// bytes. The rate and format are accepted as given.
SmeResult RingInit(SmeOutputState* state, int, uint32_t, int*, int channels, int* format, uint32_t blockLength,
                   int blockCount, void*) {
    NoSoundFields* fields = SmeOutputFields<NoSoundFields>(state);
    uint64_t bytes = 0;
    SmeResult result = SmeSoundSamplesToBytes((uint64_t)blockLength * (uint64_t)blockCount, *format, channels, &bytes);
    if (result != SME_OK) return result;
    // An empty ring would make RingLock divide by zero, and a larger one would not fit the 32-bit
    // ringBytes.
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return SME_ERR_MEMORY;
    fields->ring = (unsigned char*)SME_MEM_CALLOC((size_t)bytes);
    if (!fields->ring) return SME_ERR_MEMORY;
    fields->ringBytes = (uint32_t)bytes;
    return SME_OK;
}

SmeResult RingClose(SmeOutputState* state) {
    NoSoundFields* fields = SmeOutputFields<NoSoundFields>(state);
    SME_MEM_FREE(fields->ring);
    // RingLock tests this pointer, so after closing it refuses instead of handing out freed
    // memory.
    fields->ring = nullptr;
    fields->ringBytes = 0;
    return SME_OK;
}

// The ring plays at the output rate on the millisecond clock. 64 bits throughout: rate × a 32-bit millisecond
// count would wrap within minutes and throw the position back by millions of frames.
SmeResult ClockPosition(SmeOutputState* state, uint64_t* frames) {
    // The count is not reduced to the ring's length: 48000 Hz at 2500 ms gives 120000 frames.
    if (!frames) return SME_ERR_INVALID_PARAM;
    uint64_t ms = 0;
    SmeOsTimeGetMs64(&ms);
    *frames = (uint64_t)state->output->system->outputRate * ms / 1000;
    return SME_OK;
}

// Hands out the ring's own memory, so there is nothing to write back and no unlock entry. In a
// ring of 16384 bytes, offset 16000 and length 1000 give 384 bytes at the end and 616 at the
// start. The length must not exceed the ring, since the second part takes whatever is left over.
SmeResult RingLock(SmeOutputState* state, uint32_t offset, uint32_t length, void** first, void** second,
                   uint32_t* firstLength, uint32_t* secondLength) {
    NoSoundFields* fields = SmeOutputFields<NoSoundFields>(state);
    if (!first || !second || !firstLength || !secondLength || !fields->ring) return SME_ERR_INVALID_PARAM;
    offset %= fields->ringBytes;
    *first = fields->ring + offset;
    if ((uint64_t)offset + length > fields->ringBytes) {
        *firstLength = fields->ringBytes - offset;
        *second = fields->ring;
        *secondLength = length - *firstLength;
    } else {
        *firstLength = length;
        *second = nullptr;
        *secondLength = 0;
    }
    return SME_OK;
}

// Needs room for one block, not a ring, so the block count is ignored. The buffer is reused by
// each BlockUpdate.
SmeResult BlockInit(SmeOutputState* state, int, uint32_t, int*, int channels, int* format, uint32_t blockLength, int,
                    void*) {
    NoSoundNrtFields* fields = SmeOutputFields<NoSoundNrtFields>(state);
    uint64_t bytes = 0;
    SmeResult result = SmeSoundSamplesToBytes(blockLength, *format, channels, &bytes);
    if (result != SME_OK) return result;
    fields->block = SME_MEM_CALLOC((size_t)bytes);
    if (!fields->block) return SME_ERR_MEMORY;
    fields->blockLength = blockLength;
    return SME_OK;
}

SmeResult BlockClose(SmeOutputState* state) {
    NoSoundNrtFields* fields = SmeOutputFields<NoSoundNrtFields>(state);
    SME_MEM_FREE(fields->block);
    fields->block = nullptr;
    return SME_OK;
}

// One block per update, dropped.
SmeResult BlockUpdate(SmeOutputState* state) {
    NoSoundNrtFields* fields = SmeOutputFields<NoSoundNrtFields>(state);
    // This call is what moves the mix forward: time passes with the number of updates, not with
    // the clock, and the mixer's result is returned unchanged.
    return state->readFromMixer(state, fields->block, fields->blockLength);
}

SmeOutputDesc NoSoundDescription() {
    SmeOutputDesc desc = {};
    desc.name = "SME NoSound Output";
    desc.version = 0x10100;
    // Set here and left at zero in the non-real-time description; the argument of
    // SmeOutputFieldsOffset differs to match.
    desc.polling = 1;
    desc.getNumDrivers = OneDriver;
    desc.getDriverName = DriverName;
    desc.getDriverCaps = AllFormats;
    desc.init = RingInit;
    desc.close = RingClose;
    desc.getPosition = ClockPosition;
    desc.lock = RingLock;
    desc.type = SME_OUTPUT_NOSOUND;
    // Room for the state and the fields behind it; the struct named here must be the one the
    // callbacks fetch.
    desc.objectSize = SmeOutputFieldsOffset(true) + sizeof(NoSoundFields);
    return desc;
}

SmeOutputDesc NoSoundNrtDescription() {
    SmeOutputDesc desc = {};
    desc.name = "SME NoSound Output - Non real-time";
    desc.version = 0x10100;
    desc.getNumDrivers = OneDriver;
    desc.getDriverName = DriverName;
    desc.getDriverCaps = AllFormats;
    desc.init = BlockInit;
    desc.close = BlockClose;
    // Takes the place of the position and lock entries, which stay null because there is no ring
    // to follow.
    desc.update = BlockUpdate;
    desc.type = SME_OUTPUT_NOSOUND_NRT;
    desc.objectSize = SmeOutputFieldsOffset(false) + sizeof(NoSoundNrtFields);
    return desc;
}

} // namespace

const SmeOutputDesc* SmeNoSoundOutputDescription() {
    // Built on the first call and kept for the program's life, so callers may hold the pointer and
    // must not free it.
    static const SmeOutputDesc desc = NoSoundDescription();
    return &desc;
}

const SmeOutputDesc* SmeNoSoundNrtOutputDescription() {
    static const SmeOutputDesc desc = NoSoundNrtDescription();
    return &desc;
}
