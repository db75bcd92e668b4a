// MP3 data made at test time: LAME encodes seeded synthetic signals (with no VBR or Info tag), and a bit writer
// builds hand-made frames (side information, codes, junk, truncation). libmpg123 decodes the same data as the
// reference, and Mp3FixtureDecode runs our decoder over a whole stream.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Sound/Mp3Writer.h"

enum class Mp3Signal {
    SineSweep, // a logarithmic sweep from 40 Hz to 90 % of the Nyquist rate, the same on both channels
    PinkNoise, // independent pink noise per channel in bursts, so that the encoder switches to short blocks
    TwoTone,   // a different tone on each channel over a shared low tone
    Sine,      // 440 Hz at half scale on every channel
};

struct Mp3EncodeSpec {
    int sampleRate = 44100;
    Mp3Mode mode = Mp3Mode::JointStereo; // Mono encodes one channel
    int kbps = 128;                      // 0: variable bit rate
    int vbrQuality = 4;                  // 0 (best) to 9, for a variable bit rate
    double seconds = 2;
    Mp3Signal signal = Mp3Signal::SineSweep;
    uint32_t seed = 1;
    bool crc = false; // CRC-protected frames
};

int Mp3FixtureChannels(const Mp3EncodeSpec& spec);
// The interleaved 16-bit PCM that Mp3FixtureEncode encodes.
std::vector<int16_t> Mp3FixtureSignal(const Mp3EncodeSpec& spec);
std::vector<uint8_t> Mp3FixtureEncode(const Mp3EncodeSpec& spec);

struct Mp3Pcm {
    int frames = 0; // frames that gave PCM
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples; // interleaved
    int noPcmFrames = 0;          // ours: frames decoded without PCM
};
// libmpg123 as the reference: 16-bit signed, native rate and channel count, gapless off, Info frames ignored.
Mp3Pcm Mp3ReferenceDecode(const std::vector<uint8_t>& data);
// Our decoder over the whole data (Mp3Startup done by the caller).
Mp3Pcm Mp3FixtureDecode(const std::vector<uint8_t>& data);

// Writes bits first-highest into bytes.
class CMp3BitWriter {
public:
    void Put(uint32_t value, int bits);
    // A code of the standard's Huffman table (0-33) for (x, y) (count1 tables: the quadruple in x), without
    // linbits or signs.
    void PutCode(int table, int x, int y = 0);
    void PutBytes(const std::vector<uint8_t>& bytes);
    int Bits() const { return m_bits; }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    int m_bits = 0;
};

// Side information of one granule and channel as written.
struct Mp3HandGranule {
    int part23Length = 0;
    int bigValues = 0;
    int globalGain = 210;
    int scalefacCompress = 0;
    int windowSwitching = 0;
    int blockType = 0;
    int mixedBlock = 0;
    int tableSelect[3] = {};
    int subblockGain[3] = {};
    int region0Count = 0;
    int region1Count = 0;
    int preflag = 0;
    int scalefacScale = 0;
    int count1TableSelect = 0;
};

struct Mp3HandFrame {
    int id = 1;     // 1 MPEG-1, 0 MPEG-2 or 2.5
    int mpeg25 = 0; // written as the inverted bit
    int layer = 1;  // Layer III
    int protection = 1;
    int bitrateIndex = 9; // 128 kbit/s at MPEG-1
    int samplingFrequency = 0;
    int padding = 0;
    int mode = 3; // single channel
    int modeExtension = 0;
    uint16_t crc = 0; // written when protection is 0
    int mainDataBegin = 0;
    int scfsi[2][4] = {};
    Mp3HandGranule gr[2][2];
    std::vector<uint8_t> mainData; // padded with zeros (or cut) to the frame's main-data bytes
};

// Big-values lines of one granule and channel: pairs coded with table (1-15, no linbits), |value| within it.
struct Mp3HandLines {
    int table = 15;
    std::vector<int> values;
};
// Codes lines[granule][channel] as the frame's main data with no scale factors (scalefac_compress 0), and sets
// part2_3_length, big_values and the table of every region of the long blocks it names.
void Mp3HandSetLines(Mp3HandFrame* frame, const Mp3HandLines lines[2][2]);

// Header and side information alone, in stream order.
std::vector<uint8_t> Mp3HandHeader(const Mp3HandFrame& frame);
// The whole frame: header, side information and main data of its frame length.
std::vector<uint8_t> Mp3HandFrameBytes(const Mp3HandFrame& frame);
