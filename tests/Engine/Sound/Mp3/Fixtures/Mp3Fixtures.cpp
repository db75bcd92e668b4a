/*
 * Makes MP3 data for the tests and turns MP3 data back into PCM. A spec becomes a synthetic signal
 * and then an encoded stream, while a hand-filled frame goes through the bit writer field by
 * field, so a test can set values that an encoder would not choose. For hand-made frames, the
 * lines are coded first, because that step fills in the lengths and tables which the header writer
 * then puts into the side information. Two decode loops, one on libmpg123 and one on our decoder,
 * fill the same result type so that their samples and frame counts can be compared.
 */
#include "Engine/Sound/Mp3/Fixtures/Mp3Fixtures.h"

#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>

#include "Engine/Sound/Mp3/Mp3Local.h"

namespace {

// Ends the whole process, so no caller goes on with a half-made result.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "Mp3Fixtures: %s\n", what);
    std::abort();
}

// Full scale is 32767 on both sides: 0.5 gives 16383.5, which rounds to 16384, and -1.0 gives
// -32767. Louder input is clamped, because the cast alone would not keep it in range.
int16_t ToSample(double v) {
    v = std::round(v * 32767);
    return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

} // namespace

int Mp3FixtureChannels(const Mp3EncodeSpec& spec) {
    return Mp3Channels(spec.mode);
}

// The same spec gives the same samples on each call, noise included, as the generator is seeded
// from the spec. A length that is no whole number of frames is cut down.
std::vector<int16_t> Mp3FixtureSignal(const Mp3EncodeSpec& spec) {
    const int channels = Mp3FixtureChannels(spec);
    const int frames = (int)(spec.seconds * spec.sampleRate);
    const double rate = spec.sampleRate;
    const double pi = std::numbers::pi;
    std::vector<int16_t> pcm((size_t)frames * channels);
    std::mt19937 random(spec.seed);
    std::uniform_real_distribution<double> uniform(-1, 1);
    // Pink noise by the running sum of octave-spaced held random values, per channel.
    double held[2][8] = {};
    for (int i = 0; i < frames; ++i) {
        const double t = i / rate;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            switch (spec.signal) {
            case Mp3Signal::SineSweep: {
                const double f0 = 40, f1 = 0.45 * rate, span = spec.seconds;
                double k = std::log(f1 / f0);
                // The phase is the integral of the frequency f0 * exp(k * t / span), so the pitch
                // is f0 at t = 0 and reaches f1 at t = span. At 44100 Hz, f1 is 19845 Hz.
                v = 0.5 * std::sin(2 * pi * f0 * span / k * (std::exp(t / span * k) - 1));
                break;
            }
            case Mp3Signal::PinkNoise: {
                // Octave n draws a new value every 2^n frames: octave 0 at each frame, octave 7 at
                // every 128th. Frame 0 draws all eight, so no channel starts from the zeros.
                for (int octave = 0; octave < 8; ++octave)
                    if (i % (1 << octave) == 0) held[c][octave] = uniform(random);
                double sum = 0;
                for (double h : held[c])
                    sum += h;
                // Loud and quiet bursts of 0.2 s with hard edges.
                double envelope = (i / (int)(0.2 * rate)) % 2 ? 0.3 : 0.9;
                // Eight values of at most 1 sum to at most 8, so a loud burst can reach 0.9 * 8 /
                // 5 = 1.44 and be clamped in ToSample, while a quiet one stays within 0.48.
                v = envelope * sum / 5;
                break;
            }
            case Mp3Signal::TwoTone:
                // The amplitudes add up to 0.6, so this signal is never clamped. A mono signal
                // gets the 440 Hz tone.
                v = 0.25 * std::sin(2 * pi * 110 * t) + 0.35 * std::sin(2 * pi * (c ? 660 : 440) * t);
                break;
            case Mp3Signal::Sine: v = 0.5 * std::sin(2 * pi * 440 * t); break;
            }
            pcm[(size_t)i * channels + c] = ToSample(v);
        }
    }
    return pcm;
}

std::vector<uint8_t> Mp3FixtureEncode(const Mp3EncodeSpec& spec) {
    return Mp3Encode({spec.sampleRate, spec.mode, spec.kbps, spec.vbrQuality, spec.crc}, Mp3FixtureSignal(spec));
}

// The data is fed in one piece and then decoded frame by frame. Any status but a frame or a new
// format ends the loop, be it the end of the data or an error, and the PCM gathered so far is
// returned.
Mp3Pcm Mp3ReferenceDecode(const std::vector<uint8_t>& data) {
    int error = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    if (!mh) Fail("mpg123_new");
    // An Info frame is decoded like any other and no encoder delay or padding is trimmed, so the
    // output keeps the PCM of each frame whole.
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_IGNORE_INFOFRAME | MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    // Only 16-bit output at the stream's own rate and channel count.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(mh) != MPG123_OK) Fail("mpg123_open_feed");
    if (mpg123_feed(mh, data.data(), data.size()) != MPG123_OK) Fail("mpg123_feed");
    Mp3Pcm result;
    for (;;) {
        off_t frame;
        unsigned char* audio;
        size_t bytes;
        int status = mpg123_decode_frame(mh, &frame, &audio, &bytes);
        // This status comes without audio, ahead of the first frame in that format, so the loop
        // asks again. If the format changes within the stream, the last one stays in the result.
        if (status == MPG123_NEW_FORMAT) {
            long rate;
            int channels, encoding;
            mpg123_getformat(mh, &rate, &channels, &encoding);
            result.rate = (int)rate;
            result.channels = channels;
            continue;
        }
        if (status != MPG123_OK) break;
        if (!bytes) continue;
        ++result.frames;
        const int16_t* samples = (const int16_t*)audio;
        result.samples.insert(result.samples.end(), samples, samples + bytes / 2);
    }
    mpg123_delete(mh);
    return result;
}

// Data in which Mp3Open finds no frame gives an empty result with zero channels and rate.
Mp3Pcm Mp3FixtureDecode(const std::vector<uint8_t>& data) {
    Mp3Pcm result;
    auto stream = std::make_unique<Mp3Stream>();
    WAVEFORMATEX format;
    if (!Mp3Open(stream.get(), data.data(), (uint32_t)data.size(), &format)) return result;
    result.channels = format.channels;
    result.rate = (int)format.samplesPerSec;
    uint8_t frame[MP3_MAX_FRAME_PCM];
    for (;;) {
        // Both are set anew for each frame, because the decoder moves them on. The room used up
        // then tells the size: 2304 bytes are 1152 samples.
        uint8_t* dst = frame;
        uint32_t room = sizeof frame;
        int status = Mp3DecodeNext(stream.get(), &dst, &room);
        if (status == MP3_DECODE_END) break;
        if (status == MP3_DECODE_NO_PCM) {
            ++result.noPcmFrames;
            continue;
        }
        if (status != MP3_DECODE_PCM) Fail("Mp3DecodeNext");
        ++result.frames;
        const int16_t* samples = (const int16_t*)frame;
        result.samples.insert(result.samples.end(), samples, samples + (sizeof frame - room) / 2);
    }
    return result;
}

// A zero byte is added whenever the count stands on a byte boundary, so the unused low bits of the
// last byte are zero. Bits of value above the given width are dropped. Put(5, 3) on an empty
// writer gives the byte 0xA0.
void CMp3BitWriter::Put(uint32_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b) {
        if (m_bits % 8 == 0) m_bytes.push_back(0);
        if ((value >> b) & 1) m_bytes.back() |= (uint8_t)(0x80 >> (m_bits % 8));
        ++m_bits;
    }
}

// Pair tables are stored row by row: with size 16, the pair (2, 3) is entry 35. y must stay below
// size, or the index lands on another pair's code.
void CMp3BitWriter::PutCode(int table, int x, int y) {
    const IMp3::HuffCodeList& list = IMp3::kHuffCodes[table];
    int index = table >= 32 ? x : x * list.size + y;
    Put(list.codes[index], list.lengths[index]);
}

// The bytes follow at the current bit position, without alignment.
void CMp3BitWriter::PutBytes(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
        Put(b, 8);
}

// No field is checked, so a test can write invalid headers; Put only cuts each value to its width.
std::vector<uint8_t> Mp3HandHeader(const Mp3HandFrame& f) {
    CMp3BitWriter w;
    w.Put(0x7FF, 11);
    w.Put(f.mpeg25 ? 0 : 1, 1);
    w.Put((uint32_t)f.id, 1);
    w.Put((uint32_t)f.layer, 2);
    w.Put((uint32_t)f.protection, 1);
    w.Put((uint32_t)f.bitrateIndex, 4);
    w.Put((uint32_t)f.samplingFrequency, 2);
    w.Put((uint32_t)f.padding, 1);
    w.Put(0, 1);
    w.Put((uint32_t)f.mode, 2);
    w.Put((uint32_t)f.modeExtension, 2);
    w.Put(0, 4);
    if (f.protection == 0) w.Put(f.crc, 16);
    const bool mono = f.mode == 3;
    const int channels = mono ? 1 : 2;
    w.Put((uint32_t)f.mainDataBegin, f.id ? 9 : 8);
    // The private bits bring the side information to whole bytes: 17 for mono and 32 for stereo at
    // MPEG-1, 9 and 17 otherwise.
    w.Put(0, f.id ? (mono ? 5 : 3) : (mono ? 1 : 2));
    if (f.id)
        for (int ch = 0; ch < channels; ++ch)
            for (int g = 0; g < 4; ++g)
                w.Put((uint32_t)f.scfsi[ch][g], 1);
    for (int gr = 0; gr < (f.id ? 2 : 1); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            const Mp3HandGranule& g = f.gr[gr][ch];
            w.Put((uint32_t)g.part23Length, 12);
            w.Put((uint32_t)g.bigValues, 9);
            w.Put((uint32_t)g.globalGain, 8);
            w.Put((uint32_t)g.scalefacCompress, f.id ? 4 : 9);
            w.Put((uint32_t)g.windowSwitching, 1);
            // Both branches write 22 bits, so block switching does not change the size of the side
            // information.
            if (g.windowSwitching) {
                w.Put((uint32_t)g.blockType, 2);
                w.Put((uint32_t)g.mixedBlock, 1);
                w.Put((uint32_t)g.tableSelect[0], 5);
                w.Put((uint32_t)g.tableSelect[1], 5);
                for (int s = 0; s < 3; ++s)
                    w.Put((uint32_t)g.subblockGain[s], 3);
            } else {
                for (int s = 0; s < 3; ++s)
                    w.Put((uint32_t)g.tableSelect[s], 5);
                w.Put((uint32_t)g.region0Count, 4);
                w.Put((uint32_t)g.region1Count, 3);
            }
            if (f.id) w.Put((uint32_t)g.preflag, 1);
            w.Put((uint32_t)g.scalefacScale, 1);
            w.Put((uint32_t)g.count1TableSelect, 1);
        }
    }
    return w.Bytes();
}

// The default frame has 128000 * 144 / 44100 = 417 bytes, rounded down; header and side
// information take 21 and leave 396 for main data. The main data always starts right after this
// frame's own side information, whatever mainDataBegin says.
std::vector<uint8_t> Mp3HandFrameBytes(const Mp3HandFrame& f) {
    std::vector<uint8_t> bytes = Mp3HandHeader(f);
    int bitrate = IMp3::kBitrate[f.id][f.bitrateIndex];
    int rate = IMp3::kSampleRate[f.id + 2 * f.mpeg25][f.samplingFrequency];
    int length = bitrate * (f.id ? 144 : 72) / rate + f.padding;
    int mainBytes = length - (int)bytes.size();
    for (int i = 0; i < mainBytes; ++i)
        bytes.push_back(i < (int)f.mainData.size() ? f.mainData[i] : 0);
    return bytes;
}

// Granules and channels are coded in stream order into one run of bits. An odd last value is left
// out, both of the codes and of bigValues. Call this before Mp3HandFrameBytes, which cuts main
// data too long for the frame.
void Mp3HandSetLines(Mp3HandFrame* f, const Mp3HandLines lines[2][2]) {
    CMp3BitWriter w;
    for (int gr = 0; gr < (f->id ? 2 : 1); ++gr) {
        for (int ch = 0; ch < (f->mode == 3 ? 1 : 2); ++ch) {
            const Mp3HandLines& l = lines[gr][ch];
            Mp3HandGranule& g = f->gr[gr][ch];
            int start = w.Bits();
            for (size_t i = 0; i + 1 < l.values.size(); i += 2) {
                int x = l.values[i], y = l.values[i + 1];
                w.PutCode(l.table, std::abs(x), std::abs(y));
                // Signs follow the pair's code, x first, and a zero has none, so (0, -2) takes one
                // sign bit.
                if (x) w.Put(x < 0, 1);
                if (y) w.Put(y < 0, 1);
            }
            g.scalefacCompress = 0;
            // The length ends right after the last pair, which leaves no bits for count1 codes.
            g.part23Length = w.Bits() - start;
            g.bigValues = (int)l.values.size() / 2;
            for (int& table : g.tableSelect)
                table = l.table;
            // All three regions use the same table, so it does not matter where these counts put
            // the borders.
            g.region0Count = 7;
            g.region1Count = 7;
        }
    }
    f->mainData = w.Bytes();
}
