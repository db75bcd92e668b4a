// MP3 data for the sound system's decoder: whatever the bytes, opening and decoding every frame stay inside the
// stream record and the caller's buffer, and each frame gives at most one frame of PCM.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Engine/Sound/Mp3/Mp3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Mp3Startup();
    static std::unique_ptr<Mp3Stream> mp = std::make_unique<Mp3Stream>();
    WAVEFORMATEX format;
    if (!Mp3Open(mp.get(), data, (uint32_t)size, &format)) return 0;
    if (format.channels != 1 && format.channels != 2) std::abort();
    // An odd size decodes into a destination too small for a whole MPEG-1 stereo frame.
    const uint32_t room = size & 1 ? 3000 : MP3_MAX_FRAME_PCM;
    const uint32_t frameBytes = Mp3GetFrameBytes((int)format.samplesPerSec, format.channels, 2);
    for (;;) {
        uint8_t pcm[MP3_MAX_FRAME_PCM];
        uint8_t* dst = pcm;
        uint32_t left = room;
        int status = Mp3DecodeNext(mp.get(), &dst, &left);
        if (status == MP3_DECODE_END) break;
        if (status == MP3_DECODE_PCM && (uint32_t)(dst - pcm) != frameBytes) std::abort();
        if (status != MP3_DECODE_PCM && dst != pcm) std::abort();
    }
    return 0;
}
