#include <gtest/gtest.h>

#include <vector>

#include "Engine/Sound/SndLocal.h"

using namespace ISnd;

namespace {

// 8 values a window.
constexpr WAVEFORMATEX kFormat = {WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0};
constexpr unsigned kWindow = 8;

// A full-scale square wave over the windows, plus the value that closes the last of them.
std::vector<int16_t> Square(unsigned windows) {
    std::vector<int16_t> values(windows * kWindow + 1);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = i & 1 ? -32768 : 32767;
    return values;
}

std::vector<int16_t> Silence(unsigned windows) {
    return std::vector<int16_t>(windows * kWindow);
}

void Process(CSndFilter* filter, const std::vector<int16_t>& values) {
    FilterProcess(filter, values.data(), (unsigned)(values.size() * sizeof(int16_t)));
}

// The levels written from ring entry first on.
std::vector<float> Levels(const CSndFilter* filter, unsigned first, unsigned count) {
    return std::vector<float>(filter->ring + first, filter->ring + first + count);
}

} // namespace

// Loud sound speeds the level up by at most the rise limit per window until it caps; silence then slows it down
// by at most the fall limit per window until it rests at 0.
TEST(SndFilter, LevelRisesAndFallsWithinItsLimits) {
    CSndFilter* filter = FilterCreate();
    FilterInit(filter, &kFormat, 1000);
    Process(filter, Square(300));
    std::vector<float> loud = Levels(filter, 0, 300);
    float rise = 0;
    float before = 0;
    for (unsigned i = 0; i < loud.size() && loud[i] < 0.4f; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(loud[i] - before - rise, 0.00009f, 1e-6f); // the limit, not slower
        rise = loud[i] - before;
        before = loud[i];
    }
    EXPECT_GT(before, 0.39f);
    for (unsigned i = 200; i < 300; ++i)
        ASSERT_EQ(loud[i], 0.4f) << i; // capped, and held

    Process(filter, Silence(400));
    std::vector<float> quiet = Levels(filter, 300, 400);
    EXPECT_EQ(quiet[0], 0.4f); // the window that the last loud value opened
    float fall = 0;
    before = 0.4f;
    unsigned i = 1;
    for (; quiet[i] > 0; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(before - quiet[i] - fall, 0.00004f, 1e-6f);
        fall = before - quiet[i];
        before = quiet[i];
    }
    EXPECT_GT(i, 100u);
    for (; i < quiet.size(); ++i)
        ASSERT_EQ(quiet[i], 0.0f) << i;
    filter->Release();
}

// Reads take the level under the read index and move it on by the advance, never past the write index; an
// advance of 0 reads the smoothed level. A ring shorter than 200 entries starts reading at its last entry.
TEST(SndFilter, ReadsFollowTheRing) {
    CSndFilter* filter = FilterCreate();
    FilterInit(filter, &kFormat, 50);
    EXPECT_EQ(filter->readIndex, 49u);
    FilterSetAdvance(filter, 5);
    EXPECT_EQ(FilterReadLevel(filter), 0.0f); // nothing processed: the smoothed level
    Process(filter, Square(20));
    ASSERT_EQ(filter->writeIndex, 20u);

    FilterSetAdvance(filter, 0);
    EXPECT_EQ(FilterReadLevel(filter), filter->level);
    EXPECT_EQ(filter->readIndex, 49u);

    FilterSetAdvance(filter, 5);
    EXPECT_EQ(FilterReadLevel(filter), 0.0f); // entry 49, not written yet
    std::vector<float> read;
    for (int i = 0; i < 5; ++i)
        read.push_back(FilterReadLevel(filter));
    EXPECT_EQ(read, (std::vector<float>{filter->ring[4], filter->ring[9], filter->ring[14], filter->ring[19], 0}));
    EXPECT_EQ(filter->readIndex, 20u); // stopped at the write index

    FilterReset(filter);
    EXPECT_EQ(filter->readIndex, 49u);
    FilterInit(filter, &kFormat, 1000);
    EXPECT_EQ(filter->readIndex, 200u);
    filter->Release();
}
