/*
 * Public entry points of the decoder, with the bounded reader for the caller's block. Mp3Startup
 * must run before Mp3Open, which finds the first frame and fixes the stream's channel count. Each
 * Mp3DecodeNext then finds a frame, decodes it into the record's PCM area, converts its channels
 * and copies it out.
 */
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Sound/Mp3/Mp3Local.h"

namespace IMp3 {

int s_mp3Started;
Tables s_mp3;

uint32_t Mp3ReadSource(Mp3Stream* mp, void* dest, uint32_t bytes, int64_t position) {
    // A position of -1 goes on at readPos.
    if (position != -1) mp->readPos = (uint32_t)position;
    // Summed in 64 bits so that it cannot wrap. With size 1000 and readPos 900, a request for 200
    // yields 100; past the end it yields 0.
    if ((uint64_t)mp->readPos + bytes > mp->size) bytes = mp->readPos < mp->size ? mp->size - mp->readPos : 0;
    MemCopy(dest, mp->data + mp->readPos, bytes);
    mp->readPos += bytes;
    return bytes;
}

namespace {

// The wave format and the caller's buffers come from the first frame: a frame of the other channel count is
// converted to the stream's.
void ConvertChannels(Mp3Stream* mp) {
    if (mp->channels == mp->streamChannels || !mp->pcmWrite) return;
    int16_t* pcm = (int16_t*)PcmArea(mp);
    int frames = mp->pcmWrite / (2 * mp->channels);
    if (mp->channels == 1) {
        // Backwards, because the widening is done in place: from the front, sample 0 would
        // overwrite sample 1 before it was read.
        for (int i = frames - 1; i >= 0; --i) {
            int16_t sample = pcm[i];
            pcm[2 * i] = sample;
            pcm[2 * i + 1] = sample;
        }
    } else {
        for (int i = 0; i < frames; ++i)
            pcm[i] = (int16_t)((pcm[2 * i] + pcm[2 * i + 1]) >> 1);
    }
    mp->pcmWrite = frames * 2 * mp->streamChannels;
}

// Frees the tables among the exit finalisers.
struct Finaliser {
    ~Finaliser() { Mp3Shutdown(); }
} s_finaliser;

} // namespace

} // namespace IMp3

using namespace IMp3;

void Mp3Startup() {
    if (s_mp3Started) return;
    s_mp3Started = 1;
    SynthStartup();
    HuffmanStartup();
    ScaleStartup();
    StereoStartup();
}

int Mp3Shutdown() {
    HuffmanShutdown();
    ScaleShutdown();
    return 1;
}

int Mp3Open(Mp3Stream* mp, const void* data, uint32_t bytes, WAVEFORMATEX* format) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    MemZero(mp, sizeof *mp);
    mp->data = (const uint8_t*)data;
    mp->size = bytes;
    if (!Mp3FindFrame(mp, 0)) return 0;
    // The search has already moved past the first header, so the first decode has to begin again
    // at offset 0.
    mp->restartPos = 0;
    mp->streamChannels = mp->channels;
    if (format) {
        format->formatTag = WAVE_FORMAT_PCM;
        format->channels = (uint16_t)mp->channels;
        format->samplesPerSec = (uint32_t)mp->sampleRate;
        format->avgBytesPerSec = (uint32_t)(mp->channels * mp->sampleRate * 2);
        format->blockAlign = (uint16_t)(mp->channels * 2);
        format->bitsPerSample = 16;
        format->extraSize = 0;
    }
    return 1;
}

int Mp3DecodeNext(Mp3Stream* mp, uint8_t** dstPtr, uint32_t* dstBytes) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    ASSERT(dstPtr);
    ASSERT(dstBytes);
    mp->pcmWrite = 0;
    mp->pcmRead = 0;
    if (!Mp3FindFrame(mp, mp->restartPos)) return MP3_DECODE_END;
    mp->restartPos = -1;
    Mp3DecodeFrame(mp);
    ConvertChannels(mp);
    uint32_t n = (uint32_t)(mp->pcmWrite - mp->pcmRead);
    // The caller's pointer and count stay untouched here, but restartPos is already -1, so the
    // next call goes on with the following frame.
    if (n > *dstBytes) return MP3_DECODE_TOO_SMALL;
    MemCopy(*dstPtr, PcmArea(mp) + mp->pcmRead, n);
    *dstBytes -= n;
    *dstPtr += n;
    mp->pcmRead += (int)n;
    return n ? MP3_DECODE_PCM : MP3_DECODE_NO_PCM;
}

unsigned Mp3GetFrameBytes(int sampleRate, int channels, int bytesPerSample) {
    ASSERT_TEXT(channels == 1 || channels == 2, "channels==1 || channels==2");
    ASSERT(bytesPerSample == 2);
    // Rates below 32000 carry one granule of 576 samples, the others two: 44100 Hz stereo gives
    // 1152 x 2 x 2 = 4608 bytes.
    return (sampleRate < 32000 ? 576u : 1152u) * (unsigned)channels * (unsigned)bytesPerSample;
}
