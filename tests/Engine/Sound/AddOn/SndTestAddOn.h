// The test music add-on: "ds_Vandrel.so", a small shared object built beside the tests with the eight exports of
// a music add-on. A script says what each export answers; the PCM it delivers is generated (SndTestAddOnByte), so
// a test can compute any stretch of it; every export call is recorded as a line. CSndTestAddOn installs it:
// registry stores in a temporary folder whose user scope names the add-on's folder, and the same copy of the
// library that the sound system loads, opened to set the script and read the calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SndTestAddOnScript {
    int initializeResult = 1;
    int startResult = 1;
    int formatResult = 1;
    // The wave format it reports.
    uint16_t channels = 2;
    uint32_t samplesPerSec = 22050;
    uint32_t avgBytesPerSec = 88200;
    uint16_t blockAlign = 4;
    uint16_t bitsPerSample = 16;
    unsigned callBytes = 0;           // the most one GetData call delivers; 0 no limit
    uint64_t totalBytes = UINT64_MAX; // delivered before GetData answers 0 for good
    int volume = 0;
};

// Byte n of the PCM that the add-on delivers from the start of a context.
inline uint8_t SndTestAddOnByte(uint64_t n) {
    return (uint8_t)(n * 7 + (n >> 8));
}

// The library's controls, beside its eight exports.
extern "C" {
// Sets the script and clears the calls and the PCM position.
using SndTestAddOnSetScriptProc = void (*)(const SndTestAddOnScript* script);
using SndTestAddOnCallCountProc = unsigned (*)();
using SndTestAddOnCallProc = void (*)(unsigned index, char* line, unsigned bytes);
}

#ifndef SND_TEST_ADD_ON_LIBRARY
#include "Support/TempDir.h"

class CSndTestAddOn {
public:
    // With install set, the user's registry names the add-on's folder; without, nothing names one.
    explicit CSndTestAddOn(bool install = true);
    ~CSndTestAddOn();
    CSndTestAddOn(const CSndTestAddOn&) = delete;
    CSndTestAddOn& operator=(const CSndTestAddOn&) = delete;

    static std::u16string Folder(); // where ds_Vandrel.so lies
    // Names another folder as the add-on's.
    void SetMusicPath(const std::u16string& folder);
    void SetScript(const SndTestAddOnScript& script);
    std::vector<std::string> Calls() const;

private:
    CTempDir m_dir;
    std::string m_home; // "=value", or empty when unset
    std::string m_config;
    void* m_library;
    SndTestAddOnSetScriptProc m_setScript;
    SndTestAddOnCallCountProc m_callCount;
    SndTestAddOnCallProc m_call;
};
#endif
