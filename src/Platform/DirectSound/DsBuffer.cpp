// Sound buffers with their memory and cursors, their 3-D and property-set interfaces, and the listener.
#include <algorithm>
#include <cstring>

#include "Platform/DirectSound/DsLocal.h"

// Simulates DirectSound buffers without playing anything: the play cursor is worked out from the
// clock whenever a call needs it, and sample bytes stay in plain memory. The interface calls share
// one path: take the lock, get a first result from IDs::Begin under the call's name, work only
// while that result is DS_OK, and pass failures, and for most calls successes too, to IDs::Log.
// MakeBuffer enters new buffers in the list shared through DsStandInGet, and the destructor takes
// them out. 3-D settings and properties are stored or recorded, with no effect on sound.
struct DsBufferMemory {
    std::vector<uint8_t> bytes;
    // Counts the buffers that share these bytes. It starts at 1 for the buffer being created;
    // DuplicateSoundBuffer adds one and the destructor takes one off.
    int users = 1;
};

namespace {

// The write cursor runs this far ahead of the play cursor.
constexpr uint32_t WRITE_LEAD_MS = 10;

// std::to_string gives six decimals, so the vector 1, 0, 0.5 is logged as
// 1.000000,0.000000,0.500000.
std::string Floats(const DsVector& v) {
    return std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z);
}

// Accepts a null pointer and answers false for it, so callers need no check of their own.
// blockAlign must agree with the other fields: 2 channels of 16 bits need 2 * 16 / 8 = 4.
bool FormatValid(const DsWaveFormat* format) {
    return format && (format->tag == 1 || format->tag == 0xFFFE || format->tag == 3) && format->channels > 0 &&
           format->bits > 0 && format->blockAlign == format->channels * format->bits / 8 && format->rate > 0;
}

// Takes over one use of memory that the caller has already counted, and registers the buffer in
// the shared list. Callers hold the lock, since that list is changed here.
DsBuffer* MakeBuffer(const DsBufferDesc& desc, DsBufferMemory* memory) {
    DsBuffer* buffer = new DsBuffer;
    buffer->desc = desc;
    // The format pointer belongs to the caller and may not outlive the call. The contents are
    // copied into buffer->format instead, and the stored pointer is cleared so that nothing
    // follows it later.
    buffer->desc.format = nullptr;
    if (desc.format) buffer->format = *desc.format;
    buffer->frequency = buffer->format.rate;
    buffer->memory = memory;
    buffer->params.minDistance = 1;
    buffer->params.maxDistance = 1e9f;
    // Cones of 360 degrees cover every direction, so a new buffer starts without directional
    // damping.
    buffer->params.insideConeAngle = buffer->params.outsideConeAngle = 360;
    buffer->params.coneOrientation = {0, 0, 1};
    DsStandInGet().buffers.push_back(buffer);
    return buffer;
}

// Hardware buffers alive of the kind the flags ask for.
uint32_t HardwareInUse(uint32_t flags) {
    uint32_t count = 0;
    // Buffers with and without DS_BUFFER_3D are counted apart: the masked bits are equal only when
    // both sides have the flag or both lack it.
    for (const DsBuffer* buffer : DsStandInGet().buffers)
        if ((buffer->desc.flags & DS_BUFFER_HARDWARE) && (buffer->desc.flags & DS_BUFFER_3D) == (flags & DS_BUFFER_3D))
            ++count;
    return count;
}

} // namespace

uint32_t DsDevice::CreateSoundBuffer(const DsBufferDesc* desc, DsBuffer** buffer) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("CreateSoundBuffer");
    const DsStandIn& standIn = DsStandInGet();
    // Worked out before the checks below, so it has to allow for a null desc itself.
    const bool primary = desc && (desc->flags & DS_BUFFER_PRIMARY);
    if (result == DS_OK &&
        (!desc || !buffer || (desc->size != 36 && desc->size != 20) || (desc->size == 36 && !standIn.accepts36)))
        result = DS_ERR_INVALID_PARAM;
    // desc can't be null here, because the check above has already turned that into an error. A
    // primary buffer needs neither a size nor a format.
    if (result == DS_OK && !primary && (desc->bytes == 0 || !FormatValid(desc->format))) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK && (desc->flags & DS_BUFFER_HARDWARE)) {
        const uint32_t free = (desc->flags & DS_BUFFER_3D) ? standIn.caps.freeHw3dStreamingBuffers
                                                           : standIn.caps.freeHwMixingStreamingBuffers;
        // The new buffer isn't in the list yet, so the count covers the earlier ones only. With a
        // limit of 2, two live buffers of the same kind make the third request fail.
        if (HardwareInUse(desc->flags) >= free) result = DS_ERR_UNSUPPORTED;
    }
    if (result == DS_OK) {
        DsBufferMemory* memory = new DsBufferMemory;
        // A primary buffer gets no bytes, so its size is 0; the cursor methods and Lock each have
        // to cope with that.
        memory->bytes.assign(primary ? 0 : desc->bytes, 0xCD); // what a fresh buffer happens to hold
        *buffer = MakeBuffer(*desc, memory);
    }
    return IDs::Log(
        "CreateSoundBuffer",
        desc ? std::to_string(desc->size) + "," + std::to_string(desc->flags) + "," + std::to_string(desc->bytes) +
                   "," + std::to_string(desc->format ? desc->format->tag : 0) + "," + IDs::GuidText(&desc->algorithm)
             : "null",
        result);
}

uint32_t DsDevice::DuplicateSoundBuffer(DsBuffer* original, DsBuffer** duplicate) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("DuplicateSoundBuffer");
    if (result == DS_OK && (!original || !duplicate || !original->memory)) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        // Counted before the new buffer exists, as MakeBuffer doesn't add a use itself. Without
        // this the first of the two buffers to be destroyed would free the bytes under the other.
        ++original->memory->users;
        DsBufferDesc desc = original->desc;
        // The stored desc has a null format pointer, so the copy is pointed at the original's own
        // format. Otherwise MakeBuffer would skip copying it and the duplicate would have no valid
        // rate or block size.
        desc.format = &original->format;
        *duplicate = MakeBuffer(desc, original->memory);
    }
    return IDs::Log("DuplicateSoundBuffer", "", result);
}

DsBuffer::~DsBuffer() {
    std::lock_guard lock(DsStandInLock());
    std::vector<DsBuffer*>& buffers = DsStandInGet().buffers;
    // HardwareInUse reads through the pointers in this list, so a destroyed buffer must not stay
    // in it.
    buffers.erase(std::remove(buffers.begin(), buffers.end(), this), buffers.end());
    if (memory && --memory->users == 0) delete memory;
}

// Returns a reference into the shared memory, without taking the lock. It holds only as long as
// some buffer still uses that memory.
const std::vector<uint8_t>& DsBuffer::Bytes() const {
    return memory->bytes;
}

// Answers for the buffer itself and for the listener, which needs a buffer that is both primary
// and 3-D, then leaves the rest to Ds3dBuffer::Interface. Each listener request makes a new object
// with its own parameters.
void* DsBuffer::Interface(const DsGuid& iid) {
    if (DsGuidEqual(iid, DS_IID_BUFFER8)) {
        AddRef();
        return this;
    }
    if (DsGuidEqual(iid, DS_IID_3D_LISTENER) && (desc.flags & DS_BUFFER_PRIMARY) && (desc.flags & DS_BUFFER_3D))
        return static_cast<Ds3dListener*>(new Ds3dListener);
    return Ds3dBuffer::Interface(iid);
}

// Serves secondary 3-D buffers only and returns null for others and for unknown ids.
void* Ds3dBuffer::Interface(const DsGuid& iid) {
    // The downcast is unchecked: it relies on each Ds3dBuffer being the base part of a DsBuffer,
    // whose desc holds the flags.
    const DsBuffer* self = static_cast<const DsBuffer*>(this);
    if (!(self->desc.flags & DS_BUFFER_3D) || (self->desc.flags & DS_BUFFER_PRIMARY)) return nullptr;
    if (DsGuidEqual(iid, DS_IID_3D_BUFFER)) {
        AddRef();
        // The result travels as void*, so it must be converted to the exact interface type first;
        // the caller will cast it back to that type.
        return static_cast<Ds3dBuffer*>(this);
    }
    if (DsGuidEqual(iid, DS_IID_PROPERTY_SET)) return static_cast<DsPropertySet*>(new DsPropertySet);
    return nullptr;
}

// Adds the bytes played since startUs to startOffset. It also changes state: a one-shot buffer
// that has reached its end is marked stopped and rewound to 0 here, so the end is noticed only
// when some call asks. Callers hold the lock.
uint32_t DsBuffer::PlayCursor() {
    const uint32_t size = (uint32_t)memory->bytes.size();
    if (!playing || size == 0) return startOffset;
    const uint32_t align = format.blockAlign ? format.blockAlign : 1;
    const uint64_t elapsed = IDs::NowUs() - startUs;
    // Dividing before multiplying by align drops part frames, so the cursor stays on a frame
    // boundary relative to startOffset. At 22050 Hz with 4-byte frames, 10000 us gives 220 frames,
    // or 880 bytes.
    const uint64_t bytes = elapsed * frequency / 1000000 * align;
    if (!(playFlags & DS_PLAY_LOOPING) && startOffset + bytes >= size) {
        playing = false;
        startOffset = 0;
        return 0;
    }
    // Looping wraps by the remainder: offset 500 plus 2700 bytes in a 1000-byte buffer gives 200.
    return (uint32_t)((startOffset + bytes) % size);
}

uint32_t DsBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("GetCurrentPosition");
    if (result == DS_OK) {
        const uint32_t size = (uint32_t)memory->bytes.size();
        // Must come before the lead is computed, because PlayCursor may clear playing. A one-shot
        // buffer that has just ended then reports both cursors at 0.
        const uint32_t cursor = PlayCursor();
        const uint32_t align = format.blockAlign ? format.blockAlign : 1;
        // At 22050 Hz with 4-byte frames the lead is 220 frames, or 880 bytes. A stopped buffer
        // has none, so both cursors agree.
        const uint32_t lead = playing ? frequency * WRITE_LEAD_MS / 1000 * align : 0;
        if (play) *play = cursor;
        // The remainder carries the lead past the end, and a primary buffer's size of 0 must not
        // reach the division.
        if (write) *write = size ? (cursor + lead) % size : 0;
    }
    // Polled many times a second: only failures are logged.
    return result == DS_OK ? result : IDs::Log("GetCurrentPosition", "", result);
}

// Hands out pointers straight into the shared bytes, so writes are seen at once by duplicates too.
// A range that runs past the end is split in two.
uint32_t DsBuffer::Lock(uint32_t offset, uint32_t bytes, void** first, uint32_t* firstBytes, void** second,
                        uint32_t* secondBytes, uint32_t flags) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("Lock");
    const uint32_t size = (uint32_t)memory->bytes.size();
    // With this flag the caller's offset and length are ignored and the whole buffer is locked.
    if (flags & 0x2) {
        offset = 0;
        bytes = size;
    }
    if (result == DS_OK && lost) result = DS_ERR_BUFFER_LOST;
    if (result == DS_OK && (!first || !firstBytes || offset >= size || bytes > size || bytes == 0))
        result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        uint8_t* base = memory->bytes.data();
        *first = base + offset;
        *firstBytes = std::min(bytes, size - offset);
        // What doesn't fit before the end continues at the start. In a 1000-byte buffer, offset
        // 800 with 300 bytes gives 200 bytes first and then 100 from the base.
        const uint32_t rest = bytes - *firstBytes;
        if (second) *second = rest ? base : nullptr;
        if (secondBytes) *secondBytes = rest;
        // A range that wraps can't be handed out whole without a second pointer, so the call
        // fails.
        if (rest && !second) result = DS_ERR_INVALID_PARAM;
    }
    return result == DS_OK ? result : IDs::Log("Lock", std::to_string(offset) + "," + std::to_string(bytes), result);
}

// Has nothing to copy back, since Lock gave direct pointers; the arguments are ignored.
uint32_t DsBuffer::Unlock(void*, uint32_t, void*, uint32_t) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("Unlock");
    return result == DS_OK ? result : IDs::Log("Unlock", "", result);
}

uint32_t DsBuffer::Play(uint32_t, uint32_t, uint32_t flags) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("Play");
    if (result == DS_OK) {
        // Read while the old start time and playFlags still stand, since PlayCursor uses both. A
        // running buffer therefore carries on from where it is, a stopped one resumes at its
        // offset, and a finished one-shot starts at 0.
        startOffset = PlayCursor();
        startUs = IDs::NowUs();
        playing = true;
        playFlags = flags;
    }
    return IDs::Log("Play", std::to_string(flags), result);
}

uint32_t DsBuffer::Stop() {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("Stop");
    if (result == DS_OK) {
        // The cursor must be read before playing is cleared; afterwards PlayCursor would return
        // the old startOffset and lose the progress made.
        startOffset = PlayCursor();
        playing = false;
    }
    return IDs::Log("Stop", "", result);
}

uint32_t DsBuffer::SetCurrentPosition(uint32_t bytes) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetCurrentPosition");
    if (result == DS_OK && bytes > memory->bytes.size()) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        startOffset = bytes;
        // Restarts the clock along with the offset, or time already played would be added to the
        // new position.
        startUs = IDs::NowUs();
    }
    return IDs::Log("SetCurrentPosition", std::to_string(bytes), result);
}

uint32_t DsBuffer::GetStatus(uint32_t* status) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("GetStatus");
    if (result == DS_OK && !status) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        // Called for its side effect: it clears playing when a one-shot buffer has run out.
        // stillPlaying can keep the status at playing even then.
        PlayCursor();
        *status = playing || stillPlaying
                      ? DS_STATUS_PLAYING | (playFlags & DS_PLAY_LOOPING ? (uint32_t)DS_STATUS_LOOPING : 0u)
                      : 0;
    }
    return IDs::Log("GetStatus", "", result);
}

uint32_t DsBuffer::SetVolume(int32_t millibels) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetVolume");
    // Hundredths of a decibel, from -10000 to 0: only attenuation is possible. A refused value
    // leaves the old volume in place.
    if (result == DS_OK && (millibels > 0 || millibels < -10000)) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) volume = millibels;
    return IDs::Log("SetVolume", std::to_string(millibels), result);
}

uint32_t DsBuffer::SetFrequency(uint32_t hz) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetFrequency");
    if (result == DS_OK && hz != 0 && (hz < 100 || hz > 200000)) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        // Fixes the position reached at the old rate before the rate changes. Otherwise one second
        // played at 22050 Hz would count as 44100 frames after a switch to 44100 Hz.
        startOffset = PlayCursor();
        startUs = IDs::NowUs();
        // Zero means going back to the rate of the buffer's format, which is why it escapes the
        // range check.
        frequency = hz ? hz : format.rate;
    }
    return IDs::Log("SetFrequency", std::to_string(hz), result);
}

uint32_t DsBuffer::SetPan(int32_t value) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetPan");
    // Besides the range, panning needs a buffer that was created with DS_BUFFER_PAN.
    if (result == DS_OK && (value < -10000 || value > 10000 || !(desc.flags & DS_BUFFER_PAN)))
        result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) pan = value;
    return IDs::Log("SetPan", std::to_string(value), result);
}

uint32_t DsBuffer::SetFormat(const DsWaveFormat* wave) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetFormat");
    // Only a primary buffer may change its format. FormatValid also rejects null, so the copy
    // below can dereference wave.
    if (result == DS_OK && (!(desc.flags & DS_BUFFER_PRIMARY) || !FormatValid(wave))) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) format = *wave;
    return IDs::Log("SetFormat",
                    wave ? std::to_string(wave->channels) + "," + std::to_string(wave->rate) + "," +
                               std::to_string(wave->bits)
                         : "null",
                    result);
}

// Changes nothing in the buffer; the outcome is whatever IDs::Begin returned.
uint32_t DsBuffer::AcquireResources(uint32_t flags) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("AcquireResources");
    return IDs::Log("AcquireResources", std::to_string(flags), result);
}

uint32_t DsBuffer::GetCaps(DsBufferCaps* caps) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("BufferGetCaps");
    // The caller must fill in caps->size before the call.
    if (result == DS_OK && (!caps || caps->size != sizeof(DsBufferCaps))) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) *caps = {sizeof(DsBufferCaps), desc.flags, (uint32_t)memory->bytes.size(), 0, 0};
    // Asked at every release: only failures are logged.
    return result == DS_OK ? result : IDs::Log("BufferGetCaps", "", result);
}

uint32_t DsBuffer::GetFormat(DsWaveFormat* out, uint32_t bytes, uint32_t* written) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("GetFormat");
    const uint32_t size = format.tag == 0xFFFE ? 40u : 18u;
    if (result == DS_OK && (!out || bytes < 18)) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        DsWaveFormat copy = format;
        // The extended fields are passed on only when the format has them and the caller has room
        // for all 40 bytes; otherwise they are zeroed. A 40-byte format asked for with 18 bytes
        // reports 18 written.
        if (bytes < size || size == 18) {
            copy.validBits = 0;
            copy.channelMask = 0;
            copy.subFormat = {};
        }
        *out = copy;
        if (written) *written = std::min(bytes, size);
    }
    return IDs::Log("GetFormat", std::to_string(bytes), result);
}

uint32_t DsBuffer::Restore() {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("Restore");
    // Lets Lock succeed again. The bytes are left as they were.
    if (result == DS_OK) lost = false;
    return IDs::Log("Restore", "", result);
}

uint32_t Ds3dBuffer::GetAllParameters(Ds3dBufferParams* out) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("GetAllParameters");
    if (result == DS_OK && !out) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) *out = params;
    return IDs::Log("GetAllParameters", "", result);
}

// The new values take effect at once; apply is only logged. The other 3-D setters treat it the
// same way.
uint32_t Ds3dBuffer::SetAllParameters(const Ds3dBufferParams* in, uint32_t apply) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetAllParameters");
    if (result == DS_OK && !in) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) params = *in;
    return IDs::Log("SetAllParameters",
                    in ? Floats(in->position) + "," + std::to_string(in->minDistance) + "," +
                             std::to_string(in->maxDistance) + "," + std::to_string(in->coneOutsideVolume) + "," +
                             std::to_string(in->mode) + "," + std::to_string(apply)
                       : "null",
                    result);
}

uint32_t Ds3dBuffer::SetMinDistance(float distance, uint32_t apply) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetMinDistance");
    if (result == DS_OK) params.minDistance = distance;
    return IDs::Log("SetMinDistance", std::to_string(distance) + "," + std::to_string(apply), result);
}

uint32_t Ds3dBuffer::SetMaxDistance(float distance, uint32_t apply) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetMaxDistance");
    if (result == DS_OK) params.maxDistance = distance;
    return IDs::Log("SetMaxDistance", std::to_string(distance) + "," + std::to_string(apply), result);
}

uint32_t Ds3dBuffer::SetMode(uint32_t mode, uint32_t apply) {
    std::lock_guard lock(DsStandInLock());
    // The logged name differs from the method name, so anything that matches calls by name must
    // use this one. The two SetPosition methods are told apart likewise.
    uint32_t result = IDs::Begin("Set3dMode");
    if (result == DS_OK) params.mode = mode;
    return IDs::Log("Set3dMode", std::to_string(mode) + "," + std::to_string(apply), result);
}

uint32_t Ds3dBuffer::SetPosition(float x, float y, float z, uint32_t apply) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("BufferSetPosition");
    if (result == DS_OK) params.position = {x, y, z};
    return IDs::Log("BufferSetPosition", Floats({x, y, z}) + "," + std::to_string(apply), result);
}

uint32_t Ds3dListener::SetDistanceFactor(float factor, uint32_t apply) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetDistanceFactor");
    if (result == DS_OK) params.distanceFactor = factor;
    return IDs::Log("SetDistanceFactor", std::to_string(factor) + "," + std::to_string(apply), result);
}

uint32_t Ds3dListener::SetRolloffFactor(float factor, uint32_t apply) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetRolloffFactor");
    // Factors from 0 to 10 are accepted, both ends included; a refused one is still logged.
    if (result == DS_OK && (factor < 0 || factor > 10)) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) params.rolloffFactor = factor;
    return IDs::Log("SetRolloffFactor", std::to_string(factor) + "," + std::to_string(apply), result);
}

uint32_t Ds3dListener::SetPosition(float x, float y, float z, uint32_t apply) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("ListenerSetPosition");
    if (result == DS_OK) params.position = {x, y, z};
    return IDs::Log("ListenerSetPosition", Floats({x, y, z}) + "," + std::to_string(apply), result);
}

uint32_t Ds3dListener::SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                                      uint32_t apply) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("SetOrientation");
    if (result == DS_OK) {
        // The vectors are kept as given, neither normalized nor checked for being at right angles.
        params.forward = {frontX, frontY, frontZ};
        params.up = {topX, topY, topZ};
    }
    return IDs::Log("SetOrientation",
                    Floats({frontX, frontY, frontZ}) + "," + Floats({topX, topY, topZ}) + "," + std::to_string(apply),
                    result);
}

uint32_t Ds3dListener::SetAllParameters(const Ds3dListenerParams* in, uint32_t apply) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("ListenerSetAllParameters");
    if (result == DS_OK && !in) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) params = *in;
    return IDs::Log("ListenerSetAllParameters",
                    in ? Floats(in->position) + "," + Floats(in->forward) + "," + std::to_string(in->distanceFactor) +
                             "," + std::to_string(apply)
                       : "null",
                    result);
}

// Has nothing to move, as the setters have already stored their values whatever apply said.
uint32_t Ds3dListener::CommitDeferredSettings() {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("CommitDeferredSettings");
    return IDs::Log("CommitDeferredSettings", "", result);
}

uint32_t DsPropertySet::QuerySupport(const DsGuid& set, uint32_t id, uint32_t* support) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("QuerySupport");
    if (result == DS_OK && !support) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        // The callback is asked twice, first for reading and then for writing. A property that can
        // only be written gives 0x2, one that allows both gives 0x3, and without a callback the
        // answer is 0 with DS_OK.
        const auto& answer = DsStandInGet().properties;
        *support = answer ? (answer(set, id, false) ? 0x1u : 0u) | (answer(set, id, true) ? 0x2u : 0u) : 0u;
    }
    return IDs::Log("QuerySupport", IDs::GuidText(&set) + "," + std::to_string(id), result);
}

uint32_t DsPropertySet::Get(const DsGuid& set, uint32_t id, void* data, uint32_t bytes, uint32_t* returned) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("PropertyGet");
    DsStandIn& standIn = DsStandInGet();
    if (result == DS_OK && (!standIn.properties || !standIn.properties(set, id, false))) result = DS_ERR_UNSUPPORTED;
    if (result == DS_OK && !data) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        // The last value written to the property, zeros before.
        std::memset(data, 0, bytes);
        // Goes from the newest write to the oldest and stops at the first match, so the latest
        // value wins. The list is shared, so a value set through one DsPropertySet can be read
        // through another.
        for (auto it = standIn.writes.rbegin(); it != standIn.writes.rend(); ++it) {
            if (it->id != id || !DsGuidEqual(it->set, set)) continue;
            // Copies no more than either side holds: a 4-byte value read into 8 bytes leaves the
            // last 4 at zero.
            std::memcpy(data, it->data.data(), std::min<size_t>(bytes, it->data.size()));
            break;
        }
        if (returned) *returned = bytes;
    }
    return IDs::Log("PropertyGet", IDs::GuidText(&set) + "," + std::to_string(id), result);
}

uint32_t DsPropertySet::Set(const DsGuid& set, uint32_t id, const void* data, uint32_t bytes) {
    std::lock_guard lock(DsStandInLock());
    uint32_t result = IDs::Begin("PropertySet");
    DsStandIn& standIn = DsStandInGet();
    if (result == DS_OK && (!standIn.properties || !standIn.properties(set, id, true))) result = DS_ERR_UNSUPPORTED;
    if (result == DS_OK && !data) result = DS_ERR_INVALID_PARAM;
    if (result == DS_OK) {
        const uint8_t* bytesIn = (const uint8_t*)data;
        // Adds to the history instead of replacing an earlier value, and copies the bytes, so the
        // caller may reuse its data afterwards.
        standIn.writes.push_back({set, id, std::vector<uint8_t>(bytesIn, bytesIn + bytes)});
    }
    return IDs::Log("PropertySet", IDs::GuidText(&set) + "," + std::to_string(id) + "," + std::to_string(bytes),
                    result);
}
