// The decoder's stages and its process-wide tables, written once by Mp3Startup and read-only while streams decode.
#pragma once
#include <cmath>
#include <cstdint>

#include "Engine/Sound/Mp3/Mp3.h"

namespace IMp3 {

constexpr int LINES = 576;
constexpr int VALUE_SLOTS = 578; // a count1 quadruple may end two lines past 575
constexpr int SIGN_BIT = 0x4000; // of a Huffman value; bits 0-13 hold the magnitude
constexpr int POW43_ENTRIES = 8208;

// Processor features of Mp3CpuFeatures.
enum : unsigned {
    MP3_CPU_MMX = 1,
    MP3_CPU_3DNOW = 2,
    MP3_CPU_SSE = 4,
};

// The code list of a standard Huffman table, as typed from the standard: x-major rows of y.
struct HuffCodeList {
    const uint16_t* codes;  // first transmitted bit highest
    const uint8_t* lengths; // 1-19
    int size;               // values per axis (count1 tables: 16 quadruples, vwxy in bits 3-0)
};

struct HuffNode {
    int16_t child[2]; // 0: no node for that bit yet
    int16_t x, y;     // x -1: an inner node
};
constexpr int HUFF_TREE_NODES = 512;

struct HuffLookup {
    uint8_t value[256];  // y * 16 + x of a code of up to 8 bits starting the index (first bit in bit 7)
    uint8_t length[256]; // that code's length; 9-19: a longer code, walked in the tree
    uint16_t node[256];  // for a longer code: the tree node its first 8 bits lead to
    HuffNode* tree;      // null for table 0
};

struct Tables {
    int use3DNow;
    int useSse;
    float imdctWindow[4][36]; // by block type; row 2 stays 0 (short blocks use shortWindow)
    float shortWindow[12];
    alignas(16) float synthWindow[17 * 32]; // D[k + 32t] * 32767 / 2, each row of 16 taps twice
    float dctScale[32];                     // 1 / (2 cos(k pi / 64)), k = 1-31
    alignas(16) float imdctCos[18][20];     // [k][distinct output], padded to whole vectors
    float shortCos[6][12];
    HuffLookup huff[34];
    float* pow43;               // i^(4/3), POW43_ENTRIES
    float gainG[256];           // 2^(-i/2)
    float gainS[256];           // 2^(-2i)
    uint16_t reorder[6][LINES]; // short-block Huffman order to synthesis order, per band-table row
};
extern int s_mp3Started;
extern Tables s_mp3;

// Standard tables (Mp3Tables.cpp).
extern const HuffCodeList kHuffCodes[34];
extern const uint8_t kHuffLinbits[34];
extern const int kBitrate[2][16];       // bits per second by ID and bitrate_index
extern const int kSampleRate[4][3];     // by version row and sampling_frequency
extern const uint16_t kBandLong[6][23]; // by ID * 3 + sampling_frequency
extern const uint16_t kBandShort[6][14];
extern const uint8_t kSlen[2][16];
extern const uint8_t kPretab[22];
extern const uint8_t kNrOfSfb[6][3][4]; // [slen row][long, short, mixed][partition]
extern const int kSynthD[257];          // the synthesis window D[0-256] in units of 2^-16
extern const float kAliasCs[8];
extern const float kAliasCa[8];

// Reads count (1-25) bits, first bit highest, and advances the position. Reads the 4 bytes at position / 8.
inline unsigned Mp3GetBits(const uint8_t* bytes, int* bitPos, int count) {
    const uint8_t* p = bytes + (*bitPos >> 3);
    uint32_t word = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    unsigned value = (word << (*bitPos & 7)) >> (32 - count);
    *bitPos += count;
    return value;
}

// The 8 bits at the position, first bit highest, without advancing. Reads the 2 bytes at position / 8.
inline unsigned Mp3PeekByte(const uint8_t* bytes, int bitPos) {
    const uint8_t* p = bytes + (bitPos >> 3);
    return ((unsigned)(p[0] << 8 | p[1]) << (bitPos & 7) >> 8) & 0xFF;
}

inline bool IsShort(const Mp3Granule& g) {
    return g.windowSwitching && g.blockType == 2;
}
inline bool IsMixed(const Mp3Granule& g) {
    return IsShort(g) && g.mixedBlock;
}
// Row of the band tables. MPEG 2.5 takes the 16 kHz row at every rate, as its encoders do at 11.025 and 12 kHz.
inline int BandRow(const Mp3Stream* mp) {
    return mp->hdr.mpeg25 ? 2 : mp->hdr.id * 3 + mp->hdr.samplingFrequency;
}

uint32_t Mp3ReadSource(Mp3Stream* mp, void* dest, uint32_t bytes, int64_t position);
inline float* SynthHalves(Mp3Stream* mp, int channel) { // [2][17][16] of the channel
    uintptr_t aligned = ((uintptr_t)mp->synthStorage + 15) & ~(uintptr_t)15;
    return (float*)aligned + channel * 2 * 17 * 16;
}
inline uint8_t* PcmArea(Mp3Stream* mp) {
    return (uint8_t*)(((uintptr_t)mp->pcmStorage + 15) & ~(uintptr_t)15);
}

// Frames (Mp3Decode.cpp).
int Mp3FindFrame(Mp3Stream* mp, int64_t position);
int Mp3ReadSideInfo(Mp3Stream* mp);
void Mp3DecodeFrame(Mp3Stream* mp);

// Huffman decoding (Mp3Huffman.cpp).
void HuffmanStartup();
void HuffmanShutdown();
void Mp3HuffmanDecode(Mp3Stream* mp, int granule, int channel, int16_t* values);

// Scale factors and requantisation (Mp3Scale.cpp).
void ScaleStartup();
void ScaleShutdown();
void Mp3ReadScaleFactors(Mp3Stream* mp, int granule, int channel);
void Mp3ReadScaleFactorsLsf(Mp3Stream* mp, int granule, int channel);
void Mp3Requantize(Mp3Stream* mp, int granule, int channel, const int16_t* values, float* lines);

// Stereo, reordering and alias reduction (Mp3Stereo.cpp).
void StereoStartup();
void Mp3Stereo(Mp3Stream* mp, int granule, const float* linesIn, float* linesOut);
void Mp3LsfIntensityFactors(int position, float io, float* kl, float* kr);
void Mp3AntiAlias(Mp3Stream* mp, int granule, int channel, float* lines);

// Synthesis (Mp3Synth.cpp).
// A windowed sum as a sample: rounded to nearest (ties to even) and saturated; NaN gives -32768.
inline int16_t Mp3RoundSample(double v) {
    if (v >= 32767) return 32767;
    if (v > -32768) return (int16_t)std::nearbyint(v);
    return -32768;
}
void SynthStartup();
unsigned Mp3CpuFeatures();
void Mp3ImdctLong(const float* in, int subband, float* out, float* overlap, const float* window);
void Mp3ImdctShort(const float* in, int subband, float* out, float* overlap);
void Mp3Dct32(const float* samples, float* current, float* other, int ring);
void Mp3SynthWindow(const float* half, int ring, int16_t* pcm, int stride, int toggle);
// IMDCT, overlap and polyphase synthesis of one channel's 576 lines into the PCM area; limit is the subband from
// which the lines are all zero.
void Mp3Synthesize(Mp3Stream* mp, int granule, int channel, const float* lines, int limit);

#ifdef VANDREL_TEST_HOOKS
// The 3DNow! unit's conversion, which truncates toward zero; saturated.
inline int16_t Mp3TruncateSample(float v) {
    if (v >= 32767) return 32767;
    if (v > -32768) return (int16_t)v;
    return -32768;
}
// Chooses the kernels as for a processor with these features; 3DNow! windowing runs a scalar emulation.
void Mp3SetCpuFeaturesForTest(unsigned features);
#endif

} // namespace IMp3
