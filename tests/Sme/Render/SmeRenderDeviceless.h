// Systems on the engine's own outputs that need no sound card, for runs without one: the wave writer (output 5)
// writing a temporary file of its own, and the non-real-time no-sound output (output 4) for runs without timing.
// Each update mixes one block; the wave file can be read back byte by byte and through libsndfile. The system is
// made, updated and released through the entry points, its software format set by the tests' own hook.
#pragma once
#include <cstdint>
#include <sndfile.h>
#include <string>
#include <vector>

#include "SmeOutput.h"
#include "SmeSystem.h"

struct SmeRenderDevicelessSetup {
    int type = SME_OUTPUT_WAVWRITER_NRT;
    int format = 2; // 16-bit, as the client renders; 5 (float) compares samples exactly
    int speakerMode = SME_SPEAKERMODE_STEREO;
    int rate = 48000;
    uint32_t blockLength = 1024;
    int channels = 0;
    uint32_t initFlags = 0;
    std::string path;  // of the wave file; empty: a temporary file, removed with the system
    bool named = true; // false: no driver data, so the wave writer picks its own name
};

// What libsndfile makes of a wave file.
struct SmeRenderSndFile {
    SF_INFO info = {};
    std::vector<float> samples; // interleaved
};

class SmeRenderDeviceless {
public:
    explicit SmeRenderDeviceless(const SmeRenderDevicelessSetup& setup = {});
    ~SmeRenderDeviceless();
    SmeRenderDeviceless(const SmeRenderDeviceless&) = delete;
    SmeRenderDeviceless& operator=(const SmeRenderDeviceless&) = delete;

    // One system update: one block mixed (and written).
    SmeResult Update();
    // Closes the system, whose last update mixes (and writes) one more block; the wave file is then complete.
    SmeResult Close();
    std::vector<unsigned char> FileBytes() const;
    SmeRenderSndFile ReadWithSndFile() const;

    SmeSystem* system = nullptr;
    SmeResult initResult = SME_OK;
    std::string path;

private:
    bool m_temporary = false;
};
