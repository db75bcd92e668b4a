// WAV files for the codec tests, made at test time: well-formed ones by libsndfile (an independent writer), and
// the malformed ones and those with "labl" chunks, which it does not write, by a chunk builder of our own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What libsndfile writes: interleaved samples in -1..1, cue points at sample offsets, and a forward loop in a
// "smpl" chunk when loopCount is not negative.
struct SmeRenderWavSpec {
    int subFormat = 0; // SF_FORMAT_PCM_U8, _PCM_16, _PCM_24, _PCM_32 or _FLOAT
    int channels = 1;
    int rate = 44100;
    std::vector<double> samples;
    std::vector<uint32_t> cues;
    int loopCount = -1;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
};

// The file's bytes, written through libsndfile's virtual I/O.
std::vector<unsigned char> SmeRenderWavWrite(const SmeRenderWavSpec& spec);

// Chunk building: a chunk with its declared size (the data's unless given) and the pad byte of an odd size.
std::vector<unsigned char> SmeRenderWavChunk(const char* id, const std::vector<unsigned char>& data,
                                             int64_t declaredSize = -1);
// A 16-byte "fmt " chunk.
std::vector<unsigned char> SmeRenderWavFormatChunk(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);
// "RIFF", the size of the rest (unless given), "WAVE", then the chunks.
std::vector<unsigned char> SmeRenderWavFile(const std::vector<std::vector<unsigned char>>& chunks,
                                            int64_t declaredSize = -1);
// Little-endian words appended to a byte list.
void SmeRenderWavPut16(std::vector<unsigned char>* bytes, uint16_t value);
void SmeRenderWavPut32(std::vector<unsigned char>* bytes, uint32_t value);
