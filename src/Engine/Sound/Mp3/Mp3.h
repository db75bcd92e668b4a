// MPEG audio Layer III (MPEG-1, MPEG-2 low sampling rates and MPEG 2.5) decoded from memory into 16-bit PCM, one
// frame per call. The stream record belongs to the caller and allocates nothing; the tables are process-wide.
#pragma once
#include <cstdint>

#include "Platform/Wave/Wave.h"

// Results of Mp3DecodeNext.
enum : int {
    MP3_DECODE_TOO_SMALL = -2, // the frame's PCM did not fit the destination; that frame is lost
    MP3_DECODE_END = 0,        // no further frame: the end of the data or lost synchronisation
    MP3_DECODE_PCM = 1,        // PCM written
    MP3_DECODE_NO_PCM = 2,     // a frame whose main data began in frames this stream has not read
};

constexpr int MP3_RESERVOIR_BYTES = 8192;
// Zeroed bytes behind the reservoir's fill: a granule that claims more bits than were sent reads zeros.
constexpr int MP3_RESERVOIR_GUARD = 4096;
constexpr int MP3_MAX_FRAME_PCM = 4608; // MPEG-1 stereo: 2 granules x 576 samples x 2 channels x 2 bytes

struct Mp3Header {
    int id;                // 1 MPEG-1, 0 MPEG-2 or 2.5
    int mpeg25;            // 1 for MPEG 2.5
    int layer;             // 1 is Layer III
    int protection;        // 0: a CRC word follows the header
    int bitrateIndex;      // 0 free format
    int samplingFrequency; // 0-2
    int padding;
    int mode; // 3 single channel, 1 joint stereo
    int modeExtension;
};

// Side information and scale factors of one granule and channel.
struct Mp3Granule {
    int part23Length;
    int bigValues;
    int globalGain;
    int scalefacCompress;
    int windowSwitching;
    int blockType;
    int mixedBlock;
    int tableSelect[3];
    int subblockGain[3];
    int region0Count;
    int region1Count;
    int preflag;
    int scalefacScale;
    int count1TableSelect;
    int scalefacL[22];    // long bands; band 21 stays 0
    int scalefacS[3][13]; // per window, short bands; band 12 stays 0
};

struct Mp3Stream {
    // Two halves of 17 rows x 16 floats per channel; reached through a 16-byte aligned pointer into this storage.
    float synthStorage[2 * 2 * 17 * 16 + 4];
    float overlap[2][32][18]; // second halves of the last granule's windowed IMDCT outputs
    int ringPos[2];           // 0-15
    int halfToggle[2];        // 0 or 1

    const uint8_t* data; // the caller's block, never copied
    uint32_t size;
    uint32_t readPos;
    uint32_t streamPos; // bytes taken by headers, side information and main data

    uint8_t reservoir[MP3_RESERVOIR_BYTES + MP3_RESERVOIR_GUARD];
    int reservoirFill;
    int reservoirBitPos;

    uint8_t header[64]; // header, CRC word, side information
    int headerBitPos;
    int headerLength;
    int sideInfoLength;

    uint8_t pcmStorage[MP3_MAX_FRAME_PCM + 16]; // reached through a 16-byte aligned pointer
    int pcmWrite;
    int pcmRead;

    Mp3Header hdr;
    int refCaptured; // the first accepted header's id, 2.5 flag and sampling frequency hold for the stream
    Mp3Header ref;
    int streamChannels; // the first frame's channel count, which the wave format announced

    int mainDataBegin;
    int scfsi[2][4];
    Mp3Granule gr[2][2]; // [granule][channel]
    int intensityScale;  // MPEG-2 right channel with intensity stereo
    int intensityLimitL[22];
    int intensityLimitS[13];

    int bitrate;
    int sampleRate;
    int frameLength;
    int mainDataBytes;
    int channels;
    int granules;
    int decodedLines[2];
    int zeroLines[2];
    int restartPos; // -1: go on where the last frame ended
};

// Builds the process-wide tables; later calls do nothing.
void Mp3Startup();
// Frees the tables; returns 1. Nothing decodes after it.
int Mp3Shutdown();
// Clears the record and finds the first frame; fills format when given. 1 when a frame was found, else 0.
int Mp3Open(Mp3Stream* mp, const void* data, uint32_t bytes, WAVEFORMATEX* format);
// Decodes one frame into *dstPtr, advancing it and reducing *dstBytes: one of the MP3_DECODE_ results. Every frame
// has the stream's channel count: a single-channel frame fills both channels, a two-channel frame in a
// single-channel stream gives their average.
int Mp3DecodeNext(Mp3Stream* mp, uint8_t** dstPtr, uint32_t* dstBytes);
// PCM bytes of one frame.
unsigned Mp3GetFrameBytes(int sampleRate, int channels, int bytesPerSample);

// Makes the decoder a codec of the sound engine's system, tried after the engine's own: the engine's files (a
// network stream above all) then play MP3 as streams. 1 when it was registered.
class SmeSystem;
int Mp3CodecRegister(SmeSystem* system);
