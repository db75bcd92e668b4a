/*
 * Turns a byte stream into PCM one frame at a time. Mp3FindFrame hunts for a header that Accept
 * takes and goes straight on to Mp3ReadSideInfo, which fills the granule fields and works out how
 * many bytes of main data follow. Mp3DecodeFrame then appends those bytes to the reservoir and
 * runs the granules through Huffman decoding, requantisation, stereo, alias reduction and
 * synthesis. It needs the lengths and offsets of a successful Mp3FindFrame, with the source still
 * standing at the end of the side information.
 */
#include "Base/Rtl/Mem.h"
#include "Engine/Sound/Mp3/Mp3Local.h"

namespace IMp3 {

namespace {

constexpr uint32_t SEARCH_LIMIT = 4096; // bytes past the search start; a header is known at its fourth byte

// Header, CRC word and side information lie back to back in mp->header, so one running bit
// position serves all three.
inline int HeaderBits(Mp3Stream* mp, int count) {
    return (int)Mp3GetBits(mp->header, &mp->headerBitPos, count);
}

void ReadHeaderFields(Mp3Stream* mp) {
    Mp3Header& h = mp->hdr;
    // The first 11 bits are the sync word, which the search has already matched.
    mp->headerBitPos = 11;
    h.mpeg25 = HeaderBits(mp, 1) ^ 1;
    h.id = HeaderBits(mp, 1);
    h.layer = HeaderBits(mp, 2);
    h.protection = HeaderBits(mp, 1);
    h.bitrateIndex = HeaderBits(mp, 4);
    h.samplingFrequency = HeaderBits(mp, 2);
    h.padding = HeaderBits(mp, 1);
    HeaderBits(mp, 1); // private
    h.mode = HeaderBits(mp, 2);
    h.modeExtension = HeaderBits(mp, 2);
    HeaderBits(mp, 4); // copyright, original/copy, emphasis: nothing reads them
}

// The first header taken becomes the reference. Later ones must agree with it in version and
// sampling frequency, which weeds out sync patterns that occur by chance inside other data; bit
// rate and mode may change between frames.
bool Accept(Mp3Stream* mp) {
    const Mp3Header& h = mp->hdr;
    // Frequency 3 would index past the three columns of kSampleRate; layer code 1 stands for Layer
    // III.
    if (h.bitrateIndex == 15 || h.samplingFrequency == 3 || h.layer != 1) return false;
    if (!mp->refCaptured) {
        mp->ref = h;
        mp->refCaptured = 1;
        return true;
    }
    return h.id == mp->ref.id && h.mpeg25 == mp->ref.mpeg25 && h.samplingFrequency == mp->ref.samplingFrequency;
}

} // namespace

// Returns 0 when the source runs out or the search limit is passed. A position of -1 keeps
// streamPos as it is; any other value restarts it and goes to the source with the first read, so
// that the later reads follow on.
int Mp3FindFrame(Mp3Stream* mp, int64_t position) {
    mp->pcmWrite = 0;
    if (position != -1) mp->streamPos = (uint32_t)position;
    const uint32_t searchStart = mp->streamPos;
    uint32_t window = 0;
    for (bool first = true;; first = false) {
        // Offsets 0 to 4096 pass, so the last candidate header starts 4093 bytes past the search
        // start.
        if (mp->streamPos - searchStart > SEARCH_LIMIT) return 0;
        uint8_t byte;
        if (!Mp3ReadSource(mp, &byte, 1, first ? position : -1)) return 0;
        ++mp->streamPos;
        // Newest byte on top: a rejected candidate slides by one byte, so a sync word inside it is still found.
        window = window >> 8 | (uint32_t)byte << 24;
        // The oldest byte is lowest: FF FB 90 00 gives 0x0090FBFF. The window starts at 0, so the
        // low byte cannot match before four bytes are in.
        if ((window & 0xFF) != 0xFF || ((window >> 8) & 0xE0) != 0xE0) continue;
        for (int i = 0; i < 4; ++i)
            mp->header[i] = (uint8_t)(window >> (8 * i));
        ReadHeaderFields(mp);
        if (Accept(mp)) break;
    }
    mp->headerLength = 4;
    // A clear bit means that a 16-bit CRC follows. Stepping over it makes the side information
    // start at bit 48 instead of 32.
    if (mp->hdr.protection == 0) {
        // The CRC word is not checked.
        if (Mp3ReadSource(mp, mp->header + 4, 2, -1) != 2) return 0;
        mp->streamPos += 2;
        mp->headerBitPos += 16;
        mp->headerLength = 6;
    }
    return Mp3ReadSideInfo(mp);
}

int Mp3ReadSideInfo(Mp3Stream* mp) {
    const Mp3Header& h = mp->hdr;
    const bool mono = h.mode == 3;
    // These are the sums of the fields read below: MPEG-1 stereo has 9 + 3 + 8 bits and four times
    // 59, which is 256 bits or 32 bytes.
    mp->sideInfoLength = h.id ? (mono ? 17 : 32) : (mono ? 9 : 17);
    if (Mp3ReadSource(mp, mp->header + mp->headerLength, mp->sideInfoLength, -1) != (uint32_t)mp->sideInfoLength)
        return 0;
    mp->streamPos += mp->sideInfoLength;
    mp->channels = mono ? 1 : 2;
    mp->granules = h.id ? 2 : 1;

    mp->mainDataBegin = HeaderBits(mp, h.id ? 9 : 8);
    HeaderBits(mp, h.id ? (mono ? 5 : 3) : (mono ? 1 : 2)); // private bits
    if (h.id)
        for (int ch = 0; ch < mp->channels; ++ch)
            for (int group = 0; group < 4; ++group)
                mp->scfsi[ch][group] = HeaderBits(mp, 1);
    for (int gr = 0; gr < mp->granules; ++gr) {
        for (int ch = 0; ch < mp->channels; ++ch) {
            Mp3Granule& g = mp->gr[gr][ch];
            g.part23Length = HeaderBits(mp, 12);
            g.bigValues = HeaderBits(mp, 9);
            g.globalGain = HeaderBits(mp, 8);
            g.scalefacCompress = HeaderBits(mp, h.id ? 4 : 9);
            g.windowSwitching = HeaderBits(mp, 1);
            // Both branches take 22 bits, so the fields after them line up. The region counts keep
            // old values here, and Huffman decoding does not use them when windowSwitching is set.
            if (g.windowSwitching) {
                g.blockType = HeaderBits(mp, 2);
                g.mixedBlock = HeaderBits(mp, 1);
                g.tableSelect[0] = HeaderBits(mp, 5);
                g.tableSelect[1] = HeaderBits(mp, 5);
                g.tableSelect[2] = 0;
                for (int w = 0; w < 3; ++w)
                    g.subblockGain[w] = HeaderBits(mp, 3);
            } else {
                g.blockType = 0;
                g.mixedBlock = 0;
                for (int r = 0; r < 3; ++r)
                    g.tableSelect[r] = HeaderBits(mp, 5);
                g.region0Count = HeaderBits(mp, 4);
                g.region1Count = HeaderBits(mp, 3);
            }
            if (h.id) g.preflag = HeaderBits(mp, 1);
            g.scalefacScale = HeaderBits(mp, 1);
            g.count1TableSelect = HeaderBits(mp, 1);
        }
    }

    mp->bitrate = kBitrate[h.id][h.bitrateIndex];
    mp->sampleRate = kSampleRate[h.id + 2 * h.mpeg25][h.samplingFrequency];
    // The division truncates: 128000 bit/s at 44100 Hz gives 417 bytes, of which 417 - 4 - 32 =
    // 381 are main data in stereo without CRC or padding.
    mp->frameLength = mp->bitrate * (h.id ? 144 : 72) / mp->sampleRate;
    int mainData = h.padding + mp->frameLength - mp->headerLength - mp->sideInfoLength;
    mp->mainDataBytes = mainData > 0 ? mainData : 0;
    return 1;
}

void Mp3DecodeFrame(Mp3Stream* mp) {
    if (mp->reservoirFill + mp->mainDataBytes >= MP3_RESERVOIR_BYTES - 4) {
        // Keeps room behind the fill; main_data_begin never reaches back 4096 bytes.
        MemCopy(mp->reservoir, mp->reservoir + 4096, MP3_RESERVOIR_BYTES - 4096);
        // Bytes and fill move down by the same amount, so distances back from the fill, which
        // mainDataBegin counts, stay valid.
        mp->reservoirFill -= 4096;
    }
    const int fillBefore = mp->reservoirFill;
    uint8_t* dest = mp->reservoir + fillBefore;
    uint32_t got = Mp3ReadSource(mp, dest, mp->mainDataBytes, -1);
    // Main data the block does not hold reads as zeros, and so do bits past the fill.
    MemZero(dest + got, mp->mainDataBytes - got + MP3_RESERVOIR_GUARD);
    mp->streamPos += mp->mainDataBytes;
    mp->reservoirFill += mp->mainDataBytes;
    // Decoding starts in bytes kept from earlier frames: with 1000 bytes held and an offset of
    // 200, at bit 6400.
    mp->reservoirBitPos = (fillBefore - mp->mainDataBegin) * 8;
    // The earlier bytes are not there, as after a start in mid-stream. The frame yields no
    // samples, but its bytes stay in the reservoir for the frames that follow.
    if (mp->reservoirBitPos < 0) return;

    alignas(16) int16_t values[2 * VALUE_SLOTS];
    alignas(16) float lines[2 * LINES];
    alignas(16) float output[2 * LINES];
    // The order is fixed: Mp3HuffmanDecode leaves reservoirBitPos where the next channel's data
    // begins, and stereo needs the lines of both channels.
    for (int gr = 0; gr < mp->granules; ++gr) {
        for (int ch = 0; ch < mp->channels; ++ch) {
            Mp3HuffmanDecode(mp, gr, ch, values);
            Mp3Requantize(mp, gr, ch, values, lines);
        }
        Mp3Stereo(mp, gr, lines, output);
        // Subbands past the last decoded line hold zeros, except for the alias reduction's spill into the first
        // of them, which the standard's output keeps.
        int limit = 1;
        for (int ch = 0; ch < mp->channels; ++ch) {
            int subbands = IsShort(mp->gr[gr][ch]) ? 32 : (mp->decodedLines[ch] - 1) / 18 + 2;
            if (subbands > limit) limit = subbands < 32 ? subbands : 32;
        }
        for (int ch = 0; ch < mp->channels; ++ch) {
            Mp3AntiAlias(mp, gr, ch, output + ch * LINES);
            Mp3Synthesize(mp, gr, ch, output + ch * LINES, limit);
        }
        // 576 samples of two bytes for each channel.
        mp->pcmWrite += mp->channels * 1152;
    }
}

} // namespace IMp3
