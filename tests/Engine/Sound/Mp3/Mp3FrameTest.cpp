#include <gtest/gtest.h>

#include <memory>

#include "Engine/Sound/Mp3/Mp3TestFrames.h"

namespace {

using Mp3FrameTest = Mp3Test;

Mp3HandFrame SilentFrame(int mode) {
    Mp3HandFrame f;
    f.mode = mode;
    return f;
}

// The 8-bit peek of the Huffman lookups reads across a byte boundary and leaves the position; the read takes it on.
TEST(Mp3Bits, PeekAndRead) {
    const uint8_t bytes[] = {0xA5, 0x3C, 0xFF, 0x00, 0x00, 0x00};
    const struct {
        int bitPos;
        unsigned peek;
    } cases[] = {{0, 0xA5}, {4, 0x53}, {7, 0x9E}, {8, 0x3C}, {12, 0xCF}, {16, 0xFF}, {20, 0xF0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitPos);
        EXPECT_EQ(IMp3::Mp3PeekByte(bytes, c.bitPos), c.peek);
        int position = c.bitPos;
        EXPECT_EQ(IMp3::Mp3GetBits(bytes, &position, 8), c.peek);
        EXPECT_EQ(position, c.bitPos + 8);
    }
}

TEST_F(Mp3FrameTest, HeaderGivesFrameAndMainDataLengths) {
    struct Case {
        int id, bitrateIndex, mode, padding, protection;
        int frameLength, mainDataBytes;
    };
    const Case cases[] = {
        {1, 9, 0, 0, 1, 417, 381}, // 128 kbit/s at 44.1 kHz, stereo
        {1, 9, 0, 1, 1, 417, 382}, // with padding
        {1, 9, 0, 0, 0, 417, 379}, // with a CRC word
        {1, 9, 3, 0, 1, 417, 396}, // single channel
        {0, 8, 0, 0, 1, 208, 187}, // 64 kbit/s at 22.05 kHz
        {1, 0, 0, 1, 1, 0, 0},     // free format carries no main data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " " << c.bitrateIndex << " " << c.mode << " " << c.padding);
        Mp3HandFrame f = SilentFrame(c.mode);
        f.id = c.id;
        f.bitrateIndex = c.bitrateIndex;
        f.padding = c.padding;
        f.protection = c.protection;
        std::vector<uint8_t> data = Mp3HandFrameBytes(f);
        auto mp = std::make_unique<Mp3Stream>();
        ASSERT_EQ(Mp3Open(mp.get(), data.data(), (uint32_t)data.size(), nullptr), 1);
        EXPECT_EQ(mp->frameLength, c.frameLength);
        EXPECT_EQ(mp->mainDataBytes, c.mainDataBytes);
    }
}

TEST_F(Mp3FrameTest, CrcWordIsNotChecked) {
    Mp3HandFrame plain = ToneFrame(1, 0);
    const auto expected = DecodeFrames(Mp3HandFrameBytes(plain));
    ASSERT_EQ(expected.size(), 1u);
    for (uint16_t crc : {0x0000, 0x1234, 0xFFFF}) {
        Mp3HandFrame f = plain;
        f.protection = 0;
        f.crc = crc;
        EXPECT_EQ(DecodeFrames(Mp3HandFrameBytes(f)), expected) << crc;
    }
}

TEST_F(Mp3FrameTest, SearchPassesOverWhatIsNotThisStreamsLayerIII) {
    const std::vector<uint8_t> tone = Mp3HandFrameBytes(ToneFrame(1, 3));
    const auto alone = DecodeFrames(tone);
    auto header = [](int id, int layer, int bitrateIndex, int samplingFrequency) {
        Mp3HandFrame f = SilentFrame(3);
        f.id = id, f.layer = layer, f.bitrateIndex = bitrateIndex, f.samplingFrequency = samplingFrequency;
        std::vector<uint8_t> bytes = Mp3HandHeader(f);
        bytes.resize(100);
        return bytes;
    };
    const std::vector<uint8_t> data = Concat({
        tone,
        header(1, 2, 9, 0),  // layer II
        header(1, 3, 9, 0),  // layer I
        header(1, 1, 9, 1),  // 48 kHz after a 44.1 kHz frame
        header(0, 1, 8, 0),  // MPEG-2
        header(1, 1, 15, 0), // bitrate_index 15
        header(1, 1, 9, 3),  // sampling_frequency 3
        {0x12, 0x34, 0xFF, 0xFF, 0xFF},
        tone,
    });
    const auto frames = DecodeFrames(data);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], alone[0]);
    // Junk ending in 0xFF bytes right before a header does not hide it.
    EXPECT_EQ(DecodeFrames(Concat({{0x12, 0xFF, 0xFF, 0xFF}, tone})), alone);
}

TEST_F(Mp3FrameTest, FreeFormatReadsNoMainData) {
    Mp3HandFrame free = SilentFrame(3);
    free.bitrateIndex = 0;
    const std::vector<uint8_t> tone = Mp3HandFrameBytes(ToneFrame(1, 3));
    const std::vector<uint8_t> data = Concat({Mp3HandFrameBytes(free), tone});
    auto mp = std::make_unique<Mp3Stream>();
    ASSERT_EQ(Mp3Open(mp.get(), data.data(), (uint32_t)data.size(), nullptr), 1);
    uint8_t pcm[MP3_MAX_FRAME_PCM];
    uint8_t* dst = pcm;
    uint32_t room = sizeof pcm;
    ASSERT_EQ(Mp3DecodeNext(mp.get(), &dst, &room), MP3_DECODE_PCM);
    EXPECT_EQ(mp->streamPos, 4u + 17u);
    EXPECT_EQ(std::vector<int16_t>((int16_t*)pcm, (int16_t*)dst), std::vector<int16_t>(1152, 0));
    ASSERT_EQ(DecodeFrames(data).size(), 2u);
    // The next frame starts right behind the side information.
    EXPECT_EQ(DecodeFrames(data)[1], DecodeFrames(tone)[0]);
}

TEST_F(Mp3FrameTest, Mpeg25TakesThe16kHzBands) {
    // Short blocks, whose lines are reordered by the band table, with lines up to 96.
    auto frame = [](int mpeg25, int samplingFrequency) {
        Mp3HandFrame f;
        f.id = 0;
        f.bitrateIndex = 8;
        Mp3HandLines lines[2][2];
        for (int i = 0; i < 96; ++i)
            lines[0][0].values.push_back(i % 7 - 3);
        Mp3HandSetLines(&f, lines);
        f.gr[0][0].globalGain = 170;
        f.mpeg25 = mpeg25;
        f.samplingFrequency = samplingFrequency;
        f.gr[0][0].windowSwitching = 1;
        f.gr[0][0].blockType = 2;
        return DecodeFrames(Mp3HandFrameBytes(f));
    };
    const auto at16kHz = frame(0, 2);
    ASSERT_EQ(at16kHz.size(), 1u);
    EXPECT_NE(frame(0, 0), at16kHz);        // 22.05 kHz has bands of its own
    for (int samplingFrequency : {0, 1, 2}) // 11.025, 12 and 8 kHz
        EXPECT_EQ(frame(1, samplingFrequency), at16kHz) << samplingFrequency;
}

TEST_F(Mp3FrameTest, FramesTakeTheStreamsChannelCount) {
    const auto stereo = DecodeFrames(Mp3HandFrameBytes(ToneFrame(1, 0)))[0];
    const auto mono = DecodeFrames(Mp3HandFrameBytes(ToneFrame(1, 3)))[0];

    // A single-channel frame in a stereo stream fills both channels.
    auto frames = DecodeFrames(Concat({Mp3HandFrameBytes(SilentFrame(0)), Mp3HandFrameBytes(ToneFrame(1, 3))}));
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[1].size(), 2304u);
    for (size_t i = 0; i < 1152; ++i) {
        ASSERT_EQ(frames[1][2 * i], mono[i]) << i;
        ASSERT_EQ(frames[1][2 * i + 1], mono[i]) << i;
    }

    // A stereo frame in a single-channel stream gives the channels' average.
    frames = DecodeFrames(Concat({Mp3HandFrameBytes(SilentFrame(3)), Mp3HandFrameBytes(ToneFrame(1, 0))}));
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[1].size(), 1152u);
    bool channelsDiffer = false;
    for (size_t i = 0; i < 1152; ++i) {
        channelsDiffer = channelsDiffer || stereo[2 * i] != stereo[2 * i + 1];
        ASSERT_EQ(frames[1][i], (stereo[2 * i] + stereo[2 * i + 1]) >> 1) << i;
    }
    EXPECT_TRUE(channelsDiffer);
}

TEST_F(Mp3FrameTest, BitsPastTheReservoirFillReadAsZero) {
    // 25 silent frames fill the reservoir past its shift; then a frame claims far more bits than it carries.
    auto lastFrame = [](uint8_t junk) {
        std::vector<std::vector<uint8_t>> parts;
        for (int i = 0; i < 25; ++i) {
            Mp3HandFrame f = SilentFrame(3);
            f.mainData.assign(396, (uint8_t)(junk * i));
            parts.push_back(Mp3HandFrameBytes(f));
        }
        Mp3HandFrame last = ToneFrame(1, 3);
        last.gr[0][0].part23Length = last.gr[1][0].part23Length = 4095;
        parts.push_back(Mp3HandFrameBytes(last));
        return DecodeFrames(Concat(parts)).back();
    };
    const std::vector<int16_t> expected = lastFrame(0);
    EXPECT_NE(expected, std::vector<int16_t>(1152, 0));
    EXPECT_EQ(lastFrame(0x5B), expected);
}

TEST_F(Mp3FrameTest, DataCutShortEndsOrCompletesTheLastFrame) {
    Mp3EncodeSpec spec;
    spec.seconds = 0.3;
    spec.signal = Mp3Signal::PinkNoise;
    const std::vector<uint8_t> data = Mp3FixtureEncode(spec);
    const auto whole = DecodeFrames(data);
    // Where the last frame starts.
    auto mp = std::make_unique<Mp3Stream>();
    ASSERT_EQ(Mp3Open(mp.get(), data.data(), (uint32_t)data.size(), nullptr), 1);
    uint32_t lastStart = 0;
    for (size_t i = 0; i + 1 < whole.size(); ++i) {
        uint8_t pcm[MP3_MAX_FRAME_PCM];
        uint8_t* dst = pcm;
        uint32_t room = sizeof pcm;
        ASSERT_EQ(Mp3DecodeNext(mp.get(), &dst, &room), MP3_DECODE_PCM);
        lastStart = mp->streamPos;
    }

    // Cut in the side information: that frame is gone.
    std::vector<uint8_t> cut(data.begin(), data.begin() + lastStart + 20);
    auto frames = DecodeFrames(cut);
    EXPECT_EQ(frames, std::vector<std::vector<int16_t>>(whole.begin(), whole.end() - 1));
    // Cut in the main data: the rest reads as zeros and the frame still decodes.
    cut.assign(data.begin(), data.begin() + lastStart + 60);
    frames = DecodeFrames(cut);
    ASSERT_EQ(frames.size(), whole.size());
    EXPECT_EQ(frames[whole.size() - 2], whole[whole.size() - 2]);
}

} // namespace
