/*
 * Stands in for a sound device by recording calls and keeping buffer state in memory. An operation
 * is written to the call log, then changes or reads the buffer it names, and the test inspects
 * both afterwards. Creating and duplicating register buffers in the live list, and a buffer's
 * destructor takes it out again, so the device has to outlive its buffers. One recursive mutex
 * guards the log, the list and the buffer state; it is recursive because operations log while
 * already holding it.
 */
#include "Engine/Sound/TestDevice/SndTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The cast is unchecked. It holds for sounds that came from CreateSound or DuplicateSound of this
// device type, which hand out Buffer objects.
SndTestDevice::Buffer* Of(CSndBuffer* sound) {
    return static_cast<SndTestDevice::Buffer*>(sound);
}

// A line without arguments has no space; find then gives npos and substr keeps the whole line, so
// "Update" stays "Update" and "SetPan #1 0.5" becomes "SetPan".
std::string Name(const std::string& line) {
    return line.substr(0, line.find(' '));
}

} // namespace

SndTestDevice::Buffer::~Buffer() {
    std::lock_guard<std::recursive_mutex> lock(device->m_mutex);
    // The buffer must be in the list, since erasing end() is undefined; NewBuffer puts it there.
    device->m_live.erase(std::find(device->m_live.begin(), device->m_live.end(), this));
}

// The buffers must be gone first: they unregister themselves here.
SndTestDevice::~SndTestDevice() {
    EXPECT_EQ(m_live.size(), 0u) << "buffers still referenced when the test device went";
}

void SndTestDevice::Log(const char* format, ...) {
    // Longer lines are cut to 255 characters plus the terminator.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_calls.push_back({line, std::this_thread::get_id()});
}

std::vector<SndTestDevice::Call> SndTestDevice::Calls() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The copy is made under the lock, so a test can walk it while other threads go on logging.
    return m_calls;
}

std::vector<std::string> SndTestDevice::Lines() const {
    std::vector<std::string> lines;
    for (const Call& call : Calls())
        lines.push_back(call.line);
    return lines;
}

std::vector<std::string> SndTestDevice::LinesNamed(std::initializer_list<const char*> names) const {
    std::vector<std::string> lines;
    for (const Call& call : Calls()) {
        std::string name = Name(call.line);
        // Whole names are compared, so asking for "Update" does not bring in "UpdateListener".
        if (std::any_of(names.begin(), names.end(), [&](const char* wanted) { return name == wanted; }))
            lines.push_back(call.line);
    }
    return lines;
}

void SndTestDevice::Clear() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_calls.clear();
}

SndTestDevice::Buffer* SndTestDevice::Find(unsigned id) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (Buffer* buffer : m_live) {
        if (buffer->id == id) return buffer;
    }
    return nullptr;
}

unsigned SndTestDevice::LiveBuffers() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return (unsigned)m_live.size();
}

// Time does not move the cursor here: the position changes through this call and through
// PlaySound, which sets it back to 0.
void SndTestDevice::SetCursor(CSndBuffer* sound, unsigned position, bool playing) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Of(sound)->position = position;
    Of(sound)->playing = playing;
}

std::vector<uint8_t> SndTestDevice::Bytes(CSndBuffer* sound) const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return *Of(sound)->data;
}

SndEnvironment SndTestDevice::Environment() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_environment;
}

unsigned SndTestDevice::EnvironmentsSet() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_environmentsSet;
}

// Takes no lock of its own: m_nextId and m_live are changed here, so the caller must hold m_mutex,
// as both creating operations do.
SndTestDevice::Buffer* SndTestDevice::NewBuffer(uint32_t flags, const WAVEFORMATEX& format,
                                                std::shared_ptr<std::vector<uint8_t>> data) {
    Buffer* buffer = new (__FILE__, __LINE__) Buffer;
    buffer->device = this;
    buffer->id = m_nextId++;
    buffer->flags = flags;
    buffer->format = format;
    buffer->data = std::move(data);
    buffer->looping = (flags & SND_FLAG_LOOP_BITS) != 0;
    // This reference belongs to whoever asked for the sound and is given back through
    // ReleaseSound.
    buffer->AddRef();
    m_live.push_back(buffer);
    return buffer;
}

void SndTestDevice::AddRefSound(CSndBuffer* sound) {
    Log("AddRefSound #%u", Of(sound)->id);
    sound->AddRef();
}

CSndBuffer* SndTestDevice::CreateSound(uint32_t flags, const WAVEFORMATEX* format, unsigned bytes, const void* data) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    char shape[64];
    // Formatted once so that failed and successful calls read alike: four bytes of 22050 Hz mono
    // 16-bit data with no flags give "0 22050/1/16 4 data".
    snprintf(shape, sizeof shape, "%#x %u/%u/%u %u %s", flags, format->samplesPerSec, format->channels,
             format->bitsPerSample, bytes, data ? "data" : "empty");
    // A refused creation is still logged but uses up no number, so the next buffer continues the
    // count without a gap.
    if (createFails) {
        Log("CreateSound %s -> null", shape);
        return nullptr;
    }
    // The vector starts zeroed, so without data the buffer reads as zeros until something is
    // written through LockSound.
    auto memory = std::make_shared<std::vector<uint8_t>>(bytes);
    if (data) memcpy(memory->data(), data, bytes);
    Buffer* buffer = NewBuffer(flags, *format, std::move(memory));
    Log("CreateSound %s -> #%u", shape, buffer->id);
    return buffer;
}

void SndTestDevice::Shutdown() {
    Log("Shutdown");
}

CSndBuffer* SndTestDevice::DuplicateSound(CSndBuffer* sound) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Buffer* original = Of(sound);
    if (duplicateFails) {
        Log("DuplicateSound #%u -> null", original->id);
        return nullptr;
    }
    // The copy shares the sample memory, so bytes written through one show in the other. Volume,
    // pan and cursor start at their defaults, and looping comes from the creation flags, not from
    // the original's present state.
    Buffer* copy = NewBuffer(original->flags, original->format, original->data);
    Log("DuplicateSound #%u -> #%u", original->id, copy->id);
    return copy;
}

bool SndTestDevice::IsDeviceLost() {
    Log("IsDeviceLost");
    return lost;
}

unsigned SndTestDevice::GetHardwareSoundCount() {
    Log("GetHardwareSoundCount");
    return hardwareSounds;
}

const char* SndTestDevice::GetDeviceName() {
    Log("GetDeviceName");
    return deviceName;
}

unsigned SndTestDevice::GetEaxVersion() {
    Log("GetEaxVersion");
    return eaxVersion;
}

unsigned SndTestDevice::Get2dChannelCount() {
    Log("Get2dChannelCount");
    return channels2d;
}

unsigned SndTestDevice::Get3dChannelCount() {
    Log("Get3dChannelCount");
    return channels3d;
}

bool SndTestDevice::GetPlayPosition(CSndBuffer* sound, unsigned* position) {
    // Called before locking: a thread held here with the mutex taken would block the other device
    // calls and the test's own queries.
    if (hold) hold("GetPlayPosition");
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Log("GetPlayPosition #%u", Of(sound)->id);
    *position = Of(sound)->position;
    return true;
}

unsigned SndTestDevice::GetSpeakerMode() {
    Log("GetSpeakerMode");
    return speakerMode;
}

const char* SndTestDevice::GetVendorName() {
    Log("GetVendorName");
    return vendorName;
}

bool SndTestDevice::Init() {
    Log("Init");
    return initResult;
}

// A range past the end wraps to the start, as in a ring buffer; it needs the second span.
bool SndTestDevice::LockSound(CSndBuffer* sound, unsigned offset, unsigned bytes, void** ptr1, unsigned* bytes1,
                              void** ptr2, unsigned* bytes2) {
    if (hold) hold("LockSound");
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Buffer* buffer = Of(sound);
    Log("LockSound #%u %u %u", buffer->id, offset, bytes);
    unsigned size = (unsigned)buffer->data->size();
    // A refusal leaves the output arguments untouched. An offset equal to the size is accepted;
    // the first span is then empty and the whole range lies at the start.
    if (buffer->locked || offset > size || bytes > size) return false;
    // With 100 bytes, offset 80 and length 50, the first span is 20 bytes at 80 and the second 30
    // bytes at 0.
    unsigned first = std::min(bytes, size - offset);
    if (first < bytes && (!ptr2 || !bytes2)) return false;
    buffer->locked = true;
    *ptr1 = buffer->data->data() + offset;
    *bytes1 = first;
    if (ptr2) *ptr2 = first < bytes ? buffer->data->data() : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    return true;
}

void SndTestDevice::PlaySound(const SndPlayInfo* info, const WAVEFORMATEX*, CSndBuffer* sound) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Buffer* buffer = Of(sound);
    Log("PlaySound #%u %#x %d", buffer->id, info->flags, info->finalVolume);
    buffer->playing = true;
    buffer->position = 0;
    buffer->volume = info->finalVolume;
    // The flags of this play replace the looping state set at creation or by an earlier play.
    buffer->looping = (info->flags & SND_FLAG_LOOP_BITS) != 0;
    // Pan, frequency and 3D position keep their former values unless their flag is set. A ratio of
    // 0.5 on a 22050 Hz format gives 11025.
    if (info->flags & SND_FLAG_PAN) buffer->pan = info->pan;
    if (info->flags & SND_FLAG_FREQUENCY)
        buffer->frequency = (unsigned)(info->frequencyRatio * (float)buffer->format.samplesPerSec);
    if (info->flags & SND_FLAG_3D) std::copy(info->position, info->position + 3, buffer->position3d);
}

bool SndTestDevice::IsPlaying(CSndBuffer* sound) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Log("IsPlaying #%u", Of(sound)->id);
    // A sound does not end by itself, looping or not: after PlaySound this stays true until the
    // test changes it with SetCursor.
    return Of(sound)->playing;
}

void SndTestDevice::ReleaseSound(CSndBuffer* sound) {
    // Logged first because the release may destroy the buffer, and its number could not be read
    // afterwards.
    Log("ReleaseSound #%u", Of(sound)->id);
    sound->Release();
}

void SndTestDevice::SetMaxEaxVersion(unsigned level) {
    Log("SetMaxEaxVersion %u", level);
}

// Only recorded: GetHardwareSoundCount goes on answering hardwareSounds, whatever limit is set
// here.
void SndTestDevice::SetMaxHardwareSounds(unsigned count) {
    Log("SetMaxHardwareSounds %u", count);
}

void SndTestDevice::SetOptimizeStereo(bool optimize) {
    Log("SetOptimizeStereo %d", optimize);
}

void SndTestDevice::Set3dParameters(float rolloff, float minScale, float maxScale, float distance) {
    Log("Set3dParameters %g %g %g %g", rolloff, minScale, maxScale, distance);
}

void SndTestDevice::ClearDeviceLost() {
    Log("ClearDeviceLost");
    lost = false;
}

void SndTestDevice::StopLooping(CSndBuffer* sound) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Log("StopLooping #%u", Of(sound)->id);
    // Playing is left as it is; only the loop ends.
    Of(sound)->looping = false;
}

void SndTestDevice::Update() {
    Log("Update");
}

void SndTestDevice::SetFrequency(CSndBuffer* sound, unsigned hz) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Log("SetFrequency #%u %u", Of(sound)->id, hz);
    Of(sound)->frequency = hz;
}

void SndTestDevice::UpdateListener(const float position[3], const float facing[3]) {
    Log("UpdateListener %g %g %g %g %g %g", position[0], position[1], position[2], facing[0], facing[1], facing[2]);
}

void SndTestDevice::SetEnvironment(const SndEnvironment* environment) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The line carries the room effect alone; the other values are read back through
    // Environment().
    Log("SetEnvironment %d", environment->roomEffect);
    m_environment = *environment;
    // Counting tells a repeated set of equal values from no set at all.
    ++m_environmentsSet;
}

void SndTestDevice::SetPan(CSndBuffer* sound, float pan) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Log("SetPan #%u %g", Of(sound)->id, pan);
    Of(sound)->pan = pan;
}

void SndTestDevice::SetPosition(CSndBuffer* sound, const float position[3]) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Log("SetPosition #%u %g %g %g", Of(sound)->id, position[0], position[1], position[2]);
    std::copy(position, position + 3, Of(sound)->position3d);
}

void SndTestDevice::SetSoundEnvironment(CSndBuffer* sound, const SndBufferEnvironment* environment) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Log("SetSoundEnvironment #%u %d %d %d", Of(sound)->id, environment->room, environment->roomHF,
        environment->occlusion);
    Of(sound)->environment = *environment;
    ++Of(sound)->environmentsSet;
}

void SndTestDevice::SetVolume(CSndBuffer* sound, int volume) {
    if (hold) hold("SetVolume");
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Log("SetVolume #%u %d", Of(sound)->id, volume);
    Of(sound)->volume = volume;
}

void SndTestDevice::UnlockSound(CSndBuffer* sound, void*, unsigned bytes1, void*, unsigned bytes2, unsigned written) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The spans pointed straight into the buffer's memory, so the data is already in place; the
    // sizes matter only for the log.
    Log("UnlockSound #%u %u %u %u", Of(sound)->id, bytes1, bytes2, written);
    Of(sound)->locked = false;
}
