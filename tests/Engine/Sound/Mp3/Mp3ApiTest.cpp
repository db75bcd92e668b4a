/*
 * Checks the calls a user of the MP3 decoder makes: startup, opening a stream over data in memory,
 * decoding frame by frame, and asking for a frame's size. Most tests build a short stream from
 * hand-made or encoded frames, open it, and then watch the status along with the destination
 * pointer and the room left, which the decoder moves on only when it delivers PCM. Expected sizes
 * follow from 1152 samples per channel in an MPEG-1 frame and 576 in an MPEG-2 frame.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Engine/Sound/Mp3/Mp3TestFrames.h"

namespace {

using Mp3ApiTest = Mp3Test;

// Table addresses taken before the second call must still hold after it. The exact comparison of
// one entry also pins the precision in which the table is computed.
TEST_F(Mp3ApiTest, SecondStartupChangesNothing) {
    const float* pow43 = IMp3::s_mp3.pow43;
    const IMp3::HuffNode* tree = IMp3::s_mp3.huff[15].tree;
    Mp3Startup();
    EXPECT_EQ(IMp3::s_mp3.pow43, pow43);
    EXPECT_EQ(IMp3::s_mp3.huff[15].tree, tree);
    EXPECT_EQ(IMp3::s_mp3.pow43[8], 16.000002f); // 8 to the single-precision 4/3, not 16
}

// The four header bytes must lie within the first 4097: after 4093 bytes of junk they end exactly
// there, after 4094 they end one byte too late. The junk value 0x5A never has eleven set bits in a
// row, so it cannot pass for a sync word.
TEST_F(Mp3ApiTest, OpenSearchesAtMost4097Bytes) {
    const std::vector<uint8_t> frame = Mp3HandFrameBytes(ToneFrame(1, 3));
    struct Case {
        size_t junk;
        int found;
    };
    for (Case c : {Case{0, 1}, Case{4093, 1}, Case{4094, 0}}) {
        SCOPED_TRACE(c.junk);
        std::vector<uint8_t> data = Concat({std::vector<uint8_t>(c.junk, 0x5A), frame});
        auto mp = std::make_unique<Mp3Stream>();
        EXPECT_EQ(Mp3Open(mp.get(), data.data(), (uint32_t)data.size(), nullptr), c.found);
    }
    // Data that ends inside the header or the side information holds no frame.
    for (size_t cut : {3, 4, 20}) {
        // The cuts leave an incomplete header, a header alone, and one byte less than the 4 + 17
        // bytes of header and MPEG-1 mono side information.
        auto mp = std::make_unique<Mp3Stream>();
        EXPECT_EQ(Mp3Open(mp.get(), frame.data(), (uint32_t)cut, nullptr), 0) << cut;
    }
}

// The byte counts are samples times channels times two: 1152 * 2 * 2 = 4608 for MPEG-1 stereo, 576
// * 1 * 2 = 1152 for MPEG-2 mono.
TEST_F(Mp3ApiTest, FramesGiveTheirPcmBytesAndFormat) {
    struct Case {
        int id, mode;
        uint32_t bytes, rate;
    };
    for (Case c :
         {Case{1, 0, 4608, 44100}, Case{1, 3, 2304, 44100}, Case{0, 1, 2304, 22050}, Case{0, 3, 1152, 22050}}) {
        SCOPED_TRACE(::testing::Message() << c.id << " " << c.mode);
        std::vector<uint8_t> data = Mp3HandFrameBytes(ToneFrame(c.id, c.mode));
        auto mp = std::make_unique<Mp3Stream>();
        WAVEFORMATEX format;
        ASSERT_EQ(Mp3Open(mp.get(), data.data(), (uint32_t)data.size(), &format), 1);
        const uint16_t channels = c.mode == 3 ? 1 : 2;
        EXPECT_EQ(format.formatTag, 1);
        EXPECT_EQ(format.channels, channels);
        EXPECT_EQ(format.samplesPerSec, c.rate);
        EXPECT_EQ(format.avgBytesPerSec, c.rate * channels * 2);
        EXPECT_EQ(format.blockAlign, channels * 2);
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(format.extraSize, 0);
        EXPECT_EQ(Mp3GetFrameBytes((int)c.rate, channels, 2), c.bytes);
        // The eight spare bytes show that a frame takes just its own size. After the largest frame
        // only they are left, and the next call must still report the end, not a lack of room.
        uint8_t pcm[MP3_MAX_FRAME_PCM + 8];
        uint8_t* dst = pcm;
        uint32_t room = sizeof pcm;
        EXPECT_EQ(Mp3DecodeNext(mp.get(), &dst, &room), MP3_DECODE_PCM);
        EXPECT_EQ(dst - pcm, c.bytes);
        EXPECT_EQ(room, sizeof pcm - c.bytes);
        EXPECT_EQ(Mp3DecodeNext(mp.get(), &dst, &room), MP3_DECODE_END);
    }
    EXPECT_EQ(Mp3GetFrameBytes(32000, 1, 2), 2304u);
}

TEST_F(Mp3ApiTest, TooSmallDestinationLosesOnlyThatFrame) {
    Mp3EncodeSpec spec;
    spec.seconds = 0.2;
    spec.signal = Mp3Signal::TwoTone;
    const std::vector<uint8_t> data = Mp3FixtureEncode(spec);
    const std::vector<std::vector<int16_t>> whole = DecodeFrames(data);
    ASSERT_GE(whole.size(), 3u);

    auto mp = std::make_unique<Mp3Stream>();
    ASSERT_EQ(Mp3Open(mp.get(), data.data(), (uint32_t)data.size(), nullptr), 1);
    uint8_t pcm[MP3_MAX_FRAME_PCM];
    uint8_t* dst = pcm;
    // One byte short of an MPEG-1 stereo frame.
    uint32_t room = MP3_MAX_FRAME_PCM - 1;
    EXPECT_EQ(Mp3DecodeNext(mp.get(), &dst, &room), MP3_DECODE_TOO_SMALL);
    EXPECT_EQ(dst, pcm);
    EXPECT_EQ(room, MP3_MAX_FRAME_PCM - 1u);
    room = sizeof pcm;
    ASSERT_EQ(Mp3DecodeNext(mp.get(), &dst, &room), MP3_DECODE_PCM);
    // The refused frame is used up, so this is the second one. A frame's PCM also depends on the
    // overlap from the frame before, so equal bytes show that the refusal left the decoder's state
    // intact.
    EXPECT_EQ(std::memcmp(pcm, whole[1].data(), sizeof pcm), 0);

    // Past the last frame the answer stays 0; opening again starts over.
    int frames = 2;
    // An assignment yields the variable itself, so its address can be passed and both are reset
    // before each call. The count starts at 2 for the refused frame and the one after it.
    for (; Mp3DecodeNext(mp.get(), &(dst = pcm), &(room = sizeof pcm)) == MP3_DECODE_PCM; ++frames) {
    }
    EXPECT_EQ(frames, (int)whole.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Mp3DecodeNext(mp.get(), &(dst = pcm), &(room = sizeof pcm)), MP3_DECODE_END);
    ASSERT_EQ(Mp3Open(mp.get(), data.data(), (uint32_t)data.size(), nullptr), 1);
    ASSERT_EQ(Mp3DecodeNext(mp.get(), &(dst = pcm), &(room = sizeof pcm)), MP3_DECODE_PCM);
    EXPECT_EQ(std::memcmp(pcm, whole[0].data(), sizeof pcm), 0);
}

TEST_F(Mp3ApiTest, FrameReachingBeforeTheStreamGivesNoPcmAndDecodingGoesOn) {
    Mp3HandFrame first = ToneFrame(1, 3);
    // Claims ten bytes of main data from before this frame, which the first frame of a stream
    // cannot have.
    first.mainDataBegin = 10;
    const std::vector<uint8_t> data =
        Concat({Mp3HandFrameBytes(first), Mp3HandFrameBytes(ToneFrame(1, 3)), Mp3HandFrameBytes(ToneFrame(1, 3))});
    auto mp = std::make_unique<Mp3Stream>();
    ASSERT_EQ(Mp3Open(mp.get(), data.data(), (uint32_t)data.size(), nullptr), 1);
    uint8_t pcm[MP3_MAX_FRAME_PCM];
    uint8_t* dst = pcm;
    uint32_t room = sizeof pcm;
    EXPECT_EQ(Mp3DecodeNext(mp.get(), &dst, &room), MP3_DECODE_NO_PCM);
    // Nothing was written, so the next call can go on with the same pointer and room.
    EXPECT_EQ(room, sizeof pcm);
    EXPECT_EQ(Mp3DecodeNext(mp.get(), &dst, &room), MP3_DECODE_PCM);
    EXPECT_EQ(Mp3DecodeNext(mp.get(), &(dst = pcm), &(room = sizeof pcm)), MP3_DECODE_PCM);
    EXPECT_EQ(Mp3DecodeNext(mp.get(), &dst, &room), MP3_DECODE_END);
}

// GoogleTest runs suites whose names end in DeathTest first. Under another name this could run
// after a test that has called Mp3Startup in the same process, and the first check would no longer
// fail.
TEST(Mp3ApiDeathTest, MisuseIsFatal) {
    // Each child process runs only its own statement, so the first one has not started the decoder.
    Mp3Stream* mp = new Mp3Stream;
    uint8_t* dst = nullptr;
    uint32_t room = 0;
    EXPECT_DEATH(Mp3DecodeNext(mp, &dst, &room), "Assertion: s_mp3Started\n");
    // The decoder is started inside the child, so that the call gets past the startup check to the
    // one on the pointer.
    EXPECT_DEATH((Mp3Startup(), Mp3DecodeNext(mp, nullptr, &room)), "Assertion: dstPtr\n");
    // The text is a regular expression, hence the escaped bars.
    EXPECT_DEATH(Mp3GetFrameBytes(44100, 3, 2), "Assertion: channels==1 \\|\\| channels==2\n");
    delete mp;
}

} // namespace
