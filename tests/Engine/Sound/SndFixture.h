// Each test starts from the sound system as the program loads it, on a fake clock, with an empty call log; the
// recording device stands ready to take a device choice's place.
#pragma once
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "Engine/Sound/SndLocal.h"
#include "Engine/Sound/TestDevice/SndTestDevice.h"
#include "Support/CallLog.h"
#include "Support/FakeClock.h"

// A float field of a recorded block, at a byte offset.
inline float FloatAt(const std::vector<uint8_t>& record, size_t at) {
    float value;
    memcpy(&value, record.data() + at, 4);
    return value;
}

inline constexpr WAVEFORMATEX kCdFormat = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

class SndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ISnd::ResetForTest();
        CallLogClear();
    }
    void TearDown() override {
        ISnd::ResetForTest();
        SndSetSoundCreateForTest(nullptr);
    }

    // Sound started on the recording device in place of the choice's own.
    void StartOn(unsigned choice, SndTestDevice* on) {
        SndSetDeviceObjectForTest(choice, on);
        SndSetDevice(choice);
        SndInit(1);
    }

    // One sound frame of ms after the clock moved, with the listener given, so that the device takes it.
    static void Frame(unsigned ms) {
        FakeClock::Advance(ms);
        const float origin[3] = {0, 0, 0};
        const float facing[3] = {0, 1, 0};
        SndSetListener(origin, facing);
        SndUpdate();
    }

    FakeClock clock;
    SndTestDevice device;
};
