// The test music add-on itself: the eight exports and the controls, plain C++ without the program.
#define SND_TEST_ADD_ON_LIBRARY
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Sound/AddOn/SndTestAddOn.h"

// C linkage keeps the names unmangled for lookup by name, and default visibility exports them even
// from a build that hides its symbols.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The decode thread asks for data while the test reads the calls.
std::mutex s_mutex;
SndTestAddOnScript s_script;
std::vector<std::string> s_calls;
// Offset of the next PCM byte to deliver. Like the script and the calls, it is touched only with
// s_mutex held.
uint64_t s_position;

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The caller holds s_mutex, which is not recursive, so no lock is taken here. A line longer than
// 127 characters is cut.
void Record(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    s_calls.push_back(line);
}

void Put16(uint8_t* p, uint16_t value) {
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
}

// Low half first: 22050 is 0x5622 and becomes 22 56 00 00. Writing single bytes needs no alignment
// and does not depend on the host's byte order.
void Put32(uint8_t* p, uint32_t value) {
    Put16(p, (uint16_t)value);
    Put16(p + 2, (uint16_t)(value >> 16));
}

} // namespace

// The call is recorded whatever the script answers, so a test can see a refused one too.
EXPORT int DedezideInitialize() {
    std::lock_guard<std::mutex> lock(s_mutex);
    Record("Initialize");
    return s_script.initializeResult;
}

EXPORT void DedezideDestroy() {
    std::lock_guard<std::mutex> lock(s_mutex);
    Record("Destroy");
}

EXPORT void DedezideSetLogging(int level) {
    std::lock_guard<std::mutex> lock(s_mutex);
    Record("SetLogging %d", level);
}

// Reads six integers from the record. The PCM starts again from byte 0 even when the scripted
// result is a failure.
EXPORT int DedezideStart(const int32_t* record) {
    std::lock_guard<std::mutex> lock(s_mutex);
    Record("Start %d %d %d %d %d %d", record[0], record[1], record[2], record[3], record[4], record[5]);
    s_position = 0;
    return s_script.startResult;
}

EXPORT void DedezideStop() {
    std::lock_guard<std::mutex> lock(s_mutex);
    Record("Stop");
}

// An 18-byte PCM wave format, little-endian.
EXPORT int DedezideGetFormat(uint8_t* format) {
    std::lock_guard<std::mutex> lock(s_mutex);
    Record("GetFormat");
    Put16(format, 1);
    Put16(format + 2, s_script.channels);
    Put32(format + 4, s_script.samplesPerSec);
    Put32(format + 8, s_script.avgBytesPerSec);
    Put16(format + 12, s_script.blockAlign);
    Put16(format + 14, s_script.bitsPerSample);
    // No extra bytes follow the 18.
    Put16(format + 16, 0);
    return s_script.formatResult;
}

EXPORT unsigned DedezideGetData(void* dest, unsigned bytes) {
    std::lock_guard<std::mutex> lock(s_mutex);
    // Cannot wrap: a call delivers at most what is left, and a new script sets the position back
    // to 0.
    uint64_t left = s_script.totalBytes - s_position;
    unsigned got = (unsigned)std::min<uint64_t>(bytes, left);
    // With totalBytes 10 and callBytes 4, requests for 8 bytes yield 4, 4, 2 and then 0.
    if (s_script.callBytes) got = std::min(got, s_script.callBytes);
    for (unsigned i = 0; i < got; ++i)
        ((uint8_t*)dest)[i] = SndTestAddOnByte(s_position + i);
    s_position += got;
    // Recorded last so that the line holds both sizes, such as "GetData 8 -> 4".
    Record("GetData %u -> %u", bytes, got);
    return got;
}

EXPORT int DedezideGetVolume(unsigned context) {
    std::lock_guard<std::mutex> lock(s_mutex);
    Record("GetVolume %u", context);
    return s_script.volume;
}

// Copies the script, so the caller's may go away. All three change under one lock, so a GetData on
// another thread sees either the old state or the new.
EXPORT void SndTestAddOnSetScript(const SndTestAddOnScript* script) {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_script = *script;
    s_calls.clear();
    s_position = 0;
}

EXPORT unsigned SndTestAddOnCallCount() {
    std::lock_guard<std::mutex> lock(s_mutex);
    return (unsigned)s_calls.size();
}

// Copies the text out under the lock, because a later call may move the stored strings. An index
// past the end gives an empty line, and a long line is cut to fit bytes.
EXPORT void SndTestAddOnCall(unsigned index, char* line, unsigned bytes) {
    std::lock_guard<std::mutex> lock(s_mutex);
    snprintf(line, bytes, "%s", index < s_calls.size() ? s_calls[index].c_str() : "");
}
