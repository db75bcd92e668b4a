// A device on the recorder whose creation changes are sent already, with the recorder and the call log emptied,
// under a clock that moves only when the test moves it.
#pragma once
#include <cstring>
#include <gtest/gtest.h>

#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrLocal.h"
#include "Engine/Gr/Recorder/DdiRecorder.h"
#include "Support/CallLog.h"
#include "Support/FakeClock.h"

class GrDeviceTestBase : public testing::Test {
protected:
    FakeClock clock;
    DdiRecorder recorder;
    HGrDevice device = nullptr;
    unsigned index = 0;

    void SetUp() override {
        device = recorder.CreateDevice();
        index = DdiDeviceIndex(device);
        ASSERT_TRUE(GrDeviceValidate(device));
        recorder.Clear();
        CallLogClear();
    }
    void TearDown() override {
        if (device) HandleClose(device);
    }
    const GrDdiCallbacks* Slots() { return recorder.Callbacks(index); }
};

// A bound left as it was zeroed: none was computed.
inline bool IsZeroBound(const GrBound& bound) {
    const GrBound zero = {};
    return !memcmp(&bound, &zero, sizeof bound);
}
