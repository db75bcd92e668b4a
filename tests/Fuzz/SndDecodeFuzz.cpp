// The sound decode task over a whole file: whatever the bytes, with or without the "AMP" trim header and whatever
// its trims, decoding stays inside the file and the PCM, the trims cut only what was decoded, and the task ends
// with a buffer of whole sample frames or none, on the mute device. The decode thread runs a pass only when the
// target steps it.
// Input: a flags byte (bit 0: the file gets a trim header of the next eight bytes), then the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (SndThreadSetManualForTest(true), SndSetDevice(SND_DEVICE_MUTE), SndInit(1), true);
    (void)started;
    if (!size || size > (1u << 18)) return 0;
    std::vector<uint8_t> file;
    size_t at = 1;
    if ((data[0] & 1) && size >= 9) {
        file.assign({'A', 'M', 'P'});
        file.insert(file.end(), data + 1, data + 9);
        at = 9;
    }
    file.insert(file.end(), data + at, data + size);
    HDecodeTask task = DecodeStart(nullptr, file.data(), (unsigned)file.size(), 0, nullptr);
    CSndBuffer* buffer = nullptr;
    unsigned bytes = 0;
    WAVEFORMATEX format = {};
    bool done = false;
    for (int pass = 0; pass < 100000 && !(done = DecodePoll(&task, &buffer, &bytes, &format)); ++pass)
        SndThreadStepForTest();
    if (!done) abort();
    if (buffer) {
        if (!bytes || bytes % (format.blockAlign ? format.blockAlign : 1)) abort();
        SndGetDevice()->ReleaseSound(buffer);
    }
    s_snd.nowMs += 1000; // the done task goes
    ThreadServiceDone();
    return 0;
}
