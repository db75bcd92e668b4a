#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "SmeSoftwareSample.h"
#include "SmeVoice.h"

namespace {

// A 16-bit mono sample of `frames` frames holding 100, 101, ... so every byte tells where it came from.
struct Sample16 : SmeSoftwareSample {
    explicit Sample16(uint32_t frames, int sampleChannels = 1) {
        EXPECT_EQ(AllocateData(SME_SOUND_FORMAT_PCM16, sampleChannels, frames, true), SME_OK);
        for (uint32_t i = 0; i < frames * (uint32_t)sampleChannels; ++i)
            Set(i, (int16_t)(100 + i));
    }
    int16_t At(int64_t i) const {
        int16_t v;
        std::memcpy(&v, data + i * 2, 2);
        return v;
    }
    void Set(int64_t i, int16_t v) { std::memcpy(data + i * 2, &v, 2); }
    void Loop(uint32_t loopMode, uint32_t start, uint32_t loopFrames) {
        mode = loopMode;
        loopStart = start;
        loopLength = loopFrames;
        FixLoopGuard();
    }
    std::vector<int16_t> Range(int64_t from, int64_t count) const {
        std::vector<int16_t> values;
        for (int64_t i = from; i < from + count; ++i)
            values.push_back(At(i));
        return values;
    }
};

} // namespace

TEST(SmeSoftwareSample, GuardsAroundTheData) {
    Sample16 mono(10), stereo(10, 2);
    // Four frames of guard: 8 bytes fit the record, 16 do not.
    EXPECT_EQ(mono.guardCopy, mono.guardArea);
    EXPECT_NE(stereo.guardCopy, stereo.guardArea);
    EXPECT_EQ((uintptr_t)stereo.data % 16, 0u);
    EXPECT_EQ(mono.byteLength, 20u);
    EXPECT_EQ(mono.Range(-4, 4), std::vector<int16_t>(4, 0));
    EXPECT_EQ(mono.Range(10, 4), std::vector<int16_t>(4, 0));

    SmeSoftwareSample bad;
    EXPECT_EQ(bad.AllocateData(7, 1, 10, true), SME_ERR_UNSUPPORTED);
    EXPECT_EQ(bad.AllocateData(SME_SOUND_FORMAT_PCM16, 1, 0xFFFFFFFF, true), SME_ERR_MEMORY);
    EXPECT_EQ(bad.ReleaseSelf(false), SME_ERR_UNINITIALIZED); // no system
}

TEST(SmeSoftwareSample, LoopGuardFollowsTheLoop) {
    Sample16 s(20);
    const std::vector<int16_t> data = s.Range(0, 24);
    // A normal loop continues with its start, a ping-pong loop with its end backwards.
    s.Loop(SME_MODE_LOOP_NORMAL, 4, 6);
    EXPECT_EQ(s.Range(10, 4), (std::vector<int16_t>{104, 105, 106, 107}));
    s.Loop(SME_MODE_LOOP_BIDI, 4, 6);
    EXPECT_EQ(s.Range(10, 4), (std::vector<int16_t>{109, 108, 107, 106}));
    // A loop shorter than the guard repeats itself.
    s.Loop(SME_MODE_LOOP_NORMAL, 2, 2);
    EXPECT_EQ(s.Range(4, 4), (std::vector<int16_t>{102, 103, 102, 103}));
    // Fixing again, moving the loop and switching it off never lose the data the guard covered.
    s.Unlock();
    s.Unlock();
    s.Loop(SME_MODE_LOOP_OFF, 2, 2);
    EXPECT_EQ(s.Range(0, 24), data);
    EXPECT_FALSE(s.guardModified);

    // Loop points outside the data write no guard.
    s.Loop(SME_MODE_LOOP_NORMAL, 18, 5);
    s.Loop(SME_MODE_LOOP_BIDI, 0, 0);
    EXPECT_EQ(s.Range(0, 24), data);
}

TEST(SmeSoftwareSample, LockSpans) {
    struct Case {
        uint32_t offset, length;
        SmeResult result;
        uint32_t first, second; // span lengths
    };
    const Case cases[] = {
        {0, 40, SME_OK, 40, 0},
        {10, 20, SME_OK, 20, 0},
        {30, 20, SME_OK, 10, 10}, // wraps to the start
        {40, 1, SME_ERR_INVALID_PARAM, 0, 0},
        {0, 41, SME_ERR_INVALID_PARAM, 0, 0},
    };
    Sample16 s(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        void *first = &s, *second = &s;
        uint32_t firstLength = 99, secondLength = 99;
        EXPECT_EQ(s.Lock(c.offset, c.length, &first, &second, &firstLength, &secondLength), c.result);
        EXPECT_EQ(firstLength, c.first);
        EXPECT_EQ(secondLength, c.second);
        EXPECT_EQ(first, c.result == SME_OK ? (void*)(s.data + c.offset) : nullptr);
        EXPECT_EQ(second, c.second ? (void*)s.data : nullptr);
    }

    // A lock that reaches into the loop-end guard sees the data; the unlock puts the guard back over what the
    // caller wrote there.
    for (uint32_t offset : {20u, 16u}) { // starting inside the guard, and running into it
        SCOPED_TRACE(offset);
        s.Loop(SME_MODE_LOOP_NORMAL, 0, 10);
        void *first, *second;
        uint32_t firstLength, secondLength;
        ASSERT_EQ(s.Lock(offset, 6, &first, &second, &firstLength, &secondLength), SME_OK);
        EXPECT_EQ(s.Range(10, 4), (std::vector<int16_t>{110, 111, 112, 113}));
        s.Set(11, -5);
        s.Unlock();
        EXPECT_EQ(s.Range(10, 4), (std::vector<int16_t>{100, 101, 102, 103}));
        s.Loop(SME_MODE_LOOP_OFF, 0, 10);
        EXPECT_EQ(s.Range(10, 4), (std::vector<int16_t>{110, -5, 112, 113}));
        s.Set(11, 111);
    }
}
